#pragma once

#include "Lib/Services/KAV_Postoffice.h"
#include "Lib/Services/KavPostOfficeAlert.h"
#include "Platform/PgSession.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kav {

// Listens for the alert "kav_postoffice_alert" on a connection and a thread
// of its own and posts each alert to the post office on the thread that owns
// this object (the main thread), as PostEx. The server announces a change with
// pg_notify('kav_postoffice_alert', text) in the changing transaction, so only
// committed changes arrive, in commit order. A lost connection is made again
// after a pause. Nothing starts it by itself: the owner calls start().
class KavPostOfficeAlertListener : public QObject
{
    Q_OBJECT
public:
    KavPostOfficeAlertListener(IKAVPostOfficeExPtr postOffice, LogonData logon,
                               QObject *parent = nullptr);
    ~KavPostOfficeAlertListener() override;

    void setModuleName(const QString &name) { m_moduleName = name; }
    // Pause before a lost or refused connection is tried again.
    void setReconnectDelay(std::chrono::milliseconds delay) { m_reconnectDelay = delay; }

    void start();
    // Ends the thread; returns when it has ended.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

signals:
    // The listener is registered for the alert (after each connect).
    void listening();
    // A message could not be read or posted, or the connection failed.
    void errorOccurred(const QString &message);

private:
    void run();
    void deliver(const QString &message);
    bool pause();

    IKAVPostOfficeExPtr m_postOffice;
    LogonData m_logon;
    QString m_moduleName;
    std::chrono::milliseconds m_reconnectDelay{5000};
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    std::stop_source m_connectStop; // breaks off a logon under way
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

} // namespace kav
