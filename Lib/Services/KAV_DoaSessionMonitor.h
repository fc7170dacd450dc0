#pragma once

#include "Platform/PgSession.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class QThread;

namespace kav {

// The user's answer when another user blocks one of the program's sessions.
enum class KavBlockedAnswer { Retry, Cancel };

// Asks the user about a blocked session. Called on the monitor thread; the
// question itself must be shown on the GUI thread. ask() returns Retry
// without asking when `stop` becomes set, or when `stillBlocked` answers
// false before the question was shown.
class IKavBlockedSessionAsker
{
public:
    virtual ~IKavBlockedSessionAsker() = default;
    virtual KavBlockedAnswer ask(const QString &user, const std::function<bool()> &stillBlocked,
                                 const std::atomic_bool &stop) = 0;
    // Wakes an ask() that is waiting (the monitor is stopping).
    virtual void abort() {}
};

// Caption and text of the question, as the monitor asks it.
QString KavBlockedCaption(const QString &user);
QString KavBlockedText(const QString &user);

struct KavSessionMonitorOptions
{
    std::chrono::milliseconds interval{10000};            // between scans
    std::chrono::milliseconds intervalAfterCancel{30000}; // after the user cancelled
    // A monitoring logon that fails (the server restarting, say) is tried
    // again at the next scan without a word; only a server away this long
    // is reported, once per so long. The user's own actions meanwhile say
    // what they need in their own windows.
    std::chrono::milliseconds logonFailuresQuietFor{120000};
    // Module name of the monitoring sessions; empty: application name + " - Monitor-sesjon".
    QString moduleName;
};

// Watches registered sessions for locks held by other users. A thread of
// lower priority scans every `interval`: for each registered, connected
// session it asks the server, through a monitoring session of its own per
// database, which user blocks it ("kav_session_info.username_of_blocking_session").
// When one does, it asks the user (Retry/Cancel, one question per scan) and on
// Cancel breaks the blocked call, if the server still reports it blocked.
//
// A registered session is followed through its own listener
// (PgSession::addSessionListener): it is watched from whenever it connects,
// however it was logged on, left alone while it is not connected, and taken
// out of the registry when it goes, also when nobody unregistered it.
//
// The registry is guarded by one lock that is never held while the monitor
// logs on, asks the server or asks the user: a scan works on a copy. What
// the monitor keeps of a session is its identity, logon data, server process
// id and cancel handle, never a reference it would use after unregistering.
class TKavDoaSessionMonitor
{
public:
    explicit TKavDoaSessionMonitor(KavSessionMonitorOptions options = {});
    ~TKavDoaSessionMonitor();
    TKavDoaSessionMonitor(const TKavDoaSessionMonitor &) = delete;
    TKavDoaSessionMonitor &operator=(const TKavDoaSessionMonitor &) = delete;

    // Called on the thread that uses the session. A session that is not
    // connected is recorded, and watched once it connects.
    void Register(PgSession &session);
    void Unregister(const PgSession &session);
    void Renew(PgSession &session);

    // The question to the user; by default none is asked (Retry).
    void setAsker(std::shared_ptr<IKavBlockedSessionAsker> asker);
    // Where a failed logon of a monitoring session is reported (on the monitor
    // thread; must not wait for the user). By default it is shown in a message
    // box on the GUI thread, one at a time.
    void setErrorReporter(std::function<void(const QString &message)> reporter);

    void start();
    // Stops the thread and waits for it; breaks a server call or an
    // unanswered question of the monitor instead of waiting it out.
    void stop();
    bool isRunning() const;

    // --- inspection -------------------------------------------------------
    struct HolderInfo
    {
        const PgSession *session;
        QString audsid; // the server process id as text; empty when not connected
        QString database;
        QString user;
        bool connected;
    };
    std::vector<HolderInfo> holders() const;
    bool isRegistered(const PgSession &session) const;
    // The monitoring sessions made so far: logon database -> server process id.
    std::map<QString, int> monitoringSessions() const;
    quint64 scanCount() const;
    // Waits until at least `count` scans have ended; false on timeout.
    bool waitForScans(quint64 count, std::chrono::milliseconds timeout) const;
    // The pause chosen after the last scan.
    std::chrono::milliseconds lastPause() const;

private:
    struct Holder
    {
        int key = 0;        // names the holder to the session's listener
        int listenerId = 0; // that listener, on the session
        const PgSession *session = nullptr;
        QString audsid;
        LogonData logon;
        bool connected = false;
        std::shared_ptr<PgCancelHandle> cancel;
    };
    struct Monitoring
    {
        std::unique_ptr<PgSession> session;
        std::shared_ptr<PgCancelHandle> cancel;
        int pid = 0;
    };
    enum class ScanResult { Quiet, Retried, Cancelled };

    // What the sessions' listeners hold of the monitor: cut when it goes, so
    // a session that outlives it tells nobody.
    struct Link
    {
        std::mutex mutex;
        TKavDoaSessionMonitor *monitor = nullptr;
    };
    void sessionEvent(int key, PgSession &session, SessionEvent event);

    void run();
    ScanResult scan();
    PgSession *monitoringSessionFor(const Holder &holder);
    void noteMonitoringPid(const QString &database, int pid);
    void dropMonitoringSession(const QString &database);
    QString blockingUser(PgSession &monitoring, const QString &audsid);
    bool stillRegistered(const Holder &holder) const;
    void reportError(const QString &message);

    KavSessionMonitorOptions m_options;

    mutable std::mutex m_registryMutex;
    std::vector<Holder> m_holders; // in registration order
    int m_nextKey = 0;
    std::shared_ptr<Link> m_link;

    // Made and used on the monitor thread only; m_monitoringMutex guards the
    // map's shape for inspection and stop().
    mutable std::mutex m_monitoringMutex;
    std::map<QString, Monitoring> m_monitoring;
    // Per database, since when its monitoring logon has failed (or was last
    // reported failing); monitor thread only.
    std::map<QString, std::chrono::steady_clock::time_point> m_logonFailing;

    std::shared_ptr<IKavBlockedSessionAsker> m_asker;
    std::function<void(const QString &)> m_errorReporter;

    QThread *m_thread = nullptr;
    std::atomic_bool m_stop{false};
    std::stop_source m_stopSource; // breaks off a logon of a monitoring session
    mutable std::mutex m_stateMutex;
    mutable std::condition_variable m_stateChanged;
    quint64 m_scans = 0;
    std::chrono::milliseconds m_lastPause{0};
};

// The process-wide monitor: started by the application at start-up, which
// also connects it to the database services (every services object then
// registers its session), and stopped at shutdown.
TKavDoaSessionMonitor *KavSessionMonitor();
TKavDoaSessionMonitor &KavStartSessionMonitor(KavSessionMonitorOptions options = {},
                                              std::shared_ptr<IKavBlockedSessionAsker> asker = {});
void KavStopSessionMonitor();

} // namespace kav
