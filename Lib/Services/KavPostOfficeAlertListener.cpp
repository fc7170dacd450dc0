#include "Lib/Services/KavPostOfficeAlertListener.h"

#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QCoreApplication>

namespace kav {

KavPostOfficeAlertListener::KavPostOfficeAlertListener(IKAVPostOfficeExPtr postOffice,
                                                       LogonData logon, QObject *parent)
    : KavDbListener(std::move(logon),
                    QCoreApplication::applicationName() + QStringLiteral(" - Varsel"), parent),
      m_postOffice(std::move(postOffice))
{
    KAV_ASSERT(m_postOffice, "KavPostOfficeAlertListener: PostOffice is nil");
}

KavPostOfficeAlertListener::~KavPostOfficeAlertListener()
{
    stop();
}

// The alert travels as a NOTIFY on the channel of that name (sent with
// pg_notify when the announcing transaction commits).
void KavPostOfficeAlertListener::prepare(PgSession &session)
{
    session.execute(QStringLiteral("listen ") +
                        quoteIdentifier(QString::fromLatin1(kPostOfficeAlertName)),
                    QStringLiteral("KavPostOfficeAlertListener.run"));
}

void KavPostOfficeAlertListener::listenOnce(PgSession &session)
{
    // Short waits let a stop be seen promptly.
    const auto step = std::chrono::milliseconds(200);
    const std::optional<PgNotification> n = session.waitForNotification(step);
    if (!n || n->channel != QLatin1String(kPostOfficeAlertName))
        return;
    const QString message = n->payload;
    post([this, message] { deliver(message); });
}

void KavPostOfficeAlertListener::deliver(const QString &message)
{
    try {
        const KavPostOfficeAlertMessage m = KavParsePostOfficeAlert(message);
        m_postOffice->PostEx(m.objectId, m.tableId, m.text, m.operation);
    } catch (const std::exception &e) {
        // Nobody waits for this post; an error here must not cross the event loop.
        emit errorOccurred(KavErrorText(e));
    }
}

} // namespace kav
