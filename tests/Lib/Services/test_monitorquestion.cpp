#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KavBlockedSessionQuestion.h"
#include "Lib/Services/KavSessionMonitorUi.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace kav;
using namespace kav::test;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<TKAVDOADBServices> services(const QString &user)
{
    auto session = new PgSession(logonFor(TestDatabase::shared(), user));
    auto s = TKAVDOADBServices::Create(session, true);
    session->connect();
    s->SetConnected(true); // renews the registration with the monitor, now connected
    return s;
}

// Answers the question box when it is shown: it records what the box says,
// runs `onShown` (from inside the box's show, while the statement waits), and
// presses the buttons in turn, the last one for every later box. It reacts to
// the box's own events only, which the question lets through while other
// work is held.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QStringList presses) : m_presses(std::move(presses))
    {
        qApp->installEventFilter(this);
    }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *box = qobject_cast<QMessageBox *>(o);
        if (!box || e->type() != QEvent::Show)
            return false;
        caption = box->windowTitle();
        text = box->text();
        buttons.clear();
        for (QAbstractButton *b : box->buttons())
            buttons.append(b->text());
        if (onShown)
            onShown();
        const QString press = m_presses.value(qMin(shown++, int(m_presses.size()) - 1));
        QPointer<QMessageBox> guarded(box);
        QMetaObject::invokeMethod(
            box,
            [guarded, press] {
                if (guarded)
                    for (QAbstractButton *b : guarded->buttons())
                        if (b->text() == press)
                            b->click();
            },
            Qt::QueuedConnection);
        return false;
    }

    std::function<void()> onShown;
    QString caption, text;
    QStringList buttons;
    int shown = 0;

private:
    QStringList m_presses;
};

} // namespace

// The user's own statement on the GUI thread waits for a row another user
// holds; the real question box appears while it waits, names that user, and
// its cancel button ends the statement, leaving the session usable.
TEST(MonitorQuestion, ShowsWhileTheGuiThreadWaitsAndCancelEndsTheStatement)
{
    makeLockTable(TestDatabase::shared());
    KavSessionMonitorOptions options;
    options.interval = 100ms;
    options.intervalAfterCancel = 100ms;
    TKavDoaSessionMonitor &monitor = KavStartSessionMonitorWithQuestion(options);

    auto holder = services(QStringLiteral("kav_admin"));
    auto mine = services(QStringLiteral("kav_bruker"));
    bool mineWatched = false;
    for (const auto &h : monitor.holders())
        mineWatched |= h.session == &mine->GetSession() && h.connected;
    EXPECT_TRUE(mineWatched) << "the services register their sessions with the monitor";
    holder->ExecSQL(
        QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 1 where id = 1"));

    // First Retry, then Cancel.
    BoxAnswerer answerer({QStringLiteral("&Prøv igjen"), QStringLiteral("Avbryt")});

    try {
        mine->ExecSQL(
            QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 10 where id = 1"));
        ADD_FAILURE() << "the blocked statement ended without the question";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Cancelled);
    }
    EXPECT_EQ(answerer.shown, 2);
    EXPECT_EQ(answerer.caption, QStringLiteral("Blokkert av kav_admin"));
    EXPECT_EQ(
        answerer.text,
        QStringLiteral(
            "Operasjonen din er blokkert av [kav_admin]. \nVil du prøve på nytt, eller avbryte?"));
    EXPECT_TRUE(answerer.buttons.contains(QStringLiteral("Avbryt")));
    EXPECT_EQ(mine->SelectInteger(QStringLiteral("select 1"), 0), 1);
    holder->Rollback();
    KavStopSessionMonitorWithQuestion();
    EXPECT_EQ(KavSessionMonitor(), nullptr);
}

// The block ends while the question is shown (the other user saved): the box
// goes by itself, nothing is broken, and the statement goes through.
TEST(MonitorQuestion, TheQuestionGoesByItselfWhenTheBlockEnds)
{
    makeLockTable(TestDatabase::shared());
    KavSessionMonitorOptions options;
    options.interval = 100ms;
    options.intervalAfterCancel = 100ms;
    KavStartSessionMonitorWithQuestion(options);

    // The other user holds the row on a thread of his own until told.
    std::mutex mutex;
    std::condition_variable told;
    bool holding = false, release = false;
    std::thread other([&] {
        PgSession holder(logonFor(TestDatabase::shared(), QStringLiteral("kav_admin")));
        holder.connect();
        holder.beginTransaction();
        holder.execute(
            QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 1 where id = 2"));
        std::unique_lock lock(mutex);
        holding = true;
        told.notify_all();
        told.wait(lock, [&] { return release; });
        holder.rollback();
    });
    {
        std::unique_lock lock(mutex);
        told.wait(lock, [&] { return holding; });
    }

    int shown = 0;
    struct Watch : QObject
    {
        std::function<void(QMessageBox *)> onShow;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (auto *box = qobject_cast<QMessageBox *>(o); box && e->type() == QEvent::Show)
                onShow(box);
            return false;
        }
    } watch;
    watch.onShow = [&](QMessageBox *) {
        ++shown;
        std::lock_guard lock(mutex);
        release = true;
        told.notify_all();
    };
    qApp->installEventFilter(&watch);

    auto mine = services(QStringLiteral("kav_bruker"));
    try {
        mine->ExecSQL(
            QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 10 where id = 2"));
    } catch (const std::exception &e) {
        ADD_FAILURE() << "the statement was broken: " << e.what();
    }
    qApp->removeEventFilter(&watch);
    other.join();
    EXPECT_EQ(shown, 1);
    mine->Rollback();
    KavStopSessionMonitorWithQuestion();
}

// While the question stands inside the blocked statement's wait, the rest of
// the program must not reach the waiting session: a timer's work waits until
// the statement has ended, a call made anyway is refused with a clear error
// (never a wrong value), and the cancelled statement reports its cause and
// leaves no pending work behind.
TEST(MonitorQuestion, WorkOnTheWaitingSessionIsHeldOrRefusedWhileTheQuestionStands)
{
    makeLockTable(TestDatabase::shared());
    KavSessionMonitorOptions options;
    options.interval = 100ms;
    options.intervalAfterCancel = 100ms;
    KavStartSessionMonitorWithQuestion(options);

    auto holder = services(QStringLiteral("kav_admin"));
    auto mine = services(QStringLiteral("kav_bruker"));
    const int before = holder->SelectInteger(
        QStringLiteral("select verdi from kav_museum.laas_prove where id = 1"), -1);
    holder->ExecSQL(
        QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 1 where id = 1"));

    // A timer due at once: its statement on the same session is what a
    // nested event loop would run in the middle of the wait.
    bool timerRan = false, timerRanDuringQuestion = false;
    int timerValue = 0;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        timerRan = true;
        timerRanDuringQuestion = QApplication::activeModalWidget() != nullptr;
        try {
            timerValue = mine->SelectInteger(QStringLiteral("select 42"), -1);
        } catch (const std::exception &) {
            timerValue = -2;
        }
    });

    QString reentry;
    BoxAnswerer answerer({QStringLiteral("Avbryt")});
    answerer.onShown = [&] {
        try {
            reentry = QString::number(mine->SelectInteger(QStringLiteral("select 42"), -1));
        } catch (const EKavInternalError &e) {
            reentry = QStringLiteral("refused: ") + e.message();
        } catch (const std::exception &e) {
            reentry = QStringLiteral("other error: ") + QString::fromUtf8(e.what());
        }
    };

    timer.start();
    try {
        mine->ExecSQL(
            QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 10 where id = 1"));
        ADD_FAILURE() << "the blocked statement ended without the question";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Cancelled);
        EXPECT_FALSE(e.serverMessage().trimmed().isEmpty());
    }
    EXPECT_EQ(answerer.shown, 1);
    EXPECT_TRUE(reentry.startsWith(QStringLiteral("refused: "))) << reentry.toStdString();
    EXPECT_TRUE(reentry.contains(QStringLiteral("venter"))) << reentry.toStdString();
    EXPECT_FALSE(mine->GetSession().inTransaction()) << "the cancelled update left work pending";

    EXPECT_TRUE(waitUntil([&] { return timerRan; }));
    EXPECT_FALSE(timerRanDuringQuestion);
    EXPECT_EQ(timerValue, 42);

    holder->Rollback();
    mine->Commit();
    EXPECT_EQ(holder->SelectInteger(
                  QStringLiteral("select verdi from kav_museum.laas_prove where id = 1"), -1),
              before);
    KavStopSessionMonitorWithQuestion();
}

// While it sends a large statement, the GUI thread's wait also reads: the
// server, blocked sending us notifications, reads nothing more until we do.
TEST(MonitorQuestion, ALargeStatementGoesThroughWhileTheServerSendsToUs)
{
    auto question = KavBlockedSessionQuestion::install();
    TestDatabase &db = TestDatabase::shared();
    auto listener = connectedSession(db, QStringLiteral("kav_admin"));
    listener->execute(QStringLiteral("listen kav_flom"));
    const int pid = listener->backendPid();
    auto sender = connectedSession(db, QStringLiteral("kav_admin"));
    sender->execute(QStringLiteral(
        "select pg_notify('kav_flom', g || repeat('x', 7000)) from generate_series(1, 3000) g"));
    // The listener's server process sends them while the session is idle,
    // until the socket is full and it waits to send more.
    ASSERT_TRUE(waitUntil([&] {
        return db.scalar(QStringLiteral("select wait_event from pg_stat_activity where pid = %1")
                             .arg(pid)) == QLatin1String("ClientWrite");
    }));

    // Should the session never read, the statement would wait for ever: a
    // watchdog ends its server process then, and the statement fails.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, 120s, [&] { return done; }))
            TestDatabase::shared().exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    });
    const QString big(32 * 1024 * 1024, QLatin1Char('y'));
    qlonglong length = 0;
    try {
        length = listener
                     ->execute(SqlStatement(QStringLiteral("select length(cast(:v as text))"))
                                   .bind(QStringLiteral("v"), big))
                     .scalar()
                     .toLongLong();
    } catch (const DatabaseError &e) {
        ADD_FAILURE() << e.message().toStdString();
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_EQ(length, big.size());
    EXPECT_TRUE(listener->waitForNotification(0ms).has_value());
    question->uninstall();
}

// The last owner of the waiting services is let go by a queued call that the
// question's event loop runs: the services and their session stay until the
// cancelled statement has come back, and go then, not under the question.
TEST(MonitorQuestion, ServicesLetGoWhileTheQuestionStandsGoAfterTheirStatement)
{
    makeLockTable(TestDatabase::shared());
    KavSessionMonitorOptions options;
    options.interval = 100ms;
    options.intervalAfterCancel = 100ms;
    KavStartSessionMonitorWithQuestion(options);

    auto holder = services(QStringLiteral("kav_admin"));
    auto mine = services(QStringLiteral("kav_bruker"));
    TKAVDOADBServices *waiting = mine.get();
    bool destroyed = false, destroyedUnderTheQuestion = false;
    waiting->GetSession().addSessionListener([&](PgSession &, SessionEvent event) {
        if (event != SessionEvent::Destroyed)
            return;
        destroyed = true;
        destroyedUnderTheQuestion = QApplication::activeModalWidget() != nullptr;
    });
    holder->ExecSQL(
        QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 1 where id = 1"));

    BoxAnswerer answerer({QStringLiteral("Avbryt")});
    answerer.onShown = [&] {
        QMetaObject::invokeMethod(
            qApp, [&] { mine.reset(); }, Qt::QueuedConnection);
    };
    try {
        waiting->ExecSQL(
            QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 10 where id = 1"));
        ADD_FAILURE() << "the blocked statement ended without the question";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Cancelled);
    }
    EXPECT_EQ(answerer.shown, 1);
    EXPECT_FALSE(mine);
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(destroyedUnderTheQuestion);
    holder->Rollback();
    KavStopSessionMonitorWithQuestion();
}
