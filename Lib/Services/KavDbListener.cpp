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
    m_worker->setBreaker([this] {
        std::lock_guard lock(m_cancelMutex);
        if (m_cancel)
            m_cancel->cancel();
    });
    m_worker->start([this](std::stop_token stop) { run(stop); }, {}, this);
}

void KavDbListener::stop()
{
    if (m_worker)
        m_worker->cancelAndWait();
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
            post([this] { emit listening(); });
            while (!stop.stop_requested())
                listenOnce(session);
            setCancel(nullptr);
            session.disconnect();
        } catch (const std::exception &e) {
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
