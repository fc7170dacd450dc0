/*
 * Keeps a search-tree layout and converts it to and from XML: a root table node plus a tree of
 * titled field groups, where each leaf pairs a table node with one of its table's fields. A layout
 * comes either from CreateWithDefaultLayout, which walks the node tree once, or from LoadFromXML
 * and LoadFromDatabase, which map the text's node ids onto the caller's node tree through the
 * internal id mapping and then rebuild the groups. SaveToXML numbers the nodes the layout uses and
 * writes them under DataModel. It then writes the groups under CustomSearchLayout, and each field
 * names its node by that number. KavStripFieldSearchMarker removes a field's marker from the end
 * of a search text.
 */
#include "Lib/Skjemasystem/Query/KAV_SearchTreeLayout.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Foundation/Kav_ManualXMLWriter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"

#include <QHash>

namespace kav {

namespace {

// The place name passed with every error raised while the group elements are read.
const QString kReadPlace =
    QStringLiteral("TKavSearchTreeLayout.ReadSearchTreeLayoutGroupElement_Recursive");

// Walks depth first, taking a group's fields before its subgroups, so nodes are added in that
// order. Each node is added once, however many fields use it. Every field must have a node field
// whose node still exists.
void collectFieldNodes(const IKavSearchTreeLayout_FieldGroup &Group, IKavTableNodes &Nodes)
{
    for (int i = 0; i < Group.GetFieldCount(); ++i) {
        const auto nodeField = Group.GetField(i)->GetNodeField();
        KAV_ASSERT(nodeField, "TKavSearchTreeLayout.SaveToXML: a field entry has no node field");
        const auto node = nodeField->GetTableNode();
        KAV_ASSERT(node, "TKavSearchTreeLayout.SaveToXML: the node of a field entry is gone");
        if (!Nodes.Contains(node.get()))
            Nodes.Add(node);
    }
    for (int i = 0; i < Group.GetGroupCount(); ++i)
        collectFieldNodes(*Group.GetGroup(i), Nodes);
}

} // namespace

// ---------------------------------------------------------------------------
// Entries

QString TKavSearchTreeLayout_InspectorNode::GetCaption() const
{
    // The base default caption is empty, so an untitled group has an empty caption and is saved
    // without a Title attribute.
    return m_title.isEmpty() ? GetDefaultCaption() : m_title;
}

// With no node field the caption is empty; with one, the field it points to must exist.
QString TKavSearchTreeLayout_Field::GetDefaultCaption() const
{
    if (!m_nodeField)
        return QString();
    KAV_ASSERT(m_nodeField->GetField(),
               "TKavSearchTreeLayout_Field.GetDefaultCaption: the node field has no field");
    return m_nodeField->GetField()->GetDisplayName();
}

// Example: with an empty title, display name "Navn" and marker "*", the caption is "Navn *". A
// field with no node field, or an empty marker, gets the bare caption.
QString TKavSearchTreeLayout_Field::GetCaption() const
{
    QString caption = TKavSearchTreeLayout_InspectorNode::GetCaption();
    if (m_nodeField && m_nodeField->GetField()) {
        const QString marker = m_nodeField->GetField()->GetMarker();
        if (!marker.isEmpty())
            caption += QLatin1Char(' ') + marker;
    }
    return caption;
}

// Only m_title is written, not the caption, so the default caption and the marker never reach the
// text. A field without a title gets an empty Title attribute. The NodeID is the number IdOf gives
// for this text, not the node tree's own id.
void TKavSearchTreeLayout_Field::SaveToXML(
    IKavManualXMLWriter &Writer, const std::function<int(const IKavTableNode &)> &IdOf) const
{
    KAV_ASSERT(m_nodeField && m_nodeField->GetField(),
               "TKavSearchTreeLayout_Field.SaveToXML: no node field");
    const auto node = m_nodeField->GetTableNode();
    KAV_ASSERT(node, "TKavSearchTreeLayout_Field.SaveToXML: the node is gone");
    Writer.EmptyTagWithAttributes(
        QStringLiteral("Field"),
        {QStringLiteral("ID"), QString::number(m_nodeField->GetField()->FieldID()),
         QStringLiteral("NodeID"), QString::number(IdOf(*node)), QStringLiteral("Title"), m_title},
        true, true);
}

// All of a group's fields are written before its subgroups, whatever order they were added in. So
// reading the text back keeps the order within each kind but not how fields and groups were
// interleaved.
void TKavSearchTreeLayout_FieldGroup::SaveToXML(
    IKavManualXMLWriter &Writer, const std::function<int(const IKavTableNode &)> &IdOf) const
{
    const QString caption = GetCaption();
    if (caption.isEmpty())
        Writer.StartTag(QStringLiteral("Group"), true, true);
    else
        Writer.StartTagWithAttributes(QStringLiteral("Group"), {QStringLiteral("Title"), caption},
                                      true, true);
    for (const auto &field : m_fields)
        field->SaveToXML(Writer, IdOf);
    for (const auto &group : m_groups)
        group->SaveToXML(Writer, IdOf);
    Writer.EndTag(QStringLiteral("Group"), true, true);
}

IKavSearchTreeLayout_FieldPtr TKavSearchTreeLayout_FieldGroup::GetField(int Index) const
{
    // Callers loop from 0 to GetFieldCount() - 1; any other index fails the assertion.
    KAV_ASSERT(Index >= 0 && Index < m_fields.size(),
               "TKavSearchTreeLayout_FieldGroup.GetField: index out of range");
    return m_fields.at(Index);
}

IKavSearchTreeLayout_FieldGroupPtr TKavSearchTreeLayout_FieldGroup::GetGroup(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_groups.size(),
               "TKavSearchTreeLayout_FieldGroup.GetGroup: index out of range");
    return m_groups.at(Index);
}

IKavSearchTreeLayout_FieldGroupPtr TKavSearchTreeLayout_FieldGroup::AddGroup()
{
    // The new group is empty and untitled; the caller fills it through the returned pointer.
    auto group = std::make_shared<TKavSearchTreeLayout_FieldGroup>();
    m_groups.append(group);
    return group;
}

IKavSearchTreeLayout_FieldPtr TKavSearchTreeLayout_FieldGroup::AddField()
{
    // The new entry has no node field until SetNodeField is called; SaveToXML asserts on such an
    // entry.
    auto field = std::make_shared<TKavSearchTreeLayout_Field>();
    m_fields.append(field);
    return field;
}

void TKavSearchTreeLayout_FieldGroup::Clear()
{
    // The group's own title is kept; only its children are dropped.
    m_fields.clear();
    m_groups.clear();
}

// ---------------------------------------------------------------------------
// The layout

TKavSearchTreeLayout::TKavSearchTreeLayout(IKAVMetaData *MetaData)
    : m_rootGroup(std::make_shared<TKavSearchTreeLayout_FieldGroup>()), m_metaData(MetaData)
{
    KAV_ASSERT(MetaData, "TKavSearchTreeLayout.Create: no model");
    // The id mapping is made once per layout and is reused by every later LoadFromXML.
    m_idMapping = std::make_shared<TKavInternalIDMapping>(MetaData);
}

TKavSearchTreeLayout::~TKavSearchTreeLayout() = default;

std::shared_ptr<TKavSearchTreeLayout>
TKavSearchTreeLayout::CreateWithDefaultLayout(const IKavTableNodePtr &RootNode)
{
    KAV_ASSERT(RootNode, "TKavSearchTreeLayout.CreateWithDefaultLayout: no root node");
    // The layout takes the model of the root node, so the node's model must outlive the layout.
    auto layout = std::make_shared<TKavSearchTreeLayout>(RootNode->GetMetaData());
    layout->SetRootNode(RootNode);
    KAV_ASSERT(layout->m_rootGroup, "TKavSearchTreeLayout.CreateWithDefaultLayout: no root group");
    BuildDefaultLayout(RootNode, *layout->m_rootGroup);
    return layout;
}

// Recursion follows the node tree: each child node becomes one subgroup of Group, titled with the
// child's caption and filled the same way. A field marked ignore is always left out.
void TKavSearchTreeLayout::BuildDefaultLayout(const IKavTableNodePtr &Node,
                                              IKavSearchTreeLayout_FieldGroup &Group)
{
    KAV_ASSERT(Node, "TKavSearchTreeLayout.BuildDefaultLayout: no node");
    const TKavMetaData_Table *table = Node->GetTable();
    KAV_ASSERT(table, "TKavSearchTreeLayout.BuildDefaultLayout: the node has no table");
    IKAVMetaData *model = Node->GetMetaData();
    for (int i = 0; i < table->GetFieldCount(); ++i) {
        TKavMetaData_Field *field = table->GetField(i);
        if (field->GetIgnore())
            continue;
        // A key field is searched through its pick list, or through the node of the table it leads to.
        if (model && model->FindForeignKeyOfField(field) &&
            field->GetPopupType() == TKavMetaData_Field::ptNone)
            continue;
        Group.AddField()->SetNodeField(std::make_shared<TKavNodeField>(Node, field));
    }
    // A node with no children list gets no subgroups.
    if (const auto children = Node->GetChildren()) {
        for (int i = 0; i < children->GetCount(); ++i) {
            const auto child = children->GetNode(i);
            const auto group = Group.AddGroup();
            group->SetTitle(child->GetCaption());
            BuildDefaultLayout(child, *group);
        }
    }
}

void TKavSearchTreeLayout::clear()
{
    m_rootNode.reset();
    // A new root group replaces the old one rather than clearing it, so a caller still holding the
    // old group keeps its contents. The id mapping is kept.
    m_rootGroup = std::make_shared<TKavSearchTreeLayout_FieldGroup>();
}

QString TKavSearchTreeLayout::SaveToXML() const
{
    KAV_ASSERT(m_rootGroup, "TKavSearchTreeLayout.SaveToXML: no root group");
    KAV_ASSERT(m_rootNode, "TKavSearchTreeLayout.SaveToXML: no root node");
    // Both the root group and the root node must be set, as after CreateWithDefaultLayout or
    // LoadFromXML.
    TKavManualXMLWriter writer;
    writer.StartTag(QStringLiteral("SearchTreeLayout"), true, true);
    writer.StartTag(QStringLiteral("DataModel"), true, true);

    TKavTableNodes used;
    // The root goes first so it always gets id 1, even when no field uses it.
    used.Add(m_rootNode);
    collectFieldNodes(*m_rootGroup, used);
    used.AddMissingAncestors();
    // Numbered for this text only: the shared tree keeps the ids the query builder writes.
    QHash<const IKavTableNode *, int> ids;
    for (int i = 0; i < used.GetCount(); ++i) {
        const auto node = used.GetNode(i);
        KAV_ASSERT(
            node == m_rootNode || node->GetParent(),
            "TKavSearchTreeLayout.SaveToXML: a field entry's node is not in the layout's tree");
        // Ids run from 1 in list order. Example: with the root and one child used by a field, the
        // root is 1 and the child 2.
        ids.insert(node.get(), i + 1);
    }
    // A node missing from the hash maps to 0, which QHash::value returns by default.
    const auto idOf = [&ids](const IKavTableNode &Node) { return ids.value(&Node); };
    WriteTableNodeToXML(m_rootNode, writer, used, idOf);
    writer.EndTag(QStringLiteral("DataModel"), true, true);

    writer.StartTag(QStringLiteral("CustomSearchLayout"), true, true);
    m_rootGroup->SaveToXML(writer, idOf);
    writer.EndTag(QStringLiteral("CustomSearchLayout"), true, true);
    writer.EndTag(QStringLiteral("SearchTreeLayout"), true, true);
    return writer.AsString();
}

void TKavSearchTreeLayout::LoadFromXML(const IKavTableNodePtr &RootNode, const QString &XML)
{
    clear();
    KAV_ASSERT(RootNode, "TKavSearchTreeLayout.LoadFromXML: no root node");
    m_rootNode = RootNode;
    // Empty or whitespace-only text leaves an empty layout that has only the root node.
    if (XML.trimmed().isEmpty())
        return;
    const QDomDocument document = KavParseXML(XML);
    const QDomElement layout = document.documentElement();
    if (layout.isNull())
        KavRaiseInternalError(QStringLiteral("XML SearchTreeLayout mangler hovedelement."),
                              QStringLiteral("TKavSearchTreeLayout.LoadFromXML"));
    // The mapping must be set up before the groups are read, as each Field's NodeID is looked up
    // through it.
    setupInternalIDMapping(layout);
    const QDomElement custom = KavFindChildElement(layout, QStringLiteral("CustomSearchLayout"));
    // A text without CustomSearchLayout, or without a Group inside it, gives an empty layout, not
    // an error. Only the first Group is read as the root.
    if (custom.isNull())
        return;
    const QDomElement group = KavFindChildElement(custom, QStringLiteral("Group"));
    if (group.isNull())
        return;
    // Read whole before it is shown: a text that fails part way leaves no half layout.
    auto rootGroup = std::make_shared<TKavSearchTreeLayout_FieldGroup>();
    // If reading throws, the layout keeps the empty root group that clear() set.
    readGroupElement(group, *rootGroup, true);
    m_rootGroup = rootGroup;
}

void TKavSearchTreeLayout::setupInternalIDMapping(const QDomElement &LayoutElement)
{
    // The search covers all descendants in document order, so the first Node found is the
    // outermost Node under DataModel, which is the root.
    const QDomNodeList nodes = LayoutElement.elementsByTagName(QStringLiteral("Node"));
    if (nodes.isEmpty())
        KavRaiseInternalError(QStringLiteral("Manglet Rotnode element"),
                              QStringLiteral("TKavSearchTreeLayout.SetupInternalIDMapping"));
    m_idMapping->Setup(nodes.at(0).toElement(), m_rootNode);
}

void TKavSearchTreeLayout::readGroupElement(const QDomElement &Element,
                                            IKavSearchTreeLayout_FieldGroup &Group, bool IsRoot)
{
    // The root group's title is never read back, though SaveToXML writes one when it is set.
    if (!IsRoot)
        Group.SetTitle(Element.attribute(QStringLiteral("Title")));
    for (QDomElement child = Element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString name = child.tagName();
        if (name == QLatin1String("Group")) {
            readGroupElement(child, *Group.AddGroup(), false);
        } else if (name == QLatin1String("Field")) {
            const auto entry = Group.AddField();
            entry->SetTitle(child.attribute(QStringLiteral("Title")));
            // NodeID must be present; an attribute that cannot be read as a number becomes -1, and
            // a negative id finds no node and raises the same error as an id the mapping lacks.
            if (child.attribute(QStringLiteral("NodeID")).isEmpty())
                KavRaiseInternalError(
                    QStringLiteral("Field elementer i søketreLayouts må ha NodeID"), kReadPlace);
            const int nodeID = KavIntegerAttribute(child, QStringLiteral("NodeID"), -1);
            const IKavTableNodePtr node = nodeID >= 0 ? m_idMapping->FindNode(nodeID) : nullptr;
            if (!node)
                KavRaiseInternalError(
                    QStringLiteral(
                        "NodeID = %1 ble ikke funnet i mappingen til TabellNode-objekter.")
                        .arg(nodeID),
                    kReadPlace);
            if (child.attribute(QStringLiteral("ID")).isEmpty())
                KavRaiseInternalError(
                    QStringLiteral("Field elementer i søketreLayouts må ha ID verdi"), kReadPlace);
            const int fieldID = KavIntegerAttribute(child, QStringLiteral("ID"), -1);
            // The field is looked up by ID in the table of the mapped node, so an ID from another
            // table is not found.
            TKavMetaData_Field *field = node->GetTable()->FindFieldByID(fieldID);
            if (!field)
                KavRaiseInternalError(
                    QStringLiteral("Fant ikke field objekt for FieldID=%1").arg(fieldID),
                    kReadPlace);
            entry->SetNodeField(std::make_shared<TKavNodeField>(node, field));
        } else {
            // A long tag name is cut for the message. Example: a 100-character name becomes its
            // first 77 characters plus "...", 80 in all.
            KavRaiseInternalError(
                QStringLiteral("Ukjent element-type under innlesing av SøketreLayout (Group): ") +
                    (name.size() > 80 ? name.left(77) + QStringLiteral("...") : name),
                kReadPlace);
        }
    }
}

void TKavSearchTreeLayout::LoadFromDatabase(const IKavTableNodePtr &RootNode, int LayoutID)
{
    KAV_ASSERT(m_metaData, "TKavSearchTreeLayout.LoadFromDatabase: no model");
    const auto services = m_metaData->GetDBServices();
    KAV_ASSERT(services, "TKavSearchTreeLayout.LoadFromDatabase: no database services");
    // The empty QString is the result when no row matches.
    const QString xml = services->SelectString(
        SqlStatement(QStringLiteral("SELECT SOEKE_OPPSETT_INNHOLD FROM SKJEMA__SOEKE_OPPSETT WHERE "
                                    "SOEKE_OPPSETT_ID=:ID"),
                     QStringLiteral("TKavSearchTreeLayout.LoadFromDatabase"))
            .bind(QStringLiteral("ID"), LayoutID),
        QString());
    // A missing row and a row with empty content both give this error, so an empty stored layout
    // cannot be loaded from the database.
    if (xml.isEmpty())
        throw EKavError(QStringLiteral("Fant ikke søkeoppsett med ID=%1").arg(LayoutID));
    LoadFromXML(RootNode, xml);
}

// ---------------------------------------------------------------------------

IKavSearchTreeLayoutPtr KavCreateSearchTreeLayout(const std::shared_ptr<IKAVMetaData> &MetaData)
{
    KAV_ASSERT(MetaData, "KavCreateSearchTreeLayout: no model");
    // Only the raw model pointer is kept, so the caller's shared model must outlive the layout.
    return std::make_shared<TKavSearchTreeLayout>(MetaData.get());
}

IKavSearchTreeLayoutPtr KavCreateSearchTreeLayoutWithDefaultLayout(const IKavTableNodePtr &RootNode)
{
    return TKavSearchTreeLayout::CreateWithDefaultLayout(RootNode);
}

QString KavStripFieldSearchMarker(const TKavMetaData_Field *Field, const QString &Text)
{
    KAV_ASSERT(Field, "KavStripFieldSearchMarker: no field");
    // With no marker, or no occurrence of it, the trimmed text is returned. Example: "abc *" with
    // marker "*" gives at 4, end 5, equal to the trimmed length 5, so the result is "abc".
    QString result = Text.trimmed();
    const QString marker = Field->GetMarker();
    if (marker.isEmpty())
        return result;
    const qsizetype at = Text.indexOf(marker);
    if (at < 0)
        return result;
    // The first occurrence, counted in the untrimmed text, must end at the
    // last character of the trimmed text.
    const qsizetype end = at + marker.size();
    if (end == result.size())
        result = result.left(at).trimmed();
    return result;
}

} // namespace kav
