#pragma once

// A set of objects (rows named by table id and key value), grouped by table,
// that travels between the windows on the clipboard. On the clipboard it is
// one block under kTableObjectsMimeType: a signed 32-bit little-endian size N
// that counts its own four bytes, then the lines as UTF-8 text, each followed
// by CR LF, no terminating zero. A line reads "12#A1#A2#": the table id and
// each object id, each followed by "#".

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kav {

inline constexpr const char *kTableObjectsMimeType = "application/x-kav-table-objects";

class TKavTableObjectsClipboardObject
{
public:
    // Appends the id to the table's line, making the line first when the
    // table has none. Ids keep their order, duplicates are kept. Raises
    // EKavError for an id holding "#", CR or LF, which would break the line.
    void AddObject(int tableID, const QString &objectID);
    // AddObject for every id, in list order; nothing is added when one of
    // them is refused.
    void AddObjects(int tableID, const QStringList &ids);
    // The line of the table, -1 when it has none.
    int IndexOfTable(int tableID) const;
    // The object ids of the table in added order; empty when it has no line.
    QStringList GetObjectIDs(int tableID) const;
    void GetObjectIDs(int tableID, QStringList &ids) const { ids = GetObjectIDs(tableID); }
    // How many object ids the lines of every other table hold.
    int CountObjectsOfOtherTables(int tableID) const;

    void Clear() { m_lines.clear(); }
    // The number of tables (lines).
    int Count() const { return int(m_lines.size()); }
    const QStringList &Lines() const { return m_lines; }

    // The clipboard block of the set.
    QByteArray ToBytes() const;
    // The set a clipboard block holds. The size at its head is not trusted:
    // a block of 4 bytes or less, or a size below 4 or beyond the block, gives
    // an empty set; bytes after the size are ignored.
    static TKavTableObjectsClipboardObject FromBytes(const QByteArray &block);

    // Replaces the content with the set on the clipboard (empty when there is
    // none).
    void ReadFromClipboard();
    // Puts the set on the clipboard, with plainText (the rows as text) beside
    // it when given, both in one go.
    void WriteToClipboard(const QString &plainText = QString()) const;
    // The clipboard offers a set of objects.
    static bool HasClipboardObjects();

private:
    QStringList m_lines;
};

} // namespace kav
