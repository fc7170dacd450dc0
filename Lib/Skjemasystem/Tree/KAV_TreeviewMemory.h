#pragma once

// A metadata-driven tree held in memory, without a control: the nodes, the
// focus and the selection that a tree list would keep. Code that grows or
// walks a tree without showing it uses it (and the tests do); it behaves as
// the tree-list binding does where the binding's control decides nothing
// (a focus change fires ChangeNode; removing the focused node moves the
// focus to a neighbour and reports it).

#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"

#include <QList>

#include <memory>

namespace kav {

class TKavMemoryTreeNode;

class TKavMemoryTreeview : public TKavTreeview
{
public:
    // A new tree view (make it with Create: it is shared).
    static std::shared_ptr<TKavMemoryTreeview> Create();
    TKavMemoryTreeview() = default;

    std::shared_ptr<IKavImageList> GetImageList() const override;
    void SetImageList(std::shared_ptr<IKavImageList> Images) { m_images = std::move(Images); }
    void ClearSelection() override;
    bool GetHideFocusRect() const override { return m_hideFocusRect; }
    bool GetHideSelection() const override { return m_hideSelection; }
    void SetHideFocusRect(bool Value) override { m_hideFocusRect = Value; }
    void SetHideSelection(bool Value) override { m_hideSelection = Value; }
    QObject *GetTreeList() const override { return nullptr; }
    bool GetMultiSelect() const override { return m_multiSelect; }
    void SetMultiSelect(bool Value) override;
    IKavTreeNodePtr GetSelectedNode() const override;
    void SelectNode(const IKavTreeNodePtr &Node) override;
    IKavTreeNodePtr GetFocusedNode() const override { return m_focused; }
    void SetFocusedNode(const IKavTreeNodePtr &Node) override;
    int GetSelectedCount() const override { return int(m_selected.size()); }
    IKavTreeNodeListPtr GetSelectedNodes() const override;
    void Repaint() override {}
    IKavTreeNodePtr CreateRootNode(const IKavTreeNodeTypePtr &NodeType) override;

    // Brackets opened on the "control" (for tests of the bracket).
    int ControlUpdateCount() const { return m_controlUpdates; }

protected:
    void BeginControlUpdate() override { ++m_controlUpdates; }
    void EndControlUpdate() override { --m_controlUpdates; }
    QString ClassName() const override { return QStringLiteral("TKavMemoryTreeview"); }

private:
    friend class TKavMemoryTreeNode;
    void setSelected(const IKavTreeNodePtr &Node, bool Value);
    bool isSelected(const IKavTreeNode *Node) const;
    // Forgets the selection inside the subtree of Node; answers whether the
    // focused node is in it.
    bool forgetSubtree(const TKavMemoryTreeNode *Node);
    void setFocusQuietly(const IKavTreeNodePtr &Node) { m_focused = Node; }

    std::shared_ptr<IKavImageList> m_images;
    bool m_hideFocusRect = false;
    bool m_hideSelection = false;
    bool m_multiSelect = false;
    IKavTreeNodePtr m_focused;
    QList<IKavTreeNodePtr> m_selected;
    int m_controlUpdates = 0;
};

class TKavMemoryTreeNode : public TKavTreeNodeBase
{
public:
    TKavMemoryTreeNode(IKavTreeNodeTypePtr NodeType, std::weak_ptr<TKavMemoryTreeview> Treeview,
                       std::weak_ptr<TKavMemoryTreeNode> Parent);

    QString GetCaption() const override;
    void SetCaption(const QString &Text) override;
    IKavTreeNodePtr AddChild(const IKavTreeNodeTypePtr &NodeType) override;
    IKavTreeNodePtr AddSibling(const IKavTreeNodeTypePtr &NodeType) override;
    int GetChildCount() const override;
    IKavTreeNodePtr GetChild(int Index) const override;
    bool GetExpanded() const override { return m_expanded; }
    void SetExpanded(bool Value) override;
    bool GetSelected() const override;
    void SetSelected(bool Value) override;
    int LoadChildren() override;
    void LoadChildrenIfNeeded() override;
    void FullExpand() override;
    void FullCollapse() override;
    IKavTreeNodePtr GetParent() const override;
    IKavTreeviewPtr GetTreeview() const override;
    void SetHasChildren(bool Value) override { m_hasChildrenButton = Value; }
    void Internal_RemoveChild(const IKavTreeNodePtr &Child, bool Notify) override;
    void Internal_DeleteChildren(bool Notify) override;
    void Internal_ReplaceChild(const IKavTreeNodePtr &NewChild,
                               const IKavTreeNodePtr &ExistingChild) override;
    void Internal_SortChildren(const TKavTreeNodeCompare &Compare, bool Recursive) override;

    // The expand button as SetHasChildren left it.
    bool ShowsExpandButton() const { return m_hasChildrenButton; }
    bool ChildrenLoaded() const { return m_childrenLoaded; }
    int IndexOfChild(const IKavTreeNode *Child) const;

protected:
    QString ClassName() const override { return QStringLiteral("TKavMemoryTreeNode"); }
    QList<IKavTreeNodePtr> ChildNodes() const override { return m_children; }

private:
    std::shared_ptr<TKavMemoryTreeview> treeview() const { return m_treeview.lock(); }
    std::shared_ptr<TKavMemoryTreeNode> newNode(const IKavTreeNodeTypePtr &NodeType);
    bool isAncestorOf(const IKavTreeNode *Node) const;

    std::weak_ptr<TKavMemoryTreeview> m_treeview;
    std::weak_ptr<TKavMemoryTreeNode> m_parent;
    QString m_caption;
    QList<IKavTreeNodePtr> m_children;
    bool m_expanded = false;
    bool m_hasChildrenButton = false;
    bool m_childrenLoaded = false;
};

} // namespace kav
