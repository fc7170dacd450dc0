/*
 * Supplies the widget-free parts of the logon: the libpq service names, the logon history and the
 * password change. KavPgServiceFiles resolves the two service-file paths from the environment, and
 * KavReadPgServiceNames collects their section names. TKavLogonHistory keeps user and database
 * pairs in QSettings, and Add rewrites the whole array from Load's list each time.
 * KavChangePassword checks the new password and draws a random salt. It builds a SCRAM-SHA-256
 * verifier through saslPrep and PBKDF2-HMAC-SHA-256, then sends only that verifier in ALTER ROLE
 * inside a transaction.
 */
#include "Lib/DBServices/KavLogonSupport.h"

#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QTextStream>

namespace kav {

// ---------------------------------------------------------------- services

QStringList KavPgServiceFiles()
{
    QStringList files;
    // An empty variable counts as unset, as does an unset one.
    const QString userFile = qEnvironmentVariable("PGSERVICEFILE");
    files << (userFile.isEmpty() ? QDir::home().filePath(QStringLiteral(".pg_service.conf"))
                                 : userFile);
    const QString sysConfDir = qEnvironmentVariable("PGSYSCONFDIR");
    files << QDir(sysConfDir.isEmpty() ? QStringLiteral("/etc/postgresql-common") : sysConfDir)
                 .filePath(QStringLiteral("pg_service.conf"));
    return files;
}

QStringList KavReadPgServiceNames(const QStringList &files)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(']')))
                continue;
            // "[ main ]" gives "main". "[]" gives an empty name and is skipped, and a name already
            // seen in an earlier file keeps its first position.
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (!name.isEmpty() && !seen.contains(name)) {
                seen.insert(name);
                names << name;
            }
        }
    }
    return names;
}

QStringList KavFindPgServices()
{
    return KavReadPgServiceNames(KavPgServiceFiles());
}

// ---------------------------------------------------------------- history

QString KavLogonHistoryEntry::displayText() const
{
    return user + QLatin1Char('@') + database;
}

QList<KavLogonHistoryEntry> TKavLogonHistory::Load()
{
    QSettings settings;
    QList<KavLogonHistoryEntry> entries;
    const int n = settings.beginReadArray(settingsKey());
    // At most MaxEntries entries are read, even if more are stored. Entries without a user and
    // repeats are skipped, with users compared case-insensitively.
    for (int i = 0; i < n && entries.size() < MaxEntries; ++i) {
        settings.setArrayIndex(i);
        KavLogonHistoryEntry e{settings.value(QStringLiteral("user")).toString(),
                               settings.value(QStringLiteral("database")).toString()};
        if (!e.user.isEmpty() && !entries.contains(e))
            entries << e;
    }
    settings.endArray();
    return entries;
}

void TKavLogonHistory::Add(const QString &user, const QString &database)
{
    if (user.isEmpty())
        return;
    QList<KavLogonHistoryEntry> entries = Load();
    const KavLogonHistoryEntry entry{user, database};
    // operator== ignores the case of the user, so "Ann@db" replaces an older "ann@db" entry.
    entries.removeAll(entry);
    entries.prepend(entry);
    while (entries.size() > MaxEntries)
        entries.removeLast();

    QSettings settings;
    // The whole key is removed first, so nothing stored there before Add survives, including array
    // rows beyond the new size.
    settings.remove(settingsKey());
    settings.beginWriteArray(settingsKey(), int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("user"), entries[i].user);
        settings.setValue(QStringLiteral("database"), entries[i].database);
    }
    settings.endArray();
    settings.sync();
}

void TKavLogonHistory::Clear()
{
    QSettings settings;
    settings.remove(settingsKey());
    settings.sync();
}

// ---------------------------------------------------------------- password change

namespace {

// SASLprep as far as passwords need it: characters mapped to nothing are
// dropped, non-ASCII spaces become spaces, then NFKC.
QString saslPrep(const QString &password)
{
    QString mapped;
    mapped.reserve(password.size());
    for (const QChar c : password) {
        const char16_t u = c.unicode();
        const bool mappedToNothing = u == 0x00AD || u == 0x034F || u == 0x1806 ||
                                     (u >= 0x180B && u <= 0x180D) || (u >= 0x200B && u <= 0x200D) ||
                                     u == 0x2060 || (u >= 0xFE00 && u <= 0xFE0F) || u == 0xFEFF;
        if (mappedToNothing)
            continue;
        // ASCII spaces and tabs stay as they are; only spaces outside ASCII become ' '.
        if (u > 0x7F && c.isSpace())
            mapped += QLatin1Char(' ');
        else
            mapped += c;
    }
    return mapped.normalized(QString::NormalizationForm_KC);
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations)
{
    // Only the first block is needed, since HMAC-SHA-256 yields 32 bytes, the length of the key.
    // Its index 1 is appended to the salt as four big-endian bytes.
    QByteArray u = hmacSha256(password, salt + QByteArray("\x00\x00\x00\x01", 4));
    QByteArray result = u;
    // Each round takes U_i = HMAC(password, U_{i-1}) and XORs it into the result. With 1 iteration
    // the result is U_1; the default of 4096 iterations takes 4096 HMACs.
    for (int i = 1; i < iterations; ++i) {
        u = hmacSha256(password, u);
        for (int j = 0; j < result.size(); ++j)
            result[j] = char(result[j] ^ u[j]);
    }
    return result;
}

} // namespace

QString KavScramSha256Verifier(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray salted = pbkdf2Sha256(saslPrep(password).toUtf8(), salt, iterations);
    const QByteArray clientKey = hmacSha256(salted, QByteArrayLiteral("Client Key"));
    // The server keeps only a hash of the client key, plus the server key.
    const QByteArray storedKey = QCryptographicHash::hash(clientKey, QCryptographicHash::Sha256);
    const QByteArray serverKey = hmacSha256(salted, QByteArrayLiteral("Server Key"));
    // For example, with 4096 iterations this gives
    // "SCRAM-SHA-256$4096:<salt>$<StoredKey>:<ServerKey>", with each part base64.
    return QStringLiteral("SCRAM-SHA-256$%1:%2$%3:%4")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(storedKey.toBase64()),
             QString::fromLatin1(serverKey.toBase64()));
}

void KavChangePassword(PgSession &session, const QString &newPassword)
{
    if (newPassword.isEmpty())
        throw EKavError(QStringLiteral("Det nye passordet kan ikke være tomt."),
                        QStringLiteral("KavChangePassword"));
    // Checked before any contact with the server; the thrown EKavError is what the logon dialog
    // shows.
    for (const QChar c : newPassword)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Surrogate)
            throw EKavError(
                QStringLiteral("Det nye passordet inneholder tegn som ikke kan brukes."),
                QStringLiteral("KavChangePassword"));
    // 16 random bytes from the system generator, written as four 32-bit words.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()),
                                          salt.size() / 4);
    const QString verifier = KavScramSha256Verifier(newPassword, salt);
    // The verifier is base64 with "$" and ":" only, so it cannot end the literal.
    Q_ASSERT(!verifier.contains(QLatin1Char('\'')));
    session.transaction([&] {
        session.execute(
            SqlStatement(QStringLiteral("ALTER ROLE CURRENT_USER PASSWORD '%1'").arg(verifier),
                         QStringLiteral("KavChangePassword")));
    });
}

} // namespace kav
