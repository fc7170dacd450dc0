/*
 * Wraps the server function new_sak of package kav_museum_systemsak. NEW_SAK binds V_ID as an
 * in-out 64-bit argument named v_id, runs the call on the assigned session, and writes the
 * returned v_id back into V_ID. SetSession must come first, or session() fails its assertion.
 */
#include "Viewers/MuseumSystemSak/KavMuseumSystemsakPackage.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

namespace kav {

TKavMuseumSystemsak::TKavMuseumSystemsak(QObject *Parent) : QObject(Parent)
{
    setObjectName(QStringLiteral("KavMuseumSystemsak"));
}

QString TKavMuseumSystemsak::PackageName()
{
    return QStringLiteral("kav_museum_systemsak");
}

PgSession &TKavMuseumSystemsak::session() const
{
    KAV_ASSERT(m_session, "TKavMuseumSystemsak: no session");
    return *m_session;
}

void TKavMuseumSystemsak::NEW_SAK(QVariant &V_ID)
{
    // The number travels as a 64-bit integer; anything else passed is NULL.
    bool ok = false;
    // For a null V_ID, toLongLong is never called, so ok stays false and the argument goes as
    // NULL.
    const qint64 given = V_ID.isNull() ? 0 : V_ID.toLongLong(&ok);
    ServerCall call(PackageName(), QStringLiteral("new_sak"),
                    QStringLiteral("TKavMuseumSystemsak.NEW_SAK"));
    call.arg(QStringLiteral("v_id"),
             ok ? QVariant(given) : QVariant(QMetaType::fromType<qint64>()));
    const PgResult result = session().call(call);
    V_ID = result.outValue(QStringLiteral("v_id"));
}

} // namespace kav
