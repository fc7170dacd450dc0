#pragma once

// What a drag out of the list window carries: the members dragged, by
// table, the list they come from, and what the window they are dropped on
// did with them.

#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <set>
#include <vector>

namespace kav {

class TKavMetaData_Table;

class TKavDBListMembersDragObject : public TKavTableObjectsDragObject
{
public:
    // SourceTable: the table of the first member (a placeholder table when
    // the drag carries none).
    TKavDBListMembersDragObject(QWidget *Control, int SourceListId);
    ~TKavDBListMembersDragObject() override;

    int SourceListId() const { return m_sourceListId; }
    // Files the id under its table (the table is added on first use).
    void AddObject(TKavMetaData_Table *Table, int TableId, const QString &ObjectId);
    int GetTableCount() const { return int(m_tables.size()); }
    TKavMetaData_Table *GetTable(int Index) const;
    int GetTableId(int Index) const;
    const QStringList *GetObjectIDsOfTable(int Index) const;
    // The ids when exactly one table is carried, else null.
    QStringList *GetObjectIDs() override;
    // The one table carried, else the placeholder.
    TKavMetaData_Table *GetSourceTable() const override;

    // Set by the window that takes the drop: Shift was held.
    bool MoveRequested = false;
    // The tables whose ids the target now holds (its add succeeded: it took
    // them or held them already). Only these leave the source on a move.
    std::set<int> TakenTables;

private:
    struct Entry
    {
        TKavMetaData_Table *Table;
        int TableId;
        QStringList IDs;
    };
    int m_sourceListId;
    std::vector<Entry> m_tables;
};

} // namespace kav
