// The window "Brukere og grupper" on the offscreen platform over the demo
// database, as the administrator who uses it and as an ordinary user whom the
// server turns away: a new user with his roles, groups and root, a new group
// of him, the client's own checks, and the server's refusals shown with its
// message while the fields keep what was typed.
#include "Lib/Explorer/DB/KAV_DBUserAdmin.h"
#include "Lib/Explorer/DB/KAV_DBUserAdminDialog.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/PgError.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kav;
using kav::test::TestDatabase;

namespace {

// A login role name unique to this process (roles belong to the cluster),
// dropped when the test ends.
struct NewRoleName
{
    explicit NewRoleName(const TestDatabase &Db) : db(Db)
    {
        static int counter = 0;
        name = QStringLiteral("kav_t_vindu_%1_%2").arg(::getpid()).arg(counter++);
    }
    ~NewRoleName()
    {
        try {
            db.exec(QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where "
                                   "usename = '%1'")
                        .arg(name));
            db.exec(QStringLiteral("drop role if exists %1").arg(name));
        } catch (...) {
            // A role left behind goes with the throwaway cluster.
        }
    }
    const TestDatabase &db;
    QString name;
};

// Every statement's trace while it lives, as one text per statement.
class TraceKeeper
{
public:
    TraceKeeper() { m_previous = setStatementTraceSink(&keep); }
    ~TraceKeeper() { setStatementTraceSink(m_previous); }
    static QStringList &kept()
    {
        static QStringList texts;
        return texts;
    }

private:
    static void keep(const StatementTrace &t)
    {
        kept() << t.sql + QLatin1Char(' ') + t.params.join(QLatin1Char(' '));
    }
    StatementTraceSink m_previous = nullptr;
};

QListWidgetItem *itemWithData(QListWidget *List, const QVariant &Data)
{
    for (int i = 0; i < List->count(); ++i)
        if (List->item(i)->data(Qt::UserRole) == Data)
            return List->item(i);
    return nullptr;
}

QStringList textsOf(const QListWidget *List)
{
    QStringList texts;
    for (int i = 0; i < List->count(); ++i)
        texts << List->item(i)->text();
    return texts;
}

void type(QLineEdit *Edit, const QString &Text)
{
    Edit->clear();
    QTest::keyClicks(Edit, Text);
}

class UserAdminWindow : public ::testing::Test
{
protected:
    TestDatabase db;
    std::unique_ptr<PgSession> admin = test::connectedSession(db, test::demo::kAdmin);
    std::shared_ptr<test::ScriptedDialogPresenter> presenter =
        std::make_shared<test::ScriptedDialogPresenter>();
    ScopedDialogPresenter scope{presenter};
};

TEST_F(UserAdminWindow, AddsAUserAndThenAGroupOfHim)
{
    NewRoleName role(db);
    TKavDBUserAdminDialog w(admin.get());
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Brukere og grupper"));
    EXPECT_EQ(textsOf(w.RoleList()),
              QStringList({"Kan lese (alle brukere)", "Kan endre samlingen",
                           "Kan redigere gjenstander i magasinet", "Administrator"}));
    EXPECT_EQ(w.RoleList()->item(0)->checkState(), Qt::Checked);
    EXPECT_FALSE(w.RoleList()->item(0)->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_EQ(textsOf(w.GroupList()), QStringList({"Alle ved museet", "Magasinet"}));
    EXPECT_EQ(w.MemberList()->count(), 3);

    type(w.UserNameEdit(), role.name);
    type(w.NameEdit(), QStringLiteral("Kari Nordmann"));
    type(w.PasswordEdit(), QStringLiteral("Hemmeleg-1"));
    type(w.RepeatEdit(), QStringLiteral("Hemmeleg-1"));
    // A writer who edits objects in the main object viewer needs its role too.
    itemWithData(w.RoleList(), QStringLiteral("kav_skriv"))->setCheckState(Qt::Checked);
    QListWidgetItem *editing = itemWithData(w.RoleList(), QStringLiteral("kavr_morlend_rediger"));
    ASSERT_NE(editing, nullptr);
    editing->setCheckState(Qt::Checked);
    itemWithData(w.GroupList(), 2)->setCheckState(Qt::Checked);
    TraceKeeper::kept().clear();
    {
        TraceKeeper traces;
        QTest::mouseClick(w.AddUserButton(), Qt::LeftButton);
    }
    // The password leaves only as a verifier, and the trace shows not even that.
    const QString call = TraceKeeper::kept().filter(QStringLiteral("ny_brukar")).join(' ');
    EXPECT_TRUE(call.contains(QStringLiteral("passord=***"))) << call.toStdString();
    EXPECT_FALSE(TraceKeeper::kept().join(' ').contains(QStringLiteral("Hemmeleg")));
    EXPECT_FALSE(TraceKeeper::kept().join(' ').contains(QStringLiteral("SCRAM")));

    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(w.StatusLabel()->text(), QStringLiteral("Brukeren «%1» er lagt til.").arg(role.name));
    EXPECT_TRUE(w.UserNameEdit()->text().isEmpty());
    EXPECT_TRUE(w.PasswordEdit()->text().isEmpty());
    EXPECT_FALSE(admin->hasUncommittedWork());
    EXPECT_EQ(db.scalar(QStringLiteral("select string_agg(b.rolname, ',' order by b.rolname) "
                                       "from pg_auth_members m join pg_roles a on a.oid = "
                                       "m.member join pg_roles b on b.oid = m.roleid where "
                                       "a.rolname = '%1'")
                            .arg(role.name)),
              QStringLiteral("kav_les,kav_skriv,kavr_morlend_rediger"));
    EXPECT_EQ(db.scalar(QStringLiteral("select namn || ',' || brukarrot from "
                                       "kav_museum.lister__katalog where usr = '%1'")
                            .arg(role.name)),
              QStringLiteral("Kari Nordmann,true"));
    EXPECT_EQ(db.scalar(QStringLiteral("select string_agg(gruppe_id::text, ',') from "
                                       "kav_museum.lister__brukar_gruppe where usr = '%1'")
                            .arg(role.name)),
              QStringLiteral("2"));
    // He logs on with the password typed.
    auto his = test::connectedSession(db, role.name, QStringLiteral("Hemmeleg-1"));
    EXPECT_TRUE(his->isConnected());
    his.reset();

    // He is a member to choose at once.
    QListWidgetItem *member = itemWithData(w.MemberList(), role.name);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->text(), QStringLiteral("Kari Nordmann (%1)").arg(role.name));
    w.Tabs()->setCurrentIndex(1);
    type(w.GroupNameEdit(), QStringLiteral("Fotografane"));
    member->setCheckState(Qt::Checked);
    QTest::mouseClick(w.AddGroupButton(), Qt::LeftButton);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(w.StatusLabel()->text(), QStringLiteral("Gruppen «Fotografane» er lagt til."));
    EXPECT_EQ(textsOf(w.GroupList()), QStringList({"Alle ved museet", "Fotografane", "Magasinet"}));
    EXPECT_EQ(db.scalar(QStringLiteral("select string_agg(bg.usr, ',') from "
                                       "kav_museum.lister__brukar_gruppe bg join "
                                       "kav_museum.lister__grupper g using (gruppe_id) where "
                                       "g.gruppe = 'Fotografane'")),
              role.name);
    EXPECT_FALSE(admin->hasUncommittedWork());
}

// What is wrong is said, nothing is made, and the fields keep their text: the
// client's own checks before anything is sent, then the server's refusals.
TEST_F(UserAdminWindow, RefusalsAreShownAndKeepTheFields)
{
    NewRoleName role(db);
    TKavDBUserAdminDialog w(admin.get());
    w.show();
    struct Case
    {
        const char *what;
        QString user;
        QString repeat;
        QString message;
    };
    const QString password = QStringLiteral("Hemmeleg-1");
    const Case cases[] = {
        {"passwords differ", role.name, QStringLiteral("Hemmeleg-2"),
         QStringLiteral("Passordene er ikke like.")},
        {"a name in capitals", QStringLiteral("Kari"), password,
         QStringLiteral("Brukernavnet kan bare ha små bokstaver a-z, sifre og understrek, og må "
                        "begynne med en bokstav.")},
        {"an existing user", QStringLiteral("kav_bruker"), password,
         QStringLiteral("Kan ikke legge til brukeren: Brukeren \"kav_bruker\" finnes allerede.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the roles of the typed name: other test programs on the same
        // cluster make and drop roles of their own meanwhile.
        const QString named = QStringLiteral("select count(*) from pg_roles where rolname in "
                                             "('%1', lower('%1'))")
                                  .arg(c.user);
        const QString users = db.scalar(named);
        presenter->shown.clear();
        presenter->answer(0);
        type(w.UserNameEdit(), c.user);
        type(w.NameEdit(), QStringLiteral("Kari"));
        type(w.PasswordEdit(), password);
        type(w.RepeatEdit(), c.repeat);
        QTest::mouseClick(w.AddUserButton(), Qt::LeftButton);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
        EXPECT_EQ(presenter->shown[0].text, c.message);
        EXPECT_EQ(w.UserNameEdit()->text(), c.user);
        EXPECT_EQ(w.PasswordEdit()->text(), password);
        EXPECT_TRUE(w.StatusLabel()->text().isEmpty());
        EXPECT_FALSE(admin->hasUncommittedWork());
        EXPECT_EQ(db.scalar(named), users);
    }
    // A group that is there already.
    presenter->shown.clear();
    presenter->answer(0);
    w.Tabs()->setCurrentIndex(1);
    type(w.GroupNameEdit(), QStringLiteral("Magasinet"));
    QTest::mouseClick(w.AddGroupButton(), Qt::LeftButton);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Kan ikke legge til gruppen: Gruppen \"Magasinet\" finnes allerede."));
    EXPECT_EQ(w.GroupNameEdit()->text(), QStringLiteral("Magasinet"));
    EXPECT_EQ(textsOf(w.GroupList()), QStringList({"Alle ved museet", "Magasinet"}));
}

// An ordinary user cannot even read what the window offers, and the calls
// themselves are refused him.
TEST_F(UserAdminWindow, AnOrdinaryUserIsTurnedAwayByTheServer)
{
    NewRoleName role(db);
    auto user = test::connectedSession(db, test::demo::kBruker);
    EXPECT_THROW(TKavDBUserAdminDialog w(user.get()), DatabaseError);
    TKavNewUser wanted{role.name, QStringLiteral("X"), QStringLiteral("Hemmeleg-1"), {}, {}};
    EXPECT_THROW(KavCreateUser(*user, wanted), DatabaseError);
    EXPECT_THROW(KavCreateGroup(*user, QStringLiteral("G"), {}), DatabaseError);
    EXPECT_FALSE(user->hasUncommittedWork());
    EXPECT_EQ(
        db.scalar(
            QStringLiteral("select count(*) from pg_roles where rolname = '%1'").arg(role.name)),
        QStringLiteral("0"));
}

} // namespace
