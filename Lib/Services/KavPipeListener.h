#pragma once

#include "Lib/Services/KavDbListener.h"

#include <QString>
#include <QVariantList>

namespace kav {

// Reads the messages of one database pipe (orafce's dbms_pipe) on a
// connection and a thread of its own, and hands each message, as the list of
// its items, to the thread that owns this object (signal `received`, queued).
// Items arrive as double (numbers), QString (texts), QDate, QDateTime or
// QByteArray. A lost connection is made again after a pause.
class KavPipeListener : public KavDbListener
{
    Q_OBJECT
public:
    KavPipeListener(LogonData logon, QString pipeName, QObject *parent = nullptr);
    ~KavPipeListener() override;

    const QString &pipeName() const { return m_pipeName; }

signals:
    void received(const QVariantList &items);

private:
    void listenOnce(PgSession &session) override;
    QVariantList readItems(PgSession &session);

    QString m_pipeName;
};

} // namespace kav
