// Moves of objects and boxes by several users at once, through the storage
// services on sessions of their own (kav_bruker each, as viewers are): an
// object moved into a box that is being moved, unsaved edits met by a box
// move, two boxes moved into each other, a writer's own lock on a building,
// and a chain of boxes deeper than any storage tree. Every session waits at most ten seconds for a lock, so a
// move that would wait fails instead of hanging the test. The rules the data
// holds on the storage tree and the barcodes, and the locks their triggers
// (do not) take.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/magasinhaandtering.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <functional>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

const QString kNoError = QStringLiteral("<no error>");
const QString kBeingEdited = QStringLiteral("under redigering");

// One user's viewer: a session with the storage services on it.
struct Viewer
{
    explicit Viewer(const TestDatabase &db)
        : session(connectedSession(db, demo::kBruker)),
          services(TKAVDOADBServices::Create(session.get(), false))
    {
        services->AssignConnectionTo(&package);
        storage = Tmagasinhaandtering::Create(services, &package);
    }
    // The error text of a move ("<no error>" when it passed).
    QString move(qint64 target, qint64 item, bool isPlace)
    {
        return messageOf([&] { storage->MoveToPlace(target, item, isPlace); });
    }
    // Read in this session, its unsaved work included.
    QString scalar(const QString &sql)
    {
        return session->execute(sql).scalar(QString()).toString();
    }

    std::unique_ptr<PgSession> session;
    IKavDBServicesPtr services;
    TKavMuseumPackage package;
    TmagasinhaandteringPtr storage;
};

class StorageMoves : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db = new TestDatabase;
        db->exec(QStringLiteral("alter database \"%1\" set lock_timeout = '10s'").arg(db->name()));
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }

    static QString scalar(const QString &sql) { return db->scalar(sql); }
    static qint64 id(const QString &sql) { return scalar(sql).toLongLong(); }

    // Places of the demo by kind, and boxes with objects in them; `nth` keeps
    // the cases of a test apart.
    static qint64 place(const char *kind, int nth)
    {
        return id(QStringLiteral("select stedid from kav_museum.sted where stedstype = '%1' "
                                 "order by stedid offset %2 limit 1")
                      .arg(QLatin1String(kind))
                      .arg(nth));
    }
    static qint64 boxWithObjects(int nth)
    {
        return id(QStringLiteral("select d.mag_stedid from kav_museum.dwh_klassifikasjon_morlend d "
                                 "join kav_museum.sted s on s.stedid = d.mag_stedid "
                                 "where s.stedstype = 'BOKS' group by d.mag_stedid "
                                 "order by d.mag_stedid offset %1 limit 1")
                      .arg(nth));
    }
    static qint64 objectIn(qint64 box)
    {
        return id(QStringLiteral("select min(objectid) from kav_museum.dwh_klassifikasjon_morlend "
                                 "where mag_stedid = %1")
                      .arg(box));
    }
    static QString pathOf(qint64 place)
    {
        return scalar(QStringLiteral("select kav_museum_package.finnstedsti(%1)").arg(place));
    }

    // Where the object's warehouse row and the graph disagree about its
    // place: the place of its latest move, and the level texts as the
    // storage viewer's rows (their own walk up the tree) give them. Empty
    // when they agree.
    static QStringList warehouseDisagreesWithGraph(qint64 object)
    {
        const QString sql = QStringLiteral(
            "with sted as (select r.fra_id as stedid from kav_museum.relasjon r "
            "  where r.typerelasjon = 'til_sted' and r.til_id = "
            "  kav_museum_package.dwh_finnhendelse_for_objekt(%1, 'FLYTTING') "
            "  order by r.relasjontypeid desc limit 1) "
            "select concat_ws('|', "
            "  case when d.mag_stedid is distinct from s.stedid then 'sted' end, "
            "  case when d.mag_bygning is distinct from v.bygning then 'bygning' end, "
            "  case when d.mag_rom is distinct from v.rom then 'rom' end, "
            "  case when d.mag_omraade is distinct from v.omraade then 'omraade' end, "
            "  case when d.mag_magasin is distinct from v.magasin then 'magasin' end, "
            "  case when d.mag_reol is distinct from v.reol then 'reol' end, "
            "  case when d.mag_seksjon is distinct from v.seksjon then 'seksjon' end, "
            "  case when d.mag_hylle is distinct from v.hylle then 'hylle' end, "
            "  case when d.mag_boks is distinct from v.boks then 'boks' end) "
            "from kav_museum.dwh_klassifikasjon_morlend d cross join sted s "
            "join kav_museum.dwh_magasin_morlend v on v.stedid = s.stedid "
            "where d.objectid = %1");
        return scalar(sql.arg(object)).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    }

    static TestDatabase *db;
};

TestDatabase *StorageMoves::db = nullptr;

// A box moves to another shelf while another user moves an object into it,
// in either order, each keeping the move unsaved a while: the second is
// refused at once and goes through once the first is saved, and the
// object's warehouse row names the place the graph holds.
TEST_F(StorageMoves, AnObjectMovedIntoAMovingBoxGetsThePathThatStands)
{
    enum class First { Box, Object };
    struct Case
    {
        const char *name;
        First first;
    };
    const Case cases[] = {{"the box moves first", First::Box},
                          {"the object moves first", First::Object}};
    int nth = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 box = boxWithObjects(nth);
        const qint64 object = objectIn(boxWithObjects(nth + 1));
        const qint64 shelf = place("HYLLE", 200 + nth);
        nth += 2;
        ASSERT_GT(box, 0);
        ASSERT_GT(object, 0);
        ASSERT_GT(shelf, 0);

        Viewer boxMover(*db), objectMover(*db);
        const std::function<QString()> moveBox = [&] { return boxMover.move(shelf, box, true); };
        const std::function<QString()> moveObject = [&] {
            return objectMover.move(box, object, false);
        };
        Viewer &firstUser = c.first == First::Box ? boxMover : objectMover;
        Viewer &secondUser = c.first == First::Box ? objectMover : boxMover;
        auto first = c.first == First::Box ? moveBox : moveObject;
        auto second = c.first == First::Box ? moveObject : moveBox;

        ASSERT_EQ(first(), kNoError);
        const QString refused = second();
        EXPECT_TRUE(refused.contains(kBeingEdited)) << refused.toStdString();
        firstUser.session->commit();
        if (refused != kNoError) {
            EXPECT_EQ(second(), kNoError) << "once the first move is saved";
        }
        secondUser.session->commit();

        EXPECT_EQ(warehouseDisagreesWithGraph(object), QStringList());
        EXPECT_EQ(id(QStringLiteral("select mag_stedid from kav_museum.dwh_klassifikasjon_morlend "
                                    "where objectid = %1")
                         .arg(object)),
                  box);
    }
}

// A viewer's unsaved edit of an object and another user's unsaved box move
// hold no move of an unrelated box; a move of the box the edited object lies
// in is refused at once, naming the object, and goes through once the edit
// is saved.
TEST_F(StorageMoves, UnsavedWorkHoldsOnlyTheMovesThatTouchIt)
{
    const qint64 editedBox = boxWithObjects(10);
    const qint64 edited = objectIn(editedBox);
    const qint64 otherBox = boxWithObjects(11);
    const qint64 unrelatedBox = boxWithObjects(12);
    const qint64 shelf = place("HYLLE", 210);
    const qint64 otherShelf = place("HYLLE", 211);
    const QString number = scalar(QStringLiteral("select museumsnr from "
                                                 "kav_museum.dwh_klassifikasjon_morlend "
                                                 "where objectid = %1")
                                      .arg(edited));
    ASSERT_FALSE(number.isEmpty());

    // The viewer's edit: a new revision and its warehouse row, not saved.
    Viewer viewer(*db);
    const qint64 hid = viewer.storage->NewClassification(edited);
    ASSERT_GT(hid, 0);
    viewer.package.OPPDATER_DWH(edited, hid, QStringLiteral("gjenstandsterm"));
    // Another user's box move, not saved either.
    Viewer busy(*db);
    ASSERT_EQ(busy.move(otherShelf, otherBox, true), kNoError);

    Viewer mover(*db);
    EXPECT_EQ(mover.move(shelf, unrelatedBox, true), kNoError);
    const QString refused = mover.move(shelf, editedBox, true);
    EXPECT_TRUE(refused.contains(kBeingEdited)) << refused.toStdString();
    EXPECT_TRUE(refused.contains(number)) << refused.toStdString();

    viewer.session->commit();
    EXPECT_EQ(mover.move(shelf, editedBox, true), kNoError) << "once the edit is saved";
    mover.session->commit();
    busy.session->commit();
    EXPECT_EQ(warehouseDisagreesWithGraph(edited), QStringList());
    EXPECT_EQ(warehouseDisagreesWithGraph(objectIn(unrelatedBox)), QStringList());
    EXPECT_EQ(warehouseDisagreesWithGraph(objectIn(otherBox)), QStringList());
}

// Two users move two boxes into each other at the same moment: one move
// passes and the other is refused at once, and no place ends up inside
// itself. Refused as well when the first move is saved before the second.
TEST_F(StorageMoves, TwoBoxesMovedIntoEachOtherMakeNoCycle)
{
    enum class When { AtOnce, AfterSaving };
    struct Case
    {
        const char *name;
        When when;
        const char *refusal;
    };
    const Case cases[] = {
        {"at the same moment", When::AtOnce, "under redigering"},
        {"the second after the first is saved", When::AfterSaving, "ligger i det selv"}};
    int nth = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 a = boxWithObjects(nth);
        const qint64 b = boxWithObjects(nth + 1);
        nth += 2;
        Viewer first(*db), second(*db);
        QString answers[2];
        if (c.when == When::AtOnce) {
            std::latch start(2);
            auto attempt = [&](Viewer &v, qint64 target, qint64 item, QString &answer) {
                PgSession::ThreadClaim claim(*v.session);
                start.arrive_and_wait();
                answer = v.move(target, item, true);
            };
            first.session->releaseThread();
            second.session->releaseThread();
            std::thread one(attempt, std::ref(first), b, a, std::ref(answers[0]));
            std::thread other(attempt, std::ref(second), a, b, std::ref(answers[1]));
            one.join();
            other.join();
            first.session->claimThread();
            second.session->claimThread();
        } else {
            answers[0] = first.move(b, a, true);
            first.session->commit();
            answers[1] = second.move(a, b, true);
        }
        const int passed = (answers[0] == kNoError) + (answers[1] == kNoError);
        EXPECT_EQ(passed, 1) << answers[0].toStdString() << " / " << answers[1].toStdString();
        for (const QString &answer : answers) {
            if (answer != kNoError) {
                EXPECT_TRUE(answer.contains(QString::fromUtf8(c.refusal))) << answer.toStdString();
            }
        }
        first.session->commit();
        second.session->commit();

        // Each path reaches a top (finnstedsti refuses a cycle), and one box
        // lies in the other.
        const QStringList aboveA = pathOf(a).split(QLatin1Char('#'));
        const QStringList aboveB = pathOf(b).split(QLatin1Char('#'));
        EXPECT_NE(aboveA.contains(QString::number(b)), aboveB.contains(QString::number(a)));
    }
}

// A writer's own row lock on a building (or on a box) would hold every move
// in it for as long as his transaction stayed open: it is refused, whichever
// strength he asks for, and with his transaction still open another user
// moves the box to another shelf of the building and an object into it. The
// routines still lock the places as their owner, so two users' moves of one
// box stay apart.
TEST_F(StorageMoves, AWritersOwnLockOnAPlaceIsRefusedAndHoldsNoMove)
{
    const qint64 box = boxWithObjects(40);
    const qint64 object = objectIn(boxWithObjects(41));
    const qint64 shelf =
        id(QStringLiteral("select til_id from kav_museum.relasjon where fra_id = %1 and "
                          "typerelasjon = 'del av'")
               .arg(box));
    const qint64 building =
        id(QStringLiteral("select u.stedid from kav_museum_package.sti_opp(%1) u join "
                          "kav_museum.sted s on s.stedid = u.stedid where s.stedstype = 'BYGNING'")
               .arg(box));
    const qint64 otherShelf =
        id(QStringLiteral("select min(h.stedid) from kav_museum.sted h where h.stedstype = "
                          "'HYLLE' and h.stedid <> %1 and exists (select 1 from "
                          "kav_museum_package.sti_opp(h.stedid) u where u.stedid = %2)")
               .arg(shelf)
               .arg(building));
    ASSERT_GT(building, 0);
    ASSERT_GT(otherShelf, 0);
    ASSERT_GT(object, 0);

    auto writer = connectedSession(*db, demo::kBruker);
    Viewer mover(*db);
    // Each of the four lock strengths needs a right the writer lacks; his
    // delete, which he may send through the delete routine, is refused by
    // the data before it touches the row. Either way his open transaction
    // holds no move up.
    struct Statement
    {
        const char *sql;
        const char *state;
    };
    const Statement statements[] = {
        {"select stedid from kav_museum.sted where stedid = %1 for update", "42501"},
        {"select stedid from kav_museum.sted where stedid = %1 for no key update", "42501"},
        {"select stedid from kav_museum.sted where stedid = %1 for share", "42501"},
        {"select stedid from kav_museum.sted where stedid = %1 for key share", "42501"},
        {"select kav_sletting.slett('kav_museum.sted', 'stedid', '%1')", "P0001"},
    };
    for (const qint64 place : {building, box})
        for (const Statement &statement : statements) {
            SCOPED_TRACE(std::to_string(place) + ": " + statement.sql);
            QString state, message;
            try {
                writer->execute(QString::fromUtf8(statement.sql).arg(place));
            } catch (const DatabaseError &e) {
                state = e.sqlState();
                message = e.serverMessage();
            }
            EXPECT_EQ(state, QString::fromUtf8(statement.state));
            if (state == QStringLiteral("P0001")) {
                EXPECT_TRUE(message.startsWith(QStringLiteral("ORA-20004: Magasinstedet ")))
                    << message.toStdString();
            }
            EXPECT_EQ(mover.move(otherShelf, box, true), kNoError);
            EXPECT_EQ(mover.move(box, object, false), kNoError);
            mover.session->rollback();
            writer->rollback();
        }

    ASSERT_EQ(mover.move(otherShelf, box, true), kNoError);
    Viewer second(*db);
    const QString refused = second.move(place("HYLLE", 260), box, true);
    EXPECT_TRUE(refused.contains(kBeingEdited)) << refused.toStdString();
    mover.session->commit();
    EXPECT_EQ(id(QStringLiteral("select til_id from kav_museum.relasjon where fra_id = %1 and "
                                "typerelasjon = 'del av'")
                     .arg(box)),
              otherShelf);
}

// The storage tree and the barcodes are held by the data, whatever path
// writes (here the superuser's own statements; a writer has no right on
// relations or codes at all): a place lies in one place and never inside
// itself, and a code, read as a scanner reads it, names one item. The
// routines' paths (a move, a first label) pass.
TEST_F(StorageMoves, TheDataKeepsEachPlaceInOnePlaceAndEachCodeOnOneItem)
{
    const qint64 box = boxWithObjects(42);
    const qint64 shelf =
        id(QStringLiteral("select til_id from kav_museum.relasjon where fra_id = %1 and "
                          "typerelasjon = 'del av'")
               .arg(box));
    const qint64 otherShelf = place("HYLLE", 270);
    // Two objects, the first with a label on an event of its own.
    const qint64 labelled = id(
        QStringLiteral("select min(t.fra_id) from kav_museum.relasjon t join kav_museum.relasjon "
                       "r on r.fra_id = t.til_id and r.typerelasjon = 'har strekkodeid' join "
                       "kav_museum.object o on o.objectid = t.fra_id where t.typerelasjon = "
                       "'har hendelse'"));
    const qint64 unlabelled = objectIn(boxWithObjects(43));
    ASSERT_GT(shelf, 0);
    ASSERT_GT(labelled, 0);
    ASSERT_GT(unlabelled, 0);
    const QString codeEvent =
        QStringLiteral("(select min(r.fra_id) from kav_museum.relasjon r join kav_museum.relasjon "
                       "t on t.til_id = r.fra_id and t.fra_id = %1 where r.typerelasjon = 'har "
                       "strekkodeid')")
            .arg(labelled);
    const QString code = QStringLiteral("(select min(a.app_verdi) from kav_museum.appellation a "
                                        "join kav_museum.relasjon r on r.til_id = a.appid where "
                                        "r.fra_id = %1)")
                             .arg(codeEvent);
    auto admin = connectedSession(*db, TestDatabase::adminUser());
    Viewer viewer(*db);

    struct Case
    {
        const char *what;
        QString sql; // the superuser's; empty: the routine's path
        std::function<QString()> routine;
        const char *refused; // the start of the refusal; nullptr: it passes
    };
    const QString insertRelation =
        QStringLiteral("insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) values ");
    const Case cases[] = {
        {"a second place",
         insertRelation + QStringLiteral("(%1, %2, 'del av')").arg(box).arg(otherShelf),
         {},
         "ORA-20004: Stedet "},
        {"inside itself",
         insertRelation + QStringLiteral("(%1, %1, 'del av')").arg(box),
         {},
         "ORA-20004: Et sted kan ikke flyttes inn i seg selv."},
        {"inside what lies in it",
         QStringLiteral("with d as (delete from kav_museum.relasjon where fra_id = %1 and "
                        "typerelasjon = 'del av') ")
                 .arg(shelf) +
             insertRelation + QStringLiteral("(%1, %2, 'del av')").arg(shelf).arg(box),
         {},
         "ORA-20004: Et sted kan ikke flyttes inn i et sted som ligger i det selv."},
        {"the move", QString(), [&] { return viewer.move(otherShelf, box, true); }, nullptr},
        {"a labelled event shared with another object",
         insertRelation + QStringLiteral("(%1, %2, 'har hendelse')").arg(unlabelled).arg(codeEvent),
         {},
         "ORA-20004: Strekkoden "},
        {"the same code with a no-break space on another object",
         QStringLiteral("with h as (insert into kav_museum.hendelser (hendelsetype, "
                        "hendelsetekst, avsluttet) values ('IDENTIFIERASSIGNMENT', 'Strekkode', "
                        "'1') returning hid), a as (insert into kav_museum.appellation (app_verdi) "
                        "select %1 || E'\\u00a0' returning appid), r as (insert into "
                        "kav_museum.relasjon (fra_id, til_id, typerelasjon) select %2, hid, 'har "
                        "hendelse' from h) insert into kav_museum.relasjon (fra_id, til_id, "
                        "typerelasjon) select hid, appid, 'har strekkodeid' from h, a")
             .arg(code)
             .arg(unlabelled),
         {},
         "ORA-20004: Strekkoden "},
        {"a first label", QString(),
         [&] {
             return messageOf([&] {
                 viewer.package.FINNLAGUNIKIDFOROBJEKT(QString::number(unlabelled),
                                                       QStringLiteral("morlend kvim"), 0);
             });
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString message = kNoError;
        if (c.routine) {
            message = c.routine();
            viewer.session->rollback();
        } else {
            try {
                admin->execute(c.sql);
            } catch (const DatabaseError &e) {
                message = e.serverMessage();
            }
            admin->rollback();
        }
        if (c.refused)
            EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.refused))) << message.toStdString();
        else
            EXPECT_EQ(message, kNoError);
    }
}

// The rules' triggers read and take no lock: a writer's statement that fires
// them (the lock flag of an object, the note of its open revision), left
// open, holds none of the rows they read, so nobody else waits for them. A
// routine on the same object locks the object first and waits there, before
// it has written anything, until the writer ends.
TEST_F(StorageMoves, TheRulesTakeNoLockAndTheRoutinesLockTheObjectFirst)
{
    const qint64 object = id(QStringLiteral("select objectid from "
                                            "kav_museum.dwh_klassifikasjon_morlend where "
                                            "avsluttet = '0' and klass_hid is not null order by "
                                            "objectid offset 44 limit 1"));
    const qint64 revision = id(QStringLiteral("select klass_hid from "
                                              "kav_museum.dwh_klassifikasjon_morlend where "
                                              "objectid = %1")
                                   .arg(object));
    ASSERT_GT(revision, 0);
    const qint64 note = id(QStringLiteral("select kav_museum_package.lag_strings('Før', "
                                          "'hend_kommentar')"));
    db->exec(QStringLiteral("insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) "
                            "values (%1, %2, 'has_note')")
                 .arg(revision)
                 .arg(note));

    auto writer = connectedSession(*db, demo::kBruker);
    writer->execute(QStringLiteral("update kav_museum.object set \"logg#laast\" = 'J' where "
                                   "objectid = %1")
                        .arg(object));
    writer->execute(QStringLiteral("update kav_museum.strings set stringverdi = 'Under arbeid' "
                                   "where id = %1")
                        .arg(note));
    // What the triggers read: the object's relations, the revision and its
    // links, the note.
    auto other = connectedSession(*db, TestDatabase::adminUser());
    for (const QString &read :
         {QStringLiteral("select 1 from kav_museum.relasjon where fra_id in (%1, %2) or til_id "
                         "in (%1, %2, %3) for update nowait")
              .arg(object)
              .arg(revision)
              .arg(note),
          QStringLiteral("select 1 from kav_museum.hendelser where hid = %1 for update nowait")
              .arg(revision)}) {
        SCOPED_TRACE(read.toStdString());
        EXPECT_NO_THROW(other->execute(read));
    }
    other->rollback();

    Viewer editor(*db);
    const int pid = editor.session->backendPid();
    editor.session->releaseThread();
    QString message = kNoError;
    std::thread routine([&] {
        PgSession::ThreadClaim claim(*editor.session);
        message = messageOf([&] {
            editor.package.LAG_ATTRIBUTT_I_HENDELSE(revision, QStringLiteral("behandling"),
                                                    QStringLiteral("Rettsbehandling"));
        });
    });
    // Waiting, it holds the object's row lock in the queue and nothing of
    // the revision.
    const QString waitsOnObject =
        QStringLiteral("select count(*) from pg_locks l join pg_stat_activity a on a.pid = l.pid "
                       "where l.pid = %1 and a.wait_event_type = 'Lock' and l.locktype = 'tuple' "
                       "and l.relation = 'kav_museum.object'::regclass")
            .arg(pid);
    QElapsedTimer clock;
    clock.start();
    bool waited = false;
    while (!(waited = scalar(waitsOnObject) == QStringLiteral("1")) && clock.elapsed() < 20000)
        QThread::msleep(10);
    writer->commit();
    routine.join();
    editor.session->claimThread();
    EXPECT_TRUE(waited) << "the routine did not wait on the object's row";
    EXPECT_EQ(message, kNoError);
    editor.session->rollback();
}

// A chain of boxes a thousand deep below a shelf: its path is answered whole,
// an object in its deepest box has the building in its warehouse row, and the
// top box cannot go into the deepest.
TEST_F(StorageMoves, AChainDeeperThanAnyTreeIsWalkedWhole)
{
    constexpr int depth = 1000;
    const qint64 shelf = place("HYLLE", 250);
    db->exec(QStringLiteral("do $$ declare under bigint := %1; ny bigint; begin "
                            "for i in 1..%2 loop "
                            "  insert into kav_museum.sted (stedtekst, stedstype) "
                            "  values ('Kjedeboks ' || i, 'BOKS') returning stedid into ny; "
                            "  insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) "
                            "  values (ny, under, 'del av'); "
                            "  under := ny; "
                            "end loop; end $$")
                 .arg(shelf)
                 .arg(depth));
    const QStringList chain =
        scalar(QStringLiteral("select string_agg(stedid::text, '#' order by stedid) "
                              "from kav_museum.sted where stedtekst like 'Kjedeboks %'"))
            .split(QLatin1Char('#'));
    ASSERT_EQ(chain.size(), depth);
    const qint64 top = chain.first().toLongLong();
    const qint64 deepest = chain.last().toLongLong();

    EXPECT_EQ(pathOf(deepest), pathOf(shelf) + QLatin1Char('#') + QString::number(shelf) +
                                   QLatin1Char('#') +
                                   chain.mid(0, depth - 1).join(QLatin1Char('#')));
    // The storage viewer's row of the deepest box names the levels above
    // the chain, as the shelf's own row does.
    EXPECT_EQ(scalar(QStringLiteral("select concat_ws('/', bygning, rom, magasin, reol, hylle) "
                                    "from kav_museum.dwh_magasin_morlend where stedid = %1")
                         .arg(deepest)),
              scalar(QStringLiteral("select concat_ws('/', bygning, rom, magasin, reol, hylle) "
                                    "from kav_museum.dwh_magasin_morlend where stedid = %1")
                         .arg(shelf)));

    Viewer user(*db);
    const qint64 object = objectIn(boxWithObjects(30));
    ASSERT_EQ(user.move(deepest, object, false), kNoError);
    EXPECT_EQ(user.scalar(QStringLiteral("select mag_bygning from "
                                         "kav_museum.dwh_klassifikasjon_morlend "
                                         "where objectid = %1")
                              .arg(object)),
              scalar(QStringLiteral("select bygning from kav_museum.dwh_magasin_morlend "
                                    "where stedid = %1")
                         .arg(shelf)));

    const QString refused = user.move(deepest, top, true);
    EXPECT_TRUE(refused.contains(QStringLiteral("ligger i det selv"))) << refused.toStdString();
    user.session->rollback();
    EXPECT_EQ(id(QStringLiteral("select til_id from kav_museum.relasjon where fra_id = %1 "
                                "and typerelasjon = 'del av'")
                     .arg(top)),
              shelf);
}

} // namespace
