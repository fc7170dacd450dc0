// The bibliography viewer on 20,000 records of 20 fields each, side by side:
// "Neste" through 200 records (a browser over their ids), each step until the
// tree holds the record's head and fields and the head frame its line
// format, against bare libpq sending the same three SELECTs per record and
// filling a bare QTreeWidget with the same captions (target <= 3x). A view
// that built every record's line format, or looked up every record's texts,
// to show one would show here.
// Both sides alternate in one loop (which goes first alternates too), and the
// medians of the two sides are compared (see BenchSupport.h).
//
// The records are grown in PGDATABASE (committed, so both connections see
// them) and removed at the end.
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/Bibliografi/Fra_Bibliografi.h"
#include "Viewers/Bibliografi/Fra_BibliografiHoved.h"

#include "bench/BenchBrowsers.h"
#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTreeWidget>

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
constexpr int kFields = 20;
const char *const kProgram = "bench_bibliography";

// The viewer's three statements as the bare side sends them.
const char *const kHeadSql =
    "select bibl_id, forfattar_tittel from kav_museum.v_bibliografi where bibl_id = $1";
const char *const kFieldSql =
    "select bibl_id, t1.feltkode, lpnr_felt, delfelt_tekst "
    "from kav_museum.v_bibl_litt_delfelt_forste t1, kav_museum.v_bibl_normarc_feltkode t2 "
    "where bibl_id = $1 and t1.feltkode = t2.feltkode order by sortering, lpnr_felt";
const char *const kLineSql = "select linjeformat from kav_museum.v_bibl_litt_linjeformat "
                             "where bibl_id = $1 order by feltkode, lpnr_felt";

// 20,000 records marked by their note, each with 20 fields over the seven
// codes (running numbers 0, 1, 2 within a code) and one subfield "a" each.
const char *const kGrow = R"sql(
CREATE TEMP TABLE bench_post ON COMMIT DROP AS
SELECT nextval('kav_museum.kav_id_seq') AS bibl_id, n FROM generate_series(1, 20000) n;
INSERT INTO kav_museum.bibl_litt (bibl_id, registrert, merknad)
SELECT bibl_id, date '2020-01-01' + n % 1000, 'Benkepost' FROM bench_post;
CREATE TEMP TABLE bench_felt ON COMMIT DROP AS
SELECT p.bibl_id, p.n, g,
       (ARRAY[20, 100, 245, 260, 300, 500, 650])[1 + (g - 1) % 7] AS feltkode,
       (g - 1) / 7 AS lpnr_felt
FROM bench_post p, generate_series(1, 20) g;
INSERT INTO kav_museum.bibl_litt_felt (bibl_id, feltkode, lpnr_felt, ind1, ind2)
SELECT bibl_id, feltkode, lpnr_felt, 'B', 'B' FROM bench_felt;
INSERT INTO kav_museum.bibl_litt_delfelt (bibl_id, feltkode, lpnr_felt, delfeltkode, delfelt_tekst)
SELECT bibl_id, feltkode, lpnr_felt, 'a', 'Post ' || n || ' felt ' || g FROM bench_felt;
ANALYZE kav_museum.bibl_litt;
ANALYZE kav_museum.bibl_litt_felt;
ANALYZE kav_museum.bibl_litt_delfelt;
)sql";

const char *const kRemove =
    "DELETE FROM kav_museum.bibl_litt WHERE merknad = 'Benkepost'"; // fields cascade

Conn g_bare;
PgSession *g_session = nullptr;
TBibliographyViewer *g_viewer = nullptr;
QTreeWidget *g_bareTree = nullptr;
std::shared_ptr<kav::bench::ListBrowser> g_browser;
std::vector<std::string> g_ids;
bool g_failed = false;

Result bareSelect(PGconn *conn, const char *sql, const std::string &id)
{
    const char *values[] = {id.c_str()};
    Result r(PQexecParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) == 0) {
        std::fprintf(stderr, "%s: %s: %s", kProgram, sql, PQerrorMessage(conn));
        g_failed = true;
    }
    return r;
}

// "Neste" through the 200 records, each until the tree and the head frame
// are filled.
void viewerSteps()
{
    g_browser->Restart();
    for (int i = 0; i < kSteps; ++i) {
        QTreeWidgetItem *head = nullptr;
        if (!g_viewer->ShowNextObject() || !(head = g_viewer->CardStructure()->topLevelItem(0)) ||
            head->childCount() != kFields ||
            g_viewer->HeadFrame()->LineFormat()->blockCount() != kFields)
            g_failed = true;
        QCoreApplication::processEvents();
        DataSet::waitForSession(g_session);
    }
}

// The same SELECTs, and the captions into a bare tree as the viewer shows
// them.
void bareSteps()
{
    for (const std::string &id : g_ids) {
        Result head = bareSelect(g_bare.get(), kHeadSql, id);
        Result fields = bareSelect(g_bare.get(), kFieldSql, id);
        Result lines = bareSelect(g_bare.get(), kLineSql, id);
        if (g_failed)
            return;
        g_bareTree->clear();
        auto *top =
            new QTreeWidgetItem(QStringList{QString::fromUtf8(PQgetvalue(head.get(), 0, 1))});
        QList<QTreeWidgetItem *> children;
        for (int r = 0; r < PQntuples(fields.get()); ++r)
            children << new QTreeWidgetItem(QStringList{
                QStringLiteral("[%1] %2").arg(QString::fromUtf8(PQgetvalue(fields.get(), r, 1)),
                                              QString::fromUtf8(PQgetvalue(fields.get(), r, 3)))});
        top->addChildren(children);
        g_bareTree->addTopLevelItem(top);
        top->setExpanded(true);
        QStringList text;
        for (int r = 0; r < PQntuples(lines.get()); ++r)
            text << QString::fromUtf8(PQgetvalue(lines.get(), r, 0));
        benchmark::DoNotOptimize(text.join(QLatin1Char('\n')).size());
        QCoreApplication::processEvents();
    }
}

void BM_ViewerVsBare(benchmark::State &state)
{
    kav::bench::sideBySide(state, viewerSteps, bareSteps);
    if (g_failed)
        state.SkipWithError("a step did not show its record");
}

BENCHMARK(BM_ViewerVsBare);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    if (!kav::bench::connectBare(g_bare, kProgram))
        return 0;
    const QString database = QString::fromUtf8(PQdb(g_bare.get()));
    PGconn *b = g_bare.get();
    kav::bench::bareExec(b, kRemove, kProgram); // a run stopped half-way left its records
    if (!kav::bench::bareExec(b, std::string("begin;") + kGrow + "commit;", kProgram))
        return 1;
    const long records = kav::bench::bareScalar(b, "select count(*) from kav_museum.bibl_litt");
    Result ids(PQexec(b, "select bibl_id from (select bibl_id, row_number() over (order by "
                         "bibl_id) n from kav_museum.bibl_litt where merknad = 'Benkepost') s "
                         "where n % 100 = 0 order by bibl_id limit 200"));
    for (int i = 0; i < PQntuples(ids.get()); ++i)
        g_ids.emplace_back(PQgetvalue(ids.get(), i, 0));
    if (int(g_ids.size()) < kSteps) {
        std::printf("%s: the grown collection holds too few records\n", kProgram);
        kav::bench::bareExec(b, kRemove, kProgram);
        return 1;
    }

    int status = 0;
    try {
        // The records' schema is the session's, as the search window sets it.
        PgSession *session =
            kav::bench::openSession(database, kProgram, QStringLiteral("kav_museum, public"))
                .release();
        g_session = session;
        g_browser = std::make_shared<kav::bench::ListBrowser>(
            TKAVDOADBServices::Create(session, true), g_ids);
        QTreeWidget bareTree;
        bareTree.setHeaderHidden(true);
        bareTree.resize(300, 500);
        bareTree.show();
        g_bareTree = &bareTree;
        {
            TBibliographyViewer viewer;
            g_viewer = &viewer;
            g_browser->Attach(&viewer);
            viewer.SetBrowser(g_browser);
            viewer.resize(800, 500);
            viewer.show();

            std::printf("literature: %ld records of which 20,000 have %d fields (%s)\n", records,
                        kFields, database.toUtf8().constData());
            kav::bench::initialize(&argc, argv);
            kav::bench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();

            const double r = reporter.counterMedian("BM_ViewerVsBare", "ratio");
            if (r > 0)
                std::printf("\"Neste\" through 200 records, bibliography viewer / bare libpq and "
                            "QTreeWidget: %.2fx (target <= 3; median over %d runs of the ratio of "
                            "the medians, %.0f ns / %.0f ns)\n",
                            r, reporter.repetitions("BM_ViewerVsBare"),
                            reporter.counterMedian("BM_ViewerVsBare", "first_ns"),
                            reporter.counterMedian("BM_ViewerVsBare", "second_ns"));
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
