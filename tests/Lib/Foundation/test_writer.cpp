/*
 * Tests TkavWriter, which keeps written bytes in chunks of 8192: appending, reading back as UTF-8
 * or as a string, trimming from the end, and Reset, which keeps the chunks, against Clear, which
 * keeps one. The indenting writer is checked for level and unit. The save tests cover creating
 * folders, an empty writer, a bare file name, a folder that cannot be made, a write failing under
 * a file size limit, and saving through a link.
 */
#include "Lib/Foundation/KAV_Writer_Imp.h"
#include "Platform/KavExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/support/TestFiles.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace kav;
using namespace kav::test;

namespace {

// n bytes running through a to z from seed, so neighbouring writes differ and bytes out of order
// show: pattern(3, 1) is "bcd".
QByteArray pattern(qsizetype n, char seed = 0)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char('a' + (i + seed) % 26);
    return bytes;
}

} // namespace

TEST(Writer, ChunksFillInOrderAndKeepEveryByte)
{
    struct Case
    {
        std::vector<qsizetype> writes;
        int chunks;
    } cases[] = {
        {{8192}, 1}, {{8192, 1}, 2}, {{20000}, 3}, {{1, 8191, 8192, 0, 3}, 3}, {{0}, 1},
    };
    for (const Case &c : cases) {
        TkavWriter writer;
        QByteArray expected;
        char seed = 0;
        for (qsizetype n : c.writes) {
            const QByteArray bytes = pattern(n, seed++);
            writer.WriteBuffer(bytes.constData(), n);
            expected += bytes;
        }
        EXPECT_EQ(writer.Size(), expected.size());
        EXPECT_EQ(writer.ChunkCount(), c.chunks);
        EXPECT_EQ(writer.AsUtf8(), expected);
    }
}

TEST(Writer, ResetReusesChunksAndClearReleasesThem)
{
    TkavWriter writer;
    const QByteArray big = pattern(20000);
    writer.WriteBuffer(big.constData(), big.size());
    // Reset empties the writer but keeps all three chunks, so the next 9000 bytes fit in them
    // without new ones.
    writer.Reset();
    EXPECT_EQ(writer.Size(), 0);
    EXPECT_EQ(writer.ChunkCount(), 3);
    const QByteArray again = pattern(9000, 5);
    writer.WriteBuffer(again.constData(), again.size());
    EXPECT_EQ(writer.AsUtf8(), again);
    EXPECT_EQ(writer.ChunkCount(), 3);
    // Clear leaves a single chunk; Write encodes its text as UTF-8, so "æ" is the two bytes C3 A6.
    writer.Clear();
    EXPECT_EQ(writer.Size(), 0);
    EXPECT_EQ(writer.ChunkCount(), 1);
    writer.Write(QStringLiteral("æ"));
    EXPECT_EQ(writer.AsUtf8(), QByteArray("\xc3\xa6"));
    EXPECT_EQ(writer.AsString(), QStringLiteral("æ"));
}

TEST(Writer, TrimTrailingStepsBackAcrossChunks)
{
    struct Case
    {
        qsizetype kept;     // pattern bytes first
        qsizetype lineEnds; // then this many CR/LF bytes
    } cases[] = {
        {5000, 10000}, // back over a chunk border
        {0, 20000},    // nothing but line ends: empty writer
        {8192, 100},   // the kept byte ends its chunk
        {8192, 8192},  // a whole chunk of line ends after a full one
        {10, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kept) + "+" + std::to_string(c.lineEnds));
        TkavWriter writer;
        const QByteArray kept = pattern(c.kept);
        writer.WriteBuffer(kept.constData(), kept.size());
        // Pairs of CR LF; an odd count would end with a single CR.
        for (qsizetype i = 0; i < c.lineEnds; i += 2)
            writer.WriteBuffer("\r\n", qMin<qsizetype>(2, c.lineEnds - i));
        // TrimTrailing returns how many bytes it removed; writing after it must land right behind
        // the kept bytes, with nothing stale left between.
        EXPECT_EQ(writer.TrimTrailing("\r\n"), c.lineEnds);
        EXPECT_EQ(writer.Size(), c.kept);
        writer.Write(QStringLiteral("!"));
        EXPECT_EQ(writer.AsUtf8(), kept + "!");
    }
    TkavWriter empty;
    EXPECT_EQ(empty.TrimTrailing(" "), 0);
}

TEST(Writer, IndentationFollowsLevelAndUnit)
{
    TkavWriterWithIndentHandlingImp writer;
    // The default indent unit is three spaces.
    EXPECT_EQ(writer.GetIndentString(), QStringLiteral("   "));
    writer.Indent();
    writer.Unindent();
    // More Unindent calls than Indent calls keep the level at 0.
    writer.Unindent(); // below zero: stays at the margin
    writer.WriteLine(QStringLiteral("a"));
    writer.Indent();
    writer.Indent();
    writer.Indent();
    // The unit applies to the level already reached: three levels of two spaces give the six
    // spaces before "b"; after one Unindent, "c" has four. WriteLine ends each line with CR LF and
    // WriteIndented adds no line end.
    writer.SetIndentString(QStringLiteral("  "));
    writer.WriteLine(QStringLiteral("b"));
    writer.Unindent();
    writer.WriteIndented(QStringLiteral("c"));
    EXPECT_EQ(writer.AsString(), QStringLiteral("a\r\n      b\r\n    c"));
    // Reset also sets the indent level back to 0.
    writer.Reset();
    writer.WriteIndented(QStringLiteral("d"));
    EXPECT_EQ(writer.AsString(), QStringLiteral("d"));
    EXPECT_EQ(writer.IndentLevel(), 0);
}

TEST(WriterSave, WritesAllChunksCreatingFolders)
{
    QTemporaryDir dir;
    // None of the folders a, b and c exist yet; saving must create all three.
    const QString path = dir.filePath(QStringLiteral("a/b/c/out.xml"));
    TkavWriter writer;
    const QByteArray content = pattern(20000);
    writer.WriteBuffer(content.constData(), content.size());
    writer.SaveToFile(path);
    EXPECT_EQ(readFile(path), content);

    // Saving again replaces the content, shorter this time.
    writer.Reset();
    writer.Write(QStringLiteral("kort"));
    writer.SaveToFile(path);
    EXPECT_EQ(readFile(path), QByteArray("kort"));
    // Only out.xml remains in the folder, so no temporary or backup file is left beside it.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b/c"))).entryList(QDir::Files),
              QStringList({"out.xml"}));
}

TEST(WriterSave, EmptyWriterLeavesTheFileAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.xml"));
    writeFile(path, "old");
    TkavWriter writer;
    // An empty writer writes nothing: the old file keeps its content, and the missing folder "new"
    // is not created.
    writer.SaveToFile(path);
    writer.SaveToFile(dir.filePath(QStringLiteral("new/none.xml")));
    EXPECT_EQ(readFile(path), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("new"))));
}

TEST(WriterSave, BareFileNameGoesToTheCurrentFolder)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TkavWriter writer;
    writer.Write(QStringLiteral("<a/>"));
    // A name with no folder part must not be taken as a folder to create; the current folder is
    // restored before the file is read through its full path.
    EXPECT_NO_THROW(writer.SaveToFile(QStringLiteral("plain.xml")));
    QDir::setCurrent(previous);
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("plain.xml"))), QByteArray("<a/>"));
}

TEST(WriterSave, ImpossibleFolderIsReported)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("file")), "x");
    TkavWriter writer;
    writer.Write(QStringLiteral("x"));
    try {
        // Part of the path is a plain file, so its folders cannot be made and the save reports it.
        writer.SaveToFile(dir.filePath(QStringLiteral("file/sub/out.xml")));
        FAIL() << "no exception";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Unable to create directory")))
            << e.what();
    }
}

TEST(WriterSave, FailedSaveKeepsTheOldFileAndSaysWhy)
{
    // Let the disk "fill up" after 512 bytes: a write that fits one buffer,
    // and one that fails half-way through the chunks.
    for (const qsizetype size : {qsizetype(1000), qsizetype(64 * 1024)}) {
        SCOPED_TRACE(size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("layout.xml"));
        writeFile(path, "old content");
        TkavWriter writer;
        const QByteArray content = pattern(size);
        writer.WriteBuffer(content.constData(), content.size());

        struct rlimit saved
        {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Past RLIMIT_FSIZE the system sends SIGXFSZ, which by default ends the process; ignoring
        // it makes the write fail with EFBIG instead.
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 512;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString message;
        try {
            writer.SaveToFile(path);
        } catch (const EKavError &e) {
            message = e.message();
        }
        // The limit and the handler go back right after the save, before the checks, so that
        // nothing else the process writes is held to 512 bytes.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        // Which file, and what the system said.
        EXPECT_EQ(message, QStringLiteral("Failed to write file ") + path + QStringLiteral(": ") +
                               QString::fromLocal8Bit(std::strerror(EFBIG)));
        // The old file keeps its content and no other file is left in the folder, so a failed save
        // truncates nothing and leaves no partial file behind.
        EXPECT_EQ(readFile(path), QByteArray("old content"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"layout.xml"}));
    }
}

TEST(WriterSave, ASavedFileKeepsItsPermissionsAndLinks)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.xml"));
    const QString link = dir.filePath(QStringLiteral("link.xml"));
    writeFile(real, "old");
    ASSERT_TRUE(
        QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QFile::link(real, link));
    TkavWriter writer;
    writer.Write(QStringLiteral("<new/>"));
    // Saving through a link writes the content into the file it points to, and the link stays a
    // link.
    writer.SaveToFile(link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(real), QByteArray("<new/>"));
    const QFile::Permissions others = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                      QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // The mask covers read and write for owner, group and others; only the permissions the file
    // had before may remain, with no write for group and nothing for others added.
    EXPECT_EQ(QFile::permissions(real) & others,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}
