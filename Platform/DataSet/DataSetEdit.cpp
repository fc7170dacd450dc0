/*
 * Runs the current row through its edit states. Edit starts an empty edit buffer over the row, and
 * insert and append first put a new row into the row vector. Post then hands what was set to the
 * writer, or to the row itself in a memory dataset, and cancel drops it. Remove deletes the
 * current row through the writer. Every path that ends an edit clears the buffer and the writer's
 * lock together before the state goes back to browse, and each change to the rows is wrapped in
 * the signals the views need.
 */
#include "Platform/DataSet/DataSet.h"

#include "Platform/DataSet/DataSetCells.h"
#include "Platform/DataSet/DataSetEditBuffer.h"
#include "Platform/DataSet/DataSetInternal.h"
#include "Platform/DataSet/DataSetRowStore.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/DataSet/DataSetWriter.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

// The edit states of the current row: edit, insert, post, cancel and delete.
// What was set is the edit buffer's (DataSetEditBuffer.cpp), the writing of
// it the writer's (DataSetWriter.cpp), which sees the dataset through
// DataSet::WriterView (DataSet.cpp).

namespace kav {

// ----------------------------------------------------------------- editing

void DataSet::clearEdits()
{
    // Both are forgotten together, so no lock taken for one edit outlives the edit it was taken
    // for.
    m_edits->clear();
    m_writer->forgetLock();
}

void DataSet::edit()
{
    checkThread();
    requireWritable();
    // A second edit keeps what the first one already set.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    // An empty dataset has no current row to edit, so the edit becomes an insert. With the current
    // row at -1, the insert puts the new row at 0.
    if (m_rows.empty()) {
        insert();
        return;
    }
    DataSetRow &row = m_rows[size_t(m_current)];
    // The lock is taken only after the earlier lock has been forgotten. If lockAndCheck throws,
    // the state stays browse and no buffer is started.
    clearEdits();
    // Only rows of a server dataset that were not inserted here are locked at once, and only in
    // immediate locking mode.
    if (!m_inMemory && m_lockingMode == LockingMode::Immediate && !row.inserted())
        m_writer->lockAndCheck(row);
    // One empty slot is made for each stored column.
    m_edits->start(m_columns.size());
    setState(DataSetState::Edit);
}

void DataSet::insert()
{
    checkThread();
    requireWritable();
    // An edit in progress is posted or cancelled before the new row goes in.
    checkBrowseMode();
    // The new row goes before the current row. With no current row (-1), it goes at 0.
    beginNewRow(qMax(m_current, 0));
}

void DataSet::append()
{
    checkThread();
    requireWritable();
    checkBrowseMode();
    // Every row is read first, so the new row lands after the real last row and not only after the
    // rows fetched so far.
    fetchAll();
    beginNewRow(rowCount());
}

void DataSet::beginNewRow(int position)
{
    QVariant sequenceValue;
    DataSetField *sequenceField = nullptr;
    // The sequence is read before any signal or change to the rows, so a failing nextval leaves
    // the dataset as it was. A memory dataset never asks for a sequence.
    if (!m_sequenceField.isEmpty() && !m_sequence.isEmpty() && !m_inMemory) {
        sequenceField = fieldByName(m_sequenceField);
        checkSession();
        SqlStatement s(QStringLiteral("select nextval(:kav_sequence)"),
                       QStringLiteral("DataSet.SequenceField"));
        s.bind(QStringLiteral("kav_sequence"), m_sequence).setTransactionUse(TransactionUse::Reads);
        sequenceValue = m_session->execute(s).scalar();
    }
    // The views hear of the insert before the vector changes and again after it, each time for the
    // single position.
    emitChange([this, position] { emit rowsAboutToBeInserted(position, position); });
    DataSetRow row;
    row.id = m_nextId++;
    row.ensureExtra().inserted = true;
    m_rows.insert(m_rows.begin() + position, std::move(row));
    m_current = position;
    clearEdits();
    m_edits->start(m_columns.size());
    // The state is set directly rather than through setState: stateChanged goes out once, at the
    // end, after the defaults are in.
    m_state = DataSetState::Insert;
    emitChange([this, position] { emit rowsInserted(position, position); });
    // The values set by the dataset's own code can throw. Cancel then removes the new row, because
    // the state is already insert, and the error goes on.
    try {
        if (sequenceField)
            m_edits->set(sequenceField->m_column,
                         detail::convertForField(sequenceValue, sequenceField->m_type,
                                                 sequenceField->name()));
        // The i-th master field's current value goes into the i-th detail field. Only data fields
        // are set, each converted to its own type.
        if (m_master && m_master->isActive() && !m_master->isEmpty() && !m_detailFields.isEmpty())
            for (int i = 0; i < m_masterFields.size(); ++i)
                if (DataSetField *df = findField(m_detailFields.at(i));
                    df && df->m_kind == FieldKind::Data)
                    m_edits->set(df->m_column,
                                 detail::convertForField(
                                     m_master->fieldByName(m_masterFields.at(i))->value(),
                                     df->m_type, df->name()));
        if (m_onNewRecord)
            m_onNewRecord(*this);
    } catch (...) {
        cancel();
        throw;
    }
    // A new row that holds only these values still reads as unmodified.
    m_edits->forgetModified();
    emitChange([this] {
        emit stateChanged(m_state);
        emit currentRowChanged(m_current);
    });
}

void DataSet::checkRequired() const
{
    // Calculated and lookup fields are skipped. The first data field that is required and null
    // throws, with its display label in the message and its name as the second argument.
    for (const auto &f : m_fields)
        if (f->m_kind == FieldKind::Data && f->m_required && f->isNull())
            throw EKavError(QStringLiteral("Feltet '%1' må ha en verdi.").arg(f->displayLabel()),
                            f->name());
}

void DataSet::post()
{
    checkThread();
    checkActive();
    // Outside edit and insert, post does nothing.
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    // The beforePost hook can still set values, and the required check runs after it. A throw from
    // any of these steps leaves the state and the buffer as they were.
    updateRecord();
    if (m_beforePost)
        m_beforePost(*this);
    checkRequired();
    DataSetRow &row = m_rows[size_t(m_current)];
    const bool inserting = m_state == DataSetState::Insert;
    // A memory dataset keeps the values in the row. A server row is written when it is new or when
    // at least one column was set; an edit with nothing set writes nothing.
    if (m_inMemory)
        keepValues(row, m_edits->changes());
    else if (inserting || m_edits->anyChange())
        m_writer->writePosted(row, inserting, m_edits->changes());
    // The buffer is cleared only after the write has succeeded. A failed write throws first, so
    // the edit can be posted again.
    clearEdits();
    setState(DataSetState::Browse);
    const int posted = m_current;
    emitChange([this, posted] { emit rowChanged(posted); });
    // The commit comes after the row is already back in browse. If the commit throws, the post has
    // still happened here.
    if (m_commitOnPost && !m_inMemory)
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
        clearEdits();
        m_state = DataSetState::Browse;
        emitChange([this, row] { emit rowsAboutToBeRemoved(row, row); });
        m_rows.erase(m_rows.begin() + row);
        // The current row becomes the row that now sits at the same index, or the new last row.
        // Removing row 5 of 6 leaves 5 rows, and the current row is 4.
        m_current = m_rows.empty() ? -1 : qMin(row, int(m_rows.size()) - 1);
        emitChange([this, row] {
            emit rowsRemoved(row, row);
            emit stateChanged(m_state);
            emit currentRowChanged(m_current);
        });
    } else if (m_state == DataSetState::Edit) {
        clearEdits();
        setState(DataSetState::Browse);
        const int row = m_current;
        emitChange([this, row] { emit rowChanged(row); });
    }
}

void DataSet::remove()
{
    checkThread();
    requireWritable();
    // A row still being inserted was never written, so removing it only cancels it.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.empty())
        throw EKavError(QStringLiteral("Cannot perform this operation on an empty dataset"),
                        QStringLiteral("DataSet"));
    // An edit in progress is dropped, not posted, before the delete.
    if (m_state == DataSetState::Edit)
        cancel();
    // The hook can throw to stop the delete before anything is written.
    if (m_beforeDelete)
        m_beforeDelete(*this);
    const int index = m_current;
    DataSetRow &row = m_rows[size_t(index)];
    // The delete is written before the rows change, so a failed delete throws with the row still
    // in place.
    if (!m_inMemory)
        m_writer->writeDelete(row);
    emitChange([this, index] { emit rowsAboutToBeRemoved(index, index); });
    m_rows.erase(m_rows.begin() + index);
    clearEdits();
    m_current = m_rows.empty() ? -1 : qMin(index, int(m_rows.size()) - 1);
    emitChange([this, index] {
        emit rowsRemoved(index, index);
        emit currentRowChanged(m_current);
    });
    if (m_commitOnPost && !m_inMemory)
        m_session->commit();
}

} // namespace kav
