#pragma once

// Table nodes, node lists, joins over foreign keys and node fields.

#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"

#include <QList>

namespace kav {

class TKavNodeField : public IKavNodeField
{
public:
    // Checks nothing; the node is held weakly.
    TKavNodeField(const IKavTableNodePtr &Node, TKavMetaData_Field *Field)
        : m_node(Node), m_field(Field)
    {}
    IKavTableNodePtr GetTableNode() const override { return m_node.lock(); }
    TKavMetaData_Field *GetField() const override { return m_field; }

private:
    std::weak_ptr<IKavTableNode> m_node;
    TKavMetaData_Field *m_field;
};

class TKavTableNode : public IKavTableNode, public std::enable_shared_from_this<TKavTableNode>
{
public:
    // A root for Table (asserted).
    static std::shared_ptr<TKavTableNode> CreateRoot(TKavMetaData_Table *Table);
    // A child of Parent over Join (both asserted, the join with at least one
    // field pair); its table is the far end of the join's first pair. The
    // child is appended to the parent's children.
    static std::shared_ptr<TKavTableNode> Create(const IKavTableNodePtr &Parent,
                                                 const IKAVTableJoinPtr &Join);

    TKavMetaData_Table *GetTable() const override { return m_table; }
    IKavTableNodePtr GetParent() const override { return m_parent.lock(); }
    IKavTableNodesPtr GetChildren() const override { return m_children; }
    IKAVTableJoinPtr GetJoin() const override { return m_join; }
    QString GetCaption() const override;
    QString GetAlias() const override { return m_alias; }
    void SetAlias(const QString &Alias) override { m_alias = Alias; }
    int GetID() const override { return m_id; }
    void SetID(int ID) override { m_id = ID; }
    IKavTableNodePtr CreateChildForJoin(const IKAVTableJoinPtr &Join) override;
    IKavTableNodePtr CreateChildForForeignKey(TKavMetaData_ForeignKey *ForeignKey) override;
    IKavTableNodePtr FollowPath(const IKAVPathExpression &Path, bool ReuseExisting) override;
    IKavTableNodePtr FollowPathText(const QString &PathText, bool ReuseExisting) override;
    IKavTableNodePtr FindOrCreateChildForTable(TKavMetaData_Table *Table,
                                               bool ReuseExisting) override;
    IKavTableNodePtr FollowAtom(const TKAVPathExpressionAtom &Atom, bool ReuseExisting) override;
    IKAVMetaData *GetMetaData() const override;
    void ExpandAndCollect(IKavTableNodes &Nodes, int Depth) override;
    void ExpandForeignKeys(const IKavTableNode *CameFrom, int Depth) override;
    void Disconnect() override;

private:
    explicit TKavTableNode(TKavMetaData_Table *Table);

    QString m_alias;
    TKavMetaData_Table *m_table;
    std::weak_ptr<IKavTableNode> m_parent;
    IKavTableNodesPtr m_children;
    IKAVTableJoinPtr m_join;
    int m_id = 0;
};

// The base of joins: the nodes at both ends, held weakly (the child owns
// its join, the parent owns the child).
class TKavTableJoinBase
{
public:
    virtual ~TKavTableJoinBase() = default;
    virtual bool MustUseOuterJoinBase() const { return true; }

protected:
    std::weak_ptr<IKavTableNode> m_parentNode;
    std::weak_ptr<IKavTableNode> m_childNode;
};

class TKavTableJoin_ForeignKey : public TKavTableJoinBase, public IKAVTableJoin
{
public:
    // ForeignKey asserted; Child and Parent may be null (set later).
    TKavTableJoin_ForeignKey(TKavMetaData_ForeignKey *ForeignKey, const IKavTableNodePtr &Child,
                             const IKavTableNodePtr &Parent);

    TKavMetaData_ForeignKey *GetForeignKey() const override;
    IKavTableNodePtr GetParentNode() const override { return m_parentNode.lock(); }
    IKavTableNodePtr GetChildNode() const override { return m_childNode.lock(); }
    void AddNewFieldPair(TKavMetaData_Field *FromField, TKavMetaData_Field *ToField) override;
    bool GetOuterJoin() const override { return m_outerJoin; }
    void SetOuterJoin(bool Value) override { m_outerJoin = Value; }
    std::shared_ptr<IKavMetaData_FieldPairs> GetFieldPairs() const override;
    QString GetSQLCondition() const override;
    void SetChildNode(const IKavTableNodePtr &Node) override { m_childNode = Node; }
    bool MustUseOuterJoin() const override;

private:
    bool m_outerJoin = false;
    TKavMetaData_ForeignKey *m_foreignKey;
};

class TKAVTableJoins : public IKAVTableJoins
{
public:
    int GetCount() const override { return int(m_items.size()); }
    IKAVTableJoinPtr GetJoin(int Index) const override;
    int Add(const IKAVTableJoinPtr &Join) override;
    void Clear() override { m_items.clear(); }
    QString GetSQLConditions() const override;

private:
    QList<IKAVTableJoinPtr> m_items;
};

// The FROM clause of a statement over these nodes (listed in FROM order: the
// root first or among them) and joins (parents before children). Nodes whose
// join is an inner join are listed comma-separated as "SCHEMA.TABLE ALIAS",
// their conditions belonging in WHERE (IKAVTableJoins::GetSQLConditions); a
// node whose join is an outer join follows as "LEFT JOIN SCHEMA.TABLE ALIAS
// ON condition", with the comma list then written as a parenthesised CROSS
// JOIN so that the ON conditions may reach every node before them.
QString KavRenderFromClause(const IKavTableNodes &Nodes, const IKAVTableJoins &Joins);

// "SCHEMA.TABLE ALIAS" of a node (each name as KavSQLIdentifier writes it).
QString KavNodeFromItem(const IKavTableNode &Node);

// A name from the metadata as it goes into generated SQL: as it stands,
// unless it is a word PostgreSQL reserves (ORDER, USER, GROUP, ...), which is
// quoted in lower case, the case an unquoted name folds to.
QString KavSQLIdentifier(const QString &Name);

} // namespace kav
