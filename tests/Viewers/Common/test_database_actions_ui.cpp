// The "Database" actions of the editing viewers on fake services: their texts
// and tool bar, enabling from the session's pending state (also when it
// changes behind them, through the timer), nothing asked or sent while a
// search holds the session, and what each action runs. Deleting a dataset
// row runs against the real server in the system-case viewers' tests.

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"
#include "Viewers/Common/KavDatabaseActions.h"
#include "tests/Viewers/Common/FakeDBServices.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QAction>
#include <QTest>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;
using Kind = TKavDatabaseActions::Kind;

namespace {

// Minimal viewer whose two hooks write to log, so tests can see which object was loaded and
// whether a new one was made; it builds its own TKavDatabaseActions on itself.
class TActionsViewer : public TKavCommonBasicObjectViewer
{
public:
    explicit TActionsViewer(QWidget *Owner) : TKavCommonBasicObjectViewer(Owner)
    {
        // Parented to the viewer, so deleting the viewer through owner also deletes the actions.
        actions = new TKavDatabaseActions(this);
    }

    TKavDatabaseActions *actions = nullptr;
    QStringList log;
    std::function<void()> onCreate;

protected:
    void LoadObject() override { log << QStringLiteral("load:") + ObjectID(); }
    // Runs onCreate before setting ID, so a throwing hook leaves the viewer on its old object;
    // otherwise each new object gets the id N1.
    void CreateNewObject(QString &ID) override
    {
        log << QStringLiteral("create");
        if (onCreate)
            onCreate();
        ID = QStringLiteral("N1");
    }
};

class CountingBrowser : public ServicesBrowser
{
public:
    using ServicesBrowser::ServicesBrowser;
    // Counts navigation requests instead of moving through results, answering true each time.
    bool NextObject(bool) override { return ++next, true; }
    bool PreviousObject(bool) override { return ++previous, true; }
    int next = 0;
    int previous = 0;
};

class DatabaseActions : public ::testing::Test
{
protected:
    // Order matters: the browser attaches the fake services before the busy probe and the first
    // ShowObject, and log and calls are cleared last, so each test starts on object A with nothing
    // recorded.
    void SetUp() override
    {
        viewer = new TActionsViewer(&owner);
        browser = std::make_shared<CountingBrowser>(services);
        viewer->SetBrowser(browser);
        // The probe reads the fixture's busy flag through this, so a test toggles busy without
        // registering a new probe.
        viewer->SetSessionBusyProbe([this] { return busy; });
        viewer->ShowObject(QStringLiteral("A"), nullptr);
        viewer->actions->UpdateActions();
        viewer->log.clear();
        services->calls.clear();
    }

    QAction *action(Kind which) const { return viewer->actions->Action(which); }
    // Collects captions of enabled actions in the order Actions() returns them, which the tests
    // compare with lists in tool bar order.
    QStringList enabled()
    {
        QStringList names;
        for (QAction *a : viewer->actions->Actions())
            if (a->isEnabled())
                names << a->text();
        return names;
    }

    QWidget owner;
    TActionsViewer *viewer = nullptr;
    bool busy = false;
    std::shared_ptr<FakeDBServices> services = std::make_shared<FakeDBServices>();
    std::shared_ptr<CountingBrowser> browser;
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    // Installs the scripted presenter for the fixture's lifetime; declared after presenter, so it
    // is destroyed before it.
    ScopedDialogPresenter scope{presenter};
};

} // namespace

TEST_F(DatabaseActions, CarryTheirTextsAndShowOnTheToolBarInOrder)
{
    struct Case
    {
        Kind kind;
        const char *name;
        const char *caption;
        const char *tip;
        const char *status;
    };
    // Listed in tool bar order; the loop pairs cases[i] with the i-th tool bar action, so
    // reordering one without the other fails.
    const Case cases[] = {
        {Kind::New, "ActionNew", "Ny", "Ny", "Opprett nytt objekt"},
        {Kind::Commit, "ActionCommit", "Lagre", "Lagre", "Lagre gjeldene objekt"},
        {Kind::Rollback, "ActionRollback", "Angre", "Angre",
         "Angre alle endringer på gjeldene objekt"},
        {Kind::Delete, "ActionDelete", "Slett", "Slett", "Slett objekt"},
        {Kind::Previous, "ActionPrevious", "Forrige", "Forrige", "Vis forrige fra søkeresultat"},
        {Kind::Next, "ActionNext", "Neste", "Neste", "Vis neste fra søkeresultat"},
    };
    const QList<QAction *> onBar = viewer->actions->ToolBar()->actions();
    ASSERT_EQ(onBar.size(), int(std::size(cases)));
    for (int i = 0; i < onBar.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        QAction *a = action(c.kind);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(onBar[i], a);
        EXPECT_EQ(a->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(a->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(c.tip));
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(c.status));
        EXPECT_EQ(a->property("category").toString(), QStringLiteral("Database"));
    }
    // 500 ms is the polling interval the timer test below shortens to 20 ms.
    EXPECT_EQ(viewer->actions->UpdateInterval(), 500);
}

TEST_F(DatabaseActions, NewAgainstSaveAndDiscardFollowThePendingState)
{
    services->pending = false;
    viewer->actions->UpdateActions();
    EXPECT_EQ(enabled(), (QStringList{QStringLiteral("Ny"), QStringLiteral("Forrige"),
                                      QStringLiteral("Neste")}));
    // Every update asks the services (not the base's throttled check).
    EXPECT_EQ(services->count(QStringLiteral("has")), 1);

    services->pending = true;
    viewer->actions->UpdateActions();
    EXPECT_EQ(enabled(), (QStringList{QStringLiteral("Lagre"), QStringLiteral("Angre"),
                                      QStringLiteral("Forrige"), QStringLiteral("Neste")}));

    // "Lagre" commits; then "Ny" is back.
    action(Kind::Commit)->trigger();
    // The fake cleared pending in Commit, and the test expects the actions refreshed right after
    // the trigger: Ny on, Lagre off.
    EXPECT_EQ(services->count(QStringLiteral("commit")), 1);
    EXPECT_TRUE(action(Kind::New)->isEnabled());
    EXPECT_FALSE(action(Kind::Commit)->isEnabled());
}

TEST_F(DatabaseActions, ATransactionOpenedElsewhereShowsThroughTheTimer)
{
    // Shortened so the 10 s wait covers many ticks; no UpdateActions follows the change of
    // pending, so only the timer can enable Lagre.
    viewer->actions->SetUpdateInterval(20);
    viewer->actions->UpdateActions();
    ASSERT_FALSE(action(Kind::Commit)->isEnabled());
    services->pending = true;
    EXPECT_TRUE(QTest::qWaitFor([this] { return action(Kind::Commit)->isEnabled(); }, 10000));
    EXPECT_FALSE(action(Kind::New)->isEnabled());
}

TEST_F(DatabaseActions, WhileASearchHoldsTheSessionNothingIsAskedOrSent)
{
    services->pending = true;
    // pending is true, so any query of the services would enable Lagre; busy makes the probe
    // report the session as held by a search.
    busy = true;
    viewer->actions->UpdateActions();
    EXPECT_TRUE(enabled().isEmpty()) << enabled().join(QLatin1Char(' ')).toStdString();
    // Triggers every action and also calls the three steps directly, so both the action path and
    // the public methods are checked for silence.
    for (QAction *a : viewer->actions->Actions())
        a->trigger();
    viewer->actions->New();
    viewer->actions->Commit();
    viewer->actions->Rollback();
    EXPECT_TRUE(services->calls.isEmpty()) << services->calls.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(viewer->log.isEmpty());
    // A sum of zero shows neither navigation action reached the browser.
    EXPECT_EQ(browser->next + browser->previous, 0);

    // Once the session is back, the actions follow its state again.
    busy = false;
    // pending is still true from above, so a working query now enables Lagre again.
    viewer->actions->UpdateActions();
    EXPECT_TRUE(action(Kind::Commit)->isEnabled());
}

TEST_F(DatabaseActions, EachActionRunsItsStep)
{
    // "Angre" discards without a question and shows the same object again.
    services->pending = true;
    viewer->actions->UpdateActions();
    action(Kind::Rollback)->trigger();
    // Discarding reloads A only: no create in the log, one rollback, and no question in the
    // presenter.
    EXPECT_EQ(viewer->log, QStringList{QStringLiteral("load:A")});
    EXPECT_EQ(services->count(QStringLiteral("rollback")), 1);
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("A"));
    EXPECT_TRUE(presenter->shown.isEmpty());

    // "Ny" leaves the object (nothing pending: no question) and makes one.
    viewer->log.clear();
    // Rollback cleared the fake's pending, so New asks nothing before create and loading N1.
    action(Kind::New)->trigger();
    EXPECT_EQ(viewer->log, (QStringList{QStringLiteral("create"), QStringLiteral("load:N1")}));
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("N1"));

    // Two Next and one Previous give the counts 2 and 1 checked below.
    action(Kind::Next)->trigger();
    action(Kind::Previous)->trigger();
    action(Kind::Next)->trigger();
    EXPECT_EQ(browser->next, 2);
    EXPECT_EQ(browser->previous, 1);

    // Without a main dataset there is nothing to delete.
    EXPECT_FALSE(action(Kind::Delete)->isEnabled());
}

TEST_F(DatabaseActions, AnErrorIsShownAndACancelIsNot)
{
    // The hook throws before ID is set, so the viewer stays on A; its text is expected verbatim in
    // a single mtError dialog.
    viewer->onCreate = [] { throw EKavError(QStringLiteral("Ingen nye saker i dag")); };
    // One scripted answer is queued for that error dialog.
    presenter->answer(0);
    action(Kind::New)->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Ingen nye saker i dag"));

    // An abort from the hook is expected to pass silently: the dialog count stays at one and New
    // remains enabled.
    viewer->onCreate = [] { KavAbortOperation(); };
    action(Kind::New)->trigger();
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(action(Kind::New)->isEnabled());
}

TEST_F(DatabaseActions, DeleteAsksAndAHiddenQuestionAnswersAsItWasHidden)
{
    // Clears any remembered hide choice first, since a hidden answer under this key would skip the
    // question.
    KavResetSuppressedMessages(kavHiddenMessagesKey());
    DataSet rows(viewer);
    // In-memory dataset with rows numbered 1 to 3, so each delete that goes through lowers
    // rowCount by one.
    rows.createInMemory({{QStringLiteral("saksnr"), FieldType::Integer}});
    rows.open();
    for (int i = 1; i <= 3; ++i) {
        rows.append();
        rows.fieldByName(QStringLiteral("saksnr"))->setValue(i);
        rows.post();
    }
    viewer->actions->SetMainDataSet(&rows);
    ASSERT_TRUE(action(Kind::Delete)->isEnabled());

    // "Avbryt" with the hide box ticked: nothing goes, now or later.
    presenter->answer(1, true);
    action(Kind::Delete)->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    const KavDialogRequest &asked = presenter->shown.first();
    EXPECT_EQ(asked.caption, QStringLiteral("Slett objekt"));
    EXPECT_EQ(asked.text, QStringLiteral("Vil du slette objektet?"));
    EXPECT_EQ(asked.type, TMsgDlgType::mtConfirmation);
    EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("&Slett"), QStringLiteral("&Avbryt")}));
    EXPECT_EQ(asked.defaultIndex, 0);
    EXPECT_EQ(asked.cancelIndex, 1);
    // The hidden Avbryt answers this delete too: shown stays at one and all three rows remain.
    action(Kind::Delete)->trigger();
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(rows.rowCount(), 3);

    // "Slett" hidden: the next delete goes without a question.
    KavResetSuppressedMessages(kavHiddenMessagesKey());
    // Button 0, Slett, hidden: this delete shows the question (shown reaches two) and removes a
    // row, and the next removes another without asking.
    presenter->answer(0, true);
    action(Kind::Delete)->trigger();
    EXPECT_EQ(rows.rowCount(), 2);
    action(Kind::Delete)->trigger();
    EXPECT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(rows.rowCount(), 1);
    // Reset again so the remembered Slett cannot leak into later tests.
    KavResetSuppressedMessages(kavHiddenMessagesKey());

    // A read-only dataset, or one without rows, offers no delete.
    rows.setReadOnly(true);
    viewer->actions->UpdateActions();
    EXPECT_FALSE(action(Kind::Delete)->isEnabled());
    rows.setReadOnly(false);
    viewer->actions->UpdateActions();
    // One row is left; deleting it empties the dataset, which also disables Delete.
    presenter->answer(0);
    action(Kind::Delete)->trigger();
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_FALSE(action(Kind::Delete)->isEnabled());
    // Detaches the dataset before rows, a local object, is destroyed at the end of the test.
    viewer->actions->SetMainDataSet(nullptr);
}
