#pragma once

// The drag objects that carry object sets or a saved query during a drag and
// drop, and the iterator over the ids of a table drag object.

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"

#include <QString>
#include <QStringList>

namespace kav {

class TKavMetaData_Table;

// Rows of one table, by id.
class TKavTableObjectsDragObject : public TKavDragControlObject
{
public:
    // SourceTable asserted; the dragging window fills the ids.
    TKavTableObjectsDragObject(QWidget *Control, TKavMetaData_Table *SourceTable);

    virtual QStringList *GetObjectIDs() { return &m_objectIDs; }
    virtual TKavMetaData_Table *GetSourceTable() const { return m_sourceTable; }
    virtual void SetSourceTable(TKavMetaData_Table *Table) { m_sourceTable = Table; }

private:
    TKavMetaData_Table *m_sourceTable;
    QStringList m_objectIDs;
};

// The rows of a one-table object list.
class TKavTableObjectsDragObject_SingleType : public TKavTableObjectsDragObject
{
public:
    // List asserted.
    TKavTableObjectsDragObject_SingleType(QWidget *Control, IKavSingleTypeObjectListPtr List);

    QStringList *GetObjectIDs() override;
    TKavMetaData_Table *GetSourceTable() const override;
    // Not meant to be called: the table is the list's.
    void SetSourceTable(TKavMetaData_Table *Table) override;

    const IKavSingleTypeObjectListPtr &SingleTypeList() const { return m_singleTypeList; }
    // The same list as a multi-type list, when it is one.
    const IKavMultiTypeObjectListPtr &MultiTypeList() const { return m_multiTypeList; }

private:
    IKavSingleTypeObjectListPtr m_singleTypeList;
    IKavMultiTypeObjectListPtr m_multiTypeList;
};

// Rows of any number of tables (or none).
class TKavObjectsDragObject_SingleOrMultiTypeOrNone : public TKavDragControlObject
{
public:
    // List may be null; a list of exactly one table is also offered as single-type.
    TKavObjectsDragObject_SingleOrMultiTypeOrNone(QWidget *Control,
                                                  IKavMultiTypeObjectListPtr List);

    IKavSingleTypeObjectListPtr SingleTypeList;
    IKavMultiTypeObjectListPtr MultiTypeList;
};

// A saved query being dragged.
class TKavQueryDragObject : public TKavDragControlObject
{
public:
    using TKavDragControlObject::TKavDragControlObject;
    virtual int GetRootTableID() const = 0;
    virtual QString GetQueryXML() const = 0;
};

class TKavStandardQueryDragObject : public TKavQueryDragObject
{
public:
    TKavStandardQueryDragObject(QWidget *Control, int RootTableID, const QString &QueryXML)
        : TKavQueryDragObject(Control), m_rootTableID(RootTableID), m_queryXML(QueryXML)
    {}
    int GetRootTableID() const override { return m_rootTableID; }
    QString GetQueryXML() const override { return m_queryXML; }

private:
    int m_rootTableID;
    QString m_queryXML;
};

// The ids of a table drag object, all of its source table. The drag object
// must outlive the iterator.
class TKavTableObjectIterator_DragObjectWrapper : public IKavTableObjectIterator
{
public:
    // DragObject asserted.
    explicit TKavTableObjectIterator_DragObjectWrapper(TKavTableObjectsDragObject *DragObject);

    TKavMetaData_Table *GetCurrentTable() const override;
    TKavMetaData_Table *GetCommonTable() const override;
    QString GetCurrentID() const override;
    bool First() override;
    bool Next() override;
    bool Eof() const override;

private:
    int m_current = 0;
    TKavTableObjectsDragObject *m_dragObject;
    mutable TKavMetaData_Table *m_commonTable = nullptr;
    mutable bool m_commonTableKnown = false;
};

} // namespace kav
