/*
 * Builds and runs the modal window in which a user or a group is added on a database session, with
 * one tab for each. The constructor lays out both tabs, connects the two add buttons to addUser
 * and addGroup, and fills the three checkable lists through ReadChoices. Each add step first
 * collects the fields and the checked item data, then makes one server call. On success it clears
 * that tab's inputs and calls ReadChoices again, so the new user or group appears in the other
 * tab's list while the checks of the other tab are kept.
 */
#include "Lib/Explorer/DB/KAV_DBUserAdminDialog.h"

#include "Lib/Explorer/DB/KAV_DBUserAdmin.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kav {

namespace {

// Shows Text in a modal error dialog through the shared dialog presenter.
void showError(const QString &Text)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, Text));
}

// The data of the checked items.
QVariantList checkedOf(const QListWidget *List)
{
    // Walks the items in list order, so the result follows the displayed order; an empty list or
    // one with nothing checked gives an empty list.
    QVariantList out;
    for (int i = 0; i < List->count(); ++i)
        if (List->item(i)->checkState() == Qt::Checked)
            out << List->item(i)->data(Qt::UserRole);
    return out;
}

// The item is appended to List, which owns it; it is enabled and user-checkable, with Data stored
// under Qt::UserRole so checkedOf can read it back.
QListWidgetItem *checkable(QListWidget *List, const QString &Text, const QVariant &Data,
                           bool Checked)
{
    auto *item = new QListWidgetItem(Text, List);
    item->setData(Qt::UserRole, Data);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

TKavDBUserAdminDialog::TKavDBUserAdminDialog(PgSession *Session, QWidget *Parent)
    : QDialog(Parent), m_session(Session)
{
    KAV_ASSERT(Session, "TKavDBUserAdminDialog: no session");
    setWindowTitle(QStringLiteral("Brukere og grupper"));
    setObjectName(QStringLiteral("DBUserAdminDialog"));
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);

    auto *userPage = new QWidget(m_tabs);
    auto *userForm = new QFormLayout(userPage);
    m_userName = new QLineEdit(userPage);
    m_userName->setMaxLength(63);
    m_userName->setPlaceholderText(QStringLiteral("små bokstaver, sifre og _"));
    m_name = new QLineEdit(userPage);
    m_name->setMaxLength(200);
    m_password = new QLineEdit(userPage);
    m_password->setEchoMode(QLineEdit::Password);
    m_repeat = new QLineEdit(userPage);
    m_repeat->setEchoMode(QLineEdit::Password);
    m_roles = new QListWidget(userPage);
    m_groups = new QListWidget(userPage);
    m_addUser = new QPushButton(QStringLiteral("Legg til bruker"), userPage);
    userForm->addRow(QStringLiteral("&Brukernavn:"), m_userName);
    userForm->addRow(QStringLiteral("&Navn:"), m_name);
    userForm->addRow(QStringLiteral("&Passord:"), m_password);
    userForm->addRow(QStringLiteral("&Gjenta passord:"), m_repeat);
    userForm->addRow(QStringLiteral("&Roller:"), m_roles);
    userForm->addRow(QStringLiteral("G&rupper:"), m_groups);
    userForm->addRow(QString(), m_addUser);
    m_tabs->addTab(userPage, QStringLiteral("Ny bruker"));

    auto *groupPage = new QWidget(m_tabs);
    auto *groupForm = new QFormLayout(groupPage);
    m_groupName = new QLineEdit(groupPage);
    m_groupName->setMaxLength(200);
    m_members = new QListWidget(groupPage);
    m_addGroup = new QPushButton(QStringLiteral("Legg til gruppe"), groupPage);
    groupForm->addRow(QStringLiteral("N&avn:"), m_groupName);
    groupForm->addRow(QStringLiteral("&Medlemmer:"), m_members);
    groupForm->addRow(QString(), m_addGroup);
    m_tabs->addTab(groupPage, QStringLiteral("Ny gruppe"));

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Lukk"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_addUser, &QPushButton::clicked, this, &TKavDBUserAdminDialog::addUser);
    connect(m_addGroup, &QPushButton::clicked, this, &TKavDBUserAdminDialog::addGroup);
    // Runs last, after every list widget exists, because ReadChoices reads the checks of all three
    // lists before clearing them.
    ReadChoices();
}

TKavDBUserAdminDialog::~TKavDBUserAdminDialog() = default;

void TKavDBUserAdminDialog::ReadChoices()
{
    // The checked values are saved as strings before the lists are cleared. Roles and user names
    // compare directly; group ids are stored as int data, so they are compared through
    // QString::number. For example, id 7 becomes "7" both ways.
    const TKavUserAdminChoices choices = KavReadUserAdminChoices(*m_session);
    auto keep = [](const QListWidget *List) {
        QSet<QString> checked;
        for (const QVariant &v : checkedOf(List))
            checked.insert(v.toString());
        return checked;
    };
    const QSet<QString> roles = keep(m_roles), groups = keep(m_groups), members = keep(m_members);
    m_roles->clear();
    QListWidgetItem *reading = checkable(m_roles, QStringLiteral("Kan lese (alle brukere)"),
                                         QStringLiteral("kav_les"), true);
    // Leaving out Qt::ItemIsEnabled means the user cannot toggle the item, so it stays checked;
    // addUser drops "kav_les" from the roles it sends.
    reading->setFlags(Qt::ItemIsUserCheckable); // always given: shown checked, not to be changed
    for (const TKavUserAdminRole &r : choices.Roles)
        checkable(m_roles, r.Description, r.Role, roles.contains(r.Role));
    m_groups->clear();
    for (const TKavUserAdminGroup &g : choices.Groups)
        checkable(m_groups, g.Name, g.GroupId, groups.contains(QString::number(g.GroupId)));
    m_members->clear();
    for (const TKavUserAdminUser &u : choices.Users)
        checkable(m_members, QStringLiteral("%1 (%2)").arg(u.Name, u.UserName), u.UserName,
                  members.contains(u.UserName));
}

void TKavDBUserAdminDialog::addUser()
{
    TKavNewUser user;
    user.UserName = m_userName->text().trimmed();
    user.Name = m_name->text().trimmed();
    user.Password = m_password->text();
    for (const QVariant &v : checkedOf(m_roles))
        if (v.toString() != QStringLiteral("kav_les"))
            user.Roles << v.toString();
    for (const QVariant &v : checkedOf(m_groups))
        user.Groups << v.toInt();
    // The repeated password is checked here, together with the rest. A non-empty message stops the
    // add before any server call, and all fields keep what was typed.
    const QString problem = KavCheckNewUser(user, m_repeat->text());
    if (!problem.isEmpty()) {
        showError(problem);
        return;
    }
    // An EKavAbort ends the add with no message. Any other std::exception is shown with its reason
    // text. In both cases the inputs are left as typed.
    try {
        KavCreateUser(*m_session, user);
    } catch (const EKavAbort &) {
        return;
    } catch (const std::exception &e) {
        showError(QStringLiteral("Kan ikke legge til brukeren: ") + KavReasonText(e));
        return;
    }
    m_status->setText(QStringLiteral("Brukeren «%1» er lagt til.").arg(user.UserName));
    m_userName->clear();
    m_name->clear();
    m_password->clear();
    m_repeat->clear();
    // Starts at 1 so the fixed reading item at row 0 stays checked. Because the roles and groups
    // are unchecked before ReadChoices, only the member checks of the group tab survive the
    // reread.
    for (int i = 1; i < m_roles->count(); ++i)
        m_roles->item(i)->setCheckState(Qt::Unchecked);
    for (int i = 0; i < m_groups->count(); ++i)
        m_groups->item(i)->setCheckState(Qt::Unchecked);
    ReadChoices();
}

void TKavDBUserAdminDialog::addGroup()
{
    const QString name = m_groupName->text().trimmed();
    // A name that is empty after trimming is refused before any server call.
    if (name.isEmpty()) {
        showError(QStringLiteral("Gruppen må ha et navn."));
        return;
    }
    QStringList members;
    for (const QVariant &v : checkedOf(m_members))
        members << v.toString();
    try {
        KavCreateGroup(*m_session, name, members);
    } catch (const EKavAbort &) {
        return;
    } catch (const std::exception &e) {
        showError(QStringLiteral("Kan ikke legge til gruppen: ") + KavReasonText(e));
        return;
    }
    m_status->setText(QStringLiteral("Gruppen «%1» er lagt til.").arg(name));
    m_groupName->clear();
    for (int i = 0; i < m_members->count(); ++i)
        m_members->item(i)->setCheckState(Qt::Unchecked);
    // Rereads so the new group shows up in the user tab's group list, while the role and group
    // checks there are kept.
    ReadChoices();
}

void KavShowDBUserAdminDialog(QWidget *Parent, PgSession &Session)
{
    // The dialog lives on the stack and exec blocks until it is closed, so the session reference
    // only has to stay valid during this call.
    TKavDBUserAdminDialog dialog(&Session, Parent);
    dialog.exec();
}

} // namespace kav
