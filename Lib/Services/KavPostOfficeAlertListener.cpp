#include "Lib/Services/KavPostOfficeAlertListener.h"

#include "Platform/KavExceptions.h"

#include <QCoreApplication>

namespace kav {

KavPostOfficeAlertListener::KavPostOfficeAlertListener(IKAVPostOfficeExPtr postOffice,
                                                       LogonData logon, QObject *parent)
    : QObject(parent), m_postOffice(std::move(postOffice)), m_logon(std::move(logon)),
      m_moduleName(QCoreApplication::applicationName() + QStringLiteral(" - Varsel"))
{
    KAV_ASSERT(m_postOffice, "KavPostOfficeAlertListener: PostOffice is nil");
}

KavPostOfficeAlertListener::~KavPostOfficeAlertListener()
{
    stop();
}

void KavPostOfficeAlertListener::start()
{
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_connectStop = std::stop_source();
    m_thread = std::thread([this] { run(); });
}

void KavPostOfficeAlertListener::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_connectStop.request_stop();
    m_thread.join();
}

// Waits the reconnect delay; false when told to stop meanwhile.
bool KavPostOfficeAlertListener::pause()
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, m_reconnectDelay, [this] { return m_stop.load(); });
}

void KavPostOfficeAlertListener::run()
{
    // The alert travels as a NOTIFY on the channel of that name (sent with
    // pg_notify when the announcing transaction commits). Short waits let a
    // stop be seen promptly.
    const auto step = std::chrono::milliseconds(200);
    const QString channel = QString::fromLatin1(kPostOfficeAlertName);
    while (!m_stop) {
        try {
            PgSession session(m_logon);
            session.setModuleName(m_moduleName);
            session.setShowsSqlWaitCursor(false);
            session.connect(m_connectStop.get_token());
            session.execute(QStringLiteral("listen ") + quoteIdentifier(channel),
                            QStringLiteral("KavPostOfficeAlertListener.run"));
            QMetaObject::invokeMethod(
                this, [this] { emit listening(); }, Qt::QueuedConnection);
            while (!m_stop) {
                const std::optional<PgNotification> n = session.waitForNotification(step);
                if (!n || n->channel != channel)
                    continue;
                const QString message = n->payload;
                QMetaObject::invokeMethod(
                    this, [this, message] { deliver(message); }, Qt::QueuedConnection);
            }
            session.disconnect();
        } catch (const std::exception &e) {
            if (m_stop)
                break;
            const auto *kavError = dynamic_cast<const EKavError *>(&e);
            const QString text = kavError ? kavError->message() : QString::fromLocal8Bit(e.what());
            QMetaObject::invokeMethod(
                this, [this, text] { emit errorOccurred(text); }, Qt::QueuedConnection);
            if (!pause())
                break;
        }
    }
}

void KavPostOfficeAlertListener::deliver(const QString &message)
{
    try {
        const KavPostOfficeAlertMessage m = KavParsePostOfficeAlert(message);
        m_postOffice->PostEx(m.objectId, m.tableId, m.text, m.operation);
    } catch (const EKavError &e) {
        // Nobody waits for this post; an error here must not cross the event loop.
        emit errorOccurred(e.message());
    } catch (const std::exception &e) {
        emit errorOccurred(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace kav
