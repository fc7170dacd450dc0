#include "Platform/Grid/KavGridIndicator.h"

#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/Grid/KavGridModel.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>

namespace kav {

KavGridIndicator::KavGridIndicator(KavGrid *grid, QTreeView *view)
    : QWidget(view), m_grid(grid), m_view(view)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("KavGridIndicator"));
}

void KavGridIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int top = m_view->viewport()->geometry().top() - geometry().top();
    if (top > 0) {
        QStyleOptionHeader corner;
        corner.initFrom(this);
        corner.state |= QStyle::State_Raised;
        corner.orientation = Qt::Horizontal;
        corner.position = QStyleOptionHeader::Beginning;
        corner.rect = QRect(0, 0, width(), top);
        style()->drawControl(QStyle::CE_HeaderSection, &corner, &p, this);
    }
    const QRect rows(0, top, width(), height() - top);
    p.fillRect(rows, palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(rows.topRight(), rows.bottomRight());
    const int section = m_grid->m_treeSection;
    if (section < 0)
        return;
    p.setClipRect(rows);
    const QModelIndex current = m_view->currentIndex();
    paintMark(p, current.isValid() ? current.siblingAtColumn(section) : QModelIndex(), top);
    const DataSet *data = m_grid->dataSet();
    if (data && (data->state() == DataSetState::Edit || data->state() == DataSetState::Insert)) {
        const QModelIndex edited = m_grid->indexOfDataSetRow(data->currentRow());
        if (edited.isValid() &&
            (edited.row() != current.row() || edited.parent() != current.parent()))
            paintMark(p, edited.siblingAtColumn(section), top);
    }
}

// Whether the row of Index can be among the rows shown. The tree view finds
// an index's place by walking its rows from the last one it looked up: with
// the current row at the top of a long flat result and the view at its end
// (where the view looks at its last row to know whether to read more), every
// paint would walk all the rows there and back. Flat rows are placed by their
// number, so the rows at the viewport's top and bottom edges tell at once.
bool KavGridIndicator::mayBeShown(const QModelIndex &index) const
{
    if (m_grid->m_model->treeMode())
        return true;
    const QWidget *rows = m_view->viewport();
    const QModelIndex first = m_view->indexAt(QPoint(0, 0));
    if (!first.isValid())
        return true; // no column at the left edge to place rows by
    if (index.row() < first.row())
        return false;
    const QModelIndex last = m_view->indexAt(QPoint(0, rows->height() - 1));
    return !last.isValid() || index.row() <= last.row();
}

void KavGridIndicator::paintMark(QPainter &p, const QModelIndex &index, int top) const
{
    if (!index.isValid() || !mayBeShown(index))
        return;
    const KavGridRowIndicator mark = m_grid->rowIndicator(index);
    const QRect row = m_view->visualRect(index);
    if (mark == KavGridRowIndicator::None || row.isEmpty())
        return;
    const QRect cell(0, top + row.top(), width() - 1, row.height());
    if (!cell.intersects(rect()))
        return;
    const QPoint c = cell.center();
    const QColor ink = palette().color(QPalette::ButtonText);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(ink);
    switch (mark) {
    case KavGridRowIndicator::Current: {
        const QPoint arrow[] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
        p.setBrush(ink);
        p.drawPolygon(arrow, 3);
        break;
    }
    case KavGridRowIndicator::Editing:
        p.drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        p.drawLine(c.x() - 2, c.y() - 5, c.x() + 2, c.y() - 5);
        p.drawLine(c.x() - 2, c.y() + 5, c.x() + 2, c.y() + 5);
        break;
    case KavGridRowIndicator::Inserting:
        p.drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        p.drawLine(c.x() - 3, c.y() - 2, c.x() + 3, c.y() + 2);
        p.drawLine(c.x() - 3, c.y() + 2, c.x() + 3, c.y() - 2);
        break;
    case KavGridRowIndicator::None: break;
    }
    p.restore();
}

} // namespace kav
