/*
 * Checks that a listener on a logged-on session turns server notifications on the post office's
 * alert channel into posts to subscribed mailboxes. A trigger on a scratch table sends a
 * '#'-joined message for each row change. Another session commits an insert, an update, an
 * unreadable message and a delete. The test then checks what a plain subscriber and a filtered
 * subscriber received, and in what order.
 */
#include "Lib/Services/KAV_PostofficeImp.h"
#include "Lib/Services/KavPostOfficeAlertListener.h"
#include "tests/Lib/Services/ServicesTestSupport.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;
using namespace std::chrono_literals;

namespace {

// Records every delivery in arrival order; ex tells ReceiveEx apart from Receive, so the test can
// see which post method the listener used.
class Mailbox : public IKAVMailbox
{
public:
    struct Message
    {
        qint64 value;
        int key;
        QString text;
        int operation;
        bool ex;
    };
    void Receive(IKAVMailbox &, qint64 value, int key, const QString &text, quint8 op) override
    {
        got.push_back({value, key, text, op, false});
    }
    void ReceiveEx(IKAVMailbox &, qint64 value, int key, const QString &text, quint8 op) override
    {
        got.push_back({value, key, text, op, true});
    }
    std::vector<Message> got;
};

// A table whose changes the server announces on the post office's alert, as
// the collection tables may do.
void makeAnnouncingTable(const TestDatabase &db)
{
    // The payload is 4711, then tg_op (INSERT, UPDATE or DELETE), then the row's id and name.
    // coalesce falls back to the old row on delete, where new is null. pg_notify is delivered only
    // when the transaction commits, so a rolled-back change sends nothing.
    db.exec(QStringLiteral(R"(
        create table kav_museum.varsel_prove (id integer primary key, namn text);
        grant select, insert, update, delete on kav_museum.varsel_prove to kav_skriv;
        create function kav_museum.varsel_prove_endra() returns trigger language plpgsql as $$
        begin
          perform pg_notify('kav_postoffice_alert',
            '4711#' || tg_op || '#' || coalesce(new.id, old.id) || '#' || coalesce(new.namn, old.namn));
          return null;
        end $$;
        create trigger varsel_prove_endra after insert or update or delete on kav_museum.varsel_prove
          for each row execute function kav_museum.varsel_prove_endra();)"));
}

} // namespace

TEST(PostOfficeAlertListener, AChangeCommittedInOneSessionReachesAMailboxOfAnother)
{
    TestDatabase db;
    makeAnnouncingTable(db);
    auto postOffice = std::make_shared<TKAVPostOffice>();
    auto all = std::make_shared<Mailbox>();
    auto filtered = std::make_shared<Mailbox>();
    postOffice->Subscribe(all, 4711);
    // The filter is upper case, yet the insert's "Blomstervase" reaches this mailbox and the
    // update's "Krukke" does not, so the filter match ignores case.
    postOffice->SubscribeFiltered(filtered, 4711, QStringLiteral("BLOMSTERVASE"));

    KavPostOfficeAlertListener listener(postOffice, logonFor(db, QStringLiteral("kav_bruker")));
    bool listening = false;
    QStringList errors;
    QObject::connect(&listener, &KavPostOfficeAlertListener::listening, [&] { listening = true; });
    QObject::connect(&listener, &KavPostOfficeAlertListener::errorOccurred,
                     [&](const QString &message) { errors.append(message); });
    EXPECT_FALSE(listener.isRunning()) << "nothing starts it by itself";
    listener.start();
    // Writes wait for the listening signal, since the server delivers only notifications committed
    // after the listener has subscribed to the channel.
    ASSERT_TRUE(waitUntil([&] { return listening; }));

    auto writer = connectedSession(db, QStringLiteral("kav_admin"));
    writer->execute(QStringLiteral("insert into kav_museum.varsel_prove values (1, 'Angra')"));
    // The rolled-back row 1 is never posted, which is why got[0] below is row 7.
    writer->rollback(); // never announced
    writer->execute(
        QStringLiteral("insert into kav_museum.varsel_prove values (7, 'Blomstervase')"));
    writer->commit();
    ASSERT_TRUE(waitUntil([&] { return !all->got.empty(); }))
        << errors.join(QLatin1Char('\n')).toStdString();
    writer->execute(
        QStringLiteral("update kav_museum.varsel_prove set namn = 'Krukke' where id = 7"));
    writer->commit();
    ASSERT_TRUE(waitUntil([&] { return all->got.size() >= 2; }));

    // Exactly two posts: the insert, then the update, in commit order.
    ASSERT_EQ(all->got.size(), 2u);
    EXPECT_EQ(all->got[0].value, 7);
    EXPECT_EQ(all->got[0].key, 4711);
    EXPECT_EQ(all->got[0].text, QStringLiteral("Blomstervase"));
    EXPECT_EQ(all->got[0].operation, KavPostInsert);
    EXPECT_TRUE(all->got[0].ex) << "the listener posts with PostEx";
    EXPECT_EQ(all->got[1].operation, KavPostUpdate);
    // Only the insert matched the filter, so the filtered mailbox holds a single post.
    ASSERT_EQ(filtered->got.size(), 1u);
    EXPECT_EQ(filtered->got[0].text, QStringLiteral("Blomstervase"));

    // A message the listener cannot read is reported, and listening goes on.
    writer->execute(QStringLiteral("select pg_notify('kav_postoffice_alert', 'berre tull')"));
    // The payload lacks the key#op#id#name fields the trigger sends. The error must quote it, and
    // the delete committed afterwards must still arrive as the third post.
    writer->commit();
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(errors.first().contains(QStringLiteral("berre tull")));
    writer->execute(QStringLiteral("delete from kav_museum.varsel_prove where id = 7"));
    writer->commit();
    ASSERT_TRUE(waitUntil([&] { return all->got.size() >= 3; }));
    EXPECT_EQ(all->got[2].operation, KavPostDelete);

    listener.stop();
    EXPECT_FALSE(listener.isRunning());
}
