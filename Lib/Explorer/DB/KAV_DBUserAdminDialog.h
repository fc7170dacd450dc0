#pragma once

// "Brukere og grupper": the window from which an administrator adds a user
// (user name, name, password twice, the roles besides reading, the groups) or
// a group (name, members). Each "Legg til" makes one server call, committed at
// once (KAV_DBUserAdmin.h); the lists are read again after it, so a new user
// can be put in a new group at once and the other way round. What the server
// refuses is shown with its message and the fields keep what was typed.
// Opened from the explorer's tool "Brukere og grupper", which the main window
// offers administrators only; the server refuses everybody else anyway.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace kav {

class PgSession;

class TKavDBUserAdminDialog : public QDialog
{
    Q_OBJECT

public:
    // The session is not owned and must outlive the window; it must have no
    // open transaction when a "Legg til" runs. Reads the choices at once.
    TKavDBUserAdminDialog(PgSession *Session, QWidget *Parent = nullptr);
    ~TKavDBUserAdminDialog() override;

    // Reads the roles, users and groups again, keeping what is checked.
    void ReadChoices();

    QTabWidget *Tabs() const { return m_tabs; }
    QLineEdit *UserNameEdit() const { return m_userName; }
    QLineEdit *NameEdit() const { return m_name; }
    QLineEdit *PasswordEdit() const { return m_password; }
    QLineEdit *RepeatEdit() const { return m_repeat; }
    // Checkable: the roles (the first, reading, always checked and fixed),
    // with the role's name as the item's data (Qt::UserRole).
    QListWidget *RoleList() const { return m_roles; }
    // Checkable: every group, its id as data.
    QListWidget *GroupList() const { return m_groups; }
    QPushButton *AddUserButton() const { return m_addUser; }
    QLineEdit *GroupNameEdit() const { return m_groupName; }
    // Checkable: every registered user, his user name as data.
    QListWidget *MemberList() const { return m_members; }
    QPushButton *AddGroupButton() const { return m_addGroup; }
    // What the last "Legg til" made.
    QLabel *StatusLabel() const { return m_status; }

private:
    void addUser();
    void addGroup();

    PgSession *m_session;
    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_userName = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_repeat = nullptr;
    QListWidget *m_roles = nullptr;
    QListWidget *m_groups = nullptr;
    QPushButton *m_addUser = nullptr;
    QLineEdit *m_groupName = nullptr;
    QListWidget *m_members = nullptr;
    QPushButton *m_addGroup = nullptr;
    QLabel *m_status = nullptr;
};

// Runs the window modally on the session.
void KavShowDBUserAdminDialog(QWidget *Parent, PgSession &Session);

} // namespace kav
