// The meta controller on the demo database: activation, browse routing with
// cloned sessions, merges through the generic package, datasets of tables,
// table icons and the interface façade.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Control/KAV_InterfacedMetaController.h"
#include "Lib/Skjemasystem/Model/D_KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/ServicesBrowser.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Returns the server process id behind the services' connection. Two services reporting different
// pids are on different connections.
int sessionPid(const IKavDBServicesPtr &services)
{
    return services->SelectInteger(QStringLiteral("select pg_backend_pid()"), 0);
}

// A browser without the method: its host offers no view of an object.
using BrowserWithoutViewObject = ServicesBrowser;

// Records the object id and argument of the last ViewObject call; every other method does nothing.
class BrowserWithViewObject : public IKAVObjectViewerBrowser_WithViewObjectMethod
{
public:
    bool NextObject(bool) override { return false; }
    bool PreviousObject(bool) override { return false; }
    void BrowseObjects(const QStringList &) override {}
    IKavDBServicesPtr GetDBServices() override { return nullptr; }
    void ViewObject(const QString &ObjectID, const IKAVObjectViewerArgumentPtr &Argument) override
    {
        shown = ObjectID;
        argument = Argument;
    }
    QString shown;
    IKAVObjectViewerArgumentPtr argument;
};

// Records the calls of the generic package instead of running them.
class RecordingPackage : public TKavOraclePackage
{
public:
    void CallProcedure(const QString &Routine, const QVariantList &Arguments) override
    {
        routine = Routine;
        arguments = Arguments;
        // The session at call time is kept so the test can check that the package was switched to
        // the caller's session during the call and switched back afterwards.
        sessionDuringCall = GetSession();
        // fail makes the call throw after recording, to check that the package's session is also
        // put back on error.
        if (fail)
            throw EKavError(QStringLiteral("serveren sa nei"));
    }
    QString routine;
    QVariantList arguments;
    PgSession *sessionDuringCall = nullptr;
    bool fail = false;
};

// A list with fixed answers; its id is 7, its table is 101, and its name appears in the error text
// checked when no browse implementation is set.
class DummyList : public IKavDBList
{
public:
    QString GetComment() const override { return {}; }
    IKavTableObjectIteratorPtr GetObjectIterator() override { return nullptr; }
    QString GetObjectIDsSQLQuery() const override { return {}; }
    int GetListId() const override { return 7; }
    QString GetName() const override { return QStringLiteral("Mine gjenstander"); }
    QString GetQuery() const override { return QString(); }
    int GetTableId() const override { return 101; }
    quint8 GetListKind() const override { return 0; }
    bool GetWriteable() const override { return true; }
    void SetQuery(const QString &) override {}
    bool RemoveObject(int, const QStringList &) override { return true; }
    bool AddObjects(int, const QStringList &, QStringList *) override { return true; }
};

// Counts BrowseTable and BrowseList calls and keeps the controller passed to BrowseList, so
// routing to the implementation can be checked.
class RecordingBrowse : public IKavBrowseImplementation
{
public:
    void BrowseTable(TKAV_MetaController *, const IKavBrowseTableArgumentsPtr &) override
    {
        ++tables;
    }
    void BrowseList(TKAV_MetaController *c, const IKavDBListPtr &) override
    {
        ++lists;
        controller = c;
    }
    int tables = 0;
    int lists = 0;
    TKAV_MetaController *controller = nullptr;
};

} // namespace

TEST(MetaController, ActivationLoadsTheModelOnceAndAgainAfterDeactivation)
{
    ControllerFixture f(TestDatabase::shared(), 1, false);
    // The controller starts inactive with no model. Activation loads a model for application 1 and
    // makes it the current one. Activating again while active keeps the same model, deactivation
    // keeps it, and Open activates once more with a new model.
    EXPECT_FALSE(f.controller->Active());
    EXPECT_EQ(f.controller->MetaData(), nullptr);
    f.controller->SetActive(true);
    ASSERT_TRUE(f.controller->Active());
    const IKAVMetaDataPtr first = f.controller->MetaData();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetApplicationID(), 1);
    EXPECT_EQ(first, KavCurrentMetaData());
    // Both the operations and node type 305 are found, so the model was read from the database.
    EXPECT_GT(first->GetOperationSystem()->GetOperations()->GetCount(), 0); // the real operations
    EXPECT_TRUE(first->GetTreeViewSystem()->FindNodeTypeByID(305, false));  // and node types
    // Activation names the fixture's package and registers it as the global one.
    EXPECT_EQ(f.package.PackageName, QStringLiteral("KAV_METADATA.METODER"));
    EXPECT_EQ(KavPackagePakka().Package(), &f.package);

    f.controller->SetActive(true);
    EXPECT_EQ(f.controller->MetaData(), first);
    f.controller->SetActive(false);
    EXPECT_FALSE(f.controller->Active());
    EXPECT_EQ(f.controller->MetaData(), first); // deactivation keeps the model
    f.controller->Open();
    EXPECT_TRUE(f.controller->Active());
    EXPECT_NE(f.controller->MetaData(), first);
}

// A fresh model while windows still point into the held one would leave them
// on freed tables: activating again waits until they are closed.
TEST(MetaController, ActivatingAgainIsRefusedWhileWindowsOnTheModelAreOpen)
{
    ControllerFixture f(TestDatabase::shared());
    const IKAVMetaDataPtr first = f.controller->MetaData();
    f.controller->BrowseTableByName(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    f.controller->BrowseTableGetViewer(f.table(101));
    // One window was opened by name and one by viewer, and both count as open.
    EXPECT_EQ(f.controller->OpenWindowCount(), 2);

    f.controller->SetActive(false);
    try {
        f.controller->SetActive(true);
        FAIL() << "activated again with open windows";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Metadata kan ikke lastes på nytt mens 2 vindu(er) er åpne.")))
            << e.message().toStdString();
        EXPECT_EQ(e.place(), QStringLiteral("TKAV_MetaController.SetActive"));
    }
    EXPECT_FALSE(f.controller->Active());
    EXPECT_EQ(f.controller->MetaData(), first);
    // The first window's table is still the same object as in the held model, which activation
    // refused to replace.
    EXPECT_EQ(f.gui.requests[0]->GetTable(), first->FindTableByID(111)); // still valid

    // Removing a request from the GUI's list closes that window, and OpenWindowCount drops with
    // it.
    f.gui.requests.removeFirst(); // one window closes
    EXPECT_EQ(f.controller->OpenWindowCount(), 1);
    EXPECT_THROW(f.controller->SetActive(true), EKavError);
    f.gui.requests.clear(); // and the other
    EXPECT_EQ(f.controller->OpenWindowCount(), 0);
    f.controller->SetActive(true);
    EXPECT_TRUE(f.controller->Active());
    EXPECT_NE(f.controller->MetaData(), first);

    // The same through the façade the viewer modules use.
    TKAVInterfacedMetaController facade;
    facade.SetMetaController(f.controller.get());
    f.controller->BrowseTableByName(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    // The façade passes the refusal on while a window opened through the controller is still open.
    facade.SetActive(false);
    EXPECT_THROW(facade.SetActive(true), EKavError);
}

// The icon indexes are kept in the tables of a model: a fresh model gets
// them anew, and they point at the same icons as before.
TEST(MetaController, ActivatingAgainGivesTheFreshModelsTablesTheirIcons)
{
    ControllerFixture f(TestDatabase::shared());
    const IKAVMetaDataPtr first = f.controller->MetaData();
    // Each table's icon index is recorded by table id before reloading, so the fresh model's
    // tables can be matched to theirs.
    const QList<QImage> before = f.controller->GetMetaTableSmallImages();
    QMap<int, int> indexes;
    for (int i = 0; i < first->GetTableCount(); ++i)
        indexes.insert(first->GetTable(i)->TableID(), first->GetTable(i)->ImageIndex());

    f.controller->SetActive(false);
    f.controller->SetActive(true);
    const IKAVMetaDataPtr fresh = f.controller->MetaData();
    ASSERT_NE(fresh, first);
    const QList<QImage> &after = f.controller->GetMetaTableSmallImages();
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(fresh->GetTableCount(), int(indexes.size()));
    for (int i = 0; i < fresh->GetTableCount(); ++i) {
        const TKavMetaData_Table *table = fresh->GetTable(i);
        // A table missing from the old map gets -1 and fails. A matching index must also point at
        // an image equal to the earlier one.
        ASSERT_EQ(table->ImageIndex(), indexes.value(table->TableID(), -1)) << table->TableID();
        EXPECT_EQ(after.at(table->ImageIndex()), before.at(table->ImageIndex()))
            << table->TableID();
    }
}

TEST(MetaController, AFailedActivationKeepsNoModelAndLaterUseSaysNotActive)
{
    ControllerFixture f(TestDatabase::shared(), -1, false);
    // Without the generic operations package, activation fails with an internal error naming the
    // setup routine.
    f.controller->SetGenericOperationsPackage(nullptr);
    try {
        f.controller->SetActive(true);
        FAIL() << "activation without package";
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Mangler GenericOperationsPackage.")));
        EXPECT_TRUE(
            e.message().contains(QStringLiteral("TKAV_DOAMetaController.InternalPackageSetup")));
    }
    EXPECT_FALSE(f.controller->Active());
    EXPECT_EQ(f.controller->MetaData(), nullptr);
    // Every use of the inactive controller raises the same message saying the metadata is not
    // loaded.
    for (const auto &use : std::initializer_list<std::function<void()>>{
             [&] { f.controller->GetDBServices(); }, [&] { f.controller->GetDatabaseConnection(); },
             [&] { f.controller->BrowseTableByName(QStringLiteral("STED")); }}) {
        try {
            use();
            ADD_FAILURE() << "no error";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("MetaControlleren er ikke aktiv: metadata er ikke lastet."));
        }
    }
    // Fixed, the same controller activates.
    f.controller->SetGenericOperationsPackage(&f.package);
    f.controller->SetActive(true);
    EXPECT_TRUE(f.controller->Active());
}

TEST(MetaController, TheGlobalControllerIsTheNewestAndIsClearedWhenItGoes)
{
    auto first = std::make_unique<TKAV_DOAMetaController>();
    // Each new controller becomes the global one. Destroying the older one leaves the newest in
    // place, and destroying the newest clears the global to null instead of falling back.
    EXPECT_EQ(KavGlobalMetaController(), first.get());
    auto second = std::make_unique<TKAV_DOAMetaController>();
    EXPECT_EQ(KavGlobalMetaController(), second.get());
    first.reset();
    EXPECT_EQ(KavGlobalMetaController(), second.get());
    second.reset();
    EXPECT_EQ(KavGlobalMetaController(), nullptr);
}

// Several schemas have a table named STED: the bare name is refused rather
// than settled by taking one; a name only one schema has needs no schema.
TEST(MetaController, ANameSeveralSchemasShareNeedsItsSchema)
{
    ControllerFixture f(TestDatabase::shared());
    try {
        f.controller->BrowseTableByName(QStringLiteral("STED"));
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Tabellnavnet [STED] er ikke unikt.")))
            << e.message().toStdString();
    }
    // The refused bare name opened no window.
    EXPECT_TRUE(f.gui.requests.isEmpty());
    f.controller->BrowseTableByName(QStringLiteral("STED"), QStringLiteral("KAV_HVELFOTOADM"));
    // A lowercase name only one schema has opens without a schema; it resolves to table 126.
    f.controller->BrowseTableByName(QStringLiteral("stedstyper"));
    ASSERT_EQ(f.gui.requests.size(), 2);
    EXPECT_EQ(f.gui.requests[0]->GetTable()->Schema().toUpper(), QStringLiteral("KAV_HVELFOTOADM"));
    EXPECT_EQ(f.gui.requests[1]->GetTable(), f.table(126));
}

TEST(MetaController, EachWindowOpenedByNameWorksOnItsOwnClonedSession)
{
    ControllerFixture f(TestDatabase::shared());
    f.controller->BrowseTableByName(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    // The same table is opened twice with different letter case. Each window gets a cloned
    // session, with a pid different from the other window's and from the main session's.
    f.controller->BrowseTableByName(QStringLiteral("sted"), QStringLiteral("kav_museum"));
    ASSERT_EQ(f.gui.requests.size(), 2);
    const IKavDBServicesPtr a = f.gui.requests[0]->GetDBServices();
    const IKavDBServicesPtr b = f.gui.requests[1]->GetDBServices();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(f.gui.requests[0]->GetTable(), f.table(111));
    const int mainPid = sessionPid(f.controller->GetDBServices());
    EXPECT_NE(sessionPid(a), sessionPid(b));
    EXPECT_NE(sessionPid(a), mainPid);

    // Arguments that carry services keep them.
    auto given = std::make_shared<TKavBrowseTableArguments>(f.table(111), a);
    f.controller->BrowseTable(given);
    EXPECT_EQ(f.gui.requests.last()->GetDBServices(), a);
    // Without services they get a clone.
    auto bare = std::make_shared<TKavBrowseTableArguments>(f.table(111), nullptr);
    f.controller->BrowseTable(bare);
    // The cloned services are written into the passed argument object itself.
    ASSERT_TRUE(bare->GetDBServices());
    EXPECT_NE(sessionPid(bare->GetDBServices()), mainPid);

    try {
        f.controller->BrowseTableByName(QStringLiteral("FINNES_IKKE"));
        FAIL();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(
            e.message().contains(QStringLiteral("Klarte ikke finne tabell med navn: FINNES_IKKE")));
        // The place in the message may name either controller class.
        EXPECT_TRUE(
            e.message().contains(QStringLiteral("TKAV_DOAMetaController.BrowseTableByName")) ||
            e.message().contains(QStringLiteral("TKAV_MetaController.BrowseTableByName")));
    }
}

TEST(MetaController, BrowseRoutingThroughTheGuiController)
{
    ControllerFixture f(TestDatabase::shared());
    // Builds fresh arguments for table 111 on the main services each time it is called.
    auto arguments = [&] {
        return std::make_shared<TKavBrowseTableArguments>(f.table(111),
                                                          f.controller->GetDBServices());
    };

    // With no GUI controller, browsing fails with an internal error.
    f.controller->SetGUIController(nullptr);
    try {
        f.controller->BrowseTable(arguments());
        FAIL();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("MetaControlleren mangler GUIController")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("TKAV_MetaController.CheckGUIController")));
    }

    TKAVStandardGUIController standard;
    // A GUI controller that has no meta controller of its own is refused too.
    f.controller->SetGUIController(&standard);
    try {
        f.controller->BrowseTable(arguments());
        FAIL();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("GUIControlleren mangler MetaController")));
    }
    // With both links set but neither an OnBrowseTable event nor a browse implementation, browsing
    // does nothing and throws nothing.
    standard.SetMetaController(f.controller.get());
    EXPECT_NO_THROW(
        f.controller->BrowseTable(arguments())); // neither event nor implementation: nothing

    auto implementation = std::make_shared<RecordingBrowse>();
    KavSetStandardBrowseImplementation(implementation);
    f.controller->BrowseTable(arguments());
    EXPECT_EQ(implementation->tables, 1);
    int events = 0;
    // Once set, the event takes precedence: the implementation's count stays at 1.
    standard.OnBrowseTable = [&](const IKavBrowseTableArgumentsPtr &) { ++events; };
    f.controller->BrowseTable(arguments());
    EXPECT_EQ(events, 1);
    EXPECT_EQ(implementation->tables, 1); // only the event

    // Lists go to the implementation, together with the controller that routed them.
    f.controller->BrowseDBList(std::make_shared<DummyList>());
    EXPECT_EQ(implementation->lists, 1);
    EXPECT_EQ(implementation->controller, f.controller.get());
    KavSetStandardBrowseImplementation(nullptr);

    // With no implementation set, BrowseDBList shows one message through the scripted presenter,
    // naming the list and the missing implementation.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    f.controller->BrowseDBList(std::make_shared<DummyList>());
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Kunne ikke vise lista: Mine gjenstander\n\nDu må inkludere "
                             "KAV_StandardBrowseImplementation i prosjektet ditt!"));

    // A viewer is asked of the event, which gets the table and the state.
    TKavMetaData_Table *asked = nullptr;
    // CreateViewer hands the table and state to OnCreateViewer and returns the viewer the event
    // sets.
    standard.OnCreateViewer = [&](TKavMetaData_Table *t, TObjectViewerState, IKAVObjectViewer *&v) {
        asked = t;
        v = nullptr;
    };
    EXPECT_EQ(standard.CreateViewer(f.table(111), ovsDefault), nullptr);
    EXPECT_EQ(asked, f.table(111));
}

TEST(MetaController, BrowseObjectNeedsABrowserThatShowsOneObject)
{
    ControllerFixture f(TestDatabase::shared());
    // BrowseObject first opens the table's window, then throws because the browser cannot show a
    // single object.
    try {
        f.controller->BrowseObject(f.table(101), QStringLiteral("1004468"));
        FAIL() << "no browser registered";
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(
            e.message().contains(QStringLiteral("IKAVObjectViewerBrowser_WithViewObjectMethod")));
    }
    EXPECT_EQ(f.gui.requests.size(), 1); // the window opened first

    f.gui.browser = std::make_shared<BrowserWithoutViewObject>();
    EXPECT_THROW(f.controller->BrowseObject(f.table(101), QStringLiteral("1004468")),
                 EKavInternalError);

    auto viewing = std::make_shared<BrowserWithViewObject>();
    f.gui.browser = viewing;
    f.controller->BrowseObject(f.table(101), QStringLiteral("1004468"));
    EXPECT_EQ(viewing->shown, QStringLiteral("1004468"));
    ASSERT_TRUE(viewing->argument);
    // BrowseObject passes an argument with value 0 and the flag cleared.
    EXPECT_EQ(viewing->argument->GetIntegerValue1(), 0);
    EXPECT_FALSE(viewing->argument->GetFlag());
    // BrowseTableGetViewer returns the browser the GUI controller provided.
    EXPECT_EQ(f.controller->BrowseTableGetViewer(f.table(101)), viewing);
}

TEST(MetaController, MergeCallsTheGenericPackageOnTheCallersSessionAndPutsItBack)
{
    ControllerFixture f(TestDatabase::shared());
    // The recording package runs on a session of its own and is registered globally; the caller
    // works on a clone of the main services.
    RecordingPackage recording;
    PgSession own;
    recording.SetSession(&own);
    KavPackagePakka().SetPackage(&recording);
    const IKavDBServicesPtr caller = f.controller->GetDBServices()->Clone();

    f.controller->ExecuteMergeEntities(caller, 101, {QStringLiteral("7"), QStringLiteral("9")},
                                       QStringLiteral("3"));
    EXPECT_EQ(recording.routine, QStringLiteral("MERGE_ENTITIES"));
    // Arguments are schema, table id, the merged ids each followed by '#', and the target id; for
    // 7 and 9 the joined string is "7#9#". The table id must arrive as an int.
    EXPECT_EQ(recording.arguments, QVariantList({QStringLiteral("KAV_MUSEUM"), 101,
                                                 QStringLiteral("7#9#"), QStringLiteral("3")}));
    EXPECT_EQ(recording.arguments[1].typeId(), QMetaType::Int);
    // During the call the package was on another session than its own, and afterwards it is back
    // on its own.
    EXPECT_NE(recording.sessionDuringCall, &own);
    EXPECT_EQ(recording.GetSession(), &own);
    // An empty name becomes the owner's package, always qualified.
    EXPECT_EQ(recording.PackageName, QStringLiteral("KAV_METADATA.METODER"));

    // An empty list of merged ids gives an empty string, not a lone '#'.
    f.controller->ExecuteMergeEntities(caller, 101, {}, QStringLiteral("3"));
    EXPECT_EQ(recording.arguments[2].toString(), QString());

    recording.fail = true;
    // The package's error reaches the caller, and the package's session is still put back.
    EXPECT_THROW(
        f.controller->ExecuteMergeEntities(caller, 101, {QStringLiteral("7")}, QStringLiteral("3")),
        EKavError);
    EXPECT_EQ(recording.GetSession(), &own);
    // The fixture's package is put back so that later code uses it again.
    KavPackagePakka().SetPackage(&f.package);
}

TEST(MetaController, MergeOfReferenceRowsOnTheServer)
{
    TestDatabase db;
    ControllerFixture f(db);
    const IKavDBServicesPtr caller = f.controller->GetDBServices()->Clone();
    const QString target = db.scalar(
        "select objecttypeid from kav_museum.objecttyper where objecttype = 'morlendgjenstand'");
    const QStringList merged = {db.scalar("select objecttypeid from kav_museum.objecttyper where "
                                          "objecttype = 'depositumgjenstand'"),
                                db.scalar("select objecttypeid from kav_museum.objecttyper where "
                                          "objecttype = 'innlånt gjenstand'")};
    const int objects = db.scalar("select count(*) from kav_museum.object").toInt();

    // Three object types are merged into one through the server's package on the caller's clone.
    f.controller->ExecuteMergeEntities(caller, 120, merged, target);
    EXPECT_EQ(db.scalar("select count(*) from kav_museum.objecttyper").toInt(),
              3); // not committed yet
    caller->Commit();
    EXPECT_EQ(db.scalar("select count(*) from kav_museum.objecttyper").toInt(), 1);
    EXPECT_EQ(
        db.scalar("select count(*) from kav_museum.object where objecttypeid = " + target).toInt(),
        objects);

    // Server errors reach the caller; the package is back on the main session.
    try {
        // Merging into a nonexistent row surfaces the server's message as DatabaseError. The
        // package is back on the main session, and the caller's connection is still usable.
        f.controller->ExecuteMergeEntities(caller, 120, {target}, QStringLiteral("404"));
        FAIL();
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Fant ikke raden 404")))
            << e.message().toStdString();
    }
    EXPECT_EQ(f.package.GetSession(), f.session.get());
    EXPECT_TRUE(caller->CheckConnection());
}

TEST(MetaController, MergeNeedsTheTableSchema)
{
    ControllerFixture f(TestDatabase::shared());
    TKavMetaData_Table *table = f.table(120);
    const QString schema = table->Schema();
    // The schema is cleared to check that the merge is refused before any call, and it is restored
    // afterwards.
    table->SetSchema(QString());
    try {
        f.controller->ExecuteMergeEntities(f.controller->GetDBServices(), 120,
                                           {QStringLiteral("1")}, QStringLiteral("2"));
        ADD_FAILURE();
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(
            QStringLiteral("Table.Schemaname egenskapen må være satt før kall.")));
        EXPECT_TRUE(
            e.message().contains(QStringLiteral("TKAV_DOAMetaController.ExecuteMergeEntities")));
    }
    table->SetSchema(schema);
}

TEST(MetaController, DatasetOfATableUsesItsSqlNameAndTheControllersSession)
{
    ControllerFixture f(TestDatabase::shared());
    // The dataset's SQL selects from the table qualified by its schema. It has no session and no
    // parent until AssignSessionTo sets the controller's session.
    std::unique_ptr<DataSet> dataSet(f.controller->GetOpenDatasetFor(f.table(111), false));
    ASSERT_TRUE(dataSet);
    EXPECT_EQ(dataSet->sql(), QStringLiteral("SELECT KAV_MUSEUM.STED.* FROM KAV_MUSEUM.STED"));
    EXPECT_EQ(dataSet->session(), nullptr);
    EXPECT_EQ(dataSet->parent(), nullptr);
    f.controller->AssignSessionTo(dataSet.get());
    EXPECT_EQ(dataSet->session(), f.session.get());
    dataSet->open();
    EXPECT_FALSE(dataSet->eof());
    dataSet->close();

    QObject notADataSet;
    // An object that is not a DataSet is refused with an assertion.
    EXPECT_THROW(f.controller->AssignSessionTo(&notADataSet), EKavAssertion);
}

TEST(MetaController, SessionInitializationRunsEachStatement)
{
    ControllerFixture f(TestDatabase::shared());
    // The statements run in order on the session given: the temporary table made by the first is
    // filled by the second. A temporary table exists only on its own connection, so reading 42 on
    // the session passed to InitializeSession proves they ran there.
    f.controller->SessionInitializationStatements = {
        QStringLiteral("create temp table kav_init_test (x integer)"),
        QStringLiteral("insert into kav_init_test values (42)")};
    PgSession other = f.session->cloneUnconnected();
    other.connect();
    f.controller->InitializeSession(&other);
    EXPECT_EQ(other.execute(QStringLiteral("select x from kav_init_test")).value(0, 0).toInt(), 42);
}

TEST(MetaController, TableIconsComeFromTheSharedModuleAtBothSizes)
{
    ControllerFixture f(TestDatabase::shared());
    const QList<QImage> &small = f.controller->GetMetaTableSmallImages();
    const QList<QImage> &large = f.controller->GetMetaTableLargeImages();
    // The list must be long enough to contain the generic table image index, with equal counts at
    // 16 and 32 pixels.
    ASSERT_GT(small.size(), TdmKavMetadata::GenericTableImageIndex);
    EXPECT_EQ(small.size(), large.size());
    EXPECT_EQ(small[0].size(), QSize(16, 16));
    EXPECT_EQ(large[0].size(), QSize(32, 32));
    // The checked getter returns the same list object as the small-image getter.
    EXPECT_EQ(&f.controller->GetMetaTableImagesChecked(), &small);
    // Tables with icons of their own point past the program's images.
    bool own = false;
    for (int i = 0; i < f.model().GetTableCount(); ++i)
        own = own ||
              f.model().GetTable(i)->ImageIndex() >= TdmKavMetadata::DeliveredImages(16).size();
    EXPECT_TRUE(own);
}

TEST(MetaController, FieldLayoutManagerIsMadeOnceAndKept)
{
    ControllerFixture f(TestDatabase::shared());
    const auto manager = f.controller->GetFieldLayoutManager();
    ASSERT_TRUE(manager);
    // A second call returns the same shared manager.
    EXPECT_EQ(f.controller->GetFieldLayoutManager(), manager);
}

TEST(InterfacedMetaController, ForwardsToItsControllerAndRefusesWithoutOne)
{
    TKAVInterfacedMetaController facade;
    EXPECT_EQ(facade.GetMetaController(), nullptr);
    try {
        // Without a controller the façade refuses with an assertion. GetImages throws both before
        // and after a controller is set.
        facade.GetActive();
        FAIL();
    } catch (const EKavAssertion &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ingen MetaController tilordna"));
    }
    try {
        facade.GetImages();
        FAIL();
    } catch (const EKavAssertion &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral(
                "Egenskapen skal ikke brukes. Kontakt programleverandør for oppgradert versjon"));
    }

    ControllerFixture f(TestDatabase::shared(), -1, false);
    facade.SetMetaController(f.controller.get());
    EXPECT_FALSE(facade.GetActive());
    facade.SetActive(true);
    EXPECT_TRUE(f.controller->Active());
    EXPECT_EQ(facade.GetGUIController(), &f.gui);
    EXPECT_EQ(facade.GetSmallImages().size(), f.controller->GetMetaTableSmallImages().size());
    EXPECT_THROW(facade.GetImages(), EKavAssertion);
    facade.BrowseTableByName(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    EXPECT_EQ(f.gui.requests.size(), 1);
    facade.SetGUIController(nullptr);
    EXPECT_EQ(f.controller->GUIController(), nullptr);
    // Destroying the controller clears the façade's pointer to it.
    f.controller.reset();
    EXPECT_EQ(facade.GetMetaController(), nullptr);
}
