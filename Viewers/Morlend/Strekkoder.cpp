/*
 * Wraps two procedures of the barcode server package. Each one is built as a named-argument
 * ServerCall and sent through the assigned session, and session() asserts that one was set.
 */
#include "Viewers/Morlend/Strekkoder.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

namespace kav {

namespace {
const QString kPackage = QStringLiteral("strekkoder");

// An invalid, null or empty value becomes a typed qint64 null, so the server gets a bigint null
// rather than text. Anything else goes through toLongLong, so "42" becomes 42 and a non-numeric
// text becomes 0.
QVariant idOrNull(const QVariant &Value)
{
    if (!Value.isValid() || Value.isNull() || Value.toString().isEmpty())
        return QVariant(QMetaType::fromType<qint64>());
    return QVariant(Value.toLongLong());
}
} // namespace

TStrekkoder::TStrekkoder(QObject *Parent) : QObject(Parent)
{
    setObjectName(QStringLiteral("Strekkoder"));
}

PgSession &TStrekkoder::session() const
{
    KAV_ASSERT(m_session, "TStrekkoder: no session");
    return *m_session;
}

void TStrekkoder::FLYTTOBJECT(qint64 ItemId, qint64 FromPlaceId, qint64 ToPlaceId, bool IsPlace)
{
    ServerCall call(kPackage, QStringLiteral("flyttobject"),
                    QStringLiteral("TStrekkoder.FLYTTOBJECT"));
    call.arg(QStringLiteral("i_oid"), QVariant(ItemId))
        .arg(QStringLiteral("i_frastedid"), QVariant(FromPlaceId))
        .arg(QStringLiteral("i_tilstedid"), QVariant(ToPlaceId))
        .arg(QStringLiteral("i_sted"), QVariant(IsPlace));
    session().call(call);
}

void TStrekkoder::LAGSTEDER(qint64 Count, const QString &Kind, const QVariant &ParentPlaceId)
{
    ServerCall call(kPackage, QStringLiteral("lagsteder"), QStringLiteral("TStrekkoder.LAGSTEDER"));
    call.arg(QStringLiteral("i_antall"), QVariant(Count))
        .arg(QStringLiteral("i_type"), QVariant(Kind))
        .arg(QStringLiteral("i_overordnetstedid"), idOrNull(ParentPlaceId));
    session().call(call);
}

} // namespace kav
