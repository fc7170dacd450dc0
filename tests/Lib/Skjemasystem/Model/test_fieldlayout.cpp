// Field layouts and their XML over a node tree of the query system.

#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Foundation/Kav_ManualXMLWriter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Platform/KavExceptions.h"

#include <gtest/gtest.h>

using namespace kav;

namespace {

// R is searched; it reaches H twice (keys K1 over H1, K2 over H2), P and S
// once; H reaches G.
class LayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        md = TKAVMetaData::Create();
        R = table("R", 1, {"ID", "H1", "H2", "P", "S"});
        H = table("H", 2, {"ID", "G", "NAVN"});
        P = table("P", 3, {"ID"});
        G = table("G", 4, {"ID", "NAVN"});
        S = table("S", 5, {"ID"});
        K1 = key("K1", 101, R, "H1", H);
        K2 = key("K2", 102, R, "H2", H);
        TKavMetaData_ForeignKey *KP = key("KP", 103, R, "P", P);
        KG = key("KG", 104, H, "G", G);
        TKavMetaData_ForeignKey *KS = key("KS", 105, R, "S", S);
        // The node tree below is created over these keys, so the keys are connected to their
        // tables first.
        md->ConnectForeignKeysToTables();

        root = TKavTableNode::CreateRoot(R);
        nH1 = root->CreateChildForForeignKey(K1);
        nH2 = root->CreateChildForForeignKey(K2);
        nP = root->CreateChildForForeignKey(KP);
        nS = root->CreateChildForForeignKey(KS);
        nG = nH1->CreateChildForForeignKey(KG);
        // Node ids 1 to 6 go to root, nH1, nH2, nP, nS and nG in that order; the expected XML uses
        // them, e.g. nG is node 6.
        int id = 1;
        for (const auto &n : {root, nH1, nH2, nP, nS, nG})
            n->SetID(id++);

        layout = TKavMetaData_FieldLayout::Create(md.get());
        layout->SetRootNode(root);
    }

    TKavMetaData_Table *table(const QString &name, int id, const QStringList &fields)
    {
        TKavMetaData_Table *t = md->AddTable(name);
        t->SetTableID(id);
        t->SetFieldsLoaded(true);
        // Field ids are the table id times 100 plus the field's position: H.NAVN is 2*100+2 = 202
        // and G.NAVN is 4*100+1 = 401.
        int f = 0;
        for (const QString &field : fields)
            t->AddField(field)->SetFieldID(id * 100 + f++);
        return t;
    }

    TKavMetaData_ForeignKey *key(const QString &name, int id, TKavMetaData_Table *from,
                                 const QString &field, TKavMetaData_Table *to)
    {
        auto k = md->CreateForeignKey(name);
        k->SetForeignKeyID(id);
        k->SetFromTable(from);
        k->SetToTable(to);
        // Each key pairs the named field of the source table with the ID field of the target
        // table.
        k->AddFieldPair(from->FindFieldByName(field), to->FindFieldByName("ID"));
        return md->AddForeignKey(std::move(k));
    }

    // Width defaults to 0 and display order to KavNoSortNumber, which items() prints as
    // 1000000000.
    IKavMetaData_FieldInLayoutPtr add(const IKavTableNodePtr &node, const QString &field,
                                      int width = 0, int order = KavNoSortNumber)
    {
        IKavMetaData_FieldInLayoutPtr item;
        // AddNew gives back the new item through its pointer argument.
        layout->GetFields()->AddNew(&item);
        item->SetTableNode(node);
        item->SetField(node->GetTable()->FindFieldByName(field));
        item->SetWidth(width);
        item->SetDisplayOrder(order);
        return item;
    }

    // (node id, field name, width, display order) of every item.
    QStringList items() const
    {
        QStringList out;
        auto fields = layout->GetFields();
        for (int i = 0; i < fields->GetCount(); ++i) {
            auto item = fields->GetItem(i);
            // Gives, e.g., "6:G.NAVN:120:2" for G.NAVN on node 6, width 120, display order 2.
            out << QStringLiteral("%1:%2.%3:%4:%5")
                       .arg(item->GetTableNode()->GetID())
                       .arg(item->GetField()->Table()->Name(), item->GetField()->Name())
                       .arg(item->GetWidth())
                       .arg(item->GetDisplayOrder());
        }
        return out;
    }

    // Returns the message of the error the load throws, or "<no error>" when it throws none, so
    // one loop can check many texts.
    QString loadError(const QString &xml)
    {
        try {
            layout->LoadFromXML(xml);
        } catch (const EKavError &e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }

    std::shared_ptr<TKAVMetaData> md;
    TKavMetaData_Table *R, *H, *P, *G, *S;
    TKavMetaData_ForeignKey *K1, *K2, *KG;
    IKavTableNodePtr root, nH1, nH2, nP, nS, nG;
    std::shared_ptr<TKavMetaData_FieldLayout> layout;
};

TEST_F(LayoutTest, WritesTheUsedNodesWithTheirAncestorsAndTheFields)
{
    // Only nodes that hold a field are written, each with its ancestors: nG brings nH1 along,
    // while nH2, nP and nS are left out. Width and DisplayOrder appear only when set, and
    // ForeignKeyID only on child nodes. Field 100 is R.ID and 401 is G.NAVN.
    add(root, "ID");
    add(nG, "NAVN", 120, 2);
    EXPECT_EQ(layout->GetAsXML(),
              "<Layout>\r\n"
              "   <Node ID=\"1\" TableID=\"1\">\r\n"
              "      <Node ID=\"2\" TableID=\"2\" ForeignKeyID=\"101\">\r\n"
              "         <Node ID=\"6\" TableID=\"4\" ForeignKeyID=\"104\">\r\n"
              "         </Node>\r\n"
              "      </Node>\r\n"
              "   </Node>\r\n"
              "   <Fields>\r\n"
              "      <Field ID=\"100\" Node=\"1\"/>\r\n"
              "      <Field ID=\"401\" Node=\"6\" Width=\"120\" DisplayOrder=\"2\"/>\r\n"
              "   </Fields>\r\n"
              "</Layout>");
    // the writer is kept and starts afresh
    layout->GetFields()->Clear();
    // After the clear, only the root holds a field, so it is the only node written; 103 is R.P, at
    // position 3 of R.
    add(root, "P");
    EXPECT_EQ(layout->GetAsXML(),
              "<Layout>\r\n   <Node ID=\"1\" TableID=\"1\">\r\n   </Node>\r\n   <Fields>\r\n"
              "      <Field ID=\"103\" Node=\"1\"/>\r\n   </Fields>\r\n</Layout>");
}

TEST_F(LayoutTest, ReadsBackWidthsOrdersAndTheRightOneOfTwoChildrenOfATable)
{
    // Table H sits under two nodes, nH1 and nH2. The ForeignKeyID written for each lets reading
    // put each NAVN back on the node it came from, as the two checks below show.
    add(root, "ID", 80, 1);
    add(nH2, "NAVN", 0, 3);
    add(nH1, "NAVN", 150);
    add(nG, "ID");
    const QString xml = layout->GetAsXML();
    const QStringList before = items();
    layout->LoadFromXML(xml);
    EXPECT_EQ(items(), before);
    EXPECT_EQ(layout->GetFields()->GetItem(1)->GetTableNode(), nH2);
    EXPECT_EQ(layout->GetFields()->GetItem(2)->GetTableNode(), nH1);
    EXPECT_EQ(layout->IDMapping()->FindNode(6), nG);
    EXPECT_EQ(layout->IDMapping()->FindNode(99), nullptr);
    // An unknown positive id gives null, but a negative id is an assertion.
    EXPECT_THROW(layout->IDMapping()->FindNode(-1), EKavAssertion);
}

TEST_F(LayoutTest, ALayoutWithoutFieldsWritesItsRootAndReadsBack)
{
    const QString xml = layout->GetAsXML();
    // With no fields, the root node is still written, and Fields is empty.
    EXPECT_EQ(xml, "<Layout>\r\n   <Node ID=\"1\" TableID=\"1\">\r\n   </Node>\r\n   <Fields>\r\n  "
                   " </Fields>\r\n"
                   "</Layout>");
    add(root, "ID");
    // Loading replaces the fields that were added before it, so the count drops back to 0.
    layout->LoadFromXML(xml);
    EXPECT_EQ(layout->GetFields()->GetCount(), 0);
    // as such texts were once written: without the root
    add(root, "ID");
    // A text with no root node and no fields loads to an empty list; with a field but no root, it
    // is an error, as the first of the bad texts below shows.
    layout->LoadFromXML("<Layout><Fields/></Layout>");
    EXPECT_EQ(layout->GetFields()->GetCount(), 0);
}

TEST_F(LayoutTest, TextsWithoutKeyIdsTakeTheFirstChildOfTheTable)
{
    layout->LoadFromXML(
        "<Layout><Node ID='7' TableID='1'><Node ID='8' TableID='2'/></Node>"
        "<Fields><Field ID='202' Node='8' Width='-5'/><Field ID='100' Node='7' Width=''/></Fields>"
        "</Layout>");
    // The text's own node ids, 7 and 8, are mapped onto the tree, so items() shows the model's ids
    // 2 and 1. With no ForeignKeyID, node 8 takes nH1, the first child of R over H. A negative or
    // empty Width reads as 0, and a missing DisplayOrder as unnumbered.
    EXPECT_EQ(items(), QStringList({"2:H.NAVN:0:1000000000", "1:R.ID:0:1000000000"}));
    EXPECT_EQ(layout->GetFields()->GetItem(0)->GetTableNode(), nH1);
}

TEST_F(LayoutTest, UnknownNodesAndFieldsAreSkipped)
{
    layout->LoadFromXML(
        "<Layout><Node ID='1' TableID='1'/><Fields><Field ID='100' Node='5'/>"
        "<Field ID='999' Node='1'/><Field ID='101' Node='1' DisplayOrder=''/></Fields></Layout>");
    // Field 100 points at node 5, which the text lacks, and field 999 is in no table; both are
    // dropped without an error. Field 101 (R.H1) stays, and its empty DisplayOrder reads as
    // unnumbered.
    EXPECT_EQ(items(), QStringList({"1:R.H1:0:1000000000"}));
}

TEST_F(LayoutTest, BadTextsAreClearErrors)
{
    struct Case
    {
        const char *xml;
        const char *message;
    };
    // Each message is checked as a part of the error text, so a case can name just the attribute
    // at fault.
    const Case cases[] = {
        {"<Layout><Fields><Field ID='100' Node='1'/></Fields></Layout>", "Manglet Rotnode element"},
        {"<Layout><Node TableID='1'/><Fields/></Layout>", "Node element må ha ID"},
        {"<Layout><Node ID='1' TableID='1'><Node ID='2'/></Node></Layout>",
         "Manglende TableID attribute i <Node>"},
        {"<Layout><Node ID='1' TableID='1'><Nod ID='2' TableID='2'/></Node></Layout>",
         "Forventet <Node> element."},
        {"<Layout><Node ID='1' TableID='1'><Node ID='2' TableID='99'/></Node></Layout>",
         "Tabell med ID: 99 finnes ikke lenger. (Innlesing av XML Layout)"},
        {"<Layout><Node ID='1' TableID='1'><Node ID='2' TableID='4'/></Node></Layout>",
         "Problemer under XML Layout innlesing. Fant ikke metaTabell: G i NextNodes til gjeldende "
         "tabellnode"},
        {"<Layout><Node ID='1' TableID='1'><Node ID='2' TableID='2' "
         "ForeignKeyID='104'/></Node></Layout>",
         "Fant ikke metaTabell: H"},
        {"<Layout><Node ID='1' TableID='1'/><Fields><Field ID='100'/></Fields></Layout>",
         "Manglende Node for <Field> element"},
        {"<Layout><Node ID='1' TableID='1'/><Fields><Field Node='1'/></Fields></Layout>",
         "Manglende ID for <Field> element"},
        {"<Layout><Node ID='-3' TableID='1'/></Layout>",
         "attributtet ID i <Node> har verdien '-3'"},
        {"<Layout><Node ID='x1' TableID='1'/></Layout>",
         "attributtet ID i <Node> har verdien 'x1'"},
        {"<Layout><Node ID='1' TableID='1'><Node ID='2' TableID='en'/></Node></Layout>",
         "attributtet TableID"},
        {"<Layout><Node ID='1' TableID='1'/><Fields><Field ID='100' Node='1' "
         "Width='bred'/></Fields></Layout>",
         "attributtet Width i <Field> har verdien 'bred'"},
        {"<Layout><Node ID='1' TableID='1'/><Fields><Field ID='100' Node='-4'/></Fields></Layout>",
         "attributtet Node i <Field>"},
        {"<Layout><Node ID='1' TableID='1'/><Fields><Field ID='100' Node='1' "
         "DisplayOrder='1.5'/></Fields></Layout>",
         "DisplayOrder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        const QString msg = loadError(QString::fromUtf8(c.xml));
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.message))) << msg.toStdString();
    }
    // An unfinished text fails as an XML error; an empty one fails with an error of the general
    // kind.
    EXPECT_THROW(layout->LoadFromXML("<Layout><Node ID='1'"), EKavXMLError);
    EXPECT_THROW(layout->LoadFromXML(""), EKavError);
}

TEST_F(LayoutTest, AHugeNodeIdIsJustAnId)
{
    layout->LoadFromXML(
        "<Layout><Node ID='2000000000' TableID='1'/><Fields><Field ID='100' Node='2000000000'/>"
        "</Fields></Layout>");
    // The id is kept as given: the mapping holds one entry, and the field that refers to it finds
    // the root.
    EXPECT_EQ(layout->IDMapping()->GetCount(), 1);
    EXPECT_EQ(layout->IDMapping()->FindNode(2000000000), root);
    EXPECT_EQ(layout->GetFields()->GetCount(), 1);
}

TEST_F(LayoutTest, SortingKinds)
{
    // Only ".PK." exactly is kind 1: ".pk." differs in case and counts as a field name, like
    // "NAVN" (kind 2). Empty text and ".NONE." are 0.
    const QList<QPair<QString, int>> cases{
        {"", 0}, {".NONE.", 0}, {".PK.", 1}, {"NAVN", 2}, {".pk.", 2}};
    for (const auto &[sorting, kind] : cases) {
        layout->SetSorting(sorting);
        EXPECT_EQ(layout->GetSortingKind(), kind) << sorting.toStdString();
    }
}

TEST_F(LayoutTest, SortByDisplayOrderPutsUnnumberedFieldsLastByName)
{
    add(nH1, "NAVN", 0, 2);
    add(root, "P");
    add(root, "ID", 0, 1);
    add(root, "H2");
    // Numbered fields come first, in number order (R.ID 1, H.NAVN 2). Unnumbered ones follow by
    // name, so R.H2 comes before R.P.
    layout->GetFields()->SortByDisplayOrder();
    EXPECT_EQ(items(), QStringList({"1:R.ID:0:1", "2:H.NAVN:0:2", "1:R.H2:0:1000000000",
                                    "1:R.P:0:1000000000"}));
}

TEST_F(LayoutTest, ListOperations)
{
    auto fields = layout->GetFields();
    EXPECT_EQ(fields->GetLayout(), layout);
    // Each call adds every field of the node's table, three for H: nH2 gives items 0 to 2 and nH1
    // items 3 to 5. That puts NAVN, third of H's fields, at 2 and at 5.
    fields->AddAllFieldsOfNode(nH2);
    fields->AddAllFieldsOfNode(nH1);
    EXPECT_EQ(fields->GetCount(), 6);
    TKavMetaData_Field *navn = H->FindFieldByName("NAVN");
    EXPECT_EQ(fields->IndexOf(nH1.get(), navn), 5); // nodes compare by identity, not by table
    EXPECT_EQ(fields->IndexOf(nP.get(), navn), -1);
    EXPECT_EQ(fields->Find(nH2.get(), navn->FieldID()), fields->GetItem(2));
    EXPECT_TRUE(fields->ContainsField(nH1.get(), navn->FieldID()));
    EXPECT_FALSE(fields->ContainsField(root.get(), navn->FieldID()));

    // Clone makes new items, so a width set on the copy leaves the original at 0. The node, the
    // field and the layout are the same objects in both lists.
    auto copy = fields->Clone();
    ASSERT_EQ(copy->GetCount(), 6);
    copy->GetItem(0)->SetWidth(99);
    EXPECT_EQ(fields->GetItem(0)->GetWidth(), 0);
    EXPECT_EQ(copy->GetItem(0)->GetTableNode(), fields->GetItem(0)->GetTableNode());
    EXPECT_EQ(copy->GetItem(0)->GetField(), fields->GetItem(0)->GetField());
    EXPECT_EQ(copy->GetLayout(), layout);
}

// The list refers to its layout weakly: a prepared copy (the query builder
// keeps one) may outlive the layout, and then says it has none instead of
// reaching into a layout that is gone; nor does the list keep its layout alive.
TEST_F(LayoutTest, AListDoesNotKeepItsLayoutAndOutlivesItSafely)
{
    // This layout is held only by own, unlike the fixture's, so dropping own lets the test see
    // whether the lists keep it alive.
    auto own = TKavMetaData_FieldLayout::Create(md.get());
    own->SetRootNode(root);
    const std::weak_ptr<TKavMetaData_FieldLayout> watch = own;
    auto fields = own->GetFields();
    auto copy = fields->Clone();
    EXPECT_EQ(copy->GetLayout(), own);
    own.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(fields->GetLayout(), nullptr);
    EXPECT_EQ(copy->GetLayout(), nullptr);
}

TEST_F(LayoutTest, NodeTreeWithIdsOfTheCaller)
{
    TKavTableNodes used;
    used.Add(root);
    used.Add(nS);
    TKavManualXMLWriter writer;
    // An empty indent string writes every line flush left.
    writer.SetIndentString(QString());
    // The callback chooses the ids written, here ten times each node's id. Only nodes in used are
    // written, so nS appears under the root and no other child does.
    WriteTableNodeToXML(root, writer, used, [](const IKavTableNode &n) { return n.GetID() * 10; });
    EXPECT_EQ(writer.AsString(), "<Node ID=\"10\" TableID=\"1\">\r\n<Node ID=\"50\" TableID=\"5\" "
                                 "ForeignKeyID=\"105\">\r\n</Node>\r\n"
                                 "</Node>");
}

TEST(FieldLayoutInfo, HoldsWhatItIsGiven)
{
    TKavMetaData_FieldLayoutInfo info;
    // A new info has id 0 and ShowAll false.
    EXPECT_EQ(info.GetID(), 0);
    EXPECT_FALSE(info.GetShowAll());
    info.SetID(5);
    info.SetTableID(7);
    info.SetName("Oppsett");
    info.SetContent("<Layout/>");
    info.SetShowAll(true);
    info.SetSorting(".PK.");
    EXPECT_EQ(info.GetID(), 5);
    EXPECT_EQ(info.GetTableID(), 7);
    EXPECT_EQ(info.GetName(), "Oppsett");
    EXPECT_EQ(info.GetContent(), "<Layout/>");
    EXPECT_TRUE(info.GetShowAll());
    EXPECT_EQ(info.GetSorting(), ".PK.");
}

} // namespace
