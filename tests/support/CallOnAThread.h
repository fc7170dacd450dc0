#pragma once

// A call on one of the test's sessions, made on a thread of its own, for
// tests in which it waits for a lock another session of the test holds:
// start it, wait until its session waits
// (TestDatabase::waitUntilWaitingForALock(pid())), end the other session's
// transaction, then finish() answers how the call ended. Header-only; the
// test links kav_platform and kav_test_support.

#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <QString>

#include <functional>
#include <thread>

namespace kav::test {

class CallOnAThread
{
public:
    CallOnAThread(PgSession &session, std::function<void()> call)
        : m_session(session), m_pid(session.backendPid())
    {
        m_session.releaseThread();
        m_thread = std::thread([this, call = std::move(call)] {
            PgSession::ThreadClaim claim(m_session);
            try {
                call();
            } catch (const DatabaseError &e) {
                m_state = e.sqlState();
                m_message = e.message();
            }
        });
    }
    ~CallOnAThread() { join(); }
    CallOnAThread(const CallOnAThread &) = delete;
    CallOnAThread &operator=(const CallOnAThread &) = delete;

    // The backend of the call's session.
    int pid() const { return m_pid; }
    // Waits for the call's end and gives the session back to this thread;
    // answers its SQLSTATE, empty when it went through.
    QString finish()
    {
        join();
        return m_state;
    }
    QString message() const { return m_message; }

private:
    void join()
    {
        if (!m_thread.joinable())
            return;
        m_thread.join();
        m_session.claimThread();
    }

    PgSession &m_session;
    const int m_pid;
    QString m_state;
    QString m_message;
    std::thread m_thread;
};

} // namespace kav::test
