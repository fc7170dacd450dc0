#pragma once

// The database services every part of the system reads and writes through:
// one object per database session, handed out as IKavDBServices (plain SQL,
// queries, transactions, roles, pending edits of forms, logon data, cloning,
// background jobs) and, for code that needs them, the server specifics of
// IKavOracleDBServices. The implementation is TKAVDOADBServices (KAV_DOABasis.h).
//
// SQL arguments are SqlStatement values: a plain text converts implicitly,
// and values from outside go in as named binds (":name"), never pasted.

#include "Platform/KavSavepoint.h"
#include "Platform/KavSessionComponents.h"
#include "Platform/SqlStatement.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QObject;

namespace kav {

class PgSession;
class DbQuery;
class IKavDBServices;

// Texts with an integer object per item (a text and an id, typically).
using KavStringsWithObjects = QList<QPair<QString, int>>;

// ---------------------------------------------------------------------------
// Background jobs: a job runs on a clone of the services on a worker thread
// of its own, with a progress window; see KAV_DOABasis.h for the starter hook.
class IKavDBBackgroundThreadArgument
{
public:
    virtual ~IKavDBBackgroundThreadArgument() = default;
    virtual std::shared_ptr<IKavDBServices> GetDBServices() = 0;
    virtual QString GetPipeName() = 0;
    // Whether the user has stopped the job. A stopped job is rolled back
    // whatever Execute does; a job of several statements asks between them
    // and returns early.
    virtual bool Stopped() = 0;
};

class IKavDBBackgroundThread
{
public:
    virtual ~IKavDBBackgroundThread() = default;
    virtual QString GetCaption() = 0;
    virtual QString GetDescription() = 0;
    virtual void Execute(IKavDBBackgroundThreadArgument &argument) = 0;
};

// ---------------------------------------------------------------------------
class IKavDBServices
{
public:
    virtual ~IKavDBServices() = default;

    // Walk `Owner` and its QObject children depth-first; only datasets
    // (IKavPendingEdits) on this session count.
    virtual void CancelPendingEdits(QObject *Owner) = 0;
    virtual void PostPendingEdits(QObject *Owner) = 0;

    virtual void ExecSQL(const SqlStatement &SQL, bool WaitCursor = false) = 0;
    virtual qint64 ExecSQLRowsProcessed(const SqlStatement &SQL) = 0;

    virtual void StartBackgroundJob(std::shared_ptr<IKavDBBackgroundThread> Job) = 0;
    virtual void StartBackgroundSQL(const QString &SQL, const QString &Description,
                                    const QString &Caption) = 0;

    virtual bool HasPendingChanges(QObject *Owner, bool IncludeTransaction) = 0;
    // Gives this session to every session component among Owner and its children.
    virtual void AssignConnectionToAll(QObject *Owner) = 0;
    // Gives this session to one session component; anything else is an internal error.
    virtual void AssignConnectionTo(QObject *Component) = 0;

    // First column of the first row; Default when there is no row or it is NULL.
    virtual int SelectInteger(const SqlStatement &SQL, int Default) = 0;
    virtual QString SelectString(const SqlStatement &SQL, const QString &Default) = 0;
    virtual QVariant SelectVariant(const SqlStatement &SQL, const QVariant &Default) = 0;
    // A null QVariant when there is no row, else a QVariantList of the row's
    // values; a second row is an error.
    virtual QVariant SelectRow(const SqlStatement &SQL) = 0;
    // The statement's rows, forward only, positioned on the first (caller owns it).
    virtual std::unique_ptr<DbQuery> OpenDataSet(const SqlStatement &SQL) = 0;
    // Appends column 0 of every row to List (with column 1 as the object when
    // WithObjects; NullObject for NULL, 0 without objects); answers the rows added.
    virtual int SelectIntoStrings(const SqlStatement &SQL, KavStringsWithObjects *List,
                                  bool WithObjects, int NullObject) = 0;

    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // Name must be an identifier.
    virtual void Savepoint(const QString &Name) = 0;
    virtual void RollbackToSavepoint(const QString &Name) = 0;
    // Forgets the savepoint, keeping the work done since it.
    virtual void ReleaseSavepoint(const QString &Name) = 0;

    virtual bool HasRole(const QString &Role) = 0;
    // Those of Roles the user holds (as HasRole answers each), in one round
    // trip.
    virtual QStringList HeldRoles(const QStringList &Roles) = 0;
    // The roles the user holds, joined with ", ".
    virtual QString GetRoles() = 0;

    // New services on a new session of the same logon, connected when this one
    // is, with the same roles and current schema.
    virtual std::shared_ptr<IKavDBServices> Clone() = 0;

    virtual QString GetUsername() = 0;
    virtual QString GetPassword() = 0;
    virtual QString GetDatabase() = 0;
    virtual void ShowLogonDialog() = 0;
    // Asks the server; false on any error, never throws.
    virtual bool CheckConnection() = 0;
    virtual void SetConnected(bool Value) = 0;

    // Convenience: the texts of column 0 only.
    int SelectIntoStrings(const SqlStatement &SQL, QStringList *List)
    {
        KavStringsWithObjects items;
        const int n = SelectIntoStrings(SQL, &items, false, 0);
        if (List)
            for (const auto &item : items)
                List->append(item.first);
        return n;
    }
};

// The server specifics.
class IKavOracleDBServices : public virtual IKavDBServices
{
public:
    // Makes Schema (an identifier) the first schema of the search path.
    virtual void SetCurrentSchema(const QString &Schema) = 0;
    virtual QString GetCurrentSchema() = 0;
    virtual int GetSessionID() = 0;
    // The next value of the sequence (an identifier, optionally schema-qualified).
    virtual qint64 GetNextSequenceValue(const QString &Sequence) = 0;
};

using IKavDBServicesPtr = std::shared_ptr<IKavDBServices>;
using IKavOracleDBServicesPtr = std::shared_ptr<IKavOracleDBServices>;

// Runs Work as one unit inside the session's transaction under the savepoint
// Name (an identifier): released when Work succeeds; when it fails, what it
// wrote is rolled back to the savepoint (the caller's work before it stays),
// the savepoint released, and Work's own error raised. See KavRunInSavepoint.
template<class F>
auto KavWithSavepoint(IKavDBServices &Services, const QString &Name, F &&Work)
{
    struct Savepoints
    {
        IKavDBServices &services;
        void savepoint(const QString &name) { services.Savepoint(name); }
        void rollbackToSavepoint(const QString &name) { services.RollbackToSavepoint(name); }
        void releaseSavepoint(const QString &name) { services.ReleaseSavepoint(name); }
    } target{Services};
    return KavRunInSavepoint(target, Name, std::forward<F>(Work));
}

} // namespace kav
