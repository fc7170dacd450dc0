#pragma once

// The dataset's cursor: the server cursor its rows come through, the read
// transaction it opens for it, the commit of that transaction on a worker
// with the session lent (the loan) and the batch read ahead of that commit.
// It hands rows to its dataset and keeps none itself; the dataset's header
// says how it behaves (FETCHING, SESSION ON LOAN).

#include "Platform/PgResult.h"
#include "Platform/SqlStatement.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kav {

class DataSet;
class PgSession;

namespace detail {

struct ListenerGuard;
struct ReadAhead;

class DataSetCursor
{
public:
    explicit DataSetCursor(DataSet &dataSet) : m_ds(dataSet) {}
    DataSetCursor(const DataSetCursor &) = delete;
    DataSetCursor &operator=(const DataSetCursor &) = delete;

    // Declares the cursor for the dataset's text and reads the first batch
    // of `first` rows (or, for a short read, every row: then `allRead` is
    // set and no cursor stays open).
    PgResult open(int first, bool &allRead);
    // Reads the rest of an open cursor in streaming batches, each handed to
    // `store` as it comes; closes the cursor after the last.
    void readRest(int batch, const std::function<void(const PgResult &)> &store);
    // Rows per batch when every row is read.
    static constexpr int kAllRowsBatch = 10000;

    // Up to `rows` more rows: the batch read ahead of the commit first
    // (`fromReadAhead`), else a FETCH. `asked` is how many the answer was
    // asked for (fewer: the end). Throws what ended fetching.
    PgResult fetch(int rows, int &asked, bool &fromReadAhead);
    // Rows came inside a read transaction left over from an open on another
    // thread: its commit goes to a worker now.
    void releaseIfDue();
    // The next fetch takes the rows read ahead (no session needed).
    bool hasReadAhead() const { return m_readAhead != nullptr; }
    // Rows the worker read ahead wait to be taken (see DataSet::hasRowsReadAhead).
    bool hasRowsReadAhead() const;
    // Asks the worker for `rows` more ahead of its commit; false when it
    // reads no more (see DataSet::fetchAhead).
    bool askAhead(int rows);
    // Closes the cursor and ends a read transaction of its own; never throws.
    void close() noexcept;
    // What the dataset's destructor leaves to its cursor.
    void endWithDataSet() noexcept;
    // The session `gone` is being destroyed: its listeners, cursors and
    // transaction go with it. Answers whether it was out on our loan, which
    // then never comes back.
    bool sessionGone(PgSession *gone) noexcept;
    // The dataset opened empty without a read: no cursor and no transaction
    // of its own, so nothing to fetch or release.
    void openedWithoutRead() noexcept
    {
        m_held = false;
        m_ownReadTransaction = false;
        m_releaseDue = false;
    }

    // The columns the dataset's text had when the session last read it as
    // a plain statement (any dataset's open of the same SQL), without a read.
    std::optional<QList<ColumnInfo>> knownColumns() const;
    // The statement open would read every row with, when it would be one
    // plain read (the dataset's variables bound, as at the open).
    std::optional<SqlStatement> plainRead() const;

    bool isOpen() const { return m_open; }
    // Storing a streaming batch: the connection should be read meanwhile.
    bool streaming() const { return m_streaming; }
    // Reading all rows: the last read was short (see DataSet::open).
    void noteRowsRead(std::size_t rows);

    // The read transaction of its own (see DataSet, FETCHING): committed
    // from the event loop, here and now, or on a worker with the session lent.
    void scheduleRelease();
    void releaseReadTransaction();
    void releaseOnLoan();
    // The worker reads no more ahead and commits at once; nothing waits.
    void askForSession();
    bool sessionOnLoan() const { return m_sessionOnLoan; }
    bool fetchWithoutWait() const;

private:
    PgSession *session() const;
    // A statement on the cursor: in the read transaction of its own, a
    // reader's read (no statement savepoint, see PgSession).
    SqlStatement statement(const QString &text) const;
    // The text that fetches `rows`; the batch size's is kept.
    QString fetchText(int rows);
    void dropTransactionListener() noexcept;
    void onTransactionEvent(int event);
    void releaseWhenDue();
    void releaseOnWorker();
    // The lent session is back from the read transaction's commit.
    static void commitReturned(DataSet *ds, const std::exception_ptr &failure);
    // On the dataset's thread, once a FETCH ahead has answered.
    static void readAheadAnswered(DataSet *ds, const std::shared_ptr<ReadAhead> &ahead);
    // The rows the worker read ahead (asked for here, `wanted` of them, when
    // none are there or on their way), once its FETCH has answered (waited
    // for here); throws what it failed with. None when the worker went on to
    // its commit instead.
    std::optional<PgResult> takeReadAhead(int wanted, int &asked);
    // The worker reads no more ahead (it commits at once); rows not taken go.
    void endReadAhead() noexcept;

    DataSet &m_ds;
    QString m_name;
    QString m_batchFetchText; // fetchText(m_batchFetchRows), made once per cursor
    int m_batchFetchRows = 0;
    int m_number = 0;
    bool m_open = false;
    bool m_held = false; // WITH HOLD
    // The transaction the cursor was declared in has not committed yet: its
    // rollback would take the cursor along.
    bool m_inTransaction = false;
    // Reading all rows: the last time, they were few (so the open guesses they are again).
    bool m_expectShortRead = true;
    bool m_streaming = false; // storing a batch while the next is on its way
    int m_transactionListener = 0;
    // What the listener reaches us through: a commit on loan runs it on the
    // worker, and the dataset may go meanwhile without waiting for it.
    std::shared_ptr<ListenerGuard> m_listenerGuard;
    bool m_ownReadTransaction = false;
    bool m_releaseScheduled = false;
    bool m_releaseDue = false;
    // The open's own FETCH read every row and the transaction had written
    // nothing by then (asked in the same round trip).
    bool m_readWroteNothing = false;
    // ... or had written by then: it stays open for the caller.
    bool m_readWrote = false;
    bool m_sessionOnLoan = false;
    // The batch the worker reads before the commit, not taken in yet (see
    // SESSION ON LOAN); shared with the worker.
    std::shared_ptr<ReadAhead> m_readAhead;
    // Why the commit of our read transaction failed: the held cursor did not
    // survive it, and the next fetch reports this cause (the session may say
    // no more than "not connected" by then).
    std::exception_ptr m_releaseFailure;
};

} // namespace detail
} // namespace kav
