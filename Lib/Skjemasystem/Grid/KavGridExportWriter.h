#pragma once

// The file writers of the grid export, apart from any grid: they read a
// table (columns with captions, rows that are data rows or group rows)
// through IKavGridExportSource and write it as an HTML page or an .xlsx
// workbook. Either file is written to a temporary file beside the target and
// renamed over it only when complete, so a failed or stopped export leaves an
// existing file as it was.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

namespace kav {

// One cell as the spreadsheet gets it.
struct KavExportCell
{
    enum Type { Empty, Text, Number, Date, DateTime };
    Type type = Empty;
    QString text; // Text
    double number = 0;
    QDateTime dateTime; // Date (time part ignored) and DateTime
};

class IKavGridExportSource
{
public:
    virtual ~IKavGridExportSource() = default;
    virtual int columnCount() const = 0;
    virtual QString caption(int column) const = 0;
    virtual int rowCount() const = 0;
    // True for a group row, whose text is set in `text`; false for a data row.
    virtual bool groupRow(int row, QString *text) const = 0;
    // A data row's cell as text, whole (every line of a long text; the HTML page).
    virtual QString displayText(int row, int column) const = 0;
    // The cell of a data row with its type (the spreadsheet); `cell` is reused
    // between calls and must be set whole.
    virtual void cell(int row, int column, KavExportCell &cell) const = 0;
};

// Asked between rows; returning false stops the export (nothing is written).
using KavExportContinue = std::function<bool()>;

// Writes the table as an HTML page (UTF-8). Throws EKavError with the file's
// name and the system's reason when it cannot be written, EKavAbort when
// `proceed` stopped it.
void KavWriteGridHTML(const IKavGridExportSource &source, const QString &fileName,
                      const KavExportContinue &proceed = {});

struct KavXlsxOptions
{
    // Data rows per sheet (below the header row); more continue on a further
    // sheet with the header again. The default fills a sheet.
    int rowsPerSheet = 1048575;
    // Longest text of a cell; longer texts are cut.
    int maxCellText = 32767;
};

struct KavXlsxResult
{
    int sheets = 0;
    int cutCells = 0; // cells whose text was cut to maxCellText
};

// Writes the table as an .xlsx workbook (constant memory: rows go to the file
// as they are written). Texts are always written as text, never as formulas;
// numbers as numbers; dates with a date format; empty cells stay empty.
// Throws as KavWriteGridHTML.
KavXlsxResult KavWriteGridXLSX(const IKavGridExportSource &source, const QString &fileName,
                               const KavXlsxOptions &options = {},
                               const KavExportContinue &proceed = {});

// The HTML form of a text: &, <, >, " and ' as entities.
QString KavHtmlEscape(const QString &text);
// The same, with each line break (\n, \r\n or \r) as <br>.
QString KavHtmlLines(const QString &text);

} // namespace kav
