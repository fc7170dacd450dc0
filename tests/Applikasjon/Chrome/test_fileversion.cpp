// The file-version utilities: the version note the build writes, read back
// from this test program (3.0.12.7), a small sample program (1.2.3, with
// non-ASCII strings), a program without a note, files that are no ELF, and
// damaged copies of the sample.

#include "Lib/Foundation/KavFileVersion.h"
#include "tests/support/TestHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace kav;

namespace {

// Both sample paths come from build definitions: KAV_NOTE_SAMPLE is the program carrying a version
// note, and KAV_PLAIN_SAMPLE is the one the tests below expect to give -1.
const QString kNoteSampleFile = QStringLiteral(KAV_NOTE_SAMPLE);
const QString kPlainSampleFile = QStringLiteral(KAV_PLAIN_SAMPLE);

// Packs four 16-bit parts into one qint64 with the first part in the top 16 bits, so version(3, 0,
// 12, 7) is 3 << 48 | 12 << 16 | 7.
constexpr qint64 version(quint16 a, quint16 b, quint16 c, quint16 d)
{
    return qint64((quint64(a) << 48) | (quint64(b) << 32) | (quint64(c) << 16) | quint64(d));
}

TEST(FileVersionText, FourPartsMostSignificantFirst)
{
    struct Case
    {
        qint64 version;
        const char *text;
    };
    const Case cases[] = {
        {version(3, 0, 12, 7), "3.0.12.7"},
        {0, "0.0.0.0"},
        {version(0, 1, 0, 0), "0.1.0.0"},
        {version(32767, 65535, 65535, 65535), "32767.65535.65535.65535"},
        {version(0, 0, 1, 65535), "0.0.1.65535"},
        {-1, "???"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KavFileVersionToText(c.version), QString::fromUtf8(c.text));
    }
}

TEST(FileVersion, ReadsTheNoteOfThisProgramAndOfTheSample)
{
    EXPECT_EQ(KavGetFileVersion(KavExecutablePath()), version(3, 0, 12, 7));
    EXPECT_EQ(KavProgramVersionText(), QStringLiteral("Versjon 3.0.12.7"));
    // The sample's note has three parts, and the fourth reads back as 0.
    EXPECT_EQ(KavGetFileVersion(kNoteSampleFile), version(1, 2, 3, 0));

    QStringList lines;
    // The lines are the file's path followed by one "Key: value" line per string, in this fixed
    // order. ProductVersion follows the build's KAV_VERSION, and FileDescription shows that
    // non-ASCII letters come back intact.
    KavGetVersionInfoStrings(kNoteSampleFile, lines);
    const QStringList expected = {
        kNoteSampleFile,
        QStringLiteral("ProductName: Torvhald"),
        QStringLiteral("LegalCopyright: Copyright KAV"),
        QStringLiteral("ProductVersion: ") + QStringLiteral(KAV_VERSION),
        QStringLiteral("FileVersion: 1.2.3.0"),
        QStringLiteral("Comments: Berre for testane"),
        QStringLiteral("CompanyName: KAV"),
        QStringLiteral("FileDescription: Prøveprogram med æøå"),
        QStringLiteral("InternalName: chrome_note_sample"),
        QStringLiteral("OriginalFileName: chrome_note_sample"),
    };
    EXPECT_EQ(lines, expected);
}

TEST(FileVersion, FilesWithoutANoteHaveNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath(QStringLiteral("tekst.txt"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ikkje eit program\n");
    }
    const QString empty = dir.filePath(QStringLiteral("tom"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString missing = dir.filePath(QStringLiteral("finst-ikkje"));

    // Six inputs: a program without a note, a text file, a zero-length file, a path that does not
    // exist, a directory and an empty path.
    for (const QString &file : {kPlainSampleFile, text, empty, missing, dir.path(), QString()}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(KavGetFileVersion(file), -1);
        EXPECT_EQ(KavFileVersionToText(KavGetFileVersion(file)), QStringLiteral("???"));
        // The list starts with a stale line so the expectation proves the call replaces the list
        // rather than appending to it.
        QStringList lines{QStringLiteral("gammal linje")};
        KavGetVersionInfoStrings(file, lines);
        EXPECT_EQ(lines, QStringList({file, QStringLiteral("???")}));
    }
}

// Copies of the sample, cut short or with the note's header overwritten:
// never a crash, never a wrong version.
TEST(FileVersion, DamagedFilesGiveNoVersion)
{
    QFile sample(kNoteSampleFile);
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray bytes = sample.readAll();
    // The note is found by its name, "KAV" with its terminating NUL. The 12 bytes before the name
    // are three 4-byte words, so the assertion keeps the header offset at 1 or more.
    const qsizetype note = bytes.indexOf(QByteArray("KAV\0", 4));
    ASSERT_GT(note, 12);
    const qsizetype header = note - 12; // namesz, descsz, type

    // Returns a copy of the sample with one 32-bit word overwritten at byte offset at, in host
    // byte order. memcpy needs no alignment at that offset.
    auto withWord = [&](qsizetype at, quint32 value) {
        QByteArray b = bytes;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    struct Case
    {
        const char *name;
        QByteArray content;
    };
    // Truncations at 64 and 100 bytes and inside the note cut the file short. Size words near 2^31
    // reach past the note's segment, a different type word makes it some other note, and the last
    // case replaces the file's first word.
    const Case cases[] = {
        {"only the ELF header", bytes.left(64)},
        {"cut inside the program headers", bytes.left(100)},
        {"cut inside the note", bytes.left(note + 8)},
        {"descriptor size past the segment", withWord(header + 4, 0x7fffffff)},
        {"name size past the segment", withWord(header, 0x7ffffff0)},
        {"another note type", withWord(header + 8, 0x12345678)},
        {"no ELF magic", withWord(0, 0x464c457e)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QStringLiteral("skadd"));
        QFile f(file);
        // Every case reuses one file name, and Truncate makes each write replace the previous
        // case's bytes completely.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        EXPECT_EQ(KavGetFileVersion(file), -1);
    }
}

TEST(FileVersion, LoadedModulesStartWithTheExecutable)
{
    // The first entry must be the executable itself, every entry an existing file, and the Qt core
    // library one of them.
    const QStringList modules = KavLoadedModules();
    ASSERT_FALSE(modules.isEmpty());
    EXPECT_EQ(modules.first(), KavExecutablePath());
    EXPECT_TRUE(QFileInfo(KavExecutablePath()).isAbsolute());
    bool qtCore = false;
    for (const QString &m : modules) {
        EXPECT_TRUE(QFileInfo(m).isFile()) << m.toStdString();
        qtCore = qtCore || m.contains(QStringLiteral("libQt6Core"));
    }
    EXPECT_TRUE(qtCore);
}

} // namespace
