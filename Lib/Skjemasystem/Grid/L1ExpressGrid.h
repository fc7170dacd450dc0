#pragma once

// Routines every window with a result grid uses: switching group mode,
// removing the grouping, fitting the column widths, reading one field of the
// selected rows and building one column per dataset field.

#include "Platform/Grid/KavGrid.h"

#include <QString>
#include <QStringList>

namespace kav {

class DataSet;
class DataSetField;

// On: every row is read into the grid and the group panel shows. Off: rows
// come on demand again, every grouping goes and the group panel hides.
void L1ExpressGrid_SetGroupMode(KavGrid *Grid, bool Value);
// Ungroups the grouped columns from the last to the first; each becomes
// visible again, unsorted.
void L1ExpressGrid_ClearGrouping(KavGrid *Grid);
// Every column as wide as its header and the texts of the rows read.
void L1ExpressGrid_BestFitColumns(KavGrid *Grid);
// Appends the text of FieldName of every selected row (selection order); with
// no selection, multi-select off and a focused row: that row's value.
void L1ExpressGrid_AddIDsOfSelectedRecords(KavGrid *Grid, const QString &FieldName,
                                           QStringList &IDs);
KavGridColumnKind L1ExpressGrid_DefaultColumnClass(const DataSetField &Field);
// Within one update: removes every column, shows DataSet and gives each of
// its visible fields, in field order, a column of the field's default kind.
void L1ExpressGrid_CreateColumnsForDataSet(KavGrid *Grid, DataSet *DataSet);

} // namespace kav
