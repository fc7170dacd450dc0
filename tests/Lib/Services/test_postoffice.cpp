/*
 * Tests the post office, which hands each posted change to the mailboxes subscribed under its
 * integer key, and the parser that splits an alert text into table, operation, object id and text.
 * The recording mailbox stores every delivery with a flag telling whether it came through Receive
 * or ReceiveEx. It can also run a callback from inside delivery, so tests can throw or change
 * subscriptions while a post is under way. The tests check duplicate and case-insensitive filtered
 * subscriptions, removal from all keys, errors that halt delivery, and parsing of good and
 * malformed alerts.
 */
#include "Lib/Services/KAV_PostofficeImp.h"
#include "Lib/Services/KavPostOfficeAlert.h"
#include "Platform/KavExceptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace kav;
using ::testing::_;

namespace {

// One recorded delivery; ex is true when it came through ReceiveEx, which lets a test tell Post
// from PostEx apart.
struct Received
{
    qint64 value;
    int key;
    QString text;
    int operation;
    bool ex;
    bool operator==(const Received &o) const
    {
        return value == o.value && key == o.key && text == o.text && operation == o.operation &&
               ex == o.ex;
    }
};

// A mailbox that records what reaches it; `onReceive` lets a test act from inside delivery.
class RecordingMailbox : public IKAVMailbox
{
public:
    // Checks that the mailbox passed in is this one, and records before running onReceive, so a
    // callback that throws still leaves its delivery in got.
    void Receive(IKAVMailbox &mailbox, qint64 value, int key, const QString &text,
                 quint8 op) override
    {
        EXPECT_EQ(&mailbox, this);
        got.push_back({value, key, text, op, false});
        if (onReceive)
            onReceive();
    }
    void ReceiveEx(IKAVMailbox &mailbox, qint64 value, int key, const QString &text,
                   quint8 op) override
    {
        EXPECT_EQ(&mailbox, this);
        got.push_back({value, key, text, op, true});
        if (onReceive)
            onReceive();
    }
    std::vector<Received> got;
    std::function<void()> onReceive;
};

std::shared_ptr<RecordingMailbox> box()
{
    return std::make_shared<RecordingMailbox>();
}

} // namespace

TEST(PostOffice, MailboxSubscribedTwiceReceivesOnce)
{
    TKAVPostOffice po;
    auto a = box();
    // Subscribe returns the index of a newly made key entry, and -1 when the mailbox is already
    // under that key; the mailbox then still gets each post only once.
    EXPECT_EQ(po.Subscribe(a, 7), 0);  // new key entry at index 0
    EXPECT_EQ(po.Subscribe(a, 7), -1); // already there
    po.Post(11, 7, QStringLiteral("x"), KavPostUpdate);
    po.PostEx(12, 7, QStringLiteral("y"), KavPostDelete);
    ASSERT_EQ(a->got.size(), 2u);
    // KavPostUpdate and KavPostDelete arrive as operations 1 and 2.
    EXPECT_EQ(a->got[0], (Received{11, 7, QStringLiteral("x"), 1, false}));
    EXPECT_EQ(a->got[1], (Received{12, 7, QStringLiteral("y"), 2, true}));
    // A row id past 2^31 travels whole.
    po.Post(Q_INT64_C(5000000000), 7, QStringLiteral("z"), 1);
    EXPECT_EQ(a->got.back(), (Received{Q_INT64_C(5000000000), 7, QStringLiteral("z"), 1, false}));
}

TEST(PostOffice, FiltersCompareWithoutCaseAndUnfilteredMailboxGetsAll)
{
    TKAVPostOffice po;
    auto filtered = box();
    auto all = box();
    po.SubscribeFiltered(filtered, 5, QStringLiteral("Navn"));
    po.SubscribeFiltered(filtered, 5, QStringLiteral("status"));
    po.SubscribeFiltered(filtered, 5, QStringLiteral("NAVN")); // duplicate, ignored
    po.Subscribe(all, 5);
    // mailboxCount counts mailboxes, not filters: filtered, with its two distinct filters, and all
    // make 2.
    EXPECT_EQ(po.mailboxCount(5), 2);

    const QStringList texts{QStringLiteral("navn"), QStringLiteral("STATUS"),
                            QStringLiteral("annet"), QString()};
    for (const QString &t : texts)
        po.Post(1, 5, t, KavPostInsert);
    po.Post(1, 6, QStringLiteral("navn"), KavPostInsert); // another key

    // Of the four texts on key 5, only "navn" and "STATUS" match a filter, while "annet" and the
    // null text do not; the post on key 6 reaches neither mailbox.
    ASSERT_EQ(filtered->got.size(), 2u);
    EXPECT_EQ(filtered->got[0].text, QStringLiteral("navn"));
    EXPECT_EQ(filtered->got[1].text, QStringLiteral("STATUS"));
    EXPECT_EQ(all->got.size(), 4u);
}

TEST(PostOffice, UnsubscribeRemovesFromEveryKeyAndDropsEmptyKeys)
{
    TKAVPostOffice po;
    auto a = box();
    auto b = box();
    po.Subscribe(a, 1);
    po.Subscribe(a, 2);
    po.Subscribe(b, 2);
    po.Subscribe(a, 3);
    EXPECT_EQ(po.keys(), (QList<int>{1, 2, 3}));

    po.Unsubscribe(a);
    // Keys 1 and 3 held only a, so they go; key 2 stays for b.
    EXPECT_EQ(po.keys(), (QList<int>{2}));
    po.Post(0, 1, QString(), 0);
    po.Post(0, 2, QString(), 0);
    po.Post(0, 3, QString(), 0);
    EXPECT_TRUE(a->got.empty());
    EXPECT_EQ(b->got.size(), 1u);
    // A use count of 1 means the test's own pointer is the only one left.
    EXPECT_EQ(a.use_count(), 1); // the post office let go of it
}

TEST(PostOffice, ErrorOfAMailboxReachesThePosterAndStopsDelivery)
{
    TKAVPostOffice po;
    auto a = box();
    auto b = box();
    a->onReceive = [] { throw EKavError(QStringLiteral("feil i postkassa")); };
    po.Subscribe(a, 4);
    po.Subscribe(b, 4);
    // a throws on its delivery and the error leaves Post, so b gets nothing.
    EXPECT_THROW(po.Post(1, 4, QString(), 0), EKavError);
    EXPECT_TRUE(b->got.empty());
}

TEST(PostOffice, ChangesFromInsideReceiveAffectLaterPostsOnly)
{
    TKAVPostOffice po;
    auto a = box();
    auto b = box();
    auto late = box();
    // a removes itself and b, and subscribes a newcomer, while the post is under way.
    a->onReceive = [&] {
        po.Unsubscribe(b);
        po.Unsubscribe(a);
        po.Subscribe(late, 9);
    };
    po.Subscribe(a, 9);
    po.Subscribe(b, 9);
    po.Post(1, 9, QString(), 0);
    EXPECT_EQ(a->got.size(), 1u);
    EXPECT_TRUE(b->got.empty());    // left before its turn came
    EXPECT_TRUE(late->got.empty()); // came after the post began
    // By now only late is subscribed under key 9.
    po.Post(2, 9, QString(), 0);
    EXPECT_EQ(a->got.size(), 1u);
    EXPECT_EQ(late->got.size(), 1u);
}

TEST(PostOfficeAlert, ParsesTheFourParts)
{
    struct Case
    {
        const char *text;
        int table;
        int op;
        qint64 object;
        const char *rest;
    };
    // Each text reads table#operation#object#rest; the operation name matches regardless of case,
    // the rest keeps any further '#' signs, and the object id covers the full qint64 range.
    const Case cases[] = {
        {"12#INSERT#345#navn", 12, KavPostInsert, 345, "navn"},
        {"12#update#7#", 12, KavPostUpdate, 7, ""},
        {"3#DELETE#-1#a#b", 3, KavPostDelete, -1, "a#b"},
        // The collection's ids are bigint: one past 2^32 reaches the mailbox whole.
        {"12#UPDATE#4294967297#x", 12, KavPostUpdate, Q_INT64_C(4294967297), "x"},
        {"12#UPDATE#9223372036854775807#", 12, KavPostUpdate, std::numeric_limits<qint64>::max(),
         ""},
    };
    for (const Case &c : cases) {
        const auto m = KavParsePostOfficeAlert(QString::fromUtf8(c.text));
        EXPECT_EQ(m.tableId, c.table) << c.text;
        EXPECT_EQ(m.operation, c.op) << c.text;
        EXPECT_EQ(m.objectId, c.object) << c.text;
        EXPECT_EQ(m.text, QString::fromUtf8(c.rest)) << c.text;
    }
}

TEST(PostOfficeAlert, RefusesMalformedMessages)
{
    // Refused: empty text, fewer than four parts, a table or object that is not a number, an
    // unknown operation, and an object id one past the qint64 maximum.
    for (const char *text : {"", "12#INSERT#345", "x#INSERT#1#t", "12#MERGE#1#t", "12#INSERT#y#t",
                             "12#INSERT#9223372036854775808#t"})
        EXPECT_THROW(KavParsePostOfficeAlert(QString::fromUtf8(text)), EKavError) << text;
}
