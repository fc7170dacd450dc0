/*
 * Provides menu actions that save the shown records into a list and that reopen recently used
 * lists. The base action creates its open dialog lazily through the virtual MakeDialog and
 * forwards session, controller and list to it. The save actions keep their settings in fields
 * until the dialog exists, then push each change to it. AddToRecentLists raises the OnListUsed
 * callback and keeps the recent-lists menu ordered. Each list has reopen entries tagged with its
 * id in data(), and a used list is moved to the top. A reopen entry opens its list through the
 * controller, or through the list view when the list has no table.
 */
#include "Lib/KAV_DBList/KAV_ListActions.h"

#include "Lib/KAV_DBList/KAV_DBListDialogs.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>

namespace kav {

namespace {

// These are the messages given to KAV_ASSERT when a required dialog, session, controller or table
// id is absent.
const char *const kNoDialog = "Dialog is nil in ListAction";
const char *const kNoSession = "Session is unassigned for ListAction";
const char *const kNoMetaController = "MetaController is unassigned for ListAction";
const char *const kNoTableId = "TableId is unassigned for ListAction";

// The generic icon among the table icons.
constexpr int kGenericImage = 7;

// The table icon at Index; an empty icon while the controller has no icons.
QIcon tableIcon(TKAV_MetaController *MetaController, int Index)
{
    if (!MetaController || !MetaController->Active() || !MetaController->MetaData())
        return {};
    const QList<QImage> &images = MetaController->GetMetaTableImagesChecked();
    if (Index < 0 || Index >= images.size())
        return {};
    return QIcon(QPixmap::fromImage(images.at(Index)));
}

// The list id an entry of the recent-lists menu stands for; 0 for any other.
int listIdOf(const QAction *Item)
{
    const QVariant tag = Item->data();
    // Entries without data, such as separators, give 0.
    return tag.isValid() ? tag.toInt() : 0;
}

} // namespace

// Returns the generic index 7 when TableId is below 1, the controller is missing, inactive or has
// no metadata, or the table is unknown.
int KavListActionImageIndex(TKAV_MetaController *MetaController, int TableId)
{
    if (TableId < 1 || !MetaController || !MetaController->Active() || !MetaController->MetaData())
        return kGenericImage;
    // The tables get their icon indexes as the icons are made.
    MetaController->EnsureImageLists();
    TKavMetaData_Table *table = MetaController->MetaData()->FindTableByID(TableId);
    return table ? table->ImageIndex() : kGenericImage;
}

// ====================================================================== the base

TKavListAction::TKavListAction(QObject *Parent) : TKavAction(Parent) {}

TKavListAction::~TKavListAction() = default;

// Created on first use. The base MakeDialog yields null, so for the base class each call retries
// and RequireDialog asserts.
TKavDBListOpenDialog *TKavListAction::Dialog() const
{
    if (!m_dialog)
        m_dialog = MakeDialog();
    return m_dialog.get();
}

TKavDBListOpenDialog &TKavListAction::RequireDialog() const
{
    TKavDBListOpenDialog *dialog = Dialog();
    KAV_ASSERT(dialog, kNoDialog);
    return *dialog;
}

std::unique_ptr<TKavDBListOpenDialog> TKavListAction::MakeDialog() const
{
    return nullptr;
}

// Unlike GetMetaController, this never creates the dialog; it is null until some call has made
// one.
TKAV_MetaController *TKavListAction::KnownMetaController() const
{
    return m_dialog ? m_dialog->MetaController() : nullptr;
}

// Goes through RequireDialog, so reading the controller creates the dialog if needed.
TKAV_MetaController *TKavListAction::GetMetaController() const
{
    return RequireDialog().MetaController();
}

PgSession *TKavListAction::GetSession() const
{
    return RequireDialog().Session();
}

void TKavListAction::SetMetaController(TKAV_MetaController *Value)
{
    RequireDialog().SetMetaController(Value);
}

void TKavListAction::SetSession(PgSession *Value)
{
    RequireDialog().SetSession(Value);
}

IKavDBListPtr TKavListAction::GetList() const
{
    return RequireDialog().GetList();
}

QMenu *TKavListAction::GetListMenu() const
{
    return m_listMenu;
}

void TKavListAction::SetListMenu(QMenu *Menu)
{
    m_listMenu = Menu;
    // The entries show the table icons: made now, while the controller is
    // there and active.
    TKAV_MetaController *controller = KnownMetaController();
    if (Menu && controller && controller->Active() && controller->MetaData())
        controller->GetMetaTableImagesChecked();
}

void TKavListAction::ExecuteTarget(QObject *Target)
{
    // The base action does nothing when executed.
    Q_UNUSED(Target);
}

void TKavListAction::AddToRecentLists()
{
    AddToRecentLists(GetList());
}

void TKavListAction::AddToRecentLists(const IKavDBListPtr &List)
{
    // OnListUsed runs even when there is no menu, and before the menu is touched.
    if (List && OnListUsed)
        OnListUsed(List);
    QMenu *menu = GetListMenu();
    if (!menu || !List)
        return;
    const int listId = List->GetListId();
    bool found = false;
    // Moving an entry changes the menu's list: walk a copy, from the bottom,
    // so that several entries of one list keep their order at the top.
    const QList<QAction *> items = menu->actions();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        QAction *item = *it;
        if (listIdOf(item) != listId)
            continue;
        found = true;
        menu->removeAction(item);
        // value(0) is null on an empty menu, and insertAction with a null before-action appends
        // the item.
        menu->insertAction(menu->actions().value(0), item);
    }
    if (found)
        return;
    // The entry is parented to this action, which owns it.
    auto *entry = new TKavListActionReOpenList(this);
    entry->setData(listId);
    entry->SetList(List);
    entry->SetSession(GetSession());
    // The controller is set before SetImageIndex, which needs it to find the icon.
    entry->SetMetaController(GetMetaController());
    entry->SetListMenu(menu);
    entry->SetListSubmenu(ListSubmenu());
    entry->OnListUsed = OnListUsed;
    entry->setText(List->GetName());
    entry->SetImageIndex(KavListActionImageIndex(GetMetaController(), List->GetTableId()));
    menu->insertAction(menu->actions().value(0), entry);
}

// ================================================================ saving actions

TKavListActionSaveInList::TKavListActionSaveInList(QObject *Parent) : TKavListAction(Parent) {}

// Settings given before the dialog existed are applied here. The caption is applied only if one
// was set.
std::unique_ptr<TKavDBListOpenDialog> TKavListActionSaveInList::MakeDialog() const
{
    auto dialog = std::make_unique<TKavDBListSaveDialog>();
    dialog->SetTableId(m_tableId);
    dialog->SetAppendAllowed(m_appendAllowed);
    dialog->SetMultiListAllowed(m_multiListAllowed);
    if (m_caption)
        dialog->SetTitle(*m_caption);
    // Either makes the dialog active once both are there.
    dialog->SetSession(m_session);
    dialog->SetMetaController(m_metaController);
    return dialog;
}

TKavDBListSaveDialog &TKavListActionSaveInList::SaveDialog() const
{
    // This relies on MakeDialog having created a TKavDBListSaveDialog; an override of MakeDialog
    // must keep that true.
    return static_cast<TKavDBListSaveDialog &>(RequireDialog());
}

// The values are kept for a later MakeDialog and also pushed to a dialog that already exists.
void TKavListActionSaveInList::SetListChoices(bool AppendAllowed, bool MultiListAllowed)
{
    m_appendAllowed = AppendAllowed;
    m_multiListAllowed = MultiListAllowed;
    if (m_dialog) {
        SaveDialog().SetAppendAllowed(AppendAllowed);
        SaveDialog().SetMultiListAllowed(MultiListAllowed);
    }
}

TKAV_MetaController *TKavListActionSaveInList::GetMetaController() const
{
    // These overrides read the stored fields while no dialog exists, so querying never creates the
    // dialog.
    return m_dialog ? m_dialog->MetaController() : m_metaController.data();
}

TKAV_MetaController *TKavListActionSaveInList::KnownMetaController() const
{
    return GetMetaController();
}

PgSession *TKavListActionSaveInList::GetSession() const
{
    return m_dialog ? m_dialog->Session() : m_session;
}

void TKavListActionSaveInList::SetMetaController(TKAV_MetaController *Value)
{
    m_metaController = Value;
    if (m_dialog)
        m_dialog->SetMetaController(Value);
}

void TKavListActionSaveInList::SetSession(PgSession *Value)
{
    m_session = Value;
    if (m_dialog)
        m_dialog->SetSession(Value);
}

IKavDBListPtr TKavListActionSaveInList::GetList() const
{
    // Gives null until the dialog exists.
    return m_dialog ? m_dialog->GetList() : nullptr;
}

QString TKavListActionSaveInList::DialogCaption() const
{
    // Goes through SaveDialog, so it creates the dialog if needed.
    return SaveDialog().Title();
}

void TKavListActionSaveInList::SetDialogCaption(const QString &Value)
{
    m_caption = Value;
    if (m_dialog)
        SaveDialog().SetTitle(Value);
}

int TKavListActionSaveInList::GetTableId() const
{
    return m_dialog ? SaveDialog().TableId() : m_tableId;
}

void TKavListActionSaveInList::SetTableId(int TableId)
{
    m_tableId = TableId;
    if (!m_dialog)
        return;
    // The search window gives its table at every update of the actions:
    // the dialog's list kinds are filled again only for another table.
    TKavDBListSaveDialog &dialog = SaveDialog();
    if (dialog.TableId() != TableId || !dialog.Active())
        dialog.SetTableId(TableId);
}

void TKavListActionSaveInList::ExecuteTarget(QObject *Target)
{
    // Without an action handler for the target, nothing happens.
    IKavActionHandler *handler = KavActionHandlerOf(Target);
    if (!handler)
        return;
    TKavDBListSaveDialog &dialog = SaveDialog();
    KAV_ASSERT(dialog.Session(), kNoSession);
    KAV_ASSERT(dialog.MetaController(), kNoMetaController);
    KAV_ASSERT(dialog.TableId() >= 0, kNoTableId);
    if (!dialog.Active())
        dialog.SetActive(true);
    // A cancelled dialog skips both the handler and the recent-lists update.
    if (!dialog.Execute())
        return;
    // The handler runs before the list is recorded as used.
    handler->ExecuteAction(this, Target);
    AddToRecentLists();
}

TKavListActionSaveInSearchList::TKavListActionSaveInSearchList(QObject *Parent)
    : TKavListActionSaveInList(Parent)
{
    // A search list allows neither appending nor several lists.
    SetListChoices(false, false);
}

TKavListActionSaveInPickList::TKavListActionSaveInPickList(QObject *Parent)
    : TKavListActionSaveInList(Parent)
{
    // A pick list allows both appending and several lists.
    SetListChoices(true, true);
}

// ============================================================== reopening a list

TKavListActionReOpenList::TKavListActionReOpenList(QObject *Parent) : TKavListAction(Parent)
{
    // Served even when nothing has the focus: the entry is its own target.
    SetTarget(this);
    setEnabled(true);
}

TKAV_MetaController *TKavListActionReOpenList::GetMetaController() const
{
    // The controller is kept in the entry's own field, so reading it needs no dialog.
    return m_metaController;
}

void TKavListActionReOpenList::SetMetaController(TKAV_MetaController *Value)
{
    m_metaController = Value;
}

void TKavListActionReOpenList::SetImageIndex(int Index)
{
    // The icon is set right away; it stays empty if no controller is set yet.
    m_imageIndex = Index;
    setIcon(tableIcon(m_metaController, Index));
}

// Accepts any target, so the entry works whatever has the focus.
bool TKavListActionReOpenList::HandlesTarget(QObject *Target)
{
    Q_UNUSED(Target);
    return true;
}

void TKavListActionReOpenList::UpdateTarget(QObject *Target)
{
    Q_UNUSED(Target);
    setEnabled(true);
}

void TKavListActionReOpenList::ExecuteTarget(QObject *Target)
{
    Q_UNUSED(Target);
    if (!m_list)
        return;
    KAV_ASSERT(m_metaController, kNoMetaController);
    // A list with a table id is browsed by the controller; a list with table id 0 opens in the
    // list view form, which also needs a session.
    if (m_list->GetTableId() != 0) {
        m_metaController->BrowseDBList(m_list);
    } else {
        KAV_ASSERT(m_session, kNoSession);
        TKavDBListViewForm::ShowList(m_metaController, m_session, m_list);
    }
    // Records this use, as AddToRecentLists does for the save actions.
    AddToRecentLists();
}

} // namespace kav
