#pragma once

// Sessions on a test database (header only; the programs that include it link
// kav_platform).

#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"

#include <memory>

namespace kav::test {

// The demo users: one who only reads, one who writes, an administrator.
namespace demo {
inline const QString kLesar = QStringLiteral("kav_lesar");
inline const QString kBruker = QStringLiteral("kav_bruker");
inline const QString kAdmin = QStringLiteral("kav_admin");
} // namespace demo

// The logon of `user` on the database; an empty password is found in
// libpq's password file (PGPASSFILE).
inline LogonData logonFor(const TestDatabase &db, const QString &user,
                          const QString &password = QString())
{
    LogonData logon;
    logon.user = user;
    logon.password = password;
    logon.database = db.logonDatabase();
    return logon;
}

// A session of `user` on the database, connected.
inline std::unique_ptr<PgSession> connectedSession(const TestDatabase &db, const QString &user,
                                                   const QString &password = QString())
{
    auto session = std::make_unique<PgSession>(logonFor(db, user, password));
    session->connect();
    return session;
}

} // namespace kav::test
