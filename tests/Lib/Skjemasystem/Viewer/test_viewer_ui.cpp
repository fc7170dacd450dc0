// The object viewer base frame on a fresh demo database: how frames are
// named, made for a table and refused, the browser plumbing and the defaults a
// viewer inherits, the trace of its destruction, and a frame docked into the
// search window by the GUI controller.

#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/Lib/Skjemasystem/Viewer/ViewerTestClasses.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Every frame the tests make for a table is made for this one, and f->table(kRevision) is the
// table they expect the frame to keep.
constexpr int kRevision = 101;   // "Magasinrevisjon", an object table of the demo
// Asking for this id makes CreateForTable and a class entry's Create throw EKavAssertion.
constexpr int kNoTable = 987654; // no table has this id

// The whole program traces into a file of its own, so that the destruction
// trace of a frame can be read back. Set before anything traces: the trace
// facility reads its target once, on first use.
QString &traceFile()
{
    // As a function-local static, the directory is made on the first call, which traceConfigured
    // forces, and it lasts until the program exits, so the trace file stays readable after every
    // test.
    static QTemporaryDir dir;
    static QString path = dir.filePath(QStringLiteral("trace.txt"));
    return path;
}
// The lambda runs once, while this file's globals are initialised, which is before main and any
// test; the bool exists only so that it runs.
const bool traceConfigured = [] {
    qputenv("KAV_TRACE", traceFile().toUtf8());
    return true;
}();

// The trace lines without time, thread and indentation ("<< text" for an end).
QStringList traceLines()
{
    // If nothing has traced yet there is no file to open, and the empty list then makes the
    // destruction test's lastIndexOf fail with an empty dump.
    QFile file(traceFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    const QStringList raw = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : raw) {
        // Everything up to and including the first "] " is cut, and trim removes the indentation
        // left after it; the empty piece that split leaves after the final newline has no bracket
        // and is dropped.
        const qsizetype bracket = line.indexOf(QLatin1String("] "));
        if (bracket >= 0)
            lines << line.mid(bracket + 2).trimmed();
    }
    return lines;
}

// The number at the end of a frame's name (-1 when the prefix differs).
int numberOf(const QObject *frame, const QString &prefix)
{
    // For example, "KavObjectViewerFrame12" with the prefix "KavObjectViewerFrame" gives 12, while
    // "TestViewer12" gives -1.
    const QString name = frame->objectName();
    if (!name.startsWith(prefix))
        return -1;
    bool ok = false;
    // A name that is only the prefix, or one with non-digits after it, fails toInt and gives -1 as
    // well.
    const int n = name.mid(prefix.size()).toInt(&ok);
    return ok ? n : -1;
}

// One demo database and an active controller for every test (none of them
// changes the database).
class ViewerFrame : public ::testing::Test
{
protected:
    // Built once for the whole suite and shared by every test through the statics db and f.
    static void SetUpTestSuite()
    {
        db = new TestDatabase;
        f = new ControllerFixture(*db, -1);
    }
    static void TearDownTestSuite()
    {
        // The controller fixture is deleted before the database it was built on.
        delete f;
        f = nullptr;
        delete db;
        db = nullptr;
    }

    // Each test gets a fresh scripted presenter, installed for its duration. TearDown ends the
    // scope explicitly so the presenter is no longer installed once the test is over.
    void SetUp() override { scope = std::make_unique<ScopedDialogPresenter>(presenter); }
    void TearDown() override { scope.reset(); }

    // Frames are parented to the fixture's owner widget, so every frame a test leaves behind is
    // deleted with the fixture.
    TTestViewer *make()
    {
        return TTestViewer::CreateForTable<TTestViewer>(&owner, ctrl(), kRevision);
    }
    static TKAV_MetaController *ctrl() { return f->controller.get(); }

    static TestDatabase *db;
    static ControllerFixture *f;
    QWidget owner;
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    std::unique_ptr<ScopedDialogPresenter> scope;
};

TestDatabase *ViewerFrame::db = nullptr;
ControllerFixture *ViewerFrame::f = nullptr;

} // namespace

TEST_F(ViewerFrame, FramesOfEveryClassShareOneCounterAndAreNamedAfterTheirClass)
{
    // The first probe fixes where the shared counter stands, because earlier tests have already
    // used up numbers.
    auto *base = new TKavObjectViewerFrame(&owner);
    const int first = numberOf(base, QStringLiteral("KavObjectViewerFrame"));
    ASSERT_GT(first, 0) << base->objectName().toStdString();

    TTestViewer *made = make();
    auto *direct = new TTestViewer(&owner);
    auto *forgetful =
        TKavObjectViewerFrame::CreateForTable<TForgetfulViewer>(&owner, ctrl(), kRevision);
    auto *base2 = new TKavObjectViewerFrame(&owner);

    struct Case
    {
        TKavObjectViewerFrame *frame;
        QString className;
        int number;
    };
    // Five frames of three classes take consecutive numbers, so one counter serves them all. Each
    // name is the class name without its leading T plus the number: if first were 7, the
    // TTestViewer made by make() would be "TestViewer8".
    const Case cases[] = {
        {base, QStringLiteral("TKavObjectViewerFrame"), first},
        {made, QStringLiteral("TTestViewer"), first + 1},
        {direct, QStringLiteral("TTestViewer"), first + 2},
        {forgetful, QStringLiteral("TForgetfulViewer"), first + 3},
        {base2, QStringLiteral("TKavObjectViewerFrame"), first + 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className.toStdString());
        EXPECT_EQ(c.frame->ClassName(), c.className);
        EXPECT_EQ(c.frame->objectName(), c.className.mid(1) + QString::number(c.number));
        EXPECT_EQ(c.frame->parentWidget(), &owner);
        // Every class gets the same default size. The frame is its own control.
        EXPECT_EQ(c.frame->size(), QSize(443, 270));
        EXPECT_EQ(c.frame->GetControl(), c.frame);
    }
}

TEST_F(ViewerFrame, CreateForTableKeepsTheTableAndRunsTheDescendantsStepAfterTheBase)
{
    TTestViewer *viewer = make();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->Table(), f->table(kRevision));
    // Because the override reads Table() after calling the base InitForTable, an equal value shows
    // the base has already stored the table when the descendant's step runs.
    EXPECT_EQ(viewer->tableAfterBase, f->table(kRevision));
    EXPECT_EQ(viewer->parentWidget(), &owner);
    EXPECT_FALSE(viewer->GetBrowser());

    // A frame made without CreateForTable has no table.
    TKavObjectViewerFrame plain(nullptr);
    EXPECT_EQ(plain.Table(), nullptr);
}

TEST_F(ViewerFrame, CreateForTableRefusesAMissingControllerOrTableAndLeavesNoFrame)
{
    // The controller is not activated, which gives the "controller without a model" case.
    ControllerFixture inactive(*db, -1, /*activate=*/false);
    struct Case
    {
        const char *what;
        TKAV_MetaController *controller;
        int tableID;
        bool frameMade; // constructed (and deleted again) before the failure
    };
    const Case cases[] = {
        {"no controller", nullptr, kRevision, false},
        {"unknown table", ctrl(), kNoTable, true},
        {"controller without a model", inactive.controller.get(), kRevision, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A throwaway base frame probes the counter before and after each attempt. Example: if the
        // probe before gets 20 and the failed call built and deleted a frame numbered 21, the
        // probe after gets 22, so the difference is 2; with no controller, no frame is built and
        // the probe after gets 21.
        const int before =
            numberOf(new TKavObjectViewerFrame(&owner), QStringLiteral("KavObjectViewerFrame"));
        // Counted after the first probe, which itself stays as a child of owner.
        const int childrenBefore = int(owner.children().size());
        EXPECT_THROW(
            TKavObjectViewerFrame::CreateForTable<TTestViewer>(&owner, c.controller, c.tableID),
            EKavAssertion);
        // A frame built before the failure must be gone again, not left under owner.
        EXPECT_EQ(int(owner.children().size()), childrenBefore);
        const int after =
            numberOf(new TKavObjectViewerFrame(&owner), QStringLiteral("KavObjectViewerFrame"));
        EXPECT_EQ(after - before, c.frameMade ? 2 : 1);
    }
}

TEST_F(ViewerFrame, SettingABrowserCallsTheHookAndClearingItOnlyReleasesIt)
{
    TTestViewer *viewer = make();
    const IKavDBServicesPtr services = ctrl()->GetDBServices();
    ASSERT_TRUE(services);

    // With no browser the frame has no services of its own.
    EXPECT_EQ(viewer->GetDBServices(), nullptr);
    EXPECT_EQ(viewer->GetBrowserDBServices(), nullptr);

    auto log = std::make_shared<BrowserLog>();
    auto browser = std::make_shared<FakeBrowser>(log, services);
    viewer->SetBrowser(browser);
    EXPECT_EQ(viewer->browserAssigned, 1);
    // The hook runs during SetBrowser, when the new browser's services can already be seen.
    EXPECT_EQ(viewer->servicesWhenAssigned, services);
    EXPECT_EQ(viewer->GetBrowser(), browser);
    EXPECT_EQ(viewer->GetDBServices(), services);

    // A second browser replaces the first, which the frame lets go.
    auto log2 = std::make_shared<BrowserLog>();
    std::weak_ptr<FakeBrowser> firstBrowser = browser;
    // Dropping the test's own reference leaves the frame holding the only one, so replacing that
    // browser must destroy it, which log->destroyed shows.
    browser.reset();
    viewer->SetBrowser(std::make_shared<FakeBrowser>(log2));
    EXPECT_TRUE(log->destroyed);
    EXPECT_EQ(viewer->browserAssigned, 2);
    EXPECT_EQ(viewer->GetDBServices(), nullptr); // that browser has none

    viewer->SetBrowser(nullptr);
    EXPECT_TRUE(log2->destroyed);
    // Clearing releases the browser but does not run the hook again, so the count stays at 2.
    EXPECT_EQ(viewer->browserAssigned, 2);
    EXPECT_EQ(viewer->GetBrowser(), nullptr);
    EXPECT_EQ(viewer->GetDBServices(), nullptr);
}

TEST_F(ViewerFrame, NextAndPreviousAskTheBrowserNotToSkipTheSameObject)
{
    TTestViewer *viewer = make();
    IKAVObjectViewer *asViewer = viewer;

    // Browsing without a browser is refused.
    EXPECT_THROW(asViewer->ShowNextObject(), EKavAssertion);
    EXPECT_THROW(asViewer->ShowPreviousObject(), EKavAssertion);

    auto log = std::make_shared<BrowserLog>();
    viewer->SetBrowser(std::make_shared<FakeBrowser>(log));
    // Both answers pass through unchanged. Each call asks the browser exactly once with
    // SkipSameObject false and does not touch the other direction; the log is cleared for each
    // round.
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        log->answer = answer;
        log->next.clear();
        log->previous.clear();
        EXPECT_EQ(asViewer->ShowNextObject(), answer);
        EXPECT_EQ(log->next, QList<bool>{false});
        EXPECT_TRUE(log->previous.isEmpty());
        EXPECT_EQ(asViewer->ShowPreviousObject(), answer);
        EXPECT_EQ(log->previous, QList<bool>{false});
        EXPECT_EQ(log->next.size(), 1);
    }
}

TEST_F(ViewerFrame, TheDefaultsTellTheUserRaiseOrLeaveTheAnswerAlone)
{
    TTestViewer *viewer = make();
    IKAVObjectViewer *asViewer = viewer;
    // The frame implements the visibility notification interface as well.
    auto *notification = dynamic_cast<IKAVObjectViewerVisibilityNotification *>(viewer);
    ASSERT_TRUE(notification);

    // Scripts the answer for the one dialog that the default ShowObject shows.
    presenter->answer(0);
    asViewer->ShowObject(QStringLiteral("4711"), std::make_shared<TKAVObjectViewerArgument>());
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Skal vise objekt: 4711, men vieweren er ikke ferdig ennå."));

    for (const bool createNew : {false, true}) {
        // Whatever createNew is, the default raises, and the message is the same.
        EXPECT_EQ(messageOf([&] { asViewer->ClearObject(createNew); }),
                  QStringLiteral("ClearObject er ikke implemntert for denne fremviser"));
        // Hosts tell "not offered" from a failure by its type.
        EXPECT_THROW(asViewer->ClearObject(createNew), EKavViewerNotImplemented);
    }

    for (const bool given : {true, false}) {
        // CloseQuery and both visibility notifications leave the flag as given, true or false.
        bool canClose = given;
        asViewer->CloseQuery(canClose);
        EXPECT_EQ(canClose, given);
        bool allow = given;
        notification->OnViewerBecomesVisible(allow);
        EXPECT_EQ(allow, given);
        allow = given;
        notification->OnViewerBecomesInvisible(allow);
        EXPECT_EQ(allow, given);
    }
    // Nothing but ShowObject's message reached the user.
    EXPECT_EQ(presenter->shown.size(), 1);
}

TEST_F(ViewerFrame, DestructionIsTracedAroundReleasingTheBrowserAndTheContents)
{
    // Tracing is only active if KAV_TRACE was set before the trace facility first read it.
    ASSERT_TRUE(DebugWindow().IsActive()) << "tracing to " << traceFile().toStdString();
    TTestViewer *viewer = make();
    // The child's destroyed signal traces "contents gone", so the order of teardown can be read
    // from the trace.
    auto *child = new QLabel(viewer);
    QObject::connect(child, &QObject::destroyed,
                     [] { DebugWindow().Print(QStringLiteral("contents gone")); });
    auto log = std::make_shared<BrowserLog>();
    viewer->SetBrowser(std::make_shared<FakeBrowser>(log));
    const QString name = viewer->objectName();

    delete viewer;

    const QStringList lines = traceLines();
    const QString begin = QStringLiteral(">> TKavObjectViewerFrame.Destroy [TTestViewer]");
    const QString end = QStringLiteral("<< TKavObjectViewerFrame.Destroy [TTestViewer]");
    // The trace file serves the whole program, and frames of earlier tests trace the same begin
    // line, so the last occurrence belongs to this frame.
    const qsizetype at = lines.lastIndexOf(begin);
    ASSERT_GE(at, 0) << lines.join(QLatin1Char('\n')).toStdString();
    const QStringList after = lines.mid(at);
    // The browser is released before the child widgets go, and both happen between the begin and
    // end markers. Any further trace line after the begin marker would fail the comparison.
    EXPECT_EQ(after, (QStringList{begin, QStringLiteral("browser gone"),
                                  QStringLiteral("contents gone"), end}))
        << name.toStdString();
}

TEST_F(ViewerFrame, TheClassEntryMakesFramesOfItsClassAndIsFoundByName)
{
    const QList<TKavObjectViewerFrameClass> classes = {
        KavObjectViewerFrameClass<TTestViewer>(),
        KavObjectViewerFrameClass<TKavObjectViewerFrame>(),
    };
    // The entry's name is taken from the class's meta-object.
    EXPECT_EQ(classes[0].ClassName, QStringLiteral("TTestViewer"));
    EXPECT_EQ(classes[1].ClassName, QStringLiteral("TKavObjectViewerFrame"));

    struct Case
    {
        QString name;
        int index; // -1: not found
    };
    // Lookup ignores case but needs the whole name, so "TestViewer" without its T is not found,
    // and neither is an empty name. A hit points into the given list.
    const Case cases[] = {
        {QStringLiteral("TTestViewer"), 0},
        {QStringLiteral("ttestviewer"), 0},
        {QStringLiteral("TKAVOBJECTVIEWERFRAME"), 1},
        {QStringLiteral("TestViewer"), -1},
        {QString(), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const TKavObjectViewerFrameClass *found = KavFindObjectViewerFrameClass(classes, c.name);
        EXPECT_EQ(found, c.index < 0 ? nullptr : &classes[c.index]);
    }

    // Create returns the base type; qobject_cast succeeds because TTestViewer declares Q_OBJECT.
    TKavObjectViewerFrame *frame = classes[0].Create(&owner, ctrl(), kRevision);
    auto *viewer = qobject_cast<TTestViewer *>(frame);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->Table(), f->table(kRevision));
    EXPECT_EQ(viewer->parentWidget(), &owner);
    EXPECT_THROW(classes[0].Create(&owner, ctrl(), kNoTable), EKavAssertion);
}

// The search window asks its GUI controller for a viewer, docks it, gives it
// its browser, and lets go of the browser before the frame goes with it.
TEST_F(ViewerFrame, TheSearchWindowDocksTheFrameAndClearsItsBrowserBeforeDeletingIt)
{
    KavStartQuerySystem();
    QPointer<TTestViewer> viewer;
    bool browserHeldAtDestruction = true;
    // The GUI controller fixture calls this when the window asks for a viewer. The frame is made
    // without a parent, so only docking can make the window its ancestor.
    f->gui.OnCreateViewer = [&](TKavMetaData_Table *Table, TObjectViewerState,
                                IKAVObjectViewer *&result) {
        viewer = TTestViewer::CreateForTable<TTestViewer>(nullptr, ctrl(), Table->TableID());
        // Runs in ~TTestViewer before the base destructor, so it records whether a browser was
        // still set when the window deleted the frame.
        viewer->onDestroy = [&](TTestViewer *v) {
            browserHeldAtDestruction = bool(v->GetBrowser());
        };
        result = viewer;
    };
    auto args = std::make_shared<TKavBrowseTableArguments>(f->table(kRevision), nullptr);
    TfrmObjektRedigering *window = TfrmObjektRedigering::BrowseTable(ctrl(), args);
    // The hook captures this test's locals by reference, so it is removed before they go out of
    // scope.
    f->gui.OnCreateViewer = {};
    ASSERT_TRUE(window);
    ASSERT_TRUE(viewer);

    EXPECT_EQ(window->Viewer(), static_cast<IKAVObjectViewer *>(viewer.data()));
    EXPECT_EQ(window->ViewerPage(), viewer.data());
    EXPECT_TRUE(window->isAncestorOf(viewer));
    EXPECT_EQ(viewer->Table(), f->table(kRevision));
    EXPECT_EQ(viewer->browserAssigned, 1);
    // The browser the window handed over is the window's own.
    EXPECT_EQ(viewer->GetBrowser(), IKAVObjectViewerBrowserPtr(window->Browser()));
    EXPECT_TRUE(viewer->servicesWhenAssigned);

    // Deleting the window deletes the docked frame, which the QPointer sees as null, and the frame
    // held no browser by then.
    delete window;
    EXPECT_TRUE(viewer.isNull());
    EXPECT_FALSE(browserHeldAtDestruction);
}
