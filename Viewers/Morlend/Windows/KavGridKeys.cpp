/*
 * Makes Tab and Shift+Tab step across a grid's visible columns and leave the grid at its edges.
 * When no editor is open, TKavGridTabKeys filters key presses on the view. Two delegate signals
 * cover an open editor, where Tab never reaches the view. Both paths end in leaveGrid, which walks
 * the focus chain to the form's next usable control.
 */
#include "Viewers/Morlend/Windows/KavGridKeys.h"

#include "Platform/Grid/KavGrid.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

#include <memory>
#include <utility>

namespace kav {

namespace {

// The logical columns the user sees, left to right.
QList<int> visibleColumns(KavGrid *Grid)
{
    QList<int> columns;
    const QHeaderView *header = Grid->view()->header();
    // Walks the sections in visual order and maps each to its logical index, so moved columns keep
    // their on-screen order. For example, logical columns 0, 1, 2 shown as 2, 0, 1 with column 0
    // hidden give [2, 1].
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns << logical;
    }
    return columns;
}

void focusColumn(KavGrid *Grid, int Logical)
{
    QTreeView *view = Grid->view();
    const QModelIndex current = view->currentIndex();
    // Without a current cell nothing changes; otherwise the row stays the same and only the column
    // moves.
    if (current.isValid())
        view->setCurrentIndex(current.sibling(current.row(), Logical));
}

} // namespace

bool IsOnLastColumn(KavGrid *Grid)
{
    const QList<int> columns = visibleColumns(Grid);
    const QModelIndex current = Grid->view()->currentIndex();
    return !columns.isEmpty() && current.isValid() && current.column() == columns.last();
}

bool IsOnFirstColumn(KavGrid *Grid)
{
    const QList<int> columns = visibleColumns(Grid);
    const QModelIndex current = Grid->view()->currentIndex();
    return !columns.isEmpty() && current.isValid() && current.column() == columns.first();
}

void FocusFirstColumn(KavGrid *Grid)
{
    const QList<int> columns = visibleColumns(Grid);
    if (!columns.isEmpty())
        focusColumn(Grid, columns.first());
}

TKavGridTabKeys::TKavGridTabKeys(KavGrid *Grid) : QObject(Grid), m_grid(Grid) {}

TKavGridTabKeys *TKavGridTabKeys::Install(KavGrid *Grid)
{
    auto *filter = new TKavGridTabKeys(Grid);
    Grid->view()->installEventFilter(filter);
    // Tab in a cell's editor reaches the delegate, not the view: the grid
    // keeps the cursor at the row's end, and the focus leaves the grid here,
    // after the view has closed the editor. Where the cell stood is read when
    // the delegate writes the cell, before the view moves on.
    Grid->setTabStopsAtRowEnd(true);
    QAbstractItemDelegate *delegate = Grid->view()->itemDelegate();
    // The pair holds the (last, first) flags and is shared by both lambdas. closeEditor resets it
    // after reading, so each close acts only on the commit just before it.
    auto atEnd = std::make_shared<std::pair<bool, bool>>(false, false); // last, first
    connect(delegate, &QAbstractItemDelegate::commitData, filter, [filter, atEnd](QWidget *) {
        *atEnd = {IsOnLastColumn(filter->m_grid), IsOnFirstColumn(filter->m_grid)};
    });
    connect(delegate, &QAbstractItemDelegate::closeEditor, filter,
            [filter, atEnd](QWidget *, QAbstractItemDelegate::EndEditHint Hint) {
                const auto [last, first] = *atEnd;
                *atEnd = {false, false};
                if (Hint == QAbstractItemDelegate::EditNextItem && last)
                    filter->leaveGrid(false);
                else if (Hint == QAbstractItemDelegate::EditPreviousItem && first)
                    filter->leaveGrid(true);
            });
    return filter;
}

void TKavGridTabKeys::leaveGrid(bool Back)
{
    QWidget *const view = m_grid->view();
    QWidget *next = Back ? view->previousInFocusChain() : view->nextInFocusChain();
    // Skips the grid itself, anything inside it, and controls that are hidden, disabled or not
    // reachable by Tab. Arriving back at the view means a full circle with no target, and then the
    // focus stays where it is.
    while (next && next != view &&
           (next == m_grid || m_grid->isAncestorOf(next) || !next->isVisibleTo(m_grid->window()) ||
            !next->isEnabled() || !(next->focusPolicy() & Qt::TabFocus)))
        next = Back ? next->previousInFocusChain() : next->nextInFocusChain();
    if (next && next != view)
        next->setFocus(Back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

bool TKavGridTabKeys::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() != QEvent::KeyPress)
        return QObject::eventFilter(Watched, Event);
    auto *key = static_cast<QKeyEvent *>(Event);
    const bool back = key->key() == Qt::Key_Backtab ||
                      (key->key() == Qt::Key_Tab && key->modifiers().testFlag(Qt::ShiftModifier));
    if (!back && key->key() != Qt::Key_Tab)
        return QObject::eventFilter(Watched, Event);
    const QList<int> columns = visibleColumns(m_grid);
    const QModelIndex current = m_grid->view()->currentIndex();
    // A current column that is not among the visible ones gives -1 and is treated like an edge.
    const int at = current.isValid() ? int(columns.indexOf(current.column())) : -1;
    // Example: visible columns [2, 1, 4] with the cursor in column 1 give at = 1, so Tab moves to
    // column 4. Tab again has at = 2, the last position, and leaves the grid.
    if (columns.isEmpty() || at < 0 || (back ? at == 0 : at == columns.size() - 1)) {
        // Out of the grid, to the form's next (previous) control.
        leaveGrid(back);
        // The event is consumed in every Tab case, so the view's own Tab handling, which would
        // move to another row, never runs.
        return true;
    }
    focusColumn(m_grid, columns.at(back ? at - 1 : at + 1));
    return true;
}

} // namespace kav
