#pragma once

// Reads back what the grid export wrote into an .xlsx workbook: the parts of
// the zip container, and the cells of a sheet with their types.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

#include <optional>

namespace kav::test {

// One part of the zip container; nothing when the file or part is missing.
inline std::optional<QByteArray> zipPart(const QString &zipFile, const char *part)
{
    unzFile zip = unzOpen64(zipFile.toLocal8Bit().constData());
    if (!zip)
        return std::nullopt;
    std::optional<QByteArray> out;
    if (unzLocateFile(zip, part, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        QByteArray bytes;
        char buf[65536];
        int n;
        while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0)
            bytes.append(buf, n);
        unzCloseCurrentFile(zip);
        if (n == 0)
            out = bytes;
    }
    unzClose(zip);
    return out;
}

struct XlsxCell
{
    QString type;  // the cell's t attribute: "inlineStr", "s", "str", "n" or empty (a number)
    QString value; // the text, or the number as written
    int style = 0; // the s attribute
};

// The cells of a sheet's XML by reference ("A1"); shared strings resolved
// when the workbook has them.
inline QMap<QString, XlsxCell> xlsxCells(const QString &zipFile, int sheet = 1)
{
    QStringList shared;
    if (auto sst = zipPart(zipFile, "xl/sharedStrings.xml")) {
        QXmlStreamReader x(*sst);
        QString s;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si"))
                s.clear();
            else if (x.isStartElement() && x.name() == QLatin1String("t"))
                s += x.readElementText();
            else if (x.isEndElement() && x.name() == QLatin1String("si"))
                shared.append(s);
        }
    }
    QMap<QString, XlsxCell> cells;
    const QByteArray name = QByteArray("xl/worksheets/sheet") + QByteArray::number(sheet) + ".xml";
    const auto xml = zipPart(zipFile, name.constData());
    if (!xml)
        return cells;
    QXmlStreamReader x(*xml);
    QString ref;
    XlsxCell cell;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("c")) {
            ref = x.attributes().value(QLatin1String("r")).toString();
            cell = XlsxCell{x.attributes().value(QLatin1String("t")).toString(), QString(),
                            x.attributes().value(QLatin1String("s")).toInt()};
        } else if (x.isStartElement() &&
                   (x.name() == QLatin1String("t") || x.name() == QLatin1String("v") ||
                    x.name() == QLatin1String("f"))) {
            const bool formula = x.name() == QLatin1String("f");
            const QString text = x.readElementText();
            cell.value += formula ? QStringLiteral("{formula:") + text + QLatin1Char('}') : text;
        } else if (x.isEndElement() && x.name() == QLatin1String("c")) {
            if (cell.type == QLatin1String("s"))
                cell.value = shared.value(cell.value.toInt());
            cells.insert(ref, cell);
        }
    }
    return cells;
}

} // namespace kav::test
