/*
 * Implements the content viewers: an operations object that owns the popup menu and runs object,
 * general and drop operations; a flat item model over directory entries; a base viewer that tracks
 * its controllers, navigators and selection; and a list viewer that shows the one model in either
 * a list/icon view or a detail view. Entries are kept as raw pointers next to handles, and every
 * read checks the handle first, so entries freed elsewhere show as empty rows and are skipped.
 * Refresh rebuilds the model from the controller's directory, and the shared selection model feeds
 * the viewer's own selection of handles. Mouse events from the inner views come back to the
 * viewer, which starts drags, opens the menu built by BuildPopupMenu and routes clicks to
 * OperationMenuClick. Drops pass through dropOn to the operations object's DragDrop, which either
 * shows the drop menu or runs the default drop operation.
 */
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"

#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "Lib/Explorer/Views/KAV_ExplorerMenus.h"
#include "Lib/Explorer/Views/KAV_ExplorerNavigators.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Platform/KavExceptions.h"

#include <QActionGroup>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>

namespace kav {

namespace {

// Prints to the debug window; used to trace controller and directory changes and the operations
// object's end.
void trace(const QString &Text)
{
    DebugWindow().Print(Text);
}

// Paints the overlay image over the icon and the state image before it.
class TKavContentItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The state image is drawn at the cell's top-left corner, and the rect is then narrowed by its
    // width so the standard icon and text start after it; a 16-pixel state image on a rect
    // starting at 0 moves the standard painting to 16. Only column 0 gets the extra images.
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option,
               const QModelIndex &Index) const override
    {
        QStyleOptionViewItem option = Option;
        const QPixmap state =
            Index.data(TKavDirectoryContentModel::StateImageRole).value<QPixmap>();
        if (!state.isNull() && Index.column() == 0) {
            const QRect r(option.rect.topLeft(), state.size());
            Painter->drawPixmap(r.topLeft(), state);
            if (option.decorationPosition == QStyleOptionViewItem::Left)
                option.rect.setLeft(option.rect.left() + state.width());
        }
        QStyledItemDelegate::paint(Painter, option, Index);
        // A negative overlay index means no overlay; zero and above asks the model for the overlay
        // icon.
        const int overlay = Index.data(TKavDirectoryContentModel::OverlayIndexRole).toInt();
        if (overlay >= 0 && Index.column() == 0) {
            const QIcon icon =
                Index.data(TKavDirectoryContentModel::OverlayImageRole).value<QIcon>();
            if (!icon.isNull()) {
                QStyleOptionViewItem o = option;
                // The copy is filled again so the style measures the item's real icon and text;
                // the overlay is then painted exactly over the decoration rect.
                initStyleOption(&o, Index);
                QStyle *style = option.widget ? option.widget->style() : QApplication::style();
                const QRect iconRect =
                    style->subElementRect(QStyle::SE_ItemViewItemDecoration, &o, option.widget);
                icon.paint(Painter, iconRect);
            }
        }
    }
};

// The item views of the list viewer: they leave mouse handling, drags and
// drops to the viewer (right-button presses never reach the view itself).
template<class Base>
class TKavContentItemView : public Base
{
public:
    // Qt's own drag start is turned off because the viewer starts drags itself in startDrag. Drops
    // stay enabled so drag events reach the view, and renaming starts on the edit key or a click
    // on an already selected item.
    explicit TKavContentItemView(TKavDirectoryContentListViewer *Viewer)
        : Base(Viewer), m_viewer(Viewer)
    {
        this->setAcceptDrops(true);
        this->setDragEnabled(false);
        this->setEditTriggers(QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::SelectedClicked);
        this->setSelectionMode(QAbstractItemView::ExtendedSelection);
        this->setItemDelegate(new TKavContentItemDelegate(this));
    }

    // These call the base view's handlers directly; the overrides below send every event to the
    // viewer, so the viewer uses these to get the default behaviour without looping back.
    void baseMousePress(QMouseEvent *Event) { Base::mousePressEvent(Event); }
    void baseMouseMove(QMouseEvent *Event) { Base::mouseMoveEvent(Event); }
    void baseMouseRelease(QMouseEvent *Event) { Base::mouseReleaseEvent(Event); }
    void baseMouseDoubleClick(QMouseEvent *Event) { Base::mouseDoubleClickEvent(Event); }

protected:
    void mousePressEvent(QMouseEvent *Event) override { m_viewer->viewMousePress(this, Event); }
    void mouseMoveEvent(QMouseEvent *Event) override { m_viewer->viewMouseMove(this, Event); }
    void mouseReleaseEvent(QMouseEvent *Event) override { m_viewer->viewMouseRelease(this, Event); }
    void mouseDoubleClickEvent(QMouseEvent *Event) override
    {
        m_viewer->viewDoubleClick(this, Event);
    }
    void contextMenuEvent(QContextMenuEvent *Event) override
    {
        // A mouse's menu opens on the right button's release; this one comes
        // from the keyboard.
        if (Event->reason() != QContextMenuEvent::Mouse)
            KavGuarded(
                [&] { m_viewer->ContextPopup(this->viewport()->mapTo(m_viewer, Event->pos())); });
        // Accepted for mouse-caused events as well, so the request does not pass on to the parent
        // widget; those menus open on the right button's release instead.
        Event->accept();
    }
    void dragEnterEvent(QDragEnterEvent *Event) override
    {
        // Only mime data that carries a drag object known to KavDragObjectOf is accepted; an
        // ignored enter means the view gets no move or drop events for that drag.
        Event->setAccepted(KavDragObjectOf(Event->mimeData()) != nullptr);
    }
    void dragMoveEvent(QDragMoveEvent *Event) override { m_viewer->viewDragMove(this, Event); }
    void dropEvent(QDropEvent *Event) override { m_viewer->viewDrop(this, Event); }

private:
    TKavDirectoryContentListViewer *m_viewer;
};

using TKavContentListView = TKavContentItemView<QListView>;
using TKavContentTreeView = TKavContentItemView<QTreeView>;

// Recovers the concrete view type so the base* forwarders can be reached; the generic lambda is
// instantiated for both view types. Any other view gets no call.
template<class F>
void baseCall(QAbstractItemView *View, F &&Call)
{
    if (auto *list = dynamic_cast<TKavContentListView *>(View))
        Call(list);
    else if (auto *tree = dynamic_cast<TKavContentTreeView *>(View))
        Call(tree);
}

} // namespace

// ---------------------------------------------------------------------------
// The popup

TKavDirectoryContentViewerOperationsPopupMenu::TKavDirectoryContentViewerOperationsPopupMenu(
    QWidget *Parent)
    : QMenu(Parent)
{}

TKavDirectoryContentObject *TKavDirectoryContentViewerOperationsPopupMenu::Target() const
{
    // The target is held by handle, so this returns null once the entry has been freed, even while
    // the menu is still open.
    return KavContentObjectOrNull(m_target);
}

void TKavDirectoryContentViewerOperationsPopupMenu::SetTarget(TKavDirectoryContentObject *Value)
{
    // A null entry leaves no target; a menu without a target then runs its operations as general
    // operations.
    m_target = Value ? Value->Handle() : nullptr;
}

// ---------------------------------------------------------------------------
// The operations object

TKavDirectoryContentViewerOperationsImp::TKavDirectoryContentViewerOperationsImp(QWidget *Control)
    : m_control(Control), m_popup(std::make_unique<TKavDirectoryContentViewerOperationsPopupMenu>())
{
    m_popup->setObjectName(QStringLiteral("KavDirectoryContentViewerOperationsPopupMenu"));
}

TKavDirectoryContentViewerOperationsImp::~TKavDirectoryContentViewerOperationsImp()
{
    trace(QStringLiteral("Operations dør"));
}

TKavDirectoryContentViewerOperationsPopupMenu *
TKavDirectoryContentViewerOperationsImp::GetPopupMenu()
{
    return m_popup.get();
}

TKavDirectoryOperationDropObjectsEvent
TKavDirectoryContentViewerOperationsImp::GetOnDropObjectOperation() const
{
    return m_onDropObjectOperation;
}

void TKavDirectoryContentViewerOperationsImp::SetOnDropObjectOperation(
    TKavDirectoryOperationDropObjectsEvent Value)
{
    m_onDropObjectOperation = std::move(Value);
}

TKavDirectoryDragDropEvent TKavDirectoryContentViewerOperationsImp::GetOnDragDrop() const
{
    return m_onDragDrop;
}

void TKavDirectoryContentViewerOperationsImp::SetOnDragDrop(TKavDirectoryDragDropEvent Value)
{
    m_onDragDrop = std::move(Value);
}

TKavOperationObjectEvent TKavDirectoryContentViewerOperationsImp::GetOnObjectOperation() const
{
    return m_onObjectOperation;
}

void TKavDirectoryContentViewerOperationsImp::SetOnObjectOperation(TKavOperationObjectEvent Value)
{
    m_onObjectOperation = std::move(Value);
}

TKavDirectoryOperations &TKavDirectoryContentViewerOperationsImp::GetOperations()
{
    return m_operations;
}

// The guard matters because Clear on the same object would empty the source before Assign copies
// it.
void TKavDirectoryContentViewerOperationsImp::SetOperations(const TKavDirectoryOperations &Value)
{
    if (&Value == &m_operations)
        return;
    m_operations.Clear();
    m_operations.Assign(Value);
}

void TKavDirectoryContentViewerOperationsImp::FillMenu(
    const TKavDirectoryOperations &Operations, const std::function<void(QAction *)> &OnClick)
{
    // The menu is emptied first, so items from an earlier object or drop menu never mix in;
    // OnClick is called with each item the user picks.
    m_popup->clear();
    KavFillOperationMenu(m_popup.get(), Operations, OnClick);
}

TKavDropped TKavDirectoryContentViewerOperationsImp::currentDropped()
{
    // A foreign source is reported only while it is still the current drag object; after another
    // drag replaced it, Source is null and, with Objects unset, the click does nothing.
    if (m_droppedSource) {
        // A foreign drag object lives until the next drag replaces it.
        TKavDropped d;
        d.Source = TKavDragControlObject::Current() == m_droppedSource ? m_droppedSource : nullptr;
        return d;
    }
    // The list is rebuilt from handles on every call, leaving out entries freed since the drop.
    // The returned pointer refers to this object's member, so it stays valid only until the next
    // call.
    m_droppedList.Clear();
    for (const IKavDirectoryContentObjectPtr &h : m_droppedObjects)
        if (TKavDirectoryContentObject *o = KavContentObjectOrNull(h))
            m_droppedList.Add(o);
    TKavDropped d;
    d.Objects = &m_droppedList;
    return d;
}

void TKavDirectoryContentViewerOperationsImp::DropMenuClick(QAction *Item)
{
    // The item must belong to this object's popup. The drop state is read again below because the
    // menu is shown without blocking, and entries may have gone before the click.
    KAV_ASSERT(Item && Item->parent() == m_popup.get(), QStringLiteral("Assertion failure"));
    TKavDirectoryOperation *op = KavFindMenuOperation(m_dropOperations, Item);
    if (!op)
        return;
    const TKavDropped dropped = currentDropped();
    if (!dropped.Objects && !dropped.Source)
        return;
    ExecuteDropOperation(m_popup->Target(), dropped, op);
}

void TKavDirectoryContentViewerOperationsImp::OperationMenuClick(QAction *Item)
{
    KAV_ASSERT(Item, QStringLiteral("Assertion failure"));
    if (!m_onObjectOperation)
        return;
    TKavDirectoryOperation *op = KavFindMenuOperation(m_operations, Item);
    if (!op)
        return;
    auto *target = dynamic_cast<IKavDirectoryOperationTarget *>(m_control.data());
    if (!target)
        return;
    // A menu built for one entry whose entry has since been freed raises the no-longer-exists
    // error instead of running the operation on the whole selection.
    if (m_popup->HasTarget()) {
        TKavDirectoryContentObject *obj = m_popup->Target();
        if (!obj)
            throw EKavError(KavObjectNoLongerExistsText());
        target->ExecuteObjectOperation(obj, op);
    } else {
        // Without a target, the control's ExecuteOperation decides how to apply the operation, for
        // example to each selected entry.
        target->ExecuteOperation(op);
    }
}

void TKavDirectoryContentViewerOperationsImp::ExecuteDropOperation(
    TKavDirectoryContentObject *Target, const TKavDropped &Dropped,
    TKavDirectoryOperation *Operation)
{
    // A drop with no target entry is only traced; nothing runs.
    if (!Target) {
        trace(QStringLiteral("Ingen objekt"));
        return;
    }
    // The drop-object event gets the first say; when it sets handled, the target entry's own drop
    // operation is skipped.
    bool handled = false;
    if (m_onDropObjectOperation)
        m_onDropObjectOperation(this, Target, Dropped, Operation, handled);
    if (!handled)
        Target->ExecuteDropOperation(m_control, Operation, Dropped);
}

void TKavDirectoryContentViewerOperationsImp::DragDrop(QWidget *Sender,
                                                       TKavDragControlObject *Source, int X, int Y)
{
    // The shift state is read at drop time, before any handler runs; KavDropShiftState adjusts it
    // for the source afterwards, so only a drop the event leaves unhandled uses the adjusted
    // state.
    TShiftState shift = KavGetAsyncShiftState();
    bool handled = false;
    // The screen position is only used to place the menu; without a sender, X and Y are taken as
    // screen coordinates already.
    const QPoint screen = Sender ? Sender->mapToGlobal(QPoint(X, Y)) : QPoint(X, Y);
    if (m_onDragDrop)
        m_onDragDrop(this, Source, X, Y, handled);
    if (handled)
        return;
    shift = KavDropShiftState(Source, shift);
    TKavDirectoryContentObject *target = nullptr;
    // X and Y are in the control's client coordinates, as the target's GetObjectAt expects; the
    // list viewer falls back to the shown directory when no entry is under the point.
    if (auto *t = dynamic_cast<IKavDirectoryOperationTarget *>(m_control.data()))
        target = t->GetObjectAt(X, Y);
    m_popup->SetTarget(target);
    // All state of the previous drop is reset before filling, so a menu still open from an earlier
    // drop cannot act on old objects.
    m_dropOperations.Clear();
    m_droppedObjects.clear();
    m_droppedSource = nullptr;
    // Explorer drag objects are kept as handles to their entries; any other source is remembered
    // as a foreign source instead.
    if (TKavDirectoryObjectDragObject *drag = KavAsExplorerDragObject(Source)) {
        for (const IKavDirectoryContentObjectPtr &h : drag->Objects().AsList())
            m_droppedObjects.push_back(h);
    } else {
        m_droppedSource = Source;
    }
    const TKavDropped dropped = currentDropped();
    if (target)
        target->GetDropOperations(&m_dropOperations, dropped, shift);
    // KavDropDecision picks among showing the menu, running the default operation at once, or
    // doing nothing, from the shift state and the operations the target offered.
    switch (KavDropDecision(shift, m_dropOperations)) {
    case TKavDropDecision::ShowMenu:
        FillMenu(m_dropOperations,
                 [this](QAction *item) { KavGuarded([this, item] { DropMenuClick(item); }); });
        // The menu is shown only when the target offered at least one operation.
        if (!m_popup->actions().isEmpty())
            ShowPopup(screen);
        break;
    case TKavDropDecision::RunDefault:
        ExecuteDropOperation(target, dropped,
                             m_dropOperations.Items(m_dropOperations.DefaultIndex()));
        break;
    case TKavDropDecision::Nothing: break;
    }
}

// Clearing the target as well makes the next menu a general one unless a target is set again.
void TKavDirectoryContentViewerOperationsImp::ClearMenu()
{
    m_popup->clear();
    m_popup->SetTarget(nullptr);
    m_operations.Clear();
}

void TKavDirectoryContentViewerOperationsImp::ShowPopup(const QPoint &ScreenPos)
{
    m_popup->popup(ScreenPos);
}

// ---------------------------------------------------------------------------
// The item model

TKavDirectoryContentModel::TKavDirectoryContentModel(QObject *Parent) : QAbstractItemModel(Parent)
{}

TKavDirectoryContentModel::~TKavDirectoryContentModel() = default;

void TKavDirectoryContentModel::SetContentController(IKavDirectoryContentControllerPtr Controller)
{
    // The column count depends on the controller, so it is read before and after the swap. The
    // caches are dropped because their indexes refer to the old controller's image lists. A change
    // in count, for example 3 to 5, or any rows present, resets the model; otherwise only the
    // header labels are refreshed.
    const int oldColumns = columnCount();
    m_controller = std::move(Controller);
    m_icons.clear();
    m_overlays.clear();
    m_states.clear();
    if (columnCount() != oldColumns || !m_rows.empty()) {
        beginResetModel();
        endResetModel();
    } else {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
}

void TKavDirectoryContentModel::SetLargeIcons(bool Large)
{
    // The icon and overlay caches hold images from the old size's list, so both are cleared; state
    // images come from their own list and are kept. Only column 0's decoration is announced as
    // changed.
    if (Large == m_largeIcons)
        return;
    m_largeIcons = Large;
    m_icons.clear();
    m_overlays.clear();
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::DecorationRole});
}

TKavImageListPtr TKavDirectoryContentModel::images() const
{
    if (!m_controller)
        return nullptr;
    return m_largeIcons ? m_controller->GetLargeImages() : m_controller->GetSmallImages();
}

// Icons are converted once per image index and kept in the given cache; the cache must be cleared
// whenever its list changes. A missing list or an index outside the list gives a null icon.
QIcon TKavDirectoryContentModel::iconAt(QHash<int, QIcon> &Cache, const TKavImageListPtr &List,
                                        int Index) const
{
    if (!List || Index < 0 || Index >= List->size())
        return {};
    auto it = Cache.find(Index);
    if (it == Cache.end())
        it = Cache.insert(Index, QIcon(QPixmap::fromImage(List->at(Index))));
    return *it;
}

void TKavDirectoryContentModel::Rebuild(const std::vector<TKavDirectoryContentObject *> &Entries)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(Entries.size());
    for (TKavDirectoryContentObject *e : Entries)
        m_rows.push_back(Row{e, e->Handle()});
    reindex();
    endResetModel();
}

// After this, each entry's position equals its row, no removals are pending, and the next appended
// entry takes the position equal to the row count.
void TKavDirectoryContentModel::reindex()
{
    m_position.clear();
    m_position.reserve(qsizetype(m_rows.size()));
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_position.insert(m_rows[size_t(i)].Entry, i);
    m_removed.clear();
    m_nextPosition = int(m_rows.size());
}

void TKavDirectoryContentModel::Append(TKavDirectoryContentObject *Entry)
{
    // An entry already shown is ignored, so notifications that repeat an entry add no second row.
    if (!Entry || RowOf(Entry) >= 0)
        return;
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back(Row{Entry, Entry->Handle()});
    // Positions only grow. With rows at positions 0..4 and position 1 removed, an entry appended
    // here takes position 5 and row 4, since RowOf subtracts the one removal below 5.
    m_position.insert(Entry, m_nextPosition++);
    endInsertRows();
}

void TKavDirectoryContentModel::Remove(const TKavDirectoryContentObject *Entry)
{
    const int row = RowOf(Entry);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    const int position = m_position.take(Entry);
    // The removed position is inserted in sorted order; RowOf relies on this order for its binary
    // search.
    m_removed.insert(std::upper_bound(m_removed.begin(), m_removed.end(), position), position);
    // Lookups stay logarithmic in the removals; a long run of them is folded
    // into a fresh index now and then.
    if (int(m_removed.size()) > std::max(256, int(m_rows.size()) / 4))
        reindex();
    // The reindex above runs after the row is erased, so positions match the remaining rows before
    // the views learn of the removal.
    endRemoveRows();
}

void TKavDirectoryContentModel::Changed(const TKavDirectoryContentObject *Entry)
{
    const int row = RowOf(Entry);
    if (row < 0)
        return;
    // Every column of the row is announced, since sub-items may change together with the name.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TKavDirectoryContentModel::RowOf(const TKavDirectoryContentObject *Entry) const
{
    const auto it = m_position.constFind(Entry);
    if (it == m_position.constEnd())
        return -1;
    const int position = *it;
    // The row is the position minus the number of removed positions below it; position 7 with
    // removals at 2, 5 and 9 gives row 5.
    return position -
           int(std::lower_bound(m_removed.begin(), m_removed.end(), position) - m_removed.begin());
}

QModelIndex TKavDirectoryContentModel::IndexOf(const TKavDirectoryContentObject *Entry,
                                               int Column) const
{
    const int row = RowOf(Entry);
    return row < 0 ? QModelIndex() : index(row, Column);
}

bool TKavDirectoryContentModel::alive(const Row &R) const
{
    // Rows keep pointers to entries that may have been freed; every read goes through this check
    // before the pointer is used.
    return R.Handle && R.Handle->IsValid();
}

TKavDirectoryContentObject *TKavDirectoryContentModel::EntryAt(int Row) const
{
    if (Row < 0 || Row >= int(m_rows.size()))
        return nullptr;
    const auto &r = m_rows[size_t(Row)];
    // A row whose entry is gone reads as null, so callers skip it instead of touching a freed
    // entry.
    return alive(r) ? r.Entry : nullptr;
}

TKavDirectoryContentObject *TKavDirectoryContentModel::EntryOf(const QModelIndex &Index) const
{
    // Indexes from another model are refused, so a stray index never picks a row of this one.
    if (!Index.isValid() || Index.model() != this)
        return nullptr;
    return EntryAt(Index.row());
}

int TKavDirectoryContentModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_rows.size());
}

int TKavDirectoryContentModel::columnCount(const QModelIndex &Parent) const
{
    if (Parent.isValid())
        return 0;
    const int n = m_controller ? m_controller->GetColumns()->Count() : 0;
    // At least one column is always reported, so names show even without a controller or with an
    // empty column list.
    return std::max(1, n);
}

QModelIndex TKavDirectoryContentModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    if (Parent.isValid() || Row < 0 || Row >= int(m_rows.size()) || Column < 0 ||
        Column >= columnCount())
        return {};
    return createIndex(Row, Column);
}

QModelIndex TKavDirectoryContentModel::parent(const QModelIndex &) const
{
    return {};
}

QVariant TKavDirectoryContentModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[size_t(Index.row())];
    if (!alive(r))
        return {};
    TKavDirectoryContentObject *e = r.Entry;
    const int column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == 0)
            return e->GetName();
        // Column n shows the entry's sub-item n-1; an entry with fewer sub-items shows empty text
        // there.
        return column - 1 < e->SubItems().size() ? e->SubItems().at(column - 1) : QString();
    case Qt::DecorationRole:
        if (column == 0) {
            const QIcon icon = iconAt(m_icons, images(), e->ImageIndex());
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        return {};
    case Qt::TextAlignmentRole:
        if (m_controller && column < m_controller->GetColumns()->Count())
            return QVariant::fromValue(m_controller->GetColumns()->Items(column)->Alignment |
                                       Qt::AlignVCenter);
        return {};
    // The entry pointer is handed out as an integer; it is only valid while the row's entry is
    // alive.
    case EntryRole: return QVariant::fromValue(quintptr(e));
    case OverlayIndexRole: return e->OverlayIndex();
    case OverlayImageRole: {
        const TKavImageListPtr list = images();
        const QIcon icon =
            iconAt(m_overlays, list, list ? list->OverlayImage(e->OverlayIndex()) : -1);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case StateIndexRole: return e->StateIndex();
    case StateImageRole: {
        if (!m_controller || e->StateIndex() < 0)
            return {};
        const QIcon icon = iconAt(m_states, m_controller->GetStateImages(), e->StateIndex());
        if (icon.isNull())
            return {};
        // Returned as a pixmap because the delegate reads the state image as one; the first size
        // the icon offers is used, else 16 by 16.
        return icon.pixmap(icon.availableSizes().value(0, QSize(16, 16)));
    }
    default: return {};
    }
}

QVariant TKavDirectoryContentModel::headerData(int Section, Qt::Orientation Orientation,
                                               int Role) const
{
    // Only horizontal headers with a controller have data; sections beyond the controller's column
    // list stay empty.
    if (Orientation != Qt::Horizontal || !m_controller)
        return {};
    TKavDirectoryContentColumns *columns = m_controller->GetColumns();
    if (Section < 0 || Section >= columns->Count())
        return {};
    const TKavDirectoryContentColumn *c = columns->Items(Section);
    switch (Role) {
    case Qt::DisplayRole: return c->Caption;
    case Qt::TextAlignmentRole: return QVariant::fromValue(c->Alignment | Qt::AlignVCenter);
    case Qt::DecorationRole: {
        const QIcon icon = iconAt(m_icons, m_controller->GetSmallImages(), c->ImageIndex);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    default: return {};
    }
}

Qt::ItemFlags TKavDirectoryContentModel::flags(const QModelIndex &Index) const
{
    TKavDirectoryContentObject *e = EntryOf(Index);
    // Rows whose entry is gone get no flags, so they cannot be selected, dragged or edited.
    if (!e)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled |
                      Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    // Only the name column can be edited, and only when KavMayRenameInPlace allows it for this
    // entry.
    if (Index.column() == 0 && KavMayRenameInPlace(m_controller, e))
        f |= Qt::ItemIsEditable;
    return f;
}

bool TKavDirectoryContentModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    if (Role != Qt::EditRole || Index.column() != 0)
        return false;
    TKavDirectoryContentObject *e = EntryOf(Index);
    if (!e || !m_controller)
        return false;
    // The handle is taken before the rename so the entry's survival can be checked afterwards
    // without touching the pointer.
    const IKavDirectoryContentObjectPtr handle = e->Handle();
    // The model's own reference: a rename may change the model's controller.
    const bool done =
        KavRenameInPlace(IKavDirectoryContentControllerPtr(m_controller), e, Value.toString());
    // The entry may be gone, or the rows renewed, by now.
    if (handle->IsValid())
        Changed(e);
    return done;
}

void TKavDirectoryContentModel::sort(int Column, Qt::SortOrder Order)
{
    const bool ascending = Order == Qt::AscendingOrder;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (the selection and the current index) are remembered by their entries,
    // because the rows move under them.
    const QModelIndexList before = persistentIndexList();
    std::vector<TKavDirectoryContentObject *> entriesBefore;
    entriesBefore.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        entriesBefore.push_back(m_rows[size_t(i.row())].Entry);
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row &a, const Row &b) {
        const bool aliveA = alive(a), aliveB = alive(b);
        // Rows whose entry is gone sort after all live ones; the stable sort keeps the order among
        // them and among equal entries.
        if (!aliveA || !aliveB)
            return aliveA && !aliveB; // gone entries last
        return a.Entry->CompareWith(b.Entry, Column, ascending) < 0;
    });
    // Rows moved, so positions must match rows again before RowOf can map the remembered entries
    // to their new rows.
    reindex();
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i)
        after.append(index(RowOf(entriesBefore[size_t(i)]), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---------------------------------------------------------------------------
// The viewer base

TKavDirectoryContentViewer::TKavDirectoryContentViewer(QWidget *Parent)
    : QWidget(Parent), m_operations(std::make_unique<TKavDirectoryContentViewerOperationsImp>(this))
{}

TKavDirectoryContentViewer::~TKavDirectoryContentViewer()
{
    // Navigators are told, last first, to forget this viewer, so none calls back into it while it
    // is being destroyed.
    for (int i = int(m_navigators.size()) - 1; i >= 0; --i)
        if (auto *n = qobject_cast<TKavDirectoryNavigator *>(m_navigators[i].data()))
            n->ViewerGone(this);
    m_navigators.clear();
    // Leave the controllers before the widget goes.
    if (m_contentController) {
        // Moving the pointer out leaves this viewer without a controller during RemoveViewer,
        // while the local reference keeps the controller alive for the call.
        IKavDirectoryContentControllerPtr c = std::move(m_contentController);
        c->RemoveViewer(this);
    }
    if (m_directoryController)
        m_directoryController->RemoveViewer(this);
}

TKavDirectoryContentObject *TKavDirectoryContentViewer::GetObjectAt(int, int)
{
    // The base viewer finds no entry under any point; the list viewer overrides it.
    return nullptr;
}

void TKavDirectoryContentViewer::ExecuteObjectOperation(TKavDirectoryContentObject *Obj,
                                                        TKavDirectoryOperation *Operation)
{
    // The object-operation event gets the first say; the controller runs the operation only when
    // the event leaves it unhandled.
    bool handled = false;
    if (const TKavOperationObjectEvent &e = m_operations->GetOnObjectOperation(); e)
        e(this, Obj, Operation, handled);
    if (!handled && m_contentController)
        m_contentController->ExecuteObjectOperation(this, Obj, Operation);
}

void TKavDirectoryContentViewer::ExecuteOperation(TKavDirectoryOperation *Operation)
{
    TKavOperationDispatch d;
    if (m_onOperation)
        d.OnOperation = [&](bool &handled) { m_onOperation(this, Operation, handled); };
    if (m_contentController) {
        // The controller is captured by value, so it stays alive for the call even if the
        // operation replaces the viewer's controller.
        IKavDirectoryContentControllerPtr controller = m_contentController;
        d.ControllerOperation = [this, controller, Operation] {
            controller->ExecuteOperation(this, Operation);
        };
    }
    d.SelectedCount = [this] { return SelectedCount(); };
    // KavDispatchOperation calls this for each selected index i up to SelectedCount; each entry
    // runs through ExecuteObjectOperation and its event.
    d.ObjectOperation = [&](int i) {
        // A selected entry freed meanwhile is skipped.
        if (TKavDirectoryContentObject *o = KavContentObjectOrNull(m_selection[size_t(i)]))
            ExecuteObjectOperation(o, Operation);
    };
    KavDispatchOperation(d);
}

TKavOperationEvent TKavDirectoryContentViewer::GetOnOperation() const
{
    return m_onOperation;
}

void TKavDirectoryContentViewer::SetOnOperation(TKavOperationEvent Value)
{
    m_onOperation = std::move(Value);
}

TNotifyEvent TKavDirectoryContentViewer::GetOnDirectoryChanged() const
{
    return m_onDirectoryChanged;
}

void TKavDirectoryContentViewer::SetOnDirectoryChanged(TNotifyEvent Value)
{
    m_onDirectoryChanged = std::move(Value);
}

IKavDirectoryContentControllerPtr TKavDirectoryContentViewer::GetContentController() const
{
    return m_contentController;
}

void TKavDirectoryContentViewer::SetContentController(
    const IKavDirectoryContentControllerPtr &Controller)
{
    trace(QStringLiteral("Setter ContentController"));
    // Copying the argument first keeps the new controller alive even when the argument is this
    // viewer's own member.
    const IKavDirectoryContentControllerPtr keep = Controller; // the argument may be our own
    if (m_contentController)
        m_contentController->RemoveViewer(this);
    m_contentController = keep;
    // The subclass hook runs after the new controller is stored and before the viewer registers
    // with it; the directory-changed event follows last.
    ContentControllerSet();
    if (m_contentController)
        m_contentController->AddViewer(this);
    if (m_onDirectoryChanged)
        m_onDirectoryChanged(this);
    trace(QStringLiteral("Har satt ContentController"));
}

void TKavDirectoryContentViewer::ContentControllerSet() {}

void TKavDirectoryContentViewer::SetDirectoryController(TKavDirectoryController *Value)
{
    // There is no check for the same value: setting the current controller again removes the
    // viewer and adds it back.
    if (m_directoryController)
        m_directoryController->RemoveViewer(this);
    m_directoryController = Value;
    if (Value)
        Value->AddViewer(this);
}

TKavDirectoryController *TKavDirectoryContentViewer::GetDirectoryController() const
{
    return m_directoryController;
}

void TKavDirectoryContentViewer::AddNavigator(QObject *Navigator)
{
    // Null and duplicate navigators are ignored; the list holds QPointers, so a destroyed
    // navigator becomes null instead of dangling.
    if (!Navigator)
        return;
    for (const QPointer<QObject> &n : m_navigators)
        if (n == Navigator)
            return;
    m_navigators.append(Navigator);
}

void TKavDirectoryContentViewer::RemoveNavigator(QObject *Navigator)
{
    m_navigators.removeIf([Navigator](const QPointer<QObject> &n) { return n == Navigator; });
}

TKavDirectoryContentObject *TKavDirectoryContentViewer::GetSelected(int Index) const
{
    // The index must be below SelectedCount; entries come back through their handles.
    KAV_ASSERT(Index >= 0 && Index < int(m_selection.size()),
               QStringLiteral("GetSelected: index out of range"));
    return m_selection[size_t(Index)]->GetContentObject();
}

TKavDirectoryObject *TKavDirectoryContentViewer::GetDirectory() const
{
    return m_contentController ? m_contentController->GetDirectory() : nullptr;
}

void TKavDirectoryContentViewer::SetDirectory(TKavDirectoryObject *Directory)
{
    trace(QStringLiteral("Setter katalog"));
    // The selection is cleared first. The controller is replaced only when the directory's
    // controller differs, so a directory with the same controller changes nothing more here; a
    // null directory removes the controller.
    ClearSelection();
    if (Directory) {
        IKavDirectoryContentControllerPtr c = Directory->GetContentController();
        if (c != m_contentController)
            SetContentController(c);
    } else {
        SetContentController(nullptr);
    }
    trace(QStringLiteral("Har satt katalog"));
}

void TKavDirectoryContentViewer::ObjectChanged(TKavDirectoryContentObject *) {}

void TKavDirectoryContentViewer::DirectoryStructureChanged(TKavDirectoryContentObject *Obj,
                                                           TKavChange Change)
{
    // The list is copied because a navigator may add or remove navigators while it is being told;
    // destroyed ones are null and skipped.
    const QList<QPointer<QObject>> navigators = m_navigators;
    for (const QPointer<QObject> &n : navigators)
        if (auto *nav = qobject_cast<TKavDirectoryNavigator *>(n.data()))
            nav->DirectoryChanged(Obj, Change);
}

void TKavDirectoryContentViewer::ObjectRemoved(TKavDirectoryContentObject *) {}

void TKavDirectoryContentViewer::ObjectAdded(TKavDirectoryContentObject *) {}

void TKavDirectoryContentViewer::Refresh() {}

void TKavDirectoryContentViewer::UpdateNavigators()
{
    // Copied for the same reason as in DirectoryStructureChanged; each navigator reads the
    // viewer's new directory itself.
    const QList<QPointer<QObject>> navigators = m_navigators;
    for (const QPointer<QObject> &n : navigators)
        if (auto *nav = qobject_cast<TKavDirectoryNavigator *>(n.data()))
            nav->UpdateFromViewer();
}

void TKavDirectoryContentViewer::ClearSelection()
{
    selectionClear();
}

int TKavDirectoryContentViewer::SelectedCount() const
{
    return int(m_selection.size());
}

void TKavDirectoryContentViewer::SetObjectFilter(TKavDirectoryFilterEvent Filter)
{
    m_objectFilter = std::move(Filter);
    Refresh();
}

void TKavDirectoryContentViewer::SetOnObjectOperation(TKavOperationObjectEvent Value)
{
    m_operations->SetOnObjectOperation(std::move(Value));
}

std::vector<TKavDirectoryContentObject *>
TKavDirectoryContentViewer::EntriesToShow(TKavDirectoryObject *Directory)
{
    return KavDirectoryEntriesToShow(Directory, m_objectFilter, this);
}

void TKavDirectoryContentViewer::selectionAdd(TKavDirectoryContentObject *Obj)
{
    // The scan compares live entries, so an entry already selected is not added twice; the cost
    // grows with the selection's size.
    for (const IKavDirectoryContentObjectPtr &h : m_selection)
        if (KavContentObjectOrNull(h) == Obj)
            return;
    m_selection.push_back(Obj->Handle());
}

void TKavDirectoryContentViewer::selectionRemove(const TKavDirectoryContentObject *Obj)
{
    // Compared by the entry the handle was made for; a freed entry's handle
    // is dropped as well.
    std::erase_if(m_selection, [Obj](const IKavDirectoryContentObjectPtr &h) {
        return !h->IsValid() || h->GetContentObject() == Obj;
    });
}

void TKavDirectoryContentViewer::selectionClear()
{
    m_selection.clear();
}

void TKavDirectoryContentViewer::modelObjectChanged(TKavDirectoryContentModel *Model,
                                                    TKavDirectoryContentObject *Obj)
{
    // These helpers keep the given model and the selection in step with the controller's
    // notifications.
    Model->Changed(Obj);
}

void TKavDirectoryContentViewer::modelObjectRemoved(TKavDirectoryContentModel *Model,
                                                    TKavDirectoryContentObject *Obj)
{
    // The entry leaves the selection before its row goes.
    selectionRemove(Obj);
    Model->Remove(Obj);
}

void TKavDirectoryContentViewer::modelObjectAdded(TKavDirectoryContentModel *Model,
                                                  TKavDirectoryContentObject *Obj, bool Refreshing)
{
    // During a refresh the rebuild is about to list every entry, so additions are not appended one
    // by one.
    if (!Refreshing)
        Model->Append(Obj);
}

void TKavDirectoryContentViewer::dragMoveOver(QAbstractItemView *View, QDragMoveEvent *Event,
                                              const TKavDirectoryDragOverEvent &OnDragOver)
{
    bool accept = false;
    KavGuarded([&] {
        TKavDragControlObject *source = KavDragObjectOf(Event->mimeData());
        // The point is mapped from the view's viewport to the viewer, because GetObjectAt takes
        // the viewer's client coordinates.
        const QPoint p = View->viewport()->mapTo(this, Event->position().toPoint());
        TKavDirectoryContentObject *target = GetObjectAt(p.x(), p.y());
        if (source && target)
            accept = target->AcceptsDrop(source, KavGetAsyncShiftState());
        // The drag-over event can change the decision either way; an exception inside leaves
        // accept as it stood when it was raised.
        if (OnDragOver)
            OnDragOver(this, source, p.x(), p.y(), accept);
    });
    if (accept)
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TKavDirectoryContentViewer::dropOn(QAbstractItemView *View, QDropEvent *Event)
{
    TKavDragControlObject *source = KavDragObjectOf(Event->mimeData());
    // Drops without a known drag object are refused.
    if (!source) {
        Event->ignore();
        return;
    }
    const QPoint p = View->viewport()->mapTo(this, Event->position().toPoint());
    // The drop is accepted before the drop operations run, so the drag source learns the proposed
    // action even when a menu is shown afterwards.
    Event->acceptProposedAction();
    KavGuarded([&] { OperationsHandler()->DragDrop(this, source, p.x(), p.y()); });
}

bool TKavDirectoryContentViewer::selectModelRow(const TKavDirectoryContentModel *Model,
                                                QItemSelectionModel *Selection,
                                                TKavDirectoryContentObject *Obj)
{
    // An entry not shown in the model gives false and leaves the selection alone.
    const QModelIndex i = Model->IndexOf(Obj);
    if (!i.isValid())
        return false;
    // The row replaces the whole selection, and becomes current without another selection change.
    Selection->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Selection->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    return true;
}

void TKavDirectoryContentViewer::modelSelectionChanged(const TKavDirectoryContentModel *Model,
                                                       const QItemSelection &Selected,
                                                       const QItemSelection &Deselected,
                                                       const TKavDirectorySelectObjectEvent &OnEach)
{
    const auto each = [&](const QItemSelection &s, bool selected) {
        for (const QItemSelectionRange &range : s) {
            // Ranges from another model are skipped; rows whose entry is gone are skipped below.
            if (range.model() != Model)
                continue;
            for (int row = range.top(); row <= range.bottom(); ++row) {
                TKavDirectoryContentObject *e = Model->EntryAt(row);
                if (!e)
                    continue;
                if (selected)
                    selectionAdd(e);
                else
                    selectionRemove(e);
                if (OnEach)
                    OnEach(this, e, selected);
            }
        }
    };
    // Deselected rows are handled before selected ones, and each change is passed on to OnEach
    // after the viewer's own selection is updated.
    each(Deselected, false);
    each(Selected, true);
}

// ---------------------------------------------------------------------------
// The list viewer

TKavDirectoryContentListViewer::TKavDirectoryContentListViewer(QWidget *Parent)
    : TKavDirectoryContentViewer(Parent)
{
    resize(200, 100);
    // One model feeds both views, so switching the style shows the same rows without a rebuild.
    m_model = new TKavDirectoryContentModel(this);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    auto *list = new TKavContentListView(this);
    auto *tree = new TKavContentTreeView(this);
    m_listView = list;
    m_detailView = tree;
    m_listView->setModel(m_model);
    m_detailView->setModel(m_model);
    // The detail view takes the list view's selection model, so the selection survives a change of
    // style.
    m_selectionModel = m_listView->selectionModel();
    m_detailView->setSelectionModel(m_selectionModel);
    m_detailView->setRootIsDecorated(false);
    m_detailView->setItemsExpandable(false);
    m_detailView->setUniformRowHeights(true);
    m_detailView->header()->setSectionsClickable(true);
    m_detailView->header()->setSortIndicatorShown(true);
    // A header click goes to ColumnClicked, which sorts the model and sets the sort indicator.
    connect(m_detailView->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { KavGuarded([&] { ColumnClicked(section); }); });
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &s, const QItemSelection &d) {
                KavGuarded([&] { selectionChanged(s, d); });
            });
    m_stack->addWidget(m_listView);
    m_stack->addWidget(m_detailView);
    applyViewStyle();
}

TKavDirectoryContentListViewer::~TKavDirectoryContentListViewer() = default;

QAbstractItemView *TKavDirectoryContentListViewer::ItemView() const
{
    // The report style uses the detail view; every other style uses the list view.
    return m_viewStyle == TKavViewStyle::vsReport ? static_cast<QAbstractItemView *>(m_detailView)
                                                  : m_listView;
}

QListView *TKavDirectoryContentListViewer::ListView() const
{
    return m_listView;
}

QTreeView *TKavDirectoryContentListViewer::DetailView() const
{
    return m_detailView;
}

void TKavDirectoryContentListViewer::SetViewStyle(TKavViewStyle Value)
{
    if (Value == m_viewStyle)
        return;
    m_viewStyle = Value;
    applyViewStyle();
}

void TKavDirectoryContentListViewer::applyViewStyle()
{
    // Icon sizes come from the current style's metrics, not fixed numbers.
    const int small = style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int large = style()->pixelMetric(QStyle::PM_LargeIconSize);
    switch (m_viewStyle) {
    case TKavViewStyle::vsIcon:
        m_listView->setViewMode(QListView::IconMode);
        m_listView->setIconSize(QSize(large, large));
        // With auto-arrange the items are static and reflow when the view is resized; without it
        // they can be moved freely and stay put.
        m_listView->setMovement(m_autoArrange ? QListView::Static : QListView::Free);
        m_listView->setFlow(QListView::LeftToRight);
        m_listView->setWrapping(true);
        m_listView->setResizeMode(m_autoArrange ? QListView::Adjust : QListView::Fixed);
        break;
    case TKavViewStyle::vsSmallIcon:
        m_listView->setViewMode(QListView::ListMode);
        m_listView->setIconSize(QSize(small, small));
        m_listView->setMovement(m_autoArrange ? QListView::Static : QListView::Free);
        m_listView->setFlow(QListView::LeftToRight);
        m_listView->setWrapping(true);
        m_listView->setResizeMode(m_autoArrange ? QListView::Adjust : QListView::Fixed);
        break;
    case TKavViewStyle::vsList:
        m_listView->setViewMode(QListView::ListMode);
        m_listView->setIconSize(QSize(small, small));
        m_listView->setMovement(QListView::Static);
        m_listView->setFlow(QListView::TopToBottom);
        m_listView->setWrapping(true);
        m_listView->setResizeMode(QListView::Adjust);
        break;
    // The report style leaves the list view's settings as they were; only the stack switches.
    case TKavViewStyle::vsReport: break;
    }
    // Large icons are used only by the icon style; switching the size clears the model's icon
    // caches.
    m_model->SetLargeIcons(m_viewStyle == TKavViewStyle::vsIcon);
    m_stack->setCurrentWidget(ItemView());
}

void TKavDirectoryContentListViewer::SetMultiSelect(bool Value)
{
    m_multiSelect = Value;
    // Both views get the same mode, since they share one selection model.
    const auto mode =
        Value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    m_listView->setSelectionMode(mode);
    m_detailView->setSelectionMode(mode);
}

void TKavDirectoryContentListViewer::SetAutoArrange(bool Value)
{
    m_autoArrange = Value;
    applyViewStyle();
    // Turning auto-arrange on also arranges once; turning it off leaves items where they are.
    if (Value)
        Arrange();
}

void TKavDirectoryContentListViewer::Arrange()
{
    // Arranging only applies to the two icon styles.
    if (m_viewStyle != TKavViewStyle::vsIcon && m_viewStyle != TKavViewStyle::vsSmallIcon)
        return;
    // Snapping to a grid once puts every item back in its place.
    const QListView::Movement movement = m_listView->movement();
    m_listView->setMovement(QListView::Snap);
    m_listView->doItemsLayout();
    // The previous movement is put back, so auto-arrange or free movement carries on afterwards.
    m_listView->setMovement(movement);
}

void TKavDirectoryContentListViewer::ColumnClicked(int Column)
{
    // Clicking the sorted column again flips the direction; another column starts ascending. Two
    // clicks on column 2 sort it ascending, then descending.
    if (Column == m_sortColumn)
        SortBy(Column, !m_sortAscending);
    else
        SortBy(Column, true);
}

void TKavDirectoryContentListViewer::SortBy(int Column, bool Ascending)
{
    m_sortColumn = Column;
    m_sortAscending = Ascending;
    const Qt::SortOrder order = Ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    // The indicator is set first, then the model reorders its rows; persistent indexes follow
    // their entries.
    m_detailView->header()->setSortIndicator(Column, order);
    m_model->sort(Column, order);
}

void TKavDirectoryContentListViewer::ObjectChanged(TKavDirectoryContentObject *Obj)
{
    modelObjectChanged(m_model, Obj);
}

void TKavDirectoryContentListViewer::ObjectRemoved(TKavDirectoryContentObject *Obj)
{
    modelObjectRemoved(m_model, Obj);
}

void TKavDirectoryContentListViewer::ObjectAdded(TKavDirectoryContentObject *Obj)
{
    modelObjectAdded(m_model, Obj, m_refreshing);
}

void TKavDirectoryContentListViewer::ClearSelection()
{
    TKavDirectoryContentViewer::ClearSelection();
    m_selectionModel->clearSelection();
}

void TKavDirectoryContentListViewer::ContentControllerSet()
{
    // Without a controller the list lets go of the entries it showed.
    if (!GetContentController()) {
        // The selection is emptied before the rows go, so no handle outlives its row here; with a
        // controller, the model takes it over in Refresh.
        selectionClear();
        m_model->SetContentController(nullptr);
        m_model->Rebuild({});
    }
}

void TKavDirectoryContentListViewer::Refresh()
{
    const IKavDirectoryContentControllerPtr controller = GetContentController();
    // The flag stops nested refreshes and also tells ObjectAdded not to append rows while the
    // rebuild lists every entry.
    if (m_refreshing || !controller)
        return;
    m_refreshing = true;
    try {
        m_model->SetContentController(controller);
        const std::vector<TKavDirectoryContentObject *> entries =
            EntriesToShow(controller->GetDirectory());
        // The selection is cleared before the rows are rebuilt, since its rows no longer exist
        // afterwards.
        selectionClear();
        m_model->Rebuild(entries);
        TKavDirectoryContentColumns *columns = controller->GetColumns();
        QHeaderView *header = m_detailView->header();
        for (int i = 0; i < columns->Count(); ++i) {
            const TKavDirectoryContentColumn *c = columns->Items(i);
            // Auto-sized columns follow their contents; the others take their width, or the
            // header's size hint when the width is negative, clamped by the positive limits only.
            // Width -1 with a hint of 80 and MinWidth 100 gives 100.
            if (c->AutoSize) {
                header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
            } else {
                header->setSectionResizeMode(i, QHeaderView::Interactive);
                int width = c->Width >= 0 ? c->Width : header->sectionSizeHint(i);
                if (c->MinWidth > 0)
                    width = std::max(width, c->MinWidth);
                if (c->MaxWidth > 0)
                    width = std::min(width, c->MaxWidth);
                header->resizeSection(i, width);
            }
        }
    } catch (...) {
        // The flag is reset before the exception goes on, so a later refresh is not blocked.
        m_refreshing = false;
        throw;
    }
    m_refreshing = false;
    // Navigators are told only after a refresh that finished.
    UpdateNavigators();
}

TKavDirectoryContentObject *TKavDirectoryContentListViewer::GetObjectAt(int X, int Y)
{
    QAbstractItemView *view = ItemView();
    // X and Y are the viewer's client coordinates; a point over no entry gives the shown
    // directory, so drops on empty space target the directory, or null without a controller.
    const QPoint p = view->viewport()->mapFrom(this, QPoint(X, Y));
    if (TKavDirectoryContentObject *e = m_model->EntryOf(view->indexAt(p)))
        return e;
    return GetDirectory();
}

bool TKavDirectoryContentListViewer::SelectObject(TKavDirectoryContentObject *Obj)
{
    return selectModelRow(m_model, m_selectionModel, Obj);
}

void TKavDirectoryContentListViewer::selectionChanged(const QItemSelection &Selected,
                                                      const QItemSelection &Deselected)
{
    modelSelectionChanged(m_model, Selected, Deselected, OnSelectObject);
}

void TKavDirectoryContentListViewer::BuildPopupMenu()
{
    TKavDirectoryContentViewerOperationsImp *ops = OperationsHandler();
    // The menu is cleared with its target, so its object operations run through ExecuteOperation
    // on every selected entry.
    ops->ClearMenu();
    if (SelectedCount() > 0) {
        TKavDirectoryOperations &list = ops->GetOperations();
        QList<TKavDirectoryContentObject *> selected;
        for (int i = 0; i < SelectedCount(); ++i)
            selected.append(GetSelected(i));
        // The selected entries' operations fill the list; the build event can then change it
        // before the menu is filled.
        KavObjectMenuOperations(selected, list);
        if (OnBuildObjectOperationList)
            OnBuildObjectOperationList(this, &list);
        // The operations object is owned by the viewer, so the raw pointer lives as long as the
        // menu's actions.
        ops->FillMenu(list, [ops](QAction *item) {
            KavGuarded([ops, item] { ops->OperationMenuClick(item); });
        });
        return;
    }
    // Without a selection the menu offers the viewer's own settings and the directory's
    // operations.
    fillDirectoryMenu();
}

void TKavDirectoryContentListViewer::fillDirectoryMenu()
{
    QMenu *menu = OperationsHandler()->GetPopupMenu();
    const bool icons =
        m_viewStyle == TKavViewStyle::vsIcon || m_viewStyle == TKavViewStyle::vsSmallIcon;

    QMenu *show = menu->addMenu(QStringLiteral("Vis"));
    // The group makes the four style items exclusive, so only one is checked at a time.
    auto *group = new QActionGroup(show);
    const struct
    {
        const char *Caption;
        TKavViewStyle Style;
    } styles[] = {{"Store ikon", TKavViewStyle::vsIcon},
                  {"Små ikon", TKavViewStyle::vsSmallIcon},
                  {"Liste", TKavViewStyle::vsList},
                  {"Detaljer", TKavViewStyle::vsReport}};
    for (const auto &s : styles) {
        QAction *a = show->addAction(QString::fromUtf8(s.Caption));
        a->setCheckable(true);
        a->setChecked(m_viewStyle == s.Style);
        group->addAction(a);
        const TKavViewStyle style = s.Style;
        connect(a, &QAction::triggered, this, [this, style] { SetViewStyle(style); });
    }

    menu->addSeparator();
    QMenu *order = menu->addMenu(QStringLiteral("Ordne"));
    if (const IKavDirectoryContentControllerPtr c = GetContentController()) {
        TKavDirectoryContentColumns *columns = c->GetColumns();
        for (int i = 0; i < columns->Count(); ++i) {
            // One item per controller column; each sorts by its column ascending.
            QAction *a = order->addAction(QStringLiteral("etter ") + columns->Items(i)->Caption);
            connect(a, &QAction::triggered, this,
                    [this, i] { KavGuarded([&] { SortBy(i, true); }); });
        }
    }
    order->addSeparator();
    QAction *automatic = order->addAction(QStringLiteral("Automatisk"));
    automatic->setCheckable(true);
    automatic->setChecked(m_autoArrange);
    // Auto-arrange and tidying only apply to the icon styles, so they are disabled in the others.
    automatic->setEnabled(icons);
    connect(automatic, &QAction::triggered, this, [this] { SetAutoArrange(!m_autoArrange); });

    menu->addSeparator();
    QAction *tidy = menu->addAction(QStringLiteral("Rydd opp"));
    tidy->setEnabled(icons);
    connect(tidy, &QAction::triggered, this, [this] { Arrange(); });

    menu->addSeparator();
    QMenu *create = menu->addMenu(QStringLiteral("Ny"));
    const IKavDirectoryContentControllerPtr c = GetContentController();
    TKavDirectoryOperations *dirOps = c ? c->GetOperations() : nullptr;
    // The new-items submenu is disabled when the controller offers no operations.
    create->menuAction()->setEnabled(dirOps && dirOps->Count() > 0);
    if (dirOps) {
        // The menu may outlive the controller or a change of it; the click runs only while the
        // controller is still alive and still the viewer's current one.
        std::weak_ptr<IKavDirectoryContentController> weak = c;
        KavFillOperationMenu(create, *dirOps, [this, weak](QAction *item) {
            KavGuarded([&] {
                const IKavDirectoryContentControllerPtr controller = weak.lock();
                if (!controller || controller != GetContentController())
                    return;
                if (TKavDirectoryOperation *op =
                        KavFindMenuOperation(*controller->GetOperations(), item))
                    ExecuteOperation(op);
            });
        });
    }
}

void TKavDirectoryContentListViewer::ContextPopup(const QPoint &ClientPos)
{
    BuildPopupMenu();
    TKavDirectoryContentViewerOperationsImp *ops = OperationsHandler();
    // An empty menu is not shown.
    if (!ops->GetPopupMenu()->actions().isEmpty())
        ops->ShowPopup(mapToGlobal(ClientPos));
}

void TKavDirectoryContentListViewer::DefaultAction()
{
    // Forgetting the press stops a move after the double click from starting a drag. The menu is
    // built only to find its default item, which is then triggered.
    m_pressButton = Qt::NoButton;
    BuildPopupMenu();
    if (QAction *item = KavDefaultMenuItem(OperationsHandler()->GetPopupMenu()))
        item->trigger();
}

void TKavDirectoryContentListViewer::viewMousePress(QAbstractItemView *View, QMouseEvent *Event)
{
    const QPoint pos = Event->position().toPoint();
    const QModelIndex index = View->indexAt(pos);
    // The button is remembered only for presses on an item, so drags start only from items.
    m_pressButton = index.isValid() ? Event->button() : Qt::NoButton;
    m_pressPos = pos;
    if (Event->button() == Qt::RightButton) {
        View->setFocus(Qt::MouseFocusReason);
        // A right press on an unselected item selects only it; pressing a selected item keeps a
        // multiple selection for the menu. Right presses never reach the base view.
        if (index.isValid() && !m_selectionModel->isSelected(index)) {
            m_selectionModel->select(index, QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
            m_selectionModel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        Event->accept();
        return;
    }
    baseCall(View, [Event](auto *v) { v->baseMousePress(Event); });
}

void TKavDirectoryContentListViewer::viewMouseMove(QAbstractItemView *View, QMouseEvent *Event)
{
    // A drag starts once the pressed button is still held and the pointer has moved the start-drag
    // distance (Manhattan) from the press; clearing the button first means one press starts one
    // drag.
    if (m_pressButton != Qt::NoButton && !m_dragging && (Event->buttons() & m_pressButton) &&
        (Event->position().toPoint() - m_pressPos).manhattanLength() >=
            QApplication::startDragDistance()) {
        const Qt::MouseButton button = m_pressButton;
        m_pressButton = Qt::NoButton;
        KavGuarded([&] { startDrag(View, button); });
        return;
    }
    // Moves with the right button held are not passed on, so the base view does not change the
    // selection for them.
    if (!(Event->buttons() & Qt::RightButton))
        baseCall(View, [Event](auto *v) { v->baseMouseMove(Event); });
}

void TKavDirectoryContentListViewer::viewMouseRelease(QAbstractItemView *View, QMouseEvent *Event)
{
    m_pressButton = Qt::NoButton;
    // A right release opens the menu at that point unless a drag is running.
    if (Event->button() == Qt::RightButton) {
        Event->accept();
        if (!m_dragging) {
            const QPoint p = View->viewport()->mapTo(this, Event->position().toPoint());
            KavGuarded([&] { ContextPopup(p); });
        }
        return;
    }
    baseCall(View, [Event](auto *v) { v->baseMouseRelease(Event); });
}

void TKavDirectoryContentListViewer::viewDoubleClick(QAbstractItemView *View, QMouseEvent *Event)
{
    // The view forgets the press, so the release that follows starts no rename.
    baseCall(View, [Event](auto *v) { v->baseMouseDoubleClick(Event); });
    Event->accept();
    // Only a left double click runs the default action.
    if (Event->button() != Qt::LeftButton)
        return;
    KavGuarded([this] { DefaultAction(); });
}

void TKavDirectoryContentListViewer::startDrag(QAbstractItemView *View, Qt::MouseButton)
{
    TKavDragControlObject *dragObject = nullptr;
    // The start-drag event may supply its own drag object; only without one is the selection
    // dragged as explorer entries.
    if (OnStartDrag)
        OnStartDrag(this, dragObject);
    if (!dragObject && SelectedCount() > 0) {
        QList<TKavDirectoryContentObject *> entries;
        for (int i = 0; i < SelectedCount(); ++i)
            entries.append(GetSelected(i));
        dragObject = KavStartExplorerDrag(View, entries);
    }
    if (!dragObject)
        return;
    // exec blocks until the drag ends; the flag is set for that time so the right release opens no
    // menu.
    m_dragging = true;
    auto *drag = new QDrag(View);
    // The drag takes over the mime data, which carries the drag object for drop targets.
    drag->setMimeData(KavExplorerDragMimeData(dragObject).release());
    const Qt::DropAction action =
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    m_dragging = false;
    // The end-drag event learns whether a target took the drop.
    if (OnEndDrag)
        OnEndDrag(this, action != Qt::IgnoreAction);
}

void TKavDirectoryContentListViewer::viewDragMove(QAbstractItemView *View, QDragMoveEvent *Event)
{
    // Drag moves and drops from either view use the base viewer's shared handling.
    dragMoveOver(View, Event, OnDragOver);
}

void TKavDirectoryContentListViewer::viewDrop(QAbstractItemView *View, QDropEvent *Event)
{
    dropOn(View, Event);
}

} // namespace kav
