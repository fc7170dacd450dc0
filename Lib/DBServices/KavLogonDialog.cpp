/*
 * Builds and runs the logon dialog and its password-change dialog over a PgSession. The logon
 * dialog keeps the session's logon from when it opened. OK, history picks and the password change
 * all end in connectWith: it disconnects, sets the new logon, connects, and shows any exception's
 * text in the red label through showError. A successful logon records user and database in
 * TKavLogonHistory, clears the password field and accepts. Cancel puts the original logon back
 * when the session is not connected. KavInstallLogonDialog registers KavExecuteLogonDialog as the
 * handler that opens the dialog when a session needs a logon.
 */
#include "Lib/DBServices/KavLogonDialog.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/DBServices/KavLogonSupport.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/DoaNLS.h"
#include "Platform/KavErrorText.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

namespace kav {

namespace {

QLineEdit *passwordEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// Hidden until showError or tryAccept gives it text; plain text, so a server message with markup
// is shown as typed.
QLabel *errorLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("errorLabel"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    label->hide();
    return label;
}

// The user sees which database he logs on to: the field is as wide as the
// name (a socket folder's path may be long), up to two thirds of the screen,
// and the whole name is its tooltip.
void fitDatabase(QComboBox *database, const QString &text)
{
    database->setToolTip(text);
    const QFontMetrics metrics = database->fontMetrics();
    QStyleOptionComboBox option;
    option.initFrom(database);
    option.editable = true;
    // Two average characters of slack keep the end of the name clear of the frame. For example, a
    // 300 px name at 7 px per character asks for 314 px of text, and the style then adds the frame
    // and the arrow.
    const QSize contents(metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth(),
                         metrics.height());
    int wanted = database->style()
                     ->sizeFromContents(QStyle::CT_ComboBox, &option, contents, database)
                     .width();
    // With 1920 px of available screen width, the width is capped at 1280 px; the tooltip still
    // shows the whole name.
    if (const QScreen *shown = database->screen())
        wanted = qMin(wanted, shown->availableGeometry().width() * 2 / 3);
    database->setMinimumWidth(wanted);
}

} // namespace

// ---------------------------------------------------------------- TKavChangePasswordDialog

TKavChangePasswordDialog::TKavChangePasswordDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(DoaTextFor(DoaText::ChangePasswordCaption));
    m_old = passwordEdit(this, "oldPassword");
    m_new = passwordEdit(this, "newPassword");
    m_verification = passwordEdit(this, "verification");
    m_error = errorLabel(this);

    auto *form = new QFormLayout;
    form->addRow(DoaTextFor(DoaText::OldPassword), m_old);
    form->addRow(DoaTextFor(DoaText::NewPassword), m_new);
    form->addRow(DoaTextFor(DoaText::Verification), m_verification);

    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(DoaTextFor(DoaText::OK), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto *cancel = buttons->addButton(DoaTextFor(DoaText::Cancel), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(ok, &QPushButton::clicked, this, &TKavChangePasswordDialog::tryAccept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
}

void TKavChangePasswordDialog::SetOldPassword(const QString &password)
{
    m_old->setText(password);
}

QString TKavChangePasswordDialog::OldPassword() const
{
    return m_old->text();
}

QString TKavChangePasswordDialog::NewPassword() const
{
    return m_new->text();
}

// Stays open on a mismatch, so OldPassword and NewPassword are read only after the two new entries
// agreed. The verification is cleared, and the user retypes only that field.
void TKavChangePasswordDialog::tryAccept()
{
    if (m_new->text() != m_verification->text()) {
        m_error->setText(DoaTextFor(DoaText::VerificationFailed));
        m_error->show();
        m_verification->clear();
        m_verification->setFocus();
        return;
    }
    accept();
}

// ---------------------------------------------------------------- TKavLogonDialog

TKavLogonDialog::TKavLogonDialog(PgSession &session, QWidget *parent)
    : QDialog(parent), m_session(session)
{
    setWindowTitle(DoaTextFor(DoaText::LogonCaption));
    setMinimumWidth(360);
    // The originals are kept so that reject can restore them after connectWith has set a logon
    // that failed.
    const LogonData &logon = session.logon();
    m_originalUser = logon.user;
    m_originalDatabase = logon.database;
    m_originalPassword = logon.password;

    m_history = new QComboBox(this);
    m_history->setObjectName(QStringLiteral("history"));
    // The empty first row leaves no history entry preselected. Its item data is empty, so
    // fillFromHistory ignores it.
    m_history->addItem(QString());
    for (const KavLogonHistoryEntry &e : TKavLogonHistory::Load())
        m_history->addItem(e.displayText(), QStringList{e.user, e.database});

    m_user = new QLineEdit(logon.user, this);
    m_user->setObjectName(QStringLiteral("username"));
    m_password = passwordEdit(this, "password");
    m_database = new QComboBox(this);
    m_database->setObjectName(QStringLiteral("database"));
    m_database->setEditable(true);
    // Typed addresses stay out of the service list; the field's text is used as it stands.
    m_database->setInsertPolicy(QComboBox::NoInsert);
    m_database->addItems(KavFindPgServices());
    m_database->setEditText(logon.database);
    fitDatabase(m_database, logon.database);
    // Refits the width as the user types or picks, so a longer name stays fully visible.
    connect(m_database, &QComboBox::editTextChanged, this,
            [this](const QString &text) { fitDatabase(m_database, text); });
    m_error = errorLabel(this);

    auto *form = new QFormLayout;
    form->addRow(DoaTextFor(DoaText::LogonHistory), m_history);
    form->addRow(DoaTextFor(DoaText::Username), m_user);
    form->addRow(DoaTextFor(DoaText::Password), m_password);
    form->addRow(DoaTextFor(DoaText::Database), m_database);

    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(DoaTextFor(DoaText::OK), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    m_cancel = buttons->addButton(DoaTextFor(DoaText::Cancel), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_changePassword = buttons->addButton(DoaTextFor(DoaText::ChangePasswordCaption),
                                          QDialogButtonBox::ActionRole);
    m_changePassword->setObjectName(QStringLiteral("changePasswordButton"));
    connect(m_ok, &QPushButton::clicked, this, [this] { TryLogon(); });
    connect(m_cancel, &QPushButton::clicked, this, &TKavLogonDialog::reject);
    connect(m_changePassword, &QPushButton::clicked, this, [this] { ChangePassword(); });
    // activated fires only on a user's choice, not on setCurrentIndex, so building the list fills
    // no fields.
    connect(m_history, &QComboBox::activated, this, &TKavLogonDialog::fillFromHistory);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addWidget(buttons);

    (logon.user.isEmpty() ? m_user : m_password)->setFocus();
}

TKavLogonDialog::~TKavLogonDialog() = default;

LogonData TKavLogonDialog::EnteredLogon() const
{
    LogonData logon;
    // User and database are trimmed; the password is not, because spaces can be part of it.
    logon.user = m_user->text().trimmed();
    logon.password = m_password->text();
    logon.database = m_database->currentText().trimmed();
    return logon;
}

QString TKavLogonDialog::ErrorText() const
{
    // Reads the label's own visibility relative to the dialog, so it works before the dialog is
    // shown. An empty text hides the label, which makes the answer empty.
    return m_error->isVisibleTo(const_cast<TKavLogonDialog *>(this)) ? m_error->text() : QString();
}

void TKavLogonDialog::ShowFailure(const QString &Reason)
{
    showError(Reason);
}

void TKavLogonDialog::showError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    // The reason wraps to more lines than the dialog had room for: it grows,
    // or the user would read the first line only.
    if (text.isEmpty() || !isVisible())
        return;
    // Lays out the new label text now, so the height asked for on the next line counts its wrapped
    // lines.
    layout()->activate();
    const int needed = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    if (needed > height())
        resize(width(), needed);
}

void TKavLogonDialog::fillFromHistory(int index)
{
    const QStringList parts = m_history->itemData(index).toStringList();
    if (parts.size() != 2)
        return;
    m_user->setText(parts[0]);
    // The password is cleared because the history never holds one, and focus goes there for typing
    // it.
    m_database->setEditText(parts[1]);
    m_password->clear();
    m_password->setFocus();
}

bool TKavLogonDialog::connectWith(const LogonData &logon)
{
    try {
        TKavWait wait = TKavWaitManager::CreateWait();
        // After a failure the session is left disconnected with the attempted logon set; reject
        // relies on isConnected to restore the original.
        if (m_session.isConnected())
            m_session.disconnect();
        m_session.setLogon(logon);
        m_session.connect();
        return true;
    } catch (const std::exception &e) {
        showError(KavErrorText(e));
    }
    return false;
}

bool TKavLogonDialog::TryLogon()
{
    // Clears an earlier reason first, so ErrorText is empty after a success.
    showError(QString());
    const LogonData logon = EnteredLogon();
    if (logon.user.isEmpty()) {
        // Shows, for example, "Username?" when the field is empty or only spaces, and no
        // connection is tried.
        showError(DoaTextFor(DoaText::Username) + QStringLiteral("?"));
        m_user->setFocus();
        return false;
    }
    if (!connectWith(logon)) {
        // Selected, so the next typing replaces the wrong password.
        m_password->selectAll();
        m_password->setFocus();
        return false;
    }
    // Recorded only after a successful connect, and without the password.
    TKavLogonHistory::Add(logon.user, logon.database);
    m_password->clear();
    accept();
    return true;
}

bool TKavLogonDialog::ChangePassword()
{
    showError(QString());
    TKavChangePasswordDialog dialog(this);
    // Starts the change dialog with whatever is typed as the password, which the user may
    // overwrite.
    dialog.SetOldPassword(m_password->text());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return ChangePasswordTo(dialog.OldPassword(), dialog.NewPassword());
}

bool TKavLogonDialog::ChangePasswordTo(const QString &oldPassword, const QString &newPassword)
{
    showError(QString());
    // Uses the user and database from the fields and only takes the password from the change
    // dialog.
    LogonData logon = EnteredLogon();
    logon.password = oldPassword;
    // KavChangePassword alters CURRENT_USER, so the session must first be logged on as that user
    // with the old password.
    if (!connectWith(logon))
        return false;
    try {
        TKavWait wait = TKavWaitManager::CreateWait();
        KavChangePassword(m_session, newPassword);
    } catch (const EKavError &e) {
        // Shows the message of an EKavError, for example an empty or unusable password rejected
        // before anything is sent.
        showError(e.message());
        return false;
    }
    // Log on again, so the session (and every clone of it) carries the new password.
    logon.password = newPassword;
    if (!connectWith(logon))
        return false;
    TKavLogonHistory::Add(logon.user, logon.database);
    m_password->clear();
    accept();
    return true;
}

void TKavLogonDialog::reject()
{
    // A cancelled logon leaves the session's logon as it was.
    if (!m_session.isConnected()) {
        LogonData original;
        original.user = m_originalUser;
        original.password = m_originalPassword;
        original.database = m_originalDatabase;
        m_session.setLogon(original);
    }
    // A password typed into a dialog that was cancelled is not left in the field.
    m_password->clear();
    QDialog::reject();
}

bool KavExecuteLogonDialog(PgSession &session, QWidget *parent, const QString &reason)
{
    TKavLogonDialog dialog(session, parent);
    // An empty reason hides the label, so the dialog opens without an error.
    dialog.ShowFailure(reason);
    dialog.exec();
    // The answer comes from the session rather than from exec, so a logon made through the
    // password change also counts.
    return session.isConnected();
}

void KavInstallLogonDialog()
{
    setKavLogonDialogHandler([](PgSession &session, const QString &reason) {
        // No parent widget, so the dialog is not tied to any window.
        return KavExecuteLogonDialog(session, nullptr, reason);
    });
}

} // namespace kav
