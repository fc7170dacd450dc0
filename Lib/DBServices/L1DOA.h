#pragma once

// The general library's database connection over a PgSession, its query
// dataset, and plain routines on a session.

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/DBServices/L1DBBasis.h"

#include <memory>

namespace kav {

// Database services (exactly those of TKAVDOADBServices) that also hand out
// query datasets and the session.
class TKAVDatabaseConnection : public TKAVDOADBServices, public IKAVDatabaseConnection
{
public:
    // As TKAVDOADBServices::Create (registration with the monitor included).
    static std::shared_ptr<TKAVDatabaseConnection> Create(PgSession *Session, bool OwnsSession);

    IL1QueryDatasetPtr CreateQueryDataset() override;
    PgSession *GetSessionComponent() override;

protected:
    TKAVDatabaseConnection(PgSession *Session, bool OwnsSession);
    QString className() const override;
};

// A query dataset: one query on the given session, freed with the object.
class TL1BaseDOAQueryDataset : public IL1QueryDataset
{
public:
    explicit TL1BaseDOAQueryDataset(PgSession *Session);

    QString GetSQL() const override;
    void SetSQL(const QString &S) override;
    DbQuery *GetDataset() const override { return m_dataset.get(); }
    void SetDataset(DbQuery *Dataset) override;
    void Open() override;
    void Close() override;

protected:
    virtual QString className() const { return QStringLiteral("TL1BaseDOAQueryDataset"); }

private:
    std::unique_ptr<DbQuery> m_dataset;
};

// The class CreateQueryDataset hands out.
class TL1DOAQueryDataset : public TL1BaseDOAQueryDataset
{
public:
    using TL1BaseDOAQueryDataset::TL1BaseDOAQueryDataset;

protected:
    QString className() const override { return QStringLiteral("TL1DOAQueryDataset"); }
};

// Runs SQL on a new query under the wait cursor (session asserted).
void L1ExecSQL(PgSession *Session, const SqlStatement &SQL);
// The first column of the first row as text; empty when there is no row.
QString L1SelectString(PgSession *Session, const SqlStatement &SQL);
// The next value of the sequence (an identifier, optionally schema-qualified;
// it is bound, not pasted). A NULL or non-numeric value raises the conversion
// error "'<text>' is not a valid integer value".
qint64 L1GetNextSequenceValue(PgSession *Session, const QString &Sequence);

} // namespace kav
