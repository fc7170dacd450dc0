// The storage viewer on a storage tree of 100,000 places, side by side:
//  - "Neste" through 200 places (a browser over their ids), each step until
//    both datasets hold their row and the event loop has ended the read
//    transaction, against bare libpq sending the same two SELECTs per place
//    (target <= 4x: a dataset's open costs more round trips than a bare
//    SELECT);
//  - one place's row of the warehouse view on that tree against a demo box's
//    on the demo collection, both over bare libpq (target <= 2x: the lookup
//    walks the place's ancestors, never the tree).
// Each pair alternates in one loop (which side goes first alternates too), and
// the medians of the two sides are compared (see BenchSupport.h).
//
// The tree is grown in PGDATABASE under a building of its own (committed, so
// both connections see it) and removed at the end. The demo collection is
// KAV_BENCH_MUSEUM_DEMO (default kav_bench_demo, the copy scripts/bench keeps).
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/Magasin/KAVV_MagasinViewer.h"

#include "bench/BenchBrowsers.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;
using Clock = std::chrono::steady_clock;

constexpr int kSteps = 200;
const char *const kProgram = "bench_storageviewer";

// The viewer's two statements as the bare side sends them.
const char *const kPlaceSql = "SELECT stedid FROM kav_museum.dwh_magasin_morlend WHERE stedid = $1";
const char *const kLevelSql = "select stedid,bygning,rom,omraade,magasin,reol,seksjon,hylle,boks "
                              "from kav_museum.dwh_magasin_morlend where stedid=$1";

// The tree: a building, then per level how many places each place above holds
// (1 + 5 + 25 + 100 + 1,000 + 3,000 + 12,000 + 84,000 = 100,131 places).
const char *const kGrow = R"sql(
DO $$
DECLARE
  parents bigint[];
  lvl record;
BEGIN
  INSERT INTO kav_museum.sted (stedtekst, stedstype) VALUES ('Benkebygg', 'BYGNING')
  RETURNING ARRAY[stedid] INTO parents;
  CREATE TEMP TABLE bench_niva (pid bigint, id bigint) ON COMMIT DROP;
  FOR lvl IN SELECT * FROM (VALUES (1, 'ROM', 5), (2, 'OMRAADE', 5), (3, 'MAGASIN', 4),
      (4, 'REOL', 10), (5, 'SEKSJON', 3), (6, 'HYLLE', 4), (7, 'BOKS', 7)) v(i, t, k) ORDER BY i
  LOOP
    TRUNCATE bench_niva;
    INSERT INTO bench_niva
    SELECT p, nextval('kav_museum.kav_id_seq') FROM unnest(parents) p, generate_series(1, lvl.k);
    INSERT INTO kav_museum.sted (stedid, stedtekst, stedstype)
    SELECT id, initcap(lvl.t) || ' ' || id, lvl.t FROM bench_niva;
    INSERT INTO kav_museum.relasjon (fra_id, til_id, typerelasjon)
    SELECT id, pid, 'del av' FROM bench_niva;
    SELECT array_agg(id ORDER BY id) INTO parents FROM bench_niva;
  END LOOP;
END
$$;
ANALYZE kav_museum.sted;
ANALYZE kav_museum.relasjon;
)sql";

const char *const kRemove = R"sql(
WITH RECURSIVE t AS (
  SELECT stedid FROM kav_museum.sted WHERE stedtekst = 'Benkebygg' AND stedstype = 'BYGNING'
  UNION ALL
  SELECT r.fra_id FROM t JOIN kav_museum.relasjon r ON r.til_id = t.stedid AND r.typerelasjon = 'del av'
), r AS (
  DELETE FROM kav_museum.relasjon WHERE typerelasjon = 'del av' AND fra_id IN (SELECT stedid FROM t)
)
DELETE FROM kav_museum.sted WHERE stedid IN (SELECT stedid FROM t);
)sql";

Conn g_bare, g_demo;
PgSession *g_session = nullptr;
TKAVMagasinViewer *g_viewer = nullptr;
std::shared_ptr<kav::bench::ListBrowser> g_browser;
std::vector<std::string> g_ids;
std::string g_deepBox, g_demoBox;
bool g_failed = false;

void bareSelect(PGconn *conn, const char *sql, const std::string &id, int rows)
{
    const char *values[] = {id.c_str()};
    Result r(PQexecParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != rows) {
        std::fprintf(stderr, "%s: %s: %s", kProgram, sql, PQerrorMessage(conn));
        g_failed = true;
        return;
    }
    benchmark::DoNotOptimize(PQgetvalue(r.get(), 0, 0)[0]);
}

// "Neste" through the 200 places, each until its levels are shown and the
// read transaction is ended.
void viewerSteps()
{
    g_browser->Restart();
    for (int i = 0; i < kSteps; ++i) {
        if (!g_viewer->ShowNextObject() || g_viewer->PlaceDataSet()->rowCount() != 1 ||
            g_viewer->LevelDataSet()->rowCount() != 1)
            g_failed = true;
        benchmark::DoNotOptimize(g_viewer->LevelEdit(QStringLiteral("boks"))->text().size());
        QCoreApplication::processEvents();
        DataSet::waitForSession(g_session);
    }
}

void bareSteps()
{
    for (const std::string &id : g_ids) {
        bareSelect(g_bare.get(), kPlaceSql, id, 1);
        bareSelect(g_bare.get(), kLevelSql, id, 1);
    }
}

// The shared side-by-side run; a step that did not show its place voids it.
void sideBySide(benchmark::State &state, const std::function<void()> &first,
                const std::function<void()> &second)
{
    kav::bench::sideBySide(state, first, second);
    if (g_failed)
        state.SkipWithError("a step did not show its place");
}

void BM_ViewerVsBare(benchmark::State &state)
{
    sideBySide(state, viewerSteps, bareSteps);
}

void BM_TreeVsDemoLookup(benchmark::State &state)
{
    sideBySide(
        state, [] { bareSelect(g_bare.get(), kLevelSql, g_deepBox, 1); },
        [] { bareSelect(g_demo.get(), kLevelSql, g_demoBox, 1); });
}

BENCHMARK(BM_ViewerVsBare);
BENCHMARK(BM_TreeVsDemoLookup);

bool connectTo(Conn &conn, const QString &database)
{
    conn.reset(PQconnectdb(("dbname=" + database.toStdString()).c_str()));
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        std::printf("%s: %s: %s", kProgram, database.toUtf8().constData(),
                    PQerrorMessage(conn.get()));
        return false;
    }
    return true;
}

std::string scalar(PGconn *conn, const std::string &sql)
{
    Result r(PQexec(conn, sql.c_str()));
    return PQntuples(r.get()) > 0 ? std::string(PQgetvalue(r.get(), 0, 0)) : std::string();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    Conn probe;
    if (!kav::bench::connectBare(probe, kProgram))
        return 0;
    const QString database = QString::fromUtf8(PQdb(probe.get()));
    const QString demo =
        qEnvironmentVariable("KAV_BENCH_MUSEUM_DEMO", QStringLiteral("kav_bench_demo"));
    probe.reset();
    if (!connectTo(g_bare, database) || !connectTo(g_demo, demo))
        return 0;

    PGconn *b = g_bare.get();
    kav::bench::bareExec(b, kRemove, kProgram); // a run stopped half-way left its tree
    if (!kav::bench::bareExec(b, std::string("begin;") + kGrow + "commit;", kProgram))
        return 1;
    const long places = kav::bench::bareScalar(b, "select count(*) from kav_museum.sted");
    const long demoPlaces =
        kav::bench::bareScalar(g_demo.get(), "select count(*) from kav_museum.sted");
    // 200 boxes spread over the grown tree, the deepest box, a demo box.
    Result ids(PQexec(b, "select stedid from (select stedid, row_number() over (order by stedid) n "
                         "from kav_museum.sted where stedstype = 'BOKS' and stedid > (select "
                         "stedid from kav_museum.sted where stedtekst = 'Benkebygg')) s "
                         "where n % 400 = 0 order by stedid limit 200"));
    for (int i = 0; i < PQntuples(ids.get()); ++i)
        g_ids.emplace_back(PQgetvalue(ids.get(), i, 0));
    g_deepBox = scalar(b, "select max(stedid) from kav_museum.sted where stedstype = 'BOKS'");
    g_demoBox =
        scalar(g_demo.get(), "select max(stedid) from kav_museum.sted where stedstype = 'BOKS'");
    if (int(g_ids.size()) < kSteps || g_deepBox.empty() || g_demoBox.empty()) {
        std::printf("%s: the grown tree or the demo holds too few boxes\n", kProgram);
        kav::bench::bareExec(b, kRemove, kProgram);
        return 1;
    }

    int status = 0;
    try {
        // The places' schema is the session's, as the search window sets it.
        PgSession *session =
            kav::bench::openSession(database, kProgram, QStringLiteral("kav_museum, public"))
                .release();
        g_session = session;
        g_browser = std::make_shared<kav::bench::ListBrowser>(
            TKAVDOADBServices::Create(session, true), g_ids);
        {
            TKAVMagasinViewer viewer;
            g_viewer = &viewer;
            g_browser->Attach(&viewer);
            viewer.SetBrowser(g_browser);
            viewer.resize(400, 300);
            viewer.show();

            std::printf("storage tree: %ld places (%s) against %ld (%s)\n", places,
                        database.toUtf8().constData(), demoPlaces, demo.toUtf8().constData());
            kav::bench::initialize(&argc, argv);
            kav::bench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();

            const auto paired = [&](const char *what, const char *name, const char *target) {
                const double r = reporter.counterMedian(name, "ratio");
                if (r > 0)
                    std::printf("%s: %.2fx (target <= %s; median over %d runs of the ratio of the "
                                "medians, %.0f ns / %.0f ns)\n",
                                what, r, target, reporter.repetitions(name),
                                reporter.counterMedian(name, "first_ns"),
                                reporter.counterMedian(name, "second_ns"));
            };
            paired("\"Neste\" through 200 places, storage viewer / bare libpq", "BM_ViewerVsBare",
                   "4");
            paired("one place's levels, 100,000-place tree / demo collection",
                   "BM_TreeVsDemoLookup", "2");
            viewer.SetBrowser(nullptr);
            g_viewer = nullptr;
        }
        g_browser.reset();
    } catch (const std::exception &e) {
        std::printf("%s: %s\n", kProgram, e.what());
        status = 1;
    }
    kav::bench::bareExec(b, kRemove, kProgram);
    return status;
}
