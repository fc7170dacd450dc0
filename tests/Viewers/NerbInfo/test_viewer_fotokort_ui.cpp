// The photo-card viewer as the program gets it: the module list registered,
// the registry read for a demo user, the viewer made by the search window of
// FOTO_KORT in either schema, against the demo on the offscreen platform.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "Lib/Media/F_BildeInnlegging.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgHooks.h"
#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"
#include "Viewers/SelectorTest/F_ObjectSelectorTest.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSessions.h"
#include "tests/support/TracedStatements.h"
#include "tests/support/ViewerWindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kHvel = 630;
constexpr int kKunst = 637;

class FotoKortFixture : public ViewerWindowFixture<TframeNERBInfoFotoKort>
{
protected:
    // The photo archive's viewer with the copy set-up "Samme album" chosen,
    // showing the first demo card: Wilse (photographer) and O'Brien
    // (pictured), "Portrett", "Fiske", Bryggen.
    TframeNERBInfoFotoKort *albumViewerOnFirstCard()
    {
        TframeNERBInfoFotoKort *viewer = viewerOf(openWindow(kHvel));
        if (!viewer)
            return nullptr;
        QComboBox *setups = viewer->KopiOppsettComboBox();
        setups->setCurrentIndex(setups->findText(QStringLiteral("Samme album")));
        viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);
        return viewer;
    }
    // The photo archive's viewer showing its first card.
    TframeNERBInfoFotoKort *viewerOnFirstCard()
    {
        TframeNERBInfoFotoKort *viewer = viewerOf(openWindow(kHvel));
        if (viewer)
            viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);
        return viewer;
    }
    QString firstCard(const QString &schema)
    {
        return db->scalar(QStringLiteral("select min(foto_kort_id) from %1.foto_kort").arg(schema));
    }
    // The photo archive's card after the one the viewer shows ("Neste").
    QString cardAfterShown(TframeNERBInfoFotoKort *viewer)
    {
        return db->scalar(QStringLiteral("select min(foto_kort_id) from kav_hvelfotoadm.foto_kort "
                                         "where foto_kort_id > %1")
                              .arg(viewer->GetCurrentObjectId()));
    }
};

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
        TframeNERBInfoFotoKort *viewer = viewerOf(window);
        ASSERT_NE(viewer, nullptr);
        const QString card = firstCard(c.schema);
        viewer->ShowObject(card, nullptr);
        EXPECT_EQ(viewer->GetCurrentObjectId(), card);
        EXPECT_EQ(viewer->findChild<QLineEdit *>(QStringLiteral("edtTITTEL"))->text(),
                  QStringLiteral("Fiskebåter ved kai"));
        EXPECT_EQ(
            viewer->Record()->Klassifikasjon()->fieldValue(QStringLiteral("MOTIVBESKRIVELSE")),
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

// Another user holds the card: what is typed into it is refused with a word,
// as in the other viewers, and the field shows what the card holds.
TEST_F(FotoKortFixture, TypingIntoACardAnotherUserHoldsSaysItIsLocked)
{
    TframeNERBInfoFotoKort *viewer = viewerOnFirstCard();
    ASSERT_NE(viewer, nullptr);
    auto other = connectedSession(*db, demo::kAdmin);
    other->execute(SqlStatement(QStringLiteral("select 1 from kav_hvelfotoadm.foto_kort where "
                                               "foto_kort_id = %1 for update")
                                    .arg(viewer->GetCurrentObjectId()))
                       .setTransactionUse(TransactionUse::Writes));
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    presenter->answer(0);
    auto *title = viewer->findChild<QLineEdit *>(QStringLiteral("edtTITTEL"));
    ASSERT_NE(title, nullptr);
    const QString before = title->text();
    title->setFocus();
    QTest::keyClick(title, Qt::Key_X);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("låst av en annen bruker")))
        << presenter->shown[0].text.toStdString();
    EXPECT_EQ(title->text(), before);
    other->rollback();
}

TEST_F(FotoKortFixture, ANewCardIsAskedForOnceAndGoesWhenDiscarded)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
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
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    const QString card =
        db->scalar(QStringLiteral("select max(foto_kort_id) from kav_hvelfotoadm.foto_kort"));
    viewer->ShowObject(card, nullptr);
    viewer->Record()->Kort()->edit();
    viewer->Record()
        ->Kort()
        ->fieldByName(QStringLiteral("TITTEL"))
        ->setValue(QStringLiteral("Ny tittel"));
    viewer->Record()->Klassifikasjon()->edit();
    viewer->Record()
        ->Klassifikasjon()
        ->fieldByName(QStringLiteral("MOTIVBESKRIVELSE"))
        ->setValue(QStringLiteral("Nytt motiv"));
    viewer->Record()->Kort()->post(); // the card's post commits nothing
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

TEST_F(FotoKortFixture, TheClassificationsDetailsFollowTheCardAndADuplicateIsRegisteredFromBefore)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);

    // The first demo card: Wilse the photographer and O'Brien pictured, the
    // genre "Portrett", the theme "Fiske", the place Bryggen.
    DataSet *persons = viewer->Record()->Personer();
    ASSERT_TRUE(persons->isActive());
    ASSERT_EQ(persons->rowCount(), 2);
    EXPECT_EQ(persons->fieldValue(QStringLiteral("NAVN")), QStringLiteral("Anders Beer Wilse"));
    EXPECT_EQ(persons->fieldValue(QStringLiteral("RolleNavn")), QStringLiteral("Fotograf"));
    EXPECT_EQ(viewer->Record()->Sjangre()->fieldValue(QStringLiteral("SjangerNavn")),
              QStringLiteral("Portrett"));
    EXPECT_EQ(viewer->Record()->Temaer()->fieldValue(QStringLiteral("TEMA")),
              QStringLiteral("Fiske"));
    EXPECT_EQ(viewer->Record()->Steder()->fieldValue(QStringLiteral("LOKALITET")),
              QStringLiteral("Bryggen"));
    // Posting the card reads its classification again, and the details with it.
    viewer->Record()->Kort()->edit();
    viewer->Record()
        ->Kort()
        ->fieldByName(QStringLiteral("SAMLING"))
        ->setValue(QStringLiteral("Endret"));
    viewer->Record()->Kort()->post();
    ASSERT_TRUE(persons->isActive());
    EXPECT_EQ(persons->rowCount(), 2);
    EXPECT_TRUE(viewer->Record()->Steder()->isActive());

    // What the classification has already is refused by the server's unique
    // key and said so; the row stays as typed, to be mended.
    struct Case
    {
        const char *name;
        DataSet *data;
        QList<std::pair<const char *, int>> values;
    };
    const QList<Case> cases = {
        {"person", persons, {{"PERSON_ID", 1}, {"PERSONROLLE_ID", 2}}},
        {"sjanger", viewer->Record()->Sjangre(), {{"SJANGER_ID", 1}}},
        {"tema", viewer->Record()->Temaer(), {{"TEMA_ID", 2}}},
        {"sted", viewer->Record()->Steder(), {{"STED_ID", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.data->append();
        for (const auto &[field, value] : c.values)
            c.data->fieldByName(QString::fromLatin1(field))->setValue(value);
        try {
            c.data->post();
            ADD_FAILURE() << "the duplicate was written";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Er registrert fra før."));
        }
        EXPECT_EQ(c.data->state(), DataSetState::Insert);
        EXPECT_EQ(c.data->fieldByName(QString::fromLatin1(c.values.first().first))->asInteger(),
                  c.values.first().second);
        c.data->cancel();
    }
    // Another refusal keeps the server's words: a genre that does not exist.
    viewer->Record()->Sjangre()->append();
    viewer->Record()->Sjangre()->fieldByName(QStringLiteral("SJANGER_ID"))->setValue(999);
    try {
        viewer->Record()->Sjangre()->post();
        ADD_FAILURE() << "a genre that does not exist was written";
    } catch (const EKavError &e) {
        EXPECT_NE(e.message(), QStringLiteral("Er registrert fra før."));
    }
    viewer->Record()->Sjangre()->cancel();

    // A new genre is written with the classification's id, and the details
    // follow the next card.
    viewer->Record()->Sjangre()->append();
    viewer->Record()->Sjangre()->fieldByName(QStringLiteral("SJANGER_ID"))->setValue(2);
    viewer->Record()->Sjangre()->post();
    EXPECT_EQ(viewer->Record()->Sjangre()->rowCount(), 2);
    EXPECT_EQ(viewer->Record()->Sjangre()->fieldValue(QStringLiteral("SjangerNavn")),
              QStringLiteral("Landskap"));
    const QString written =
        QStringLiteral(
            "select count(*) from kav_hvelfotoadm.klassifikasjon_sjanger where sjanger_id = 2 and "
            "klassifikasjons_id = %1")
            .arg(viewer->Record()
                     ->Klassifikasjon()
                     ->fieldValue(QStringLiteral("KLASSIFIKASJONS_ID"))
                     .toString());
    EXPECT_EQ(viewer->GetDBServices()->SelectString(written, QString()), QStringLiteral("1"));
    EXPECT_EQ(db->scalar(written), QStringLiteral("0")); // not committed by the post
    viewer->Record()->Sjangre()->remove(); // the new row carries the key it was written with
    EXPECT_EQ(viewer->Record()->Sjangre()->rowCount(), 1);
    EXPECT_EQ(viewer->GetDBServices()->SelectString(written, QString()), QStringLiteral("0"));
    viewer->GetDBServices()->Rollback();
    const QString last = db->scalar(QStringLiteral(
        "select foto_kort_id from kav_hvelfotoadm.foto_kort where annen_arkivident = "
        "'img_0006.tif'"));
    viewer->ShowObject(last, nullptr);
    EXPECT_EQ(persons->rowCount(), 1);
    EXPECT_EQ(viewer->Record()->Temaer()->fieldValue(QStringLiteral("TEMA")),
              QStringLiteral("Hverdagsliv"));
}

// A card without a classification row has nowhere to link places: the user is
// told so and nothing is written (no selector, no insert with an empty id).
TEST_F(FotoKortFixture, LeggTilStederWithoutAClassificationSaysSoAndInsertsNothing)
{
    const QString card = db->scalar(QStringLiteral(
        "insert into kav_hvelfotoadm.foto_kort (tittel) values ('Uten klassifikasjon') "
        "returning foto_kort_id"));
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(card, nullptr);
    ASSERT_TRUE(viewer->ShowsCard());
    const QString links =
        QStringLiteral("select count(*) from kav_hvelfotoadm.klassifikasjon_sted");
    const QString before = viewer->GetDBServices()->SelectString(links, QString());

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    auto *button = viewer->findChild<QPushButton *>(QStringLiteral("btnStedVelger"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.contains(QStringLiteral("ingen klassifikasjon")));
    EXPECT_EQ(viewer->GetDBServices()->SelectString(links, QString()), before);
    db->exec(
        QStringLiteral("delete from kav_hvelfotoadm.foto_kort where foto_kort_id = %1").arg(card));
}

// "Nye Kort": the batch import on the viewer's services and table with no
// photo record, so each photo becomes a card of its own.
TEST_F(FotoKortFixture, NyeKortMakesACardForEachPhoto)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);
    QTemporaryDir dir;
    const QString prefix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    QStringList files;
    for (int i = 1; i <= 2; ++i) {
        files.append(dir.filePath(QStringLiteral("%1_%2.jpg").arg(prefix).arg(i)));
        writeFile(files.last(), picture({40, 30}, "JPEG"));
    }
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0).answer(0);
    ScopedDialogPresenter scope(presenter);
    bool shown = false;
    whenModalShows([&](QWidget *dialog) {
        auto *form = qobject_cast<TfrmBildeInnlegging *>(dialog);
        ASSERT_TRUE(form);
        shown = true;
        form->memFilenames->setPlainText(files.join(QLatin1Char('\n')));
        buttonWithText(form, QStringLiteral("Legg inn bilder!"))->click();
    });
    viewer->Action(QStringLiteral("acNyeVerk"))->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from kav_hvelfotoadm.foto_kort where "
                                        "annen_arkivident like '%1%%'")
                             .arg(prefix)),
              QStringLiteral("2"));
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) from kav_hvelfotoadm.foto_kort k join "
                                        "kav_felles.original_kilde o on o.rad_id_beskrivelse = "
                                        "k.foto_kort_id and o.tabell_id_beskrivelse = %1 where "
                                        "k.annen_arkivident like '%2%%'")
                             .arg(kHvel)
                             .arg(prefix)),
              QStringLiteral("2"));
}

// "Fotografier": the embedded media-group frame lists the groups linked to the
// card shown, in both schemas, and none when no card is shown.
TEST_F(FotoKortFixture, ThePhotographsPageShowsTheMediaGroupsOfTheCardShown)
{
    for (const auto &[table, schema] :
         {std::pair{kHvel, QStringLiteral("kav_hvelfotoadm")},
          std::pair{kKunst, QStringLiteral("kav_kunstsamling_nerb")}}) {
        SCOPED_TRACE(schema.toStdString());
        TfrmObjektRedigering *window = openWindow(table);
        TframeNERBInfoFotoKort *viewer = viewerOf(window);
        ASSERT_NE(viewer, nullptr);
        TfraMediaGruppeEnhet_Enkel *photos = viewer->MediaFrame();
        ASSERT_NE(photos, nullptr);
        EXPECT_TRUE(photos->OriginalKildeMode());
        EXPECT_EQ(photos->GetDBServices(), viewer->GetDBServices());
        EXPECT_EQ(photos->GetTableId(), table);

        const QString card = firstCard(schema);
        const QString linked =
            db->scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                      "tabell_id_beskrivelse = %1 and rad_id_beskrivelse = %2")
                           .arg(table)
                           .arg(card));
        ASSERT_NE(linked, QStringLiteral("0"));
        viewer->ShowObject(card, nullptr);
        ASSERT_TRUE(photos->Master()->isActive());
        EXPECT_EQ(QString::number(photos->Master()->rowCount()), linked);

        viewer->ShowObject(QString(), nullptr);
        EXPECT_TRUE(photos->Master()->isEmpty());
    }
}

// The photographs page reads a card's few groups whole, with its other
// reads, and a card with more than a page of them a page at a time, as any
// object's; "Neste" between the two goes from one way to the other.
TEST_F(FotoKortFixture, ACardWithMorePhotoGroupsThanAPageShowsThemAPageAtATime)
{
    TframeNERBInfoFotoKort *viewer = viewerOnFirstCard();
    ASSERT_NE(viewer, nullptr);
    const QString few = viewer->GetCurrentObjectId();
    // A card of its own, which no other test shows.
    const QString many = db->scalar(
        QStringLiteral("with k as (insert into kav_hvelfotoadm.foto_kort (tittel, tilvekstnr, "
                       "samling) values ('Album', 'A-1', 'Album') returning foto_kort_id), "
                       "g as (insert into kav_felles.mediagruppe_enhet (tittel) "
                       "select 'Side ' || n from generate_series(1, 30) n "
                       "returning mediagruppe_enhets_id), "
                       "o as (insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                       "rad_id_beskrivelse, mediagruppe_enhets_id) "
                       "select %1, k.foto_kort_id, g.mediagruppe_enhets_id from k, g) "
                       "select foto_kort_id from k")
            .arg(kHvel));
    const int manyLinked = 30;
    DataSet *groups = viewer->MediaFrame()->Master();
    for (const QString &card : {many, few, many}) {
        SCOPED_TRACE(card == many ? "many groups" : "few groups");
        viewer->ShowObject(card, nullptr);
        ASSERT_TRUE(groups->isActive());
        if (card == many) {
            EXPECT_LT(groups->rowCount(), manyLinked);
            EXPECT_TRUE(groups->canFetchMore());
            groups->fetchAll();
            EXPECT_EQ(groups->rowCount(), manyLinked);
        } else {
            EXPECT_GE(groups->rowCount(), 1);
            EXPECT_FALSE(groups->canFetchMore());
        }
        QCoreApplication::processEvents();
        DataSet::waitForSession(groups->GetSession());
    }
}

// The hidden "btnObjectSelectorTest" opens the object selector test window
// over the model of the viewer's table, modally, and releases it.
TEST_F(FotoKortFixture, TheHiddenSelectorTestButtonOpensTheTestWindowOverTheTablesModel)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    auto *button = viewer->findChild<QPushButton *>(QStringLiteral("btnObjectSelectorTest"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisibleTo(viewer));

    QPointer<TfrmObjectSelectorTest> shown;
    IKAVMetaData *model = nullptr;
    whenModalShows([&](QWidget *modal) {
        shown = qobject_cast<TfrmObjectSelectorTest *>(modal);
        ASSERT_TRUE(shown);
        model = shown->MetaData().get();
        shown->reject();
    });
    button->click();
    EXPECT_EQ(model, viewer->Table()->GetMetaData());
    EXPECT_TRUE(shown.isNull());
}

// "Tema": every theme in a tree under its super theme (one whose chain goes
// round stands at the top); "Legg til tema" and Enter in the tree add the
// focused theme in the viewer's transaction; a theme the classification has
// already is said to be so and the new row stays to be mended.
TEST_F(FotoKortFixture, ThemesAreAddedFromTheTreeAndOneTheClassificationHasIsRefused)
{
    db->exec(QStringLiteral("insert into kav_hvelfotoadm.tema (tema_id, tema, tema_id_super) "
                            "values (90001, 'Rundt A', 90002), (90002, 'Rundt B', 90001)"));
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);
    QTreeWidget *tree = viewer->ClassificationPage()->TemaTre();
    ASSERT_NE(tree, nullptr);
    QStringList paths;
    const std::function<void(QTreeWidgetItem *, const QString &)> walk = [&](QTreeWidgetItem *item,
                                                                             const QString &above) {
        const QString path = above.isEmpty() ? item->text(0) : above + '/' + item->text(0);
        paths << path;
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), path);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), QString());
    EXPECT_EQ(paths,
              (QStringList{"Arbeidsliv", "Arbeidsliv/Fiske", "Arbeidsliv/Jordbruk", "Hverdagsliv",
                           "Hverdagsliv/Bryllup", "Hverdagsliv/Skole", "Rundt A", "Rundt B"}));

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    auto *button = viewer->findChild<QPushButton *>(QStringLiteral("btnLeggTilTema"));
    ASSERT_NE(button, nullptr);
    DataSet *themes = viewer->Record()->Temaer();
    const QString klassifikasjon = viewer->Record()
                                       ->Klassifikasjon()
                                       ->fieldValue(QStringLiteral("KLASSIFIKASJONS_ID"))
                                       .toString();
    const struct
    {
        const char *theme;
        bool enter; // else the button
        QString refused;
    } cases[] = {
        {"Skole", false, QString()},
        {"Jordbruk", true, QString()},
        {"Fiske", false, QStringLiteral("Er registrert fra før.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.theme);
        const QList<QTreeWidgetItem *> found =
            tree->findItems(QString::fromUtf8(c.theme), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        tree->setCurrentItem(found.first());
        const int rows = themes->rowCount();
        if (!c.refused.isEmpty())
            presenter->answer(0);
        if (c.enter)
            QTest::keyClick(tree, Qt::Key_Return);
        else
            button->click();
        const QString linked =
            QStringLiteral("select count(*) from kav_hvelfotoadm.klassifikasjon_tema k join "
                           "kav_hvelfotoadm.tema t using (tema_id) where t.tema = '%1' and "
                           "k.klassifikasjons_id = %2")
                .arg(QString::fromUtf8(c.theme), klassifikasjon);
        EXPECT_EQ(viewer->GetDBServices()->SelectString(linked, QString()), QStringLiteral("1"));
        if (c.refused.isEmpty()) {
            EXPECT_TRUE(presenter->shown.isEmpty());
            EXPECT_EQ(themes->state(), DataSetState::Browse);
            EXPECT_EQ(themes->rowCount(), rows + 1);
            EXPECT_TRUE(themes->locate(QStringLiteral("TEMA"), {QString::fromUtf8(c.theme)}));
            EXPECT_EQ(db->scalar(linked), QStringLiteral("0")); // not committed
        } else {
            ASSERT_EQ(presenter->shown.size(), 1);
            EXPECT_EQ(presenter->shown.first().text, c.refused);
            EXPECT_EQ(themes->state(), DataSetState::Insert);
            EXPECT_EQ(themes->fieldByName(QStringLiteral("TEMA_ID"))->asInteger(), 2);
            themes->cancel();
        }
    }
    viewer->GetDBServices()->Rollback();
    db->exec(QStringLiteral("delete from kav_hvelfotoadm.tema where tema_id in (90001, 90002)"));
}

// "Av": who registered the card and who made it, chosen by name among the
// users (read-only), written as the user's id; the empty entry is no user.
TEST_F(FotoKortFixture, TheAvChoosersShowTheUsersByNameAndWriteTheChosenId)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    const QString first = firstCard(QStringLiteral("kav_hvelfotoadm"));
    const QString second = db->scalar(QStringLiteral(
        "select foto_kort_id from kav_hvelfotoadm.foto_kort where annen_arkivident = "
        "'img_0002.tif'"));
    auto *registrert = viewer->findChild<QComboBox *>(QStringLiteral("cboREGISTRERT_AV"));
    auto *opprettet = viewer->findChild<QComboBox *>(QStringLiteral("cboOPPRETTET_AV"));
    ASSERT_NE(registrert, nullptr);
    ASSERT_NE(opprettet, nullptr);

    // The second demo card is not registered: no one registered it.
    viewer->ShowObject(second, nullptr);
    EXPECT_EQ(registrert->currentText(), QString());
    EXPECT_EQ(opprettet->currentText(), QStringLiteral("Administrator"));
    viewer->ShowObject(first, nullptr);
    EXPECT_EQ(registrert->currentText(), QStringLiteral("Registrator"));
    EXPECT_EQ(opprettet->currentText(), QStringLiteral("Administrator"));
    QStringList offered;
    for (int i = 0; i < registrert->count(); ++i)
        offered << registrert->itemText(i);
    EXPECT_EQ(offered, (QStringList{"", "Administrator", "Leser", "Registrator"}));
    EXPECT_TRUE(viewer->Record()->Brukere()->readOnly());
    EXPECT_THROW(viewer->Record()->Brukere()->edit(), EKavError);
    // They stand in the groups "Registrert" and "Opprettet" beside the card's
    // fields, which the art collection's layout hides.
    EXPECT_EQ(registrert->parentWidget()->objectName(), QStringLiteral("grpRegistrert"));
    EXPECT_EQ(opprettet->parentWidget()->objectName(), QStringLiteral("grpOpprettet"));
    EXPECT_TRUE(registrert->isVisibleTo(viewer));
    TframeNERBInfoFotoKort *art = viewerOf(openWindow(kKunst));
    ASSERT_NE(art, nullptr);
    EXPECT_FALSE(art->findChild<QComboBox *>(QStringLiteral("cboREGISTRERT_AV"))->isVisibleTo(art));

    const struct
    {
        QComboBox *box;
        const char *field;
        QString chosen;
        QVariant stored;
    } cases[] = {
        {registrert, "REGISTRERT_AV", QStringLiteral("Leser"), QStringLiteral("KAV_LESAR")},
        {opprettet, "OPPRETTET_AV", QString(), QVariant()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const int index = c.box->findText(c.chosen);
        ASSERT_GE(index, 0);
        c.box->setCurrentIndex(index);
        emit c.box->activated(index);
        EXPECT_EQ(viewer->Record()->Kort()->state(), DataSetState::Edit);
        EXPECT_EQ(viewer->Record()->Kort()->fieldByName(QString::fromLatin1(c.field))->value(),
                  c.stored);
    }
    viewer->Action(QStringLiteral("acLagre"))->trigger();
    EXPECT_EQ(db->scalar(QStringLiteral("select coalesce(registrert_av, '-') || ' ' || "
                                        "coalesce(opprettet_av, '-') from kav_hvelfotoadm."
                                        "foto_kort where foto_kort_id = %1")
                             .arg(first)),
              QStringLiteral("KAV_LESAR -"));
    db->exec(QStringLiteral("update kav_hvelfotoadm.foto_kort set registrert_av = 'KAV_BRUKER', "
                            "opprettet_av = 'KAV_ADMIN' where foto_kort_id = %1")
                 .arg(first));
}

// "Datering": the classification's date, span and comments, bound; a date
// that is no date is said so and stays typed; the art collection has none.
TEST_F(FotoKortFixture, TheDatingGroupEditsTheClassificationAndIsHiddenInTheArtCollection)
{
    for (const auto &[table, schema] :
         {std::pair{kHvel, QStringLiteral("kav_hvelfotoadm")},
          std::pair{kKunst, QStringLiteral("kav_kunstsamling_nerb")}}) {
        SCOPED_TRACE(schema.toStdString());
        TfrmObjektRedigering *window = openWindow(table);
        TframeNERBInfoFotoKort *viewer = viewerOf(window);
        ASSERT_NE(viewer, nullptr);
        auto *group = viewer->findChild<QGroupBox *>(QStringLiteral("grpDatering"));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title(), QStringLiteral("Datering"));
        EXPECT_EQ(group->isVisibleTo(viewer), table == kHvel);
    }

    TframeNERBInfoFotoKort *viewer = viewerOf(windows.first());
    const QString card = firstCard(QStringLiteral("kav_hvelfotoadm"));
    viewer->ShowObject(card, nullptr);
    const auto edit = [&](const char *field) {
        return viewer->findChild<QLineEdit *>(QStringLiteral("edt") + QString::fromLatin1(field));
    };
    EXPECT_EQ(edit("DATERING_DATO")->text(), QString());
    EXPECT_EQ(edit("DATERING_FRA")->text(), QStringLiteral("1905"));
    EXPECT_EQ(edit("DATERING_TIL")->text(), QStringLiteral("1910"));

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    const auto type = [&](QLineEdit *box, const QString &text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    presenter->answer(0);
    type(edit("DATERING_DATO"), QStringLiteral("ikke en dato"));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.contains(QStringLiteral("ikke en dato")));
    EXPECT_EQ(edit("DATERING_DATO")->text(), QStringLiteral("ikke en dato"));
    // The date is typed as the rest of the program writes it.
    type(edit("DATERING_DATO"), QStringLiteral("15.06.1907"));
    type(edit("DATERING_FRA"), QStringLiteral("ca. 1906"));
    type(edit("DATERING_TIL"), QStringLiteral("1908"));
    type(edit("DATERING_KOMM"), QStringLiteral("Etter fotografens protokoll"));
    EXPECT_EQ(presenter->shown.size(), 1);
    viewer->Action(QStringLiteral("acLagre"))->trigger();
    EXPECT_EQ(db->scalar(
                  QStringLiteral(
                      "select f.datering_dato || '|' || f.datering_fra || '|' || f.datering_til || "
                      "'|' || f.datering_komm from kav_hvelfotoadm.foto_kort k join "
                      "kav_hvelfotoadm.foto_klassifikasjon f on f.klassifikasjons_id = "
                      "k.siste_klassifikasjon where k.foto_kort_id = %1")
                      .arg(card)),
              QStringLiteral("1907-06-15|ca. 1906|1908|Etter fotografens protokoll"));
    EXPECT_EQ(edit("DATERING_DATO")->text(), QStringLiteral("15.06.1907"));
    db->exec(QStringLiteral("update kav_hvelfotoadm.foto_klassifikasjon set datering_dato = null, "
                            "datering_fra = '1905', datering_til = '1910', datering_komm = null "
                            "where klassifikasjons_id = (select siste_klassifikasjon from "
                            "kav_hvelfotoadm.foto_kort where foto_kort_id = %1)")
                 .arg(card));
}

// The viewer fits below a few rows of search results on a screen of 900
// pixels: its pages scroll rather than make it higher than its window (the
// photographs' frame alone wants more than 600), so the tabs of places,
// themes and genres are never cut off out of reach.
TEST_F(FotoKortFixture, TheViewerFitsBelowTheSearchResultsOfAnOrdinaryScreen)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);
    EXPECT_LT(viewer->minimumSizeHint().height(), 450);
    for (const char *page : {"tsKlassifikasjon", "tsFotografier"}) {
        SCOPED_TRACE(page);
        QWidget *content = viewer->findChild<QWidget *>(QString::fromLatin1(page));
        ASSERT_NE(content, nullptr);
        EXPECT_TRUE(qobject_cast<QScrollArea *>(content->parentWidget()->parentWidget()));
    }
}

// The card's person search: the typed text is a bound pattern ("%" and "_"
// wildcards, a quote a quote, a backslash itself); the picked person goes into
// a browsing row put into edit, or into a row appended when the grid is
// empty; "Ny Person" inserts the name as typed, in the viewer's transaction.
TEST_F(FotoKortFixture, PersonsArePickedAndMadeThroughTheSearchWithTheTextBound)
{
    db->exec(
        QStringLiteral("insert into kav_hvelfotoadm.person (person_id, navn) values "
                       "(90001, 'Søk%Berg'), (90002, 'Søk_X'), (90003, 'Søk O''Brien C:\\dir'), "
                       "(90004, 'SøkXBerg')"));
    const QString card = db->scalar(QStringLiteral(
        "with k as (insert into kav_hvelfotoadm.foto_klassifikasjon (motivbeskrivelse) values "
        "('Uten personer') returning klassifikasjons_id) insert into kav_hvelfotoadm.foto_kort "
        "(tittel, siste_klassifikasjon) select 'Uten personer', klassifikasjons_id from k "
        "returning foto_kort_id"));
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(card, nullptr);
    DataSet *persons = viewer->Record()->Personer();
    ASSERT_TRUE(persons->isActive());
    ASSERT_TRUE(persons->isEmpty());
    TKavSearchDialog *dialog = viewer->ClassificationPage()->PersonSearchDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Caption(), QStringLiteral("Legg til person tilknyttet kortet"));

    const struct
    {
        QString text;
        QStringList expected;
    } searches[] = {
        {QStringLiteral("søk%dir"), {"Søk O'Brien C:\\dir"}},
        {QStringLiteral("øk_berg"), {"Søk%Berg", "SøkXBerg"}},
        {QStringLiteral("øk_x"), {"Søk_X"}},
        {QStringLiteral("k o'"), {"Søk O'Brien C:\\dir"}},
        {QStringLiteral("c:\\d"), {"Søk O'Brien C:\\dir"}},
        {QStringLiteral("c:_d"), {"Søk O'Brien C:\\dir"}},
        {QStringLiteral("c:\\\\d"), {}},
    };
    const auto namesShown = [&] {
        QStringList names;
        DataSet *result = dialog->ResultDataSet();
        for (int row = 0; row < result->rowCount(); ++row) {
            const QString name =
                result->valueAt(row, result->fieldByName(QStringLiteral("NAVN"))->index())
                    .toString();
            if (name.startsWith(QStringLiteral("Søk")))
                names << name;
        }
        names.sort();
        return names;
    };
    QList<QStringList> shown;
    whenModalShows([&](QWidget *) {
        for (const auto &s : searches) {
            dialog->SearchEdit()->setText(s.text);
            dialog->SearchEdit()->setFocus();
            dialog->UpdateSearchAction();
            dialog->SearchAction()->trigger();
            shown << namesShown();
        }
        // The last useful search again, and its one row picked.
        dialog->SearchEdit()->setText(QStringLiteral("søk o'"));
        dialog->UpdateSearchAction();
        dialog->SearchAction()->trigger();
        emit dialog->ResultGrid()->rowDoubleClicked(0);
    });
    // The name cell's button, on an empty grid.
    auto *grid = viewer->findChild<KavGrid *>(QStringLiteral("grdPersoner"));
    ASSERT_NE(grid, nullptr);
    KavGridColumn *name = grid->columnByFieldName(QStringLiteral("NAVN"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->kind(), KavGridColumnKind::Button);
    emit grid->buttonClicked(-1, name);
    ASSERT_EQ(shown.size(), int(std::size(searches)));
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], searches[i].expected) << searches[i].text.toStdString();
    EXPECT_EQ(persons->state(), DataSetState::Insert);
    EXPECT_EQ(persons->fieldByName(QStringLiteral("PERSON_ID"))->asLargeInt(), 90003);
    persons->fieldByName(QStringLiteral("PERSONROLLE_ID"))->setValue(1);
    persons->post();

    // "Ny Person" into the browsing row: put into edit, the name as typed.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->typeText(QStringLiteral("Ny 50%_O'Neil \\ foto"));
    ScopedDialogPresenter scope(presenter);
    whenModalShows([&](QWidget *modal) {
        dialog->SearchEdit()->setText(QStringLiteral("Ny 50%"));
        QPushButton *newPerson = buttonWithText(modal, QStringLiteral("Ny Person"));
        ASSERT_NE(newPerson, nullptr);
        EXPECT_EQ(newPerson->objectName(), QStringLiteral("NyPerson"));
        newPerson->click();
    });
    ASSERT_EQ(persons->state(), DataSetState::Browse);
    emit grid->buttonClicked(0, name);
    EXPECT_EQ(presenter->inputPrompts,
              QStringList{"Legge til ny person i referansetabellen / Navn"});
    EXPECT_EQ(presenter->inputInitials, QStringList{"Ny 50%"});
    EXPECT_EQ(persons->state(), DataSetState::Edit);
    EXPECT_EQ(persons->fieldByName(QStringLiteral("NAVN"))->asString(), "Ny 50%_O'Neil \\ foto");
    const QString made = persons->fieldByName(QStringLiteral("PERSON_ID"))->asString();
    const QString byName = QStringLiteral(
        "select count(*) from kav_hvelfotoadm.person where navn = 'Ny 50%_O''Neil \\ foto'");
    EXPECT_EQ(db->scalar(byName), QStringLiteral("0")); // in the viewer's transaction only
    viewer->DoSaveObject();
    EXPECT_EQ(db->scalar(QStringLiteral("select p.navn from kav_hvelfotoadm.klassifikasjon_person_"
                                        "rolle r join kav_hvelfotoadm.person p using (person_id) "
                                        "where r.person_id = %1")
                             .arg(made)),
              QStringLiteral("Ny 50%_O'Neil \\ foto"));

    db->exec(QStringLiteral("delete from kav_hvelfotoadm.foto_kort where foto_kort_id = %1; "
                            "delete from kav_hvelfotoadm.klassifikasjon_person_rolle where "
                            "person_id >= 90001 or person_id = %2; "
                            "delete from kav_hvelfotoadm.person where person_id between 90001 "
                            "and 90004 or person_id = %2")
                 .arg(card, made));
}

// A name typed into a person's "Navn" cell runs the person search with that
// text, bound ("%" and "_" wildcards, a backslash only itself); a cancelled
// search leaves the row as it was, a picked person goes into the row.
TEST_F(FotoKortFixture, ANameTypedInTheGridRunsThePersonSearchWithTheTextBound)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);
    DataSet *persons = viewer->Record()->Personer();
    ASSERT_EQ(persons->fieldValue(QStringLiteral("NAVN")), QStringLiteral("Anders Beer Wilse"));
    auto *grid = viewer->findChild<KavGrid *>(QStringLiteral("grdPersoner"));
    ASSERT_NE(grid, nullptr);
    KavGridColumn *name = grid->columnByFieldName(QStringLiteral("NAVN"));
    ASSERT_NE(name, nullptr);
    TKavSearchDialog *dialog = viewer->ClassificationPage()->PersonSearchDialog();
    QTreeView *view = grid->view();
    const auto openEditor = [&]() -> QLineEdit * {
        for (QLineEdit *e : view->findChildren<QLineEdit *>())
            if (e->isVisibleTo(view))
                return e;
        return nullptr;
    };
    const auto typeIntoName = [&](const QString &text) {
        view->setCurrentIndex(grid->indexOfDataSetRow(0).siblingAtColumn(name->index()));
        QTest::keyClick(view, Qt::Key_Return);
        QLineEdit *editor = openEditor();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !openEditor(); }));
    };

    const struct
    {
        QString typed;
        QStringList found;
        bool pick; // the first found, else cancelled
    } cases[] = {
        {QStringLiteral("50%"), {"Kari 50% Nordmann"}, false},
        {QStringLiteral("a_b"), {"a\\b Foto", "a_b Foto"}, false},
        {QStringLiteral("a\\b"), {"a\\b Foto"}, false},
        {QStringLiteral("hans h"), {"Hans Hansen"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QString searched;
        QStringList found;
        bool shown = false;
        whenModalShows([&](QWidget *) {
            shown = true;
            searched = dialog->SearchText();
            DataSet *result = dialog->ResultDataSet();
            const int field = result->fieldByName(QStringLiteral("NAVN"))->index();
            for (int row = 0; row < result->rowCount(); ++row)
                found << result->valueAt(row, field).toString();
            found.sort();
            if (c.pick)
                emit dialog->ResultGrid()->rowDoubleClicked(0);
            else
                dialog->Form()->reject();
        });
        typeIntoName(c.typed);
        EXPECT_TRUE(shown);
        EXPECT_EQ(searched, c.typed);
        EXPECT_EQ(found, c.found);
        if (c.pick) {
            EXPECT_EQ(persons->state(), DataSetState::Edit);
            EXPECT_EQ(persons->fieldByName(QStringLiteral("PERSON_ID"))->asInteger(), 4);
            EXPECT_EQ(persons->fieldValue(QStringLiteral("NAVN")), QStringLiteral("Hans Hansen"));
        } else {
            EXPECT_EQ(persons->state(), DataSetState::Browse);
            EXPECT_EQ(persons->fieldValue(QStringLiteral("NAVN")),
                      QStringLiteral("Anders Beer Wilse"));
        }
    }
    persons->post();
    EXPECT_EQ(viewer->GetDBServices()->SelectString(
                  QStringLiteral("select count(*) from kav_hvelfotoadm.klassifikasjon_person_rolle "
                                 "where person_id = 4 and klassifikasjons_id = %1")
                      .arg(viewer->Record()
                               ->Klassifikasjon()
                               ->fieldValue(QStringLiteral("KLASSIFIKASJONS_ID"))
                               .toString()),
                  QString()),
              QStringLiteral("1"));
}

// ---------------------------------------------------------------------------
// The copy set-up of the photo archive

namespace {

QString cardByFile(TestDatabase &db, const QString &schema, const QString &file)
{
    return db.scalar(QStringLiteral("select foto_kort_id from %1.foto_kort where "
                                    "annen_arkivident = '%2'")
                         .arg(schema, file));
}

// The chooser's place on the tool bar is shown (the bar itself may keep it
// in its overflow when narrow).
bool chooserShown(TframeNERBInfoFotoKort *Viewer)
{
    auto *bar = Viewer->findChild<QToolBar *>(QStringLiteral("Knapperad"));
    for (QAction *action : bar->actions())
        if (bar->widgetForAction(action) == Viewer->KopiOppsettComboBox())
            return action->isVisible();
    return false;
}

QStringList columnValues(DataSet *Data, const QString &Field)
{
    QStringList values;
    const int column = Data->fieldByName(Field)->index();
    for (int row = 0; row < Data->rowCount(); ++row)
        values << Data->valueAt(row, column).toString();
    values.sort();
    return values;
}

} // namespace

// Going from card A to card B reads A into the chosen set-up; refreshing B
// reads nothing; "Lim inn" fills B's empty card and classification fields
// (what B has stays) and adds A's genres, places, themes and persons to B's
// classification, all in the viewer's transaction.
TEST_F(FotoKortFixture, LimInnCarriesTheCardLeftOntoTheCardShownAsTheSetUpSays)
{
    const QString schema = QStringLiteral("kav_hvelfotoadm");
    const QString a = cardByFile(*db, schema, QStringLiteral("img_0001.tif"));
    const QString b = cardByFile(*db, schema, QStringLiteral("img_0004.tif"));
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    QComboBox *setups = viewer->KopiOppsettComboBox();
    ASSERT_NE(viewer->KopiOppsett(), nullptr);
    EXPECT_TRUE(chooserShown(viewer));
    EXPECT_EQ(setups->toolTip(), QStringLiteral("Velg evt. kopieringsoppsett her"));
    EXPECT_TRUE(viewer->Action(QStringLiteral("acRedigerKopiOppsett"))->isEnabled());
    QAction *paste = viewer->Action(QStringLiteral("acKopier"));
    EXPECT_FALSE(paste->isEnabled()); // "..blank.." chosen
    const int album = setups->findText(QStringLiteral("Samme album"));
    ASSERT_GE(album, 1);
    setups->setCurrentIndex(album);
    EXPECT_TRUE(paste->isEnabled());

    viewer->ShowObject(a, nullptr);
    const QVariant dateOfA =
        viewer->Record()->Kort()->fieldValue(QStringLiteral("REGISTRERT_DATO"));
    ASSERT_FALSE(dateOfA.isNull());
    viewer->ShowObject(b, nullptr);
    EXPECT_EQ(QString::number(viewer->LastCopiedCard()), a);
    viewer->Action(QStringLiteral("acRefresh"))->trigger();
    EXPECT_EQ(QString::number(viewer->LastCopiedCard()), a); // B itself was not read
    ASSERT_TRUE(viewer->Record()->Kort()->fieldValue(QStringLiteral("REGISTRERT_DATO")).isNull());

    paste->trigger();
    DataSet *card = viewer->Record()->Kort();
    DataSet *klass = viewer->Record()->Klassifikasjon();
    EXPECT_EQ(card->fieldValue(QStringLiteral("SAMLING")), QStringLiteral("Mittet")); // B's own
    EXPECT_EQ(card->fieldValue(QStringLiteral("REGISTRERT_DATO")).toDate(), dateOfA.toDate());
    EXPECT_EQ(klass->fieldValue(QStringLiteral("ANNEN_INFORMASJON")),
              QStringLiteral("Glassplatenegativ"));
    EXPECT_EQ(klass->fieldValue(QStringLiteral("STEDKOMMENTAR")), QStringLiteral("Ved kaia"));
    EXPECT_EQ(klass->fieldValue(QStringLiteral("DATERING_FRA")), QStringLiteral("1920"));
    EXPECT_EQ(columnValues(viewer->Record()->Personer(), QStringLiteral("NAVN")),
              (QStringList{"Anders Beer Wilse", "Ingrid O'Brien", "Mittet & Co."}));
    EXPECT_EQ(columnValues(viewer->Record()->Sjangre(), QStringLiteral("SjangerNavn")),
              (QStringList{"Portrett", "Reportasje"}));
    EXPECT_EQ(columnValues(viewer->Record()->Temaer(), QStringLiteral("TEMA")),
              (QStringList{"Fiske", "Jordbruk"}));
    EXPECT_EQ(columnValues(viewer->Record()->Steder(), QStringLiteral("LOKALITET")),
              (QStringList{"Bryggen", "Henningsvær"}));
    for (DataSet *data : {viewer->Record()->Personer(), viewer->Record()->Sjangre(),
                          viewer->Record()->Temaer(), viewer->Record()->Steder()})
        EXPECT_EQ(data->state(), DataSetState::Browse) << data->objectName().toStdString();

    // Written in the viewer's transaction, under B's classification, and
    // saved with the card by "Lagre".
    const QString klassB = klass->fieldValue(QStringLiteral("KLASSIFIKASJONS_ID")).toString();
    const QString links =
        QStringLiteral("select (select count(*) from %1.klassifikasjon_person_rolle "
                       "where klassifikasjons_id = %2) || '/' || (select count(*) "
                       "from %1.klassifikasjon_sted where klassifikasjons_id = %2)")
            .arg(schema, klassB);
    EXPECT_EQ(viewer->GetDBServices()->SelectString(links, QString()), QStringLiteral("3/2"));
    EXPECT_EQ(db->scalar(links), QStringLiteral("1/1"));
    EXPECT_TRUE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    viewer->GetDBServices()->CancelPendingEdits(viewer);
    viewer->GetDBServices()->Rollback();
}

// The art collection has no copy set-up: the chooser stays hidden, "..." and
// "Lim inn" stay off.
TEST_F(FotoKortFixture, TheArtCollectionOffersNoCopySetUp)
{
    TfrmObjektRedigering *window = openWindow(kKunst);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(firstCard(QStringLiteral("kav_kunstsamling_nerb")), nullptr);
    EXPECT_EQ(viewer->KopiOppsett(), nullptr);
    EXPECT_FALSE(chooserShown(viewer));
    EXPECT_FALSE(viewer->Action(QStringLiteral("acRedigerKopiOppsett"))->isEnabled());
    EXPECT_FALSE(viewer->Action(QStringLiteral("acKopier"))->isEnabled());
}

// Without the type "Foto, Hvel" the photo archive's viewer cannot be set up,
// and says which type it missed.
TEST_F(FotoKortFixture, AMissingCopySetUpTypeIsNamed)
{
    db->exec(
        QStringLiteral("update kav_metadata.kopi_oppsett__type set navn = 'Foto, Hvel (borte)' "
                       "where type_id = 630"));
    QString message;
    try {
        openWindow(kHvel);
    } catch (const EKavError &e) {
        message = e.message();
    }
    db->exec(QStringLiteral("update kav_metadata.kopi_oppsett__type set navn = 'Foto, Hvel' "
                            "where type_id = 630"));
    EXPECT_TRUE(message.contains(QStringLiteral("Ukjent kopi-oppsettstype: Foto, Hvel")))
        << message.toStdString();
}

// ---------------------------------------------------------------------------
// What one card costs the server

namespace {

// The statements sent while it lives, and how often a dataset's query went
// to the server among them.
class CardStatements : public TracedStatements
{
public:
    // A dataset opens its query either as one short read or by declaring a
    // cursor, its variables sent as parameters. (The media frame has
    // datasets of the same names, so the text tells them apart.)
    int opens(const DataSet *Data) const
    {
        const QString origin = QStringLiteral("DataSet ") + Data->objectName();
        static const QRegularExpression variable(QStringLiteral(":[A-Za-z_][A-Za-z0-9_]*"));
        QString pattern;
        qsizetype at = 0;
        for (auto it = variable.globalMatch(Data->sql()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            pattern += QRegularExpression::escape(Data->sql().mid(at, m.capturedStart() - at)) +
                       QStringLiteral("\\$\\d+");
            at = m.capturedEnd();
        }
        pattern += QRegularExpression::escape(Data->sql().mid(at));
        const QRegularExpression text(pattern);
        int n = 0;
        for (const StatementTrace &t : statements())
            if (t.origin == origin &&
                (t.sql.startsWith(QStringLiteral("declare ")) ||
                 t.sql.startsWith(QStringLiteral("select * from ("))) &&
                text.match(t.sql).hasMatch())
                ++n;
        return n;
    }
};

} // namespace

// One card shown: each of the viewer's datasets reads once, never twice
// (the classification's details follow their master without a second read).
// The next card reads the card's own datasets once each and leaves the lists
// of roles, genres and themes as they are (that it sends nothing but its
// reads is checked with the other viewers' steps, test_viewer_steps_ui).
TEST_F(FotoKortFixture, OneShowObjectOpensEachDatasetOnce)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    const KavPhotoCardRecord *record = viewer->Record();
    const QList<DataSet *> own = record->findChildren<DataSet *>();
    ASSERT_GE(own.size(), 10);
    const QList<DataSet *> all = viewer->findChildren<DataSet *>();
    const QList<DataSet *> perCard = {
        record->Kort(),    record->Klassifikasjon(), record->OriginalKilde(), record->Personer(),
        record->Sjangre(), record->Temaer(),         record->Steder()};
    {
        CardStatements traced;
        viewer->ShowObject(firstCard(QStringLiteral("kav_hvelfotoadm")), nullptr);
        for (DataSet *data : own)
            EXPECT_EQ(traced.opens(data), 1) << data->objectName().toStdString();
        for (DataSet *data : all)
            EXPECT_LE(traced.opens(data), 1) << data->objectName().toStdString();
    }
    const QString next = cardAfterShown(viewer);
    {
        CardStatements traced;
        viewer->ShowObject(next, nullptr);
        for (DataSet *data : perCard)
            EXPECT_EQ(traced.opens(data), 1) << data->objectName().toStdString();
        for (DataSet *data : all)
            EXPECT_LE(traced.opens(data), 1) << data->objectName().toStdString();
    }
    EXPECT_EQ(viewer->GetCurrentObjectId(), next);
}

// "Neste" shows the next card to the widgets bound to the card, its photo
// link and its photo groups once: each dataset goes from the old rows to
// the new, never through a closed, empty dataset, which emptied the grids
// and greyed the navigators and repainted whole pages of the window at
// every step.
TEST_F(FotoKortFixture, NesteShowsEachCardDatasetToItsWidgetsOnce)
{
    TframeNERBInfoFotoKort *viewer = viewerOnFirstCard();
    ASSERT_NE(viewer, nullptr);
    const QString next = cardAfterShown(viewer);
    struct Seen
    {
        DataSet *data;
        int resets = 0;
        int closed = 0;
    };
    QList<Seen> seen = {{viewer->Record()->Kort()},
                        {viewer->Record()->OriginalKilde()},
                        {viewer->MediaFrame()->Master()}};
    // The watcher's connections go with it, at the end of the test.
    QObject watcher;
    for (Seen &s : seen) {
        ASSERT_NE(s.data, nullptr);
        QObject::connect(s.data, &DataSet::dataReset, &watcher, [&s] { ++s.resets; });
        QObject::connect(s.data, &DataSet::stateChanged, &watcher, [&s](DataSetState state) {
            if (state == DataSetState::Inactive)
                ++s.closed;
        });
    }
    viewer->ShowObject(next, nullptr);
    for (const Seen &s : seen) {
        SCOPED_TRACE(s.data->objectName().toStdString());
        EXPECT_EQ(s.resets, 1);
        EXPECT_EQ(s.closed, 0);
        EXPECT_TRUE(s.data->isActive());
    }
    EXPECT_EQ(viewer->GetCurrentObjectId(), next);
}

// ---------------------------------------------------------------------------
// The keyboard, a new card with edits pending, and "Registrert"

// In the search window's viewer page, Ctrl+S saves what was typed and F5
// deletes the card after the confirmation (the search window's own F5
// searches only from its search page).
TEST_F(FotoKortFixture, CtrlSSavesAndF5DeletesTheCardFromTheViewerPage)
{
    const QString card = db->scalar(
        QStringLiteral("insert into kav_hvelfotoadm.foto_kort (tittel) values ('Tastatur') "
                       "returning foto_kort_id"));
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(card, nullptr);
    window->Browser()->ShowViewerPage(true);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *title = viewer->findChild<QLineEdit *>(QStringLiteral("edtTITTEL"));
    ASSERT_TRUE(title->isVisible());
    title->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([title] { return title->hasFocus(); }));
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Lagret med tastene"));

    const QString stored =
        QStringLiteral("select tittel from kav_hvelfotoadm.foto_kort where foto_kort_id = %1")
            .arg(card);
    QTest::keyClick(title, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(db->scalar(stored), QStringLiteral("Lagret med tastene"));

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0); // "Ja" to the deletion
    ScopedDialogPresenter scope(presenter);
    QTest::keyClick(title, Qt::Key_F5);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().text,
              QStringLiteral("Er du HELT sikker på at du ønsker å slette dette kortet?"));
    EXPECT_EQ(
        db->scalar(
            QStringLiteral("select count(*) from kav_hvelfotoadm.foto_kort where foto_kort_id = %1")
                .arg(card)),
        QStringLiteral("0"));
    EXPECT_FALSE(viewer->ShowsCard());
}

// With an edit pending, "Nytt Kort" asks the save question once (not again
// when it shows the new card); the new card stays in the transaction, and
// "Nei" when leaving it takes it away again.
TEST_F(FotoKortFixture, NyttKortWithAnEditPendingAsksOnceAndTheNewCardGoesWithNei)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    const QString first = firstCard(QStringLiteral("kav_hvelfotoadm"));
    viewer->ShowObject(first, nullptr);
    viewer->Record()->Kort()->edit();
    viewer->Record()
        ->Kort()
        ->fieldByName(QStringLiteral("TITTEL"))
        ->setValue(QStringLiteral("Forkastes"));

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(1); // "Nei": the edit is discarded
    ScopedDialogPresenter scope(presenter);
    viewer->Action(QStringLiteral("acNyttVerk"))->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().text,
              QStringLiteral("Ønsker du å lagre endringene du nettopp har foretatt på skjemaet?"));
    const QString made = viewer->GetCurrentObjectId();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_NE(made, first);
    EXPECT_EQ(db->scalar(QStringLiteral(
                             "select tittel from kav_hvelfotoadm.foto_kort where foto_kort_id = %1")
                             .arg(first)),
              QStringLiteral("Fiskebåter ved kai"));
    const QString exists =
        QStringLiteral("select count(*) from kav_hvelfotoadm.foto_kort where foto_kort_id = %1")
            .arg(made);
    EXPECT_EQ(viewer->GetDBServices()->SelectString(exists, QString()), QStringLiteral("1"));
    EXPECT_EQ(db->scalar(exists), QStringLiteral("0"));

    presenter->answer(1);
    viewer->ShowObject(first, nullptr);
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(viewer->GetDBServices()->SelectString(exists, QString()), QStringLiteral("0"));
    EXPECT_EQ(viewer->Record()->Kort()->fieldValue(QStringLiteral("TITTEL")),
              QStringLiteral("Fiskebåter ved kai"));
}

// Checking "Registrert" dates the registration today when it has no date;
// a date already there stays, and unchecking changes nothing else.
TEST_F(FotoKortFixture, CheckingRegistrertDatesAnUndatedCardToday)
{
    const QString schema = QStringLiteral("kav_hvelfotoadm");
    struct Case
    {
        const char *file;
        bool dated;
    };
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    auto *registrert = viewer->findChild<QCheckBox *>(QStringLiteral("chkREGISTRERT"));
    ASSERT_NE(registrert, nullptr);
    // Demo card 2 is neither registered nor dated; card 4 gets a date first.
    db->exec(QStringLiteral("update %1.foto_kort set registrert_dato = date '2020-02-02' "
                            "where annen_arkivident = 'img_0004.tif'")
                 .arg(schema));
    for (const Case &c : {Case{"img_0002.tif", false}, Case{"img_0004.tif", true}}) {
        SCOPED_TRACE(c.file);
        viewer->ShowObject(cardByFile(*db, schema, QString::fromLatin1(c.file)), nullptr);
        ASSERT_FALSE(registrert->isChecked());
        DataSetField *date =
            viewer->Record()->Kort()->fieldByName(QStringLiteral("REGISTRERT_DATO"));
        ASSERT_EQ(date->isNull(), !c.dated);
        const QDate before = date->value().toDate();
        registrert->click();
        EXPECT_EQ(viewer->Record()->Kort()->fieldValue(QStringLiteral("REGISTRERT")).toInt(), 1);
        EXPECT_EQ(date->value().toDate(), c.dated ? before : QDate::currentDate());
        registrert->click();
        EXPECT_EQ(viewer->Record()->Kort()->fieldValue(QStringLiteral("REGISTRERT")).toInt(), 0);
        EXPECT_EQ(date->value().toDate(), c.dated ? before : QDate::currentDate());
        viewer->GetDBServices()->CancelPendingEdits(viewer);
        viewer->GetDBServices()->Rollback();
    }
    db->exec(QStringLiteral("update %1.foto_kort set registrert_dato = null "
                            "where annen_arkivident = 'img_0004.tif'")
                 .arg(schema));
}

// ---------------------------------------------------------------------------
// Persons, genres and "Lim inn" on a card

namespace {

// A committed card of the photo archive with a classification holding the
// given links (person, role) and genres, themes and places by id; its id.
QString cardWithLinks(TestDatabase &db, const QString &title,
                      const QList<std::pair<int, int>> &persons, const QList<int> &genres = {},
                      const QList<int> &themes = {}, const QList<int> &places = {})
{
    const QString card = db.scalar(
        QStringLiteral("with k as (insert into kav_hvelfotoadm.foto_klassifikasjon "
                       "(motivbeskrivelse) values ('%1') returning klassifikasjons_id) insert "
                       "into kav_hvelfotoadm.foto_kort (tittel, siste_klassifikasjon) select "
                       "'%1', klassifikasjons_id from k returning foto_kort_id")
            .arg(title));
    const QString klass = db.scalar(QStringLiteral("select siste_klassifikasjon from "
                                                   "kav_hvelfotoadm.foto_kort where "
                                                   "foto_kort_id = %1")
                                        .arg(card));
    for (const auto &[person, role] : persons)
        db.exec(
            QStringLiteral("insert into kav_hvelfotoadm.klassifikasjon_person_rolle "
                           "(klassifikasjons_id, person_id, personrolle_id) values (%1, %2, %3)")
                .arg(klass)
                .arg(person)
                .arg(role));
    const auto links = [&](const char *table, const char *column, const QList<int> &ids) {
        for (const int id : ids)
            db.exec(QStringLiteral("insert into kav_hvelfotoadm.%1 (klassifikasjons_id, %2) "
                                   "values (%3, %4)")
                        .arg(QString::fromLatin1(table), QString::fromLatin1(column), klass)
                        .arg(id));
    };
    links("klassifikasjon_sjanger", "sjanger_id", genres);
    links("klassifikasjon_tema", "tema_id", themes);
    links("klassifikasjon_sted", "sted_id", places);
    return card;
}

// The card's links as stored, in one line: "person:role, ... | genres | themes | places".
QString storedLinks(TestDatabase &db, const QString &card)
{
    return db.scalar(
        QStringLiteral(
            "select (select coalesce(string_agg(p.navn || ':' || r.navn, ', ' order by p.navn), "
            "'') from kav_hvelfotoadm.klassifikasjon_person_rolle l join kav_hvelfotoadm.person p "
            "using (person_id) join kav_hvelfotoadm.personrolle r using (personrolle_id) where "
            "l.klassifikasjons_id = k.siste_klassifikasjon) || ' | ' || (select "
            "coalesce(string_agg(s.sjanger_navn, ', ' order by s.sjanger_navn), '') from "
            "kav_hvelfotoadm.klassifikasjon_sjanger l join kav_hvelfotoadm.sjanger s using "
            "(sjanger_id) where l.klassifikasjons_id = k.siste_klassifikasjon) || ' | ' || "
            "(select coalesce(string_agg(t.tema, ', ' order by t.tema), '') from "
            "kav_hvelfotoadm.klassifikasjon_tema l join kav_hvelfotoadm.tema t using (tema_id) "
            "where l.klassifikasjons_id = k.siste_klassifikasjon) || ' | ' || (select "
            "coalesce(string_agg(s.lokalitet, ', ' order by s.lokalitet), '') from "
            "kav_hvelfotoadm.klassifikasjon_sted l join kav_hvelfotoadm.sted s using (sted_id) "
            "where l.klassifikasjons_id = k.siste_klassifikasjon) from kav_hvelfotoadm.foto_kort "
            "k where k.foto_kort_id = %1")
            .arg(card));
}

DataSetNavigator *navigatorOf(TframeNERBInfoFotoKort *Viewer, const char *Grid)
{
    return Viewer->findChild<DataSetNavigator *>(QStringLiteral("nav") + QString::fromLatin1(Grid));
}

QModelIndex cellOf(KavGrid *Grid, int Row, const QString &Field)
{
    return Grid->indexOfDataSetRow(Row).siblingAtColumn(Grid->columnByFieldName(Field)->index());
}

} // namespace

// A person and a genre are put on a card by name, as a registrar does: a new
// row of the person grid, the person picked in the search behind "Navn" and
// the role from the "Rolle" pick list; a new genre row and its name from the
// "Sjangernavn" pick list. A person without a role is refused in Norwegian,
// naming "Rolle"; "Lagre" saves both.
TEST_F(FotoKortFixture, APersonAndAGenreArePutOnACardByNameAndSaved)
{
    const QString card = cardWithLinks(*db, QStringLiteral("Uten lenker"), {});
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(card, nullptr);
    window->Browser()->ShowViewerPage(true);
    DataSet *persons = viewer->Record()->Personer();
    auto *personGrid = viewer->findChild<KavGrid *>(QStringLiteral("grdPersoner"));
    ASSERT_NE(personGrid, nullptr);
    navigatorOf(viewer, "grdPersoner")->action(DataSetNavigator::Insert)->trigger();
    ASSERT_EQ(persons->state(), DataSetState::Insert);
    TKavSearchDialog *dialog = viewer->ClassificationPage()->PersonSearchDialog();
    whenModalShows([&](QWidget *) {
        dialog->SearchEdit()->setText(QStringLiteral("hans h"));
        dialog->SearchEdit()->setFocus();
        dialog->UpdateSearchAction();
        dialog->SearchAction()->trigger();
        emit dialog->ResultGrid()->rowDoubleClicked(0);
    });
    emit personGrid->buttonClicked(persons->currentRow(),
                                   personGrid->columnByFieldName(QStringLiteral("NAVN")));
    EXPECT_EQ(persons->fieldValue(QStringLiteral("NAVN")), QStringLiteral("Hans Hansen"));
    try {
        viewer->DoSaveObject();
        ADD_FAILURE() << "a person without a role was saved";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Feltet 'Rolle' må ha en verdi."));
    }
    ASSERT_TRUE(pickInCell(personGrid->view(),
                           cellOf(personGrid, persons->currentRow(), QStringLiteral("RolleNavn")),
                           QStringLiteral("Avbildet")));
    EXPECT_EQ(persons->fieldValue(QStringLiteral("RolleNavn")), QStringLiteral("Avbildet"));

    auto *details = viewer->findChild<QTabWidget *>(QStringLiteral("pcDetaljer"));
    details->setCurrentWidget(viewer->findChild<QWidget *>(QStringLiteral("tsSjanger")));
    auto *genreGrid = viewer->findChild<KavGrid *>(QStringLiteral("grdSjanger"));
    navigatorOf(viewer, "grdSjanger")->action(DataSetNavigator::Insert)->trigger();
    ASSERT_EQ(viewer->Record()->Sjangre()->state(), DataSetState::Insert);
    ASSERT_TRUE(pickInCell(
        genreGrid->view(),
        cellOf(genreGrid, viewer->Record()->Sjangre()->currentRow(), QStringLiteral("SjangerNavn")),
        QStringLiteral("Landskap")));

    auto presenter = std::make_shared<ScriptedDialogPresenter>(); // no dialog expected
    ScopedDialogPresenter scope(presenter);
    viewer->Action(QStringLiteral("acLagre"))->trigger();
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    EXPECT_EQ(storedLinks(*db, card), QStringLiteral("Hans Hansen:Avbildet | Landskap |  | "));
}

// Ctrl+S right after a pick from a grid's list (the person search's result)
// saves the rows as "Lagre" does. Nothing else activates the window again
// once the search has gone (there may be no window manager to do it): the
// search gives the window back its activation and the person grid its focus,
// so the keys typed next reach the viewer.
TEST_F(FotoKortFixture, CtrlSAfterAPickFromTheSearchsListSavesTheRows)
{
    const QString card = cardWithLinks(*db, QStringLiteral("Tastevalg"), {});
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(card, nullptr);
    window->Browser()->ShowViewerPage(true);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    DataSet *persons = viewer->Record()->Personer();
    auto *personGrid = viewer->findChild<KavGrid *>(QStringLiteral("grdPersoner"));
    navigatorOf(viewer, "grdPersoner")->action(DataSetNavigator::Insert)->trigger();
    ASSERT_TRUE(pickInCell(personGrid->view(),
                           cellOf(personGrid, persons->currentRow(), QStringLiteral("RolleNavn")),
                           QStringLiteral("Avbildet")));
    TKavSearchDialog *dialog = viewer->ClassificationPage()->PersonSearchDialog();
    whenModalShows([&](QWidget *modal) {
        // The user picks in the search once it is there.
        EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
        dialog->SearchEdit()->setText(QStringLiteral("hans h"));
        dialog->SearchEdit()->setFocus();
        dialog->UpdateSearchAction();
        dialog->SearchAction()->trigger();
        emit dialog->ResultGrid()->rowDoubleClicked(0);
    });
    emit personGrid->buttonClicked(persons->currentRow(),
                                   personGrid->columnByFieldName(QStringLiteral("NAVN")));
    ASSERT_EQ(persons->state(), DataSetState::Insert);
    ASSERT_EQ(persons->fieldValue(QStringLiteral("NAVN")), QStringLiteral("Hans Hansen"));

    // The keys go where the focus is.
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_EQ(focus, personGrid->view());
    auto presenter = std::make_shared<ScriptedDialogPresenter>(); // no dialog expected
    ScopedDialogPresenter scope(presenter);
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(persons->state(), DataSetState::Browse);
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    EXPECT_EQ(storedLinks(*db, card), QStringLiteral("Hans Hansen:Avbildet |  |  | "));
}

// "Lim inn" onto a card that has some of the left card's links already adds
// only the others (a person it has keeps its own role), each written at
// once: no row is left pending, none empty, no "Er registrert fra før.";
// a second paste adds nothing, and "Lagre" saves.
TEST_F(FotoKortFixture, LimInnAddsOnlyTheLinksTheCardLacksAndLeavesNothingPending)
{
    // Beside the first demo card's links this one has Wilse pictured,
    // "Portrett" and Bryggen.
    const QString b = cardWithLinks(*db, QStringLiteral("Delvis lik"), {{1, 2}}, {1}, {}, {1});
    TframeNERBInfoFotoKort *viewer = albumViewerOnFirstCard();
    ASSERT_NE(viewer, nullptr);
    viewer->ShowObject(b, nullptr);

    auto presenter = std::make_shared<ScriptedDialogPresenter>(); // no dialog expected
    ScopedDialogPresenter scope(presenter);
    for (int paste = 1; paste <= 2; ++paste) {
        SCOPED_TRACE(paste);
        viewer->LimInn();
        EXPECT_EQ(columnValues(viewer->Record()->Personer(), QStringLiteral("NAVN")),
                  (QStringList{"Anders Beer Wilse", "Ingrid O'Brien"}));
        EXPECT_EQ(columnValues(viewer->Record()->Sjangre(), QStringLiteral("SjangerNavn")),
                  QStringList{"Portrett"});
        EXPECT_EQ(columnValues(viewer->Record()->Temaer(), QStringLiteral("TEMA")),
                  QStringList{"Fiske"});
        EXPECT_EQ(columnValues(viewer->Record()->Steder(), QStringLiteral("LOKALITET")),
                  QStringList{"Bryggen"});
        for (DataSet *data : {viewer->Record()->Personer(), viewer->Record()->Sjangre(),
                              viewer->Record()->Temaer(), viewer->Record()->Steder()})
            EXPECT_EQ(data->state(), DataSetState::Browse) << data->objectName().toStdString();
    }
    viewer->Action(QStringLiteral("acLagre"))->trigger();
    EXPECT_FALSE(viewer->GetDBServices()->HasPendingChanges(viewer, true));
    EXPECT_EQ(storedLinks(*db, b),
              QStringLiteral("Anders Beer Wilse:Avbildet, Ingrid O'Brien:Avbildet | Portrett | "
                             "Fiske | Bryggen"));
    db->exec(
        QStringLiteral("delete from kav_hvelfotoadm.foto_kort where foto_kort_id = %1").arg(b));
}

// What the user threw away with "Nei" when leaving a card is not carried
// over: "Lim inn" on the next card brings the left card as stored.
TEST_F(FotoKortFixture, WhatWasDiscardedWithNeiIsNotPastedOntoTheNextCard)
{
    const QString b = cardWithLinks(*db, QStringLiteral("Neste"), {});
    TframeNERBInfoFotoKort *viewer = albumViewerOnFirstCard();
    ASSERT_NE(viewer, nullptr);
    windows.last()->Browser()->ShowViewerPage(true);
    // On A: a genre added and written, in the viewer's transaction.
    auto *genreGrid = viewer->findChild<KavGrid *>(QStringLiteral("grdSjanger"));
    navigatorOf(viewer, "grdSjanger")->action(DataSetNavigator::Insert)->trigger();
    ASSERT_TRUE(pickInCell(
        genreGrid->view(),
        cellOf(genreGrid, viewer->Record()->Sjangre()->currentRow(), QStringLiteral("SjangerNavn")),
        QStringLiteral("Landskap")));
    navigatorOf(viewer, "grdSjanger")->action(DataSetNavigator::Post)->trigger();
    ASSERT_EQ(columnValues(viewer->Record()->Sjangre(), QStringLiteral("SjangerNavn")),
              (QStringList{"Landskap", "Portrett"}));

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(1); // "Nei"
    ScopedDialogPresenter scope(presenter);
    viewer->ShowObject(b, nullptr);
    ASSERT_EQ(presenter->shown.size(), 1);
    viewer->LimInn();
    EXPECT_EQ(columnValues(viewer->Record()->Sjangre(), QStringLiteral("SjangerNavn")),
              QStringList{"Portrett"});
    viewer->GetDBServices()->CancelPendingEdits(viewer);
    viewer->GetDBServices()->Rollback();
    db->exec(
        QStringLiteral("delete from kav_hvelfotoadm.foto_kort where foto_kort_id = %1").arg(b));
}

// A card with an edit pending in a list window: closing the window asks the
// card's save question. "Avbryt" keeps the window, the card and the edit;
// "Ja" then saves it and the window goes.
TEST_F(FotoKortFixture, AvbrytWhenAListWindowClosesKeepsTheWindowAndTheEdit)
{
    const QString card = cardWithLinks(*db, QStringLiteral("I lista"), {});
    auto listSession = connectedSession(*db, demo::kBruker);
    auto list = TKavDBList::Create(listSession.get(), f->controller.get());
    list->CreateNew(2, kHvel);
    ASSERT_TRUE(list->AddObjects(kHvel, {card}, nullptr));
    QPointer<TKavDBListViewForm> w =
        TKavDBListViewForm::ShowList(f->controller.get(), listSession.get(), list);
    ASSERT_EQ(w->Model()->MemberCount(), 1);
    w->ShowMember(0);
    auto *viewer = w->findChild<TframeNERBInfoFotoKort *>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(viewer->GetCurrentObjectId(), card);
    viewer->Record()->Klassifikasjon()->edit();
    viewer->Record()
        ->Klassifikasjon()
        ->fieldByName(QStringLiteral("MOTIVBESKRIVELSE"))
        ->setValue(QStringLiteral("Motiv i lista"));
    const QString motiv = QStringLiteral("select motivbeskrivelse from kav_hvelfotoadm.foto_kort k "
                                         "join kav_hvelfotoadm.foto_klassifikasjon f on "
                                         "f.klassifikasjons_id = k.siste_klassifikasjon where "
                                         "k.foto_kort_id = %1")
                              .arg(card);

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(2); // "Avbryt"
    ScopedDialogPresenter scope(presenter);
    bool closed = true;
    EXPECT_NO_THROW(closed = w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Ønsker du å lagre endringene du nettopp har foretatt på skjemaet?"));
    EXPECT_FALSE(closed);
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(viewer->GetCurrentObjectId(), card);
    EXPECT_EQ(viewer->Record()->Klassifikasjon()->fieldValue(QStringLiteral("MOTIVBESKRIVELSE")),
              QStringLiteral("Motiv i lista"));
    EXPECT_NE(db->scalar(motiv), QStringLiteral("Motiv i lista"));

    presenter->answer(0); // "Ja"
    EXPECT_TRUE(w->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(presenter->shown.size(), 2);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(db->scalar(motiv), QStringLiteral("Motiv i lista"));
    delete w.data();
    db->exec(
        QStringLiteral("delete from kav_hvelfotoadm.foto_kort where foto_kort_id = %1").arg(card));
}

// "Lagre" is on exactly when there is something to save: off on a card just
// shown and after the save, on from the first keystroke in a field of the
// card, of the classification or of the places' note, which is saved with it.
TEST_F(FotoKortFixture, LagreIsOnOnlyWhileSomethingIsUnsavedAndThePlacesNoteIsSaved)
{
    TfrmObjektRedigering *window = openWindow(kHvel);
    TframeNERBInfoFotoKort *viewer = viewerOf(window);
    ASSERT_NE(viewer, nullptr);
    // A card of this test's own, with its empty classification.
    const QString card = db->scalar(QStringLiteral(
        "call kav_hvelfotoadm.foto_kort_pakke__new_empty_kort(null, 'Lagre-knappen')"));
    window->Browser()->ShowViewerPage(true);
    window->show();
    QAction *save = viewer->Action(QStringLiteral("acLagre"));
    const auto saveIs = [&](bool on) {
        return QTest::qWaitFor([&] { return save->isEnabled() == on; });
    };
    const struct
    {
        const char *widget;
        const char *column; // of the card, else of its classification
        bool ofCard;
    } cases[] = {
        {"edtTITTEL", "tittel", true},
        {"memMOTIVBESKRIVELSE", "motivbeskrivelse", false},
        {"memSTEDKOMMENTAR", "stedkommentar", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.widget);
        viewer->ShowObject(card, nullptr);
        EXPECT_TRUE(saveIs(false));
        QWidget *field = viewer->findChild<QWidget *>(QString::fromLatin1(c.widget));
        ASSERT_NE(field, nullptr);
        if (field->objectName() == QLatin1String("memSTEDKOMMENTAR"))
            viewer->findChild<QTabWidget *>(QStringLiteral("pcDetaljer"))->setCurrentIndex(0);
        ASSERT_TRUE(field->isVisible());
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }));
        QTest::keyClicks(field, QStringLiteral("Endret"));
        EXPECT_TRUE(saveIs(true));
        save->trigger();
        EXPECT_TRUE(saveIs(false));
        const QString stored =
            c.ofCard ? QStringLiteral("select %1 from kav_hvelfotoadm.foto_kort where "
                                      "foto_kort_id = %2")
                           .arg(QString::fromLatin1(c.column), card)
                     : QStringLiteral("select f.%1 from kav_hvelfotoadm.foto_kort k join "
                                      "kav_hvelfotoadm.foto_klassifikasjon f on "
                                      "f.klassifikasjons_id = k.siste_klassifikasjon where "
                                      "k.foto_kort_id = %2")
                           .arg(QString::fromLatin1(c.column), card);
        EXPECT_TRUE(db->scalar(stored).contains(QStringLiteral("Endret")))
            << db->scalar(stored).toStdString();
    }
}

// The copy set-up's "..." shows its three dots on its tool button.
TEST_F(FotoKortFixture, TheCopySetUpButtonShowsItsDots)
{
    TframeNERBInfoFotoKort *viewer = viewerOnFirstCard();
    ASSERT_NE(viewer, nullptr);
    auto *bar = viewer->findChild<QToolBar *>(QStringLiteral("Knapperad"));
    ASSERT_NE(bar, nullptr);
    auto *button = qobject_cast<QToolButton *>(
        bar->widgetForAction(viewer->Action(QStringLiteral("acRedigerKopiOppsett"))));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("..."));
    EXPECT_TRUE(button->isEnabled());
}
