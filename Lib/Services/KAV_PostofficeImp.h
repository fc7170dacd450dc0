#pragma once

#include "Lib/Services/KAV_Postoffice.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace kav {

// The post office of the client: mailboxes per key, in the order the keys
// were first subscribed, each key's mailboxes in subscription order.
// Main thread only.
class TKAVPostOffice : public IKAVPostOfficeEx
{
public:
    TKAVPostOffice() = default;
    ~TKAVPostOffice() override = default;

    int Subscribe(const IKAVMailboxPtr &mailbox, int key) override;
    void SubscribeFiltered(const IKAVMailboxPtr &mailbox, int key, const QString &filter) override;
    void Unsubscribe(const IKAVMailboxPtr &mailbox) override;
    TKAVPostOffice *GetImplementingObject() override { return this; }
    void Post(qint64 value, int key, const QString &text, quint8 operation) override;
    void PostEx(qint64 value, int key, const QString &text, quint8 operation) override;

    // For inspection: the keys in order, and the number of mailboxes under a key.
    QList<int> keys() const;
    int mailboxCount(int key) const;

private:
    struct MailboxEntry
    {
        IKAVMailboxPtr mailbox;
        QStringList filters;  // sorted, no duplicates, compared without case
        bool removed = false; // set when unsubscribed during a delivery
        bool accepts(const QString &text) const;
    };
    struct KeyEntry
    {
        int key = 0;
        std::vector<std::shared_ptr<MailboxEntry>> mailboxes;
    };

    KeyEntry *findKey(int key);
    const KeyEntry *findKey(int key) const;
    void deliver(qint64 value, int key, const QString &text, quint8 operation, bool ex);

    std::vector<std::unique_ptr<KeyEntry>> m_keys;
};

} // namespace kav
