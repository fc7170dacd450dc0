#pragma once

// The logon dialog: user name, password and database (the libpq services found
// on this machine, or any "host[:port]/dbname" typed in), with the logon
// history and a password change. A failed logon leaves the dialog open with
// the server's reason, so the user can correct and try again.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kav {

class PgSession;
struct LogonData;

// Old password, new password and its verification.
class TKavChangePasswordDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TKavChangePasswordDialog(QWidget *parent = nullptr);

    void SetOldPassword(const QString &password);
    QString OldPassword() const;
    QString NewPassword() const;

private:
    void tryAccept();

    QLineEdit *m_old;
    QLineEdit *m_new;
    QLineEdit *m_verification;
    QLabel *m_error;
};

class TKavLogonDialog : public QDialog
{
    Q_OBJECT
public:
    // Shows the session's user and database; the password field starts empty
    // (left empty, libpq takes the password from its password file or environment).
    explicit TKavLogonDialog(PgSession &session, QWidget *parent = nullptr);
    ~TKavLogonDialog() override;

    // The logon the fields describe.
    LogonData EnteredLogon() const;

    // Logs on with the fields (OK does this): closes the dialog when connected,
    // otherwise shows why and stays open. Answers whether it connected.
    bool TryLogon();
    // Asks for the old and new password, logs on with the old one, changes
    // it, and logs on again with the new one.
    bool ChangePassword();
    // The same with the passwords given (the change dialog's answer).
    bool ChangePasswordTo(const QString &oldPassword, const QString &newPassword);

    // What the user sees of the last failure (empty after a success).
    QString ErrorText() const;
    // Shows why a logon failed (a logon tried before the dialog opened).
    void ShowFailure(const QString &Reason);

    void reject() override;

private:
    void fillFromHistory(int index);
    bool connectWith(const LogonData &logon);
    void showError(const QString &text);

    PgSession &m_session;
    QString m_originalUser;
    QString m_originalDatabase;
    QString m_originalPassword;
    QComboBox *m_history;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QComboBox *m_database;
    QLabel *m_error;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    QPushButton *m_changePassword;
};

// Shows the logon dialog for the session modally; true when it connected.
// Reason, when not empty, is why the logon before it failed: the dialog
// opens with it, so the user knows what to correct or wait for.
bool KavExecuteLogonDialog(PgSession &session, QWidget *parent = nullptr,
                           const QString &reason = QString());

// Makes KavExecuteLogonDialog the logon dialog of IKavDBServices::ShowLogonDialog.
void KavInstallLogonDialog();

} // namespace kav
