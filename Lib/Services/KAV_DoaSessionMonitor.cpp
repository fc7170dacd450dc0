#include "Lib/Services/KAV_DoaSessionMonitor.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"
#include "Platform/ServerCall.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

#include <algorithm>

namespace kav {

QString KavBlockedCaption(const QString &user)
{
    return QStringLiteral("Blokkert av ") + user;
}

QString KavBlockedText(const QString &user)
{
    return QStringLiteral("Operasjonen din er blokkert av [") + user + QStringLiteral("]. ") +
           QLatin1Char('\n') + QStringLiteral("Vil du prøve på nytt, eller avbryte?");
}

namespace {

// The default report of a failed monitoring logon: a message box on the GUI
// thread, not waited for (the monitor holds no lock, but it must go on
// scanning), and never a second one while the first is open.
void showErrorOnGuiThread(const QString &message)
{
    static std::atomic_bool showing{false};
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning().noquote() << "Session monitor:" << message;
        return;
    }
    if (showing.exchange(true))
        return;
    QMetaObject::invokeMethod(
        app,
        [message] {
            try {
                presentDialog(kavDialogRequest(TMsgDlgType::mtError, message));
            } catch (...) {
                // A failing presenter must not take the event loop down; the
                // next scan reports again.
            }
            showing = false;
        },
        Qt::QueuedConnection);
}

} // namespace

TKavDoaSessionMonitor::TKavDoaSessionMonitor(KavSessionMonitorOptions options)
    : m_options(std::move(options)), m_link(std::make_shared<Link>()),
      m_errorReporter(showErrorOnGuiThread)
{
    m_link->monitor = this;
    if (m_options.moduleName.isEmpty())
        m_options.moduleName =
            QCoreApplication::applicationName() + QStringLiteral(" - Monitor-sesjon");
}

TKavDoaSessionMonitor::~TKavDoaSessionMonitor()
{
    stop();
    // The sessions may outlive the monitor, on threads of their own: their
    // listeners stay, but reach nothing.
    std::lock_guard lock(m_link->mutex);
    m_link->monitor = nullptr;
}

// ---------------------------------------------------------------- registry

namespace {

void fillFromSession(PgSession &session, QString &audsid, LogonData &logon, bool &connected,
                     std::shared_ptr<PgCancelHandle> &cancel)
{
    logon = session.logon();
    connected = session.isConnected();
    audsid.clear();
    cancel.reset();
    if (connected) {
        // The session's id as the server knows it (its process id, which
        // pg_blocking_pids() speaks of); known locally, no round trip.
        audsid = QString::number(session.backendPid());
        cancel = session.cancelHandle();
    }
}

} // namespace

void TKavDoaSessionMonitor::Register(PgSession &session)
{
    Holder fresh;
    fresh.session = &session;
    fillFromSession(session, fresh.audsid, fresh.logon, fresh.connected, fresh.cancel);
    std::lock_guard lock(m_registryMutex);
    for (Holder &h : m_holders) {
        if (h.session == &session) {
            fresh.key = h.key;
            fresh.listenerId = h.listenerId;
            h = std::move(fresh);
            return;
        }
    }
    fresh.key = ++m_nextKey;
    fresh.listenerId = session.addSessionListener(
        [link = m_link, key = fresh.key](PgSession &s, SessionEvent event) {
            std::lock_guard lock(link->mutex);
            if (link->monitor)
                link->monitor->sessionEvent(key, s, event);
        });
    m_holders.push_back(std::move(fresh));
}

void TKavDoaSessionMonitor::sessionEvent(int key, PgSession &session, SessionEvent event)
{
    std::lock_guard lock(m_registryMutex);
    auto it = std::find_if(m_holders.begin(), m_holders.end(),
                           [&](const Holder &h) { return h.key == key; });
    if (it == m_holders.end())
        return;
    if (event == SessionEvent::Destroyed) {
        // Its server process id may soon belong to another session.
        m_holders.erase(it);
        return;
    }
    // A move takes the listener along: the holder follows the session.
    it->session = &session;
    fillFromSession(session, it->audsid, it->logon, it->connected, it->cancel);
}

void TKavDoaSessionMonitor::Unregister(const PgSession &session)
{
    int listenerId = 0;
    {
        std::lock_guard lock(m_registryMutex);
        auto it = std::find_if(m_holders.begin(), m_holders.end(),
                               [&](const Holder &h) { return h.session == &session; });
        if (it == m_holders.end())
            return;
        listenerId = it->listenerId;
        m_holders.erase(it);
    }
    // Only a session that is registered, so one that has not gone.
    session.removeSessionListener(listenerId);
}

void TKavDoaSessionMonitor::Renew(PgSession &session)
{
    Unregister(session);
    Register(session);
}

bool TKavDoaSessionMonitor::stillRegistered(const Holder &holder) const
{
    std::lock_guard lock(m_registryMutex);
    return std::any_of(m_holders.cbegin(), m_holders.cend(), [&](const Holder &h) {
        return h.session == holder.session && h.audsid == holder.audsid && h.connected;
    });
}

std::vector<TKavDoaSessionMonitor::HolderInfo> TKavDoaSessionMonitor::holders() const
{
    std::lock_guard lock(m_registryMutex);
    std::vector<HolderInfo> result;
    for (const Holder &h : m_holders)
        result.push_back({h.session, h.audsid, h.logon.database, h.logon.user, h.connected});
    return result;
}

bool TKavDoaSessionMonitor::isRegistered(const PgSession &session) const
{
    std::lock_guard lock(m_registryMutex);
    return std::any_of(m_holders.cbegin(), m_holders.cend(),
                       [&](const Holder &h) { return h.session == &session; });
}

void TKavDoaSessionMonitor::setAsker(std::shared_ptr<IKavBlockedSessionAsker> asker)
{
    KAV_ASSERT(!isRunning(), "TKavDoaSessionMonitor.setAsker: the monitor is running");
    m_asker = std::move(asker);
}

void TKavDoaSessionMonitor::setErrorReporter(std::function<void(const QString &)> reporter)
{
    KAV_ASSERT(!isRunning(), "TKavDoaSessionMonitor.setErrorReporter: the monitor is running");
    m_errorReporter = std::move(reporter);
}

// ---------------------------------------------------------------- thread

void TKavDoaSessionMonitor::start()
{
    if (m_thread)
        return;
    m_stop = false;
    m_stopSource = std::stop_source();
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("KavSessionMonitor"));
    m_thread->start(QThread::LowPriority);
}

void TKavDoaSessionMonitor::stop()
{
    if (!m_thread)
        return;
    {
        std::lock_guard lock(m_stateMutex);
        m_stop = true;
    }
    m_stateChanged.notify_all();
    // A monitoring session still logging on gives up at once.
    m_stopSource.request_stop();
    if (m_asker)
        m_asker->abort();
    {
        // A server call of the monitor ends at once instead of running out.
        std::lock_guard lock(m_monitoringMutex);
        for (auto &[database, monitoring] : m_monitoring)
            if (monitoring.cancel)
                monitoring.cancel->cancel();
    }
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

bool TKavDoaSessionMonitor::isRunning() const
{
    return m_thread != nullptr;
}

void TKavDoaSessionMonitor::run()
{
    while (!m_stop) {
        ScanResult result = ScanResult::Quiet;
        try {
            result = scan();
        } catch (const std::exception &e) {
            // One bad scan must not end the watch; the next one starts afresh.
            qWarning().noquote() << "Session monitor:" << e.what();
        }
        const auto pause =
            result == ScanResult::Cancelled ? m_options.intervalAfterCancel : m_options.interval;
        std::unique_lock lock(m_stateMutex);
        ++m_scans;
        m_lastPause = pause;
        m_stateChanged.notify_all();
        m_stateChanged.wait_for(lock, pause, [this] { return m_stop.load(); });
    }
    // Leave tidily: the monitoring sessions log off on this thread.
    std::map<QString, Monitoring> monitoring;
    {
        std::lock_guard lock(m_monitoringMutex);
        monitoring.swap(m_monitoring);
    }
    for (auto &[database, m] : monitoring) {
        try {
            if (m.session && m.session->isConnected())
                m.session->disconnect();
        } catch (const std::exception &) {
            // Logging off a monitoring session that lost its server: nothing is lost.
        }
    }
}

quint64 TKavDoaSessionMonitor::scanCount() const
{
    std::lock_guard lock(m_stateMutex);
    return m_scans;
}

bool TKavDoaSessionMonitor::waitForScans(quint64 count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_stateMutex);
    return m_stateChanged.wait_for(lock, timeout, [&] { return m_scans >= count; });
}

std::chrono::milliseconds TKavDoaSessionMonitor::lastPause() const
{
    std::lock_guard lock(m_stateMutex);
    return m_lastPause;
}

std::map<QString, int> TKavDoaSessionMonitor::monitoringSessions() const
{
    std::lock_guard lock(m_monitoringMutex);
    std::map<QString, int> result;
    for (const auto &[database, m] : m_monitoring)
        result[database] = m.pid;
    return result;
}

// ---------------------------------------------------------------- scan

void TKavDoaSessionMonitor::reportError(const QString &message)
{
    if (m_errorReporter)
        m_errorReporter(message);
}

PgSession *TKavDoaSessionMonitor::monitoringSessionFor(const Holder &holder)
{
    {
        std::lock_guard lock(m_monitoringMutex);
        auto it = m_monitoring.find(holder.logon.database);
        if (it != m_monitoring.end())
            return it->second.session.get();
    }
    auto session = std::make_unique<PgSession>(holder.logon);
    session->setModuleName(m_options.moduleName);
    session->setShowsSqlWaitCursor(false);
    session->connect(m_stopSource.get_token());
    Monitoring m;
    m.cancel = session->cancelHandle();
    m.pid = session->backendPid();
    m.session = std::move(session);
    PgSession *result = m.session.get();
    std::lock_guard lock(m_monitoringMutex);
    m_monitoring[holder.logon.database] = std::move(m);
    return result;
}

void TKavDoaSessionMonitor::dropMonitoringSession(const QString &database)
{
    Monitoring dropped;
    {
        std::lock_guard lock(m_monitoringMutex);
        auto it = m_monitoring.find(database);
        if (it == m_monitoring.end())
            return;
        dropped = std::move(it->second);
        m_monitoring.erase(it);
    }
    // Destroyed without logging off: the connection is most likely gone already.
}

void TKavDoaSessionMonitor::noteMonitoringPid(const QString &database, int pid)
{
    std::lock_guard lock(m_monitoringMutex);
    auto it = m_monitoring.find(database);
    if (it != m_monitoring.end())
        it->second.pid = pid;
}

QString TKavDoaSessionMonitor::blockingUser(PgSession &monitoring, const QString &audsid)
{
    ServerCall call(QStringLiteral("kav_session_info"),
                    QStringLiteral("username_of_blocking_session"),
                    QStringLiteral("TKavDoaSessionMonitor.Scan"));
    call.arg(QStringLiteral("AUDSID"), audsid).setReadOnly(true);
    return monitoring.call(call).outValue(QStringLiteral("result")).toString();
}

TKavDoaSessionMonitor::ScanResult TKavDoaSessionMonitor::scan()
{
    std::vector<Holder> watched;
    {
        std::lock_guard lock(m_registryMutex);
        for (const Holder &h : m_holders)
            if (h.connected && !h.audsid.isEmpty())
                watched.push_back(h);
    }

    for (const Holder &holder : watched) {
        if (m_stop)
            return ScanResult::Quiet;
        PgSession *monitoring = nullptr;
        try {
            monitoring = monitoringSessionFor(holder);
            m_logonFailing.erase(holder.logon.database);
        } catch (const EKavError &e) {
            if (m_stop)
                return ScanResult::Quiet; // broken off by stop(): not a failure
            // The session may have gone while the monitor logged on for it
            // (its database dropped with it): nothing to watch, nothing to
            // tell the user. A server that restarts is back before long:
            // only one away for long is worth a word.
            if (stillRegistered(holder)) {
                const auto now = std::chrono::steady_clock::now();
                auto &since = m_logonFailing.try_emplace(holder.logon.database, now).first->second;
                if (now - since >= m_options.logonFailuresQuietFor) {
                    reportError(e.message());
                    since = now;
                }
            }
            continue; // the next scan tries again
        }

        QString user;
        try {
            user = blockingUser(*monitoring, holder.audsid);
        } catch (const EKavError &e) {
            // Typically a lost connection (a server restart): make the
            // monitoring session again on the next pass and go on watching.
            if (!m_stop)
                qWarning().noquote() << "Session monitor:" << e.message();
            dropMonitoringSession(holder.logon.database);
            continue;
        }
        // A connection the server closed while idle (a killed backend) is
        // replaced by the session itself at the next statement.
        noteMonitoringPid(holder.logon.database, monitoring->backendPid());
        if (user.isEmpty())
            continue;
        if (!stillRegistered(holder))
            continue;

        const auto stillBlocked = [&]() {
            try {
                return stillRegistered(holder) &&
                       !blockingUser(*monitoring, holder.audsid).isEmpty();
            } catch (const EKavError &) {
                return true; // cannot tell: leave the question standing
            }
        };
        const KavBlockedAnswer answer =
            m_asker ? m_asker->ask(user, stillBlocked, m_stop) : KavBlockedAnswer::Retry;
        if (m_stop)
            return ScanResult::Quiet;
        if (answer == KavBlockedAnswer::Retry)
            return ScanResult::Retried;

        // The question may have stood for a while: break the call only when
        // it is still the same registered session and it still waits.
        bool blocked = false;
        try {
            blocked =
                stillRegistered(holder) && !blockingUser(*monitoring, holder.audsid).isEmpty();
        } catch (const EKavError &e) {
            qWarning().noquote() << "Session monitor:" << e.message();
            dropMonitoringSession(holder.logon.database);
        }
        if (blocked && holder.cancel)
            holder.cancel->cancel();
        return ScanResult::Cancelled;
    }
    return ScanResult::Quiet;
}

// ---------------------------------------------------------------- process-wide

namespace {

std::mutex globalMonitorMutex;
// Shared with the services' hooks, so a registration that is under way on
// another thread while the monitor stops still finds it alive.
std::shared_ptr<TKavDoaSessionMonitor> globalMonitor;

} // namespace

TKavDoaSessionMonitor *KavSessionMonitor()
{
    std::lock_guard lock(globalMonitorMutex);
    return globalMonitor.get();
}

TKavDoaSessionMonitor &KavStartSessionMonitor(KavSessionMonitorOptions options,
                                              std::shared_ptr<IKavBlockedSessionAsker> asker)
{
    std::lock_guard lock(globalMonitorMutex);
    KAV_ASSERT(!globalMonitor, "KavStartSessionMonitor: the session monitor runs already");
    auto monitor = std::make_shared<TKavDoaSessionMonitor>(std::move(options));
    monitor->setAsker(std::move(asker));
    setKavSessionMonitorHooks({[monitor](PgSession &s) { monitor->Register(s); },
                               [monitor](const PgSession &s) { monitor->Unregister(s); }});
    monitor->start();
    globalMonitor = monitor;
    return *monitor;
}

void KavStopSessionMonitor()
{
    std::shared_ptr<TKavDoaSessionMonitor> monitor;
    {
        std::lock_guard lock(globalMonitorMutex);
        monitor.swap(globalMonitor);
    }
    if (!monitor)
        return;
    setKavSessionMonitorHooks({});
    monitor->stop();
}

} // namespace kav
