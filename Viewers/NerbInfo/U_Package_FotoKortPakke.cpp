/*
 * Wraps each routine of the server package FOTO_KORT_PAKKE as a ServerCall. callOf resolves and
 * checks the session's current schema and builds the quoted routine name. Each routine method then
 * binds its arguments by parameter name, runs Call and reads any out values by their lowercase
 * names. The schema is looked up again on every call, so a session whose current schema changes
 * reaches that schema's package on its next call.
 */
#include "Viewers/NerbInfo/U_Package_FotoKortPakke.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Platform/KavExceptions.h"
#include "Platform/ServerCall.h"

#include <QRegularExpression>

namespace kav {

namespace {
// The package name is written upper-case here; callOf lowers it for the routine identifier and
// keeps it as is in the third ServerCall argument.
const QString kPackage = QStringLiteral("FOTO_KORT_PAKKE");
}

QString TFotoKortPakke::PackageSchema() const
{
    KAV_ASSERT(GetDBServices(), QStringLiteral("TFotoKortPakke: mangler databasetjenester"));
    // Only services that implement IKavOracleDBServices can report the current schema; any other
    // services fail the assertion here.
    const auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(GetDBServices());
    KAV_ASSERT(oracle, QStringLiteral("TFotoKortPakke: tjenestene kjenner ikke gjeldende skjema"));
    const QString schema = oracle->GetCurrentSchema();
    // The name goes into the statement as a quoted identifier; anything that
    // is not a plain name is refused before a call is made of it.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    // The whole name must match, so "kav_foto" passes, while "a.b" or a name holding a quote or a
    // space is refused. This matters because callOf places the name between double quotes
    // unescaped.
    if (!identifier.match(schema).hasMatch())
        throw EKavError(
            QStringLiteral("Fant ikke pakken %1 i skjemaet '%2'.").arg(kPackage, schema));
    return schema;
}

ServerCall TFotoKortPakke::callOf(const QString &Routine) const
{
    const QString schema = PackageSchema();
    // For schema ABC and routine FJERN_KORT this builds "ABC" (case kept),
    // "foto_kort_pakke__fjern_kort" (lowered, joined by two underscores) and
    // FOTO_KORT_PAKKE.FJERN_KORT.
    return ServerCall(QLatin1Char('"') + schema + QLatin1Char('"'),
                      QLatin1Char('"') + kPackage.toLower() + QStringLiteral("__") +
                          Routine.toLower() + QLatin1Char('"'),
                      kPackage + QLatin1Char('.') + Routine);
}

QVariant TFotoKortPakke::FINN_KORT_MED_FILNAVN(const QVariant &V_FILNAVN, QVariant &V_ANTALL)
{
    ServerCall c = callOf(QStringLiteral("FINN_KORT_MED_FILNAVN"));
    c.arg(QStringLiteral("V_FILNAVN"), V_FILNAVN);
    const PgResult r = Call(c);
    // Out values are fetched by lowercase names: v_antall for the count and function_result for
    // the routine's return value.
    V_ANTALL = r.outValue(QStringLiteral("v_antall"));
    return r.outValue(QStringLiteral("function_result"));
}

void TFotoKortPakke::FJERN_KORT(const QVariant &V_FOTO_KORT_ID)
{
    ServerCall c = callOf(QStringLiteral("FJERN_KORT"));
    c.arg(QStringLiteral("V_FOTO_KORT_ID"), V_FOTO_KORT_ID);
    Call(c);
}

void TFotoKortPakke::MEDIAFIL_LAGT_TIL_KORT(const QVariant &V_MEDIAFIL_ID,
                                            const QVariant &V_FOTO_KORT_ID,
                                            const QVariant &V_FILNAVN)
{
    ServerCall c = callOf(QStringLiteral("MEDIAFIL_LAGT_TIL_KORT"));
    c.arg(QStringLiteral("V_MEDIAFIL_ID"), V_MEDIAFIL_ID)
        .arg(QStringLiteral("V_FOTO_KORT_ID"), V_FOTO_KORT_ID)
        .arg(QStringLiteral("V_FILNAVN"), V_FILNAVN);
    Call(c);
}

void TFotoKortPakke::NEW_EMPTY_KORT(QVariant &V_FOTO_KORT_ID, const QVariant &V_ANNEN_ARKIVIDENT)
{
    ServerCall c = callOf(QStringLiteral("NEW_EMPTY_KORT"));
    c.arg(QStringLiteral("V_FOTO_KORT_ID"), V_FOTO_KORT_ID)
        .arg(QStringLiteral("V_ANNEN_ARKIVIDENT"), V_ANNEN_ARKIVIDENT);
    // V_FOTO_KORT_ID is both bound as an argument and overwritten with the v_foto_kort_id out
    // value after the call.
    V_FOTO_KORT_ID = Call(c).outValue(QStringLiteral("v_foto_kort_id"));
}

} // namespace kav
