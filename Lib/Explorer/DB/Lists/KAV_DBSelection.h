#pragma once

// The saved-list directories of the database explorer and the entries they
// hold.
//
// Under "Utvalg" (TKavDBSelectionRootDirectoryObject) stand the directories a
// user may see (rows of lister__katalog, TKavDBSelectionDirectoryObject); a
// directory holds list entries (rows of lister__liste, TKavDBSelectionObject):
// saved lists and shortcuts to a list, a directory or a table's search form.
// Every change goes through the server package lister__pakke, which decides
// who may change what; the entries work on the list session that "Utvalg"
// was given, reached by climbing the parents.
//
// Every change an entry makes is committed at once. A change runs inside a
// savepoint: when the server refuses it, the session is rolled back to the
// savepoint, so nothing of it is left pending, and the entry keeps its values.
//
// The handle of a list entry (TKavDBSelectionObjectImp) answers IKavDBList:
// found with std::dynamic_pointer_cast<IKavDBList> on the entry's handle.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Skjemasystem/Control/KAV_DBList.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stop_token>

namespace kav {

class TKAV_MetaController;
class TKavDBSelectionObject;
class PgResult;
class PgSession;

// Directory types the client knows (column katalogtype, compared exactly).
inline QString KavDirectoryTypeLastUsed()
{
    return QStringLiteral("SIST_AKSESSERT");
}
inline QString KavDirectoryTypeNavigator()
{
    return QStringLiteral("NAVIGATOR");
}
inline QString KavDirectoryTypeStandardNavigator()
{
    return QStringLiteral("STANDARDNAVIGATOR");
}

// Shortcut types of list rows (column snarvegtype).
inline QString KavShortcutTypeList()
{
    return QStringLiteral("LISTE");
}
inline QString KavShortcutTypeDirectory()
{
    return QStringLiteral("KATALOG");
}
inline QString KavShortcutTypeSearchForm()
{
    return QStringLiteral("SOKJESKJEMA");
}

// Operation names of the entries and of drops.
inline QString KavDirectoryOperationOpenNew()
{
    return QStringLiteral("KavDirectoryOperationOpenNew");
}
inline QString KavDirectoryOperationShortcut()
{
    return QStringLiteral("KavDirectoryOperationShortcut");
}
inline QString KavDirectoryOperationProperties()
{
    return QStringLiteral("KavDirectoryOperationProperties");
}
inline QString KavDirectoryOperationMove()
{
    return QStringLiteral("KavDirectoryOperationMove");
}
inline QString KavExplorerMenuCreateNewList()
{
    return QStringLiteral("KavExplorerMenuCreateNewList");
}
inline QString KavExplorerMenuAddToList()
{
    return QStringLiteral("KavExplorerMenuAddToList");
}

// The register key holding the user's groups at the previous navigator sync.
inline QString KavNavigatorPrevGroupsKey()
{
    return QStringLiteral("kavexplorerdbnavigatorprevgroups");
}

// The list kind of a query: 0 none, 2 a saved search ("<QUERY>" after
// leading blanks, any case), 1 any other text.
quint8 KavListKindOfQuery(const QString &Query);

// The group ids of a register value ("1,2,3"). The value is the user's own
// and may hold anything: when any part is not an integer, the whole value
// counts as empty.
QList<int> KavParseGroupIds(const QString &Value);

// The query of the navigator sync: standard-navigator shortcuts that the
// navigator directory does not hold yet. Not Full: only those changed after
// `Changed`, or of a group not among `PreviousGroups` (bound as an array;
// the clause is left out when the list is empty).
SqlStatement KavNavigatorShortcutsQuery(int NavigatorDirectoryId, bool Full,
                                        const QDateTime &Changed, const QList<int> &PreviousGroups);

// What a drop source carries, as far as the saved-list entries care: the
// entries of an explorer drag, or object ids of one table. The drag objects
// live with the widgets; the widget side installs the reader that tells them
// apart (KavSetDBDragSourceReader). Without a reader no source is accepted.
struct TKavDBDragSource
{
    bool IsEntries = false;
    QList<TKavDirectoryContentObject *> Entries;
    bool IsTableObjects = false;
    int TableId = 0;
    QStringList IDs;
};
using TKavDBDragSourceReader = std::function<TKavDBDragSource(TKavDragControlObject *)>;
void KavSetDBDragSourceReader(TKavDBDragSourceReader Reader);
TKavDBDragSource KavReadDBDragSource(TKavDragControlObject *Source);

// The table id of an entry of "Datakilder" (a table's search form), -1 for any
// other entry. Installed by the data sources; without it no entry is one.
using TKavDataSourceTableIdOf = std::function<int(TKavDirectoryContentObject *)>;
void KavSetDataSourceTableIdOf(TKavDataSourceTableIdOf Reader);
int KavDataSourceTableIdOf(TKavDirectoryContentObject *Entry);

// Report rows of a directory (rapporter__rapport: rapport_id, katalog_id,
// namn, skjema_navn, tabell_navn, usr, modus, gruppe_id) are made into report
// entries by the reports, which install this; without it they are only counted.
using TKavDBReportRowsReader =
    std::function<void(TKavDirectoryObject *Directory, const PgResult &Rows)>;
void KavSetDBReportRowsReader(TKavDBReportRowsReader Reader);

// The report entries those rows become belong to the reports too, which
// install how to tell one and how to move one to another directory (the move
// commits, and raises when the server refuses it); without them no entry is
// a report, and none is moved by a drop.
struct TKavDBReportHooks
{
    std::function<bool(const TKavDirectoryContentObject *Entry)> IsReport;
    std::function<void(TKavDirectoryContentObject *Report, int DirectoryId)> Move;
};
void KavSetDBReportHooks(TKavDBReportHooks Hooks);
bool KavIsDBReport(const TKavDirectoryContentObject *Entry);

// The content-controller class of the saved-list directories made from now
// on; the database explorer installs its own. Unset, they keep the base one.
void KavSetDBSelectionContentControllerClass(TKavDirectoryContentControllerClass AClass);

// What "Egenskaper" of a saved-list directory or list entry opens: the
// properties dialog, which the widget side installs. Unset, nothing opens.
using TKavDBPropertiesHook = std::function<void(TKavDirectoryContentObject *Entry)>;
void KavSetDBPropertiesHook(TKavDBPropertiesHook Hook);

// ------------------------------------------------------------------ directory

class TKavDBSelectionDirectoryObject : public TKavDirectoryObject
{
public:
    TKavDBSelectionDirectoryObject();
    ~TKavDBSelectionDirectoryObject() override;

    // --- of the directory model
    void SetName(const QString &Value) override;
    void ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation) override;
    void Delete(bool &Deleted) override;
    void ExecuteDropOperation(QObject *Sender, TKavDirectoryOperation *Operation,
                              const TKavDropped &Dropped) override;
    bool AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift) override;
    void GetDropOperations(TKavDirectoryOperations *Operations, const TKavDropped &Dropped,
                           TShiftState Shift) override;
    void ReadSubDirectories(bool &Done) override;
    void ReadContents(bool &Done) override;
    // Reads again the sub-directories and the contents read so far: rows
    // still there keep their entries (brought up to date), rows gone take
    // theirs away, new rows get new ones; reports are read anew.
    void Reread() override;

    // --- new virtual operations
    // The parent's; nullptr when the parent is no saved-list directory.
    virtual TKAV_MetaController *GetMetaController() const;
    // The parent's; asserted ("Unable to get Session") when the parent is no
    // saved-list directory.
    virtual IKavDBServicesPtr GetSession() const;

    // The reads of its directories, lists and reports it has not made yet,
    // as it would make them.
    QList<SqlStatement> PendingReads() const;

    // --- fields
    int GetDirectoryId() const { return m_directoryId; }
    const QString &GetOwner() const { return m_owner; }
    int GetParentId() const { return m_parentId; }
    const QString &GetDirectoryType() const { return m_directoryType; }
    int GetGroupId() const { return m_groupId; }
    int GetMode() const { return m_mode; }
    bool GetExpanded() const { return m_expanded; }
    const QDateTime &GetCreated() const { return m_created; }
    const QDateTime &GetModified() const { return m_modified; }
    bool Loading() const { return m_loading; }
    void SetLoading(bool Value) { m_loading = Value; }

    // Each calls the package (not while loading), commits, then stores; a
    // refusal leaves the stored value and nothing pending. Owner, group and
    // mode forget the cached write right.
    void SetOwner(const QString &Value);
    void SetParentId(int Value);
    void SetGroupId(int Value);
    void SetMode(int Value);
    // An empty type is sent as NULL.
    void SetDirectoryType(const QString &Value);
    // Plain stores; the times only while loading.
    void SetDirectoryId(int Value) { m_directoryId = Value; }
    void SetExpanded(bool Value) { m_expanded = Value; }
    void SetCreated(const QDateTime &Value);
    void SetModified(const QDateTime &Value);

    // Whether the logged-on user may change the directory: read with its row
    // (skrivbar), or else asked of the package once (again after a change of
    // owner, group or mode). Only a hint for what to offer: the package
    // checks every change itself.
    bool IsWriteable();
    // Creates the sub-directory "Ny katalog", committed, and answers its id.
    int CreateDirectory();
    // On the navigator directory: creates the standard-navigator shortcuts it
    // lacks (all of them when Full) and records the user's groups, committed.
    void SyncNavigatorShortcuts(bool Full);
    // The same inside the caller's transaction, committing nothing; the
    // entries made are appended to Made (the caller drops them if the
    // transaction is rolled back). True when it wrote anything.
    bool AddNavigatorShortcuts(bool Full, QList<TKavDBSelectionObject *> &Made);

    // The creators; each answers the new entry, attached here, committed.
    TKavDBSelectionObject *CreateList(int TableId, const QStringList *ObjectIDs);
    TKavDBSelectionObject *CreateDirectoryShortcut(int DirectoryId, const QString &Name);
    TKavDBSelectionObject *CreateListShortcut(int ListId, const QString &Name);
    TKavDBSelectionObject *CreateSearchFormShortcut(int TableId, const QString &Name);

    // Reads list rows of the statement into entries attached here; answers
    // the first (nullptr when none).
    TKavDBSelectionObject *ReadListRows(const SqlStatement &SQL);
    // The rows read by ReadContents (list and report rows) the last time.
    int LastContentRows() const { return m_lastContentRows; }

protected:
    // Fills a new directory entry from a row of lister__katalog or
    // lister__rotkatalogar (withTimes: the row has oppretta and endra).
    static std::unique_ptr<TKavDBSelectionDirectoryObject>
    NewDirectoryFromRow(const PgResult &Rows, int Row, bool WithTimes);
    // The rows of the sub-directories (lister__katalog below this one).
    virtual SqlStatement SubDirectoriesStatement() const;
    // Gives a sub-directory made from a row what the rows do not say (its
    // images); nothing here.
    virtual void PrepareSubDirectory(TKavDBSelectionDirectoryObject *Directory);
    // Adds the operations of a directory.
    void AddDirectoryOperations();
    // Reads list and report rows of this directory (also for "Utvalg").
    void ReadDirectoryContents(bool &Done);

private:
    void loadFromRow(const PgResult &Rows, int Row, bool WithTimes);
    SqlStatement listsStatement() const;
    // Reads the reports (made into entries by the reports' reader); answers
    // how many rows there were.
    int readReports();
    void rereadSubDirectories();
    void rereadContents();
    void callAndCommit(const QString &Routine, const QVariantList &Args);
    void createListCommitted(const IKavDBServicesPtr &session, int TableId,
                             const QStringList *ObjectIDs, TKavDBSelectionObject *&entry);
    TKavDBSelectionObject *createShortcut(const QString &Type, const QVariant &TableId,
                                          const QString &Name, const QVariant &ListId,
                                          const QVariant &DirectoryId);
    // The shortcut row and its entry, inside the caller's transaction.
    TKavDBSelectionObject *insertShortcut(const QString &Type, const QVariant &TableId,
                                          const QString &Name, const QVariant &ListId,
                                          const QVariant &DirectoryId);

    int m_directoryId = 0;
    QString m_owner;
    int m_parentId = 0;
    QString m_directoryType;
    int m_groupId = 0;
    int m_mode = 0;
    bool m_expanded = false;
    bool m_loading = false;
    int m_writeable = -1;
    QDateTime m_created;
    QDateTime m_modified;
    int m_lastContentRows = 0;
};

// ---------------------------------------------------------------------- root

// "Utvalg": the saved-list directories the user may see.
class TKavDBSelectionRootDirectoryObject : public TKavDBSelectionDirectoryObject
{
public:
    // Listens to the changes the list objects and dialogs make
    // (KavAddDBListDirectoryListener): a directory read already is read again.
    TKavDBSelectionRootDirectoryObject();
    ~TKavDBSelectionRootDirectoryObject() override;

    TKAV_MetaController *GetMetaController() const override { return m_metaController; }
    IKavDBServicesPtr GetSession() const override;
    void SetMetaController(TKAV_MetaController *Controller) { m_metaController = Controller; }
    void SetSession(IKavDBServicesPtr Session) { m_session = std::move(Session); }

    void ReadSubDirectories(bool &Done) override;
    // "Utvalg" itself is never deleted.
    void Delete(bool &Deleted) override;

    // The entry of a directory below "Utvalg", or nullptr.
    TKavDBSelectionDirectoryObject *FindDirectory(int DirectoryId);
    // The logged-on user's root directory, or nullptr.
    TKavDBSelectionDirectoryObject *FindUserRoot();
    // The user's "Sist brukt" and "Navigator", made by the server when
    // missing; clients of one user that start at once make one of each (and
    // one copy of each new standard-navigator shortcut).
    TKavDBSelectionDirectoryObject *GetLastUsedDirectory();
    TKavDBSelectionDirectoryObject *GetNavigatorDirectory();
    // The same, given what was found already: the user's root (FindUserRoot,
    // nullptr when he has none) for his navigator, his navigator for "Sist
    // brukt" (which is made in it).
    TKavDBSelectionDirectoryObject *GetNavigatorDirectory(TKavDBSelectionDirectoryObject *UserRoot);
    TKavDBSelectionDirectoryObject *GetLastUsedDirectory(TKavDBSelectionDirectoryObject *Navigator);
    // The saved-list entry (not a shortcut to it) with that id, or nullptr.
    TKavDBSelectionObject *FindList(int ListId);
    // Sends ahead, in one wait, what the directories have not read yet of
    // their directories, lists and reports (for the main window's groups,
    // which read them one after another next); each directory's own read
    // then takes its answer. Nothing else changes.
    void ReadAhead(const QList<TKavDBSelectionDirectoryObject *> &Directories);

    // Readies a list session whose server process is new for the reads the
    // explorer makes first when the main window opens (the user's root, the
    // top directories, the root's directories, lists and reports, whether
    // "Utvalg" may be written, the navigator's kept groups):
    // each is asked once, in a read-only transaction that is rolled back, so
    // that the server process has read the lists' catalog and made their
    // routines ready, and the session has their plans and routine
    // descriptions, before the window asks. Nothing is kept of the answers.
    // For a thread the session is lent to while the start goes on; stops
    // between reads when asked to. A failure is only traced: the window's
    // own reads say what is wrong.
    static void ReadyForFirstReads(PgSession &Session, const std::stop_token &Stop);

protected:
    // The top directories (lister__rotkatalogar), with their own images.
    SqlStatement SubDirectoriesStatement() const override;
    void PrepareSubDirectory(TKavDBSelectionDirectoryObject *Directory) override;

private:
    // The user's "Sist brukt", made in the directory `Parent` (its entry when
    // at hand, else nullptr) when missing.
    TKavDBSelectionDirectoryObject *lastUsedIn(int ParentId,
                                               TKavDBSelectionDirectoryObject *Parent);
    // The entry of the directory, looked for first among Parent's
    // directories (read if they are not yet), else as FindDirectory finds it.
    TKavDBSelectionDirectoryObject *findDirectoryIn(TKavDBSelectionDirectoryObject *Parent,
                                                    int DirectoryId);
    // The entry of the user's own directory of the type (see
    // lister__pakke.brukar_katalog), made in ParentId (whose entry is Parent
    // when at hand) when he has none, inside the caller's transaction; Made
    // says whether it was made now, Count how many of the type he has.
    TKavDBSelectionDirectoryObject *ownDirectory(const QString &Type, const QString &Name,
                                                 const QVariant &ParentId,
                                                 TKavDBSelectionDirectoryObject *Parent, bool &Made,
                                                 int &Count);
    void directoryChanged(int DirectoryId);

    TKAV_MetaController *m_metaController = nullptr;
    IKavDBServicesPtr m_session;
    int m_listenerToken = 0;
};

// ---------------------------------------------------------------- list entry

class TKavDBSelectionObject : public TKavDirectoryContentObject
{
public:
    TKavDBSelectionObject();

    // --- of the directory model
    void SetName(const QString &Value) override;
    void UpdateOperations() override;
    void ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation) override;
    void Delete(bool &Deleted) override;
    void ExecuteDropOperation(QObject *Sender, TKavDirectoryOperation *Operation,
                              const TKavDropped &Dropped) override;
    bool AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift) override;
    void GetDropOperations(TKavDirectoryOperations *Operations, const TKavDropped &Dropped,
                           TShiftState Shift) override;

    TKAV_MetaController *GetMetaController() const;
    // The parent directory's session; nullptr without one.
    IKavDBServicesPtr GetSession() const;
    // The session, asserted.
    IKavDBServicesPtr RequireSession() const;

    // --- fields
    int GetListId() const { return m_listId; }
    int GetDirectoryId() const { return m_directoryId; }
    int GetTableId() const { return m_tableId; }
    const QString &GetQuery() const { return m_query; }
    const QString &GetOwner() const { return m_owner; }
    const QString &GetComment() const { return m_comment; }
    int GetGroupId() const { return m_groupId; }
    int GetMode() const { return m_mode; }
    quint8 GetListKind() const { return m_listKind; }
    const QString &GetShortcutType() const { return m_shortcutType; }
    int GetShortcutListId() const { return m_shortcutListId; }
    int GetShortcutDirectoryId() const { return m_shortcutDirectoryId; }
    const QString &GetUserData() const { return m_userData; }
    const QDateTime &GetCreated() const { return m_created; }
    const QDateTime &GetModified() const { return m_modified; }
    bool Loading() const { return m_loading; }
    void SetLoading(bool Value) { m_loading = Value; }

    // The setters: each calls its package procedure (not while loading) and
    // commits; a refusal leaves the stored value and nothing pending.
    void SetOwner(const QString &Value);
    void SetComment(const QString &Value);
    void SetQuery(const QString &Value);
    void SetDirectoryId(int Value);
    void SetGroupId(int Value);
    void SetMode(int Value);
    void SetTableId(int Value);
    void SetUserData(const QString &Value);
    // Only while loading.
    void SetListId(int Value);
    void SetShortcutType(const QString &Value);
    void SetShortcutListId(int Value);
    void SetShortcutDirectoryId(int Value);
    void SetCreated(const QDateTime &Value);
    void SetModified(const QDateTime &Value);

    // As the directory's: read with the row, else asked once.
    bool IsWriteable();
    // Adds the objects (committed) and appends the ids really added to AddedIDs.
    // Answers how many of the ids the server left out as no rows of the
    // table (it says nothing of them itself).
    int AddObjects(int TableId, const QStringList &ObjectIDs, QStringList *AddedIDs);
    // Takes the objects out (committed).
    void RemoveObjects(int TableId, const QStringList &ObjectIDs);
    // Records a use of the entry (committed) and reads back its change time.
    void MarkModified();

    // The images of a freshly read row.
    void UpdateImages();
    // Takes every field of a row of lister__liste (as the directory reads
    // them), the images and the write right (when the row has skrivbar) with
    // them; writes nothing back.
    void LoadFromRow(const PgResult &Rows, int Row);

private:
    void callAndCommit(const QString &Routine, const QVariantList &Args);
    void updateTypeColumn();
    TKavDirectoryOperations *operations();

    bool m_updatingOperations = false;
    int m_listId = 0;
    int m_directoryId = 0;
    int m_tableId = 0;
    QString m_query;
    QString m_owner;
    QString m_comment;
    int m_groupId = 0;
    int m_mode = 0;
    quint8 m_listKind = 0;
    bool m_loading = false;
    int m_writeable = -1;
    QString m_shortcutType;
    int m_shortcutListId = 0;
    int m_shortcutDirectoryId = 0;
    QString m_userData;
    QDateTime m_created;
    QDateTime m_modified;
};

// The handle of a list entry: IKavDBList over the entry.
class TKavDBSelectionObjectImp : public TKavDirectoryContentObjectImp, public IKavDBList
{
public:
    explicit TKavDBSelectionObjectImp(TKavDBSelectionObject *Object);

    int GetListId() const override;
    QString GetName() const override;
    QString GetQuery() const override;
    int GetTableId() const override;
    quint8 GetListKind() const override;
    bool GetWriteable() const override;
    QString GetComment() const override;
    // The members, read on the entry's session (TKavDBListObjectIterator).
    IKavTableObjectIteratorPtr GetObjectIterator() override;
    QString GetObjectIDsSQLQuery() const override;
    // SetQuery passes the error on; the two below show it once and answer false.
    void SetQuery(const QString &Query) override;
    bool RemoveObject(int TableID, const QStringList &IDs) override;
    bool AddObjects(int TableID, const QStringList &IDs, QStringList *Added) override;

private:
    TKavDBSelectionObject *entry() const;
};

// Runs `work` on the session inside a savepoint and commits; when it throws,
// rolls back to the savepoint (nothing of it stays pending) and rethrows.
void KavRunCommitted(const IKavDBServicesPtr &Session, const std::function<void()> &work);

// Calls a routine of lister__pakke on the session; positional arguments, a
// null QVariant at an OUT position.
PgResult KavListerCall(const IKavDBServicesPtr &Session, const QString &Routine,
                       const QVariantList &Args);

} // namespace kav
