/*
 * Keeps sets of objects, each an ID paired with the metadata table it belongs to. The simple
 * iterator holds its own list of pairs and tracks the table common to all of them; it can also be
 * filled from any other iterator, taking a copy of it. The dataset iterator walks a dataset's rows
 * in place and reads each ID from the field named by the table's primary key. The combined list
 * groups IDs by table, keeping each table and its ID list at the same index. Its accessors that
 * take no index require the list to hold exactly one table.
 */
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"

namespace kav {

// ---------------------------------------------------------------- simple iterator

std::shared_ptr<TKavSimpleTableObjectIterator>
TKavSimpleTableObjectIterator::CreateFromIterator(IKavTableObjectIterator &Source)
{
    // The copy walks the source from First to Eof, so the source is left at its end; the common
    // table set here survives only when the source is empty, otherwise the first Add resets it.
    auto copy = std::make_shared<TKavSimpleTableObjectIterator>();
    copy->m_commonTable = Source.GetCommonTable();
    Source.First();
    while (!Source.Eof()) {
        copy->Add(Source.GetCurrentTable(), Source.GetCurrentID());
        Source.Next();
    }
    return copy;
}

TKavMetaData_Table *TKavSimpleTableObjectIterator::GetCurrentTable() const
{
    KAV_ASSERT(!Eof(), "TKavSimpleTableObjectIterator.GetCurrentTable: past the end");
    return m_items.at(m_current).second;
}

QString TKavSimpleTableObjectIterator::GetCurrentID() const
{
    KAV_ASSERT(!Eof(), "TKavSimpleTableObjectIterator.GetCurrentID: past the end");
    return m_items.at(m_current).first;
}

bool TKavSimpleTableObjectIterator::First()
{
    m_current = 0;
    return !Eof();
}

bool TKavSimpleTableObjectIterator::Next()
{
    ++m_current;
    return !Eof();
}

int TKavSimpleTableObjectIterator::Add(TKavMetaData_Table *Table, const QString &ID)
{
    // The common table is the first item's table until a different one is added, then null for
    // good: adding A, A, B leaves null, and a later A does not restore it.
    if (m_items.isEmpty())
        m_commonTable = Table;
    else if (Table != m_commonTable)
        m_commonTable = nullptr;
    KAV_ASSERT(Table, "TKavSimpleTableObjectIterator.Add: no table");
    m_items.append({ID, Table});
    // The new item's position in the list.
    return int(m_items.size()) - 1;
}

// ---------------------------------------------------------------- dataset iterator

TKavDatasetTableObjectIterator::TKavDatasetTableObjectIterator(DataSet *DataSet,
                                                               TKavMetaData_Table *Table)
    : m_dataSet(DataSet), m_table(Table), m_keyField(nullptr)
{
    KAV_ASSERT(m_dataSet, "TKavDatasetTableObjectIterator.Create: no dataset");
    KAV_ASSERT(m_table, "TKavDatasetTableObjectIterator.Create: no table");
    // Looked up once, by the table's primary key name; GetCurrentID asserts that it was found.
    m_keyField = m_dataSet->fieldByName(m_table->PrimaryKeyFieldName());
}

QString TKavDatasetTableObjectIterator::GetCurrentID() const
{
    KAV_ASSERT(m_keyField, "TKavDatasetTableObjectIterator.GetCurrentID: no key field");
    KAV_ASSERT(!Eof(), "TKavDatasetTableObjectIterator.GetCurrentID: past the end");
    return m_keyField->asString();
}

bool TKavDatasetTableObjectIterator::First()
{
    // Moves the dataset's own cursor, so anything else reading this dataset sees the new position.
    m_dataSet->first();
    return !m_dataSet->eof();
}

bool TKavDatasetTableObjectIterator::Next()
{
    m_dataSet->next();
    return !m_dataSet->eof();
}

bool TKavDatasetTableObjectIterator::Eof() const
{
    return m_dataSet->eof();
}

// ---------------------------------------------------------------- object lists

TKavMetaData_Table *TKavCombinedSingleAndMultiTypeObjectList::GetObjectType(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_objectTypes.size(),
               "TKavCombinedSingleAndMultiTypeObjectList.GetObjectType: index out of range");
    return m_objectTypes.at(Index);
}

int TKavCombinedSingleAndMultiTypeObjectList::IndexOfObjectType(
    const TKavMetaData_Table *Table) const
{
    KAV_ASSERT(Table, "TKavCombinedSingleAndMultiTypeObjectList.IndexOfObjectType: no table");
    // Matches by pointer identity, not by table name.
    for (int i = 0; i < m_objectTypes.size(); ++i)
        if (m_objectTypes[i] == Table)
            return i;
    return -1;
}

QStringList *TKavCombinedSingleAndMultiTypeObjectList::GetObjectIDsAt(int Index)
{
    KAV_ASSERT(Index >= 0 && size_t(Index) < m_idLists.size(),
               "TKavCombinedSingleAndMultiTypeObjectList.GetObjectIDsAt: index out of range");
    return m_idLists[size_t(Index)].get();
}

int TKavCombinedSingleAndMultiTypeObjectList::AddObjectID(TKavMetaData_Table *Table,
                                                          const QString &ID)
{
    KAV_ASSERT(Table, "TKavCombinedSingleAndMultiTypeObjectList.AddObjectID: no table");
    int index = IndexOfObjectType(Table);
    // A table not yet present gets its entry and an empty ID list appended together, which keeps
    // m_objectTypes and m_idLists aligned by index.
    if (index < 0) {
        m_objectTypes.append(Table);
        m_idLists.push_back(std::make_unique<QStringList>());
        index = int(m_objectTypes.size()) - 1;
    }
    QStringList *ids = GetObjectIDsAt(index);
    ids->append(ID);
    // Returns the ID's position within its own table's list; a duplicate ID is appended again.
    return int(ids->size()) - 1;
}

QStringList *
TKavCombinedSingleAndMultiTypeObjectList::FindObjectIDsFor(const TKavMetaData_Table *Table,
                                                           bool MustExist)
{
    const int index = IndexOfObjectType(Table);
    if (index >= 0)
        return GetObjectIDsAt(index);
    // With MustExist false, a table not in the list gives nullptr instead of an error.
    if (MustExist)
        KavRaiseInternalError(
            QStringLiteral("Klarte ikke finne tabellen: ") + Table->GetSQLName(),
            QStringLiteral("TKavCombinedSingleAndMultiTypeObjectList.FindObjectIDsFor"));
    return nullptr;
}

void TKavCombinedSingleAndMultiTypeObjectList::requireSingleType() const
{
    // Both an empty list and one with several tables raise this error.
    if (m_objectTypes.size() != 1)
        KavRaiseInternalError(
            QStringLiteral("Forventet én objekttype i lista, men fant %1.")
                .arg(m_objectTypes.size()),
            QStringLiteral("TKavCombinedSingleAndMultiTypeObjectList.GetObjectIDs"));
}

QStringList *TKavCombinedSingleAndMultiTypeObjectList::GetObjectIDs()
{
    requireSingleType();
    return GetObjectIDsAt(0);
}

TKavMetaData_Table *TKavCombinedSingleAndMultiTypeObjectList::GetObjectType() const
{
    requireSingleType();
    return m_objectTypes.first();
}

} // namespace kav
