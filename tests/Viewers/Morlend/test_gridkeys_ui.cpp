// Tab and Shift+Tab in a grid of the collection's dialogs: from column to
// column of the focused row (hidden columns skipped, the user's column order
// followed), and out of the grid to the form's next or previous control from
// the last or first visible column.

#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Viewers/Morlend/Windows/KavGridKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

using namespace kav;

namespace {

// A form with a line edit before and after the grid.
struct Form
{
    Form()
    {
        auto *layout = new QVBoxLayout(&form);
        layout->addWidget(before);
        layout->addWidget(grid);
        layout->addWidget(after);
    }
    QWidget form;
    QLineEdit *before = new QLineEdit(&form);
    KavGrid *grid = new KavGrid(&form);
    QLineEdit *after = new QLineEdit(&form);
};

} // namespace

TEST(GridKeys, TabMovesThroughTheVisibleColumnsAndOutOfTheGrid)
{
    Form f;
    QLineEdit *before = f.before;
    KavGrid *grid = f.grid;
    QLineEdit *after = f.after;
    QWidget &form = f.form;

    DataSet data;
    data.createInMemory({DataSet::FieldDef{QStringLiteral("a"), FieldType::String, 10},
                         DataSet::FieldDef{QStringLiteral("b"), FieldType::String, 10},
                         DataSet::FieldDef{QStringLiteral("c"), FieldType::String, 10},
                         DataSet::FieldDef{QStringLiteral("d"), FieldType::String, 10}});
    data.open();
    data.append();
    data.fieldByName(QStringLiteral("a"))->setValue(QStringLiteral("1"));
    data.post();
    grid->setDataSet(&data);
    grid->createDefaultColumns();
    TKavGridTabKeys::Install(grid);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QTreeView *view = grid->view();
    // Column c hidden, d moved in front of b: the order seen is a, d, b.
    view->header()->setSectionHidden(2, true);
    view->header()->moveSection(3, 1);
    EXPECT_FALSE(IsOnFirstColumn(grid)) << "no focused cell yet";
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    EXPECT_TRUE(IsOnFirstColumn(grid));

    const auto column = [&] { return view->currentIndex().column(); };
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(column(), 3);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(column(), 1);
    EXPECT_TRUE(IsOnLastColumn(grid));
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()) << "out of the grid from the last column";

    view->setFocus();
    QTest::keyClick(view, Qt::Key_Backtab);
    EXPECT_EQ(column(), 3);
    FocusFirstColumn(grid);
    EXPECT_EQ(column(), 0);
    QTest::keyClick(view, Qt::Key_Backtab);
    EXPECT_TRUE(before->hasFocus()) << "out of the grid from the first column";
}

// Tab in the editor of a row's last cell keeps what was typed and leaves the
// grid: it never opens the next row's first cell, where typing on would
// overwrite another record. Shift+Tab from the first cell's editor likewise.
TEST(GridKeys, TabInTheLastCellsEditorLeavesTheGridAndNotIntoTheNextRow)
{
    Form f;
    QLineEdit *before = f.before;
    KavGrid *grid = f.grid;
    QLineEdit *after = f.after;
    QWidget &form = f.form;

    DataSet data;
    data.createInMemory({DataSet::FieldDef{QStringLiteral("a"), FieldType::String, 10},
                         DataSet::FieldDef{QStringLiteral("b"), FieldType::String, 10}});
    data.open();
    for (const char *a : {"1", "2"}) {
        data.append();
        data.fieldByName(QStringLiteral("a"))->setValue(QString::fromLatin1(a));
        data.post();
    }
    grid->setDataSet(&data);
    grid->createDefaultColumns();
    grid->setEditable(true);
    TKavGridTabKeys::Install(grid);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    QTreeView *view = grid->view();
    const auto editor = [&]() -> QLineEdit * {
        for (QLineEdit *e : view->findChildren<QLineEdit *>())
            if (e->isVisible())
                return e;
        return nullptr;
    };
    const struct
    {
        int column;
        Qt::Key key;
        QLineEdit *reached;
    } cases[] = {{1, Qt::Key_Tab, after}, {0, Qt::Key_Backtab, before}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_TRUE(grid->focusDataSetRow(0));
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, c.column));
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_TRUE(editor());
        editor()->selectAll();
        QTest::keyClicks(editor(), QStringLiteral("x%1").arg(c.column));
        QTest::keyClick(editor(), c.key);
        EXPECT_EQ(editor(), nullptr) << "no editor opened in the next row";
        EXPECT_TRUE(c.reached->hasFocus());
        EXPECT_EQ(view->currentIndex().row(), 0);
        data.checkBrowseMode();
        EXPECT_EQ(data.valueAt(0, c.column).toString(), QStringLiteral("x%1").arg(c.column));
        EXPECT_EQ(data.valueAt(1, 0).toString(), QStringLiteral("2")) << "the next row untouched";
        EXPECT_EQ(data.valueAt(1, 1).toString(), QString());
    }
}
