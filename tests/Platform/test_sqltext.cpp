// SQL text handling without a server: named binds, Oracle translations at the
// text level, logon strings and the SQLSTATE mapping.
#include "Platform/OracleSql.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// One case: the Oracle-style input, the text expected back, and the bind names in placeholder
// order, where names differing only in case appear once and in lower case.
struct BindCase
{
    const char *sql;
    const char *expected;
    QStringList names;
};

// Each input goes through toPositional. Named binds become $n numbered by first appearance, so
// ":x, :X, :y" gives "$1, $1, $2" with names {x, y}. A colon inside quoted strings, E-strings with
// an escaped quote, quoted identifiers, "::" casts, line comments, nested block comments and
// dollar quotes stays as it is. The PL/SQL target ":r :=" still counts as a bind.
TEST(SqlText, NamedBindsBecomePlaceholders)
{
    const BindCase cases[] = {
        {"select * from t where a = :A and b = :b",
         "select * from t where a = $1 and b = $2",
         {"a", "b"}},
        {"select :x, :X, :y", "select $1, $1, $2", {"x", "y"}},
        {"select ':no' from t where c = :yes", "select ':no' from t where c = $1", {"yes"}},
        {"select E'\\':no' , :yes", "select E'\\':no' , $1", {"yes"}},
        {"select \":no\" from t where c = :yes", "select \":no\" from t where c = $1", {"yes"}},
        {"select a::int, b::text from t where c=:v",
         "select a::int, b::text from t where c=$1",
         {"v"}},
        {"select 1 -- :no\n, :yes /* :no /* :no */ */",
         "select 1 -- :no\n, $1 /* :no /* :no */ */",
         {"yes"}},
        {"select $$ :no $$, :yes", "select $$ :no $$, $1", {"yes"}},
        {"begin :r := p.f(:a); end;", "begin $1 := p.f($2); end;", {"r", "a"}},
        {"select 1", "select 1", {}},
    };
    // The input SQL is streamed after each expectation so a failure names the case it came from.
    for (const BindCase &c : cases) {
        const PositionalSql p = toPositional(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.text, QString::fromUtf8(c.expected)) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

// One case: the Oracle text, the kind it must be sorted into, and the expected result. For
// Statement that result is the translated text. For other kinds it is the argument: the schema,
// setting value or savepoint name, or empty when the kind carries none.
struct TranslationCase
{
    const char *oracle;
    TranslatedSql::Kind kind;
    const char *sql; // Statement: text; others: argument
};

// Sequence pseudo-columns become nextval/currval calls whose sequence name travels as the extra
// bind :kav_seq1. Session-id lookups become pg_backend_pid() and the current-schema lookup becomes
// current_schema(). A leading schema is dropped from three-part routine names, but not from
// table.column or object-column methods. CURRENT_SCHEMA keeps the given case, while nls_language
// comes back upper-cased ("norwegian" gives "NORWEGIAN"). Cursor declarations pass as statements
// with only their query translated.
TEST(SqlText, OracleFormsTranslate)
{
    using K = TranslatedSql::Kind;
    const TranslationCase cases[] = {
        {"select 1 from dual", K::Statement, "select 1 from dual"},
        {"SELECT kav_museum.objekt_seq.NextVal FROM DUAL", K::Statement,
         "SELECT nextval(:kav_seq1) FROM DUAL"},
        {"select s.currval from dual", K::Statement, "select currval(:kav_seq1) from dual"},
        {"select sys_context('userenv', 'current_schema') from dual", K::Statement,
         "select current_schema() from dual"},
        {"select sys_context('USERENV','SESSIONID') from dual", K::Statement,
         "select pg_backend_pid() from dual"},
        {"select to_char(userenv('SESSIONID')) from dual", K::Statement,
         "select to_char(pg_backend_pid()) from dual"},
        {"select kav_metadata.kav_charutil.normalize(:s) from dual", K::Statement,
         "select kav_charutil.normalize(:s) from dual"},
        {"select o.t.c from o.t", K::Statement, "select o.t.c from o.t"},
        // A method of an object column is no three-part routine name: its
        // first part is a table or alias of the statement.
        {"select f.bilde.getcontent(1) from kav_museum.foto f", K::Statement,
         "select f.bilde.getcontent(1) from kav_museum.foto f"},
        {"select foto.bilde.getcontent() from kav_museum.foto where foto.id = :id", K::Statement,
         "select foto.bilde.getcontent() from kav_museum.foto where foto.id = :id"},
        {"update kav_museum.foto f set x = kav_metadata.pkg.f(f.bilde.getlength())", K::Statement,
         "update kav_museum.foto f set x = pkg.f(f.bilde.getlength())"},
        {"alter session set current_schema = KAV_MUSEUM", K::CurrentSchema, "KAV_MUSEUM"},
        {"alter session set nls_language = norwegian", K::SessionSetting, "NORWEGIAN"},
        {"set role kav_les, kav_skriv", K::Nothing, ""},
        {"commit", K::Commit, ""},
        {"rollback work;", K::Rollback, ""},
        {"savepoint before_edit", K::Savepoint, "before_edit"},
        {"rollback to savepoint before_edit", K::RollbackToSavepoint, "before_edit"},
        // PostgreSQL's cursors pass as statements; their query is translated.
        {"declare \"kav_ds_7\" no scroll cursor with hold for select s.NextVal, :a from dual",
         K::Statement,
         "declare \"kav_ds_7\" no scroll cursor with hold for select nextval(:kav_seq1), :a from "
         "dual"},
        {"DECLARE c BINARY INSENSITIVE SCROLL CURSOR WITHOUT HOLD FOR select 1", K::Statement,
         "DECLARE c BINARY INSENSITIVE SCROLL CURSOR WITHOUT HOLD FOR select 1"},
        {"declare c asensitive cursor for select o.p.f(1) from dual", K::Statement,
         "declare c asensitive cursor for select p.f(1) from dual"},
    };
    for (const TranslationCase &c : cases) {
        const TranslatedSql t = translateOracleSql(QString::fromUtf8(c.oracle));
        EXPECT_EQ(int(t.kind), int(c.kind)) << c.oracle;
        // For Statement the translated text is compared; for every other kind the argument is, so
        // the third field means different things by kind.
        EXPECT_EQ(c.kind == K::Statement ? t.sql : t.argument, QString::fromUtf8(c.sql))
            << c.oracle;
    }
    // The sequence name does not appear in the rewritten text; it is carried as the second member
    // of the first extra bind, schema included.
    const TranslatedSql seq =
        translateOracleSql(QStringLiteral("select kav_museum.objekt_seq.NextVal from dual"));
    ASSERT_EQ(seq.extraBinds.size(), 1);
    EXPECT_EQ(seq.extraBinds[0].second, QStringLiteral("kav_museum.objekt_seq"));
}

// The lookup says which schema.name pairs are argumentless functions, and only those gain "()".
// The known set is lower case while the second input is upper case, so the names must reach the
// lookup folded, after the leading KAV_METADATA schema is dropped. The third case shows that "pkg
// . f" with spaces around the dot is still matched and rewritten.
TEST(SqlText, PackageFunctionsWithoutParenthesesBecomeCalls)
{
    const QSet<QString> known{QStringLiteral("kav_background.get_pipename"),
                              QStringLiteral("kav_role_admin.get_enabled_roles"),
                              QStringLiteral("pkg.f")};
    // The lookup is asked with schema and name separately and joins them with a dot to match the
    // set.
    const ArgumentlessFunctionTest lookup = [&](const QString &schema, const QString &name) {
        return known.contains(schema + QLatin1Char('.') + name);
    };
    // A null second column means the statement must come back exactly as given.
    const char *cases[][2] = {
        {"select kav_background.get_pipename from dual",
         "select kav_background.get_pipename() from dual"},
        {"SELECT KAV_METADATA.KAV_ROLE_ADMIN.GET_ENABLED_ROLES FROM DUAL",
         "SELECT KAV_ROLE_ADMIN.GET_ENABLED_ROLES() FROM DUAL"},
        {"select x.a from t x where x.b = pkg.f and pkg . f = 1",
         "select x.a from t x where x.b = pkg.f() and pkg . f() = 1"},
        {"insert into t values (pkg.f, :a)", "insert into t values (pkg.f(), :a)"},
        {"declare c no scroll cursor with hold for select pkg.f from dual",
         "declare c no scroll cursor with hold for select pkg.f() from dual"},
        {"select * from t where a is distinct from pkg.f",
         "select * from t where a is distinct from pkg.f()"},
        {"select extract(year from pkg.f) from dual",
         "select extract(year from pkg.f()) from dual"},
        // Left alone: calls already, tables and aliases of that name, longer
        // names, unknown or quoted names, literals, statements other than DML.
        {"select kav_background.get_pipename() from dual", nullptr},
        {"select pkg.f from t pkg", nullptr},
        {"select pkg.f from pkg", nullptr},
        {"select pkg.f from (select 1 f) as pkg", nullptr},
        {"select a.pkg.f from t a", nullptr},
        {"select pkg.f.g from dual", nullptr},
        {"select pkg.other, \"PKG\".f, 'pkg.f' from dual", nullptr},
        {"comment on function pkg.f is 'x'", nullptr},
    };
    for (const auto &c : cases) {
        const QString in = QString::fromUtf8(c[0]);
        // Every call passes the lookup, so a case left alone shows the rewrite refused it, not
        // that no lookup was offered.
        EXPECT_EQ(translateOracleSql(in, lookup).sql, c[1] ? QString::fromUtf8(c[1]) : in) << c[0];
    }
    // Nor is the lookup asked for a name after JOIN or a query's FROM, a
    // table's place (after the FROM of an expression it is, above).
    int asked = 0;
    // Each question is counted. These statements put pkg.f only where a table goes, so a count of
    // zero shows those spots are never even looked up, not merely answered no.
    const ArgumentlessFunctionTest counting = [&](const QString &schema, const QString &name) {
        ++asked;
        return lookup(schema, name);
    };
    // In the last statement the first FROM belongs to substring() and only the second names a
    // table; the first case's "from pkg.f" in the earlier list shows an expression's FROM is still
    // checked.
    for (const char *sql : {"select * from pkg.f", "SELECT 1 FROM t JOIN pkg.f ON true",
                            "select * from t left join pkg.f x on x.a = t.a",
                            "select * from t where a in (select b from pkg.f)",
                            "select substring(a from 2) from pkg.f"})
        EXPECT_EQ(translateOracleSql(QString::fromUtf8(sql), counting).sql, QString::fromUtf8(sql));
    EXPECT_EQ(asked, 0);
    // Without a lookup nothing is taken for a call.
    EXPECT_EQ(translateOracleSql(QStringLiteral("select pkg.f from dual")).sql,
              QStringLiteral("select pkg.f from dual"));
}

// A block holding one package routine call becomes a ServerCall, with the schema dropped and
// package and routine split apart. The second block shows more: the result bind name is
// lower-cased ("Res" to "res"). argBinds holds each argument's bind name, empty where a literal
// was given. literals holds the parsed value at the same index, so 'x''y' becomes x'y and -2
// becomes a qlonglong.
TEST(SqlText, SimpleAnonymousBlocksBecomeServerCalls)
{
    const TranslatedSql t = translateOracleSql(
        QStringLiteral("begin kav_metadata.kav_role_admin.enable_roles_for_meta_appl;end;"));
    ASSERT_EQ(t.kind, TranslatedSql::Kind::ServerCall);
    EXPECT_EQ(t.call->package(), QStringLiteral("kav_role_admin"));
    EXPECT_EQ(t.call->routine(), QStringLiteral("enable_roles_for_meta_appl"));
    EXPECT_TRUE(t.call->args().isEmpty());

    const TranslatedSql f = translateOracleSql(QStringLiteral(
        "BEGIN :Res := Pk.F(p_a => :A, p_b => 'x''y', p_c => -2, p_d => NULL); END;"));
    ASSERT_EQ(f.kind, TranslatedSql::Kind::ServerCall);
    EXPECT_EQ(f.resultBind, QStringLiteral("res"));
    ASSERT_EQ(f.call->args().size(), 4);
    EXPECT_EQ(f.call->args()[0].name, QStringLiteral("p_a"));
    EXPECT_EQ(f.argBinds, (QStringList{"a", "", "", ""}));
    EXPECT_EQ(f.literals[1], QVariant(QStringLiteral("x'y")));
    EXPECT_EQ(f.literals[2], QVariant(qlonglong(-2)));
}

// Every statement here must be refused with a StatementBug DatabaseError. They cover more than one
// statement, declare sections, a cursor declaration without a query, control flow, expressions as
// arguments, a routine without package, a positional argument after a named one, and the
// unsupported nls_date_format setting.
TEST(SqlText, OtherAnonymousBlocksAreRefused)
{
    const char *refused[] = {
        "begin :a := p.f; select x into :b from dual; end;",
        "declare x number; begin p.f(x); end;",
        "declare cursor c is select 1 from dual; begin null; end;",
        "declare c cursor; begin null; end;",
        "declare c no scroll cursor with hold",
        "declare x cursor_type; begin null; end;",
        "begin if :a > 0 then p.f; end if; end;",
        "begin p.f(:a || 'x'); end;",
        "begin f(:a); end;",
        "begin p.f(a => :a, :b); end;",
        "alter session set nls_date_format = 'DD.MM.YYYY'",
    };
    for (const char *sql : refused) {
        // ADD_FAILURE is reached only when no exception is thrown; an exception of another type
        // escapes the catch and fails the test as well.
        try {
            translateOracleSql(QString::fromUtf8(sql));
            ADD_FAILURE() << "accepted: " << sql;
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.kind(), DbErrorKind::StatementBug) << sql;
        }
    }
}

// The user ends at the first "/" and the password at the next "@". The rest is the database,
// slashes and colons included, so "anne/hemm/lig@/run/pg:5432/kav" keeps "hemm/lig" as the
// password.
TEST(SqlText, LogonSplitsAtFirstSlashAndAt)
{
    LogonData l;
    ASSERT_TRUE(LogonData::parse(QStringLiteral("anne/hemm/lig@/run/pg:5432/kav"), l));
    EXPECT_EQ(l.user, QStringLiteral("anne"));
    EXPECT_EQ(l.password, QStringLiteral("hemm/lig"));
    EXPECT_EQ(l.database, QStringLiteral("/run/pg:5432/kav"));
    ASSERT_TRUE(LogonData::parse(QStringLiteral("/@"), l));
    EXPECT_TRUE(l.user.isEmpty() && l.password.isEmpty() && l.database.isEmpty());
    LogonData untouched{QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("d")};
    // Both failing parses share one object, and its user is checked only after both, so neither
    // may have written to it.
    EXPECT_FALSE(LogonData::parse(QStringLiteral("anne/pw"), untouched));
    EXPECT_FALSE(LogonData::parse(QStringLiteral("anne@db/x"), untouched));
    EXPECT_EQ(untouched.user, QStringLiteral("u"));
    // An empty password is still written between "/" and "@", giving "u/@db".
    EXPECT_EQ((LogonData{QStringLiteral("u"), QString(), QStringLiteral("db")}).toString(),
              QStringLiteral("u/@db"));
}

// Each case starts from u/p@d. A failed parse must leave all three fields alone, which toString
// checks as "u/p@d". A successful one must write the very same text back.
TEST(LogonData, ParsesTheCommandLineFormAndWritesTheSameTextBack)
{
    const struct
    {
        const char *text;
        bool ok;
        const char *user, *password, *database;
    } cases[] = {
        {"anne/hemmelig@museum", true, "anne", "hemmelig", "museum"},
        {"anne/a/b@db", true, "anne", "a/b", "db"}, // a later "/" is the password's
        // The password ends at the first "@": one holding "@" cannot be given here.
        {"anne/p@ss@db", true, "anne", "p", "ss@db"},
        {"anne/pw@[::1]:5433/kav", true, "anne", "pw", "[::1]:5433/kav"},
        {"anne/@museum", true, "anne", "", "museum"}, // libpq finds the password
        {"/@", true, "", "", ""},
        {"anne/pw", false, "", "", ""},     // no "@"
        {"anne@museum", false, "", "", ""}, // no "/"
        {"anne@x/pw", false, "", "", ""},   // "@" before "/"
        {"", false, "", "", ""},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        LogonData l{QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("d")};
        ASSERT_EQ(LogonData::parse(text, l), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(l.toString(), QStringLiteral("u/p@d")) << c.text << ": untouched";
            continue;
        }
        EXPECT_EQ(l.user, QString::fromUtf8(c.user)) << c.text;
        EXPECT_EQ(l.password, QString::fromUtf8(c.password)) << c.text;
        EXPECT_EQ(l.database, QString::fromUtf8(c.database)) << c.text;
        EXPECT_EQ(l.toString(), text) << "written back as given";
    }
}

// Without "/" the database text is a service name, trimmed, and a blank text gives no parameters.
// With "/" it splits at the last "/" into host and dbname, so "/run/postgresql/kav" gives
// host=/run/postgresql. A port is split off only when digits follow the last ":" and the host is
// bracketed or has no other colon; brackets are removed. "dbhost:abc" stays one host, as does
// "::1". An empty side is left out: "/kav" gives only dbname.
TEST(LogonData, DatabaseGivesAServiceOrHostPortAndDbname)
{
    const struct
    {
        const char *database;
        const char *keywords; // "key=value" joined by spaces
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"kav_prod", "service=kav_prod"},
        {" kav_prod ", "service=kav_prod"},
        {"dbhost/kav", "host=dbhost dbname=kav"},
        {"dbhost:5433/kav", "host=dbhost port=5433 dbname=kav"},
        {"dbhost:abc/kav", "host=dbhost:abc dbname=kav"}, // not a port
        {"/run/postgresql/kav", "host=/run/postgresql dbname=kav"},
        {"/run/postgresql:5433/kav", "host=/run/postgresql port=5433 dbname=kav"},
        {"[::1]:5433/kav", "host=::1 port=5433 dbname=kav"},
        {"[::1]/kav", "host=::1 dbname=kav"},
        {"[fe80::1%eth0]:5433/kav", "host=fe80::1%eth0 port=5433 dbname=kav"},
        {"::1/kav", "host=::1 dbname=kav"}, // unbracketed: no port split off
        {"/kav", "dbname=kav"},
        {"dbhost/", "host=dbhost"},
    };
    for (const auto &c : cases) {
        // Only the database is set here, so the keywords come from it alone.
        const LogonData l{QString(), QString(), QString::fromUtf8(c.database)};
        QStringList got;
        for (const auto &[key, value] : l.connectionParameters())
            got << QString::fromLatin1(key) + QLatin1Char('=') + value;
        EXPECT_EQ(got.join(QLatin1Char(' ')), QString::fromUtf8(c.keywords)) << c.database;
    }
    // User and password come first, each only when given.
    QStringList got;
    for (const auto &[key, value] :
         LogonData{QStringLiteral("anne"), QStringLiteral("pw"), QStringLiteral("h/kav")}
             .connectionParameters())
        got << QString::fromLatin1(key) + QLatin1Char('=') + value;
    // User and password come before the parts split from the database, which keep host-then-dbname
    // order.
    EXPECT_EQ(got, QStringList({"user=anne", "password=pw", "host=h", "dbname=kav"}));
    // A default-constructed LogonData gives no parameters at all.
    EXPECT_TRUE(LogonData{}.connectionParameters().isEmpty());
}

// Each SQLSTATE maps to an error kind and an Oracle error number, with 0 where no number is given.
// One kind can have several states with different numbers: 23505 and 23502 are both
// ConstraintViolation. 08006 and 57P01 are both ConnectionLost, and 22012 falls through to Other.
TEST(SqlText, SqlStateMapsToKindAndOracleNumber)
{
    struct Case
    {
        const char *state;
        DbErrorKind kind;
        int oracle;
    };
    const Case cases[] = {
        {"23505", DbErrorKind::ConstraintViolation, 1},
        {"23502", DbErrorKind::ConstraintViolation, 1400},
        {"55P03", DbErrorKind::LockNotAvailable, 54},
        {"42703", DbErrorKind::StatementBug, 904},
        {"57014", DbErrorKind::Cancelled, 1013},
        {"42501", DbErrorKind::Privilege, 0},
        {"08006", DbErrorKind::ConnectionLost, 0},
        {"57P01", DbErrorKind::ConnectionLost, 0},
        {"22012", DbErrorKind::Other, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DatabaseError::kindOf(QString::fromLatin1(c.state)), c.kind) << c.state;
        EXPECT_EQ(DatabaseError::oracleCodeOf(QString::fromLatin1(c.state)), c.oracle) << c.state;
    }
}

// A refused logon's text from libpq: the server's reason and SQLSTATE are
// found whole, whichever of the refusals it is and however many addresses
// libpq tried first; a failure without a server keeps libpq's own text.
TEST(SqlText, ALogonRefusalGivesTheServersReason)
{
    // text is libpq's message; state, message and detail are what must be taken from it.
    struct Case
    {
        const char *text;
        const char *state;
        const char *message;
        const char *detail;
    };
    // The SQLSTATE and message follow "FATAL:  ", and the LOCATION line is dropped. DETAIL and
    // HINT lines join with a newline into detail. When several addresses were tried, the attempt
    // that reached a server gives the reason. Without a state only the message is found, and
    // without "FATAL:" libpq's text is kept, less its trailing newline.
    const Case cases[] = {
        {"connection to server on socket \"/tmp/x/.s.PGSQL.5432\" failed: FATAL:  53300: "
         "sorry, too many clients already\nLOCATION:  InitProcess, proc.c:363\n",
         "53300", "sorry, too many clients already", ""},
        {"connection to server at \"db\" (10.0.0.1), port 5432 failed: FATAL:  53300: remaining "
         "connection slots are reserved for non-replication superuser connections\n"
         "LOCATION:  InitPostgres, postinit.c:929",
         "53300",
         "remaining connection slots are reserved for non-replication superuser "
         "connections",
         ""},
        {"connection to server at \"db\" (::1), port 5432 failed: Connection refused\n"
         "connection to server at \"db\" (10.0.0.1), port 5432 failed: FATAL:  28P01: password "
         "authentication failed for user \"anne\"\nLOCATION:  auth_failed, auth.c:326",
         "28P01", "password authentication failed for user \"anne\"", ""},
        {"connection to server on socket \"/s\" failed: FATAL:  3D000: database \"x\" does not "
         "exist\nDETAIL:  It was dropped.\nHINT:  Ask.\nLOCATION:  InitPostgres, postinit.c:1",
         "3D000", "database \"x\" does not exist", "It was dropped.\nAsk."},
        {"connection to server on socket \"/s\" failed: FATAL:  sorry, too many clients already",
         "", "sorry, too many clients already", ""},
        {"definition of service \"nope\" not found\n", "",
         "definition of service \"nope\" not found", ""},
    };
    for (const Case &c : cases) {
        const LogonFailure f = parseLogonFailure(QString::fromUtf8(c.text));
        EXPECT_EQ(f.sqlState, QString::fromUtf8(c.state)) << c.text;
        EXPECT_EQ(f.message, QString::fromUtf8(c.message)) << c.text;
        EXPECT_EQ(f.detail, QString::fromUtf8(c.detail)) << c.text;
    }
    // Only the opening of the sentence for 53300 is checked, so the rest of its wording may
    // change.
    EXPECT_TRUE(DatabaseError::userSentenceOf(QStringLiteral("53300"))
                    .startsWith(QStringLiteral("Databasetjeneren har ingen ledige forbindelser")));
}

// Unquoted names fold to lower case, while quoted ones keep their case with the surrounding quotes
// removed and doubled quotes undone. Text that is no identifier, such as one holding a semicolon
// and spaces, throws. quoteIdentifier wraps in quotes and doubles inner ones.
TEST(SqlText, IdentifiersFoldOrKeepQuotedCase)
{
    EXPECT_EQ(normaliseIdentifier(QStringLiteral("KAV_Museum")), QStringLiteral("kav_museum"));
    EXPECT_EQ(normaliseIdentifier(QStringLiteral("\"Mixed\"\"Q\"")), QStringLiteral("Mixed\"Q"));
    EXPECT_THROW(normaliseIdentifier(QStringLiteral("a; drop table x")), DatabaseError);
    EXPECT_EQ(quoteIdentifier(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
}

} // namespace
