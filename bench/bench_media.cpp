// Uploading a 50 MB file (no picture, so no stamp) through the whole photo
// upload (new media file, server file written in 1 MiB blocks by the media
// package, connect, image load, commit) against a bare libpq loop that writes
// the same file in the same blocks to a new large object in one transaction,
// each block sent as the system sends it: a binary parameter of lo_put.
// (libpq's lo_write is no fair floor: it goes by the fast-path protocol, where
// the server copies every block three times into fresh memory before writing
// it, and spends about three times the system's CPU.)
// Target: the upload reaches >= 0.70 of the bare rate. Then the peak memory
// of uploads of 50 MB and of 200 MB: equal within a few blocks (the file is
// never whole in memory).
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE: a database loaded from db/); without one the program says so
// and exits.
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;

constexpr qint64 kMB = 1024 * 1024;

Conn g_bare;
PgSession *g_session = nullptr; // the system's, inside g_services
long g_bareTrips = 0;           // calls sent on g_bare
std::shared_ptr<TKAVDOADBServices> g_services;
std::unique_ptr<TKavMetaData_Table> g_table;
std::unique_ptr<QTemporaryDir> g_folder;
QString g_card;

// Bytes that no picture reader takes.
void makeFile(const QString &path, qint64 megabytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray block(kMB, Qt::Uninitialized);
    for (qint64 i = 0; i < kMB; ++i)
        block[i] = char((i * 31 + i / 4093) & 0xff);
    block[0] = 'x';
    for (qint64 i = 0; i < megabytes; ++i)
        f.write(block);
}

QString fileOf(int megabytes)
{
    return g_folder->filePath(QStringLiteral("fil%1").arg(megabytes));
}

qlonglong systemUpload(const QString &path)
{
    return UploadFileToNewMediaFile(path, g_services, g_table.get(), g_card, QString(), true);
}

void dropMediaFile(qlonglong id)
{
    const std::string sql =
        "delete from kav_felles.media_fil where mediafil_id = " + std::to_string(id);
    kav::bench::bareExec(g_bare.get(), sql, "bench_media");
}

// The bare loop: one transaction, a new large object, the file in 1 MiB
// blocks, each put at its offset.
Oid bareUpload(const QString &path)
{
    PGconn *c = g_bare.get();
    Result(PQexec(c, "begin"));
    Result made(PQexec(c, "select lo_create(0)"));
    const std::string oid = PQntuples(made.get()) == 1 ? PQgetvalue(made.get(), 0, 0) : "0";
    g_bareTrips += 2;
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QByteArray block(kMB, Qt::Uninitialized);
    for (qint64 offset = 0;;) {
        const qint64 n = f.read(block.data(), kMB);
        if (n <= 0)
            break;
        const std::string at = std::to_string(offset);
        const char *values[] = {oid.c_str(), at.c_str(), block.constData()};
        const int lengths[] = {0, 0, int(n)};
        const int formats[] = {0, 0, 1};
        ++g_bareTrips;
        Result put(PQexecParams(c, "select lo_put($1::oid, $2::bigint, $3::bytea)", 3, nullptr,
                                values, lengths, formats, 0));
        if (PQresultStatus(put.get()) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "bench_media: %s", PQerrorMessage(c));
            break;
        }
        offset += n;
    }
    Result(PQexec(c, "commit"));
    ++g_bareTrips;
    return Oid(std::stoul(oid));
}

// Beside the wall clock, per upload: this thread's CPU, the server process's
// CPU and the round trips, as counters (cpu_us, server_cpu_us, round_trips).
class SideCounters
{
public:
    SideCounters(int pid, const long *trips)
        : m_pid(pid), m_trips(trips), m_cpu(kav::bench::threadCpuNs()),
          m_server(kav::bench::backendCpuNs(pid)), m_startTrips(*trips)
    {}
    void store(benchmark::State &state) const
    {
        state.counters["cpu_us"] = double(kav::bench::threadCpuNs() - m_cpu) / 1e3;
        state.counters["server_cpu_us"] = double(kav::bench::backendCpuNs(m_pid) - m_server) / 1e3;
        state.counters["round_trips"] = double(*m_trips - m_startTrips);
    }

private:
    int m_pid;
    const long *m_trips;
    long long m_cpu, m_server;
    long m_startTrips;
};

long g_systemTrips = 0;

void BM_BareUpload50MB(benchmark::State &state)
{
    for (auto _ : state) {
        const SideCounters counters(PQbackendPID(g_bare.get()), &g_bareTrips);
        const Oid oid = bareUpload(fileOf(50));
        state.PauseTiming();
        counters.store(state);
        lo_unlink(g_bare.get(), oid);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 50 * kMB);
}

void BM_SystemUpload50MB(benchmark::State &state)
{
    for (auto _ : state) {
        qlonglong id = 0;
        g_systemTrips = long(g_session->roundTripCount());
        const SideCounters counters(g_session->backendPid(), &g_systemTrips);
        try {
            id = systemUpload(fileOf(50));
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
        state.PauseTiming();
        g_systemTrips = long(g_session->roundTripCount());
        counters.store(state);
        dropMediaFile(id);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 50 * kMB);
}

BENCHMARK(BM_BareUpload50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemUpload50MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kav::bench::connectBare(g_bare, "bench_media"))
        return 0;
    g_folder = std::make_unique<QTemporaryDir>();
    try {
        auto *session = new PgSession(LogonData{});
        session->setModuleName(QStringLiteral("bench_media"));
        session->connect();
        g_session = session;
        g_services = TKAVDOADBServices::Create(session, true);
        g_table = std::make_unique<TKavMetaData_Table>(nullptr, QStringLiteral("FOTOARK"));
        g_table->SetTableID(531);
        g_table->SetSchema(QStringLiteral("KAV_KVIMFOTOADM"));
        g_card = g_services->SelectString(
            SqlStatement(QStringLiteral("insert into kav_kvimfotoadm.fotoark (annen_arkivident) "
                                        "values ('bench_media') returning fotoark_id"))
                .setTransactionUse(TransactionUse::Writes),
            QString());
        g_services->Commit();
        std::printf("bench_media: writing files of 50 MB and 200 MB ...\n");
        std::fflush(stdout);
        makeFile(fileOf(50), 50);
        makeFile(fileOf(200), 200);
    } catch (const std::exception &e) {
        std::printf("bench_media: %s\n", e.what());
        return 1;
    }

    // Measured first, in a fresh heap, each after giving freed memory back.
    qlonglong id50 = 0, id200 = 0;
    const long m50 =
        kav::bench::peakGrowthKb([&] { id50 = systemUpload(fileOf(50)); }, "bench_media");
    const long m200 =
        kav::bench::peakGrowthKb([&] { id200 = systemUpload(fileOf(200)); }, "bench_media");
    dropMediaFile(id50);
    dropMediaFile(id200);
    std::printf("peak memory above the start: upload of 50 MB %.1f MB, of 200 MB %.1f MB "
                "(equal within a few 1 MiB blocks)\n",
                m50 / 1024.0, m200 / 1024.0);

    kav::bench::initialize(&argc, argv);
    kav::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const std::string ratio = reporter.ratio("BM_BareUpload50MB", "BM_SystemUpload50MB");
    if (!ratio.empty()) {
        std::printf("50 MB upload, bare libpq time / system time = the upload's share of the "
                    "bare rate (target >= 0.70): %s\n",
                    ratio.c_str());
        const auto median = [&](const char *name, const char *counter) {
            return reporter.counterMedian(name, counter);
        };
        std::printf("  system / bare: client thread CPU %.1f / %.1f ms; server process CPU "
                    "%.1f / %.1f ms; round trips %.0f / %.0f\n",
                    median("BM_SystemUpload50MB", "cpu_us") / 1e3,
                    median("BM_BareUpload50MB", "cpu_us") / 1e3,
                    median("BM_SystemUpload50MB", "server_cpu_us") / 1e3,
                    median("BM_BareUpload50MB", "server_cpu_us") / 1e3,
                    median("BM_SystemUpload50MB", "round_trips"),
                    median("BM_BareUpload50MB", "round_trips"));
    }

    const std::string drop =
        "delete from kav_kvimfotoadm.fotoark where fotoark_id = " + g_card.toStdString();
    kav::bench::bareExec(g_bare.get(), drop, "bench_media");
    g_services.reset();
    return 0;
}
