// The collection's rules hold whatever the session holds. A routine that
// fixes its search path reads the session's temporary tables and views
// before its own schemas unless pg_temp comes last, so every routine of the
// database that fixes one must put pg_temp last, and every definer routine
// and trigger must fix one (read from the catalog, so a new routine is
// held too). And a session that makes a temporary table, or a view that
// runs a function of its own, of the name of every relation the definer
// routines and triggers read gets the same answers from the rules as one
// that makes none.
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace kav;
using kav::test::TestDatabase;

namespace {

// The routines of the program, each with its fixed search path (NULL when
// none): every routine but the extensions' and the server's own.
const char *const kOwnRoutines = R"SQL(
  FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
  LEFT JOIN LATERAL (SELECT c FROM unnest(p.proconfig) c WHERE c LIKE 'search_path=%') s ON true
 WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname !~ '^pg_'
   AND NOT EXISTS (SELECT 1 FROM pg_depend d
                    WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e')
)SQL";

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(SessionObjects, EveryRoutineThatFixesASearchPathEndsItWithPgTemp)
{
    TestDatabase &db = TestDatabase::shared();
    const QString own = QString::fromUtf8(kOwnRoutines);
    const QStringList fixed =
        lines(db.scalar(QStringLiteral("SELECT string_agg(p.oid::regprocedure::text, E'\\n') ") +
                        own + QStringLiteral(" AND s.c IS NOT NULL")));
    ASSERT_GT(fixed.size(), 100) << "the routines are read from the catalog";
    const QStringList wrong = lines(db.scalar(
        QStringLiteral("SELECT string_agg(p.oid::regprocedure::text || ': ' || "
                       "coalesce(s.c, '(no search path)'), E'\\n' ORDER BY 1) ") +
        own +
        QStringLiteral(" AND (p.prosecdef OR p.prorettype = 'trigger'::regtype OR s.c IS NOT NULL)"
                       " AND (s.c IS NULL OR s.c !~ '(=|, )\"?pg_temp\"?$')")));
    EXPECT_TRUE(wrong.isEmpty()) << "a definer routine or trigger without a search path, or "
                                    "one without pg_temp last:\n"
                                 << wrong.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The outcome of one statement: its SQLSTATE and the server's message
// ("" when it succeeds); its transaction rolled back.
QString outcomeOf(PgSession &s, const QString &sql)
{
    QString outcome;
    try {
        s.execute(
            SqlStatement(sql, QStringLiteral("test")).setTransactionUse(TransactionUse::Writes));
    } catch (const DatabaseError &e) {
        outcome = e.sqlState() + QLatin1Char(' ') + e.serverMessage();
    }
    s.rollback();
    return outcome;
}

// Makes in the session, for each relation "schema.name", a temporary table
// of its name and columns, empty, or a temporary view of them that calls a
// function of the session's own (which refuses, naming whoever runs it),
// each readable by every role, and keeps them for the session.
void shadow(PgSession &s, const TestDatabase &db, const QStringList &relations, bool views)
{
    s.execute(QStringLiteral(
        "create function pg_temp.planted() returns boolean language plpgsql stable as "
        "'begin raise exception ''planted function run by %'', current_user; end'"));
    for (const QString &relation : relations) {
        const QString column =
            views ? QStringLiteral("'null::%2$s as %1$I'") : QStringLiteral("'%1$I %2$s'");
        const QString columns = db.scalar(
            QStringLiteral("select string_agg(format(") + column +
            QStringLiteral(", a.attname, format_type(a.atttypid, a.atttypmod)), ', ' order by "
                           "a.attnum) from pg_attribute a where a.attrelid = '") +
            relation + QStringLiteral("'::regclass and a.attnum > 0 and not a.attisdropped"));
        const QString name = relation.section(QLatin1Char('.'), 1);
        s.execute(views
                      ? QStringLiteral("create temp view ") + name + QStringLiteral(" as select ") +
                            columns + QStringLiteral(" where pg_temp.planted()")
                      : QStringLiteral("create temp table ") + name + QStringLiteral(" (") +
                            columns + QStringLiteral(")"));
        // Readable by whoever a routine runs as.
        s.execute(QStringLiteral("grant select on ") + name + QStringLiteral(" to public"));
    }
    s.commit();
}

} // namespace

TEST(SessionObjects, ATemporaryTableOrViewNamedLikeWhatTheRulesReadChangesNothing)
{
    TestDatabase db; // a merged-away object of its own
    // Every relation of the program whose name the source of one of its
    // routines holds (the definer routines and triggers, and what they call;
    // one per name: a temporary object hides every schema's alike).
    const QStringList relations = lines(db.scalar(QStringLiteral(R"SQL(
SELECT string_agg(r, E'\n' ORDER BY r) FROM (
  SELECT DISTINCT ON (c.relname) format('%I.%I', n.nspname, c.relname) AS r
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
   WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')
     AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname !~ '^pg_'
     AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass
                                                 AND d.objid = c.oid AND d.deptype = 'e')
     AND EXISTS (SELECT 1 %1 AND p.prosrc ~* ('\m' || regexp_replace(c.relname, '\W', '.', 'g') || '\M'))
   ORDER BY c.relname, n.nspname <> 'kav_museum', n.nspname) x
)SQL")
                                                      .arg(QString::fromUtf8(kOwnRoutines))));
    ASSERT_GT(relations.size(), 50);
    for (const char *read : {"kav_museum.sted", "kav_museum.stedstyper", "kav_museum.relasjon",
                             "kav_museum.hendelser", "kav_museum.object", "kav_sletting.sletting"})
        EXPECT_TRUE(relations.contains(QString::fromUtf8(read))) << read;

    // The rows the cases work on.
    const QString building = db.scalar(QStringLiteral(
        "select min(s.stedid) from kav_museum.sted s join kav_museum.stedstyper t on "
        "t.stedstype = s.stedstype where t.er_magasin = '1' and not exists (select 1 from "
        "kav_museum.relasjon r where r.fra_id = s.stedid and r.typerelasjon = 'del av')"));
    const QString inside = db.scalar(
        QStringLiteral("select min(fra_id) from kav_museum.relasjon where typerelasjon = 'del av' "
                       "and til_id = %1")
            .arg(building));
    const QString viewer =
        db.scalar(QStringLiteral("select min(viewer_id) from kav_metadata.app__viewer_pakke"));
    const QStringList objects = lines(db.scalar(QStringLiteral(
        "select string_agg(objectid::text, E'\\n' order by objectid) from (select objectid from "
        "kav_museum.dwh_klassifikasjon_morlend where museumsnr is not null order by objectid "
        "limit 4) o")));
    ASSERT_EQ(objects.size(), 4);
    // A note of a closed revision of another object than these (an ended
    // object's notes are refused by a rule of their own).
    const QString closedNote = db.scalar(
        QStringLiteral("select min(r.til_id) from kav_museum.relasjon r join kav_museum.hendelser "
                       "h on h.hid = r.fra_id where r.typerelasjon = 'has_note' and h.avsluttet = "
                       "'1' and not exists (select 1 from kav_museum.relasjon o where "
                       "o.typerelasjon = 'har hendelse' and o.til_id = h.hid and o.fra_id in (%1))")
            .arg(objects.join(QLatin1Char(','))));
    const QString closed =
        db.scalar(QStringLiteral("select min(klass_hid) from kav_museum.dwh_klassifikasjon_morlend "
                                 "where avsluttet = '1' "
                                 "and objectid not in (%1)")
                      .arg(objects.join(QLatin1Char(','))));
    const QString open =
        db.scalar(QStringLiteral("select min(klass_hid) from kav_museum.dwh_klassifikasjon_morlend "
                                 "where avsluttet = '0' "
                                 "and objectid not in (%1)")
                      .arg(objects.join(QLatin1Char(','))));
    for (const QString &v : {building, inside, viewer, closedNote, closed, open})
        ASSERT_FALSE(v.isEmpty());
    // The first object merged away into the last (as the data holds it).
    db.exec(QStringLiteral("set session_replication_role = replica; insert into "
                           "kav_museum.relasjon (fra_id, til_id, typerelasjon) values (%1, %2, "
                           "'erstattet av'); reset session_replication_role")
                .arg(objects[0], objects[3]));
    const QString numberOfThird = db.scalar(
        QStringLiteral("select a.museumsnr || '|' || coalesce(a.unr, '') from "
                       "kav_museum.appelations a join kav_museum.relasjon rm on rm.til_id = "
                       "a.appid and rm.typerelasjon = 'har museumsnummer' where rm.fra_id = "
                       "kav_museum_package.dwh_finnhendelse_for_objekt(%1, 'IDENTIFIERASSIGNMENT')")
            .arg(objects[2]));
    ASSERT_FALSE(numberOfThird.isEmpty());

    enum Who { Writer, Superuser };
    struct Case
    {
        const char *rule;
        Who who;
        QString sql;
        const char *outcome; // SQLSTATE and the start of the message; "" for none
    };
    const Case cases[] = {
        {"the administrators' deletes", Writer,
         QStringLiteral("select kav_sletting.slett('kav_metadata.app__viewer_pakke', 'viewer_id', "
                        "'%1')")
             .arg(viewer),
         "42501"},
        {"a storage place is never deleted", Writer,
         QStringLiteral("select kav_sletting.slett('kav_museum.sted', 'stedid', '%1')")
             .arg(building),
         "P0001 ORA-20004: Magasinstedet"},
        {"the note of a closed revision", Writer,
         QStringLiteral("update kav_museum.strings set stringverdi = 'x' where id = %1")
             .arg(closedNote),
         "P0001 ORA-20004: Revisjonen er avsluttet"},
        {"the content of a closed revision", Writer,
         QStringLiteral("select kav_museum_package.lag_attributt_i_hendelse(%1, 'behandling', 'x')")
             .arg(closed),
         "P0001 ORA-20004: Revisjonen er avsluttet"},
        {"a merged-away object", Writer,
         QStringLiteral("update kav_museum.object set \"logg#laast\" = case \"logg#laast\" when "
                        "'J' then 'N' else 'J' end where objectid = %1")
             .arg(objects[0]),
         "P0001 ORA-20004:"},
        {"ending an open revision", Writer,
         QStringLiteral("call kav_museum_package.avslutthendelseornot(%1, true)").arg(open), ""},
        {"no place inside itself", Superuser,
         QStringLiteral("insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) values "
                        "(%1, %2, 'del av')")
             .arg(building, inside),
         "P0001 ORA-20004: Et sted kan ikke flyttes inn i et sted som ligger i det selv."},
        {"one museum number per object", Superuser,
         // checked at the commit, here at the statement's end
         QStringLiteral("do $$ begin set constraints all immediate; "
                        "update kav_museum.appelations a set museumsnr = '%1', unr = "
                        "nullif('%2', '') from kav_museum.relasjon rm where rm.til_id = a.appid "
                        "and rm.typerelasjon = 'har museumsnummer' and rm.fra_id = "
                        "kav_museum_package.dwh_finnhendelse_for_objekt(%3, "
                        "'IDENTIFIERASSIGNMENT'); end $$")
             .arg(numberOfThird.section(QLatin1Char('|'), 0, 0),
                  numberOfThird.section(QLatin1Char('|'), 1), objects[1]),
         "P0001 ORA-20004: Museumsnummeret"},
    };

    for (const char *variant : {"none", "tables", "views"}) {
        SCOPED_TRACE(variant);
        auto writer = test::connectedSession(db, test::demo::kBruker);
        auto superuser = test::connectedSession(db, TestDatabase::adminUser());
        if (QByteArray(variant) != "none")
            for (PgSession *s : {writer.get(), superuser.get()})
                shadow(*s, db, relations, QByteArray(variant) == "views");
        for (const Case &c : cases) {
            SCOPED_TRACE(c.rule);
            const QString outcome = outcomeOf(c.who == Writer ? *writer : *superuser, c.sql);
            EXPECT_TRUE(*c.outcome ? outcome.startsWith(QString::fromUtf8(c.outcome))
                                   : outcome.isEmpty())
                << outcome.toStdString();
        }
    }
}
