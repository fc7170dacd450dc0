// The grid export's file writers over a small table: what reaches the HTML
// page and the .xlsx workbook, and that a file is replaced only by a
// complete one.

#include "Lib/Skjemasystem/Grid/KavGridExportWriter.h"
#include "tests/Lib/Skjemasystem/Grid/XlsxReadBack.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <variant>
#include <vector>

using namespace kav;
using namespace kav::test;

namespace {

// A group row: the HTML test expects its text once across the row (colspan), and the xlsx test
// expects it only in column A.
struct Group
{
    QString text;
};
using TableRow = std::variant<Group, std::vector<KavExportCell>>;

// These builders make the four kinds of cell the tests use. Each one sets the type and only the
// value field that goes with that type.
KavExportCell text(const QString &s)
{
    KavExportCell c;
    c.type = KavExportCell::Text;
    c.text = s;
    return c;
}
KavExportCell number(double d)
{
    KavExportCell c;
    c.type = KavExportCell::Number;
    c.number = d;
    return c;
}
// The date becomes a date-time at the start of that day, so the cell carries no time of day.
KavExportCell date(QDate d)
{
    KavExportCell c;
    c.type = KavExportCell::Date;
    c.dateTime = d.startOfDay();
    return c;
}
// A default-built cell. The HTML test expects it as an empty <td></td>, and the xlsx test expects
// no cell element for it.
KavExportCell empty()
{
    return KavExportCell{};
}

// An in-memory export source. Each row is either a Group or a vector of cells, one per caption,
// and it is read through the interface below.
class Table : public IKavGridExportSource
{
public:
    Table(QStringList captions, std::vector<TableRow> rows)
        : m_captions(std::move(captions)), m_rows(std::move(rows))
    {}
    int columnCount() const override { return int(m_captions.size()); }
    QString caption(int column) const override { return m_captions[column]; }
    int rowCount() const override { return int(m_rows.size()); }
    // Reports whether the row is a group row and gives its text. For a cell row it returns false
    // and leaves *text untouched.
    bool groupRow(int row, QString *text) const override
    {
        if (const auto *g = std::get_if<Group>(&m_rows[row])) {
            *text = g->text;
            return true;
        }
        return false;
    }
    // Call this only for rows where groupRow is false, because std::get<1> throws
    // std::bad_variant_access on a Group. Numbers go through QString::number, so 12.5 gives the
    // "12.5" the HTML test looks for. Dates show as dd.MM.yyyy, and every other type returns its
    // text as is.
    QString displayText(int row, int column) const override
    {
        const KavExportCell &c = std::get<1>(m_rows[row])[column];
        switch (c.type) {
        case KavExportCell::Number: return QString::number(c.number);
        case KavExportCell::Date: return c.dateTime.date().toString(QStringLiteral("dd.MM.yyyy"));
        default: return c.text;
        }
    }
    // Copies the whole typed cell. The same precondition as displayText holds: it must not be
    // called on a Group row.
    void cell(int row, int column, KavExportCell &cell) const override
    {
        cell = std::get<1>(m_rows[row])[column];
    }

private:
    QStringList m_captions;
    std::vector<TableRow> m_rows;
};

// Names in the folder other than the expected ones (temporary files left over).
QStringList entries(const QString &folder)
{
    // Hidden entries are listed so that a dot-named temporary file would also count. Sorting by
    // name lets the result be compared with QStringList equality.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

TEST(GridExportWriter, HtmlEscapesEveryTextAndSpansGroupRows)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ut.htm"));
    // The table puts markup into the captions, the group text and the cells. It also holds quotes,
    // an apostrophe, non-ASCII letters and all three line-break forms (\n, \r\n, \r).
    const Table table(
        {QStringLiteral("Navn <b>"), QStringLiteral("A & B")},
        {Group{QStringLiteral("Gruppe <i>1</i>")},
         std::vector{text(QStringLiteral("<script>alert('x')</script>")),
                     text(QStringLiteral("\"sitat\" & æøå"))},
         std::vector{number(12.5), empty()},
         std::vector{text(QStringLiteral("linje 1\n<linje 2>\r\nlinje 3\rlinje 4")), empty()}});
    KavWriteGridHTML(table, file);
    const QString html = QString::fromUtf8(readFile(file));
    EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
    // Each fragment must appear exactly as given. <, >, &, " and ' are escaped as entities, every
    // line-break form becomes <br>, the group text spans both columns, and a number and an empty
    // cell are plain cells.
    const struct
    {
        const char *expected;
    } present[] = {
        {"<th>Navn &lt;b&gt;</th><th>A &amp; B</th>"},
        {"colspan=\"2\">Gruppe &lt;i&gt;1&lt;/i&gt;</td>"},
        {"<td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>"},
        {"<td>&quot;sitat&quot; &amp; æøå</td>"},
        {"<td>12.5</td><td></td>"},
        {"<td>linje 1<br>&lt;linje 2&gt;<br>linje 3<br>linje 4</td>"},
    };
    for (const auto &p : present)
        EXPECT_TRUE(html.contains(QString::fromUtf8(p.expected))) << p.expected;
    // No raw tag from the input may survive anywhere in the page.
    for (const char *raw : {"<script>", "<b>", "<i>"})
        EXPECT_FALSE(html.contains(QLatin1String(raw))) << raw;
    // Only the finished file remains in the folder, with nothing written beside it.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("ut.htm")});
}

TEST(GridExportWriter, XlsxTypesCells)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ut.xlsx"));
    // Row 1 is the header, row 2 the group and rows 3 and 4 the cell rows. So the group text lands
    // in A2 and the first cells in A3 to C3.
    const Table table(
        {QStringLiteral("Tekst"), QStringLiteral("Tall"), QStringLiteral("Dato")},
        {Group{QStringLiteral("Gruppe A")},
         std::vector{text(QStringLiteral("=1+1")), number(42), date(QDate(2024, 3, 1))},
         std::vector{text(QStringLiteral("<&\"æ")), empty(), empty()}});
    // Four rows fit on one sheet, and no text here reaches the cut length.
    const KavXlsxResult result = KavWriteGridXLSX(table, file);
    EXPECT_EQ(result.sheets, 1);
    EXPECT_EQ(result.cutCells, 0);
    const auto cells = xlsxCells(file);
    ASSERT_FALSE(cells.isEmpty());

    // 45352 is 1 March 2024 as a spreadsheet date.
    const struct
    {
        const char *ref;
        const char *value;
        bool isText;
    } expected[] = {
        {"A1", "Tekst", true},    {"B1", "Tall", true},  {"C1", "Dato", true},
        {"A2", "Gruppe A", true}, {"A3", "=1+1", true},  {"B3", "42", false},
        {"C3", "45352", false},   {"A4", "<&\"æ", true},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.ref);
        ASSERT_TRUE(cells.contains(QLatin1String(e.ref)));
        const XlsxCell &c = cells[QLatin1String(e.ref)];
        EXPECT_EQ(c.value, QString::fromUtf8(e.value));
        // Text may be written inline or as a shared string, and both are accepted. "=1+1" must
        // come back as text, not as a formula or a computed number.
        if (e.isText)
            EXPECT_TRUE(c.type == QLatin1String("inlineStr") || c.type == QLatin1String("s"))
                << c.type.toStdString();
        else
            EXPECT_TRUE(c.type.isEmpty() || c.type == QLatin1String("n"));
    }
    // Empty cells are not written; the header, the group row and the date
    // carry formats (bold, bold, a date format), plain texts none.
    EXPECT_FALSE(cells.contains(QStringLiteral("B2")));
    EXPECT_FALSE(cells.contains(QStringLiteral("B4")));
    EXPECT_NE(cells[QStringLiteral("A1")].style, 0);
    EXPECT_NE(cells[QStringLiteral("A2")].style, 0);
    EXPECT_NE(cells[QStringLiteral("C3")].style, 0);
    EXPECT_EQ(cells[QStringLiteral("A3")].style, 0);
    // The date cell's format must be in the styles part. value_or gives an empty array if the part
    // is absent, so the check fails instead of crashing.
    const QByteArray styles = zipPart(file, "xl/styles.xml").value_or(QByteArray());
    EXPECT_TRUE(styles.contains("dd.mm.yyyy"));
}

TEST(GridExportWriter, XlsxContinuesOnFurtherSheetsWithTheHeaderAgain)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ut.xlsx"));
    std::vector<TableRow> rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back(std::vector{text(QStringLiteral("rad %1").arg(i))});
    // With two data rows per sheet, five rows need three sheets: rows 1–2, 3–4 and 5. Each sheet
    // starts with the header again.
    KavXlsxOptions options;
    options.rowsPerSheet = 2;
    const KavXlsxResult result =
        KavWriteGridXLSX(Table({QStringLiteral("Kolonne")}, rows), file, options);
    EXPECT_EQ(result.sheets, 3);
    const struct
    {
        int sheet;
        QStringList column;
    } expected[] = {
        {1, {QStringLiteral("Kolonne"), QStringLiteral("rad 1"), QStringLiteral("rad 2")}},
        {2, {QStringLiteral("Kolonne"), QStringLiteral("rad 3"), QStringLiteral("rad 4")}},
        {3, {QStringLiteral("Kolonne"), QStringLiteral("rad 5")}},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.sheet);
        const auto cells = xlsxCells(file, e.sheet);
        QStringList column;
        // Reads column A from A1 downward until the first absent reference. Comparing that count
        // with the size of the whole cell map then shows the sheet holds no other cells.
        for (int r = 1; cells.contains(QStringLiteral("A%1").arg(r)); ++r)
            column.append(cells[QStringLiteral("A%1").arg(r)].value);
        EXPECT_EQ(column, e.column);
        EXPECT_EQ(cells.size(), e.column.size());
    }
    // There is no fourth sheet part, and the workbook names the first and third sheets Ark1 and
    // Ark3.
    EXPECT_FALSE(zipPart(file, "xl/worksheets/sheet4.xml").has_value());
    const QByteArray book = zipPart(file, "xl/workbook.xml").value_or(QByteArray());
    EXPECT_TRUE(book.contains("name=\"Ark1\"") && book.contains("name=\"Ark3\"")) << book.data();
}

TEST(GridExportWriter, XlsxCutsTextsLongerThanACellHolds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ut.xlsx"));
    const QString longText = QString(40000, QLatin1Char('x'));
    // A cut that would fall inside a surrogate pair stops before it.
    const QString pairs = QString(3, QLatin1Char('a')) + QString::fromUtf8("😀😀");
    KavXlsxOptions options;
    // The header takes row 1, so the long texts sit in A2 and A3, and B3 holds exactly 32767
    // characters.
    const Table table({QStringLiteral("A"), QStringLiteral("B")},
                      {std::vector{text(longText), text(QStringLiteral("kort"))},
                       std::vector{text(longText), text(QString(32767, QLatin1Char('y')))}});
    const KavXlsxResult result = KavWriteGridXLSX(table, file, options);
    // Both 40000-character texts are cut to 32767. The text of exactly 32767 characters already
    // fits and is not counted, which gives cutCells 2.
    EXPECT_EQ(result.cutCells, 2);
    const auto cells = xlsxCells(file);
    EXPECT_EQ(cells[QStringLiteral("A2")].value, QString(32767, QLatin1Char('x')));
    EXPECT_EQ(cells[QStringLiteral("B3")].value.size(), 32767);

    // "aaa" plus two emoji is 7 UTF-16 units. With a limit of 4, unit 4 is the first half of the
    // first emoji's pair, so the cut falls back to 3 and leaves "aaa".
    options.maxCellText = 4;
    const KavXlsxResult small =
        KavWriteGridXLSX(Table({QStringLiteral("A")}, {std::vector{text(pairs)}}), file, options);
    EXPECT_EQ(small.cutCells, 1);
    EXPECT_EQ(xlsxCells(file)[QStringLiteral("A2")].value, QStringLiteral("aaa"));
}

// Every way an export ends without a complete file leaves the old file as it
// was and no temporary file beside it.
TEST(GridExportWriter, FailedOrStoppedExportKeepsTheOldFile)
{
    QTemporaryDir dir;
    const Table table({QStringLiteral("A")}, {std::vector{text(QStringLiteral("ny"))},
                                              std::vector{text(QStringLiteral("ny"))}});
    for (const char *name : {"gammel.htm", "gammel.xlsx"}) {
        SCOPED_TRACE(name);
        const QString file = dir.filePath(QLatin1String(name));
        // The target gets old content that the stopped export must leave in place.
        writeFile(file, "gammelt innhold");
        const bool html = QString::fromLatin1(name).endsWith(QLatin1String(".htm"));
        const auto writeStopped = [&] {
            // A continue callback that answers false stops the writer, which must then throw
            // EKavAbort.
            const KavExportContinue stop = [] { return false; };
            if (html)
                KavWriteGridHTML(table, file, stop);
            else
                KavWriteGridXLSX(table, file, {}, stop);
        };
        EXPECT_THROW(writeStopped(), EKavAbort);
        EXPECT_EQ(readFile(file), QByteArray("gammelt innhold"));
        // Only the old file may remain, and the joined list in the failure message names any
        // leftover.
        EXPECT_EQ(entries(dir.path()).size(), 1) << entries(dir.path()).join(' ').toStdString();
        // The file is removed so the next round finds only its own file in the folder.
        QFile::remove(file);
    }
}

TEST(GridExportWriter, UnwritableTargetNamesTheFileAndTheReason)
{
    QTemporaryDir dir;
    const Table table({QStringLiteral("A")}, {std::vector{text(QStringLiteral("x"))}});
    // A folder that is a file, and a target that is a folder with content:
    // neither can be written, whoever runs the test.
    writeFile(dir.filePath(QStringLiteral("fil")), "ikke en mappe");
    // mkpath creates the inner folder, so each target folder has content.
    QDir(dir.path()).mkpath(QStringLiteral("mappe.xlsx/innhold"));
    QDir(dir.path()).mkpath(QStringLiteral("mappe.htm/innhold"));
    const struct
    {
        QString target;
        bool html;
        const char *reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("fil/ut.htm")), true, "Not a directory"},
        {dir.filePath(QStringLiteral("fil/ut.xlsx")), false, "Not a directory"},
        {dir.filePath(QStringLiteral("mappe.htm")), true, "Is a directory"},
        {dir.filePath(QStringLiteral("mappe.xlsx")), false, "Is a directory"},
    };
    // A snapshot of the folder. Every failed write must leave the folder exactly like this.
    const QStringList before = entries(dir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const QString message = messageOf([&] {
            if (c.html)
                KavWriteGridHTML(table, c.target);
            else
                KavWriteGridXLSX(table, c.target);
        });
        // The message must start with the fixed prefix and the quoted target path. The system's
        // reason is matched case-insensitively.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Kan ikke skrive filen \"") + c.target))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << message.toStdString();
        EXPECT_EQ(entries(dir.path()), before);
    }
    // The folder that stands where the .xlsx would go keeps its content.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("mappe.xlsx/innhold"))).isDir());
}

// The replacing file keeps the old file's permissions; a new file gets the
// usual ones, not the temporary file's private ones.
TEST(GridExportWriter, ReplacedFileKeepsItsPermissions)
{
    QTemporaryDir dir;
    const Table table({QStringLiteral("A")}, {std::vector{text(QStringLiteral("x"))}});
    const QString old = dir.filePath(QStringLiteral("gammel.xlsx"));
    writeFile(old, "gammelt innhold");
    // Read and write for owner and user plus group read, with no bit for others.
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(old, mode));
    KavWriteGridXLSX(table, old);
    // Both sides go through the same mask, so only the bits the mask keeps are compared.
    EXPECT_EQ(QFile::permissions(old) & 0x0FFF, QFileDevice::Permissions(mode) & 0x0FFF);

    const QString fresh = dir.filePath(QStringLiteral("ny.htm"));
    KavWriteGridHTML(table, fresh);
    // A new file must be readable by others.
    EXPECT_TRUE(QFile::permissions(fresh) & QFileDevice::ReadOther);
}
