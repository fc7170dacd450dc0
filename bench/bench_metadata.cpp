// Loading the metadata model against running the loader's own statements in
// a bare libpq loop, side by side on one server (target: the model takes at
// most twice the bare time):
//  - the demo metadata (application -1);
//  - a generated application of 1,000 tables x 20 fields x 3 foreign keys
//    (bench/metadata_generator.sql, made at the start and removed at the end).
// The statements of the bare loop are those the loader sent, taken from the
// access layer's trace during one load, with the same parameters, prepared
// once (the layer keeps its statements prepared too); the loop reads every
// value of every row, as the loader does (KAV_BENCH_SHOW_STATEMENTS=1 prints
// the statements), on a fresh connection of its own, and in binary where the
// layer asks for binary rows (images). Both sides are timed
// whole and the same way (see BenchSupport.h): medians of repeated,
// interleaved runs of wall-clock time, with this process's CPU time beside
// them. A second bare side sends the same statements in one round trip, as
// the load sends its reads.
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE: a database loaded from db/); without one the program says so.
#include "Lib/DBServices/L1DOA.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

constexpr int kGeneratedApp = 9000;

using kav::bench::Conn;
using kav::bench::CpuRatioReporter;
using kav::bench::Result;

// The generated application is made and removed on a connection of its own,
// and the bare side runs on a fresh one, as the load's session is. A backend
// that has just made 20,000 rows, their keys and statistics has freed large
// blocks, and glibc's malloc then raises its mmap and trim thresholds for the
// rest of the backend's life: its later sorts reuse memory the load's fresh
// backend must map and fault in anew on every read. Timed on the connection
// that made the application, the bare loop read the 20,000 fields in about
// half the time a fresh backend takes.
Conn g_setup;
Conn g_bare;
IKAVDatabaseConnectionPtr g_connection;

// One statement as the loader sent it.
struct Statement
{
    std::string sql;
    std::vector<std::string> params;
    std::string prepared; // the bare side's name for it
    int resultFormat = 0; // binary where a column is bytea, as the layer asks
};
std::map<int, std::vector<Statement>> g_statements; // by application id
std::vector<Statement> *g_capture = nullptr;

void capture(const StatementTrace &trace)
{
    if (!g_capture)
        return;
    Statement s;
    s.sql = trace.sql.toStdString();
    for (const QString &p : trace.params)
        s.params.push_back(p.section(QLatin1Char('='), 1, -1).toStdString());
    if (std::getenv("KAV_BENCH_SHOW_STATEMENTS"))
        std::printf("  %s\n", s.sql.c_str());
    g_capture->push_back(std::move(s));
}

std::shared_ptr<TKAVMetaData> loadModel(int app)
{
    auto model = TKAVMetaData::Create();
    model->SetNoticeHandler([](const QString &) {});
    model->BuildFromDatabaseConnection(g_connection, app);
    return model;
}

// Each statement prepared once, as the layer keeps its statements prepared
// across loads, and its rows asked for in binary where it has images, as the
// layer asks: both sides then run the same plans and move the same bytes.
void prepareBare(int app, std::vector<Statement> &statements)
{
    int n = 0;
    for (Statement &s : statements) {
        s.prepared = "bench_md_" + std::to_string(app < 0 ? 0 : app) + "_" + std::to_string(++n);
        Result r(PQprepare(g_bare.get(), s.prepared.c_str(), s.sql.c_str(), int(s.params.size()),
                           nullptr));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            std::printf("bench_metadata: %s", PQresultErrorMessage(r.get()));
        Result described(PQdescribePrepared(g_bare.get(), s.prepared.c_str()));
        for (int c = 0; c < PQnfields(described.get()); ++c)
            if (PQftype(described.get(), c) == 17) // bytea: images travel as they are
                s.resultFormat = 1;
    }
}

std::vector<const char *> paramsOf(const Statement &s)
{
    std::vector<const char *> params;
    for (const std::string &p : s.params)
        params.push_back(p.c_str());
    return params;
}

// Reads every value of every row, as the loader does; false (and the
// benchmark stopped) when the statement failed.
bool readEvery(const PGresult *r, long long &values, benchmark::State &state)
{
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        state.SkipWithError(PQresultErrorMessage(r));
        return false;
    }
    const int rows = PQntuples(r);
    const int cols = PQnfields(r);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
            values += PQgetlength(r, row, col) + (PQgetisnull(r, row, col) ? 1 : 0);
    return true;
}

void runBare(const std::vector<Statement> &statements, benchmark::State &state)
{
    long long values = 0;
    for (const Statement &s : statements) {
        const std::vector<const char *> params = paramsOf(s);
        Result r(PQexecPrepared(g_bare.get(), s.prepared.c_str(), int(params.size()), params.data(),
                                nullptr, nullptr, s.resultFormat));
        if (!readEvery(r.get(), values, state))
            return;
    }
    benchmark::DoNotOptimize(values);
}

// The same statements sent at once, in one round trip (libpq's pipeline):
// what the load does with its reads, so the two sides wait the same.
void runBarePipelined(const std::vector<Statement> &statements, benchmark::State &state)
{
    PGconn *c = g_bare.get();
    PQenterPipelineMode(c);
    for (const Statement &s : statements) {
        const std::vector<const char *> params = paramsOf(s);
        PQsendQueryPrepared(c, s.prepared.c_str(), int(params.size()), params.data(), nullptr,
                            nullptr, s.resultFormat);
        PQpipelineSync(c);
    }
    long long values = 0;
    for (size_t i = 0; i < statements.size(); ++i) {
        Result r(PQgetResult(c));
        const bool ok = readEvery(r.get(), values, state);
        PQgetResult(c); // the end of the query (no result), then its sync
        Result sync(PQgetResult(c));
        if (!ok)
            break;
    }
    PQexitPipelineMode(c);
    benchmark::DoNotOptimize(values);
}

// A model and the process-wide symbols it loaded, gone.
void destroy(std::shared_ptr<TKAVMetaData> &model)
{
    model.reset();
    KavSetGraphicSymbolProvider(nullptr);
}

// The load is what a user waits for when logging on. The model lives until
// the program ends (the meta controller loads it once), so its destruction,
// with the graphic symbols it made the process's, is not part of that wait:
// it is timed on its own below.
void timeLoad(int app, benchmark::State &state)
{
    for (auto _ : state) {
        std::shared_ptr<TKAVMetaData> model = loadModel(app);
        benchmark::DoNotOptimize(model->GetTableCount());
        state.PauseTiming();
        destroy(model);
        state.ResumeTiming();
    }
}

void timeDestruction(int app, benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<TKAVMetaData> model = loadModel(app);
        state.ResumeTiming();
        destroy(model);
    }
}

void BM_ModelDemo(benchmark::State &state)
{
    timeLoad(-1, state);
}

void BM_BareDemo(benchmark::State &state)
{
    for (auto _ : state)
        runBare(g_statements[-1], state);
}

void BM_ModelGenerated(benchmark::State &state)
{
    timeLoad(kGeneratedApp, state);
}

void BM_DestroyGenerated(benchmark::State &state)
{
    timeDestruction(kGeneratedApp, state);
}

void BM_BareGenerated(benchmark::State &state)
{
    for (auto _ : state)
        runBare(g_statements[kGeneratedApp], state);
}

void BM_BarePipelinedDemo(benchmark::State &state)
{
    for (auto _ : state)
        runBarePipelined(g_statements[-1], state);
}

void BM_BarePipelinedGenerated(benchmark::State &state)
{
    for (auto _ : state)
        runBarePipelined(g_statements[kGeneratedApp], state);
}

BENCHMARK(BM_BareDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePipelinedDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePipelinedGenerated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGenerated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelGenerated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestroyGenerated)->Unit(benchmark::kMillisecond);

bool exec(PGconn *c, const QByteArray &sql)
{
    Result r(PQexec(c, sql.constData()));
    const auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        std::printf("bench_metadata: %s\n", PQresultErrorMessage(r.get()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kav::bench::connectBare(g_setup, "bench_metadata"))
        return 0;
    QFile generator(QStringLiteral(KAV_BENCH_DIR "/metadata_generator.sql"));
    if (!generator.open(QIODevice::ReadOnly)) {
        std::printf("bench_metadata: cannot read %s\n", qPrintable(generator.fileName()));
        return 1;
    }
    if (!exec(g_setup.get(), generator.readAll()) ||
        !exec(g_setup.get(),
              QByteArrayLiteral("select pg_temp.kav_bench_metadata(9000, 1000, 20, 3)")))
        return 1;
    if (!kav::bench::connectBare(g_bare, "bench_metadata"))
        return 1;

    int status = 0;
    try {
        auto *session = new PgSession(LogonData{});
        session->setModuleName(QStringLiteral("bench_metadata"));
        g_connection = TKAVDatabaseConnection::Create(session, true);
        session->connect();

        // A second load of each takes the statements for the bare loop: what
        // the first load asks only once per session (the server's routines,
        // say) the timed loads do not ask either.
        for (const int app : {-1, kGeneratedApp})
            loadModel(app);
        setStatementTraceSink(&capture);
        for (const int app : {-1, kGeneratedApp}) {
            g_capture = &g_statements[app];
            const quint64 trips = session->roundTripCount();
            auto model = loadModel(app);
            std::printf(
                "application %d: %d tables, %d foreign keys, %d statements in %d round trips\n",
                app, model->GetTableCount(), model->GetForeignKeyCount(),
                int(g_statements[app].size()), int(session->roundTripCount() - trips));
        }
        g_capture = nullptr;
        setStatementTraceSink(nullptr);
        for (auto &[app, statements] : g_statements)
            prepareBare(app, statements);

        kav::bench::initialize(&argc, argv);
        CpuRatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();

        const auto print = [&](const char *what, const char *model, const char *bare) {
            const std::string ratio = reporter.ratio(model, bare);
            if (ratio.empty())
                return;
            std::printf("%s: %s; CPU of this process %.2f ms / %.2f ms (%.2fx)\n", what,
                        ratio.c_str(), reporter.cpuMedian(model), reporter.cpuMedian(bare),
                        reporter.cpuMedian(bare) > 0
                            ? reporter.cpuMedian(model) / reporter.cpuMedian(bare)
                            : 0.0);
        };
        print("demo metadata, the model / the bare libpq loop (target <= 2.00)", "BM_ModelDemo",
              "BM_BareDemo");
        print("demo metadata, the model / the bare libpq pipeline", "BM_ModelDemo",
              "BM_BarePipelinedDemo");
        print("1,000 tables x 20 fields x 3 keys, the model / the bare libpq loop (target <= 2.00)",
              "BM_ModelGenerated", "BM_BareGenerated");
        print("1,000 tables x 20 fields x 3 keys, the model / the bare libpq pipeline",
              "BM_ModelGenerated", "BM_BarePipelinedGenerated");
        print("1,000 tables x 20 fields x 3 keys, destroying the model / the bare libpq loop",
              "BM_DestroyGenerated", "BM_BareGenerated");
    } catch (const std::exception &e) {
        std::printf("bench_metadata: %s\n", e.what());
        status = 1;
    }
    g_connection.reset();
    exec(g_setup.get(), QByteArrayLiteral("select pg_temp.kav_bench_metadata_drop(9000)"));
    return status;
}
