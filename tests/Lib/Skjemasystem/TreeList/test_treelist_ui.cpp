// The tree-list binding and its frame, driven on the offscreen platform:
// rows over the demo storage tree (lazy loading, finding by id, siblings,
// removal, sorting, selection, images, the update bracket), the frame's
// events (clicks, focus changes, drag start, drag over and drop), and child
// queries of the test's own that come back empty or fail.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/Lib/Skjemasystem/Tree/TreeTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace kav {
namespace {

// Builds a factory set whose only member is the tree view system, so that the model loaded by
// either suite makes its tree view system with KavTreeview_NewTreeViewSystem.
KavMetaDataServiceFactories treeFactories()
{
    KavMetaDataServiceFactories factories;
    factories.treeViewSystem = &KavTreeview_NewTreeViewSystem;
    return factories;
}

// Collects the captions of Node's direct children in the model's order; the tests compare these
// lists before and after a reload or a sort.
QStringList captions(const IKavTreeNodePtr &node)
{
    QStringList list;
    for (int i = 0; i < node->GetChildCount(); ++i)
        list << node->GetChild(i)->GetCaption();
    return list;
}

// The texts of the rows under Parent (null: the top level), in the control's order.
QStringList rowTexts(QTreeWidget *tree, QTreeWidgetItem *parent)
{
    // The invisible root item stands for the top level, so the same loop reads top-level rows and
    // the rows under any item.
    QTreeWidgetItem *p = parent ? parent : tree->invisibleRootItem();
    QStringList list;
    for (int i = 0; i < p->childCount(); ++i)
        list << p->child(i)->text(0);
    return list;
}

// Every child of Node has its own row, in the model's order, carrying the node.
void expectRowsFollowModel(QTreeWidget *tree, const IKavTreeNodePtr &node)
{
    // KavTreeListItemOf gives null for the root, which has no row, so the root's children are
    // compared with the top-level items.
    QTreeWidgetItem *parent = KavTreeListItemOf(node.get());
    QTreeWidgetItem *p = parent ? parent : tree->invisibleRootItem();
    // ASSERT_EQ leaves only this helper on a mismatch, which keeps the loop below from indexing
    // rows that do not exist.
    ASSERT_EQ(p->childCount(), node->GetChildCount());
    for (int i = 0; i < node->GetChildCount(); ++i) {
        // Both directions are checked: the i-th row is the child's own item, and that item leads
        // back to the same node.
        EXPECT_EQ(p->child(i), KavTreeListItemOf(node->GetChild(i).get())) << "row " << i;
        EXPECT_EQ(KavTreeListNodeOf(p->child(i)), node->GetChild(i).get()) << "row " << i;
    }
}

bool showsButton(const IKavTreeNodePtr &node)
{
    // The cast assumes every node of the tree view under test is a TKavTreeNode_DXTreelist.
    return static_cast<TKavTreeNode_DXTreelist *>(node.get())->ShowsExpandButton();
}

QImage imageOf(const QIcon &icon)
{
    // A null icon maps to a null image, so two missing icons compare equal. Any other icon is
    // rendered at 16x16, so the comparison is by pixels and not by QIcon identity.
    return icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage();
}

// Records drags and drops besides what the shared recorder does.
class DragHandler : public test::RecordingHandler
{
public:
    using RecordingHandler::RecordingHandler;
    // Does nothing, so adding a node leaves no trace in this handler.
    void OnNodeAdded(const IKavTreeviewPtr &, QObject *,
                     const IKavTreeview_NodeAddedEventArgsPtr &) override
    {}
    void OnStartDrag(const IKavTreeviewPtr &, QObject *,
                     const IKavTreeview_StartDragEventArgsPtr &Args) override
    {
        // A drag object is set only while ownObject holds a factory. Otherwise the arguments are
        // left untouched and the frame uses the tree's own drag object.
        if (ownObject)
            Args->SetDragObject(ownObject());
    }
    void OnDragDrop(const IKavTreeviewPtr &, QObject *Sender,
                    const IKavTreeview_DragDropEventArgsPtr &Args) override
    {
        // Every drop that reaches this handler is kept with its sender, at the same index in both
        // lists.
        drops.append(Args);
        dropSenders.append(Sender);
    }
    // Called once for each drag start. Left empty, it means the handler does not replace the drag
    // object.
    std::function<TKavDragControlObject *()> ownObject;
    QList<IKavTreeview_DragDropEventArgsPtr> drops;
    QList<QObject *> dropSenders;
};

// The connection and the model are loaded once for the whole suite. Each test gets a fresh frame,
// a tree view bound to schema kav_museum, a DragHandler, and Morlend#Sted as the root node type.
class TreeList : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        connection = test::connectTo(test::TestDatabase::shared());
        loaded = test::loadModel(connection, -1, treeFactories());
    }
    static void TearDownTestSuite()
    {
        // The model is released before the connection it was loaded through.
        loaded.reset();
        connection.reset();
    }

    void SetUp() override
    {
        // A fresh frame for each test means no rows or nodes carry over between tests. The size
        // gives the clicks and visualItemRect a visible area.
        frame = std::make_unique<TfraMetaTreeview>();
        frame->resize(400, 600);
        // tree is owned by the frame. A test that destroys the frame must stop using it.
        tv = frame->CreateTreeview(connection, QStringLiteral("kav_museum"));
        tree = frame->dxTreeList1();
        handler = std::make_shared<DragHandler>();
        tv->GetEventSystem()->AddHandler(handler);
        tv->SetRootNodeType(type(QStringLiteral("Morlend#Sted")));
        // The root node is taken after the root type is set, because setting the type replaces it.
        root = tv->GetRootNode();
    }

    static IKavTreeNodeTypePtr type(const QString &name)
    {
        return loaded->model->GetTreeViewSystem()->FindNodeTypeByName(name, true);
    }
    // The first top-level node. In the demo tree this is "Magasinbygg Nord".
    IKavTreeNodePtr building() const { return root->GetChild(0); }
    // The first child of Node that shows an expand button.
    static IKavTreeNodePtr childWithButton(const IKavTreeNodePtr &node, int skip = 0)
    {
        // skip is decremented only for children that show a button, because && short-circuits.
        // Example: buttons at indexes 2 and 4 with skip=1. Index 2 tests 1==0, which fails and
        // leaves skip at 0. Index 4 then matches and is returned.
        for (int i = 0; i < node->GetChildCount(); ++i)
            if (showsButton(node->GetChild(i)) && skip-- == 0)
                return node->GetChild(i);
        // Null when no child shows a button.
        return nullptr;
    }
    // A copy of the shared handler's recorded list, so later clears do not change a list already
    // taken.
    QStringList events() const { return handler->own; }
    // The first node (breadth first, opening rows on the way) with at least
    // Count children.
    static IKavTreeNodePtr nodeWithChildren(const IKavTreeNodePtr &from, int count)
    {
        // Breadth-first from From. Each node is opened before its children are counted, because
        // children are read only on opening. Every node visited stays expanded. The result is null
        // if no node has Count children.
        QList<IKavTreeNodePtr> queue{from};
        while (!queue.isEmpty()) {
            const IKavTreeNodePtr node = queue.takeFirst();
            node->SetExpanded(true);
            if (node->GetChildCount() >= count)
                return node;
            for (int i = 0; i < node->GetChildCount(); ++i)
                queue << node->GetChild(i);
        }
        return nullptr;
    }

    // Static inline, so every test in the suite shares one connection and one loaded model.
    static inline IKAVDatabaseConnectionPtr connection;
    static inline std::shared_ptr<test::LoadedModel> loaded;

    std::unique_ptr<TfraMetaTreeview> frame;
    IKavTreeviewPtr tv;
    // Owned by frame. It dangles once frame is destroyed.
    QTreeWidget *tree = nullptr;
    std::shared_ptr<DragHandler> handler;
    IKavTreeNodePtr root;
};

TEST_F(TreeList, RowsCarryTheirNodesAndReadTheirChildrenOnceWhenFirstOpened)
{
    // The demo tree has two buildings at the top level.
    EXPECT_EQ(rowTexts(tree, nullptr),
              (QStringList{QStringLiteral("Magasinbygg Nord"), QStringLiteral("Magasinbygg Sør")}));
    expectRowsFollowModel(tree, root);
    EXPECT_EQ(KavTreeListItemOf(root.get()), nullptr) << "the root has no row";
    // The shared pointer from the row is the model's own child, not a copy with the same data.
    EXPECT_EQ(KavTreeListNodePtrOf(tree->topLevelItem(1)), root->GetChild(1));
    EXPECT_EQ(tv->GetTreeList(), tree);
    EXPECT_EQ(root->GetSchemaName(), QStringLiteral("kav_museum"));
    EXPECT_EQ(building()->GetSchemaName(), QStringLiteral("kav_museum")) << "the root's";
    EXPECT_EQ(building()->GetDBServices(), IKavDBServicesPtr(connection));

    QTreeWidgetItem *row = tree->topLevelItem(0);
    // The row shows an expand indicator through its policy while it still has no child rows.
    EXPECT_EQ(row->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(row->childCount(), 0) << "nothing is read before the row opens";
    EXPECT_EQ(building()->GetChildCount(), 0);

    // Opened in the control: the frame reads the children.
    test::StatementLog log;
    // Opening the row in the control makes the frame read the children. The statement log shows
    // that the database was queried.
    row->setExpanded(true);
    EXPECT_GT(log.count(), 0);
    ASSERT_GT(building()->GetChildCount(), 0);
    EXPECT_TRUE(building()->GetExpanded());
    expectRowsFollowModel(tree, building());
    // The load runs inside an update bracket, and the control's updates are back on once it
    // closes.
    EXPECT_TRUE(tree->updatesEnabled()) << "the load's bracket is closed";
    // Each new child shows a button exactly when it has children.
    for (int i = 0; i < building()->GetChildCount(); ++i)
        EXPECT_EQ(showsButton(building()->GetChild(i)), building()->GetChild(i)->HasChildren());
    const QStringList children = captions(building());

    // Closed and opened again (by the control and by the model): nothing is read.
    log.clear();
    // Closing and opening in the control, and the same through the model, must reuse the children
    // already read. The log was cleared just before, so any statement at all fails the check.
    row->setExpanded(false);
    EXPECT_FALSE(building()->GetExpanded());
    row->setExpanded(true);
    building()->SetExpanded(false);
    building()->SetExpanded(true);
    building()->LoadChildrenIfNeeded();
    EXPECT_EQ(log.count(), 0) << log.statements().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(captions(building()), children);
    EXPECT_EQ(rowTexts(tree, row), children);

    // A new root type replaces the rows; the old nodes are gone.
    const IKavTreeNodePtr old = building();
    // Setting the same root type again rebuilds the tree. Nodes of the old tree throw
    // EKavInternalError when used.
    tv->SetRootNodeType(type(QStringLiteral("Morlend#Sted")));
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_THROW(old->GetCaption(), EKavInternalError);
}

// Reading an opened row again, or one never opened, shows each child once;
// a tree read again is shown with the rows the user opened and the focus.
TEST_F(TreeList, ARowReadAgainShowsEachChildOnceAndARebuiltTreeAsTheUserLeftIt)
{
    // Only the building is opened. The second building stays unread, so ReloadChildren is tried on
    // both an opened and a never-opened node.
    building()->SetExpanded(true);
    const QStringList children = captions(building());
    ASSERT_FALSE(children.isEmpty());
    for (const IKavTreeNodePtr &node : {building(), root->GetChild(1)}) {
        SCOPED_TRACE(node->GetCaption().toStdString());
        const bool opened = node->GetExpanded();
        node->ReloadChildren();
        if (opened) {
            // Only the opened node has a previous list of children to compare with.
            EXPECT_EQ(captions(node), children);
        }
        // removeDuplicates leaves the list unchanged only if no caption appears twice, which shows
        // each child was added once.
        QStringList once = captions(node);
        once.removeDuplicates();
        EXPECT_EQ(captions(node), once);
        expectRowsFollowModel(tree, node);
    }

    const IKavTreeNodePtr place = childWithButton(building());
    ASSERT_TRUE(place);
    place->SetExpanded(true);
    ASSERT_GT(place->GetChildCount(), 0);
    const IKavTreeNodePtr inner = place->GetChild(0);
    tv->SetFocusedNode(inner);
    // The snapshot holds the two opened rows, the building and the place, together with the
    // focused node.
    const TKavTreeviewShownState shown = KavTreeview_ShownState(*tv);
    EXPECT_EQ(shown.Expanded.size(), 2);
    tv->SetRootNodeType(type(QStringLiteral("Morlend#Sted")));
    // The old root went away with the rebuild, so the fixture's pointer must be refreshed.
    root = tv->GetRootNode();
    EXPECT_FALSE(building()->GetExpanded()) << "read again, closed";
    // The shown state is restored by finding the nodes again in the new tree. The focused node is
    // therefore a new object, and the check compares IDs.
    KavTreeview_RestoreShownState(*tv, shown);
    EXPECT_TRUE(building()->GetExpanded());
    const IKavTreeNodePtr again =
        root->FindChildByID(place->GetID(), place->GetNodeType(), 2, true);
    EXPECT_TRUE(again->GetExpanded());
    ASSERT_TRUE(tv->GetFocusedNode());
    EXPECT_EQ(tv->GetFocusedNode()->GetID(), inner->GetID());
    EXPECT_EQ(tv->GetFocusedNode()->GetParent(), again);
    expectRowsFollowModel(tree, again);
}

TEST_F(TreeList, FindChildByIDLooksAsDeepAsAskedAndLoadsOnTheWay)
{
    // A grandchild of a building, found by opening the rows.
    building()->SetExpanded(true);
    // The place and its last child are found first in the opened tree, and their IDs and type are
    // kept for the search in a fresh tree.
    const IKavTreeNodePtr place = childWithButton(building());
    ASSERT_TRUE(place);
    place->SetExpanded(true);
    ASSERT_GT(place->GetChildCount(), 0);
    const IKavTreeNodePtr grandchild = place->GetChild(place->GetChildCount() - 1);
    const QString id = grandchild->GetID(), placeID = place->GetID();
    const IKavTreeNodeTypePtr nodeType = grandchild->GetNodeType();

    // A fresh tree: nothing below the buildings is read yet.
    tv->SetRootNodeType(type(QStringLiteral("Morlend#Sted")));
    // The pointer is refreshed after the rebuild, as in the previous test.
    root = tv->GetRootNode();
    struct Case
    {
        int depth;
        bool found;
    };
    // Depth 1 covers the buildings and depth 2 their places, so neither reaches the grandchild.
    // Depth 3 finds it, and 0 finds it as well.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}, Case{0, true}}) {
        // With false, a miss returns null instead of throwing.
        const IKavTreeNodePtr hit = root->FindChildByID(id, nodeType, c.depth, false);
        EXPECT_EQ(bool(hit), c.found) << "depth " << c.depth;
        if (!hit)
            continue;
        EXPECT_EQ(hit->GetID(), id);
        EXPECT_EQ(hit->GetParent()->GetID(), placeID);
        // The rows passed through were read on the way and hold the hit.
        QTreeWidgetItem *item = KavTreeListItemOf(hit.get());
        ASSERT_TRUE(item);
        EXPECT_EQ(item->treeWidget(), tree);
        EXPECT_EQ(KavTreeListNodeOf(item->parent()), hit->GetParent().get());
        expectRowsFollowModel(tree, hit->GetParent());
    }
    // A null type matches a node of any type.
    EXPECT_EQ(root->FindChildByID(building()->GetID(), nullptr, 1, false), building());
    EXPECT_EQ(root->FindChildByID(building()->GetID(),
                                  type(QStringLiteral("Morlend#Sted#Hendelse")), 1, false),
              nullptr)
        << "the type must agree when given";

    // With true, a miss throws. messageOf captures the message text. "-1" is an ID no child has.
    const auto missing = [&](const IKavTreeNodeTypePtr &t) {
        return test::messageOf([&] { root->FindChildByID(QStringLiteral("-1"), t, 1, true); });
    };
    // Given a type, the message names it. With a null type the wording differs.
    EXPECT_TRUE(missing(nodeType).contains(
        QStringLiteral("Klarte ikke finne datternode med id=-1 av typen: ") + nodeType->GetName()));
    EXPECT_TRUE(missing(nullptr).contains(
        QStringLiteral("Klarte ikke finne datternode med id=-1 med uspesifisert nodetype")));
}

TEST_F(TreeList, AHandlerMayFocusANodeWhileItsSiblingsAreStillBeingRead)
{
    // The rows of a load wait for its end; one a handler asks for goes in at once.
    class Focuser : public TKavTreeviewEventHandlerBase
    {
    public:
        void OnNodeAdded(const IKavTreeviewPtr &Treeview, QObject *,
                         const IKavTreeview_NodeAddedEventArgsPtr &Args) override
        {
            // focused is assigned before SetFocusedNode runs. Any OnNodeAdded reached again during
            // that call, or for the later siblings, therefore sees it set and does not move the
            // focus.
            if (!focused)
                Treeview->SetFocusedNode(focused = Args->GetNode());
        }
        IKavTreeNodePtr focused;
    };
    auto focuser = std::make_shared<Focuser>();
    tv->GetEventSystem()->AddHandler(focuser);
    // Clears what SetUp recorded, so only the load's events remain.
    handler->own.clear();
    building()->SetExpanded(true);
    ASSERT_GT(building()->GetChildCount(), 1);
    EXPECT_EQ(focuser->focused, building()->GetChild(0));
    EXPECT_EQ(tv->GetFocusedNode(), focuser->focused);
    EXPECT_EQ(tree->currentItem(), KavTreeListItemOf(focuser->focused.get()));
    expectRowsFollowModel(tree, building());
    // "->id" is the recorder's form for a change with no old node. There is a single entry even
    // though the focus was set in the middle of the load.
    EXPECT_EQ(events(), QStringList{QStringLiteral("h change ->") + focuser->focused->GetID()})
        << "told once, when the load's bracket closed";
}

TEST_F(TreeList, AddSiblingPutsTheNewRowRightAboveItsNode)
{
    const IKavTreeNodeTypePtr placeType = type(QStringLiteral("Morlend#Sted#Sted"));
    // Adding a sibling to the root throws, and the message is checked.
    EXPECT_TRUE(test::messageOf([&] { root->AddSibling(placeType); })
                    .contains(QStringLiteral("Forsøk på å legge til et søsken til den virtuelle "
                                             "rotnoden. Gir ingen mening.")));

    // At the top level.
    const IKavTreeNodePtr south = root->GetChild(1);
    // The new node goes directly above south: it takes index 1 and south moves to index 2.
    const IKavTreeNodePtr added = south->AddSibling(placeType);
    added->SetCaption(QStringLiteral("Ny bygning"));
    EXPECT_EQ(added->GetParent(), root);
    EXPECT_EQ(rowTexts(tree, nullptr),
              (QStringList{QStringLiteral("Magasinbygg Nord"), QStringLiteral("Ny bygning"),
                           QStringLiteral("Magasinbygg Sør")}));
    expectRowsFollowModel(tree, root);
    // A new node shows no expand button until something sets one.
    EXPECT_FALSE(showsButton(added)) << "a new node shows no button until told";

    // Under a row.
    building()->SetExpanded(true);
    // At least two children are needed so that a node can be added above the second one.
    ASSERT_GE(building()->GetChildCount(), 2);
    const IKavTreeNodePtr second = building()->GetChild(1);
    // inner takes index 1 in both the model and the rows, and second moves down to index 2.
    const IKavTreeNodePtr inner = second->AddSibling(placeType);
    inner->SetCaption(QStringLiteral("Ny plass"));
    EXPECT_EQ(building()->GetChild(1), inner);
    EXPECT_EQ(building()->GetChild(2), second);
    EXPECT_EQ(KavTreeListItemOf(building().get())->child(1)->text(0), QStringLiteral("Ny plass"));
    expectRowsFollowModel(tree, building());

    // A row with a button that was never opened reads its children first.
    const IKavTreeNodePtr closed = childWithButton(building());
    // The node has a button but was never opened, so it has no children in the model yet.
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->GetChildCount(), 0);
    // AddChild reads the existing children first and then appends, so the new node is last and the
    // count rises above 1.
    const IKavTreeNodePtr last = closed->AddChild(placeType);
    last->SetCaption(QStringLiteral("Sist"));
    ASSERT_GT(closed->GetChildCount(), 1);
    EXPECT_EQ(closed->GetChild(closed->GetChildCount() - 1), last);
    expectRowsFollowModel(tree, closed);
}

TEST_F(TreeList, RemovingTheFocusedNodeReportsWhereTheFocusWent)
{
    // nodeWithChildren opens rows on the way, so parent and its three children already have rows.
    const IKavTreeNodePtr parent = nodeWithChildren(root, 3);
    ASSERT_TRUE(parent) << "no node with three children in the demo tree";
    const IKavTreeNodePtr a = parent->GetChild(0), b = parent->GetChild(1), c = parent->GetChild(2);
    const int count = parent->GetChildCount();
    handler->own.clear();
    tv->SetFocusedNode(a);
    EXPECT_EQ(tv->GetFocusedNode(), a);
    // Setting the focus with nothing focused records one change with an empty old node.
    EXPECT_EQ(events(), QStringList{QStringLiteral("h change ->") + a->GetID()});
    handler->own.clear();

    // Deleting the focused node moves the focus to its next sibling b. This is reported as one
    // change from a to b.
    a->Delete();
    EXPECT_EQ(events(), QStringList{QStringLiteral("h change %1>%2").arg(a->GetID(), b->GetID())})
        << "one event, with the node focused before as the old node";
    EXPECT_EQ(tv->GetFocusedNode(), b);
    EXPECT_EQ(tree->currentItem(), KavTreeListItemOf(b.get()));
    EXPECT_EQ(parent->GetChildCount(), count - 1);
    expectRowsFollowModel(tree, parent);
    // A deleted node throws on use, with a message that is checked.
    EXPECT_TRUE(test::messageOf([&] {
                    a->GetCaption();
                }).contains(QStringLiteral("Trenode brukes, men som er slettet")));

    // A node without the focus goes quietly.
    handler->own.clear();
    // c never had the focus, so deleting it records nothing and leaves the focus on b.
    c->Delete();
    EXPECT_EQ(events(), QStringList());
    EXPECT_EQ(tv->GetFocusedNode(), b);

    // All children of the building, the focused one among them: the focus
    // goes to the building.
    parent->DeleteChildren();
    // DeleteChildren takes the focused child b with it. The focus goes to parent, and one change
    // from b to parent is reported.
    EXPECT_EQ(events(),
              QStringList{QStringLiteral("h change %1>%2").arg(b->GetID(), parent->GetID())});
    EXPECT_EQ(tv->GetFocusedNode(), parent);
    EXPECT_EQ(KavTreeListItemOf(parent.get())->childCount(), 0);
    // In a single-selection tree the focused parent is also selected, so the count is 1.
    EXPECT_EQ(tv->GetSelectedCount(), 1) << "a single-selection tree selects what it focuses";
}

TEST_F(TreeList, SortingPutsTheRowsInTheNewOrderAndKeepsWhatTheyShow)
{
    // A building child that shows a button is opened so that the non-recursive sort can be checked
    // against grandchildren.
    building()->SetExpanded(true);
    ASSERT_GE(building()->GetChildCount(), 2);
    const IKavTreeNodePtr opened = childWithButton(building());
    ASSERT_TRUE(opened);
    opened->SetExpanded(true);
    ASSERT_GE(opened->GetChildCount(), 2);
    const QStringList grandchildren = captions(opened);
    const IKavTreeNodePtr focused = opened->GetChild(0);
    tv->SetFocusedNode(focused);
    handler->own.clear();

    // The comparator returns a three-way int, negated to sort descending. Example:
    // compare("A","B") < 0 becomes > 0, so "A" sorts after "B".
    const auto descending = [](const IKavTreeNodePtr &x, const IKavTreeNodePtr &y) {
        return -QString::compare(x->GetCaption(), y->GetCaption());
    };
    // false sorts only the building's own children. The grandchildren of opened keep their order.
    building()->SortChildren(descending, false);
    QStringList expected = captions(building());
    // Sorting the resulting captions descending and finding the same list shows the order was
    // already descending.
    std::sort(expected.begin(), expected.end(), std::greater<>());
    EXPECT_EQ(captions(building()), expected);
    expectRowsFollowModel(tree, building());
    EXPECT_EQ(captions(opened), grandchildren) << "not recursive";
    EXPECT_TRUE(opened->GetExpanded()) << "the rows keep what they show";
    EXPECT_EQ(tv->GetFocusedNode(), focused);
    EXPECT_EQ(events(), QStringList()) << "the focus did not move";
    EXPECT_TRUE(tree->updatesEnabled());

    // true also sorts deeper levels. The top level becomes Sør before Nord, and opened's children
    // are sorted too.
    root->SortChildren(descending, true);
    EXPECT_EQ(rowTexts(tree, nullptr),
              (QStringList{QStringLiteral("Magasinbygg Sør"), QStringLiteral("Magasinbygg Nord")}));
    expectRowsFollowModel(tree, root);
    QStringList sortedGrandchildren = grandchildren;
    std::sort(sortedGrandchildren.begin(), sortedGrandchildren.end(), std::greater<>());
    EXPECT_EQ(captions(opened), sortedGrandchildren);
    expectRowsFollowModel(tree, opened);
    EXPECT_EQ(tv->GetFocusedNode(), focused);
    // A null comparator fails an assertion.
    EXPECT_THROW(root->SortChildren(nullptr, false), EKavAssertion);
}

TEST_F(TreeList, SelectNodeSelectsAndFocusesItsRowAndNullOnlyClears)
{
    const IKavTreeNodePtr north = root->GetChild(0), south = root->GetChild(1);
    // SelectNode selects the node's row and also focuses the node.
    tv->SelectNode(north);
    EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem *>{KavTreeListItemOf(north.get())});
    EXPECT_EQ(tv->GetFocusedNode(), north);
    EXPECT_TRUE(north->GetSelected());
    tv->SelectNode(south);
    EXPECT_FALSE(north->GetSelected());
    EXPECT_EQ(tv->GetSelectedNode(), south);
    EXPECT_EQ(tv->GetFocusedNode(), south);
    ASSERT_EQ(tv->GetSelectedNodes()->Count(), 1);
    EXPECT_EQ(tv->GetSelectedNodes()->GetNode(0), south);

    // Both a null node and the root, which has no row, clear the selection.
    for (const IKavTreeNodePtr &clearing : {IKavTreeNodePtr(), root}) {
        tv->SelectNode(south);
        tv->SelectNode(clearing);
        EXPECT_EQ(tv->GetSelectedCount(), 0);
        EXPECT_FALSE(south->GetSelected());
    }
    // Nothing selected: the focused node stands in.
    EXPECT_EQ(tv->GetSelectedNode(), tv->GetFocusedNode());

    // Selecting a node focuses it; several at once in a multi-selection tree,
    // in selection order.
    tv->SetMultiSelect(true);
    // In multi-selection mode SetSelected adds to the selection, and the focus follows the last
    // node selected.
    EXPECT_TRUE(tv->GetMultiSelect());
    south->SetSelected(true);
    north->SetSelected(true);
    EXPECT_EQ(tv->GetFocusedNode(), north);
    const IKavTreeNodeListPtr selected = tv->GetSelectedNodes();
    ASSERT_EQ(selected->Count(), 2);
    // GetSelectedNodes returns the nodes in the order they were selected, not in row order.
    EXPECT_EQ(selected->GetNode(0), south);
    EXPECT_EQ(selected->GetNode(1), north);
    // Unselecting the focused node also drops the focus, while south stays selected.
    north->SetSelected(false);
    EXPECT_EQ(tv->GetSelectedCount(), 1);
    EXPECT_EQ(tv->GetFocusedNode(), nullptr) << "unselecting takes the focus too";
    tv->ClearSelection();
    EXPECT_EQ(tv->GetSelectedCount(), 0);
}

TEST_F(TreeList, RowsShowTheImageOfTheirNodeAndInvalidateNodeRedrawsIt)
{
    const IKavTreeNodePtr node = building();
    QTreeWidgetItem *row = KavTreeListItemOf(node.get());
    // The cast assumes CreateTreeview made a TKavTreeview_DXTreeList.
    auto *list = static_cast<TKavTreeview_DXTreeList *>(tv.get());
    // The tree view uses the provider's "16x16" image list.
    ASSERT_EQ(tv->GetImageList(), KavGetGraphicSymbolProvider()->FindImageList("16x16", false));
    const int typeImage = node->GetImageIndex();
    ASSERT_GE(typeImage, 0) << "the place type has a symbol";
    // The frame's image callback returns the node's own image index.
    EXPECT_EQ(frame->dxTreeList1GetImageIndex(row), typeImage);
    EXPECT_FALSE(row->icon(0).isNull());
    // Icons are compared by pixels through imageOf, against the list's icon for the same index.
    EXPECT_EQ(imageOf(row->icon(0)), imageOf(list->IconOf(typeImage)));

    // A symbol of its own (SetImageName and SetGraphicSymbol both invalidate the node).
    node->SetImageName(QStringLiteral("Boks"));
    // The "Boks" symbol gives the node an index of its own, different from its type's.
    const int own = node->GetImageIndex();
    ASSERT_GE(own, 0);
    ASSERT_NE(own, typeImage);
    EXPECT_EQ(frame->dxTreeList1GetImageIndex(row), own);
    EXPECT_EQ(imageOf(row->icon(0)), imageOf(list->IconOf(own)));
    EXPECT_NE(imageOf(row->icon(0)), imageOf(list->IconOf(typeImage)));
    // Clearing the graphic symbol brings the type's image back to the row.
    node->SetGraphicSymbol(nullptr);
    EXPECT_EQ(imageOf(row->icon(0)), imageOf(list->IconOf(typeImage)));

    // The icon set directly is put right by InvalidateNode.
    row->setIcon(0, QIcon());
    // The icon was cleared directly on the row. InvalidateNode redraws it from the node's image
    // index.
    static_cast<TKavTreeNode_DXTreelist *>(node.get())->InvalidateNode();
    EXPECT_EQ(imageOf(row->icon(0)), imageOf(list->IconOf(typeImage)));
    // Index -1 has no icon.
    EXPECT_TRUE(list->IconOf(-1).isNull());

    // The children read later get their type's image when made.
    node->SetExpanded(true);
    // The children are read only now, and each row gets its type's icon when it is made.
    ASSERT_GT(node->GetChildCount(), 0);
    const IKavTreeNodePtr child = node->GetChild(0);
    EXPECT_EQ(imageOf(KavTreeListItemOf(child.get())->icon(0)),
              imageOf(list->IconOf(child->GetImageIndex())));
}

TEST_F(TreeList, TheUpdateBracketCountsOverTheControl)
{
    auto *list = static_cast<TKavTreeview_DXTreeList *>(tv.get());
    // The bracket counts nested calls. Two BeginUpdate calls need two EndUpdate calls before the
    // control's updates come back on.
    tv->BeginUpdate();
    tv->BeginUpdate();
    EXPECT_FALSE(tree->updatesEnabled());
    EXPECT_EQ(list->ControlUpdateCount(), 2);
    EXPECT_TRUE(tv->IsUpdating());
    // A focus change inside the bracket is told once, when it closes.
    tv->SetFocusedNode(root->GetChild(0));
    // Two focus changes inside the bracket produce one report when it closes. It shows no old
    // node, since nothing was focused before the bracket, and the last node as the new one.
    tv->SetFocusedNode(root->GetChild(1));
    // The count drops to 1, so updates stay off and nothing has been reported yet.
    tv->EndUpdate();
    EXPECT_FALSE(tree->updatesEnabled());
    EXPECT_EQ(events(), QStringList());
    tv->EndUpdate();
    EXPECT_TRUE(tree->updatesEnabled());
    EXPECT_EQ(list->ControlUpdateCount(), 0);
    EXPECT_EQ(events(), QStringList{QStringLiteral("h change ->") + root->GetChild(1)->GetID()});
    // An EndUpdate without a matching BeginUpdate fails an assertion.
    EXPECT_THROW(tv->EndUpdate(), EKavAssertion);
}

TEST_F(TreeList, NodesThatOutliveTheirControlRefuseToBeUsed)
{
    const IKavTreeNodePtr node = building();
    // Destroying the frame destroys the control. tree is cleared so that nothing uses the pointer
    // afterwards.
    frame.reset();
    tree = nullptr;
    // Nodes refuse to be used once their control is gone, while tv itself still answers.
    EXPECT_THROW(node->GetCaption(), EKavAssertion);
    EXPECT_THROW(node->SetExpanded(true), EKavAssertion);
    EXPECT_EQ(tv->GetFocusedNode(), nullptr);
}

// ---------------------------------------------------------------------------
// The frame's events

TEST_F(TreeList, ClicksAndFocusChangesReachTheHandlersWithOldAndNewNode)
{
    // Mouse and key events need a shown and exposed window, so that rows have geometry.
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    const IKavTreeNodePtr north = root->GetChild(0), south = root->GetChild(1);
    // Clicks the centre of the node's row, in the viewport coordinates that visualItemRect
    // returns.
    const auto click = [&](const IKavTreeNodePtr &node) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualItemRect(KavTreeListItemOf(node.get())).center());
    };
    // The first click reports the focus change before the click.
    click(north);
    EXPECT_EQ(events(), (QStringList{QStringLiteral("h change ->") + north->GetID(),
                                     QStringLiteral("h click")}));
    handler->own.clear();
    click(south);
    EXPECT_EQ(events(),
              (QStringList{QStringLiteral("h change %1>%2").arg(north->GetID(), south->GetID()),
                           QStringLiteral("h click")}));
    handler->own.clear();
    // The up key moves the current row from south to north. This is reported as a change, with no
    // click.
    QTest::keyClick(tree, Qt::Key_Up);
    EXPECT_EQ(events(),
              QStringList{QStringLiteral("h change %1>%2").arg(south->GetID(), north->GetID())});

    // Focusing silently tells nobody.
    handler->own.clear();
    // Focus moves the focus without raising a change event.
    south->Focus();
    EXPECT_EQ(tv->GetFocusedNode(), south);
    EXPECT_EQ(events(), QStringList());
    // A click on no row is a click too.
    handler->own.clear();
    // A point near the bottom-left of the viewport, below the two rows. Only the click entry is
    // checked.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, tree->viewport()->height() - 5));
    EXPECT_TRUE(events().contains(QStringLiteral("h click")));
}

TEST_F(TreeList, ADragCarriesAHandlersObjectElseTheTreesOwn)
{
    const IKavTreeNodePtr north = root->GetChild(0);
    tv->SelectNode(north);

    // The tree's own: the selected place as an object of its table.
    TKavTreeviewDrag drag = frame->dxTreeList1StartDrag(tree);
    // The test takes ownership of the mime data from the drag.
    std::unique_ptr<QMimeData> mime(drag.MimeData);
    // With no handler object, the drag carries the tree's own single-type object holding the
    // selected node's ID.
    auto *single = dynamic_cast<TKavTreeviewDragControlObject_SingleType *>(drag.DragObject);
    ASSERT_TRUE(single);
    EXPECT_EQ(*single->GetObjectIDs(), QStringList{north->GetID()});
    EXPECT_EQ(single->GetTreeview(), tv);
    EXPECT_EQ(single->Control(), tree);
    // The mime data leads back to the same drag object.
    EXPECT_EQ(TKavDragObjectMimeData::DragObjectOf(mime.get()), drag.DragObject);

    // A handler's own object replaces it.
    TKavDragControlObject *own = nullptr;
    // The handler now creates a not-single-type object at each drag start, and own records the
    // last one made.
    handler->ownObject = [&]() {
        own = TKavDragControlObject::Create<TKavTreeviewDragControlObject_NotSingleType>(tree, tv,
                                                                                         nullptr);
        return own;
    };
    drag = frame->dxTreeList1StartDrag(tree);
    // reset deletes the previous drag's mime data before taking the new one.
    mime.reset(drag.MimeData);
    ASSERT_TRUE(own);
    EXPECT_EQ(drag.DragObject, own);
    EXPECT_EQ(TKavDragObjectMimeData::DragObjectOf(mime.get()), own);

    // The tree's own object wants a control to start from.
    handler->ownObject = nullptr;
    // A plain QObject is not a control, so the tree's own drag object cannot be made and
    // EKavInternalError is thrown.
    QObject notAControl;
    EXPECT_THROW(frame->dxTreeList1StartDrag(&notAControl), EKavInternalError);
}

TEST_F(TreeList, DragOverAndDropAreTakenOnlyWhereAHandlerAccepts)
{
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    const IKavTreeNodePtr south = root->GetChild(1);
    tv->SelectNode(root->GetChild(0));
    const TKavTreeviewDrag drag = frame->dxTreeList1StartDrag(tree);
    std::unique_ptr<QMimeData> mime(drag.MimeData);
    // Every enter, move and drop targets the centre of the south row.
    const QPoint at = tree->visualItemRect(KavTreeListItemOf(south.get())).center();

    // Qt sends moves and drops to the widget that took the drag's enter.
    const auto enter = [&]() {
        // A copy action with the tree's drag data, sent directly to the viewport.
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted()) << "the enter is taken, so that the moves are asked";
    };
    const auto moveAccepted = [&]() {
        enter();
        QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        return move.isAccepted();
    };
    const auto dropAccepted = [&]() {
        enter();
        QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &drop);
        return drop.isAccepted();
    };

    struct Case
    {
        const char *what;
        QList<bool> handlers; // one accepting or refusing handler each (besides the recorder)
        bool accepted;
    };
    // A move or drop is accepted when at least one handler accepts it.
    const Case cases[] = {
        {"only a refusing handler", {false}, false},
        {"one of two accepts", {false, true}, true},
        {"the one handler accepts", {true}, true},
    };
    // The fixture's handler is removed first, so the first check runs with no handler at all.
    tv->GetEventSystem()->RemoveHandler(handler);
    EXPECT_FALSE(moveAccepted()) << "no handler: no drop";
    EXPECT_FALSE(dropAccepted());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto recorder = std::make_shared<DragHandler>();
        // The recorder refuses, so it only records what it is asked. The other handlers decide the
        // outcome.
        recorder->accept = false;
        tv->GetEventSystem()->AddHandler(recorder);
        QList<std::shared_ptr<DragHandler>> others;
        for (const bool accept : c.handlers) {
            others << std::make_shared<DragHandler>();
            others.last()->accept = accept;
            tv->GetEventSystem()->AddHandler(others.last());
        }
        EXPECT_EQ(moveAccepted(), c.accepted);
        // The recorder is asked twice: once for the enter and once for the move.
        EXPECT_EQ(recorder->own, (QStringList{QStringLiteral("h over"), QStringLiteral("h over")}))
            << "asked on the enter and the move";
        EXPECT_EQ(dropAccepted(), c.accepted);
        // The drop reaches the recorder only when some handler accepted it.
        ASSERT_EQ(recorder->drops.size(), c.accepted ? 1 : 0);
        if (c.accepted) {
            const auto &args = recorder->drops.first();
            EXPECT_EQ(args->GetSource(), drag.DragObject);
            EXPECT_EQ(args->GetSourceTreeview(), tv);
            // The drop's coordinates are the viewport point it was sent at.
            EXPECT_EQ(args->GetX(), at.x());
            EXPECT_EQ(args->GetY(), at.y());
            EXPECT_EQ(recorder->dropSenders.first(), tree);
            ASSERT_TRUE(args->GetSingleTypeObjectList());
        }
        // Removing every handler added in this case keeps the next case's handler set as it is
        // declared.
        tv->GetEventSystem()->RemoveHandler(recorder);
        for (const auto &other : others)
            tv->GetEventSystem()->RemoveHandler(other);
    }
}

TEST(TreeListFrame, EventsWithoutATreeViewFailAPrecondition)
{
    // A frame on which CreateTreeview was never called has no tree view.
    TfraMetaTreeview frame;
    QTreeWidget *tree = frame.dxTreeList1();
    EXPECT_EQ(frame.Treeview(), nullptr);
    QMimeData mime;
    // An empty mime payload is enough, because each call fails on the missing tree view before the
    // data matters.
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    const std::pair<const char *, std::function<void()>> events[] = {
        {"click", [&] { frame.dxTreeList1Click(tree); }},
        {"focus change", [&] { frame.dxTreeList1ChangeNode(tree, nullptr, nullptr); }},
        {"drag start", [&] { frame.dxTreeList1StartDrag(tree); }},
        {"drag over", [&] { frame.dxTreeList1DragOver(tree, drop, TKavDragState::dsDragMove); }},
        {"drop", [&] { frame.dxTreeList1DragDrop(tree, drop); }},
    };
    // Called directly, each event handler fails an assertion.
    for (const auto &[what, event] : events)
        EXPECT_THROW(event(), EKavAssertion) << what;

    // From the control, the failure is shown and nothing else happens.
    auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
    // One answer is queued for the one dialog the click should show.
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    // A real click goes through the control. The failure is shown in a dialog instead of being
    // thrown.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.contains(QStringLiteral("no tree view")));
}

// ---------------------------------------------------------------------------
// Child queries of the test's own

class TreeListQueries : public ::testing::Test
{
protected:
    // A private database, so the node types and queries below exist only for this suite.
    static void SetUpTestSuite()
    {
        db = std::make_unique<test::TestDatabase>();
        // Two nodes under the root; below them a type whose query reads
        // nothing for node 1 and fails (division by zero) for node 2, with no
        // has-children query (so both show a button).
        db->exec(QStringLiteral(R"SQL(
SET search_path TO kav_metadata;
INSERT INTO tre__nodetype (nodetype_id, navn, display_navn) VALUES
  (951, 'TL#Rot', NULL), (952, 'TL#Node', NULL), (953, 'TL#Barn', NULL);
INSERT INTO tre__barn_for_nodetype (forelder_nodetype_id, barn_nodetype_id, sorteringsnr, barn_query, har_barn_query) VALUES
  (951, 952, 1, 'select n node_id, c node_caption from (values (1, ''en''), (2, ''to'')) v(n, c) order by n', NULL),
  (952, 953, 1, 'select n node_id, ''barn'' node_caption '
                'from generate_series(1, 1 / (cast([%ParentID%] as int) - 2) + 1) n where n > 5', NULL);
)SQL"));
        // The model is loaded only after the inserts, so it sees the TL# node types.
        connection = test::connectTo(*db);
        loaded = test::loadModel(connection, -1, treeFactories());
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of creation: model, then connection, then database.
        loaded.reset();
        connection.reset();
        db.reset();
    }

    static inline std::unique_ptr<test::TestDatabase> db;
    static inline IKAVDatabaseConnectionPtr connection;
    static inline std::shared_ptr<test::LoadedModel> loaded;
};

TEST_F(TreeListQueries, AnEmptyRowLosesItsButtonAndAFailingOneNamesItsNodeType)
{
    TfraMetaTreeview frame;
    // These node types were inserted under kav_metadata, so the tree view is bound to that schema.
    const IKavTreeviewPtr tv = frame.CreateTreeview(connection, QStringLiteral("kav_metadata"));
    QTreeWidget *tree = frame.dxTreeList1();
    tv->SetRootNodeType(
        loaded->model->GetTreeViewSystem()->FindNodeTypeByName(QStringLiteral("TL#Rot"), true));
    // The root query yields "en" and "to", ordered by n.
    ASSERT_EQ(rowTexts(tree, nullptr), (QStringList{QStringLiteral("en"), QStringLiteral("to")}));
    QTreeWidgetItem *one = tree->topLevelItem(0), *two = tree->topLevelItem(1);
    // Neither node type has a has-children query, so both rows show a button before they are
    // opened.
    EXPECT_EQ(one->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(two->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    // Nothing below: the button goes at the first opening, and nothing is read again.
    one->setExpanded(true);
    // For ParentID 1, the upper bound is 1/(1-2)+1 = 0. The series is empty, so no children are
    // read and the button goes.
    EXPECT_EQ(one->childCount(), 0);
    EXPECT_NE(one->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    // The log starts after the first opening, so reopening must issue no statements.
    test::StatementLog log;
    one->setExpanded(false);
    one->setExpanded(true);
    EXPECT_EQ(log.count(), 0);

    // A failing query: the user is told which node type, the row stays closed
    // with its button, and the tree goes on working.
    auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
    // Two answers for the two dialogs this test expects, one for each opening of the failing row.
    presenter->answer(0).answer(0);
    ScopedDialogPresenter scoped(presenter);
    // For ParentID 2 the query divides by zero. The dialog names TL#Barn, the row stays closed
    // with its button, and the update bracket is left closed.
    two->setExpanded(true);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.contains(
        QStringLiteral("Trenode-query for nodetypen \"TL#Barn\" feilet")))
        << presenter->shown.first().text.toStdString();
    EXPECT_FALSE(two->isExpanded());
    EXPECT_EQ(two->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(two->childCount(), 0);
    EXPECT_FALSE(tv->IsUpdating());
    EXPECT_TRUE(tree->updatesEnabled());
    const IKavTreeNodePtr node = KavTreeListNodePtrOf(two);
    // Called directly, the load throws DatabaseError without showing a dialog. The row was left
    // unread, so the query runs again.
    EXPECT_THROW(node->LoadChildrenIfNeeded(), DatabaseError) << "tried again, fails again";
    EXPECT_EQ(presenter->shown.size(), 1);
    // Opening in the control tries again and shows a second dialog.
    two->setExpanded(true);
    EXPECT_EQ(presenter->shown.size(), 2);

    // After the failures the tree still works: the caption reaches the row, selecting focuses the
    // node, and a rebuild gives two rows again.
    node->SetCaption(QStringLiteral("fortsatt"));
    EXPECT_EQ(two->text(0), QStringLiteral("fortsatt"));
    tv->SelectNode(node);
    EXPECT_EQ(tv->GetFocusedNode(), node);
    tv->SetRootNodeType(
        loaded->model->GetTreeViewSystem()->FindNodeTypeByName(QStringLiteral("TL#Rot"), true));
    EXPECT_EQ(tree->topLevelItemCount(), 2);
}

} // namespace
} // namespace kav
