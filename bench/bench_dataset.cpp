// The dataset against a bare libpq cursor loop, side by side on one server:
//  - reading all rows of a 1,000,000-row, 10-column generated result (target:
//    the dataset reaches >= 0.7 of the bare rate, and holds the rows in at
//    most 2x the bytes of their data as the server sent them);
//  - opening a 1,000,000-row table with fetch on demand until the first 100
//    rows are there and the GUI thread is free again (target: <= 1.5x the
//    time a bare cursor takes to fetch its first 100 rows). The dataset's
//    clock runs on to the end of the event-loop pass after open(), in which
//    the short read transaction is released: that commit makes the server
//    store the held cursor's whole result, and what of it the GUI thread
//    waits for is what a user waits for. (The commit itself runs on a worker;
//    the GUI thread waits for it only when it needs the session again, e.g.
//    to fetch past the first rows: BM_DataSetNext100 shows that wait.)
// Each side runs several times, the repetitions of all cases interleaved at
// random (a busy machine slows both sides alike); the ratios are of the
// medians, never of a best run.
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE); without one the program says so and exits.
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <thread>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

constexpr int kRows = 1000000;
constexpr int kAllBatch = 10000;
constexpr int kAllRepetitions = 5;
constexpr int kFirstRepetitions = 15;

const char *const kGenerated =
    "select g as id, g * 2 as twice, g % 1000 as grp, md5(g::text) as hash, 'name ' || g as name,"
    " (g * 1.5)::numeric(12,2) as amount, g % 2 = 0 as even, date '2000-01-01' + g % 3650 as day,"
    " timestamp '2020-01-01' + g * interval '1 second' as stamp,"
    " case when g % 5 = 0 then null else repeat('x', g % 20) end as note"
    " from generate_series(1, 1000000) g";
const char *const kTable = "kav_bench_dataset_rows";

using kav::bench::Conn;
using kav::bench::Result;

// Keeps the time of every repetition; a benchmark's time is their median.
class MedianReporter : public ::benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                m_times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    }

    // 0 when it did not run.
    double median(const std::string &name) const
    {
        const auto it = m_times.find(name);
        if (it == m_times.end() || it->second.empty())
            return 0.0;
        std::vector<double> t = it->second;
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }
    size_t runs(const std::string &name) const
    {
        const auto it = m_times.find(name);
        return it == m_times.end() ? 0 : it->second.size();
    }

private:
    std::map<std::string, std::vector<double>> m_times;
};

Conn g_bare;
std::unique_ptr<PgSession> g_session;
double g_rowDataBytes = 0;
double g_dataSetBytes = 0;

void exec(const char *sql)
{
    Result r(PQexec(g_bare.get(), sql));
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        std::fprintf(stderr, "bench_dataset: %s: %s", sql, PQerrorMessage(g_bare.get()));
}

// The bare loop: a cursor in a transaction, fetched in batches, every value
// looked at (its length, which also gives the size of the row data).
void BM_BareFetchAll(benchmark::State &state)
{
    for (auto _ : state) {
        exec("begin");
        exec((std::string("declare bare_all no scroll cursor for ") + kGenerated).c_str());
        qint64 rows = 0, bytes = 0;
        for (;;) {
            Result r(PQexec(g_bare.get(), "fetch forward 10000 from bare_all"));
            const int n = PQntuples(r.get()), cols = PQnfields(r.get());
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < cols; ++c)
                    bytes += PQgetlength(r.get(), i, c);
            rows += n;
            if (n < kAllBatch)
                break;
        }
        exec("close bare_all");
        exec("commit");
        if (rows != kRows)
            state.SkipWithError("wrong row count");
        g_rowDataBytes = double(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DataSetFetchAll(benchmark::State &state)
{
    for (auto _ : state) {
        DataSet ds(g_session.get(), QString::fromLatin1(kGenerated));
        ds.setFetchOnDemand(false);
        ds.open();
        if (ds.rowCount() != kRows)
            state.SkipWithError("wrong row count");
        g_dataSetBytes = double(ds.memoryUsage());
        state.PauseTiming();
        ds.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BareFirst100(benchmark::State &state)
{
    const std::string declare =
        std::string("declare bare_first no scroll cursor for select * from ") + kTable;
    for (auto _ : state) {
        exec("begin");
        exec(declare.c_str());
        Result r(PQexec(g_bare.get(), "fetch forward 100 from bare_first"));
        if (PQntuples(r.get()) != 100)
            state.SkipWithError("no first rows");
        benchmark::DoNotOptimize(PQgetvalue(r.get(), 99, 0));
        state.PauseTiming();
        exec("close bare_first");
        exec("commit");
        state.ResumeTiming();
    }
}

void BM_DataSetFirst100(benchmark::State &state)
{
    const QString sql = QStringLiteral("select * from %1").arg(QLatin1String(kTable));
    for (auto _ : state) {
        DataSet ds(g_session.get(), sql);
        ds.setFetchBatchSize(100);
        ds.open();
        if (ds.rowCount() != 100)
            state.SkipWithError("no first rows");
        benchmark::DoNotOptimize(ds.valueAt(99, 0));
        // The event loop's next pass, as a window returns to it: the short
        // read transaction is released there (its commit handed to a worker).
        QCoreApplication::processEvents();
        if (g_session->ownerThread() == std::this_thread::get_id() && g_session->inTransaction())
            state.SkipWithError("the read transaction was not released");
        state.PauseTiming();
        DataSet::waitForSession(g_session.get());
        ds.close();
        state.ResumeTiming();
    }
}

// Scrolling on at once: the first 100 rows, then the next 100.
void BM_BareNext100(benchmark::State &state)
{
    const std::string declare =
        std::string("declare bare_next no scroll cursor for select * from ") + kTable;
    for (auto _ : state) {
        exec("begin");
        exec(declare.c_str());
        Result first(PQexec(g_bare.get(), "fetch forward 100 from bare_next"));
        Result next(PQexec(g_bare.get(), "fetch forward 100 from bare_next"));
        if (PQntuples(first.get()) != 100 || PQntuples(next.get()) != 100)
            state.SkipWithError("no rows");
        state.PauseTiming();
        exec("close bare_next");
        exec("commit");
        state.ResumeTiming();
    }
}

void BM_DataSetNext100(benchmark::State &state)
{
    const QString sql = QStringLiteral("select * from %1").arg(QLatin1String(kTable));
    for (auto _ : state) {
        DataSet ds(g_session.get(), sql);
        ds.setFetchBatchSize(100);
        ds.open();
        QCoreApplication::processEvents();
        ds.fetchMore(); // needs the session back: waits for the commit
        if (ds.rowCount() != 200)
            state.SkipWithError("no rows");
        state.PauseTiming();
        ds.close();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareFetchAll)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kAllRepetitions);
BENCHMARK(BM_DataSetFetchAll)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kAllRepetitions);
BENCHMARK(BM_BareFirst100)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(kFirstRepetitions);
BENCHMARK(BM_DataSetFirst100)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(kFirstRepetitions);
BENCHMARK(BM_BareNext100)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(kFirstRepetitions);
BENCHMARK(BM_DataSetNext100)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(kFirstRepetitions);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kav::bench::connectBare(g_bare, "bench_dataset"))
        return 0;
    exec((std::string("drop table if exists ") + kTable).c_str());
    exec((std::string("create unlogged table ") + kTable +
          " as select g as id, md5(g::text) as hash, 'name ' || g as name, g * 1.5 as amount"
          " from generate_series(1, 1000000) g")
             .c_str());
    exec((std::string("alter table ") + kTable + " add primary key (id)").c_str());
    exec((std::string("analyze ") + kTable).c_str());
    try {
        g_session = std::make_unique<PgSession>(LogonData{});
        g_session->setModuleName(QStringLiteral("bench_dataset"));
        g_session->connect();
    } catch (const std::exception &e) {
        std::printf("bench_dataset: %s\n", e.what());
        return 1;
    }

    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int argCount = int(args.size());
    benchmark::Initialize(&argCount, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_session.reset();
    exec((std::string("drop table if exists ") + kTable).c_str());

    auto t = [&](const char *name) { return reporter.median(name); };
    std::printf("medians of %zu (all rows) and %zu (first rows) runs on each side\n",
                reporter.runs("BM_DataSetFetchAll"), reporter.runs("BM_DataSetFirst100"));
    if (t("BM_BareFetchAll") > 0 && t("BM_DataSetFetchAll") > 0)
        std::printf("all rows of 1,000,000 x 10: the dataset reads at %.2f of the bare libpq rate "
                    "(target >= 0.70)\n",
                    t("BM_BareFetchAll") / t("BM_DataSetFetchAll"));
    if (g_rowDataBytes > 0 && g_dataSetBytes > 0)
        std::printf("rows held in %.0f MB for %.0f MB of row data: %.2fx (target <= 2.00)\n",
                    g_dataSetBytes / 1e6, g_rowDataBytes / 1e6, g_dataSetBytes / g_rowDataBytes);
    if (t("BM_BareFirst100") > 0 && t("BM_DataSetFirst100") > 0)
        std::printf(
            "first 100 of 1,000,000 rows on demand: %.2fx the bare cursor (target <= 1.50)\n",
            t("BM_DataSetFirst100") / t("BM_BareFirst100"));
    if (t("BM_BareNext100") > 0 && t("BM_DataSetNext100") > 0)
        std::printf("first and next 100 at once (waits for the held cursor's commit): %.1f ms, "
                    "%.2fx the bare cursor (no target; the server's cost of storing the rest)\n",
                    t("BM_DataSetNext100") / 1000, t("BM_DataSetNext100") / t("BM_BareNext100"));
    return 0;
}
