#pragma once

// An advisory lock held by a session of its own on a thread of its own, for
// tests that keep a statement of another session waiting (for instance the
// commit that stores a held cursor's rows). Header-only; the test links
// kav_platform and kav_test_support.

#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kav::test {

// An advisory lock held by a session of its own on a thread of its own, until
// release() or, should the test hang on it, a minute.
class HeldLock
{
public:
    // On the given database (advisory locks are per database).
    explicit HeldLock(int key, const TestDatabase &database = TestDatabase::shared())
        : m_session(LogonData{TestDatabase::adminUser(), QString(), database.logonDatabase()})
    {
        m_session.connect();
        m_session.execute(QStringLiteral("select pg_advisory_lock(%1)").arg(key));
        m_session.releaseThread();
        m_thread = std::thread([this, key] {
            PgSession::ThreadClaim claim(m_session);
            std::unique_lock lock(m_mutex);
            m_timedOut =
                !m_released.wait_for(lock, std::chrono::minutes(1), [this] { return m_go; });
            m_session.execute(QStringLiteral("select pg_advisory_unlock(%1)").arg(key));
        });
    }
    ~HeldLock()
    {
        release();
        m_thread.join();
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_go = true;
        m_released.notify_all();
    }
    bool timedOut()
    {
        std::lock_guard lock(m_mutex);
        return m_timedOut;
    }

private:
    PgSession m_session;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_go = false;
    bool m_timedOut = false;
    std::thread m_thread;
};

} // namespace kav::test
