#include "Lib/KAV_DBList/KAV_DBListViewDrag.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

namespace kav {

namespace {

// The table a drag of several tables (or none) names: made without metadata.
TKavMetaData_Table *placeholderTable()
{
    static TKavMetaData_Table placeholder(nullptr, QString());
    return &placeholder;
}

} // namespace

TKavDBListMembersDragObject::TKavDBListMembersDragObject(QWidget *Control, int SourceListId)
    : TKavTableObjectsDragObject(Control, placeholderTable()), m_sourceListId(SourceListId)
{}

TKavDBListMembersDragObject::~TKavDBListMembersDragObject() = default;

void TKavDBListMembersDragObject::AddObject(TKavMetaData_Table *Table, int TableId,
                                            const QString &ObjectId)
{
    for (Entry &entry : m_tables) {
        if (entry.TableId == TableId) {
            entry.IDs << ObjectId;
            return;
        }
    }
    m_tables.push_back(Entry{Table, TableId, QStringList{ObjectId}});
}

TKavMetaData_Table *TKavDBListMembersDragObject::GetTable(int Index) const
{
    return Index >= 0 && Index < int(m_tables.size()) ? m_tables[std::size_t(Index)].Table
                                                      : nullptr;
}

int TKavDBListMembersDragObject::GetTableId(int Index) const
{
    return Index >= 0 && Index < int(m_tables.size()) ? m_tables[std::size_t(Index)].TableId : 0;
}

const QStringList *TKavDBListMembersDragObject::GetObjectIDsOfTable(int Index) const
{
    return Index >= 0 && Index < int(m_tables.size()) ? &m_tables[std::size_t(Index)].IDs : nullptr;
}

QStringList *TKavDBListMembersDragObject::GetObjectIDs()
{
    return m_tables.size() == 1 ? &m_tables.front().IDs : nullptr;
}

TKavMetaData_Table *TKavDBListMembersDragObject::GetSourceTable() const
{
    if (m_tables.size() == 1 && m_tables.front().Table)
        return m_tables.front().Table;
    return placeholderTable();
}

} // namespace kav
