#pragma once

// What the screenshot tool's pictures and its registrar's walk-through share:
// saving a window's picture and opening a table's search window as a user
// does.

#include <QString>

class QDir;
class QWidget;

namespace kav {
class TFormMain;
class TKavMetaData_Table;
class TfrmObjektRedigering;
} // namespace kav

namespace kav::shots {

// Saves the window as it is painted now into the folder; false (said on
// stderr) when the file could not be written.
bool save(QWidget *window, const QDir &folder, const QString &name);

// The search window of a table opened from the main window's start menu
// (What names the table in the error raised when it does not open).
TfrmObjektRedigering *openStartMenuEntry(TFormMain &Main, TKavMetaData_Table *Table,
                                         const QString &What);

// The search window of a table opened from the main window's start menu,
// searched, with its first row shown in the viewer beside the rows.
TfrmObjektRedigering *openFromStartMenu(TFormMain &Main, TKavMetaData_Table *Table,
                                        const QString &What = QStringLiteral("the table"));

} // namespace kav::shots
