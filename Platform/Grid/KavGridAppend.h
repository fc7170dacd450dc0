#pragma once

// Appending rows to a flat tree view without laying out the rows above them,
// and the tree view's geometry pass with room left of its rows. Both reach
// into the tree view's private data.
//
// QTreeView answers every insertion at the top level by laying out all its
// rows again, asking the model about each of them. A result read in batches
// as the view scrolls would so cost time in proportion to the rows already
// shown for each batch, and reading a large result to its end time in the
// square of its rows. When the view shows a plain list (no children, no
// hidden or spanned rows, uniform row heights) and the rows come at its end,
// the rows' entries are added to the view's own row list instead.

#include <functional>

class QModelIndex;
class QTreeView;

namespace kav {

// Adds the rows First..Last of Parent to View's row list when the insertion
// is such an append; answers false (and changes nothing) otherwise, and the
// caller leaves the insertion to QTreeView. On true the caller still owes the
// view QAbstractItemView's part of rowsInserted, updateGeometries() and a
// repaint.
bool kavAppendFlatTreeRows(QTreeView *view, const QModelIndex &parent, int first, int last);

// QTreeView's own geometry pass (the header above the rows, the scroll
// bars) with the viewport's margins set by `setMargins(headerHeight)`
// instead of none but the header's: the grid keeps room left of the rows for
// its indicator column, which the tree view's pass would take back each time.
// False when the pass runs already (a call nested in it), as QTreeView
// answers; the caller then does nothing more either. On true the caller owes
// the view QAbstractItemView's part of updateGeometries().
bool kavTreeViewGeometries(QTreeView *view,
                           const std::function<void(int headerHeight)> &setMargins);

} // namespace kav
