// Saving a result grid as HTML and as a spreadsheet: a grid over a memory
// dataset, the save dialogs answered by the scripted presenter, the files
// read back.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Grid/D_L1ExpressGridExport.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "tests/Lib/Skjemasystem/Grid/GridExportParts.h"
#include "tests/Lib/Skjemasystem/Grid/XlsxReadBack.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;
using namespace kav::test;

namespace {

// Holds every HTML-special character (<, >, & and "), so the HTML must escape it and the
// spreadsheet must keep it word for word as text.
const QString kMarkup = QStringLiteral("<b>fet</b> & \"sitat\"");

// Four rows (id, navn, notat, dato, gruppe) in a grid with one column per
// field; the notat column is hidden.
class GridExport : public ::testing::Test, protected GridExportParts
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // navn is 40000 long so that LongTextIsCutAndTheUserToldOnce can store texts past the
        // spreadsheet cell limit.
        data.createInMemory({{QStringLiteral("id"), FieldType::Integer},
                             {QStringLiteral("navn"), FieldType::String, 40000},
                             {QStringLiteral("notat"), FieldType::String, 40},
                             {QStringLiteral("dato"), FieldType::Date},
                             {QStringLiteral("gruppe"), FieldType::String, 10}});
        data.open();
        // Row 2's "=1+1" checks that a formula-like text stays text, and QVariant() leaves the
        // dates of rows 2 and 4 NULL.
        const QList<QVariantList> rows = {
            {1, kMarkup, QStringLiteral("skjult"), QDate(2024, 3, 1), QStringLiteral("A")},
            {2, QStringLiteral("=1+1"), QStringLiteral("skjult"), QVariant(), QStringLiteral("B")},
            {3, QStringLiteral("tredje"), QStringLiteral("skjult"), QDate(1999, 12, 31),
             QStringLiteral("A")},
            {4, QStringLiteral("fjerde"), QStringLiteral("skjult"), QVariant(),
             QStringLiteral("B")}};
        for (const QVariantList &r : rows) {
            data.append();
            for (int c = 0; c < r.size(); ++c)
                data.field(c)->setValue(r.at(c));
            data.post();
        }
        // Goes back to the first row after the appends, before the grid is attached.
        data.first();
        grid.setDataSet(&data);
        grid.createDefaultColumns();
        // Hiding notat makes four exported columns, and the caption with <1> checks escaping in
        // the header.
        grid.columnByFieldName(QStringLiteral("notat"))->setVisible(false);
        grid.column(0)->setCaption(QStringLiteral("Nr <1>"));
    }

    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    // Clears any earlier selection, then selects whole rows by their view row number, taken from
    // column 0 of the view's model.
    void selectRows(std::initializer_list<int> rows)
    {
        grid.clearSelection();
        QItemSelectionModel *selection = grid.view()->selectionModel();
        for (const int r : rows)
            selection->select(grid.view()->model()->index(r, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The first column's texts of the data rows of a spreadsheet (row 1 the header).
    static QStringList columnA(const QString &file)
    {
        const auto cells = xlsxCells(file);
        QStringList out;
        // Reads only A1 to A20, which covers the at most seven rows used here; empty cells between
        // rows stay as empty strings and only the trailing ones are dropped.
        for (int r = 1; r <= 20; ++r)
            out.append(cells.value(QStringLiteral("A%1").arg(r)).value);
        while (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }
};

TEST_F(GridExport, HtmlHasVisibleColumnsEscapedAndTheChosenRows)
{
    // The selection is rows 2 and 0, but the partial save writes ids 1 then 3, so the output
    // follows grid order and not the order of selecting.
    const struct
    {
        bool saveAll;
        QStringList ids; // the id cells written, in order
    } cases[] = {
        {true,
         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}},
        {false, {QStringLiteral("1"), QStringLiteral("3")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.saveAll);
        // The same selection is made in both cases; with saveAll it must be ignored and all four
        // ids written.
        selectRows({2, 0});
        const QString file = path("ut.htm");
        presenter->chooseSaveFile(file);
        ASSERT_TRUE(exporter.SaveGridAsHTML(&grid, c.saveAll));
        const QString html = QString::fromUtf8(readFile(file));
        EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        EXPECT_TRUE(html.contains(QStringLiteral("<th>Nr &lt;1&gt;</th><th>navn</th><th>dato</th>"
                                                 "<th>gruppe</th></tr>")))
            << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("notat")));
        EXPECT_FALSE(html.contains(QStringLiteral("skjult")));
        EXPECT_TRUE(html.contains(
            QStringLiteral("<td>&lt;b&gt;fet&lt;/b&gt; &amp; &quot;sitat&quot;</td>")));
        EXPECT_FALSE(html.contains(QStringLiteral("<b>fet")));
        QStringList ids;
        // Each data row begins with "<tr><td>" while the header uses <th>, so splitting on it and
        // dropping the first piece leaves one piece per data row; the text before the first
        // "</td>" is its id.
        for (const QString &row : html.split(QStringLiteral("<tr><td>")).mid(1))
            ids.append(row.section(QStringLiteral("</td>"), 0, 0));
        EXPECT_EQ(ids, c.ids);
    }
    // Two saves were made, so the same single filter is recorded twice.
    EXPECT_EQ(presenter->saveFileFilters, QStringList(2, QStringLiteral("HTML (*.htm *.html)")));
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(GridExport, SpreadsheetKeepsTextsAsTextAndTypesNumbersAndDates)
{
    const QString file = path("ut.xlsx");
    presenter->chooseSaveFile(file);
    ASSERT_TRUE(exporter.SaveGridAsExcel(&grid, true));
    EXPECT_EQ(presenter->saveFileFilters, QStringList{QStringLiteral("Excel (*.xlsx)")});
    const auto cells = xlsxCells(file);
    const struct
    {
        const char *ref;
        QString value;
        bool isText;
    } expected[] = {
        {"A1", QStringLiteral("Nr <1>"), true}, {"B1", QStringLiteral("navn"), true},
        {"C1", QStringLiteral("dato"), true},   {"D1", QStringLiteral("gruppe"), true},
        {"A2", QStringLiteral("1"), false},     {"B2", kMarkup, true},
        {"C2", QStringLiteral("45352"), false}, // 1 March 2024
        {"B3", QStringLiteral("=1+1"), true},   {"D5", QStringLiteral("B"), true},
    };
    // The checks cover the header, a number, the markup text, a date serial (45292 for 1 January
    // 2024, plus 31 and 29 days), the formula-like text and the last row's group.
    for (const auto &e : expected) {
        SCOPED_TRACE(e.ref);
        ASSERT_TRUE(cells.contains(QLatin1String(e.ref)));
        const XlsxCell &cell = cells[QLatin1String(e.ref)];
        EXPECT_EQ(cell.value, e.value);
        // A cell counts as text when it is an inline string or a shared string ("s"); numbers and
        // dates carry neither type.
        EXPECT_EQ(cell.type == QLatin1String("inlineStr") || cell.type == QLatin1String("s"),
                  e.isText)
            << cell.type.toStdString();
    }
    EXPECT_FALSE(cells.contains(QStringLiteral("C3"))); // NULL
    EXPECT_FALSE(cells.contains(QStringLiteral("E2"))); // no fifth column: notat is hidden
    // Four header cells plus four rows of four visible columns gives 20; the NULL dates of rows 2
    // and 4 write no cell, which leaves 18.
    EXPECT_EQ(cells.size(), 4 + 4 * 4 - 2);
}

TEST_F(GridExport, DatesReadTheSameInTheGridTheHtmlAndTheSpreadsheetWhateverTheLocale)
{
    // The default locale is kept here and set back after the loop, because setDefault changes it
    // for the whole process.
    const QLocale saved;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::NorwegianBokmal, QLocale::Norway)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // The grid shows dd.MM.yyyy in every locale tried, and both files must match what the grid
        // shows.
        EXPECT_EQ(grid.displayText(2, grid.columnByFieldName(QStringLiteral("dato"))),
                  QStringLiteral("31.12.1999"));
        const QString html = path("dato.htm");
        presenter->chooseSaveFile(html);
        ASSERT_TRUE(exporter.SaveGridAsHTML(&grid, true));
        const QString text = QString::fromUtf8(readFile(html));
        EXPECT_TRUE(text.contains(QStringLiteral("<td>01.03.2024</td>"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("<td>31.12.1999</td>")));
        const QString xlsx = path("dato.xlsx");
        presenter->chooseSaveFile(xlsx);
        ASSERT_TRUE(exporter.SaveGridAsExcel(&grid, true));
        const QByteArray styles = zipPart(xlsx, "xl/styles.xml").value_or(QByteArray());
        // The spreadsheet's dates are numbers, so their look comes from a number format in
        // styles.xml, not from the cell text.
        EXPECT_TRUE(styles.contains("formatCode=\"dd.mm.yyyy\"")) << styles.toStdString();
    }
    QLocale::setDefault(saved);
    EXPECT_TRUE(presenter->allAnswered());
}

TEST_F(GridExport, GroupRowsComeBeforeTheirRows)
{
    grid.setLoadAllRecords(true);
    grid.groupBy(grid.columnByFieldName(QStringLiteral("gruppe")));
    grid.expandAll();

    // The captions the grid shows on its two group rows.
    const QAbstractItemModel *model = grid.view()->model();
    // With grouping on gruppe, the top level of the view has one row for each group, A and B.
    ASSERT_EQ(model->rowCount(), 2);
    const QString groupAText = grid.groupRowText(model->index(0, 0));
    const QString groupBText = grid.groupRowText(model->index(1, 0));
    ASSERT_TRUE(groupAText.contains(QLatin1Char('A'))) << groupAText.toStdString();

    const QString html = path("gruppe.htm"), xlsx = path("gruppe.xlsx");
    exporter.WriteHTML(&grid, true, html);
    exporter.WriteXLSX(&grid, true, xlsx);

    // HTML: a group row spans every exported column, then its rows.
    const QString page = QString::fromUtf8(readFile(html));
    // Finds the first and second group rows, so the data rows can be placed between them by
    // position.
    const qsizetype groupA = page.indexOf(QStringLiteral("class=\"group\""));
    ASSERT_GE(groupA, 0) << page.toStdString();
    const qsizetype groupB = page.indexOf(QStringLiteral("class=\"group\""), groupA + 1);
    ASSERT_GT(groupB, groupA);
    // id, navn, dato: notat is hidden, gruppe is shown by the group rows.
    const int columns = 3;
    EXPECT_TRUE(page.contains(QStringLiteral("<th>dato</th></tr>"))) << page.toStdString();
    // Only a 60-character window after the group marker is searched, so the colspan and caption
    // must belong to that same group row.
    EXPECT_TRUE(
        page.mid(groupA, 60)
            .contains(QStringLiteral("colspan=\"%1\">%2</td>").arg(columns).arg(groupAText)))
        << page.mid(groupA, 40).toStdString();
    // "tredje" (id 3, group A) must come before group B's row and "fjerde" (id 4, group B) after
    // it.
    EXPECT_LT(page.indexOf(QStringLiteral("tredje")), groupB);
    EXPECT_GT(page.indexOf(QStringLiteral("fjerde")), groupB);

    // Spreadsheet: the group's text in the first cell, bold; four data rows.
    const QStringList a = columnA(xlsx);
    // Seven rows: the header, two group rows and four data rows; group A's rows are ids 1 and 3.
    ASSERT_EQ(a.size(), 1 + 2 + 4) << a.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(a[1], groupAText);
    EXPECT_EQ(a.mid(2, 2), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(a[4], groupBText);
    const auto cells = xlsxCells(xlsx);
    // The group cell shares the header's non-default style, which is how it is bold, and the group
    // row writes nothing past its first cell.
    EXPECT_EQ(cells[QStringLiteral("A2")].style, cells[QStringLiteral("A1")].style);
    EXPECT_NE(cells[QStringLiteral("A2")].style, 0);
    EXPECT_FALSE(cells.contains(QStringLiteral("B2")));

    // Selected rows take only their own groups along.
    grid.clearSelection();
    // In a grouped view, view rows are not dataset rows, so the rows are selected through
    // indexOfDataSetRow; dataset rows 2 and 0 are ids 3 and 1, both in group A.
    for (const int row : {2, 0})
        grid.view()->selectionModel()->select(
            grid.indexOfDataSetRow(row), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(grid.selectedCount(), 2);
    // With saveAll false only group A's row comes along, since no row of group B is selected.
    exporter.WriteXLSX(&grid, false, xlsx);
    EXPECT_EQ(columnA(xlsx), (QStringList{QStringLiteral("Nr <1>"), groupAText, QStringLiteral("1"),
                                          QStringLiteral("3")}));
}

TEST_F(GridExport, XlsNameIsAskedAboutAndCancelsWriteNothing)
{
    const QString xls = path("gammel.xls");
    writeFile(xls, "gammelt innhold");
    // A cancelled dialog asks nothing, and answer 1 is the refusal (it matches cancelIndex), so
    // only answer 0 writes; the written file has the header plus four rows.
    const struct
    {
        const char *what;
        std::optional<QString> chosen;
        int answer; // to the .xls question; -1 none asked
        bool written;
    } cases[] = {
        {"cancelled dialog", std::nullopt, -1, false},
        {".xls refused", xls, 1, false},
        {".xls accepted", xls, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        presenter->shown.clear();
        // A nullopt choice stands for the save dialog being cancelled.
        presenter->chooseSaveFile(c.chosen);
        if (c.answer >= 0)
            presenter->answer(c.answer);
        EXPECT_EQ(exporter.SaveGridAsExcel(&grid, true), c.written);
        EXPECT_TRUE(presenter->allAnswered());
        ASSERT_EQ(presenter->shown.size(), c.answer >= 0 ? 1 : 0);
        if (c.answer >= 0) {
            EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("\"gammel.xls\"")));
            EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral(".xlsx")));
            EXPECT_EQ(presenter->shown[0].cancelIndex, 1);
        }
        if (c.written)
            EXPECT_EQ(columnA(xls).size(), 5);
        else
            EXPECT_EQ(readFile(xls), QByteArray("gammelt innhold"));
    }
    // The folder ends with only gammel.xls, so the save neither adds a .xlsx file nor leaves a
    // temporary one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(GridExport, LongTextIsCutAndTheUserToldOnce)
{
    // Row 0 gets 40000 characters and row 2 gets 33000; both are past the 32767 limit, so the
    // message reports 2 cut texts.
    data.moveTo(0);
    data.edit();
    data.fieldByName(QStringLiteral("navn"))->setValue(QString(40000, QLatin1Char('x')));
    data.post();
    data.moveTo(2);
    data.edit();
    data.fieldByName(QStringLiteral("navn"))->setValue(QString(33000, QLatin1Char('y')));
    data.post();

    const QString file = path("lang.xlsx");
    // answer(0) dismisses the one message; a second message would find no answer left.
    presenter->chooseSaveFile(file).answer(0);
    ASSERT_TRUE(exporter.SaveGridAsExcel(&grid, true));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, TdmExpressGridExport::CutTextMessage().arg(2).arg(32767));
    // B2 is row 0's navn, cut to exactly the limit.
    EXPECT_EQ(xlsxCells(file)[QStringLiteral("B2")].value, QString(32767, QLatin1Char('x')));

    // HTML has no such limit.
    presenter->chooseSaveFile(path("lang.htm"));
    ASSERT_TRUE(exporter.SaveGridAsHTML(&grid, true));
    EXPECT_TRUE(readFile(path("lang.htm")).contains(QByteArray(40000, 'x')));
    // The count is still one, so the HTML save added no message.
    EXPECT_EQ(presenter->shown.size(), 1);
}

TEST_F(GridExport, UnwritableTargetRaisesWithThePath)
{
    // A plain file named "fil" is then used as a folder, so opening the target fails; the message
    // must carry the path and the system's reason, and the file must stay as it was.
    writeFile(path("fil"), "ikke en mappe");
    const QString target = path("fil") + QStringLiteral("/ut.xlsx");
    presenter->chooseSaveFile(target);
    const QString message = messageOf([&] { exporter.SaveGridAsExcel(&grid, true); });
    EXPECT_TRUE(message.contains(target)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Not a directory"))) << message.toStdString();
    EXPECT_EQ(readFile(path("fil")), QByteArray("ikke en mappe"));
}

TEST(GridExportModule, OneInstanceOwnedByTheApplication)
{
    // Each call returns the same object, and that object is a child of the application object.
    TdmExpressGridExport *first = dmExpressGridExport();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, dmExpressGridExport());
    EXPECT_EQ(first->parent(), QCoreApplication::instance());
}

// A long text of several lines goes out whole, though the grid shows only
// its first line (a memo column) or "(MEMO)" (a memo field's default column).
TEST(GridExportWholeTexts, EveryLineOfALongTextIsWritten)
{
    QTemporaryDir dir;
    DataSet data;
    data.createInMemory(
        {{QStringLiteral("id"), FieldType::Integer}, {QStringLiteral("notat"), FieldType::Memo}});
    data.open();
    // Mixes \n and \r\n line ends with markup characters, so line breaking and escaping are
    // checked in one text.
    const QString notat = QStringLiteral("Første linje\nandre <linje> & mer\r\ntredje");
    data.append();
    data.field(0)->setValue(1);
    data.field(1)->setValue(notat);
    data.post();

    const struct
    {
        const char *what;
        bool memoColumn; // else the default column of a memo field
    } cases[] = {{"memo column", true}, {"default column", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KavGrid grid;
        grid.setDataSet(&data);
        if (c.memoColumn) {
            grid.addColumn(KavGridColumnKind::Text)->setFieldName(QStringLiteral("id"));
            grid.addColumn(KavGridColumnKind::Memo)->setFieldName(QStringLiteral("notat"));
        } else {
            grid.createDefaultColumns();
        }
        // The cell must show less than the whole text, which proves the export reads the field
        // value and not the displayed text.
        ASSERT_NE(grid.displayText(0, grid.column(1)), notat); // what the cell shows is less

        TdmExpressGridExport exporter;
        const QString html = dir.filePath(QStringLiteral("notat.htm"));
        const QString xlsx = dir.filePath(QStringLiteral("notat.xlsx"));
        exporter.WriteHTML(&grid, true, html);
        exporter.WriteXLSX(&grid, true, xlsx);

        // In HTML each line end, \r\n included, becomes <br>, and the markup is escaped.
        EXPECT_TRUE(QString::fromUtf8(readFile(html))
                        .contains(QStringLiteral("<td>Første linje<br>andre &lt;linje&gt; &amp; "
                                                 "mer<br>tredje</td>")))
            << readFile(html).toStdString();
        // A cell breaks its lines at \n.
        const XlsxCell cell = xlsxCells(xlsx).value(QStringLiteral("B2"));
        // In the spreadsheet, \r\n is written as a single \n.
        EXPECT_EQ(cell.value, QString(notat).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_NE(cell.style, 0) << "a text of several lines wraps";
    }
}

} // namespace
