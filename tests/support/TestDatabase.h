#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace kav::test {

// A fresh database loaded from db/, dropped again when the object goes.
//
// scripts/test starts a throwaway PostgreSQL, loads db/ once into a template
// database and exports PGHOST, PGPORT, PGUSER, PGPASSFILE and
// KAV_TEST_TEMPLATE. Each TestDatabase is a copy of that template (fast);
// without a template it runs db/load itself. Without a server the
// constructor throws with a message that says how to run the tests.
class TestDatabase
{
public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    // One database shared by the whole test program, made on first use.
    static TestDatabase &shared();

    QString name() const { return m_name; }
    // Socket folder (or host), port and the administrator the tests connect as.
    static QString host();
    static QString port();
    static QString adminUser();
    // libpq keyword/value connection string for this database as `user`
    // (default: the administrator). Passwords come from PGPASSFILE.
    QString conninfo(const QString &user = QString()) const;
    // "host[:port]/dbname", the logon form of the system's database field.
    QString logonDatabase() const;

    // Runs SQL as the administrator on this database; throws on error.
    void exec(const QString &sql) const;
    // First column of the first row, or a null string when there is none.
    QString scalar(const QString &sql) const;

    // Waits (keeping the event loop turning, at most `timeout`) until another
    // session on this database runs a statement that contains `text` (empty:
    // any statement); with a pid, that session only. Answers whether it did. A cancel sent before the
    // statement reaches the server breaks nothing, so tests that cancel wait
    // for this first.
    bool waitUntilRunning(const QString &text, int pid = 0,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // The same until the session `pid` waits for a lock another holds.
    bool
    waitUntilWaitingForALock(int pid,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    // Waits until `countSql` answers other than 0.
    bool waitUntilCounted(const QString &countSql, std::chrono::milliseconds timeout) const;

    QString m_name;
};

// A PostgreSQL cluster of the test's own, started with the roles of the test
// server and a copy of its template database, for a test that stops and
// starts its server (never the shared one: other programs use it meanwhile).
// It is stopped and deleted when the object goes. Making it takes a while
// (a new cluster and a copy of the demo database).
class PrivateCluster
{
public:
    PrivateCluster();
    ~PrivateCluster();
    PrivateCluster(const PrivateCluster &) = delete;
    PrivateCluster &operator=(const PrivateCluster &) = delete;

    // A streaming standby of `primary` (pg_basebackup -R, replicating as a
    // role of the primary's own), started; it answers reads while it replays.
    static std::unique_ptr<PrivateCluster> standbyOf(const PrivateCluster &primary);

    // "socket folder:port/database", the logon form of the database copy.
    QString logonDatabase() const;
    QString socket() const { return m_socket; }
    QString port() const { return m_port; }
    QString database() const { return m_database; }
    // Runs SQL as the administrator on the database copy; throws on error.
    QString scalar(const QString &sql) const;
    // Stops the server (fast: its sessions are ended) and starts it again.
    void restart();
    // Stops the server: fast, or immediate (as a machine that is lost: no
    // shutdown checkpoint, its sessions cut off).
    void stop(bool immediate = false);
    // Makes a standby the primary; returns once it takes writes.
    void promote();

private:
    struct StandbyOf
    {
        const PrivateCluster &primary;
    };
    explicit PrivateCluster(StandbyOf standby);
    void makeFolderName();

    QString m_dir;
    QString m_socket;
    QString m_port;
    QString m_database;
};

// Throws std::runtime_error when the test server is not reachable.
void requireServer();

} // namespace kav::test
