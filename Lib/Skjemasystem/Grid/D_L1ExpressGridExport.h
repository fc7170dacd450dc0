#pragma once

// Saving a result grid as an HTML page or a spreadsheet: the rows and columns
// as the grid shows them (visible columns in view order with their captions,
// the cells' whole texts, every line of a long one; in group mode the group
// rows too), either the selected rows or all rows. Saving all rows first
// reads the rest of the dataset, with a progress window the user can stop.
//
// The file is written on a worker while the GUI thread reads the grid's rows
// in short slices and hands them over, so the windows keep painting; a large
// export shows a progress window (application-modal) whose "Avbryt" stops it.
//
// The spreadsheet is an .xlsx workbook. A name the user gives with the old
// ".xls" ending is asked about first (the file is an .xlsx workbook whatever
// its name). Files are written beside the target and renamed over it when
// complete: a failed or stopped export leaves an existing file as it was.

#include "Lib/Skjemasystem/Grid/KavGridExportWriter.h"

#include <QObject>
#include <QString>

#include <functional>

namespace kav {

class KavGrid;
class TKavProgressDialog;

// Reads the rows of the grid's dataset not fetched yet: a first batch without
// a window, then the rest under a progress window captioned Caption whose
// "Avbryt" stops the read (OnShown, when given, is called once it shows).
// False when the user stopped it; the rows read so far stay.
bool KavExpressGrid_FetchAllRows(KavGrid *Grid, const QString &Caption,
                                 const std::function<void(TKavProgressDialog *)> &OnShown = {});

class TdmExpressGridExport : public QObject
{
    Q_OBJECT
public:
    explicit TdmExpressGridExport(QObject *owner = nullptr);

    // True when a file was written; false when the user cancelled (the save
    // dialog, the question about an .xls name, or the reading of the rows).
    // Errors: EKavError with a clear text; an existing file stays as it was.
    bool SaveGridAsHTML(KavGrid *Grid, bool SaveAll);
    bool SaveGridAsExcel(KavGrid *Grid, bool SaveAll);

    // The writers without a dialog (tests, benchmarks). Texts longer than a
    // spreadsheet cell holds are cut (the count is in LastCutCells).
    void WriteHTML(KavGrid *Grid, bool SaveAll, const QString &FileName);
    void WriteXLSX(KavGrid *Grid, bool SaveAll, const QString &FileName);

    // Cells cut by the last WriteXLSX.
    int LastCutCells() const { return m_lastCut; }
    // The spreadsheet's options (tests lower the rows per sheet).
    KavXlsxOptions &XlsxOptions() { return m_xlsx; }
    // Called when the progress window of a long read of the rows has been
    // shown (tests drive it from here).
    std::function<void(TKavProgressDialog *Progress)> OnProgressShown;
    // Called on the GUI thread each time a slice of rows has been handed to
    // the writer (Progress: the window of a large export, else null).
    std::function<void(TKavProgressDialog *Progress, int RowsRead, int Rows)> OnWriteProgress;

    // The save dialogs' settings.
    static QStringList HtmlFilters();
    static QString HtmlDefaultSuffix() { return QStringLiteral("htm"); }
    static QStringList ExcelFilters();
    static QString ExcelDefaultSuffix() { return QStringLiteral("xlsx"); }
    // The question shown for a name ending in ".xls" (%1: the file's name),
    // and what the user is told after texts were cut (%1: cells, %2: length).
    static QString XlsNameQuestion();
    static QString CutTextMessage();

private:
    enum class Format { Html, Xlsx };
    bool save(KavGrid *grid, bool saveAll, Format format);
    // Reads the rest of the grid's dataset; false when the user stopped it.
    bool fetchAll(KavGrid *grid, bool showProgress);
    // Waits (in a local event loop) until the writer on its worker has ended;
    // EKavAbort when stopped.
    void write(KavGrid *grid, bool saveAll, const QString &fileName, Format format,
               bool showProgress);

    KavXlsxOptions m_xlsx;
    int m_lastCut = 0;
    QString m_lastFolder;
};

// The process-wide export module, made on first use (owned by the
// application object).
TdmExpressGridExport *dmExpressGridExport();

} // namespace kav
