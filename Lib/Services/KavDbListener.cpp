#include "Lib/Services/KavDbListener.h"

#include "Lib/Services/KavThreadMessages.h"

namespace kav {

KavDbListener::KavDbListener(LogonData logon, QString moduleName, QObject *parent)
    : QObject(parent), m_logon(std::move(logon)), m_moduleName(std::move(moduleName))
{}

KavDbListener::~KavDbListener()
{
    stop();
}

void KavDbListener::start()
{
    if (isRunning())
        return;
    m_worker = std::make_unique<KavWorker>(QStringLiteral("KavListener"));
    // The stop breaks a wait on the server; a wait that had not begun ends
    // by itself after its short step.
    m_worker->setBreaker([this] { breakWait(); });
    m_worker->start([this](std::stop_token stop) { run(stop); }, {}, this);
}

void KavDbListener::breakWait()
{
    std::lock_guard lock(m_cancelMutex);
    // A cancel could end the wait before the wake reaches it, and leave the
    // wake in the pipe for nobody.
    if (m_cancel && !m_waking)
        m_cancel->cancel();
}

void KavDbListener::stop()
{
    if (!m_worker)
        return;
    std::unique_ptr<PgSession> waker;
    {
        std::lock_guard lock(m_cancelMutex);
        waker = std::move(m_waker);
        m_waking = waker != nullptr;
    }
    // The stop is asked for first, so that the woken wait sees it.
    m_worker->requestStop();
    if (waker) {
        bool woke = false;
        try {
            waker->claimThread();
            // A lost one is not logged on again here: a stop must be prompt,
            // also while the server is away.
            if (waker->checkConnection()) {
                waker->execute(wakeStatement());
                woke = true;
            }
        } catch (const std::exception &) {
            // A lost second session: the cancel below does it, a little later.
        }
        {
            std::lock_guard lock(m_cancelMutex);
            m_waking = false;
        }
        if (!woke)
            breakWait();
        waker.reset();
    }
    m_worker->wait();
}

void KavDbListener::post(std::function<void()> call)
{
    // `this` lives until stop() has joined the thread that posts.
    KavPostTo(this, std::move(call));
}

void KavDbListener::setCancel(std::shared_ptr<PgCancelHandle> cancel)
{
    std::lock_guard lock(m_cancelMutex);
    m_cancel = std::move(cancel);
}

void KavDbListener::connectWaker(std::stop_token stop)
{
    if (wakeStatement().text().isEmpty())
        return;
    {
        std::lock_guard lock(m_cancelMutex);
        if (m_waker)
            return;
    }
    auto waker = std::make_unique<PgSession>(m_logon);
    waker->setModuleName(m_moduleName);
    waker->setShowsSqlWaitCursor(false);
    try {
        waker->connect(stop);
    } catch (const DatabaseError &) {
        // Without it the stop cancels, as it does before the waker is ready.
        return;
    }
    // Whoever stops the listener uses it on his own thread.
    waker->releaseThread();
    std::lock_guard lock(m_cancelMutex);
    m_waker = std::move(waker);
}

void KavDbListener::dropWaker()
{
    std::unique_ptr<PgSession> waker;
    std::lock_guard lock(m_cancelMutex);
    waker = std::move(m_waker);
}

void KavDbListener::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        try {
            PgSession session(m_logon);
            session.setModuleName(m_moduleName);
            session.setShowsSqlWaitCursor(false);
            session.connect(stop); // a stop breaks off a logon under way
            setCancel(session.cancelHandle());
            prepare(session);
            connectWaker(stop);
            post([this] { emit listening(); });
            while (!stop.stop_requested())
                listenOnce(session);
            dropWaker();
            setCancel(nullptr);
            session.disconnect();
        } catch (const std::exception &e) {
            dropWaker();
            setCancel(nullptr);
            if (stop.stop_requested())
                break; // the stop broke the wait: not an error
            const QString text = KavErrorText(e);
            post([this, text] { emit errorOccurred(text); });
            if (!KavWorker::pauseFor(stop, m_reconnectDelay))
                break;
        }
    }
}

} // namespace kav
