// The museum package's calls per viewer load and per edit, side by side:
//  - on the collection grown to a million objects against the same call on
//    the demo collection (target <= 1.5x: no call scans the collection);
//  - through TKavMuseumPackage against the same statements over bare libpq,
//    on the large collection (target <= 1.3x).
// The calls: the event lookups of a load (revision and latest move), an
// attribute insert with its warehouse refresh, the storage path of a box
// eight levels deep, and a move of an object to another box. An edit runs in
// a transaction of its own that is rolled back afterwards, on both sides (one
// long transaction would pile up subtransactions, which no viewer does).
// Each pair alternates in one loop (which side goes first alternates too), and
// the medians of the two sides are compared (see BenchSupport.h).
//
// The large collection is PGDATABASE (scripts/bench grows it); the demo one is
// KAV_BENCH_MUSEUM_DEMO (default kav_bench_demo, the copy scripts/bench keeps
// before growing). The user needs the editing role (the bench runs as the
// cluster's administrator).
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"
#include "Platform/SqlStatement.h"
#include "Viewers/Morlend/KavMuseumPackage.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;
using Clock = std::chrono::steady_clock;

// One collection: the layer's session and wrapper, a bare connection, and
// the ids the calls use.
struct Collection
{
    std::unique_ptr<PgSession> session;
    TKavMuseumPackage package;
    Conn bare;
    qint64 object = 0;   // an object with an open revision and a place
    qint64 revision = 0; // its revision
    qint64 place = 0;    // the box it lies in
    qint64 otherBox = 0; // a box to move it to
    qint64 deepBox = 0;  // a box eight levels down
    long objects = 0;
};

Collection g_demo, g_large;

enum class Call { Lookups, Insert, Path, Move };

// The call through the wrapper.
void layerCall(Collection &c, Call call)
{
    switch (call) {
    case Call::Lookups:
        benchmark::DoNotOptimize(TKavMuseumPackage::IdOrNone(
            c.package.DWH_FINNHENDELSE_FOR_OBJEKT(c.object, QStringLiteral("KLASSIFIKASJON"))));
        benchmark::DoNotOptimize(TKavMuseumPackage::IdOrNone(
            c.package.DWH_FINNHENDELSE_FOR_OBJEKT(c.object, QStringLiteral("FLYTTING"))));
        return;
    case Call::Insert: {
        const qint64 id = TKavMuseumPackage::IdOrNone(c.package.LAG_ATTRIBUTT_I_HENDELSE(
            c.revision, QStringLiteral("tykkelse"), QStringLiteral("3")));
        if (id <= 0)
            std::abort();
        c.package.OPPDATER_DWH_MED_VERDIER(c.object, c.revision, QStringLiteral("tykkelse"),
                                           QStringLiteral("3<v/>"));
        c.session->rollback();
        return;
    }
    case Call::Path:
        benchmark::DoNotOptimize(c.package.FINNSTEDSTI(c.deepBox).toString().size());
        return;
    case Call::Move: {
        ServerCall move(QStringLiteral("strekkoder"), QStringLiteral("flyttobject"));
        move.arg(QStringLiteral("i_oid"), c.object)
            .arg(QStringLiteral("i_frastedid"), c.place)
            .arg(QStringLiteral("i_tilstedid"), c.otherBox)
            .arg(QStringLiteral("i_sted"), false);
        c.session->call(move);
        c.session->rollback();
        return;
    }
    }
}

void bareExecParams(PGconn *conn, const char *sql, std::initializer_list<std::string> params)
{
    std::vector<const char *> values;
    for (const std::string &p : params)
        values.push_back(p.c_str());
    Result r(
        PQexecParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "bench_museum_package: %s: %s", sql, PQerrorMessage(conn));
        std::abort();
    }
    if (PQntuples(r.get()) > 0)
        benchmark::DoNotOptimize(PQgetvalue(r.get(), 0, 0)[0]);
}

// The same statements over bare libpq.
void bareCall(Collection &c, Call call)
{
    PGconn *b = c.bare.get();
    const std::string oid = std::to_string(c.object), hid = std::to_string(c.revision);
    switch (call) {
    case Call::Lookups:
        bareExecParams(b, "select kav_museum_package.dwh_finnhendelse_for_objekt($1, $2)",
                       {oid, "KLASSIFIKASJON"});
        bareExecParams(b, "select kav_museum_package.dwh_finnhendelse_for_objekt($1, $2)",
                       {oid, "FLYTTING"});
        return;
    case Call::Insert:
        bareExecParams(b, "begin", {});
        bareExecParams(b, "select kav_museum_package.lag_attributt_i_hendelse($1, $2, $3)",
                       {hid, "tykkelse", "3"});
        bareExecParams(b, "call kav_museum_package.oppdater_dwh_med_verdier($1, $2, $3, $4)",
                       {oid, hid, "tykkelse", "3<v/>"});
        bareExecParams(b, "rollback", {});
        return;
    case Call::Path:
        bareExecParams(b, "select kav_museum_package.finnstedsti($1)", {std::to_string(c.deepBox)});
        return;
    case Call::Move:
        bareExecParams(b, "begin", {});
        bareExecParams(b, "call strekkoder.flyttobject($1, $2, $3, false)",
                       {oid, std::to_string(c.place), std::to_string(c.otherBox)});
        bareExecParams(b, "rollback", {});
        return;
    }
}

using kav::bench::sideBySide;

void BM_LargeVsDemo(benchmark::State &state, Call call)
{
    sideBySide(
        state, [&] { layerCall(g_large, call); }, [&] { layerCall(g_demo, call); });
}

void BM_LayerVsBare(benchmark::State &state, Call call)
{
    sideBySide(
        state, [&] { layerCall(g_large, call); }, [&] { bareCall(g_large, call); });
}

BENCHMARK_CAPTURE(BM_LargeVsDemo, lookups, Call::Lookups);
BENCHMARK_CAPTURE(BM_LargeVsDemo, insert, Call::Insert);
BENCHMARK_CAPTURE(BM_LargeVsDemo, path, Call::Path);
BENCHMARK_CAPTURE(BM_LargeVsDemo, move, Call::Move);
BENCHMARK_CAPTURE(BM_LayerVsBare, lookups, Call::Lookups);
BENCHMARK_CAPTURE(BM_LayerVsBare, insert, Call::Insert);
BENCHMARK_CAPTURE(BM_LayerVsBare, path, Call::Path);
BENCHMARK_CAPTURE(BM_LayerVsBare, move, Call::Move);

// Connects both sides to the database and picks the ids: the collection's
// last object (in the large one, one of the million), another box, a box
// eight levels down.
bool open(Collection &c, const QString &database)
{
    const QByteArray db = database.toUtf8();
    c.bare.reset(PQconnectdb(("dbname=" + db.toStdString()).c_str()));
    if (PQstatus(c.bare.get()) != CONNECTION_OK) {
        std::printf("bench_museum_package: %s: %s", db.constData(), PQerrorMessage(c.bare.get()));
        return false;
    }
    PGconn *b = c.bare.get();
    c.objects = kav::bench::bareScalar(b, "select count(*) from kav_museum.object");
    c.object = kav::bench::bareScalar(
        b, "select max(objectid) from kav_museum.dwh_klassifikasjon_morlend where "
           "mag_boks is not null and klass_hid is not null and avsluttet = '0'");
    c.revision = kav::bench::bareScalar(
        b, "select klass_hid from kav_museum.dwh_klassifikasjon_morlend where objectid = " +
               std::to_string(c.object));
    c.place = kav::bench::bareScalar(
        b, "select mag_stedid from kav_museum.dwh_klassifikasjon_morlend where objectid = " +
               std::to_string(c.object));
    c.otherBox = kav::bench::bareScalar(
        b, "select min(stedid) from kav_museum.sted where stedstype = 'BOKS' and stedid <> " +
               std::to_string(c.place));
    c.deepBox = kav::bench::bareScalar(b, "select max(stedid) from kav_museum.sted where "
                                          "stedstype = 'BOKS'");
    if (c.object <= 0 || c.revision <= 0 || c.place <= 0 || c.otherBox <= 0) {
        std::printf("bench_museum_package: %s holds no placed object with a revision\n",
                    db.constData());
        return false;
    }

    c.session = kav::bench::openSession(database, "bench_museum_package");
    c.package.SetSession(c.session.get());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Conn probe;
    if (!kav::bench::connectBare(probe, "bench_museum_package"))
        return 0;
    const QString large = QString::fromUtf8(PQdb(probe.get()));
    const QString demo =
        qEnvironmentVariable("KAV_BENCH_MUSEUM_DEMO", QStringLiteral("kav_bench_demo"));
    probe.reset();
    try {
        if (!open(g_large, large) || !open(g_demo, demo))
            return 0;
    } catch (const std::exception &e) {
        std::printf("bench_museum_package: %s\n", e.what());
        return 1;
    }
    std::printf("collections: %ld objects (%s) against %ld (%s)\n", g_large.objects,
                large.toUtf8().constData(), g_demo.objects, demo.toUtf8().constData());
    if (g_large.objects < 1000000)
        std::printf("note: the large collection is not grown to a million objects "
                    "(scripts/bench bench_museum_package grows it)\n");

    kav::bench::initialize(&argc, argv);
    kav::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto paired = [&](const char *what, const std::string &name, const char *target) {
        const double r = reporter.counterMedian(name, "ratio");
        if (r > 0)
            std::printf("%s: %.2fx (target <= %s; median over %d runs of the ratio of the "
                        "medians, %.0f ns / %.0f ns)\n",
                        what, r, target, reporter.repetitions(name),
                        reporter.counterMedian(name, "first_ns"),
                        reporter.counterMedian(name, "second_ns"));
    };
    const std::pair<const char *, const char *> calls[] = {
        {"lookups", "event lookups of a load"},
        {"insert", "attribute insert with its warehouse refresh"},
        {"path", "storage path of a deep box"},
        {"move", "move of an object to another box"},
    };
    for (const auto &[key, what] : calls)
        paired((std::string(what) + ", million objects / demo collection").c_str(),
               std::string("BM_LargeVsDemo/") + key, "1.5");
    for (const auto &[key, what] : calls)
        paired((std::string(what) + ", TKavMuseumPackage / bare libpq").c_str(),
               std::string("BM_LayerVsBare/") + key, "1.3");

    for (Collection *c : {&g_large, &g_demo}) {
        c->session.reset();
        c->bare.reset();
    }
    return 0;
}
