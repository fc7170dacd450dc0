#include "Applikasjon/KavDatabaseVersion.h"

#include "Platform/PgError.h"
#include "Platform/PgSession.h"

namespace kav {

KavDatabaseVersion KavReadDatabaseVersion(PgSession &Session)
{
    KavDatabaseVersion v;
    v.database = Session.databaseName();
    // The call itself tells the three kinds apart: a database of the first
    // release has the schema but not the function, a database of another
    // program not even the schema. Either is one failed statement, on a logon
    // that is refused anyway; the usual case asks nothing more.
    try {
        v.version =
            Session
                .execute(SqlStatement(QStringLiteral("select kav_metadata.kav_db_versjon()"),
                                      QStringLiteral("KavReadDatabaseVersion")))
                .scalar(0)
                .toInt();
    } catch (const DatabaseError &e) {
        if (e.sqlState() == QLatin1String("3F000")) // invalid_schema_name
            v.ours = false;
        else if (e.sqlState() == QLatin1String("42883")) // undefined_function
            v.version = 1;
        else
            throw;
    }
    return v;
}

QString KavDatabaseVersionProblem(const KavDatabaseVersion &Version, int BuiltFor)
{
    // All values in one arg(), so a name with "%2" in it stays as it is.
    if (!Version.ours)
        return QStringLiteral("Databasen «%1» er ikke en database for dette programmet: den har "
                              "ikke skjemaet kav_metadata. Logg på en av programmets databaser.")
            .arg(Version.database);
    if (Version.version < BuiltFor)
        return QStringLiteral("Databasen «%1» er av versjon %2, men denne utgaven av programmet "
                              "krever versjon %3. Databaseadministratoren må oppgradere den med "
                              "db/upgrade %1 før programmet kan brukes.")
            .arg(Version.database, QString::number(Version.version), QString::number(BuiltFor));
    if (Version.version > BuiltFor)
        return QStringLiteral("Databasen «%1» er av versjon %2, nyere enn denne utgaven av "
                              "programmet (versjon %3). Bruk en nyere utgave av programmet.")
            .arg(Version.database, QString::number(Version.version), QString::number(BuiltFor));
    return {};
}

} // namespace kav
