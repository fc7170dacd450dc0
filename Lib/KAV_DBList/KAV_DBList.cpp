/*
 * Keeps a stored object list in the database and mirrors it in a row of a QStandardItemModel.
 * TKavDBList loads its fields with LoadFromDatabase and sends most changes through server routines
 * of the list package. Each write runs in a savepoint or transaction that is then committed, after
 * which directory listeners hear about the change so that views of the list's folder can refresh.
 * Members come from one of three sources chosen by KavDBListKindOfQuery: the stored member rows, a
 * plain SQL select, or an XML saved search turned into SQL. TKavDBListObjectIterator reads all ids
 * at once and steps through them. A keeper stored in the model item holds the list alive while its
 * row exists and tells the list when it goes.
 */
#include "Lib/KAV_DBList/KAV_DBList.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Platform/KavExceptions.h"
#include "Platform/KavSavepoint.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QImage>
#include <QStandardItem>
#include <QStandardItemModel>

#include <charconv>
#include <map>
#include <vector>

namespace kav {

namespace {

// Server package that every call() is addressed to.
const QString kPackage = QStringLiteral("lister__pakke");
const QString kSavepoint = QStringLiteral("kav_liste_endring");
const QString kClass = QStringLiteral("TKavDBList");

// Empty until KavSetDBListPropertiesDialog installs a dialog; ShowProperties raises an internal
// error while it is empty.
TKavDBListPropertiesHook &propertiesDialog()
{
    static TKavDBListPropertiesHook dialog;
    return dialog;
}

// A NULL column reads as 0 here, and as an empty string in textOf.
int intOf(const PgResult &r, int row, const QString &column)
{
    const int col = r.columnIndex(column);
    return r.isNull(row, col) ? 0 : r.value(row, col).toInt();
}

QString textOf(const PgResult &r, int row, const QString &column)
{
    const int col = r.columnIndex(column);
    return r.isNull(row, col) ? QString() : r.text(row, col);
}

// Tokens start at 1 and only grow, so a token that has been removed is not handed out again.
struct DirectoryListeners
{
    int next = 1;
    std::map<int, TKavDBListDirectoryListener> listeners;
};

DirectoryListeners &directoryListeners()
{
    static DirectoryListeners listeners;
    return listeners;
}

} // namespace

// ------------------------------------------------------------------ listeners

int KavAddDBListDirectoryListener(TKavDBListDirectoryListener Listener)
{
    DirectoryListeners &all = directoryListeners();
    const int token = all.next++;
    all.listeners.emplace(token, std::move(Listener));
    return token;
}

void KavRemoveDBListDirectoryListener(int Token)
{
    // Erasing a token that is not present does nothing.
    directoryListeners().listeners.erase(Token);
}

void KavNotifyDBListDirectoryChanged(int DirectoryId)
{
    // A listener may remove itself or another while it runs: each is looked
    // up again by its token.
    std::vector<int> tokens;
    // Listeners added while this loop runs are not in the snapshot and are first called on the
    // next notification.
    for (const auto &[token, listener] : directoryListeners().listeners)
        tokens.push_back(token);
    for (const int token : tokens) {
        const auto found = directoryListeners().listeners.find(token);
        if (found == directoryListeners().listeners.end())
            continue;
        // A copy, so a listener that erases its own map entry does not destroy the function while
        // it is running.
        const TKavDBListDirectoryListener listener = found->second;
        try {
            listener(DirectoryId);
        } catch (const std::exception &e) {
            KavShowListError(e);
        }
    }
}

// ------------------------------------------------------------------ builders

quint8 KavDBListKindOfQuery(const QString &Query)
{
    // Kind 0 is an empty query, meaning the stored members; kind 2 is text whose first seven
    // characters after trimming are "<QUERY>" in any case, such as "  <query>..."; anything else
    // is kind 1. A string of only spaces is therefore kind 1.
    if (Query.isEmpty())
        return 0;
    return Query.trimmed().left(7).toUpper() == QStringLiteral("<QUERY>") ? 2 : 1;
}

SqlStatement KavDBListLoadStatement(int ListId)
{
    // skrivbar is worked out on the server for this list id.
    SqlStatement sql(QStringLiteral("select namn, katalog_id, usr, gruppe_id, modus, tabell_id, "
                                    "sporring, kommentar, "
                                    "lister__pakke.liste_skrivbar(liste_id) as skrivbar "
                                    "from lister__liste where liste_id = :liste_id"),
                     QStringLiteral("TKavDBList.LoadFromDatabase"));
    sql.bind(QStringLiteral("liste_id"), ListId);
    return sql;
}

QString KavDBListWriteableColumn()
{
    // Column expression that other queries can use to read whether a list is writeable.
    return QStringLiteral("lister__pakke.kan_skrive(usr, gruppe_id, modus) as skrivbar");
}

SqlStatement KavDBListMembersStatement(int ListId)
{
    SqlStatement sql(QStringLiteral("select liste_id, tabell_id, objekt_id from lister__listedata "
                                    "where liste_id = :liste_id"),
                     QStringLiteral("TKavDBListObjectIterator.First"));
    sql.bind(QStringLiteral("liste_id"), ListId);
    return sql;
}

QString KavDBListObjectIDsSQL(int ListId, int TableId, const QString &Query,
                              const std::shared_ptr<IKAVMetaData> &MetaData)
{
    switch (KavDBListKindOfQuery(Query)) {
    case 0:
        // ListId is an int, so pasting it into the text cannot carry anything other than digits.
        return QStringLiteral("select objekt_id from lister__listedata where liste_id = ") +
               QString::number(ListId);
    // Plain list SQL goes through KavCheckedListSelect before it is used.
    case 1: return KavCheckedListSelect(Query);
    default:
        // Only a saved search needs the metadata; GetObjectIDsSQLQuery passes null for the other
        // kinds.
        KAV_ASSERT(MetaData, "KavDBListObjectIDsSQL: the metadata model of a saved search");
        return KavGetSQLFromQueryXML(MetaData, TableId, Query);
    }
}

QString KavDBListIdArray(const QStringList &IDs)
{
    // Written digit by digit: lists of a hundred thousand ids are common.
    // Every id is a bigint, as the collection's keys are.
    QString text;
    // Room for about nine characters per id plus the braces; longer ids make the string grow as
    // usual.
    text.reserve(IDs.size() * 9 + 2);
    text += QLatin1Char('{');
    char digits[24];
    bool first = true;
    for (const QString &id : IDs) {
        bool ok = false;
        // Surrounding spaces are allowed: the list {"7", " 12"} becomes "{7,12}". A value such as
        // "4x" throws before any text is returned.
        const qlonglong value = QStringView(id).trimmed().toLongLong(&ok);
        if (!ok)
            throw EKavError(QStringLiteral("'%1' er ikke et gyldig heltall").arg(id));
        if (!first)
            text += QLatin1Char(',');
        first = false;
        // 24 bytes hold any 64-bit value with its sign, which is at most 20 characters.
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        text += QLatin1StringView(digits, written.ptr - digits);
    }
    text += QLatin1Char('}');
    return text;
}

QStringList KavDBListIdsOfArray(const QVariant &Value)
{
    QStringList ids;
    // An invalid or null value gives an empty list.
    if (!Value.isValid() || Value.isNull())
        return ids;
    // Null elements of a variant list are skipped.
    if (Value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : Value.toList())
            if (!v.isNull())
                ids.append(v.toString());
        return ids;
    }
    if (Value.typeId() == QMetaType::QStringList)
        return Value.toStringList();
    const QString text = Value.toString();
    QStringView rest = QStringView(text).trimmed();
    // Text is read as an array literal whose braces are optional: "{3,NULL,5}" gives "3" and "5",
    // and empty parts such as the one in "3,,5" are skipped.
    if (rest.startsWith(QLatin1Char('{')) && rest.endsWith(QLatin1Char('}')))
        rest = rest.mid(1, rest.size() - 2);
    ids.reserve(rest.count(QLatin1Char(',')) + 1);
    for (const QStringView part : rest.tokenize(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringView id = part.trimmed();
        if (!id.isEmpty() && id.compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0)
            ids.append(id.toString());
    }
    return ids;
}

// ------------------------------------------------------------------ iterator

TKavDBListObjectIterator::TKavDBListObjectIterator(const IKavDBList &List,
                                                   std::shared_ptr<IKAVMetaData> MetaData,
                                                   PgSession *Session)
    : m_metaData(std::move(MetaData)), m_session(Session), m_kind(List.GetListKind()),
      m_listId(List.GetListId()), m_tableId(List.GetTableId())
{
    KAV_ASSERT(m_session, "TKavDBListObjectIterator: Session");
    KAV_ASSERT(m_metaData, "TKavDBListObjectIterator: MetaData");
    // Kind 0 needs no SQL text, because read builds the member statement itself.
    if (m_kind != 0)
        m_sql = List.GetObjectIDsSQLQuery();
    // Reads at once, so the ids are ready before First is called.
    read();
}

TKavDBListObjectIterator::~TKavDBListObjectIterator() = default;

void TKavDBListObjectIterator::read()
{
    // Cleared first, so each read starts from nothing and the position goes back to the start.
    m_ids.clear();
    m_tableIds.clear();
    m_current = 0;
    PgResult rows;
    if (m_kind == 0) {
        rows = m_session->execute(KavDBListMembersStatement(m_listId));
    } else if (m_kind == 1) {
        // Whoever wrote the list's SQL is not whoever runs it: it runs alone
        // in a transaction the server keeps from writing.
        m_session->beginReadOnlyTransaction();
        try {
            rows = m_session->execute(
                SqlStatement(m_sql, QStringLiteral("TKavDBListObjectIterator.First")));
        } catch (...) {
            // An error from the rollback is swallowed, so the original error is the one that
            // propagates.
            try {
                m_session->rollback();
            } catch (...) {
            }
            throw;
        }
        // The read-only transaction is rolled back even on success; the rows have already been
        // fetched into rows.
        m_session->rollback();
    } else {
        // SQL generated from a saved search runs directly, without the read-only transaction.
        rows = m_session->execute(
            SqlStatement(m_sql, QStringLiteral("TKavDBListObjectIterator.First")));
    }
    // For SQL kinds the first column is taken as the id whatever its name, and every row gets the
    // list's own table id.
    const int idColumn = m_kind == 0 ? rows.columnIndex(QStringLiteral("objekt_id")) : 0;
    const int tableColumn = m_kind == 0 ? rows.columnIndex(QStringLiteral("tabell_id")) : -1;
    // A result with no columns leaves both arrays empty, so the iterator is at Eof.
    if (rows.columnCount() == 0)
        return;
    m_ids.reserve(rows.rowCount());
    for (int row = 0; row < rows.rowCount(); ++row) {
        // Rows with a NULL id are skipped in both arrays together, so m_ids and m_tableIds stay
        // aligned index by index.
        if (rows.isNull(row, idColumn))
            continue;
        // toLongLong gives 0 for text it cannot parse.
        m_ids.append(rows.text(row, idColumn).toLongLong());
        m_tableIds.append(tableColumn >= 0 ? rows.value(row, tableColumn).toInt() : m_tableId);
    }
}

TKavMetaData_Table *TKavDBListObjectIterator::GetCurrentTable() const
{
    if (Eof())
        throw EKavError(QStringLiteral("Iterator EOF"));
    // Each member's own table is looked up, so a list with members from several tables resolves
    // each member correctly.
    return m_metaData->FindTableByID(m_tableIds.at(m_current));
}

TKavMetaData_Table *TKavDBListObjectIterator::GetCommonTable() const
{
    // A list with table id 0 has no common table and answers null.
    return m_tableId > 0 ? m_metaData->FindTableByID(m_tableId) : nullptr;
}

QString TKavDBListObjectIterator::GetCurrentID() const
{
    if (Eof())
        throw EKavError(QStringLiteral("Iterator EOF"));
    return QString::number(m_ids.at(m_current));
}

bool TKavDBListObjectIterator::First()
{
    // Runs the query again, so First sees members changed since construction; the SQL text is
    // still the one copied in the constructor.
    read();
    return !Eof();
}

bool TKavDBListObjectIterator::Next()
{
    // Next at the end stays at the end and keeps answering false.
    if (!Eof())
        ++m_current;
    return !Eof();
}

bool TKavDBListObjectIterator::Eof() const
{
    return m_current >= m_ids.size();
}

// ------------------------------------------------------------------ keeper

TKavDBListInterfaceKeeper::TKavDBListInterfaceKeeper(IKavDBListInternalPtr List,
                                                     std::function<void()> OnGone)
    : m_list(std::move(List)), m_onGone(std::move(OnGone))
{
    // The keeper holds a strong reference to the list for as long as the keeper lives.
    KAV_ASSERT(m_list, "TKavDBListInterfaceKeeper: List");
}

TKavDBListInterfaceKeeper::~TKavDBListInterfaceKeeper()
{
    // Runs when the last shared pointer to the keeper goes, for example when the item's data is
    // cleared or its row is removed.
    if (m_onGone)
        m_onGone();
}

namespace {
// Searches every row and column depth-first, so the cost grows with the size of the model.
bool holdsItem(const QStandardItem *parent, const QStandardItem *wanted)
{
    for (int row = 0; row < parent->rowCount(); ++row)
        for (int column = 0; column < parent->columnCount(); ++column) {
            const QStandardItem *child = parent->child(row, column);
            if (child && (child == wanted || holdsItem(child, wanted)))
                return true;
        }
    return false;
}
} // namespace

TKavDBListKeeperPtr KavDBListKeeperOf(const QStandardItem *Item)
{
    if (!Item)
        return nullptr;
    const QVariant data = Item->data(KavDBListKeeperRole);
    // Items that carry no keeper answer null.
    return data.canConvert<TKavDBListKeeperPtr>() ? data.value<TKavDBListKeeperPtr>() : nullptr;
}

// ------------------------------------------------------------------ choices

TKavDBListChoices KavDBListReadChoices(PgSession &Session)
{
    TKavDBListChoices choices;
    const QString origin = QStringLiteral("TKavDBList.ShowProperties");
    // Columns are read by position, in the order of each select list.
    const PgResult users = Session.execute(SqlStatement(
        QStringLiteral("select usr, namn from lister__brukarar order by namn"), origin));
    for (int row = 0; row < users.rowCount(); ++row)
        choices.Users.append({users.text(row, 0), users.text(row, 1)});
    const PgResult groups = Session.execute(
        SqlStatement(QStringLiteral("select t1.gruppe_id, gruppe from lister__grupper t1, "
                                    "lister__brukar_gruppe t2 where t1.gruppe_id = t2.gruppe_id "
                                    "and usr = user order by gruppe"),
                     origin));
    for (int row = 0; row < groups.rowCount(); ++row)
        choices.Groups.append({groups.value(row, 0).toInt(), groups.text(row, 1)});
    const PgResult modes = Session.execute(SqlStatement(
        QStringLiteral("select modus_id, modus from lister__modus order by modus_id"), origin));
    for (int row = 0; row < modes.rowCount(); ++row)
        choices.Modes.append({modes.value(row, 0).toInt(), modes.text(row, 1)});
    return choices;
}

void KavSetDBListPropertiesDialog(TKavDBListPropertiesHook Dialog)
{
    propertiesDialog() = std::move(Dialog);
}

// ------------------------------------------------------------------ the list

TKavDBList::TKavDBList(PgSession *Session, TKAV_MetaController *MetaController)
    : m_session(Session), m_metaController(MetaController)
{
    KAV_ASSERT(Session, "TKavDBList: Session");
    KAV_ASSERT(MetaController, "TKavDBList: MetaController");
}

TKavDBList::~TKavDBList() = default;

std::shared_ptr<TKavDBList> TKavDBList::Create(PgSession *Session,
                                               TKAV_MetaController *MetaController)
{
    return std::make_shared<TKavDBList>(Session, MetaController);
}

quint8 TKavDBList::GetListKind() const
{
    // Derived from the query text on every call rather than stored.
    return KavDBListKindOfQuery(m_query);
}

IKavTableObjectIteratorPtr TKavDBList::GetObjectIterator()
{
    // The iterator copies the list's kind, id, table id and SQL now, so later changes to the list
    // do not reach an iterator that already exists.
    return std::make_shared<TKavDBListObjectIterator>(*this, m_metaController->MetaData(),
                                                      m_session);
}

QString TKavDBList::GetObjectIDsSQLQuery() const
{
    std::shared_ptr<IKAVMetaData> meta;
    if (GetListKind() == 2) {
        KAV_ASSERT(m_metaController, "TKavDBList.GetObjectIDsSQLQuery: MetaController");
        meta = m_metaController->MetaData();
        KAV_ASSERT(meta, "TKavDBList.GetObjectIDsSQLQuery: MetaData");
    }
    return KavDBListObjectIDsSQL(m_listId, m_tableId, m_query, meta);
}

void KavShowListError(const std::exception &e)
{
    KavShowError(e);
}

int KavDBListRefusedOf(const PgResult &Inserted)
{
    // The server's count of ids it did not insert.
    return Inserted.outValue(QStringLiteral("p_avviste")).toInt();
}

void KavShowDBListRefused(int Refused, int Given, const QString &ListName, int TableId,
                          TKAV_MetaController *MetaController)
{
    // Nothing is shown when no id was refused.
    if (Refused <= 0)
        return;
    const IKAVMetaDataPtr meta = MetaController ? MetaController->MetaData() : nullptr;
    const TKavMetaData_Table *table = meta ? meta->FindTableByID(TableId) : nullptr;
    const QString where = table ? QStringLiteral("tabellen \"%1\"").arg(table->DisplayName())
                                : QStringLiteral("tabell %1").arg(TableId);
    // Picks the singular or plural pronoun for the Norwegian message.
    const bool one = Refused == 1;
    presentDialog(kavDialogRequest(
        TMsgDlgType::mtWarning,
        QStringLiteral("%1 av %2 objekter ble ikke lagt til i lista \"%3\": %4 finnes ikke i "
                       "%5. %6 kan høre til en annen tabell, eller være slettet.")
            .arg(Refused)
            .arg(qMax(Given, Refused))
            .arg(ListName, one ? QStringLiteral("det") : QStringLiteral("de"), where,
                 one ? QStringLiteral("Det") : QStringLiteral("De"))));
}

bool KavListShowingErrors(const std::function<void()> &Work)
{
    try {
        Work();
        return true;
    } catch (const EKavAbort &) {
        return false;
    } catch (const std::exception &e) {
        KavShowListError(e);
        return false;
    }
}

void KavRunCommitted(PgSession &Session, const std::function<void()> &Work)
{
    // The commit is skipped when Work throws, because the exception leaves before this line.
    KavRunInSavepointOrTransaction(Session, kSavepoint, Work);
    Session.commit();
}

PgResult TKavDBList::call(const QString &Routine, const QVariantList &Args)
{
    // Each call is labelled TKavDBList.<routine>.
    ServerCall serverCall(kPackage, Routine, kClass + QLatin1Char('.') + Routine);
    for (const QVariant &arg : Args)
        serverCall.arg(arg);
    return m_session->call(serverCall);
}

void TKavDBList::write(const QString &Routine, const QVariant &Value)
{
    // The list id is always the first argument; listeners are told only after the commit has
    // returned.
    KavRunCommitted(*m_session, [&] { call(Routine, {m_listId, Value}); });
    KavNotifyDBListDirectoryChanged(m_directoryId);
}

template<typename T>
bool TKavDBList::assign(T &Field, const T &Value, const QString &Routine)
{
    // An unchanged value makes no server call and returns false, so the setters skip UpdateItem.
    if (Value == Field)
        return false;
    // While loading, fields change only locally.
    if (!m_loading)
        write(Routine, Value);
    // The field changes only after the write succeeds; if the write throws, it keeps its old
    // value.
    Field = Value;
    return true;
}

void TKavDBList::SetName(const QString &Value)
{
    if (assign(m_name, Value, QStringLiteral("liste_namn")))
        UpdateItem();
}

void TKavDBList::SetComment(const QString &Value)
{
    if (assign(m_comment, Value, QStringLiteral("liste_kommentar")))
        UpdateItem();
}

void TKavDBList::SetQuery(const QString &Query)
{
    // Query, owner, group and mode are not shown on the item, so these setters do not refresh it.
    assign(m_query, Query, QStringLiteral("liste_sporring"));
}

void TKavDBList::SetOwner(const QString &Value)
{
    assign(m_owner, Value, QStringLiteral("liste_eigar"));
}

void TKavDBList::SetGroupId(int Value)
{
    assign(m_groupId, Value, QStringLiteral("liste_gruppe"));
}

void TKavDBList::SetMode(int Value)
{
    assign(m_mode, Value, QStringLiteral("liste_modus"));
}

void TKavDBList::SetTableId(int Value)
{
    // The table id changes only locally; no server call is made.
    if (Value == m_tableId)
        return;
    m_tableId = Value;
    UpdateItem();
}

void TKavDBList::SetSession(PgSession *Session)
{
    KAV_ASSERT(Session, "TKavDBList.SetSession: Session");
    m_session = Session;
}

QStandardItem *TKavDBList::GetItem() const
{
    return m_item;
}

QStandardItem *TKavDBList::GetParentNode() const
{
    // The remembered node is returned only while a search from its model's root still finds it;
    // otherwise the answer is null.
    if (!m_parentModel || !m_parentNode ||
        !holdsItem(m_parentModel->invisibleRootItem(), m_parentNode))
        return nullptr;
    return m_parentNode;
}

void TKavDBList::SetItem(QStandardItem *Item)
{
    KAV_ASSERT(!Item || Item->model(), "TKavDBList.SetItem: an item of a model");
    // The old item may hold the last reference to this list.
    const std::shared_ptr<TKavDBList> self = weak_from_this().lock();
    // The list must have been made by Create or another shared pointer; otherwise the lock is
    // empty.
    KAV_ASSERT(self, "TKavDBList.SetItem: the list must be held by a shared pointer");
    if (Item != m_item) {
        if (m_item)
            m_item->setData(QVariant(), KavDBListKeeperRole); // forgets m_item
        m_item = nullptr;
        if (Item) {
            // The keeper tells this list when it goes; it holds the list, so
            // the list is there to hear it.
            const quint64 generation = ++m_itemGeneration;
            // The generation keeps a stale keeper from clearing a newer item. Item A gets
            // generation 1; if a copy of A's keeper outlives its data, item B later gets
            // generation 2. When A's keeper finally goes, 1 does not equal 2, so m_item stays B.
            auto keeper = std::make_shared<TKavDBListInterfaceKeeper>(self, [this, generation] {
                if (m_itemGeneration == generation) {
                    m_item = nullptr;
                    ++m_itemGeneration;
                }
            });
            Item->setData(QVariant::fromValue(keeper), KavDBListKeeperRole);
            m_item = Item;
        }
    }
    // Runs even when the item did not change, which refreshes its text and icon.
    UpdateItem();
}

void TKavDBList::SetParentNode(QStandardItem *Node)
{
    // The same node again does nothing; a null node always goes on.
    if (Node && Node == GetParentNode())
        return;
    const int directoryId = Node ? Node->data(KavDBListDirectoryIdRole).toInt() : 0;
    const int left = m_directoryId;
    // Only a real move outside loading calls the server; a null node just forgets the parent and
    // keeps the directory id.
    const bool moved = !m_loading && Node;
    if (moved)
        KavRunCommitted(*m_session, [&] {
            call(QStringLiteral("liste_katalog"), {m_listId, directoryId});
        });
    m_parentModel = Node ? Node->model() : nullptr;
    m_parentNode = Node;
    if (Node)
        m_directoryId = directoryId;
    if (moved) {
        // Both the old and the new folder are told, but only once when they are the same folder.
        KavNotifyDBListDirectoryChanged(left);
        if (directoryId != left)
            KavNotifyDBListDirectoryChanged(directoryId);
    }
}

void TKavDBList::UpdateItem()
{
    QStandardItem *item = GetItem();
    if (!item)
        return;
    QStandardItemModel *model = item->model();
    item->setText(m_name);
    // Top-level items have no parent, so the model's invisible root stands in for it.
    QStandardItem *parent = item->parent() ? item->parent() : model->invisibleRootItem();
    const int row = item->row();
    // Missing cells in columns 1 and up are created, so the type and comment below have somewhere
    // to go.
    for (int column = 1; column < model->columnCount(); ++column)
        if (!parent->child(row, column))
            parent->setChild(row, column, new QStandardItem);
    // The table icons first: reading them gives the tables their image index.
    const QList<QImage> &images = m_metaController->GetMetaTableSmallImages();
    QString type;
    int image = KavDBListGenericImageIndex;
    // Table id 0 marks a list with no common table.
    if (m_tableId == 0) {
        type = QStringLiteral("Multiliste");
    } else {
        const IKAVMetaDataPtr meta = m_metaController->MetaData();
        TKavMetaData_Table *table = meta ? meta->FindTableByID(m_tableId) : nullptr;
        if (table) {
            type = table->DisplayName();
            image = table->ImageIndex();
        } else {
            type = QStringLiteral("(ukjent)");
        }
    }
    item->setData(image, KavDBListImageIndexRole);
    // An index outside the image list leaves the item without an icon.
    item->setData(image >= 0 && image < images.size() ? QVariant(images.at(image)) : QVariant(),
                  Qt::DecorationRole);
    if (QStandardItem *typeItem = parent->child(row, 1))
        typeItem->setText(type);
    if (QStandardItem *commentItem = parent->child(row, 2))
        commentItem->setText(m_comment);
}

bool TKavDBList::DeleteList()
{
    const KavDialogAnswer answer =
        presentDialog(kavDialogRequest(TMsgDlgType::mtConfirmation,
                                       QStringLiteral("Slett lista '%1'?").arg(m_name))
                          .withButtons({kavOkCaption(), kavCancelCaption()}, 0, 1));
    // Only the first button, OK, deletes; any other answer returns false without touching the
    // server.
    if (answer.button != 0)
        return false;
    // The delete is committed before the row goes; if the call throws, the row stays.
    KavRunCommitted(*m_session, [&] { call(QStringLiteral("liste_slett"), {m_listId}); });
    KavNotifyDBListDirectoryChanged(m_directoryId);
    if (QStandardItem *item = GetItem()) {
        // The row holds the keeper: keep this list alive until the end.
        const std::shared_ptr<TKavDBList> self = weak_from_this().lock();
        QStandardItem *parent =
            item->parent() ? item->parent() : item->model()->invisibleRootItem();
        // Removing the row destroys the keeper, and self keeps the list alive until this method
        // returns.
        parent->removeRow(item->row());
    }
    return true;
}

void TKavDBList::Reload()
{
    LoadFromDatabase(m_listId);
    UpdateItem();
}

void TKavDBList::LoadFromDatabase(int ListId)
{
    const PgResult rows = m_session->execute(KavDBListLoadStatement(ListId));
    // Zero or several rows raise an error and leave every field as it was.
    if (rows.rowCount() != 1)
        throw EKavError(
            QStringLiteral("Fant ikke lista (liste_id %1). Den kan være slettet.").arg(ListId),
            QStringLiteral("TKavDBList.LoadFromDatabase"));
    m_listId = ListId;
    m_name = textOf(rows, 0, QStringLiteral("namn"));
    m_directoryId = intOf(rows, 0, QStringLiteral("katalog_id"));
    m_owner = textOf(rows, 0, QStringLiteral("usr"));
    m_groupId = intOf(rows, 0, QStringLiteral("gruppe_id"));
    m_mode = intOf(rows, 0, QStringLiteral("modus"));
    m_tableId = intOf(rows, 0, QStringLiteral("tabell_id"));
    m_query = textOf(rows, 0, QStringLiteral("sporring"));
    m_comment = textOf(rows, 0, QStringLiteral("kommentar"));
    const int writeable = rows.columnIndex(QStringLiteral("skrivbar"));
    // NULL counts as not writeable.
    m_writeable = !rows.isNull(0, writeable) && rows.value(0, writeable).toBool();
}

void TKavDBList::CreateNew(int DirectoryId, int TableId)
{
    int newId = 0;
    KavRunCommitted(*m_session, [&] {
        // The first argument is null; the table id is passed only when it is 1 or more and is
        // otherwise left out.
        QVariantList args{QVariant(), DirectoryId};
        if (TableId >= 1)
            args.append(TableId);
        newId =
            call(QStringLiteral("liste_ny"), args).outValue(QStringLiteral("p_liste_id")).toInt();
    });
    // Reloads after the commit, so every field comes from the database, including the directory id
    // that is notified next.
    LoadFromDatabase(newId);
    KavNotifyDBListDirectoryChanged(m_directoryId);
}

bool TKavDBList::AddObjects(int TableID, const QStringList &IDs, QStringList *Added)
{
    // Any failure is shown and gives false, and an abort gives false without a message. An id that
    // is not a whole number throws before any server call.
    return KavListShowingErrors([&] {
        const QString ids = KavDBListIdArray(IDs);
        PgResult inserted;
        KavRunCommitted(*m_session, [&] {
            inserted = call(QStringLiteral("liste_sett_inn"), {m_listId, TableID, ids, QVariant()});
        });
        // Ids that the server reports as added are appended to whatever Added already holds.
        if (Added)
            Added->append(KavDBListIdsOfArray(inserted.outValue(QStringLiteral("p_addedids"))));
        KavShowDBListRefused(KavDBListRefusedOf(inserted), int(IDs.size()), m_name, TableID,
                             m_metaController);
    });
}

bool TKavDBList::RemoveObject(int TableID, const QStringList &IDs)
{
    return KavListShowingErrors([&] {
        const QString ids = KavDBListIdArray(IDs);
        KavRunCommitted(*m_session, [&] {
            call(QStringLiteral("liste_ta_ut"), {m_listId, TableID, ids});
        });
    });
}

bool TKavDBList::ShowProperties()
{
    if (!propertiesDialog())
        KavRaiseInternalError(QStringLiteral("Egenskapsdialogen for lister er ikke installert"),
                              QStringLiteral("TKavDBList.ShowProperties"));
    // The dialog answers nothing when the user cancels.
    const std::optional<TKavDBListProperties> values = propertiesDialog()(*this);
    if (!values)
        return false;
    ApplyProperties(*values);
    return true;
}

void TKavDBList::ApplyProperties(const TKavDBListProperties &Values)
{
    const bool nameChanged = Values.Name != m_name;
    const bool queryChanged = Values.Query != m_query;
    const bool commentChanged = Values.Comment != m_comment;
    // Owner, group and mode are optional; an absent value means it is left as it is.
    const bool ownerChanged = Values.Owner && *Values.Owner != m_owner;
    const bool groupChanged = Values.GroupId && *Values.GroupId != m_groupId;
    const bool modeChanged = Values.Mode && *Values.Mode != m_mode;
    if (!(nameChanged || queryChanged || commentChanged || ownerChanged || groupChanged ||
          modeChanged))
        return;
    // All changes go in one committed block, and the fields below change only after it returns, so
    // a failure leaves them as they were.
    KavRunCommitted(*m_session, [&] {
        if (nameChanged)
            call(QStringLiteral("liste_namn"), {m_listId, Values.Name});
        if (queryChanged)
            call(QStringLiteral("liste_sporring"), {m_listId, Values.Query});
        if (commentChanged)
            call(QStringLiteral("liste_kommentar"), {m_listId, Values.Comment});
        // The group and mode before the owner: once the list is given away,
        // only its new owner may change them.
        if (groupChanged)
            call(QStringLiteral("liste_gruppe"), {m_listId, *Values.GroupId});
        if (modeChanged)
            call(QStringLiteral("liste_modus"), {m_listId, *Values.Mode});
        if (ownerChanged)
            call(QStringLiteral("liste_eigar"), {m_listId, *Values.Owner});
    });
    if (nameChanged)
        m_name = Values.Name;
    if (queryChanged)
        m_query = Values.Query;
    if (commentChanged)
        m_comment = Values.Comment;
    if (groupChanged)
        m_groupId = *Values.GroupId;
    if (modeChanged)
        m_mode = *Values.Mode;
    if (ownerChanged)
        m_owner = *Values.Owner;
    UpdateItem();
    // One notification covers all the changes together.
    KavNotifyDBListDirectoryChanged(m_directoryId);
}

} // namespace kav
