#pragma once

// The frame that shows one metadata-driven tree: a tree widget, the tree
// view made over it on request, and the control's events turned into the
// tree's own (clicks, focus changes, drag start, drag over and drop go to the
// handlers registered with the tree view's event system; expanding a row
// reads its children). Forms embed the frame, call CreateTreeview, choose a
// root node type with IKavTreeview::SetRootNodeType and register an
// IKavTreeviewEventHandler.
//
// The event methods (dxTreeList1Click, ...) are public: the control calls
// them and shows what they raise through the dialog seam; they raise a
// failed precondition while no tree view exists.

#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"

#include <QFrame>
#include <QTreeWidget>

#include <functional>

class QDropEvent;
class QTreeWidgetItem;

namespace kav {

class TfraMetaTreeview;

// The tree control of the frame: it hands its drags and clicks to the frame.
class TKavMetaTreeList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TKavMetaTreeList(TfraMetaTreeview *Frame);
    // The frame is going: no more events to it.
    void DetachFrame() { m_frame = nullptr; }

protected:
    void startDrag(Qt::DropActions SupportedActions) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dragLeaveEvent(QDragLeaveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    TfraMetaTreeview *m_frame;
};

class TfraMetaTreeview : public QFrame
{
    Q_OBJECT

public:
    explicit TfraMetaTreeview(QWidget *Parent = nullptr);
    ~TfraMetaTreeview() override;

    // Makes the tree view over the control with these services and schema
    // name (they become the root's), keeps it and answers it.
    IKavTreeviewPtr CreateTreeview(const IKavDBServicesPtr &DBServices, const QString &SchemaName);
    // Null until CreateTreeview.
    IKavTreeviewPtr Treeview() const { return m_treeview; }
    QTreeWidget *dxTreeList1() const { return m_dxTreeList1; }

    // The control's events.
    void dxTreeList1Click(QObject *Sender);
    void dxTreeList1ChangeNode(QObject *Sender, QTreeWidgetItem *OldNode, QTreeWidgetItem *Node);
    // The drag object of a drag starting now (a handler's, else the tree's
    // own from its selection) and mime data carrying it (owned by the caller).
    TKavTreeviewDrag dxTreeList1StartDrag(QObject *Sender);
    // Whether some handler accepts the drag at the event's position.
    bool dxTreeList1DragOver(QObject *Sender, const QDropEvent &Event, TKavDragState State);
    void dxTreeList1DragDrop(QObject *Sender, const QDropEvent &Event);
    // Reads the row's children the first time it opens.
    void dxTreeList1Expanding(QTreeWidgetItem *Node);
    // The image of the row's node (selected or not).
    int dxTreeList1GetImageIndex(QTreeWidgetItem *Node) const;

    // Runs an event method; what it raises is shown through the dialog seam
    // (a silent abort is not). Answers whether it ran through.
    static bool Guarded(const std::function<void()> &Event);

private:
    void assertTreeview(const char *Where) const;

    TKavMetaTreeList *m_dxTreeList1;
    IKavTreeviewPtr m_treeview;
};

} // namespace kav
