/*
 * Writes a dataset row's post or delete to its updating table. Each action goes first to the
 * owner's apply handler, and only when the handler does not claim it does the writer send
 * statements from DataSetSql on the target's session. writePosted and writeDelete lock and check
 * the row first when the locking mode asks for it, then call writeRow; a post then keeps the
 * changes and may re-read the row. m_target supplies the dataset, session, table info, row store
 * and original values. m_rowLocked records that the row is already locked, and m_applyRow and
 * m_applyChanges show the handler the row being applied during its call.
 */
#include "Platform/DataSet/DataSetWriter.h"

#include "Platform/DataSet/DataSetCells.h"
#include "Platform/DataSet/DataSetInternal.h"
#include "Platform/DataSet/DataSetRowStore.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

// Writing row actions to the updating table.

namespace kav::detail {

namespace {

// Raises the same error kind a server lock conflict would, but with the client's own record-locked
// text, so callers handle one kind.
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

} // namespace

QString DataSetWriter::origin() const
{
    return QStringLiteral("DataSet %1").arg(m_target.dataSet().objectName());
}

void DataSetWriter::writePosted(DataSetRow &row, bool inserting, const Changes &changes)
{
    // An insert has no stored row to lock. An update locks here only in Delayed mode and only when
    // the row was not locked earlier.
    if (!inserting && !m_rowLocked && m_target.dataSet().lockingMode() == LockingMode::Delayed)
        lockAndCheck(row);
    // A refused write throws from here: the row stays in its edit state
    // with every value as set.
    const QVariantList refreshKey =
        writeRow(row, inserting ? ApplyAction::Insert : ApplyAction::Update, changes);
    // Reached only after writeRow succeeded: the changes become the row's kept values.
    m_target.keep(row, changes);
    // After an insert, the key the server returned becomes the row's base key.
    if (inserting)
        setKeyValues(row, refreshKey);
    // Re-reading needs a key: an empty refreshKey skips it.
    if (m_target.dataSet().refreshAfterPost() && !refreshKey.isEmpty()) {
        try {
            refreshRow(row, refreshKey);
        } catch (const EKavError &) {
            // The row is written; reading it back is a courtesy. Its
            // values stay as posted.
        }
    }
}

void DataSetWriter::writeDelete(DataSetRow &row)
{
    // A delete locks under every locking mode except None, unless the row is already locked.
    if (m_target.dataSet().lockingMode() != LockingMode::None && !m_rowLocked)
        lockAndCheck(row);
    writeRow(row, ApplyAction::Delete, Changes());
}

// Returns the key values in key-field order. With useNew, a changed value replaces the original,
// so after a key column is updated the new key finds the row. Any null or invalid key part gives
// an empty list, which callers treat as having no key.
QVariantList DataSetWriter::keyValues(const DataSetRow &row, const Changes *changes,
                                      bool useNew) const
{
    QVariantList key;
    const DataSetTableInfo *table = m_target.table();
    if (!table || !table->keyInResult())
        return key;
    const DataSet &ds = m_target.dataSet();
    for (int f : table->keyFields) {
        const int column = m_target.storedColumn(*ds.field(f));
        QVariant v;
        // changes may be shorter than the stored columns, and an empty slot means the column was
        // not set.
        if (useNew && changes && size_t(column) < changes->size() && (*changes)[size_t(column)])
            v = *(*changes)[size_t(column)];
        else
            v = m_target.originalValue(row, column);
        if (!v.isValid() || v.isNull())
            return QVariantList();
        key << v;
    }
    return key;
}

void DataSetWriter::setKeyValues(DataSetRow &row, const QVariantList &key)
{
    // The server may have made the key (a default, a sequence in a trigger):
    // the row shows the key it was written with.
    const DataSetTableInfo *table = m_target.table();
    // Does nothing unless the returned key has exactly one value per key column and the row has a
    // base to write into.
    if (!table || !table->keyInResult() || key.size() != table->keyColumns.size() || !row.hasBase())
        return;
    const DataSet &ds = m_target.dataSet();
    for (int k = 0; k < key.size(); ++k) {
        const DataSetField &f = *ds.field(table->keyFields[size_t(k)]);
        // Each value is converted to its field's type before it is stored in the base.
        row.extra->base[size_t(m_target.storedColumn(f))] =
            detail::convertForField(key.at(k), f.type(), f.name());
    }
}

bool DataSetWriter::callApplyHandler(DataSetRow &row, ApplyAction action, QVariantList *newKey,
                                     const Changes *changes)
{
    // Without a handler, nothing is claimed and the caller does the work itself.
    if (!m_handler)
        return false;
    DataSet::ApplyEvent event;
    event.action = action;
    // Saves the outer row and changes, so a handler that triggers another apply leaves them as
    // they were. They are restored on both the normal and the exception path.
    DataSetRow *savedRow = m_applyRow;
    const Changes *savedChanges = m_applyChanges;
    m_applyRow = &row;
    m_applyChanges = changes;
    try {
        m_handler(m_target.dataSet(), event);
    } catch (...) {
        m_applyRow = savedRow;
        m_applyChanges = savedChanges;
        throw;
    }
    m_applyRow = savedRow;
    m_applyChanges = savedChanges;
    if (newKey)
        *newKey = event.newKey;
    // event.applied tells whether the handler did the action; false hands it back to the writer.
    return event.applied;
}

QVariantList DataSetWriter::writeRow(DataSetRow &row, ApplyAction action, const Changes &changes)
{
    QVariantList handlerKey;
    // A claimed update or insert returns the handler's key, or the row's key with the changes
    // applied if the handler gave none.
    if (callApplyHandler(row, action, &handlerKey, &changes)) {
        if (action == ApplyAction::Delete)
            return QVariantList();
        return handlerKey.isEmpty() ? keyValues(row, &changes, true) : handlerKey;
    }
    PgSession &session = m_target.session();
    const DataSetTableInfo *table = m_target.loadTable();
    const DataSet &ds = m_target.dataSet();
    const QString origin = this->origin();
    // The columns of the updating table that were set, with their values;
    // `skipEmpty` leaves out those set to nothing.
    const auto changed = [&](QStringList &columns, QVariantList &values, bool skipEmpty) {
        for (int i = 0; i < ds.fieldCount(); ++i) {
            const DataSetField &f = *ds.field(i);
            if (f.tableColumn().isEmpty())
                continue;
            const size_t c = size_t(m_target.storedColumn(f));
            if (c >= changes.size() || !changes[c])
                continue;
            const QVariant &v = *changes[c];
            if (skipEmpty && (!v.isValid() || v.isNull()))
                continue;
            columns << f.tableColumn();
            values << v;
        }
    };

    switch (action) {
    case ApplyAction::Update: {
        m_target.requireKey("skrive");
        QStringList columns;
        QVariantList values;
        changed(columns, values, false);
        // Only columns of other tables (or calculated ones) changed: nothing
        // to write, the values stay in the row.
        if (columns.isEmpty())
            return QVariantList();
        SqlStatement s = detail::updateStatement(table->qualified, columns, values,
                                                 table->keyColumns, keyValues(row, nullptr, false));
        s.setOrigin(origin);
        // Zero rows updated means the row is gone, and it is reported as deleted.
        if (session.executeRowsProcessed(s) == 0)
            throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
        return keyValues(row, &changes, true);
    }
    case ApplyAction::Insert: {
        if (!table)
            m_target.requireKey("skrive");
        QStringList columns;
        QVariantList values;
        // Columns left empty get the table's defaults.
        changed(columns, values, true);
        SqlStatement s =
            detail::insertStatement(table->qualified, columns, values, table->keyColumns);
        s.setOrigin(origin);
        s.setResultFormat(ResultFormat::Text);
        const PgResult r = session.execute(s);
        QVariantList key;
        if (r.rowCount() == 1)
            for (int c = 0; c < r.columnCount(); ++c)
                key << r.value(0, c);
        // The returned key is used only when the key columns are part of the dataset's result.
        return table->keyInResult() ? key : QVariantList();
    }
    case ApplyAction::Delete: {
        m_target.requireKey("slette");
        // A table every user shares is deleted from through the server's
        // routine: a role that could delete from it directly could lock the
        // whole table against everybody.
        if (!table->mayDelete) {
            SqlStatement s = deleteThroughRoutine(qulonglong(table->oid), table->keyColumns,
                                                  keyValues(row, nullptr, false));
            s.setOrigin(origin);
            s.setTransactionUse(TransactionUse::Writes);
            // A result of 0 from the routine is read as nothing deleted.
            if (session.execute(s).scalar(0).toInt() == 0)
                throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
            return QVariantList();
        }
        SqlStatement s = detail::deleteStatement(table->qualified, table->keyColumns,
                                                 keyValues(row, nullptr, false));
        s.setOrigin(origin);
        if (session.executeRowsProcessed(s) == 0)
            throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
        return QVariantList();
    }
    default: break;
    }
    return QVariantList();
}

void DataSetWriter::lockAndCheck(DataSetRow &row)
{
    // Both handler calls are always made, whatever the first one answers.
    const bool lockClaimed = callApplyHandler(row, ApplyAction::Lock, nullptr, nullptr);
    const bool checkClaimed = callApplyHandler(row, ApplyAction::Check, nullptr, nullptr);
    if (lockClaimed && checkClaimed) {
        m_rowLocked = true;
        return;
    }
    PgSession &session = m_target.session();
    const DataSetTableInfo *table = m_target.loadTable();
    // Nothing to lock by: the write will say why it cannot be done.
    if (!table || !table->keyInResult())
        return;
    const QString origin = this->origin();
    const DataSet &ds = m_target.dataSet();
    QStringList columns;
    std::vector<int> compared; // the stored column of each column locked
    for (int i = 0; i < ds.fieldCount(); ++i) {
        const DataSetField &f = *ds.field(i);
        if (!f.tableColumn().isEmpty()) {
            columns << f.tableColumn();
            compared.push_back(m_target.storedColumn(f));
        }
    }
    // When the owner locks the row its own way, only the check is ours.
    SqlStatement s = detail::lockStatement(table->qualified, columns, table->keyColumns,
                                           keyValues(row, nullptr, false), !lockClaimed);
    s.setOrigin(origin);
    s.setResultFormat(ResultFormat::Text);
    PgResult r;
    try {
        r = session.execute(s);
    } catch (const DatabaseError &e) {
        // A lock conflict is turned into the writer's own record-locked error; every other
        // database error passes through unchanged.
        if (e.kind() == DbErrorKind::LockNotAvailable)
            throwLocked(origin);
        throw;
    }
    // No row under the old key means another session deleted it.
    if (r.rowCount() == 0)
        throw EKavError(DoaTextFor(DoaText::RecordDeleted), origin);
    // Set before the comparison, because the row stays locked even when the check below throws.
    m_rowLocked = true;
    if (checkClaimed)
        return;
    bool changed = false;
    QByteArray scratch;
    // Compares the locked columns in the order they were selected, so result column i belongs to
    // compared[i]; it stops at the first difference.
    for (size_t i = 0; i < compared.size() && !changed; ++i) {
        const int column = compared[i];
        // A stored row with no base is compared byte for byte with the server's text; otherwise
        // the values are compared.
        if (row.raw && !row.hasBase()) {
            // Same column, same session: the server's text is the same
            // unless the value changed.
            bool null = false;
            const QByteArrayView now = detail::resultCell(r, 0, int(i), scratch, null);
            const detail::CellView was = m_target.store().cell(row.raw, column);
            // A null on one side only counts as a change; so do equal nullness with different
            // bytes, such as "10" against "11".
            changed = null != was.null || (!null && now != QByteArrayView(was.data, was.size));
        } else {
            changed = !detail::sameValue(m_target.originalValue(row, column), r.value(0, int(i)));
        }
    }
    if (changed) {
        // Show the row as it is now, so a second try starts from there.
        try {
            refreshRow(row, keyValues(row, nullptr, false));
            m_target.rowChanged(row);
        } catch (const EKavError &) {
            // The message below matters more than the fresh values.
        }
        // After the row has been re-read, or the re-read has failed quietly, the write is refused
        // as changed by another session.
        throw EKavError(DoaTextFor(DoaText::RecordChanged), origin);
    }
}

bool DataSetWriter::refreshRow(DataSetRow &row, const QVariantList &key)
{
    // A handler that claims Refresh counts as success, and the store is not touched.
    if (callApplyHandler(row, ApplyAction::Refresh, nullptr, nullptr))
        return true;
    std::optional<SqlStatement> s = m_target.refreshStatement(key);
    // With no refresh statement available, the method returns false and the row stays as it is.
    if (!s)
        return false;
    PgSession &session = m_target.session();
    s->setOrigin(origin());
    const PgResult r = session.execute(*s);
    RowStore &store = m_target.store();
    // Anything other than exactly one row of the store's width leaves the row unchanged.
    if (r.rowCount() != 1 || r.columnCount() != store.columnCount())
        return false;
    std::vector<detail::CellView> cells(size_t(r.columnCount()));
    // One scratch buffer per column, because a cell view may point into its buffer, which must
    // live until store.add() has copied it.
    std::vector<QByteArray> scratch(size_t(r.columnCount()));
    for (int c = 0; c < r.columnCount(); ++c) {
        bool null = false;
        const QByteArrayView v = detail::resultCell(r, 0, c, scratch[size_t(c)], null);
        cells[size_t(c)] = detail::CellView{v.data(), int(v.size()), null};
    }
    // The row now points at a new record; the earlier one stays in the store's chunks until reset.
    row.raw = store.add(cells.data());
    if (row.extra) {
        // The re-read values become the row's values: the base is cleared, and the extra part is
        // kept only for inserted rows.
        row.extra->base.clear();
        if (!row.extra->inserted)
            row.extra.reset();
    }
    return true;
}

} // namespace kav::detail
