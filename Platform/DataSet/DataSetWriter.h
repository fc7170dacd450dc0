#pragma once

// The dataset's writer: applies a row action to the updating table (inserts,
// updates, deletes, the lock and check before them, reading the row again
// after), with the apply handler that may take any of them over. Every row
// action is written at once, in the session's transaction (each statement in
// its statement savepoint there, see PgSession); the dataset's header says
// how editing behaves (WRITING).
//
// The writer is given the values to write (the edit buffer's) and sees its
// dataset only through WriteTarget: the public dataset, and the few things of
// its rows and table a write needs.

#include "Platform/DataSet/DataSet.h"

#include <QVariant>
#include <QVariantList>

#include <optional>
#include <vector>

namespace kav::detail {

class RowStore;
struct DataSetRow;
struct DataSetTableInfo;

class DataSetWriter
{
public:
    // By stored column, as the edit buffer holds them.
    using Changes = std::vector<std::optional<QVariant>>;

    // What the writer needs of its dataset.
    class WriteTarget
    {
    public:
        // The dataset as its users see it: the apply handler's argument, its
        // settings (locking, reading again after a post), its fields.
        virtual DataSet &dataSet() = 0;
        // The session, checked to be the dataset's and usable here.
        virtual PgSession &session() = 0;
        // The updating table as known now (null: not read yet, or none).
        virtual const DataSetTableInfo *table() const = 0;
        // The same, read from the catalogue at its first use.
        virtual const DataSetTableInfo *loadTable() = 0;
        // Raises the dataset's refusal to `what` ("skrive", "slette")
        // without the updating table's key.
        virtual void requireKey(const char *what) const = 0;
        // The stored column of a data field.
        virtual int storedColumn(const DataSetField &field) const = 0;
        // The row's value of the stored column before this edit.
        virtual QVariant originalValue(const DataSetRow &row, int column) const = 0;
        // The row takes the values written as its own (posted).
        virtual void keep(DataSetRow &row, const Changes &changes) = 0;
        // Where the rows' bytes as read are kept; a row read again goes there.
        virtual RowStore &store() = 0;
        // The statement that reads the row of the key again, or none when the
        // result cannot be filtered by the key's columns.
        virtual std::optional<SqlStatement> refreshStatement(const QVariantList &key) const = 0;
        // The row shows other values now: its views are told.
        virtual void rowChanged(const DataSetRow &row) = 0;

    protected:
        ~WriteTarget() = default;
    };

    explicit DataSetWriter(WriteTarget &target) : m_target(target) {}
    DataSetWriter(const DataSetWriter &) = delete;
    DataSetWriter &operator=(const DataSetWriter &) = delete;

    void setHandler(DataSet::ApplyHandler handler) { m_handler = std::move(handler); }
    // Whether the row being edited is locked (and checked) already; the
    // dataset forgets it when the edit ends (forgetLock).
    bool rowLocked() const { return m_rowLocked; }
    void forgetLock() { m_rowLocked = false; }
    // Locks the row in the database (unless the handler does) and checks
    // that nobody changed or deleted it since it was read.
    void lockAndCheck(DataSetRow &row);
    // Writes the row being posted (an insert, or an update of the changes),
    // locking it first when the dataset locks on posting; the row then holds
    // the values written, read again from the server where it can be. A
    // refused write throws and leaves the row as it was.
    void writePosted(DataSetRow &row, bool inserting, const Changes &changes);
    // Deletes the row in the database, locking and checking it first.
    void writeDelete(DataSetRow &row);
    // The values of the updating table's key: as read, or (`useNew`) with
    // the changes given.
    QVariantList keyValues(const DataSetRow &row, const Changes *changes, bool useNew) const;

    // While the apply handler runs: the row it is shown and the changes
    // being written (null when none runs).
    const DataSetRow *applyRow() const { return m_applyRow; }
    const Changes *applyChanges() const { return m_applyChanges; }

private:
    QVariantList writeRow(DataSetRow &row, ApplyAction action, const Changes &changes);
    bool callApplyHandler(DataSetRow &row, ApplyAction action, QVariantList *newKey,
                          const Changes *changes);
    bool refreshRow(DataSetRow &row, const QVariantList &key);
    void setKeyValues(DataSetRow &row, const QVariantList &key);
    QString origin() const;

    WriteTarget &m_target;
    bool m_rowLocked = false;
    DataSet::ApplyHandler m_handler;
    DataSetRow *m_applyRow = nullptr; // row shown to the apply handler
    const Changes *m_applyChanges = nullptr;
};

} // namespace kav::detail
