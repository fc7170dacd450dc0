#pragma once

// Users and groups, for administrators: what the window "Brukere og grupper"
// reads and the two server calls it makes (kav_brukar_admin). A new user is a
// login role with kav_les and the roles chosen, a row of the saved lists'
// user register with his groups, and his own saved-list root, all made by
// one call and committed at once. The password leaves the client only as a
// SCRAM-SHA-256 verifier, and the trace shows that as "***".

#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

class PgSession;

struct TKavUserAdminRole
{
    QString Role; // the role's name
    QString Description;
};
struct TKavUserAdminUser
{
    QString UserName;
    QString Name;
};
struct TKavUserAdminGroup
{
    int GroupId = 0;
    QString Name;
};
// What the window offers: the roles a user may be given besides kav_les,
// every registered user and every group, each in the order shown.
struct TKavUserAdminChoices
{
    QList<TKavUserAdminRole> Roles;
    QList<TKavUserAdminUser> Users;
    QList<TKavUserAdminGroup> Groups;
};
TKavUserAdminChoices KavReadUserAdminChoices(PgSession &Session);

struct TKavNewUser
{
    QString UserName;
    QString Name;
    QString Password;
    QStringList Roles;
    QList<int> Groups;
};
// The checks the window makes before it sends anything: an empty text when
// the user may be sent, else what is wrong ("Passordene er ikke like" when
// Repeated differs).
QString KavCheckNewUser(const TKavNewUser &User, const QString &Repeated);
// Makes the user (kav_brukar_admin.ny_brukar) and commits; answers his root
// directory. The session must have no open transaction; a refusal rolls back
// and passes on (DatabaseError with the server's message).
int KavCreateUser(PgSession &Session, const TKavNewUser &User);
// Makes a group of registered users (kav_brukar_admin.ny_gruppe) and
// commits; answers its id.
int KavCreateGroup(PgSession &Session, const QString &Name, const QStringList &Users);

} // namespace kav
