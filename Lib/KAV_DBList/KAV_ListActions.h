#pragma once

// The list actions: edit actions (TKavAction) that save the objects of a
// window into a saved list, and the entries of a menu of recently used lists
// that open a list again.
//
// A save action asks for the list with the list save dialog, then lets the
// target window save through the window's action handler: the search window
// recognises the two save actions by the interfaces of
// Lib/Skjemasystem/Control/KAV_DBList.h, stores its search into a search list
// and adds its chosen rows to a pick list. A target without a handler is left
// alone: no dialog shows.
//
// After each save and each reopening, the list's entry goes to the top of
// the recent-lists menu (one entry per list id, never removed). An entry is a
// TKavListActionReOpenList: a list of one table opens in that table's search
// window (the meta controller's BrowseDBList), a list of several tables
// (table id 0) in the list window.

#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Lib/Skjemasystem/Control/KAV_DBList.h"

#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace kav {

class PgSession;
class TKAV_MetaController;
class TKavDBListOpenDialog;
class TKavDBListSaveDialog;

// The image index of a list's entry in the recent-lists menu: the table's icon
// among the meta controller's 16 x 16 table icons; 7 (the generic icon) for a
// list without a table (0 or below) and for a table the model lacks.
int KavListActionImageIndex(TKAV_MetaController *MetaController, int TableId);

// The base: the dialog (none here), the recent-lists menu and its entries.
class TKavListAction : public TKavAction
{
    Q_OBJECT

public:
    explicit TKavListAction(QObject *Parent = nullptr);
    ~TKavListAction() override;

    // Through the dialog; each fails the assertion "Dialog is nil in
    // ListAction" without one.
    virtual TKAV_MetaController *GetMetaController() const;
    virtual PgSession *GetSession() const;
    virtual void SetMetaController(TKAV_MetaController *Value);
    virtual void SetSession(PgSession *Value);
    // The list chosen in the dialog; null when none.
    virtual IKavDBListPtr GetList() const;
    // The menu of recent lists (not owned); null for none.
    virtual QMenu *GetListMenu() const;
    // Stores the menu; with an active meta controller its entries can show
    // the table icons.
    virtual void SetListMenu(QMenu *Menu);
    // Handed on to every entry the action makes; not used by the actions.
    QMenu *ListSubmenu() const { return m_listSubmenu; }
    void SetListSubmenu(QMenu *Menu) { m_listSubmenu = Menu; }

    // The list dialog (owned), made at the first call by the actions that
    // have one; null in the base.
    TKavDBListOpenDialog *Dialog() const;

    // Nothing in the base.
    void ExecuteTarget(QObject *Target) override;

    // Puts the list at the top of the recent-lists menu: the entries whose
    // list id it is move to the top; without one, a new entry (a reopen
    // action owned by this action) is inserted at the top. Nothing without a
    // menu or list.
    void AddToRecentLists(const IKavDBListPtr &List);
    // The same for GetList().
    void AddToRecentLists();

    // Told of each list AddToRecentLists puts at the top (after a save or a
    // reopening), menu or not; handed on to the entries the action makes.
    std::function<void(const IKavDBListPtr &List)> OnListUsed;

protected:
    // The dialog (made if need be); the assertion "Dialog is nil in
    // ListAction" without one.
    TKavDBListOpenDialog &RequireDialog() const;
    // Makes the action's dialog, at its first use; none in the base.
    virtual std::unique_ptr<TKavDBListOpenDialog> MakeDialog() const;
    // The meta controller the menu entries take their icons from, as far as
    // it is known without making the dialog; null when none.
    virtual TKAV_MetaController *KnownMetaController() const;

    mutable std::unique_ptr<TKavDBListOpenDialog> m_dialog;

private:
    QPointer<QMenu> m_listMenu;
    QPointer<QMenu> m_listSubmenu;
};

// Saves into the list the save dialog chooses or makes. The table id (-1
// until the target window gives its own) limits the dialog to that table's
// lists.
class TKavListActionSaveInList : public TKavListAction
{
    Q_OBJECT

public:
    explicit TKavListActionSaveInList(QObject *Parent = nullptr);

    // The save dialog, made at the first call with what was set for it: the
    // main window makes the actions at its start, and a dialog is seldom
    // needed then.
    TKavDBListSaveDialog &SaveDialog() const;
    // The dialog's title.
    QString DialogCaption() const;
    void SetDialogCaption(const QString &Value);
    // The dialog's table id (a change refills its list kinds).
    virtual int GetTableId() const;
    virtual void SetTableId(int TableId);

    // Kept for the dialog until it is made; then the dialog's.
    TKAV_MetaController *GetMetaController() const override;
    PgSession *GetSession() const override;
    void SetMetaController(TKAV_MetaController *Value) override;
    void SetSession(PgSession *Value) override;
    // Null while no dialog was made.
    IKavDBListPtr GetList() const override;

    // The target's handler saves into the chosen list: nothing without a
    // handler; then the assertions on session, meta controller and table id;
    // the dialog (a cancel ends here); the handler's ExecuteAction; the list
    // to the top of the recent lists.
    void ExecuteTarget(QObject *Target) override;

protected:
    // Whether an existing list may be chosen and "Multiliste" is offered.
    void SetListChoices(bool AppendAllowed, bool MultiListAllowed);
    std::unique_ptr<TKavDBListOpenDialog> MakeDialog() const override;
    TKAV_MetaController *KnownMetaController() const override;

private:
    // What the dialog is made with.
    QPointer<TKAV_MetaController> m_metaController;
    PgSession *m_session = nullptr;
    int m_tableId = -1;
    std::optional<QString> m_caption;
    bool m_appendAllowed = false;
    bool m_multiListAllowed = false;
};

// Stores a window's search in a new search list: no existing list is taken,
// and no mixed list offered.
class TKavListActionSaveInSearchList : public TKavListActionSaveInList,
                                       public IKavListActionSaveInSearchList
{
    Q_OBJECT

public:
    explicit TKavListActionSaveInSearchList(QObject *Parent = nullptr);

    IKavDBListPtr GetSelectedList() override { return GetList(); }
    int GetTableId() const override { return TKavListActionSaveInList::GetTableId(); }
    void SetTableId(int TableId) override { TKavListActionSaveInList::SetTableId(TableId); }
};

// Adds a window's chosen objects to a pick list, new or existing; a mixed
// list is offered.
class TKavListActionSaveInPickList : public TKavListActionSaveInList,
                                     public IKavListActionSaveInPickList
{
    Q_OBJECT

public:
    explicit TKavListActionSaveInPickList(QObject *Parent = nullptr);

    IKavDBListPtr GetSelectedList() override { return GetList(); }
    int GetTableId() const override { return TKavListActionSaveInList::GetTableId(); }
    void SetTableId(int TableId) override { TKavListActionSaveInList::SetTableId(TableId); }
};

// One entry of the recent-lists menu: its own list, session and meta
// controller. It serves every target (itself when nothing has the focus) and
// is always enabled. Its data is the list id.
class TKavListActionReOpenList : public TKavListAction, public IKavListAction
{
    Q_OBJECT

public:
    explicit TKavListActionReOpenList(QObject *Parent = nullptr);

    TKAV_MetaController *GetMetaController() const override;
    PgSession *GetSession() const override { return m_session; }
    void SetMetaController(TKAV_MetaController *Value) override;
    void SetSession(PgSession *Value) override { m_session = Value; }
    IKavDBListPtr GetList() const override { return m_list; }
    virtual void SetList(const IKavDBListPtr &List) { m_list = List; }
    IKavDBListPtr GetSelectedList() override { return m_list; }
    // The entry's icon among the meta controller's 16 x 16 table icons.
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int Index);

    bool HandlesTarget(QObject *Target) override;
    void UpdateTarget(QObject *Target) override;
    // A list of one table opens in its search window, a list of several
    // tables in the list window; then the entry goes to the top.
    void ExecuteTarget(QObject *Target) override;

private:
    QPointer<TKAV_MetaController> m_metaController;
    PgSession *m_session = nullptr;
    IKavDBListPtr m_list;
    int m_imageIndex = 7;
};

} // namespace kav
