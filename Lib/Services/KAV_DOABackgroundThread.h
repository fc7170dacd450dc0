#pragma once

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Services/KavWorker.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <stop_token>

namespace kav {

class PgSession;
class PgCancelHandle;

// The job's argument: the job's own session and the name of the pipe on which
// the server reports the job's progress.
class TKavDOADBBackgroundThreadArgument : public IKavDBBackgroundThreadArgument
{
public:
    // Clones the caller's services (a new connection with the same logon,
    // roles and current schema, registered with the session monitor, made
    // once and used as it is) and asks the clone for its pipe's name. Errors
    // pass to the caller.
    explicit TKavDOADBBackgroundThreadArgument(IKavDBServices &caller);

    IKavDBServicesPtr GetDBServices() override { return DBServices; }
    QString GetPipeName() override { return PipeName; }
    bool Stopped() override { return StopToken.stop_requested(); }
    // The clone's session (for handing it to the worker and for the break).
    PgSession &session() const;

    IKavDBServicesPtr DBServices;
    QString PipeName;
    // The stop of the job that runs with this argument (set by its thread).
    std::stop_token StopToken;
};

// Runs one job on the argument's session on a worker thread. The session is
// handed to the worker for the run and back to the owner's thread at the end.
// A job that ends well is committed; one that fails or is stopped is rolled
// back, so a stopped job leaves nothing behind, also when the stop came
// between its statements and Execute returned as if nothing happened. `Stop`
// breaks the running call, and the job may ask Stopped() on its argument
// between statements; the server's cancel error of a stopped job is no error
// to report.
class TKavDBInternalBackgroundThread : public QObject
{
    Q_OBJECT
public:
    TKavDBInternalBackgroundThread(std::shared_ptr<IKavDBBackgroundThread> job,
                                   std::shared_ptr<TKavDOADBBackgroundThreadArgument> argument,
                                   QObject *parent = nullptr);
    ~TKavDBInternalBackgroundThread() override;

    void start();
    // Marks the job stopped and breaks its running call (owner's thread).
    void Stop();
    bool Stopped() const { return m_worker.stopRequested(); }
    bool IsRunning() const { return m_worker.isRunning(); }
    // Whether the job's work was committed (it ended well and was not stopped
    // before its end).
    bool Committed() const { return m_committed; }
    // Set when the job ended with an error that is to be reported.
    bool Failed() const { return m_failed; }
    const QString &ErrorText() const { return m_errorText; }

signals:
    // On the owner's thread, in this order: the error to show (if any), then the end.
    void failed(const QString &message);
    void finished();

private:
    void execute(std::stop_token stop);
    void ended();

    std::shared_ptr<IKavDBBackgroundThread> m_job;
    std::shared_ptr<TKavDOADBBackgroundThreadArgument> m_argument;
    std::shared_ptr<PgCancelHandle> m_cancel;
    std::atomic_bool m_inJob{false};
    bool m_failed = false;
    bool m_committed = false;
    QString m_errorText;
    // Declared last so it goes first: its destructor stops and waits for the job.
    KavWorker m_worker{QStringLiteral("KavBackgroundJob")};
};

} // namespace kav
