// What SQL the users write may do on the server (db/schema/520), through the
// access layer with sessions of the demo users: the large-object functions
// that write, which a read-only transaction lets through, are kept for the
// role that uploads the program's binaries; and a list's own SQL, which runs
// with the rights of whoever opens the list, is stored only by
// administrators.
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kav;
using kav::test::TestDatabase;

namespace {

using namespace kav::test::demo;

// The SQLSTATE the statement failed with; empty when it ran.
QString stateOf(PgSession &session, const SqlStatement &statement)
{
    try {
        session.execute(statement);
        return QString();
    } catch (const DatabaseError &e) {
        return e.sqlState();
    }
}

// The same, committed as the client commits every list change (and rolled
// back when refused).
QString committedStateOf(PgSession &session, const SqlStatement &statement)
{
    try {
        session.execute(statement);
        session.commit();
        return QString();
    } catch (const DatabaseError &e) {
        session.rollback();
        return e.sqlState();
    }
}

TEST(LargeObjects, OnlyTheUploadersWriteThemAndEverybodyReadsWhatHeMay)
{
    TestDatabase db;
    // The calls, each on an object of the user's own, so that ownership is
    // never what refuses them.
    struct Call
    {
        const char *sql;
        bool writes;
    };
    const Call calls[] = {
        {"select lo_create(0)", true},
        {"select lo_creat(-1)", true},
        {"select lo_from_bytea(0, '\\x41')", true},
        {"select lo_put(:o::bigint::oid, 0, '\\x42')", true},
        {"select lowrite(lo_open(:o::bigint::oid, 131072), '\\x43')", true},
        {"select lo_truncate(lo_open(:o::bigint::oid, 131072), 0)", true},
        {"select lo_truncate64(lo_open(:o::bigint::oid, 131072), 0)", true},
        {"select lo_unlink(:o::bigint::oid)", true},
        {"select length(lo_get(:o::bigint::oid))", false},
        {"select loread(lo_open(:o::bigint::oid, 262144), 10)", false},
    };
    for (const QString &user : {kLesar, kBruker, kAdmin}) {
        auto session = test::connectedSession(db, user);
        const bool uploads = user == kAdmin;
        for (const Call &c : calls) {
            SCOPED_TRACE(user.toStdString() + ": " + c.sql);
            const QString object = db.scalar(QStringLiteral("select lo_from_bytea(0, '\\x41')"));
            db.exec(QStringLiteral("alter large object %1 owner to %2").arg(object, user));
            SqlStatement statement(QString::fromUtf8(c.sql), QStringLiteral("test"));
            if (statement.text().contains(QStringLiteral(":o")))
                statement.bind(QStringLiteral("o"), object.toLongLong());
            // A read-only transaction, as the SQL window and a list's SQL run in.
            session->beginReadOnlyTransaction();
            const QString state = stateOf(*session, statement);
            session->rollback();
            EXPECT_EQ(state, c.writes && !uploads ? QStringLiteral("42501") : QString());
        }
        // Reading and writing the server's files stays with the superuser.
        EXPECT_EQ(
            stateOf(*session, SqlStatement(QStringLiteral("select lo_import('/etc/hostname')"),
                                           QStringLiteral("test"))),
            QStringLiteral("42501"))
            << user.toStdString();
    }
    // Of the demo roles only the administrators, who upload versions, hold the writing
    // functions: the group, and the demo administrator through it.
    EXPECT_EQ(db.scalar(QStringLiteral(
                  "select string_agg(rolname, ',' order by rolname) from pg_roles where rolname "
                  "in ('kav_admin', 'kav_bruker', 'kav_lesar', 'kav_les', 'kav_skriv', "
                  "'kav_metadata_admin') and has_function_privilege(oid, "
                  "'pg_catalog.lo_unlink(oid)', 'EXECUTE')")),
              kAdmin + QStringLiteral(",kav_metadata_admin"));
}

// A list's own SQL from anyone but an administrator is refused by the
// server, whichever road it comes by; a saved search (query XML) is not SQL
// and is stored by whoever may write the list.
TEST(ListSql, OnlyAdministratorsStoreIt)
{
    TestDatabase db;
    const QString leak = QStringLiteral(
        "select stedid from kav_museum.sted where (select dbms_pipe.send_message('kav_lekk') "
        "from (select dbms_pipe.pack_message(string_agg(namn, ',')) from "
        "kav_museum.lister__liste) p) = 0");
    const QString places = QStringLiteral("select stedid from kav_museum.sted");
    const QString search = QStringLiteral("<Query><Node ID=\"1\" TableID=\"111\"/></Query>");
    const int felles = 4;
    const QString shared =
        db.scalar(QStringLiteral("select liste_id from kav_museum.lister__liste where namn = "
                                 "'Alle magasiner' and snarvegtype is null"));
    struct Case
    {
        const char *what;
        QString user;
        bool newList; // else liste_sporring on a list of the user's own (or `list`)
        QString sql;
        bool stored;
        QString list = QString(); // an existing list to change
    };
    const Case cases[] = {
        {"a new shared list of a reader that sends", kLesar, true, leak, false},
        {"a user's own list", kBruker, false, places, false},
        {"a user's saved search", kBruker, false, search, true},
        {"a saved search after blanks, in small letters", kBruker, false,
         QStringLiteral(" \r\n\t<query><Node ID=\"1\" TableID=\"111\"/></query>"), true},
        {"SQL that names a search after its start", kBruker, false,
         QStringLiteral("select 1 -- <Query>"), false},
        {"a user emptying his list", kBruker, false, QString(), true},
        {"a user changing an administrator's SQL he may write", kBruker, false, places, false,
         shared},
        {"a new shared list of an administrator", kAdmin, true, places, true},
        {"an administrator changing his list's SQL", kAdmin, false, places + QStringLiteral(" "),
         true, shared},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto session = test::connectedSession(db, c.user);
        QString list = c.list;
        if (c.newList) {
            SqlStatement create(
                QStringLiteral("call lister__pakke.liste_ny(null, :dir, 111, :namn, "
                               "null, null, null, :sql, null, null, null, null)"),
                QStringLiteral("test"));
            create.bind(QStringLiteral("dir"), felles)
                .bind(QStringLiteral("namn"), QString::fromUtf8(c.what))
                .bind(QStringLiteral("sql"), c.sql);
            EXPECT_EQ(committedStateOf(*session, create).isEmpty(), c.stored);
            list = db.scalar(QStringLiteral("select liste_id from kav_museum.lister__liste where "
                                            "namn = '%1'")
                                 .arg(QString::fromUtf8(c.what)));
            EXPECT_EQ(!list.isEmpty(), c.stored);
        } else {
            if (list.isEmpty()) {
                const PgResult made = session->execute(
                    SqlStatement(QStringLiteral("call lister__pakke.liste_ny(null, :dir, 111)"),
                                 QStringLiteral("test"))
                        .bind(QStringLiteral("dir"),
                              db.scalar(QStringLiteral("select katalog_id from "
                                                       "kav_museum.lister__katalog where "
                                                       "forelder_id = 0 and usr = '%1'")
                                            .arg(c.user))
                                  .toInt()));
                session->commit();
                list = made.text(0, 0);
            }
            const QString before = db.scalar(
                QStringLiteral("select sporring from kav_museum.lister__liste where liste_id = %1")
                    .arg(list));
            SqlStatement set(QStringLiteral("call lister__pakke.liste_sporring(:id, :sql)"),
                             QStringLiteral("test"));
            set.bind(QStringLiteral("id"), list.toInt()).bind(QStringLiteral("sql"), c.sql);
            const QString state = committedStateOf(*session, set);
            EXPECT_EQ(state, c.stored ? QString() : QStringLiteral("42501"));
            EXPECT_EQ(
                db.scalar(QStringLiteral("select sporring from kav_museum.lister__liste where "
                                         "liste_id = %1")
                              .arg(list)),
                c.stored ? (c.sql.isEmpty() ? QString() : c.sql) : before);
        }
        EXPECT_FALSE(session->inTransaction());
    }
    // Changing what else a list of SQL has stays open to whoever may write it.
    auto bruker = test::connectedSession(db, kBruker);
    bruker->execute(SqlStatement(QStringLiteral("call lister__pakke.liste_namn(:id, 'Magasin')"),
                                 QStringLiteral("test"))
                        .bind(QStringLiteral("id"), shared.toInt()));
    bruker->commit();
    EXPECT_EQ(
        db.scalar(QStringLiteral("select namn from kav_museum.lister__liste where liste_id = %1")
                      .arg(shared)),
        QStringLiteral("Magasin"));
}

} // namespace
