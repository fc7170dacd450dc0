/*
 * Builds a tree of table nodes over the metadata, each child reached from its parent over a
 * foreign-key join. The parent's child list owns each child, and each child owns its join; the
 * join and the child's parent link are held weakly. Nodes grow by path, by key, by target table or
 * by depth-limited expansion, optionally reusing a matching child. Each new join is made with a
 * null child, then the node is created, then SetChildNode links them. Join conditions and
 * KavRenderFromClause read node aliases, so aliases must be set before SQL is rendered.
 */
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/SqlStatement.h"

#include <QSet>

namespace kav {

// ---------------------------------------------------------------------------
// TKavTableNode

TKavTableNode::TKavTableNode(TKavMetaData_Table *Table)
    : m_table(Table), m_children(std::make_shared<TKavTableNodes>())
{}

std::shared_ptr<TKavTableNode> TKavTableNode::CreateRoot(TKavMetaData_Table *Table)
{
    KAV_ASSERT(Table, "TKavTableNode.CreateRoot: no table");
    // Plain new because the constructor is private and make_shared cannot reach it.
    return std::shared_ptr<TKavTableNode>(new TKavTableNode(Table));
}

std::shared_ptr<TKavTableNode> TKavTableNode::Create(const IKavTableNodePtr &Parent,
                                                     const IKAVTableJoinPtr &Join)
{
    KAV_ASSERT(Parent, "TKavTableNode.Create: no parent");
    KAV_ASSERT(Join, "TKavTableNode.Create: no join");
    const auto pairs = Join->GetFieldPairs();
    KAV_ASSERT(pairs && pairs->GetCount() > 0, "TKavTableNode.Create: the join has no field pairs");
    const auto first = pairs->GetPair(0);
    KAV_ASSERT(first && first->GetFromField() && first->GetToField(),
               "TKavTableNode.Create: incomplete field pair");
    // The new node's table is whichever end of the first pair is not the parent's. With the pair
    // Order.customer_id→Customer.id and parent Order, the node gets Customer. With parent
    // Customer, the From side's table (Order) is taken, so the key is followed inversely.
    TKavMetaData_Table *table = first->GetFromField()->Table() == Parent->GetTable()
                                    ? first->GetToField()->Table()
                                    : first->GetFromField()->Table();
    KAV_ASSERT(table, "TKavTableNode.Create: the join leads to no table");

    std::shared_ptr<TKavTableNode> node(new TKavTableNode(table));
    // The parent is held weakly; from the next lines on, the parent's child list owns the node.
    node->m_parent = Parent;
    node->m_join = Join;
    const auto siblings = Parent->GetChildren();
    KAV_ASSERT(siblings, "TKavTableNode.Create: the parent is disconnected");
    siblings->Add(node);
    return node;
}

QString TKavTableNode::GetCaption() const
{
    if (m_join) {
        const TKavMetaData_ForeignKey *key = m_join->GetForeignKey();
        // The key's display name is used only when this node is the key's target and the name is
        // non-empty; an inversely followed node shows its table's name.
        if (key && key->ToTable() == m_table && !key->DisplayName().isEmpty())
            return key->DisplayName();
    }
    return m_table->DisplayName();
}

IKavTableNodePtr TKavTableNode::CreateChildForJoin(const IKAVTableJoinPtr &Join)
{
    KAV_ASSERT(Join, "TKavTableNode.CreateChildForJoin: no join");
    const auto pairs = Join->GetFieldPairs();
    KAV_ASSERT(pairs && pairs->GetCount() > 0,
               "TKavTableNode.CreateChildForJoin: the join has no field pairs");
    // The join must have been made with this node as its parent.
    KAV_ASSERT(Join->GetParentNode().get() == this,
               "TKavTableNode.CreateChildForJoin: the join belongs to another node");
    return Create(shared_from_this(), Join);
}

IKavTableNodePtr TKavTableNode::CreateChildForForeignKey(TKavMetaData_ForeignKey *ForeignKey)
{
    KAV_ASSERT(ForeignKey, "TKavTableNode.CreateChildForForeignKey: no key");
    KAV_ASSERT(ForeignKey->FromTable() == m_table || ForeignKey->ToTable() == m_table,
               "TKavTableNode.CreateChildForForeignKey: the key does not touch the node's table");
    // The child does not exist yet, so the join starts with a null child; until SetChildNode runs,
    // GetChildNode returns null.
    auto join = std::make_shared<TKavTableJoin_ForeignKey>(ForeignKey, nullptr, shared_from_this());
    auto child = CreateChildForJoin(join);
    join->SetChildNode(child);
    return child;
}

IKavTableNodePtr TKavTableNode::FollowPath(const IKAVPathExpression &Path, bool ReuseExisting)
{
    // An empty path yields this node itself.
    if (Path.GetCount() == 0)
        return shared_from_this();
    KAV_ASSERT(Path.GetAtom(0)->GetTable() == m_table,
               "TKavTableNode.FollowPath: the path does not start at the node's table");
    IKavTableNodePtr node = shared_from_this();
    // Atom 0 names the start table (asserted to be this node's), so stepping starts at atom 1,
    // each atom following its foreign key from the current node.
    for (int i = 1; i < Path.GetCount(); ++i)
        node = node->FollowAtom(*Path.GetAtom(i), ReuseExisting);
    return node;
}

IKavTableNodePtr TKavTableNode::FollowPathText(const QString &PathText, bool ReuseExisting)
{
    auto compiler = KavCreatePathExpressionCompiler(GetMetaData());
    const auto path = compiler->Compile(PathText);
    KAV_ASSERT(path, "TKavTableNode.FollowPathText: no expression");
    return FollowPath(*path, ReuseExisting);
}

IKavTableNodePtr TKavTableNode::FollowAtom(const TKAVPathExpressionAtom &Atom, bool ReuseExisting)
{
    TKavMetaData_ForeignKey *key = Atom.ForeignKey();
    KAV_ASSERT(key, "TKavTableNode.FollowAtom: the step has no foreign key");
    // With reuse, an existing child over the same key is returned; otherwise a new sibling is
    // added even if one over that key exists.
    if (ReuseExisting && m_children) {
        if (auto existing = m_children->FindByForeignKey(key))
            return existing;
    }
    auto join = std::make_shared<TKavTableJoin_ForeignKey>(key, nullptr, shared_from_this());
    auto child = Create(shared_from_this(), join);
    join->SetChildNode(child);
    return child;
}

IKavTableNodePtr TKavTableNode::FindOrCreateChildForTable(TKavMetaData_Table *Table,
                                                          bool ReuseExisting)
{
    KAV_ASSERT(Table, "TKavTableNode.FindOrCreateChildForTable: no table");
    KAV_ASSERT(m_table, "TKavTableNode.FindOrCreateChildForTable: the node has no table");
    IKavTableNodePtr result;
    // With reuse, a child for the table is tried first, then the parent, so the result may lie one
    // level up rather than below.
    if (ReuseExisting) {
        KAV_ASSERT(m_children, "TKavTableNode.FindOrCreateChildForTable: the node is disconnected");
        result = m_children->FindByTable(Table);
        if (!result) {
            auto parent = GetParent();
            if (parent && parent->GetTable() == Table)
                result = parent;
        }
    }
    if (!result) {
        // No key between the tables throws EKavError; with several, the first is used and a
        // warning is logged once the node is made.
        const auto keys = m_table->GetForeignKeysToRelatedTable(Table);
        if (!keys || keys->GetCount() == 0)
            throw EKavError(QStringLiteral("Ingen fremmednøkkel mellom %1 og %2")
                                .arg(m_table->Name(), Table->Name()));
        TKavMetaData_ForeignKey *key = keys->GetForeignKey(0);
        KAV_ASSERT((key->FromTable() == m_table && key->ToTable() == Table) ||
                       (key->FromTable() == Table && key->ToTable() == m_table),
                   "TKavTableNode.FindOrCreateChildForTable: the key does not relate the tables");
        auto join = std::make_shared<TKavTableJoin_ForeignKey>(key, nullptr, shared_from_this());
        result = Create(shared_from_this(), join);
        join->SetChildNode(result);
        if (keys->GetCount() > 1)
            DebugWindow().Warning(QStringLiteral("Multiple fremmednøkler mellom %1 og %2")
                                      .arg(m_table->Name(), Table->Name()));
    }
    KAV_ASSERT(result, "TKavTableNode.FindOrCreateChildForTable: no node");
    return result;
}

IKAVMetaData *TKavTableNode::GetMetaData() const
{
    KAV_ASSERT(m_table, "TKavTableNode.GetMetaData: no table");
    return m_table->GetMetaData();
}

void TKavTableNode::ExpandAndCollect(IKavTableNodes &Nodes, int Depth)
{
    // ExpandForeignKeys does not look for existing children, so each call adds a fresh set. Nodes
    // is then cleared, filled with this subtree, and numbered from 1.
    ExpandForeignKeys(nullptr, Depth);
    Nodes.Clear();
    Nodes.AddWithDescendants(shared_from_this());
    Nodes.NumberNodes(1);
}

void TKavTableNode::ExpandForeignKeys(const IKavTableNode *CameFrom, int Depth)
{
    KAV_ASSERT(m_table, "TKavTableNode.ExpandForeignKeys: no table");
    // Depth counts levels: depth 1 adds direct neighbours only, and each child is expanded with
    // one less.
    if (Depth <= 0)
        return;
    // The exclusion goes by table, not by key. Any key back to the table of the node it came from
    // is skipped. A self-referencing key is followed at the root (no CameFrom) but not from that
    // child.
    const TKavMetaData_Table *cameFromTable = CameFrom ? CameFrom->GetTable() : nullptr;
    const auto keys = m_table->ForeignKeys();
    if (!keys)
        return;
    for (int i = 0; i < keys->GetCount(); ++i) {
        TKavMetaData_ForeignKey *key = keys->GetForeignKey(i);
        IKavTableNodePtr child;
        // A key whose both ends are this table takes this branch and needs IsForwardOnly.
        if (key->FromTable() == m_table) {
            // Every key is followed in one direction only, never back to the parent's table.
            if (key->IsForwardOnly() && key->ToTable() != cameFromTable)
                child = CreateChildForForeignKey(key);
        } else if (key->ToTable() == m_table) {
            // A key pointing at this table is followed in reverse only when it allows the inverse.
            if (key->UseInverse() && key->FromTable() != cameFromTable)
                child = CreateChildForForeignKey(key);
        } else {
            KAV_ASSERT(false,
                       "TKavTableNode.ExpandForeignKeys: a key of the table does not touch it");
        }
        // The child expands with this node as CameFrom, so it does not turn straight back.
        if (child)
            child->ExpandForeignKeys(this, Depth - 1);
    }
}

void TKavTableNode::Disconnect()
{
    // After Disconnect, GetChildren is null, so Create under this node and
    // FindOrCreateChildForTable with reuse both assert.
    m_parent.reset();
    if (m_children) {
        // Children are disconnected recursively before the list is dropped, breaking the owning
        // links down the subtree.
        m_children->DisconnectAll();
        m_children.reset();
    }
    m_join.reset();
}

// ---------------------------------------------------------------------------
// Joins

TKavTableJoin_ForeignKey::TKavTableJoin_ForeignKey(TKavMetaData_ForeignKey *ForeignKey,
                                                   const IKavTableNodePtr &Child,
                                                   const IKavTableNodePtr &Parent)
    : m_foreignKey(ForeignKey)
{
    KAV_ASSERT(ForeignKey, "TKavTableJoin_ForeignKey.Create: no key");
    m_childNode = Child;
    m_parentNode = Parent;
}

TKavMetaData_ForeignKey *TKavTableJoin_ForeignKey::GetForeignKey() const
{
    KAV_ASSERT(m_foreignKey, "TKavTableJoin_ForeignKey.GetForeignKey: no key");
    return m_foreignKey;
}

void TKavTableJoin_ForeignKey::AddNewFieldPair(TKavMetaData_Field *, TKavMetaData_Field *)
{
    // The field pairs come from the foreign key, so adding a pair raises an internal error.
    KavRaiseInternalError(QStringLiteral("not meant to be called."),
                          QStringLiteral("TKavTableJoin_ForeignKey.AddNewFieldPair"));
}

std::shared_ptr<IKavMetaData_FieldPairs> TKavTableJoin_ForeignKey::GetFieldPairs() const
{
    KAV_ASSERT(m_foreignKey, "TKavTableJoin_ForeignKey.GetFieldPairs: no key");
    return m_foreignKey->FieldPairs();
}

QString TKavTableJoin_ForeignKey::GetSQLCondition() const
{
    const auto pairs = GetFieldPairs();
    const auto parent = GetParentNode();
    const auto child = GetChildNode();
    KAV_ASSERT(pairs, "TKavTableJoin_ForeignKey.GetSQLCondition: no field pairs");
    KAV_ASSERT(parent, "TKavTableJoin_ForeignKey.GetSQLCondition: no parent node");
    KAV_ASSERT(child, "TKavTableJoin_ForeignKey.GetSQLCondition: no child node");
    KAV_ASSERT(pairs->GetCount() > 0,
               "TKavTableJoin_ForeignKey.GetSQLCondition: the key has no field pairs");

    // The orientation of the first pair decides which side of every pair is the parent's. With
    // parent T1 (Order, the From table) and child T2 (Customer), the pair customer_id→id gives
    // "T1.customer_id=T2.id"; several pairs are joined with AND.
    const bool parentIsFrom = pairs->GetPair(0)->GetFromField()->Table() == parent->GetTable();
    if (!parentIsFrom)
        KAV_ASSERT(pairs->GetPair(0)->GetFromField()->Table() == child->GetTable(),
                   "TKavTableJoin_ForeignKey.GetSQLCondition: the key does not relate the nodes");
    QStringList parts;
    for (int i = 0; i < pairs->GetCount(); ++i) {
        const auto pair = pairs->GetPair(i);
        const TKavMetaData_Field *parentField =
            parentIsFrom ? pair->GetFromField() : pair->GetToField();
        const TKavMetaData_Field *childField =
            parentIsFrom ? pair->GetToField() : pair->GetFromField();
        parts << parent->GetAlias() + QLatin1Char('.') + parentField->Name() + QLatin1Char('=') +
                     child->GetAlias() + QLatin1Char('.') + childField->Name();
    }
    return parts.join(QStringLiteral(" AND "));
}

bool TKavTableJoin_ForeignKey::MustUseOuterJoin() const
{
    const auto parent = GetParentNode();
    KAV_ASSERT(GetChildNode(), "TKavTableJoin_ForeignKey.MustUseOuterJoin: no child node");
    KAV_ASSERT(parent, "TKavTableJoin_ForeignKey.MustUseOuterJoin: no parent node");
    KAV_ASSERT(m_foreignKey, "TKavTableJoin_ForeignKey.MustUseOuterJoin: no key");
    const auto pairs = m_foreignKey->FieldPairs();
    KAV_ASSERT(pairs && pairs->GetCount() > 0,
               "TKavTableJoin_ForeignKey.MustUseOuterJoin: no field pairs");
    // An outer join is needed when the key is followed inversely or any referencing field is
    // optional; only a forward key over mandatory fields gives false.
    if (parent->GetTable() != m_foreignKey->FromTable())
        return true;
    for (int i = 0; i < pairs->GetCount(); ++i)
        if (!pairs->GetPair(i)->GetFromField()->GetIsMandatory())
            return true;
    return false;
}

IKAVTableJoinPtr TKAVTableJoins::GetJoin(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(), "TKAVTableJoins.GetJoin: index out of range");
    return m_items.at(Index);
}

int TKAVTableJoins::Add(const IKAVTableJoinPtr &Join)
{
    KAV_ASSERT(Join, "TKAVTableJoins.Add: no join");
    m_items.append(Join);
    // Returns the index of the appended join.
    return int(m_items.size()) - 1;
}

QString TKAVTableJoins::GetSQLConditions() const
{
    QStringList parts;
    // Only inner joins contribute WHERE conditions; outer joins place theirs in ON clauses through
    // KavRenderFromClause.
    for (const auto &join : m_items)
        if (!join->GetOuterJoin())
            parts << join->GetSQLCondition();
    return parts.join(QStringLiteral(" AND "));
}

// ---------------------------------------------------------------------------
// FROM clause

QString KavSQLIdentifier(const QString &Name)
{
    // The words PostgreSQL takes as keywords where a table or an alias stands
    // (its reserved keywords and those reserved for types and functions).
    static const QSet<QString> reserved = [] {
        // The words are separated by single spaces; the built set is made once and shared by every
        // call.
        const QStringList words =
            QStringLiteral(
                "all analyse analyze and any array as asc asymmetric authorization binary both "
                "case cast check collate collation column concurrently constraint create cross "
                "current_catalog current_date current_role current_schema current_time "
                "current_timestamp current_user default deferrable desc distinct do else end "
                "except false fetch for foreign freeze from full grant group having ilike in "
                "initially inner intersect into is isnull join lateral leading left like limit "
                "localtime localtimestamp natural not notnull null offset on only or order outer "
                "overlaps placing primary references returning right select session_user similar "
                "some symmetric table tablesample then to trailing true union unique user using "
                "variadic verbose when where window with")
                .split(QLatin1Char(' '));
        return QSet<QString>(words.cbegin(), words.cend());
    }();
    const QString lower = Name.toLower();
    // The match ignores case by lowering first. "Order" becomes quoteIdentifier("order"), while a
    // non-reserved name is returned with its case unchanged.
    return reserved.contains(lower) ? quoteIdentifier(lower) : Name;
}

QString KavNodeFromItem(const IKavTableNode &Node)
{
    // Each dot-separated part is checked on its own, so "public.user" keeps "public" and quotes
    // only "user".
    QStringList parts = Node.GetTable()->GetSQLName().split(QLatin1Char('.'));
    for (QString &part : parts)
        part = KavSQLIdentifier(part);
    return parts.join(QLatin1Char('.')) + QLatin1Char(' ') + Node.GetAlias();
}

QString KavRenderFromClause(const IKavTableNodes &Nodes, const IKAVTableJoins &Joins)
{
    QStringList inner;
    for (int i = 0; i < Nodes.GetCount(); ++i) {
        const auto node = Nodes.GetNode(i);
        const auto join = node->GetJoin();
        // The root (no join) and inner-joined nodes go into the comma list; outer-joined nodes
        // appear only through Joins below.
        if (!join || !join->GetOuterJoin())
            inner << KavNodeFromItem(*node);
    }
    QStringList outer;
    for (int i = 0; i < Joins.GetCount(); ++i) {
        const auto join = Joins.GetJoin(i);
        if (!join->GetOuterJoin())
            continue;
        const auto child = join->GetChildNode();
        KAV_ASSERT(child, "KavRenderFromClause: an outer join without child node");
        // An outer join whose child is not among Nodes is skipped, so Joins may hold more than is
        // rendered.
        if (!Nodes.Contains(child.get()))
            continue;
        outer << QStringLiteral("LEFT JOIN ") + KavNodeFromItem(*child) + QStringLiteral(" ON ") +
                     join->GetSQLCondition();
    }
    if (outer.isEmpty())
        return inner.join(QStringLiteral(", "));
    KAV_ASSERT(!inner.isEmpty(), "KavRenderFromClause: only outer-joined nodes");
    // Example: inner "A T1" and "B T2" with one outer join give "(A T1 CROSS JOIN B T2) LEFT JOIN
    // C T3 ON T2.x=T3.y". A single inner item is left without parentheses, and with no outer joins
    // the result is simply "A T1, B T2".
    const QString head =
        inner.size() == 1
            ? inner.first()
            : QLatin1Char('(') + inner.join(QStringLiteral(" CROSS JOIN ")) + QLatin1Char(')');
    return head + QLatin1Char(' ') + outer.join(QLatin1Char(' '));
}

} // namespace kav
