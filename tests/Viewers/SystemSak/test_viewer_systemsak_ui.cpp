// The general system-case viewer against a fresh demo database, opened from
// its table's search window through the registry: what it shows, editing
// and saving (seen from a second session), discarding, new cases (numbers
// from the sequence, two sessions at once, the date bound), deleting and
// taking it back, a row locked by another session, the actions while a
// search holds the session, and a failing pick list.

#include "Viewers/SystemSak/KAVV_SystemSak.h"
#include "tests/Viewers/Common/FakeDBServices.h"
#include "tests/Viewers/SystemSak/SystemSakTestSupport.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kSak = 570; // KAV_SYSTEM.SYSTEMSAK

class SystemSak : public SystemSakFixture
{
protected:
    // A search window of the register with its viewer, after a search.
    std::pair<TfrmObjektRedigering *, TKAVV_SystemSak *> open()
    {
        TfrmObjektRedigering *window = openWindow(kSak);
        auto *viewer = dynamic_cast<TKAVV_SystemSak *>(viewerOf(window));
        search(window);
        return {window, viewer};
    }
    static QString stored(const QString &Sql) { return db->scalar(Sql); }
    static QStringList items(QComboBox *Box)
    {
        QStringList list;
        for (int i = 0; i < Box->count(); ++i)
            list << Box->itemText(i);
        return list;
    }
};

} // namespace

TEST_F(SystemSak, OpensFromItsSearchWindowAndShowsTheRegistersCase)
{
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(QStringLiteral("KAVSYSTEMSAKPACKAGE.BPL"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(packages.Package(index)->GetPackageInterface()->GetViewerNames(),
              QStringLiteral("TKAVV_SystemSak"));

    auto [window, viewer] = open();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->Connected());
    EXPECT_TRUE(presenter->shown.isEmpty());

    // The captions of the comment groups and the objects memo are the
    // fields' display names in the metadata.
    EXPECT_EQ(viewer->Caption(QStringLiteral("objekter")), QStringLiteral("Gjelder objekter"));
    EXPECT_EQ(viewer->Caption(QStringLiteral("kommentar_bruker")),
              QStringLiteral("Kommentar fra bruker"));
    EXPECT_EQ(viewer->Caption(QStringLiteral("kommentar_faglig")),
              QStringLiteral("Faglig kommentar"));
    EXPECT_EQ(viewer->Caption(QStringLiteral("kommentar_utvikler")),
              QStringLiteral("Kommentar fra utvikler"));
    EXPECT_EQ(viewer->Caption(QStringLiteral("statusdato")), QStringLiteral("Status, dato"));
    EXPECT_EQ(viewer->DateEdit(QStringLiteral("statusdato"))->toolTip(),
              QStringLiteral("Dato for når status sist ble endret"));

    // The pick lists: what is stored, and "Bug" and "OK" always.
    EXPECT_EQ(items(viewer->Combo(QStringLiteral("status"))),
              (QStringList{QStringLiteral("Bug"), QStringLiteral("Ny"), QStringLiteral("OK")}));
    EXPECT_EQ(
        items(viewer->Combo(QStringLiteral("kategori"))),
        (QStringList{QStringLiteral("Feil"), QStringLiteral("Ytelse"), QStringLiteral("Ønske")}));
    EXPECT_TRUE(
        items(viewer->Combo(QStringLiteral("ansvarlig"))).contains(QStringLiteral("Utvikler")));

    showRow(window, QStringLiteral("1"));
    EXPECT_EQ(viewer->Edit(QStringLiteral("saksnr"))->text(), QStringLiteral("1"));
    EXPECT_TRUE(viewer->Edit(QStringLiteral("saksnr"))->isReadOnly());
    EXPECT_EQ(
        viewer->Memo(QStringLiteral("beskrivelse"))->toPlainText(),
        stored(QStringLiteral("select beskrivelse from kav_system.systemsak where saksnr = 1")));
    EXPECT_EQ(viewer->Combo(QStringLiteral("status"))->currentText(), QStringLiteral("OK"));
    EXPECT_EQ(viewer->DateEdit(QStringLiteral("innmeldtdato"))->date(), QDate(2026, 3, 2));
    EXPECT_EQ(viewer->Memo(QStringLiteral("kommentar_bruker"))->toPlainText(),
              QStringLiteral("Merkes særlig om morgenen"));
    // A date the case lacks shows as an empty edit.
    showRow(window, QStringLiteral("2"));
    EXPECT_EQ(viewer->DateEdit(QStringLiteral("losningsdato"))->text().trimmed(), QString());

    // A case number of no case shows blank fields.
    viewer->ShowObject(QStringLiteral("999999"), nullptr);
    EXPECT_EQ(viewer->Memo(QStringLiteral("beskrivelse"))->toPlainText(), QString());
    EXPECT_EQ(viewer->Edit(QStringLiteral("saksnr"))->text(), QString());
    EXPECT_FALSE(enabled(viewer, Kind::Delete));
}

TEST_F(SystemSak, EditSaveDiscardAndTheNewActionFollowThePendingState)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("3"));
    ASSERT_TRUE(enabled(viewer, Kind::New));
    ASSERT_FALSE(enabled(viewer, Kind::Commit));

    type(viewer->Memo(QStringLiteral("forslag")), QStringLiteral("Vis bildet i eget vindu"));
    EXPECT_FALSE(enabled(viewer, Kind::New));
    EXPECT_TRUE(enabled(viewer, Kind::Commit));
    EXPECT_TRUE(enabled(viewer, Kind::Rollback));
    // Nothing is stored yet.
    const QString forslag = QStringLiteral("select coalesce(forslag, '') from kav_system.systemsak "
                                           "where saksnr = 3");
    EXPECT_EQ(stored(forslag), QString());

    press(viewer, Kind::Commit);
    EXPECT_EQ(stored(forslag), QStringLiteral("Vis bildet i eget vindu"));
    EXPECT_TRUE(enabled(viewer, Kind::New));
    EXPECT_FALSE(enabled(viewer, Kind::Commit));

    // "Angre" shows the case again as stored.
    type(viewer->Memo(QStringLiteral("forslag")), QStringLiteral("Noe annet"));
    viewer->DateEdit(QStringLiteral("losningsdato"))->setDate(QDate(2026, 10, 1));
    press(viewer, Kind::Rollback);
    EXPECT_EQ(viewer->Memo(QStringLiteral("forslag"))->toPlainText(),
              QStringLiteral("Vis bildet i eget vindu"));
    EXPECT_EQ(viewer->DateEdit(QStringLiteral("losningsdato"))->text().trimmed(), QString());
    EXPECT_EQ(stored(forslag), QStringLiteral("Vis bildet i eget vindu"));
    EXPECT_TRUE(enabled(viewer, Kind::New));
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("3"));

    // A pick-list value typed in and a date are saved too.
    QComboBox *status = viewer->Combo(QStringLiteral("status"));
    status->lineEdit()->selectAll();
    QTest::keyClicks(status->lineEdit(), QStringLiteral("Under arbeid"));
    QTest::keyClick(status->lineEdit(), Qt::Key_Return);
    viewer->DateEdit(QStringLiteral("statusdato"))->setDate(QDate(2026, 11, 30));
    press(viewer, Kind::Commit);
    EXPECT_EQ(stored(QStringLiteral("select status || ' ' || statusdato from kav_system.systemsak "
                                    "where saksnr = 3")),
              QStringLiteral("Under arbeid 2026-11-30"));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(SystemSak, ANewCaseTakesTheSequencesNumberAndIsRegisteredToday)
{
    auto [window, viewer] = open();
    const QString next =
        stored(QStringLiteral("select last_value + 1 from kav_system.systemsak_seq"));
    // The server reads dates month first: a date written as the user's
    // short date would be wrong or refused.
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(viewer->GetDBServices());
    direct->GetSession().setSessionSetting(QStringLiteral("DateStyle"), QStringLiteral("ISO, MDY"));

    press(viewer, Kind::New);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(viewer->ObjectID(), next);
    EXPECT_EQ(viewer->Edit(QStringLiteral("saksnr"))->text(), next);
    EXPECT_EQ(viewer->DateEdit(QStringLiteral("innmeldtdato"))->date(), QDate::currentDate());
    // A pending insert: "Ny" waits, another session does not see it.
    EXPECT_FALSE(enabled(viewer, Kind::New));
    const QString count =
        QStringLiteral("select count(*) from kav_system.systemsak where saksnr = ") + next;
    EXPECT_EQ(stored(count), QStringLiteral("0"));

    type(viewer->Memo(QStringLiteral("beskrivelse")), QStringLiteral("Utskrift mangler logo"));
    press(viewer, Kind::Commit);
    EXPECT_EQ(stored(count), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("select innmeldtdato = current_date from kav_system.systemsak "
                                    "where saksnr = ") +
                     next),
              QStringLiteral("t"));
}

TEST_F(SystemSak, TwoSessionsMakingCasesAtOnceGetTwoNumbersAndBothSave)
{
    auto [first, a] = open();
    auto [second, b] = open();
    ASSERT_NE(a->GetDBServices(), b->GetDBServices());
    press(a, Kind::New);
    press(b, Kind::New);
    ASSERT_FALSE(a->ObjectID().isEmpty());
    EXPECT_NE(a->ObjectID(), b->ObjectID());
    type(a->Memo(QStringLiteral("beskrivelse")), QStringLiteral("Første"));
    type(b->Memo(QStringLiteral("beskrivelse")), QStringLiteral("Andre"));
    press(b, Kind::Commit);
    press(a, Kind::Commit);
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(stored(QStringLiteral("select string_agg(beskrivelse, ',' order by beskrivelse) from "
                                    "kav_system.systemsak where saksnr in (%1, %2)")
                         .arg(a->ObjectID(), b->ObjectID())),
              QStringLiteral("Andre,Første"));
}

TEST_F(SystemSak, DeletedThenTakenBackTheCaseIsThere)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("2"));
    const QString text = viewer->Memo(QStringLiteral("beskrivelse"))->toPlainText();
    ASSERT_FALSE(text.isEmpty());

    presenter->answer(0);
    press(viewer, Kind::Delete);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().caption, QStringLiteral("Slett objekt"));
    EXPECT_EQ(viewer->Memo(QStringLiteral("beskrivelse"))->toPlainText(), QString());
    // Pending until "Lagre": another session still sees the case.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from kav_system.systemsak where saksnr = 2")),
              QStringLiteral("1"));
    EXPECT_TRUE(enabled(viewer, Kind::Rollback));
    EXPECT_FALSE(enabled(viewer, Kind::Delete));

    press(viewer, Kind::Rollback);
    EXPECT_EQ(viewer->Memo(QStringLiteral("beskrivelse"))->toPlainText(), text);
    EXPECT_EQ(viewer->ObjectID(), QStringLiteral("2"));

    // Hidden with "Avbryt", the question answers "Avbryt" unseen.
    presenter->answer(1, true);
    press(viewer, Kind::Delete);
    press(viewer, Kind::Delete);
    EXPECT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(viewer->Memo(QStringLiteral("beskrivelse"))->toPlainText(), text);
    EXPECT_FALSE(enabled(viewer, Kind::Commit));
}

TEST_F(SystemSak, ACaseLockedInAnotherSessionIsRefusedWithTheLockText)
{
    auto [first, a] = open();
    auto [second, b] = open();
    showRow(first, QStringLiteral("1"));
    showRow(second, QStringLiteral("1"));

    type(a->Memo(QStringLiteral("losning")), QStringLiteral("Ny indeks, og analyse"));
    ASSERT_TRUE(enabled(a, Kind::Commit));

    // The second session's edit is refused at once (NOWAIT) with the lock
    // text, and nothing of the first one's work is touched.
    presenter->answer(0);
    type(b->Memo(QStringLiteral("losning")), QStringLiteral("Noe annet"));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().type, TMsgDlgType::mtError);
    EXPECT_TRUE(presenter->shown.first().text.contains(QStringLiteral("låst")))
        << presenter->shown.first().text.toStdString();
    EXPECT_FALSE(enabled(b, Kind::Commit));
    EXPECT_EQ(b->Memo(QStringLiteral("losning"))->toPlainText(), QStringLiteral("Indeks lagt til"));

    press(a, Kind::Commit);
    EXPECT_EQ(stored(QStringLiteral("select losning from kav_system.systemsak where saksnr = 1")),
              QStringLiteral("Ny indeks, og analyse"));
    // Once saved, the second session edits the case as stored now.
    b->ReloadObject();
    type(b->Memo(QStringLiteral("losning")), QStringLiteral("Ny indeks, og analyse. Ferdig."));
    press(b, Kind::Commit);
    EXPECT_EQ(stored(QStringLiteral("select losning from kav_system.systemsak where saksnr = 1")),
              QStringLiteral("Ny indeks, og analyse. Ferdig."));
    EXPECT_EQ(presenter->shown.size(), 1);
}

TEST_F(SystemSak, WhileASearchHoldsTheSessionTheActionsSendNothing)
{
    auto [window, viewer] = open();
    showRow(window, QStringLiteral("1"));
    const QString sequence =
        QStringLiteral("select last_value || ' ' || is_called from kav_system.systemsak_seq");
    const QString before = stored(sequence);

    // Another session holds the register, so the window's next search waits.
    PgSession holder(LogonData{TestDatabase::adminUser(), QString(), db->logonDatabase()});
    holder.connect();
    holder.execute(QStringLiteral("lock table kav_system.systemsak in access exclusive mode"));
    window->ExecuteSearch();
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(viewer->GetDBServices());
    ASSERT_TRUE(db->waitUntilRunning(QString(), direct->GetSession().backendPid()));
    ASSERT_TRUE(viewer->SessionBusy());

    viewer->DatabaseActions()->UpdateActions();
    for (QAction *action : viewer->DatabaseActions()->Actions())
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    viewer->DatabaseActions()->New();
    viewer->DatabaseActions()->Commit();
    viewer->DatabaseActions()->Rollback();
    viewer->DatabaseActions()->Delete();
    EXPECT_TRUE(presenter->shown.isEmpty());

    holder.rollback();
    waitForSession(window);
    settle(window);
    EXPECT_EQ(stored(sequence), before);
    EXPECT_TRUE(enabled(viewer, Kind::New));
}

// A pick list whose query fails: the init message, and the viewer goes on
// with the case row. Attached again, the lists are filled again on top.
TEST(SystemSakInit, AFailingPickListShowsTheInitMessageAndTheViewerGoesOn)
{
    KavStartQuerySystem();
    TestDatabase own;
    own.exec(QStringLiteral("alter table kav_system.systemsak rename column kategori to kat"));
    ControllerFixture f(own, -1, true, demo::kBruker);
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    // The services outlive the viewer, whose datasets work on their session.
    auto services = TKAVDOADBServices::Create(connectedSession(own, demo::kBruker).release(), true);
    auto *viewer =
        TKavObjectViewerFrame::CreateForTable<TKAVV_SystemSak>(nullptr, f.controller.get(), kSak);
    std::unique_ptr<TKAVV_SystemSak> owned(viewer);
    std::dynamic_pointer_cast<IKavOracleDBServices>(services)->SetCurrentSchema(
        QStringLiteral("KAV_SYSTEM"));

    presenter->answer(0);
    viewer->SetBrowser(std::make_shared<ServicesBrowser>(services));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.startsWith(
        QStringLiteral("Problem under init: #13#10#13#10")))
        << presenter->shown.first().text.toStdString();
    // The lists before the failing one are filled; the viewer works on.
    EXPECT_GT(viewer->Combo(QStringLiteral("status"))->count(), 0);
    EXPECT_EQ(viewer->Combo(QStringLiteral("kategori"))->count(), 0);
    EXPECT_TRUE(viewer->DataSak()->isActive());
    viewer->ShowObject(QStringLiteral("1"), nullptr);
    EXPECT_EQ(viewer->Edit(QStringLiteral("saksnr"))->text(), QStringLiteral("1"));

    // Attached again: the lists get their values once more.
    own.exec(QStringLiteral("alter table kav_system.systemsak rename column kat to kategori"));
    const int statuses = viewer->Combo(QStringLiteral("status"))->count();
    viewer->ClearObject(false);
    viewer->SetBrowser(std::make_shared<ServicesBrowser>(services));
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(viewer->Combo(QStringLiteral("status"))->count(), 2 * statuses);
    viewer->SetBrowser(nullptr);
}
