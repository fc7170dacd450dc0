#include "Platform/Grid/KavGridView.h"

#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/Grid/KavGridColumnDrag.h"
#include "Platform/Grid/KavGridDelegate.h"
#include "Platform/Grid/KavGridModel.h"
#include "Platform/KavExceptions.h"

#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kav {

bool KavGridView::commitOpenEditor()
{
    QWidget *editor = state() == EditingState ? indexWidget(currentIndex()) : nullptr;
    if (!editor)
        return false;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void KavGridView::updateGeometries()
{
    // The margin set below resizes the viewport, which asks again: nothing
    // more to do then.
    if (m_placing)
        return;
    m_placing = true;
    // The tree view's own pass: the header's height above the rows, the
    // header, the scroll bars. It leaves no room left of the rows; the
    // indicator column's is put back, and the header and the horizontal
    // scroll bar follow the narrower viewport.
    QScrollBar *across = horizontalScrollBar();
    const int acrossBefore = across->maximum();
    QTreeView::updateGeometries();
    const int left = m_grid->indicatorWidth();
    const QMargins margins = viewportMargins();
    if (margins.left() != left) {
        // The margin lays out the scroll bars at once: with the range they
        // had, so that one to be shown or hidden now is so after the event
        // loop, as the tree view's own pass leaves it.
        across->setMaximum(acrossBefore);
        setViewportMargins(left, margins.top(), 0, 0);
        const QRect rows = viewport()->geometry();
        header()->setGeometry(rows.left(), rows.top() - margins.top(), rows.width(), margins.top());
        QMetaObject::invokeMethod(header(), "updateGeometries");
        fitHorizontalScrollBar();
        QAbstractItemView::updateGeometries();
    }
    m_placing = false;
    m_grid->placeIndicator();
}

// The horizontal scroll bar as the tree view sets it, for the viewport's
// width after the indicator's room is taken.
void KavGridView::fitHorizontalScrollBar()
{
    QScrollBar *bar = horizontalScrollBar();
    const QHeaderView *head = header();
    const int width = viewport()->width();
    int fitting = 0;
    for (int used = 0, visual = head->count() - 1; visual >= 0; --visual) {
        used += head->sectionSize(head->logicalIndex(visual));
        if (used > width)
            break;
        ++fitting;
    }
    if (head->count() > 0)
        fitting = std::max(1, fitting);
    if (horizontalScrollMode() == ScrollPerItem) {
        bar->setRange(0, head->count() - fitting);
        bar->setPageStep(fitting);
        bar->setSingleStep(1);
        return;
    }
    bar->setPageStep(width);
    bar->setRange(0, std::max(head->length() - width, 0));
    bar->setSingleStep(std::max(width / (fitting + 1), 2));
}

void KavGridView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    if (dy != 0)
        m_grid->updateIndicator();
}

void KavGridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // A view not shown (on a page behind another) has no row to repaint:
    // the tree view's own handler asks for the rows' rectangles, which lays
    // out every row at once, at each new set of rows. It is laid out when it
    // is shown.
    if (isVisible())
        QTreeView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
    m_grid->updateIndicator();
}

void KavGridView::mousePressEvent(QMouseEvent *event)
{
    // Without a drag hook a press and move extends the selection.
    setDragEnabled(bool(m_grid->onStartDrag));
    QTreeView::mousePressEvent(event);
}

void KavGridView::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Enter on a button column's cell is its ellipsis button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ControlModifier) && currentIndex().isValid()) {
        KavGridColumn *col = m_grid->column(currentIndex().column());
        const int row = m_grid->dataSetRowOf(currentIndex());
        if (col && row >= 0 && col->kind() == KavGridColumnKind::Button) {
            emit m_grid->buttonClicked(row, col);
            return;
        }
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        state() != EditingState && m_grid->editable() && currentIndex().isValid() &&
        (model()->flags(currentIndex()) & Qt::ItemIsEditable)) {
        edit(currentIndex());
        return;
    }
    if ((event->matches(QKeySequence::MoveToEndOfDocument) ||
         event->matches(QKeySequence::SelectEndOfDocument)) &&
        !readRest(event->modifiers())) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void KavGridView::doItemsLayout()
{
    // QTreeView's layout fetches a batch at every pass, whether the last rows
    // show or not: at F5 that read ahead of the view (and took the batch the
    // dataset reads before its commit). Here a layout fetches only what fills
    // the viewport; the rest comes when the last rows show (the item view's
    // own fetch), by the scroll bar, or by Ctrl+End.
    auto *rows = qobject_cast<KavGridModel *>(model());
    if (!rows) {
        QTreeView::doItemsLayout();
        return;
    }
    // A row is at least a line of text high, or a picture's height when a
    // picture column shows: the rows that height fills, never fewer than
    // the view shows.
    const auto *cells = dynamic_cast<const KavGridDelegate *>(itemDelegate());
    const int rowHeight =
        std::max({1, fontMetrics().height(), cells ? cells->minimumRowHeight() : 0});
    rows->setLayoutFetchLimit(m_noFetch ? 0 : viewport()->height() / rowHeight + 1);
    struct Unlimit
    {
        KavGridModel *rows;
        ~Unlimit() { rows->setLayoutFetchLimit(-1); }
    } unlimit{rows};
    QTreeView::doItemsLayout();
}

void KavGridView::layOutPending()
{
    m_noFetch = true;
    executeDelayedItemsLayout();
    m_noFetch = false;
}

bool KavGridView::readRest(Qt::KeyboardModifiers modifiers)
{
    DataSet *data = m_grid->dataSet();
    if (!data || !data->isActive() || !data->canFetchMore())
        return true;
    if (data->sessionOnLoan()) {
        // The session is lent to the commit of the last read and is not
        // waited for here: the key is pressed again once it is back.
        if (!m_endPending) {
            m_endPending = true;
            connect(
                data, &DataSet::sessionReturned, this,
                [this, modifiers] {
                    m_endPending = false;
                    QKeyEvent again(QEvent::KeyPress, Qt::Key_End, modifiers);
                    keyPressEvent(&again);
                },
                Qt::SingleShotConnection);
        }
        return false;
    }
    try {
        if (m_grid->onReadRest)
            return m_grid->onReadRest();
        data->fetchAll();
    } catch (const EKavError &e) {
        // The rows read before the failure stay; the end goes to them.
        emit m_grid->errorOccurred(e.message());
    }
    return true;
}

QModelIndex KavGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = currentIndex();
    if ((action != MoveNext && action != MovePrevious) || !current.isValid())
        return QTreeView::moveCursor(action, modifiers);
    QList<int> columns;
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int logical = header()->logicalIndex(visual);
        if (!header()->isSectionHidden(logical))
            columns.append(logical);
    }
    if (columns.isEmpty())
        return QModelIndex();
    const bool forward = action == MoveNext;
    const int at = int(columns.indexOf(current.column()));
    if (at >= 0 && (forward ? at + 1 < columns.size() : at > 0))
        return current.siblingAtColumn(columns.at(forward ? at + 1 : at - 1));
    if (m_grid->tabStopsAtRowEnd())
        return QModelIndex();
    const QModelIndex row = QTreeView::moveCursor(forward ? MoveDown : MoveUp, modifiers);
    if (!row.isValid() || (row.row() == current.row() && row.parent() == current.parent()))
        return QModelIndex(); // no row beyond: the cursor stays
    return row.siblingAtColumn(forward ? columns.first() : columns.last());
}

void KavGridView::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    QTreeView::drawRow(painter, option, index);
    const QString caption = m_grid->groupRowText(index);
    if (caption.isEmpty())
        return;
    // A group row's caption spans every column, from its indentation on.
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ++depth;
    const int tree = treePosition() >= 0 ? treePosition() : 0;
    const int x =
        columnViewportPosition(header()->logicalIndex(std::max(0, header()->visualIndex(tree)))) +
        indentation() * (depth + 1) + 2;
    QRect r = option.rect;
    r.setLeft(std::max(r.left(), x));
    r.setRight(viewport()->width());
    const bool selected = selectionModel()->isSelected(index);
    painter->save();
    QFont f = painter->font();
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    painter->restore();
}

void KavGridView::startDrag(Qt::DropActions supportedActions)
{
    if (!m_grid->onStartDrag)
        return;
    const std::vector<int> rows = m_grid->selectedDataSetRows();
    if (rows.empty())
        return;
    QMimeData *mime = m_grid->onStartDrag(rows);
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    const Qt::DropAction action = drag->exec(supportedActions | Qt::CopyAction, Qt::CopyAction);
    if (m_grid->onEndDrag)
        m_grid->onEndDrag(action);
}

bool KavGridView::offer(QDropEvent *event)
{
    if (!m_grid->onDragOver || event->mimeData()->hasFormat(kColumnMime))
        return false;
    return m_grid->onDragOver(event->mimeData(), rowAt(event->position().toPoint()));
}

void KavGridView::dragEnterEvent(QDragEnterEvent *event)
{
    if (offer(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void KavGridView::dragMoveEvent(QDragMoveEvent *event)
{
    if (offer(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void KavGridView::dropEvent(QDropEvent *event)
{
    if (!offer(event) || !m_grid->onDrop) {
        event->ignore();
        return;
    }
    // A drop the window did not take is reported ignored, so that the
    // source of a move keeps what it offered.
    if (m_grid->onDrop(event->mimeData(), rowAt(event->position().toPoint()), event->dropAction()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace kav
