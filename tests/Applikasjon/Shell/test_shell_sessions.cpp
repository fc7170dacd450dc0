// The sessions one user's program holds on the server, idle and with the
// windows a registrar keeps open: a search window, a list window and the main
// object viewer below the revision search.

#include "tests/Applikasjon/Shell/ShellFixture.h"

#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/Media/KAV_MediaStampReader.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"

#include <QMdiArea>
#include <QScopeGuard>

namespace kav::test {
namespace {

constexpr int kRevisionView = 101; // KAV_MUSEUM.VIEW_MORLEND_MAGASINREVISJON
constexpr int kOwnList = 1005;     // "Mine gjenstander", kav_bruker's list of objects

class ShellSessions : public ShellTest
{
protected:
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
    TKAV_DOAMetaController &controller() const { return m_program.DataModule->MetaController(); }

    // The revision view's search window with the first object shown in the
    // main object viewer below its grid.
    TfrmObjektRedigering *openRevisionSearch()
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(
            controller().MetaData()->FindTableByID(kRevisionView), nullptr);
        controller().BrowseTable(args);
        TfrmObjektRedigering *w = activeSearchWindow();
        if (!w)
            return nullptr;
        const QString id = m_db->scalar(
            QStringLiteral("select min(objectid) from kav_museum.view_morlend_magasinrevisjon"));
        w->SearchForObjects({id}, 1);
        if (!waitUntil([w] { return !w->IsSearching() && !w->ShowQueued(); }))
            return nullptr;
        return w;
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

    TfrmObjektRedigering *revision = openRevisionSearch();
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

} // namespace
} // namespace kav::test
