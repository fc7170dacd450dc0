/*
 * Collects the members dragged from the list window: each added item keeps a persistent index to
 * its row, and its id goes under its table, with tables in the order first added. Index queries
 * answer null or 0 when out of range. The single-table queries answer only when exactly one table
 * was dragged; otherwise they answer null or a shared placeholder table.
 */
#include "Lib/KAV_DBList/KAV_DBListViewDrag.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"

namespace kav {

namespace {

// The table a drag of several tables (or none) names: made without metadata.
TKavMetaData_Table *placeholderTable()
{
    // A function-local static, so every drag of several tables or none shares this one instance.
    static TKavMetaData_Table placeholder(nullptr, QString());
    return &placeholder;
}

} // namespace

TKavDBListViewDragObject::TKavDBListViewDragObject(QWidget *Control, int SourceListId)
    : TKavTableObjectsDragObject(Control, placeholderTable()), m_sourceListId(SourceListId)
{}

TKavDBListViewDragObject::~TKavDBListViewDragObject() = default;

void TKavDBListViewDragObject::AddItem(const QModelIndex &Item, TKavMetaData_Table *Table,
                                       qlonglong ObjectID)
{
    KAV_ASSERT(Table, "TKavDBListViewDragObject.AddItem: Table");
    m_items.append(QPersistentModelIndex(Item));
    const QString id = QString::number(ObjectID);
    // One entry per table: ids of the same table gather in one list.
    for (Entry &entry : m_tables) {
        if (entry.Table == Table) {
            entry.IDs << id;
            return;
        }
    }
    m_tables.push_back(Entry{Table, QStringList{id}});
}

TKavMetaData_Table *TKavDBListViewDragObject::GetTable(int Index) const
{
    return Index >= 0 && Index < int(m_tables.size()) ? m_tables[std::size_t(Index)].Table
                                                      : nullptr;
}

int TKavDBListViewDragObject::GetTableId(int Index) const
{
    const TKavMetaData_Table *table = GetTable(Index);
    return table ? table->TableID() : 0;
}

QStringList *TKavDBListViewDragObject::GetObjectIDsOfTable(int Index)
{
    return Index >= 0 && Index < int(m_tables.size()) ? &m_tables[std::size_t(Index)].IDs : nullptr;
}

QStringList *TKavDBListViewDragObject::GetObjectIDs()
{
    // Null with several tables or none; callers must then walk the tables by index.
    return m_tables.size() == 1 ? &m_tables.front().IDs : nullptr;
}

TKavMetaData_Table *TKavDBListViewDragObject::GetSourceTable() const
{
    return m_tables.size() == 1 ? m_tables.front().Table : placeholderTable();
}

} // namespace kav
