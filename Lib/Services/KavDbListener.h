#pragma once

#include "Lib/Services/KavWorker.h"
#include "Platform/PgSession.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace kav {

// The common loop of the listeners that wait for the server on a connection
// and a thread of their own (the job's progress pipe, the post office's
// alert): connect, prepare, then wait for messages in short steps until
// stopped; a lost or refused connection is reported and made again after a
// pause. What arrives is handed to the thread that owns the listener by
// queued calls, which are dropped once the listener is gone.
//
// A subclass says how to prepare a fresh connection and how to wait for one
// message; its destructor calls stop(), so the thread never outlives it.
//
// A stop breaks the wait with the session's cancel, which a wait may notice
// only after a while (orafce's pipe looks about once a second). A subclass
// whose wait a message ends at once names that message (wakeStatement): the
// listener then keeps a second session of the same logon, and the stop sends
// the message on it instead of cancelling; should that fail, it cancels.
class KavDbListener : public QObject
{
    Q_OBJECT
public:
    ~KavDbListener() override;

    void setModuleName(const QString &name) { m_moduleName = name; }
    // Pause before a lost or refused connection is tried again.
    void setReconnectDelay(std::chrono::milliseconds delay) { m_reconnectDelay = delay; }

    void start();
    // Breaks the wait and ends the thread; returns when it has ended.
    void stop();
    bool isRunning() const { return m_worker && m_worker->isRunning(); }

signals:
    // Listening (after each connect).
    void listening();
    // A message could not be read or delivered, or the connection failed.
    void errorOccurred(const QString &message);

protected:
    KavDbListener(LogonData logon, QString moduleName, QObject *parent);

    // On the listener's thread, after each connect (e.g. LISTEN).
    virtual void prepare(PgSession &session) { Q_UNUSED(session); }
    // On the listener's thread: waits a short while for one message and
    // hands it on with post(). Errors end the connection.
    virtual void listenOnce(PgSession &session) = 0;
    // Runs `call` on the owner's thread, unless this listener is gone by then.
    void post(std::function<void()> call);
    // The statement that ends this listener's wait at once, sent from a
    // second session when it stops; empty text: the stop cancels instead.
    virtual SqlStatement wakeStatement() const { return SqlStatement(); }

private:
    void run(std::stop_token stop);
    void setCancel(std::shared_ptr<PgCancelHandle> cancel);
    void connectWaker(std::stop_token stop);
    void dropWaker();
    void breakWait();

    LogonData m_logon;
    QString m_moduleName;
    std::chrono::milliseconds m_reconnectDelay{5000};
    std::mutex m_cancelMutex;
    std::shared_ptr<PgCancelHandle> m_cancel;
    // The second session, idle and held by no thread, while the listener
    // listens; the stop takes it (both under m_cancelMutex).
    std::unique_ptr<PgSession> m_waker;
    // The stop is sending the wake: the breaker leaves the wait alone.
    bool m_waking = false;
    std::unique_ptr<KavWorker> m_worker;
};

} // namespace kav
