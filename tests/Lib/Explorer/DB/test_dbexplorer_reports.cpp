// Report entries of a saved-list directory, as the demo user kav_bruker sees
// them: read, moved (also by a drop on another directory) and deleted under
// the server's rules, and what the missing report service leaves of their
// operations and drops.

#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/KAV_ExplorerDBDrops.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelectionDrag.h"
#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "tests/Lib/Explorer/DB/DBExplorerFixture.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestSessions.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// A directory of the saved lists, reduced to its reports.
class ReportDirectory : public TKavDirectoryObject
{
public:
    // Fixes the directory's id, session and controller at construction, so `ReadContents` can use
    // them whenever the directory is read.
    ReportDirectory(int id, PgSession *session, TKAV_DOAMetaController *controller)
        : TKavDirectoryObject(QStringLiteral("Felles")), m_id(id), m_session(session),
          m_controller(controller)
    {}
    // Fills the directory through `KavReadDBReports` and keeps the first report it returns. `Done`
    // is set so the directory counts as read.
    void ReadContents(bool &Done) override
    {
        first = KavReadDBReports(this, m_id, m_session, m_controller);
        Done = true;
    }
    // Stays null until the contents are read; after that the tests compare it with the first entry
    // in the listed order.
    TKavDBReportObject *first = nullptr;

private:
    int m_id;
    PgSession *m_session;
    TKAV_DOAMetaController *m_controller;
};

// A report designer that notes what it is asked to do.
class NotingDesigner : public IKavReportTemplateService
{
public:
    void OpenTemplate(int ReportID) override { calls << QStringLiteral("open %1").arg(ReportID); }
    // Walks every row from `First` to `Eof` and records one line per call. For example, a screen
    // run of report 17 on rows 1 and 2 of table 101 gives "screen 17 101:1,101:2".
    void RunTemplate(int ReportID, const std::shared_ptr<IKavTableObjectIterator> &Objects,
                     bool ToScreen) override
    {
        QStringList rows;
        for (Objects->First(); !Objects->Eof(); Objects->Next())
            rows << QStringLiteral("%1:%2")
                        .arg(Objects->GetCurrentTable()->TableID())
                        .arg(Objects->GetCurrentID());
        calls << QStringLiteral("%1 %2 %3")
                     .arg(ToScreen ? "screen" : "print")
                     .arg(ReportID)
                     .arg(rows.join(','));
    }
    // Keeps the calls in the order they arrived, so the tests check the order too.
    QStringList calls;
};

// Plugs the designer in for one test.
struct PluggedDesigner
{
    // Plugs the designer in on construction and removes it on destruction, so code after the
    // enclosing block finds no designer again.
    explicit PluggedDesigner(std::shared_ptr<NotingDesigner> d) { KavSetReportTemplateService(d); }
    ~PluggedDesigner() { KavSetReportTemplateService(nullptr); }
};

// A list entry of the saved lists as a reader fills it.
std::unique_ptr<TKavDBSelectionObject> listOf(int tableId, const QString &shortcut)
{
    // The table id and shortcut type are set between `SetLoading(true)` and `SetLoading(false)`.
    // An empty shortcut type is what the cases below call a saved list.
    auto list = std::make_unique<TKavDBSelectionObject>();
    list->SetLoading(true);
    list->SetTableId(tableId);
    list->SetShortcutType(shortcut);
    list->SetLoading(false);
    return list;
}

class DBExplorerReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KavInstallDBExplorerDropReaders();
        // Adds three reports of another user. 'Ukjent tabell  ' names a table that does not exist,
        // and its trailing spaces come back trimmed as "Ukjent tabell". 'Bare lesbar' is the one
        // the tests treat as read-only. 'Privat' lies in directory 1, not directory 4.
        // "Gjenstandsliste" is not inserted here; it already exists in the test database.
        db.exec(
            "insert into kav_museum.rapporter__rapport (folder_id, item_name, skjema_navn, "
            "tabell_navn, usr, modus, gruppe_id) values "
            "(4, 'Ukjent tabell  ', 'KAV_MUSEUM', 'FINNES_IKKE', 'kav_admin', 4, 1), "
            "(4, 'Bare lesbar', 'KAV_MUSEUM', 'VIEW_MORLEND_MAGASINREVISJON', 'kav_admin', 3, 1), "
            "(1, 'Privat', 'KAV_MUSEUM', 'VIEW_MORLEND_MAGASINREVISJON', 'kav_admin', 0, null)");
        // The fixture is built after the insert and on the same database. The directory is handed
        // over to the controller, and the raw pointer kept here stays valid as long as the
        // controller lives.
        f = std::make_unique<DBExplorerFixture>(db);
        auto dir = std::make_unique<ReportDirectory>(4, f->session(), f->controller());
        directory = dir.get();
        controller.SetRootDirectory(std::move(dir));
        // The count's result is discarded; the call is made so the reports are in `Contents()`
        // before any test looks them up.
        directory->GetContentCount();
    }

    TKavDBReportObject *report(const QString &name) const
    {
        // Linear search by displayed name. The cast gives null for an entry that is not a report.
        for (TKavDirectoryContentObject *entry : directory->Contents())
            if (entry->GetName() == name)
                return dynamic_cast<TKavDBReportObject *>(entry);
        return nullptr;
    }
    QString folderOf(const QString &name) const
    {
        // Reads `folder_id` as text straight from the database. When no row matches, the result is
        // a null string, which is what the deletion test checks.
        return db.scalar("select folder_id from kav_museum.rapporter__rapport where item_name = '" +
                         name + "'");
    }
    std::unique_ptr<TKavTableObjectsDragObject> rowsOf(int tableId, const QStringList &ids)
    {
        auto drag = std::make_unique<TKavTableObjectsDragObject>(nullptr, f->table(tableId));
        *drag->GetObjectIDs() = ids;
        return drag;
    }

    // Members are destroyed in reverse order: the controller and its directory go first, then the
    // fixture, then the database.
    TestDatabase db;
    std::unique_ptr<DBExplorerFixture> f;
    TKavDirectoryController controller;
    ReportDirectory *directory = nullptr;
};

TEST_F(DBExplorerReports, ReadAsTheUserMaySeeThem)
{
    // Newest name first; the private report of another user is not seen.
    QStringList names;
    for (TKavDirectoryContentObject *entry : directory->Contents())
        names << entry->GetName();
    EXPECT_EQ(names, QStringList({"Ukjent tabell", "Gjenstandsliste", "Bare lesbar"}));
    EXPECT_EQ(directory->first, report("Ukjent tabell"));

    TKavDBReportObject *known = report("Gjenstandsliste");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->GetTableId(), 101);
    EXPECT_EQ(known->GetDirectoryId(), 4);
    // The report ID is the `item_id` of the row with the same name.
    EXPECT_EQ(QString::number(known->GetReportId()),
              db.scalar("select item_id from kav_museum.rapporter__rapport "
                        "where item_name = 'Gjenstandsliste'"));
    // A read report has finished loading and shows at least two sub-items.
    EXPECT_EQ(known->ImageIndex(), 8);
    EXPECT_FALSE(known->Loading());
    EXPECT_GE(known->SubItems().size(), 2);
    // A report whose table is unknown gets table id -1.
    EXPECT_EQ(report("Ukjent tabell")->GetTableId(), -1);

    QStringList ops;
    for (int i = 0; i < known->GetOperations()->Count(); ++i)
        ops << known->GetOperations()->Items(i)->Name + "=" +
                   known->GetOperations()->Items(i)->Caption;
    EXPECT_EQ(ops, QStringList({"KavDirectoryOperationOpen=Åpne", "=-",
                                "KavDirectoryOperationProperties=Egenskaper", "=-",
                                "KavDirectoryOperationDelete=Slett"}));
    EXPECT_TRUE(known->GetOperations()->Items(0)->Default);
}

TEST_F(DBExplorerReports, IdentityAndNameStayOutsideLoading)
{
    TKavDBReportObject *known = report("Gjenstandsliste");
    ASSERT_TRUE(known);
    const int id = known->GetReportId();
    struct Case
    {
        std::function<void()> set;
        QString error;
    };
    // Outside loading, changing the report ID or the table throws `EKavError` with a fixed
    // message; each lambda tries one of these changes.
    const Case cases[] = {{[&] { known->SetReportId(id + 1); }, "Kan ikke endre rapport-id"},
                          {[&] { known->SetTableId(111); }, "Kan ikke endre tabelltype"}};
    for (const Case &c : cases) {
        try {
            c.set();
            ADD_FAILURE() << "no error for " << c.error.toStdString();
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(), c.error);
        }
    }
    // Renaming is ignored without an error. After all three attempts the name, ID and table are
    // unchanged.
    known->SetName(QStringLiteral("Nytt navn"));
    EXPECT_EQ(known->GetName(), QStringLiteral("Gjenstandsliste"));
    EXPECT_EQ(known->GetReportId(), id);
    EXPECT_EQ(known->GetTableId(), 101);
}

TEST_F(DBExplorerReports, MovedWhereTheServerAllowsIt)
{
    TKavDBReportObject *known = report("Gjenstandsliste");
    ASSERT_TRUE(known);
    // A move is written to the database at once. The new folder is read back through the test
    // database's own connection.
    known->SetDirectoryId(2); // kav_bruker's own root
    EXPECT_EQ(known->GetDirectoryId(), 2);
    EXPECT_EQ(folderOf("Gjenstandsliste"), "2"); // committed: seen by another session

    // To the directory it is in: no statement (the server would refuse this one).
    TKavDBReportObject *readOnly = report("Bare lesbar");
    // Moving to the directory the report already occupies sends nothing and throws nothing.
    readOnly->SetDirectoryId(4);
    EXPECT_EQ(readOnly->GetDirectoryId(), 4);
}

TEST_F(DBExplorerReports, ARefusedMoveSaysSoAndTheReportKeepsItsPlace)
{
    struct Case
    {
        const char *what;
        QString report;
        int to;
    };
    // All three refusals give the same message. The entry keeps its directory id, its row stays in
    // folder 4, and it stays in the directory's contents.
    const Case cases[] = {
        {"the report may only be read", "Bare lesbar", 2},
        {"the target directory belongs to another user", "Gjenstandsliste", 1},
        {"no such directory", "Gjenstandsliste", 999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TKavDBReportObject *entry = report(c.report);
        ASSERT_TRUE(entry);
        try {
            entry->SetDirectoryId(c.to);
            ADD_FAILURE() << "moved";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Kan ikke flytte rapport"));
        }
        EXPECT_EQ(entry->GetDirectoryId(), 4);
        EXPECT_EQ(folderOf(c.report), "4");
        EXPECT_TRUE(directory->Contents().Contains(entry));
    }
    // The session goes on working after the refusals.
    report("Gjenstandsliste")->SetDirectoryId(6);
    EXPECT_EQ(folderOf("Gjenstandsliste"), "6");
}

TEST_F(DBExplorerReports, AMoveIntoADirectoryAnotherSessionDeletesIsRefusedAtOnce)
{
    // A directory of kav_bruker's own that another session deletes: while the
    // deletion is open the move is refused at once (a wait would last as long
    // as that session liked, and the short lock timeout would end it with
    // another error); once it is committed the move finds no directory.
    const QString doomed =
        db.scalar("insert into kav_museum.lister__katalog (forelder_id, namn, usr) "
                  "values (2, 'Snart borte', 'kav_bruker') returning katalog_id");
    auto deleter = connectedSession(db, TestDatabase::adminUser());
    // An admin session deletes the directory but does not commit. The transaction stays open and
    // keeps its lock on the row.
    deleter->execute("delete from kav_museum.lister__katalog where katalog_id = " + doomed);
    ASSERT_TRUE(deleter->inTransaction());
    // Bounds any wait for that lock to two seconds.
    f->session()->execute(QStringLiteral("set lock_timeout = '2s'"));

    TKavDBReportObject *entry = report("Gjenstandsliste");
    ASSERT_TRUE(entry);
    struct Case
    {
        const char *what;
        bool commitFirst;
        QString state;
    };
    // While the deletion is open, the move fails with PostgreSQL's lock-not-available state 55P03,
    // and the message names the directory "Snart borte". Once the deletion is committed, the move
    // gets the usual refusal, with no SQL state.
    const Case cases[] = {
        {"the deletion open", false, QStringLiteral("55P03")},
        {"the deletion committed", true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Commits only in the second case, so the first case still sees the deletion open.
        if (c.commitFirst)
            deleter->commit();
        // Starts as "moved", so a move that does not throw fails the comparison with either
        // expected state.
        QString state = QStringLiteral("moved");
        QString message;
        try {
            entry->SetDirectoryId(doomed.toInt());
        } catch (const DatabaseError &e) {
            state = e.sqlState();
            message = e.message();
        } catch (const EKavError &e) {
            state.clear();
            message = e.message();
        }
        EXPECT_EQ(state, c.state);
        EXPECT_TRUE(message.contains(c.state.isEmpty() ? QStringLiteral("Kan ikke flytte rapport")
                                                       : QStringLiteral("Snart borte")))
            << message.toStdString();
        EXPECT_EQ(entry->GetDirectoryId(), 4);
        EXPECT_EQ(folderOf("Gjenstandsliste"), "4");
    }
    // A timeout of 0 removes the limit again. The move to 2 that follows shows that the same
    // report still moves.
    f->session()->execute(QStringLiteral("set lock_timeout = 0"));
    report("Gjenstandsliste")->SetDirectoryId(2);
    EXPECT_EQ(folderOf("Gjenstandsliste"), "2");
}

// Dragged onto another saved-list directory of the explorer, a report is
// offered "Flytt" (alone or beside lists, never beside what only takes a
// shortcut) and moved there for good; what the server refuses to move
// says so and stays. A report is never taken back into its own directory.
TEST_F(DBExplorerReports, ADropOnAnotherDirectoryMovesAReport)
{
    KavInstallDBSelectionDragReader();
    // Clears the drag source reader when the test ends, also when an `ASSERT` ends it early.
    const auto noReader = qScopeGuard([] { KavSetDBDragSourceReader(nullptr); });
    TKavDBRootDirectoryObject root;
    root.SetMetaController(f->controller());
    root.SetSession(f->services());
    root.EnsureSubDirectories();
    // The saved lists are the root's second subdirectory. Directory 4 is the shared one the
    // reports were read from.
    auto *selection = dynamic_cast<TKavDBSelectionRootDirectoryObject *>(root.GetSubDirectory(1));
    ASSERT_TRUE(selection);
    TKavDBSelectionDirectoryObject *shared = selection->FindDirectory(4);
    TKavDBSelectionDirectoryObject *own = selection->FindDirectory(2); // kav_bruker's root
    ASSERT_TRUE(shared && own);
    // `CreateDirectory` returns the new directory's ID, which is then looked up. The result is a
    // fresh, empty target under kav_bruker's root.
    TKavDBSelectionDirectoryObject *target = selection->FindDirectory(own->CreateDirectory());
    ASSERT_TRUE(target);
    // Makes sure the directory's contents are read before searching by name; gives null when
    // nothing matches. The cast gives both returns the same type.
    auto named = [](TKavDirectoryObject *dir, const QString &name) {
        dir->EnsureContents();
        for (TKavDirectoryContentObject *entry : dir->Contents())
            if (entry->GetName() == name)
                return entry;
        return static_cast<TKavDirectoryContentObject *>(nullptr);
    };
    auto *moved = dynamic_cast<TKavDBReportObject *>(named(shared, "Gjenstandsliste"));
    auto *refused = dynamic_cast<TKavDBReportObject *>(named(shared, "Bare lesbar"));
    TKavDirectoryContentObject *list = named(own, "Mine gjenstander");
    ASSERT_TRUE(moved && refused && list);
    // A table entry that belongs to no directory, used here as an entry that can only be taken as
    // a shortcut.
    TKavDBSearchSystemDirectoryContentObject table;
    table.SetTableId(101);

    struct Case
    {
        const char *what;
        TKavDBSelectionDirectoryObject *onto;
        QList<TKavDirectoryContentObject *> entries;
        bool accepted;
        QStringList offered; // operation names
    };
    // A report alone or together with a list gets only the move. Next to a table entry, the drop
    // is accepted but nothing is offered. Onto its own directory, the report is refused.
    const Case cases[] = {
        {"a report", target, {moved}, true, {KavDirectoryOperationMove()}},
        {"a report and a list", target, {moved, list}, true, {KavDirectoryOperationMove()}},
        {"a report and a table entry", target, {moved, &table}, true, {}},
        {"a report onto its own directory", shared, {moved}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TKavDirectoryObjectDragObject drag(nullptr, TShiftState());
        drag.AddObjects(c.entries);
        EXPECT_EQ(c.onto->AcceptsDrop(&drag, {}), c.accepted);
        // Operations are only asked for when the drop is accepted.
        if (!c.accepted)
            continue;
        TKavDirectoryContentObjectList dropped;
        for (TKavDirectoryContentObject *entry : c.entries)
            dropped.Add(entry);
        TKavDirectoryOperations ops;
        c.onto->GetDropOperations(&ops, TKavDropped{&dropped, &drag}, {});
        QStringList offered;
        for (int i = 0; i < ops.Count(); ++i)
            offered << ops.Items(i)->Name;
        EXPECT_EQ(offered, c.offered);
        if (!offered.isEmpty()) {
            EXPECT_EQ(ops.Items(0)->Caption, QStringLiteral("Flytt"));
        }
    }

    // The report and the list go together, both for good.
    TKavDirectoryContentObjectList both;
    both.Add(moved);
    both.Add(list);
    TKavDirectoryOperation move(KavDirectoryOperationMove(), QStringLiteral("Flytt"));
    // Only the list of dropped entries is given, with no drag object. Both entries move to the
    // target in the database and in the tree, and no transaction is left open.
    target->ExecuteDropOperation(nullptr, &move, TKavDropped{&both, nullptr});
    const QString targetId = QString::number(target->GetDirectoryId());
    EXPECT_EQ(folderOf("Gjenstandsliste"), targetId);
    EXPECT_EQ(moved->GetDirectoryId(), target->GetDirectoryId());
    EXPECT_EQ(moved->Parent(), target);
    EXPECT_EQ(list->Parent(), target);
    EXPECT_FALSE(shared->Contents().Contains(moved));
    EXPECT_FALSE(f->session()->inTransaction());
    // Read again, the directories show the report where it went.
    shared->Reread();
    // After rereading, the report is found only in the target, and the new entry is again a
    // report.
    target->Reread();
    EXPECT_EQ(named(shared, "Gjenstandsliste"), nullptr);
    ASSERT_TRUE(named(target, "Gjenstandsliste"));
    EXPECT_TRUE(KavIsDBReport(named(target, "Gjenstandsliste")));

    // Another user's report that kav_bruker may only read stays where it is
    // (its entry is new: reports are read anew with their directory).
    refused = dynamic_cast<TKavDBReportObject *>(named(shared, "Bare lesbar"));
    ASSERT_TRUE(refused);
    TKavDirectoryContentObjectList readOnly;
    readOnly.Add(refused);
    try {
        // The refused move throws. Its row stays in folder 4, its entry stays under the shared
        // directory, and no transaction is left open.
        target->ExecuteDropOperation(nullptr, &move, TKavDropped{&readOnly, nullptr});
        ADD_FAILURE() << "moved";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Kan ikke flytte rapport"));
    }
    EXPECT_EQ(folderOf("Bare lesbar"), "4");
    EXPECT_EQ(refused->Parent(), shared);
    EXPECT_EQ(refused->GetDirectoryId(), 4);
    EXPECT_FALSE(f->session()->inTransaction());
}

TEST_F(DBExplorerReports, DeletedThroughTheDirectoryControllerUnderTheServersRules)
{
    TKavDBReportObject *readOnly = report("Bare lesbar");
    try {
        // The read-only report cannot be deleted. The same entry object stays in the directory,
        // and its row stays in folder 4.
        controller.DeleteObject(readOnly);
        ADD_FAILURE() << "deleted";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Kan ikke slette rapport"));
    }
    EXPECT_EQ(report("Bare lesbar"), readOnly);
    EXPECT_EQ(folderOf("Bare lesbar"), "4");

    // A successful delete returns true and removes the entry (two remain) and its database row, so
    // `folderOf` yields a null string.
    EXPECT_TRUE(controller.DeleteObject(report("Ukjent tabell")));
    EXPECT_EQ(report("Ukjent tabell"), nullptr);
    EXPECT_EQ(directory->Contents().Count(), 2);
    EXPECT_TRUE(folderOf("Ukjent tabell").isNull());
}

TEST_F(DBExplorerReports, OpeningAndDropsEndWithTheReportsBeingUnavailable)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    TKavDBReportObject *known = report("Gjenstandsliste");
    TKavDirectoryOperations *ops = known->GetOperations();
    // With no designer, Open (item 0) throws. Properties (item 2) shows a "not implemented"
    // message instead, and uses up the scripted answer 0.
    ASSERT_FALSE(KavReportTemplateService()); // nothing plugs a designer in

    try {
        known->ExecuteOperation(nullptr, ops->Items(0));
        ADD_FAILURE() << "opened";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Rapporter er ikke tilgjengelig i denne versjonen"));
    }
    presenter->answer(0);
    known->ExecuteOperation(nullptr, ops->Items(2));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Funksjonen er ikke implementert"));

    struct Case
    {
        const char *what;
        TKavDBReportObject *target;
        int table;
        QStringList ids;
        bool accepted;
    };
    // Only a drag of at least one row of the report's own table is accepted. A report whose table
    // is unknown (-1) takes no rows at all.
    const Case cases[] = {
        {"rows of the report's table", known, 101, {"1"}, true},
        {"no rows", known, 101, {}, false},
        {"rows of another table", known, 111, {"7"}, false},
        {"a report of an unknown table", report("Ukjent tabell"), 101, {"1"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto drag = rowsOf(c.table, c.ids);
        EXPECT_EQ(c.target->AcceptsDrop(drag.get(), {}), c.accepted);
    }
    TKavDragControlObject plain(nullptr);
    EXPECT_FALSE(known->AcceptsDrop(&plain, {}));

    auto drag = rowsOf(101, {"1"});
    TKavDirectoryOperations dropOps;
    known->GetDropOperations(&dropOps, TKavDropped{nullptr, drag.get()}, {});
    // Rows of the table are offered the screen run first and then the print run. Without a
    // designer, running either one throws.
    ASSERT_EQ(dropOps.Count(), 2);
    EXPECT_EQ(dropOps.Items(0)->Name, KavExplorerReportPrintPreview());
    EXPECT_EQ(dropOps.Items(0)->Caption, QStringLiteral("Skriv til skjerm"));
    EXPECT_EQ(dropOps.Items(1)->Name, KavExplorerReportPrint());
    EXPECT_EQ(dropOps.Items(1)->Caption, QStringLiteral("Skriv ..."));
    TKavDirectoryOperations none;
    known->GetDropOperations(&none, TKavDropped{nullptr, &plain}, {});
    EXPECT_EQ(none.Count(), 0);
    EXPECT_THROW(
        known->ExecuteDropOperation(nullptr, dropOps.Items(0), TKavDropped{nullptr, drag.get()}),
        EKavError);
}

TEST_F(DBExplorerReports, ASavedListOrListShortcutOfTheReportsTableMayBeDropped)
{
    TKavDBReportObject *known = report("Gjenstandsliste"); // table 101
    // Only an empty shortcut type (a saved list) or "LISTE" counts, and only for table 101. Two
    // entries at once are refused, so exactly one list may be dropped.
    auto saved = listOf(101, QString()), shortcut = listOf(101, "LISTE"),
         search = listOf(101, "SOKJESKJEMA"), folder = listOf(101, "KATALOG"),
         otherTable = listOf(111, QString()), gone = listOf(101, QString());
    TKavDirectoryContentObject plainEntry(QStringLiteral("Noe annet"));

    struct Case
    {
        const char *what;
        QList<TKavDirectoryContentObject *> entries;
        bool accepted;
    };
    const Case cases[] = {
        {"a saved list of the table", {saved.get()}, true},
        {"a list shortcut of the table", {shortcut.get()}, true},
        {"a search-form shortcut", {search.get()}, false},
        {"a directory shortcut", {folder.get()}, false},
        {"a list of another table", {otherTable.get()}, false},
        {"two lists", {saved.get(), shortcut.get()}, false},
        {"an entry that is no list", {&plainEntry}, false},
        {"a list that is gone", {gone.get()}, false},
    };
    // Kept before the loop because `gone.get()` is null after the reset.
    const TKavDirectoryContentObject *goneEntry = gone.get();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TKavDirectoryObjectDragObject drag(nullptr, TShiftState());
        drag.AddObjects(c.entries);
        // Only the last case holds the gone entry. It is destroyed after being added to the drag
        // and before `AcceptsDrop` is asked, and that drop is then refused.
        if (c.entries.contains(goneEntry))
            gone.reset();
        EXPECT_EQ(known->AcceptsDrop(&drag, {}), c.accepted);
    }

    TKavDirectoryContentObjectList dropped;
    dropped.Add(saved.get());
    TKavDirectoryOperations ops;
    known->GetDropOperations(&ops, TKavDropped{&dropped, nullptr}, {});
    // A dropped saved list is offered the same two runs. Running the second one without a designer
    // throws.
    ASSERT_EQ(ops.Count(), 2);
    EXPECT_THROW(known->ExecuteDropOperation(nullptr, ops.Items(1), TKavDropped{&dropped, nullptr}),
                 EKavError);
}

TEST_F(DBExplorerReports, APluggedInDesignerOpensAndRunsTheReport)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    TKavDBReportObject *known = report("Gjenstandsliste");
    const int id = known->GetReportId();
    auto designer = std::make_shared<NotingDesigner>();
    {
        PluggedDesigner plugged(designer);
        // With the designer plugged in, Open goes to `OpenTemplate`. Each drop operation goes to
        // `RunTemplate`: the screen run first, then the print run, each with rows 101:1 and 101:2.
        // No dialog is shown.
        known->ExecuteOperation(nullptr, known->GetOperations()->Items(0));

        auto drag = rowsOf(101, {"1", "2"});
        TKavDirectoryOperations dropOps;
        known->GetDropOperations(&dropOps, TKavDropped{nullptr, drag.get()}, {});
        ASSERT_EQ(dropOps.Count(), 2);
        for (int i = 0; i < dropOps.Count(); ++i)
            known->ExecuteDropOperation(nullptr, dropOps.Items(i),
                                        TKavDropped{nullptr, drag.get()});
    }
    EXPECT_EQ(designer->calls, QStringList({QStringLiteral("open %1").arg(id),
                                            QStringLiteral("screen %1 101:1,101:2").arg(id),
                                            QStringLiteral("print %1 101:1,101:2").arg(id)}));
    EXPECT_TRUE(presenter->shown.isEmpty());

    // Taken out again: back to the text.
    EXPECT_THROW(known->ExecuteOperation(nullptr, known->GetOperations()->Items(0)), EKavError);
    EXPECT_EQ(designer->calls.size(), 3);
}

} // namespace
