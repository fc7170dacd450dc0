// A large export is written on a worker while the grid's rows are read on the
// GUI thread: its progress window is modal and "Avbryt" stops it; a stopped
// or failed export leaves the old file byte for byte, a finished one is whole.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Services/KAV_ProgressDialog.h"
#include "Lib/Skjemasystem/Grid/D_L1ExpressGridExport.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "tests/Lib/Skjemasystem/Grid/GridExportParts.h"
#include "tests/Lib/Skjemasystem/Grid/XlsxReadBack.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/resource.h>

using namespace kav;
using namespace kav::test;

namespace {

// More rows than the GUI thread reads in one turn, so the export takes
// several turns and shows its progress window.
constexpr int kWorkerRows = 20000;
// The content every case puts in the target first and expects to find unchanged after a stopped or
// failed save.
const QByteArray kOld = "gammelt innhold\n";

class GridExportWorker : public ::testing::Test, protected GridExportParts
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        data.createInMemory({{QStringLiteral("id"), FieldType::Integer},
                             {QStringLiteral("navn"), FieldType::String, 40}});
        data.open();
        for (int r = 1; r <= kWorkerRows; ++r) {
            data.append();
            data.field(0)->setValue(r);
            data.field(1)->setValue(QStringLiteral("gjenstand %1").arg(r));
            data.post();
        }
        grid.setDataSet(&data);
        grid.createDefaultColumns();
    }

    // The .htm suffix picks HTML and any other name picks the spreadsheet; both save all rows.
    bool save(const QString &file)
    {
        presenter->chooseSaveFile(file);
        return file.endsWith(QLatin1String(".htm")) ? exporter.SaveGridAsHTML(&grid, true)
                                                    : exporter.SaveGridAsExcel(&grid, true);
    }

    // Lists files and folders, hidden ones included, so a leftover temporary file or folder would
    // show up.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// Lowers the largest file this process may write, so that a write fails
// half-way whoever runs the test (root included).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lower = m_old;
        // Only the soft limit is lowered; if setrlimit refuses, m_set stays false and the test
        // asserts on it.
        lower.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        // Sets the old limit back before the old signal handling, the reverse of the constructor.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
    bool m_set = false;
};

TEST_F(GridExportWorker, AvbrytStopsTheWriteAndKeepsTheOldFile)
{
    for (const char *name : {"gammel.htm", "gammel.xlsx"}) {
        SCOPED_TRACE(name);
        const QString file = dir.filePath(QLatin1String(name));
        writeFile(file, kOld);
        int slices = 0;
        bool clicked = false;
        exporter.OnWriteProgress = [&](TKavProgressDialog *progress, int read, int rows) {
            // The third slice: the writer has rows and more are to come.
            if (++slices != 3)
                return;
            ASSERT_NE(progress, nullptr);
            EXPECT_LT(read, rows);
            // Clicks reach only the progress window, never a grid row.
            EXPECT_EQ(QApplication::activeModalWidget(), progress->window());
            QPushButton *avbryt = buttonWithText(progress->window(), QStringLiteral("Avbryt"));
            ASSERT_NE(avbryt, nullptr);
            // After the click, the save must return false, leave kOld in place and add no entry to
            // the folder.
            avbryt->click();
            clicked = true;
        };
        EXPECT_FALSE(save(file));
        EXPECT_TRUE(clicked);
        EXPECT_EQ(readFile(file), kOld);
        EXPECT_EQ(entries(), QStringList{QLatin1String(name)});
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        QFile::remove(file);
    }
}

TEST_F(GridExportWorker, FailingWriteSaysSoAndKeepsTheOldFile)
{
    // A folder the user may not write to (as root every folder is writable:
    // that case is left out there), and a write the system refuses half-way.
    QDir(dir.path()).mkdir(QStringLiteral("lukket"));
    const QString closed = dir.filePath(QStringLiteral("lukket"));
    // The owner can still read and enter the folder but cannot create files in it.
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The probe tries to create a file; closedHolds is true only if that fails, which is not so
    // when permissions are not enforced.
    const bool closedHolds = [&] {
        QFile probe(closed + QStringLiteral("/probe"));
        const bool opened = probe.open(QIODevice::WriteOnly);
        probe.remove();
        return !opened;
    }();
    const struct
    {
        const char *what;
        QString file;
        bool limitSize;
        const char *reason;
    } cases[] = {
        {"closed folder, html", closed + QStringLiteral("/ut.htm"), false, "Permission denied"},
        {"closed folder, xlsx", closed + QStringLiteral("/ut.xlsx"), false, "Permission denied"},
        {"file too large, html", dir.filePath(QStringLiteral("ut.htm")), true, "File too large"},
        {"file too large, xlsx", dir.filePath(QStringLiteral("ut.xlsx")), true, "File too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The closed-folder cases are skipped when the probe could write, and the size cases
        // always run.
        if (!c.limitSize && !closedHolds)
            continue;
        // The old file is put in place before the folder is closed.
        QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        writeFile(c.file, kOld);
        QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const QStringList before = entries();
        QString message;
        {
            // The limit lives only in this block, so it is lifted before the checks below read and
            // list files.
            std::optional<FileSizeLimit> limit;
            if (c.limitSize) {
                // 4096 bytes is far less than 20000 rows need, so the write fails part-way.
                limit.emplace(4096);
                ASSERT_TRUE(limit->set());
            }
            message = messageOf([&] { save(c.file); });
        }
        EXPECT_TRUE(message.startsWith(QStringLiteral("Kan ikke skrive filen \"") + c.file))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.reason))) << message.toStdString();
        EXPECT_EQ(readFile(c.file), kOld);
        EXPECT_EQ(entries(), before);
        // The closed folder holds the one old file in its own cases, and stays empty in the size
        // cases, whose files are in dir.
        EXPECT_EQ(QDir(closed).entryList(QDir::Files | QDir::Hidden).size(), c.limitSize ? 0 : 1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // Write permission is given back so the temporary folder can be removed.
    QFile::setPermissions(closed,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(GridExportWorker, FinishedExportIsWhole)
{
    for (const char *name : {"alle.htm", "alle.xlsx"}) {
        SCOPED_TRACE(name);
        const QString file = dir.filePath(QLatin1String(name));
        writeFile(file, kOld);
        int lastRead = 0;
        bool windowShown = false;
        exporter.OnWriteProgress = [&](TKavProgressDialog *progress, int read, int rows) {
            // Every report gives the full row count, and the read count must rise each time and
            // end at the total.
            EXPECT_EQ(rows, kWorkerRows);
            EXPECT_GT(read, lastRead);
            lastRead = read;
            windowShown = windowShown || (progress && progress->window()->isVisible());
        };
        ASSERT_TRUE(save(file));
        EXPECT_EQ(lastRead, kWorkerRows);
        EXPECT_TRUE(windowShown);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(entries(), QStringList{QLatin1String(name)});
        if (QString::fromLatin1(name).endsWith(QLatin1String(".htm"))) {
            const QString html = QString::fromUtf8(readFile(file));
            // Only data rows begin with "<tr><td>" (the header uses <th>), so the count equals the
            // row count.
            EXPECT_EQ(html.count(QStringLiteral("<tr><td>")), kWorkerRows);
            EXPECT_TRUE(html.contains(
                QStringLiteral("<tr><td>%1</td><td>gjenstand %1</td></tr>").arg(kWorkerRows)));
            EXPECT_TRUE(html.endsWith(QStringLiteral("</html>\n")));
        } else {
            const auto cells = xlsxCells(file);
            // Two columns times the header plus 20000 data rows; no cell is empty here.
            EXPECT_EQ(cells.size(), 2 * (kWorkerRows + 1));
            for (const int r : {1, 2, kWorkerRows / 2, kWorkerRows}) {
                // The row numbers are offset by one because row 1 holds the header.
                EXPECT_EQ(cells.value(QStringLiteral("A%1").arg(r + 1)).value, QString::number(r));
                EXPECT_EQ(cells.value(QStringLiteral("B%1").arg(r + 1)).value,
                          QStringLiteral("gjenstand %1").arg(r));
            }
        }
        QFile::remove(file);
    }
}

} // namespace
