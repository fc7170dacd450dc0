#pragma once

// Tab and Shift+Tab in the grids of the collection's dialogs: they move from
// column to column of the focused row, and out of the grid to the next (or
// previous) control of the form from its last (or first) visible column.
// An editor open in the row's last (first) cell is closed with its text
// kept, and the focus leaves the same way: Tab never moves on into the next
// row, where typing on would overwrite another record.
// An event filter on the grid's view; install it once per grid.

#include <QObject>

namespace kav {

class KavGrid;

// Whether the focused cell is in the last (first) visible column; false for a
// grid without columns or without a focused cell.
bool IsOnLastColumn(KavGrid *Grid);
bool IsOnFirstColumn(KavGrid *Grid);
// Focuses the first visible column of the focused row.
void FocusFirstColumn(KavGrid *Grid);

class TKavGridTabKeys : public QObject
{
    Q_OBJECT

public:
    // Installs the filter on the grid's view (owned by the grid).
    static TKavGridTabKeys *Install(KavGrid *Grid);

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    explicit TKavGridTabKeys(KavGrid *Grid);
    // Focuses the form's next (previous) control outside the grid.
    void leaveGrid(bool Back);
    KavGrid *m_grid;
};

} // namespace kav
