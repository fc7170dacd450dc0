#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace kav {

class DataSet;
class PgSession;
class PgCancelHandle;

// Opens one dataset on a worker thread of its own, so that a long search
// keeps the window responsive and can be stopped. At most one search runs on
// a session at a time: a process-wide, lock-guarded list of busy sessions
// refuses a second one. The dataset's session is handed to the worker for the
// open and back to the GUI thread afterwards; until the completion callback
// has run, the caller must not use that session.
//
// The thread shares ownership of the dataset (and of whatever the caller
// gives it to keep alive, such as the services that own the session), so a
// window that closes while its search runs frees nothing the worker still
// uses; when the window (the `owner`) is gone by then, its callback is dropped.
class TKAVDataSetThread : public std::enable_shared_from_this<TKAVDataSetThread>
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
    bool Stopped() const { return m_stopped; }

private:
    friend std::shared_ptr<TKAVDataSetThread> KavStartDataSetThread(std::shared_ptr<DataSet>,
                                                                    const QString &, DoneEvent,
                                                                    QObject *,
                                                                    std::shared_ptr<void>);
    TKAVDataSetThread() = default;
    void execute();
    void terminated();

    // Declared first so it goes last: the dataset uses the session it keeps.
    std::shared_ptr<void> m_keepAlive;
    std::shared_ptr<DataSet> m_dataSet;
    PgSession *m_session = nullptr;
    std::shared_ptr<PgCancelHandle> m_cancel;
    DoneEvent m_onDone;
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
    QThread *m_thread = nullptr;
    QString m_errorText;
    bool m_failed = false;
    bool m_cancelled = false; // the error was the server's cancel
    std::atomic_bool m_stopped{false};
    std::atomic_bool m_running{false};
};

using TKAVDataSetThreadPtr = std::shared_ptr<TKAVDataSetThread>;

// Starts the open of `dataSet` (asserted). Raises "Kan ikkje starte søk før
// det forrige er avslutta eller avbrutt" when its session runs a search
// already. Otherwise closes the dataset, gives it `sql` unless that is empty
// (an empty text keeps the current text and its variables) and starts the
// thread. Errors of the open are shown on the GUI thread; then `onDone` runs
// there (unless `owner` was given and is gone), and then the session is free
// again. Call on the GUI thread, which must hold the dataset's session.
TKAVDataSetThreadPtr KavStartDataSetThread(std::shared_ptr<DataSet> dataSet, const QString &sql,
                                           TKAVDataSetThread::DoneEvent onDone = {},
                                           QObject *owner = nullptr,
                                           std::shared_ptr<void> keepAlive = {});

// Whether a search runs on `session` (read under the busy list's lock).
bool KavIsDataSetThreadRunning(const PgSession *session);

} // namespace kav
