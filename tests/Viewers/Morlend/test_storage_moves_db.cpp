// Moves of objects and boxes by several users at once, through the storage
// services on sessions of their own (kav_bruker each, as viewers are): an
// object moved into a box that is being moved, unsaved edits met by a box
// move, two boxes moved into each other, a writer's own lock on a building,
// and a chain of boxes deeper than any storage tree. Every session waits at most ten seconds for a lock, so a
// move that would wait fails instead of hanging the test.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/magasinhaandtering.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QStringList>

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
    for (const qint64 place : {building, box})
        for (const char *strength : {"update", "no key update", "share", "key share"}) {
            SCOPED_TRACE(std::to_string(place) + " for " + strength);
            QString state;
            try {
                writer->execute(QStringLiteral("select stedid from kav_museum.sted where stedid = "
                                               "%1 for %2")
                                    .arg(place)
                                    .arg(QLatin1String(strength)));
            } catch (const DatabaseError &e) {
                state = e.sqlState();
            }
            EXPECT_EQ(state, QStringLiteral("42501"));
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
