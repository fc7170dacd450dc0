/*
 * Builds drag payloads that carry rows of tables by id, and an iterator that walks those ids. The
 * base table drag object keeps its own id list and source table. The single-type variant instead
 * answers both from a shared object list, and also keeps that list's multi-type view when the list
 * has one. The single-or-multi-type object works the other way round: it keeps a single-type view
 * only when its multi-type list covers exactly one table. The iterator reads ids and table through
 * the drag object's virtual methods on each call, so it follows whichever variant it wraps.
 */
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/KavExceptions.h"

namespace kav {

TKavTableObjectsDragObject::TKavTableObjectsDragObject(QWidget *Control,
                                                       TKavMetaData_Table *SourceTable)
    : TKavDragControlObject(Control), m_sourceTable(SourceTable)
{
    KAV_ASSERT(m_sourceTable, "TKavTableObjectsDragObject.Create: no source table");
}

namespace {

TKavMetaData_Table *tableOf(const IKavSingleTypeObjectListPtr &list)
{
    KAV_ASSERT(list, "TKavTableObjectsDragObject_SingleType.Create: no list");
    return list->GetObjectType();
}

} // namespace

// Base classes are built before members, so tableOf reads List before the member's std::move
// empties it.
TKavTableObjectsDragObject_SingleType::TKavTableObjectsDragObject_SingleType(
    QWidget *Control, IKavSingleTypeObjectListPtr List)
    : TKavTableObjectsDragObject(Control, tableOf(List)), m_singleTypeList(std::move(List))
{
    // Null when the list object does not implement the multi-type interface; MultiTypeList() then
    // answers null.
    m_multiTypeList = std::dynamic_pointer_cast<IKavMultiTypeObjectList>(m_singleTypeList);
}

QStringList *TKavTableObjectsDragObject_SingleType::GetObjectIDs()
{
    KAV_ASSERT(m_singleTypeList, "TKavTableObjectsDragObject_SingleType.GetObjectIDs: no list");
    // The list's own ids are returned; the base class's id list is never reached through this
    // object.
    return m_singleTypeList->GetObjectIDs();
}

TKavMetaData_Table *TKavTableObjectsDragObject_SingleType::GetSourceTable() const
{
    KAV_ASSERT(m_singleTypeList, "TKavTableObjectsDragObject_SingleType.GetSourceTable: no list");
    return m_singleTypeList->GetObjectType();
}

void TKavTableObjectsDragObject_SingleType::SetSourceTable(TKavMetaData_Table *)
{
    KavRaiseInternalError(QStringLiteral("Ikke meningen å kalles"),
                          QStringLiteral("TKavTableObjectsDragObject_SingleType.SetSourceTable"));
}

TKavObjectsDragObject_SingleOrMultiTypeOrNone::TKavObjectsDragObject_SingleOrMultiTypeOrNone(
    QWidget *Control, IKavMultiTypeObjectListPtr List)
    : TKavDragControlObject(Control), MultiTypeList(std::move(List))
{
    // A null list, or one of zero or several tables, leaves SingleTypeList null.
    if (MultiTypeList && MultiTypeList->GetObjectTypeCount() == 1) {
        SingleTypeList = std::dynamic_pointer_cast<IKavSingleTypeObjectList>(MultiTypeList);
        KAV_ASSERT(SingleTypeList, "TKavObjectsDragObject_SingleOrMultiTypeOrNone.Create: the list "
                                   "has no single-type view");
    }
}

TKavTableObjectIterator_DragObjectWrapper::TKavTableObjectIterator_DragObjectWrapper(
    TKavTableObjectsDragObject *DragObject)
    : m_dragObject(DragObject)
{
    KAV_ASSERT(m_dragObject, "TKavTableObjectIterator_DragObjectWrapper.Create: no drag object");
}

TKavMetaData_Table *TKavTableObjectIterator_DragObjectWrapper::GetCurrentTable() const
{
    KAV_ASSERT(!Eof(), "TKavTableObjectIterator_DragObjectWrapper.GetCurrentTable: past the end");
    return m_dragObject->GetSourceTable();
}

TKavMetaData_Table *TKavTableObjectIterator_DragObjectWrapper::GetCommonTable() const
{
    // Read once and cached, so a later SetSourceTable on the drag object changes GetCurrentTable
    // but not this answer.
    if (!m_commonTableKnown) {
        m_commonTable = m_dragObject->GetSourceTable();
        m_commonTableKnown = true;
    }
    return m_commonTable;
}

QString TKavTableObjectIterator_DragObjectWrapper::GetCurrentID() const
{
    KAV_ASSERT(!Eof(), "TKavTableObjectIterator_DragObjectWrapper.GetCurrentID: past the end");
    // The ids are fetched anew on each call, so changes to the drag object's list show up while
    // iterating.
    return m_dragObject->GetObjectIDs()->at(m_current);
}

bool TKavTableObjectIterator_DragObjectWrapper::First()
{
    m_current = 0;
    return !Eof();
}

bool TKavTableObjectIterator_DragObjectWrapper::Next()
{
    ++m_current;
    return !Eof();
}

bool TKavTableObjectIterator_DragObjectWrapper::Eof() const
{
    // With an empty id list First already answers false, e.g. size 0 gives 0 >= 0.
    return m_current >= m_dragObject->GetObjectIDs()->size();
}

} // namespace kav
