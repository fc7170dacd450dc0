#pragma once

// The saved object list: one row of lister__liste and its members (rows of
// lister__listedata, pairs of table id and object id), or a query whose
// result is its member set.
//
// TKavDBList is the client object of one list. It is held as a
// std::shared_ptr; the rest of the system sees it as IKavDBList
// (Lib/Skjemasystem/Control/KAV_DBList.h), the list dialogs and the list
// window as IKavDBListInternal. Every change goes through the server package
// lister__pakke and is committed at once on the session the list was given.
// A change runs inside a savepoint: when the server refuses it, nothing of it
// stays pending and the list keeps the values it had (a setter calls first
// and stores on success).
//
// The list may be shown by a model item (SetItem): a QStandardItem in column
// 0 of a QStandardItemModel (a QTreeView or QListView over it). The item
// shows the name and the table's icon; the items of the same row in columns 1
// and 2 (made when the model has those columns) show the type and the
// comment. The item's data under KavDBListKeeperRole holds a
// TKavDBListKeeperPtr, so the list lives as long as the item shows it; a
// removed row is simply forgotten. A directory node (SetParentNode) is a
// QStandardItem whose data under KavDBListDirectoryIdRole is the directory's
// katalog_id.
//
// The statement builders are pure functions, so the explorer's list entries
// share them and the member iterator.

#include "Lib/Skjemasystem/Control/KAV_DBList.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"
#include "Platform/SqlStatement.h"

#include <QList>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QStandardItem;
class QStandardItemModel;

namespace kav {

class IKAVMetaData;
class PgResult;
class PgSession;
class TKAV_MetaController;
class TKavMetaData_Table;
class TKavDBList;

// ------------------------------------------------------------ item data roles

// The keeper of the list an item shows (a TKavDBListKeeperPtr).
inline constexpr int KavDBListKeeperRole = Qt::UserRole + 0x4b01;
// The katalog_id of a directory node.
inline constexpr int KavDBListDirectoryIdRole = Qt::UserRole + 0x4b02;

// The image index an item shows (the table's, or the one below).
inline constexpr int KavDBListImageIndexRole = Qt::UserRole + 0x4b03;
// The image index of "Multiliste" and of an unknown table.
inline constexpr int KavDBListGenericImageIndex = 7;

// ---------------------------------------------------------- statement builders

// 0 no query, 2 a saved search (the trimmed text begins with "<QUERY>" in any
// case), 1 any other text.
quint8 KavDBListKindOfQuery(const QString &Query);

// The list's row: namn, katalog_id, usr, gruppe_id, modus, tabell_id,
// sporring, kommentar, and whether the user may change it (skrivbar); the
// id bound.
SqlStatement KavDBListLoadStatement(int ListId);

// The members of a plain list: liste_id, tabell_id, objekt_id; the id bound.
SqlStatement KavDBListMembersStatement(int ListId);

// The select-list item "skrivbar" of a statement over lister__katalog or
// lister__liste: whether the user may change the row, by the package's own
// rule over the row's owner, group and mode, which is what katalog_skrivbar
// and liste_skrivbar answer for a row the user reads (a directory row is never
// directory 0). Written as the plain rule the planner inlines, it costs next
// to nothing per row, so the rows of a directory bring their rights in the
// statement that reads them, where a call of the package's function per row
// (or a round trip per entry) would cost more than reading the rows. The
// rights stay the server's: every change is still checked by the package.
QString KavDBListWriteableColumn();

// The object-id SQL of a list (see IKavDBList::GetObjectIDsSQLQuery). Kind 0
// writes the id as a decimal number; kind 1 passes Query through
// KavCheckedListSelect (EKavError when refused); kind 2 turns the saved
// query into SQL over the table of TableId (MetaData asserted).
QString KavDBListObjectIDsSQL(int ListId, int TableId, const QString &Query,
                              const std::shared_ptr<IKAVMetaData> &MetaData);

// Shows an error of a list operation to the user (EKavError's own text).
void KavShowListError(const std::exception &e);

// How many of the ids given to liste_sett_inn were no rows of its table (it
// leaves them out and counts them in p_avviste).
int KavDBListRefusedOf(const PgResult &Inserted);
// Tells the user, the way list errors are shown, that Refused of the Given
// ids did not go into the list and why: they are no objects of the table
// (TableId, named through MetaController when it knows it). Nothing when
// none was refused.
void KavShowDBListRefused(int Refused, int Given, const QString &ListName, int TableId,
                          TKAV_MetaController *MetaController);
// Runs Work and answers true; when it throws, the error is shown
// (KavShowListError, a silent abort is not) and the answer is false.
bool KavListShowingErrors(const std::function<void()> &Work);

// Runs Work on the session and commits; when it throws, nothing of it stays
// pending (back to a savepoint, or the whole transaction when this opened it)
// and the error is passed on. Every write to a list or a list directory goes
// through here.
void KavRunCommitted(PgSession &Session, const std::function<void()> &Work);

// Views that keep what they have read of the saved lists (the explorer's
// tree, its navigator groups and dialogs) hear here of the changes the list
// objects and list dialogs of this program commit: each names the directory
// whose lists or sub-directories changed. A listener runs at once, on the
// thread that made the change; it is answered a token to remove it with.
using TKavDBListDirectoryListener = std::function<void(int DirectoryId)>;
int KavAddDBListDirectoryListener(TKavDBListDirectoryListener Listener);
void KavRemoveDBListDirectoryListener(int Token);
// Tells every listener; one that throws does not keep the others from hearing.
void KavNotifyDBListDirectoryChanged(int DirectoryId);

// The ids as an array value for a bind ("{1,2,3}"); every id must be a
// 64-bit integer (EKavError "'x' er ikke et gyldig heltall" otherwise,
// before anything is sent).
QString KavDBListIdArray(const QStringList &IDs);
// The ids of an int[] value as the server answers it ("{1,2,3}"), as texts.
QStringList KavDBListIdsOfArray(const QVariant &Value);

// ------------------------------------------------------------- the iterator

// The members of one list, read at once when made and again by First. Kind 0
// reads lister__listedata (each row's table); kinds 1 and 2 run the list's
// object-id SQL (every row of the list's own table). A kind-1 list's SQL runs
// in a read-only transaction that ends when the rows are read (EKavError when
// the session has a transaction open). GetCurrentID and GetCurrentTable at
// the end raise "Iterator EOF".
class TKavDBListObjectIterator : public IKavTableObjectIterator
{
public:
    // Session and MetaData asserted; the session must outlive the iterator.
    TKavDBListObjectIterator(const IKavDBList &List, std::shared_ptr<IKAVMetaData> MetaData,
                             PgSession *Session);
    ~TKavDBListObjectIterator() override;

    TKavMetaData_Table *GetCurrentTable() const override;
    TKavMetaData_Table *GetCommonTable() const override;
    QString GetCurrentID() const override;
    bool First() override;
    bool Next() override;
    bool Eof() const override;

    // Rows read by the last First (or the making).
    int Count() const { return int(m_ids.size()); }

private:
    void read();

    std::shared_ptr<IKAVMetaData> m_metaData;
    PgSession *m_session;
    quint8 m_kind;
    int m_listId;
    int m_tableId;
    QString m_sql;
    QList<qlonglong> m_ids;
    QList<int> m_tableIds;
    int m_current = 0;
};

// ----------------------------------------------------------- the interfaces

// What the list dialogs and the list window use of a list. The getters
// answer the fields; the operations shared with IKavDBList behave alike.
class IKavDBListInternal : public IKavDBList
{
public:
    // While loading, setters change only the object, never the database.
    virtual void SetLoading(bool Value) = 0;
    virtual void SetListId(int Value) = 0;
    virtual void SetDirectoryIdValue(int Value) = 0;
    // The writing setters: when the value differs and not loading, the
    // package procedure is called (liste_namn, liste_kommentar,
    // liste_sporring, liste_eigar, liste_gruppe, liste_modus) and committed,
    // then the value stored; a refusal is passed on and changes nothing.
    // Name and comment then refresh the item.
    virtual void SetName(const QString &Value) = 0;
    // Stores and refreshes the item; no database call.
    virtual void SetTableId(int Value) = 0;
    virtual void SetComment(const QString &Value) = 0;
    virtual void SetOwner(const QString &Value) = 0;
    virtual void SetGroupId(int Value) = 0;
    virtual void SetMode(int Value) = 0;
    // Not owned; must outlive the list.
    virtual void SetSession(PgSession *Session) = 0;
    // The item that shows the list (see the top of this file); nullptr for
    // none. A new item gets a keeper of this list in its data, the old item
    // loses its keeper.
    virtual void SetItem(QStandardItem *Item) = 0;
    // Moves the list into the directory of the node (liste_katalog), unless
    // loading; the node's data under KavDBListDirectoryIdRole gives the id.
    virtual void SetParentNode(QStandardItem *Node) = 0;
    virtual void SetWriteable(bool Value) = 0;
    // Shows name, type and comment in the item; nothing without one.
    virtual void UpdateItem() = 0;

    virtual bool GetLoading() const = 0;
    virtual int GetDirectoryId() const = 0;
    virtual QString GetOwner() const = 0;
    virtual int GetGroupId() const = 0;
    virtual int GetMode() const = 0;
    virtual PgSession *GetSession() const = 0;
    // Nullptr when none, or when its row was removed.
    virtual QStandardItem *GetItem() const = 0;
    virtual QStandardItem *GetParentNode() const = 0;

    // Asks "Slett lista '<name>'?" (OK/Avbryt); on OK deletes the list
    // (liste_slett, committed) and its item's row. True when deleted.
    virtual bool DeleteList() = 0;
    // Reads the list again and refreshes the item.
    virtual void Reload() = 0;
    // The properties dialog ("Egenskaper"); true when OK changed something.
    virtual bool ShowProperties() = 0;
    // Reads the list's row (texts of any length); EKavError "Fant ikke lista
    // (liste_id N). Den kan være slettet." when there is no row the user may
    // read. Writes nothing back.
    virtual void LoadFromDatabase(int ListId) = 0;
    // Makes a new list (liste_ny; TableId only when >= 1), commits, reads it.
    virtual void CreateNew(int DirectoryId, int TableId) = 0;
};
using IKavDBListInternalPtr = std::shared_ptr<IKavDBListInternal>;

// ---------------------------------------------------------------- the keeper

// Holds one counted reference to a list, as the data of an item that shows
// it. Made with a list (asserted).
class TKavDBListInterfaceKeeper
{
public:
    // OnGone runs when the keeper goes (its item was freed or given another
    // keeper), while the list still lives.
    explicit TKavDBListInterfaceKeeper(IKavDBListInternalPtr List,
                                       std::function<void()> OnGone = {});
    ~TKavDBListInterfaceKeeper();
    TKavDBListInterfaceKeeper(const TKavDBListInterfaceKeeper &) = delete;
    TKavDBListInterfaceKeeper &operator=(const TKavDBListInterfaceKeeper &) = delete;
    IKavDBListPtr GetList() const { return m_list; }
    const IKavDBListInternalPtr &GetInternal() const { return m_list; }

private:
    IKavDBListInternalPtr m_list;
    std::function<void()> m_onGone;
};
using TKavDBListKeeperPtr = std::shared_ptr<TKavDBListInterfaceKeeper>;

// The keeper an item holds; null when it holds none.
TKavDBListKeeperPtr KavDBListKeeperOf(const QStandardItem *Item);

// --------------------------------------------------------------- the list

// The choices of the properties dialog.
struct TKavDBListUser
{
    QString UserName;
    QString DisplayName;
};
struct TKavDBListGroup
{
    int GroupId = 0;
    QString Name;
};
struct TKavDBListMode
{
    int Mode = 0;
    QString Name;
};
// The users, groups and modes the properties dialog offers, read as the
// explorer's properties dialogs read them (lister__brukarar; the user's own
// groups of lister__grupper; lister__modus).
struct TKavDBListChoices
{
    QList<TKavDBListUser> Users;
    QList<TKavDBListGroup> Groups;
    QList<TKavDBListMode> Modes;
};
TKavDBListChoices KavDBListReadChoices(PgSession &Session);

// What the properties dialog hands back on OK; a field left empty (an empty
// combo choice) changes nothing.
struct TKavDBListProperties
{
    QString Name;
    QString Query;
    QString Comment;
    std::optional<QString> Owner;
    std::optional<int> GroupId;
    std::optional<int> Mode;
};

// The dialog that ShowProperties opens: installed by the widget side
// (KavInstallDBListUi). It answers the values chosen on OK, nothing on
// Cancel. Without it ShowProperties raises an internal error.
using TKavDBListPropertiesHook =
    std::function<std::optional<TKavDBListProperties>(TKavDBList &List)>;
void KavSetDBListPropertiesDialog(TKavDBListPropertiesHook Dialog);

class TKavDBList : public IKavDBListInternal, public std::enable_shared_from_this<TKavDBList>
{
public:
    // Both asserted. Starts with list id 0, not loading.
    TKavDBList(PgSession *Session, TKAV_MetaController *MetaController);
    ~TKavDBList() override;
    static std::shared_ptr<TKavDBList> Create(PgSession *Session,
                                              TKAV_MetaController *MetaController);

    // --- IKavDBList
    QString GetComment() const override { return m_comment; }
    int GetListId() const override { return m_listId; }
    QString GetName() const override { return m_name; }
    QString GetQuery() const override { return m_query; }
    int GetTableId() const override { return m_tableId; }
    quint8 GetListKind() const override;
    bool GetWriteable() const override { return m_writeable; }
    IKavTableObjectIteratorPtr GetObjectIterator() override;
    QString GetObjectIDsSQLQuery() const override;
    void SetQuery(const QString &Query) override;
    // One call of liste_ta_ut with the ids as an int[], committed.
    bool RemoveObject(int TableID, const QStringList &IDs) override;
    // One call of liste_sett_inn with the ids as an int[], committed; Added
    // gets the ids the server reports as added.
    bool AddObjects(int TableID, const QStringList &IDs, QStringList *Added) override;

    // --- IKavDBListInternal
    void SetLoading(bool Value) override { m_loading = Value; }
    void SetListId(int Value) override { m_listId = Value; }
    void SetDirectoryIdValue(int Value) override { m_directoryId = Value; }
    void SetName(const QString &Value) override;
    void SetTableId(int Value) override;
    void SetComment(const QString &Value) override;
    void SetOwner(const QString &Value) override;
    void SetGroupId(int Value) override;
    void SetMode(int Value) override;
    void SetSession(PgSession *Session) override;
    void SetItem(QStandardItem *Item) override;
    void SetParentNode(QStandardItem *Node) override;
    void SetWriteable(bool Value) override { m_writeable = Value; }
    void UpdateItem() override;
    bool GetLoading() const override { return m_loading; }
    int GetDirectoryId() const override { return m_directoryId; }
    QString GetOwner() const override { return m_owner; }
    int GetGroupId() const override { return m_groupId; }
    int GetMode() const override { return m_mode; }
    PgSession *GetSession() const override { return m_session; }
    QStandardItem *GetItem() const override;
    QStandardItem *GetParentNode() const override;
    bool DeleteList() override;
    void Reload() override;
    bool ShowProperties() override;
    void LoadFromDatabase(int ListId) override;
    void CreateNew(int DirectoryId, int TableId) override;

    TKAV_MetaController *GetMetaController() const { return m_metaController; }
    // Writes the dialog's values (each that differs), commits once, then
    // stores them and refreshes the item; an error rolls all of them back
    // and is passed on.
    void ApplyProperties(const TKavDBListProperties &Values);

private:
    PgResult call(const QString &Routine, const QVariantList &Args);
    // Writes one field of the list (routine(liste_id, value)) and commits.
    void write(const QString &Routine, const QVariant &Value);
    // Sets Field to Value; while not loading the server gets it first (a
    // refusal leaves Field as it was). False when Value was already there.
    template<typename T>
    bool assign(T &Field, const T &Value, const QString &Routine);

    PgSession *m_session;
    TKAV_MetaController *m_metaController;
    int m_listId = 0;
    int m_directoryId = 0;
    QString m_name;
    int m_tableId = 0;
    QString m_query;
    QString m_comment;
    QString m_owner;
    int m_groupId = 0;
    int m_mode = 0;
    bool m_writeable = false;
    bool m_loading = false;
    // The item, forgotten when its keeper goes. (No persistent index: the
    // list may go while its row is being removed.)
    QStandardItem *m_item = nullptr;
    quint64 m_itemGeneration = 0;
    // The node, looked up in its model before use.
    QPointer<QStandardItemModel> m_parentModel;
    QStandardItem *m_parentNode = nullptr;
};

} // namespace kav

Q_DECLARE_METATYPE(kav::TKavDBListKeeperPtr)
