#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace kav {

class PgSession;
class DatabaseError;

// ---------------------------------------------------------------------------
// Waiting inside a statement.
//
// Every statement is sent asynchronously; while the session waits for the
// server it calls the process-wide wait hook on the thread that runs the
// statement. The default hook just poll()s the socket. The UI layer installs
// its own to show the SQL-wait cursor (statementStarted/Finished on the GUI
// thread) and to wake up while a statement is blocked, e.g. when the session
// monitor signals that another user holds the lock, and ask the user; breaking
// the call is then PgSession::cancelHandle()->cancel().
class StatementWaitHook
{
public:
    virtual ~StatementWaitHook() = default;

    // Around every statement (and logon, commit, ...) of every session, on the
    // running thread. Pairs may nest (a server call runs a catalog query).
    virtual void statementStarted(const PgSession &session) {}
    virtual void statementFinished(const PgSession &session) {}

    // Blocks until `socket` is readable (readable or writable when `forWrite`), or earlier:
    // returning early is allowed, the session checks the socket and calls again.
    // Must not run statements on `session` and must not throw.
    virtual void waitForSocket(const PgSession &session, int socket, bool forWrite) = 0;
};

// The default hook: poll() without timeout; started/finished do nothing.
class PollWaitHook : public StatementWaitHook
{
public:
    void waitForSocket(const PgSession &session, int socket, bool forWrite) override;
};

// Installs the process-wide hook (nullptr: back to the default) and returns the
// previous one. Thread-safe; a statement already waiting keeps the hook it took.
std::shared_ptr<StatementWaitHook> setStatementWaitHook(std::shared_ptr<StatementWaitHook> hook);
std::shared_ptr<StatementWaitHook> statementWaitHook();

// ---------------------------------------------------------------------------
// Tracing statements.
//
// One process-wide sink, a plain function pointer: when none is set a statement
// pays one atomic load and nothing else (no clock, no formatting). The sink is
// called on the thread that ran the statement, after it ended, also for failed
// statements; it must not throw and must not use the session.
struct StatementTrace
{
    QString module;     // the session's module name
    QString origin;     // SqlStatement::origin()
    QString sql;        // as sent to the server
    QStringList params; // "name=value" (or "$n=value"); secrets as "name=***"
    std::chrono::nanoseconds duration{};
    qint64 rows = 0;                      // rows returned or processed
    const DatabaseError *error = nullptr; // set when the statement failed
};

using StatementTraceSink = void (*)(const StatementTrace &trace);

// Sets the sink (nullptr: tracing off); returns the previous one. Thread-safe.
StatementTraceSink setStatementTraceSink(StatementTraceSink sink);
StatementTraceSink statementTraceSink();

} // namespace kav
