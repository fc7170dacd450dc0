/*
 * Tests the memory-mapped file wrapper on real files in temporary directories. Each constructor
 * call takes a mode, a size, a flag for a trailing '\0' and a flag for mapping at once. Failures
 * arrive as EMMFError, whose message is built from the path and the errno text. errorOf turns a
 * failing construction into its message.
 */
#include "Lib/Foundation/L1MemoryMappedFile.h"

#include <QFile>
#include <QTemporaryDir>

#include "tests/support/TestFiles.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace kav;
using namespace kav::test;
using MMF = TL1MemoryMappedFile;

namespace {

// Returns the EMMFError message, or "<no error>" so that a missing throw shows up as a text
// mismatch.
template<typename F>
QString errorOf(F &&f)
{
    try {
        f();
    } catch (const EMMFError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(MemoryMappedFile, NullTerminatorNeedsReadWriteBeforeTheFileIsTouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.txt"));
    // Every mode but plain fmOpenReadWrite is rejected, even read-write with a share flag.
    for (int mode : {MMF::fmOpenRead, MMF::fmOpenWrite, MMF::fmCreate,
                     MMF::fmOpenReadWrite | MMF::fmShareDenyNone}) {
        EXPECT_EQ(errorOf([&] { MMF f(path, mode, 10, true, true); }),
                  QStringLiteral("Must open in fmOpenReadWrite mode to create null terminator"));
        // The check runs before the file is opened, so nothing is created.
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST(MemoryMappedFile, OpenAndMappingFailures)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    EXPECT_EQ(errorOf([&] { MMF f(missing, MMF::fmOpenRead, 0, false, true); }),
              QStringLiteral("Failed to open or create file ") + missing + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(ENOENT)));
    const QString small = dir.filePath(QStringLiteral("small.txt"));
    writeFile(small, "abc");
    // A read-only mapping cannot make the file longer.
    EXPECT_EQ(errorOf([&] { MMF f(small, MMF::fmOpenRead, 100, false, true); }),
              QStringLiteral("Failed to create file mapping"));
    // The failed mapping leaves the 3-byte file unchanged.
    EXPECT_EQ(readFile(small), QByteArray("abc"));
}

TEST(MemoryMappedFile, AFullDiskIsReportedWhenTheFileIsMadeLonger)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    // Let the disk "fill up" after 16 KB.
    struct rlimit saved
    {};
    // The soft RLIMIT_FSIZE is lowered to 16 KB and SIGXFSZ ignored, so growing the file to 64 KB
    // fails with EFBIG instead of killing the process.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString message = errorOf([&] { MMF f(path, MMF::fmCreate, 64 * 1024, false, true); });
    // The limit and handler are restored before any expectation can end the test.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(message, QStringLiteral("Failed to create file mapping for ") + path +
                           QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EFBIG)));
}

TEST(MemoryMappedFile, CreateModeMakesTheFileExactlySizeBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    writeFile(path, QByteArray(5000, 'z'));
    {
        // fmCreate truncates the 5000-byte file, so FileSize is 0 while the map spans the 100
        // requested bytes.
        MMF file(path, MMF::fmCreate, 100, false, true);
        ASSERT_NE(file.Memory(), nullptr);
        EXPECT_EQ(file.FileSize(), 0);
        EXPECT_EQ(file.MapSize(), 100);
        std::memset(file.Memory(), 'x', 100);
    }
    // After the wrapper is destroyed, the file holds exactly the 100 mapped bytes.
    EXPECT_EQ(readFile(path), QByteArray(100, 'x'));
}

TEST(MemoryMappedFile, ReadModeSeesTheContent)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.txt"));
    writeFile(path, "innhold");
    // Size 0 maps the whole file, and 3 maps only its first 3 bytes.
    MMF whole(path, MMF::fmOpenRead | MMF::fmShareDenyWrite, 0, false, true);
    EXPECT_EQ(QByteArray(whole.Memory(), whole.MapSize()), QByteArray("innhold"));
    MMF part(path, MMF::fmOpenRead, 3, false, true);
    EXPECT_EQ(QByteArray(part.Memory(), part.MapSize()), QByteArray("inn"));
    // With the last flag false, nothing is mapped yet and Memory() is null.
    MMF later(path, MMF::fmOpenRead, 0, false, false);
    EXPECT_EQ(later.Memory(), nullptr);
}

TEST(MemoryMappedFile, NullTerminatorLeavesTheFileOnDiskAsItWas)
{
    // Sizes 0, 5, one page and a page plus 3 check the extra terminator byte around a page
    // boundary.
    const qsizetype page = ::sysconf(_SC_PAGESIZE);
    QTemporaryDir dir;
    for (qsizetype size : {qsizetype(0), qsizetype(5), page, page + 3}) {
        SCOPED_TRACE(size);
        const QString path = dir.filePath(QStringLiteral("t%1.txt").arg(size));
        QByteArray content(size, 'q');
        writeFile(path, content);
        {
            // The map is one byte longer than the file, and that byte is '\0', so qstrlen equals
            // the size.
            MMF file(path, MMF::fmOpenReadWrite, 0, true, true);
            ASSERT_NE(file.Memory(), nullptr);
            EXPECT_EQ(file.MapSize(), size + 1);
            EXPECT_EQ(file.Memory()[size], '\0');
            EXPECT_EQ(qstrlen(file.Memory()), size_t(size));
            if (size > 0)
                file.Memory()[0] = 'Q'; // the content itself is written through
        }
        if (size > 0)
            content[0] = 'Q';
        // On disk only the original bytes remain, apart from writes made through the map.
        EXPECT_EQ(readFile(path), content);
    }
}
