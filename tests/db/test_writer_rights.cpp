// Which tables a writer may change directly, held against the server's own
// privileges (pg_class.relacl and the columns' attacl): every right that the
// roles of a writer (kav_les, kav_skriv, kavr_morlend_rediger, what they
// inherit, and PUBLIC) hold to insert, update, delete, truncate or add
// triggers, in every schema of the database, must be a row of the list below,
// with the reason the windows need it; and every row of the list must be
// granted. A new table therefore arrives writable only when somebody adds it
// here. What is not listed a writer changes through the packages' routines
// only; a few such statements, sent as the demo writer, are refused. What
// the administrators add to the reference lists, and the merge of rows that
// relations name, are at the end.
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <cstring>

using namespace kav;
using kav::test::TestDatabase;

namespace {

struct Right
{
    const char *table; // schema.table
    const char *role;
    QStringList rights; // "INSERT", "UPDATE (a, b)", ... (columns in name order)
    const char *reason;
};

const QStringList kAll = {QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                          QStringLiteral("DELETE")};

// clang-format off
const Right kRights[] = {
    // Nothing here is a right on a whole table but INSERT: an UPDATE, DELETE
    // or TRUNCATE on the whole of a table or view lets its holder lock it (and
    // a view's tables) in any mode, LOCK TABLE ... ACCESS EXCLUSIVE, against
    // everybody. Updates are granted column by column (the non-key columns the
    // windows post), and the windows' deletes go through kav_sletting.slett
    // (NoReaderOrWriterCanLockARelation below holds this).
    // --- the collection (kav_museum) -----------------------------------------------
    {"kav_museum.kommentar_tag", "kav_skriv",
     {"INSERT", "UPDATE (beskrivelse, kommentar_tag_id, navn, sorteringsnr)"},
     "the comment tags, a museum's own words, edited in the reference-table editor, the key typed "
     "into the grid too (deleted through kav_sletting)"},
    {"kav_museum.objecttyper", "kav_skriv", {"INSERT", "UPDATE (beskrivelse, objecttype, objecttypeid)"},
     "object types, edited in the reference-table editor (deleted through kav_sletting); a type in "
     "use keeps its key"},
    {"kav_museum.folkegrupper", "kav_skriv", {"INSERT", "UPDATE (folkegruppe, folkegruppeid, owc, region)"},
     "ethnic groups added and renamed in the reference-table editor; never removed, as relations of use start at them"},
    {"kav_museum.object", "kav_skriv", {"UPDATE (logg#laast, objecttypeid)"},
     "the object's lock flag (the lock action of every object viewer) and its type (object "
     "types merged in the reference-table editor)"},
    {"kav_museum.hendelser", "kavr_morlend_rediger", {"UPDATE (avsluttet)"},
     "the revision's closing flag, posted by the main object viewer's dataset"},
    {"kav_museum.strings", "kavr_morlend_rediger", {"UPDATE (stringverdi)"},
     "the text of the revision's comment, posted by the main object viewer's dataset"},
    {"kav_museum.sted", "kav_skriv", {"INSERT"},
     "the places, as they were, but for the update a lock on a place needs (only the routines lock them); deleted through kav_sletting, where a storage place's delete is refused before it touches the row (sted_slettes_ikke)"},
    {"kav_museum.systemsak", "kav_skriv", {"UPDATE (ansvarlig, beskrivelse, doksekkommentar, doksekkommentardato, forslag, gjenstander, innmeldtdato, kategori, losning, losningsdato, prioritering, quelbokommentar, quelbokommentardato, status, statusdato, tosmerkommentar, tosmerkommentardato, variant_av)"},
     "the museum's system cases, edited in their viewer (new ones through new_sak, deleted through kav_sletting)"},
    {"kav_museum.v_kav_trans_strings", "kav_skriv",
     {"UPDATE (category, default_lang_code, exception_number, owner)"},
     "a string's own columns in the translation viewer"},
    // the bibliography viewer, on the tables and the views it writes through;
    // a record, a field and a subfield are deleted through kav_sletting
    {"kav_museum.bibl_litt", "kav_skriv", {"INSERT (registrert)", "UPDATE (logg#laast)"},
     "a new literature record, its lock flag"},
    {"kav_museum.v_bibliografi", "kav_skriv", {"INSERT (registrert)", "UPDATE (logg#laast)"},
     "the same through the view the viewer writes"},
    {"kav_museum.bibl_litt_felt", "kav_skriv", {"INSERT (bibl_id, feltkode, ind1, ind2, lpnr_felt)", "UPDATE (ind1, ind2)"},
     "a record's fields: a new one, its indicators"},
    {"kav_museum.v_bibl_litt_felt", "kav_skriv", {"INSERT (bibl_id, feltkode, ind1, ind2, lpnr_felt)"},
     "a new field"},
    {"kav_museum.v_bibl_litt_felt_kp", "kav_skriv", {"UPDATE (ind1, ind2)"},
     "the field frame: indicators"},
    {"kav_museum.bibl_litt_delfelt", "kav_skriv", {"INSERT (bibl_id, delfelt_tekst, delfeltkode, feltkode, grpnr_delfelt, lpnr_felt)", "UPDATE (delfelt_tekst, delfeltkode, grpnr_delfelt)"},
     "the subfields in the field frame's grid"},
    {"kav_museum.v_bibl_litt_delfelt", "kav_skriv", {"INSERT (bibl_id, delfelt_tekst, delfeltkode, feltkode, grpnr_delfelt, lpnr_felt)", "UPDATE (delfelt_tekst, delfeltkode, grpnr_delfelt)"},
     "the same through the view"},
    // the media-group frame and the person pickers, through the felles__ views
    // (deletes through kav_sletting)
    {"kav_museum.felles__mediagruppe_enhet", "kav_skriv", {"INSERT (filmnr_negativnr, frimerkebilde, mediagruppe_enhets_id, sidenr, tittel)", "UPDATE (filmnr_negativnr, frimerkebilde, sidenr, tittel)"},
     "a photo's own texts in the media-group frame (as its table)"},
    {"kav_museum.felles__media_objekt", "kav_skriv", {"INSERT", "UPDATE (format, id_i_samling, klausul, magasinplass_id, mediagruppe_enhets_id, mediatype, original_kildehenvisning, produktnr, samlings_id, tilstand, tittel)"},
     "the media-group frame"},
    {"kav_museum.felles__opptak", "kav_skriv", {"INSERT", "UPDATE (enhetsinnstillinger, innholdstype, media_objekt_id, opptaksdato, opptaksenhet, programvare)"},
     "the media-group frame"},
    {"kav_museum.felles__analog_foto", "kav_skriv", {"INSERT", "UPDATE (basemateriale, bildeform, er_farge, er_positiv, er_reflekskopi, format, lab_opplysninger)"},
     "the media-group frame"},
    {"kav_museum.felles__opptak_person", "kav_skriv", {"INSERT", "UPDATE (dato, kommentar, opptaks_id, periode, person_id, personrolle_id)"},
     "the media-group frame's persons"},
    {"kav_museum.felles__objekt_person", "kav_skriv", {"INSERT", "UPDATE (dato, kommentar, media_objekt_id, periode, person_id, personrolle_id)"},
     "the media-group frame's persons"},
    {"kav_museum.felles__person", "kav_skriv", {"INSERT", "UPDATE (adresse, museums_id, navn)"},
     "\"Ny Person\" in the person pickers"},

    // --- the media store (kav_felles): the frame, the pickers and the link
    // routines, which run with their caller's rights (and delete through
    // kav_sletting)
    {"kav_felles.mediagruppe_enhet", "kav_skriv", {"INSERT (filmnr_negativnr, frimerkebilde, mediagruppe_enhets_id, sidenr, tittel)", "UPDATE (filmnr_negativnr, frimerkebilde, sidenr, tittel)"},
     "a photo's own texts; its media file only through media_file_utilities"},
    {"kav_felles.media_objekt", "kav_skriv", {"INSERT", "UPDATE (format, id_i_samling, klausul, magasinplass_id, mediagruppe_enhets_id, mediatype, original_kildehenvisning, produktnr, samlings_id, tilstand, tittel)"},
     "the media-group frame"},
    {"kav_felles.opptak", "kav_skriv", {"INSERT", "UPDATE (enhetsinnstillinger, innholdstype, media_objekt_id, opptaksdato, opptaksenhet, programvare)"},
     "the media-group frame"},
    {"kav_felles.analog_foto", "kav_skriv", {"INSERT", "UPDATE (basemateriale, bildeform, er_farge, er_positiv, er_reflekskopi, format, lab_opplysninger)"},
     "the media-group frame"},
    {"kav_felles.opptak_person", "kav_skriv", {"INSERT", "UPDATE (dato, kommentar, opptaks_id, periode, person_id, personrolle_id)"},
     "the media-group frame"},
    {"kav_felles.objekt_person", "kav_skriv", {"INSERT", "UPDATE (dato, kommentar, media_objekt_id, periode, person_id, personrolle_id)"},
     "the media-group frame"},
    {"kav_felles.person", "kav_skriv", {"INSERT", "UPDATE (adresse, museums_id, navn)"},
     "the person pickers"},
    {"kav_felles.original_kilde", "kav_skriv", {"INSERT", "UPDATE (er_default, kildetype, mediagruppe_enhets_id, rad_id_beskrivelse, tabell_id_beskrivelse)"},
     "photos linked to rows, by the link routines with the caller's rights"},

    // --- the photo cards and the photo archive: their viewers write the cards
    // (the cards and their links deleted through kav_sletting)
    {"kav_hvelfotoadm.foto_kort", "kav_skriv", {"INSERT", "UPDATE (annen_arkivident, mediagruppe_enhets_id, opprettet_av, opprettet_dato, registrert, registrert_av, registrert_dato, samling, siste_klassifikasjon, siste_mediafil_id, tilvekstnr, tittel)"},
     "the photo card"},
    {"kav_hvelfotoadm.foto_klassifikasjon", "kav_skriv", {"INSERT", "UPDATE (annen_informasjon, datering_dato, datering_fra, datering_komm, datering_til, foto_kort_id, motivbeskrivelse, stedkommentar)"},
     "the photo card"},
    {"kav_hvelfotoadm.klassifikasjon_person_rolle", "kav_skriv", {"INSERT", "UPDATE (klassifikasjons_id, person_id, personrolle_id)"},
     "the photo card"},
    {"kav_hvelfotoadm.klassifikasjon_sjanger", "kav_skriv", {"INSERT", "UPDATE (klassifikasjons_id, sjanger_id)"},
     "the photo card"},
    {"kav_hvelfotoadm.klassifikasjon_sted", "kav_skriv", {"INSERT", "UPDATE (klassifikasjons_id, sted_id)"},
     "the photo card"},
    {"kav_hvelfotoadm.klassifikasjon_tema", "kav_skriv", {"INSERT", "UPDATE (klassifikasjons_id, tema_id)"},
     "the photo card"},
    {"kav_hvelfotoadm.person", "kav_skriv", {"INSERT", "UPDATE (adresse, navn)"},
     "the photo card's new persons"},
    {"kav_hvelfotoadm.sted", "kav_skriv", {"INSERT", "UPDATE (adresse, fylke, kommune, lokalitet, nasjon, omraade)"},
     "the photo card's places"},
    {"kav_kunstsamling_nerb.foto_kort", "kav_skriv", {"INSERT", "UPDATE (annen_arkivident, mediagruppe_enhets_id, opprettet_av, opprettet_dato, registrert, registrert_av, registrert_dato, samling, siste_klassifikasjon, siste_mediafil_id, tilvekstnr, tittel)"},
     "the photo card"},
    {"kav_kunstsamling_nerb.foto_klassifikasjon", "kav_skriv", {"INSERT", "UPDATE (annen_informasjon, datering_dato, datering_fra, datering_komm, datering_til, foto_kort_id, motivbeskrivelse, stedkommentar)"},
     "the photo card"},
    {"kav_kunstsamling_nerb.klassifikasjon_person_rolle", "kav_skriv", {"INSERT", "UPDATE (klassifikasjons_id, person_id, personrolle_id)"},
     "the photo card"},
    {"kav_kunstsamling_nerb.klassifikasjon_sjanger", "kav_skriv", {"INSERT", "UPDATE (klassifikasjons_id, sjanger_id)"},
     "the photo card"},
    {"kav_kunstsamling_nerb.klassifikasjon_sted", "kav_skriv", {"INSERT", "UPDATE (klassifikasjons_id, sted_id)"},
     "the photo card"},
    {"kav_kunstsamling_nerb.klassifikasjon_tema", "kav_skriv", {"INSERT", "UPDATE (klassifikasjons_id, tema_id)"},
     "the photo card"},
    {"kav_kunstsamling_nerb.person", "kav_skriv", {"INSERT", "UPDATE (adresse, navn)"},
     "the photo card's new persons"},
    {"kav_kunstsamling_nerb.sted", "kav_skriv", {"INSERT", "UPDATE (adresse, fylke, kommune, lokalitet, nasjon, omraade)"},
     "the photo card's places"},
    {"kav_kvimfotoadm.fotoark", "kav_skriv", {"INSERT", "UPDATE (annen_arkivident, datering, filnavn, fotograf, merknad, motiv, registrert_av, registrert_dato, siste_mediafil_id)"},
     "the photo archive's cards and the capture"},

    // --- the system cases, the users' layouts, settings and demo job
    {"kav_system.systemsak", "kav_skriv", {"INSERT", "UPDATE (ansvarlig, beskrivelse, forslag, innmeldtdato, kategori, kommentar_bruker, kommentar_bruker_dato, kommentar_faglig, kommentar_faglig_dato, kommentar_utvikler, kommentar_utvikler_dato, losning, losningsdato, objekter, prioritering, status, statusdato, variant_av)"},
     "the system-case viewer (deletes through kav_sletting)"},
    {"kav_metadata.skjema__felt_oppsett", "kav_skriv", {"INSERT", "UPDATE (felt_oppsett_innhold, navn, sortering, tabell_id, vis_alle)"},
     "grid layouts users save (deleted through kav_sletting)"},
    {"kav_metadata.skjema__soeke_oppsett", "kav_skriv", {"INSERT", "UPDATE (beskrivelse, navn, soeke_oppsett_innhold, type_id)"},
     "search layouts users save (deleted through kav_sletting)"},
    {"kav_metadata.kopi_oppsett__oppsett", "kav_skriv", {"INSERT", "UPDATE (beskrivelse, kopi_oppsett_innhold, navn, type_id)"},
     "copy set-ups users save (deleted through kav_sletting)"},
    {"kav_metadata.skjema__tabell", "kav_skriv",
     {"UPDATE (default_felt_oppsett_id, default_soeke_oppsett_id)"},
     "a table's default layouts, chosen by users"},
    {"kav_metadata.ma_skjema__tabell", "kav_skriv",
     {"UPDATE (default_felt_oppsett_id, default_soeke_oppsett_id)"},
     "the same through the name the layout writer uses"},
    {"kav_background.demojobb_steg", "kav_skriv", {"INSERT"}, "the demo job's steps"},
    // Not here on purpose: reports (rapporter__rapport) and settings
    // (pk_register.register) change only through their packages' routines,
    // since a right to update or delete in a table every user shares lets its
    // holder lock the whole table (LOCK TABLE) against everybody.
};
// clang-format on

// The roles of the writers: kav_les, kav_skriv, kavr_morlend_rediger, what
// they inherit, and PUBLIC.
const char *const kWriterRoles = R"SQL(
  SELECT 0::oid
  UNION
  SELECT r.oid FROM pg_roles r
   WHERE EXISTS (SELECT 1 FROM unnest(ARRAY['kav_les', 'kav_skriv', 'kavr_morlend_rediger']) g(n)
                  WHERE pg_has_role(g.n, r.oid, 'MEMBER'))
)SQL";

// The rights the roles ROLES (a query of their oids) hold as the server
// holds them: "schema.table|role|right".
QSet<QString> grantedRights(const TestDatabase &db, const char *roles = kWriterRoles)
{
    const QString rows = db.scalar(QStringLiteral(R"SQL(
WITH skrivar(oid) AS (%1), rett AS (
  SELECT c.oid AS rel, a.grantee, a.privilege_type AS rett, NULL::name AS kolonne
    FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a
   WHERE a.privilege_type IN ('INSERT', 'UPDATE', 'DELETE', 'TRUNCATE', 'TRIGGER')
  UNION ALL
  SELECT c.oid, a.grantee, a.privilege_type, att.attname
    FROM pg_class c JOIN pg_attribute att ON att.attrelid = c.oid AND att.attnum > 0
                                         AND NOT att.attisdropped
         CROSS JOIN LATERAL aclexplode(att.attacl) a
   WHERE a.privilege_type IN ('INSERT', 'UPDATE')
), linje AS (
  SELECT n.nspname || '.' || c.relname || '|'
         || CASE WHEN r.grantee = 0 THEN 'PUBLIC' ELSE r.grantee::regrole::text END || '|'
         || r.rett || coalesce(' (' || string_agg(r.kolonne::text, ', ' ORDER BY r.kolonne::text COLLATE "C")
                               || ')', '') AS l
    FROM rett r JOIN pg_class c ON c.oid = r.rel JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE r.grantee IN (SELECT oid FROM skrivar)
     AND n.nspname NOT IN ('pg_catalog', 'information_schema')
     AND c.relkind IN ('r', 'p', 'v', 'm', 'f')
   GROUP BY n.nspname, c.relname, r.grantee, r.rett, r.kolonne IS NULL
)
SELECT string_agg(l, E'\n' ORDER BY l) FROM linje
)SQL")
                                       .arg(QString::fromUtf8(roles)));
    const QStringList lines = rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return QSet<QString>(lines.begin(), lines.end());
}

} // namespace

TEST(WriterRights, EveryTableAWriterMayChangeIsListedWithItsReason)
{
    TestDatabase &db = TestDatabase::shared();
    QSet<QString> listed;
    for (const Right &r : kRights) {
        EXPECT_GT(std::strlen(r.reason), 0u) << r.table << ": no reason";
        for (const QString &right : r.rights) {
            const QString line =
                QStringLiteral("%1|%2|%3")
                    .arg(QString::fromUtf8(r.table), QString::fromUtf8(r.role), right);
            EXPECT_FALSE(listed.contains(line)) << "listed twice: " << line.toStdString();
            listed.insert(line);
        }
    }
    const QSet<QString> granted = grantedRights(db);
    ASSERT_FALSE(granted.isEmpty());
    QStringList unlisted = (granted - listed).values();
    QStringList missing = (listed - granted).values();
    unlisted.sort();
    missing.sort();
    EXPECT_TRUE(unlisted.isEmpty())
        << "writable by a writer but not in the list (table|role|right):\n"
        << unlisted.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(missing.isEmpty()) << "in the list but not granted:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

// No login role, an administrator's included, holds a right on the
// collection's graph beyond a writer's listed ones: the rules the routines
// hold for two sessions at once (one place per place and no ring, one
// barcode per item, one museum number per object) are never passed by a
// plain statement. The demo's generator writes as a role nobody logs on as.
TEST(WriterRights, NoLoginRoleHoldsMoreOfTheCollectionsGraphThanAWriter)
{
    TestDatabase &db = TestDatabase::shared();
    const QStringList graph = {"object",
                               "hendelser",
                               "relasjon",
                               "attributter",
                               "appelations",
                               "appellation",
                               "strings",
                               "time_span",
                               "time_primitive",
                               "sted",
                               "foto",
                               "objekt_litteratur",
                               "dwh_klassifikasjon_morlend",
                               "museumsnr_tildeling",
                               "strekkode_tildeling"};
    const auto onTheGraph = [&](const QSet<QString> &rights) {
        QSet<QString> out; // "schema.table|right"
        for (const QString &line : rights) {
            const QStringList parts = line.split(QLatin1Char('|'));
            if (graph.contains(parts[0].section(QLatin1Char('.'), 1)) &&
                parts[0].startsWith(QLatin1String("kav_museum.")))
                out.insert(parts[0] + QLatin1Char('|') + parts[2]);
        }
        return out;
    };
    const QSet<QString> writers = onTheGraph(grantedRights(db));
    const QSet<QString> logins = onTheGraph(grantedRights(db, R"SQL(
  SELECT 0::oid
  UNION
  SELECT g.oid FROM pg_roles g
   WHERE EXISTS (SELECT 1 FROM pg_roles l
                  WHERE l.rolcanlogin AND NOT l.rolsuper AND pg_has_role(l.oid, g.oid, 'MEMBER'))
)SQL"));
    ASSERT_FALSE(writers.isEmpty());
    QStringList beyond = (logins - writers).values();
    beyond.sort();
    EXPECT_TRUE(beyond.isEmpty()) << "held by a login role beyond a writer's rights:\n"
                                  << beyond.join(QLatin1Char('\n')).toStdString();

    // The demo's administrator: his own statements refused, the generator
    // his to run (and no writer's).
    auto admin = test::connectedSession(db, test::demo::kAdmin);
    auto writer = test::connectedSession(db, test::demo::kBruker);
    const struct
    {
        PgSession *session;
        const char *sql;
        const char *state;
    } cases[] = {
        {admin.get(),
         "insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) values (1, 2, 'del av')",
         "42501"},
        {admin.get(),
         "insert into kav_museum.appellation (app_type, app_verdi) values "
         "('strekkode', 'X')",
         "42501"},
        {admin.get(), "insert into kav_museum.object (objecttypeid) values (null)", "42501"},
        {admin.get(), "select setval('kav_museum.kav_id_seq', 1)", "42501"},
        {admin.get(), "select kav_museum.generate_collection(2)", ""},
        {writer.get(), "select kav_museum.generate_collection(2)", "42501"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        QString state;
        try {
            c.session->execute(SqlStatement(QString::fromUtf8(c.sql), QStringLiteral("test"))
                                   .setTransactionUse(TransactionUse::Writes));
        } catch (const DatabaseError &e) {
            state = e.sqlState();
        }
        c.session->rollback();
        EXPECT_EQ(state, QString::fromLatin1(c.state));
    }
}

// What the list leaves out a writer cannot change by a plain statement, each
// refused as a missing privilege (42501) however the row is chosen: the
// numbers, the storage tree, the warehouse, the objects, the kinds the
// routines own, the serialisation rows, the writable view over the
// warehouse, and the reports and settings that the packages change.
TEST(WriterRights, TheGraphsStructureIsRefusedToAWritersOwnStatements)
{
    TestDatabase &db = TestDatabase::shared();
    auto writer = test::connectedSession(db, test::demo::kBruker);
    const char *statements[] = {
        "update kav_museum.appelations set museumsnr = museumsnr where false",
        "update kav_museum.appellation set app_verdi = app_verdi where false",
        "insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) values (1, 2, 'del av')",
        "delete from kav_museum.relasjon where typerelasjon = 'erstattet av' and false",
        "update kav_museum.dwh_klassifikasjon_morlend set museumsnr = 'X' where false",
        "update kav_museum.view_morlend_magasinrevisjon set museumsnr = 'X' where false",
        "delete from kav_museum.object where false",
        "update kav_museum.object set merknad = 'x' where false",
        "update kav_museum.hendelser set hendelsetekst = 'x' where false",
        "update kav_museum.attributter set attributtverdi = 'x' where false",
        "insert into kav_museum.attributter (attributtnavn, attributtverdi) values ('maal', 'x')",
        "update kav_museum.time_primitive set date_start = current_date where false",
        "update kav_museum.person set username = 'X' where false",
        "delete from kav_museum.folkegrupper where false",
        "update kav_museum.relasjonstyper set beskrivelse = 'x' where false",
        "update kav_museum.attributttyper set flere_verdier = '1' where false",
        "update kav_museum.stedstyper set er_magasin = '1' where false",
        "insert into kav_museum.typer (avtype, typeverdi) values ('x', 'y')",
        "update kav_museum.materialer set materiale = 'x' where false",
        "insert into kav_museum.museumsnr_tildeling values ('X', '')",
        "select 1 from kav_museum.attributter for update",
        "select 1 from kav_museum.relasjon for update",
        // tables every user shares, which a table lock would hold against all
        "delete from kav_museum.rapporter__rapport where false",
        "lock table kav_museum.rapporter__rapport in share mode",
        "delete from pk_register.register where false",
        "lock table pk_register.register in share mode",
        // deletes from the shared tables go through kav_sletting
        "delete from kav_museum.kommentar_tag where false",
        "delete from kav_felles.original_kilde where false",
        "delete from kav_museum.felles__media_objekt where false",
    };
    for (const char *sql : statements) {
        SCOPED_TRACE(sql);
        QString state;
        try {
            writer->execute(SqlStatement(QString::fromUtf8(sql), QStringLiteral("test")));
        } catch (const DatabaseError &e) {
            state = e.sqlState();
        }
        writer->rollback();
        EXPECT_EQ(state, QStringLiteral("42501"));
    }
}

namespace {

// A login role of its own for the test, with only the given roles; dropped
// at the end of the scope.
struct OwnLogin
{
    OwnLogin(const TestDatabase &db, const QString &stem, const QString &roles)
        : db(db), name(QStringLiteral("%1_%2").arg(stem).arg(QCoreApplication::applicationPid())),
          password(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        db.exec(QStringLiteral("drop role if exists %1; create role %1 login password '%2'; "
                               "grant %3 to %1")
                    .arg(name, password, roles));
    }
    ~OwnLogin() { db.exec(QStringLiteral("drop role if exists %1").arg(name)); }
    const TestDatabase &db;
    const QString name;
    const QString password;
};

// The SQLSTATE a statement of `session` ends in (empty when it succeeds),
// its transaction rolled back.
QString stateOf(PgSession &session, const QString &sql)
{
    QString state;
    try {
        session.execute(
            SqlStatement(sql, QStringLiteral("test")).setTransactionUse(TransactionUse::Writes));
    } catch (const DatabaseError &e) {
        state = e.sqlState();
    }
    session.rollback();
    return state;
}

} // namespace

// No reader, writer, editor or administrator can hold a table against
// others (the administrator's meta tables are read by every client's start):
// every
// relation of the database (a new one included, as they are read from the
// catalog) refuses them a SHARE or ACCESS EXCLUSIVE lock as a missing
// privilege. (INSERT allows at most ROW EXCLUSIVE, which stops only table
// locks, and SELECT ACCESS SHARE, which stops only DDL.)
TEST(WriterRights, NoReaderOrWriterCanLockARelation)
{
    TestDatabase &db = TestDatabase::shared();
    const OwnLogin editor(db, QStringLiteral("kav_laas_red"),
                          QStringLiteral("kavr_morlend_rediger"));
    const QStringList relations =
        db.scalar(QStringLiteral(
                      "select string_agg(format('%I.%I', n.nspname, c.relname), E'\\n' order by 1)"
                      "  from pg_class c join pg_namespace n on n.oid = c.relnamespace"
                      " where c.relkind in ('r', 'p', 'v', 'm', 'f')"
                      "   and n.nspname not in ('pg_catalog', 'information_schema')"
                      "   and n.nspname not like 'pg\\_toast%'"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GT(relations.size(), 100);
    const struct
    {
        QString user;
        QString password;
    } users[] = {{test::demo::kLesar, QString()},
                 {test::demo::kBruker, QString()},
                 {test::demo::kAdmin, QString()},
                 {editor.name, editor.password}};
    for (const auto &u : users) {
        SCOPED_TRACE(u.user.toStdString());
        auto session = test::connectedSession(db, u.user, u.password);
        QStringList lockable;
        for (const QString &relation : relations)
            for (const char *mode : {"share", "access exclusive"}) {
                const QString state =
                    stateOf(*session, QStringLiteral("lock table %1 in %2 mode nowait")
                                          .arg(relation, QString::fromLatin1(mode)));
                if (state != QStringLiteral("42501"))
                    lockable << QStringLiteral("%1 (%2): %3")
                                    .arg(relation, QString::fromLatin1(mode),
                                         state.isEmpty() ? QStringLiteral("locked") : state);
            }
        EXPECT_TRUE(lockable.isEmpty()) << lockable.join(QLatin1Char('\n')).toStdString();
    }
}

// The windows' deletes from shared tables go through kav_sletting.slett: a
// writer deletes the rows of a listed relation chosen by a listed set of its
// columns, and nothing else; a reader or an editor without the writer's role
// nothing at all. What is listed for the administrators (the meta tables) is
// theirs alone. The table's own rules still answer (a row others point at,
// a storage place), and a row already gone answers 0.
TEST(WriterRights, TheDeleteRoutineDeletesOnlyWhatIsListedForWriters)
{
    TestDatabase &db = TestDatabase::shared();
    const OwnLogin editor(db, QStringLiteral("kav_slett_red"),
                          QStringLiteral("kav_les, kavr_morlend_rediger"));
    const QString tag = db.scalar(QStringLiteral("insert into kav_museum.kommentar_tag (navn) "
                                                 "values ('slettes') returning kommentar_tag_id"));
    const QString typeInUse = db.scalar(QStringLiteral(
        "select min(objecttypeid) from kav_museum.object where objecttypeid is not null"));
    const QString storagePlace = db.scalar(QStringLiteral(
        "select min(s.stedid) from kav_museum.sted s"
        "  join kav_museum.stedstyper t on t.stedstype = s.stedstype where t.er_magasin = '1'"));
    ASSERT_FALSE(typeInUse.isEmpty());
    ASSERT_FALSE(storagePlace.isEmpty());

    auto reader = test::connectedSession(db, test::demo::kLesar);
    auto writer = test::connectedSession(db, test::demo::kBruker);
    auto editorSession = test::connectedSession(db, editor.name, editor.password);
    auto admin = test::connectedSession(db, test::demo::kAdmin);
    const struct
    {
        PgSession *session;
        QString call; // the arguments of kav_sletting.slett
        const char *state;
    } cases[] = {
        {reader.get(),
         QStringLiteral("'kav_museum.kommentar_tag', 'kommentar_tag_id', '%1'").arg(tag), "42501"},
        {editorSession.get(),
         QStringLiteral("'kav_museum.kommentar_tag', 'kommentar_tag_id', '%1'").arg(tag), "42501"},
        // a relation not listed, columns not listed for a listed one
        {writer.get(), QStringLiteral("'kav_museum.object', 'objectid', '%1'").arg(typeInUse),
         "42501"},
        {writer.get(), QStringLiteral("'kav_museum.kommentar_tag', 'navn', 'slettes'"), "42501"},
        {writer.get(),
         QStringLiteral("'kav_museum.kommentar_tag', 'kommentar_tag_id', '%1', 'navn', 'x'")
             .arg(tag),
         "42501"},
        {writer.get(),
         QStringLiteral("'kav_museum.kommentar_tag', 'kommentar_tag_id\" = 1 or \"1', '1'"),
         "42501"},
        {writer.get(), QStringLiteral("'kav_metadata.rapport__format', 'formatnavn', 'ingen'"),
         "42501"},
        {admin.get(), QStringLiteral("'kav_metadata.rapport__format', 'formatnavn', 'ingen'"), ""},
        {admin.get(), QStringLiteral("'kav_metadata.app__viewer_pakke', 'viewer_id', 'ingen'"), ""},
        {admin.get(), QStringLiteral("'kav_metadata.rapport__format', 'beskrivelse', 'ingen'"),
         "42501"},
        // values are values of the column's type, never text of the statement
        {writer.get(),
         QStringLiteral("'kav_museum.kommentar_tag', 'kommentar_tag_id', '%1 or true'").arg(tag),
         "22P02"},
        {writer.get(), QStringLiteral("'kav_museum.kommentar_tag', 'kommentar_tag_id'"), "22023"},
        // the table's own rules, with their own errors
        {writer.get(),
         QStringLiteral("'kav_museum.objecttyper', 'objecttypeid', '%1'").arg(typeInUse), "23503"},
        {writer.get(), QStringLiteral("'kav_museum.sted', 'stedid', '%1'").arg(storagePlace),
         "P0001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call.toStdString());
        EXPECT_EQ(stateOf(*c.session, QStringLiteral("select kav_sletting.slett(%1)").arg(c.call)),
                  QString::fromLatin1(c.state));
    }

    const auto deleteTag = [&] {
        return writer
            ->execute(
                SqlStatement(QStringLiteral("select kav_sletting.slett('kav_museum.kommentar_tag', "
                                            "'kommentar_tag_id', :id)"))
                    .bind(QStringLiteral("id"), tag.toLongLong())
                    .setTransactionUse(TransactionUse::Writes))
            .scalar()
            .toInt();
    };
    EXPECT_EQ(deleteTag(), 1);
    EXPECT_EQ(deleteTag(), 0) << "a row already gone is 0 rows, as the dataset reports it";
    writer->commit();
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.kommentar_tag "
                                       "where kommentar_tag_id = %1")
                            .arg(tag)),
              QStringLiteral("0"));
}

// The lookup lists and the kinds the packages read grow by the
// administrators: each table takes their new rows and their corrections of
// the texts shown, while the names the packages and the foreign keys go by,
// a kind of place's level and storage flag and an attribute kind's "several
// values" stay as made, and nothing is deleted. A writer changes none of it.
TEST(WriterRights, AdministratorsGrowTheReferenceListsAndKeepWhatThePackagesGoBy)
{
    TestDatabase &db = TestDatabase::shared();
    auto writer = test::connectedSession(db, test::demo::kBruker);
    auto admin = test::connectedSession(db, test::demo::kAdmin);
    const struct
    {
        const char *sql;
        const char *admin; // the SQLSTATE for the administrator; a writer gets 42501
    } cases[] = {
        {"insert into kav_museum.typer (avtype, typeverdi) values ('gjenstandsterm', 'ny term')",
         ""},
        {"update kav_museum.typer set typeverdi = typeverdi, skjule = skjule where avtype = "
         "'ocmkode'",
         ""},
        {"update kav_museum.typer set avtype = 'x' where false", "42501"},
        {"insert into kav_museum.materialer (materiale, materialtype, materialelement) "
         "values ('tinn', 'metall', 'hele')",
         ""},
        {"update kav_museum.materialer set materialelement = materialelement, skjule = skjule", ""},
        {"update kav_museum.materialer set matrid = matrid where false", "42501"},
        {"insert into kav_museum.attributttyper (attributtnavn, display_navn) values ('farge', "
         "'Farge')",
         ""},
        {"update kav_museum.attributttyper set display_navn = display_navn, sorteringsnr = "
         "sorteringsnr, "
         "beskrivelse = beskrivelse",
         ""},
        {"update kav_museum.attributttyper set attributtnavn = 'x' where false", "42501"},
        {"update kav_museum.attributttyper set flere_verdier = '1' where false", "42501"},
        {"insert into kav_museum.hendelsetyper (hendelsetype, display_navn) values ('UTLAAN', "
         "'Utlån')",
         ""},
        {"update kav_museum.hendelsetyper set display_navn = display_navn, beskrivelse = "
         "beskrivelse",
         ""},
        {"update kav_museum.hendelsetyper set hendelsetype = 'FLYTT' where hendelsetype = "
         "'FLYTTING'",
         "42501"},
        {"insert into kav_museum.relasjonstyper (typerelasjon) values ('laant til')", ""},
        {"update kav_museum.relasjonstyper set fra_beskrivelse = fra_beskrivelse, "
         "til_beskrivelse = til_beskrivelse, beskrivelse = beskrivelse",
         ""},
        {"update kav_museum.relasjonstyper set typerelasjon = 'x' where false", "42501"},
        {"insert into kav_museum.stedstyper (stedstype, display_navn, nivaa, er_magasin) "
         "values ('KASSE', 'Kasse', 8, '1')",
         ""},
        {"update kav_museum.stedstyper set display_navn = display_navn", ""},
        {"update kav_museum.stedstyper set er_magasin = '0' where false", "42501"},
        {"update kav_museum.stedstyper set nivaa = 1 where false", "42501"},
        {"insert into kav_museum.actortyper (actortype) values ('FORENING')", ""},
        {"update kav_museum.actortyper set beskrivelse = beskrivelse", ""},
        {"update kav_museum.actortyper set actortype = 'x' where false", "42501"},
        {"delete from kav_museum.hendelsetyper where false", "42501"},
        {"delete from kav_museum.typer where false", "42501"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(stateOf(*admin, QString::fromUtf8(c.sql)), QString::fromLatin1(c.admin));
        EXPECT_EQ(stateOf(*writer, QString::fromUtf8(c.sql)), QStringLiteral("42501"));
    }

    // A material triple added in the editor (no key of its own) is a value of
    // the material lookup, whose text follows its parts.
    const auto run = [&](const QString &sql) {
        return admin->execute(SqlStatement(sql).setTransactionUse(TransactionUse::Writes));
    };
    const auto value = [&](const QString &sql) { return run(sql).value(0, 0).toString(); };
    run(QStringLiteral("insert into kav_museum.materialer (materiale, materialtype, "
                       "materialelement) values ('tinn', 'metall', 'hele')"));
    const QString triple = QStringLiteral(
        "select t.avtype || ': ' || t.typeverdi from kav_museum.typer t join kav_museum.materialer "
        "m on m.matrid = t.typeid where m.materiale = 'tinn'");
    EXPECT_EQ(value(triple), QStringLiteral("materiale_trippel: tinn, metall, hele"));
    run(QStringLiteral("update kav_museum.materialer set materialelement = 'beslag' where "
                       "materiale = 'tinn'"));
    EXPECT_EQ(value(triple), QStringLiteral("materiale_trippel: tinn, metall, beslag"));
    admin->rollback();
}

// Ethnic groups and material triples are named by relations, not foreign
// keys: the reference-table editor's merge moves every relation of a merged
// row to the kept row (one the kept row already has the same way goes), on a
// closed revision too, and deletes the merged row, so no relation names a row
// that is gone. Who may edit the table may merge its rows; an id of anything
// but a row of the table is left alone.
TEST(WriterRights, MergingRowsThatRelationsNameMovesTheirRelations)
{
    TestDatabase &db = TestDatabase::shared();
    const QString use = db.scalar(
        QStringLiteral("select min(hid) from kav_museum.hendelser where hendelsetype = 'BRUK'"));
    const QString kept = db.scalar(QStringLiteral(
        "insert into kav_museum.folkegrupper (folkegruppe) values ('Beholdt') returning "
        "folkegruppeid"));
    const QString merged = db.scalar(QStringLiteral(
        "insert into kav_museum.folkegrupper (folkegruppe) values ('Slått sammen') returning "
        "folkegruppeid"));
    db.exec(QStringLiteral("insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) values "
                           "(%1, %3, 'brukt av folkegruppe'), (%2, %3, 'brukt av folkegruppe'), "
                           "(%2, %3, 'strekkode folk')")
                .arg(kept, merged, use));
    // A material of a closed revision, merged into a new triple.
    const QString material = db.scalar(QStringLiteral(
        "select min(r.fra_id) from kav_museum.relasjon r join kav_museum.hendelser h on h.hid = "
        "r.til_id where r.typerelasjon = 'har materiale' and h.avsluttet = '1'"));
    const QString newTriple = db.scalar(QStringLiteral(
        "insert into kav_museum.materialer (materiale, materialtype, materialelement) values "
        "('jern', 'metall', 'blad og skaft') returning matrid"));
    const QString anObject =
        db.scalar(QStringLiteral("select min(objectid) from kav_museum.object"));
    ASSERT_FALSE(use.isEmpty() || material.isEmpty() || anObject.isEmpty());

    auto reader = test::connectedSession(db, test::demo::kLesar);
    auto writer = test::connectedSession(db, test::demo::kBruker);
    auto admin = test::connectedSession(db, test::demo::kAdmin);
    // Relations of the row, by kind: "kind=count, ...".
    const auto relationsOf = [](PgSession &s, const QString &id) {
        return s
            .execute(SqlStatement(
                QStringLiteral(
                    "select coalesce(string_agg(t || '=' || n, ', ' order by t), '') from "
                    "(select typerelasjon t, count(*) n from kav_museum.relasjon where "
                    "fra_id = %1 or til_id = %1 group by 1) k")
                    .arg(id)))
            .value(0, 0)
            .toString();
    };
    const QString materialBefore = relationsOf(*admin, material);
    const QString objectBefore = relationsOf(*admin, anObject);
    admin->rollback();
    const struct
    {
        PgSession *session;
        QString call;
        const char *state;
        QString gone;    // a row that no longer is there (and names nothing)
        QString keptRow; // the kept row and its relations afterwards
        QString relations;
    } cases[] = {
        {writer.get(),
         QStringLiteral("metoder.merge_entities('kav_museum', 128, '%1#', '%2')").arg(merged, kept),
         "", merged, kept, QStringLiteral("brukt av folkegruppe=1, strekkode folk=1")},
        {admin.get(),
         QStringLiteral("metoder.merge_entities('kav_museum', 123, '%1#', '%2')")
             .arg(material, newTriple),
         "", material, newTriple, materialBefore},
        {writer.get(),
         QStringLiteral("metoder.merge_entities('kav_museum', 123, '%1#', '%2')")
             .arg(material, newTriple),
         "42501",
         {},
         {},
         {}},
        {reader.get(),
         QStringLiteral("metoder.slaa_sammen_relaterte('kav_museum.folkegrupper', array[%1], %2)")
             .arg(merged, kept),
         "42501",
         {},
         {},
         {}},
        {admin.get(),
         QStringLiteral("metoder.slaa_sammen_relaterte('kav_museum.objecttyper', array[1], 2)"),
         "22023",
         {},
         {},
         {}},
        {writer.get(),
         QStringLiteral("metoder.slaa_sammen_relaterte('kav_museum.folkegrupper', array[%1], %2)")
             .arg(anObject, kept),
         "",
         {},
         anObject,
         objectBefore},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call.toStdString());
        QString state;
        try {
            c.session->execute(SqlStatement(QStringLiteral("select ") + c.call)
                                   .setTransactionUse(TransactionUse::Writes));
        } catch (const DatabaseError &e) {
            state = e.sqlState();
        }
        EXPECT_EQ(state, QString::fromLatin1(c.state));
        if (state.isEmpty() && !c.gone.isEmpty()) {
            EXPECT_EQ(relationsOf(*c.session, c.gone), QString());
            EXPECT_EQ(c.session
                          ->execute(SqlStatement(
                              QStringLiteral("select (select count(*) from kav_museum.typer where "
                                             "typeid = %1) + (select count(*) from "
                                             "kav_museum.folkegrupper where folkegruppeid = %1)")
                                  .arg(c.gone)))
                          .value(0, 0)
                          .toInt(),
                      0);
        }
        if (state.isEmpty()) {
            EXPECT_EQ(relationsOf(*c.session, c.keptRow), c.relations);
        }
        c.session->rollback();
    }
}
