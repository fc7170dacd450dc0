// The database the program logs on to: its version against the program's,
// checked at logon, and a database restored without its own search path.

#include "tests/Applikasjon/Shell/ShellFixture.h"

#include "Applikasjon/KavDatabaseVersion.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"
#include "tests/support/TestSessions.h"

#include <QApplication>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>

namespace kav::test {
namespace {

using ShellDatabase = ShellTest;

// The database as an older or newer release left it, or another program's.
// The first release has no version function at all.
struct VersionCase
{
    const char *what;
    const char *makeIt; // run as the administrator on the test's database
    enum Kind { Same, Older, Newer, NotOurs } kind;
    int (*says)(int builtFor);  // the version it then has
    bool throughDialog = false; // logged on through the logon dialog, not the switch
};

class ShellDatabaseVersion : public ShellTest, public ::testing::WithParamInterface<VersionCase>
{};

// What the user reads, from the texts the program is to show.
QString expectedText(const VersionCase &c, const QString &database)
{
    const int builtFor = KavDatabaseVersionBuiltFor();
    switch (c.kind) {
    case VersionCase::Same: return {};
    case VersionCase::Older:
        return QStringLiteral("Databasen «%1» er av versjon %2, men denne utgaven av programmet "
                              "krever versjon %3. Databaseadministratoren må oppgradere den med "
                              "db/upgrade %1 før programmet kan brukes.")
            .arg(database, QString::number(c.says(builtFor)), QString::number(builtFor));
    case VersionCase::Newer:
        return QStringLiteral("Databasen «%1» er av versjon %2, nyere enn denne utgaven av "
                              "programmet (versjon %3). Bruk en nyere utgave av programmet.")
            .arg(database, QString::number(c.says(builtFor)), QString::number(builtFor));
    case VersionCase::NotOurs:
        return QStringLiteral("Databasen «%1» er ikke en database for dette programmet: den har "
                              "ikke skjemaet kav_metadata. Logg på en av programmets databaser.")
            .arg(database);
    }
    return {};
}

// The statements the GUI thread sends while it lives, errors left out.
class StatementCount
{
public:
    StatementCount() : m_previous(setStatementTraceSink(&capture)) { instance() = this; }
    ~StatementCount()
    {
        setStatementTraceSink(m_previous);
        instance() = nullptr;
    }
    QStringList statements() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sql;
    }

private:
    static StatementCount *&instance()
    {
        static StatementCount *count = nullptr;
        return count;
    }
    static void capture(const StatementTrace &trace)
    {
        StatementCount *c = instance();
        if (!c || trace.error || QThread::currentThread() != qApp->thread())
            return;
        QMutexLocker lock(&c->m_mutex);
        c->m_sql.append(trace.sql);
    }
    StatementTraceSink m_previous;
    mutable QMutex m_mutex;
    QStringList m_sql;
};

// Logged on (as the switch does, or through the dialog: the check comes
// after either), the program reads the database's version once; a database
// of another version, or none of this program's, is refused with a sentence
// that says what to do, no window opens and the main session is logged off.
TEST_P(ShellDatabaseVersion, RefusesADatabaseOfAnotherVersionWithAClearText)
{
    const VersionCase &c = GetParam();
    if (*c.makeIt)
        m_db->exec(QString::fromUtf8(c.makeIt));
    if (c.kind != VersionCase::Same)
        m_presenter->answer(0);
    StatementCount count;
    int dialogs = 0;
    const KavLogonDialogHandler previous = kavLogonDialogHandler();
    const auto restore = qScopeGuard([&] { setKavLogonDialogHandler(previous); });
    setKavLogonDialogHandler([&](PgSession &session, const QString &) {
        ++dialogs;
        session.setLogon(logonFor(*m_db, QStringLiteral("kav_bruker")));
        session.connect();
        return true;
    });
    start(c.throughDialog ? QStringList() : logonArguments());
    EXPECT_EQ(dialogs, c.throughDialog ? 1 : 0) << c.what;

    EXPECT_EQ(bool(m_program.MainWindow), c.kind == VersionCase::Same) << c.what;
    const QString text = expectedText(c, m_db->name());
    if (c.kind == VersionCase::Same) {
        EXPECT_EQ(m_program.DataModule->State(), TKavStartupState::Ready) << c.what;
        EXPECT_TRUE(m_presenter->shown.isEmpty()) << c.what;
        // One statement asks, once a start, before the roles are asked for.
        const QStringList sent = count.statements();
        EXPECT_EQ(sent.filter(QStringLiteral("kav_db_versjon")).size(), 1);
        const auto first = [&](const char *text) {
            for (int i = 0; i < sent.size(); ++i)
                if (sent[i].contains(QLatin1String(text)))
                    return i;
            return -1;
        };
        EXPECT_GE(first("kav_db_versjon"), 0);
        EXPECT_LT(first("kav_db_versjon"), first("enable_roles"));
        return;
    }
    EXPECT_EQ(m_program.DataModule->State(), TKavStartupState::LoggedOff) << c.what;
    EXPECT_FALSE(m_program.DataModule->MainSession().isConnected()) << c.what;
    // Neither is the list session, whose logon began beside the main one's.
    EXPECT_FALSE(m_program.DataModule->ListSession().isConnected()) << c.what;
    ASSERT_EQ(m_presenter->shown.size(), 1) << c.what;
    EXPECT_EQ(m_presenter->shown[0].type, TMsgDlgType::mtError) << c.what;
    EXPECT_EQ(m_presenter->shown[0].text, text) << c.what;
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << c.what << ": " << w->metaObject()->className();
    // Nothing after the logon's own statements reached the database.
    EXPECT_TRUE(count.statements().filter(QStringLiteral("enable_roles")).isEmpty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellDatabaseVersion,
    ::testing::Values(VersionCase{"as loaded", "", VersionCase::Same, [](int b) { return b; }},
                      VersionCase{"the first release (no version function)",
                                  "DROP FUNCTION kav_metadata.kav_db_versjon()", VersionCase::Older,
                                  [](int) { return 1; }},
                      VersionCase{"the last step not applied",
                                  "DELETE FROM kav_metadata.kav_db_stegfil "
                                  "WHERE steg = (SELECT max(steg) FROM kav_metadata.kav_db_steg); "
                                  "DELETE FROM kav_metadata.kav_db_steg "
                                  "WHERE steg = (SELECT max(steg) FROM kav_metadata.kav_db_steg)",
                                  VersionCase::Older, [](int b) { return b - 1; }},
                      VersionCase{"a step of a newer release",
                                  "INSERT INTO kav_metadata.kav_db_steg (steg, namn, maate) "
                                  "SELECT max(steg) + 1, 'framtidig_steg', 'oppgradert' "
                                  "FROM kav_metadata.kav_db_steg",
                                  VersionCase::Newer, [](int b) { return b + 1; }},
                      VersionCase{"another program's database",
                                  "ALTER SCHEMA kav_metadata RENAME TO anna_program",
                                  VersionCase::NotOurs, [](int) { return 0; }},
                      VersionCase{"the first release, logged on through the dialog",
                                  "DROP FUNCTION kav_metadata.kav_db_versjon()", VersionCase::Older,
                                  [](int) { return 1; }, true}));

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
