// The photo card when its window's connection ends under unsaved work, as an
// administrator's pg_terminate_backend ends it (a server restart or a
// failover end it the same way): the user is told once, the card is read
// again as stored, and the viewer goes on without another word.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/ViewerWindowFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kPhotoArchiveCards = 630; // KAV_HVELFOTOADM.FOTO_KORT

class FotoKortLostConnection : public ViewerWindowFixture<TframeNERBInfoFotoKort>
{
protected:
    static PgSession &sessionOf(TframeNERBInfoFotoKort *viewer)
    {
        return std::dynamic_pointer_cast<IKavOracleDOADBServices>(viewer->GetDBServices())
            ->GetSession();
    }
    QString storedTitle(const QString &card) const
    {
        return db->scalar(
            QStringLiteral("select tittel from kav_hvelfotoadm.foto_kort where foto_kort_id = %1")
                .arg(card));
    }
    // Types the title and posts it: the card's work in the session's
    // transaction.
    static void postTitle(TframeNERBInfoFotoKort *viewer, const QString &title)
    {
        DataSet *card = viewer->Record()->Kort();
        card->edit();
        card->fieldByName(QStringLiteral("TITTEL"))->setValue(title);
        card->post();
    }
    static QString shownTitle(TframeNERBInfoFotoKort *viewer)
    {
        return viewer->findChild<QLineEdit *>(QStringLiteral("edtTITTEL"))->text();
    }
};

// A title posted on the card, the window's backend ended, then the step that
// meets the server: "Lagre", "Oppfrisk", showing
// another card (as "Neste" and a row opened from the search do), a search in
// the window and closing.
// Each says once that the work is lost and shows the card as stored; no
// question is asked about the lost work; the next edit is saved and nothing
// more is said.
TEST_F(FotoKortLostConnection, ASaveLostWithItsConnectionIsToldOnceAndTheCardReadAgain)
{
    const QString card =
        db->scalar(QStringLiteral("select max(foto_kort_id) from kav_hvelfotoadm.foto_kort"));
    const QString other =
        db->scalar(QStringLiteral("select min(foto_kort_id) from kav_hvelfotoadm.foto_kort"));
    ASSERT_NE(card, other);
    const QString stored = storedTitle(card);
    const QString otherStored = storedTitle(other);
    const struct
    {
        const char *what;
        std::function<void(TframeNERBInfoFotoKort *)> step;
        QString shown; // the card shown after the step; empty: the window closed
    } cases[] = {
        {"Lagre", [](auto *v) { v->DoSaveObject(); }, card},
        {"Oppfrisk", [](auto *v) { v->Action(QStringLiteral("acRefresh"))->trigger(); }, card},
        {"another card", [&](auto *v) { v->ShowObject(other, nullptr); }, other},
        {"a search in the window",
         [&](auto *v) {
             qobject_cast<TfrmObjektRedigering *>(v->window())->SearchForObjects({other}, 1);
         },
         other},
        {"closing the window", [](auto *v) { v->window()->close(); }, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        ScopedDialogPresenter scope(presenter);
        QPointer<TfrmObjektRedigering> window = openWindow(kPhotoArchiveCards);
        TframeNERBInfoFotoKort *viewer = viewerOf(window);
        ASSERT_NE(viewer, nullptr);
        window->show();
        viewer->ShowObject(card, nullptr);
        postTitle(viewer, QStringLiteral("Tapt med forbindelsen"));
        PgSession &session = sessionOf(viewer);
        ASSERT_TRUE(session.hasUncommittedWork());
        const int pid = session.backendPid();
        db->exec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));

        presenter->answer(0);
        c.step(viewer);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("er tapt")))
            << presenter->shown[0].text.toStdString();
        EXPECT_EQ(storedTitle(card), stored);
        if (c.shown.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 30000));
            continue;
        }
        // A search shows its first row once its rows are there.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !window->IsSearching() && !window->ShowQueued() &&
                       !window->GetDataSet()->sessionOnLoan();
            },
            30000));
        EXPECT_EQ(viewer->GetCurrentObjectId(), c.shown);
        EXPECT_EQ(shownTitle(viewer), storedTitle(c.shown));
        EXPECT_NE(session.backendPid(), pid);

        // The next edit is saved, on the new connection, without a word.
        postTitle(viewer, QStringLiteral("Lagret igjen"));
        viewer->DoSaveObject();
        EXPECT_EQ(storedTitle(c.shown), QStringLiteral("Lagret igjen"));
        EXPECT_EQ(presenter->shown.size(), 1) << presenter->shown.last().text.toStdString();
        db->exec(QStringLiteral("update kav_hvelfotoadm.foto_kort set tittel = $t$%1$t$ where "
                                "foto_kort_id = %2")
                     .arg(c.shown == card ? stored : otherStored, c.shown));
        delete window.data();
    }
}

} // namespace
