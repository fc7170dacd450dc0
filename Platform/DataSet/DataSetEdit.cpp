#include "Platform/DataSet/DataSet.h"

#include "Platform/DataSet/DataSetCells.h"
#include "Platform/DataSet/DataSetInternal.h"
#include "Platform/DataSet/DataSetRowStore.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

// Editing a row, writing it (locking, checking, reading it again) and cached
// updates.

namespace kav {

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

void mergeInto(std::vector<QVariant> &values, const Changes &changes)
{
    for (size_t c = 0; c < changes.size() && c < values.size(); ++c)
        if (changes[c])
            values[c] = *changes[c];
}

} // namespace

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
            throw EKavError(QStringLiteral("Feltet '%1' må ha en verdi.").arg(f->displayLabel()),
                            f->name());
}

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
        // The new row is dropped before anyone hears of its removal: a view
        // that moves its current index off the row would otherwise move the
        // dataset, and a move from insert state posts the row it is leaving.
        m_edit.clear();
        m_modified = false;
        m_rowLocked = false;
        m_state = DataSetState::Browse;
        emitChange([this, row] { emit rowsAboutToBeRemoved(row, row); });
        m_rows.erase(m_rows.begin() + row);
        m_current = m_rows.empty() ? -1 : qMin(row, int(m_rows.size()) - 1);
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
