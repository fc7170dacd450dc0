#pragma once

// The metadata-driven tree: node types and the relations between them (rows of
// tre__nodetype and tre__barn_for_nodetype), the tree views and nodes grown
// from them, and the events through which frames and viewers follow a tree.
//
// The tree-view system holds the node types of one metadata model; the most
// recently made one is the process-wide system. The classes are in
// KAV_Treeview_Imp.h (node types, the base classes of tree views and nodes, a
// tree held in memory); the tree-list binding shows a tree in a control.
//
// Everything here is shared (std::shared_ptr). A node is owned by its parent's
// child list; it refers to its parent and tree view without owning them, and
// a node removed from the tree is marked deleted and must not be used again.
// No widgets: controls travel as QObject.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QObject;

namespace kav {

class TKAVMetaData;
class TKavMetaData_Table;
class TKavDragControlObject;
class IKavSingleTypeObjectList;
class IKavMultiTypeObjectList;

class IKavTreeNode;
class IKavTreeNodeList;
class IKavTreeview;
class IKavTreeNodeType;
class IKavTreeNodeTypeList;
class IKavTreeNodeTypeListEx;
class IKavTreeNodeChildFactory;
class IKavTreeNodeTypeHandler;
class IKavTreeNodeType_ParentChildInfo;
class IKavTreeViewSystem;
class IKavTreeviewEventSystem;
class IKavTreeviewEventHandler;
class IKavTreeview_ChangeNodeEventArgs;
class IKavTreeview_StartDragEventArgs;
class IKavTreeview_NodeAddedEventArgs;
class IKavTreeview_DragDropEventArgs;
class IKavTreeview_DragOverEventArgs;

using IKavTreeNodePtr = std::shared_ptr<IKavTreeNode>;
using IKavTreeNodeListPtr = std::shared_ptr<IKavTreeNodeList>;
using IKavTreeviewPtr = std::shared_ptr<IKavTreeview>;
using IKavTreeNodeTypePtr = std::shared_ptr<IKavTreeNodeType>;
using IKavTreeNodeTypeListPtr = std::shared_ptr<IKavTreeNodeTypeList>;
using IKavTreeNodeTypeListExPtr = std::shared_ptr<IKavTreeNodeTypeListEx>;
using IKavTreeNodeChildFactoryPtr = std::shared_ptr<IKavTreeNodeChildFactory>;
using IKavTreeNodeTypeHandlerPtr = std::shared_ptr<IKavTreeNodeTypeHandler>;
using IKavTreeNodeType_ParentChildInfoPtr = std::shared_ptr<IKavTreeNodeType_ParentChildInfo>;
using IKavTreeViewSystemPtr = std::shared_ptr<IKavTreeViewSystem>;
using IKavTreeviewEventSystemPtr = std::shared_ptr<IKavTreeviewEventSystem>;
using IKavTreeviewEventHandlerPtr = std::shared_ptr<IKavTreeviewEventHandler>;
using IKavTreeview_ChangeNodeEventArgsPtr = std::shared_ptr<IKavTreeview_ChangeNodeEventArgs>;
using IKavTreeview_StartDragEventArgsPtr = std::shared_ptr<IKavTreeview_StartDragEventArgs>;
using IKavTreeview_NodeAddedEventArgsPtr = std::shared_ptr<IKavTreeview_NodeAddedEventArgs>;
using IKavTreeview_DragDropEventArgsPtr = std::shared_ptr<IKavTreeview_DragDropEventArgs>;
using IKavTreeview_DragOverEventArgsPtr = std::shared_ptr<IKavTreeview_DragOverEventArgs>;

// Orders two nodes: negative, zero or positive.
using TKavTreeNodeCompare = std::function<int(const IKavTreeNodePtr &, const IKavTreeNodePtr &)>;

// ---------------------------------------------------------------------------
// Node types

// Anything a viewer attaches to a node type by name. A handler that is also
// an IKavTreeNodeChildFactory makes the nodes of its type wherever no
// relation query does.
class IKavTreeNodeTypeHandler
{
public:
    virtual ~IKavTreeNodeTypeHandler() = default;
};

// Makes the children of one type under a node.
class IKavTreeNodeChildFactory
{
public:
    virtual ~IKavTreeNodeChildFactory() = default;
    // Answers the number of nodes added.
    virtual int CreateChildren(const IKavTreeNodePtr &ParentNode,
                               const IKavTreeNodeTypePtr &ChildType) = 0;
    virtual bool HasChildren(const IKavTreeNodePtr &ParentNode,
                             const IKavTreeNodeTypePtr &ChildType) = 0;
};

// One relation row that carries SQL: the children of a parent type.
class IKavTreeNodeType_ParentChildInfo
{
public:
    virtual ~IKavTreeNodeType_ParentChildInfo() = default;
    virtual int GetChildNodeTypeID() const = 0;
    // BARN_QUERY without its marked sections.
    virtual QString GetChildrenQuery() const = 0;
    // BARN_QUERY with only the markers removed; empty when it had no markup.
    virtual QString GetRefreshQuery() const = 0;
    virtual QString GetHasChildrenQuery() const = 0;
    // The relation itself when it has a children query, else null.
    virtual IKavTreeNodeChildFactoryPtr GetChildFactory() = 0;
};

class IKavTreeNodeType
{
public:
    virtual ~IKavTreeNodeType() = default;
    virtual QString GetName() const = 0;
    virtual IKavTreeNodeTypeHandlerPtr GetHandler() const = 0;
    // The types that appear under this one, in relation order (duplicates kept).
    virtual IKavTreeNodeTypeListPtr GetChildTypes() const = 0;
    virtual int GetID() const = 0;
    // The table's id; 0 without a table.
    virtual int GetTableID() const = 0;
    virtual TKavMetaData_Table *GetTable() const = 0;
    virtual QString GetImageName() const = 0;
    // An empty name clears the symbol; any other must name a graphic symbol.
    virtual void SetImageName(const QString &Name) = 0;
    virtual std::shared_ptr<IKAVGraphicSymbol> GetGraphicSymbol() const = 0;
    // The display name, or the name when that is empty.
    virtual QString GetDisplayName() const = 0;
    virtual void SetDisplayName(const QString &Text) = 0;
    // The first relation to ChildType (asserted); null when none.
    virtual IKavTreeNodeType_ParentChildInfoPtr
    GetParentChildInfo(const IKavTreeNodeTypePtr &ChildType) const = 0;
    virtual void AddParentChildInfo(const IKavTreeNodeType_ParentChildInfoPtr &Info) = 0;
    // Called on the child type: the relation from ParentNode's type, else a
    // handler that makes children, else null.
    virtual IKavTreeNodeChildFactoryPtr GetChildFactory(const IKavTreeNodePtr &ParentNode) = 0;
    // Adds the nodes of this type under ParentNode; answers how many.
    virtual int CreateChildNodes(const IKavTreeNodePtr &ParentNode) = 0;
};

class IKavTreeNodeType_Internal : public IKavTreeNodeType
{
public:
    virtual void SetHandler(const IKavTreeNodeTypeHandlerPtr &Handler) = 0;
};

class IKavTreeNodeTypeList
{
public:
    virtual ~IKavTreeNodeTypeList() = default;
    virtual int Count() const = 0;
    // In insertion order.
    virtual IKavTreeNodeTypePtr Get(int Index) const = 0;
    virtual void Add(const IKavTreeNodeTypePtr &NodeType) = 0;
};

class IKavTreeNodeTypeListEx : public IKavTreeNodeTypeList
{
public:
    // The first type with that id; null when none.
    virtual IKavTreeNodeTypePtr FindByID(int ID, bool MustExist) const = 0;
    // Ignoring letter case; null when none, or with MustExist the error
    // "Klarte ikke finne nodeType: ...".
    virtual IKavTreeNodeTypePtr FindByName(const QString &Name, bool MustExist) const = 0;
};

// The node types of one model.
class IKavTreeViewSystem
{
public:
    virtual ~IKavTreeViewSystem() = default;
    virtual IKavTreeNodeTypePtr FindNodeTypeByID(int ID, bool MustExist) const = 0;
    virtual IKavTreeNodeTypePtr FindNodeTypeByName(const QString &Name, bool MustExist) const = 0;
    // Reads the node types and their relations.
    virtual void LoadNodeTypes(const IKavDBServicesPtr &DBServices) = 0;
    // Attaches Handler to the type of that name: before the load it waits,
    // after it a name without type leaves only a trace warning.
    virtual void RegisterNodeTypeHandler(const QString &Name,
                                         const IKavTreeNodeTypeHandlerPtr &Handler) = 0;
    // A new type with id -1, that name and no table.
    virtual IKavTreeNodeTypePtr AddNodeType(const QString &Name) = 0;
};

// Makes the tree-view system of a model made without the meta controller's
// factory (asserted) and makes it the process-wide one: it knows no node
// types and raises an internal error when asked for one. (The model's own
// factory makes the real kind.)
IKavTreeViewSystemPtr KavTreeview_CreateTreeViewSystem(TKAVMetaData *MetaData);
void KavTreeview_SetTreeViewSystem(IKavTreeViewSystemPtr System);
// The process-wide system; a failed precondition when none was ever set.
IKavTreeViewSystemPtr KavTreeview_GetTreeViewSystem();

// ---------------------------------------------------------------------------
// Tree views and nodes

class IKavTreeNodeList
{
public:
    virtual ~IKavTreeNodeList() = default;
    virtual int Count() const = 0;
    virtual IKavTreeNodePtr GetNode(int Index) const = 0;
};

class IKavTreeNodeList_Internal : public IKavTreeNodeList
{
public:
    virtual void Add(const IKavTreeNodePtr &Node) = 0;
};

class IKavTreeview
{
public:
    virtual ~IKavTreeview() = default;
    virtual IKavTreeviewEventSystemPtr GetEventSystem() const = 0;
    // The images of the nodes.
    virtual std::shared_ptr<IKavImageList> GetImageList() const = 0;
    virtual void ClearSelection() = 0;
    virtual bool GetHideFocusRect() const = 0;
    virtual bool GetHideSelection() const = 0;
    virtual void SetHideFocusRect(bool Value) = 0;
    virtual void SetHideSelection(bool Value) = 0;
    // The control that shows the tree; null for a tree without one.
    virtual QObject *GetTreeList() const = 0;
    virtual bool GetMultiSelect() const = 0;
    virtual void SetMultiSelect(bool Value) = 0;
    virtual QString GetName() const = 0;
    // Null before a root is made.
    virtual IKavTreeNodePtr GetRootNode() const = 0;
    // The first selected node, else the focused one, else null.
    virtual IKavTreeNodePtr GetSelectedNode() const = 0;
    virtual void SelectNode(const IKavTreeNodePtr &Node) = 0;
    virtual IKavTreeNodePtr GetFocusedNode() const = 0;
    // Null unfocuses. A change of focus fires ChangeNode.
    virtual void SetFocusedNode(const IKavTreeNodePtr &Node) = 0;
    virtual bool IsUpdating() const = 0;
    virtual int GetSelectedCount() const = 0;
    virtual IKavTreeNodeListPtr GetSelectedNodes() const = 0;
    // Replaces the tree by a new root of that type and loads its children.
    virtual void SetRootNodeType(const IKavTreeNodeTypePtr &NodeType) = 0;
    virtual void Repaint() = 0;
    // Makes and keeps a new root node.
    virtual IKavTreeNodePtr CreateRootNode(const IKavTreeNodeTypePtr &NodeType) = 0;
    // The update bracket: ChangeNode notifications inside it are reported
    // once, at the outermost EndUpdate.
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
};

class IKavTreeview_Internal : public IKavTreeview
{
public:
    // Focuses Node without a ChangeNode event.
    virtual void FocusNodeSilently(const IKavTreeNodePtr &Node) = 0;
    virtual bool GetIgnoreNextChangeNode() const = 0;
    virtual void SetIgnoreNextChangeNode(bool Value) = 0;
    virtual void SetChangeNodePending() = 0;
};

class IKavTreeNode
{
public:
    virtual ~IKavTreeNode() = default;

    // -1 when the node shows no image.
    virtual int GetImageIndex() const = 0;
    virtual std::shared_ptr<IKAVGraphicSymbol> GetGraphicSymbol() const = 0;
    virtual void SetGraphicSymbol(const std::shared_ptr<IKAVGraphicSymbol> &Symbol) = 0;
    virtual QString GetImageName() const = 0;
    virtual void SetImageName(const QString &Name) = 0;
    virtual IKavTreeNodeTypePtr GetNodeType() const = 0;
    virtual QString GetID() const = 0;
    virtual QString GetCaption() const = 0;
    // Own value, else the parent's.
    virtual IKavDBServicesPtr GetDBServices() const = 0;
    virtual QString GetSchemaName() const = 0;
    virtual IKavDBServicesPtr GetOwnDBServices() const = 0;
    virtual QString GetOwnSchemaName() const = 0;
    virtual int GetTableID() const = 0;
    virtual void SortChildren(const TKavTreeNodeCompare &Compare, bool Recursive) = 0;
    // The descendant within Depth levels (1: the children; 0 or less: at any
    // depth) with that id and, when NodeType is given, that type; loads
    // children as needed. A node's children are looked at before anything
    // below them.
    virtual IKavTreeNodePtr FindChildByID(const QString &ID, const IKavTreeNodeTypePtr &NodeType,
                                          int Depth, bool MustExist) = 0;
    virtual void SetDBServices(const IKavDBServicesPtr &DBServices) = 0;
    virtual void SetSchemaName(const QString &Name) = 0;
    virtual void SetCaption(const QString &Text) = 0;
    virtual void SetID(const QString &ID) = 0;
    // A new last child of that type.
    virtual IKavTreeNodePtr AddChild(const IKavTreeNodeTypePtr &NodeType) = 0;
    // A new node of that type just before this one, under the same parent
    // (where a tree list inserts a row).
    virtual IKavTreeNodePtr AddSibling(const IKavTreeNodeTypePtr &NodeType) = 0;
    virtual std::shared_ptr<void> GetData() const = 0;
    virtual void SetData(const std::shared_ptr<void> &Data) = 0;
    virtual int GetChildCount() const = 0;
    virtual IKavTreeNodePtr GetChild(int Index) const = 0;
    virtual bool GetExpanded() const = 0;
    virtual void SetExpanded(bool Value) = 0;
    virtual bool GetSelected() const = 0;
    virtual void SetSelected(bool Value) = 0;
    // The extra columns of the node's row.
    virtual std::shared_ptr<IKavProperties> GetProperties() const = 0;

    // Runs the child queries: answers the number of nodes made.
    virtual int LoadChildren() = 0;
    // LoadChildren the first time only (expansion).
    virtual void LoadChildrenIfNeeded() = 0;
    virtual int AddChildrenFromQuery(const QString &Query,
                                     const IKavTreeNodeTypePtr &ChildType) = 0;
    virtual bool QueryHasChildren(const QString &Query) = 0;
    // Reads this node again through its relation's refresh query.
    virtual void RefreshNode() = 0;
    virtual void ReloadChildren() = 0;
    virtual void FullExpand() = 0;
    virtual void FullCollapse() = 0;
    // Null for the root.
    virtual IKavTreeNodePtr GetParent() const = 0;
    // Whether the node has or would get children (decides the expand button).
    virtual bool HasChildren() = 0;
    virtual IKavTreeviewPtr GetTreeview() const = 0;
    // The node type's table; null without one.
    virtual TKavMetaData_Table *GetTable() const = 0;
    // The expand button.
    virtual void SetHasChildren(bool Value) = 0;
    // Focuses this node without a ChangeNode event.
    virtual void Focus() = 0;
    // Removes this node from its parent (the root: its children).
    virtual void Delete() = 0;
    virtual void DeleteChildren() = 0;
};

class IKavTreeNode_Internal : public IKavTreeNode
{
public:
    virtual void Internal_RemoveChild(const IKavTreeNodePtr &Child, bool Notify) = 0;
    virtual void Internal_DeleteChildren(bool Notify) = 0;
    // Puts NewChild at ExistingChild's position; ExistingChild moves one on.
    virtual void Internal_ReplaceChild(const IKavTreeNodePtr &NewChild,
                                       const IKavTreeNodePtr &ExistingChild) = 0;
    virtual void Internal_SortChildren(const TKavTreeNodeCompare &Compare, bool Recursive) = 0;
    virtual void Internal_MarkDeleted() = 0;
    virtual void Internal_MarkChildrenDeleted() = 0;
};

// ---------------------------------------------------------------------------
// Events

// Where a drag is relative to a target.
enum class TKavDragState { dsDragEnter, dsDragLeave, dsDragMove };

class IKavTreeview_ChangeNodeEventArgs
{
public:
    virtual ~IKavTreeview_ChangeNodeEventArgs() = default;
    virtual IKavTreeNodePtr GetOldNode() const = 0;
    virtual IKavTreeNodePtr GetNewNode() const = 0;
};

class IKavTreeview_StartDragEventArgs
{
public:
    virtual ~IKavTreeview_StartDragEventArgs() = default;
    // Not owned: drag objects live for the drag (TKavDragControlObject::Create).
    virtual TKavDragControlObject *GetDragObject() const = 0;
    virtual void SetDragObject(TKavDragControlObject *DragObject) = 0;
};

class IKavTreeview_NodeAddedEventArgs
{
public:
    virtual ~IKavTreeview_NodeAddedEventArgs() = default;
    virtual IKavTreeNodePtr GetNode() const = 0;
};

class IKavTreeview_DragDropEventArgs
{
public:
    virtual ~IKavTreeview_DragDropEventArgs() = default;
    // The drag object of the drag; null for a drag from outside the program.
    virtual TKavDragControlObject *GetSource() const = 0;
    // The tree view a tree drag came from; null for any other drag.
    virtual IKavTreeviewPtr GetSourceTreeview() const = 0;
    virtual int GetX() const = 0;
    virtual int GetY() const = 0;
    virtual std::shared_ptr<IKavSingleTypeObjectList> GetSingleTypeObjectList() const = 0;
    virtual std::shared_ptr<IKavMultiTypeObjectList> GetMultiTypeObjectList() const = 0;
};

class IKavTreeview_DragOverEventArgs : public IKavTreeview_DragDropEventArgs
{
public:
    virtual bool GetAccept() const = 0;
    virtual TKavDragState GetState() const = 0;
    virtual void SetAccept(bool Value) = 0;
};

// Treeview is the tree view of the event; Sender the control, or null.
class IKavTreeviewEventTrigger
{
public:
    virtual ~IKavTreeviewEventTrigger() = default;
    virtual void FireClick(const IKavTreeviewPtr &Treeview, QObject *Sender) = 0;
    // Force: report even inside an update bracket.
    virtual void FireChangeNode(const IKavTreeviewPtr &Treeview, QObject *Sender,
                                const IKavTreeview_ChangeNodeEventArgsPtr &Args, bool Force) = 0;
    virtual void FireStartDrag(const IKavTreeviewPtr &Treeview, QObject *Sender,
                               const IKavTreeview_StartDragEventArgsPtr &Args) = 0;
    // Accepted when any handler accepts.
    virtual void FireDragOver(const IKavTreeviewPtr &Treeview, QObject *Sender,
                              const IKavTreeview_DragOverEventArgsPtr &Args) = 0;
    virtual void FireDragDrop(const IKavTreeviewPtr &Treeview, QObject *Sender,
                              const IKavTreeview_DragDropEventArgsPtr &Args) = 0;
    virtual void FireNodeAdded(const IKavTreeviewPtr &Treeview, QObject *Sender,
                               const IKavTreeview_NodeAddedEventArgsPtr &Args) = 0;
};

class IKavTreeviewEventSystem : public IKavTreeviewEventTrigger
{
public:
    // Handlers are called in registration order; one added twice is called twice.
    virtual void AddHandler(const IKavTreeviewEventHandlerPtr &Handler) = 0;
    // Removes the first occurrence; false when it was not there.
    virtual bool RemoveHandler(const IKavTreeviewEventHandlerPtr &Handler) = 0;
};

class IKavTreeviewEventHandler
{
public:
    virtual ~IKavTreeviewEventHandler() = default;
    virtual void OnClick(const IKavTreeviewPtr &Treeview, QObject *Sender) = 0;
    virtual void OnChangeNode(const IKavTreeviewPtr &Treeview, QObject *Sender,
                              const IKavTreeview_ChangeNodeEventArgsPtr &Args) = 0;
    virtual void OnStartDrag(const IKavTreeviewPtr &Treeview, QObject *Sender,
                             const IKavTreeview_StartDragEventArgsPtr &Args) = 0;
    virtual void OnDragOver(const IKavTreeviewPtr &Treeview, QObject *Sender,
                            const IKavTreeview_DragOverEventArgsPtr &Args) = 0;
    virtual void OnDragDrop(const IKavTreeviewPtr &Treeview, QObject *Sender,
                            const IKavTreeview_DragDropEventArgsPtr &Args) = 0;
    virtual void OnNodeAdded(const IKavTreeviewPtr &Treeview, QObject *Sender,
                             const IKavTreeview_NodeAddedEventArgsPtr &Args) = 0;
};

} // namespace kav
