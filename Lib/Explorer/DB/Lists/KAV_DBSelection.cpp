/*
 * Implements the saved lists of the database explorer. The tree has directories from
 * lister__katalog and list or shortcut entries from lister__liste, and report rows are handed to
 * an installed reader. Entries fill themselves from query rows with loading on, when setters only
 * store. Outside loading, each setter first runs a lister__pakke routine and commits, and stores
 * only when the server accepted. Directories and entries reach the session and meta controller by
 * walking up their parents to the root. The root rereads directories already read when lists
 * change elsewhere, and finds or makes the user's root, navigator and last-used directories. Hooks
 * and readers installed from outside keep widget code out of this file.
 */
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1String.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/Services/Kav_DBregisterImp.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QHash>
#include <QRegularExpression>

#include <functional>
#include <optional>
#include <stop_token>

namespace kav {

namespace {

// The server package whose routines listerCall and KavListerCall name.
const QString kPackage = QStringLiteral("lister__pakke");

// Every row of an entry comes with the user's right to change it, so that a
// directory shown (the navigator at start-up) asks nothing per entry.
const QString kListColumns =
    QStringLiteral("select liste_id, katalog_id, namn, usr, gruppe_id, modus, tabell_id, "
                   "sporring, kommentar, snarvegtype, snarveg_til_liste_id, "
                   "snarveg_til_katalog_id, oppretta, endra, brukardata, ") +
    KavDBListWriteableColumn() + QStringLiteral(" from lister__liste ");
// Unlike kListColumns, this ends before the from clause, so each statement adds its own table and
// where clause after it.
const QString kDirectoryColumns =
    QStringLiteral("select katalog_id, forelder_id, namn, usr, gruppe_id, modus, ekspandert, "
                   "katalogtype, oppretta, endra, ") +
    KavDBListWriteableColumn();

// The installed readers and hooks live in function-local statics made on first use. Each stays
// empty until its setter installs one.
TKavDBDragSourceReader &dragSourceReader()
{
    static TKavDBDragSourceReader reader;
    return reader;
}

TKavDataSourceTableIdOf &dataSourceTableIdOf()
{
    static TKavDataSourceTableIdOf reader;
    return reader;
}

TKavDBReportRowsReader &reportRowsReader()
{
    static TKavDBReportRowsReader reader;
    return reader;
}

TKavDBReportHooks &reportHooks()
{
    static TKavDBReportHooks hooks;
    return hooks;
}

PgSession &pgSession(const IKavDBServicesPtr &Session)
{
    // The saved lists run raw SQL, so the services must be the session-backed kind; any other kind
    // fails the assertion.
    auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(Session);
    KAV_ASSERT(doa, QStringLiteral("The saved lists need database services over a session"));
    return doa->GetSession();
}

int intOf(const PgResult &r, int row, const QString &column)
{
    // A NULL column reads as 0, so a NULL id, group or mode cannot be told from 0 by the code that
    // uses this.
    return r.isNull(row, r.columnIndex(column)) ? 0 : r.value(row, column).toInt();
}

QString textOf(const PgResult &r, int row, const QString &column)
{
    // A NULL column reads as an empty string.
    return r.isNull(row, r.columnIndex(column)) ? QString() : r.value(row, column).toString();
}

QDateTime timeOf(const PgResult &r, int row, const QString &column)
{
    // A NULL column reads as an invalid QDateTime.
    return r.isNull(row, r.columnIndex(column)) ? QDateTime() : r.value(row, column).toDateTime();
}

// The write right that came with the row (1 or 0); -1, asked when first
// needed, for a row read without it.
int writeableOf(const PgResult &r, int row)
{
    // Statements that do not select skrivbar (columnIndex below 0) and rows where it is NULL both
    // give -1. IsWriteable then asks the server on first use.
    const int column = r.columnIndex(QStringLiteral("skrivbar"));
    if (column < 0 || r.isNull(row, column))
        return -1;
    return r.value(row, column).toBool() ? 1 : 0;
}

TKavMetaData_Table *tableOf(TKAV_MetaController *controller, int tableId)
{
    // Table ids below 1 are never looked up. A missing controller or model also gives nullptr,
    // which callers show as the unknown type or the fallback picture.
    if (!controller || tableId <= 0)
        return nullptr;
    const IKAVMetaDataPtr meta = controller->MetaData();
    return meta ? meta->FindTableByID(tableId) : nullptr;
}

} // namespace

// ------------------------------------------------------------------ helpers

void KavSetDBDragSourceReader(TKavDBDragSourceReader Reader)
{
    dragSourceReader() = std::move(Reader);
}

TKavDBDragSource KavReadDBDragSource(TKavDragControlObject *Source)
{
    // No drag object, or no installed reader, gives a default-constructed TKavDBDragSource.
    if (!Source || !dragSourceReader())
        return {};
    return dragSourceReader()(Source);
}

void KavSetDataSourceTableIdOf(TKavDataSourceTableIdOf Reader)
{
    dataSourceTableIdOf() = std::move(Reader);
}

int KavDataSourceTableIdOf(TKavDirectoryContentObject *Entry)
{
    // -1 means the entry is not a data-source table; it is also the answer for a null entry or
    // when no reader is installed. Callers test for >= 0.
    return Entry && dataSourceTableIdOf() ? dataSourceTableIdOf()(Entry) : -1;
}

void KavSetDBReportRowsReader(TKavDBReportRowsReader Reader)
{
    reportRowsReader() = std::move(Reader);
}

void KavSetDBReportHooks(TKavDBReportHooks Hooks)
{
    reportHooks() = std::move(Hooks);
}

bool KavIsDBReport(const TKavDirectoryContentObject *Entry)
{
    // Without an installed IsReport hook, no entry counts as a report, so drop code treats report
    // entries as unknown kinds.
    return Entry && reportHooks().IsReport && reportHooks().IsReport(Entry);
}

quint8 KavListKindOfQuery(const QString &Query)
{
    return KavDBListKindOfQuery(Query);
}

QList<int> KavParseGroupIds(const QString &Value)
{
    // Parses the stored comma list, e.g. "3, 7,12" gives [3, 7, 12]. A blank value gives an empty
    // list. A part that is not an integer, including the empty part in "3,,7", makes the whole
    // result empty, so the query then leaves out the group test.
    QList<int> ids;
    if (Value.trimmed().isEmpty())
        return ids;
    for (const QString &part : Value.split(QLatin1Char(','))) {
        bool ok = false;
        const int id = part.trimmed().toInt(&ok);
        if (!ok)
            return {};
        ids.append(id);
    }
    return ids;
}

SqlStatement KavNavigatorShortcutsQuery(int NavigatorDirectoryId, bool Full,
                                        const QDateTime &Changed, const QList<int> &PreviousGroups)
{
    // Finds shortcuts in the standard-navigator directories that navigator NavigatorDirectoryId
    // lacks. A shortcut counts as present when table, type and both targets match, with NULLs
    // equal through "is not distinct from". Full takes them all. Otherwise it takes only those
    // changed after Changed, or those whose group is not among PreviousGroups. The ordering puts
    // equal shortcuts next to each other, which AddNavigatorShortcuts relies on to skip repeats.
    QString sql = QStringLiteral(
        "select t1.namn namn, t1.tabell_id tabell_id, t1.snarvegtype snarvegtype, "
        "t1.snarveg_til_liste_id liste_id, t1.snarveg_til_katalog_id katalog_id "
        "from lister__liste t1, lister__katalog t2 "
        "where t1.katalog_id = t2.katalog_id and t2.katalogtype = 'STANDARDNAVIGATOR' "
        "and t1.snarvegtype is not null ");
    if (!Full) {
        sql += QStringLiteral(" and (t1.endra > :navigator_changed");
        if (!PreviousGroups.isEmpty())
            sql += QStringLiteral(" or t1.gruppe_id <> all(cast(:previous_groups as int[]))");
        sql += QStringLiteral(")");
    }
    sql +=
        QStringLiteral(" and not exists (select liste_id from lister__liste t3 "
                       "where t3.katalog_id = :navigator_id and "
                       "t3.tabell_id is not distinct from t1.tabell_id and "
                       "t3.snarvegtype = t1.snarvegtype and "
                       "t3.snarveg_til_liste_id is not distinct from t1.snarveg_til_liste_id and "
                       "t3.snarveg_til_katalog_id is not distinct from t1.snarveg_til_katalog_id) "
                       "order by t1.tabell_id, t1.snarvegtype, t1.snarveg_til_liste_id, "
                       "t1.snarveg_til_katalog_id");
    SqlStatement statement(sql,
                           QStringLiteral("TKavDBSelectionDirectoryObject.SyncNavigatorShortcuts"));
    statement.bind(QStringLiteral("navigator_id"), NavigatorDirectoryId);
    if (!Full) {
        // An invalid Changed binds NULL. "t1.endra > NULL" matches no row, so only the group test
        // can then pick shortcuts.
        statement.bind(QStringLiteral("navigator_changed"),
                       Changed.isValid() ? QVariant(Changed) : QVariant());
        if (!PreviousGroups.isEmpty()) {
            QStringList parts;
            for (int id : PreviousGroups)
                parts.append(QString::number(id));
            // Bound as a Postgres array literal, e.g. [3, 7] gives "{3,7}", which the SQL casts to
            // int[].
            statement.bind(QStringLiteral("previous_groups"),
                           QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}'));
        }
    }
    return statement;
}

void KavRunCommitted(const IKavDBServicesPtr &Session, const std::function<void()> &work)
{
    // Goes to the PgSession overload on the services' session; pgSession asserts that the services
    // have one.
    KavRunCommitted(pgSession(Session), work);
}

namespace {

// The statements of a directory's reads, also asked by ReadyForFirstReads.
SqlStatement subDirectoriesOf(int DirectoryId)
{
    SqlStatement sql(kDirectoryColumns + QStringLiteral(" from lister__katalog where forelder_id "
                                                        "= :id order by forelder_id desc"),
                     QStringLiteral("TKavDBSelectionDirectoryObject.ReadSubDirectories"));
    // The directory columns carry the user's write right (kDirectoryColumns), so each
    // sub-directory made from these rows answers IsWriteable without a call.
    sql.bind(QStringLiteral("id"), DirectoryId);
    return sql;
}

SqlStatement listsOf(int DirectoryId)
{
    // kListColumns ends with " from lister__liste ", so the where clause follows directly. The
    // newest ids come first.
    SqlStatement lists(kListColumns +
                           QStringLiteral("where katalog_id = :id order by liste_id desc"),
                       QStringLiteral("TKavDBSelectionDirectoryObject.ReadContents"));
    lists.bind(QStringLiteral("id"), DirectoryId);
    return lists;
}

SqlStatement reportsOf(int DirectoryId)
{
    // Renames rapporter__rapport's columns to the names the report reader takes (rapport_id,
    // katalog_id, namn), ordered by name descending.
    SqlStatement reports(QStringLiteral("select item_id rapport_id, folder_id katalog_id, "
                                        "item_name namn, skjema_navn, tabell_navn, usr, modus, "
                                        "gruppe_id from rapporter__rapport where folder_id = :id "
                                        "order by item_name desc"),
                         QStringLiteral("TKavDBSelectionDirectoryObject.ReadContents"));
    reports.bind(QStringLiteral("id"), DirectoryId);
    return reports;
}

SqlStatement rootDirectories()
{
    // The top directories come from lister__rotkatalogar, without oppretta and endra. This is why
    // the root reads them with WithTimes false and rereads them without times.
    return SqlStatement(QStringLiteral("select katalog_id, forelder_id, namn, usr, "
                                       "gruppe_id, modus, ekspandert, katalogtype, ") +
                            KavDBListWriteableColumn() +
                            QStringLiteral(" from lister__rotkatalogar "
                                           "order by forelder_id desc, katalog_id"),
                        QStringLiteral("TKavDBSelectionRootDirectoryObject.ReadSubDirectories"));
}

ServerCall listerCall(const QString &Routine, const QVariantList &Args)
{
    // A call of Routine in lister__pakke, with Args passed positionally in the given order.
    ServerCall call(kPackage, Routine, QStringLiteral("lister__pakke.") + Routine);
    for (const QVariant &arg : Args)
        call.arg(arg);
    return call;
}

} // namespace

PgResult KavListerCall(const IKavDBServicesPtr &Session, const QString &Routine,
                       const QVariantList &Args)
{
    // Every server-side change of the saved lists goes through here. Callers that change data wrap
    // it in KavRunCommitted (callAndCommit); IsWriteable and the finders call it without.
    return pgSession(Session).call(listerCall(Routine, Args));
}

namespace {
TKavDirectoryContentControllerClass &selectionControllerClass()
{
    // Controller class and properties hook, each empty until installed, in function-local statics
    // like the readers above.
    static TKavDirectoryContentControllerClass controllerClass;
    return controllerClass;
}

TKavDBPropertiesHook &propertiesHook()
{
    static TKavDBPropertiesHook hook;
    return hook;
}
} // namespace

void KavSetDBPropertiesHook(TKavDBPropertiesHook Hook)
{
    // The hook gets the directory or list entry when "Egenskaper" runs; with no hook installed,
    // that operation does nothing.
    propertiesHook() = std::move(Hook);
}

void KavSetDBSelectionContentControllerClass(TKavDirectoryContentControllerClass AClass)
{
    // Only directories constructed after this call take the class; those made before keep their
    // own.
    selectionControllerClass() = std::move(AClass);
}

// ------------------------------------------------------------------ directory

TKavDBSelectionDirectoryObject::TKavDBSelectionDirectoryObject()
{
    SetImageIndex(0);
    SetSelectedIndex(1);
    // Two sub-item columns: a directory leaves [0] empty and shows its owner in [1] (SetOwner).
    SubItems() = QStringList{QString(), QString()};
    // Set only when installed, so without one the base class's controller class stays.
    if (selectionControllerClass())
        SetContentControllerClass(selectionControllerClass());
    AddDirectoryOperations();
}

TKavDBSelectionDirectoryObject::~TKavDBSelectionDirectoryObject() = default;

void TKavDBSelectionDirectoryObject::AddDirectoryOperations()
{
    TKavDirectoryOperations *ops = GetOperations();
    ops->Clear();
    ops->Add(KavDirectoryOperationExplore(), QStringLiteral("Åpne"), true, true, true);
    ops->Add(KavDirectoryOperationDelete(), QStringLiteral("Slett"));
    ops->Add(QString(), QStringLiteral("-"));
    ops->Add(KavDirectoryOperationProperties(), QStringLiteral("Egenskaper"));
}

TKAV_MetaController *TKavDBSelectionDirectoryObject::GetMetaController() const
{
    // Each directory asks its parent, so the answer comes from the top of the saved-list tree. A
    // detached directory, or one under a parent of another kind, gives nullptr.
    auto *parent = dynamic_cast<TKavDBSelectionDirectoryObject *>(Parent());
    return parent ? parent->GetMetaController() : nullptr;
}

IKavDBServicesPtr TKavDBSelectionDirectoryObject::GetSession() const
{
    // The same walk up to the root, which holds m_session. A directory without a saved-list parent
    // fails the assertion instead of giving null.
    auto *parent = dynamic_cast<TKavDBSelectionDirectoryObject *>(Parent());
    KAV_ASSERT(parent, QStringLiteral("Unable to get Session"));
    return parent->GetSession();
}

void TKavDBSelectionDirectoryObject::callAndCommit(const QString &Routine, const QVariantList &Args)
{
    // Runs one lister__pakke routine for this directory and commits. A refusal propagates, and
    // because every setter stores only after this returns, the entry keeps its old value.
    KavRunCommitted(GetSession(), [&] { KavListerCall(GetSession(), Routine, Args); });
}

void TKavDBSelectionDirectoryObject::SetName(const QString &Value)
{
    // An equal value returns before any server call. While loading, the name is only stored;
    // otherwise the server renames first.
    if (Value == Name())
        return;
    if (!m_loading)
        callAndCommit(QStringLiteral("katalog_namn"), {m_directoryId, Value});
    SetNameInternal(Value);
}

void TKavDBSelectionDirectoryObject::SetOwner(const QString &Value)
{
    if (Value == m_owner)
        return;
    if (!m_loading) {
        callAndCommit(QStringLiteral("katalog_eigar"), {m_directoryId, Value});
        // A new owner can change the user's right, so the cached right is dropped and asked again
        // on the next IsWriteable. The same holds for group and mode below.
        m_writeable = -1;
    }
    m_owner = Value;
    SubItems()[1] = m_owner;
    // The owner shows in column [1], so views are told as for a rename, also while loading.
    NotifyParent(kavChangeName);
}

void TKavDBSelectionDirectoryObject::SetParentId(int Value)
{
    if (Value == m_parentId)
        return;
    // Only the server's record of the parent changes here. Moving the entry in the tree is done by
    // the caller, as ExecuteDropOperation does after this returns.
    if (!m_loading)
        callAndCommit(QStringLiteral("katalog_forelder"), {m_directoryId, Value});
    m_parentId = Value;
}

void TKavDBSelectionDirectoryObject::SetGroupId(int Value)
{
    if (Value == m_groupId)
        return;
    if (!m_loading) {
        callAndCommit(QStringLiteral("katalog_gruppe"), {m_directoryId, Value});
        m_writeable = -1;
    }
    m_groupId = Value;
}

void TKavDBSelectionDirectoryObject::SetMode(int Value)
{
    if (Value == m_mode)
        return;
    if (!m_loading) {
        callAndCommit(QStringLiteral("katalog_modus"), {m_directoryId, Value});
        m_writeable = -1;
    }
    m_mode = Value;
}

void TKavDBSelectionDirectoryObject::SetDirectoryType(const QString &Value)
{
    if (Value == m_directoryType)
        return;
    // An empty type is sent to the server as NULL.
    if (!m_loading)
        callAndCommit(QStringLiteral("katalog_type"),
                      {m_directoryId, Value.isEmpty() ? QVariant() : QVariant(Value)});
    m_directoryType = Value;
}

void TKavDBSelectionDirectoryObject::SetCreated(const QDateTime &Value)
{
    // Times come only from rows. Outside loading this throws, and so does SetModified.
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre tidspunkt for opprettelse eller endring"));
    m_created = Value;
}

void TKavDBSelectionDirectoryObject::SetModified(const QDateTime &Value)
{
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre tidspunkt for opprettelse eller endring"));
    m_modified = Value;
}

bool TKavDBSelectionDirectoryObject::IsWriteable()
{
    // -1 means not known yet: katalog_skrivbar is asked once and 1 or 0 is cached until owner,
    // group or mode change it.
    if (m_writeable == -1) {
        const bool yes =
            KavListerCall(GetSession(), QStringLiteral("katalog_skrivbar"), {m_directoryId})
                .outValue(QStringLiteral("result"))
                .toBool();
        m_writeable = yes ? 1 : 0;
    }
    return m_writeable == 1;
}

void TKavDBSelectionDirectoryObject::ExecuteOperation(QObject *Sender,
                                                      TKavDirectoryOperation *Operation)
{
    // "Egenskaper" opens the properties dialog; the other operations belong
    // to the viewers and the explorer's owner.
    Q_UNUSED(Sender);
    // Only "Egenskaper", and only when a properties hook is installed; every other operation
    // returns without effect here.
    if (Operation && Operation->Name == KavDirectoryOperationProperties() && propertiesHook())
        propertiesHook()(this);
}

void TKavDBSelectionDirectoryObject::Delete(bool &Deleted)
{
    // Deleted is set only once the server accepted. A refusal throws and leaves Deleted as the
    // caller passed it.
    callAndCommit(QStringLiteral("katalog_slett"), {m_directoryId});
    Deleted = true;
}

std::unique_ptr<TKavDBSelectionDirectoryObject>
TKavDBSelectionDirectoryObject::NewDirectoryFromRow(const PgResult &Rows, int Row, bool WithTimes)
{
    // The directory is made unattached; the caller prepares it and sets its parent.
    auto dir = std::make_unique<TKavDBSelectionDirectoryObject>();
    dir->loadFromRow(Rows, Row, WithTimes);
    return dir;
}

void TKavDBSelectionDirectoryObject::loadFromRow(const PgResult &Rows, int Row, bool WithTimes)
{
    // With loading on, every setter below stores without a server call, and the time setters do
    // not throw.
    SetLoading(true);
    SetName(textOf(Rows, Row, QStringLiteral("namn")));
    SetDirectoryId(intOf(Rows, Row, QStringLiteral("katalog_id")));
    SetParentId(intOf(Rows, Row, QStringLiteral("forelder_id")));
    SetOwner(textOf(Rows, Row, QStringLiteral("usr")));
    SetDirectoryType(textOf(Rows, Row, QStringLiteral("katalogtype")));
    SetGroupId(intOf(Rows, Row, QStringLiteral("gruppe_id")));
    SetMode(intOf(Rows, Row, QStringLiteral("modus")));
    // Root rows carry no oppretta or endra, so WithTimes false leaves the times as they were.
    if (WithTimes) {
        SetCreated(timeOf(Rows, Row, QStringLiteral("oppretta")));
        SetModified(timeOf(Rows, Row, QStringLiteral("endra")));
    }
    // "Y" is expanded; any other value, NULL included, is collapsed.
    SetExpanded(textOf(Rows, Row, QStringLiteral("ekspandert")) == QStringLiteral("Y"));
    m_writeable = writeableOf(Rows, Row);
    SetLoading(false);
}

SqlStatement TKavDBSelectionDirectoryObject::SubDirectoriesStatement() const
{
    return subDirectoriesOf(m_directoryId);
}

void TKavDBSelectionDirectoryObject::PrepareSubDirectory(TKavDBSelectionDirectoryObject *Directory)
{
    // Called for each sub-directory before it is attached. The base does nothing, and the root
    // gives top directories their pictures.
    Q_UNUSED(Directory);
}

void TKavDBSelectionDirectoryObject::ReadSubDirectories(bool &Done)
{
    try {
        // Each row becomes a prepared directory, released from the unique_ptr as SetParent
        // attaches it here. Done is set only after every row is attached.
        const PgResult rows = pgSession(GetSession()).execute(SubDirectoriesStatement());
        for (int i = 0; i < rows.rowCount(); ++i) {
            auto dir = NewDirectoryFromRow(rows, i, true);
            PrepareSubDirectory(dir.get());
            dir.release()->SetParent(this);
        }
        Done = true;
    } catch (const DatabaseError &e) {
        // Shown, and read again at the next access.
        KavShowListError(e);
    }
}

void TKavDBSelectionDirectoryObject::ReadContents(bool &Done)
{
    ReadDirectoryContents(Done);
}

void TKavDBSelectionDirectoryObject::ReadDirectoryContents(bool &Done)
{
    // The list entries made are counted as the growth of Contents around ReadListRows. The report
    // rows are added, and m_lastContentRows keeps the sum. Errors propagate and leave Done as
    // passed.
    const int before = Contents().Count();
    ReadListRows(listsStatement());
    int rows = Contents().Count() - before;

    rows += readReports();
    m_lastContentRows = rows;
    // A successful read is complete, also when the directory is empty.
    Done = true;
}

SqlStatement TKavDBSelectionDirectoryObject::listsStatement() const
{
    return listsOf(m_directoryId);
}

QList<SqlStatement> TKavDBSelectionDirectoryObject::PendingReads() const
{
    // The statements the next reads of this directory would run, for ReadAhead to prefetch:
    // sub-directories while unread, and lists plus reports while contents are unread. The list is
    // empty when both were read.
    QList<SqlStatement> reads;
    if (!SubDirectoriesRead())
        reads.append(SubDirectoriesStatement());
    if (!ContentsRead())
        reads << listsStatement() << reportsOf(m_directoryId);
    return reads;
}

int TKavDBSelectionDirectoryObject::readReports()
{
    // Reports become entries only through the installed reader. Without one their rows are still
    // counted but nothing shows.
    const PgResult reportRows = pgSession(GetSession()).execute(reportsOf(m_directoryId));
    if (reportRows.rowCount() > 0 && reportRowsReader())
        reportRowsReader()(this, reportRows);
    return reportRows.rowCount();
}

namespace {
// Entries held against the rows read again, by id.
struct RowMatch
{
    QList<TKavDirectoryContentObject *> gone; // held, their rows gone
    QList<int> fresh;                         // rows without an entry, in order
};

// Keep(entry, row) brings each held entry whose row is still there up to date.
template<typename Entry, typename IdOf, typename Keep>
RowMatch matchRows(const TKavDirectoryContentObjectList &Held, const PgResult &Rows,
                   const QString &IdColumn, IdOf idOf, Keep keep)
{
    // Rows indexed by id; when two rows share an id, the later one wins.
    QHash<int, int> rowOf;
    for (int i = 0; i < Rows.rowCount(); ++i)
        rowOf.insert(intOf(Rows, i, IdColumn), i);
    RowMatch match;
    for (TKavDirectoryContentObject *held : Held) {
        auto *entry = dynamic_cast<Entry *>(held);
        // A held entry of another type always counts as gone. In rereadContents this removes every
        // report entry, and readReports then attaches them again.
        const auto found = entry ? rowOf.constFind(idOf(entry)) : rowOf.constEnd();
        if (found == rowOf.constEnd()) {
            match.gone.append(held);
            continue;
        }
        const int row = *found;
        // The matched row leaves the index, so a second held entry with the same id counts as
        // gone. The rows still in the index at the end are the fresh ones, kept in row order.
        rowOf.erase(found);
        keep(entry, row);
    }
    for (int i = 0; i < Rows.rowCount(); ++i)
        if (rowOf.contains(intOf(Rows, i, IdColumn)))
            match.fresh.append(i);
    return match;
}
} // namespace

void TKavDBSelectionDirectoryObject::Reread()
{
    // Only parts read before are read again; a part not read yet shows the change when it is first
    // read.
    if (SubDirectoriesRead())
        rereadSubDirectories();
    if (ContentsRead())
        rereadContents();
}

void TKavDBSelectionDirectoryObject::rereadSubDirectories()
{
    const PgResult rows = pgSession(GetSession()).execute(SubDirectoriesStatement());
    // Times are reloaded only if the statement selected them, so the root's rereads leave times
    // untouched.
    const bool withTimes = rows.columnIndex(QStringLiteral("oppretta")) >= 0;
    // Those still there keep their entries (and whatever holds them).
    const RowMatch match = matchRows<TKavDBSelectionDirectoryObject>(
        SubDirectories(), rows, QStringLiteral("katalog_id"),
        [](const TKavDBSelectionDirectoryObject *dir) { return dir->GetDirectoryId(); },
        [&](TKavDBSelectionDirectoryObject *dir, int row) {
            dir->loadFromRow(rows, row, withTimes);
            NotifyChange(dir, kavChangeName);
        });
    // Gone entries are removed before fresh rows are attached.
    for (TKavDirectoryContentObject *sub : match.gone)
        RemoveChild(sub, true);
    for (const int i : match.fresh) {
        auto dir = NewDirectoryFromRow(rows, i, withTimes);
        PrepareSubDirectory(dir.get());
        dir.release()->SetParent(this);
    }
}

void TKavDBSelectionDirectoryObject::rereadContents()
{
    const PgResult rows = pgSession(GetSession()).execute(listsStatement());
    // The lists still there keep their entries; the reports are read anew.
    const RowMatch match = matchRows<TKavDBSelectionObject>(
        Contents(), rows, QStringLiteral("liste_id"),
        [](const TKavDBSelectionObject *list) { return list->GetListId(); },
        [&](TKavDBSelectionObject *list, int row) {
            list->LoadFromRow(rows, row);
            NotifyChange(list, kavChangeName);
        });
    for (TKavDirectoryContentObject *content : match.gone)
        RemoveChild(content, true);
    for (const int i : match.fresh) {
        // Filled first, so that its viewers hear of it with its name; the
        // images need the parent's metadata.
        auto entry = std::make_unique<TKavDBSelectionObject>();
        entry->LoadFromRow(rows, i);
        TKavDBSelectionObject *added = entry.release();
        added->SetParent(this);
        added->UpdateImages();
    }
    // Counts the list rows read now plus the report rows that readReports attaches again.
    m_lastContentRows = rows.rowCount() + readReports();
}

TKavDBSelectionObject *TKavDBSelectionDirectoryObject::ReadListRows(const SqlStatement &SQL)
{
    // Each entry is attached before it loads, so LoadFromRow's UpdateImages and type column find
    // the meta controller through the parent. Answers the first entry made, or nullptr when no row
    // came back.
    const PgResult rows = pgSession(GetSession()).execute(SQL);
    TKavDBSelectionObject *first = nullptr;
    for (int i = 0; i < rows.rowCount(); ++i) {
        auto *entry = new TKavDBSelectionObject();
        entry->SetParent(this);
        entry->LoadFromRow(rows, i);
        if (!first)
            first = entry;
    }
    return first;
}

int TKavDBSelectionDirectoryObject::CreateDirectory()
{
    // Creates "Ny katalog" under this directory on the server and returns its id. The entry is
    // made now only if sub-directories were read; otherwise their first read brings it.
    const IKavDBServicesPtr session = GetSession();
    int id = 0;
    // The new row is committed whether or not the sub-directories were read.
    KavRunCommitted(session, [&] {
        id = KavListerCall(session, QStringLiteral("katalog_ny"),
                           {QVariant(), QStringLiteral("Ny katalog"), m_directoryId})
                 .outValue(QStringLiteral("p_katalog_id"))
                 .toInt();
    });
    if (SubDirectoriesRead()) {
        SqlStatement sql(kDirectoryColumns +
                             QStringLiteral(" from lister__katalog where katalog_id = :id"),
                         QStringLiteral("TKavDBSelectionDirectoryObject.CreateDirectory"));
        sql.bind(QStringLiteral("id"), id);
        const PgResult rows = pgSession(session).execute(sql);
        // By now the new row is committed, so a directory not found here still exists on the
        // server.
        if (rows.rowCount() != 1)
            throw EKavError(QStringLiteral("Fant ikke den nye katalogen (katalog_id %1)").arg(id));
        NewDirectoryFromRow(rows, 0, true).release()->SetParent(this);
    }
    return id;
}

TKavDBSelectionObject *TKavDBSelectionDirectoryObject::CreateList(int TableId,
                                                                  const QStringList *ObjectIDs)
{
    // Contents are read first. Read after the new entry was attached, the list query would bring
    // the new row in a second time.
    EnsureContents();
    const IKavDBServicesPtr session = GetSession();
    TKavDBSelectionObject *entry = nullptr;
    // The entry is read inside the transaction; when the members are then
    // refused, the row is rolled back and the entry must go as well.
    auto dropEntry = [&] {
        delete entry;
        entry = nullptr;
    };
    try {
        createListCommitted(session, TableId, ObjectIDs, entry);
    } catch (...) {
        dropEntry();
        throw;
    }
    return entry;
}

void TKavDBSelectionDirectoryObject::createListCommitted(const IKavDBServicesPtr &session,
                                                         int TableId, const QStringList *ObjectIDs,
                                                         TKavDBSelectionObject *&entry)
{
    KavRunCommitted(session, [&] {
        QVariantList args{QVariant(), m_directoryId};
        // A TableId below 1 is left out, so liste_ny gets only the name and directory.
        if (TableId >= 1)
            args.append(TableId);
        const int id = KavListerCall(session, QStringLiteral("liste_ny"), args)
                           .outValue(QStringLiteral("p_liste_id"))
                           .toInt();
        SqlStatement sql(kListColumns +
                             QStringLiteral("where liste_id = :id order by liste_id desc"),
                         QStringLiteral("TKavDBSelectionDirectoryObject.CreateList"));
        sql.bind(QStringLiteral("id"), id);
        entry = ReadListRows(sql);
        if (!entry)
            throw EKavError(QStringLiteral("Fant ikke den nye lista (liste_id %1)").arg(id));
        if (ObjectIDs) {
            // Inside this transaction: the list and its members are made together.
            const QString ids = KavDBListIdArray(*ObjectIDs);
            // Added in the same transaction as the list, using the table id of the list as read
            // back rather than the TableId passed in.
            KavListerCall(session, QStringLiteral("liste_sett_inn"),
                          {entry->GetListId(), entry->GetTableId(), ids, QVariant()});
        }
    });
}

TKavDBSelectionObject *TKavDBSelectionDirectoryObject::createShortcut(const QString &Type,
                                                                      const QVariant &TableId,
                                                                      const QString &Name,
                                                                      const QVariant &ListId,
                                                                      const QVariant &DirectoryId)
{
    EnsureContents();
    // The insert and the read-back of the new shortcut share one committed transaction.
    TKavDBSelectionObject *entry = nullptr;
    KavRunCommitted(GetSession(),
                    [&] { entry = insertShortcut(Type, TableId, Name, ListId, DirectoryId); });
    return entry;
}

TKavDBSelectionObject *TKavDBSelectionDirectoryObject::insertShortcut(const QString &Type,
                                                                      const QVariant &TableId,
                                                                      const QString &Name,
                                                                      const QVariant &ListId,
                                                                      const QVariant &DirectoryId)
{
    const IKavDBServicesPtr session = GetSession();
    // liste_ny's positional arguments: the name goes as NULL when empty, the owner as the login
    // name in upper case, then four NULLs, the shortcut type and the list or directory it points
    // to.
    const QVariantList args{QVariant(),
                            m_directoryId,
                            TableId,
                            Name.isEmpty() ? QVariant() : QVariant(Name),
                            session->GetUsername().toUpper(),
                            QVariant(),
                            QVariant(),
                            QVariant(),
                            QVariant(),
                            Type,
                            ListId,
                            DirectoryId};
    const int id = KavListerCall(session, QStringLiteral("liste_ny"), args)
                       .outValue(QStringLiteral("p_liste_id"))
                       .toInt();
    SqlStatement sql(kListColumns + QStringLiteral("where liste_id = :id order by liste_id desc"),
                     QStringLiteral("TKavDBSelectionDirectoryObject.CreateShortcut"));
    sql.bind(QStringLiteral("id"), id);
    // ReadListRows attaches the new entry here. If liste_ny's row cannot be read back, this throws
    // with the new id.
    TKavDBSelectionObject *entry = ReadListRows(sql);
    if (!entry)
        throw EKavError(QStringLiteral("Fant ikke den nye snarveien (liste_id %1)").arg(id));
    return entry;
}

TKavDBSelectionObject *TKavDBSelectionDirectoryObject::CreateDirectoryShortcut(int DirectoryId,
                                                                               const QString &Name)
{
    // The three shortcut kinds differ only in which target is filled: a directory id, a list id,
    // or a table id for a search form. The others go as NULL.
    return createShortcut(KavShortcutTypeDirectory(), QVariant(), Name, QVariant(), DirectoryId);
}

TKavDBSelectionObject *TKavDBSelectionDirectoryObject::CreateListShortcut(int ListId,
                                                                          const QString &Name)
{
    return createShortcut(KavShortcutTypeList(), QVariant(), Name, ListId, QVariant());
}

TKavDBSelectionObject *TKavDBSelectionDirectoryObject::CreateSearchFormShortcut(int TableId,
                                                                                const QString &Name)
{
    return createShortcut(KavShortcutTypeSearchForm(), TableId, Name, QVariant(), QVariant());
}

void TKavDBSelectionDirectoryObject::SyncNavigatorShortcuts(bool Full)
{
    // All shortcuts are made in one transaction. If any step throws, the entries made so far are
    // deleted before the exception goes on.
    QList<TKavDBSelectionObject *> made;
    try {
        KavRunCommitted(GetSession(), [&] { AddNavigatorShortcuts(Full, made); });
    } catch (...) {
        qDeleteAll(made);
        throw;
    }
}

bool TKavDBSelectionDirectoryObject::AddNavigatorShortcuts(bool Full,
                                                           QList<TKavDBSelectionObject *> &Made)
{
    const IKavDBServicesPtr session = GetSession();
    // The register runs on this same session, so its reads and writes take part in the surrounding
    // transaction.
    TKav_DBregister reg(&pgSession(session));
    QList<int> previous;
    // nullopt means no stored groups were found. This differs from a stored empty string, because
    // nullopt never equals the current groups, which are then always written.
    std::optional<QString> stored;
    // A full sync neither reads nor uses the stored groups; stored stays nullopt, so the current
    // groups are written each time.
    if (!Full) {
        // Whether the user has them and what they are, in one read.
        const QHash<QString, QVariant> kept = reg.ReadExisting({KavNavigatorPrevGroupsKey()}, {});
        if (const auto it = kept.constFind(KavNavigatorPrevGroupsKey()); it != kept.constEnd()) {
            stored = it->toString();
            previous = KavParseGroupIds(*stored);
        }
    }
    const PgResult rows = pgSession(session).execute(
        KavNavigatorShortcutsQuery(m_directoryId, Full, m_modified, previous));

    int prevTable = -1;
    QString prevType;
    int prevList = -1;
    int prevDir = -1;
    for (int i = 0; i < rows.rowCount(); ++i) {
        const int table = intOf(rows, i, QStringLiteral("tabell_id"));
        const QString type = textOf(rows, i, QStringLiteral("snarvegtype"));
        const int list = intOf(rows, i, QStringLiteral("liste_id"));
        const int dir = intOf(rows, i, QStringLiteral("katalog_id"));
        // The rows come sorted on these four columns, so a repeat follows its twin and is skipped.
        // For example, the same list shortcut in two standard navigators is made once. NULL
        // targets read as 0 and compare equal.
        if (table == prevTable && type == prevType && list == prevList && dir == prevDir)
            continue;
        prevTable = table;
        prevType = type;
        prevList = list;
        prevDir = dir;
        const QString name = textOf(rows, i, QStringLiteral("namn"));
        // Contents are read before the first insert so that they do not later bring the inserted
        // rows in twice. When no row passes, nothing is read.
        EnsureContents();
        // A shortcut of any other type is skipped.
        if (type == KavShortcutTypeSearchForm())
            Made.append(insertShortcut(type, table, name, QVariant(), QVariant()));
        else if (type == KavShortcutTypeList())
            Made.append(insertShortcut(type, QVariant(), name, list, QVariant()));
        else if (type == KavShortcutTypeDirectory())
            Made.append(insertShortcut(type, QVariant(), name, QVariant(), dir));
    }

    // The user's current groups in id order, so the same set always joins to the same text, e.g.
    // "3,7".
    const PgResult groups = pgSession(session).execute(
        SqlStatement(QStringLiteral("select gruppe_id from lister__brukar_gruppe "
                                    "where usr = session_user order by gruppe_id"),
                     QStringLiteral("TKavDBSelectionDirectoryObject.SyncNavigatorShortcuts")));
    QStringList ids;
    for (int i = 0; i < groups.rowCount(); ++i)
        ids.append(QString::number(intOf(groups, i, QStringLiteral("gruppe_id"))));
    // Written only when the groups changed: a start that finds the same
    // groups writes nothing.
    const QString current = ids.join(QLatin1Char(','));
    // Written only when the text differs from what was read; a stored "3,7" that matches leaves
    // the register untouched.
    if (stored != current)
        reg.writeAsString(KavNavigatorPrevGroupsKey(), current);
    // True when this call wrote anything, shortcuts or groups. GetNavigatorDirectory lets the
    // commit skip waiting for disk only when this is false and the navigator was not made.
    return !Made.isEmpty() || stored != current;
}

// --- drops on a directory

bool TKavDBSelectionDirectoryObject::AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift)
{
    Q_UNUSED(Shift);
    // Table rows need only a writeable directory. Explorer entries must all be kinds this
    // directory knows, none gone (nullptr) and none already here; a directory for which IsInside
    // holds is refused.
    const TKavDBDragSource source = KavReadDBDragSource(Source);
    if (!source.IsEntries && !source.IsTableObjects)
        return false;
    // The write right is asked only once the drag is known to be droppable, since asking may cost
    // a server call.
    if (!IsWriteable())
        return false;
    if (source.IsTableObjects)
        return true;
    // One refused entry refuses the whole drop.
    for (TKavDirectoryContentObject *entry : source.Entries) {
        if (!entry || entry->Parent() == this)
            return false;
        auto *dir = dynamic_cast<TKavDBSelectionDirectoryObject *>(entry);
        const bool known = dir || dynamic_cast<TKavDBSelectionObject *>(entry) ||
                           KavIsDBReport(entry) || KavDataSourceTableIdOf(entry) >= 0;
        if (!known)
            return false;
        if (dir && IsInside(dir))
            return false;
    }
    return true;
}

void TKavDBSelectionDirectoryObject::GetDropOperations(TKavDirectoryOperations *Operations,
                                                       const TKavDropped &Dropped,
                                                       TShiftState Shift)
{
    Q_UNUSED(Shift);
    const TKavDBDragSource source = KavReadDBDragSource(Dropped.Source);
    // For dropped entries, the operations offered are the intersection over all of them. For
    // example, a movable list (Flytt, Lag snarvei) dropped together with a data-source table (Lag
    // snarvei) offers only Lag snarvei.
    if (Dropped.Objects && IsWriteable()) {
        bool first = true;
        for (TKavDirectoryContentObject *entry : *Dropped.Objects) {
            TKavDirectoryOperations ops;
            // Moving needs the right on the entry and on the directory it leaves. An entry whose
            // parent is not a saved-list directory is never movable.
            auto movable = [&](TKavDirectoryContentObject *e, bool writeable) {
                auto *parent = dynamic_cast<TKavDBSelectionDirectoryObject *>(e->Parent());
                return writeable && parent && parent->IsWriteable();
            };
            if (auto *dir = dynamic_cast<TKavDBSelectionDirectoryObject *>(entry)) {
                if (IsInside(dir)) {
                    ops.Add(KavDirectoryOperationShortcut(), QStringLiteral("Lag snarvei"));
                } else {
                    if (movable(dir, dir->IsWriteable()))
                        ops.Add(KavDirectoryOperationMove(), QStringLiteral("Flytt"));
                    ops.Add(KavDirectoryOperationShortcut(), QStringLiteral("Lag snarvei"));
                }
            } else if (auto *list = dynamic_cast<TKavDBSelectionObject *>(entry)) {
                if (movable(list, list->IsWriteable()))
                    ops.Add(KavDirectoryOperationMove(), QStringLiteral("Flytt"));
                ops.Add(KavDirectoryOperationShortcut(), QStringLiteral("Lag snarvei"));
            } else if (KavIsDBReport(entry)) {
                // The server decides whether this user may move it.
                ops.Add(KavDirectoryOperationMove(), QStringLiteral("Flytt"));
            } else if (KavDataSourceTableIdOf(entry) >= 0) {
                ops.Add(KavDirectoryOperationShortcut(), QStringLiteral("Lag snarvei"));
            } else if (auto *other = dynamic_cast<TKavDirectoryObject *>(entry);
                       other && IsInside(other)) {
                ops.Add(KavDirectoryOperationShortcut(), QStringLiteral("Lag snarvei"));
            }
            // The first entry's operations start the set, and every later entry narrows it; an
            // entry of a kind none of the branches know contributes nothing and so empties it.
            if (first) {
                Operations->Assign(ops);
                first = false;
            } else {
                Operations->Intersect(ops);
            }
        }
    } else if (source.IsTableObjects) {
        // Reached when no entries were dropped, or the directory is not writeable, and the drag
        // carries table rows. Tag holds the rows' table id.
        TKavDirectoryOperation *op = Operations->Add(KavExplorerMenuCreateNewList(),
                                                     QStringLiteral("Ny liste"), true, true, true);
        op->Tag = source.TableId;
    }
}

void TKavDBSelectionDirectoryObject::ExecuteDropOperation(QObject *Sender,
                                                          TKavDirectoryOperation *Operation,
                                                          const TKavDropped &Dropped)
{
    Q_UNUSED(Sender);
    // On a directory the user may not write, the drop does nothing and raises nothing.
    if (!Operation || !IsWriteable())
        return;
    const QString unknownOperation = QStringLiteral("Operasjonen er ukjent på denne objekttypen");
    const QString unknownType = QStringLiteral("Ukjent objekttype");
    if (Operation->Name == KavExplorerMenuCreateNewList()) {
        const TKavDBDragSource source = KavReadDBDragSource(Dropped.Source);
        if (!source.IsTableObjects)
            throw EKavError(unknownOperation);
        // The rows become a new pick list of their table, made together with its members in one
        // transaction (createListCommitted).
        CreateList(source.TableId, &source.IDs);
        return;
    }
    if (Operation->Name != KavDirectoryOperationShortcut() &&
        Operation->Name != KavDirectoryOperationMove())
        throw EKavError(unknownOperation);
    if (!Dropped.Objects)
        return;
    // A copy: moving entries changes the lists they are held in.
    const QList<TKavDirectoryContentObject *> entries = Dropped.Objects->AsList();
    for (TKavDirectoryContentObject *entry : entries) {
        auto *list = dynamic_cast<TKavDBSelectionObject *>(entry);
        auto *dir = dynamic_cast<TKavDBSelectionDirectoryObject *>(entry);
        if (Operation->Name == KavDirectoryOperationShortcut()) {
            if (list)
                CreateListShortcut(list->GetListId(), QString());
            else if (dir)
                CreateDirectoryShortcut(dir->GetDirectoryId(), QString());
            else if (const int table = KavDataSourceTableIdOf(entry); table >= 0)
                CreateSearchFormShortcut(table, QString());
            else
                throw EKavError(unknownType);
        } else {
            // A move changes the server's record first, through the entry's setter or, for
            // reports, the installed Move hook.
            if (list)
                list->SetDirectoryId(m_directoryId);
            else if (dir)
                dir->SetParentId(m_directoryId);
            else if (KavIsDBReport(entry))
                reportHooks().Move(entry, m_directoryId);
            else
                throw EKavError(unknownType);
            // The entry is reattached only after the server accepted. A refusal throws, leaving
            // that entry and the rest of the drop where they were, while the entries moved before
            // it stay moved.
            entry->SetParent(this);
        }
    }
}

// ---------------------------------------------------------------------- root

TKavDBSelectionRootDirectoryObject::TKavDBSelectionRootDirectoryObject()
{
    // Loading is on while naming, so "Utvalg" costs no server call. The root's id 0 is also the
    // one ReadyForFirstReads asks katalog_skrivbar with.
    SetLoading(true);
    SetName(QStringLiteral("Utvalg"));
    SetLoading(false);
    // The listener token is kept for the destructor.
    SetDirectoryId(0);
    // The list dialogs and list windows change lists outside this tree.
    m_listenerToken =
        KavAddDBListDirectoryListener([this](int DirectoryId) { directoryChanged(DirectoryId); });
}

TKavDBSelectionRootDirectoryObject::~TKavDBSelectionRootDirectoryObject()
{
    // Removed so that no change reaches a root already destroyed.
    KavRemoveDBListDirectoryListener(m_listenerToken);
}

namespace {
// The directory with the id among those read so far; nothing is read here.
TKavDBSelectionDirectoryObject *readDirectory(TKavDBSelectionDirectoryObject *From, int Id)
{
    // Depth first through sub-directories already read. Branches not read are skipped, and their
    // own first read shows the change.
    if (From->GetDirectoryId() == Id)
        return From;
    if (!From->SubDirectoriesRead())
        return nullptr;
    for (TKavDirectoryContentObject *sub : From->SubDirectories())
        if (auto *dir = dynamic_cast<TKavDBSelectionDirectoryObject *>(sub))
            if (TKavDBSelectionDirectoryObject *found = readDirectory(dir, Id))
                return found;
    return nullptr;
}
} // namespace

void TKavDBSelectionRootDirectoryObject::directoryChanged(int DirectoryId)
{
    // A directory not read yet shows the change when it is read; without a
    // session nothing has been read.
    if (!m_session)
        return;
    // The changed directory rereads only the parts it had read.
    if (TKavDBSelectionDirectoryObject *dir = readDirectory(this, DirectoryId))
        dir->Reread();
}

IKavDBServicesPtr TKavDBSelectionRootDirectoryObject::GetSession() const
{
    // Only the root holds the session; every directory and list below reaches it through
    // GetSession.
    KAV_ASSERT(m_session, QStringLiteral("Unable to get Session"));
    return m_session;
}

void TKavDBSelectionRootDirectoryObject::Delete(bool &Deleted)
{
    // The root cannot be deleted; Deleted false tells the caller to keep it.
    Deleted = false;
}

SqlStatement TKavDBSelectionRootDirectoryObject::SubDirectoriesStatement() const
{
    return rootDirectories();
}

void TKavDBSelectionRootDirectoryObject::ReadyForFirstReads(PgSession &Session,
                                                            const std::stop_token &Stop)
{
    // What the explorer asks first when the main window opens: the user's
    // root, the top directories, the root's directories, lists and reports,
    // whether "Utvalg" may be written, and the navigator's kept groups. Read
    // only, and rolled back: nothing is kept of the answers.
    try {
        // A stop request is checked before each read, so it ends the reads between statements. An
        // error ends the remaining reads and is only printed to the debug window. The rollback
        // below runs in every case.
        Session.beginReadOnlyTransaction();
        const QVariant root = Session.call(listerCall(QStringLiteral("rotkatalog"), {}))
                                  .outValue(QStringLiteral("result"));
        // A NULL root reads as 0, and the reads below then ask for directory 0.
        const int id = root.isNull() ? 0 : root.toInt();
        const QList<std::function<void()>> reads = {
            [&] { Session.execute(rootDirectories()); },
            [&] { Session.execute(subDirectoriesOf(id)); },
            [&] { Session.execute(listsOf(id)); },
            [&] { Session.execute(reportsOf(id)); },
            [&] { Session.call(listerCall(QStringLiteral("katalog_skrivbar"), {0})); },
            [&] { TKav_DBregister(&Session).ReadExisting({KavNavigatorPrevGroupsKey()}, {}); },
        };
        for (const auto &read : reads) {
            if (Stop.stop_requested())
                break;
            read();
        }
    } catch (const std::exception &e) {
        DebugWindow().Print(QStringLiteral("Listesesjonen ble ikke gjort klar for utforskeren: %1")
                                .arg(KavErrorText(e)));
    }
    try {
        // Ends the read-only transaction opened above, including after a failed read.
        Session.rollback();
    } catch (...) {
        // A lost connection is found again by the first statement that needs it.
    }
}

void TKavDBSelectionRootDirectoryObject::PrepareSubDirectory(
    TKavDBSelectionDirectoryObject *Directory)
{
    // Top directories take these picture indexes in the image lists set just below, when a model
    // is loaded.
    Directory->SetImageIndex(7);
    Directory->SetSelectedIndex(6);
    // Without a loaded model the directories keep their default image lists.
    if (m_metaController && m_metaController->MetaData()) {
        Directory->SetSmallImages(
            std::make_shared<const TKavImageList>(m_metaController->GetMetaTableSmallImages(),
                                                  m_metaController->GetMetaTableOverlayImages()));
        Directory->SetLargeImages(
            std::make_shared<const TKavImageList>(m_metaController->GetMetaTableLargeImages(),
                                                  m_metaController->GetMetaTableOverlayImages()));
    }
}

void TKavDBSelectionRootDirectoryObject::ReadSubDirectories(bool &Done)
{
    // Unlike the base class, errors are not caught here and pass to the caller. The top rows carry
    // no times, hence WithTimes false.
    const PgResult rows = pgSession(GetSession()).execute(SubDirectoriesStatement());
    for (int i = 0; i < rows.rowCount(); ++i) {
        auto dir = NewDirectoryFromRow(rows, i, false);
        PrepareSubDirectory(dir.get());
        dir.release()->SetParent(this);
    }
    Done = true;
}

TKavDBSelectionDirectoryObject *TKavDBSelectionRootDirectoryObject::FindDirectory(int DirectoryId)
{
    // katalog_sti answers the path as ids joined by "#". The code reads the last id as the root's
    // and the sought directory as nearer the start, e.g. "5#3#1#0".
    const QString path = KavListerCall(GetSession(), QStringLiteral("katalog_sti"), {DirectoryId})
                             .outValue(QStringLiteral("result"))
                             .toString();
    QStringList parts;
    L1Split(parts, path, QLatin1Char('#'));
    // An empty path gives nullptr.
    if (parts.isEmpty())
        return nullptr;
    QList<int> ids;
    for (const QString &part : parts) {
        bool ok = false;
        ids.append(part.trimmed().toInt(&ok));
        // A part that is not an integer throws with that part in the message.
        if (!ok)
            throw EKavError(QStringLiteral("'%1' er ikke et gyldig heltall").arg(part));
    }
    // A path that does not end at this root's id gives nullptr.
    if (ids.last() != GetDirectoryId())
        return nullptr;
    TKavDBSelectionDirectoryObject *current = this;
    auto walk = [&](int from) {
        for (int i = from; i >= 0; --i) {
            // Each level's sub-directories are read when needed, which can cost one query per
            // level. An id not found at a level leaves current where it was, and the loop goes on
            // to the next id.
            current->EnsureSubDirectories();
            for (TKavDirectoryContentObject *sub : current->SubDirectories()) {
                auto *dir = dynamic_cast<TKavDBSelectionDirectoryObject *>(sub);
                if (dir && dir->GetDirectoryId() == ids[i]) {
                    current = dir;
                    break;
                }
            }
        }
    };
    // The first walk starts two ids before the root's and so expects that level among the root's
    // own children. For "5#3#1#0" it looks for 3 under the root, then 5 under what it reached.
    walk(int(ids.size()) - 3);
    // If that missed, a second walk starts one id before the root's from wherever the first
    // stopped: for "5#3#1#0" it looks for 1, 3, then 5. A path of one id skips it.
    if (current->GetDirectoryId() != DirectoryId && ids.size() >= 2)
        walk(int(ids.size()) - 2);
    return current->GetDirectoryId() == DirectoryId ? current : nullptr;
}

TKavDBSelectionDirectoryObject *
TKavDBSelectionRootDirectoryObject::findDirectoryIn(TKavDBSelectionDirectoryObject *Parent,
                                                    int DirectoryId)
{
    // A directory among the parent's, which the user reads under the same
    // rule as the path's, is the one the walk from the top comes to; its
    // path need not be asked for.
    if (Parent) {
        Parent->EnsureSubDirectories();
        for (TKavDirectoryContentObject *sub : Parent->SubDirectories()) {
            auto *dir = dynamic_cast<TKavDBSelectionDirectoryObject *>(sub);
            if (dir && dir->GetDirectoryId() == DirectoryId)
                return dir;
        }
    }
    // Not among the parent's sub-directories: the path walk, which may read more levels.
    return FindDirectory(DirectoryId);
}

// The server names the user's own root: a user may own shared roots too,
// and his private directories belong in his own. It is a top directory.
TKavDBSelectionDirectoryObject *TKavDBSelectionRootDirectoryObject::FindUserRoot()
{
    const QVariant root = KavListerCall(GetSession(), QStringLiteral("rotkatalog"), {})
                              .outValue(QStringLiteral("result"));
    // NULL, or an id below 1, means the user has no root of his own.
    if (root.isNull() || root.toInt() < 1)
        return nullptr;
    return findDirectoryIn(this, root.toInt());
}

namespace {

// For the transaction of a start that found the user's directory and wrote
// nothing: it holds the lock on his row (which gave it a transaction id) and
// nothing the disk must keep, so its commit need not wait for the server's
// log to be written to disk, which on a busy server takes long. Only for a
// transaction of its own (`Own`): one the caller had open may hold writes.
void commitNeedNotWaitForDisk(const IKavDBServicesPtr &Session, bool Own)
{
    if (!Own)
        return;
    // set_config with true as its last argument sets synchronous_commit for the current
    // transaction only, so the setting ends with its commit.
    pgSession(Session).execute(
        SqlStatement(QStringLiteral("select pg_catalog.set_config('synchronous_commit', 'off', "
                                    "true)"),
                     QStringLiteral("TKavDBSelectionRootDirectoryObject.CommitNeedNotWait")));
}

// The ids of the user's directories of a type, lowest first.
QList<int> directoriesOfType(const IKavDBServicesPtr &session, const QString &type)
{
    // Only the session user's own directories, lowest id first; callers take the first.
    SqlStatement sql(QStringLiteral("select katalog_id from lister__katalog "
                                    "where katalogtype = :katalogtype and usr = session_user "
                                    "order by katalog_id"),
                     QStringLiteral("TKavDBSelectionRootDirectoryObject.DirectoriesOfType"));
    sql.bind(QStringLiteral("katalogtype"), type);
    const PgResult rows = pgSession(session).execute(sql);
    QList<int> ids;
    for (int i = 0; i < rows.rowCount(); ++i)
        ids.append(rows.value(i, 0).toInt());
    return ids;
}

} // namespace

TKavDBSelectionDirectoryObject *TKavDBSelectionRootDirectoryObject::ownDirectory(
    const QString &Type, const QString &Name, const QVariant &ParentId,
    TKavDBSelectionDirectoryObject *Parent, bool &Made, int &Count)
{
    // brukar_katalog answers the directory's id of Type, whether it was made now (p_ny) and how
    // many there are (p_antal). The entry is then looked for under Parent, else by path.
    const PgResult own = KavListerCall(GetSession(), QStringLiteral("brukar_katalog"),
                                       {QVariant(), QVariant(), QVariant(), Type, Name, ParentId});
    const int id = own.outValue(QStringLiteral("p_katalog_id")).toInt();
    Made = own.outValue(QStringLiteral("p_ny")).toBool();
    Count = own.outValue(QStringLiteral("p_antal")).toInt();
    TKavDBSelectionDirectoryObject *dir = findDirectoryIn(Parent, id);
    // Throws with name and id when neither Parent's sub-directories nor the path walk finds the
    // directory.
    if (!dir)
        throw EKavError(
            QStringLiteral("Fant ikke katalogen \"%1\" (katalog_id %2)").arg(Name).arg(id));
    return dir;
}

TKavDBSelectionDirectoryObject *TKavDBSelectionRootDirectoryObject::GetLastUsedDirectory()
{
    // When the user has a navigator directory, the last-used one is looked for under the first of
    // them by id, without making an entry for the navigator. Otherwise the navigator is got, and
    // made if needed, first.
    const QList<int> navigators = directoriesOfType(GetSession(), KavDirectoryTypeNavigator());
    if (navigators.isEmpty())
        return GetLastUsedDirectory(GetNavigatorDirectory());
    return lastUsedIn(navigators.first(), nullptr);
}

TKavDBSelectionDirectoryObject *
TKavDBSelectionRootDirectoryObject::GetLastUsedDirectory(TKavDBSelectionDirectoryObject *Navigator)
{
    KAV_ASSERT(Navigator, QStringLiteral("GetLastUsedDirectory: no navigator"));
    return lastUsedIn(Navigator->GetDirectoryId(), Navigator);
}

TKavDBSelectionDirectoryObject *
TKavDBSelectionRootDirectoryObject::lastUsedIn(int ParentId, TKavDBSelectionDirectoryObject *Parent)
{
    const IKavDBServicesPtr session = GetSession();
    TKavDBSelectionDirectoryObject *dir = nullptr;
    bool made = false;
    int count = 0;
    // Read before KavRunCommitted begins: true only when no transaction was already open, so
    // commitNeedNotWaitForDisk acts only on this call's own transaction.
    const bool own = !pgSession(session).inTransaction();
    KavRunCommitted(session, [&] {
        dir = ownDirectory(KavDirectoryTypeLastUsed(), QStringLiteral("Sist brukt"), ParentId,
                           Parent, made, count);
        // Only when the directory was found: a newly made one wrote its row.
        if (!made)
            commitNeedNotWaitForDisk(session, own);
    });
    // Several directories of the type: the user is told after the commit, and the one already
    // chosen is kept.
    if (count > 1)
        presentDialog(kavDialogRequest(
            TMsgDlgType::mtInformation,
            QStringLiteral("Flere kataloger er definert som sist-aksessert-katalog. "
                           "Har valgt den første")));
    return dir;
}

TKavDBSelectionDirectoryObject *TKavDBSelectionRootDirectoryObject::GetNavigatorDirectory()
{
    return GetNavigatorDirectory(FindUserRoot());
}

TKavDBSelectionDirectoryObject *
TKavDBSelectionRootDirectoryObject::GetNavigatorDirectory(TKavDBSelectionDirectoryObject *UserRoot)
{
    const IKavDBServicesPtr session = GetSession();
    TKavDBSelectionDirectoryObject *root = UserRoot;
    // Without the user's root, an existing navigator can still be found with a NULL parent id.
    // With neither there is nothing to find it under, and this throws.
    if (!root && directoriesOfType(session, KavDirectoryTypeNavigator()).isEmpty())
        throw EKavError(QStringLiteral("Kan ikke finne bruker sin rotkatalog"));
    TKavDBSelectionDirectoryObject *dir = nullptr;
    bool made = false;
    int count = 0;
    QList<TKavDBSelectionObject *> shortcuts;
    // One transaction: the server's lock on the user, taken by the look for
    // his navigator, holds until its shortcuts are in, so that another client
    // of his starting now waits and then finds them.
    const bool own = !pgSession(session).inTransaction();
    try {
        KavRunCommitted(session, [&] {
            dir = ownDirectory(KavDirectoryTypeNavigator(), QStringLiteral("Navigator"),
                               root ? QVariant(root->GetDirectoryId()) : QVariant(), root, made,
                               count);
            // A navigator made now gets a full sync, an existing one an incremental sync. The
            // commit skips the wait for disk only when the sync wrote nothing and the navigator
            // was not made.
            if (!dir->AddNavigatorShortcuts(made, shortcuts) && !made)
                commitNeedNotWaitForDisk(session, own);
        });
    } catch (...) {
        // On failure, the shortcut entries made are deleted, and so is the navigator's entry when
        // the server made it in this call; then the exception goes on.
        qDeleteAll(shortcuts);
        if (made)
            delete dir;
        throw;
    }
    if (count > 1)
        presentDialog(
            kavDialogRequest(TMsgDlgType::mtInformation,
                             QStringLiteral("Flere kataloger er definert som navigator-katalog. "
                                            "Har valgt den første")));
    return dir;
}

void TKavDBSelectionRootDirectoryObject::ReadAhead(
    const QList<TKavDBSelectionDirectoryObject *> &Directories)
{
    // Collects the pending statements of the given directories, skipping nulls, and prefetches
    // them in one go. Nothing is sent when all were read.
    QList<SqlStatement> reads;
    for (const TKavDBSelectionDirectoryObject *dir : Directories)
        if (dir)
            reads << dir->PendingReads();
    if (!reads.isEmpty())
        pgSession(GetSession()).prefetch(reads);
}

TKavDBSelectionObject *TKavDBSelectionRootDirectoryObject::FindList(int ListId)
{
    // Called with the list id alone, liste_katalog answers the list's directory id; SetDirectoryId
    // calls it with two arguments to move a list. NULL or an id below 1 gives nullptr.
    const QVariant dirId = KavListerCall(GetSession(), QStringLiteral("liste_katalog"), {ListId})
                               .outValue(QStringLiteral("result"));
    if (dirId.isNull() || dirId.toInt() < 1)
        return nullptr;
    TKavDBSelectionDirectoryObject *dir = FindDirectory(dirId.toInt());
    if (!dir)
        return nullptr;
    // The directory's contents are read if needed, then searched by list id.
    dir->EnsureContents();
    for (TKavDirectoryContentObject *content : dir->Contents()) {
        auto *list = dynamic_cast<TKavDBSelectionObject *>(content);
        if (list && list->GetListId() == ListId)
            return list;
    }
    return nullptr;
}

// ---------------------------------------------------------------- list entry

TKavDBSelectionObject::TKavDBSelectionObject()
{
    // Column [0] shows the table's display name (updateTypeColumn) and [1] the owner.
    SubItems() = QStringList{QString(), QString()};
    // The handle is replaced by one that answers IKavDBList for this entry
    // (TKavDBSelectionObjectImp).
    ReplaceHandle(std::make_shared<TKavDBSelectionObjectImp>(this));
    // Reached through operations(), so UpdateOperations does not run on an entry that is still
    // empty.
    TKavDirectoryOperations *ops = operations();
    ops->Clear();
    ops->Add(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true, true, true);
    ops->Add(KavDirectoryOperationOpenNew(), QStringLiteral("Åpne ny"));
    ops->Add(QString(), QStringLiteral("-"));
    ops->Add(KavDirectoryOperationDelete(), QStringLiteral("Slett"));
    ops->Add(QString(), QStringLiteral("-"));
    ops->Add(KavDirectoryOperationShortcut(), QStringLiteral("Lag snarvei"));
    ops->Add(QString(), QStringLiteral("-"));
    ops->Add(KavDirectoryOperationProperties(), QStringLiteral("Egenskaper"));
}

TKAV_MetaController *TKavDBSelectionObject::GetMetaController() const
{
    auto *parent = dynamic_cast<TKavDBSelectionDirectoryObject *>(Parent());
    return parent ? parent->GetMetaController() : nullptr;
}

IKavDBServicesPtr TKavDBSelectionObject::GetSession() const
{
    auto *parent = dynamic_cast<TKavDBSelectionDirectoryObject *>(Parent());
    // Null for a detached entry; RequireSession asserts instead.
    return parent ? parent->GetSession() : nullptr;
}

IKavDBServicesPtr TKavDBSelectionObject::RequireSession() const
{
    IKavDBServicesPtr session = GetSession();
    KAV_ASSERT(session, QStringLiteral("Unable to get Session"));
    return session;
}

void TKavDBSelectionObject::callAndCommit(const QString &Routine, const QVariantList &Args)
{
    const IKavDBServicesPtr session = RequireSession();
    KavRunCommitted(session, [&] { KavListerCall(session, Routine, Args); });
}

void TKavDBSelectionObject::SetName(const QString &Value)
{
    // The server renames only outside loading and for a different name; a different name is stored
    // locally either way.
    if (!m_loading && Value != Name())
        callAndCommit(QStringLiteral("liste_namn"), {m_listId, Value});
    if (Value != Name())
        SetNameInternal(Value);
}

void TKavDBSelectionObject::SetOwner(const QString &Value)
{
    // Outside loading, a changed owner is sent and the cached right dropped; while loading it is
    // only stored. Column [1] follows in both cases.
    if (!m_loading && Value != m_owner) {
        callAndCommit(QStringLiteral("liste_eigar"), {m_listId, Value});
        m_writeable = -1;
    }
    m_owner = Value;
    SubItems()[1] = m_owner;
}

void TKavDBSelectionObject::SetComment(const QString &Value)
{
    if (!m_loading && Value != m_comment)
        callAndCommit(QStringLiteral("liste_kommentar"), {m_listId, Value});
    m_comment = Value;
}

void TKavDBSelectionObject::SetQuery(const QString &Value)
{
    if (!m_loading && Value != m_query)
        callAndCommit(QStringLiteral("liste_sporring"), {m_listId, Value});
    m_query = Value;
    // The list kind is derived from the query each time it is set. AcceptsDrop takes members only
    // when it is 0.
    m_listKind = KavListKindOfQuery(m_query);
}

void TKavDBSelectionObject::SetDirectoryId(int Value)
{
    if (!m_loading && Value != m_directoryId)
        callAndCommit(QStringLiteral("liste_katalog"), {m_listId, Value});
    m_directoryId = Value;
}

void TKavDBSelectionObject::SetGroupId(int Value)
{
    if (!m_loading && Value != m_groupId) {
        callAndCommit(QStringLiteral("liste_gruppe"), {m_listId, Value});
        m_writeable = -1;
    }
    m_groupId = Value;
}

void TKavDBSelectionObject::SetMode(int Value)
{
    if (!m_loading && Value != m_mode) {
        callAndCommit(QStringLiteral("liste_modus"), {m_listId, Value});
        m_writeable = -1;
    }
    m_mode = Value;
}

void TKavDBSelectionObject::SetTableId(int Value)
{
    if (!m_loading && Value != m_tableId)
        callAndCommit(QStringLiteral("liste_tabell"), {m_listId, Value});
    m_tableId = Value;
    // The type column follows the table id, also while loading.
    updateTypeColumn();
}

void TKavDBSelectionObject::SetUserData(const QString &Value)
{
    // No equality test here: every set outside loading calls the server, even with an unchanged
    // value.
    if (!m_loading)
        callAndCommit(QStringLiteral("liste_brukardata"), {m_listId, Value});
    m_userData = Value;
}

void TKavDBSelectionObject::LoadFromRow(const PgResult &Rows, int Row)
{
    // Loading is on for the fill, so every setter only stores. The id, shortcut and time setters,
    // which throw outside loading, accept their values.
    SetLoading(true);
    SetListId(intOf(Rows, Row, QStringLiteral("liste_id")));
    SetDirectoryId(intOf(Rows, Row, QStringLiteral("katalog_id")));
    SetName(textOf(Rows, Row, QStringLiteral("namn")));
    SetOwner(textOf(Rows, Row, QStringLiteral("usr")));
    SetGroupId(intOf(Rows, Row, QStringLiteral("gruppe_id")));
    SetMode(intOf(Rows, Row, QStringLiteral("modus")));
    SetTableId(intOf(Rows, Row, QStringLiteral("tabell_id")));
    SetQuery(textOf(Rows, Row, QStringLiteral("sporring")));
    SetComment(textOf(Rows, Row, QStringLiteral("kommentar")));
    SetShortcutType(textOf(Rows, Row, QStringLiteral("snarvegtype")));
    SetShortcutListId(intOf(Rows, Row, QStringLiteral("snarveg_til_liste_id")));
    SetShortcutDirectoryId(intOf(Rows, Row, QStringLiteral("snarveg_til_katalog_id")));
    SetCreated(timeOf(Rows, Row, QStringLiteral("oppretta")));
    SetModified(timeOf(Rows, Row, QStringLiteral("endra")));
    SetUserData(textOf(Rows, Row, QStringLiteral("brukardata")));
    m_writeable = writeableOf(Rows, Row);
    // Pictures are chosen at the end, once table id and shortcut type are known; a detached entry
    // finds no table and takes the fallback picture.
    UpdateImages();
    SetLoading(false);
}

void TKavDBSelectionObject::updateTypeColumn()
{
    // "Ukjent tabelltype" is shown for ids below 1, without a controller or model, or for a table
    // the model lacks.
    TKavMetaData_Table *table = tableOf(GetMetaController(), m_tableId);
    SubItems()[0] = table ? table->DisplayName() : QStringLiteral("Ukjent tabelltype");
}

void TKavDBSelectionObject::SetListId(int Value)
{
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre id-nummeret på lista"));
    m_listId = Value;
}

void TKavDBSelectionObject::SetShortcutType(const QString &Value)
{
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre snarveiinformasjon"));
    m_shortcutType = Value;
}

void TKavDBSelectionObject::SetShortcutListId(int Value)
{
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre snarveiinformasjon"));
    m_shortcutListId = Value;
}

void TKavDBSelectionObject::SetShortcutDirectoryId(int Value)
{
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre snarveiinformasjon"));
    m_shortcutDirectoryId = Value;
}

void TKavDBSelectionObject::SetCreated(const QDateTime &Value)
{
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre tidspunkt for opprettelse eller endring"));
    m_created = Value;
}

void TKavDBSelectionObject::SetModified(const QDateTime &Value)
{
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre tidspunkt for opprettelse eller endring"));
    m_modified = Value;
}

void TKavDBSelectionObject::UpdateImages()
{
    // A directory shortcut takes picture 0, any other entry its table's picture, else 7.
    TKavMetaData_Table *table = tableOf(GetMetaController(), m_tableId);
    if (m_shortcutType == KavShortcutTypeDirectory())
        SetImageIndex(0);
    else
        SetImageIndex(table ? table->ImageIndex() : 7);
    // The overlay follows the shortcut type: 1 for none, 2 for a list shortcut, 0 for a directory
    // or search-form shortcut. Any other type leaves the overlay as it was.
    if (m_shortcutType.isEmpty())
        SetOverlayIndex(1);
    else if (m_shortcutType == KavShortcutTypeList())
        SetOverlayIndex(2);
    else if (m_shortcutType == KavShortcutTypeDirectory() ||
             m_shortcutType == KavShortcutTypeSearchForm())
        SetOverlayIndex(0);
    updateTypeColumn();
}

bool TKavDBSelectionObject::IsWriteable()
{
    // -1 means not known: liste_skrivbar is asked once and cached until owner, group or mode
    // change. A missing session fails RequireSession's assertion.
    if (m_writeable == -1) {
        const bool yes =
            KavListerCall(RequireSession(), QStringLiteral("liste_skrivbar"), {m_listId})
                .outValue(QStringLiteral("result"))
                .toBool();
        m_writeable = yes ? 1 : 0;
    }
    return m_writeable == 1;
}

void TKavDBSelectionObject::UpdateOperations()
{
    // Ignored while operations() reaches the list, so that reaching the list does not re-enter
    // this.
    if (m_updatingOperations)
        return;
    // Delete is enabled only with a session and the write right; the right may cost one server
    // call the first time.
    TKavDirectoryOperation *del = operations()->FindByName(KavDirectoryOperationDelete());
    if (del)
        del->Enabled = GetSession() && IsWriteable();
}

TKavDirectoryOperations *TKavDBSelectionObject::operations()
{
    // GetOperations runs UpdateOperations first; this reaches the list without.
    m_updatingOperations = true;
    // The flag is on only around GetOperations, so the UpdateOperations it runs returns at once.
    TKavDirectoryOperations *ops = GetOperations();
    m_updatingOperations = false;
    return ops;
}

void TKavDBSelectionObject::ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation)
{
    Q_UNUSED(Sender);
    if (Operation && Operation->Name == KavDirectoryOperationShortcut()) {
        auto *parent = dynamic_cast<TKavDBSelectionDirectoryObject *>(Parent());
        if (!parent)
            KavRaiseInternalError(QStringLiteral("Ugyldig typekonvertering"),
                                  QStringLiteral("TKavDBSelectionObject.ExecuteOperation"));
        // The shortcut is made in the same directory as the list, under no name of its own.
        parent->CreateListShortcut(m_listId, QString());
    } else if (Operation && Operation->Name == KavDirectoryOperationProperties() &&
               propertiesHook()) {
        propertiesHook()(this);
    }
}

void TKavDBSelectionObject::Delete(bool &Deleted)
{
    callAndCommit(QStringLiteral("liste_slett"), {m_listId});
    Deleted = true;
}

int TKavDBSelectionObject::AddObjects(int TableId, const QStringList &ObjectIDs,
                                      QStringList *AddedIDs)
{
    // Inserted in its own committed transaction. The ids the server added (p_addedids) are
    // appended to AddedIDs, and the number it refused is answered.
    const QString ids = KavDBListIdArray(ObjectIDs);
    const IKavDBServicesPtr session = RequireSession();
    PgResult inserted;
    KavRunCommitted(session, [&] {
        inserted = KavListerCall(session, QStringLiteral("liste_sett_inn"),
                                 {m_listId, TableId, ids, QVariant()});
    });
    if (AddedIDs)
        AddedIDs->append(KavDBListIdsOfArray(inserted.outValue(QStringLiteral("p_addedids"))));
    return KavDBListRefusedOf(inserted);
}

void TKavDBSelectionObject::RemoveObjects(int TableId, const QStringList &ObjectIDs)
{
    const QString ids = KavDBListIdArray(ObjectIDs);
    // Removes the given ids in one committed call; a refusal throws.
    callAndCommit(QStringLiteral("liste_ta_ut"), {m_listId, TableId, ids});
}

void TKavDBSelectionObject::MarkModified()
{
    // The server sets endra, and it is read back in the same transaction so the entry shows the
    // server's time. A missing row throws.
    const IKavDBServicesPtr session = RequireSession();
    QDateTime changed;
    KavRunCommitted(session, [&] {
        KavListerCall(session, QStringLiteral("liste_modifisert"), {m_listId});
        SqlStatement sql(QStringLiteral("select endra from lister__liste where liste_id = :id"),
                         QStringLiteral("TKavDBSelectionObject.MarkModified"));
        sql.bind(QStringLiteral("id"), m_listId);
        const PgResult rows = pgSession(session).execute(sql);
        if (rows.rowCount() != 1)
            throw EKavError(QStringLiteral("Fant ikke lista (liste_id %1)").arg(m_listId));
        changed = timeOf(rows, 0, QStringLiteral("endra"));
    });
    // Loading is switched on just around SetModified, which throws otherwise, then restored to
    // what it was.
    const bool wasLoading = m_loading;
    m_loading = true;
    SetModified(changed);
    m_loading = wasLoading;
}

// --- drops on a list

bool TKavDBSelectionObject::AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift)
{
    Q_UNUSED(Shift);
    const TKavDBDragSource source = KavReadDBDragSource(Source);
    // Only a pick list (no query, no shortcut) takes members.
    if (!source.IsTableObjects || source.IDs.isEmpty() || !m_shortcutType.isEmpty() ||
        m_listKind != 0)
        return false;
    // A list with table id 0 takes rows of any table; otherwise only rows of its own table.
    if (m_tableId != 0 && source.TableId != m_tableId)
        return false;
    // The right is asked last, since it may cost a server call.
    return IsWriteable();
}

void TKavDBSelectionObject::GetDropOperations(TKavDirectoryOperations *Operations,
                                              const TKavDropped &Dropped, TShiftState Shift)
{
    Q_UNUSED(Shift);
    // Offered whenever table rows are dragged; AcceptsDrop has already filtered the drop.
    if (KavReadDBDragSource(Dropped.Source).IsTableObjects)
        Operations->Add(KavExplorerMenuAddToList(), QStringLiteral("Legg til liste"), true, true,
                        true);
}

void TKavDBSelectionObject::ExecuteDropOperation(QObject *Sender, TKavDirectoryOperation *Operation,
                                                 const TKavDropped &Dropped)
{
    Q_UNUSED(Sender);
    if (!Operation || Operation->Name != KavExplorerMenuAddToList() || !IsWriteable())
        return;
    const TKavDBDragSource source = KavReadDBDragSource(Dropped.Source);
    if (!source.IsTableObjects)
        return;
    QStringList added;
    const int refused = AddObjects(source.TableId, source.IDs, &added);
    // The refused count is shown against the number of ids dropped, with the list's name and
    // table.
    KavShowDBListRefused(refused, int(source.IDs.size()), GetName(), source.TableId,
                         GetMetaController());
}

// ------------------------------------------------------------------ handle

TKavDBSelectionObjectImp::TKavDBSelectionObjectImp(TKavDBSelectionObject *Object)
    : TKavDirectoryContentObjectImp(Object)
{}

TKavDBSelectionObject *TKavDBSelectionObjectImp::entry() const
{
    // GetContentObject is called on a non-const handle, hence the const_cast. The assertion holds
    // as long as the handle belongs to a list entry.
    auto *self = const_cast<TKavDBSelectionObjectImp *>(this);
    auto *object = dynamic_cast<TKavDBSelectionObject *>(self->GetContentObject());
    KAV_ASSERT(object, QStringLiteral("The handle's entry is no list entry"));
    return object;
}

int TKavDBSelectionObjectImp::GetListId() const
{
    return entry()->GetListId();
}

QString TKavDBSelectionObjectImp::GetName() const
{
    return entry()->Name();
}

QString TKavDBSelectionObjectImp::GetQuery() const
{
    return entry()->GetQuery();
}

int TKavDBSelectionObjectImp::GetTableId() const
{
    return entry()->GetTableId();
}

quint8 TKavDBSelectionObjectImp::GetListKind() const
{
    return entry()->GetListKind();
}

bool TKavDBSelectionObjectImp::GetWriteable() const
{
    return entry()->IsWriteable();
}

QString TKavDBSelectionObjectImp::GetComment() const
{
    return entry()->GetComment();
}

IKavTableObjectIteratorPtr TKavDBSelectionObjectImp::GetObjectIterator()
{
    TKavDBSelectionObject *list = entry();
    TKAV_MetaController *controller = list->GetMetaController();
    // The member iterator needs the loaded model and the entry's session; either one missing fails
    // an assertion.
    KAV_ASSERT(controller && controller->MetaData(),
               "TKavDBSelectionObjectImp.GetObjectIterator: the metadata model");
    return std::make_shared<TKavDBListObjectIterator>(*this, controller->MetaData(),
                                                      &pgSession(list->RequireSession()));
}

QString TKavDBSelectionObjectImp::GetObjectIDsSQLQuery() const
{
    TKavDBSelectionObject *list = entry();
    TKAV_MetaController *controller = list->GetMetaController();
    // Without a controller the SQL is built with no model.
    return KavDBListObjectIDsSQL(list->GetListId(), list->GetTableId(), list->GetQuery(),
                                 controller ? controller->MetaData() : nullptr);
}

void TKavDBSelectionObjectImp::SetQuery(const QString &Query)
{
    entry()->SetQuery(Query);
}

bool TKavDBSelectionObjectImp::RemoveObject(int TableID, const QStringList &IDs)
{
    // Errors are shown by KavListShowingErrors instead of thrown, and its answer is returned.
    return KavListShowingErrors([&] { entry()->RemoveObjects(TableID, IDs); });
}

bool TKavDBSelectionObjectImp::AddObjects(int TableID, const QStringList &IDs, QStringList *Added)
{
    // The same for adding, including the message about refused ids; the added ids go to Added when
    // it is given.
    return KavListShowingErrors([&] {
        TKavDBSelectionObject *list = entry();
        QStringList added;
        const int refused = list->AddObjects(TableID, IDs, &added);
        if (Added)
            Added->append(added);
        KavShowDBListRefused(refused, int(IDs.size()), list->GetName(), TableID,
                             list->GetMetaController());
    });
}

} // namespace kav
