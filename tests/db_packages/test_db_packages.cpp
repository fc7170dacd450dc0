// The server packages of db/ against a fresh database, called the way the
// client calls them and as the demo users that call them: the text functions
// of the search, roles, the job pipe, orafce's alerts and files, the
// blocking-session lookup, the settings register, who owns the routines that
// run with their owner's rights, the binaries of the version tables and who
// sees which version, and the administrators' package of users and groups.
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using kav::test::TestDatabase;

namespace {

using Clock = std::chrono::steady_clock;
using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// Lets a Result call PQclear when it goes out of scope, so every return and every thrown exception
// in Conn still frees the libpq result it holds.
struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// One libpq connection as one user, with text parameters ($1, $2, ...).
class Conn
{
public:
    // The PGconn is owned from the start: if the status check below throws, the member is already
    // built and is finished as the exception leaves, so a failed connect leaks nothing.
    explicit Conn(const QString &conninfo) : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        // PQconnectdb hands back an object even when it cannot connect, so only this status check
        // makes a Conn mean a usable connection; the error text is read before the connection is
        // finished.
        if (PQstatus(m_conn.get()) != CONNECTION_OK)
            throw std::runtime_error(std::string("connect failed: ") +
                                     PQerrorMessage(m_conn.get()));
    }

    // Runs the statement through run() and throws through check() on any failure. Each cell
    // becomes an optional string, with SQL NULL as an empty optional. A command that returns no
    // rows, such as "begin", yields an empty vector.
    std::vector<Row> rows(const std::string &sql, const std::vector<Value> &params = {})
    {
        Result r = run(sql, params);
        check(r.get(), sql);
        std::vector<Row> out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            Row row;
            for (int j = 0; j < PQnfields(r.get()); ++j)
                row.push_back(PQgetisnull(r.get(), i, j) ? Value()
                                                         : Value(PQgetvalue(r.get(), i, j)));
            out.push_back(std::move(row));
        }
        return out;
    }

    // First column of the first row; no value when there is no row or it is NULL.
    Value one(const std::string &sql, const std::vector<Value> &params = {})
    {
        // A row with no columns counts the same as no row at all, so the caller never indexes past
        // the end.
        const auto r = rows(sql, params);
        return r.empty() || r[0].empty() ? Value() : r[0][0];
    }

    // The rows are dropped, but a failure still throws, so a setup statement that fails stops the
    // test there.
    void exec(const std::string &sql, const std::vector<Value> &params = {}) { rows(sql, params); }

    // SQLSTATE of a statement expected to fail ("" when it succeeds).
    std::string sqlstate(const std::string &sql, const std::vector<Value> &params = {})
    {
        // Unlike rows(), this never throws. Tests compare the code directly, for example 42501 for
        // a refused privilege or 22023 for a rejected argument.
        Result r = run(sql, params);
        return failed(r.get()) ? errorField(r.get(), PG_DIAG_SQLSTATE) : std::string();
    }
    // This runs the statement again rather than reusing the result of sqlstate(), so a test that
    // asks for both code and message executes the call twice.
    std::string message(const std::string &sql, const std::vector<Value> &params = {})
    {
        Result r = run(sql, params);
        return failed(r.get()) ? errorField(r.get(), PG_DIAG_MESSAGE_PRIMARY) : std::string();
    }

    // Starts a statement without waiting for it.
    void send(const std::string &sql)
    {
        // The simple protocol takes no parameters but accepts several statements. Until finish()
        // has read every result, the connection cannot run anything else.
        if (!PQsendQuery(m_conn.get(), sql.c_str()))
            throw std::runtime_error(std::string("send failed: ") + PQerrorMessage(m_conn.get()));
    }
    // Waits for the statement started with send(); answers its SQLSTATE
    // ("" on success) and its first value. The connection's statement_timeout
    // bounds the wait.
    std::pair<std::string, Value> finish()
    {
        std::string state;
        Value first;
        // libpq requires reading results until PQgetResult returns null before the connection can
        // be reused. A later failing result overwrites the state, and a later result with rows
        // overwrites the value, so the last of each wins.
        while (PGresult *raw = PQgetResult(m_conn.get())) {
            Result r(raw);
            if (failed(r.get()))
                state = errorField(r.get(), PG_DIAG_SQLSTATE);
            else if (PQntuples(r.get()) > 0 && PQnfields(r.get()) > 0 &&
                     !PQgetisnull(r.get(), 0, 0))
                first = PQgetvalue(r.get(), 0, 0);
        }
        return {state, first};
    }

    // The cancel request travels over a separate connection. A true result only means it was sent.
    // The cancelled statement then ends in finish() with SQLSTATE 57014.
    bool cancel()
    {
        PGcancel *c = PQgetCancel(m_conn.get());
        char err[256];
        const bool ok = c && PQcancel(c, err, sizeof err);
        PQfreeCancel(c);
        return ok;
    }

    // The server process id of this session. Tests match it against pg_stat_activity and lock
    // waits, and pass it to the blocking-session lookup as the id of the session to check.
    int pid() const { return PQbackendPID(m_conn.get()); }

private:
    // Finishes the connection when the Conn is destroyed or moved over, for example when a test
    // assigns a new connection to an existing variable.
    struct ConnDeleter
    {
        void operator()(PGconn *c) const { PQfinish(c); }
    };
    std::unique_ptr<PGconn, ConnDeleter> m_conn;

    // Each Value becomes a C string, or nullptr for SQL NULL. Parameter types are left to the
    // server to infer, and values and results both travel as text. The pointers stay valid because
    // params outlives the call.
    Result run(const std::string &sql, const std::vector<Value> &params)
    {
        std::vector<const char *> values;
        for (const auto &p : params)
            values.push_back(p ? p->c_str() : nullptr);
        return Result(PQexecParams(m_conn.get(), sql.c_str(), int(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0));
    }
    // Any status other than COMMAND_OK and TUPLES_OK counts as a failure, including an empty query
    // string and COPY states.
    static bool failed(PGresult *r)
    {
        const auto st = PQresultStatus(r);
        return st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK;
    }
    // Returns "" when the result carries no such field, so a failure without a SQLSTATE cannot be
    // told apart from success by the string alone.
    static std::string errorField(PGresult *r, int field)
    {
        const char *v = PQresultErrorField(r, field);
        return v ? v : "";
    }
    // Puts the statement text in the exception message so a failing setup line can be found from
    // the test output.
    static void check(PGresult *r, const std::string &sql)
    {
        if (failed(r))
            throw std::runtime_error("SQL failed: " + std::string(PQresultErrorMessage(r)) +
                                     "\nStatement: " + sql);
    }
};

// Most tests share this one database. Tests that add schema rows or large objects build their own
// TestDatabase so nothing leaks into the shared one.
TestDatabase &db()
{
    return TestDatabase::shared();
}

// Connects to the shared database as one of the demo users. The Conn is returned by value, and its
// unique_ptr moves with it.
Conn as(const char *user)
{
    return Conn(db().conninfo(QString::fromLatin1(user)));
}

// Stands in for NULL in failure output and in built SQL. A NULL pipe name or item therefore reads
// as this text wherever str() is used.
std::string str(const Value &v)
{
    return v.value_or("<NULL>");
}

// ---------------------------------------------------------------------------
// kav_charutil

TEST(CharUtil, NorSoundexGivesSpellingVariantsOfANameTheSameCode)
{
    // The read-only demo user is enough for every kav_charutil function tested here.
    Conn c = as("kav_lesar");
    struct Case
    {
        const char *a, *b;
        bool same;
    };
    const Case cases[] = {
        {"Kristiansen", "Christiansen", true},
        {"Olsen", "Olsson", true},
        {"Pedersen", "Petersen", true},
        {"Johansen", "Johannessen", true},
        {"Nilsen", "Nielsen", true},
        {"Karlsen", "Carlsen", true},
        {"Thorsen", "Torsen", true},
        {"Sørensen", "Sorensen", true},
        {"Aasen", "Åsen", true},
        {"Ødegård", "Odegaard", true},
        {"Hvidsten", "Vidsten", true},
        {"Hjelle", "Jelle", true},
        {"Gjerde", "Jerde", true},
        {"Wold", "Vold", true},
        {"Erichsen", "Eriksen", true},
        {"Christophersen", "Kristoffersen", true},
        {"Michelsen", "Mikkelsen", true},
        {"hansen", "HANSEN", true},
        {"Hansen", "Jensen", false},
        {"Hansen", "Larsen", false},
        {"Olsen", "Nilsen", false},
        {"Berg", "Borg", true}, // vowels after the first letter do not count
        {"Berg", "Bergh", true},
        {"Lie", "Lien", false},
    };
    // Each name is coded in its own query. The ASSERT stops the whole test at the first NULL code,
    // since a comparison with a missing code would mean nothing.
    for (const auto &k : cases) {
        const Value a = c.one("select kav_charutil.nor_soundex($1)", {k.a});
        const Value b = c.one("select kav_charutil.nor_soundex($1)", {k.b});
        ASSERT_TRUE(a && b) << k.a << " / " << k.b;
        EXPECT_EQ(*a == *b, k.same) << k.a << " = " << *a << ", " << k.b << " = " << *b;
    }
}

TEST(CharUtil, NorSoundexCodesAreALetterAndThreeDigits)
{
    Conn c = as("kav_lesar");
    // Short codes are padded with zeros ("Lee" gives L000). Input with no letters, the empty
    // string and NULL all give NULL rather than a code, and leading blanks and hyphens are
    // skipped, as "  Ola-Nordmann " shows.
    const std::pair<Value, Value> cases[] = {
        {"Olsen", "O425"},    {"Hansen", "H525"},          {"Kristiansen", "K623"},
        {"Lee", "L000"},      {"Pfister", "P236"},         {"Åsen", "A250"},
        {"Hvidsten", "V323"}, {"  Ola-Nordmann ", "O456"}, {"", Value()},
        {"123 - !", Value()}, {Value(), Value()},
    };
    // Value compares as std::optional, so an expected NULL matches only a NULL result, never an
    // empty string.
    for (const auto &[name, code] : cases)
        EXPECT_EQ(c.one("select kav_charutil.nor_soundex($1)", {name}), code) << str(name);
}

TEST(CharUtil, NormalizeFoldsCaseAccentsAndNorwegianLetters)
{
    Conn c = as("kav_lesar");
    // Expected outputs, as the pairs show: lower case; æ, ø and å turned into two-letter forms;
    // other accents dropped; spaces, punctuation, % and _ removed; digits kept. The empty string
    // stays empty and NULL stays NULL.
    const std::pair<Value, Value> column[] = {
        {"Åsen", "aasen"},
        {"AASEN", "aasen"},
        {"Ærø", "aeroe"},
        {"Øvre Ålen", "oevreaalen"},
        {"Müller", "myller"},
        {"Éric Çelik", "ericcelik"},
        {"Łódź", "lodz"},
        {"Straße", "strasse"},
        {"Hansen-Berg", "hansenberg"},
        {"O'Brien, «jr.»", "obrienjr"},
        {"50 % _x_", "50x"},
        {"", ""},
        {Value(), Value()},
    };
    for (const auto &[in, out] : column)
        EXPECT_EQ(c.one("select kav_charutil.normalize($1)", {in}), out) << str(in);

    // The argument keeps the wildcards and takes * and ? as % and _.
    const std::pair<Value, Value> arg[] = {
        {"Å*sen", "aa%sen"}, {"H?nsen", "h_nsen"},  {"%sen", "%sen"},
        {"Ø_e%", "oe_e%"},   {"O'Brien", "obrien"}, {Value(), Value()},
    };
    for (const auto &[in, out] : arg)
        EXPECT_EQ(c.one("select kav_charutil.normalize_arg($1)", {in}), out) << str(in);
}

// Reversal works on characters, not bytes: "Ødegård" keeps its multibyte letters whole. NULL stays
// NULL.
TEST(CharUtil, ReverseTurnsTheTextAround)
{
    Conn c = as("kav_lesar");
    EXPECT_EQ(c.one("select kav_charutil.reverse($1)", {"Hansen"}), Value("nesnaH"));
    EXPECT_EQ(c.one("select kav_charutil.reverse($1)", {"%sen"}), Value("nes%"));
    EXPECT_EQ(c.one("select kav_charutil.reverse($1)", {"Ødegård"}), Value("drågedØ"));
    EXPECT_EQ(c.one("select kav_charutil.reverse($1)", {Value()}), Value());
}

// The statements the advanced string search composes, on a small table.
TEST(CharUtil, SearchStatementsFindTheExpectedNames)
{
    // Setup runs through db(), so the rows are committed before the reader connects. Truncating
    // first makes every run start from the same eight names.
    db().exec(
        "create table if not exists kav_museum.t_navn(id int primary key, navn text);"
        "truncate kav_museum.t_navn;"
        "insert into kav_museum.t_navn values (1,'Kristiansen'),(2,'Christiansen'),(3,'Åsen'),"
        "(4,'Aasen'),(5,'Asen'),(6,'Hansen'),(7,'Kristoffersen'),(8,'Sandvik')");
    Conn c = as("kav_lesar");
    // Returns the matching ids in id order joined by commas, or "" when none match. The arg is
    // always bound as $1 inside the where fragment.
    auto ids = [&](const std::string &where, const std::string &arg) {
        std::string out;
        for (const auto &r :
             c.rows("select id from kav_museum.t_navn t where " + where + " order by id", {arg}))
            out += (out.empty() ? "" : ",") + *r[0];
        return out;
    };
    // Only the first four characters of the stored code are compared. Each fragment computes its
    // argument in a sub-select from dual, the way the generated statements do.
    const std::string sound = "substr(kav_charutil.nor_soundex(t.navn), 1, 4) = "
                              "(select kav_charutil.nor_soundex($1) from dual)";
    const std::string normalised =
        "substr(kav_charutil.normalize(t.navn), 1, 200) like "
        "(select substr(kav_charutil.normalize_arg($1), 1, 200) from dual)";
    const std::string reversed = "substr(kav_charutil.reverse(t.navn), 1, 200) like "
                                 "(select substr(kav_charutil.reverse($1), 1, 200) from dual)";
    // "kristiansen" codes like Kristiansen (K623), so Christiansen and Kristoffersen share its
    // code, while Åsen, Hansen and Sandvik do not.
    EXPECT_EQ(ids(sound, "kristiansen"), "1,2,7");
    // Å is folded to "aa", so Åsen and Aasen both normalise to "aasen". Asen, with a single a,
    // does not.
    EXPECT_EQ(ids(normalised, "aasen"), "3,4");
    EXPECT_EQ(ids(normalised, "å*"), "3,4");
    // Reversing both sides turns a leading wildcard into a trailing one: "%sen" becomes "nes%".
    // Every name ending in "sen" matches, and Sandvik, which does not, is left out.
    EXPECT_EQ(ids(reversed, "%sen"), "1,2,3,4,5,6,7");
    EXPECT_EQ(ids(reversed, "%vik"), "8");
}

TEST(CharUtil, ContextSearchHitsAndMisses)
{
    Conn c = as("kav_lesar");
    const std::string text =
        "Kaffekjele av messing, brukt på Sankt-Hans-aften i Ærøskøbing. Gave fra O'Brien.";
    struct Case
    {
        // hit is the integer contains() is expected to return, compared below in its text form "1"
        // or "0".
        const char *query;
        int hit;
    };
    const Case cases[] = {
        {"messing", 1},
        {"MESSING", 1}, // case does not matter
        {"kobber", 0},
        {"av messing", 1}, // neighbouring words are a phrase
        {"messing av", 0},
        {"kaffekjele & brukt", 1},
        {"kaffekjele AND kobber", 0},
        {"kobber or messing", 1},
        {"kobber | tinn", 0},
        {"messing not kobber", 1},
        {"messing ~ brukt", 0},
        {"not kobber", 1},
        {"(kobber | messing) & gave", 1},
        {"kaffe%", 1}, // words that begin with kaffe
        {"kaffe", 0},
        {"aeroeskoebing", 1}, // folded like the text
        {"ærøskøbing", 1},
        {"sankt-hans", 1},
        {"sankt hans", 1},
        {"o'brien", 1},
        {"messing &", 1}, // dangling operator: read as far as it makes sense
        {"((messing", 1},
        {"", 0},
        {"!!!", 0},
    };
    // contains() answers with an integer, not a boolean. A NULL text or a NULL query gives 0, not
    // NULL, as the next two checks show.
    for (const auto &k : cases)
        EXPECT_EQ(c.one("select kav_charutil.contains($1, $2)", {text, k.query}),
                  Value(std::to_string(k.hit)))
            << k.query;
    EXPECT_EQ(c.one("select kav_charutil.contains(null, 'messing')"), Value("0"));
    EXPECT_EQ(c.one("select kav_charutil.contains($1, null)", {text}), Value("0"));
    // As the generated statement uses it.
    db().exec("create table if not exists kav_museum.t_tekst(id int primary key, tekst text);"
              "truncate kav_museum.t_tekst;"
              "insert into kav_museum.t_tekst values (1,'Kaffekjele av messing'),(2,'Tekanne av "
              "tinn'),(3,null)");
    EXPECT_EQ(c.one("select string_agg(id::text, ',' order by id) from kav_museum.t_tekst t "
                    "where kav_charutil.contains(t.tekst,'messing | tinn')>0"),
              Value("1,2"));
}

// ---------------------------------------------------------------------------
// session_roles and kav_role_admin

TEST(Roles, SessionRolesListTheInheritedGroupRolesInUpperCase)
{
    // Each user's expected group roles, in upper case and in sorted order. A user's own login role
    // is not in the list, only the roles it inherits.
    const std::pair<const char *, const char *> cases[] = {
        {"kav_lesar", "KAV_LES"},
        {"kav_bruker", "KAVR_MORLEND_REDIGER, KAV_LES, KAV_SKRIV"},
        {"kav_admin",
         "DEVELOPER, KAVR_LOKALADM, KAVR_MORLEND_REDIGER, KAV_LES, KAV_METADATA_ADMIN, KAV_SKRIV"},
    };
    for (const auto &[user, roles] : cases) {
        Conn c = as(user);
        EXPECT_EQ(c.one("select string_agg(role, ', ' order by role) from session_roles"),
                  Value(roles))
            << user;
        EXPECT_EQ(c.one("select kav_role_admin.get_enabled_roles()"), Value(roles)) << user;
        // Every listed user holds KAV_LES, so the application check passes for all three.
        EXPECT_EQ(c.sqlstate("call kav_role_admin.enable_roles_for_meta_appl()"), "") << user;
    }
    // The client's HasRole query.
    const std::string hasRole = "select role from session_roles where role = upper('kav_skriv')";
    EXPECT_EQ(as("kav_bruker").rows(hasRole).size(), 1u);
    EXPECT_EQ(as("kav_lesar").rows(hasRole).size(), 0u);
}

TEST(Roles, ApplicationRefusesAUserWithoutTheReadRole)
{
    // Connects without a named user and narrows the session with set role to kav_skriv alone, a
    // role that lacks the read role.
    Conn c(db().conninfo());
    c.exec("set role kav_skriv"); // a group role that does not hold kav_les
    EXPECT_EQ(c.one("select kav_role_admin.get_enabled_roles()"), Value("KAV_SKRIV"));
    // 42501 is insufficient_privilege. The application check refuses a session without KAV_LES
    // even though the lookup still lists its other role.
    EXPECT_EQ(c.sqlstate("call kav_role_admin.enable_roles_for_meta_appl()"), "42501");
}

TEST(Roles, MetaTableCheckNamesATableTheUserMayNotRead)
{
    // A database of its own, with meta rows naming a table kav_les may not read.
    TestDatabase own;
    // The do block creates the meta table only where the schema lacks it. The rows cover an
    // unreadable table, a lower-case qualified name with a NULL schema, a readable table, a
    // missing table and a malformed name.
    own.exec(
        "do $$ begin"
        "  if to_regclass('kav_metadata.ma_skjema__tabell') is null then"
        "    create table kav_metadata.ma_skjema__tabell(tabell_id int primary key, navn "
        "varchar(100), skjema varchar(100));"
        "    grant select on kav_metadata.ma_skjema__tabell to kav_les;"
        "  end if; end $$;"
        "create table kav_museum.hemmeleg(id int); revoke all on kav_museum.hemmeleg from kav_les;"
        "create table kav_museum.open_t(id int);"
        "insert into kav_metadata.ma_skjema__tabell(tabell_id, navn, skjema) values"
        " (990001, 'HEMMELEG', 'KAV_MUSEUM'), (990002, 'kav_museum.open_t', null),"
        " (990003, 'OPEN_T', 'KAV_MUSEUM'), (990004, 'FINST_IKKJE', 'KAV_MUSEUM'),"
        " (990005, 'ugyldig \"namn', 'KAV_MUSEUM')");
    Conn c(own.conninfo("kav_lesar"));
    // Only the unreadable table is refused. The missing table, the malformed name and the unknown
    // id 990099 pass silently.
    EXPECT_EQ(c.sqlstate("call kav_role_admin.enable_roles_for_meta_table($1)", {"990001"}),
              "42501");
    // The message names the table with schema and table in upper case, as they are stored in the
    // meta row.
    EXPECT_EQ(c.message("call kav_role_admin.enable_roles_for_meta_table($1)", {"990001"}),
              "Du har ikke tilgang til tabellen KAV_MUSEUM.HEMMELEG.");
    for (const char *id : {"990002", "990003", "990004", "990005", "990099"})
        EXPECT_EQ(c.sqlstate("call kav_role_admin.enable_roles_for_meta_table($1)", {id}), "")
            << id;
    // kav_admin is refused too, because the table's privileges were revoked from kav_les. Only the
    // connection without a named user, the database administrator's, passes.
    EXPECT_EQ(Conn(own.conninfo("kav_admin"))
                  .sqlstate("call kav_role_admin.enable_roles_for_meta_table(990001)"),
              "42501");
    EXPECT_EQ(
        Conn(own.conninfo()).sqlstate("call kav_role_admin.enable_roles_for_meta_table(990001)"),
        "");
}

// ---------------------------------------------------------------------------
// kav_background

// Reads one message from the pipe (waiting up to a second): its items as
// (kind, value) pairs. Empty when nothing came.
std::vector<std::pair<std::string, std::string>> receivePairs(Conn &c, const std::string &pipe)
{
    // receive_message waits up to one second and returns the message's items in order, alternating
    // kind and value.
    std::vector<std::string> items;
    for (const Row &r : c.rows("select item from kav_background.receive_message($1, 1)", {pipe}))
        items.push_back(str(r[0]));
    EXPECT_EQ(items.size() % 2, 0u) << "a message of whole pairs";
    std::vector<std::pair<std::string, std::string>> pairs;
    // A trailing unpaired item is dropped by the loop bound i + 1 < size; the check above has
    // already reported it.
    for (size_t i = 0; i + 1 < items.size(); i += 2)
        pairs.emplace_back(items[i], items[i + 1]);
    return pairs;
}

TEST(Background, PipeNameIsTheSameThroughASessionAndDiffersBetweenSessions)
{
    Conn a = as("kav_bruker");
    Conn b = as("kav_bruker");
    // Asked once with "from dual" and once without, the name must be the same each time within one
    // session.
    const Value nameA = a.one("select kav_background.get_pipename() from dual");
    ASSERT_TRUE(nameA && !nameA->empty());
    EXPECT_EQ(a.one("select kav_background.get_pipename()"), nameA);
    const Value nameB = b.one("select kav_background.get_pipename()");
    ASSERT_TRUE(nameB);
    EXPECT_NE(*nameA, *nameB);
}

TEST(Background, DemoJobProgressIsReadableFromAnotherSessionWhileItRuns)
{
    // The job blocks its own session until it ends, so the progress has to be read from a second
    // session of the same user.
    Conn job = as("kav_bruker");
    Conn listener = as("kav_bruker");
    // Bounds both the job and the wait in finish() if the job never ends.
    job.exec("set statement_timeout = '60s'");
    const std::string pipe = str(job.one("select kav_background.get_pipename() from dual"));

    // The first argument is the number of steps, as the expected messages below show. Sent without
    // waiting, so the listener can read while the job runs.
    job.send("call kav_background.demo_job(3, null, 20)");
    std::vector<std::vector<std::pair<std::string, std::string>>> messages;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Each empty receive has already waited up to a second, so the loop needs no sleep of its own.
    // It stops at the "Ferdig" status or after 30 seconds.
    while (Clock::now() < deadline) {
        auto m = receivePairs(listener, pipe);
        if (m.empty())
            continue;
        messages.push_back(m);
        if (m.back() == std::make_pair(std::string("0"), std::string("Ferdig")))
            break;
    }
    const auto [state, jobId] = job.finish();
    ASSERT_EQ(state, "");

    using P = std::vector<std::pair<std::string, std::string>>;
    // Kind 0 is the status text, kind 1 the percentage and kind 2 the step's log line. The
    // percentage truncates: step 2 of 3 gives 200 / 3 = 66, not 67.
    const std::vector<P> expected = {
        {{"0", "Starter"}, {"1", "0"}},
        {{"0", "Steg 1 av 3"}, {"1", "33"}, {"2", "Steg 1 ferdig"}},
        {{"0", "Steg 2 av 3"}, {"1", "66"}, {"2", "Steg 2 ferdig"}},
        {{"0", "Steg 3 av 3"}, {"1", "100"}, {"2", "Steg 3 ferdig"}},
        {{"0", "Ferdig"}},
    };
    EXPECT_EQ(messages, expected);
    // The call's output value is the job id, read by finish() from the call's result row.
    ASSERT_TRUE(jobId);
    // One step row per step, written under the job's id.
    EXPECT_EQ(db().scalar(QString::fromStdString(
                  "select count(*) from kav_background.demojobb_steg where jobb_id = " + *jobId)),
              "3");
    // Read to the end, the pipe is gone again.
    EXPECT_EQ(db().scalar(QString::fromStdString(
                  "select count(*) from dbms_pipe.db_pipes where name = '" + pipe + "'")),
              "0");
}

TEST(Background, StoppedDemoJobLeavesNothingCommitted)
{
    Conn job = as("kav_bruker");
    Conn listener = as("kav_bruker");
    job.exec("set statement_timeout = '60s'");
    const std::string pipe = str(job.one("select kav_background.get_pipename()"));
    // Counted through the administrator's connection before the job starts, to compare after the
    // cancel.
    const QString before = db().scalar("select count(*) from kav_background.demojobb_steg");

    // One hundred steps keep the job running long enough to be cancelled partway through.
    job.send("call kav_background.demo_job(100, null, 100)");
    bool stepDone = false;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!stepDone && Clock::now() < deadline) {
        // A kind "2" item is sent after a step row is written, so the cancel is known to land
        // after uncommitted work exists.
        for (const auto &[kind, value] : receivePairs(listener, pipe))
            stepDone = stepDone || kind == "2"; // a step has been written
    }
    ASSERT_TRUE(stepDone);
    ASSERT_TRUE(job.cancel());
    // 57014 is query_canceled. The whole call is rolled back, so the count below must be
    // unchanged.
    EXPECT_EQ(job.finish().first, "57014");
    EXPECT_EQ(db().scalar("select count(*) from kav_background.demojobb_steg"), before);
    EXPECT_EQ(job.one("select 1"), Value("1")); // the job's session goes on
    // Clears the messages left after the cancel so they do not count against the user's pipe
    // limits in later tests.
    db().scalar(QString::fromStdString("select dbms_pipe.purge('" + pipe + "')"));
}

TEST(Background, DemoJobIsForWritersAndChecksItsArguments)
{
    // A reader is refused even with valid arguments. The argument checks are tried as a writer.
    EXPECT_EQ(as("kav_lesar").sqlstate("call kav_background.demo_job(1, null, 0)"), "42501");
    Conn c = as("kav_bruker");
    // Zero steps, a negative third argument and send_pairs arrays of unequal length are each
    // rejected with 22023, invalid_parameter_value.
    EXPECT_EQ(c.sqlstate("call kav_background.demo_job(0)"), "22023");
    EXPECT_EQ(c.sqlstate("call kav_background.demo_job(1, null, -5)"), "22023");
    EXPECT_EQ(c.sqlstate("select kav_background.send_pairs(array[0, 1], array['x'])"), "22023");
}

// A writer may put in a step of a job still to come himself: the job waits
// for him a while (his insert may be about to be saved or taken back) and
// goes on once he has ended; left unsaved longer than the wait, the job stops
// there with a text that says so.
TEST(Background, AStepAnotherWriterHoldsStopsTheDemoJobAfterAWhile)
{
    Conn holder = as("kav_admin");
    Conn job = as("kav_bruker");
    // Computes the next job id without consuming it. If is_called is true, last_value has already
    // been handed out, so the next one is last_value + 1 (called at 7 gives 8). A fresh sequence
    // not yet called gives last_value itself.
    const long long next = std::stoll(db().scalar("select case when is_called then last_value + 1 "
                                                  "else last_value end from "
                                                  "kav_background.demojobb_seq")
                                          .toStdString());
    const std::string step =
        "insert into kav_background.demojobb_steg (jobb_id, steg) values ($1, 1)";
    // The holder's inserts stay uncommitted, so the job meets the row still in progress and has to
    // wait for it.
    holder.exec("begin");
    holder.exec(step, {std::to_string(next)});
    // The job takes id next, meets the held step 1, waits and gives up. The message must name that
    // id and step.
    const std::string refused = job.message("call kav_background.demo_job(1, null, 0)");
    EXPECT_NE(refused.find("Demojobben " + std::to_string(next) + " er stanset ved steg 1"),
              std::string::npos)
        << refused;
    // The refused job has used up id next, and a sequence value is not taken back by a rollback,
    // so the second job gets next + 1 and the holder blocks that one.
    holder.exec(step, {std::to_string(next + 1)});
    job.send("call kav_background.demo_job(1, null, 0)");
    // Ensures the job is actually waiting on the held row before the rollback; rolling back
    // earlier would not test the wait.
    ASSERT_TRUE(db().waitUntilWaitingForALock(job.pid()));
    holder.exec("rollback");
    // With the held row gone, the job writes its own step and ends without error.
    EXPECT_EQ(job.finish().first, "");
    db().scalar(QString::fromStdString(
        "select dbms_pipe.purge('" + str(job.one("select kav_background.get_pipename()")) + "')"));
}

// The wake a stopping listener sends from its second session: an empty
// message, which no progress message looks like.
TEST(Background, WakeListenerSendsAnEmptyMessage)
{
    Conn job = as("kav_bruker");
    Conn waker = as("kav_bruker");
    const std::string pipe = str(job.one("select kav_background.get_pipename()"));
    // wake_listener answers 0 on success, like a send.
    EXPECT_EQ(waker.one("select kav_background.wake_listener($1)", {pipe}), Value("0"));
    // The empty wake message yields no items, and reading it removes the pipe.
    EXPECT_EQ(job.one("select count(*) from kav_background.receive_message($1, 1)", {pipe}),
              Value("0"));
    EXPECT_EQ(db().scalar(QString::fromStdString(
                  "select count(*) from dbms_pipe.db_pipes where name = '" + pipe + "'")),
              "0")
        << "the wake was read";
    // An empty pipe name is an invalid argument, not a refusal.
    EXPECT_EQ(waker.sqlstate("select kav_background.wake_listener('')"), "22023");
}

// A job's pipe is its user's own: another user, a reader among them, may
// neither list, read, write nor wake it, nor use orafce's pipes himself; a
// user's own pipes are bounded in number and size; and a pipe of an ended
// session, or of a name the package does not make, goes at the next job.
TEST(Background, AJobsPipeIsItsUsersOwn)
{
    Conn job = as("kav_bruker");
    Conn reader = as("kav_lesar");
    const std::string pipe = str(job.one("select kav_background.get_pipename()"));
    // Without a pipe name, the status goes into the caller's own session pipe. 0 means it was
    // queued.
    ASSERT_EQ(job.one("select kav_background.send_status('Steg 1')"), Value("0"));
    // The reader's own pipe must survive the cleanup checked at the end, so its name is kept.
    const Value readerPipe = reader.one("select kav_background.get_pipename()");

    struct Case
    {
        const char *what;
        std::string sql;
    };
    // Each statement here must be refused with 42501 for the reader. The last two use a foreign
    // name and a name shaped like an ended session's pipe.
    const Case refused[] = {
        {"list the pipes", "select name from dbms_pipe.db_pipes"},
        {"read it", "select * from kav_background.receive_message('" + pipe + "', 0)"},
        {"read it with orafce", "select dbms_pipe.receive_message('" + pipe + "', 0)"},
        {"send into it", "select kav_background.send_status('Falsk', '" + pipe + "')"},
        {"send with orafce", "select dbms_pipe.send_message('" + pipe + "')"},
        {"wake its listener", "select kav_background.wake_listener('" + pipe + "')"},
        {"empty it", "select dbms_pipe.purge('" + pipe + "')"},
        {"make a pipe of his own", "select dbms_pipe.create_pipe('kav_annet_ror')"},
        {"read a pipe of another name", "select * from kav_background.receive_message('x', 0)"},
        {"read the pipe of a session that has ended",
         "select * from kav_background.receive_message('kav_job_1_1', 0)"},
    };
    for (const Case &c : refused)
        EXPECT_EQ(reader.sqlstate(c.sql), "42501") << c.what;
    const std::vector<std::pair<std::string, std::string>> stillThere = {{"0", "Steg 1"}};
    // After all the refused attempts, the job's owner still finds his message unchanged.
    EXPECT_EQ(receivePairs(job, pipe), stillThere) << "the job's own user reads it";

    // What a user leaves unread is bounded: a message of few pairs and short
    // texts, a few KB in all his pipes, past which his progress is dropped;
    // and two pipes, past which a third is.
    EXPECT_EQ(job.sqlstate("select kav_background.send_pairs(array[0, 0, 0, 0, 0], "
                           "array['a', 'b', 'c', 'd', 'e'])"),
              "22023");
    // Sends 5000-character log lines until one is not accepted, with at most 100 tries. A count
    // between 1 and 99 shows that the first is taken and that the bound is reached. The pipe's
    // reported size then stays below 2048 + 600.
    int sent = 0;
    while (sent < 100 && job.one("select kav_background.send_log(repeat('x', 5000))") == Value("0"))
        ++sent;
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 100);
    EXPECT_LT(db().scalar(QString::fromStdString(
                              "select size from dbms_pipe.db_pipes where name = '" + pipe + "'"))
                  .toInt(),
              2048 + 600);
    // Emptying the pipe restarts the count, so the next checks see only the pipes made below.
    db().scalar(QString::fromStdString("select dbms_pipe.purge('" + pipe + "')"));
    Conn second = as("kav_bruker");
    Conn third = as("kav_bruker");
    EXPECT_EQ(second.one("select kav_background.send_status('a')"), Value("0"));
    EXPECT_EQ(job.one("select kav_background.send_status('b')"), Value("0"));
    // The second session's pipe and the job's are the user's two. A third session's send returns
    // 1, meaning it was dropped.
    EXPECT_EQ(third.one("select kav_background.send_status('c')"), Value("1"));
    // Reading the third session's pipe, which was never made, fails with 54000,
    // program_limit_exceeded.
    EXPECT_EQ(third.sqlstate("select * from kav_background.receive_message("
                             "kav_background.get_pipename(), 0)"),
              "54000");
    EXPECT_EQ(reader.one("select kav_background.send_status('d')"), Value("0"))
        << "another user's count is his own";

    // Left behind: the pipe of a session that ends, and one of another name.
    const std::string secondPipe = str(second.one("select kav_background.get_pipename()"));
    const int secondPid = second.pid();
    // Assigning a new Conn finishes the old connection, which ends that session and leaves its
    // pipe behind. The administrator then makes a pipe of a name the package does not produce.
    second = as("kav_lesar");
    db().scalar("select dbms_pipe.send_message('kav_annet_ror')");
    // PQfinish does not wait for the server process to exit, so the loop waits until the old pid
    // leaves pg_stat_activity before the cleanup is triggered.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline &&
           db().scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = ") +
                       QString::number(secondPid)) != "0")
        std::this_thread::yield();
    // Asking a session's pipe name sweeps away pipes left behind. Only the job's pipe and the
    // reader's may remain, listed in name order, hence the min and max.
    third.one("select kav_background.get_pipename()");
    EXPECT_EQ(
        db().scalar(QString::fromStdString(
            "select string_agg(name, ',' order by name) from dbms_pipe.db_pipes where name in "
            "('kav_annet_ror', '" +
            secondPipe + "', '" + pipe + "', '" + str(readerPipe) + "')")),
        QString::fromStdString(std::min(pipe, str(readerPipe)) + "," +
                               std::max(pipe, str(readerPipe))));
    db().scalar(QString::fromStdString("select dbms_pipe.purge('" + pipe + "'), dbms_pipe.purge('" +
                                       str(readerPipe) + "')"));
}

// orafce's alerts and the server's files are closed to the program's roles.
// The alerts' event table and message memory serve the whole server, and
// their signal runs as the superuser: a reader or writer could read or fake
// another session's alerts, fill the table for everybody, or have a trigger
// of his own run as the superuser. (The program's change alerts travel as
// NOTIFY.) Nor may they call any other routine that runs as a superuser.
TEST(Orafce, AlertsAndServerFilesAreClosedToReadersAndWriters)
{
    // The database administrator's session waits for an alert of its own.
    Conn admin(db().conninfo());
    // The administrator's own registration would show a signal from either role as a received
    // alert.
    admin.exec("select dbms_alert.register('kav_dba_varsel')");
    const char *const refused[] = {
        "select dbms_alert.register('kav_dba_varsel')",
        "select dbms_alert.signal('kav_dba_varsel', 'falsk')",
        "select * from dbms_alert.waitone('kav_dba_varsel', 0)",
        "select * from dbms_alert.waitany(0)",
        "select dbms_alert.remove('kav_dba_varsel')",
        "select dbms_alert.removeall()",
        "select dbms_alert.set_defaults(0)",
        "select utl_file.tmpdir()",
        "select utl_file.fopen('/tmp', 'kav.txt', 'w')",
        "select utl_file.fgetattr('/etc', 'passwd')",
        "select utl_file.fremove('/tmp', 'kav.txt')",
        "select * from utl_file.utl_file_dir",
    };
    for (const char *user : {"kav_lesar", "kav_bruker"}) {
        SCOPED_TRACE(user);
        Conn c = as(user);
        // The signal writes into the first table of the alerts' name on the
        // caller's path, which may be his own temporary one.
        c.exec("create temp table ora_alerts (event text, message text)");
        c.exec("create function pg_temp.overta() returns trigger language plpgsql as $$ begin "
               "raise exception 'kjørte som %', current_user; end $$");
        c.exec("create trigger overta before insert on pg_temp.ora_alerts for each row execute "
               "function pg_temp.overta()");
        for (const char *sql : refused)
            EXPECT_EQ(c.sqlstate(sql), "42501") << sql;
        // Lists security-definer routines owned by a superuser that this role can both reach and
        // execute. string_agg over no rows gives NULL, which is the expected answer.
        EXPECT_EQ(c.one("select string_agg(p.oid::regprocedure::text, ', ') from pg_proc p join "
                        "pg_roles r on r.oid = p.proowner where p.prosecdef and r.rolsuper and "
                        "has_schema_privilege(p.pronamespace, 'USAGE') and "
                        "has_function_privilege(p.oid, 'EXECUTE')"),
                  Value());
    }
    // Status 1 from waitone is the timeout, so no refused call reached the administrator's alert.
    EXPECT_EQ(admin.one("select status from dbms_alert.waitone('kav_dba_varsel', 0)"), Value("1"))
        << "no alert came";
    admin.exec("select dbms_alert.removeall()");
}

// ---------------------------------------------------------------------------
// kav_session_info

TEST(SessionInfo, NamesTheUserWhoseRowLockASessionWaitsFor)
{
    // Created and granted by the administrator. "on conflict do nothing" lets reruns reuse row 1.
    db().exec("create table if not exists kav_museum.t_laas(id int primary key, v int);"
              "grant update on kav_museum.t_laas to kav_skriv;"
              "insert into kav_museum.t_laas values (1, 0) on conflict do nothing");
    Conn holder = as("kav_bruker");
    Conn waiter = as("kav_admin");
    Conn monitor = as("kav_lesar");
    // The session is named by its server process id, passed as the audsid argument.
    const std::string ask = "select kav_session_info.username_of_blocking_session(audsid => $1)";
    const std::string waiterId = std::to_string(waiter.pid());

    // The holder's open transaction keeps the row lock, so the waiter's update blocks and is sent
    // without waiting.
    holder.exec("begin");
    holder.exec("update kav_museum.t_laas set v = v + 1 where id = 1");
    waiter.exec("set statement_timeout = '30s'");
    waiter.send("update kav_museum.t_laas set v = v + 1 where id = 1");

    Value blocker;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The waiter may not be blocked yet when the first lookups run, so the loop polls every 20 ms
    // until a name comes back.
    while (!blocker && Clock::now() < deadline) {
        blocker = monitor.one(ask, {waiterId});
        if (!blocker)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(blocker, Value("kav_bruker"));
    // The holder is not waiting for anyone, so its own id gives NULL.
    EXPECT_EQ(monitor.one(ask, {std::to_string(holder.pid())}), Value());

    // The rollback lets the waiter's update finish. Once it has finished, the waiter is no longer
    // blocked and the lookup returns NULL again.
    holder.exec("rollback");
    EXPECT_EQ(waiter.finish().first, "");
    EXPECT_EQ(monitor.one(ask, {waiterId}), Value());
}

TEST(SessionInfo, AnythingButAWaitingSessionGivesNull)
{
    Conn monitor = as("kav_lesar");
    // NULL, an empty string, non-numbers, text with a space, a number past the range, zero and a
    // session that is not waiting all give NULL rather than an error.
    for (const Value &id : {Value(), Value(""), Value("abc"), Value("12 34"), Value("99999999999"),
                            Value("0"), Value(std::to_string(monitor.pid()))})
        EXPECT_EQ(monitor.one("select kav_session_info.username_of_blocking_session($1)", {id}),
                  Value())
            << str(id);
}

// ---------------------------------------------------------------------------
// pk_register

TEST(Register, EachUserReadsAndWritesOnlyHisOwnSettings)
{
    Conn bruker = as("kav_bruker");
    Conn lesar = as("kav_lesar");
    const std::string key = "Navigator.Gruppe";

    // The same key is written by two users so that the separation between them shows.
    // egenskapExist answers 1 or 0.
    bruker.exec("call pk_register.writeAsString($1, $2)", {key, "Samling"});
    EXPECT_EQ(bruker.one("select pk_register.egenskapExist($1)", {key}), Value("1"));
    EXPECT_EQ(lesar.one("select pk_register.egenskapExist($1)", {key}), Value("0"));

    lesar.exec("call pk_register.writeAsString($1, $2)", {key, "Foto"});
    EXPECT_EQ(bruker.one("select pk_register.ReadAsString($1)", {key}), Value("Samling"));
    EXPECT_EQ(lesar.one("select pk_register.ReadAsString($1)", {key}), Value("Foto"));

    // Overwriting keeps one value.
    bruker.exec("call pk_register.writeAsString($1, $2)", {key, "Arkiv"});
    EXPECT_EQ(bruker.one("select pk_register.ReadAsString($1)", {key}), Value("Arkiv"));

    // The table itself shows a user his own rows only, and takes no row for another.
    EXPECT_EQ(lesar.one("select string_agg(distinct brukar, ',') from pk_register.register"),
              Value("kav_lesar"));
    // Even a direct insert naming another user is refused, not just filtered out.
    EXPECT_EQ(lesar.sqlstate("insert into pk_register.register(brukar, nokkel, verdi) values "
                             "('kav_bruker', 'x', 'y')"),
              "42501");

    lesar.exec("call pk_register.deleteFromRegister($1)", {key});
    EXPECT_EQ(lesar.one("select pk_register.egenskapExist($1)", {key}), Value("0"));
    EXPECT_EQ(bruker.one("select pk_register.egenskapExist($1)", {key}), Value("1"));
    // Removes the writer's key so the first check of the next run starts from no row.
    bruker.exec("call pk_register.deleteFromRegister($1)", {key});
}

TEST(Register, IntegersAndBooleansTravelAsIntegers)
{
    Conn c = as("kav_lesar");
    c.exec("call pk_register.writeAsInteger($1, $2)", {"Vindu.Bredde", "1024"});
    EXPECT_EQ(c.one("select pk_register.ReadAsInteger($1)", {"Vindu.Bredde"}), Value("1024"));
    // The integer is stored as text, so it reads back as a string unchanged.
    EXPECT_EQ(c.one("select pk_register.ReadAsString($1)", {"Vindu.Bredde"}), Value("1024"));

    // Any non-zero value is stored as true: -3 reads back as 1.
    const std::pair<const char *, const char *> booleans[] = {{"1", "1"}, {"0", "0"}, {"-3", "1"}};
    for (const auto &[in, out] : booleans) {
        c.exec("call pk_register.writeAsBoolean($1, $2)", {"Vindu.Maks", in});
        EXPECT_EQ(c.one("select pk_register.ReadAsBoolean($1)", {"Vindu.Maks"}), Value(out)) << in;
    }
    c.exec("call pk_register.writeAsString($1, $2)", {"Vindu.Tekst", "ikke et tall"});
    // Reading text that is not a number as an integer fails with 22P02,
    // invalid_text_representation.
    EXPECT_EQ(c.sqlstate("select pk_register.ReadAsInteger($1)", {"Vindu.Tekst"}), "22P02");
}

TEST(Register, MissingKeysAndUncommittedWrites)
{
    Conn c = as("kav_bruker");
    // A missing key is an error (P0002, no_data_found) when read, but deleting one succeeds
    // silently. A NULL key is rejected with 22004.
    EXPECT_EQ(c.sqlstate("select pk_register.ReadAsString($1)", {"Finst.Ikkje"}), "P0002");
    EXPECT_EQ(c.sqlstate("select pk_register.ReadAsInteger($1)", {"Finst.Ikkje"}), "P0002");
    EXPECT_EQ(c.sqlstate("call pk_register.deleteFromRegister($1)", {"Finst.Ikkje"}), "");
    EXPECT_EQ(c.sqlstate("call pk_register.writeAsString($1, $2)", {Value(), "x"}), "22004");

    // The register does not commit: the caller's rollback takes the write back.
    c.exec("begin");
    c.exec("call pk_register.writeAsString($1, $2)", {"Ikkje.Lagra", "x"});
    EXPECT_EQ(c.one("select pk_register.egenskapExist($1)", {"Ikkje.Lagra"}), Value("1"));
    c.exec("rollback");
    EXPECT_EQ(c.one("select pk_register.egenskapExist($1)", {"Ikkje.Lagra"}), Value("0"));
}

// ---------------------------------------------------------------------------
// Owners

// A routine that runs with its owner's rights belongs to a package role that
// nobody logs on as, never the superuser, and fixes its search_path; the
// packages' tables belong to the same roles.
TEST(Owners, DefinerRoutinesBelongToPackageRolesNobodyLogsOnAs)
{
    Conn c = as("kav_lesar");
    // Security-definer routines outside the system schemas, leaving out those that belong to an
    // extension (pg_depend deptype 'e').
    const std::string definers =
        "from pg_proc p join pg_roles r on r.oid = p.proowner "
        "where p.prosecdef and p.pronamespace not in ('pg_catalog'::regnamespace, "
        "'information_schema'::regnamespace) and not exists (select 1 from pg_depend d where "
        "d.classid = 'pg_proc'::regclass and d.objid = p.oid and d.deptype = 'e')";
    // The exact set of owners. A new owner role, or a definer owned by another role, changes this
    // string.
    EXPECT_EQ(c.one("select string_agg(distinct r.rolname, ',' order by r.rolname) " + definers),
              Value("kav_brukar_eigar,kav_brukar_skapar,kav_generator_eigar,kav_jobb_eigar,"
                    "kav_lister_eigar,kav_media_eigar,kav_museum_eigar,kav_referanse_eigar,"
                    "kav_register_eigar,"
                    "kav_sletting_eigar,kav_systemsak_eigar,kav_translation_eigar,"
                    "kav_versjon_eigar"));
    // Any definer owned by a superuser or a login role, or without a search_path in its settings,
    // would be listed. None is expected.
    EXPECT_EQ(c.one("select string_agg(p.oid::regprocedure::text, ', ') " + definers +
                    " and (r.rolsuper or r.rolcanlogin or not exists (select 1 from "
                    "unnest(p.proconfig) s where s like 'search_path=%'))"),
              Value());
    // In the pattern, \_ matches a literal underscore. kav_brukar_skapar does not match the
    // pattern, and its role-making right is checked in the UserAdmin tests.
    EXPECT_EQ(c.one("select string_agg(rolname, ',' order by rolname) from pg_roles where rolname "
                    "like 'kav\\_%\\_eigar' and not rolsuper and not rolcanlogin and not "
                    "rolcreaterole and not rolcreatedb and not rolbypassrls"),
              Value("kav_brukar_eigar,kav_generator_eigar,kav_jobb_eigar,kav_lister_eigar,"
                    "kav_media_eigar,kav_museum_eigar,kav_referanse_eigar,kav_register_eigar,"
                    "kav_sletting_eigar,"
                    "kav_systemsak_eigar,kav_translation_eigar,kav_versjon_eigar"));
    // Patterns are matched against "schema.relname" text with LIKE. Every table, view and sequence
    // matched must have the one owner; a second owner would show up as a comma list.
    const std::pair<const char *, const char *> tables[] = {
        {"kav_museum.lister\\_\\_%", "kav_lister_eigar"},
        {"kav_museum.rapporter\\_\\_rapport", "kav_lister_eigar"},
        {"kav_metadata.app\\_\\_%versjonar%", "kav_versjon_eigar"},
        {"kav_metadata.app\\_\\_app\\_pakke\\_ver\\_kpl", "kav_versjon_eigar"},
        {"kav_metadata.app\\_\\_applikasjon", "kav_versjon_eigar"},
        {"kav_felles.media\\_fil", "kav_media_eigar"},
        {"kav_felles.serverfil", "kav_media_eigar"},
        {"kav_felles.mediagruppe\\_enhet", "kav_media_eigar"},
        {"kav_museum.strekkode\\_tildeling", "kav_museum_eigar"},
        {"kav_museum.museumsnr\\_tildeling", "kav_museum_eigar"},
        {"pk\\_register.register", "kav_register_eigar"},
        {"kav_felles.serverfil\\_sjekk", "kav_media_eigar"},
        {"kav_felles.media\\_innstilling", "kav_media_eigar"},
        {"kav_translation.%", "kav_translation_eigar"},
        {"kav_museum.v\\_kav\\_trans\\_%", "kav_translation_eigar"},
        {"kav_brukar\\_admin.%", "kav_brukar_eigar"},
        {"kav_sletting.%", "kav_sletting_eigar"},
    };
    for (const auto &[pattern, owner] : tables) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(c.one("select string_agg(distinct pg_get_userbyid(relowner), ',') from pg_class "
                        "where relkind in ('r', 'v', 'S') and relnamespace::regnamespace::text "
                        "|| '.' || relname like $1",
                        {pattern}),
                  Value(owner));
    }
}

// ---------------------------------------------------------------------------
// The binaries of the version tables

// A version row takes only an object of the one who inserts it, as a copy
// the version tables own under the same oid: nobody's private object becomes
// readable or goes through a row, and a row's object is shared with no other
// row.
TEST(VersionBinaries, ARowTakesOnlyTheUploadersObjectAsACopyOfItsOwn)
{
    // A database of its own, since the test creates large objects and version rows.
    TestDatabase own;
    auto on = [&](const char *user) { return Conn(own.conninfo(QString::fromLatin1(user))); };
    Conn admin = on("kav_admin");
    Conn user = on("kav_bruker");
    Conn reader = on("kav_lesar");
    const std::string content = "select convert_from(lo_get($1::oid), 'UTF8')";
    const std::string exists = "select count(*) from pg_largeobject_metadata where oid = $1::oid";
    // Ordinary users may not make large objects, so the private object is
    // made by the superuser and given to kav_bruker.
    Conn super(own.conninfo(TestDatabase::adminUser()));
    // lo_from_bytea with oid 0 lets the server choose the oid. The text form is digits only, which
    // is why it can be spliced into the next statement.
    const std::string secret = *super.one("select lo_from_bytea(0, 'hemmeleg')::text");
    super.exec("alter large object " + secret + " owner to kav_bruker"); // an oid, digits only
    admin.exec("insert into app__applikasjon (app_id, app_namn) values ('KAV', 'kav')");
    const std::string insert =
        "insert into app__app_versjonar (app_id, versjon, binkode, bytes, sha256) "
        "values ('KAV', $1, $2::oid, 5, sha256('x'::bytea))";
    // Inserting a row that names an object owned by another user is refused, and the reader cannot
    // read that object either.
    EXPECT_EQ(admin.sqlstate(insert, {"1", secret}), "42501") << "another user's object";
    EXPECT_EQ(reader.sqlstate(content, {secret}), "42501");

    // The administrator's own upload: the row's object is now the version
    // tables', and every reader reads it.
    const std::string stored = *admin.one("select lo_from_bytea(0, 'binær')::text");
    admin.exec(insert, {"1", stored});
    EXPECT_EQ(admin.one("select binkode::text from app__app_versjonar where versjon = 1"),
              Value(stored));
    // After the insert the row keeps the same oid, but the object now belongs to the version
    // tables' owner role.
    EXPECT_EQ(admin.one("select pg_get_userbyid(lomowner) from pg_largeobject_metadata where oid "
                        "= $1::oid",
                        {stored}),
              Value("kav_versjon_eigar"));
    // (The media store's server files, the demo's catalogue cards among
    // them, are claimed by it and counted apart.)
    EXPECT_EQ(admin.one("select count(*) from pg_largeobject_metadata m where not exists "
                        "(select 1 from kav_felles.serverfil s where s.innhold = m.oid)"),
              Value("2"))
        << "the secret and the stored version, no copies besides";
    EXPECT_EQ(reader.one(content, {stored}), Value("binær"));
    // Nobody names it in a second row, nor unlinks it but the row's deletion.
    const std::string package =
        "insert into app__pakke_versjonar (pakke_id, versjon, bpl, bytes, sha256) values "
        "('KAVGENERICVIEWER.BPL', 1, $1::oid, 5, sha256('x'::bytea))";
    // Once in a row, the object cannot be named by a second row in either table, unlinked directly
    // or moved by the owner's helper.
    EXPECT_EQ(admin.sqlstate(package, {stored}), "42501");
    EXPECT_EQ(admin.sqlstate(insert, {"2", stored}), "42501");
    EXPECT_EQ(admin.sqlstate("select lo_unlink($1::oid)", {stored}), "42501");
    EXPECT_EQ(admin.sqlstate("select app__binaer_flytt($1::oid, 4242424)", {stored}), "42501")
        << "the owner's helper moves no stored version";
    // Deleting the row through the deletion package removes its object as well.
    admin.exec("select kav_sletting.slett('kav_metadata.app__app_versjonar', 'app_id', 'KAV', "
               "'versjon', '1')");
    EXPECT_EQ(admin.one(exists, {stored}), Value("0"));
    // Through all of this, the private object still belongs to kav_bruker and still holds its
    // text.
    EXPECT_EQ(user.one(content, {secret}), Value("hemmeleg")) << "untouched throughout";
}

// ---------------------------------------------------------------------------
// Who sees which version

// A version whose role the user lacks is not there for him, through the
// tables, the views and the newest-version views alike, nor is its binary;
// those who store versions see them all. Changing the role changes both.
TEST(VersionReadRole, AUserSeesOnlyTheVersionsHisRolesAllow)
{
    TestDatabase own;
    auto on = [&](const char *user) { return Conn(own.conninfo(QString::fromLatin1(user))); };
    Conn admin = on("kav_admin");
    admin.exec("insert into app__applikasjon (app_id, app_namn) values ('KAV', 'kav')");
    admin.exec("insert into app__pakke (pakke_namn, reg_prosedyre, katalog) values ('PROVE.BPL', "
               "'RegisterPackage', '{app}')");
    // Version 1 for everybody, 2 for writers (any case), 3 for administrators,
    // 4 for a role nobody has.
    const char *roles[] = {nullptr, "KAV_SKRIV", "kav_metadata_admin", "ingen_slik_rolle"};
    for (int v = 1; v <= 4; ++v) {
        const Value role = roles[v - 1] ? Value(roles[v - 1]) : Value();
        // Each version gets its own object holding "app N" or "pakke N", so a read shows which
        // version's binary came back.
        admin.exec("insert into app__app_versjonar (app_id, versjon, binkode, bytes, sha256, "
                   "\"ktrl#les_rolle\") values ('KAV', $1::bigint, lo_from_bytea(0, "
                   "convert_to('app ' || $1, 'UTF8')), 5, sha256('x'::bytea), $2)",
                   {std::to_string(v), role});
        admin.exec("insert into app__pakke_versjonar (pakke_id, versjon, bpl, bytes, sha256, "
                   "\"ktrl#les_rolle\") values ('PROVE.BPL', $1::bigint, lo_from_bytea(0, "
                   "convert_to('pakke ' || $1, 'UTF8')), 5, sha256('x'::bytea), $2)",
                   {std::to_string(v), role});
    }
    // Casts the oid text through bigint to oid, so any text the test passes is turned into an
    // object id for lo_get.
    const std::string binary = "select convert_from(lo_get(o::bigint::oid), 'UTF8') from "
                               "(select $1::text o) x";
    const std::string appOid = "select binkode::text from app__app_versjonar where versjon = $1";
    const std::string pkgOid = "select bpl::text from app__pakke_versjonar where versjon = $1";
    std::vector<std::pair<std::string, std::string>> oids; // app, package per version
    // Read as the administrator, who sees all four versions.
    for (int v = 1; v <= 4; ++v)
        oids.emplace_back(*admin.one(appOid, {std::to_string(v)}),
                          *admin.one(pkgOid, {std::to_string(v)}));

    struct Case
    {
        const char *user;
        const char *visible;
        const char *newest;
    };
    // visible is each user's expected version list, and newest the version the newest-version
    // views must show him.
    const Case cases[] = {
        {"kav_lesar", "1", "1"},
        {"kav_bruker", "1,2", "2"},
        {"kav_admin", "1,2,3,4", "4"},
    };
    // Each pair is an all-versions query and a newest-version query over a table or a view. The
    // last newest query takes max over the package table, so it follows the same visibility.
    const std::pair<const char *, const char *> reads[] = {
        {"select string_agg(versjon::text, ',' order by versjon) from app__app_versjonar",
         "select versjon::text from app__app_versjon"},
        {"select string_agg(versjon::text, ',' order by versjon) from app__app_versjon_alle",
         "select versjon::text from app__app_versjon where app_id = 'KAV'"},
        {"select string_agg(versjon::text, ',' order by versjon) from app__pakke_versjonar",
         "select versjon::text from app__pakke_versjon where pakke_id = 'PROVE.BPL'"},
        {"select string_agg(versjon::text, ',' order by versjon) from app__pakke_versjon_alle "
         "where pakke_id = 'PROVE.BPL'",
         "select max(versjon)::text from app__pakke_versjonar"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        Conn user = on(c.user);
        for (const auto &[all, newest] : reads) {
            SCOPED_TRACE(all);
            EXPECT_EQ(user.one(all), Value(c.visible));
            EXPECT_EQ(user.one(newest), Value(c.newest));
        }
        const std::string visible = c.visible;
        for (int v = 1; v <= 4; ++v) {
            // A substring test is enough because the versions are the single digits 1 to 4.
            const bool sees = visible.find(std::to_string(v)) != std::string::npos;
            const auto &[app, pkg] = oids[v - 1];
            // lo_get must fail with 42501 on a hidden version's binary and succeed on a visible
            // one, for application and package alike.
            EXPECT_EQ(user.sqlstate(binary, {app}), sees ? "" : "42501") << "app " << v;
            EXPECT_EQ(user.sqlstate(binary, {pkg}), sees ? "" : "42501") << "package " << v;
        }
        EXPECT_EQ(user.one(binary, {oids[0].first}), Value("app 1"));
    }

    // The reader is given version 3 by taking its role away; version 2 goes
    // to the administrators only.
    admin.exec("update app__app_versjonar set \"ktrl#les_rolle\" = null where versjon = 3");
    admin.exec("update app__app_versjonar set \"ktrl#les_rolle\" = 'kav_metadata_admin' where "
               "versjon = 2");
    // New connections, so the checks see the changed roles.
    Conn reader = on("kav_lesar");
    Conn writer = on("kav_bruker");
    EXPECT_EQ(reader.one(reads[0].first), Value("1,3"));
    EXPECT_EQ(reader.one(reads[0].second), Value("3"));
    EXPECT_EQ(reader.one(binary, {oids[2].first}), Value("app 3"));
    EXPECT_EQ(writer.one(reads[0].first), Value("1,3"));
    EXPECT_EQ(writer.sqlstate(binary, {oids[1].first}), "42501");
    // Nobody but the writers changes a role.
    EXPECT_EQ(writer.sqlstate("update app__app_versjonar set \"ktrl#les_rolle\" = null"), "42501");
}

// ---------------------------------------------------------------------------
// Users and groups

// A SCRAM-SHA-256 verifier of a password, made on the client as the window
// makes it.
std::string verifierOf(const std::string &password, const std::string &user)
{
    // PQencryptPasswordConn needs a connection, so one is opened as kav_admin and closed again.
    // The verifier carries a fresh salt, and a failure gives "".
    PGconn *raw = PQconnectdb(db().conninfo(QStringLiteral("kav_admin")).toUtf8().constData());
    char *v = PQencryptPasswordConn(raw, password.c_str(), user.c_str(), "scram-sha-256");
    std::string out = v ? v : "";
    PQfreemem(v);
    PQfinish(raw);
    return out;
}

// A login role name unique to this process (roles belong to the cluster),
// dropped when the test ends.
class NewRole
{
public:
    // The process id and a per-process counter keep names apart when several test processes share
    // one cluster.
    explicit NewRole(const char *stem)
    {
        static int counter = 0;
        m_name =
            std::string(stem) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    }
    // Ends any sessions still logged on as the role, then drops it. Errors are swallowed so that
    // the destructor never throws.
    ~NewRole()
    {
        try {
            Conn super(db().conninfo());
            super.exec("select pg_terminate_backend(pid) from pg_stat_activity where usename = $1",
                       {m_name});
            super.exec("drop role if exists \"" + m_name + "\"");
        } catch (...) {
            // A role left behind goes with the throwaway cluster.
        }
    }
    // Not copyable, so only one object ever drops a given role.
    NewRole(const NewRole &) = delete;
    NewRole &operator=(const NewRole &) = delete;
    const std::string &name() const { return m_name; }

private:
    std::string m_name;
};

// After the leading NULL come the role name, the display name, the password verifier, an array of
// roles and an array of group ids. The call's output value is the new user's root catalogue id.
const char *const kNewUser = "call kav_brukar_admin.ny_brukar(null, $1, $2, $3, $4, $5)";

// An administrator makes a user: he logs on with his password, holds the
// roles given, is in the groups given, and his own saved-list root is there
// at once, private to him; the next thing he makes goes below it.
TEST(UserAdmin, AnAdministratorMakesAUserWhoLogsOnToHisOwnRoot)
{
    // Declared before the database and connections, so it is destroyed last, after their sessions
    // have closed.
    NewRole role("kav_t_ny");
    TestDatabase own;
    Conn admin(own.conninfo(QStringLiteral("kav_admin")));
    const std::string root =
        *admin.one(kNewUser, {role.name(), "Ny Brukar", verifierOf("Hemmeleg-1", role.name()),
                              "{kav_skriv}", "{2}"});

    // Logs on with the plain password that matches the verifier given when the user was made.
    Conn user(own.conninfo(QString::fromStdString(role.name())) +
              QStringLiteral(" password=Hemmeleg-1"));
    EXPECT_EQ(user.one("select lister__pakke.rotkatalog()::text"), Value(root));
    EXPECT_EQ(user.one("select namn || ',' || usr || ',' || modus || ',' || brukarrot from "
                       "lister__katalog where forelder_id = 0 and usr = session_user"),
              Value("Ny Brukar," + role.name() + ",0,true"));
    // Only kav_skriv was asked for, yet the user also holds KAV_LES.
    EXPECT_EQ(user.one("select string_agg(role, ',' order by role) from session_roles"),
              Value("KAV_LES,KAV_SKRIV"));
    EXPECT_EQ(user.one("select string_agg(gruppe_id::text, ',') from lister__brukar_gruppe where "
                       "usr = session_user"),
              Value("2"));
    EXPECT_EQ(user.one("select namn from lister__brukarar where usr = session_user"),
              Value("Ny Brukar"));
    const Value navigator =
        user.one("call lister__pakke.katalog_ny(null, 'Navigator', $1)", {root});
    ASSERT_TRUE(navigator);
    EXPECT_EQ(user.one("select lister__pakke.katalog_sti($1)", {*navigator}),
              Value(*navigator + "#" + root + "#0"));
    // The root is his alone: the administrator who made it does not see it.
    EXPECT_EQ(
        admin.one("select count(*) from lister__katalog where katalog_id = $1::integer", {root}),
        Value("0"));
    // A login role made by hand is taken into the register the same way.
    NewRole byHand("kav_t_hand");
    Conn super(own.conninfo());
    super.exec("create role \"" + byHand.name() + "\" login");
    // brukar_registrer takes an existing login role into the register and returns its new root id.
    const Value handRoot = admin.one(
        "select kav_brukar_admin.brukar_registrer($1, 'Handlaga', '{}')", {byHand.name()});
    ASSERT_TRUE(handRoot);
    EXPECT_EQ(super.one("select usr || ',' || brukarrot from lister__katalog where katalog_id = "
                        "$1::integer",
                        {*handRoot}),
              Value(byHand.name() + ",true"));
}

// Everything the package refuses, and that a refusal makes no role and no
// row; users who are not administrators cannot reach it at all.
TEST(UserAdmin, RefusalsLeaveNoRoleAndNoRow)
{
    NewRole role("kav_t_nekta");
    const std::string name = role.name();
    const std::string good = verifierOf("Hemmeleg-1", name);
    struct Case
    {
        const char *what;
        const char *user;
        std::string sql;
        std::vector<Value> params;
        const char *state;
    };
    // Each case gives the user to connect as, the statement, its parameters and the expected
    // SQLSTATE. Refusals of rights come as 42501, bad names as 22023 or 22004, and clashes as
    // 42710, 23503 or 23505.
    const Case cases[] = {
        {"a user", "kav_bruker", kNewUser, {name, "X", good, "{}", "{}"}, "42501"},
        {"a reader", "kav_lesar", kNewUser, {name, "X", good, "{}", "{}"}, "42501"},
        {"a user registers",
         "kav_bruker",
         "select kav_brukar_admin.brukar_registrer($1, 'X', '{}')",
         {"kav_lesar"},
         "42501"},
        {"a user, the lists' side",
         "kav_bruker",
         "select lister__pakke.brukar_ny($1, 'X', '{}')",
         {name},
         "42501"},
        {"a user makes a group",
         "kav_bruker",
         "select kav_brukar_admin.ny_gruppe('G', '{}')",
         {},
         "42501"},
        {"a user, the lists' group",
         "kav_bruker",
         "select lister__pakke.gruppe_ny('G', '{}')",
         {},
         "42501"},
        {"capitals", "kav_admin", kNewUser, {"Kav_Stor", "X", good, "{}", "{}"}, "22023"},
        {"a quote", "kav_admin", kNewUser, {"kav\"x", "X", good, "{}", "{}"}, "22023"},
        {"a server role's prefix",
         "kav_admin",
         kNewUser,
         {"pg_kav", "X", good, "{}", "{}"},
         "22023"},
        {"no name", "kav_admin", kNewUser, {name, " ", good, "{}", "{}"}, "22004"},
        {"a plain password", "kav_admin", kNewUser, {name, "X", "Hemmeleg-1", "{}", "{}"}, "22023"},
        {"no password", "kav_admin", kNewUser, {name, "X", Value(), "{}", "{}"}, "22023"},
        {"an existing role", "kav_admin", kNewUser, {"kav_bruker", "X", good, "{}", "{}"}, "42710"},
        {"a role not offered",
         "kav_admin",
         kNewUser,
         {name, "X", good, "{developer}", "{}"},
         "42501"},
        {"a server role",
         "kav_admin",
         kNewUser,
         {name, "X", good, "{pg_read_server_files}", "{}"},
         "42501"},
        {"an unknown group", "kav_admin", kNewUser, {name, "X", good, "{}", "{999}"}, "23503"},
        {"registered twice",
         "kav_admin",
         "select kav_brukar_admin.brukar_registrer($1, 'X', '{}')",
         {"kav_bruker"},
         "23505"},
        {"a group role",
         "kav_admin",
         "select kav_brukar_admin.brukar_registrer($1, 'X', '{}')",
         {"kav_les"},
         "42704"},
        {"a group twice",
         "kav_admin",
         "select kav_brukar_admin.ny_gruppe('Magasinet', '{}')",
         {},
         "23505"},
        {"a group of strangers",
         "kav_admin",
         "select kav_brukar_admin.ny_gruppe('Framande', $1)",
         {"{" + name + "}"},
         "23503"},
        {"a group without a name",
         "kav_admin",
         "select kav_brukar_admin.ny_gruppe('', '{}')",
         {},
         "22004"},
    };
    Conn super(db().conninfo());
    // The role count for the test name, then the counts of users, groups and catalogues, joined
    // into one string so that a single comparison covers them all.
    const std::string counts =
        "select (select count(*) from pg_roles where rolname = $1) || ',' || (select count(*) "
        "from kav_museum.lister__brukarar) || ',' || (select count(*) from "
        "kav_museum.lister__grupper) || ',' || (select count(*) from kav_museum.lister__katalog)";
    const Value before = super.one(counts, {name});
    // The string starts with "0,", so the test role does not exist before the cases run.
    EXPECT_EQ(before->substr(0, 2), "0,");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conn conn = as(c.user);
        // The streamed message() runs the statement again only when the code does not match, to
        // show the server's text.
        EXPECT_EQ(conn.sqlstate(c.sql, c.params), c.state) << conn.message(c.sql, c.params);
        // After every refusal the role, user, group and catalogue counts must be unchanged.
        EXPECT_EQ(super.one(counts, {name}), before);
    }
}

// No login role may create roles: an administrator makes users through the
// package alone, which gives them only the application's roles, and can
// grant himself nothing.
TEST(UserAdmin, AnAdministratorMakesUsersOnlyThroughThePackageAndGrantsHimselfNothing)
{
    NewRole admin("kav_t_admin");
    NewRole made("kav_t_laga");
    NewRole wanted("kav_t_onska");
    Conn super(db().conninfo());
    // Among non-superusers, only this role may create roles.
    EXPECT_EQ(super.one("select string_agg(rolname, ',' order by rolname) from pg_roles where "
                        "rolcreaterole and not rolsuper"),
              Value("kav_brukar_skapar"))
        << "only the package's role maker, whom nobody logs on as, may create roles";
    // It owns the routine that makes users and the one that gives them their
    // limits, nothing else.
    EXPECT_EQ(
        super.one("select rolcanlogin::text || ',' || (select string_agg(p.oid::regprocedure::"
                  "text, ',' order by p.proname) from pg_proc p where p.proowner = r.oid) from "
                  "pg_roles r where rolname = 'kav_brukar_skapar'"),
        Value("false,kav_brukar_admin.gi_grenser(text),kav_brukar_admin.ny_brukar(text,text,text,"
              "text[],integer[])"));
    // An administrator made by hand, holding only the read role and the metadata administrators'
    // role.
    super.exec("create role \"" + admin.name() +
               "\" login password 'Admin-Passord-1' in role kav_les, kav_metadata_admin");
    Conn conn(db().conninfo(QString::fromStdString(admin.name())) +
              QStringLiteral(" password=Admin-Passord-1"));

    EXPECT_EQ(conn.sqlstate(kNewUser, {made.name(), "Laga", verifierOf("Hemmeleg-1", made.name()),
                                       "{kav_skriv}", "{}"}),
              "")
        << conn.message(kNewUser, {made.name(), "Laga", verifierOf("Hemmeleg-1", made.name()),
                                   "{kav_skriv}", "{}"});
    // The user made through the package holds the read role and the asked-for writer role, but may
    // not create roles himself.
    EXPECT_EQ(super.one("select pg_has_role($1, 'kav_les', 'MEMBER') and pg_has_role($1, "
                        "'kav_skriv', 'MEMBER') and not rolcreaterole from pg_roles where "
                        "rolname = $1",
                        {made.name()}),
              Value("t"));

    struct Case
    {
        const char *what;
        std::string sql;
        std::vector<Value> params;
    };
    // Parameters for making the wanted role with one requested role, and no groups.
    const auto asked = [&](const char *role) {
        return std::vector<Value>{wanted.name(), "X", verifierOf("Hemmeleg-1", wanted.name()),
                                  std::string("{") + role + "}", "{}"};
    };
    const Case cases[] = {
        {"the server's programs to himself",
         "grant pg_execute_server_program to \"" + admin.name() + "\"",
         {}},
        {"the server's files to himself",
         "grant pg_read_server_files to \"" + admin.name() + "\"",
         {}},
        {"a package owner to himself", "grant kav_lister_eigar to \"" + admin.name() + "\"", {}},
        {"the role maker to himself", "grant kav_brukar_skapar to \"" + admin.name() + "\"", {}},
        {"a role of his own", "create role \"" + wanted.name() + "\" login", {}},
        {"a predefined role to a new user", kNewUser, asked("pg_execute_server_program")},
        {"a package owner to a new user", kNewUser, asked("kav_lister_eigar")},
        {"the role maker to a new user", kNewUser, asked("kav_brukar_skapar")},
        {"the superuser to a new user", kNewUser, asked("postgres")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(conn.sqlstate(c.sql, c.params), "42501") << conn.message(c.sql, c.params);
    }
    // None of the refused attempts created the wanted role, and the hand-made administrator still
    // holds exactly his two memberships.
    EXPECT_EQ(super.one("select count(*) from pg_roles where rolname = $1", {wanted.name()}),
              Value("0"));
    EXPECT_EQ(super.one("select count(*) from pg_auth_members where member = $1::regrole",
                        {admin.name()}),
              Value("2"));
}

// A new user's sessions have the limits of his kind (kav_brukar_admin.grenser)
// in this database and in the server's maintenance database alike, which he
// cannot lift where the server lets only a superuser; the database
// administrator changes a figure and gives it anew, and only he, not the
// application's administrator, may call that.
TEST(UserAdmin, ANewUsersSessionsHaveTheLimitsOfHisKind)
{
    NewRole reader("kav_t_lesar");
    NewRole writer("kav_t_skrivar");
    TestDatabase own;
    Conn admin(own.conninfo(QStringLiteral("kav_admin")));
    Conn super(own.conninfo());
    // The reader gets no extra roles and the writer gets kav_skriv, so each is given the limits of
    // his kind.
    for (const auto &[role, roles] : {std::pair{&reader, "{}"}, std::pair{&writer, "{kav_skriv}"}})
        admin.exec(kNewUser,
                   {role->name(), "Ny", verifierOf("Hemmeleg-1", role->name()), roles, "{}"});
    // The optional database text is appended to the conninfo, so " dbname=postgres" points the
    // session at the maintenance database.
    const auto sessionOf = [&](const NewRole &role, const char *database = "") {
        return Conn(own.conninfo(QString::fromStdString(role.name())) +
                    QStringLiteral(" password=Hemmeleg-1") + QString::fromUtf8(database));
    };
    struct Case
    {
        const NewRole *user;
        const char *setting;
        const char *value;
    };
    const Case cases[] = {
        {&reader, "statement_timeout", "10min"},
        {&reader, "temp_file_limit", "1GB"},
        {&reader, "idle_in_transaction_session_timeout", "12h"},
        {&writer, "statement_timeout", "0"},
        {&writer, "temp_file_limit", "10GB"},
        {&writer, "idle_in_transaction_session_timeout", "12h"},
    };
    // The same limits must hold in both databases.
    for (const char *database : {"", " dbname=postgres"})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.user->name() + " " + c.setting + database);
            EXPECT_EQ(sessionOf(*c.user, database).one(std::string("show ") + c.setting),
                      Value(c.value));
        }
    // Both kinds get a connection limit of 25.
    EXPECT_EQ(super.one("select string_agg(rolconnlimit::text, ',') from pg_roles where rolname "
                        "in ($1, $2)",
                        {reader.name(), writer.name()}),
              Value("25,25"));
    Conn lesar = sessionOf(reader);
    // Lifting temp_file_limit needs a superuser, so the user's own attempt is refused. Temporary
    // tables remain allowed.
    EXPECT_EQ(lesar.sqlstate("set temp_file_limit = -1"), "42501");
    EXPECT_EQ(lesar.sqlstate("create temporary table t (x int)"), "")
        << "the HTML view keeps its page in a temporary table";

    // The application's administrator may not apply the limits. The database administrator changes
    // a figure in the table and applies it again, and a new session shows it.
    EXPECT_EQ(admin.sqlstate("select kav_brukar_admin.gi_grenser($1)", {reader.name()}), "42501");
    super.exec("update kav_brukar_admin.grenser set lesar = '5min' "
               "where innstilling = 'statement_timeout'");
    super.exec("select kav_brukar_admin.gi_grenser($1)", {reader.name()});
    EXPECT_EQ(sessionOf(reader).one("show statement_timeout"), Value("5min"));
    // A role that cannot log on is not a user of the program, so it gives 42704, undefined_object.
    EXPECT_EQ(super.sqlstate("select kav_brukar_admin.gi_grenser('kav_lister_eigar')"), "42704")
        << "only a user of the program who logs on";
}

// A new group holds the users given, and they, not others, may give their
// rows to it.
TEST(UserAdmin, ANewGroupIsTheirsToShareWith)
{
    TestDatabase own;
    Conn admin(own.conninfo(QStringLiteral("kav_admin")));
    // The group name is trimmed, and the doubled member name must not cause an error.
    const Value group =
        admin.one("select kav_brukar_admin.ny_gruppe(' Fotografane ', '{kav_bruker,kav_bruker}')");
    ASSERT_TRUE(group);
    // Group ids 1 and 2 already exist in a fresh database, so a new group's id is above 2.
    EXPECT_GT(std::stoi(*group), 2);
    EXPECT_EQ(
        admin.one("select gruppe from lister__grupper where gruppe_id = $1::integer", {group}),
        Value("Fotografane"));
    Conn member(own.conninfo(QStringLiteral("kav_bruker")));
    Conn other(own.conninfo(QStringLiteral("kav_lesar")));
    // The member may give catalogue 2 to the group, while a non-member is refused with catalogue
    // 3.
    EXPECT_EQ(member.sqlstate("call lister__pakke.katalog_gruppe(2, $1::integer)", {group}), "");
    EXPECT_EQ(other.sqlstate("call lister__pakke.katalog_gruppe(3, $1::integer)", {group}),
              "42501");
    const Value second = admin.one("select kav_brukar_admin.ny_gruppe('Andre', '{}')");
    // The next group takes the next id.
    EXPECT_EQ(std::stoi(*second), std::stoi(*group) + 1);
}

} // namespace
