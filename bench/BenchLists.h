#pragma once

// What the saved-list benchmarks share: the demo user's bare connection, a
// directory of generated lists made and removed as the administrator.

#include "bench/BenchSupport.h"

#include <cstdio>
#include <string>

namespace kav::bench {

// Connects the bare baseline as User (its password from the password file);
// a failure is printed with the program's name.
inline bool connectAs(Conn &conn, const char *user, const char *program)
{
    conn.reset(PQconnectdb((std::string("user=") + user).c_str()));
    if (PQstatus(conn.get()) == CONNECTION_OK)
        return true;
    std::printf("%s: no connection as %s (%s)\n", program, user, PQerrorMessage(conn.get()));
    return false;
}

// Removes the directory Name and its lists.
inline void removeListDirectory(PGconn *admin, const std::string &name, const char *program)
{
    bareExec(admin,
             "delete from kav_museum.lister__liste where katalog_id in (select katalog_id from "
             "kav_museum.lister__katalog where namn = '" +
                 name + "'); delete from kav_museum.lister__katalog where namn = '" + name + "'",
             program);
}

// Makes the directory Name of User under the directory Parent holding Lists
// lists (set-based, of tables 102 and 111 in turn), after removing any left
// from an earlier run. Answers its id, 0 when it could not be made.
inline int makeListDirectory(PGconn *admin, const std::string &name, const std::string &user,
                             int parent, int lists, const char *program)
{
    removeListDirectory(admin, name, program);
    if (!bareExec(admin,
                  "insert into kav_museum.lister__katalog (forelder_id, namn, usr, gruppe_id, "
                  "modus, ekspandert) values (" +
                      std::to_string(parent) + ", '" + name + "', '" + user + "', null, 0, 'N')",
                  program))
        return 0;
    const int id = int(bareScalar(
        admin, "select katalog_id from kav_museum.lister__katalog where namn = '" + name + "'"));
    if (id <= 0)
        return 0;
    const bool made =
        bareExec(admin,
                 "insert into kav_museum.lister__liste (katalog_id, namn, usr, gruppe_id, modus, "
                 "tabell_id, kommentar) select " +
                     std::to_string(id) + ", 'Benkliste ' || lpad(g::text, 5, '0'), '" + user +
                     "', null, 0, case when g % 2 = 0 then 102 else 111 end, 'Liste ' || g " +
                     "from generate_series(1, " + std::to_string(lists) + ") g",
                 program) &&
        bareExec(admin, "analyze kav_museum.lister__liste; analyze kav_museum.lister__katalog",
                 program);
    return made ? id : 0;
}

} // namespace kav::bench
