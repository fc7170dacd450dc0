#pragma once

// The throttled answer of an editing viewer to "is anything unsaved?".
// Action-update handlers ask it very often; the real question goes to the
// database at most once per interval, and in between the last answer stands.
// The clock is a steady clock that tests replace.

#include <QString>

#include <chrono>
#include <functional>

namespace kav {

class TKavModifiedCheck
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // What a check did.
    enum class Outcome {
        Cached,        // the last answer stands (within the interval, the session
                       // lent to a search, or a failure that is not a lost connection)
        Checked,       // asked (or, not connected, answered false)
        ConnectionLost // the question found the connection gone; the answer is false
    };

    // The interval starts now.
    TKavModifiedCheck();

    // Replaces the clock (null: the steady clock) and starts the interval anew.
    void SetClock(Clock clock);
    std::chrono::steady_clock::time_point Now() const { return m_clock(); }

    std::chrono::milliseconds Interval() const { return m_interval; }
    void SetInterval(std::chrono::milliseconds interval) { m_interval = interval; }

    bool Modified() const { return m_modified; }
    void SetModified(bool value) { m_modified = value; }

    // The last real check (or the start).
    std::chrono::steady_clock::time_point LastCheck() const { return m_lastCheck; }

    // Answers Modified(), asking `ask` only when the interval has passed
    // since the last real check. When connected and `sessionBusy` says the
    // session is out with a search, the cached answer stands and the next
    // call asks again. The interval restarts at every real check, also when
    // not connected (then the answer is false without asking). An error of
    // `ask` that is a lost connection makes the answer false and the outcome
    // ConnectionLost (with the error's text in *error); any other error
    // leaves the cached answer.
    Outcome Check(bool connected, const std::function<bool()> &sessionBusy,
                  const std::function<bool()> &ask, QString *error = nullptr);

private:
    Clock m_clock;
    std::chrono::milliseconds m_interval{2000};
    std::chrono::steady_clock::time_point m_lastCheck;
    bool m_modified = false;
};

} // namespace kav
