#pragma once

// The decisions of the explorer window and its open and save dialogs, apart
// from the widgets that show them: which parts an option set shows, what the
// caption reads, what the name field holds, what an operation on the
// selection does, and when the save dialog may close. The window and the
// dialogs only carry these answers out.

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

enum TKavDirectoryExplorerOption : unsigned {
    eoStatusBar = 1u << 0,            // status bar; "Statuslinje" checked
    eoToolBar = 1u << 1,              // path combo and up button; "Knapperad" checked
    eoTreeView = 1u << 2,             // tree panel and its splitter
    eoSingleWindowBrowsing = 1u << 3, // exploring replaces the shown directory
    eoMenu = 1u << 4,                 // the window's menu ("Utforsker")
    eoFilterBar = 1u << 5,            // name field, type combo, OK and cancel buttons
    eoPathInCaption = 1u << 6,        // the shown directory's path in the caption
};
Q_DECLARE_FLAGS(TKavDirectoryExplorerOptions, TKavDirectoryExplorerOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKavDirectoryExplorerOptions)

// What a new explorer starts with.
TKavDirectoryExplorerOptions KavDefaultExplorerOptions();

// The parts of the window an option set shows, and the checks of the view
// menu.
struct TKavExplorerParts
{
    bool TreePanel = false; // with its splitter
    bool StatusBar = false;
    bool ToolPanel = false;
    bool Menu = false;
    bool DialogPanel = false;
    bool StatusBarChecked = false; // "Statuslinje"
    bool ToolBarChecked = false;   // "Knapperad"

    bool operator==(const TKavExplorerParts &) const = default;
};
TKavExplorerParts KavExplorerParts(TKavDirectoryExplorerOptions Options);

// The option set after the user toggled one item of the view menu.
TKavDirectoryExplorerOptions KavToggleExplorerOption(TKavDirectoryExplorerOptions Options,
                                                     TKavDirectoryExplorerOption Option);

// The window caption while the explorer shows the directory whose path is
// Path: ExplorerCaption without eoPathInCaption; with it ExplorerCaption,
// " - " and the path, or the path alone when ExplorerCaption is empty.
QString KavExplorerWindowCaption(const QString &ExplorerCaption,
                                 TKavDirectoryExplorerOptions Options, const QString &Path);

// One selected entry as the name field and the operations see it.
struct TKavSelectedEntry
{
    QString Name;
    bool IsDirectory = false;
};

// The name field: the names of the selected entries that are not
// directories, in selection order, each followed by one blank.
QString KavSelectedNamesText(const QList<TKavSelectedEntry> &Selection);

// Whether the one selected entry named SelectedName is the entry the typed
// name means: both trimmed, compared exactly (letter case counts).
bool KavNameMeansEntry(const QString &SelectedName, const QString &TypedName);

// What the explorer does with an operation on its selection once its owner
// left it unhandled. Indexes are into the selection, which is walked from the
// last selected entry to the first; the lists keep that order.
struct TKavExplorerOperationPlan
{
    bool Handled = false;
    int ShowHere = -1;     // the directory shown in this window, or -1
    QList<int> NewWindows; // directories each opened in a window of their own
    QList<int> Deletes;    // entries deleted through the directory controller
    bool operator==(const TKavExplorerOperationPlan &) const = default;
};

TKavExplorerOperationPlan KavPlanExplorerOperation(const QString &OperationName,
                                                   TKavDirectoryExplorerOptions Options,
                                                   const QList<TKavSelectedEntry> &Selection);

// Whether "Lagre" may close the save dialog with OK. It may when an existing
// entry is chosen, or when a name that is not blank once trimmed is typed
// while a directory is shown that its owner lets take a new entry
// (OwnerAcceptsNew, asked only in that case). Otherwise the dialog stays open.
struct TKavSaveDialogState
{
    bool ExistingChosen = false;
    QString TypedName;
    bool DirectoryShown = false;
};
bool KavSaveDialogMayClose(const TKavSaveDialogState &State, bool OwnerAcceptsNew);
// Whether the owner has to be asked at all (a new name in a shown directory).
bool KavSaveDialogWantsNewEntry(const TKavSaveDialogState &State);

} // namespace kav
