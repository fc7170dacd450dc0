#include "Lib/Services/Kav_DBregisterImp.h"

#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

namespace kav {

namespace {

const QString kPackage = QStringLiteral("Pk_register");

ServerCall read(const QString &routine, const QString &key)
{
    ServerCall c(kPackage, routine, QStringLiteral("TKav_DBregister.") + routine);
    c.arg(key).setReadOnly(true);
    return c;
}

ServerCall write(const QString &routine, const QString &key, const QVariant &value)
{
    ServerCall c(kPackage, routine, QStringLiteral("TKav_DBregister.") + routine);
    c.arg(key).arg(value);
    return c;
}

} // namespace

PgResult TKav_DBregister::call(const ServerCall &call)
{
    if (!m_session) {
        // As a package component without a session: a database error, before
        // anything is sent.
        DatabaseError::Data d;
        d.kind = DbErrorKind::NotConnected;
        d.serverMessage = QStringLiteral("Pakken %1 har ingen sesjon").arg(kPackage);
        d.origin = call.origin();
        throw DatabaseError(d);
    }
    return m_session->call(call);
}

bool TKav_DBregister::egenskapExist(const QString &key)
{
    return call(read(QStringLiteral("egenskapExist"), key))
               .outValue(QStringLiteral("result"))
               .toInt() != 0;
}

QString TKav_DBregister::ReadAsString(const QString &key)
{
    return call(read(QStringLiteral("ReadAsString"), key))
        .outValue(QStringLiteral("result"))
        .toString();
}

int TKav_DBregister::ReadAsInteger(const QString &key)
{
    return call(read(QStringLiteral("ReadAsInteger"), key))
        .outValue(QStringLiteral("result"))
        .toInt();
}

bool TKav_DBregister::ReadAsBoolean(const QString &key)
{
    return call(read(QStringLiteral("ReadAsBoolean"), key))
               .outValue(QStringLiteral("result"))
               .toInt() != 0;
}

void TKav_DBregister::writeAsString(const QString &key, const QString &value)
{
    call(write(QStringLiteral("writeAsString"), key, value));
}

void TKav_DBregister::writeAsInteger(const QString &key, int value)
{
    call(write(QStringLiteral("writeAsInteger"), key, value));
}

void TKav_DBregister::writeAsBoolean(const QString &key, bool value)
{
    // Booleans travel as integers (not 0 is true).
    call(write(QStringLiteral("writeAsBoolean"), key, value ? 1 : 0));
}

void TKav_DBregister::deleteFromRegister(const QString &key)
{
    ServerCall c(kPackage, QStringLiteral("deleteFromRegister"),
                 QStringLiteral("TKav_DBregister.deleteFromRegister"));
    c.arg(key);
    call(c);
}

} // namespace kav
