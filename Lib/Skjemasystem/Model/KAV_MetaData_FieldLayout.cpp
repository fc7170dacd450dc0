/*
 * Reads and writes field layouts as XML and keeps their lists of field items. GetAsXML gathers the
 * table nodes the fields use, with their ancestors and the root, writes that part of the tree,
 * then each field naming its node's id. LoadFromXML rejects texts with duplicate node ids and maps
 * each Node element onto an existing node under the root, found by table and, when given, foreign
 * key. It then builds one item per Field element through that mapping, skipping unknown nodes and
 * fields with a warning. If loading fails, the earlier fields are put back, and the root node must
 * be set before either call.
 */
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Foundation/Kav_ManualXMLWriter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Platform/KavExceptions.h"

#include <QDomDocument>
#include <QDomNodeList>

#include <algorithm>

namespace kav {

namespace {

// Element and attribute names of the layout text; "Node" is both an element and the Field
// attribute that names a node's id.
const QString kNode = QStringLiteral("Node");
const QString kField = QStringLiteral("Field");
const QString kFields = QStringLiteral("Fields");
const QString kLayout = QStringLiteral("Layout");
const QString kID = QStringLiteral("ID");
const QString kTableID = QStringLiteral("TableID");
const QString kForeignKeyID = QStringLiteral("ForeignKeyID");
const QString kWidth = QStringLiteral("Width");
const QString kDisplayOrder = QStringLiteral("DisplayOrder");

// Throws an error naming the attribute, the tag and the raw text; being noreturn it can stand
// where a value would be returned.
[[noreturn]] void badNumber(const QDomElement &e, const QString &name)
{
    throw EKavError(
        QStringLiteral("Ugyldig tall i XML layout: attributtet %1 i <%2> har verdien '%3'.")
            .arg(name, e.tagName(), e.attribute(name)),
        QStringLiteral("TKavMetaData_FieldLayout.LoadFromXML"));
}

// An integer attribute; Default when absent (or empty, when EmptyIsDefault).
int intAttribute(const QDomElement &e, const QString &name, int Default,
                 bool EmptyIsDefault = false)
{
    // An absent attribute is never parsed; a present but empty one is an error unless
    // EmptyIsDefault, e.g. Width="" gives 0 while ID="" throws.
    if (!e.hasAttribute(name))
        return Default;
    const QString text = e.attribute(name).trimmed();
    if (text.isEmpty() && EmptyIsDefault)
        return Default;
    bool ok = false;
    // A non-numeric or out-of-range text sets ok to false and ends in badNumber.
    const int value = text.toInt(&ok);
    if (!ok)
        badNumber(e, name);
    return value;
}

// A node id of the text: a whole number, not negative.
int nodeIdAttribute(const QDomElement &e, const QString &name)
{
    // An absent attribute yields -1 here, so missing and negative ids both end in badNumber.
    const int id = intAttribute(e, name, -1);
    if (id < 0)
        badNumber(e, name);
    return id;
}

// Every Node element of the document must carry its own id: references name
// nodes by id, and with two alike a reference would bind to whichever was
// mapped last (a stored constraint moving to another join, a layout field to
// another node). Checked over the whole document before anything is mapped.
void checkUniqueNodeIDs(const QDomElement &DocumentElement)
{
    // Maps each id to the line of the first element that used it, for the error message.
    QHash<int, int> lineOf;
    const QDomNodeList nodes = DocumentElement.elementsByTagName(kNode);
    for (int i = 0; i < nodes.size(); ++i) {
        const QDomElement e = nodes.at(i).toElement();
        // Elements without an ID are passed over here; MapNodeElement raises for those inside the
        // mapped tree.
        if (!e.hasAttribute(kID))
            continue;
        const int id = nodeIdAttribute(e, kID);
        const auto seen = lineOf.constFind(id);
        if (seen != lineOf.cend())
            throw EKavXMLError(
                QStringLiteral("Node-ID %1 er brukt av to <Node>-elementer (linje %2 "
                               "og linje %3); teksten kan ikke leses.")
                    .arg(id)
                    .arg(*seen)
                    .arg(e.lineNumber()),
                e.lineNumber(), e.columnNumber());
        lineOf.insert(id, e.lineNumber());
    }
}

// Puts copies of Source's items into Target, replacing what Target held.
void copyItems(const IKavMetaData_FieldsInLayout &Source, IKavMetaData_FieldsInLayout &Target)
{
    // Items are copied with Assign, so the new items share the source's node and field rather than
    // copying them.
    Target.Clear();
    for (int i = 0; i < Source.GetCount(); ++i) {
        IKavMetaData_FieldInLayoutPtr item;
        Target.AddNew(&item);
        item->Assign(*Source.GetItem(i));
    }
}

QString fieldNameOf(const IKavMetaData_FieldInLayoutPtr &item)
{
    // An item without a field sorts under the empty name, before every named field.
    return item->GetField() ? item->GetField()->Name() : QString();
}

} // namespace

// =========================================================================
// Field in layout

void TKavMetaData_FieldInLayout::Assign(const IKavMetaData_FieldInLayout &Source)
{
    SetField(Source.GetField());
    SetTableNode(Source.GetTableNode());
    SetWidth(Source.GetWidth());
    SetDisplayOrder(Source.GetDisplayOrder());
}

void TKavMetaData_FieldInLayout::SaveToXML(IKavManualXMLWriter &Writer) const
{
    KAV_ASSERT(m_field, "TKavMetaData_FieldInLayout.SaveToXML: no field");
    KAV_ASSERT(m_tableNode, "TKavMetaData_FieldInLayout.SaveToXML: no table node");
    Writer.OpenStartTag(kField, true, true);
    // The Node attribute must match the ID written on the Node element; both come from the node's
    // GetID unless WriteTableNodeToXML is given another id function.
    Writer.Attribute(kID, QString::number(m_field->FieldID()));
    Writer.Attribute(kNode, QString::number(m_tableNode->GetID()));
    // A width of 0 or less is omitted and reads back as 0.
    if (m_width > 0)
        Writer.Attribute(kWidth, QString::number(m_width));
    // Omitted when unset; the reader's default for a missing DisplayOrder is the same
    // KavNoSortNumber, so the value survives a round trip.
    if (m_displayOrder != KavNoSortNumber)
        Writer.Attribute(kDisplayOrder, QString::number(m_displayOrder));
    Writer.CloseStartTag(true);
}

// =========================================================================
// Fields in layout

IKavMetaData_FieldInLayoutPtr TKavMetaData_FieldsInLayout::GetItem(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               "TKavMetaData_FieldsInLayout.GetItem: index out of range");
    return m_items.at(Index);
}

int TKavMetaData_FieldsInLayout::AddNew(IKavMetaData_FieldInLayoutPtr *Item)
{
    // A new item has width 0, no display order, and neither node nor field.
    auto item = std::make_shared<TKavMetaData_FieldInLayout>();
    m_items.append(item);
    if (Item)
        *Item = item;
    return int(m_items.size()) - 1;
}

IKavMetaData_FieldLayoutPtr TKavMetaData_FieldsInLayout::GetLayout() const
{
    // Null when the layout has been destroyed or was never set.
    return m_layout.lock();
}

void TKavMetaData_FieldsInLayout::AddAllFieldsOfNode(const IKavTableNodePtr &Node)
{
    KAV_ASSERT(Node, "TKavMetaData_FieldsInLayout.AddAllFieldsOfNode: no node");
    TKavMetaData_Table *table = Node->GetTable();
    KAV_ASSERT(table, "TKavMetaData_FieldsInLayout.AddAllFieldsOfNode: the node has no table");
    // Appends after existing items without checking for duplicates; calling it twice for one node
    // lists each field twice.
    for (int i = 0; i < table->GetFieldCount(); ++i) {
        IKavMetaData_FieldInLayoutPtr item;
        AddNew(&item);
        item->SetTableNode(Node);
        item->SetField(table->GetField(i));
    }
}

bool TKavMetaData_FieldsInLayout::ContainsField(const IKavTableNode *Node, int FieldID) const
{
    // Matches by field id, whereas IndexOf matches the field object itself.
    return Find(Node, FieldID) != nullptr;
}

void TKavMetaData_FieldsInLayout::SaveToXML(IKavManualXMLWriter &Writer) const
{
    Writer.StartTag(kFields, true, true);
    for (const auto &item : m_items)
        item->SaveToXML(Writer);
    Writer.EndTag(kFields, true, true);
}

int TKavMetaData_FieldsInLayout::IndexOf(const IKavTableNode *Node,
                                         const TKavMetaData_Field *Field) const
{
    KAV_ASSERT(Node, "TKavMetaData_FieldsInLayout.IndexOf: no node");
    KAV_ASSERT(Field, "TKavMetaData_FieldsInLayout.IndexOf: no field");
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i]->GetTableNode().get() == Node && m_items[i]->GetField() == Field)
            return i;
    return -1;
}

IKavMetaData_FieldInLayoutPtr TKavMetaData_FieldsInLayout::Find(const IKavTableNode *Node,
                                                                int FieldID) const
{
    // Items without a field are skipped; the first match is returned.
    for (const auto &item : m_items)
        if (item->GetTableNode().get() == Node && item->GetField() &&
            item->GetField()->FieldID() == FieldID)
            return item;
    return nullptr;
}

void TKavMetaData_FieldsInLayout::SortByDisplayOrder()
{
    const qsizetype count = m_items.size();
    // Stable, so items equal in order and name keep their relative order; e.g. (3,"B"), (1,"Z"),
    // (3,"A") becomes (1,"Z"), (3,"A"), (3,"B").
    std::stable_sort(
        m_items.begin(), m_items.end(),
        [](const IKavMetaData_FieldInLayoutPtr &a, const IKavMetaData_FieldInLayoutPtr &b) {
            if (a->GetDisplayOrder() != b->GetDisplayOrder())
                return a->GetDisplayOrder() < b->GetDisplayOrder();
            return fieldNameOf(a) < fieldNameOf(b);
        });
    KAV_ASSERT(m_items.size() == count,
               "TKavMetaData_FieldsInLayout.SortByDisplayOrder: items lost");
}

IKavMetaData_FieldsInLayoutPtr TKavMetaData_FieldsInLayout::Clone() const
{
    // The copy refers to the same layout, and its items share nodes and fields with these.
    auto copy = std::make_shared<TKavMetaData_FieldsInLayout>(m_layout);
    for (const auto &item : m_items) {
        IKavMetaData_FieldInLayoutPtr newItem;
        copy->AddNew(&newItem);
        newItem->Assign(*item);
    }
    return copy;
}

// =========================================================================
// Node-id mapping

TKavInternalIDMapping::TKavInternalIDMapping(IKAVMetaData *MetaData) : m_metaData(MetaData)
{
    KAV_ASSERT(m_metaData, "TKavInternalIDMapping.Create: no model");
}

void TKavInternalIDMapping::Setup(const QDomElement &RootElement, const IKavTableNodePtr &RootNode)
{
    // Cleared first so that ids from an earlier text never mix with this one.
    m_nodes.clear();
    KAV_ASSERT(!RootElement.isNull(), "TKavInternalIDMapping.Setup: no element");
    // The whole document is checked, not just RootElement's subtree, so a duplicate anywhere in
    // the text is rejected.
    checkUniqueNodeIDs(RootElement.ownerDocument().documentElement());
    try {
        ConnectNodes_Recursive(RootElement, RootNode);
    } catch (...) {
        // Half a mapping would let later references find some nodes and not others.
        m_nodes.clear();
        throw;
    }
}

IKavTableNodePtr TKavInternalIDMapping::FindNode(int ID) const
{
    KAV_ASSERT(ID >= 0, "TKavInternalIDMapping.FindNode: negative id");
    // value() answers a null pointer for an id that was never put.
    return m_nodes.value(ID);
}

void TKavInternalIDMapping::PutNode(int ID, const IKavTableNodePtr &Node)
{
    KAV_ASSERT(ID >= 0, "TKavInternalIDMapping.PutNode: negative id");
    KAV_ASSERT(Node, "TKavInternalIDMapping.PutNode: no node");
    m_nodes.insert(ID, Node);
}

void TKavInternalIDMapping::MapNodeElement(const QDomElement &Element, const IKavTableNodePtr &Node)
{
    KAV_ASSERT(!Element.isNull(), "TKavInternalIDMapping.MapNodeElement: no element");
    KAV_ASSERT(Node, "TKavInternalIDMapping.MapNodeElement: no node");
    // Node elements without an ID get through the uniqueness check and are rejected here once they
    // are in the mapped tree.
    if (!Element.hasAttribute(kID))
        KavRaiseInternalError(QStringLiteral("Node element må ha ID"),
                              QStringLiteral("TKavMetaData_FieldLayout.ConnectNodes_Recursive"));
    PutNode(nodeIdAttribute(Element, kID), Node);
}

void TKavInternalIDMapping::ConnectNodes_Recursive(const QDomElement &Element,
                                                   const IKavTableNodePtr &Node)
{
    KAV_ASSERT(!Element.isNull(), "TKavInternalIDMapping.ConnectNodes_Recursive: no element");
    KAV_ASSERT(Node, "TKavInternalIDMapping.ConnectNodes_Recursive: no node");
    // The element's own id is mapped before its children are visited.
    MapNodeElement(Element, Node);
    for (QDomElement child = Element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        // Any other child, such as a Field nested inside a Node, raises; the Fields element sits
        // beside the root Node and is never visited here.
        if (child.tagName() != kNode)
            KavRaiseInternalError(QStringLiteral("Forventet <Node> element."),
                                  QStringLiteral("TKavInternalIDMapping.ConnectNodes_Recursive"));
        TryConnectNodeInParent_Recursive(child, Node);
    }
}

void TKavInternalIDMapping::TryConnectNodeInParent_Recursive(const QDomElement &Element,
                                                             const IKavTableNodePtr &ParentNode)
{
    KAV_ASSERT(!Element.isNull(),
               "TKavInternalIDMapping.TryConnectNodeInParent_Recursive: no element");
    KAV_ASSERT(ParentNode,
               "TKavInternalIDMapping.TryConnectNodeInParent_Recursive: no parent node");
    // A TableID that is present but empty or not a number throws through intAttribute.
    if (!Element.hasAttribute(kTableID))
        KavRaiseInternalError(
            QStringLiteral("Manglende TableID attribute i <Node>"),
            QStringLiteral("TKavInternalIDMapping.TryConnectNodeInParent_Recursive"));
    const int tableID = intAttribute(Element, kTableID, -1);
    TKavMetaData_Table *table = m_metaData->FindTableByID(tableID);
    // A table removed from the model since the text was written stops the reading.
    if (!table)
        throw EKavError(
            QStringLiteral("Tabell med ID: %1 finnes ikke lenger. (Innlesing av XML Layout)")
                .arg(Element.attribute(kTableID)));

    const IKavTableNodesPtr children = ParentNode->GetChildren();
    IKavTableNodePtr child;
    // E.g. a parent with two children of table 200, reached over keys 300 and 301:
    // ForeignKeyID="301" picks the second. A key that matches no child leaves child null, with no
    // fallback to matching by table alone.
    if (children && Element.hasAttribute(kForeignKeyID)) {
        // The child reached over that very key: two keys to one table give
        // two children of that table under one parent.
        const int keyID = intAttribute(Element, kForeignKeyID, -1);
        for (int i = 0; i < children->GetCount() && !child; ++i) {
            const IKavTableNodePtr candidate = children->GetNode(i);
            const IKAVTableJoinPtr join = candidate->GetJoin();
            if (candidate->GetTable() == table && join && join->GetForeignKey() &&
                join->GetForeignKey()->ForeignKeyID() == keyID)
                child = candidate;
        }
    } else if (children) {
        child = children->FindByTable(table);
    }
    // Also reached when the parent has no children at all.
    if (!child)
        throw EKavError(
            QStringLiteral(
                "Problemer under XML Layout innlesing. Fant ikke metaTabell: %1 i NextNodes til "
                "gjeldende tabellnode")
                .arg(table->Name()));
    ConnectNodes_Recursive(Element, child);
}

// =========================================================================
// Layout

std::shared_ptr<TKavMetaData_FieldLayout> TKavMetaData_FieldLayout::Create(IKAVMetaData *MetaData)
{
    // Plain new is used because the constructor is protected, which make_shared cannot reach.
    std::shared_ptr<TKavMetaData_FieldLayout> layout(new TKavMetaData_FieldLayout(MetaData));
    // Only now is there an owner the list can refer to without keeping it alive.
    std::static_pointer_cast<TKavMetaData_FieldsInLayout>(layout->m_fields)->SetLayout(layout);
    return layout;
}

TKavMetaData_FieldLayout::TKavMetaData_FieldLayout(IKAVMetaData *MetaData)
    : m_metaData(MetaData), m_fields(std::make_shared<TKavMetaData_FieldsInLayout>())
{
    KAV_ASSERT(m_metaData, "TKavMetaData_FieldLayout.Create: no model");
    m_idMapping = std::make_shared<TKavInternalIDMapping>(m_metaData);
}

quint8 TKavMetaData_FieldLayout::GetSortingKind() const
{
    // The comparison is exact, so ".pk." or "Name" both give 2.
    if (m_sorting.isEmpty() || m_sorting == QLatin1String(".NONE."))
        return 0;
    if (m_sorting == QLatin1String(".PK."))
        return 1;
    return 2;
}

QString TKavMetaData_FieldLayout::GetAsXML()
{
    // The writer is reused across calls; Reset drops the previous text, and the three-space indent
    // is set only once at creation.
    if (m_xmlWriter) {
        m_xmlWriter->Reset();
    } else {
        m_xmlWriter = std::make_shared<TKavManualXMLWriter>();
        m_xmlWriter->SetIndentString(QStringLiteral("   "));
    }
    KAV_ASSERT(m_rootNode, "TKavMetaData_FieldLayout.GetAsXML: no root node");
    m_xmlWriter->StartTag(kLayout, true, true);

    // The nodes the fields need, with their ancestors; the root always, so
    // that a layout without fields reads back as well.
    TKavTableNodes used;
    used.Add(m_rootNode);
    for (int i = 0; i < m_fields->GetCount(); ++i) {
        IKavTableNodePtr node = m_fields->GetItem(i)->GetTableNode();
        // Walks up until it reaches a node already collected, so shared ancestors are added once:
        // fields on C (under B under root A) and D (under B) add C and B, then only D.
        while (node && !used.Contains(node.get())) {
            used.Add(node);
            IKavTableNodePtr parent = node->GetParent();
            if (!parent)
                KAV_ASSERT(
                    node == m_rootNode,
                    "TKavMetaData_FieldLayout.GetAsXML: a field's node is not below the root");
            node = parent;
        }
    }
    // A node left out of used also cuts off its subtree, which is why every ancestor of a field's
    // node was added above.
    WriteTableNodeToXML(m_rootNode, *m_xmlWriter, used);
    // The fields come after the Node tree, where the reader expects to find them.
    m_fields->SaveToXML(*m_xmlWriter);
    m_xmlWriter->EndTag(kLayout, true, true);
    return m_xmlWriter->AsString();
}

void TKavMetaData_FieldLayout::LoadFromXML(const QString &XML)
{
    KAV_ASSERT(m_rootNode, "TKavMetaData_FieldLayout.LoadFromXML: no root node");
    const QDomDocument document = KavParseXML(XML);
    const QDomElement layout = document.documentElement();
    if (layout.isNull())
        KavRaiseInternalError(QStringLiteral("XML layout mangler hovedelement."),
                              QStringLiteral("TKavMetaData_FieldLayout.LoadFromXML"));
    // A text that fails part way leaves the fields as they were, never half read.
    const IKavMetaData_FieldsInLayoutPtr previous = m_fields->Clone();
    m_fields->Clear();
    try {
        SetupInternalIDMapping(layout);
        ReadLayoutFromLayoutElement(layout);
    } catch (...) {
        // The same list object is refilled, so holders of the pointer from GetFields see the
        // earlier fields again.
        copyItems(*previous, *m_fields);
        throw;
    }
}

void TKavMetaData_FieldLayout::SetupInternalIDMapping(const QDomElement &LayoutElement)
{
    KAV_ASSERT(!LayoutElement.isNull(),
               "TKavMetaData_FieldLayout.SetupInternalIDMapping: no element");
    KAV_ASSERT(m_rootNode, "TKavMetaData_FieldLayout.SetupInternalIDMapping: no root node");
    KAV_ASSERT(m_idMapping, "TKavMetaData_FieldLayout.SetupInternalIDMapping: no mapping");
    const QDomNodeList nodes = LayoutElement.elementsByTagName(kNode);
    // A text with no Node element is accepted only if it has no Field either; its mapping stays
    // empty.
    if (nodes.isEmpty()) {
        // Texts of empty layouts were once written without their root.
        if (!LayoutElement.elementsByTagName(kField).isEmpty())
            KavRaiseInternalError(
                QStringLiteral("Manglet Rotnode element"),
                QStringLiteral("TKavMetaData_FieldLayout.SetupInternalIDMapping"));
        m_idMapping->Clear();
        return;
    }
    // The first Node in document order is mapped onto the root node; its TableID is not compared
    // with the root node's table.
    m_idMapping->Setup(nodes.at(0).toElement(), m_rootNode);
}

void TKavMetaData_FieldLayout::ReadLayoutFromLayoutElement(const QDomElement &LayoutElement)
{
    const QString place = QStringLiteral("TKavMetaData_FieldLayout.ReadLayoutFromLayoutElement");
    // Every Field element under Layout, in document order, whether or not it sits inside Fields;
    // the items are not sorted here.
    const QDomNodeList fields = LayoutElement.elementsByTagName(kField);
    for (int i = 0; i < fields.size(); ++i) {
        const QDomElement e = fields.at(i).toElement();
        const int nodeID = intAttribute(e, kNode, -1);
        // Only an absent Node attribute takes this path; any other negative value is reported as a
        // bad number.
        if (nodeID == -1)
            KavRaiseInternalError(QStringLiteral("Manglende Node for <Field> element"), place);
        if (nodeID < 0)
            badNumber(e, kNode);
        const IKavTableNodePtr node = m_idMapping->FindNode(nodeID);
        // A field whose node is not mapped is skipped with a warning, and reading goes on.
        if (!node) {
            DebugWindow().Warning(QStringLiteral("Ukjent tabellnode: %1").arg(nodeID));
            continue;
        }
        // An empty DisplayOrder means no display order, as an absent one does.
        const int displayOrder = intAttribute(e, kDisplayOrder, KavNoSortNumber, true);
        const int fieldID = intAttribute(e, kID, -1);
        if (fieldID == -1)
            KavRaiseInternalError(QStringLiteral("Manglende ID for <Field> element"), place);
        const int width = intAttribute(e, kWidth, 0, true);
        TKavMetaData_Field *field = node->GetTable()->FindFieldByID(fieldID);
        // A field no longer in the node's table is skipped with a warning.
        if (!field) {
            DebugWindow().Warning(QStringLiteral("Ukjent felt-ID: %1 i tabell: %2")
                                      .arg(fieldID)
                                      .arg(node->GetTable()->Name()));
            continue;
        }
        IKavMetaData_FieldInLayoutPtr item;
        m_fields->AddNew(&item);
        item->SetTableNode(node);
        item->SetField(field);
        // A negative width is stored as 0, e.g. Width="-20" gives 0.
        item->SetWidth(width > 0 ? width : 0);
        item->SetDisplayOrder(displayOrder);
    }
}

// =========================================================================

void WriteTableNodeToXML(const IKavTableNodePtr &Node, IKavManualXMLWriter &Writer,
                         const IKavTableNodes &Nodes,
                         const std::function<int(const IKavTableNode &)> &IdOf)
{
    KAV_ASSERT(Node, "WriteTableNodeToXML: no node");
    // Returning here also leaves out every descendant of a node that is not in Nodes.
    if (!Nodes.Contains(Node.get()))
        return;
    KAV_ASSERT(Node->GetTable(), "WriteTableNodeToXML: the node has no table");
    // The ids written here must be the ones the Field elements use as their Node attribute.
    const int id = IdOf ? IdOf(*Node) : Node->GetID();
    QStringList attributes{kID, QString::number(id), kTableID,
                           QString::number(Node->GetTable()->TableID())};
    const IKAVTableJoinPtr join = Node->GetJoin();
    // ForeignKeyID is written only when the node's join has a key; the reader then picks the child
    // reached over that key.
    if (join && join->GetForeignKey())
        attributes << kForeignKeyID << QString::number(join->GetForeignKey()->ForeignKeyID());
    Writer.StartTagWithAttributes(kNode, attributes, true, true);
    // Children are written in their stored order, each only if it is in Nodes.
    if (const IKavTableNodesPtr children = Node->GetChildren())
        for (int i = 0; i < children->GetCount(); ++i)
            WriteTableNodeToXML(children->GetNode(i), Writer, Nodes, IdOf);
    Writer.EndTag(kNode, true, true);
}

} // namespace kav
