#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KavSessionMonitorUi.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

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

    QString caption, text;
    QStringList buttons;
    int retries = 0;
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        caption = box->windowTitle();
        text = box->text();
        buttons.clear();
        for (QAbstractButton *b : box->buttons())
            buttons.append(b->text());
        // First Retry, then Cancel.
        const QString press =
            retries++ == 0 ? QStringLiteral("&Prøv igjen") : QStringLiteral("Avbryt");
        for (QAbstractButton *b : box->buttons())
            if (b->text() == press)
                b->click();
    });
    answerer.start();

    try {
        mine->ExecSQL(
            QStringLiteral("update kav_museum.laas_prove set verdi = verdi + 10 where id = 1"));
        ADD_FAILURE() << "the blocked statement ended without the question";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Cancelled);
    }
    answerer.stop();
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(caption, QStringLiteral("Blokkert av kav_admin"));
    EXPECT_EQ(
        text,
        QStringLiteral(
            "Operasjonen din er blokkert av [kav_admin]. \nVil du prøve på nytt, eller avbryte?"));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Avbryt")));
    EXPECT_EQ(mine->SelectInteger(QStringLiteral("select 1"), 0), 1);
    holder->Rollback();
    KavStopSessionMonitorWithQuestion();
    EXPECT_EQ(KavSessionMonitor(), nullptr);
}
