#pragma once

// The table nodes of a search tree: one occurrence of a meta table reached
// from the root over foreign keys, its parent, its children and the join to
// its parent; lists of nodes and lists of joins. Field layouts, the query
// builder, constraints, search-tree layouts and path expressions all refer to
// the nodes of one such tree. The query system (kav_query) implements them.
//
// Ownership: a parent owns its children (through its child list) and a child
// owns the join to its parent. Every reference back up the tree (child to
// parent, join to parent and child) is weak, so a tree goes away with the
// last owner of its root and never leaks through cycles. GetParent() and the
// join's node getters answer null once the referenced node is gone.

#include <QList>
#include <QString>

#include <memory>

namespace kav {

class IKAVMetaData;
class TKavMetaData_Table;
class TKavMetaData_Field;
class TKavMetaData_ForeignKey;
class TKAVPathExpressionAtom;
class IKavMetaData_FieldPairs;
class IKavTableNode;
class IKavTableNodes;
class IKAVTableJoin;

using IKavTableNodePtr = std::shared_ptr<IKavTableNode>;
using IKavTableNodesPtr = std::shared_ptr<IKavTableNodes>;
using IKAVTableJoinPtr = std::shared_ptr<IKAVTableJoin>;

// A compiled path expression: the steps of a way through the foreign keys
// (made by the path-expression compiler of the query system).
class IKAVPathExpression
{
public:
    virtual ~IKAVPathExpression() = default;
    virtual int GetCount() const = 0;
    virtual TKAVPathExpressionAtom *GetAtom(int Index) const = 0;
    // Takes over the atom (asserted); answers its index.
    virtual int Add(std::unique_ptr<TKAVPathExpressionAtom> Atom) = 0;
};
using IKAVPathExpressionPtr = std::shared_ptr<IKAVPathExpression>;

class IKavTableNode
{
public:
    virtual ~IKavTableNode() = default;
    // Never null.
    virtual TKavMetaData_Table *GetTable() const = 0;
    // Null for the root (and once the parent is gone).
    virtual std::shared_ptr<IKavTableNode> GetParent() const = 0;
    // Null after Disconnect.
    virtual std::shared_ptr<IKavTableNodes> GetChildren() const = 0;
    // The join to the parent; null for the root.
    virtual std::shared_ptr<IKAVTableJoin> GetJoin() const = 0;
    // The key's display name when this node is reached over a key to its
    // table, else (and when that is empty) the table's display name.
    virtual QString GetCaption() const = 0;
    // The SQL alias (empty until the query builder names the node).
    virtual QString GetAlias() const = 0;
    virtual void SetAlias(const QString &Alias) = 0;
    // The node number written in layout and query XML (0 until numbered).
    virtual int GetID() const = 0;
    virtual void SetID(int ID) = 0;

    // A new child over Join (its parent must be this node); it is appended
    // to the children and answered.
    virtual IKavTableNodePtr CreateChildForJoin(const IKAVTableJoinPtr &Join) = 0;
    // A new child over a key whose from- or to-table is this node's table.
    virtual IKavTableNodePtr CreateChildForForeignKey(TKavMetaData_ForeignKey *ForeignKey) = 0;
    // Follows a path from this node (its first step names this table),
    // reusing children over the same keys when ReuseExisting is set.
    virtual IKavTableNodePtr FollowPath(const IKAVPathExpression &Path, bool ReuseExisting) = 0;
    virtual IKavTableNodePtr FollowPathText(const QString &PathText, bool ReuseExisting) = 0;
    // A child (or, reusing, the parent) of Table over the first key between them.
    virtual IKavTableNodePtr FindOrCreateChildForTable(TKavMetaData_Table *Table,
                                                       bool ReuseExisting) = 0;
    virtual IKavTableNodePtr FollowAtom(const TKAVPathExpressionAtom &Atom, bool ReuseExisting) = 0;
    virtual IKAVMetaData *GetMetaData() const = 0;
    // Grows the tree Depth levels along the foreign keys, then fills Nodes
    // with this node and its descendants in pre-order, numbered from 1.
    virtual void ExpandAndCollect(IKavTableNodes &Nodes, int Depth) = 0;
    virtual void ExpandForeignKeys(const IKavTableNode *CameFrom, int Depth) = 0;
    // Drops parent, children (disconnected too) and join.
    virtual void Disconnect() = 0;
};

// An ordered list of nodes (duplicates allowed); nodes compare by identity.
class IKavTableNodes
{
public:
    virtual ~IKavTableNodes() = default;
    virtual int GetCount() const = 0;
    virtual IKavTableNodePtr GetNode(int Index) const = 0;
    // Node asserted; no duplicate check; answers the index.
    virtual int Add(const IKavTableNodePtr &Node) = 0;
    // Appends the members of Nodes (null: nothing), skipping those already
    // here unless AllowDuplicates; answers how many were appended.
    virtual int AddNodes(const IKavTableNodes *Nodes, bool AllowDuplicates) = 0;
    // The node and its descendants in pre-order.
    virtual void AddWithDescendants(const IKavTableNodePtr &Node) = 0;
    // Appends the ancestors of the members that are not here yet.
    virtual void AddMissingAncestors() = 0;
    virtual bool ContainsTable(const TKavMetaData_Table *Table) const = 0;
    virtual bool Contains(const IKavTableNode *Node) const = 0;
    // The first node of that table / whose join uses that key; null when none.
    virtual IKavTableNodePtr FindByTable(const TKavMetaData_Table *Table) const = 0;
    virtual IKavTableNodePtr FindByForeignKey(const TKavMetaData_ForeignKey *ForeignKey) const = 0;
    virtual void DisconnectAll() = 0;
    virtual void Clear() = 0;
    // The member at index i gets the ID FirstID + i.
    virtual void NumberNodes(int FirstID) = 0;
};

// The join of a node to its parent over one foreign key.
class IKAVTableJoin
{
public:
    virtual ~IKAVTableJoin() = default;
    virtual TKavMetaData_ForeignKey *GetForeignKey() const = 0;
    virtual IKavTableNodePtr GetParentNode() const = 0;
    virtual IKavTableNodePtr GetChildNode() const = 0;
    // Not supported by joins over a foreign key (internal error).
    virtual void AddNewFieldPair(TKavMetaData_Field *FromField, TKavMetaData_Field *ToField) = 0;
    // Rows of the parent without a matching child stay in the result.
    virtual bool GetOuterJoin() const = 0;
    virtual void SetOuterJoin(bool Value) = 0;
    virtual std::shared_ptr<IKavMetaData_FieldPairs> GetFieldPairs() const = 0;
    // The condition that relates parent and child: "P.A=C.B" per field pair,
    // joined by " AND ". The same text serves WHERE (inner joins) and the ON
    // of a LEFT JOIN (outer joins); PostgreSQL has no "(+)".
    virtual QString GetSQLCondition() const = 0;
    virtual void SetChildNode(const IKavTableNodePtr &Node) = 0;
    // True unless the parent is the key's from-table and every from-field is mandatory.
    virtual bool MustUseOuterJoin() const = 0;
};

class IKAVTableJoins
{
public:
    virtual ~IKAVTableJoins() = default;
    virtual int GetCount() const = 0;
    virtual IKAVTableJoinPtr GetJoin(int Index) const = 0;
    virtual int Add(const IKAVTableJoinPtr &Join) = 0;
    virtual void Clear() = 0;
    // The conditions of the inner joins, in list order, joined by " AND "
    // (outer joins are rendered in FROM, see KavRenderFromClause).
    virtual QString GetSQLConditions() const = 0;
};
using IKAVTableJoinsPtr = std::shared_ptr<IKAVTableJoins>;

// The plain node list (counted references, duplicates allowed).
class TKavTableNodes : public IKavTableNodes
{
public:
    int GetCount() const override { return int(m_items.size()); }
    IKavTableNodePtr GetNode(int Index) const override;
    int Add(const IKavTableNodePtr &Node) override;
    int AddNodes(const IKavTableNodes *Nodes, bool AllowDuplicates) override;
    void AddWithDescendants(const IKavTableNodePtr &Node) override;
    void AddMissingAncestors() override;
    bool ContainsTable(const TKavMetaData_Table *Table) const override
    {
        return FindByTable(Table) != nullptr;
    }
    bool Contains(const IKavTableNode *Node) const override;
    IKavTableNodePtr FindByTable(const TKavMetaData_Table *Table) const override;
    IKavTableNodePtr FindByForeignKey(const TKavMetaData_ForeignKey *ForeignKey) const override;
    void DisconnectAll() override;
    void Clear() override { m_items.clear(); }
    void NumberNodes(int FirstID) override;

private:
    QList<IKavTableNodePtr> m_items;
};

} // namespace kav
