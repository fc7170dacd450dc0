#include "Lib/Services/KavPipeListener.h"

#include "Platform/KavExceptions.h"

#include <QCoreApplication>

namespace kav {

namespace {

// orafce's item types, as kav_background.receive_message answers them.
enum ItemType { Number = 9, Text = 11, Date = 12, Timestamp = 13, Bytes = 23, Record = 24 };

const QString kOrigin = QStringLiteral("KavPipeListener.run");

} // namespace

KavPipeListener::KavPipeListener(LogonData logon, QString pipeName, QObject *parent)
    : KavDbListener(std::move(logon),
                    QCoreApplication::applicationName() + QStringLiteral(" - Framdrift"), parent),
      m_pipeName(std::move(pipeName))
{
    KAV_ASSERT(!m_pipeName.isEmpty(), "KavPipeListener: no pipe name");
}

KavPipeListener::~KavPipeListener()
{
    stop();
}

QVariantList KavPipeListener::itemsOf(const PgResult &r)
{
    QVariantList items;
    for (int row = 0; row < r.rowCount(); ++row) {
        const int type = r.value(row, 0).toInt();
        QString text = r.text(row, 1);
        switch (type) {
        case Number: items.append(text.toDouble()); break;
        case Date: items.append(QDate::fromString(text, Qt::ISODate)); break;
        case Timestamp:
            items.append(QDateTime::fromString(
                text.left(19).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODate));
            break;
        case Bytes: items.append(QByteArray::fromBase64(text.toLatin1())); break;
        case Text:
        case Record:
        default: items.append(text); break;
        }
    }
    return items;
}

SqlStatement KavPipeListener::wakeStatement() const
{
    return SqlStatement(QStringLiteral("select kav_background.wake_listener(:pipe)"),
                        QStringLiteral("KavPipeListener.stop"))
        .bind(QStringLiteral("pipe"), m_pipeName);
}

void KavPipeListener::listenOnce(PgSession &session)
{
    // Short waits bound how long a stop takes that comes before the second
    // session is ready, when only the cancel can break the wait. The server
    // answers the pipe only to a session of the user whose job it is.
    const QVariantList items = itemsOf(session.execute(
        SqlStatement(QStringLiteral("select item_type, item from "
                                    "kav_background.receive_message(:pipe, :timeout)"),
                     kOrigin)
            .bind(QStringLiteral("pipe"), m_pipeName)
            .bind(QStringLiteral("timeout"), int(m_waitStep.count()))));
    // Nothing came in the wait, or a wake did: from this listener's stop, or
    // one left over from an earlier listener's on the same pipe.
    if (items.isEmpty())
        return;
    post([this, items] { emit received(items); });
}

} // namespace kav
