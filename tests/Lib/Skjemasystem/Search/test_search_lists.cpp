// The search window as a list window on a fresh demo database: opening
// saved lists of each kind, the clipboard, removing and adding rows, drag
// and drop of rows and of the search, the operations on a drop and on chosen
// rows, and saving into lists through the explorer's actions (fakes here).

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Lib/Skjemasystem/Clipboard/Kav_ClipBrd.h"
#include "Lib/Skjemasystem/Control/KAV_OperationMenus.h"
#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Table ids as the metadata numbers them. Lists, clipboard objects, drag objects and operation
// rows below all carry one of them to say which table their ids belong to.
constexpr int kPlaces = 111;   // STED, key stedid
constexpr int kRevision = 101; // the storage revision view

// The handle of an entry that is not a list (a directory, say).
class NotAList : public IKavDirectoryContentObject
{
public:
    TKavDirectoryContentObject *GetContentObject() override { return nullptr; }
    void Detach() override {}
    // It counts as valid, so in the save-in-object case below only its not being an IKavDBList
    // sets it apart; for it the action keeps whatever enabled state it had.
    bool IsValid() const override { return true; }
};

// A saved list: its row in memory, its members in LISTER__LISTEDATA (where
// the window's search of a plain list reads them). Failures are shown once
// and answered false, as the explorer's lists do.
class TableList : public IKavDBList, public IKavDirectoryContentObject
{
public:
    // Standing alone, the handle has no entry of the tree behind it.
    TKavDirectoryContentObject *GetContentObject() override { return nullptr; }
    void Detach() override {}
    bool IsValid() const override { return true; }
    // The kind chooses how the window reads the list, as the opening test shows: 0 reads the
    // members from LISTER__LISTEDATA, 1 runs the SQL in query, 2 reads query as a stored XML
    // search. The database is held by reference and must outlive the list; the fixture's db does.
    TableList(const TestDatabase &db, int id, int tableId, quint8 kind, QString name,
              QString query = QString())
        : m_db(db), m_id(id), m_tableId(tableId), m_kind(kind), m_name(std::move(name)),
          m_query(std::move(query))
    {}
    QString GetComment() const override { return {}; }
    IKavTableObjectIteratorPtr GetObjectIterator() override { return nullptr; }
    QString GetObjectIDsSQLQuery() const override { return {}; }
    int GetListId() const override { return m_id; }
    QString GetName() const override { return m_name; }
    QString GetQuery() const override { return m_query; }
    int GetTableId() const override { return m_tableId; }
    quint8 GetListKind() const override { return m_kind; }
    bool GetWriteable() const override { return writeable; }
    // Counted so a test can tell whether a save took the path that stores a search rather than the
    // one that adds rows.
    void SetQuery(const QString &Query) override
    {
        m_query = Query;
        ++queriesSet;
    }
    // Deletes one LISTER__LISTEDATA row per id. Each id goes through toLongLong, so the statement
    // only ever gets a number. With failRemove set, the information message reaches the scripted
    // presenter, and the caller sees false with no row touched.
    bool RemoveObject(int TableID, const QStringList &IDs) override
    {
        if (failRemove) {
            L1ShowInformation(QStringLiteral("kunne ikke ta ut"));
            return false;
        }
        for (const QString &id : IDs)
            m_db.exec(QStringLiteral("delete from kav_museum.lister__listedata where liste_id = %1 "
                                     "and tabell_id = %2 and objekt_id = %3")
                          .arg(m_id)
                          .arg(TableID)
                          .arg(id.toLongLong()));
        return true;
    }
    // Every call is recorded before anything else, so a test can count attempts even on a list
    // that refuses them, as the Shift test does when it expects three calls.
    bool AddObjects(int TableID, const QStringList &IDs, QStringList *Added) override
    {
        addCalls << IDs.join(QLatin1Char(','));
        addTables << TableID;
        if (failAdd) {
            L1ShowInformation(QStringLiteral("kunne ikke legge til"));
            return false;
        }
        for (const QString &id : IDs) {
            // When the insert conflicts with a member already there, "on conflict do nothing"
            // returns no row and the scalar is empty, so Added gets only ids that are new. This is
            // why a second paste of the same rows adds nothing.
            const QString inserted = m_db.scalar(
                QStringLiteral("insert into kav_museum.lister__listedata (liste_id, tabell_id, "
                               "objekt_id) values (%1, %2, %3) on conflict do nothing "
                               "returning objekt_id")
                    .arg(m_id)
                    .arg(TableID)
                    .arg(id.toLongLong()));
            if (!inserted.isEmpty() && Added)
                Added->append(inserted);
        }
        return true;
    }
    // The members as the database holds them, ordered by numeric id. An empty scalar means the
    // list has no rows and gives an empty list rather than one empty string.
    QStringList members() const
    {
        const QString all = m_db.scalar(
            QStringLiteral("select string_agg(objekt_id::text, ',' order by objekt_id) from "
                           "kav_museum.lister__listedata where liste_id = %1")
                .arg(m_id));
        return all.isEmpty() ? QStringList() : all.split(QLatin1Char(','));
    }

    // Read through GetWriteable; a test sets it false to make the list window refuse drops.
    bool writeable = true;
    // These two make AddObjects and RemoveObject show their message and answer false without
    // touching the table.
    bool failAdd = false;
    bool failRemove = false;
    int queriesSet = 0;
    // One entry per AddObjects call, its ids joined by commas; addTables keeps the table id of
    // each call in the same order.
    QStringList addCalls;
    QList<int> addTables;

private:
    const TestDatabase &m_db;
    int m_id;
    int m_tableId;
    quint8 m_kind;
    QString m_name;
    QString m_query;
};

// An operation handler that records its runs.
class RecordingHandler : public TKavOperationBase
{
public:
    // The run is counted and the ids are recorded before the failure is thrown, so a failing run
    // still shows in runs, sources and targets.
    void Execute(const IKavOperationArgumentsPtr &Arguments) override
    {
        ++runs;
        sources = idsOf(Arguments->GetSourceObjects());
        targets = idsOf(Arguments->GetTargetObjects());
        if (fail)
            throw EKavError(QStringLiteral("operasjonen feilet"));
    }
    // A null iterator gives an empty list. Otherwise First and Next walk the objects and the ids
    // are sorted, so a comparison does not depend on the order the window hands them over.
    static QStringList idsOf(const IKavTableObjectIteratorPtr &It)
    {
        QStringList ids;
        if (!It)
            return ids;
        for (bool more = It->First(); more; more = It->Next())
            ids << It->GetCurrentID();
        ids.sort();
        return ids;
    }
    int runs = 0;
    bool fail = false;
    QStringList sources;
    QStringList targets;
};

// Every window of this kind still alive in the application, found by scanning all widgets.
// TearDown deletes them, and the refusal test checks that none was left behind.
QList<TfrmObjektRedigering *> openWindows()
{
    QList<TfrmObjektRedigering *> windows;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *window = qobject_cast<TfrmObjektRedigering *>(w))
            windows.append(window);
    return windows;
}

class SearchLists : public ::testing::Test
{
protected:
    // The suppressed messages are reset because one test ticks "don't ask again"; without the
    // reset, its question would stay hidden in later tests and their scripted answers would go
    // unused.
    void SetUp() override
    {
        KavStartQuerySystem();
        KavResetSuppressedMessages(kavHiddenMessagesKey());
        presenter = std::make_shared<ScriptedDialogPresenter>();
        scope = std::make_unique<ScopedDialogPresenter>(presenter);
        // The six lowest STEDID values of the demo, ascending. The tests use ids[0] to ids[5], so
        // the demo must hold at least six places.
        const QStringList first =
            db.scalar(QStringLiteral("select string_agg(stedid::text, ',' order by "
                                     "stedid) from (select stedid from kav_museum.sted "
                                     "order by stedid limit 6) s"))
                .split(QLatin1Char(','));
        ids = first;
    }

    // Kept out of SetUp so a test can change the metadata or create functions with db.exec before
    // the controller reads them.
    void startController() { f = std::make_unique<ControllerFixture>(db, -1); }

    // Handler runs the places' operation Operation.
    bool handlePlaceOperation(const char *Operation, const IKavOperationHandlerPtr &Handler)
    {
        // Returns whether the operation system took the handler for schema kav_museum, table sted
        // and the named operation; callers assert it.
        return f->model().GetOperationSystem()->RegisterHandler(
            QStringLiteral("kav_museum"), QStringLiteral("sted"), QString::fromUtf8(Operation),
            Handler);
    }

    void TearDown() override
    {
        // Windows go first, while the controller they were opened on still exists. Then the
        // current drag object is freed and the fixture goes. The presenter scope is reset last, so
        // any message shown while these are torn down still reaches the scripted presenter.
        qDeleteAll(openWindows());
        TKavDragControlObject::FreeCurrent();
        f.reset();
        scope.reset();
    }

    std::shared_ptr<TableList> list(int id, quint8 kind, const QStringList &members = {},
                                    const QString &query = QString(), int table = kPlaces)
    {
        // The stored row always has sporring null. The query the window uses lives only in the
        // in-memory TableList, passed on below.
        db.exec(QStringLiteral("insert into kav_museum.lister__liste (liste_id, namn, tabell_id, "
                               "sporring, usr) values (%1, 'Liste %1', %2, null, 'kav_admin')")
                    .arg(id)
                    .arg(table));
        auto l = std::make_shared<TableList>(db, id, table, kind,
                                             QStringLiteral("Liste %1").arg(id), query);
        // Members are seeded through AddObjects, and the recorded calls are cleared afterwards, so
        // a test's addCalls and addTables count only what the window does. For example, list(41,
        // 0, {ids[0]}) gives "Liste 41" holding ids[0] with addCalls empty.
        QStringList added;
        if (!members.isEmpty())
            l->AddObjects(table, members, &added);
        l->addCalls.clear();
        l->addTables.clear();
        return l;
    }

    static void settle(TfrmObjektRedigering *w)
    {
        // Waits up to 30 seconds for the search to end and for the dataset's session to come back
        // from loan; after that the rows and KeyField can be read.
        ASSERT_TRUE(QTest::qWaitFor(
            [w] { return !w->IsSearching() && !w->GetDataSet()->sessionOnLoan(); }, 30000));
    }

    TfrmObjektRedigering *browse(const IKavDBListPtr &l)
    {
        TfrmObjektRedigering *w = TfrmObjektRedigering::BrowseList(f->controller.get(), l);
        settle(w);
        return w;
    }

    // With no objects the window has not searched: its dataset is inactive and it has no key
    // field. Tests use this state for the "search first" messages.
    TfrmObjektRedigering *tableWindow(const QStringList &objects = {}, int table = kPlaces)
    {
        // The second argument is null here; the window is built for the table alone.
        auto args = std::make_shared<TKavBrowseTableArguments>(f->table(table), nullptr);
        TfrmObjektRedigering *w = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
        if (!objects.isEmpty()) {
            // Searches for exactly these objects, so the window starts with those rows only. The 0
            // is passed as the search's second argument as it stands.
            w->SearchForObjects(objects, 0);
            settle(w);
        }
        return w;
    }

    // The key values of the result rows, sorted.
    static QStringList shown(TfrmObjektRedigering *w)
    {
        // An inactive dataset or a window without a key field gives an empty list. The keys are
        // sorted as strings, so expectations are written in ids order.
        QStringList out;
        DataSet *ds = w->GetDataSet();
        if (!ds->isActive() || !w->KeyField())
            return out;
        for (int row = 0; row < ds->rowCount(); ++row)
            out << ds->valueAt(row, w->KeyField()->index()).toString();
        out.sort();
        return out;
    }

    // Chooses the rows whose keys are given (only those).
    static void choose(TfrmObjektRedigering *w, const QStringList &keys)
    {
        KavGrid *grid = w->Grid();
        // The grid selection is cleared first, so only the given keys end up chosen. Whole rows
        // are selected through the view's selection model, mapped from dataset rows by
        // indexOfDataSetRow.
        grid->clearSelection();
        DataSet *ds = w->GetDataSet();
        for (int row = 0; row < ds->rowCount(); ++row)
            if (keys.contains(ds->valueAt(row, w->KeyField()->index()).toString()))
                grid->view()->selectionModel()->select(grid->indexOfDataSetRow(row),
                                                       QItemSelectionModel::Select |
                                                           QItemSelectionModel::Rows);
    }

    // A drop on the window's grid as the grid gets one: moves, then the drop.
    static bool dropOn(TfrmObjektRedigering *w, QMimeData *mime,
                       Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        // All three events go to the viewport at one fixed point, in the order a real drag
        // delivers them.
        QWidget *viewport = w->Grid()->view()->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &move);
        // The answer is whether the move was accepted, that is whether the target would take the
        // drag. The drop is still sent either way, so a refusing target can show its own message.
        const bool accepted = move.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &drop);
        return accepted;
    }

    // A drop as above, answered as the drag would end at its source: the
    // action the target took, or Qt::IgnoreAction when it did not take it.
    static Qt::DropAction dropActionOn(TfrmObjektRedigering *w, QMimeData *mime,
                                       Qt::KeyboardModifiers keys)
    {
        QWidget *viewport = w->Grid()->view()->viewport();
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &drop);
        // Unlike dropOn, this reads the drop event itself. An accepted drop gives the action the
        // target set, for example the move under Shift, which the source's onEndDrag then
        // receives.
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }

    // Rows dragged from a window's grid (its drag hook, as a drag starts).
    static QMimeData *dragRows(TfrmObjektRedigering *w, const QStringList &keys)
    {
        // The grid's drag hook is called on the selected rows, as it would be when a drag starts.
        // The caller owns the returned mime data and deletes it; a null result means the grid
        // offered no drag.
        choose(w, keys);
        return w->Grid()->onStartDrag(w->Grid()->selectedDataSetRows());
    }

    // Objects of a table dragged from somewhere else in the program.
    QMimeData *dragObjects(int table, const QStringList &objects)
    {
        // The drag object's origin is the fixture's plain widget, so the drag comes from outside
        // any window's grid. The ids are written into the object before it is wrapped. The caller
        // deletes the mime data; TearDown frees the current drag object.
        auto *drag =
            TKavDragControlObject::Create<TKavTableObjectsDragObject>(&source, f->table(table));
        *drag->GetObjectIDs() = objects;
        return new TKavDragObjectMimeData(drag);
    }

    QStringList texts() const
    {
        QStringList out;
        // The texts of every dialog the presenter was asked to show, in order. Tests join them
        // into failure output.
        for (const KavDialogRequest &r : presenter->shown)
            out << r.text;
        return out;
    }

    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scope;
    std::unique_ptr<ControllerFixture> f;
    QStringList ids;
    // A bare widget standing as the origin of drags made by dragObjects.
    QWidget source;
};

// ---------------------------------------------------------------------------
// The subquery of a list

TEST(ListSubQuery, OnlyOneSelectWithBalancedParenthesesIsTaken)
{
    // Each case pairs the SQL given with what KavCheckedListSelect returns. A null means an
    // EKavError is expected instead.
    struct Case
    {
        const char *sql;
        const char *taken; // null: refused
    };
    // Taken cases come back wrapped in parentheses, with comments turned to blanks. A parenthesis
    // inside a literal or a comment is not counted. Refused are: unbalanced parentheses, a
    // semicolon, a statement that is not a SELECT, a union of bracketed selects, an open literal,
    // a bind variable such as :id, and empty or comment-only text.
    const Case cases[] = {
        {"select stedid from sted", "(select stedid from sted)"},
        {"SELECT stedid FROM sted WHERE stedid IN (SELECT 1) -- de mine",
         "(SELECT stedid FROM sted WHERE stedid IN (SELECT 1)  )"},
        {"select ')' from sted", "(select ')' from sted)"},
        {"select stedid from sted /* ( */", "(select stedid from sted  )"},
        {"select stedid from sted) or (1=1", nullptr},
        {"select stedid from sted where (1=1", nullptr},
        {"select 1; delete from sted", nullptr},
        {"delete from sted returning stedid", nullptr},
        {"(select 1) union (select 2)", nullptr},
        {"select stedid from sted where stedtekst = 'x", nullptr},
        {"select stedid from sted where stedid = :id", nullptr},
        {"", nullptr},
        {"  -- bare en kommentar", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        if (c.taken) {
            EXPECT_EQ(KavCheckedListSelect(QString::fromUtf8(c.sql)), QString::fromUtf8(c.taken));
        } else {
            EXPECT_THROW(KavCheckedListSelect(QString::fromUtf8(c.sql)), EKavError);
        }
    }
}

// ---------------------------------------------------------------------------
// Opening lists

TEST_F(SearchLists, EachKindShowsItsObjectsInAGreenListWindow)
{
    startController();
    // A stored search of the places whose id is the third one.
    TfrmObjektRedigering *plain = tableWindow();
    IKavInspectorSearchRow *row = plain->QueryInspector()->FindRowByNodeAndField(
        plain->QueryBuilder()->GetRootNode(),
        plain->GetTable()->MustFindFieldByName(QStringLiteral("STEDID")), true);
    ASSERT_TRUE(row);
    row->SetSearchText(ids[2]);
    plain->QueryInspector()->StoreConstraints(plain->QueryBuilder());
    const QString xml = plain->QueryBuilder()->SaveToXML();
    delete plain;

    struct Case
    {
        quint8 kind;
        QString query;
        QStringList members;
        QStringList expected;
    };
    // One case per kind. Kind 0 shows its members, and kind 1 runs its SQL even with a trailing
    // "--" comment. Kind 2 runs the stored XML search and so shows only ids[2].
    const QList<Case> cases = {
        {0, QString(), {ids[0], ids[1]}, {ids[0], ids[1]}},
        {1,
         QStringLiteral("select stedid from kav_museum.sted where stedid in (%1, %2) -- mine")
             .arg(ids[3], ids[4]),
         {},
         {ids[3], ids[4]}},
        {2, xml, {}, {ids[2]}},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        auto l = list(id++, c.kind, c.members, c.query);
        TfrmObjektRedigering *w = browse(l);
        EXPECT_EQ(w->List(), l);
        EXPECT_EQ(w->windowTitle(), l->GetName());
        EXPECT_EQ(w->HeaderLabel()->text(), l->GetName());
        // A list window marks its header green; #008000 is the colour the stylesheet must contain.
        EXPECT_TRUE(w->HeaderLabel()->styleSheet().contains(QStringLiteral("#008000")));
        EXPECT_EQ(shown(w), c.expected);
    }
    // Opening every kind must not have shown a single message; any text shown is printed when the
    // check fails.
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(SearchLists, ListsThatCannotBeShownLeaveNoWindow)
{
    startController();
    struct Case
    {
        int table;
        quint8 kind;
        QString query;
        QString error;
    };
    const QString badSQL =
        QStringLiteral("Spørringen til lista kan ikke brukes: den må være én SELECT med like mange "
                       "sluttparenteser som startparenteser, uten semikolon og bindevariabler.");
    // The four ways a list fails to open: a table id the metadata does not know, a kind 2 list
    // whose query is blank, and two kind 1 queries that KavCheckedListSelect refuses.
    const QList<Case> cases = {
        {424242, 0, QString(), QStringLiteral("Fant ikke tilhørende tabell")},
        {kPlaces, 2, QStringLiteral("   "),
         QStringLiteral("Lista skulle vært definert via en XML query, men var tom.")},
        {kPlaces, 1, QStringLiteral("select stedid from kav_museum.sted) or (1=1"), badSQL},
        {kPlaces, 1, QStringLiteral("select 1; delete from kav_museum.lister__listedata"), badSQL},
    };
    int id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        auto l = list(id++, c.kind, {}, c.query, c.table);
        try {
            // BrowseList must throw, not return a window. The message of the EKavError is compared
            // with the case's.
            TfrmObjektRedigering::BrowseList(f->controller.get(), l);
            ADD_FAILURE() << "opened";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(), c.error);
        }
        // Pending events are run before the check, so any window the failed opening left to be
        // closed has had its chance to go.
        QApplication::processEvents();
        EXPECT_TRUE(openWindows().isEmpty());
    }
}

TEST_F(SearchLists, AListsSQLThatWritesIsRefusedByTheServer)
{
    // A function that writes when called. The list's SQL only calls it, so it passes the SELECT
    // check, and what stops the write is the transaction the search runs in.
    db.exec("create function kav_museum.skriv_i_liste() returns setof bigint language sql as "
            "$$ insert into kav_museum.lister__listedata (liste_id, tabell_id, objekt_id) "
            "values (99, 111, 1) returning objekt_id $$");
    db.exec("grant execute on function kav_museum.skriv_i_liste() to public");
    startController();
    auto l = list(20, 1, {}, QStringLiteral("select kav_museum.skriv_i_liste()"));
    // Answers the one message the failed search shows; the server's error names the read-only
    // transaction.
    presenter->answer(0); // the failed search's message
    TfrmObjektRedigering *w = browse(l);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("read-only")))
        << presenter->shown[0].text.toStdString();
    // Nothing with liste_id 99 may exist afterwards: the function's insert was rolled back with
    // the search.
    EXPECT_EQ(db.scalar("select count(*) from kav_museum.lister__listedata where liste_id = 99"),
              QStringLiteral("0"));
    // The failed search left the window open but without a result, hence no key field.
    EXPECT_EQ(w->KeyField(), nullptr);
    // The window's next search is an ordinary one again, not read only.
    EXPECT_TRUE(w->GetDataSet()->readOnlyTransaction());
    w->SearchForObjects({ids[0]}, 0);
    settle(w);
    EXPECT_FALSE(w->GetDataSet()->readOnlyTransaction());
    EXPECT_EQ(shown(w), QStringList{ids[0]});
}

// The demo's list made by SQL, an administrator's in "Felles", opens for an
// ordinary user in the search window with every storage of the demo.
TEST_F(SearchLists, TheDemosListOfSQLOpensForAnOrdinaryUser)
{
    // The fixture is opened as the demo's ordinary user rather than the administrator who made the
    // list.
    f = std::make_unique<ControllerFixture>(db, -1, true, QStringLiteral("kav_bruker"));
    // The demo's list is found by name; "snarvegtype is null" leaves out rows of that name that
    // are shortcuts. Its stored sporring becomes the in-memory query, as the window would get it
    // from the explorer.
    const QString id = db.scalar(QStringLiteral("select liste_id from kav_museum.lister__liste "
                                                "where namn = 'Alle magasiner' and snarvegtype "
                                                "is null"));
    auto l = std::make_shared<TableList>(
        db, id.toInt(), kPlaces, 1, QStringLiteral("Alle magasiner"),
        db.scalar(QStringLiteral("select sporring from kav_museum.lister__liste where "
                                 "liste_id = %1")
                      .arg(id)));
    TfrmObjektRedigering *w = browse(l);
    // Every MAGASIN place of the demo, sorted as shown() sorts, so the comparison does not depend
    // on the database's order.
    QStringList expected = db.scalar(QStringLiteral("select string_agg(stedid::text, ',') from "
                                                    "kav_museum.sted where stedstype = "
                                                    "'MAGASIN'"))
                               .split(QLatin1Char(','));
    expected.sort();
    EXPECT_EQ(shown(w), expected);
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(SearchLists, UtfoerSoekInAListWindowSearchesTheListWithTheValues)
{
    startController();
    auto l = list(30, 0, {ids[0], ids[1], ids[2]});
    TfrmObjektRedigering *w = browse(l);
    ASSERT_EQ(shown(w), (QStringList{ids[0], ids[1], ids[2]}));
    // A member added meanwhile and a value typed: the list's rows with that value.
    db.exec(QStringLiteral("insert into kav_museum.lister__listedata values (30, 111, %1)")
                .arg(ids[3]));
    IKavInspectorSearchRow *row = w->QueryInspector()->FindRowByNodeAndField(
        w->QueryBuilder()->GetRootNode(),
        w->GetTable()->MustFindFieldByName(QStringLiteral("STEDID")), true);
    ASSERT_TRUE(row);
    row->SetSearchText(ids[3]);
    // A typed STEDID value combines with the list: only ids[3] is both a member and matched.
    // Clearing the value below shows all four members.
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    settle(w);
    EXPECT_EQ(shown(w), QStringList{ids[3]});
    row->SetSearchText(QString());
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    settle(w);
    EXPECT_EQ(shown(w), (QStringList{ids[0], ids[1], ids[2], ids[3]}));
}

// ---------------------------------------------------------------------------
// The clipboard and the edit actions

TEST_F(SearchLists, CopyFromOneWindowAndPasteIntoAListWindow)
{
    startController();
    TfrmObjektRedigering *from = tableWindow({ids[1], ids[2]});
    auto l = list(40, 0, {ids[0], ids[1]});
    TfrmObjektRedigering *to = browse(l);

    // Copy through the action on the focused grid: both forms on the clipboard.
    TKavActionCopy copy;
    from->activateWindow();
    from->Grid()->view()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([from] { return from->Grid()->view()->hasFocus(); }, 5000));
    choose(from, {ids[1], ids[2]});
    copy.UpdateState();
    ASSERT_TRUE(copy.isEnabled());
    copy.trigger();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime->hasFormat(QString::fromLatin1(kTableObjectsMimeType)));
    // The text form has one CRLF-ended line per row, so two chosen rows give two.
    EXPECT_EQ(mime->text().count(QStringLiteral("\r\n")), 2);
    // Read back through the clipboard object, the table-objects form gives the same two ids under
    // the places' table.
    TKavTableObjectsClipboardObject onClipboard;
    onClipboard.ReadFromClipboard();
    QStringList copied = onClipboard.GetObjectIDs(kPlaces);
    copied.sort();
    EXPECT_EQ(copied, (QStringList{ids[1], ids[2]}));

    // Paste into the list window: only the id the list did not hold is added.
    TKavActionPaste paste;
    to->activateWindow();
    to->Grid()->view()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([to] { return to->Grid()->view()->hasFocus(); }, 5000));
    paste.UpdateState();
    ASSERT_TRUE(paste.isEnabled());
    paste.trigger();
    // ids[1] was already a member, so only ids[2] is new. The window's rows follow the list
    // without a separate search.
    EXPECT_EQ(l->members(), (QStringList{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(shown(to), (QStringList{ids[0], ids[1], ids[2]}));
    // Pasting again adds nothing and shows no row twice.
    paste.trigger();
    EXPECT_EQ(shown(to), (QStringList{ids[0], ids[1], ids[2]}));
    // The table window takes no paste.
    from->activateWindow();
    from->Grid()->view()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([from] { return from->Grid()->view()->hasFocus(); }, 5000));
    paste.UpdateState();
    EXPECT_FALSE(paste.isEnabled());
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(SearchLists, PastingAnotherTablesObjectsOrForeignIdsAddsNothing)
{
    startController();
    auto l = list(41, 0, {ids[0]});
    TfrmObjektRedigering *w = browse(l);
    // Only another table's objects: nothing is added, and the user is told
    // how many were left out and why.
    TKavTableObjectsClipboardObject other;
    // The ids are put under the revision table, so they cannot belong to a list of places.
    other.AddObjects(kRevision, {ids[1], ids[2]});
    other.WriteToClipboard();
    presenter->answer(0);
    w->PasteFromClipboard();
    EXPECT_TRUE(l->addCalls.isEmpty());
    EXPECT_EQ(shown(w), QStringList{ids[0]});
    // The message counts the ids left out against all ids offered and names both the list and the
    // table. With two ids it uses the plural wording.
    EXPECT_EQ(texts(), QStringList{QStringLiteral(
                           "2 av 2 objekter ble ikke lagt til i lista \"Liste 41\": de finnes "
                           "ikke i tabellen \"Steder\". De kan høre til en annen tabell, eller "
                           "være slettet.")});
    // Mixed with one of the list's own table: that one is added, the other
    // table's one is counted out of both.
    presenter->shown.clear();
    TKavTableObjectsClipboardObject mixed;
    // One id under the revision table and one under places. Only the place is added, and the
    // message counts one of two, with the singular wording.
    mixed.AddObjects(kRevision, {ids[2]});
    mixed.AddObjects(kPlaces, {ids[1]});
    mixed.WriteToClipboard();
    presenter->answer(0);
    w->PasteFromClipboard();
    EXPECT_EQ(l->members(), (QStringList{ids[0], ids[1]}));
    EXPECT_EQ(texts(), QStringList{QStringLiteral(
                           "1 av 2 objekter ble ikke lagt til i lista \"Liste 41\": det finnes "
                           "ikke i tabellen \"Steder\". Det kan høre til en annen tabell, eller "
                           "være slettet.")});
    presenter->shown.clear();
    l->addCalls.clear();

    // Ids that are no numbers never reach the list or the SQL.
    TKavTableObjectsClipboardObject hostile;
    // An id that is not a number makes the paste throw EKavError before the list is called, so
    // addCalls stays empty and the members are unchanged.
    hostile.AddObjects(kPlaces, {ids[1], QStringLiteral("0) or (1=1")});
    hostile.WriteToClipboard();
    EXPECT_THROW(w->PasteFromClipboard(), EKavError);
    EXPECT_TRUE(l->addCalls.isEmpty());
    EXPECT_EQ(l->members(), (QStringList{ids[0], ids[1]}));
}

TEST_F(SearchLists, DeleteAndCutAskSlettFraListeUntilTheQuestionIsHidden)
{
    startController();
    auto l = list(50, 0, {ids[0], ids[1], ids[2], ids[3]});
    TfrmObjektRedigering *w = browse(l);

    // Avbryt: nothing goes.
    choose(w, {ids[0]});
    // Index 1 is Avbryt on the "Slett fra liste" question, so no member is removed.
    presenter->answer(1);
    w->DeleteSelectedRows();
    EXPECT_EQ(l->members().size(), 4);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].caption, QStringLiteral("Slett fra liste"));
    EXPECT_EQ(
        presenter->shown[0].text,
        QStringLiteral("Denne operasjonen vil slette markerte objekter fra listen 'Liste 50'"));

    // "&Slett" with the box ticked: removed, and never asked again.
    presenter->answer(0, true);
    w->DeleteSelectedRows();
    EXPECT_EQ(l->members(), (QStringList{ids[1], ids[2], ids[3]}));
    EXPECT_EQ(shown(w), (QStringList{ids[1], ids[2], ids[3]}));
    choose(w, {ids[1]});
    w->DeleteSelectedRows();
    EXPECT_EQ(shown(w), (QStringList{ids[2], ids[3]}));

    // Cut: copied first, then removed; no question either.
    choose(w, {ids[2]});
    // The cut puts the row on the clipboard before the list removes it; the clipboard is read back
    // to prove the copy.
    w->CutSelectedRows();
    TKavTableObjectsClipboardObject cut;
    cut.ReadFromClipboard();
    EXPECT_EQ(cut.GetObjectIDs(kPlaces), QStringList{ids[2]});
    EXPECT_EQ(l->members(), QStringList{ids[3]});

    // A removal the list refuses keeps its row (the list says why).
    l->failRemove = true;
    presenter->answer(0);
    choose(w, {ids[3]});
    w->DeleteSelectedRows();
    EXPECT_EQ(l->members(), QStringList{ids[3]});
    EXPECT_EQ(shown(w), QStringList{ids[3]});
    // Three messages in all: the cancelled question, the answered question and the list's refusal.
    // The later deletes and the cut asked nothing.
    EXPECT_EQ(presenter->shown.size(), 3);
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(SearchLists, RowsAddedToAListKeepColumnsWithRowidInTheirName)
{
    // A table of arrows whose number column has "ROWID" in its name.
    db.exec(QStringLiteral(
        "create table kav_museum.test_piler (pil_id integer primary key, arrowid_nr "
        "varchar(20), navn varchar(100));"
        "grant select on kav_museum.test_piler to public;"
        "insert into kav_museum.test_piler values (1, 'A-1', 'En'), (2, 'B-2', 'To');"
        "insert into kav_metadata.skjema__tabell (tabell_id, navn, skjema, display_navn, "
        "tabell_type, primaer_nokkel_felt, kategori_id, sorteringsnr, normalisering) values "
        "(191, 'TEST_PILER', 'KAV_MUSEUM', 'Testpiler', 1, 'PIL_ID', 33, 9, 0);"
        "insert into kav_metadata.ma_skjema__tabell_for_appl (applikasjon_id, tabell_id) "
        "values (-1, 191);"
        "insert into kav_metadata.skjema__felt (tabell_id, navn, display_navn, data_type, "
        "data_lengde) values (191, 'PIL_ID', 'Pil', 'NUMBER', 10), "
        "(191, 'ARROWID_NR', 'Pilnummer', 'VARCHAR2', 20), (191, 'NAVN', 'Navn', 'VARCHAR2', 100);"
        "insert into kav_metadata.skjema__felt_oppsett (tabell_id, navn, felt_oppsett_innhold, "
        "vis_alle, sortering) select 191, 'Standard', '<Layout><Node ID=\"1\" TableID=\"191\">"
        "</Node><Fields>' || string_agg('<Field ID=\"' || felt_id || '\" Node=\"1\" "
        "Width=\"80\" DisplayOrder=\"' || felt_id || '\"/>', '' order by felt_id) || "
        "'</Fields></Layout>', '1', '.PK.' from kav_metadata.skjema__felt where tabell_id = 191"));
    startController();
    // A plain list of table 191 holding the first row only.
    auto l = list(96, 0, {QStringLiteral("1")}, QString(), 191);
    TfrmObjektRedigering *w = browse(l);
    ASSERT_EQ(shown(w), QStringList{QStringLiteral("1")});
    TKavTableObjectsClipboardObject objects;
    objects.AddObjects(191, {QStringLiteral("2")});
    objects.WriteToClipboard();
    w->PasteFromClipboard();
    ASSERT_EQ(shown(w), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    DataSet *ds = w->GetDataSet();
    const DataSetField *number = ds->findField(QStringLiteral("ARROWID_NR"));
    const DataSetField *name = ds->findField(QStringLiteral("NAVN"));
    ASSERT_TRUE(number && name);
    // Only the pasted row, key 2, is checked: it must come with its own ARROWID_NR and NAVN
    // values, not empty ones.
    for (int row = 0; row < ds->rowCount(); ++row) {
        if (ds->valueAt(row, w->KeyField()->index()).toString() != QStringLiteral("2"))
            continue;
        EXPECT_EQ(ds->valueAt(row, number->index()).toString(), QStringLiteral("B-2"));
        EXPECT_EQ(ds->valueAt(row, name->index()).toString(), QStringLiteral("To"));
    }
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------
// Drag and drop

TEST_F(SearchLists, RowsDroppedOnAListWindowWithoutOperationsAreAdded)
{
    startController();
    TfrmObjektRedigering *from = tableWindow({ids[1], ids[2]});
    auto l = list(60, 0, {ids[0]});
    TfrmObjektRedigering *to = browse(l);
    QMimeData *mime = dragRows(from, {ids[1], ids[2]});
    ASSERT_TRUE(mime);
    // The list window takes the rows and adds them to the list. The source's onEndDrag with
    // CopyAction then ends the drag as a copy.
    EXPECT_TRUE(dropOn(to, mime));
    from->Grid()->onEndDrag(Qt::CopyAction);
    EXPECT_EQ(l->members(), (QStringList{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(shown(to), (QStringList{ids[0], ids[1], ids[2]}));
    // A table window keeps its rows whatever the keys.
    EXPECT_EQ(shown(from), (QStringList{ids[1], ids[2]}));
    // A drag that comes back to its own grid is not taken.
    QMimeData *own = dragRows(to, {ids[0]});
    // Rows dragged from the list window's own grid and dropped back on it are not taken.
    EXPECT_FALSE(dropOn(to, own));
    delete own;
    delete mime;
}

TEST_F(SearchLists, ShiftMovesRowsBetweenListsAndAFailingTargetLosesNothing)
{
    startController();
    auto a = list(70, 0, {ids[0], ids[1], ids[2]});
    auto b = list(71, 0, {ids[3]});
    TfrmObjektRedigering *wa = browse(a);
    TfrmObjektRedigering *wb = browse(b);

    struct Case
    {
        const char *what;
        QString id;
        Qt::KeyboardModifiers keys;
        bool targetFails;
        bool leavesSource;
        bool reachesTarget;
    };
    // In each case a row of list a goes to list b. Without keys it is copied. With Shift it is
    // moved, leaving a. With Shift onto a list that refuses the add, it stays in a and never
    // reaches b.
    const QList<Case> cases = {
        {"copy", ids[0], Qt::NoModifier, false, false, true},
        {"move", ids[1], Qt::ShiftModifier, false, true, true},
        {"move onto a failing list", ids[2], Qt::ShiftModifier, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b->failAdd = c.targetFails;
        if (c.targetFails)
            presenter->answer(0); // the list's own message
        QMimeData *mime = dragRows(wa, {c.id});
        ASSERT_TRUE(dropOn(wb, mime, c.keys));
        // While Shift moves them, the rows at the source look emptied.
        const QPalette look = wa->Grid()->view()->palette();
        EXPECT_EQ(look.color(QPalette::HighlightedText) == look.color(QPalette::Highlight),
                  c.keys == Qt::ShiftModifier);
        wa->Grid()->onEndDrag(Qt::MoveAction);
        EXPECT_NE(wa->Grid()->view()->palette().color(QPalette::HighlightedText),
                  wa->Grid()->view()->palette().color(QPalette::Highlight));
        EXPECT_EQ(a->members().contains(c.id), !c.leavesSource);
        EXPECT_EQ(shown(wa).contains(c.id), !c.leavesSource);
        EXPECT_EQ(b->members().contains(c.id), c.reachesTarget);
        EXPECT_EQ(shown(wb).contains(c.id), c.reachesTarget);
        delete mime;
    }
    EXPECT_TRUE(presenter->allAnswered());
    // The failing list's message is the only one of the three cases.
    EXPECT_EQ(presenter->shown.size(), 1);

    // A list that may not be changed takes no drop.
    b->failAdd = false;
    b->writeable = false;
    QMimeData *mime = dragRows(wa, {ids[2]});
    // With writeable false the list window does not take the drop at all, so the add count stays
    // at the three calls of the cases above.
    EXPECT_FALSE(dropOn(wb, mime, Qt::ShiftModifier));
    wa->Grid()->onEndDrag(Qt::IgnoreAction);
    EXPECT_TRUE(a->members().contains(ids[2]));
    EXPECT_TRUE(b->addCalls.size() == 3);
    delete mime;
}

TEST_F(SearchLists, AShiftDragThatAddsNothingLeavesTheSourceListAsItWas)
{
    // The same writing function as in the read-only test; here it makes a list whose search fails.
    db.exec("create function kav_museum.skriv_i_liste() returns setof bigint language sql as "
            "$$ insert into kav_museum.lister__listedata (liste_id, tabell_id, objekt_id) "
            "values (99, 111, 1) returning objekt_id $$");
    db.exec("grant execute on function kav_museum.skriv_i_liste() to public");
    startController();
    auto source = list(90, 0, {ids[0], ids[1], ids[2], ids[3], ids[4]});
    TfrmObjektRedigering *from = browse(source);

    // The targets: a list of another table, a window that has not searched,
    // a list whose own search failed, and a list of the same table.
    auto otherTable = list(91, 0, {}, QString(), 103);
    TfrmObjektRedigering *toOtherTable = browse(otherTable);
    TfrmObjektRedigering *unsearched = tableWindow();
    // Answers the message of list 92's failed search, shown while browse opens it.
    presenter->answer(0); // the failed search's message
    TfrmObjektRedigering *failedSearch =
        browse(list(92, 1, {}, QStringLiteral("select kav_museum.skriv_i_liste()")));
    ASSERT_EQ(failedSearch->KeyField(), nullptr);
    auto same = list(93, 0);
    TfrmObjektRedigering *sameTable = browse(same);
    presenter->shown.clear();

    const QString notSearched = QStringLiteral("Du må først utføre søket (ingen PrimaryKeyField).");
    struct Case
    {
        const char *what;
        TfrmObjektRedigering *target;
        QString id;
        QString message; // shown by the drop; empty for none
        bool moved;
    };
    // Only a list of the same table takes a Shift move. In the other three cases the source keeps
    // the row, the drop answers Qt::IgnoreAction, and the drag object is marked DropFailed. A
    // window without a result also says a search must come first.
    const QList<Case> cases = {
        {"a list of another table", toOtherTable, ids[0], QString(), false},
        {"a window that has not searched", unsearched, ids[1], notSearched, false},
        {"a list whose search failed", failedSearch, ids[2], notSearched, false},
        {"a list of the same table", sameTable, ids[3], QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        presenter->shown.clear();
        if (!c.message.isEmpty())
            presenter->answer(0);
        QMimeData *mime = dragRows(from, {c.id});
        const Qt::DropAction action = dropActionOn(c.target, mime, Qt::ShiftModifier);
        EXPECT_EQ(action == Qt::IgnoreAction, !c.moved);
        // DropFailed on the current drag object is what the source reads when the drag ends. Set,
        // it keeps its rows even though the action was a move.
        EXPECT_EQ(TKavDragControlObject::Current()->DropFailed, !c.moved);
        from->Grid()->onEndDrag(action);
        EXPECT_EQ(source->members().contains(c.id), !c.moved);
        EXPECT_EQ(shown(from).contains(c.id), !c.moved);
        EXPECT_EQ(same->members().contains(c.id), c.moved);
        EXPECT_EQ(texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        delete mime;
    }
    EXPECT_TRUE(otherTable->addCalls.isEmpty());
    // Of the five members only ids[3], moved to list 93, left the source.
    EXPECT_EQ(shown(from), (QStringList{ids[0], ids[1], ids[2], ids[4]}));
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(SearchLists, AShiftDragOntoOperationsKeepsTheRowsAtTheSource)
{
    // Two operations for places dropped on places.
    db.exec("insert into kav_metadata.skjema__operasjon (tabell_id, navn, tittel, rad_mot_rad, "
            "kilde_tabell_id) values (111, 'kav_museum_knytt', 'Knytt til', '1', 111), "
            "(111, 'kav_museum_slaa', 'Slå sammen', '1', 111)");
    startController();
    auto knytt = std::make_shared<RecordingHandler>();
    auto slaa = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(handlePlaceOperation("kav_museum_knytt", knytt));
    auto source = list(95, 0, {ids[0], ids[1], ids[2], ids[3]});
    TfrmObjektRedigering *from = browse(source);
    auto target = list(94, 0, {ids[5]});
    TfrmObjektRedigering *to = browse(target);
    // The target's row is chosen, as the row an operation runs against.
    choose(to, {ids[5]});

    // An operation adds nothing to the list: whatever it does, the rows stay.
    struct Case
    {
        const char *what;
        QString id;
        bool twoOperations;
        int answer; // to the confirmation of the one operation
        bool taken; // the drop, by the operation
    };
    // With one operation the drop asks for confirmation. Index 1 declines and the drop is not
    // taken; index 0 runs it and the drop is taken. With two, the menu is shown and closed
    // unanswered, so -1 scripts no answer.
    const QList<Case> cases = {
        {"the one operation not confirmed", ids[0], false, 1, false},
        {"the one operation run", ids[1], false, 0, true},
        {"the menu of two, dismissed", ids[2], true, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.twoOperations) {
            ASSERT_TRUE(handlePlaceOperation("kav_museum_slaa", slaa));
        }
        if (c.answer >= 0)
            presenter->answer(c.answer);
        QMimeData *mime = dragRows(from, {c.id});
        const Qt::DropAction action = dropActionOn(to, mime, Qt::ShiftModifier);
        if (c.twoOperations) {
            EXPECT_EQ(to->OperationsMenu()->actions().size(), 2);
            to->OperationsMenu()->close();
        }
        EXPECT_EQ(action != Qt::IgnoreAction, c.taken);
        // In every case the drop counts as failed for the source, since an operation adds nothing
        // to the list. The Shift move therefore never removes the row from the source.
        EXPECT_TRUE(TKavDragControlObject::Current()->DropFailed);
        from->Grid()->onEndDrag(action);
        EXPECT_TRUE(source->members().contains(c.id));
        EXPECT_TRUE(shown(from).contains(c.id));
        EXPECT_EQ(target->members(), QStringList{ids[5]});
        delete mime;
    }
    // Only the confirmed case ran knytt, and only on the row dragged in it; slaa, offered in the
    // menu that was closed, never ran.
    EXPECT_EQ(knytt->runs, 1);
    EXPECT_EQ(knytt->sources, QStringList{ids[1]});
    EXPECT_EQ(slaa->runs, 0);
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(SearchLists, ADropOnATableWindowRestrictsItsResult)
{
    startController();
    TfrmObjektRedigering *from = tableWindow({ids[0], ids[1], ids[2]});
    TfrmObjektRedigering *to = tableWindow({ids[3]});
    QMimeData *mime = dragRows(from, {ids[0], ids[2]});
    // The table window's result becomes the dropped rows: ids[3] is gone and ids[0] and ids[2] are
    // shown. settle waits for the search the drop started.
    ASSERT_TRUE(dropOn(to, mime));
    settle(to);
    EXPECT_EQ(shown(to), (QStringList{ids[0], ids[2]}));
    delete mime;

    // Before a search the drop is refused with its message.
    TfrmObjektRedigering *fresh = tableWindow();
    // Answers the "search first" message the unsearched window shows; its acceptance is not
    // checked here.
    presenter->answer(0);
    mime = dragRows(from, {ids[1]});
    dropOn(fresh, mime);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Du må først utføre søket (ingen PrimaryKeyField)."));
    delete mime;
}

TEST_F(SearchLists, ADropWithOneOperationRunsItAndWithSeveralOffersAMenu)
{
    // A second operation for revision rows dropped on a place, drastic.
    db.exec("insert into kav_metadata.skjema__operasjon (tabell_id, navn, tittel, rad_mot_rad, "
            "er_drastisk, kilde_tabell_id) values (111, 'kav_museum_flyttTil', 'Flytt hit', '1', "
            "'1', 101)");
    startController();
    auto place = std::make_shared<RecordingHandler>();
    auto move = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(handlePlaceOperation("kav_museum_plasserGjenstander", place));
    TfrmObjektRedigering *w = tableWindow({ids[0], ids[1]});
    choose(w, {ids[1]});

    // One operation: confirmed, then run on the dropped objects and the chosen rows.
    presenter->answer(0);
    QMimeData *mime = dragObjects(kRevision, {QStringLiteral("7"), QStringLiteral("8")});
    ASSERT_TRUE(dropOn(w, mime));
    EXPECT_EQ(place->runs, 1);
    EXPECT_EQ(place->sources, (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    EXPECT_EQ(place->targets, QStringList{ids[1]});
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].caption, QStringLiteral("Bekreft operasjon"));
    delete mime;

    // Two: the menu; the chosen drastic one asks only its drastic question.
    ASSERT_TRUE(handlePlaceOperation("kav_museum_flyttTil", move));
    mime = dragObjects(kRevision, {QStringLiteral("9")});
    ASSERT_TRUE(dropOn(w, mime));
    const QList<QAction *> entries = w->OperationsMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    // The two menu entries are told apart by title, so the test does not depend on their order.
    QAction *flytt = entries[0]->text() == QStringLiteral("Flytt hit") ? entries[0] : entries[1];
    // The drastic operation asks its own question, with the drastic caption, in place of the
    // ordinary confirmation. Avbryt there runs nothing; index 0 on the second trigger runs it once
    // with object 9.
    presenter->answer(1); // Avbryt the drastic question: nothing runs
    flytt->trigger();
    EXPECT_EQ(move->runs, 0);
    presenter->answer(0);
    flytt->trigger();
    EXPECT_EQ(move->runs, 1);
    EXPECT_EQ(move->sources, QStringList{QStringLiteral("9")});
    EXPECT_EQ(presenter->shown.last().caption, QStringLiteral("Bekreft *DRASTISK* operasjon"));
    EXPECT_EQ(place->runs, 1);
    delete mime;

    // A drop of objects with no operation and another table's name is not taken.
    mime = dragObjects(103, {ids[0]});
    EXPECT_FALSE(dropOn(w, mime));
    delete mime;
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(SearchLists, OperationsOnRowsAskBeforeRunningOnEveryRow)
{
    // One operation on the places' rows that may also run on every row of the result.
    db.exec("insert into kav_metadata.skjema__operasjon (tabell_id, navn, tittel, "
            "operasjon_paa_rad, alle_rader_i_resultatsett) values (111, 'kav_museum_merk', "
            "'Merk stedene', '1', '1')");
    startController();
    auto handler = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(handlePlaceOperation("kav_museum_merk", handler));

    // Before a search the rows menu says so.
    TfrmObjektRedigering *w = tableWindow();
    // The rows menu holds the operation twice, once for chosen rows and once for all rows; each
    // entry is told apart by its suffix.
    const QList<QAction *> entries = w->OperationsOnRowsMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    QAction *chosen = entries[0]->text().endsWith(kavChosenRowsSuffix()) ? entries[0] : entries[1];
    QAction *all = chosen == entries[0] ? entries[1] : entries[0];
    EXPECT_TRUE(all->text().endsWith(kavAllRowsSuffix()));
    EXPECT_EQ(w->Grid()->view()->contextMenuPolicy(), Qt::CustomContextMenu);
    presenter->answer(0);
    // Before a search even the chosen-rows entry only shows a message, answered with index 0.
    chosen->trigger();
    EXPECT_EQ(presenter->shown.last().text, QStringLiteral("Du må først utføre et søk."));

    w->SearchForObjects({ids[0], ids[1], ids[2]}, 0);
    settle(w);
    choose(w, {ids[1]});
    // On chosen rows the operation runs at once, with no question, on the one chosen row.
    chosen->trigger();
    EXPECT_EQ(handler->runs, 1);
    EXPECT_EQ(handler->targets, QStringList{ids[1]});

    const QString question = QStringLiteral(
        "Utføre operasjonen på alle radene i resultatsettet? (Det kan ta *LANG* tid, om det er "
        "mange rader)");
    struct Case
    {
        int answer; // Ja, Nei, Avbryt
        int runs;
    };
    // The all-rows question is answered in turn. Nei (1) and Avbryt (2) leave the count at one; Ja
    // (0) runs it a second time, on all three rows.
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{0, 2}}) {
        SCOPED_TRACE(c.answer);
        presenter->answer(c.answer);
        all->trigger();
        EXPECT_EQ(presenter->shown.last().text, question);
        EXPECT_EQ(handler->runs, c.runs);
    }
    EXPECT_EQ(handler->targets, (QStringList{ids[0], ids[1], ids[2]}));

    // A failing handler: its message, and the window as it was.
    handler->fail = true;
    // Two answers: Ja to the all-rows question, and index 0 to the handler's error message.
    presenter->answer(0).answer(0);
    all->trigger();
    EXPECT_EQ(presenter->shown.last().text, QStringLiteral("operasjonen feilet"));
    // After the failure the dataset's controls are enabled again, and the three rows are still
    // shown.
    EXPECT_FALSE(w->GetDataSet()->controlsDisabled());
    EXPECT_EQ(shown(w), (QStringList{ids[0], ids[1], ids[2]}));
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(SearchLists, ASearchDraggedOntoPanel3OfAWindowOfTheSameTable)
{
    startController();
    TfrmObjektRedigering *a = tableWindow();
    TfrmObjektRedigering *b = tableWindow();
    TfrmObjektRedigering *other = tableWindow({}, 103);
    IKavInspectorSearchRow *row = a->QueryInspector()->FindRowByNodeAndField(
        a->QueryBuilder()->GetRootNode(),
        a->GetTable()->MustFindFieldByName(QStringLiteral("STEDID")), true);
    ASSERT_TRUE(row);
    row->SetSearchText(ids[4]);
    a->QueryInspector()->StoreConstraints(a->QueryBuilder());
    // Starting the drag from a's header label gives a's stored search as mime data, with STEDID
    // set to ids[4].
    QMimeData *mime = a->StartQueryDrag(a->HeaderLabel());
    ASSERT_TRUE(mime);

    // Drops on the window's third panel with a copy. It answers whether the move was accepted.
    auto dropOnPanel = [mime](TfrmObjektRedigering *w) {
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->Panel3(), &enter);
        QDragMoveEvent move(QPoint(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->Panel3(), &move);
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->Panel3(), &drop);
        return move.isAccepted();
    };
    // A window of table 103 refuses a search of places; b, of the same table, takes it.
    EXPECT_FALSE(dropOnPanel(other));
    EXPECT_TRUE(dropOnPanel(b));
    IKavInspectorSearchRow *shownRow = b->QueryInspector()->FindRowByNodeAndField(
        b->QueryBuilder()->GetRootNode(),
        b->GetTable()->MustFindFieldByName(QStringLiteral("STEDID")), true);
    ASSERT_TRUE(shownRow);
    // The dropped search is loaded into b's inspector and shows the value.
    EXPECT_EQ(shownRow->GetSearchText(), ids[4]);
    // The search itself is not run.
    EXPECT_FALSE(b->GetDataSet()->isActive());
    delete mime;
}

// The inspector's row of a field of the root table; null when it has none.
IKavInspectorSearchRow *rowOf(TfrmObjektRedigering *w, const char *field)
{
    return w->QueryInspector()->FindRowByNodeAndField(
        w->QueryBuilder()->GetRootNode(),
        w->GetTable()->MustFindFieldByName(QString::fromLatin1(field)), false);
}

// F5 once the window may search again, and its end. A result read to its
// end lends the session for the commit of its read transaction, and the
// session counts as busy until its return has been handled.
void searchNow(TfrmObjektRedigering *w)
{
    const auto idle = [w] {
        return !w->IsSearching() && !w->GetDataSet()->sessionOnLoan() &&
               !KavIsDataSetThreadRunning(w->GetDataSet()->session());
    };
    ASSERT_TRUE(QTest::qWaitFor(idle, 30000));
    // Triggers the window's acExecuteSearch action, which stands for F5 here.
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    // The second wait covers the new search and the return of its lent session; only then is the
    // SQL and result read.
    ASSERT_TRUE(QTest::qWaitFor(idle, 30000));
}

TEST_F(SearchLists, TheSearchAfterADroppedSearchRunsWhatTheInspectorShows)
{
    startController();
    TfrmObjektRedigering *a = tableWindow();
    TfrmObjektRedigering *b = tableWindow({ids[0]});
    ASSERT_TRUE(rowOf(a, "STEDID"));
    rowOf(a, "STEDID")->SetSearchText(ids[4]);
    a->QueryInspector()->StoreConstraints(a->QueryBuilder());
    QMimeData *mime = a->StartQueryDrag(a->HeaderLabel());
    ASSERT_TRUE(mime);

    struct Case
    {
        const char *what;
        QString typed; // in the STEDID row after the drop
    };
    // After each drop the STEDID row is edited: once changed to ids[1], once cleared. In neither
    // case may the dropped ids[4] reach the next search.
    const QList<Case> cases = {{"changed", ids[1]}, {"cleared", QString()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The drop here comes with no move event; the panel takes it on enter and drop alone.
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b->Panel3(), &enter);
        QDropEvent drop(QPointF(2, 2), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b->Panel3(), &drop);
        IKavInspectorSearchRow *row = rowOf(b, "STEDID");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->GetSearchText(), ids[4]);
        row->SetSearchText(c.typed);
        searchNow(b);
        const QString sql = b->GetDataSet()->sql();
        EXPECT_FALSE(sql.contains(ids[4])) << sql.toStdString();
        // Cleared, the search is not restricted, so more than one place comes back.
        if (c.typed.isEmpty()) {
            EXPECT_GT(b->GetDataSet()->rowCount(), 1);
        } else {
            EXPECT_EQ(shown(b), QStringList{c.typed});
        }
    }
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
    delete mime;
}

TEST_F(SearchLists, AStoredSearchShowsEveryConditionItUsesAndNamesTheOthers)
{
    // The places' default search layout has the place's text only.
    db.exec("insert into kav_metadata.skjema__soeke_oppsett (soeke_oppsett_id, type_id, navn, "
            "soeke_oppsett_innhold) select 9001, 111, 'Bare tekst', '<SearchTreeLayout><DataModel>"
            "<Node ID=\"1\" TableID=\"111\"></Node></DataModel><CustomSearchLayout><Group>"
            "<Field ID=\"' || felt_id || '\" NodeID=\"1\"/></Group></CustomSearchLayout>"
            "</SearchTreeLayout>' from kav_metadata.skjema__felt where tabell_id = 111 and "
            "navn = 'STEDTEKST'");
    db.exec("update kav_metadata.skjema__tabell set default_soeke_oppsett_id = 9001 where "
            "tabell_id = 111");
    startController();
    TKavMetaData_Table *places = f->table(kPlaces);
    TKavMetaData_Field *key = places->MustFindFieldByName(QStringLiteral("STEDID"));
    // A stored search of these values on STEDID, and of an id list.
    const auto stored = [&](const QStringList &values, const QStringList &idList) {
        // Builds, without a window, a search on the places' STEDID: one constraint per value, plus
        // an IN-subquery of the ids joined by commas. Its XML becomes a kind 2 list.
        IKavQueryBuilderPtr builder = KavCreateQueryBuilder(f->controller->MetaData(), places);
        builder->SetState(1);
        const IKavQueryConstraintsPtr constraints = builder->GetConstraints();
        for (const QString &value : values)
            constraints->Add(constraints->CreateConstraint(
                std::make_shared<TKavNodeField>(builder->GetRootNode(), key), value));
        if (!idList.isEmpty())
            constraints->Add(std::make_shared<TKavInSubQueryConstraint>(
                builder->GetRootNode(), key, idList.join(QLatin1Char(','))));
        return builder->SaveToXML();
    };
    const QString named =
        QStringLiteral("Søket har vilkår som ikke kan vises i søkefeltene, og som derfor ikke "
                       "brukes:\n");

    struct Case
    {
        const char *what;
        QStringList values;
        QStringList idList;
        QString inRow;        // what the STEDID row shows
        QString namedValue;   // in the message of what is not used; empty: no message
        QStringList expected; // empty: not restricted to any of ids
    };
    // With one value, STEDID gets a row and shows it. With two values of one field, the row shows
    // the first and the message names the second, which is not used. An id list gets no row, is
    // named in the message, and does not restrict the result.
    const QList<Case> cases = {
        {"a field the layout lacks", {ids[2]}, {}, ids[2], QString(), {ids[2]}},
        {"two values of one field", {ids[2], ids[3]}, {}, ids[2], ids[3], {ids[2]}},
        {"an id list", {}, {ids[0], ids[1]}, QString(), ids[1], {}},
    };
    int id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        presenter->shown.clear();
        if (!c.namedValue.isEmpty())
            presenter->answer(0);
        // A kind 2 list of the stored search. Ids start at 100, one per case.
        TfrmObjektRedigering *w = browse(list(id++, 2, {}, stored(c.values, c.idList)));
        ASSERT_TRUE(rowOf(w, "STEDTEKST"));
        IKavInspectorSearchRow *row = rowOf(w, "STEDID");
        // STEDID has a row exactly when the case expects a value shown in it.
        EXPECT_EQ(row != nullptr, !c.inRow.isEmpty());
        if (c.namedValue.isEmpty()) {
            EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(presenter->shown.size(), 1);
            EXPECT_TRUE(presenter->shown[0].text.startsWith(named))
                << presenter->shown[0].text.toStdString();
            EXPECT_TRUE(presenter->shown[0].text.contains(c.namedValue));
        }
        if (c.expected.isEmpty()) {
            // The unused id list does not restrict the result, and the named value is absent from
            // the SQL that ran.
            EXPECT_GT(w->GetDataSet()->rowCount(), 2);
            EXPECT_FALSE(w->GetDataSet()->sql().contains(c.namedValue));
        } else {
            EXPECT_EQ(shown(w), c.expected);
        }
        if (!row)
            continue;
        EXPECT_EQ(row->GetSearchText(), c.inRow);
        // Cleared, the value is not searched any more; changed, the new one is.
        row->SetSearchText(QString());
        searchNow(w);
        for (const QString &value : c.values + c.idList)
            EXPECT_FALSE(w->GetDataSet()->sql().contains(value)) << value.toStdString();
        row->SetSearchText(ids[5]);
        searchNow(w);
        EXPECT_EQ(shown(w), QStringList{ids[5]});
    }
    EXPECT_TRUE(presenter->allAnswered());
}

// ---------------------------------------------------------------------------
// Saving into lists

class FakeSearchListAction : public QAction, public IKavListActionSaveInSearchList
{
public:
    // Answers the list the test chose; SetTableId records what the window passes in.
    IKavDBListPtr GetSelectedList() override { return chosen; }
    void SetTableId(int TableId) override { tableId = TableId; }
    int GetTableId() const override { return tableId; }
    IKavDBListPtr chosen;
    int tableId = 0;
};

class FakePickListAction : public QAction, public IKavListActionSaveInPickList
{
public:
    IKavDBListPtr GetSelectedList() override { return chosen; }
    void SetTableId(int TableId) override { tableId = TableId; }
    int GetTableId() const override { return tableId; }
    IKavDBListPtr chosen;
    int tableId = 0;
};

class FakeFilter : public IKavDirectoryFilterSaveInListOfTableType
{
public:
    void SetTableId(int TableId) override { tableId = TableId; }
    int tableId = 0;
};

class FakeSaveDialog : public IKavDirectorySaveDialog
{
public:
    // One filter, the fake below; the window tells it the table and then asks for a refresh, both
    // recorded.
    int FilterCount() const override { return 1; }
    IKavDirectoryFilter *GetFilterByIndex(int) const override { return filter.get(); }
    void Refresh() override { ++refreshed; }
    std::unique_ptr<FakeFilter> filter = std::make_unique<FakeFilter>();
    int refreshed = 0;
};

class FakeDirectorySaveAction : public QAction, public IKavDirectoryContentObjectSaveAction
{
public:
    // A null dialog, the default, leaves the window nothing to tell the table to, and the action
    // stays disabled.
    IKavDirectorySaveDialog *GetDialog() const override { return dialog; }
    // The entry the user would have picked in the directory dialog.
    IKavDirectoryContentObjectPtr GetContentObject() const override { return chosen; }
    IKavDirectorySaveDialog *dialog = nullptr;
    IKavDirectoryContentObjectPtr chosen;
};

class FakeSaveInObjectAction : public QAction, public IKavDirectoryContentObjectSaveInObjectAction
{
public:
    // The stored entry the action would save into.
    IKavDirectoryContentObjectPtr GetContentObject() const override { return stored; }
    IKavDirectoryContentObjectPtr stored;
};

TEST_F(SearchLists, TheListActionsSaveTheSearchAndTheChosenRows)
{
    startController();
    TfrmObjektRedigering *w = tableWindow();
    // The four targets: a stored-search list, a plain list holding ids[0], a list of SQL and a
    // plain list of another table.
    auto searchList = list(80, 2);
    auto pickList = list(81, 0, {ids[0]});
    auto sqlList = list(82, 1, {}, QStringLiteral("select 1"));
    auto otherTable = list(83, 0, {}, QString(), 103);

    FakeSearchListAction saveSearch;
    saveSearch.chosen = searchList;
    FakePickListAction savePick;
    savePick.chosen = pickList;
    FakeSaveDialog dialog;
    FakeDirectorySaveAction saveDir;
    FakeSaveInObjectAction saveIn;

    // Which handler answers which action.
    EXPECT_TRUE(w->KavActionHandler1HandlesAction(&saveSearch, w));
    EXPECT_FALSE(w->KavActionHandler1HandlesAction(&savePick, w));
    EXPECT_FALSE(w->KavActionHandler1HandlesAction(&saveSearch, w->Grid()));

    // Before a search nothing can be saved; the table id is given all the same.
    w->KavActionHandler1Update(&saveSearch, w);
    EXPECT_FALSE(saveSearch.isEnabled());
    EXPECT_EQ(saveSearch.tableId, kPlaces);
    w->KavActionHandler1Update(&saveDir, w->Grid());
    EXPECT_FALSE(saveDir.isEnabled()); // no dialog

    w->SearchForObjects({ids[1], ids[2], ids[3]}, 0);
    settle(w);
    choose(w, {ids[1], ids[2]});
    w->KavActionHandler1Update(&saveSearch, w);
    EXPECT_TRUE(saveSearch.isEnabled());
    // Executed, the action stores the window's search in the list as XML; the saved query mentions
    // QUERY in some case.
    w->KavActionHandler1Execute(&saveSearch, w);
    EXPECT_TRUE(searchList->GetQuery().contains(QStringLiteral("QUERY"), Qt::CaseInsensitive));

    w->KavActionHandler1Update(&savePick, w->Grid());
    EXPECT_TRUE(savePick.isEnabled());
    EXPECT_EQ(savePick.tableId, kPlaces);
    // The pick list gets the two chosen rows added to its own ids[0].
    w->KavActionHandler1Execute(&savePick, w->Grid());
    EXPECT_EQ(pickList->members(), (QStringList{ids[0], ids[1], ids[2]}));

    // The directory dialog's filter learns the table; each kind saves its own way.
    saveDir.dialog = &dialog;
    // Updating with a dialog tells its filter the table and refreshes it once.
    w->KavActionHandler1Update(&saveDir, w->Grid());
    EXPECT_TRUE(saveDir.isEnabled());
    EXPECT_EQ(dialog.filter->tableId, kPlaces);
    EXPECT_EQ(dialog.refreshed, 1);
    choose(w, {ids[3]});
    saveDir.chosen = pickList;
    // The directory save follows the kind of the chosen entry. A plain list gets the chosen row
    // added, a stored-search list gets its query set once, and a list of SQL is left untouched.
    w->KavActionHandler1Execute(&saveDir, w->Grid());
    EXPECT_TRUE(pickList->members().contains(ids[3]));
    const int before = searchList->queriesSet;
    saveDir.chosen = searchList;
    w->KavActionHandler1Execute(&saveDir, w->Grid());
    EXPECT_EQ(searchList->queriesSet, before + 1);
    saveDir.chosen = sqlList;
    w->KavActionHandler1Execute(&saveDir, w->Grid());
    EXPECT_EQ(sqlList->queriesSet, 0);

    // Saving into a stored entry: only a plain list of this table.
    struct Case
    {
        IKavDirectoryContentObjectPtr entry;
        bool before;
        bool after;
    };
    // Each case presets the enabled state, so a case where it stays the same proves the update
    // left it so. Only the plain list of places ends enabled. The other table's list and the SQL
    // list are disabled, and the entry that is no list keeps its state.
    const QList<Case> cases = {
        {pickList, false, true},
        {otherTable, true, false},
        {std::make_shared<NotAList>(), true, true}, // not a list: unchanged
        {sqlList, true, false},
    };
    for (const Case &c : cases) {
        saveIn.stored = c.entry;
        saveIn.setEnabled(c.before);
        w->KavActionHandler1Update(&saveIn, w->Grid());
        EXPECT_EQ(saveIn.isEnabled(), c.after);
    }
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();

    // A list window saves no search of its own.
    TfrmObjektRedigering *lw = browse(pickList);
    // Even with a search done, a list window keeps the save-search action disabled.
    lw->KavActionHandler1Update(&saveSearch, lw);
    EXPECT_FALSE(saveSearch.isEnabled());
}

TEST_F(SearchLists, RowsSavedInAMixedListGoWithTheWindowsTable)
{
    startController();
    TfrmObjektRedigering *w = tableWindow({ids[1], ids[2]});
    // Table id 0: a list that is not tied to one table.
    auto mixed = list(85, 0, {}, QString(), 0);
    choose(w, {ids[2]});
    FakeSaveDialog dialog;
    FakeDirectorySaveAction saveDir;
    saveDir.dialog = &dialog;
    saveDir.chosen = mixed;
    w->KavActionHandler1Update(&saveDir, w->Grid());
    ASSERT_TRUE(saveDir.isEnabled());
    w->KavActionHandler1Execute(&saveDir, w->Grid());
    // The chosen row is added under the window's table, 111, in the one call the list got.
    EXPECT_EQ(mixed->addTables, QList<int>{kPlaces});
    EXPECT_EQ(mixed->members(), QStringList{ids[2]});
    EXPECT_TRUE(presenter->shown.isEmpty()) << texts().join(QLatin1Char('|')).toStdString();
}

} // namespace
