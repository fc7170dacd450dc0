#pragma once

// Copies the values of chosen columns out of the rows of one dataset and
// writes them into another (or the same) dataset later: reading takes the
// current row or all rows, writing makes new or edited rows and fills only
// fields that are still empty, so values typed in already are never
// overwritten. The copy set-ups drive one duplicator per table.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace kav {

class DataSet;

class IKavRowDuplicator
{
public:
    virtual ~IKavRowDuplicator() = default;
    // The field-names list itself; callers add names to it.
    virtual QStringList &GetFieldNames() = 0;
    // Forgets the stored rows, builds the columns anew from the field names
    // and stores the dataset's current row.
    virtual void ReadRow(DataSet *dataSet) = 0;
    // The same for every row from the first to the last; the dataset goes
    // back to the row that was current, also when reading fails.
    virtual void ReadAllRows(DataSet *dataSet) = 0;
    // Writes the stored rows into the dataset; answers how many there are.
    virtual int WriteTo(DataSet *dataSet) = 0;
    virtual void AddFieldNames(const QStringList &names) = 0;
};

using IKavRowDuplicatorPtr = std::shared_ptr<IKavRowDuplicator>;

// One stored value of a column.
struct TKavRowDuplicator_RowInColumn
{
    QVariant Value;
    bool IsNull = true;
};

// One column: its name and a value per stored row, in reading order.
class TKavRowDuplicatorColumn
{
public:
    explicit TKavRowDuplicatorColumn(const QString &name) : m_name(name) {}
    const QString &Name() const { return m_name; }
    QList<TKavRowDuplicator_RowInColumn> &Rows() { return m_rows; }
    const QList<TKavRowDuplicator_RowInColumn> &Rows() const { return m_rows; }

private:
    QString m_name;
    QList<TKavRowDuplicator_RowInColumn> m_rows;
};

class TKavRowDuplicator : public IKavRowDuplicator
{
public:
    explicit TKavRowDuplicator(bool editCurrentRecord) : m_editCurrentRecord(editCurrentRecord) {}

    QStringList &GetFieldNames() override { return m_fieldNames; }
    void ReadRow(DataSet *dataSet) override;
    void ReadAllRows(DataSet *dataSet) override;
    int WriteTo(DataSet *dataSet) override;
    void AddFieldNames(const QStringList &names) override { m_fieldNames << names; }

    // Rows stored (all columns hold the same number).
    int RowCount() const;
    // The columns, sorted by name without regard to case.
    const std::vector<std::unique_ptr<TKavRowDuplicatorColumn>> &Columns() const
    {
        return m_columns;
    }
    // The column of that name (any letter case); internal error when absent.
    TKavRowDuplicatorColumn &MustFindColumn(const QString &name) const;

private:
    void BuildColumns();
    void StoreRow(DataSet &dataSet);
    void InternalWriteRow(int index, DataSet &dataSet, bool editWhenPossible);

    QStringList m_fieldNames;
    std::vector<std::unique_ptr<TKavRowDuplicatorColumn>> m_columns;
    // The columns in field-name order, each once, for storing rows.
    std::vector<TKavRowDuplicatorColumn *> m_readOrder;
    bool m_editCurrentRecord;
};

IKavRowDuplicatorPtr KavCreateRowDuplicator(bool editCurrentRecord);

} // namespace kav
