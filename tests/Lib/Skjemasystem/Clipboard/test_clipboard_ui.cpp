// The set of objects on the clipboard: its lines and block, blocks that lie
// about their size, ids that would break a line, and the real clipboard on
// the offscreen platform carrying the set and the rows as text together.

#include "Lib/Skjemasystem/Clipboard/Kav_ClipBrd.h"
#include "Platform/KavExceptions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

#include <gtest/gtest.h>

namespace kav {
namespace {

// A1, A2 of table 12 and B1 of table 7.
TKavTableObjectsClipboardObject twoTables()
{
    // The adds interleave tables 12 and 7, yet the test of the lines expects A1 and A2 together on
    // the line of 12, ahead of the line of 7.
    TKavTableObjectsClipboardObject set;
    set.AddObject(12, QStringLiteral("A1"));
    set.AddObject(7, QStringLiteral("B1"));
    set.AddObject(12, QStringLiteral("A2"));
    return set;
}

// Builds a block by hand: a 4-byte little-endian size, then the text. The size can be any value,
// so the header can disagree with the data that follows.
QByteArray blockWithSize(qint32 size, const QByteArray &text)
{
    QByteArray block(4, '\0');
    qToLittleEndian<qint32>(size, block.data());
    return block + text;
}

TEST(ClipboardObjects, LinesAndBlockOfTwoTables)
{
    const TKavTableObjectsClipboardObject set = twoTables();
    EXPECT_EQ(set.Lines(), QStringList({QStringLiteral("12#A1#A2#"), QStringLiteral("7#B1#")}));

    const QByteArray block = set.ToBytes();
    // 22 = 4 bytes of size + "12#A1#A2#" (9) + CRLF (2) + "7#B1#" (5) + CRLF (2), so the size
    // field counts its own 4 bytes.
    ASSERT_EQ(block.size(), 22);
    EXPECT_EQ(qFromLittleEndian<qint32>(block.constData()), 22);
    EXPECT_EQ(block.mid(4), QByteArray("12#A1#A2#\r\n7#B1#\r\n"));

    EXPECT_EQ(set.GetObjectIDs(12), QStringList({QStringLiteral("A1"), QStringLiteral("A2")}));
    // The list starts with a leftover entry, to show that asking for a table not in the set clears
    // the list rather than leaving "stale" in it.
    QStringList ids{QStringLiteral("stale")};
    set.GetObjectIDs(5, ids);
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_EQ(set.IndexOfTable(7), 1);
    // Table numbers are compared whole, so "12#…" does not count as a line of table 1 even though
    // it starts with "1".
    EXPECT_EQ(set.IndexOfTable(1), -1) << "a line of table 12 is no line of table 1";
}

TEST(ClipboardObjects, DuplicatesAndOrderAreKept)
{
    TKavTableObjectsClipboardObject set;
    // Adding B, A, B gives back B, A, B: nothing is sorted or removed.
    set.AddObjects(3, {QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_EQ(set.GetObjectIDs(3),
              QStringList({QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B")}));
}

TEST(ClipboardObjects, IdsPast32BitsTravelDigitForDigit)
{
    // Collection ids are bigint; the set carries them as written.
    const QStringList ids{QStringLiteral("2147483648"), QStringLiteral("3000000001"),
                          QStringLiteral("9223372036854775807")};
    // The three ids exceed 32 bits, and the last is the largest signed 64-bit value; they go out
    // and back through the bytes as text, unchanged.
    TKavTableObjectsClipboardObject set;
    set.AddObjects(111, ids);
    const auto read = TKavTableObjectsClipboardObject::FromBytes(set.ToBytes());
    EXPECT_EQ(read.GetObjectIDs(111), ids);
}

TEST(ClipboardObjects, BlockRoundedUpReadsBackTheSame)
{
    QByteArray block = twoTables().ToBytes();
    // Pads the 22-byte block to 32 bytes of 'x' while the size field still says 22, so bytes
    // beyond the stated size must be ignored.
    block.append(32 - block.size(), 'x');
    const auto read = TKavTableObjectsClipboardObject::FromBytes(block);
    EXPECT_EQ(read.Lines(), twoTables().Lines());
}

TEST(ClipboardObjects, HostileSizesGiveAnEmptySet)
{
    // With this 8-byte line the only good size is 12, as checked below the loop.
    const QByteArray text("12#A1#\r\n");
    const struct
    {
        const char *name;
        QByteArray block;
    } cases[] = {
        {"size 0", blockWithSize(0, text)},
        {"size 3", blockWithSize(3, text)},
        {"size -1", blockWithSize(-1, text)},
        {"one byte beyond the data", blockWithSize(qint32(4 + text.size() + 1), text)},
        {"huge", blockWithSize(0x7fffffff, text)},
        {"only the size", blockWithSize(4, QByteArray())},
        {"shorter than the size field", QByteArray("\x16\x00", 2)},
        {"empty", QByteArray()},
    };
    // Every case must give a set of no objects: a size below the 4-byte header, one byte past the
    // data, far past it, a header with no text, a block shorter than the header, or no bytes at
    // all.
    for (const auto &c : cases) {
        const auto read = TKavTableObjectsClipboardObject::FromBytes(c.block);
        EXPECT_EQ(read.Count(), 0) << c.name;
    }
    // The exact size reads the line.
    EXPECT_EQ(TKavTableObjectsClipboardObject::FromBytes(blockWithSize(4 + text.size(), text))
                  .GetObjectIDs(12),
              QStringList{QStringLiteral("A1")});
}

TEST(ClipboardObjects, IdsThatWouldBreakALineAreRefused)
{
    // '#' separates ids and CR or LF ends a line, so any id holding one would change how the block
    // is read back.
    for (const QString &id :
         {QStringLiteral("A#1"), QStringLiteral("A\r1"), QStringLiteral("A\n1")}) {
        TKavTableObjectsClipboardObject set = twoTables();
        EXPECT_THROW(set.AddObject(12, id), EKavError);
        // The batch holds a good id ahead of the bad one; the check below shows that not even "ok"
        // is added.
        EXPECT_THROW(set.AddObjects(7, {QStringLiteral("ok"), id}), EKavError);
        EXPECT_EQ(set.Lines(), twoTables().Lines()) << "a refused id leaves the set as it was";
    }
}

TEST(ClipboardObjects, RealClipboardCarriesBothFormatsAfterOneWrite)
{
    // The process clipboard of the offscreen platform; it is cleared first so an earlier test's
    // data cannot count.
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    EXPECT_FALSE(TKavTableObjectsClipboardObject::HasClipboardObjects());

    TKavTableObjectsClipboardObject set = twoTables();
    // The non-ASCII id must appear in the block as UTF-8 bytes, as the next check shows.
    set.AddObject(7, QStringLiteral("Ærø-å"));
    EXPECT_TRUE(set.ToBytes().contains(QStringLiteral("7#B1#Ærø-å#\r\n").toUtf8()));
    // One write puts both the set's own format and the given plain text on the clipboard.
    set.WriteToClipboard(QStringLiteral("A1\tFørste\nA2\tAndre\n"));

    ASSERT_TRUE(TKavTableObjectsClipboardObject::HasClipboardObjects());
    const QMimeData *data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("A1\tFørste\nA2\tAndre\n"));
    EXPECT_EQ(data->data(QLatin1String(kTableObjectsMimeType)), set.ToBytes());

    TKavTableObjectsClipboardObject read;
    // The target already holds an object of table 99, to show that reading replaces its contents
    // rather than adding to them.
    read.AddObject(99, QStringLiteral("replaced"));
    read.ReadFromClipboard();
    EXPECT_EQ(read.Lines(), set.Lines());
    EXPECT_EQ(read.GetObjectIDs(7), QStringList({QStringLiteral("B1"), QStringLiteral("Ærø-å")}));

    // Text alone from another program: no set, and reading empties it.
    clipboard->setText(QStringLiteral("12#A1#"));
    // Text that merely looks like a line of the set is not the set's format.
    EXPECT_FALSE(TKavTableObjectsClipboardObject::HasClipboardObjects());
    // Reading with no set on the clipboard leaves the target empty, not as it was.
    read.ReadFromClipboard();
    EXPECT_EQ(read.Count(), 0);
}

} // namespace
} // namespace kav
