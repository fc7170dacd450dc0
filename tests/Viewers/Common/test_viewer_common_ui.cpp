// The editing viewer base: the save question when an object is left, saving
// and discarding with their error dialogs, the close question (asked once),
// and the throttled modified check, which a connection that cannot be made
// again disconnects, a connection ended under the viewer's edits reads the
// object again, and a search that holds the session leaves alone. The edge cases run on fake
// services, a scripted presenter and a fake clock; the real server shows a
// running search and the search window's close.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"
#include "Viewers/Common/KavSearchDialogLookup.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/Viewers/Common/FakeDBServices.h"
#include "tests/support/HeldLock.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;
using namespace std::chrono_literals;

namespace {

// Caption of the save question asked when an object with pending changes is left.
const QString kSaveCaption = QStringLiteral("Objekt er endret");
// Shown when the check finds the connection cannot be made again; the server test expects a
// connection that was rebuilt to show a different text.
const QString kLost =
    QStringLiteral("Er ikke koblet til databasen. Du kan ikke lenger lagre endringer i databasen");
// Button indices of the save question, in the order &Lagre, &Forkast, &Avbryt.
enum { kLagre = 0, kForkast = 1, kAvbryt = 2 };
// Button indices of the error dialogs, whose buttons are Avbryt then Ignorer.
enum { kAbort = 0, kIgnore = 1 };

// A viewer that logs its hooks.
class TEditViewer : public TKavCommonBasicObjectViewer
{
public:
    using TKavCommonBasicObjectViewer::TKavCommonBasicObjectViewer;

    QStringList log;
    QString newId = QStringLiteral("N1");
    // Makes BeforeCommit throw, to show that a failure there goes through the same error dialog as
    // a refused commit.
    bool failBeforeCommit = false;
    bool throwInLoad = false;
    // The argument seen inside LoadObject, kept so a test can compare it with the one passed to
    // ShowObject after the viewer has dropped it.
    std::shared_ptr<IKAVObjectViewerArgument> argumentInLoad;

    using TKavCommonBasicObjectViewer::CreateDataSet;
    using TKavCommonBasicObjectViewer::ViewerArgument;

protected:
    // Logs before it may throw, so load:X appears in log even when loading fails.
    void LoadObject() override
    {
        log << QStringLiteral("load:") + ObjectID();
        argumentInLoad = ViewerArgument();
        if (throwInLoad)
            throw EKavError(QStringLiteral("lasting feilet"));
    }
    void CreateNewObject(QString &ID) override
    {
        log << QStringLiteral("create");
        ID = newId;
    }
    void BeforeCommit() override
    {
        log << QStringLiteral("before-commit");
        if (failBeforeCommit)
            throw EKavError(QStringLiteral("lageret svarte ikke"));
    }
};

// Fixed-value argument; the tests compare only its identity.
class Argument : public IKAVObjectViewerArgument
{
public:
    std::shared_ptr<void> GetInterfaceValue() const override { return {}; }
    int GetIntegerValue1() const override { return 7; }
    int GetIntegerValue2() const override { return 0; }
    bool GetFlag() const override { return false; }
    void SetInterfaceValue(std::shared_ptr<void>) override {}
    void SetIntegerValue1(int) override {}
    void SetIntegerValue2(int) override {}
    void SetFlag(bool) override {}
};

// Builds a DatabaseError of the given kind with the text as server message; the tests use
// ConnectionLost for the disconnect path and Other for an ordinary error dialog.
DatabaseError databaseError(DbErrorKind kind, const QString &message)
{
    DatabaseError::Data data;
    data.kind = kind;
    data.serverMessage = message;
    return DatabaseError(data);
}

// A viewer on fake services with a fake clock, showing object "A".
class EditingBase : public ::testing::Test
{
protected:
    // Also called again by table-driven tests to start each case fresh; each call creates a new
    // viewer in owner and leaves log and calls empty with A shown.
    void SetUp() override
    {
        viewer = new TEditViewer(&owner);
        // The clock reads the fixture's now, so advance() alone decides whether the throttled
        // check asks the services.
        viewer->SetClock([this] { return now; });
        viewer->SetBrowser(std::make_shared<ServicesBrowser>(services));
        viewer->ShowObject(QStringLiteral("A"), nullptr);
        viewer->log.clear();
        services->calls.clear();
    }

    void advance(std::chrono::milliseconds by) { now += by; }

    QWidget owner;
    TEditViewer *viewer = nullptr;
    std::shared_ptr<FakeDBServices> services = std::make_shared<FakeDBServices>();
    // Tests advance 2001 ms, past the 2000 ms interval, before a check that must query the
    // services afresh.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope{presenter};
};

} // namespace

TEST_F(EditingBase, AttachingServicesBindsTheFrameAndConnects)
{
    // A viewer without a browser is not connected; attaching one assigns the connection once and
    // leaves the check interval at 2000 ms.
    TEditViewer fresh(&owner);
    EXPECT_FALSE(fresh.Connected());
    auto other = std::make_shared<FakeDBServices>();
    fresh.SetBrowser(std::make_shared<ServicesBrowser>(other));
    EXPECT_TRUE(fresh.Connected());
    EXPECT_EQ(other->calls, QStringList{QStringLiteral("assign-all")});
    EXPECT_EQ(fresh.CheckInterval(), 2000);
}

TEST_F(EditingBase, ShowingAnObjectWhileNoneIsShownAsksNothing)
{
    TEditViewer fresh(&owner);
    auto other = std::make_shared<FakeDBServices>();
    other->pending = true;
    fresh.SetBrowser(std::make_shared<ServicesBrowser>(other));
    // Clears the assign-all from attaching, so the empty check below covers ShowObject alone.
    other->calls.clear();
    fresh.ShowObject(QStringLiteral("B"), nullptr);
    EXPECT_EQ(fresh.ObjectID(), QStringLiteral("B"));
    EXPECT_EQ(fresh.log, QStringList{QStringLiteral("load:B")});
    EXPECT_TRUE(other->calls.isEmpty()) << other->calls.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(EditingBase, TheSaveQuestionDecidesWhetherTheNextObjectIsShown)
{
    struct Case
    {
        const char *name;
        int button;
        QString shownAfter;
        QStringList calls;
        bool aborted;
    };
    // Expected calls per answer: leaving posts and asks, then Lagre posts again before asking and
    // committing, Forkast cancels before asking and rolling back, and Avbryt stops after the first
    // ask.
    const Case cases[] = {
        {"Lagre commits",
         kLagre,
         QStringLiteral("B"),
         {"post", "has", "post", "has", "commit"},
         false},
        {"Forkast rolls back",
         kForkast,
         QStringLiteral("B"),
         {"post", "has", "cancel", "has", "rollback"},
         false},
        {"Avbryt keeps the old object", kAvbryt, QStringLiteral("A"), {"post", "has"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Re-runs the fixture setup for each case, replacing the viewer; the presenter and fake
        // services persist, so shown is cleared and pending set again.
        SetUp();
        presenter->shown.clear();
        services->pending = true;
        presenter->answer(c.button);
        bool aborted = false;
        // Avbryt surfaces as EKavAbort out of ShowObject; the other answers return normally.
        try {
            viewer->ShowObject(QStringLiteral("B"), nullptr);
        } catch (const EKavAbort &) {
            aborted = true;
        }
        EXPECT_EQ(aborted, c.aborted);
        EXPECT_EQ(viewer->ObjectID(), c.shownAfter);
        EXPECT_EQ(services->calls, c.calls);
        ASSERT_EQ(presenter->shown.size(), 1);
        const KavDialogRequest &asked = presenter->shown.first();
        EXPECT_EQ(asked.caption, kSaveCaption);
        EXPECT_EQ(asked.text, QStringLiteral("Objektet er endret. Vil du lagre endringer?"));
        EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("&Lagre"), QStringLiteral("&Forkast"),
                                              QStringLiteral("&Avbryt")}));
        EXPECT_EQ(asked.cancelIndex, 2);
        QStringList hooks;
        if (c.button == kLagre)
            hooks << QStringLiteral("before-commit");
        if (!c.aborted)
            hooks << QStringLiteral("load:B");
        EXPECT_EQ(viewer->log, hooks);
        // Each scripted answer must have been consumed, one per case.
        EXPECT_TRUE(presenter->allAnswered());
    }
}

TEST_F(EditingBase, ACommitRefusedAndIgnoredShowsTheNextObjectWithTheChangesPending)
{
    services->pending = true;
    // Other kind, so the refusal is shown as an ordinary error dialog with Avbryt and Ignorer.
    services->onCommit = [] { throw databaseError(DbErrorKind::Other, QStringLiteral("nei")); };
    // Lagre answers the question, then Ignorer answers the error dialog that follows the refused
    // commit.
    presenter->answer(kLagre).answer(kIgnore);
    viewer->ShowObject(QStringLiteral("B"), nullptr);
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("B"));
    // The hook threw before the fake cleared pending, and no rollback follows an ignored failure,
    // so the changes stay pending while B is shown.
    EXPECT_TRUE(services->pending);
    EXPECT_EQ(services->count(QStringLiteral("rollback")), 0);
    ASSERT_EQ(presenter->shown.size(), 2);
    const KavDialogRequest &error = presenter->shown.at(1);
    EXPECT_EQ(error.type, TMsgDlgType::mtError);
    // The server text is put in brackets after a fixed lead-in, with CRLF separators.
    EXPECT_EQ(error.text,
              QStringLiteral("Kan ikke lagre data. \r\nFeilmelding fra basen: \r\n[nei]"));
    EXPECT_EQ(error.buttons, (QStringList{QStringLiteral("Avbryt"), QStringLiteral("Ignorer")}));
}

TEST_F(EditingBase, ACommitRefusedAndAbortedKeepsTheOldObject)
{
    services->pending = true;
    services->onCommit = [] { throw EKavError(QStringLiteral("nei")); };
    presenter->answer(kLagre).answer(kAbort);
    // Avbryt on the error dialog becomes EKavAbort, so B is never loaded.
    EXPECT_THROW(viewer->ShowObject(QStringLiteral("B"), nullptr), EKavAbort);
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("A"));
    EXPECT_FALSE(viewer->log.contains(QStringLiteral("load:B")));
}

TEST_F(EditingBase, ARollbackRefusedShowsItsOwnText)
{
    services->pending = true;
    services->onRollback = [] { throw EKavError(QStringLiteral("brudd")); };
    presenter->answer(kForkast).answer(kIgnore);
    viewer->ShowObject(QStringLiteral("B"), nullptr);
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(presenter->shown.at(1).text,
              QStringLiteral("Kan ikke omgjøre endringer. \r\nFeilmelding fra basen: \r\n[brudd]"));
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("B"));
}

TEST_F(EditingBase, TheStepBeforeCommitRunsAfterPostingUnderTheSameErrorDialog)
{
    services->pending = true;
    // The successful run logs BeforeCommit after the post and before has and commit reach the
    // services.
    viewer->CommitChanges();
    EXPECT_EQ(viewer->log, QStringList{QStringLiteral("before-commit")});
    EXPECT_EQ(services->calls, (QStringList{"post", "has", "commit"}));

    services->calls.clear();
    services->pending = true;
    viewer->failBeforeCommit = true;
    presenter->answer(kAbort);
    EXPECT_THROW(viewer->CommitChanges(), EKavAbort);
    // BeforeCommit threw after the post, so neither has nor commit reached the services.
    EXPECT_EQ(services->calls, QStringList{QStringLiteral("post")});
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.endsWith(QStringLiteral("[lageret svarte ikke]")));
}

TEST_F(EditingBase, CloseQueryTurnsTheCancelIntoARefusalWithoutAMessage)
{
    services->pending = true;
    presenter->answer(kAvbryt);
    bool canClose = true;
    // CloseQuery reports through its reference argument; the Avbryt from the question becomes
    // false with no further dialog.
    viewer->CloseQuery(canClose);
    EXPECT_FALSE(canClose);
    EXPECT_EQ(presenter->shown.size(), 1); // the question only
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("A"));
}

TEST_F(EditingBase, CloseQueryShowsOtherErrorsAndLetsTheUserRefuseOrCloseAnyway)
{
    struct Case
    {
        const char *name;
        int button;
        bool canClose;
    };
    const Case cases[] = {{"Avbryt refuses", kAbort, false}, {"Ignorer closes", kIgnore, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter->shown.clear();
        // HasPendingChanges throws, so the failure comes before any question and the error dialog
        // takes its place.
        services->onHasPending = [] { throw EKavError(QStringLiteral("ute av drift")); };
        presenter->answer(c.button);
        bool canClose = true;
        viewer->CloseQuery(canClose);
        EXPECT_EQ(canClose, c.canClose);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown.first().text,
                  QStringLiteral("Kan ikke lukke objektet. [ute av drift]"));
        EXPECT_EQ(presenter->shown.first().type, TMsgDlgType::mtError);
    }
}

// The main window asks every window first and then closes it, and the
// window's close asks again: the user answers once.
TEST_F(EditingBase, AViewerAnsweredOnceClosesWithoutASecondQuestion)
{
    services->pending = true;
    presenter->answer(kForkast);
    bool first = true;
    // Forkast rolls back on the first call; the second must neither ask nor roll back again.
    viewer->CloseQuery(first);
    bool second = true;
    viewer->CloseQuery(second);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(services->count(QStringLiteral("rollback")), 1);
}

TEST_F(EditingBase, ClearObjectAsksThenShowsANewObjectOrNone)
{
    services->pending = true;
    presenter->answer(kLagre);
    // Leaving with no new object still runs LoadObject, with an empty id, logged as load:.
    viewer->ClearObject(false);
    EXPECT_EQ(viewer->ObjectID(), QString());
    EXPECT_EQ(viewer->log, (QStringList{QStringLiteral("before-commit"), QStringLiteral("load:")}));
    EXPECT_EQ(services->count(QStringLiteral("commit")), 1);
    EXPECT_EQ(presenter->shown.size(), 1);

    viewer->log.clear();
    viewer->ClearObject(true); // nothing shown: nothing to ask
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("N1"));
    EXPECT_EQ(viewer->log, (QStringList{QStringLiteral("create"), QStringLiteral("load:N1")}));
    EXPECT_EQ(presenter->shown.size(), 1);
}

TEST_F(EditingBase, ReloadDiscardsWithoutAQuestionAndLoadsTheSameObject)
{
    services->pending = true;
    // No save question and no post: the services see cancel, has and rollback, then A is loaded
    // again.
    viewer->ReloadObject();
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("A"));
    EXPECT_EQ(services->calls, (QStringList{"cancel", "has", "rollback"}));
    EXPECT_EQ(viewer->log, QStringList{QStringLiteral("load:A")});
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(EditingBase, TheArgumentIsHeldWhileLoadingOnlyAlsoWhenLoadingFails)
{
    // The argument is visible in LoadObject but cleared once ShowObject returns, and also when
    // LoadObject throws.
    auto argument = std::make_shared<Argument>();
    viewer->ShowObject(QStringLiteral("B"), argument);
    EXPECT_EQ(viewer->argumentInLoad, argument);
    EXPECT_FALSE(viewer->ViewerArgument());

    viewer->throwInLoad = true;
    EXPECT_THROW(viewer->ShowObject(QStringLiteral("C"), argument), EKavError);
    EXPECT_FALSE(viewer->ViewerArgument());
}

TEST_F(EditingBase, TheModifiedCheckAsksAtMostOncePerInterval)
{
    // 2001 ms passes the 2000 ms interval, so this first check asks the services.
    advance(2001ms);
    services->pending = true;
    EXPECT_TRUE(viewer->IsModified());
    EXPECT_EQ(services->count(QStringLiteral("has")), 1);

    services->pending = false; // a dataset went into edit mode, say
    advance(2000ms);           // at most the interval: the cached answer
    EXPECT_TRUE(viewer->IsModified());
    EXPECT_EQ(services->count(QStringLiteral("has")), 1);

    // One more millisecond exceeds the interval, so the check asks again and now sees false.
    advance(1ms);
    EXPECT_FALSE(viewer->IsModified());
    EXPECT_EQ(services->count(QStringLiteral("has")), 2);
}

TEST_F(EditingBase, ASaveClearsTheCachedAnswer)
{
    advance(2001ms);
    services->pending = true;
    ASSERT_TRUE(viewer->IsModified());
    // The save must drop the cached true at once, without waiting for the interval.
    viewer->CommitChanges();
    EXPECT_FALSE(viewer->IsModified());
}

TEST_F(EditingBase, ALostConnectionDisconnectsTheViewerUntilABrowserIsAttachedAgain)
{
    services->pending = true;
    advance(2001ms);
    ASSERT_TRUE(viewer->IsModified());
    // From now on each query fails as a lost connection the fake cannot rebuild, which the viewer
    // is expected to show with kLost before disconnecting.
    services->onHasPending = [] {
        throw databaseError(DbErrorKind::ConnectionLost, QStringLiteral("server closed"));
    };
    advance(2001ms);
    // One scripted answer for the kLost dialog.
    presenter->answer(0);
    EXPECT_FALSE(viewer->IsModified());
    EXPECT_FALSE(viewer->Connected());
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().text, kLost);

    // Once disconnected, ten seconds of checks must not query again: the count of has stays where
    // it was.
    const int asked = services->count(QStringLiteral("has"));
    advance(10s);
    EXPECT_FALSE(viewer->IsModified());
    EXPECT_EQ(services->count(QStringLiteral("has")), asked);

    services->onHasPending = {};
    // Attaching a browser again reconnects; the hook was cleared first, so the next check past the
    // interval reads pending true.
    viewer->SetBrowser(std::make_shared<ServicesBrowser>(services));
    EXPECT_TRUE(viewer->Connected());
    advance(2001ms);
    EXPECT_TRUE(viewer->IsModified());
}

TEST_F(EditingBase, ASearchHoldingTheSessionOrAnotherFailureKeepsTheCachedAnswer)
{
    services->pending = true;
    advance(2001ms);
    ASSERT_TRUE(viewer->IsModified());

    bool busy = true;
    // The probe captures busy by reference, so flipping it below changes what the viewer sees
    // without a new probe.
    viewer->SetSessionBusyProbe([&] { return busy; });
    services->pending = false;
    advance(5s);
    EXPECT_TRUE(viewer->IsModified());
    EXPECT_EQ(services->count(QStringLiteral("has")), 1) << "asked while lent to a search";

    // The refusal a session gives while another thread holds it.
    busy = false;
    // No advance since the busy check, which made no query, so the interval has passed; this
    // refusal must keep the cached true, show no dialog and leave the viewer connected.
    services->onHasPending = [] { throw EKavInternalError(QStringLiteral("session busy")); };
    EXPECT_TRUE(viewer->IsModified());
    EXPECT_TRUE(viewer->Connected());
    EXPECT_TRUE(presenter->shown.isEmpty());

    services->onHasPending = {};
    // With the hook gone and the interval passed, the check reads the fake's false.
    advance(2001ms);
    EXPECT_FALSE(viewer->IsModified());
    EXPECT_TRUE(viewer->Connected());
}

// ---------------------------------------------------------------------------
// On the real server.

namespace {

class EditingBaseOnServer : public ::testing::Test
{
protected:
    // One test database and controller fixture shared by the suite's tests, made once and freed in
    // reverse order.
    static void SetUpTestSuite()
    {
        db = new TestDatabase;
        f = new ControllerFixture(*db, -1);
    }
    static void TearDownTestSuite()
    {
        delete f;
        f = nullptr;
        delete db;
        db = nullptr;
    }
    static TKAV_MetaController *ctrl() { return f->controller.get(); }

    static TestDatabase *db;
    static ControllerFixture *f;
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope{presenter};
};

TestDatabase *EditingBaseOnServer::db = nullptr;
ControllerFixture *EditingBaseOnServer::f = nullptr;

constexpr int kRevision = 101; // "Magasinrevisjon", an object table of the demo

// A viewer over the services, in Owner, on a clock the test moves.
TEditViewer *viewerOver(const IKavDBServicesPtr &services, QWidget &owner,
                        std::chrono::steady_clock::time_point &now)
{
    // The clock captures the caller's now by reference, so now must outlive the viewer; the viewer
    // is parented to owner.
    auto *viewer = new TEditViewer(&owner);
    viewer->SetClock([&now] { return now; });
    viewer->SetBrowser(std::make_shared<ServicesBrowser>(services));
    return viewer;
}

} // namespace

// The viewer's connection ended under its unsaved work (a killed backend,
// as a server restart ends it): the check tells the user that the changes
// are lost and to make them again, ends the lost transaction, and reads the
// object again on a new connection; the viewer stays connected and can save.
TEST_F(EditingBaseOnServer, AConnectionEndedUnderTheViewerSaysTheEditsAreLostAndReadsTheObjectAgain)
{
    auto session = connectedSession(*db, demo::kBruker);
    IKavDBServicesPtr services = TKAVDOADBServices::Create(session.get(), false);
    QWidget owner;
    auto now = std::chrono::steady_clock::now();
    TEditViewer *viewer = viewerOver(services, owner, now);
    viewer->ShowObject(QStringLiteral("7"), nullptr);
    viewer->log.clear();

    // DDL on the session leaves work in its transaction, so the check five seconds later reports
    // modified.
    session->execute(QStringLiteral("create temporary table kav_edit_lost(x int)"));
    now += 5s;
    ASSERT_TRUE(viewer->IsModified());
    const int pid = session->backendPid();
    // Ends the viewer's backend from another connection; the second argument is the time in
    // milliseconds pg_terminate_backend waits for it to end.
    db->exec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));

    now += 5s;
    // One answer for the message that the edits are lost.
    presenter->answer(0);
    EXPECT_FALSE(viewer->IsModified());
    EXPECT_TRUE(viewer->Connected());
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_NE(presenter->shown.first().text, kLost);
    EXPECT_TRUE(presenter->shown.first().text.contains(QStringLiteral("er tapt")))
        << presenter->shown.first().text.toStdString();
    // The reload comes after the dialog, so the test waits for load:7 and then checks that no
    // second dialog appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->log.contains(QStringLiteral("load:7")); }));
    EXPECT_EQ(presenter->shown.size(), 1);

    // The new table lands on a fresh backend, shown by the changed pid, and saving it raises no
    // dialog.
    session->execute(QStringLiteral("create temporary table kav_edit_again(x int)"));
    EXPECT_NE(session->backendPid(), pid);
    now += 5s;
    EXPECT_TRUE(viewer->IsModified());
    viewer->CommitChanges();
    EXPECT_FALSE(viewer->IsModified());
    EXPECT_EQ(presenter->shown.size(), 1);
}

// A save that meets its lost connection is said once, whenever the
// connection went: before the save (a failover between the edit and
// "Lagre": the work is lost, and the object read again), or while the
// commit was on its way (whether it was saved is unknown, and the user is
// told to look). Nothing after says it again: neither the modified check
// nor the next save.
TEST_F(EditingBaseOnServer, ASaveWhoseConnectionWentIsSaidOnce)
{
    // A deferred constraint trigger that terminates its own backend when the inserting transaction
    // commits, so the commit itself loses the connection.
    db->exec(QStringLiteral(R"(
        create table if not exists public.kav_commit_ends (id int);
        grant insert on public.kav_commit_ends to public;
        create or replace function public.kav_end_at_commit() returns trigger language plpgsql as $$
          begin perform pg_terminate_backend(pg_backend_pid()); return null; end $$;
        drop trigger if exists kav_end_at_commit on public.kav_commit_ends;
        create constraint trigger kav_end_at_commit after insert on public.kav_commit_ends
          deferrable initially deferred for each row execute function public.kav_end_at_commit();)"));
    struct Case
    {
        const char *when;
        bool inCommit;
        QString said;
        bool readAgain;
    };
    const Case cases[] = {
        {"before the save", false, QStringLiteral("er tapt"), true},
        {"in the commit", true, QStringLiteral("uvisst om endringene ble lagret"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.when);
        presenter->shown.clear();
        auto session = connectedSession(*db, demo::kBruker);
        IKavDBServicesPtr services = TKAVDOADBServices::Create(session.get(), false);
        QWidget owner;
        auto now = std::chrono::steady_clock::now();
        TEditViewer *viewer = viewerOver(services, owner, now);
        viewer->ShowObject(QStringLiteral("7"), nullptr);
        viewer->log.clear();
        // inCommit inserts into the trigger's table so the connection ends during the commit;
        // otherwise the backend is killed before the save starts.
        if (c.inCommit) {
            session->execute(QStringLiteral("insert into public.kav_commit_ends values (1)"));
        } else {
            session->execute(QStringLiteral("create temporary table kav_save_lost(x int)"));
            db->exec(QStringLiteral("select pg_terminate_backend(%1, 20000)")
                         .arg(session->backendPid()));
        }

        presenter->answer(kIgnore);
        // The save runs inside KavGuarded; whichever case, exactly one dialog is expected with the
        // case's text.
        KavGuarded([viewer] { viewer->CommitChanges(); });
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown.first().text.contains(c.said))
            << presenter->shown.first().text.toStdString();
        if (c.readAgain) {
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return viewer->log.contains(QStringLiteral("load:7")); }));
        }
        // Five seconds pass the interval, so the check asks again; neither it nor the second save
        // may show another message.
        now += 5s;
        EXPECT_FALSE(viewer->IsModified());
        KavGuarded([viewer] { viewer->CommitChanges(); });
        EXPECT_EQ(presenter->shown.size(), 1) << presenter->shown.last().text.toStdString();
    }
}

// A search started on the viewer's session holds it until the search is
// done; the modified check meanwhile keeps its answer and the viewer stays
// connected.
TEST_F(EditingBaseOnServer, ASearchOnTheViewersSessionDoesNotDisconnectIt)
{
    // The advisory lock belongs to the shared database.
    TestDatabase &shared = TestDatabase::shared();
    auto session = connectedSession(shared, demo::kBruker);
    IKavDBServicesPtr services = TKAVDOADBServices::Create(session.get(), false);
    QWidget owner;
    auto now = std::chrono::steady_clock::now();
    TEditViewer *viewer = viewerOver(services, owner, now);
    ASSERT_TRUE(viewer->Connected());

    // Unsaved work of the viewer: its answer is "modified".
    session->execute(QStringLiteral("create temporary table kav_edit_probe(x int)"));
    now += 5s;
    ASSERT_TRUE(viewer->IsModified());

    // Held by the test so the search, which asks for a shared advisory lock on the same key, waits
    // until release().
    HeldLock held(73401);
    auto search = std::make_shared<DataSet>(session.get(), QString());
    search->setReadOnly(true);
    bool searched = false;
    // Runs the search on the viewer's services in a dataset thread; the callback sets searched
    // when it finishes.
    TKAVDataSetThreadPtr thread = KavStartDataSetThread(
        search, services,
        QStringLiteral("select 1 as n from (select pg_advisory_xact_lock_shared(73401)) x"),
        [&](TKAVDataSetThread &) { searched = true; });
    // The cursor's first fetch runs the query.
    ASSERT_TRUE(shared.waitUntilRunning(QStringLiteral("fetch"), session->backendPid()));
    ASSERT_TRUE(KavIsDataSetThreadRunning(session.get()));

    // With the session held by the search, the check keeps its cached modified answer, stays
    // connected and shows nothing.
    now += 5s;
    EXPECT_TRUE(viewer->IsModified());
    EXPECT_TRUE(viewer->Connected());
    EXPECT_TRUE(presenter->shown.isEmpty());

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searched; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !KavIsDataSetThreadRunning(session.get()); }, 30000));
    now += 5s;
    EXPECT_TRUE(viewer->IsModified());
    EXPECT_TRUE(viewer->Connected());
    // Rolling back ends the transaction holding the temporary table, so the next check past the
    // interval reports not modified.
    session->rollback();
    now += 5s;
    EXPECT_FALSE(viewer->IsModified());
}

// The viewer docked in the search window: a dataset of the frame in edit
// mode is posted by the question, and the main window's two asks (its own
// round, then the window's close) show the question once.
TEST_F(EditingBaseOnServer, TheSearchWindowsCloseAsksTheUserOnceAndPostsTheFramesDataSet)
{
    KavStartQuerySystem();
    QPointer<TEditViewer> viewer;
    // Hooks viewer creation so the test gets the viewer the search window builds for the table;
    // the hook is removed right after BrowseTable.
    f->gui.OnCreateViewer = [&](TKavMetaData_Table *Table, TObjectViewerState,
                                IKAVObjectViewer *&result) {
        viewer = TEditViewer::CreateForTable<TEditViewer>(nullptr, ctrl(), Table->TableID());
        result = viewer;
    };
    auto args = std::make_shared<TKavBrowseTableArguments>(f->table(kRevision), nullptr);
    QPointer<TfrmObjektRedigering> window = TfrmObjektRedigering::BrowseTable(ctrl(), args);
    f->gui.OnCreateViewer = {};
    ASSERT_TRUE(window);
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->Connected());
    EXPECT_EQ(viewer->TableID(), kRevision);
    EXPECT_EQ(viewer->MetaController(), ctrl());

    IKavDBServicesPtr services = viewer->GetDBServices();
    // The cast reaches the PgSession behind the services, so the test runs SQL in the viewer's own
    // transaction.
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(services);
    ASSERT_TRUE(direct);
    PgSession &session = direct->GetSession();
    // on commit preserve rows keeps the inserted row after the Commit below, so it starts as saved
    // data.
    session.execute(QStringLiteral("create temporary table kav_edit_rows(id int primary key, "
                                   "navn text) on commit preserve rows"));
    session.execute(QStringLiteral("insert into kav_edit_rows values (1, 'før')"));
    services->Commit();

    DataSet *rows = viewer->CreateDataSet(QStringLiteral("select id, navn from kav_edit_rows"));
    EXPECT_EQ(rows->session(), &session);
    rows->setUpdatingTable(QStringLiteral("kav_edit_rows"));
    rows->open();
    viewer->ShowObject(QStringLiteral("1"), nullptr);
    // Leaves the dataset in edit mode with an unposted change; the question must post it before
    // committing, as the select of navn then checks.
    rows->edit();
    rows->fieldByName(QStringLiteral("navn"))->setValue(QStringLiteral("etter"));

    presenter->answer(kLagre);
    // Lagre posts the edit and commits, so the row reads etter and nothing remains pending.
    ASSERT_TRUE(window->CloseQuery()); // the main window's round
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(session.execute(QStringLiteral("select navn from kav_edit_rows where id = 1"))
                  .scalar(QString())
                  .toString(),
              QStringLiteral("etter"));
    EXPECT_FALSE(services->HasPendingChanges(viewer, true));

    EXPECT_TRUE(window->close()); // its own close asks again: nothing to ask
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->allAnswered());
    // The window is deleted explicitly through the pointer the QPointer holds.
    delete window.data();
}

// The search dialog as a lookup: the search text travels bound, and with
// auto-return a single hit is chosen without the window being shown.
TEST_F(EditingBaseOnServer, TheSearchDialogAnswersALookupWithItsSingleHit)
{
    auto session = connectedSession(*db, demo::kBruker);
    const QString name =
        session->execute(QStringLiteral("select navn from person order by objectid limit 1"))
            .scalar(QString())
            .toString();
    // The lookup needs a real name to match exactly one person.
    ASSERT_FALSE(name.isEmpty());

    TKavSearchDialog dialog;
    dialog.SetSession(session.get());
    // Auto-search runs the query at once; OnQueryRequest receives the search text and binds it as
    // :t.
    dialog.SetAutoSearch(true);
    QStringList asked;
    dialog.OnQueryRequest = [&](QString &Text, SqlStatement &Query) {
        asked << Text;
        Query = SqlStatement(QStringLiteral("select objectid, navn from person where navn = :t"));
        Query.bind(QStringLiteral("t"), Text);
    };
    TKavSearchDialogLookup lookup(&dialog);
    // Auto-return lets Execute pick the only hit without showing the form, which the visibility
    // check confirms.
    lookup.SetAutoReturn(true);
    EXPECT_TRUE(lookup.AutoReturn());
    lookup.SetSearchText(name);
    EXPECT_EQ(lookup.SearchText(), name);
    EXPECT_TRUE(lookup.Execute());
    EXPECT_EQ(lookup.FieldValue(QStringLiteral("navn")).toString(), name);
    EXPECT_FALSE(dialog.Form() && dialog.Form()->isVisible());
    EXPECT_EQ(asked, QStringList{name});
}
