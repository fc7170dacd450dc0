#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace kav {

class PgSession;

// Per-user settings of the client, kept in the database by the server
// package Pk_register so that they follow the user from machine to machine.
// Every operation is one call of the package on the register's session; the
// register neither commits nor rolls back (the session's next commit, or its
// normal logoff, makes writes permanent). Server errors pass unchanged.
class IKav_DBregister
{
public:
    virtual ~IKav_DBregister() = default;
    virtual PgSession *GetSession() const = 0;
    virtual void SetSession(PgSession *session) = 0;
    virtual bool egenskapExist(const QString &key) = 0;
    virtual QString ReadAsString(const QString &key) = 0;
    virtual int ReadAsInteger(const QString &key) = 0;
    virtual bool ReadAsBoolean(const QString &key) = 0;
    // Several keys in one round trip: for each key of `strings` and of
    // `booleans` that the user has a value under, the value as ReadAsString
    // and ReadAsBoolean read it (a QString, a bool); a key without one is
    // left out. A value that cannot be read fails the whole read.
    virtual QHash<QString, QVariant> ReadExisting(const QStringList &strings,
                                                  const QStringList &booleans) = 0;
    virtual void writeAsString(const QString &key, const QString &value) = 0;
    virtual void writeAsInteger(const QString &key, int value) = 0;
    virtual void writeAsBoolean(const QString &key, bool value) = 0;
    virtual void deleteFromRegister(const QString &key) = 0;
};

using IKav_DBregisterPtr = std::shared_ptr<IKav_DBregister>;

} // namespace kav
