// Objects that a merge or split has ended, on the real server: every routine
// that writes refuses them with a text that names what became of them (also
// a writer that waited for the merge to commit), they never come back into
// the warehouse, and the new objects get the sources' photographs once each
// with one default, but none of their barcodes, nor a first label on an
// event they share with them. The repair of data written before the rules
// held.

#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "tests/Viewers/Morlend/MuseumPackageTestSupport.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace kav;
using namespace kav::test;

namespace {

const QString kEnded = QStringLiteral("er slått sammen eller delt og erstattet av");
const QString kCollection = QStringLiteral("morlend kvim");

// The codes the item answers, as the label print reads them ("-1": none),
// several joined by ",".
const char *const kCodesOf =
    "select coalesce(string_agg(distinct a.app_verdi, ',' order by a.app_verdi), '-1') from "
    "relasjon t join relasjon r on r.fra_id = t.til_id and r.typerelasjon = 'har strekkodeid' "
    "join appellation a on a.appid = r.til_id where t.fra_id = {o}";

// The item's photographs in the main viewer's table: group ids, the default
// marked with "*".
const char *const kPhotosOf =
    "select coalesce(string_agg(mediagruppe_enhets_id || case when er_default = 1 then '*' else "
    "'' end, ',' order by mediagruppe_enhets_id), '') from kav_felles.original_kilde where "
    "tabell_id_beskrivelse = 101 and rad_id_beskrivelse = {o}";

class EndedObjects : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db = new TestDatabase;
        lastDemoObject =
            db->scalar(QStringLiteral("select max(objectid) from kav_museum.object")).toLongLong();
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        session = connectedSession(*db, demo::kBruker);
        session->execute(QStringLiteral("set search_path to kav_museum, public"));
        session->commit();
        package.SetSession(session.get());
    }
    void TearDown() override
    {
        if (session->isConnected())
            session->rollback();
    }

    // The SQL with each "{name}" replaced by its value.
    static QString fill(const QString &sql, const QMap<QString, QString> &values)
    {
        return filledIn(sql, values);
    }
    // The first cell on the editing user's session, as text (empty for none).
    QString text(const QString &sql, const QMap<QString, QString> &values = {})
    {
        const PgResult r = session->execute(fill(sql, values));
        return r.rowCount() > 0 ? r.text(0, 0) : QString();
    }
    QString text(const char *sql, qint64 o)
    {
        return text(QString::fromUtf8(sql), {{"o", QString::number(o)}});
    }
    // The demo objects still current that the condition on d (their
    // warehouse row) picks, lowest first.
    QList<qint64> pick(const QString &condition, int n)
    {
        const PgResult r = session->execute(
            QStringLiteral(
                "select d.objectid from dwh_klassifikasjon_morlend d where d.objectid <= "
                "%1 and %2 order by d.objectid limit %3")
                .arg(lastDemoObject)
                .arg(condition)
                .arg(n));
        QList<qint64> ids;
        for (int i = 0; i < r.rowCount(); ++i)
            ids << r.value(i, 0).toLongLong();
        session->rollback();
        return ids;
    }
    // Of the object v["o"]: its revision ("hid") and that revision's first
    // attribute ("attr"), with its name and value as SQL literals ("navn",
    // "verdi").
    void readRevisionAttribute(QMap<QString, QString> &v)
    {
        v["hid"] = text("select klass_hid from dwh_klassifikasjon_morlend where objectid = {o}", v);
        v["attr"] = text("select min(r.til_id) from relasjon r where r.fra_id = {hid} and "
                         "r.typerelasjon = 'har attributt'",
                         v);
        v["navn"] = text(
            "select quote_literal(attributtnavn) from attributter where attributtid = {attr}", v);
        v["verdi"] = text(
            "select quote_nullable(attributtverdi) from attributter where attributtid = {attr}", v);
    }
    // Merges or splits the sources into the numbers and commits; the new ids.
    QStringList merge(const QList<qint64> &sources, const QString &numbers)
    {
        QStringList ids;
        for (qint64 s : sources)
            ids << QString::number(s);
        QVariant created;
        package.SLAA_SAMMEN_OBJEKTER(KavMergeSourcesText(ids), numbers, created);
        session->commit();
        return KavSplitCreatedIDs(created.toString());
    }
    // The server's message for the statement, empty when it passes; rolled
    // back either way.
    QString refusal(const QString &sql)
    {
        QString message;
        try {
            session->execute(sql);
        } catch (const DatabaseError &e) {
            message = e.serverMessage();
        }
        session->rollback();
        return message;
    }

    static TestDatabase *db;
    static qint64 lastDemoObject;
    std::unique_ptr<PgSession> session;
    TKavMuseumPackage package;
};

TestDatabase *EndedObjects::db = nullptr;
qint64 EndedObjects::lastDemoObject = 0;

// ---------------------------------------------------------------------------
// Work on an ended object.

// A viewer or list opened before the merge still holds the source's ids:
// whatever it sends is refused with the text that names the new object, and
// the source does not come back into the warehouse. The new object stays
// open to the same work, also on the use event it shares with its sources.
TEST_F(EndedObjects, EveryWritingRoutineRefusesAnEndedObjectAndNamesItsSuccessor)
{
    // Sources with an open revision holding attributes and a material, a
    // place, and a use event.
    const QList<qint64> sources = pick(
        "d.avsluttet = '0' and d.mag_stedid is not null and exists (select 1 from relasjon r join "
        "hendelser h on h.hid = r.til_id and h.hendelsetype = 'BRUK' join relasjon b on b.til_id = "
        "h.hid and b.typerelasjon = 'brukssted' where r.fra_id = d.objectid and r.typerelasjon = "
        "'har hendelse') and exists (select 1 from relasjon m where m.til_id = d.klass_hid and "
        "m.typerelasjon = 'har materiale')",
        2);
    ASSERT_EQ(sources.size(), 2);
    QMap<QString, QString> v;
    v["o"] = QString::number(sources[0]);
    readRevisionAttribute(v);
    v["sted"] = text("select mag_stedid from dwh_klassifikasjon_morlend where objectid = {o}", v);
    v["til"] =
        text("select min(stedid) from sted where stedstype = 'BOKS' and stedid <> {sted}", v);
    v["mat"] =
        text("select quote_nullable(m.materiale) || ', ' || quote_nullable(m.materialtype) || "
             "', ' || quote_nullable(m.materialelement) from relasjon r join materialer m on "
             "m.matrid = r.fra_id where r.til_id = {hid} and r.typerelasjon = 'har materiale' "
             "order by r.relasjontypeid limit 1",
             v);
    v["idh"] =
        text("select max(r.til_id) from relasjon r join relasjon n on n.fra_id = r.til_id and "
             "n.typerelasjon = 'har museumsnummer' where r.fra_id = {o} and r.typerelasjon = "
             "'har hendelse'",
             v);
    v["app"] = text("select min(til_id) from relasjon where fra_id = {idh} and typerelasjon = 'har "
                    "museumsnummer'",
                    v);
    v["ts"] = text("select min(til_id) from relasjon where fra_id = {hid} and typerelasjon = 'har "
                   "tidsrom'",
                   v);
    v["tp"] = text("select min(til_id) from relasjon where fra_id = {ts} and typerelasjon = 'har "
                   "tidspunkt'",
                   v);
    v["bruk"] =
        text("select max(h.hid) from relasjon r join hendelser h on h.hid = r.til_id and "
             "h.hendelsetype = 'BRUK' where r.fra_id = {o} and r.typerelasjon = 'har hendelse'",
             v);
    v["brukssted"] =
        text("select min(fra_id) from relasjon where til_id = {bruk} and typerelasjon = "
             "'brukssted'",
             v);
    // A comment on the revision and a photograph of the source.
    v["note"] =
        text("select kav_museum_package.lag_strings('Før sammenslåingen', 'hend_kommentar')");
    session->execute(fill("call kav_museum_package.ny_relasjon({hid}, {note}, 'has_note')", v));
    v["grp"] = text("select min(mediagruppe_enhets_id) from kav_felles.mediagruppe_enhet");
    v["grp2"] = text("select max(mediagruppe_enhets_id) from kav_felles.mediagruppe_enhet");
    session->execute(
        fill("call media_file_utilities.add_mediagruppe_til_eobjekt(101, {o}, {grp})", v));
    session->commit();
    for (const QString &key : v.keys())
        ASSERT_FALSE(v[key].isEmpty()) << key.toStdString();
    const QString sourceName =
        text("select museumsnr from dwh_klassifikasjon_morlend where objectid = {o}", v);

    const QStringList created = merge(sources, QStringLiteral("MO-EN-1##"));
    ASSERT_EQ(created.size(), 1);
    v["n"] = created[0];

    struct Case
    {
        const char *routine;
        const char *sql;
    };
    const Case cases[] = {
        {"flyttobject", "call strekkoder.flyttobject({o}, {sted}, {til}, false)"},
        {"ny_klassifikasjon", "select kav_museum_package.ny_klassifikasjon({o})"},
        {"lag_attributt_i_hendelse",
         "select kav_museum_package.lag_attributt_i_hendelse({hid}, 'behandling', 'Rens')"},
        {"updateattributtverdi",
         "call kav_museum_package.updateattributtverdi({attr}, 'Ny', {navn}, {hid}, {verdi})"},
        {"fjernattributt", "call kav_museum_package.fjernattributt({hid}, {attr}, {verdi})"},
        {"fjern_relasjon",
         "call kav_museum_package.fjern_relasjon({hid}, {attr}, 'har attributt')"},
        {"kopierattributttilhid",
         "call kav_museum_package.kopierattributttilhid({hid}, {hid}, 'behandling', {o})"},
        {"kopierhasnotestilhid",
         "call kav_museum_package.kopierhasnotestilhid({hid}, {hid}, 'hend_kommentar', {o})"},
        {"leggtilactorpaahendelse",
         "call kav_museum_package.leggtilactorpaahendelse({hid}, 'ble klassifisert av')"},
        {"oppdater_dwh", "call kav_museum_package.oppdater_dwh({o}, {hid}, 'behandling')"},
        {"oppdater_dwh_med_verdier",
         "call kav_museum_package.oppdater_dwh_med_verdier({o}, {hid}, 'behandling', 'x<v/>')"},
        {"oppdater_dwh_klasskommentar",
         "call kav_museum_package.oppdater_dwh_klasskommentar({o}, 'x', {hid})"},
        {"oppdater_dwh_mnr", "call kav_museum_package.oppdater_dwh_mnr('{o}', '{idh}')"},
        {"avslutthendelseornot", "call kav_museum_package.avslutthendelseornot({hid}, true)"},
        {"lag_identifierassigm_hendelse",
         "select kav_museum_package.lag_identifierassigm_hendelse({o})"},
        {"harmuseumsnr_relasjon", "call kav_museum_package.harmuseumsnr_relasjon({idh}, {app})"},
        {"finn_appid_til_hid", "call kav_museum_package.finn_appid_til_hid({idh})"},
        {"avslutt_hendelse", "call kav_museum_package.avslutt_hendelse({idh})"},
        {"finnlagunikidforobjekt",
         "select kav_museum_package.finnlagunikidforobjekt('{o}', 'morlend kvim', null)"},
        {"ny_relasjon",
         "call kav_museum_package.ny_relasjon({hid}, kav_museum_package.lag_strings('x', "
         "'hend_kommentar'), 'has_note')"},
        {"deletehendkommentar", "call kav_museum_package.deletehendkommentar({note}, {hid})"},
        {"updatetimeprimitiv",
         "call kav_museum_package.updatetimeprimitiv({tp}, 'startdato', current_date)"},
        {"settsluttdato", "call kav_museum_package.settsluttdato({ts}, current_date)"},
        {"postmaterialtrippelframorlendmag",
         "select kav_museum_package.postmaterialtrippelframorlendmag({hid}, {mat})"},
        {"add_mediagruppe_til_eobjekt",
         "call media_file_utilities.add_mediagruppe_til_eobjekt(101, {o}, {grp2})"},
        {"set_def_mediagruppe_eobjekt",
         "call media_file_utilities.set_def_mediagruppe_eobjekt({grp}, 101, {o})"},
        {"fjern_mediagruppe_fra_eobjekt",
         "call media_file_utilities.fjern_mediagruppe_fra_eobjekt({grp}, 101, {o})"},
        {"slett_mediagruppe", "call media_file_utilities.slett_mediagruppe({grp}, 101, {o})"},
        {"kopiermediagruppelinker",
         "call media_file_utilities.kopiermediagruppelinker(101, {n}, 101, {o})"},
        {"add_empty_image", "select media_file_utilities.add_empty_image(101, {o}, '')"},
        {"loadimage",
         "do $$ declare m bigint := media_file_utilities.new_empty_external_mediafile(); f text := "
         "media_file_utilities.get_dest_path(1, 101); begin perform "
         "media_file_utilities.write_to_file('\\x89504e470d0a1a0a'::bytea, f); perform "
         "media_file_utilities.connect_media_fil_to_filename(m, f); perform "
         "media_file_utilities.loadimage(m, 'KAV_MUSEUM', {o}, 101, '', 'foto.png'); end $$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routine);
        const QString message = refusal(fill(QString::fromUtf8(c.sql), v));
        EXPECT_TRUE(message.contains(kEnded)) << message.toStdString();
        EXPECT_TRUE(message.contains(sourceName)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("MO-EN-1"))) << message.toStdString();
    }
    // The same work through the columns and tables a writer writes himself.
    const Case statements[] = {
        {"a new photo link",
         "insert into kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, "
         "mediagruppe_enhets_id) values (101, {o}, {grp2})"},
        {"a photo link removed",
         "select kav_sletting.slett('kav_felles.original_kilde', 'rad_id_beskrivelse', '{o}', "
         "'tabell_id_beskrivelse', '101')"},
        {"its revision closed",
         "update kav_museum.hendelser set avsluttet = '1' where hid = {hid}"},
        {"a note's text", "update kav_museum.strings set stringverdi = 'Etter' where id = {note}"},
    };
    for (const Case &c : statements) {
        SCOPED_TRACE(c.routine);
        const QString message = refusal(fill(QString::fromUtf8(c.sql), v));
        EXPECT_TRUE(message.contains(kEnded)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("MO-EN-1"))) << message.toStdString();
    }

    // Whoever computes the warehouse row of an ended object, it stays out.
    db->exec(fill("select kav_museum_package.dwh_rekn({o})", v));
    EXPECT_EQ(db->scalar(fill("select count(*) from kav_museum.dwh_klassifikasjon_morlend where "
                              "objectid in ({o}, %1)",
                              v)
                             .arg(sources[1])),
              QStringLiteral("0"));

    // The new object takes the same work, the flag on the use event it
    // shares with its sources included.
    v["nhid"] = text("select klass_hid from dwh_klassifikasjon_morlend where objectid = {n}", v);
    v["nsted"] = text("select mag_stedid from dwh_klassifikasjon_morlend where objectid = {n}", v);
    const char *const accepted[] = {
        "select kav_museum_package.lag_attributt_i_hendelse({nhid}, 'behandling', 'Rens')",
        "call kav_museum_package.ny_relasjon({brukssted}, {bruk}, 'feil sted')",
        "call strekkoder.flyttobject({n}, {nsted}, {til}, false)",
        "select kav_museum_package.finnlagunikidforobjekt('{n}', 'morlend kvim', null)",
        "call media_file_utilities.add_mediagruppe_til_eobjekt(101, {n}, {grp2})",
    };
    for (const char *sql : accepted)
        EXPECT_EQ(refusal(fill(QString::fromUtf8(sql), v)), QString()) << sql;
}

// A writer's own statement on an ended object (the lock action, psql) is
// refused by the server with the routines' text; the new object and the
// other objects take the same statements, and a merge of object types still
// moves the ended object with the rest of its type.
TEST_F(EndedObjects, AWritersOwnStatementOnAnEndedObjectIsRefused)
{
    const QList<qint64> sources =
        // Objects without photographs, which the tests after this one merge.
        pick("d.museumsnr is not null and exists (select 1 from object o where o.objectid = "
             "d.objectid and o.\"logg#laast\" = 'N') and not exists (select 1 from "
             "kav_felles.original_kilde k where k.tabell_id_beskrivelse = 101 and "
             "k.rad_id_beskrivelse = d.objectid)",
             3);
    ASSERT_EQ(sources.size(), 3);
    const QString sourceName =
        text("select museumsnr from dwh_klassifikasjon_morlend where objectid = {o}",
             {{"o", QString::number(sources[0])}});
    const QStringList created = merge({sources[0], sources[1]}, QStringLiteral("MO-EN-9##"));
    ASSERT_EQ(created.size(), 1);
    const QMap<QString, QString> v{{"o", QString::number(sources[0])},
                                   {"n", created[0]},
                                   {"annen", QString::number(sources[2])}};

    struct Case
    {
        const char *sql;
        bool refused;
    };
    const Case cases[] = {
        {"update object set \"logg#laast\" = case \"logg#laast\" when 'J' then 'N' else 'J' end "
         "where "
         "objectid = {o}",
         true},
        {"update object set objecttypeid = objecttypeid + 0 where objectid = {o}", false},
        {"update object set objecttypeid = (select min(objecttypeid) from objecttyper where "
         "objecttypeid <> object.objecttypeid) where objectid = {o}",
         true},
        {"update object set \"logg#laast\" = case \"logg#laast\" when 'J' then 'N' else 'J' end "
         "where "
         "objectid = {n}",
         false},
        {"update object set objecttypeid = (select min(objecttypeid) from objecttyper where "
         "objecttypeid <> object.objecttypeid) where objectid = {n}",
         false},
        {"update object set \"logg#laast\" = case \"logg#laast\" when 'J' then 'N' else 'J' end "
         "where "
         "objectid = {annen}",
         false},
        // Two object types merged in the reference-table editor (table 120):
        // every object of the type merged away moves, the ended one too.
        {"select metoder.merge_entities('kav_museum', 120, (select objecttypeid from object where "
         "objectid = {o}) || '#', (select min(objecttypeid)::text from objecttyper where "
         "objecttypeid <> (select objecttypeid from object where objectid = {o})))",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        const QString message = refusal(fill(QString::fromUtf8(c.sql), v));
        if (!c.refused) {
            EXPECT_EQ(message, QString());
            continue;
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("ORA-20004: Gjenstanden ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(kEnded)) << message.toStdString();
        EXPECT_TRUE(message.contains(sourceName)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("MO-EN-9"))) << message.toStdString();
    }
}

// Whatever path writes, an ended object's row (its remark, dates and type)
// and the work on its history (its revision's attributes and dates) are
// refused with the routines' text; the superuser's own statements too, and a
// writer has no right on them at all. The type of an ended object that was
// the only one of its type is held until the commit: a merge of the type in
// the reference-table editor, which deletes the type, still moves it.
TEST_F(EndedObjects, EveryPathToAnEndedObjectsRowAndHistoryIsRefused)
{
    // An open revision: what a closed one refuses is its own case.
    const QList<qint64> source = pick("d.avsluttet = '0' and exists (select 1 from relasjon r "
                                      "where r.fra_id = d.klass_hid and r.typerelasjon = 'har "
                                      "attributt') and not exists (select 1 from relasjon t join "
                                      "relasjon b on b.fra_id = t.til_id and b.typerelasjon = "
                                      "'har strekkodeid' where t.fra_id = d.objectid)",
                                      1);
    ASSERT_EQ(source.size(), 1);
    QMap<QString, QString> v{{"o", QString::number(source[0])}};
    readRevisionAttribute(v);
    v["tp"] = text("select min(p.til_id) from relasjon s join relasjon p on p.fra_id = s.til_id "
                   "and p.typerelasjon = 'har tidspunkt' where s.fra_id = {hid} and "
                   "s.typerelasjon = 'har tidsrom'",
                   v);
    session->rollback();
    const QStringList created = merge(source, QStringLiteral("MO-EN-3##"));
    ASSERT_EQ(created.size(), 1);
    v["n"] = created[0];
    // The ended object alone of a type of its own, as a database may hold one.
    db->exec(fill("set local session_replication_role = replica; insert into "
                  "kav_museum.objecttyper (objecttype) values ('Rettsprøve'); update "
                  "kav_museum.object set objecttypeid = (select objecttypeid from "
                  "kav_museum.objecttyper where objecttype = 'Rettsprøve') where objectid = {o}",
                  v));
    auto admin = connectedSession(*db, TestDatabase::adminUser());

    enum Who { Writer, Superuser };
    struct Case
    {
        const char *sql;
        Who who;
        const char *refused; // the start of the refusal; nullptr: it passes
    };
    const char *const ended = "ORA-20004: Gjenstanden ";
    const char *const otherType = "(select min(objecttypeid) from kav_museum.objecttyper where "
                                  "objecttype <> 'Rettsprøve')";
    const Case cases[] = {
        {"update kav_museum.object set merknad = 'x' where objectid = {o}", Superuser, ended},
        {"update kav_museum.object set registrert_dato = date '2001-01-01' where objectid = {o}",
         Superuser, ended},
        {"update kav_museum.attributter set attributtverdi = 'x' where attributtid = {attr}",
         Superuser, ended},
        {"insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) values ({hid}, {attr}, "
         "'har attributt')",
         Superuser, ended},
        {"update kav_museum.time_primitive set date_start = date '2001-01-01' where tp_id = {tp}",
         Superuser, ended},
        {"update kav_museum.object set merknad = 'x' where objectid = {n}", Superuser, nullptr},
        {"update kav_museum.object set merknad = 'x' where objectid = {o}", Writer,
         "permission denied"},
        // Refused at the commit: the old type stays.
        {"update kav_museum.object set objecttypeid = {type} where objectid = {o}", Writer, ended},
        {"select metoder.merge_entities('kav_museum', 120, (select objecttypeid from "
         "kav_museum.objecttyper where objecttype = 'Rettsprøve') || '#', {type}::text)",
         Writer, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        PgSession &s = c.who == Superuser ? *admin : *session;
        QString message;
        try {
            s.execute(fill(QString::fromUtf8(c.sql), v)
                          .replace(QStringLiteral("{type}"), QString::fromUtf8(otherType)));
            s.commit();
        } catch (const DatabaseError &e) {
            message = e.serverMessage();
            s.rollback();
        }
        if (!c.refused) {
            EXPECT_EQ(message, QString());
            continue;
        }
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.refused))) << message.toStdString();
        if (c.refused == ended) {
            EXPECT_TRUE(message.contains(kEnded)) << message.toStdString();
            EXPECT_TRUE(message.contains(QStringLiteral("MO-EN-3"))) << message.toStdString();
        }
    }
    EXPECT_EQ(text("select count(*) from kav_museum.objecttyper where objecttype = 'Rettsprøve'"),
              QStringLiteral("0"))
        << "the merged type is gone, and the ended object with it";
}

// A viewer saves on a source while another user's merge of it is still
// open: the save waits for the merge and is refused once it has committed.
TEST_F(EndedObjects, AWriterThatWaitedForTheMergeIsRefusedOnceItCommits)
{
    const QList<qint64> source = pick("exists (select 1 from relasjon r where r.fra_id = "
                                      "d.klass_hid and r.typerelasjon = 'har attributt')",
                                      1);
    ASSERT_EQ(source.size(), 1);
    QMap<QString, QString> v{{"o", QString::number(source[0])}};
    readRevisionAttribute(v);
    session->rollback();

    auto merger = connectedSession(*db, demo::kAdmin);
    TKavMuseumPackage mergerPackage;
    mergerPackage.SetSession(merger.get());
    QVariant created;
    mergerPackage.SLAA_SAMMEN_OBJEKTER(v["o"] + '#', QStringLiteral("MO-EN-2##"), created);

    const int pid = session->backendPid();
    const QString save = fill(
        "call kav_museum_package.updateattributtverdi({attr}, 'Ny', {navn}, {hid}, {verdi})", v);
    QString message = QStringLiteral("<passed>");
    session->releaseThread();
    std::thread viewer([&] {
        PgSession::ThreadClaim claim(*session);
        try {
            session->execute(save);
        } catch (const DatabaseError &e) {
            message = e.serverMessage();
        }
    });
    const QString waiting =
        QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1").arg(pid);
    QElapsedTimer clock;
    clock.start();
    while (db->scalar(waiting) != QLatin1String("Lock") && clock.elapsed() < 20000)
        QThread::msleep(10);
    const bool waited = clock.elapsed() < 20000;
    merger->commit();
    viewer.join();
    session->claimThread();
    session->rollback();
    ASSERT_TRUE(waited) << "the save did not wait for the merge";
    EXPECT_TRUE(message.contains(kEnded)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("MO-EN-2"))) << message.toStdString();
    EXPECT_EQ(text("select count(*) from dwh_klassifikasjon_morlend where objectid = {o}", v),
              QStringLiteral("0"));
}

// ---------------------------------------------------------------------------
// What the new objects take.

// The photographs the main viewer shows go to every new object, each once
// (a group two sources share too) and with one default: the header photo of
// the lowest source. The sources keep theirs.
TEST_F(EndedObjects, MergeAndSplitCarryThePhotographsOnceEachWithOneDefault)
{
    const QList<qint64> sources =
        pick("exists (select 1 from kav_felles.original_kilde k where k.tabell_id_beskrivelse = "
             "101 and k.rad_id_beskrivelse = d.objectid)",
             2);
    ASSERT_EQ(sources.size(), 2);
    // Both get one photograph more, the same.
    const QMap<QString, QString> v{{"a", QString::number(sources[0])},
                                   {"b", QString::number(sources[1])}};
    const QString shared =
        text("select min(g.mediagruppe_enhets_id) from kav_felles.mediagruppe_enhet g where not "
             "exists (select 1 from kav_felles.original_kilde k where k.mediagruppe_enhets_id = "
             "g.mediagruppe_enhets_id and k.tabell_id_beskrivelse = 101 and k.rad_id_beskrivelse "
             "in ({a}, {b}))",
             v);
    for (const QString &o : {v["a"], v["b"]})
        session->execute(
            QStringLiteral("call media_file_utilities.add_mediagruppe_til_eobjekt(101, "
                           "%1, %2)")
                .arg(o, shared));
    session->commit();
    const QString before[] = {text(kPhotosOf, sources[0]), text(kPhotosOf, sources[1])};
    const QString header = text(
        "select mediagruppe_enhets_id from dwh_klassifikasjon_morlend where objectid = {a}", v);
    ASSERT_FALSE(header.isEmpty());
    const QString groups = text(
        "select string_agg(g::text, ',' order by g) from (select distinct mediagruppe_enhets_id g "
        "from kav_felles.original_kilde where tabell_id_beskrivelse = 101 and "
        "rad_id_beskrivelse in ({a}, {b})) x",
        v);
    ASSERT_GE(groups.count(','), 2) << "three photographs or more";
    // What a new object should show: every group, the header's the default.
    QStringList expected = groups.split(',');
    for (QString &g : expected)
        if (g == header)
            g += '*';

    const QStringList merged = merge(sources, QStringLiteral("MO-EN-4##"));
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(text(kPhotosOf, merged[0].toLongLong()), expected.join(','));
    EXPECT_EQ(text("select mediagruppe_enhets_id from dwh_klassifikasjon_morlend where objectid = "
                   "{o}",
                   {{"o", merged[0]}}),
              header);
    EXPECT_EQ(text(kPhotosOf, sources[0]), before[0]);
    EXPECT_EQ(text(kPhotosOf, sources[1]), before[1]);

    // A split gives every part the whole's photographs.
    const QStringList parts =
        merge({merged[0].toLongLong()}, QStringLiteral("MO-EN-4#a#MO-EN-4#b#"));
    ASSERT_EQ(parts.size(), 2);
    for (const QString &part : parts)
        EXPECT_EQ(text(kPhotosOf, part.toLongLong()), expected.join(',')) << part.toStdString();
    EXPECT_EQ(text(kPhotosOf, merged[0].toLongLong()), expected.join(','));
}

// A code names one item: the new objects answer none of their sources'
// codes (the sources keep theirs), and a new object's first label makes its
// own. Both kinds of labelled source: the demo's code on the museum-number
// assignment, and one made by a label print.
TEST_F(EndedObjects, NewObjectsTakeNoBarcodeFromTheirSources)
{
    const QString labelled = QStringLiteral(
        "exists (select 1 from relasjon t join relasjon r on r.fra_id = t.til_id and "
        "r.typerelasjon = 'har strekkodeid' where t.fra_id = d.objectid)");
    const QList<qint64> withCode = pick(labelled, 1);
    const QList<qint64> withoutCode = pick("not " + labelled, 1);
    ASSERT_EQ(withCode.size(), 1);
    ASSERT_EQ(withoutCode.size(), 1);
    const QList<qint64> sources = {withCode[0], withoutCode[0]};
    package.FINNLAGUNIKIDFOROBJEKT(QString::number(withoutCode[0]), kCollection, QVariant());
    session->commit();
    const QString codes[] = {text(kCodesOf, sources[0]), text(kCodesOf, sources[1])};
    ASSERT_NE(codes[0], QStringLiteral("-1"));
    ASSERT_NE(codes[1], QStringLiteral("-1"));

    const QStringList merged = merge(sources, QStringLiteral("MO-EN-5##"));
    ASSERT_EQ(merged.size(), 1);
    const qint64 whole = merged[0].toLongLong();
    EXPECT_EQ(text(kCodesOf, whole), QStringLiteral("-1"));
    EXPECT_EQ(text(kCodesOf, sources[0]), codes[0]);
    EXPECT_EQ(text(kCodesOf, sources[1]), codes[1]);
    const QString wholeCode =
        package.FINNLAGUNIKIDFOROBJEKT(merged[0], kCollection, QVariant()).toString();
    session->commit();
    EXPECT_NE(wholeCode, codes[0]);
    EXPECT_NE(wholeCode, codes[1]);
    EXPECT_EQ(text(kCodesOf, whole), wholeCode);

    const QStringList parts = merge({whole}, QStringLiteral("MO-EN-6#a#MO-EN-6#b#"));
    ASSERT_EQ(parts.size(), 2);
    for (const QString &part : parts)
        EXPECT_EQ(text(kCodesOf, part.toLongLong()), QStringLiteral("-1")) << part.toStdString();
    EXPECT_EQ(text(kCodesOf, whole), wholeCode);
    for (const QString &part : parts)
        package.FINNLAGUNIKIDFOROBJEKT(part, kCollection, QVariant());
    session->commit();
    EXPECT_EQ(text("select count(*) from (select a.app_verdi from relasjon t join object o on "
                   "o.objectid = t.fra_id join relasjon r on r.fra_id = t.til_id and "
                   "r.typerelasjon = 'har strekkodeid' join appellation a on a.appid = r.til_id "
                   "group by a.app_verdi having count(distinct t.fra_id) > 1) x"),
              QStringLiteral("0"))
        << "every code names one object";
}

// A first label asked for on a given event: refused on an event the new
// object shares with its merged-away source (or a split's part with the
// other part), naming the other item by its museum number, and nothing is
// made; taken on an event that is the object's alone.
TEST_F(EndedObjects, AFirstLabelOnASharedEventIsRefused)
{
    const QList<qint64> sources =
        pick("not exists (select 1 from relasjon t join relasjon r on r.fra_id = t.til_id and "
             "r.typerelasjon = 'har strekkodeid' where t.fra_id = d.objectid) and exists (select "
             "1 from relasjon r join hendelser h on h.hid = r.til_id and h.hendelsetype = 'BRUK' "
             "where r.fra_id = d.objectid and r.typerelasjon = 'har hendelse')",
             1);
    ASSERT_EQ(sources.size(), 1);
    QMap<QString, QString> v{{"o", QString::number(sources[0])}};
    v["nr"] = text("select museumsnr from dwh_klassifikasjon_morlend where objectid = {o}", v);
    v["bruk"] =
        text("select max(h.hid) from relasjon r join hendelser h on h.hid = r.til_id and "
             "h.hendelsetype = 'BRUK' where r.fra_id = {o} and r.typerelasjon = 'har hendelse'",
             v);
    ASSERT_FALSE(v["nr"].isEmpty());
    ASSERT_FALSE(v["bruk"].isEmpty());

    struct Case
    {
        const char *what;
        QString item;
        QString event;
        QString names; // in the refusal; empty: a code is made
    };
    const auto check = [&](const Case &c) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.item.isEmpty());
        ASSERT_FALSE(c.event.isEmpty());
        const QString message = refusal(
            QStringLiteral(
                "select kav_museum_package.finnlagunikidforobjekt('%1', 'morlend kvim', %2)")
                .arg(c.item, c.event));
        if (c.names.isEmpty()) {
            EXPECT_EQ(message, QString());
            return;
        }
        EXPECT_TRUE(message.contains(QStringLiteral("skal bare høre til én ting")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(c.names)) << message.toStdString();
        EXPECT_EQ(text(kCodesOf, c.item.toLongLong()), QStringLiteral("-1"));
        EXPECT_EQ(text(kCodesOf, sources[0]), QStringLiteral("-1"));
    };

    const QStringList merged = merge(sources, QStringLiteral("MO-EN-8##"));
    ASSERT_EQ(merged.size(), 1);
    const QString whole = merged[0];
    const QString wholeRevision = text(
        "select klass_hid from dwh_klassifikasjon_morlend where objectid = {n}", {{"n", whole}});
    check({"the merge's object on its source's use event", whole, v["bruk"], v["nr"]});

    const QStringList parts = merge({whole.toLongLong()}, QStringLiteral("MO-EN-9#a#MO-EN-9#b#"));
    ASSERT_EQ(parts.size(), 2);
    const QString partRevision = text(
        "select klass_hid from dwh_klassifikasjon_morlend where objectid = {a}", {{"a", parts[0]}});
    const Case afterSplit[] = {
        {"a split's part on the use event all share", parts[0], v["bruk"], v["nr"]},
        {"a split's part on its whole's revision", parts[0], wholeRevision,
         QStringLiteral("MO-EN-8")},
        {"a split's part on its own revision", parts[0], partRevision, QString()},
    };
    for (const Case &c : afterSplit)
        check(c);
}

// ---------------------------------------------------------------------------
// The repair of what merges left before.

// A source back in the warehouse and a new object that answers its source's
// code, as edits and merges left them: the repair takes the one out and the
// code off the other (the data now refuses both; made with its triggers
// off), and run again it changes nothing.
TEST_F(EndedObjects, TheRepairTakesEndedObjectsOutOfTheWarehouseAndCodesOffNewObjects)
{
    const QList<qint64> source =
        pick("exists (select 1 from relasjon t join relasjon r on r.fra_id = "
             "t.til_id and r.typerelasjon = 'har strekkodeid' where "
             "t.fra_id = d.objectid)",
             1);
    ASSERT_EQ(source.size(), 1);
    const QString code = text(kCodesOf, source[0]);
    const QStringList created = merge(source, QStringLiteral("MO-EN-7##"));
    ASSERT_EQ(created.size(), 1);
    const QMap<QString, QString> v{{"o", QString::number(source[0])}, {"n", created[0]}};
    db->exec(
        fill("set local session_replication_role = replica; insert into kav_museum.relasjon "
             "(fra_id, til_id, typerelasjon) select {n}, r.til_id, 'har hendelse' from "
             "kav_museum.relasjon r where r.fra_id = {o} and "
             "r.typerelasjon = 'har hendelse' and exists (select 1 from kav_museum.relasjon b "
             "where b.fra_id = r.til_id and b.typerelasjon = 'har strekkodeid'); insert into "
             "kav_museum.dwh_klassifikasjon_morlend (objectid, museumsnr) values ({o}, 'MO-EN')",
             v));
    ASSERT_EQ(text(kCodesOf, created[0].toLongLong()), code);

    QFile file(qEnvironmentVariable("KAV_SOURCE_DIR") +
               QStringLiteral("/db/schema/701_repair_ended_objects.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString repair = QString::fromUtf8(file.readAll());
    const QString rows = QStringLiteral(
        "select string_agg(objectid::text, ',' order by objectid) from dwh_klassifikasjon_morlend "
        "where objectid in ({o}, {n})");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        db->exec(repair);
        EXPECT_EQ(text(kCodesOf, created[0].toLongLong()), QStringLiteral("-1"));
        EXPECT_EQ(text(kCodesOf, source[0]), code);
        EXPECT_EQ(text(rows, v), created[0]);
    }
}

} // namespace
