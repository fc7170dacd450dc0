#include "Platform/PgError.h"

#include <QRegularExpression>

namespace kav {

namespace {

// The refusals a user meets in daily work, in the user's language. The server
// has no Norwegian messages; its own text stays beneath, since it names the
// table, the constraint or the column.
struct RefusalText
{
    const char16_t *sqlState;
    const char *text;
};
constexpr RefusalText kRefusals[] = {
    {u"57014", "Operasjonen ble avbrutt før den var ferdig."},
    {u"55P03", "Dataene er låst av en annen bruker. Prøv igjen senere."},
    {u"40P01", "To brukere ventet på hverandre; denne operasjonen ble avbrutt. Prøv igjen."},
    {u"42501", "Du har ikke rettighet til dette."},
    {u"23505", "Verdien finnes fra før, og den må være unik."},
    {u"23502", "Et felt som må ha en verdi, er tomt."},
    {u"23503", "Posten viser til en post som ikke finnes, eller andre poster viser til den."},
    {u"25006", "Her kan data bare leses, ikke endres."},
    // The server's connection slots, or the user's own limit of connections
    // (CONNECTION LIMIT), are used up.
    {u"53300", "Databasetjeneren har ingen ledige forbindelser, eller du har så mange "
               "forbindelser oppe som du har lov til. Lukk vinduer eller program du ikke bruker, "
               "og prøv igjen, eller be databaseansvarlig om flere forbindelser."},
    // The user's limit of temporary space on the server (temp_file_limit).
    {u"53400", "Operasjonen trengte mer midlertidig plass på databasetjeneren enn du har lov til "
               "å bruke, og ble stanset. Avgrens søket og prøv igjen, eller be databaseansvarlig "
               "om en høyere grense."},
};

// 57014 the client did not ask for.
constexpr const char *kStoppedByServer =
    "Databasen stanset operasjonen fordi den varte lenger enn du har lov til, eller fordi "
    "databaseansvarlig avbrøt den. Avgrens søket og prøv igjen, eller be databaseansvarlig om "
    "en høyere grense.";

QString userText(const DatabaseError::Data &d)
{
    QString text = d.serverMessage;
    if (!d.detail.isEmpty())
        text += QLatin1Char('\n') + d.detail;
    const QString sentence =
        d.clientText ? QString() : DatabaseError::userSentenceOf(d.sqlState, d.stoppedByServer);
    if (sentence.isEmpty())
        return text;
    return text.isEmpty() ? sentence : sentence + QLatin1Char('\n') + text;
}

} // namespace

QString DatabaseError::userSentenceOf(const QString &sqlState, bool stoppedByServer)
{
    if (stoppedByServer && sqlState == u"57014")
        return QString::fromUtf8(kStoppedByServer);
    for (const RefusalText &r : kRefusals)
        if (sqlState == QStringView(r.sqlState))
            return QString::fromUtf8(r.text);
    return QString();
}

LogonFailure parseLogonFailure(const QString &libpqText)
{
    LogonFailure out;
    // libpq tries each address in turn and says why each failed: the last
    // server's reason is the one that ended the logon.
    static const QRegularExpression severity(
        QStringLiteral("(?:FATAL|ERROR|PANIC):\\s+(?:([0-9A-Z]{5}):\\s+)?"));
    QRegularExpressionMatch last;
    for (auto it = severity.globalMatch(libpqText); it.hasNext();)
        last = it.next();
    if (!last.hasMatch()) {
        out.message = libpqText.trimmed();
        return out;
    }
    out.sqlState = last.captured(1);
    const QStringList lines = libpqText.mid(last.capturedEnd()).split(QLatin1Char('\n'));
    out.message = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1String("DETAIL:")) || line.startsWith(QLatin1String("HINT:")))
            out.detail += (out.detail.isEmpty() ? QString() : QStringLiteral("\n")) +
                          line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
        else if (line.startsWith(QLatin1String("connection to server")))
            break; // the next address's own failure
    }
    if (out.message.isEmpty())
        out.message = libpqText.trimmed();
    return out;
}

DatabaseError::DatabaseError(Data data)
    : EKavError(userText(data), data.origin), m_data(std::move(data))
{}

int DatabaseError::oracleCode() const noexcept
{
    return oracleCodeOf(m_data.sqlState);
}

DbErrorKind DatabaseError::kindOf(const QString &s)
{
    if (s.size() != 5)
        return DbErrorKind::Other;
    const QStringView cls = QStringView(s).left(2);
    if (cls == u"08" || s == u"57P01" || s == u"57P02" || s == u"57P03")
        return DbErrorKind::ConnectionLost;
    if (cls == u"23")
        return DbErrorKind::ConstraintViolation;
    if (s == u"55P03" || s == u"40P01")
        return DbErrorKind::LockNotAvailable;
    if (s == u"57014")
        return DbErrorKind::Cancelled;
    if (s == u"42501" || cls == u"28")
        return DbErrorKind::Privilege;
    if (cls == u"42" || cls == u"0A" || cls == u"26" || cls == u"34" || cls == u"3F" ||
        cls == u"3B" || cls == u"07")
        return DbErrorKind::StatementBug;
    return DbErrorKind::Other;
}

int DatabaseError::oracleCodeOf(const QString &s)
{
    if (s == u"23505")
        return 1;
    if (s == u"55P03")
        return 54;
    if (s == u"42703")
        return 904;
    if (s == u"57014")
        return 1013;
    if (s == u"23502")
        return 1400;
    return 0;
}

} // namespace kav
