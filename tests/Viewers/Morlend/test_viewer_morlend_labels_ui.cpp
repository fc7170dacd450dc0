// The main object viewer's label, box, accession and object-tree actions on
// a fresh demo database, offscreen, as a museum user uses them: the object's
// label goes to the printer with a code made and committed for the object
// shown, a box dialog's "Opprett" leaves the viewer's unsaved edits alone,
// and "Se i tilveksten" hands the browser the number's catalogue page.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/KavLabels.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/U_KavDataMax.h"
#include "Viewers/Morlend/Windows/Strekkodeform.h"
#include "Viewers/Morlend/Windows/tilveksten.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/Viewers/Morlend/MorlendViewerTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

class MorlendViewer : public MorlendViewerBase
{
protected:
    // "Opprette bokser" with the count typed in the box dialog and "Opprett".
    static void makeBoxes(TKAVMorlend *viewer, int count)
    {
        ASSERT_TRUE(enabledSoon(viewer, "acOpprettBokser"));
        whenModalShows([count](QWidget *modal) {
            auto *dialog = qobject_cast<Tfrm_strekkoder *>(modal);
            ASSERT_TRUE(dialog);
            dialog->edtAntall()->setText(QString::number(count));
            dialog->btnOpprett()->click();
        });
        action(viewer, "acOpprettBokser")->trigger();
    }
};

// Catches what the desktop is asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// The object's label: printed at once (no code yet), with a code made for the
// object shown and committed, so the viewer's "Angre" keeps it.
TEST_F(MorlendViewer, TheObjectsLabelIsPrintedWithACodeThatOutlivesAngre)
{
    const QString id = scalar(QStringLiteral(
        "select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d where d.avsluttet = "
        "'0' and not exists (select 1 from kav_museum.relasjon t join kav_museum.relasjon r on "
        "r.fra_id = t.til_id and r.typerelasjon = 'har strekkodeid' where t.fra_id = "
        "d.objectid)"));
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    TKavMemoryRawPrinter sink;
    viewer->LabelPrinter = &sink;
    ASSERT_TRUE(enabledSoon(viewer, "acSkrivStrekkodeGjenstand"));
    action(viewer, "acSkrivStrekkodeGjenstand")->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    ASSERT_EQ(sink.Jobs.size(), 1);
    viewer->Rollback();
    const QString code = scalar(
        QStringLiteral("select a.app_verdi from kav_museum.relasjon t join kav_museum.relasjon r "
                       "on r.fra_id = t.til_id and r.typerelasjon = 'har strekkodeid' join "
                       "kav_museum.appellation a on a.appid = r.til_id where t.fra_id = %1")
            .arg(id));
    EXPECT_FALSE(code.isEmpty());
    EXPECT_TRUE(sink.Jobs[0].Data.contains(code.toUtf8()));

    // A place label needs a place chosen in the tree.
    presenter->answer(0);
    viewer->StorageTree()->SetFocusedNode(viewer->StorageTree()->GetRootNode());
    action(viewer, "acSkrivStrekkodeSted")->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Ingen boks/flyttkontainer node valgt i treet"));
}

// The search shows its first row as the rows arrive, and nothing shows it
// again a moment later: an edit begun at once is not taken for leaving the
// object (no save question), and stays.
TEST_F(MorlendViewer, AnEditRightAfterTheSearchIsNotAskedAbout)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *term = viewer->Record()->Term();
    ASSERT_FALSE(term->isEmpty());
    term->edit();
    term->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Ulagret"));
    term->post();
    const auto showPending = [&] {
        for (QTimer *timer : window->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
            if (timer->isSingleShot() && timer->isActive())
                return true;
        return false;
    };
    EXPECT_FALSE(showPending()) << "no show of the row is left for later";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !showPending(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(value(term, QStringLiteral("attributtverdi")), QStringLiteral("Ulagret"));
    EXPECT_EQ(viewer->GetCurrentObjectId(), id);
}

// The module binds the number dialog's accession button to a window of the
// dialog's own: made at the first lookup and shown with the number's page,
// reused for the next, gone with the dialog.
TEST_F(MorlendViewer, TheNumberDialogsAccessionLookupOpensAWindowOfTheDialog)
{
    logOn(demo::kBruker);
    LoopbackHttpServer server;
    const QString base = server.url(QString());
    QSettings().setValue(QLatin1String(kAccessionServerSettingKey), base);
    const auto page = [&](const QString &number) {
        const QUrl url = AccessionAddress(base, number, AccessionCase::Keep);
        server.setBody(url.path() + QLatin1Char('?') + url.query(QUrl::FullyEncoded),
                       "<html><body><p>" + number.toUtf8() + "</p></body></html>", "text/html");
        return url;
    };
    const QUrl first = page(QStringLiteral("C1234"));
    const QUrl second = page(QStringLiteral("c55/2"));
    auto dialog = std::make_unique<QDialog>();
    IKavDBServicesPtr services = f->controller->GetDBServices();
    ASSERT_TRUE(KavOpenMorlendAccession(dialog.get(), services, QStringLiteral("C1234")));
    QPointer<TFrm_tilveksten> window = dialog->findChild<TFrm_tilveksten *>();
    ASSERT_TRUE(window) << "the accession window, not the web browser";
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->History().History.size() == 1; }, 30000));
    EXPECT_EQ(window->CurrentAddress(), first);

    ASSERT_TRUE(KavOpenMorlendAccession(dialog.get(), services, QStringLiteral("c55/2")));
    EXPECT_EQ(dialog->findChildren<TFrm_tilveksten *>().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->CurrentAddress() == second; }, 30000));
    EXPECT_TRUE(window->Browser()->toPlainText().contains(QStringLiteral("c55/2")));
    dialog.reset();
    EXPECT_FALSE(window) << "the window goes with the dialog";
}

// What the lookup dialog of a typed value showed, and how it was answered.
struct LookupSeen
{
    bool shown = false;
    QString searchText;
    int rows = -1;
};

// Answers the next lookup dialog: chooses the row with Choose in Field (an
// empty Choose cancels).
void answerLookup(LookupSeen &Seen, const QString &Field, const QString &Choose)
{
    whenModalShows([&Seen, Field, Choose](QWidget *Modal) {
        Seen.shown = true;
        auto *edit = Modal->findChild<QLineEdit *>();
        auto *grid = Modal->findChild<KavGrid *>();
        ASSERT_TRUE(edit && grid);
        Seen.searchText = edit->text();
        DataSet *rows = grid->dataSet();
        Seen.rows = rows ? rows->rowCount() : -1;
        if (Choose.isEmpty() || !rows) {
            buttonWithText(Modal, QStringLiteral("&Avbryt"))->click();
            return;
        }
        for (int row = 0; row < rows->rowCount(); ++row)
            if (rows->valueAt(row, rows->fieldByName(Field)->index()).toString() == Choose)
                grid->focusDataSetRow(row);
        buttonWithText(Modal, QStringLiteral("&Velge"))->click();
    });
}

// Types Text into the grid's cell of the data row (the first column) and
// presses Enter.
void typeIntoCell(KavGrid *Grid, int Row, const QString &Text)
{
    Grid->view()->setFocus();
    Grid->view()->setCurrentIndex(Grid->indexOfDataSetRow(Row));
    QTest::keyClick(Grid->view(), Qt::Key_Return);
    QLineEdit *editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QLineEdit *e : Grid->view()->findChildren<QLineEdit *>())
            if (e->isVisible())
                editor = e;
        return editor != nullptr;
    }));
    editor->selectAll();
    QTest::keyClicks(editor, Text);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QLineEdit *e : Grid->view()->findChildren<QLineEdit *>())
            if (e->isVisible())
                return false;
        return true;
    }));
}

// A term typed into "Gjenstand:" is looked up in the reference list without
// regard to case: one hit is taken at once, several or none show the dialog
// with the text, and a cancelled dialog leaves the row as it was.
TEST_F(MorlendViewer, ATypedTermIsLookedUpInTheReferenceList)
{
    db.exec(QStringLiteral(
        "insert into kav_museum.typer (avtype, typeverdi) values ('gjenstandsterm', "
        "'Båtmodell Åfjord'), ('gjenstandsterm', 'Prøvekar A'), ('gjenstandsterm', 'Prøvekar "
        "B'), ('gjenstandsterm', 'Prøve\\kar')"));
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *term = viewer->Record()->Term();
    KavGrid *grid = viewer->ClassificationPage()->GridNamed(QStringLiteral("grdGjenstand"));
    ASSERT_FALSE(term->isEmpty());
    EXPECT_EQ(grid->column(0)->kind(), KavGridColumnKind::Button);
    const QString before = value(term, QStringLiteral("attributtverdi"));
    const auto stored = [&] {
        return viewer->GetDBServices()->SelectString(
            SqlStatement("select attributtverdi from attributter where attributtid = :a")
                .bind(QStringLiteral("a"), value(term, QStringLiteral("attributtid")).toLongLong()),
            QString());
    };

    struct Case
    {
        const char *typed;
        bool dialog;        // shown
        int rows;           // in the dialog
        const char *choose; // empty: cancel
        QString after;
    };
    const Case cases[] = {
        {"BÅTMODELL åfjord", false, -1, "", QStringLiteral("Båtmodell Åfjord")},
        {"prøvekar _", true, 2, "Prøvekar B", QStringLiteral("Prøvekar B")},
        {"prøve\\KAR", false, -1, "", QStringLiteral("Prøve\\kar")},
        {"finnes ikke", true, 0, "", QStringLiteral("Prøve\\kar")},
        {"PRØVEKAR%", true, 2, "", QStringLiteral("Prøve\\kar")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        LookupSeen seen;
        if (c.dialog)
            answerLookup(seen, QStringLiteral("typeverdi"), QString::fromUtf8(c.choose));
        typeIntoCell(grid, 0, QString::fromUtf8(c.typed));
        EXPECT_EQ(seen.shown, c.dialog);
        if (c.dialog) {
            EXPECT_EQ(seen.searchText, QString::fromUtf8(c.typed));
            EXPECT_EQ(seen.rows, c.rows);
        }
        EXPECT_EQ(term->state(), DataSetState::Browse);
        EXPECT_EQ(value(term, QStringLiteral("attributtverdi")), c.after);
        EXPECT_EQ(stored(), c.after);
    }
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_NE(before, value(term, QStringLiteral("attributtverdi")));

    // The ellipsis searches everything and always shows the dialog; the
    // single-hit return is as it was afterwards.
    LookupSeen seen;
    answerLookup(seen, QStringLiteral("typeverdi"), QStringLiteral("Båtmodell Åfjord"));
    grid->view()->setFocus();
    grid->view()->setCurrentIndex(grid->indexOfDataSetRow(0));
    QTest::keyClick(grid->view(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.searchText, QStringLiteral("%"));
    EXPECT_EQ(value(term, QStringLiteral("attributtverdi")), QStringLiteral("Båtmodell Åfjord"));
    EXPECT_TRUE(
        viewer->ClassificationPage()->LookupDialogOf(QStringLiteral("grdGjenstand"))->AutoReturn());
}

// The ellipsis on a closed revision says why nothing can be chosen.
TEST_F(MorlendViewer, TheLookupButtonOnAClosedRevisionSaysItIsClosed)
{
    TKAVMorlend *viewer = openAs(demo::kBruker, objectWithRevision(true));
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->Record()->IsReadOnly());
    KavGrid *grid = viewer->ClassificationPage()->GridNamed(QStringLiteral("grdGjenstand"));
    presenter->answer(0);
    emit grid->buttonClicked(0, grid->column(0));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Revisjonen er avsluttet. Ingen endringer kan gjøres"));
}

// The reviser is the person chosen in the person dialog, by id: of two
// persons with the same name the chosen one is linked, and the row shows it.
TEST_F(MorlendViewer, TheReviserIsThePersonChosenById)
{
    db.exec(QStringLiteral("insert into kav_museum.person (navn, yrke) values ('Navne Søsken', "
                           "'A'), ('Navne Søsken', 'B')"));
    const QString second = scalar(QStringLiteral(
        "select objectid from kav_museum.person where navn = 'Navne Søsken' and yrke = 'B'"));
    const QString id = objectWithRevision(false);
    const QString hid = revisionOf(id);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *reviser = viewer->Record()->Reviser();
    KavGrid *grid = viewer->ClassificationPage()->GridNamed(QStringLiteral("grdRevidertAv"));
    const int before = reviser->rowCount();
    // A new row from the navigator, then the name typed in mixed case.
    DataSetNavigator *navigator = nullptr;
    for (DataSetNavigator *n : viewer->ClassificationPage()->Navigators())
        if (n->dataSet() == reviser)
            navigator = n;
    ASSERT_TRUE(navigator);
    navigator->action(DataSetNavigator::Insert)->trigger();
    ASSERT_EQ(reviser->state(), DataSetState::Insert);
    LookupSeen seen;
    answerLookup(seen, QStringLiteral("objectid"), second);
    typeIntoCell(grid, reviser->currentRow(), QStringLiteral("navne SØSKEN"));
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.rows, 2);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(reviser->state(), DataSetState::Browse);
    EXPECT_EQ(reviser->rowCount(), before + 1);
    EXPECT_EQ(viewer->GetDBServices()->SelectInteger(
                  SqlStatement("select count(*) from relasjon where til_id = :h and fra_id = :p "
                               "and typerelasjon = 'ble klassifisert av'")
                      .bind(QStringLiteral("h"), hid.toLongLong())
                      .bind(QStringLiteral("p"), second.toLongLong()),
                  -1),
              1);
    bool shown = false;
    for (int row = 0; row < reviser->rowCount(); ++row)
        shown |= reviser->valueAt(row, reviser->fieldByName(QStringLiteral("objectid"))->index())
                     .toString() == second;
    EXPECT_TRUE(shown) << "the rows are read again with the new reviser";
}

// The material navigator's insert runs the material dialog (everything,
// nothing returned by itself) and adds the chosen triple; it never leaves
// an empty row. Delete takes the triple off the revision.
TEST_F(MorlendViewer, TheMaterialNavigatorAddsAndRemovesTriples)
{
    const QString id = objectWithRevision(false);
    const QString hid = revisionOf(id);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *materials = viewer->Record()->Materials();
    const QString chosen = scalar(
        QStringLiteral(
            "select min(matrid) from kav_museum.materialer m where not exists (select 1 from "
            "kav_museum.relasjon r where r.fra_id = m.matrid and r.til_id = %1)")
            .arg(hid));
    ASSERT_FALSE(chosen.isEmpty());
    const int before = materials->rowCount();
    DataSetNavigator *navigator = nullptr;
    for (DataSetNavigator *n : viewer->ClassificationPage()->Navigators())
        if (n->dataSet() == materials)
            navigator = n;
    ASSERT_TRUE(navigator);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        navigator->updateButtons();
        return navigator->action(DataSetNavigator::Insert)->isEnabled();
    }));

    LookupSeen cancelled;
    answerLookup(cancelled, QStringLiteral("matrid"), QString());
    navigator->action(DataSetNavigator::Insert)->trigger();
    EXPECT_TRUE(cancelled.shown);
    EXPECT_EQ(cancelled.searchText, QStringLiteral("%"));
    EXPECT_EQ(materials->rowCount(), before);
    EXPECT_EQ(materials->state(), DataSetState::Browse) << "no empty row";

    LookupSeen seen;
    answerLookup(seen, QStringLiteral("matrid"), chosen);
    navigator->action(DataSetNavigator::Insert)->trigger();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(materials->state(), DataSetState::Browse);
    ASSERT_EQ(materials->rowCount(), before + 1);
    ASSERT_TRUE(materials->locate(QStringLiteral("matrid"), QVariantList{chosen.toLongLong()}, {}));

    materials->remove();
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(materials->rowCount(), before);
    EXPECT_EQ(viewer->GetDBServices()->SelectInteger(
                  SqlStatement("select count(*) from relasjon where fra_id = :m and til_id = :h")
                      .bind(QStringLiteral("m"), chosen.toLongLong())
                      .bind(QStringLiteral("h"), hid.toLongLong()),
                  -1),
              0);
}

// A measurement is posted as its edit is finished: stored in the viewer's
// transaction, and cleared again by emptying the field.
TEST_F(MorlendViewer, AMeasurementIsPostedWhenItsEditIsFinished)
{
    const QString id = objectWithRevision(false);
    const QString hid = revisionOf(id);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *length = viewer->Record()->Attribute(QStringLiteral("lengde"));
    auto *edit = viewer->findChild<QLineEdit *>(QStringLiteral("ed_lengde"));
    ASSERT_TRUE(edit);
    viewer->Pages()->setCurrentIndex(
        viewer->Pages()->indexOf(viewer->findChild<QWidget *>(QStringLiteral("tsKlassifisering"))));
    const auto stored = [&] {
        return viewer->GetDBServices()->SelectString(
            SqlStatement("select string_agg(a.attributtverdi, ',') from relasjon r join "
                         "attributter a on a.attributtid = r.til_id where r.fra_id = :h and "
                         "a.attributtnavn = 'lengde'")
                .bind(QStringLiteral("h"), hid.toLongLong()),
            QStringLiteral("<ingen>"));
    };
    for (const QString &typed : {QStringLiteral("12,5"), QString()}) {
        SCOPED_TRACE(typed.toStdString());
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        if (!typed.isEmpty())
            QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(length->state(), DataSetState::Browse);
        EXPECT_EQ(stored(), typed.isEmpty() ? QStringLiteral("<ingen>") : typed);
    }
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// "Opprett" in the box dialog commits the boxes alone; the viewer's unsaved
// edit stays unsaved.
TEST_F(MorlendViewer, NewBoxesLeaveTheViewersEditsAlone)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *term = viewer->Record()->Term();
    const QString before = value(term, QStringLiteral("attributtverdi"));
    term->edit();
    term->fieldByName(QStringLiteral("attributtverdi"))->setValue(QStringLiteral("Ulagret"));
    term->post();
    const QString boxes = QStringLiteral("select count(*) from kav_museum.sted");
    const QString count = scalar(boxes);
    makeBoxes(viewer, 2);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(scalar(boxes).toInt(), count.toInt() + 2);
    EXPECT_EQ(value(term, QStringLiteral("attributtverdi")), QStringLiteral("Ulagret"));
    EXPECT_EQ(scalar(QStringLiteral("select gjenstandsterm from "
                                    "kav_museum.dwh_klassifikasjon_morlend where objectid = ") +
                     id),
              before)
        << "the viewer's edit is not committed";
}

// After new boxes are made the storage's top place is read again: each of
// its places is shown once, and the rows the user opened stay open.
TEST_F(MorlendViewer, NewBoxesLeaveEachPlaceShownOnceAndTheOpenRowsOpen)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    const QString top = scalar(
        QStringLiteral("select stedid from kav_museum.sted where stedtekst = 'Magasinbygg Nord'"));
    const QString room = scalar(
        QStringLiteral(
            "select min(r.fra_id) from kav_museum.relasjon r join kav_museum.sted s on s.stedid = "
            "r.fra_id where r.til_id = %1 and r.typerelasjon = 'del av' and s.stedstype = 'ROM'")
            .arg(top));
    openTreeTo(viewer, room);
    const ShownStorageTree before = shownStorageTree(viewer);
    const QString boxes = QStringLiteral("select count(*) from kav_museum.sted");
    const int count = scalar(boxes).toInt();
    makeBoxes(viewer, 2);
    ASSERT_EQ(scalar(boxes).toInt(), count + 2);
    const ShownStorageTree after = shownStorageTree(viewer);
    EXPECT_EQ(repeatedRows(after), QStringList());
    EXPECT_EQ(closedAgain(before, after), QStringList());
    EXPECT_EQ(after.rows, before.rows) << "nothing new lies in the places shown";
}

// "Se i tilveksten" hands the browser the catalogue page of the number.
TEST_F(MorlendViewer, SeITilvekstenOpensTheNumbersCataloguePage)
{
    const QString id = objectWithRevision(false);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QSettings().setValue(QLatin1String(kAccessionServerSettingKey),
                         QStringLiteral("http://tilvekst.test"));
    ASSERT_TRUE(enabledSoon(viewer, "acSeITilveksten"));
    action(viewer, "acSeITilveksten")->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    const QString number = value(viewer->Record()->Numbers(), QStringLiteral("museumsnr"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], AccessionAddress(QStringLiteral("http://tilvekst.test"), number,
                                                  AccessionCase::Upper));
}

// A place of use is either wrongly placed or printed on the label, never
// both: a flag is stored at once, the other then refused and put back.
TEST_F(MorlendViewer, UsageFlagsAreStoredOrRefusedAsTheRowsOtherFlagSays)
{
    const QString id = scalar(QStringLiteral(
        "select min(v.oid) from kav_museum.v_app_objekt_gyldig_sted v join "
        "kav_museum.dwh_klassifikasjon_morlend d on d.objectid = v.oid where d.avsluttet = '0' "
        "and v.feil = '0' and v.strekkode = '0'"));
    ASSERT_FALSE(id.isEmpty());
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    DataSet *places = viewer->Record()->PlacesOfUse();
    ASSERT_FALSE(places->isEmpty());
    const QString place = value(places, QStringLiteral("stedid"));
    const QString use = value(places, QStringLiteral("bruksid"));
    const auto stored = [&](const char *relation) {
        return viewer->GetDBServices()->SelectInteger(
            SqlStatement("select count(*) from relasjon where fra_id = :f and til_id = :b and "
                         "typerelasjon = :t")
                .bind(QStringLiteral("f"), place.toLongLong())
                .bind(QStringLiteral("b"), use.toLongLong())
                .bind(QStringLiteral("t"), QString::fromLatin1(relation)),
            -1);
    };
    places->edit();
    places->fieldByName(QStringLiteral("feil"))->setValue(QStringLiteral("1"));
    places->post();
    EXPECT_EQ(stored("feil sted"), 1);
    EXPECT_TRUE(presenter->shown.isEmpty());

    presenter->answer(0);
    places->edit();
    places->fieldByName(QStringLiteral("strekkode"))->setValue(QStringLiteral("1"));
    places->post();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Det er krysset av for at dette er feil sted."));
    EXPECT_EQ(value(places, QStringLiteral("strekkode")), QStringLiteral("0"));
    EXPECT_EQ(stored("strekkode sted"), 0);

    places->edit();
    places->fieldByName(QStringLiteral("feil"))->setValue(QStringLiteral("0"));
    places->post();
    EXPECT_EQ(stored("feil sted"), 0);
}

// The revision's details through the viewer's datasets: the date is bound
// as a date, closing sets the end date and opening again clears it, a
// deleted reviser row removes the link, and an emptied comment is removed.
TEST_F(MorlendViewer, TheRevisionsDetailsReachTheServer)
{
    const QString id = objectWithRevision(false);
    const QString hid = revisionOf(id);
    TKAVMorlend *viewer = openAs(demo::kBruker, id);
    ASSERT_TRUE(viewer);
    IKavDBServicesPtr services = viewer->GetDBServices();
    const auto ask = [&](const QString &sql) {
        return services->SelectString(SqlStatement(sql).bind(QStringLiteral("h"), hid.toLongLong()),
                                      QStringLiteral("<ingen>"));
    };

    DataSet *date = viewer->Record()->Date();
    ASSERT_FALSE(date->isEmpty());
    date->edit();
    date->fieldByName(QStringLiteral("date_start"))->setValue(QDate(2020, 5, 17));
    date->post();
    EXPECT_EQ(ask(QStringLiteral("select tp.string_start from relasjon r join relasjon r1 on "
                                 "r1.fra_id = r.til_id and r1.typerelasjon = 'har tidspunkt' join "
                                 "time_primitive tp on tp.tp_id = r1.til_id where r.fra_id = :h "
                                 "and r.typerelasjon = 'har tidsrom'")),
              QStringLiteral("17.05.2020"));

    const QString end = QStringLiteral(
        "select coalesce(t.sluttdato::date::text, 'tom') from relasjon r join time_span t on "
        "t.timespanid = r.til_id where r.fra_id = :h and r.typerelasjon = 'har tidsrom'");
    DataSet *closed = viewer->Record()->Closed();
    closed->edit();
    closed->fieldByName(QStringLiteral("avsluttet"))->setValue(QStringLiteral("1"));
    closed->post();
    EXPECT_EQ(ask(end), QDate::currentDate().toString(Qt::ISODate));
    closed->edit();
    closed->fieldByName(QStringLiteral("avsluttet"))->setValue(QStringLiteral("0"));
    closed->post();
    EXPECT_EQ(ask(end), QStringLiteral("tom")) << "opening again clears the end date";

    DataSet *reviser = viewer->Record()->Reviser();
    const QString revisers = QStringLiteral("select count(*) from relasjon where til_id = :h and "
                                            "typerelasjon = 'ble klassifisert av'");
    const int before = ask(revisers).toInt();
    if (!reviser->isEmpty()) {
        reviser->remove();
        EXPECT_EQ(ask(revisers).toInt(), before - 1) << "the link goes with the row";
    }

    DataSet *comment = viewer->Record()->Comment();
    const QString comments = QStringLiteral("select count(*) from relasjon where fra_id = :h and "
                                            "typerelasjon = 'has_note'");
    if (comment->isEmpty()) {
        comment->append();
        comment->fieldByName(QStringLiteral("stringverdi"))->setValue(QStringLiteral("Ny"));
        comment->post();
    }
    const int notes = ask(comments).toInt();
    ASSERT_GE(notes, 1);
    comment->edit();
    comment->fieldByName(QStringLiteral("stringverdi"))->setValue(QString());
    comment->post();
    EXPECT_EQ(ask(comments).toInt(), notes - 1) << "an emptied comment is removed";
}

} // namespace

#include "test_viewer_morlend_labels_ui.moc"
