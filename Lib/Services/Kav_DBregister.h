#pragma once

#include <QString>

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
    virtual void writeAsString(const QString &key, const QString &value) = 0;
    virtual void writeAsInteger(const QString &key, int value) = 0;
    virtual void writeAsBoolean(const QString &key, bool value) = 0;
    virtual void deleteFromRegister(const QString &key) = 0;
};

using IKav_DBregisterPtr = std::shared_ptr<IKav_DBregister>;

} // namespace kav
