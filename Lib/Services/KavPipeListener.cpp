#include "Lib/Services/KavPipeListener.h"

#include "Platform/KavExceptions.h"

#include <QCoreApplication>

namespace kav {

namespace {

// orafce's item types.
enum ItemType {
    NoMoreItems = 0,
    Number = 9,
    Text = 11,
    Date = 12,
    Timestamp = 13,
    Bytes = 23,
    Record = 24
};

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

QVariantList KavPipeListener::readItems(PgSession &session)
{
    // One round trip per item: the type is read first (the sub-select is not
    // merged into the outer one), then only the matching unpack runs.
    static const QString sql =
        QStringLiteral("select x.t, case x.t"
                       " when 9 then dbms_pipe.unpack_message_number()::text"
                       " when 11 then dbms_pipe.unpack_message_text()"
                       " when 12 then dbms_pipe.unpack_message_date()::text"
                       " when 13 then dbms_pipe.unpack_message_timestamp()::text"
                       " when 23 then encode(dbms_pipe.unpack_message_bytea(), 'base64')"
                       " when 24 then dbms_pipe.unpack_message_record()::text"
                       " end"
                       " from (select dbms_pipe.next_item_type() as t offset 0) x");
    QVariantList items;
    for (;;) {
        const PgResult r = session.execute(sql, kOrigin);
        const int type = r.value(0, 0).toInt();
        const QString text = r.text(0, 1);
        switch (type) {
        case NoMoreItems: return items;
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
        if (type != Number && type != Text && type != Date && type != Timestamp && type != Bytes &&
            type != Record)
            return items; // an item we cannot unpack ends the message
    }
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
    // session is ready, when only the cancel can break the wait.
    const PgResult r = session.execute(
        SqlStatement(QStringLiteral("select dbms_pipe.receive_message(:pipe, :timeout)"), kOrigin)
            .bind(QStringLiteral("pipe"), m_pipeName)
            .bind(QStringLiteral("timeout"), int(m_waitStep.count())));
    if (r.value(0, 0).toInt() != 0)
        return; // timed out
    const QVariantList items = readItems(session);
    // A wake: from this listener's stop, or one left over from an earlier
    // listener's on the same pipe.
    if (items.isEmpty())
        return;
    post([this, items] { emit received(items); });
}

} // namespace kav
