/*
 * Stores the values of named columns from one row or all rows of a dataset and later writes them
 * into a dataset. BuildColumns makes one column per distinct name and keeps it in two places:
 * m_columns, sorted case-insensitively for binary search, and m_readOrder, in the order the names
 * were given. Every read rebuilds the columns, which drops rows from earlier reads. StoreRow
 * appends one entry to every column, so all columns stay the same length.
 */
#include "Lib/DataSetTools/KAV_RowDuplicator.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"

#include <algorithm>

namespace kav {

namespace {

const QString kClassName = QStringLiteral("TKavRowDuplicator");

// This is the comparator for lower_bound. It must use the same case-insensitive order as the sort
// in BuildColumns, or the search misses columns.
bool nameLess(const std::unique_ptr<TKavRowDuplicatorColumn> &a, const QString &b)
{
    return a->Name().compare(b, Qt::CaseInsensitive) < 0;
}

} // namespace

int TKavRowDuplicator::RowCount() const
{
    // Only the first column is counted. This works because every StoreRow adds exactly one entry
    // to each column; with no columns there are no rows.
    return m_columns.empty() ? 0 : int(m_columns.front()->Rows().size());
}

void TKavRowDuplicator::BuildColumns()
{
    m_columns.clear();
    m_readOrder.clear();
    // A name given twice (in any letter case) is one column: storing it twice
    // would give that column more rows than the others.
    for (const QString &name : std::as_const(m_fieldNames)) {
        // Each name is checked against the columns built so far. For example, "Id", "ID", "Name"
        // gives two columns, and the first spelling is the one kept.
        const bool known = std::any_of(m_columns.begin(), m_columns.end(), [&](const auto &c) {
            return c->Name().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (known)
            continue;
        m_columns.push_back(std::make_unique<TKavRowDuplicatorColumn>(name));
        m_readOrder.push_back(m_columns.back().get());
    }
    // stable_sort moves only the unique_ptr objects, not the columns they own, so the raw pointers
    // in m_readOrder stay valid.
    std::stable_sort(m_columns.begin(), m_columns.end(), [](const auto &a, const auto &b) {
        return a->Name().compare(b->Name(), Qt::CaseInsensitive) < 0;
    });
}

TKavRowDuplicatorColumn &TKavRowDuplicator::MustFindColumn(const QString &name) const
{
    const auto it = std::lower_bound(m_columns.begin(), m_columns.end(), name, nameLess);
    if (it == m_columns.end() || (*it)->Name().compare(name, Qt::CaseInsensitive) != 0)
        KavRaiseInternalError(
            QStringLiteral(
                "Klarte ikke finne kolonne med navn: %1 i listen over kolonner som skal kopieres")
                .arg(name),
            kClassName + QStringLiteral(".MustFindColumn"));
    return **it;
}

void TKavRowDuplicator::StoreRow(DataSet &dataSet)
{
    for (TKavRowDuplicatorColumn *column : m_readOrder) {
        TKavRowDuplicatorColumn &c = MustFindColumn(column->Name());
        // Every stored name must be a field of the dataset, because the result is dereferenced
        // without a check.
        const DataSetField *field = dataSet.fieldByName(c.Name());
        TKavRowDuplicator_RowInColumn entry;
        entry.IsNull = field->isNull();
        if (!entry.IsNull)
            entry.Value = field->value();
        c.Rows().append(entry);
    }
}

void TKavRowDuplicator::ReadRow(DataSet *dataSet)
{
    KAV_ASSERT(dataSet != nullptr, "TKavRowDuplicator.ReadRow: no dataset");
    BuildColumns();
    StoreRow(*dataSet);
}

void TKavRowDuplicator::ReadAllRows(DataSet *dataSet)
{
    KAV_ASSERT(dataSet != nullptr, "TKavRowDuplicator.ReadAllRows: no dataset");
    BuildColumns();
    // The bookmark is taken before the loop moves the cursor. It is only restored if the dataset
    // still reports it as valid.
    const DataSet::Bookmark mark = dataSet->bookmark();
    auto restore = [&] {
        if (dataSet->bookmarkValid(mark))
            dataSet->gotoBookmark(mark);
    };
    try {
        dataSet->disableControls();
        for (dataSet->first(); !dataSet->eof(); dataSet->next())
            StoreRow(*dataSet);
        restore();
        dataSet->enableControls();
    } catch (...) {
        try {
            restore();
        } catch (...) {
            // The reading error is the one to report.
        }
        dataSet->enableControls();
        throw;
    }
}

void TKavRowDuplicator::InternalWriteRow(int index, DataSet &dataSet, bool editWhenPossible)
{
    KAV_ASSERT(index >= 0 && index < RowCount(),
               "TKavRowDuplicator.InternalWriteRow: no such stored row");
    bool started = false;
    switch (dataSet.state()) {
    case DataSetState::Browse:
        // An empty dataset has no row to edit, so a new row is inserted even when editWhenPossible
        // is set.
        if (editWhenPossible && !dataSet.isEmpty())
            dataSet.edit();
        else
            dataSet.insert();
        // started records that this call began the edit or insert. On failure only that edit or
        // insert is cancelled; a row the caller was already editing is left as it is.
        started = true;
        break;
    case DataSetState::Edit:
    case DataSetState::Insert: break;
    default:
        KavRaiseInternalError(
            QStringLiteral("Datasettets tilstand tillater ikke å skrive til raden"),
            kClassName + QStringLiteral(".InternalWriteRow"));
    }
    try {
        for (const auto &column : m_columns) {
            DataSetField *field = dataSet.fieldByName(column->Name());
            const TKavRowDuplicator_RowInColumn &stored = column->Rows().at(index);
            // Only empty fields are filled: what the user typed stays.
            if (field->isNull() && !stored.IsNull)
                field->setValue(stored.Value);
        }
    } catch (...) {
        if (started)
            dataSet.cancel();
        throw;
    }
}

int TKavRowDuplicator::WriteTo(DataSet *dataSet)
{
    KAV_ASSERT(dataSet != nullptr, "TKavRowDuplicator.WriteTo: no dataset");
    const int rows = RowCount();
    // With one row, m_editCurrentRecord decides between editing the current row and inserting a
    // new one.
    if (rows == 1) {
        // One row is left in edit or insert state: the caller or the user posts it.
        InternalWriteRow(0, *dataSet, m_editCurrentRecord);
    } else if (rows > 1) {
        for (int i = 0; i < rows; ++i) {
            // With several rows, each row is inserted and posted before the next one is started.
            InternalWriteRow(i, *dataSet, false);
            dataSet->post();
            // If post left the dataset in Edit or Insert, the next InternalWriteRow would not
            // start a new row. It would fill the same row instead, so this case raises an internal
            // error.
            if (dataSet->state() != DataSetState::Browse)
                KavRaiseInternalError(
                    QString::fromUtf8(dataSet->metaObject()->className()) +
                        QStringLiteral(" with name: ") + dataSet->objectName() +
                        QStringLiteral(
                            " is not in browse mode after post. (We've seen this happen if a "
                            "master "
                            "dataset currently also has a post pending. (then the solution is to "
                            "post the master before the detail))"),
                    kClassName + QStringLiteral(".WriteTo"));
        }
    }
    return rows;
}

IKavRowDuplicatorPtr KavCreateRowDuplicator(bool editCurrentRecord)
{
    return std::make_shared<TKavRowDuplicator>(editCurrentRecord);
}

} // namespace kav
