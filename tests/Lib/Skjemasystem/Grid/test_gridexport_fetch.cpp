// Saving all rows of a grid whose dataset has not read them all yet: the rest
// is read first (with a progress window the user can stop), and a stopped
// read writes nothing.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Services/KAV_ProgressDialog.h"
#include "Lib/Skjemasystem/Grid/D_L1ExpressGridExport.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "tests/Lib/Skjemasystem/Grid/GridExportParts.h"
#include "tests/Lib/Skjemasystem/Grid/XlsxReadBack.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestSessions.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// With a fetch batch of 100, the 5000 rows need 50 batches, so opening the dataset reads only part
// of them and there is always a rest left to fetch.
constexpr int kRows = 5000;

// The members used here but not declared (session, data, grid, exporter, presenter, dir) come from
// GridExportParts.
class GridExportFetch : public ::testing::Test, protected GridExportParts
{
protected:
    void SetUp() override
    {
        session = connectedSession(TestDatabase::shared(), TestDatabase::adminUser());
        data.setSession(session.get());
        // Rows run from 1 to kRows in order, with navn "rad N", so the last data row is known to
        // carry "rad 5000".
        data.setSql(QStringLiteral("select g as id, cast('rad ' || g as varchar(20)) as navn "
                                   "from generate_series(1, %1) g order by g")
                        .arg(kRows));
        // This is set before open() so the first read stops after one batch; the ASSERT at the end
        // of SetUp checks that rows are still left unread.
        data.setFetchBatchSize(100);
        data.open();
        grid.setDataSet(&data);
        grid.createDefaultColumns();
        ASSERT_TRUE(data.canFetchMore());
    }
    void TearDown() override
    {
        // The grid is detached before the dataset closes, the reverse of the order in SetUp.
        grid.setDataSet(nullptr);
        data.close();
    }
};

TEST_F(GridExportFetch, SaveAllReadsTheRestFirst)
{
    const QString file = dir.filePath(QStringLiteral("alle.xlsx"));
    int progressShown = 0;
    // The hook counts the progress windows and checks that each one is already visible when it is
    // reported; exactly one is expected for the whole save.
    exporter.OnProgressShown = [&](TKavProgressDialog *progress) {
        ++progressShown;
        EXPECT_TRUE(progress->Visible());
    };
    presenter->chooseSaveFile(file);
    ASSERT_TRUE(exporter.SaveGridAsExcel(&grid, true));
    EXPECT_EQ(progressShown, 1);
    // Saving all rows must have read the dataset to its end.
    EXPECT_FALSE(data.canFetchMore());
    const auto cells = xlsxCells(file);
    // The last data row is at spreadsheet row kRows + 1 because row 1 holds the header, and column
    // B is navn.
    EXPECT_EQ(cells.value(QStringLiteral("B%1").arg(kRows + 1)).value,
              QStringLiteral("rad %1").arg(kRows));
    // Nothing is written past the last data row.
    EXPECT_FALSE(cells.contains(QStringLiteral("A%1").arg(kRows + 2)));
}

TEST_F(GridExportFetch, StoppingTheReadWritesNothing)
{
    // Closing and reopening puts the dataset back at its first batch, so each format starts with
    // rows left to fetch.
    for (const char *name : {"stopp.htm", "stopp.xlsx"}) {
        SCOPED_TRACE(name);
        data.close();
        data.open();
        const QString file = dir.filePath(QLatin1String(name));
        // The target already holds known content, so a stopped save can be seen to leave it
        // untouched.
        writeFile(file, "gammelt innhold");
        // The key events are only posted, so they arrive once the read's loop next processes
        // events, which is while the progress window is up.
        exporter.OnProgressShown = [](TKavProgressDialog *progress) {
            // Escape as the window system would queue it while the loop runs.
            QWidget *window = progress->window();
            QCoreApplication::postEvent(window,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}));
            QCoreApplication::postEvent(window,
                                        new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, {}));
        };
        presenter->chooseSaveFile(file);
        const bool html = QString::fromLatin1(name).endsWith(QLatin1String(".htm"));
        EXPECT_FALSE(html ? exporter.SaveGridAsHTML(&grid, true)
                          : exporter.SaveGridAsExcel(&grid, true));
        EXPECT_EQ(readFile(file), QByteArray("gammelt innhold"));
        // Only the old file is in the folder, so a stopped save leaves no temporary or partial
        // file behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        EXPECT_TRUE(data.canFetchMore()) << "the read stops when the user says so";
        // Removing the file keeps the one-file count true for the next format.
        QFile::remove(file);
    }
}

} // namespace
