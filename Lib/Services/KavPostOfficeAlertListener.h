#pragma once

#include "Lib/Services/KAV_Postoffice.h"
#include "Lib/Services/KavDbListener.h"
#include "Lib/Services/KavPostOfficeAlert.h"

#include <QString>

namespace kav {

// Listens for the alert "kav_postoffice_alert" on a connection and a thread
// of its own and posts each alert to the post office on the thread that owns
// this object (the main thread), as PostEx. The server announces a change with
// pg_notify('kav_postoffice_alert', text) in the changing transaction, so only
// committed changes arrive, in commit order. A lost connection is made again
// after a pause. Nothing starts it by itself: the owner calls start().
class KavPostOfficeAlertListener : public KavDbListener
{
    Q_OBJECT
public:
    KavPostOfficeAlertListener(IKAVPostOfficeExPtr postOffice, LogonData logon,
                               QObject *parent = nullptr);
    ~KavPostOfficeAlertListener() override;

private:
    void prepare(PgSession &session) override;
    void listenOnce(PgSession &session) override;
    void deliver(const QString &message);

    IKAVPostOfficeExPtr m_postOffice;
};

} // namespace kav
