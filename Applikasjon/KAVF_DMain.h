#pragma once

// The main data module: the one object that owns the program's services (the
// main and list sessions, the meta controller with its GUI controller, the
// post office, the settings register, the database services, the explorer's
// directory controller and the idle-handler chain) and hands them to viewer
// modules as the host interface. main() makes it, runs Initialize (logon and
// session set-up) and then the start routine (KAVF_UApplicationUnits.h).

#include "Applikasjon/Host/KAV_Application.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QLocale;

namespace kav {

class IKAVMetaControllerEx;
class IKAVObjectViewer;
class IKAVPostOfficeEx;
class IKavDBServices;
class IKav_DBregister;
class PgLogonAhead;
class PgLogonGate;
class PgSession;
class TKAVStandardGUIController;
class TKAV_DOAMetaController;
class TKavDBRootDirectoryObject;
class TKavDirectoryController;
class TKavMetaData_Table;
class TKavOraclePackage;
class TKavViewerModules;

// What a step of start-up reports, for the start-up's own trace and for the
// main window: which optional parts are there.
enum class TKavStartupState {
    NotStarted,
    LoggedOff, // the logon was cancelled, or the database refused (another version, not
               // this program's): the program ends with no window
    Ready,     // every step ran
    Reduced    // a step after the version check failed; the rest was skipped
};

class TKAVFdmMain : public QObject, public IKAVApplication, public IKAVViewerFactory
{
    Q_OBJECT

public:
    // Makes the components and, in this order, the post office, the
    // interfaced meta controller, the settings register (on the main
    // session), the database services (over the main session, not owning it)
    // and the idle-handler list; then hooks the idle chain to the event
    // dispatcher. Arguments are the program's switches (without the program
    // name); the "u", "a" and "p" switches are read from them. Becomes the
    // process's host (GetKavApplication) until destroyed.
    explicit TKAVFdmMain(QStringList Arguments, QObject *Parent = nullptr);
    // Unhooks the idle chain, empties the viewer connections and the package
    // list, and logs both sessions off normally (a normal logoff commits what
    // the main window wrote to the settings register).
    ~TKAVFdmMain() override;

    // Logon and session set-up with the default application id: the logon
    // from the "u" switch (libpq's password file fills an empty password),
    // else the logon dialog; the database's version against the program's;
    // the version check; roles, list session, application id, metadata,
    // table-icon overlays, the explorer root, the advanced string search, the
    // viewer registry. An error in the steps after the version check is shown
    // and skips the rest (State() Reduced). Answers false when the logon was
    // cancelled or left no connection, or when the database is of another
    // version or no database of this program (the user is told which, and
    // the main session logged off): the program then ends without a window.
    bool Initialize(int DefaultApplicationID = -1);
    TKavStartupState State() const { return m_state; }
    // The message of the error that reduced start-up (empty otherwise).
    QString StartupError() const { return m_startupError; }

    // How long each step of start-up took (name, milliseconds), in order.
    const QList<QPair<QString, double>> &StepTimes() const { return m_stepTimes; }

    // The program's switches as given to the constructor.
    const QStringList &Arguments() const { return m_arguments; }

    // Components.
    PgSession &MainSession() const { return *m_mainSession; }
    PgSession &ListSession() const { return *m_listSession; }
    TKAV_DOAMetaController &MetaController() const { return *m_metaController; }
    TKAVStandardGUIController &GUIController() const { return *m_guiController; }
    TKavDirectoryController &DirectoryController() const { return *m_directoryController; }
    // The explorer's root, null when start-up did not get so far.
    TKavDBRootDirectoryObject *RootDirectory() const;
    // The services of the list session (null before it is logged on).
    std::shared_ptr<IKavDBServices> ListServices() const { return m_listServices; }
    // The database services over the main session, and the settings register.
    std::shared_ptr<IKavDBServices> DBServices() const { return m_services; }
    std::shared_ptr<IKav_DBregister> DBRegister() const { return m_register; }
    std::shared_ptr<IKAVMetaControllerEx> InterfacedMetaController() const
    {
        return m_interfacedMetaController;
    }

    // The main session's logon begun ahead (KavBeginMainLogon), which
    // Initialize's logon from the "u" switch takes over when it was begun
    // with the same logon; let go at the logon either way.
    void SetMainLogonAhead(std::shared_ptr<PgLogonAhead> Logon)
    {
        m_mainLogonAhead = std::move(Logon);
    }
    // The viewer modules registered at start-up; the data module releases
    // them at its end, after the host has let go of their packages.
    void SetViewerModules(std::unique_ptr<TKavViewerModules> Modules);
    // Done at the start while the list session's logon is waited for (the
    // splash readied, not shown); nothing by default.
    void SetWorkWhileListSessionLogsOn(std::function<void()> Work)
    {
        m_whileListSessionLogsOn = std::move(Work);
    }
    TKavViewerModules *ViewerModules() const { return m_modules.get(); }

    // The idle chain (also reachable through IKAVApplication): true when
    // every registered handler reported done; all handlers are always called.
    // The event loop runs it each time it is about to wait, and does not wait
    // while a handler reports that it is not done.
    bool ApplicationIdle();

    // The session-language handler given to the main session (and so to each
    // clone): sets the session language when the locale's language is one the
    // server knows, otherwise sends nothing.
    static void mainSessionAfterLogOn(PgSession &Session);
    // "ENGLISH", "NORWEGIAN" or "SWEDISH" for those languages of the locale;
    // empty for any other.
    static QString NlsLanguageFor(const QLocale &Locale);

    // The database alert's handler: "table id#operation#object id#text"
    // posted to the post office; anything else is ignored. (The listener is
    // not started in this program.)
    void OracleEventEvent(const QString &AlertName, const QString &AlertText);

    // The GUI controller's request for a viewer of the table: the factory's
    // best viewer of the table (null when none is registered).
    void GUIControllerCreateViewer(TKavMetaData_Table *Table, IKAVObjectViewer *&Viewer);

    // --- IKAVApplication
    std::shared_ptr<IKAVPostOffice> GetPostOffice() override;
    std::shared_ptr<IKAVMetaController> GetMetaController() override;
    std::shared_ptr<IKAVMetaData> GetMetaData() override;
    std::shared_ptr<IKavDirectoryController> GetDirectoryController() override;
    IKAVViewerFactory &GetViewerFactory() override { return *this; }
    std::shared_ptr<IKav_DBregister> GetDBRegister() override { return m_register; }
    std::shared_ptr<IKavDBServices> GetDBServices() override { return m_services; }
    std::unique_ptr<PgSession> CreateSession() override;
    bool RegisterOperationHandler(const QString &OperationName,
                                  const std::shared_ptr<IKavOperationHandler> &Handler) override;
    void LogonSession(PgSession &Session) override;
    void AddIdleHandler(const TKavIdleEvent &Handler) override;
    void RemoveIdleHandler(const TKavIdleEvent &Handler) override;

    // --- IKAVViewerFactory (the viewer registry does the work)
    IKAVObjectViewer *CreateViewer(QWidget *Owner,
                                   const std::shared_ptr<IKAVMetaControllerEx> &MetaController,
                                   int TableId, const QString &ViewerName) override;
    std::shared_ptr<void> GetViewerService(int ServiceId) override;
    void RegisterViewers() override;
    void UnRegisterViewers() override;

private:
    void createComponents();
    void runSetUpSteps(int DefaultApplicationID);
    // The "a" switch's value, and the application id it gives (the default
    // without it; none when it is no whole number).
    QString applicationSwitch() const;
    std::optional<int> applicationId(int DefaultApplicationID) const;
    // Sends the metadata load's reads ahead on the main session.
    void readMetadataAhead(int DefaultApplicationID);
    bool databaseVersionAccepted();
    void runVersionCheck();
    void beginListSessionLogonAtGate();
    void dropListSessionLogon();
    void startListSessionLogon();
    void readyListSessionForExplorer();
    void lendListSession(std::function<void(PgSession &, std::stop_token)> Work);
    void hookIdleChain();
    void unhookIdleChain();
    void wakeUp();

    QStringList m_arguments;
    TKavStartupState m_state = TKavStartupState::NotStarted;
    QString m_startupError;
    QList<QPair<QString, double>> m_stepTimes;

    // Components (owned; destroyed before the interface fields below).
    std::unique_ptr<PgSession> m_mainSession;
    std::unique_ptr<PgSession> m_listSession;
    // The thread the list session is lent to during the start: its logon
    // (startListSessionLogon), then the explorer's first reads made ready
    // (readyListSessionForExplorer). A logon begun beside the main session's
    // waits at its gate until the main session is in (beginListSessionLogonAtGate),
    // which is then let go.
    std::jthread m_listErrand;
    std::shared_ptr<PgLogonGate> m_listLogonGate;
    std::shared_ptr<PgLogonAhead> m_mainLogonAhead;
    std::function<void()> m_whileListSessionLogsOn;
    std::unique_ptr<TKavOraclePackage> m_packageMetaData;
    std::unique_ptr<TKAV_DOAMetaController> m_metaController;
    std::unique_ptr<TKAVStandardGUIController> m_guiController;
    std::unique_ptr<TKavDirectoryController> m_directoryController;

    // The five fields, made in this order.
    std::shared_ptr<IKAVPostOfficeEx> m_postOffice;
    std::shared_ptr<IKAVMetaControllerEx> m_interfacedMetaController;
    std::shared_ptr<IKav_DBregister> m_register;
    std::shared_ptr<IKavDBServices> m_services;
    std::shared_ptr<IKavDBServices> m_listServices;

    TKavIdleHandlerList m_idleHandlers;
    std::unique_ptr<TKavViewerModules> m_modules;
    QMetaObject::Connection m_idleConnection;
};

// The main session's logon from the program's "u" switch (as Initialize
// reads it), begun at once on a thread of its own, so that the server makes
// its process and checks the password while the program makes its
// application object and its data module; for SetMainLogonAhead. Arguments
// as Initialize's (KavProgramArguments before the application object is
// made); null without a complete logon there.
std::shared_ptr<PgLogonAhead> KavBeginMainLogon(const QStringList &Arguments);

// The version check of start-up, run after the logon (before the roles are
// enabled). Without one installed, start-up goes on as for an executable the
// database does not list (a trace line only). The check reports its own
// errors; an escaping silent abort ends it quietly, any other error is shown.
void KavSetStartupVersionCheck(std::function<void(TKAVFdmMain &)> Check);

// The check installed (empty without one).
std::function<void(TKAVFdmMain &)> KavStartupVersionCheck();

// The dialog that "&Moduler .." in the main window's administration menu
// opens, after every window has been closed. Without one the entry is
// disabled.
void KavSetModulesDialog(std::function<void(QWidget *Parent)> Dialog);
std::function<void(QWidget *Parent)> KavModulesDialog();

} // namespace kav
