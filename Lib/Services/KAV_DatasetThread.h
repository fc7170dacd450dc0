#pragma once

#include "Lib/Services/KavWorker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

namespace kav {

class DataSet;
class PgSession;
class PgCancelHandle;

// Opens one dataset on the session's search thread, so that a long search
// keeps the window responsive and can be stopped. Each session that searches
// gets one such thread, kept for its later searches (starting a thread per
// search cost more than a small search itself) and ended when the session
// logs off or goes. At most one search runs on
// a session at a time: a process-wide, lock-guarded list of busy sessions
// refuses a second one. The dataset's session is handed to the worker for the
// open and back to the GUI thread afterwards; until the completion callback
// has run, the caller must not use that session.
//
// The first rows are there when the callback runs, inside the dataset's short
// read transaction (see DataSet, FETCHING). After the callback that
// transaction's commit, which makes the server store the rest of a large
// result, runs on a worker with the session lent (DataSet, SESSION ON LOAN),
// so the rows show at once and the GUI thread never waits for the commit.
// Until the session is back from it, the session still counts as searching.
//
// The thread shares ownership of the dataset and of what keeps its session
// alive (the services that own the session, given by the caller), so a
// window that closes while its search runs frees nothing the worker still
// uses; when the window (the `owner`) is gone by then, its callback is dropped.
class TKAVDataSetThread
{
public:
    using DoneEvent = std::function<void(TKAVDataSetThread &sender)>;

    ~TKAVDataSetThread();
    TKAVDataSetThread(const TKAVDataSetThread &) = delete;
    TKAVDataSetThread &operator=(const TKAVDataSetThread &) = delete;

    DataSet *GetDataSet() const { return m_dataSet.get(); }
    // The message of the error that ended the open, and whether there was one
    // (the return value is then 1, else 0).
    const QString &ErrorText() const { return m_errorText; }
    bool Failed() const { return m_failed; }
    int ReturnValue() const { return m_failed ? 1 : 0; }
    // True from the start until the completion has been handled.
    bool IsRunning() const { return m_running; }

    // Breaks the running open through the session's cancel handle (any thread).
    void Stop();
    bool Stopped() const { return m_stopRequested; }

private:
    friend std::shared_ptr<TKAVDataSetThread> KavStartDataSetThread(std::shared_ptr<DataSet>,
                                                                    std::shared_ptr<void>,
                                                                    const QString &, DoneEvent,
                                                                    QObject *);
    TKAVDataSetThread() = default;
    void execute();
    void terminated();

    // Declared first so it goes last: the dataset uses the session it keeps.
    std::shared_ptr<void> m_keepAlive;
    std::shared_ptr<DataSet> m_dataSet;
    QString m_sql; // empty: the dataset's own text
    PgSession *m_session = nullptr;
    std::shared_ptr<PgCancelHandle> m_cancel;
    DoneEvent m_onDone;
    KavResultGuard m_guard;
    QString m_errorText;
    bool m_failed = false;
    bool m_cancelled = false; // the error was the server's cancel
    std::atomic_bool m_running{false};
    std::atomic_bool m_inOpen{false};
    std::atomic_bool m_stopRequested{false};
    // After a stop, the cancel is repeated every 100 ms until the open has
    // ended: a cancel that comes just before the statement is sent finds
    // nothing to break. The timer lives on the starting thread.
    std::mutex m_breakMutex;
    std::unique_ptr<QObject> m_breakHome;
    QTimer *m_breakAgain = nullptr;
    void stopBreaking();
};

using TKAVDataSetThreadPtr = std::shared_ptr<TKAVDataSetThread>;

// Starts the open of `dataSet` (asserted). `keepAlive` (asserted) is what
// keeps the dataset's session alive, typically the services that own it; the
// search holds it until its end, so a window closed meanwhile cannot free the
// session under the worker. Raises "Kan ikkje starte søk før det forrige er
// avslutta eller avbrutt" when the session runs a search already. Otherwise
// starts the thread, which closes the dataset, gives it `sql` unless that is
// empty (an empty text keeps the current text and its variables) and opens
// it; the caller's views must have let go of the dataset. Errors of
// the open are shown on the GUI thread; then `onDone` runs there (unless
// `owner` was given and is gone), and then the session is free again (once
// the read transaction's commit is back, see above). Call on the GUI thread,
// which must hold the dataset's session.
TKAVDataSetThreadPtr KavStartDataSetThread(std::shared_ptr<DataSet> dataSet,
                                           std::shared_ptr<void> keepAlive, const QString &sql,
                                           TKAVDataSetThread::DoneEvent onDone = {},
                                           QObject *owner = nullptr);

// Whether a search runs on `session` (read under the busy list's lock),
// counting the commit of its read transaction.
bool KavIsDataSetThreadRunning(const PgSession *session);

// Lets go of a dataset, and of what keeps its session alive, without waiting
// on this thread for the commit that stores the rest of its result. While
// the session is on loan to that commit (see DataSet, SESSION ON LOAN), both
// are kept until the session is back and let go from the event loop then;
// otherwise they go at once, as they do when someone else still holds the
// dataset. With `breakOff` (for a session nobody else uses, which goes with
// the dataset) the commit is broken off through the session's cancel handle:
// nobody will read the rest. For a window that closes, or a search whose
// window has gone.
void KavReleaseDataSet(std::shared_ptr<DataSet> dataSet, std::shared_ptr<void> keepAlive,
                       bool breakOff = false);

// Waits, turning the event loop, until every dataset that KavReleaseDataSet
// kept has been let go. The program's end calls it: what was kept holds a
// session and its worker, which must not outlive the data module they came
// from (nor log on again to a database the next start no longer uses).
void KavWaitForReleasedDataSets();

// How many search threads run now, process-wide (one per session that has
// searched and is still logged on); for tests that look after their ends.
int KavDataSetSearchThreadCount();

} // namespace kav
