// The photo-card viewer as the program gets it: the module list registered,
// the registry read for a demo user, the viewer made by the search window of
// FOTO_KORT in either schema, against the demo on the offscreen platform.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kHvel = 630;
constexpr int kKunst = 637;

class FotoKortFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        KavStartQuerySystem();
        db = new TestDatabase;
        f = new ControllerFixture(*db, -1, true, demo::kBruker);
    }
    static void TearDownTestSuite()
    {
        delete f;
        f = nullptr;
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        InitializeViewerDefinitions(app, {});
        modules = KavRegisterViewerModules(app);
        KavRegisterViewers(f->model(), *f->controller->GetDBServices());
        f->gui.OnCreateViewer = [](TKavMetaData_Table *Table, TObjectViewerState,
                                   IKAVObjectViewer *&Viewer) {
            Viewer = KavCreateViewer(nullptr, f->controller.get(), Table->TableID(), QString(), {});
        };
    }
    void TearDown() override
    {
        for (const QPointer<TfrmObjektRedigering> &window : windows)
            if (window) {
                if (auto *viewer = cardViewer(window))
                    viewer->GetDBServices()->Rollback();
                delete window.data();
            }
        windows.clear();
        f->gui.OnCreateViewer = {};
        EXPECT_NO_THROW(modules->Finalize());
        FinalizeViewerDefinitions();
    }
    TfrmObjektRedigering *openWindow(int TableID)
    {
        auto args = std::make_shared<TKavBrowseTableArguments>(f->table(TableID), nullptr);
        TfrmObjektRedigering *window = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
        windows.append(window);
        return window;
    }
    static TframeNERBInfoFotoKort *cardViewer(TfrmObjektRedigering *Window)
    {
        IKAVObjectViewer *viewer = Window ? Window->Viewer() : nullptr;
        return viewer ? dynamic_cast<TframeNERBInfoFotoKort *>(viewer->GetControl()) : nullptr;
    }
    QString firstCard(const QString &schema)
    {
        return db->scalar(QStringLiteral("select min(foto_kort_id) from %1.foto_kort").arg(schema));
    }

    static TestDatabase *db;
    static ControllerFixture *f;
    RecordingApplication app;
    std::unique_ptr<TKavViewerModules> modules;
    QList<QPointer<TfrmObjektRedigering>> windows;
};

TestDatabase *FotoKortFixture::db = nullptr;
ControllerFixture *FotoKortFixture::f = nullptr;

} // namespace

TEST_F(FotoKortFixture, OpensADemoCardInBothSchemasWithTheArtLayoutInTheArtCollection)
{
    struct Case
    {
        int table;
        QString schema;
        bool art;
    };
    for (const Case &c : {Case{kHvel, QStringLiteral("kav_hvelfotoadm"), false},
                          Case{kKunst, QStringLiteral("kav_kunstsamling_nerb"), true}}) {
        SCOPED_TRACE(c.schema.toStdString());
        TfrmObjektRedigering *window = openWindow(c.table);
        TframeNERBInfoFotoKort *viewer = cardViewer(window);
        ASSERT_NE(viewer, nullptr);
        const QString card = firstCard(c.schema);
        viewer->ShowObject(card, nullptr);
        EXPECT_EQ(viewer->GetCurrentObjectId(), card);
        EXPECT_EQ(viewer->findChild<QLineEdit *>(QStringLiteral("edtTITTEL"))->text(),
                  QStringLiteral("Fiskebåter ved kai"));
        EXPECT_EQ(viewer->Klassifikasjon()->fieldValue(QStringLiteral("MOTIVBESKRIVELSE")),
                  QStringLiteral("Motiv 1"));
        EXPECT_TRUE(viewer->Action(QStringLiteral("acSlettVerk"))->isEnabled());
        // The first demo card's photograph is its thumbnail.
        ASSERT_NE(viewer->Thumbnail(), nullptr);
        EXPECT_GT(viewer->Thumbnail()->MediaGroupId(), 0);
        auto *title = viewer->findChild<QLineEdit *>(QStringLiteral("edtTITTEL"));
        auto *regnr = viewer->findChild<QLabel *>(QStringLiteral("lblTILVEKSTNR"));
        EXPECT_EQ(title->isVisibleTo(viewer), !c.art);
        EXPECT_EQ(regnr->text(), c.art ? QStringLiteral("Reg. Nr") : QStringLiteral("Tilvekstnr"));

        // No card: "Slett Kort" and "Oppfrisk" are off.
        viewer->ShowObject(QString(), nullptr);
        EXPECT_TRUE(viewer->GetCurrentObjectId().isEmpty());
        EXPECT_FALSE(viewer->Action(QStringLiteral("acSlettVerk"))->isEnabled());
        EXPECT_FALSE(viewer->Action(QStringLiteral("acRefresh"))->isEnabled());
        // A non-numeric id is the conversion error.
        EXPECT_THROW(viewer->ShowObject(QStringLiteral("x"), nullptr), EKavError);
    }
}

TEST_F(FotoKortFixture, ANewCardIsAskedForOnceAndGoesWhenDiscarded)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = cardViewer(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);
    const QString before =
        db->scalar(QStringLiteral("select count(*) from kav_hvelfotoadm.foto_kort"));

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    viewer->Action(QStringLiteral("acNyttVerk"))->trigger(); // nothing pending: no question
    EXPECT_TRUE(presenter->shown.isEmpty());
    const QString made = viewer->GetCurrentObjectId();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from kav_hvelfotoadm.foto_kort")), before);

    // Leaving the new card asks once; "Nei" discards it.
    presenter->answer(1);
    viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(viewer->GetDBServices()->SelectString(
                  QStringLiteral("select count(*) from kav_hvelfotoadm.foto_kort where "
                                 "foto_kort_id = %1")
                      .arg(made),
                  QString()),
              QStringLiteral("0"));
}

TEST_F(FotoKortFixture, AnEditedTitleIsSavedWithLagreAndTheDetailsAreNotCommittedByAPost)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = cardViewer(window);
    ASSERT_NE(viewer, nullptr);
    const QString card =
        db->scalar(QStringLiteral("select max(foto_kort_id) from kav_hvelfotoadm.foto_kort"));
    viewer->ShowObject(card, nullptr);
    viewer->Kort()->edit();
    viewer->Kort()->fieldByName(QStringLiteral("TITTEL"))->setValue(QStringLiteral("Ny tittel"));
    viewer->Klassifikasjon()->edit();
    viewer->Klassifikasjon()
        ->fieldByName(QStringLiteral("MOTIVBESKRIVELSE"))
        ->setValue(QStringLiteral("Nytt motiv"));
    viewer->Kort()->post(); // the card's post commits nothing
    const QString motiv = QStringLiteral("select motivbeskrivelse from kav_hvelfotoadm.foto_kort k "
                                         "join kav_hvelfotoadm.foto_klassifikasjon f on "
                                         "f.klassifikasjons_id = k.siste_klassifikasjon where "
                                         "k.foto_kort_id = %1")
                              .arg(card);
    EXPECT_NE(db->scalar(motiv), QStringLiteral("Nytt motiv"));
    viewer->Action(QStringLiteral("acLagre"))->trigger();
    EXPECT_EQ(db->scalar(motiv), QStringLiteral("Nytt motiv"));
    EXPECT_EQ(db->scalar(QStringLiteral(
                             "select tittel from kav_hvelfotoadm.foto_kort where foto_kort_id = %1")
                             .arg(card)),
              QStringLiteral("Ny tittel"));
}
