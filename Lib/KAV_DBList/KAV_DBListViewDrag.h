#pragma once

// What a drag out of the list window carries: the dragged items of its
// member model by table (the list's item drag object), and what the window
// they are dropped on did with them.

#include "Lib/KAV_DBList/KAV_DBListUi.h"

#include <set>

namespace kav {

class TKavDBListViewDragObject : public TKavDBListViewItemsDragObject
{
public:
    using TKavDBListViewItemsDragObject::TKavDBListViewItemsDragObject;

    // The table id of the table carried at Index; 0 beyond the end.
    int GetTableId(int Index) const;

    // Set by the window that takes the drop: the tables whose ids it now
    // holds (its add succeeded, so it took them or held them already). On a
    // move only these leave the source.
    std::set<int> TakenTables;
};

} // namespace kav
