/*
 * Implements a tree view and its nodes over a QTreeWidget. The root node stands for the control's
 * invisible root; every other node owns one QTreeWidgetItem row, which stores a plain pointer back
 * to its node under Qt::UserRole. A node's m_children list holds the children in model order, and
 * sortRows makes the rows follow it. While a node reads its children (m_loading), new rows wait in
 * m_pendingRows and are added to the control in one step by FlushPendingRows; AttachRow flushes
 * early when a pending row is needed now. Multi-step changes run inside the tree view's
 * BeginUpdate/EndUpdate bracket (inBracket), and the control's signals are blocked while rows are
 * deleted, so focus changes are reported only through MaybeFireChangeNodeEvent.
 */
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Platform/KavExceptions.h"

#include <QPalette>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <utility>

namespace kav {

namespace {

// A row of the tree. Its sort key is its place in the model's child list,
// so that putting the rows into the model's order is one sort of the
// control's, which keeps what the view remembers of the rows (expanded,
// selected, focused).
class TKavTreeListRow : public QTreeWidgetItem
{
public:
    // UserType is how operator< and sortRows tell the rows made here from any other item.
    TKavTreeListRow() : QTreeWidgetItem(QTreeWidgetItem::UserType) {}

    // Two rows made here compare by SortKey alone, whatever their captions. Any other item falls
    // back to Qt's own comparison of the sort column's text.
    bool operator<(const QTreeWidgetItem &Other) const override
    {
        if (Other.type() == QTreeWidgetItem::UserType)
            return SortKey < static_cast<const TKavTreeListRow &>(Other).SortKey;
        return QTreeWidgetItem::operator<(Other);
    }

    // sortRows sets this to the child's index in m_children just before it sorts, so the value
    // matters only during that sort.
    int SortKey = 0;
};

// Runs work inside the tree view's update bracket; the bracket is closed
// also when work fails (the first error is the one reported).
template<class Work>
void inBracket(const IKavTreeviewPtr &Treeview, Work &&work)
{
    // The bracket opens before the work, so an EndUpdate always matches this BeginUpdate, on both
    // paths.
    Treeview->BeginUpdate();
    try {
        work();
    } catch (...) {
        // An error from closing the bracket is dropped, so the rethrow passes on the work's own
        // error.
        try {
            Treeview->EndUpdate();
        } catch (...) {
        }
        throw;
    }
    // This sits outside the try, so on the normal path an error from EndUpdate reaches the caller.
    Treeview->EndUpdate();
}

} // namespace

// ===========================================================================
// Mapping between rows and nodes

IKavTreeNode *KavTreeListNodeOf(const QTreeWidgetItem *Item)
{
    // Answers null both for a null item and for an item that never had a node stored in column 0.
    // The pointer does not keep the node alive.
    if (!Item)
        return nullptr;
    return static_cast<IKavTreeNode *>(Item->data(0, Qt::UserRole).value<void *>());
}

IKavTreeNodePtr KavTreeListNodePtrOf(const QTreeWidgetItem *Item)
{
    // Turns the plain pointer into an owning one through the node's shared_from_this. Nodes not
    // derived from TKavTreeNodeBase give null.
    auto *base = dynamic_cast<TKavTreeNodeBase *>(KavTreeListNodeOf(Item));
    return base ? IKavTreeNodePtr(base->shared_from_this()) : nullptr;
}

QTreeWidgetItem *KavTreeListItemOf(const IKavTreeNode *Node)
{
    // Only nodes that implement IKavTreeNode_DXTreelist have a row. The root and any other node
    // give null.
    const auto *row = dynamic_cast<const IKavTreeNode_DXTreelist *>(Node);
    return row ? row->GetDXNode() : nullptr;
}

// ===========================================================================
// Tree view

TKavTreeview_DXTreeList::TKavTreeview_DXTreeList(IKavDBServicesPtr DBServices,
                                                 QTreeWidget *TreeList, QString SchemaName)
    : m_treeList(TreeList), m_dbServices(std::move(DBServices)), m_schemaName(std::move(SchemaName))
{
    KAV_ASSERT(m_dbServices, "TKavTreeview_DXTreeList.Create: no database services");
    KAV_ASSERT(m_treeList, "TKavTreeview_DXTreeList.Create: no tree list");
    // The image list must exist. The icon size set below matches its 16-pixel images.
    m_imageList = GetGraphicSymbolProvider()->FindImageList(QStringLiteral("16x16"), false);
    KAV_ASSERT(m_imageList, "TKavTreeview_DXTreeList.Create: no image list \"16x16\"");
    m_treeList->setIconSize(QSize(16, 16));
    // Runs once at start so that the inactive palette matches the active one from the beginning.
    SetHideSelection(false);
}

TKavTreeview_DXTreeList::~TKavTreeview_DXTreeList()
{
    // The rows point at the nodes without holding them: none may outlive them.
    if (m_treeList) {
        // Signals are blocked so that clearing the rows during teardown sends no current-item or
        // selection events to the frame. If a control bracket is still open, painting is turned
        // back on so the control is not left frozen.
        const QSignalBlocker blocker(m_treeList.data());
        m_treeList->clear();
        if (m_controlUpdates > 0)
            m_treeList->setUpdatesEnabled(true);
    }
    // Marking the root deleted makes anyone still holding it fail its deleted checks instead of
    // reaching rows that clear() has freed.
    if (auto *root = dynamic_cast<IKavTreeNode_Internal *>(GetRootNode().get()))
        root->Internal_MarkDeleted();
}

// The brackets nest. Only the first Begin turns painting off, and only the matching last End turns
// it on. Example: Begin, Begin, End leaves the count at 1 and painting still off.
void TKavTreeview_DXTreeList::BeginControlUpdate()
{
    if (m_controlUpdates++ == 0 && m_treeList)
        m_treeList->setUpdatesEnabled(false);
}

void TKavTreeview_DXTreeList::EndControlUpdate()
{
    // The check comes before the decrement, so the count never goes below zero.
    KAV_ASSERT(m_controlUpdates > 0, "TKavTreeview_DXTreeList.EndUpdate: no open bracket");
    if (--m_controlUpdates == 0 && m_treeList)
        m_treeList->setUpdatesEnabled(true);
}

void TKavTreeview_DXTreeList::ClearSelection()
{
    // This clears only the selection; the current (focused) row stays where it is.
    KAV_ASSERT(m_treeList, "TKavTreeview_DXTreeList.ClearSelection: the tree list is gone");
    m_treeList->clearSelection();
}

void TKavTreeview_DXTreeList::SetHideFocusRect(bool Value)
{
    // Qt draws no focus rectangle around the row of a row-selecting tree;
    // the setting is kept for those who ask.
    m_hideFocusRect = Value;
}

void TKavTreeview_DXTreeList::SetHideSelection(bool Value)
{
    m_hideSelection = Value;
    applyHideSelection();
}

void TKavTreeview_DXTreeList::applyHideSelection()
{
    if (!m_treeList)
        return;
    // Hidden selection: the rows of an unfocused tree are drawn as unselected.
    QPalette palette = m_treeList->palette();
    // Only the Inactive group is changed. When hidden, inactive Highlight takes the Base colour
    // and HighlightedText takes Text, so selected rows of an unfocused tree look plain. When
    // shown, both colours are copied from the Active group, so the selection looks the same with
    // or without focus.
    const QPalette::ColorGroup from = m_hideSelection ? QPalette::Inactive : QPalette::Active;
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     m_hideSelection ? palette.color(from, QPalette::Base)
                                     : palette.color(from, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     m_hideSelection ? palette.color(from, QPalette::Text)
                                     : palette.color(from, QPalette::HighlightedText));
    m_treeList->setPalette(palette);
}

QObject *TKavTreeview_DXTreeList::GetTreeList() const
{
    // Null once the control has gone.
    return m_treeList;
}

bool TKavTreeview_DXTreeList::GetMultiSelect() const
{
    KAV_ASSERT(m_treeList, "TKavTreeview_DXTreeList.GetMultiSelect: the tree list is gone");
    // Extended and multi selection count as multi-select. Single, contiguous and no selection all
    // answer false.
    const auto mode = m_treeList->selectionMode();
    return mode == QAbstractItemView::ExtendedSelection ||
           mode == QAbstractItemView::MultiSelection;
}

void TKavTreeview_DXTreeList::SetMultiSelect(bool Value)
{
    KAV_ASSERT(m_treeList, "TKavTreeview_DXTreeList.SetMultiSelect: the tree list is gone");
    // True gives extended selection (Ctrl/Shift clicks); false gives single selection.
    m_treeList->setSelectionMode(Value ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
}

IKavTreeNodePtr TKavTreeview_DXTreeList::GetFocusedNode() const
{
    // Unlike most getters here, this answers null instead of raising when the control is gone. It
    // is also null when no row is current.
    return m_treeList ? KavTreeListNodePtrOf(m_treeList->currentItem()) : nullptr;
}

void TKavTreeview_DXTreeList::SetFocusedNode(const IKavTreeNodePtr &Node)
{
    KAV_ASSERT(m_treeList, "TKavTreeview_DXTreeList.SetFocusedNode: the tree list is gone");
    if (!Node) {
        // A null node clears the current row and leaves the selection alone.
        m_treeList->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    // A deleted node raises here, before its row is touched.
    if (const auto *base = dynamic_cast<const TKavTreeNodeBase *>(Node.get()))
        base->VerifyNotDeleted();
    auto *rowNode = dynamic_cast<TKavTreeNode_DXTreelist *>(Node.get());
    if (!rowNode)
        return; // the root has no row
    // The row may still be pending during a load; making it current needs it inside the control.
    rowNode->AttachRow();
    QTreeWidgetItem *item = rowNode->GetDXNode();
    // A single-selection tree selects the row it focuses; a multi-selection
    // tree keeps its selection.
    m_treeList->setCurrentItem(item, 0,
                               GetMultiSelect() ? QItemSelectionModel::NoUpdate
                                                : QItemSelectionModel::ClearAndSelect);
}

int TKavTreeview_DXTreeList::GetSelectedCount() const
{
    KAV_ASSERT(m_treeList, "TKavTreeview_DXTreeList.GetSelectedCount: the tree list is gone");
    // Counts only selected rows. A focused but unselected row counts 0 here, while GetSelectedNode
    // and GetSelectedNodes fall back to it.
    return int(m_treeList->selectedItems().size());
}

IKavTreeNodePtr TKavTreeview_DXTreeList::GetSelectedNode() const
{
    KAV_ASSERT(m_treeList, "TKavTreeview_DXTreeList.GetSelectedNode: the tree list is gone");
    const QList<QTreeWidgetItem *> selected = m_treeList->selectedItems();
    // Answers the first row in selectedItems() order, else the current row, else null.
    return KavTreeListNodePtrOf(selected.isEmpty() ? m_treeList->currentItem() : selected.first());
}

IKavTreeNodeListPtr TKavTreeview_DXTreeList::GetSelectedNodes() const
{
    KAV_ASSERT(m_treeList, "TKavTreeview_DXTreeList.GetSelectedNodes: the tree list is gone");
    auto list = std::make_shared<TKavTreeNodeList>();
    // Selected rows that carry no node are skipped.
    for (QTreeWidgetItem *item : m_treeList->selectedItems())
        if (IKavTreeNodePtr node = KavTreeListNodePtrOf(item))
            list->Add(node);
    // With nothing selected, the list holds the one fallback from GetSelectedNode (the focused
    // row), or stays empty.
    if (list->Count() == 0)
        if (IKavTreeNodePtr node = GetSelectedNode())
            list->Add(node);
    return list;
}

void TKavTreeview_DXTreeList::SelectNode(const IKavTreeNodePtr &Node)
{
    // ClearSelection raises if the control is gone, even for a null node.
    ClearSelection();
    if (!Node)
        return;
    if (const auto *base = dynamic_cast<const TKavTreeNodeBase *>(Node.get()))
        base->VerifyNotDeleted();
    // The root has no row, so for it the call only clears. Otherwise the row becomes current and
    // the sole selection, even in a multi-select tree (unlike SetFocusedNode).
    if (auto *rowNode = dynamic_cast<TKavTreeNode_DXTreelist *>(Node.get())) {
        rowNode->AttachRow();
        m_treeList->setCurrentItem(rowNode->GetDXNode(), 0, QItemSelectionModel::ClearAndSelect);
    }
}

void TKavTreeview_DXTreeList::Repaint()
{
    // Paints at once instead of queuing a later paint; nothing happens once the control is gone.
    if (m_treeList)
        m_treeList->viewport()->repaint();
}

IKavTreeNodePtr TKavTreeview_DXTreeList::CreateRootNode(const IKavTreeNodeTypePtr &NodeType)
{
    KAV_ASSERT(NodeType, "TKavTreeview_DXTreeList.CreateRootNode: no node type");
    // The static_cast counts on the current root having been made by this method. The old root's
    // children are removed without notification unless it is already deleted, and then the old
    // root itself is marked deleted.
    if (const IKavTreeNodePtr old = GetRootNode()) {
        auto *oldRoot = static_cast<TKavTreeRootNode_DXTreelist *>(old.get());
        if (!oldRoot->IsDeleted())
            oldRoot->Internal_DeleteChildren(false);
        oldRoot->Internal_MarkDeleted();
    }
    // The tree view must itself be owned by a shared pointer. The new root gets this tree view,
    // its services, control and schema name, and SetRootNode makes it current.
    auto self = std::static_pointer_cast<TKavTreeview_DXTreeList>(shared_from_this());
    auto root = std::make_shared<TKavTreeRootNode_DXTreelist>(m_dbServices, self, NodeType,
                                                              m_treeList, m_schemaName);
    SetRootNode(root);
    return root;
}

QIcon TKavTreeview_DXTreeList::IconOf(int ImageIndex) const
{
    // A negative or too-large index gives an empty icon, so the row shows none.
    if (ImageIndex < 0)
        return QIcon();
    const QList<QImage> &images = m_imageList->GetImageList();
    if (ImageIndex >= images.size())
        return QIcon();
    // Images are only ever added: the icons made so far stay right.
    for (qsizetype i = m_icons.size(); i < images.size(); ++i)
        m_icons.append(QIcon(QPixmap::fromImage(images.at(i))));
    return m_icons.at(ImageIndex);
}

// ===========================================================================
// Nodes: what the root and the rows share

int TKavTreeNode_DXTreelistBase::GetChildCount() const
{
    VerifyNotDeleted();
    // Counts the children already read; this triggers no load.
    return int(m_children.size());
}

IKavTreeNodePtr TKavTreeNode_DXTreelistBase::GetChild(int Index) const
{
    VerifyNotDeleted();
    KAV_ASSERT(Index >= 0 && Index < m_children.size(),
               ClassName() + QStringLiteral(".GetChild: index out of range"));
    // Raises for an index outside 0 to count − 1.
    return m_children.at(Index);
}

int TKavTreeNode_DXTreelistBase::IndexOfChild(const IKavTreeNode *Child) const
{
    // Matches by pointer identity and answers −1 for a stranger. It makes no deleted check, so
    // removal paths can use it.
    for (int i = 0; i < m_children.size(); ++i)
        if (m_children.at(i).get() == Child)
            return i;
    return -1;
}

IKavTreeNodePtr TKavTreeNode_DXTreelistBase::FindChildByID(const QString &ID,
                                                           const IKavTreeNodeTypePtr &NodeType,
                                                           int Depth, bool MustExist)
{
    VerifyNotDeleted();
    // Every level the search visits may load its children, so a deep search can trigger many
    // loads.
    LoadChildrenIfNeeded();
    // Copies: a child's search may read (and so change) the tree below it.
    const QList<IKavTreeNodePtr> children = m_children;
    IKavTreeNodePtr found;
    for (const IKavTreeNodePtr &child : children)
        if (child->GetID() == ID && (!NodeType || child->GetNodeType() == NodeType)) {
            found = child;
            break;
        }
    // Depth 1 searches only the direct children. Depth 2 searches one level deeper, because each
    // child is searched with Depth 1. A Depth of 0 or less becomes 0 at every level, never equals
    // 1, and so searches without limit.
    if (!found && Depth != 1)
        for (const IKavTreeNodePtr &child : children)
            if ((found = child->FindChildByID(ID, NodeType, Depth < 1 ? 0 : Depth - 1, false)))
                break;
    if (!found && MustExist)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne datternode med id=") + ID +
                                  (NodeType ? QStringLiteral(" av typen: ") + NodeType->GetName()
                                            : QStringLiteral(" med uspesifisert nodetype")),
                              ClassName() + QStringLiteral(".FindChildByID"));
    return found;
}

int TKavTreeNode_DXTreelistBase::LoadChildren()
{
    VerifyNotDeleted();
    // A call made while this node is already loading goes straight to the base, without a second
    // bracket or flag.
    if (m_loading)
        return TKavTreeNodeBase::LoadChildren();
    const auto treeview = DXTreeview();
    KAV_ASSERT(treeview, ClassName() + QStringLiteral(".LoadChildren: no tree view"));
    int created = 0;
    inBracket(treeview, [&]() {
        // While the flag is set, NewChildNode queues the new rows instead of adding them one by
        // one.
        m_loading = true;
        try {
            created = TKavTreeNodeBase::LoadChildren();
        } catch (...) {
            m_loading = false;
            // On failure the flag is still cleared and the queued rows still added: their nodes
            // are already in m_children and must have rows in the control.
            FlushPendingRows();
            throw;
        }
        m_loading = false;
        FlushPendingRows();
    });
    return created;
}

IKavTreeNodePtr TKavTreeNode_DXTreelistBase::NewChildNode(const IKavTreeNodeTypePtr &NodeType)
{
    KAV_ASSERT(NodeType, ClassName() + QStringLiteral(".AddChild: no node type"));
    QTreeWidget *tree = GetDXTreeList();
    KAV_ASSERT(tree, ClassName() + QStringLiteral(".AddChild: no tree list"));
    // The row is made first. If making the node fails, the row is deleted here, since nothing else
    // owns it yet.
    auto *row = new TKavTreeListRow;
    std::shared_ptr<TKavTreeNode_DXTreelist> node;
    try {
        node = std::make_shared<TKavTreeNode_DXTreelist>(
            std::static_pointer_cast<TKavTreeNode_DXTreelistBase>(shared_from_this()), NodeType,
            row);
    } catch (...) {
        delete row;
        throw;
    }
    // New children always go to the end of the model order.
    m_children.append(node);
    // The row goes to the pending list during a load, else under this node's row, else (for the
    // root, which has no row) to the top level.
    if (m_loading) {
        m_pendingRows.append(row);
    } else if (QTreeWidgetItem *parent = ParentItemForChildren()) {
        parent->addChild(row);
    } else {
        tree->addTopLevelItem(row);
    }
    // Set after the row is placed; UpdateIcon goes through row(), which requires a live tree view.
    node->UpdateIcon();
    return node;
}

void TKavTreeNode_DXTreelistBase::FlushPendingRows()
{
    if (m_pendingRows.isEmpty())
        return;
    // The list is emptied before the rows are added, so a nested flush cannot add the same rows
    // twice.
    const QList<QTreeWidgetItem *> rows = std::exchange(m_pendingRows, {});
    // A null parent item means the root, whose rows are the control's top-level rows.
    if (QTreeWidgetItem *parent = ParentItemForChildren()) {
        parent->addChildren(rows);
    } else {
        QTreeWidget *tree = GetDXTreeList();
        KAV_ASSERT(tree, ClassName() + QStringLiteral(": the tree list is gone"));
        tree->addTopLevelItems(rows);
    }
}

bool TKavTreeNode_DXTreelistBase::HasPendingRow(const QTreeWidgetItem *Item) const
{
    return Item && m_pendingRows.contains(Item);
}

void TKavTreeNode_DXTreelistBase::ForgetPendingRow(const QTreeWidgetItem *Item)
{
    // Used when a child is removed, so that a later flush never adds a row that has been freed.
    m_pendingRows.removeOne(Item);
}

void TKavTreeNode_DXTreelistBase::Internal_RemoveChild(const IKavTreeNodePtr &Child, bool Notify)
{
    KAV_ASSERT(Child, ClassName() + QStringLiteral(".Internal_RemoveChild: no child"));
    VerifyNotDeleted();
    // In the notifying form, the focused node is remembered first. The removal then runs without
    // notification inside a bracket, and any focus change is reported afterwards, even when the
    // removal fails. An error from that report is dropped so the removal's own error reaches the
    // caller.
    if (Notify) {
        const auto treeview = DXTreeview();
        KAV_ASSERT(treeview, ClassName() + QStringLiteral(".Internal_RemoveChild: no tree view"));
        const IKavTreeNodePtr remembered = treeview->GetFocusedNode();
        try {
            inBracket(treeview, [&]() { Internal_RemoveChild(Child, false); });
        } catch (...) {
            try {
                MaybeFireChangeNodeEvent(remembered, treeview->GetFocusedNode());
            } catch (...) {
            }
            throw;
        }
        MaybeFireChangeNodeEvent(remembered, treeview->GetFocusedNode());
        return;
    }
    // Raises for a node that is not a child here, or one that has no row.
    const int index = IndexOfChild(Child.get());
    KAV_ASSERT(index >= 0, ClassName() + QStringLiteral(".Internal_RemoveChild: not a child"));
    auto *node = dynamic_cast<TKavTreeNode_DXTreelist *>(Child.get());
    KAV_ASSERT(node, ClassName() + QStringLiteral(".Internal_RemoveChild: not a row node"));
    // The order matters. The child's own children go first; its row is forgotten as pending before
    // it is freed; then the child leaves the list and is marked deleted last. Child holds a
    // reference, so the node lives through all of it.
    node->Internal_DeleteChildren(false);
    ForgetPendingRow(node->GetDXNode());
    node->FreeRow();
    m_children.removeAt(index);
    node->Internal_MarkDeleted();
}

void TKavTreeNode_DXTreelistBase::RemoveAllChildren()
{
    {
        QTreeWidget *tree = GetDXTreeList();
        KAV_ASSERT(tree, ClassName() + QStringLiteral(".Internal_DeleteChildren: no tree list"));
        // Moving the focus out of the rows is reported by whoever asked
        // (or not at all), never by the control on its own.
        const QSignalBlocker blocker(tree);
        // Pending rows are not in the control, so they are deleted directly.
        qDeleteAll(std::exchange(m_pendingRows, {}));
        if (QTreeWidgetItem *parent = ParentItemForChildren()) {
            // Deleting a row also deletes the rows under it. In the root's case, clear() removes
            // every top-level row.
            qDeleteAll(parent->takeChildren());
        } else {
            const L1TraceBlock trace(QStringLiteral("fNativeTreeView.ClearNodes"));
            tree->clear();
        }
    }
    const QList<IKavTreeNodePtr> children = std::exchange(m_children, {});
    // Each removed child is marked deleted; for row nodes this also drops their pointer to the row
    // just freed.
    for (const IKavTreeNodePtr &child : children)
        if (auto *internal = dynamic_cast<IKavTreeNode_Internal *>(child.get()))
            internal->Internal_MarkDeleted();
}

void TKavTreeNode_DXTreelistBase::Internal_ReplaceChild(const IKavTreeNodePtr &NewChild,
                                                        const IKavTreeNodePtr &ExistingChild)
{
    KAV_ASSERT(NewChild, ClassName() + QStringLiteral(".Internal_ReplaceChild: no new child"));
    KAV_ASSERT(ExistingChild,
               ClassName() + QStringLiteral(".Internal_ReplaceChild: no existing child"));
    // Despite the name, the new child is inserted before the existing one, which stays. Example:
    // [A, B, C] with B existing gives [A, N, B, C]. Raises if the existing child is not found. No
    // row is touched here.
    const int index = IndexOfChild(ExistingChild.get());
    if (index < 0)
        KavRaiseInternalError(
            QStringLiteral("Klarte ikke finne barn for en subnode som skulle hatt denne."),
            ClassName() + QStringLiteral(".Internal_ReplaceChild"));
    m_children.insert(index, NewChild);
}

void TKavTreeNode_DXTreelistBase::SortChildren(const TKavTreeNodeCompare &Compare, bool Recursive)
{
    KAV_ASSERT(Compare, ClassName() + QStringLiteral(".SortChildren: no comparison"));
    VerifyNotDeleted();
    const IKavTreeviewPtr treeview = GetTreeview();
    KAV_ASSERT(treeview, ClassName() + QStringLiteral(".SortChildren: no tree view"));
    // One bracket covers the whole sort, recursion included; Internal_SortChildren does the work
    // without a bracket of its own.
    inBracket(treeview, [&]() { Internal_SortChildren(Compare, Recursive); });
}

void TKavTreeNode_DXTreelistBase::Internal_SortChildren(const TKavTreeNodeCompare &Compare,
                                                        bool Recursive)
{
    KAV_ASSERT(Compare, ClassName() + QStringLiteral(".Internal_SortChildren: no comparison"));
    VerifyNotDeleted();
    // The model list is sorted first; SyncChildOrder then moves the rows to match it.
    KavSortTreeNodes(&m_children, Compare);
    SyncChildOrder();
    if (Recursive)
        for (const IKavTreeNodePtr &child : m_children)
            if (auto *internal = dynamic_cast<IKavTreeNode_Internal *>(child.get()))
                internal->Internal_SortChildren(Compare, true);
}

void TKavTreeNode_DXTreelistBase::FullExpandChildren()
{
    // Loops over a copy so a change to m_children during a child's call cannot break the loop.
    const QList<IKavTreeNodePtr> children = m_children;
    for (const IKavTreeNodePtr &child : children)
        child->FullExpand();
}

void TKavTreeNode_DXTreelistBase::FullCollapseChildren()
{
    const QList<IKavTreeNodePtr> children = m_children;
    for (const IKavTreeNodePtr &child : children)
        child->FullCollapse();
}

namespace {

// Puts the rows of Children under Parent into the order of the list.
void sortRows(QTreeWidgetItem *Parent, const QList<IKavTreeNodePtr> &Children, const QString &Where)
{
    // Each child's row gets its index as key, then one sort of Parent's rows puts them in list
    // order. Example: the list [C, A, B] gives keys C=0, A=1, B=2, so the rows end up C, A, B,
    // whatever their captions.
    for (int i = 0; i < Children.size(); ++i) {
        QTreeWidgetItem *item = KavTreeListItemOf(Children.at(i).get());
        // Raises for a child whose row is missing or was not made here, since its key could not be
        // set.
        KAV_ASSERT(item && item->type() == QTreeWidgetItem::UserType,
                   Where + QStringLiteral(": a child without row"));
        static_cast<TKavTreeListRow *>(item)->SortKey = i;
    }
    Parent->sortChildren(0, Qt::AscendingOrder);
}

} // namespace

// ===========================================================================
// The root

TKavTreeRootNode_DXTreelist::TKavTreeRootNode_DXTreelist(
    const IKavDBServicesPtr &DBServices, const std::shared_ptr<TKavTreeview_DXTreeList> &Treeview,
    const IKavTreeNodeTypePtr &NodeType, QTreeWidget *TreeList, const QString &SchemaName)
    : TKavTreeNode_DXTreelistBase(NodeType), m_treeList(TreeList), m_treeview(Treeview)
{
    // The root has no row. The services, schema name and tree view it is given must all be
    // present.
    KAV_ASSERT(TreeList, "TKavTreeRootNode_DXTreelist.Create: no tree list");
    KAV_ASSERT(DBServices, "TKavTreeRootNode_DXTreelist.Create: no database services");
    KAV_ASSERT(!SchemaName.isEmpty(), "TKavTreeRootNode_DXTreelist.Create: no schema name");
    KAV_ASSERT(Treeview, "TKavTreeRootNode_DXTreelist.Create: no tree view");
    SetDBServices(DBServices);
    SetSchemaName(SchemaName);
}

IKavDBServicesPtr TKavTreeRootNode_DXTreelist::GetDBServices() const
{
    // Raises instead of answering null, so every caller gets services.
    const IKavDBServicesPtr services = GetOwnDBServices();
    KAV_ASSERT(services, "TKavTreeRootNode_DXTreelist.GetDBServices: no database services");
    return services;
}

QString TKavTreeRootNode_DXTreelist::GetSchemaName() const
{
    const QString name = GetOwnSchemaName();
    KAV_ASSERT(!name.isEmpty(), "TKavTreeRootNode_DXTreelist.GetSchemaName: no schema name");
    return name;
}

IKavTreeviewPtr TKavTreeRootNode_DXTreelist::GetTreeview() const
{
    // The root holds the tree view weakly: null once the tree view has gone.
    return m_treeview.lock();
}

IKavTreeNodePtr TKavTreeRootNode_DXTreelist::AddChild(const IKavTreeNodeTypePtr &NodeType)
{
    VerifyNotDeleted();
    return NewChildNode(NodeType);
}

IKavTreeNodePtr TKavTreeRootNode_DXTreelist::AddSibling(const IKavTreeNodeTypePtr &)
{
    // Always raises: the root stands for the whole tree and has no siblings.
    KavRaiseInternalError(
        QStringLiteral(
            "Forsøk på å legge til et søsken til den virtuelle rotnoden. Gir ingen mening."),
        QStringLiteral("TKavTreeRootNode_DXTreelist.AddSibling"));
}

void TKavTreeRootNode_DXTreelist::Internal_DeleteChildren(bool Notify)
{
    const L1TraceBlock trace(
        QStringLiteral("TKavTreeRootNode_DXTreelist.Internal_DeleteChildren: ") +
        (Notify ? QLatin1Char('1') : QLatin1Char('0')));
    KAV_ASSERT(m_treeList, "TKavTreeRootNode_DXTreelist.Internal_DeleteChildren: no tree list");
    // Unlike the row's version, the notifying form here only wraps the removal in a bracket; it
    // reports no focus change.
    if (Notify) {
        const auto treeview = DXTreeview();
        KAV_ASSERT(treeview, "TKavTreeRootNode_DXTreelist.Internal_DeleteChildren: no tree view");
        inBracket(treeview, [&]() { Internal_DeleteChildren(false); });
        return;
    }
    RemoveAllChildren();
}

void TKavTreeRootNode_DXTreelist::SyncChildOrder()
{
    // Pending rows are flushed first so that every child's row is in the control before the sort.
    FlushPendingRows();
    KAV_ASSERT(m_treeList, "TKavTreeRootNode_DXTreelist.SyncChildOrder: no tree list");
    // Sorting the invisible root item orders the top-level rows.
    sortRows(m_treeList->invisibleRootItem(), m_children,
             QStringLiteral("TKavTreeRootNode_DXTreelist.SyncChildOrder"));
}

QTreeWidget *TKavTreeRootNode_DXTreelist::GetDXTreeList() const
{
    return m_treeList;
}

// ===========================================================================
// Rows

TKavTreeNode_DXTreelist::TKavTreeNode_DXTreelist(
    const std::shared_ptr<TKavTreeNode_DXTreelistBase> &Parent, const IKavTreeNodeTypePtr &NodeType,
    QTreeWidgetItem *TreeListNode)
    : TKavTreeNode_DXTreelistBase(NodeType), m_item(TreeListNode), m_parent(Parent)
{
    KAV_ASSERT(Parent, "TKavTreeNode_DXTreelist.Create: no parent");
    KAV_ASSERT(TreeListNode, "TKavTreeNode_DXTreelist.Create: no tree-list node");
    // The node's pointer is stored as an IKavTreeNode* so that KavTreeListNodeOf gets back the
    // same interface pointer from the void*.
    m_item->setData(0, Qt::UserRole,
                    QVariant::fromValue(static_cast<void *>(static_cast<IKavTreeNode *>(this))));
    // A new row shows no expand button until SetHasChildren(true) marks it as having unread
    // children.
    m_item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

std::shared_ptr<TKavTreeNode_DXTreelistBase> TKavTreeNode_DXTreelist::parentNode() const
{
    // The parent is held weakly, so a child does not keep its parent alive; a lost parent raises
    // here.
    auto parent = m_parent.lock();
    KAV_ASSERT(parent, "TKavTreeNode_DXTreelist: no parent");
    return parent;
}

std::shared_ptr<TKavTreeview_DXTreeList> TKavTreeNode_DXTreelist::DXTreeview() const
{
    // Climbs the parents up to the root's tree view; null if any link has gone.
    const auto parent = m_parent.lock();
    return parent ? parent->DXTreeview() : nullptr;
}

QTreeWidgetItem *TKavTreeNode_DXTreelist::row() const
{
    // This is the guard every row accessor passes through: it raises for a deleted node, a freed
    // row, or a tree view or control that has gone.
    VerifyNotDeleted();
    KAV_ASSERT(m_item, "TKavTreeNode_DXTreelist: no tree-list node");
    // The rows belong to the control: once it is gone, so are they.
    const auto treeview = DXTreeview();
    KAV_ASSERT(treeview && treeview->TreeList(), "TKavTreeNode_DXTreelist: the tree list is gone");
    return m_item;
}

QString TKavTreeNode_DXTreelist::GetCaption() const
{
    return row()->text(0);
}

void TKavTreeNode_DXTreelist::SetCaption(const QString &Text)
{
    // The control repaints the row itself (not while the tree is updating).
    row()->setText(0, Text);
}

bool TKavTreeNode_DXTreelist::GetExpanded() const
{
    return row()->isExpanded();
}

void TKavTreeNode_DXTreelist::SetExpanded(bool Value)
{
    // When opening, the children are read first and the row is placed in the control, so the row
    // opens on its real children.
    QTreeWidgetItem *item = row();
    // Children are read before the row opens, so that it opens on them.
    if (Value)
        DoLoadChildrenIfNeeded();
    AttachRow();
    item->setExpanded(Value);
}

bool TKavTreeNode_DXTreelist::GetSelected() const
{
    return row()->isSelected();
}

void TKavTreeNode_DXTreelist::SetSelected(bool Value)
{
    // Selecting also makes the row current without touching other rows' selection; unselecting the
    // current row also clears the current index.
    QTreeWidgetItem *item = row();
    AttachRow();
    QTreeWidget *tree = GetDXTreeList();
    item->setSelected(Value);
    if (Value)
        tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    else if (tree->currentItem() == item)
        tree->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void TKavTreeNode_DXTreelist::SetHasChildren(bool Value)
{
    // ShowIndicator is the mark of children not yet read, which DoLoadChildrenIfNeeded tests.
    row()->setChildIndicatorPolicy(Value ? QTreeWidgetItem::ShowIndicator
                                         : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TKavTreeNode_DXTreelist::ShowsExpandButton() const
{
    const QTreeWidgetItem *item = row();
    // The button shows either for that mark or for rows already present.
    return item->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator || item->childCount() > 0;
}

IKavTreeNodePtr TKavTreeNode_DXTreelist::GetParent() const
{
    return parentNode();
}

IKavTreeviewPtr TKavTreeNode_DXTreelist::GetTreeview() const
{
    return parentNode()->GetTreeview();
}

QTreeWidget *TKavTreeNode_DXTreelist::GetDXTreeList() const
{
    const auto treeview = DXTreeview();
    QTreeWidget *tree = treeview ? treeview->TreeList() : nullptr;
    KAV_ASSERT(tree, "TKavTreeNode_DXTreelist.GetDXTreeList: no tree list");
    return tree;
}

IKavTreeNodePtr TKavTreeNode_DXTreelist::AddChild(const IKavTreeNodeTypePtr &NodeType)
{
    row();
    // The existing children are read first. Otherwise the new row would give a child count above
    // zero, and DoLoadChildrenIfNeeded would never read the rest.
    DoLoadChildrenIfNeeded();
    return NewChildNode(NodeType);
}

IKavTreeNodePtr TKavTreeNode_DXTreelist::AddSibling(const IKavTreeNodeTypePtr &NodeType)
{
    KAV_ASSERT(NodeType, "TKavTreeNode_DXTreelist.AddSibling: no node type");
    // The new node goes just before this one, both in the parent's list (through
    // Internal_ReplaceChild) and among the rows. Example: rows [A, B] with B asked give [A, N, B].
    QTreeWidgetItem *item = row();
    const auto parent = parentNode();
    // Without placing the row, indexOfChild could not find a still-pending row.
    AttachRow();
    QTreeWidgetItem *parentItem = parent->ParentItemForChildren();
    if (!parentItem)
        parentItem = GetDXTreeList()->invisibleRootItem();
    auto *sibling = new TKavTreeListRow;
    std::shared_ptr<TKavTreeNode_DXTreelist> node;
    try {
        node = std::make_shared<TKavTreeNode_DXTreelist>(parent, NodeType, sibling);
        parent->Internal_ReplaceChild(node, Self());
    } catch (...) {
        delete sibling;
        throw;
    }
    parentItem->insertChild(parentItem->indexOfChild(item), sibling);
    node->UpdateIcon();
    return node;
}

int TKavTreeNode_DXTreelist::DoLoadChildrenIfNeeded()
{
    // row() raises first for a deleted node.
    QTreeWidgetItem *item = row();
    // While the node reads its children their rows wait for the end of the
    // read: a child it adds then is the read itself, not a cause to read
    // (a reload of an opened node would otherwise read them twice).
    if (m_loading)
        return 0;
    // Loads only when the row carries the unread mark and has no child rows yet.
    if (item->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator || item->childCount() > 0)
        return 0;
    // The mark is cleared before reading. Afterwards it is set from the outcome: a read of 3
    // children shows the button, a read of 0 hides it.
    SetHasChildren(false);
    int created = 0;
    try {
        created = LoadChildren();
    } catch (...) {
        // Nothing was kept of the load: the row may be opened again.
        if (!IsDeleted() && m_item)
            SetHasChildren(true);
        throw;
    }
    SetHasChildren(item->childCount() > 0);
    return created;
}

void TKavTreeNode_DXTreelist::FullExpand()
{
    // Opens this row before its children; FullCollapse closes the children first, then this row.
    SetExpanded(true);
    FullExpandChildren();
}

void TKavTreeNode_DXTreelist::FullCollapse()
{
    FullCollapseChildren();
    SetExpanded(false);
}

void TKavTreeNode_DXTreelist::Internal_DeleteChildren(bool Notify)
{
    const L1TraceBlock trace(QStringLiteral("TKavTreeNode_DXTreelist.Internal_DeleteChildren: ") +
                             (Notify ? QLatin1Char('1') : QLatin1Char('0')));
    row();
    // Here the focus change is reported inside the bracket, whereas Internal_RemoveChild reports
    // it after the bracket closes.
    if (Notify) {
        const auto treeview = DXTreeview();
        KAV_ASSERT(treeview, "TKavTreeNode_DXTreelist.Internal_DeleteChildren: no tree view");
        const IKavTreeNodePtr remembered = treeview->GetFocusedNode();
        inBracket(treeview, [&]() {
            Internal_DeleteChildren(false);
            MaybeFireChangeNodeEvent(remembered, treeview->GetFocusedNode());
        });
        return;
    }
    RemoveAllChildren();
}

void TKavTreeNode_DXTreelist::SyncChildOrder()
{
    FlushPendingRows();
    // Flushes first so every child's row is under this row before the sort.
    sortRows(row(), m_children, QStringLiteral("TKavTreeNode_DXTreelist.SyncChildOrder"));
}

void TKavTreeNode_DXTreelist::InvalidateNode()
{
    VerifyNotDeleted();
    // Refreshes the icon only; the caption and the rest of the row stay as they are.
    UpdateIcon();
}

void TKavTreeNode_DXTreelist::UpdateIcon()
{
    QTreeWidgetItem *item = row();
    const auto treeview = DXTreeview();
    // The image index becomes an icon through IconOf. An index with no image clears the icon.
    // row() has already made sure the tree view exists.
    item->setIcon(0, treeview->IconOf(GetImageIndex()));
}

void TKavTreeNode_DXTreelist::AttachRow()
{
    // A row not in any control is taken as pending with the parent. The flush places it together
    // with all its pending siblings.
    if (!row()->treeWidget())
        parentNode()->FlushPendingRows();
}

void TKavTreeNode_DXTreelist::FreeRow()
{
    // Does nothing once the row is already freed.
    if (!m_item)
        return;
    const auto treeview = DXTreeview();
    QTreeWidget *tree = treeview ? treeview->TreeList() : nullptr;
    {
        // The focus that moves with the row is reported by whoever removed it.
        const QSignalBlocker blocker(tree);
        // The pointer is cleared as the row goes, so row() raises afterwards instead of using
        // freed memory.
        delete std::exchange(m_item, nullptr);
    }
}

void TKavTreeNode_DXTreelist::Internal_MarkDeleted()
{
    TKavTreeNodeBase::Internal_MarkDeleted();
    // The row has gone with its parent's rows, or was freed by whoever
    // removed this node.
    m_item = nullptr;
}

} // namespace kav
