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

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace kav;

namespace {

constexpr int kBlobSize = 10 * 1024 * 1024;
const char *const kScalarPg = "select $1::int + 1";
const char *const kScalarOracle = "select :a::int + 1";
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
        SqlStatement st(QString::fromLatin1(kScalarOracle));
        st.bind(QStringLiteral("a"), ++i);
        benchmark::DoNotOptimize(g_session->execute(st).scalar().toInt());
    }
}

void BM_LayerScalarInTransaction(benchmark::State &state)
{
    g_session->beginTransaction();
    int i = 0;
    for (auto _ : state) {
        SqlStatement st(QString::fromLatin1(kScalarOracle));
        st.bind(QStringLiteral("a"), ++i);
        benchmark::DoNotOptimize(g_session->execute(st).scalar().toInt());
    }
    g_session->rollback();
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
    // As a rate: bare time over layer time.
    print("10 MB bytea read, bare libpq time / layer time = the layer's share of the bare rate "
          "(target >= 0.80)",
          reporter.ratio("BM_BareBlob", "BM_LayerBlob"));
    g_session.reset();
    return 0;
}
