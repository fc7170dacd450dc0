/*
 * An in-memory tree view and its nodes. The view keeps the focused node and an ordered selection
 * list; each node keeps its caption, its children and weak links to its parent and its view. Nodes
 * reach into the view (as its friend) to change the selection and, when a subtree is removed, to
 * drop the selected nodes inside it and learn whether the focus was there. The node then picks a
 * neighbour to focus and reports the change itself. Removed subtrees and a replaced root are
 * marked deleted, so later calls on them fail in VerifyNotDeleted.
 */
#include "Lib/Skjemasystem/Tree/KAV_TreeviewMemory.h"

#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Platform/KavExceptions.h"

namespace kav {

namespace {

// Whether Node is Root or lies below it.
bool inSubtree(const IKavTreeNode *Node, const IKavTreeNode *Root)
{
    // parent holds the node that n points at, since GetParent answers a shared pointer and the raw
    // n must stay valid while the loop climbs.
    IKavTreeNodePtr parent;
    // Example: a Node three levels below Root answers true after three steps up; a Node in another
    // tree climbs to a null parent and answers false.
    for (const IKavTreeNode *n = Node; n;) {
        if (n == Root)
            return true;
        parent = n->GetParent();
        n = parent.get();
    }
    return false;
}

} // namespace

// ===========================================================================
// Tree view

std::shared_ptr<TKavMemoryTreeview> TKavMemoryTreeview::Create()
{
    return std::make_shared<TKavMemoryTreeview>();
}

std::shared_ptr<IKavImageList> TKavMemoryTreeview::GetImageList() const
{
    // An image list given with SetImageList wins; otherwise the provider's "16x16" list is used,
    // and with no provider the answer is null.
    if (m_images)
        return m_images;
    const auto &provider = GetGraphicSymbolProvider();
    return provider ? provider->FindImageList(QStringLiteral("16x16"), false) : nullptr;
}

void TKavMemoryTreeview::ClearSelection()
{
    m_selected.clear();
}

void TKavMemoryTreeview::SetMultiSelect(bool Value)
{
    m_multiSelect = Value;
    // Turning multi-select off keeps only the first-selected node, the same rule setSelected keeps
    // in single mode.
    if (!m_multiSelect && m_selected.size() > 1)
        m_selected.resize(1);
}

IKavTreeNodePtr TKavMemoryTreeview::GetSelectedNode() const
{
    // With nothing selected, the focused node counts as the selected one (and may be null).
    return m_selected.isEmpty() ? m_focused : m_selected.first();
}

void TKavMemoryTreeview::SelectNode(const IKavTreeNodePtr &Node)
{
    KAV_ASSERT(Node, "TKavMemoryTreeview.SelectNode: no node");
    // The node is selected before it is focused, so the ChangeNode handlers that SetFocusedNode
    // fires already see the new selection.
    setSelected(Node, true);
    SetFocusedNode(Node);
}

void TKavMemoryTreeview::SetFocusedNode(const IKavTreeNodePtr &Node)
{
    // Focusing the node that already has the focus fires nothing.
    if (Node == m_focused)
        return;
    // A deleted node raises here, before the focus or any event changes; nodes that are not
    // TKavTreeNodeBase are not checked.
    if (const auto *base = dynamic_cast<const TKavTreeNodeBase *>(Node.get()))
        base->VerifyNotDeleted();
    const IKavTreeNodePtr old = m_focused;
    m_focused = Node;
    // What a control reports when its focus moves.
    GetEventSystem()->FireChangeNode(
        Self(), nullptr, std::make_shared<TKavTreeview_ChangeNodeEventArgs>(old, Node), false);
}

IKavTreeNodeListPtr TKavMemoryTreeview::GetSelectedNodes() const
{
    // A new list built from the selection in selection order, so callers cannot change m_selected
    // through it.
    auto list = std::make_shared<TKavTreeNodeList>();
    for (const auto &node : m_selected)
        list->Add(node);
    return list;
}

IKavTreeNodePtr TKavMemoryTreeview::CreateRootNode(const IKavTreeNodeTypePtr &NodeType)
{
    KAV_ASSERT(NodeType, "TKavMemoryTreeview.CreateRootNode: no node type");
    // The old root's subtree leaves the selection first; the focus is cleared only when it lay in
    // that subtree. The whole old tree is then marked deleted, so references still held to it fail
    // on use.
    if (const IKavTreeNodePtr old = GetRootNode()) {
        auto *oldRoot = static_cast<TKavMemoryTreeNode *>(old.get());
        if (forgetSubtree(oldRoot))
            m_focused.reset();
        oldRoot->Internal_MarkDeleted();
    }
    // shared_from_this needs the view to be owned by a shared_ptr (made with Create). The root
    // gets only a weak link, so nodes never keep their view alive.
    auto self = std::static_pointer_cast<TKavMemoryTreeview>(shared_from_this());
    auto root =
        std::make_shared<TKavMemoryTreeNode>(NodeType, self, std::weak_ptr<TKavMemoryTreeNode>());
    SetRootNode(root);
    return root;
}

void TKavMemoryTreeview::setSelected(const IKavTreeNodePtr &Node, bool Value)
{
    // indexOf compares shared pointers, so a node is found by identity only.
    const qsizetype index = m_selected.indexOf(Node);
    if (!Value) {
        if (index >= 0)
            m_selected.removeAt(index);
        return;
    }
    // A node already selected stays where it is; the list never holds it twice.
    if (index >= 0)
        return;
    // In single mode the old node goes before the append, so the list holds at most one node.
    if (!m_multiSelect)
        m_selected.clear();
    m_selected.append(Node);
}

bool TKavMemoryTreeview::isSelected(const IKavTreeNode *Node) const
{
    // Compared by raw pointer, because nodes ask with this and have no shared pointer to hand.
    for (const auto &node : m_selected)
        if (node.get() == Node)
            return true;
    return false;
}

bool TKavMemoryTreeview::forgetSubtree(const TKavMemoryTreeNode *Node)
{
    // Every selected node in the subtree is dropped, Node itself included. The focus is left as it
    // is; the caller chooses the new one.
    m_selected.removeIf([Node](const IKavTreeNodePtr &n) { return inSubtree(n.get(), Node); });
    return m_focused && inSubtree(m_focused.get(), Node);
}

// ===========================================================================
// Nodes

TKavMemoryTreeNode::TKavMemoryTreeNode(IKavTreeNodeTypePtr NodeType,
                                       std::weak_ptr<TKavMemoryTreeview> Treeview,
                                       std::weak_ptr<TKavMemoryTreeNode> Parent)
    : TKavTreeNodeBase(std::move(NodeType)), m_treeview(std::move(Treeview)),
      m_parent(std::move(Parent))
{}

QString TKavMemoryTreeNode::GetCaption() const
{
    VerifyNotDeleted();
    return m_caption;
}

void TKavMemoryTreeNode::SetCaption(const QString &Text)
{
    VerifyNotDeleted();
    m_caption = Text;
}

std::shared_ptr<TKavMemoryTreeNode> TKavMemoryTreeNode::newNode(const IKavTreeNodeTypePtr &NodeType)
{
    auto self = std::static_pointer_cast<TKavMemoryTreeNode>(shared_from_this());
    return std::make_shared<TKavMemoryTreeNode>(NodeType, m_treeview, self);
}

IKavTreeNodePtr TKavMemoryTreeNode::AddChild(const IKavTreeNodeTypePtr &NodeType)
{
    VerifyNotDeleted();
    KAV_ASSERT(NodeType, "TKavMemoryTreeNode.AddChild: no node type");
    auto node = newNode(NodeType);
    m_children.append(node);
    return node;
}

IKavTreeNodePtr TKavMemoryTreeNode::AddSibling(const IKavTreeNodeTypePtr &NodeType)
{
    VerifyNotDeleted();
    KAV_ASSERT(NodeType, "TKavMemoryTreeNode.AddSibling: no node type");
    const auto parent = m_parent.lock();
    KAV_ASSERT(parent, "TKavMemoryTreeNode.AddSibling: the root has no siblings");
    auto node = parent->newNode(NodeType);
    // The new node is inserted at this node's index, so it lands just before it: with children [A,
    // B], B.AddSibling puts the new node at index 1 and B moves to 2.
    parent->m_children.insert(parent->IndexOfChild(this), node);
    return node;
}

int TKavMemoryTreeNode::GetChildCount() const
{
    VerifyNotDeleted();
    return int(m_children.size());
}

IKavTreeNodePtr TKavMemoryTreeNode::GetChild(int Index) const
{
    VerifyNotDeleted();
    KAV_ASSERT(Index >= 0 && Index < m_children.size(),
               "TKavMemoryTreeNode.GetChild: index out of range");
    return m_children.at(Index);
}

int TKavMemoryTreeNode::IndexOfChild(const IKavTreeNode *Child) const
{
    // Linear search by identity; -1 when Child is not a direct child.
    for (int i = 0; i < m_children.size(); ++i)
        if (m_children.at(i).get() == Child)
            return i;
    return -1;
}

void TKavMemoryTreeNode::SetExpanded(bool Value)
{
    VerifyNotDeleted();
    // Children are loaded before the flag changes, so when the load throws the node stays
    // collapsed.
    if (Value)
        LoadChildrenIfNeeded();
    m_expanded = Value;
}

bool TKavMemoryTreeNode::GetSelected() const
{
    const auto tv = treeview();
    // A node whose view is gone counts as not selected rather than failing.
    return tv && tv->isSelected(this);
}

void TKavMemoryTreeNode::SetSelected(bool Value)
{
    VerifyNotDeleted();
    const auto tv = treeview();
    KAV_ASSERT(tv, "TKavMemoryTreeNode.SetSelected: no tree view");
    tv->setSelected(Self(), Value);
}

int TKavMemoryTreeNode::LoadChildren()
{
    const int created = TKavTreeNodeBase::LoadChildren();
    // Set only after the base load succeeded; when it throws the flag stays false and the next
    // expansion queries again.
    m_childrenLoaded = true;
    return created;
}

void TKavMemoryTreeNode::LoadChildrenIfNeeded()
{
    VerifyNotDeleted();
    if (!m_childrenLoaded)
        LoadChildren();
}

void TKavMemoryTreeNode::FullExpand()
{
    SetExpanded(true);
    // Loops over a copy taken after this node's own load, so changes to m_children during the
    // recursion cannot disturb the loop.
    const QList<IKavTreeNodePtr> children = m_children;
    for (const auto &child : children)
        child->FullExpand();
}

void TKavMemoryTreeNode::FullCollapse()
{
    VerifyNotDeleted();
    // Collapsing loads nothing: only children already read are walked.
    m_expanded = false;
    for (const auto &child : m_children)
        child->FullCollapse();
}

IKavTreeNodePtr TKavMemoryTreeNode::GetParent() const
{
    return m_parent.lock();
}

IKavTreeviewPtr TKavMemoryTreeNode::GetTreeview() const
{
    return m_treeview.lock();
}

bool TKavMemoryTreeNode::isAncestorOf(const IKavTreeNode *Node) const
{
    // A node counts as its own ancestor, since inSubtree answers true when Node is Root.
    return inSubtree(Node, this);
}

void TKavMemoryTreeNode::Internal_RemoveChild(const IKavTreeNodePtr &Child, bool Notify)
{
    VerifyNotDeleted();
    const int index = IndexOfChild(Child.get());
    KAV_ASSERT(index >= 0, "TKavMemoryTreeNode.Internal_RemoveChild: not a child of this node");
    const auto tv = treeview();
    // The focus before the removal is kept for the one report made at the end.
    const IKavTreeNodePtr oldFocus = tv ? tv->GetFocusedNode() : nullptr;
    // Drops the selection inside the removed subtree and tells whether the focus was in it; the
    // view's focus is not changed yet.
    const bool focusInside =
        tv && tv->forgetSubtree(static_cast<const TKavMemoryTreeNode *>(Child.get()));
    IKavTreeNodePtr newFocus;
    // New focus: the next sibling, else the previous, else this node unless it is the root.
    // Removing B from [A, B, C] focuses C; removing C focuses B; removing the root's only child
    // leaves no focus.
    if (focusInside) {
        if (index + 1 < m_children.size())
            newFocus = m_children.at(index + 1);
        else if (index > 0)
            newFocus = m_children.at(index - 1);
        else if (GetParent())
            newFocus = Self();
    }
    m_children.removeAt(index);
    // The whole removed subtree is marked deleted, so references held elsewhere fail on use.
    if (auto *internal = dynamic_cast<IKavTreeNode_Internal *>(Child.get()))
        internal->Internal_MarkDeleted();
    if (focusInside) {
        // Set quietly, so no event fires for the interim state; the report below runs from
        // oldFocus to newFocus.
        tv->setFocusQuietly(newFocus);
        // With Notify false (as in LoadChildren's rollback) the focus moves without any event.
        if (Notify)
            MaybeFireChangeNodeEvent(oldFocus, newFocus);
    }
}

void TKavMemoryTreeNode::Internal_DeleteChildren(bool Notify)
{
    VerifyNotDeleted();
    const auto tv = treeview();
    const IKavTreeNodePtr oldFocus = tv ? tv->GetFocusedNode() : nullptr;
    bool focusInside = false;
    // forgetSubtree is called first in the expression, so every child's selection is dropped even
    // after an earlier child was found to hold the focus.
    if (tv)
        for (const auto &child : m_children)
            focusInside = tv->forgetSubtree(static_cast<const TKavMemoryTreeNode *>(child.get())) ||
                          focusInside;
    // The list is moved out and cleared before the children are marked deleted, and
    // m_childrenLoaded goes false so the next expansion queries again.
    const QList<IKavTreeNodePtr> children = std::move(m_children);
    m_children.clear();
    m_childrenLoaded = false;
    for (const auto &child : children)
        if (auto *internal = dynamic_cast<IKavTreeNode_Internal *>(child.get()))
            internal->Internal_MarkDeleted();
    if (focusInside) {
        // The focus moves to this node, or to none when this node is the root.
        const IKavTreeNodePtr newFocus = GetParent() ? Self() : nullptr;
        tv->setFocusQuietly(newFocus);
        if (Notify)
            MaybeFireChangeNodeEvent(oldFocus, newFocus);
    }
}

void TKavMemoryTreeNode::Internal_ReplaceChild(const IKavTreeNodePtr &NewChild,
                                               const IKavTreeNodePtr &ExistingChild)
{
    VerifyNotDeleted();
    auto newChild = std::dynamic_pointer_cast<TKavMemoryTreeNode>(NewChild);
    KAV_ASSERT(newChild, "TKavMemoryTreeNode.Internal_ReplaceChild: not a node of this tree");
    const int index = IndexOfChild(ExistingChild.get());
    KAV_ASSERT(index >= 0,
               "TKavMemoryTreeNode.Internal_ReplaceChild: the existing node is not a child");
    // NewChild is re-linked to this node and this view and inserted just before ExistingChild,
    // which stays in the list one index later.
    newChild->m_parent = std::static_pointer_cast<TKavMemoryTreeNode>(shared_from_this());
    newChild->m_treeview = m_treeview;
    m_children.insert(index, newChild);
}

void TKavMemoryTreeNode::Internal_SortChildren(const TKavTreeNodeCompare &Compare, bool Recursive)
{
    VerifyNotDeleted();
    // Sorted in place; with Recursive, only children that implement IKavTreeNode_Internal are
    // sorted further down.
    KavSortTreeNodes(&m_children, Compare);
    if (Recursive)
        for (const auto &child : m_children)
            if (auto *internal = dynamic_cast<IKavTreeNode_Internal *>(child.get()))
                internal->Internal_SortChildren(Compare, true);
}

} // namespace kav
