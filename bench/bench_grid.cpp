// The result grid's group mode on 100,000 rows of an in-memory dataset,
// against std::sort of the same values with the same comparison:
// - sorting by a text column and by a number column (bar: 2x);
// - grouping by one column with the count of each group (bar: 3x of
//   std::sort of the values plus one counting pass).
// The grid's side is the whole operation: reading the key values from the
// dataset, sorting the rows, building the group rows and resetting the view.
// Also prints what the grid holds per row beside the dataset. Needs no server.
#include "BenchSupport.h"

#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/Grid/KavGridSort.h"

#include <QApplication>

#include <cmath>
#include <cstdio>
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

BENCHMARK(BM_GridSortText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSortNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridGroupWithCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortAndCount)->Unit(benchmark::kMillisecond);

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

    kav::bench::initialize(&argc, argv);
    kav::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto line = [&](const char *what, const char *system, const char *baseline, double bar) {
        const double s = reporter.time(system), b = reporter.time(baseline);
        if (s <= 0 || b <= 0)
            return;
        std::printf("%s: %s; bar %.0fx: %s\n", what, reporter.ratio(system, baseline).c_str(), bar,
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
    return 0;
}
