#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace kav {

// A call of a server package routine. A package P is a PostgreSQL schema `p`
// holding one function or procedure per routine; names fold to lower case
// unless written in double quotes. The session looks the routine up in the
// catalog once (cached per connection) to know whether it is a function
// ("select p.f(...)") or a procedure ("call p.proc(...)") and which of its
// parameters are OUT.
//
// Arguments are positional or named (not mixed). As in Oracle, positional
// arguments cover OUT parameters too: the value given at an OUT position is
// ignored and the OUT value comes back in the result under that parameter's
// name. Named arguments need not name OUT parameters; all OUT values come back.
//
//   ServerCall c("kav_role_admin", "get_enabled_roles");
//   QString roles = session.call(c).outValue("result").toString();
//
//   ServerCall p("lister__pakke", "lagre_liste");
//   p.arg("p_navn", name).arg("p_katalog", folderId);
//   session.call(p);
//
// Result: PgResult::outValue("result") is a function's return value (NULL for
// void); other OUT values are under their parameter names. A set-returning
// function's rows are the result's rows. A call opens a transaction unless
// setReadOnly(true) (see PgSession's transaction rule).
class ServerCall
{
public:
    ServerCall(QString package, QString routine, QString origin = QString());

    ServerCall &arg(const QVariant &value);                      // positional
    ServerCall &arg(const QString &name, const QVariant &value); // named: p => value
    ServerCall &setReadOnly(bool on)
    {
        m_readOnly = on;
        return *this;
    }
    ServerCall &setOrigin(QString origin)
    {
        m_origin = std::move(origin);
        return *this;
    }
    // Replaces the value of the argument at `index` (its name stays).
    ServerCall &setArgValue(int index, const QVariant &value)
    {
        m_args[index].value = value;
        return *this;
    }

    struct Arg
    {
        QString name; // lower case; empty for positional
        QVariant value;
    };
    const QString &package() const { return m_package; }
    const QString &routine() const { return m_routine; }
    const QString &origin() const { return m_origin; }
    const QList<Arg> &args() const { return m_args; }
    bool readOnly() const { return m_readOnly; }

private:
    QString m_package;
    QString m_routine;
    QString m_origin;
    QList<Arg> m_args;
    bool m_readOnly = false;
};

} // namespace kav
