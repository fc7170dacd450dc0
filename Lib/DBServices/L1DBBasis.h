#pragma once

// The general library's view of a database connection: the database services
// plus query datasets and the session itself. The metadata model and the
// stored field layouts use it. TKAVDatabaseConnection (L1DOA.h) implements it.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Platform/PgTypes.h"

#include <QString>

#include <memory>

namespace kav {

class DbQuery;
class PgSession;

// A query that a caller fills, opens and closes.
class IL1QueryDataset
{
public:
    virtual ~IL1QueryDataset() = default;
    // The SQL text without leading and trailing blanks and line breaks.
    virtual QString GetSQL() const = 0;
    virtual void SetSQL(const QString &S) = 0;
    virtual DbQuery *GetDataset() const = 0;
    // Not meant to be called: always an internal error.
    virtual void SetDataset(DbQuery *Dataset) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
};

using IL1QueryDatasetPtr = std::shared_ptr<IL1QueryDataset>;

class IKAVDatabaseConnection : public virtual IKavDBServices
{
public:
    virtual IL1QueryDatasetPtr CreateQueryDataset() = 0;
    virtual PgSession *GetSessionComponent() = 0;
};

// A second name for the same interface; nothing asks for it by this name.
using IKAVDatabaseConnectionEx = IKAVDatabaseConnection;

using IKAVDatabaseConnectionPtr = std::shared_ptr<IKAVDatabaseConnection>;

// True for the field types edited as text: string, small integer, memo,
// formatted memo, fixed char, wide string and the CLOB type.
bool L1IsStringFieldType(FieldType FieldType);

} // namespace kav
