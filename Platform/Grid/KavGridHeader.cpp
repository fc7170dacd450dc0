/*
 * A horizontal header that tells a click, a drag and a resize apart itself, with sections neither
 * movable nor highlighted. A left press away from a section's edges is remembered; moving past the
 * drag distance starts a column drag for the group panel, when the grid loads all records; a
 * release over the same section without a drag is passed to the grid as a click. Section sizes of
 * plain captions are kept by caption text, in one table with and one without a sort indicator's
 * room, both emptied when the font or style changes.
 */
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

QSize KavGridHeader::sectionSizeFromContents(int logicalIndex) const
{
    const QAbstractItemModel *rows = model();
    // A size, font or picture of the model's own is measured as the header
    // measures it.
    if (!rows || rows->headerData(logicalIndex, orientation(), Qt::SizeHintRole).isValid() ||
        rows->headerData(logicalIndex, orientation(), Qt::FontRole).isValid() ||
        rows->headerData(logicalIndex, orientation(), Qt::DecorationRole).isValid())
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    // Sizes measured in another font or style are measured again.
    if (font() != m_measuredFont || style() != m_measuredStyle) {
        m_measured[0].clear();
        m_measured[1].clear();
        m_measuredFont = font();
        m_measuredStyle = style();
    }
    // The base measure includes a sort indicator's room when one is shown, so the two cases cannot
    // share sizes.
    QHash<QString, QSize> &measured = m_measured[isSortIndicatorShown() ? 1 : 0];
    const QString caption = rows->headerData(logicalIndex, orientation()).toString();
    auto at = measured.constFind(caption);
    if (at == measured.cend()) {
        // At 256 captions the whole table is emptied rather than one entry dropped, which bounds
        // it when captions never repeat.
        if (measured.size() >= 256) // captions that keep changing
            measured.clear();
        at = measured.insert(caption, QHeaderView::sectionSizeFromContents(logicalIndex));
    }
    return *at;
}

void KavGridHeader::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::StyleChange) {
        // A style change can alter sizes while the style object stays the same, so the pointer
        // test above alone would not catch it.
        m_measured[0].clear();
        m_measured[1].clear();
    }
    QHeaderView::changeEvent(e);
}

void KavGridHeader::mousePressEvent(QMouseEvent *e)
{
    m_pressPos = e->position().toPoint();
    m_pressed = e->button() == Qt::LeftButton ? logicalIndexAt(m_pressPos) : -1;
    m_dragged = false;
    // An edge is within 4 pixels of a section's left or right side; a section 100 wide starting at
    // 0 arms a drag only for x from 5 to 95.
    if (m_pressed >= 0) {
        // Near a section's edge the press resizes, neither drags nor sorts.
        const int left = sectionViewportPosition(m_pressed);
        const int right = left + sectionSize(m_pressed);
        const int x = m_pressPos.x();
        if (x - left <= 4 || right - x <= 4)
            m_pressed = -1;
    }
    // The base handler runs for every press, so resizing and its own press handling still work.
    QHeaderView::mousePressEvent(e);
}

void KavGridHeader::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressed >= 0 && !m_dragged && (e->buttons() & Qt::LeftButton) &&
        (e->position().toPoint() - m_pressPos).manhattanLength() >=
            QApplication::startDragDistance()) {
        // Set before the drag so the release that follows is not taken as a click, and no second
        // drag starts.
        m_dragged = true;
        const int section = m_pressed;
        m_pressed = -1;
        if (m_grid->loadAllRecords()) {
            auto *drag = new QDrag(this);
            drag->setMimeData(columnMime(m_grid, section));
            // exec runs until the drop ends; the column's fate is decided by the drop target.
            drag->exec(Qt::MoveAction);
        }
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void KavGridHeader::mouseReleaseEvent(QMouseEvent *e)
{
    // Taken and cleared before the base release, so a release without an armed press never reaches
    // the grid.
    const int section = m_pressed;
    m_pressed = -1;
    QHeaderView::mouseReleaseEvent(e);
    // A click counts only when the release is still over the section pressed and no drag took
    // place.
    if (section >= 0 && !m_dragged && logicalIndexAt(e->position().toPoint()) == section)
        m_grid->onHeaderClicked(section, e->modifiers());
    m_dragged = false;
}

} // namespace kav
