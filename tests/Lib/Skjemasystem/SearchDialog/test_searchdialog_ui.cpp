// The search dialog on the offscreen platform against a fresh demo database:
// the ways Execute ends, the search text bound into the owner's statement,
// custom buttons, reading the chosen rows, and the window's own arrangement
// and placement.

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialog.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Persons whose names hold a quote and a percent sign: the percent must be
// taken as a character, not a wildcard, so only the first matches "O'Hara 50%".
// Added once to the shared database, however often the suite is set up
// (a repeated run sets it up again).
void addTestPersons(const TestDatabase &db)
{
    // Each row is inserted only where no person of that name exists yet, so the check is per name.
    // The doubled quote is SQL's way of writing one quote inside a literal.
    db.exec(QStringLiteral("INSERT INTO kav_museum.person (navn, bosted) SELECT p.navn, p.bosted "
                           "FROM (VALUES ('Tove O''Hara 50%', 'Oslo'), ('Tove O''Hara 50 kr', "
                           "'Bergen')) AS p (navn, bosted) WHERE NOT EXISTS (SELECT 1 FROM "
                           "kav_museum.person q WHERE q.navn = p.navn)"));
}

// Counts how often the window was shown; a window shown where a test says it
// must not be is closed again at once, so that the test fails instead of
// waiting.
class ShowWatcher : public QObject
{
public:
    explicit ShowWatcher(QDialog *form, bool closeWhenShown = false)
        : m_form(form), m_close(closeWhenShown)
    {
        form->installEventFilter(this);
    }
    int shows = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only Show events of the watched form are counted. Returning false below lets the show go
        // on as normal.
        if (watched == m_form && event->type() == QEvent::Show) {
            ++shows;
            // The close is queued, so done runs after the show event has been handled and the
            // modal loop is running, not from inside the filter.
            if (m_close)
                QMetaObject::invokeMethod(
                    m_form, [f = m_form] { f->done(KavMrCancel); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QDialog *m_form;
    bool m_close;
};

// Every test gets a fresh session and dialog keyed on PERSON_ID. Its query handler counts calls
// and records the wait count it sees.
class SearchDialogTest : public ::testing::Test
{
protected:
    // Runs once, before the suite's first test, against the shared database.
    static void SetUpTestSuite() { addTestPersons(TestDatabase::shared()); }

    void SetUp() override
    {
        session = connectedSession(TestDatabase::shared(), TestDatabase::adminUser());
        dialog = std::make_unique<TKavSearchDialog>();
        dialog->SetSession(session.get());
        dialog->SetCaption(QStringLiteral("Velg person"));
        dialog->SetKeyField(QStringLiteral("PERSON_ID"));
        // The search text is bound, never written into the SQL; strpos takes
        // it character by character.
        dialog->OnQueryRequest = [this](QString &search, SqlStatement &query) {
            ++queries;
            // Recorded inside the handler, so tests can see whether the wait cursor was on while
            // the query was built.
            waitCountInHandler = TKavWaitManager::Count();
            query = SqlStatement(
                QStringLiteral("SELECT objectid AS person_id, navn, bosted FROM kav_museum.person "
                               "WHERE strpos(navn, :tekst) > 0 ORDER BY navn COLLATE \"C\""));
            // The name "tekst" matches ":tekst" in the text. COLLATE "C" orders byte by byte, so
            // tests can rely on row positions.
            query.bind(QStringLiteral("tekst"), search);
        };
    }

    void TearDown() override
    {
        // The dialog is destroyed first, so the checks below see any wait or override cursor it
        // left behind.
        dialog.reset();
        EXPECT_EQ(TKavWaitManager::Count(), 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    bool gridHasFocus() const
    {
        // A KavGrid takes focus through its view, so the view is what the form's focus widget is
        // compared to.
        return dialog->Form()->focusWidget() == dialog->ResultGrid()->view();
    }

    // Reads NAVN of the dialog's current row; the lookup ignores case, as the reading tests show.
    QString focusedName() { return dialog->GetFieldValue(QStringLiteral("NAVN")).toString(); }

    std::unique_ptr<PgSession> session;
    std::unique_ptr<TKavSearchDialog> dialog;
    int queries = 0;
    int waitCountInHandler = -1;
};

// ---------------------------------------------------------------- Execute

TEST_F(SearchDialogTest, OneRowWithAutoReturnIsTakenWithoutShowingTheWindow)
{
    // If the window does appear, it is cancelled at once, so the test fails instead of hanging on
    // input.
    ShowWatcher watcher(dialog->Form(), true);
    dialog->SetAutoSearch(true);
    dialog->SetAutoReturn(true);
    dialog->SetSearchText(QStringLiteral("Kari Nordby"));

    EXPECT_TRUE(dialog->Execute());
    EXPECT_EQ(watcher.shows, 0);
    EXPECT_EQ(dialog->ModalResult(), KavMrOk);
    EXPECT_EQ(waitCountInHandler, 1); // the wait cursor was on while the query was asked for
    EXPECT_FALSE(dialog->SearchPending());
    EXPECT_EQ(dialog->SelectedCount(), 1);
    EXPECT_EQ(focusedName(), "Kari Nordby");
    // Index 0 is the first selected row; the lowercase field name finds "bosted".
    EXPECT_EQ(dialog->GetSelectedFieldValue(0, QStringLiteral("bosted")).toString(), "Oslo");
}

TEST_F(SearchDialogTest, TheSearchTextIsBoundQuoteAndPercentSignIncluded)
{
    ShowWatcher watcher(dialog->Form(), true);
    dialog->SetAutoSearch(true);
    dialog->SetAutoReturn(true);
    // strpos matches by position, so "%" is taken literally; "Tove O'Hara 50 kr" therefore does
    // not contain the search text.
    dialog->SetSearchText(QStringLiteral("O'Hara 50%"));

    EXPECT_TRUE(dialog->Execute());
    EXPECT_EQ(watcher.shows, 0);
    EXPECT_EQ(focusedName(), "Tove O'Hara 50%");
    EXPECT_EQ(dialog->ResultDataSet()->rowCount(), 1);
}

TEST_F(SearchDialogTest, PlainSqlTextStillWorksAndTheHandlerMayChangeTheSearchText)
{
    // A plain QString is assigned with nothing bound. The handler also rewrites the search text,
    // and the dialog keeps that value.
    dialog->OnQueryRequest = [](QString &search, SqlStatement &query) {
        search = QStringLiteral("Per Haugen");
        query = QStringLiteral("SELECT navn FROM kav_museum.person WHERE navn = 'Per Haugen'");
    };
    dialog->SetAutoSearch(true);
    dialog->SetAutoReturn(true);
    dialog->SetSearchText(QStringLiteral("per"));

    EXPECT_TRUE(dialog->Execute());
    EXPECT_EQ(dialog->SearchText(), "Per Haugen");
    EXPECT_EQ(focusedName(), "Per Haugen");
}

TEST_F(SearchDialogTest, SeveralRowsShowTheWindowWithTheGridFocusedAndOkTakesTheChosenRow)
{
    dialog->SetAutoSearch(true);
    dialog->SetAutoReturn(true);
    dialog->SetSearchText(QStringLiteral("O'Hara"));
    bool gridFocused = false;
    QString caption;
    // The callback runs once the modal window is shown. Everything inside it happens while Execute
    // waits, and Execute returns once the callback ends the window.
    whenModalShows([&](QWidget *modal) {
        EXPECT_EQ(modal, dialog->Form());
        gridFocused = gridHasFocus();
        // The select button's caption follows focus; with the grid focused after the search it
        // reads "&Velge".
        dialog->UpdateSearchAction();
        caption = dialog->SelectButton()->text();
        // In "C" order a space (0x20) comes before "%" (0x25), so data set row 1 is the "50%"
        // person.
        dialog->ResultGrid()->focusDataSetRow(1);
        dialog->SelectButton()->click();
    });

    EXPECT_TRUE(dialog->Execute());
    EXPECT_TRUE(gridFocused);
    EXPECT_EQ(caption, "&Velge");
    EXPECT_EQ(focusedName(), "Tove O'Hara 50%"); // "50 kr" sorts first
    // The second run shows the old result: nothing assigned the search text.
    int rowsShown = -1;
    // The search text did not change, so no new query runs; the counter stays at 1 and the old two
    // rows are shown.
    whenModalShows([&](QWidget *) {
        rowsShown = dialog->ResultDataSet()->rowCount();
        dialog->CancelButton()->click();
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(rowsShown, 2);
}

TEST_F(SearchDialogTest, CancellingEndsExecuteWithFalse)
{
    struct CancelCase
    {
        const char *name;
        std::function<void()> cancel;
    };
    // The same dialog is reused for each case, and every way of closing must leave ModalResult at
    // KavMrCancel.
    const CancelCase cases[] = {
        {"the cancel button", [&] { dialog->CancelButton()->click(); }},
        {"Escape", [&] { QTest::keyClick(dialog->Form(), Qt::Key_Escape); }},
        {"closing the window", [&] { dialog->Form()->close(); }},
    };
    for (const CancelCase &c : cases) {
        SCOPED_TRACE(c.name);
        whenModalShows([&](QWidget *) { c.cancel(); });
        EXPECT_FALSE(dialog->Execute());
        EXPECT_EQ(dialog->ModalResult(), KavMrCancel);
    }
}

TEST_F(SearchDialogTest, SearchingInTheWindowFollowsTheFocusAndTheAutoReturnBox)
{
    QStringList captions;
    bool active = false;
    bool gridFocusedAfterSearch = false;
    whenModalShows([&](QWidget *) {
        // F5 is a shortcut of the window and reaches it only while it is the
        // active window: waited for, not assumed.
        active = QTest::qWaitForWindowActive(dialog->Form());
        // With the edit focused, the select button acts as search, so its caption reads "&Søk".
        dialog->SearchEdit()->setFocus();
        dialog->UpdateSearchAction();
        captions << dialog->SelectButton()->text() << dialog->SelectButton()->toolTip();
        QTest::keyClicks(dialog->SearchEdit(), QStringLiteral("O'Hara"));
        // F5 searches the edit's text, then moves focus to the grid.
        QTest::keyClick(dialog->Form(), Qt::Key_F5);
        gridFocusedAfterSearch = gridHasFocus();
        dialog->UpdateSearchAction();
        captions << dialog->SelectButton()->text() << dialog->SelectButton()->toolTip();
        // A search that finds one row with "Auto&retur" ticked ends the window.
        dialog->AutoReturnBox()->setChecked(true);
        dialog->SearchEdit()->setFocus();
        dialog->SearchEdit()->setText(QStringLiteral("Astrid Moen"));
        dialog->UpdateSearchAction();
        // With the edit focused this click searches; one row plus the ticked box ends Execute with
        // OK. That is the second query.
        dialog->SelectButton()->click();
    });

    EXPECT_TRUE(dialog->Execute());
    EXPECT_TRUE(active);
    EXPECT_EQ(captions, (QStringList{"&Søk", "Utfør nytt søk basert på søketekst", "&Velge",
                                     "Velg rad/rader fra søkeresultat"}));
    EXPECT_TRUE(gridFocusedAfterSearch);
    EXPECT_EQ(queries, 2);
    // The property follows the box ticked inside the window.
    EXPECT_TRUE(dialog->AutoReturn());
    EXPECT_EQ(focusedName(), "Astrid Moen");
}

TEST_F(SearchDialogTest, TheSelectActionIsDisabledWithoutRowsAndADoubleClickChooses)
{
    bool enabledWithoutRows = true;
    whenModalShows([&](QWidget *) {
        dialog->SearchEdit()->setText(QStringLiteral("ingen slik person"));
        dialog->SearchEdit()->setFocus();
        dialog->UpdateSearchAction();
        // Triggering the action directly searches, because the edit has focus; no row matches.
        dialog->SearchAction()->trigger();
        dialog->ResultGrid()->view()->setFocus();
        dialog->UpdateSearchAction();
        // Read with the grid focused, where the button would select; with no rows it must be off.
        enabledWithoutRows = dialog->SelectButton()->isEnabled();
        dialog->SearchEdit()->setText(QStringLiteral("Lars Strand"));
        dialog->SearchEdit()->setFocus();
        dialog->UpdateSearchAction();
        dialog->SearchAction()->trigger();
        // The grid's double-click signal for row 0 alone chooses that row and ends Execute with
        // true.
        emit dialog->ResultGrid()->rowDoubleClicked(0);
    });
    EXPECT_TRUE(dialog->Execute());
    EXPECT_FALSE(enabledWithoutRows);
    EXPECT_EQ(focusedName(), "Lars Strand");
}

TEST_F(SearchDialogTest, MultiSelectReturnsTheSelectedRowsInTheOrderChosen)
{
    dialog->SetMultiSelect(true);
    dialog->SetAutoSearch(true);
    // "an" matches several persons; with multi-select the chosen rows come back in selection
    // order.
    dialog->SetSearchText(QStringLiteral("an")); // several persons
    int rows = 0;
    whenModalShows([&](QWidget *) {
        KavGrid *grid = dialog->ResultGrid();
        rows = dialog->ResultDataSet()->rowCount();
        // The first row is selected already; the third is added.
        grid->view()->selectionModel()->select(
            grid->indexOfDataSetRow(2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dialog->SelectButton()->click();
    });
    ASSERT_TRUE(dialog->Execute());
    // Row index 2 must exist for the selection above to mean anything.
    ASSERT_GE(rows, 3);
    DataSet *ds = dialog->ResultDataSet();
    const int navn = ds->fieldByName(QStringLiteral("navn"))->index();
    EXPECT_EQ(dialog->SelectedCount(), 2);
    EXPECT_EQ(dialog->GetSelectedFieldValue(0, QStringLiteral("navn")), ds->valueAt(0, navn));
    EXPECT_EQ(dialog->GetSelectedFieldValue(1, QStringLiteral("NAVN")), ds->valueAt(2, navn));
    EXPECT_EQ(dialog->SelectedCount(), 2); // reading kept the selection
    // An index equal to the count is out of range.
    EXPECT_EQ(messageOf([&] { dialog->GetSelectedFieldValue(2, QStringLiteral("navn")); }),
              "Ugyldig indeks");

    // Nothing selected but a focused row: that row counts as selected.
    whenModalShows([&](QWidget *) {
        KavGrid *grid = dialog->ResultGrid();
        grid->clearSelection();
        // NoUpdate moves the current row without selecting it, so the grid's own selection stays
        // empty.
        grid->view()->selectionModel()->setCurrentIndex(grid->indexOfDataSetRow(1),
                                                        QItemSelectionModel::NoUpdate);
        // Ends the window as OK without clicking anything.
        dialog->Form()->done(KavMrOk);
    });
    ASSERT_TRUE(dialog->Execute());
    EXPECT_EQ(dialog->ResultGrid()->selectedCount(), 0);
    EXPECT_EQ(dialog->SelectedCount(), 1);
    // ds comes from the first Execute; the second did not search, so its rows are the same.
    EXPECT_EQ(dialog->GetFieldValue(QStringLiteral("navn")), ds->valueAt(1, navn));
}

TEST_F(SearchDialogTest, ReadingValuesRefusesABadIndexAndAnUnknownField)
{
    // Nothing searched yet: no row to read.
    EXPECT_EQ(dialog->SelectedCount(), 0);
    // Before any search there is no row, so even index 0 is refused.
    EXPECT_EQ(messageOf([&] { dialog->GetFieldValue(QStringLiteral("navn")); }), "Ugyldig indeks");

    dialog->SetAutoSearch(true);
    dialog->SetAutoReturn(true);
    dialog->SetSearchText(QStringLiteral("Knut Lie"));
    ASSERT_TRUE(dialog->Execute());
    struct ReadCase
    {
        int index;
        QString field;
        QString error;
    };
    // The key-field message names the field as it was passed. "Navn" shows the lookup ignores
    // case, and messageOf returns "<no error>" when nothing is thrown.
    const ReadCase cases[] = {
        {0, QStringLiteral("yrke"), QStringLiteral("Ukjent nøkkelfelt, [yrke]")},
        {1, QStringLiteral("navn"), QStringLiteral("Ugyldig indeks")},
        {-1, QStringLiteral("navn"), QStringLiteral("Ugyldig indeks")},
        {0, QStringLiteral("Navn"), QStringLiteral("<no error>")},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(messageOf([&] { dialog->GetSelectedFieldValue(c.index, c.field); }), c.error);
    }
}

// ---------------------------------------------------------------- custom buttons

TEST_F(SearchDialogTest, CustomButtonsActAsTheirHandlerDecides)
{
    using enum TKavSearchDialogAction;
    struct ButtonCase
    {
        const char *name;
        int modalResult;
        std::optional<TKavSearchDialogAction> set; // what the handler sets, if anything
        TKavSearchDialogAction preset;             // what the handler is given
        bool stillOpen;                            // the window stays after the click
        bool result;                               // what Execute answers
    };
    // The handler is given an action derived from the button's modal result: none gives daNone, OK
    // gives daSelect, Cancel gives daCancel. The case's set value then overrides it.
    const ButtonCase cases[] = {
        {"modal result none, left alone", KavMrNone, std::nullopt, daNone, true, false},
        {"modal result OK, left alone", KavMrOk, std::nullopt, daSelect, false, true},
        {"modal result Cancel, left alone", KavMrCancel, std::nullopt, daCancel, false, false},
        {"daNone keeps the window", KavMrOk, daNone, daSelect, true, false},
        {"daSelect ends with OK", KavMrNone, daSelect, daNone, false, true},
        {"daCancel ends as cancelled", KavMrOk, daCancel, daSelect, false, false},
    };
    // Add numbers new buttons, the first being "Button1"; the renaming shows the name can be set
    // freely.
    TKavSearchDialogCustomButton *button = dialog->CustomButtons()->Add();
    button->SetCaption(QStringLiteral("Ny Person"));
    EXPECT_EQ(button->ButtonName(), "Button1");
    button->SetButtonName(QStringLiteral("NyPerson"));
    dialog->SetAutoSearch(true);
    // Only the first Execute searches. Later runs keep the same text and so the old result, which
    // keeps queries at 1 in every case.
    dialog->SetSearchText(QStringLiteral("O'Hara"));
    for (const ButtonCase &c : cases) {
        SCOPED_TRACE(c.name);
        button->SetModalResult(c.modalResult);
        std::optional<TKavSearchDialogAction> given;
        TKavSearchDialogCustomButton *sender = nullptr;
        // Installed anew in each turn of the loop, capturing that turn's case and its locals by
        // reference.
        dialog->OnCustomButtonClick = [&](TKavSearchDialog *, TKavSearchDialogCustomButton *b,
                                          TKavSearchDialogAction &action) {
            given = action;
            sender = b;
            if (c.set)
                action = *c.set;
        };
        bool stillOpen = false;
        whenModalShows([&](QWidget *modal) {
            // Finds the custom button by its caption among the modal window's widgets.
            buttonWithText(modal, QStringLiteral("Ny Person"))->click();
            stillOpen = dialog->Form()->isVisible();
            // A window still open is cancelled, so Execute returns and the loop goes on.
            if (stillOpen)
                dialog->CancelButton()->click();
        });
        EXPECT_EQ(dialog->Execute(), c.result);
        EXPECT_EQ(stillOpen, c.stillOpen);
        EXPECT_EQ(given, c.preset);
        EXPECT_EQ(sender, button);
        EXPECT_EQ(queries, 1); // none of these searches
    }

    // Without a handler the button's modal result ends the window (0 does not).
    dialog->OnCustomButtonClick = nullptr;
    // Without a handler, KavMrNone keeps the window open, the other results end it, and only
    // KavMrOk makes Execute return true.
    for (int modalResult : {KavMrNone, KavMrCancel, KavMrOk}) {
        SCOPED_TRACE(modalResult);
        button->SetModalResult(modalResult);
        bool stillOpen = false;
        whenModalShows([&](QWidget *) {
            button->Button()->click();
            stillOpen = dialog->Form()->isVisible();
            if (stillOpen)
                dialog->CancelButton()->click();
        });
        EXPECT_EQ(dialog->Execute(), modalResult == KavMrOk);
        EXPECT_EQ(stillOpen, modalResult == KavMrNone);
    }
}

TEST_F(SearchDialogTest, ASearchAskedForByACustomButtonIsShownAsTheSearchActionShowsIt)
{
    TKavSearchDialogCustomButton *button = dialog->CustomButtons()->Add();
    button->SetCaption(QStringLiteral("Søk igjen"));
    dialog->OnCustomButtonClick = [](TKavSearchDialog *sender, TKavSearchDialogCustomButton *,
                                     TKavSearchDialogAction &action) {
        // The text is changed before daSearch is answered, so the search runs on the new text,
        // just as the search action would.
        sender->SearchEdit()->setText(QStringLiteral("O'Hara"));
        action = TKavSearchDialogAction::daSearch;
    };
    int columns = -1;
    bool gridFocused = false;
    bool stillOpen = false;
    whenModalShows([&](QWidget *) {
        dialog->SearchEdit()->setFocus();
        button->Button()->click();
        // Three columns come from the fixture query: person_id, navn and bosted.
        columns = dialog->ResultGrid()->columnCount();
        gridFocused = gridHasFocus();
        // Two O'Hara rows and no auto-return tick, so the window stays open.
        stillOpen = dialog->Form()->isVisible();
        // One row with "Auto&retur" ticked: taken at once.
        dialog->AutoReturnBox()->setChecked(true);
        // Replaced from inside the callback, so the next click uses this handler.
        dialog->OnCustomButtonClick = [](TKavSearchDialog *sender, TKavSearchDialogCustomButton *,
                                         TKavSearchDialogAction &action) {
            sender->SearchEdit()->setText(QStringLiteral("Berit Hagen"));
            action = TKavSearchDialogAction::daSearch;
        };
        button->Button()->click();
    });
    EXPECT_TRUE(dialog->Execute());
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(columns, 3);
    EXPECT_TRUE(gridFocused);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(focusedName(), "Berit Hagen");
}

// ---------------------------------------------------------------- query errors

TEST_F(SearchDialogTest, AQueryErrorReachesTheCallerWithTheWaitCursorReleased)
{
    struct ErrorCase
    {
        const char *name;
        std::function<void(SqlStatement &)> query;
        QString errorPart;
    };
    const ErrorCase cases[] = {
        {"a column the server does not know",
         [](SqlStatement &q) {
             q = QStringLiteral("SELECT no_such_column FROM kav_museum.person");
         },
         QStringLiteral("no_such_column")},
        {"a value bound by position, which the dialog does not take",
         [](SqlStatement &q) {
             q = QStringLiteral("SELECT navn FROM kav_museum.person WHERE navn = $1");
             q.arg(QStringLiteral("Kari Nordby"));
         },
         QStringLiteral(":name")},
    };
    dialog->SetAutoSearch(true);
    // Each error must arise before the window shows; a window shown by mistake is cancelled, and
    // shows stays 0 only if none appeared.
    ShowWatcher watcher(dialog->Form(), true);
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        dialog->OnQueryRequest = [&](QString &, SqlStatement &query) {
            waitCountInHandler = TKavWaitManager::Count();
            c.query(query);
        };
        dialog->SetSearchText(QStringLiteral("x"));
        // Reset for each case, so a handler that never ran shows as -1.
        waitCountInHandler = -1;
        // Execute must throw; the thrown message has to contain the case's text.
        EXPECT_TRUE(messageOf([&] { dialog->Execute(); }).contains(c.errorPart));
        EXPECT_EQ(waitCountInHandler, 1);
        // After the error the wait count is back to 0 and no override cursor is left.
        EXPECT_EQ(TKavWaitManager::Count(), 0);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(watcher.shows, 0);
    }
}

TEST_F(SearchDialogTest, AQueryErrorInTheWindowIsShownAndTheWindowStays)
{
    // While scoped is alive, message dialogs go to this presenter; it records each shown message
    // and replies with the answer queued here.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    dialog->OnQueryRequest = [](QString &, SqlStatement &query) {
        query = QStringLiteral("SELECT no_such_column FROM kav_museum.person");
    };
    bool stillOpen = false;
    int waitCount = -1;
    whenModalShows([&](QWidget *) {
        dialog->SearchEdit()->setFocus();
        dialog->UpdateSearchAction();
        // With the edit focused the click searches; the query error is reported inside the window
        // instead of leaving Execute.
        dialog->SelectButton()->click();
        stillOpen = dialog->Form()->isVisible();
        // Read while the window is still open, to check that the wait was already released.
        waitCount = TKavWaitManager::Count();
        dialog->CancelButton()->click();
    });
    EXPECT_FALSE(dialog->Execute());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(waitCount, 0);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("no_such_column")));
}

// ---------------------------------------------------------------- the window

TEST_F(SearchDialogTest, HeadersHiddenFieldsAndTheKeyFieldShapeTheResult)
{
    // Header keys are matched to fields regardless of case ("NAVN", "Bosted") and become the
    // visible captions.
    dialog->SetHeaders({{QStringLiteral("NAVN"), QStringLiteral("Navn")},
                        {QStringLiteral("Bosted"), QStringLiteral("Adresse")}});
    // The fixture query aliases objectid as person_id, and that column is hidden here.
    dialog->SetHiddenFields({QStringLiteral("person_id")});
    dialog->SetAutoSearch(true);
    dialog->SetSearchText(QStringLiteral("O'Hara"));
    QStringList shown;
    whenModalShows([&](QWidget *) {
        KavGrid *grid = dialog->ResultGrid();
        for (int i = 0; i < grid->columnCount(); ++i)
            if (grid->column(i)->visible())
                shown << grid->column(i)->caption();
        dialog->CancelButton()->click();
    });
    // The result is ignored because the window is cancelled.
    dialog->Execute();
    EXPECT_EQ(shown, (QStringList{"Navn", "Adresse"}));

    // An empty key field hides "&Gruppér" and clears its tick.
    dialog->GroupBox()->setChecked(true);
    EXPECT_TRUE(dialog->ResultGrid()->loadAllRecords());
    dialog->SetKeyField(QString());
    EXPECT_TRUE(dialog->GroupBox()->isHidden());
    EXPECT_FALSE(dialog->GroupBox()->isChecked());
    // Clearing the tick also turns off loading all records.
    EXPECT_FALSE(dialog->ResultGrid()->loadAllRecords());
    dialog->SetKeyField(QStringLiteral("PERSON_ID"));
    EXPECT_FALSE(dialog->GroupBox()->isHidden());
}

TEST_F(SearchDialogTest, TheControlsStandAsTheArrangementSaysAtEverySize)
{
    TKavSearchDialogCustomButton *first = dialog->CustomButtons()->Add();
    TKavSearchDialogCustomButton *second = dialog->CustomButtons()->Add();
    first->SetCaption(QStringLiteral("En"));
    second->SetCaption(QStringLiteral("To"));
    // The expected layout is built from the live widgets' size hints and the dialog's settings
    // after Execute, so the real geometry is compared with KavArrangeSearchDialog rather than with
    // fixed numbers.
    const auto expected = [&] {
        TKavSearchDialogArrangeInput in;
        in.ClientSize = dialog->Form()->size();
        in.ButtonWidth = dialog->ButtonWidth();
        in.ButtonPosition = dialog->ButtonPosition();
        in.LabelSize = dialog->SearchLabel()->sizeHint();
        in.EditHeight = dialog->SearchEdit()->sizeHint().height();
        in.GroupBoxSize = dialog->GroupBox()->sizeHint();
        in.AutoReturnBoxSize = dialog->AutoReturnBox()->sizeHint();
        in.ButtonHeight = dialog->CancelButton()->sizeHint().height();
        in.CustomButtonVisible = {first->Visible(), second->Visible()};
        return KavArrangeSearchDialog(in);
    };
    struct SizeCase
    {
        QSize size;
        TKavSearchDialogButtonPosition position;
        bool secondVisible;
        int buttonWidth;
    };
    const SizeCase cases[] = {
        {{380, 280}, TKavSearchDialogButtonPosition::bpBottom, true, 75},
        {{520, 360}, TKavSearchDialogButtonPosition::bpRight, true, 90},
        {{450, 300}, TKavSearchDialogButtonPosition::bpBottom, false, 75},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.size.width());
        // Settings are changed before Execute; the geometry is read once the window is shown.
        second->SetVisible(c.secondVisible);
        dialog->SetButtonWidth(c.buttonWidth);
        dialog->SetButtonPosition(c.position);
        dialog->SetWidth(c.size.width());
        dialog->SetHeigth(c.size.height());
        QRect firstAt, secondAt, editAt, gridAt, selectAt, cancelAt;
        bool secondShown = true;
        whenModalShows([&](QWidget *) {
            editAt = dialog->SearchEdit()->geometry();
            gridAt = dialog->ResultGrid()->geometry();
            selectAt = dialog->SelectButton()->geometry();
            cancelAt = dialog->CancelButton()->geometry();
            firstAt = first->Button()->geometry();
            secondAt = second->Button()->geometry();
            // A hidden custom button must not be visible; its rectangle is compared only when it
            // is shown.
            secondShown = second->Button()->isVisible();
            dialog->CancelButton()->click();
        });
        dialog->Execute();
        const TKavSearchDialogArrangement a = expected();
        EXPECT_EQ(editAt, a.Edit);
        EXPECT_EQ(gridAt, a.Grid);
        EXPECT_EQ(selectAt, a.SelectButton);
        EXPECT_EQ(cancelAt, a.CancelButton);
        EXPECT_EQ(firstAt, a.CustomButtons[0]);
        EXPECT_EQ(secondShown, c.secondVisible);
        if (c.secondVisible) {
            EXPECT_EQ(secondAt, a.CustomButtons[1]);
        }
    }

    // Tab order: edit, grid, the two boxes, the custom buttons, select, cancel.
    const QList<QWidget *> order{dialog->SearchEdit(),   dialog->ResultGrid()->view(),
                                 dialog->GroupBox(),     dialog->AutoReturnBox(),
                                 first->Button(),        second->Button(),
                                 dialog->SelectButton(), dialog->CancelButton()};
    // Walks the focus chain once round from the edit, keeping only the listed widgets, so other
    // focusable widgets in between do not count. The walk stops on returning to the edit.
    QList<QWidget *> chain;
    QWidget *w = dialog->SearchEdit();
    do {
        if (order.contains(w))
            chain << w;
        w = w->nextInFocusChain();
    } while (w != dialog->SearchEdit());
    EXPECT_EQ(chain, order);
}

TEST_F(SearchDialogTest, TheWindowOpensOverItsOwnerAndFollowsItWhenReopened)
{
    QWidget owner;
    owner.setGeometry(100, 100, 400, 300);
    owner.show();
    // Owned by the widget, which therefore becomes the reference form.
    auto ownedDialog = std::make_unique<TKavSearchDialog>(&owner);
    ownedDialog->SetSession(session.get());
    QPoint firstPos, secondPos;
    whenModalShows([&](QWidget *) {
        firstPos = ownedDialog->Form()->pos();
        // Moved after placement, so the offset saved on closing includes this move.
        ownedDialog->Form()->move(firstPos + QPoint(5, 7)); // the user moves it
        ownedDialog->CancelButton()->click();
    });
    ownedDialog->Execute();
    EXPECT_EQ(ownedDialog->ReferenceForm(), &owner);

    // The expected first position comes from the placement function, using the owner's frame, the
    // screen's available area and the dialog's frame size.
    const QRect screen = owner.screen()->availableGeometry();
    const QSize size = ownedDialog->Form()->frameGeometry().size();
    TKavSearchDialogPlacementInput in;
    in.Position = TKavSearchDialogPosition::dpOwnerFormCenter;
    in.WindowSize = size;
    in.Screen = screen;
    in.CentreForm = owner.frameGeometry();
    EXPECT_EQ(firstPos, KavPlaceSearchDialog(in).Pos);

    const QPoint ownerBefore = owner.frameGeometry().topLeft();
    owner.move(owner.pos() + QPoint(40, 30));
    // The move is measured on the frame geometry, the same rectangle that placement uses.
    const QPoint moved = owner.frameGeometry().topLeft() - ownerBefore;
    whenModalShows([&](QWidget *) {
        secondPos = ownedDialog->Form()->pos();
        ownedDialog->CancelButton()->click();
    });
    ownedDialog->Execute();
    // Reopened relative to the owner: the first position plus the user's move plus however far the
    // owner moved.
    EXPECT_EQ(secondPos, firstPos + QPoint(5, 7) + moved);
}

TEST_F(SearchDialogTest, AnOwnerInADocumentWindowCentresTheDialogOverThatWindow)
{
    QMainWindow main;
    auto *area = new QMdiArea;
    main.setCentralWidget(area);
    main.setGeometry(20, 30, 760, 540);
    auto *page = new QWidget;
    QMdiSubWindow *sub = area->addSubWindow(page);
    sub->setGeometry(200, 150, 420, 320);
    main.show();
    sub->show();
    // The sub window's position is in viewport coordinates; mapping it to global gives its
    // rectangle on the desktop.
    const QRect subOnDesktop(area->viewport()->mapToGlobal(sub->pos()),
                             sub->frameGeometry().size());
    // The corners must differ, or centring over the main window and over the sub window would give
    // the same point.
    ASSERT_NE(subOnDesktop.topLeft(), main.frameGeometry().topLeft());

    auto ownedDialog = std::make_unique<TKavSearchDialog>(page);
    QPoint at;
    whenModalShows([&](QWidget *) {
        at = ownedDialog->Form()->pos();
        ownedDialog->CancelButton()->click();
    });
    ownedDialog->Execute();
    // The page inside the sub window is the owner, but the sub window that holds it becomes the
    // reference form.
    EXPECT_EQ(ownedDialog->ReferenceForm(), sub);
    // Position is left at the input's default; only size, screen and form are given.
    TKavSearchDialogPlacementInput in;
    in.WindowSize = ownedDialog->Form()->frameGeometry().size();
    in.Screen = main.screen()->availableGeometry();
    in.CentreForm = subOnDesktop;
    EXPECT_EQ(at, KavPlaceSearchDialog(in).Pos);
}

} // namespace
