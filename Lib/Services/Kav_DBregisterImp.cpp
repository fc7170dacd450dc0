/*
 * Implements the settings register as calls of the server package on the register's session. Each
 * single-key read builds a ServerCall marked read-only with the key as its one positional
 * argument. Each write passes the key and the value. Both go through the private call(), which
 * throws a NotConnected DatabaseError before anything is sent when no session is set. Results come
 * from the out value "result", and booleans travel as integers where non-zero means true.
 * ReadExisting instead sends one SQL select over a VALUES list of all keys and maps each returned
 * row back to its key by index.
 */
#include "Lib/Services/Kav_DBregisterImp.h"

#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"
#include "Platform/SqlStatement.h"

namespace kav {

namespace {

// Package name used by every ServerCall and by the no-session message.
const QString kPackage = QStringLiteral("Pk_register");

// Builds a read call whose origin ends in the routine name, for example
// "TKav_DBregister.ReadAsString"; the key is the only positional argument.
ServerCall read(const QString &routine, const QString &key)
{
    ServerCall c(kPackage, routine, QStringLiteral("TKav_DBregister.") + routine);
    c.arg(key).setReadOnly(true);
    return c;
}

// Like read(), but the value follows the key as the second positional argument, and the call is
// not marked read-only.
ServerCall write(const QString &routine, const QString &key, const QVariant &value)
{
    ServerCall c(kPackage, routine, QStringLiteral("TKav_DBregister.") + routine);
    c.arg(key).arg(value);
    return c;
}

// As a package component without a session: a database error, before
// anything is sent.
[[noreturn]] void throwNoSession(const QString &origin)
{
    DatabaseError::Data d;
    d.kind = DbErrorKind::NotConnected;
    d.serverMessage = QStringLiteral("Pakken %1 har ingen sesjon").arg(kPackage);
    d.origin = origin;
    throw DatabaseError(d);
}

} // namespace

// Every single-routine operation passes through here, so a missing session always fails the same
// way, carrying the call's own origin.
PgResult TKav_DBregister::call(const ServerCall &call)
{
    if (!m_session)
        throwNoSession(call.origin());
    return m_session->call(call);
}

bool TKav_DBregister::egenskapExist(const QString &key)
{
    // The package answers with an integer; any non-zero value means the key has a value.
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

QHash<QString, QVariant> TKav_DBregister::ReadExisting(const QStringList &strings,
                                                       const QStringList &booleans)
{
    // String keys come first, so a row index below strings.size() marks a string key and any
    // higher index marks a boolean key.
    const QStringList keys = strings + booleans;
    if (keys.isEmpty())
        return {};
    // The package's own routines, each key bound by a name of its place; a
    // boolean is read only for a key that has a value.
    QStringList rows;
    // Example: strings {"a"} and booleans {"b"} give "(0, cast(:key0 as text), false), (1,
    // cast(:key1 as text), true)". Only indices are formatted into the text; the keys themselves
    // are bound.
    for (int i = 0; i < keys.size(); ++i)
        rows << QStringLiteral("(%1, cast(:key%1 as text), %2)")
                    .arg(i)
                    .arg(i < strings.size() ? QStringLiteral("false") : QStringLiteral("true"));
    // The where clause drops keys without a value, so those keys are absent from the hash rather
    // than mapped to empty values.
    SqlStatement sql(
        QStringLiteral("select k.i, pk_register.readasstring(k.nokkel), "
                       "case when k.boolsk then pk_register.readasboolean(k.nokkel) end "
                       "from (values %1) as k(i, nokkel, boolsk) "
                       "where pk_register.egenskapexist(k.nokkel) = 1")
            .arg(rows.join(QStringLiteral(", "))),
        QStringLiteral("TKav_DBregister.ReadExisting"));
    for (int i = 0; i < keys.size(); ++i)
        sql.bind(QStringLiteral("key%1").arg(i), keys[i]);
    sql.setTransactionUse(TransactionUse::Reads);
    // The session is checked only after the statement is built, so the error carries the
    // statement's origin.
    if (!m_session)
        throwNoSession(sql.origin());
    const PgResult r = m_session->execute(sql);
    QHash<QString, QVariant> values;
    for (int row = 0; row < r.rowCount(); ++row) {
        // Column 0 is the index from the VALUES list; it picks both the key and the column that
        // holds the value.
        const int i = r.value(row, 0).toInt();
        if (i < strings.size())
            values.insert(keys[i], r.isNull(row, 1) ? QString() : r.text(row, 1));
        else
            values.insert(keys[i], r.value(row, 2).toInt() != 0);
    }
    return values;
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

// Built inline, with only the key and without the read-only mark, as with the writes.
void TKav_DBregister::deleteFromRegister(const QString &key)
{
    ServerCall c(kPackage, QStringLiteral("deleteFromRegister"),
                 QStringLiteral("TKav_DBregister.deleteFromRegister"));
    c.arg(key);
    call(c);
}

} // namespace kav
