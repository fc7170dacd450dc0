// The media-group frame on the demo database: Init and ShowObject fill the
// grids, the enable rules, the group actions (single-group mode has no group
// and no viewer), and a frame closed while its stamps decode.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/KAV_ThumbnailDecoder.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAction>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <semaphore>

namespace kav::test {
namespace {

class CardViewer : public QWidget, public IKavPhotoUploading_ExternalObjectViewer
{
public:
    void RefreshObject() override { ++refreshes; }
    bool HasCurrentObject() override { return !currentId.isEmpty(); }
    QString GetCurrentObjectId() override { return currentId; }
    void SaveObject() override {}
    QString currentId;
    int refreshes = 0;
};

// A card with its own groups, linked by the administrator.
qlonglong cardWithGroups(int groups)
{
    TestDatabase &db = TestDatabase::shared();
    const qlonglong card = newCard(QStringLiteral("rammekort.jpg"));
    for (int i = 0; i < groups; ++i) {
        const QString g = db.scalar(
            QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel) values ('Gruppe %1') "
                           "returning mediagruppe_enhets_id")
                .arg(i));
        db.exec(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                               "rad_id_beskrivelse, mediagruppe_enhets_id) values (%1, %2, %3)")
                    .arg(kFotoarkTableId)
                    .arg(card)
                    .arg(g));
    }
    return card;
}

QAction *action(TfraMediaGruppeEnhet_Enkel &f, const char *name)
{
    QAction *a = f.Action(QString::fromLatin1(name));
    EXPECT_TRUE(a) << name;
    return a;
}

} // namespace

// The demo object with three photos: the grids fill, the group actions are
// enabled, "Nytt Foto" stays off without the import; an empty object turns
// the group actions off.
TEST(MediaGruppeFrame, InitAndShowObjectFillTheGridsAndSetTheActions)
{
    auto services = servicesFor(QStringLiteral("kav_lesar"));
    TKavMetaData_Table table(nullptr, QStringLiteral("DWH_KLASSIFIKASJON_MORLEND"));
    table.SetTableID(101);
    const QString object = TestDatabase::shared().scalar(QStringLiteral(
        "select rad_id_beskrivelse from kav_felles.original_kilde where tabell_id_beskrivelse = "
        "101 group by 1 having count(*) = 3 order by 1 limit 1"));
    ASSERT_FALSE(object.isEmpty());
    TfraMediaGruppeEnhet_Enkel frame;
    frame.Init(services, &table, true, nullptr, nullptr);
    frame.resize(700, 600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.ShowObject(object, nullptr);
    frame.GroupGrid()->view()->viewport()->repaint();
    EXPECT_GT(frame.GroupGrid()->pendingPictures(), 0);
    EXPECT_EQ(frame.Master()->rowCount(), 3);
    EXPECT_TRUE(frame.GroupGrid()->columnByFieldName(QStringLiteral("kildetype"))->visible());
    EXPECT_GE(frame.MediaFileGrid()->dataSet()->rowCount(), 1);
    EXPECT_EQ(frame.Pages()->tabText(0), "Opptaksdata");
    EXPECT_EQ(frame.Pages()->currentIndex(), 0);
    EXPECT_FALSE(action(frame, "acNyttFoto")->isEnabled());
    EXPECT_FALSE(action(frame, "acLagre")->isEnabled());
    for (const char *name :
         {"acSettDefaultMediagruppe", "acFjernMediagruppeKobling", "acSlettMediagruppe"})
        EXPECT_TRUE(action(frame, name)->isEnabled()) << name;
    // The stamps come in from the pool.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.GroupGrid()->pendingPictures() == 0; }));

    frame.ShowObject(QStringLiteral("-1"), nullptr);
    EXPECT_EQ(frame.Master()->rowCount(), 0);
    for (const char *name :
         {"acSettDefaultMediagruppe", "acFjernMediagruppeKobling", "acSlettMediagruppe"})
        EXPECT_FALSE(action(frame, name)->isEnabled()) << name;
    EXPECT_EQ(messageOf([&] { frame.VisMediaFil(); }), "Ingen rad å vise.");
}

// Single-group mode shows one group without KildeType; it has no current
// group for the group actions (and no viewer): each says so.
TEST(MediaGruppeFrame, SingleGroupModeReportsNoCurrentGroup)
{
    auto services = servicesFor(QStringLiteral("kav_lesar"));
    auto table = fotoarkTable();
    const QString group = TestDatabase::shared().scalar(
        QStringLiteral("select min(mediagruppe_enhets_id) from kav_felles.mediagruppe_enhet"));
    TfraMediaGruppeEnhet_Enkel frame;
    frame.Init(services, table.get(), false, nullptr, nullptr);
    frame.ShowObject(group, nullptr);
    EXPECT_EQ(frame.Master()->rowCount(), 1);
    EXPECT_FALSE(frame.GroupGrid()->columnByFieldName(QStringLiteral("kildetype"))->visible());
    EXPECT_EQ(frame.CurrentMediaGroup(), 0);
    EXPECT_EQ(messageOf([&] { frame.SettDefaultMediagruppe(); }),
              "Fant ingen gjeldende mediagruppe/foto!");
    EXPECT_EQ(messageOf([&] { frame.FjernMediagruppeKobling(); }),
              "Fant ingen gjeldende mediagruppe/foto!");
    EXPECT_EQ(messageOf([&] { frame.SlettMediagruppe(); }),
              "Kan ikke fjerne foto, marker først et foto å fjerne.");
}

// Default photo and unlink work on the current group of the viewer's card,
// commit nothing, and refresh the viewer; a refused unlink does nothing.
TEST(MediaGruppeFrame, DefaultPhotoAndUnlinkOnTheViewersCard)
{
    auto services = servicesFor(QStringLiteral("kav_bruker"));
    auto table = fotoarkTable();
    const qlonglong card = cardWithGroups(2);
    CardViewer viewer;
    viewer.currentId = QString::number(card);
    TfraMediaGruppeEnhet_Enkel frame;
    frame.Init(services, table.get(), true, nullptr, &viewer);
    frame.ShowObject(viewer.currentId, nullptr);
    ASSERT_EQ(frame.Master()->rowCount(), 2);
    const qlonglong group = frame.CurrentMediaGroup();
    ASSERT_NE(group, 0);

    frame.SettDefaultMediagruppe();
    EXPECT_EQ(viewer.refreshes, 1);
    const auto inSession = [&](const QString &sql) {
        return services->SelectInteger(SqlStatement(sql.arg(card).arg(group)), -1);
    };
    EXPECT_EQ(inSession(QStringLiteral("select er_default from kav_felles.original_kilde where "
                                       "rad_id_beskrivelse = %1 and mediagruppe_enhets_id = %2")),
              1);
    EXPECT_EQ(TestDatabase::shared()
                  .scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                         "rad_id_beskrivelse = %1 and er_default = 1")
                              .arg(card))
                  .toInt(),
              0)
        << "nothing committed";

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(1).answer(0);
    ScopedDialogPresenter scope(presenter);
    const QString links = QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                         "rad_id_beskrivelse = %1 and %2 > 0");
    frame.FjernMediagruppeKobling();
    EXPECT_EQ(inSession(links), 2);
    frame.FjernMediagruppeKobling();
    EXPECT_EQ(inSession(links), 1);
    EXPECT_EQ(presenter->shown[0].text,
              "Er du sikker på at du ønsker å fjerne dette fotografiet fra dette arkivkortet?");
    EXPECT_EQ(viewer.refreshes, 2);
    services->Rollback();
}

// A frame closed while its stamps decode is never called: the answers are dropped.
TEST(MediaGruppeFrame, AClosedFramesStampsAreDropped)
{
    auto decoder = std::make_shared<KavThumbnailDecoder>(1);
    std::counting_semaphore<64> go(0);
    decoder->SetBeforeDecode([&] { go.acquire(); });
    auto services = servicesFor(QStringLiteral("kav_lesar"));
    TKavMetaData_Table table(nullptr, QStringLiteral("DWH_KLASSIFIKASJON_MORLEND"));
    table.SetTableID(101);
    const QString object = TestDatabase::shared().scalar(QStringLiteral(
        "select rad_id_beskrivelse from kav_felles.original_kilde where tabell_id_beskrivelse = "
        "101 group by 1 having count(*) = 3 order by 1 limit 1"));
    auto *frame = new TfraMediaGruppeEnhet_Enkel;
    frame->SetDecoder(decoder);
    frame->Init(services, &table, true, nullptr, nullptr);
    frame->resize(700, 600);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    frame->ShowObject(object, nullptr);
    frame->GroupGrid()->view()->viewport()->repaint();
    const int asked = frame->GroupGrid()->pendingPictures();
    ASSERT_GT(asked, 0);
    delete frame;
    go.release(asked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoder->Dropped() == asked; }));
    EXPECT_EQ(decoder->Delivered(), 0);
}

} // namespace kav::test

namespace kav::test {

// The image file is asked through the dialog seam; nothing chosen aborts quietly.
TEST(MediaGruppeFrame, SelectImageFileAsksThroughTheDialogSeam)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->chooseOpenFile(QStringLiteral("/tmp/bilde.tif")).chooseOpenFile(std::nullopt);
    ScopedDialogPresenter scope(presenter);
    TfraMediaGruppeEnhet_Enkel frame;
    EXPECT_EQ(frame.SelectImageFile(), "/tmp/bilde.tif");
    EXPECT_THROW(frame.SelectImageFile(), EKavAbort);
}

} // namespace kav::test
