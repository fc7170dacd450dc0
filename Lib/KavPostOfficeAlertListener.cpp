/*
 * Listens on a thread of its own for the post office alert and hands each message to the post
 * office on the object's own thread. start runs run on that thread: it connects a session from the
 * logon, registers for the alert, then waits in short rounds and queues each message to deliver. A
 * failure is reported through errorOccurred, and after the reconnect delay a new session is made.
 * stop sets the flag under the mutex, cancels the statement under way through the shared cancel
 * handle, wakes the pause and joins; the destructor calls stop.
 */
#include "Lib/KavPostOfficeAlertListener.h"

#include "Lib/KavExceptions.h"

#include <QCoreApplication>

namespace kav {

KavPostOfficeAlertListener::KavPostOfficeAlertListener(IKAVPostOfficeExPtr postOffice, LogonData logon,
                                                       QObject *parent)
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
    // A second start while the thread runs does nothing; once stop has joined it, start may run a
    // new one.
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void KavPostOfficeAlertListener::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // The handle is set and reset under this same mutex, so a cancel only reaches a session
        // the reading thread still holds.
        if (m_cancel)
            m_cancel->cancel();
    }
    m_wake.notify_all();
    m_thread.join();
}

// Waits the reconnect delay; false when told to stop meanwhile.
bool KavPostOfficeAlertListener::pause()
{
    std::unique_lock lock(m_mutex);
    // wait_for with a predicate returns true once m_stop is set, so the negation gives false on a
    // stop and true when the delay runs out.
    return !m_wake.wait_for(lock, m_reconnectDelay, [this] { return m_stop.load(); });
}

void KavPostOfficeAlertListener::run()
{
    // Short waits on the server bound how long a stop that races with the
    // start of a wait (and so is not seen by the server) can take.
    const double waitSeconds = 2.0;
    const QString name = QString::fromLatin1(kPostOfficeAlertName);
    while (!m_stop) {
        try {
            PgSession session(m_logon);
            session.setModuleName(m_moduleName);
            session.connect();
            {
                std::lock_guard lock(m_mutex);
                // Published only after connect returns, so a stop during the logon is seen by the
                // loop's m_stop check, not by a cancel.
                m_cancel = session.cancelHandle();
            }
            session.execute(SqlStatement(QStringLiteral("select dbms_alert.register(:name)"),
                                         QStringLiteral("KavPostOfficeAlertListener.run"))
                                .bind(QStringLiteral("name"), name));
            QMetaObject::invokeMethod(this, [this] { emit listening(); }, Qt::QueuedConnection);
            while (!m_stop) {
                const PgResult r = session.execute(
                    SqlStatement(QStringLiteral("select message, status from dbms_alert.waitone(:name, :timeout)"),
                                 QStringLiteral("KavPostOfficeAlertListener.run"))
                        .bind(QStringLiteral("name"), name)
                        .bind(QStringLiteral("timeout"), waitSeconds));
                // Only one row with status 0 is delivered; any other result goes back to waiting.
                if (r.rowCount() == 1 && r.value(0, 1).toInt() == 0) {
                    const QString message = r.text(0, 0);
                    // Queued, so deliver and PostEx run on the object's thread, not on the
                    // listener's.
                    QMetaObject::invokeMethod(this, [this, message] { deliver(message); },
                                              Qt::QueuedConnection);
                }
            }
            {
                std::lock_guard lock(m_mutex);
                m_cancel.reset();
            }
            // orafce keeps registrations in shared memory: leave tidily.
            session.execute(QStringLiteral("select dbms_alert.removeall()"),
                            QStringLiteral("KavPostOfficeAlertListener.run"));
            session.disconnect();
        } catch (const std::exception &e) {
            {
                std::lock_guard lock(m_mutex);
                m_cancel.reset();
            }
            // With m_stop set, the exception is taken as the one stop's cancel raised, and the
            // loop ends without reporting it.
            if (m_stop)
                break; // the stop broke the wait: not an error
            const auto *kavError = dynamic_cast<const EKavError *>(&e);
            const QString text = kavError ? kavError->message() : QString::fromLocal8Bit(e.what());
            QMetaObject::invokeMethod(this, [this, text] { emit errorOccurred(text); }, Qt::QueuedConnection);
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
