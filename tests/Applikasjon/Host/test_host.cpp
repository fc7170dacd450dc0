// The host side of the viewer modules without a database: package objects,
// modules and their shutdown check, package entries loading a module from
// its file, the idle-handler list, and the registry's choice of connection.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KAV_Application.h"
#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Platform/KavExceptions.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// A namespace-scope initialiser runs before any test body, so KAV_TRACE already names this
// program's trace file when the first line is traced.
const bool traceConfigured = configureHostTrace();

// An operation handler whose Execute does nothing; it only fills handler lists and holds
// references.
class NoHandler : public TKavOperationBase
{
public:
    void Execute(const IKavOperationArgumentsPtr &) override {}
};

// Returns the message of an EKavError thrown by f, or an empty string if nothing was thrown;
// exceptions of other types propagate. An error with an empty message looks the same as no error.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EKavError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------- package objects

TEST(PackageObject, HoldsEachClassOnceAndFindsItWhateverTheLetterCase)
{
    auto package = fakePackage({});
    // AddViewer returns the class's index in the package. "tviewera" matches TViewerA ignoring
    // case, so it returns 0 and adds nothing, and the names stay two, joined by ", ". A package
    // with no classes gives an empty string.
    EXPECT_EQ(package->AddViewer(fakeViewerClass(QStringLiteral("TViewerA"))), 0);
    EXPECT_EQ(package->AddViewer(fakeViewerClass(QStringLiteral("TViewerB"))), 1);
    EXPECT_EQ(package->AddViewer(fakeViewerClass(QStringLiteral("tviewera"))), 0);
    EXPECT_EQ(package->GetViewerNames(), QStringLiteral("TViewerA, TViewerB"));
    EXPECT_EQ(fakePackage({})->GetViewerNames(), QString());

    EXPECT_TRUE(package->HasViewer(QStringLiteral("TVIEWERB")));
    EXPECT_FALSE(package->HasViewer(QStringLiteral("TViewerC")));
    // A package built from viewer classes alone has no extension.
    EXPECT_EQ(package->GetExtension(), nullptr);

    // The table id in data is handed to the viewer maker. The lookup ignores case, while the
    // viewer made keeps the spelling its class was registered with; an unknown class gives
    // nullptr, not an error.
    TKavLoadablePackageViewerData data;
    data.SetTableId(42);
    auto *viewer =
        dynamic_cast<FakeViewer *>(package->CreateViewer(QStringLiteral("tviewerb"), data));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->className, QStringLiteral("TViewerB"));
    EXPECT_EQ(viewer->tableId, 42);
    EXPECT_EQ(package->CreateViewer(QStringLiteral("TViewerC"), data), nullptr);

    // A class without a maker function is refused with this EKavError.
    EXPECT_EQ(errorOf([&] {
                  package->AddViewer({QStringLiteral("TNoMaker"), {}});
              }),
              QStringLiteral("Klarte ikkje å legge viewer til viewerliste"));
}

TEST(PackageObject, MayBeUnloadedOnlyWhenNothingElseHoldsItOrItsHandlers)
{
    auto package = fakePackage({QStringLiteral("TViewer")});
    // CanUnload holds only while this shared_ptr is the sole owner. CheckRefCount raises an
    // EKavError naming the object's address, its class and the owner count once a second owner
    // exists.
    EXPECT_TRUE(package->CanUnload());
    EXPECT_NO_THROW(package->CheckRefCount());
    {
        // A second copy raises the owner count to 2 until the block ends.
        auto host = package;
        EXPECT_FALSE(package->CanUnload());
        const QString error = errorOf([&] { package->CheckRefCount(); });
        EXPECT_TRUE(error.contains(QStringLiteral("Reference count for object 0x")));
        EXPECT_TRUE(error.contains(QStringLiteral(", classname TKavDynamicLoadPackage, is 2")))
            << error.toStdString();
    }
    EXPECT_TRUE(package->CanUnload());

    auto handler = std::make_shared<NoHandler>();
    package->AddOperationNameHandler(QStringLiteral("Op"), handler);
    // A handler the package holds also blocks unloading while anyone else owns it.
    EXPECT_FALSE(package->CanUnload()); // the test holds the handler too
    handler.reset();
    EXPECT_TRUE(package->CanUnload());
}

TEST(PackageObject, BindsItsHandlersInTheOrderAddedAndTracesItsEnd)
{
    RecordingApplication app;
    auto package = fakePackage({QStringLiteral("TOne"), QStringLiteral("TTwo")});
    package->AddOperationNameHandler(QStringLiteral("Merge"), std::make_shared<NoHandler>());
    package->AddOperationNameHandler(QStringLiteral("Split"), std::make_shared<NoHandler>());
    package->AddOperationNameHandler(QStringLiteral("Merge"), std::make_shared<NoHandler>());
    // A handler with an empty name or no object is refused with an error and not counted, so the
    // count stays 3.
    EXPECT_FALSE(errorOf([&] {
                     package->AddOperationNameHandler(QString(), std::make_shared<NoHandler>());
                 }).isEmpty());
    EXPECT_FALSE(
        errorOf([&] { package->AddOperationNameHandler(QStringLiteral("X"), nullptr); }).isEmpty());
    EXPECT_EQ(package->OperationHandlerCount(), 3);

    package->RegisterOperations(app);
    // Handlers are bound in the order added, and a repeated name is bound again rather than
    // merged.
    EXPECT_EQ(app.bound, (QStringList{QStringLiteral("Merge"), QStringLiteral("Split"),
                                      QStringLiteral("Merge")}));
    // Dropping the references RecordingApplication took leaves the package as the sole holder of
    // its handlers.
    app.handlers.clear();

    // Only trace lines written after this point are counted, since the file holds the whole run's
    // trace.
    const qsizetype before = hostTraceLines().size();
    package.reset();
    // Destroying the package traces one line listing its viewer names.
    EXPECT_EQ(hostTraceCount(QStringLiteral("Sletter dynamisk pakke TOne, TTwo"), before), 1);
}

// ---------------------------------------------------------------- modules

TEST(ViewerModule, HandsOutItsPackageAndChecksAtItsEndThatTheHostLetGo)
{
    RecordingApplication app;
    TKavViewerModule module(QStringLiteral("KAVSomeViewers.bpl"));
    module.RegisterViewerClass(fakeViewerClass(QStringLiteral("TSomeViewer")));
    module.Package()->AddOperationNameHandler(QStringLiteral("Op"), std::make_shared<NoHandler>());

    // RegisterPackage binds the package's handlers with the host and hands back the module's own
    // package.
    IKAVDynamicLoadPackagePtr held = module.RegisterPackage(app);
    EXPECT_EQ(held, module.Package());
    EXPECT_EQ(app.bound, QStringList{QStringLiteral("Op")});
    app.handlers.clear();

    // While another owner exists, UnRegisterPackage returns false and keeps the package. Finalize
    // raises the owner-count error instead.
    EXPECT_FALSE(module.UnRegisterPackage()); // the host still holds it
    EXPECT_NE(module.Package(), nullptr);
    EXPECT_TRUE(errorOf([&] {
                    module.Finalize();
                }).contains(QStringLiteral("classname TKavDynamicLoadPackage, is 2")));
    held.reset();
    // Once only the module holds the package, Finalize releases it, and a second Finalize does
    // nothing.
    EXPECT_NO_THROW(module.Finalize());
    EXPECT_EQ(module.Package(), nullptr);
    EXPECT_NO_THROW(module.Finalize());

    TKavViewerModule other(QStringLiteral("KAVOther.bpl"));
    // A module that never registered a class or handed out a package agrees at once.
    EXPECT_TRUE(other.UnRegisterPackage());
    EXPECT_EQ(other.Package(), nullptr);
}

// Each init routine registers one class on the module it is given; the entries below pair one with
// a module file name.
void initFirst(TKavViewerModule &module)
{
    module.RegisterViewerClass(fakeViewerClass(QStringLiteral("TFirstViewer")));
}

void initSecond(TKavViewerModule &module)
{
    module.RegisterViewerClass(fakeViewerClass(QStringLiteral("TSecondViewer")));
}

TEST(ViewerModules, RegisterInListOrderUnderTheirUpperCasedNamesAndPassTheShutdownCheck)
{
    RecordingApplication app;
    InitializeViewerDefinitions(app, {});
    const std::vector<TKavViewerModuleEntry> list = {{"KAVFirst.bpl", &initFirst},
                                                     {"KAVSecond.bpl", &initSecond}};
    // One module is made per entry, in list order, and each package entry is stored under its file
    // name in upper case. IndexOfPackage compares that stored name as given, so the mixed-case
    // name gives -1.
    auto modules = KavRegisterViewerModules(app, list);
    ASSERT_EQ(modules->Count(), 2);
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    ASSERT_EQ(packages.Count(), 2);
    EXPECT_EQ(packages.Package(0)->FileName(), QStringLiteral("KAVFIRST.BPL"));
    EXPECT_EQ(packages.Package(1)->FileName(), QStringLiteral("KAVSECOND.BPL"));
    EXPECT_EQ(packages.Package(1)->GetPackageInterface()->GetViewerNames(),
              QStringLiteral("TSecondViewer"));
    EXPECT_EQ(packages.IndexOfPackage(QStringLiteral("KAVSecond.bpl")), -1);

    // Finalising empties the host's package list first; a package still held
    // elsewhere then fails the check.
    IKAVDynamicLoadPackagePtr held = packages.Package(1)->GetPackageInterface();
    EXPECT_TRUE(errorOf([&] {
                    modules->Finalize();
                }).contains(QStringLiteral("classname TKavDynamicLoadPackage, is 2")));
    // The host's list is empty even though Finalize raised.
    EXPECT_EQ(KavLoadablePackageList().Count(), 0);
    held.reset();

    // Modules destroyed without Finalize keep the same order: the check holds.
    auto again = KavRegisterViewerModules(app, list);
    EXPECT_EQ(KavLoadablePackageList().Count(), 2);
    const qsizetype before = hostTraceLines().size();
    again.reset();
    EXPECT_EQ(KavLoadablePackageList().Count(), 0);
    // With nothing held elsewhere, destroying the modules traces no owner-count line.
    for (const QString &line : hostTraceLines().mid(before))
        EXPECT_FALSE(line.contains(QStringLiteral("Reference count"))) << line.toStdString();

    // One held elsewhere then is traced, not raised.
    auto leaking = KavRegisterViewerModules(app, list);
    // Package 0 gets a second owner before the modules are destroyed without Finalize.
    held = KavLoadablePackageList().Package(0)->GetPackageInterface();
    const qsizetype beforeLeak = hostTraceLines().size();
    EXPECT_NO_THROW(leaking.reset());
    bool traced = false;
    for (const QString &line : hostTraceLines().mid(beforeLeak))
        traced = traced || line.contains(QStringLiteral("classname TKavDynamicLoadPackage, is 2"));
    EXPECT_TRUE(traced);
    held.reset();
    // Tests that initialise the registry directly finalise it themselves, as
    // ScopedViewerDefinitions does in its destructor.
    FinalizeViewerDefinitions();
}

// Registers a class and then raises, so the module is left half made.
void initFailing(TKavViewerModule &module)
{
    module.RegisterViewerClass(fakeViewerClass(QStringLiteral("THalfViewer")));
    throw EKavError(QStringLiteral("mangler ressurs"));
}

void initShared(TKavViewerModule &module)
{
    module.RegisterViewerClass(fakeViewerClass(QStringLiteral("TSharedFrame")));
}

TEST(ViewerModules, AModuleWhoseInitRaisesIsShownAndLeftOutAndTheOthersRegister)
{
    RecordingApplication app;
    InitializeViewerDefinitions(app, {});
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    // The scripted presenter answers the single dialog with button 0.
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    const std::vector<TKavViewerModuleEntry> list = {{"KAVFirst.bpl", &initFirst},
                                                     {"KAVBroken.bpl", &initFailing},
                                                     {"KAVSecond.bpl", &initSecond}};
    // Entries in the second list get a module and their classes but never a package entry in the
    // host.
    const std::vector<TKavViewerModuleEntry> unregistered = {{"KAVShared", &initShared}};
    auto modules = KavRegisterViewerModules(app, list, unregistered);
    ASSERT_EQ(presenter->shown.size(), 1);
    // The dialog names both the failing module's file and its error text.
    EXPECT_TRUE(presenter->shown.at(0).text.contains(QStringLiteral("KAVBroken.bpl")));
    EXPECT_TRUE(presenter->shown.at(0).text.contains(QStringLiteral("mangler ressurs")));

    TKavLoadablePackageList &packages = KavLoadablePackageList();
    ASSERT_EQ(packages.Count(), 2);
    EXPECT_EQ(packages.Package(0)->FileName(), QStringLiteral("KAVFIRST.BPL"));
    EXPECT_EQ(packages.Package(1)->FileName(), QStringLiteral("KAVSECOND.BPL"));

    // The shared module is made and holds its class, but never reaches the
    // host, and is finalised with the others.
    ASSERT_EQ(modules->Count(), 3);
    // Three modules are kept: the two registered ones and the shared one, as Module(2). The broken
    // module is not among them.
    EXPECT_EQ(modules->Module(2).Package()->GetViewerNames(), QStringLiteral("TSharedFrame"));
    EXPECT_EQ(packages.IndexOfPackage(QStringLiteral("KAVSHARED")), -1);
    EXPECT_NO_THROW(modules->Finalize());
    // Finalize releases the shared module's package too.
    EXPECT_EQ(modules->Module(2).Package(), nullptr);
    FinalizeViewerDefinitions();
}

TEST(ViewerModules, TheProgramsModulesRegisterInTheirOrderWithTheGenericViewerLast)
{
    RecordingApplication app;
    InitializeViewerDefinitions(app, {});
    // Without an explicit list the program's own modules are registered, and the generic viewer
    // comes last.
    auto modules = KavRegisterViewerModules(app);
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    QStringList names;
    for (int i = 0; i < packages.Count(); ++i)
        names.append(packages.Package(i)->FileName());
    // Every module is linked into this build: all of them, in the program's order.
    const QStringList order = {
        QStringLiteral("KAVFELLESVIEWER.BPL"),           QStringLiteral("KAVBIBLIOGRAFI.BPL"),
        QStringLiteral("KAVTRANSLATIONPACKAGE.BPL"),     QStringLiteral("KAVMORLEND.BPL"),
        QStringLiteral("KAVMAGASINPACKAGE.BPL"),         QStringLiteral("KAVSYSTEMSAKPACKAGE.BPL"),
        QStringLiteral("KAVMUSEUMSYSTEMSAKPACKAGE.BPL"), QStringLiteral("KAVNERBINFO.BPL"),
        QStringLiteral("KAVGENERICVIEWER.BPL")};
    EXPECT_EQ(names, order);
    // The media-group module is made, never registered.
    EXPECT_EQ(modules->Count(), packages.Count() + 1);
    // The module made but never registered sits last in the module list, one more than the package
    // entries.
    EXPECT_EQ(modules->Module(modules->Count() - 1).Package()->GetViewerNames(),
              QStringLiteral("TfraMediaGruppeEnhet_Enkel"));
    EXPECT_NO_THROW(modules->Finalize());
    FinalizeViewerDefinitions();
}

// ---------------------------------------------------------------- package entries

TEST(PackageEntry, LoadsAModuleFromItsFileRegistersItAndUnloadsIt)
{
    RecordingApplication app;
    ScopedViewerDefinitions registry(app);
    const QString path = QStringLiteral(KAV_TEST_VIEWER_MODULE);
    // An entry made from a name and a path loads nothing until it is first asked for its package,
    // and its FileName is the name in upper case.
    auto entry = std::make_unique<TKavLoadablePackage>(QStringLiteral("TestViewerModule.so"), path);
    EXPECT_EQ(entry->FileName(), QStringLiteral("TESTVIEWERMODULE.SO"));
    EXPECT_FALSE(entry->IsModuleLoaded());

    const qsizetype before = hostTraceLines().size();
    // The first request loads the library, traces "Laster pakke: " with the path, and calls the
    // library's RegisterPackage, which binds "ModuleRegistered" with this host.
    const IKAVDynamicLoadPackagePtr package = entry->GetPackageInterface();
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(entry->IsModuleLoaded());
    EXPECT_EQ(hostTraceCount(QStringLiteral("Laster pakke: ") + path, before), 1);
    EXPECT_TRUE(package->HasViewer(QStringLiteral("tmoduleviewer")));
    EXPECT_EQ(app.bound, QStringList{QStringLiteral("ModuleRegistered")});
    EXPECT_EQ(entry->GetPackageInterface(), package); // loaded once

    // While anyone holds the package the module stays; once the entry lets go
    // the module agrees to be unloaded and its package object goes.
    entry->UnloadPackageModule();
    // After UnloadPackageModule the entry reports no module loaded, while the package held here
    // still answers.
    EXPECT_FALSE(entry->IsModuleLoaded());
    EXPECT_TRUE(package->HasViewer(QStringLiteral("TModuleViewer")));
}

TEST(PackageEntry, NamesTheFileOrTheRoutineThatCouldNotBeLoaded)
{
    RecordingApplication app;
    ScopedViewerDefinitions registry(app);
    const QString missing = QStringLiteral("/nonexistent/KAVMissing.so");
    TKavLoadablePackage absent(QStringLiteral("KAVMissing.so"), missing);
    // Loading a missing file raises an error naming the path, and the entry stays unloaded.
    EXPECT_EQ(errorOf([&] { absent.GetPackageInterface(); }),
              QStringLiteral("Kan ikke laste pakke [%1]").arg(missing));
    EXPECT_FALSE(absent.IsModuleLoaded());

    const QString plain = QStringLiteral(KAV_TEST_PLAIN_LIBRARY);
    TKavLoadablePackage noRoutines(QStringLiteral("libz.so"), plain);
    // A library without the RegisterPackage routine raises an error naming both the routine and
    // the path.
    EXPECT_EQ(errorOf([&] { noRoutines.LoadPackageModule(); }),
              QStringLiteral("Kan ikke finne prosedyre [RegisterPackage] i pakke [%1]").arg(plain));

    // A linked module's entry never loads anything.
    auto linked = fakePackage({QStringLiteral("TLinked")});
    // An entry made from a package object rather than a path returns that object and never loads
    // or reports a module.
    TKavLoadablePackage entry(QStringLiteral("KAVLinked.bpl"), linked);
    EXPECT_NO_THROW(entry.LoadPackageModule());
    EXPECT_EQ(entry.GetPackageInterface(), linked);
    EXPECT_FALSE(entry.IsModuleLoaded());
}

TEST(PackageEntry, LoadingBeforeTheRegistryIsInitialisedIsAnError)
{
    TKavLoadablePackage entry(QStringLiteral("KAVMissing.so"),
                              QStringLiteral("/nonexistent/KAVMissing.so"));
    // With no registry initialised, loading is refused with EKavAssertion before the file is
    // tried.
    EXPECT_THROW(entry.LoadPackageModule(), EKavAssertion);
}

// ---------------------------------------------------------------- idle handlers

struct IdleTarget
{
    int calls = 0;
    bool done = true;
    // Reports the target's done flag through Done; OnOtherIdle only counts and leaves Done
    // untouched.
    void OnIdle(bool &Done)
    {
        ++calls;
        Done = done;
    }
    void OnOtherIdle(bool &) { ++calls; }
};

TEST(IdleHandlers, KeepOneEntryPerObjectAndMethodAndAllRun)
{
    IdleTarget a, b;
    TKavIdleHandlerList list;
    // Adding the same object and method twice keeps one entry. Another method on the same object,
    // or the same method on another object, adds a new entry.
    list.Add(KavIdleEvent<&IdleTarget::OnIdle>(&a));
    list.Add(KavIdleEvent<&IdleTarget::OnIdle>(&a));
    EXPECT_EQ(list.Count(), 1);
    list.Add(KavIdleEvent<&IdleTarget::OnOtherIdle>(&a));
    list.Add(KavIdleEvent<&IdleTarget::OnIdle>(&b));
    EXPECT_EQ(list.Count(), 3);

    a.done = false;
    // Run calls every entry even after one reports not done, so a is called twice and b once, and
    // it returns false if any reports not done.
    EXPECT_FALSE(list.Run());
    EXPECT_EQ(a.calls, 2);
    EXPECT_EQ(b.calls, 1);
    a.done = true;
    // A handler that leaves Done untouched does not stop Run from returning true, and an empty
    // list also gives true.
    EXPECT_TRUE(list.Run());

    // Remove finds an entry by the same object and method pair that Add used.
    list.Remove(KavIdleEvent<&IdleTarget::OnIdle>(&a));
    EXPECT_EQ(list.Count(), 2);
    list.Remove(KavIdleEvent<&IdleTarget::OnOtherIdle>(&a));
    list.Remove(KavIdleEvent<&IdleTarget::OnIdle>(&b));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.Run());
}

// ---------------------------------------------------------------- choosing a connection

namespace {

struct Row
{
    // One table-viewer connection as read: table id, viewer class, package file name and priority.
    int table;
    const char *viewer;
    const char *package;
    int priority;
};

struct ChoiceCase
{
    const char *name;
    std::vector<Row> rows; // in the order read
    const char *byName;    // the viewer asked for; "" for the best
    // An empty string means none.
    const char *chosen;    // the viewer chosen; "" for none
};

// Packages KAVP1.BPL (TV1, TV2) and KAVP2.BPL (TV3); table 10 is asked.
const ChoiceCase choiceCases[] = {
    {"smaller priority wins",
     {{10, "TV1", "KAVP1.BPL", 10}, {10, "TV2", "KAVP1.BPL", 5}},
     "",
     "TV2"},
    {"equal priority: first read",
     {{10, "TV1", "KAVP1.BPL", 5}, {10, "TV2", "KAVP1.BPL", 5}},
     "",
     "TV1"},
    {"unknown package never chosen",
     {{10, "TV1", "KAVNONE.BPL", 1}, {10, "TV2", "KAVP1.BPL", 9}},
     "",
     "TV2"},
    {"unknown class never chosen",
     {{10, "TVX", "KAVP1.BPL", 1}, {10, "TV3", "KAVP2.BPL", 9}},
     "",
     "TV3"},
    {"class in another package", {{10, "TV3", "KAVP1.BPL", 1}}, "", ""},
    {"package id in lower case", {{10, "TV1", "kavp1.bpl", 1}}, "", ""},
    {"other tables do not count", {{11, "TV1", "KAVP1.BPL", 1}}, "", ""},
    {"by name beats priority",
     {{10, "TV1", "KAVP1.BPL", 9}, {10, "TV2", "KAVP1.BPL", 1}},
     "tv1",
     "TV1"},
    {"by name, smallest priority of that name",
     {{10, "TV1", "KAVP1.BPL", 9}, {10, "TV1", "KAVP1.BPL", 2}, {10, "TV2", "KAVP1.BPL", 1}},
     "TV1",
     "TV1"},
    {"by name, none of that name", {{10, "TV1", "KAVP1.BPL", 1}}, "TV2", ""},
    {"no rows", {}, "", ""},
};

} // namespace

class ConnectionChoice : public ::testing::TestWithParam<ChoiceCase>
{};

// The package entries are added as "KAVP1.BPL" and "kavp2.bpl". Rows naming KAVP2.BPL still find
// the second, because entry names are stored in upper case, while a row's package id in lower case
// never matches.
TEST_P(ConnectionChoice, FollowsAvailabilityPriorityAndName)
{
    const ChoiceCase &c = GetParam();
    RecordingApplication app;
    ScopedViewerDefinitions registry(app);
    KavLoadablePackageList().Add(std::make_unique<TKavLoadablePackage>(
        QStringLiteral("KAVP1.BPL"), fakePackage({QStringLiteral("TV1"), QStringLiteral("TV2")})));
    KavLoadablePackageList().Add(std::make_unique<TKavLoadablePackage>(
        QStringLiteral("kavp2.bpl"), fakePackage({QStringLiteral("TV3")})));
    TKavTableViewerConnectionList &connections = KavTableViewerConnectionList();
    for (const Row &row : c.rows)
        connections.Add(std::make_unique<TKavTableViewerConnection>(
            row.table, QString::fromUtf8(row.viewer), QString::fromUtf8(row.package),
            row.priority));

    // With an empty name, the available row with the smallest priority wins, and the first one
    // read wins a tie. With a name, matched ignoring case, only rows of that viewer count, and
    // nullptr means no row qualifies.
    const TKavTableViewerConnection *chosen =
        connections.FindConnection(10, QString::fromUtf8(c.byName));
    EXPECT_EQ(chosen ? chosen->ViewerId() : QString(), QString::fromUtf8(c.chosen));
    if (!chosen)
        return;
    // The viewer comes from the chosen connection's package, for the table asked.
    madeViewers().clear();
    IKAVObjectViewer *viewer =
        KavCreateViewer(nullptr, nullptr, 10, QString::fromUtf8(c.byName), {});
    auto *fake = dynamic_cast<FakeViewer *>(viewer);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->className, QString::fromUtf8(c.chosen));
    EXPECT_EQ(fake->tableId, 10);
}

// Test names may hold only letters, digits and underscores in gtest, so every other character
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Registry, ConnectionChoice, ::testing::ValuesIn(choiceCases),
                         [](const auto &info) {
                             QString name = QString::fromUtf8(info.param.name);
                             name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                          QStringLiteral("_"));
                             return name.toStdString();
                         });

TEST(ConnectionChoiceTrace, NamesTheUnknownPackageAndTheUnknownClass)
{
    RecordingApplication app;
    ScopedViewerDefinitions registry(app);
    KavLoadablePackageList().Add(std::make_unique<TKavLoadablePackage>(
        QStringLiteral("KAVP1.BPL"), fakePackage({QStringLiteral("TV1")})));
    const qsizetype before = hostTraceLines().size();
    // An unavailable connection traces one line naming either the package it cannot find or the
    // class missing from that package.
    EXPECT_FALSE(
        TKavTableViewerConnection(10, QStringLiteral("TV1"), QStringLiteral("KAVNONE.BPL"), 1)
            .IsAvailable());
    EXPECT_FALSE(
        TKavTableViewerConnection(10, QStringLiteral("TVX"), QStringLiteral("KAVP1.BPL"), 1)
            .IsAvailable());
    EXPECT_EQ(hostTraceCount(
                  QStringLiteral("Kan ikkje finne pakken [KAVNONE.BPL] for viewer [TV1]"), before),
              1);
    EXPECT_EQ(
        hostTraceCount(QStringLiteral("Kan ikkje finne viewer [TVX] i pakken [KAVP1.BPL]"), before),
        1);
}

TEST(RegistryTrace, InitialisingTracesTheRegistryMadeAnewAfterTheOldOnesEnd)
{
    RecordingApplication app;
    qsizetype before = hostTraceLines().size();
    {
        ScopedViewerDefinitions registry(app);
        const QStringList lines = hostTraceLines().mid(before);
        const qsizetype running =
            lines.indexOf(QStringLiteral("Kjører InitializeViewerDefinitions"));
        // InitializeViewerDefinitions traces the "Kjører" line, then the registry's "Initaliserer"
        // line right after it, exactly once.
        ASSERT_GE(running, 0);
        EXPECT_EQ(lines.indexOf(QStringLiteral("Initaliserer KAVF_UViewerDefinitions")),
                  running + 1);
        EXPECT_EQ(lines.count(QStringLiteral("Initaliserer KAVF_UViewerDefinitions")), 1);

        // Initialised again: the old registry's end comes first.
        before = hostTraceLines().size();
        // Initialising again while a registry exists finalises the old one first, so its
        // finalization line comes before the new "Initaliserer"; the scope's destructor then
        // finalises the second registry.
        InitializeViewerDefinitions(app, {});
        const QStringList again = hostTraceLines().mid(before);
        const qsizetype end = again.indexOf(
            QRegularExpression(QStringLiteral(".*finalization KAVF_UViewerDefinitions.*")));
        const qsizetype made =
            again.indexOf(QStringLiteral("Initaliserer KAVF_UViewerDefinitions"));
        ASSERT_GE(end, 0);
        EXPECT_GT(made, end);
    }
}

// ---------------------------------------------------------------- the "p" switch

TEST(PackageSwitch, IsReadFromTheArgumentsAndKeepsOnlyThatPackagesRows)
{
    RecordingApplication app;
    struct Case
    {
        QStringList arguments;
        QString filter;
    };
    // The switch is read as "-p" or "/P" followed by its value, whose letter case is kept. A
    // trailing "-p" with no value gives no filter, and the value is kept verbatim.
    const Case cases[] = {
        {{}, QString()},
        {{QStringLiteral("-p"), QStringLiteral("kavp1.bpl")}, QStringLiteral("kavp1.bpl")},
        {{QStringLiteral("/P"), QStringLiteral("KAVP2.BPL")}, QStringLiteral("KAVP2.BPL")},
        {{QStringLiteral("-u"), QStringLiteral("x"), QStringLiteral("-p")}, QString()},
        // The value is data: it is only ever compared with package ids.
        {{QStringLiteral("-p"), QStringLiteral("X' or '1'='1")}, QStringLiteral("X' or '1'='1")},
    };
    for (const Case &c : cases) {
        // Each iteration's registry is destroyed before the next one is made.
        ScopedViewerDefinitions registry(app, c.arguments);
        EXPECT_EQ(KavViewerPackageFilter(), c.filter) << c.arguments.join(' ').toStdString();
    }

    // The fifth argument is a package filter compared with the row's package id ignoring case. A
    // match keeps the row's fields; otherwise viewer and package are blanked and priority becomes
    // -1, while the table id stays.
    const TKavTableViewerConnection kept(10, QStringLiteral("TV1"), QStringLiteral("KAVP1.BPL"), 7,
                                         QStringLiteral("kavp1.bpl"));
    EXPECT_EQ(kept.ViewerId(), QStringLiteral("TV1"));
    EXPECT_EQ(kept.PackageId(), QStringLiteral("KAVP1.BPL"));
    EXPECT_EQ(kept.Priority(), 7);
    const TKavTableViewerConnection blank(10, QStringLiteral("TV1"), QStringLiteral("KAVP1.BPL"), 7,
                                          QStringLiteral("KAVP2.BPL"));
    EXPECT_EQ(blank.ViewerId(), QString());
    EXPECT_EQ(blank.PackageId(), QString());
    EXPECT_EQ(blank.Priority(), -1);
    EXPECT_EQ(blank.TableId(), 10);

    ScopedViewerDefinitions registry(app);
    KavLoadablePackageList().Add(std::make_unique<TKavLoadablePackage>(
        QStringLiteral("KAVP1.BPL"), fakePackage({QStringLiteral("TV1")})));
    // Availability is judged against the package list of the registry now in place; the blanked
    // row is never available.
    EXPECT_TRUE(kept.IsAvailable());
    EXPECT_FALSE(blank.IsAvailable());
}

// ---------------------------------------------------------------- the factory's reading

TEST(ViewerFactory, ReadsTheRegistryWhenItHasNoConnectionsAndShowsAFailedRead)
{
    RecordingApplication app;
    ScopedViewerDefinitions registry(app);
    KavLoadablePackageList().Add(std::make_unique<TKavLoadablePackage>(
        QStringLiteral("KAVP1.BPL"), fakePackage({QStringLiteral("TV1")})));
    TKAV_MetaController *controller = nullptr;

    int reads = 0;
    const auto reread = [&] {
        ++reads;
        KavTableViewerConnectionList().Add(std::make_unique<TKavTableViewerConnection>(
            10, QStringLiteral("TV1"), QStringLiteral("KAVP1.BPL"), 1));
    };
    // The reread function is called only while the connection list is empty, so two creations read
    // once between them; table 11 has no connection and gets nullptr.
    EXPECT_NE(KavCreateViewer(nullptr, controller, 10, QString(), reread), nullptr);
    EXPECT_NE(KavCreateViewer(nullptr, controller, 10, QString(), reread), nullptr);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(KavCreateViewer(nullptr, controller, 11, QString(), reread), nullptr);

    // Forgetting the connections keeps the packages.
    KavUnRegisterViewers();
    EXPECT_EQ(KavTableViewerConnectionList().Count(), 0);
    EXPECT_EQ(KavLoadablePackageList().Count(), 1);

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    const auto failing = [] {
        throw EKavError(QStringLiteral("relation \"app__tabell_viewer\" does not exist"));
    };
    // A reread that raises is caught: its message is shown in a dialog, answered here with button
    // 0, and no viewer is made.
    EXPECT_EQ(KavCreateViewer(nullptr, controller, 10, QString(), failing), nullptr);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).text,
              QStringLiteral("relation \"app__tabell_viewer\" does not exist"));
}
