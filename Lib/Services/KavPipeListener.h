#pragma once

#include "Lib/Services/KavDbListener.h"

#include <QString>
#include <QVariantList>

namespace kav {

// Reads the messages of one job's progress pipe (orafce's dbms_pipe, through
// kav_background.receive_message, which opens it to its own user only) on a
// connection and a thread of its own, and hands each message, as the list of
// its items, to the thread that owns this object (signal `received`, queued).
// Items arrive as double (numbers), QString (texts), QDate, QDateTime or
// QByteArray. A lost connection is made again after a pause. A message with
// no items is how a stop wakes the wait (kav_background.wake_listener): it is
// never handed on.
class KavPipeListener : public KavDbListener
{
    Q_OBJECT
public:
    KavPipeListener(LogonData logon, QString pipeName, QObject *parent = nullptr);
    ~KavPipeListener() override;

    const QString &pipeName() const { return m_pipeName; }
    // The longest single wait on the pipe (1 s unless set; set before start).
    void setWaitStep(std::chrono::seconds step) { m_waitStep = step; }

signals:
    void received(const QVariantList &items);

private:
    void listenOnce(PgSession &session) override;
    SqlStatement wakeStatement() const override;
    static QVariantList itemsOf(const PgResult &r);

    QString m_pipeName;
    std::chrono::seconds m_waitStep{1};
};

} // namespace kav
