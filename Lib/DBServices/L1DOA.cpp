/*
 * Implements the general library's connection over a PgSession, the query dataset it hands out,
 * and plain routines that run SQL on a session. TKAVDatabaseConnection adds only two factory
 * methods to TKAVDOADBServices. Each CreateQueryDataset call makes a new TL1DOAQueryDataset that
 * owns its own DbQuery bound to the connection's session, so datasets share the session but not
 * query state. L1GetNextSequenceValue builds on L1SelectString, and both L1SelectString and
 * L1ExecSQL run their statement directly on the session under a wait cursor.
 */
#include "Lib/DBServices/L1DOA.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1basis.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/PgTypes.h"

namespace kav {

bool L1IsStringFieldType(FieldType FieldType)
{
    return isStringFieldType(FieldType);
}

// ---------------------------------------------------------------- TKAVDatabaseConnection

TKAVDatabaseConnection::TKAVDatabaseConnection(PgSession *Session, bool OwnsSession)
    : TKAVDOADBServices(Session, OwnsSession, Registration::Register) // asserts the session
{
    // The base constructor must keep the very session passed in, because CreateQueryDataset and
    // GetSessionComponent hand out that pointer.
    KAV_ASSERT(&GetSession() == Session,
               QStringLiteral("TKAVDatabaseConnection.Create: session not kept"));
}

std::shared_ptr<TKAVDatabaseConnection> TKAVDatabaseConnection::Create(PgSession *Session,
                                                                       bool OwnsSession)
{
    // The custom deleter destroyWhenNotInUse is used in place of a plain delete when the last
    // shared owner lets go.
    return std::shared_ptr<TKAVDatabaseConnection>(new TKAVDatabaseConnection(Session, OwnsSession),
                                                   &destroyWhenNotInUse);
}

QString TKAVDatabaseConnection::className() const
{
    return QStringLiteral("TKAVDatabaseConnection");
}

IL1QueryDatasetPtr TKAVDatabaseConnection::CreateQueryDataset()
{
    return std::make_shared<TL1DOAQueryDataset>(&GetSession());
}

PgSession *TKAVDatabaseConnection::GetSessionComponent()
{
    return &GetSession();
}

// ---------------------------------------------------------------- query datasets

TL1BaseDOAQueryDataset::TL1BaseDOAQueryDataset(PgSession *Session)
    : m_dataset(std::make_unique<DbQuery>())
{
    KAV_ASSERT(Session, QStringLiteral("TL1BaseDOAQueryDataset.Create: no session"));
    m_dataset->SetSession(Session);
}

QString TL1BaseDOAQueryDataset::GetSQL() const
{
    // trimmed() drops leading and trailing whitespace, so "  select 1\n" is reported as "select
    // 1".
    return m_dataset->SQL().trimmed();
}

void TL1BaseDOAQueryDataset::SetSQL(const QString &S)
{
    m_dataset->SetSQL(S);
}

void TL1BaseDOAQueryDataset::SetDataset(DbQuery *)
{
    L1RaiseInternalError(className() + QStringLiteral(".SetDataset is not meant to be called."));
}

void TL1BaseDOAQueryDataset::Open()
{
    m_dataset->Execute();
}

void TL1BaseDOAQueryDataset::Close()
{
    m_dataset->Close();
}

// ---------------------------------------------------------------- routines

void L1ExecSQL(PgSession *Session, const SqlStatement &SQL)
{
    KAV_ASSERT(Session, QStringLiteral("L1ExecSQL: no session"));
    TKavWait wait = TKavWaitManager::CreateWait();
    SqlStatement s = SQL;
    // An origin the caller already set is kept; only an empty one is labelled with this routine's
    // name.
    if (s.origin().isEmpty())
        s.setOrigin(QStringLiteral("L1ExecSQL"));
    Session->execute(s);
}

QString L1SelectString(PgSession *Session, const SqlStatement &SQL)
{
    KAV_ASSERT(Session, QStringLiteral("L1SelectString: no session"));
    TKavWait wait = TKavWaitManager::CreateWait();
    SqlStatement s = SQL;
    if (s.origin().isEmpty())
        s.setOrigin(QStringLiteral("L1SelectString"));
    const PgResult r = Session->execute(s);
    // Neither a missing row nor a missing column is an error; both give an empty string.
    if (r.rowCount() == 0 || r.columnCount() == 0)
        return QString();
    return r.text(0, 0);
}

qint64 L1GetNextSequenceValue(PgSession *Session, const QString &Sequence)
{
    const QString text = L1SelectString(
        Session, KavNextSequenceValueSql(Sequence, QStringLiteral("L1GetNextSequenceValue")));
    bool ok = false;
    // An empty answer also fails toLongLong, so a result with no row raises the same error as
    // non-numeric text: "'' is not a valid integer value".
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw EKavError(QStringLiteral("'%1' is not a valid integer value").arg(text),
                        QStringLiteral("L1GetNextSequenceValue"));
    return value;
}

} // namespace kav
