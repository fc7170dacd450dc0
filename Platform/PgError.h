#pragma once

#include "Platform/KavExceptions.h"

#include <QString>

namespace kav {

// What kind of failure a database error is. SQLSTATE maps to this once, here
// at the bottom; code above tests the kind (or the Oracle number), never the
// server's message text.
enum class DbErrorKind {
    ConnectionFailed,    // logon failed: unknown service, wrong password, no server
    ConnectionLost,      // the connection broke during use (class 08, 57P01..57P03)
    NotConnected,        // a statement on a session that is not connected
    ConstraintViolation, // class 23
    LockNotAvailable,    // 55P03 (NOWAIT), 40P01 deadlock
    Cancelled,           // 57014: the call was broken (cancel handle, timeout)
    Privilege,           // 42501, class 28
    StatementBug,        // class 42 (but 42501), 0A, 26, 34, 3F, 3B, bind errors found here
    Other
};

// The one error type for database errors. message() (what the user sees) is the
// server's message, with its detail on a second line when there is one; for
// the refusals a user meets (cancel, lock, rights, unique, not null, foreign
// key, read-only) a Norwegian sentence comes first, the server's text beneath.
// place() is the statement's origin.
class DatabaseError : public EKavError
{
public:
    struct Data
    {
        DbErrorKind kind = DbErrorKind::Other;
        QString sqlState;      // five characters, empty when libpq gave none
        QString serverMessage; // the primary message (or libpq's text)
        QString detail;
        QString hint;
        QString statement; // the SQL text as sent (after translation)
        QString origin;    // where the statement came from ("Class.Operation")
        // serverMessage is the client's own sentence already: none goes above it.
        bool clientText = false;
        // 57014 that this client did not ask for: the server stopped the
        // statement (the user's statement_timeout, or an administrator).
        bool stoppedByServer = false;
        // A logon the server asked a password of, and none was given (nor
        // found in the password file).
        bool passwordNeeded = false;
    };

    explicit DatabaseError(Data data);

    DbErrorKind kind() const noexcept { return m_data.kind; }
    const QString &sqlState() const noexcept { return m_data.sqlState; }
    const QString &serverMessage() const noexcept { return m_data.serverMessage; }
    const QString &detail() const noexcept { return m_data.detail; }
    const QString &hint() const noexcept { return m_data.hint; }
    const QString &statement() const noexcept { return m_data.statement; }
    const QString &origin() const noexcept { return m_data.origin; }
    bool stoppedByServer() const noexcept { return m_data.stoppedByServer; }
    bool passwordNeeded() const noexcept { return m_data.passwordNeeded; }

    // The Oracle error number the client tests for this SQLSTATE, or 0:
    // 23505 -> 1, 55P03 -> 54, 42703 -> 904, 57014 -> 1013, 23502 -> 1400.
    int oracleCode() const noexcept;

    // The kind and the Oracle number of a SQLSTATE (the one mapping).
    static DbErrorKind kindOf(const QString &sqlState);
    static int oracleCodeOf(const QString &sqlState);
    // The Norwegian sentence message() starts with for this SQLSTATE, or empty.
    static QString userSentenceOf(const QString &sqlState, bool stoppedByServer = false);

private:
    Data m_data;
};

// The server's reason in libpq's text of a failed logon, made with the
// verbose error setting ("... failed: FATAL:  53300: sorry, too many clients
// already" and "DETAIL:" and "LOCATION:" lines): its SQLSTATE, its message and
// detail, without libpq's "connection to server ... failed:" in front and
// without the source location. When the server gave no reason (no server,
// unknown service, a timeout), sqlState is empty and message is libpq's text.
struct LogonFailure
{
    QString sqlState;
    QString message;
    QString detail;
};
LogonFailure parseLogonFailure(const QString &libpqText);

} // namespace kav
