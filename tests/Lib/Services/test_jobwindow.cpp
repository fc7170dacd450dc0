#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KAV_BackgroundThread.h"
#include "Lib/Services/KAV_DOABackgroundThreadWindow.h"
#include "Lib/Services/KavPipeListener.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<TKAVDOADBServices> services(const TestDatabase &db)
{
    auto session = new PgSession(logonFor(db, QStringLiteral("kav_bruker")));
    auto s = TKAVDOADBServices::Create(session, true);
    session->connect();
    return s;
}

// A job that waits on the server until it is stopped.
std::shared_ptr<IKavDBBackgroundThread> sleeper(const QString &description = QString())
{
    return std::make_shared<TKavDBSimpleBackgroundThread>(QStringLiteral("select pg_sleep(60)"),
                                                          QStringLiteral("Søvn"), description);
}

bool ended(QPointer<TKavDOADBBackgroundThreadWindow> w)
{
    return w && !w->Thread();
}

class JobWindow : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Stop what still runs (answering "&Stopp") and close the windows.
        ScopedDialogPresenter stop(std::make_shared<ScriptedPresenter>(std::vector<int>{0}));
        // One stop is enough even when it comes before the job's statement
        // reaches the server: the worker repeats the break until the job ends.
        for (auto &w : m_windows) {
            if (!w)
                continue;
            if (w->Thread())
                w->StopClicked();
            EXPECT_TRUE(waitUntil([&] { return ended(w); }));
            w->frame()->close();
        }
        waitUntil(
            [&] {
                return std::all_of(m_windows.begin(), m_windows.end(),
                                   [](const auto &w) { return w.isNull(); });
            },
            5s);
    }
    TKavDOADBBackgroundThreadWindow *open(std::shared_ptr<IKavDBBackgroundThread> job)
    {
        auto *w = TKavDOADBBackgroundThreadWindow::Create(std::move(job), *m_services);
        m_windows.push_back(w);
        return w;
    }
    std::shared_ptr<TKAVDOADBServices> m_services = services(TestDatabase::shared());
    std::vector<QPointer<TKavDOADBBackgroundThreadWindow>> m_windows;
};

TEST_F(JobWindow, ProgressPairsReachStatusBarCaptionAndLog)
{
    auto *w = open(sleeper(QStringLiteral("Reknar om alle lagerplassane")));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Aktiv - Søvn"));
    ASSERT_TRUE(w->DescriptionLabel());
    EXPECT_TRUE(w->DescriptionLabel()->font().bold());
    EXPECT_FALSE(w->LogMemo());

    w->HandleMessage(QVariantList{0.0, QStringLiteral("Les inn"), 1.0, 50.0, 2.0,
                                  QStringLiteral("Første linje")});
    EXPECT_EQ(w->StatusLabel()->text(), QStringLiteral("Les inn"));
    EXPECT_EQ(w->ProgressBar()->value(), 50);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("50% - Søvn"));
    ASSERT_TRUE(w->LogMemo());
    EXPECT_EQ(w->LogMemo()->toPlainText(), QStringLiteral("Første linje"));
    EXPECT_EQ(w->DescriptionLabel()->height(), 40);
    EXPECT_GT(w->LogMemo()->y(), w->DescriptionLabel()->y());

    // Unknown kinds are passed over; a value that is no list does nothing.
    w->HandleMessage(QVariantList{7.0, QStringLiteral("?"), 2.0, QStringLiteral("Andre linje")});
    w->HandleMessage(QVariant(QStringLiteral("ikkje ei liste")));
    EXPECT_EQ(w->LogMemo()->toPlainText(), QStringLiteral("Første linje\nAndre linje"));
}

TEST_F(JobWindow, WithoutDescriptionTheFirstLogLineOpensTheLogAtTheTop)
{
    auto *w = open(sleeper());
    EXPECT_FALSE(w->DescriptionLabel());
    w->HandleMessage(QVariantList{2.0, QStringLiteral("linje")});
    ASSERT_TRUE(w->LogMemo());
    EXPECT_EQ(w->LogMemo()->y(), 0);
}

TEST_F(JobWindow, ABrokenMessageAppliesItsWholePairsAndIsReportedOnce)
{
    auto *w = open(sleeper());
    w->HandleMessage(QVariantList{0.0, QStringLiteral("Status"), 1.0, 20.0, 2.0});
    EXPECT_EQ(w->StatusLabel()->text(), QStringLiteral("Status"));
    EXPECT_EQ(w->ProgressBar()->value(), 20);
    ASSERT_TRUE(w->LogMemo());
    EXPECT_EQ(w->LogMemo()->document()->lineCount(), 1);
    w->HandleMessage(QVariantList{1.0, 30.0}); // listening goes on
    EXPECT_EQ(w->ProgressBar()->value(), 30);
}

TEST_F(JobWindow, CloseIsRefusedWhileTheJobRunsAndStopAsksFirst)
{
    auto presenter = std::make_shared<ScriptedPresenter>(std::vector<int>{0});
    ScopedDialogPresenter scoped(presenter);
    QPointer<TKavDOADBBackgroundThreadWindow> w = open(sleeper());

    EXPECT_FALSE(w->frame()->close());
    ASSERT_EQ(presenter->count(), 1u);
    EXPECT_EQ(presenter->requests()[0].text,
              QStringLiteral("Du har en aktiv prosess. Avbryt denne før du kan lukke vinduet"));

    // "&Fortsett" leaves it running.
    auto keepGoing = std::make_shared<ScriptedPresenter>(std::vector<int>{1});
    {
        ScopedDialogPresenter answer(keepGoing);
        QTest::mouseClick(w->StopButton(), Qt::LeftButton);
    }
    ASSERT_EQ(keepGoing->count(), 1u);
    const auto question = keepGoing->requests()[0];
    EXPECT_EQ(question.caption, QStringLiteral("Avslutt operasjon"));
    EXPECT_EQ(question.text, QStringLiteral("Dette vil stoppe databaseoperasjonen"));
    EXPECT_EQ(question.buttons,
              (QStringList{QStringLiteral("&Stopp"), QStringLiteral("&Fortsett")}));
    EXPECT_EQ(question.cancelIndex, 1);
    EXPECT_FALSE(question.offerSuppress);
    EXPECT_TRUE(TestDatabase::shared().waitUntilRunning(QStringLiteral("pg_sleep(60)")))
        << "the job goes on";
    EXPECT_TRUE(w->Thread());

    // "&Stopp" ends it quietly.
    QTest::mouseClick(w->StopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ended(w); }));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Avbrutt - Søvn"));
    EXPECT_FALSE(w->StopButton()->isEnabled());
    EXPECT_EQ(presenter->count(), 2u) << "the stop question only; no error box";

    w->frame()->close();
    EXPECT_TRUE(waitUntil([&] { return w.isNull(); }));
}

TEST_F(JobWindow, AnotherErrorAfterTheStopIsStillShown)
{
    TestDatabase::shared().exec(QStringLiteral(R"(
        create or replace function kav_museum.sta_paa() returns void language plpgsql as $$
        begin
          perform pg_sleep(60);
        exception when query_canceled then
          raise exception 'Eg nektar å stoppe';
        end $$;
        grant execute on function kav_museum.sta_paa() to kav_les;)"));
    auto presenter = std::make_shared<ScriptedPresenter>(std::vector<int>{0});
    ScopedDialogPresenter scoped(presenter);
    QPointer<TKavDOADBBackgroundThreadWindow> w =
        open(std::make_shared<TKavDBSimpleBackgroundThread>(
            QStringLiteral("select kav_museum.sta_paa()"), QStringLiteral("Sta"), QString()));
    // Stopped inside the function, whose handler then raises its own error.
    // The call shows as running while it is still being planned, outside the
    // handler's block; a stop then would be the plain cancel. So the stop
    // waits until the function sleeps.
    ASSERT_TRUE(waitUntil([] {
        return TestDatabase::shared().scalar(QStringLiteral(
                   "select count(*) from pg_stat_activity where wait_event = 'PgSleep' "
                   "and strpos(query, 'sta_paa') > 0")) != QLatin1String("0");
    }));
    w->StopClicked();
    // The stop is repeated from the event loop while the job runs, and a
    // repeat that reached the server while the handler ran would be a plain
    // cancel again. So the event loop stands still until the function has
    // answered the first stop with its own error.
    const QString running =
        QStringLiteral("select count(*) from pg_stat_activity where state = 'active' "
                       "and strpos(query, 'sta_paa') > 0 and pid <> pg_backend_pid()");
    QDeadlineTimer deadline(20000);
    while (TestDatabase::shared().scalar(running) != QLatin1String("0") && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(waitUntil([&] { return ended(w); }));
    ASSERT_EQ(presenter->count(), 2u);
    const auto error = presenter->requests()[1];
    EXPECT_TRUE(error.text.contains(QStringLiteral("Eg nektar å stoppe")))
        << error.text.toStdString();
    EXPECT_EQ(error.type, TMsgDlgType::mtError);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Avbrutt - Sta"));
}

// The whole road: the services' StartBackgroundSQL opens the window as an MDI
// child of the main window; the server's progress shows while the job runs.
TEST_F(JobWindow, StartBackgroundSqlRunsTheDemoJobInAnMdiChild)
{
    QMainWindow main;
    auto *area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(800, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    KavInstallBackgroundJobWindows();
    auto presenter = std::make_shared<ScriptedPresenter>(std::vector<int>{0});
    ScopedDialogPresenter scoped(presenter);

    m_services->StartBackgroundSQL(QStringLiteral("call kav_background.demo_job(3, null, 50)"),
                                   QStringLiteral("Ein demonstrasjon"), QStringLiteral("Demo"));
    ASSERT_EQ(area->subWindowList().size(), 1);
    QPointer<TKavDOADBBackgroundThreadWindow> w =
        qobject_cast<TKavDOADBBackgroundThreadWindow *>(area->subWindowList()[0]->widget());
    ASSERT_TRUE(w);
    m_windows.push_back(w);
    EXPECT_EQ(w->frame(), area->subWindowList()[0]);
    EXPECT_EQ(w->frame()->size(), QSize(420, 150));
    EXPECT_EQ(w->DescriptionLabel()->text(), QStringLiteral("Ein demonstrasjon"));

    ASSERT_TRUE(waitUntil([&] { return ended(w); }));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Ferdig - Demo"));
    // Progress sent just before the end may still be on its way.
    ASSERT_TRUE(waitUntil([&] { return w->StatusLabel()->text() == QStringLiteral("Ferdig"); }));
    EXPECT_EQ(w->ProgressBar()->value(), 100);
    ASSERT_TRUE(w->LogMemo());
    EXPECT_EQ(w->LogMemo()->toPlainText(),
              QStringLiteral("Steg 1 ferdig\nSteg 2 ferdig\nSteg 3 ferdig"));
    EXPECT_EQ(presenter->count(), 0u);
    setKavBackgroundJobHooks({});
}

TEST_F(JobWindow, AJobSessionThatCannotBeMadeReachesTheCallerAndNoWindowShows)
{
    auto unconnected = TKAVDOADBServices::Create(
        new PgSession(logonFor(TestDatabase::shared(), QStringLiteral("kav_bruker"))), true);
    const int before = int(QApplication::topLevelWidgets().size());
    EXPECT_THROW(TKavDOADBBackgroundThreadWindow::Create(sleeper(), *unconnected), EKavError);
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), before);
}

} // namespace
