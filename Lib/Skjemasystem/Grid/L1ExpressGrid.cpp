/*
 * Wraps the grid calls that result windows share, each asserting a non-null grid first. Group mode
 * switches between reading every record and loading on demand, and shows or hides the group panel.
 * Leaving group mode removes the grouping through L1ExpressGrid_ClearGrouping. Selected IDs are
 * read from the grid's DataSet by row index. Columns are rebuilt from the dataset's fields between
 * beginUpdate and endUpdate.
 */
#include "Lib/Skjemasystem/Grid/L1ExpressGrid.h"

#include "Lib/Foundation/L1basis.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"

#include <QDate>
#include <QDateTime>

namespace kav {

void L1ExpressGrid_SetGroupMode(KavGrid *Grid, bool Value)
{
    KAV_ASSERT(Grid != nullptr, "L1ExpressGrid_SetGroupMode: Grid=nil");
    // On, every record is read before the group panel shows. Off, loading on demand returns first,
    // and then every grouping is removed before the panel hides.
    if (Value) {
        Grid->setLoadAllRecords(true);
    } else {
        Grid->setLoadAllRecords(false);
        L1ExpressGrid_ClearGrouping(Grid);
    }
    Grid->setGroupPanelVisible(Value);
}

void L1ExpressGrid_ClearGrouping(KavGrid *Grid)
{
    KAV_ASSERT(Grid != nullptr, "L1ExpressGrid_ClearGrouping: Grid=nil");
    // Walks a copy of the grouped columns taken once, popping from the back, so ungrouping does
    // not change the list being walked. With A, B and C grouped, the order is C, B, A.
    for (std::vector<KavGridColumn *> grouped = Grid->groupedColumns(); !grouped.empty();
         grouped.pop_back()) {
        KavGridColumn *column = grouped.back();
        Grid->ungroup(column);
        // An ungrouped column also loses its sorting and is shown again, whatever its state was
        // while grouped.
        Grid->clearSorting(column);
        column->setVisible(true);
    }
}

void L1ExpressGrid_BestFitColumns(KavGrid *Grid)
{
    KAV_ASSERT(Grid != nullptr, "L1ExpressGrid_BestFitColumns: Grid=nil");
    Grid->bestFitColumns();
}

void L1ExpressGrid_AddIDsOfSelectedRecords(KavGrid *Grid, const QString &FieldName,
                                           QStringList &IDs)
{
    KAV_ASSERT(Grid != nullptr, "L1ExpressGrid_AddIDsOfSelectedRecords: Grid=nil");
    // The grid's name in quotes, used only in the two error texts below.
    const QString quoted = QLatin1Char('\'') + Grid->objectName() + QLatin1Char('\'');
    if (!Grid->dataSetModel())
        L1RaiseInternalError(QStringLiteral("Grid ") + quoted +
                             QStringLiteral(" must have Datasource<>nil before calling the "
                                            "L1ExpressGrid_AddIDsOfSelectedRecords routine."));
    DataSet *data = Grid->dataSet();
    if (!data)
        L1RaiseInternalError(QStringLiteral("Grid ") + quoted +
                             QStringLiteral(" must have Datasource.Dataset<>nil before calling the "
                                            "L1ExpressGrid_AddIDsOfSelectedRecords routine."));

    // Selected rows come as dataset row indices, in selection order.
    const std::vector<int> rows = Grid->selectedDataSetRows();
    if (!rows.empty()) {
        // Values are read by row, so the dataset's current row and the views
        // on it stay where they are.
        const int field = data->fieldByName(FieldName)->index();
        // Rows at or beyond the dataset's row count are skipped. IDs is appended to and never
        // cleared, and duplicates are not filtered.
        for (int row : rows)
            if (row < data->rowCount())
                IDs << DataSetField::valueText(data->valueAt(row, field));
        return;
    }
    // Reached only with an empty selection. A focused row stands in for it, but not in a
    // multi-select grid, and a focused row of -1 adds nothing.
    if (!Grid->multiSelect() && Grid->focusedDataSetRow() >= 0)
        IDs << DataSetField::valueText(
            data->valueAt(Grid->focusedDataSetRow(), data->fieldByName(FieldName)->index()));
}

KavGridColumnKind L1ExpressGrid_DefaultColumnClass(const DataSetField &Field)
{
    // Defers wholly to the platform's default column kind for the field.
    return KavGridDefaultColumnKind(Field);
}

void L1ExpressGrid_CreateColumnsForDataSet(KavGrid *Grid, DataSet *DataSet)
{
    KAV_ASSERT(Grid != nullptr, "L1ExpressGrid_CreateColumnsForDataSet: Grid=nil");
    Grid->beginUpdate();
    // The catch ends the update and rethrows, so beginUpdate is always paired with exactly one
    // endUpdate.
    try {
        Grid->clearColumns();
        // Set even when null: then the grid is left with no columns and no dataset.
        Grid->setDataSet(DataSet);
        if (DataSet)
            for (int i = 0; i < DataSet->fieldCount(); ++i) {
                const DataSetField *field = DataSet->field(i);
                // Hidden fields get no column, so column positions need not match field indices.
                if (!field->visible())
                    continue;
                KavGridColumn *column = Grid->addColumn(L1ExpressGrid_DefaultColumnClass(*field));
                column->setFieldName(field->name());
                column->setCaption(field->displayLabel());
            }
    } catch (...) {
        Grid->endUpdate();
        throw;
    }
    Grid->endUpdate();
}

} // namespace kav
