// The sessions one user's program holds on the server, idle and with the
// windows a registrar keeps open: a search window, a list window and the main
// object viewer below the revision search.

#include "tests/Applikasjon/Shell/ShellFixture.h"

#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/KAV_MediaStampReader.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"
#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"
#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"

#include <QAction>
#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScopeGuard>

namespace kav::test {
namespace {

constexpr int kRevisionView = 101; // KAV_MUSEUM.VIEW_MORLEND_MAGASINREVISJON
constexpr int kOwnList = 1005;     // "Mine gjenstander", kav_bruker's list of objects

class ShellSessions : public ShellTest
{
protected:
    // The program ends while the server of a test's own is still there.
    ~ShellSessions() override { stop(); }

    // The sessions of the user on the test's own database (other programs
    // run beside this one on the same server).
    int sessions(const QString &user = QStringLiteral("kav_bruker")) const
    {
        return m_db
            ->scalar(QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                    "current_database() and usename = '%1'")
                         .arg(user))
            .toInt();
    }
    std::unique_ptr<PrivateCluster> m_cluster;
    TKAV_DOAMetaController &controller() const { return m_program.DataModule->MetaController(); }

    // The revision view's object `skip` places from the first.
    template<class Database>
    static QString revisionObject(const Database &db, int skip = 0)
    {
        return db.scalar(
            QStringLiteral("select objectid from kav_museum.view_morlend_magasinrevisjon "
                           "order by objectid offset %1 limit 1")
                .arg(skip));
    }
    // The revision view's search window with the object shown in the main
    // object viewer below its grid.
    TfrmObjektRedigering *openRevisionSearch(const QString &id)
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(
            controller().MetaData()->FindTableByID(kRevisionView), nullptr);
        controller().BrowseTable(args);
        TfrmObjektRedigering *w = activeSearchWindow();
        return w && showIn(w, id) ? w : nullptr;
    }
    // A user's next action finds the window at rest: the event loop has run
    // since the last one, so a session a worker has given back is home. (A
    // test that blocks the GUI thread, as a server restart does, has to let
    // the loop run first.)
    static bool atRest(TfrmObjektRedigering *w)
    {
        return waitUntil([w] { return !w->IsSearching() && !w->GetDataSet()->sessionOnLoan(); });
    }
    // Searches the revision window for the object and shows it in the viewer.
    static bool showIn(TfrmObjektRedigering *w, const QString &id)
    {
        if (!atRest(w))
            return false;
        w->SearchForObjects({id}, 1);
        return waitUntil([w] { return !w->IsSearching() && !w->ShowQueued(); });
    }
    // F5 in the window, and its rows once they are in (-1: they never came).
    static int searchAgain(TfrmObjektRedigering *w)
    {
        if (!atRest(w))
            return -1;
        w->ExecuteSearch();
        if (!waitUntil([w] { return !w->IsSearching() && w->GetDataSet()->isActive(); }))
            return -1;
        return w->GetDataSet()->rowCount();
    }
    TfrmObjektRedigering *openOwnList()
    {
        auto list = TKavDBList::Create(&m_program.DataModule->ListSession(), &controller());
        list->LoadFromDatabase(kOwnList);
        controller().BrowseDBList(list);
        TfrmObjektRedigering *w = activeSearchWindow();
        if (!w || !waitUntil([w] { return !w->IsSearching() && w->GetDataSet()->isActive(); }))
            return nullptr;
        return w;
    }
};

// The program holds three sessions of its own (the main session, the list
// session and the session monitor's), and each open window one more: the
// revision search with the main object viewer below it, a list window and a
// search window. The viewer's photos are read on a session of their own
// that logs off once they are read; closed windows take their sessions along.
TEST_F(ShellSessions, AUserHoldsThreeSessionsAndOneMorePerOpenWindow)
{
    KavSetStampSessionLinger(std::chrono::milliseconds(200));
    const auto linger = qScopeGuard([] { KavSetStampSessionLinger(std::chrono::seconds(10)); });
    start();
    ASSERT_TRUE(m_program.MainWindow);
    const auto holds = [&](int count) {
        int now = -1;
        if (waitUntil([&] { return (now = sessions()) == count; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << now << " sessions instead of " << count;
    };
    EXPECT_TRUE(holds(3)) << "idle";

    TfrmObjektRedigering *revision = openRevisionSearch(revisionObject(*m_db));
    ASSERT_TRUE(revision);
    ASSERT_TRUE(revision->Viewer());
    EXPECT_TRUE(holds(4)) << "with the revision search and its viewer";
    ASSERT_TRUE(openOwnList());
    EXPECT_TRUE(holds(5)) << "and a list window";
    ASSERT_TRUE(openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM")));
    EXPECT_TRUE(holds(6)) << "and a search window";

    m_program.MainWindow->MdiArea()->closeAllSubWindows();
    EXPECT_TRUE(holds(3)) << "with the windows closed";
    EXPECT_TRUE(m_presenter->shown.isEmpty()) << m_presenter->shown.value(0).text.toStdString();
}

// The server stopped and started again (fast, as an administrator restarts
// it) under a user's open windows: the next action of each works, on
// sessions that log on again by themselves, and nobody is asked anything.
TEST_F(ShellSessions, AfterAServerRestartTheNextActionOfEveryOpenWindowWorks)
{
    PrivateCluster &cluster = *(m_cluster = std::make_unique<PrivateCluster>());
    start(QStringList{QStringLiteral("-u"),
                      QStringLiteral("kav_bruker/@") + cluster.logonDatabase()});
    ASSERT_TRUE(m_program.MainWindow);
    TfrmObjektRedigering *revision = openRevisionSearch(revisionObject(cluster));
    ASSERT_TRUE(revision);
    ASSERT_TRUE(revision->Viewer());
    auto *viewer = dynamic_cast<TKavCommonBasicObjectViewer *>(revision->Viewer()->GetControl());
    ASSERT_TRUE(viewer);
    ASSERT_FALSE(viewer->ObjectID().isEmpty());
    TfrmObjektRedigering *list = openOwnList();
    ASSERT_TRUE(list);
    const int listRows = list->GetDataSet()->rowCount();
    ASSERT_GT(listRows, 0);
    TfrmObjektRedigering *search =
        openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    ASSERT_TRUE(search);
    ASSERT_GT(searchAgain(search), 0);
    // The session monitor's own logon, tried whenever its scan comes, may
    // meet the server while it is away: it tries again at its next scan
    // without a word.
    // Every window at rest, its result stored, as a user leaves them.
    ASSERT_TRUE(atRest(search) && atRest(list) && atRest(revision));
    cluster.restart();

    EXPECT_GT(searchAgain(search), 0) << "the search window";
    EXPECT_EQ(searchAgain(list), listRows) << "the list window";
    const QString next = revisionObject(cluster, 1);
    ASSERT_TRUE(showIn(revision, next));
    // The search's commit is done and the session back with the window.
    ASSERT_TRUE(waitUntil([viewer] { return !viewer->SessionBusy(); }));
    EXPECT_EQ(viewer->ObjectID(), next) << "the main object viewer";
    EXPECT_TRUE(viewer->Connected());
    EXPECT_TRUE(m_presenter->shown.isEmpty()) << m_presenter->shown.value(0).text.toStdString();
}

// Every window's session ended by an administrator (all the user's backends)
// under unsaved work: work in the main object viewer's transaction with a
// photo's title being edited in its photo frame, a title posted on a photo
// card, and a search window with its rows. The user clicks through each window
// (the viewers' "Lagre", the revision's end box, "Neste", "Angre", F5 in
// each window, a row opened
// from the search), then closes the
// windows, in every order, and at last ends the program. Each viewer says
// once that its work is lost, every window closes and nothing reaches a
// session that went with its window (the sanitizer build tells).
TEST_F(ShellSessions, WindowsWhoseSessionsEndedUnderUnsavedWorkCloseInEveryOrder)
{
    start();
    ASSERT_TRUE(m_program.MainWindow);
    const QString object = revisionObject(*m_db);
    const QString second = revisionObject(*m_db, 1);
    // A photo of the object, whose title the viewer's photo frame edits.
    const QString group = m_db->scalar(QStringLiteral(
        "insert into kav_felles.mediagruppe_enhet (tittel) values ('Fototittel') returning "
        "mediagruppe_enhets_id"));
    m_db->scalar(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                                "rad_id_beskrivelse, mediagruppe_enhets_id) values (101, %1, %2) "
                                "returning rowid")
                     .arg(object, group));
    const QString card =
        m_db->scalar(QStringLiteral("select min(foto_kort_id) from kav_hvelfotoadm.foto_kort"));
    const auto sessionOf = [](TfrmObjektRedigering *w) -> PgSession & {
        return std::dynamic_pointer_cast<IKavOracleDOADBServices>(w->DBServices())->GetSession();
    };
    // Work of the window's own in its session's transaction.
    const auto writeIn = [&](TfrmObjektRedigering *w) {
        SqlStatement st(QStringLiteral("select pg_current_xact_id()"));
        st.setTransactionUse(TransactionUse::Writes);
        sessionOf(w).execute(st);
    };
    const auto click = [](QObject *owner, const char *action) {
        auto *a = owner->findChild<QAction *>(QString::fromLatin1(action));
        ASSERT_TRUE(a) << action;
        KavRunGuarded([a] { a->trigger(); });
    };

    enum { Revision, Cards, Places };
    const QList<QList<int>> orders = {{Revision, Cards, Places}, {Revision, Places, Cards},
                                      {Cards, Revision, Places}, {Cards, Places, Revision},
                                      {Places, Revision, Cards}, {Places, Cards, Revision}};
    for (const QList<int> &order : orders) {
        SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2]);
        m_presenter->shown.clear();
        QList<QPointer<TfrmObjektRedigering>> windows(3);
        windows[Revision] = openRevisionSearch(object);
        ASSERT_TRUE(windows[Revision] && windows[Revision]->Viewer());
        ASSERT_TRUE(atRest(windows[Revision]));
        windows[Revision]->SearchForObjects({object, second}, 1);
        ASSERT_TRUE(waitUntil(
            [&] { return !windows[Revision]->IsSearching() && !windows[Revision]->ShowQueued(); }));
        auto *viewer =
            dynamic_cast<TKavCommonBasicObjectViewer *>(windows[Revision]->Viewer()->GetControl());
        ASSERT_TRUE(viewer);
        auto *media = viewer->findChild<TfraMediaGruppeEnhet_Enkel *>();
        ASSERT_TRUE(media);
        windows[Cards] =
            openFromStartMenu(QStringLiteral("FOTO_KORT"), QStringLiteral("KAV_HVELFOTOADM"));
        ASSERT_TRUE(windows[Cards] && showIn(windows[Cards], card));
        auto *photoCard =
            dynamic_cast<TframeNERBInfoFotoKort *>(windows[Cards]->Viewer()->GetControl());
        ASSERT_TRUE(photoCard);
        windows[Places] = openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
        ASSERT_TRUE(windows[Places]);
        ASSERT_GT(searchAgain(windows[Places]), 0);

        writeIn(windows[Revision]);
        DataSet *photo = media->Master();
        ASSERT_TRUE(photo->locate(QStringLiteral("mediagruppe_enhets_id"), {group}));
        photo->edit();
        photo->fieldByName(QStringLiteral("tittel"))->setValue(QStringLiteral("Tapt tittel"));
        DataSet *cardRow = photoCard->Record()->Kort();
        cardRow->edit();
        cardRow->fieldByName(QStringLiteral("TITTEL"))->setValue(QStringLiteral("Tapt"));
        cardRow->post();
        for (int w : {Revision, Cards})
            ASSERT_TRUE(sessionOf(windows[w]).hasUncommittedWork()) << w;
        m_db->exec(QStringLiteral(
            "select pg_terminate_backend(pid, 20000) from pg_stat_activity where datname = "
            "current_database() and usename = 'kav_bruker'"));

        // One word from each viewer that its work is lost, and none after.
        m_presenter->answer(0).answer(0);
        click(viewer, "ActionCommit");
        click(media, "acLagre");
        // The revision's end box.
        auto *ended = viewer->findChild<QCheckBox *>(QStringLiteral("cbAvsluttet"));
        ASSERT_TRUE(ended);
        KavRunGuarded([ended] { ended->click(); });
        click(viewer, "ActionNext");
        click(viewer, "ActionRollback");
        click(photoCard, "acLagre");
        click(photoCard, "acRefresh");
        for (int w : {Revision, Cards, Places})
            EXPECT_GT(searchAgain(windows[w]), 0) << "F5 in window " << w;
        // A row opened from the search.
        ASSERT_TRUE(atRest(windows[Revision]));
        windows[Revision]->Grid()->focusDataSetRow(1);
        ASSERT_TRUE(atRest(windows[Revision]));

        for (int w : order) {
            ASSERT_TRUE(windows[w]);
            auto *sub = qobject_cast<QMdiSubWindow *>(windows[w]->parentWidget());
            ASSERT_TRUE(sub);
            sub->close();
            ASSERT_TRUE(waitUntil([&] { return windows[w].isNull(); })) << "window " << w;
        }
        EXPECT_EQ(m_presenter->shown.size(), 2);
        for (const auto &box : std::as_const(m_presenter->shown))
            EXPECT_TRUE(box.text.contains(QStringLiteral("er tapt"))) << box.text.toStdString();
    }
    stop();
}

} // namespace
} // namespace kav::test
