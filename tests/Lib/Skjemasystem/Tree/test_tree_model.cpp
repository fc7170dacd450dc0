// Tree views and nodes without a database: the update bracket and its one
// deferred ChangeNode, the silent focus, the event system, deletion marks,
// static nodes and handlers that make children, images and sorting.

#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols_Imp.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/Tree/TreeTestSupport.h"

#include <gtest/gtest.h>

namespace kav {
namespace {

using test::RecordingHandler;

// Tests in-memory tree views and nodes with no database behind them. The fixture makes sure a
// graphic symbol provider exists and makes a fresh tree per test with a root of type Rot. add
// hangs a Blad node with the given id and caption under any parent. Tests attach a
// RecordingHandler to the tree's event system and compare its lines, such as "h change a>b", with
// what each operation should report: focus changes deferred to the end of an update bracket,
// removals that move the focus, nodes added by loading. Other tests cover drag-over voting,
// sibling insertion, search by id to a depth, image names and sorting.
class TreeModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::ensureGraphicSymbolProvider();
        tree = TKavMemoryTreeview::Create();
        root = tree->CreateRootNode(rootType);
    }

    // A child of Parent with that id (and caption).
    IKavTreeNodePtr add(const IKavTreeNodePtr &Parent, const QString &ID)
    {
        auto node = Parent->AddChild(leafType);
        node->SetID(ID);
        node->SetCaption(ID);
        return node;
    }

    std::shared_ptr<TKavTreeNodeType> rootType = test::nodeType(QStringLiteral("Rot"));
    std::shared_ptr<TKavTreeNodeType> leafType = test::nodeType(QStringLiteral("Blad"));
    std::shared_ptr<TKavMemoryTreeview> tree;
    IKavTreeNodePtr root;
};

TEST_F(TreeModel, ChangesInsideTheBracketAreReportedOnceAtItsEnd)
{
    auto a = add(root, "a"), b = add(root, "b"), c = add(root, "c");
    // Focus starts on a before any handler is listening.
    tree->SetFocusedNode(a);
    auto handler = std::make_shared<RecordingHandler>();
    tree->GetEventSystem()->AddHandler(handler);

    // Brackets nest; only the outer EndUpdate reports.
    tree->BeginUpdate();
    tree->BeginUpdate();
    tree->SetFocusedNode(b);
    tree->SetFocusedNode(c);
    // Focus ends on b by way of c, so the one change reported is a>b, measured from where the
    // focus stood when the outer bracket opened.
    tree->SetFocusedNode(b);
    tree->EndUpdate();
    EXPECT_TRUE(handler->own.isEmpty()) << "inner EndUpdate reported";
    // One bracket is still open after the inner EndUpdate.
    EXPECT_EQ(tree->ControlUpdateCount(), 1);
    tree->EndUpdate();
    EXPECT_EQ(handler->own, QStringList{QStringLiteral("h change a>b")});
    EXPECT_EQ(tree->ControlUpdateCount(), 0);

    // Back where it started: nothing to report.
    handler->own.clear();
    tree->BeginUpdate();
    // c and back to b: the focus at the end equals the focus at the start, so nothing is reported.
    tree->SetFocusedNode(c);
    tree->SetFocusedNode(b);
    tree->EndUpdate();
    EXPECT_TRUE(handler->own.isEmpty());

    // An EndUpdate without a matching BeginUpdate is an assertion.
    EXPECT_THROW(tree->EndUpdate(), EKavAssertion);
}

TEST_F(TreeModel, FocusIsSilentWhileAFocusChangeOnTheControlIsReported)
{
    auto a = add(root, "a"), b = add(root, "b");
    auto handler = std::make_shared<RecordingHandler>();
    tree->GetEventSystem()->AddHandler(handler);
    // Focus() moves the focus without an event and leaves the ignore flag unset.
    a->Focus();
    EXPECT_EQ(tree->GetFocusedNode(), a);
    EXPECT_TRUE(handler->own.isEmpty());
    EXPECT_FALSE(tree->GetIgnoreNextChangeNode());
    tree->SetFocusedNode(b);
    EXPECT_EQ(handler->own, QStringList{QStringLiteral("h change a>b")});
    // A forced change is reported even inside a bracket.
    tree->BeginUpdate();
    // With the last argument true the event goes out at once despite the open bracket; the
    // arguments carry the old node b and the new node a.
    tree->GetEventSystem()->FireChangeNode(
        tree, nullptr, std::make_shared<TKavTreeview_ChangeNodeEventArgs>(b, a), true);
    tree->EndUpdate();
    EXPECT_EQ(handler->own.last(), QStringLiteral("h change b>a"));
}

TEST_F(TreeModel, HandlersAreCalledInOrderAndMayRemoveThemselves)
{
    QStringList events;
    auto first = std::make_shared<RecordingHandler>(QStringLiteral("1"));
    auto second = std::make_shared<RecordingHandler>(QStringLiteral("2"));
    // Both handlers write into one list, so the order between them shows.
    first->events = second->events = &events;
    const auto system = tree->GetEventSystem();
    system->AddHandler(first);
    system->AddHandler(second);
    // first removes itself during its first change event, and second must still get that same
    // event.
    first->onChange = [&] { EXPECT_TRUE(system->RemoveHandler(first)); };

    auto a = add(root, "a");
    tree->SetFocusedNode(a);
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("1 change ->a"), QStringLiteral("2 change ->a")}));

    events.clear();
    tree->SetFocusedNode(nullptr);
    // Only second is left.
    EXPECT_EQ(events, QStringList{QStringLiteral("2 change a>-")});
    // Removing a handler that is not registered returns false.
    EXPECT_FALSE(system->RemoveHandler(first));

    // Twice registered, twice called; an exception stops the rest.
    system->AddHandler(second);
    events.clear();
    system->FireClick(tree, nullptr);
    EXPECT_EQ(events, (QStringList{QStringLiteral("2 click"), QStringLiteral("2 click")}));
    // The exception from second's first call keeps its second registration from running, so only
    // one line is recorded.
    second->onChange = [] { throw EKavError(QStringLiteral("nei")); };
    events.clear();
    EXPECT_THROW(tree->SetFocusedNode(a), EKavError);
    EXPECT_EQ(events.size(), 1);
}

// Drag-over arguments where only the accept flag matters. It starts true, so the no-handler case
// shows that firing clears it.
class DragOverArgs : public IKavTreeview_DragOverEventArgs
{
public:
    TKavDragControlObject *GetSource() const override { return nullptr; }
    IKavTreeviewPtr GetSourceTreeview() const override { return nullptr; }
    int GetX() const override { return 0; }
    int GetY() const override { return 0; }
    std::shared_ptr<IKavSingleTypeObjectList> GetSingleTypeObjectList() const override
    {
        return nullptr;
    }
    std::shared_ptr<IKavMultiTypeObjectList> GetMultiTypeObjectList() const override
    {
        return nullptr;
    }
    bool GetAccept() const override { return accept; }
    TKavDragState GetState() const override { return TKavDragState::dsDragMove; }
    void SetAccept(bool Value) override { accept = Value; }
    bool accept = true;
};

TEST_F(TreeModel, DragOverIsAcceptedWhenAnyHandlerAccepts)
{
    const auto system = tree->GetEventSystem();
    auto args = std::make_shared<DragOverArgs>();
    system->FireDragOver(tree, nullptr, args);
    EXPECT_FALSE(args->accept) << "no handler accepts nothing";

    auto first = std::make_shared<RecordingHandler>(),
         second = std::make_shared<RecordingHandler>();
    system->AddHandler(first);
    system->AddHandler(second);
    // Each row holds first's answer, second's answer and the expected result, a logical or of the
    // two.
    const bool answers[][3] = {
        {true, false, true}, {false, true, true}, {false, false, false}, {true, true, true}};
    for (const auto &answer : answers) {
        first->accept = answer[0];
        second->accept = answer[1];
        // Reset before each fire, so a true result must come from a handler.
        args->accept = false;
        system->FireDragOver(tree, nullptr, args);
        EXPECT_EQ(args->accept, answer[2]) << answer[0] << answer[1];
    }
    // Null arguments are an assertion.
    EXPECT_THROW(system->FireDragOver(tree, nullptr, nullptr), EKavAssertion);
}

TEST_F(TreeModel, ARemovedNodeAndItsSubtreeAreMarkedAndTheFocusMoves)
{
    auto a = add(root, "a"), b = add(root, "b");
    auto a1 = add(a, "a1");
    auto handler = std::make_shared<RecordingHandler>();
    tree->GetEventSystem()->AddHandler(handler);
    a1->Focus();
    a1->SetSelected(true);

    // Deleting a removes a1 too. The focus on a1 moves to the next sibling b, reported as one
    // change, and a1's selection is cleared.
    a->Delete();
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(tree->GetFocusedNode(), b);
    EXPECT_EQ(tree->GetSelectedCount(), 0);
    EXPECT_EQ(handler->own, QStringList{QStringLiteral("h change a1>b")});
    try {
        // Any call on a deleted node throws from VerifyNotDeleted.
        a1->GetCaption();
        ADD_FAILURE() << "a deleted node answered";
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Trenode brukes, men som er slettet")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("TKavMemoryTreeNode.VerifyNotDeleted")));
    }
    EXPECT_THROW(a->AddChild(leafType), EKavInternalError);

    // The root deletes its children; the focus leaves the tree.
    root->Delete();
    EXPECT_EQ(root->GetChildCount(), 0);
    EXPECT_EQ(tree->GetFocusedNode(), nullptr);
    EXPECT_THROW(b->GetChildCount(), EKavInternalError);
}

TEST_F(TreeModel, StaticNodesAndHandlersMakeTheChildrenWhereNoQueryDoes)
{
    // "Rot" has two child types: one with a handler that makes two nodes,
    // and one with neither query nor handler (a static node).
    class MakerHandler : public IKavTreeNodeTypeHandler, public IKavTreeNodeChildFactory
    {
    public:
        int CreateChildren(const IKavTreeNodePtr &Parent, const IKavTreeNodeTypePtr &Type) override
        {
            for (const char *id : {"x", "y"}) {
                auto node = Parent->AddChild(Type);
                node->SetID(QString::fromLatin1(id));
                node->SetCaption(QString::fromLatin1(id));
                KavTreeview_FireNodeAdded(node);
            }
            return 2;
        }
        bool HasChildren(const IKavTreeNodePtr &, const IKavTreeNodeTypePtr &) override
        {
            return false;
        }
    };
    auto made = test::nodeType(QStringLiteral("Laget"), 2);
    made->SetHandler(std::make_shared<MakerHandler>());
    auto fixed = test::nodeType(QStringLiteral("Fast"), 3);
    fixed->SetDisplayName(QStringLiteral("Faste ting"));
    rootType->GetChildTypes()->Add(made);
    rootType->GetChildTypes()->Add(fixed);
    fixed->GetChildTypes()->Add(leafType); // a leaf under it: an expand button without a query

    auto handler = std::make_shared<RecordingHandler>();
    tree->GetEventSystem()->AddHandler(handler);
    // Two nodes come from the handler and one static node for Fast, captioned with its display
    // name.
    EXPECT_EQ(root->LoadChildren(), 3);
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_EQ(root->GetChild(2)->GetCaption(), QStringLiteral("Faste ting"));
    EXPECT_EQ(handler->own, (QStringList{QStringLiteral("h added x"), QStringLiteral("h added y"),
                                         QStringLiteral("h added Faste ting")}));
    auto *x = static_cast<TKavMemoryTreeNode *>(root->GetChild(0).get());
    auto *fixedNode = static_cast<TKavMemoryTreeNode *>(root->GetChild(2).get());
    // x's type has no child types, while Fast has one, so Fast shows its button although nothing
    // queries for its children.
    EXPECT_FALSE(x->ShowsExpandButton());
    EXPECT_TRUE(fixedNode->ShowsExpandButton());

    // Found by id among the children, loading as needed; else the error.
    EXPECT_EQ(root->FindChildByID(QStringLiteral("y"), made, 1, true), root->GetChild(1));
    // The type must match, and y is no Fast node.
    EXPECT_EQ(root->FindChildByID(QStringLiteral("y"), fixed, 1, false), nullptr);
    try {
        // With true a miss throws, naming the id and the type.
        root->FindChildByID(QStringLiteral("q"), made, 2, true);
        ADD_FAILURE();
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Klarte ikke finne datternode med id=q av typen: Laget"));
    }
    EXPECT_TRUE(fixedNode->ChildrenLoaded()) << "depth 2 loads the children of the children";
}

// Every binding puts a new sibling just before its node, where the tree list
// inserts its row.
TEST_F(TreeModel, AddSiblingPutsTheNewNodeJustBeforeItsNode)
{
    auto a = add(root, "a"), b = add(root, "b");
    add(b, "b1");
    const auto ids = [](const IKavTreeNodePtr &Parent) {
        QStringList result;
        for (int i = 0; i < Parent->GetChildCount(); ++i)
            result << Parent->GetChild(i)->GetID();
        return result;
    };
    // b's sibling is inserted just before b, under the same parent.
    auto beforeB = b->AddSibling(leafType);
    beforeB->SetID(QStringLiteral("s"));
    EXPECT_EQ(beforeB->GetParent(), root);
    EXPECT_EQ(ids(root), (QStringList{"a", "s", "b"}));
    EXPECT_EQ(ids(b), QStringList{"b1"}) << "the node's own children stay its own";
    auto first = a->AddSibling(leafType);
    first->SetID(QStringLiteral("f"));
    EXPECT_EQ(ids(root), (QStringList{"f", "a", "s", "b"}));
    // The root has no parent and so no siblings.
    EXPECT_THROW(root->AddSibling(leafType), EKavAssertion);
}

// Depth 1 looks at the children only, n levels at n levels, and 0 (or less)
// at the whole subtree: the same rule as the tree list's.
TEST_F(TreeModel, FindChildByIDLooksAsDeepAsAskedAndDepthZeroEverywhere)
{
    auto a = add(root, "a");
    add(root, "b");
    auto deep = add(add(a, "a1"), "a2");
    // a2 sits three levels down (a > a1 > a2), so depth 2 misses it, 3 finds it, and 0 and -1
    // search the whole subtree.
    const struct
    {
        const char *id;
        int depth;
        bool found;
    } cases[] = {
        {"a", 1, true},  {"a1", 1, false}, {"a1", 2, true},  {"a2", 2, false},
        {"a2", 3, true}, {"a2", 0, true},  {"a2", -1, true}, {"x", 0, false},
    };
    for (const auto &c : cases) {
        const IKavTreeNodePtr hit =
            root->FindChildByID(QString::fromLatin1(c.id), leafType, c.depth, false);
        EXPECT_EQ(bool(hit), c.found) << c.id << " at depth " << c.depth;
        if (hit) {
            EXPECT_EQ(hit->GetID(), QString::fromLatin1(c.id));
        }
    }
    // A null type matches nodes of any type.
    EXPECT_EQ(root->FindChildByID(QStringLiteral("a2"), nullptr, 0, true), deep);
    EXPECT_THROW(root->FindChildByID(QStringLiteral("x"), nullptr, 0, true), EKavError);
}

TEST_F(TreeModel, ReloadRunsInsideOneBracket)
{
    auto fixed = test::nodeType(QStringLiteral("Fast"), 3);
    rootType->GetChildTypes()->Add(fixed);
    // SetRootNodeType puts in a new root with its child Fast already loaded, so root is read back
    // from the tree.
    tree->SetRootNodeType(rootType);
    root = tree->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 1);
    auto child = root->GetChild(0);
    child->Focus();
    auto handler = std::make_shared<RecordingHandler>();
    tree->GetEventSystem()->AddHandler(handler);
    // The focused child is removed and a new Fast node is added in its place.
    root->ReloadChildren();
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_NE(root->GetChild(0), child);
    EXPECT_EQ(handler->own,
              (QStringList{QStringLiteral("h added Fast"), QStringLiteral("h change >-")}))
        << "the removal's focus change waits for the end of the bracket";
    EXPECT_FALSE(tree->IsUpdating());
}

TEST_F(TreeModel, ImagesComeFromTheNodeOrItsTypeAndSameNameDoesNotRedraw)
{
    // Counts InvalidateNode calls to see when the node redraws.
    class CountingNode : public TKavMemoryTreeNode
    {
    public:
        using TKavMemoryTreeNode::TKavMemoryTreeNode;
        void InvalidateNode() override { ++redraws; }
        int redraws = 0;
    };
    auto provider =
        std::dynamic_pointer_cast<TKavGraphicSymbolProvider>(KavGetGraphicSymbolProvider());
    ASSERT_TRUE(provider);
    const auto symbol = provider->GetSymbol(QStringLiteral("TreTestSymbol"));
    auto images = std::make_shared<TKavImageList>(
        std::make_shared<TKAVGraphicFormat>(QStringLiteral("16x16"), 16, 16));
    QImage bitmap(16, 16, QImage::Format_ARGB32);
    bitmap.fill(Qt::red);
    // The symbol becomes image 0 of a 16x16 list.
    images->AddImage(symbol, bitmap);
    tree->SetImageList(images);

    auto placeholder = add(root, "p");
    auto node = std::make_shared<CountingNode>(leafType, tree,
                                               std::static_pointer_cast<TKavMemoryTreeNode>(root));
    // The counting node replaces a placeholder so it sits in the tree like any child.
    static_cast<TKavMemoryTreeNode *>(root.get())->Internal_ReplaceChild(node, placeholder);
    EXPECT_EQ(node->GetImageIndex(), -1) << "no symbol of its own or of its type";
    node->SetImageName(QStringLiteral("TreTestSymbol"));
    EXPECT_EQ(node->redraws, 1);
    EXPECT_EQ(node->GetImageIndex(), 0);
    // The name is matched without regard to letter case, so nothing redraws.
    node->SetImageName(QStringLiteral("tretestsymbol"));
    EXPECT_EQ(node->redraws, 1) << "the same name in other letter case";
    // Clearing the name redraws and leaves no image.
    node->SetImageName(QString());
    EXPECT_EQ(node->redraws, 2);
    EXPECT_EQ(node->GetImageIndex(), -1);
    // An unknown symbol name throws.
    EXPECT_THROW(node->SetImageName(QStringLiteral("FinnesIkke")), EKavError);
}

TEST(TreeSort, QuicksortOrdersByTheComparison)
{
    test::ensureGraphicSymbolProvider();
    auto tree = TKavMemoryTreeview::Create();
    auto type = test::nodeType(QStringLiteral("T"));
    auto root = tree->CreateRootNode(type);
    // Empty, single, duplicate, reversed and all-equal inputs.
    const QList<QStringList> inputs = {{},
                                       {QStringLiteral("b")},
                                       {"d", "a", "c", "b", "a", "e"},
                                       {"3", "2", "1"},
                                       {"x", "x", "x"}};
    // The comparison returns negative, zero or positive, like QString::compare.
    const TKavTreeNodeCompare byID = [](const IKavTreeNodePtr &a, const IKavTreeNodePtr &b) {
        return a->GetID().compare(b->GetID());
    };
    for (const QStringList &input : inputs) {
        QList<IKavTreeNodePtr> nodes;
        for (const QString &id : input) {
            nodes << root->AddChild(type);
            nodes.last()->SetID(id);
        }
        // Sorted in place; the result must match QStringList::sort of the input.
        KavSortTreeNodes(&nodes, byID);
        QStringList ids;
        for (const auto &n : nodes)
            ids << n->GetID();
        QStringList expected = input;
        expected.sort();
        EXPECT_EQ(ids, expected);
    }
    // A null list is accepted.
    KavSortTreeNodes(nullptr, byID);

    root->DeleteChildren();
    for (const char *id : {"b", "c", "a"})
        root->AddChild(type)->SetID(QString::fromLatin1(id));
    root->GetChild(2)->AddChild(type)->SetID(QStringLiteral("z"));
    root->GetChild(2)->AddChild(type)->SetID(QStringLiteral("y"));
    // With true the children of each child are sorted too: a moves to the front, and its children
    // z, y become y, z.
    root->SortChildren(byID, true);
    EXPECT_EQ(root->GetChild(0)->GetID(), QStringLiteral("a"));
    EXPECT_EQ(root->GetChild(0)->GetChild(0)->GetID(), QStringLiteral("y"));
}

} // namespace
} // namespace kav
