/*
 * Provides the shared shell test fixture. A global environment installs the program's setters once
 * for the test program. Each test gets a fresh test database and a scripted dialog presenter,
 * scoped for the test's lifetime. Tests start the program from logon switches, drive it through
 * the start menu, and stop it in the destructor before the presenter and database go away.
 */
#include "tests/Applikasjon/Shell/ShellFixture.h"

#include "Applikasjon/KAVF_UProgramSetters.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

namespace kav::test {

namespace {

// The setters are installed once for the test program, as the program does at
// its start; the session monitor stops at the end.
class ShellEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { KavInstallProgramSetters(); }
    void TearDown() override { KavRemoveStartupSetters(); }
};

[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

} // namespace

bool waitUntil(const std::function<bool()> &done)
{
    // The wait gives up after 20000 milliseconds.
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Deferred deletions are sent explicitly so that objects released with deleteLater are
        // destroyed while waiting, letting conditions on them come true.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

ShellTest::ShellTest()
    : m_db(std::make_unique<TestDatabase>()),
      m_presenter(std::make_shared<ScriptedDialogPresenter>()),
      m_scoped(std::make_unique<ScopedDialogPresenter>(m_presenter))
{}

ShellTest::~ShellTest()
{
    // The program ends first, while the scripted presenter and the test database it uses still
    // exist.
    stop();
    m_scoped.reset();
    m_db.reset();
}

QStringList ShellTest::logonArguments(const QString &user, const QStringList &extra) const
{
    // A logon database named db and the user kav_bruker give the switch "-u" followed by
    // "kav_bruker/@db", with the extra arguments after.
    return QStringList{QStringLiteral("-u"), user + QStringLiteral("/@") + m_db->logonDatabase()} +
           extra;
}

TKavProgram &ShellTest::start(const QStringList &arguments)
{
    // As the program starts: the logon of the "u" switch begun ahead.
    m_program = KavStartProgram(arguments, KavBeginMainLogon(arguments));
    if (m_program.MainWindow)
        m_program.MainWindow->show();
    return m_program;
}

void ShellTest::stop()
{
    if (m_program.MainWindow && m_program.MainWindow->isVisible())
        m_program.MainWindow->close();
    KavEndProgram(m_program);
}

TfrmObjektRedigering *ShellTest::activeSearchWindow() const
{
    // This assumes the program was started with a main window.
    QMdiSubWindow *sub = m_program.MainWindow->MdiArea()->activeSubWindow();
    return sub ? qobject_cast<TfrmObjektRedigering *>(sub->widget()) : nullptr;
}

TfrmObjektRedigering *ShellTest::openFromStartMenu(const QString &TableName, const QString &Schema)
{
    TKAV_DOAMetaController &controller = m_program.DataModule->MetaController();
    TKavMetaData_Table *table = controller.MetaData()->FindTableByName(TableName, Schema);
    if (!table)
        return nullptr;
    // The action is found by object name, built from the table ID; an ID of 12 gives
    // "StartTable12".
    auto *entry = m_program.MainWindow->StartMenu()->findChild<QAction *>(
        QStringLiteral("StartTable%1").arg(table->TableID()));
    if (!entry)
        return nullptr;
    entry->trigger();
    // The result is null when the triggered action left no search window as the active sub-window.
    return activeSearchWindow();
}

} // namespace kav::test
