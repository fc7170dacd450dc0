// Query XML and search-tree layout XML: round trips, the node tree they carry,
// and texts that are broken or hostile (each a clear error, never a crash).

#include "tests/Lib/Skjemasystem/Query/QueryTestSupport.h"

#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Each test gets its own started query system, in-memory model and builder rooted at the model's
// OBJ table. Nothing is shared between tests, so a test may load, reset or overwrite the builder
// freely.
class QueryXml : public ::testing::Test
{
protected:
    // Declared first, so the language constructs it before m and builder and destroys it after
    // them. The query system is therefore running for the whole life of every builder made here.
    QuerySystemStarted started;
    MemoryModel m;
    // Node indices used below are positions in this builder's node list. 0 is the OBJ root, 1 is
    // EVT, 2 is DET under EVT, 3 is LIN under DET, 4 is the owner X and 5 is the maker X.
    IKavQueryBuilderPtr builder = KavCreateQueryBuilder(m.md, m.obj);

    // Takes the builder as an argument so that a second builder, loaded from saved text, can be
    // indexed the same way as the fixture's.
    IKavTableNodePtr node(const IKavQueryBuilderPtr &b, int index) const
    {
        return b->GetNodes()->GetNode(index);
    }
    // Looks the field up by name and lets the registered handlers choose the constraint type from
    // the text, as typing into the window would. The result is appended to the builder's
    // constraints.
    void add(const IKavQueryBuilderPtr &b, int index, const QString &fieldName,
             const QString &text) const
    {
        auto n = node(b, index);
        b->GetConstraints()->Add(b->GetConstraints()->CreateConstraint(
            std::make_shared<TKavNodeField>(n, n->GetTable()->MustFindFieldByName(fieldName)),
            text));
    }
    // dynamic_pointer_cast yields null when the constraint does not implement the editable
    // interface, so callers dereference only constraints known to hold a value.
    IKavInspectorEditableQueryConstraintPtr editable(const IKavQueryBuilderPtr &b, int index) const
    {
        return std::dynamic_pointer_cast<IKavInspectorEditableQueryConstraint>(
            b->GetConstraints()->GetConstraint(index));
    }
};

// A query text with one String constraint on the given node id and field id, below a root Node.
QString queryText(const QString &nodes, const QString &constraint)
{
    // Plain concatenation with no escaping. Passing an empty nodes string gives a query with no
    // root Node, which the broken-text cases rely on.
    return "<Query>" + nodes + "<Constraints>" + constraint + "</Constraints></Query>";
}

// Arguments are inserted raw, so a value must already be valid XML. The multi-argument arg() fills
// %1 to %4 in a single pass, so a '%' inside a value is not substituted again.
QString stringConstraint(const QString &nodeID, const QString &fieldID,
                         const QString &type = "String", const QString &value = "x")
{
    return QStringLiteral("<Constraint Type=\"%1\"><Value>%2</Value><FieldRef NodeID=\"%3\" "
                          "FieldID=\"%4\"/></Constraint>")
        .arg(type, value, nodeID, fieldID);
}

TEST_F(QueryXml, SavedQueryReadsBackWithEscapedValuesOnTheSameNodes)
{
    // Set state 1 before adding, because a move into state 1 empties the constraint list.
    builder->SetState(1);
    add(builder, 5, "NAVN", "Smith & Co"); // the second X (maker)
    // The text holds no valid number, yet add accepts it. The check runs only when SQL is
    // generated, so saving and loading still carry the text unchanged.
    add(builder, 0, "VEKT", "<5..7");      // refused as a number only when the SQL is made
    add(builder, 1, "TXT", "#null");
    // Nodes are written with one-based IDs, so the maker at index 5 appears as ID 6 under
    // ForeignKeyID 104.
    const QString xml = builder->SaveToXML();
    EXPECT_TRUE(xml.startsWith("<Query>\r\n   <Node ID=\"1\" TableID=\"1\">\r\n"))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Node ID=\"6\" TableID=\"4\" ForeignKeyID=\"104\">"))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Value>Smith &amp; Co</Value>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Constraint Type=\"Null\">")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("TableID=\"7\"")); // nodes no constraint needs are not written

    // Loaded into a fresh builder over the same model, so each constraint must bind to a node of
    // that builder's own tree.
    auto loaded = KavCreateQueryBuilder(m.md, m.obj);
    loaded->LoadFromXML(xml);
    ASSERT_EQ(loaded->GetConstraints()->Count(), 3);
    EXPECT_EQ(editable(loaded, 0)->GetValue(), "Smith & Co");
    EXPECT_EQ(editable(loaded, 0)->GetTableNode(), node(loaded, 5)); // the maker, not the owner
    EXPECT_EQ(editable(loaded, 1)->GetValue(), "<5..7");
    EXPECT_EQ(loaded->GetConstraints()->GetConstraint(2)->GetTypeName(),
              "Null"); // read by the "NULL" reader
    // Saving the loaded query must reproduce the text byte for byte, line endings and indentation
    // included.
    EXPECT_EQ(loaded->SaveToXML(), xml);
}

// The X node here has no ForeignKeyID. Field 42 (X's NAVN) therefore binds to the first X child of
// the root, the owner at index 4, not the maker at 5.
TEST_F(QueryXml, TextsWithoutKeyIdsTakeTheFirstChildOfTheTable)
{
    const QString xml =
        queryText("<Node ID=\"1\" TableID=\"1\"><Node ID=\"6\" TableID=\"4\"></Node></Node>",
                  stringConstraint("6", "42"));
    builder->LoadFromXML(xml);
    EXPECT_EQ(editable(builder, 0)->GetTableNode(), node(builder, 4));
}

// With no constraints the text still holds the root Node and an empty Constraints element, with
// CRLF line ends and three-space indents.
TEST_F(QueryXml, AQueryWithoutConstraintsKeepsItsRoot)
{
    const QString xml = builder->SaveToXML();
    EXPECT_EQ(xml,
              "<Query>\r\n   <Node ID=\"1\" TableID=\"1\">\r\n   </Node>\r\n   <Constraints>\r\n   "
              "</Constraints>\r\n</Query>");
    builder->LoadFromXML(xml);
    EXPECT_EQ(builder->GetConstraints()->Count(), 0);
    // Texts saved before without the root read as queries without constraints.
    builder->LoadFromXML("<Query><Constraints></Constraints></Query>");
    EXPECT_EQ(builder->GetConstraints()->Count(), 0);
    // The second argument is the root table's id (1 is OBJ). A text with no constraints gives the
    // bare select of the root key.
    EXPECT_EQ(KavGetSQLFromQueryXML(m.md, 1, "<Query>\r\n   <Constraints/>\r\n</Query>"),
              "SELECT OBJ.OBJ_ID FROM S.OBJ OBJ");
}

TEST_F(QueryXml, SqlFromASavedQuery)
{
    // DET needs its ancestor EVT in FROM. The quote in a'b is doubled and the value upper-cased,
    // as the String handler does.
    builder->SetState(1);
    add(builder, 2, "NOTAT", "a'b");
    const QString xml = builder->SaveToXML();
    EXPECT_EQ(
        KavGetSQLFromQueryXML(m.md, 1, xml),
        "SELECT OBJ.OBJ_ID FROM S.DET DET, S.EVT EVT, S.OBJ OBJ WHERE OBJ.OBJ_ID=EVT.OBJ_ID AND "
        "EVT.EVT_ID=DET.EVT_ID AND upper(DET.NOTAT) = 'A''B'");
    // A table id the model lacks is reported by number rather than producing SQL.
    EXPECT_EQ(messageOf([&] { KavGetSQLFromQueryXML(m.md, 999, xml); }),
              "Klarte ikke finne metatabell med id: 999");
}

TEST_F(QueryXml, BrokenAndHostileQueryTextsAreClearErrors)
{
    const QString root = "<Node ID=\"1\" TableID=\"1\"></Node>";
    struct Case
    {
        QString xml;
        QString message; // a part of the error's text
    };
    // 5000 nested Node elements is about 160,000 characters: 25 for each opening tag and 7 for
    // each closing tag. It must end as an XML error message like any other broken text.
    const QString deep =
        QString("<Node ID=\"1\" TableID=\"1\">").repeated(5000) + QString("</Node>").repeated(5000);
    // Field 12 is OBJ.NAVN and field 11 is OBJ's number key. 99999999999 is above the 32-bit
    // maximum 2147483647, so it fails as an integer before any node lookup. The last three texts
    // use nested entities, an external SYSTEM entity and deep nesting, and each is expected to
    // yield only an XML error.
    const Case cases[] = {
        {"", "XML"},
        {"not xml", "XML"},
        {"<Query><Node ID=\"1\" TableID=\"1\"></Query>", "XML"},
        {queryText("", stringConstraint("1", "12")), "Manglet Rotnode element"},
        {queryText(root, stringConstraint("1", "12", "Bogus")),
         "Constraint type \"Bogus\" i <Constraint> element er ukjent."},
        {queryText(root, stringConstraint("1", "12", "")),
         "Constraint type i <Constraint> element mangler Type attributt."},
        {queryText(
             root,
             "<Constraint Type=\"String\"><Value>a</Value><Value>b</Value><FieldRef NodeID=\"1\" "
             "FieldID=\"12\"/></Constraint>"),
         "Ikke entyding <Value> element i <Constraint>"},
        {queryText(root, "<Constraint Type=\"String\"><Value>a</Value></Constraint>"),
         "Ikke entyding <FieldRef> element i <Constraint>"},
        {queryText(root, stringConstraint("abc", "12")), "'abc' er ikke en gyldig heltallsverdi"},
        {queryText(root, stringConstraint("99999999999", "12")),
         "'99999999999' er ikke en gyldig heltallsverdi"},
        {queryText(root, stringConstraint("999999", "12")),
         "Klarte ikke avbilde nodeID=999999 til gjeldende node"},
        {queryText(root, stringConstraint("-5", "12")),
         "Klarte ikke avbilde nodeID=-5 til gjeldende node"},
        {queryText(
             root,
             "<Constraint Type=\"String\"><Value>a</Value><FieldRef FieldID=\"12\"/></Constraint>"),
         "Manglende NodeID i <FieldRef> element"},
        {queryText(root, stringConstraint("1", "999")),
         "Klarte ikke finne felt med ID=999 i tabellnoden: OBJ"},
        {queryText(root, stringConstraint("1", "42")),
         "Klarte ikke finne felt med ID=42 i tabellnoden: OBJ"},
        {queryText("<Node ID=\"1\" TableID=\"1\"><Node ID=\"2\" TableID=\"999\"/></Node>",
                   stringConstraint("1", "12")),
         "Tabell med ID: 999 finnes ikke lenger."},
        {queryText("<Node ID=\"1\" TableID=\"1\"><Node ID=\"2\" TableID=\"5\"/></Node>",
                   stringConstraint("1", "12")),
         "Fant ikke metaTabell: PLACE"},
        {queryText("<Node ID=\"1\" TableID=\"1\"><Field/></Node>", stringConstraint("1", "12")),
         "Forventet <Node> element."},
        {queryText("<Node TableID=\"1\"></Node>", stringConstraint("1", "12")),
         "Node element må ha ID"},
        {queryText("<Node ID=\"1\" TableID=\"1\"><Node ID=\"2\" TableID=\"4\" "
                   "ForeignKeyID=\"999\"/></Node>",
                   stringConstraint("1", "12")),
         "Fant ikke metaTabell: X"},
        {queryText(root, stringConstraint("1", "11", "InSubQuery",
                                          "(select objectid from object) or 1=1")),
         "Ugyldig verdi for søk i liste"},
        {queryText(root, stringConstraint("1", "11", "InSubQuery", "(1) or (1=1)")),
         "Ugyldig verdi for søk i liste"},
        {queryText(root, stringConstraint("1", "12", "InSubQuery", "(E'a\\'', 'b')")),
         "Ugyldig verdi for søk i liste"},
        {queryText(root, stringConstraint("1", "12", "InSubQuery", "('a' /* x */)")),
         "Ugyldig verdi for søk i liste"},
        {queryText(root, stringConstraint("1", "12", "InSubQuery", "('a'::text)")),
         "Ugyldig verdi for søk i liste"},
        {queryText(root, stringConstraint("1", "11", "Range", "5")),
         "Verdien til et Range-søk mangler"},
        {"<!DOCTYPE q [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;\">]><Query>&b;</Query>",
         "XML"},
        {"<!DOCTYPE q [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Query>&x;</Query>", "XML"},
        {queryText(deep, stringConstraint("1", "12")), "XML"},
    };
    // The trace is cut to 200 characters so the deep case does not flood the output. Messages are
    // matched case-insensitively as substrings.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml.left(200).toStdString());
        const QString message = messageOf([&] { builder->LoadFromXML(c.xml); });
        EXPECT_TRUE(message.contains(c.message, Qt::CaseInsensitive)) << message.toStdString();
    }
}

// --- search-tree layouts -----------------------------------------------------------------

TEST_F(QueryXml, DefaultLayoutFollowsTheTreeFieldsFirst)
{
    // The default layout is built from the builder's node tree. Fields come first, then one group
    // per child node, in tree order.
    const auto layout = KavCreateSearchTreeLayoutWithDefaultLayout(builder->GetRootNode());
    const auto rootGroup = layout->GetRootGroup();
    QStringList captions;
    for (int i = 0; i < rootGroup->GetFieldCount(); ++i)
        captions << rootGroup->GetField(i)->GetCaption();
    // INTERN is ignored; EIER_ID is a key field without pick list; LAGET_AV_ID has one.
    EXPECT_EQ(captions, QStringList({"Obj_id", "Navn (%)", "Laget_av_id", "Bilde", "Dato", "Vekt",
                                     "Kode (%)", "Tekst (K)"}));
    QStringList groups;
    for (int i = 0; i < rootGroup->GetGroupCount(); ++i)
        groups << rootGroup->GetGroup(i)->GetCaption();
    // Each child group takes a caption: the two X children are named after their keys, while EVT
    // keeps its table name.
    EXPECT_EQ(groups, QStringList({"evt", "Eier", "Laget av"}));
    EXPECT_EQ(rootGroup->GetGroup(0)->GetGroup(0)->GetCaption(), "det");
    EXPECT_EQ(rootGroup->GetGroup(0)->GetGroup(0)->GetGroup(0)->GetCaption(), "lin");

    // The marker is removed only when it ends the untrimmed text. " Navn (%) " ends in a blank, so
    // only trimming happens. VEKT has no marker, so it is just trimmed.
    TKavMetaData_Field *navn = m.field(m.obj, "NAVN");
    EXPECT_EQ(KavStripFieldSearchMarker(navn, "Navn (%)"), "Navn");
    EXPECT_EQ(KavStripFieldSearchMarker(navn, " Navn (%) "),
              "Navn (%)"); // the position is counted untrimmed
    EXPECT_EQ(KavStripFieldSearchMarker(m.field(m.obj, "TEKST"), "Tekst (K)"), "Tekst");
    EXPECT_EQ(KavStripFieldSearchMarker(m.field(m.obj, "VEKT"), " Vekt "), "Vekt");
}

TEST_F(QueryXml, SavedLayoutNumbersItsOwnNodesAndLeavesTheTreeAlone)
{
    auto layout = KavCreateSearchTreeLayout(m.md);
    layout->SetRootNode(builder->GetRootNode());
    const auto root = layout->GetRootGroup();
    // Two of these fields sit on nodes (maker and LIN) whose ancestors DET and EVT are not
    // themselves layout fields. Saving must still write those ancestors for the tree to read back.
    auto navn = root->AddField();
    navn->SetNodeField(std::make_shared<TKavNodeField>(node(builder, 0), m.field(m.obj, "NAVN")));
    navn->SetTitle("Smith & Co");
    auto group = root->AddGroup();
    group->SetTitle("<5");
    group->AddField()->SetNodeField(
        std::make_shared<TKavNodeField>(node(builder, 5), m.field(m.x, "NAVN")));
    group->AddField()->SetNodeField(
        std::make_shared<TKavNodeField>(node(builder, 3), m.field(m.lin, "LIN_ID")));

    // Node ids are recorded before and after saving to show that the layout numbers nodes only in
    // its text and never writes ids back into the builder's tree.
    QList<int> idsBefore;
    for (int i = 0; i < builder->GetNodes()->GetCount(); ++i)
        idsBefore << node(builder, i)->GetID();
    const QString xml = layout->SaveToXML();
    QList<int> idsAfter;
    for (int i = 0; i < builder->GetNodes()->GetCount(); ++i)
        idsAfter << node(builder, i)->GetID();
    EXPECT_EQ(idsAfter, idsBefore);

    // Root 1, the field nodes in group order (maker 2, LIN 3), then the missing ancestors (DET 4, EVT 5).
    EXPECT_EQ(xml, "<SearchTreeLayout>\r\n"
                   "   <DataModel>\r\n"
                   "      <Node ID=\"1\" TableID=\"1\">\r\n"
                   "         <Node ID=\"5\" TableID=\"2\" ForeignKeyID=\"101\">\r\n"
                   "            <Node ID=\"4\" TableID=\"3\" ForeignKeyID=\"102\">\r\n"
                   "               <Node ID=\"3\" TableID=\"7\" ForeignKeyID=\"107\">\r\n"
                   "               </Node>\r\n"
                   "            </Node>\r\n"
                   "         </Node>\r\n"
                   "         <Node ID=\"2\" TableID=\"4\" ForeignKeyID=\"104\">\r\n"
                   "         </Node>\r\n"
                   "      </Node>\r\n"
                   "   </DataModel>\r\n"
                   "   <CustomSearchLayout>\r\n"
                   "      <Group>\r\n"
                   "         <Field ID=\"12\" NodeID=\"1\" Title=\"Smith &amp; Co\"/>\r\n"
                   "         <Group Title=\"&lt;5\">\r\n"
                   "            <Field ID=\"42\" NodeID=\"2\"/>\r\n"
                   "            <Field ID=\"71\" NodeID=\"3\"/>\r\n"
                   "         </Group>\r\n"
                   "      </Group>\r\n"
                   "   </CustomSearchLayout>\r\n"
                   "</SearchTreeLayout>")
        << xml.toStdString();

    // Read onto another builder's tree, the saved ids map to that tree's own nodes: text node 2
    // becomes the maker at index 5, and 3 becomes LIN at index 3.
    auto other = KavCreateQueryBuilder(m.md, m.obj);
    auto loaded = KavCreateSearchTreeLayout(m.md);
    loaded->LoadFromXML(other->GetRootNode(), xml);
    const auto group0 = loaded->GetRootGroup();
    EXPECT_EQ(group0->GetField(0)->GetTitle(), "Smith & Co");
    // The caption is the title plus the text field's "(%)" marker. The title itself comes back
    // unescaped.
    EXPECT_EQ(group0->GetField(0)->GetCaption(), "Smith & Co (%)");
    EXPECT_EQ(group0->GetGroup(0)->GetTitle(), "<5");
    EXPECT_EQ(group0->GetGroup(0)->GetField(0)->GetNodeField()->GetTableNode(), node(other, 5));
    EXPECT_EQ(group0->GetGroup(0)->GetField(1)->GetNodeField()->GetTableNode(), node(other, 3));
    EXPECT_EQ(loaded->SaveToXML(), xml);
}

TEST_F(QueryXml, LayoutReadingRules)
{
    auto layout = KavCreateSearchTreeLayout(m.md);
    // A text of blanks and line ends is an empty layout. It still takes the given root node and
    // has no fields.
    layout->LoadFromXML(builder->GetRootNode(), "  \r\n ");
    EXPECT_EQ(layout->GetRootNode(), builder->GetRootNode());
    EXPECT_EQ(layout->GetRootGroup()->GetFieldCount(), 0);

    // The DataModel root is numbered 7, showing that ids in the text are only labels. They need
    // not match the builder's own node ids.
    const QString dataModel = "<DataModel><Node ID=\"7\" TableID=\"1\"/></DataModel>";
    const auto load = [&](const QString &group) {
        layout->LoadFromXML(builder->GetRootNode(), "<SearchTreeLayout>" + dataModel +
                                                        "<CustomSearchLayout>" + group +
                                                        "</CustomSearchLayout></SearchTreeLayout>");
    };
    // The outer Group becomes the root group. Its Title is dropped, and the XML comment between
    // fields is skipped without error.
    load("<Group Title=\"ignored\"><Field ID=\"12\" NodeID=\"7\"/><!-- note --><Group><Field "
         "ID=\"17\" NodeID=\"7\" "
         "Title=\"T\"/></Group></Group>");
    EXPECT_EQ(layout->GetRootGroup()->GetTitle(), "");
    EXPECT_EQ(layout->GetRootGroup()->GetFieldCount(), 1);
    EXPECT_EQ(layout->GetRootGroup()->GetGroup(0)->GetField(0)->GetCaption(), "T");

    struct Case
    {
        QString group;
        QString message;
    };
    // Element names are case-sensitive, so "field" is an unknown element. 2147483647 is the 32-bit
    // maximum: it parses but maps to no node, while "x" fails to parse. 300 nested groups must
    // also end as an XML error.
    const Case cases[] = {
        {"<Group><field ID=\"12\" NodeID=\"7\"/></Group>",
         "Ukjent element-type under innlesing av SøketreLayout (Group): field"},
        {"<Group><Field ID=\"12\"/></Group>", "Field elementer i søketreLayouts må ha NodeID"},
        {"<Group><Field ID=\"12\" NodeID=\"8\"/></Group>",
         "NodeID = 8 ble ikke funnet i mappingen til TabellNode-objekter."},
        {"<Group><Field ID=\"12\" NodeID=\"2147483647\"/></Group>", "ble ikke funnet i mappingen"},
        {"<Group><Field ID=\"12\" NodeID=\"x\"/></Group>", "'x' er ikke en gyldig heltallsverdi"},
        {"<Group><Field NodeID=\"7\"/></Group>", "Field elementer i søketreLayouts må ha ID verdi"},
        {"<Group><Field ID=\"4242\" NodeID=\"7\"/></Group>",
         "Fant ikke field objekt for FieldID=4242"},
        {"<Group>" + QString("<Group>").repeated(300) + QString("</Group>").repeated(300) +
             "</Group>",
         "XML"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group.left(120).toStdString());
        const QString message = messageOf([&] { load(c.group); });
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
    }
    // A SearchTreeLayout with no DataModel has no root Node to bind to.
    EXPECT_TRUE(messageOf([&] {
                    layout->LoadFromXML(builder->GetRootNode(), "<SearchTreeLayout/>");
                }).contains("Manglet Rotnode element"));
    // Without a CustomSearchLayout or its Group the layout is empty.
    layout->LoadFromXML(builder->GetRootNode(),
                        "<SearchTreeLayout>" + dataModel + "</SearchTreeLayout>");
    EXPECT_EQ(layout->GetRootGroup()->GetFieldCount(), 0);
}

// --- one id, two nodes -------------------------------------------------------------------

// Two Node elements with one id would let a later reference bind to the wrong
// one (a stored constraint moving from the owner to the maker join, a layout
// field to another node). Every reader refuses the text, naming the id and
// both lines, and keeps nothing of it.
TEST_F(QueryXml, ANodeIdUsedTwiceIsRefusedByEveryReaderWithNothingRead)
{
    // The owner (key 103) and the maker (key 104) under the root, both numbered 2.
    const QString nodes = "<Node ID=\"1\" TableID=\"1\">\n"
                          "<Node ID=\"2\" TableID=\"4\" ForeignKeyID=\"103\"/>\n"
                          "<Node ID=\"2\" TableID=\"4\" ForeignKeyID=\"104\"/>\n"
                          "</Node>\n";
    const QString expected = "Node-ID 2 er brukt av to <Node>-elementer (linje 3 og linje 4)";

    const QString query = "<Query>\n" + nodes + "<Constraints>" + stringConstraint("1", "12") +
                          stringConstraint("2", "42") + "</Constraints></Query>";
    // Loading stops before any constraint is read, including the one on node 1 that would bind
    // without ambiguity.
    EXPECT_TRUE(messageOf([&] { builder->LoadFromXML(query); }).contains(expected));
    EXPECT_EQ(builder->GetConstraints()->Count(), 0);
    // The one-call SQL path reads the same text and refuses it with the same message.
    EXPECT_TRUE(messageOf([&] { KavGetSQLFromQueryXML(m.md, 1, query); }).contains(expected));

    // Pre-loaded with one field on NAVN, so the refused load below can be seen to leave the
    // earlier content unchanged.
    auto fieldLayout = TKavMetaData_FieldLayout::Create(m.md.get());
    fieldLayout->SetRootNode(builder->GetRootNode());
    fieldLayout->LoadFromXML("<Layout><Node ID=\"1\" TableID=\"1\"/><Fields><Field ID=\"12\" "
                             "Node=\"1\"/></Fields></Layout>");
    const QString layoutText =
        "<Layout>\n" + nodes + "<Fields><Field ID=\"42\" Node=\"2\"/></Fields></Layout>";
    EXPECT_TRUE(messageOf([&] { fieldLayout->LoadFromXML(layoutText); }).contains(expected));
    ASSERT_EQ(fieldLayout->GetFields()->GetCount(), 1); // as it was
    EXPECT_EQ(fieldLayout->GetFields()->GetItem(0)->GetField(), m.field(m.obj, "NAVN"));

    auto searchLayout = KavCreateSearchTreeLayout(m.md);
    const QString searchText = "<SearchTreeLayout>\n<DataModel>" + nodes +
                               "</DataModel><CustomSearchLayout><Group><Field ID=\"42\" "
                               "NodeID=\"2\"/></Group></CustomSearchLayout></SearchTreeLayout>";
    EXPECT_TRUE(messageOf([&] {
                    searchLayout->LoadFromXML(builder->GetRootNode(), searchText);
                }).contains("Node-ID 2 er brukt av to <Node>-elementer (linje 3 og linje 4)"));
    EXPECT_EQ(searchLayout->GetRootGroup()->GetFieldCount(), 0);

    // Ids need only be unique: the same text with the maker renumbered reads.
    QString renumbered = query;
    // Only the maker's id changes, to 3. Node ID 2 in the constraints now names just the owner.
    renumbered.replace("ID=\"2\" TableID=\"4\" ForeignKeyID=\"104\"",
                       "ID=\"3\" TableID=\"4\" ForeignKeyID=\"104\"");
    builder->LoadFromXML(renumbered);
    ASSERT_EQ(builder->GetConstraints()->Count(), 2);
    // The second constraint, on NodeID 2 and field 42, binds to the owner at index 4.
    EXPECT_EQ(editable(builder, 1)->GetTableNode(), node(builder, 4)); // the owner
}

// A text that fails part way leaves no part of it behind.
TEST_F(QueryXml, ATextThatFailsLaterLeavesNothingHalfRead)
{
    const QString root = "<Node ID=\"1\" TableID=\"1\"/>";
    // The first constraint is valid and the second names field 999, which does not exist. Count 0
    // afterwards shows that constraints are kept only once the whole text has read.
    EXPECT_NE(messageOf([&] {
                  builder->LoadFromXML(
                      queryText(root, stringConstraint("1", "12") + stringConstraint("1", "999")));
              }),
              "<no error>");
    EXPECT_EQ(builder->GetConstraints()->Count(), 0);

    auto searchLayout = KavCreateSearchTreeLayout(m.md);
    // The field with ID 12 would load, but the one with ID 4242 fails, and the group must stay
    // empty.
    EXPECT_NE(messageOf([&] {
                  searchLayout->LoadFromXML(
                      builder->GetRootNode(),
                      "<SearchTreeLayout><DataModel>" + root +
                          "</DataModel><CustomSearchLayout><Group><Field ID=\"12\" "
                          "NodeID=\"1\"/><Field ID=\"4242\" NodeID=\"1\"/></Group>"
                          "</CustomSearchLayout></SearchTreeLayout>");
              }),
              "<no error>");
    EXPECT_EQ(searchLayout->GetRootGroup()->GetFieldCount(), 0);

    auto fieldLayout = TKavMetaData_FieldLayout::Create(m.md.get());
    fieldLayout->SetRootNode(builder->GetRootNode());
    // The second Field has no ID, so it fails. The layout started empty, so 0 is both its earlier
    // state and proof that nothing was kept.
    EXPECT_NE(messageOf([&] {
                  fieldLayout->LoadFromXML("<Layout>" + root +
                                           "<Fields><Field ID=\"12\" Node=\"1\"/><Field "
                                           "Node=\"1\"/></Fields></Layout>");
              }),
              "<no error>");
    EXPECT_EQ(fieldLayout->GetFields()->GetCount(), 0);
}

// A stored list of text ids (commas and parentheses inside the quotes) reads
// back as the list it was.
TEST_F(QueryXml, StoredTextIdListReadsBack)
{
    // The quoted strings hold commas, parentheses and a doubled quote. The id-list check must
    // treat these as literals and pass the list through unchanged.
    builder->LoadFromXML(
        queryText("<Node ID=\"1\" TableID=\"1\"></Node>",
                  stringConstraint("1", "12", "InSubQuery", "('a,b','(c)','O''Brien')")));
    // The list reaches the SQL exactly as stored, inside the IN clause on OBJ.NAVN.
    EXPECT_TRUE(builder->GetSQL().contains("(OBJ.NAVN in ('a,b','(c)','O''Brien'))"))
        << builder->GetSQL().toStdString();
}

} // namespace
