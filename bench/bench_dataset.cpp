// The dataset against bare baselines, side by side on one server:
//  - opening a small dataset (50 rows, all fetched), as the viewers open
//    many per object, against a plain SELECT of the same rows on the same
//    session (target: <= 1.3x), and against bare libpq; the round trips of
//    each side are counted by the session and printed. The viewers' texts
//    are the code's own, so the dataset is told that its text only reads;
//    the same open of a text nobody vouches for (committed with its read
//    unless the server has seen it write; target: one round trip) is
//    printed beside it;
//  - reading all rows of a 1,000,000-row, 10-column generated result against
//    psql's \copy of the same query to /dev/null, the server's floor (target:
//    <= 1.5x; psql's own start-up, timed apart with a \copy of one row, is
//    taken off its side), and against a bare libpq cursor loop (target: the
//    dataset reaches >= 0.7 of the bare rate, and holds the rows in at most
//    2x the bytes of their data as the server sent them); and the same rows
//    with every value read (DataSet::valueAt) against the bare loop reading
//    every value as a typed value (target by this thread's CPU time: <= 1.5x);
//  - opening a 1,000,000-row table with fetch on demand until the first 100
//    rows are there and the GUI thread is free again (target: <= 1.5x the
//    time a bare cursor takes to fetch its first 100 rows, its BEGIN,
//    DECLARE and FETCH sent in one round trip as the dataset sends them
//    together, and its COMMIT sent without waiting for it, as the dataset
//    hands its commit to a worker; both keep the rows as the server sent
//    them, and each reads one value). The dataset's
//    clock runs on to the end of the event-loop pass after open(), in which
//    the short read transaction is released: that commit makes the server
//    store the held cursor's whole result, and what of it the GUI thread
//    waits for is what a user waits for. (The commit itself runs on a worker,
//    which first reads the next batch: the GUI thread fetching past the first
//    rows takes that batch without waiting for the commit, as
//    BM_DataSetNext100 shows; it waits only when it needs the session again.)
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
#include <QDate>
#include <QDateTime>
#include <QProcess>
#include <QTime>
#include <QVariant>

#include <thread>

#include <libpq-fe.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

constexpr int kRows = 1000000;
constexpr int kAllBatch = 10000;
constexpr int kAllRepetitions = 7;
constexpr int kFirstRepetitions = 15;
constexpr int kSmallRepetitions = 15;
constexpr int kSmallIterations = 200;

const char *const kGenerated =
    "select g as id, g * 2 as twice, g % 1000 as grp, md5(g::text) as hash, 'name ' || g as name,"
    " (g * 1.5)::numeric(12,2) as amount, g % 2 = 0 as even, date '2000-01-01' + g % 3650 as day,"
    " timestamp '2020-01-01' + g * interval '1 second' as stamp,"
    " case when g % 5 = 0 then null else repeat('x', g % 20) end as note"
    " from generate_series(1, 1000000) g";
const char *const kTable = "kav_bench_dataset_rows";
const char *const kSmall = "select * from kav_bench_dataset_rows where id <= 50";
constexpr int kSmallRows = 50;

using kav::bench::Conn;
using kav::bench::Result;

Conn g_bare;
std::unique_ptr<PgSession> g_session;
double g_rowDataBytes = 0;
double g_dataSetBytes = 0;

using kav::bench::threadCpuNs;

// Page faults of this thread so far: memory the kernel hands out costs the
// thread's CPU time too (a fresh block per open, given back when it goes).
long threadFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

void exec(const char *sql)
{
    Result r(PQexec(g_bare.get(), sql));
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        std::fprintf(stderr, "bench_dataset: %s: %s", sql, PQerrorMessage(g_bare.get()));
}

// The bare loop: a cursor over the generated rows in a transaction, fetched
// in batches, each batch handed to `cell` one value at a time (row, column).
// Answers the rows read.
template<typename Cell>
qint64 bareCursorLoop(Cell cell)
{
    exec("begin");
    exec((std::string("declare bare_all no scroll cursor for ") + kGenerated).c_str());
    qint64 rows = 0;
    for (;;) {
        Result r(PQexec(g_bare.get(), "fetch forward 10000 from bare_all"));
        const int n = PQntuples(r.get()), cols = PQnfields(r.get());
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < cols; ++c)
                cell(r.get(), i, c);
        rows += n;
        if (n < kAllBatch)
            break;
    }
    exec("close bare_all");
    exec("commit");
    return rows;
}

// Every value looked at (its length, which also gives the size of the row data).
void BM_BareFetchAll(benchmark::State &state)
{
    for (auto _ : state) {
        qint64 bytes = 0;
        const qint64 rows = bareCursorLoop(
            [&bytes](const PGresult *r, int row, int col) { bytes += PQgetlength(r, row, col); });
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

// A value as a program reads it: typed, as the bare loop below converts it.
QVariant bareValue(const PGresult *r, int row, int col)
{
    if (PQgetisnull(r, row, col))
        return QVariant();
    const char *v = PQgetvalue(r, row, col);
    const int n = PQgetlength(r, row, col);
    const auto number = [&](auto &out) { std::from_chars(v, v + n, out); };
    switch (PQftype(r, col)) {
    case 16: return QVariant(v[0] == 't'); // bool
    case 23: {                             // int4
        int i = 0;
        number(i);
        return QVariant(i);
    }
    case 20: { // int8
        qlonglong i = 0;
        number(i);
        return QVariant(i);
    }
    case 1700: return QVariant(std::strtod(v, nullptr)); // numeric
    case 1082: {                                         // date: YYYY-MM-DD
        int y = 0, m = 0, d = 0;
        std::from_chars(v, v + 4, y);
        std::from_chars(v + 5, v + 7, m);
        std::from_chars(v + 8, v + 10, d);
        return QVariant(QDate(y, m, d));
    }
    case 1114: { // timestamp: YYYY-MM-DD HH:MM:SS
        int y = 0, m = 0, d = 0, h = 0, mi = 0, se = 0;
        std::from_chars(v, v + 4, y);
        std::from_chars(v + 5, v + 7, m);
        std::from_chars(v + 8, v + 10, d);
        std::from_chars(v + 11, v + 13, h);
        std::from_chars(v + 14, v + 16, mi);
        std::from_chars(v + 17, v + 19, se);
        return QVariant(QDateTime(QDate(y, m, d), QTime(h, mi, se)));
    }
    default: return QVariant(QString::fromUtf8(v, n));
    }
}

// The same cursor loop, every value read as a typed value.
void BM_BareFetchAllReadEach(benchmark::State &state)
{
    for (auto _ : state) {
        const qint64 cpu = threadCpuNs();
        qint64 nulls = 0;
        const qint64 rows = bareCursorLoop([&nulls](const PGresult *r, int row, int col) {
            nulls += bareValue(r, row, col).isNull() ? 1 : 0;
        });
        state.counters["cpu_ms"] = double(threadCpuNs() - cpu) / 1e6;
        benchmark::DoNotOptimize(nulls);
        if (rows != kRows)
            state.SkipWithError("wrong row count");
    }
}

// All rows through the dataset, then every value read.
void BM_DataSetFetchAllReadEach(benchmark::State &state)
{
    for (auto _ : state) {
        const qint64 cpu = threadCpuNs();
        DataSet ds(g_session.get(), QString::fromLatin1(kGenerated));
        ds.setFetchOnDemand(false);
        ds.open();
        const int rows = ds.rowCount(), cols = ds.fieldCount();
        qint64 nulls = 0;
        for (int i = 0; i < rows; ++i)
            for (int c = 0; c < cols; ++c)
                nulls += ds.valueAt(i, c).isNull() ? 1 : 0;
        state.counters["cpu_ms"] = double(threadCpuNs() - cpu) / 1e6;
        benchmark::DoNotOptimize(nulls);
        if (rows != kRows)
            state.SkipWithError("wrong row count");
        state.PauseTiming();
        ds.close();
        state.ResumeTiming();
    }
}

// Runs psql with one \copy to /dev/null; false when psql failed.
bool psqlCopy(const QString &query)
{
    QProcess psql;
    psql.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                QStringLiteral("\\copy (%1) to /dev/null").arg(query)});
    return psql.waitForFinished(-1) && psql.exitStatus() == QProcess::NormalExit &&
           psql.exitCode() == 0;
}

// The server's floor: psql copying the same rows to /dev/null.
void BM_CopyFetchAll(benchmark::State &state)
{
    for (auto _ : state)
        if (!psqlCopy(QString::fromLatin1(kGenerated)))
            state.SkipWithError("psql \\copy failed");
}

// psql's own start-up, logon and one row: taken off the floor's side.
void BM_CopyStartUp(benchmark::State &state)
{
    for (auto _ : state)
        if (!psqlCopy(QStringLiteral("select 1")))
            state.SkipWithError("psql \\copy failed");
}

// A small dataset opened and read whole, as a viewer opens its datasets
// (over a text of the code's own: `onlyReads`), or over a text nobody
// vouches for.
void openSmall(benchmark::State &state, bool onlyReads)
{
    const QString sql = QString::fromLatin1(kSmall);
    const quint64 before = g_session->roundTripCount();
    for (auto _ : state) {
        DataSet ds(g_session.get(), sql);
        ds.setFetchOnDemand(false);
        ds.setSqlOnlyReads(onlyReads);
        ds.open();
        if (ds.rowCount() != kSmallRows || g_session->inTransaction())
            state.SkipWithError("wrong rows, or the read transaction is still open");
        benchmark::DoNotOptimize(ds.valueAt(kSmallRows - 1, 0));
    }
    state.counters["round_trips"] =
        double(g_session->roundTripCount() - before) / double(state.iterations());
}

void BM_DataSetOpenSmall(benchmark::State &state)
{
    openSmall(state, true);
}

void BM_DataSetOpenSmallNotVouched(benchmark::State &state)
{
    openSmall(state, false);
}

// The same rows by a plain SELECT on the same session.
void BM_SessionSelectSmall(benchmark::State &state)
{
    SqlStatement st{QString::fromLatin1(kSmall)};
    st.setResultFormat(ResultFormat::Text);
    const quint64 before = g_session->roundTripCount();
    for (auto _ : state) {
        const PgResult r = g_session->execute(st);
        if (r.rowCount() != kSmallRows)
            state.SkipWithError("wrong rows");
        benchmark::DoNotOptimize(r.raw(kSmallRows - 1, 0));
    }
    state.counters["round_trips"] =
        double(g_session->roundTripCount() - before) / double(state.iterations());
}

// And by bare libpq (one PQexec: one round trip).
void BM_BareSelectSmall(benchmark::State &state)
{
    for (auto _ : state) {
        Result r(PQexec(g_bare.get(), kSmall));
        if (PQntuples(r.get()) != kSmallRows)
            state.SkipWithError("wrong rows");
        benchmark::DoNotOptimize(PQgetvalue(r.get(), kSmallRows - 1, 0));
    }
}

void BM_BareFirst100(benchmark::State &state)
{
    // One round trip: the simple query protocol answers the last statement's rows.
    // The cursor is held and its transaction's commit sent without waiting
    // for it, as the dataset does (on a worker): a client that scrolls later
    // must not keep its read transaction open until then.
    const std::string first =
        std::string("begin; declare bare_first no scroll cursor with hold for select * from ") +
        kTable + "; fetch forward 100 from bare_first";
    for (auto _ : state) {
        const long faults = threadFaults();
        const qint64 cpu = threadCpuNs();
        Result r(PQexec(g_bare.get(), first.c_str()));
        if (PQntuples(r.get()) != 100)
            state.SkipWithError("no first rows");
        benchmark::DoNotOptimize(PQgetvalue(r.get(), 99, 0));
        if (!PQsendQuery(g_bare.get(), "commit"))
            state.SkipWithError("commit not sent");
        state.counters["cpu_us"] = double(threadCpuNs() - cpu) / 1e3;
        state.counters["faults"] = double(threadFaults() - faults);
        state.PauseTiming();
        while (PGresult *done = PQgetResult(g_bare.get()))
            PQclear(done);
        exec("close bare_first");
        state.ResumeTiming();
    }
}

void BM_DataSetFirst100(benchmark::State &state)
{
    const QString sql = QStringLiteral("select * from %1").arg(QLatin1String(kTable));
    for (auto _ : state) {
        const long faults = threadFaults();
        const qint64 cpu = threadCpuNs();
        const quint64 trips = g_session->roundTripCount();
        DataSet ds(g_session.get(), sql);
        ds.setFetchBatchSize(100);
        ds.open();
        if (ds.rowCount() != 100)
            state.SkipWithError("no first rows");
        benchmark::DoNotOptimize(ds.valueAt(99, 0));
        // The event loop's next pass, as a window returns to it: the short
        // read transaction is released there (its commit handed to a worker).
        QCoreApplication::processEvents();
        state.counters["cpu_us"] = double(threadCpuNs() - cpu) / 1e3;
        state.counters["faults"] = double(threadFaults() - faults);
        state.counters["round_trips"] = double(g_session->roundTripCount() - trips);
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
        ds.fetchMore(); // the batch the worker read before the commit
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
BENCHMARK(BM_BareFetchAllReadEach)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kAllRepetitions);
BENCHMARK(BM_DataSetFetchAllReadEach)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kAllRepetitions);
BENCHMARK(BM_CopyFetchAll)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kAllRepetitions);
BENCHMARK(BM_CopyStartUp)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kAllRepetitions);
BENCHMARK(BM_DataSetOpenSmall)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kSmallIterations)
    ->Repetitions(kSmallRepetitions);
BENCHMARK(BM_DataSetOpenSmallNotVouched)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kSmallIterations)
    ->Repetitions(kSmallRepetitions);
BENCHMARK(BM_SessionSelectSmall)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kSmallIterations)
    ->Repetitions(kSmallRepetitions);
BENCHMARK(BM_BareSelectSmall)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kSmallIterations)
    ->Repetitions(kSmallRepetitions);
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
    kav::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_session.reset();
    exec((std::string("drop table if exists ") + kTable).c_str());

    auto t = [&](const char *name) { return reporter.time(name); };
    const auto line = [&](const char *what, const char *system, const char *baseline,
                          const char *target) {
        const std::string r = reporter.ratio(system, baseline);
        if (!r.empty())
            std::printf("%s: %s (target %s)\n", what, r.c_str(), target);
    };
    line("small dataset open (50 rows, all fetched) against a SELECT of the same rows on the "
         "same session",
         "BM_DataSetOpenSmall", "BM_SessionSelectSmall", "<= 1.30");
    line("  the same against bare libpq's SELECT", "BM_DataSetOpenSmall", "BM_BareSelectSmall",
         "none");
    if (reporter.repetitions("BM_DataSetOpenSmall") > 0)
        std::printf("  round trips per open: dataset %.1f, session SELECT %.1f, bare libpq 1\n",
                    reporter.counterMedian("BM_DataSetOpenSmall", "round_trips"),
                    reporter.counterMedian("BM_SessionSelectSmall", "round_trips"));
    line("  a text nobody vouches for (asked before the commit) against the same SELECT",
         "BM_DataSetOpenSmallNotVouched", "BM_SessionSelectSmall", "none");
    if (reporter.repetitions("BM_DataSetOpenSmallNotVouched") > 0)
        std::printf("  round trips per open of a text nobody vouches for: %.1f (target 1)\n",
                    reporter.counterMedian("BM_DataSetOpenSmallNotVouched", "round_trips"));
    if (t("BM_CopyFetchAll") > 0 && t("BM_CopyStartUp") > 0 && t("BM_DataSetFetchAll") > 0) {
        const double floor = t("BM_CopyFetchAll") - t("BM_CopyStartUp");
        std::printf("all rows of 1,000,000 x 10 against psql's \\copy to /dev/null: %.2fx "
                    "(psql's start-up of %.0f ms taken off; %.2fx with it) (target <= 1.50); "
                    "medians of %d runs; middle half %.0f%% / %.0f%%\n",
                    t("BM_DataSetFetchAll") / floor, t("BM_CopyStartUp"),
                    t("BM_DataSetFetchAll") / t("BM_CopyFetchAll"),
                    reporter.repetitions("BM_DataSetFetchAll"),
                    100 * reporter.spread("BM_DataSetFetchAll"),
                    100 * reporter.spread("BM_CopyFetchAll"));
    }
    if (t("BM_BareFetchAll") > 0 && t("BM_DataSetFetchAll") > 0)
        std::printf("all rows of 1,000,000 x 10: the dataset reads at %.2f of the bare libpq rate "
                    "(target >= 0.70); dataset/bare %s\n",
                    t("BM_BareFetchAll") / t("BM_DataSetFetchAll"),
                    reporter.ratio("BM_DataSetFetchAll", "BM_BareFetchAll").c_str());
    if (t("BM_BareFetchAllReadEach") > 0 && t("BM_DataSetFetchAllReadEach") > 0) {
        const double dataSetCpu = reporter.counterMedian("BM_DataSetFetchAllReadEach", "cpu_ms");
        const double bareCpu = reporter.counterMedian("BM_BareFetchAllReadEach", "cpu_ms");
        std::printf("all rows of 1,000,000 x 10 with every value read, against a bare libpq loop "
                    "reading every value as a typed value: %s; this thread's CPU time: dataset "
                    "%.0f ms, bare %.0f ms: %.2fx (target <= 1.50)\n",
                    reporter.ratio("BM_DataSetFetchAllReadEach", "BM_BareFetchAllReadEach").c_str(),
                    dataSetCpu, bareCpu, bareCpu > 0 ? dataSetCpu / bareCpu : 0.0);
    }
    if (g_rowDataBytes > 0 && g_dataSetBytes > 0)
        std::printf("rows held in %.0f MB for %.0f MB of row data: %.2fx (target <= 2.00)\n",
                    g_dataSetBytes / 1e6, g_rowDataBytes / 1e6, g_dataSetBytes / g_rowDataBytes);
    if (t("BM_BareFirst100") > 0 && t("BM_DataSetFirst100") > 0) {
        std::printf("first 100 of 1,000,000 rows on demand: %s (target <= 1.50)\n",
                    reporter.ratio("BM_DataSetFirst100", "BM_BareFirst100").c_str());
        // Where the time goes: the client's own CPU on each side, and the
        // dataset's round trips before the GUI thread is free (the bare
        // cursor makes one: BEGIN, DECLARE and FETCH together).
        std::printf("  this thread's CPU time: dataset %.0f us, bare %.0f us (%.2fx, target "
                    "<= 1.50); page faults: dataset %.0f, bare %.0f; round trips: dataset %.0f "
                    "(its commit goes on a worker), bare 1\n",
                    reporter.counterMedian("BM_DataSetFirst100", "cpu_us"),
                    reporter.counterMedian("BM_BareFirst100", "cpu_us"),
                    reporter.counterMedian("BM_DataSetFirst100", "cpu_us") /
                        std::max(1.0, reporter.counterMedian("BM_BareFirst100", "cpu_us")),
                    reporter.counterMedian("BM_DataSetFirst100", "faults"),
                    reporter.counterMedian("BM_BareFirst100", "faults"),
                    reporter.counterMedian("BM_DataSetFirst100", "round_trips"));
    }
    if (t("BM_BareNext100") > 0 && t("BM_DataSetNext100") > 0)
        std::printf("first and next 100 at once (the next 100 read ahead of the held cursor's "
                    "commit): %.1f ms, %s (no target)\n",
                    t("BM_DataSetNext100") / 1000,
                    reporter.ratio("BM_DataSetNext100", "BM_BareNext100").c_str());
    return 0;
}
