// The grid export to .xlsx: 100,000 rows x 10 columns of a grid over a memory
// dataset through TdmExpressGridExport::WriteXLSX, against a bare
// libxlsxwriter loop writing the same cells (same constant-memory mode, same
// texts, numbers and dates) from plain arrays. Needs no server.
//
// Then the GUI thread during a 1,000,000-row export (the file is written on a
// worker while the GUI thread reads the rows in slices): the longest gap
// between the ticks of a 1 ms timer on the GUI thread, printed beside what
// one repaint of the export's progress window costs. It reports; it does not
// fail.

#include "BenchSupport.h"

#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Services/KAV_ProgressDialog.h"
#include "Lib/Skjemasystem/Grid/D_L1ExpressGridExport.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

constexpr int kRows = 100000;
constexpr int kTextColumns = 7; // columns 1..7; 0 is a whole number, 8 an amount, 9 a date

struct Bare
{
    std::vector<std::string> captions;
    std::vector<std::string> texts; // kRows x kTextColumns
    std::vector<double> ids, amounts;
    std::vector<lxw_datetime> dates;
};

std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<DataSet> g_dataSet;
std::unique_ptr<KavGrid> g_grid;
Bare g_bare;

QString textOf(int row, int column)
{
    switch (column % 3) {
    case 0: return QStringLiteral("Gjenstand %1").arg(row);
    case 1:
        return QStringLiteral("Beskrivelse av gjenstand nummer %1 med æøå").arg(row * 7 + column);
    default: return QString::number(row * 13 + column, 16);
    }
}

void prepare()
{
    g_dir = std::make_unique<QTemporaryDir>();
    QList<DataSet::FieldDef> defs;
    defs.append({QStringLiteral("id"), FieldType::Integer});
    for (int c = 1; c <= kTextColumns; ++c)
        defs.append({QStringLiteral("tekst%1").arg(c), FieldType::String, 80});
    defs.append({QStringLiteral("belop"), FieldType::Float});
    defs.append({QStringLiteral("dato"), FieldType::Date});
    g_dataSet = std::make_unique<DataSet>();
    g_dataSet->createInMemory(defs);
    g_dataSet->open();
    for (const DataSet::FieldDef &d : defs)
        g_bare.captions.push_back(d.name.toStdString());
    const QDate base(2000, 1, 1);
    for (int r = 0; r < kRows; ++r) {
        g_dataSet->append();
        g_dataSet->field(0)->setValue(r + 1);
        g_bare.ids.push_back(r + 1);
        for (int c = 1; c <= kTextColumns; ++c) {
            const QString t = textOf(r, c);
            g_dataSet->field(c)->setValue(t);
            g_bare.texts.push_back(t.toStdString());
        }
        const double amount = r * 1.25;
        g_dataSet->field(8)->setValue(amount);
        g_bare.amounts.push_back(amount);
        const QDate d = base.addDays(r % 9000);
        g_dataSet->field(9)->setValue(d);
        g_bare.dates.push_back(lxw_datetime{d.year(), d.month(), d.day(), 0, 0, 0.0});
        g_dataSet->post();
    }
    g_grid = std::make_unique<KavGrid>();
    g_grid->setDataSet(g_dataSet.get());
    g_grid->createDefaultColumns();
}

void bareWrite(const char *file)
{
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(file, &options);
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Ark1");
    for (size_t c = 0; c < g_bare.captions.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), g_bare.captions[c].c_str(), bold);
    for (int r = 0; r < kRows; ++r) {
        const lxw_row_t row = lxw_row_t(r + 1);
        worksheet_write_number(sheet, row, 0, g_bare.ids[r], nullptr);
        for (int c = 0; c < kTextColumns; ++c)
            worksheet_write_string(sheet, row, lxw_col_t(c + 1),
                                   g_bare.texts[size_t(r) * kTextColumns + c].c_str(), nullptr);
        worksheet_write_number(sheet, row, 8, g_bare.amounts[r], nullptr);
        worksheet_write_datetime(sheet, row, 9, &g_bare.dates[r], date);
    }
    if (workbook_close(book) != LXW_NO_ERROR)
        std::printf("bench_export: the bare workbook failed\n");
}

void BM_BareXlsx(benchmark::State &state)
{
    const std::string file = g_dir->filePath(QStringLiteral("bare.xlsx")).toStdString();
    for (auto _ : state)
        bareWrite(file.c_str());
    state.counters["cells/s"] =
        benchmark::Counter(double(kRows) * 10 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_GridWriteXlsx(benchmark::State &state)
{
    TdmExpressGridExport exporter;
    const QString file = g_dir->filePath(QStringLiteral("grid.xlsx"));
    for (auto _ : state)
        exporter.WriteXLSX(g_grid.get(), true, file);
    state.counters["cells/s"] =
        benchmark::Counter(double(kRows) * 10 * state.iterations(), benchmark::Counter::kIsRate);
}

// The GUI thread while a large export runs.
void measureGuiThread(int rows)
{
    QList<DataSet::FieldDef> defs = {{QStringLiteral("id"), FieldType::Integer},
                                     {QStringLiteral("navn"), FieldType::String, 80},
                                     {QStringLiteral("belop"), FieldType::Float},
                                     {QStringLiteral("dato"), FieldType::Date}};
    DataSet data;
    data.createInMemory(defs);
    data.open();
    const QDate base(2000, 1, 1);
    for (int r = 0; r < rows; ++r) {
        data.append();
        data.field(0)->setValue(r + 1);
        data.field(1)->setValue(textOf(r, 1));
        data.field(2)->setValue(r * 1.25);
        data.field(3)->setValue(base.addDays(r % 9000));
        data.post();
    }
    KavGrid grid;
    grid.setDataSet(&data);
    grid.createDefaultColumns();

    // One repaint of the progress window as the export shows it: a new count
    // in its text and its bar.
    std::vector<double> repaints;
    {
        TKavProgressDialog progress;
        progress.SetCaption(QStringLiteral("Lagre alle"));
        progress.SetCancelCaption(QStringLiteral("Avbryt"));
        progress.SetMax(rows);
        progress.SetVisible(true);
        QWindow *window = progress.window()->windowHandle();
        while (!window || !window->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            window = progress.window()->windowHandle();
        }
        for (int i = 0; i < 200; ++i) {
            QElapsedTimer clock;
            clock.start();
            progress.progressBar()->setValue(i * 5000);
            progress.messageLabel()->setText(
                QStringLiteral("Skriver rader: %1 av %2").arg(i * 5000).arg(rows));
            progress.window()->repaint();
            repaints.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(repaints.begin(), repaints.end());

    // The gaps between the ticks of a 1 ms timer on the GUI thread: in wall
    // time (what the user sees, the machine's load included) and in the GUI
    // thread's own CPU time (its work alone).
    struct Gaps
    {
        qint64 wall = 0, cpu = 0, ticks = 0;
    };
    const auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    const auto measure = [&](const std::function<void()> &during) {
        Gaps gaps;
        QElapsedTimer clock;
        qint64 lastWall = 0, lastCpu = threadCpu();
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const qint64 wall = clock.nsecsElapsed(), cpu = threadCpu();
            gaps.wall = std::max(gaps.wall, wall - lastWall);
            gaps.cpu = std::max(gaps.cpu, cpu - lastCpu);
            lastWall = wall;
            lastCpu = cpu;
            ++gaps.ticks;
        });
        clock.start();
        lastCpu = threadCpu();
        timer.start();
        during();
        timer.stop();
        return std::make_pair(gaps, double(clock.nsecsElapsed()) / 1e9);
    };

    TdmExpressGridExport exporter;
    const QString file = g_dir->filePath(QStringLiteral("stor.xlsx"));
    const auto [busy, exportSeconds] = measure([&] { exporter.WriteXLSX(&grid, true, file); });
    const double seconds = exportSeconds;
    // The same timer with nothing to do, as long: what the machine's load alone gives.
    const auto [idle, idleSeconds] = measure([&] {
        QEventLoop loop;
        QTimer::singleShot(int(std::min(seconds, 10.0) * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    });
    std::printf("%d rows x 4 columns to .xlsx (written on a worker) took %.1f s. The GUI "
                "thread's longest block: %.2f ms of its own CPU time, %.2f ms wall (%lld ticks "
                "of a 1 ms timer); the same timer idle for %.1f s: %.2f ms CPU, %.2f ms wall. "
                "One progress repaint: %.3f ms (median of %zu, longest %.3f ms)\n",
                rows, seconds, double(busy.cpu) / 1e6, double(busy.wall) / 1e6, busy.ticks,
                idleSeconds, double(idle.cpu) / 1e6, double(idle.wall) / 1e6,
                repaints[repaints.size() / 2], repaints.size(), repaints.back());
}

BENCHMARK(BM_BareXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GridWriteXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    prepare();
    kav::bench::initialize(&argc, argv);
    kav::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double bare = reporter.time("BM_BareXlsx"), grid = reporter.time("BM_GridWriteXlsx");
    if (bare > 0 && grid > 0)
        std::printf(
            "100,000 x 10 to .xlsx: the grid export writes at %.2f of the bare libxlsxwriter "
            "rate (bar >= 0.50); time %s\n",
            bare / grid, reporter.ratio("BM_GridWriteXlsx", "BM_BareXlsx").c_str());
    g_grid.reset();
    g_dataSet.reset();
    measureGuiThread(1000000);
    return 0;
}
