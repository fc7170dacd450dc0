/*
 * Reads the roles, registered users and groups offered for user administration, checks a new
 * user's entries, and creates users and groups through kav_brukar_admin procedures. Names and ids
 * are bound as array literals built by arrayOf. Each call runs in a session transaction and
 * returns the id from a single result row, or 0 when the call yields any other number of rows.
 */
#include "Lib/Explorer/DB/KAV_DBUserAdmin.h"

#include "Lib/DBServices/KavLogonSupport.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace kav {

namespace {

QString arrayOf(const QStringList &Items)
{
    // Only names the checks let through go in, so none holds a quote, comma
    // or brace; the server checks them again.
    return QLatin1Char('{') + Items.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Example: {3, 17} becomes "{3,17}", and an empty list gives "{}".
QString arrayOf(const QList<int> &Items)
{
    QStringList texts;
    for (int i : Items)
        texts << QString::number(i);
    return arrayOf(texts);
}

} // namespace

TKavUserAdminChoices KavReadUserAdminChoices(PgSession &Session)
{
    TKavUserAdminChoices choices;
    const PgResult roles = Session.execute(
        SqlStatement(QStringLiteral("select rolle::text, beskrivelse from kav_brukar_admin.roller "
                                    "order by sortering, rolle"),
                     QStringLiteral("KavReadUserAdminChoices")));
    // Columns are read by position: the role first, then its description.
    for (int i = 0; i < roles.rowCount(); ++i)
        choices.Roles.append({roles.text(i, 0), roles.text(i, 1)});
    const PgResult users = Session.execute(
        SqlStatement(QStringLiteral("select usr, namn from lister__brukarar order by namn, usr"),
                     QStringLiteral("KavReadUserAdminChoices")));
    for (int i = 0; i < users.rowCount(); ++i)
        choices.Users.append({users.text(i, 0), users.text(i, 1)});
    const PgResult groups = Session.execute(SqlStatement(
        QStringLiteral("select gruppe_id, gruppe from lister__grupper order by gruppe, gruppe_id"),
        QStringLiteral("KavReadUserAdminChoices")));
    // Group ids are read as values and converted to int.
    for (int i = 0; i < groups.rowCount(); ++i)
        choices.Groups.append({groups.value(i, 0).toInt(), groups.text(i, 1)});
    return choices;
}

QString KavCheckNewUser(const TKavNewUser &User, const QString &Repeated)
{
    // Allows at most 63 characters: a letter, then up to 62 of a-z, digits and underscore. Names
    // that start with pg_ are refused even when they match.
    static const QRegularExpression name(QStringLiteral("^[a-z][a-z0-9_]{0,62}$"));
    if (!name.match(User.UserName).hasMatch() || User.UserName.startsWith(QStringLiteral("pg_")))
        return QStringLiteral("Brukernavnet kan bare ha små bokstaver a-z, sifre og understrek, "
                              "og må begynne med en bokstav.");
    if (User.Name.trimmed().isEmpty())
        return QStringLiteral("Brukeren må ha et navn.");
    if (User.Password.isEmpty())
        return QStringLiteral("Brukeren må ha et passord.");
    // Control and surrogate characters are refused in the password.
    for (const QChar c : User.Password)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Surrogate)
            return QStringLiteral("Passordet inneholder tegn som ikke kan brukes.");
    // The match is checked last, so every other message takes precedence.
    if (User.Password != Repeated)
        return QStringLiteral("Passordene er ikke like.");
    return QString();
}

int KavCreateUser(PgSession &Session, const TKavNewUser &User)
{
    // Passing the password as its own repetition runs every check except the match, so callers
    // that skip the window still meet the same rules.
    const QString problem = KavCheckNewUser(User, User.Password);
    if (!problem.isEmpty())
        throw EKavError(problem, QStringLiteral("KavCreateUser"));
    // The system generator fills 16 random bytes as four 32-bit words, and they serve as the
    // verifier's salt.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()),
                                          salt.size() / 4);
    SqlStatement sql(QStringLiteral("call kav_brukar_admin.ny_brukar(null, :usr, :namn, :passord, "
                                    ":roller::text[], :grupper::integer[])"),
                     QStringLiteral("KavCreateUser"));
    sql.bind(QStringLiteral("usr"), User.UserName)
        .bind(QStringLiteral("namn"), User.Name.trimmed())
        .bind(QStringLiteral("passord"), KavScramSha256Verifier(User.Password, salt))
        .bind(QStringLiteral("roller"), arrayOf(User.Roles))
        .bind(QStringLiteral("grupper"), arrayOf(User.Groups));
    sql.markSecret(QStringLiteral("passord"));
    int root = 0;
    Session.transaction([&] {
        const PgResult rows = Session.execute(sql);
        // A result with any number of rows other than one gives 0 as the root.
        root = rows.rowCount() == 1 ? rows.value(0, 0).toInt() : 0;
    });
    return root;
}

int KavCreateGroup(PgSession &Session, const QString &Name, const QStringList &Users)
{
    // Users are passed as one text array literal and cast to text[] on the server, just as roles
    // are for a new user.
    SqlStatement sql(QStringLiteral("select kav_brukar_admin.ny_gruppe(:namn, :brukarar::text[])"),
                     QStringLiteral("KavCreateGroup"));
    sql.bind(QStringLiteral("namn"), Name).bind(QStringLiteral("brukarar"), arrayOf(Users));
    int id = 0;
    Session.transaction([&] {
        const PgResult rows = Session.execute(sql);
        id = rows.rowCount() == 1 ? rows.value(0, 0).toInt() : 0;
    });
    return id;
}

} // namespace kav
