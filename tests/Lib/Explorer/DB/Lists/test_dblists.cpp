// The saved-list directories and their list and shortcut entries against the
// demo database, as the demo users: reading the tree, finding directories and
// lists, the special directories made at the first start, the navigator sync,
// every change committed (or, when refused, leaving nothing pending), the
// list handle, the creators and drops, and directories read again after
// changes made elsewhere or announced by the list objects.
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/Services/Kav_DBregisterImp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgSession.h"
#include "tests/Lib/Explorer/FakeViewer.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"
#include "tests/support/TracedStatements.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <thread>
#include <tuple>

using namespace kav;
using kav::test::TestDatabase;

namespace {

using namespace kav::test::demo;
constexpr int kBrukerRoot = 2;
constexpr int kFelles = 4;
constexpr int kStandardNavigator = 5;
constexpr int kPlaces = 111;
constexpr int kObjects = 102;

// "Utvalg" of one user on a list session cloned from the user's main session.
struct UserTree
{
    UserTree(const TestDatabase &db, const QString &user)
    {
        auto *session = new PgSession(test::logonFor(db, user));
        main = TKAVDOADBServices::Create(session, true);
        session->connect();
        lists = main->Clone();
        root = std::make_unique<TKavDBSelectionRootDirectoryObject>();
        root->SetSession(lists);
    }
    PgSession &pg()
    {
        return std::dynamic_pointer_cast<IKavOracleDOADBServices>(lists)->GetSession();
    }
    TKavDBSelectionDirectoryObject *dir(int id)
    {
        TKavDBSelectionDirectoryObject *d = root->FindDirectory(id);
        EXPECT_NE(d, nullptr) << id;
        return d;
    }
    // The first entry of the directory with that name.
    TKavDBSelectionObject *entry(int dirId, const QString &name)
    {
        TKavDBSelectionDirectoryObject *d = dir(id(dirId));
        d->EnsureContents();
        for (TKavDirectoryContentObject *c : d->Contents())
            if (c->Name() == name)
                return dynamic_cast<TKavDBSelectionObject *>(c);
        ADD_FAILURE() << "no entry " << name.toStdString();
        return nullptr;
    }
    static int id(int v) { return v; }

    IKavDBServicesPtr main;
    IKavDBServicesPtr lists;
    std::unique_ptr<TKavDBSelectionRootDirectoryObject> root;
};

QStringList names(const TKavDirectoryContentObjectList &list)
{
    QStringList out;
    for (TKavDirectoryContentObject *e : list)
        out << e->Name();
    return out;
}

class DBLists : public ::testing::Test
{
protected:
    TestDatabase db; // a fresh copy per test
    std::shared_ptr<test::ScriptedDialogPresenter> dialogs =
        std::make_shared<test::ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped{dialogs};

    QString scalar(const QString &sql) { return db.scalar(sql); }
    int count(const QString &where)
    {
        return scalar(QStringLiteral("select count(*) from kav_museum.") + where).toInt();
    }
};

// ---------------------------------------------------------------- pure parts

TEST(DBListsPure, ListKindOfQuery)
{
    const struct
    {
        QString query;
        quint8 kind;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("select 1"), 1},
        {QStringLiteral("   <query><Node/></query>"), 2},
        {QStringLiteral("<QUERY>"), 2},
        {QStringLiteral("<QUERY"), 1}, // six characters
        {QStringLiteral("x<QUERY>"), 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KavListKindOfQuery(c.query), c.kind) << c.query.toStdString();
}

TEST(DBListsPure, GroupIdsOfTheRegisterAreIntegersOrNothing)
{
    const struct
    {
        QString value;
        QList<int> ids;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("1,2"), {1, 2}},
        {QStringLiteral(" 3 , 4 "), {3, 4}},
        {QStringLiteral("1) or (1=1"), {}},
        {QStringLiteral("1,2); delete from lister__liste; --"), {}},
        {QStringLiteral("1,,2"), {}},
        {QStringLiteral("abc"), {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KavParseGroupIds(c.value), c.ids) << c.value.toStdString();
}

TEST(DBListsPure, NavigatorQueryBindsEveryValue)
{
    const QDateTime changed(QDate(2026, 1, 2), QTime(3, 4, 5));
    const SqlStatement full = KavNavigatorShortcutsQuery(42, true, changed, {1, 2});
    EXPECT_FALSE(full.text().contains(QStringLiteral("navigator_changed")));
    EXPECT_FALSE(full.text().contains(QStringLiteral("previous_groups")));
    EXPECT_EQ(full.boundValue(QStringLiteral("navigator_id")).toInt(), 42);

    const SqlStatement since = KavNavigatorShortcutsQuery(42, false, changed, {});
    EXPECT_TRUE(since.text().contains(QStringLiteral(":navigator_changed")));
    EXPECT_FALSE(since.text().contains(QStringLiteral("previous_groups")));

    const SqlStatement groups = KavNavigatorShortcutsQuery(42, false, changed, {1, 2});
    EXPECT_TRUE(groups.text().contains(QStringLiteral("<> all(cast(:previous_groups as int[]))")));
    EXPECT_EQ(groups.boundValue(QStringLiteral("previous_groups")).toString(),
              QStringLiteral("{1,2}"));
    EXPECT_FALSE(groups.text().contains(QStringLiteral("42")));
}

// ---------------------------------------------------------------- reading

TEST_F(DBLists, TheDemoTreeAsEachUserSeesIt)
{
    UserTree bruker(db, kBruker);
    bruker.root->EnsureSubDirectories();
    const QStringList roots = names(bruker.root->SubDirectories());
    EXPECT_TRUE(roots.contains(QStringLiteral("Museumsbruker")));
    EXPECT_TRUE(roots.contains(QStringLiteral("Felles")));
    EXPECT_FALSE(roots.contains(QStringLiteral("Lesebruker")));
    for (TKavDirectoryContentObject *r : bruker.root->SubDirectories()) {
        EXPECT_EQ(r->ImageIndex(), 7);
        EXPECT_EQ(static_cast<TKavDirectoryObject *>(r)->SelectedIndex(), 6);
    }

    TKavDBSelectionDirectoryObject *nav = bruker.dir(kStandardNavigator);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->Name(), QStringLiteral("Standardnavigator"));
    EXPECT_EQ(nav->GetDirectoryType(), KavDirectoryTypeStandardNavigator());
    EXPECT_EQ(nav->GetOwner(), kAdmin);
    EXPECT_EQ(nav->SubItems().value(1), kAdmin);
    EXPECT_EQ(nav->Parent()->Name(), QStringLiteral("Felles"));

    // The lists of each kind in "Felles".
    const struct
    {
        QString name;
        quint8 kind;
        int table;
    } lists[] = {
        {QStringLiteral("Bokser"), 0, kPlaces},
        {QStringLiteral("Alle magasiner"), 1, kPlaces},
        {QStringLiteral("Reoler"), 2, kPlaces},
        {QStringLiteral("Blandet utvalg"), 0, 0},
    };
    for (const auto &l : lists) {
        TKavDBSelectionObject *e = bruker.entry(kFelles, l.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetListKind(), l.kind) << l.name.toStdString();
        EXPECT_EQ(e->GetTableId(), l.table) << l.name.toStdString();
        EXPECT_EQ(e->OverlayIndex(), 1);
        EXPECT_EQ(e->SubItems().value(0), QStringLiteral("Ukjent tabelltype")); // no metadata here
    }

    // The shortcuts of the standard navigator, one of each kind.
    nav->EnsureContents();
    QMap<QString, int> overlays;
    for (TKavDirectoryContentObject *c : nav->Contents()) {
        auto *e = dynamic_cast<TKavDBSelectionObject *>(c);
        ASSERT_NE(e, nullptr);
        overlays[e->GetShortcutType()] = e->OverlayIndex();
    }
    EXPECT_EQ(overlays.value(KavShortcutTypeList()), 2);
    EXPECT_EQ(overlays.value(KavShortcutTypeDirectory()), 0);
    EXPECT_EQ(overlays.value(KavShortcutTypeSearchForm()), 0);

    // kav_lesar sees Felles but not the directory of the group he is not in.
    UserTree lesar(db, kLesar);
    EXPECT_NE(lesar.root->FindDirectory(kFelles), nullptr);
    EXPECT_EQ(lesar.root->FindDirectory(6), nullptr);
    EXPECT_EQ(lesar.root->FindDirectory(kBrukerRoot), nullptr);
}

TEST_F(DBLists, FindDirectoryAndFindList)
{
    UserTree t(db, kBruker);
    EXPECT_EQ(t.root->FindDirectory(0), t.root.get());
    EXPECT_EQ(t.root->FindDirectory(999999), nullptr);
    TKavDBSelectionDirectoryObject *mag = t.root->FindDirectory(6);
    ASSERT_NE(mag, nullptr);
    EXPECT_EQ(mag->Name(), QStringLiteral("Magasinet"));
    EXPECT_EQ(mag->GetParentId(), kFelles);

    const int boxes =
        scalar(QStringLiteral("select liste_id from kav_museum.lister__liste where namn = "
                              "'Bokser' and snarvegtype is null"))
            .toInt();
    TKavDBSelectionObject *found = t.root->FindList(boxes);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetListId(), boxes);
    EXPECT_TRUE(found->GetShortcutType().isEmpty());
    EXPECT_EQ(t.root->FindList(999999), nullptr);
}

// Contents read successfully are not read again, also when empty.
TEST_F(DBLists, AnEmptyDirectoryIsReadOnce)
{
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *root = t.dir(kBrukerRoot);
    const int id = root->CreateDirectory();
    TKavDBSelectionDirectoryObject *empty = t.dir(id);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetContentCount(), 0);
    EXPECT_TRUE(empty->ContentsRead());
}

// ------------------------------------------------------------ first start

TEST_F(DBLists, NavigatorAndLastUsedAreMadeAtTheFirstStart)
{
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *nav = t.root->GetNavigatorDirectory();
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->Name(), QStringLiteral("Navigator"));
    EXPECT_EQ(nav->GetDirectoryType(), KavDirectoryTypeNavigator());
    EXPECT_EQ(nav->GetParentId(), kBrukerRoot);
    // Every standard-navigator shortcut, committed.
    const QString navId = QString::number(nav->GetDirectoryId());
    EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = ") + navId), 4);
    EXPECT_EQ(nav->GetContentCount(), 4);
    // The user's groups kept at the navigator's sync: a column of their row.
    const auto prevGroups = [this](const QString &Column) {
        return scalar(QStringLiteral("select %1 from pk_register.register where nokkel = "
                                     "'kavexplorerdbnavigatorprevgroups' and brukar = "
                                     "'kav_bruker'")
                          .arg(Column));
    };
    EXPECT_EQ(prevGroups(QStringLiteral("verdi")), QStringLiteral("1,2"));

    TKavDBSelectionDirectoryObject *last = t.root->GetLastUsedDirectory();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Name(), QStringLiteral("Sist brukt"));
    EXPECT_EQ(last->GetParentId(), nav->GetDirectoryId());
    EXPECT_EQ(count(QStringLiteral("lister__katalog where katalogtype in "
                                   "('NAVIGATOR','SIST_AKSESSERT') and usr = 'kav_bruker'")),
              2);

    // A new start finds both and makes nothing again; the groups it keeps
    // are the same, so it writes nothing either (the row's version stays),
    // and neither of its transactions, which only locked the user's row,
    // waits for the disk at its commit.
    const QString prevGroupsVersion = prevGroups(QStringLiteral("xmin::text"));
    // (The statements that let their transaction's commit go so.)
    const auto unsynced = [](const test::TracedStatements &Traced) {
        return Traced.startingWith(
            QStringLiteral("select pg_catalog.set_config('synchronous_commit', 'off'"));
    };
    UserTree again(db, kBruker);
    {
        const test::TracedStatements traced;
        EXPECT_EQ(again.root->GetNavigatorDirectory()->GetDirectoryId(), nav->GetDirectoryId());
        EXPECT_EQ(again.root->GetLastUsedDirectory()->GetDirectoryId(), last->GetDirectoryId());
        EXPECT_EQ(unsynced(traced), 2);
    }
    EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = ") + navId), 4);
    EXPECT_EQ(prevGroups(QStringLiteral("xmin::text")), prevGroupsVersion);
    // Groups that differ from the ones kept are written, and that commit
    // waits for the disk as every commit that wrote does.
    db.exec(QStringLiteral("update pk_register.register set verdi = '1' where nokkel = "
                           "'kavexplorerdbnavigatorprevgroups' and brukar = 'kav_bruker'"));
    UserTree changed(db, kBruker);
    {
        const test::TracedStatements traced;
        ASSERT_NE(changed.root->GetNavigatorDirectory(), nullptr);
        EXPECT_EQ(unsynced(traced), 0);
    }
    EXPECT_EQ(prevGroups(QStringLiteral("verdi")), QStringLiteral("1,2"));
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

// The start readies the list session on a thread of its own while the main
// window is still being made: the explorer's first reads are asked there and
// rolled back. Nothing is made or left open by it, a stop asked for ends it
// after its first read, and the window's own reads then find their routines
// described (fewer round trips than on a session not readied).
TEST_F(DBLists, AListSessionReadiedOnAThreadKeepsOnlyWhatItKnows)
{
    const auto readied = [](UserTree &t, bool stopFirst) {
        PgSession &pg = t.pg();
        const quint64 before = pg.roundTripCount();
        pg.releaseThread();
        std::jthread([&pg, stopFirst](std::stop_token stop) {
            PgSession::ThreadClaim claim(pg);
            std::stop_source stopped;
            if (stopFirst)
                stopped.request_stop();
            TKavDBSelectionRootDirectoryObject::ReadyForFirstReads(
                pg, stopFirst ? stopped.get_token() : stop);
        }).join();
        pg.claimThread();
        EXPECT_FALSE(pg.inTransaction());
        return pg.roundTripCount() - before;
    };
    const auto navigatorTrips = [](UserTree &t) {
        const quint64 before = t.pg().roundTripCount();
        EXPECT_NE(t.root->GetNavigatorDirectory(), nullptr);
        return t.pg().roundTripCount() - before;
    };

    UserTree first(db, kBruker);
    const quint64 whole = readied(first, false);
    EXPECT_EQ(count(QStringLiteral("lister__katalog where usr = 'kav_bruker' and katalogtype = "
                                   "'NAVIGATOR'")),
              0);
    navigatorTrips(first); // the first start makes the navigator

    UserTree stopped(db, kBruker);
    EXPECT_LT(readied(stopped, true), whole);

    UserTree plain(db, kBruker);
    UserTree ready(db, kBruker);
    readied(ready, false);
    EXPECT_LT(navigatorTrips(ready), navigatorTrips(plain));
    EXPECT_EQ(ready.root->GetNavigatorDirectory()->GetContentCount(), 4);
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

// The main window finds the user's root, then his navigator in it and "Sist
// brukt" in that, each once: the same directories as found each by itself,
// in fewer round trips.
TEST_F(DBLists, NavigatorAndLastUsedFoundFromWhatWasFoundAlready)
{
    UserTree(db, kBruker).root->GetLastUsedDirectory(); // made, as at a first start
    const auto found = [this](bool given) {
        UserTree t(db, kBruker);
        const quint64 before = t.pg().roundTripCount();
        TKavDBSelectionDirectoryObject *root = t.root->FindUserRoot();
        TKavDBSelectionDirectoryObject *nav =
            given ? t.root->GetNavigatorDirectory(root) : t.root->GetNavigatorDirectory();
        TKavDBSelectionDirectoryObject *last =
            given ? t.root->GetLastUsedDirectory(nav) : t.root->GetLastUsedDirectory();
        EXPECT_TRUE(root && nav && last);
        return std::tuple(t.pg().roundTripCount() - before, root ? root->GetDirectoryId() : 0,
                          nav ? nav->GetDirectoryId() : 0, last ? last->GetDirectoryId() : 0);
    };
    const auto [eachTrips, eachRoot, eachNav, eachLast] = found(false);
    const auto [givenTrips, givenRoot, givenNav, givenLast] = found(true);
    EXPECT_EQ(std::tuple(givenRoot, givenNav, givenLast), std::tuple(eachRoot, eachNav, eachLast));
    EXPECT_EQ(eachRoot, kBrukerRoot);
    EXPECT_LT(givenTrips, eachTrips);
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

// The main window's groups read their directories' parts one after another;
// read ahead, they cost one wait, and each directory holds what it would have
// read itself. What a directory has read already is not asked again.
TEST_F(DBLists, DirectoriesReadAheadTakeTheirPartsInOneWait)
{
    const auto shown = [](TKavDBSelectionDirectoryObject *d) {
        d->EnsureSubDirectories();
        d->EnsureContents();
        QStringList names;
        for (TKavDirectoryContentObject *c : d->SubDirectories())
            names << QStringLiteral("dir ") + c->Name();
        for (TKavDirectoryContentObject *c : d->Contents())
            names << c->Name();
        // (The navigator made by the first tree holds its shortcuts in the
        // order it made them, the other in the order it read them.)
        names.sort();
        return names;
    };
    UserTree plain(db, kBruker);
    UserTree ahead(db, kBruker);
    QList<TKavDBSelectionDirectoryObject *> dirs, plainDirs;
    for (UserTree *t : {&ahead, &plain}) {
        QList<TKavDBSelectionDirectoryObject *> &into = t == &ahead ? dirs : plainDirs;
        into << t->root->FindUserRoot() << t->root->GetNavigatorDirectory()
             << t->root->GetLastUsedDirectory();
        ASSERT_FALSE(into.contains(nullptr));
    }
    dirs.first()->EnsureContents(); // read already: not asked again
    const QStringList rootShown = shown(plainDirs.first());

    const quint64 before = ahead.pg().roundTripCount();
    ahead.root->ReadAhead(dirs);
    for (int i = 0; i < dirs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown(dirs[i]), i == 0 ? rootShown : shown(plainDirs[i]));
    }
    EXPECT_EQ(ahead.pg().roundTripCount() - before, 1u);
    EXPECT_FALSE(shown(dirs.first()).isEmpty());
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

// kav_admin owns the shared root "Felles" beside his own (and a shared root
// given to a user later has a higher id than his own): the private folders
// go into the user's own root, which the server names.
TEST_F(DBLists, NavigatorGoesIntoTheUsersOwnRootNotASharedRootHeOwns)
{
    constexpr int kAdminRoot = 1;
    {
        UserTree t(db, kAdmin);
        TKavDBSelectionDirectoryObject *nav = t.root->GetNavigatorDirectory();
        ASSERT_NE(nav, nullptr);
        EXPECT_EQ(nav->GetParentId(), kAdminRoot);
        EXPECT_EQ(t.root->GetLastUsedDirectory()->GetParentId(), nav->GetDirectoryId());
        EXPECT_EQ(count(QStringLiteral("lister__katalog where forelder_id = %1").arg(kFelles)), 2)
            << "nothing new in the shared root";
    }
    db.exec(QStringLiteral("insert into kav_museum.lister__katalog (forelder_id, namn, usr, "
                           "gruppe_id, modus) values (0, 'Delt', 'kav_bruker', 1, 3)"));
    UserTree t(db, kBruker);
    EXPECT_EQ(t.root->FindUserRoot()->GetDirectoryId(), kBrukerRoot);
    EXPECT_EQ(t.root->GetNavigatorDirectory()->GetParentId(), kBrukerRoot);
}

// The user's root, his navigator in it and "Sist brukt" in that are found
// among the directories read on the way, without asking the server for
// their paths; a navigator he keeps deeper is found by its path.
TEST_F(DBLists, TheStartsDirectoriesAreFoundWhereTheyLieOrByTheirPath)
{
    const auto pathsAsked = [](const test::TracedStatements &traced) {
        int n = 0;
        for (const StatementTrace &t : traced.statements())
            n += t.sql.contains(QStringLiteral("katalog_sti")) ? 1 : 0;
        return n;
    };
    UserTree(db, kBruker).root->GetLastUsedDirectory(); // made, as at a first start
    {
        UserTree t(db, kBruker);
        const test::TracedStatements traced;
        TKavDBSelectionDirectoryObject *root = t.root->FindUserRoot();
        ASSERT_NE(root, nullptr);
        TKavDBSelectionDirectoryObject *nav = t.root->GetNavigatorDirectory(root);
        ASSERT_NE(nav, nullptr);
        TKavDBSelectionDirectoryObject *last = t.root->GetLastUsedDirectory(nav);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(root->GetDirectoryId(), kBrukerRoot);
        EXPECT_EQ(nav->GetParentId(), kBrukerRoot);
        EXPECT_EQ(last->GetParentId(), nav->GetDirectoryId());
        EXPECT_EQ(pathsAsked(traced), 0);
    }
    db.exec(QStringLiteral("update kav_museum.lister__katalog set katalogtype = null "
                           "where usr = 'kav_bruker' and katalogtype = 'NAVIGATOR'"));
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *folder = t.dir(t.dir(kBrukerRoot)->CreateDirectory());
    ASSERT_NE(folder, nullptr);
    const int deep = folder->CreateDirectory();
    t.dir(deep)->SetDirectoryType(KavDirectoryTypeNavigator());
    UserTree fresh(db, kBruker);
    const test::TracedStatements traced;
    TKavDBSelectionDirectoryObject *nav =
        fresh.root->GetNavigatorDirectory(fresh.root->FindUserRoot());
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->GetDirectoryId(), deep);
    EXPECT_EQ(nav->GetParentId(), folder->GetDirectoryId());
    EXPECT_EQ(pathsAsked(traced), 1);
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

TEST_F(DBLists, OfTwoSpecialDirectoriesTheFirstIsTakenWithAMessage)
{
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *root = t.dir(kBrukerRoot);
    QList<int> ids;
    for (int i = 0; i < 2; ++i) {
        ids << root->CreateDirectory();
        t.dir(ids.last())->SetDirectoryType(KavDirectoryTypeNavigator());
    }
    dialogs->answer(0);
    TKavDBSelectionDirectoryObject *nav = t.root->GetNavigatorDirectory();
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->GetDirectoryId(), ids.first());
    ASSERT_EQ(dialogs->shown.size(), 1);
    EXPECT_EQ(dialogs->shown.first().text,
              QStringLiteral("Flere kataloger er definert som navigator-katalog. Har valgt den "
                             "første"));
}

// Two starts of one user at once, each on its own thread and session: the
// test holds the user's own row of lister__brukarar, on which the starts of
// one user take turns, until both sessions wait on it, then lets them go.
// Answers the directory id each start came back with, or the error it threw.
struct TwoStarts
{
    QString ids[2];
};

TwoStarts startTogether(const TestDatabase &db, const std::function<int(UserTree &)> &start)
{
    UserTree trees[2] = {UserTree(db, kBruker), UserTree(db, kBruker)};
    auto holder = test::connectedSession(db, TestDatabase::adminUser());
    holder->execute(QStringLiteral("select 1 from kav_museum.lister__brukarar "
                                   "where usr = 'kav_bruker' for update"));
    TwoStarts out;
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        trees[i].pg().releaseThread();
        threads[i] = std::thread([&, i] {
            PgSession::ThreadClaim claim(trees[i].pg());
            try {
                out.ids[i] = QString::number(start(trees[i]));
            } catch (const std::exception &e) {
                out.ids[i] = QString::fromUtf8(e.what());
            }
        });
    }
    QElapsedTimer clock;
    clock.start();
    while (db.scalar(QStringLiteral("select count(*) from pg_stat_activity where datname = "
                                    "current_database() and usename = 'kav_bruker' and "
                                    "wait_event_type = 'Lock'")) != QLatin1String("2") &&
           clock.elapsed() < 60000)
        QThread::msleep(10);
    EXPECT_LT(clock.elapsed(), 60000) << "the two starts never both waited";
    holder->rollback();
    for (std::thread &t : threads)
        t.join();
    for (UserTree &t : trees)
        t.pg().claimThread();
    return out;
}

// Several clients of one user (a room of registrars logged on as one) start
// at once before he has a navigator: each must come back with the one
// navigator, the one "Sist brukt" and the one copy of a new standard
// shortcut, never a double of its own (doubles make every later start warn).
TEST_F(DBLists, ClientsOfOneUserStartingAtOnceMakeNoDoubles)
{
    const auto ofType = [this](const char *type) {
        return count(QStringLiteral("lister__katalog where usr = 'kav_bruker' and katalogtype = "
                                    "'%1'")
                         .arg(QLatin1String(type)));
    };
    const TwoStarts nav = startTogether(
        db, [](UserTree &t) { return t.root->GetNavigatorDirectory()->GetDirectoryId(); });
    EXPECT_EQ(nav.ids[0], nav.ids[1]);
    EXPECT_EQ(ofType("NAVIGATOR"), 1);
    const int navId = nav.ids[0].toInt();
    EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = %1").arg(navId)), 4);

    const TwoStarts last = startTogether(
        db, [](UserTree &t) { return t.root->GetLastUsedDirectory()->GetDirectoryId(); });
    EXPECT_EQ(last.ids[0], last.ids[1]);
    EXPECT_EQ(ofType("SIST_AKSESSERT"), 1);

    // A shortcut the administrator adds to the standard navigator after the
    // user's navigator was made reaches it at the next start, once.
    db.exec(QStringLiteral("insert into kav_museum.lister__liste (katalog_id, namn, usr, "
                           "gruppe_id, modus, tabell_id, snarvegtype) values (%1, 'Søk i "
                           "gjenstander', 'kav_admin', 1, 3, %2, 'SOKJESKJEMA'); "
                           "update kav_museum.lister__katalog set endra = '2000-01-01' "
                           "where katalog_id = %3")
                .arg(kStandardNavigator)
                .arg(kObjects)
                .arg(navId));
    const TwoStarts again = startTogether(
        db, [](UserTree &t) { return t.root->GetNavigatorDirectory()->GetDirectoryId(); });
    EXPECT_EQ(again.ids[0], nav.ids[0]);
    EXPECT_EQ(again.ids[1], nav.ids[0]);
    EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = %1").arg(navId)), 5);
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

TEST_F(DBLists, ANewDirectoryIsCommittedAlsoWhenTheTreeWasNotRead)
{
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *root = t.dir(kBrukerRoot);
    ASSERT_FALSE(root->SubDirectoriesRead());
    const int id = root->CreateDirectory();
    EXPECT_FALSE(t.pg().inTransaction());
    EXPECT_EQ(count(QStringLiteral("lister__katalog where katalog_id = %1").arg(id)), 1);
}

// ---------------------------------------------------------- navigator sync

TEST_F(DBLists, NavigatorSyncTakesHostileRegisterValuesAsNoGroups)
{
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *nav = t.root->GetNavigatorDirectory();
    const QString navId = QString::number(nav->GetDirectoryId());
    const QString values[] = {
        QStringLiteral("1) or (1=1"),
        QStringLiteral("0); delete from lister__liste where (1=1"),
        QStringLiteral("'"),
        QStringLiteral("2,1"),
        QString(),
    };
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        TKav_DBregister reg(&t.pg());
        reg.writeAsString(KavNavigatorPrevGroupsKey(), value);
        t.pg().commit();
        EXPECT_NO_THROW(nav->SyncNavigatorShortcuts(false));
        EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = ") + navId), 4);
        EXPECT_GE(count(QStringLiteral("lister__liste")), 14);
        EXPECT_EQ(reg.ReadAsString(KavNavigatorPrevGroupsKey()), QStringLiteral("1,2"));
    }

    // A shortcut removed from the navigator comes back from a group the user
    // was not in at the previous run, however old it is.
    nav->EnsureContents();
    auto *first = dynamic_cast<TKavDBSelectionObject *>(nav->GetContent(0));
    ASSERT_NE(first, nullptr);
    bool deleted = false;
    first->Delete(deleted);
    ASSERT_TRUE(deleted);
    delete first;
    TKav_DBregister(&t.pg()).writeAsString(KavNavigatorPrevGroupsKey(), QStringLiteral("2"));
    t.pg().commit();
    nav->SyncNavigatorShortcuts(false);
    EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = ") + navId), 4);
}

// ------------------------------------------------------------ committing

TEST_F(DBLists, EveryChangeIsCommittedAtOnce)
{
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *root = t.dir(kBrukerRoot);
    TKavDBSelectionDirectoryObject *other = t.dir(t.dir(kBrukerRoot)->CreateDirectory());
    TKavDBSelectionObject *list = root->CreateList(kPlaces, nullptr);
    ASSERT_NE(list, nullptr);
    const QString lst = QString::number(list->GetListId());
    const QString row =
        QStringLiteral("select count(*) from kav_museum.lister__liste where liste_id = ") + lst;
    const QString members =
        QStringLiteral("select count(*) from kav_museum.lister__listedata where liste_id = ") + lst;
    const QStringList boxes =
        scalar(QStringLiteral("select string_agg(stedid::text, ',' order by stedid) from (select "
                              "stedid from kav_museum.sted where stedstype = 'BOKS' order by "
                              "stedid limit 2) s"))
            .split(QLatin1Char(','));

    const struct
    {
        const char *what;
        std::function<void()> change;
        QString check; // read from outside the session afterwards
        QString expected;
    } cases[] = {
        {"in-place rename", [&] { list->SetName(QStringLiteral("Omdøpt")); },
         row + QStringLiteral(" and namn = 'Omdøpt'"), QStringLiteral("1")},
        // A saved search: only administrators store SQL.
        {"query", [&] { list->SetQuery(QStringLiteral("<Query></Query>")); },
         row + QStringLiteral(" and sporring = '<Query></Query>'"), QStringLiteral("1")},
        {"query removed", [&] { list->SetQuery(QString()); },
         row + QStringLiteral(" and sporring is null"), QStringLiteral("1")},
        {"comment", [&] { list->SetComment(QStringLiteral("Merknad")); },
         row + QStringLiteral(" and kommentar = 'Merknad'"), QStringLiteral("1")},
        {"add", [&] { list->AddObjects(kPlaces, boxes, nullptr); }, members, QStringLiteral("2")},
        {"remove", [&] { list->RemoveObjects(kPlaces, boxes.mid(0, 1)); }, members,
         QStringLiteral("1")},
        {"mark modified", [&] { list->MarkModified(); },
         row + QStringLiteral(" and endra is not null"), QStringLiteral("1")},
        {"move", [&] { list->SetDirectoryId(other->GetDirectoryId()); },
         row + QStringLiteral(" and katalog_id = %1").arg(other->GetDirectoryId()),
         QStringLiteral("1")},
        {"directory type", [&] { other->SetDirectoryType(KavDirectoryTypeNavigator()); },
         QStringLiteral("select katalogtype from kav_museum.lister__katalog where katalog_id = %1")
             .arg(other->GetDirectoryId()),
         KavDirectoryTypeNavigator()},
        {"directory type cleared (sent as NULL)", [&] { other->SetDirectoryType(QString()); },
         QStringLiteral("select coalesce(katalogtype, 'NULL') from kav_museum.lister__katalog "
                        "where katalog_id = %1")
             .arg(other->GetDirectoryId()),
         QStringLiteral("NULL")},
        {"directory rename", [&] { other->SetName(QStringLiteral("Arkiv")); },
         QStringLiteral("select namn from kav_museum.lister__katalog where katalog_id = %1")
             .arg(other->GetDirectoryId()),
         QStringLiteral("Arkiv")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_FALSE(t.pg().inTransaction());
        EXPECT_EQ(scalar(c.check), c.expected);
    }
    EXPECT_TRUE(list->GetModified().isValid());
    EXPECT_EQ(list->GetListKind(), 0);
}

TEST_F(DBLists, ARefusedChangeShowsTheServersMessageAndKeepsTheValues)
{
    UserTree t(db, kBruker);
    TKavDBSelectionObject *shortcut = t.entry(kStandardNavigator, QStringLiteral("Søk i steder"));
    ASSERT_NE(shortcut, nullptr);
    EXPECT_FALSE(shortcut->IsWriteable());
    try {
        shortcut->SetName(QStringLiteral("Mitt navn"));
        ADD_FAILURE() << "a rename of another's shortcut went through";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("42501"));
        EXPECT_FALSE(e.serverMessage().isEmpty());
    }
    EXPECT_EQ(shortcut->Name(), QStringLiteral("Søk i steder"));
    EXPECT_FALSE(t.pg().inTransaction());
    // Renaming to the current name asks nothing of the server, so nothing is refused.
    EXPECT_NO_THROW(t.dir(kFelles)->SetName(QStringLiteral("Felles")));

    // Inside a transaction the caller had open, only the refused step goes:
    // the caller's transaction goes on, usable.
    TKavDBSelectionDirectoryObject *felles = t.dir(kFelles);
    t.pg().savepoint(QStringLiteral("caller"));
    EXPECT_THROW(felles->SetMode(0), DatabaseError);
    EXPECT_EQ(felles->GetMode(), 4);
    EXPECT_TRUE(t.pg().inTransaction());
    EXPECT_EQ(t.pg().execute(QStringLiteral("select 1")).value(0, 0).toInt(), 1);
    t.pg().rollback();

    // Delete is offered disabled on what the server says is not writeable.
    TKavDirectoryOperation *del =
        shortcut->GetOperations()->FindByName(KavDirectoryOperationDelete());
    ASSERT_NE(del, nullptr);
    EXPECT_FALSE(del->Enabled);
}

TEST_F(DBLists, TheWriteRightIsAskedAgainAfterOwnerGroupOrMode)
{
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *dir = t.dir(t.dir(kBrukerRoot)->CreateDirectory());
    ASSERT_TRUE(dir->IsWriteable());
    dir->SetOwner(kAdmin);
    EXPECT_EQ(dir->SubItems().value(1), kAdmin);
    EXPECT_FALSE(dir->IsWriteable());
}

// The right to change an entry comes with the row the entry is read from,
// and comes again with the row read again: a mode another user changed shows
// after "Oppdater", and neither asks the server entry by entry.
TEST_F(DBLists, TheWriteRightComesWithTheRowAndAgainWithTheRowReadAgain)
{
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *felles = t.dir(kFelles);
    ASSERT_NE(felles, nullptr);
    felles->EnsureSubDirectories();
    felles->EnsureContents();
    auto found = [&](const TKavDirectoryContentObjectList &list, const QString &name) {
        for (TKavDirectoryContentObject *e : list)
            if (e->Name() == name)
                return e;
        return static_cast<TKavDirectoryContentObject *>(nullptr);
    };
    auto *list =
        dynamic_cast<TKavDBSelectionObject *>(found(felles->Contents(), QStringLiteral("Bokser")));
    auto *dir = dynamic_cast<TKavDBSelectionDirectoryObject *>(
        found(felles->SubDirectories(), QStringLiteral("Magasinet")));
    ASSERT_TRUE(list && dir);
    const struct
    {
        const char *what;
        std::function<bool()> writeable;
        QString change; // elsewhere, to a mode kav_bruker only reads
    } cases[] = {
        {"a list group 1 changes", [&] { return list->IsWriteable(); },
         QStringLiteral("update kav_museum.lister__liste set modus = 3 where liste_id = %1")
             .arg(list->GetListId())},
        {"a directory group 2 changes", [&] { return dir->IsWriteable(); },
         QStringLiteral("update kav_museum.lister__katalog set modus = 1 where katalog_id = 6")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TracedStatements traced;
        EXPECT_TRUE(c.writeable());
        EXPECT_EQ(traced.count(), 0) << traced.listing().toStdString();
    }
    for (const auto &c : cases)
        db.exec(c.change);
    felles->Reread();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TracedStatements traced;
        EXPECT_FALSE(c.writeable());
        EXPECT_EQ(traced.count(), 0) << traced.listing().toStdString();
    }
}

TEST_F(DBLists, AnEntryAnotherUserDeletedGivesAClearError)
{
    UserTree admin(db, kAdmin);
    TKavDBSelectionObject *made = admin.dir(kFelles)->CreateList(kPlaces, nullptr);
    ASSERT_NE(made, nullptr);
    const int id = made->GetListId();

    UserTree t(db, kBruker);
    TKavDBSelectionObject *list = t.root->FindList(id);
    ASSERT_NE(list, nullptr);
    bool deleted = false;
    made->Delete(deleted);
    ASSERT_TRUE(deleted);

    const QString before = list->Name();
    try {
        list->SetName(QStringLiteral("Borte"));
        ADD_FAILURE() << "renamed a deleted list";
    } catch (const DatabaseError &e) {
        EXPECT_FALSE(e.serverMessage().isEmpty());
    }
    EXPECT_EQ(list->Name(), before);
    EXPECT_FALSE(t.pg().inTransaction());
}

// ------------------------------------------------------------- the handle

TEST_F(DBLists, TheHandleIsTheList)
{
    UserTree t(db, kBruker);
    TKavDBSelectionObject *entry = t.dir(kBrukerRoot)->CreateList(kPlaces, nullptr);
    ASSERT_NE(entry, nullptr);
    IKavDirectoryContentObjectPtr handle = entry->AsInterface();
    auto list = std::dynamic_pointer_cast<IKavDBList>(handle);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetListId(), entry->GetListId());
    EXPECT_EQ(list->GetTableId(), kPlaces);
    EXPECT_TRUE(list->GetWriteable());

    const QStringList boxes =
        scalar(QStringLiteral("select string_agg(stedid::text, ',' order by stedid) "
                              "from (select stedid from kav_museum.sted where "
                              "stedstype = 'BOKS' order by stedid limit 3) s"))
            .split(QLatin1Char(','));
    QStringList added;
    EXPECT_TRUE(list->AddObjects(kPlaces, boxes.mid(0, 2), &added));
    EXPECT_EQ(added, boxes.mid(0, 2));
    added.clear();
    EXPECT_TRUE(list->AddObjects(kPlaces, boxes, &added));
    EXPECT_EQ(added, boxes.mid(2, 1)); // the ones held already are not added again
    EXPECT_TRUE(list->RemoveObject(kPlaces, boxes.mid(0, 1)));
    EXPECT_EQ(
        count(QStringLiteral("lister__listedata where liste_id = %1").arg(entry->GetListId())), 2);
    EXPECT_FALSE(t.pg().inTransaction());

    // Refused: objects of another table. One error shown, nothing passed on,
    // nothing added, nothing pending.
    dialogs->answer(0);
    added.clear();
    EXPECT_FALSE(list->AddObjects(kObjects, {QStringLiteral("1")}, &added));
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(dialogs->shown.size(), 1);
    EXPECT_FALSE(t.pg().inTransaction());
    dialogs->answer(0);
    EXPECT_FALSE(list->AddObjects(kPlaces, {QStringLiteral("x")}, &added));
    EXPECT_EQ(dialogs->shown.size(), 2);

    list->SetQuery(QStringLiteral("<Query><Node/></Query>"));
    EXPECT_EQ(list->GetListKind(), 2);
    EXPECT_EQ(count(QStringLiteral("lister__liste where sporring = '<Query><Node/></Query>'")), 1);
    // A list with a query takes no members on the server either.
    dialogs->answer(0);
    EXPECT_FALSE(list->RemoveObject(kPlaces, boxes.mid(1, 1)));
    EXPECT_EQ(dialogs->shown.size(), 3);
    EXPECT_EQ(
        count(QStringLiteral("lister__listedata where liste_id = %1").arg(entry->GetListId())), 2);

    // Once the entry is gone the handle says so.
    delete entry;
    dialogs->answer(0);
    EXPECT_FALSE(list->AddObjects(kPlaces, boxes, nullptr));
    ASSERT_EQ(dialogs->shown.size(), 4);
    EXPECT_EQ(dialogs->shown.last().text, KavObjectNoLongerExistsText());
    EXPECT_THROW(list->GetName(), EKavError);
}

TEST_F(DBLists, TheHandleHandsOutItsMembersAsTheListObjectDoes)
{
    UserTree t(db, kBruker);
    test::ControllerFixture meta(db);
    t.root->SetMetaController(meta.controller.get());
    const struct
    {
        const char *name;
        QString sqlStart;
        std::map<int, int> perTable;
    } cases[] = {
        {"Blandet utvalg",
         QStringLiteral("select objekt_id from lister__listedata where liste_id"),
         {{kObjects, 3}, {kPlaces, 3}}},
        {"Alle magasiner", QStringLiteral("(select stedid"), {}},
    };
    for (const auto &c : cases) {
        TKavDBSelectionObject *entry = t.entry(kFelles, QString::fromUtf8(c.name));
        ASSERT_NE(entry, nullptr);
        auto list = std::dynamic_pointer_cast<IKavDBList>(entry->AsInterface());
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->GetObjectIDsSQLQuery().startsWith(c.sqlStart))
            << list->GetObjectIDsSQLQuery().toStdString();
        IKavTableObjectIteratorPtr it = list->GetObjectIterator();
        std::map<int, int> perTable;
        for (; !it->Eof(); it->Next())
            ++perTable[it->GetCurrentTable()->TableID()];
        if (c.perTable.empty())
            EXPECT_EQ(perTable.size(), 1u) << c.name; // every row of the list's table
        else
            EXPECT_EQ(perTable, c.perTable) << c.name;
        EXPECT_FALSE(t.pg().inTransaction());
    }
}

// ------------------------------------------------------------- creators

TEST_F(DBLists, CreatorsReadBackTheNewRow)
{
    UserTree t(db, kBruker);
    TKavDBSelectionDirectoryObject *root = t.dir(kBrukerRoot);
    ASSERT_FALSE(root->ContentsRead());
    TKavDBSelectionObject *list = root->CreateList(kObjects, nullptr);
    // The earlier row and the new entry, once each.
    EXPECT_EQ(root->Contents().Count(), 2);
    EXPECT_EQ(names(root->Contents()).count(QStringLiteral("Mine gjenstander")), 1);
    EXPECT_EQ(root->Contents().IndexOf(list), root->Contents().Count() - 1);

    const struct
    {
        std::function<TKavDBSelectionObject *()> make;
        QString type;
        int overlay;
        int image;
    } cases[] = {
        {[&] { return root->CreateListShortcut(list->GetListId(), QStringLiteral("Til lista")); },
         KavShortcutTypeList(), 2, 7},
        {[&] { return root->CreateDirectoryShortcut(kFelles, QString()); },
         KavShortcutTypeDirectory(), 0, 0},
        {[&] { return root->CreateSearchFormShortcut(kPlaces, QStringLiteral("Søk")); },
         KavShortcutTypeSearchForm(), 0, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        TKavDBSelectionObject *e = c.make();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetShortcutType(), c.type);
        EXPECT_EQ(e->OverlayIndex(), c.overlay);
        EXPECT_EQ(e->ImageIndex(), c.image);
        EXPECT_EQ(e->Parent(), root);
        EXPECT_FALSE(t.pg().inTransaction());
        EXPECT_THROW(e->SetShortcutListId(1), EKavError);
    }
    EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = 2")), 5);

    // Members refused after the row was read back: neither row nor entry stays.
    const int entries = root->Contents().Count();
    const QStringList notIds{QStringLiteral("1"), QStringLiteral("to")};
    EXPECT_THROW(root->CreateList(kObjects, &notIds), EKavError);
    EXPECT_EQ(root->Contents().Count(), entries);
    EXPECT_EQ(count(QStringLiteral("lister__liste where katalog_id = 2")), 5);
    EXPECT_FALSE(t.pg().inTransaction());
}

// ----------------------------------------------------------------- drops

// Stands in for the widget side: two drag objects told apart by address.
struct Drags
{
    int entriesToken = 0;
    int objectsToken = 0;
    QList<TKavDirectoryContentObject *> entries;
    int table = 0;
    QStringList ids;

    TKavDragControlObject *entriesDrag()
    {
        return reinterpret_cast<TKavDragControlObject *>(&entriesToken);
    }
    TKavDragControlObject *objectsDrag()
    {
        return reinterpret_cast<TKavDragControlObject *>(&objectsToken);
    }
    Drags()
    {
        KavSetDBDragSourceReader([this](TKavDragControlObject *s) {
            TKavDBDragSource d;
            if (s == entriesDrag()) {
                d.IsEntries = true;
                d.Entries = entries;
            } else if (s == objectsDrag()) {
                d.IsTableObjects = true;
                d.TableId = table;
                d.IDs = ids;
            }
            return d;
        });
    }
    ~Drags() { KavSetDBDragSourceReader(nullptr); }
};

TEST_F(DBLists, DropsOnListsTakeOnlyFittingObjectsIntoPickLists)
{
    UserTree t(db, kBruker);
    Drags drags;
    drags.ids = {
        scalar(QStringLiteral("select min(stedid) from kav_museum.sted where stedstype = 'BOKS'"))};
    const struct
    {
        QString list;
        int table;
        bool accepted;
    } cases[] = {
        {QStringLiteral("Bokser"), kPlaces, true},
        {QStringLiteral("Bokser"), kObjects, false},        // another table
        {QStringLiteral("Alle magasiner"), kPlaces, false}, // kind 1
        {QStringLiteral("Reoler"), kPlaces, false},         // kind 2
        {QStringLiteral("Blandet utvalg"), kObjects, true}, // any table
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list.toStdString() + " " + std::to_string(c.table));
        drags.table = c.table;
        TKavDBSelectionObject *list = t.entry(kFelles, c.list);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->AcceptsDrop(drags.objectsDrag(), {}), c.accepted);
        EXPECT_FALSE(list->AcceptsDrop(drags.entriesDrag(), {}));
    }
    drags.table = kPlaces;
    TKavDBSelectionObject *boxes = t.entry(kFelles, QStringLiteral("Bokser"));
    TKavDirectoryOperations ops;
    TKavDropped dropped;
    dropped.Source = drags.objectsDrag();
    boxes->GetDropOperations(&ops, dropped, {});
    ASSERT_EQ(ops.Count(), 1);
    EXPECT_EQ(ops[0]->Caption, QStringLiteral("Legg til liste"));
    const int before =
        count(QStringLiteral("lister__listedata where liste_id = %1").arg(boxes->GetListId()));
    drags.ids = {
        scalar(QStringLiteral("select max(stedid) from kav_museum.sted where stedstype = 'BOKS'"))};
    boxes->ExecuteDropOperation(nullptr, ops[0], dropped);
    EXPECT_EQ(
        count(QStringLiteral("lister__listedata where liste_id = %1").arg(boxes->GetListId())),
        before + 1);
}

// Ids that are no rows of the table (of another table, or gone) are left out
// by the server; whether they come through the entry's handle (what the list
// windows use) or are dropped on the entry, the user is told how many and
// why, once, and the rows that are there go in.
TEST_F(DBLists, IdsThatAreNoRowsOfTheTableAreLeftOutAndTheUserIsTold)
{
    UserTree t(db, kBruker);
    Drags drags;
    drags.table = kPlaces;
    const QStringList boxes =
        scalar(QStringLiteral("select string_agg(stedid::text, ',' order by stedid) from (select "
                              "stedid from kav_museum.sted where stedstype = 'BOKS' order by "
                              "stedid desc limit 2) s"))
            .split(QLatin1Char(','));
    TKavDBSelectionObject *entry = t.entry(kFelles, QStringLiteral("Bokser"));
    ASSERT_NE(entry, nullptr);
    auto list = std::dynamic_pointer_cast<IKavDBList>(entry->AsInterface());
    ASSERT_TRUE(list);
    const struct
    {
        const char *how;
        QString box;
        QStringList strays; // no places
    } cases[] = {
        {"through the handle", boxes[0], {QStringLiteral("999999991")}},
        {"dropped", boxes[1], {QStringLiteral("999999992"), QStringLiteral("999999993")}},
    };
    const QString members =
        QStringLiteral("lister__listedata where liste_id = %1").arg(entry->GetListId());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        const int before = count(members);
        const QStringList ids = QStringList{c.box} + c.strays;
        dialogs->shown.clear();
        dialogs->answer(0);
        if (c.box == boxes[0]) {
            QStringList added;
            EXPECT_TRUE(list->AddObjects(kPlaces, ids, &added));
            EXPECT_EQ(added, QStringList{c.box});
        } else {
            drags.ids = ids;
            TKavDropped dropped;
            dropped.Source = drags.objectsDrag();
            TKavDirectoryOperation add(KavExplorerMenuAddToList(),
                                       QStringLiteral("Legg til liste"));
            entry->ExecuteDropOperation(nullptr, &add, dropped);
        }
        EXPECT_EQ(count(members), before + 1);
        ASSERT_EQ(dialogs->shown.size(), 1);
        EXPECT_TRUE(dialogs->shown.at(0).text.startsWith(
            QStringLiteral("%1 av %2 objekter ble ikke lagt til i lista \"Bokser\": ")
                .arg(c.strays.size())
                .arg(ids.size())))
            << dialogs->shown.at(0).text.toStdString();
        EXPECT_FALSE(t.pg().inTransaction());
    }
    // Nothing left out, nothing said.
    dialogs->shown.clear();
    EXPECT_TRUE(list->AddObjects(kPlaces, boxes, nullptr));
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

TEST_F(DBLists, DropsOnDirectories)
{
    UserTree t(db, kBruker);
    Drags drags;
    TKavDBSelectionDirectoryObject *root = t.dir(kBrukerRoot);
    TKavDBSelectionDirectoryObject *sub = t.dir(root->CreateDirectory());
    TKavDBSelectionObject *mine = t.entry(kBrukerRoot, QStringLiteral("Mine gjenstander"));
    ASSERT_NE(mine, nullptr);

    // Objects of a table make a new list with them.
    drags.table = kObjects;
    drags.ids = {scalar(QStringLiteral("select min(objectid) from kav_museum.object"))};
    EXPECT_TRUE(sub->AcceptsDrop(drags.objectsDrag(), {}));
    TKavDirectoryOperations ops;
    TKavDropped fromTable;
    fromTable.Source = drags.objectsDrag();
    sub->GetDropOperations(&ops, fromTable, {});
    ASSERT_EQ(ops.Count(), 1);
    EXPECT_EQ(ops[0]->Name, KavExplorerMenuCreateNewList());
    EXPECT_EQ(ops[0]->Tag, kObjects);
    sub->ExecuteDropOperation(nullptr, ops[0], fromTable);
    EXPECT_EQ(sub->Contents().Count(), 1);
    EXPECT_EQ(count(QStringLiteral("lister__listedata l join kav_museum.lister__liste s using "
                                   "(liste_id) where s.katalog_id = %1")
                        .arg(sub->GetDirectoryId())),
              1);

    // Entries: refused onto their own directory and a directory onto itself.
    drags.entries = {mine};
    EXPECT_FALSE(root->AcceptsDrop(drags.entriesDrag(), {}));
    EXPECT_TRUE(sub->AcceptsDrop(drags.entriesDrag(), {}));
    drags.entries = {sub};
    EXPECT_FALSE(sub->AcceptsDrop(drags.entriesDrag(), {}));

    // A list offers "Flytt" and "Lag snarvei"; moving it is committed.
    TKavDirectoryContentObjectList dragged;
    dragged.Add(mine);
    TKavDropped entries;
    entries.Objects = &dragged;
    TKavDirectoryOperations entryOps;
    sub->GetDropOperations(&entryOps, entries, {});
    ASSERT_EQ(entryOps.Count(), 2);
    EXPECT_EQ(entryOps[0]->Name, KavDirectoryOperationMove());
    EXPECT_EQ(entryOps[1]->Name, KavDirectoryOperationShortcut());
    sub->ExecuteDropOperation(nullptr, entryOps[1], entries);
    sub->ExecuteDropOperation(nullptr, entryOps[0], entries);
    EXPECT_EQ(mine->Parent(), sub);
    EXPECT_FALSE(t.pg().inTransaction());
    EXPECT_EQ(count(QStringLiteral("lister__liste where liste_id = %1 and katalog_id = %2")
                        .arg(mine->GetListId())
                        .arg(sub->GetDirectoryId())),
              1);
    EXPECT_EQ(
        count(QStringLiteral("lister__liste where snarveg_til_liste_id = %1 and katalog_id = %2")
                  .arg(mine->GetListId())
                  .arg(sub->GetDirectoryId())),
        1);

    // What the server refuses to move stays where it was.
    TKavDBSelectionObject *shortcut = t.entry(kStandardNavigator, QStringLiteral("Søk i steder"));
    TKavDirectoryContentObjectList foreign;
    foreign.Add(shortcut);
    TKavDropped foreignDrop;
    foreignDrop.Objects = &foreign;
    TKavDirectoryOperations foreignOps;
    sub->GetDropOperations(&foreignOps, foreignDrop, {});
    ASSERT_EQ(foreignOps.Count(), 1); // only "Lag snarvei"
    TKavDirectoryOperation move(KavDirectoryOperationMove(), QStringLiteral("Flytt"));
    EXPECT_THROW(sub->ExecuteDropOperation(nullptr, &move, foreignDrop), DatabaseError);
    EXPECT_EQ(shortcut->GetDirectoryId(), kStandardNavigator);
    EXPECT_FALSE(t.pg().inTransaction());
    TKavDirectoryOperation unknown(QStringLiteral("Noe annet"), QStringLiteral("?"));
    EXPECT_THROW(sub->ExecuteDropOperation(nullptr, &unknown, foreignDrop), EKavError);
}

} // namespace

// ------------------------------------------------------------ reading again

namespace {

// The tree of kav_bruker under a directory controller, with a viewer on the
// user's own directory, as an open explorer has it.
struct ShownTree
{
    explicit ShownTree(const TestDatabase &db) : t(db, kBruker)
    {
        root = t.root.get();
        controller.SetRootDirectory(std::move(t.root));
        own = root->FindDirectory(kBrukerRoot);
        // Read before it is shown: the fake viewer would also list the
        // entries its own refresh made.
        own->EnsureSubDirectories();
        own->EnsureContents();
        viewer.SetDirectoryController(&controller);
        viewer.SetDirectory(own);
    }
    ~ShownTree()
    {
        viewer.SetDirectory(nullptr);
        viewer.SetDirectoryController(nullptr);
    }
    TKavDirectoryContentObject *named(const QString &name) const
    {
        for (const auto *list : {&own->SubDirectories(), &own->Contents()})
            for (TKavDirectoryContentObject *e : *list)
                if (e->Name() == name)
                    return e;
        return nullptr;
    }

    UserTree t;
    TKavDirectoryController controller;
    TKavDBSelectionRootDirectoryObject *root = nullptr;
    TKavDBSelectionDirectoryObject *own = nullptr;
    test::TFakeViewer viewer;
};

} // namespace

TEST_F(DBLists, ADirectoryReadAgainKeepsItsEntriesAndShowsWhatOthersChanged)
{
    db.exec(QStringLiteral("insert into kav_museum.lister__liste (liste_id, katalog_id, namn, usr, "
                           "modus, tabell_id) values (900, 2, 'Skal bort', 'kav_bruker', 0, 111)"));
    ShownTree s(db);
    ASSERT_TRUE(s.own);
    ASSERT_TRUE(s.viewer.Items.contains(QStringLiteral("Mine gjenstander")));
    ASSERT_TRUE(s.viewer.Items.contains(QStringLiteral("Skal bort")));
    TKavDirectoryContentObject *kept = s.named(QStringLiteral("Mine gjenstander"));
    ASSERT_TRUE(kept);
    const IKavDirectoryContentObjectPtr handle = kept->AsInterface();

    // Elsewhere: a rename, a new list, a new sub-directory, a deletion.
    db.exec(QStringLiteral(
        "update kav_museum.lister__liste set namn = 'Gjenstandene mine' where namn = "
        "'Mine gjenstander';"
        "insert into kav_museum.lister__liste (liste_id, katalog_id, namn, usr, modus, tabell_id) "
        "values (901, 2, 'Ny fra andre', 'kav_bruker', 0, 111);"
        "insert into kav_museum.lister__katalog (katalog_id, forelder_id, namn, usr, modus) "
        "values (901, 2, 'Katalog fra andre', 'kav_bruker', 0);"
        "delete from kav_museum.lister__liste where liste_id = 900"));
    EXPECT_TRUE(s.viewer.Items.contains(QStringLiteral("Skal bort"))); // read once

    s.viewer.Log.clear();
    s.own->Reread();
    QStringList shown = s.viewer.Items;
    shown.sort();
    EXPECT_TRUE(shown.contains(QStringLiteral("Gjenstandene mine")))
        << shown.join(',').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Ny fra andre")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Katalog fra andre")));
    EXPECT_EQ(shown.size(), 3);
    EXPECT_FALSE(shown.contains(QStringLiteral("Skal bort")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Mine gjenstander")));
    // The entry that stayed is the same entry: whatever holds it still may.
    EXPECT_EQ(KavContentObjectOrNull(handle), kept);
    EXPECT_EQ(kept->Name(), QStringLiteral("Gjenstandene mine"));
    EXPECT_EQ(names(s.own->Contents()).count(QStringLiteral("Ny fra andre")), 1);
    // The new directory is a directory that reads its own contents.
    auto *made = dynamic_cast<TKavDBSelectionDirectoryObject *>(
        s.named(QStringLiteral("Katalog fra andre")));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetDirectoryId(), 901);
    EXPECT_EQ(made->GetContentCount(), 0);
    // Read again with nothing changed, nothing moves.
    s.viewer.Log.clear();
    const QStringList before = s.viewer.Items;
    s.own->Reread();
    EXPECT_EQ(s.viewer.Items, before);
    EXPECT_FALSE(s.viewer.Log.join(',').contains(QStringLiteral("Removed")));
    EXPECT_TRUE(dialogs->shown.isEmpty());
}

TEST_F(DBLists, ListsTheListObjectMakesRenamesAndDeletesReachTheShownDirectory)
{
    ShownTree s(db);
    ASSERT_TRUE(s.own);
    test::ControllerFixture meta(db, -1, true, kBruker);
    auto list = TKavDBList::Create(meta.session.get(), meta.controller.get());
    const auto shownList = [&]() -> TKavDirectoryContentObject * {
        for (TKavDirectoryContentObject *e : s.own->Contents())
            if (auto *l = dynamic_cast<TKavDBSelectionObject *>(e);
                l && l->GetListId() == list->GetListId())
                return e;
        return nullptr;
    };

    list->CreateNew(kBrukerRoot, kPlaces);
    TKavDirectoryContentObject *made = shownList();
    ASSERT_TRUE(made);
    EXPECT_TRUE(s.viewer.Items.contains(made->Name()));

    list->SetName(QStringLiteral("Omdøpt i listevinduet"));
    EXPECT_EQ(shownList(), made);
    EXPECT_TRUE(s.viewer.Items.contains(QStringLiteral("Omdøpt i listevinduet")));

    TKavDBListProperties values;
    values.Name = QStringLiteral("Omdøpt i egenskapene");
    values.Query = list->GetQuery();
    values.Comment = list->GetComment();
    list->ApplyProperties(values);
    EXPECT_TRUE(s.viewer.Items.contains(QStringLiteral("Omdøpt i egenskapene")));
    EXPECT_FALSE(s.viewer.Items.contains(QStringLiteral("Omdøpt i listevinduet")));

    dialogs->answer(0); // "Slett lista ...?"
    ASSERT_TRUE(list->DeleteList());
    EXPECT_EQ(shownList(), nullptr);
    EXPECT_FALSE(s.viewer.Items.contains(QStringLiteral("Omdøpt i egenskapene")));

    // A directory not read yet is not read for a change in it.
    TKavDBSelectionDirectoryObject *felles = s.root->FindDirectory(kFelles);
    ASSERT_TRUE(felles);
    ASSERT_FALSE(felles->ContentsRead());
    KavNotifyDBListDirectoryChanged(kFelles);
    EXPECT_FALSE(felles->ContentsRead());
}
