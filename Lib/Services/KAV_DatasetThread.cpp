#include "Lib/Services/KAV_DatasetThread.h"

#include "Lib/Services/KavThreadMessages.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <mutex>
#include <set>
#include <thread>
#include <utility>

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

TKAVDataSetThreadPtr KavStartDataSetThread(std::shared_ptr<DataSet> dataSet,
                                           std::shared_ptr<void> keepAlive, const QString &sql,
                                           TKAVDataSetThread::DoneEvent onDone, QObject *owner)
{
    KAV_ASSERT(dataSet, "KAV_DatasetThread: DataSet is nil");
    KAV_ASSERT(keepAlive, "KAV_DatasetThread: nothing keeps the dataset's session alive");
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
        // The worker takes the session over from this thread, which must
        // hold it (said here, as the dataset would say it).
        if (session->ownerThread() != std::this_thread::get_id())
            throw EKavInternalError(
                QStringLiteral("Datasettet kan bare brukes fra tråden som eier sesjonen."),
                QStringLiteral("DataSet"));
        // The previous result is closed on the worker: closing a held cursor
        // makes the server drop what it stored, which for a large result
        // takes longer than the first rows of the next one.
        thread->m_sql = sql;
        thread->m_dataSet = std::move(dataSet);
        thread->m_keepAlive = std::move(keepAlive);
        thread->m_session = session;
        thread->m_cancel = session->cancelHandle();
        thread->m_onDone = std::move(onDone);
        thread->m_guard = KavResultGuard(owner);
        // The worker takes the session over for the open.
        session->releaseThread();
    } catch (...) {
        std::lock_guard lock(busyMutex);
        busySessions.erase(session);
        throw;
    }

    thread->m_running = true;
    // The end is handled on the GUI thread whether or not the window is
    // still there (only its callback is dropped); until then the search keeps
    // itself alive.
    TKAVDataSetThread *raw = thread.get();
    raw->m_worker.setBreaker([raw] {
        if (raw->m_inOpen && raw->m_cancel)
            raw->m_cancel->cancel();
    });
    raw->m_worker.start([raw](std::stop_token) { raw->execute(); },
                        [self = thread] { self->terminated(); });
    return thread;
}

namespace {
// Datasets kept by KavReleaseDataSet and not yet let go (GUI thread only).
int keptDataSets = 0;
} // namespace

void KavWaitForReleasedDataSets()
{
    while (keptDataSets > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void KavReleaseDataSet(std::shared_ptr<DataSet> dataSet, std::shared_ptr<void> keepAlive,
                       bool breakOff)
{
    // Another holder of the dataset decides when it goes (and waits, or not).
    if (!dataSet || dataSet.use_count() > 1 || !dataSet->sessionOnLoan())
        return;
    DataSet *ds = dataSet.get();
    // Let go of on the GUI thread once the session is back and a cancel
    // request sent is done (the session's end waits for a cancel under way),
    // from the event loop, not inside the dataset's own signal.
    struct Counted
    {
        Counted() { ++keptDataSets; }
        ~Counted() { --keptDataSets; }
    };
    struct Kept
    {
        // Counted until the last of the rest has gone (members go in reverse).
        std::shared_ptr<Counted> counted;
        // Declared before the dataset so it goes after it: the dataset uses
        // the session it keeps.
        std::shared_ptr<void> keepAlive;
        std::shared_ptr<DataSet> dataSet;
        int waitingFor = 1;
    };
    auto kept = std::make_shared<Kept>(
        Kept{std::make_shared<Counted>(), std::move(keepAlive), std::move(dataSet)});
    QObject *app = QCoreApplication::instance();
    const auto oneLess = [kept, app] {
        if (--kept->waitingFor == 0)
            QMetaObject::invokeMethod(
                app, [gone = std::move(*kept)] {}, Qt::QueuedConnection);
    };
    PgSession *session = ds->session();
    if (breakOff && session)
        if (auto cancel = session->cancelHandle()) {
            // A cancel request is a connection of its own to the server: sent
            // from a pool thread, so that this thread does not wait for it.
            ++kept->waitingFor;
            QThreadPool::globalInstance()->start([cancel, app, oneLess] {
                cancel->cancel();
                QMetaObject::invokeMethod(app, oneLess, Qt::QueuedConnection);
            });
        }
    QObject::connect(ds, &DataSet::sessionReturned, app, oneLess, Qt::SingleShotConnection);
}

TKAVDataSetThread::~TKAVDataSetThread() = default;

void TKAVDataSetThread::Stop()
{
    m_worker.requestStop();
}

void TKAVDataSetThread::execute()
{
    try {
        PgSession::ThreadClaim claim(*m_session);
        try {
            m_dataSet->close();
            if (!m_sql.isEmpty())
                m_dataSet->setSql(m_sql);
            // Only the open is broken by a stop (see the breaker).
            m_inOpen = true;
            try {
                m_dataSet->open();
            } catch (...) {
                m_inOpen = false;
                throw;
            }
            m_inOpen = false;
            // The dataset's read transaction stays open: its commit stores
            // the rest of the result, which for a large one takes longer than
            // the first rows did. It is handed to a worker once the callback
            // has the rows (see terminated()).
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
}

void TKAVDataSetThread::terminated()
{
    m_session->claimThread();

    const bool ownerGone = m_guard.ownerGone();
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
    // Free again only after the callback, so a search started from inside it
    // is refused, and only once the session is back from the commit of the
    // read transaction (or the dataset is gone, which takes it back).
    PgSession *session = m_session;
    const auto setFree = [session] {
        std::lock_guard lock(busyMutex);
        busySessions.erase(session);
    };
    DataSet *ds = m_dataSet.get();
    if (ds->isActive() && ownerGone) {
        // Nobody will read the rest: closing the cursor before the commit
        // spares the server storing it.
        try {
            ds->close();
        } catch (...) {
        }
    } else if (ds->isActive()) {
        try {
            ds->releaseReadTransactionOnLoan();
        } catch (...) {
            // Only a lost connection refuses it; the next fetch says so.
        }
    }
    if (ds->sessionOnLoan()) {
        auto once = std::make_shared<bool>(false);
        const auto freeOnce = [once, setFree] {
            if (!std::exchange(*once, true))
                setFree();
        };
        QObject::connect(ds, &DataSet::sessionReturned, ds, freeOnce, Qt::SingleShotConnection);
        QObject::connect(ds, &QObject::destroyed, freeOnce);
    } else {
        setFree();
    }
    m_running = false;
    m_onDone = nullptr;
    // This thread may hold the last share of the dataset (its window has
    // gone): never wait for the commit here.
    KavReleaseDataSet(std::move(m_dataSet), std::move(m_keepAlive));
}

} // namespace kav
