#include "Platform/DataSet/DataSet.h"

#include "Platform/DataSet/DataSetCells.h"
#include "Platform/DataSet/DataSetRowStore.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <QMutex>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace kav {

namespace detail {

// What a row holds beyond its bytes as read: values of a row that is new or
// was written without being read again, and cached changes waiting for
// applyUpdates().
struct RowExtra
{
    std::vector<QVariant> base;                  // all columns; overrides the bytes
    std::vector<std::optional<QVariant>> cached; // changed columns only
    UpdateStatus status = UpdateStatus::Unmodified;
};

struct DataSetRow
{
    const char *raw = nullptr; // in the row store; null for rows not read
    std::unique_ptr<RowExtra> extra;
    quint64 id = 0; // the bookmark

    RowExtra &ensureExtra()
    {
        if (!extra)
            extra = std::make_unique<RowExtra>();
        return *extra;
    }
    bool hasBase() const { return extra && !extra->base.empty(); }
    bool hasCached() const { return extra && !extra->cached.empty(); }
    UpdateStatus status() const { return extra ? extra->status : UpdateStatus::Unmodified; }
};

struct DataSetTableInfo
{
    unsigned oid = 0;
    QString qualified;   // quoted, for statements
    QString displayName; // schema.table, for messages
    struct Column
    {
        QString name;
        bool notNull = false;
        bool hasDefault = false;
    };
    QHash<int, Column> columns; // by attribute number
    QStringList keyColumns;     // in key order
    std::vector<int> keyFields; // data field per key column, -1 when not in the result

    bool keyInResult() const
    {
        return !keyColumns.isEmpty() &&
               std::none_of(keyFields.begin(), keyFields.end(), [](int f) { return f < 0; });
    }
};

} // namespace detail

using detail::DataSetRow;
using detail::RowExtra;
using Changes = std::vector<std::optional<QVariant>>;

namespace {

constexpr int kAllRowsBatch = 10000;

// Cursor names are reused per session (the lowest number no open dataset of
// that session holds), so the statements that fetch are the same texts again
// and again and the session can keep them prepared.
QMutex g_cursorMutex;
QHash<const PgSession *, QSet<int>> g_cursorNumbers;

int acquireCursorNumber(const PgSession *session)
{
    QMutexLocker lock(&g_cursorMutex);
    QSet<int> &used = g_cursorNumbers[session];
    int n = 1;
    while (used.contains(n))
        ++n;
    used.insert(n);
    return n;
}

void releaseCursorNumber(const PgSession *session, int number)
{
    QMutexLocker lock(&g_cursorMutex);
    const auto it = g_cursorNumbers.find(session);
    if (it == g_cursorNumbers.end())
        return;
    it->remove(number);
    if (it->isEmpty())
        g_cursorNumbers.erase(it);
}

QStringList splitFieldList(const QString &fields)
{
    QStringList out;
    for (const QString &f : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = f.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

[[noreturn]] void throwLocked(const QString &origin)
{
    DatabaseError::Data d;
    d.kind = DbErrorKind::LockNotAvailable;
    d.sqlState = QStringLiteral("55P03");
    d.serverMessage = DoaTextFor(DoaText::RecordLocked);
    d.origin = origin;
    throw DatabaseError(d);
}

} // namespace

// ===================================================================== field

void DataSetField::setDisplayLabel(const QString &label)
{
    m_label = label;
    if (m_dataSet)
        m_dataSet->emitChange([ds = m_dataSet] { emit ds->fieldsChanged(); });
}

void DataSetField::setVisible(bool on)
{
    if (m_visible == on)
        return;
    m_visible = on;
    if (m_dataSet)
        m_dataSet->emitChange([ds = m_dataSet] { emit ds->fieldsChanged(); });
}

QVariant DataSetField::value() const
{
    return m_dataSet->fieldValueOf(*this);
}
QVariant DataSetField::oldValue() const
{
    return m_dataSet->fieldOldValueOf(*this);
}
bool DataSetField::isNull() const
{
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}
void DataSetField::setValue(const QVariant &value)
{
    m_dataSet->setFieldValue(*this, value);
}

QString DataSetField::asString() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}
int DataSetField::asInteger() const
{
    return value().toInt();
}
qint64 DataSetField::asLargeInt() const
{
    return value().toLongLong();
}
double DataSetField::asFloat() const
{
    return value().toDouble();
}
bool DataSetField::asBoolean() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QString)
        return v.toString() == QLatin1String("1") ||
               v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return v.toBool();
}
QDate DataSetField::asDate() const
{
    const QVariant v = value();
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}
QDateTime DataSetField::asDateTime() const
{
    const QVariant v = value();
    return v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
}
QByteArray DataSetField::asBytes() const
{
    const QVariant v = value();
    return v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
}
void DataSetField::setAsString(const QString &text)
{
    setValue(text);
}

// =================================================================== dataset

DataSet::DataSet(QObject *parent) : QObject(parent), m_store(std::make_unique<detail::RowStore>())
{
    static const int registered = qRegisterMetaType<kav::DataSetState>("kav::DataSetState");
    Q_UNUSED(registered);
}

DataSet::DataSet(PgSession *session, const QString &sql, QObject *parent) : DataSet(parent)
{
    m_session = session;
    m_sql = sql;
}

DataSet::~DataSet()
{
    if (m_session && m_transactionListener != 0)
        m_session->removeTransactionListener(m_transactionListener);
    m_transactionListener = 0;
    if (m_cursorNumber != 0 && m_session &&
        m_session->ownerThread() != std::this_thread::get_id()) {
        // Not ours to close from here; the name is free again all the same.
        releaseCursorNumber(m_session, m_cursorNumber);
        m_cursorNumber = 0;
    }
    if (m_master)
        m_master->m_details.removeAll(this);
    for (const auto &d : std::as_const(m_details))
        if (d)
            d->m_master = nullptr;
    // The cursor and a read transaction of our own end with us, quietly: a
    // destructor must not throw, and the server drops both with the
    // connection anyway.
    if (m_session && m_session->ownerThread() == std::this_thread::get_id()) {
        closeCursor();
        try {
            releaseReadTransaction();
        } catch (...) {
        }
    }
}

// --------------------------------------------------------------- definition

void DataSet::setSession(PgSession *session)
{
    if (session == m_session)
        return;
    KAV_ASSERT(!isActive(), "DataSet: the session of an open dataset cannot change");
    m_session = session;
    m_table.reset();
}

void DataSet::setSql(const QString &sql)
{
    if (sql == m_sql)
        return;
    if (isActive())
        close();
    m_sql = sql;
    m_table.reset();
}

void DataSet::setVariable(const QString &name, const QVariant &value)
{
    QString n = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    m_variables.insert(n.toLower(), value);
}

QVariant DataSet::variable(const QString &name) const
{
    QString n = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    return m_variables.value(n.toLower());
}

void DataSet::clearVariables()
{
    m_variables.clear();
}

void DataSet::setFetchBatchSize(int rows)
{
    m_batchSize = qMax(1, rows);
}

void DataSet::setUpdatingTable(const QString &table)
{
    m_updatingTable = table.trimmed();
    m_table.reset();
}

void DataSet::setReadOnly(bool on)
{
    if (on && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        cancel();
    m_readOnly = on;
    emitChange([this] { emit fieldsChanged(); });
}

void DataSet::setSequenceField(const QString &field, const QString &sequence)
{
    m_sequenceField = field.trimmed();
    m_sequence = sequence.trimmed();
}

void DataSet::setCachedUpdates(bool on)
{
    if (on == m_cachedUpdates)
        return;
    KAV_ASSERT(!updatesPending(), "DataSet: cached updates are pending");
    m_cachedUpdates = on;
}

void DataSet::addCalculatedField(const QString &name, FieldType type, int size,
                                 std::function<QVariant(const DataSet &)> calculate)
{
    KAV_ASSERT(calculate, "DataSet::addCalculatedField: no calculation");
    auto f = std::unique_ptr<DataSetField>(new DataSetField);
    f->m_name = f->m_columnName = name;
    f->m_type = type;
    f->m_size = size;
    f->m_kind = FieldKind::Calculated;
    f->m_readOnly = true;
    f->m_calc = std::move(calculate);
    m_definedFields.push_back(std::move(f));
}

void DataSet::addLookupField(const QString &name, FieldType type, int size,
                             const QString &keyFields, DataSet *lookupDataSet,
                             const QString &lookupKeyFields, const QString &lookupResultField)
{
    KAV_ASSERT(lookupDataSet != nullptr, "DataSet::addLookupField: no lookup dataset");
    auto f = std::unique_ptr<DataSetField>(new DataSetField);
    f->m_name = f->m_columnName = name;
    f->m_type = type;
    f->m_size = size;
    f->m_kind = FieldKind::Lookup;
    f->m_readOnly = true;
    f->m_keyFields = keyFields;
    f->m_lookupDataSet = lookupDataSet;
    f->m_lookupKeyFields = lookupKeyFields;
    f->m_lookupResult = lookupResultField;
    m_definedFields.push_back(std::move(f));
}

void DataSet::createInMemory(const QList<FieldDef> &fields)
{
    if (isActive())
        close();
    m_inMemory = true;
    m_memoryFields = fields;
}

// ------------------------------------------------------------ master/detail

void DataSet::setMaster(DataSet *master, const QStringList &masterFields,
                        const QStringList &detailFields)
{
    KAV_ASSERT(master != this, "DataSet: a dataset cannot be its own master");
    if (m_master) {
        m_master->m_details.removeAll(this);
        for (auto &c : m_masterConnection)
            disconnect(c);
    }
    m_master = master;
    m_masterFields = masterFields;
    m_detailFields = detailFields;
    if (!master)
        return;
    KAV_ASSERT(detailFields.isEmpty() || detailFields.size() == masterFields.size(),
               "DataSet::setMaster: master and detail fields differ in number");
    master->m_details.append(this);
    m_masterConnection[0] =
        connect(master, &DataSet::currentRowChanged, this, [this] { followMaster(); });
    m_masterConnection[1] = connect(master, &DataSet::dataReset, this, [this] { followMaster(); });
    m_masterConnection[2] = connect(master, &DataSet::rowChanged, this, [this](int row) {
        if (m_master && row == m_master->currentRow() && m_master->state() == DataSetState::Browse)
            followMaster();
    });
    m_masterConnection[3] = connect(master, &DataSet::stateChanged, this, [this](DataSetState s) {
        if (s == DataSetState::Inactive)
            followMaster();
    });
}

QList<DataSet *> DataSet::details() const
{
    QList<DataSet *> out;
    for (const auto &d : m_details)
        if (d)
            out << d.data();
    return out;
}

QList<IKavPendingEdits *> DataSet::DetailDataSets() const
{
    QList<IKavPendingEdits *> out;
    for (DataSet *d : details())
        out << d;
    return out;
}

void DataSet::followMaster()
{
    if (!m_master)
        return;
    if (!m_master->isActive()) {
        if (isActive())
            close();
        return;
    }
    if (!isActive())
        return;
    bool changed = false;
    for (int i = 0; i < m_masterFields.size(); ++i) {
        const DataSetField *mf = m_master->findField(m_masterFields.at(i));
        const QVariant v = (mf && !m_master->isEmpty()) ? mf->value() : QVariant();
        const QString bind = m_detailFields.value(i, m_masterFields.at(i));
        if (!detail::sameValue(variable(bind), v) || variable(bind).isValid() != v.isValid()) {
            setVariable(bind, v);
            changed = true;
        }
    }
    if (!changed)
        return;
    checkBrowseMode();
    close();
    open();
}

// ------------------------------------------------------------------ checks

void DataSet::checkThread() const
{
    if (m_session && m_session->ownerThread() != std::this_thread::get_id())
        throw EKavInternalError(
            QStringLiteral("Datasettet kan bare brukes fra tråden som eier sesjonen."),
            QStringLiteral("DataSet"));
}

void DataSet::checkActive() const
{
    if (!isActive())
        throw EKavError(QStringLiteral("Cannot perform this operation on a closed dataset"),
                        objectName().isEmpty() ? QStringLiteral("DataSet") : objectName());
}

void DataSet::checkSession() const
{
    KAV_ASSERT(m_session != nullptr, "DataSet: no session");
    checkThread();
}

void DataSet::requireWritable() const
{
    checkActive();
    if (m_readOnly)
        throw EKavError(QStringLiteral("Cannot modify a read-only dataset"),
                        QStringLiteral("DataSet"));
}

void DataSet::emitChange(const std::function<void()> &emitter)
{
    if (m_disableCount > 0)
        m_changedWhileDisabled = true;
    else
        emitter();
}

void DataSet::setState(DataSetState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emitChange([this, state] { emit stateChanged(state); });
}

int DataSet::addUpdateRecordHandler(std::function<void()> flush)
{
    const int id = m_nextUpdateRecordId++;
    m_updateRecordHandlers.append({id, std::move(flush)});
    return id;
}

void DataSet::removeUpdateRecordHandler(int id)
{
    for (int i = 0; i < m_updateRecordHandlers.size(); ++i)
        if (m_updateRecordHandlers.at(i).first == id) {
            m_updateRecordHandlers.removeAt(i);
            return;
        }
}

void DataSet::updateRecord()
{
    if (m_updatingRecord || (m_state != DataSetState::Edit && m_state != DataSetState::Insert))
        return;
    m_updatingRecord = true;
    try {
        const auto handlers = m_updateRecordHandlers;
        for (const auto &h : handlers)
            h.second();
    } catch (...) {
        m_updatingRecord = false;
        throw;
    }
    m_updatingRecord = false;
}

void DataSet::disableControls()
{
    ++m_disableCount;
}

void DataSet::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_changedWhileDisabled) {
        m_changedWhileDisabled = false;
        emit aboutToReset();
        emit dataReset();
        emit stateChanged(m_state);
        emit currentRowChanged(m_current);
    }
}

KavDataSetState DataSet::State() const
{
    switch (m_state) {
    case DataSetState::Inactive: return KavDataSetState::Inactive;
    case DataSetState::Browse: return KavDataSetState::Browse;
    case DataSetState::Edit: return KavDataSetState::Edit;
    case DataSetState::Insert: return KavDataSetState::Insert;
    }
    return KavDataSetState::Other;
}

// ----------------------------------------------------------------- fields

DataSetField *DataSet::field(int index) const
{
    KAV_ASSERT(index >= 0 && index < fieldCount(),
               QStringLiteral("DataSet: no field %1").arg(index));
    return m_fields[size_t(index)].get();
}

DataSetField *DataSet::findField(const QString &name) const
{
    const auto it = m_fieldIndex.constFind(name.toLower());
    return it == m_fieldIndex.cend() ? nullptr : m_fields[size_t(*it)].get();
}

DataSetField *DataSet::fieldByName(const QString &name) const
{
    DataSetField *f = findField(name);
    if (!f)
        throw EKavError(QStringLiteral("Field '%1' not found").arg(name),
                        objectName().isEmpty() ? QStringLiteral("DataSet") : objectName());
    return f;
}

QStringList DataSet::fieldNames() const
{
    QStringList out;
    for (const auto &f : m_fields)
        out << f->name();
    return out;
}

void DataSet::buildFields(const QList<ColumnInfo> &columns)
{
    m_fields.clear();
    m_fieldIndex.clear();
    m_columns = columns;
    m_binaryColumn.assign(size_t(columns.size()), false);
    for (int c = 0; c < columns.size(); ++c) {
        const ColumnInfo &col = columns.at(c);
        auto f = std::unique_ptr<DataSetField>(new DataSetField);
        f->m_dataSet = this;
        f->m_columnName = col.name;
        // A repeated column name (two tables' "id") stays readable under a
        // name of its own; the first keeps the plain name.
        QString name = col.name;
        for (int n = 1; m_fieldIndex.contains(name.toLower()); ++n)
            name = QStringLiteral("%1_%2").arg(col.name).arg(n);
        f->m_name = name;
        f->m_type = col.type;
        f->m_pgType = col.pgType;
        f->m_size = col.size;
        f->m_precision = col.precision;
        f->m_scale = col.scale;
        f->m_column = c;
        f->m_index = int(m_fields.size());
        m_fieldIndex.insert(name.toLower(), f->m_index);
        m_fields.push_back(std::move(f));
    }
    addDefinedFields();
}

void DataSet::addDefinedFields()
{
    for (const auto &def : m_definedFields) {
        auto f = std::unique_ptr<DataSetField>(new DataSetField(*def));
        f->m_dataSet = this;
        f->m_index = int(m_fields.size());
        if (!m_fieldIndex.contains(f->m_name.toLower()))
            m_fieldIndex.insert(f->m_name.toLower(), f->m_index);
        m_fields.push_back(std::move(f));
    }
}

// ------------------------------------------------------------ table info

namespace {

// Catalog answers per connection: a table's columns and key, and the table a
// name stands for. Datasets are opened again and again on the same tables;
// asking the catalog each time would double the cost of opening.
QMutex g_catalogMutex;
QHash<QString, std::shared_ptr<const detail::DataSetTableInfo>> g_tables;
QHash<QString, unsigned> g_tableNames;

QString connectionKey(const PgSession &s)
{
    return QStringLiteral("%1/%2/%3/")
        .arg(quintptr(&s))
        .arg(s.backendPid())
        .arg(s.logon().database);
}

unsigned tableOid(PgSession &session, const QString &name)
{
    const QString key = connectionKey(session) + name.toLower();
    {
        QMutexLocker lock(&g_catalogMutex);
        const auto it = g_tableNames.constFind(key);
        if (it != g_tableNames.cend())
            return *it;
    }
    SqlStatement s(QStringLiteral("select to_regclass(:kav_table)::oid"),
                   QStringLiteral("DataSet.UpdatingTable"));
    s.bind(QStringLiteral("kav_table"), name).setTransactionUse(TransactionUse::Reads);
    const unsigned oid = session.execute(s).scalar(0).toUInt();
    if (oid != 0) {
        QMutexLocker lock(&g_catalogMutex);
        g_tableNames.insert(key, oid);
    }
    return oid;
}

std::shared_ptr<const detail::DataSetTableInfo> describeTable(PgSession &session, unsigned oid)
{
    const QString key = connectionKey(session) + QString::number(oid);
    {
        QMutexLocker lock(&g_catalogMutex);
        const auto it = g_tables.constFind(key);
        if (it != g_tables.cend())
            return *it;
    }
    auto t = std::make_shared<detail::DataSetTableInfo>();
    t->oid = oid;
    SqlStatement s(
        QStringLiteral(
            "select n.nspname, c.relname, a.attnum, a.attname, a.attnotnull,"
            " (a.atthasdef or a.attidentity <> '' or a.attgenerated <> '') as hasdef,"
            " array_position(i.indkey::int2[], a.attnum) as keypos"
            " from pg_class c"
            " join pg_namespace n on n.oid = c.relnamespace"
            " join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped"
            " left join pg_index i on i.indrelid = c.oid and i.indisprimary"
            " where c.oid = :kav_oid order by a.attnum"),
        QStringLiteral("DataSet.TableInfo"));
    s.bind(QStringLiteral("kav_oid"), qlonglong(oid)).setTransactionUse(TransactionUse::Reads);
    const PgResult r = session.execute(s);
    QList<QPair<int, QString>> keys;
    QString rowidColumn;
    for (int i = 0; i < r.rowCount(); ++i) {
        if (i == 0) {
            t->displayName = r.text(0, 0) + QLatin1Char('.') + r.text(0, 1);
            t->qualified = detail::qualifiedName(r.text(0, 0), r.text(0, 1));
        }
        detail::DataSetTableInfo::Column col;
        col.name = r.text(i, 3);
        col.notNull = r.value(i, 4).toBool();
        col.hasDefault = r.value(i, 5).toBool();
        t->columns.insert(r.value(i, 2).toInt(), col);
        if (!r.isNull(i, 6))
            keys.append({r.value(i, 6).toInt(), col.name});
        if (col.name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0)
            rowidColumn = col.name;
    }
    std::sort(keys.begin(), keys.end());
    for (const auto &k : keys)
        t->keyColumns << k.second;
    // Tables without a primary key are written through their rowid column.
    if (t->keyColumns.isEmpty() && !rowidColumn.isEmpty())
        t->keyColumns << rowidColumn;
    if (r.rowCount() > 0) {
        QMutexLocker lock(&g_catalogMutex);
        g_tables.insert(key, t);
    }
    return t;
}

} // namespace

void DataSet::loadTableInfo()
{
    if (m_inMemory || !m_session)
        return;
    unsigned oid = 0;
    if (!m_updatingTable.isEmpty()) {
        oid = tableOid(*m_session, m_updatingTable);
        if (oid == 0)
            throw EKavError(QStringLiteral("Fant ikke tabellen %1").arg(m_updatingTable),
                            QStringLiteral("DataSet"));
    } else {
        for (const ColumnInfo &c : std::as_const(m_columns))
            if (c.tableOid != 0) {
                oid = c.tableOid;
                break;
            }
    }
    if (oid == 0) {
        m_table.reset();
        return;
    }
    if (!m_table || m_table->oid != oid)
        m_table = std::make_unique<detail::DataSetTableInfo>(*describeTable(*m_session, oid));
    // Which fields write to which column of the table.
    QSet<QString> taken;
    for (const auto &f : m_fields) {
        f->m_tableColumn.clear();
        f->m_key = false;
        if (f->m_kind != FieldKind::Data)
            continue;
        const ColumnInfo &c = m_columns.at(f->m_column);
        QString column;
        if (c.tableOid == m_table->oid)
            column = m_table->columns.value(c.tableColumn).name;
        if (column.isEmpty() || taken.contains(column))
            continue;
        taken.insert(column);
        f->m_tableColumn = column;
        f->m_key = m_table->keyColumns.contains(column);
    }
    m_table->keyFields.assign(size_t(m_table->keyColumns.size()), -1);
    for (int k = 0; k < m_table->keyColumns.size(); ++k)
        for (const auto &f : m_fields)
            if (f->m_tableColumn == m_table->keyColumns.at(k)) {
                m_table->keyFields[size_t(k)] = f->m_index;
                break;
            }
}

void DataSet::applyDictionaryRequired()
{
    if (!m_table)
        return;
    for (const auto &tc : std::as_const(m_table->columns)) {
        if (!tc.notNull || tc.hasDefault)
            continue;
        for (const auto &f : m_fields)
            if (f->m_tableColumn == tc.name &&
                f->m_name.compare(m_sequenceField, Qt::CaseInsensitive) != 0)
                f->m_required = true;
    }
}

void DataSet::requireKey(const char *what) const
{
    if (!m_table)
        throw EKavError(
            QStringLiteral("Datasettet har ingen tabell å %1 i.").arg(QString::fromUtf8(what)),
            QStringLiteral("DataSet"));
    if (m_table->keyColumns.isEmpty())
        throw EKavError(
            QStringLiteral("Tabellen %1 har ingen primærnøkkel.").arg(m_table->displayName),
            QStringLiteral("DataSet"));
    if (!m_table->keyInResult())
        throw EKavError(
            QStringLiteral("Spørringen henter ikke nøkkelen til tabellen %1 (%2).")
                .arg(m_table->displayName, m_table->keyColumns.join(QStringLiteral(", "))),
            QStringLiteral("DataSet"));
}

// ---------------------------------------------------------- open and close

SqlStatement DataSet::statement(const QString &text) const
{
    SqlStatement s(text, objectName().isEmpty() ? QStringLiteral("DataSet")
                                                : QStringLiteral("DataSet ") + objectName());
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        s.bind(it.key(), it.value());
    s.setTransactionUse(TransactionUse::Reads);
    s.setResultFormat(ResultFormat::Text);
    return s;
}

void DataSet::open()
{
    if (isActive())
        return;
    if (!m_inMemory) {
        checkSession();
        KAV_ASSERT(!m_sql.trimmed().isEmpty(), "DataSet: no SQL");
    }
    // A detail starts on the master's current row.
    if (m_master && m_master->isActive())
        for (int i = 0; i < m_masterFields.size(); ++i) {
            const DataSetField *mf = m_master->findField(m_masterFields.at(i));
            setVariable(m_detailFields.value(i, m_masterFields.at(i)),
                        (mf && !m_master->isEmpty()) ? mf->value() : QVariant());
        }
    emitChange([this] { emit aboutToReset(); });
    m_rows.clear();
    m_deletedRows.clear();
    m_fetchError.clear();
    m_edit.clear();
    m_modified = false;
    m_rowLocked = false;
    if (m_inMemory) {
        QList<ColumnInfo> cols;
        for (const FieldDef &d : std::as_const(m_memoryFields)) {
            ColumnInfo c;
            c.name = d.name;
            c.type = d.type;
            c.size = d.size;
            cols << c;
        }
        m_store->reset(int(cols.size()));
        buildFields(cols);
        for (int i = 0; i < m_memoryFields.size(); ++i)
            m_fields[size_t(i)]->m_required = m_memoryFields.at(i).required;
    } else {
        try {
            openCursor();
        } catch (...) {
            m_fields.clear();
            m_fieldIndex.clear();
            m_rows.clear();
            emitChange([this] { emit dataReset(); });
            throw;
        }
    }
    m_state = DataSetState::Browse;
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    emitChange([this] {
        emit dataReset();
        emit stateChanged(m_state);
        emit currentRowChanged(m_current);
    });
}

void DataSet::openCursor()
{
    if (m_cursorNumber == 0)
        m_cursorNumber = acquireCursorNumber(m_session);
    m_cursorName = QStringLiteral("kav_ds_%1").arg(m_cursorNumber);
    m_cursorHeld = m_fetchOnDemand;
    m_ownReadTransaction = !m_session->inTransaction();
    m_releaseDue = false;
    try {
        if (m_ownReadTransaction)
            m_session->beginTransaction();
        m_session->execute(statement(detail::declareCursorText(m_cursorName, m_sql, m_cursorHeld)));
        m_cursorOpen = true;
        m_cursorInTransaction = true;
        if (m_transactionListener == 0) {
            QPointer<DataSet> self(this);
            m_transactionListener = m_session->addTransactionListener([self](TransactionEvent e) {
                if (self)
                    self->onTransactionEvent(int(e));
            });
        }
        const int first = m_fetchOnDemand ? m_batchSize : kAllRowsBatch;
        const PgResult r = m_session->execute(statement(detail::fetchText(m_cursorName, first)));
        m_store->reset(r.columnCount());
        buildFields(r.columns());
        if (!m_readOnly && (m_requiredFromDictionary || !m_updatingTable.isEmpty())) {
            loadTableInfo();
            if (m_requiredFromDictionary)
                applyDictionaryRequired();
        }
        storeResult(r);
        if (r.rowCount() < first) {
            closeCursor();
        } else if (!m_fetchOnDemand) {
            while (m_cursorOpen) {
                const PgResult more =
                    m_session->execute(statement(detail::fetchText(m_cursorName, kAllRowsBatch)));
                storeResult(more);
                if (more.rowCount() < kAllRowsBatch)
                    closeCursor();
            }
        } else {
            scheduleRelease();
        }
    } catch (...) {
        closeCursor();
        try {
            releaseReadTransaction();
        } catch (...) {
            // The open's own error is the one to report.
        }
        throw;
    }
}

void DataSet::onTransactionEvent(int event)
{
    switch (TransactionEvent(event)) {
    case TransactionEvent::AfterCommit:
        // A held cursor outlives the commit of the transaction it was declared in.
        m_cursorInTransaction = false;
        break;
    case TransactionEvent::BeforeRollback:
    case TransactionEvent::BeforeRollbackToSavepoint:
        // The rollback would drop the cursor: read the rest first, since the
        // forms count on the rows read staying there after a rollback.
        if (m_cursorOpen && m_cursorInTransaction) {
            // The transaction ends here whoever opened it; nothing of ours
            // is left to release.
            m_ownReadTransaction = false;
            m_releaseDue = false;
            fetchAll();
        }
        break;
    default: break;
    }
}

void DataSet::closeCursor() noexcept
{
    if (m_transactionListener != 0 && m_session) {
        m_session->removeTransactionListener(m_transactionListener);
        m_transactionListener = 0;
    }
    if (!m_cursorOpen && m_cursorNumber == 0)
        return;
    m_cursorOpen = false;
    m_cursorInTransaction = false;
    if (m_session && m_session->isConnected()) {
        try {
            m_session->execute(statement(detail::closeText(m_cursorName)));
        } catch (...) {
            // A cursor that cannot be closed is gone already (its transaction
            // ended or the connection broke); nothing is left to free.
        }
    }
    if (m_cursorNumber != 0) {
        releaseCursorNumber(m_session, m_cursorNumber);
        m_cursorNumber = 0;
    }
    if (m_ownReadTransaction) {
        try {
            releaseReadTransaction();
        } catch (...) {
            // Ending a read-only transaction can only fail with the
            // connection; the next statement reports that.
        }
    }
}

void DataSet::scheduleRelease()
{
    if (m_releaseScheduled || !m_ownReadTransaction)
        return;
    m_releaseScheduled = true;
    QTimer::singleShot(m_releaseDue ? 100 : 0, this, [this] {
        m_releaseScheduled = false;
        if (!m_ownReadTransaction)
            return;
        if (!m_session || m_session->ownerThread() != std::this_thread::get_id()) {
            // The session is on another thread for now (a dataset opened by a
            // worker): try again shortly, and whoever uses the dataset next
            // on the owning thread ends it too.
            m_releaseDue = true;
            scheduleRelease();
            return;
        }
        try {
            releaseReadTransaction();
        } catch (const EKavError &e) {
            m_fetchError = e.message();
        }
    });
}

void DataSet::releaseReadTransaction()
{
    if (!m_ownReadTransaction)
        return;
    checkThread();
    m_ownReadTransaction = false;
    m_releaseDue = false;
    if (!m_session || !m_session->isConnected() || !m_session->inTransaction())
        return;
    // Someone wrote in the meantime: the transaction is theirs now and ends
    // with their commit or rollback (our cursor is held across a commit).
    if (m_session->hasUncommittedWork())
        return;
    m_session->commit();
}

void DataSet::close()
{
    if (!isActive())
        return;
    if (m_session && !m_inMemory)
        checkThread();
    emitChange([this] { emit aboutToReset(); });
    closeCursor();
    m_rows.clear();
    m_deletedRows.clear();
    m_store->reset(0);
    m_fields.clear();
    m_fieldIndex.clear();
    m_edit.clear();
    m_modified = false;
    m_rowLocked = false;
    m_current = -1;
    m_bof = m_eof = true;
    m_state = DataSetState::Inactive;
    emitChange([this] {
        emit dataReset();
        emit stateChanged(m_state);
        emit currentRowChanged(m_current);
    });
}

void DataSet::refresh()
{
    checkActive();
    checkBrowseMode();
    QVariantList key;
    if (m_table && m_table->keyInResult() && m_current >= 0)
        key = keyValues(m_rows[size_t(m_current)], nullptr, true);
    const int oldRow = m_current;
    disableControls();
    try {
        close();
        open();
        bool found = false;
        if (!key.isEmpty()) {
            loadTableInfo();
            if (m_table && m_table->keyInResult()) {
                QStringList names;
                for (int f : m_table->keyFields)
                    names << m_fields[size_t(f)]->name();
                found = locate(names.join(QLatin1Char(';')), key);
            }
        }
        if (!found && oldRow > 0)
            moveTo(qMin(oldRow, rowCount() - 1)) || moveTo(rowCount() - 1);
    } catch (...) {
        enableControls();
        throw;
    }
    m_changedWhileDisabled = true;
    enableControls();
}

// ------------------------------------------------------------------- rows

int DataSet::rowCount() const
{
    return int(m_rows.size());
}
bool DataSet::isEmpty() const
{
    return m_rows.empty();
}

void DataSet::storeResult(const PgResult &result)
{
    const int n = result.rowCount();
    const int cols = result.columnCount();
    if (n == 0)
        return;
    KAV_ASSERT(cols == m_store->columnCount(), "DataSet: a fetch returned other columns");
    std::vector<detail::CellView> cells(static_cast<size_t>(cols));
    std::vector<QByteArray> scratch(static_cast<size_t>(cols));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < cols; ++c) {
            bool null = false;
            const QByteArrayView v = detail::resultCell(result, r, c, scratch[size_t(c)], null);
            cells[size_t(c)] = detail::CellView{v.data(), int(v.size()), null};
        }
        DataSetRow row;
        row.raw = m_store->add(cells.data());
        row.id = m_nextId++;
        m_rows.push_back(std::move(row));
    }
}

int DataSet::fetchBatch(int rows)
{
    if (!m_cursorOpen)
        return 0;
    checkSession();
    if (m_releaseDue)
        releaseReadTransaction();
    PgResult r;
    try {
        r = m_session->execute(statement(detail::fetchText(m_cursorName, rows)));
    } catch (const EKavError &e) {
        // The rows read so far stay; fetching ends here with the reason.
        m_fetchError = e.message();
        const auto *dbError = dynamic_cast<const DatabaseError *>(&e);
        const bool cursorGone = dbError && dbError->sqlState() == QLatin1String("34000");
        if (cursorGone)
            m_fetchError =
                QStringLiteral("Resten av radene kan ikke hentes: spørringens markør finnes ikke "
                               "lenger på tjeneren. Radene som alt er hentet, er beholdt.");
        closeCursor();
        emitChange([this] { emit fetchFailed(m_fetchError); });
        if (cursorGone)
            throw EKavError(m_fetchError, QStringLiteral("DataSet"));
        throw;
    }
    const int n = r.rowCount();
    if (n > 0) {
        const int first = rowCount();
        emitChange([this, first, n] { emit rowsAboutToBeInserted(first, first + n - 1); });
        storeResult(r);
        emitChange([this, first, n] { emit rowsInserted(first, first + n - 1); });
    }
    if (n < rows)
        closeCursor();
    return n;
}

int DataSet::fetchMore(int rows)
{
    checkActive();
    return fetchBatch(rows > 0 ? rows : m_batchSize);
}

void DataSet::fetchAll()
{
    checkActive();
    while (m_cursorOpen)
        fetchBatch(kAllRowsBatch);
}

bool DataSet::ensureRow(int row)
{
    while (row >= rowCount() && m_cursorOpen)
        fetchBatch(qMax(m_batchSize, row - rowCount() + 1));
    return row >= 0 && row < rowCount();
}

std::size_t DataSet::memoryUsage() const
{
    std::size_t bytes = m_store->bytesReserved() + m_rows.capacity() * sizeof(DataSetRow);
    for (const auto &r : m_rows)
        if (r.extra)
            bytes += sizeof(RowExtra) + r.extra->base.capacity() * sizeof(QVariant) +
                     r.extra->cached.capacity() * sizeof(std::optional<QVariant>);
    return bytes;
}

// -------------------------------------------------------------- navigation

void DataSet::setCurrent(int row, bool notify)
{
    const bool moved = row != m_current;
    m_current = row;
    if (moved && notify)
        emitChange([this] { emit currentRowChanged(m_current); });
}

void DataSet::checkBrowseMode()
{
    checkActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        updateRecord();
        if (m_modified || m_state == DataSetState::Insert)
            post();
        else
            cancel();
    }
}

void DataSet::first()
{
    checkThread();
    checkBrowseMode();
    setCurrent(m_rows.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_rows.empty();
}

void DataSet::last()
{
    checkThread();
    checkBrowseMode();
    fetchAll();
    setCurrent(int(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.empty();
}

void DataSet::next()
{
    checkThread();
    checkBrowseMode();
    if (m_current >= 0 && ensureRow(m_current + 1)) {
        setCurrent(m_current + 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void DataSet::prior()
{
    checkThread();
    checkBrowseMode();
    if (m_current > 0) {
        setCurrent(m_current - 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

bool DataSet::moveTo(int row)
{
    checkThread();
    checkActive();
    if (row == m_current && row >= 0)
        return true;
    checkBrowseMode();
    if (!ensureRow(row))
        return false;
    setCurrent(row);
    m_bof = m_eof = false;
    return true;
}

int DataSet::moveBy(int distance)
{
    int moved = 0;
    for (; distance > 0 && !m_eof; --distance) {
        next();
        if (!m_eof)
            ++moved;
    }
    for (; distance < 0 && !m_bof; ++distance) {
        prior();
        if (!m_bof)
            --moved;
    }
    return moved;
}

DataSet::Bookmark DataSet::bookmark() const
{
    return m_current >= 0 ? m_rows[size_t(m_current)].id : 0;
}

bool DataSet::bookmarkValid(Bookmark bookmark) const
{
    return bookmark != 0 &&
           std::any_of(m_rows.begin(), m_rows.end(),
                       [bookmark](const DataSetRow &r) { return r.id == bookmark; });
}

bool DataSet::gotoBookmark(Bookmark bookmark)
{
    checkActive();
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [bookmark](const DataSetRow &r) { return r.id == bookmark; });
    if (bookmark == 0 || it == m_rows.end())
        return false;
    return moveTo(int(it - m_rows.begin()));
}

namespace {

bool matches(const QVariant &value, const QVariant &wanted, LocateOptions options)
{
    const bool textual =
        value.typeId() == QMetaType::QString || wanted.typeId() == QMetaType::QString;
    if (textual && (options.caseInsensitive || options.partialKey) && value.isValid() &&
        wanted.isValid()) {
        const QString v = value.toString(), w = wanted.toString();
        const Qt::CaseSensitivity cs =
            options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return options.partialKey ? v.startsWith(w, cs) : v.compare(w, cs) == 0;
    }
    return detail::sameValue(value, wanted);
}

} // namespace

bool DataSet::locate(const QString &fields, const QVariantList &values, LocateOptions options)
{
    checkThread();
    checkActive();
    checkBrowseMode();
    const QStringList names = splitFieldList(fields);
    KAV_ASSERT(!names.isEmpty() && names.size() == values.size(),
               "DataSet::locate: fields and values differ");
    std::vector<int> idx;
    QVariantList wanted;
    for (int i = 0; i < names.size(); ++i) {
        const DataSetField *f = fieldByName(names.at(i));
        idx.push_back(f->index());
        wanted << (f->kind() == FieldKind::Data && !(options.partialKey || options.caseInsensitive)
                       ? detail::convertForField(values.at(i), f->type(), f->name())
                       : values.at(i));
    }
    for (int row = 0;; ++row) {
        if (!ensureRow(row))
            return false;
        bool all = true;
        for (size_t i = 0; i < idx.size() && all; ++i)
            all = matches(valueAt(row, idx[i]), wanted.at(qsizetype(i)), options);
        if (all) {
            setCurrent(row);
            m_bof = m_eof = false;
            return true;
        }
    }
}

QVariant DataSet::lookup(const QString &fields, const QVariantList &values,
                         const QString &resultField)
{
    checkThread();
    checkActive();
    const QStringList names = splitFieldList(fields);
    KAV_ASSERT(!names.isEmpty() && names.size() == values.size(),
               "DataSet::lookup: fields and values differ");
    std::vector<int> idx;
    for (const QString &n : names)
        idx.push_back(fieldByName(n)->index());
    const int result = fieldByName(resultField)->index();
    for (int row = 0;; ++row) {
        if (!ensureRow(row))
            return QVariant();
        bool all = true;
        for (size_t i = 0; i < idx.size() && all; ++i)
            all = detail::sameValue(valueAt(row, idx[i]), values.at(qsizetype(i)));
        if (all)
            return valueAt(row, result);
    }
}

// --------------------------------------------------------------- row values

QVariant DataSet::storedValue(const DataSetRow &row, int column) const
{
    if (!row.raw)
        return QVariant();
    const detail::CellView cell = m_store->cell(row.raw, column);
    if (cell.null)
        return QVariant();
    return detail::decodeCell(m_columns.at(column), QByteArrayView(cell.data, cell.size));
}

QVariant DataSet::originalValue(const DataSetRow &row, int column) const
{
    if (row.hasBase())
        return row.extra->base[size_t(column)];
    return storedValue(row, column);
}

QVariant DataSet::currentValue(const DataSetRow &row, int column) const
{
    const Changes *changes = nullptr;
    if (&row == m_applyRow)
        changes = m_applyChanges;
    else if ((m_state == DataSetState::Edit || m_state == DataSetState::Insert) && m_current >= 0 &&
             &row == &m_rows[size_t(m_current)])
        changes = &m_edit;
    if (changes && size_t(column) < changes->size() && (*changes)[size_t(column)])
        return *(*changes)[size_t(column)];
    if (row.hasCached() && row.extra->cached[size_t(column)])
        return *row.extra->cached[size_t(column)];
    return originalValue(row, column);
}

const DataSetRow *DataSet::fieldRow() const
{
    if (m_calcRow)
        return m_calcRow;
    if (m_applyRow)
        return m_applyRow;
    if (m_current >= 0 && size_t(m_current) < m_rows.size())
        return &m_rows[size_t(m_current)];
    return nullptr;
}

QVariant DataSet::fieldValueOf(const DataSetField &field) const
{
    const DataSetRow *row = fieldRow();
    if (!row)
        return QVariant();
    switch (field.m_kind) {
    case FieldKind::Data: return currentValue(*row, field.m_column);
    case FieldKind::Calculated: {
        if (m_calcDepth > 8)
            return QVariant(); // a calculation that reads itself
        auto *self = const_cast<DataSet *>(this);
        const DataSetRow *saved = m_calcRow;
        m_calcRow = row;
        ++self->m_calcDepth;
        QVariant v;
        try {
            v = field.m_calc(*this);
        } catch (...) {
            --self->m_calcDepth;
            m_calcRow = saved;
            throw;
        }
        --self->m_calcDepth;
        m_calcRow = saved;
        return v;
    }
    case FieldKind::Lookup: {
        if (!field.m_lookupDataSet || !field.m_lookupDataSet->isActive())
            return QVariant();
        const QStringList keys = splitFieldList(field.m_keyFields);
        QVariantList values;
        const DataSetRow *saved = m_calcRow;
        m_calcRow = row;
        for (const QString &k : keys) {
            const DataSetField *kf = findField(k);
            values << (kf ? fieldValueOf(*kf) : QVariant());
        }
        m_calcRow = saved;
        return field.m_lookupDataSet->lookup(field.m_lookupKeyFields, values, field.m_lookupResult);
    }
    }
    return QVariant();
}

QVariant DataSet::fieldOldValueOf(const DataSetField &field) const
{
    const DataSetRow *row = fieldRow();
    if (!row || field.m_kind != FieldKind::Data)
        return QVariant();
    return originalValue(*row, field.m_column);
}

QVariant DataSet::valueAt(int row, int fieldIndex) const
{
    KAV_ASSERT(row >= 0 && row < rowCount(), QStringLiteral("DataSet: no row %1").arg(row));
    const DataSetField *f = field(fieldIndex);
    if (f->m_kind == FieldKind::Data)
        return currentValue(m_rows[size_t(row)], f->m_column);
    const DataSetRow *saved = m_calcRow;
    m_calcRow = &m_rows[size_t(row)];
    QVariant v;
    try {
        v = fieldValueOf(*f);
    } catch (...) {
        m_calcRow = saved;
        throw;
    }
    m_calcRow = saved;
    return v;
}

UpdateStatus DataSet::updateStatus(int row) const
{
    KAV_ASSERT(row >= 0 && row < rowCount(), QStringLiteral("DataSet: no row %1").arg(row));
    return m_rows[size_t(row)].status();
}

void DataSet::setFieldValue(DataSetField &field, const QVariant &value)
{
    checkThread();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw EKavError(QStringLiteral("Dataset not in edit or insert mode"), field.name());
    if (field.m_kind != FieldKind::Data || field.m_readOnly)
        throw EKavError(QStringLiteral("Field '%1' cannot be modified").arg(field.displayLabel()),
                        field.name());
    const QVariant v = detail::convertForField(value, field.m_type, field.displayLabel());
    DataSetRow &row = m_rows[size_t(m_current)];
    if (m_state == DataSetState::Edit && !m_edit[size_t(field.m_column)] &&
        detail::sameValue(currentValue(row, field.m_column), v) &&
        currentValue(row, field.m_column).isValid() == v.isValid())
        return;
    m_edit[size_t(field.m_column)] = v;
    m_modified = true;
    emitChange([this, &field] {
        emit fieldChanged(&field);
        emit rowChanged(m_current);
    });
}

// ----------------------------------------------------------------- editing

void DataSet::edit()
{
    checkThread();
    requireWritable();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_rows.empty()) {
        insert();
        return;
    }
    DataSetRow &row = m_rows[size_t(m_current)];
    m_rowLocked = false;
    if (!m_inMemory && !m_cachedUpdates && m_lockingMode == LockingMode::Immediate &&
        row.status() != UpdateStatus::Inserted)
        lockAndCheck(row);
    m_edit.assign(m_columns.size(), std::nullopt);
    m_modified = false;
    setState(DataSetState::Edit);
}

void DataSet::insert()
{
    checkThread();
    requireWritable();
    checkBrowseMode();
    beginNewRow(qMax(m_current, 0));
}

void DataSet::append()
{
    checkThread();
    requireWritable();
    checkBrowseMode();
    fetchAll();
    beginNewRow(rowCount());
}

void DataSet::beginNewRow(int position)
{
    QVariant sequenceValue;
    DataSetField *sequenceField = nullptr;
    if (!m_sequenceField.isEmpty() && !m_sequence.isEmpty() && !m_inMemory) {
        sequenceField = fieldByName(m_sequenceField);
        checkSession();
        SqlStatement s(QStringLiteral("select nextval(:kav_sequence)"),
                       QStringLiteral("DataSet.SequenceField"));
        s.bind(QStringLiteral("kav_sequence"), m_sequence).setTransactionUse(TransactionUse::Reads);
        sequenceValue = m_session->execute(s).scalar();
    }
    emitChange([this, position] { emit rowsAboutToBeInserted(position, position); });
    DataSetRow row;
    row.id = m_nextId++;
    row.ensureExtra().status = UpdateStatus::Inserted;
    m_rows.insert(m_rows.begin() + position, std::move(row));
    m_current = position;
    m_edit.assign(m_columns.size(), std::nullopt);
    m_modified = false;
    m_rowLocked = false;
    m_state = DataSetState::Insert;
    emitChange([this, position] { emit rowsInserted(position, position); });
    try {
        if (sequenceField)
            m_edit[size_t(sequenceField->m_column)] = detail::convertForField(
                sequenceValue, sequenceField->m_type, sequenceField->name());
        if (m_master && m_master->isActive() && !m_master->isEmpty() && !m_detailFields.isEmpty())
            for (int i = 0; i < m_masterFields.size(); ++i)
                if (DataSetField *df = findField(m_detailFields.at(i));
                    df && df->m_kind == FieldKind::Data)
                    m_edit[size_t(df->m_column)] = detail::convertForField(
                        m_master->fieldByName(m_masterFields.at(i))->value(), df->m_type,
                        df->name());
        if (m_onNewRecord)
            m_onNewRecord(*this);
    } catch (...) {
        cancel();
        throw;
    }
    m_modified = false;
    emitChange([this] {
        emit stateChanged(m_state);
        emit currentRowChanged(m_current);
    });
}

void DataSet::checkRequired() const
{
    for (const auto &f : m_fields)
        if (f->m_kind == FieldKind::Data && f->m_required && f->isNull())
            throw EKavError(QStringLiteral("Field '%1' must have a value").arg(f->displayLabel()),
                            f->name());
}

namespace {

void mergeInto(std::vector<QVariant> &values, const Changes &changes)
{
    for (size_t c = 0; c < changes.size() && c < values.size(); ++c)
        if (changes[c])
            values[c] = *changes[c];
}

} // namespace

void DataSet::post()
{
    checkThread();
    checkActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    updateRecord();
    if (m_beforePost)
        m_beforePost(*this);
    checkRequired();
    DataSetRow &row = m_rows[size_t(m_current)];
    const bool inserting = m_state == DataSetState::Insert;
    const bool anyChange =
        std::any_of(m_edit.begin(), m_edit.end(), [](const auto &v) { return v.has_value(); });

    auto materialise = [this](DataSetRow &r) {
        if (!r.hasBase()) {
            std::vector<QVariant> base(m_columns.size());
            for (int c = 0; c < m_columns.size(); ++c)
                base[size_t(c)] = storedValue(r, c);
            r.ensureExtra().base = std::move(base);
        }
    };

    if (m_inMemory) {
        materialise(row);
        mergeInto(row.extra->base, m_edit);
        row.extra->status = UpdateStatus::Unmodified;
    } else if (m_cachedUpdates) {
        if (anyChange || inserting) {
            RowExtra &x = row.ensureExtra();
            if (x.cached.empty())
                x.cached.assign(m_columns.size(), std::nullopt);
            for (size_t c = 0; c < m_edit.size(); ++c)
                if (m_edit[c])
                    x.cached[c] = m_edit[c];
            if (x.status != UpdateStatus::Inserted)
                x.status = UpdateStatus::Modified;
        }
    } else if (inserting || anyChange) {
        if (!inserting && !m_rowLocked && m_lockingMode == LockingMode::Delayed)
            lockAndCheck(row);
        // A refused write throws from here: the row stays in its edit state
        // with every value as set.
        const QVariantList refreshKey =
            writeRow(row, inserting ? ApplyAction::Insert : ApplyAction::Update, m_edit);
        materialise(row);
        mergeInto(row.extra->base, m_edit);
        row.extra->status = UpdateStatus::Unmodified;
        if (inserting)
            setKeyValues(row, refreshKey);
        if (m_refreshAfterPost && !refreshKey.isEmpty()) {
            try {
                refreshRow(row, refreshKey);
            } catch (const EKavError &) {
                // The row is written; reading it back is a courtesy. Its
                // values stay as posted.
            }
        }
    }
    m_edit.clear();
    m_modified = false;
    m_rowLocked = false;
    setState(DataSetState::Browse);
    const int posted = m_current;
    emitChange([this, posted] { emit rowChanged(posted); });
    if (m_commitOnPost && !m_inMemory && !m_cachedUpdates)
        m_session->commit();
}

void DataSet::cancel()
{
    checkThread();
    if (m_state == DataSetState::Insert) {
        const int row = m_current;
        emitChange([this, row] { emit rowsAboutToBeRemoved(row, row); });
        m_rows.erase(m_rows.begin() + row);
        m_edit.clear();
        m_modified = false;
        m_rowLocked = false;
        m_current = m_rows.empty() ? -1 : qMin(row, int(m_rows.size()) - 1);
        m_state = DataSetState::Browse;
        emitChange([this, row] {
            emit rowsRemoved(row, row);
            emit stateChanged(m_state);
            emit currentRowChanged(m_current);
        });
    } else if (m_state == DataSetState::Edit) {
        m_edit.clear();
        m_modified = false;
        m_rowLocked = false;
        setState(DataSetState::Browse);
        const int row = m_current;
        emitChange([this, row] { emit rowChanged(row); });
    }
}

void DataSet::remove()
{
    checkThread();
    requireWritable();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty())
        throw EKavError(QStringLiteral("Cannot perform this operation on an empty dataset"),
                        QStringLiteral("DataSet"));
    if (m_state == DataSetState::Edit)
        cancel();
    if (m_beforeDelete)
        m_beforeDelete(*this);
    const int index = m_current;
    DataSetRow &row = m_rows[size_t(index)];
    std::optional<DataSetRow> keep;
    if (!m_inMemory) {
        if (m_cachedUpdates) {
            if (row.status() != UpdateStatus::Inserted) {
                row.ensureExtra().status = UpdateStatus::Deleted;
                keep = std::move(row);
            }
        } else {
            if (m_lockingMode != LockingMode::None && !m_rowLocked)
                lockAndCheck(row);
            writeRow(row, ApplyAction::Delete, Changes());
        }
    }
    emitChange([this, index] { emit rowsAboutToBeRemoved(index, index); });
    if (keep)
        m_deletedRows.push_back(std::move(*keep));
    m_rows.erase(m_rows.begin() + index);
    m_rowLocked = false;
    m_current = m_rows.empty() ? -1 : qMin(index, int(m_rows.size()) - 1);
    emitChange([this, index] {
        emit rowsRemoved(index, index);
        emit currentRowChanged(m_current);
    });
    if (m_commitOnPost && !m_inMemory && !m_cachedUpdates)
        m_session->commit();
}

// ----------------------------------------------------------------- writing

QVariantList DataSet::keyValues(const DataSetRow &row, const Changes *changes, bool useNew) const
{
    QVariantList key;
    if (!m_table || !m_table->keyInResult())
        return key;
    for (int f : m_table->keyFields) {
        const int column = m_fields[size_t(f)]->m_column;
        QVariant v;
        if (useNew && changes && size_t(column) < changes->size() && (*changes)[size_t(column)])
            v = *(*changes)[size_t(column)];
        else if (useNew && row.hasCached() && row.extra->cached[size_t(column)])
            v = *row.extra->cached[size_t(column)];
        else
            v = originalValue(row, column);
        if (!v.isValid() || v.isNull())
            return QVariantList();
        key << v;
    }
    return key;
}

void DataSet::setKeyValues(DataSetRow &row, const QVariantList &key)
{
    // The server may have made the key (a default, a sequence in a trigger):
    // the row shows the key it was written with.
    if (!m_table || !m_table->keyInResult() || key.size() != m_table->keyColumns.size() ||
        !row.hasBase())
        return;
    for (int k = 0; k < key.size(); ++k) {
        const DataSetField &f = *m_fields[size_t(m_table->keyFields[size_t(k)])];
        row.extra->base[size_t(f.m_column)] =
            detail::convertForField(key.at(k), f.m_type, f.name());
    }
}

bool DataSet::callApplyHandler(DataSetRow &row, ApplyAction action, QVariantList *newKey,
                               const Changes *changes)
{
    if (!m_applyHandler)
        return false;
    ApplyEvent event;
    event.action = action;
    DataSetRow *savedRow = m_applyRow;
    const Changes *savedChanges = m_applyChanges;
    m_applyRow = &row;
    m_applyChanges = changes;
    try {
        m_applyHandler(*this, event);
    } catch (...) {
        m_applyRow = savedRow;
        m_applyChanges = savedChanges;
        throw;
    }
    m_applyRow = savedRow;
    m_applyChanges = savedChanges;
    if (newKey)
        *newKey = event.newKey;
    return event.applied;
}

QVariantList DataSet::writeRow(DataSetRow &row, ApplyAction action, const Changes &changes)
{
    QVariantList handlerKey;
    if (callApplyHandler(row, action, &handlerKey, &changes)) {
        if (action == ApplyAction::Delete)
            return QVariantList();
        return handlerKey.isEmpty() ? keyValues(row, &changes, true) : handlerKey;
    }
    checkSession();
    if (!m_table)
        loadTableInfo();
    const QString origin = QStringLiteral("DataSet %1").arg(objectName());
    auto changedValue = [&](const DataSetField &f, bool &set) -> QVariant {
        const size_t c = size_t(f.m_column);
        if (c < changes.size() && changes[c]) {
            set = true;
            return *changes[c];
        }
        set = false;
        return QVariant();
    };

    switch (action) {
    case ApplyAction::Update: {
        requireKey("skrive");
        QStringList columns;
        QVariantList values;
        for (const auto &f : m_fields) {
            if (f->m_tableColumn.isEmpty())
                continue;
            bool set = false;
            const QVariant v = changedValue(*f, set);
            if (set) {
                columns << f->m_tableColumn;
                values << v;
            }
        }
        // Only columns of other tables (or calculated ones) changed: nothing
        // to write, the values stay in the row.
        if (columns.isEmpty())
            return QVariantList();
        SqlStatement s =
            detail::updateStatement(m_table->qualified, columns, values, m_table->keyColumns,
                                    keyValues(row, nullptr, false));
        s.setOrigin(origin);
        if (m_session->executeRowsProcessed(s) == 0)
            throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
        return keyValues(row, &changes, true);
    }
    case ApplyAction::Insert: {
        if (!m_table)
            requireKey("skrive");
        QStringList columns;
        QVariantList values;
        for (const auto &f : m_fields) {
            if (f->m_tableColumn.isEmpty())
                continue;
            bool set = false;
            const QVariant v = changedValue(*f, set);
            // Columns left empty get the table's defaults.
            if (set && v.isValid() && !v.isNull()) {
                columns << f->m_tableColumn;
                values << v;
            }
        }
        SqlStatement s =
            detail::insertStatement(m_table->qualified, columns, values, m_table->keyColumns);
        s.setOrigin(origin);
        s.setResultFormat(ResultFormat::Text);
        const PgResult r = m_session->execute(s);
        QVariantList key;
        if (r.rowCount() == 1)
            for (int c = 0; c < r.columnCount(); ++c)
                key << r.value(0, c);
        return m_table->keyInResult() ? key : QVariantList();
    }
    case ApplyAction::Delete: {
        requireKey("slette");
        SqlStatement s = detail::deleteStatement(m_table->qualified, m_table->keyColumns,
                                                 keyValues(row, nullptr, false));
        s.setOrigin(origin);
        if (m_session->executeRowsProcessed(s) == 0)
            throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
        return QVariantList();
    }
    default: break;
    }
    return QVariantList();
}

void DataSet::lockAndCheck(DataSetRow &row)
{
    const bool lockClaimed = callApplyHandler(row, ApplyAction::Lock, nullptr, nullptr);
    const bool checkClaimed = callApplyHandler(row, ApplyAction::Check, nullptr, nullptr);
    if (lockClaimed && checkClaimed) {
        m_rowLocked = true;
        return;
    }
    checkSession();
    if (!m_table)
        loadTableInfo();
    // Nothing to lock by: the write will say why it cannot be done.
    if (!m_table || !m_table->keyInResult())
        return;
    const QString origin = QStringLiteral("DataSet %1").arg(objectName());
    QStringList columns;
    std::vector<const DataSetField *> compared;
    for (const auto &f : m_fields)
        if (!f->m_tableColumn.isEmpty()) {
            columns << f->m_tableColumn;
            compared.push_back(f.get());
        }
    // When the owner locks the row its own way, only the check is ours.
    SqlStatement s = detail::lockStatement(m_table->qualified, columns, m_table->keyColumns,
                                           keyValues(row, nullptr, false), !lockClaimed);
    s.setOrigin(origin);
    s.setResultFormat(ResultFormat::Text);
    PgResult r;
    try {
        r = m_session->execute(s);
    } catch (const DatabaseError &e) {
        if (e.kind() == DbErrorKind::LockNotAvailable)
            throwLocked(origin);
        throw;
    }
    if (r.rowCount() == 0)
        throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
    m_rowLocked = true;
    if (checkClaimed)
        return;
    bool changed = false;
    QByteArray scratch;
    for (size_t i = 0; i < compared.size() && !changed; ++i) {
        const int column = compared[i]->m_column;
        if (row.raw && !row.hasBase()) {
            // Same column, same session: the server's text is the same
            // unless the value changed.
            bool null = false;
            const QByteArrayView now = detail::resultCell(r, 0, int(i), scratch, null);
            const detail::CellView was = m_store->cell(row.raw, column);
            changed = null != was.null || (!null && now != QByteArrayView(was.data, was.size));
        } else {
            changed = !detail::sameValue(originalValue(row, column), r.value(0, int(i)));
        }
    }
    if (changed) {
        // Show the row as it is now, so a second try starts from there.
        try {
            refreshRow(row, keyValues(row, nullptr, false));
            const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                         [&row](const DataSetRow &r) { return &r == &row; });
            if (it != m_rows.end()) {
                const int index = int(it - m_rows.begin());
                emitChange([this, index] { emit rowChanged(index); });
            }
        } catch (const EKavError &) {
            // The message below matters more than the fresh values.
        }
        throw EKavError(DoaTextFor(DoaText::RecordChanged), origin);
    }
}

bool DataSet::refreshRow(DataSetRow &row, const QVariantList &key)
{
    if (callApplyHandler(row, ApplyAction::Refresh, nullptr, nullptr))
        return true;
    if (m_inMemory || key.isEmpty() || !m_table || !m_table->keyInResult() || m_sql.isEmpty())
        return false;
    // The key columns must be plain names in the result to filter by them.
    QStringList names;
    for (int f : m_table->keyFields) {
        const QString name = m_fields[size_t(f)]->m_columnName;
        int same = 0;
        for (const ColumnInfo &c : std::as_const(m_columns))
            same += c.name.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
        if (same != 1)
            return false;
        names << name;
    }
    checkSession();
    SqlStatement s = detail::refreshStatement(m_sql, m_variables, names, key);
    s.setOrigin(QStringLiteral("DataSet %1").arg(objectName()));
    const PgResult r = m_session->execute(s);
    if (r.rowCount() != 1 || r.columnCount() != m_store->columnCount())
        return false;
    std::vector<detail::CellView> cells(size_t(r.columnCount()));
    std::vector<QByteArray> scratch(size_t(r.columnCount()));
    for (int c = 0; c < r.columnCount(); ++c) {
        bool null = false;
        const QByteArrayView v = detail::resultCell(r, 0, c, scratch[size_t(c)], null);
        cells[size_t(c)] = detail::CellView{v.data(), int(v.size()), null};
    }
    row.raw = m_store->add(cells.data());
    if (row.extra) {
        row.extra->base.clear();
        if (!row.hasCached() && row.extra->status == UpdateStatus::Unmodified)
            row.extra.reset();
    }
    return true;
}

// ---------------------------------------------------------- cached updates

bool DataSet::updatesPending() const
{
    if (!m_deletedRows.empty())
        return true;
    return std::any_of(m_rows.begin(), m_rows.end(), [](const DataSetRow &r) {
        return r.status() == UpdateStatus::Modified || r.status() == UpdateStatus::Inserted;
    });
}

void DataSet::applyUpdates()
{
    checkThread();
    checkActive();
    checkBrowseMode();
    if (!m_cachedUpdates || !updatesPending())
        return;
    checkSession();
    const QString savepoint = QStringLiteral("kav_apply_updates");
    const bool hadTransaction = m_session->inTransaction();
    m_session->savepoint(savepoint);
    std::vector<std::pair<size_t, QVariantList>> written;
    try {
        for (DataSetRow &d : m_deletedRows) {
            if (m_lockingMode != LockingMode::None)
                lockAndCheck(d);
            writeRow(d, ApplyAction::Delete, Changes());
        }
        for (size_t i = 0; i < m_rows.size(); ++i) {
            DataSetRow &r = m_rows[i];
            const UpdateStatus st = r.status();
            if (st != UpdateStatus::Modified && st != UpdateStatus::Inserted)
                continue;
            const Changes changes = r.extra->cached;
            if (st == UpdateStatus::Modified && m_lockingMode != LockingMode::None)
                lockAndCheck(r);
            written.emplace_back(i, writeRow(r,
                                             st == UpdateStatus::Inserted ? ApplyAction::Insert
                                                                          : ApplyAction::Update,
                                             changes));
        }
    } catch (...) {
        // All or nothing: the database goes back to where it was, the cached
        // changes stay for another try.
        try {
            if (hadTransaction)
                m_session->rollbackToSavepoint(savepoint);
            else
                m_session->rollback();
        } catch (...) {
            // The apply's own error is the one to report.
        }
        m_rowLocked = false;
        throw;
    }
    m_deletedRows.clear();
    for (auto &[i, key] : written) {
        DataSetRow &r = m_rows[i];
        if (!r.hasBase()) {
            std::vector<QVariant> base(m_columns.size());
            for (int c = 0; c < m_columns.size(); ++c)
                base[size_t(c)] = storedValue(r, c);
            r.extra->base = std::move(base);
        }
        mergeInto(r.extra->base, r.extra->cached);
        r.extra->cached.clear();
        if (r.extra->status == UpdateStatus::Inserted)
            setKeyValues(r, key);
        r.extra->status = UpdateStatus::Unmodified;
        if (m_refreshAfterPost && !key.isEmpty()) {
            try {
                refreshRow(r, key);
            } catch (const EKavError &) {
                // Written; the values stay as applied.
            }
        }
    }
    m_rowLocked = false;
    emitChange([this] {
        emit aboutToReset();
        emit dataReset();
    });
}

void DataSet::cancelUpdates()
{
    checkThread();
    if (!isActive())
        return;
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        cancel();
    emitChange([this] { emit aboutToReset(); });
    m_rows.erase(
        std::remove_if(m_rows.begin(), m_rows.end(),
                       [](const DataSetRow &r) { return r.status() == UpdateStatus::Inserted; }),
        m_rows.end());
    for (DataSetRow &d : m_deletedRows)
        m_rows.push_back(std::move(d));
    m_deletedRows.clear();
    // Rows read come back in the order they were read (ids grow with it).
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [](const DataSetRow &a, const DataSetRow &b) { return a.id < b.id; });
    for (DataSetRow &r : m_rows)
        if (r.extra) {
            r.extra->cached.clear();
            r.extra->status = UpdateStatus::Unmodified;
        }
    m_current = m_rows.empty() ? -1 : qBound(0, m_current, int(m_rows.size()) - 1);
    emitChange([this] {
        emit dataReset();
        emit currentRowChanged(m_current);
    });
}

} // namespace kav
