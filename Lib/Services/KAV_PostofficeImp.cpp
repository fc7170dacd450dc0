/*
 * Keeps, per integer key, a list of subscribed mailboxes, each with an optional list of
 * case-insensitive text filters, and hands posted values to them. Subscribe creates a key entry on
 * first use, and SubscribeFiltered adds filters on top of it. Unsubscribe removes a mailbox from
 * every key and drops keys left empty. Post and PostEx both go through deliver, which calls
 * Receive or ReceiveEx on a snapshot of the key's mailboxes.
 */
#include "Lib/Services/KAV_PostofficeImp.h"

#include "Platform/KavExceptions.h"

#include <algorithm>

namespace kav {

bool TKAVPostOffice::MailboxEntry::accepts(const QString &text) const
{
    // With no filters every text is accepted; otherwise the text must equal one filter ignoring
    // case, so filter "Abc" accepts "aBC" but not "Abcd".
    if (filters.isEmpty())
        return true;
    return std::any_of(filters.cbegin(), filters.cend(),
                       [&](const QString &f) { return f.compare(text, Qt::CaseInsensitive) == 0; });
}

TKAVPostOffice::KeyEntry *TKAVPostOffice::findKey(int key)
{
    // Linear search in the order keys were first subscribed; the entry stays owned by m_keys.
    for (auto &k : m_keys)
        if (k->key == key)
            return k.get();
    return nullptr;
}

const TKAVPostOffice::KeyEntry *TKAVPostOffice::findKey(int key) const
{
    // Casts away const only to reuse the search, which changes nothing.
    return const_cast<TKAVPostOffice *>(this)->findKey(key);
}

int TKAVPostOffice::Subscribe(const IKAVMailboxPtr &mailbox, int key)
{
    KAV_ASSERT(mailbox, "TKAVPostOffice.Subscribe: Mailbox is nil");
    KeyEntry *entry = findKey(key);
    if (!entry) {
        auto k = std::make_unique<KeyEntry>();
        k->key = key;
        k->mailboxes.push_back(std::make_shared<MailboxEntry>(MailboxEntry{mailbox, {}, false}));
        m_keys.push_back(std::move(k));
        return int(m_keys.size()) - 1;
    }
    // A mailbox already under this key is not added a second time; the caller gets -1.
    for (const auto &m : entry->mailboxes)
        if (m->mailbox == mailbox)
            return -1;
    entry->mailboxes.push_back(std::make_shared<MailboxEntry>(MailboxEntry{mailbox, {}, false}));
    return int(entry->mailboxes.size()) - 1;
}

void TKAVPostOffice::SubscribeFiltered(const IKAVMailboxPtr &mailbox, int key,
                                       const QString &filter)
{
    // Subscribe guarantees the key and mailbox exist, so findKey cannot return null below.
    Subscribe(mailbox, key);
    KeyEntry *entry = findKey(key);
    for (auto &m : entry->mailboxes) {
        if (m->mailbox != mailbox)
            continue;
        const bool known =
            std::any_of(m->filters.cbegin(), m->filters.cend(), [&](const QString &f) {
                return f.compare(filter, Qt::CaseInsensitive) == 0;
            });
        // A filter is stored once, ignoring case, and the list is re-sorted so it stays ordered
        // case-insensitively.
        if (!known) {
            m->filters.append(filter);
            std::sort(m->filters.begin(), m->filters.end(), [](const QString &a, const QString &b) {
                return a.compare(b, Qt::CaseInsensitive) < 0;
            });
        }
        return;
    }
}

void TKAVPostOffice::Unsubscribe(const IKAVMailboxPtr &mailbox)
{
    // Walks both lists backwards so erasing at k or i never skips the next element.
    for (auto k = int(m_keys.size()) - 1; k >= 0; --k) {
        auto &boxes = m_keys[k]->mailboxes;
        for (auto i = int(boxes.size()) - 1; i >= 0; --i) {
            if (boxes[i]->mailbox == mailbox) {
                // Flagged before erasing, because a delivery in progress still holds this entry in
                // its snapshot and must skip it.
                boxes[i]->removed = true;
                boxes.erase(boxes.begin() + i);
            }
        }
        if (boxes.empty())
            m_keys.erase(m_keys.begin() + k);
    }
}

void TKAVPostOffice::Post(qint64 value, int key, const QString &text, quint8 operation)
{
    deliver(value, key, text, operation, false);
}

void TKAVPostOffice::PostEx(qint64 value, int key, const QString &text, quint8 operation)
{
    deliver(value, key, text, operation, true);
}

void TKAVPostOffice::deliver(qint64 value, int key, const QString &text, quint8 operation, bool ex)
{
    const KeyEntry *entry = findKey(key);
    // Posting to a key nobody subscribed does nothing.
    if (!entry)
        return;
    // A mailbox may subscribe or unsubscribe from inside Receive: deliver to
    // the mailboxes subscribed when the post began, skipping any that left
    // meanwhile. The copy also keeps each mailbox alive while it receives.
    const auto boxes = entry->mailboxes;
    for (const auto &m : boxes) {
        if (m->removed || !m->accepts(text))
            continue;
        const IKAVMailboxPtr box = m->mailbox;
        if (ex)
            box->ReceiveEx(*box, value, key, text, operation);
        else
            box->Receive(*box, value, key, text, operation);
    }
}

QList<int> TKAVPostOffice::keys() const
{
    QList<int> result;
    for (const auto &k : m_keys)
        result.append(k->key);
    return result;
}

int TKAVPostOffice::mailboxCount(int key) const
{
    const KeyEntry *entry = findKey(key);
    // An unknown key counts as zero mailboxes.
    return entry ? int(entry->mailboxes.size()) : 0;
}

} // namespace kav
