#include "Lib/Services/KAV_DatasetThread.h"

#include "Lib/Services/KavThreadMessages.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <set>

namespace kav {

namespace {

// The sessions with a running search, process-wide.
std::mutex busyMutex;
std::set<const PgSession *> busySessions;

} // namespace

bool KavIsDataSetThreadRunning(const PgSession *session)
{
    std::lock_guard lock(busyMutex);
    return busySessions.count(session) != 0;
}

TKAVDataSetThreadPtr KavStartDataSetThread(std::shared_ptr<DataSet> dataSet, const QString &sql,
                                           TKAVDataSetThread::DoneEvent onDone, QObject *owner,
                                           std::shared_ptr<void> keepAlive)
{
    KAV_ASSERT(dataSet, "KAV_DatasetThread: DataSet is nil");
    PgSession *session = dataSet->session();
    KAV_ASSERT(session, "KAV_DatasetThread: the dataset has no session");
    KAV_ASSERT(QCoreApplication::instance(), "KAV_DatasetThread: no application object");

    auto thread = TKAVDataSetThreadPtr(new TKAVDataSetThread());
    {
        std::lock_guard lock(busyMutex);
        if (busySessions.count(session))
            throw EKavError(
                QStringLiteral("Kan ikkje starte søk før det forrige er avslutta eller avbrutt"));
        busySessions.insert(session);
    }
    try {
        dataSet->close();
        if (!sql.isEmpty())
            dataSet->setSql(sql);
        thread->m_dataSet = std::move(dataSet);
        thread->m_keepAlive = std::move(keepAlive);
        thread->m_session = session;
        thread->m_cancel = session->cancelHandle();
        thread->m_onDone = std::move(onDone);
        thread->m_owner = owner;
        thread->m_hasOwner = owner != nullptr;
        // The worker takes the session over for the open.
        session->releaseThread();
    } catch (...) {
        std::lock_guard lock(busyMutex);
        busySessions.erase(session);
        throw;
    }

    thread->m_running = true;
    // The worker keeps the thread object alive until the GUI thread has
    // handled its end.
    thread->m_thread = QThread::create([self = thread] { self->execute(); });
    thread->m_thread->setObjectName(QStringLiteral("KavDataSetThread"));
    thread->m_thread->start();
    return thread;
}

TKAVDataSetThread::~TKAVDataSetThread()
{
    if (m_thread) {
        // Only when the program ends before the end was handled.
        m_thread->wait();
        delete m_thread;
    }
}

void TKAVDataSetThread::Stop()
{
    m_stopped = true;
    if (m_running && m_cancel)
        m_cancel->cancel();
}

void TKAVDataSetThread::execute()
{
    try {
        PgSession::ThreadClaim claim(*m_session);
        try {
            m_dataSet->open();
            // End the dataset's read transaction here, while this thread
            // holds the session, not later on the GUI thread.
            m_dataSet->releaseReadTransaction();
        } catch (...) {
            // Leave the dataset closed and the session idle for the GUI thread.
            try {
                m_dataSet->close();
            } catch (...) {
            }
            throw;
        }
    } catch (const DatabaseError &e) {
        m_failed = true;
        m_errorText = e.message();
        m_cancelled = e.kind() == DbErrorKind::Cancelled;
    } catch (const std::exception &e) {
        m_failed = true;
        m_errorText = KavErrorText(e);
    } catch (...) {
        m_failed = true;
        m_errorText = QStringLiteral("Ukjend feil under søket");
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self = shared_from_this()] { self->terminated(); },
        Qt::QueuedConnection);
}

void TKAVDataSetThread::terminated()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_session->claimThread();

    const bool ownerGone = m_hasOwner && !m_owner;
    try {
        // A closed window's own stop is no news to anyone.
        if (m_failed && !(ownerGone && m_cancelled))
            KavShowThreadMessage(m_errorText);
        if (m_onDone && !ownerGone)
            m_onDone(*this);
    } catch (const EKavAbort &) {
        // The silent abort ends the callback's work without a message.
    } catch (const std::exception &e) {
        // Nothing above us but the event loop: show it here.
        try {
            KavShowThreadMessage(KavErrorText(e), TMsgDlgType::mtError);
        } catch (...) {
        }
    }
    // Free again only after the callback, so a search started from inside it is refused.
    {
        std::lock_guard lock(busyMutex);
        busySessions.erase(m_session);
    }
    m_running = false;
    m_onDone = nullptr;
}

} // namespace kav
