/*
 * Extends a flat QTreeView's private row list in place when rows are appended at its end. It also
 * runs the tree view's header and scroll-bar geometry pass with margins chosen by the caller. Both
 * functions cast the view's d-pointer to QTreeViewPrivate and read or write its fields directly,
 * so they depend on Qt's private headers. kavAppendFlatTreeRows checks every condition under which
 * the row list could differ from a plain list before it writes anything, so on false nothing has
 * changed.
 */
#include "Platform/Grid/KavGridAppend.h"

#include <QAccessible>
#include <QHeaderView>
#include <QTreeView>
#include <private/qtreeview_p.h>

namespace kav {

bool kavAppendFlatTreeRows(QTreeView *view, const QModelIndex &parent, int first, int last)
{
    // The private data is reached through QObjectPrivate; the cast holds only because the object
    // is a QTreeView.
    auto *d = static_cast<QTreeViewPrivate *>(QObjectPrivate::get(view));
    QAbstractItemModel *model = d->model;
    // A layout already pending takes the rows in anyway.
    if (!model || d->delayedPendingLayout || last < first)
        return false;
    // Only rows of the invisible root are taken, and only while the view shows the model's root; a
    // set root index means the view's list starts elsewhere.
    if (parent.isValid() || d->root.isValid())
        return false;
    if (!d->uniformRowHeights || d->defaultItemHeight <= 0 || !d->hiddenIndexes.isEmpty() ||
        !d->spanningIndexes.isEmpty())
        return false;
    // The view's rows are exactly the rows before the new ones (so none is
    // expanded), and the new ones are the last.
    const qsizetype shown = d->viewItems.size();
    // Example: with 50 rows shown and rows 50..99 inserted, shown == first == 50 and the model now
    // has 100 rows. first == 0 is refused because there is no previous entry to link to.
    if (first == 0 || shown != first || model->rowCount(parent) != last + 1)
        return false;
    const QTreeViewItem &previous = d->viewItems.at(shown - 1);
    if (previous.parentItem != -1 || previous.level != 0 || previous.expanded)
        return false;

    // Because shown equals first, each new row's entry lands at the position equal to its model
    // row, which items[row] in the loop relies on.
    d->viewItems.resize(shown + (last - first + 1));
    QTreeViewItem *items = d->viewItems.data();
    // The former last entry now has siblings after it.
    items[shown - 1].hasMoreSiblings = true;
    for (int row = first; row <= last; ++row) {
        QTreeViewItem &item = items[row];
        item.index = model->index(row, 0, parent);
        item.parentItem = -1;
        item.level = 0;
        item.height = 0;
        item.spanning = false;
        item.expanded = false;
        item.total = 0;
        item.hasMoreSiblings = row < last;
        item.hasChildren = d->hasVisibleChildren(item.index);
    }
#if QT_CONFIG(accessibility)
    // As the view's own layout does when its row count changes.
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(view, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
#endif
    return true;
}

bool kavTreeViewGeometries(QTreeView *view, const std::function<void(int headerHeight)> &setMargins)
{
    auto *d = static_cast<QTreeViewPrivate *>(QObjectPrivate::get(view));
    if (!d->header)
        return true;
    // A call made from within its own pass gets false; the block is cleared again once the pass
    // ends.
    if (d->geometryRecursionBlock)
        return false;
    d->geometryRecursionBlock = true;
    int height = 0;
    if (!d->header->isHidden()) {
        // The header's height is its size hint clamped to its minimum and maximum; a hidden header
        // takes no room.
        height = qMax(d->header->minimumHeight(), d->header->sizeHint().height());
        height = qMin(height, d->header->maximumHeight());
    }
    setMargins(height);
    const QRect vg = d->viewport->geometry();
    // The header sits just above the viewport, in the top margin the callback left for it.
    d->header->setGeometry(QRect(vg.left(), vg.top() - height, vg.width(), height));
    QMetaObject::invokeMethod(d->header, "updateGeometries");
    d->updateScrollBars();
    d->geometryRecursionBlock = false;
    return true;
}

} // namespace kav
