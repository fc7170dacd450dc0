#include "Platform/Grid/KavGridHeader.h"

#include "Platform/Grid/KavGrid.h"
#include "Platform/Grid/KavGridColumnDrag.h"

#include <QApplication>
#include <QDrag>
#include <QMouseEvent>

namespace kav {

KavGridHeader::KavGridHeader(KavGrid *grid) : QHeaderView(Qt::Horizontal), m_grid(grid)
{
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
}

void KavGridHeader::mousePressEvent(QMouseEvent *e)
{
    m_pressPos = e->position().toPoint();
    m_pressed = e->button() == Qt::LeftButton ? logicalIndexAt(m_pressPos) : -1;
    m_dragged = false;
    if (m_pressed >= 0) {
        // Near a section's edge the press resizes, neither drags nor sorts.
        const int left = sectionViewportPosition(m_pressed);
        const int right = left + sectionSize(m_pressed);
        const int x = m_pressPos.x();
        if (x - left <= 4 || right - x <= 4)
            m_pressed = -1;
    }
    QHeaderView::mousePressEvent(e);
}

void KavGridHeader::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressed >= 0 && !m_dragged && (e->buttons() & Qt::LeftButton) &&
        (e->position().toPoint() - m_pressPos).manhattanLength() >=
            QApplication::startDragDistance()) {
        m_dragged = true;
        const int section = m_pressed;
        m_pressed = -1;
        if (m_grid->loadAllRecords()) {
            auto *drag = new QDrag(this);
            drag->setMimeData(columnMime(m_grid, section));
            drag->exec(Qt::MoveAction);
        }
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void KavGridHeader::mouseReleaseEvent(QMouseEvent *e)
{
    const int section = m_pressed;
    m_pressed = -1;
    QHeaderView::mouseReleaseEvent(e);
    if (section >= 0 && !m_dragged && logicalIndexAt(e->position().toPoint()) == section)
        m_grid->onHeaderClicked(section, e->modifiers());
    m_dragged = false;
}

} // namespace kav
