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

TEST(GridKeys, TabMovesThroughTheVisibleColumnsAndOutOfTheGrid)
{
    QWidget form;
    auto *before = new QLineEdit(&form);
    auto *grid = new KavGrid(&form);
    auto *after = new QLineEdit(&form);
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(before);
    layout->addWidget(grid);
    layout->addWidget(after);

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
