/*
 * Turns option sets, selections and save-dialog state into the explorer's decisions, as plain
 * functions with no widgets and no stored state. Each one reads only its arguments: flags choose
 * the visible parts and the caption form, the selection entries decide the name field and the
 * operation plan, and the save-dialog checks combine what is chosen, typed and shown with the
 * owner's answer.
 */
#include "Lib/Explorer/Window/KAV_ExplorerWindowRules.h"

namespace kav {

TKavDirectoryExplorerOptions KavDefaultExplorerOptions()
{
    return TKavDirectoryExplorerOptions(eoStatusBar) | eoToolBar | eoTreeView |
           eoSingleWindowBrowsing;
}

TKavExplorerParts KavExplorerParts(TKavDirectoryExplorerOptions Options)
{
    TKavExplorerParts parts;
    parts.TreePanel = Options.testFlag(eoTreeView);
    parts.StatusBar = Options.testFlag(eoStatusBar);
    // The view menu's checks mirror the parts they control.
    parts.StatusBarChecked = parts.StatusBar;
    parts.ToolPanel = Options.testFlag(eoToolBar);
    parts.ToolBarChecked = parts.ToolPanel;
    parts.Menu = Options.testFlag(eoMenu);
    parts.DialogPanel = Options.testFlag(eoFilterBar);
    return parts;
}

TKavDirectoryExplorerOptions KavToggleExplorerOption(TKavDirectoryExplorerOptions Options,
                                                     TKavDirectoryExplorerOption Option)
{
    // XOR flips only that one bit: toggling eoToolBar on eoStatusBar|eoToolBar leaves eoStatusBar.
    return Options ^ Option;
}

QString KavExplorerWindowCaption(const QString &ExplorerCaption,
                                 TKavDirectoryExplorerOptions Options, const QString &Path)
{
    if (!Options.testFlag(eoPathInCaption))
        return ExplorerCaption;
    if (ExplorerCaption.isEmpty())
        return Path;
    // For example, caption "Kilder" with path "/a" reads "Kilder - /a".
    return ExplorerCaption + QStringLiteral(" - ") + Path;
}

QString KavSelectedNamesText(const QList<TKavSelectedEntry> &Selection)
{
    QString text;
    for (const TKavSelectedEntry &entry : Selection) {
        if (!entry.IsDirectory)
            text += entry.Name + QLatin1Char(' ');
    }
    return text;
}

bool KavNameMeansEntry(const QString &SelectedName, const QString &TypedName)
{
    return SelectedName.trimmed() == TypedName.trimmed();
}

TKavExplorerOperationPlan KavPlanExplorerOperation(const QString &OperationName,
                                                   TKavDirectoryExplorerOptions Options,
                                                   const QList<TKavSelectedEntry> &Selection)
{
    static const QString explore = QStringLiteral("KavDirectoryOperationExplore");
    static const QString remove = QStringLiteral("KavDirectoryOperationDelete");

    TKavExplorerOperationPlan plan;
    int opened = 0;
    for (qsizetype i = Selection.size() - 1; i >= 0; --i) {
        if (OperationName == explore && Selection[i].IsDirectory) {
            // Only the first directory met, which is the last one selected, replaces this window's
            // view. A selection {dir, file, dir} yields ShowHere 2 and NewWindows [0].
            if (opened == 0 && Options.testFlag(eoSingleWindowBrowsing))
                plan.ShowHere = int(i);
            else
                plan.NewWindows.append(int(i));
            plan.Handled = true;
            ++opened;
        } else if (OperationName == remove) {
            plan.Deletes.append(int(i));
        }
    }
    return plan;
}

bool KavSaveDialogWantsNewEntry(const TKavSaveDialogState &State)
{
    return !State.ExistingChosen && State.DirectoryShown && !State.TypedName.trimmed().isEmpty();
}

bool KavSaveDialogMayClose(const TKavSaveDialogState &State, bool OwnerAcceptsNew)
{
    if (State.ExistingChosen)
        return true;
    // When an existing entry is chosen, the dialog closes whatever the owner answers.
    return KavSaveDialogWantsNewEntry(State) && OwnerAcceptsNew;
}

} // namespace kav
