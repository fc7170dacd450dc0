#pragma once

// The tree view the grid shows its rows in. Internal to the grid.

#include "Platform/Grid/KavGrid.h"

#include <QTreeView>

namespace kav {

class KavGridView : public QTreeView
{
public:
    explicit KavGridView(KavGrid *grid) : QTreeView(grid), m_grid(grid) {}

    void keyboardSearch(const QString &search) override { m_grid->keyboardSearchColumn(search); }
    void layOutAgain() { updateGeometries(); }
    // Lays out now what the tree view would lay out at its next timer or,
    // when a paint comes first, inside that paint, where moving the
    // viewport (the indicator's margin, a scroll bar shown) costs a second
    // paint of every row. Only the rows there are: whatever gave them (a
    // search's end, before its commit) is not the moment to read more; the
    // view asks for more afterwards, as after any layout.
    void layOutPending();

    bool commitOpenEditor();

protected:
    // The tree view's own pass, with room for the indicator column left of
    // the rows and the header.
    void updateGeometries() override;
    void doItemsLayout() override;
    void fitHorizontalScrollBar();

    void scrollContentsBy(int dx, int dy) override;

    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

    void mousePressEvent(QMouseEvent *event) override;

    void keyPressEvent(QKeyEvent *event) override;

    // Reads the rows not fetched yet; false when the read was stopped or
    // has to wait.
    bool readRest(Qt::KeyboardModifiers modifiers);

    // Tab and Shift+Tab (an editor's too) walk the cells of the row in the
    // order the columns are shown, and on across the row's end to the first
    // (last) cell of the next (previous) row. A tree view would move down a
    // row in the same column, and what is typed next would land in another
    // record. A grid whose Tab stops at the row's end answers no cell there.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;

    void startDrag(Qt::DropActions supportedActions) override;

    int rowAt(const QPoint &pos) const { return m_grid->dataSetRowOf(indexAt(pos)); }

    bool offer(QDropEvent *event);

    void dragEnterEvent(QDragEnterEvent *event) override;

    void dragMoveEvent(QDragMoveEvent *event) override;

    void dropEvent(QDropEvent *event) override;

private:
    KavGrid *m_grid;
    bool m_endPending = false; // Ctrl+End waits for the session to come back
    bool m_placing = false;    // in updateGeometries
    bool m_noFetch = false;    // in layOutPending
};

} // namespace kav
