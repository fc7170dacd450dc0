// The logon dialog on the offscreen platform, driven through its widgets,
// logging on to the real test server.

#include "tests/Lib/DBServices/DbServicesTestSupport.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/DBServices/KavLogonDialog.h"
#include "Lib/DBServices/KavLogonSupport.h"
#include "Platform/PgSession.h"
#include "tests/support/GuiTestHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Every helper and test reaches the server through this one shared instance, so logon database,
// roles and connections all come from the same test database.
TestDatabase &db()
{
    return TestDatabase::shared();
}

// A missing widget is recorded as a non-fatal failure that names it, and null is still returned;
// most callers use the result at once, and only the long-name test asserts on it first.
template<class T>
T *child(QWidget *dialog, const char *name)
{
    T *w = dialog->findChild<T *>(QLatin1String(name));
    EXPECT_TRUE(w) << name;
    return w;
}

// Clearing first makes the typed text replace the field rather than add to it; keyClicks sends
// real key events, so the dialog reacts as it would to a user typing.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

// The database combo is editable, so the name is typed into its line edit instead of chosen from
// the list; this drives the dialog's handling of typed names, such as the tooltip and widening
// checked in the long-name test.
void setDatabase(QWidget *dialog, const QString &database)
{
    auto *combo = child<QComboBox>(dialog, "database");
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), database);
}

// Fills user, password and database in that order, always with the shared database's logon
// database.
void enterLogon(QWidget *dialog, const QString &user, const QString &password)
{
    typeInto(child<QLineEdit>(dialog, "username"), user);
    typeInto(child<QLineEdit>(dialog, "password"), password);
    setDatabase(dialog, db().logonDatabase());
}

// isVisibleTo asks whether the label would show with the dialog, so text left in a hidden label
// counts as no error; with no error shown the result is an empty string.
QString errorShown(QWidget *dialog)
{
    auto *label = child<QLabel>(dialog, "errorLabel");
    return label->isVisibleTo(dialog) ? label->text() : QString();
}

// The logon history is cleared before and after each test, so entries added in one test never
// reach another; the wrong-password test relies on this when it expects exactly one entry.
class LogonDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { TKavLogonHistory::Clear(); }
    void TearDown() override { TKavLogonHistory::Clear(); }
};

} // namespace

TEST_F(LogonDialogTest, ShowsTheSessionsLogonInTheUsersLanguage)
{
    LogonData logon;
    logon.user = QStringLiteral("anne");
    // A password is given only so the test can check that the dialog leaves the password field
    // empty.
    logon.password = QStringLiteral("skal-ikke-vises");
    logon.database = QStringLiteral("museum");
    PgSession session(logon);
    TKavLogonDialog dialog(session);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Oracle-pålogging"));
    EXPECT_EQ(child<QLineEdit>(&dialog, "username")->text(), QStringLiteral("anne"));
    EXPECT_EQ(child<QLineEdit>(&dialog, "password")->text(), QString())
        << "a password is never shown";
    EXPECT_EQ(child<QLineEdit>(&dialog, "password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QComboBox>(&dialog, "database")->currentText(), QStringLiteral("museum"));
    EXPECT_EQ(child<QPushButton>(&dialog, "cancelButton")->text(), QStringLiteral("Avbryt"));
    EXPECT_EQ(child<QPushButton>(&dialog, "changePasswordButton")->text(),
              QStringLiteral("Forandre passord"));
}

TEST_F(LogonDialogTest, WrongPasswordKeepsTheDialogOpenUntilTheRightOne)
{
    // The role supplies a name and password that the test server accepts, used here for both the
    // failing and the succeeding attempt.
    TestRole role(db());
    PgSession session;
    TKavLogonDialog dialog(session);
    dialog.show();
    typeInto(child<QLineEdit>(&dialog, "username"), role.name());
    typeInto(child<QLineEdit>(&dialog, "password"), QStringLiteral("feil"));
    setDatabase(&dialog, db().logonDatabase());
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);

    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(session.isConnected());
    // The error names the user that failed, and the check after it looks for the typed wrong
    // password followed by a line break in the error text.
    EXPECT_TRUE(errorShown(&dialog).contains(role.name())) << errorShown(&dialog).toStdString();
    EXPECT_FALSE(errorShown(&dialog).contains(QStringLiteral("feil\n")));

    // Only the password is retyped; the user and database stay as they were after the failed
    // attempt.
    typeInto(child<QLineEdit>(&dialog, "password"), role.password());
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(session.logon().user, role.name());

    // The history has the logon, the settings file no password.
    const auto history = TKavLogonHistory::Load();
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].displayText(), role.name() + '@' + db().logonDatabase());
    // sync flushes pending settings to disk before the raw file is read, so the byte search covers
    // all that the dialog wrote.
    QSettings settings;
    settings.sync();
    QFile file(settings.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(role.password().toUtf8()));
}

// The password field is left untouched, so the dialog passes no password and the connection has to
// find one by other means; the session's logon then keeps an empty password.
TEST_F(LogonDialogTest, EmptyPasswordLetsLibpqFindIt)
{
    PgSession session;
    TKavLogonDialog dialog(session);
    dialog.show();
    typeInto(child<QLineEdit>(&dialog, "username"), QStringLiteral("kav_bruker"));
    setDatabase(&dialog, db().logonDatabase());
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << errorShown(&dialog).toStdString();
    EXPECT_TRUE(session.isConnected());
    EXPECT_EQ(session.logon().password, QString()) << "nothing was typed, nothing is kept";
}

// The database name is not a defined service, so the logon fails and the error text must include
// the name as typed.
TEST_F(LogonDialogTest, UnknownServiceIsNamed)
{
    PgSession session;
    TKavLogonDialog dialog(session);
    dialog.show();
    typeInto(child<QLineEdit>(&dialog, "username"), QStringLiteral("kav_bruker"));
    setDatabase(&dialog, QStringLiteral("ingen_slik_tjeneste"));
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(errorShown(&dialog).contains(QStringLiteral("ingen_slik_tjeneste")))
        << errorShown(&dialog).toStdString();
}

// The service file defines two names, and PGSYSCONFDIR points at a folder that does not exist, so
// no other service file adds names to the list.
TEST_F(LogonDialogTest, OffersServicesAndHistory)
{
    QTemporaryDir dir;
    QFile services(dir.filePath(QStringLiteral("services.conf")));
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write("[museum_prod]\nhost=db\n[museum_test]\nhost=db\n");
    services.close();
    qputenv("PGSERVICEFILE", services.fileName().toUtf8());
    qputenv("PGSYSCONFDIR", dir.filePath(QStringLiteral("none")).toUtf8());
    TKavLogonHistory::Add(QStringLiteral("per"), QStringLiteral("museum_test"));
    TKavLogonHistory::Add(QStringLiteral("anne"), QStringLiteral("museum_prod"));

    PgSession session;
    TKavLogonDialog dialog(session);
    // The variables are removed right after the dialog is built, so the two services in the list
    // can only have been read while it was being constructed.
    qunsetenv("PGSERVICEFILE");
    qunsetenv("PGSYSCONFDIR");
    dialog.show();
    auto *database = child<QComboBox>(&dialog, "database");
    ASSERT_EQ(database->count(), 2);
    EXPECT_EQ(database->itemText(0), QStringLiteral("museum_prod"));
    EXPECT_EQ(database->itemText(1), QStringLiteral("museum_test"));

    auto *history = child<QComboBox>(&dialog, "history");
    // History entries were added as per, then anne; the list starts with an empty line, then anne
    // at index 1 and per at index 2.
    ASSERT_EQ(history->count(), 3); // an empty first line, then the most recent
    EXPECT_EQ(history->itemText(1), QStringLiteral("anne@museum_prod"));
    // A password is typed first so the test can check that picking a history entry clears it.
    typeInto(child<QLineEdit>(&dialog, "password"), QStringLiteral("x"));
    history->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand to run the dialog's handler.
    emit history->activated(2);
    EXPECT_EQ(child<QLineEdit>(&dialog, "username")->text(), QStringLiteral("per"));
    EXPECT_EQ(database->currentText(), QStringLiteral("museum_test"));
    EXPECT_EQ(child<QLineEdit>(&dialog, "password")->text(), QString());
}

// The session starts with anne on museum and no password; a failed attempt as per on an unknown
// service followed by Cancel must leave all three values as they were.
TEST_F(LogonDialogTest, CancelLeavesTheSessionsLogonAsItWas)
{
    LogonData logon;
    logon.user = QStringLiteral("anne");
    logon.database = QStringLiteral("museum");
    PgSession session(logon);
    TKavLogonDialog dialog(session);
    dialog.show();
    typeInto(child<QLineEdit>(&dialog, "username"), QStringLiteral("per"));
    typeInto(child<QLineEdit>(&dialog, "password"), QStringLiteral("feil"));
    setDatabase(&dialog, QStringLiteral("ingen_slik_tjeneste"));
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(&dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(session.logon().user, QStringLiteral("anne"));
    EXPECT_EQ(session.logon().password, QString());
    EXPECT_EQ(session.logon().database, QStringLiteral("museum"));
}

// No server is involved: a verification that differs keeps the dialog open with the error, and a
// matching one accepts it.
TEST_F(LogonDialogTest, ChangePasswordDialogChecksTheVerification)
{
    TKavChangePasswordDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Forandre passord"));
    typeInto(child<QLineEdit>(&dialog, "newPassword"), QStringLiteral("nytt-1"));
    typeInto(child<QLineEdit>(&dialog, "verification"), QStringLiteral("nytt-2"));
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(errorShown(&dialog), QStringLiteral("Mislykket verifikasjon"));
    typeInto(child<QLineEdit>(&dialog, "verification"), QStringLiteral("nytt-1"));
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(LogonDialogTest, ChangesThePasswordAndLogsOnWithTheNewOne)
{
    TestRole role(db());
    PgSession session;
    TKavLogonDialog dialog(session);
    dialog.show();
    enterLogon(&dialog, role.name(), role.password());

    const QString newPassword = QStringLiteral("Helt-nytt-9");
    // The callback is set up before the click that opens the change-password dialog, and it fills
    // in that dialog when it appears.
    whenModalShows([&](QWidget *change) {
        // The old password is filled in from the logon dialog's password field, not typed again.
        EXPECT_EQ(child<QLineEdit>(change, "oldPassword")->text(), role.password())
            << "taken from the logon";
        typeInto(child<QLineEdit>(change, "newPassword"), newPassword);
        typeInto(child<QLineEdit>(change, "verification"), newPassword);
        QTest::mouseClick(child<QPushButton>(change, "okButton"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QPushButton>(&dialog, "changePasswordButton"), Qt::LeftButton);

    EXPECT_EQ(dialog.result(), QDialog::Accepted) << errorShown(&dialog).toStdString();
    EXPECT_TRUE(session.isConnected());
    // After the change the logon dialog is accepted and the session holds the new password; the
    // separate connection below checks that the server now accepts it.
    EXPECT_EQ(session.logon().password, newPassword) << "clones log on with the new password";
    EXPECT_NO_THROW(connectedSession(db(), role.name(), newPassword));
}

TEST_F(LogonDialogTest, ShowLogonDialogOfTheServicesUsesThisDialog)
{
    // Installs this dialog as the one the database services show; the handler is set back to null
    // after use so no later test gets it.
    KavInstallLogonDialog();
    PgSession session;
    auto services = TKAVDOADBServices::Create(&session, false);
    whenModalShows([](QWidget *dialog) {
        // kav_lesar is entered with no password, as in the empty-password test.
        typeInto(child<QLineEdit>(dialog, "username"), QStringLiteral("kav_lesar"));
        setDatabase(dialog, db().logonDatabase());
        QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    });
    services->ShowLogonDialog();
    setKavLogonDialogHandler(nullptr);
    EXPECT_TRUE(services->CheckConnection());
    EXPECT_EQ(services->GetUsername(), QStringLiteral("kav_lesar"));
}

// When the connections a user may have are used up, the dialog says so in
// the user's language, with the server's reason under it, and grows to show
// all of it.
TEST_F(LogonDialogTest, NoFreeConnectionIsSaidInFullAndFitsTheDialog)
{
    TestRole role(db());
    // With a limit of one connection, the holder session below takes the only one, so the dialog's
    // attempt for the same role is refused by the server.
    db().exec(QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT 1").arg(role.name()));
    LogonData logon;
    logon.user = role.name();
    logon.password = role.password();
    logon.database = db().logonDatabase();
    PgSession holder(logon);
    holder.connect();

    PgSession session;
    TKavLogonDialog dialog(session);
    dialog.show();
    enterLogon(&dialog, role.name(), role.password());
    QTest::mouseClick(child<QPushButton>(&dialog, "okButton"), Qt::LeftButton);

    EXPECT_FALSE(session.isConnected());
    const QString text = errorShown(&dialog);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Databasetjeneren har ingen ledige forbindelser,")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("too many connections for role")))
        << text.toStdString();
    // The server's reason is shown without its FATAL severity word.
    EXPECT_FALSE(text.contains(QStringLiteral("FATAL"))) << text.toStdString();
    auto *label = child<QLabel>(&dialog, "errorLabel");
    // Layout happens asynchronously, so the test polls for up to 5000 ms until the label is at
    // least as tall as its text needs at its current width.
    EXPECT_TRUE(QTest::qWaitFor(
        [label] { return label->height() >= label->heightForWidth(label->width()); }, 5000))
        << label->height() << " < " << label->heightForWidth(label->width());
}

// A long database name (a socket folder's path) is shown whole, as it is
// given and as it is typed: the dialog widens for it, within the screen,
// and the whole name is the field's tooltip.
TEST_F(LogonDialogTest, ShowsALongDatabaseNameWhole)
{
    LogonData logon;
    logon.user = QStringLiteral("anne");
    logon.database = QStringLiteral("/var/run/kav/museets-databasetjener/socket:55725/kav_demo");
    PgSession session(logon);
    TKavLogonDialog dialog(session);
    dialog.show();
    auto *combo = child<QComboBox>(&dialog, "database");
    ASSERT_TRUE(combo);
    // The line edit must be more than 4 pixels wider than the text's advance; the check is polled
    // for up to 5000 ms while the dialog lays itself out.
    const auto showsWhole = [combo](const QString &name) {
        return QTest::qWaitFor(
            [combo, name] {
                return combo->lineEdit()->width() >
                       combo->lineEdit()->fontMetrics().horizontalAdvance(name) + 4;
            },
            5000);
    };
    if (!showsWhole(logon.database)) {
        ADD_FAILURE() << combo->lineEdit()->width() << " pixels for "
                      << combo->lineEdit()->fontMetrics().horizontalAdvance(logon.database);
    }
    EXPECT_EQ(combo->toolTip(), logon.database);

    // Typing a longer name must widen the field again and update the tooltip, while the whole
    // dialog frame stays within the screen's available width.
    const QString typed = logon.database + QStringLiteral("_ny");
    setDatabase(&dialog, typed);
    if (!showsWhole(typed)) {
        ADD_FAILURE() << combo->lineEdit()->width() << " pixels for "
                      << combo->lineEdit()->fontMetrics().horizontalAdvance(typed);
    }
    EXPECT_EQ(combo->toolTip(), typed);
    EXPECT_LE(dialog.frameGeometry().width(), dialog.screen()->availableGeometry().width());
}
