// The storage viewer: registered through the module list, chosen by the
// registry for the places' table and opened from their search window; it
// shows a demo box's levels, allows no edit and no delete, makes no new
// place, shows a geographic place by the places it lies in and blank fields
// for an id with no place. The warehouse view it reads gives every place the
// levels of the place tree.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Common/KavDatabaseActions.h"
#include "Viewers/Magasin/KAVV_MagasinViewer.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"
#include "tests/support/ViewerWindowFixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kPlaces = 111; // KAV_MUSEUM.STED
constexpr int kForkast = 1;  // the save question's "&Forkast"

using Kind = TKavDatabaseActions::Kind;

// The program's registry and module list over a demo user's model; the
// places' search window makes its viewer through the registry, as the main
// data module's factory does.
class StorageViewer : public OneViewerWindowFixture
{
protected:
    // The places' search window, its search for the given places ended and
    // the first shown; its viewer.
    TKAVMagasinViewer *openOn(const QStringList &ids)
    {
        if (!openSearchOn(kPlaces, QSize(900, 700), ids))
            return nullptr;
        if (!QTest::qWaitFor([this] { return !window->IsSearching() && !window->ShowQueued(); },
                             30000))
            return nullptr;
        return dynamic_cast<TKAVMagasinViewer *>(window->Viewer()->GetControl());
    }

    // What the viewer shows, level by level.
    static QStringList shown(const TKAVMagasinViewer &viewer)
    {
        QStringList texts;
        for (const QString &column : TKAVMagasinViewer::LevelColumns())
            texts << viewer.LevelEdit(column)->text();
        return texts;
    }
    // The levels of a place as the tree gives them (the older path view).
    QStringList levelsOf(const QString &id) const
    {
        QStringList texts;
        for (const QString &column : TKAVMagasinViewer::LevelColumns())
            texts << db.scalar(QStringLiteral("select coalesce(mag_%1, '') from "
                                              "kav_museum.v_magasin_sti where stedid = %2")
                                   .arg(column, id));
        return texts;
    }
    QString boxNamed(const QString &text) const
    {
        return db.scalar(QStringLiteral("select stedid from kav_museum.sted where stedstype = "
                                        "'BOKS' and stedtekst = '%1'")
                             .arg(text));
    }
    // The actions' state once the session's read transaction has ended
    // (the dataset ends it when control is back in the event loop).
    static bool settled(TKAVMagasinViewer *viewer)
    {
        return QTest::qWaitFor(
            [viewer] {
                viewer->DatabaseActions()->UpdateActions();
                return viewer->DatabaseActions()->Action(Kind::New)->isEnabled();
            },
            30000);
    }
};

TEST_F(StorageViewer, IsTheStorageModulesViewerOfThePlaces)
{
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(QStringLiteral("KAVMAGASINPACKAGE.BPL"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(packages.Package(index)->GetPackageInterface()->GetViewerNames(),
              QStringLiteral("TKAVMagasinViewer"));
    // Its package is recorded under the module's file name.
    EXPECT_EQ(db.scalar(QStringLiteral("select pakke_namn from kav_metadata.app__pakke "
                                       "where pakke_id = 'KAVMAGASINPACKAGE.BPL'")),
              QStringLiteral("KAVMagasinPackage.bpl"));

    QWidget owner;
    IKAVObjectViewer *viewer = KavCreateViewer(&owner, f->controller.get(), kPlaces, QString(), {});
    ASSERT_TRUE(viewer);
    auto *storage = dynamic_cast<TKAVMagasinViewer *>(viewer->GetControl());
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->TableID(), kPlaces);
    EXPECT_EQ(storage->PlaceDataSet()->objectName(), QStringLiteral("OracleDataSet"));
    EXPECT_EQ(storage->LevelDataSet()->master(), storage->PlaceDataSet());
}

// A demo box from the search window: its levels, read-only fields, the
// actions' texts and state; "Neste" shows the next box.
TEST_F(StorageViewer, ShowsADemoBoxsLevelsFromTheSearchWindowAndAllowsNoEdit)
{
    const QString first = boxNamed(QStringLiteral("Boks 00001"));
    const QString second = boxNamed(QStringLiteral("Boks 00002"));
    ASSERT_FALSE(first.isEmpty());
    TKAVMagasinViewer *viewer = openOn({first, second});
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->ObjectID(), first);
    EXPECT_EQ(shown(*viewer), levelsOf(first));
    EXPECT_EQ(viewer->LevelEdit(QStringLiteral("boks"))->text(), QStringLiteral("Boks 00001"));
    EXPECT_FALSE(viewer->LevelEdit(QStringLiteral("bygning"))->text().isEmpty());

    // Nothing can be typed, and the datasets take no edit either.
    for (const QString &column : TKAVMagasinViewer::LevelColumns())
        EXPECT_TRUE(viewer->LevelEdit(column)->isReadOnly()) << column.toStdString();
    EXPECT_TRUE(viewer->PlaceDataSet()->readOnly());
    EXPECT_TRUE(viewer->LevelDataSet()->readOnly());
    EXPECT_ANY_THROW(viewer->LevelDataSet()->edit());

    TKavDatabaseActions *actions = viewer->DatabaseActions();
    const QStringList captions = {QStringLiteral("Ny"),      QStringLiteral("Lagre"),
                                  QStringLiteral("Angre"),   QStringLiteral("Slett"),
                                  QStringLiteral("Forrige"), QStringLiteral("Neste")};
    QStringList got;
    for (QAction *action : actions->Actions())
        got << action->text();
    EXPECT_EQ(got, captions);

    ASSERT_TRUE(settled(viewer));
    EXPECT_FALSE(actions->Action(Kind::Commit)->isEnabled());
    EXPECT_FALSE(actions->Action(Kind::Rollback)->isEnabled());
    EXPECT_FALSE(actions->Action(Kind::Delete)->isEnabled());
    EXPECT_TRUE(actions->Action(Kind::Next)->isEnabled());

    // The window shows the row its grid moved to once the session is its own.
    actions->Action(Kind::Next)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->ObjectID() == second; }, 30000));
    EXPECT_EQ(shown(*viewer), levelsOf(second));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// "Slett" used to delete the place's warehouse row, not the place: the row
// came back or the path broke. The viewer is a read view: "Slett" is never
// enabled, and even asked directly it sends nothing.
TEST_F(StorageViewer, SlettDeletesNothing)
{
    const QString box = boxNamed(QStringLiteral("Boks 00003"));
    TKAVMagasinViewer *viewer = openOn({box});
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(settled(viewer));
    TKavDatabaseActions *actions = viewer->DatabaseActions();
    EXPECT_FALSE(actions->Action(Kind::Delete)->isEnabled());
    actions->Action(Kind::Delete)->trigger();
    actions->Delete();
    EXPECT_TRUE(presenter->shown.isEmpty()); // not even the question
    EXPECT_EQ(viewer->PlaceDataSet()->rowCount(), 1);
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.dwh_magasin_morlend "
                                       "where stedid = ") +
                        box),
              QStringLiteral("1"));
}

// "Ny" with the session's work unsaved: the save question first, then the
// message, then an empty viewer.
TEST_F(StorageViewer, NyAsksAboutUnsavedWorkThenSaysItMakesNoPlace)
{
    const QString box = boxNamed(QStringLiteral("Boks 00004"));
    TKAVMagasinViewer *viewer = openOn({box});
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(settled(viewer));
    // Unsaved work on the viewer's session (another part of the window's):
    // an object's lock flag, as the lock action sets it (writers do not
    // write places).
    const QString object = db.scalar(
        QStringLiteral("select min(objectid) from kav_museum.object where \"logg#laast\" = 'N'"));
    viewer->GetDBServices()->ExecSQL(
        SqlStatement(QStringLiteral("update kav_museum.object set \"logg#laast\" = 'J' "
                                    "where objectid = :id"))
            .bind(QStringLiteral("id"), object.toLongLong()));
    presenter->answer(kForkast).answer(0);
    viewer->ClearObject(true);
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Objektet er endret. Vil du lagre endringer?"));
    EXPECT_EQ(presenter->shown[1].text, QStringLiteral("Metoden er ikke implementert"));
    EXPECT_EQ(viewer->ObjectID(), QString());
    EXPECT_FALSE(viewer->PlaceDataSet()->isActive());
    for (const QString &column : TKAVMagasinViewer::LevelColumns())
        EXPECT_TRUE(viewer->LevelEdit(column)->text().isEmpty()) << column.toStdString();
    EXPECT_EQ(db.scalar(QStringLiteral("select \"logg#laast\" from kav_museum.object "
                                       "where objectid = ") +
                        object),
              QStringLiteral("N"));
}

// An id with no place (no such place, a text that is no number): the
// datasets empty and every field blank.
TEST_F(StorageViewer, APlaceIdWithNoRowShowsBlankFields)
{
    const QString box = boxNamed(QStringLiteral("Boks 00001"));
    TKAVMagasinViewer *viewer = openOn({box});
    ASSERT_TRUE(viewer);
    for (const QString &id : {QStringLiteral("-1"), QStringLiteral("boks")}) {
        SCOPED_TRACE(id.toStdString());
        viewer->ShowObject(box, nullptr);
        ASSERT_FALSE(viewer->LevelEdit(QStringLiteral("boks"))->text().isEmpty());
        viewer->ShowObject(id, nullptr);
        EXPECT_EQ(viewer->ObjectID(), id);
        EXPECT_TRUE(viewer->PlaceDataSet()->isEmpty());
        EXPECT_TRUE(!viewer->LevelDataSet()->isActive() || viewer->LevelDataSet()->isEmpty());
        for (const QString &column : TKAVMagasinViewer::LevelColumns())
            EXPECT_TRUE(viewer->LevelEdit(column)->text().isEmpty()) << column.toStdString();
        EXPECT_TRUE(viewer->ShownPath().isEmpty());
    }
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// The first rows of the places' search are countries, regions and
// localities, which the storage view does not hold: each is shown by the
// places it lies in, under their kinds' names; a box after them shows its
// storage levels again.
TEST_F(StorageViewer, AGeographicPlaceIsShownByThePlacesItLiesIn)
{
    const auto placeOf = [this](const QString &kind, const QString &text) {
        return db.scalar(QStringLiteral("select stedid from kav_museum.sted where stedstype = "
                                        "'%1' and stedtekst = '%2'")
                             .arg(kind, text));
    };
    const QString country = placeOf(QStringLiteral("LAND"), QStringLiteral("Norge"));
    const QString locality = placeOf(QStringLiteral("LOKALITET"), QStringLiteral("Lyngen"));
    const QString box = boxNamed(QStringLiteral("Boks 00001"));
    using Shown = QList<QPair<QString, QString>>;
    const Shown lyngen = {{QStringLiteral("Land:"), QStringLiteral("Norge")},
                          {QStringLiteral("Region:"), QStringLiteral("Troms")},
                          {QStringLiteral("Lokalitet:"), QStringLiteral("Lyngen")}};
    TKAVMagasinViewer *viewer = openOn({locality});
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->ObjectID(), locality);
    EXPECT_EQ(viewer->ShownPath(), lyngen) << "shown from the search window";
    const struct
    {
        QString id;
        Shown path;
    } cases[] = {
        {country, {{QStringLiteral("Land:"), QStringLiteral("Norge")}}},
        {box, {}},
        {locality, lyngen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        viewer->ShowObject(c.id, nullptr);
        EXPECT_EQ(viewer->ShownPath(), c.path);
        EXPECT_EQ(viewer->PathBox()->isVisible(), !c.path.isEmpty());
        EXPECT_EQ(viewer->LevelBox()->isVisible(), c.path.isEmpty());
        if (c.path.isEmpty()) {
            EXPECT_EQ(shown(*viewer), levelsOf(c.id));
        }
    }
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// The storage view's texts only read: each of the two datasets commits its
// read unasked (CLOSE and COMMIT together), with no round trip to ask the
// server whether anything was written.
TEST_F(StorageViewer, ShowingAPlaceCommitsItsReadsUnasked)
{
    TKAVMagasinViewer *viewer = openOn({boxNamed(QStringLiteral("Boks 00001"))});
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(settled(viewer));
    PgSession *session = viewer->PlaceDataSet()->session();
    const quint64 before = session->roundTripCount();
    viewer->ShowObject(boxNamed(QStringLiteral("Boks 00002")), nullptr);
    ASSERT_TRUE(settled(viewer));
    ASSERT_FALSE(viewer->LevelEdit(QStringLiteral("boks"))->text().isEmpty());
    // Each dataset: BEGIN, DECLARE and FETCH in one round trip, then its
    // release.
    EXPECT_EQ(session->roundTripCount() - before, 4u);
    EXPECT_FALSE(session->inTransaction());
}

// The view against the older path view, for every place; a moved place's
// row follows the move at once; it is read only to every user.
TEST_F(StorageViewer, TheWarehouseViewFollowsThePlaceTreeAndIsReadOnly)
{
    const QString differ =
        QStringLiteral("select count(*) from kav_museum.dwh_magasin_morlend d full join "
                       "kav_museum.v_magasin_sti v "
                       "using (stedid) where d.stedid is null or v.stedid is null or (%1) is "
                       "distinct from (%2)")
            .arg(QStringLiteral("d.bygning, d.rom, d.omraade, d.magasin, d.reol, "
                                "d.seksjon, d.hylle, d.boks"),
                 QStringLiteral("v.mag_bygning, v.mag_rom, v.mag_omraade, "
                                "v.mag_magasin, v.mag_reol, v.mag_seksjon, "
                                "v.mag_hylle, v.mag_boks"));
    EXPECT_EQ(db.scalar(differ), QStringLiteral("0"));
    EXPECT_NE(db.scalar(QStringLiteral("select count(*) from kav_museum.dwh_magasin_morlend")),
              QStringLiteral("0"));

    // A box moved to another shelf through the barcode package.
    const QString box = boxNamed(QStringLiteral("Boks 00005"));
    const QString shelf = db.scalar(
        QStringLiteral(
            "select til_id from kav_museum.relasjon where typerelasjon = 'del av' and fra_id = ") +
        box);
    const QString other = db.scalar(QStringLiteral("select min(h.stedid) from kav_museum.sted h "
                                                   "where h.stedstype = 'HYLLE' and h.stedid <> ") +
                                    shelf);
    std::unique_ptr<PgSession> user = connectedSession(db, QStringLiteral("kav_bruker"));
    user->execute(
        QStringLiteral("call strekkoder.flyttobject(%1, %2, %3, true)").arg(box, shelf, other));
    user->commit();
    EXPECT_EQ(
        db.scalar(QStringLiteral("select hylle from kav_museum.dwh_magasin_morlend "
                                 "where stedid = ") +
                  box),
        db.scalar(QStringLiteral("select stedtekst from kav_museum.sted where stedid = ") + other));
    EXPECT_EQ(db.scalar(differ), QStringLiteral("0"));

    // Readers read it; nobody writes through it.
    for (const QString &role :
         {QStringLiteral("kav_lesar"), QStringLiteral("kav_bruker"), QStringLiteral("kav_admin")}) {
        SCOPED_TRACE(role.toStdString());
        std::unique_ptr<PgSession> session = connectedSession(db, role);
        EXPECT_EQ(session
                      ->execute(QStringLiteral("select boks from kav_museum.dwh_magasin_morlend "
                                               "where stedid = ") +
                                box)
                      .scalar(QString())
                      .toString(),
                  QStringLiteral("Boks 00005"));
        try {
            session->execute(
                QStringLiteral("delete from kav_museum.dwh_magasin_morlend where stedid = ") + box);
            ADD_FAILURE() << "the delete went through";
        } catch (const DatabaseError &e) {
            // No right, or nothing a delete could reach through the view.
            EXPECT_TRUE(e.sqlState() == QStringLiteral("42501") ||
                        e.sqlState() == QStringLiteral("55000"))
                << e.message().toStdString();
        }
        session->rollback();
    }
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_museum.dwh_magasin_morlend "
                                       "where stedid = ") +
                        box),
              QStringLiteral("1"));
}

} // namespace
