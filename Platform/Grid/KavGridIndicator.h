#pragma once

// The grid's indicator column. Internal to the grid.

#include <QWidget>

class QTreeView;

namespace kav {

class KavGrid;

// The strip left of the rows: above them a header cell like the column
// headers, beside them the fixed cells of a data-aware grid, with a mark at
// the row the user is on (and at the row the dataset edits, should that be
// another while its session is lent). Only those rows are looked up.
class KavGridIndicator : public QWidget
{
public:
    static constexpr int kWidth = 12;

    KavGridIndicator(KavGrid *grid, QTreeView *view);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void paintMark(QPainter &p, const QModelIndex &index, int top) const;
    bool mayBeShown(const QModelIndex &index) const;

    KavGrid *m_grid;
    QTreeView *m_view;
};

} // namespace kav
