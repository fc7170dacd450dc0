/*
 * Declares the register implementation over a PgSession pointer that the class never deletes and
 * that may stay null until SetSession. Every package operation goes through the private call(),
 * which throws before sending when the pointer is null.
 */
#pragma once

#include "Lib/Services/Kav_DBregister.h"

namespace kav {

class PgResult;
class ServerCall;

// The settings register over the package "Pk_register" (positional arguments).
class TKav_DBregister : public IKav_DBregister
{
public:
    TKav_DBregister() = default;
    // The session can be given here or later through SetSession.
    explicit TKav_DBregister(PgSession *session) : m_session(session) {}

    PgSession *GetSession() const override { return m_session; }
    void SetSession(PgSession *session) override { m_session = session; }
    bool egenskapExist(const QString &key) override;
    QString ReadAsString(const QString &key) override;
    int ReadAsInteger(const QString &key) override;
    bool ReadAsBoolean(const QString &key) override;
    QHash<QString, QVariant> ReadExisting(const QStringList &strings,
                                          const QStringList &booleans) override;
    void writeAsString(const QString &key, const QString &value) override;
    void writeAsInteger(const QString &key, int value) override;
    void writeAsBoolean(const QString &key, bool value) override;
    void deleteFromRegister(const QString &key) override;

private:
    // Single path to the session for the package routines; it throws NotConnected when m_session
    // is null.
    PgResult call(const ServerCall &call);

    // Null until a session is given; each operation then fails before contacting the server.
    PgSession *m_session = nullptr;
};

} // namespace kav
