// The version maintenance dialog against the real server: its deletes leave
// no orphan rows (a viewer another package shares included), a package's
// viewers are recorded once and linked when known, and the dialog driven on
// the offscreen platform as kav_admin (registration, role edits, deletes,
// the package folder) and as kav_bruker (reads; the server refuses every
// write, and the dialog says so).

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KAV_Application.h"
#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/VersionDialog/KAVF_FDynamicVersionControl.h"
#include "Applikasjon/VersionDialog/KavVersionTableWrites.h"
#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"
#include "Applikasjon/Versions/KavUpdateInstructions.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kav;
using namespace kav::test;

namespace {

// The file copied into the temporary folder as the program and, later, as package files;
// registration reads its version, which the expectations below show as the text 2.1.0.5.
const QString kProbe = QStringLiteral(KAV_VERSIONDLG_PROBE); // version 2.1.0.5

// Two packages A.SO (versions 1 and 2) and B.SO (version 1, requiring A.SO
// 1); the executable KAV_PROBE 1 registered with A.SO 1 and B.SO 1; the
// viewer TOnlyA in A.SO alone and TShared in both, each shown for two tables.
// The demo registers a second viewer module (the HTML viewer); these tests
// count the version tables' rows around the generic viewer's alone.
const char *kFixture = R"(
insert into app__pakke (pakke_namn, reg_prosedyre, katalog)
  values ('a.so', 'RegisterPackage', '{app}'), ('b.so', 'RegisterPackage', '{app}');
insert into app__pakke_versjonar (pakke_id, versjon, bpl, bytes, sha256)
  select p, v, lo_from_bytea(0, 'x'), 1, sha256('x'::bytea)
    from (values ('A.SO', 1), ('A.SO', 2), ('B.SO', 1)) t(p, v);
insert into app__pakke_versjonar_kopling values ('B.SO', 1, 'A.SO', 1);
insert into app__applikasjon values ('KAV_PROBE', 'kav_probe');
insert into app__app_versjonar (app_id, versjon, binkode, bytes, sha256)
  values ('KAV_PROBE', 1, lo_from_bytea(0, 'y'), 1, sha256('y'::bytea));
insert into app__app_pakke_ver_kpl values ('KAV_PROBE', 1, 'A.SO', 1), ('KAV_PROBE', 1, 'B.SO', 1);
insert into app__viewer (viewer_namn, prioritet) values ('TOnlyA', 5), ('TShared', 7);
insert into app__viewer_pakke values ('TOnlyA', 'A.SO'), ('TShared', 'A.SO'), ('TShared', 'B.SO');
insert into app__viewer_tabell (viewer_id, tabell_id)
  select v, tabell_id from (values ('TOnlyA'), ('TShared')) x(v),
    (select tabell_id from skjema__tabell order by tabell_id limit 2) t;
)";

// The demo registry as these tests count it: the generic viewer's rows
// only. Viewers of the demo's own modules, and packages only they name, go.
const char *kGenericOnly = R"(
delete from app__viewer where viewer_id <> 'TKavGenericViewer';
delete from app__pakke p where pakke_id <> 'KAVGENERICVIEWER.BPL'
  and not exists (select 1 from app__viewer_pakke v where v.pakke_id = p.pakke_id)
  and not exists (select 1 from app__pakke_versjonar v where v.pakke_id = p.pakke_id);
)";

// Rows that name what is not there, or what nothing names any more: each
// query must count none.
const char *kOrphans[] = {
    "select count(*) from app__viewer_tabell t "
    "where not exists (select 1 from app__viewer v where v.viewer_id = t.viewer_id)",
    "select count(*) from app__viewer_pakke p "
    "where not exists (select 1 from app__viewer v where v.viewer_id = p.viewer_id) "
    "or not exists (select 1 from app__pakke k where k.pakke_id = p.pakke_id)",
    "select count(*) from app__viewer v "
    "where not exists (select 1 from app__viewer_pakke p where p.viewer_id = v.viewer_id)",
    "select count(*) from pg_largeobject_metadata m "
    "where not exists (select 1 from app__app_versjonar where binkode = m.oid) "
    "and not exists (select 1 from app__pakke_versjonar where bpl = m.oid) "
    "and not exists (select 1 from kav_felles.serverfil s where s.innhold = m.oid)",
};

// Runs each orphan query through the test database's own connection and expects "0". The failing
// query is streamed into the message, so a failure names the check. The last query counts large
// objects referenced by none of binkode, bpl or serverfil.innhold, so a delete that drops a
// version row but leaves its stored binary behind fails here.
void expectNoOrphans(const TestDatabase &Db)
{
    for (const char *query : kOrphans)
        EXPECT_EQ(Db.scalar(QString::fromUtf8(query)), "0") << query;
}

// Wraps a one-column query as q(r) and joins its rows, sorted, with single spaces, so comparisons
// do not depend on row order. string_agg over no rows is NULL, so coalesce turns an empty result
// into ''. Example: rows 'B.SO' and 'A.SO' give "A.SO B.SO".
QString rowsOf(const TestDatabase &Db, const QString &Query)
{
    return Db.scalar(QStringLiteral("select coalesce(string_agg(r, ' ' order by r), '') from (") +
                     Query + QStringLiteral(") q(r)"));
}

// Each test starts from the registry cut down to the generic viewer, with the fixture added on
// top, and holds a kav_admin session for the statement helpers. Work done on that session is seen
// through db only after an explicit commit, as the check inside the version-delete loop shows.
class VersionTablesFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cut comes first, so the fixture's rows are the only ones these counts meet apart
        // from the generic viewer's.
        db.exec(QString::fromUtf8(kGenericOnly));
        db.exec(QString::fromUtf8(kFixture));
        admin = connectedSession(db, QStringLiteral("kav_admin"));
    }

    // Everything of the fixture still there, as one text per table.
    QString packages() const
    {
        // Limited to the two fixture packages so that the generic viewer's package never shows up
        // in the expected text.
        return rowsOf(db, "select pakke_id from app__pakke where pakke_id in ('A.SO', 'B.SO')");
    }
    QString versions() const
    {
        // Not limited to the fixture. The expected texts, such as "B.SO:1" after A.SO goes, show
        // that no other version rows are present.
        return rowsOf(db, "select pakke_id || ':' || versjon from app__pakke_versjonar");
    }
    QString requirements() const
    {
        // Package and version are joined with no separator, so B.SO 1 requiring A.SO 1 reads
        // "B.SO1>A.SO1".
        return rowsOf(db, "select pakke_id || versjon || '>' || basis_pakke_id || basis_versjon "
                          "from app__pakke_versjonar_kopling");
    }
    QString applicationLinks() const
    {
        // Reads, for example, "KAV_PROBE1>A.SO1" for the executable's version 1 linked to A.SO
        // version 1.
        return rowsOf(db, "select app_id || app_versjon || '>' || pakke_id || pakke_versjon "
                          "from app__app_pakke_ver_kpl");
    }
    QString viewers() const
    {
        // Gives one entry per viewer-package link, as viewer:package:tables. The table count is
        // taken per viewer, not per link, so TShared in both packages shows "TShared:A.SO:2
        // TShared:B.SO:2". The inner join hides a viewer that has no package link.
        return rowsOf(db, "select v.viewer_id || ':' || p.pakke_id || ':' || "
                          "(select count(*) from app__viewer_tabell t "
                          "where t.viewer_id = v.viewer_id) from app__viewer v "
                          "join app__viewer_pakke p on p.viewer_id = v.viewer_id "
                          "where v.viewer_id in ('TOnlyA', 'TShared', 'TNew')");
    }

    TestDatabase db;
    std::unique_ptr<PgSession> admin;
};

// ---------------------------------------------------------------- the statements

TEST_F(VersionTablesFixture, DeletingAPackageTakesWhatNamesItAndKeepsTheViewersOthersShare)
{
    // Deletes A.SO, together with its versions, the requirement naming it as basis, the
    // executable's link to it and the viewer TOnlyA, which is held only by A.SO. TShared is still
    // held by B.SO, so it stays with its two tables.
    KavDeletePackage(*admin, QStringLiteral("A.SO"));
    // The helper does not commit on its own, and db sees committed rows only.
    admin->commit();
    EXPECT_EQ(packages(), "B.SO");
    EXPECT_EQ(versions(), "B.SO:1");
    EXPECT_EQ(requirements(), "") << "the link naming it as basis goes too";
    EXPECT_EQ(applicationLinks(), "KAV_PROBE1>B.SO1");
    EXPECT_EQ(viewers(), "TShared:B.SO:2") << "the shared viewer keeps its tables";
    // Checks that none of these deletes left rows pointing at nothing.
    expectNoOrphans(db);

    // The last package holding the shared viewer takes it along.
    KavDeletePackage(*admin, QStringLiteral("B.SO"));
    admin->commit();
    EXPECT_EQ(packages(), "");
    EXPECT_EQ(viewers(), "");
    // viewers() hides viewers that have no package link, so this also checks their viewer_tabell
    // rows directly: the table rows go too, not only the viewer rows.
    EXPECT_EQ(db.scalar("select count(*) from app__viewer_tabell where viewer_id like 'T%' "
                        "and viewer_id in ('TOnlyA', 'TShared', 'TNew')"),
              "0");
    expectNoOrphans(db);
}

// A table of cases. Each case deletes inside an open admin transaction, checks that db sees
// nothing before commit, compares all three link texts after commit, and then rebuilds the fixture
// for the next case.
TEST_F(VersionTablesFixture, DeletingAVersionTakesTheLinksNamingThatVersion)
{
    // `remove` performs the delete on the session it is given. The three texts are what
    // versions(), requirements() and applicationLinks() must read after commit.
    struct Case
    {
        const char *what;
        std::function<void(PgSession &)> remove;
        const char *versions, *requirements, *applicationLinks;
    };
    // Deleting A.SO 1 takes B.SO's requirement and the executable's A.SO link, yet B.SO 1 itself
    // stays. Deleting B.SO 1 takes the requirement from the other side. Deleting A.SO 2 touches no
    // link.
    const Case cases[] = {
        {"a required package version",
         [](PgSession &S) { KavDeletePackageVersion(S, QStringLiteral("A.SO"), 1); },
         "A.SO:2 B.SO:1", "", "KAV_PROBE1>B.SO1"},
        {"a requiring package version",
         [](PgSession &S) { KavDeletePackageVersion(S, QStringLiteral("B.SO"), 1); },
         "A.SO:1 A.SO:2", "", "KAV_PROBE1>A.SO1"},
        {"an unrelated version", [](PgSession &S) { KavDeletePackageVersion(S, "A.SO", 2); },
         "A.SO:1 B.SO:1", "B.SO1>A.SO1", "KAV_PROBE1>A.SO1 KAV_PROBE1>B.SO1"},
        {"a version only the administrators read",
         [](PgSession &S) {
             // The read role is changed in the same uncommitted transaction before the delete. Its
             // expected texts match the unrelated-version case, so the delete still reaches a row
             // whose read role is kav_metadata_admin.
             S.execute(SqlStatement(QStringLiteral(
                 "update app__pakke_versjonar set \"ktrl#les_rolle\" = 'kav_metadata_admin' "
                 "where pakke_id = 'A.SO' and versjon = 2")));
             KavDeletePackageVersion(S, "A.SO", 2);
         },
         "A.SO:1 B.SO:1", "B.SO1>A.SO1", "KAV_PROBE1>A.SO1 KAV_PROBE1>B.SO1"},
        {"an executable version",
         [](PgSession &S) { KavDeleteApplicationVersion(S, QStringLiteral("KAV_PROBE"), 1); },
         "A.SO:1 A.SO:2 B.SO:1", "B.SO1>A.SO1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The transaction is opened here, so the helper runs inside it rather than committing its
        // own. That is what lets the "nothing is committed" check see the old rows.
        admin->beginTransaction();
        c.remove(*admin);
        EXPECT_EQ(versions(), "A.SO:1 A.SO:2 B.SO:1") << "nothing is committed";
        admin->commit();
        EXPECT_EQ(versions(), c.versions);
        EXPECT_EQ(requirements(), c.requirements);
        EXPECT_EQ(applicationLinks(), c.applicationLinks);
        expectNoOrphans(db);
        // Back to the fixture for the next case.
        db.exec("delete from app__app_pakke_ver_kpl; delete from app__pakke_versjonar_kopling; "
                "delete from app__app_versjonar; delete from app__applikasjon; "
                "delete from app__viewer_tabell where viewer_id in ('TOnlyA', 'TShared'); "
                "delete from app__viewer_pakke where viewer_id in ('TOnlyA', 'TShared'); "
                "delete from app__viewer where viewer_id in ('TOnlyA', 'TShared'); "
                "delete from app__pakke_versjonar; "
                "delete from app__pakke where pakke_id in ('A.SO', 'B.SO')");
        // Refills the fixture so every case starts from the same three versions and links.
        db.exec(QString::fromUtf8(kFixture));
    }
}

TEST_F(VersionTablesFixture, AFailedDeleteLeavesEverythingAsItWas)
{
    // A snapshot of every fixture text, used to show that the failed deletes below change none of
    // them.
    const QString before =
        packages() + versions() + requirements() + applicationLinks() + viewers();

    // Refused by the server: an ordinary user may not write.
    auto bruker = connectedSession(db, QStringLiteral("kav_bruker"));
    try {
        // kav_bruker may not write, so the server refuses with a privilege error. If no exception
        // comes, ADD_FAILURE marks the test failed and lets it go on.
        KavDeletePackage(*bruker, QStringLiteral("A.SO"));
        ADD_FAILURE() << "an ordinary user deleted a package";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.kind(), DbErrorKind::Privilege) << e.message().toStdString();
    }
    // The bruker session had no transaction before the call, so the one the helper opened must be
    // rolled back, not left open.
    EXPECT_FALSE(bruker->inTransaction()) << "the step's own transaction is rolled back";

    // A failure halfway (the package row is held by a row the step does not
    // know): the statements before it are undone, earlier work is kept.
    db.exec("create table kav_metadata.hold_pakke (pakke_id text references app__pakke); "
            "insert into kav_metadata.hold_pakke values ('A.SO'); "
            "grant select on kav_metadata.hold_pakke to kav_admin");
    // This update opens the admin transaction before the delete. It stands for earlier work that a
    // failed delete must not undo.
    admin->execute(
        SqlStatement("update app__viewer set prioritet = 9 where viewer_id = 'TShared'"));
    // messageOf returns "<no error>" when the call does not throw. Here the hold_pakke row
    // referencing A.SO makes the package delete fail partway through.
    EXPECT_NE(messageOf([&] { KavDeletePackage(*admin, QStringLiteral("A.SO")); }), "<no error>");
    // The transaction opened by the update is still open, so the failure undid only the delete's
    // own statements.
    ASSERT_TRUE(admin->inTransaction());
    admin->commit();
    // After commit the fixture texts match the snapshot, while the earlier priority change (9) has
    // been kept.
    EXPECT_EQ(packages() + versions() + requirements() + applicationLinks() + viewers(), before);
    EXPECT_EQ(db.scalar("select prioritet from app__viewer where viewer_id = 'TShared'"), "9");
}

TEST_F(VersionTablesFixture, RecordingViewersLinksKnownOnesAndChangesNothingTheSecondTime)
{
    // A.SO names a viewer of its own, one B.SO holds already and a new one.
    EXPECT_EQ(KavRecordPackageViewers(*admin, QStringLiteral("B.SO"),
                                      QStringLiteral(" TShared ,TOnlyA, TNew,,")),
              QStringList({"TShared", "TOnlyA", "TNew"}));
    admin->commit();
    const QString once = viewers();
    // TNew is created with no tables, and TOnlyA, already known through A.SO, gains a link to
    // B.SO. TShared, which B.SO held already, is not linked twice.
    EXPECT_EQ(once, "TNew:B.SO:0 TOnlyA:A.SO:2 TOnlyA:B.SO:2 TShared:A.SO:2 TShared:B.SO:2");
    // A newly created viewer gets priority 1.
    EXPECT_EQ(db.scalar("select prioritet from app__viewer where viewer_id = 'TNew'"), "1");
    EXPECT_EQ(db.scalar("select prioritet from app__viewer where viewer_id = 'TShared'"), "7")
        << "a known viewer is linked as it is";
    // Recording viewers leaves the package row's own registration columns as they were.
    EXPECT_EQ(db.scalar("select reg_prosedyre || ' ' || katalog from app__pakke "
                        "where pakke_id = 'B.SO'"),
              "RegisterPackage {app}");

    // Recording the same names again must leave the viewer text exactly as after the first call.
    KavRecordPackageViewers(*admin, QStringLiteral("B.SO"), QStringLiteral("TShared,TOnlyA,TNew"));
    admin->commit();
    EXPECT_EQ(viewers(), once);

    // A viewer deleted on its own takes its tables and links along.
    KavDeleteViewer(*admin, QStringLiteral("TShared"));
    admin->commit();
    EXPECT_EQ(viewers(), "TNew:B.SO:0 TOnlyA:A.SO:2 TOnlyA:B.SO:2");
    expectNoOrphans(db);
}

// ---------------------------------------------------------------- the dialog

// The host as far as the package list needs it.
class FakeHost : public IKAVApplication, public IKAVViewerFactory
{
public:
    std::shared_ptr<IKAVPostOffice> GetPostOffice() override { return nullptr; }
    std::shared_ptr<IKAVMetaController> GetMetaController() override { return nullptr; }
    std::shared_ptr<IKAVMetaData> GetMetaData() override { return nullptr; }
    std::shared_ptr<IKavDirectoryController> GetDirectoryController() override { return nullptr; }
    IKAVViewerFactory &GetViewerFactory() override { return *this; }
    std::shared_ptr<IKav_DBregister> GetDBRegister() override { return nullptr; }
    std::shared_ptr<IKavDBServices> GetDBServices() override { return nullptr; }
    std::unique_ptr<PgSession> CreateSession() override { return nullptr; }
    bool RegisterOperationHandler(const QString &,
                                  const std::shared_ptr<IKavOperationHandler> &) override
    {
        return false;
    }
    void LogonSession(PgSession &) override {}
    void AddIdleHandler(const TKavIdleEvent &) override {}
    void RemoveIdleHandler(const TKavIdleEvent &) override {}
    IKAVObjectViewer *CreateViewer(QWidget *, const std::shared_ptr<IKAVMetaControllerEx> &, int,
                                   const QString &) override
    {
        return nullptr;
    }
    std::shared_ptr<void> GetViewerService(int) override { return nullptr; }
    void RegisterViewers() override {}
    void UnRegisterViewers() override {}
};

// Each test gets a fresh temporary folder holding a copy of the probe named kav_probe. The
// registry is cut to the generic viewer, and open() builds a session, a version control and a
// shown dialog for a given database user.
class DialogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db.exec(QString::fromUtf8(kGenericOnly));
        ASSERT_TRUE(folder.isValid());
        exe = folder.filePath(QStringLiteral("kav_probe"));
        // The version control is pointed at this copy, so registration and the updater lookup both
        // work inside the temporary folder.
        ASSERT_TRUE(QFile::copy(kProbe, exe));
        // The registry as these tests know it: the generic viewer's package
        // alone. The demo's other viewers and their packages go.
        db.exec(QStringLiteral(
            "delete from kav_metadata.app__viewer where viewer_id <> 'TKavGenericViewer'; "
            "delete from kav_metadata.app__pakke p where pakke_id <> 'KAVGENERICVIEWER.BPL' "
            "and not exists (select 1 from kav_metadata.app__pakke_versjonar v "
            "where v.pakke_id = p.pakke_id)"));
    }

    // A dialog over a version control for the executable copy, on a session
    // of `User`.
    std::unique_ptr<TVersionControlDlg> open(const QString &User)
    {
        // The session is set on the control before the dialog is built, since the constructor
        // fails on a control without a session (see the first dialog test). Control and session
        // are fixture members, so they outlive the dialog a test holds, which is given a raw
        // pointer to the control.
        session = connectedSession(db, User);
        control = std::make_unique<TKavModuleVersionControl>();
        control->SetExecutablePath(exe);
        control->SetSession(session.get());
        auto dialog = std::make_unique<TVersionControlDlg>(nullptr, control.get());
        dialog->show();
        return dialog;
    }

    static QPushButton *button(TVersionControlDlg &Dialog, const char *Name)
    {
        // Looks the button up by object name. A missing button adds a failure that names it, and
        // then returns null.
        auto *b = Dialog.findChild<QPushButton *>(QString::fromLatin1(Name));
        EXPECT_TRUE(b) << Name;
        return b;
    }

    static QStringList column(const TVersionControlDlg &Dialog, DataSet *Data, const char *Field)
    {
        KavGrid *grid = Dialog.GridOf(Data);
        EXPECT_TRUE(grid);
        QStringList out;
        if (!grid)
            return out;
        const KavGridColumn *c = grid->columnByFieldName(QString::fromLatin1(Field));
        EXPECT_TRUE(c) << Field;
        for (int row : grid->shownDataSetRows())
            out << grid->displayText(row, c);
        return out;
    }

    // Acts like a click on a navigator button, after asserting that the button is enabled. An
    // ASSERT here returns only from this helper, not from the calling test.
    static void trigger(TVersionControlDlg &Dialog, DataSet *Data, DataSetNavigator::Button Which)
    {
        DataSetNavigator *navigator = Dialog.NavigatorOf(Data);
        ASSERT_TRUE(navigator);
        QAction *action = navigator->action(Which);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }

    // Focuses the first shown row whose field text equals Value and passes on focusDataSetRow's
    // result. It returns false when no row matches. Moving the cursor is what makes dependent data
    // sets, such as a package's versions, follow.
    static bool focus(TVersionControlDlg &Dialog, DataSet *Data, const char *Field,
                      const QString &Value)
    {
        KavGrid *grid = Dialog.GridOf(Data);
        const KavGridColumn *c = grid->columnByFieldName(QString::fromLatin1(Field));
        for (int row : grid->shownDataSetRows())
            if (grid->displayText(row, c) == Value)
                return grid->focusDataSetRow(row);
        return false;
    }

    TestDatabase db;
    QTemporaryDir folder;
    QString exe;
    std::unique_ptr<PgSession> session;
    std::unique_ptr<TKavModuleVersionControl> control;
};

TEST_F(DialogFixture, TheDialogNeedsAVersionControl)
{
    // A dialog built without a version control throws with this exact message. One built on a
    // control that has no session also throws, with a message not pinned down here.
    EXPECT_EQ(messageOf([] { TVersionControlDlg dialog(nullptr); }),
              "Versjonskontroll initialisert med feil constructor");
    TKavModuleVersionControl noSession;
    EXPECT_NE(messageOf([&] { TVersionControlDlg dialog(nullptr, &noSession); }), "<no error>");
}

TEST_F(DialogFixture, AnAdministratorRegistersTheProgramAndEditsItsVersions)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    auto dialog = open(QStringLiteral("kav_admin"));
    EXPECT_EQ(dialog->windowTitle(), "Applikasjonsvedlikahald");
    ASSERT_EQ(dialog->Pages()->count(), 3);
    EXPECT_EQ(dialog->Pages()->tabText(0), "Applikasjon");
    EXPECT_EQ(dialog->Pages()->tabText(1), "Pakker");
    EXPECT_EQ(dialog->Pages()->tabText(2), "Framvisarar");
    // Nothing has been registered yet, so the application list starts empty, while the viewer page
    // already lists the generic viewer.
    EXPECT_TRUE(column(*dialog, dialog->ApplicationDataSet(), "app_id").isEmpty());
    EXPECT_TRUE(
        column(*dialog, dialog->ViewerDataSet(), "viewer_namn").contains("TKavGenericViewer"));

    // Queues the answer for the next message box. presenter->shown records every message the
    // dialog shows.
    presenter->answer(0);
    // Registers the executable copy, reading its version from the file. The version text shown
    // below comes from that read.
    button(*dialog, "btnRegisterApplication")->click();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).text, "Registrering av moduler er utført");
    EXPECT_FALSE(session->inTransaction()) << "the registration is committed";
    EXPECT_EQ(column(*dialog, dialog->ApplicationDataSet(), "app_id"), QStringList({"KAV_PROBE"}));
    EXPECT_EQ(column(*dialog, dialog->ApplicationDataSet(), "versjon_tekst"),
              QStringList({"2.1.0.5"}));

    // The same version again: the error is shown and nothing is left pending.
    presenter->answer(0);
    button(*dialog, "btnRegisterApplication")->click();
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(presenter->shown.at(1).text, "Denne versjonen av kav_probe er allereie registrert");
    // A refused second registration must not leave statements pending on the session.
    EXPECT_FALSE(session->hasUncommittedWork());

    // The access role is typed into the grid and posted (and committed).
    KavGrid *grid = dialog->GridOf(dialog->ApplicationDataSet());
    // Column 2 is the column holding the read role, as the database check after the post shows.
    // Setting it through the view's model stands in for typing into the cell.
    const QModelIndex role = grid->indexOfDataSetRow(0).siblingAtColumn(2);
    ASSERT_TRUE(grid->view()->model()->setData(role, QStringLiteral("kav_les"), Qt::EditRole));
    trigger(*dialog, dialog->ApplicationDataSet(), DataSetNavigator::Post);
    EXPECT_EQ(db.scalar("select \"ktrl#les_rolle\" from app__app_versjonar"), "kav_les");
    EXPECT_FALSE(session->hasUncommittedWork());

    // Versions are never added.
    EXPECT_EQ(messageOf([&] { dialog->ApplicationDataSet()->append(); }),
              "Du kan ikke legge til eller fjerne rader");
    EXPECT_FALSE(dialog->NavigatorOf(dialog->ApplicationDataSet())
                     ->action(DataSetNavigator::Insert)
                     ->isVisible());

    // Deleting the version.
    trigger(*dialog, dialog->ApplicationDataSet(), DataSetNavigator::Delete);
    EXPECT_EQ(db.scalar("select count(*) from app__app_versjonar"), "0");
    EXPECT_TRUE(column(*dialog, dialog->ApplicationDataSet(), "app_id").isEmpty());
    expectNoOrphans(db);
    // Every queued answer must have been used, so no expected message went unshown.
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(DialogFixture, RegisteringPackagesRecordsTheViewersOfTheRegisteredPackageOnly)
{
    // The package the program registered at start-up under the entry name
    // KAVGenericViewer.bpl holds the demo's viewer and one more.
    FakeHost host;
    // The viewer definitions start with no viewer list. A loaded package named
    // KAVGenericViewer.bpl, holding two viewers whose factories build nothing, is then added to
    // the loadable package list.
    InitializeViewerDefinitions(host, QStringList());
    auto package = std::make_shared<TKavDynamicLoadPackage>();
    auto none = [](QWidget *, TKAV_MetaController *, int) -> IKAVObjectViewer * { return nullptr; };
    package->AddViewer({QStringLiteral("TKavGenericViewer"), none});
    package->AddViewer({QStringLiteral("TKavProbeViewer"), none});
    KavLoadablePackageList().Add(
        std::make_unique<TKavLoadablePackage>(QStringLiteral("KAVGenericViewer.bpl"), package));
    struct Cleanup
    {
        // Runs FinalizeViewerDefinitions when the test body leaves, including when an ASSERT
        // returns early, so the global definitions do not outlast the test.
        ~Cleanup() { FinalizeViewerDefinitions(); }
    } cleanup;

    // Both files are copies of the probe and so carry the same version. Only the one named like
    // the loaded package has viewer names the program knows, while other.so draws the "no viewer
    // names" message.
    const QString registered = folder.filePath(QStringLiteral("KAVGenericViewer.bpl"));
    const QString other = folder.filePath(QStringLiteral("other.so"));
    ASSERT_TRUE(QFile::copy(kProbe, registered));
    ASSERT_TRUE(QFile::copy(kProbe, other));

    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    auto dialog = open(QStringLiteral("kav_admin"));
    QStringList offered;
    // Stands in for the file dialog. It records the start folder and filter it is given and
    // returns both files.
    dialog->SetFileChooser(
        [&](QWidget *, const QString &, const QString &Start, const QString &Filter) {
            offered << Start << Filter;
            return QStringList({registered, other});
        });
    // Two answers are queued: one for the warning about other.so and one for the completion
    // message.
    presenter->answer(0).answer(0);
    button(*dialog, "btnRegisterPackages")->click();
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_TRUE(presenter->shown.at(0).text.contains("Fann ingen framvisarnamn for [other.so]"))
        << presenter->shown.at(0).text.toStdString();
    EXPECT_EQ(presenter->shown.at(1).text, "Registrering av moduler er utført");
    EXPECT_TRUE(offered.value(1).contains("*.so"));

    EXPECT_EQ(rowsOf(db, "select pakke_id || ':' || versjon from app__pakke_versjonar"),
              QString("KAVGENERICVIEWER.BPL:%1 OTHER.SO:%1")
                  .arg((qint64(2) << 48) + (qint64(1) << 32) + 5));
    // Only the package the program has loaded gets viewer links. other.so is registered as a
    // version but gets no viewers.
    EXPECT_EQ(rowsOf(db, "select viewer_id || ':' || pakke_id from app__viewer_pakke"),
              "TKavGenericViewer:KAVGENERICVIEWER.BPL TKavProbeViewer:KAVGENERICVIEWER.BPL");
    // The generic viewer, which already existed, plus TKavProbeViewer, which is new.
    EXPECT_EQ(db.scalar("select count(*) from app__viewer"), "2");
    EXPECT_FALSE(session->inTransaction());

    // The package list: with viewers, or every package.
    EXPECT_EQ(column(*dialog, dialog->PackagesDataSet(), "pakke_id"),
              QStringList({"KAVGENERICVIEWER.BPL"}));
    dialog->findChild<QRadioButton *>("rbAllPackages")->click();
    EXPECT_EQ(column(*dialog, dialog->PackagesDataSet(), "pakke_id"),
              QStringList({"KAVGENERICVIEWER.BPL", "OTHER.SO"}));
    // Focusing OTHER.SO switches the version list to its single version.
    ASSERT_TRUE(focus(*dialog, dialog->PackagesDataSet(), "pakke_id", "OTHER.SO"));
    EXPECT_EQ(column(*dialog, dialog->PackageVersionDataSet(), "versjon_tekst"),
              QStringList({"2.1.0.5"}));

    // The next choice starts in the folder of the files chosen.
    presenter->answer(0);
    // The second chooser records only its start folder, which must be the folder the previous
    // files came from.
    dialog->SetFileChooser([&](QWidget *, const QString &, const QString &Start, const QString &) {
        offered << Start;
        return QStringList({registered});
    });
    button(*dialog, "btnRegisterPackages")->click();
    EXPECT_EQ(offered.last(), folder.path());
    // The package's viewers are recorded already, so the count stays at two.
    EXPECT_EQ(db.scalar("select count(*) from app__viewer_pakke"), "2")
        << "a package whose viewers are recorded changes nothing";
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(DialogFixture, DeletingAPackageOrAViewerFromTheDialogLeavesNoOrphans)
{
    // Adds the fixture, so the list of packages with viewers holds A.SO, B.SO and the generic
    // package.
    db.exec(QString::fromUtf8(kFixture));
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    auto dialog = open(QStringLiteral("kav_admin"));
    EXPECT_EQ(column(*dialog, dialog->PackagesDataSet(), "pakke_id"),
              QStringList({"A.SO", "B.SO", "KAVGENERICVIEWER.BPL"}));

    // A package the server will not let go (a row elsewhere names it): the
    // error is shown, the row stays, and nothing is left locked or pending.
    db.exec("create table kav_metadata.hold_pakke (pakke_id text references app__pakke); "
            "insert into kav_metadata.hold_pakke values ('B.SO')");
    ASSERT_TRUE(focus(*dialog, dialog->PackagesDataSet(), "pakke_id", "B.SO"));
    presenter->answer(0);
    trigger(*dialog, dialog->PackagesDataSet(), DataSetNavigator::Delete);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).type, TMsgDlgType::mtError);
    // After the refusal there is no open transaction, B.SO is still listed, and TShared's link to
    // it is intact.
    EXPECT_FALSE(session->inTransaction());
    EXPECT_EQ(column(*dialog, dialog->PackagesDataSet(), "pakke_id"),
              QStringList({"A.SO", "B.SO", "KAVGENERICVIEWER.BPL"}));
    EXPECT_EQ(db.scalar("select count(*) from app__viewer_pakke where pakke_id = 'B.SO'"), "1");
    // Clearing the shown messages makes the later index checks start from 0 again.
    presenter->shown.clear();

    // A package whose viewer another package shares.
    ASSERT_TRUE(focus(*dialog, dialog->PackagesDataSet(), "pakke_id", "A.SO"));
    // A.SO's versions are listed newest first.
    EXPECT_EQ(column(*dialog, dialog->PackageVersionDataSet(), "versjon_tekst"),
              QStringList({"0.0.0.2", "0.0.0.1"}));
    trigger(*dialog, dialog->PackagesDataSet(), DataSetNavigator::Delete);
    EXPECT_EQ(db.scalar("select count(*) from app__pakke where pakke_id = 'A.SO'"), "0");
    // TShared is still held by B.SO, so its two table rows stay. TOnlyA, held only by A.SO, goes.
    EXPECT_EQ(db.scalar("select count(*) from app__viewer_tabell where viewer_id = 'TShared'"),
              "2");
    EXPECT_EQ(db.scalar("select count(*) from app__viewer where viewer_id = 'TOnlyA'"), "0");
    expectNoOrphans(db);
    EXPECT_FALSE(session->hasUncommittedWork());

    // The package list is not typed into.
    EXPECT_EQ(messageOf([&] { dialog->PackagesDataSet()->append(); }),
              "Du kan ikke legge til eller fjerne rader");

    // A viewer on its page: added (its id is its name), given a table, deleted.
    button(*dialog, "btnRefresh")->click();
    trigger(*dialog, dialog->ViewerDataSet(), DataSetNavigator::Insert);
    DataSet *viewers = dialog->ViewerDataSet();
    viewers->fieldByName("viewer_namn")->setValue(QStringLiteral("TAdded"));
    // 100 lies outside the allowed priority range, so the post is refused with the message below
    // and the row is left for correction.
    viewers->fieldByName("prioritet")->setValue(100);
    presenter->answer(0);
    trigger(*dialog, viewers, DataSetNavigator::Post);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).text, "Prioriteten må vere mellom 1 og 99");
    viewers->fieldByName("prioritet")->setValue(3);
    trigger(*dialog, viewers, DataSetNavigator::Post);
    // The new viewer's id equals its name, and the corrected priority 3 is what was stored.
    EXPECT_EQ(db.scalar("select viewer_id || ':' || prioritet from app__viewer "
                        "where viewer_namn = 'TAdded'"),
              "TAdded:3");
    ASSERT_TRUE(focus(*dialog, viewers, "viewer_namn", "TAdded"));
    // Inserts a table row under the viewer focused just before.
    trigger(*dialog, dialog->ViewerTableDataSet(), DataSetNavigator::Insert);
    // The table is chosen by its name.
    const QString table = db.scalar("select min(tabell_id) from skjema__tabell");
    // The chooser lists tables as "schema - name". This builds the text for the lowest tabell_id,
    // for example "kav - person" (made-up names), to look it up by.
    const QString tableText =
        db.scalar("select skjema || ' - ' || navn from skjema__tabell where tabell_id = " + table);
    QComboBox *chooser = dialog->LookupChooserOf(dialog->ViewerTableDataSet());
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(chooser->isEnabled());
    const int choice = chooser->findText(tableText);
    ASSERT_GE(choice, 0) << tableText.toStdString();
    chooser->setCurrentIndex(choice);
    // setCurrentIndex alone does not emit activated in Qt, which emits it only on user choice. The
    // signal is sent by hand so the dialog writes tabell_id into the row.
    emit chooser->activated(choice);
    EXPECT_EQ(dialog->ViewerTableDataSet()->fieldByName("tabell_id")->asString(), table);
    trigger(*dialog, dialog->ViewerTableDataSet(), DataSetNavigator::Post);
    EXPECT_EQ(db.scalar("select tabell_id from app__viewer_tabell where viewer_id = 'TAdded'"),
              table);
    // A role longer than the column takes: the row was locked for the write,
    // and the refused write leaves neither the lock nor a transaction.
    {
        KavGrid *grid = dialog->GridOf(dialog->ViewerTableDataSet());
        // A 200-character role is longer than the column takes, so the server refuses the post and
        // a second message is shown.
        ASSERT_TRUE(grid->view()->model()->setData(grid->indexOfDataSetRow(0).siblingAtColumn(2),
                                                   QString(200, QLatin1Char('r')), Qt::EditRole));
        presenter->answer(0);
        trigger(*dialog, dialog->ViewerTableDataSet(), DataSetNavigator::Post);
        ASSERT_EQ(presenter->shown.size(), 2);
        EXPECT_FALSE(session->inTransaction());
        // Discards the refused edit, so the row is back to its stored values before the refresh.
        trigger(*dialog, dialog->ViewerTableDataSet(), DataSetNavigator::Cancel);
    }
    button(*dialog, "btnRefresh")->click();
    ASSERT_TRUE(focus(*dialog, viewers, "viewer_namn", "TAdded"));
    // After a reload, the viewer's table row shows the chosen table's text.
    EXPECT_EQ(column(*dialog, dialog->ViewerTableDataSet(), "tabell"), QStringList({tableText}));
    EXPECT_EQ(chooser->currentText(), tableText) << "the chooser follows the row";
    // A table's viewers name theirs the same way.
    ASSERT_TRUE(dialog->TableDataSet()->locate(QStringLiteral("tabell_id"), {table.toInt()}));
    EXPECT_TRUE(column(*dialog, dialog->TableViewerDataSet(), "framvisar").contains("TAdded"));
    // The shared viewer, deleted on its own, goes with its tables and links.
    ASSERT_TRUE(focus(*dialog, viewers, "viewer_namn", "TShared"));
    // TShared is deleted from the viewer page, taking its links to B.SO and its table rows along.
    trigger(*dialog, viewers, DataSetNavigator::Delete);
    EXPECT_EQ(db.scalar("select count(*) from app__viewer_pakke where viewer_id = 'TShared'"), "0");
    // TAdded has no package: the only viewer without one, as made here.
    EXPECT_EQ(db.scalar(QString::fromUtf8(kOrphans[2])), "1");
    EXPECT_EQ(db.scalar(QString::fromUtf8(kOrphans[0])), "0");
    EXPECT_EQ(db.scalar(QString::fromUtf8(kOrphans[1])), "0");
    EXPECT_FALSE(session->hasUncommittedWork());
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(DialogFixture, AnOrdinaryUserReadsAndTheServerRefusesEveryWrite)
{
    db.exec(QString::fromUtf8(kFixture));
    // A snapshot of package ids, viewer ids and version read roles, which must be unchanged after
    // every refused write.
    const QString before = rowsOf(db, "select pakke_id from app__pakke") +
                           rowsOf(db, "select viewer_id from app__viewer") +
                           rowsOf(db, "select \"ktrl#les_rolle\" from app__pakke_versjonar");
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    auto dialog = open(QStringLiteral("kav_bruker"));
    // kav_bruker can read: all three packages are listed.
    EXPECT_EQ(column(*dialog, dialog->PackagesDataSet(), "pakke_id").size(), 3);

    // Each case performs one write through the dialog. The server must refuse it, and the dialog
    // must show exactly one error message.
    struct Case
    {
        const char *what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"delete a package",
         [&] {
             ASSERT_TRUE(focus(*dialog, dialog->PackagesDataSet(), "pakke_id", "A.SO"));
             // The delete acts on whichever row is current. The version case after this one acts
             // on the current version row of the package focused here.
             trigger(*dialog, dialog->PackagesDataSet(), DataSetNavigator::Delete);
         }},
        {"delete a package version",
         [&] { trigger(*dialog, dialog->PackageVersionDataSet(), DataSetNavigator::Delete); }},
        {"change a version's role",
         [&] {
             KavGrid *grid = dialog->GridOf(dialog->PackageVersionDataSet());
             grid->view()->model()->setData(grid->indexOfDataSetRow(0).siblingAtColumn(2),
                                            QStringLiteral("kav_les"), Qt::EditRole);
             trigger(*dialog, dialog->PackageVersionDataSet(), DataSetNavigator::Post);
             // The refused post leaves the edit behind. Cancelling it keeps the next case from
             // starting on a pending edit.
             dialog->PackageVersionDataSet()->cancel();
         }},
        {"delete a viewer",
         [&] {
             ASSERT_TRUE(focus(*dialog, dialog->ViewerDataSet(), "viewer_namn", "TOnlyA"));
             trigger(*dialog, dialog->ViewerDataSet(), DataSetNavigator::Delete);
         }},
        {"add a viewer",
         [&] {
             trigger(*dialog, dialog->ViewerDataSet(), DataSetNavigator::Insert);
             dialog->ViewerDataSet()->fieldByName("viewer_namn")->setValue(QStringLiteral("TX"));
             trigger(*dialog, dialog->ViewerDataSet(), DataSetNavigator::Post);
             // Discards the refused insert, as in the role case.
             dialog->ViewerDataSet()->cancel();
         }},
        {"register the program", [&] { button(*dialog, "btnRegisterApplication")->click(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        presenter->shown.clear();
        // One answer is queued per case for the single expected refusal message.
        presenter->answer(0);
        c.act();
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown.at(0).text.startsWith("Tenaren avviste endringa"))
            << presenter->shown.at(0).text.toStdString();
        EXPECT_EQ(presenter->shown.at(0).type, TMsgDlgType::mtError);
        // A refused write leaves nothing pending on the session.
        EXPECT_FALSE(session->hasUncommittedWork());
    }
    // None of the six refused writes changed a row.
    EXPECT_EQ(rowsOf(db, "select pakke_id from app__pakke") +
                  rowsOf(db, "select viewer_id from app__viewer") +
                  rowsOf(db, "select \"ktrl#les_rolle\" from app__pakke_versjonar"),
              before);
}

// "Synkroniser pakker" with an updater beside the program: the updater is
// started on an instruction file that restarts this program with the logon
// "-u user/@database" (no password), and the program would then end.
TEST_F(DialogFixture, SynchronisingRestartsThroughTheUpdaterWithTheLogonWithoutItsPassword)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    // An updater that does nothing, so that the instructions stay to be read.
    const QString updater = folder.filePath(QStringLiteral("kav_updater"));
    // A copy of /bin/true, placed beside the program under the updater's name. It ends at once
    // without reading the instruction file, so the file is still there to be checked.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), updater));
    ASSERT_TRUE(
        QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner));
    auto dialog = open(QStringLiteral("kav_admin"));
    QString instructionFile;
    QByteArray instructions;
    // Replaces the program's exit. The hook gets the instruction file's path and reads the file
    // before the test goes on.
    control->SetExitHook([&](const QString &File) {
        instructionFile = File;
        QFile f(File);
        if (f.open(QIODevice::ReadOnly))
            instructions = f.readAll();
    });
    button(*dialog, "btnSynchronizePackages")->click();
    // A successful start shows no message.
    EXPECT_TRUE(presenter->shown.isEmpty());
    ASSERT_FALSE(instructionFile.isEmpty()) << "the program would not have ended";
    TKavUpdateInstructions read;
    QString error;
    // fromIniText parses the file, returning false and filling error when it cannot.
    ASSERT_TRUE(TKavUpdateInstructions::fromIniText(instructions, read, error))
        << error.toStdString();
    EXPECT_EQ(read.application, exe);
    // handle must be this process's id, the process the updater would wait on.
    EXPECT_EQ(read.handle, qint64(::getpid()));
    const qsizetype u = read.arguments.indexOf(QStringLiteral("-u"));
    ASSERT_GE(u, 0) << read.arguments.join(' ').toStdString();
    // The logon is "user/@database": the user name, with nothing where a password would go.
    EXPECT_EQ(read.arguments.value(u + 1), QStringLiteral("kav_admin/@") + db.logonDatabase());
    EXPECT_FALSE(instructions.contains("password"));
    // The file is removed here, since the exit hook replaced the path that would otherwise consume
    // it.
    KavRemoveInstructionFile(instructionFile);
}

TEST_F(DialogFixture, FolderSynchronisationAndTheMainWindowsEntry)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    auto dialog = open(QStringLiteral("kav_admin"));

    // "Velg...": the folder chosen is kept and shown; a cancel changes nothing.
    const QString initial = dialog->BplDirectoryText();
    EXPECT_EQ(initial, control->BplDirectory());
    const QString chosen = folder.filePath(QStringLiteral("pakker"));
    // Two directory choices are queued: a path, then a cancel (nullopt). directoryStarts records
    // the start folder each choice was offered.
    presenter->chooseDirectory(chosen).chooseDirectory(std::nullopt);
    button(*dialog, "btnChooseBplDirectory")->click();
    EXPECT_EQ(dialog->BplDirectoryText(), chosen);
    EXPECT_EQ(control->BplDirectory(), chosen);
    button(*dialog, "btnChooseBplDirectory")->click();
    EXPECT_EQ(dialog->BplDirectoryText(), chosen);
    // The first choice started at the initial folder, and the second at the folder just chosen.
    EXPECT_EQ(presenter->directoryStarts, QStringList({initial, chosen}));
    // A fresh control reads the chosen folder back from the settings.
    EXPECT_EQ(TKavModuleVersionControl().BplDirectory(), chosen) << "remembered in the settings";

    // "Synkroniser pakker" without an updater beside the program: the error
    // is shown and the program goes on.
    presenter->answer(0);
    // This test's temporary folder has no updater beside the program, so the restart fails with
    // this message and the exit hook is not needed.
    button(*dialog, "btnSynchronizePackages")->click();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).text, "Klarer ikke å starte programmet på nytt");

    // "OK" closes Execute with true.
    dialog->hide();
    whenModalShows([](QWidget *Modal) {
        if (QPushButton *ok = Modal->findChild<QPushButton *>("btnOK"))
            ok->click();
    });
    EXPECT_TRUE(dialog->Execute());

    // The main window's entry opens one dialog over the program's control.
    EXPECT_FALSE(KavModulesDialog());
    KavInstallModulesDialog();
    ASSERT_TRUE(KavModulesDialog());
    // The program-wide control gets this test's session for as long as the dialog runs.
    KavModuleVersionControl().SetSession(session.get());
    QWidget parent;
    TVersionControlDlg *first = nullptr;
    for (int i = 0; i < 2; ++i) {
        whenModalShows([&](QWidget *Modal) {
            auto *shown = qobject_cast<TVersionControlDlg *>(Modal);
            ASSERT_TRUE(shown);
            if (!first)
                first = shown;
            EXPECT_EQ(shown, first) << "the dialog is made once";
            shown->findChild<QPushButton *>("btnOK")->click();
        });
        // Opened twice, the dialog must be the same object both times.
        KavModulesDialog()(&parent);
    }
    EXPECT_TRUE(first);
    // The global dialog and the global control's session are reset, since the session is destroyed
    // with the fixture.
    KavSetModulesDialog(nullptr);
    KavModuleVersionControl().SetSession(nullptr);
}

} // namespace
