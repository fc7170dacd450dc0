#pragma once

// The panel above the grid's rows where columns are dropped to group by
// them, each grouped column a chip. Internal to the grid.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

namespace kav {

class KavGrid;
class KavGridColumn;

class KavGridGroupPanel : public QWidget
{
public:
    explicit KavGridGroupPanel(KavGrid *grid);

    std::vector<QRect> chipRects() const;

    // Where a chip dropped at X goes among the grouped columns (Moving left out).
    int positionAt(int x, const KavGridColumn *moving) const;

    static QString captionOf(const KavGridColumn *c);

    KavGridColumn *chipAt(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *) override;

    void dragEnterEvent(QDragEnterEvent *e) override;

    void dragMoveEvent(QDragMoveEvent *e) override;

    void dropEvent(QDropEvent *e) override;

    void mousePressEvent(QMouseEvent *e) override;

    void mouseMoveEvent(QMouseEvent *e) override;

    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    KavGrid *m_grid;
    QPoint m_pressPos;
    KavGridColumn *m_pressed = nullptr;
};

} // namespace kav
