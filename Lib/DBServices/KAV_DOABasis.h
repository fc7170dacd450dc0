#pragma once

// The database services over one PgSession (TKAVDOADBServices), the routines
// that copy a session, read a logon from the command line and build a logon
// string, and the hooks through which later parts (session monitor, background
// jobs, logon dialog) plug in without this library depending on them.

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Platform/PgSession.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace kav {

// Direct access to the session and to ready queries.
class IKavOracleDOADBServices : public IKavOracleDBServices
{
public:
    // The wrapped session (not owned by the caller).
    virtual PgSession &GetSession() = 0;
    // A new query on this session with SQL, already executed (caller owns it).
    virtual std::unique_ptr<DbQuery> CreateQuery(const SqlStatement &SQL,
                                                 bool WaitCursor = false) = 0;
};

using IKavOracleDOADBServicesPtr = std::shared_ptr<IKavOracleDOADBServices>;

// ---------------------------------------------------------------------------
// The services of one session. Create them with Create or CreateCopy; hand
// them on as shared pointers to the interfaces.
//
// A call may wait with the event loop running (a statement's wait shows the
// blocked-session question, a failed copy asks the user, the logon dialog),
// and a queued call there may let the services' last owner go. So each call
// holds the session in use, and services let go while their session is in
// use go, with the session they own, once the last use has ended.
class TKAVDOADBServices : public IKavOracleDOADBServices
{
public:
    // Wraps `Session` (asserted); with OwnsSession the services delete it when
    // they go. Registers the session with the session monitor.
    static std::shared_ptr<TKAVDOADBServices> Create(PgSession *Session, bool OwnsSession);
    // Wraps Target, copies Source's logon, connection, roles and current schema
    // onto it (KavCopySession) and registers Target with the monitor.
    static std::shared_ptr<TKAVDOADBServices> CreateCopy(PgSession *Source, PgSession *Target,
                                                         bool OwnsSession);

    ~TKAVDOADBServices() override;
    TKAVDOADBServices(const TKAVDOADBServices &) = delete;
    TKAVDOADBServices &operator=(const TKAVDOADBServices &) = delete;

    bool OwnsSession() const { return m_ownsSession; }

    // IKavDBServices
    void CancelPendingEdits(QObject *Owner) override;
    void PostPendingEdits(QObject *Owner) override;
    void ExecSQL(const SqlStatement &SQL, bool WaitCursor = false) override;
    qint64 ExecSQLRowsProcessed(const SqlStatement &SQL) override;
    void StartBackgroundJob(std::shared_ptr<IKavDBBackgroundThread> Job) override;
    void StartBackgroundSQL(const QString &SQL, const QString &Description,
                            const QString &Caption) override;
    bool HasPendingChanges(QObject *Owner, bool IncludeTransaction) override;
    void AssignConnectionToAll(QObject *Owner) override;
    void AssignConnectionTo(QObject *Component) override;
    int SelectInteger(const SqlStatement &SQL, int Default) override;
    QString SelectString(const SqlStatement &SQL, const QString &Default) override;
    QVariant SelectVariant(const SqlStatement &SQL, const QVariant &Default) override;
    QVariant SelectRow(const SqlStatement &SQL) override;
    std::unique_ptr<DbQuery> OpenDataSet(const SqlStatement &SQL) override;
    using IKavDBServices::SelectIntoStrings;
    int SelectIntoStrings(const SqlStatement &SQL, KavStringsWithObjects *List, bool WithObjects,
                          int NullObject) override;
    void Commit() override;
    void Rollback() override;
    void Savepoint(const QString &Name) override;
    void RollbackToSavepoint(const QString &Name) override;
    void ReleaseSavepoint(const QString &Name) override;
    bool HasRole(const QString &Role) override;
    QStringList HeldRoles(const QStringList &Roles) override;
    QString GetRoles() override;
    std::shared_ptr<IKavDBServices> Clone() override;
    QString GetUsername() override;
    QString GetPassword() override;
    QString GetDatabase() override;
    void ShowLogonDialog() override;
    bool CheckConnection() override;
    void SetConnected(bool Value) override;

    // IKavOracleDBServices
    void SetCurrentSchema(const QString &Schema) override;
    QString GetCurrentSchema() override;
    int GetSessionID() override;
    qint64 GetNextSequenceValue(const QString &Sequence) override;

    // IKavOracleDOADBServices
    PgSession &GetSession() override;
    std::unique_ptr<DbQuery> CreateQuery(const SqlStatement &SQL, bool WaitCursor = false) override;

protected:
    enum class Registration { Register, Defer };
    TKAVDOADBServices(PgSession *Session, bool OwnsSession, Registration registration);
    // The class name used in internal errors ("TKAVDOADBServices").
    virtual QString className() const;
    // The deleter of the shared pointers made by Create (and a subclass's
    // own): deletes the services once their session is not in use.
    static void destroyWhenNotInUse(TKAVDOADBServices *services);

    // The query core: runs SQL on this session, under the wait cursor when asked.
    DbQuery *runQuery(const SqlStatement &SQL, bool WaitCursor);
    PgResult runStatement(const SqlStatement &SQL, bool WaitCursor);

private:
    // Held by every call: counts the calls of these services on the stack
    // and holds their session in use.
    class Call
    {
    public:
        explicit Call(TKAVDOADBServices &services);
        ~Call();
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;

    private:
        TKAVDOADBServices &m_services;
        PgSession::InUse m_use;
    };

    PgSession *m_session;
    bool m_ownsSession;
    int m_calls = 0;
    bool m_goAfterCalls = false; // let go while a call was on the stack
};

// ---------------------------------------------------------------------------
// Owns one query for code that hands a query out with a lifetime of its own.
class IKavOracleQueryHolder
{
public:
    virtual ~IKavOracleQueryHolder() = default;
    virtual DbQuery &GetQuery() = 0;
};

class TKavOracleQueryHolder : public IKavOracleQueryHolder
{
public:
    // Takes the query (asserted).
    explicit TKavOracleQueryHolder(std::unique_ptr<DbQuery> Query);
    DbQuery &GetQuery() override { return *m_query; }

private:
    std::unique_ptr<DbQuery> m_query;
};

// ---------------------------------------------------------------------------
// Copies Source onto Target: logon, events, module name and SQL-wait flag;
// connects Target when Source is connected, or has lost its connection (asking "Pålogging feilet" with
// "&Prøv på nytt" / "&Avbryt" while it cannot; Avbryt is the silent abort);
// then gives Target Source's current schema (the roles come with the logon:
// granted roles are inherited), and renews Target's registration with the
// session monitor. Both sessions asserted.
void KavCopySession(PgSession *Source, PgSession *Target);

// Gives Target what Source logs on with and the events that run when it
// does, Source's module name and SQL-wait flag: the first part of a copy,
// which lets Target log on by itself (on another thread, say) before the copy
// is finished. Neither session is connected or asked anything.
void KavPrepareSessionCopy(const PgSession &Source, PgSession &Target);

// Reads "user/password@database" from the command-line switch `Switch` into
// the session's logon. False, and the session unchanged, when the switch is
// missing or its value lacks "/" followed later by "@". An empty password is
// left empty: libpq then takes it from its password file or environment.
bool KavSetLogonFromCmdLine(PgSession *Session, const QString &Switch, const QString &SwitchChars,
                            bool IgnoreCase);
// The same over an explicit argument list (the program name not included).
bool KavSetLogonFromArguments(PgSession *Session, const QStringList &Arguments,
                              const QString &Switch, const QString &SwitchChars, bool IgnoreCase);
// The logon those read from Arguments; none where they leave the session as
// it was.
std::optional<LogonData> KavLogonFromArguments(const QStringList &Arguments, const QString &Switch,
                                               const QString &SwitchChars, bool IgnoreCase);

// The statement that takes the next value of a sequence: the name (an
// identifier, optionally schema-qualified; anything else raises DatabaseError)
// is bound as a relation name, never pasted into the text.
SqlStatement KavNextSequenceValueSql(const QString &Sequence, const QString &Origin = QString());

// "user/password@database" of the session, nothing left out when a part is
// empty. It holds the password in clear: never log it or show it.
QString KavGetConnectString(PgSession *Session);

// ---------------------------------------------------------------------------
// Hooks. Each is process-wide, guarded by a lock, and does nothing (or raises
// a clear error, where said) while unset.

// The session monitor: told of every session the services wrap. `unregisterSession`
// is called before a session goes, and also for a session it never saw (renewal).
// The monitor must not keep the reference past unregisterSession; what it needs
// across threads is session.cancelHandle().
struct KavSessionMonitorHooks
{
    std::function<void(PgSession &)> registerSession;
    std::function<void(const PgSession &)> unregisterSession;
};
void setKavSessionMonitorHooks(KavSessionMonitorHooks hooks);
void KavRegisterSessionWithMonitor(PgSession &session);
void KavUnregisterSessionFromMonitor(const PgSession &session);
// Unregister, then register: the monitor records the state the session has now.
void KavRenewSessionRegistration(PgSession &session);

// Background jobs. Without hooks StartBackgroundJob/StartBackgroundSQL raise
// an internal error saying that background jobs are not available.
struct KavBackgroundJobHooks
{
    std::function<void(IKavDBServices &caller, std::shared_ptr<IKavDBBackgroundThread> job)>
        startJob;
    std::function<void(IKavDBServices &caller, const QString &sql, const QString &description,
                       const QString &caption)>
        startSql;
};
void setKavBackgroundJobHooks(KavBackgroundJobHooks hooks);

// The logon dialog (installed by the UI library): shows it for the session
// and logs on; answers whether the session is connected afterwards. Reason,
// when not empty, is why the logon before it failed, shown as the dialog opens.
using KavLogonDialogHandler = std::function<bool(PgSession &session, const QString &reason)>;
void setKavLogonDialogHandler(KavLogonDialogHandler handler);
KavLogonDialogHandler kavLogonDialogHandler();

} // namespace kav
