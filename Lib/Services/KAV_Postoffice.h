#pragma once

#include <QString>

#include <memory>

namespace kav {

class TKAVPostOffice;

// Change notification inside the client: a subscriber keeps a mailbox under an
// integer key (by custom a table id), optionally limited to certain texts, and
// whoever learns of a change posts a message under that key. The value (by
// custom the changed row's id) is 64 bits wide, as the collection's ids are.

// Operation codes of a posted change (the alert listener maps the server's
// "INSERT", "UPDATE" and "DELETE" to these).
enum KavPostOperation : quint8 {
    KavPostInsert = 0,
    KavPostUpdate = 1,
    KavPostDelete = 2,
};

class IKAVMailbox
{
public:
    virtual ~IKAVMailbox() = default;
    // The first argument is the receiving mailbox itself.
    virtual void Receive(IKAVMailbox &mailbox, qint64 value, int key, const QString &text,
                         quint8 operation) = 0;
    virtual void ReceiveEx(IKAVMailbox &mailbox, qint64 value, int key, const QString &text,
                           quint8 operation) = 0;
};

using IKAVMailboxPtr = std::shared_ptr<IKAVMailbox>;

class IKAVPostOffice
{
public:
    virtual ~IKAVPostOffice() = default;
    // Adds the mailbox under Key (once). Returns the index of a new key entry,
    // the index of the mailbox in an existing one, or -1 when it was there already.
    virtual int Subscribe(const IKAVMailboxPtr &mailbox, int key) = 0;
    // As Subscribe, and only messages whose text equals Filter (any letter
    // case) or another filter of the mailbox under that key reach it.
    virtual void SubscribeFiltered(const IKAVMailboxPtr &mailbox, int key,
                                   const QString &filter) = 0;
    // Removes the mailbox from every key.
    virtual void Unsubscribe(const IKAVMailboxPtr &mailbox) = 0;
    virtual TKAVPostOffice *GetImplementingObject() = 0;
    // Delivers through Receive, synchronously, on the caller's thread.
    virtual void Post(qint64 value, int key, const QString &text, quint8 operation) = 0;
};

class IKAVPostOfficeEx : public IKAVPostOffice
{
public:
    // As Post, delivering through ReceiveEx.
    virtual void PostEx(qint64 value, int key, const QString &text, quint8 operation) = 0;
};

using IKAVPostOfficePtr = std::shared_ptr<IKAVPostOffice>;
using IKAVPostOfficeExPtr = std::shared_ptr<IKAVPostOfficeEx>;

} // namespace kav
