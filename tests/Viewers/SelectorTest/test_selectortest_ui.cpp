// The object selector test window over a demo user's model: the defaults, a
// cancelled selector, a multiple choice, an unknown table, and Execute.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Viewers/SelectorTest/F_ObjectSelectorTest.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Each test gets a fresh query system, a scripted dialog presenter, a controller fixture for
// kav_bruker and the test window built over that fixture's model.
class SelectorTestWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KavStartQuerySystem();
        presenter = std::make_shared<ScriptedDialogPresenter>();
        // While the scope lives, message dialogs go to the scripted presenter, whose shown list
        // the tests read.
        scope = std::make_unique<ScopedDialogPresenter>(presenter);
        f = std::make_unique<ControllerFixture>(db, -1, true, QStringLiteral("kav_bruker"));
        // The window is built over the fixture's metadata, so TearDown removes it before the
        // fixture.
        window = std::make_unique<TfrmObjectSelectorTest>(f->controller->MetaData());
        window->show();
    }
    // Tears down in reverse of SetUp: window, then fixture, then the presenter scope.
    void TearDown() override
    {
        window.reset();
        f.reset();
        scope.reset();
    }

    // Names the table the selector runs over.
    void chooseTable(const QString &table, const QString &schema)
    {
        window->TableNameEdit()->setText(table);
        window->SchemaNameEdit()->setText(schema);
    }

    // The row of the selector's window whose Field holds Value.
    static int rowOf(TfrmReferanseTabellRedigering *w, const QString &field, const QString &value)
    {
        // locate moves the data set's current row to the match; -1 means no row holds the value.
        DataSet *ds = w->GetDataSet();
        return ds->locate(field, {value}) ? ds->currentRow() : -1;
    }

    // Declared first, so it is built before the fixture that uses it and destroyed last.
    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scope;
    std::unique_ptr<ControllerFixture> f;
    std::unique_ptr<TfrmObjectSelectorTest> window;
};

TEST_F(SelectorTestWindow, StartsWithItsDefaults)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("frmObjectSelectorTest"));
    EXPECT_EQ(window->TableNameEdit()->text(), QStringLiteral("Sted"));
    EXPECT_EQ(window->SchemaNameEdit()->text(), QStringLiteral("kav_hvelfotoadm"));
    EXPECT_FALSE(window->MultiSelectBox()->isChecked());
    EXPECT_FALSE(window->ReadOnlyBox()->isChecked());
    // The button's caption is whatever the window sets; only its text is checked here.
    EXPECT_EQ(window->ExecuteButton()->text(), QStringLiteral("Snurr film!"));
    EXPECT_TRUE(window->ResultEdit()->text().isEmpty());
}

// What the selector's window is given and how it ends, and what the test
// window then shows.
TEST_F(SelectorTestWindow, ShowsTheNumberChosenOrAvbrutt)
{
    struct Case
    {
        bool multi;
        bool readOnly;
        bool pickBoth;
        bool ok;
        QString shown;
    };
    // A cancel shows "Avbrutt"; OK with two rows picked shows 2; OK with no extra pick shows 1,
    // counting the focused row alone.
    const Case cases[] = {
        {false, false, false, false, QStringLiteral("Avbrutt")},
        {true, true, true, true, QStringLiteral("2")},
        {false, true, false, true, QStringLiteral("1")},
    };
    // All cases run over the museum's object types, where both rows used below exist.
    chooseTable(QStringLiteral("OBJECTTYPER"), QStringLiteral("KAV_MUSEUM"));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.multi << c.readOnly << c.pickBoth << c.ok);
        // Cleared first so text from the previous case cannot pass for this one.
        window->ResultEdit()->clear();
        window->MultiSelectBox()->setChecked(c.multi);
        window->ReadOnlyBox()->setChecked(c.readOnly);
        bool sawSelector = false;
        // Any other modal window is closed at once so the click below cannot hang.
        whenModalShows([&](QWidget *modal) {
            auto *w = qobject_cast<TfrmReferanseTabellRedigering *>(modal);
            if (!w) {
                modal->close();
                return;
            }
            sawSelector = true;
            EXPECT_TRUE(w->SelectMode());
            EXPECT_EQ(w->Grid()->multiSelect(), c.multi);
            // The edit button is enabled only when the test window's read-only box is off.
            EXPECT_EQ(w->AllowEditButton()->isEnabled(), !c.readOnly);
            const int main =
                rowOf(w, QStringLiteral("objecttype"), QStringLiteral("morlendgjenstand"));
            const int lent =
                rowOf(w, QStringLiteral("objecttype"), QStringLiteral("innlånt gjenstand"));
            // The focused row is the choice in a single pick; clearing the selection leaves only
            // the rows this case picks.
            w->Grid()->focusDataSetRow(main);
            w->Grid()->clearSelection();
            if (c.pickBoth)
                for (const int row : {main, lent})
                    w->Grid()->view()->selectionModel()->select(w->Grid()->indexOfDataSetRow(row),
                                                                QItemSelectionModel::Select |
                                                                    QItemSelectionModel::Rows);
            QTest::mouseClick(c.ok ? w->OKButton() : w->CancelButton(), Qt::LeftButton);
        });
        // Execute opens the selector modally; the handler above answers it before the click
        // returns.
        QTest::mouseClick(window->ExecuteButton(), Qt::LeftButton);
        EXPECT_TRUE(sawSelector);
        EXPECT_EQ(window->ResultEdit()->text(), c.shown);
        EXPECT_TRUE(window->isVisible());
    }
    // Neither cancelling nor choosing puts up a message.
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// The defaults name the places of the photo archive: the selector opens over
// that schema's STED, not over another schema's table of the same name.
TEST_F(SelectorTestWindow, TheDefaultsRunTheSelectorOverThePhotoArchivesPlaces)
{
    // Stays null unless the selector window itself was shown.
    TKavMetaData_Table *chosen = nullptr;
    whenModalShows([&](QWidget *modal) {
        auto *w = qobject_cast<TfrmReferanseTabellRedigering *>(modal);
        if (!w) {
            modal->close();
            return;
        }
        chosen = w->GetTable();
        QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(window->ExecuteButton(), Qt::LeftButton);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->Name(), QStringLiteral("STED"));
    // Compared in upper case so the schema's stored spelling does not matter.
    EXPECT_EQ(chosen->Schema().toUpper(), QStringLiteral("KAV_HVELFOTOADM"));
    EXPECT_EQ(window->ResultEdit()->text(), QStringLiteral("Avbrutt"));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// An unknown table (a schema the demo lacks, a name no schema has) shows the
// model's error; the window stays open with what was typed.
TEST_F(SelectorTestWindow, AnUnknownTableShowsTheModelsErrorAndTheWindowStays)
{
    struct Case
    {
        QString table;
        QString schema;
    };
    const Case cases[] = {
        {QStringLiteral("Sted"), QStringLiteral("kav_finnes_ikke")},
        {QStringLiteral("FINNES_IKKE"), QStringLiteral("KAV_MUSEUM")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        presenter->shown.clear();
        chooseTable(c.table, c.schema);
        // A marker text that must survive, showing a failed Execute leaves the result untouched.
        window->ResultEdit()->setText(QStringLiteral("uendret"));
        // Answers the one error dialog so the click returns.
        presenter->answer(0);
        QTest::mouseClick(window->ExecuteButton(), Qt::LeftButton);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
        EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("Meta-tabellen")))
            << presenter->shown[0].text.toStdString();
        EXPECT_TRUE(presenter->shown[0].text.contains(c.table))
            << presenter->shown[0].text.toStdString();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->TableNameEdit()->text(), c.table);
        EXPECT_EQ(window->ResultEdit()->text(), QStringLiteral("uendret"));
    }
}

TEST_F(SelectorTestWindow, ExecuteShowsAWindowOfItsOwnModallyAndReleasesIt)
{
    // Drops the fixture's window so the only modal seen is the one Execute makes.
    window.reset();
    // A QPointer turns null once its widget is deleted, which the check after Execute relies on.
    QPointer<TfrmObjectSelectorTest> shown;
    whenModalShows([&](QWidget *modal) {
        shown = qobject_cast<TfrmObjectSelectorTest *>(modal);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->parentWidget(), nullptr);
        EXPECT_TRUE(shown->isModal());
        shown->reject();
    });
    TfrmObjectSelectorTest::Execute(f->controller->MetaData());
    EXPECT_TRUE(shown.isNull());
    // A null model is refused with an assertion instead of opening a window.
    EXPECT_THROW(TfrmObjectSelectorTest::Execute(nullptr), EKavAssertion);
}

} // namespace
