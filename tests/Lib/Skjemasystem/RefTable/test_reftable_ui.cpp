// The reference-table editor and the object selector on a fresh demo
// database: opening, searching, editing in the window's own session with
// "Lagre" and "Angre", closing with pending changes, new rows from the
// table's sequence, merging, select mode, and what the server refuses.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Lib/Skjemasystem/RefTable/KAV_ObjectSelector.h"
#include "Lib/Skjemasystem/Search/Kav_StandardBrowseImplementation.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Metadata table IDs, each passed to ControllerFixture::table and to open(). The three differ in
// what the tests probe: whether the normalisation page shows, which roles may write, and whether a
// new key comes from the sequence.
constexpr int kObjectTypes = 120; // "Objekttyper": normalised, key from KAV_ID_SEQ
constexpr int kPlaceTypes = 126;  // "Stedstyper": not normalised, the routines' own
constexpr int kCommentTags = 129; // "Kommentartagger": not normalised, a writer's to edit

// Scans every live widget in the application, so it also finds editors that a selector or the
// controller opened on their own. TearDown uses it to clear up what a test left behind, and tests
// use it to check that no editor survived a refused open or a finished selection. It returns an
// empty list when none exist.
QList<TfrmReferanseTabellRedigering *> openEditors()
{
    QList<TfrmReferanseTabellRedigering *> windows;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *window = qobject_cast<TfrmReferanseTabellRedigering *>(w))
            windows.append(window);
    return windows;
}

// Each test gets its own TestDatabase and a scripted presenter. The presenter records every
// message in shown and answers from the queue filled by answer(), so a test must queue one answer
// for each box it expects.
class RefTableEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Started before the fixture and before any editor exists, so the query builder and
        // inspector of every window opened later find it running.
        KavStartQuerySystem();
        presenter = std::make_shared<ScriptedDialogPresenter>();
        // While scope lives, every dialog the code raises goes to the scripted presenter instead
        // of the screen.
        scope = std::make_unique<ScopedDialogPresenter>(presenter);
        // Built after the presenter's scope, so anything the controller shows while it starts is
        // already scripted. EditingIsOfferedOnlyWhereTheUsersRolesMayWrite replaces it with a
        // fixture for another user.
        f = std::make_unique<ControllerFixture>(db, -1);
    }

    // The editors are deleted before the fixture whose controller opened them, and the fixture
    // before the presenter's scope, so nothing raised during destruction reaches a real dialog.
    void TearDown() override
    {
        // Whatever a test left pending is dropped without a question.
        for (TfrmReferanseTabellRedigering *w : openEditors()) {
            // The rollback comes before the delete, so the window holds no pending work when it is
            // destroyed.
            if (w->DBServices())
                w->DBServices()->Rollback();
            delete w;
        }
        f.reset();
        scope.reset();
    }

    // The services are cloned, so the window works in a session of its own. Posted rows stay
    // invisible to db's connection until "Lagre", and objectTypeText depends on that. Each call
    // replaces the arguments kept in args.
    TfrmReferanseTabellRedigering *open(int tableID)
    {
        args = std::make_shared<TKavBrowseTableArguments>(f->table(tableID),
                                                          f->controller->GetDBServices()->Clone());
        return TfrmReferanseTabellRedigering::BrowseTable(f->controller.get(), args);
    }

    // The dataset row whose Field holds Value (the dataset moves there).
    static int rowOf(TfrmReferanseTabellRedigering *w, const QString &field, const QString &value)
    {
        DataSet *ds = w->GetDataSet();
        // Returns -1 when no row matches. Tests rely on this to assert that a row is gone, as
        // after "Angre", a merge or a lost connection.
        if (!ds->locate(field, {value}))
            return -1;
        return ds->currentRow();
    }

    // Types Value into the grid cell of Field in Row, as the cell editor does.
    static bool typeInto(TfrmReferanseTabellRedigering *w, int row, const QString &field,
                         const QVariant &value)
    {
        KavGrid *grid = w->Grid();
        KavGridColumn *column = grid->columnByFieldName(field);
        if (!column)
            return false;
        // The index of the dataset row is shifted to the field's column. If objecttype is column
        // 1, the row's index becomes (row, 1).
        const QModelIndex index = grid->indexOfDataSetRow(row).siblingAtColumn(column->index());
        // The model's answer is returned as it is. It is false when the model will not take the
        // value, as for a row that another session has locked.
        return grid->view()->model()->setData(index, value, Qt::EditRole);
    }

    // The grid's open cell editor, or null.
    static QLineEdit *cellEditor(TfrmReferanseTabellRedigering *w)
    {
        // Only a visible QLineEdit counts, so a hidden line edit elsewhere in the view is not
        // mistaken for the open editor.
        for (QLineEdit *e : w->Grid()->view()->findChildren<QLineEdit *>())
            if (e->isVisible())
                return e;
        return nullptr;
    }

    // Types Text over Field's cell in Row as the user does: the cell focused,
    // its editor opened with Return (unless open), and ended with Key.
    static void typeInCellEditor(TfrmReferanseTabellRedigering *w, int row, const QString &field,
                                 const QString &text, Qt::Key key)
    {
        KavGrid *grid = w->Grid();
        QTreeView *view = grid->view();
        // An ASSERT here ends only this helper, which is why it returns void. The caller goes on,
        // and its own wait then fails.
        ASSERT_TRUE(grid->focusDataSetRow(row));
        view->setFocus();
        view->setCurrentIndex(
            grid->indexOfDataSetRow(row).siblingAtColumn(grid->columnByFieldName(field)->index()));
        // Return opens the editor only when none is open. Pressing Return in an editor that is
        // already open would end it instead.
        if (!cellEditor(w))
            QTest::keyClick(view, Qt::Key_Return);
        QLineEdit *editor = cellEditor(w);
        ASSERT_TRUE(editor);
        // Selecting the whole content first makes the typed text replace the cell's value rather
        // than add to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, key);
    }

    static void post(TfrmReferanseTabellRedigering *w)
    {
        // Posts through the navigator's own action, the same path as the toolbar button, so any
        // refusal reaches the presenter in the same way.
        w->Navigator()->action(DataSetNavigator::Post)->trigger();
    }

    static void search(TfrmReferanseTabellRedigering *w)
    {
        // The search runs asynchronously. Without both waits, a save, edit or rowOf that follows
        // could meet a search still running or a session still lent out.
        // WhileASearchHoldsTheSessionLagreAndAngreAskNothing shows that "Lagre" refuses in that
        // state.
        w->action(QStringLiteral("acExecuteSearch"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
        // The read transaction's commit gives the session back later.
        ASSERT_TRUE(QTest::qWaitFor([w] { return !w->GetDataSet()->sessionOnLoan(); }, 30000));
    }

    // The shown columns as "field=caption", in the order the header shows them.
    static QStringList shownColumns(TfrmReferanseTabellRedigering *w)
    {
        KavGrid *grid = w->Grid();
        QHeaderView *header = grid->view()->header();
        QStringList out;
        // The loop runs over visual positions and maps each to its logical column, so the result
        // follows what the user sees after any header move. Field names are lowered so that the
        // metadata's upper case compares equal. OBJECTTYPEID with caption ID gives
        // "objecttypeid=ID".
        for (int v = 0; v < header->count(); ++v) {
            const int logical = header->logicalIndex(v);
            if (grid->view()->isColumnHidden(logical))
                continue;
            if (KavGridColumn *c = grid->column(logical))
                out << c->fieldName().toLower() + QLatin1Char('=') + c->caption();
        }
        return out;
    }

    bool saveEnabled(TfrmReferanseTabellRedigering *w)
    {
        // Actions are brought up to date first, so the answer reflects the current dataset and
        // session rather than the last refresh.
        w->UpdateActions();
        return w->action(QStringLiteral("acSave"))->isEnabled();
    }

    // What another session sees.
    QString objectTypeText(const QString &id) const
    {
        // Runs on db's own connection, so it sees committed rows only. The tests treat an empty
        // result as no row with that id.
        return db.scalar(QStringLiteral("select objecttype from kav_museum.objecttyper where "
                                        "objecttypeid = %1")
                             .arg(id.toLongLong()));
    }
    QString objectTypeId(const QString &text) const
    {
        // Used to fetch ids up front, before the window changes the texts, so the id stays known
        // while the row is renamed.
        return db.scalar(QStringLiteral("select objecttypeid from kav_museum.objecttyper where "
                                        "objecttype = '%1'")
                             .arg(text));
    }

    // Waits until the window that was closed has gone.
    static bool gone(QPointer<TfrmReferanseTabellRedigering> w)
    {
        // Returns false when the window is still alive after 5 s, as after "Avbryt". Deferred
        // deletes are flushed on each poll, so a window that closed itself through deleteLater
        // counts as gone.
        return QTest::qWaitFor(
            [&w] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return w.isNull();
            },
            5000);
    }

    // Declared first, so it is destroyed after every member that used its connections.
    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scope;
    std::unique_ptr<ControllerFixture> f;
    // Set by open() and by tests that build their own arguments, such as those with a new-row
    // handler or a changed sequence.
    std::shared_ptr<TKavBrowseTableArguments> args;
};

TEST_F(RefTableEditor, OpensEveryRowWithItsCaptionsAndTheNormalisationPageOnlyWhenMarked)
{
    // One table marked as normalised and one not, so the normalisation page is checked both shown
    // and hidden.
    struct Case
    {
        int table;
        QString sqlTable;
        QString caption;
        QString column;
        bool normalised;
    };
    const Case cases[] = {
        {kObjectTypes, QStringLiteral("objecttyper"), QStringLiteral("Objekttyper"),
         QStringLiteral("objecttype"), true},
        {kPlaceTypes, QStringLiteral("stedstyper"), QStringLiteral("Stedstyper"),
         QStringLiteral("stedstype"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        TfrmReferanseTabellRedigering *w = open(c.table);
        EXPECT_EQ(w->windowTitle(), c.caption);
        EXPECT_EQ(w->HeaderLabel()->text(), c.caption);
        EXPECT_FALSE(w->SelectMode());
        EXPECT_FALSE(w->ButtonPanel()->isVisible());
        EXPECT_EQ(w->LeftPages()->isTabVisible(w->LeftPages()->indexOf(w->NormalisationPage())),
                  c.normalised);
        const int rows =
            db.scalar(QStringLiteral("select count(*) from kav_museum.%1").arg(c.sqlTable)).toInt();
        // Every row is fetched first, so the count covers the whole table and not only the rows
        // read so far.
        w->GetDataSet()->fetchAll();
        EXPECT_EQ(w->GetDataSet()->rowCount(), rows);
        ASSERT_TRUE(w->Grid()->columnByFieldName(c.column));
        // The builder's rowid column must not reach the grid.
        EXPECT_FALSE(w->Grid()->columnByFieldName(QStringLiteral("rowid")));
        // Read-only until editing is allowed.
        EXPECT_TRUE(w->GetDataSet()->readOnly());
        EXPECT_FALSE(w->Navigator()->action(DataSetNavigator::Insert)->isEnabled());

        // Queues the OK for the box that "acCount" shows. The box text must name the same count as
        // the direct SQL count.
        presenter->answer(0);
        w->action(QStringLiteral("acCount"))->trigger();
        ASSERT_FALSE(presenter->shown.isEmpty());
        EXPECT_EQ(presenter->shown.last().text,
                  QStringLiteral("Antall rader i tabellen: %1").arg(rows));
        // Each case deletes its own window, so the next open starts alone.
        delete w;
    }
}

// "Tillat redigering" and a new row are offered only where the user's roles
// may write the table, as the server says: a writer edits the comment tags,
// not the place types only the routines write, and a reader neither.
TEST_F(RefTableEditor, EditingIsOfferedOnlyWhereTheUsersRolesMayWrite)
{
    struct Case
    {
        const char *user;
        int table;
        bool offered;
    };
    // The same writer gets one table and not the other, and the reader gets neither. This
    // separates a check by role from a check by table.
    const Case cases[] = {
        {"kav_bruker", kCommentTags, true},
        {"kav_bruker", kPlaceTypes, false},
        {"kav_lesar", kCommentTags, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + std::to_string(c.table));
        // A fresh fixture logged in as the case's user. The previous fixture is destroyed before
        // its replacement's editor opens.
        f = std::make_unique<ControllerFixture>(db, -1, true, QString::fromLatin1(c.user));
        std::unique_ptr<TfrmReferanseTabellRedigering> w(open(c.table));
        ASSERT_TRUE(w);
        w->UpdateActions();
        EXPECT_EQ(w->AllowEditButton()->isEnabled(), c.offered);
        EXPECT_EQ(w->action(QStringLiteral("acNewRecord"))->isEnabled(), c.offered);
        // Called even where editing is not offered. It must then neither turn on editing nor leave
        // the dataset in Insert.
        w->NewRecord();
        EXPECT_EQ(w->AllowEdit(), c.offered);
        EXPECT_EQ(w->GetDataSet()->state() == DataSetState::Insert, c.offered);
        // Drops any inserted row before the unique_ptr deletes the window.
        w->DBServices()->Rollback();
    }
}

TEST_F(RefTableEditor, ASearchFiltersTheRowsAndHidesTheBuildersRowid)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    TKavMetaData_Table *table = w->GetTable();
    // Finds the search row for OBJECTTYPE on the builder's root node, the same field a user would
    // fill in the inspector.
    IKavInspectorSearchRow *row = w->QueryInspector()->FindRowByNodeAndField(
        w->QueryBuilder()->GetRootNode(), table->MustFindFieldByName(QStringLiteral("OBJECTTYPE")),
        true);
    ASSERT_TRUE(row);
    row->SetSearchText(QStringLiteral("morlendgjenstand"));
    search(w);
    ASSERT_TRUE(w->GetDataSet()->isActive());
    // Only "morlendgjenstand" matches the search text among the demo rows.
    EXPECT_EQ(w->GetDataSet()->rowCount(), 1);
    EXPECT_FALSE(w->Grid()->columnByFieldName(QStringLiteral("rowid")));
    EXPECT_TRUE(w->Inspector()->isEnabled());
    EXPECT_FALSE(w->StopButton()->isEnabled());
    // The key is found in the searched rows too.
    EXPECT_FALSE(w->KeyFieldName().isEmpty());

    // "Blank søk" and a new search bring every row back.
    w->action(QStringLiteral("acClearSearchValues"))->trigger();
    search(w);
    w->GetDataSet()->fetchAll();
    // The demo table holds three object types, the same three that
    // DraggingRowsCarriesTheirKeysForTheTable expects.
    EXPECT_EQ(w->GetDataSet()->rowCount(), 3);
}

TEST_F(RefTableEditor, TheColumnsKeepTheirOrderAndTheirOwnCaptionsThroughSearches)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    const QStringList expected = {QStringLiteral("objecttypeid=ID"),
                                  QStringLiteral("objecttype=Objekttype"),
                                  QStringLiteral("beskrivelse=Beskrivelse")};
    EXPECT_EQ(shownColumns(w), expected);
    // Checked after one search and after two, so a change that shows only on a repeated search is
    // caught.
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        search(w);
        EXPECT_EQ(shownColumns(w), expected);
    }
}

TEST_F(RefTableEditor, NewRowsAndKeyEditsReachATableWhoseKeyComesOnlyFromTheSequence)
{
    // Without the column's default only the sequence the metadata names gives a key.
    db.exec(QStringLiteral(
        "alter table kav_museum.objecttyper alter column objecttypeid drop default"));
    // A search replaces the window's rows, so the insert is tried both on the rows read at opening
    // and on those from a search.
    for (const bool searched : {false, true}) {
        SCOPED_TRACE(searched ? "after a search" : "before a search");
        TfrmReferanseTabellRedigering *w = open(kObjectTypes);
        if (searched)
            search(w);
        DataSet *ds = w->GetDataSet();
        // Each pass uses its own text, so the second insert does not meet the first under the
        // table's unique constraint on objecttype.
        const QString text = QStringLiteral("ny type %1").arg(int(searched));
        w->action(QStringLiteral("acNewRecord"))->trigger();
        ASSERT_EQ(ds->state(), DataSetState::Insert);
        const QString key = ds->fieldByName(QStringLiteral("objecttypeid"))->asString();
        ASSERT_FALSE(key.isEmpty());
        ds->fieldByName(QStringLiteral("objecttype"))->setValue(text);
        post(w); // a refusal would show as an unexpected dialog
        ASSERT_EQ(ds->state(), DataSetState::Browse);

        // The key typed into the grid is the key stored.
        const QString moved = db.scalar(QStringLiteral("select nextval('kav_museum.kav_id_seq')"));
        const int row = rowOf(w, QStringLiteral("objecttype"), text);
        ASSERT_GE(row, 0);
        // Typing into the key column changes the row's primary key. After "Lagre" the row must be
        // found under the moved key and not under the one the sequence gave.
        ASSERT_TRUE(typeInto(w, row, QStringLiteral("objecttypeid"), moved));
        post(w);
        ASSERT_EQ(ds->state(), DataSetState::Browse);
        w->action(QStringLiteral("acSave"))->trigger();
        EXPECT_EQ(objectTypeText(moved), text);
        EXPECT_EQ(objectTypeText(key), QString());
        delete w;
    }
}

TEST_F(RefTableEditor, PostedEditsReachOthersOnlyWithLagreAndAngreUndoesThem)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    const QString id = objectTypeId(QStringLiteral("morlendgjenstand"));
    // Nothing is pending right after opening, so "Lagre" is off.
    EXPECT_FALSE(saveEnabled(w));
    // A real click on the button, so the toggle's own handler turns editing on and lifts the
    // dataset's read-only state.
    QTest::mouseClick(w->AllowEditButton(), Qt::LeftButton);
    ASSERT_TRUE(w->AllowEdit());
    EXPECT_FALSE(w->GetDataSet()->readOnly());

    const int row = rowOf(w, QStringLiteral("objecttype"), QStringLiteral("morlendgjenstand"));
    ASSERT_GE(row, 0);
    ASSERT_TRUE(typeInto(w, row, QStringLiteral("objecttype"), QStringLiteral("hovedgjenstand")));
    EXPECT_EQ(w->GetDataSet()->state(), DataSetState::Edit);
    EXPECT_TRUE(saveEnabled(w)); // a row in edit counts
    post(w);
    EXPECT_EQ(w->GetDataSet()->state(), DataSetState::Browse);
    // Posted, not committed: another session still sees the old text.
    EXPECT_EQ(objectTypeText(id), QStringLiteral("morlendgjenstand"));
    EXPECT_TRUE(saveEnabled(w));
    // "Angre" is offered as soon as posted work waits in the session.
    EXPECT_TRUE(w->action(QStringLiteral("acRollback"))->isEnabled());

    w->action(QStringLiteral("acSave"))->trigger();
    // A save that succeeds raises no box.
    EXPECT_TRUE(presenter->shown.isEmpty());
    EXPECT_EQ(objectTypeText(id), QStringLiteral("hovedgjenstand"));
    EXPECT_FALSE(saveEnabled(w));

    // "Angre" drops what was posted since and shows the rows as stored.
    const int again = rowOf(w, QStringLiteral("objecttype"), QStringLiteral("hovedgjenstand"));
    ASSERT_TRUE(typeInto(w, again, QStringLiteral("objecttype"), QStringLiteral("feil")));
    post(w);
    w->action(QStringLiteral("acRollback"))->trigger();
    EXPECT_EQ(objectTypeText(id), QStringLiteral("hovedgjenstand"));
    EXPECT_GE(rowOf(w, QStringLiteral("objecttype"), QStringLiteral("hovedgjenstand")), 0);
    // The rows are read again after the rollback, so the posted "feil" is no longer among them.
    EXPECT_EQ(rowOf(w, QStringLiteral("objecttype"), QStringLiteral("feil")), -1);
    EXPECT_FALSE(saveEnabled(w));
}

// Typed into a row's cell and ended with Return, the row is posted, as the
// navigator's post posts it: the cell written, the row out of edit, and
// nothing saved until "Lagre". A row the server refuses stays in edit with
// what was typed, and the refusal is said; Escape drops what was typed.
TEST_F(RefTableEditor, ReturnInACellsEditorPostsTheRowOrSaysWhyItCannot)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    // The window must be shown because cellEditor counts only a visible editor and the key clicks
    // need a widget on screen.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QString id = objectTypeId(QStringLiteral("depositumgjenstand"));
    QTest::mouseClick(w->AllowEditButton(), Qt::LeftButton);
    ASSERT_TRUE(w->AllowEdit());
    DataSet *ds = w->GetDataSet();
    const int row = rowOf(w, QStringLiteral("objecttype"), QStringLiteral("depositumgjenstand"));
    ASSERT_GE(row, 0);
    const auto text = [&] { return ds->fieldByName(QStringLiteral("objecttype"))->asString(); };
    // The cases run in order on one row. Escape leaves the stored text. The duplicate leaves the
    // row in Edit with "morlendgjenstand". The third Return posts that same row with a valid text,
    // which shows that a refused row can still be posted.
    const struct
    {
        const char *typed;
        Qt::Key key;
        bool refused; // by the server: the row's type is another row's
        DataSetState state;
        const char *held; // the row's text afterwards
    } cases[] = {
        {"avbrutt", Qt::Key_Escape, false, DataSetState::Browse, "depositumgjenstand"},
        {"morlendgjenstand", Qt::Key_Return, true, DataSetState::Edit, "morlendgjenstand"},
        {"deponert gjenstand", Qt::Key_Return, false, DataSetState::Browse, "deponert gjenstand"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        presenter->shown.clear();
        // Only the refused case raises a box, the server's error, so only that case queues an
        // answer.
        if (c.refused)
            presenter->answer(0);
        typeInCellEditor(w, row, QStringLiteral("objecttype"), QString::fromUtf8(c.typed), c.key);
        // The delegate writes the cell once the key has reached the editor,
        // and a refusal is said once the grid's work is done.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return !cellEditor(w) && ds->state() == c.state &&
                   text() == QString::fromUtf8(c.held) &&
                   presenter->shown.size() == (c.refused ? 1 : 0);
        })) << int(ds->state())
            << " " << text().toStdString();
        if (c.refused) {
            ASSERT_EQ(presenter->shown.size(), 1);
            // The user's sentence first, the server's words naming the rule beneath.
            const QString said = presenter->shown[0].text;
            EXPECT_TRUE(
                said.startsWith(QStringLiteral("Verdien finnes fra før, og den må være unik.")))
                << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("objecttyper_objecttype_key")))
                << said.toStdString();
        }
    }
    // Neither the refusal nor the posts moved the cursor away from the edited row.
    EXPECT_EQ(ds->currentRow(), row);
    // Posted, not saved: another session still reads the stored text, until "Lagre".
    EXPECT_EQ(objectTypeText(id), QStringLiteral("depositumgjenstand"));
    w->action(QStringLiteral("acSave"))->trigger();
    EXPECT_EQ(objectTypeText(id), QStringLiteral("deponert gjenstand"));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// While selecting (OK the dialog's default button), Return in a cell's editor
// posts the row as it does in browse mode and ends nothing: no key is handed
// back for a Return meant for the row.
TEST_F(RefTableEditor, ReturnInACellWhileSelectingPostsTheRowAndPicksNothing)
{
    const QString id = objectTypeId(QStringLiteral("depositumgjenstand"));
    // Opened with no parent. Execute shows the editor as a modal window, and the callback given to
    // whenModalShows drives it.
    IKAVObjectSelectorPtr selector = CreateKavObjectSelector(f->table(kObjectTypes), nullptr);
    bool posted = false;
    bool stillSelecting = false;
    whenModalShows([&](QWidget *modal) {
        auto *w = qobject_cast<TfrmReferanseTabellRedigering *>(modal);
        ASSERT_TRUE(w);
        // Editing is turned on directly because the cell can take typed text only then.
        w->SetAllowEdit(true);
        DataSet *ds = w->GetDataSet();
        const int row =
            rowOf(w, QStringLiteral("objecttype"), QStringLiteral("depositumgjenstand"));
        ASSERT_GE(row, 0);
        typeInCellEditor(w, row, QStringLiteral("objecttype"), QStringLiteral("deponert gjenstand"),
                         Qt::Key_Return);
        posted = QTest::qWaitFor([&] {
            return ds->state() == DataSetState::Browse &&
                   ds->fieldByName(QStringLiteral("objecttype"))->asString() ==
                       QStringLiteral("deponert gjenstand");
        });
        // Read before the Cancel click. Still visible after the Return means the Return posted the
        // row and did not act as the OK button.
        stillSelecting = w->isVisible();
        // Queued for the question about pending changes that the Cancel raises. With "Nei" the
        // posted row is rolled back, so the stored text stays unchanged.
        presenter->answer(1); // "Lagre endringer?" Nei
        QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    });
    // A cancelled selection returns false and hands back no key.
    EXPECT_FALSE(selector->Execute());
    EXPECT_TRUE(posted);
    EXPECT_TRUE(stillSelecting);
    EXPECT_TRUE(selector->GetSelectedIDs().isEmpty());
    EXPECT_EQ(objectTypeText(id), QStringLiteral("depositumgjenstand"));
}

TEST_F(RefTableEditor, ClosingWithPendingChangesAsksAndDoesWhatTheAnswerSays)
{
    struct Case
    {
        int answer; // Ja, Nei, Avbryt
        bool closes;
        QString stored;
    };
    // The answers follow the order of the "Lagre endringer?" box: 0 saves and closes, 1 rolls back
    // and closes, 2 keeps the window open with the work still pending.
    const Case cases[] = {
        {0, true, QStringLiteral("lagret")},
        {1, true, QStringLiteral("depositumgjenstand")},
        {2, false, QStringLiteral("depositumgjenstand")},
    };
    const QString id = objectTypeId(QStringLiteral("depositumgjenstand"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // Put back before each case, because the "Ja" case stores "lagret".
        db.exec(QStringLiteral("update kav_museum.objecttyper set objecttype = "
                               "'depositumgjenstand' where objecttypeid = %1")
                    .arg(id));
        QPointer<TfrmReferanseTabellRedigering> w = open(kObjectTypes);
        w->SetAllowEdit(true);
        const int row =
            rowOf(w, QStringLiteral("objecttype"), QStringLiteral("depositumgjenstand"));
        // Left in edit: the close posts it before asking.
        ASSERT_TRUE(typeInto(w, row, QStringLiteral("objecttype"), QStringLiteral("lagret")));
        presenter->shown.clear();
        presenter->answer(c.answer);
        // The close raises the question that the queued answer meets.
        w->close();
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Lagre endringer?"));
        EXPECT_EQ(gone(w), c.closes);
        EXPECT_EQ(objectTypeText(id), c.stored);
        // Only the "Avbryt" case leaves a window. Its pending work is dropped and the window
        // deleted before the next case opens another.
        if (w) {
            w->DBServices()->Rollback();
            delete w.data();
        }
    }
    // Nothing pending: no question.
    QPointer<TfrmReferanseTabellRedigering> quiet = open(kObjectTypes);
    presenter->shown.clear();
    quiet->close();
    EXPECT_TRUE(gone(quiet));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(RefTableEditor, TheCloseAfterAFailedSearchStillAsksAboutWhatWasPosted)
{
    QPointer<TfrmReferanseTabellRedigering> w = open(kObjectTypes);
    const QString id = objectTypeId(QStringLiteral("innlånt gjenstand"));
    w->SetAllowEdit(true);
    const int row = rowOf(w, QStringLiteral("objecttype"), QStringLiteral("innlånt gjenstand"));
    ASSERT_TRUE(typeInto(w, row, QStringLiteral("objecttype"), QStringLiteral("lånt")));
    // The posted row makes the session hold uncommitted work before the search is tried.
    post(w);
    // The server refuses the next search.
    db.exec(QStringLiteral("revoke select on kav_museum.objecttyper from kav_les"));
    // Queued for the box that reports the refused search.
    presenter->answer(0);
    search(w);
    ASSERT_EQ(presenter->shown.size(), 1);
    // The failed search leaves the dataset closed, yet the inspector is usable and the stop button
    // off, so the user can search again.
    EXPECT_FALSE(w->GetDataSet()->isActive());
    EXPECT_TRUE(w->Inspector()->isEnabled());
    EXPECT_FALSE(w->StopButton()->isEnabled());
    // Pending changes are still offered for saving.
    EXPECT_TRUE(saveEnabled(w));

    presenter->shown.clear();
    // After "Nei" the posted rename is rolled back, and another session reads the old text.
    presenter->answer(1); // Nei: rolled back
    w->close();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Lagre endringer?"));
    EXPECT_TRUE(gone(w));
    EXPECT_EQ(objectTypeText(id), QStringLiteral("innlånt gjenstand"));
}

TEST_F(RefTableEditor, ASearchThatCannotStartLeavesEveryControlUsable)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    // Read before the failed search, so the rows shown afterwards can be compared with it.
    const int rows = w->GetDataSet()->rowCount();
    // The GUI thread gives the session up, so the search cannot take it over.
    PgSession &session =
        std::dynamic_pointer_cast<IKavOracleDOADBServices>(w->DBServices())->GetSession();
    // Without the thread's claim the search cannot take the session, so it fails before it starts
    // and reports that in one box.
    session.releaseThread();
    presenter->answer(0);
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    // The claim is taken back, so the later search(w) can run on the GUI thread.
    session.claimThread();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_FALSE(w->IsSearching());
    for (QWidget *control :
         std::initializer_list<QWidget *>{w->Inspector(), w->Grid(), w->AllowEditButton(),
                                          w->GroupModeButton(), w->Navigator(), w->LeftPages()})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(w->StopButton()->isEnabled());
    EXPECT_FALSE(w->action(QStringLiteral("acTerminateQuery"))->isEnabled());
    // The rows shown before stay shown.
    EXPECT_EQ(w->Grid()->dataSet(), w->GetDataSet());
    EXPECT_EQ(w->GetDataSet()->rowCount(), rows);
    search(w);
    EXPECT_TRUE(w->GetDataSet()->isActive());
}

TEST_F(RefTableEditor, WhileASearchHoldsTheSessionLagreAndAngreAskNothing)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    // Work pending in the window's session, on another table.
    w->DBServices()->ExecSQL(QStringLiteral(
        "insert into kav_museum.kommentar_tag (navn, beskrivelse) values ('VENTER', 'x')"));
    EXPECT_TRUE(saveEnabled(w));
    // The backend id of the window's session, used to wait until the search's query is actually
    // running there.
    const int pid = w->DBServices()->SelectInteger(QStringLiteral("select pg_backend_pid()"), 0);

    // Another session keeps the search waiting: the server's administrator's,
    // as an upgrade would (no user of the program may lock the whole table).
    auto other = connectedSession(db, TestDatabase::adminUser());
    other->beginTransaction();
    // Held until the rollback below. The search's read of objecttyper waits behind this lock, so
    // the search keeps the session lent out.
    other->execute(QStringLiteral("lock table kav_museum.objecttyper in access exclusive mode"));
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    ASSERT_TRUE(w->IsSearching());
    // Only once the window's backend is seen running does the test know the search holds the
    // session.
    ASSERT_TRUE(db.waitUntilRunning(QString(), pid));
    EXPECT_FALSE(saveEnabled(w));
    EXPECT_FALSE(w->action(QStringLiteral("acRollback"))->isEnabled());
    // Turned on by hand, so Save is reached despite the disabled action, and its own refusal is
    // what the test sees.
    w->action(QStringLiteral("acSave"))->setEnabled(true);
    w->Save(); // refused quietly: the session is the search's
    EXPECT_TRUE(presenter->shown.isEmpty());
    // Releasing the lock lets the waiting search finish and return the session.
    other->rollback();
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->IsSearching(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([w] { return !w->GetDataSet()->sessionOnLoan(); }, 30000));
    EXPECT_TRUE(saveEnabled(w));
    // Still the window's own, uncommitted.
    EXPECT_EQ(db.scalar(QStringLiteral(
                  "select count(*) from kav_museum.kommentar_tag where navn = 'VENTER'")),
              QStringLiteral("0"));
}

TEST_F(RefTableEditor, ANewRowTakesItsKeyFromTheSequenceAndTheHandlerCompletesIt)
{
    // Counts the calls, so the test can see the handler ran exactly once for one new row.
    int handled = 0;
    // Through the arguments, as a caller of the browse gives it.
    f->table(kObjectTypes); // the model is loaded
    args = std::make_shared<TKavBrowseTableArguments>(f->table(kObjectTypes),
                                                      f->controller->GetDBServices()->Clone());
    // Called on the dataset of a new row after the key is set. Here it fills beskrivelse, which
    // must still be there after the save.
    args->SetNewRecordHandler([&handled](DataSet &Data) {
        ++handled;
        Data.fieldByName(QStringLiteral("beskrivelse"))->setValue(QStringLiteral("fra handler"));
    });
    TfrmReferanseTabellRedigering *w =
        TfrmReferanseTabellRedigering::BrowseTable(f->controller.get(), args);
    // The sequence's last value before the new row. A key drawn from the sequence must be greater
    // than this.
    const qint64 before =
        db.scalar(QStringLiteral("select last_value from kav_museum.kav_id_seq")).toLongLong();

    w->action(QStringLiteral("acNewRecord"))->trigger();
    // A new row turns editing on by itself, without "Tillat redigering".
    EXPECT_TRUE(w->AllowEdit());
    DataSet *ds = w->GetDataSet();
    ASSERT_EQ(ds->state(), DataSetState::Insert);
    EXPECT_EQ(handled, 1);
    const qint64 key = ds->fieldByName(QStringLiteral("objecttypeid"))->asLargeInt();
    EXPECT_GT(key, before);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("beskrivelse"))->asString(),
              QStringLiteral("fra handler"));
    ds->fieldByName(QStringLiteral("objecttype"))->setValue(QStringLiteral("ny type"));
    post(w);
    ASSERT_EQ(ds->state(), DataSetState::Browse) << presenter->shown.size();
    w->action(QStringLiteral("acSave"))->trigger();
    EXPECT_EQ(objectTypeText(QString::number(key)), QStringLiteral("ny type"));
    EXPECT_EQ(db.scalar(QStringLiteral("select beskrivelse from kav_museum.objecttyper where "
                                       "objecttypeid = %1")
                            .arg(key)),
              QStringLiteral("fra handler"));
}

TEST_F(RefTableEditor, TheSequenceIsQualifiedByTheSchemaAndRefusedWhenItIsNoName)
{
    struct Case
    {
        QString schema;
        QString sequence;
        bool keyFromSequence;
        QString error; // part of the message when the window cannot open
    };
    // A plain name and a quoted, schema-qualified name both give a key. With no sequence the key
    // stays null. With no schema, or with a name that is not a plain sequence name, the window
    // must not open, and the message must name the cause.
    const Case cases[] = {
        {QStringLiteral("KAV_MUSEUM"), QStringLiteral("KAV_ID_SEQ"), true, QString()},
        {QStringLiteral("KAV_MUSEUM"), QStringLiteral("kav_museum.\"kav_id_seq\""), true,
         QString()},
        {QStringLiteral("KAV_MUSEUM"), QString(), false, QString()},
        {QString(), QStringLiteral("KAV_ID_SEQ"), false,
         QStringLiteral("Tabellen: OBJECTTYPER mangler skjemanavn i metadatabasen")},
        {QStringLiteral("KAV_MUSEUM"), QStringLiteral("kav_id_seq'); drop table x; --"), false,
         QStringLiteral("kav_id_seq')")},
    };
    TKavMetaData_Table *table = f->table(kObjectTypes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sequence.toStdString());
        // The metadata table is shared by every case, so each case sets both schema and sequence,
        // and no value from the previous case is left behind.
        table->SetSchema(c.schema);
        table->SetSequence(c.sequence);
        auto services = f->controller->GetDBServices()->Clone();
        // Without a schema in the metadata the name is found on the search path.
        std::dynamic_pointer_cast<IKavOracleDBServices>(services)->SetCurrentSchema(
            QStringLiteral("KAV_MUSEUM"));
        args = std::make_shared<TKavBrowseTableArguments>(table, services);
        if (!c.error.isEmpty()) {
            // The message the call raised must contain the case's text, and no editor may be left
            // behind by the refused open.
            EXPECT_TRUE(messageOf([&] {
                            TfrmReferanseTabellRedigering::BrowseTable(f->controller.get(), args);
                        }).contains(c.error));
            EXPECT_TRUE(openEditors().isEmpty());
            continue;
        }
        TfrmReferanseTabellRedigering *w =
            TfrmReferanseTabellRedigering::BrowseTable(f->controller.get(), args);
        const qint64 before =
            db.scalar(QStringLiteral("select last_value from kav_museum.kav_id_seq")).toLongLong();
        w->action(QStringLiteral("acNewRecord"))->trigger();
        ASSERT_EQ(w->GetDataSet()->state(), DataSetState::Insert);
        DataSetField *key = w->GetDataSet()->fieldByName(QStringLiteral("objecttypeid"));
        // With no sequence the key field stays null. Otherwise it holds a value drawn from the
        // sequence.
        EXPECT_EQ(!key->isNull(), c.keyFromSequence);
        if (c.keyFromSequence) {
            EXPECT_GT(key->asLargeInt(), before);
        }
        // The insert is cancelled before the delete, so the window holds no pending row.
        w->GetDataSet()->cancel();
        delete w;
    }
}

TEST_F(RefTableEditor, WithoutAOneFieldKeyTheTableOpensButTakesNoDestination)
{
    struct Case
    {
        QStringList key;
        QString error;
    };
    // A key of two fields and a key of none must both be refused. The message tells the two apart.
    const Case cases[] = {
        {{QStringLiteral("OBJECTTYPEID"), QStringLiteral("OBJECTTYPE")},
         QStringLiteral("Referansetabellen må ha en primærnøkkel med nøyaktig ett felt (i "
                        "Skjema__tabell)")},
        {{},
         QStringLiteral("Referansetabellen må ha en primærnøkkel (med nøyaktig ett felt) (i "
                        "Skjema__tabell)")},
    };
    TKavMetaData_Table *table = f->table(kObjectTypes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.join(QLatin1Char(',')).toStdString());
        // The metadata is changed before open, so the window reads the changed key when it starts.
        table->Key().FieldNames = c.key;
        TfrmReferanseTabellRedigering *w = open(kObjectTypes);
        EXPECT_TRUE(w->KeyFieldName().isEmpty());
        w->Grid()->focusDataSetRow(0);
        presenter->shown.clear();
        // Queued for the box that explains why the focused row cannot become the destination.
        presenter->answer(0);
        QTest::mouseClick(buttonWithText(w, QStringLiteral("Bruk markert som destinasjon")),
                          Qt::LeftButton);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown[0].text.contains(c.error))
            << presenter->shown[0].text.toStdString();
        // The row is shown; no destination is set.
        EXPECT_FALSE(w->DestinationEdit()->text().isEmpty());
        EXPECT_TRUE(w->Destination().isNull());
        delete w;
    }
}

TEST_F(RefTableEditor, ADuplicateShowsTheServersWordKeepsTheRowAndAngreRestores)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    w->SetAllowEdit(true);
    const int row = rowOf(w, QStringLiteral("objecttype"), QStringLiteral("innlånt gjenstand"));
    ASSERT_TRUE(typeInto(w, row, QStringLiteral("objecttype"), QStringLiteral("morlendgjenstand")));
    // Queued for the box with the server's duplicate error.
    presenter->answer(0);
    post(w);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("objecttyper_objecttype_key")))
        << presenter->shown[0].text.toStdString();
    DataSet *ds = w->GetDataSet();
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("objecttype"))->asString(),
              QStringLiteral("morlendgjenstand"));

    // "Angre" drops the refused row's edit together with the session's failed state, so the
    // dataset is back in Browse.
    w->action(QStringLiteral("acRollback"))->trigger();
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_GE(rowOf(w, QStringLiteral("objecttype"), QStringLiteral("innlånt gjenstand")), 0);
    // The session goes on working.
    const int again = rowOf(w, QStringLiteral("objecttype"), QStringLiteral("innlånt gjenstand"));
    ASSERT_TRUE(typeInto(w, again, QStringLiteral("objecttype"), QStringLiteral("innlånt")));
    post(w);
    // "Lagre" after the recovery raises nothing new, so the count stays at the one box from the
    // duplicate.
    w->Save();
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_FALSE(objectTypeId(QStringLiteral("innlånt")).isEmpty());
}

TEST_F(RefTableEditor, ARowLockedByAnotherSessionSaysSoAtOnce)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    w->SetAllowEdit(true);
    // A second session that locks the row with FOR UPDATE and keeps the lock until its rollback.
    auto other = connectedSession(db, QStringLiteral("kav_admin"));
    other->beginTransaction();
    other->execute(QStringLiteral("select * from kav_museum.objecttyper where objecttype = "
                                  "'morlendgjenstand' for update"));
    const int row = rowOf(w, QStringLiteral("objecttype"), QStringLiteral("morlendgjenstand"));
    presenter->answer(0);
    // The edit is refused on the spot. typeInto gets false from the model and the dataset stays in
    // Browse.
    EXPECT_FALSE(typeInto(w, row, QStringLiteral("objecttype"), QStringLiteral("x")));
    // The box comes later through the event loop, so the test waits for it before reading its
    // text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter->shown.isEmpty(); }, 5000));
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("låst")))
        << presenter->shown[0].text.toStdString();
    EXPECT_EQ(w->GetDataSet()->state(), DataSetState::Browse);
    other->rollback();
    // Free again, the row can be edited.
    EXPECT_TRUE(typeInto(w, row, QStringLiteral("objecttype"), QStringLiteral("x")));
    // Ends the edit that succeeded, so the row is no longer left in Edit.
    w->Navigator()->action(DataSetNavigator::Cancel)->trigger();
}

TEST_F(RefTableEditor, MergingMovesTheReferencesToTheDestinationAndARefusedMergeMergesNothing)
{
    // Exchange codes, at most one per object type: two types that both carry
    // a code cannot become one, a type without a code takes the other's over.
    // (A table of the museum's own: it says who may change it.)
    db.exec(QStringLiteral(
        "create table kav_museum.objecttype_kode (kodeid bigint primary key default "
        "nextval('kav_museum.kav_id_seq'), objecttypeid bigint not null unique references "
        "kav_museum.objecttyper, kode varchar(20) not null);"
        "grant update (objecttypeid) on kav_museum.objecttype_kode to kav_skriv;"
        "insert into kav_museum.objecttype_kode (objecttypeid, kode) select objecttypeid, case "
        "objecttype when 'depositumgjenstand' then 'DEP' else 'LAN' end from "
        "kav_museum.objecttyper where objecttype in ('depositumgjenstand', 'innlånt gjenstand')"));
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    const QString main = objectTypeId(QStringLiteral("morlendgjenstand"));
    const QString deposit = objectTypeId(QStringLiteral("depositumgjenstand"));
    const QString lent = objectTypeId(QStringLiteral("innlånt gjenstand"));
    const auto objectsOf = [this](const QString &type) {
        return db
            .scalar(QStringLiteral("select count(*) from kav_museum.object where "
                                   "objecttypeid = %1")
                        .arg(type))
            .toInt();
    };
    // Object counts before the merge, so the sums after it can be checked.
    const int mainObjects = objectsOf(main);
    const int lentObjects = objectsOf(lent);
    // At least one object must use the type that is merged away; otherwise moving the references
    // would prove nothing.
    ASSERT_GT(lentObjects, 0);

    // Without a destination the merge says so.
    presenter->answer(0);
    QTest::mouseClick(buttonWithText(w, QStringLiteral("Slå sammen markerte til destinasjon")),
                      Qt::LeftButton);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Du må først velge destinasjon!"));

    // Both carry a code: the package refuses, nothing is merged.
    w->Grid()->focusDataSetRow(
        rowOf(w, QStringLiteral("objecttype"), QStringLiteral("depositumgjenstand")));
    QTest::mouseClick(buttonWithText(w, QStringLiteral("Bruk markert som destinasjon")),
                      Qt::LeftButton);
    // The destination is the focused row's key, and the edit field shows the row's text.
    EXPECT_EQ(w->Destination().toString(), deposit);
    EXPECT_TRUE(w->DestinationEdit()->text().contains(QStringLiteral("depositumgjenstand")));
    // The focused row alone is not counted as selected. The lent type's row is selected
    // explicitly, so exactly one row is merged.
    w->Grid()->clearSelection();
    w->Grid()->focusDataSetRow(
        rowOf(w, QStringLiteral("objecttype"), QStringLiteral("innlånt gjenstand")));
    w->Grid()->view()->selectionModel()->select(
        w->Grid()->view()->currentIndex(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(w->Grid()->selectedCount(), 1);
    presenter->shown.clear();
    // The first answer confirms the merge. The second closes the error the package raises, which
    // names the code table's constraint.
    presenter->answer(0).answer(0); // Ja, then the error
    QTest::mouseClick(buttonWithText(w, QStringLiteral("Slå sammen markerte til destinasjon")),
                      Qt::LeftButton);
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_TRUE(presenter->shown[0].text.startsWith(
        QStringLiteral("Er du sikker på at du ønsker å slå sammen disse?\n\n")));
    EXPECT_TRUE(presenter->shown[1].text.contains(QStringLiteral("objecttype_kode")))
        << presenter->shown[1].text.toStdString();
    // Read through the window's own session, so even uncommitted work would show. All three types
    // remain, so the refused merge left nothing half done.
    EXPECT_EQ(w->DBServices()->SelectInteger(
                  QStringLiteral("select count(*) from kav_museum.objecttyper"), -1),
              3);
    EXPECT_EQ(objectsOf(lent), lentObjects);

    // Into a type without a code: the objects and the code move, the row goes.
    w->Grid()->clearSelection();
    w->Grid()->focusDataSetRow(
        rowOf(w, QStringLiteral("objecttype"), QStringLiteral("morlendgjenstand")));
    QTest::mouseClick(buttonWithText(w, QStringLiteral("Bruk markert som destinasjon")),
                      Qt::LeftButton);
    EXPECT_EQ(w->Destination().toString(), main);
    w->Grid()->focusDataSetRow(
        rowOf(w, QStringLiteral("objecttype"), QStringLiteral("innlånt gjenstand")));
    w->Grid()->view()->selectionModel()->select(
        w->Grid()->view()->currentIndex(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    presenter->shown.clear();
    presenter->answer(0);
    QTest::mouseClick(buttonWithText(w, QStringLiteral("Slå sammen markerte til destinasjon")),
                      Qt::LeftButton);
    // Only the confirmation box is shown. A merge that succeeds raises no second box.
    ASSERT_EQ(presenter->shown.size(), 1) << presenter->shown.last().text.toStdString();
    // The merged row is gone from the window at once, but stays pending until "Lagre".
    EXPECT_EQ(rowOf(w, QStringLiteral("objecttype"), QStringLiteral("innlånt gjenstand")), -1);
    EXPECT_TRUE(saveEnabled(w));
    w->action(QStringLiteral("acSave"))->trigger();
    // After the save the main type holds its own objects plus those of the lent type. The unique
    // code moves over, because the main type had none.
    EXPECT_EQ(objectsOf(main), mainObjects + lentObjects);
    EXPECT_EQ(objectTypeId(QStringLiteral("innlånt gjenstand")), QString());
    EXPECT_EQ(db.scalar(QStringLiteral(
                            "select kode from kav_museum.objecttype_kode where objecttypeid = %1")
                            .arg(main)),
              QStringLiteral("LAN"));
}

TEST_F(RefTableEditor, DeletingARowAsksFirstAndWaitsForLagre)
{
    // A comment tag of its own.
    const QString type = QStringLiteral("TELT");
    // Inserted by the test, so the delete touches no row that other tests expect.
    db.exec(QStringLiteral("insert into kav_museum.kommentar_tag (navn) values ('%1')").arg(type));
    TfrmReferanseTabellRedigering *w = open(kCommentTags);
    w->SetAllowEdit(true);
    // All rows are fetched, so the count can be compared after each delete attempt.
    w->GetDataSet()->fetchAll();
    const int rows = w->GetDataSet()->rowCount();
    // The row is found again before each try, because the delete acts on the current row.
    for (const int answer : {1, 2}) { // Nei, Avbryt: the row stays
        ASSERT_GE(rowOf(w, QStringLiteral("navn"), type), 0);
        presenter->shown.clear();
        presenter->answer(answer);
        w->Navigator()->action(DataSetNavigator::Delete)->trigger();
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Slette raden?"));
        EXPECT_EQ(w->GetDataSet()->rowCount(), rows);
    }
    presenter->answer(0);
    ASSERT_GE(rowOf(w, QStringLiteral("navn"), type), 0);
    w->Navigator()->action(DataSetNavigator::Delete)->trigger();
    // "Ja" removes the row from the window, while another session still counts it until "Lagre".
    EXPECT_EQ(w->GetDataSet()->rowCount(), rows - 1);
    const QString count =
        QStringLiteral("select count(*) from kav_museum.kommentar_tag where navn = '%1'").arg(type);
    EXPECT_EQ(db.scalar(count), QStringLiteral("1")); // not committed
    w->action(QStringLiteral("acSave"))->trigger();
    EXPECT_EQ(db.scalar(count), QStringLiteral("0"));
}

// The delete goes through the server's delete routine; a type the
// collection's objects still have is refused there with the words a direct
// delete got, and stays.
TEST_F(RefTableEditor, ATypeInUseIsRefusedWithTheServersWordsAndStays)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    w->SetAllowEdit(true);
    // Fetched whole, so the row count before and after the refused delete can be compared.
    w->GetDataSet()->fetchAll();
    const int rows = w->GetDataSet()->rowCount();
    ASSERT_GE(rowOf(w, QStringLiteral("objecttype"), QStringLiteral("morlendgjenstand")), 0);
    // Two answers are queued: one for the delete question and one for the refusal.
    presenter->answer(0).answer(0); // "Slette raden?" Ja; the refusal
    w->Navigator()->action(DataSetNavigator::Delete)->trigger();
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Slette raden?"));
    EXPECT_TRUE(presenter->shown[1].text.contains(QStringLiteral(
        "Posten viser til en post som ikke finnes, eller andre poster viser til den.")))
        << presenter->shown[1].text.toStdString();
    // The refused row stays in the window.
    EXPECT_EQ(w->GetDataSet()->rowCount(), rows);
    // Nothing in the save removes the type, so it is still stored afterwards.
    w->action(QStringLiteral("acSave"))->trigger();
    EXPECT_FALSE(objectTypeId(QStringLiteral("morlendgjenstand")).isEmpty());
}

TEST_F(RefTableEditor, TheExportWritesTheGridsRows)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("typer.html"));
    // The presenter answers the save-file dialog with this path, so no file dialog waits for a
    // user.
    presenter->chooseSaveFile(file);
    w->action(QStringLiteral("acSaveAllAsHTML"))->trigger();
    EXPECT_TRUE(presenter->shown.isEmpty());
    QFile html(file);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    // Two row values and a column caption, so both the data and the header must be in the file.
    for (const QString &value :
         {QStringLiteral("morlendgjenstand"), QStringLiteral("depositumgjenstand"),
          QStringLiteral("Beskrivelse")})
        EXPECT_TRUE(text.contains(value)) << value.toStdString();
}

TEST_F(RefTableEditor, DraggingRowsCarriesTheirKeysForTheTable)
{
    TfrmReferanseTabellRedigering *w = open(kObjectTypes);
    // All rows are selected, so the drag must carry every key in the table.
    w->Grid()->selectAll();
    ASSERT_TRUE(w->Grid()->onStartDrag);
    // The grid's drag hook gets the selected dataset rows. The test takes ownership of the mime
    // data it returns.
    std::unique_ptr<QMimeData> mime(w->Grid()->onStartDrag(w->Grid()->selectedDataSetRows()));
    ASSERT_TRUE(mime);
    auto *drag = dynamic_cast<TKavTableObjectsDragObject *>(
        TKavDragObjectMimeData::DragObjectOf(mime.get()));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->GetSourceTable(), w->GetTable());
    // Sorted on both sides because the order of the selection is not part of what is checked.
    QStringList ids = *drag->GetObjectIDs();
    ids.sort();
    QStringList expected = {objectTypeId(QStringLiteral("morlendgjenstand")),
                            objectTypeId(QStringLiteral("depositumgjenstand")),
                            objectTypeId(QStringLiteral("innlånt gjenstand"))};
    expected.sort();
    EXPECT_EQ(ids, expected);
}

TEST_F(RefTableEditor, SelectModeHandsBackThePickedKeys)
{
    const QString main = objectTypeId(QStringLiteral("morlendgjenstand"));
    const QString lent = objectTypeId(QStringLiteral("innlånt gjenstand"));
    struct Case
    {
        bool multi;
        bool pickBoth; // select two rows; else only focus the main type's row
        bool ok;
        QStringList expected;
    };
    // In single-select mode the focused row is the pick. In multi-select mode only selected rows
    // count, so an empty selection hands back nothing even after OK. Cancel hands back nothing.
    const Case cases[] = {
        {true, true, true, {main, lent}},
        {false, false, true, {main}},
        {true, false, true, {}}, // multi-select, nothing selected
        {true, true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.multi << c.pickBoth << c.ok);
        IKAVObjectSelectorPtr selector = CreateKavObjectSelector(f->table(kObjectTypes), nullptr);
        selector->SetMultiSelect(c.multi);
        // A read-only selector, so the editing button must be off in the window it opens.
        selector->SetReadOnly(true);
        bool sawWindow = false;
        whenModalShows([&](QWidget *modal) {
            auto *w = qobject_cast<TfrmReferanseTabellRedigering *>(modal);
            // Any other modal window is closed at once, so Execute is not left waiting on it.
            if (!w) {
                modal->close();
                return;
            }
            sawWindow = true;
            EXPECT_TRUE(w->SelectMode());
            EXPECT_TRUE(w->ButtonPanel()->isVisible());
            EXPECT_FALSE(w->AllowEditButton()->isEnabled());
            EXPECT_EQ(w->Grid()->multiSelect(), c.multi);
            KavGrid *grid = w->Grid();
            // Rows found first: finding moves the dataset, and the grid's focus follows.
            const int lentRow =
                rowOf(w, QStringLiteral("objecttype"), QStringLiteral("innlånt gjenstand"));
            const int mainRow =
                rowOf(w, QStringLiteral("objecttype"), QStringLiteral("morlendgjenstand"));
            // The main type's row is focused before the selection is cleared, so in single-select
            // mode it is the row picked.
            grid->focusDataSetRow(mainRow);
            grid->clearSelection();
            if (c.pickBoth)
                for (const int row : {mainRow, lentRow})
                    grid->view()->selectionModel()->select(grid->indexOfDataSetRow(row),
                                                           QItemSelectionModel::Select |
                                                               QItemSelectionModel::Rows);
            QTest::mouseClick(c.ok ? w->OKButton() : w->CancelButton(), Qt::LeftButton);
        });
        // Returns after the callback's click has ended the modal window. The result is true only
        // for OK.
        const bool result = selector->Execute();
        EXPECT_TRUE(sawWindow);
        EXPECT_EQ(result, c.ok);
        QStringList got = selector->GetSelectedIDs();
        got.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(got, expected);
        // Extracting hands the list over and leaves none behind.
        EXPECT_EQ(selector->ExtractSelectedIDs().size(), expected.size());
        EXPECT_TRUE(selector->GetSelectedIDs().isEmpty());
    }
    // No editor survives its selection, whichever button ended it.
    EXPECT_TRUE(openEditors().isEmpty());
}

TEST_F(RefTableEditor, ADoubleClickEndsTheSelectionWithOK)
{
    const QString place = db.scalar(
        QStringLiteral("select stedstypeid from kav_museum.stedstyper where stedstype = 'ROM'"));
    IKAVObjectSelectorPtr selector = CreateKavObjectSelector(f->table(kPlaceTypes), nullptr);
    selector->SetMultiSelect(false);
    whenModalShows([&](QWidget *modal) {
        auto *w = qobject_cast<TfrmReferanseTabellRedigering *>(modal);
        ASSERT_TRUE(w);
        // One row is picked whole; while editing, the cell clicked is selected.
        EXPECT_EQ(w->Grid()->view()->selectionBehavior(), QAbstractItemView::SelectRows);
        // Turning editing on and off again must restore row selection, so a double click still
        // picks the whole row.
        w->SetAllowEdit(true);
        EXPECT_EQ(w->Grid()->view()->selectionBehavior(), QAbstractItemView::SelectItems);
        w->SetAllowEdit(false);
        EXPECT_EQ(w->Grid()->view()->selectionBehavior(), QAbstractItemView::SelectRows);
        const int row = rowOf(w, QStringLiteral("stedstype"), QStringLiteral("ROM"));
        w->Grid()->focusDataSetRow(row);
        // The grid's signal is emitted directly, as a double click on the row would emit it. It
        // must end the selection as OK does.
        emit w->Grid()->rowDoubleClicked(row);
    });
    // The selection ends with a true result and the key of the clicked row.
    ASSERT_TRUE(selector->Execute());
    EXPECT_EQ(selector->GetSelectedIDs(), QStringList{place});
}

// Rows posted in the window's transaction, the window's backend ended (as an
// administrator's pg_terminate_backend ends it; a server restart or a
// failover end it the same way), then the step that meets the server. Each
// says once that the work is lost ("Angre", which discards it anyway, says
// nothing) and shows the rows as stored; F5 then shows every row and the
// next edit is saved without another word. A window whose transaction held
// nothing lost nothing: a row typed after the loss is saved on the new
// connection, and nothing is said.
TEST_F(RefTableEditor, WorkLostWithItsConnectionIsToldOnceAndTheRowsReadAgain)
{
    const QString mainText = QStringLiteral("morlendgjenstand");
    const QString depositText = QStringLiteral("depositumgjenstand");
    const QString typed = QStringLiteral("tapt med forbindelsen");
    const QString main = objectTypeId(mainText);
    const QString deposit = objectTypeId(depositText);
    const int rows =
        db.scalar(QStringLiteral("select count(*) from kav_museum.objecttyper")).toInt();
    // Builds a step that triggers the window's action of that name. Several cases share the same
    // shape and differ only in the action.
    const auto trigger = [](const char *name) {
        return [name](TfrmReferanseTabellRedigering *w) {
            w->action(QString::fromLatin1(name))->trigger();
        };
    };
    struct Case
    {
        const char *what;
        bool posted; // the main type's row typed and posted before the loss, else typed after it
        bool depositInEdit; // the deposit type's row typed into and left in edit
        std::function<void(TfrmReferanseTabellRedigering *)> step;
        // Also the number of answers queued before the step, one for each box that says the work
        // is lost.
        int boxes; // each one saying the work is lost
        bool closes;
    };
    const Case cases[] = {
        {"F5", true, false, trigger("acExecuteSearch"), 1, false},
        {"Lagre", true, false, trigger("acSave"), 1, false},
        {"Angre", true, false, trigger("acRollback"), 0, false},
        {"Ny rad", true, false, trigger("acNewRecord"), 1, false},
        {"the navigator's post", true, true, [](auto *w) { post(w); }, 1, false},
        {"the navigator's refresh", true, false,
         [](auto *w) { w->Navigator()->action(DataSetNavigator::Refresh)->trigger(); }, 1, false},
        {"the action update", true, false, [](auto *w) { w->UpdateActions(); }, 1, false},
        {"closing", true, true, [](auto *w) { w->close(); }, 1, true},
        {"Lagre of a row typed after the loss", false, false, trigger("acSave"), 0, false},
    };
    // No search holds the session, and the rows are there (a refresh that
    // failed leaves the dataset closed).
    const auto atRest = [](TfrmReferanseTabellRedigering *w) {
        // Both conditions matter. A step may reconnect and reread in the background after it
        // returns, and a refresh that failed would leave the dataset closed.
        return !w->IsSearching() && !w->GetDataSet()->sessionOnLoan() &&
               w->GetDataSet()->isActive();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Restored before each case, because a case's own edits and its later "lagret igjen"
        // change these texts.
        for (const auto &[id, text] : {std::pair{main, mainText}, std::pair{deposit, depositText}})
            db.exec(QStringLiteral("update kav_museum.objecttyper set objecttype = '%1' where "
                                   "objecttypeid = %2")
                        .arg(text, id));
        QPointer<TfrmReferanseTabellRedigering> w = open(kObjectTypes);
        w->SetAllowEdit(true);
        const auto typeMain = [&] {
            return typeInto(w, rowOf(w, QStringLiteral("objecttype"), mainText),
                            QStringLiteral("objecttype"), typed);
        };
        if (c.posted) {
            ASSERT_TRUE(typeMain());
            post(w);
        }
        if (c.depositInEdit) {
            ASSERT_TRUE(typeInto(w, rowOf(w, QStringLiteral("objecttype"), depositText),
                                 QStringLiteral("objecttype"), QStringLiteral("også tapt")));
        }
        PgSession &session =
            std::dynamic_pointer_cast<IKavOracleDOADBServices>(w->DBServices())->GetSession();
        // Only a posted row counts as uncommitted work. In the last case the session holds
        // nothing, so the loss costs nothing.
        ASSERT_EQ(session.hasUncommittedWork(), c.posted);
        const int pid = session.backendPid();
        // The server's timeout in milliseconds makes the call wait until the backend has ended.
        db.exec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(pid));
        // In the last case the row is typed on the dead connection, and the step must save it on a
        // new connection without a box.
        if (!c.posted) {
            ASSERT_TRUE(typeMain());
        }

        presenter->shown.clear();
        for (int i = 0; i < c.boxes; ++i)
            presenter->answer(0);
        c.step(w);
        if (c.closes) {
            EXPECT_TRUE(gone(w));
        } else {
            // The rows as stored: read by the step, or from the event loop after it.
            const QString stored = c.posted ? mainText : typed;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return atRest(w) && rowOf(w, QStringLiteral("objecttype"), stored) >= 0; },
                30000));
            EXPECT_EQ(w->GetDataSet()->state(), DataSetState::Browse);
            // A new backend id shows the session reconnected rather than going on with the old
            // backend.
            EXPECT_NE(session.backendPid(), pid);
        }
        ASSERT_EQ(presenter->shown.size(), c.boxes);
        for (const auto &box : std::as_const(presenter->shown))
            EXPECT_TRUE(
                box.text.contains(QStringLiteral("endringene som ikke var lagret, er tapt")))
                << box.text.toStdString();
        EXPECT_EQ(objectTypeText(main), c.posted ? mainText : typed);
        EXPECT_EQ(objectTypeText(deposit), depositText);
        if (c.closes)
            continue;

        // F5 shows every row, and the next edit is saved without a word.
        search(w);
        w->GetDataSet()->fetchAll();
        EXPECT_EQ(w->GetDataSet()->rowCount(), rows);
        ASSERT_TRUE(typeInto(w, rowOf(w, QStringLiteral("objecttype"), depositText),
                             QStringLiteral("objecttype"), QStringLiteral("lagret igjen")));
        post(w);
        w->action(QStringLiteral("acSave"))->trigger();
        EXPECT_EQ(objectTypeText(deposit), QStringLiteral("lagret igjen"));
        // No box since the one for the loss, so the saves after the reconnect raise nothing.
        EXPECT_EQ(presenter->shown.size(), c.boxes);
        delete w.data();
    }
}

// In a selection, an OK that meets rows lost with the connection hands back
// no key of them: the window says so once and stays, with the rows as
// stored, and the next OK hands back the row picked.
TEST_F(RefTableEditor, ASelectionHandsBackNoKeyOfRowsLostWithTheConnection)
{
    const QString main = objectTypeId(QStringLiteral("morlendgjenstand"));
    const QString lost = QStringLiteral("ny og tapt");
    IKAVObjectSelectorPtr selector = CreateKavObjectSelector(f->table(kObjectTypes), nullptr);
    selector->SetMultiSelect(false);
    bool sawWindow = false;
    whenModalShows([&](QWidget *modal) {
        auto *w = qobject_cast<TfrmReferanseTabellRedigering *>(modal);
        if (!w) {
            modal->close();
            return;
        }
        sawWindow = true;
        // A row that is new and posted exists only in the window's transaction. The lost
        // connection takes it away, and the OK must not hand its key back.
        w->action(QStringLiteral("acNewRecord"))->trigger();
        DataSet *ds = w->GetDataSet();
        ASSERT_EQ(ds->state(), DataSetState::Insert);
        ds->fieldByName(QStringLiteral("objecttype"))->setValue(lost);
        post(w);
        w->Grid()->focusDataSetRow(rowOf(w, QStringLiteral("objecttype"), lost));
        PgSession &session =
            std::dynamic_pointer_cast<IKavOracleDOADBServices>(w->DBServices())->GetSession();
        // Ends the window's backend, as an administrator would, so the OK meets a session whose
        // work is lost.
        db.exec(QStringLiteral("select pg_terminate_backend(%1, 20000)").arg(session.backendPid()));

        // Queued for the one box that says the work is lost.
        presenter->answer(0);
        QTest::mouseClick(w->OKButton(), Qt::LeftButton);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_TRUE(presenter->shown[0].text.contains(
            QStringLiteral("endringene som ikke var lagret, er tapt")));
        EXPECT_TRUE(w->isVisible());
        // The window reads its rows again after the loss. Only when the lost row is gone from them
        // is a stored row focused for the second OK.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !w->IsSearching() && !ds->sessionOnLoan() &&
                       rowOf(w, QStringLiteral("objecttype"), lost) < 0;
            },
            30000));
        w->Grid()->focusDataSetRow(
            rowOf(w, QStringLiteral("objecttype"), QStringLiteral("morlendgjenstand")));
        QTest::mouseClick(w->OKButton(), Qt::LeftButton);
    });
    // Execute returns true from the second OK, with the main type's key as the only one handed
    // back.
    ASSERT_TRUE(selector->Execute());
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(selector->GetSelectedIDs(), QStringList{main});
    EXPECT_EQ(presenter->shown.size(), 1);
    // The row posted before the loss was never stored.
    EXPECT_EQ(objectTypeId(lost), QString());
}

TEST_F(RefTableEditor, BrowsingAReferenceTableOpensTheEditorInTheMDIHost)
{
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    // The host and the browse registration are process-wide, so the test puts back each setting it
    // changed before it ends.
    KavSetMDIHost(&area);
    TKAVStandardGUIController gui;
    gui.SetMetaController(f->controller.get());
    f->controller->SetGUIController(&gui);
    KavRegisterStandardBrowseImplementation();
    KavInstallReferenceTableEditor();
    // Opened by name through the controller, not by table ID. The installed editor must open in a
    // subwindow of the MDI area.
    f->controller->BrowseTableByName(QStringLiteral("STEDSTYPER"));
    const QList<TfrmReferanseTabellRedigering *> editors = openEditors();
    ASSERT_EQ(editors.size(), 1);
    EXPECT_EQ(editors[0]->GetTable()->TableID(), kPlaceTypes);
    ASSERT_EQ(area.subWindowList().size(), 1);
    EXPECT_EQ(area.subWindowList()[0]->widget(), editors[0]);
    // A window opened as an MDI child offers two menus to merge into the host's.
    EXPECT_EQ(editors[0]->MergeMenus().size(), 2);
    // The subwindow is deleted before the area, which lives on the stack and goes at the end of
    // the test.
    delete area.subWindowList()[0];
    KavSetMDIHost(nullptr);
    KavSetReferenceTableBrowser({});
    // gui is a local, so the controller is pointed back at the fixture's controller before gui is
    // destroyed.
    f->controller->SetGUIController(&f->gui);
}

} // namespace
