#pragma once

// What the logon dialog needs without widgets: the libpq services it offers
// as databases, the logon history (never with a password), and the password
// change of the logged-on user.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

class PgSession;

// ---------------------------------------------------------------- services

// The service files libpq reads, in its order: the user's (PGSERVICEFILE, or
// ~/.pg_service.conf when that is not set), then the system's
// (PGSYSCONFDIR/pg_service.conf, or /etc/postgresql-common/pg_service.conf).
QStringList KavPgServiceFiles();

// The service names ("[name]" sections) of the given files in order, each name
// once; missing or unreadable files are passed over.
QStringList KavReadPgServiceNames(const QStringList &files);

// The services of KavPgServiceFiles().
QStringList KavFindPgServices();

// ---------------------------------------------------------------- history

// One logon as the history keeps it: who, and where. Never the password.
struct KavLogonHistoryEntry
{
    QString user;
    QString database;
    bool operator==(const KavLogonHistoryEntry &o) const
    {
        return user.compare(o.user, Qt::CaseInsensitive) == 0 && database == o.database;
    }
    // "user@database"
    QString displayText() const;
};

// The logon history under the settings key "Software/KAV/LogonHistory", most
// recent first, at most MaxEntries entries.
class TKavLogonHistory
{
public:
    static constexpr int MaxEntries = 10;
    static QString settingsKey() { return QStringLiteral("Software/KAV/LogonHistory"); }

    // Reads the stored history.
    static QList<KavLogonHistoryEntry> Load();
    // Puts the logon first (removing an equal older entry) and stores the
    // history. Whatever else was stored under the key (e.g. a password left
    // there by an older program) is removed with it.
    static void Add(const QString &user, const QString &database);
    static void Clear();
};

// ---------------------------------------------------------------- password change

// The SCRAM-SHA-256 verifier PostgreSQL keeps for a password
// ("SCRAM-SHA-256$<iterations>:<salt>$<StoredKey>:<ServerKey>", base64 parts).
// The password is prepared as libpq prepares it when logging on (SASLprep: NFKC,
// non-ASCII spaces mapped to a space, ignorable characters removed).
QString KavScramSha256Verifier(const QString &password, const QByteArray &salt,
                               int iterations = 4096);

// Sets a new password for the logged-on user of `session`. Only a verifier of
// the password is sent (ALTER ROLE CURRENT_USER PASSWORD '<verifier>'), so the
// password itself appears in no statement, trace or server log. The change is
// committed at once; the session must have no open transaction. Throws
// EKavError for an empty password or one with control characters, and
// DatabaseError when the server refuses.
void KavChangePassword(PgSession &session, const QString &newPassword);

} // namespace kav
