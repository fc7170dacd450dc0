// The PostgreSQL layer against bare libpq, side by side on one server:
//  - a small scalar select, prepared once and run N times, against the layer's
//    statement outside a transaction (target <= 1.1x) and inside one with the
//    statement-level savepoint (target <= 1.5x);
//  - reading a 10 MB bytea (target: the layer reaches >= 0.8 of the bare rate).
// Each side is timed the same way (see BenchSupport.h): medians of repeated,
// interleaved runs of wall-clock time.
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE); without one the program says so and exits.
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>

#include <libpq-fe.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

constexpr int kBlobSize = 10 * 1024 * 1024;
const char *const kScalarPg = "select $1::int + 1";
// As the system's code writes its statements: a QString made at compile time.
QString scalarOracle()
{
    return QStringLiteral("select :a::int + 1");
}
const char *const kBlobSql = "select data from pg_temp.kav_bench_blob";

using kav::bench::Conn;
using kav::bench::RatioReporter;
using kav::bench::Result;

Conn g_bare;
std::unique_ptr<PgSession> g_session;

// The same 10 MB (incompressible, stored uncompressed) in a temporary table
// of each connection.
const char *const kMakeBlob[] = {
    "create temporary table kav_bench_blob (data bytea)",
    "alter table kav_bench_blob alter column data set storage external",
    "insert into kav_bench_blob select string_agg(decode(md5(i::text), 'hex'), '') "
    "from generate_series(1, 10 * 1024 * 1024 / 16) i",
};

void BM_BareScalar(benchmark::State &state)
{
    PGconn *c = g_bare.get();
    Result prep(PQprepare(c, "bench_scalar", kScalarPg, 1, nullptr));
    int i = 0;
    for (auto _ : state) {
        const std::string v = std::to_string(++i);
        const char *values[] = {v.c_str()};
        Result r(PQexecPrepared(c, "bench_scalar", 1, values, nullptr, nullptr, 0));
        benchmark::DoNotOptimize(atoi(PQgetvalue(r.get(), 0, 0)));
    }
    Result(PQexec(c, "deallocate bench_scalar"));
}

void BM_LayerScalarOutsideTransaction(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        SqlStatement st(scalarOracle());
        st.bind(QStringLiteral("a"), ++i);
        benchmark::DoNotOptimize(g_session->execute(st).scalar().toInt());
    }
}

void BM_LayerScalarInTransaction(benchmark::State &state)
{
    g_session->beginTransaction();
    int i = 0;
    for (auto _ : state) {
        SqlStatement st(scalarOracle());
        st.bind(QStringLiteral("a"), ++i);
        benchmark::DoNotOptimize(g_session->execute(st).scalar().toInt());
    }
    g_session->rollback();
}

// The same two statements alternating in one loop, each timed alone (which
// goes first alternates too): on a machine shared with other work both sides
// meet the same moments, and the median statement of each side is compared.
// Reported as counters: each side's median in ns and their ratio.
void BM_ScalarSideBySide(benchmark::State &state, bool inTransaction)
{
    PGconn *c = g_bare.get();
    Result prep(PQprepare(c, "bench_scalar_pair", kScalarPg, 1, nullptr));
    if (inTransaction)
        g_session->beginTransaction();
    std::vector<double> bare, layer;
    bare.reserve(1 << 16);
    layer.reserve(1 << 16);
    using Clock = std::chrono::steady_clock;
    int i = 0;
    for (auto _ : state) {
        ++i;
        const auto runBare = [&] {
            const auto t = Clock::now();
            const std::string v = std::to_string(i);
            const char *values[] = {v.c_str()};
            Result r(PQexecPrepared(c, "bench_scalar_pair", 1, values, nullptr, nullptr, 0));
            benchmark::DoNotOptimize(atoi(PQgetvalue(r.get(), 0, 0)));
            bare.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t).count());
        };
        const auto runLayer = [&] {
            const auto t = Clock::now();
            SqlStatement st(scalarOracle());
            st.bind(QStringLiteral("a"), i);
            benchmark::DoNotOptimize(g_session->execute(st).scalar().toInt());
            layer.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t).count());
        };
        if (i % 2) {
            runBare();
            runLayer();
        } else {
            runLayer();
            runBare();
        }
    }
    if (inTransaction)
        g_session->rollback();
    Result(PQexec(c, "deallocate bench_scalar_pair"));
    const double b = kav::bench::median(bare), l = kav::bench::median(layer);
    state.counters["bare_ns"] = b;
    state.counters["layer_ns"] = l;
    state.counters["ratio"] = b > 0 ? l / b : 0;
}

void BM_BareBlob(benchmark::State &state)
{
    for (auto _ : state) {
        Result r(PQexecParams(g_bare.get(), kBlobSql, 0, nullptr, nullptr, nullptr, nullptr, 1));
        // What a program does with it: keep the bytes.
        QByteArray bytes(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0));
        if (bytes.size() != kBlobSize)
            state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(bytes.size());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kBlobSize));
}

void BM_LayerBlob(benchmark::State &state)
{
    for (auto _ : state) {
        const PgResult r = g_session->execute(QString::fromLatin1(kBlobSql));
        const QByteArray bytes = r.value(0, 0).toByteArray();
        if (bytes.size() != kBlobSize)
            state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(bytes.size());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kBlobSize));
}

BENCHMARK(BM_BareScalar);
BENCHMARK(BM_LayerScalarOutsideTransaction);
BENCHMARK(BM_LayerScalarInTransaction);
BENCHMARK_CAPTURE(BM_ScalarSideBySide, outside, false);
BENCHMARK_CAPTURE(BM_ScalarSideBySide, inside, true);
BENCHMARK(BM_BareBlob)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerBlob)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Keep 10 MB blocks on the heap: otherwise each run pays for fresh pages
    // from the kernel, and that cost (large in some sandboxes) hides what is measured.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    if (!kav::bench::connectBare(g_bare, "bench_platform"))
        return 0;
    try {
        g_session = std::make_unique<PgSession>(LogonData{});
        g_session->setModuleName(QStringLiteral("bench_platform"));
        g_session->connect();
        for (const char *sql : kMakeBlob)
            g_session->execute(QString::fromLatin1(sql));
        g_session->commit();
    } catch (const std::exception &e) {
        std::printf("bench_platform: %s\n", e.what());
        return 1;
    }
    for (const char *sql : kMakeBlob)
        Result(PQexec(g_bare.get(), sql));

    kav::bench::initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto print = [](const char *what, const std::string &ratio) {
        if (!ratio.empty())
            std::printf("%s: %s\n", what, ratio.c_str());
    };
    print("scalar outside a transaction, layer / bare libpq (target <= 1.10)",
          reporter.ratio("BM_LayerScalarOutsideTransaction", "BM_BareScalar"));
    print("scalar inside a transaction with the statement savepoint, layer / bare libpq "
          "(target <= 1.50)",
          reporter.ratio("BM_LayerScalarInTransaction", "BM_BareScalar"));
    const auto paired = [&](const char *what, const std::string &name) {
        const double r = reporter.counterMedian(name, "ratio");
        if (r > 0)
            std::printf("%s: %.2fx (median over %d runs of the ratio of the median statements, "
                        "%.0f ns / %.0f ns)\n",
                        what, r, reporter.repetitions(name),
                        reporter.counterMedian(name, "layer_ns"),
                        reporter.counterMedian(name, "bare_ns"));
    };
    paired("scalar outside a transaction, alternating in one loop, layer / bare libpq (target "
           "<= 1.10)",
           "BM_ScalarSideBySide/outside");
    paired("scalar inside a transaction, alternating in one loop, layer / bare libpq (target "
           "<= 1.50)",
           "BM_ScalarSideBySide/inside");
    // As a rate: bare time over layer time.
    print("10 MB bytea read, bare libpq time / layer time = the layer's share of the bare rate "
          "(target >= 0.80)",
          reporter.ratio("BM_BareBlob", "BM_LayerBlob"));
    g_session.reset();
    return 0;
}
