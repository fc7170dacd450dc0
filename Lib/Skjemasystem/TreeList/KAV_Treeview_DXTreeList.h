#pragma once

// The metadata-driven tree shown in a tree widget. The model keeps the
// structure (child lists, node types, ids, properties); the control keeps
// what is shown (caption, expanded, selected, focused, expand button, order
// of rows), and the classes here keep the two in step.
//
// Every row of the control carries its model node in Qt::UserRole as a plain
// pointer (not counted: a row never keeps its node alive); every node other
// than the virtual root keeps its row. The root has no row of its own: its
// children are the control's top-level rows. The expand button is the row's
// child-indicator policy, and a row's children are read from the child
// queries the first time it is expanded.
//
// Children read from the queries are made as rows outside the control and
// put into it with one insertChildren per load, inside the tree view's update
// bracket (a counter over the control's setUpdatesEnabled).

#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;

namespace kav {

class TKavTreeNode_DXTreelist;
class TKavTreeRootNode_DXTreelist;

// The row of a node. Reached with dynamic_cast from an IKavTreeNode (it is
// kept apart from IKavTreeNode so that a node holds that interface once).
class IKavTreeNode_DXTreelist
{
public:
    virtual ~IKavTreeNode_DXTreelist() = default;
    virtual QTreeWidgetItem *GetDXNode() const = 0;
};

// The model node a row carries; null for a missing row or one without node.
IKavTreeNode *KavTreeListNodeOf(const QTreeWidgetItem *Item);
// The same as a shared pointer (null likewise).
IKavTreeNodePtr KavTreeListNodePtrOf(const QTreeWidgetItem *Item);
// The row of a model node; null for the root (which has none) and for nodes
// of other trees.
QTreeWidgetItem *KavTreeListItemOf(const IKavTreeNode *Node);

class TKavTreeview_DXTreeList : public TKavTreeview
{
public:
    // DBServices and TreeList asserted; the "16x16" image list of the
    // graphic-symbol provider must exist. Make it with std::make_shared.
    TKavTreeview_DXTreeList(IKavDBServicesPtr DBServices, QTreeWidget *TreeList,
                            QString SchemaName);
    ~TKavTreeview_DXTreeList() override;

    std::shared_ptr<IKavImageList> GetImageList() const override { return m_imageList; }
    void ClearSelection() override;
    bool GetHideFocusRect() const override { return m_hideFocusRect; }
    bool GetHideSelection() const override { return m_hideSelection; }
    void SetHideFocusRect(bool Value) override;
    void SetHideSelection(bool Value) override;
    QObject *GetTreeList() const override;
    bool GetMultiSelect() const override;
    void SetMultiSelect(bool Value) override;
    IKavTreeNodePtr GetSelectedNode() const override;
    // Clears the selection, then selects and focuses Node's row (null, or
    // the root, only clears).
    void SelectNode(const IKavTreeNodePtr &Node) override;
    IKavTreeNodePtr GetFocusedNode() const override;
    void SetFocusedNode(const IKavTreeNodePtr &Node) override;
    int GetSelectedCount() const override;
    IKavTreeNodeListPtr GetSelectedNodes() const override;
    void Repaint() override;
    IKavTreeNodePtr CreateRootNode(const IKavTreeNodeTypePtr &NodeType) override;

    // The control (null once it is gone).
    QTreeWidget *TreeList() const { return m_treeList; }
    const IKavDBServicesPtr &DBServices() const { return m_dbServices; }
    const QString &SchemaName() const { return m_schemaName; }
    // The icon of an image of the image list; a null icon for -1.
    QIcon IconOf(int ImageIndex) const;
    // Brackets opened on the control (nesting depth).
    int ControlUpdateCount() const { return m_controlUpdates; }

protected:
    void BeginControlUpdate() override;
    void EndControlUpdate() override;
    QString ClassName() const override { return QStringLiteral("TKavTreeview_DXTreeList"); }

private:
    void applyHideSelection();

    QPointer<QTreeWidget> m_treeList;
    IKavDBServicesPtr m_dbServices;
    QString m_schemaName;
    std::shared_ptr<IKavImageList> m_imageList;
    mutable QList<QIcon> m_icons;
    bool m_hideFocusRect = false;
    bool m_hideSelection = false;
    int m_controlUpdates = 0;
};

// What the root and the row nodes share: the children list (counted) and
// the operations that work on it.
class TKavTreeNode_DXTreelistBase : public TKavTreeNodeBase
{
public:
    using TKavTreeNodeBase::TKavTreeNodeBase;

    int GetChildCount() const override;
    IKavTreeNodePtr GetChild(int Index) const override;
    int LoadChildren() override;
    void LoadChildrenIfNeeded() override { DoLoadChildrenIfNeeded(); }
    // Depth 1 looks at the children only; 0 (or below) at the whole subtree.
    IKavTreeNodePtr FindChildByID(const QString &ID, const IKavTreeNodeTypePtr &NodeType, int Depth,
                                  bool MustExist) override;
    void Internal_RemoveChild(const IKavTreeNodePtr &Child, bool Notify) override;
    void Internal_ReplaceChild(const IKavTreeNodePtr &NewChild,
                               const IKavTreeNodePtr &ExistingChild) override;
    void SortChildren(const TKavTreeNodeCompare &Compare, bool Recursive) override;
    void Internal_SortChildren(const TKavTreeNodeCompare &Compare, bool Recursive) override;

    // Loads the children when the row shows an expand button and has no
    // child rows yet; answers the number of nodes made.
    virtual int DoLoadChildrenIfNeeded() = 0;
    // Puts the children's rows into the order of the children list.
    virtual void SyncChildOrder() = 0;
    void FullExpandChildren();
    void FullCollapseChildren();
    // The control that shows this node.
    virtual QTreeWidget *GetDXTreeList() const = 0;
    int IndexOfChild(const IKavTreeNode *Child) const;

protected:
    QList<IKavTreeNodePtr> ChildNodes() const override { return m_children; }
    // A new node of that type over a new row; the row goes into the control
    // now, or, while the children are read from the queries, with the others
    // of the load at its end.
    IKavTreeNodePtr NewChildNode(const IKavTreeNodeTypePtr &NodeType);
    // The item under which this node's children's rows hang (null: top level).
    virtual QTreeWidgetItem *ParentItemForChildren() const = 0;
    virtual std::shared_ptr<TKavTreeview_DXTreeList> DXTreeview() const = 0;
    // Puts the rows made during the load into the control, in one insert.
    void FlushPendingRows();
    bool HasPendingRow(const QTreeWidgetItem *Item) const;
    void ForgetPendingRow(const QTreeWidgetItem *Item);
    // Removes the children without notice (rows freed, nodes marked deleted).
    void RemoveAllChildren();

    QList<IKavTreeNodePtr> m_children;

private:
    friend class TKavTreeNode_DXTreelist;
    bool m_loading = false;
    QList<QTreeWidgetItem *> m_pendingRows;
};

// The virtual root: no row; its children are the top-level rows.
class TKavTreeRootNode_DXTreelist : public TKavTreeNode_DXTreelistBase
{
public:
    // All asserted; the schema name must not be empty.
    TKavTreeRootNode_DXTreelist(const IKavDBServicesPtr &DBServices,
                                const std::shared_ptr<TKavTreeview_DXTreeList> &Treeview,
                                const IKavTreeNodeTypePtr &NodeType, QTreeWidget *TreeList,
                                const QString &SchemaName);

    QString GetCaption() const override { return m_caption; }
    void SetCaption(const QString &Text) override { m_caption = Text; }
    IKavDBServicesPtr GetDBServices() const override;
    QString GetSchemaName() const override;
    bool GetExpanded() const override { return true; }
    void SetExpanded(bool) override {}
    bool GetSelected() const override { return false; }
    void SetSelected(bool) override {}
    void SetHasChildren(bool) override {}
    IKavTreeNodePtr GetParent() const override { return nullptr; }
    IKavTreeviewPtr GetTreeview() const override;
    IKavTreeNodePtr AddChild(const IKavTreeNodeTypePtr &NodeType) override;
    IKavTreeNodePtr AddSibling(const IKavTreeNodeTypePtr &NodeType) override;
    int DoLoadChildrenIfNeeded() override { return 0; }
    void FullExpand() override { FullExpandChildren(); }
    void FullCollapse() override { FullCollapseChildren(); }
    void Internal_DeleteChildren(bool Notify) override;
    void SyncChildOrder() override;
    QTreeWidget *GetDXTreeList() const override;

protected:
    QString ClassName() const override { return QStringLiteral("TKavTreeRootNode_DXTreelist"); }
    QTreeWidgetItem *ParentItemForChildren() const override { return nullptr; }
    std::shared_ptr<TKavTreeview_DXTreeList> DXTreeview() const override
    {
        return m_treeview.lock();
    }

private:
    QString m_caption;
    QPointer<QTreeWidget> m_treeList;
    std::weak_ptr<TKavTreeview_DXTreeList> m_treeview;
};

// A node with a row of its own.
class TKavTreeNode_DXTreelist : public TKavTreeNode_DXTreelistBase, public IKavTreeNode_DXTreelist
{
public:
    // Parent, NodeType and TreeListNode asserted; the row gets the node as
    // its data.
    TKavTreeNode_DXTreelist(const std::shared_ptr<TKavTreeNode_DXTreelistBase> &Parent,
                            const IKavTreeNodeTypePtr &NodeType, QTreeWidgetItem *TreeListNode);

    QString GetCaption() const override;
    void SetCaption(const QString &Text) override;
    bool GetExpanded() const override;
    void SetExpanded(bool Value) override;
    bool GetSelected() const override;
    void SetSelected(bool Value) override;
    void SetHasChildren(bool Value) override;
    IKavTreeNodePtr GetParent() const override;
    IKavTreeviewPtr GetTreeview() const override;
    IKavTreeNodePtr AddChild(const IKavTreeNodeTypePtr &NodeType) override;
    IKavTreeNodePtr AddSibling(const IKavTreeNodeTypePtr &NodeType) override;
    int DoLoadChildrenIfNeeded() override;
    void FullExpand() override;
    void FullCollapse() override;
    void Internal_DeleteChildren(bool Notify) override;
    void SyncChildOrder() override;
    QTreeWidget *GetDXTreeList() const override;
    QTreeWidgetItem *GetDXNode() const override { return m_item; }
    void InvalidateNode() override;
    void Internal_MarkDeleted() override;

    // Whether the row shows its expand button.
    bool ShowsExpandButton() const;
    // Sets the row's icon from GetImageIndex.
    void UpdateIcon();
    // Frees the row (removing it from the control) and forgets it.
    void FreeRow();
    // Puts the row into the control when it is still waiting for the end of
    // its parent's load (a handler of NodeAdded may focus or open it).
    void AttachRow();

protected:
    QString ClassName() const override { return QStringLiteral("TKavTreeNode_DXTreelist"); }
    QTreeWidgetItem *ParentItemForChildren() const override { return m_item; }
    std::shared_ptr<TKavTreeview_DXTreeList> DXTreeview() const override;

private:
    std::shared_ptr<TKavTreeNode_DXTreelistBase> parentNode() const;
    QTreeWidgetItem *row() const;

    QTreeWidgetItem *m_item;
    std::weak_ptr<TKavTreeNode_DXTreelistBase> m_parent;
};

} // namespace kav
