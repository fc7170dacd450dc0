// The database the program logs on to: a database restored without its own
// search path.

#include "tests/Applikasjon/Shell/ShellFixture.h"

#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"

namespace kav::test {
namespace {

using ShellDatabase = ShellTest;

// F5 in the window once it is at rest, and its rows when they are in (-1:
// they never came).
int searchIn(TfrmObjektRedigering *w)
{
    if (!waitUntil([w] { return !w->IsSearching() && !w->GetDataSet()->sessionOnLoan(); }))
        return -1;
    w->ExecuteSearch();
    if (!waitUntil([w] { return !w->IsSearching() && w->GetDataSet()->isActive(); }))
        return -1;
    return w->GetDataSet()->rowCount();
}

// Restored without "ALTER DATABASE ... SET search_path" (a dump restored
// into a database made by hand): the program's sessions set the path
// themselves, so start-up runs in full and a search window finds its rows,
// also after the server ended every connection of the user and they logged
// on again: the window's session, the main session, and a window opened from
// its new connection.
TEST_F(ShellDatabase, ADatabaseWithoutItsSearchPathStillWorks)
{
    m_db->exec(QStringLiteral("ALTER DATABASE \"%1\" RESET search_path").arg(m_db->name()));
    start();
    ASSERT_TRUE(m_program.MainWindow);
    EXPECT_EQ(m_program.DataModule->State(), TKavStartupState::Ready)
        << m_program.DataModule->StartupError().toStdString();
    TfrmObjektRedigering *search =
        openFromStartMenu(QStringLiteral("STED"), QStringLiteral("KAV_MUSEUM"));
    ASSERT_TRUE(search);
    const int rows = searchIn(search);
    ASSERT_GT(rows, 0);

    ASSERT_TRUE(waitUntil([search] { return !search->GetDataSet()->sessionOnLoan(); }));
    m_db->scalar(QStringLiteral("select count(pg_terminate_backend(pid, 20000)) "
                                "from pg_stat_activity where datname = current_database() "
                                "and usename = 'kav_bruker'"));
    EXPECT_EQ(searchIn(search), rows) << "the open window, logged on again";
    // The main session has no path of its own beside its connection's.
    EXPECT_GT(m_program.DataModule->MainSession()
                  .execute(QStringLiteral("select count(*) from sted, dual"))
                  .scalar()
                  .toInt(),
              0)
        << "the main session, logged on again";
    TfrmObjektRedigering *another = openFromStartMenu(QStringLiteral("OBJECT"));
    ASSERT_TRUE(another);
    EXPECT_GT(searchIn(another), 0) << "a window opened after the main session logged on again";
    EXPECT_TRUE(m_presenter->shown.isEmpty()) << m_presenter->shown.value(0).text.toStdString();
}

} // namespace
} // namespace kav::test
