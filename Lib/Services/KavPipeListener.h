#pragma once

#include "Platform/PgSession.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kav {

// Reads the messages of one database pipe (orafce's dbms_pipe) on a
// connection and a thread of its own, and hands each message, as the list of
// its items, to the thread that owns this object (signal `received`, queued).
// Items arrive as double (numbers), QString (texts), QDate, QDateTime or
// QByteArray. A lost connection is made again after a pause.
class KavPipeListener : public QObject
{
    Q_OBJECT
public:
    KavPipeListener(LogonData logon, QString pipeName, QObject *parent = nullptr);
    ~KavPipeListener() override;

    void setModuleName(const QString &name) { m_moduleName = name; }
    void setReconnectDelay(std::chrono::milliseconds delay) { m_reconnectDelay = delay; }
    const QString &pipeName() const { return m_pipeName; }

    void start();
    // Breaks the wait and ends the thread; returns when it has ended.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

signals:
    // Listening (after each connect).
    void listening();
    void received(const QVariantList &items);
    void errorOccurred(const QString &message);

private:
    void run();
    QVariantList readItems(PgSession &session);
    bool pause();

    LogonData m_logon;
    QString m_pipeName;
    QString m_moduleName;
    std::chrono::milliseconds m_reconnectDelay{5000};
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    std::stop_source m_connectStop; // breaks off a logon under way
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::shared_ptr<PgCancelHandle> m_cancel;
};

} // namespace kav
