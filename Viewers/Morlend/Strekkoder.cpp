#include "Viewers/Morlend/Strekkoder.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

namespace kav {

namespace {
const QString kPackage = QStringLiteral("strekkoder");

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

void TStrekkoder::FLYTTOBJECT(qint64 I_OID, qint64 I_FRASTEDID, qint64 I_TILSTEDID, bool I_STED)
{
    ServerCall call(kPackage, QStringLiteral("flyttobject"),
                    QStringLiteral("TStrekkoder.FLYTTOBJECT"));
    call.arg(QStringLiteral("i_oid"), QVariant(I_OID))
        .arg(QStringLiteral("i_frastedid"), QVariant(I_FRASTEDID))
        .arg(QStringLiteral("i_tilstedid"), QVariant(I_TILSTEDID))
        .arg(QStringLiteral("i_sted"), QVariant(I_STED));
    session().call(call);
}

void TStrekkoder::LAGSTEDER(qint64 I_ANTALL, const QString &I_TYPE,
                            const QVariant &I_OVERORDNETSTEDID)
{
    ServerCall call(kPackage, QStringLiteral("lagsteder"), QStringLiteral("TStrekkoder.LAGSTEDER"));
    call.arg(QStringLiteral("i_antall"), QVariant(I_ANTALL))
        .arg(QStringLiteral("i_type"), QVariant(I_TYPE))
        .arg(QStringLiteral("i_overordnetstedid"), idOrNull(I_OVERORDNETSTEDID));
    session().call(call);
}

} // namespace kav
