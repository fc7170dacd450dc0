#pragma once

// The grid's column headers: a click sorts (in group mode), a drag takes
// the column to the group panel. Internal to the grid.

#include <QHeaderView>
#include <QPoint>

namespace kav {

class KavGrid;

class KavGridHeader : public QHeaderView
{
public:
    explicit KavGridHeader(KavGrid *grid);

protected:
    void mousePressEvent(QMouseEvent *e) override;

    void mouseMoveEvent(QMouseEvent *e) override;

    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    KavGrid *m_grid;
    QPoint m_pressPos;
    int m_pressed = -1;
    bool m_dragged = false;
};

} // namespace kav
