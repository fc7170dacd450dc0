// The result grid driven as a user would: columns by kind, selection order,
// focus and the dataset's current row, sorting and grouping in memory, the
// walk over leaves, incremental search, editing, drops and the group panel.
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetModel.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/Grid/KavGridSort.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include "tests/Platform/Grid/GridTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/HeldLock.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

using namespace kav;
using kav::test::openEditor;
using kav::test::PaintCount;
using kav::test::paintsSettle;
using kav::test::TestDatabase;

namespace {

// (id, navn, sted, verdi, dato, aktiv, notat)
std::unique_ptr<DataSet> people()
{
    auto ds = std::make_unique<DataSet>();
    ds->createInMemory({{QStringLiteral("id"), FieldType::Integer},
                        {QStringLiteral("navn"), FieldType::String, 40},
                        {QStringLiteral("sted"), FieldType::String, 40},
                        {QStringLiteral("verdi"), FieldType::Float},
                        {QStringLiteral("dato"), FieldType::Date},
                        {QStringLiteral("aktiv"), FieldType::Boolean},
                        {QStringLiteral("notat"), FieldType::Memo}});
    ds->open();
    const QVariant null;
    const QList<QVariantList> rows = {
        {1, "Ole", "Oslo", 1.5, QDate(2001, 2, 3), true, "første linje\nandre linje"},
        {2, "åse", "Bergen", null, null, false, null},
        {3, "Æra", "Oslo", 2.0, null, null, null},
        {4, "per", null, null, null, null, null},
        {5, "Øystein", "bergen", 3.0, null, null, null},
        {6, "Anne", "Oslo", null, null, null, null}};
    for (const QVariantList &r : rows) {
        ds->append();
        for (int c = 0; c < r.size(); ++c)
            ds->field(c)->setValue(r.at(c));
        ds->post();
    }
    ds->first();
    return ds;
}

// A grid over the people with default columns, shown offscreen.
struct Fixture
{
    std::unique_ptr<DataSet> data = people();
    KavGrid grid;

    Fixture()
    {
        grid.setDataSet(data.get());
        grid.createDefaultColumns();
        grid.setSummaryFieldName(QStringLiteral("verdi"));
        grid.resize(600, 400);
        grid.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    KavGridColumn *col(const char *name) { return grid.columnByFieldName(QLatin1String(name)); }
    QTreeView *view() { return grid.view(); }
    QModelIndex at(int dataRow, int column = 0)
    {
        return grid.indexOfDataSetRow(dataRow).siblingAtColumn(column);
    }
    void click(int dataRow, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, mods,
                          view()->visualRect(at(dataRow, 1)).center());
    }
    QStringList topCaptions()
    {
        QStringList captions;
        QAbstractItemModel *m = view()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            captions << grid.groupRowText(m->index(r, 0));
        return captions;
    }
};

// One integer column n holding 0 .. count-1.
std::unique_ptr<DataSet> numbers(int count)
{
    auto ds = std::make_unique<DataSet>();
    ds->createInMemory({{QStringLiteral("n"), FieldType::Integer}});
    ds->open();
    for (int i = 0; i < count; ++i) {
        ds->append();
        ds->field(0)->setValue(i);
        ds->post();
    }
    return ds;
}

// The grid over the numbers, with one picture column that shows n.
KavGridColumn *pictureColumnOver(KavGrid &grid, DataSet *numbers)
{
    grid.setDataSet(numbers);
    KavGridColumn *picture = grid.addColumn(KavGridColumnKind::Picture);
    picture->setFieldName(QStringLiteral("n"));
    return picture;
}

std::vector<int> rows(std::initializer_list<int> list)
{
    return std::vector<int>(list);
}

// What the window shows of a widget: its backing store as painted (a grab of
// the widget would paint it afresh, whether or not it was asked to be).
QImage shownOnScreen(QWidget *widget)
{
    QWidget *window = widget->window();
    const QImage shown = window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
    return shown.copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

} // namespace

TEST(KavGrid, DefaultColumnKindsFollowTheFieldTypes)
{
    DataSet places;
    places.createInMemory({{QStringLiteral("id"), FieldType::Integer},
                           {QStringLiteral("navn"), FieldType::String, 20}});
    DataSet ds;
    ds.addLookupField(QStringLiteral("oppslag"), FieldType::String, 20, QStringLiteral("s"),
                      &places, QStringLiteral("id"), QStringLiteral("navn"));
    ds.createInMemory({{QStringLiteral("s"), FieldType::String, 10},
                       {QStringLiteral("i"), FieldType::Integer},
                       {QStringLiteral("f"), FieldType::Float},
                       {QStringLiteral("b"), FieldType::Boolean},
                       {QStringLiteral("d"), FieldType::Date},
                       {QStringLiteral("dt"), FieldType::DateTime},
                       {QStringLiteral("t"), FieldType::Time},
                       {QStringLiteral("m"), FieldType::Memo},
                       {QStringLiteral("fm"), FieldType::FmtMemo},
                       {QStringLiteral("c"), FieldType::OraClob},
                       {QStringLiteral("bl"), FieldType::OraBlob},
                       {QStringLiteral("g"), FieldType::Blob}});
    places.open();
    ds.open();
    const std::vector<std::pair<const char *, KavGridColumnKind>> cases = {
        {"s", KavGridColumnKind::Text},        {"i", KavGridColumnKind::Text},
        {"f", KavGridColumnKind::Text},        {"b", KavGridColumnKind::Check},
        {"d", KavGridColumnKind::Date},        {"dt", KavGridColumnKind::Date},
        {"t", KavGridColumnKind::Text},        {"m", KavGridColumnKind::Blob},
        {"fm", KavGridColumnKind::Blob},       {"c", KavGridColumnKind::Blob},
        {"bl", KavGridColumnKind::Blob},       {"g", KavGridColumnKind::Blob},
        {"oppslag", KavGridColumnKind::Lookup}};
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(KavGridDefaultColumnKind(*ds.fieldByName(QLatin1String(name))), kind) << name;

    ds.fieldByName(QStringLiteral("i"))->setVisible(false);
    KavGrid grid;
    grid.setDataSet(&ds);
    grid.createDefaultColumns();
    EXPECT_EQ(grid.columnCount(), ds.fieldCount() - 1);
    EXPECT_EQ(grid.columnByFieldName(QStringLiteral("i")), nullptr);
    EXPECT_EQ(grid.columnByFieldName(QStringLiteral("OPPSLAG"))->kind(), KavGridColumnKind::Lookup);
}

// A lookup column that is not read-only is chosen from a pick list of the
// lookup's texts, in the list's order: the list opens on the row's own text,
// picking a text writes its key into the row and the cell shows the text. A
// read-only lookup column opens no list.
TEST(KavGrid, ALookupColumnIsChosenByItsTextFromAPickList)
{
    DataSet roles;
    roles.createInMemory({{QStringLiteral("id"), FieldType::Integer},
                          {QStringLiteral("navn"), FieldType::String, 20}});
    roles.open();
    for (const auto &[id, name] :
         {std::pair{3, "Fotograf"}, std::pair{1, "Avbildet"}, std::pair{2, "Giver"}}) {
        roles.append();
        roles.fieldByName(QStringLiteral("id"))->setValue(id);
        roles.fieldByName(QStringLiteral("navn"))->setValue(QString::fromLatin1(name));
        roles.post();
    }
    DataSet ds;
    ds.addLookupField(QStringLiteral("rolle"), FieldType::String, 20, QStringLiteral("rolle_id"),
                      &roles, QStringLiteral("id"), QStringLiteral("navn"));
    ds.createInMemory({{QStringLiteral("person"), FieldType::String, 20},
                       {QStringLiteral("rolle_id"), FieldType::Integer}});
    ds.open();
    for (const auto &[person, role] :
         {std::pair{"Wilse", QVariant(3)}, std::pair{"O'Brien", QVariant()}}) {
        ds.append();
        ds.fieldByName(QStringLiteral("person"))->setValue(QString::fromLatin1(person));
        ds.fieldByName(QStringLiteral("rolle_id"))->setValue(role);
        ds.post();
    }
    KavGrid grid;
    grid.setDataSet(&ds);
    grid.setEditable(true);
    grid.addColumn(KavGridColumnKind::Text)->setFieldName(QStringLiteral("person"));
    KavGridColumn *role = grid.addColumn(KavGridColumnKind::Lookup);
    role->setFieldName(QStringLiteral("rolle"));
    role->setReadOnly(false);
    grid.resize(400, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QTreeView *view = grid.view();
    const auto openList = [&](int row) -> QComboBox * {
        view->setFocus();
        view->setCurrentIndex(grid.indexOfDataSetRow(row).siblingAtColumn(role->index()));
        QTest::keyClick(view, Qt::Key_Return);
        for (QComboBox *box : view->viewport()->findChildren<QComboBox *>())
            if (box->isVisibleTo(view))
                return box;
        return nullptr;
    };
    const auto texts = [](QComboBox *box) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    };

    QComboBox *list = openList(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(texts(list), (QStringList{"Fotograf", "Avbildet", "Giver"}));
    EXPECT_EQ(list->currentText(), QStringLiteral("Fotograf"));
    QTest::keyClick(list, Qt::Key_Escape);
    list = openList(1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentIndex(), -1); // no role yet
    list->setCurrentIndex(2);
    emit list->activated(2);
    EXPECT_EQ(ds.currentRow(), 1);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("rolle_id"))->asInteger(), 2);
    EXPECT_EQ(grid.displayText(1, role), QStringLiteral("Giver"));
    ds.post();

    role->setReadOnly(true);
    EXPECT_EQ(openList(0), nullptr);
    EXPECT_FALSE(
        grid.view()->model()->flags(grid.indexOfDataSetRow(0).siblingAtColumn(role->index())) &
        Qt::ItemIsEditable);
}

TEST(KavGridSortKey, SortsAsAStableSortOfTheValuesWould)
{
    // Many distinct texts (compared) and few (ranked), numbers of every sign
    // with NULL, each both ways, against std::stable_sort of the values.
    std::mt19937 random(7);
    const QStringList pieces = {"a", "B", "æ", "Ø", "å", "ä", "z", "Z", "ö", "10", "9", " "};
    auto words = [&](int count, int distinct) {
        QList<QVariant> values;
        QStringList pool;
        for (int i = 0; i < distinct; ++i) {
            QString w;
            for (int p = 0; p < 1 + int(random() % 4); ++p)
                w += pieces[int(random() % pieces.size())];
            pool << w;
        }
        for (int i = 0; i < count; ++i)
            values << (i % 17 == 3 ? QVariant() : QVariant(pool[int(random() % pool.size())]));
        return values;
    };
    QList<QVariant> numbers;
    const double specials[] = {0.0, -0.0, -1.5, 1e300, -1e300, 3.0, -3.0, 0.25};
    for (int i = 0; i < 600; ++i)
        numbers << (i % 13 == 0
                        ? QVariant()
                        : QVariant(specials[size_t(random() % 8)] * double(1 + int(random() % 5))));
    struct Column
    {
        const char *what;
        FieldType type;
        QList<QVariant> values;
    };
    const std::vector<Column> columns = {{"many texts", FieldType::String, words(600, 400)},
                                         {"few texts", FieldType::String, words(600, 6)},
                                         {"numbers", FieldType::Float, numbers}};
    for (const Column &c : columns) {
        DataSet ds;
        ds.createInMemory({{QStringLiteral("v"), c.type, 20}});
        ds.open();
        for (const QVariant &v : c.values) {
            ds.append();
            ds.field(0)->setValue(v);
            ds.post();
        }
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (descending ? " descending" : " ascending"));
            KavGridSortKey key;
            key.extract(ds, 0, ds.rowCount());
            key.descending = descending;
            std::vector<int> order(size_t(ds.rowCount()));
            std::iota(order.begin(), order.end(), 0);
            std::vector<int> expected = order;
            auto less = [&](int a, int b) {
                const QVariant va = c.values[a], vb = c.values[b];
                if (c.type == FieldType::Float) {
                    const double inf = std::numeric_limits<double>::infinity();
                    const double x = va.isNull() ? -inf : va.toDouble();
                    const double y = vb.isNull() ? -inf : vb.toDouble();
                    return descending ? y < x : x < y;
                }
                const QString x = kavGridTextKey(va.toString()), y = kavGridTextKey(vb.toString());
                return descending ? y < x : x < y;
            };
            std::stable_sort(expected.begin(), expected.end(), less);
            key.sort(order);
            EXPECT_EQ(order, expected);
        }
    }
    // The Norwegian letters come after z, case ignored.
    EXPECT_LT(kavGridTextKey(QStringLiteral("Zulu")), kavGridTextKey(QStringLiteral("æble")));
    EXPECT_LT(kavGridTextKey(QStringLiteral("Æble")), kavGridTextKey(QStringLiteral("øl")));
    EXPECT_LT(kavGridTextKey(QStringLiteral("Øl")), kavGridTextKey(QStringLiteral("ål")));
    EXPECT_EQ(kavGridTextKey(QStringLiteral("ÅSE")), kavGridTextKey(QStringLiteral("åse")));
}

TEST(KavGrid, CellsShowByColumnKind)
{
    Fixture f;
    QAbstractItemModelTester tester(f.view()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModel *m = f.view()->model();
    EXPECT_EQ(m->rowCount(), 6);
    EXPECT_EQ(f.grid.displayText(0, f.col("navn")), QStringLiteral("Ole"));
    EXPECT_EQ(f.grid.displayText(0, f.col("verdi")), QStringLiteral("1,5"));
    EXPECT_EQ(m->data(f.at(0, f.col("verdi")->index()), Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_FALSE(m->data(f.at(0, f.col("navn")->index()), Qt::TextAlignmentRole).isValid());
    // NULL cells are empty.
    EXPECT_EQ(f.grid.displayText(3, f.col("sted")), QString());
    EXPECT_EQ(f.grid.displayText(1, f.col("dato")), QString());
    // Dates read dd.MM.yyyy whatever the process locale.
    {
        const QLocale saved;
        for (const QLocale &locale :
             {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
              QLocale(QLocale::NorwegianBokmal, QLocale::Norway)}) {
            QLocale::setDefault(locale);
            EXPECT_EQ(f.grid.displayText(0, f.col("dato")), QStringLiteral("03.02.2001"))
                << locale.name().toStdString();
        }
        QLocale::setDefault(saved);
    }
    // A check column shows the state, no text.
    const int aktiv = f.col("aktiv")->index();
    EXPECT_EQ(m->data(f.at(0, aktiv), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(m->data(f.at(1, aktiv), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(m->data(f.at(2, aktiv), Qt::CheckStateRole).isValid());
    EXPECT_EQ(m->data(f.at(0, aktiv)).toString(), QString());
    // Memo fields get a blob column by default: "(MEMO)".
    EXPECT_EQ(f.grid.displayText(0, f.col("notat")), QStringLiteral("(MEMO)"));
    EXPECT_EQ(f.grid.displayText(1, f.col("notat")), QString());

    // A memo column shows the first line, the whole text as tool tip.
    KavGridColumn *memo = f.grid.addColumn(KavGridColumnKind::Memo);
    memo->setFieldName(QStringLiteral("notat"));
    EXPECT_EQ(f.grid.displayText(0, memo), QStringLiteral("første linje"));
    EXPECT_EQ(m->data(f.at(0, memo->index()), Qt::ToolTipRole).toString(),
              QStringLiteral("første linje\nandre linje"));
    // A field the dataset lacks shows empty cells.
    KavGridColumn *none = f.grid.addColumn(KavGridColumnKind::Text);
    none->setFieldName(QStringLiteral("finnes_ikke"));
    EXPECT_EQ(f.grid.displayText(0, none), QString());
    EXPECT_EQ(f.view()->model()->columnCount(), 9);
}

// Numbers and truth values read the Norwegian way whatever the process locale
// (a program started under LANG=C among them), as dates do.
TEST(KavGrid, NumbersAndTruthValuesReadNorwegianWhateverTheLocale)
{
    DataSet ds;
    ds.createInMemory(
        {{QStringLiteral("f"), FieldType::Float}, {QStringLiteral("b"), FieldType::Boolean}});
    ds.open();
    for (const auto &[number, truth] : {std::pair{1.5, true}, std::pair{1234.25, false}}) {
        ds.append();
        ds.field(0)->setValue(number);
        ds.field(1)->setValue(truth);
        ds.post();
    }
    KavGrid grid;
    grid.setDataSet(&ds);
    KavGridColumn *number = grid.addColumn(KavGridColumnKind::Text);
    number->setFieldName(QStringLiteral("f"));
    KavGridColumn *truth = grid.addColumn(KavGridColumnKind::Text);
    truth->setFieldName(QStringLiteral("b"));
    const QString thousands = QLocale(QLocale::NorwegianBokmal, QLocale::Norway).groupSeparator();
    const QLocale saved;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::NorwegianBokmal, QLocale::Norway)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        EXPECT_EQ(grid.displayText(0, number), QStringLiteral("1,5"));
        EXPECT_EQ(grid.displayText(1, number), QStringLiteral("1") + thousands + "234,25");
        EXPECT_EQ(grid.displayText(0, truth), QStringLiteral("Ja"));
        EXPECT_EQ(grid.displayText(1, truth), QStringLiteral("Nei"));
    }
    QLocale::setDefault(saved);
}

TEST(KavGrid, SelectionKeepsTheOrderOfSelecting)
{
    Fixture f;
    QSignalSpy changed(&f.grid, &KavGrid::selectionChanged);
    f.click(3);
    f.click(1, Qt::ControlModifier);
    f.click(5, Qt::ControlModifier);
    EXPECT_EQ(f.grid.selectedDataSetRows(), rows({3, 1, 5}));
    EXPECT_EQ(f.grid.selectedCount(), 3);
    f.click(1, Qt::ControlModifier); // off again
    EXPECT_EQ(f.grid.selectedDataSetRows(), rows({3, 5}));
    f.click(0, Qt::ControlModifier);
    EXPECT_EQ(f.grid.selectedDataSetRows(), rows({3, 5, 0}));
    EXPECT_GE(changed.count(), 5);
    f.grid.clearSelection();
    EXPECT_TRUE(f.grid.selectedDataSetRows().empty());
    f.grid.selectAll();
    EXPECT_EQ(f.grid.selectedCount(), 6);

    // Sorting, grouping and leaving load-all keep the rows selected, in their order.
    f.grid.clearSelection();
    f.click(3);
    f.click(1, Qt::ControlModifier);
    f.click(4, Qt::ControlModifier);
    f.grid.setLoadAllRecords(true);
    f.grid.sortBy(f.col("navn"), Qt::AscendingOrder);
    EXPECT_EQ(f.grid.selectedDataSetRows(), rows({3, 1, 4}));
    f.grid.groupBy(f.col("sted"));
    f.grid.collapseAll();
    EXPECT_EQ(f.grid.selectedDataSetRows(), rows({3, 1, 4}));
    EXPECT_EQ(f.grid.focusedDataSetRow(), 4);
    QItemSelectionModel *sm = f.view()->selectionModel();
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(sm->isSelected(f.at(row, 0)), row == 3 || row == 1 || row == 4) << row;
    f.grid.setLoadAllRecords(false);
    EXPECT_EQ(f.grid.selectedDataSetRows(), rows({3, 1, 4}));
    EXPECT_EQ(sm->selectedRows().size(), 3);
    f.click(0, Qt::ControlModifier);
    EXPECT_EQ(f.grid.selectedDataSetRows(), rows({3, 1, 4, 0}));

    // Single select: a click replaces the selection.
    f.grid.setMultiSelect(false);
    f.click(2);
    f.click(4, Qt::ControlModifier);
    EXPECT_EQ(f.grid.selectedDataSetRows(), rows({4}));
}

TEST(KavGrid, TheFocusedRowIsTheDataSetsCurrentRow)
{
    Fixture f;
    QSignalSpy focused(&f.grid, &KavGrid::focusedRowChanged);
    QSignalSpy doubleClicked(&f.grid, &KavGrid::rowDoubleClicked);
    f.click(4);
    ASSERT_FALSE(focused.isEmpty());
    EXPECT_EQ(focused.last().at(0).toInt(), 4);
    EXPECT_EQ(f.grid.focusedDataSetRow(), 4);
    EXPECT_EQ(f.data->currentRow(), 4);
    // And the other way.
    f.data->moveTo(2);
    EXPECT_EQ(f.grid.focusedDataSetRow(), 2);
    EXPECT_EQ(focused.last().at(0).toInt(), 2);
    f.click(1); // the press of the double click
    QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {},
                       f.view()->visualRect(f.at(1, 1)).center());
    ASSERT_FALSE(doubleClicked.isEmpty());
    EXPECT_EQ(doubleClicked.last().at(0).toInt(), 1);
    EXPECT_TRUE(f.grid.focusDataSetRow(5));
    EXPECT_EQ(f.data->currentRow(), 5);
    EXPECT_FALSE(f.grid.focusDataSetRow(17));
}

TEST(KavGrid, SortsAndGroupsInMemory)
{
    struct Case
    {
        const char *what;
        std::vector<const char *> groups;
        std::vector<std::pair<const char *, Qt::SortOrder>> sorting;
        std::vector<int> order;
        QStringList topCaptions;
    };
    const QString none;
    const std::vector<Case> cases = {
        {"no keys", {}, {}, {0, 1, 2, 3, 4, 5}, {none, none, none, none, none, none}},
        {"text, Norwegian letters last",
         {},
         {{"navn", Qt::AscendingOrder}},
         {5, 0, 3, 2, 4, 1},
         {none, none, none, none, none, none}},
        {"text descending", {}, {{"navn", Qt::DescendingOrder}}, {1, 4, 2, 3, 0, 5}, {}},
        {"number descending", {}, {{"id", Qt::DescendingOrder}}, {5, 4, 3, 2, 1, 0}, {}},
        {"numbers with NULL first", {}, {{"verdi", Qt::AscendingOrder}}, {1, 3, 5, 0, 2, 4}, {}},
        {"two keys",
         {},
         {{"sted", Qt::AscendingOrder}, {"id", Qt::DescendingOrder}},
         {3, 4, 1, 5, 2, 0},
         {}},
        {"group, case ignored, counts of verdi",
         {"sted"},
         {},
         {3, 1, 4, 0, 2, 5},
         {QStringLiteral("Sted:  Antall: 0"), QStringLiteral("Sted: Bergen Antall: 1"),
          QStringLiteral("Sted: Oslo Antall: 2")}},
        {"group and sort inside",
         {"sted"},
         {{"navn", Qt::DescendingOrder}},
         {3, 1, 4, 2, 0, 5},
         {}},
        {"group descending",
         {"sted"},
         {{"sted", Qt::DescendingOrder}},
         {0, 2, 5, 1, 4, 3},
         {QStringLiteral("Sted: Oslo Antall: 2"), QStringLiteral("Sted: Bergen Antall: 1"),
          QStringLiteral("Sted:  Antall: 0")}},
        {"two levels", {"aktiv", "sted"}, {}, {3, 4, 2, 5, 1, 0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.col("sted")->setCaption(QStringLiteral("Sted"));
        f.grid.setLoadAllRecords(true);
        for (const char *g : c.groups)
            f.grid.groupBy(f.col(g));
        bool first = true;
        for (const auto &[name, order] : c.sorting) {
            f.grid.sortBy(f.col(name), order, !first);
            first = false;
        }
        QAbstractItemModelTester tester(f.view()->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(f.grid.shownDataSetRows(), c.order);
        if (!c.topCaptions.isEmpty()) {
            EXPECT_EQ(f.topCaptions(), c.topCaptions);
        }
        for (const char *g : c.groups)
            EXPECT_TRUE(f.view()->isColumnHidden(f.col(g)->index())) << g;
    }
}

TEST(KavGrid, GroupRowsAndSummaryFormat)
{
    Fixture f;
    f.grid.setLoadAllRecords(true);
    f.grid.setSummaryFormat(QStringLiteral(" (# stk)"));
    f.grid.groupBy(f.col("sted"));
    f.grid.groupBy(f.col("id")); // a second level
    EXPECT_EQ(f.grid.groupedColumns(), (std::vector<KavGridColumn *>{f.col("sted"), f.col("id")}));
    EXPECT_EQ(f.col("id")->groupIndex(), 1);
    QAbstractItemModel *m = f.view()->model();
    ASSERT_EQ(m->rowCount(), 3);
    const QModelIndex oslo = m->index(2, 0);
    EXPECT_EQ(f.grid.groupRowText(oslo), QStringLiteral("sted: Oslo (2 stk)"));
    EXPECT_EQ(f.grid.dataSetRowOf(oslo), -1);
    ASSERT_EQ(m->rowCount(oslo), 3);
    const QModelIndex ole = m->index(0, 0, oslo);
    EXPECT_EQ(f.grid.groupRowText(ole), QStringLiteral("id: 1 (1 stk)"));
    ASSERT_EQ(m->rowCount(ole), 1);
    EXPECT_EQ(f.grid.dataSetRowOf(m->index(0, 0, ole)), 0);
    // Grouping is for load-all only, and ungrouping shows the column again.
    f.grid.ungroup(f.col("id"));
    EXPECT_FALSE(f.view()->isColumnHidden(f.col("id")->index()));
    f.grid.setLoadAllRecords(false);
    f.grid.groupBy(f.col("navn"));
    EXPECT_TRUE(f.grid.groupedColumns().empty());
}

// Grouped, the column that holds the tree is widened by the indentation of
// its data rows, so their cells have the room they had before grouping (a
// museum number is not cut to "MO-…"); ungrouped, it has its own width again.
TEST(KavGrid, GroupingKeepsTheCellsOfTheTreeColumnAsWideAsBefore)
{
    Fixture f;
    f.col("navn")->setWidth(90);
    f.grid.setLoadAllRecords(true);
    const int before = f.view()->visualRect(f.at(0, f.col("id")->index())).width();
    ASSERT_GT(before, 0);
    for (const char *name : {"sted", "aktiv"}) {
        SCOPED_TRACE(name);
        f.grid.groupBy(f.col(name));
        f.grid.expandAll();
        // The first shown column holds the tree: "id".
        ASSERT_EQ(f.view()->treePosition(), f.col("id")->index());
        for (int row = 0; row < 6; ++row)
            EXPECT_EQ(f.view()->visualRect(f.at(row, f.col("id")->index())).width(), before) << row;
        EXPECT_EQ(f.view()->visualRect(f.at(0, f.col("navn")->index())).width(), 90);
    }
    // Best fit in group mode leaves room for the indentation too.
    f.grid.bestFitColumns();
    const int fitted = f.col("id")->width();
    EXPECT_EQ(f.view()->visualRect(f.at(0, f.col("id")->index())).width(), fitted);
    f.grid.ungroup(f.col("aktiv"));
    f.grid.ungroup(f.col("sted"));
    EXPECT_EQ(f.view()->header()->sectionSize(f.col("id")->index()), fitted);
    EXPECT_EQ(f.col("id")->width(), fitted);
}

// Ctrl+End goes to the last row of the result, reading the rows not fetched
// yet; when the reading hook says it was stopped the cursor stays.
TEST(KavGrid, CtrlEndReadsTheRestAndGoesToTheLastRow)
{
    PgSession s(
        LogonData{TestDatabase::adminUser(), QString(), TestDatabase::shared().logonDatabase()});
    s.connect();
    DataSet ds(&s, QStringLiteral("select g as n from generate_series(1, 3000) g order by g"));
    ds.setFetchBatchSize(100);
    ds.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ds.sessionOnLoan(); }));
    KavGrid grid;
    grid.setDataSet(&ds);
    grid.createDefaultColumns();
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_TRUE(grid.focusDataSetRow(0));
    ASSERT_TRUE(ds.canFetchMore());

    // The session may still be lent to the commit of the last read: the key
    // then acts once it is back.
    int asked = 0;
    grid.onReadRest = [&] {
        ++asked;
        return false; // stopped by the user
    };
    grid.view()->setFocus();
    QTest::keyClick(grid.view(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }));
    EXPECT_EQ(grid.focusedDataSetRow(), 0);

    grid.onReadRest = [&] {
        ++asked;
        ds.fetchAll();
        return true;
    };
    QTest::keyClick(grid.view(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 2; }));
    EXPECT_FALSE(ds.canFetchMore());
    EXPECT_EQ(grid.focusedDataSetRow(), 2999);

    // Without a hook the rest is read at once.
    grid.onReadRest = nullptr;
    ds.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ds.sessionOnLoan(); }));
    ASSERT_TRUE(ds.canFetchMore());
    ASSERT_TRUE(grid.focusDataSetRow(0));
    QTest::keyClick(grid.view(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.focusedDataSetRow() == 2999; }));
    EXPECT_FALSE(ds.canFetchMore());
}

TEST(KavGrid, LoadAllOffRemovesGroupingAndSorting)
{
    Fixture f;
    QSignalSpy grouping(&f.grid, &KavGrid::groupingChanged);
    f.grid.setLoadAllRecords(true);
    for (const char *name : {"sted", "aktiv", "verdi"})
        f.grid.groupBy(f.col(name));
    f.grid.sortBy(f.col("navn"), Qt::DescendingOrder);
    f.col("verdi")->setVisible(false);
    EXPECT_EQ(f.grid.groupedColumns().size(), 3u);
    f.grid.setLoadAllRecords(false);
    EXPECT_FALSE(f.grid.loadAllRecords());
    EXPECT_TRUE(f.grid.groupedColumns().empty());
    for (int c = 0; c < f.grid.columnCount(); ++c) {
        EXPECT_TRUE(f.grid.column(c)->visible()) << c;
        EXPECT_FALSE(f.view()->isColumnHidden(c)) << c;
        EXPECT_EQ(f.grid.column(c)->sortDirection(), 0) << c;
        EXPECT_EQ(f.grid.column(c)->groupIndex(), -1) << c;
    }
    EXPECT_EQ(f.grid.shownDataSetRows(), rows({0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(f.view()->rootIsDecorated());
    EXPECT_GE(grouping.count(), 5);
}

TEST(KavGrid, NextAndPreviousWalkTheLeavesOverGroups)
{
    Fixture f;
    f.grid.setLoadAllRecords(true);
    f.grid.groupBy(f.col("sted"));
    f.grid.collapseAll();
    f.view()->setCurrentIndex(QModelIndex());
    // From no focus: the first leaf, into collapsed groups.
    std::vector<int> walked;
    while (f.grid.focusNextDataRow())
        walked.push_back(f.grid.focusedDataSetRow());
    EXPECT_EQ(walked, rows({3, 1, 4, 0, 2, 5}));
    EXPECT_EQ(f.data->currentRow(), 5);
    walked.clear();
    while (f.grid.focusPreviousDataRow())
        walked.push_back(f.grid.focusedDataSetRow());
    EXPECT_EQ(walked, rows({2, 0, 4, 1, 3}));
    // From a group row: next is its first leaf, previous the leaf before it.
    QAbstractItemModel *m = f.view()->model();
    f.view()->setCurrentIndex(m->index(2, 0));
    EXPECT_EQ(f.grid.focusedDataSetRow(), -1);
    EXPECT_TRUE(f.grid.focusNextDataRow());
    EXPECT_EQ(f.grid.focusedDataSetRow(), 0);
    f.view()->setCurrentIndex(m->index(2, 0));
    EXPECT_TRUE(f.grid.focusPreviousDataRow());
    EXPECT_EQ(f.grid.focusedDataSetRow(), 4);
    // Outside group mode the dataset's order.
    f.grid.setLoadAllRecords(false);
    f.grid.focusDataSetRow(4);
    EXPECT_TRUE(f.grid.focusNextDataRow());
    EXPECT_EQ(f.grid.focusedDataSetRow(), 5);
    EXPECT_FALSE(f.grid.focusNextDataRow());
    EXPECT_TRUE(f.grid.focusPreviousDataRow());
    EXPECT_EQ(f.grid.focusedDataSetRow(), 4);
}

TEST(KavGrid, TypingSearchesTheFocusedColumn)
{
    Fixture f;
    QApplication::setKeyboardInputInterval(60 * 60 * 1000);
    const int navn = f.col("navn")->index();
    struct Case
    {
        int startRow;
        const char *typed;
        int expected;
    };
    const std::vector<Case> cases = {
        {0, "an", 5},  // case ignored
        {0, "øy", 4},  // Norwegian letters
        {0, "PER", 3}, // upper case typed
        {0, "x", 0},   // no match: the focus stays
        {5, "o", 0},   // wraps around
        {1, "å", 1},   // the focused row itself matches
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        f.view()->setCurrentIndex(f.at(c.startRow, navn));
        QTest::keyClicks(f.view(), QString::fromUtf8(c.typed));
        EXPECT_EQ(f.grid.focusedDataSetRow(), c.expected);
        EXPECT_EQ(f.view()->currentIndex().column(), navn);
    }
    // In group mode, leaves in collapsed groups are found too.
    f.grid.setLoadAllRecords(true);
    f.grid.groupBy(f.col("sted"));
    f.grid.collapseAll();
    f.view()->setCurrentIndex(f.at(3, navn));
    QTest::keyClicks(f.view(), QStringLiteral("Ann"));
    EXPECT_EQ(f.grid.focusedDataSetRow(), 5);
}

TEST(KavGrid, EditsGoThroughTheDataSet)
{
    Fixture f;
    const int navn = f.col("navn")->index();
    f.view()->setCurrentIndex(f.at(1, navn));
    // Not editable until asked, and read-only columns never.
    EXPECT_FALSE(f.view()->model()->flags(f.at(1, navn)) & Qt::ItemIsEditable);
    f.grid.setEditable(true);
    EXPECT_FALSE(f.view()->model()->flags(f.at(1, navn)) & Qt::ItemIsEditable);
    f.col("navn")->setReadOnly(false);
    ASSERT_TRUE(f.view()->model()->flags(f.at(1, navn)) & Qt::ItemIsEditable);
    QTest::keyClick(f.view(), Qt::Key_Return);
    auto *editor = f.view()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Åsa"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits once the event loop runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.data->state() == DataSetState::Edit; }));
    EXPECT_EQ(f.grid.displayText(1, f.col("navn")), QStringLiteral("Åsa"));
    // Leaving the row posts it.
    f.click(3);
    EXPECT_EQ(f.data->state(), DataSetState::Browse);
    EXPECT_EQ(f.data->valueAt(1, 1).toString(), QStringLiteral("Åsa"));

    // A check column stores its values.
    KavGridColumn *aktiv = f.col("aktiv");
    aktiv->setReadOnly(false);
    ASSERT_TRUE(
        f.view()->model()->setData(f.at(2, aktiv->index()), Qt::Checked, Qt::CheckStateRole));
    f.data->post();
    EXPECT_EQ(f.data->valueAt(2, 5).toBool(), true);
}

// Tab walks the cells of the row in the order the columns are shown, then on
// to the next row's first cell; Shift+Tab walks back. What is typed after a
// Tab lands in the record being edited, and leaving a row posts it.
TEST(KavGrid, TabWalksTheRowsCellsAndLeavingTheRowPostsIt)
{
    Fixture f;
    f.grid.setEditable(true);
    for (int c = 0; c < f.grid.columnCount(); ++c)
        f.grid.column(c)->setVisible(f.grid.column(c) == f.col("navn") ||
                                     f.grid.column(c) == f.col("sted"));
    f.col("navn")->setReadOnly(false);
    f.col("sted")->setReadOnly(false);
    const int navn = f.col("navn")->index();
    const int sted = f.col("sted")->index();
    auto current = [&] {
        const QModelIndex i = f.view()->currentIndex();
        return std::pair(f.grid.dataSetRowOf(i), i.column());
    };
    auto type = [&](const QString &text, Qt::Key leave) {
        QLineEdit *editor = openEditor(f.view());
        if (!editor)
            return false;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, leave,
                        leave == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        return true;
    };

    f.view()->setCurrentIndex(f.at(1, navn));
    QTest::keyClick(f.view(), Qt::Key_Return);
    ASSERT_TRUE(type(QStringLiteral("Åsa"), Qt::Key_Tab));
    EXPECT_EQ(current(), std::pair(1, sted));
    ASSERT_TRUE(type(QStringLiteral("Bodø"), Qt::Key_Tab));
    // Past the row's last cell: the next row's first, and the row left is posted.
    EXPECT_EQ(current(), std::pair(2, navn));
    EXPECT_EQ(f.data->state(), DataSetState::Browse);
    EXPECT_EQ(f.data->valueAt(1, 1).toString(), QStringLiteral("Åsa"));
    EXPECT_EQ(f.data->valueAt(1, 2).toString(), QStringLiteral("Bodø"));
    EXPECT_EQ(f.data->valueAt(2, 1).toString(), QStringLiteral("Æra"));
    EXPECT_EQ(f.data->valueAt(2, 2).toString(), QStringLiteral("Oslo"));

    // Shift+Tab: back over the row's start to the previous row's last cell.
    ASSERT_TRUE(type(QStringLiteral("Eva"), Qt::Key_Backtab));
    EXPECT_EQ(current(), std::pair(1, sted));
    EXPECT_EQ(f.data->valueAt(2, 1).toString(), QStringLiteral("Eva"));
    EXPECT_EQ(f.data->valueAt(1, 2).toString(), QStringLiteral("Bodø"));
    ASSERT_TRUE(type(QStringLiteral("Voss"), Qt::Key_Backtab));
    EXPECT_EQ(current(), std::pair(1, navn));
    EXPECT_EQ(f.data->valueAt(1, 2).toString(), QStringLiteral("Voss"));

    // The order shown, not the model's: with "sted" moved first, Tab from it
    // goes to "navn" of the same row.
    QHeaderView *header = f.view()->header();
    header->moveSection(header->visualIndex(sted), 0);
    f.view()->setCurrentIndex(f.at(3, sted));
    QTest::keyClick(f.view(), Qt::Key_Return);
    ASSERT_TRUE(type(QStringLiteral("Moss"), Qt::Key_Tab));
    EXPECT_EQ(current(), std::pair(3, navn));
    ASSERT_TRUE(type(QStringLiteral("Pål"), Qt::Key_Tab));
    EXPECT_EQ(current(), std::pair(4, sted));
    EXPECT_EQ(f.data->valueAt(3, 1).toString(), QStringLiteral("Pål"));
    EXPECT_EQ(f.data->valueAt(3, 2).toString(), QStringLiteral("Moss"));
}

TEST(KavGrid, HeaderClicksSortOnlyInLoadAll)
{
    Fixture f;
    QHeaderView *header = f.view()->header();
    auto clickHeader = [&](const char *name, Qt::KeyboardModifiers mods = {}) {
        const int section = f.col(name)->index();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, mods,
            QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                   header->height() / 2));
    };
    clickHeader("navn");
    EXPECT_EQ(f.grid.shownDataSetRows(), rows({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(f.col("navn")->sortDirection(), 0);
    f.grid.setLoadAllRecords(true);
    clickHeader("navn");
    EXPECT_EQ(f.col("navn")->sortDirection(), 1);
    EXPECT_EQ(f.grid.shownDataSetRows(), rows({5, 0, 3, 2, 4, 1}));
    clickHeader("navn");
    EXPECT_EQ(f.col("navn")->sortDirection(), -1);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), f.col("navn")->index());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader("sted");
    EXPECT_EQ(f.col("navn")->sortDirection(), 0);
    clickHeader("id", Qt::ShiftModifier);
    clickHeader("id", Qt::ShiftModifier);
    EXPECT_EQ(f.col("sted")->sortDirection(), 1);
    EXPECT_EQ(f.col("id")->sortDirection(), -1);
    EXPECT_EQ(f.grid.shownDataSetRows(), rows({3, 4, 1, 5, 2, 0}));
    f.grid.setLoadAllRecords(false);
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST(KavGrid, GroupPanelTakesHeaderDropsAndPaintsItsHint)
{
    Fixture f;
    f.grid.setGroupPanelHint(QStringLiteral("Dra en eller flere kolonneoverskrifter hit"));
    f.grid.setGroupPanelVisible(true);
    QWidget *panel = f.grid.groupPanel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible() && panel->height() > 0; }));
    const QImage image = panel->grab().toImage();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0x80, 0x80, 0x80));
    int silver = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            silver += image.pixelColor(x, y) == QColor(0xC0, 0xC0, 0xC0);
    EXPECT_GT(silver, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_NE(image.pixelColor(x, y), QColor(0xC0, 0xC0, 0xC0));

    // A header dropped on the panel groups, by the drop's x among the chips.
    f.grid.setLoadAllRecords(true);
    auto drop = [&](KavGridColumn *c, int x) {
        QMimeData mime;
        mime.setData(QStringLiteral("application/x-kav-grid-column"),
                     QByteArray::number(quintptr(&f.grid)) + ' ' + QByteArray::number(c->index()));
        const QPoint pos(x, panel->height() / 2);
        QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(panel, &enter);
        QDropEvent event(pos, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(panel, &event);
        return enter.isAccepted() && event.isAccepted();
    };
    EXPECT_TRUE(drop(f.col("sted"), 10));
    EXPECT_TRUE(drop(f.col("aktiv"), panel->width() - 2));
    EXPECT_TRUE(drop(f.col("id"), 1));
    EXPECT_EQ(f.grid.groupedColumns(),
              (std::vector<KavGridColumn *>{f.col("id"), f.col("sted"), f.col("aktiv")}));
    // "Fjern gruppering" on a chip ungroups its column.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Fjern gruppering"));
        menu->setActiveAction(menu->actions().at(0));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint onFirstChip(8, panel->height() / 2);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, onFirstChip,
                                panel->mapToGlobal(onFirstChip));
    QApplication::sendEvent(panel, &menuEvent);
    EXPECT_EQ(f.grid.groupedColumns(),
              (std::vector<KavGridColumn *>{f.col("sted"), f.col("aktiv")}));
    EXPECT_FALSE(f.view()->isColumnHidden(f.col("id")->index()));
    const QImage grouped = panel->grab().toImage();
    int silverNow = 0;
    for (int x = 0; x < grouped.width(); ++x)
        for (int y = 0; y < grouped.height(); ++y)
            silverNow += grouped.pixelColor(x, y) == QColor(0xC0, 0xC0, 0xC0);
    EXPECT_EQ(silverNow, 0);
}

TEST(KavGrid, RowDropsNameTheRowUnderTheCursor)
{
    Fixture f;
    std::vector<int> offered;
    std::vector<int> dropped;
    f.grid.onDragOver = [&](const QMimeData *mime, int row) {
        offered.push_back(row);
        return mime->hasText();
    };
    // The hook takes drops on a row only.
    f.grid.onDrop = [&](const QMimeData *, int row, Qt::DropAction) {
        dropped.push_back(row);
        return row >= 0;
    };
    QMimeData mime;
    mime.setText(QStringLiteral("1#2#"));
    auto dropAt = [&](QPoint pos) {
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.view()->viewport(), &enter);
        QDropEvent event(pos, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(f.view()->viewport(), &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(dropAt(f.view()->visualRect(f.at(2, 1)).center()));
    // A drop the hook did not take is reported ignored (the source of a move keeps its rows).
    EXPECT_FALSE(dropAt(QPoint(5, f.view()->viewport()->height() - 2)));
    EXPECT_EQ(dropped, rows({2, -1}));
    // Column drags are not row drops.
    QMimeData column;
    column.setData(QStringLiteral("application/x-kav-grid-column"), "1 1");
    const QPoint pos = f.view()->visualRect(f.at(2, 1)).center();
    QDragEnterEvent enter(pos, Qt::CopyAction, &column, Qt::LeftButton, {});
    QApplication::sendEvent(f.view()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent event(pos, Qt::CopyAction, &column, Qt::LeftButton, {});
    QApplication::sendEvent(f.view()->viewport(), &event);
    EXPECT_EQ(dropped.size(), 2u);
    EXPECT_EQ(offered.front(), 2);
}

TEST(KavGrid, PicturesAreDecodedForPaintedRowsOnly)
{
    const auto ds = numbers(2000);
    KavGrid grid;
    KavGridColumn *picture = pictureColumnOver(grid, ds.get());
    int decoded = 0;
    picture->setPictureLoader([&](const QModelIndex &raw, const QSize &) {
        ++decoded;
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(raw.data(Qt::EditRole).toInt() % 2 ? Qt::red : Qt::blue);
        return image;
    });
    grid.resize(300, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.view()->viewport()->repaint();
    EXPECT_GT(decoded, 0);
    EXPECT_LT(decoded, 50);
    const int first = decoded;
    grid.view()->viewport()->repaint(); // cached
    EXPECT_EQ(decoded, first);
    EXPECT_LT(grid.memoryUsage(), std::size_t(300 * 48 * 48 * 4));
}

TEST(KavGrid, AClickWhileTheReadTransactionCommitsMovesTheDataSetOnceTheSessionIsBack)
{
    PgSession s(
        LogonData{TestDatabase::adminUser(), QString(), TestDatabase::shared().logonDatabase()});
    s.connect();
    const int pid = s.backendPid();
    // The rows after the first 100 wait for the lock, so the commit that
    // stores them for the held cursor runs until the lock is let go.
    kav::test::HeldLock held(4741);
    DataSet ds(&s, QStringLiteral("select g as n, case when g > 100 then"
                                  " pg_advisory_lock_shared(4741)::text end as w"
                                  " from generate_series(1, 300) g"));
    ds.open();
    QApplication::processEvents(); // the commit goes to a worker
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return ds.sessionOnLoan() &&
                   TestDatabase::shared().scalar(
                       QStringLiteral("select wait_event_type from pg_stat_activity where pid = %1")
                           .arg(pid)) == QLatin1String("Lock");
        },
        20000));
    // As the search window does: the grid gets the dataset once its first
    // rows are there, while the commit runs.
    KavGrid grid;
    grid.setDataSet(&ds);
    grid.createDefaultColumns();
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    // The user clicks a row: the grid focuses it at once, and the dataset
    // (which would wait for the commit) follows later. The event loop turns.
    const QModelIndex row7 = grid.indexOfDataSetRow(7);
    ASSERT_TRUE(row7.isValid());
    QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {},
                      grid.view()->visualRect(row7).center());
    EXPECT_EQ(grid.focusedDataSetRow(), 7);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 10000));
    EXPECT_TRUE(ds.sessionOnLoan());
    EXPECT_NE(ds.currentRow(), 7);

    held.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ds.currentRow() == 7; }, 20000));
    EXPECT_FALSE(ds.sessionOnLoan());
    EXPECT_FALSE(held.timedOut());
}

TEST(KavGrid, RowsComeAsTheViewScrollsAndLoadAllReadsTheRest)
{
    PgSession s(
        LogonData{TestDatabase::adminUser(), QString(), TestDatabase::shared().logonDatabase()});
    s.connect();
    DataSet ds(&s, QStringLiteral("select g as n, cast('rad ' || g as varchar(20)) as t from "
                                  "generate_series(1, 2000) g"));
    ds.setFetchBatchSize(50);
    ds.open();
    KavGrid grid;
    grid.setDataSet(&ds);
    grid.createDefaultColumns();
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QAbstractItemModel *m = grid.view()->model();
    const int shown = m->rowCount();
    EXPECT_GE(shown, 50);
    EXPECT_LT(shown, 2000);
    // Nothing held per row outside load-all: the texts of the rows painted,
    // laid out for painting, are kept up to a bound whatever the rows read.
    constexpr std::size_t kBounded = 40 * 1024;
    EXPECT_LT(grid.memoryUsage(), kBounded);
    // The first rows come before the read transaction's commit has ended;
    // the rows after them once the session is back from it, as the view
    // scrolls (never by blocking the GUI thread on the commit).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            grid.view()->scrollToBottom();
            return m->rowCount() > shown;
        },
        10000));
    for (int i = 0; i < 5; ++i) {
        grid.view()->scrollToBottom();
        QApplication::processEvents();
    }
    EXPECT_GT(m->rowCount(), shown);
    EXPECT_EQ(m->rowCount(), ds.rowCount());
    EXPECT_LT(grid.memoryUsage(), kBounded);
    // Focusing a row not read yet reads up to it.
    EXPECT_TRUE(grid.focusDataSetRow(1500));
    EXPECT_EQ(ds.currentRow(), 1500);
    EXPECT_EQ(grid.displayText(1500, grid.column(1)), QStringLiteral("rad 1501"));

    grid.setLoadAllRecords(true);
    EXPECT_TRUE(ds.allFetched());
    EXPECT_EQ(grid.shownDataSetRows().size(), 2000u);
    EXPECT_EQ(grid.focusedDataSetRow(), 1500);
    EXPECT_LE(grid.memoryUsage() / 2000, 32u);
    grid.sortBy(grid.column(0), Qt::DescendingOrder);
    EXPECT_EQ(grid.shownDataSetRows().front(), 1999);

    // Opened again in load-all: the rest is read once the open is done.
    ds.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.shownDataSetRows().size() == 2000u; }));
    EXPECT_EQ(grid.shownDataSetRows().front(), 1999);
}

TEST(KavGrid, ButtonColumnsReportTheirClicks)
{
    Fixture f;
    KavGridColumn *button = f.grid.addColumn(KavGridColumnKind::Button);
    button->setFieldName(QStringLiteral("navn"));
    button->setWidth(120);
    f.view()->scrollTo(f.at(2, button->index()));
    QSignalSpy clicked(&f.grid, &KavGrid::buttonClicked);
    const QRect cell = f.view()->visualRect(f.at(2, button->index()));
    QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(clicked.isEmpty()); // the text, not the button
    QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {},
                      QPoint(cell.right() - 3, cell.center().y()));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 2);
    EXPECT_EQ(clicked.at(0).at(1).value<KavGridColumn *>(), button);
    EXPECT_EQ(f.grid.displayText(2, button), QStringLiteral("Æra"));
}

TEST(KavGrid, AppendedBatchesShowWhereAWholeLayoutPutsThem)
{
    PgSession s(
        LogonData{TestDatabase::adminUser(), QString(), TestDatabase::shared().logonDatabase()});
    s.connect();
    DataSet ds(&s, QStringLiteral("select g as n, cast('rad ' || g as varchar(20)) as t, g % 3 "
                                  "as k from generate_series(1, 1000) g"));
    ds.setFetchBatchSize(50);
    ds.open();
    KavGrid grid;
    grid.setDataSet(&ds);
    grid.createDefaultColumns();
    // From here on (the tester asks for more rows while it checks a reset,
    // before it counts the reset as done).
    QAbstractItemModelTester tester(grid.view()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QTreeView *view = grid.view();
    QAbstractItemModel *m = view->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ds.sessionOnLoan(); }, 20000));

    // Left alone, the grid reads what fills the view and stops there.
    for (int pass = 0; pass < 20; ++pass)
        QApplication::processEvents();
    const int settled = m->rowCount();
    for (int pass = 0; pass < 20; ++pass)
        QApplication::processEvents();
    EXPECT_EQ(m->rowCount(), settled);
    EXPECT_LT(settled, 500);

    // Scrolled down batch after batch to the end (so that laying out again
    // reads nothing more).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            QApplication::processEvents();
            return !m->canFetchMore(QModelIndex());
        },
        20000));
    const int rows = m->rowCount();
    ASSERT_EQ(rows, 1000);

    // Every row where a whole layout puts it: its place, the row under that
    // place, the row below it, the scroll range.
    const auto places = [&] {
        std::vector<QRect> r;
        for (int row = 0; row < rows; ++row)
            r.push_back(view->visualRect(m->index(row, 1)));
        return r;
    };
    const std::vector<QRect> appended = places();
    const int maximum = view->verticalScrollBar()->maximum();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m->index(row, 0);
        ASSERT_EQ(view->indexAt(appended[size_t(row)].center()).row(), row);
        ASSERT_EQ(view->indexBelow(index).row(), row + 1 < rows ? row + 1 : -1);
    }
    view->doItemsLayout();
    EXPECT_EQ(m->rowCount(), rows);
    EXPECT_EQ(places(), appended);
    EXPECT_EQ(view->verticalScrollBar()->maximum(), maximum);

    // Keys and selection reach the appended rows.
    view->setFocus();
    view->setCurrentIndex(m->index(0, 0));
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_GE(grid.focusedDataSetRow(), rows - 1);
    grid.selectAll();
    EXPECT_EQ(grid.selectedCount(), m->rowCount());

    // Group mode reads the rest and groups it.
    grid.setLoadAllRecords(true);
    grid.groupBy(grid.columnByFieldName(QStringLiteral("k")));
    EXPECT_EQ(grid.shownDataSetRows().size(), 1000u);
    EXPECT_EQ(view->model()->rowCount(), 3);
}

// Rows and the columns of a layout given to a shown grid, as a search gives
// them, are laid out before they are painted and painted once: the sections'
// widths set by the grid do not wait for the tree view's timer, which came
// after the first paint and painted every row again. A width set later is
// shown as well.
TEST(KavGrid, NewRowsAndColumnsArePaintedOnce)
{
    auto data = people();
    KavGrid grid;
    grid.resize(600, 400);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    ASSERT_TRUE(paintsSettle());
    QTreeView *view = grid.view();
    PaintCount rows(view->viewport(), std::nullopt,
                    [view] { return view->model()->rowCount() > 0; });

    grid.setDataSet(data.get());
    grid.beginUpdate();
    grid.clearColumns();
    const int widths[] = {40, 120, 90, 70, 80, 50, 200};
    for (int i = 0; i < data->fieldCount(); ++i) {
        KavGridColumn *c = grid.addColumn(KavGridDefaultColumnKind(*data->field(i)));
        c->setFieldName(data->field(i)->name());
        c->setWidth(widths[i]);
    }
    grid.endUpdate();
    ASSERT_TRUE(paintsSettle());
    EXPECT_EQ(rows.chosen, 1);
    int total = 0;
    for (int i = 0; i < data->fieldCount(); ++i) {
        EXPECT_EQ(view->header()->sectionSize(i), widths[i]);
        total += widths[i];
    }
    EXPECT_EQ(view->horizontalScrollBar()->isVisible(), total > view->viewport()->width());

    grid.column(1)->setWidth(300);
    ASSERT_TRUE(paintsSettle());
    EXPECT_EQ(view->header()->sectionSize(1), 300);
    EXPECT_EQ(grid.column(1)->width(), 300);
    EXPECT_EQ(view->visualRect(grid.indexOfDataSetRow(0).siblingAtColumn(2)).left(),
              40 + 300 - view->horizontalScrollBar()->value());
    EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
}

// A grid on a page behind another takes its rows and current row without
// laying them out, and is laid out when its page comes forward as a grid
// that was shown all along.
TEST(KavGrid, AGridBehindAnotherPageShowsItsRowsAsOneShownAllAlong)
{
    auto hiddenData = numbers(60);
    auto shownData = numbers(60);
    // Side by side in one window, so that both are painted as active or not.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *pages = new QStackedWidget;
    auto *behind = new KavGrid;
    auto *shown = new KavGrid;
    pages->addWidget(new QWidget);
    pages->addWidget(behind);
    for (QWidget *w : {static_cast<QWidget *>(pages), static_cast<QWidget *>(shown)}) {
        w->setFixedSize(400, 300);
        layout->addWidget(w);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(paintsSettle());

    const std::pair<KavGrid *, DataSet *> both[] = {{behind, hiddenData.get()},
                                                    {shown, shownData.get()}};
    for (const auto &[grid, data] : both) {
        grid->view()->setFocusPolicy(Qt::NoFocus);
        grid->setDataSet(data);
        grid->createDefaultColumns();
        data->moveTo(5);
    }
    ASSERT_TRUE(paintsSettle());
    EXPECT_FALSE(behind->view()->isVisible());
    pages->setCurrentWidget(behind);
    ASSERT_TRUE(paintsSettle());

    EXPECT_EQ(behind->focusedDataSetRow(), 5);
    EXPECT_EQ(behind->view()->verticalScrollBar()->maximum(),
              shown->view()->verticalScrollBar()->maximum());
    EXPECT_EQ(behind->view()->visualRect(behind->indexOfDataSetRow(5)),
              shown->view()->visualRect(shown->indexOfDataSetRow(5)));
    EXPECT_EQ(behind->view()->header()->sectionSize(0), shown->view()->header()->sectionSize(0));
    EXPECT_EQ(behind->view()->viewport()->geometry(), shown->view()->viewport()->geometry());
}

// The style's measuring of header sections, counted.
class HeaderMeasures : public QProxyStyle
{
public:
    mutable int count = 0;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        if (type == CT_HeaderSection)
            ++count;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

// A column the layout gives no width has room for its caption, however long;
// a width given stands.
TEST(KavGrid, AColumnWithoutAWidthHasRoomForItsCaption)
{
    auto data = numbers(3);
    KavGrid grid;
    grid.setDataSet(data.get());
    const struct
    {
        const char *caption;
        int width; // 0: none given
    } cases[] = {{"Tilstandsbeskrivelse", 0}, {"n", 0}, {"Frimerkebilde", 30}};
    for (const auto &c : cases) {
        KavGridColumn *column = grid.addColumn(KavGridColumnKind::Text);
        column->setFieldName(QStringLiteral("n"));
        column->setCaption(QString::fromLatin1(c.caption));
        if (c.width > 0)
            column->setWidth(c.width);
    }
    grid.resize(800, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QHeaderView *header = grid.view()->header();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].caption);
        if (cases[i].width > 0)
            EXPECT_EQ(header->sectionSize(i), cases[i].width);
        else
            EXPECT_GE(header->sectionSize(i), header->sectionSizeHint(i));
    }
}

// Rows shown anew with the same columns (a dataset reopened, as a viewer's
// "Neste" reopens a dozen) do not have the header measure its captions
// again: they were measured with every text shaped at each reset. A new
// caption is measured.
TEST(KavGrid, HeaderMeasuresACaptionOnce)
{
    HeaderMeasures style;
    Fixture f;
    QHeaderView *header = f.view()->header();
    header->setStyle(&style);
    ASSERT_TRUE(paintsSettle());
    const int height = header->height();
    const auto measured = [&](const std::function<void()> &change) {
        style.count = 0;
        change();
        EXPECT_TRUE(paintsSettle());
        return style.count;
    };

    const auto showAnew = [&](int row) {
        f.data->disableControls();
        f.data->moveTo(row);
        f.data->enableControls();
    };
    showAnew(f.data->rowCount() - 1);
    ASSERT_TRUE(paintsSettle());
    EXPECT_EQ(measured([&] { showAnew(0); }), 0);
    EXPECT_EQ(header->height(), height);
    EXPECT_EQ(f.grid.focusedDataSetRow(), 0);

    EXPECT_EQ(measured([&] { f.col("sted")->setCaption(QStringLiteral("Bustad")); }), 1);

    // Another font measures every caption anew, and the header grows with it.
    QFont larger = header->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    EXPECT_GT(measured([&] { header->setFont(larger); }), 0);
    EXPECT_GT(header->height(), height);

    header->setStyle(nullptr);
}

// The grid draws its one-line text cells itself, past the style's item
// layout: they look as the style draws them, selected or not, current,
// right-aligned numbers, text that just fits its cell and text cut short, in
// either direction, in another font, and with the focus elsewhere; a text is
// laid out once for its font and width, and drawn as laid out after.
TEST(KavGrid, TextCellsLookAsTheStyleDrawsThem)
{
    const QString longest = QStringLiteral("Øystein");
    struct Case
    {
        const char *name;
        std::function<void(Fixture &)> setUp;
        bool focused = true;
    };
    // The room "Øystein" takes in the navn column: its text and the margins
    // either side of it.
    const auto fitting = [&](Fixture &f) {
        const int margin =
            f.view()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, f.view()) + 1;
        return f.view()->fontMetrics().horizontalAdvance(longest) + 2 * margin;
    };
    const Case cases[] = {
        {"narrow columns",
         [](Fixture &f) {
             f.col("navn")->setWidth(24); // "Øystein" is cut short
             f.col("sted")->setWidth(36);
         }},
        {"a column just as wide as its longest text",
         [&](Fixture &f) { f.col("navn")->setWidth(fitting(f)); }},
        {"a column a pixel narrower", [&](Fixture &f) { f.col("navn")->setWidth(fitting(f) - 1); }},
        {"right to left",
         [](Fixture &f) {
             f.grid.setLayoutDirection(Qt::RightToLeft);
             f.col("navn")->setWidth(24);
         }},
        {"a larger font",
         [](Fixture &f) {
             QFont font = f.view()->font();
             font.setPointSize(font.pointSize() + 5);
             f.view()->setFont(font);
         }},
        {"the focus elsewhere", [](Fixture &f) { f.col("navn")->setWidth(24); }, false},
        {"a column made wider after its texts were drawn cut short",
         [](Fixture &f) {
             f.col("navn")->setWidth(24);
             ASSERT_TRUE(paintsSettle());
             f.view()->viewport()->repaint();
             f.col("navn")->setWidth(90);
         }},
        {"a text too long to keep",
         [](Fixture &f) {
             f.data->first();
             f.data->edit();
             f.data->field(2)->setValue(QString(20000, QLatin1Char('m')));
             f.data->post();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        QLineEdit elsewhere(&f.grid); // takes the focus from the view
        c.setUp(f);
        f.click(1);
        f.click(4, Qt::ControlModifier);
        if (c.focused)
            f.view()->setFocus();
        else {
            elsewhere.show();
            elsewhere.setFocus();
        }
        // The narrower columns shown (the scroll bar they make needless gone).
        ASSERT_TRUE(paintsSettle());
        ASSERT_EQ(f.view()->hasFocus(), c.focused);
        QWidget *viewport = f.view()->viewport();
        const auto shot = [&] {
            viewport->repaint();
            return viewport->grab().toImage();
        };
        const QImage grid = shot();
        QAbstractItemDelegate *own = f.view()->itemDelegate();
        QStyledItemDelegate style;
        f.view()->setItemDelegate(&style);
        const QImage styled = shot();
        f.view()->setItemDelegate(own);
        ASSERT_EQ(grid.size(), styled.size());
        int differ = 0;
        for (int y = 0; y < grid.height(); ++y)
            for (int x = 0; x < grid.width(); ++x)
                differ += grid.pixel(x, y) != styled.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differ, 0);
    }
}

// A picture the loader cannot decode is marked (a red cross) and its cell's
// tool tip says why; the loader is asked for the size the cell shows.
TEST(KavGrid, APictureThatCannotBeShownIsMarkedWithItsReason)
{
    const auto ds = numbers(3);
    KavGrid grid;
    KavGridColumn *picture = pictureColumnOver(grid, ds.get());
    picture->setWidth(80);
    std::vector<QSize> boxes;
    // Row 0 a green picture, row 1 bytes that are no picture, row 2 none.
    picture->setPictureLoader([&](const QModelIndex &raw, const QSize &box) {
        boxes.push_back(box);
        switch (raw.data(Qt::EditRole).toInt()) {
        case 0: {
            QImage image(box.width() / 2, box.height() / 2, QImage::Format_RGB32);
            image.fill(Qt::green);
            return image;
        }
        case 1: throw EKavError(QStringLiteral("Not a JPEG file"));
        default: return QImage();
        }
    });
    grid.resize(300, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QWidget *viewport = grid.view()->viewport();
    viewport->repaint();
    ASSERT_FALSE(boxes.empty());
    const QRect cell0 = grid.view()->visualRect(grid.indexOfDataSetRow(0));
    for (const QSize &box : boxes) {
        EXPECT_FALSE(box.isEmpty());
        EXPECT_EQ(box, cell0.size() - QSize(2, 2));
    }

    const QImage shot = viewport->grab().toImage();
    const auto countOf = [&](int row, auto match) {
        const QRect r = grid.view()->visualRect(grid.indexOfDataSetRow(row));
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += match(shot.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    const auto red = [](const QColor &c) {
        return c.red() > 150 && c.green() < 60 && c.blue() < 60;
    };
    const auto green = [](const QColor &c) { return c.green() > 200 && c.red() < 60; };
    EXPECT_GT(countOf(0, green), 0);
    EXPECT_EQ(countOf(0, red), 0);
    EXPECT_GT(countOf(1, red), 4) << "the marker";
    EXPECT_EQ(countOf(2, red), 0) << "no picture, no marker";

    // The tip shown, when the cell has one (a cell without lets the event go).
    const auto toolTipAt = [&](int row) {
        const QPoint pos = grid.view()->visualRect(grid.indexOfDataSetRow(row)).center();
        QHelpEvent help(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &help);
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(toolTipAt(1), QStringLiteral("Bildet kan ikke vises: Not a JPEG file"));
    EXPECT_EQ(toolTipAt(0), QString());
    QToolTip::hideText();
}

namespace {

// An asynchronous picture loader that answers only when the test says so.
struct ManualPictureLoader : KavGridAsyncPictureLoader
{
    struct Request
    {
        int n;
        QSize box;
        Deliver deliver;
    };
    std::vector<Request> requests;
    void load(QObject *, const QVariant &raw, const QSize &box, Deliver deliver) override
    {
        requests.push_back({raw.toInt(), box, std::move(deliver)});
    }
    const Request *of(int n) const
    {
        for (const Request &r : requests)
            if (r.n == n)
                return &r;
        return nullptr;
    }
};

QImage greenImage(QSize box)
{
    QImage image(box.width() / 2, box.height() / 2, QImage::Format_RGB32);
    image.fill(Qt::green);
    return image;
}

// The grid shown, its picture column 80 wide and answered by Loader, its
// first page painted (and asked for).
void showAsking(KavGrid &grid, KavGridColumn *picture,
                const std::shared_ptr<ManualPictureLoader> &loader)
{
    picture->setWidth(80);
    picture->setAsyncPictureLoader(loader);
    grid.resize(300, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.view()->viewport()->repaint();
}

// What a widget is asked to paint from the making of this on.
struct PaintedRegion : QObject
{
    explicit PaintedRegion(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QRegion region;
};

int greenPixelsOf(KavGrid &grid, int row)
{
    const QImage shot = grid.view()->viewport()->grab().toImage();
    const QRect r = grid.view()->visualRect(grid.indexOfDataSetRow(row));
    int n = 0;
    for (int y = std::max(0, r.top()); y <= r.bottom() && y < shot.height(); ++y)
        for (int x = std::max(0, r.left()); x <= r.right() && x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            n += c.green() > 200 && c.red() < 60 ? 1 : 0;
        }
    return n;
}

// Where a grid with a picture column stands: the column first at the top,
// or second (after a text column) scrolled down.
struct PictureGridCase
{
    const char *name;
    bool textColumnFirst;
    int topRow;
};
constexpr PictureGridCase kPictureGridCases[] = {{"the picture column first, at the top", false, 0},
                                                 {"the picture column second, scrolled", true, 6}};

// A grid over 200 numbers with a picture column answered by its own loader,
// as the case puts it, shown and its first page painted (and asked for).
struct AskingGrid
{
    std::unique_ptr<DataSet> ds = numbers(200);
    KavGrid grid;
    KavGridColumn *picture = nullptr;
    std::shared_ptr<ManualPictureLoader> loader = std::make_shared<ManualPictureLoader>();

    explicit AskingGrid(const PictureGridCase &c)
    {
        grid.setDataSet(ds.get());
        if (c.textColumnFirst)
            grid.addColumn(KavGridColumnKind::Text)->setFieldName(QStringLiteral("n"));
        picture = grid.addColumn(KavGridColumnKind::Picture);
        picture->setFieldName(QStringLiteral("n"));
        showAsking(grid, picture, loader);
    }
};

} // namespace

// A column with an asynchronous loader asks it only for the rows it paints,
// once per cell, shows a placeholder until the answer comes, and drops an
// answer asked for before the rows were read again.
TEST(KavGrid, AnAsynchronousPictureLoaderIsAskedForPaintedRowsAndAnswersLater)
{
    const auto ds = numbers(500);
    KavGrid grid;
    auto loader = std::make_shared<ManualPictureLoader>();
    ASSERT_NO_FATAL_FAILURE(showAsking(grid, pictureColumnOver(grid, ds.get()), loader));
    QWidget *viewport = grid.view()->viewport();
    ASSERT_FALSE(loader->requests.empty());
    for (const auto &r : loader->requests)
        EXPECT_TRUE(
            viewport->rect().intersects(grid.view()->visualRect(grid.indexOfDataSetRow(r.n))))
            << "row " << r.n << " is not shown";
    EXPECT_LT(loader->requests.size(), 50u);
    const std::size_t asked = loader->requests.size();
    EXPECT_EQ(grid.pendingPictures(), int(asked));
    viewport->repaint();
    EXPECT_EQ(loader->requests.size(), asked) << "asked once per cell";
    EXPECT_EQ(greenPixelsOf(grid, 0), 0) << "nothing but the placeholder yet";

    const auto *row0 = loader->of(0);
    ASSERT_TRUE(row0);
    row0->deliver(greenImage(row0->box), QString());
    EXPECT_EQ(grid.pendingPictures(), int(asked) - 1);
    viewport->repaint();
    EXPECT_GT(greenPixelsOf(grid, 0), 0);

    // The rows read again: the answer to the earlier request is dropped and
    // the cell asked for anew.
    const auto stale = loader->of(1)->deliver;
    const QSize staleBox = loader->of(1)->box;
    grid.setDataSet(ds.get());
    stale(greenImage(staleBox), QString());
    viewport->repaint();
    EXPECT_EQ(greenPixelsOf(grid, 1), 0);
    EXPECT_GT(loader->requests.size(), asked);
}

// An answer paints the cell it came for, where that cell is shown now (the
// grid scrolled since it asked), and no other row: a page of pictures
// coming one by one does not paint the whole page again for each.
TEST(KavGrid, AnAsynchronousPictureAnswerPaintsOnlyItsOwnCell)
{
    for (const PictureGridCase &c : kPictureGridCases) {
        SCOPED_TRACE(c.name);
        AskingGrid shown(c);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        QWidget *viewport = shown.grid.view()->viewport();
        // Scrolled before the answer.
        shown.grid.view()->scrollTo(shown.grid.indexOfDataSetRow(c.topRow),
                                    QAbstractItemView::PositionAtTop);
        viewport->repaint();
        QCoreApplication::processEvents();

        const int target = c.topRow + 2;
        const auto *asked = shown.loader->of(target);
        ASSERT_TRUE(asked);
        PaintedRegion painted(viewport);
        asked->deliver(greenImage(asked->box), QString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !painted.region.isEmpty(); }));
        const QRect cell = shown.grid.view()->visualRect(
            shown.grid.indexOfDataSetRow(target).siblingAtColumn(shown.picture->index()));
        ASSERT_TRUE(viewport->rect().contains(cell));
        EXPECT_TRUE(QRegion(cell).subtracted(painted.region).isEmpty()) << "the cell is painted";
        EXPECT_GE(painted.region.boundingRect().top(), cell.top()) << "no row above it is painted";
        EXPECT_LE(painted.region.boundingRect().bottom(), cell.bottom())
            << "no row below it is painted";
    }
}

// Asked ahead of the grid's paint (for a caller with work before it), the
// pictures asked are those of the rows in view at the sizes the paint asks
// them: the paint after asks nothing again.
TEST(KavGrid, PicturesAskedAheadAreThoseThePaintWouldAsk)
{
    for (const PictureGridCase &c : kPictureGridCases) {
        SCOPED_TRACE(c.name);
        AskingGrid shown(c);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        QWidget *viewport = shown.grid.view()->viewport();
        // The rows read again, the grid where it was: nothing in hand, nothing asked.
        const auto readAgain = [&] {
            shown.grid.setDataSet(shown.ds.get());
            shown.grid.view()->scrollTo(shown.grid.indexOfDataSetRow(c.topRow),
                                        QAbstractItemView::PositionAtTop);
        };
        const auto askedSince = [&](std::size_t from) {
            std::vector<std::pair<int, QSize>> asked;
            for (std::size_t i = from; i < shown.loader->requests.size(); ++i)
                asked.emplace_back(shown.loader->requests[i].n, shown.loader->requests[i].box);
            std::sort(asked.begin(), asked.end(),
                      [](const auto &a, const auto &b) { return a.first < b.first; });
            return asked;
        };
        readAgain();
        std::size_t from = shown.loader->requests.size();
        viewport->repaint();
        const auto painted = askedSince(from);
        ASSERT_FALSE(painted.empty());
        EXPECT_EQ(painted.front().first, c.topRow);

        readAgain();
        from = shown.loader->requests.size();
        shown.grid.askPicturesInView();
        EXPECT_EQ(askedSince(from), painted);
        EXPECT_EQ(shown.grid.pendingPictures(), int(painted.size()));
        viewport->repaint();
        EXPECT_EQ(shown.loader->requests.size(), from + painted.size()) << "the paint asked again";
    }
}

// An answer that comes after its grid has gone calls into nothing.
TEST(KavGrid, AnAsynchronousPictureAnswerAfterTheGridHasGoneIsDropped)
{
    const auto ds = numbers(5);
    auto loader = std::make_shared<ManualPictureLoader>();
    {
        KavGrid grid;
        KavGridColumn *picture = pictureColumnOver(grid, ds.get());
        picture->setAsyncPictureLoader(loader);
        grid.resize(200, 200);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.view()->viewport()->repaint();
    }
    ASSERT_FALSE(loader->requests.empty());
    for (const auto &r : loader->requests)
        r.deliver(greenImage(QSize(20, 20)), QString()); // AddressSanitizer watches
}

// A value typed into a column with a validate hook goes through the hook
// first: it may let the value through, change it, refuse it, store it
// itself, or be cancelled (the silent abort); an error is reported. In
// every case but the first two the row keeps what it had.
TEST(KavGrid, ATypedValueGoesThroughTheColumnsValidateHook)
{
    struct Case
    {
        const char *name;
        std::function<void(KavGridValidateEvent &)> hook;
        QString stored; // in the row afterwards
        int errors;
    };
    const Case cases[] = {
        {"passes", [](KavGridValidateEvent &) {}, QStringLiteral("kari"), 0},
        {"changed", [](KavGridValidateEvent &e) { e.value = e.value.toString().toUpper(); },
         QStringLiteral("KARI"), 0},
        {"refused", [](KavGridValidateEvent &e) { e.accept = false; }, QStringLiteral("åse"), 0},
        {"handled", [](KavGridValidateEvent &e) { e.handled = true; }, QStringLiteral("åse"), 0},
        {"cancelled", [](KavGridValidateEvent &) { throw EKavAbort(); }, QStringLiteral("åse"), 0},
        {"failed", [](KavGridValidateEvent &) { throw EKavError(QStringLiteral("Ukjent navn")); },
         QStringLiteral("åse"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        KavGridColumn *navn = f.grid.addColumn(KavGridColumnKind::Button);
        navn->setFieldName(QStringLiteral("navn"));
        navn->setReadOnly(false);
        f.grid.setEditable(true);
        QSignalSpy errors(&f.grid, &KavGrid::errorOccurred);
        QList<KavGridValidateEvent> seen;
        navn->setOnValidate([&](KavGridValidateEvent &e) {
            seen << e;
            c.hook(e);
        });
        f.view()->setCurrentIndex(f.at(1, navn->index()));
        QTest::keyClick(f.view(), Qt::Key_Return);
        QLineEdit *editor = openEditor(f.view());
        ASSERT_NE(editor, nullptr);
        // The editor leaves the ellipsis in sight.
        EXPECT_LT(editor->geometry().right(),
                  f.view()->visualRect(f.at(1, navn->index())).right() - 8);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("kari"));
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !openEditor(f.view()); }));
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen[0].dataSetRow, 1);
        EXPECT_EQ(seen[0].column, navn);
        EXPECT_EQ(seen[0].value.toString(), QStringLiteral("kari"));
        EXPECT_EQ(f.data->fieldByName(QStringLiteral("navn"))->asString(), c.stored);
        EXPECT_EQ(errors.count(), c.errors);
        if (c.stored == QStringLiteral("åse")) {
            EXPECT_EQ(f.data->state(), DataSetState::Browse) << "the row is left as it was";
        }
    }
}

// While the hook runs (say, with a lookup dialog open) a commit of the same
// editor does not run the hook again nor store the typed text behind its
// back; what the hook stores stands. An unchanged value runs no hook, and
// Ctrl+Enter is the ellipsis button.
TEST(KavGrid, AValidateHookIsNotRunAgainWhileItRuns)
{
    Fixture f;
    KavGridColumn *navn = f.grid.addColumn(KavGridColumnKind::Button);
    navn->setFieldName(QStringLiteral("navn"));
    navn->setReadOnly(false);
    f.grid.setEditable(true);
    int runs = 0;
    navn->setOnValidate([&](KavGridValidateEvent &e) {
        ++runs;
        QLineEdit *editor = openEditor(f.view());
        ASSERT_TRUE(editor);
        // A second commit of the editor meanwhile is the hook's to decide
        // (without the guard the hook runs into itself for ever).
        f.view()->itemDelegate()->setModelData(editor, f.view()->model(), f.at(1, navn->index()));
        f.data->edit();
        f.data->fieldByName(QStringLiteral("navn"))->setValue(QStringLiteral("Valgt"));
        f.data->post();
        e.handled = true;
    });
    f.view()->setCurrentIndex(f.at(1, navn->index()));
    QTest::keyClick(f.view(), Qt::Key_Return);
    QLineEdit *editor = openEditor(f.view());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("val"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openEditor(f.view()); }));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(navn->validating());
    EXPECT_EQ(f.data->valueAt(1, 1).toString(), QStringLiteral("Valgt"));

    // Opened and closed without a change: no lookup.
    f.view()->setCurrentIndex(f.at(1, navn->index()));
    QTest::keyClick(f.view(), Qt::Key_Return);
    editor = openEditor(f.view());
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openEditor(f.view()); }));
    EXPECT_EQ(runs, 1);

    // Ctrl+Enter is the cell's ellipsis button.
    QSignalSpy clicked(&f.grid, &KavGrid::buttonClicked);
    QTest::keyClick(f.view(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(openEditor(f.view()));
}

TEST(KavGrid, TheIndicatorColumnMarksTheFocusedRowAndWhetherTheDataSetEditsOrInsertsIt)
{
    Fixture f;
    QWidget *strip = f.grid.indicator();
    ASSERT_TRUE(strip->isVisible());
    // The strip's cell beside a data row, as the window shows it.
    const auto cell = [&](int dataRow) {
        const QRect row = f.view()->visualRect(f.at(dataRow, 1));
        const QPoint top =
            strip->mapFrom(f.view(), f.view()->viewport()->mapTo(f.view(), row.topLeft()));
        return shownOnScreen(strip).copy(0, top.y(), strip->width(), row.height());
    };
    using I = KavGridRowIndicator;

    ASSERT_TRUE(f.grid.focusDataSetRow(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(2) != cell(1); }));
    const QImage blank = cell(1);
    const QImage arrow = cell(2);
    EXPECT_EQ(cell(0), blank);
    EXPECT_EQ(cell(3), blank);
    EXPECT_EQ(f.grid.rowIndicator(f.at(2)), I::Current);
    EXPECT_EQ(f.grid.rowIndicator(f.at(1)), I::None);

    // The mark follows the focus.
    ASSERT_TRUE(f.grid.focusDataSetRow(4));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(4) == arrow && cell(2) == blank; }));

    // The dataset edits the row.
    ASSERT_EQ(f.data->currentRow(), 4);
    f.data->edit();
    EXPECT_EQ(f.grid.rowIndicator(f.at(4)), I::Editing);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(4) != arrow && cell(4) != blank; }));
    const QImage editing = cell(4);
    f.data->cancel();
    EXPECT_EQ(f.grid.rowIndicator(f.at(4)), I::Current);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(4) == arrow; }));

    // A new row before the current one, not yet posted.
    f.data->insert();
    ASSERT_EQ(f.grid.focusedDataSetRow(), 4);
    EXPECT_EQ(f.grid.rowIndicator(f.at(4)), I::Inserting);
    EXPECT_EQ(f.grid.rowIndicator(f.at(5)), I::None);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QImage c = cell(4);
        return c != arrow && c != blank && c != editing && cell(5) == blank;
    }));
    f.data->cancel();
    const int focused = f.grid.focusedDataSetRow();
    ASSERT_GE(focused, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(focused) == arrow; }));
}

TEST(KavGrid, TheIndicatorColumnIsNoneOfTheColumnsAndStaysWhenTheColumnsScroll)
{
    Fixture f;
    // Whatever walks the columns (the set-up, layouts, exports) never meets it.
    EXPECT_EQ(f.view()->model()->columnCount(), f.grid.columnCount());
    EXPECT_EQ(f.view()->header()->count(), f.grid.columnCount());
    EXPECT_EQ(f.view()->header()->logicalIndexAt(1), 0);

    // Left of the header and the rows, as high as both.
    QWidget *strip = f.grid.indicator();
    const QRect rows = f.view()->viewport()->geometry();
    const QRect header = f.view()->header()->geometry();
    EXPECT_EQ(strip->geometry().right() + 1, rows.left());
    EXPECT_EQ(header.left(), rows.left());
    EXPECT_EQ(strip->geometry().top(), header.top());
    EXPECT_EQ(strip->geometry().bottom(), rows.bottom());
    EXPECT_EQ(strip->width(), f.grid.indicatorWidth());

    // It stays where it is when the columns scroll.
    for (int c = 0; c < f.grid.columnCount(); ++c)
        f.grid.column(c)->setWidth(300);
    ASSERT_TRUE(f.grid.focusDataSetRow(1));
    QScrollBar *across = f.view()->horizontalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return across->maximum() > 0; }));
    const QRect before = strip->geometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownOnScreen(strip) == strip->grab().toImage(); }));
    const QImage shown = shownOnScreen(strip);
    across->setValue(across->maximum());
    EXPECT_EQ(strip->geometry(), before);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return shownOnScreen(f.view()->viewport()) == f.view()->viewport()->grab().toImage();
    }));
    EXPECT_EQ(shownOnScreen(strip), shown);

    // Hidden, it gives its room back to the rows.
    f.grid.setIndicatorVisible(false);
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(f.grid.indicatorWidth(), 0);
    EXPECT_EQ(f.view()->viewport()->geometry().left(), before.left());
    EXPECT_EQ(f.view()->header()->geometry().left(), before.left());
    f.grid.setIndicatorVisible(true);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(f.view()->viewport()->geometry().left(), before.right() + 1);
}
