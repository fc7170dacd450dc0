/*
 * Keeps the set as a list of text lines, one per table, each holding the table id and then its
 * object ids, every one followed by "#". Adding finds a table's line by its leading table id and
 * appends to it. Reading splits a line on "#" and drops the table id. ToBytes and FromBytes turn
 * the lines into the clipboard block and back, and the clipboard methods put that block under
 * kTableObjectsMimeType or take it from there.
 */
#include "Lib/Skjemasystem/Clipboard/Kav_ClipBrd.h"

#include "Lib/Foundation/L1String.h"
#include "Platform/KavExceptions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtEndian>

namespace kav {

namespace {

// Written after every line, so a block always ends with a break; FromBytes makes no empty line
// from it.
const QLatin1String kLineBreak("\r\n");

void checkObjectID(const QString &objectID)
{
    // "#" separates ids within a line and CR or LF separates lines, so an id "A#B" would read back
    // as the two ids "A" and "B".
    if (objectID.contains(QLatin1Char('#')) || objectID.contains(QLatin1Char('\r')) ||
        objectID.contains(QLatin1Char('\n')))
        throw EKavError(
            QStringLiteral("Objekt-ID-en \"%1\" kan ikke legges på utklippstavlen fordi den "
                           "inneholder \"#\" eller linjeskift.")
                .arg(objectID),
            QStringLiteral("TKavTableObjectsClipboardObject.AddObject"));
}

} // namespace

void TKavTableObjectsClipboardObject::AddObject(int tableID, const QString &objectID)
{
    checkObjectID(objectID);
    // Each id carries its own "#": adding "A1" and then "A2" to table 12 gives "12#A1#" and then
    // "12#A1#A2#".
    const QString item = objectID + QLatin1Char('#');
    const int index = IndexOfTable(tableID);
    // A new table goes to the end of the list, so tables keep the order in which they were first
    // added.
    if (index < 0)
        m_lines.append(QString::number(tableID) + QLatin1Char('#') + item);
    else
        m_lines[index] += item;
}

void TKavTableObjectsClipboardObject::AddObjects(int tableID, const QStringList &ids)
{
    // Every id is checked before any is added, so a refused id leaves the set as it was.
    for (const QString &id : ids)
        checkObjectID(id);
    for (const QString &id : ids)
        AddObject(tableID, id);
}

int TKavTableObjectsClipboardObject::IndexOfTable(int tableID) const
{
    const QString table = QString::number(tableID);
    for (int i = 0; i < m_lines.size(); ++i) {
        // The line's leading table id is compared as decimal text, so table 12 does not match a
        // line of table 120.
        if (L1TextBefore(m_lines[i], QStringLiteral("#")) == table)
            return i;
    }
    return -1;
}

QStringList TKavTableObjectsClipboardObject::GetObjectIDs(int tableID) const
{
    QStringList ids;
    const int index = IndexOfTable(tableID);
    if (index < 0)
        return ids;
    // The first part is the table id, which is removed below; the rest are the object ids in added
    // order.
    L1Split(ids, m_lines[index], QLatin1Char('#'));
    if (!ids.isEmpty())
        ids.removeFirst();
    return ids;
}

int TKavTableObjectsClipboardObject::CountObjectsOfOtherTables(int tableID) const
{
    const int own = IndexOfTable(tableID);
    int count = 0;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (i == own)
            continue;
        QStringList ids;
        L1Split(ids, m_lines[i], QLatin1Char('#'));
        // Every part but the first (the table id) is counted; qMax keeps a line that splits into
        // nothing from taking one off the total.
        count += qMax(0, int(ids.size()) - 1);
    }
    return count;
}

QByteArray TKavTableObjectsClipboardObject::ToBytes() const
{
    // Four zero bytes reserve the head, which gets the total size once all lines are in.
    QByteArray block(4, '\0');
    for (const QString &line : m_lines) {
        block += line.toUtf8();
        block += kLineBreak.data();
    }
    // The size counts the head itself: the single line "12#A1#" gives 4 + 6 + 2 = 12.
    qToLittleEndian<qint32>(qint32(block.size()), block.data());
    return block;
}

TKavTableObjectsClipboardObject TKavTableObjectsClipboardObject::FromBytes(const QByteArray &block)
{
    TKavTableObjectsClipboardObject set;
    // A block that is only the head, or less, holds no lines.
    if (block.size() <= 4)
        return set;
    const qint32 size = qFromLittleEndian<qint32>(block.constData());
    // A size beyond the block would read past its end, and a size below 4 would give a negative
    // text length.
    if (size < 4 || size > block.size())
        return set;
    // Only the bytes the size covers after the head are read, so anything after them is left out.
    const QString text = QString::fromUtf8(block.constData() + 4, size - 4);
    // Line breaks as a string list reads them: CR LF, LF or CR; a break at
    // the end makes no empty line.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // A CR LF pair is one break, so its LF is skipped with it.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text after the last break is a final line that had no break.
    if (start < text.size())
        lines.append(text.mid(start));
    set.m_lines = lines;
    return set;
}

void TKavTableObjectsClipboardObject::ReadFromClipboard()
{
    // Cleared first, so a clipboard without the format leaves an empty set rather than the old
    // content.
    m_lines.clear();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasFormat(QLatin1String(kTableObjectsMimeType)))
        return;
    m_lines = FromBytes(data->data(QLatin1String(kTableObjectsMimeType))).m_lines;
}

void TKavTableObjectsClipboardObject::WriteToClipboard(const QString &plainText) const
{
    // The clipboard takes ownership of the data object passed to setMimeData.
    auto *data = new QMimeData;
    data->setData(QLatin1String(kTableObjectsMimeType), ToBytes());
    // The plain text lets other programs paste the rows; it is left off when empty.
    if (!plainText.isEmpty())
        data->setText(plainText);
    QGuiApplication::clipboard()->setMimeData(data);
}

bool TKavTableObjectsClipboardObject::HasClipboardObjects()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasFormat(QLatin1String(kTableObjectsMimeType));
}

} // namespace kav
