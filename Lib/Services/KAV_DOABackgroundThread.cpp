#include "Lib/Services/KAV_DOABackgroundThread.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Services/KavThreadMessages.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QThread>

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
    if (m_thread) {
        // Only when the owner goes while the job runs: stop it and wait.
        Stop();
        m_thread->wait();
        delete m_thread;
        m_argument->session().claimThread();
    }
}

void TKavDBInternalBackgroundThread::start()
{
    KAV_ASSERT(!m_thread, "TKavDBInternalBackgroundThread.start: started already");
    PgSession &session = m_argument->session();
    m_cancel = session.cancelHandle();
    session.releaseThread();
    m_running = true;
    m_thread = QThread::create([this] { execute(); });
    m_thread->setObjectName(QStringLiteral("KavBackgroundJob"));
    m_thread->start();
}

void TKavDBInternalBackgroundThread::Stop()
{
    m_stopped = true;
    if (m_running && m_cancel)
        m_cancel->cancel();
}

void TKavDBInternalBackgroundThread::execute()
{
    PgSession &session = m_argument->session();
    try {
        PgSession::ThreadClaim claim(session);
        try {
            m_job->Execute(*m_argument);
            session.commit();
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
        if (!(m_stopped && e.kind() == DbErrorKind::Cancelled)) {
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
    QMetaObject::invokeMethod(
        this, [this] { ended(); }, Qt::QueuedConnection);
}

void TKavDBInternalBackgroundThread::ended()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_argument->session().claimThread();
    m_running = false;
    if (m_failed)
        emit failed(m_errorText);
    emit finished();
}

} // namespace kav
