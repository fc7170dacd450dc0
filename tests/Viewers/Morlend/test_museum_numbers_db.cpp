// Museum numbers on the real server: a label leaves the object's number
// where every reader finds it (the warehouse, the revision search, the
// viewer's number grid, the number edit), the repair of rows a label emptied,
// one current object per number (the number edit and the merge, also from two
// sessions at once), and the locks of numbers and labels that no reader can
// take.

#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"

#include "Lib/Skjemasystem/Query/KAV_QuerySystem_Imp.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Viewers/Morlend/KavLabels.h"
#include "Viewers/Morlend/Operasjoner/OverstyrSokIKolonner.h"
#include "Viewers/Morlend/Strekkoder.h"
#include "Viewers/Morlend/U_KavDataMax.h"
#include "tests/Viewers/Morlend/MorlendOpsTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace kav;
using namespace kav::test;

namespace {

// The server's message of the call's error (empty when it passed).
QString refusal(const std::function<void()> &call)
{
    QString message;
    sqlStateOf(call, &message);
    return message;
}

struct Number
{
    QString nr;
    QString unr;
};

// A new, ended identifier assignment of the object %1 holding the number
// %2 with the sub-number %3 (SQL literals), as a plain statement writes it.
QString plainGive()
{
    return QStringLiteral(
        "with h as (insert into kav_museum.hendelser (hendelsetype, hendelsetekst, avsluttet) "
        "values ('IDENTIFIERASSIGNMENT', 'Nytt museumsnummer', '1') returning hid), a as (insert "
        "into kav_museum.appelations (museumsnr, unr) values (%2, %3) returning appid), o as "
        "(insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) select %1, hid, 'har "
        "hendelse' from h) insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) select "
        "hid, appid, 'har museumsnummer' from h, a");
}

class MuseumNumbers : public MorlendOpsTest
{
protected:
    // Current objects with a number and a storage place, none used before by
    // another test of the suite.
    QStringList objects(int n)
    {
        QStringList ids;
        const PgResult r = session->execute(
            SqlStatement("select objectid from kav_museum.dwh_klassifikasjon_morlend where "
                         "museumsnr is not null and mag_stedid is not null order by objectid "
                         "offset :s limit :n")
                .bind("s", next)
                .bind("n", n));
        for (int i = 0; i < r.rowCount(); ++i)
            ids << r.text(i, 0);
        next += n;
        session->rollback();
        return ids;
    }
    Number numberOf(const QString &id) { return {dwh("museumsnr", id), dwh("unr", id)}; }
    // The numbers on the identifier event, as the viewer's number grid and
    // the number edit's dialogs read them.
    QStringList numbersOn(PgSession &s, qint64 hid)
    {
        const PgResult r = s.execute(
            SqlStatement("select a.museumsnr || coalesce('/' || a.unr, '') from "
                         "kav_museum.relasjon t join kav_museum.appelations a on a.appid = "
                         "t.til_id where t.fra_id = :h and t.typerelasjon = 'har museumsnummer' "
                         "order by 1")
                .bind("h", hid));
        QStringList numbers;
        for (int i = 0; i < r.rowCount(); ++i)
            numbers << r.text(i, 0);
        return numbers;
    }
    // The number edit on `p`'s session up to the link of the number; the
    // new identifier event.
    static qint64 giveNumber(TKavMuseumPackage &p, const QString &id, const Number &n)
    {
        const qint64 hid = p.LAG_IDENTIFIERASSIGM_HENDELSE(id).toLongLong();
        p.HARMUSEUMSNR_RELASJON(hid, p.LAG_MUSEUMSNUMMER(n.nr, n.unr));
        return hid;
    }
    // The save of the number edit ("Lagre"), without the commit.
    static void saveNumbers(TKavMuseumPackage &p, const QString &id, qint64 hid)
    {
        p.FINN_APPID_TIL_HID(hid);
        p.AVSLUTT_HENDELSE(hid);
        p.OPPDATER_DWH_MNR(id, QString::number(hid));
    }
    // The whole number edit on `s`, committed when the server lets it pass
    // (else rolled back); the server's refusal.
    static QString editNumber(TKavMuseumPackage &p, PgSession &s, const QString &id,
                              const Number &n)
    {
        const QString message = refusal([&] { saveNumbers(p, id, giveNumber(p, id, n)); });
        if (message.isEmpty())
            s.commit();
        else
            s.rollback();
        return message;
    }
    // How many current objects hold the number, from the graph.
    int holders(const Number &n)
    {
        const int count =
            one(*session,
                SqlStatement(
                    "select count(distinct o.objectid) from kav_museum.object o join "
                    "kav_museum.relasjon t on t.fra_id = o.objectid and t.typerelasjon = 'har "
                    "hendelse' join kav_museum.relasjon r on r.fra_id = t.til_id and "
                    "r.typerelasjon = 'har museumsnummer' join kav_museum.appelations a on "
                    "a.appid = r.til_id where lower(a.museumsnr) = lower(:n) and "
                    "lower(coalesce(a.unr, '')) = lower(coalesce(:u, '')) and t.til_id = "
                    "kav_museum_package.dwh_finnhendelse_for_objekt(o.objectid, "
                    "'IDENTIFIERASSIGNMENT') and not exists (select 1 from kav_museum.relasjon e "
                    "where e.fra_id = o.objectid and e.typerelasjon = 'erstattet av')")
                    .bind("n", n.nr)
                    .bind("u", n.unr))
                .toInt();
        session->rollback();
        return count;
    }

    inline static int next = 0;
};

// The revision search on the real metadata, as the user searches a number.
QStringList searchRevisions(const TestDatabase &db, PgSession &s, const QString &field,
                            const QString &value)
{
    KavStopQuerySystem();
    KavStartQuerySystem();
    KavRegisterMagasinRevSearch();
    const auto model = loadModel(connectTo(db), -1)->model;
    TKavMetaData_Table *view = model->TableByName(KavMagasinRevView);
    auto b = KavCreateQueryBuilder(model, view);
    b->SetState(1);
    b->GetConstraints()->Add(b->GetConstraints()->CreateConstraint(
        std::make_shared<TKavNodeField>(b->GetRootNode(), view->MustFindFieldByName(field)),
        value));
    const PgResult rows = s.execute(b->GetSQL(), QStringLiteral("test_museum_numbers"));
    QStringList ids;
    for (int r = 0; r < rows.rowCount(); ++r)
        ids << rows.text(r, 0);
    s.rollback();
    KavStopQuerySystem();
    return ids;
}

// ---------------------------------------------------------------------------
// A label hides no number.

TEST_F(MuseumNumbers, ALabelLeavesTheNumberWhereEveryReaderFindsIt)
{
    const QString id = one(*session, "select min(d.objectid) from "
                                     "kav_museum.dwh_klassifikasjon_morlend d where d.unr is not "
                                     "null and d.mag_stedid is not null and not exists (select 1 "
                                     "from kav_museum.relasjon t join kav_museum.relasjon r on "
                                     "r.fra_id = t.til_id and r.typerelasjon = 'har strekkodeid' "
                                     "where t.fra_id = d.objectid)")
                           .toString();
    session->rollback();
    ASSERT_FALSE(id.isEmpty());
    const Number number = numberOf(id);
    const qint64 from = dwh("mag_stedid", id).toLongLong();
    const qint64 to = one(*session, SqlStatement("select min(stedid) from kav_museum.sted where "
                                                 "stedstype = 'BOKS' and stedid <> :s")
                                        .bind("s", from))
                          .toLongLong();

    // The first label (made and committed on a session of its own), then a
    // move, which computes the warehouse row again.
    TKavMemoryRawPrinter printer;
    KavPrintBarcode(services, id.toLongLong(), &printer);
    ASSERT_EQ(printer.Jobs.size(), 1);
    ASSERT_NE(KavExistingBarcode(*services, id.toLongLong()), QStringLiteral("-1"));
    TStrekkoder barcodes;
    services->AssignConnectionTo(&barcodes);
    barcodes.FLYTTOBJECT(id.toLongLong(), from, to, false);
    session->commit();

    EXPECT_EQ(dwh("museumsnr", id), number.nr);
    EXPECT_EQ(dwh("unr", id), number.unr);
    EXPECT_TRUE(searchRevisions(*db, *session, "MUSEUMSNR", number.nr).contains(id));
    EXPECT_TRUE(searchRevisions(*db, *session, "MUSEUMSNR", number.nr.toLower()).contains(id));

    // The viewer's number grid, and the number edit and the merge dialog,
    // start from the current identifier assignment.
    const qint64 current = TKavMuseumPackage::IdOrNone(
        package.DWH_FINNHENDELSE_FOR_OBJEKT(id, QStringLiteral("IDENTIFIERASSIGNMENT")));
    ASSERT_GT(current, 0);
    const QStringList expected{number.nr + "/" + number.unr};
    EXPECT_EQ(numbersOn(*session, current), expected);
    const qint64 edited = package.LAG_IDENTIFIERASSIGM_HENDELSE(id).toLongLong();
    EXPECT_EQ(numbersOn(*session, edited), expected);
    session->rollback();

    // Any later refresh of the row keeps the number.
    package.OPPDATER_DWH(id, QVariant(), QStringLiteral("x"));
    session->commit();
    EXPECT_EQ(dwh("museumsnr", id), number.nr);
}

// Rows emptied by a label before (the code on an identifier event of its own,
// the row then computed from it) get their number back from the repair; an
// object that was merged away gets no row.
TEST_F(MuseumNumbers, TheRepairGivesBackNumbersALabelHid)
{
    const QStringList ids = objects(2);
    const Number number = numberOf(ids[0]);
    for (const QString &id : ids) {
        db->exec(QStringLiteral(
                     "do $$ declare h bigint; a bigint; begin "
                     "insert into kav_museum.hendelser (hendelsetype, hendelsetekst, avsluttet, "
                     "dato) values ('IDENTIFIERASSIGNMENT', 'Strekkode', '1', current_date) "
                     "returning hid into h; "
                     "insert into kav_museum.appellation (app_verdi, app_type) values ('KAV-T' "
                     "|| %1, 'strekkode') returning appid into a; "
                     "insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) values "
                     "(%1, h, 'har hendelse'), (h, a, 'har strekkodeid'); "
                     "update kav_museum.dwh_klassifikasjon_morlend set museumsnr = null, unr = "
                     "null where objectid = %1; end $$")
                     .arg(id));
    }
    // The second one was merged away meanwhile (it left the warehouse).
    db->exec(QStringLiteral("insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) "
                            "values (%1, %2, 'erstattet av'); delete from "
                            "kav_museum.dwh_klassifikasjon_morlend where objectid = %1")
                 .arg(ids[1], ids[0]));
    ASSERT_TRUE(dwh("museumsnr", ids[0]).isEmpty());

    QFile repair(qEnvironmentVariable("KAV_SOURCE_DIR") +
                 QStringLiteral("/db/schema/700_repair_museum_numbers.sql"));
    ASSERT_TRUE(repair.open(QIODevice::ReadOnly)) << repair.fileName().toStdString();
    const QString sql = QString::fromUtf8(repair.readAll());
    db->exec(sql);
    EXPECT_EQ(dwh("museumsnr", ids[0]), number.nr);
    EXPECT_EQ(dwh("unr", ids[0]), number.unr);
    EXPECT_TRUE(dwh("objectid", ids[1]).isEmpty()) << "no row for an ended object";
    db->exec(sql);
    EXPECT_EQ(dwh("museumsnr", ids[0]), number.nr) << "a second run changes nothing";
}

// ---------------------------------------------------------------------------
// One current object per number.

// The number edit refuses a number another current object holds, compared
// as the search compares (blanks around and case do not count), naming that
// object; another sub-number, the object's own number and the number of an
// object that was merged away pass. A new number is kept in upper case.
TEST_F(MuseumNumbers, TheNumberEditRefusesANumberAnotherObjectHolds)
{
    const QStringList ids = objects(4);
    const QString holder = ids[0];
    const QString target = ids[1];
    const Number taken = numberOf(holder);
    // ids[2] is merged away: its number is free again.
    const Number ended = numberOf(ids[2]);
    QVariant created;
    package.SLAA_SAMMEN_OBJEKTER(ids[2] + "#", "MO-T9001##", created);
    session->commit();

    // What a person cannot see or tell apart is the same number: blanks of
    // every kind, characters that print as nothing, dashes, full-width
    // forms. Letters of other scripts that look like Latin ones are no
    // museum number's characters at all.
    const auto spelled = [&](const char *from, const char *to) {
        return Number{QString(taken.nr).replace(QString::fromUtf8(from), QString::fromUtf8(to)),
                      taken.unr};
    };
    const char *const held = "tilhører allerede gjenstanden";
    const char *const foreign = "har tegn som ikke brukes i museumsnumre";
    struct Case
    {
        Number number;
        const char *refused; // a part of the refusal; nullptr: it passes
    };
    ASSERT_TRUE(taken.nr.contains('-') && taken.nr.contains('O')) << taken.nr.toStdString();
    const Case cases[] = {
        {taken, held},
        {{" " + taken.nr.toLower() + " ", " " + taken.unr.toLower() + " "}, held},
        {{QString::fromUtf8("\u00a0") + taken.nr + QString::fromUtf8("\t\u3000"), taken.unr}, held},
        {spelled("-", "\u2013"), held},    // en dash
        {spelled("-", "\u2212"), held},    // minus sign
        {spelled("O", "O\u200b"), held},   // zero-width space
        {spelled("O", "\uff2f"), held},    // full-width O
        {spelled("O", "\u041e"), foreign}, // Cyrillic O
        {{"MO-T9003#", ""}, foreign},
        {{taken.nr, taken.unr + "X"}, nullptr},
        {{taken.nr + " 1", taken.unr}, nullptr}, // a blank that can be seen counts
        {numberOf(target), nullptr},
        {ended, nullptr},
        {{"MO-T9001", ""}, held}, // the merged object's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.number.nr + "/" + c.number.unr).toStdString());
        const QString message = refusal([&] { giveNumber(package, target, c.number); });
        if (c.refused) {
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.refused))) << message.toStdString();
            EXPECT_TRUE(message.startsWith("ORA-20004: ")) << message.toStdString();
        } else {
            EXPECT_EQ(message, QString());
        }
        session->rollback();
    }
    EXPECT_TRUE(refusal([&] { giveNumber(package, target, taken); }).contains(holder))
        << "names the object that has it";
    session->rollback();

    const qint64 app = package.LAG_MUSEUMSNUMMER(" mo-t9002 ", " a ").toLongLong();
    EXPECT_EQ(one(*session, SqlStatement("select museumsnr || '/' || unr from "
                                         "kav_museum.appelations where appid = :a")
                                .bind("a", app))
                  .toString(),
              QStringLiteral("MO-T9002/a"));
    session->rollback();
}

// A merge or split makes no object with a number another current object
// holds, nor two with one number; the sources' own numbers are free for the
// new objects, since the sources end.
TEST_F(MuseumNumbers, MergeAndSplitTakeNoNumberAnotherObjectHolds)
{
    const QStringList ids = objects(3);
    const Number other = numberOf(ids[0]);
    const Number own = numberOf(ids[1]);
    struct Case
    {
        QString numbers;
        QString message;
    };
    const Case cases[] = {
        {other.nr + "#" + other.unr + "#", "tilhører allerede gjenstanden med id " + ids[0]},
        {"MO-T9100##" + other.nr.toLower() + " #" + other.unr + "#", "tilhører allerede"},
        {"MO-T9101#1#mo-t9101 # 1#", "oppgitt mer enn én gang"},
        {own.nr + "#" + own.unr + "#" + own.nr + "#" + own.unr + "B#", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.numbers.toStdString());
        const QString message = refusal([&] {
            QVariant created;
            package.SLAA_SAMMEN_OBJEKTER(ids[1] + "#" + ids[2] + "#", c.numbers, created);
        });
        if (c.message.isEmpty())
            EXPECT_EQ(message, QString());
        else
            EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
        session->rollback();
    }
}

// The data holds the numbers whatever path writes them: the superuser's own
// statements (a writer has no right on numbers or relations at all) cannot
// give a current object's number, or a look-alike of it, to another object,
// nor bring back an ended object whose number another holds now; they are
// refused when they are committed, when a merge or split has ended what it
// ends. A number that another current object held already before the rule
// (as an upgraded database may have it) stands until one of them is edited.
TEST_F(MuseumNumbers, APlainStatementCannotGiveANumberTwice)
{
    const QStringList ids = objects(4);
    const Number taken = numberOf(ids[0]);
    QVariant created;
    package.SLAA_SAMMEN_OBJEKTER(ids[2] + "#", QStringLiteral("MO-T9300##"), created);
    session->commit();
    const QString merged = KavSplitCreatedIDs(created.toString()).value(0);
    ASSERT_FALSE(merged.isEmpty());
    // ids[3] and the merged object hold look-alikes already (an en dash).
    db->exec(QStringLiteral("set local session_replication_role = replica; update "
                            "kav_museum.appelations set museumsnr = 'MO\u2013T9300', unr = null "
                            "where appid in (select til_id from kav_museum.relasjon where "
                            "typerelasjon = 'har museumsnummer' and fra_id = kav_museum_package."
                            "dwh_finnhendelse_for_objekt(%1, 'IDENTIFIERASSIGNMENT'))")
                 .arg(ids[3]));
    auto admin = connectedSession(*db, TestDatabase::adminUser());
    const auto quoted = [](const QString &t) {
        return t.isEmpty() ? QStringLiteral("null")
                           : QLatin1Char('\'') + QString(t).replace('\'', "''") + QLatin1Char('\'');
    };
    struct Case
    {
        const char *what;
        QString sql;
        const char *refused; // a part of the refusal; nullptr: it passes
    };
    const Case cases[] = {
        {"a current object's number", plainGive().arg(ids[1], quoted(taken.nr), quoted(taken.unr)),
         "tilhører allerede gjenstanden"},
        {"its look-alike",
         plainGive().arg(ids[1], quoted(QString(taken.nr).replace('-', QChar(0x2013))),
                         quoted(taken.unr)),
         "tilhører allerede gjenstanden"},
        {"a number changed into it",
         QStringLiteral("update kav_museum.appelations set museumsnr = %1, unr = %2 where appid "
                        "in (select til_id from kav_museum.relasjon where typerelasjon = 'har "
                        "museumsnummer' and fra_id = kav_museum_package."
                        "dwh_finnhendelse_for_objekt(%3, 'IDENTIFIERASSIGNMENT'))")
             .arg(quoted(taken.nr), quoted(taken.unr), ids[1]),
         "tilhører allerede gjenstanden"},
        {"an ended object brought back",
         QStringLiteral("delete from kav_museum.relasjon where fra_id = %1 and typerelasjon = "
                        "'erstattet av'; update kav_museum.appelations set museumsnr = "
                        "'MO-T9300' where appid in (select til_id from kav_museum.relasjon where "
                        "typerelasjon = 'har museumsnummer' and fra_id = kav_museum_package."
                        "dwh_finnhendelse_for_objekt(%1, 'IDENTIFIERASSIGNMENT'))")
             .arg(ids[2]),
         "tilhører allerede gjenstanden"},
        {"a new number", plainGive().arg(ids[1], quoted("MO-T9301"), quoted(QString())), nullptr},
        {"the number of an object whose look-alike another held before, given again",
         plainGive().arg(merged, quoted("MO-T9300"), quoted(QString())),
         "tilhører allerede gjenstanden"},
        {"a label on an object whose number another held before",
         QStringLiteral("with h as (insert into kav_museum.hendelser (hendelsetype, "
                        "hendelsetekst, avsluttet) values ('IDENTIFIERASSIGNMENT', 'Strekkode', "
                        "'1') returning hid) insert into kav_museum.relasjon (fra_id, til_id, "
                        "typerelasjon) select %1, hid, 'har hendelse' from h")
             .arg(merged),
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString message;
        try {
            for (const QString &sql : c.sql.split(QStringLiteral("; ")))
                admin->execute(sql);
            admin->commit();
        } catch (const DatabaseError &e) {
            message = e.serverMessage();
            admin->rollback();
        }
        if (c.refused)
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.refused))) << message.toStdString();
        else
            EXPECT_EQ(message, QString());
    }
}

// Two plain statements give one number (in two spellings) at once: the
// second is refused while the first holds it, and once the first is
// committed, by the object that has it.
TEST_F(MuseumNumbers, TwoPlainStatementsCannotBothGiveOneNumber)
{
    const QStringList ids = objects(2);
    auto first = connectedSession(*db, TestDatabase::adminUser());
    auto second = connectedSession(*db, TestDatabase::adminUser());
    const auto commitSecond = [&] {
        QString message;
        try {
            second->execute(
                plainGive().arg(ids[1], QStringLiteral("'MO\u2013T9400'"), QStringLiteral("null")));
            second->commit();
        } catch (const DatabaseError &e) {
            message = e.serverMessage();
            second->rollback();
        }
        return message;
    };
    first->execute(plainGive().arg(ids[0], QStringLiteral("'MO-T9400'"), QStringLiteral("null")));
    // Checked now rather than at the commit: the first holds the number.
    first->execute(QStringLiteral("set constraints all immediate"));
    QString message = commitSecond();
    EXPECT_TRUE(message.contains("En annen bruker holder på å gi museumsnummeret"))
        << message.toStdString();
    first->commit();
    message = commitSecond();
    EXPECT_TRUE(message.contains("tilhører allerede gjenstanden med id " + ids[0]))
        << message.toStdString();
    EXPECT_EQ(holders({QStringLiteral("MO-T9400"), QString()}), 1);
}

// Two users give one new number at once, each in an open transaction: the
// second is refused while the first is unsaved, and again, naming the first
// one's object, once it is saved. The same between a merge and a number
// edit. Never do two objects hold it.
TEST_F(MuseumNumbers, TwoSessionsCannotBothGiveOneNumber)
{
    const QStringList ids = objects(4);
    auto other = connectedSession(*db, demo::kAdmin);
    TKavMuseumPackage otherPackage;
    otherPackage.SetSession(other.get());

    const Number fresh{"MO-T9200", "1"};
    const qint64 hid = giveNumber(package, ids[0], fresh);
    QString message = editNumber(otherPackage, *other, ids[1], fresh);
    EXPECT_TRUE(message.contains("En annen bruker holder på å gi museumsnummeret MO-T9200/1"))
        << message.toStdString();
    saveNumbers(package, ids[0], hid);
    session->commit();
    message = editNumber(otherPackage, *other, ids[1], fresh);
    EXPECT_TRUE(message.contains("tilhører allerede gjenstanden med id " + ids[0]))
        << message.toStdString();
    EXPECT_EQ(holders(fresh), 1);

    // A merge gives a new number and stays open while a number edit tries it.
    const Number merged{"MO-T9201", ""};
    QVariant created;
    otherPackage.SLAA_SAMMEN_OBJEKTER(ids[2] + "#", merged.nr + "##", created);
    message = editNumber(package, *session, ids[3], merged);
    EXPECT_TRUE(message.contains("holder på å gi")) << message.toStdString();
    other->commit();
    message = editNumber(package, *session, ids[3], merged);
    EXPECT_TRUE(message.contains("tilhører allerede")) << message.toStdString();
    EXPECT_EQ(holders(merged), 1);
}

// ---------------------------------------------------------------------------
// Locks no reader can take.

// A reader holding the advisory key of an object's id stops no label print
// of it, and the rows the labels and the numbers are serialised on can be
// locked by none of the demo users.
TEST_F(MuseumNumbers, NoReaderCanHoldUpALabelOrANumber)
{
    const qint64 id = objects(1).value(0).toLongLong();
    auto reader = connectedSession(*db, demo::kLesar);
    reader->execute(QStringLiteral("select pg_advisory_lock(%1)").arg(id));
    session->execute(QStringLiteral("set lock_timeout = '1s'"));
    EXPECT_EQ(refusal([&] {
                  package.FINNLAGUNIKIDFOROBJEKT(id, QStringLiteral("morlend kvim"), QVariant());
              }),
              QString());
    session->commit();
    reader->execute(QStringLiteral("select pg_advisory_unlock(%1)").arg(id));

    for (const QString &user : {demo::kLesar, demo::kBruker}) {
        auto s = connectedSession(*db, user);
        for (const char *table : {"strekkode_tildeling", "museumsnr_tildeling"}) {
            SCOPED_TRACE((user + " " + table).toStdString());
            EXPECT_EQ(sqlStateOf([&] {
                          s->execute(QStringLiteral("select 1 from kav_museum.%1 for key share")
                                         .arg(QLatin1String(table)));
                      }),
                      QStringLiteral("42501"));
            s->rollback();
        }
    }
}

// A label print left open (its transaction not ended) holds up another
// user's print of the same item only as long as a print takes to be saved:
// then the other is refused and says why; once the first is saved, both
// have the one code.
TEST_F(MuseumNumbers, AnOpenLabelPrintHoldsUpAnotherOnlyBriefly)
{
    const qint64 id = objects(1).value(0).toLongLong();
    auto other = connectedSession(*db, demo::kAdmin);
    TKavMuseumPackage otherPackage;
    otherPackage.SetSession(other.get());
    const QString code =
        package.FINNLAGUNIKIDFOROBJEKT(id, QStringLiteral("morlend kvim"), QVariant()).toString();
    EXPECT_TRUE(refusal([&] {
                    otherPackage.FINNLAGUNIKIDFOROBJEKT(id, QStringLiteral("morlend kvim"),
                                                        QVariant());
                }).contains(QStringLiteral("En annen bruker skriver ut strekkode for %1").arg(id)));
    other->rollback();
    session->commit();
    EXPECT_EQ(otherPackage.FINNLAGUNIKIDFOROBJEKT(id, QStringLiteral("morlend kvim"), QVariant())
                  .toString(),
              code);
    other->rollback();
}

// A number stored before the rule on a number's characters (as an upgraded
// database holds it) stays usable: given again in another case, given a new
// sub-number, split. A number new to the collection, or a sub-number, with
// such a character is refused as before. (Last of the suite: the number it
// writes past the rule stays, and the other tests take their objects in
// order.)
TEST_F(MuseumNumbers, ANumberStoredBeforeTheCharacterRuleStaysUsable)
{
    const QStringList ids = objects(2);
    const QString old = QStringLiteral("MO+T9200");
    // Written past the rule, as the database held it before the rule came.
    db->exec(QStringLiteral(
                 "set session_replication_role = replica; update kav_museum.appelations a set "
                 "museumsnr = '%1' from kav_museum.relasjon r where r.til_id = a.appid and "
                 "r.typerelasjon = 'har museumsnummer' and r.fra_id = "
                 "kav_museum_package.dwh_finnhendelse_for_objekt(%2, 'IDENTIFIERASSIGNMENT'); "
                 "update kav_museum.dwh_klassifikasjon_morlend set museumsnr = '%1' where objectid "
                 "= %2; reset session_replication_role")
                 .arg(old, ids[0]));
    const char *const foreign = "har tegn som ikke brukes i museumsnumre";
    struct Case
    {
        const char *what;
        std::function<void()> run;
        const char *refused; // a part of the refusal; nullptr: it passes
    };
    const Case cases[] = {
        {"a new sub-number",
         [&] {
             giveNumber(package, ids[0], {old, "7"});
         },
         nullptr},
        {"typed again in lower case",
         [&] {
             giveNumber(package, ids[0], {old.toLower(), "8"});
         },
         nullptr},
        {"split in two",
         [&] {
             QVariant created;
             package.SLAA_SAMMEN_OBJEKTER(ids[0] + "#", old + "#1#" + old + "#2#", created);
         },
         nullptr},
        {"a new number with the character",
         [&] {
             giveNumber(package, ids[1], {"NY+T9201", ""});
         },
         foreign},
        {"a sub-number with the character",
         [&] {
             giveNumber(package, ids[0], {old, "1+"});
         },
         foreign},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString message = refusal(c.run);
        if (c.refused)
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.refused))) << message.toStdString();
        else
            EXPECT_EQ(message, QString());
        session->rollback();
    }
}

} // namespace
