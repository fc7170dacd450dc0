// The search window's answers to the edit actions and the list actions: one
// handler for the grid (copy, cut, paste, delete, select all, saving rows
// into lists) and one for the form (saving the search into a list).

#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"

#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Lib/Skjemasystem/Clipboard/Kav_ClipBrd.h"
#include "Platform/Grid/KavGrid.h"

#include <QApplication>
#include <QTreeView>

namespace kav {

// Sets up two action handlers, one for the grid and one for the form, that share the same three
// callbacks. For each action, the framework asks HandlesAction whether a handler claims it, asks
// Update whether to enable it, and calls Execute to run it. The callbacks tell the two handlers
// apart by the Target they receive: the grid or the form. Update works out the enabled state from
// whether a search is running, whether the dataset is active, how many rows are selected and
// whether the shown list is writeable. Execute runs each action inside guarded.
void TfrmObjektRedigering::createActionHandlers()
{
    // Each lambda captures this and forwards to the same member function for both handlers, so one
    // set of rules covers grid and form.
    auto handles = [this](QAction *Action, QObject *Sender, bool &Handles) {
        Handles = KavActionHandler1HandlesAction(Action, Sender);
    };
    auto update = [this](QAction *Action, QObject *Sender) {
        KavActionHandler1Update(Action, Sender);
    };
    auto execute = [this](QAction *Action, QObject *Sender) {
        guarded([this, Action, Sender] { KavActionHandler1Execute(Action, Sender); });
    };
    m_kavActionHandler1 = new TKavActionHandler(this);
    m_kavActionHandler1->setObjectName(QStringLiteral("KavActionHandler1"));
    // HandlesAction answers only for Target m_grid or Target this, which match the components set
    // on the two handlers.
    m_kavActionHandler1->SetComponent(m_grid);
    m_kavActionHandlerObjektRedigering = new TKavActionHandler(this);
    m_kavActionHandlerObjektRedigering->setObjectName(
        QStringLiteral("KavActionHandlerObjektRedigering"));
    m_kavActionHandlerObjektRedigering->SetComponent(this);
    // The same three callbacks are set on both handlers.
    for (TKavActionHandler *handler : {m_kavActionHandler1, m_kavActionHandlerObjektRedigering}) {
        handler->OnHandlesAction = handles;
        handler->OnUpdate = update;
        handler->OnExecute = execute;
    }
}

bool TfrmObjektRedigering::KavActionHandler1HandlesAction(QAction *Action, QObject *Target)
{
    if (Target == m_grid) {
        // The grid claims actions only while focus is on the grid or one of its children, so Copy
        // or Paste pressed in another widget of the window is not taken by the grid.
        QWidget *focus = QApplication::focusWidget();
        if (!focus || !(focus == m_grid || m_grid->isAncestorOf(focus)))
            return false;
        // Concrete action classes are tested with qobject_cast and interfaces with dynamic_cast.
        return qobject_cast<TKavActionCopy *>(Action) || qobject_cast<TKavActionCut *>(Action) ||
               qobject_cast<TKavActionPaste *>(Action) ||
               qobject_cast<TKavActionSelectAll *>(Action) ||
               qobject_cast<TKavActionDelete *>(Action) ||
               dynamic_cast<IKavDirectoryContentObjectSaveAction *>(Action) ||
               dynamic_cast<IKavDirectoryContentObjectSaveInObjectAction *>(Action) ||
               dynamic_cast<IKavListActionSaveInPickList *>(Action);
    }
    // The form handler claims only saving the search into a search list. Any other Target claims
    // nothing.
    if (Target == this)
        return dynamic_cast<IKavListActionSaveInSearchList *>(Action) != nullptr;
    return false;
}

void TfrmObjektRedigering::KavActionHandler1Update(QAction *Action, QObject *Target)
{
    Q_UNUSED(Target);
    const bool searching = IsSearching();
    // No rows count as chosen while a search runs, while the dataset is inactive or while the
    // selection is empty.
    const bool rowsChosen = !searching && m_dataSet->isActive() && m_grid->selectedCount() > 0;
    // Cut, Delete and Paste need a list to be shown and that list to be writeable. With m_list
    // null they stay disabled.
    const bool writeableList = m_list && m_list->GetWriteable();
    bool enabled = false;
    if (qobject_cast<TKavActionCopy *>(Action)) {
        enabled = rowsChosen;
    } else if (qobject_cast<TKavActionPaste *>(Action)) {
        // Paste also needs a key field and table objects on the clipboard.
        enabled = writeableList && m_keyField && !searching &&
                  TKavTableObjectsClipboardObject::HasClipboardObjects();
    } else if (qobject_cast<TKavActionCut *>(Action) || qobject_cast<TKavActionDelete *>(Action)) {
        enabled = rowsChosen && writeableList;
    } else if (qobject_cast<TKavActionSelectAll *>(Action)) {
        // Select All is only claimed while the grid has focus, so once claimed it is always
        // enabled.
        enabled = true;
    } else if (auto *search = dynamic_cast<IKavListActionSaveInSearchList *>(Action)) {
        // The table ID is pushed into the action on every update, so the action carries the
        // current table.
        search->SetTableId(m_tableID);
        // Saving the search into a list is offered only when results are shown and no list is open
        // (m_list null).
        enabled = !searching && m_dataSet->isActive() && !m_list;
    } else if (auto *pick = dynamic_cast<IKavListActionSaveInPickList *>(Action)) {
        pick->SetTableId(m_tableID);
        enabled = rowsChosen;
    } else if (auto *save = dynamic_cast<IKavDirectoryContentObjectSaveAction *>(Action)) {
        enabled = UpdateDirectorySaveAction(save);
    } else if (auto *inObject =
                   dynamic_cast<IKavDirectoryContentObjectSaveInObjectAction *>(Action)) {
        const auto list = std::dynamic_pointer_cast<IKavDBList>(inObject->GetContentObject());
        // An entry that is not a list leaves the action as it is.
        if (!list)
            return;
        // The action is enabled only for a list of kind 0 that belongs to the table this window
        // shows.
        enabled = list->GetListKind() == 0 && list->GetTableId() == m_tableID;
    }
    Action->setEnabled(enabled);
}

void TfrmObjektRedigering::KavActionHandler1Execute(QAction *Action, QObject *Target)
{
    Q_UNUSED(Target);
    // The order of checks matches Update, so each action reaches the same branch in both. Execute
    // itself does not check the enabled state.
    if (qobject_cast<TKavActionCopy *>(Action))
        CopySelectedRows();
    else if (qobject_cast<TKavActionCut *>(Action))
        CutSelectedRows();
    else if (qobject_cast<TKavActionPaste *>(Action))
        PasteFromClipboard();
    else if (qobject_cast<TKavActionDelete *>(Action))
        DeleteSelectedRows();
    else if (qobject_cast<TKavActionSelectAll *>(Action))
        m_grid->selectAll();
    else if (auto *search = dynamic_cast<IKavListActionSaveInSearchList *>(Action))
        SaveSearchInList(search);
    else if (auto *pick = dynamic_cast<IKavListActionSaveInPickList *>(Action))
        SaveRowsInPickList(pick);
    else if (auto *save = dynamic_cast<IKavDirectoryContentObjectSaveAction *>(Action))
        SaveInDirectoryObject(save->GetContentObject());
    else if (auto *inObject = dynamic_cast<IKavDirectoryContentObjectSaveInObjectAction *>(Action))
        SaveInDirectoryObject(inObject->GetContentObject());
}

} // namespace kav
