#include "Lib/Services/KAV_DatasetThread.h"

#include "Lib/Services/KavThreadMessages.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <pthread.h>

namespace kav {

namespace {

// The sessions with a running search, process-wide. Once the search's rows
// are in, its session stays busy while the commit of the dataset's read
// transaction holds it on loan: until the dataset has it back, which its own
// thread can tell at once (sessionOnLoan()), before the news of it has come
// from the event loop.
struct BusySession
{
    quint64 mark = 0; // the search's; a late "free" of an earlier one frees nothing
    bool waitingForLoan = false;
    QPointer<DataSet> onLoan;
    QThread *home = nullptr; // onLoan's thread, the only one that looks at it
};
std::mutex busyMutex;
std::map<const PgSession *, BusySession> busySessions;
quint64 busyMarks = 0;

// Under busyMutex. Forgets a loan that has ended.
bool stillBusy(const PgSession *session)
{
    const auto it = busySessions.find(session);
    if (it == busySessions.end())
        return false;
    const BusySession &b = it->second;
    if (!b.waitingForLoan || b.home != QThread::currentThread() ||
        (b.onLoan && b.onLoan->sessionOnLoan()))
        return true;
    busySessions.erase(it);
    return false;
}

std::atomic_int searchThreadsRunning{0};

// The search thread of one session: runs the jobs given to it one after the
// other, and ends when told to (after the job it is in).
class SearchThread
{
public:
    SearchThread()
    {
        ++searchThreadsRunning;
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "KavDataSet");
            run();
            --searchThreadsRunning;
        });
    }
    ~SearchThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }
    SearchThread(const SearchThread &) = delete;
    SearchThread &operator=(const SearchThread &) = delete;

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }
    bool isThisThread() const { return m_thread.get_id() == std::this_thread::get_id(); }
    // For a thread told to end from inside one of its own jobs: it ends by
    // itself once the job is over, and nobody waits for it.
    static void letGo(std::unique_ptr<SearchThread> self)
    {
        {
            std::lock_guard lock(self->m_mutex);
            self->m_quit = true;
            self->m_ownsItself = true;
        }
        self->m_thread.detach();
        (void)self.release();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
                if (m_jobs.empty()) {
                    if (m_ownsItself) {
                        lock.unlock();
                        delete this;
                    }
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            try {
                job();
            } catch (...) {
                // A search reports its own errors; nothing is left to tell here.
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_quit = false;
    bool m_ownsItself = false;
    std::thread m_thread;
};

// The search threads by session, made at a session's first search. A thread
// ends when its session logs off or goes (the session listener below), never
// in the middle of a search: the search keeps its session alive and
// connected until its end has been handled. Never destroyed, so a session
// that goes during the process's own end still finds it.
struct SearchThreads
{
    std::mutex mutex;
    std::map<const PgSession *, std::pair<std::unique_ptr<SearchThread>, int>> bySession;
};

SearchThreads &searchThreads()
{
    static auto *threads = new SearchThreads;
    return *threads;
}

void endSearchThread(PgSession &session, const PgSession *key)
{
    SearchThreads &all = searchThreads();
    std::unique_ptr<SearchThread> thread;
    {
        std::lock_guard lock(all.mutex);
        const auto it = all.bySession.find(key);
        if (it == all.bySession.end())
            return;
        thread = std::move(it->second.first);
        session.removeSessionListener(it->second.second);
        all.bySession.erase(it);
    }
    if (thread && thread->isThisThread())
        SearchThread::letGo(std::move(thread)); // a lost connection seen by the search itself
    // else the thread's destructor ends it and waits for it.
}

SearchThread &searchThreadOf(PgSession &session)
{
    SearchThreads &all = searchThreads();
    std::lock_guard lock(all.mutex);
    auto &entry = all.bySession[&session];
    if (!entry.first) {
        entry.first = std::make_unique<SearchThread>();
        const PgSession *key = &session;
        entry.second = session.addSessionListener([key](PgSession &s, SessionEvent e) {
            if (e != SessionEvent::Connected)
                endSearchThread(s, key);
        });
    }
    return *entry.first;
}

} // namespace

int KavDataSetSearchThreadCount()
{
    return searchThreadsRunning;
}

bool KavIsDataSetThreadRunning(const PgSession *session)
{
    std::lock_guard lock(busyMutex);
    return stillBusy(session);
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
        if (stillBusy(session))
            throw EKavError(
                QStringLiteral("Kan ikkje starte søk før det forrige er avslutta eller avbrutt"));
        BusySession busy;
        busy.mark = ++busyMarks;
        busySessions[session] = busy;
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
    {
        TKAVDataSetThread *raw = thread.get();
        thread->m_breakHome = std::make_unique<QObject>();
        thread->m_breakAgain = new QTimer(thread->m_breakHome.get());
        thread->m_breakAgain->setInterval(100);
        QObject::connect(thread->m_breakAgain, &QTimer::timeout, thread->m_breakHome.get(), [raw] {
            if (raw->m_inOpen && raw->m_cancel)
                raw->m_cancel->cancel();
        });
    }
    // The end is handled on the GUI thread whether or not the window is
    // still there (only its callback is dropped); until then the search keeps
    // itself alive. The search thread lets go of it before handing it over,
    // so that it is freed on the GUI thread.
    searchThreadOf(*session).post([self = thread]() mutable {
        self->execute();
        KavPostTo(nullptr, [done = std::exchange(self, nullptr)] { done->terminated(); });
    });
    return thread;
}

namespace {
// Datasets kept by KavReleaseDataSet and not yet let go (GUI thread only).
int keptDataSets = 0;

// The threads cancel requests are sent from: not Qt's global pool, whose
// threads a paint hands its fills to and waits for (see KavPaintThreads.h),
// while a cancel request may wait for the network.
QThreadPool &cancelThreads()
{
    static QThreadPool pool;
    return pool;
}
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
            cancelThreads().start([cancel, app, oneLess] {
                cancel->cancel();
                QMetaObject::invokeMethod(app, oneLess, Qt::QueuedConnection);
            });
        }
    QObject::connect(ds, &DataSet::sessionReturned, app, oneLess, Qt::SingleShotConnection);
}

TKAVDataSetThread::~TKAVDataSetThread()
{
    stopBreaking();
}

void TKAVDataSetThread::stopBreaking()
{
    std::lock_guard lock(m_breakMutex);
    m_breakAgain = nullptr;
    m_breakHome.reset();
}

void TKAVDataSetThread::Stop()
{
    if (m_stopRequested.exchange(true) || !m_running)
        return;
    if (m_inOpen && m_cancel)
        m_cancel->cancel();
    std::lock_guard lock(m_breakMutex);
    if (m_breakAgain)
        QMetaObject::invokeMethod(m_breakAgain, qOverload<>(&QTimer::start));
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
    stopBreaking();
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
    quint64 mark = 0;
    {
        std::lock_guard lock(busyMutex);
        const auto it = busySessions.find(session);
        if (it != busySessions.end())
            mark = it->second.mark;
    }
    const auto setFree = [session, mark] {
        std::lock_guard lock(busyMutex);
        const auto it = busySessions.find(session);
        if (it != busySessions.end() && it->second.mark == mark)
            busySessions.erase(it);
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
        {
            std::lock_guard lock(busyMutex);
            const auto it = busySessions.find(session);
            if (it != busySessions.end() && it->second.mark == mark) {
                it->second.waitingForLoan = true;
                it->second.onLoan = ds;
                it->second.home = ds->thread();
            }
        }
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
