#pragma once

// What a drag out of the list window carries: the members dragged, by
// table, the list they come from, and what the window they are dropped on
// did with them. It answers as the list drag objects do (source list, the
// tables and their ids, MoveRequested), so a window that takes list drags
// takes these too.

#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"

#include <QPersistentModelIndex>
#include <QPoint>
#include <QStringList>

#include <set>
#include <vector>

namespace kav {

class TKavMetaData_Table;

class TKavDBListViewDragObject : public TKavTableObjectsDragObject
{
public:
    TKavDBListViewDragObject(QWidget *Control, int SourceListId);
    ~TKavDBListViewDragObject() override;

    int GetSourceListId() const { return m_sourceListId; }
    // Files the member's id under its table (Table asserted).
    void AddItem(const QModelIndex &Item, TKavMetaData_Table *Table, qlonglong ObjectID);
    int GetItemCount() const { return int(m_items.size()); }
    QModelIndex GetItem(int Index) const { return m_items.value(Index); }
    int GetTableCount() const { return int(m_tables.size()); }
    // Null / 0 beyond the end.
    TKavMetaData_Table *GetTable(int Index) const;
    int GetTableId(int Index) const;
    QStringList *GetObjectIDsOfTable(int Index);
    // The ids when exactly one table is carried, else null.
    QStringList *GetObjectIDs() override;
    // The one table carried, else a placeholder outside any model.
    TKavMetaData_Table *GetSourceTable() const override;

    // The focused item when the drag began, and the cursor's offset from it.
    QPersistentModelIndex AnchorItem;
    QPoint HotSpot;
    // Set by the window that takes the drop: Shift was held.
    bool MoveRequested = false;
    // Set by that window too: the tables whose ids it now holds (its add
    // succeeded, so it took them or held them already). On a move only
    // these leave the source.
    std::set<int> TakenTables;

private:
    struct Entry
    {
        TKavMetaData_Table *Table;
        QStringList IDs;
    };
    int m_sourceListId;
    std::vector<Entry> m_tables;
    QList<QPersistentModelIndex> m_items;
};

} // namespace kav
