// The museum system-case viewer against a fresh demo database, opened from
// its table's search window through the registry: its own register under
// the same bare name, the installation's responsible list, new cases from
// the server package (gone again at "Angre"), editing, saving and deleting;
// and what the server lets a user do without the client.

#include "Platform/PgError.h"
#include "Viewers/MuseumSystemSak/KAVV_MuseumSystemSak.h"
#include "Viewers/MuseumSystemSak/KavMuseumSystemsakPackage.h"
#include "tests/Viewers/Common/FakeDBServices.h"
#include "tests/Viewers/SystemSak/SystemSakTestSupport.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kMuseumSak = 571; // KAV_MUSEUM.SYSTEMSAK

class MuseumSystemSak : public SystemSakFixture
{
protected:
    // Opens the search window of the museum case table and runs its search so that rows can be
    // shown; the viewer is cast to the museum-case type and is null if the window made another
    // kind of viewer.
    std::pair<TfrmObjektRedigering *, TKAVV_MuseumSystemSak *> open()
    {
        TfrmObjektRedigering *window = openWindow(kMuseumSak);
        auto *viewer = dynamic_cast<TKAVV_MuseumSystemSak *>(viewerOf(window));
        search(window);
        return {window, viewer};
    }
    // Reads on the fixture's own database connection, not on the viewer's session, so it gives
    // what other sessions see, and the viewer's uncommitted work stays out of it.
    static QString stored(const QString &Sql) { return db->scalar(Sql); }
};

} // namespace

TEST_F(MuseumSystemSak, OpensFromItsSearchWindowOnTheMuseumsRegister)
{
    // The loadable package list must know the package file by name (a negative index means it is
    // not registered), and the package must name exactly this viewer class.
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(QStringLiteral("KAVMUSEUMSYSTEMSAKPACKAGE.BPL"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(packages.Package(index)->GetPackageInterface()->GetViewerNames(),
              QStringLiteral("TKAVV_MuseumSystemSak"));

    auto [window, viewer] = open();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(presenter->shown.isEmpty());
    // Compares the sessions by address: the package's server calls run on the same session as the
    // viewer's services, and so in the viewer's transaction.
    EXPECT_EQ(
        viewer->Package()->GetSession(),
        &std::dynamic_pointer_cast<IKavOracleDOADBServices>(viewer->GetDBServices())->GetSession());

    // The bare name "systemsak" is the museum's register here.
    showRow(window, QStringLiteral("1"));
    EXPECT_EQ(viewer->Memo(QStringLiteral("gjenstander"))->toPlainText(),
              QStringLiteral("MO-10002"));
    EXPECT_EQ(viewer->Memo(QStringLiteral("beskrivelse"))->toPlainText(),
              QStringLiteral("Feil materiale registrert på gjenstanden"));
    EXPECT_EQ(viewer->Edit(QStringLiteral("status"))->text(), QStringLiteral("Meldt"));
    EXPECT_EQ(viewer->Memo(QStringLiteral("tosmerkommentar"))->toPlainText(),
              QStringLiteral("Gjelder trolig hele serien"));
    EXPECT_EQ(viewer->Caption(QStringLiteral("tosmerkommentar")),
              QStringLiteral("Kommentar, Tosmer"));
    EXPECT_EQ(viewer->Caption(QStringLiteral("doksekkommentar")),
              QStringLiteral("Kommentar, DokSeksjonen"));
    EXPECT_EQ(viewer->Caption(QStringLiteral("quelbokommentar")),
              QStringLiteral("Kommentar, Quelbo"));
    // This viewer has no "objekter" control.
    EXPECT_EQ(viewer->Control(QStringLiteral("objekter")), nullptr);

    // "Ansvarlig" offers the installation's list, in its order.
    QComboBox *responsible = viewer->Combo(QStringLiteral("ansvarlig"));
    // Collects the items in the order the combo holds them, so the server's aggregate ordered by
    // sorteringsnr checks both the names and their order.
    QStringList offered;
    for (int i = 0; i < responsible->count(); ++i)
        offered << responsible->itemText(i);
    EXPECT_EQ(offered.join(QLatin1Char(',')),
              stored(QStringLiteral("select string_agg(navn, ',' order by sorteringsnr) from "
                                    "kav_museum.systemsak_ansvarlig")));
    EXPECT_EQ(responsible->currentText(), QStringLiteral("Dokumentasjonsseksjonen"));

    // An id with no row empties the fields rather than leaving the previous case's text in them.
    viewer->ShowObject(QStringLiteral("424242"), nullptr);
    EXPECT_EQ(viewer->Memo(QStringLiteral("gjenstander"))->toPlainText(), QString());
}

TEST_F(MuseumSystemSak, ANewCaseExistsOnlyUntilAngre)
{
    auto [window, viewer] = open();
    // The number "Ny" should take is one past the sequence's last value.
    const QString next =
        stored(QStringLiteral("select last_value + 1 from kav_museum.systemsak_seq"));
    press(viewer, Kind::New);
    ASSERT_EQ(viewer->ObjectID(), next);
    EXPECT_EQ(viewer->Edit(QStringLiteral("saksnr"))->text(), next);
    EXPECT_EQ(viewer->DateEdit(QStringLiteral("innmeldtdato"))->date(), QDate::currentDate());
    EXPECT_TRUE(enabled(viewer, Kind::Rollback));
    EXPECT_FALSE(enabled(viewer, Kind::New));
    const QString count =
        QStringLiteral("select count(*) from kav_museum.systemsak where saksnr = ") + next;
    // The new case exists only in the viewer's session until it is committed.
    EXPECT_EQ(stored(count), QStringLiteral("0"));

    press(viewer, Kind::Rollback);
    EXPECT_EQ(viewer->Edit(QStringLiteral("saksnr"))->text(), QString());
    // After "Angre" the case's dataset is empty, and the check below shows the row never reached
    // the table.
    EXPECT_EQ(viewer->DataSak()->rowCount(), 0);
    EXPECT_TRUE(enabled(viewer, Kind::New));
    EXPECT_EQ(stored(count), QStringLiteral("0"));

    // Made again and saved, it stays.
    press(viewer, Kind::New);
    const QString saved = viewer->ObjectID();
    // The number of the case that was rolled back is not given out again, because sequence values
    // are not rolled back.
    EXPECT_NE(saved, next);
    type(viewer->Memo(QStringLiteral("beskrivelse")), QStringLiteral("Etikett falt av"));
    press(viewer, Kind::Commit);
    EXPECT_EQ(
        stored(QStringLiteral("select beskrivelse from kav_museum.systemsak where saksnr = ") +
               saved),
        QStringLiteral("Etikett falt av"));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(MuseumSystemSak, EditSaveAndDelete)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("2"));
    type(viewer->Memo(QStringLiteral("quelbokommentar")), QStringLiteral("Fotograferes i uke 3"));
    viewer->DateEdit(QStringLiteral("quelbokommentardato"))->setDate(QDate(2026, 12, 1));
    QComboBox *responsible = viewer->Combo(QStringLiteral("ansvarlig"));
    responsible->setCurrentIndex(responsible->findText(QStringLiteral("Magasinprosjektet")));
    // setCurrentIndex does not emit activated, which Qt emits only on user interaction, so it is
    // emitted by hand to run the viewer's handler.
    emit responsible->activated(responsible->currentIndex());
    press(viewer, Kind::Commit);
    EXPECT_EQ(
        stored(QStringLiteral("select quelbokommentar || ' ' || quelbokommentardato || ' ' || "
                              "ansvarlig from kav_museum.systemsak where saksnr = 2")),
        QStringLiteral("Fotograferes i uke 3 2026-12-01 Magasinprosjektet"));

    // The scripted answer is for the deletion's confirmation, the one question this test expects;
    // the row is gone only after the commit.
    presenter->answer(0);
    press(viewer, Kind::Delete);
    press(viewer, Kind::Commit);
    EXPECT_EQ(stored(QStringLiteral("select count(*) from kav_museum.systemsak where saksnr = 2")),
              QStringLiteral("0"));
    EXPECT_EQ(presenter->shown.size(), 1);
}

// Without the client: a user inserts museum cases only through the package,
// a reading user not at all, and the package commits nothing.
TEST_F(MuseumSystemSak, TheServerAllowsNoMoreThanTheClient)
{
    // A plain user session with no viewer: a direct insert and drawing from the sequence are both
    // refused by the server.
    auto bruker = connectedSession(*db, demo::kBruker);
    EXPECT_THROW(bruker->execute(
                     QStringLiteral("insert into kav_museum.systemsak (saksnr) values (900000)")),
                 DatabaseError);
    EXPECT_THROW(bruker->execute(QStringLiteral("select nextval('kav_museum.systemsak_seq')")),
                 DatabaseError);

    TKavMuseumSystemsak package;
    package.SetSession(bruker.get());
    // NEW_SAK replaces the value passed in with the new case number.
    QVariant id = 17; // what is passed in is not the number
    package.NEW_SAK(id);
    ASSERT_FALSE(id.isNull());
    EXPECT_NE(id.toLongLong(), 17);
    // The package leaves its transaction open and commits nothing, so the case is not visible on
    // the fixture's connection; the rollback ends that transaction.
    EXPECT_TRUE(bruker->inTransaction());
    EXPECT_EQ(stored(QStringLiteral("select count(*) from kav_museum.systemsak where saksnr = ") +
                     id.toString()),
              QStringLiteral("0"));
    bruker->rollback();

    // The reading user may not make a case through the package, and may not update the case table
    // in either schema.
    auto lesar = connectedSession(*db, demo::kLesar);
    TKavMuseumSystemsak reading;
    reading.SetSession(lesar.get());
    QVariant none;
    EXPECT_THROW(reading.NEW_SAK(none), DatabaseError);
    EXPECT_THROW(lesar->execute(QStringLiteral("update kav_museum.systemsak set status = 'x'")),
                 DatabaseError);
    EXPECT_THROW(lesar->execute(QStringLiteral("update kav_system.systemsak set status = 'x'")),
                 DatabaseError);
}

TEST(MuseumSystemSakInit, AFailingResponsibleListShowsTheInitMessageAndTheViewerGoesOn)
{
    KavStartQuerySystem();
    TestDatabase own;
    // Reading the responsible list fails in this database only, so the viewer's init meets that
    // failure.
    own.exec(QStringLiteral("revoke select on kav_museum.systemsak_ansvarlig from kav_les"));
    ControllerFixture f(own, -1, true, demo::kBruker);
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    // The services outlive the viewer, whose datasets work on their session.
    auto services = TKAVDOADBServices::Create(connectedSession(own, demo::kBruker).release(), true);
    std::unique_ptr<TKAVV_MuseumSystemSak> viewer(
        TKavObjectViewerFrame::CreateForTable<TKAVV_MuseumSystemSak>(nullptr, f.controller.get(),
                                                                     kMuseumSak));
    // The schema is set before SetBrowser, where the viewer's init runs and reads the responsible
    // list.
    std::dynamic_pointer_cast<IKavOracleDBServices>(services)->SetCurrentSchema(
        QStringLiteral("KAV_MUSEUM"));

    // Scripted before SetBrowser, because the init message is shown during that call.
    presenter->answer(0);
    viewer->SetBrowser(std::make_shared<ServicesBrowser>(services));
    ASSERT_EQ(presenter->shown.size(), 1);
    // Only the message's fixed prefix is checked; the text after it is not compared.
    EXPECT_TRUE(presenter->shown.first().text.startsWith(
        QStringLiteral("Problem under init: #13#10#13#10")));
    // The failed list leaves the combo empty, and the viewer still reads case 1.
    EXPECT_EQ(viewer->Combo(QStringLiteral("ansvarlig"))->count(), 0);
    viewer->ShowObject(QStringLiteral("1"), nullptr);
    EXPECT_EQ(viewer->Memo(QStringLiteral("gjenstander"))->toPlainText(),
              QStringLiteral("MO-10002"));
    // Detaches the browser, and the services with it, before the viewer is destroyed at the end of
    // the scope.
    viewer->SetBrowser(nullptr);
}
