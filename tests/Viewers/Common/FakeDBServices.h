/*
 * A test double for IKavDBServices that records each editing call by name in calls, answers
 * HasPendingChanges from the public pending flag, and lets a test inject failures through the
 * three hooks, which run before each answer. Commit and Rollback clear pending only after their
 * hook returns, so a hook that throws leaves the flag set. Calls outside the editing path either
 * throw EKavError through unused() or return fixed values, so a test that strays onto them fails
 * loudly.
 */
#pragma once

// Database services without a database, for the editing base's edge cases:
// they log what they are asked, answer "pending" from a flag and raise what a
// test tells them to.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Platform/KavExceptions.h"
#include "tests/support/ServicesBrowser.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace kav::test {

class FakeDBServices : public IKavDBServices
{
public:
    // Answer of HasPendingChanges; tests set it directly, and Commit or Rollback reset it to false
    // once their hook has returned.
    bool pending = false;
    // Run before the answer of each call of that kind; they may raise.
    std::function<void()> onHasPending;
    std::function<void()> onCommit;
    std::function<void()> onRollback;
    // "post", "cancel", "has", "commit", "rollback", "assign-all" in order.
    QStringList calls;

    // Counts exact matches in calls, so count("has") after two checks is 2; the list's count is
    // narrowed to int for comparison in gtest.
    int count(const QString &call) const { return int(calls.count(call)); }

    void CancelPendingEdits(QObject *) override { calls << QStringLiteral("cancel"); }
    void PostPendingEdits(QObject *) override { calls << QStringLiteral("post"); }
    bool HasPendingChanges(QObject *, bool) override
    {
        calls << QStringLiteral("has");
        if (onHasPending)
            onHasPending();
        return pending;
    }
    void Commit() override
    {
        calls << QStringLiteral("commit");
        if (onCommit)
            onCommit();
        // Reached only when onCommit did not throw, so a refused commit keeps pending true, as the
        // refused-commit tests expect.
        pending = false;
    }
    void Rollback() override
    {
        calls << QStringLiteral("rollback");
        if (onRollback)
            onRollback();
        // Same rule as Commit: a throwing onRollback leaves pending set.
        pending = false;
    }
    void AssignConnectionToAll(QObject *) override { calls << QStringLiteral("assign-all"); }
    // Unlike AssignConnectionToAll this is not logged, so recorded call lists never contain it.
    void AssignConnectionTo(QObject *) override {}

    // The rest is not used by the base.
    void ExecSQL(const SqlStatement &, bool) override { unused(); }
    qint64 ExecSQLRowsProcessed(const SqlStatement &) override { return unused(), 0; }
    void StartBackgroundJob(std::shared_ptr<IKavDBBackgroundThread>) override { unused(); }
    void StartBackgroundSQL(const QString &, const QString &, const QString &) override
    {
        unused();
    }
    int SelectInteger(const SqlStatement &, int d) override { return unused(), d; }
    QString SelectString(const SqlStatement &, const QString &d) override { return unused(), d; }
    QVariant SelectVariant(const SqlStatement &, const QVariant &d) override { return unused(), d; }
    QVariant SelectRow(const SqlStatement &) override { return unused(), QVariant(); }
    std::unique_ptr<DbQuery> OpenDataSet(const SqlStatement &) override
    {
        return unused(), nullptr;
    }
    int SelectIntoStrings(const SqlStatement &, KavStringsWithObjects *, bool, int) override
    {
        return unused(), 0;
    }
    void Savepoint(const QString &) override { unused(); }
    void RollbackToSavepoint(const QString &) override { unused(); }
    void ReleaseSavepoint(const QString &) override { unused(); }
    bool HasRole(const QString &) override { return false; }
    QStringList HeldRoles(const QStringList &) override { return {}; }
    QString GetRoles() override { return {}; }
    std::shared_ptr<IKavDBServices> Clone() override { return unused(), nullptr; }
    QString GetUsername() override { return QStringLiteral("KAV_BRUKER"); }
    QString GetPassword() override { return {}; }
    QString GetDatabase() override { return {}; }
    void ShowLogonDialog() override { unused(); }
    // Always reports a live connection, so any disconnect the tests see comes from exceptions
    // raised by the hooks.
    bool CheckConnection() override { return true; }
    void SetConnected(bool) override {}

private:
    // Throws instead of returning a default, so a path of the base that reaches an unexpected
    // service call fails the test.
    static void unused() { throw EKavError(QStringLiteral("FakeDBServices: not offered")); }
};

} // namespace kav::test
