// Start-up: the order of its steps as the server sees them, what a failing
// step leaves out, the logon and its cancel, the session language, the idle
// chain, and what escapes to the event loop.

#include "tests/Applikasjon/Shell/ShellFixture.h"
#include "tests/Lib/DBServices/DbServicesTestSupport.h"

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Foundation/KAV_Cursors.h"
#include "Lib/KAV_DBList/KAV_DBListUi.h"
#include "Lib/Services/KAV_Postoffice.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>

namespace kav::test {
namespace {

// Every statement the GUI thread sends while it lives, in order (what a
// session does on a thread it is lent to beside the start is left out).
class StatementLog
{
public:
    StatementLog() : m_previous(setStatementTraceSink(&capture)) { instance() = this; }
    ~StatementLog()
    {
        setStatementTraceSink(m_previous);
        instance() = nullptr;
    }
    // The index of the first statement containing `text`, -1 when none.
    int indexOf(const QString &text) const
    {
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < m_sql.size(); ++i)
            if (m_sql[i].contains(text, Qt::CaseInsensitive))
                return i;
        return -1;
    }
    // How many contain `text`.
    int count(const QString &text) const
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        for (const QString &sql : m_sql)
            n += sql.contains(text, Qt::CaseInsensitive) ? 1 : 0;
        return n;
    }

private:
    static StatementLog *&instance()
    {
        static StatementLog *log = nullptr;
        return log;
    }
    static void capture(const StatementTrace &trace)
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        if (StatementLog *log = instance()) {
            QMutexLocker lock(&log->m_mutex);
            log->m_sql.append(trace.sql);
        }
    }
    StatementTraceSink m_previous;
    mutable QMutex m_mutex;
    QStringList m_sql;
};

// Replaces the logon dialog while it lives; counts its showings.
class ScriptedLogonDialog
{
public:
    explicit ScriptedLogonDialog(std::function<bool(PgSession &)> answer)
        : m_previous(kavLogonDialogHandler())
    {
        setKavLogonDialogHandler([this, answer](PgSession &session, const QString &) {
            ++shown;
            return answer(session);
        });
    }
    ~ScriptedLogonDialog() { setKavLogonDialogHandler(m_previous); }
    int shown = 0;

private:
    KavLogonDialogHandler m_previous;
};

int dataSourceEntries(TFormMain &window)
{
    int n = 0;
    for (QAction *a : window.StartMenu()->findChildren<QAction *>())
        if (a->objectName().startsWith(QStringLiteral("StartTable")))
            ++n;
    return n;
}

using ShellStartup = ShellTest;

TEST_F(ShellStartup, RunsItsStepsInOrderAndOpensTheFullMainWindow)
{
    StatementLog log;
    start();
    ASSERT_TRUE(m_program.MainWindow);
    EXPECT_EQ(m_program.DataModule->State(), TKavStartupState::Ready);

    // Roles, then the metadata, then the viewer registry, then the main
    // window's navigator reads the user's directories.
    const int roles = log.indexOf(QStringLiteral("enable_roles_for_meta_appl"));
    const int metadata = log.indexOf(QStringLiteral("ma_skjema__tabell"));
    const int registry = log.indexOf(QStringLiteral("app__tabell_viewer"));
    const int navigator = log.indexOf(QStringLiteral("lister__rotkatalogar"));
    ASSERT_GE(roles, 0);
    EXPECT_LT(roles, metadata);
    EXPECT_LT(metadata, registry);
    EXPECT_LT(registry, navigator);
    // The metadata's reads, sent ahead while the list session logged on, are
    // sent once: the load takes their answers.
    EXPECT_EQ(log.count(QStringLiteral("from ma_skjema__tabell_kategori")), 1);

    QStringList steps;
    for (const auto &step : m_program.DataModule->StepTimes())
        steps.append(step.first);
    EXPECT_EQ(steps, (QStringList{"Pålogging", "Versjonskontroll", "Roller", "Listesesjon",
                                  "Metadata", "Laster inn bilder i KAVF_DMain", "Utforsker",
                                  "Søkesystem", "Fremviserregister"}));

    TFormMain &window = *m_program.MainWindow;
    EXPECT_GT(dataSourceEntries(window), 0);
    EXPECT_TRUE(window.StartButton()->isEnabled());
    // Navigator, last used and the tools.
    EXPECT_EQ(window.NavigatorDirectories().size(), 3);
    EXPECT_EQ(window.StatusPanel(2)->text(), QStringLiteral("kav_bruker@") + m_db->logonDatabase());
    EXPECT_EQ(m_program.DataModule->MainSession().moduleName(),
              QStringLiteral("Torvhald - Hovudsesjon"));
    EXPECT_EQ(m_program.DataModule->ListSession().moduleName(),
              QStringLiteral("Torvhald - Listesesjon"));
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

// The list session logs on beside the main session's start. A user with one
// free connection gets the main session; the list session's logon there is
// refused, and the start asks, as it asks when the list session cannot log
// on, whether to try again; cancelled, the window opens without the lists.
TEST_F(ShellStartup, AListSessionThatCannotLogOnBesideTheStartIsAskedFor)
{
    TestRole role(*m_db);
    m_db->exec(QStringLiteral("GRANT kav_bruker TO %1").arg(role.name()));
    m_db->exec(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT 1").arg(role.name()));
    m_presenter->answer(1);
    start({QStringLiteral("-u"), role.name() + QLatin1Char('/') + role.password() +
                                     QLatin1Char('@') + m_db->logonDatabase()});
    ASSERT_TRUE(m_program.MainWindow);
    EXPECT_EQ(m_program.DataModule->State(), TKavStartupState::Reduced);
    ASSERT_EQ(m_presenter->shown.size(), 1);
    EXPECT_TRUE(m_presenter->shown[0].text.startsWith(
        QStringLiteral("Klarte ikke å opprette ny kobling til databasen.")))
        << m_presenter->shown[0].text.toStdString();
    EXPECT_TRUE(m_program.DataModule->MainSession().isConnected());
    EXPECT_FALSE(m_program.DataModule->ListSession().isConnected());
    EXPECT_TRUE(m_program.MainWindow->NavigatorDirectories().isEmpty());
}

// A step that fails is shown and leaves out what depends on it; the main
// window opens all the same.
struct BrokenStep
{
    const char *what;
    const char *breakIt;
    TKavStartupState state;
    bool startMenu;
    bool navigator;
    bool registryRead;
};

class ShellStartupSkips : public ShellTest, public ::testing::WithParamInterface<BrokenStep>
{};

TEST_P(ShellStartupSkips, ShowsTheErrorAndOpensAReducedMainWindow)
{
    const BrokenStep &c = GetParam();
    m_db->exec(QString::fromUtf8(c.breakIt));
    m_presenter->answer(0);
    StatementLog log;
    start();
    ASSERT_TRUE(m_program.MainWindow) << c.what;
    EXPECT_EQ(m_program.DataModule->State(), c.state) << c.what;
    ASSERT_EQ(m_presenter->shown.size(), 1) << c.what;
    EXPECT_EQ(m_presenter->shown[0].type, TMsgDlgType::mtError) << c.what;
    TFormMain &window = *m_program.MainWindow;
    EXPECT_EQ(dataSourceEntries(window) > 0, c.startMenu) << c.what;
    EXPECT_EQ(window.StartButton()->isEnabled(), c.startMenu) << c.what;
    EXPECT_EQ(!window.NavigatorDirectories().isEmpty(), c.navigator) << c.what;
    EXPECT_EQ(log.indexOf(QStringLiteral("app__tabell_viewer")) >= 0, c.registryRead) << c.what;
    EXPECT_TRUE(window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ShellStartupSkips,
    ::testing::Values(
        BrokenStep{"metadata", "ALTER VIEW kav_metadata.ma_skjema__tabell RENAME TO borte",
                   TKavStartupState::Reduced, false, false, false},
        BrokenStep{"viewer registry", "ALTER VIEW kav_metadata.app__tabell_viewer RENAME TO borte",
                   TKavStartupState::Reduced, false, false, true},
        BrokenStep{"navigator", "ALTER VIEW kav_museum.lister__rotkatalogar RENAME TO borte",
                   TKavStartupState::Ready, true, false, true}));

TEST_F(ShellStartup, AnApplicationIdThatIsNoNumberSkipsTheRest)
{
    m_presenter->answer(0);
    start(
        logonArguments(QStringLiteral("kav_bruker"), {QStringLiteral("-a"), QStringLiteral("x")}));
    ASSERT_TRUE(m_program.MainWindow);
    EXPECT_EQ(m_program.DataModule->State(), TKavStartupState::Reduced);
    EXPECT_EQ(m_program.DataModule->StartupError(),
              QStringLiteral("«x» er ikke et gyldig heltall"));
    EXPECT_FALSE(m_program.DataModule->MetaController().Active());
}

// The logon: a complete -u logs on without the dialog; anything else shows it,
// and a cancel ends the program with no window.
struct LogonCase
{
    const char *what;
    QString (*logon)(const TestDatabase &db);
    bool dialogConnects;
    int dialogShown;
    bool window;
};

class ShellLogon : public ShellTest, public ::testing::WithParamInterface<LogonCase>
{};

TEST_P(ShellLogon, ShowsTheDialogWhenNeededAndEndsOnCancel)
{
    const LogonCase &c = GetParam();
    const QString database = m_db->logonDatabase();
    ScriptedLogonDialog dialog([&](PgSession &session) {
        if (!c.dialogConnects)
            return false;
        session.setLogon(logonFor(*m_db, QStringLiteral("kav_bruker")));
        session.connect();
        return true;
    });
    QStringList arguments;
    if (c.logon)
        arguments = {QStringLiteral("-u"), c.logon(*m_db)};
    start(arguments);
    EXPECT_EQ(dialog.shown, c.dialogShown) << c.what;
    EXPECT_EQ(bool(m_program.MainWindow), c.window) << c.what;
    // The list session logs on with the logon that got in, whichever it was.
    if (c.window) {
        EXPECT_TRUE(m_program.DataModule->ListSession().isConnected()) << c.what;
    }
    if (!c.window) {
        EXPECT_EQ(m_program.DataModule->State(), TKavStartupState::LoggedOff) << c.what;
        EXPECT_FALSE(m_program.DataModule->MainSession().isConnected()) << c.what;
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible()) << c.what << ": " << w->metaObject()->className();
    }
    EXPECT_TRUE(m_presenter->shown.isEmpty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLogon,
    ::testing::Values(
        LogonCase{"complete logon",
                  [](const TestDatabase &db) { return "kav_bruker/@" + db.logonDatabase(); }, false,
                  0, true},
        LogonCase{"no switch, cancelled", nullptr, false, 1, false},
        LogonCase{"no switch, the dialog logs on", nullptr, true, 1, true},
        LogonCase{"wrong password, cancelled",
                  [](const TestDatabase &db) { return "kav_bruker/feil@" + db.logonDatabase(); },
                  false, 1, false},
        LogonCase{"wrong password, the dialog logs on",
                  [](const TestDatabase &db) { return "kav_bruker/feil@" + db.logonDatabase(); },
                  true, 1, true},
        LogonCase{"at sign before the slash",
                  [](const TestDatabase &db) { return "kav_bruker@" + db.logonDatabase() + "/x"; },
                  false, 1, false}));

// When the logon of the "u" switch fails, the dialog opens saying why, before
// the user has pressed anything: no free connection (the role's one slot is
// taken), a wrong password; without the switch it opens with nothing to say.
struct LogonReasonCase
{
    const char *what;
    bool switchGiven;
    bool rightPassword;
    bool slotTaken;
    const char *reason; // what it says, null: nothing
};

class ShellLogonReason : public ShellTest, public ::testing::WithParamInterface<LogonReasonCase>
{};

TEST_P(ShellLogonReason, TheDialogOpensWithTheReasonTheLogonFailed)
{
    const LogonReasonCase &c = GetParam();
    TestRole role(*m_db);
    m_db->exec(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT 1").arg(role.name()));
    std::unique_ptr<PgSession> holder;
    if (c.slotTaken) {
        holder = std::make_unique<PgSession>(
            LogonData{role.name(), role.password(), m_db->logonDatabase()});
        holder->connect();
    }
    bool shown = false;
    QString reason;
    whenModalShows([&](QWidget *dialog) {
        shown = true;
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("errorLabel"));
        if (label && label->isVisible())
            reason = label->text();
        dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    });
    QStringList arguments;
    if (c.switchGiven)
        arguments = {QStringLiteral("-u"),
                     role.name() + QLatin1Char('/') +
                         (c.rightPassword ? role.password() : QStringLiteral("feil")) +
                         QLatin1Char('@') + m_db->logonDatabase()};
    start(arguments);
    ASSERT_TRUE(shown) << c.what;
    EXPECT_FALSE(m_program.MainWindow) << c.what;
    if (!c.reason)
        EXPECT_TRUE(reason.isEmpty()) << c.what << ": " << reason.toStdString();
    else
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLogonReason,
    ::testing::Values(LogonReasonCase{"no free connection", true, true, true,
                                      "Databasetjeneren har ingen ledige forbindelser,"},
                      LogonReasonCase{"wrong password", true, false, false,
                                      "password authentication failed"},
                      LogonReasonCase{"no switch", false, true, true, nullptr}));

// The program started with "-u user/password@database" shows the password
// in its arguments (ps, /proc/PID/cmdline) no longer once it has read them;
// the user, the database and the other switches stay. Looked at while the
// program waits in the logon dialog, after the failed logon it traces.
TEST_F(ShellStartup, ThePasswordOfTheLogonIsGoneFromTheProgramsArguments)
{
    const QString password = QStringLiteral("Hemmelig-Passord-7");
    const QString logon =
        QStringLiteral("kav_ingen_slik/") + password + QLatin1Char('@') + m_db->logonDatabase();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KAV_TRACE"), QStringLiteral("stderr"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KAV_PROGRAM),
                  {QStringLiteral("-u"), logon, QStringLiteral("-a"), QStringLiteral("7")});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray trace;
    QDeadlineTimer deadline(120000);
    while (!trace.contains("Pålogging feilet") && program.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        program.waitForReadyRead(1000);
        trace += program.readAllStandardError();
    }
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
    const bool read = cmdline.open(QIODevice::ReadOnly);
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    program.kill();
    program.waitForFinished();
    ASSERT_TRUE(trace.contains("Pålogging feilet")) << trace.toStdString();
    ASSERT_TRUE(read);
    QStringList shown;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (i + 1 < arguments.size() || !arguments[i].isEmpty())
            shown << QString::fromLocal8Bit(arguments[i]);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("-u"),
                                  QStringLiteral("kav_ingen_slik/") +
                                      QString(password.size(), QLatin1Char('x')) +
                                      QLatin1Char('@') + m_db->logonDatabase(),
                                  QStringLiteral("-a"), QStringLiteral("7")}));
}

// --search with a table name that two schemas share names the schemas to
// choose from, instead of an internal error.
TEST_F(ShellStartup, ASearchForANameTwoSchemasShareNamesTheSchemas)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KAV_PROGRAM),
                  {QStringLiteral("-u"), QStringLiteral("kav_bruker/@") + m_db->logonDatabase(),
                   QStringLiteral("--search"), QStringLiteral("FOTO_KORT")});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray said;
    QDeadlineTimer deadline(120000);
    while (!said.contains("several schemas") && program.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        program.waitForReadyRead(1000);
        said += program.readAllStandardError();
    }
    program.kill();
    program.waitForFinished();
    const QString text = QString::fromUtf8(said);
    EXPECT_TRUE(
        text.contains(QStringLiteral("KAV_HVELFOTOADM.FOTO_KORT, KAV_KUNSTSAMLING_NERB.FOTO_KORT")))
        << said.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("er ikke unikt"))) << said.toStdString();
}

// ------------------------------------------------------------ session language

TEST(ShellSessionLanguage, NamesOnlyTheLanguagesTheServerKnows)
{
    const struct
    {
        QLocale locale;
        QString word;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("ENGLISH")},
        {QLocale(QLocale::NorwegianBokmal, QLocale::Norway), QStringLiteral("NORWEGIAN")},
        {QLocale(QLocale::NorwegianNynorsk, QLocale::Norway), QStringLiteral("NORWEGIAN")},
        {QLocale(QLocale::Swedish, QLocale::Sweden), QStringLiteral("SWEDISH")},
        {QLocale(QLocale::German, QLocale::Germany), QString()},
        {QLocale::c(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TKAVFdmMain::NlsLanguageFor(c.locale), c.word) << c.locale.name().toStdString();
}

TEST(ShellSessionLanguage, AnotherLocaleLogsOnWithoutSettingTheLanguage)
{
    TestDatabase &db = TestDatabase::shared();
    const QLocale saved;
    for (const auto &[locale, expected] :
         {std::pair{QLocale::c(), QString()},
          std::pair{QLocale(QLocale::German, QLocale::Germany), QString()},
          std::pair{QLocale(QLocale::Swedish, QLocale::Sweden), QStringLiteral("SWEDISH")}}) {
        QLocale::setDefault(locale);
        PgSession session(logonFor(db, QStringLiteral("kav_bruker")));
        PgSessionEvents events;
        events.afterLogon = &TKAVFdmMain::mainSessionAfterLogOn;
        session.setEvents(events);
        ASSERT_NO_THROW(session.connect()) << locale.name().toStdString();
        EXPECT_EQ(session.sessionSetting(QStringLiteral("kav.nls_language")), expected);
        // A clone logs on the same way.
        PgSession clone = session.cloneUnconnected();
        ASSERT_NO_THROW(clone.connect());
        EXPECT_EQ(clone.sessionSetting(QStringLiteral("kav.nls_language")), expected);
    }
    QLocale::setDefault(saved);
}

// -------------------------------------------------------------------- idle

struct IdleProbe
{
    int calls = 0;
    bool done = true;
    void OnIdle(bool &Done)
    {
        ++calls;
        Done = done;
    }
};

TEST_F(ShellStartup, TheIdleChainRunsWhenTheEventLoopWaits)
{
    start();
    IdleProbe a;
    IdleProbe b;
    b.done = false;
    TKAVFdmMain &dm = *m_program.DataModule;
    dm.AddIdleHandler(KavIdleEvent<&IdleProbe::OnIdle>(&a));
    dm.AddIdleHandler(KavIdleEvent<&IdleProbe::OnIdle>(&b));
    EXPECT_FALSE(dm.ApplicationIdle());
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    // The event loop calls it when it is about to wait: an event loop that
    // waits for a timer runs until the chain was called again.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (a.calls > 3)
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GT(a.calls, 3);
    dm.RemoveIdleHandler(KavIdleEvent<&IdleProbe::OnIdle>(&b));
    EXPECT_TRUE(dm.ApplicationIdle());
    dm.RemoveIdleHandler(KavIdleEvent<&IdleProbe::OnIdle>(&a));
}

// A handler that is not done is called again without the loop waiting for
// another event: with nothing else to do, the chain runs until it says so.
struct BusyIdle
{
    int calls = 0;
    QEventLoop *loop = nullptr;
    void OnIdle(bool &Done)
    {
        Done = ++calls >= 50;
        if (Done)
            loop->quit();
    }
};

TEST_F(ShellStartup, AnIdleHandlerThatIsNotDoneKeepsTheLoopFromWaiting)
{
    start();
    TKAVFdmMain &dm = *m_program.DataModule;
    QEventLoop loop;
    BusyIdle busy;
    busy.loop = &loop;
    dm.AddIdleHandler(KavIdleEvent<&BusyIdle::OnIdle>(&busy));
    QTimer::singleShot(20000, &loop, &QEventLoop::quit); // only a safety net
    loop.exec();
    dm.RemoveIdleHandler(KavIdleEvent<&BusyIdle::OnIdle>(&busy));
    EXPECT_GE(busy.calls, 50);
}

// ------------------------------------------------------- errors that escape

TEST(ShellEscapedErrors, AreShownExceptTheSilentAbort)
{
    const struct
    {
        std::function<void()> raise;
        int dialogs;
        QString text;
        bool ranThrough;
    } cases[] = {
        {[] { KavAbortOperation(); }, 0, QString(), false},
        {[] { throw EKavError(QStringLiteral("Kan ikke lukke alle vindu")); }, 1,
         QStringLiteral("Kan ikke lukke alle vindu"), false},
        {[] { throw std::runtime_error("noe gikk galt"); }, 1, QStringLiteral("noe gikk galt"),
         false},
        {[] {}, 0, QString(), true},
    };
    for (const auto &c : cases) {
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        ScopedDialogPresenter scoped(presenter);
        if (c.dialogs)
            presenter->answer(0);
        const bool ran = KavRunGuarded(c.raise);
        EXPECT_EQ(presenter->shown.size(), c.dialogs) << c.text.toStdString();
        EXPECT_EQ(ran, c.ranThrough) << c.text.toStdString();
        if (c.dialogs) {
            EXPECT_EQ(presenter->shown[0].text, c.text);
        }
    }
}

} // namespace
} // namespace kav::test

namespace kav::test {
namespace {

struct Received
{
    qint64 value;
    int key;
    QString text;
    quint8 operation;
};

class RecordingMailbox : public IKAVMailbox
{
public:
    void Receive(IKAVMailbox &, qint64 value, int key, const QString &text, quint8 op) override
    {
        got.append({value, key, text, op});
    }
    void ReceiveEx(IKAVMailbox &, qint64 value, int key, const QString &text, quint8 op) override
    {
        got.append({value, key, text, op});
    }
    QList<Received> got;
};

// The alert "table id#operation#object id#text" goes to the table's mailboxes
// with the object id as the value, read by the listener's rule: further "#"
// belong to the text; too few parts, an unknown operation or numbers that are
// none are dropped.
TEST(ShellPostOfficeAlert, PostsTheObjectIdToTheTablesMailboxes)
{
    TKAVFdmMain dm({});
    auto mailbox = std::make_shared<RecordingMailbox>();
    auto office = std::dynamic_pointer_cast<IKAVPostOfficeEx>(dm.GetPostOffice());
    ASSERT_TRUE(office);
    office->Subscribe(mailbox, 101);
    const struct
    {
        QString alert;
        bool posted;
        quint8 operation = 0;
        qint64 value = 5;
        QString text = QStringLiteral("a");
    } cases[] = {
        {QStringLiteral("101#INSERT#5#a"), true, 0},
        {QStringLiteral("101#update#5#a"), true, 1},
        {QStringLiteral("101#DELETE#5#a"), true, 2},
        {QStringLiteral("101#UPDATE#5#a#b"), true, 1, 5, QStringLiteral("a#b")},
        {QStringLiteral("101#MERGE#5#a"), false},
        {QStringLiteral("101#UPDATE#5"), false},
        {QStringLiteral("101#UPDATE#x#a"), false},
        {QStringLiteral("102#UPDATE#5#a"), false},
        // The key first, as the listener reads it: this is table 5's alert.
        {QStringLiteral("5#UPDATE#101#a"), false},
        // A bigint id past 2^31 arrives whole.
        {QStringLiteral("101#UPDATE#5000000000#a"), true, 1, Q_INT64_C(5000000000)},
    };
    for (const auto &c : cases) {
        mailbox->got.clear();
        dm.OracleEventEvent(QStringLiteral("kav_postoffice_alert"), c.alert);
        ASSERT_EQ(mailbox->got.size(), c.posted ? 1 : 0) << c.alert.toStdString();
        if (c.posted) {
            EXPECT_EQ(mailbox->got[0].value, c.value) << c.alert.toStdString();
            EXPECT_EQ(mailbox->got[0].key, 101);
            EXPECT_EQ(mailbox->got[0].text, c.text) << c.alert.toStdString();
            EXPECT_EQ(mailbox->got[0].operation, c.operation) << c.alert.toStdString();
        }
    }
}

// Start-up checks the program's version on the main session; the demo
// database lists no executable of this name, so the check ends quietly.
TEST_F(ShellStartup, ChecksTheProgramsVersionQuietlyWhenTheDatabaseDoesNotListIt)
{
    start();
    ASSERT_TRUE(m_program.MainWindow);
    TKavModuleVersionControl &control = KavModuleVersionControl();
    EXPECT_EQ(control.Session(), &m_program.DataModule->MainSession());
    EXPECT_TRUE(control.Checked());

    // The same check on a control that has not looked yet.
    TKavModuleVersionControl fresh;
    KavRunStartupVersionCheck(fresh, m_program.DataModule->MainSession());
    EXPECT_TRUE(fresh.Checked());
    EXPECT_TRUE(m_presenter->shown.isEmpty());
}

// Table icons 6, 2 and 3 are the overlays of both table-icon lists, and the
// explorer's lists of table icons carry them.
TEST_F(ShellStartup, TheTableIconsServeAsTheExplorersOverlays)
{
    start();
    ASSERT_TRUE(m_program.MainWindow);
    const QList<int> overlays{6, 2, 3};
    EXPECT_EQ(m_program.DataModule->MetaController().GetMetaTableOverlayImages(), overlays);
    TKavDirectoryObject *userRoot = m_program.MainWindow->UserRoot();
    ASSERT_TRUE(userRoot);
    for (const TKavImageListPtr &list : {userRoot->GetSmallImages(), userRoot->GetLargeImages()}) {
        ASSERT_TRUE(list);
        EXPECT_EQ(list->Overlays, overlays);
        EXPECT_GT(list->size(), 6);
    }
}

// The saved lists' drag cursors are among the setters start-up installs.
TEST(ShellSetters, InstallTheSavedListsDragCursors)
{
    for (const auto &[cursor, name] :
         {std::pair{crKavDBListAdd, "ADDCURSOR"}, std::pair{crKavDBListMove, "MOVECURSOR"}}) {
        const QImage drawn = KavDBListCursorImage(QString::fromLatin1(name));
        EXPECT_EQ(KavScreenCursor(cursor).pixmap().toImage().convertToFormat(drawn.format()), drawn)
            << name;
    }
}

// "&Moduler .." asks before it closes the windows, then opens the version
// maintenance dialog.
TEST_F(ShellStartup, TheModulesActionOpensTheVersionMaintenanceDialog)
{
    start(logonArguments(QStringLiteral("kav_admin")));
    ASSERT_TRUE(m_program.MainWindow);
    QAction *modules = m_program.MainWindow->Action(QStringLiteral("ActionAdminModules"));
    ASSERT_TRUE(modules);
    EXPECT_TRUE(modules->isEnabled());

    QString title;
    m_presenter->answer(1); // "&Lukk vindu"
    whenModalShows([&](QWidget *Dialog) {
        title = Dialog->windowTitle();
        if (auto *dialog = qobject_cast<QDialog *>(Dialog))
            dialog->reject();
    });
    modules->trigger();
    EXPECT_EQ(title, QStringLiteral("Applikasjonsvedlikahald"));
    ASSERT_EQ(m_presenter->shown.size(), 1);
    EXPECT_EQ(m_presenter->shown[0].caption, QStringLiteral("Initialiser fremviserer"));
}

} // namespace
} // namespace kav::test
