// The collection's rules at every isolation level a session may choose: a
// writer who opened his transaction and read before another user committed
// cannot then commit work that breaks a rule through the package's routines.
// At READ COMMITTED the rule itself refuses him (it sees what the other user
// committed); at REPEATABLE READ and SERIALIZABLE, whose snapshot is older
// than that commit, his first write is refused, and he is told why.

#include "tests/Viewers/Morlend/MorlendOpsTestSupport.h"

#include "Platform/PgError.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

class IsolationLevels : public MorlendOpsTest
{
protected:
    static QString fill(const QString &sql, const QMap<QString, QString> &values)
    {
        return filledIn(sql, values);
    }
    // The statements on `s`, then its commit; the server's refusal (empty
    // when all passed), rolled back then.
    static QString refusal(PgSession &s, const QStringList &statements)
    {
        try {
            for (const QString &sql : statements)
                s.execute(sql);
            s.commit();
        } catch (const DatabaseError &e) {
            s.rollback();
            return e.serverMessage();
        }
        return QString();
    }
};

// The number edit of the object {o} to the number {nr}, as the client makes
// it, in one statement.
const char *const kGiveNumber =
    "do $$ declare h bigint := kav_museum_package.lag_identifierassigm_hendelse({o}); begin "
    "call kav_museum_package.harmuseumsnr_relasjon(h, kav_museum_package.lag_museumsnummer("
    "'{nr}', null)); call kav_museum_package.finn_appid_til_hid(h); call "
    "kav_museum_package.avslutt_hendelse(h); call kav_museum_package.oppdater_dwh_mnr('{o}', "
    "h::text); end $$";

TEST_F(IsolationLevels, AWriterWhoseSnapshotIsOlderThanAnothersCommitBreaksNoRule)
{
    const QString kLevelRefused = QStringLiteral("READ COMMITTED");
    struct Case
    {
        const char *what;
        const char *first;  // committed by another user after the writer read
        const char *second; // then the writer's work
        const char *rule;   // the rule's refusal at READ COMMITTED
    };
    const Case cases[] = {
        {"one number on two current objects, its key row left by a number freed before",
         kGiveNumber, "{giveY}", "tilhører allerede"},
        {"two boxes inside each other", "call strekkoder.flyttobject({p}, {pOn}, {q}, true)",
         "call strekkoder.flyttobject({q}, {qOn}, {p}, true)", "kan ikke flyttes inn i"},
        {"a new revision on an object merged away",
         "call kav_museum_package.slaa_sammen_objekter('{o}#{y}#', '{nr}-M##', null)",
         "select kav_museum_package.ny_klassifikasjon({o})", "er slått sammen eller delt"},
    };
    const char *const levels[] = {"read committed", "repeatable read", "serializable"};
    auto writer = connectedSession(*db, demo::kBruker);
    int run = 0;
    for (const char *level : levels) {
        writer->execute(QStringLiteral("set default_transaction_isolation = '%1'").arg(level));
        writer->commit();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(level) + ": " + c.what);
            ++run;
            QMap<QString, QString> v;
            const PgResult objects = session->execute(
                QStringLiteral(
                    "select objectid from kav_museum.dwh_klassifikasjon_morlend where museumsnr is "
                    "not null and mag_stedid is not null order by objectid offset %1 limit 2")
                    .arg(2 * run));
            ASSERT_EQ(objects.rowCount(), 2);
            v["o"] = objects.text(0, 0);
            v["y"] = objects.text(1, 0);
            session->rollback();
            v["nr"] = QStringLiteral("MO-ISO-%1").arg(run);
            // Two boxes, each on a shelf of its own.
            const PgResult boxes = session->execute(
                QStringLiteral(
                    "select b.stedid, r.til_id from kav_museum.sted b join kav_museum.relasjon r "
                    "on "
                    "r.fra_id = b.stedid and r.typerelasjon = 'del av' where b.stedstype = 'BOKS' "
                    "order by b.stedid offset %1 limit 2")
                    .arg(2 * run));
            ASSERT_EQ(boxes.rowCount(), 2);
            v["p"] = boxes.text(0, 0);
            v["pOn"] = boxes.text(0, 1);
            v["q"] = boxes.text(1, 0);
            v["qOn"] = boxes.text(1, 1);
            session->rollback();
            // The number's key row stands, as one freed before leaves it.
            db->exec(fill("insert into kav_museum.museumsnr_tildeling (museumsnr, unr) values "
                          "(kav_museum_package.museumsnr_nokkel('{nr}'), "
                          "kav_museum_package.museumsnr_nokkel(null)) on conflict do nothing",
                          v));
            v["giveY"] = fill(kGiveNumber, {{"o", v["y"]}, {"nr", v["nr"]}});

            // The writer opens his transaction and reads: its snapshot is taken.
            writer->beginTransaction();
            writer->execute(QStringLiteral("select count(*) from kav_museum.object"));
            ASSERT_EQ(refusal(*session, {fill(QString::fromUtf8(c.first), v)}), QString());
            const QString message =
                refusal(*writer, {fill(fill(QString::fromUtf8(c.second), v), v)});
            EXPECT_TRUE(message.contains(QString::fromUtf8(
                std::string_view(level) == "read committed" ? c.rule
                                                            : kLevelRefused.toUtf8().constData())))
                << message.toStdString();
        }
    }
}

// Reading stays open at every level, and a read-only report at REPEATABLE
// READ is no write.
TEST_F(IsolationLevels, AReaderMayChooseAnyLevel)
{
    auto reader = connectedSession(*db, demo::kLesar);
    for (const char *level : {"repeatable read", "serializable"}) {
        SCOPED_TRACE(level);
        reader->execute(QStringLiteral("set transaction isolation level %1").arg(level));
        EXPECT_TRUE(
            one(*reader, SqlStatement("select count(*) > 0 from kav_museum.relasjon")).toBool());
        reader->rollback();
    }
}

} // namespace
