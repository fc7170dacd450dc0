// The tree-view system on the real server: node types and relations loaded
// with the model, handlers by name, the demo storage tree grown from the
// collection (buildings, places, boxes, objects and their events), refreshing
// a node, and child queries that fail or answer the wrong columns.

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/Lib/Skjemasystem/Tree/TreeTestSupport.h"

#include <gtest/gtest.h>

namespace kav {
namespace {

// Tests the tree-view system against a real server. TreeLoad loads one model per suite from the
// shared test database, using a factory that installs the tree-view system. Its tests read node
// types, relations and handlers off that model, or grow a memory tree from a root type and expand
// it. TreeFaults creates a database of its own and inserts node types 901 to 912 and their
// relations before loading. Each of its tests can then root a tree at a type whose child query
// fails, answers unexpected columns, or gives zero or several rows on refresh. captions lists a
// node's direct child captions in order, so whole child lists can be compared at once.
QStringList captions(const IKavTreeNodePtr &node)
{
    QStringList list;
    for (int i = 0; i < node->GetChildCount(); ++i)
        list << node->GetChild(i)->GetCaption();
    return list;
}

// Only the tree-view system factory is set, so a model loaded with these factories gets its
// GetTreeViewSystem from KavTreeview_NewTreeViewSystem; the other members keep their defaults.
KavMetaDataServiceFactories treeFactories()
{
    KavMetaDataServiceFactories factories;
    factories.treeViewSystem = &KavTreeview_NewTreeViewSystem;
    return factories;
}

class TreeLoad : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The connection is made before the model because loadModel reads the meta tables through
        // it.
        connection = test::connectTo(test::TestDatabase::shared());
        loaded = test::loadModel(connection, -1, treeFactories());
    }
    static void TearDownTestSuite()
    {
        // The model is released before the connection it was built from.
        loaded.reset();
        connection.reset();
    }

    static IKavTreeViewSystemPtr system() { return loaded->model->GetTreeViewSystem(); }
    static IKavTreeNodeTypePtr type(const QString &name)
    {
        // Passing true makes an unknown name throw EKavError instead of returning null, so a
        // mistyped name fails the test at once.
        return system()->FindNodeTypeByName(name, true);
    }

    // A tree on the test database with a root of that type, its children loaded.
    std::shared_ptr<TKavMemoryTreeview> growTree(const QString &rootType)
    {
        auto tree = TKavMemoryTreeview::Create();
        auto root = tree->CreateRootNode(type(rootType));
        // The services are set before ReloadChildren so the root's child queries run on the
        // suite's connection.
        root->SetDBServices(connection);
        root->ReloadChildren();
        return tree;
    }

    static inline IKAVDatabaseConnectionPtr connection;
    static inline std::shared_ptr<test::LoadedModel> loaded;
};

TEST_F(TreeLoad, NodeTypesAndRelationsComeFromTheMetaTables)
{
    // The factory from treeFactories must have produced the concrete TKavTreeViewSystem.
    ASSERT_TRUE(dynamic_cast<TKavTreeViewSystem *>(system().get()));
    EXPECT_EQ(KavTreeview_GetTreeViewSystem(), system())
        << "the newest model's system is the process-wide one";

    // The name is given as "morlend#STED" and still finds type 301, so lookup by name ignores
    // letter case.
    const auto root = type(QStringLiteral("morlend#STED"));
    EXPECT_EQ(root->GetID(), 301);
    EXPECT_EQ(root->GetDisplayName(), QStringLiteral("Magasin"));
    // The root type has no table, so its table id reads as 0.
    EXPECT_EQ(root->GetTable(), nullptr);
    EXPECT_EQ(root->GetTableID(), 0);
    ASSERT_TRUE(root->GetGraphicSymbol());
    // Lower-cased so the letter case the symbol is stored with does not matter.
    EXPECT_EQ(root->GetGraphicSymbol()->GetName().toLower(), QStringLiteral("magasin"));

    // Looked up by id; the name comes back in its stored letter case.
    const auto place = system()->FindNodeTypeByID(302, true);
    EXPECT_EQ(place->GetName(), QStringLiteral("Morlend#Sted#Sted"));
    EXPECT_EQ(place->GetTableID(), 111);
    ASSERT_TRUE(place->GetTable());
    EXPECT_EQ(place->GetTable()->Name(), QStringLiteral("STED"));
    // The expected list fixes the order of the child types, and it shows that a place can hold
    // places.
    QStringList childTypes;
    for (int i = 0; i < place->GetChildTypes()->Count(); ++i)
        childTypes << place->GetChildTypes()->Get(i)->GetName();
    EXPECT_EQ(childTypes,
              (QStringList{QStringLiteral("Morlend#Sted#Sted"), QStringLiteral("Morlend#Sted#Boks"),
                           QStringLiteral("Morlend#Sted#Gjenstand")}));

    const auto objects = place->GetParentChildInfo(type(QStringLiteral("Morlend#Sted#Gjenstand")));
    ASSERT_TRUE(objects);
    // The children query has its marked sections removed, with no [%ID%] left, while the refresh
    // query keeps the filter on the node's own id; the has-children query is expected to stop
    // after one row.
    EXPECT_FALSE(objects->GetChildrenQuery().contains(QStringLiteral("[%ID%]")));
    EXPECT_FALSE(objects->GetChildrenQuery().contains(QStringLiteral("[%%")));
    EXPECT_TRUE(objects->GetRefreshQuery().contains(QStringLiteral("o.fra_id = [%ID%]")));
    EXPECT_TRUE(objects->GetHasChildrenQuery().contains(QStringLiteral("fetch first 1 rows only")));
    // A relation with a children query is its own child factory.
    EXPECT_EQ(objects->GetChildFactory(),
              std::dynamic_pointer_cast<IKavTreeNodeChildFactory>(objects));
    const auto buildings = root->GetParentChildInfo(place);
    ASSERT_TRUE(buildings);
    // A relation without a has-children query reads it as an empty string.
    EXPECT_TRUE(buildings->GetHasChildrenQuery().isEmpty());

    // With false, unknown ids and names give null instead of throwing.
    EXPECT_EQ(system()->FindNodeTypeByID(99999, false), nullptr);
    EXPECT_EQ(system()->FindNodeTypeByName(QStringLiteral("Morlend#Finnes#Ikke"), false), nullptr);
    // With true the same lookup must throw EKavError with exactly this message; ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        system()->FindNodeTypeByName(QStringLiteral("Morlend#Finnes#Ikke"), true);
        ADD_FAILURE();
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral(
                      "Klarte ikke finne nodeType: \"Morlend#Finnes#Ikke\". Dette er en intern "
                      "feil, evt. en metadata feil."));
    }
}

TEST_F(TreeLoad, HandlersRegisteredBeforeTheLoadAreAttachedAfterIt)
{
    // An empty handler is enough, since only the handler's identity is compared.
    class Handler : public IKavTreeNodeTypeHandler
    {};
    auto early = std::make_shared<Handler>(), late = std::make_shared<Handler>();
    // The provider is saved so it can be put back at the end, together with the tree-view system.
    const auto provider = KavGetGraphicSymbolProvider();
    // A fresh model, separate from the suite's, so these registrations stay off the shared model.
    auto model = TKAVMetaData::Create(treeFactories());
    model->SetNoticeHandler([](const QString &) {});
    const auto system = model->GetTreeViewSystem();
    // Handlers may be registered before any type exists. The name is matched without regard to
    // letter case, and a name that never gets a type is accepted too.
    system->RegisterNodeTypeHandler(QStringLiteral("morlend#sted#boks"), early);
    system->RegisterNodeTypeHandler(QStringLiteral("Ingen#Slik#Type"), early);
    // No types exist before BuildFromDatabaseConnection.
    EXPECT_EQ(system->FindNodeTypeByName(QStringLiteral("Morlend#Sted#Boks"), false), nullptr);
    model->BuildFromDatabaseConnection(connection, -1);
    const auto box = system->FindNodeTypeByName(QStringLiteral("Morlend#Sted#Boks"), true);
    // The load attached the early handler to the matching type.
    EXPECT_EQ(box->GetHandler(), early);
    // Registering again after the load replaces the handler on the existing type.
    system->RegisterNodeTypeHandler(QStringLiteral("Morlend#Sted#Boks"), late);
    EXPECT_EQ(box->GetHandler(), late);
    EXPECT_NO_THROW(system->RegisterNodeTypeHandler(QStringLiteral("Ingen#Slik#Type"), late));
    // A null handler is refused with an assertion.
    EXPECT_THROW(system->RegisterNodeTypeHandler(QStringLiteral("Morlend#Sted#Boks"), nullptr),
                 EKavAssertion);
    // The suite's own model's services are the process-wide ones again.
    KavTreeview_SetTreeViewSystem(TreeLoad::system());
    KavSetGraphicSymbolProvider(provider);
}

TEST_F(TreeLoad, TheDemoStorageTreeGrowsDownToTheEventsOfAnObject)
{
    auto &db = test::TestDatabase::shared();
    // The root is of type Morlend#Sted; its children are the buildings.
    auto tree = growTree(QStringLiteral("Morlend#Sted"));
    const auto root = tree->GetRootNode();
    EXPECT_EQ(captions(root),
              (QStringList{QStringLiteral("Magasinbygg Nord"), QStringLiteral("Magasinbygg Sør")}));
    const auto building = root->GetChild(0);
    EXPECT_EQ(building->GetNodeType()->GetName(), QStringLiteral("Morlend#Sted#Sted"));
    EXPECT_EQ(building->GetProperties()->GetValue(QStringLiteral("Stedstype")).toString(),
              QStringLiteral("BYGNING"));
    // A building shows its expand button before its own children are loaded.
    EXPECT_TRUE(static_cast<TKavMemoryTreeNode *>(building.get())->ShowsExpandButton());

    // Down the places to the first one with objects, then an object with events.
    const auto objectType = type(QStringLiteral("Morlend#Sted#Gjenstand"));
    const auto eventType = type(QStringLiteral("Morlend#Sted#Hendelse"));
    // A depth-first search. Expanding a node loads its children, and its direct children are
    // checked for an object first. Only then does it descend into children that show an expand
    // button, so nodes without children are never expanded. It is a std::function so the lambda
    // can call itself.
    std::function<IKavTreeNodePtr(const IKavTreeNodePtr &)> findObject =
        [&](const IKavTreeNodePtr &node) -> IKavTreeNodePtr {
        node->SetExpanded(true);
        for (int i = 0; i < node->GetChildCount(); ++i) {
            const auto child = node->GetChild(i);
            if (child->GetNodeType() == objectType)
                return child;
        }
        for (int i = 0; i < node->GetChildCount(); ++i)
            if (static_cast<TKavMemoryTreeNode *>(node->GetChild(i).get())->ShowsExpandButton())
                if (auto found = findObject(node->GetChild(i)))
                    return found;
        return nullptr;
    };
    const auto object = findObject(building);
    ASSERT_TRUE(object) << "no object found in the storage tree";
    // The object's parent is the place that holds it.
    const auto place = object->GetParent();

    // The place lists what the database says is in it, places first.
    const int objectsThere =
        db.scalar(QStringLiteral("select count(*) from kav_museum.relasjon p join "
                                 "kav_museum.relasjon o on o.til_id = p.til_id and "
                                 "o.typerelasjon = 'har hendelse' where p.fra_id = %1 and "
                                 "p.typerelasjon = 'til_sted' and p.til_id = "
                                 "(select max(h.hid) from kav_museum.relasjon x join "
                                 "kav_museum.hendelser h on h.hid = x.til_id and "
                                 "h.hendelsetype = 'FLYTTING' where x.fra_id = o.fra_id and "
                                 "x.typerelasjon = 'har hendelse')")
                      .arg(place->GetID()))
            .toInt();
    // Places are listed among the children too, so only object nodes are counted.
    int objectNodes = 0;
    for (int i = 0; i < place->GetChildCount(); ++i)
        objectNodes += place->GetChild(i)->GetNodeType() == objectType ? 1 : 0;
    EXPECT_EQ(objectNodes, objectsThere);
    // Objects come from table 101.
    EXPECT_EQ(object->GetTable()->TableID(), 101);
    EXPECT_FALSE(object->GetProperties()->IsNull(QStringLiteral("Gjenstandsterm")));

    // Expanding the object loads its events.
    object->SetExpanded(true);
    const int events =
        db.scalar(QStringLiteral("select count(*) from kav_museum.relasjon where fra_id = %1 and "
                                 "typerelasjon = 'har hendelse'")
                      .arg(object->GetID()))
            .toInt();
    // The chosen object must have events, or the checks below would prove nothing.
    ASSERT_GT(events, 0);
    ASSERT_EQ(object->GetChildCount(), events);
    const auto event = object->GetChild(0);
    EXPECT_EQ(event->GetNodeType(), eventType);
    EXPECT_FALSE(event->GetProperties()->IsNull(QStringLiteral("Hendelsestype")));
    EXPECT_FALSE(static_cast<TKavMemoryTreeNode *>(event.get())->ShowsExpandButton())
        << "events have no children";
    EXPECT_GE(event->GetImageIndex(), 0) << "the event symbol is in the 16x16 list";

    // Found again by id through the levels; refreshed from its own row.
    int depth = 0;
    for (auto n = object; n != building; n = n->GetParent())
        ++depth;
    // Searching that many levels below the building finds the very same node, and one level fewer
    // misses it.
    EXPECT_EQ(building->FindChildByID(object->GetID(), objectType, depth, true), object);
    EXPECT_EQ(building->FindChildByID(object->GetID(), objectType, depth - 1, false), nullptr);
    const QString caption = object->GetCaption();
    // Caption and property are spoiled on purpose; RefreshNode must read both back from the node's
    // own row.
    object->SetCaption(QStringLiteral("feil"));
    object->GetProperties()->SetValue(QStringLiteral("Gjenstandsterm"), QStringLiteral("feil"));
    object->RefreshNode();
    EXPECT_EQ(object->GetCaption(), caption);
    EXPECT_NE(object->GetProperties()->GetValue(QStringLiteral("Gjenstandsterm")).toString(),
              QStringLiteral("feil"));
}

// Relations of their own, on a database of this test.
class TreeFaults : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A database of its own, so the rows inserted below stay out of the shared one.
        db = std::make_unique<test::TestDatabase>();
        // 901 has a working query with two rows (7, 8) and a query on a missing table. 910 has a
        // query without id or caption columns. 911 has a static child, a child answering id,
        // caption and ekstra, and a child with only a has-children query. Under 912, the refresh
        // form of 905's query keeps two rows and that of 908's query keeps none.
        db->exec(QStringLiteral(R"SQL(
SET search_path TO kav_metadata;
INSERT INTO tre__nodetype (nodetype_id, navn, display_navn) VALUES
  (901, 'Test#Rot', NULL), (902, 'Test#Ok', 'Ok-node'), (903, 'Test#Feil', NULL), (904, 'Test#Kolonner', NULL),
  (905, 'Test#ToRader', NULL), (906, 'Test#Statisk', 'Statisk node'), (907, 'Test#IdCaption', NULL),
  (908, 'Test#IngenRad', NULL), (909, 'Test#BareHarBarn', 'Bare har-barn'),
  (910, 'Test#Rot2', NULL), (911, 'Test#Rot3', NULL), (912, 'Test#Rot4', NULL);
INSERT INTO tre__barn_for_nodetype (forelder_nodetype_id, barn_nodetype_id, sorteringsnr, barn_query, har_barn_query) VALUES
  (901, 902, 1, 'select n node_id, c node_caption, n * 10 "Tier" from (values (7, ''sju''), (8, ''åtte'')) v(n, c) '
                '[%% where n = cast([%ID%] as int) %%] order by n', NULL),
  (901, 903, 2, 'select node_id, node_caption from kav_metadata.finnes_ikke', NULL),
  (910, 904, 1, 'select 1 a, 2 b', NULL),
  (911, 906, 1, NULL, NULL),
  (911, 907, 2, 'select 5 id, ''fem'' caption, ''x'' ekstra', NULL),
  (911, 909, 3, NULL, 'select 1 where false'),
  (912, 905, 1, 'select n node_id, c node_caption from (values (7, ''sju''), (8, ''åtte'')) v(n, c) '
                '[%% where cast([%ID%] as int) > 0 %%] order by n', NULL),
  (912, 908, 2, 'select 3 node_id, ''tre'' node_caption [%% where cast([%ID%] as int) > 100 %%]', NULL);
)SQL"));
        // Connected and loaded only after the inserts, so the load sees the test types.
        connection = test::connectTo(*db);
        loaded = test::loadModel(connection, -1, treeFactories());
    }
    static void TearDownTestSuite()
    {
        // Released in reverse order of creation, the database last.
        loaded.reset();
        connection.reset();
        db.reset();
    }

    // A fresh tree for each test; only the database, connection and model are shared.
    std::shared_ptr<TKavMemoryTreeview> tree = TKavMemoryTreeview::Create();

    // Unknown names throw. The root gets the suite's connection, but its children are not loaded.
    IKavTreeNodePtr rootOf(const QString &name)
    {
        auto root = tree->CreateRootNode(
            loaded->model->GetTreeViewSystem()->FindNodeTypeByName(name, true));
        root->SetDBServices(connection);
        return root;
    }

    static inline std::unique_ptr<test::TestDatabase> db;
    static inline IKAVDatabaseConnectionPtr connection;
    static inline std::shared_ptr<test::LoadedModel> loaded;
};

TEST_F(TreeFaults, AFailingQueryNamesItsNodeTypeAndLeavesTheTreeUsable)
{
    auto root = rootOf(QStringLiteral("Test#Rot"));
    try {
        // The failing query on Test#Feil comes after Test#Ok's children, which the check below
        // expects to be gone again.
        root->LoadChildren();
        ADD_FAILURE() << "the query on a missing table ran";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Trenode-query for nodetypen \"Test#Feil\" feilet")))
            << e.message().toStdString();
        // The error is classed as a fault in the statement.
        EXPECT_EQ(e.kind(), DbErrorKind::StatementBug);
    }
    EXPECT_EQ(root->GetChildCount(), 0) << "the children of the first type went again";
    // The update bracket opened for the load is closed despite the throw.
    EXPECT_FALSE(tree->IsUpdating());

    // The same tree and session go on working.
    auto other = rootOf(QStringLiteral("Test#Rot3"));
    // Test#Statisk and Test#BareHarBarn each come out as one node captioned with its display name,
    // while Test#IdCaption gives its one query row.
    EXPECT_EQ(other->LoadChildren(), 3);
    ASSERT_EQ(other->GetChildCount(), 3);
    EXPECT_EQ(captions(other), (QStringList{QStringLiteral("Statisk node"), QStringLiteral("fem"),
                                            QStringLiteral("Bare har-barn")}));
    EXPECT_FALSE(other->GetChild(0)->HasChildren()) << "Test#Statisk has no child types";
    // A relation with only a has-children query makes no children itself.
    const auto rot3 = other->GetNodeType();
    const auto onlyHas = rot3->GetParentChildInfo(other->GetChild(2)->GetNodeType());
    ASSERT_TRUE(onlyHas);
    // Its children query reads empty and it has no child factory.
    EXPECT_TRUE(onlyHas->GetChildrenQuery().isEmpty());
    EXPECT_EQ(onlyHas->GetChildFactory(), nullptr);
    EXPECT_EQ(rot3->GetParentChildInfo(other->GetChild(0)->GetNodeType()), nullptr)
        << "both queries NULL";
    // The query names its columns id and caption instead of node_id and node_caption, and they are
    // still taken as id and caption; the other column, ekstra, becomes a property.
    const auto byIdColumns = other->GetChild(1);
    EXPECT_EQ(byIdColumns->GetID(), QStringLiteral("5"));
    EXPECT_EQ(byIdColumns->GetCaption(), QStringLiteral("fem"));
    EXPECT_EQ(byIdColumns->GetProperties()->GetValue(QStringLiteral("ekstra")).toString(),
              QStringLiteral("x"));
    EXPECT_TRUE(other->HasChildren());
    // The relation to Test#IdCaption is expected to have no refresh query, so refreshing throws
    // and names both types.
    try {
        byIdColumns->RefreshNode();
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Problem under treenode.RefreshNode: Ingen refresh-query på relasjon "
                           "mellom nodetypene: Test#Rot3 og "
                           "Test#IdCaption")));
    }
}

TEST_F(TreeFaults, UnexpectedColumnsAreAClearError)
{
    auto root = rootOf(QStringLiteral("Test#Rot2"));
    try {
        // Test#Kolonner's query answers columns a and b, with neither node_id nor id.
        root->LoadChildren();
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Klarte ikke finne felt NODE_ID eller ID i trenode-query: ")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("Nodetype: Test#Kolonner")));
    }
    // No partial children remain after the error.
    EXPECT_EQ(root->GetChildCount(), 0);
}

TEST_F(TreeFaults, RefreshTakesTheOneRowOrLeavesTheNodeAlone)
{
    auto root = rootOf(QStringLiteral("Test#Rot"));
    // Only the working type: the failing one is tried when loaded as a whole.
    const auto ok =
        loaded->model->GetTreeViewSystem()->FindNodeTypeByName(QStringLiteral("Test#Ok"), true);
    // Only Test#Ok's two rows are made, since CreateChildNodes is called on that one type.
    EXPECT_EQ(ok->CreateChildNodes(root), 2);
    const auto eight = root->GetChild(1);
    // Tier is n * 10, so the row with n = 8 gives 80.
    EXPECT_EQ(eight->GetProperties()->GetValue(QStringLiteral("Tier")).toInt(), 80);
    eight->SetCaption(QStringLiteral("gammel"));
    // The refresh query puts the node's id 8 into the section's where clause and gets back one
    // row, which restores the caption.
    eight->RefreshNode();
    EXPECT_EQ(eight->GetCaption(), QStringLiteral("åtte"));

    auto root4 = rootOf(QStringLiteral("Test#Rot4"));
    // Two rows from Test#ToRader and one from Test#IngenRad make three children.
    root4->LoadChildren();
    ASSERT_EQ(root4->GetChildCount(), 3);
    const auto seven = root4->GetChild(0), three = root4->GetChild(2);
    seven->SetCaption(QStringLiteral("uendret"));
    try {
        // Its refresh filter, id > 0, keeps both rows 7 and 8, so the refresh is refused.
        seven->RefreshNode();
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Refresh-query ga multiple rader")));
    }
    EXPECT_EQ(seven->GetCaption(), QStringLiteral("uendret"))
        << "the node changes only on exactly one row";
    EXPECT_EQ(seven->GetID(), QStringLiteral("7"));
    try {
        // For node 3 the filter 3 > 100 keeps no row.
        three->RefreshNode();
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Refresh-query ga ingen rader, skulle ha gitt én rad")));
    }
}

TEST_F(TreeFaults, UnbalancedMarkupStopsTheLoadNamingTheRelation)
{
    // Relation 990's query opens a section that never closes.
    db->exec(QStringLiteral(
        "INSERT INTO kav_metadata.tre__barn_for_nodetype (barn_for_nodetype_id, "
        "forelder_nodetype_id, barn_nodetype_id, sorteringsnr, barn_query) VALUES "
        "(990, 912, 902, 9, 'select 1 node_id, 2 node_caption [%% where x = [%ID%]')"));
    // A new system bound to the suite's model reads the types again from the meta tables.
    TKavTreeViewSystem system(loaded->model.get());
    try {
        system.LoadNodeTypes(connection);
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Ubalansert [%%...%%] markering i treeview-query: ")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("Trerelasjon 990: Test#Rot4 -> Test#Ok")));
    }
    EXPECT_EQ(system.FindNodeTypeByName(QStringLiteral("Test#Ok"), false), nullptr)
        << "a failed load adds no types";
    // The bad row is removed so later tests load from valid relations.
    db->exec(QStringLiteral(
        "DELETE FROM kav_metadata.tre__barn_for_nodetype WHERE barn_for_nodetype_id = 990"));
}

} // namespace
} // namespace kav
