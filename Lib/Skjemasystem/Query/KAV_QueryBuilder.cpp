/*
 * Builds a SELECT statement and a query XML text from a tree of table nodes rooted at one table, a
 * set of constraints and an optional field layout. Setting the root expands the tree five levels
 * into m_allNodes. States are entered in order: 1 clears the constraints and copies the layout,
 * and 2 assigns aliases and works out which nodes and joins the statement needs. Nodes that
 * constraints use become required and inner-joined up to the root, while layout nodes become
 * optional and are outer-joined when m_outerJoinLayoutNodes is set. GetSQL and SaveToXML both move
 * to state 2 and collect again if the constraints changed since. LoadFromXML rebuilds the
 * constraints through the registered readers.
 */
#include "Lib/Skjemasystem/Query/KAV_QueryBuilder.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Foundation/Kav_ManualXMLWriter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"

#include <QHash>
#include <QSet>

namespace kav {

namespace {
const QString kClassName = QStringLiteral("TKavQueryBuilder");
// The depth to which the tree is expanded below a new root.
constexpr int kExpandDepth = 5;
} // namespace

TKavQueryBuilder::TKavQueryBuilder(const std::shared_ptr<IKAVMetaData> &MetaData,
                                   TKavMetaData_Table *RootTable)
    : m_constraints(std::make_shared<TKavQueryConstraints>()),
      m_allNodes(std::make_shared<TKavTableNodes>()),
      m_constraintNodes(std::make_shared<TKavTableNodes>()),
      m_layoutNodes(std::make_shared<TKavTableNodes>()),
      m_requiredNodes(std::make_shared<TKavTableNodes>()),
      m_optionalNodes(std::make_shared<TKavTableNodes>()),
      m_joins(std::make_shared<TKAVTableJoins>()), m_metaData(MetaData)
{
    KAV_ASSERT(MetaData, "TKavQueryBuilder.Create: no model");
    // The mapping from the internal ids of a stored query to nodes of this tree is read back
    // through it.
    m_idMapping = std::make_shared<TKavInternalIDMapping>(MetaData.get());
    if (RootTable)
        SetRootNode(TKavTableNode::CreateRoot(RootTable));
}

// The tree's back references are weak, so releasing the root releases the tree.
TKavQueryBuilder::~TKavQueryBuilder() = default;

void TKavQueryBuilder::SetRootNode(const IKavTableNodePtr &Node)
{
    // Setting the same node again keeps the tree and its collected nodes as they are.
    if (Node == m_rootNode)
        return;
    m_rootNode = Node;
    if (Node)
        Node->ExpandAndCollect(*m_allNodes, kExpandDepth);
    else
        m_allNodes->Clear();
}

TKavMetaData_Table *TKavQueryBuilder::GetRootTable() const
{
    return m_rootNode ? m_rootNode->GetTable() : nullptr;
}

void TKavQueryBuilder::SetRootTable(TKavMetaData_Table *Table)
{
    // The same table keeps the existing tree. Any other table, or null, replaces the root and with
    // it the whole tree.
    if (Table == GetRootTable())
        return;
    SetRootNode(Table ? TKavTableNode::CreateRoot(Table) : nullptr);
}

void TKavQueryBuilder::Reset()
{
    // Every collection, the constraints and the root's children are emptied, but the root itself
    // is kept and must exist.
    m_allNodes->Clear();
    m_constraintNodes->Clear();
    m_layoutNodes->Clear();
    m_requiredNodes->Clear();
    m_optionalNodes->Clear();
    m_constraints->Clear();
    m_joins->Clear();
    KAV_ASSERT(m_rootNode && m_rootNode->GetChildren(),
               "TKavQueryBuilder.Reset: the root has no child list");
    m_rootNode->GetChildren()->Clear();
}

// ---------------------------------------------------------------------------
// States

void TKavQueryBuilder::SetState(quint8 State)
{
    if (State == m_state)
        return;
    // Worked case: from 0 to 2, states 1 and 2 are entered. From 2 to 1, states 0 and 1 are
    // entered again, so going back replays the states from the start and redoes the layout
    // preparation.
    if (State > m_state) {
        for (int s = m_state + 1; s <= State; ++s)
            EnterState(quint8(s));
    } else {
        for (int s = 0; s <= State; ++s)
            EnterState(quint8(s));
    }
    KAV_ASSERT(m_state == State, "TKavQueryBuilder.SetState: the state was not reached");
}

void TKavQueryBuilder::EnterState(quint8 State)
{
    // Apart from 0, a state can only be entered directly after the state before it.
    KAV_ASSERT(State == 0 || State == m_state + 1,
               "TKavQueryBuilder.EnterState: states are entered in order");
    switch (State) {
    case 0: break;
    case 1:
        // Entering state 1 empties the constraints, so moving from 0 to 1 or back from 2 to 1
        // drops any constraints added before.
        m_constraints->Clear();
        prepareFieldLayout();
        break;
    case 2: PrepareSQL(); break;
    default: KAV_ASSERT(false, "TKavQueryBuilder.EnterState: unknown state");
    }
    m_state = State;
}

void TKavQueryBuilder::prepareFieldLayout()
{
    // Without a layout there are no prepared fields, and the projection then falls back to the
    // root's key.
    if (!m_fieldLayout) {
        m_preparedFields.reset();
        return;
    }
    // The fields are cloned so that the key added below changes only this copy and not the layout
    // itself.
    m_preparedFields = m_fieldLayout->GetFields()->Clone();
    if (!m_addRootKeyToLayout || !m_rootNode)
        return;
    TKavMetaData_Table *table = m_rootNode->GetTable();
    if (!table->HasPrimaryKey())
        return;
    // Only a key of one field can be added as a column.
    KAV_ASSERT(table->Key().GetFieldCount() == 1,
               "TKavQueryBuilder.PrepareFieldLayout: the root key has several fields");
    TKavMetaData_Field *keyField = table->FindPrimaryKeyField();
    KAV_ASSERT(keyField, "TKavQueryBuilder.PrepareFieldLayout: the root key field is missing");
    // The key field is added only when the layout does not already select it on the root node.
    if (m_preparedFields->IndexOf(m_rootNode.get(), keyField) == -1) {
        IKavMetaData_FieldInLayoutPtr item;
        m_preparedFields->AddNew(&item);
        item->SetTableNode(m_rootNode);
        item->SetField(keyField);
    }
}

void TKavQueryBuilder::PrepareSQL()
{
    // Sorting before aliasing makes the projection follow the display order.
    if (m_preparedFields)
        m_preparedFields->SortByDisplayOrder();
    assignAliases();
    collectNodesAndJoins();
}

void TKavQueryBuilder::assignAliases()
{
    // The aliases follow from the tree's nodes and their order alone. A search
    // window goes through the states again for every search over the same
    // tree: while its nodes and their aliases are as the last assignment left
    // them, they stay.
    const int count = m_allNodes->GetCount();
    // The cache holds only if every position has the same node, checked through the weak pointer,
    // and that node still has the alias given last time.
    bool same = m_aliased.size() == size_t(count);
    for (int i = 0; same && i < count; ++i) {
        const auto node = m_allNodes->GetNode(i);
        same = m_aliased[size_t(i)].first.lock() == node &&
               node->GetAlias() == m_aliased[size_t(i)].second;
    }
    if (same)
        return;
    m_aliased.clear();
    m_aliased.reserve(size_t(count));

    // Worked case: nodes on PERSON, ADRESSE and PERSON get PERSON, ADRESSE and PERSON2, counted
    // case-insensitively. A later node on a table named PERSON2 then finds PERSON2 taken and
    // becomes PERSON22.
    QHash<QString, int> counts;
    QSet<QString> used;
    for (int i = 0; i < count; ++i) {
        const auto node = m_allNodes->GetNode(i);
        const QString base = node->GetTable()->GetNameWithoutSchema();
        const QString key = base.toUpper();
        int &n = counts[key];
        ++n;
        QString alias = n == 1 ? base : base + QString::number(n);
        // A table whose own name ends in digits could take another's numbered alias.
        while (used.contains(alias.toUpper()))
            alias = base + QString::number(++n);
        used.insert(alias.toUpper());
        // A table named ORDER or USER gives an alias PostgreSQL reads as a keyword.
        node->SetAlias(KavSQLIdentifier(alias));
        // The alias is stored as GetAlias returns it after KavSQLIdentifier, so the cache check
        // above compares like with like.
        m_aliased.emplace_back(node, node->GetAlias());
    }
}

void TKavQueryBuilder::collectNodesAndJoins()
{
    collectConstraintNodes();
    collectLayoutNodes();
    collectRequiredNodes();
    m_joins->Clear();
    if (m_rootNode)
        buildJoins(m_rootNode);
    // The change count is recorded so that refreshIfConstraintsChanged can tell whether
    // constraints were added or removed since this collection.
    m_preparedConstraintChange = m_constraints->ChangeCount();
}

void TKavQueryBuilder::refreshIfConstraintsChanged()
{
    // Before state 2 nothing has been collected yet, so there is nothing to refresh.
    if (m_state == 2 && m_constraints->ChangeCount() != m_preparedConstraintChange)
        collectNodesAndJoins();
}

void TKavQueryBuilder::collectConstraintNodes()
{
    m_constraintNodes->Clear();
    for (int i = 0; i < m_constraints->Count(); ++i)
        m_constraintNodes->AddNodes(m_constraints->GetConstraint(i)->GetTableNodes().get(), false);
}

void TKavQueryBuilder::collectLayoutNodes()
{
    m_layoutNodes->Clear();
    if (!m_preparedFields)
        return;
    for (int i = 0; i < m_preparedFields->GetCount(); ++i) {
        const auto node = m_preparedFields->GetItem(i)->GetTableNode();
        KAV_ASSERT(node, "TKavQueryBuilder.CollectLayoutNodes: a layout field has no node");
        // A node used by several layout fields is listed once.
        if (!m_layoutNodes->Contains(node.get()))
            m_layoutNodes->Add(node);
    }
}

void TKavQueryBuilder::collectRequiredNodes()
{
    m_requiredNodes->Clear();
    m_optionalNodes->Clear();
    // Each constraint node is walked up towards the root until it reaches a node already required,
    // so the required nodes always include every ancestor of a required node.
    for (int i = 0; i < m_constraintNodes->GetCount(); ++i) {
        IKavTableNodePtr node = m_constraintNodes->GetNode(i);
        IKavTableNodePtr last;
        while (node && !m_requiredNodes->Contains(node.get())) {
            m_requiredNodes->Add(node);
            last = node;
            node = node->GetParent();
        }
        // A walk that ran out of parents must have ended at the root, or the constraint's node
        // lies outside this tree.
        if (!node)
            KAV_ASSERT(
                last == m_rootNode,
                "TKavQueryBuilder.CollectRequiredNodes: a constraint node is not in the tree");
    }
    // Layout nodes are walked up the same way into the optional set, stopping at any node already
    // required or optional. A node that is both a constraint node and a layout node stays required
    // only.
    for (int i = 0; i < m_layoutNodes->GetCount(); ++i) {
        IKavTableNodePtr node = m_layoutNodes->GetNode(i);
        IKavTableNodePtr last;
        while (node && !m_requiredNodes->Contains(node.get()) &&
               !m_optionalNodes->Contains(node.get())) {
            m_optionalNodes->Add(node);
            last = node;
            node = node->GetParent();
        }
        // last stays null when the first node was already in one of the sets, and nothing is
        // checked then.
        if (!node && last)
            KAV_ASSERT(last == m_rootNode,
                       "TKavQueryBuilder.CollectRequiredNodes: a layout node is not in the tree");
    }
}

void TKavQueryBuilder::buildJoins(const IKavTableNodePtr &Node)
{
    // Depth first from the root: a parent's join comes before its children's joins, and a child in
    // neither set is skipped with its whole subtree. Both sets include every ancestor of their
    // nodes, so no needed node lies below a skipped one.
    const auto children = Node->GetChildren();
    if (!children)
        return;
    for (int i = 0; i < children->GetCount(); ++i) {
        const auto child = children->GetNode(i);
        const auto join = child->GetJoin();
        if (m_requiredNodes->Contains(child.get())) {
            // A child that a constraint needs is always an inner join, or rows missing it would
            // still match.
            join->SetOuterJoin(false);
        } else if (m_optionalNodes->Contains(child.get())) {
            join->SetOuterJoin(m_outerJoinLayoutNodes);
        } else {
            continue;
        }
        m_joins->Add(join);
        buildJoins(child);
    }
}

// ---------------------------------------------------------------------------
// The statement

QString TKavQueryBuilder::projectionClause() const
{
    KAV_ASSERT(m_rootNode, "TKavQueryBuilder.GetSQLClause_Projection: no root node");
    QStringList columns;
    // Each layout field becomes alias.column, for example PERSON2.NAVN.
    if (m_preparedFields) {
        for (int i = 0; i < m_preparedFields->GetCount(); ++i) {
            const auto item = m_preparedFields->GetItem(i);
            const auto node = item->GetTableNode();
            const TKavMetaData_Field *field = item->GetField();
            KAV_ASSERT(
                node && field,
                "TKavQueryBuilder.GetSQLClause_Projection: a layout field without node or field");
            // An image column is bytea here and is selected as it is.
            columns << node->GetAlias() + QLatin1Char('.') + field->Name();
        }
    }
    const QString rootAlias = m_rootNode->GetAlias();
    // With no layout fields, the root's key alone is selected.
    if (columns.isEmpty()) {
        const TKavMetaData_Field *key = m_rootNode->GetTable()->MustFindPrimaryKeyField(
            kClassName + QStringLiteral(".GetSQLClause_Projection"));
        columns << rootAlias + QLatin1Char('.') + key->Name();
    }
    QString projection = columns.join(QStringLiteral(", "));
    // With the rowid flag, the root's key is selected a second time, first and named rowid.
    if (m_includeRowID) {
        // No rowid in PostgreSQL: the root's key identifies the row.
        const TKavMetaData_Field *key = m_rootNode->GetTable()->MustFindPrimaryKeyField(
            kClassName + QStringLiteral(".GetSQLClause_Projection"));
        projection =
            rootAlias + QLatin1Char('.') + key->Name() + QStringLiteral(" AS rowid, ") + projection;
    }
    return projection;
}

QString TKavQueryBuilder::fromClause() const
{
    TKavTableNodes nodes;
    // Required nodes come before optional ones. When both sets are empty, the root alone makes up
    // the FROM clause.
    nodes.AddNodes(m_requiredNodes.get(), true);
    nodes.AddNodes(m_optionalNodes.get(), true);
    if (nodes.GetCount() == 0) {
        KAV_ASSERT(m_rootNode, "TKavQueryBuilder.GetSQLClause_From: no root node");
        return KavNodeFromItem(*m_rootNode);
    }
    return KavRenderFromClause(nodes, *m_joins);
}

QString TKavQueryBuilder::whereClause() const
{
    // The join conditions come first, and the constraints' SQL is joined to them with AND when
    // both are present.
    QString where = m_joins->GetSQLConditions();
    const QString constraints = m_constraints->GetSQL();
    if (!constraints.isEmpty()) {
        if (!where.isEmpty())
            where += QStringLiteral(" AND ");
        where += constraints;
    }
    return where;
}

QString TKavQueryBuilder::orderByClause() const
{
    // Mode 0 leaves the statement unsorted, 1 sorts by every column of the root's key and 2 sorts
    // by one named column of the root table.
    switch (m_orderByMode) {
    case 0: return QString();
    case 1: {
        KAV_ASSERT(m_rootNode, "TKavQueryBuilder.GetSQLClause_OrderBy: no root node");
        const TKavMetaData_Table *table = m_rootNode->GetTable();
        KAV_ASSERT(table, "TKavQueryBuilder.GetSQLClause_OrderBy: no root table");
        KAV_ASSERT(table->HasPrimaryKey(),
                   "TKavQueryBuilder.GetSQLClause_OrderBy: the root table has no key");
        QStringList columns;
        for (const QString &name : table->Key().FieldNames)
            columns << m_rootNode->GetAlias() + QLatin1Char('.') + name;
        KAV_ASSERT(!columns.isEmpty(),
                   "TKavQueryBuilder.GetSQLClause_OrderBy: the root key has no column");
        return columns.join(QStringLiteral(", "));
    }
    case 2: {
        KAV_ASSERT(m_rootNode, "TKavQueryBuilder.GetSQLClause_OrderBy: no root node");
        // An empty column name in mode 2 gives no sort.
        if (m_orderByColumn.isEmpty())
            return QString();
        // Only a field of the root table: the column comes from outside (a stored layout).
        const TKavMetaData_Field *field =
            m_rootNode->GetTable()->FindFieldByName(m_orderByColumn.trimmed());
        KAV_ASSERT(field, "TKavQueryBuilder.GetSQLClause_OrderBy: the order-by column is not a "
                          "field of the root table");
        return m_rootNode->GetAlias() + QLatin1Char('.') + field->Name();
    }
    default: KAV_ASSERT(false, "TKavQueryBuilder.GetSQLClause_OrderBy: unknown order-by mode");
    }
    return QString();
}

QString TKavQueryBuilder::GetSQL()
{
    // The refresh after SetState catches constraints changed while the builder was already in
    // state 2.
    SetState(2);
    refreshIfConstraintsChanged();
    QStringList clauses;
    // An empty clause is left out with its keyword, so with no constraints and no joins there is
    // no WHERE.
    const auto append = [&clauses](const QString &keyword, const QString &clause) {
        if (!clause.isEmpty())
            clauses << keyword + QLatin1Char(' ') + clause;
    };
    append(QStringLiteral("SELECT"), projectionClause());
    append(QStringLiteral("FROM"), fromClause());
    append(QStringLiteral("WHERE"), whereClause());
    QString orderBy;
    try {
        orderBy = orderByClause();
    } catch (const std::exception &) {
        // A sort that cannot be made leaves the search unsorted rather than failing it.
        orderBy.clear();
    }
    append(QStringLiteral("ORDER BY"), orderBy);
    return clauses.join(QLatin1Char(' '));
}

// ---------------------------------------------------------------------------
// Query XML

QString TKavQueryBuilder::SaveToXML()
{
    // State 2 and the refresh make sure the required nodes reflect the current constraints before
    // the tree is written.
    SetState(2);
    refreshIfConstraintsChanged();
    KAV_ASSERT(m_rootNode, "TKavQueryBuilder.SaveToXML: no root node");
    TKavManualXMLWriter writer;
    writer.SetIndentString(QStringLiteral("   "));
    writer.StartTag(QStringLiteral("Query"), true, true);
    // The root is written also when no constraint needs it, so that the text reads back.
    TKavTableNodes nodes;
    nodes.AddNodes(m_requiredNodes.get(), true);
    if (!nodes.Contains(m_rootNode.get()))
        nodes.Add(m_rootNode);
    // Only the nodes in this set are written from the tree.
    WriteTableNodeToXML(m_rootNode, writer, nodes);
    m_constraints->SaveToXML(writer);
    writer.EndTag(QStringLiteral("Query"), true, true);
    return writer.AsString();
}

void TKavQueryBuilder::LoadFromXML(const QString &XML)
{
    // The constraints are cleared here and again when state 1 is entered, so loading always
    // replaces the current constraints and never adds to them.
    KAV_ASSERT(m_rootNode, "TKavQueryBuilder.LoadFromXML: no root node");
    m_constraints->Clear();
    SetState(1);
    const QDomDocument document = KavParseXML(XML);
    const QDomElement query = document.documentElement();
    if (query.isNull())
        KavRaiseInternalError(QStringLiteral("XML spørring mangler hovedelement."),
                              QStringLiteral("TKavQueryBuilder.LoadFromXML"));
    // A text with neither Node nor Constraint elements loads as a query with no constraints.
    if (!setupInternalIDMapping(query))
        return;
    // Every constraint is read before any is added: a text that fails part way
    // leaves no constraints rather than some of them (a narrower search than stored).
    QList<IKavQueryConstraintPtr> read;
    const QDomNodeList constraints = query.elementsByTagName(QStringLiteral("Constraint"));
    for (int i = 0; i < constraints.size(); ++i)
        read.append(createConstraintFromDomElement(constraints.at(i).toElement()));
    for (const auto &constraint : read)
        m_constraints->Add(constraint);
}

bool TKavQueryBuilder::setupInternalIDMapping(const QDomElement &QueryElement)
{
    const QDomNodeList nodes = QueryElement.elementsByTagName(QStringLiteral("Node"));
    if (nodes.isEmpty()) {
        // Queries without constraints were once saved without their root.
        if (QueryElement.elementsByTagName(QStringLiteral("Constraint")).isEmpty())
            return false;
        KavRaiseInternalError(QStringLiteral("Manglet Rotnode element"),
                              QStringLiteral("TKavQueryBuilder.SetupInternalIDMapping"));
    }
    // The first Node element is the stored root, and the ids in the text are mapped onto this
    // builder's root and its tree.
    m_idMapping->Setup(nodes.at(0).toElement(), m_rootNode);
    return true;
}

IKavQueryConstraintPtr
TKavQueryBuilder::createConstraintFromDomElement(const QDomElement &Element) const
{
    const QString place = kClassName + QStringLiteral(".CreateConstraintFromDomElement");
    KAV_ASSERT(!Element.isNull(), "TKavQueryBuilder.CreateConstraintFromDomElement: no element");
    KAV_ASSERT(m_idMapping, "TKavQueryBuilder.CreateConstraintFromDomElement: no mapping");
    const auto *readers = KavConstraintReaders();
    KAV_ASSERT(readers,
               "TKavQueryBuilder.CreateConstraintFromDomElement: the query system has not started");
    // The Type attribute picks the registered reader. An unknown type longer than 80 characters is
    // cut to 77 characters plus "..." in the message.
    const QString type = Element.attribute(QStringLiteral("Type"));
    if (type.isEmpty())
        KavRaiseInternalError(
            QStringLiteral("Constraint type i <Constraint> element mangler Type attributt."),
            place);
    const auto reader = readers->FindReader(type);
    if (!reader)
        KavRaiseInternalError(
            QStringLiteral("Constraint type \"%1\" i <Constraint> element er ukjent.")
                .arg(type.size() > 80 ? type.left(77) + QStringLiteral("...") : type),
            place);
    // The reader resolves the nodes that the constraint refers to through the id mapping built in
    // setupInternalIDMapping.
    auto constraint = reader->CreateFromDOMConstraint(Element, *m_idMapping);
    KAV_ASSERT(constraint, "TKavQueryBuilder.CreateConstraintFromDomElement: no constraint made");
    return constraint;
}

// ---------------------------------------------------------------------------

IKavQueryBuilderPtr KavCreateQueryBuilder(const std::shared_ptr<IKAVMetaData> &MetaData,
                                          TKavMetaData_Table *RootTable)
{
    return std::make_shared<TKavQueryBuilder>(MetaData, RootTable);
}

QString KavGetSQLFromQueryXML(const std::shared_ptr<IKAVMetaData> &MetaData, int TableID,
                              const QString &QueryXML)
{
    KAV_ASSERT(MetaData, "KavGetSQLFromQueryXML: no model");
    // An id with no table in the model raises an error before any builder is made.
    TKavMetaData_Table *table = MetaData->FindTableByID(TableID);
    if (!table)
        throw EKavError(QStringLiteral("Klarte ikke finne metatabell med id: %1").arg(TableID));
    // A builder made only for this call: its tree is expanded from the table, the text is loaded
    // and the statement is returned.
    TKavQueryBuilder builder(MetaData, table);
    builder.LoadFromXML(QueryXML);
    return builder.GetSQL();
}

} // namespace kav
