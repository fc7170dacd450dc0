// A user made as an administrator makes him in the users' window: through
// kav_brukar_admin.ny_brukar with the roles given (header only; the programs
// that include it link kav_dbservices).
#pragma once

#include "Lib/DBServices/KavLogonSupport.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QStringList>
#include <QUuid>

#include <memory>

#include <unistd.h>

namespace kav::test {

// The login role is made and committed at construction by the
// administrator's session, and dropped (roles belong to the cluster) when
// the object goes.
class AdminMadeUser
{
public:
    AdminMadeUser(const TestDatabase &Db, PgSession &Admin, const QStringList &Roles) : m_db(Db)
    {
        static int counter = 0;
        m_name = QStringLiteral("kav_t_laga_%1_%2").arg(::getpid()).arg(counter++);
        m_password = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QByteArray salt = QUuid::createUuid().toRfc4122();
        Admin.transaction([&] {
            Admin.execute(SqlStatement("call kav_brukar_admin.ny_brukar(null, :u, 'Laga Brukar', "
                                       ":p, string_to_array(:r, ','), '{}')")
                              .bind(QStringLiteral("u"), m_name)
                              .bind(QStringLiteral("p"), KavScramSha256Verifier(m_password, salt))
                              .bind(QStringLiteral("r"), Roles.join(QLatin1Char(','))));
        });
    }
    ~AdminMadeUser()
    {
        try {
            m_db.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity "
                                     "where usename = '%1'")
                          .arg(m_name));
            m_db.exec(QStringLiteral("drop role if exists %1").arg(m_name));
        } catch (...) {
            // A role left behind goes with the throwaway cluster.
        }
    }
    AdminMadeUser(const AdminMadeUser &) = delete;
    AdminMadeUser &operator=(const AdminMadeUser &) = delete;

    const QString &name() const { return m_name; }
    const QString &password() const { return m_password; }
    std::unique_ptr<PgSession> logOn() const { return connectedSession(m_db, m_name, m_password); }

private:
    const TestDatabase &m_db;
    QString m_name, m_password;
};

} // namespace kav::test
