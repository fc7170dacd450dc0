/*
 * Throttles the "anything unsaved?" question. Check returns the stored answer until more than the
 * interval has passed since the last real check, and only then asks once through `ask`. Every
 * comparison uses the clock set by SetClock; the constructor installs the default clock and starts
 * the interval.
 */
#include "Viewers/Common/KavModifiedCheck.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"

namespace kav {

TKavModifiedCheck::TKavModifiedCheck()
{
    SetClock({});
}

void TKavModifiedCheck::SetClock(Clock clock)
{
    // An empty clock falls back to steady_clock::now, and restarting m_lastCheck keeps later
    // comparisons on the new clock.
    m_clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
    m_lastCheck = m_clock();
}

TKavModifiedCheck::Outcome TKavModifiedCheck::Check(bool connected,
                                                    const std::function<bool()> &sessionBusy,
                                                    const std::function<bool()> &ask,
                                                    QString *error)
{
    const auto now = m_clock();
    // The comparison is strict: with 2000 ms and the last check at t=0, calls at t=1500 and t=2000
    // stay Cached, and t=2001 asks.
    if (now - m_lastCheck <= m_interval)
        return Outcome::Cached;
    // A search holds the session until it is back from its loan; asking now
    // would be refused, and that says nothing about the connection.
    if (connected && sessionBusy && sessionBusy())
        return Outcome::Cached;
    // This is set before asking, so a failed question also waits a full interval.
    m_lastCheck = now;
    if (!connected) {
        m_modified = false;
        return Outcome::Checked;
    }
    try {
        m_modified = ask();
        return Outcome::Checked;
    } catch (const DatabaseError &e) {
        if (e.kind() != DbErrorKind::ConnectionLost && e.kind() != DbErrorKind::NotConnected)
            return Outcome::Cached;
        if (error)
            *error = e.message();
        m_modified = false;
        return Outcome::ConnectionLost;
    } catch (const std::exception &) {
        return Outcome::Cached;
    }
}

} // namespace kav
