#pragma once

// The dataset's edit buffer: what was set on the row being edited or
// inserted, and the applying of a row action to the updating table
// (inserts, updates, deletes, the lock and check before them, reading the
// row again after), with the apply handler that may take any of them over.
// Every row action is written at once, in the session's transaction (each
// statement in its statement savepoint there, see PgSession); the dataset's
// header says how editing behaves (WRITING).

#include "Platform/DataSet/DataSet.h"

#include <QVariant>
#include <QVariantList>

#include <optional>
#include <vector>

namespace kav::detail {

struct DataSetRow;

class DataSetEditBuffer
{
public:
    using Changes = std::vector<std::optional<QVariant>>;

    explicit DataSetEditBuffer(DataSet &dataSet) : m_ds(dataSet) {}
    DataSetEditBuffer(const DataSetEditBuffer &) = delete;
    DataSetEditBuffer &operator=(const DataSetEditBuffer &) = delete;

    // --- the row being edited or inserted --------------------------------
    // Starts with nothing set, for a row of `columns` stored columns.
    void start(std::size_t columns);
    // Forgets what was set (posted or cancelled).
    void clear();
    bool modified() const { return m_modified; }
    // What the new row's own code set (a sequence, the master's key) is not
    // the user's change.
    void forgetModified() { m_modified = false; }
    // Sets a stored column's value.
    void set(int column, const QVariant &value);
    bool isSet(int column) const;
    bool anyChange() const;
    // The row takes what was set as its own values (posted).
    void keepIn(DataSetRow &row) const;
    // The changes shown for Row: those being edited, or those shown to the
    // apply handler; null for any other row.
    const Changes *changesFor(const DataSetRow &row, bool editing, const DataSetRow *current) const;
    // The row the apply handler is shown while it runs, or null.
    const DataSetRow *applyRow() const { return m_applyRow; }

    // --- applying ----------------------------------------------------------
    void setHandler(DataSet::ApplyHandler handler) { m_handler = std::move(handler); }
    bool rowLocked() const { return m_rowLocked; }
    // Locks the row in the database (unless the handler does) and checks
    // that nobody changed or deleted it since it was read.
    void lockAndCheck(DataSetRow &row);
    // Writes the row being posted (an insert, or an update of what was set),
    // locking it first when the dataset locks on posting; the row then holds
    // the values written, read again from the server where it can be. A
    // refused write throws and leaves the buffer as it was.
    void writePosted(DataSetRow &row, bool inserting);
    // Deletes the row in the database, locking and checking it first.
    void writeDelete(DataSetRow &row);
    // The values of the updating table's key: as read, or (`useNew`) with
    // the changes given.
    QVariantList keyValues(const DataSetRow &row, const Changes *changes, bool useNew) const;

private:
    QVariantList writeRow(DataSetRow &row, ApplyAction action, const Changes &changes);
    bool callApplyHandler(DataSetRow &row, ApplyAction action, QVariantList *newKey,
                          const Changes *changes);
    bool refreshRow(DataSetRow &row, const QVariantList &key);
    void setKeyValues(DataSetRow &row, const QVariantList &key);

    DataSet &m_ds;
    Changes m_edit; // changed values of the edit row, by stored column
    bool m_modified = false;
    bool m_rowLocked = false;
    DataSet::ApplyHandler m_handler;
    DataSetRow *m_applyRow = nullptr; // row shown to the apply handler
    const Changes *m_applyChanges = nullptr;
};

} // namespace kav::detail
