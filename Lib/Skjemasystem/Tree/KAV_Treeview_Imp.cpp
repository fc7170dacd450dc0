/*
 * The metadata-driven tree model: node types and their parent-child relations read from two
 * metadata tables, the preparation of tree queries, the base classes shared by every tree view and
 * node, and the tree event system. Loading runs from a node's LoadChildren through each child
 * type's CreateChildNodes to a factory (the relation's children query or the type's handler) that
 * adds nodes and fires NodeAdded. Loads and reloads run inside BeginUpdate/EndUpdate brackets, and
 * ChangeNode events raised inside a bracket are held back and fired once at the outermost end,
 * only when the focus differs from where the bracket began. The expanded paths and focus of a tree
 * can be saved and restored by type and id.
 */
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/SqlLexer.h"

#include <algorithm>

namespace kav {

namespace {

// Text between these markers is dropped from a children query but kept, without the markers, in
// the refresh query made from the same SQL.
const QString kOpener = QStringLiteral("[%%");
const QString kCloser = QStringLiteral("%%]");
// Placeholders are matched ignoring case and turned into binds or quoted text by
// KavTreeview_PrepareQuery.
const QString kParentPlaceholder = QStringLiteral("[%ParentID%]");
const QString kIDPlaceholder = QStringLiteral("[%ID%]");
const QString kCrLf2 = QStringLiteral("\r\n\r\n");

// Raises an internal error quoting the whole query and, when given, the relation it came from.
[[noreturn]] void raiseUnbalanced(const QString &Query, const QString &Context)
{
    QString text =
        QStringLiteral("Ubalansert [%%...%%] markering i treeview-query: ") + kCrLf2 + Query;
    if (!Context.isEmpty())
        text += kCrLf2 + Context;
    KavRaiseInternalError(text);
}

// Runs work; closes the tree view's update bracket also when work fails.
template<class Work>
auto inUpdateBracket(const IKavTreeviewPtr &Treeview, Work &&work)
{
    // BeginUpdate runs before the try, so when it throws no EndUpdate follows.
    Treeview->BeginUpdate();
    try {
        // The if constexpr lets one helper bracket both work without a result (ReloadChildren) and
        // work with one (LoadChildren's count).
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            Treeview->EndUpdate();
        } else {
            auto result = work();
            Treeview->EndUpdate();
            return result;
        }
    } catch (...) {
        // The first error is the one to report; an error of a ChangeNode
        // handler at the end of the bracket would only hide it.
        try {
            // EndUpdate still runs so the update count returns to its level; its own error is
            // swallowed and the first one rethrown.
            Treeview->EndUpdate();
        } catch (...) {
        }
        throw;
    }
}

// The id and caption columns of a tree query's result.
struct TreeColumns
{
    int id = -1;
    int caption = -1;
};

int findColumn(const DbQuery &Query, const QString &Preferred, const QString &Fallback,
               const QString &Sql, const QString &NodeTypeName)
{
    // The preferred column wins; the fallback is taken with a warning in the debug window, and
    // when neither is there an internal error names the query and node type.
    int index = Query.FieldIndex(Preferred);
    if (index >= 0)
        return index;
    index = Query.FieldIndex(Fallback);
    if (index >= 0) {
        DebugWindow().Warning(
            QStringLiteral("Trenode henter barn via \"%1\", og ikke \"%2\". Query:\r\n%3")
                .arg(Fallback, Preferred, Sql));
        return index;
    }
    KavRaiseInternalError(QStringLiteral("Klarte ikke finne felt %1 eller %2 i trenode-query: ")
                              .arg(Preferred, Fallback) +
                          kCrLf2 + Sql + kCrLf2 + QStringLiteral("Nodetype: ") + NodeTypeName);
}

TreeColumns findTreeColumns(const DbQuery &Query, const QString &Sql, const QString &NodeTypeName)
{
    TreeColumns columns;
    columns.id =
        findColumn(Query, QStringLiteral("NODE_ID"), QStringLiteral("ID"), Sql, NodeTypeName);
    columns.caption = findColumn(Query, QStringLiteral("NODE_CAPTION"), QStringLiteral("CAPTION"),
                                 Sql, NodeTypeName);
    return columns;
}

// Caption, id and the other columns of the current row into Node.
void readNodeRow(const DbQuery &Query, const TreeColumns &Columns, IKavTreeNode &Node)
{
    // Caption and id go to their setters; every other column becomes a property under its field
    // name, so a row of NODE_ID, NODE_CAPTION and X gives the node one property, X.
    Node.SetCaption(Query.FieldAsString(Columns.caption));
    Node.SetID(Query.FieldAsString(Columns.id));
    const auto properties = Node.GetProperties();
    for (int i = 0; i < Query.FieldCount(); ++i) {
        if (i == Columns.id || i == Columns.caption)
            continue;
        properties->SetValue(Query.FieldName(i), Query.Field(i));
    }
}

// A database error of a tree query, told with the node type it was for. The
// kind and SQLSTATE stay, so a lost connection is still one.
[[noreturn]] void rethrowForNodeType(const DatabaseError &Error, const QString &NodeTypeName)
{
    // Every field of the error is copied except the server message, which gets the node type's
    // name in front.
    DatabaseError::Data data;
    data.kind = Error.kind();
    data.sqlState = Error.sqlState();
    data.serverMessage = QStringLiteral("Trenode-query for nodetypen \"%1\" feilet: %2")
                             .arg(NodeTypeName, Error.serverMessage());
    data.detail = Error.detail();
    data.hint = Error.hint();
    data.statement = Error.statement();
    data.origin = Error.origin();
    throw DatabaseError(data);
}

// Quotes an id for the place of a placeholder inside a token.
QString quotedForToken(const QString &Sql, const sql::Token &Token, const QString &ID)
{
    // A placeholder inside a literal cannot become a bind, so the id is written into the literal
    // with the escaping that literal kind needs.
    switch (Token.type) {
    case sql::Token::String: {
        QString text = ID;
        // In '...' a quote is doubled: O'Neil becomes O''Neil.
        text.replace(QLatin1Char('\''), QStringLiteral("''"));
        const QChar first = Sql.at(Token.pos);
        // In E'...' a backslash escapes; it must stay a plain backslash.
        if (first == QLatin1Char('e') || first == QLatin1Char('E'))
            text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        return text;
    }
    case sql::Token::QuotedIdent: {
        QString text = ID;
        // In "..." a double quote is doubled.
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return text;
    }
    case sql::Token::DollarString: {
        // The tag closes the string; an id holding a dollar sign could close it.
        if (ID.contains(QLatin1Char('$')))
            throw EKavError(
                QStringLiteral("Trenode-ID med dollartegn kan ikke settes inn i en $-streng: %1")
                    .arg(ID));
        return ID;
    }
    // Other token kinds come back unchanged; KavTreeview_PrepareQuery calls this only for the
    // three kinds above.
    default: return ID;
    }
}

} // namespace

// ===========================================================================
// Markup and placeholders

QString KavTreeview_RemoveMarkedSections(const QString &Query, const QString &Context)
{
    // Copies the text between sections and skips each [%%...%%] with its markers: "a [%%b%%] c"
    // gives "a  c", while "a %%] b" or "a [%%b" raises.
    QString result;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = Query.indexOf(kOpener, pos);
        // The closer is also searched from pos, so one standing before the next opener is caught
        // below.
        const qsizetype close = Query.indexOf(kCloser, pos);
        if (open < 0) {
            // A closer with no opener before it is as unbalanced as the reverse.
            if (close >= 0)
                raiseUnbalanced(Query, Context);
            result += QStringView(Query).mid(pos);
            return result;
        }
        if (close >= 0 && close < open)
            raiseUnbalanced(Query, Context);
        // The closer of this section is searched only after its opener.
        const qsizetype sectionEnd = Query.indexOf(kCloser, open + kOpener.size());
        if (sectionEnd < 0)
            raiseUnbalanced(Query, Context);
        // Sections do not nest.
        const qsizetype inner = Query.indexOf(kOpener, open + kOpener.size());
        if (inner >= 0 && inner < sectionEnd)
            raiseUnbalanced(Query, Context);
        result += QStringView(Query).mid(pos, open - pos);
        // Scanning goes on after this section's closer.
        pos = sectionEnd + kCloser.size();
    }
}

QString KavTreeview_RemoveMarkers(const QString &Query)
{
    // The sections stay, only the markers go: "a [%%b%%] c" gives "a b c".
    QString result = Query;
    result.replace(kOpener, QString());
    result.replace(kCloser, QString());
    return result;
}

SqlStatement KavTreeview_PrepareQuery(const QString &Query, const QString &ParentID,
                                      const std::optional<QString> &ID, const QString &Origin)
{
    // The query is tokenized once, so each placeholder can be judged by the token it sits in.
    const QList<sql::Token> tokens = sql::tokenize(Query);
    // Linear scan; null when the position lies in no token.
    auto tokenAt = [&tokens](qsizetype pos) -> const sql::Token * {
        for (const sql::Token &t : tokens)
            if (pos >= t.pos && pos < t.pos + t.len)
                return &t;
        return nullptr;
    };

    QString text;
    text.reserve(Query.size() + 32);
    qsizetype pos = 0;
    while (pos < Query.size()) {
        // Both placeholders are searched from pos and the earlier one is taken. [%ID%] is looked
        // for only when an ID is given; otherwise it stays in the text as written.
        const qsizetype parent = Query.indexOf(kParentPlaceholder, pos, Qt::CaseInsensitive);
        const qsizetype own = ID ? Query.indexOf(kIDPlaceholder, pos, Qt::CaseInsensitive) : -1;
        qsizetype at = -1;
        bool isParent = false;
        if (parent >= 0 && (own < 0 || parent <= own)) {
            at = parent;
            isParent = true;
        } else if (own >= 0) {
            at = own;
        }
        if (at < 0)
            break;
        const QString &placeholder = isParent ? kParentPlaceholder : kIDPlaceholder;
        // *ID is read only when [%ID%] was found, which needs ID to be set.
        const QString &value = isParent ? ParentID : *ID;
        text += QStringView(Query).mid(pos, at - pos);
        const sql::Token *token = tokenAt(at);
        // A position outside every token is handled like punctuation, so the placeholder becomes a
        // bind.
        const sql::Token::Type type = token ? token->type : sql::Token::Punct;
        if (type == sql::Token::String || type == sql::Token::QuotedIdent ||
            type == sql::Token::DollarString) {
            text += quotedForToken(Query, *token, value);
        } else if (type == sql::Token::Space) {
            // A placeholder is no white space, so this is a comment: nothing runs there.
            text += QStringView(Query).mid(at, placeholder.size());
        } else {
            // Anywhere else the placeholder becomes a named bind, ':' followed by the bind name.
            text += QLatin1Char(':') + (isParent ? kavTreeParentIDBind() : kavTreeIDBind());
            // The bind's name must end where the placeholder did.
            const qsizetype next = at + placeholder.size();
            // Example: "[%ParentID%]x" would make the bind name run on into x, so a space is put
            // between them.
            if (next < Query.size() &&
                (Query.at(next).isLetterOrNumber() || Query.at(next) == QLatin1Char('_')))
                text += QLatin1Char(' ');
        }
        pos = at + placeholder.size();
    }
    text += QStringView(Query).mid(pos);

    SqlStatement statement(text, Origin);
    // A bind is added only when the text uses it (checked ignoring case), so a query whose
    // placeholders sat only in literals or comments gets none.
    if (text.contains(QLatin1Char(':') + kavTreeParentIDBind(), Qt::CaseInsensitive))
        statement.bind(kavTreeParentIDBind(), ParentID);
    if (ID && text.contains(QLatin1Char(':') + kavTreeIDBind(), Qt::CaseInsensitive))
        statement.bind(kavTreeIDBind(), *ID);
    return statement;
}

// ===========================================================================
// Node types

TKavTreeNodeType::TKavTreeNodeType(int ID, const QString &Name, TKavMetaData_Table *Table)
    : m_id(ID), m_name(Name),
      m_childTypes(std::make_shared<TKavWeaklyReferencedTreeNodeTypeList>()), m_table(Table)
{}

// The list holds child types weakly; the system's strongly referenced list keeps them alive.
IKavTreeNodeTypeListPtr TKavTreeNodeType::GetChildTypes() const
{
    return m_childTypes;
}

int TKavTreeNodeType::GetTableID() const
{
    // 0 when the type has no table.
    return m_table ? m_table->TableID() : 0;
}

void TKavTreeNodeType::SetImageName(const QString &Name)
{
    m_imageName = Name;
    // An empty name clears the symbol; any other name needs a graphic-symbol provider.
    if (Name.isEmpty()) {
        m_graphicSymbol.reset();
        return;
    }
    const IKavGraphicSymbolProviderPtr provider = KavGetGraphicSymbolProvider();
    KAV_ASSERT(provider, "TKavTreeNodeType.SetImageName: no graphic-symbol provider");
    m_graphicSymbol = provider->FindSymbol(Name, true);
}

QString TKavTreeNodeType::GetDisplayName() const
{
    // Falls back to the name when no display name is set.
    return m_displayName.isEmpty() ? m_name : m_displayName;
}

IKavTreeNodeType_ParentChildInfoPtr
TKavTreeNodeType::GetParentChildInfo(const IKavTreeNodeTypePtr &ChildType) const
{
    KAV_ASSERT(ChildType, "TKavTreeNodeType.GetParentChildInfo: no child type");
    const int childID = ChildType->GetID();
    // Linear search by child type id; the first matching relation wins.
    for (const auto &info : m_parentChildInfos)
        if (info->GetChildNodeTypeID() == childID)
            return info;
    return nullptr;
}

void TKavTreeNodeType::AddParentChildInfo(const IKavTreeNodeType_ParentChildInfoPtr &Info)
{
    KAV_ASSERT(Info, "TKavTreeNodeType.AddParentChildInfo: no relation");
    m_parentChildInfos.append(Info);
}

IKavTreeNodeChildFactoryPtr TKavTreeNodeType::GetChildFactory(const IKavTreeNodePtr &ParentNode)
{
    // The relation between the parent's type and this type comes first; when it gives no factory,
    // the type's handler serves, but only if it implements IKavTreeNodeChildFactory. Null when
    // neither does.
    if (ParentNode) {
        const IKavTreeNodeTypePtr parentType = ParentNode->GetNodeType();
        KAV_ASSERT(parentType, "TKavTreeNodeType.GetChildFactory: the parent node has no type");
        if (const auto info = parentType->GetParentChildInfo(shared_from_this()))
            if (auto factory = info->GetChildFactory())
                return factory;
    }
    return std::dynamic_pointer_cast<IKavTreeNodeChildFactory>(m_handler);
}

int TKavTreeNodeType::CreateChildNodes(const IKavTreeNodePtr &ParentNode)
{
    KAV_ASSERT(ParentNode, "TKavTreeNodeType.CreateChildNodes: no parent node");
    const IKavTreeNodeTypePtr self = shared_from_this();
    // The factory decides how many nodes to add and answers that count.
    if (const auto factory = GetChildFactory(ParentNode))
        return factory->CreateChildren(ParentNode, self);
    // A type without query or handler shows as one static node.
    const IKavTreeNodePtr node = ParentNode->AddChild(self);
    node->SetCaption(GetDisplayName());
    KavTreeview_FireNodeAdded(node);
    return 1;
}

// ---------------------------------------------------------------------------

TKavTreeNodeType_ParentChildInfo::TKavTreeNodeType_ParentChildInfo(int ParentNodeTypeID,
                                                                   int ChildNodeTypeID,
                                                                   const QString &RefreshQuery,
                                                                   const QString &ChildrenQuery,
                                                                   const QString &HasChildrenQuery)
    : m_parentNodeTypeID(ParentNodeTypeID), m_childNodeTypeID(ChildNodeTypeID),
      m_refreshQuery(RefreshQuery), m_childrenQuery(ChildrenQuery),
      m_hasChildrenQuery(HasChildrenQuery)
{}

IKavTreeNodeChildFactoryPtr TKavTreeNodeType_ParentChildInfo::GetChildFactory()
{
    // A relation without a children query is no factory, so GetChildFactory falls back to the
    // type's handler.
    if (m_childrenQuery.isEmpty())
        return nullptr;
    return shared_from_this();
}

int TKavTreeNodeType_ParentChildInfo::CreateChildren(const IKavTreeNodePtr &ParentNode,
                                                     const IKavTreeNodeTypePtr &ChildType)
{
    KAV_ASSERT(ParentNode, "TKavTreeNodeType_ParentChildInfo.CreateChildren: no parent node");
    KAV_ASSERT(!m_childrenQuery.isEmpty(),
               "TKavTreeNodeType_ParentChildInfo.CreateChildren: no children query");
    return ParentNode->AddChildrenFromQuery(m_childrenQuery, ChildType);
}

bool TKavTreeNodeType_ParentChildInfo::HasChildren(const IKavTreeNodePtr &ParentNode,
                                                   const IKavTreeNodeTypePtr &)
{
    KAV_ASSERT(ParentNode, "TKavTreeNodeType_ParentChildInfo.HasChildren: no parent node");
    // Without a has-children query the relation assumes children, so the node shows an expand
    // button until it is loaded.
    if (m_hasChildrenQuery.isEmpty())
        return true;
    // True when the query processes at least one row.
    return ParentNode->QueryHasChildren(m_hasChildrenQuery);
}

// ---------------------------------------------------------------------------

IKavTreeNodeTypePtr TKavStronglyReferencedTreeNodeTypeList::Get(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               "TKavStronglyReferencedTreeNodeTypeList.Get: index out of range");
    return m_items.at(Index);
}

void TKavStronglyReferencedTreeNodeTypeList::Add(const IKavTreeNodeTypePtr &NodeType)
{
    KAV_ASSERT(NodeType, "TKavStronglyReferencedTreeNodeTypeList.Add: no node type");
    m_items.append(NodeType);
    // The name index pairs each name with a raw pointer into m_items and is sorted lazily on the
    // next FindByName.
    m_nameIndex.append({NodeType->GetName(), NodeType.get()});
    m_needsSort = true;
}

IKavTreeNodeTypePtr TKavStronglyReferencedTreeNodeTypeList::FindByID(int ID, bool MustExist) const
{
    // Linear search; the first type with the id wins.
    for (const auto &type : m_items)
        if (type->GetID() == ID)
            return type;
    if (MustExist)
        KavRaiseInternalError(
            QStringLiteral(
                "Klarte ikke finne nodetype med ID: %1. Dette er en intern feil, evt. en "
                "metadata feil.")
                .arg(ID));
    return nullptr;
}

IKavTreeNodeTypePtr TKavStronglyReferencedTreeNodeTypeList::FindByName(const QString &Name,
                                                                       bool MustExist) const
{
    if (m_needsSort) {
        // stable_sort keeps adding order among names equal ignoring case, so lower_bound lands on
        // the earliest added: "Mappe" and "MAPPE" both find the first of them.
        std::stable_sort(m_nameIndex.begin(), m_nameIndex.end(), [](const auto &a, const auto &b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        m_needsSort = false;
    }
    const auto it = std::lower_bound(m_nameIndex.cbegin(), m_nameIndex.cend(), Name,
                                     [](const auto &item, const QString &name) {
                                         return item.first.compare(name, Qt::CaseInsensitive) < 0;
                                     });
    if (it != m_nameIndex.cend() && it->first.compare(Name, Qt::CaseInsensitive) == 0) {
        // The raw pointer from the index is turned back into the shared pointer held in m_items.
        for (const auto &type : m_items)
            if (type.get() == it->second)
                return type;
    }
    if (MustExist)
        throw EKavError(QStringLiteral("Klarte ikke finne nodeType: \"%1\". Dette er en intern "
                                       "feil, evt. en metadata feil.")
                            .arg(Name));
    return nullptr;
}

IKavTreeNodeTypePtr TKavWeaklyReferencedTreeNodeTypeList::Get(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               "TKavWeaklyReferencedTreeNodeTypeList.Get: index out of range");
    // Asserts that the weakly held type is still alive.
    IKavTreeNodeTypePtr type = m_items.at(Index).lock();
    KAV_ASSERT(type, "TKavWeaklyReferencedTreeNodeTypeList.Get: the node type is gone");
    return type;
}

void TKavWeaklyReferencedTreeNodeTypeList::Add(const IKavTreeNodeTypePtr &NodeType)
{
    KAV_ASSERT(NodeType, "TKavWeaklyReferencedTreeNodeTypeList.Add: no node type");
    m_items.append(NodeType);
}

// ---------------------------------------------------------------------------
// The system

TKavTreeViewSystem::TKavTreeViewSystem(IKAVMetaData *MetaData)
    : m_nodeTypes(std::make_shared<TKavStronglyReferencedTreeNodeTypeList>()), m_metaData(MetaData)
{
    KAV_ASSERT(m_metaData, "TKavTreeViewSystem.Create: no metadata model");
}

TKavTreeViewSystem::~TKavTreeViewSystem()
{
    const L1TraceBlock trace(QStringLiteral("TKavTreeViewSystem.Destroy"));
    // Handlers still waiting for a load are released here.
    m_pendingHandlers.clear();
}

IKavTreeNodeTypePtr TKavTreeViewSystem::FindNodeTypeByID(int ID, bool MustExist) const
{
    KAV_ASSERT(m_nodeTypes, "TKavTreeViewSystem.FindNodeTypeByID: no node types");
    return m_nodeTypes->FindByID(ID, MustExist);
}

IKavTreeNodeTypePtr TKavTreeViewSystem::FindNodeTypeByName(const QString &Name,
                                                           bool MustExist) const
{
    KAV_ASSERT(m_nodeTypes, "TKavTreeViewSystem.FindNodeTypeByName: no node types");
    return m_nodeTypes->FindByName(Name, MustExist);
}

namespace {

int columnOf(const DbQuery &Query, const QString &Name, const QString &Table)
{
    const int index = Query.FieldIndex(Name);
    if (index < 0)
        KavRaiseInternalError(
            QStringLiteral("Meta-tabellen %1 mangler kolonnen %2.").arg(Table, Name),
            QStringLiteral("TKavTreeViewSystem.LoadNodeTypes"));
    return index;
}

QString textOf(const DbQuery &Query, int Column)
{
    return Query.FieldIsNull(Column) ? QString() : Query.FieldAsString(Column);
}

} // namespace

void TKavTreeViewSystem::LoadNodeTypes(const IKavDBServicesPtr &DBServices)
{
    KAV_ASSERT(DBServices, "TKavTreeViewSystem.LoadNodeTypes: no database services");
    KAV_ASSERT(m_metaData, "TKavTreeViewSystem.LoadNodeTypes: no metadata model");
    const L1TraceBlock trace(QStringLiteral("TKavTreeViewSystem.LoadNodeTypes"));
    // Set at the start, so handlers registered during or after a failed load attach at once
    // instead of waiting.
    m_loaded = true;

    // The new types are added to the system only when every row has been
    // read, so a failed load leaves no half-connected types behind.
    std::vector<std::shared_ptr<TKavTreeNodeType>> loaded;
    // Finds a type of this load before it is in m_nodeTypes.
    auto findLoaded = [&](int ID) -> std::shared_ptr<TKavTreeNodeType> {
        for (const auto &type : loaded)
            if (type->GetID() == ID)
                return type;
        return nullptr;
    };

    {
        const QString table = QStringLiteral("TRE__NODETYPE");
        auto query = DBServices->OpenDataSet(SqlStatement(
            QStringLiteral("select * from kav_metadata.tre__nodetype order by nodetype_id"),
            QStringLiteral("TKavTreeViewSystem.LoadNodeTypes")));
        const int colID = columnOf(*query, QStringLiteral("NODETYPE_ID"), table);
        const int colName = columnOf(*query, QStringLiteral("NAVN"), table);
        const int colTable = columnOf(*query, QStringLiteral("TABELL_ID"), table);
        const int colDisplay = columnOf(*query, QStringLiteral("DISPLAY_NAVN"), table);
        const int colImage = columnOf(*query, QStringLiteral("BILDE_NAVN"), table);
        for (; !query->Eof(); query->Next()) {
            TKavMetaData_Table *metaTable = nullptr;
            // A null TABELL_ID leaves the type without a table.
            if (!query->FieldIsNull(colTable))
                metaTable = m_metaData->FindTableByID(query->Field(colTable).toInt());
            auto type = std::make_shared<TKavTreeNodeType>(query->Field(colID).toInt(),
                                                           textOf(*query, colName), metaTable);
            type->SetImageName(textOf(*query, colImage));
            if (!query->FieldIsNull(colDisplay))
                type->SetDisplayName(query->FieldAsString(colDisplay));
            loaded.push_back(type);
        }
    }

    {
        const QString table = QStringLiteral("TRE__BARN_FOR_NODETYPE");
        auto query = DBServices->OpenDataSet(SqlStatement(
            QStringLiteral("select * from kav_metadata.tre__barn_for_nodetype "
                           "order by forelder_nodetype_id, sorteringsnr, barn_for_nodetype_id"),
            QStringLiteral("TKavTreeViewSystem.LoadNodeTypes")));
        // The relation id column is optional (FieldIndex, not columnOf); it only names the
        // relation in messages.
        const int colRelation = query->FieldIndex(QStringLiteral("BARN_FOR_NODETYPE_ID"));
        const int colChild = columnOf(*query, QStringLiteral("BARN_NODETYPE_ID"), table);
        const int colParent = columnOf(*query, QStringLiteral("FORELDER_NODETYPE_ID"), table);
        const int colQuery = columnOf(*query, QStringLiteral("BARN_QUERY"), table);
        const int colHasQuery = columnOf(*query, QStringLiteral("HAR_BARN_QUERY"), table);

        std::shared_ptr<TKavTreeNodeType> parent;
        // Rows come ordered by parent id, so the parent type is looked up again only when that id
        // changes.
        for (; !query->Eof(); query->Next()) {
            const QString relation =
                colRelation >= 0 ? query->FieldAsString(colRelation) : QString();
            auto findType = [&](int ID) -> IKavTreeNodeTypePtr {
                if (auto type = findLoaded(ID))
                    return type;
                // A relation may also name a type already in the system, such as one from
                // AddNodeType.
                if (auto type = m_nodeTypes->FindByID(ID, false))
                    return type;
                KavRaiseInternalError(
                    QStringLiteral("Trerelasjonen %1 viser til nodetype-ID %2, som ikke finnes.")
                        .arg(relation)
                        .arg(ID),
                    QStringLiteral("TKavTreeViewSystem.LoadNodeTypes"));
            };
            const int parentID = query->Field(colParent).toInt();
            if (!parent || parent->GetID() != parentID) {
                // The parent must be a TKavTreeNodeType, whose AddParentChildInfo is called below.
                parent = std::dynamic_pointer_cast<TKavTreeNodeType>(findType(parentID));
                KAV_ASSERT(
                    parent,
                    "TKavTreeViewSystem.LoadNodeTypes: the parent type is not a loaded node type");
            }
            const IKavTreeNodeTypePtr child = findType(query->Field(colChild).toInt());
            // Child types are added in sorteringsnr order, which is the order LoadChildren creates
            // their nodes in.
            parent->GetChildTypes()->Add(child);

            const QString childrenSql = textOf(*query, colQuery);
            const QString hasChildrenSql = textOf(*query, colHasQuery);
            // A relation with neither query only links the types; CreateChildNodes then uses the
            // type's handler or makes one static node.
            if (childrenSql.isEmpty() && hasChildrenSql.isEmpty())
                continue;
            const QString context = QStringLiteral("Trerelasjon %1: %2 -> %3")
                                        .arg(relation, parent->GetName(), child->GetName());
            // Example: "select ... where p = [%ParentID%] [%%and id = [%ID%]%%]" gives a children
            // query without the id condition and a refresh query with it.
            const QString childrenQuery = KavTreeview_RemoveMarkedSections(childrenSql, context);
            QString refreshQuery = KavTreeview_RemoveMarkers(childrenSql);
            // SQL without markers gives two equal queries, so the refresh query is cleared and
            // RefreshNode refuses that relation.
            if (refreshQuery == childrenQuery)
                refreshQuery.clear();
            parent->AddParentChildInfo(std::make_shared<TKavTreeNodeType_ParentChildInfo>(
                parent->GetID(), child->GetID(), refreshQuery, childrenQuery, hasChildrenSql));
        }
    }

    // The new types join the system only now, after both tables were read in full.
    for (const auto &type : loaded)
        m_nodeTypes->Add(type);

    // Handlers queued before the first load attach now, matched by name.
    const auto pending = std::move(m_pendingHandlers);
    m_pendingHandlers.clear();
    for (const auto &[name, handler] : pending)
        attachHandler(name, handler);
}

void TKavTreeViewSystem::RegisterNodeTypeHandler(const QString &Name,
                                                 const IKavTreeNodeTypeHandlerPtr &Handler)
{
    KAV_ASSERT(Handler, "TKavTreeViewSystem.RegisterNodeTypeHandler: no handler");
    // Before the first load handlers are queued; afterwards they attach at once.
    if (!m_loaded) {
        m_pendingHandlers.push_back({Name, Handler});
        return;
    }
    attachHandler(Name, Handler);
}

void TKavTreeViewSystem::attachHandler(const QString &Name,
                                       const IKavTreeNodeTypeHandlerPtr &Handler)
{
    const IKavTreeNodeTypePtr type = FindNodeTypeByName(Name, false);
    // An unknown name is reported in the debug window and the handler is dropped.
    if (!type) {
        DebugWindow().Warning(QStringLiteral("Klarte ikke å finne nodetype med navn: ") + Name);
        return;
    }
    auto *internal = dynamic_cast<IKavTreeNodeType_Internal *>(type.get());
    KAV_ASSERT(internal,
               "TKavTreeViewSystem.RegisterNodeTypeHandler: the node type takes no handler");
    internal->SetHandler(Handler);
}

IKavTreeNodeTypePtr TKavTreeViewSystem::AddNodeType(const QString &Name)
{
    // Id -1 and no table; the type has no relations from the metadata.
    auto type = std::make_shared<TKavTreeNodeType>(-1, Name, nullptr);
    m_nodeTypes->Add(type);
    return type;
}

IKavTreeViewSystemPtr KavTreeview_NewTreeViewSystem(TKAVMetaData &MetaData)
{
    return std::make_shared<TKavTreeViewSystem>(&MetaData);
}

// ===========================================================================
// Node lists and sorting

IKavTreeNodePtr TKavTreeNodeList::GetNode(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               "TKavTreeNodeList.GetNode: index out of range");
    return m_items.at(Index);
}

void TKavTreeNodeList::Add(const IKavTreeNodePtr &Node)
{
    KAV_ASSERT(Node, "TKavTreeNodeList.Add: no node");
    m_items.append(Node);
}

namespace {

void quickSort(QList<IKavTreeNodePtr> &List, int Low, int High, const TKavTreeNodeCompare &Compare)
{
    int i = Low;
    int j = High;
    // The middle element is the pivot; i and j move inward and swap items on the wrong side, then
    // each side that holds more than one item is sorted on its own.
    const IKavTreeNodePtr pivot = List.at((Low + High) / 2);
    do {
        while (Compare(List.at(i), pivot) < 0)
            ++i;
        while (Compare(List.at(j), pivot) > 0)
            --j;
        if (i <= j) {
            List.swapItemsAt(i, j);
            ++i;
            --j;
        }
    } while (i <= j);
    if (Low < j)
        quickSort(List, Low, j, Compare);
    if (i < High)
        quickSort(List, i, High, Compare);
}

} // namespace

// ---------------------------------------------------------------- what the user opened

namespace {

TKavTreeviewShownState::Path pathOf(IKavTreeNodePtr Node, const IKavTreeNodePtr &Root)
{
    TKavTreeviewShownState::Path path;
    // The path runs from below the root down to Node, one step of type and id per level: root, A,
    // B gives [(type of A, id of A), (type of B, id of B)].
    for (; Node && Node != Root; Node = Node->GetParent())
        path.prepend({Node->GetNodeType(), Node->GetID()});
    return path;
}

// Null when a step is not there (any more); no step: the root.
IKavTreeNodePtr nodeAt(const IKavTreeNodePtr &Root, const TKavTreeviewShownState::Path &Path)
{
    IKavTreeNodePtr node = Root;
    for (const auto &[type, id] : Path)
        if (!node || !(node = node->FindChildByID(id, type, 1, false)))
            return nullptr;
    return node;
}

} // namespace

TKavTreeviewShownState KavTreeview_ShownState(const IKavTreeview &Treeview)
{
    TKavTreeviewShownState state;
    const IKavTreeNodePtr root = Treeview.GetRootNode();
    if (!root)
        return state;
    // Children only as far as they are read already: nothing is loaded here.
    QList<IKavTreeNodePtr> open{root};
    while (!open.isEmpty()) {
        const IKavTreeNodePtr node = open.takeFirst();
        for (int i = 0; i < node->GetChildCount(); ++i) {
            const IKavTreeNodePtr child = node->GetChild(i);
            // A collapsed node is not descended, so expanded nodes below it are not saved.
            if (child->GetExpanded()) {
                state.Expanded << pathOf(child, root);
                open << child;
            }
        }
    }
    // A focus on the root, or none, leaves Focused empty, and restoring then leaves the focus
    // alone.
    if (const IKavTreeNodePtr focused = Treeview.GetFocusedNode(); focused && focused != root)
        state.Focused = pathOf(focused, root);
    return state;
}

void KavTreeview_RestoreShownState(IKavTreeview &Treeview, const TKavTreeviewShownState &State)
{
    const IKavTreeNodePtr root = Treeview.GetRootNode();
    if (!root)
        return;
    for (const TKavTreeviewShownState::Path &path : State.Expanded)
        if (const IKavTreeNodePtr node = nodeAt(root, path))
            node->SetExpanded(true);
    if (!State.Focused.isEmpty())
        if (const IKavTreeNodePtr node = nodeAt(root, State.Focused))
            Treeview.SetFocusedNode(node);
}

void KavSortTreeNodes(QList<IKavTreeNodePtr> *List, const TKavTreeNodeCompare &Compare)
{
    // A null or empty list returns before Compare is checked.
    if (!List || List->isEmpty())
        return;
    KAV_ASSERT(Compare, "KavSortTreeNodes: no comparison");
    quickSort(*List, 0, int(List->size()) - 1, Compare);
}

// ===========================================================================
// Events

TKavTreeview_NodeAddedEventArgs::TKavTreeview_NodeAddedEventArgs(IKavTreeNodePtr Node)
    : m_node(std::move(Node))
{
    KAV_ASSERT(m_node, "TKavTreeview_NodeAddedEventArgs.Create: no node");
}

void TKavTreeviewEventSystem::FireClick(const IKavTreeviewPtr &Treeview, QObject *Sender)
{
    KAV_ASSERT(Treeview, "TKavTreeviewEventSystem.FireClick: no tree view");
    // Handlers run from a copy, so one added or removed during the call does not disturb the loop.
    const auto handlers = m_handlers;
    for (const auto &handler : handlers)
        handler->OnClick(Treeview, Sender);
}

void TKavTreeviewEventSystem::FireChangeNode(const IKavTreeviewPtr &Treeview, QObject *Sender,
                                             const IKavTreeview_ChangeNodeEventArgsPtr &Args,
                                             bool Force)
{
    KAV_ASSERT(Treeview, "TKavTreeviewEventSystem.FireChangeNode: no tree view");
    auto *internal = dynamic_cast<IKavTreeview_Internal *>(Treeview.get());
    // After FocusNodeSilently set the flag, one event is dropped and the flag cleared.
    if (internal && internal->GetIgnoreNextChangeNode()) {
        internal->SetIgnoreNextChangeNode(false);
        return;
    }
    // Outside an update bracket (or when forced) handlers run at once; inside, only a pending mark
    // is set, and FireDeferredChangeNode reports at the bracket's end.
    if (Force || !Treeview->IsUpdating()) {
        const auto handlers = m_handlers;
        for (const auto &handler : handlers)
            handler->OnChangeNode(Treeview, Sender, Args);
        return;
    }
    KAV_ASSERT(internal,
               "TKavTreeviewEventSystem.FireChangeNode: the tree view cannot hold a change back");
    internal->SetChangeNodePending();
}

void TKavTreeviewEventSystem::FireStartDrag(const IKavTreeviewPtr &Treeview, QObject *Sender,
                                            const IKavTreeview_StartDragEventArgsPtr &Args)
{
    KAV_ASSERT(Treeview, "TKavTreeviewEventSystem.FireStartDrag: no tree view");
    const auto handlers = m_handlers;
    for (const auto &handler : handlers)
        handler->OnStartDrag(Treeview, Sender, Args);
}

void TKavTreeviewEventSystem::FireDragOver(const IKavTreeviewPtr &Treeview, QObject *Sender,
                                           const IKavTreeview_DragOverEventArgsPtr &Args)
{
    KAV_ASSERT(Treeview, "TKavTreeviewEventSystem.FireDragOver: no tree view");
    KAV_ASSERT(Args, "TKavTreeviewEventSystem.FireDragOver: no arguments");
    bool accepted = false;
    const auto handlers = m_handlers;
    for (const auto &handler : handlers) {
        // Each handler starts from acceptance; the drop is accepted when any handler left it so,
        // and with no handlers it is refused.
        Args->SetAccept(true);
        handler->OnDragOver(Treeview, Sender, Args);
        accepted = accepted || Args->GetAccept();
    }
    Args->SetAccept(accepted);
}

void TKavTreeviewEventSystem::FireDragDrop(const IKavTreeviewPtr &Treeview, QObject *Sender,
                                           const IKavTreeview_DragDropEventArgsPtr &Args)
{
    KAV_ASSERT(Treeview, "TKavTreeviewEventSystem.FireDragDrop: no tree view");
    KAV_ASSERT(Args, "TKavTreeviewEventSystem.FireDragDrop: no arguments");
    const auto handlers = m_handlers;
    for (const auto &handler : handlers)
        handler->OnDragDrop(Treeview, Sender, Args);
}

void TKavTreeviewEventSystem::FireNodeAdded(const IKavTreeviewPtr &Treeview, QObject *Sender,
                                            const IKavTreeview_NodeAddedEventArgsPtr &Args)
{
    KAV_ASSERT(Treeview, "TKavTreeviewEventSystem.FireNodeAdded: no tree view");
    const auto handlers = m_handlers;
    for (const auto &handler : handlers)
        handler->OnNodeAdded(Treeview, Sender, Args);
}

void TKavTreeviewEventSystem::AddHandler(const IKavTreeviewEventHandlerPtr &Handler)
{
    KAV_ASSERT(Handler, "TKavTreeviewEventSystem.AddHandler: no handler");
    m_handlers.append(Handler);
}

bool TKavTreeviewEventSystem::RemoveHandler(const IKavTreeviewEventHandlerPtr &Handler)
{
    KAV_ASSERT(Handler, "TKavTreeviewEventSystem.RemoveHandler: no handler");
    // Removes the first registration only; false when the handler was not registered.
    const qsizetype index = m_handlers.indexOf(Handler);
    if (index < 0)
        return false;
    m_handlers.removeAt(index);
    return true;
}

void KavTreeview_FireNodeAdded(const IKavTreeNodePtr &Node)
{
    KAV_ASSERT(Node, "KavTreeview_FireNodeAdded: no node");
    const IKavTreeviewPtr treeview = Node->GetTreeview();
    KAV_ASSERT(treeview, "KavTreeview_FireNodeAdded: the node has no tree view");
    // The model raises this event itself, so the sender is null.
    treeview->GetEventSystem()->FireNodeAdded(
        treeview, nullptr, std::make_shared<TKavTreeview_NodeAddedEventArgs>(Node));
}

// ===========================================================================
// Tree view base

TKavTreeview::TKavTreeview()
    : m_eventSystem(std::make_shared<TKavTreeviewEventSystem>()),
      m_graphicSymbolProvider(KavGetGraphicSymbolProvider())
{
    KAV_ASSERT(m_graphicSymbolProvider, "TKavTreeview.Create: no graphic-symbol provider");
}

TKavTreeview::~TKavTreeview()
{
    DebugWindow().Print(ClassName() + QStringLiteral(".Destroy"));
}

IKavTreeviewEventSystemPtr TKavTreeview::GetEventSystem() const
{
    KAV_ASSERT(m_eventSystem, "TKavTreeview.GetEventSystem: no event system");
    return m_eventSystem;
}

void TKavTreeview::SetRootNodeType(const IKavTreeNodeTypePtr &NodeType)
{
    KAV_ASSERT(NodeType, "TKavTreeview.SetRootNodeType: no node type");
    // The old root's children are deleted (with ChangeNode reports) before CreateRootNode replaces
    // the root.
    if (m_rootNode)
        m_rootNode->DeleteChildren();
    const IKavTreeNodePtr root = CreateRootNode(NodeType);
    KAV_ASSERT(root, "TKavTreeview.SetRootNodeType: no root node was made");
    // The new root's first level is loaded straight away.
    root->ReloadChildren();
}

void TKavTreeview::BeginUpdate()
{
    // The focus is remembered only by the outermost BeginUpdate, so nested brackets compare
    // against where the outer one began.
    if (m_updateCount == 0)
        m_focusedAtBracketStart = GetFocusedNode();
    ++m_updateCount;
    BeginControlUpdate();
}

void TKavTreeview::EndUpdate()
{
    KAV_ASSERT(m_updateCount > 0, "TKavTreeview.EndUpdate: EndUpdate without BeginUpdate");
    --m_updateCount;
    EndControlUpdate();
    // Runs on every EndUpdate but acts only when the outermost bracket closes.
    FireDeferredChangeNode();
}

void TKavTreeview::FireDeferredChangeNode()
{
    if (m_updateCount > 0)
        return;
    // The remembered node is dropped whether or not an event is pending, so the next bracket
    // starts fresh.
    const IKavTreeNodePtr remembered = std::move(m_focusedAtBracketStart);
    m_focusedAtBracketStart.reset();
    if (!m_changeNodePending)
        return;
    m_changeNodePending = false;
    const IKavTreeNodePtr focused = GetFocusedNode();
    // Example: focus on A at the start, moved to B and back to A inside the bracket: a change was
    // held back but none is reported.
    if (focused != remembered)
        GetEventSystem()->FireChangeNode(
            Self(), nullptr,
            std::make_shared<TKavTreeview_ChangeNodeEventArgs>(remembered, focused), false);
}

void TKavTreeview::FocusNodeSilently(const IKavTreeNodePtr &Node)
{
    KAV_ASSERT(Node, "TKavTreeview.FocusNodeSilently: no node");
    // The flag makes FireChangeNode drop one event; it is cleared afterwards too, so that when
    // SetFocusedNode fired nothing (same node) no later event is lost.
    m_ignoreNextChangeNode = true;
    try {
        SetFocusedNode(Node);
    } catch (...) {
        m_ignoreNextChangeNode = false;
        throw;
    }
    m_ignoreNextChangeNode = false;
}

// ===========================================================================
// Node base

TKavTreeNodeBase::TKavTreeNodeBase(IKavTreeNodeTypePtr NodeType)
    : m_nodeType(std::move(NodeType)), m_properties(std::make_shared<TKavProperties>())
{
    KAV_ASSERT(m_nodeType, "TKavTreeNodeBase.Create: no node type");
}

int TKavTreeNodeBase::GetImageIndex() const
{
    // The node's own symbol wins over its type's.
    IKAVGraphicSymbolPtr symbol = m_graphicSymbol;
    if (!symbol && m_nodeType)
        symbol = m_nodeType->GetGraphicSymbol();
    if (!symbol)
        return -1;
    const IKavTreeviewPtr treeview = GetTreeview();
    KAV_ASSERT(treeview, "TKavTreeNodeBase.GetImageIndex: no tree view");
    const IKavImageListPtr images = treeview->GetImageList();
    KAV_ASSERT(images, "TKavTreeNodeBase.GetImageIndex: the tree view has no image list");
    // -1 when neither the node nor its type has a symbol.
    return images->FindImageIndex(symbol, false);
}

void TKavTreeNodeBase::SetGraphicSymbol(const IKAVGraphicSymbolPtr &Symbol)
{
    m_graphicSymbol = Symbol;
    InvalidateNode();
}

QString TKavTreeNodeBase::GetImageName() const
{
    return m_graphicSymbol ? m_graphicSymbol->GetName() : QString();
}

void TKavTreeNodeBase::SetImageName(const QString &Name)
{
    // A name equal ignoring case changes nothing and repaints nothing.
    if (Name.compare(GetImageName(), Qt::CaseInsensitive) == 0)
        return;
    if (Name.isEmpty()) {
        m_graphicSymbol.reset();
    } else {
        IKavGraphicSymbolProviderPtr provider;
        // The tree view's provider is preferred; the global one is the fallback.
        if (const auto *treeview = dynamic_cast<const TKavTreeview *>(GetTreeview().get()))
            provider = treeview->GetGraphicSymbolProvider();
        if (!provider)
            provider = KavGetGraphicSymbolProvider();
        KAV_ASSERT(provider, "TKavTreeNodeBase.SetImageName: no graphic-symbol provider");
        m_graphicSymbol = provider->FindSymbol(Name, true);
    }
    InvalidateNode();
}

IKavDBServicesPtr TKavTreeNodeBase::GetDBServices() const
{
    // Services come from the nearest ancestor that has its own; null when none up to the root has.
    if (m_ownDBServices)
        return m_ownDBServices;
    const IKavTreeNodePtr parent = GetParent();
    return parent ? parent->GetDBServices() : nullptr;
}

QString TKavTreeNodeBase::GetSchemaName() const
{
    // Same for the schema; an empty name means not set here.
    if (!m_ownSchemaName.isEmpty())
        return m_ownSchemaName;
    const IKavTreeNodePtr parent = GetParent();
    return parent ? parent->GetSchemaName() : QString();
}

int TKavTreeNodeBase::GetTableID() const
{
    KAV_ASSERT(m_nodeType, "TKavTreeNodeBase.GetTableID: no node type");
    return m_nodeType->GetTableID();
}

TKavMetaData_Table *TKavTreeNodeBase::GetTable() const
{
    return m_nodeType ? m_nodeType->GetTable() : nullptr;
}

void TKavTreeNodeBase::SortChildren(const TKavTreeNodeCompare &Compare, bool Recursive)
{
    Internal_SortChildren(Compare, Recursive);
}

namespace {

// Depth 1 looks at the children only; 0 (or less) has no limit.
IKavTreeNodePtr findDescendant(const IKavTreeNodePtr &Node, const QString &ID,
                               const IKavTreeNodeTypePtr &NodeType, int Depth)
{
    // Each level loads its children when needed, so a search may run queries.
    Node->LoadChildrenIfNeeded();
    const int count = Node->GetChildCount();
    for (int i = 0; i < count; ++i) {
        const IKavTreeNodePtr child = Node->GetChild(i);
        // A whole level is checked before any grandchild, so a match nearer the top wins; a null
        // NodeType matches any type.
        if (child->GetID() == ID && (!NodeType || child->GetNodeType() == NodeType))
            return child;
    }
    if (Depth != 1)
        for (int i = 0; i < count; ++i)
            if (auto found =
                    findDescendant(Node->GetChild(i), ID, NodeType, Depth < 1 ? 0 : Depth - 1))
                return found;
    return nullptr;
}

} // namespace

IKavTreeNodePtr TKavTreeNodeBase::FindChildByID(const QString &ID,
                                                const IKavTreeNodeTypePtr &NodeType, int Depth,
                                                bool MustExist)
{
    VerifyNotDeleted();
    IKavTreeNodePtr found = findDescendant(Self(), ID, NodeType, Depth);
    if (!found && MustExist)
        throw EKavError(QStringLiteral("Klarte ikke finne datternode med id=") + ID +
                        (NodeType ? QStringLiteral(" av typen: ") + NodeType->GetName()
                                  : QStringLiteral(" med uspesifisert nodetype")));
    return found;
}

std::unique_ptr<DbQuery> TKavTreeNodeBase::openTreeQuery(const SqlStatement &Statement,
                                                         const QString &Query,
                                                         const IKavTreeNodeTypePtr &NodeType)
{
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TKavTreeNodeBase: the node has no database services");
    try {
        return services->OpenDataSet(Statement);
    } catch (const DatabaseError &e) {
        // Only database errors are rewritten; any other error passes through unchanged.
        rethrowForNodeType(e, NodeType ? NodeType->GetName() : QString());
    }
}

int TKavTreeNodeBase::LoadChildren()
{
    KAV_ASSERT(m_nodeType, "TKavTreeNodeBase.LoadChildren: no node type");
    VerifyNotDeleted();
    const IKavTreeNodePtr self = Self();
    // Index of the first child this load adds; children already there are kept when the load
    // fails.
    const int firstNew = GetChildCount();
    const TKavWait wait = TKavWaitManager::CreateWait();
    const IKavTreeviewPtr treeview = GetTreeview();
    KAV_ASSERT(treeview, "TKavTreeNodeBase.LoadChildren: no tree view");
    return inUpdateBracket(treeview, [&]() {
        try {
            int created = 0;
            const IKavTreeNodeTypeListPtr childTypes = m_nodeType->GetChildTypes();
            // Each child type adds its nodes in child-type order.
            for (int i = 0; i < childTypes->Count(); ++i)
                created += childTypes->Get(i)->CreateChildNodes(self);
            const int count = GetChildCount();
            for (int i = firstNew; i < count; ++i) {
                const IKavTreeNodePtr child = GetChild(i);
                // Only the new children get their expand button set; HasChildren may run a
                // has-children query for each of them.
                child->SetHasChildren(child->HasChildren());
            }
            return created;
        } catch (...) {
            // No half-loaded node: what this load added goes again, so a
            // later expansion simply tries once more.
            for (int i = GetChildCount() - 1; i >= firstNew; --i)
                Internal_RemoveChild(GetChild(i), false);
            throw;
        }
    });
}

int TKavTreeNodeBase::AddChildrenFromQuery(const QString &Query,
                                           const IKavTreeNodeTypePtr &ChildType)
{
    KAV_ASSERT(ChildType, "TKavTreeNodeBase.AddChildrenFromQuery: no child type");
    VerifyNotDeleted();
    const SqlStatement statement = KavTreeview_PrepareQuery(
        Query, GetID(), std::nullopt, QStringLiteral("TKavTreeNodeBase.AddChildrenFromQuery"));
    const auto query = openTreeQuery(statement, Query, ChildType);
    const TreeColumns columns = findTreeColumns(*query, Query, ChildType->GetName());
    int rows = 0;
    for (; !query->Eof(); query->Next()) {
        const IKavTreeNodePtr child = AddChild(ChildType);
        readNodeRow(*query, columns, *child);
        KavTreeview_FireNodeAdded(child);
        ++rows;
    }
    return rows;
}

bool TKavTreeNodeBase::QueryHasChildren(const QString &Query)
{
    VerifyNotDeleted();
    const IKavDBServicesPtr services = GetDBServices();
    KAV_ASSERT(services, "TKavTreeNodeBase.QueryHasChildren: the node has no database services");
    const SqlStatement statement = KavTreeview_PrepareQuery(
        Query, GetID(), std::nullopt, QStringLiteral("TKavTreeNodeBase.QueryHasChildren"));
    try {
        return services->ExecSQLRowsProcessed(statement) > 0;
    } catch (const DatabaseError &e) {
        rethrowForNodeType(e, m_nodeType->GetName());
    }
}

void TKavTreeNodeBase::RefreshNode()
{
    VerifyNotDeleted();
    const IKavTreeNodePtr parent = GetParent();
    KAV_ASSERT(parent, "TKavTreeNodeBase.RefreshNode: the node has no parent");
    const IKavTreeNodeTypePtr parentType = parent->GetNodeType();
    KAV_ASSERT(parentType, "TKavTreeNodeBase.RefreshNode: the parent has no node type");
    const QString relation = parentType->GetName() + QStringLiteral(" og ") + m_nodeType->GetName();
    const auto info = parentType->GetParentChildInfo(m_nodeType);
    if (!info)
        KavRaiseInternalError(QStringLiteral("Problem under treenode.RefreshNode: Klarte ikke "
                                             "finne relasjon mellom nodetypene: ") +
                              relation);
    // The refresh query keeps the marked sections, which is where it can select this node's row by
    // [%ID%].
    const QString refresh = info->GetRefreshQuery();
    if (refresh.isEmpty())
        KavRaiseInternalError(QStringLiteral("Problem under treenode.RefreshNode: Ingen "
                                             "refresh-query på relasjon mellom nodetypene: ") +
                              relation);
    const SqlStatement statement = KavTreeview_PrepareQuery(
        refresh, parent->GetID(), GetID(), QStringLiteral("TKavTreeNodeBase.RefreshNode"));
    const auto query = openTreeQuery(statement, refresh, m_nodeType);
    const TreeColumns columns = findTreeColumns(*query, refresh, m_nodeType->GetName());
    // The node changes only when the query gives exactly its one row.
    if (query->RowCount() == 0)
        KavRaiseInternalError(QStringLiteral("Problem under treenode.RefreshNode: Refresh-query ga "
                                             "ingen rader, skulle ha gitt én rad: ") +
                              kCrLf2 + refresh);
    if (query->RowCount() > 1)
        KavRaiseInternalError(
            QStringLiteral(
                "Problem under treenode.RefreshNode: Refresh-query ga multiple rader: ") +
            kCrLf2 + refresh);
    // Caption, id and the row's other columns are written onto this node.
    readNodeRow(*query, columns, *this);
}

void TKavTreeNodeBase::ReloadChildren()
{
    VerifyNotDeleted();
    const IKavTreeviewPtr treeview = GetTreeview();
    KAV_ASSERT(treeview, "TKavTreeNodeBase.ReloadChildren: no tree view");
    inUpdateBracket(treeview, [&]() {
        // Delete and load share one bracket, so the focus moving during the delete is reported
        // once, against the focus at the bracket's start.
        DeleteChildren();
        LoadChildren();
    });
}

bool TKavTreeNodeBase::HasChildren()
{
    // Children already read answer at once; otherwise each child type is asked.
    if (GetChildCount() > 0)
        return true;
    KAV_ASSERT(m_nodeType, "TKavTreeNodeBase.HasChildren: no node type");
    const IKavTreeNodePtr self = Self();
    const IKavTreeNodeTypeListPtr childTypes = m_nodeType->GetChildTypes();
    for (int i = 0; i < childTypes->Count(); ++i) {
        const IKavTreeNodeTypePtr childType = childTypes->Get(i);
        const IKavTreeNodeChildFactoryPtr factory = childType->GetChildFactory(self);
        // A child type without a factory makes one static node, so the node has children.
        if (!factory || factory->HasChildren(self, childType))
            return true;
    }
    return false;
}

void TKavTreeNodeBase::Focus()
{
    const IKavTreeviewPtr treeview = GetTreeview();
    auto *internal = dynamic_cast<IKavTreeview_Internal *>(treeview.get());
    KAV_ASSERT(internal, "TKavTreeNodeBase.Focus: no tree view");
    // Goes through FocusNodeSilently, so no ChangeNode fires.
    internal->FocusNodeSilently(Self());
}

void TKavTreeNodeBase::Delete()
{
    const IKavTreeNodePtr parent = GetParent();
    // The root has no parent to remove it, so deleting it clears its children instead.
    if (!parent) {
        DeleteChildren();
        return;
    }
    auto *internal = dynamic_cast<IKavTreeNode_Internal *>(parent.get());
    KAV_ASSERT(internal, "TKavTreeNodeBase.Delete: the parent cannot remove children");
    internal->Internal_RemoveChild(Self(), true);
}

void TKavTreeNodeBase::DeleteChildren()
{
    Internal_DeleteChildren(true);
}

void TKavTreeNodeBase::Internal_MarkDeleted()
{
    // Marking twice does nothing; the first time, the whole subtree below is marked.
    if (m_deleted)
        return;
    m_deleted = true;
    Internal_MarkChildrenDeleted();
}

void TKavTreeNodeBase::Internal_MarkChildrenDeleted()
{
    // ChildNodes gives the subclass's list of children.
    for (const IKavTreeNodePtr &child : ChildNodes())
        if (auto *internal = dynamic_cast<IKavTreeNode_Internal *>(child.get()))
            internal->Internal_MarkDeleted();
}

void TKavTreeNodeBase::VerifyNotDeleted() const
{
    if (m_deleted)
        KavRaiseInternalError(QStringLiteral("Trenode brukes, men som er slettet"),
                              ClassName() + QStringLiteral(".VerifyNotDeleted"));
}

void TKavTreeNodeBase::MaybeFireChangeNodeEvent(const IKavTreeNodePtr &OldNode,
                                                const IKavTreeNodePtr &NewNode)
{
    const L1TraceBlock trace(QStringLiteral("TKavTreeNodeBase.MaybeFireChangeNodeEvent"));
    // No event when the focus did not change.
    if (OldNode == NewNode)
        return;
    const IKavTreeviewPtr treeview = GetTreeview();
    KAV_ASSERT(treeview, "TKavTreeNodeBase.MaybeFireChangeNodeEvent: no tree view");
    // Not forced, so inside an update bracket the event is held back until the bracket closes.
    treeview->GetEventSystem()->FireChangeNode(
        treeview, nullptr, std::make_shared<TKavTreeview_ChangeNodeEventArgs>(OldNode, NewNode),
        false);
}

} // namespace kav
