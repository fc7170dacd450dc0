// The media-group frame on the demo database: Init and ShowObject fill the
// grids, the enable rules, the group actions (single-group mode has no group
// and no viewer), and a frame closed while its stamps decode.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/Fra_MiniBilde.h"
#include "Lib/Media/KAV_MediaStampReader.h"
#include "Lib/Media/KAV_ThumbnailDecoder.h"
#include "Lib/Media/KavMediaGroupRecord.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgHooks.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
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
    // Every group's recording, its data and its photographer follow the group.
    DataSet *opptak = frame.Record()->Opptak();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(frame.GroupGrid()->focusDataSetRow(row));
        EXPECT_EQ(frame.Master()->currentRow(), row);
        EXPECT_EQ(frame.MediaFileGrid()->dataSet()->rowCount(), 1);
        EXPECT_EQ(opptak->rowCount(), 1);
        EXPECT_EQ(opptak->fieldByName(QStringLiteral("opptaksenhet"))->asString(), "Demokamera");
        EXPECT_EQ(frame.findChild<QLineEdit *>(QStringLiteral("edopptaksenhet"))->text(),
                  "Demokamera");
        ASSERT_EQ(frame.Record()->OpptakPerson()->rowCount(), 1);
        EXPECT_EQ(frame.Record()->OpptakPerson()->fieldByName(QStringLiteral("navn"))->asString(),
                  "Kari Fotograf");
    }

    frame.ShowObject(QStringLiteral("-1"), nullptr);
    EXPECT_EQ(frame.Master()->rowCount(), 0);
    for (const char *name :
         {"acSettDefaultMediagruppe", "acFjernMediagruppeKobling", "acSlettMediagruppe"})
        EXPECT_FALSE(action(frame, name)->isEnabled()) << name;
    EXPECT_EQ(messageOf([&] { frame.VisMediaFil(); }), "Ingen rad å vise.");
}

// The first group's copies are shown with it (the groups come by title, the
// copies by their recording date: the record's tests); the film formats are
// offered roll films first, then sheet films. The group grid has room for a
// few photos, and the stamp column for its caption.
TEST(MediaGruppeFrame, TheFirstGroupsCopiesAreShownAndFilmFormatsComeByKind)
{
    TestDatabase &db = TestDatabase::shared();
    const qlonglong card = newCard(QStringLiteral("rekkefolge.jpg"));
    QStringList groups;
    for (const char *title : {"Cecilie", "Anna", "Berit"}) {
        groups << db.scalar(
            QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel) values "
                           "('%1') returning mediagruppe_enhets_id")
                .arg(QString::fromLatin1(title)));
        db.exec(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                               "rad_id_beskrivelse, mediagruppe_enhets_id) values (%1, %2, %3)")
                    .arg(kFotoarkTableId)
                    .arg(card)
                    .arg(groups.last()));
    }
    // Anna's copies, the later recorded first.
    const QString object = db.scalar(QStringLiteral("insert into kav_felles.media_objekt "
                                                    "(mediagruppe_enhets_id) values (%1) returning "
                                                    "media_objekt_id")
                                         .arg(groups[1]));
    for (const char *date : {"2020-05-01", "1999-12-31"})
        db.exec(
            QStringLiteral("insert into kav_felles.opptak (media_objekt_id, opptaksdato) values "
                           "(%1, '%2')")
                .arg(object, QString::fromLatin1(date)));
    db.exec(QStringLiteral("insert into kav_felles.filmformat (navn, enhets_type) values "
                           "('Xpan 24x65', 1) on conflict do nothing"));

    auto services = servicesFor(demo::kBruker);
    const auto table = fotoarkTable();
    TfraMediaGruppeEnhet_Enkel frame;
    frame.Init(services, table.get(), true, nullptr, nullptr);
    frame.resize(900, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.ShowObject(QString::number(card), nullptr);

    ASSERT_EQ(frame.Master()->rowCount(), 3);
    ASSERT_TRUE(frame.GroupGrid()->focusDataSetRow(0));
    EXPECT_EQ(frame.MediaFileGrid()->dataSet()->rowCount(), 2);

    QStringList formats;
    auto *format = frame.findChild<QComboBox *>(QStringLiteral("cmbformat"));
    ASSERT_NE(format, nullptr);
    for (int i = 0; i < format->count(); ++i)
        formats << format->itemText(i);
    EXPECT_LT(formats.indexOf(QStringLiteral("Xpan 24x65")),
              formats.indexOf(QStringLiteral("Reflekskopi 13x18")))
        << formats.join(QStringLiteral(", ")).toStdString();

    QTreeView *view = frame.GroupGrid()->view();
    const QRect firstRow = view->visualRect(frame.GroupGrid()->indexOfDataSetRow(0));
    ASSERT_GT(firstRow.height(), 0);
    EXPECT_GE(view->viewport()->height(), 3 * firstRow.height());
    QHeaderView *header = view->header();
    const int stamp = frame.GroupGrid()->columnByFieldName(QStringLiteral("frimerke_id"))->index();
    EXPECT_GE(header->sectionSize(stamp), header->sectionSizeHint(stamp));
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
    // Every stamp read by the frame's worker and waiting for the decoder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return decoder->Requested() == asked; }));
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

namespace kav::test {
namespace {

// A row of the demo's object table (photo base of person universe 1) with one
// group, its recording and the recording's photographer; the row's id.
qlonglong rowWithRecording(qlonglong *recording)
{
    TestDatabase &db = TestDatabase::shared();
    const QString group = db.scalar(
        QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel) values ('Persontest') "
                       "returning mediagruppe_enhets_id"));
    const QString object =
        db.scalar(QStringLiteral(
                      "insert into kav_felles.media_objekt (mediagruppe_enhets_id, format, tittel, "
                      "mediatype) values (%1, 'PNG', 'Persontest', 'Digitalt foto') "
                      "returning media_objekt_id")
                      .arg(group));
    *recording = db.scalar(QStringLiteral("insert into kav_felles.opptak (media_objekt_id, "
                                          "opptaksdato, innholdstype) values (%1, date "
                                          "'2024-01-01', 'Digital_Foto') returning opptaks_id")
                               .arg(object))
                     .toLongLong();
    db.exec(QStringLiteral("insert into kav_felles.opptak_person (opptaks_id, person_id, "
                           "personrolle_id) values (%1, 1, 1)")
                .arg(*recording));
    const qlonglong row = 900000 + group.toLongLong();
    db.exec(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                           "rad_id_beskrivelse, mediagruppe_enhets_id) values (101, %1, %2)")
                .arg(row)
                .arg(group));
    return row;
}

QStringList namesShown(TKavSearchDialog *dialog)
{
    QStringList names;
    DataSet *ds = dialog->ResultDataSet();
    const int navn = ds->fieldByName(QStringLiteral("navn"))->index();
    for (int row = 0; row < ds->rowCount(); ++row)
        names << ds->valueAt(row, navn).toString();
    names.sort();
    return names;
}

} // namespace

// The name cell's button of a person grid opens the frame's person search:
// the text typed there is a pattern ("%" and "_" wildcards, a quote a quote,
// a backslash itself), the chosen person goes into the row and is saved;
// "Ny Person" inserts the name as typed under the table's universe.
TEST(MediaGruppeFrame, PersonGridsChooseAndCreatePersonsThroughTheSearch)
{
    TestDatabase &db = TestDatabase::shared();
    db.exec(QStringLiteral(
        "insert into kav_felles.person (navn, museums_id) values "
        "('Ramme%Berg', 1), ('Ramme_X', 1), ('Ramme O''Brien C:\\dir', 1), ('RammeXBerg', 1), "
        "('Ramme O''Brien C:\\dir annet univers', 2)"));
    qlonglong recording = 0;
    const qlonglong row = rowWithRecording(&recording);
    auto services = servicesFor(QStringLiteral("kav_bruker"));
    TKavMetaData_Table table(nullptr, QStringLiteral("DWH_KLASSIFIKASJON_MORLEND"));
    table.SetTableID(101);
    TfraMediaGruppeEnhet_Enkel frame;
    frame.Init(services, &table, true, nullptr, nullptr);
    frame.resize(800, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.ShowObject(QString::number(row), nullptr);
    DataSet *persons = frame.Record()->OpptakPerson();
    ASSERT_EQ(persons->rowCount(), 1);
    // The recording's date reads as the program's other dates do.
    auto *recorded = frame.findChild<QLineEdit *>(QStringLiteral("edopptaksdato"));
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->text(), QStringLiteral("01.01.2024"));
    KavGrid *grid = frame.OpptakPersonGrid();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid->window()));
    KavGridColumn *name = grid->columnByFieldName(QStringLiteral("navn"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->kind(), KavGridColumnKind::Button);
    const auto clickNameButton = [&] {
        QModelIndex cell = grid->indexOfDataSetRow(0);
        cell = cell.sibling(cell.row(), name->index());
        const QRect rect = grid->view()->visualRect(cell);
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {},
                          QPoint(rect.right() - 4, rect.center().y()));
    };

    TKavSearchDialog *dialog = frame.OpptakPersonSearchDialog();
    const struct
    {
        QString text;
        QStringList expected;
    } searches[] = {
        {QStringLiteral("ramme%dir"), {"Ramme O'Brien C:\\dir"}},
        {QStringLiteral("mme_berg"), {"Ramme%Berg", "RammeXBerg"}},
        {QStringLiteral("mme_x"), {"Ramme_X"}},
        {QStringLiteral("e o'"), {"Ramme O'Brien C:\\dir"}},
        {QStringLiteral("c:\\d"), {"Ramme O'Brien C:\\dir"}},
        {QStringLiteral("e_o'%\\dir"), {"Ramme O'Brien C:\\dir"}},
    };
    QList<QStringList> shown;
    whenModalShows([&](QWidget *) {
        for (const auto &s : searches) {
            dialog->SearchEdit()->setText(s.text);
            dialog->SearchEdit()->setFocus();
            dialog->UpdateSearchAction();
            dialog->SearchAction()->trigger();
            shown << namesShown(dialog);
        }
        emit dialog->ResultGrid()->rowDoubleClicked(0);
    });
    clickNameButton();
    ASSERT_EQ(shown.size(), int(std::size(searches)));
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], searches[i].expected) << searches[i].text.toStdString();
    EXPECT_EQ(persons->fieldByName(QStringLiteral("navn"))->asString(), "Ramme O'Brien C:\\dir");
    EXPECT_TRUE(frame.HasChanges());
    frame.SaveChanges();
    EXPECT_EQ(db.scalar(QStringLiteral("select p.navn from kav_felles.opptak_person op join "
                                       "kav_felles.person p using (person_id) where op.opptaks_id "
                                       "= %1")
                            .arg(recording)),
              "Ramme O'Brien C:\\dir");

    // "Ny Person": the name asked, starting with the search text, inserted as typed.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->typeText(QStringLiteral("Ny 50%_O'Neil \\ test"));
    ScopedDialogPresenter scope(presenter);
    whenModalShows([&](QWidget *modal) {
        dialog->SearchEdit()->setText(QStringLiteral("Ny 50%"));
        QPushButton *newPerson = buttonWithText(modal, QStringLiteral("Ny Person"));
        ASSERT_NE(newPerson, nullptr);
        newPerson->click();
    });
    clickNameButton();
    EXPECT_EQ(presenter->inputPrompts,
              QStringList{"Legge til ny person i referansetabellen / Navn"});
    EXPECT_EQ(presenter->inputInitials, QStringList{"Ny 50%"});
    EXPECT_EQ(persons->fieldByName(QStringLiteral("navn"))->asString(), "Ny 50%_O'Neil \\ test");
    frame.SaveChanges();
    EXPECT_EQ(db.scalar(QStringLiteral("select p.navn || '|' || p.museums_id from "
                                       "kav_felles.opptak_person op join kav_felles.person p "
                                       "using (person_id) where op.opptaks_id = %1")
                            .arg(recording)),
              "Ny 50%_O'Neil \\ test|1");
}

} // namespace kav::test

namespace kav::test {

// Five groups dragged from the frame's group grid onto the thumbnail of
// another card: one question naming five, every group linked and committed.
TEST(MediaGruppeFrame, FiveGroupsDraggedFromTheGridLinkToTheThumbnailsCard)
{
    auto services = servicesFor(QStringLiteral("kav_bruker"));
    auto table = fotoarkTable();
    const qlonglong source = cardWithGroups(5);
    const qlonglong target = newCard(QStringLiteral("maal.jpg"));
    TfraMediaGruppeEnhet_Enkel frame;
    frame.Init(services, table.get(), true, nullptr, nullptr);
    frame.ShowObject(QString::number(source), nullptr);
    ASSERT_EQ(frame.Master()->rowCount(), 5);
    ASSERT_TRUE(frame.GroupGrid()->onStartDrag);
    std::unique_ptr<QMimeData> mime(frame.GroupGrid()->onStartDrag({0, 1, 2, 3, 4}));
    ASSERT_NE(mime, nullptr);

    CardViewer viewer;
    TfraMiniBilde thumbnail;
    thumbnail.Init(services, table.get(), &viewer);
    EXPECT_FALSE(thumbnail.CanDrop(mime.get())) << "no current card";
    viewer.currentId = QString::number(target);
    EXPECT_TRUE(thumbnail.CanDrop(mime.get()));

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    // As a drag delivers it: the drop goes to the widget that took the enter.
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&thumbnail, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(4, 4), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&thumbnail, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              "Er du sikker på at du ønsker å koble de 5 fotografiene til dette kortet?");
    EXPECT_EQ(viewer.refreshes, 1);
    EXPECT_EQ(TestDatabase::shared()
                  .scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                         "tabell_id_beskrivelse = %1 and rad_id_beskrivelse = %2")
                              .arg(kFotoarkTableId)
                              .arg(target))
                  .toInt(),
              5)
        << "committed, seen by another session";
}

} // namespace kav::test

namespace kav::test {
namespace {

QByteArray jpegOf(QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A row of the object table with groups stamped in the given colours
// (committed); the row's id.
qlonglong rowWithStamps(const QList<QColor> &colours)
{
    TestDatabase &db = TestDatabase::shared();
    const qlonglong row = 800000 + db.scalar(QStringLiteral("select nextval('kav_felles."
                                                            "mediagruppe_enhet_seq')"))
                                       .toLongLong();
    for (const QColor &c : colours) {
        const QString group =
            db.scalar(QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel, "
                                     "frimerkebilde) values ('Stempel', decode('%1', 'hex')) "
                                     "returning mediagruppe_enhets_id")
                          .arg(QString::fromLatin1(jpegOf(c).toHex())));
        db.exec(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                               "rad_id_beskrivelse, mediagruppe_enhets_id) values (101, %1, %2)")
                    .arg(row)
                    .arg(group));
    }
    return row;
}

// A frame over the demo's object table, shown, on a session of `user`.
struct ShownFrame
{
    std::shared_ptr<TKAVDOADBServices> services;
    TKavMetaData_Table table{nullptr, QStringLiteral("DWH_KLASSIFIKASJON_MORLEND")};
    std::unique_ptr<TfraMediaGruppeEnhet_Enkel> frame =
        std::make_unique<TfraMediaGruppeEnhet_Enkel>();

    explicit ShownFrame(KavThumbnailDecoderPtr decoder = nullptr,
                        const QString &user = QStringLiteral("kav_admin"),
                        bool originalSource = true)
        : services(servicesFor(user))
    {
        table.SetTableID(101);
        if (decoder)
            frame->SetDecoder(std::move(decoder));
        frame->Init(services, &table, originalSource, nullptr, nullptr);
        frame->resize(700, 700);
        // Room for a few groups in the group grid.
        if (auto *splitter = frame->findChild<QSplitter *>())
            splitter->setSizes({300, 150, 250});
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }
    void show(qlonglong row)
    {
        frame->ShowObject(QString::number(row), nullptr);
        frame->GroupGrid()->view()->viewport()->repaint();
    }
    // The colour in the middle of a row's stamp cell, as painted.
    QColor stampColour(int row)
    {
        KavGrid *grid = frame->GroupGrid();
        const int column = grid->columnByFieldName(QStringLiteral("frimerke_id"))->index();
        const QModelIndex index = grid->indexOfDataSetRow(row).siblingAtColumn(column);
        grid->view()->scrollTo(index);
        grid->view()->viewport()->repaint();
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->pendingPictures() == 0; }));
        const QRect cell = grid->view()->visualRect(index);
        return grid->view()->viewport()->grab().toImage().pixelColor(cell.center());
    }
};

// Services of kav_admin under a program name of their own, which their stamp
// session takes over (other test programs may run on the same server
// meanwhile), over the demo's object table.
struct StampProgram
{
    std::shared_ptr<TKAVDOADBServices> services = servicesFor(QStringLiteral("kav_admin"));
    TKavMetaData_Table table{nullptr, QStringLiteral("DWH_KLASSIFIKASJON_MORLEND")};
    QString name = QStringLiteral("frimerkeprove-%1").arg(QCoreApplication::applicationPid());
    qlonglong framePid = 0;

    StampProgram()
    {
        table.SetTableID(101);
        services->GetSession().setModuleName(name);
        framePid = services->GetSession().backendPid();
    }
    // The program's other backends ("pid,pid"; empty: none).
    QString stampBackends() const
    {
        return TestDatabase::shared().scalar(
            QStringLiteral("select coalesce(string_agg(pid::text, ',' order by pid), '') from "
                           "pg_stat_activity where pid <> %1 and application_name = '%2'")
                .arg(framePid)
                .arg(name));
    }
};

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 48 && std::abs(a.green() - b.green()) < 48 &&
           std::abs(a.blue() - b.blue()) < 48;
}

} // namespace

// The group rows carry no stamp bytes: each painted row's stamp is read by
// the frame's worker, then decoded, and painted in its own row. A group the
// frame's own session made and has not committed is read on that session.
TEST(MediaGruppeFrame, StampsAreReadByTheFramesWorker)
{
    const qlonglong row = rowWithStamps({Qt::red, Qt::blue});
    ShownFrame shown;
    auto *session = &shown.services->GetSession();
    const QByteArray green = jpegOf(Qt::green);
    const qlonglong uncommitted =
        session
            ->execute(
                SqlStatement(QStringLiteral("insert into kav_felles.mediagruppe_enhet (tittel, "
                                            "frimerkebilde) values ('Ny', :b) returning "
                                            "mediagruppe_enhets_id"))
                    .bind(QStringLiteral("b"), green)
                    .setTransactionUse(TransactionUse::Writes))
            .scalar()
            .toLongLong();
    session->execute(
        SqlStatement(QStringLiteral("insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
                                    "rad_id_beskrivelse, mediagruppe_enhets_id) values (101, :r, "
                                    ":g)"))
            .bind(QStringLiteral("r"), row)
            .bind(QStringLiteral("g"), uncommitted)
            .setTransactionUse(TransactionUse::Writes));
    shown.show(row);
    DataSet *groups = shown.frame->Master();
    ASSERT_EQ(groups->rowCount(), 3);
    EXPECT_EQ(groups->findField(QStringLiteral("frimerkebilde")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.frame->GroupGrid()->pendingPictures() == 0; }));
    EXPECT_GE(shown.frame->StampReader()->ReadByWorker(), 2);
    EXPECT_GE(shown.frame->StampReader()->ReadOnOwnSession(), 1);
    const int id = groups->fieldByName(QStringLiteral("mediagruppe_enhets_id"))->index();
    QHash<qlonglong, QColor> painted;
    for (int r = 0; r < 3; ++r)
        painted.insert(groups->valueAt(r, id).toLongLong(), shown.stampColour(r));
    QList<qlonglong> ids = painted.keys();
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), 3);
    EXPECT_TRUE(near(painted.value(ids[0]), Qt::red)) << painted.value(ids[0]).name().toStdString();
    EXPECT_TRUE(near(painted.value(ids[1]), Qt::blue))
        << painted.value(ids[1]).name().toStdString();
    EXPECT_TRUE(near(painted.value(uncommitted), Qt::green))
        << painted.value(uncommitted).name().toStdString();
    shown.services->Rollback();
}

// The stamps a paint asks for are read together: the stamp session reads
// them all at once (its statements sent in one round trip), more than one
// statement's worth, and each is painted in its own row.
TEST(MediaGruppeFrame, APagesStampsAreReadTogether)
{
    QList<QColor> colours;
    for (int i = 0; i < 14; ++i)
        colours << (i % 2 ? QColor(Qt::blue) : QColor(Qt::red));
    const qlonglong row = rowWithStamps(colours);
    ShownFrame shown;
    // A group grid with room for more than one statement's stamps, laid
    // out before the groups are shown.
    shown.frame->resize(700, 1400);
    auto *splitter = shown.frame->findChild<QSplitter *>();
    ASSERT_TRUE(splitter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return splitter->height() > 1200; }));
    splitter->setSizes({1000, 150, 250});
    QWidget *viewport = shown.frame->GroupGrid()->view()->viewport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport->height() > 600; }));
    std::atomic<int> reads{0};
    shown.frame->StampReader()->SetBeforeRead([&](std::stop_token) { ++reads; });
    shown.show(row);
    const int asked = shown.frame->GroupGrid()->pendingPictures();
    ASSERT_GT(asked, 8) << "more stamps shown than one statement reads";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.frame->GroupGrid()->pendingPictures() == 0; }));
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(shown.frame->StampReader()->ReadByWorker(), asked);
    EXPECT_EQ(shown.frame->StampReader()->ReadOnOwnSession(), 0);
    DataSet *groups = shown.frame->Master();
    const int id = groups->fieldByName(QStringLiteral("mediagruppe_enhets_id"))->index();
    std::vector<std::pair<qlonglong, QColor>> painted;
    for (int r = 0; r < asked; ++r)
        painted.emplace_back(groups->valueAt(r, id).toLongLong(), shown.stampColour(r));
    // The groups were made in the order of their colours.
    std::sort(painted.begin(), painted.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    const qlonglong first = TestDatabase::shared()
                                .scalar(QStringLiteral("select min(mediagruppe_enhets_id) from "
                                                       "kav_felles.original_kilde where "
                                                       "rad_id_beskrivelse = %1")
                                            .arg(row))
                                .toLongLong();
    for (const auto &[group, colour] : painted)
        EXPECT_TRUE(near(colour, colours.at(int(group - first))))
            << group << ": " << colour.name().toStdString();
}

namespace {

// Frame shown, with room in its group grid for more rows than a batch and
// nothing shown in it yet.
void showTall(TfraMediaGruppeEnhet_Enkel &Frame, const IKavDBServicesPtr &Services,
              TKavMetaData_Table &Table)
{
    Frame.Init(Services, &Table, true, nullptr, nullptr);
    Frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame));
    Frame.resize(700, 1400);
    auto *splitter = Frame.findChild<QSplitter *>();
    ASSERT_TRUE(splitter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return splitter->height() > 1200; }));
    splitter->setSizes({1000, 150, 250});
    QWidget *viewport = Frame.GroupGrid()->view()->viewport();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewport->height() > 600; }));
}

} // namespace

// A row of more groups than a batch: the role list goes with the current
// group's three details in one round trip, in the groups' read transaction.
// A frame made anew on a session that has shown frames before opens the five
// details under a group without copies without a read: ShowObject is two
// round trips, the groups' first batch (which fills the grid: its layout
// counts its rows at the stamps' height) and the details'. The details are
// sent, and the stamps in view asked for, before the groups are painted:
// nothing is sent after that paint.
TEST(MediaGruppeFrame, AFirstPageOfManyGroupsIsTwoRoundTrips)
{
    const qlonglong row = rowWithStamps(QList<QColor>(60, QColor(Qt::red)));
    auto services = servicesFor(QStringLiteral("kav_admin"));
    TKavMetaData_Table table{nullptr, QStringLiteral("DWH_KLASSIFIKASJON_MORLEND")};
    table.SetTableID(101);
    PgSession &session = services->GetSession();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TfraMediaGruppeEnhet_Enkel frame;
        ASSERT_NO_FATAL_FAILURE(showTall(frame, services, table));
        QWidget *viewport = frame.GroupGrid()->view()->viewport();
        struct AtPaint : QObject
        {
            PgSession *session;
            KavGrid *grid;
            std::optional<std::pair<quint64, int>> seen; // round trips, stamps asked
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && !seen)
                    seen.emplace(session->roundTripCount(), grid->pendingPictures());
                return false;
            }
        } atPaint;
        atPaint.session = &session;
        atPaint.grid = frame.GroupGrid();
        viewport->installEventFilter(&atPaint);
        const quint64 before = session.roundTripCount();
        frame.ShowObject(QString::number(row), nullptr);
        viewport->removeEventFilter(&atPaint);
        const quint64 trips = session.roundTripCount() - before;
        ASSERT_TRUE(atPaint.seen);
        EXPECT_GT(atPaint.seen->second, 8) << "the stamps in view were not asked before the paint";
        const QModelIndex lowest =
            frame.GroupGrid()->view()->indexAt(viewport->rect().bottomLeft() - QPoint(0, 1));
        EXPECT_TRUE(lowest.isValid()) << "the grid's viewport is not filled with rows";
        if (i == 2) {
            EXPECT_EQ(trips, 2u);
            EXPECT_EQ(atPaint.seen->first, session.roundTripCount())
                << "sent after the groups' paint";
        }
        KavMediaGroupRecord *record = frame.Record();
        for (DataSet *ds :
             {record->PersonRolle(), record->MediagruppeEnhet(), record->OpptakMediaobjekt(),
              record->MediagruppePerson(), record->Opptak(), record->AnalogtFoto()})
            EXPECT_TRUE(ds->isActive()) << ds->objectName().toStdString();
        EXPECT_GT(record->PersonRolle()->rowCount(), 0);
        EXPECT_EQ(record->MediagruppeEnhet()->rowCount(), 1);
        EXPECT_EQ(record->OpptakMediaobjekt()->rowCount(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.GroupGrid()->pendingPictures() == 0; }));
    }
}

namespace {

// Whether the stamp session had begun to read a page's stamps when the
// frame's session sent its first read after the groups' own (the role list
// or a detail): the statement trace tells the GUI thread's reads, the stamp
// session's hook the start of its read.
struct StampsBeforeDetails
{
    static inline std::mutex mutex;
    static inline std::condition_variable begun;
    static inline bool stampsBegun = false;
    static inline std::optional<bool> atFirstDetail;
    static inline QString firstDetail;

    static void stampReadBegins()
    {
        {
            const std::lock_guard lock(mutex);
            stampsBegun = true;
        }
        begun.notify_all();
    }
    static void traced(const StatementTrace &trace)
    {
        if (!trace.origin.startsWith(QLatin1String("DataSet dset")) ||
            trace.origin == QLatin1String("DataSet dsetOriginalKilde"))
            return;
        std::unique_lock lock(mutex);
        if (atFirstDetail)
            return;
        firstDetail = trace.origin;
        // A stamp read handed over before this read begins at once; one
        // left to the event loop cannot begin while this read holds it.
        atFirstDetail = begun.wait_for(lock, std::chrono::seconds(30), [] { return stampsBegun; });
    }
};

} // namespace

// The groups are painted, and the stamps they ask for handed to the stamp
// session, before the current group's details are read: the stamps are read
// while the GUI thread waits for the details, not after. The details are
// read still within ShowObject, and shown as before.
TEST(MediaGruppeFrame, AGroupsStampsAreReadWhileItsDetailsAre)
{
    const qlonglong row = rowWithStamps({Qt::red, Qt::blue});
    ShownFrame shown;
    shown.frame->StampReader()->SetBeforeRead(
        [](std::stop_token) { StampsBeforeDetails::stampReadBegins(); });
    const StatementTraceSink previous = setStatementTraceSink(&StampsBeforeDetails::traced);
    const auto restore = qScopeGuard([&] { setStatementTraceSink(previous); });
    shown.frame->ShowObject(QString::number(row), nullptr);
    setStatementTraceSink(previous);
    ASSERT_TRUE(StampsBeforeDetails::atFirstDetail.has_value());
    EXPECT_TRUE(*StampsBeforeDetails::atFirstDetail)
        << "no stamp read had begun when " << StampsBeforeDetails::firstDetail.toStdString()
        << " was read";
    EXPECT_FALSE(shown.frame->Record()->DetailsDue());
    EXPECT_TRUE(shown.frame->Record()->OpptakMediaobjekt()->isActive());
    EXPECT_TRUE(shown.frame->Record()->PersonRolle()->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.frame->GroupGrid()->pendingPictures() == 0; }));
    EXPECT_EQ(shown.frame->StampReader()->ReadByWorker(), 2);
}

// The stamp session of a session is made for its first frame and kept for
// the later ones: a second frame on the same session reads its stamps on the
// same connection (no second logon), and that connection ends with the
// session.
TEST(MediaGruppeFrame, FramesOnOneSessionShareAStampSessionThatEndsWithIt)
{
    const qlonglong row = rowWithStamps({Qt::red, Qt::blue});
    StampProgram program;
    auto &services = program.services;
    TKavMetaData_Table &table = program.table;
    const auto stampBackends = [&] { return program.stampBackends(); };
    QString first;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TfraMediaGruppeEnhet_Enkel frame;
        frame.Init(services, &table, true, nullptr, nullptr);
        frame.resize(700, 700);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        frame.ShowObject(QString::number(row), nullptr);
        frame.GroupGrid()->view()->viewport()->repaint();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.GroupGrid()->pendingPictures() == 0; }));
        EXPECT_EQ(frame.StampReader()->ReadByWorker(), 2);
        if (i == 0)
            first = stampBackends();
        else
            EXPECT_EQ(stampBackends(), first);
    }
    EXPECT_FALSE(first.isEmpty());
    EXPECT_FALSE(first.contains(QLatin1Char(',')));
    services.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stampBackends().isEmpty(); }));
}

// A stamp session with nothing to read logs off after a while, so an open
// window holds one connection, and logs on again for the next stamps.
TEST(MediaGruppeFrame, AnIdleStampSessionLogsOffAndLogsOnAgainForTheNextStamps)
{
    const qlonglong row = rowWithStamps({Qt::red, Qt::blue});
    const auto linger = KavStampSessionLinger();
    const auto restore = qScopeGuard([linger] { KavSetStampSessionLinger(linger); });
    KavSetStampSessionLinger(std::chrono::milliseconds(200));
    StampProgram program;
    auto &services = program.services;
    const auto stampBackends = [&] { return program.stampBackends(); };
    TfraMediaGruppeEnhet_Enkel frame;
    frame.Init(services, &program.table, true, nullptr, nullptr);
    frame.resize(700, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    for (int shows = 1; shows <= 2; ++shows) {
        SCOPED_TRACE(shows);
        frame.ShowObject(QString::number(row), nullptr);
        frame.GroupGrid()->view()->viewport()->repaint();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.GroupGrid()->pendingPictures() == 0; }));
        EXPECT_EQ(frame.StampReader()->ReadByWorker(), 2 * shows);
        EXPECT_EQ(frame.StampReader()->ReadOnOwnSession(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stampBackends().isEmpty(); }, 20000))
            << "the idle stamp session is still logged on";
    }
}

// A logoff ends the session's stamp session: after the session has logged on
// again, the frame's own session reads the stamps (each one delivered).
TEST(MediaGruppeFrame, AfterALogoffTheFramesOwnSessionReadsTheStamps)
{
    const qlonglong row = rowWithStamps({Qt::red, Qt::blue});
    ShownFrame shown;
    shown.show(row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.frame->GroupGrid()->pendingPictures() == 0; }));
    EXPECT_EQ(shown.frame->StampReader()->ReadByWorker(), 2);
    EXPECT_EQ(shown.frame->StampReader()->ReadOnOwnSession(), 0);
    PgSession &session = shown.services->GetSession();
    session.disconnect();
    session.connect();
    shown.show(row);
    ASSERT_GT(shown.frame->GroupGrid()->pendingPictures(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.frame->GroupGrid()->pendingPictures() == 0; }));
    EXPECT_EQ(shown.frame->StampReader()->ReadByWorker(), 2);
    EXPECT_EQ(shown.frame->StampReader()->ReadOnOwnSession(), 2);
    EXPECT_TRUE(near(shown.stampColour(0), Qt::red) || near(shown.stampColour(0), Qt::blue));
}

// A frame closed while its worker reads stamps ends the read; nothing is
// decoded or delivered for it.
TEST(MediaGruppeFrame, AFrameClosedWhileItsStampsAreReadEndsTheRead)
{
    const qlonglong row = rowWithStamps({Qt::red, Qt::blue});
    auto decoder = std::make_shared<KavThumbnailDecoder>(1);
    ShownFrame shown(decoder);
    std::atomic<bool> reading{false};
    shown.show(row);
    ASSERT_NE(shown.frame->StampReader(), nullptr);
    shown.frame->StampReader()->SetBeforeRead([&](std::stop_token token) {
        reading = true;
        std::mutex m;
        std::unique_lock lock(m);
        std::condition_variable_any().wait(lock, token, [] { return false; });
    });
    // Asked again (the rows read anew), now that the hook holds the reads.
    shown.frame->Master()->refresh();
    shown.frame->GroupGrid()->view()->viewport()->repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }));
    const int requested = decoder->Requested();
    shown.frame.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(decoder->Requested(), requested);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return decoder->Delivered() + decoder->Dropped() == requested; }));
    shown.services->Rollback();
}

// The analog page keeps its caption, on a copy with analog data and on one
// without (then greyed, its editor hidden), before any group is shown too.
TEST(MediaGruppeFrame, TheAnalogPageKeepsItsCaption)
{
    qlonglong recording = 0;
    const qlonglong withAnalog = rowWithRecording(&recording);
    TestDatabase::shared().exec(
        QStringLiteral("insert into kav_felles.analog_foto (analog_foto_id, format) select "
                       "media_objekt_id, '6x6' from kav_felles.opptak where opptaks_id = %1")
            .arg(recording));
    const qlonglong withoutAnalog = rowWithRecording(&recording);
    ShownFrame shown;
    QTabWidget *pages = shown.frame->Pages();
    QWidget *editor = shown.frame->findChild<QWidget *>(QStringLiteral("dbInspAnalogtFoto"));
    ASSERT_NE(editor, nullptr);
    const struct
    {
        const char *what;
        qlonglong row;
        bool enabled;
    } cases[] = {{"nothing shown", 0, false},
                 {"with analog data", withAnalog, true},
                 {"without analog data", withoutAnalog, false},
                 {"with analog data again", withAnalog, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.row != 0)
            shown.show(c.row);
        EXPECT_EQ(pages->tabText(2), QStringLiteral("Analogt foto"));
        EXPECT_EQ(pages->isTabEnabled(2), c.enabled);
        EXPECT_EQ(!editor->isHidden(), c.enabled);
    }
    EXPECT_EQ(shown.frame->findChild<QComboBox *>(QStringLiteral("cmbformat"))->currentText(),
              QStringLiteral("6x6"));
}

// What of a widget is painted, and the layout requests that reach it.
struct PaintsAndLayouts : QObject
{
    QRegion painted;
    int paints = 0;
    int layouts = 0;
    explicit PaintsAndLayouts(QWidget *Watched) { Watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(Event)->region();
            ++paints;
        } else if (Event->type() == QEvent::LayoutRequest)
            ++layouts;
        return false;
    }
};

// A change on the details' pages that moves nothing (a person navigator's
// button enabled or disabled, as its dataset opens or its session comes
// back) repaints what changed, not the whole of the pages again; a change
// that moves something (a longer caption on a tab) is still laid out and
// painted.
TEST(MediaGruppeFrame, TheDetailsPagesAreLaidOutAndPaintedAgainOnlyWhenSomethingMoves)
{
    ShownFrame shown;
    QTabWidget *pages = shown.frame->Pages();
    DataSetNavigator *navigator = nullptr;
    for (DataSetNavigator *n : pages->currentWidget()->findChildren<DataSetNavigator *>())
        navigator = n;
    ASSERT_NE(navigator, nullptr);
    QAction *insert = navigator->action(DataSetNavigator::Insert);
    QWidget *insertButton = navigator->widgetForAction(insert);
    ASSERT_NE(insertButton, nullptr);
    const QString caption = pages->tabText(0);
    const struct
    {
        const char *what;
        std::function<void()> change;
        bool pagesPainted;
    } cases[] = {
        {"a navigator's button enabled", [&] { insert->setEnabled(true); }, false},
        {"a navigator's button disabled", [&] { insert->setEnabled(false); }, false},
        {"a tab's caption made longer",
         [&] { pages->setTabText(0, caption + QStringLiteral(" og mer")); }, true},
        {"a tab's caption as it was", [&] { pages->setTabText(0, caption); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the frame left pending is painted first.
        QCoreApplication::sendPostedEvents();
        shown.frame->repaint();
        const PaintsAndLayouts tabs(pages), button(insertButton);
        c.change();
        // The request goes up from page to page before it reaches the tab
        // widget; what it makes dirty is painted with the window's next
        // paint.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tabs.layouts > 0; }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        // The pages under the button are painted where the button is.
        EXPECT_EQ(tabs.painted.boundingRect() == pages->rect(), c.pagesPainted);
        EXPECT_FALSE((tabs.painted + button.painted).isEmpty());
        EXPECT_GE(pages->tabBar()->width(), pages->tabBar()->sizeHint().width());
    }
}

// The group grid's scroll bar, shown as a first page of many groups comes
// in, is painted once, with the groups: Qt posts a paint for a widget it
// shows, and one left in the queue painted the bar (and every fill of it as
// high as the grid) a second time after the page.
TEST(MediaGruppeFrame, TheGroupGridsScrollBarShownWithAPageIsPaintedOnce)
{
    const qlonglong row = rowWithStamps(QList<QColor>(60, QColor(Qt::red)));
    auto services = servicesFor(QStringLiteral("kav_admin"));
    TKavMetaData_Table table{nullptr, QStringLiteral("DWH_KLASSIFIKASJON_MORLEND")};
    table.SetTableID(101);
    TfraMediaGruppeEnhet_Enkel frame;
    ASSERT_NO_FATAL_FAILURE(showTall(frame, services, table));
    QWidget *bar = frame.GroupGrid()->view()->verticalScrollBar();
    ASSERT_FALSE(bar->isVisible()) << "no groups, no scroll bar";
    const PaintsAndLayouts barPaints(bar);
    frame.ShowObject(QString::number(row), nullptr);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(barPaints.paints, 1) << "painted before the groups' paint was over";
    // The page's stamps come and are painted, and whatever else was posted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.GroupGrid()->pendingPictures() == 0; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(barPaints.paints, 1);
}

} // namespace kav::test

namespace kav::test {
namespace {

// Types Text over what a cell of the grid holds, as the user does: the cell
// focused, Return opens its editor, Return stores the text.
void typeIntoCell(KavGrid *Grid, int Row, const QString &Field, const QString &Text)
{
    KavGridColumn *column = Grid->columnByFieldName(Field);
    ASSERT_NE(column, nullptr) << Field.toStdString();
    QTreeView *view = Grid->view();
    view->setFocus();
    view->setCurrentIndex(Grid->indexOfDataSetRow(Row).siblingAtColumn(column->index()));
    QTest::keyClick(view, Qt::Key_Return);
    const auto openEditor = [view]() -> QLineEdit * {
        for (QLineEdit *e : view->findChildren<QLineEdit *>())
            if (e->isVisibleTo(view))
                return e;
        return nullptr;
    };
    QLineEdit *editor = openEditor();
    ASSERT_NE(editor, nullptr) << "no editor in " << Field.toStdString();
    editor->selectAll();
    QTest::keyClicks(editor, Text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits once the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openEditor(); }));
}

// Types Text over what a field of the frame's pages shows.
void typeIntoEdit(TfraMediaGruppeEnhet_Enkel &Frame, const QString &Name, const QString &Text)
{
    auto *edit = Frame.findChild<QLineEdit *>(Name);
    ASSERT_NE(edit, nullptr) << Name.toStdString();
    QTabWidget *pages = Frame.Pages();
    for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->isAncestorOf(edit))
            pages->setCurrentIndex(i);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, Text);
}

} // namespace

// Every dataset of the frame the user edits: what is typed into its grid
// cell or field is saved by "Lagre" and read back from another session, in
// both modes of the frame. The media tables are written through their views
// (felles__...), which have no primary key.
TEST(MediaGruppeFrame, WhatIsTypedIntoEachEditableDatasetIsSavedByLagre)
{
    TestDatabase &db = TestDatabase::shared();
    qlonglong recording = 0;
    const qlonglong row = rowWithRecording(&recording);
    const QString objekt = db.scalar(
        QStringLiteral("select media_objekt_id from kav_felles.opptak where opptaks_id = %1")
            .arg(recording));
    const QString group = db.scalar(QStringLiteral("select mediagruppe_enhets_id from "
                                                   "kav_felles.media_objekt where "
                                                   "media_objekt_id = %1")
                                        .arg(objekt));
    db.exec(QStringLiteral("insert into kav_felles.objekt_person (media_objekt_id, person_id, "
                           "personrolle_id) values (%1, 1, 1); insert into "
                           "kav_felles.analog_foto (analog_foto_id, format) values (%1, '6x6')")
                .arg(objekt));

    const struct
    {
        const char *what;
        bool originalSource;
        const char *grid;  // typed into this grid's first row, or
        const char *field; // into this field of the grid, or into the edit of this name
        const char *saved; // what was saved, %1 the group, %2 the media object, %3 the recording
    } cases[] = {
        {"tittel", true, "grdMediagruppeEnheter", "tittel",
         "select tittel from kav_felles.mediagruppe_enhet where mediagruppe_enhets_id = %1"},
        {"filmnr", true, "grdMediagruppeEnheter", "filmnr_negativnr",
         "select filmnr_negativnr from kav_felles.mediagruppe_enhet where "
         "mediagruppe_enhets_id = %1"},
        {"sidenr", true, "grdMediagruppeEnheter", "sidenr",
         "select sidenr from kav_felles.mediagruppe_enhet where mediagruppe_enhets_id = %1"},
        {"tittel, one group", false, "grdMediagruppeEnheter", "tittel",
         "select tittel from kav_felles.mediagruppe_enhet where mediagruppe_enhets_id = %1"},
        {"opptaksenhet", true, nullptr, "edopptaksenhet",
         "select opptaksenhet from kav_felles.opptak where opptaks_id = %3"},
        {"programvare", true, nullptr, "edprogramvare",
         "select programvare from kav_felles.opptak where opptaks_id = %3"},
        {"opptaksperson", true, "grdOpptakPersoner", "kommentar",
         "select kommentar from kav_felles.opptak_person where opptaks_id = %3"},
        {"mediaobjekt", true, nullptr, "edklausul",
         "select klausul from kav_felles.media_objekt where media_objekt_id = %2"},
        {"objektperson", true, "grdMediaObjektPersoner", "periode",
         "select periode from kav_felles.objekt_person where media_objekt_id = %2"},
        {"analogt foto", true, nullptr, "edlab_opplysninger",
         "select lab_opplysninger from kav_felles.analog_foto where analog_foto_id = %2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto presenter = std::make_shared<ScriptedDialogPresenter>(); // no dialog expected
        ScopedDialogPresenter scope(presenter);
        ShownFrame shown(nullptr, QStringLiteral("kav_bruker"), c.originalSource);
        TfraMediaGruppeEnhet_Enkel &frame = *shown.frame;
        frame.ShowObject(c.originalSource ? QString::number(row) : group, nullptr);
        ASSERT_EQ(frame.Master()->rowCount(), 1);
        const QString typed = QStringLiteral("Endret %1").arg(QString::fromLatin1(c.what));
        if (c.grid)
            typeIntoCell(frame.findChild<KavGrid *>(QString::fromLatin1(c.grid)), 0,
                         QString::fromLatin1(c.field), typed);
        else
            typeIntoEdit(frame, QString::fromLatin1(c.field), typed);
        QAction *save = action(frame, "acLagre");
        EXPECT_TRUE(save->isEnabled());
        save->trigger();
        EXPECT_FALSE(frame.HasChanges());
        EXPECT_EQ(db.scalar(QString::fromLatin1(c.saved)
                                .replace(QStringLiteral("%1"), group)
                                .replace(QStringLiteral("%2"), objekt)
                                .replace(QStringLiteral("%3"), QString::number(recording))),
                  typed);
    }
}

} // namespace kav::test

namespace kav::test {

// A person's "Rolle" shows the role's name and is chosen by name from the
// roles; the person search behind "Navn" finds a person shared by every
// museum; a new person without a role is refused in Norwegian, naming
// "Rolle"; "Lagre" saves the persons with the roles chosen.
TEST(MediaGruppeFrame, RolesAreChosenByNameAndPersonsSharedByEveryMuseumAreFound)
{
    TestDatabase &db = TestDatabase::shared();
    db.exec(QStringLiteral("delete from kav_felles.person where navn = 'Delt Fotograf'; insert "
                           "into kav_felles.person (navn, museums_id) values ('Delt Fotograf', "
                           "null)"));
    qlonglong recording = 0;
    const qlonglong row = rowWithRecording(&recording); // Kari Fotograf, "Fotograf"
    ShownFrame shown(nullptr, QStringLiteral("kav_bruker"));
    TfraMediaGruppeEnhet_Enkel &frame = *shown.frame;
    frame.ShowObject(QString::number(row), nullptr);
    DataSet *persons = frame.Record()->OpptakPerson();
    KavGrid *grid = frame.OpptakPersonGrid();
    ASSERT_EQ(persons->rowCount(), 1);
    for (KavGrid *g : {grid, frame.MediaObjektPersonGrid()}) {
        KavGridColumn *role = g->columnByFieldName(QStringLiteral("RolleNavn"));
        ASSERT_NE(role, nullptr);
        EXPECT_EQ(role->caption(), QStringLiteral("Rolle"));
        EXPECT_EQ(role->kind(), KavGridColumnKind::Lookup);
    }
    const auto roleCell = [&](int Row) {
        return grid->indexOfDataSetRow(Row).siblingAtColumn(
            grid->columnByFieldName(QStringLiteral("RolleNavn"))->index());
    };
    EXPECT_EQ(roleCell(0).data().toString(), QStringLiteral("Fotograf"));
    ASSERT_TRUE(pickInCell(grid->view(), roleCell(0), QStringLiteral("Skanner")));
    EXPECT_EQ(persons->fieldByName(QStringLiteral("personrolle_id"))->asInteger(), 2);

    // A second person, shared by every museum, found by the search.
    DataSetNavigator *navigator = nullptr;
    for (DataSetNavigator *n : frame.findChildren<DataSetNavigator *>())
        if (n->dataSet() == persons)
            navigator = n;
    ASSERT_NE(navigator, nullptr);
    navigator->action(DataSetNavigator::Insert)->trigger();
    ASSERT_EQ(persons->state(), DataSetState::Insert);
    TKavSearchDialog *dialog = frame.OpptakPersonSearchDialog();
    QStringList found;
    whenModalShows([&](QWidget *) {
        dialog->SearchEdit()->setText(QStringLiteral("delt f"));
        dialog->SearchEdit()->setFocus();
        dialog->UpdateSearchAction();
        dialog->SearchAction()->trigger();
        found = namesShown(dialog);
        emit dialog->ResultGrid()->rowDoubleClicked(0);
    });
    emit grid->buttonClicked(persons->currentRow(),
                             grid->columnByFieldName(QStringLiteral("navn")));
    EXPECT_EQ(found, QStringList{"Delt Fotograf"});
    EXPECT_EQ(persons->fieldByName(QStringLiteral("navn"))->asString(), "Delt Fotograf");

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);
    QAction *save = action(frame, "acLagre");
    save->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Feltet 'Rolle' må ha en verdi."));
    ASSERT_TRUE(
        pickInCell(grid->view(), roleCell(persons->currentRow()), QStringLiteral("Assistent")));
    save->trigger();
    EXPECT_EQ(presenter->shown.size(), 1) << "no further dialog";
    EXPECT_FALSE(frame.HasChanges());
    EXPECT_EQ(db.scalar(QStringLiteral("select string_agg(p.navn || ':' || r.navn, ', ' order by "
                                       "p.navn) from kav_felles.opptak_person op join "
                                       "kav_felles.person p using (person_id) join "
                                       "kav_felles.personrolle r using (personrolle_id) where "
                                       "op.opptaks_id = %1")
                            .arg(recording)),
              QStringLiteral("Delt Fotograf:Assistent, Kari Fotograf:Skanner"));
}

// "Vis Mediafil", by its tool button or a double click on the copy, shows the
// copy's stored file; a copy without one says so instead of doing nothing.
TEST(MediaGruppeFrame, ShowingTheMediaFileOfACopyWithoutOneSaysWhy)
{
    TestDatabase &db = TestDatabase::shared();
    const qlonglong stored = uploadedMediaFile(picture(QSize(40, 30), "JPEG"));
    const QString withFile =
        db.scalar(QStringLiteral("select k.rad_id_beskrivelse from kav_felles.original_kilde k "
                                 "join kav_felles.v_opptak_media_objekt_fil v using "
                                 "(mediagruppe_enhets_id) where v.mediafil_id = %1")
                      .arg(stored));
    ASSERT_FALSE(withFile.isEmpty());
    // A card whose one photo has a recorded copy and no file.
    const qlonglong card = cardWithGroups(1);
    db.exec(QStringLiteral(
                "with o as (insert into kav_felles.media_objekt (mediagruppe_enhets_id) select "
                "mediagruppe_enhets_id from kav_felles.original_kilde where rad_id_beskrivelse = "
                "%1 and tabell_id_beskrivelse = %2 returning media_objekt_id) insert into "
                "kav_felles.opptak (media_objekt_id, opptaksdato) select media_objekt_id, "
                "'2001-02-03' from o")
                .arg(card)
                .arg(kFotoarkTableId));

    auto services = servicesFor(demo::kBruker);
    const auto table = fotoarkTable();
    TfraMediaGruppeEnhet_Enkel frame;
    QList<qlonglong> shown;
    frame.OnShowMediaFile = [&](const IKavDBServicesPtr &, qlonglong Id) { shown << Id; };
    frame.Init(services, table.get(), true, nullptr, nullptr);
    frame.resize(900, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    auto *tools = frame.findChild<QToolBar *>(QStringLiteral("tbMediagruppe"));
    ASSERT_TRUE(tools);
    QWidget *button = tools->widgetForAction(action(frame, "acVisMediaFil"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    const std::function<void()> click = [&] { QTest::mouseClick(button, Qt::LeftButton); };
    const std::function<void()> doubleClick = [&] {
        QTreeView *copies = frame.MediaFileGrid()->view();
        const QRect cell = copies->visualRect(frame.MediaFileGrid()->indexOfDataSetRow(0));
        QTest::mouseClick(copies->viewport(), Qt::LeftButton, {}, cell.center()); // its press
        QTest::mouseDClick(copies->viewport(), Qt::LeftButton, {}, cell.center());
    };
    const struct
    {
        const char *what;
        QString object;
        const std::function<void()> &gesture;
        const char *said; // nullptr: the file is shown
    } cases[] = {
        {"the button, no file", QString::number(card), click,
         "Fotografiet har ingen lagret mediafil å vise."},
        {"a double click, no file", QString::number(card), doubleClick,
         "Fotografiet har ingen lagret mediafil å vise."},
        {"the button, a file", withFile, click, nullptr},
        {"a double click, a file", withFile, doubleClick, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        frame.ShowObject(c.object, nullptr);
        ASSERT_EQ(frame.MediaFileGrid()->dataSet()->rowCount(), 1);
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        if (c.said)
            presenter->answer(0);
        ScopedDialogPresenter scope(presenter);
        shown.clear();
        c.gesture();
        if (c.said) {
            ASSERT_EQ(presenter->shown.size(), 1);
            EXPECT_EQ(presenter->shown[0].text, QString::fromUtf8(c.said));
            EXPECT_TRUE(shown.isEmpty());
        } else {
            EXPECT_TRUE(presenter->shown.isEmpty());
            EXPECT_EQ(shown, QList<qlonglong>{stored});
        }
    }
}

} // namespace kav::test
