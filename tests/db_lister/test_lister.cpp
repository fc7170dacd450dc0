// The saved-list directories and lists on the server: the rights that the
// package lister__pakke and the row-level policies give owners, group
// members and others; moves, deletions and renames from two sessions at
// once; adding and removing members; paths; the first start of a user; the
// routines called the way the client's access layer calls them; and what a
// user who bypasses the client (his own session, any statement) cannot do.
#include "Platform/PgError.h"
#include "Platform/ServerCall.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using kav::test::TestDatabase;

namespace {

using Value = std::optional<std::string>;

struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// One libpq connection as one user; statements with text parameters.
class Conn
{
public:
    explicit Conn(const QString &conninfo) : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(m_conn.get()) != CONNECTION_OK)
            throw std::runtime_error(std::string("connect failed: ") +
                                     PQerrorMessage(m_conn.get()));
        // A statement that would wait on a lock for long fails instead of
        // hanging the test.
        exec("set lock_timeout = '20s'");
    }

    // First column of the first row; throws on error.
    Value one(const std::string &sql, const std::vector<Value> &params = {})
    {
        Result r = run(sql, params);
        if (failed(r.get()))
            throw std::runtime_error("SQL failed: " + std::string(PQresultErrorMessage(r.get())) +
                                     "\nStatement: " + sql);
        if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0))
            return Value();
        return Value(PQgetvalue(r.get(), 0, 0));
    }
    int id(const std::string &sql, const std::vector<Value> &params = {})
    {
        const Value v = one(sql, params);
        if (!v)
            throw std::runtime_error("no id from: " + sql);
        return std::stoi(*v);
    }
    void exec(const std::string &sql, const std::vector<Value> &params = {}) { one(sql, params); }

    // SQLSTATE of the statement ("" when it succeeds) and its message.
    std::string sqlstate(const std::string &sql, const std::vector<Value> &params = {})
    {
        Result r = run(sql, params);
        m_message = failed(r.get()) ? field(r.get(), PG_DIAG_MESSAGE_PRIMARY) : std::string();
        return failed(r.get()) ? field(r.get(), PG_DIAG_SQLSTATE) : std::string();
    }
    const std::string &message() const { return m_message; }

    // Starts a statement without waiting for it; finish() answers its SQLSTATE
    // and keeps the first value of its answer (sentValue()).
    void send(const std::string &sql)
    {
        if (!PQsendQuery(m_conn.get(), sql.c_str()))
            throw std::runtime_error(std::string("send failed: ") + PQerrorMessage(m_conn.get()));
    }
    std::string finish()
    {
        std::string state;
        m_message.clear();
        m_sentValue = Value();
        while (PGresult *raw = PQgetResult(m_conn.get())) {
            Result r(raw);
            if (PQresultStatus(raw) == PGRES_TUPLES_OK && PQntuples(raw) > 0 &&
                !PQgetisnull(raw, 0, 0))
                m_sentValue = Value(PQgetvalue(raw, 0, 0));
            if (failed(r.get())) {
                state = field(r.get(), PG_DIAG_SQLSTATE);
                m_message = field(r.get(), PG_DIAG_MESSAGE_PRIMARY);
            }
        }
        return state;
    }
    const Value &sentValue() const { return m_sentValue; }
    int pid() const { return PQbackendPID(m_conn.get()); }

private:
    struct ConnDeleter
    {
        void operator()(PGconn *c) const { PQfinish(c); }
    };
    std::unique_ptr<PGconn, ConnDeleter> m_conn;
    std::string m_message;
    Value m_sentValue;

    Result run(const std::string &sql, const std::vector<Value> &params)
    {
        std::vector<const char *> values;
        for (const auto &p : params)
            values.push_back(p ? p->c_str() : nullptr);
        return Result(PQexecParams(m_conn.get(), sql.c_str(), int(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0));
    }
    static bool failed(PGresult *r)
    {
        const auto st = PQresultStatus(r);
        return st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK;
    }
    static std::string field(PGresult *r, int f)
    {
        const char *v = PQresultErrorField(r, f);
        return v ? v : "";
    }
};

std::string s(int v)
{
    return std::to_string(v);
}

// The demo users: kav_bruker owns what the tests make; kav_admin shares the
// group "Magasinet" (2) with him, kav_lesar does not (both are in 1).
constexpr const char *kOwner = "kav_bruker";
constexpr const char *kMember = "kav_admin";
constexpr const char *kOther = "kav_lesar";
constexpr int kOwnerRoot = 2;
constexpr int kOtherRoot = 3;
constexpr int kGroup = 2;
constexpr int kPlaces = 111;
constexpr int kObjects = 102;

class Lister : public ::testing::Test
{
protected:
    TestDatabase db; // a fresh copy per test

    // Members must be rows of their tables: the cases add places 1-60 and
    // objects 1-20, which the demo collection does not have.
    void SetUp() override
    {
        db.exec(QStringLiteral(
            "insert into kav_museum.sted (stedid, stedtekst, stedstype) select g, 'Sted ' || g, "
            "'BOKS' from generate_series(1, 60) g; "
            "insert into kav_museum.object (objectid, objecttypeid) select g, (select "
            "min(objecttypeid) from kav_museum.objecttyper) from generate_series(1, 20) g"));
    }
    Conn as(const char *user) { return Conn(db.conninfo(QString::fromLatin1(user))); }

    // A directory made through the package in `parent`, committed.
    static int directory(Conn &c, int parent, const std::string &name = "Katalog")
    {
        const int id = c.id("call lister__pakke.katalog_ny(null, $1, $2)", {name, s(parent)});
        return id;
    }
    static int list(Conn &c, int dir, std::optional<int> table = kPlaces,
                    const std::string &name = "Liste")
    {
        return table ? c.id("call lister__pakke.liste_ny(null, $1, $2, $3)",
                            {s(dir), s(*table), name})
                     : c.id("call lister__pakke.liste_ny(null, $1)", {s(dir)});
    }
    static void share(Conn &c, int dir, int list, int group, int mode)
    {
        c.exec("call lister__pakke.katalog_gruppe($1, $2)", {s(dir), s(group)});
        c.exec("call lister__pakke.katalog_modus($1, $2)", {s(dir), s(mode)});
        c.exec("call lister__pakke.liste_gruppe($1, $2)", {s(list), s(group)});
        c.exec("call lister__pakke.liste_modus($1, $2)", {s(list), s(mode)});
    }
    // Waits until `c` is inside its statement (e.g. waiting on a lock).
    void running(const Conn &c, const QString &text)
    {
        ASSERT_TRUE(db.waitUntilRunning(text, c.pid()));
    }
};

// ---------------------------------------------------------------------------
// Rights

TEST_F(Lister, OwnerGroupMemberAndOthersGetWhatTheModeGives)
{
    struct Mode
    {
        int modus;
        bool memberReads, memberWrites, otherReads, otherWrites;
    };
    const Mode modes[] = {
        {0, false, false, false, false}, {1, true, false, false, false},
        {2, true, true, false, false},   {3, true, false, true, false},
        {4, true, true, true, false},    {5, true, true, true, true},
    };
    Conn owner = as(kOwner);
    Conn member = as(kMember);
    Conn other = as(kOther);
    for (const Mode &m : modes) {
        const int dir = directory(owner, kOwnerRoot);
        const int lst = list(owner, dir);
        owner.exec("select lister__pakke.liste_sett_inn($1, $2, '{1,2}')", {s(lst), s(kPlaces)});
        share(owner, dir, lst, kGroup, m.modus);
        struct Who
        {
            const char *name;
            Conn &conn;
            bool reads, writes;
        };
        const Who who[] = {{kOwner, owner, true, true},
                           {kMember, member, m.memberReads, m.memberWrites},
                           {kOther, other, m.otherReads, m.otherWrites}};
        for (const Who &w : who) {
            SCOPED_TRACE(std::string(w.name) + " modus " + s(m.modus));
            Conn &c = w.conn;
            const std::string t = w.writes ? "t" : "f";
            EXPECT_EQ(c.one("select lister__pakke.katalog_skrivbar($1)", {s(dir)}), Value(t));
            EXPECT_EQ(c.one("select lister__pakke.liste_skrivbar($1)", {s(lst)}), Value(t));
            const std::string seen = w.reads ? "1" : "0";
            EXPECT_EQ(c.one("select count(*) from lister__katalog where katalog_id = $1", {s(dir)}),
                      Value(seen));
            EXPECT_EQ(c.one("select count(*) from lister__liste where liste_id = $1", {s(lst)}),
                      Value(seen));
            EXPECT_EQ(c.one("select count(*) from lister__listedata where liste_id = $1 and "
                            "objekt_id in (1, 2)",
                            {s(lst)}),
                      Value(w.reads ? "2" : "0"));
            // The owner's root is private: others' paths stop below it.
            const bool own = w.conn.pid() == owner.pid();
            EXPECT_EQ(c.one("select lister__pakke.katalog_sti($1)", {s(dir)}),
                      !w.reads ? Value()
                      : own    ? Value(s(dir) + "#" + s(kOwnerRoot) + "#0")
                               : Value(s(dir)));
            // Writes through the package: done, refused, or not found at all.
            const std::string expected = w.writes ? "" : w.reads ? "42501" : "P0002";
            EXPECT_EQ(c.sqlstate("call lister__pakke.katalog_namn($1, $2)", {s(dir), w.name}),
                      expected)
                << c.message();
            EXPECT_EQ(c.sqlstate("call lister__pakke.liste_namn($1, $2)", {s(lst), w.name}),
                      expected)
                << c.message();
            EXPECT_EQ(c.sqlstate("select lister__pakke.liste_sett_inn($1, $2, '{3}')",
                                 {s(lst), s(kPlaces)}),
                      expected)
                << c.message();
            EXPECT_EQ(c.sqlstate("call lister__pakke.liste_ny(null, $1)", {s(dir)}), expected)
                << c.message();
            // Owner, group and mode belong to the owner alone.
            if (w.conn.pid() != owner.pid()) {
                EXPECT_EQ(c.sqlstate("call lister__pakke.katalog_modus($1, 5)", {s(dir)}),
                          w.reads ? "42501" : "P0002");
                EXPECT_EQ(c.sqlstate("call lister__pakke.liste_eigar($1, $2)", {s(lst), w.name}),
                          w.reads ? "42501" : "P0002");
            }
            // Nobody writes the tables directly.
            EXPECT_EQ(
                c.sqlstate("update lister__katalog set namn = 'x' where katalog_id = $1", {s(dir)}),
                "42501");
            EXPECT_EQ(c.sqlstate("insert into lister__liste (katalog_id, namn) values ($1, 'x')",
                                 {s(dir)}),
                      "42501");
            EXPECT_EQ(c.sqlstate("delete from lister__listedata where liste_id = $1", {s(lst)}),
                      "42501");
        }
    }
}

TEST_F(Lister, ReportsAreDeletedAndMovedThroughThePackageUnderTheSameRules)
{
    Conn admin = as(kMember);
    Conn other = as(kOther);
    Conn owner = as(kOwner);
    // The demo report lies in "Felles" (group 1, everybody reads, the group
    // writes); kav_lesar is in group 1, so he may move it into his root.
    const std::string report = *admin.one("select min(item_id) from rapporter__rapport");
    // No user changes the table himself, nor locks its rows or the table.
    other.exec("begin");
    for (const std::string &sql : {"update rapporter__rapport set folder_id = " + s(kOtherRoot) +
                                       " where item_id = " + report,
                                   "delete from rapporter__rapport where item_id = " + report,
                                   std::string("select 1 from rapporter__rapport for key share"),
                                   std::string("lock table rapporter__rapport in share mode")}) {
        other.exec("savepoint forsok");
        EXPECT_EQ(other.sqlstate(sql), "42501") << sql;
        other.exec("rollback to savepoint forsok");
    }
    other.exec("rollback");
    const std::string move = "select lister__pakke.rapport_flytt($1, $2)";
    EXPECT_EQ(other.sqlstate(move, {report, s(kOwnerRoot)}), "P0002")
        << "into a directory he cannot read";
    EXPECT_EQ(other.sqlstate(move, {report, "0"}), "42501") << "into directory 0";
    EXPECT_EQ(other.one(move, {report, s(kOtherRoot)}), Value("t"));
    // kav_bruker may still write the report (group 1), but not take it out of
    // kav_lesar's private root: the report is not there for him.
    EXPECT_EQ(owner.one(move, {report, "4"}), Value("f"));
    EXPECT_EQ(other.one("select lister__pakke.rapport_slett($1)", {report}), Value("t"));
    EXPECT_EQ(admin.one("select count(*) from rapporter__rapport where item_id = $1", {report}),
              Value("0"));
}

TEST_F(Lister, DirectoryZeroIsTheAdministratorsAndHoldsNoLists)
{
    Conn admin = as(kMember);
    Conn user = as(kOwner);
    EXPECT_EQ(user.one("select lister__pakke.katalog_skrivbar(0)"), Value("f"));
    EXPECT_EQ(admin.one("select lister__pakke.katalog_skrivbar(0)"), Value("t"));
    EXPECT_EQ(user.sqlstate("call lister__pakke.katalog_ny(null, 'Rot', 0)"), "42501");
    EXPECT_EQ(user.sqlstate("call lister__pakke.liste_ny(null, 0)"), "42501");
    EXPECT_EQ(admin.sqlstate("call lister__pakke.liste_ny(null, 0)"), "42501");
    // The administrator makes a root for a new user and gives it away.
    const int root = directory(admin, 0, "Ny bruker");
    admin.exec("call lister__pakke.katalog_eigar($1, $2)", {s(root), kOwner});
    EXPECT_EQ(user.one("select count(*) from lister__rotkatalogar where usr = user"), Value("2"));
    // A user may not delete his own root, nor move a directory to the top.
    EXPECT_EQ(user.sqlstate("call lister__pakke.katalog_slett($1)", {s(root)}), "42501");
    const int dir = directory(user, root);
    EXPECT_EQ(user.sqlstate("call lister__pakke.katalog_forelder($1, 0)", {s(dir)}), "42501");
    // Only users of the register can own rows.
    EXPECT_EQ(user.sqlstate("call lister__pakke.katalog_eigar($1, 'ingen_slik')", {s(dir)}),
              "23503");
    EXPECT_EQ(user.sqlstate("call lister__pakke.katalog_gruppe($1, 1)", {s(dir)}), "");
    EXPECT_EQ(as(kOther).sqlstate("call lister__pakke.katalog_ny(null, 'x', 1)"), "P0002")
        << "the administrator's private root is not there for others";
}

// ---------------------------------------------------------------------------
// Two sessions at once

// A move that could close a cycle with another session's open move is
// refused at once, not after a wait; once that move is committed, the check
// against cycles refuses it for good.
TEST_F(Lister, MovesThatCouldMakeACycleMeetAndTheLaterIsRefusedAtOnce)
{
    Conn a = as(kOwner);
    Conn b = as(kOwner);
    const int x = directory(a, kOwnerRoot, "X");
    const int y = directory(a, kOwnerRoot, "Y");
    const int belowX = directory(a, x, "Under X");
    // a moves X into Y; b then moves Y into X, or into a directory below X.
    for (const int target : {x, belowX}) {
        SCOPED_TRACE(target == x ? "into X" : "below X");
        const std::string move =
            "call lister__pakke.katalog_forelder(" + s(y) + ", " + s(target) + ")";
        a.exec("begin");
        a.exec("call lister__pakke.katalog_forelder($1, $2)", {s(x), s(y)});
        // Were b to wait, the short timeout would end it with another text.
        b.exec("set lock_timeout = '2s'");
        EXPECT_EQ(b.sqlstate(move), "55P03");
        EXPECT_EQ(b.message(), "Katalogen \"Y\" kan ikke flyttes nå: en annen bruker flytter eller "
                               "endrer den eller en katalog den skal inn under. Prøv igjen.");
        a.exec("commit");
        EXPECT_EQ(b.sqlstate(move), "23514") << b.message();
        EXPECT_EQ(a.one("select lister__pakke.katalog_sti($1)", {s(y)}),
                  Value(s(y) + "#" + s(kOwnerRoot) + "#0"));
        a.exec("call lister__pakke.katalog_forelder($1, $2)", {s(x), s(kOwnerRoot)});
    }
    // In one session, too: into itself, or below itself.
    EXPECT_EQ(a.sqlstate("call lister__pakke.katalog_forelder($1, $1)", {s(y)}), "23514");
    a.exec("call lister__pakke.katalog_forelder($1, $2)", {s(x), s(y)});
    EXPECT_EQ(a.sqlstate("call lister__pakke.katalog_forelder($1, $2)", {s(y), s(x)}), "23514");
    EXPECT_EQ(a.sqlstate("call lister__pakke.katalog_forelder($1, $2)", {s(y), s(belowX)}),
              "23514");
}

// A user may leave a change open as long as he likes: what another user
// does that needs the same directory, list or report is refused at once
// (55P03, with a text that names it), never kept waiting, and goes through
// once the first change has ended.
TEST_F(Lister, AChangeMeetingAnotherUsersOpenOneIsRefusedAtOnce)
{
    // kav_lesar writes in kav_bruker's directories "Delt" and "Borte", his
    // list and his report through group 1.
    Conn a = as(kOwner);
    Conn b = as(kOther);
    const int dir = directory(a, kOwnerRoot, "Delt");
    const int lst = list(a, dir, kPlaces, "Delt liste");
    share(a, dir, lst, 1, 2);
    const int away = directory(a, kOwnerRoot, "Borte");
    a.exec("call lister__pakke.katalog_gruppe($1, 1)", {s(away)});
    a.exec("call lister__pakke.katalog_modus($1, 2)", {s(away)});
    const int own = directory(b, kOtherRoot, "Egen");
    // Reports are made by an administrator's tool; here by the table's owner.
    const std::string report =
        db.scalar(QStringLiteral("insert into kav_museum.rapporter__rapport (folder_id, item_name, "
                                 "usr, modus, gruppe_id) values (%1, 'Delt rapport', "
                                 "'kav_bruker', 2, 1) returning item_id")
                      .arg(dir))
            .toStdString();
    struct Case
    {
        Conn *holder; // the other one is refused
        std::string open, then, named;
    };
    const Case cases[] = {
        {&a, "call lister__pakke.katalog_forelder({D}, {A})",
         "call lister__pakke.liste_ny(null, {D})", "Delt"},
        {&a, "call lister__pakke.katalog_forelder({D}, {A})",
         "call lister__pakke.katalog_ny(null, 'Ny', {D})", "Delt"},
        {&a, "call lister__pakke.katalog_forelder({D}, {A})",
         "call lister__pakke.katalog_namn({D}, 'B')", "Delt"},
        {&b, "call lister__pakke.katalog_forelder({E}, {D})",
         "call lister__pakke.katalog_slett({D})", "Delt"},
        {&b, "call lister__pakke.liste_ny(null, {D})", "call lister__pakke.katalog_slett({D})",
         "Delt"},
        {&b, "call lister__pakke.liste_namn({L}, 'A')", "call lister__pakke.liste_namn({L}, 'B')",
         "Delt liste"},
        {&b, "call lister__pakke.liste_namn({L}, 'A')", "call lister__pakke.katalog_slett({D})",
         "Delt"},
        {&b, "select lister__pakke.liste_sett_inn({L}, 111, '{5}')",
         "call lister__pakke.liste_slett({L})", "Delt liste"},
        {&b, "select lister__pakke.rapport_flytt({R}, {A})",
         "select lister__pakke.rapport_slett({R})", "Delt rapport"},
        {&b, "select lister__pakke.rapport_flytt({R}, {A})",
         "call lister__pakke.katalog_slett({A})", "Borte"},
    };
    auto fill = [&](std::string sql) {
        for (const auto &[key, value] :
             {std::pair{std::string("{L}"), s(lst)}, std::pair{std::string("{D}"), s(dir)},
              std::pair{std::string("{A}"), s(away)}, std::pair{std::string("{E}"), s(own)},
              std::pair{std::string("{R}"), report}})
            for (size_t at; (at = sql.find(key)) != std::string::npos;)
                sql.replace(at, key.size(), value);
        return sql;
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.open + " / " + k.then);
        Conn &second = k.holder == &a ? b : a;
        k.holder->exec("begin");
        k.holder->exec(fill(k.open));
        // A wait would end in the timeout's error, with another text.
        second.exec("set lock_timeout = '2s'");
        EXPECT_EQ(second.sqlstate(fill(k.then)), "55P03");
        EXPECT_NE(second.message().find("\"" + k.named + "\" er i bruk"), std::string::npos)
            << second.message();
        second.exec("set lock_timeout = '20s'");
        k.holder->exec("rollback");
    }
    // With nothing open, each goes through.
    a.exec("call lister__pakke.liste_namn($1, 'Fra A')", {s(lst)});
    b.exec("call lister__pakke.liste_namn($1, 'Fra B')", {s(lst)});
    EXPECT_EQ(a.one("select namn from lister__liste where liste_id = $1", {s(lst)}),
              Value("Fra B"));
}

TEST_F(Lister, WorkBesideAnOpenChangeDoesNotWaitForIt)
{
    Conn a = as(kOwner);
    Conn b = as(kOther);
    const int dir = directory(a, kOwnerRoot);
    const int lst = list(a, dir);
    share(a, dir, lst, 1, 2);
    // What b does while a's change is open ({L} the list, {D} its directory);
    // a short lock timeout turns any wait into a failure (55P03).
    struct Case
    {
        std::string open, beside;
    };
    const Case cases[] = {
        {"call lister__pakke.liste_namn({L}, 'A')",
         "select lister__pakke.liste_sett_inn({L}, 111, '{7,8}')"},
        {"call lister__pakke.katalog_namn({D}, 'A')", "call lister__pakke.liste_ny(null, {D})"},
        {"call lister__pakke.katalog_namn({D}, 'A')", "call lister__pakke.liste_namn({L}, 'B')"},
        {"select lister__pakke.liste_sett_inn({L}, 111, '{9}')",
         "select lister__pakke.liste_sett_inn({L}, 111, '{10}')"},
    };
    auto fill = [&](std::string sql) {
        for (const auto &[key, value] :
             {std::pair{std::string("{L}"), s(lst)}, std::pair{std::string("{D}"), s(dir)}})
            for (size_t at; (at = sql.find(key)) != std::string::npos;)
                sql.replace(at, key.size(), value);
        return sql;
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.open + " / " + k.beside);
        a.exec("begin");
        a.exec(fill(k.open));
        b.exec("set lock_timeout = '2s'");
        EXPECT_EQ(b.sqlstate(fill(k.beside)), "") << b.message();
        b.exec("set lock_timeout = '20s'");
        a.exec("commit");
    }
}

// Members another session is adding, removing or placing and has not yet
// committed: the same member added, removed or placed by another user waits
// for the first user's end (an insert waits on the key) and goes through
// then; a transaction left open longer than the routines' wait refuses him
// with the list's name. Each case starts from a list of member 5.
TEST_F(Lister, AMemberAnotherSessionHoldsIsWaitedForAWhileThenRefused)
{
    Conn a = as(kOwner);
    Conn b = as(kOther);
    const int dir = directory(a, kOwnerRoot, "Delt");
    struct Case
    {
        std::string open, end, then, members;
    };
    const Case cases[] = {
        // b adds in the opposite order of a: no deadlock.
        {"select lister__pakke.liste_sett_inn({L}, 111, '{11}')", "commit",
         "select lister__pakke.liste_sett_inn({L}, 111, '{12,11}')", "5,11,12"},
        {"select lister__pakke.liste_sett_inn({L}, 111, '{11}')", "rollback",
         "select lister__pakke.liste_sett_inn({L}, 111, '{11}')", "5,11"},
        {"call lister__pakke.liste_ta_ut({L}, 111, '{5}')", "commit",
         "call lister__pakke.objekt_ordning({L}, 111, 5, 4, 5, 6)", ""},
        {"call lister__pakke.liste_ta_ut({L}, 111, '{5}')", "rollback",
         "call lister__pakke.liste_ta_ut({L}, 111, '{5}')", ""},
        {"call lister__pakke.objekt_ordning({L}, 111, 5, 1, 2, 3)", "commit",
         "call lister__pakke.liste_ta_ut({L}, 111, '{5}')", ""},
        {"call lister__pakke.objekt_ordning({L}, 111, 5, 1, 2, 3)", "commit",
         "call lister__pakke.objekt_ordning({L}, 111, 5, 4, 5, 6)", "5"},
    };
    bool refusedOnce = false;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.open + " / " + k.end + " / " + k.then);
        const int lst = list(a, dir, kPlaces, "Delt liste");
        share(a, dir, lst, 1, 2);
        a.exec("select lister__pakke.liste_sett_inn($1, 111, '{5}')", {s(lst)});
        auto fill = [&](std::string sql) {
            for (size_t at; (at = sql.find("{L}")) != std::string::npos;)
                sql.replace(at, 3, s(lst));
            return sql;
        };
        a.exec("begin");
        a.exec(fill(k.open));
        if (!refusedOnce) {
            // Held past the wait (once: it takes the whole wait).
            refusedOnce = true;
            EXPECT_EQ(b.sqlstate(fill(k.then)), "55P03");
            EXPECT_NE(
                b.message().find("Lista \"Delt liste\" er i bruk: en annen bruker legger inn, "
                                 "tar ut eller ordner de samme objektene"),
                std::string::npos)
                << b.message();
        }
        b.send(fill(k.then));
        ASSERT_TRUE(db.waitUntilWaitingForALock(b.pid()));
        a.exec(k.end);
        EXPECT_EQ(b.finish(), "") << b.message();
        EXPECT_EQ(db.scalar(QStringLiteral("select coalesce(string_agg(objekt_id::text, ',' order "
                                           "by objekt_id), '') from kav_museum.lister__listedata "
                                           "where liste_id = %1")
                                .arg(lst)),
                  QString::fromStdString(k.members));
    }
}

// ---------------------------------------------------------------------------
// Members

TEST_F(Lister, AddingAnswersTheAddedIdsAndRefusesWhatDoesNotFit)
{
    Conn c = as(kOwner);
    const int dir = directory(c, kOwnerRoot);
    const int places = list(c, dir, kPlaces);
    const int mixed = list(c, dir, std::nullopt);
    const int query = list(c, dir, kPlaces);
    // A saved search (only administrators store SQL): a list defined by a query either way.
    c.exec("call lister__pakke.liste_sporring($1, '<Query></Query>')", {s(query)});
    const int shortcut =
        c.id("call lister__pakke.liste_ny(null, $1, null, null, null, null, null, null, null, "
             "'LISTE', $2, null)",
             {s(dir), s(places)});
    struct Case
    {
        int list, table;
        std::string ids, state, added;
    };
    const Case cases[] = {
        {places, kPlaces, "{5,6,5,7}", "", "{5,6,7}"},
        {places, kPlaces, "{7,8,6}", "", "{8}"},
        {places, kPlaces, "{}", "", "{}"},
        {places, kObjects, "{9}", "22023", ""},
        {mixed, kObjects, "{5,9}", "", "{5,9}"},
        {mixed, kPlaces, "{5,9}", "", "{5,9}"}, // the same ids of another table
        {mixed, 424242, "{1}", "23503", ""},
        {query, kPlaces, "{1}", "22023", ""},
        {shortcut, kPlaces, "{1}", "22023", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(s(k.list) + " " + s(k.table) + " " + k.ids);
        const std::string sql = "select p_addedids from lister__pakke.liste_sett_inn($1, $2, $3)";
        if (!k.state.empty()) {
            EXPECT_EQ(c.sqlstate(sql, {s(k.list), s(k.table), k.ids}), k.state) << c.message();
            continue;
        }
        EXPECT_EQ(c.one(sql, {s(k.list), s(k.table), k.ids}), Value(k.added));
        EXPECT_EQ(c.one(sql, {s(k.list), s(k.table), k.ids}), Value("{}")) << "added once only";
    }
    EXPECT_EQ(c.one("select string_agg(tabell_id || ':' || objekt_id, ',' order by tabell_id, "
                    "objekt_id) from lister__listedata where liste_id = $1",
                    {s(mixed)}),
              Value("102:5,102:9,111:5,111:9"));
    // Ids that are no members, given twice or null, are passed over.
    c.exec("call lister__pakke.liste_ta_ut($1, $2, '{6,7,99,7,null}')", {s(places), s(kPlaces)});
    EXPECT_EQ(c.one("select string_agg(objekt_id::text, ',' order by objekt_id) from "
                    "lister__listedata where liste_id = $1",
                    {s(places)}),
              Value("5,8"));
    EXPECT_EQ(c.sqlstate("call lister__pakke.liste_ta_ut($1, $2, '{1}')", {s(query), s(kPlaces)}),
              "22023");
    // A single-table list cannot become a list of another table while it has members.
    EXPECT_EQ(c.sqlstate("call lister__pakke.liste_tabell($1, $2)", {s(places), s(kObjects)}),
              "22023");
    c.exec("call lister__pakke.objekt_ordning($1, $2, 8, 10, 20, 1)", {s(places), s(kPlaces)});
    EXPECT_EQ(c.one("select xpos || ',' || ypos || ',' || sortering from lister__listedata where "
                    "liste_id = $1 and objekt_id = 8",
                    {s(places)}),
              Value("10,20,1"));
}

TEST_F(Lister, AddingAnswersTheAddedIdsInTheOrderGiven)
{
    Conn c = as(kOwner);
    const int lst = list(c, directory(c, kOwnerRoot));
    const std::string sql = "select p_addedids from lister__pakke.liste_sett_inn($1, 111, $2)";
    EXPECT_EQ(c.one(sql, {s(lst), "{30,10,20}"}), Value("{30,10,20}"));
    EXPECT_EQ(c.one(sql, {s(lst), "{40,10,5,null}"}), Value("{40,5}"));
}

// ---------------------------------------------------------------------------
// Paths, deletion, first start

TEST_F(Lister, PathsRunFromTheDirectoryUpToZero)
{
    Conn c = as(kOwner);
    const int a = directory(c, kOwnerRoot);
    const int b = directory(c, a);
    EXPECT_EQ(c.one("select lister__pakke.katalog_sti(0)"), Value("0"));
    EXPECT_EQ(c.one("select lister__pakke.katalog_sti($1)", {s(kOwnerRoot)}),
              Value(s(kOwnerRoot) + "#0"));
    EXPECT_EQ(c.one("select lister__pakke.katalog_sti($1)", {s(b)}),
              Value(s(b) + "#" + s(a) + "#" + s(kOwnerRoot) + "#0"));
    EXPECT_EQ(c.one("select lister__pakke.katalog_sti(999999)"), Value());
    // The shared standard navigator of the demo, seen by a reader.
    Conn r = as(kOther);
    EXPECT_EQ(r.one("select lister__pakke.katalog_sti(k.katalog_id) from lister__katalog k "
                    "where katalogtype = 'STANDARDNAVIGATOR'"),
              Value("5#4#0"));
}

TEST_F(Lister, DeletingADirectoryTakesItsOwnBranchAndNothingElse)
{
    Conn a = as(kOwner);
    Conn b = as(kOther);
    const int top = directory(a, kOwnerRoot);
    const int sub = directory(a, top);
    const int lst = list(a, sub);
    a.exec("select lister__pakke.liste_sett_inn($1, 111, '{1,2}')", {s(lst)});
    a.exec("call lister__pakke.katalog_gruppe($1, 1)", {s(sub)});
    a.exec("call lister__pakke.katalog_modus($1, 2)", {s(sub)});
    const int theirs = list(b, sub);
    EXPECT_EQ(a.sqlstate("call lister__pakke.katalog_slett($1)", {s(top)}), "42501");
    EXPECT_NE(a.message().find("andre brukere"), std::string::npos) << a.message();
    b.exec("call lister__pakke.liste_slett($1)", {s(theirs)});
    a.exec("call lister__pakke.katalog_slett($1)", {s(top)});
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.lister__katalog where "
                                       "katalog_id in (%1, %2)")
                            .arg(top)
                            .arg(sub)),
              QStringLiteral("0"));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.lister__listedata where "
                                       "liste_id = %1")
                            .arg(lst)),
              QStringLiteral("0"));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.lister__katalog where "
                                       "katalog_id = %1")
                            .arg(kOwnerRoot)),
              QStringLiteral("1"));
}

TEST_F(Lister, EachUserSeesHisOwnRootAndTheSharedOnes)
{
    const std::pair<const char *, const char *> roots[] = {
        {kOwner, "2,4"}, {kOther, "3,4"}, {kMember, "1,4"}};
    for (const auto &[user, expected] : roots) {
        Conn c = as(user);
        EXPECT_EQ(c.one("select string_agg(katalog_id::text, ',' order by katalog_id) from "
                        "lister__rotkatalogar"),
                  Value(expected))
            << user;
    }
}

// The demo lists as a reader opens them: every kind, over rows that exist.
TEST_F(Lister, TheDemoListsOfEveryKindStandOnTheDemoCollection)
{
    Conn c = as(kOther);
    // Plain lists: members that exist in their tables; the mixed one has two tables.
    EXPECT_EQ(c.one("select count(*) from lister__listedata d where not exists (select 1 from "
                    "kav_museum.sted s where d.tabell_id = 111 and s.stedid = d.objekt_id) and "
                    "not exists (select 1 from kav_museum.object o where d.tabell_id = 102 and "
                    "o.objectid = d.objekt_id)"),
              Value("0"));
    EXPECT_EQ(c.one("select count(distinct d.tabell_id) from lister__liste l join "
                    "lister__listedata d using (liste_id) where l.tabell_id is null"),
              Value("2"));
    EXPECT_EQ(c.one("select count(*) from lister__liste l where l.sporring is null and "
                    "l.snarvegtype is null and exists (select 1 from lister__listedata d where "
                    "d.liste_id = l.liste_id)"),
              Value("2"));
    // The SQL list runs as the reader and finds places.
    const Value sql =
        c.one("select sporring from lister__liste where sporring not like '<Query>%'");
    ASSERT_TRUE(sql);
    EXPECT_NE(c.one("select count(*) from (" + *sql + ") q"), Value("0"));
    // The saved search names a field of its table.
    EXPECT_EQ(c.one("select count(*) from lister__liste l join kav_metadata.skjema__felt f on "
                    "f.tabell_id = l.tabell_id and l.sporring like '%FieldID=\"' || f.felt_id || "
                    "'\"%' where l.sporring like '<Query>%'"),
              Value("1"));
    // The report's table is in the metadata, and so is every search-form shortcut's.
    EXPECT_EQ(c.one("select count(*) from rapporter__rapport r join kav_metadata.skjema__tabell "
                    "t on t.navn = r.tabell_navn and t.skjema = r.skjema_navn"),
              Value("1"));
    EXPECT_EQ(c.one("select count(*) from lister__liste l where snarvegtype = 'SOKJESKJEMA' and "
                    "not exists (select 1 from kav_metadata.skjema__tabell t where t.tabell_id = "
                    "l.tabell_id)"),
              Value("0"));
}

// A reader's first start, with the client's statements: "Navigator" in his
// root, "Sist brukt" inside it, both his, made once and found again by type;
// only there, and only of the types a user has one of.
TEST_F(Lister, TheFirstStartMakesNavigatorAndLastUsedBelowTheUsersRoot)
{
    Conn c = as(kOther);
    EXPECT_EQ(c.one("select katalog_id from lister__katalog where katalogtype = 'NAVIGATOR' and "
                    "usr = user"),
              Value());
    const int root = c.id("select katalog_id from lister__rotkatalogar where usr = user");
    EXPECT_EQ(root, kOtherRoot);
    const auto call = [&](const char *type, const char *name, int parent) {
        return "call lister__pakke.brukar_katalog(null, null, null, '" + std::string(type) +
               "', '" + name + "', " + s(parent) + ")";
    };
    EXPECT_EQ(c.sqlstate(call("NAVIGATOR", "Navigator", kOwnerRoot)), "P0002") << c.message();
    EXPECT_EQ(c.sqlstate(call("STANDARDNAVIGATOR", "Navigator", root)), "22023") << c.message();
    EXPECT_EQ(c.sqlstate(call("UKJENT", "Navigator", root)), "22023") << c.message();
    EXPECT_EQ(c.one("select count(*) from lister__katalog where usr = user"), Value("1"));
    const int nav = c.id(call("NAVIGATOR", "Navigator", root));
    const int last = c.id(call("SIST_AKSESSERT", "Sist brukt", nav));
    EXPECT_EQ(c.one("select namn || ':' || forelder_id from lister__katalog where katalog_id = $1",
                    {s(nav)}),
              Value("Navigator:" + s(root)));
    EXPECT_EQ(c.one("select namn || ':' || forelder_id from lister__katalog where katalog_id = $1",
                    {s(last)}),
              Value("Sist brukt:" + s(nav)));
    // Found again, wherever the caller would have made it.
    EXPECT_EQ(c.id(call("NAVIGATOR", "Navigator", nav)), nav);
    EXPECT_EQ(c.id(call("SIST_AKSESSERT", "Sist brukt", root)), last);
    EXPECT_EQ(c.one("select count(*) from lister__katalog where usr = user"), Value("3"));
    EXPECT_EQ(c.one("select lister__pakke.katalog_sti($1)", {s(last)}),
              Value(s(last) + "#" + s(nav) + "#" + s(root) + "#0"));
    // The navigator receives the standard shortcuts that the reader can see.
    EXPECT_EQ(c.one("select count(*) from lister__liste t1, lister__katalog t2 where "
                    "t1.katalog_id = t2.katalog_id and t2.katalogtype = 'STANDARDNAVIGATOR' and "
                    "t1.snarvegtype is not null"),
              Value("4"));
    // Shortcuts into the navigator, as the synchronisation makes them.
    c.exec("call lister__pakke.liste_ny(null, $1, null, 'Felles', 'KAV_LESAR', null, null, null, "
           "null, 'KATALOG', null, 4)",
           {s(nav)});
    EXPECT_EQ(c.one("select usr || ':' || tabell_id || ':' || snarveg_til_katalog_id from "
                    "lister__liste where katalog_id = $1",
                    {s(nav)}),
              Value("kav_lesar:0:4"));
    EXPECT_EQ(c.sqlstate("call lister__pakke.katalog_type($1, 'UKJENT')", {s(nav)}), "22023");
}

// ---------------------------------------------------------------------------
// The routines as the access layer calls them: overloads told apart by the
// number of arguments, OUT parameters first.

TEST_F(Lister, TheClientsCallsFindTheirOverloads)
{
    auto session = kav::test::connectedSession(db, QString::fromLatin1(kOwner));
    auto call = [&](const char *routine, const QVariantList &args) {
        kav::ServerCall c(QStringLiteral("lister__pakke"), QString::fromLatin1(routine));
        for (const QVariant &v : args)
            c.arg(v);
        return session->call(c);
    };
    const QVariant out; // the OUT position
    const int dir = call("katalog_ny", {out, QStringLiteral("Ny katalog"), kOwnerRoot})
                        .outValue(QStringLiteral("p_katalog_id"))
                        .toInt();
    ASSERT_GT(dir, 0);
    struct Case
    {
        QVariantList args;
        QString table; // as read back
        QString name;
    };
    const QList<Case> cases = {
        {{out, dir}, QString(), QStringLiteral("Ny liste")},
        {{out, dir, kPlaces}, QStringLiteral("111"), QStringLiteral("Ny liste")},
        {{out, dir, QVariant(), QStringLiteral("Multi")}, QString(), QStringLiteral("Multi")},
        {{out, dir, kPlaces, QStringLiteral("Søk"), QStringLiteral("KAV_BRUKER"), QVariant(),
          QVariant(), QVariant(), QVariant(), QStringLiteral("SOKJESKJEMA"), QVariant(),
          QVariant()},
         QStringLiteral("111"),
         QStringLiteral("Søk")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args.size());
        const int id = call("liste_ny", k.args).outValue(QStringLiteral("p_liste_id")).toInt();
        ASSERT_GT(id, 0);
        const kav::PgResult row = session->execute(
            QStringLiteral(
                "select tabell_id::text, namn, usr from lister__liste where liste_id = %1")
                .arg(id));
        EXPECT_EQ(row.value(0, 0).toString(), k.table);
        EXPECT_EQ(row.value(0, 1).toString(), k.name);
        EXPECT_EQ(row.value(0, 2).toString(), QString::fromLatin1(kOwner));
        EXPECT_EQ(call("liste_katalog", {id}).outValue(QStringLiteral("result")).toInt(), dir);
        call("liste_katalog", {id, kOwnerRoot});
        EXPECT_EQ(call("liste_katalog", {id}).outValue(QStringLiteral("result")).toInt(),
                  kOwnerRoot);
    }
    const int lst =
        call("liste_ny", {out, dir, kPlaces}).outValue(QStringLiteral("p_liste_id")).toInt();
    const kav::PgResult added =
        call("liste_sett_inn", {lst, kPlaces, QStringLiteral("{3,4}"), out});
    EXPECT_EQ(added.outValue(QStringLiteral("p_addedids")).toString(), QStringLiteral("{3,4}"));
    call("liste_ta_ut", {lst, kPlaces, QStringLiteral("{3}")});
    EXPECT_TRUE(call("katalog_skrivbar", {dir}).outValue(QStringLiteral("result")).toBool());
    EXPECT_EQ(call("katalog_sti", {dir}).outValue(QStringLiteral("result")).toString(),
              QStringLiteral("%1#%2#0").arg(dir).arg(kOwnerRoot));
    session->commit();
    // A refusal reaches the client as an error with the server's SQLSTATE.
    try {
        call("katalog_slett", {kOwnerRoot});
        ADD_FAILURE() << "a user deleted his root";
    } catch (const kav::DatabaseError &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("42501"));
        EXPECT_FALSE(e.serverMessage().isEmpty());
    }
}

// ---------------------------------------------------------------------------
// What a user who bypasses the client cannot do: the same demo users, with
// their own sessions and any statement they like.

constexpr int kSharedRoot = 4;    // "Felles": kav_admin's, everybody reads
constexpr int kStandardNav = 5;   // the demo's standard navigator
constexpr int kAdminRoot = 1;     // kav_admin's own root
constexpr const char *kNone = ""; // SQLSTATE of success

// Only an administrator makes a standard navigator, and it stays his: its
// shortcuts go into every user's navigator at start-up.
TEST_F(Lister, OnlyAnAdministratorMakesOrKeepsAStandardNavigator)
{
    Conn admin = as(kMember);
    Conn user = as(kOwner);
    Conn reader = as(kOther);
    const int mine = directory(user, kOwnerRoot);
    const int adminsOwn = directory(admin, kAdminRoot);
    struct Case
    {
        Conn &who;
        int dir;
        const char *type;
        std::string state;
    };
    const Case cases[] = {
        {user, mine, "STANDARDNAVIGATOR", "42501"},
        {user, mine, "NAVIGATOR", kNone},
        {reader, kOtherRoot, "STANDARDNAVIGATOR", "42501"},
        {admin, adminsOwn, "STANDARDNAVIGATOR", kNone},
        {admin, adminsOwn, "", kNone},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.type) + " on " + s(k.dir));
        EXPECT_EQ(k.who.sqlstate("call lister__pakke.katalog_type($1, $2)", {s(k.dir), k.type}),
                  k.state)
            << k.who.message();
    }
    // A user's shortcut in his own directory does not reach the reader's navigator.
    user.exec("call lister__pakke.liste_ny(null, $1, null, 'Snarvei', null, null, null, null, "
              "null, 'KATALOG', null, $1)",
              {s(mine)});
    EXPECT_EQ(reader.one("select count(*) from lister__liste t1, lister__katalog t2 where "
                         "t1.katalog_id = t2.katalog_id and t2.katalogtype = 'STANDARDNAVIGATOR' "
                         "and t1.snarvegtype is not null"),
              Value("4"));
    // The administrator cannot give the standard navigator away to a user,
    // and no other way in keeps the type on a user's directory.
    EXPECT_EQ(admin.sqlstate("call lister__pakke.katalog_eigar($1, $2)", {s(kStandardNav), kOwner}),
              "42501");
    EXPECT_THROW(db.exec(QStringLiteral("update kav_museum.lister__katalog set usr = 'kav_bruker' "
                                        "where katalog_id = %1")
                             .arg(kStandardNav)),
                 std::exception);
    EXPECT_EQ(admin.sqlstate("call lister__pakke.katalog_eigar($1, $2)", {s(adminsOwn), kOwner}),
              kNone)
        << "an ordinary directory is given away";
}

// A standard navigator reaches every user's navigator only while its owner
// is an administrator. An administrator who leaves kav_metadata_admin keeps
// his directories, but the standard navigators among them are there for
// him alone from then on: no other user (administrators included) reads them
// or their path, so no navigator receives their shortcuts. He may still make
// one an ordinary directory, which everybody reads again as its mode says.
// A dropped owner's role is read the same way.
TEST_F(Lister, AStandardNavigatorOfAFormerAdministratorReachesNoOtherNavigator)
{
    // Roles belong to the cluster: a name of this process, dropped at the end.
    struct FormerAdmin
    {
        TestDatabase &db;
        std::string name = "kav_t_tidlegare_" + std::to_string(::getpid());
        explicit FormerAdmin(TestDatabase &d) : db(d)
        {
            db.exec(QStringLiteral("drop role if exists %1; create role %1 login password "
                                   "'Tidlegare-1' in role kav_les, kav_skriv, kav_metadata_admin")
                        .arg(QString::fromStdString(name)));
        }
        ~FormerAdmin()
        {
            try {
                drop();
            } catch (...) {
                // A role left behind goes with the throwaway cluster.
            }
        }
        void drop()
        {
            db.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                                   "usename = '%1'; drop role if exists %1")
                        .arg(QString::fromStdString(name)));
        }
    } former(db);
    auto formerConn = std::make_optional<Conn>(db.conninfo(QString::fromStdString(former.name)) +
                                               QStringLiteral(" password=Tidlegare-1"));
    Conn &owner = *formerConn;
    Conn reader = as(kOther);
    Conn admin = as(kMember);
    // Two standard navigators everybody reads, each with a shortcut to itself.
    int navs[2];
    for (int &nav : navs) {
        nav = directory(owner, 0, "Felles snarveier");
        owner.exec("call lister__pakke.katalog_modus($1, 3)", {s(nav)});
        owner.exec("call lister__pakke.katalog_type($1, 'STANDARDNAVIGATOR')", {s(nav)});
        owner.exec("call lister__pakke.liste_ny(null, $1, null, 'Snarvei', null, null, null, "
                   "null, null, 'KATALOG', null, $1)",
                   {s(nav)});
    }
    const std::string ids = "(" + s(navs[0]) + ", " + s(navs[1]) + ")";
    // What the navigator synchronisation reads, and the directories as read.
    const std::string shortcuts = "select count(*) from lister__liste t1, lister__katalog t2 "
                                  "where t1.katalog_id = t2.katalog_id and t2.katalogtype = "
                                  "'STANDARDNAVIGATOR' and t1.snarvegtype is not null and "
                                  "t2.katalog_id in " +
                                  ids;
    const std::string dirs = "select coalesce(string_agg(katalog_id || ':' || "
                             "coalesce(katalogtype, '-'), ',' order by katalog_id), '') from "
                             "lister__katalog where katalog_id in " +
                             ids;
    const std::string both = s(navs[0]) + ":STANDARDNAVIGATOR," + s(navs[1]) + ":STANDARDNAVIGATOR";
    for (Conn *c : {&reader, &admin, &owner}) {
        EXPECT_EQ(c->one(shortcuts), Value("2"));
        EXPECT_EQ(c->one(dirs), Value(both));
    }

    db.exec(QStringLiteral("revoke kav_metadata_admin from %1")
                .arg(QString::fromStdString(former.name)));
    for (Conn *c : {&reader, &admin}) {
        EXPECT_EQ(c->one(shortcuts), Value("0"));
        EXPECT_EQ(c->one(dirs), Value(""));
        EXPECT_EQ(c->one("select lister__pakke.katalog_sti($1)", {s(navs[0])}), Value());
    }
    EXPECT_EQ(owner.one(dirs), Value(both)) << "his own directories stay his";
    EXPECT_EQ(owner.one("select lister__pakke.katalog_sti($1)", {s(navs[0])}),
              Value(s(navs[0]) + "#0"));
    // Nor do the package's routines find it for anyone else.
    EXPECT_EQ(reader.sqlstate("call lister__pakke.katalog_ny(null, 'Inni', $1)", {s(navs[0])}),
              "P0002");

    owner.exec("call lister__pakke.katalog_type($1, null)", {s(navs[0])});
    const std::string ordinary = s(navs[0]) + ":-";
    EXPECT_EQ(reader.one(dirs), Value(ordinary));
    EXPECT_EQ(reader.one(shortcuts), Value("0"));

    formerConn.reset();
    former.drop();
    EXPECT_EQ(reader.one(dirs), Value(ordinary)) << "a dropped owner reads as no administrator";
    EXPECT_EQ(admin.one(shortcuts), Value("0"));
}

// Only the routines the client calls are there for users; the helpers that
// lock rows for the package are not.
TEST_F(Lister, UsersCallOnlyTheRoutinesTheClientCalls)
{
    Conn reader = as(kOther);
    EXPECT_EQ(
        reader.one("select string_agg(p.proname, ',' order by p.proname) from (select distinct "
                   "proname from pg_proc where pronamespace = 'lister__pakke'::regnamespace and "
                   "has_function_privilege(oid, 'execute')) p"),
        Value("brukar_katalog,kan_lese,kan_skrive,katalog_eigar,katalog_forelder,"
              "katalog_gruppe,katalog_modus,katalog_namn,katalog_ny,katalog_skrivbar,"
              "katalog_skrivbar_id,katalog_slett,katalog_sti,katalog_type,liste_brukardata,"
              "liste_eigar,liste_gruppe,liste_katalog,liste_kommentar,liste_modifisert,"
              "liste_modus,liste_namn,liste_ny,liste_sett_inn,liste_skrivbar,liste_slett,"
              "liste_sporring,liste_ta_ut,liste_tabell,objekt_ordning,rapport_flytt,"
              "rapport_slett,rotkatalog,standardnavigator_lesbar"));
    const int boxes = std::stoi(*reader.one("select min(liste_id) from lister__liste"));
    // The helpers that lock rows, in a transaction the reader keeps open:
    // the administrator's writes of those rows do not wait for him.
    Conn admin = as(kMember);
    admin.exec("set lock_timeout = '2s'");
    const std::pair<std::string, std::string> locks[] = {
        {"select lister__pakke.katalog_rad(" + s(kStandardNav) + ", 'UPDATE', 'false')",
         "call lister__pakke.katalog_namn(" + s(kStandardNav) + ", 'Ny')"},
        {"select lister__pakke.liste_rad(" + s(boxes) + ", 'UPDATE', 'false')",
         "call lister__pakke.liste_namn(" + s(boxes) + ", 'Ny')"},
    };
    for (const auto &[attack, write] : locks) {
        SCOPED_TRACE(attack);
        reader.exec("begin");
        EXPECT_EQ(reader.sqlstate(attack), "42501") << reader.message();
        EXPECT_EQ(admin.sqlstate(write), kNone) << admin.message();
        reader.exec("rollback");
    }
    // The other helpers are not there for him either.
    const std::string attempts[] = {
        "select lister__pakke.krev_skriv_i_katalog(" + s(kOtherRoot) + ", false)",
        "select lister__pakke.ny_liste(" + s(kOtherRoot) +
            ", null, null, null, null, null, null, null, null, null)",
        "select lister__pakke.sett_liste(" + s(boxes) + ", 'namn', 'x', null)",
        "select lister__pakke.medlemsliste(" + s(boxes) + ", 111)",
        "select lister__pakke.kjent_brukar('kav_lesar')",
        "select lister__pakke.katalog_opptatt('x')",
        "select lister__pakke.rapport_laas(r) from rapporter__rapport r",
    };
    for (const std::string &sql : attempts) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(reader.sqlstate(sql), "42501") << reader.message();
    }
    // What he may do, he does.
    EXPECT_EQ(reader.one("select lister__pakke.katalog_sti($1)", {s(kStandardNav)}),
              Value("5#4#0"));
}

// A move holds only what it touches: an open move, a reader's of his own
// directories or another of the same user's, makes no other move wait; and
// a user locks no directory rows by himself.
TEST_F(Lister, NobodyStopsTheMovesOfOthers)
{
    Conn owner = as(kOwner);
    const int a = directory(owner, kOwnerRoot, "A");
    const int b = directory(owner, kOwnerRoot, "B");
    const int c = directory(owner, kOwnerRoot, "C");
    const int d = directory(owner, kOwnerRoot, "D");
    Conn reader = as(kOther);
    const int mine = directory(reader, kOtherRoot, "Min");
    const int into = directory(reader, kOtherRoot, "Inn");
    Conn other = as(kOwner);
    // A wait would end in the timeout's error, not in success.
    owner.exec("set lock_timeout = '2s'");
    struct Case
    {
        Conn *holder;
        int moved, parent;       // the open move
        int ownMoved, ownParent; // the owner's move beside it
    };
    const Case cases[] = {
        {&reader, mine, into, a, b},   // a reader's move of his own
        {&other, c, b, d, b},          // into the same directory
        {&other, c, d, a, kOwnerRoot}, // both within one root
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.moved) + " open beside " + std::to_string(k.ownMoved));
        k.holder->exec("begin");
        k.holder->exec("call lister__pakke.katalog_forelder($1, $2)", {s(k.moved), s(k.parent)});
        EXPECT_EQ(owner.sqlstate("call lister__pakke.katalog_forelder($1, $2)",
                                 {s(k.ownMoved), s(k.ownParent)}),
                  "")
            << owner.message();
        k.holder->exec("rollback");
    }
    EXPECT_EQ(owner.one("select lister__pakke.katalog_sti($1)", {s(a)}),
              Value(s(a) + "#" + s(kOwnerRoot) + "#0"));
    EXPECT_EQ(owner.one("select lister__pakke.katalog_sti($1)", {s(d)}),
              Value(s(d) + "#" + s(b) + "#" + s(kOwnerRoot) + "#0"));
    // The rows themselves: every row lock and every table lock that stops a
    // move needs a right the reader does not have.
    reader.exec("begin");
    for (const char *sql : {"select 1 from kav_museum.lister__katalog for key share",
                            "select 1 from kav_museum.lister__katalog for update",
                            "lock table kav_museum.lister__katalog in share mode"}) {
        SCOPED_TRACE(sql);
        reader.exec("savepoint forsok");
        EXPECT_EQ(reader.sqlstate(sql), "42501");
        reader.exec("rollback to savepoint forsok");
    }
    // Nor does a move he is not allowed to make hold anything.
    reader.exec("savepoint forsok");
    EXPECT_EQ(reader.sqlstate("call lister__pakke.katalog_forelder($1, $2)", {s(a), s(kOtherRoot)}),
              "P0002");
    reader.exec("rollback to savepoint forsok");
    EXPECT_EQ(owner.sqlstate("call lister__pakke.katalog_forelder($1, $2)", {s(a), s(c)}), "")
        << owner.message();
    reader.exec("rollback");
}

// A path names no directory the caller cannot read, and a shortcut cannot
// point at one.
TEST_F(Lister, NothingRevealsADirectoryTheCallerCannotRead)
{
    Conn owner = as(kOwner);
    Conn reader = as(kOther);
    // kav_bruker's root is private; inside it a directory everybody reads,
    // and inside that a private one.
    const int open = directory(owner, kOwnerRoot, "Open");
    owner.exec("call lister__pakke.katalog_gruppe($1, 1)", {s(open)});
    owner.exec("call lister__pakke.katalog_modus($1, 3)", {s(open)});
    const int shared = directory(owner, open, "Delt");
    const int hidden = directory(owner, kOwnerRoot, "Skjult");
    owner.exec("call lister__pakke.katalog_modus($1, 0)", {s(hidden)});
    EXPECT_EQ(reader.one("select lister__pakke.katalog_sti($1)", {s(shared)}),
              Value(s(shared) + "#" + s(open)))
        << "the path stops below the unreadable root";
    EXPECT_EQ(owner.one("select lister__pakke.katalog_sti($1)", {s(shared)}),
              Value(s(shared) + "#" + s(open) + "#" + s(kOwnerRoot) + "#0"));
    EXPECT_EQ(reader.one("select lister__pakke.katalog_sti($1)", {s(hidden)}), Value());
    // Shortcuts, named or not, only to what the reader reads.
    struct Case
    {
        int target;
        Value name;
        std::string state;
    };
    const Case cases[] = {
        {hidden, Value("Navn"), "P0002"},     {hidden, Value(), "P0002"},
        {kOwnerRoot, Value("Navn"), "P0002"}, {open, Value("Navn"), kNone},
        {kSharedRoot, Value(), kNone},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(s(k.target));
        EXPECT_EQ(reader.sqlstate("call lister__pakke.liste_ny(null, $1, null, $2, null, null, "
                                  "null, null, null, 'KATALOG', null, $3)",
                                  {s(kOtherRoot), k.name, s(k.target)}),
                  k.state)
            << reader.message();
    }
}

// Each user's own root is named by the server, also for a user who owns a
// shared root beside it, whatever the ids.
TEST_F(Lister, TheServerNamesEachUsersOwnRoot)
{
    Conn admin = as(kMember);
    // A shared root with a higher id, given to kav_bruker.
    const int shared = directory(admin, 0, "Delt av bruker");
    admin.exec("call lister__pakke.katalog_eigar($1, $2)", {s(shared), kOwner});
    const std::pair<const char *, int> roots[] = {
        {kMember, kAdminRoot}, {kOwner, kOwnerRoot}, {kOther, kOtherRoot}};
    for (const auto &[user, root] : roots) {
        SCOPED_TRACE(user);
        EXPECT_EQ(as(user).one("select lister__pakke.rotkatalog()"), Value(s(root)));
    }
    // A user without a marked root: his only top directory, or the first he is given.
    db.exec(QStringLiteral("update kav_museum.lister__katalog set brukarrot = false where "
                           "katalog_id = %1")
                .arg(kOtherRoot));
    EXPECT_EQ(as(kOther).one("select lister__pakke.rotkatalog()"), Value(s(kOtherRoot)));
    const int given = directory(admin, 0, "Ny rot");
    admin.exec("call lister__pakke.katalog_eigar($1, $2)", {s(given), kOther});
    EXPECT_EQ(as(kOther).one("select lister__pakke.rotkatalog()"), Value(s(given)));
}

// Members are rows of the list's table: ids of another table or of nothing
// are left out and counted.
TEST_F(Lister, AddingLeavesOutIdsThatAreNoRowsOfTheTable)
{
    Conn c = as(kOwner);
    const int dir = directory(c, kOwnerRoot);
    const int places = list(c, dir, kPlaces);
    const int mixed = list(c, dir, std::nullopt);
    const std::string anObject =
        *c.one("select min(objectid)::text from kav_museum.object where objectid > 1000");
    const std::string aPlace =
        *c.one("select min(stedid)::text from kav_museum.sted where stedid > 1000");
    struct Case
    {
        int list, table;
        std::string ids, added, refused;
    };
    const Case cases[] = {
        {places, kPlaces, "{" + anObject + "}", "{}", "1"},
        {places, kPlaces, "{" + aPlace + ",999999999," + anObject + ",1}", "{" + aPlace + ",1}",
         "2"},
        {mixed, kObjects, "{" + aPlace + "," + anObject + "}", "{" + anObject + "}", "1"},
        {mixed, kPlaces, "{" + aPlace + ",null}", "{" + aPlace + "}", "0"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.ids);
        EXPECT_EQ(c.one("select p_addedids::text || '/' || p_avviste from "
                        "lister__pakke.liste_sett_inn($1, $2, $3)",
                        {s(k.list), s(k.table), k.ids}),
                  Value(k.added + "/" + k.refused));
    }
    EXPECT_EQ(c.one("select string_agg(tabell_id || ':' || objekt_id, ',' order by tabell_id, "
                    "objekt_id) from lister__listedata where liste_id in ($1, $2)",
                    {s(places), s(mixed)}),
              Value("102:" + anObject + ",111:1,111:" + aPlace + ",111:" + aPlace));
}

// Ids above 2^31 go in, come back and go out.
TEST_F(Lister, MembersHaveSixtyFourBitIds)
{
    const std::string big = "3000000005"; // above 2^31
    db.exec(QStringLiteral("insert into kav_museum.sted (stedid, stedtekst, stedstype) values "
                           "(%1, 'Stort id', 'BOKS')")
                .arg(QString::fromStdString(big)));
    Conn c = as(kOwner);
    const int lst = list(c, directory(c, kOwnerRoot));
    EXPECT_EQ(c.one("select p_addedids from lister__pakke.liste_sett_inn($1, 111, $2)",
                    {s(lst), "{" + big + ",1}"}),
              Value("{" + big + ",1}"));
    c.exec("call lister__pakke.objekt_ordning($1, 111, $2, 1, 2, 3)", {s(lst), big});
    EXPECT_EQ(c.one("select objekt_id || ':' || sortering from lister__listedata where liste_id "
                    "= $1 and sortering is not null",
                    {s(lst)}),
              Value(big + ":3"));
    c.exec("call lister__pakke.liste_ta_ut($1, 111, $2)", {s(lst), "{" + big + "}"});
    EXPECT_EQ(c.one("select string_agg(objekt_id::text, ',') from lister__listedata where "
                    "liste_id = $1",
                    {s(lst)}),
              Value("1"));
}

} // namespace
