#include "Platform/DataSet/DataSetCursor.h"

#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetInternal.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

// The server cursor, its read transaction, the commit on loan and the batch
// read ahead of it.

namespace kav::detail {

// The batches a worker reads from a held cursor before the commit that
// stores the rest, for the dataset's thread to take in the cursor's order
// (DataSet, SESSION ON LOAN): the first at once, each next one when a fetch
// asks for it; when none is taken or asked for for a while, a reserve of
// batches no fetch asked for yet, and then the commit; the commit at once when
// the rows end or the session is wanted.
struct ReadAhead
{
    struct Batch
    {
        PgResult rows;
        int asked = 0; // rows the FETCH asked for
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> ready;    // read, not taken yet, in the cursor's order
    std::exception_ptr failure; // a FETCH failed: fetching ends after the rows ready
    // The failed FETCH read rows a fetch asked for (or the first batch, which
    // a view reads at once): the dataset says so at once. A FETCH of the
    // reserve nobody asked for that the lost connection failed fails quietly:
    // the next fetch that finds no rows ready says it, and a dataset that goes
    // or is shut with its session before that says nothing. An error the
    // server answered to the reserve's FETCH is said at once.
    bool failureAsked = false;
    bool serving = true;   // the worker still reads, before its commit
    bool fetching = false; // its FETCH of a batch is out
    int next = 0;          // rows of the batch asked for next (0: none asked)
    SqlStatement nextFetch;
    bool stop = false; // the session is wanted, or the cursor went: commit now

    bool done() const { return !ready.empty() || failure; }
    int readyRows() const
    {
        int n = 0;
        for (const Batch &b : ready)
            n += b.rows.rowCount();
        return n;
    }
};

namespace {

// How long the worker waits for a view to take the batch it read, or ask for
// the next, before it reads its reserve and commits. A user paging or
// dragging keeps the read transaction open this long after the last batch
// taken at most, where the commit itself (which stores the rest of the result)
// takes seconds on a large one.
constexpr auto kReadAheadQuiet = std::chrono::milliseconds(1000);
// The reserve: rows read before the commit that nobody asked for yet, so
// that a view paging or dragging at any moment while the commit runs takes
// rows without waiting for it (a Page Down takes a viewport's rows, a drag to
// the end a batch). Read in batches, each there for a fetch as it comes; the
// worker commits once this many wait untaken (or the rows end). They are
// rows of the same cursor, so the result stays one snapshot. In the
// dataset's batches: a hundred (ten thousand rows at the batch of 100), ten to
// a FETCH.
constexpr int kReserveBatches = 100;
constexpr int kReserveFetchBatches = 10;

// The worker, its last batch read: waits until the next is asked for (true),
// or until it should go on to its reserve and commit (the session is wanted,
// or no fetch has taken a batch or asked for one for a while).
bool awaitAsked(ReadAhead &ahead, std::unique_lock<std::mutex> &lock)
{
    auto quietFrom = std::chrono::steady_clock::now();
    bool untaken = !ahead.ready.empty();
    for (;;) {
        if (ahead.stop)
            return false;
        if (ahead.next > 0 && ahead.ready.empty())
            return true;
        if (untaken && ahead.ready.empty()) {
            // Taken: the while starts again.
            untaken = false;
            quietFrom = std::chrono::steady_clock::now();
        }
        if (ahead.changed.wait_until(lock, quietFrom + kReadAheadQuiet) ==
                std::cv_status::timeout &&
            !ahead.stop && (ahead.next == 0 || !ahead.ready.empty()) &&
            untaken == !ahead.ready.empty())
            return false;
    }
}

// Ends the worker's reading ahead: it commits at once.
void stopReadAhead(ReadAhead &ahead)
{
    {
        const std::lock_guard lock(ahead.mutex);
        ahead.stop = true;
    }
    ahead.changed.notify_all();
}

} // namespace

// The cursor a session's transaction listener reaches, or none once its
// dataset has gone; the listener runs under the lock (a commit on loan runs
// it on the worker that holds the session).
struct ListenerGuard
{
    std::recursive_mutex mutex;
    DataSetCursor *cursor = nullptr;
};

namespace {

// Reading all rows of a text that only reads (DataSet::setSqlOnlyReads) in
// a read transaction of its own, the dataset first asks for this many with
// the commit in the same round trip: most such datasets are small, and are
// then read in one round trip. A larger one is read again from the start
// (the cursor went with the commit): at most this many rows are read twice.
constexpr int kShortRead = 1000;

QMutex g_cursorMutex;
QHash<const PgSession *, QSet<int>> g_cursorNumbers;

// Held cursors left by datasets that went while their session was on loan
// (detail::leaveCursor); a session's entry goes with the session.
struct LeftCursors
{
    QList<std::pair<SqlStatement, int>> cursors; // CLOSE, and the cursor's number
    int sessionListener = 0;
};
std::mutex g_leftMutex;
QHash<const PgSession *, LeftCursors> g_left;

// Cursor names are reused per session (the lowest number no open dataset of
// that session holds), so the statements that fetch are the same texts again
// and again and the session can keep them prepared.
int acquireCursorNumber(const PgSession *session);
void releaseCursorNumber(const PgSession *session, int number);

// A held cursor of a dataset that went while this thread had lent its
// session to a worker: closed (and its number freed) once the session is
// back and between transactions, by closeLeftCursors from the event loop.
// Forgotten with the session, whose end drops the cursor on the server.
void leaveCursor(PgSession *session, const SqlStatement &close, int number)
{
    const std::lock_guard lock(g_leftMutex);
    LeftCursors &left = g_left[session];
    if (left.sessionListener == 0)
        // Destroyed on whichever thread lets it go last.
        left.sessionListener = session->addSessionListener([](PgSession &s, SessionEvent e) {
            if (e != SessionEvent::Destroyed)
                return;
            const std::lock_guard lock(g_leftMutex);
            g_left.remove(&s);
        });
    left.cursors.append({close, number});
}

bool hasLeftCursors(const PgSession *session)
{
    const std::lock_guard lock(g_leftMutex);
    return g_left.contains(session);
}

void closeLeftCursors(PgSession *session) noexcept
{
    LeftCursors left;
    {
        const std::lock_guard lock(g_leftMutex);
        const auto it = g_left.find(session);
        // Only a session that has some is touched (one gone has none): when
        // it is home and no transaction runs, which a failed CLOSE would spoil.
        if (it == g_left.end() || session->lentOut() ||
            session->ownerThread() != std::this_thread::get_id() || session->inTransaction())
            return;
        left = std::move(*it);
        g_left.erase(it);
    }
    session->removeSessionListener(left.sessionListener);
    for (const auto &[close, number] : std::as_const(left.cursors)) {
        try {
            if (session->isConnected())
                session->execute(close);
        } catch (...) {
            // Gone with a lost connection already.
        }
        releaseCursorNumber(session, number);
    }
}

int acquireCursorNumber(const PgSession *session)
{
    QMutexLocker lock(&g_cursorMutex);
    QSet<int> &used = g_cursorNumbers[session];
    int n = 1;
    while (used.contains(n))
        ++n;
    used.insert(n);
    return n;
}

void releaseCursorNumber(const PgSession *session, int number)
{
    QMutexLocker lock(&g_cursorMutex);
    const auto it = g_cursorNumbers.find(session);
    if (it == g_cursorNumbers.end())
        return;
    it->remove(number);
    if (it->isEmpty())
        g_cursorNumbers.erase(it);
}

} // namespace

// ------------------------------------------------------------------ cursor

PgSession *DataSetCursor::session() const
{
    return m_ds.m_session;
}

SqlStatement DataSetCursor::statement(const QString &text) const
{
    SqlStatement s = m_ds.statement(text);
    s.setReaderRead(m_ownReadTransaction);
    return s;
}

QString DataSetCursor::fetchText(int rows)
{
    // Every open's first fetch, the fetch a worker reads ahead and each fetch
    // of a scrolling view ask for a batch: its text is made once per cursor.
    if (rows != m_batchFetchRows || m_batchFetchText.isEmpty()) {
        m_batchFetchText = detail::fetchText(m_name, rows);
        m_batchFetchRows = rows;
    }
    return m_batchFetchText;
}

std::optional<QList<ColumnInfo>> DataSetCursor::knownColumns() const
{
    // A text that only reads is sent as one plain statement (see open), the
    // same text for every dataset of that SQL; a cursor's FETCH says
    // nothing of the text it reads.
    if (!m_ds.m_sqlOnlyReads || !session())
        return std::nullopt;
    return session()->knownColumns(detail::shortReadText(m_ds.m_sql, kShortRead));
}

std::optional<SqlStatement> DataSetCursor::plainRead() const
{
    // As open decides: a short read outside any transaction, or a guest's
    // read inside another dataset's read transaction.
    PgSession *const s = session();
    if (!s || !m_ds.m_sqlOnlyReads || m_ds.m_fetchOnDemand || m_ds.m_readOnlyTransaction ||
        !m_expectShortRead || (s->inTransaction() && !s->inReaderTransaction()))
        return std::nullopt;
    return m_ds.statement(detail::shortReadText(m_ds.m_sql, kShortRead)).setOnlyReads(true);
}

void DataSetCursor::noteRowsRead(std::size_t rows)
{
    m_expectShortRead = rows < std::size_t(kShortRead);
}

PgResult DataSetCursor::open(int first, bool &allRead)
{
    PgSession *const s = session();
    if (m_number == 0)
        m_number = acquireCursorNumber(s);
    const QString cursorName = QStringLiteral("kav_ds_%1").arg(m_number);
    if (cursorName != m_name) {
        m_name = cursorName;
        m_batchFetchText.clear();
    }
    const bool fetchOnDemand = m_ds.m_fetchOnDemand;
    const bool sqlOnlyReads = m_ds.m_sqlOnlyReads;
    const bool readOnlyTransaction = m_ds.m_readOnlyTransaction;
    m_held = fetchOnDemand;
    m_ownReadTransaction = !s->inTransaction();
    m_readWroteNothing = false;
    m_readWrote = false;
    m_releaseDue = false;
    allRead = false;
    if (readOnlyTransaction && !m_ownReadTransaction)
        throw EKavError(QStringLiteral("Søket må kjøres i en transaksjon som bare leser, men "
                                       "økta har alt en åpen transaksjon."),
                        QStringLiteral("DataSet.Open"));
    const SqlStatement declare = statement(detail::declareCursorText(m_name, m_ds.m_sql, m_held));
    const SqlStatement fetch = statement(fetchText(first));
    PgResult r;
    const bool shortRead = m_ownReadTransaction && !fetchOnDemand && !m_held && m_expectShortRead;
    // Inside another dataset's read transaction (a detail opened while its
    // master's cursor still reads) a text that only reads is one plain
    // statement too: the transaction is there already, with nothing to
    // begin or commit, and stays the other's own.
    const bool guestRead = !m_ownReadTransaction && sqlOnlyReads && !fetchOnDemand && !m_held &&
                           m_expectShortRead && s->inReaderTransaction();
    // Committed with the read itself, or read outside any transaction,
    // only when the code vouches that the text only reads, or the server
    // has seen it write nothing: a caller that looks for writes after the
    // open (the SQL window, for a user's text) must find the transaction
    // still open, with whatever was written.
    if (!sqlOnlyReads && shortRead) {
        // BEGIN, DECLARE, FETCH and COMMIT in one round trip, the COMMIT
        // skipped by the server if the transaction has written; then it
        // is rolled back, and the text is read again below, its
        // transaction left open.
        bool wrote = true;
        r = s->openReadCursor(declare, statement(detail::fetchText(m_name, kShortRead)),
                              readOnlyTransaction, true, &wrote);
        allRead = !wrote && r.rowCount() < kShortRead;
        if (!allRead)
            r = PgResult();
    }
    if (sqlOnlyReads && (shortRead || guestRead)) {
        if (readOnlyTransaction) {
            // BEGIN READ ONLY, DECLARE, FETCH and COMMIT in one round trip.
            r = s->openReadCursor(declare, statement(detail::fetchText(m_name, kShortRead)), true,
                                  true);
        } else {
            // One plain read, whose plan the server keeps (a cursor's
            // query is planned at every DECLARE): what a viewer's many
            // small datasets cost most. A text that does not read as a
            // subquery (a ";" before a closing comment) goes the cursor's way.
            try {
                r = s->execute(m_ds.statement(detail::shortReadText(m_ds.m_sql, kShortRead))
                                   .setOnlyReads(true));
            } catch (const DatabaseError &e) {
                if (e.sqlState() != QLatin1String("42601"))
                    throw;
                m_expectShortRead = false;
                r = PgResult();
            }
        }
        allRead = m_expectShortRead && r.rowCount() < kShortRead;
    }
    if (allRead) {
        m_ownReadTransaction = false;
    } else if (m_ownReadTransaction) {
        // BEGIN, DECLARE and the first FETCH in one round trip; for a text
        // nobody vouches for, with the question whether it wrote, which
        // answers for the whole text once its rows end in this FETCH.
        bool wrote = true;
        r = s->openReadCursor(declare, fetch, readOnlyTransaction, false,
                              sqlOnlyReads ? nullptr : &wrote);
        m_readWroteNothing = !sqlOnlyReads && !wrote && r.rowCount() < first;
        m_readWrote = !sqlOnlyReads && wrote;
        m_open = true;
        m_inTransaction = true;
    } else {
        // In the caller's transaction each goes in its statement savepoint,
        // so that a failure here spoils nothing of the caller's work.
        s->execute(declare);
        m_open = true;
        m_inTransaction = true;
    }
    if (m_transactionListener == 0 && m_open) {
        m_listenerGuard = std::make_shared<ListenerGuard>();
        m_listenerGuard->cursor = this;
        m_transactionListener =
            s->addTransactionListener([guard = m_listenerGuard](TransactionEvent e) {
                const std::lock_guard lock(guard->mutex);
                if (guard->cursor)
                    guard->cursor->onTransactionEvent(int(e));
            });
    }
    if (!allRead && !m_ownReadTransaction)
        r = s->execute(fetch);
    return r;
}

void DataSetCursor::readRest(int batch, const std::function<void(const PgResult &)> &store)
{
    // The rest streams: the server reads the next batch while the dataset
    // stores the one before, and takes in what has come of it meanwhile.
    m_streaming = true;
    try {
        session()->fetchEach(statement(fetchText(batch)), batch, store);
    } catch (...) {
        m_streaming = false;
        throw;
    }
    m_streaming = false;
    close();
}

PgResult DataSetCursor::fetch(int rows, int &asked, bool &fromReadAhead)
{
    // The rows the worker read before the commit come first, and need not
    // wait for the session.
    asked = rows;
    fromReadAhead = false;
    if (m_readAhead) {
        if (std::optional<PgResult> ahead = takeReadAhead(rows, asked)) {
            fromReadAhead = true;
            return std::move(*ahead);
        }
        // The worker has gone on to its commit: the rows wait for it.
        m_ds.checkSession();
    }
    if (m_releaseFailure)
        std::rethrow_exception(std::exchange(m_releaseFailure, nullptr));
    return session()->execute(statement(fetchText(rows)));
}

void DataSetCursor::releaseIfDue()
{
    // A read transaction left over from an open on another thread: the rows
    // came cheaply inside it, and its commit (the server storing the rest)
    // goes to a worker rather than holding this thread up. (After the last
    // rows, closing the cursor ends it at no cost.)
    if (m_releaseDue)
        releaseOnLoan();
}

void DataSetCursor::onTransactionEvent(int event)
{
    switch (TransactionEvent(event)) {
    case TransactionEvent::AfterCommit:
        // A held cursor outlives the commit of the transaction it was declared in.
        m_inTransaction = false;
        break;
    case TransactionEvent::BeforeRollback:
    case TransactionEvent::BeforeRollbackToSavepoint:
        // The rollback would drop the cursor: read the rest first, since the
        // forms count on the rows read staying there after a rollback.
        if (m_open && m_inTransaction) {
            // The transaction ends here whoever opened it; nothing of ours
            // is left to release.
            m_ownReadTransaction = false;
            m_releaseDue = false;
            m_ds.fetchAll();
        }
        break;
    default: break;
    }
}

void DataSetCursor::dropTransactionListener() noexcept
{
    if (m_listenerGuard) {
        // Waits only while the listener runs (a commit on loan delivers on
        // its worker).
        const std::lock_guard lock(m_listenerGuard->mutex);
        m_listenerGuard->cursor = nullptr;
    }
    m_listenerGuard.reset();
    if (m_transactionListener != 0 && session())
        session()->removeTransactionListener(m_transactionListener);
    m_transactionListener = 0;
}

void DataSetCursor::close() noexcept
{
    // Rows read ahead and not taken go with the cursor.
    endReadAhead();
    dropTransactionListener();
    m_releaseFailure = nullptr;
    if (!m_open && m_number == 0)
        return;
    const bool wasOpen = m_open;
    m_open = false;
    m_inTransaction = false;
    if (session() && session()->isConnected()) {
        try {
            if (m_ownReadTransaction && (m_ds.m_sqlOnlyReads || m_readWroteNothing) &&
                session()->inReaderTransaction()) {
                // Nothing but our reads, which only read (or were seen to
                // have written nothing), in our transaction: CLOSE (which a
                // cursor without hold does not need: the commit drops it) and
                // COMMIT go together. Otherwise the commit below asks first
                // whether anything was written.
                m_ownReadTransaction = false;
                m_releaseDue = false;
                session()->endReadTransaction(
                    wasOpen && m_held ? statement(detail::closeText(m_name)) : SqlStatement());
            } else if (wasOpen && (m_held || session()->inTransaction())) {
                // (A cursor without hold is gone with its transaction.)
                session()->execute(statement(detail::closeText(m_name)));
            }
        } catch (...) {
            // A cursor that cannot be closed is gone already (its transaction
            // ended or the connection broke); nothing is left to free.
        }
    }
    if (m_number != 0) {
        detail::releaseCursorNumber(session(), m_number);
        m_number = 0;
    }
    if (m_ownReadTransaction) {
        try {
            releaseReadTransaction();
        } catch (...) {
            // Ending a read-only transaction can only fail with the
            // connection; the next statement reports that.
        }
    }
}

void DataSetCursor::scheduleRelease()
{
    if (m_releaseScheduled || !m_ownReadTransaction)
        return;
    m_releaseScheduled = true;
    QTimer::singleShot(m_releaseDue ? 100 : 0, &m_ds, [this] { releaseWhenDue(); });
}

void DataSetCursor::releaseWhenDue()
{
    m_releaseScheduled = false;
    if (!m_ownReadTransaction)
        return;
    if (!session() || session()->ownerThread() != std::this_thread::get_id()) {
        // The session is on another thread for now (a dataset opened by a
        // worker): try again shortly, and whoever uses the dataset next
        // on the owning thread ends it too.
        m_releaseDue = true;
        scheduleRelease();
        return;
    }
    releaseOnWorker();
}

namespace {

// The commit of a dataset's read transaction, out on a worker with the
// session lent to it (PgSession::lendThread). Only the lending thread looks
// at it.
struct CommitOnLoan
{
    QPointer<DataSet> dataSet; // whose read transaction
    std::future<std::exception_ptr> done;
};

// Threads kept for the commits, so that lending costs no thread start (not
// after a pause either: they never expire). Their own pool: other jobs must
// not hold a commit back that the GUI waits for.
QThreadPool &loanThreads()
{
    static QThreadPool pool;
    static const bool kept = [] {
        pool.setExpiryTimeout(-1);
        // A worker reading ahead for a view waits between batches: others'
        // commits must not queue behind it.
        pool.setMaxThreadCount(std::max(pool.maxThreadCount(), 32));
        return true;
    }();
    Q_UNUSED(kept);
    return pool;
}

} // namespace

void DataSetCursor::releaseOnWorker()
{
    m_ds.checkThread();
    m_ownReadTransaction = false;
    m_releaseDue = false;
    if (!session() || !session()->isConnected() || !session()->inTransaction())
        return;
    PgSession *const lent = session();
    const bool onlyReads = m_ds.m_sqlOnlyReads;
    // The next batch is read before the commit stores the rest, and the
    // next after it as each is taken, so that a view scrolling meanwhile
    // waits for a FETCH at most, not the commit.
    std::shared_ptr<detail::ReadAhead> ahead;
    SqlStatement aheadFetch;
    SqlStatement reserveFetch;
    // Only for a dataset a view reads (its model listens): batches after the
    // first are read when asked for. Any other commits after the first.
    const bool viewed = m_ds.isSignalConnected(QMetaMethod::fromSignal(&DataSet::rowsReadAhead));
    if (m_open && m_held && m_inTransaction) {
        ahead = std::make_shared<detail::ReadAhead>();
        ahead->fetching = true; // the first batch is read at once
        aheadFetch = statement(fetchText(m_ds.m_batchSize));
        aheadFetch.setReaderRead(true);
        reserveFetch =
            statement(detail::fetchText(m_name, kReserveFetchBatches * m_ds.m_batchSize));
        reserveFetch.setReaderRead(true);
        m_readAhead = ahead;
    }
    auto loan = std::make_shared<CommitOnLoan>();
    loan->dataSet = &m_ds;
    auto result = std::make_shared<std::promise<std::exception_ptr>>();
    loan->done = result->get_future();
    // The session's next use on this thread (the dataset's own operations
    // included) waits for the commit and takes the session back.
    lent->lendThread([loan, ahead] {
        if (ahead)
            stopReadAhead(*ahead);
        commitReturned(loan->dataSet, loan->done.get());
    });
    m_sessionOnLoan = true;
    // The lending thread's event loop brings the session home: the
    // application's for the GUI thread, which outlives the dataset.
    QObject *const app = QCoreApplication::instance();
    QPointer<QObject> home =
        app && app->thread() == m_ds.thread() ? app : static_cast<QObject *>(&m_ds);
    std::weak_ptr<CommitOnLoan> out = loan;
    // Checked on this thread only, where the dataset may go.
    QPointer<DataSet> self(&m_ds);
    const int firstBatch = m_ds.m_batchSize;
    loanThreads().start([lent, home, self, out, result, onlyReads, ahead, aheadFetch, reserveFetch,
                         firstBatch, viewed] {
        std::exception_ptr failure;
        try {
            // In use until the claim is given up: an owner that let the
            // session go meanwhile (the datasets no longer wait for the
            // commit) frees it only then.
            const PgSession::InUse use(*lent);
            PgSession::ThreadClaim claim(*lent);
            SqlStatement fetch = aheadFetch;
            bool reserving = false;
            // A FETCH ahead the server refused (a row that cannot be
            // computed, a cancel): the transaction is aborted, and the rest
            // of the result is lost as with a commit that failed.
            std::exception_ptr refused;
            // Whether the commit at the end is ours to run: nobody but our
            // reads has worked in the transaction. (Nobody can meanwhile: the
            // session is lent.) Someone who wrote owns it: it ends with their
            // commit or rollback (our cursor is held across a commit).
            std::optional<bool> ours;
            const auto commitIsOurs = [&] {
                if (!ours)
                    ours =
                        (onlyReads && lent->inReaderTransaction()) || !lent->hasUncommittedWork();
                return *ours;
            };
            for (int asked = firstBatch; ahead;) {
                PgResult rows;
                std::exception_ptr failed;
                try {
                    rows = lent->execute(fetch);
                } catch (...) {
                    // Fetching ends there; the next fetch reports why.
                    failed = std::current_exception();
                }
                const bool more = !failed && rows.rowCount() >= asked;
                // Only a reserve lost with the connection fails quietly; an
                // error the server answered (a row that cannot be computed,
                // a cancel) is the result's, as the commit's would have been.
                const bool answered = failed && !lent->connectionLost();
                const bool sayAtOnce = failed && (!reserving || answered);
                if (answered)
                    refused = failed;
                std::unique_lock lock(ahead->mutex);
                if (failed) {
                    ahead->failure = failed;
                    ahead->failureAsked = sayAtOnce;
                } else
                    ahead->ready.push_back({std::move(rows), asked});
                ahead->fetching = false;
                ahead->changed.notify_all();
                // Said to a view reading the dataset, which fetches now if it
                // asked while the FETCH was out, and the failure of rows
                // asked for to anyone. (A view that comes later asks
                // fetchWithoutWait(), or waits for sessionReturned().)
                if (viewed || sayAtOnce)
                    QMetaObject::invokeMethod(
                        home.data(), [self, ahead] { readAheadAnswered(self, ahead); },
                        Qt::QueuedConnection);
                // The next batch when a fetch asks for it, as long as one
                // does within a while of the last batch read or taken; then
                // the reserve, until enough of it waits untaken.
                if (more && viewed && !reserving && awaitAsked(*ahead, lock)) {
                    asked = std::exchange(ahead->next, 0);
                    fetch = ahead->nextFetch;
                    ahead->fetching = true;
                    continue;
                }
                if (more && viewed && !reserving && !ahead->stop) {
                    // Only a commit of ours stores the rest: without it the
                    // rows are read by the fetches on the lending thread, and
                    // a reserve would only keep the session away.
                    lock.unlock();
                    try {
                        commitIsOurs();
                    } catch (...) {
                        // (A lost connection: the commit below says so.)
                        ours = false;
                    }
                    lock.lock();
                }
                if (more && viewed && !ahead->stop && ours.value_or(false) &&
                    ahead->readyRows() < kReserveBatches * firstBatch) {
                    reserving = true;
                    // A wish meanwhile is served by the reserve's batches.
                    ahead->next = 0;
                    asked = kReserveFetchBatches * firstBatch;
                    fetch = reserveFetch;
                } else {
                    ahead->serving = false;
                    ahead->changed.notify_all();
                    break;
                }
                ahead->fetching = true;
            }
            if (refused) {
                // The refused FETCH has aborted the transaction, and the rest
                // of the result with it, as a failed commit would have. One
                // of ours ends now (the server answers its COMMIT with a
                // rollback of what only read), so that the session is fit for
                // the next statement when it is home; one somebody wrote in is
                // left to its owner. The refusal is the loan's outcome, as the
                // commit's failure would have been.
                if (lent->inTransaction() && (ours.value_or(false) || lent->inReaderTransaction()))
                    lent->commit();
                std::rethrow_exception(refused);
            }
            // (A FETCH ahead that the lost connection failed has ended it.)
            if (lent->inTransaction() && commitIsOurs())
                lent->commit();
        } catch (...) {
            failure = std::current_exception();
        }
        result->set_value(failure);
        // Home again as soon as the event loop runs, used or not, unless it is
        // back already (the loan is gone with the wait it held, and with the
        // session) and no dataset left a cursor to close meanwhile. The
        // dataset may have gone without waiting; the cursors of datasets that
        // did are closed now.
        if (out.expired() && !detail::hasLeftCursors(lent))
            return;
        QMetaObject::invokeMethod(
            home.data(),
            [lent, out] {
                if (!out.expired())
                    lent->takeBackLoan();
                detail::closeLeftCursors(lent);
            },
            Qt::QueuedConnection);
    });
}

void DataSetCursor::releaseOnLoan()
{
    if (!m_ownReadTransaction || !session() ||
        session()->ownerThread() != std::this_thread::get_id())
        return;
    releaseOnWorker();
}

void DataSetCursor::askForSession()
{
    if (m_sessionOnLoan && m_readAhead)
        stopReadAhead(*m_readAhead);
}

bool DataSetCursor::hasRowsReadAhead() const
{
    if (!m_readAhead)
        return false;
    const std::lock_guard lock(m_readAhead->mutex);
    return !m_readAhead->ready.empty();
}

bool DataSetCursor::fetchWithoutWait() const
{
    if (!m_sessionOnLoan)
        return true;
    if (!m_readAhead)
        return false;
    const std::lock_guard lock(m_readAhead->mutex);
    return m_readAhead->done();
}

void DataSetCursor::readAheadAnswered(DataSet *ds, const std::shared_ptr<ReadAhead> &ahead)
{
    if (!ds)
        return;
    emit ds->rowsReadAhead();
    bool failed = false;
    {
        const std::lock_guard lock(ahead->mutex);
        failed = ahead->failure != nullptr && ahead->failureAsked;
    }
    // A FETCH ahead of rows asked for that failed (a lost connection) ends
    // fetching now, as the next fetch would: the dataset takes the rows read
    // before it and says so (fetchFailed) without waiting for a view to ask
    // again. A failed FETCH of the reserve waits for a fetch that wants rows
    // past those read.
    try {
        while (failed && ds->m_cursor->m_readAhead == ahead && ds->isActive())
            ds->fetchBatch(ds->m_batchSize);
    } catch (const EKavError &) {
        // Told through fetchFailed.
    }
}

bool DataSetCursor::askAhead(int rows)
{
    const std::shared_ptr<ReadAhead> ahead = m_readAhead;
    if (!ahead)
        return false;
    {
        const std::lock_guard lock(ahead->mutex);
        if (ahead->done() || ahead->fetching || ahead->next > 0)
            return true;
        if (!ahead->serving)
            return false;
        SqlStatement next = statement(fetchText(rows));
        next.setReaderRead(true);
        ahead->nextFetch = std::move(next);
        ahead->next = rows;
    }
    ahead->changed.notify_all();
    return true;
}

std::optional<PgResult> DataSetCursor::takeReadAhead(int wanted, int &asked)
{
    const std::shared_ptr<ReadAhead> ahead = m_readAhead;
    askAhead(wanted);
    std::unique_lock lock(ahead->mutex);
    ahead->changed.wait(lock, [&ahead] { return ahead->done() || !ahead->serving; });
    if (ahead->ready.empty()) {
        m_readAhead.reset();
        if (ahead->failure)
            std::rethrow_exception(ahead->failure);
        return std::nullopt;
    }
    ReadAhead::Batch batch = std::move(ahead->ready.front());
    ahead->ready.pop_front();
    asked = batch.asked;
    // Taken: the worker waits a while again for the next wish.
    ahead->changed.notify_all();
    // The last rows, or the last the worker read before its commit: the
    // next fetch reads on its own.
    if (batch.rows.rowCount() < asked ||
        (!ahead->serving && ahead->ready.empty() && !ahead->failure))
        m_readAhead.reset();
    return std::move(batch.rows);
}

void DataSetCursor::commitReturned(DataSet *ds, const std::exception_ptr &failure)
{
    if (!ds)
        return;
    DataSetCursor &cursor = *ds->m_cursor;
    if (cursor.m_sessionOnLoan) {
        cursor.m_sessionOnLoan = false;
        // Called while the session is being taken back, before this thread
        // holds it again, and maybe from inside an operation that waited for
        // it: the news goes out from the event loop, to those who listen (a
        // listener that waits for it connected while the loan was on).
        if (ds->isSignalConnected(QMetaMethod::fromSignal(&DataSet::sessionReturned)))
            QMetaObject::invokeMethod(
                ds, [ds] { emit ds->sessionReturned(); }, Qt::QueuedConnection);
    }
    if (!failure || !cursor.m_open)
        return;
    // The held cursor was to come to be with this commit: the rows not read
    // yet are gone, and this is why (the next fetch reports it).
    cursor.m_releaseFailure = failure;
    try {
        std::rethrow_exception(failure);
    } catch (const EKavError &e) {
        ds->m_fetchError = e.message();
    } catch (...) {
        ds->m_fetchError = QStringLiteral("DataSet: the read transaction did not commit");
    }
}

void DataSetCursor::releaseReadTransaction()
{
    if (!m_ownReadTransaction)
        return;
    m_ds.checkThread();
    m_ownReadTransaction = false;
    m_releaseDue = false;
    if (!session() || !session()->isConnected() || !session()->inTransaction())
        return;
    try {
        // Someone wrote in the meantime: the transaction is theirs now and
        // ends with their commit or rollback (our cursor is held across a
        // commit); so is one our own reads wrote in, for the caller to look
        // at. Had nothing but reads that only read run in it, there is
        // nothing to ask.
        if (!(m_ds.m_sqlOnlyReads && session()->inReaderTransaction()) &&
            (m_readWrote || session()->hasUncommittedWork()))
            return;
        session()->commit();
    } catch (const EKavError &e) {
        // The held cursor was to come to be with this commit: the rows not
        // read yet are gone, and this is why.
        if (m_open) {
            m_ds.m_fetchError = e.message();
            m_releaseFailure = std::current_exception();
        }
        throw;
    }
}

void DataSetCursor::endReadAhead() noexcept
{
    if (const std::shared_ptr<ReadAhead> ahead = std::exchange(m_readAhead, nullptr))
        stopReadAhead(*ahead);
}

bool DataSetCursor::sessionGone(PgSession *gone) noexcept
{
    if (m_listenerGuard) {
        const std::lock_guard lock(m_listenerGuard->mutex);
        m_listenerGuard->cursor = nullptr;
    }
    m_listenerGuard.reset();
    m_transactionListener = 0;
    if (m_number != 0)
        releaseCursorNumber(gone, m_number);
    m_number = 0;
    m_open = false;
    m_held = false;
    m_inTransaction = false;
    m_ownReadTransaction = false;
    m_releaseDue = false;
    m_readAhead.reset();
    return std::exchange(m_sessionOnLoan, false);
}

void DataSetCursor::endWithDataSet() noexcept
{
    endReadAhead();
    // Our listener may be running on a worker that commits on loan; from
    // here on it reaches nothing.
    dropTransactionListener();
    PgSession *const s = session();
    if (!s)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (s->lentOut() && app && m_ds.thread() == app->thread()) {
        // A commit on loan, ours or another dataset's on this session, may
        // take its time (it stores the rest of a held cursor's result, or
        // waits for a lock): the dataset goes without waiting for it. The
        // session comes home from the event loop, and a held cursor of ours
        // is closed then; one without hold goes with its transaction.
        if (m_open && m_held)
            leaveCursor(s, statement(detail::closeText(m_name)), m_number);
        else if (m_number != 0)
            releaseCursorNumber(s, m_number);
        m_number = 0;
        m_open = false;
        return;
    }
    // A dataset of another thread takes the session back first (its loan
    // comes home through the dataset that lent it).
    s->takeBackLoan();
    if (m_number != 0 && s->ownerThread() != std::this_thread::get_id()) {
        // Not ours to close from here; the name is free again all the same.
        releaseCursorNumber(s, m_number);
        m_number = 0;
    }
    // The cursor and a read transaction of our own end with the dataset,
    // quietly: a destructor must not throw, and the server drops both with
    // the connection anyway.
    if (s->ownerThread() == std::this_thread::get_id()) {
        close();
        try {
            releaseReadTransaction();
        } catch (...) {
        }
    }
}

} // namespace kav::detail
