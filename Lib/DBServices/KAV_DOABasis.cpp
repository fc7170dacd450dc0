#include "Lib/DBServices/KAV_DOABasis.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QObject>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace kav {

// ---------------------------------------------------------------- hooks

namespace {

std::mutex hooksMutex;
KavSessionMonitorHooks monitorHooks;
KavBackgroundJobHooks jobHooks;
KavLogonDialogHandler logonDialogHandler;

KavSessionMonitorHooks currentMonitorHooks()
{
    std::lock_guard lock(hooksMutex);
    return monitorHooks;
}

KavBackgroundJobHooks currentJobHooks()
{
    std::lock_guard lock(hooksMutex);
    return jobHooks;
}

} // namespace

void setKavSessionMonitorHooks(KavSessionMonitorHooks hooks)
{
    std::lock_guard lock(hooksMutex);
    monitorHooks = std::move(hooks);
}

void KavRegisterSessionWithMonitor(PgSession &session)
{
    if (auto hooks = currentMonitorHooks(); hooks.registerSession)
        hooks.registerSession(session);
}

void KavUnregisterSessionFromMonitor(const PgSession &session)
{
    if (auto hooks = currentMonitorHooks(); hooks.unregisterSession)
        hooks.unregisterSession(session);
}

void KavRenewSessionRegistration(PgSession &session)
{
    const auto hooks = currentMonitorHooks();
    if (hooks.unregisterSession)
        hooks.unregisterSession(session);
    if (hooks.registerSession)
        hooks.registerSession(session);
}

void setKavBackgroundJobHooks(KavBackgroundJobHooks hooks)
{
    std::lock_guard lock(hooksMutex);
    jobHooks = std::move(hooks);
}

void setKavLogonDialogHandler(KavLogonDialogHandler handler)
{
    std::lock_guard lock(hooksMutex);
    logonDialogHandler = std::move(handler);
}

KavLogonDialogHandler kavLogonDialogHandler()
{
    std::lock_guard lock(hooksMutex);
    return logonDialogHandler;
}

// ---------------------------------------------------------------- helpers

namespace {

// The wait cursor for the duration of one statement. Off the GUI thread the
// token does nothing, so services used by a worker never touch the cursor.
class StatementWait
{
public:
    explicit StatementWait(bool on)
    {
        if (on)
            m_token.emplace(TKavWaitManager::CreateWait());
    }

private:
    std::optional<TKavWait> m_token;
};

SqlStatement withOrigin(const SqlStatement &sql, const QString &origin)
{
    if (!sql.origin().isEmpty())
        return sql;
    SqlStatement s = sql;
    s.setOrigin(origin);
    return s;
}

// An integer column value as Integer; a value outside 32 bits is an error
// rather than a silently wrong number.
int toInteger(const QVariant &v, const QString &where)
{
    bool ok = false;
    qlonglong n = 0;
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        ok = std::isfinite(d) && std::abs(d) < 9.2e18;
        n = ok ? std::llround(d) : 0;
    } else {
        n = v.toLongLong(&ok);
    }
    if (!ok)
        throw EKavError(QStringLiteral("Verdien «%1» er ikke et heltall.").arg(v.toString()),
                        where);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw EKavError(QStringLiteral("Verdien %1 er for stor for et heltall (32 bit).").arg(n),
                        where);
    return int(n);
}

bool isEditing(KavDataSetState state)
{
    return state == KavDataSetState::Edit || state == KavDataSetState::Insert;
}

// The parts of a possibly qualified name (schema.name), each checked to be an
// identifier and returned as written ("quoted" parts keep their quotes).
QStringList qualifiedNameParts(const QString &written)
{
    QStringList parts;
    QString current;
    bool inQuotes = false;
    for (int i = 0; i < written.size(); ++i) {
        const QChar c = written.at(i);
        if (c == QLatin1Char('"')) {
            if (inQuotes && i + 1 < written.size() && written.at(i + 1) == QLatin1Char('"')) {
                current += QLatin1String("\"\"");
                ++i;
                continue;
            }
            inQuotes = !inQuotes;
            current += c;
        } else if (c == QLatin1Char('.') && !inQuotes) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

} // namespace

void KavPrepareSessionCopy(const PgSession &Source, PgSession &Target)
{
    if (!Target.isConnected())
        Target.setLogon(Source.logon());
    Target.setEvents(Source.events());
    Target.setModuleName(Source.moduleName());
    Target.setShowsSqlWaitCursor(Source.showsSqlWaitCursor());
}

namespace {

// The copy without the monitor's renewal (CreateCopy registers once itself).
void copySessionInto(PgSession &source, PgSession &target)
{
    // 1. What the copy logs on with, and the events that run when it does
    // (the main session's after-logon handler sets the session language).
    KavPrepareSessionCopy(source, target);

    // 2 and 3. Connected like the source; a connection that cannot be made is
    // retried at the user's wish. Only the GUI thread may ask, and only when
    // there is someone to ask; otherwise the connect error goes to the caller.
    // A source whose connection was lost counts as connected: it logs on
    // again itself at its next statement (the current schema, below).
    if (!source.isConnected() && !source.connectionLost()) {
        target.setConnected(false);
    } else {
        while (!target.isConnected()) {
            try {
                target.connect();
            } catch (const DatabaseError &e) {
                if (e.kind() != DbErrorKind::ConnectionFailed &&
                    e.kind() != DbErrorKind::ConnectionLost)
                    throw;
                if (!detail::onGuiThread() || !dialogPresenter())
                    throw;
                if (presentDialog(
                        kavDialogRequest(
                            TMsgDlgType::mtError,
                            QStringLiteral("Klarte ikke å opprette ny kobling til databasen.\n\n") +
                                e.message())
                            .withStyle(KavDialogStyle::SuppressibleMessage)
                            .withCaption(QStringLiteral("Pålogging feilet"))
                            .withButtons(
                                {QStringLiteral("&Prøv på nytt"), QStringLiteral("&Avbryt")}, 0, 1))
                        .button != 0)
                    KavAbortOperation();
            }
        }
    }

    // 4. The source's current schema. Its roles need nothing: granted roles
    // are inherited, so the same user has the same roles on every session
    // (enabling them, "set role", does nothing here), whatever their names.
    if (target.isConnected()) {
        const QString schema = source.currentSchema();
        if (!schema.isEmpty())
            target.setCurrentSchema(quoteIdentifier(schema));
    }
}

} // namespace

// ---------------------------------------------------------------- TKAVDOADBServices

TKAVDOADBServices::TKAVDOADBServices(PgSession *Session, bool OwnsSession,
                                     Registration registration)
    : m_session(Session), m_ownsSession(OwnsSession)
{
    KAV_ASSERT(Session, QStringLiteral("TKAVDOADBServices.Create: no session"));
    if (registration == Registration::Register)
        KavRegisterSessionWithMonitor(*m_session);
}

std::shared_ptr<TKAVDOADBServices> TKAVDOADBServices::Create(PgSession *Session, bool OwnsSession)
{
    return std::shared_ptr<TKAVDOADBServices>(
        new TKAVDOADBServices(Session, OwnsSession, Registration::Register), &destroyWhenNotInUse);
}

void TKAVDOADBServices::destroyWhenNotInUse(TKAVDOADBServices *services)
{
    if (!services)
        return;
    // Let go from inside a wait (its event loop ran the one who let go): the
    // calls on the stack still use the services and their session.
    if (services->m_calls > 0) {
        services->m_goAfterCalls = true;
        return;
    }
    // A session not owned may be gone already, and is not waited for.
    if (services->m_ownsSession)
        services->m_session->whenNotInUse([services] { delete services; });
    else
        delete services;
}

TKAVDOADBServices::Call::Call(TKAVDOADBServices &services)
    : m_services(services), m_use(*services.m_session)
{
    ++m_services.m_calls;
}

TKAVDOADBServices::Call::~Call()
{
    if (--m_services.m_calls > 0 || !m_services.m_goAfterCalls)
        return;
    m_services.m_goAfterCalls = false;
    // The session is still held in use by this call (m_use goes after this):
    // the services go once it has gone, with whatever else used the session.
    TKAVDOADBServices *services = &m_services;
    m_services.m_session->whenNotInUse([services] { delete services; });
}

std::shared_ptr<TKAVDOADBServices>
TKAVDOADBServices::CreateCopy(PgSession *Source, PgSession *Target, bool OwnsSession)
{
    KAV_ASSERT(Source, QStringLiteral("TKAVDOADBServices.CreateCopy: no source session"));
    KAV_ASSERT(Target, QStringLiteral("TKAVDOADBServices.CreateCopy: no target session"));
    // Owning first, so that a failed copy still frees an owned target.
    std::shared_ptr<TKAVDOADBServices> services(
        new TKAVDOADBServices(Target, OwnsSession, Registration::Defer), &destroyWhenNotInUse);
    // The source's services may be let go while the copy asks the user.
    const PgSession::InUse source(*Source);
    copySessionInto(*Source, *Target);
    // The monitor hears of the copy once, in the state it has now.
    KavRegisterSessionWithMonitor(*Target);
    return services;
}

TKAVDOADBServices::~TKAVDOADBServices()
{
    if (m_ownsSession) {
        // The monitor must never see a session that is gone.
        try {
            KavUnregisterSessionFromMonitor(*m_session);
        } catch (...) {
            // A monitor that fails here cannot be told anything more; the
            // session is freed all the same.
        }
        delete m_session;
    }
}

QString TKAVDOADBServices::className() const
{
    return QStringLiteral("TKAVDOADBServices");
}

PgResult TKAVDOADBServices::runStatement(const SqlStatement &SQL, bool WaitCursor)
{
    const Call call(*this);
    KAV_ASSERT(m_session, QStringLiteral("%1: no session").arg(className()));
    StatementWait wait(WaitCursor);
    return m_session->execute(SQL);
}

DbQuery *TKAVDOADBServices::runQuery(const SqlStatement &SQL, bool WaitCursor)
{
    const Call call(*this);
    KAV_ASSERT(m_session, QStringLiteral("%1: no session").arg(className()));
    auto query = std::make_unique<DbQuery>(m_session, SQL);
    StatementWait wait(WaitCursor);
    query->Execute();
    return query.release();
}

void TKAVDOADBServices::ExecSQL(const SqlStatement &SQL, bool WaitCursor)
{
    const Call call(*this);
    runStatement(withOrigin(SQL, className() + QStringLiteral(".ExecSQL")), WaitCursor);
}

qint64 TKAVDOADBServices::ExecSQLRowsProcessed(const SqlStatement &SQL)
{
    const Call call(*this);
    return runStatement(withOrigin(SQL, className() + QStringLiteral(".ExecSQLRowsProcessed")),
                        true)
        .rowsProcessed();
}

void TKAVDOADBServices::StartBackgroundJob(std::shared_ptr<IKavDBBackgroundThread> Job)
{
    const auto hooks = currentJobHooks();
    if (!hooks.startJob)
        KavRaiseInternalError(QStringLiteral("Bakgrunnsjobber er ikke tilgjengelige ennå."),
                              className() + QStringLiteral(".StartBackgroundJob"));
    hooks.startJob(*this, std::move(Job));
}

void TKAVDOADBServices::StartBackgroundSQL(const QString &SQL, const QString &Description,
                                           const QString &Caption)
{
    const auto hooks = currentJobHooks();
    if (!hooks.startSql)
        KavRaiseInternalError(QStringLiteral("Bakgrunnsjobber er ikke tilgjengelige ennå."),
                              className() + QStringLiteral(".StartBackgroundSQL"));
    hooks.startSql(*this, SQL, Description, Caption);
}

int TKAVDOADBServices::SelectInteger(const SqlStatement &SQL, int Default)
{
    const Call call(*this);
    const QString where = className() + QStringLiteral(".SelectInteger");
    const PgResult r = runStatement(withOrigin(SQL, where), true);
    if (r.rowCount() == 0 || r.columnCount() == 0 || r.isNull(0, 0))
        return Default;
    return toInteger(r.value(0, 0), where);
}

QString TKAVDOADBServices::SelectString(const SqlStatement &SQL, const QString &Default)
{
    const Call call(*this);
    const PgResult r =
        runStatement(withOrigin(SQL, className() + QStringLiteral(".SelectString")), true);
    if (r.rowCount() == 0 || r.columnCount() == 0 || r.isNull(0, 0))
        return Default;
    // text and bytea columns (the system's CLOB and BLOB fields) come whole.
    return r.text(0, 0);
}

QVariant TKAVDOADBServices::SelectVariant(const SqlStatement &SQL, const QVariant &Default)
{
    const Call call(*this);
    const PgResult r =
        runStatement(withOrigin(SQL, className() + QStringLiteral(".SelectVariant")), true);
    if (r.rowCount() == 0 || r.columnCount() == 0 || r.isNull(0, 0))
        return Default;
    return r.value(0, 0);
}

QVariant TKAVDOADBServices::SelectRow(const SqlStatement &SQL)
{
    const Call call(*this);
    const QString where = className() + QStringLiteral(".SelectRow");
    const PgResult r = runStatement(withOrigin(SQL, where), true);
    if (r.rowCount() == 0)
        return QVariant();
    if (r.rowCount() > 1)
        throw EKavError(QStringLiteral("Spørring returnerer mer enn en rad"), where);
    QVariantList row;
    row.reserve(r.columnCount());
    for (int c = 0; c < r.columnCount(); ++c)
        row.append(r.value(0, c));
    return row;
}

std::unique_ptr<DbQuery> TKAVDOADBServices::OpenDataSet(const SqlStatement &SQL)
{
    const Call call(*this);
    return std::unique_ptr<DbQuery>(
        runQuery(withOrigin(SQL, className() + QStringLiteral(".OpenDataSet")), true));
}

int TKAVDOADBServices::SelectIntoStrings(const SqlStatement &SQL, KavStringsWithObjects *List,
                                         bool WithObjects, int NullObject)
{
    const Call call(*this);
    const QString where = className() + QStringLiteral(".SelectIntoStrings");
    KAV_ASSERT(List, QStringLiteral("%1: no list").arg(where));
    const PgResult r = runStatement(withOrigin(SQL, where), true);
    if (WithObjects && r.columnCount() < 2)
        throw EKavError(QStringLiteral("Spørringen har ingen kolonne med objekter (kolonne 2)."),
                        where);
    for (int row = 0; row < r.rowCount(); ++row) {
        int object = 0;
        if (WithObjects)
            object = r.isNull(row, 1) ? NullObject : toInteger(r.value(row, 1), where);
        List->append({r.text(row, 0), object});
    }
    return r.rowCount();
}

std::unique_ptr<DbQuery> TKAVDOADBServices::CreateQuery(const SqlStatement &SQL, bool WaitCursor)
{
    const Call call(*this);
    return std::unique_ptr<DbQuery>(
        runQuery(withOrigin(SQL, className() + QStringLiteral(".CreateQuery")), WaitCursor));
}

void TKAVDOADBServices::Commit()
{
    KAV_ASSERT(m_session, QStringLiteral("%1.Commit: no session").arg(className()));
    const Call call(*this);
    m_session->commit();
}

void TKAVDOADBServices::Rollback()
{
    KAV_ASSERT(m_session, QStringLiteral("%1.Rollback: no session").arg(className()));
    const Call call(*this);
    m_session->rollback();
}

void TKAVDOADBServices::Savepoint(const QString &Name)
{
    KAV_ASSERT(m_session, QStringLiteral("%1.Savepoint: no session").arg(className()));
    const Call call(*this);
    normaliseIdentifier(Name); // refuses anything that is not a name
    m_session->savepoint(Name);
}

void TKAVDOADBServices::RollbackToSavepoint(const QString &Name)
{
    KAV_ASSERT(m_session, QStringLiteral("%1.RollbackToSavepoint: no session").arg(className()));
    const Call call(*this);
    normaliseIdentifier(Name);
    m_session->rollbackToSavepoint(Name);
}

void TKAVDOADBServices::ReleaseSavepoint(const QString &Name)
{
    KAV_ASSERT(m_session, QStringLiteral("%1.ReleaseSavepoint: no session").arg(className()));
    const Call call(*this);
    normaliseIdentifier(Name);
    m_session->releaseSavepoint(Name);
}

bool TKAVDOADBServices::HasRole(const QString &Role)
{
    const Call call(*this);
    SqlStatement sql(QStringLiteral("select role from session_roles where role = upper(:role)"),
                     className() + QStringLiteral(".HasRole"));
    sql.bind(QStringLiteral("role"), Role);
    return runStatement(sql, true).rowCount() > 0;
}

QStringList TKAVDOADBServices::HeldRoles(const QStringList &Roles)
{
    const Call call(*this);
    if (Roles.isEmpty())
        return {};
    // The roles asked for by their place in the list; each bound by a name
    // of its place, so nothing of a role's name reaches the text.
    QStringList rows;
    for (int i = 0; i < Roles.size(); ++i)
        rows << QStringLiteral("(%1, upper(cast(:role%1 as text)))").arg(i);
    SqlStatement sql(QStringLiteral("select asked.i from (values %1) as asked(i, role) "
                                    "where asked.role in (select role from session_roles) "
                                    "order by asked.i")
                         .arg(rows.join(QStringLiteral(", "))),
                     className() + QStringLiteral(".HeldRoles"));
    for (int i = 0; i < Roles.size(); ++i)
        sql.bind(QStringLiteral("role%1").arg(i), Roles[i]);
    const PgResult r = runStatement(sql, true);
    QStringList held;
    for (int row = 0; row < r.rowCount(); ++row)
        held << Roles.value(r.value(row, 0).toInt());
    return held;
}

QString TKAVDOADBServices::GetRoles()
{
    const Call call(*this);
    const PgResult r =
        runStatement(SqlStatement(QStringLiteral("select role from session_roles order by role"),
                                  className() + QStringLiteral(".GetRoles")),
                     true);
    QStringList roles;
    for (int row = 0; row < r.rowCount(); ++row)
        roles << r.text(row, 0);
    return roles.join(QStringLiteral(", "));
}

std::shared_ptr<IKavDBServices> TKAVDOADBServices::Clone()
{
    const Call call(*this);
    // CreateCopy owns the new session from the start, also when the copy fails.
    return CreateCopy(m_session, new PgSession(), true);
}

QString TKAVDOADBServices::GetUsername()
{
    return m_session->logon().user;
}

QString TKAVDOADBServices::GetPassword()
{
    return m_session->logon().password;
}

QString TKAVDOADBServices::GetDatabase()
{
    return m_session->logon().database;
}

void TKAVDOADBServices::ShowLogonDialog()
{
    const Call call(*this);
    const auto handler = kavLogonDialogHandler();
    if (!handler)
        KavRaiseInternalError(
            QStringLiteral("Påloggingsdialogen er ikke tilgjengelig i dette programmet."),
            className() + QStringLiteral(".ShowLogonDialog"));
    handler(*m_session, QString()); // whether the user logged on is not reported
}

bool TKAVDOADBServices::CheckConnection()
{
    if (!m_session)
        return false;
    const Call call(*this);
    try {
        return m_session->checkConnection();
    } catch (...) {
        return false; // never raises: any failure means "not sound"
    }
}

void TKAVDOADBServices::SetConnected(bool Value)
{
    const Call call(*this);
    m_session->setConnected(Value);
    KavRenewSessionRegistration(*m_session);
}

void TKAVDOADBServices::SetCurrentSchema(const QString &Schema)
{
    const Call call(*this);
    StatementWait wait(true);
    m_session->setCurrentSchema(Schema);
}

QString TKAVDOADBServices::GetCurrentSchema()
{
    const Call call(*this);
    StatementWait wait(true);
    return m_session->currentSchema();
}

int TKAVDOADBServices::GetSessionID()
{
    const Call call(*this);
    const int id = SelectInteger(
        SqlStatement(QStringLiteral("select sys_context('userenv', 'sessionid') from dual"),
                     className() + QStringLiteral(".GetSessionID")),
        -1);
    if (id == -1)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne session ID"),
                              className() + QStringLiteral(".GetSessionID"));
    return id;
}

qint64 TKAVDOADBServices::GetNextSequenceValue(const QString &Sequence)
{
    const Call call(*this);
    const QString where = className() + QStringLiteral(".GetNextSequenceValue");
    const SqlStatement sql = KavNextSequenceValueSql(Sequence, where);
    const PgResult r = runStatement(sql, true);
    if (r.rowCount() == 0 || r.isNull(0, 0))
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne verdi for sekvens: ") + Sequence,
                              where);
    bool ok = false;
    const qint64 value = r.value(0, 0).toLongLong(&ok);
    if (!ok)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne verdi for sekvens: ") + Sequence,
                              where);
    return value;
}

PgSession &TKAVDOADBServices::GetSession()
{
    return *m_session;
}

// ---------------------------------------------------------------- components on forms

void TKAVDOADBServices::AssignConnectionTo(QObject *Component)
{
    KAV_ASSERT(Component, QStringLiteral("%1.AssignConnectionTo: no component").arg(className()));
    auto *target = dynamic_cast<IKavSessionComponent *>(Component);
    if (!target)
        KavRaiseInternalError(
            QStringLiteral("Klarte ikke tilordne TOracleSession til objekt med klasse: ") +
                QString::fromLatin1(Component->metaObject()->className()),
            className() + QStringLiteral(".AssignConnectionTo"));
    target->SetSession(m_session);
}

namespace {

template<class F>
bool walkDepthFirst(QObject *object, F &&visit)
{
    if (visit(object))
        return true;
    // A copy: a visit may create or delete children.
    const QObjectList children = object->children();
    for (QObject *child : children)
        if (walkDepthFirst(child, visit))
            return true;
    return false;
}

// What the pending-edit walks look for: datasets, which are not widgets. A
// window's widgets are passed over without a cast each (across the classes
// of a widget a failed cast costs more than the rest of the walk).
IKavPendingEdits *pendingEditsOf(QObject *object)
{
    return object->isWidgetType() ? nullptr : dynamic_cast<IKavPendingEdits *>(object);
}

} // namespace

void TKAVDOADBServices::AssignConnectionToAll(QObject *Owner)
{
    KAV_ASSERT(Owner, QStringLiteral("%1.AssignConnectionToAll: no owner").arg(className()));
    walkDepthFirst(Owner, [this](QObject *o) {
        if (auto *component = dynamic_cast<IKavSessionComponent *>(o))
            component->SetSession(m_session);
        return false;
    });
}

void TKAVDOADBServices::CancelPendingEdits(QObject *Owner)
{
    const Call call(*this);
    KAV_ASSERT(Owner, QStringLiteral("%1.CancelPendingEdits: no owner").arg(className()));
    // Details first: cancelling a master may move it and so refresh its details.
    std::function<void(IKavPendingEdits *)> cancel = [&](IKavPendingEdits *ds) {
        for (IKavPendingEdits *detail : ds->DetailDataSets())
            if (detail && detail->GetSession() == m_session)
                cancel(detail);
        if (isEditing(ds->State()))
            ds->Cancel();
    };
    walkDepthFirst(Owner, [&](QObject *o) {
        auto *ds = pendingEditsOf(o);
        if (ds && ds->GetSession() == m_session)
            cancel(ds);
        return false;
    });
}

void TKAVDOADBServices::PostPendingEdits(QObject *Owner)
{
    const Call call(*this);
    KAV_ASSERT(Owner, QStringLiteral("%1.PostPendingEdits: no owner").arg(className()));
    walkDepthFirst(Owner, [&](QObject *o) {
        auto *ds = pendingEditsOf(o);
        if (!ds || ds->GetSession() != m_session)
            return false;
        if (ds->CachedUpdates())
            ds->ApplyUpdates();
        else if (isEditing(ds->State()))
            ds->Post();
        return false;
    });
}

bool TKAVDOADBServices::HasPendingChanges(QObject *Owner, bool IncludeTransaction)
{
    const Call call(*this);
    KAV_ASSERT(Owner, QStringLiteral("%1.HasPendingChanges: no owner").arg(className()));
    // A dataset's short read transaction for its cursor is open for a moment
    // without anything to lose; ask whether a rollback would lose work.
    if (IncludeTransaction && m_session->hasUncommittedWork())
        return true;
    return walkDepthFirst(Owner, [&](QObject *o) {
        auto *ds = pendingEditsOf(o);
        if (!ds || ds->GetSession() != m_session)
            return false;
        if (ds->CachedUpdates())
            return ds->UpdatesPending();
        const KavDataSetState state = ds->State();
        return isEditing(state) || (ds->Modified() && state != KavDataSetState::Browse);
    });
}

// ---------------------------------------------------------------- TKavOracleQueryHolder

TKavOracleQueryHolder::TKavOracleQueryHolder(std::unique_ptr<DbQuery> Query)
    : m_query(std::move(Query))
{
    KAV_ASSERT(m_query, QStringLiteral("TKavOracleQueryHolder.Create: no query"));
}

// ---------------------------------------------------------------- free routines

SqlStatement KavNextSequenceValueSql(const QString &Sequence, const QString &Origin)
{
    const QStringList parts = qualifiedNameParts(Sequence.trimmed());
    if (parts.size() > 2)
        normaliseIdentifier(Sequence); // raises: not a name
    QStringList quoted;
    for (const QString &part : parts)
        quoted << quoteIdentifier(normaliseIdentifier(part.trimmed()));
    SqlStatement sql(QStringLiteral("select nextval(cast(:sequence_name as regclass))"), Origin);
    sql.bind(QStringLiteral("sequence_name"), quoted.join(QLatin1Char('.')));
    return sql;
}

void KavCopySession(PgSession *Source, PgSession *Target)
{
    KAV_ASSERT(Source, QStringLiteral("KavCopySession: no source session"));
    KAV_ASSERT(Target, QStringLiteral("KavCopySession: no target session"));
    try {
        copySessionInto(*Source, *Target);
    } catch (...) {
        KavRenewSessionRegistration(*Target);
        throw;
    }
    KavRenewSessionRegistration(*Target);
}

namespace {

// The logon's own parser (LogonData::parse) reads the value; none when it is
// no complete logon.
std::optional<LogonData> logonFromValue(const QString &value)
{
    LogonData logon;
    if (!LogonData::parse(value, logon))
        return std::nullopt;
    return logon;
}

// The session is left as it is without a logon.
bool setLogon(PgSession *Session, std::optional<LogonData> logon)
{
    KAV_ASSERT(Session, QStringLiteral("KavSetLogonFromCmdLine: no session"));
    if (!logon)
        return false;
    Session->setLogon(std::move(*logon));
    return true;
}

} // namespace

std::optional<LogonData> KavLogonFromArguments(const QStringList &Arguments, const QString &Switch,
                                               const QString &SwitchChars, bool IgnoreCase)
{
    QString value;
    KavGetCmdLineSwitchValue(Arguments, Switch, SwitchChars, IgnoreCase, value);
    return logonFromValue(value);
}

bool KavSetLogonFromArguments(PgSession *Session, const QStringList &Arguments,
                              const QString &Switch, const QString &SwitchChars, bool IgnoreCase)
{
    return setLogon(Session, KavLogonFromArguments(Arguments, Switch, SwitchChars, IgnoreCase));
}

bool KavSetLogonFromCmdLine(PgSession *Session, const QString &Switch, const QString &SwitchChars,
                            bool IgnoreCase)
{
    QString value;
    KavGetCmdLineSwitchValue(Switch, SwitchChars, IgnoreCase, value);
    return setLogon(Session, logonFromValue(value));
}

QString KavGetConnectString(PgSession *Session)
{
    KAV_ASSERT(Session, QStringLiteral("KavGetConnectString: no session"));
    return Session->logon().toString();
}

} // namespace kav
