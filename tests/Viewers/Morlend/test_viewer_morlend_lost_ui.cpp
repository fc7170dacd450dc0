// The revision search window with the main object viewer when the window's
// connection ends under the viewer's unsaved work, as an administrator's
// pg_terminate_backend ends it (a server restart or a failover end it the
// same way): the user is told once, the viewer reads its object again on a
// new connection, and the window goes on without another word.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Services/KAV_DoaSessionMonitor.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "tests/Viewers/Morlend/MorlendViewerTestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

class MorlendLostConnection : public MorlendViewerBase
{
protected:
    void SetUp() override
    {
        MorlendViewerBase::SetUp();
        // The program's session monitor, without its scans: the window's
        // sessions register with it as they are made.
        setKavSessionMonitorHooks({[this](PgSession &s) { monitor.Register(s); },
                                   [this](const PgSession &s) { monitor.Unregister(s); }});
    }
    void TearDown() override
    {
        MorlendViewerBase::TearDown();
        setKavSessionMonitorHooks({});
    }

    // Objects of the demo whose current revision is open, in id order.
    QStringList objectsWithOpenRevisions(int count) const
    {
        return scalar(QStringLiteral(
                          "select string_agg(id::text, ',' order by id) from (select r.fra_id as "
                          "id from kav_museum.relasjon r join kav_museum.hendelser h on h.hid = "
                          "r.til_id and h.hendelsetype = 'KLASSIFIKASJON' and h.avsluttet = '0' "
                          "where h.hid = kav_museum_package.dwh_finnhendelse_for_objekt(r.fra_id, "
                          "'KLASSIFIKASJON') order by 1 limit %1) x")
                          .arg(count))
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    // The revision's comment as saved ("" for none).
    QString savedComment(qint64 hid) const
    {
        return scalar(QStringLiteral("select coalesce(string_agg(s.stringverdi, ','), '') from "
                                     "kav_museum.relasjon r join kav_museum.strings s on s.id = "
                                     "r.til_id and s.stringtype = 'hend_kommentar' where "
                                     "r.fra_id = %1")
                          .arg(hid));
    }
    static PgSession &sessionOf(TfrmObjektRedigering *w)
    {
        return std::dynamic_pointer_cast<IKavOracleDOADBServices>(w->DBServices())->GetSession();
    }
    // The viewer's "Klassifisering" page, where the comment is typed.
    bool toTheClassification(TKAVMorlend *viewer)
    {
        viewer->Pages()->setCurrentIndex(viewer->Pages()->indexOf(
            viewer->findChild<QWidget *>(QStringLiteral("tsKlassifisering"))));
        memo = viewer->findChild<QPlainTextEdit *>(QStringLiteral("mmKommentar"));
        length = viewer->findChild<QLineEdit *>(QStringLiteral("ed_lengde"));
        return memo && length && QTest::qWaitForWindowActive(window);
    }
    TKAVMorlend *openOnTheClassification(const QStringList &ids)
    {
        TKAVMorlend *viewer = openOn(ids);
        return viewer && toTheClassification(viewer) ? viewer : nullptr;
    }
    // Types the comment and leaves it, so that it is posted in the viewer's
    // transaction.
    void typeComment(const QString &text)
    {
        memo->setFocus();
        memo->selectAll();
        QTest::keyClick(memo, Qt::Key_Delete);
        QTest::keyClicks(memo, text);
        length->setFocus();
    }
    // The viewer shows the object as the server holds it: its current
    // revision with that revision's comment, and no search holds the session.
    bool showsWhatIsSaved(TKAVMorlend *viewer, const QString &id) const
    {
        return viewer->ObjectID() == id && !viewer->SessionBusy() &&
               QString::number(viewer->Record()->RevisionHid()) == revisionOf(id) &&
               memo->toPlainText() == savedComment(viewer->Record()->RevisionHid());
    }
    bool waitUntilShown(TKAVMorlend *viewer, const QString &id) const
    {
        return QTest::qWaitFor([&] { return showsWhatIsSaved(viewer, id); }, 30000);
    }
    // Opens the result row of the object, as moving to it in the grid does.
    bool openRow(TKAVMorlend *viewer, const QString &id) const
    {
        DataSet *rows = window->GetDataSet();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->valueAt(row, window->KeyField()->index()).toString() == id) {
                window->Grid()->focusDataSetRow(row);
                return waitUntilShown(viewer, id);
            }
        return false;
    }
    // The monitor's entry of the session, by its server process.
    QString monitoredPid(const PgSession &session) const
    {
        for (const auto &holder : monitor.holders())
            if (holder.session == &session)
                return holder.audsid;
        return QString();
    }

    TKavDoaSessionMonitor monitor;
    QPlainTextEdit *memo = nullptr;
    QLineEdit *length = nullptr;
};

// A comment typed on the revision, one typed on a new revision (whose id the
// rollback takes back), and one with a photo's title, then the window's
// backend ended and the save (Ctrl+S, or the photo tab's "Lagre", which is
// the viewer's save): one word that the work is lost, the object as stored,
// "Lagre" and "Angre" off; then a new edit saves, and "Neste", a row opened
// from the search and the window's close say nothing more. The session
// monitor follows the window's session onto its new connection.
TEST_F(MorlendLostConnection, ASaveLostWithItsConnectionIsToldOnceAndTheObjectReadAgain)
{
    const QStringList ids = objectsWithOpenRevisions(3);
    ASSERT_EQ(ids.size(), 3);
    // A photo of the first object, whose title the photo tab edits.
    const QString group = scalar(QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel) "
                                                "values ('Fototittel') returning "
                                                "mediagruppe_enhets_id"));
    scalar(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                          "rad_id_beskrivelse, mediagruppe_enhets_id) values (101, %1, %2) "
                          "returning rowid")
               .arg(ids[0], group));
    const struct
    {
        const char *what;
        bool newRevision;
        bool byPhotoTab; // saved with the photo tab's "Lagre", else Ctrl+S
    } cases[] = {{"a comment on the revision", false, false},
                 {"a new revision", true, false},
                 {"a photo title and a comment, the photo tab's save", false, true}};
    logOn(demo::kBruker);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        presenter->shown.clear();
        TKAVMorlend *viewer = openOnTheClassification(ids);
        ASSERT_TRUE(viewer);
        const QString stored = revisionOf(ids[0]);
        if (c.newRevision) {
            ASSERT_TRUE(enabledSoon(viewer, "acNyMagasinrevisjon"));
            action(viewer, "acNyMagasinrevisjon")->trigger();
            ASSERT_NE(QString::number(viewer->Record()->RevisionHid()), stored);
        }
        const QString lostRevision = QString::number(viewer->Record()->RevisionHid());
        DataSet *photo = viewer->MediaFrame()->Master();
        if (c.byPhotoTab) {
            ASSERT_TRUE(photo->locate(QStringLiteral("mediagruppe_enhets_id"), {group}));
            photo->edit();
            photo->fieldByName(QStringLiteral("tittel"))->setValue(QStringLiteral("Tapt tittel"));
        }
        typeComment(QStringLiteral("Tapt med forbindelsen"));
        PgSession &session = sessionOf(window);
        ASSERT_TRUE(session.hasUncommittedWork());
        const int pid = session.backendPid();
        ASSERT_EQ(monitoredPid(session), QString::number(pid));
        db.exec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));

        presenter->answer(0);
        if (c.byPhotoTab) {
            viewer->MediaFrame()->Action(QStringLiteral("acLagre"))->trigger();
        } else {
            memo->setFocus();
            QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier);
        }
        ASSERT_TRUE(waitUntilShown(viewer, ids[0]));
        EXPECT_TRUE(photo->locate(QStringLiteral("mediagruppe_enhets_id"), {group}));
        EXPECT_EQ(value(photo, QStringLiteral("tittel")), QStringLiteral("Fototittel"));
        EXPECT_EQ(QString::number(viewer->Record()->RevisionHid()), stored);
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from kav_museum.hendelser where hid = ") +
                         lostRevision),
                  c.newRevision ? QStringLiteral("0") : QStringLiteral("1"));
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("er tapt")))
            << presenter->shown[0].text.toStdString();
        EXPECT_TRUE(enabledSoon(viewer, "ActionCommit", false));
        EXPECT_FALSE(action(viewer, "ActionRollback")->isEnabled());
        EXPECT_NE(session.backendPid(), pid);
        EXPECT_EQ(monitoredPid(session), QString::number(session.backendPid()));

        // The next edit is saved, on the new connection.
        const QString again = QStringLiteral("Skrevet igjen %1").arg(c.newRevision);
        typeComment(again);
        ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(savedComment(viewer->Record()->RevisionHid()), again);
        EXPECT_TRUE(enabledSoon(viewer, "ActionCommit", false));

        action(viewer, "ActionNext")->trigger();
        EXPECT_TRUE(waitUntilShown(viewer, ids[1])) << "Neste";
        EXPECT_TRUE(openRow(viewer, ids[2])) << "a row opened from the search";
        ASSERT_TRUE(window->close());
        ASSERT_TRUE(QTest::qWaitFor([this] { return window.isNull(); }, 30000));
        EXPECT_EQ(presenter->shown.size(), 1) << presenter->shown.last().text.toStdString();
    }
}

// A comment typed on the revision, the window's backend ended, then a search
// in the window (as F5 starts one) before the viewer has met the loss: one
// word that the work is lost, the search brings its rows, the viewer shows
// the object as stored, and its next edit is saved without another word.
TEST_F(MorlendLostConnection, ASearchAfterTheViewersWorkWasLostSaysSoOnceAndBringsItsRows)
{
    const QStringList ids = objectsWithOpenRevisions(2);
    ASSERT_EQ(ids.size(), 2);
    logOn(demo::kBruker);
    TKAVMorlend *viewer = openOnTheClassification(ids);
    ASSERT_TRUE(viewer);
    typeComment(QStringLiteral("Tapt med forbindelsen"));
    PgSession &session = sessionOf(window);
    ASSERT_TRUE(session.hasUncommittedWork());
    const int pid = session.backendPid();
    db.exec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));

    presenter->shown.clear();
    presenter->answer(0);
    window->SearchForObjects(ids, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !window->IsSearching() && !window->ShowQueued() &&
                   !window->GetDataSet()->sessionOnLoan() && !viewer->SessionBusy();
        },
        30000));
    EXPECT_EQ(window->GetDataSet()->rowCount(), 2);
    ASSERT_TRUE(openRow(viewer, ids[0]));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown[0].text.contains(
        QStringLiteral("endringene som ikke var lagret, er tapt")))
        << presenter->shown[0].text.toStdString();
    EXPECT_NE(session.backendPid(), pid);

    const QString again = QStringLiteral("Skrevet etter F5");
    typeComment(again);
    ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(savedComment(viewer->Record()->RevisionHid()), again);
    EXPECT_EQ(presenter->shown.size(), 1) << presenter->shown.last().text.toStdString();
}

// The window's own fetch finds its connection ended (a restart while the user
// scrolls), with nothing of the viewer's open: the window says so once, and
// after its next search the viewer's next edit is saved.
TEST_F(MorlendLostConnection, AfterTheWindowFoundItsConnectionLostTheViewersEditIsSaved)
{
    const QStringList ids = objectsWithOpenRevisions(60);
    ASSERT_GT(ids.size(), 40);
    logOn(demo::kBruker);
    auto args = std::make_shared<TKavBrowseTableArguments>(f->table(kRevisionView), nullptr);
    window = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
    ASSERT_TRUE(window && window->Viewer());
    window->GetDataSet()->setFetchBatchSize(20);
    window->resize(1200, 900);
    window->show();
    window->SearchForObjects(ids, 1);
    const auto settled = [this] {
        return QTest::qWaitFor(
            [this] {
                return !window->IsSearching() && !window->ShowQueued() &&
                       !window->GetDataSet()->sessionOnLoan();
            },
            30000);
    };
    ASSERT_TRUE(settled());
    auto *viewer = dynamic_cast<TKAVMorlend *>(window->Viewer()->GetControl());
    ASSERT_TRUE(viewer);
    const int rows = window->GetDataSet()->rowCount();
    ASSERT_TRUE(window->GetDataSet()->canFetchMore());

    db.exec(QStringLiteral("select pg_terminate_backend(%1, 20000)")
                .arg(sessionOf(window).backendPid()));
    presenter->answer(0);
    window->Grid()->view()->scrollToBottom();
    // The user scrolls on until a fetch needs the server: rows the worker
    // read ahead before the connection ended (the reserve for paging) come
    // without it, and a view whose scroll bar stood at its end already asks
    // nothing at this scroll. The fetch that finds the connection ended adds
    // no rows.
    QAbstractItemModel *rowsModel = window->Grid()->view()->model();
    int beforeLastFetch = rows;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (presenter->shown.isEmpty() && rowsModel->canFetchMore(QModelIndex())) {
                beforeLastFetch = window->GetDataSet()->rowCount();
                rowsModel->fetchMore(QModelIndex());
            }
            return !presenter->shown.isEmpty();
        },
        30000))
        << "rows " << window->GetDataSet()->rowCount() << " of " << rows
        << ", more: " << window->GetDataSet()->canFetchMore()
        << ", on loan: " << window->GetDataSet()->sessionOnLoan();
    EXPECT_TRUE(window->ConnectionLost());
    EXPECT_EQ(window->GetDataSet()->rowCount(), beforeLastFetch);

    window->ExecuteSearch();
    ASSERT_TRUE(settled());
    ASSERT_FALSE(window->ConnectionLost());
    ASSERT_TRUE(toTheClassification(viewer));
    ASSERT_TRUE(openRow(viewer, ids[1]));
    const QString typed = QStringLiteral("Lagret etter omstarten");
    typeComment(typed);
    ASSERT_TRUE(enabledSoon(viewer, "ActionCommit"));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(savedComment(viewer->Record()->RevisionHid()), typed);
    EXPECT_EQ(presenter->shown.size(), 1) << presenter->shown.last().text.toStdString();
}

} // namespace
