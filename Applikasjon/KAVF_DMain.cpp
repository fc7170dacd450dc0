#include "Applikasjon/KAVF_DMain.h"

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Applikasjon/KavDatabaseVersion.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Services/KAV_PostofficeImp.h"
#include "Lib/Services/KavPostOfficeAlert.h"
#include "Lib/Services/Kav_DBregisterImp.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Control/KAV_InterfacedMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAVF_UAdvancedQueryHandling.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgLogonAhead.h"
#include "Platform/PgLogonGate.h"
#include "Platform/PgSession.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>

#include <system_error>

namespace kav {

namespace {

std::function<void(TKAVFdmMain &)> &startupVersionCheck()
{
    static std::function<void(TKAVFdmMain &)> check;
    return check;
}

std::function<void(QWidget *)> &modulesDialog()
{
    static std::function<void(QWidget *)> dialog;
    return dialog;
}

QString messageOf(std::exception_ptr Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception &e) {
        return KavErrorText(e);
    } catch (...) {
        return QStringLiteral("Ukjent feil");
    }
}

// Shows an error of start-up with its message (the silent abort: nothing).
void showStartupError(std::exception_ptr Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const EKavAbort &) {
    } catch (...) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, messageOf(std::current_exception())));
    }
}

// Times one step of start-up and traces it as a block.
class TStep
{
public:
    TStep(QList<QPair<QString, double>> &Times, QString Name)
        : m_times(Times), m_name(std::move(Name)), m_block(m_name)
    {
        m_timer.start();
    }
    ~TStep() { m_times.append({m_name, double(m_timer.nsecsElapsed()) / 1e6}); }

private:
    QList<QPair<QString, double>> &m_times;
    QString m_name;
    L1TraceBlock m_block;
    QElapsedTimer m_timer;
};

} // namespace

void KavSetStartupVersionCheck(std::function<void(TKAVFdmMain &)> Check)
{
    startupVersionCheck() = std::move(Check);
}

std::function<void(TKAVFdmMain &)> KavStartupVersionCheck()
{
    return startupVersionCheck();
}

std::shared_ptr<PgLogonAhead> KavBeginMainLogon(const QStringList &Arguments)
{
    const std::optional<LogonData> logon =
        KavLogonFromArguments(Arguments, QStringLiteral("u"), QStringLiteral("-/"), true);
    if (!logon || logon->user.isEmpty())
        return nullptr;
    try {
        return std::make_shared<PgLogonAhead>(*logon, PgSession::defaultModuleName());
    } catch (const std::exception &) {
        // No thread for it: Initialize logs on as it would without it.
        return nullptr;
    }
}

void KavSetModulesDialog(std::function<void(QWidget *Parent)> Dialog)
{
    modulesDialog() = std::move(Dialog);
}

std::function<void(QWidget *Parent)> KavModulesDialog()
{
    return modulesDialog();
}

// ---------------------------------------------------------------------------

TKAVFdmMain::TKAVFdmMain(QStringList Arguments, QObject *Parent)
    : QObject(Parent), m_arguments(std::move(Arguments))
{
    setObjectName(QStringLiteral("KAVFdmMain"));
    createComponents();
    // The five fields, in this order.
    m_postOffice = std::make_shared<TKAVPostOffice>();
    auto interfaced = std::make_shared<TKAVInterfacedMetaController>();
    interfaced->SetMetaController(m_metaController.get());
    m_interfacedMetaController = interfaced;
    m_register = std::make_shared<TKav_DBregister>(m_mainSession.get());
    m_services = TKAVDOADBServices::Create(m_mainSession.get(), false);
    hookIdleChain();
    KavSetKavApplication(this);
    InitializeViewerDefinitions(*this, m_arguments);
}

void TKAVFdmMain::createComponents()
{
    m_mainSession = std::make_unique<PgSession>();
    PgSessionEvents events;
    events.afterLogon = &TKAVFdmMain::mainSessionAfterLogOn;
    m_mainSession->setEvents(events);
    m_mainSession->setShowsSqlWaitCursor(true);
    m_listSession = std::make_unique<PgSession>();
    m_listSession->setShowsSqlWaitCursor(true);

    m_packageMetaData = std::make_unique<TKavOraclePackage>();
    m_packageMetaData->SetSession(m_mainSession.get());
    m_metaController = std::make_unique<TKAV_DOAMetaController>();
    m_metaController->ApplicationID = -1;
    m_metaController->SetSession(m_mainSession.get());
    m_metaController->SetGenericOperationsPackage(m_packageMetaData.get());
    m_guiController = std::make_unique<TKAVStandardGUIController>();
    m_guiController->SetMetaController(m_metaController.get());
    m_guiController->OnCreateViewer = [this](TKavMetaData_Table *Table, TObjectViewerState,
                                             IKAVObjectViewer *&Viewer) {
        GUIControllerCreateViewer(Table, Viewer);
    };
    m_metaController->SetGUIController(m_guiController.get());
    m_directoryController = std::make_unique<TKavDirectoryController>();
}

TKAVFdmMain::~TKAVFdmMain()
{
    L1TraceBlock block(QStringLiteral("TKAVFdmMain dør"));
    // The list session's errand still under way is stopped and waited for.
    m_listErrand.request_stop();
    m_listSession->takeBackLoan();
    unhookIdleChain();
    // The host lets go of the modules' packages (the modules empty its package
    // list first), each module checks that it holds the last reference to its
    // own, and then the registry's lists go.
    const bool ownRegistry =
        KavViewerDefinitionsInitialized() && &KavViewerDefinitionsApplication() == this;
    try {
        if (ownRegistry)
            KavUnRegisterViewers();
        if (m_modules)
            m_modules->Finalize();
    } catch (const std::exception &e) {
        DebugWindow().Warning(QStringLiteral("TKAVFdmMain: %1").arg(KavErrorText(e)));
    }
    m_modules.reset();
    if (ownRegistry)
        FinalizeViewerDefinitions();
    m_postOffice.reset();
    // The explorer tree goes before the sessions it reads through.
    m_directoryController.reset();
    // A normal logoff commits what was written (the main window's settings).
    for (PgSession *session : {m_listSession.get(), m_mainSession.get()}) {
        try {
            if (session->isConnected())
                session->disconnect();
        } catch (const std::exception &e) {
            DebugWindow().Warning(
                QStringLiteral("TKAVFdmMain: avlogging feilet: %1").arg(KavErrorText(e)));
        }
    }
    if (KavHasApplication() && &GetKavApplication() == this)
        KavSetKavApplication(nullptr);
    m_guiController.reset();
    m_metaController.reset();
    m_packageMetaData.reset();
    m_interfacedMetaController.reset();
    m_listServices.reset();
    m_register.reset();
    m_services.reset();
    m_listSession.reset();
    m_mainSession.reset();
}

TKavDBRootDirectoryObject *TKAVFdmMain::RootDirectory() const
{
    return dynamic_cast<TKavDBRootDirectoryObject *>(m_directoryController->GetRootDirectory());
}

void TKAVFdmMain::SetViewerModules(std::unique_ptr<TKavViewerModules> Modules)
{
    m_modules = std::move(Modules);
}

// ------------------------------------------------------------------- start-up

bool TKAVFdmMain::Initialize(int DefaultApplicationID)
{
    m_state = TKavStartupState::NotStarted;
    m_startupError.clear();
    // The logon: from the "u" switch (a malformed value is ignored), else, or
    // when that logon fails, the logon dialog. The switch's logon begun at
    // the program's start (SetMainLogonAhead) is taken over when it is this
    // one.
    try {
        TStep step(m_stepTimes, QStringLiteral("Pålogging"));
        KavSetLogonFromArguments(m_mainSession.get(), m_arguments, QStringLiteral("u"),
                                 QStringLiteral("-/"), true);
        QString failure;
        if (!m_mainSession->logon().user.isEmpty()) {
            try {
                PgLogonSteps steps;
                steps.serverAnswered = [this] { beginListSessionLogonAtGate(); };
                steps.ahead = std::move(m_mainLogonAhead);
                m_mainSession->connect(std::stop_token(), std::move(steps));
            } catch (const DatabaseError &e) {
                // A wrong password, no server or no free connection: the
                // dialog asks, and opens saying why. With no password the
                // dialog simply asks for it.
                dropListSessionLogon();
                DebugWindow().Print(QStringLiteral("Pålogging feilet: %1").arg(e.message()));
                if (!e.passwordNeeded())
                    failure = KavErrorText(e);
            }
        }
        // One not taken over is stopped, its connection closed.
        m_mainLogonAhead.reset();
        if (!m_mainSession->isConnected()) {
            const KavLogonDialogHandler dialog = kavLogonDialogHandler();
            if (!dialog || !dialog(*m_mainSession, failure) || !m_mainSession->isConnected()) {
                m_state = TKavStartupState::LoggedOff;
                return false;
            }
        }
    } catch (...) {
        showStartupError(std::current_exception());
        if (!m_mainSession->isConnected()) {
            dropListSessionLogon();
            m_state = TKavStartupState::LoggedOff;
            return false;
        }
    }

    // The main session is in: a list session's logon at its gate goes on.
    if (m_listLogonGate) {
        m_listLogonGate->open();
        m_listLogonGate.reset();
    }
    if (!databaseVersionAccepted()) {
        dropListSessionLogon();
        try {
            m_mainSession->disconnect();
        } catch (const std::exception &e) {
            // Nothing was written on it: the connection is closed all the same.
            DebugWindow().Warning(
                QStringLiteral("TKAVFdmMain: avlogging feilet: %1").arg(KavErrorText(e)));
        }
        m_state = TKavStartupState::LoggedOff;
        return false;
    }

    startListSessionLogon();
    runVersionCheck();

    try {
        runSetUpSteps(DefaultApplicationID);
        m_state = TKavStartupState::Ready;
    } catch (...) {
        // The list session is the GUI thread's again whatever was skipped.
        m_listSession->takeBackLoan();
        // The rest is skipped; the main window opens without what is missing.
        m_state = TKavStartupState::Reduced;
        m_startupError = messageOf(std::current_exception());
        DebugWindow().Warning(QStringLiteral("Oppstart: %1").arg(m_startupError));
        showStartupError(std::current_exception());
    }
    return true;
}

bool TKAVFdmMain::databaseVersionAccepted()
{
    // A database of another version than the program's is refused before
    // anything else is asked of it (the version check's own tables included):
    // what it lacks or has changed would fail in the windows one by one.
    QString problem;
    try {
        problem = KavDatabaseVersionProblem(KavReadDatabaseVersion(*m_mainSession));
    } catch (...) {
        showStartupError(std::current_exception());
        return false;
    }
    if (problem.isEmpty())
        return true;
    DebugWindow().Warning(QStringLiteral("Databaseversjon: %1").arg(problem));
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, problem));
    return false;
}

void TKAVFdmMain::runVersionCheck()
{
    TStep step(m_stepTimes, QStringLiteral("Versjonskontroll"));
    const auto check = startupVersionCheck();
    if (!check) {
        // As for an executable the database does not list.
        DebugWindow().Print(QStringLiteral("Versjonskontroll: programmet er ikke registrert"));
        return;
    }
    try {
        check(*this);
    } catch (...) {
        showStartupError(std::current_exception());
    }
}

void TKAVFdmMain::beginListSessionLogonAtGate()
{
    // The main session's server process has asked who logs on: the list
    // session's is made now, beside the rest of that logon, so that the list
    // session is in soon after the main session. Its logon waits at the gate
    // until the main session is in: a wrong password is refused once, and
    // the list session takes no connection before the main session has its
    // own.
    // Called from within the main logon, which nothing here may break: what
    // fails is left to the list session's first use, as a logon that failed.
    if (m_listSession->isConnected() || m_listErrand.joinable())
        return;
    try {
        auto gate = std::make_shared<PgLogonGate>();
        KavPrepareSessionCopy(*m_mainSession, *m_listSession);
        lendListSession([gate](PgSession &List, std::stop_token Stop) {
            try {
                PgLogonSteps steps;
                steps.gate = gate;
                List.connect(std::move(Stop), std::move(steps));
            } catch (...) {
                DebugWindow().Print(
                    QStringLiteral("Listesesjonen logget ikke på ved oppstarten: %1")
                        .arg(messageOf(std::current_exception())));
            }
        });
        m_listLogonGate = std::move(gate);
    } catch (const std::exception &e) {
        DebugWindow().Print(QStringLiteral("Listesesjonen: %1").arg(KavErrorText(e)));
    }
}

void TKAVFdmMain::dropListSessionLogon()
{
    // The main session did not get in, or the database was refused: a logon
    // still at the gate ends without a word of the password, one past it is
    // logged off again, and the list session is this thread's again.
    if (m_listLogonGate) {
        m_listLogonGate->close();
        m_listLogonGate.reset();
    }
    m_listSession->takeBackLoan();
    try {
        m_listSession->disconnect();
    } catch (const std::exception &e) {
        // Nothing was written on it: the connection is closed all the same.
        DebugWindow().Print(
            QStringLiteral("Listesesjonen: avlogging feilet: %1").arg(KavErrorText(e)));
    }
}

void TKAVFdmMain::startListSessionLogon()
{
    // The list session logs on on a thread of its own while the main session
    // goes on with the version check, the roles and the metadata: its logon
    // waits for the server, and its key exchange is a second core's work.
    // The session is lent to that thread; its first use here takes it back,
    // waiting for the logon to end. A logon that failed there is made again
    // then, as the copy makes it (asking the user while it cannot).
    // One begun beside the main session's logon is under way already.
    if (m_listSession->isConnected() || m_listErrand.joinable())
        return;
    KavPrepareSessionCopy(*m_mainSession, *m_listSession);
    lendListSession([](PgSession &List, std::stop_token Stop) {
        try {
            List.connect(std::move(Stop));
        } catch (...) {
            DebugWindow().Print(QStringLiteral("Listesesjonen logget ikke på ved oppstarten: %1")
                                    .arg(messageOf(std::current_exception())));
        }
    });
}

void TKAVFdmMain::readyListSessionForExplorer()
{
    // The list session's server process is new: its first reads of the lists
    // cost it the catalog and the routines' making, tens of milliseconds the
    // main window would wait for. They are made on the thread while this one
    // loads the metadata, the icons and the registry; the window's first read
    // takes the session back, waiting for what is left.
    if (!m_listSession->isConnected() || m_listErrand.joinable())
        return;
    lendListSession([](PgSession &List, std::stop_token Stop) {
        TKavDBSelectionRootDirectoryObject::ReadyForFirstReads(List, Stop);
    });
}

void TKAVFdmMain::lendListSession(std::function<void(PgSession &, std::stop_token)> Work)
{
    PgSession *list = m_listSession.get();
    list->lendThread([this] {
        if (m_listErrand.joinable())
            m_listErrand.join();
    });
    try {
        m_listErrand = std::jthread([list, Work = std::move(Work)](std::stop_token Stop) {
            try {
                list->claimThread();
                Work(*list, std::move(Stop));
            } catch (...) {
                DebugWindow().Print(
                    QStringLiteral("Listesesjonen: %1").arg(messageOf(std::current_exception())));
            }
            list->releaseThread();
        });
    } catch (const std::system_error &e) {
        // No thread to be had: the work is left to this thread as it always could.
        list->takeBackLoan();
        DebugWindow().Print(QStringLiteral("Listesesjonen blir på hovedtråden: %1").arg(e.what()));
    }
}

QString TKAVFdmMain::applicationSwitch() const
{
    QString value;
    KavGetCmdLineSwitchValue(m_arguments, QStringLiteral("a"), QStringLiteral("-/"), true, value);
    return value;
}

std::optional<int> TKAVFdmMain::applicationId(int DefaultApplicationID) const
{
    const QString value = applicationSwitch();
    if (value.isEmpty())
        return DefaultApplicationID;
    bool ok = false;
    const int id = value.trimmed().toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

void TKAVFdmMain::readMetadataAhead(int DefaultApplicationID)
{
    // Only sent: the answers wait on the connection until the load asks for
    // them. A switch that is no number leaves it to the step that says so,
    // and a failure here to the load, which reads again.
    const std::optional<int> id = applicationId(DefaultApplicationID);
    if (!id)
        return;
    try {
        m_mainSession->prefetch(TKAVMetaData::LoadReads(*id));
    } catch (const std::exception &e) {
        DebugWindow().Print(
            QStringLiteral("Metadata ble ikke lest på forhånd: %1").arg(KavErrorText(e)));
    }
}

void TKAVFdmMain::runSetUpSteps(int DefaultApplicationID)
{
    {
        TStep step(m_stepTimes, QStringLiteral("Roller"));
        m_services->ExecSQL(
            SqlStatement(
                QStringLiteral("begin kav_metadata.kav_role_admin.enable_roles_for_meta_appl;end;"),
                QStringLiteral("TKAVFdmMain.Initialize")),
            true);
    }
    {
        TStep step(m_stepTimes, QStringLiteral("Listesesjon"));
        // While the list session's logon is waited for, the server reads the
        // metadata on the main session: the load below takes the answers.
        readMetadataAhead(DefaultApplicationID);
        if (m_whileListSessionLogsOn)
            m_whileListSessionLogsOn();
        m_listSession->takeBackLoan();
        m_listServices =
            TKAVDOADBServices::CreateCopy(m_mainSession.get(), m_listSession.get(), false);
        // What the main session has asked the catalog, the list session
        // need not ask again.
        m_listSession->adoptCatalogAnswers(*m_mainSession);
        readyListSessionForExplorer();
    }
    {
        const std::optional<int> id = applicationId(DefaultApplicationID);
        if (!id)
            throw EKavError(
                QStringLiteral("«%1» er ikke et gyldig heltall").arg(applicationSwitch()));
        m_metaController->ApplicationID = *id;
    }
    {
        TStep step(m_stepTimes, QStringLiteral("Metadata"));
        m_metaController->SetActive(true);
    }
    {
        // The table icons are made here, once; the explorer's entries show
        // their overlays from the same lists: icons 6, 2 and 3 are overlays
        // 0 (shared), 1 and 2.
        TStep step(m_stepTimes, QStringLiteral("Laster inn bilder i KAVF_DMain"));
        m_metaController->EnsureImageLists();
        m_metaController->SetMetaTableOverlayImages({6, 2, 3});
    }
    {
        TStep step(m_stepTimes, QStringLiteral("Utforsker"));
        auto root = std::make_unique<TKavDBRootDirectoryObject>();
        root->SetMetaController(m_metaController.get());
        root->SetSession(m_listServices);
        m_directoryController->SetRootDirectory(std::move(root));
    }
    {
        TStep step(m_stepTimes, QStringLiteral("Søkesystem"));
        // The registries are the process's: the handler goes in once, however
        // often a data module starts (tests and benchmarks start several).
        KavStartQuerySystem();
        static bool advancedStringSearch = false;
        if (!advancedStringSearch) {
            KavRegisterAdvancedStringSearch();
            advancedStringSearch = true;
        }
    }
    {
        TStep step(m_stepTimes, QStringLiteral("Fremviserregister"));
        RegisterViewers();
    }
}

// ---------------------------------------------------------------- the session

QString TKAVFdmMain::NlsLanguageFor(const QLocale &Locale)
{
    switch (Locale.language()) {
    case QLocale::English: return QStringLiteral("ENGLISH");
    case QLocale::NorwegianBokmal:
    case QLocale::NorwegianNynorsk: return QStringLiteral("NORWEGIAN");
    case QLocale::Swedish: return QStringLiteral("SWEDISH");
    default: return {};
    }
}

void TKAVFdmMain::mainSessionAfterLogOn(PgSession &Session)
{
    if (!Session.isConnected())
        return;
    // Any other language: nothing is sent, and the server keeps its default.
    const QString language = NlsLanguageFor(QLocale());
    if (language.isEmpty())
        return;
    Session.execute(SqlStatement(QStringLiteral("alter session set nls_language = ") + language,
                                 QStringLiteral("TKAVFdmMain.mainSessionAfterLogOn")));
}

// -------------------------------------------------------------------- idle

void TKAVFdmMain::hookIdleChain()
{
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread())) {
        // A handler that is not done asks to be called again before the loop
        // waits: a queued call keeps the loop from blocking this time.
        m_idleConnection =
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                if (!ApplicationIdle())
                    wakeUp();
            });
    }
}

void TKAVFdmMain::wakeUp()
{
    QMetaObject::invokeMethod(
        this, [] {}, Qt::QueuedConnection);
}

void TKAVFdmMain::unhookIdleChain()
{
    if (m_idleConnection)
        disconnect(m_idleConnection);
}

bool TKAVFdmMain::ApplicationIdle()
{
    try {
        return m_idleHandlers.Run();
    } catch (const std::exception &e) {
        // An idle handler must not break the event loop.
        DebugWindow().Warning(
            QStringLiteral("TKAVFdmMain.ApplicationIdle: %1").arg(KavErrorText(e)));
        return true;
    }
}

void TKAVFdmMain::AddIdleHandler(const TKavIdleEvent &Handler)
{
    m_idleHandlers.Add(Handler);
}

void TKAVFdmMain::RemoveIdleHandler(const TKavIdleEvent &Handler)
{
    m_idleHandlers.Remove(Handler);
}

// ------------------------------------------------------------------- alerts

// The alert is read by the same rule as the listener's (table id first, the
// object id third); a message that does not follow it is noted and dropped.
void TKAVFdmMain::OracleEventEvent(const QString &AlertName, const QString &AlertText)
{
    Q_UNUSED(AlertName);
    try {
        const KavPostOfficeAlertMessage m = KavParsePostOfficeAlert(AlertText);
        m_postOffice->PostEx(m.objectId, m.tableId, m.text, m.operation);
    } catch (const EKavError &e) {
        DebugWindow().Print(e.message());
    }
}

// ---------------------------------------------------------- the host interface

std::shared_ptr<IKAVPostOffice> TKAVFdmMain::GetPostOffice()
{
    return m_postOffice;
}

std::shared_ptr<IKAVMetaController> TKAVFdmMain::GetMetaController()
{
    return m_interfacedMetaController;
}

std::shared_ptr<IKAVMetaData> TKAVFdmMain::GetMetaData()
{
    return m_metaController->MetaData();
}

std::shared_ptr<IKavDirectoryController> TKAVFdmMain::GetDirectoryController()
{
    return m_directoryController->AsInterface();
}

std::unique_ptr<PgSession> TKAVFdmMain::CreateSession()
{
    auto session = std::make_unique<PgSession>();
    LogonSession(*session);
    return session;
}

bool TKAVFdmMain::RegisterOperationHandler(const QString &OperationName,
                                           const std::shared_ptr<IKavOperationHandler> &Handler)
{
    const IKAVMetaDataPtr model = m_metaController->MetaData();
    return model && KavRegisterOperationHandler(*model, OperationName, Handler);
}

void TKAVFdmMain::LogonSession(PgSession &Session)
{
    KavCopySession(m_mainSession.get(), &Session);
}

// ---------------------------------------------------------- the viewer factory

void TKAVFdmMain::GUIControllerCreateViewer(TKavMetaData_Table *Table, IKAVObjectViewer *&Viewer)
{
    Viewer = nullptr;
    if (!Table)
        return;
    Viewer = CreateViewer(nullptr, m_interfacedMetaController, Table->TableID(), QString());
}

IKAVObjectViewer *
TKAVFdmMain::CreateViewer(QWidget *Owner,
                          const std::shared_ptr<IKAVMetaControllerEx> &MetaController, int TableId,
                          const QString &ViewerName)
{
    TKAV_MetaController *controller =
        MetaController ? MetaController->GetMetaController() : m_metaController.get();
    KAV_ASSERT(controller, "TKAVFdmMain.CreateViewer: MetaController");
    return KavCreateViewer(Owner, controller, TableId, ViewerName, [this] { RegisterViewers(); });
}

std::shared_ptr<void> TKAVFdmMain::GetViewerService(int ServiceId)
{
    Q_UNUSED(ServiceId);
    return nullptr;
}

void TKAVFdmMain::RegisterViewers()
{
    KAV_ASSERT(m_metaController->Active(), "TKAVFdmMain.RegisterViewers: meta controller active");
    KavRegisterViewers(*m_metaController->MetaData(), *m_services);
}

void TKAVFdmMain::UnRegisterViewers()
{
    if (KavViewerDefinitionsInitialized())
        KavUnRegisterViewers();
}

} // namespace kav
