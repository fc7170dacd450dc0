#include "Platform/DataSet/DataSet.h"

#include "Platform/DataSet/DataSetCells.h"
#include "Platform/DataSet/DataSetInternal.h"
#include "Platform/DataSet/DataSetRowStore.h"
#include "Platform/DataSet/DataSetSql.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTimerEvent>
#include <QVarLengthArray>

#include <algorithm>
#include <future>
#include <limits>
#include <map>

#include <thread>
#include <utility>

// Opening and closing, the cursor and its read transaction, fetching rows,
// navigation and locating.

namespace kav {

using detail::splitFieldList;

namespace {

constexpr int kAllRowsBatch = 10000;
// Reading all rows, what has come of the next batch is taken in from the
// connection every so many rows stored, so the server never waits for room.
constexpr int kReadAheadRows = 1024;
// Reading all rows of a text that only reads (DataSet::setSqlOnlyReads) in
// a read transaction of its own, the dataset first asks for this many with
// the commit in the same round trip: most such datasets are small, and are
// then read in one round trip. A larger one is read again from the start
// (the cursor went with the commit): at most this many rows are read twice.
constexpr int kShortRead = 1000;

QMutex g_cursorMutex;
QHash<const PgSession *, QSet<int>> g_cursorNumbers;

} // namespace

int detail::acquireCursorNumber(const PgSession *session)
{
    QMutexLocker lock(&g_cursorMutex);
    QSet<int> &used = g_cursorNumbers[session];
    int n = 1;
    while (used.contains(n))
        ++n;
    used.insert(n);
    return n;
}

void detail::releaseCursorNumber(const PgSession *session, int number)
{
    QMutexLocker lock(&g_cursorMutex);
    const auto it = g_cursorNumbers.find(session);
    if (it == g_cursorNumbers.end())
        return;
    it->remove(number);
    if (it->isEmpty())
        g_cursorNumbers.erase(it);
}

// ---------------------------------------------------------- open and close

SqlStatement DataSet::statement(const QString &text) const
{
    SqlStatement s(text, objectName().isEmpty() ? QStringLiteral("DataSet")
                                                : QStringLiteral("DataSet ") + objectName());
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        s.bind(it.key(), it.value());
    s.setTransactionUse(TransactionUse::Reads);
    s.setResultFormat(ResultFormat::Text);
    return s;
}

SqlStatement DataSet::cursorStatement(const QString &text) const
{
    SqlStatement s = statement(text);
    s.setReaderRead(m_ownReadTransaction);
    return s;
}

QString DataSet::fetchText(int rows)
{
    // Every open's first fetch, the fetch a worker reads ahead and each fetch
    // of a scrolling view ask for a batch: its text is made once per cursor.
    if (rows != m_batchFetchRows || m_batchFetchText.isEmpty()) {
        m_batchFetchText = detail::fetchText(m_cursorName, rows);
        m_batchFetchRows = rows;
    }
    return m_batchFetchText;
}

void DataSet::open()
{
    if (isActive())
        return;
    if (!m_inMemory) {
        checkSession();
        KAV_ASSERT(!m_sql.trimmed().isEmpty(), "DataSet: no SQL");
    }
    // A detail starts on the master's current row.
    m_closedWithMaster = false;
    if (m_master && m_master->isActive()) {
        m_followedOpen = m_master->m_openCount;
        for (int i = 0; i < m_masterFields.size(); ++i) {
            const DataSetField *mf = m_master->findField(m_masterFields.at(i));
            setVariable(m_detailFields.value(i, m_masterFields.at(i)),
                        (mf && !m_master->isEmpty()) ? mf->value() : QVariant());
        }
    }
    emitChange([this] { emit aboutToReset(); });
    m_rows.clear();
    m_deletedRows.clear();
    m_fetchError.clear();
    m_edit.clear();
    m_modified = false;
    m_rowLocked = false;
    if (m_inMemory) {
        QList<ColumnInfo> cols;
        for (const FieldDef &d : std::as_const(m_memoryFields)) {
            ColumnInfo c;
            c.name = d.name;
            c.type = d.type;
            c.size = d.size;
            cols << c;
        }
        m_store->reset(int(cols.size()));
        buildFields(cols);
        for (int i = 0; i < m_memoryFields.size(); ++i)
            m_fields[size_t(i)]->m_required = m_memoryFields.at(i).required;
    } else if (!openWithoutRead()) {
        try {
            openCursor();
        } catch (...) {
            m_fields.clear();
            m_fieldIndex.clear();
            m_rows.clear();
            emitChange([this] { emit dataReset(); });
            throw;
        }
    }
    m_state = DataSetState::Browse;
    ++m_openCount;
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    emitChange([this] {
        emit dataReset();
        emit stateChanged(m_state);
        emit currentRowChanged(m_current);
    });
}

bool DataSet::openWithoutRead()
{
    if (!m_noRowsForNullMasterKey || !m_master || !m_master->isActive() ||
        m_masterFields.isEmpty() || m_columnsSql.isEmpty() || m_columnsSql != m_sql)
        return false;
    for (int i = 0; i < m_masterFields.size(); ++i)
        if (!variable(m_detailFields.value(i, m_masterFields.at(i))).isNull())
            return false;
    // No cursor and no transaction of our own: nothing to fetch or release.
    m_cursorHeld = false;
    m_ownReadTransaction = false;
    m_releaseDue = false;
    m_store->reset(int(m_columns.size()));
    buildFields(QList<ColumnInfo>(m_columns));
    if (!m_readOnly && (m_requiredFromDictionary || !m_updatingTable.isEmpty())) {
        loadTableInfo();
        if (m_requiredFromDictionary)
            applyDictionaryRequired();
    }
    return true;
}

void DataSet::openCursor()
{
    if (m_cursorNumber == 0)
        m_cursorNumber = detail::acquireCursorNumber(m_session);
    const QString cursorName = QStringLiteral("kav_ds_%1").arg(m_cursorNumber);
    if (cursorName != m_cursorName) {
        m_cursorName = cursorName;
        m_batchFetchText.clear();
    }
    m_cursorHeld = m_fetchOnDemand;
    m_ownReadTransaction = !m_session->inTransaction();
    m_readWroteNothing = false;
    m_readWrote = false;
    m_releaseDue = false;
    if (m_readOnlyTransaction && !m_ownReadTransaction)
        throw EKavError(QStringLiteral("Søket må kjøres i en transaksjon som bare leser, men "
                                       "økta har alt en åpen transaksjon."),
                        QStringLiteral("DataSet.Open"));
    try {
        const int first = m_fetchOnDemand ? m_batchSize : kAllRowsBatch;
        const SqlStatement declare =
            cursorStatement(detail::declareCursorText(m_cursorName, m_sql, m_cursorHeld));
        const SqlStatement fetch = cursorStatement(fetchText(first));
        PgResult r;
        bool allRead = false;
        const bool shortRead =
            m_ownReadTransaction && !m_fetchOnDemand && !m_cursorHeld && m_expectShortRead;
        // Inside another dataset's read transaction (a detail opened while its
        // master's cursor still reads) a text that only reads is one plain
        // statement too: the transaction is there already, with nothing to
        // begin or commit, and stays the other's own.
        const bool guestRead = !m_ownReadTransaction && m_sqlOnlyReads && !m_fetchOnDemand &&
                               !m_cursorHeld && m_expectShortRead &&
                               m_session->inReaderTransaction();
        // Committed with the read itself, or read outside any transaction,
        // only when the code vouches that the text only reads, or the server
        // has seen it write nothing: a caller that looks for writes after the
        // open (the SQL window, for a user's text) must find the transaction
        // still open, with whatever was written.
        if (!m_sqlOnlyReads && shortRead) {
            // BEGIN, DECLARE, FETCH and COMMIT in one round trip, the COMMIT
            // skipped by the server if the transaction has written; then it
            // is rolled back, and the text is read again below, its
            // transaction left open.
            bool wrote = true;
            r = m_session->openReadCursor(
                declare, cursorStatement(detail::fetchText(m_cursorName, kShortRead)),
                m_readOnlyTransaction, true, &wrote);
            allRead = !wrote && r.rowCount() < kShortRead;
            if (!allRead)
                r = PgResult();
        }
        if (m_sqlOnlyReads && (shortRead || guestRead)) {
            if (m_readOnlyTransaction) {
                // BEGIN READ ONLY, DECLARE, FETCH and COMMIT in one round trip.
                r = m_session->openReadCursor(
                    declare, cursorStatement(detail::fetchText(m_cursorName, kShortRead)), true,
                    true);
            } else {
                // One plain read, whose plan the server keeps (a cursor's
                // query is planned at every DECLARE): what a viewer's many
                // small datasets cost most. A text that does not read as a
                // subquery (a ";" before a closing comment) goes the cursor's way.
                try {
                    r = m_session->execute(
                        statement(detail::shortReadText(m_sql, kShortRead)).setOnlyReads(true));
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
            r = m_session->openReadCursor(declare, fetch, m_readOnlyTransaction, false,
                                          m_sqlOnlyReads ? nullptr : &wrote);
            m_readWroteNothing = !m_sqlOnlyReads && !wrote && r.rowCount() < first;
            m_readWrote = !m_sqlOnlyReads && wrote;
            m_cursorOpen = true;
            m_cursorInTransaction = true;
        } else {
            // In the caller's transaction each goes in its statement savepoint,
            // so that a failure here spoils nothing of the caller's work.
            m_session->execute(declare);
            m_cursorOpen = true;
            m_cursorInTransaction = true;
        }
        if (m_transactionListener == 0 && m_cursorOpen) {
            m_listenerGuard = std::make_shared<detail::ListenerGuard>();
            m_listenerGuard->dataSet = this;
            m_transactionListener =
                m_session->addTransactionListener([guard = m_listenerGuard](TransactionEvent e) {
                    const std::lock_guard lock(guard->mutex);
                    if (guard->dataSet)
                        guard->dataSet->onTransactionEvent(int(e));
                });
        }
        if (!allRead && !m_ownReadTransaction)
            r = m_session->execute(fetch);
        m_store->reset(r.columnCount());
        buildFields(r.columns());
        m_columnsSql = m_sql;
        if (!m_readOnly && (m_requiredFromDictionary || !m_updatingTable.isEmpty())) {
            loadTableInfo();
            if (m_requiredFromDictionary)
                applyDictionaryRequired();
        }
        // The first batch is read in place while nothing comes after it at
        // once: a dataset read on demand, or one whose rows are all here.
        storeResult(r, m_fetchOnDemand || allRead || r.rowCount() < first);
        if (allRead || r.rowCount() < first) {
            closeCursor();
        } else if (!m_fetchOnDemand) {
            // The rest streams: the server reads the next batch while this
            // thread stores the one before, and takes in what has come of it
            // meanwhile (see storeResult).
            m_readingAhead = true;
            try {
                m_session->fetchEach(fetch, kAllRowsBatch,
                                     [this](const PgResult &more) { storeResult(more); });
            } catch (...) {
                m_readingAhead = false;
                throw;
            }
            m_readingAhead = false;
            closeCursor();
        } else {
            scheduleRelease();
        }
        if (!m_fetchOnDemand)
            m_expectShortRead = m_rows.size() < size_t(kShortRead);
    } catch (...) {
        closeCursor();
        try {
            releaseReadTransaction();
        } catch (...) {
            // The open's own error is the one to report.
        }
        throw;
    }
}

void DataSet::onTransactionEvent(int event)
{
    switch (TransactionEvent(event)) {
    case TransactionEvent::AfterCommit:
        // A held cursor outlives the commit of the transaction it was declared in.
        m_cursorInTransaction = false;
        break;
    case TransactionEvent::BeforeRollback:
    case TransactionEvent::BeforeRollbackToSavepoint:
        // The rollback would drop the cursor: read the rest first, since the
        // forms count on the rows read staying there after a rollback.
        if (m_cursorOpen && m_cursorInTransaction) {
            // The transaction ends here whoever opened it; nothing of ours
            // is left to release.
            m_ownReadTransaction = false;
            m_releaseDue = false;
            fetchAll();
        }
        break;
    default: break;
    }
}

void DataSet::dropTransactionListener() noexcept
{
    if (m_listenerGuard) {
        // Waits only while the listener runs (a commit on loan delivers on
        // its worker).
        const std::lock_guard lock(m_listenerGuard->mutex);
        m_listenerGuard->dataSet = nullptr;
    }
    m_listenerGuard.reset();
    if (m_transactionListener != 0 && m_session)
        m_session->removeTransactionListener(m_transactionListener);
    m_transactionListener = 0;
}

void DataSet::closeCursor() noexcept
{
    // Rows read ahead and not taken go with the cursor.
    m_readAhead.reset();
    dropTransactionListener();
    m_releaseFailure = nullptr;
    if (!m_cursorOpen && m_cursorNumber == 0)
        return;
    const bool wasOpen = m_cursorOpen;
    m_cursorOpen = false;
    m_cursorInTransaction = false;
    if (m_session && m_session->isConnected()) {
        try {
            if (m_ownReadTransaction && (m_sqlOnlyReads || m_readWroteNothing) &&
                m_session->inReaderTransaction()) {
                // Nothing but our reads, which only read (or were seen to
                // have written nothing), in our transaction: CLOSE (which a
                // cursor without hold does not need: the commit drops it) and
                // COMMIT go together. Otherwise the commit below asks first
                // whether anything was written.
                m_ownReadTransaction = false;
                m_releaseDue = false;
                m_session->endReadTransaction(wasOpen && m_cursorHeld
                                                  ? cursorStatement(detail::closeText(m_cursorName))
                                                  : SqlStatement());
            } else if (wasOpen && (m_cursorHeld || m_session->inTransaction())) {
                // (A cursor without hold is gone with its transaction.)
                m_session->execute(cursorStatement(detail::closeText(m_cursorName)));
            }
        } catch (...) {
            // A cursor that cannot be closed is gone already (its transaction
            // ended or the connection broke); nothing is left to free.
        }
    }
    if (m_cursorNumber != 0) {
        detail::releaseCursorNumber(m_session, m_cursorNumber);
        m_cursorNumber = 0;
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

void DataSet::scheduleRelease()
{
    if (m_releaseScheduled || !m_ownReadTransaction)
        return;
    m_releaseScheduled = true;
    QTimer::singleShot(m_releaseDue ? 100 : 0, this, [this] { releaseWhenDue(); });
}

void DataSet::releaseWhenDue()
{
    m_releaseScheduled = false;
    if (!m_ownReadTransaction)
        return;
    if (!m_session || m_session->ownerThread() != std::this_thread::get_id()) {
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
        return true;
    }();
    Q_UNUSED(kept);
    return pool;
}

} // namespace

void DataSet::releaseOnWorker()
{
    checkThread();
    m_ownReadTransaction = false;
    m_releaseDue = false;
    if (!m_session || !m_session->isConnected() || !m_session->inTransaction())
        return;
    PgSession *session = m_session;
    const bool onlyReads = m_sqlOnlyReads;
    // The next batch is read before the commit stores the rest, so that a
    // view scrolling meanwhile waits for that FETCH at most, not the commit.
    std::shared_ptr<detail::ReadAhead> ahead;
    SqlStatement aheadFetch;
    // Said only to those listening now (a view): one that comes later asks
    // fetchWithoutWait(), or waits for sessionReturned().
    const bool tellReadAhead = isSignalConnected(QMetaMethod::fromSignal(&DataSet::rowsReadAhead));
    if (m_cursorOpen && m_cursorHeld && m_cursorInTransaction) {
        ahead = std::make_shared<detail::ReadAhead>();
        ahead->asked = m_batchSize;
        aheadFetch = statement(fetchText(m_batchSize));
        aheadFetch.setReaderRead(true);
        m_readAhead = ahead;
    }
    auto loan = std::make_shared<CommitOnLoan>();
    loan->dataSet = this;
    auto result = std::make_shared<std::promise<std::exception_ptr>>();
    loan->done = result->get_future();
    // The session's next use on this thread (the dataset's own operations
    // included) waits for the commit and takes the session back.
    session->lendThread([loan] { commitReturned(loan->dataSet, loan->done.get()); });
    m_sessionOnLoan = true;
    // The lending thread's event loop brings the session home: the
    // application's for the GUI thread, which outlives the dataset.
    QObject *const app = QCoreApplication::instance();
    QPointer<QObject> home = app && app->thread() == thread() ? app : static_cast<QObject *>(this);
    std::weak_ptr<CommitOnLoan> out = loan;
    // Checked on this thread only, where the dataset may go.
    QPointer<DataSet> self(this);
    loanThreads().start([session, home, self, out, result, onlyReads, ahead, aheadFetch,
                         tellReadAhead] {
        std::exception_ptr failure;
        try {
            // In use until the claim is given up: an owner that let the
            // session go meanwhile (the datasets no longer wait for the
            // commit) frees it only then.
            const PgSession::InUse use(*session);
            PgSession::ThreadClaim claim(*session);
            if (ahead) {
                PgResult rows;
                std::exception_ptr failed;
                try {
                    rows = session->execute(aheadFetch);
                } catch (...) {
                    // Fetching ends there; the next fetch reports why.
                    failed = std::current_exception();
                }
                {
                    const std::lock_guard lock(ahead->mutex);
                    ahead->rows = std::move(rows);
                    ahead->failure = failed;
                    ahead->done = true;
                }
                ahead->answered.notify_all();
                if (tellReadAhead)
                    QMetaObject::invokeMethod(
                        home.data(),
                        [self] {
                            if (self)
                                emit self->rowsReadAhead();
                        },
                        Qt::QueuedConnection);
            }
            // Someone wrote in the meantime: the transaction is theirs now and
            // ends with their commit or rollback (our cursor is held across a
            // commit). Had nothing but reads that only read run in it,
            // there is nothing to ask. (A failed FETCH ahead may have ended it.)
            if (session->inTransaction() &&
                ((onlyReads && session->inReaderTransaction()) || !session->hasUncommittedWork()))
                session->commit();
        } catch (...) {
            failure = std::current_exception();
        }
        result->set_value(failure);
        // Home again as soon as the event loop runs, used or not, unless it is
        // back already (the loan is gone with the wait it held, and with the
        // session) and no dataset left a cursor to close meanwhile. The
        // dataset may have gone without waiting; the cursors of datasets that
        // did are closed now.
        if (out.expired() && !detail::hasLeftCursors(session))
            return;
        QMetaObject::invokeMethod(
            home.data(),
            [session, out] {
                if (!out.expired())
                    session->takeBackLoan();
                detail::closeLeftCursors(session);
            },
            Qt::QueuedConnection);
    });
}

void DataSet::releaseReadTransactionOnLoan()
{
    if (!m_ownReadTransaction || !m_session ||
        m_session->ownerThread() != std::this_thread::get_id())
        return;
    releaseOnWorker();
}

void DataSet::waitForSession(PgSession *session)
{
    session->takeBackLoan();
}

bool DataSet::fetchWithoutWait() const
{
    if (!m_sessionOnLoan)
        return true;
    if (!m_readAhead)
        return false;
    const std::lock_guard lock(m_readAhead->mutex);
    return m_readAhead->done;
}

PgResult DataSet::takeReadAhead(int &asked)
{
    const std::shared_ptr<detail::ReadAhead> ahead = std::exchange(m_readAhead, nullptr);
    std::unique_lock lock(ahead->mutex);
    ahead->answered.wait(lock, [&ahead] { return ahead->done; });
    asked = ahead->asked;
    if (ahead->failure)
        std::rethrow_exception(ahead->failure);
    return std::move(ahead->rows);
}

void DataSet::commitReturned(DataSet *ds, const std::exception_ptr &failure)
{
    if (!ds)
        return;
    if (ds->m_sessionOnLoan) {
        ds->m_sessionOnLoan = false;
        // Called while the session is being taken back, before this thread
        // holds it again, and maybe from inside an operation that waited for
        // it: the news goes out from the event loop, to those who listen (a
        // listener that waits for it connected while the loan was on).
        if (ds->isSignalConnected(QMetaMethod::fromSignal(&DataSet::sessionReturned)))
            QMetaObject::invokeMethod(
                ds, [ds] { emit ds->sessionReturned(); }, Qt::QueuedConnection);
    }
    if (!failure || !ds->m_cursorOpen)
        return;
    // The held cursor was to come to be with this commit: the rows not read
    // yet are gone, and this is why (the next fetch reports it).
    ds->m_releaseFailure = failure;
    try {
        std::rethrow_exception(failure);
    } catch (const EKavError &e) {
        ds->m_fetchError = e.message();
    } catch (...) {
        ds->m_fetchError = QStringLiteral("DataSet: the read transaction did not commit");
    }
}

void DataSet::releaseReadTransaction()
{
    if (!m_ownReadTransaction)
        return;
    checkThread();
    m_ownReadTransaction = false;
    m_releaseDue = false;
    if (!m_session || !m_session->isConnected() || !m_session->inTransaction())
        return;
    try {
        // Someone wrote in the meantime: the transaction is theirs now and
        // ends with their commit or rollback (our cursor is held across a
        // commit); so is one our own reads wrote in, for the caller to look
        // at. Had nothing but reads that only read run in it, there is
        // nothing to ask.
        if (!(m_sqlOnlyReads && m_session->inReaderTransaction()) &&
            (m_readWrote || m_session->hasUncommittedWork()))
            return;
        m_session->commit();
    } catch (const EKavError &e) {
        // The held cursor was to come to be with this commit: the rows not
        // read yet are gone, and this is why.
        if (m_cursorOpen) {
            m_fetchError = e.message();
            m_releaseFailure = std::current_exception();
        }
        throw;
    }
}

void DataSet::close()
{
    m_closedWithMaster = false;
    if (!isActive())
        return;
    if (m_session && !m_inMemory)
        checkThread();
    emitChange([this] { emit aboutToReset(); });
    closeCursor();
    m_rows.clear();
    m_deletedRows.clear();
    m_store->reset(0);
    m_fields.clear();
    m_fieldIndex.clear();
    m_edit.clear();
    m_modified = false;
    m_rowLocked = false;
    m_current = -1;
    m_bof = m_eof = true;
    m_state = DataSetState::Inactive;
    emitChange([this] {
        emit dataReset();
        emit stateChanged(m_state);
        emit currentRowChanged(m_current);
    });
}

void DataSet::refresh()
{
    checkActive();
    checkBrowseMode();
    QVariantList key;
    if (m_table && m_table->keyInResult() && m_current >= 0)
        key = keyValues(m_rows[size_t(m_current)], nullptr, true);
    const int oldRow = m_current;
    disableControls();
    try {
        close();
        open();
        bool found = false;
        if (!key.isEmpty()) {
            loadTableInfo();
            if (m_table && m_table->keyInResult()) {
                QStringList names;
                for (int f : m_table->keyFields)
                    names << m_fields[size_t(f)]->name();
                found = locate(names.join(QLatin1Char(';')), key);
            }
        }
        if (!found && oldRow > 0)
            moveTo(qMin(oldRow, rowCount() - 1)) || moveTo(rowCount() - 1);
    } catch (...) {
        enableControls();
        throw;
    }
    m_changedWhileDisabled = true;
    enableControls();
}

// ------------------------------------------------------------------- rows

int DataSet::rowCount() const
{
    return int(m_rows.size());
}
bool DataSet::isEmpty() const
{
    return m_rows.empty();
}

void DataSet::takeHeldRows()
{
    if (!m_store->holding())
        return;
    for (DataSetRow &row : m_rows)
        row.raw = m_store->take(row.raw);
    for (DataSetRow &row : m_deletedRows)
        row.raw = m_store->take(row.raw);
    m_store->dropHeld();
}

void DataSet::storeResult(const PgResult &result, bool inPlace)
{
    const int n = result.rowCount();
    const int cols = result.columnCount();
    if (n == 0)
        return;
    KAV_ASSERT(cols == m_store->columnCount(), "DataSet: a fetch returned other columns");
    bool anyDecoded = false;
    for (int c = 0; c < cols && !anyDecoded; ++c)
        anyDecoded = detail::storedDecoded(result.column(c));
    // The first rows of an open stay where libpq put them: what a view reads
    // of them is read in place, and nothing is copied that nobody reads. They
    // move into the store when more rows come (one result held at a time).
    if (inPlace && !anyDecoded && m_rows.empty() && m_deletedRows.empty() && !m_store->holding()) {
        const char *first = m_store->hold(result);
        m_rows.resize(size_t(n));
        for (int r = 0; r < n; ++r) {
            m_rows[size_t(r)].raw = first + r;
            m_rows[size_t(r)].id = m_nextId++;
        }
        return;
    }
    takeHeldRows();
    // A row's cells are taken from the result together, and copied as they
    // come but for bytea, which is kept decoded (see resultCell).
    QVarLengthArray<QByteArrayView, 16> views(cols);
    QVarLengthArray<bool, 16> nulls(cols);
    QVarLengthArray<detail::CellView, 16> cells(cols);
    QVarLengthArray<int, 16> decoded;
    for (int c = 0; c < cols && anyDecoded; ++c)
        if (detail::storedDecoded(result.column(c)))
            decoded.append(c);
    std::vector<QByteArray> scratch(size_t(decoded.size()));
    if (m_rows.capacity() < m_rows.size() + size_t(n))
        m_rows.reserve(std::max(m_rows.size() + size_t(n), 2 * m_rows.capacity()));
    for (int r = 0; r < n; ++r) {
        result.rawRow(r, views.data(), nulls.data());
        for (int c = 0; c < cols; ++c)
            cells[c] = detail::CellView{views[c].data(), int(views[c].size()), nulls[c]};
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            const int c = decoded[i];
            if (nulls[c])
                continue;
            bool null = false;
            const QByteArrayView v = detail::resultCell(result, r, c, scratch[size_t(i)], null);
            cells[c] = detail::CellView{v.data(), int(v.size()), null};
        }
        DataSetRow &row = m_rows.emplace_back();
        row.raw = m_store->add(cells.data());
        row.id = m_nextId++;
        if (m_readingAhead && r % kReadAheadRows == kReadAheadRows - 1)
            m_session->readAhead();
    }
}

int DataSet::fetchBatch(int rows)
{
    if (!m_cursorOpen)
        return 0;
    // The rows the worker read before the commit come first, and need not
    // wait for the session.
    const bool readAhead = m_readAhead != nullptr;
    if (!readAhead)
        checkSession();
    PgResult r;
    int asked = rows;
    try {
        if (readAhead) {
            r = takeReadAhead(asked);
        } else {
            if (m_releaseFailure)
                std::rethrow_exception(std::exchange(m_releaseFailure, nullptr));
            r = m_session->execute(cursorStatement(fetchText(rows)));
        }
    } catch (const EKavError &e) {
        // The rows read so far stay; fetching ends here with the reason.
        m_fetchError = e.message();
        const auto *dbError = dynamic_cast<const DatabaseError *>(&e);
        const bool cursorGone = dbError && dbError->sqlState() == QLatin1String("34000");
        if (cursorGone)
            m_fetchError =
                QStringLiteral("Resten av radene kan ikke hentes: spørringens markør finnes ikke "
                               "lenger på tjeneren. Radene som alt er hentet, er beholdt.");
        closeCursor();
        emitChange([this] { emit fetchFailed(m_fetchError); }, false);
        if (cursorGone)
            throw EKavError(m_fetchError, QStringLiteral("DataSet"));
        throw;
    }
    // A read transaction left over from an open on another thread: these rows
    // came cheaply inside it, and its commit (the server storing the rest)
    // goes to a worker rather than holding this thread up. (After the last
    // rows, closing the cursor ends it at no cost.)
    if (!readAhead && m_releaseDue && r.rowCount() >= rows)
        releaseReadTransactionOnLoan();
    const int n = r.rowCount();
    if (n > 0) {
        const int first = rowCount();
        emitChange([this, first, n] { emit rowsAboutToBeInserted(first, first + n - 1); });
        storeResult(r);
        emitChange([this, first, n] { emit rowsInserted(first, first + n - 1); });
    }
    if (n < asked)
        closeCursor();
    return n;
}

int DataSet::fetchMore(int rows)
{
    checkActive();
    return fetchBatch(rows > 0 ? rows : m_batchSize);
}

void DataSet::fetchAll()
{
    checkActive();
    while (m_cursorOpen)
        fetchBatch(kAllRowsBatch);
}

bool DataSet::ensureRow(int row)
{
    while (row >= rowCount() && m_cursorOpen)
        fetchBatch(qMax(m_batchSize, row - rowCount() + 1));
    return row >= 0 && row < rowCount();
}

std::size_t DataSet::memoryUsage() const
{
    std::size_t bytes = m_store->bytesReserved() + m_rows.capacity() * sizeof(DataSetRow);
    for (const auto &r : m_rows)
        if (r.extra)
            bytes += sizeof(RowExtra) + r.extra->base.capacity() * sizeof(QVariant) +
                     r.extra->cached.capacity() * sizeof(std::optional<QVariant>);
    return bytes;
}

// -------------------------------------------------------------- navigation

void DataSet::setCurrent(int row, bool notify)
{
    const bool moved = row != m_current;
    m_current = row;
    if (moved && notify)
        emitChange([this] { emit currentRowChanged(m_current); }, false);
}

void DataSet::checkBrowseMode()
{
    checkActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        updateRecord();
        if (m_modified || m_state == DataSetState::Insert)
            post();
        else
            cancel();
    }
}

void DataSet::first()
{
    checkThread();
    checkBrowseMode();
    setCurrent(m_rows.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_rows.empty();
}

void DataSet::last()
{
    checkThread();
    checkBrowseMode();
    fetchAll();
    setCurrent(int(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.empty();
}

void DataSet::next()
{
    checkThread();
    checkBrowseMode();
    if (m_current >= 0 && ensureRow(m_current + 1)) {
        setCurrent(m_current + 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void DataSet::prior()
{
    checkThread();
    checkBrowseMode();
    if (m_current > 0) {
        setCurrent(m_current - 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

bool DataSet::moveTo(int row)
{
    checkThread();
    checkActive();
    if (row == m_current && row >= 0)
        return true;
    checkBrowseMode();
    if (!ensureRow(row))
        return false;
    setCurrent(row);
    m_bof = m_eof = false;
    return true;
}

int DataSet::moveBy(int distance)
{
    int moved = 0;
    for (; distance > 0 && !m_eof; --distance) {
        next();
        if (!m_eof)
            ++moved;
    }
    for (; distance < 0 && !m_bof; ++distance) {
        prior();
        if (!m_bof)
            --moved;
    }
    return moved;
}

DataSet::Bookmark DataSet::bookmark() const
{
    return m_current >= 0 ? m_rows[size_t(m_current)].id : 0;
}

bool DataSet::bookmarkValid(Bookmark bookmark) const
{
    return bookmark != 0 &&
           std::any_of(m_rows.begin(), m_rows.end(),
                       [bookmark](const DataSetRow &r) { return r.id == bookmark; });
}

bool DataSet::gotoBookmark(Bookmark bookmark)
{
    checkActive();
    const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                 [bookmark](const DataSetRow &r) { return r.id == bookmark; });
    if (bookmark == 0 || it == m_rows.end())
        return false;
    return moveTo(int(it - m_rows.begin()));
}

namespace {

bool matches(const QVariant &value, const QVariant &wanted, LocateOptions options)
{
    const bool textual =
        value.typeId() == QMetaType::QString || wanted.typeId() == QMetaType::QString;
    if (textual && (options.caseInsensitive || options.partialKey) && value.isValid() &&
        wanted.isValid()) {
        const QString v = value.toString(), w = wanted.toString();
        const Qt::CaseSensitivity cs =
            options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return options.partialKey ? v.startsWith(w, cs) : v.compare(w, cs) == 0;
    }
    return detail::sameValue(value, wanted);
}

} // namespace

bool DataSet::locate(const QString &fields, const QVariantList &values, LocateOptions options)
{
    checkThread();
    checkActive();
    checkBrowseMode();
    const QStringList names = splitFieldList(fields);
    KAV_ASSERT(!names.isEmpty() && names.size() == values.size(),
               "DataSet::locate: fields and values differ");
    std::vector<int> idx;
    QVariantList wanted;
    for (int i = 0; i < names.size(); ++i) {
        const DataSetField *f = fieldByName(names.at(i));
        idx.push_back(f->index());
        wanted << (f->kind() == FieldKind::Data && !(options.partialKey || options.caseInsensitive)
                       ? detail::convertForField(values.at(i), f->type(), f->name())
                       : values.at(i));
    }
    for (int row = 0;; ++row) {
        if (!ensureRow(row))
            return false;
        bool all = true;
        for (size_t i = 0; i < idx.size() && all; ++i)
            all = matches(valueAt(row, idx[i]), wanted.at(qsizetype(i)), options);
        if (all) {
            setCurrent(row);
            m_bof = m_eof = false;
            return true;
        }
    }
}

char detail::appendLookupKey(const QVariant &v, QByteArray &key)
{
    if (!v.isValid() || v.isNull()) {
        key.append('n');
        return 'n';
    }
    const auto number = [&key](char kind, qint64 n) {
        key.append(kind);
        key.append(reinterpret_cast<const char *>(&n), sizeof n);
        return kind;
    };
    const auto bytes = [&key](char kind, const char *data, qsizetype size) {
        key.append(kind);
        const qint64 n = size;
        key.append(reinterpret_cast<const char *>(&n), sizeof n);
        key.append(data, size);
        return kind;
    };
    switch (v.typeId()) {
    // Whole numbers of any width compare by value, so they share one kind.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long: return number('i', v.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong n = v.toULongLong();
        return n <= qulonglong(std::numeric_limits<qint64>::max()) ? number('i', qint64(n)) : 0;
    }
    case QMetaType::QString: {
        const QString text = v.toString();
        return bytes('s', reinterpret_cast<const char *>(text.constData()),
                     text.size() * qsizetype(sizeof(QChar)));
    }
    case QMetaType::QByteArray: {
        const QByteArray data = v.toByteArray();
        return bytes('x', data.constData(), data.size());
    }
    case QMetaType::Bool: return number('b', v.toBool() ? 1 : 0);
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return d.isValid() ? number('d', d.toJulianDay()) : 0;
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        return t.isValid() ? number('t', t.msecsSinceStartOfDay()) : 0;
    }
    case QMetaType::QDateTime: {
        // Date-times compare as instants.
        const QDateTime dt = v.toDateTime();
        return dt.isValid() ? number('T', dt.toMSecsSinceEpoch()) : 0;
    }
    default: return 0;
    }
}

int detail::LookupIndex::find(const QVariantList &values) const
{
    QByteArray key;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const char kind = appendLookupKey(values.at(qsizetype(i)), key);
        // A value of another kind may still equal some row's (text "5" and
        // the number 5 do): only a plain search can tell.
        if (kind == 0 || (kind != 'n' && kinds[i] != 0 && kind != kinds[i]))
            return kCannotTell;
    }
    return firstRow.value(key, kNotAmongRows);
}

namespace {

// Below this many rows a search is as quick as making an index.
constexpr int kLookupIndexRows = 64;

} // namespace

detail::LookupIndex *DataSet::lookupIndex(const std::vector<int> &fieldIndexes)
{
    if (rowCount() < kLookupIndexRows)
        return nullptr;
    for (const auto &index : m_lookupIndexes)
        if (index->fieldIndexes == fieldIndexes)
            return index->usable ? index.get() : nullptr;
    auto index = std::make_unique<detail::LookupIndex>();
    index->fieldIndexes = fieldIndexes;
    index->kinds.assign(fieldIndexes.size(), 0);
    for (const int f : fieldIndexes) {
        const DataSetField *field = m_fields[size_t(f)].get();
        // Calculated and lookup fields run code of their own; floating numbers
        // compare within a tolerance. Those are searched as before.
        if (field->m_kind != FieldKind::Data || field->m_type == FieldType::Float)
            index->usable = false;
        index->columns.push_back(field->m_column);
    }
    const int rows = rowCount();
    if (index->usable) {
        index->firstRow.reserve(rows);
        QByteArray key;
        for (int row = 0; row < rows && index->usable; ++row) {
            key.clear();
            for (size_t i = 0; i < index->columns.size() && index->usable; ++i) {
                const char kind = detail::appendLookupKey(
                    currentValue(m_rows[size_t(row)], index->columns[i]), key);
                char &seen = index->kinds[i];
                if (kind == 0 || (kind != 'n' && seen != 0 && kind != seen))
                    index->usable = false;
                else if (kind != 'n')
                    seen = kind;
            }
            if (index->usable && !index->firstRow.contains(key))
                index->firstRow.insert(key, row);
        }
        index->rows = rows;
    }
    if (!index->usable)
        index->firstRow.clear();
    m_lookupIndexes.push_back(std::move(index));
    return m_lookupIndexes.back()->usable ? m_lookupIndexes.back().get() : nullptr;
}

QVariant DataSet::lookup(const QString &fields, const QVariantList &values,
                         const QString &resultField)
{
    checkThread();
    checkActive();
    const QStringList names = splitFieldList(fields);
    KAV_ASSERT(!names.isEmpty() && names.size() == values.size(),
               "DataSet::lookup: fields and values differ");
    std::vector<int> idx;
    for (const QString &n : names)
        idx.push_back(fieldByName(n)->index());
    const int result = fieldByName(resultField)->index();
    int from = 0;
    if (const detail::LookupIndex *index = lookupIndex(idx)) {
        const int found = index->find(values);
        if (found >= 0)
            return valueAt(found, result);
        // Rows read after the index was made are searched one by one.
        if (found == detail::LookupIndex::kNotAmongRows)
            from = index->rows;
    }
    for (int row = from;; ++row) {
        if (!ensureRow(row))
            return QVariant();
        bool all = true;
        for (size_t i = 0; i < idx.size() && all; ++i)
            all = detail::sameValue(valueAt(row, idx[i]), values.at(qsizetype(i)));
        if (all)
            return valueAt(row, result);
    }
}
} // namespace kav
