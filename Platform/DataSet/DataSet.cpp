/*
 * Holds the DataSet's field, definition and value logic. Fields are built from the result columns,
 * with the defined calculated and lookup fields appended after them. The file also keeps watch on
 * the session, makes a detail follow its master, and uses cached catalog answers to map fields
 * onto the updating table's columns and key. A field's value is read through a chosen row in
 * layers: the stored cell, then a materialised base copy, then the changes of the edit buffer or
 * of the running writer. Every change signal passes through emitChange, which turns changes made
 * while controls are disabled into one reset. WriterView gives the writer narrow access to the
 * dataset's private state.
 */
#include "Platform/DataSet/DataSet.h"

#include "Platform/DataSet/DataSetCells.h"
#include "Platform/DataSet/DataSetCursor.h"
#include "Platform/DataSet/DataSetEditBuffer.h"
#include "Platform/DataSet/DataSetInternal.h"
#include "Platform/DataSet/DataSetRowStore.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/DataSet/DataSetWriter.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavDateText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutex>

#include <algorithm>
#include <mutex>
#include <thread>

// The dataset's definition, fields, master/detail, what it knows of its
// updating table and the values of its rows. Opening, fetching and moving
// are in DataSetFetch.cpp, the edit states in DataSetEdit.cpp; the cursor,
// the edit buffer and the writer are parts of their own (DataSetCursor.cpp,
// DataSetEditBuffer.cpp, DataSetWriter.cpp), the writer seeing the dataset
// through DataSet::WriterView below.

namespace kav {

using detail::splitFieldList;

QStringList detail::splitFieldList(const QString &fields)
{
    QStringList out;
    for (const QString &f : fields.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString t = f.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// ===================================================================== field

void DataSetField::setDisplayLabel(const QString &label)
{
    m_label = label;
    // Passes false because only the presentation changed. No row changed, so the lookup indexes
    // are kept.
    if (m_dataSet)
        m_dataSet->emitChange([ds = m_dataSet] { emit ds->fieldsChanged(); }, false);
}

void DataSetField::setVisible(bool on)
{
    // An unchanged flag sends no fieldsChanged.
    if (m_visible == on)
        return;
    m_visible = on;
    if (m_dataSet)
        m_dataSet->emitChange([ds = m_dataSet] { emit ds->fieldsChanged(); }, false);
}

QVariant DataSetField::value() const
{
    // The row read from is the one fieldRow picks: the row of a running calculation, the writer's
    // apply row, or the current row.
    return m_dataSet->fieldValueOf(*this);
}
QVariant DataSetField::oldValue() const
{
    return m_dataSet->fieldOldValueOf(*this);
}
bool DataSetField::isNull() const
{
    const QVariant v = value();
    // Both an invalid variant and a null variant count as null.
    return !v.isValid() || v.isNull();
}
void DataSetField::setValue(const QVariant &value)
{
    m_dataSet->setFieldValue(*this, value);
}

QString DataSetField::asString() const
{
    return valueText(value());
}

QString DataSetField::valueText(const QVariant &v)
{
    // The machine form: keys and values read back by code (an id in a
    // numeric column without precision is a double here), never grouped.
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

QString KavValueText(const QVariant &v)
{
    // A function-local static, built once on first use.
    static const QLocale norwegian(QLocale::NorwegianBokmal, QLocale::Norway);
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Uses a decimal comma and the locale's grouping, with the shortest digits that read back
        // as the same double.
        return norwegian.toString(v.toDouble(), 'f', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime: return KavDateValueText(v);
    case QMetaType::QByteArray: return QStringLiteral("(BLOB)");
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("Ja") : QStringLiteral("Nei");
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
    // A string is true only when it is "1" or "true" in any case, so "yes" and "0" are both false.
    // Any other type uses QVariant's own conversion.
    if (v.typeId() == QMetaType::QString)
        return v.toString() == QLatin1String("1") ||
               v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return v.toBool();
}
QDate DataSetField::asDate() const
{
    const QVariant v = value();
    // A date-time is cut down to its date.
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}
QDateTime DataSetField::asDateTime() const
{
    const QVariant v = value();
    // A plain date becomes midnight of that day.
    return v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
}
QByteArray DataSetField::asBytes() const
{
    const QVariant v = value();
    // Text becomes its UTF-8 bytes.
    return v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
}
void DataSetField::setAsString(const QString &text)
{
    // The text is converted to the field's type in setFieldValue, through convertForField.
    setValue(text);
}

// ============================================= what the writer sees of it

class DataSet::WriterView final : public detail::DataSetWriter::WriteTarget
{
public:
    explicit WriterView(DataSet &dataSet) : m_ds(dataSet) {}

    DataSet &dataSet() override { return m_ds; }
    PgSession &session() override
    {
        // Asserts that a session exists and checks the owning thread before the writer gets the
        // session.
        m_ds.checkSession();
        return *m_ds.m_session;
    }
    const detail::DataSetTableInfo *table() const override { return m_ds.m_table.get(); }
    const detail::DataSetTableInfo *loadTable() override
    {
        // Table info is loaded on first demand. It can stay null when no updating table is found.
        if (!m_ds.m_table)
            m_ds.loadTableInfo();
        return m_ds.m_table.get();
    }
    void requireKey(const char *what) const override { m_ds.requireKey(what); }
    int storedColumn(const DataSetField &field) const override { return field.m_column; }
    QVariant originalValue(const DataSetRow &row, int column) const override
    {
        return m_ds.originalValue(row, column);
    }
    void keep(DataSetRow &row, const Changes &changes) override { m_ds.keepValues(row, changes); }
    detail::RowStore &store() override { return *m_ds.m_store; }
    std::optional<SqlStatement> refreshStatement(const QVariantList &key) const override
    {
        const detail::DataSetTableInfo *table = m_ds.m_table.get();
        // Returning nullopt means no refresh statement can be built for this dataset.
        if (m_ds.m_inMemory || key.isEmpty() || !table || !table->keyInResult() ||
            m_ds.m_sql.isEmpty())
            return std::nullopt;
        // The key columns must be plain names in the result to filter by them.
        QStringList names;
        for (int f : table->keyFields) {
            const QString name = m_ds.m_fields[size_t(f)]->m_columnName;
            // Counts the result columns whose name matches the key column, ignoring case. A join
            // that returns two "id" columns gives 2, so filtering by name would be ambiguous and
            // no statement is made.
            int same = 0;
            for (const ColumnInfo &c : std::as_const(m_ds.m_columns))
                same += c.name.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
            if (same != 1)
                return std::nullopt;
            names << name;
        }
        return detail::refreshStatement(m_ds.m_sql, m_ds.m_variables, names, key);
    }
    void rowChanged(const DataSetRow &row) override
    {
        // Finds the row by address, not by value. A row that is not in m_rows sends nothing.
        const auto it = std::find_if(m_ds.m_rows.begin(), m_ds.m_rows.end(),
                                     [&row](const DataSetRow &r) { return &r == &row; });
        if (it == m_ds.m_rows.end())
            return;
        const int index = int(it - m_ds.m_rows.begin());
        m_ds.emitChange([ds = &m_ds, index] { emit ds->rowChanged(index); });
    }

private:
    DataSet &m_ds;
};

// =================================================================== dataset

DataSet::DataSet(QObject *parent)
    : QObject(parent), m_store(std::make_unique<detail::RowStore>()),
      m_cursor(std::make_unique<detail::DataSetCursor>(*this)),
      m_edits(std::make_unique<detail::DataSetEditBuffer>()),
      m_writerView(std::make_unique<WriterView>(*this)),
      m_writer(std::make_unique<detail::DataSetWriter>(*m_writerView))
{
    // The function-local static runs the registration once per process, so the state enum can
    // travel in queued signals.
    static const int registered = qRegisterMetaType<kav::DataSetState>("kav::DataSetState");
    Q_UNUSED(registered);
}

DataSet::DataSet(PgSession *session, const QString &sql, QObject *parent) : DataSet(parent)
{
    m_session = session;
    m_sql = sql;
    // Starts watching only now that m_session is set. The parent constructor ran with no session.
    watchSession();
}

namespace detail {
// What a session's listener reaches its dataset through.
struct SessionGuard
{
    // Shared between the dataset and its session listener. The listener reaches the dataset only
    // through dataSet, which is set and cleared under this mutex, so a dataset being destroyed is
    // never called.
    std::recursive_mutex mutex;
    DataSet *dataSet = nullptr;
};
} // namespace detail

void DataSet::watchSession()
{
    if (!m_session)
        return;
    m_sessionGuard = std::make_shared<detail::SessionGuard>();
    m_sessionGuard->dataSet = this;
    m_sessionWatch =
        m_session->addSessionListener([guard = m_sessionGuard](PgSession &, SessionEvent e) {
            if (e != SessionEvent::Destroyed)
                return;
            const std::lock_guard lock(guard->mutex);
            if (guard->dataSet)
                guard->dataSet->sessionGone();
        });
}

void DataSet::unwatchSession() noexcept
{
    if (m_sessionGuard) {
        const std::lock_guard lock(m_sessionGuard->mutex);
        // Clears the pointer under the lock first. A listener that is running now finishes before
        // this line, and any later call finds null.
        m_sessionGuard->dataSet = nullptr;
    }
    m_sessionGuard.reset();
    // A watch id of 0 means that no listener is registered.
    if (m_sessionWatch != 0 && m_session)
        m_session->removeSessionListener(m_sessionWatch);
    m_sessionWatch = 0;
}

void DataSet::sessionGone()
{
    // The session is being destroyed (on its thread, which for a window's
    // datasets is this one): its listeners, cursors and transaction go with
    // it, and a loan it was out on never comes back.
    PgSession *gone = std::exchange(m_session, nullptr);
    // The listener is not removed here, only forgotten, so that unwatchSession later has nothing
    // to remove.
    m_sessionWatch = 0;
    m_sessionGuard.reset();
    // Posted through the event loop, so sessionReturned is sent after the listener has returned,
    // not from inside the session's destruction.
    if (m_cursor->sessionGone(gone))
        // Whoever waits for the session's return (a search's end) waits no
        // longer.
        QMetaObject::invokeMethod(
            this, [this] { emit sessionReturned(); }, Qt::QueuedConnection);
}

DataSet::~DataSet()
{
    // Stops the listener first, so the session cannot reach the dataset while it is being torn
    // down.
    unwatchSession();
    // Unlinks from both sides. The master forgets this detail, and every live detail loses its
    // master, so neither holds a pointer to a dead dataset.
    if (m_master)
        m_master->m_details.removeAll(this);
    for (const auto &d : std::as_const(m_details))
        if (d)
            d->m_master = nullptr;
    m_cursor->endWithDataSet();
}

// --------------------------------------------------------------- definition

void DataSet::setSession(PgSession *session)
{
    if (session == m_session)
        return;
    // Table info is dropped because it belongs to one connection.
    KAV_ASSERT(!isActive(), "DataSet: the session of an open dataset cannot change");
    unwatchSession();
    m_session = session;
    watchSession();
    m_table.reset();
}

void DataSet::setSql(const QString &sql)
{
    if (sql == m_sql)
        return;
    // New SQL closes an open dataset. Identical SQL changes nothing.
    if (isActive())
        close();
    m_sql = sql;
    m_table.reset();
}

void DataSet::setVariable(const QString &name, const QVariant &value)
{
    // The name is stripped of a leading ':' and lower-cased, so ":ID" and "id" name the same
    // variable.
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
    // Zero or negative values become 1.
    m_batchSize = qMax(1, rows);
}

void DataSet::setUpdatingTable(const QString &table)
{
    m_updatingTable = table.trimmed();
    // Clearing the table info makes the next loadTableInfo look the table up again.
    m_table.reset();
}

void DataSet::setReadOnly(bool on)
{
    // Turning read-only on during an edit discards the pending changes through cancel.
    // fieldsChanged lets views re-read whether they may edit.
    if (on && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        cancel();
    m_readOnly = on;
    emitChange([this] { emit fieldsChanged(); }, false);
}

void DataSet::setSequenceField(const QString &field, const QString &sequence)
{
    m_sequenceField = field.trimmed();
    m_sequence = sequence.trimmed();
}

void DataSet::addCalculatedField(const QString &name, FieldType type, int size,
                                 std::function<QVariant(const DataSet &)> calculate)
{
    KAV_ASSERT(calculate, "DataSet::addCalculatedField: no calculation");
    // The defined fields are templates without a dataset. addDefinedFields copies them into the
    // live fields on each build.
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
    // Detaches from the old master first, so a dataset follows only one master.
    if (m_master) {
        m_master->m_details.removeAll(this);
        for (auto &c : m_masterConnection)
            disconnect(c);
    }
    m_master = master;
    m_masterFields = masterFields;
    m_detailFields = detailFields;
    // A dataset closed by its old master is not reopened by the new one.
    m_closedWithMaster = false;
    if (!master)
        return;
    // Empty detail fields mean the variables are named like the master fields (see the value()
    // default used in followMaster).
    KAV_ASSERT(detailFields.isEmpty() || detailFields.size() == masterFields.size(),
               "DataSet::setMaster: master and detail fields differ in number");
    master->m_details.append(this);
    m_masterConnection[0] =
        connect(master, &DataSet::currentRowChanged, this, [this] { followMaster(); });
    m_masterConnection[1] = connect(master, &DataSet::dataReset, this, [this] { followMaster(); });
    m_masterConnection[2] = connect(master, &DataSet::rowChanged, this, [this](int row) {
        // Only a change to the master's current row matters to this detail.
        if (m_master && row == m_master->currentRow())
            followMaster();
    });
    // Inactive closes this one; back in browse state (posted or cancelled)
    // it follows the row the master kept.
    m_masterConnection[3] =
        connect(master, &DataSet::stateChanged, this, [this] { followMaster(); });
}

QList<DataSet *> DataSet::details() const
{
    QList<DataSet *> out;
    // Skips details that have already been destroyed (null).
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
    // When the master is closed, an open detail closes too and remembers why, so that it can
    // reopen when the master opens again.
    if (!m_master->isActive()) {
        if (isActive()) {
            close();
            m_closedWithMaster = true;
        }
        return;
    }
    // A row being edited or inserted is not the master's yet: its key may
    // change or, new, have no rows of ours in the database.
    if (m_master->state() != DataSetState::Browse)
        return;
    if (!isActive()) {
        // Only a dataset that the master closed reopens. One that was closed by hand stays closed.
        if (m_closedWithMaster)
            open();
        return;
    }
    // A master that has been reopened since this detail last followed forces a reload, even when
    // the key values are the same.
    bool changed = m_followedOpen != m_master->m_openCount;
    for (int i = 0; i < m_masterFields.size(); ++i) {
        const DataSetField *mf = m_master->findField(m_masterFields.at(i));
        // An empty master, or a master field that does not exist, binds an invalid (null) value.
        const QVariant v = (mf && !m_master->isEmpty()) ? mf->value() : QVariant();
        const QString bind = m_detailFields.value(i, m_masterFields.at(i));
        // The variable counts as unchanged only when sameValue holds and both sides agree on being
        // valid.
        if (!detail::sameValue(variable(bind), v) || variable(bind).isValid() != v.isValid()) {
            setVariable(bind, v);
            changed = true;
        }
    }
    if (!changed)
        return;
    checkBrowseMode();
    // One reset for the views and for our own details (which follow it),
    // as a refresh sends, not a close and then an open.
    disableControls();
    try {
        close();
        open();
    } catch (...) {
        enableControls();
        throw;
    }
    // Forces the single reset in enableControls, even if close and open themselves emitted nothing
    // while controls were disabled.
    m_changedWhileDisabled = true;
    enableControls();
}

// ------------------------------------------------------------------ checks

void DataSet::checkThread() const
{
    // With no session there is no thread check. Otherwise the calling thread must be the one that
    // owns the session.
    if (m_session)
        waitForSession(m_session);
    if (m_session && m_session->ownerThread() != std::this_thread::get_id())
        throw EKavInternalError(
            QStringLiteral("Datasettet kan bare brukes fra tråden som eier sesjonen."),
            QStringLiteral("DataSet"));
}

void DataSet::checkActive() const
{
    // The error names the dataset by its objectName, or "DataSet" when it has none.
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

void DataSet::emitChange(const std::function<void()> &emitter, bool rowsChanged)
{
    // Row changes make the cached lookup indexes stale, so they are dropped. While controls are
    // disabled the change is only noted, and enableControls sends one reset for it.
    if (rowsChanged)
        m_lookupIndexes.clear();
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
    emitChange([this, state] { emit stateChanged(state); }, false);
}

int DataSet::addUpdateRecordHandler(std::function<void()> flush)
{
    // Ids rise from m_nextUpdateRecordId, so removing by id always hits the right handler.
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
    // The flag makes a nested call from inside a handler return at once. Outside edit or insert
    // there is nothing to flush.
    if (m_updatingRecord || (m_state != DataSetState::Edit && m_state != DataSetState::Insert))
        return;
    m_updatingRecord = true;
    try {
        // Iterates over a copy, so a handler may add or remove handlers while the loop runs. The
        // flag is cleared on the exception path as well.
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
    // Counts nested calls. Only the matching last enableControls sends anything.
    ++m_disableCount;
}

void DataSet::enableControls()
{
    // An enable with no matching disable is ignored.
    if (m_disableCount == 0)
        return;
    // The reset goes out only at depth 0 and only when something changed. Views get aboutToReset
    // and dataReset, then the current state and current row.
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
    // A value outside the listed states maps to Other.
    return KavDataSetState::Other;
}

bool DataSet::modified() const
{
    return m_edits->modified();
}

void DataSet::setApplyHandler(ApplyHandler handler)
{
    m_writer->setHandler(std::move(handler));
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
    // Field names are matched without regard to case, because the index keys are lower-cased.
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
    // Every column starts out flagged as not binary.
    m_binaryColumn.assign(size_t(columns.size()), false);
    for (int c = 0; c < columns.size(); ++c) {
        const ColumnInfo &col = columns.at(c);
        auto f = std::unique_ptr<DataSetField>(new DataSetField);
        f->m_dataSet = this;
        f->m_columnName = col.name;
        // A repeated column name (two tables' "id") stays readable under a
        // name of its own; the first keeps the plain name.
        QString name = col.name;
        QString key = name.toLower();
        // Tries name_1, name_2, ... until a name is free. With columns id, id, id the fields are
        // named id, id_1 and id_2.
        for (int n = 1; m_fieldIndex.contains(key); ++n) {
            name = QStringLiteral("%1_%2").arg(col.name).arg(n);
            key = name.toLower();
        }
        f->m_name = name;
        f->m_type = col.type;
        f->m_pgType = col.pgType;
        f->m_size = col.size;
        f->m_precision = col.precision;
        f->m_scale = col.scale;
        f->m_column = c;
        // The index is the field's position in m_fields. Data fields come first, in column order.
        f->m_index = int(m_fields.size());
        m_fieldIndex.insert(key, f->m_index);
        m_fields.push_back(std::move(f));
    }
    // Reopened on the same columns: each field stays the object it was, made
    // anew in place, so that whoever holds one still holds this column's.
    std::vector<std::unique_ptr<DataSetField>> reusable = std::move(m_reusableFields);
    m_reusableFields.clear();
    // The held-over field objects are reused only when their number matches and every one is a
    // data field with the same name in the same place.
    const bool same = reusable.size() == m_fields.size() &&
                      std::equal(reusable.begin(), reusable.end(), m_fields.begin(),
                                 [](const auto &a, const auto &b) {
                                     return a->m_kind == FieldKind::Data && a->m_name == b->m_name;
                                 });
    if (same)
        for (size_t i = 0; i < m_fields.size(); ++i) {
            *reusable[i] = std::move(*m_fields[i]);
            m_fields[i] = std::move(reusable[i]);
        }
    // Defined fields are appended after the data fields, so their indexes come after the columns'.
    addDefinedFields();
}

void DataSet::addDefinedFields()
{
    for (const auto &def : m_definedFields) {
        auto f = std::unique_ptr<DataSetField>(new DataSetField(*def));
        f->m_dataSet = this;
        f->m_index = int(m_fields.size());
        // When a defined field has the same name as a column, lookup by name finds the column. The
        // defined field is still reachable by index.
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
// Keyed by connection (the session, its backend and database) and by what
// is asked: a table's oid, or a name in lower case.
struct CatalogKey
{
    quintptr session = 0;
    int backend = 0;
    QString database;
    unsigned oid = 0;
    QString name;
    bool operator==(const CatalogKey &) const = default;
};

size_t qHash(const CatalogKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.session, k.backend, k.oid, k.name);
}

// One mutex guards both maps. It is held only while a map is accessed, never while a query runs,
// so two threads may query the same key and the later insert wins.
QMutex g_catalogMutex;
QHash<CatalogKey, std::shared_ptr<const detail::DataSetTableInfo>> g_tables;
QHash<CatalogKey, unsigned> g_tableNames;

CatalogKey connectionKey(const PgSession &s)
{
    // The backend pid is part of the key, so a session object that reappears at the same address
    // on another backend does not reuse old answers.
    return CatalogKey{quintptr(&s), s.backendPid(), s.logon().database, 0, QString()};
}

unsigned tableOid(PgSession &session, const QString &name)
{
    CatalogKey key = connectionKey(session);
    key.name = name.toLower();
    {
        QMutexLocker lock(&g_catalogMutex);
        const auto it = g_tableNames.constFind(key);
        if (it != g_tableNames.cend())
            return *it;
    }
    // to_regclass answers null instead of raising an error for an unknown name. The oid then reads
    // as 0, which means "not found".
    SqlStatement s(QStringLiteral("select to_regclass(:kav_table)::oid"),
                   QStringLiteral("DataSet.UpdatingTable"));
    s.bind(QStringLiteral("kav_table"), name).setTransactionUse(TransactionUse::Reads);
    const unsigned oid = session.execute(s).scalar(0).toUInt();
    // A name that was not found is not cached, so a table created later is found on the next try.
    if (oid != 0) {
        QMutexLocker lock(&g_catalogMutex);
        g_tableNames.insert(key, oid);
    }
    return oid;
}

std::shared_ptr<const detail::DataSetTableInfo> describeTable(PgSession &session, unsigned oid)
{
    CatalogKey key = connectionKey(session);
    key.oid = oid;
    {
        QMutexLocker lock(&g_catalogMutex);
        const auto it = g_tables.constFind(key);
        if (it != g_tables.cend())
            return *it;
    }
    auto t = std::make_shared<detail::DataSetTableInfo>();
    t->oid = oid;
    // Returns one row per live column, in attnum order. keypos is the column's 1-based place in
    // the primary key, or null. hasdef covers defaults, identity columns and generated columns.
    SqlStatement s(
        QStringLiteral(
            "select n.nspname, c.relname, a.attnum, a.attname, a.attnotnull,"
            " (a.atthasdef or a.attidentity <> '' or a.attgenerated <> '') as hasdef,"
            " array_position(i.indkey::int2[], a.attnum) as keypos,"
            " has_table_privilege(c.oid, 'DELETE') as maydelete"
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
        // The schema, the table name and the privilege are the same on every row, so they are read
        // from the first row.
        if (i == 0) {
            t->displayName = r.text(0, 0) + QLatin1Char('.') + r.text(0, 1);
            t->qualified = detail::qualifiedName(r.text(0, 0), r.text(0, 1));
            t->mayDelete = r.value(0, 7).toBool();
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
    // Sorting by key position keeps a composite key in index order. A key declared (b, a) gives
    // keypos b=1 and a=2, so the list is [b, a].
    std::sort(keys.begin(), keys.end());
    for (const auto &k : keys)
        t->keyColumns << k.second;
    // Tables without a primary key are written through their rowid column.
    if (t->keyColumns.isEmpty() && !rowidColumn.isEmpty())
        t->keyColumns << rowidColumn;
    // An empty result (an oid that no longer names a table) is not cached. The caller still gets
    // the empty description.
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
    // An explicit updating table takes precedence over the result's own columns, and failing to
    // find it is an error.
    if (!m_updatingTable.isEmpty()) {
        oid = tableOid(*m_session, m_updatingTable);
        if (oid == 0)
            throw EKavError(QStringLiteral("Fant ikke tabellen %1").arg(m_updatingTable),
                            QStringLiteral("DataSet"));
    } else {
        // Otherwise the first column that came from a table picks the table. Computed columns have
        // oid 0.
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
    // Works on a private copy of the cached description, because keyFields, filled in below,
    // differ from one dataset to another.
    if (!m_table || m_table->oid != oid)
        m_table = std::make_unique<detail::DataSetTableInfo>(*describeTable(*m_session, oid));
    // Which fields write to which column of the table. A column selected
    // twice ("t.id AS rowid, t.id") is written through the field that bears
    // its name, not through an alias listed before it: edits of that field
    // and the sequence's value for it must reach the table.
    // The table's columns taken by a field so far, by attribute number (a
    // column's name stands for one number).
    std::vector<bool> taken;
    const auto columnOf = [this](const DataSetField &f, int &number) {
        const ColumnInfo &c = m_columns.at(f.m_column);
        number = c.tableColumn;
        // Answers an empty name for a column of another table, so only the updating table's
        // columns can be written.
        return c.tableOid == m_table->oid ? m_table->columns.value(c.tableColumn).name : QString();
    };
    for (const auto &f : m_fields) {
        f->m_tableColumn.clear();
        f->m_key = false;
    }
    // The first pass matches only fields named like their column. The second pass lets the
    // remaining fields take any free column by alias. For "t.id AS rowid, t.id", the field id
    // takes the column in the first pass, and in the second pass rowid finds that number taken and
    // is skipped.
    for (const bool byName : {true, false})
        for (const auto &f : m_fields) {
            if (f->m_kind != FieldKind::Data || !f->m_tableColumn.isEmpty())
                continue;
            int number = 0;
            const QString column = columnOf(*f, number);
            // A number of 0 or below means the column has no ordinary table column behind it.
            if (column.isEmpty() || number <= 0 ||
                (size_t(number) < taken.size() && taken[size_t(number)]))
                continue;
            if (byName && f->m_name.compare(column, Qt::CaseInsensitive) != 0)
                continue;
            if (size_t(number) >= taken.size())
                taken.resize(size_t(number) + 1);
            taken[size_t(number)] = true;
            f->m_tableColumn = column;
            f->m_key = m_table->keyColumns.contains(column);
        }
    // keyFields has one entry per key column, holding the first field that writes that column, or
    // -1 when no field does.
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
        // Only NOT NULL columns without any default make a field required. The sequence field is
        // exempt. Nothing here ever clears m_required.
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

// --------------------------------------------------------------- row values

QVariant DataSet::storedValue(const DataSetRow &row, int column) const
{
    // A row without stored data, and a null cell, both read as an invalid QVariant.
    if (!row.raw)
        return QVariant();
    const detail::CellView cell = m_store->cell(row.raw, column);
    if (cell.null)
        return QVariant();
    return detail::decodeCell(m_columns.at(column), QByteArrayView(cell.data, cell.size));
}

QVariant DataSet::originalValue(const DataSetRow &row, int column) const
{
    // Once a row has a base copy, the base takes precedence over the store.
    if (row.hasBase())
        return row.extra->base[size_t(column)];
    return storedValue(row, column);
}

QVariant DataSet::currentValue(const DataSetRow &row, int column) const
{
    const bool editing = m_state == DataSetState::Edit || m_state == DataSetState::Insert;
    // The changes shown: those the apply handler is shown while it runs, or
    // those of the row being edited.
    const Changes *changes = nullptr;
    // Changes are a per-column vector of optional values. The writer's apply row takes precedence
    // over the edit buffer, and a column with no change falls through to the original value.
    if (&row == m_writer->applyRow())
        changes = m_writer->applyChanges();
    else if (editing && m_current >= 0 && &row == &m_rows[size_t(m_current)])
        changes = &m_edits->changes();
    if (changes && size_t(column) < changes->size() && (*changes)[size_t(column)])
        return *(*changes)[size_t(column)];
    return originalValue(row, column);
}

void DataSet::materialise(DataSetRow &row) const
{
    if (row.hasBase())
        return;
    // Decodes every stored column once. Later calls return at once.
    std::vector<QVariant> base(m_columns.size());
    for (int c = 0; c < m_columns.size(); ++c)
        base[size_t(c)] = storedValue(row, c);
    row.ensureExtra().base = std::move(base);
}

void DataSet::keepValues(DataSetRow &row, const Changes &changes)
{
    // After the changes have been written, they become the row's base values, and the row no
    // longer counts as inserted.
    materialise(row);
    std::vector<QVariant> &values = row.extra->base;
    // The loop is bounded by both sizes, so a shorter change list touches only the columns it has.
    for (size_t c = 0; c < changes.size() && c < values.size(); ++c)
        if (changes[c])
            values[c] = *changes[c];
    row.extra->inserted = false;
}

const DataSetRow *DataSet::fieldRow() const
{
    // The row is chosen in this order: a calculation's row, the writer's apply row, the current
    // row, and otherwise none (null).
    if (m_calcRow)
        return m_calcRow;
    if (const DataSetRow *applied = m_writer->applyRow())
        return applied;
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
        // Calculations at depths 0 through 8 run. The tenth nested level answers null, so a
        // calculation that reads itself ends.
        if (m_calcDepth > 8)
            return QVariant(); // a calculation that reads itself
        auto *self = const_cast<DataSet *>(this);
        const DataSetRow *saved = m_calcRow;
        // Points field reads inside the calculation at this row instead of the current row. The
        // old row is restored afterwards, also when an exception is thrown.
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
        // The key values are read on the same row. A key field name that does not exist
        // contributes a null value to the lookup.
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
    // Only data fields have an old value. Calculated and lookup fields answer null.
    if (!row || field.m_kind != FieldKind::Data)
        return QVariant();
    return originalValue(*row, field.m_column);
}

QVariant DataSet::valueAt(int row, int fieldIndex) const
{
    KAV_ASSERT(row >= 0 && row < rowCount(), QStringLiteral("DataSet: no row %1").arg(row));
    const DataSetField *f = field(fieldIndex);
    // Reads any row without moving the current row. Calculated and lookup fields get the row
    // through m_calcRow.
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

void DataSet::setFieldValue(DataSetField &field, const QVariant &value)
{
    checkThread();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw EKavError(QStringLiteral("Dataset not in edit or insert mode"), field.name());
    if (field.m_kind != FieldKind::Data || field.m_readOnly)
        throw EKavError(QStringLiteral("Field '%1' cannot be modified").arg(field.displayLabel()),
                        field.name());
    // The value is converted first, so a value that cannot be converted throws before anything
    // changes.
    const QVariant v = detail::convertForField(value, field.m_type, field.displayLabel());
    DataSetRow &row = m_rows[size_t(m_current)];
    // In edit state, setting an untouched field to the value it already has is a no-op, so the row
    // does not become modified. In insert state every set is recorded.
    if (m_state == DataSetState::Edit && !m_edits->isSet(field.m_column) &&
        detail::sameValue(currentValue(row, field.m_column), v) &&
        currentValue(row, field.m_column).isValid() == v.isValid())
        return;
    m_edits->set(field.m_column, v);
    // Sends fieldChanged and rowChanged at once, unless controls are disabled, in which case the
    // change is folded into the later reset.
    emitChange([this, &field] {
        emit fieldChanged(&field);
        emit rowChanged(m_current);
    });
}

} // namespace kav
