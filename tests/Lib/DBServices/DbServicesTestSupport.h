#pragma once

// Helpers of the database-services tests: sessions on the test database and a
// login role of their own with a known password.

#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QRandomGenerator>
#include <QThread>

#include <memory>
#include <unistd.h>

namespace kav::test {

// A login role made for one test and dropped afterwards (roles belong to the
// whole cluster, so the name is unique to this process and object).
class TestRole
{
public:
    explicit TestRole(const TestDatabase &db,
                      const QString &password = QStringLiteral("Start-Passord-1"))
        : m_db(db), m_password(password)
    {
        static int counter = 0;
        m_name = QStringLiteral("kav_t_dbsvc_%1_%2").arg(::getpid()).arg(counter++);
        m_db.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE kav_les")
                      .arg(m_name, m_password));
    }
    ~TestRole()
    {
        try {
            m_db.exec(
                QStringLiteral(
                    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'")
                    .arg(m_name));
            for (int i = 0;
                 i < 100 && m_db.scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity "
                                                       "WHERE usename = '%1'")
                                            .arg(m_name)) != QLatin1String("0");
                 ++i)
                QThread::msleep(20);
            m_db.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_name));
        } catch (...) {
            // A role left behind goes with the throwaway cluster.
        }
    }
    TestRole(const TestRole &) = delete;
    TestRole &operator=(const TestRole &) = delete;

    const QString &name() const { return m_name; }
    const QString &password() const { return m_password; }
    void setLogin(bool on) const
    {
        m_db.exec(QStringLiteral("ALTER ROLE %1 %2")
                      .arg(m_name, on ? QStringLiteral("LOGIN") : QStringLiteral("NOLOGIN")));
    }

private:
    const TestDatabase &m_db;
    QString m_name;
    QString m_password;
};

} // namespace kav::test
