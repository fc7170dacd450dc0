// Which tables a writer may change directly, held against the server's own
// privileges (pg_class.relacl and the columns' attacl): every right that the
// roles of a writer (kav_les, kav_skriv, kavr_morlend_rediger, what they
// inherit, and PUBLIC) hold to insert, update, delete, truncate or add
// triggers, in every schema of the database, must be a row of the list below,
// with the reason the windows need it; and every row of the list must be
// granted. A new table therefore arrives writable only when somebody adds it
// here. What is not listed a writer changes through the packages' routines
// only; a few such statements, sent as the demo writer, are refused.
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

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
    // --- the collection (kav_museum) -----------------------------------------------
    {"kav_museum.kommentar_tag", "kav_skriv", kAll,
     "the comment tags, a museum's own words, edited in the reference-table editor"},
    {"kav_museum.objecttyper", "kav_skriv", kAll,
     "object types, edited in the reference-table editor; a type in use keeps its key"},
    {"kav_museum.folkegrupper", "kav_skriv", {"INSERT", "UPDATE"},
     "ethnic groups added and renamed in the reference-table editor; never removed, as "
     "relations of use start at them"},
    {"kav_museum.object", "kav_skriv", {"UPDATE (logg#laast, objecttypeid)"},
     "the object's lock flag (the lock action of every object viewer) and its type (object "
     "types merged in the reference-table editor)"},
    {"kav_museum.hendelser", "kavr_morlend_rediger", {"UPDATE (avsluttet)"},
     "the revision's closing flag, posted by the main object viewer's dataset"},
    {"kav_museum.strings", "kavr_morlend_rediger", {"UPDATE (stringverdi)"},
     "the text of the revision's comment, posted by the main object viewer's dataset"},
    {"kav_museum.sted", "kav_skriv", {"INSERT", "DELETE"},
     "the places, as they were, but for the update a lock on a place needs (only the "
     "routines lock them); a storage place's delete is refused before it touches the row "
     "(sted_slettes_ikke)"},
    {"kav_museum.systemsak", "kav_skriv", {"UPDATE", "DELETE"},
     "the museum's system cases, edited and deleted in their viewer (new ones through new_sak)"},
    {"kav_museum.v_kav_trans_strings", "kav_skriv",
     {"UPDATE (category, default_lang_code, exception_number, owner)"},
     "a string's own columns in the translation viewer"},
    // the bibliography viewer, on the tables and the views it writes through
    {"kav_museum.bibl_litt", "kav_skriv", {"INSERT (registrert)", "UPDATE (logg#laast)", "DELETE"},
     "a new literature record, its lock flag, its delete"},
    {"kav_museum.v_bibliografi", "kav_skriv", {"INSERT (registrert)", "UPDATE (logg#laast)", "DELETE"},
     "the same through the view the viewer writes"},
    {"kav_museum.bibl_litt_felt", "kav_skriv",
     {"INSERT (bibl_id, feltkode, ind1, ind2, lpnr_felt)", "UPDATE (ind1, ind2)", "DELETE"},
     "a record's fields: a new one, its indicators, its delete"},
    {"kav_museum.v_bibl_litt_felt", "kav_skriv",
     {"INSERT (bibl_id, feltkode, ind1, ind2, lpnr_felt)", "DELETE"},
     "a new field, and the record's fields deleted with it"},
    {"kav_museum.v_bibl_litt_felt_kp", "kav_skriv", {"UPDATE (ind1, ind2)", "DELETE"},
     "the field frame: indicators, and the field deleted"},
    {"kav_museum.bibl_litt_delfelt", "kav_skriv",
     {"INSERT (bibl_id, delfelt_tekst, delfeltkode, feltkode, grpnr_delfelt, lpnr_felt)",
      "UPDATE (delfelt_tekst, delfeltkode, grpnr_delfelt)", "DELETE"},
     "the subfields in the field frame's grid"},
    {"kav_museum.v_bibl_litt_delfelt", "kav_skriv",
     {"INSERT (bibl_id, delfelt_tekst, delfeltkode, feltkode, grpnr_delfelt, lpnr_felt)",
      "UPDATE (delfelt_tekst, delfeltkode, grpnr_delfelt)", "DELETE"},
     "the same through the view"},
    // the media-group frame and the person pickers, through the felles__ views
    {"kav_museum.felles__mediagruppe_enhet", "kav_skriv",
     {"INSERT (filmnr_negativnr, frimerkebilde, mediagruppe_enhets_id, sidenr, tittel)",
      "UPDATE (filmnr_negativnr, frimerkebilde, sidenr, tittel)", "DELETE"},
     "a photo's own texts in the media-group frame (as its table)"},
    {"kav_museum.felles__media_objekt", "kav_skriv", kAll, "the media-group frame"},
    {"kav_museum.felles__opptak", "kav_skriv", kAll, "the media-group frame"},
    {"kav_museum.felles__analog_foto", "kav_skriv", kAll, "the media-group frame"},
    {"kav_museum.felles__opptak_person", "kav_skriv", kAll, "the media-group frame's persons"},
    {"kav_museum.felles__objekt_person", "kav_skriv", kAll, "the media-group frame's persons"},
    {"kav_museum.felles__person", "kav_skriv", kAll, "\"Ny Person\" in the person pickers"},

    // --- the media store (kav_felles): the frame, the pickers and the link
    // routines, which run with their caller's rights
    {"kav_felles.mediagruppe_enhet", "kav_skriv",
     {"INSERT (filmnr_negativnr, frimerkebilde, mediagruppe_enhets_id, sidenr, tittel)",
      "UPDATE (filmnr_negativnr, frimerkebilde, sidenr, tittel)", "DELETE"},
     "a photo's own texts; its media file only through media_file_utilities"},
    {"kav_felles.media_objekt", "kav_skriv", kAll, "the media-group frame"},
    {"kav_felles.opptak", "kav_skriv", kAll, "the media-group frame"},
    {"kav_felles.analog_foto", "kav_skriv", kAll, "the media-group frame"},
    {"kav_felles.opptak_person", "kav_skriv", kAll, "the media-group frame"},
    {"kav_felles.objekt_person", "kav_skriv", kAll, "the media-group frame"},
    {"kav_felles.person", "kav_skriv", kAll, "the person pickers"},
    {"kav_felles.original_kilde", "kav_skriv", kAll,
     "photos linked to rows, by the link routines with the caller's rights"},

    // --- the photo cards and the photo archive: their viewers write the cards
    {"kav_hvelfotoadm.foto_kort", "kav_skriv", kAll, "the photo card"},
    {"kav_hvelfotoadm.foto_klassifikasjon", "kav_skriv", kAll, "the photo card"},
    {"kav_hvelfotoadm.klassifikasjon_person_rolle", "kav_skriv", kAll, "the photo card"},
    {"kav_hvelfotoadm.klassifikasjon_sjanger", "kav_skriv", kAll, "the photo card"},
    {"kav_hvelfotoadm.klassifikasjon_sted", "kav_skriv", kAll, "the photo card"},
    {"kav_hvelfotoadm.klassifikasjon_tema", "kav_skriv", kAll, "the photo card"},
    {"kav_hvelfotoadm.person", "kav_skriv", kAll, "the photo card's new persons"},
    {"kav_hvelfotoadm.sted", "kav_skriv", kAll, "the photo card's places"},
    {"kav_kunstsamling_nerb.foto_kort", "kav_skriv", kAll, "the photo card"},
    {"kav_kunstsamling_nerb.foto_klassifikasjon", "kav_skriv", kAll, "the photo card"},
    {"kav_kunstsamling_nerb.klassifikasjon_person_rolle", "kav_skriv", kAll, "the photo card"},
    {"kav_kunstsamling_nerb.klassifikasjon_sjanger", "kav_skriv", kAll, "the photo card"},
    {"kav_kunstsamling_nerb.klassifikasjon_sted", "kav_skriv", kAll, "the photo card"},
    {"kav_kunstsamling_nerb.klassifikasjon_tema", "kav_skriv", kAll, "the photo card"},
    {"kav_kunstsamling_nerb.person", "kav_skriv", kAll, "the photo card's new persons"},
    {"kav_kunstsamling_nerb.sted", "kav_skriv", kAll, "the photo card's places"},
    {"kav_kvimfotoadm.fotoark", "kav_skriv", kAll, "the photo archive's cards and the capture"},

    // --- the system cases, the users' layouts, settings and demo job
    {"kav_system.systemsak", "kav_skriv", kAll, "the system-case viewer"},
    {"kav_metadata.skjema__felt_oppsett", "kav_skriv", kAll, "grid layouts users save"},
    {"kav_metadata.skjema__soeke_oppsett", "kav_skriv", kAll, "search layouts users save"},
    {"kav_metadata.kopi_oppsett__oppsett", "kav_skriv", kAll, "copy set-ups users save"},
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

// The writers' rights as the server holds them: "schema.table|role|right".
QSet<QString> grantedRights(const TestDatabase &db)
{
    const QString rows = db.scalar(QStringLiteral(R"SQL(
WITH skrivar(oid) AS (
  SELECT 0::oid
  UNION
  SELECT r.oid FROM pg_roles r
   WHERE EXISTS (SELECT 1 FROM unnest(ARRAY['kav_les', 'kav_skriv', 'kavr_morlend_rediger']) g(n)
                  WHERE pg_has_role(g.n, r.oid, 'MEMBER'))
), rett AS (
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
)SQL"));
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
