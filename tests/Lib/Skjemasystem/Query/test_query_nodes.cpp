// Table nodes, joins and path expressions on a model built in memory.

#include "tests/Lib/Skjemasystem/Query/QueryTestSupport.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

QStringList tablesInPreOrder(const IKavTableNodes &nodes)
{
    QStringList names;
    for (int i = 0; i < nodes.GetCount(); ++i)
        names << nodes.GetNode(i)->GetTable()->Name() + QLatin1Char('#') +
                     QString::number(nodes.GetNode(i)->GetID());
    return names;
}

} // namespace

TEST(QueryNodes, ExpansionFollowsEachKeyOneWayAndNeverBackToTheParentTable)
{
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.obj);
    TKavTableNodes all;
    root->ExpandAndCollect(all, 5);
    // EVT over an inverse key, DET and LIN below it, X twice over two forward keys;
    // no node leads back to the table of its parent.
    EXPECT_EQ(tablesInPreOrder(all),
              QStringList({"OBJ#1", "EVT#2", "DET#3", "LIN#4", "X#5", "X#6"}));

    // From X nothing: both keys to X are forward-only, so X does not lead back to OBJ.
    auto xRoot = TKavTableNode::CreateRoot(m.x);
    xRoot->ExpandAndCollect(all, 5);
    EXPECT_EQ(all.GetCount(), 1);

    // From LIN: forward over the inverse keys is not taken.
    auto linRoot = TKavTableNode::CreateRoot(m.lin);
    linRoot->ExpandAndCollect(all, 5);
    EXPECT_EQ(all.GetCount(), 1);
}

TEST(QueryNodes, DepthLimitsTheTree)
{
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.obj);
    TKavTableNodes all;
    root->ExpandAndCollect(all, 2);
    EXPECT_EQ(tablesInPreOrder(all), QStringList({"OBJ#1", "EVT#2", "DET#3", "X#4", "X#5"}));
}

TEST(QueryNodes, SelfKeyGivesTwoChildrenThatStopThere)
{
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.place);
    TKavTableNodes all;
    root->ExpandAndCollect(all, 5);
    ASSERT_EQ(all.GetCount(), 3);
    EXPECT_EQ(root->GetChildren()->GetCount(), 2);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(all.GetNode(i)->GetTable(), m.place);
        EXPECT_EQ(all.GetNode(i)->GetChildren()->GetCount(), 0);
        EXPECT_EQ(all.GetNode(i)->GetJoin()->GetForeignKey()->Name(), "K_PLACE_PARENT");
    }
}

TEST(QueryNodes, ASecondExpansionAddsTheSameChildrenAgain)
{
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.obj);
    root->ExpandForeignKeys(nullptr, 1);
    EXPECT_EQ(root->GetChildren()->GetCount(), 3);
    root->ExpandForeignKeys(nullptr, 1);
    EXPECT_EQ(root->GetChildren()->GetCount(), 6);
}

TEST(QueryNodes, CaptionIsTheKeyNameTowardsItsTableElseTheTableName)
{
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.obj);
    TKavTableNodes all;
    root->ExpandAndCollect(all, 5);
    EXPECT_EQ(all.GetNode(0)->GetCaption(), "obj");  // the root: the table
    EXPECT_EQ(all.GetNode(1)->GetCaption(), "evt");  // reached inversely: the key points at OBJ
    EXPECT_EQ(all.GetNode(4)->GetCaption(), "Eier"); // over the key to X
    EXPECT_EQ(all.GetNode(5)->GetCaption(), "Laget av");
}

TEST(QueryNodes, JoinConditionPutsParentFirstWhicheverEndItIs)
{
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.obj);
    TKavTableNodes all;
    root->ExpandAndCollect(all, 5);
    for (int i = 0; i < all.GetCount(); ++i)
        all.GetNode(i)->SetAlias(all.GetNode(i)->GetTable()->Name() + QString::number(i));
    EXPECT_EQ(all.GetNode(1)->GetJoin()->GetSQLCondition(), "OBJ0.OBJ_ID=EVT1.OBJ_ID");
    EXPECT_EQ(all.GetNode(4)->GetJoin()->GetSQLCondition(), "OBJ0.EIER_ID=X4.X_ID");
    // The outer flag does not change the condition: outer joins become LEFT JOIN ... ON it.
    all.GetNode(4)->GetJoin()->SetOuterJoin(true);
    EXPECT_EQ(all.GetNode(4)->GetJoin()->GetSQLCondition(), "OBJ0.EIER_ID=X4.X_ID");
    // Inverse (parent is the to-table) and optional from-field: outer join needed.
    EXPECT_TRUE(all.GetNode(1)->GetJoin()->MustUseOuterJoin());
    EXPECT_TRUE(all.GetNode(4)->GetJoin()->MustUseOuterJoin());
    EXPECT_NE(messageOf([&] {
                  all.GetNode(1)->GetJoin()->AddNewFieldPair(nullptr, nullptr);
              }).indexOf("not meant to be called."),
              -1);
}

TEST(QueryNodes, DisconnectDropsParentJoinAndChildren)
{
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.obj);
    TKavTableNodes all;
    root->ExpandAndCollect(all, 5);
    auto evt = all.GetNode(1);
    auto det = all.GetNode(2);
    evt->Disconnect();
    EXPECT_EQ(evt->GetParent(), nullptr);
    EXPECT_EQ(evt->GetJoin(), nullptr);
    EXPECT_EQ(evt->GetChildren(), nullptr);
    EXPECT_EQ(det->GetParent(), nullptr); // disconnected with its parent
}

TEST(QueryNodes, TreesGoAwayWithTheirRootAndBackReferencesAnswerNull)
{
    MemoryModel m;
    std::weak_ptr<IKavTableNode> weakRoot, weakChild;
    IKavTableNodePtr keptGrandChild;
    {
        auto builder = KavCreateQueryBuilder(m.md, m.obj);
        weakRoot = builder->GetRootNode();
        weakChild = builder->GetNodes()->GetNode(1);
        keptGrandChild = builder->GetNodes()->GetNode(2);
        ASSERT_EQ(keptGrandChild->GetParent(), weakChild.lock());
    }
    // Nothing keeps the tree alive through its own back references.
    EXPECT_TRUE(weakRoot.expired());
    EXPECT_TRUE(weakChild.expired());
    EXPECT_EQ(keptGrandChild->GetParent(), nullptr);
    EXPECT_EQ(keptGrandChild->GetJoin()->GetParentNode(), nullptr);
}

TEST(QueryNodes, NodeListOperations)
{
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.obj);
    TKavTableNodes all;
    root->ExpandAndCollect(all, 5);
    auto lin = all.GetNode(3);
    auto x2 = all.GetNode(5);

    TKavTableNodes some;
    some.Add(lin);
    some.Add(x2);
    some.AddMissingAncestors();
    // Ancestors of LIN first (DET, EVT, OBJ), then nothing new for X2 (its parent OBJ is in).
    EXPECT_EQ(tablesInPreOrder(some), QStringList({"LIN#4", "X#6", "DET#3", "EVT#2", "OBJ#1"}));
    EXPECT_EQ(some.AddNodes(&all, false), 1); // only the first X was missing
    EXPECT_EQ(some.AddNodes(nullptr, false), 0);
    EXPECT_EQ(some.FindByTable(m.x), x2);
    EXPECT_TRUE(some.ContainsTable(m.det));
    EXPECT_FALSE(some.ContainsTable(m.place));
    EXPECT_EQ(all.FindByForeignKey(x2->GetJoin()->GetForeignKey()), x2);
    some.NumberNodes(10);
    EXPECT_EQ(lin->GetID(), 10);
    EXPECT_EQ(root->GetID(), 14);
}

TEST(QueryNodes, FindOrCreateChildForTable)
{
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.obj);
    // No child yet: made over the first key between OBJ and X.
    auto x = root->FindOrCreateChildForTable(m.x, true);
    EXPECT_EQ(x->GetJoin()->GetForeignKey()->Name(), "K_OBJ_EIER");
    EXPECT_EQ(root->GetChildren()->GetCount(), 1);
    // Reused, also the parent when asked for its table.
    EXPECT_EQ(root->FindOrCreateChildForTable(m.x, true), x);
    EXPECT_EQ(x->FindOrCreateChildForTable(m.obj, true), root);
    // Without reuse a new child each time.
    EXPECT_NE(root->FindOrCreateChildForTable(m.x, false), x);
    EXPECT_EQ(root->GetChildren()->GetCount(), 2);
    EXPECT_EQ(messageOf([&] { root->FindOrCreateChildForTable(m.place, true); }),
              "Ingen fremmednøkkel mellom OBJ og PLACE");
}

// --- path expressions -------------------------------------------------------------------

TEST(QueryPaths, Tokens)
{
    EXPECT_EQ(TKAVPathExpressionCompiler::Tokenize("T.F->U"),
              QStringList({"T", ".", "F", "->", "U"}));
    EXPECT_EQ(TKAVPathExpressionCompiler::Tokenize("T>U-V"), QStringList({"T", "->", "U-V"}));
    EXPECT_EQ(TKAVPathExpressionCompiler::Tokenize(" T ."), QStringList({" T ", "."}));
    EXPECT_TRUE(TKAVPathExpressionCompiler::Tokenize("").isEmpty());
}

TEST(QueryPaths, CompileAndFollowReusingOrNot)
{
    MemoryModel m;
    auto compiler = KavCreatePathExpressionCompiler(m.md.get());
    auto path = compiler->Compile("DET.EVT_ID.OBJ_ID");
    ASSERT_EQ(path->GetCount(), 3);
    EXPECT_EQ(path->GetAtom(0)->Kind(), TKAVPathExpressionAtom::akTable);
    EXPECT_EQ(path->GetAtom(1)->GetTable(), m.evt);
    EXPECT_EQ(path->GetAtom(2)->GetTable(), m.obj);
    EXPECT_EQ(path->GetAtom(2)->ForeignKey()->Name(), "K_EVT_OBJ");

    auto root = TKavTableNode::CreateRoot(m.det);
    auto reached = root->FollowPath(*path, true);
    EXPECT_EQ(reached->GetTable(), m.obj);
    EXPECT_EQ(reached->GetParent()->GetTable(), m.evt);
    EXPECT_EQ(root->FollowPathText("DET.EVT_ID.OBJ_ID", true), reached);
    EXPECT_NE(root->FollowPathText("DET.EVT_ID.OBJ_ID", false), reached);
    EXPECT_EQ(root->GetChildren()->GetCount(), 2);

    auto evt = TKavTableNode::CreateRoot(m.evt);
    EXPECT_EQ(evt->FollowPathText("EVT->DET", true)->GetTable(), m.det);
    EXPECT_EQ(evt->FollowPathText("", true), evt);
}

TEST(QueryPaths, CompileErrors)
{
    MemoryModel m;
    auto compiler = KavCreatePathExpressionCompiler(m.md.get());
    const auto error = [&](const QString &text) {
        return messageOf([&] { compiler->Compile(text); });
    };
    EXPECT_EQ(error("OBJ..X"), "Syntax feil i Sti-uttrykk: OBJ..X");
    EXPECT_EQ(error("OBJ.->X"), "Syntax feil i Sti-uttrykk: OBJ.->X");
    EXPECT_EQ(error("->OBJ"), "Syntax feil i Sti-uttrykk: ->OBJ");
    EXPECT_EQ(error(".OBJ"),
              "Ugyldig sti-uttrykk, \".\" kan ikke være første tegn i sti-uttrykket. (.OBJ)");
    EXPECT_EQ(error("NOPE"), "Fant ikke tabellnavnet: NOPE referrert i sti-uttrykket: NOPE");
    EXPECT_EQ(error("OBJ.NOPE"), "Ugyldig sti-uttrykk: Feltet \"NOPE\" finnes ikke i tabellen: "
                                 "\"OBJ.\r\n\r\nSti-uttrykket var: OBJ.NOPE");
    EXPECT_EQ(error("OBJ.NAVN"),
              "Feltet NAVN i sti-uttrykket: OBJ.NAVN synes ikke å være et \"singulært\" "
              "fremmednøkkelfelt, som det må være for å brukes i sti-uttrykk.");
    EXPECT_EQ(error("OBJ->X"),
              "Det må finnes nøyaktig én fremmednøkkel mellom tabellene: OBJ og X , men istedet "
              "ble: 2 funnet. Sti-uttrykk: OBJ->X");
    EXPECT_EQ(error("OBJ->PLACE"),
              "Det må finnes nøyaktig én fremmednøkkel mellom tabellene: OBJ og PLACE , men "
              "ingen ble funnet. Sti-uttrykk: OBJ->PLACE");
    EXPECT_EQ(compiler->Compile("")->GetCount(), 0);
    EXPECT_EQ(compiler->Compile("OBJ.")->GetCount(), 1); // a trailing separator adds nothing
}
