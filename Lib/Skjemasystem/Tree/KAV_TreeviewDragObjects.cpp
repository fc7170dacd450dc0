/*
 * Builds drag objects from a tree view's selection, carries them in mime data and finds them again
 * when the data comes back in drag-over and drop events. KavTreeview_ExecDrag calls
 * KavTreeview_PrepareDrag, which first fires the tree view's StartDrag event. If no handler
 * supplies a drag object, one is built from the selected nodes, with the focused node used when
 * nothing is selected. The object is wrapped in TKavDragObjectMimeData and run through a QDrag. On
 * the receiving side, DragObjectOf turns mime data back into a drag object, but only when it is
 * the current one of this process.
 */
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"

#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Platform/KavExceptions.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>

namespace kav {

namespace {

// Asserts that a tree view was given, then keeps it only as a weak pointer, so a drag object never
// holds the tree view alive.
std::weak_ptr<IKavTreeview> checkedTreeview(const IKavTreeviewPtr &Treeview, const char *Where)
{
    KAV_ASSERT(Treeview, QString::fromLatin1(Where) + QStringLiteral(": no tree view"));
    return Treeview;
}

// Asserts when the tree view has been destroyed since the drag object was made, so GetTreeview
// never returns null.
IKavTreeviewPtr lockedTreeview(const std::weak_ptr<IKavTreeview> &Treeview, const char *Where)
{
    IKavTreeviewPtr treeview = Treeview.lock();
    KAV_ASSERT(treeview, QString::fromLatin1(Where) + QStringLiteral(": the tree view is gone"));
    return treeview;
}

// The payload is the process id, a colon and the object's address in decimal: pid 1234 and address
// 0x1000 give "1234:4096". The same address in another process cannot match, because the pid
// differs.
QByteArray payloadOf(const TKavDragControlObject *DragObject)
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(DragObject));
}

} // namespace

TKavTreeviewDragControlObject_SingleType::TKavTreeviewDragControlObject_SingleType(
    QWidget *Control, const IKavTreeviewPtr &Treeview, IKavSingleTypeObjectListPtr List)
    : TKavTableObjectsDragObject_SingleType(Control, std::move(List)),
      m_treeview(checkedTreeview(Treeview, "TKavTreeviewDragControlObject_SingleType.Create"))
{}

IKavTreeviewPtr TKavTreeviewDragControlObject_SingleType::GetTreeview() const
{
    return lockedTreeview(m_treeview, "TKavTreeviewDragControlObject_SingleType.GetTreeview");
}

TKavTreeviewDragControlObject_NotSingleType::TKavTreeviewDragControlObject_NotSingleType(
    QWidget *Control, const IKavTreeviewPtr &Treeview, IKavMultiTypeObjectListPtr List)
    : TKavObjectsDragObject_SingleOrMultiTypeOrNone(Control, std::move(List)),
      m_treeview(checkedTreeview(Treeview, "TKavTreeviewDragControlObject_NotSingleType.Create"))
{}

IKavTreeviewPtr TKavTreeviewDragControlObject_NotSingleType::GetTreeview() const
{
    return lockedTreeview(m_treeview, "TKavTreeviewDragControlObject_NotSingleType.GetTreeview");
}

// Nodes without a table are skipped. With StopAtNodeWithoutTable set, the first such node ends the
// walk with Failed set and List left unset.
TKavTreeviewObjects KavCollectTreeviewObjects(const IKavTreeviewPtr &Treeview,
                                              bool StopAtNodeWithoutTable)
{
    KAV_ASSERT(Treeview, "KavCollectTreeviewObjects: no tree view");
    TKavTreeviewObjects result;
    auto list = std::make_shared<TKavCombinedSingleAndMultiTypeObjectList>();
    const IKavTreeNodeListPtr selected = Treeview->GetSelectedNodes();
    KAV_ASSERT(selected, "KavCollectTreeviewObjects: no selection list");
    QList<IKavTreeNodePtr> nodes;
    for (int i = 0; i < selected->Count(); ++i)
        nodes << selected->GetNode(i);
    if (nodes.isEmpty())
        if (const IKavTreeNodePtr focused = Treeview->GetFocusedNode())
            nodes << focused;
    for (const IKavTreeNodePtr &node : nodes) {
        if (TKavMetaData_Table *table = node->GetTable()) {
            list->AddObjectID(table, node->GetID());
        } else if (StopAtNodeWithoutTable) {
            result.Failed = true;
            return result;
        }
    }
    result.List = std::move(list);
    return result;
}

// Three outcomes: a failed or empty collection gives a NotSingleType object with a null list, one
// object type gives SingleType, and more types give NotSingleType. For example, three nodes from
// two tables give a type count of 2, so the result is NotSingleType with the list.
TKavDragControlObject *KavCreateTreeviewDragObject(QWidget *Control,
                                                   const IKavTreeviewPtr &Treeview)
{
    const TKavTreeviewObjects objects = KavCollectTreeviewObjects(Treeview, true);
    if (objects.Failed || !objects.List || objects.List->GetObjectTypeCount() == 0)
        return TKavDragControlObject::Create<TKavTreeviewDragControlObject_NotSingleType>(
            Control, Treeview, nullptr);
    if (objects.List->GetObjectTypeCount() == 1)
        return TKavDragControlObject::Create<TKavTreeviewDragControlObject_SingleType>(
            Control, Treeview, objects.List);
    return TKavDragControlObject::Create<TKavTreeviewDragControlObject_NotSingleType>(
        Control, Treeview, objects.List);
}

// ---------------------------------------------------------------------------

QString TKavDragObjectMimeData::MimeType()
{
    return QStringLiteral("application/x-kav-dragobject");
}

TKavDragObjectMimeData::TKavDragObjectMimeData(TKavDragControlObject *DragObject)
    : m_dragObject(DragObject)
{
    KAV_ASSERT(m_dragObject, "TKavDragObjectMimeData.Create: no drag object");
    setData(MimeType(), payloadOf(m_dragObject));
}

// Returns the pointer only while it is still TKavDragControlObject::Current(), so mime data that
// outlives its drag yields null once another object, or none, is current.
TKavDragControlObject *TKavDragObjectMimeData::DragObject() const
{
    return m_dragObject == TKavDragControlObject::Current() ? m_dragObject : nullptr;
}

TKavDragControlObject *TKavDragObjectMimeData::DragObjectOf(const QMimeData *Data)
{
    if (!Data)
        return nullptr;
    // Mime data created in this process is recognised directly by its class, without comparing
    // payloads.
    if (const auto *own = qobject_cast<const TKavDragObjectMimeData *>(Data))
        return own->DragObject();
    // Mime data rebuilt by the platform: the payload names the process and
    // the object; only the current object of this process is taken.
    TKavDragControlObject *current = TKavDragControlObject::Current();
    if (!current || !Data->hasFormat(MimeType()))
        return nullptr;
    return Data->data(MimeType()) == payloadOf(current) ? current : nullptr;
}

// A StartDrag handler may put its own drag object into the args; only when it leaves none is one
// built from the selection. The returned mime data has no parent, so the caller must hand it to a
// QDrag or delete it.
TKavTreeviewDrag KavTreeview_PrepareDrag(QWidget *Control, const IKavTreeviewPtr &Treeview)
{
    KAV_ASSERT(Treeview, "KavTreeview_PrepareDrag: no tree view");
    auto args = std::make_shared<TKavTreeview_StartDragEventArgs>();
    Treeview->GetEventSystem()->FireStartDrag(Treeview, Control, args);
    TKavTreeviewDrag drag;
    drag.DragObject = args->GetDragObject();
    if (!drag.DragObject)
        drag.DragObject = KavCreateTreeviewDragObject(Control, Treeview);
    drag.MimeData = new TKavDragObjectMimeData(drag.DragObject);
    return drag;
}

Qt::DropAction KavTreeview_ExecDrag(QWidget *Control, const IKavTreeviewPtr &Treeview,
                                    Qt::DropActions Actions)
{
    KAV_ASSERT(Control, "KavTreeview_ExecDrag: no control");
    const TKavTreeviewDrag prepared = KavTreeview_PrepareDrag(Control, Treeview);
    // setMimeData gives the QDrag ownership of the prepared mime data, and exec runs a nested
    // event loop until the drop or cancel.
    auto *drag = new QDrag(Control);
    drag->setMimeData(prepared.MimeData);
    return drag->exec(Actions);
}

// ---------------------------------------------------------------------------

IKavSingleTypeObjectListPtr KavDragObjectSingleTypeList(const TKavDragControlObject *Source)
{
    // The two drag object classes expose their lists differently, one through methods and the
    // other through fields, and any other class yields null.
    if (const auto *single = dynamic_cast<const TKavTableObjectsDragObject_SingleType *>(Source))
        return single->SingleTypeList();
    if (const auto *any =
            dynamic_cast<const TKavObjectsDragObject_SingleOrMultiTypeOrNone *>(Source))
        return any->SingleTypeList;
    return nullptr;
}

IKavMultiTypeObjectListPtr KavDragObjectMultiTypeList(const TKavDragControlObject *Source)
{
    if (const auto *single = dynamic_cast<const TKavTableObjectsDragObject_SingleType *>(Source))
        return single->MultiTypeList();
    if (const auto *any =
            dynamic_cast<const TKavObjectsDragObject_SingleOrMultiTypeOrNone *>(Source))
        return any->MultiTypeList;
    return nullptr;
}

// The drop position becomes an integer point, and the drag object is null when the mime data is
// not this process's current drag.
IKavTreeview_DragDropEventArgsPtr KavTreeview_DragDropArgs(QObject *Sender, const QDropEvent &Event)
{
    const QPoint at = Event.position().toPoint();
    return std::make_shared<TKavTreeview_DragDropEventArgs>(
        Sender, TKavDragObjectMimeData::DragObjectOf(Event.mimeData()), at.x(), at.y());
}

IKavTreeview_DragOverEventArgsPtr KavTreeview_DragOverArgs(QObject *Sender, const QDropEvent &Event,
                                                           TKavDragState State)
{
    const QPoint at = Event.position().toPoint();
    return std::make_shared<TKavTreeview_DragOverEventArgs>(
        Sender, TKavDragObjectMimeData::DragObjectOf(Event.mimeData()), at.x(), at.y(), State);
}

} // namespace kav
