/*
 * Shows the grid's grouped columns as a row of chips, each as wide as its caption plus padding,
 * and takes column drags both from the header and from its own chips. A drop asks the grid to load
 * all records, then groups by the dragged column at the place its x falls among the other chips. A
 * chip dragged off and dropped anywhere that refuses it, or removed from its context menu, is
 * ungrouped. Chip rectangles are worked out again from the grid's grouped columns at every paint,
 * hit test and drop, so the only state kept is the chip pressed and where.
 */
#include "Platform/Grid/KavGridGroupPanel.h"

#include "Platform/Grid/KavGrid.h"
#include "Platform/Grid/KavGridColumnDrag.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace kav {

KavGridGroupPanel::KavGridGroupPanel(KavGrid *grid) : QWidget(grid), m_grid(grid)
{
    setAcceptDrops(true);
    setFixedHeight(32);
    setAutoFillBackground(false);
}

// Chips start 4 pixels in and 4 from top and bottom, each its caption's width plus 16, with 6
// between; captions 40 and 60 wide give x 4 width 56 and x 66 width 76. Rect i belongs to
// groupedColumns()[i], which chipAt and positionAt rely on.
std::vector<QRect> KavGridGroupPanel::chipRects() const
{
    std::vector<QRect> rects;
    const QFontMetrics fm(font());
    int x = 4;
    for (KavGridColumn *c : m_grid->groupedColumns()) {
        const int w = fm.horizontalAdvance(captionOf(c)) + 16;
        rects.emplace_back(x, 4, w, height() - 8);
        x += w + 6;
    }
    return rects;
}

// Counts the other chips whose centre lies left of x; the moving chip is skipped so a chip dragged
// within the panel does not count itself. Centres 32, 104 and 180 with the second moving and x 120
// give position 1.
int KavGridGroupPanel::positionAt(int x, const KavGridColumn *moving) const
{
    const std::vector<KavGridColumn *> grouped = m_grid->groupedColumns();
    const std::vector<QRect> rects = chipRects();
    int position = 0;
    for (size_t i = 0; i < grouped.size(); ++i)
        if (grouped[i] != moving && rects[i].center().x() < x)
            ++position;
    return position;
}

QString KavGridGroupPanel::captionOf(const KavGridColumn *c)
{
    return c->caption().isEmpty() ? c->fieldName() : c->caption();
}

KavGridColumn *KavGridGroupPanel::chipAt(const QPoint &pos) const
{
    const std::vector<KavGridColumn *> grouped = m_grid->groupedColumns();
    const std::vector<QRect> rects = chipRects();
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos))
            return grouped[i];
    return nullptr;
}

void KavGridGroupPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
    const std::vector<KavGridColumn *> grouped = m_grid->groupedColumns();
    if (grouped.empty()) {
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
        p.drawText(QRect(4, 0, width() - 4, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   m_grid->groupPanelHint());
        return;
    }
    const std::vector<QRect> rects = chipRects();
    for (size_t i = 0; i < rects.size(); ++i) {
        p.fillRect(rects[i], palette().button());
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(rects[i].adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(rects[i], Qt::AlignCenter, captionOf(grouped[i]));
    }
}

void KavGridGroupPanel::dragEnterEvent(QDragEnterEvent *e)
{
    // The drag is refused whenever loadAllRecords returns false, here and at every move, so the
    // cursor already shows that no drop will group.
    if (columnOfMime(m_grid, e->mimeData()) && m_grid->loadAllRecords())
        e->acceptProposedAction();
    else
        e->ignore();
}

void KavGridGroupPanel::dragMoveEvent(QDragMoveEvent *e)
{
    if (columnOfMime(m_grid, e->mimeData()) && m_grid->loadAllRecords())
        e->acceptProposedAction();
    else
        e->ignore();
}

void KavGridGroupPanel::dropEvent(QDropEvent *e)
{
    KavGridColumn *c = columnOfMime(m_grid, e->mimeData());
    if (!c || !m_grid->loadAllRecords()) {
        e->ignore();
        return;
    }
    // The same call serves a column newly grouped and a chip moved within the panel; its place is
    // counted without itself.
    m_grid->groupBy(c, positionAt(e->position().toPoint().x(), c));
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

void KavGridGroupPanel::mousePressEvent(QMouseEvent *e)
{
    m_pressPos = e->position().toPoint();
    // Only a left press on a chip arms a drag; any other press clears the chip left from before.
    m_pressed = e->button() == Qt::LeftButton ? chipAt(m_pressPos) : nullptr;
}

void KavGridGroupPanel::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_pressed || !(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - m_pressPos).manhattanLength() <
            QApplication::startDragDistance())
        return;
    KavGridColumn *c = m_pressed;
    // Cleared before exec, so moves after this press, including any once the drag returns, cannot
    // start a second drag of the same chip.
    m_pressed = nullptr;
    auto *drag = new QDrag(this);
    drag->setMimeData(columnMime(m_grid, c->index()));
    // A chip dropped anywhere but on the panel is ungrouped.
    if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction && c->groupIndex() >= 0)
        m_grid->ungroup(c);
}

void KavGridGroupPanel::contextMenuEvent(QContextMenuEvent *e)
{
    // Outside any chip no menu is shown.
    KavGridColumn *c = chipAt(e->pos());
    if (!c)
        return;
    QMenu menu(this);
    QAction *remove = menu.addAction(QStringLiteral("Fjern gruppering"));
    if (menu.exec(e->globalPos()) == remove)
        m_grid->ungroup(c);
}

} // namespace kav
