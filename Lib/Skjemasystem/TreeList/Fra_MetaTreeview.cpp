/*
 * The tree-list control and the frame around it: the control turns Qt's drag, drop and mouse
 * events into calls on the frame, and the frame turns those, and the control's current-row and
 * expand signals, into events on its tree view's event system. Each call into the frame runs
 * through Guarded; when it reports failure, the control falls back to doing nothing (no drag, an
 * ignored drop, a closed row). CreateTreeview must come before the click, change, drag and drop
 * handlers run, as each asserts that a tree view exists.
 */
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"
#include "Platform/KavExceptions.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kav {

// ===========================================================================
// The control

TKavMetaTreeList::TKavMetaTreeList(TfraMetaTreeview *Frame) : QTreeWidget(Frame), m_frame(Frame)
{
    setObjectName(QStringLiteral("dxTreeList1"));
    setColumnCount(1);
    setHeaderLabels({QString()});
    header()->setStretchLastSection(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Drags start on their own; drops are the handlers' to accept.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tree lines in the grey of disabled text.
    QPalette lines = palette();
    lines.setColor(QPalette::Dark, lines.color(QPalette::Disabled, QPalette::Text));
    setPalette(lines);
}

void TKavMetaTreeList::startDrag(Qt::DropActions SupportedActions)
{
    if (!m_frame)
        return;
    TKavTreeviewDrag prepared;
    // A false result means the handler failed, and then no drag starts at all.
    if (!TfraMetaTreeview::Guarded([&]() { prepared = m_frame->dxTreeList1StartDrag(this); }))
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(prepared.MimeData);
    // Copy is offered on top of what the control supports, so a copy drop is always possible.
    drag->exec(SupportedActions | Qt::CopyAction);
}

void TKavMetaTreeList::dragEnterEvent(QDragEnterEvent *Event)
{
    bool accept = false;
    if (m_frame)
        TfraMetaTreeview::Guarded([&]() {
            // The enter is asked as dsDragEnter; later moves and the drop are asked as dsDragMove.
            accept = m_frame->dxTreeList1DragOver(this, *Event, TKavDragState::dsDragEnter);
        });
    // The enter itself is always taken, so that the moves that follow are
    // asked about too (a handler may accept only over some rows).
    Event->accept();
    // With no handler accepting, the enter is still taken, but the drop action shows that nothing
    // would happen here.
    if (!accept)
        Event->setDropAction(Qt::IgnoreAction);
}

void TKavMetaTreeList::dragMoveEvent(QDragMoveEvent *Event)
{
    bool accept = false;
    if (m_frame)
        TfraMetaTreeview::Guarded([&]() {
            accept = m_frame->dxTreeList1DragOver(this, *Event, TKavDragState::dsDragMove);
        });
    if (accept)
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TKavMetaTreeList::dragLeaveEvent(QDragLeaveEvent *Event)
{
    Event->accept();
}

void TKavMetaTreeList::dropEvent(QDropEvent *Event)
{
    // A drop is taken only where some handler accepts the drag.
    bool accept = false;
    if (m_frame)
        TfraMetaTreeview::Guarded([&]() {
            // DragOver is asked again at the drop position before DragDrop fires, so DragDrop is
            // fired only where handlers accept.
            accept = m_frame->dxTreeList1DragOver(this, *Event, TKavDragState::dsDragMove);
            if (accept)
                m_frame->dxTreeList1DragDrop(this, *Event);
        });
    if (accept)
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TKavMetaTreeList::mouseReleaseEvent(QMouseEvent *Event)
{
    QTreeWidget::mouseReleaseEvent(Event);
    // Click fires only for the left button, after Qt's own release handling.
    if (m_frame && Event->button() == Qt::LeftButton)
        TfraMetaTreeview::Guarded([&]() { m_frame->dxTreeList1Click(this); });
}

// ===========================================================================
// The frame

TfraMetaTreeview::TfraMetaTreeview(QWidget *Parent)
    : QFrame(Parent), m_dxTreeList1(new TKavMetaTreeList(this))
{
    setObjectName(QStringLiteral("fraMetaTreeview"));
    resize(415, 437);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dxTreeList1);

    // Qt gives the new row first and the old one second; the handler takes the old row first,
    // hence the swapped arguments.
    connect(m_dxTreeList1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *Current, QTreeWidgetItem *Previous) {
                Guarded([&]() { dxTreeList1ChangeNode(m_dxTreeList1, Previous, Current); });
            });
    connect(m_dxTreeList1, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *Item) {
        // itemExpanded comes after the row is already open, so the children are read here and the
        // row is closed again on failure.
        if (!Guarded([&]() { dxTreeList1Expanding(Item); })) {
            // The row stays closed; it can be opened (and read) again.
            const QSignalBlocker blocker(m_dxTreeList1);
            Item->setExpanded(false);
        }
    });
}

TfraMetaTreeview::~TfraMetaTreeview()
{
    // Disconnecting first keeps row changes made while the tree view is reset from calling into a
    // frame being destroyed.
    disconnect(m_dxTreeList1, nullptr, this, nullptr);
    m_dxTreeList1->DetachFrame();
    // The tree view clears the control's rows while the control is still there.
    m_treeview.reset();
}

IKavTreeviewPtr TfraMetaTreeview::CreateTreeview(const IKavDBServicesPtr &DBServices,
                                                 const QString &SchemaName)
{
    auto treeview =
        std::make_shared<TKavTreeview_DXTreeList>(DBServices, m_dxTreeList1, SchemaName);
    // The frame keeps the tree view alive; a second call replaces the first.
    m_treeview = treeview;
    return m_treeview;
}

bool TfraMetaTreeview::Guarded(const std::function<void()> &Event)
{
    return KavGuarded(Event);
}

void TfraMetaTreeview::assertTreeview(const char *Where) const
{
    // The message names the handler, e.g. "TfraMetaTreeview.dxTreeList1Click: no tree view".
    KAV_ASSERT(m_treeview, QStringLiteral("TfraMetaTreeview.") + QString::fromLatin1(Where) +
                               QStringLiteral(": no tree view"));
}

void TfraMetaTreeview::dxTreeList1Click(QObject *Sender)
{
    assertTreeview("dxTreeList1Click");
    m_treeview->GetEventSystem()->FireClick(m_treeview, Sender);
}

void TfraMetaTreeview::dxTreeList1ChangeNode(QObject *Sender, QTreeWidgetItem *OldNode,
                                             QTreeWidgetItem *Node)
{
    assertTreeview("dxTreeList1ChangeNode");
    auto args = std::make_shared<TKavTreeview_ChangeNodeEventArgs>(KavTreeListNodePtrOf(OldNode),
                                                                   KavTreeListNodePtrOf(Node));
    // Not forced: the event system gets the plain row change from the control.
    m_treeview->GetEventSystem()->FireChangeNode(m_treeview, Sender, args, false);
}

TKavTreeviewDrag TfraMetaTreeview::dxTreeList1StartDrag(QObject *Sender)
{
    assertTreeview("dxTreeList1StartDrag");
    auto *control = qobject_cast<QWidget *>(Sender);
    // The sender must be a widget, since the drag is prepared for a control.
    if (!control)
        KavRaiseInternalError(QStringLiteral("Dra-kilden er ingen kontroll"),
                              QStringLiteral("TfraMetaTreeview.dxTreeList1StartDrag"));
    return KavTreeview_PrepareDrag(control, m_treeview);
}

bool TfraMetaTreeview::dxTreeList1DragOver(QObject *Sender, const QDropEvent &Event,
                                           TKavDragState State)
{
    assertTreeview("dxTreeList1DragOver");
    const IKavTreeview_DragOverEventArgsPtr args = KavTreeview_DragOverArgs(Sender, Event, State);
    // The args must start accepted; each handler may clear Accept, and the result is what is left
    // after all of them.
    KAV_ASSERT(args->GetAccept(), "TfraMetaTreeview.dxTreeList1DragOver: Accept");
    m_treeview->GetEventSystem()->FireDragOver(m_treeview, Sender, args);
    return args->GetAccept();
}

void TfraMetaTreeview::dxTreeList1DragDrop(QObject *Sender, const QDropEvent &Event)
{
    assertTreeview("dxTreeList1DragDrop");
    m_treeview->GetEventSystem()->FireDragDrop(m_treeview, Sender,
                                               KavTreeview_DragDropArgs(Sender, Event));
}

void TfraMetaTreeview::dxTreeList1Expanding(QTreeWidgetItem *Node)
{
    KAV_ASSERT(Node, "TfraMetaTreeview.dxTreeList1Expanding: no node");
    IKavTreeNode *node = KavTreeListNodeOf(Node);
    // A row with no node behind it has nothing to read, so opening it does nothing.
    if (!node)
        return;
    node->LoadChildrenIfNeeded();
}

int TfraMetaTreeview::dxTreeList1GetImageIndex(QTreeWidgetItem *Node) const
{
    KAV_ASSERT(Node, "TfraMetaTreeview.dxTreeList1GetImageIndex: no node");
    IKavTreeNode *node = KavTreeListNodeOf(Node);
    // Unlike expanding, asking the image of a row without a node is a fault.
    KAV_ASSERT(node, "TfraMetaTreeview.dxTreeList1GetImageIndex: the row has no node");
    return node->GetImageIndex();
}

} // namespace kav
