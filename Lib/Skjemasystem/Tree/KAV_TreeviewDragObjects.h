#pragma once

// Dragging nodes of a metadata-driven tree. The objects behind the selected
// nodes (the table of each node's type and the node's id) travel as an object
// list, so every drop target that takes object lists (grids, lists, viewers)
// takes a tree drag too, and a tree drop target can also learn which tree the
// drag came from.
//
// Inside the program a drag object travels with Qt's drag and drop as
// TKavDragObjectMimeData: the mime data names the process's current drag
// object, which a drop target in the same process reads back.

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"

#include <QMimeData>

#include <memory>

class QDropEvent;

namespace kav {

// A drag that started in a tree view.
class IKavTreeviewDragControlObject
{
public:
    virtual ~IKavTreeviewDragControlObject() = default;
    // The tree view the drag started in (asserted to be there).
    virtual IKavTreeviewPtr GetTreeview() const = 0;
};

// Objects that all belong to one table.
class TKavTreeviewDragControlObject_SingleType : public TKavTableObjectsDragObject_SingleType,
                                                 public IKavTreeviewDragControlObject
{
public:
    // Treeview asserted; it is not kept alive by the drag.
    TKavTreeviewDragControlObject_SingleType(QWidget *Control, const IKavTreeviewPtr &Treeview,
                                             IKavSingleTypeObjectListPtr List);
    IKavTreeviewPtr GetTreeview() const override;

private:
    std::weak_ptr<IKavTreeview> m_treeview;
};

// Objects of several tables, of none, or nodes not all bound to tables (then
// without a list).
class TKavTreeviewDragControlObject_NotSingleType
    : public TKavObjectsDragObject_SingleOrMultiTypeOrNone,
      public IKavTreeviewDragControlObject
{
public:
    // Treeview asserted; List may be null.
    TKavTreeviewDragControlObject_NotSingleType(QWidget *Control, const IKavTreeviewPtr &Treeview,
                                                IKavMultiTypeObjectListPtr List);
    IKavTreeviewPtr GetTreeview() const override;

private:
    std::weak_ptr<IKavTreeview> m_treeview;
};

// The objects of the selected nodes (the focused node when none is
// selected), ids grouped per table in selection order. A node without a
// table is skipped, or with StopAtNodeWithoutTable ends the collection with
// Failed set and no list.
struct TKavTreeviewObjects
{
    bool Failed = false;
    std::shared_ptr<TKavCombinedSingleAndMultiTypeObjectList> List;
};
TKavTreeviewObjects KavCollectTreeviewObjects(const IKavTreeviewPtr &Treeview,
                                              bool StopAtNodeWithoutTable);

// The drag object of the tree's selection; it becomes the process's current
// drag object (TKavDragControlObject::Create) and lives until the next drag.
TKavDragControlObject *KavCreateTreeviewDragObject(QWidget *Control,
                                                   const IKavTreeviewPtr &Treeview);

// ---------------------------------------------------------------------------
// Qt drag and drop inside the process

class TKavDragObjectMimeData : public QMimeData
{
    Q_OBJECT

public:
    // The format that marks a drag of this program.
    static QString MimeType();

    // DragObject asserted.
    explicit TKavDragObjectMimeData(TKavDragControlObject *DragObject);

    // The drag object, or null once another drag has replaced it.
    TKavDragControlObject *DragObject() const;

    // The drag object that Data carries when it comes from this process and
    // the object is still the current one; null for anything else.
    static TKavDragControlObject *DragObjectOf(const QMimeData *Data);

private:
    TKavDragControlObject *m_dragObject;
};

// Starting a drag from a tree: the StartDrag event lets a handler supply a
// drag object of its own; without one the tree makes one from its selection.
// Answers the drag object (current in the process) and mime data carrying it.
struct TKavTreeviewDrag
{
    TKavDragControlObject *DragObject = nullptr;
    TKavDragObjectMimeData *MimeData = nullptr; // owned by the caller (or the QDrag it is given to)
};
TKavTreeviewDrag KavTreeview_PrepareDrag(QWidget *Control, const IKavTreeviewPtr &Treeview);
// Prepares the drag and runs it with QDrag; answers the action of the drop.
Qt::DropAction KavTreeview_ExecDrag(QWidget *Control, const IKavTreeviewPtr &Treeview,
                                    Qt::DropActions Actions = Qt::CopyAction);

// ---------------------------------------------------------------------------
// Drop arguments

template<class Interface>
class TKavTreeview_DragArgsBase : public Interface
{
public:
    TKavTreeview_DragArgsBase(QObject *Sender, TKavDragControlObject *Source, int X, int Y)
        : m_sender(Sender), m_source(Source), m_x(X), m_y(Y)
    {}

    TKavDragControlObject *GetSource() const override { return m_source; }
    IKavTreeviewPtr GetSourceTreeview() const override
    {
        const auto *tree = dynamic_cast<const IKavTreeviewDragControlObject *>(m_source);
        return tree ? tree->GetTreeview() : nullptr;
    }
    int GetX() const override { return m_x; }
    int GetY() const override { return m_y; }
    std::shared_ptr<IKavSingleTypeObjectList> GetSingleTypeObjectList() const override;
    std::shared_ptr<IKavMultiTypeObjectList> GetMultiTypeObjectList() const override;
    QObject *Sender() const { return m_sender; }

private:
    QObject *m_sender;
    TKavDragControlObject *m_source;
    int m_x;
    int m_y;
};

// The object lists of a drag object of the system; null for others.
IKavSingleTypeObjectListPtr KavDragObjectSingleTypeList(const TKavDragControlObject *Source);
IKavMultiTypeObjectListPtr KavDragObjectMultiTypeList(const TKavDragControlObject *Source);

template<class Interface>
std::shared_ptr<IKavSingleTypeObjectList>
TKavTreeview_DragArgsBase<Interface>::GetSingleTypeObjectList() const
{
    return KavDragObjectSingleTypeList(m_source);
}

template<class Interface>
std::shared_ptr<IKavMultiTypeObjectList>
TKavTreeview_DragArgsBase<Interface>::GetMultiTypeObjectList() const
{
    return KavDragObjectMultiTypeList(m_source);
}

class TKavTreeview_DragDropEventArgs
    : public TKavTreeview_DragArgsBase<IKavTreeview_DragDropEventArgs>
{
public:
    using TKavTreeview_DragArgsBase::TKavTreeview_DragArgsBase;
};

class TKavTreeview_DragOverEventArgs
    : public TKavTreeview_DragArgsBase<IKavTreeview_DragOverEventArgs>
{
public:
    TKavTreeview_DragOverEventArgs(QObject *Sender, TKavDragControlObject *Source, int X, int Y,
                                   TKavDragState State)
        : TKavTreeview_DragArgsBase(Sender, Source, X, Y), m_state(State)
    {}

    bool GetAccept() const override { return m_accept; }
    TKavDragState GetState() const override { return m_state; }
    void SetAccept(bool Value) override { m_accept = Value; }

private:
    bool m_accept = true;
    TKavDragState m_state;
};

// Arguments of a Qt drop (or drag-move) on Sender, read from the event's mime data.
IKavTreeview_DragDropEventArgsPtr KavTreeview_DragDropArgs(QObject *Sender,
                                                           const QDropEvent &Event);
IKavTreeview_DragOverEventArgsPtr KavTreeview_DragOverArgs(QObject *Sender, const QDropEvent &Event,
                                                           TKavDragState State);

} // namespace kav
