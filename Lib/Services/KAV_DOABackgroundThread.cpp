/*
 * Runs one background job on a worker thread over a cloned database session. The argument clones
 * the caller's services, checks that the clone has a session and fetches the progress pipe's name.
 * start takes the session's cancel handle and releases the session from the owner's thread before
 * the worker runs execute. ended reclaims the session on the owner's thread before it emits the
 * signals. The breaker cancels the server call only while m_inJob is set.
 */
#include "Lib/Services/KAV_DOABackgroundThread.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KavThreadMessages.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

namespace kav {

TKavDOADBBackgroundThreadArgument::TKavDOADBBackgroundThreadArgument(IKavDBServices &caller)
{
    DBServices = caller.Clone();
    KAV_ASSERT(DBServices, "TKavDOADBBackgroundThreadArgument: Clone gave no services");
    KAV_ASSERT(dynamic_cast<IKavOracleDOADBServices *>(DBServices.get()),
               "TKavDOADBBackgroundThreadArgument: the clone has no session");
    PipeName = DBServices->SelectString(
        SqlStatement(QStringLiteral("select kav_background.get_pipename() from dual"),
                     QStringLiteral("TKavDOADBBackgroundThreadArgument.Create")),
        QString());
}

PgSession &TKavDOADBBackgroundThreadArgument::session() const
{
    // A reference dynamic_cast throws std::bad_cast on a mismatch; the constructor asserted this
    // type.
    return dynamic_cast<IKavOracleDOADBServices &>(*DBServices).GetSession();
}

TKavDBInternalBackgroundThread::TKavDBInternalBackgroundThread(
    std::shared_ptr<IKavDBBackgroundThread> job,
    std::shared_ptr<TKavDOADBBackgroundThreadArgument> argument, QObject *parent)
    : QObject(parent), m_job(std::move(job)), m_argument(std::move(argument))
{
    KAV_ASSERT(m_job, "TKavDBInternalBackgroundThread: Job is nil");
    KAV_ASSERT(m_argument, "TKavDBInternalBackgroundThread: Argument is nil");
}

TKavDBInternalBackgroundThread::~TKavDBInternalBackgroundThread()
{
    if (m_worker.isRunning()) {
        // Only when the owner goes while the job runs: stop it and wait.
        m_worker.cancelAndWait();
        // Returns the session to the owner's thread after a forced stop.
        m_argument->session().claimThread();
    }
}

void TKavDBInternalBackgroundThread::start()
{
    KAV_ASSERT(!m_worker.hasStarted(), "TKavDBInternalBackgroundThread.start: started already");
    PgSession &session = m_argument->session();
    // Taken on the owner's thread, before the session is released to the worker.
    m_cancel = session.cancelHandle();
    session.releaseThread();
    m_worker.setBreaker([this] {
        if (m_inJob && m_cancel)
            m_cancel->cancel();
    });
    try {
        m_worker.start([this](std::stop_token stop) { execute(stop); }, [this] { ended(); }, this);
    } catch (...) {
        // The worker never started, so the session comes straight back.
        session.claimThread();
        throw;
    }
}

void TKavDBInternalBackgroundThread::Stop()
{
    m_worker.requestStop();
}

void TKavDBInternalBackgroundThread::execute(std::stop_token stop)
{
    PgSession &session = m_argument->session();
    m_argument->StopToken = stop;
    try {
        // Binds the session to the worker thread for this scope; the claim is released on every
        // exit, including a throw.
        PgSession::ThreadClaim claim(session);
        try {
            // Only the job's own statements are broken by a stop (see the breaker).
            m_inJob = true;
            try {
                // A stop before the job begins skips it; the rollback below then undoes nothing.
                if (!stop.stop_requested())
                    m_job->Execute(*m_argument);
            } catch (...) {
                m_inJob = false;
                throw;
            }
            m_inJob = false;
            // A stop that came between statements broke nothing on the
            // server: the stopped job's work is undone here.
            if (stop.stop_requested()) {
                session.rollback();
            } else {
                session.commit();
                m_committed = true;
            }
        } catch (...) {
            try {
                if (session.isConnected())
                    session.rollback();
            } catch (...) {
                // The job's own error is the one to report.
            }
            throw;
        }
    } catch (const DatabaseError &e) {
        // Only the server's cancel after a requested stop is expected. A cancel with no stop, or
        // any other database error, is recorded as a failure.
        if (!(stop.stop_requested() && e.kind() == DbErrorKind::Cancelled)) {
            m_failed = true;
            m_errorText = e.message();
        }
    } catch (const std::exception &e) {
        m_failed = true;
        m_errorText = KavErrorText(e);
    } catch (...) {
        m_failed = true;
        m_errorText = QStringLiteral("Ukjend feil i bakgrunnsjobben");
    }
}

void TKavDBInternalBackgroundThread::ended()
{
    // Claimed before the signals, so their slots may use the session on this thread.
    m_argument->session().claimThread();
    if (m_failed)
        emit failed(m_errorText);
    emit finished();
}

} // namespace kav
