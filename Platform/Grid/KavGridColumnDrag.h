#pragma once

// The drag of a column header (or a group panel chip): the grid's address and
// the column's index. Internal to the grid.

#include <QString>

class QMimeData;

namespace kav {

class KavGrid;
class KavGridColumn;

extern const QString kColumnMime;

QMimeData *columnMime(const KavGrid *grid, int column);

// The column a column drag carries, when it comes from Grid; else null.
KavGridColumn *columnOfMime(const KavGrid *grid, const QMimeData *mime);

} // namespace kav
