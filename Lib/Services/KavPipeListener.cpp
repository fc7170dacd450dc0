#include "Lib/Services/KavPipeListener.h"

#include "Lib/Services/KavThreadMessages.h"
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
    : QObject(parent), m_logon(std::move(logon)), m_pipeName(std::move(pipeName)),
      m_moduleName(QCoreApplication::applicationName() + QStringLiteral(" - Framdrift"))
{
    KAV_ASSERT(!m_pipeName.isEmpty(), "KavPipeListener: no pipe name");
}

KavPipeListener::~KavPipeListener()
{
    stop();
}

void KavPipeListener::start()
{
    if (m_thread.joinable())
        return;
    m_stop = false;
    m_connectStop = std::stop_source();
    m_thread = std::thread([this] { run(); });
}

void KavPipeListener::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_cancel)
            m_cancel->cancel();
    }
    m_wake.notify_all();
    m_connectStop.request_stop();
    m_thread.join();
}

bool KavPipeListener::pause()
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, m_reconnectDelay, [this] { return m_stop.load(); });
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

void KavPipeListener::run()
{
    // Short waits bound how long a stop that races with the start of a wait takes.
    const int waitSeconds = 1;
    while (!m_stop) {
        try {
            PgSession session(m_logon);
            session.setModuleName(m_moduleName);
            session.setShowsSqlWaitCursor(false);
            session.connect(m_connectStop.get_token());
            {
                std::lock_guard lock(m_mutex);
                m_cancel = session.cancelHandle();
            }
            QMetaObject::invokeMethod(
                this, [this] { emit listening(); }, Qt::QueuedConnection);
            while (!m_stop) {
                const PgResult r = session.execute(
                    SqlStatement(
                        QStringLiteral("select dbms_pipe.receive_message(:pipe, :timeout)"),
                        kOrigin)
                        .bind(QStringLiteral("pipe"), m_pipeName)
                        .bind(QStringLiteral("timeout"), waitSeconds));
                if (r.value(0, 0).toInt() != 0)
                    continue; // timed out
                const QVariantList items = readItems(session);
                QMetaObject::invokeMethod(
                    this, [this, items] { emit received(items); }, Qt::QueuedConnection);
            }
            {
                std::lock_guard lock(m_mutex);
                m_cancel.reset();
            }
            session.disconnect();
        } catch (const std::exception &e) {
            {
                std::lock_guard lock(m_mutex);
                m_cancel.reset();
            }
            if (m_stop)
                break; // the stop broke the wait: not an error
            const QString text = KavErrorText(e);
            QMetaObject::invokeMethod(
                this, [this, text] { emit errorOccurred(text); }, Qt::QueuedConnection);
            if (!pause())
                break;
        }
    }
}

} // namespace kav
