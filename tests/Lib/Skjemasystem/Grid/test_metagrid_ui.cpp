// The grid routines as the windows call them: group mode on and off, the
// selected rows' values (with the focused row when nothing is selected), and
// default columns for a dataset.
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Grid/L1ExpressGrid.h"
#include "Platform/DataSet/DataSet.h"

#include "tests/support/TestHelpers.h"

#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::messageOf;

namespace {

// (objid, navn, sted)
std::unique_ptr<DataSet> objects(int rows = 4)
{
    // Three fields in a fixed order. The tests address them by index as columns 0, 1 and 2.
    auto ds = std::make_unique<DataSet>();
    ds->createInMemory({{QStringLiteral("objid"), FieldType::Integer},
                        {QStringLiteral("navn"), FieldType::String, 20},
                        {QStringLiteral("sted"), FieldType::String, 20}});
    ds->open();
    // Row i gets objid 100 + i and navn "navn i", so row 2 reads "102" and "navn 2". The places
    // repeat every four rows.
    const char *places[] = {"Oslo", "Bergen", "Oslo", "Tromsø"};
    for (int i = 0; i < rows; ++i) {
        ds->append();
        ds->field(0)->setValue(100 + i);
        ds->field(1)->setValue(QStringLiteral("navn %1").arg(i));
        ds->field(2)->setValue(QString::fromUtf8(places[i % 4]));
        ds->post();
    }
    // Leaves the cursor on the first row.
    ds->first();
    return ds;
}

// Members are destroyed in reverse order, so the grid goes before the dataset it shows.
struct Fixture
{
    std::unique_ptr<DataSet> data;
    KavGrid grid;

    // The columns come from the dataset routine, which also binds the grid to the dataset. The
    // window is shown and its exposure awaited before the tests use the view. EXPECT is used
    // instead of ASSERT because gtest's ASSERT cannot be used in a constructor.
    explicit Fixture(int rows = 4) : data(objects(rows))
    {
        grid.setObjectName(QStringLiteral("grid1"));
        L1ExpressGrid_CreateColumnsForDataSet(&grid, data.get());
        grid.resize(500, 300);
        grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    QStringList ids()
    {
        QStringList list;
        L1ExpressGrid_AddIDsOfSelectedRecords(&grid, QStringLiteral("objid"), list);
        return list;
    }
    void select(int row)
    {
        // Select without Clear adds the whole row to the current selection, so calls in a row
        // build a multi-row selection in call order.
        grid.view()->selectionModel()->select(
            grid.indexOfDataSetRow(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

} // namespace

TEST(L1ExpressGrid, GroupModeOffUngroupsShowsAndUnsortsEveryColumn)
{
    Fixture f;
    // Turning group mode on loads every record and shows the group panel.
    L1ExpressGrid_SetGroupMode(&f.grid, true);
    EXPECT_TRUE(f.grid.loadAllRecords());
    EXPECT_TRUE(f.grid.groupPanelVisible());
    // Groups and sorts by all three columns, so turning the mode off has each of them to undo.
    for (int c = 0; c < 3; ++c) {
        f.grid.groupBy(f.grid.column(c));
        f.grid.sortBy(f.grid.column(c), Qt::DescendingOrder, true);
    }
    ASSERT_EQ(f.grid.groupedColumns().size(), 3u);

    L1ExpressGrid_SetGroupMode(&f.grid, false);
    EXPECT_FALSE(f.grid.loadAllRecords());
    EXPECT_FALSE(f.grid.groupPanelVisible());
    EXPECT_TRUE(f.grid.groupedColumns().empty());
    // Each column must be visible both as a grid column and in the view, and its sort direction
    // must be back to 0.
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(f.grid.column(c)->visible()) << c;
        EXPECT_FALSE(f.grid.view()->isColumnHidden(c)) << c;
        EXPECT_EQ(f.grid.column(c)->sortDirection(), 0) << c;
    }

    // Clearing the grouping alone keeps group mode.
    L1ExpressGrid_SetGroupMode(&f.grid, true);
    f.grid.groupBy(f.grid.column(2));
    f.grid.groupBy(f.grid.column(1));
    // Clearing the grouping unhides the grouped columns 2 and 1 and keeps all records loaded.
    L1ExpressGrid_ClearGrouping(&f.grid);
    EXPECT_TRUE(f.grid.loadAllRecords());
    EXPECT_TRUE(f.grid.groupedColumns().empty());
    EXPECT_FALSE(f.grid.view()->isColumnHidden(1));
    EXPECT_FALSE(f.grid.view()->isColumnHidden(2));
}

TEST(L1ExpressGrid, SelectedRowsValuesWithTheFocusedRowAsFallBack)
{
    {
        SCOPED_TRACE("selection order");
        Fixture f;
        // Selecting rows 2, 0 and 3 in that order gives objid 102, 100 and 103. The ids follow the
        // order of selection, not the order of rows.
        f.select(2);
        f.select(0);
        f.select(3);
        EXPECT_EQ(f.ids(), (QStringList{"102", "100", "103"}));
        // Appended to what the list holds; the dataset stays where it was.
        QStringList list{QStringLiteral("x")};
        const int current = f.data->currentRow();
        L1ExpressGrid_AddIDsOfSelectedRecords(&f.grid, QStringLiteral("navn"), list);
        EXPECT_EQ(list, (QStringList{"x", "navn 2", "navn 0", "navn 3"}));
        EXPECT_EQ(f.data->currentRow(), current);
    }
    {
        SCOPED_TRACE("single select, nothing selected: the focused row");
        Fixture f;
        // With single select and nothing selected, the focused row 1 gives its id, 101.
        f.grid.setMultiSelect(false);
        f.grid.focusDataSetRow(1);
        f.grid.clearSelection();
        ASSERT_EQ(f.grid.selectedCount(), 0);
        EXPECT_EQ(f.ids(), QStringList{"101"});
    }
    {
        SCOPED_TRACE("multi-select, nothing selected: nothing");
        Fixture f;
        // With multi-select, clearing the selection gives nothing, even though row 1 has focus.
        f.grid.focusDataSetRow(1);
        f.grid.clearSelection();
        EXPECT_EQ(f.ids(), QStringList());
    }
    {
        SCOPED_TRACE("empty grid: nothing");
        // With no rows there is no focused row to fall back on.
        Fixture f(0);
        f.grid.setMultiSelect(false);
        EXPECT_EQ(f.ids(), QStringList());
    }
    {
        SCOPED_TRACE("group mode: data rows only");
        Fixture f;
        L1ExpressGrid_SetGroupMode(&f.grid, true);
        f.grid.groupBy(f.grid.column(2));
        // selectAll also covers the group rows, but only the four data rows give ids. The list is
        // sorted because the grouped order can differ from the row order.
        f.grid.expandAll();
        f.grid.selectAll();
        QStringList ids = f.ids();
        ids.sort();
        EXPECT_EQ(ids, (QStringList{"100", "101", "102", "103"}));
    }
    {
        SCOPED_TRACE("a field the dataset lacks");
        Fixture f;
        f.select(1);
        QStringList list;
        // The routine's error for an unknown field must equal the dataset's own fieldByName error,
        // unchanged.
        EXPECT_EQ(messageOf([&] {
                      L1ExpressGrid_AddIDsOfSelectedRecords(&f.grid, QStringLiteral("finnes_ikke"),
                                                            list);
                  }),
                  messageOf([&] { f.data->fieldByName(QStringLiteral("finnes_ikke")); }));
    }
}

TEST(L1ExpressGrid, SelectedRowsWithoutDataRaiseTheInternalError)
{
    KavGrid grid;
    grid.setObjectName(QStringLiteral("grid1"));
    QStringList ids;
    // Without a dataset, the internal-error text names the grid and the routine.
    EXPECT_EQ(
        messageOf(
            [&] { L1ExpressGrid_AddIDsOfSelectedRecords(&grid, QStringLiteral("objid"), ids); }),
        L1InternalErrorText(QStringLiteral("Grid 'grid1' must have Datasource<>nil before "
                                           "calling the L1ExpressGrid_AddIDsOfSelectedRecords "
                                           "routine."),
                            QString()));
    // The dataset went away under the grid.
    auto data = objects();
    grid.setDataSet(data.get());
    // The dataset is destroyed after binding, and the routine must report the second message for
    // it.
    data.reset();
    EXPECT_EQ(messageOf([&] {
                  L1ExpressGrid_AddIDsOfSelectedRecords(&grid, QStringLiteral("objid"), ids);
              }),
              L1InternalErrorText(QStringLiteral("Grid 'grid1' must have Datasource.Dataset<>nil "
                                                 "before calling the "
                                                 "L1ExpressGrid_AddIDsOfSelectedRecords routine."),
                                  QString()));
    // Neither failure added anything to the list.
    EXPECT_TRUE(ids.isEmpty());
    // A null grid also raises an error, with a message that is not empty.
    EXPECT_EQ(messageOf([&] { L1ExpressGrid_SetGroupMode(nullptr, true); }).isEmpty(), false);
}

TEST(L1ExpressGrid, ColumnsForADataSet)
{
    DataSet places;
    places.createInMemory({{QStringLiteral("id"), FieldType::String, 10},
                           {QStringLiteral("navn"), FieldType::String, 20}});
    DataSet ds;
    // The lookup field is declared before the in-memory fields, yet its column comes last in the
    // expected order.
    ds.addLookupField(QStringLiteral("stednavn"), FieldType::String, 20, QStringLiteral("sted"),
                      &places, QStringLiteral("id"), QStringLiteral("navn"));
    ds.createInMemory({{QStringLiteral("sted"), FieldType::String, 10},
                       {QStringLiteral("skjult"), FieldType::Integer},
                       {QStringLiteral("tid"), FieldType::Time},
                       {QStringLiteral("dato"), FieldType::DateTime}});
    places.open();
    ds.open();
    // A hidden field gets no column, hence fieldCount() - 1. The display label becomes the column
    // caption.
    ds.fieldByName(QStringLiteral("skjult"))->setVisible(false);
    ds.fieldByName(QStringLiteral("tid"))->setDisplayLabel(QStringLiteral("Klokka"));

    KavGrid grid;
    // This earlier column does not survive: the view ends with exactly the four new columns.
    grid.addColumn(KavGridColumnKind::Memo)->setFieldName(QStringLiteral("gammel"));
    L1ExpressGrid_CreateColumnsForDataSet(&grid, &ds);
    EXPECT_EQ(grid.dataSet(), &ds);
    ASSERT_EQ(grid.columnCount(), ds.fieldCount() - 1);
    struct Expected
    {
        const char *field;
        KavGridColumnKind kind;
        const char *caption;
    };
    const std::vector<Expected> expected = {{"sted", KavGridColumnKind::Text, "sted"},
                                            {"tid", KavGridColumnKind::Text, "Klokka"},
                                            {"dato", KavGridColumnKind::Date, "dato"},
                                            {"stednavn", KavGridColumnKind::Lookup, "stednavn"}};
    // The Time field gets a Text column and the DateTime field a Date column. Each kind must match
    // what L1ExpressGrid_DefaultColumnClass gives for that field.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(grid.column(int(i))->fieldName(), QLatin1String(expected[i].field)) << i;
        EXPECT_EQ(grid.column(int(i))->kind(), expected[i].kind) << i;
        EXPECT_EQ(grid.view()->model()->headerData(int(i), Qt::Horizontal).toString(),
                  QString::fromUtf8(expected[i].caption))
            << i;
        EXPECT_EQ(
            L1ExpressGrid_DefaultColumnClass(*ds.fieldByName(QLatin1String(expected[i].field))),
            expected[i].kind);
    }
    EXPECT_EQ(grid.view()->model()->columnCount(), 4);
}

TEST(L1ExpressGrid, BestFitMakesRoomForTheLongestText)
{
    Fixture f;
    // Row 2's name becomes the longest text in column 1.
    f.data->moveTo(2);
    f.data->edit();
    f.data->fieldByName(QStringLiteral("navn"))
        ->setValue(QStringLiteral("et langt navn på en rad"));
    f.data->post();
    // A width of 10 is too narrow for that text, so best fit has to widen the column.
    f.grid.column(1)->setWidth(10);
    L1ExpressGrid_BestFitColumns(&f.grid);
    const QFontMetrics fm(f.grid.view()->font());
    // The column must end wider than the text's advance in the view's font. The header section
    // must follow the column's width, and column 0 with its short numbers must stay narrower.
    EXPECT_GT(f.grid.column(1)->width(),
              fm.horizontalAdvance(QStringLiteral("et langt navn på en rad")));
    EXPECT_EQ(f.grid.view()->header()->sectionSize(1), f.grid.column(1)->width());
    EXPECT_LT(f.grid.column(0)->width(), f.grid.column(1)->width());
}
