#pragma once

// The classes of the metadata-driven tree: node types and their relations,
// the tree-view system that loads them, the markup and placeholders of the
// child queries, the base classes of tree views and nodes (update bracket,
// deferred ChangeNode, deletion marks, the node algorithms that run the child
// queries) and the event system. A tree held in memory is in
// KAV_TreeviewMemory.h; the tree-list binding derives from the same bases.

#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/SqlStatement.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kav {

class DbQuery;
class IKAVMetaData;
class IKavGraphicSymbolProvider;

// ---------------------------------------------------------------------------
// Child queries: markup and placeholders

// BARN_QUERY holds sections "[%% ... %%]" that belong to the refresh query
// only (where the condition on the node's own id goes).

// The children query: the query without its marked sections. An opener
// without a closer after it, a closer without an opener before it and an
// opener inside a section raise "Ubalansert [%%...%%] markering i
// treeview-query: " with the query (and Context, when given, on a line after it).
QString KavTreeview_RemoveMarkedSections(const QString &Query, const QString &Context = QString());
// The refresh query: the query with only the markers removed.
QString KavTreeview_RemoveMarkers(const QString &Query);

// The names the placeholders are bound under.
inline QString kavTreeParentIDBind()
{
    return QStringLiteral("kav_tre_forelder_id");
}
inline QString kavTreeIDBind()
{
    return QStringLiteral("kav_tre_id");
}

// The statement of a child query: "[%ParentID%]" (and "[%ID%]" when ID is
// given) in any letter case become bind variables carrying the ids, so an id
// never changes the SQL. A placeholder written inside a quoted literal or
// quoted name becomes the id quoted for that place instead; one inside a
// comment stays as it is. "[%ID%]" stays untouched when ID is not given.
SqlStatement KavTreeview_PrepareQuery(const QString &Query, const QString &ParentID,
                                      const std::optional<QString> &ID,
                                      const QString &Origin = QString());

// ---------------------------------------------------------------------------
// Node types

class TKavWeaklyReferencedTreeNodeTypeList;

class TKavTreeNodeType : public IKavTreeNodeType_Internal,
                         public std::enable_shared_from_this<TKavTreeNodeType>
{
public:
    // Table may be null.
    TKavTreeNodeType(int ID, const QString &Name, TKavMetaData_Table *Table);

    QString GetName() const override { return m_name; }
    IKavTreeNodeTypeHandlerPtr GetHandler() const override { return m_handler; }
    IKavTreeNodeTypeListPtr GetChildTypes() const override;
    int GetID() const override { return m_id; }
    int GetTableID() const override;
    TKavMetaData_Table *GetTable() const override { return m_table; }
    QString GetImageName() const override { return m_imageName; }
    void SetImageName(const QString &Name) override;
    std::shared_ptr<IKAVGraphicSymbol> GetGraphicSymbol() const override { return m_graphicSymbol; }
    QString GetDisplayName() const override;
    void SetDisplayName(const QString &Text) override { m_displayName = Text; }
    IKavTreeNodeType_ParentChildInfoPtr
    GetParentChildInfo(const IKavTreeNodeTypePtr &ChildType) const override;
    void AddParentChildInfo(const IKavTreeNodeType_ParentChildInfoPtr &Info) override;
    IKavTreeNodeChildFactoryPtr GetChildFactory(const IKavTreeNodePtr &ParentNode) override;
    int CreateChildNodes(const IKavTreeNodePtr &ParentNode) override;
    void SetHandler(const IKavTreeNodeTypeHandlerPtr &Handler) override { m_handler = Handler; }

    // The relations from this type that carry SQL, in load order.
    const QList<IKavTreeNodeType_ParentChildInfoPtr> &ParentChildInfos() const
    {
        return m_parentChildInfos;
    }

private:
    int m_id;
    QString m_name;
    QString m_displayName;
    QString m_imageName;
    std::shared_ptr<IKAVGraphicSymbol> m_graphicSymbol;
    IKavTreeNodeTypeHandlerPtr m_handler;
    std::shared_ptr<TKavWeaklyReferencedTreeNodeTypeList> m_childTypes;
    QList<IKavTreeNodeType_ParentChildInfoPtr> m_parentChildInfos;
    TKavMetaData_Table *m_table;
};

// One relation row that carries SQL; it is the child factory of its children query.
class TKavTreeNodeType_ParentChildInfo
    : public IKavTreeNodeType_ParentChildInfo,
      public IKavTreeNodeChildFactory,
      public std::enable_shared_from_this<TKavTreeNodeType_ParentChildInfo>
{
public:
    TKavTreeNodeType_ParentChildInfo(int ParentNodeTypeID, int ChildNodeTypeID,
                                     const QString &RefreshQuery, const QString &ChildrenQuery,
                                     const QString &HasChildrenQuery);

    int GetParentNodeTypeID() const { return m_parentNodeTypeID; }
    int GetChildNodeTypeID() const override { return m_childNodeTypeID; }
    QString GetChildrenQuery() const override { return m_childrenQuery; }
    QString GetRefreshQuery() const override { return m_refreshQuery; }
    QString GetHasChildrenQuery() const override { return m_hasChildrenQuery; }
    IKavTreeNodeChildFactoryPtr GetChildFactory() override;

    int CreateChildren(const IKavTreeNodePtr &ParentNode,
                       const IKavTreeNodeTypePtr &ChildType) override;
    bool HasChildren(const IKavTreeNodePtr &ParentNode,
                     const IKavTreeNodeTypePtr &ChildType) override;

private:
    int m_parentNodeTypeID;
    int m_childNodeTypeID;
    QString m_refreshQuery;
    QString m_childrenQuery;
    QString m_hasChildrenQuery;
};

// Holds the node types (the system's list), with a name index sorted on demand.
class TKavStronglyReferencedTreeNodeTypeList : public IKavTreeNodeTypeListEx
{
public:
    int Count() const override { return int(m_items.size()); }
    IKavTreeNodeTypePtr Get(int Index) const override;
    void Add(const IKavTreeNodeTypePtr &NodeType) override;
    IKavTreeNodeTypePtr FindByID(int ID, bool MustExist) const override;
    IKavTreeNodeTypePtr FindByName(const QString &Name, bool MustExist) const override;

private:
    QList<IKavTreeNodeTypePtr> m_items;
    mutable bool m_needsSort = false;
    mutable QList<QPair<QString, IKavTreeNodeType *>> m_nameIndex;
};

// Refers to node types without keeping them alive (the system's list does).
class TKavWeaklyReferencedTreeNodeTypeList : public IKavTreeNodeTypeList
{
public:
    int Count() const override { return int(m_items.size()); }
    IKavTreeNodeTypePtr Get(int Index) const override;
    void Add(const IKavTreeNodeTypePtr &NodeType) override;

private:
    QList<std::weak_ptr<IKavTreeNodeType>> m_items;
};

// The node types of one model.
class TKavTreeViewSystem : public IKavTreeViewSystem
{
public:
    // MetaData asserted; not owned.
    explicit TKavTreeViewSystem(IKAVMetaData *MetaData);
    ~TKavTreeViewSystem() override;

    IKavTreeNodeTypePtr FindNodeTypeByID(int ID, bool MustExist) const override;
    IKavTreeNodeTypePtr FindNodeTypeByName(const QString &Name, bool MustExist) const override;
    void LoadNodeTypes(const IKavDBServicesPtr &DBServices) override;
    void RegisterNodeTypeHandler(const QString &Name,
                                 const IKavTreeNodeTypeHandlerPtr &Handler) override;
    IKavTreeNodeTypePtr AddNodeType(const QString &Name) override;

    bool IsLoaded() const { return m_loaded; }
    const IKavTreeNodeTypeListExPtr &NodeTypes() const { return m_nodeTypes; }

private:
    void attachHandler(const QString &Name, const IKavTreeNodeTypeHandlerPtr &Handler);

    IKavTreeNodeTypeListExPtr m_nodeTypes;
    std::vector<QPair<QString, IKavTreeNodeTypeHandlerPtr>> m_pendingHandlers;
    bool m_loaded = false;
    IKAVMetaData *m_metaData;
};

// The real tree-view system of a model, for the model's service factories
// (KavMetaDataServiceFactories::treeViewSystem); the model makes it the
// process-wide one.
IKavTreeViewSystemPtr KavTreeview_NewTreeViewSystem(TKAVMetaData &MetaData);

// ---------------------------------------------------------------------------
// Node lists and sorting

class TKavTreeNodeList : public IKavTreeNodeList_Internal
{
public:
    int Count() const override { return int(m_items.size()); }
    IKavTreeNodePtr GetNode(int Index) const override;
    void Add(const IKavTreeNodePtr &Node) override;

private:
    QList<IKavTreeNodePtr> m_items;
};

// Quicksort in place (the order of equal nodes is not kept); nothing for a
// missing or empty list.
void KavSortTreeNodes(QList<IKavTreeNodePtr> *List, const TKavTreeNodeCompare &Compare);

// ---------------------------------------------------------------------------
// What the user opened

// The open rows of a tree and its focused node, each as the steps (node type
// and id) from the root down, so that a tree read again from the database
// can be shown as the user left it.
struct TKavTreeviewShownState
{
    using Path = QList<QPair<IKavTreeNodeTypePtr, QString>>;
    // Parents before their children.
    QList<Path> Expanded;
    Path Focused;
};
// Only rows the user can see count: an open row under a closed one is left.
TKavTreeviewShownState KavTreeview_ShownState(const IKavTreeview &Treeview);
// Opens again the rows that are still there (reading their children as the
// user's opening would) and focuses the node again when it is still there;
// what is gone is skipped.
void KavTreeview_RestoreShownState(IKavTreeview &Treeview, const TKavTreeviewShownState &State);

// ---------------------------------------------------------------------------
// Events

class TKavTreeview_ChangeNodeEventArgs : public IKavTreeview_ChangeNodeEventArgs
{
public:
    TKavTreeview_ChangeNodeEventArgs(IKavTreeNodePtr OldNode, IKavTreeNodePtr NewNode)
        : m_oldNode(std::move(OldNode)), m_newNode(std::move(NewNode))
    {}
    IKavTreeNodePtr GetOldNode() const override { return m_oldNode; }
    IKavTreeNodePtr GetNewNode() const override { return m_newNode; }

private:
    IKavTreeNodePtr m_oldNode;
    IKavTreeNodePtr m_newNode;
};

class TKavTreeview_StartDragEventArgs : public IKavTreeview_StartDragEventArgs
{
public:
    TKavDragControlObject *GetDragObject() const override { return m_dragObject; }
    void SetDragObject(TKavDragControlObject *DragObject) override { m_dragObject = DragObject; }

private:
    TKavDragControlObject *m_dragObject = nullptr;
};

class TKavTreeview_NodeAddedEventArgs : public IKavTreeview_NodeAddedEventArgs
{
public:
    // Node asserted.
    explicit TKavTreeview_NodeAddedEventArgs(IKavTreeNodePtr Node);
    IKavTreeNodePtr GetNode() const override { return m_node; }

private:
    IKavTreeNodePtr m_node;
};

// The handlers of one tree view. Each event goes to the handlers registered
// when it starts, so a handler may add or remove handlers (itself too) while
// it is called.
class TKavTreeviewEventSystem : public IKavTreeviewEventSystem
{
public:
    void FireClick(const IKavTreeviewPtr &Treeview, QObject *Sender) override;
    void FireChangeNode(const IKavTreeviewPtr &Treeview, QObject *Sender,
                        const IKavTreeview_ChangeNodeEventArgsPtr &Args, bool Force) override;
    void FireStartDrag(const IKavTreeviewPtr &Treeview, QObject *Sender,
                       const IKavTreeview_StartDragEventArgsPtr &Args) override;
    void FireDragOver(const IKavTreeviewPtr &Treeview, QObject *Sender,
                      const IKavTreeview_DragOverEventArgsPtr &Args) override;
    void FireDragDrop(const IKavTreeviewPtr &Treeview, QObject *Sender,
                      const IKavTreeview_DragDropEventArgsPtr &Args) override;
    void FireNodeAdded(const IKavTreeviewPtr &Treeview, QObject *Sender,
                       const IKavTreeview_NodeAddedEventArgsPtr &Args) override;
    void AddHandler(const IKavTreeviewEventHandlerPtr &Handler) override;
    bool RemoveHandler(const IKavTreeviewEventHandlerPtr &Handler) override;

    int HandlerCount() const { return int(m_handlers.size()); }

private:
    QList<IKavTreeviewEventHandlerPtr> m_handlers;
};

// A handler that overrides only what it needs.
class TKavTreeviewEventHandlerBase : public IKavTreeviewEventHandler
{
public:
    void OnClick(const IKavTreeviewPtr &, QObject *) override {}
    void OnChangeNode(const IKavTreeviewPtr &, QObject *,
                      const IKavTreeview_ChangeNodeEventArgsPtr &) override
    {}
    void OnStartDrag(const IKavTreeviewPtr &, QObject *,
                     const IKavTreeview_StartDragEventArgsPtr &) override
    {}
    void OnDragOver(const IKavTreeviewPtr &, QObject *,
                    const IKavTreeview_DragOverEventArgsPtr &) override
    {}
    void OnDragDrop(const IKavTreeviewPtr &, QObject *,
                    const IKavTreeview_DragDropEventArgsPtr &) override
    {}
    void OnNodeAdded(const IKavTreeviewPtr &, QObject *,
                     const IKavTreeview_NodeAddedEventArgsPtr &) override
    {}
};

// Fires NodeAdded for Node on its tree view (Sender null).
void KavTreeview_FireNodeAdded(const IKavTreeNodePtr &Node);

// ---------------------------------------------------------------------------
// Base classes

// The base of tree views: event system, update bracket with the deferred
// ChangeNode, the silent focus. Make tree views with std::make_shared.
class TKavTreeview : public IKavTreeview_Internal, public std::enable_shared_from_this<TKavTreeview>
{
public:
    // The process-wide graphic-symbol provider must exist (asserted).
    TKavTreeview();
    ~TKavTreeview() override;

    IKavTreeviewEventSystemPtr GetEventSystem() const override;
    QString GetName() const override { return m_name; }
    IKavTreeNodePtr GetRootNode() const override { return m_rootNode; }
    bool IsUpdating() const override { return m_updateCount > 0; }
    void SetRootNodeType(const IKavTreeNodeTypePtr &NodeType) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void FocusNodeSilently(const IKavTreeNodePtr &Node) override;
    bool GetIgnoreNextChangeNode() const override { return m_ignoreNextChangeNode; }
    void SetIgnoreNextChangeNode(bool Value) override { m_ignoreNextChangeNode = Value; }
    void SetChangeNodePending() override { m_changeNodePending = true; }

    // Fires the ChangeNode held back by the bracket, once it is closed.
    virtual void FireDeferredChangeNode();

    const std::shared_ptr<IKavGraphicSymbolProvider> &GetGraphicSymbolProvider() const
    {
        return m_graphicSymbolProvider;
    }
    int UpdateCount() const { return m_updateCount; }

protected:
    void SetRootNode(IKavTreeNodePtr Node) { m_rootNode = std::move(Node); }
    // The control's own bracket (a binding opens and closes it here).
    virtual void BeginControlUpdate() {}
    virtual void EndControlUpdate() {}
    virtual QString ClassName() const { return QStringLiteral("TKavTreeview"); }
    IKavTreeviewPtr Self() { return shared_from_this(); }

private:
    QString m_name;
    IKavTreeNodePtr m_rootNode;
    IKavTreeviewEventSystemPtr m_eventSystem;
    bool m_ignoreNextChangeNode = false;
    int m_updateCount = 0;
    IKavTreeNodePtr m_focusedAtBracketStart;
    bool m_changeNodePending = false;
    std::shared_ptr<IKavGraphicSymbolProvider> m_graphicSymbolProvider;
};

// The base of nodes: identity, images, deletion marks and the node
// algorithms that run the child queries, all over the node's own interface.
// Make nodes with std::make_shared.
class TKavTreeNodeBase : public IKavTreeNode_Internal,
                         public std::enable_shared_from_this<TKavTreeNodeBase>
{
public:
    // NodeType asserted.
    explicit TKavTreeNodeBase(IKavTreeNodeTypePtr NodeType);

    int GetImageIndex() const override;
    std::shared_ptr<IKAVGraphicSymbol> GetGraphicSymbol() const override { return m_graphicSymbol; }
    void SetGraphicSymbol(const std::shared_ptr<IKAVGraphicSymbol> &Symbol) override;
    QString GetImageName() const override;
    void SetImageName(const QString &Name) override;
    IKavTreeNodeTypePtr GetNodeType() const override { return m_nodeType; }
    QString GetID() const override { return m_id; }
    IKavDBServicesPtr GetDBServices() const override;
    QString GetSchemaName() const override;
    IKavDBServicesPtr GetOwnDBServices() const override { return m_ownDBServices; }
    QString GetOwnSchemaName() const override { return m_ownSchemaName; }
    int GetTableID() const override;
    void SortChildren(const TKavTreeNodeCompare &Compare, bool Recursive) override;
    IKavTreeNodePtr FindChildByID(const QString &ID, const IKavTreeNodeTypePtr &NodeType, int Depth,
                                  bool MustExist) override;
    void SetDBServices(const IKavDBServicesPtr &DBServices) override
    {
        m_ownDBServices = DBServices;
    }
    void SetSchemaName(const QString &Name) override { m_ownSchemaName = Name; }
    void SetID(const QString &ID) override { m_id = ID; }
    std::shared_ptr<void> GetData() const override { return m_data; }
    void SetData(const std::shared_ptr<void> &Data) override { m_data = Data; }
    std::shared_ptr<IKavProperties> GetProperties() const override { return m_properties; }
    int LoadChildren() override;
    int AddChildrenFromQuery(const QString &Query, const IKavTreeNodeTypePtr &ChildType) override;
    bool QueryHasChildren(const QString &Query) override;
    void RefreshNode() override;
    void ReloadChildren() override;
    bool HasChildren() override;
    TKavMetaData_Table *GetTable() const override;
    void Focus() override;
    void Delete() override;
    void DeleteChildren() override;
    void Internal_MarkDeleted() override;
    void Internal_MarkChildrenDeleted() override;

    bool IsDeleted() const { return m_deleted; }
    // Raises "Trenode brukes, men som er slettet" on a node marked deleted.
    virtual void VerifyNotDeleted() const;
    // Redraws the node (the binding's control).
    virtual void InvalidateNode() {}
    // Fires ChangeNode (not forced) on the node's tree view when the nodes differ.
    void MaybeFireChangeNodeEvent(const IKavTreeNodePtr &OldNode, const IKavTreeNodePtr &NewNode);

protected:
    IKavTreeNodePtr Self() { return shared_from_this(); }
    virtual QString ClassName() const { return QStringLiteral("TKavTreeNodeBase"); }
    // The children as held, without the deletion check (for marking).
    virtual QList<IKavTreeNodePtr> ChildNodes() const = 0;

private:
    std::unique_ptr<DbQuery> openTreeQuery(const SqlStatement &Statement, const QString &Query,
                                           const IKavTreeNodeTypePtr &NodeType);

    IKavTreeNodeTypePtr m_nodeType;
    QString m_id;
    std::shared_ptr<void> m_data;
    IKavDBServicesPtr m_ownDBServices;
    QString m_ownSchemaName;
    std::shared_ptr<IKavProperties> m_properties;
    bool m_deleted = false;
    std::shared_ptr<IKAVGraphicSymbol> m_graphicSymbol;
};

} // namespace kav
