/*
 * Runs a parameterised query and, when the first row holds a non-NULL, non-empty value in the
 * named column, hands those bytes to a callback as an in-memory stream opened read-only.
 */
#include "Lib/DBServices/Kav_Blobs.h"

#include "Lib/DBServices/DbQuery.h"
#include "Platform/KavExceptions.h"

#include <QBuffer>

namespace kav {

bool KavReadLOB(DbQuery *Query, const QString &ParamName, qint64 ID, const KavLOBHandler &OnLOB,
                const QString &LOBField)
{
    KAV_ASSERT(OnLOB, QStringLiteral("KavReadLOB: no callback"));
    KAV_ASSERT(Query, QStringLiteral("KavReadLOB: no query"));
    // The guard closes the query on every return, and also when Execute, the missing-column error
    // or OnLOB throws.
    struct CloseAfter
    {
        DbQuery *query;
        ~CloseAfter() { query->Close(); }
    } closeAfter{Query};

    Query->SetVariable(ParamName, ID);
    Query->Execute();
    if (Query->Eof())
        return false;
    const int column = Query->FieldIndex(LOBField);
    if (column < 0)
        throw EKavError(QStringLiteral("Feltet %1 finnes ikke i spørringen.").arg(LOBField),
                        QStringLiteral("KavReadLOB"));
    if (Query->FieldIsNull(column))
        return false;
    QByteArray bytes = Query->FieldAsBytes(column);
    if (bytes.isEmpty())
        return false;
    // The buffer wraps the local array, so the stream is valid only for the duration of the OnLOB
    // call.
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    OnLOB(stream);
    return true;
}

} // namespace kav
