// The result grid's group mode on 100,000 rows of an in-memory dataset,
// against std::sort of the same values with the same comparison:
// - sorting by a text column and by a number column (bar: 2x);
// - grouping by one column with the count of each group (bar: 3x of
//   std::sort of the values plus one counting pass).
// The grid's side is the whole operation: reading the key values from the
// dataset, sorting the rows, building the group rows and resetting the view.
// Also prints what the grid holds per row beside the dataset. Needs no server.
//
// One page painted: a grid of 16 text columns (as the storage revision shows)
// over an in-memory dataset, its viewport 1240x782 and full of rows, painted
// again, against a bare QTableView and a bare QTreeView (rows of one height)
// over a bare model of the same texts, each with the grid's row height and
// column widths, so that each paints the same cells. The GUI thread's CPU time
// of one repaint of the viewport, medians of interleaved runs (bar: the grid
// at most 1.3x the bare QTableView). Needs no server.
//
// With a server in the environment (PGHOST, PGPORT, PGUSER, PGDATABASE), the
// grid on 1,000,000 generated rows against a bare QTableView over a bare
// model of the same statement's held cursor (BenchBareCursorModel.h), each
// view's viewport the same size:
// - scrolled to the end as a user drags the scroll bar down, each step
//   reading the next rows: the whole scroll, and a step near the start, in
//   the middle and near the end (bar: a step at the end costs what one at the
//   start does; the whole scroll <= 1.5x the bare view);
// - the rows read grouped, every group opened and the view at its end;
// - Page Down near the start, in the middle and near the end of the rows all
//   read, as they come and in group mode (every group open; the bare view
//   shows the rows as they come).
// Wall clock beside the GUI thread's CPU time, medians of interleaved runs
// (KAV_BENCH_GRID_SCROLL_REPETITIONS, default 3); the CPU figures decide on a
// loaded machine.
#include "BenchBareCursorModel.h"
#include "BenchSupport.h"

#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/Grid/KavGridDelegate.h"
#include "Platform/Grid/KavGridSort.h"
#include "Platform/PgSession.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

using namespace kav;

namespace {

constexpr int kRows = 100000;

std::unique_ptr<DataSet> g_data;
std::unique_ptr<KavGrid> g_grid;
// The keys as the grid compares them, in dataset order.
std::vector<QString> g_names;
std::vector<double> g_numbers;
std::vector<QString> g_places;
std::vector<bool> g_numberNull;

void makeData()
{
    g_data = std::make_unique<DataSet>();
    g_data->createInMemory({{QStringLiteral("id"), FieldType::Integer},
                            {QStringLiteral("navn"), FieldType::String, 40},
                            {QStringLiteral("sted"), FieldType::String, 40},
                            {QStringLiteral("verdi"), FieldType::Float}});
    g_data->open();
    std::mt19937 random(42);
    const QStringList syllables = {
        QStringLiteral("ka"),  QStringLiteral("Lo"),  QStringLiteral("mæ"), QStringLiteral("rø"),
        QStringLiteral("Sta"), QStringLiteral("vin"), QStringLiteral("å"),  QStringLiteral("ber"),
        QStringLiteral("GEN"), QStringLiteral("tor")};
    g_data->disableControls();
    for (int i = 0; i < kRows; ++i) {
        QString name;
        const int parts = 2 + int(random() % 4);
        for (int p = 0; p < parts; ++p)
            name += syllables[int(random() % 10)];
        g_data->append();
        g_data->field(0)->setValue(int(random() % 1000000));
        g_data->field(1)->setValue(name);
        g_data->field(2)->setValue(QStringLiteral("Sted %1").arg(random() % 300));
        if (random() % 4)
            g_data->field(3)->setValue(double(random() % 1000) / 8);
        g_data->post();
    }
    g_data->enableControls();
    g_data->first();

    for (int i = 0; i < kRows; ++i) {
        g_names.push_back(kavGridTextKey(g_data->valueAt(i, 1).toString()));
        g_numbers.push_back(double(g_data->valueAt(i, 0).toInt()));
        g_places.push_back(kavGridTextKey(g_data->valueAt(i, 2).toString()));
        g_numberNull.push_back(g_data->valueAt(i, 3).isNull());
    }
}

KavGrid &grid()
{
    return *g_grid;
}

void BM_GridSortText(benchmark::State &state)
{
    KavGridColumn *c = grid().columnByFieldName(QStringLiteral("navn"));
    for (auto _ : state)
        grid().sortBy(c, Qt::AscendingOrder);
    grid().clearSorting();
}

void BM_StdSortText(benchmark::State &state)
{
    std::vector<QString> values;
    for (auto _ : state) {
        state.PauseTiming();
        values = g_names;
        state.ResumeTiming();
        std::sort(values.begin(), values.end(),
                  [](const QString &a, const QString &b) { return a < b; });
        benchmark::DoNotOptimize(values.data());
    }
}

void BM_GridSortNumber(benchmark::State &state)
{
    KavGridColumn *c = grid().columnByFieldName(QStringLiteral("id"));
    for (auto _ : state)
        grid().sortBy(c, Qt::AscendingOrder);
    grid().clearSorting();
}

void BM_StdSortNumber(benchmark::State &state)
{
    std::vector<double> values;
    for (auto _ : state) {
        state.PauseTiming();
        values = g_numbers;
        state.ResumeTiming();
        std::sort(values.begin(), values.end(), [](double a, double b) { return a < b; });
        benchmark::DoNotOptimize(values.data());
    }
}

void BM_GridGroupWithCounts(benchmark::State &state)
{
    KavGridColumn *c = grid().columnByFieldName(QStringLiteral("sted"));
    for (auto _ : state)
        grid().groupBy(c);
    grid().ungroup(c);
}

void BM_StdSortAndCount(benchmark::State &state)
{
    // The values with their rows, sorted, then one pass counting each run's
    // non-null summary values.
    std::vector<std::pair<QString, int>> values;
    std::vector<int> counts;
    for (auto _ : state) {
        state.PauseTiming();
        values.clear();
        values.reserve(size_t(kRows));
        for (int i = 0; i < kRows; ++i)
            values.emplace_back(g_places[size_t(i)], i);
        state.ResumeTiming();
        std::sort(values.begin(), values.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        counts.clear();
        for (size_t i = 0; i < values.size();) {
            size_t j = i;
            int count = 0;
            while (j < values.size() && values[j].first == values[i].first)
                count += g_numberNull[size_t(values[j++].second)] ? 0 : 1;
            counts.push_back(count);
            i = j;
        }
        benchmark::DoNotOptimize(counts.data());
    }
}

// --- one page painted --------------------------------------------------------------

constexpr int kPaintRows = 100;
constexpr int kPaintColumns = 16;
// The storage revision's grid at the program's own window size.
const QSize kPaintViewport(1240, 782);

std::unique_ptr<DataSet> g_paintData;
std::unique_ptr<KavGrid> g_paintGrid;

// The texts the grid shows, as a bare model gives them.
class BarePaintModel : public QAbstractTableModel
{
public:
    std::vector<QStringList> rows;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : kPaintColumns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        const QString &text = rows[size_t(index.row())].at(index.column());
        return text.isNull() ? QVariant() : QVariant(text);
    }
};

std::unique_ptr<BarePaintModel> g_paintModel;
std::unique_ptr<QTableView> g_paintTable;
std::unique_ptr<QTreeView> g_paintTree;

// Resizes Widget so that View's viewport is Size.
void fitViewportOf(QWidget *widget, QAbstractItemView *view, const QSize &size)
{
    for (int pass = 0; pass < 2; ++pass) {
        widget->resize(size + widget->size() - view->viewport()->size());
        QCoreApplication::processEvents();
    }
}

// A storage revision's rows: per column, how many different texts a page
// of it shows (the museum number, the object's term, its box and the date
// differ from row to row; the building, room, shelf, state and who revised
// repeat), some cells empty; column 1 holds numbers.
void makePaintViews()
{
    const int kinds[kPaintColumns] = {55, 2, 39, 16, 31, 4, 2, 4, 3, 4, 46, 55, 2, 8, 55, 55};
    QList<DataSet::FieldDef> fields;
    for (int c = 0; c < kPaintColumns; ++c)
        fields.append(
            {QStringLiteral("f%1").arg(c), c == 1 ? FieldType::Integer : FieldType::String, 60});
    g_paintData = std::make_unique<DataSet>();
    g_paintData->createInMemory(fields);
    g_paintData->open();
    std::mt19937 random(7);
    const QStringList words = {QStringLiteral("Magasinbygg"), QStringLiteral("Rom S"),
                               QStringLiteral("Reol"),        QStringLiteral("øksehode"),
                               QStringLiteral("tre, løvtre"), QStringLiteral("Boks"),
                               QStringLiteral("MO-"),         QStringLiteral("Astrid")};
    for (int r = 0; r < kPaintRows; ++r) {
        g_paintData->append();
        for (int c = 0; c < kPaintColumns; ++c) {
            if (random() % 8 == 0)
                continue; // empty
            const int kind = int(random() % unsigned(kinds[c]));
            if (c == 1)
                g_paintData->field(c)->setValue(kind + 1);
            else
                g_paintData->field(c)->setValue(words[c % words.size()] +
                                                QStringLiteral(" %1").arg(100 * c + kind));
        }
        g_paintData->post();
    }
    g_paintData->first();
    g_paintGrid = std::make_unique<KavGrid>();
    g_paintGrid->setDataSet(g_paintData.get());
    g_paintGrid->createDefaultColumns();
    for (int c = 0; c < kPaintColumns; ++c)
        g_paintGrid->column(c)->setWidth(c == 0 ? 110 : 72);
    g_paintGrid->show();
    QTreeView *view = g_paintGrid->view();
    fitViewportOf(g_paintGrid.get(), view, kPaintViewport);
    view->setFocus();

    const int rowHeight = view->visualRect(view->model()->index(0, 0)).height();
    g_paintModel = std::make_unique<BarePaintModel>();
    for (int r = 0; r < kPaintRows; ++r) {
        QStringList texts;
        for (int c = 0; c < kPaintColumns; ++c)
            texts << g_paintGrid->displayText(r, g_paintGrid->column(c));
        g_paintModel->rows.push_back(texts);
    }
    g_paintTable = std::make_unique<QTableView>();
    g_paintTable->setModel(g_paintModel.get());
    g_paintTable->verticalHeader()->setMinimumSectionSize(1);
    g_paintTable->verticalHeader()->setDefaultSectionSize(rowHeight);
    g_paintTree = std::make_unique<QTreeView>();
    g_paintTree->setUniformRowHeights(true);
    g_paintTree->setRootIsDecorated(false);
    g_paintTree->setModel(g_paintModel.get());
    for (QAbstractItemView *bare : {static_cast<QAbstractItemView *>(g_paintTable.get()),
                                    static_cast<QAbstractItemView *>(g_paintTree.get())}) {
        bare->setSelectionBehavior(QAbstractItemView::SelectRows);
        bare->show();
        fitViewportOf(bare, bare, kPaintViewport);
        bare->setCurrentIndex(g_paintModel->index(0, 0));
    }
    for (int c = 0; c < kPaintColumns; ++c) {
        g_paintTable->setColumnWidth(c, view->columnWidth(c));
        g_paintTree->setColumnWidth(c, view->columnWidth(c));
    }
    g_paintGrid->focusDataSetRow(0);
    QCoreApplication::processEvents();
}

// The rows a view shows whole or in part.
int paintedRows(QAbstractItemView *view)
{
    const QModelIndex last = view->indexAt(QPoint(1, view->viewport()->height() - 1));
    return (last.isValid() ? last.row() : view->model()->rowCount() - 1) -
           view->indexAt(QPoint(1, 1)).row() + 1;
}

// Before is run, untimed, before each paint.
void paintTimed(benchmark::State &state, QAbstractItemView *view,
                const std::function<void()> &before = {})
{
    for (auto _ : state) {
        if (before)
            before();
        const long long cpu = kav::bench::threadCpuNs();
        view->viewport()->repaint();
        state.SetIterationTime(double(kav::bench::threadCpuNs() - cpu) / 1e9);
    }
    state.counters["rows"] = paintedRows(view);
}

// As after F5: the grid has laid out none of the page's texts yet.
void BM_PaintGridPage(benchmark::State &state)
{
    QTreeView *view = g_paintGrid->view();
    paintTimed(state, view,
               [view] { static_cast<KavGridDelegate *>(view->itemDelegate())->forgetTexts(); });
}

// The page painted again (a selection moved, the window uncovered): its
// texts are laid out already.
void BM_PaintGridPageAgain(benchmark::State &state)
{
    paintTimed(state, g_paintGrid->view());
}

void BM_PaintBareTablePage(benchmark::State &state)
{
    paintTimed(state, g_paintTable.get());
}

void BM_PaintBareTreePage(benchmark::State &state)
{
    paintTimed(state, g_paintTree.get());
}

BENCHMARK(BM_PaintGridPage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PaintGridPageAgain)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PaintBareTablePage)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PaintBareTreePage)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK(BM_GridSortText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSortNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridGroupWithCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortAndCount)->Unit(benchmark::kMillisecond);

// --- a million rows scrolled ----------------------------------------------------------

using kav::bench::threadCpuNs;

constexpr int kScrollRows = 1000000;
const char *const kScrollQuery =
    "select g as id, 'name ' || g as name, g % 1000 as grp, (g * 1.5)::numeric(12,2) as amount,"
    " date '2000-01-01' + g % 3650 as day, md5(g::text) as hash"
    " from generate_series(1, 1000000) g";
// The viewport of the search window's result grid.
const QSize kViewport(860, 682);

kav::bench::Conn g_bare;
std::unique_ptr<PgSession> g_session;

// One step: the rows before it, its wall clock and this thread's CPU (ns).
struct Step
{
    int rows = 0;
    double wall = 0;
    double cpu = 0;
};

template<typename Work>
Step timed(int rows, Work work)
{
    const long long cpu = threadCpuNs();
    const auto t = std::chrono::steady_clock::now();
    work();
    return {rows,
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t).count(),
            double(threadCpuNs() - cpu)};
}

// Resizes View so that its viewport is kViewport.
void fitViewport(QAbstractItemView *view)
{
    for (int pass = 0; pass < 2; ++pass) { // a scroll bar that comes or goes moves it again
        view->resize(kViewport + view->size() - view->viewport()->size());
        QCoreApplication::processEvents();
    }
}

// Drags the scroll bar to its end until the model has no more rows to give,
// each time with the events that follow (layout, paint). Empty when the view
// stopped asking for rows before the end.
std::vector<Step> scrollSteps(QAbstractItemView *view)
{
    QAbstractItemModel *model = view->model();
    std::vector<Step> steps;
    int idle = 0;
    while (model->canFetchMore(QModelIndex())) {
        const int before = model->rowCount();
        steps.push_back(timed(before, [view] {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }));
        idle = model->rowCount() == before ? idle + 1 : 0;
        if (idle > 1000)
            return {};
    }
    return steps;
}

// Page Down, Count times from the rows at the share At (0..1) of the scroll
// bar's range, each with the events that follow.
std::vector<Step> pageDownSteps(QAbstractItemView *view, double at, int count)
{
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(int(at * bar->maximum()));
    QCoreApplication::processEvents();
    view->setCurrentIndex(view->indexAt(QPoint(1, 1)));
    QCoreApplication::processEvents();
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back(timed(bar->value(), [view] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &press);
            QCoreApplication::processEvents();
        }));
    return steps;
}

constexpr double kPlaces[] = {0.0, 0.5, 0.98};
constexpr const char *kPlaceNames[] = {"start", "middle", "end"};
constexpr int kPageDowns = 9;

// What one run of one side gives.
struct ScrollRun
{
    std::vector<Step> scroll;             // to the end, step by step
    std::vector<Step> pageDown[3];        // by kPlaces, the rows as they came
    std::vector<Step> groupedPageDown[3]; // by kPlaces, in group mode (the grid only)
    Step grouped; // the rows read grouped, every group open, the view at its end
};

void waitForSession(const DataSet &data)
{
    while (data.sessionOnLoan())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

ScrollRun gridRun()
{
    ScrollRun run;
    DataSet data(g_session.get(), QString::fromLatin1(kScrollQuery));
    data.setSqlOnlyReads(true);
    KavGrid grid;
    grid.resize(kViewport + QSize(60, 60));
    grid.show();
    data.open();
    grid.setDataSet(&data);
    grid.createDefaultColumns();
    QCoreApplication::processEvents();
    waitForSession(data);
    QTreeView *view = grid.view();
    for (int pass = 0; pass < 2; ++pass) {
        grid.resize(kViewport + grid.size() - view->viewport()->size());
        QCoreApplication::processEvents();
    }
    run.scroll = scrollSteps(view);
    if (data.rowCount() != kScrollRows)
        run.scroll.clear();
    for (int p = 0; p < 3; ++p)
        run.pageDown[p] = pageDownSteps(view, kPlaces[p], kPageDowns);
    run.grouped = timed(data.rowCount(), [&grid, view] {
        grid.setLoadAllRecords(true);
        grid.groupBy(grid.columnByFieldName(QStringLiteral("grp")));
        grid.expandAll();
        view->scrollToBottom();
        QCoreApplication::processEvents();
    });
    for (int p = 0; p < 3; ++p)
        run.groupedPageDown[p] = pageDownSteps(view, kPlaces[p], kPageDowns);
    grid.setDataSet(nullptr);
    data.close();
    return run;
}

ScrollRun bareRun()
{
    ScrollRun run;
    kav::bench::BareCursorModel model(g_bare.get(), "bench_grid");
    if (!model.open(kScrollQuery))
        return run;
    QTableView view;
    view.setModel(&model);
    view.show();
    QCoreApplication::processEvents();
    fitViewport(&view);
    run.scroll = scrollSteps(&view);
    if (model.rowCount() != kScrollRows)
        run.scroll.clear();
    for (int p = 0; p < 3; ++p)
        run.pageDown[p] = pageDownSteps(&view, kPlaces[p], kPageDowns);
    view.setModel(nullptr);
    model.close();
    return run;
}

// Medians over every run's steps that Pick takes.
struct Figure
{
    double wall = 0, cpu = 0, rows = 0;
    int steps = 0;
};

template<typename Pick>
Figure figure(const std::vector<ScrollRun> &runs, Pick pick)
{
    std::vector<double> wall, cpu, rows;
    for (const ScrollRun &run : runs)
        for (const Step &s : pick(run)) {
            wall.push_back(s.wall);
            cpu.push_back(s.cpu);
            rows.push_back(s.rows);
        }
    return {kav::bench::median(wall), kav::bench::median(cpu), kav::bench::median(rows),
            int(wall.size())};
}

// The steps of a scroll that started with at least the share From of the
// rows read and less than the share To.
std::vector<Step> scrollPart(const ScrollRun &run, double from, double to)
{
    std::vector<Step> part;
    for (const Step &s : run.scroll)
        if (s.rows >= from * kScrollRows && s.rows < to * kScrollRows)
            part.push_back(s);
    return part;
}

void printScrolling()
{
    const char *repetitionsText = std::getenv("KAV_BENCH_GRID_SCROLL_REPETITIONS");
    const int repetitions = std::max(1, repetitionsText ? std::atoi(repetitionsText) : 3);
    std::vector<ScrollRun> grid, bare;
    std::vector<double> gridWall, gridCpu, bareWall, bareCpu;
    const auto sum = [](const std::vector<Step> &steps, double Step::*what) {
        double total = 0;
        for (const Step &s : steps)
            total += s.*what;
        return total;
    };
    // KAV_BENCH_GRID_ONLY: the grid's side alone, for a profiler.
    const bool gridOnly = qEnvironmentVariableIsSet("KAV_BENCH_GRID_ONLY");
    // Which side goes first swaps each run.
    for (int i = 0; i < repetitions; ++i)
        for (const bool gridSide : {i % 2 == 0, i % 2 != 0}) {
            if (gridSide) {
                grid.push_back(gridRun());
                gridWall.push_back(sum(grid.back().scroll, &Step::wall));
                gridCpu.push_back(sum(grid.back().scroll, &Step::cpu));
            } else if (!gridOnly) {
                bare.push_back(bareRun());
                bareWall.push_back(sum(bare.back().scroll, &Step::wall));
                bareCpu.push_back(sum(bare.back().scroll, &Step::cpu));
            }
        }
    const auto failed = [](const std::vector<ScrollRun> &runs) {
        return std::any_of(runs.begin(), runs.end(),
                           [](const ScrollRun &r) { return r.scroll.empty(); });
    };
    if (failed(grid) || (!gridOnly && failed(bare))) {
        std::printf("1,000,000 rows: a side did not reach the end\n");
        return;
    }
    using kav::bench::median;
    std::printf("\n1,000,000 rows, %d interleaved runs a side (medians; wall / GUI thread CPU):\n",
                repetitions);
    // Without the bare side its figures read 0.
    if (!gridOnly)
        std::printf(
            "scrolled to the end: grid %.2f s / %.2f s (%zu steps), bare QTableView %.2f s / "
            "%.2f s (%zu steps): %.2fx wall, %.2fx CPU; bar 1.5x: %s\n",
            median(gridWall) / 1e9, median(gridCpu) / 1e9, grid.front().scroll.size(),
            median(bareWall) / 1e9, median(bareCpu) / 1e9, bare.front().scroll.size(),
            median(gridWall) / median(bareWall), median(gridCpu) / median(bareCpu),
            median(gridCpu) <= 1.5 * median(bareCpu) ? "met" : "MISSED");
    std::vector<double> groupedWall, groupedCpu;
    for (const ScrollRun &run : grid) {
        groupedWall.push_back(run.grouped.wall);
        groupedCpu.push_back(run.grouped.cpu);
    }
    std::printf("the rows read, grouped (1,000 groups), every group opened and the view at its "
                "end: grid %.2f s / %.2f s: %.2fx the bare scroll to the end by CPU\n",
                median(groupedWall) / 1e9, median(groupedCpu) / 1e9,
                gridOnly ? 0.0 : median(groupedCpu) / median(bareCpu));
    const double parts[3][2] = {{0.0, 0.05}, {0.45, 0.55}, {0.95, 1.0}};
    // Rows: the rows read before a step of the scroll, the scroll bar's value
    // (the top row) before a Page Down.
    const auto line = [](const char *what, const Figure &g, const Figure &b) {
        std::printf("  %-7s grid %7.2f ms / %7.2f ms (%.0f rows, %d steps), bare %7.2f ms / "
                    "%7.2f ms: %.2fx CPU\n",
                    what, g.wall / 1e6, g.cpu / 1e6, g.rows, g.steps, b.wall / 1e6, b.cpu / 1e6,
                    b.cpu > 0 ? g.cpu / b.cpu : 0.0);
    };
    std::printf(
        "a step of the scroll to the end (each reads the next rows; rows read before it):\n");
    Figure first;
    for (int p = 0; p < 3; ++p) {
        const auto pick = [&](const ScrollRun &r) {
            return scrollPart(r, parts[p][0], parts[p][1]);
        };
        const Figure g = figure(grid, pick);
        line(kPlaceNames[p], g, figure(bare, pick));
        if (p == 0)
            first = g;
        else if (p == 2)
            std::printf("  a step at the end against one at the start, grid: %.2fx CPU; bar 1.5x: "
                        "%s\n",
                        g.cpu / first.cpu, g.cpu <= 1.5 * first.cpu ? "met" : "MISSED");
    }
    std::printf("Page Down, every row read, the rows as they come (the top row before it):\n");
    for (int p = 0; p < 3; ++p)
        line(kPlaceNames[p], figure(grid, [&](const ScrollRun &r) { return r.pageDown[p]; }),
             figure(bare, [&](const ScrollRun &r) { return r.pageDown[p]; }));
    std::printf("Page Down in group mode (1,000 groups, all open; the top row before it), against "
                "the bare view's Page Down as the rows come:\n");
    for (int p = 0; p < 3; ++p)
        line(kPlaceNames[p], figure(grid, [&](const ScrollRun &r) { return r.groupedPageDown[p]; }),
             figure(bare, [&](const ScrollRun &r) { return r.pageDown[p]; }));
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    makeData();
    g_grid = std::make_unique<KavGrid>();
    grid().setDataSet(g_data.get());
    grid().createDefaultColumns();
    grid().setSummaryFieldName(QStringLiteral("verdi"));
    grid().resize(800, 600);
    const std::size_t passThrough = grid().memoryUsage();
    grid().setLoadAllRecords(true);
    grid().groupBy(grid().columnByFieldName(QStringLiteral("sted")));
    grid().sortBy(grid().columnByFieldName(QStringLiteral("navn")), Qt::AscendingOrder);
    const std::size_t grouped = grid().memoryUsage();
    grid().ungroup(grid().columnByFieldName(QStringLiteral("sted")));
    grid().clearSorting();
    makePaintViews();

    kav::bench::initialize(&argc, argv);
    kav::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto line = [&](const char *what, const char *system, const char *baseline, double bar) {
        const double s = reporter.time(system), b = reporter.time(baseline);
        if (s <= 0 || b <= 0)
            return;
        std::printf("%s: %s; bar %gx: %s\n", what, reporter.ratio(system, baseline).c_str(), bar,
                    s / b <= bar ? "met" : "MISSED");
    };
    std::printf("100,000 rows:\n");
    line("sort by a text column vs std::sort", "BM_GridSortText", "BM_StdSortText", 2);
    line("sort by a number column vs std::sort", "BM_GridSortNumber", "BM_StdSortNumber", 2);
    line("group by one column with counts vs std::sort + counting pass", "BM_GridGroupWithCounts",
         "BM_StdSortAndCount", 3);
    std::printf("grid memory beside the dataset: %.2f bytes a row outside load-all, %.2f bytes "
                "a row grouped and sorted in load-all (bar 32)\n",
                double(passThrough) / kRows, double(grouped) / kRows);
    if (reporter.time("BM_PaintGridPage") > 0 && reporter.time("BM_PaintBareTablePage") > 0) {
        std::printf("one page painted (%d columns, %d rows, viewport %dx%d), the GUI thread's CPU "
                    "time: grid %.3f ms as after F5, %.3f ms painted again; bare QTableView "
                    "%.3f ms, bare QTreeView %.3f ms (rows of the grid's height)\n",
                    kPaintColumns, paintedRows(g_paintGrid->view()), kPaintViewport.width(),
                    kPaintViewport.height(), reporter.time("BM_PaintGridPage"),
                    reporter.time("BM_PaintGridPageAgain"), reporter.time("BM_PaintBareTablePage"),
                    reporter.time("BM_PaintBareTreePage"));
        line("   the grid as after F5 vs the bare QTableView", "BM_PaintGridPage",
             "BM_PaintBareTablePage", 1.3);
        line("   the grid painted again vs the bare QTableView", "BM_PaintGridPageAgain",
             "BM_PaintBareTablePage", 1.3);
        line("   the grid as after F5 vs the bare QTreeView", "BM_PaintGridPage",
             "BM_PaintBareTreePage", 1.3);
    }
    g_paintTable.reset();
    g_paintTree.reset();
    g_paintModel.reset();
    g_paintGrid.reset();
    g_paintData.reset();
    g_grid.reset();
    g_data.reset();

    if (qEnvironmentVariableIsSet("KAV_BENCH_GRID_NO_SCROLL") ||
        !kav::bench::connectBare(g_bare, "bench_grid"))
        return 0;
    try {
        g_session = std::make_unique<PgSession>(LogonData{});
        g_session->setModuleName(QStringLiteral("bench_grid"));
        g_session->connect();
    } catch (const std::exception &e) {
        std::printf("bench_grid: %s\n", e.what());
        return 1;
    }
    printScrolling();
    g_session.reset();
    return 0;
}
