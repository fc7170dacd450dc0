#pragma once

// Helpers shared by the services tests: sessions on the test database, a
// row that one session can lock and another wait for, a scripted dialog
// presenter, and bounded waits that keep the event loop turning.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kav::test {

// A table with one row to fight over (made once per database).
inline void makeLockTable(const TestDatabase &db)
{
    db.exec(QStringLiteral(
        "create table if not exists kav_museum.laas_prove (id integer primary key, verdi integer);"
        "insert into kav_museum.laas_prove values (1, 0), (2, 0) on conflict do nothing;"
        "grant select, update on kav_museum.laas_prove to kav_skriv;"));
}

// Keeps the event loop turning until `done` or the timeout; answers `done()`.
inline bool waitUntil(const std::function<bool()> &done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Runs `statement` on `session` on a thread of its own (the session is
// handed over and handed back); the future holds the error, if any.
inline std::future<std::optional<DatabaseError>> runElsewhere(PgSession &session,
                                                              SqlStatement statement)
{
    session.releaseThread();
    return std::async(std::launch::async, [&session, statement]() -> std::optional<DatabaseError> {
        PgSession::ThreadClaim claim(session);
        try {
            session.execute(statement);
            return std::nullopt;
        } catch (const DatabaseError &e) {
            return e;
        }
    });
}

// Answers dialogs from a script (the last answer repeats) and records them.
class ScriptedPresenter : public IKavDialogPresenter
{
public:
    explicit ScriptedPresenter(std::vector<int> answers = {0}) : m_answers(std::move(answers)) {}

    KavDialogAnswer present(const KavDialogRequest &request) override
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        const int answer =
            m_answers.empty() ? 0 : m_answers[std::min(m_next++, m_answers.size() - 1)];
        if (m_onPresent)
            m_onPresent(request);
        return KavDialogAnswer{answer, false};
    }
    std::vector<KavDialogRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }
    void onPresent(std::function<void(const KavDialogRequest &)> f) { m_onPresent = std::move(f); }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_answers;
    std::size_t m_next = 0;
    std::vector<KavDialogRequest> m_requests;
    std::function<void(const KavDialogRequest &)> m_onPresent;
};

} // namespace kav::test
