// The row-lock action against the real server: the states it shows for each
// kind of row, locking and unlocking in the session's transaction, a row
// another session holds, a table without the lock columns, and the automatic
// refresh while the session is lent to the dataset thread.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgError.h"
#include "Platform/PgHooks.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/HeldLock.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kObjects = 102; // OBJECT, key OBJECTID, with the lock columns
constexpr int kPlaces = 111;  // STED, without them

// Statements that read or write the lock flag, wherever they ran.
std::atomic<int> g_lockStatements{0};
void countLockStatements(const StatementTrace &trace)
{
    if (trace.sql.contains(QLatin1String("logg#laast")))
        ++g_lockStatements;
}

// The demo objects in order: unlocked, locked by kav_bruker, locked by a
// user who is no logon, and two more unlocked.
struct LockFixture
{
    explicit LockFixture(TestDatabase &database) : db(database), ctl(database) { init(); }

    TestDatabase &db;
    ControllerFixture ctl;
    IKavDBServicesPtr services;
    TKavObjectLockAction action;
    QStringList ids;
    QStringList events;

    void init()
    {
        auto *session = new PgSession(logonFor(db, QStringLiteral("kav_bruker")));
        services = TKAVDOADBServices::Create(session, true);
        session->connect();
        for (int row = 0; row < 5; ++row)
            ids << db.scalar(
                QStringLiteral("select objectid from kav_museum.object order by objectid "
                               "offset %1 limit 1")
                    .arg(row));
        action.UnlockedImageIndex = 5;
        action.LockedImageIndex = 6;
        action.OnRefresh = [this](TKavObjectLockAction *) { events << QStringLiteral("refresh"); };
        action.BeforeUnLock = [this](TKavObjectLockAction *a) {
            events << (a->isChecked() ? QStringLiteral("before unlock (checked)")
                                      : QStringLiteral("before unlock"));
        };
        action.AfterUnLock = [this](TKavObjectLockAction *) {
            events << QStringLiteral("after unlock");
        };
    }

    void show(int table, const QString &id)
    {
        action.SetMetaController(ctl.controller.get());
        action.SetDBServices(services);
        action.SetTableID(table);
        action.SetObjectID(id);
    }

    PgSession &session()
    {
        return std::dynamic_pointer_cast<IKavOracleDOADBServices>(services)->GetSession();
    }

    // The flag and the locker as committed (seen from another session).
    QString committed(const QString &id) const
    {
        return db.scalar(QStringLiteral("select \"logg#laast\" || ' ' || coalesce(\"logg#bruker\", "
                                        "'-') from kav_museum.object where objectid = ") +
                         id);
    }
};

} // namespace

TEST(KavObjectLockAction, ShowsTheStateOfEachKindOfRow)
{
    TestDatabase db;
    LockFixture f(db);
    // A locker spelled in mixed case is never the session's own user.
    f.db.exec(
        QStringLiteral("update kav_museum.object set \"logg#laast\" = 'J' where objectid = ") +
        f.ids[3]);
    f.db.exec(QStringLiteral("update kav_museum.object set \"logg#bruker\" = 'Kav_Bruker' where "
                             "objectid = ") +
              f.ids[3]);
    struct Case
    {
        const char *name;
        QString id;
        bool checked, enabled;
        QString lockedBy, hint;
        int image;
    };
    const QString lockHint = QStringLiteral("Klikk for å låse objektet");
    f.show(kObjects, QStringLiteral("-1"));
    const Case cases[] = {
        {"unlocked", f.ids[0], false, true, QString(), lockHint, 5},
        {"own lock", f.ids[1], true, true, QStringLiteral("KAV_BRUKER"),
         QStringLiteral("Objektet er låst av KAV_BRUKER"), 6},
        {"another user's lock", f.ids[2], true, false, QStringLiteral("ANNEN_BRUKER"),
         QStringLiteral("Objektet er låst av ANNEN_BRUKER"), 6},
        {"mixed-case locker", f.ids[3], true, false, QStringLiteral("Kav_Bruker"),
         QStringLiteral("Objektet er låst av Kav_Bruker"), 6},
        {"unlocked again", f.ids[4], false, true, QString(), lockHint, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.events.clear();
        f.show(kObjects, c.id);
        EXPECT_EQ(f.events, QStringList{QStringLiteral("refresh")});
        EXPECT_TRUE(f.action.isVisible());
        EXPECT_EQ(f.action.isChecked(), c.checked);
        EXPECT_EQ(f.action.isEnabled(), c.enabled);
        EXPECT_EQ(f.action.LockedBy(), c.lockedBy);
        EXPECT_EQ(f.action.toolTip(), c.hint);
        EXPECT_EQ(f.action.statusTip(), c.hint);
        EXPECT_EQ(f.action.ImageIndex(), c.image);
        EXPECT_EQ(f.action.text(), QStringLiteral("Lås"));
    }
    f.show(kObjects, f.ids[1]);
    EXPECT_EQ(f.action.LockDate(), QDateTime(QDate(2024, 3, 1), QTime(9, 15)));

    // Setting the same value again reads nothing.
    f.events.clear();
    f.show(kObjects, f.ids[1]);
    EXPECT_TRUE(f.events.isEmpty());

    // No row, no object (-1 or empty): disabled; without an object no SQL runs.
    f.action.SetObjectID(QStringLiteral("999999999"));
    EXPECT_FALSE(f.action.isEnabled());
    const StatementTraceSink old = setStatementTraceSink(&countLockStatements);
    g_lockStatements = 0;
    for (const QString &none : {QStringLiteral("-1"), QString(), QStringLiteral("-1")}) {
        f.events.clear();
        f.show(kObjects, f.ids[0]);
        ASSERT_TRUE(f.action.isEnabled());
        const int before = g_lockStatements;
        f.action.SetObjectID(none);
        EXPECT_FALSE(f.action.isEnabled());
        EXPECT_EQ(g_lockStatements, before);
        EXPECT_EQ(f.events.size(), 2);
        // The toggle does nothing either.
        f.action.ToggleLock();
        EXPECT_EQ(g_lockStatements, before);
    }
    setStatementTraceSink(old);
}

TEST(KavObjectLockAction, LocksAndUnlocksInTheSessionsTransaction)
{
    TestDatabase db;
    LockFixture f(db);
    f.show(kObjects, f.ids[0]);
    ASSERT_TRUE(f.action.isEnabled());
    ASSERT_FALSE(f.action.isChecked());

    // Locking (through the action's trigger, as a tool button does): no events
    // but the refresh, the trigger records the session's user.
    f.events.clear();
    f.action.trigger();
    EXPECT_EQ(f.events, QStringList{QStringLiteral("refresh")});
    EXPECT_TRUE(f.action.isChecked());
    EXPECT_TRUE(f.action.isEnabled());
    EXPECT_EQ(f.action.LockedBy(), QStringLiteral("KAV_BRUKER"));
    EXPECT_TRUE(f.action.LockDate().isValid());
    // Nothing is committed: others still see the row unlocked, and the row is
    // held by this session.
    EXPECT_EQ(f.committed(f.ids[0]), QStringLiteral("N -"));
    EXPECT_TRUE(f.session().hasUncommittedWork());

    // Unlocking: the events around the statement, then the refresh.
    f.events.clear();
    f.action.trigger();
    EXPECT_EQ(f.events, (QStringList{QStringLiteral("before unlock (checked)"),
                                     QStringLiteral("after unlock"), QStringLiteral("refresh")}));
    EXPECT_FALSE(f.action.isChecked());
    EXPECT_TRUE(f.action.isEnabled());

    // Locked again and saved: the lock is there for everyone.
    f.action.ToggleLock();
    f.services->Commit();
    EXPECT_EQ(f.committed(f.ids[0]), QStringLiteral("J KAV_BRUKER"));

    // Another user's lock cannot be toggled.
    f.show(kObjects, f.ids[2]);
    f.events.clear();
    f.action.ToggleLock();
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_EQ(f.committed(f.ids[2]), QStringLiteral("J ANNEN_BRUKER"));
}

TEST(KavObjectLockAction, ARowHeldByAnotherSessionFailsAtOnceAndKeepsTheSessionsEdits)
{
    TestDatabase db;
    LockFixture f(db);
    // Another session holds the row (uncommitted write).
    auto other = connectedSession(f.db, QStringLiteral("kav_admin"));
    other->execute(
        QStringLiteral(
            "update kav_museum.object set objecttypeid = objecttypeid where objectid = ") +
        f.ids[0]);
    ASSERT_TRUE(other->hasUncommittedWork());
    f.show(kObjects, f.ids[0]);

    // Through the trigger, with no transaction of this session open: the
    // error is shown once, not passed into the event loop, and the session
    // is left as it was.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    {
        ScopedDialogPresenter scoped(presenter);
        ASSERT_TRUE(f.action.isEnabled());
        f.action.trigger();
    }
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
    EXPECT_FALSE(f.action.isChecked());
    EXPECT_FALSE(f.action.isEnabled());
    EXPECT_FALSE(f.session().hasUncommittedWork());

    // With an unsaved edit of this session, on another row.
    f.services->ExecSQL(
        SqlStatement(
            QStringLiteral("update kav_museum.object set objecttypeid = (select objecttypeid from "
                           "kav_museum.objecttyper where objecttype = 'depositumgjenstand') "
                           "where objectid = :id"))
            .bind(QStringLiteral("id"), f.ids[4]));
    f.action.RefreshLockState();
    ASSERT_TRUE(f.action.isEnabled());
    int code = 0;
    try {
        f.action.ToggleLock();
    } catch (const DatabaseError &e) {
        code = e.oracleCode();
        EXPECT_EQ(e.kind(), DbErrorKind::LockNotAvailable);
    }
    // NOWAIT: the statement failed instead of waiting for the other session.
    EXPECT_EQ(code, 54);
    EXPECT_FALSE(f.action.isEnabled());

    // The session's transaction goes on with its edit.
    EXPECT_TRUE(f.session().hasUncommittedWork());
    EXPECT_EQ(f.services->SelectString(
                  SqlStatement(QStringLiteral("select t.objecttype from kav_museum.object o join "
                                              "kav_museum.objecttyper t using (objecttypeid) where "
                                              "o.objectid = :id"))
                      .bind(QStringLiteral("id"), f.ids[4]),
                  QString()),
              QStringLiteral("depositumgjenstand"));
    // Once the other session lets go, the lock goes through, and both are saved together.
    other->rollback();
    f.action.RefreshLockState();
    f.action.ToggleLock();
    EXPECT_TRUE(f.action.isChecked());
    f.services->Commit();
    EXPECT_EQ(f.committed(f.ids[0]), QStringLiteral("J KAV_BRUKER"));
    EXPECT_EQ(f.db.scalar(QStringLiteral("select t.objecttype from kav_museum.object o join "
                                         "kav_museum.objecttyper t using (objecttypeid) where "
                                         "o.objectid = ") +
                          f.ids[4]),
              QStringLiteral("depositumgjenstand"));
}

TEST(KavObjectLockAction, ATableWithoutTheLockColumnsHidesTheAction)
{
    TestDatabase db;
    LockFixture f(db);
    f.services->ExecSQL(
        SqlStatement(
            QStringLiteral("update kav_museum.object set objecttypeid = (select objecttypeid from "
                           "kav_museum.objecttyper where objecttype = 'depositumgjenstand') "
                           "where objectid = :id"))
            .bind(QStringLiteral("id"), f.ids[4]));
    const QString place = f.db.scalar(QStringLiteral("select min(stedid) from kav_museum.sted"));
    f.show(kObjects, f.ids[0]);
    ASSERT_TRUE(f.action.isVisible());
    f.events.clear();
    f.action.SetTableID(kPlaces);
    f.action.SetObjectID(place);
    EXPECT_FALSE(f.action.isVisible());
    EXPECT_FALSE(f.action.UpdateIdle());
    // Quietly: the refresh event still comes.
    EXPECT_EQ(f.events.first(), QStringLiteral("refresh"));
    EXPECT_TRUE(f.session().hasUncommittedWork());
    EXPECT_EQ(f.services->SelectString(
                  SqlStatement(QStringLiteral("select t.objecttype from kav_museum.object o join "
                                              "kav_museum.objecttyper t using (objecttypeid) where "
                                              "o.objectid = :id"))
                      .bind(QStringLiteral("id"), f.ids[4]),
                  QString()),
              QStringLiteral("depositumgjenstand"));

    // Any other error disables the action and is passed on.
    f.action.setVisible(true);
    f.action.SetTableID(kObjects);
    f.action.SetObjectID(f.ids[0]);
    ASSERT_TRUE(f.action.isEnabled());
    EXPECT_NE(messageOf([&] { f.action.SetObjectID(QStringLiteral("ikke et tall")); }),
              QStringLiteral("<no error>"));
    EXPECT_FALSE(f.action.isEnabled());
    EXPECT_TRUE(f.session().hasUncommittedWork());
}

TEST(KavObjectLockAction, TheAutomaticRefreshWaitsWhileTheSessionIsLent)
{
    // The advisory lock below belongs to the shared database.
    LockFixture f(TestDatabase::shared());
    f.show(kObjects, f.ids[0]);
    ASSERT_FALSE(f.action.isChecked());

    // A search on the dataset thread holds the session, kept waiting on a lock.
    HeldLock held(4760);
    auto data = std::make_shared<DataSet>(&f.session(), QString());
    data->setReadOnly(true);
    bool searched = false;
    auto search = KavStartDataSetThread(
        data, f.services,
        QStringLiteral("select 1 as n from (select pg_advisory_xact_lock_shared(4760)) x"),
        [&](TKAVDataSetThread &) { searched = true; });
    // The cursor's first fetch runs the query.
    ASSERT_TRUE(f.db.waitUntilRunning(QStringLiteral("fetch"), f.session().backendPid()));
    ASSERT_TRUE(KavIsDataSetThreadRunning(&f.session()));

    // Meanwhile another user locks the object (committed).
    f.db.exec(
        QStringLiteral("update kav_museum.object set \"logg#laast\" = 'J' where objectid = ") +
        f.ids[0]);
    f.events.clear();
    int updates = 0;
    f.action.OnUpdate = [&](TKavObjectLockAction *) { ++updates; };
    f.action.AutoRefreshInterval = 1;
    // Due at once, but the session is busy: nothing is read; the ordinary
    // update still runs.
    EXPECT_TRUE(f.action.UpdateIdle());
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_GE(updates, 1);
    EXPECT_FALSE(f.action.isChecked());

    // Once the search is done the refresh comes and shows the new lock.
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searched; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.action.isChecked(); }, 20000));
    EXPECT_FALSE(f.events.isEmpty());
    EXPECT_EQ(f.action.LockedBy(), TestDatabase::adminUser().toUpper());
    EXPECT_FALSE(f.action.isEnabled());
    f.action.AutoRefreshInterval = -1;
}

TEST(KavObjectLockAction, ATableWithoutSchemaFailsBeforeAnySqlAndKeepsTheState)
{
    TestDatabase db;
    db.exec(
        QStringLiteral("update kav_metadata.skjema__tabell set skjema = null where tabell_id = ") +
        QString::number(kPlaces));
    LockFixture f(db);
    f.show(kObjects, f.ids[1]);
    ASSERT_TRUE(f.action.isChecked());
    ASSERT_TRUE(f.action.isEnabled());
    const StatementTraceSink old = setStatementTraceSink(&countLockStatements);
    g_lockStatements = 0;
    f.events.clear();
    EXPECT_EQ(messageOf([&] { f.action.SetTableID(kPlaces); }).left(35),
              QStringLiteral("Mangler skjema-prefiks på tabellen:"));
    setStatementTraceSink(old);
    EXPECT_EQ(g_lockStatements, 0);
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_TRUE(f.action.isChecked());
    EXPECT_TRUE(f.action.isEnabled());
    EXPECT_TRUE(f.action.isVisible());
}
