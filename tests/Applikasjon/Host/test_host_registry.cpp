// The viewer registry read from the demo database: which viewer each table
// gets as the demo users see app__tabell_viewer, the tie on equal priorities,
// rows whose package or class the program does not have, the roles of the
// rows, the "p" switch, a registry that cannot be read, and reloads that keep
// the modules' packages.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/Skjemasystem/Control/KAV_InterfacedMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Platform/PgError.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// A namespace-scope initialiser, so it runs once when the test binary loads, ahead of every test;
// the value itself is never read.
const bool traceConfigured = configureHostTrace();

// The package id as the connections report it, in upper case, although kModules registers the file
// as "KAVGenericViewer.bpl".
const QString kGeneric = QStringLiteral("TKavGenericViewer");
const QString kGenericPackage = QStringLiteral("KAVGENERICVIEWER.BPL");

// Gives the generic module its one class, so rows naming TKavGenericViewer in the generic package
// can resolve to a viewer.
void initGeneric(TKavViewerModule &module)
{
    module.RegisterViewerClass(fakeViewerClass(QStringLiteral("TKavGenericViewer")));
}

// Registers the classes of the rows ChangedRegistry adds to KAVP1.BPL, but not TNotInPackage, so
// that row's class is missing from the package and the read traces it.
void initOther(TKavViewerModule &module)
{
    for (const char *name : {"TFirstViewer", "TAViewer", "TZViewer", "TRoleViewer"})
        module.RegisterViewerClass(fakeViewerClass(QString::fromUtf8(name)));
}

// The modules as the program registers them: the generic viewer's, and one
// more with the classes the added rows name.
const std::vector<TKavViewerModuleEntry> kModules = {{"KAVGenericViewer.bpl", &initGeneric},
                                                     {"KAVP1.bpl", &initOther}};

// The registry made for one user: its model, the registered modules, then
// the read. Shut down in the program's order, so the modules' check holds.
struct Registry
{
    // The fixture connects as the given user first, then the switches in arguments (such as "-p")
    // reach InitializeViewerDefinitions before the modules register. The registry is not read
    // here, so a test can take a trace marker or break the database before calling read().
    Registry(const TestDatabase &db, const QString &user, const QStringList &arguments = {})
        : f(db, -1, true, user)
    {
        InitializeViewerDefinitions(app, arguments);
        modules = KavRegisterViewerModules(app, kModules);
    }
    // Modules finalise before the definitions. After this body the members go in reverse order
    // (modules, app, f), so the fixture's session outlives the whole shutdown.
    ~Registry()
    {
        modules->Finalize();
        FinalizeViewerDefinitions();
    }
    // Fills the connection list from the database through the controller's services; a failing
    // query escapes as DatabaseError, which AMissingRegistryRaisesAndTheFactoryShowsIt relies on.
    void read() { KavRegisterViewers(f.model(), *f.controller->GetDBServices()); }
    // The viewer the table gets (by name when one is given); empty when none.
    QString chosen(int table, const QString &name = QString()) const
    {
        // With an empty name FindConnection returns the table's first usable connection; with a
        // name, only that viewer's, matched without regard to case (see "tkavgenericviewer"
        // below).
        const TKavTableViewerConnection *c =
            KavTableViewerConnectionList().FindConnection(table, name);
        return c ? c->ViewerId() : QString();
    }

    ControllerFixture f;
    RecordingApplication app;
    std::unique_ptr<TKavViewerModules> modules;
};

// A database whose registry holds, besides the demo rows, viewers of the
// second module. Rows are read by table, higher priorities first, ties by
// viewer id.
class ChangedRegistry : public ::testing::Test
{
protected:
    // One database serves every test in the suite, since none of them writes to it. Worked through
    // the view's order: table 102 has TFirstViewer at 1 and the generic viewer at 99, so
    // TFirstViewer comes first. On 103 both are at 99 and "TAViewer" sorts before
    // "TKavGenericViewer". On 104 the generic viewer sorts before "TZViewer".
    static void SetUpTestSuite()
    {
        db = new TestDatabase;
        db->exec(QStringLiteral(R"(
            SET search_path TO kav_metadata;
            INSERT INTO app__viewer (viewer_namn, prioritet) VALUES
              ('TFirstViewer', 1), ('TAViewer', 99), ('TZViewer', 99), ('TRoleViewer', 1),
              ('TUnknownPackage', 1), ('TNotInPackage', 1), ('TLowerCasePackage', 1);
            INSERT INTO app__viewer_pakke (viewer_id, pakke_id) VALUES
              ('TFirstViewer', 'KAVP1.BPL'), ('TAViewer', 'KAVP1.BPL'), ('TZViewer', 'KAVP1.BPL'),
              ('TRoleViewer', 'KAVP1.BPL'), ('TUnknownPackage', 'KAVNONE.BPL'),
              ('TNotInPackage', 'KAVP1.BPL'), ('TLowerCasePackage', 'kavp1.bpl');
            INSERT INTO app__viewer_tabell (viewer_id, tabell_id, "ktrl#les_rolle") VALUES
              ('TFirstViewer', 102, NULL), ('TAViewer', 103, NULL), ('TZViewer', 104, NULL),
              ('TUnknownPackage', 105, NULL), ('TNotInPackage', 106, NULL),
              ('TLowerCasePackage', 107, NULL),
              ('TRoleViewer', 108, 'KAV_METADATA_ADMIN'), ('TRoleViewer', 109, 'kav_metadata_admin'),
              ('TRoleViewer', 110, 'NO_SUCH_ROLE');
            -- A table in no category.
            UPDATE skjema__tabell SET kategori_id = NULL WHERE tabell_id = 115;
        )"));
    }
    // Drops the suite's database once the last ChangedRegistry test has run.
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    static TestDatabase *db;
};
TestDatabase *ChangedRegistry::db = nullptr;

} // namespace

// Every demo table has the generic viewer at priority 99, except the tables
// made with a viewer of their own (the system cases), which have no generic
// row. Persons, events and photos also have the HTML viewer, before it.
TEST(DemoRegistry, GivesEveryDemoTableTheGenericViewerOnce)
{
    // Runs on the shared demo database unchanged, so the expectations below are derived from its
    // own rows rather than fixed lists.
    Registry r(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    r.read();
    IKAVMetaData &model = r.f.model();
    TKavTableViewerConnectionList &connections = KavTableViewerConnectionList();
    // Tables with no generic row, as a comma-joined text; SkipEmptyParts turns a NULL or empty
    // aggregate into an empty list.
    const QStringList noGeneric =
        TestDatabase::shared()
            .scalar(QStringLiteral(
                "select string_agg(t.tabell_id::text, ',') from kav_metadata.skjema__tabell t "
                "where not exists (select 1 from kav_metadata.app__viewer_tabell v where "
                "v.tabell_id = t.tabell_id and v.viewer_id = 'TKavGenericViewer')"))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Comparing with the connection count checks that, for kav_bruker, each demo row gives exactly
    // one connection: none dropped by role or package, none doubled.
    const int rows =
        TestDatabase::shared()
            .scalar(QStringLiteral("select count(*) from kav_metadata.app__viewer_tabell"))
            .toInt();
    ASSERT_GT(model.GetTableCount(), 0);
    EXPECT_EQ(connections.Count(), rows);
    const QList<int> html{103, 112, 113};
    QList<int> htmlTables;
    for (int i = 0; i < connections.Count(); ++i) {
        const TKavTableViewerConnection *c = connections.Connection(i);
        if (c->ViewerId() != QLatin1String("TKavViewHTML"))
            continue;
        htmlTables << c->TableId();
        EXPECT_EQ(c->PackageId(), QStringLiteral("KAVFELLESVIEWER.BPL"));
        EXPECT_EQ(c->Priority(), 1);
    }
    // Sorted so the comparison does not depend on the order the connections were read in.
    std::sort(htmlTables.begin(), htmlTables.end());
    EXPECT_EQ(htmlTables, html);
    for (int i = 0; i < model.GetTableCount(); ++i) {
        const int table = model.GetTable(i)->TableID();
        const TKavTableViewerConnection *c = connections.FindConnection(table, kGeneric);
        // Tables made with their own viewer must have no generic connection at all, not merely a
        // lower-ranked one.
        if (noGeneric.contains(QString::number(table))) {
            EXPECT_EQ(c, nullptr) << table;
            continue;
        }
        ASSERT_NE(c, nullptr) << table;
        EXPECT_EQ(c->ViewerId(), kGeneric);
        EXPECT_EQ(c->PackageId(), kGenericPackage);
        EXPECT_EQ(c->Priority(), 99);
    }
}

TEST_F(ChangedRegistry, ChoosesByPriorityTieAvailabilityAndName)
{
    Registry r(*db, QStringLiteral("kav_bruker"));
    // Only trace lines written after this mark are counted, so lines from earlier tests cannot
    // satisfy the checks below.
    const qsizetype before = hostTraceLines().size();
    r.read();
    struct Case
    {
        int table;
        QString name;
        QString chosen;
        const char *why;
    };
    // A named lookup does not fall back to another viewer: TZViewer is registered only for 104, so
    // asking for it on 102 gives nothing. Rows whose package or class cannot be resolved are
    // skipped even when asked for by name. Table 115 gets nothing because it is in no category.
    const Case cases[] = {
        {102, {}, QStringLiteral("TFirstViewer"), "priority 1 beats 99"},
        {102, QStringLiteral("tkavgenericviewer"), kGeneric, "by name beats priority"},
        {102, QStringLiteral("TZViewer"), QString(), "by name: not registered for the table"},
        {103, {}, QStringLiteral("TAViewer"), "tie: TAViewer before TKavGenericViewer"},
        {104, {}, kGeneric, "tie: TKavGenericViewer before TZViewer"},
        {105, {}, kGeneric, "unknown package never chosen"},
        {105, QStringLiteral("TUnknownPackage"), QString(), "unknown package, even by name"},
        {106, {}, kGeneric, "class the package does not have never chosen"},
        {107, {}, kGeneric, "package id in lower case never matches"},
        {108, {}, kGeneric, "role the user lacks"},
        {115, {}, QString(), "table in no category"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(r.chosen(c.table, c.name), c.chosen) << c.why;
    // The messages are the program's own text; EXPECT_GE allows the same problem to be traced more
    // than once during one read.
    EXPECT_GE(hostTraceCount(QStringLiteral("Kan ikkje finne pakken [KAVNONE.BPL] for viewer "
                                            "[TUnknownPackage]"),
                             before),
              1);
    EXPECT_GE(
        hostTraceCount(
            QStringLiteral("Kan ikkje finne viewer [TNotInPackage] i pakken [KAVP1.BPL]"), before),
        1);
}

TEST_F(ChangedRegistry, LeavesOutRowsWhoseRoleTheUserLacks)
{
    struct Case
    {
        const char *user;
        int table;
        QString chosen;
    };
    // For kav_admin, table 109 shows that the role is matched without regard to case. Table 110
    // falls back to the generic row because no user holds NO_SUCH_ROLE.
    const Case cases[] = {
        {"kav_admin", 108, QStringLiteral("TRoleViewer")},
        {"kav_admin", 109, QStringLiteral("TRoleViewer")}, // the role in lower case
        {"kav_admin", 110, kGeneric},                      // a role nobody has
        {"kav_bruker", 108, kGeneric},
        {"kav_bruker", 109, kGeneric},
        {"kav_lesar", 108, kGeneric},
    };
    // A fresh Registry for each case, so each user's read starts from an empty list, and the
    // previous one is shut down before the next is built.
    for (const Case &c : cases) {
        Registry r(*db, QString::fromUtf8(c.user));
        r.read();
        EXPECT_EQ(r.chosen(c.table), c.chosen) << c.user << " " << c.table;
    }
}

TEST_F(ChangedRegistry, PackageSwitchKeepsOnlyThatPackagesRows)
{
    // The switch value is lower case, yet it selects the KAVP1.BPL rows, so the switch is compared
    // without regard to case.
    Registry r(*db, QStringLiteral("kav_bruker"),
               {QStringLiteral("-p"), QStringLiteral("kavp1.bpl")});
    r.read();
    EXPECT_EQ(r.chosen(102), QStringLiteral("TFirstViewer"));
    EXPECT_EQ(r.chosen(103), QStringLiteral("TAViewer"));
    // With the generic row filtered out, the tie on 104 no longer matters and TZViewer is chosen.
    EXPECT_EQ(r.chosen(104), QStringLiteral("TZViewer"));
    EXPECT_EQ(r.chosen(111), QString()); // only the generic viewer's row
    EXPECT_EQ(r.chosen(107), QString()); // "kavp1.bpl" matches, but no entry has that name
}

TEST(RegistryRead, ReloadsKeepTheModulesPackagesAndTheShutdownCheckHolds)
{
    {
        Registry r(TestDatabase::shared(), QStringLiteral("kav_bruker"));
        const int packages = KavLoadablePackageList().Count();
        // One loadable package for each kModules entry.
        ASSERT_EQ(packages, 2);
        r.read();
        // Unregistering empties the connections but must leave the packages, or the next read
        // would find neither module.
        KavUnRegisterViewers();
        EXPECT_EQ(KavTableViewerConnectionList().Count(), 0);
        EXPECT_EQ(KavLoadablePackageList().Count(), packages);
        // The factory reads again when it finds no connection.
        madeViewers().clear();
        // With the list empty, the factory calls the callback to read, then makes the generic
        // viewer, because on the demo database the generic row is the only one for table 102.
        IKAVObjectViewer *viewer =
            KavCreateViewer(nullptr, r.f.controller.get(), 102, QString(), [&r] { r.read(); });
        auto *fake = dynamic_cast<FakeViewer *>(viewer);
        ASSERT_NE(fake, nullptr);
        EXPECT_EQ(fake->className, kGeneric);
        EXPECT_EQ(fake->controller, r.f.controller.get());
        EXPECT_EQ(fake->tableId, 102);
        // A second read must not add the packages again.
        r.read();
        EXPECT_EQ(KavLoadablePackageList().Count(), packages);
        EXPECT_EQ(r.chosen(102), kGeneric);
    } // ~Registry: the host lets go first; the modules' check would raise otherwise.
}

TEST(RegistryRead, AMissingRegistryRaisesAndTheFactoryShowsIt)
{
    // Uses a database of its own, because dropping the view would break the shared one for every
    // later test.
    TestDatabase db;
    db.exec(QStringLiteral("DROP VIEW kav_metadata.app__tabell_viewer"));
    Registry r(db, QStringLiteral("kav_bruker"));
    try {
        r.read();
        FAIL() << "the read did not fail";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("app__tabell_viewer")))
            << e.message().toStdString();
    }
    // The failed read leaves no connections behind.
    EXPECT_EQ(KavTableViewerConnectionList().Count(), 0);

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    // The scripted reply closes the one dialog the factory shows.
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    // Here the factory catches the read's error, shows it as an error dialog and returns null
    // instead of raising.
    EXPECT_EQ(KavCreateViewer(nullptr, r.f.controller.get(), 102, QString(), [&r] { r.read(); }),
              nullptr);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.at(0).text.contains(QStringLiteral("app__tabell_viewer")));
    EXPECT_EQ(presenter->shown.at(0).type, TMsgDlgType::mtError);
}

TEST(RegistryRead, TheDataModulesFactoryReadsOnItsServicesAndChoosesByName)
{
    Registry r(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    TKAV_DOAMetaController *controller = r.f.controller.get();
    // Both getters are called each time they are needed, so the factory reads the registry through
    // its controller's services when the first viewer is asked for.
    TKavViewerFactory factory([controller] { return controller; },
                              [controller] { return controller->GetDBServices(); });
    auto interfaced = std::make_shared<TKAVInterfacedMetaController>();
    interfaced->SetMetaController(controller);

    madeViewers().clear();
    auto *viewer = dynamic_cast<FakeViewer *>(
        factory.CreateViewer(nullptr, interfaced, 111, QStringLiteral("tkavgenericviewer")));
    ASSERT_NE(viewer, nullptr); // the registry was read on the way
    EXPECT_EQ(viewer->className, kGeneric);
    EXPECT_EQ(viewer->tableId, 111);
    // TFirstViewer has no row in the demo registry, so asking for it by name gives null.
    EXPECT_EQ(factory.CreateViewer(nullptr, interfaced, 111, QStringLiteral("TFirstViewer")),
              nullptr);
    EXPECT_EQ(factory.GetViewerService(0), nullptr);

    factory.UnRegisterViewers();
    EXPECT_EQ(KavTableViewerConnectionList().Count(), 0);
    factory.RegisterViewers();
    EXPECT_GT(KavTableViewerConnectionList().Count(), 0);
    EXPECT_EQ(KavLoadablePackageList().Count(), 2);

    // The same factory with no controller: RegisterViewers refuses with EKavAssertion rather than
    // reading.
    TKavViewerFactory inactive([] { return static_cast<TKAV_MetaController *>(nullptr); },
                               [controller] { return controller->GetDBServices(); });
    EXPECT_THROW(inactive.RegisterViewers(), EKavAssertion);
}

TEST(HostOperations, HandlersBindToOperationsOfExactlyThatName)
{
    ControllerFixture f(TestDatabase::shared(), -1, true, QStringLiteral("kav_bruker"));
    // A handler that does nothing; only its identity is compared.
    class Handler : public TKavOperationBase
    {
    public:
        void Execute(const IKavOperationArgumentsPtr &) override {}
    };
    const auto handler = std::make_shared<Handler>();
    const QString name = QStringLiteral("kav_museum_redigerMnr");
    // Unlike viewer names, operation names must match exactly: the upper-case form and an unknown
    // name both bind nothing and return false.
    EXPECT_FALSE(KavRegisterOperationHandler(f.model(), name.toUpper(), handler));
    EXPECT_FALSE(KavRegisterOperationHandler(f.model(), QStringLiteral("ingen_slik"), handler));
    EXPECT_TRUE(KavRegisterOperationHandler(f.model(), name, handler));

    const IKavOperationsPtr operations = f.model().GetOperationSystem()->GetOperations();
    int bound = 0;
    for (int i = 0; i < operations->GetCount(); ++i) {
        const IKavOperationPtr operation = operations->GetOperation(i);
        // Each operation must hold the handler exactly when its name is the registered one, so no
        // other operation is touched.
        const bool named = operation->GetName() == name;
        EXPECT_EQ(operation->GetHandler() == handler, named) << operation->GetName().toStdString();
        bound += named ? 1 : 0;
    }
    EXPECT_EQ(bound, 1);
}

// Two operations of one name on two tables (rows of this test's own): the
// host binds a module's handler to both, the operation system's
// registration by schema, table and name to the one it names.
TEST(HostOperations, ANameTwoOperationsShareBindsBothAndTheTableTellsThemApart)
{
    // Inserts rows of its own, so it uses its own database and leaves the shared one as the other
    // tests expect it.
    TestDatabase db;
    db.exec(QStringLiteral(
        "insert into kav_metadata.skjema__operasjon (tabell_id, navn, tittel, operasjon_paa_rad) "
        "values (101, 'delt_navn', 'Delt på gjenstand', '1'), (111, 'delt_navn', 'Delt på sted', "
        "'1')"));
    ControllerFixture f(db, -1, true, QStringLiteral("kav_bruker"));
    class Handler : public TKavOperationBase
    {
    public:
        void Execute(const IKavOperationArgumentsPtr &) override {}
    };
    const QString name = QStringLiteral("delt_navn");
    const IKavOperationSystemPtr system = f.model().GetOperationSystem();
    const IKavOperationsPtr operations = system->GetOperations();
    const struct
    {
        int tableId;
        QString title;
    } cases[] = {{101, QStringLiteral("Delt på gjenstand")}, {111, QStringLiteral("Delt på sted")}};
    QList<IKavOperationPtr> shared;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tableId);
        const IKavOperationPtr op = operations->FindByTableAndName(f.table(c.tableId), name);
        ASSERT_TRUE(op);
        EXPECT_EQ(op->GetTitle(), c.title);
        shared << op;
    }
    // Distinct objects with distinct ids, so the handler checks below can tell the two operations
    // apart.
    ASSERT_NE(shared[0], shared[1]);
    EXPECT_NE(shared[0]->GetID(), shared[1]->GetID());

    const auto module = std::make_shared<Handler>();
    // Registering by name alone binds every operation of that name, here both tables' operations.
    EXPECT_TRUE(KavRegisterOperationHandler(f.model(), name, module));
    for (const IKavOperationPtr &op : shared)
        EXPECT_EQ(op->GetHandler(), module) << op->GetTitle().toStdString();

    const auto own = std::make_shared<Handler>();
    // Schema and table narrow the binding to shared[1]; shared[0] keeps the module's handler.
    EXPECT_TRUE(
        system->RegisterHandler(shared[1]->GetSchemaName(), shared[1]->GetTableName(), name, own));
    EXPECT_EQ(shared[0]->GetHandler(), module);
    EXPECT_EQ(shared[1]->GetHandler(), own);
}

TEST(RegistryRead, AnErrorWhileReadingOneTableIsShownAndTheOthersAreStillRead)
{
    Registry r(TestDatabase::shared(), QStringLiteral("kav_bruker"));
    // A path that cannot be loaded, so asking this package for a viewer fails.
    const QString broken = QStringLiteral("/nonexistent/KAVBroken.so");
    KavLoadablePackageList().Add(
        std::make_unique<TKavLoadablePackage>(QStringLiteral("KAVBROKEN.BPL"), broken));
    // Table 102 sits in a second category as well, visited first, so the
    // second visit asks its connections whether they are available, and the
    // broken module's cannot be loaded.
    TKavMetaData_TableCategory *root = r.f.model().GetRootCategory();
    // Lives on the stack, so it is taken out of root at the next removeAll before the test ends,
    // leaving root with no pointer to it.
    TKavMetaData_TableCategory extra;
    extra.Tables.append(r.f.table(102));
    root->SubCategories.append(&extra);
    const TKavViewerRegistryRows rows = {
        {102, QStringLiteral("TBrokenViewer"), QStringLiteral("KAVBROKEN.BPL"), 1},
        {102, kGeneric, kGenericPackage, 99},
        {111, kGeneric, kGenericPackage, 99},
        {112, kGeneric, kGenericPackage, 99},
    };
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    // The rows are given directly rather than queried, so a row in KAVBROKEN.BPL can be read
    // alongside working ones.
    ReadCategoryViewers(*root, rows);
    root->SubCategories.removeAll(&extra);

    // One dialog for the broken package, and the read goes on: 111 and 112 are still connected.
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).text, QStringLiteral("Kan ikke laste pakke [%1]").arg(broken));
    EXPECT_EQ(r.chosen(111), kGeneric);
    EXPECT_EQ(r.chosen(112), kGeneric);
    // Choosing for the table tries the module again: the error goes to the caller.
    EXPECT_THROW(r.chosen(102), EKavError);
}
