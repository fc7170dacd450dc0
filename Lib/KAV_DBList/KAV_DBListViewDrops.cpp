// The list window's drags and drops, and saving its members into another
// list.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/KAV_DBList/KAV_DBListDialogs.h"
#include "Lib/KAV_DBList/KAV_DBListUi.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "Lib/KAV_DBList/KAV_DBListViewDrag.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/KavExceptions.h"

#include <QCursor>
#include <QDropEvent>
#include <QPainter>

#include <map>

namespace kav {

namespace {

// The list a list drag comes from; 0 for other drags.
int sourceListOf(TKavTableObjectsDragObject *Drag)
{
    // Only a TKavDBListObjectsDragObject knows the list it came from; every other kind of table
    // drag answers 0 here.
    auto *list = dynamic_cast<TKavDBListObjectsDragObject *>(Drag);
    return list ? list->GetSourceListId() : 0;
}

// The tables a drag carries with their ids: several for list drags, the
// source table's otherwise.
std::vector<std::pair<TKavMetaData_Table *, QStringList>> tablesOf(TKavTableObjectsDragObject *Drag)
{
    // Each entry pairs a table with its own copy of that table's id list, taken by dereferencing
    // the drag's list.
    std::vector<std::pair<TKavMetaData_Table *, QStringList>> out;
    // A list drag may carry several tables, one entry each in the drag's own table order; a null
    // table is passed on as it is, and DropOn counts it as a failure.
    if (auto *list = dynamic_cast<TKavDBListObjectsDragObject *>(Drag)) {
        for (int i = 0; i < list->GetTableCount(); ++i)
            out.emplace_back(list->GetTable(i), *list->GetObjectIDsOfTable(i));
    } else if (Drag->GetSourceTable() && Drag->GetObjectIDs()) {
        // A single-table drag needs both a source table and an id list; without them the result
        // stays empty, which DropOn treats as a failed drop.
        out.emplace_back(Drag->GetSourceTable(), *Drag->GetObjectIDs());
    }
    return out;
}

} // namespace

// Uses the inherited GetTable, so a null table for an index past the end gives 0.
int TKavDBListViewDragObject::GetTableId(int Index) const
{
    const TKavMetaData_Table *table = GetTable(Index);
    return table ? table->TableID() : 0;
}

// Returns null when nothing is selected, so no drag starts. Otherwise it records the selected
// rows, the anchor position and the hot spot, which moveDraggedItems reads if the drop lands back
// in the icon view.
QMimeData *TKavDBListViewForm::PrepareDrag(QAbstractItemView *View)
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return nullptr;
    auto *drag = TKavDragControlObject::Create<TKavDBListViewDragObject>(View, m_list->GetListId());
    for (int row : rows) {
        const TKavDBListObject *m = m_model->Member(row);
        // Members without a resolved table are left out of the drag object, but they stay in
        // m_dragRows, so a local icon move shifts them too.
        if (m->Table)
            drag->AddItem(m_model->index(row, 0), m->Table, m->ObjectId);
    }
    const QModelIndex current = View->currentIndex();
    // The anchor is the current item when it is selected, else the lowest selected row. For
    // example, with rows {2,5,7} selected, a current row of 5 anchors on 5 and a current row of 3
    // anchors on 2.
    const int anchor =
        current.isValid() && rows.contains(current.row()) ? current.row() : rows.first();
    m_dragRows = rows;
    m_dragAnchor = m_iconView->ItemPosition(m_model->index(anchor, 0));
    // The hot spot is the cursor's offset from the anchor item in content coordinates: the
    // viewport position plus the scroll origin, minus the anchor position. For example, a cursor
    // at (30,40) with origin (0,100) and the anchor at (20,120) gives (10,20).
    m_dragHotSpot =
        View->viewport()->mapFromGlobal(QCursor::pos()) + m_iconView->ViewOrigin() - m_dragAnchor;
    drag->AnchorItem = m_model->index(anchor, 0);
    drag->HotSpot = m_dragHotSpot;
    // FinishDrag clears this again when the drag ends.
    m_dragging = true;
    return new TKavDragObjectMimeData(drag);
}

// Builds one image from the icons of the selected items that are visible in the viewport, placed
// as they appear on screen and cropped to their common bounding rectangle. Gives an empty pixmap
// when none is visible or every image is null.
QPixmap TKavDBListViewForm::DragPicture(QAbstractItemView *View, QPoint *HotSpot)
{
    const QRect visible = View->viewport()->rect();
    // Thumbnails are used only in the icon view's large-icon style, and only while thumbnails are
    // switched on; everywhere else the table's small image is used.
    const bool large = View == m_iconView && m_viewStyle == vsIcon;
    std::vector<std::pair<QRect, QImage>> icons;
    QRect all;
    for (int row : SelectedRows()) {
        const QModelIndex index = m_model->index(row, 0);
        const QRect item = View->visualRect(index);
        if (!item.intersects(visible))
            continue;
        TKavDBListObject *m = m_model->Member(row);
        QImage image =
            large && m_thumbs.DisplayThumbs ? ThumbnailOf(*m) : m_model->SmallImageOf(*m);
        if (image.isNull())
            continue;
        QRect at;
        if (large) {
            // Centred in the icon box as the delegate paints it.
            const QSize box = m_thumbs.ThumbSize();
            // The icon is centred horizontally, then moved down 4 px and centred in the thumbnail
            // box height. For example, a 60-high image in a 100-high box with the item top at 10
            // lands at 10+4+20=34.
            at = QRect(QPoint(item.left() + (item.width() - image.width()) / 2,
                              item.top() + 4 + (box.height() - image.height()) / 2),
                       image.size());
        } else {
            // Small icons sit 2 px in from the item's left edge and are centred vertically in the
            // row.
            at = QRect(QPoint(item.left() + 2, item.top() + (item.height() - image.height()) / 2),
                       image.size());
        }
        icons.emplace_back(at, std::move(image));
        all = all.united(at);
    }
    if (icons.empty())
        return QPixmap();
    // Icons are painted relative to the union's top-left corner, so the picture has no empty
    // margin; the transparent fill keeps the gaps between icons clear.
    QImage picture(all.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    for (const auto &[at, image] : icons)
        painter.drawImage(at.topLeft() - all.topLeft(), image);
    painter.end();
    // The hot spot is given in picture coordinates: the cursor's offset from the union's corner.
    if (HotSpot)
        *HotSpot = View->viewport()->mapFromGlobal(QCursor::pos()) - all.topLeft();
    return QPixmap::fromImage(picture);
}

// Runs when a drag from this window ends. On a move it removes from this list only those dragged
// members whose tables the target reported in TakenTables. m_dragging is reset before any early
// return.
void TKavDBListViewForm::FinishDrag()
{
    m_dragging = false;
    auto *drag = dynamic_cast<TKavDBListViewDragObject *>(TKavDragControlObject::Current());
    // Only drags that started in this form's own two views are handled here.
    if (!drag || (drag->Control() != m_iconView && drag->Control() != m_detailView))
        return;
    const QObject *target = drag->DragOverTarget();
    // Nothing leaves this list when the drop was no move, when it landed on this form itself (icon
    // moves only), or when the target took no table.
    if (!drag->MoveRequested || target == this || drag->TakenTables.empty())
        return;
    // Only what the target holds now leaves this list.
    m_browser->ResetOrder();
    std::map<int, std::pair<QStringList, QList<int>>> byTable;
    std::vector<int> order;
    for (int row = 0; row < m_model->MemberCount(); ++row) {
        const TKavDBListObject *m = m_model->Member(row);
        // A member is removed only if its table was taken and its id is among the ids dragged for
        // that table. Members of a taken table that were not dragged stay.
        if (!drag->TakenTables.count(m->TableId))
            continue;
        bool dragged = false;
        for (int i = 0; i < drag->GetTableCount() && !dragged; ++i)
            if (drag->GetTableId(i) == m->TableId)
                dragged = drag->GetObjectIDsOfTable(i)->contains(m->ObjectIdText());
        if (!dragged)
            continue;
        auto &entry = byTable[m->TableId];
        // order keeps the tables in the row order in which they are first met, so the RemoveObject
        // calls go one per table in that order.
        if (entry.first.isEmpty())
            order.push_back(m->TableId);
        entry.first << m->ObjectIdText();
        entry.second << row;
    }
    QList<int> removed;
    for (int tableId : order) {
        const auto &entry = byTable[tableId];
        // Rows leave the model only for tables whose RemoveObject call succeeded; the rows of a
        // table that failed stay shown.
        if (m_list->RemoveObject(tableId, entry.first))
            removed << entry.second;
    }
    m_model->RemoveRows(removed);
}

// Accepts this form's own drags, for moving icons. Drags from elsewhere are accepted only into a
// kind-0, writeable list whose table is 0 or equals the drag's source table. A list drag coming
// from this same list id is refused.
bool TKavDBListViewForm::CanAcceptDrop(const QMimeData *Data, QAbstractItemView *View) const
{
    Q_UNUSED(View);
    auto *drag =
        dynamic_cast<TKavTableObjectsDragObject *>(TKavDragObjectMimeData::DragObjectOf(Data));
    if (!drag || !m_list)
        return false;
    if (drag->Control() == m_iconView || drag->Control() == m_detailView)
        return true; // moving icons
    if (sourceListOf(drag) == m_list->GetListId())
        return false;
    if (m_list->GetListKind() != 0 || !m_list->GetWriteable())
        return false;
    const int tableId = m_list->GetTableId();
    // A list table id of 0 lets objects of any table be added.
    if (tableId == 0)
        return true;
    const TKavMetaData_Table *source = drag->GetSourceTable();
    return source && source->TableID() == tableId;
}

void TKavDBListViewForm::moveDraggedItems(QPoint DropPoint)
{
    // Every dragged row moves by the same delta, so their layout relative to each other is kept.
    // For example, a drop at (200,150) with origin (0,0), anchor (20,120) and hot spot (10,20)
    // moves each item by (170,10).
    const QPoint delta = DropPoint + m_iconView->ViewOrigin() - m_dragAnchor - m_dragHotSpot;
    for (int row : m_dragRows) {
        const QModelIndex index = m_model->index(row, 0);
        m_iconView->SetItemPosition(index, m_iconView->ItemPosition(index) + delta);
    }
    m_browser->ResetOrder();
}

bool TKavDBListViewForm::addToList(int TableId, const QStringList &IDs, QStringList *Added)
{
    return m_list->AddObjects(TableId, IDs, Added);
}

// Drops that CanAcceptDrop refuses are ignored. A drag from this form's views only repositions
// icons. Any other drop adds each carried table's ids to this list, records the move request and
// the tables taken in the drag object, and then reloads.
void TKavDBListViewForm::DropOn(QAbstractItemView *View, QDropEvent *Event)
{
    if (!CanAcceptDrop(Event->mimeData(), View)) {
        Event->ignore();
        return;
    }
    auto *drag = dynamic_cast<TKavTableObjectsDragObject *>(
        TKavDragObjectMimeData::DragObjectOf(Event->mimeData()));
    if (drag->Control() == m_iconView || drag->Control() == m_detailView) {
        // Icons are only repositioned in the icon view, in an icon or small-icon style, and
        // without auto-arrange; elsewhere an own drop changes nothing.
        if (View == m_iconView && (m_viewStyle == vsIcon || m_viewStyle == vsSmallIcon) &&
            !m_autoArrange)
            moveDraggedItems(Event->position().toPoint());
        drag->SetDragOverTarget(this);
        // The drop is accepted as a copy with this form as target, so FinishDrag removes nothing
        // for a drop onto the source window.
        Event->setDropAction(Qt::CopyAction);
        Event->accept();
        return;
    }
    drag->SetDragOverTarget(this);
    // Holding Shift makes the drop a move; the source window's FinishDrag reads MoveRequested to
    // decide whether to remove.
    const bool move = Event->modifiers().testFlag(Qt::ShiftModifier);
    bool failed = false;
    auto *ours = dynamic_cast<TKavDBListViewDragObject *>(drag);
    if (ours) {
        ours->MoveRequested = move;
        // Cleared here so tables taken by an earlier drop of the same drag object are not counted.
        ours->TakenTables.clear();
    } else if (auto *items = dynamic_cast<TKavDBListViewItemsDragObject *>(drag)) {
        items->MoveRequested = move;
    }
    const auto tables = tablesOf(drag);
    if (tables.empty())
        failed = true;
    for (const auto &[table, ids] : tables) {
        QStringList added;
        // A table counts as taken only when its add succeeds. A null table, a table id of 0 or a
        // failed add marks the whole drop as failed, while the other tables are still added.
        if (table && table->TableID() != 0 && addToList(table->TableID(), ids, &added)) {
            if (ours)
                ours->TakenTables.insert(table->TableID());
        } else {
            failed = true;
        }
    }
    drag->DropFailed = failed;
    Event->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
    Event->accept();
    // The members are read again from the database so that the added objects show.
    reload();
}

// Adds the selected members, or every member when none is selected, to Target, one AddObjects call
// per table. A member is skipped when Target's table is not 0 and differs from the member's table,
// or when the add does not take it. For example, 5 members, 2 of them from another table, and
// Target takes 2 of the other 3: added 2, skipped 3.
std::pair<int, int> TKavDBListViewForm::SaveMembersInto(const IKavDBListPtr &Target)
{
    KAV_ASSERT(Target, "TKavDBListViewForm.SaveMembersInto: Target");
    QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        for (int row = 0; row < m_model->MemberCount(); ++row)
            rows << row;
    const int targetTable = Target->GetTableId();
    std::map<int, QStringList> byTable;
    std::vector<int> order;
    int skipped = 0;
    for (int row : rows) {
        const TKavDBListObject *m = m_model->Member(row);
        if (targetTable != 0 && m->TableId != targetTable) {
            ++skipped;
            continue;
        }
        QStringList &ids = byTable[m->TableId];
        if (ids.isEmpty())
            order.push_back(m->TableId);
        ids << m->ObjectIdText();
    }
    int added = 0;
    for (int tableId : order) {
        const QStringList &ids = byTable[tableId];
        QStringList taken;
        // A failed add leaves taken empty, so all of that table's ids count as skipped.
        if (Target->AddObjects(tableId, ids, &taken))
            added += int(taken.size());
        skipped += int(ids.size()) - int(taken.size());
    }
    L1ShowInformation(QStringLiteral("%1 objekt(er) lagt til i \"%2\", %3 hoppet over.")
                          .arg(added)
                          .arg(Target->GetName())
                          .arg(skipped));
    return {added, skipped};
}

// The chosen list replaces this window's list; a cancelled dialog or a dialog with no list changes
// nothing.
void TKavDBListViewForm::OpenFromDialog()
{
    TKavDBListOpenDialog dialog(this);
    dialog.SetSession(m_session);
    dialog.SetMetaController(m_metaController);
    if (dialog.Execute() && dialog.GetList())
        LoadList(m_metaController, m_session, dialog.GetList());
}

// The dialog allows appending to an existing list and lists of several tables; the list chosen
// receives the members through SaveMembersInto.
void TKavDBListViewForm::SaveToDialog()
{
    TKavDBListSaveDialog dialog(this);
    dialog.SetSession(m_session);
    dialog.SetMetaController(m_metaController);
    dialog.SetAppendAllowed(true);
    dialog.SetMultiListAllowed(true);
    if (dialog.Execute() && dialog.GetList())
        SaveMembersInto(dialog.GetList());
}

} // namespace kav
