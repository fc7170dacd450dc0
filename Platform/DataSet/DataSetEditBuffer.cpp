#include "Platform/DataSet/DataSetEditBuffer.h"

#include "Platform/DataSet/DataSetCells.h"
#include "Platform/DataSet/DataSetInternal.h"
#include "Platform/DataSet/DataSetRowStore.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <algorithm>

// The row being edited, and writing row actions to the updating table.

namespace kav::detail {

namespace {

[[noreturn]] void throwLocked(const QString &origin)
{
    DatabaseError::Data d;
    d.kind = DbErrorKind::LockNotAvailable;
    d.sqlState = QStringLiteral("55P03");
    d.serverMessage = DoaTextFor(DoaText::RecordLocked);
    d.clientText = true;
    d.origin = origin;
    throw DatabaseError(d);
}

void mergeInto(std::vector<QVariant> &values, const DataSetEditBuffer::Changes &changes)
{
    for (size_t c = 0; c < changes.size() && c < values.size(); ++c)
        if (changes[c])
            values[c] = *changes[c];
}

} // namespace

// ------------------------------------------------------- the row being edited

void DataSetEditBuffer::start(std::size_t columns)
{
    m_edit.assign(columns, std::nullopt);
    m_modified = false;
}

void DataSetEditBuffer::clear()
{
    m_edit.clear();
    m_modified = false;
    m_rowLocked = false;
}

void DataSetEditBuffer::set(int column, const QVariant &value)
{
    m_edit[size_t(column)] = value;
    m_modified = true;
}

bool DataSetEditBuffer::isSet(int column) const
{
    return size_t(column) < m_edit.size() && m_edit[size_t(column)].has_value();
}

bool DataSetEditBuffer::anyChange() const
{
    return std::any_of(m_edit.begin(), m_edit.end(), [](const auto &v) { return v.has_value(); });
}

const DataSetEditBuffer::Changes *DataSetEditBuffer::changesFor(const DataSetRow &row, bool editing,
                                                                const DataSetRow *current) const
{
    if (&row == m_applyRow)
        return m_applyChanges;
    if (editing && &row == current)
        return &m_edit;
    return nullptr;
}

void DataSetEditBuffer::keepIn(DataSetRow &row) const
{
    m_ds.materialise(row);
    mergeInto(row.extra->base, m_edit);
    row.extra->inserted = false;
}

// ------------------------------------------------------------------ applying

void DataSetEditBuffer::writePosted(DataSetRow &row, bool inserting)
{
    if (!inserting && !m_rowLocked && m_ds.m_lockingMode == LockingMode::Delayed)
        lockAndCheck(row);
    // A refused write throws from here: the row stays in its edit state
    // with every value as set.
    const QVariantList refreshKey =
        writeRow(row, inserting ? ApplyAction::Insert : ApplyAction::Update, m_edit);
    keepIn(row);
    if (inserting)
        setKeyValues(row, refreshKey);
    if (m_ds.m_refreshAfterPost && !refreshKey.isEmpty()) {
        try {
            refreshRow(row, refreshKey);
        } catch (const EKavError &) {
            // The row is written; reading it back is a courtesy. Its
            // values stay as posted.
        }
    }
}

void DataSetEditBuffer::writeDelete(DataSetRow &row)
{
    if (m_ds.m_lockingMode != LockingMode::None && !m_rowLocked)
        lockAndCheck(row);
    writeRow(row, ApplyAction::Delete, Changes());
}

QVariantList DataSetEditBuffer::keyValues(const DataSetRow &row, const Changes *changes,
                                          bool useNew) const
{
    QVariantList key;
    if (!m_ds.m_table || !m_ds.m_table->keyInResult())
        return key;
    for (int f : m_ds.m_table->keyFields) {
        const int column = m_ds.m_fields[size_t(f)]->m_column;
        QVariant v;
        if (useNew && changes && size_t(column) < changes->size() && (*changes)[size_t(column)])
            v = *(*changes)[size_t(column)];
        else
            v = m_ds.originalValue(row, column);
        if (!v.isValid() || v.isNull())
            return QVariantList();
        key << v;
    }
    return key;
}

void DataSetEditBuffer::setKeyValues(DataSetRow &row, const QVariantList &key)
{
    // The server may have made the key (a default, a sequence in a trigger):
    // the row shows the key it was written with.
    if (!m_ds.m_table || !m_ds.m_table->keyInResult() ||
        key.size() != m_ds.m_table->keyColumns.size() || !row.hasBase())
        return;
    for (int k = 0; k < key.size(); ++k) {
        const DataSetField &f = *m_ds.m_fields[size_t(m_ds.m_table->keyFields[size_t(k)])];
        row.extra->base[size_t(f.m_column)] =
            detail::convertForField(key.at(k), f.m_type, f.name());
    }
}

bool DataSetEditBuffer::callApplyHandler(DataSetRow &row, ApplyAction action, QVariantList *newKey,
                                         const Changes *changes)
{
    if (!m_handler)
        return false;
    DataSet::ApplyEvent event;
    event.action = action;
    DataSetRow *savedRow = m_applyRow;
    const Changes *savedChanges = m_applyChanges;
    m_applyRow = &row;
    m_applyChanges = changes;
    try {
        m_handler(m_ds, event);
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

QVariantList DataSetEditBuffer::writeRow(DataSetRow &row, ApplyAction action,
                                         const Changes &changes)
{
    QVariantList handlerKey;
    if (callApplyHandler(row, action, &handlerKey, &changes)) {
        if (action == ApplyAction::Delete)
            return QVariantList();
        return handlerKey.isEmpty() ? keyValues(row, &changes, true) : handlerKey;
    }
    m_ds.checkSession();
    if (!m_ds.m_table)
        m_ds.loadTableInfo();
    const QString origin = QStringLiteral("DataSet %1").arg(m_ds.objectName());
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
        m_ds.requireKey("skrive");
        QStringList columns;
        QVariantList values;
        for (const auto &f : m_ds.m_fields) {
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
            detail::updateStatement(m_ds.m_table->qualified, columns, values,
                                    m_ds.m_table->keyColumns, keyValues(row, nullptr, false));
        s.setOrigin(origin);
        if (m_ds.m_session->executeRowsProcessed(s) == 0)
            throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
        return keyValues(row, &changes, true);
    }
    case ApplyAction::Insert: {
        if (!m_ds.m_table)
            m_ds.requireKey("skrive");
        QStringList columns;
        QVariantList values;
        for (const auto &f : m_ds.m_fields) {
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
        SqlStatement s = detail::insertStatement(m_ds.m_table->qualified, columns, values,
                                                 m_ds.m_table->keyColumns);
        s.setOrigin(origin);
        s.setResultFormat(ResultFormat::Text);
        const PgResult r = m_ds.m_session->execute(s);
        QVariantList key;
        if (r.rowCount() == 1)
            for (int c = 0; c < r.columnCount(); ++c)
                key << r.value(0, c);
        return m_ds.m_table->keyInResult() ? key : QVariantList();
    }
    case ApplyAction::Delete: {
        m_ds.requireKey("slette");
        // A table every user shares is deleted from through the server's
        // routine: a role that could delete from it directly could lock the
        // whole table against everybody.
        if (!m_ds.m_table->mayDelete) {
            SqlStatement s =
                deleteThroughRoutine(qulonglong(m_ds.m_table->oid), m_ds.m_table->keyColumns,
                                     keyValues(row, nullptr, false));
            s.setOrigin(origin);
            s.setTransactionUse(TransactionUse::Writes);
            if (m_ds.m_session->execute(s).scalar(0).toInt() == 0)
                throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
            return QVariantList();
        }
        SqlStatement s = detail::deleteStatement(m_ds.m_table->qualified, m_ds.m_table->keyColumns,
                                                 keyValues(row, nullptr, false));
        s.setOrigin(origin);
        if (m_ds.m_session->executeRowsProcessed(s) == 0)
            throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
        return QVariantList();
    }
    default: break;
    }
    return QVariantList();
}

void DataSetEditBuffer::lockAndCheck(DataSetRow &row)
{
    const bool lockClaimed = callApplyHandler(row, ApplyAction::Lock, nullptr, nullptr);
    const bool checkClaimed = callApplyHandler(row, ApplyAction::Check, nullptr, nullptr);
    if (lockClaimed && checkClaimed) {
        m_rowLocked = true;
        return;
    }
    m_ds.checkSession();
    if (!m_ds.m_table)
        m_ds.loadTableInfo();
    // Nothing to lock by: the write will say why it cannot be done.
    if (!m_ds.m_table || !m_ds.m_table->keyInResult())
        return;
    const QString origin = QStringLiteral("DataSet %1").arg(m_ds.objectName());
    QStringList columns;
    std::vector<const DataSetField *> compared;
    for (const auto &f : m_ds.m_fields)
        if (!f->m_tableColumn.isEmpty()) {
            columns << f->m_tableColumn;
            compared.push_back(f.get());
        }
    // When the owner locks the row its own way, only the check is ours.
    SqlStatement s =
        detail::lockStatement(m_ds.m_table->qualified, columns, m_ds.m_table->keyColumns,
                              keyValues(row, nullptr, false), !lockClaimed);
    s.setOrigin(origin);
    s.setResultFormat(ResultFormat::Text);
    PgResult r;
    try {
        r = m_ds.m_session->execute(s);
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
            const detail::CellView was = m_ds.m_store->cell(row.raw, column);
            changed = null != was.null || (!null && now != QByteArrayView(was.data, was.size));
        } else {
            changed = !detail::sameValue(m_ds.originalValue(row, column), r.value(0, int(i)));
        }
    }
    if (changed) {
        // Show the row as it is now, so a second try starts from there.
        try {
            refreshRow(row, keyValues(row, nullptr, false));
            const auto it = std::find_if(m_ds.m_rows.begin(), m_ds.m_rows.end(),
                                         [&row](const DataSetRow &r) { return &r == &row; });
            if (it != m_ds.m_rows.end()) {
                const int index = int(it - m_ds.m_rows.begin());
                m_ds.emitChange([ds = &m_ds, index] { emit ds->rowChanged(index); });
            }
        } catch (const EKavError &) {
            // The message below matters more than the fresh values.
        }
        throw EKavError(DoaTextFor(DoaText::RecordChanged), origin);
    }
}

bool DataSetEditBuffer::refreshRow(DataSetRow &row, const QVariantList &key)
{
    if (callApplyHandler(row, ApplyAction::Refresh, nullptr, nullptr))
        return true;
    if (m_ds.m_inMemory || key.isEmpty() || !m_ds.m_table || !m_ds.m_table->keyInResult() ||
        m_ds.m_sql.isEmpty())
        return false;
    // The key columns must be plain names in the result to filter by them.
    QStringList names;
    for (int f : m_ds.m_table->keyFields) {
        const QString name = m_ds.m_fields[size_t(f)]->m_columnName;
        int same = 0;
        for (const ColumnInfo &c : std::as_const(m_ds.m_columns))
            same += c.name.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
        if (same != 1)
            return false;
        names << name;
    }
    m_ds.checkSession();
    SqlStatement s = detail::refreshStatement(m_ds.m_sql, m_ds.m_variables, names, key);
    s.setOrigin(QStringLiteral("DataSet %1").arg(m_ds.objectName()));
    const PgResult r = m_ds.m_session->execute(s);
    if (r.rowCount() != 1 || r.columnCount() != m_ds.m_store->columnCount())
        return false;
    std::vector<detail::CellView> cells(size_t(r.columnCount()));
    std::vector<QByteArray> scratch(size_t(r.columnCount()));
    for (int c = 0; c < r.columnCount(); ++c) {
        bool null = false;
        const QByteArrayView v = detail::resultCell(r, 0, c, scratch[size_t(c)], null);
        cells[size_t(c)] = detail::CellView{v.data(), int(v.size()), null};
    }
    row.raw = m_ds.m_store->add(cells.data());
    if (row.extra) {
        row.extra->base.clear();
        if (!row.extra->inserted)
            row.extra.reset();
    }
    return true;
}

} // namespace kav::detail
