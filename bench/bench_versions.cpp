// Downloading a stored 50 MB program file (read in blocks from its large
// object, inflated, hashed with SHA-256, written and synced to a file in a
// temporary folder) against a bare libpq loop that reads the same compressed
// bytes as one bytea, inflates them, hashes them and writes and syncs them to
// a file in the same folder. Target: the download reaches >= 0.70 of the bare
// rate. Then the peak memory of a download of 10 MB and of 50 MB: it must not
// grow with the file (the bare loop holds the whole value).
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE); without one the program says so and exits.
#include "Applikasjon/Versions/KavModuleBinary.h"
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;

constexpr int kMB = 1024 * 1024;

Conn g_bare;
std::unique_ptr<PgSession> g_session;
std::unique_ptr<QTemporaryDir> g_folder;
TKavStoredBinary g_big, g_small;

// A program-like file: half of each 4 KB page random, half a repeated
// pattern, so zlib packs it to a bit over half.
void makeFile(const QString &path, int megabytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QRandomGenerator gen(17);
    QByteArray page(4096, Qt::Uninitialized);
    for (int i = 0; i < megabytes * 256; ++i) {
        for (int j = 0; j < 2048; ++j)
            page[j] = char(gen.generate() & 0xff);
        for (int j = 2048; j < 4096; ++j)
            page[j] = char("kav-program-code"[j % 16] + (i & 3));
        f.write(page);
    }
}

QString target()
{
    return g_folder->filePath(QStringLiteral("download"));
}

void systemDownload(const TKavStoredBinary &stored)
{
    const QByteArray path = QFile::encodeName(target());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    KavDownloadBinary(*g_session, stored, fd, QStringLiteral("bench"));
    ::close(fd);
    ::unlink(path.constData());
}

// The bare loop: the whole bytea in one result, then inflate, hash, write, sync.
bool bareDownload(const char *table, qint64 bytes)
{
    const std::string sql = std::string("select data from ") + table;
    Result r(PQexecParams(g_bare.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        return false;
    const QByteArray path = QFile::encodeName(target());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef *>(PQgetvalue(r.get(), 0, 0));
    z.avail_in = uInt(PQgetlength(r.get(), 0, 0));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> out(1 << 16);
    qint64 written = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t have = out.size() - z.avail_out;
        hash.addData(QByteArrayView(out.data(), qsizetype(have)));
        if (::write(fd, out.data(), have) != ssize_t(have))
            rc = Z_ERRNO;
        written += qint64(have);
    }
    inflateEnd(&z);
    ::fsync(fd);
    ::close(fd);
    ::unlink(path.constData());
    benchmark::DoNotOptimize(hash.result());
    return rc == Z_STREAM_END && written == bytes;
}

void BM_BareDownload50MB(benchmark::State &state)
{
    for (auto _ : state)
        if (!bareDownload("pg_temp.kav_bench_versions", g_big.bytes))
            state.SkipWithError("bare download failed");
    state.SetBytesProcessed(state.iterations() * g_big.bytes);
}

void BM_SystemDownload50MB(benchmark::State &state)
{
    for (auto _ : state)
        systemDownload(g_big);
    state.SetBytesProcessed(state.iterations() * g_big.bytes);
}

BENCHMARK(BM_BareDownload50MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemDownload50MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kav::bench::connectBare(g_bare, "bench_versions"))
        return 0;
    g_folder = std::make_unique<QTemporaryDir>();
    try {
        g_session = std::make_unique<PgSession>(LogonData{});
        g_session->setModuleName(QStringLiteral("bench_versions"));
        g_session->connect();
        std::printf(
            "bench_versions: compressing 50 MB and 10 MB at level 9 and storing them ...\n");
        std::fflush(stdout);
        const QString big = g_folder->filePath(QStringLiteral("big")),
                      small = g_folder->filePath(QStringLiteral("small"));
        makeFile(big, 50);
        makeFile(small, 10);
        g_big = KavUploadBinary(*g_session, big);
        g_small = KavUploadBinary(*g_session, small);
        g_session->commit();
        QFile::remove(big);
        QFile::remove(small);
    } catch (const std::exception &e) {
        std::printf("bench_versions: %s\n", e.what());
        return 1;
    }
    // The same compressed bytes as one bytea (stored uncompressed, as the
    // program files would be) for the bare loop.
    const std::string copy =
        "create temporary table kav_bench_versions (data bytea);"
        "alter table kav_bench_versions alter column data set storage external;"
        "insert into kav_bench_versions select lo_get(" +
        std::to_string(g_big.object) + ")";
    if (!kav::bench::bareExec(g_bare.get(), copy, "bench_versions"))
        return 1;

    // Measured first, in a fresh heap, each after giving freed memory back.
    const long small = kav::bench::peakGrowthKb([] { systemDownload(g_small); }, "bench_versions");
    const long big = kav::bench::peakGrowthKb([] { systemDownload(g_big); }, "bench_versions");
    const long bare = kav::bench::peakGrowthKb(
        [] { bareDownload("pg_temp.kav_bench_versions", g_big.bytes); }, "bench_versions");
    std::printf("peak memory above the start: download of 10 MB %.1f MB, of 50 MB %.1f MB "
                "(must not grow with the file); bare loop of 50 MB %.1f MB\n",
                small / 1024.0, big / 1024.0, bare / 1024.0);

    const std::string ratio =
        kav::bench::runForRatio(&argc, argv, "BM_BareDownload50MB", "BM_SystemDownload50MB");
    if (!ratio.empty())
        std::printf("50 MB download, bare libpq time / system time = the download's share of the "
                    "bare rate (target >= 0.70): %s\n",
                    ratio.c_str());

    const std::string drop = "select lo_unlink(" + std::to_string(g_big.object) + "), lo_unlink(" +
                             std::to_string(g_small.object) + ")";
    kav::bench::bareExec(g_bare.get(), drop, "bench_versions");
    g_session.reset();
    return 0;
}
