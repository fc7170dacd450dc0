// The query builder, side by side with bare baselines on one server:
//  - composing the statement of a builder with 10 constraints over the tree
//    grown 5 levels from the demo's object table, against concatenating the
//    same statement from its finished parts;
//  - a search through the builder and the dataset (statement composed, cursor
//    opened, first 100 rows there) against the same statement through a bare
//    libpq cursor (target: at most 1.2x);
//  - the generated statements against hand-written equivalents through bare
//    libpq (the program says where the generated one is slower): the storage
//    revision's main search, objects by photo date (a join the hand-written
//    form writes as EXISTS) and a barcode looked up on a text column of mixed
//    case (the search compares upper(column), which a plain index does not serve).
// The collection is the demo's 3,000 objects; KAV_BENCH_QUERY_N=N first grows
// it to N objects with kav_museum.generate_collection (once: a later run
// finds them there).
// Each side is timed whole and the same way (see BenchSupport.h): medians of
// repeated, interleaved runs of wall-clock time.
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE: a database loaded from db/); without one the program says so.
#include "Lib/DBServices/L1DOA.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem_Imp.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;

Conn g_bare;
IKAVDatabaseConnectionPtr g_connection;
std::shared_ptr<TKAVMetaData> g_model;
std::unique_ptr<PgSession> g_session;

bool exec(const std::string &sql)
{
    return kav::bench::bareExec(g_bare.get(), sql, "bench_query");
}

long scalar(const std::string &sql)
{
    return kav::bench::bareScalar(g_bare.get(), sql);
}

IKavTableNodePtr nodeOf(const IKavQueryBuilder &builder, const QString &table, int skip = 0)
{
    const auto nodes = builder.GetNodes();
    for (int i = 0; i < nodes->GetCount(); ++i)
        if (nodes->GetNode(i)->GetTable()->Name() == table && skip-- == 0)
            return nodes->GetNode(i);
    throw EKavError(QStringLiteral("bench_query: no node of %1").arg(table));
}

void constrain(IKavQueryBuilder &builder, const IKavTableNodePtr &node, const QString &field,
               const QString &text)
{
    builder.GetConstraints()->Add(builder.GetConstraints()->CreateConstraint(
        std::make_shared<TKavNodeField>(node, node->GetTable()->MustFindFieldByName(field)), text));
}

// Ten constraints over the object's tree: the object, its revision row, the
// photos of that row, its type, its relations and their type, its photos and
// the literature about it.
void addTenConstraints(IKavQueryBuilder &builder)
{
    constrain(builder, builder.GetRootNode(), "REGISTRERT_DATO", "1900-01-01..2020-12-31");
    constrain(builder, builder.GetRootNode(), "MERKNAD", "%");
    constrain(builder, nodeOf(builder, "VIEW_MORLEND_MAGASINREVISJON"), "MUSEUMSNR", "MO-1%");
    constrain(builder, nodeOf(builder, "VIEW_MORLEND_MAGASINREVISJON"), "GJENSTANDSTERM", "%");
    constrain(builder, nodeOf(builder, "FOTO"), "TITTEL", "%");
    constrain(builder, nodeOf(builder, "OBJECTTYPER"), "OBJECTTYPE", "morlendgjenstand");
    constrain(builder, nodeOf(builder, "RELASJON"), "TYPERELASJON", "har hendelse");
    constrain(builder, nodeOf(builder, "RELASJONSTYPER"), "TYPERELASJON", "%");
    constrain(builder, nodeOf(builder, "FOTO", 1), "FOTODATO", "1900-01-01..");
    constrain(builder, nodeOf(builder, "OBJEKT_LITTERATUR"), "SIDEHENVISNING", "#NULL");
}

IKavQueryBuilderPtr objectBuilder()
{
    return KavCreateQueryBuilder(g_model, g_model->TableByName(QStringLiteral("OBJECT")));
}

void BM_CreateBuilder5Levels(benchmark::State &state)
{
    int nodes = 0;
    for (auto _ : state) {
        auto builder = objectBuilder();
        nodes = builder->GetNodes()->GetCount();
        benchmark::DoNotOptimize(builder);
    }
    state.counters["nodes"] = nodes;
}

void BM_ComposeSQL10Constraints(benchmark::State &state)
{
    auto builder = objectBuilder();
    for (auto _ : state) {
        builder->SetState(1);
        addTenConstraints(*builder);
        QString sql = builder->GetSQL();
        benchmark::DoNotOptimize(sql);
    }
}

// The baseline: the same statement concatenated from its finished parts.
void BM_ComposeSQLBare(benchmark::State &state)
{
    auto builder = objectBuilder();
    builder->SetState(1);
    addTenConstraints(*builder);
    const QString sql = builder->GetSQL();
    QStringList conditions =
        sql.mid(sql.indexOf(QLatin1String(" WHERE ")) + 7).split(QStringLiteral(" AND "));
    const QString from =
        sql.mid(sql.indexOf(QLatin1String(" FROM ")) + 6,
                sql.indexOf(QLatin1String(" WHERE ")) - sql.indexOf(QLatin1String(" FROM ")) - 6);
    const QStringList items = from.split(QStringLiteral(", "));
    for (auto _ : state) {
        QString s = QStringLiteral("SELECT OBJECT.OBJECTID FROM ") +
                    items.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
                    conditions.join(QStringLiteral(" AND "));
        benchmark::DoNotOptimize(s);
    }
}

// --- searches -----------------------------------------------------------------------------

// The two searches as a search window runs them: the builder and its layout
// are made when the window opens; each search goes back to state 0 and
// forward, adds the inspector's constraints and takes the statement.
struct SearchWindow
{
    IKavQueryBuilderPtr builder;
    std::function<void(IKavQueryBuilder &)> constraints;

    QString search()
    {
        builder->SetState(0);
        builder->SetState(1);
        constraints(*builder);
        return builder->GetSQL();
    }
};
std::vector<SearchWindow> g_windows;

// The main search of the storage revision: the stored layout's 14 columns,
// museum numbers from MO-1, sorted by museum number.
SearchWindow revisionWindow(const QString &layoutXML)
{
    SearchWindow w;
    w.builder = KavCreateQueryBuilder(
        g_model, g_model->TableByName(QStringLiteral("VIEW_MORLEND_MAGASINREVISJON")));
    auto layout = TKavMetaData_FieldLayout::Create(g_model.get());
    layout->SetRootNode(w.builder->GetRootNode());
    layout->LoadFromXML(layoutXML);
    w.builder->SetFieldLayout(layout);
    w.builder->SetOrderByMode(2);
    w.builder->SetOrderByColumn(QStringLiteral("MUSEUMSNR"));
    w.constraints = [](IKavQueryBuilder &b) {
        constrain(b, b.GetRootNode(), "MUSEUMSNR", "MO-1%");
    };
    return w;
}

// Objects with a photo taken after 2000 (a constraint on a child node).
SearchWindow photoWindow()
{
    SearchWindow w;
    w.builder = objectBuilder();
    w.builder->SetOrderByMode(1);
    w.constraints = [](IKavQueryBuilder &b) {
        constrain(b, nodeOf(b, "FOTO"), "FOTODATO", "2000-01-01..");
    };
    return w;
}

// A barcode looked up as typed (a text field of mixed case: the search
// compares upper(column), which the column's index does not serve).
SearchWindow barcodeWindow(const QString &barcode)
{
    SearchWindow w;
    w.builder = KavCreateQueryBuilder(g_model, g_model->TableByName(QStringLiteral("APPELLATION")));
    w.constraints = [barcode](IKavQueryBuilder &b) {
        constrain(b, b.GetRootNode(), "APP_VERDI", barcode);
    };
    return w;
}

struct Search
{
    const char *name;
    QString generated;
    std::string handWritten;
};
std::vector<Search> g_searches;

// The bare cursor's whole cycle, as a careful libpq program writes it: begin
// and declare in one round trip, the fetch, then close and commit in one.
// Everything is timed, as on the dataset's side: the user waits for the
// cursor to be closed too before the next search can start.
void bareFirst100(benchmark::State &state, const std::string &sql)
{
    const std::string declare = "begin; declare bench_first no scroll cursor for " + sql;
    for (auto _ : state) {
        exec(declare);
        Result r(PQexec(g_bare.get(), "fetch forward 100 from bench_first"));
        benchmark::DoNotOptimize(PQntuples(r.get()));
        exec("close bench_first; commit");
    }
}

void bareAll(benchmark::State &state, const std::string &sql)
{
    long rows = 0;
    for (auto _ : state) {
        Result r(PQexec(g_bare.get(), sql.c_str()));
        rows = PQntuples(r.get());
    }
    state.counters["rows"] = double(rows);
}

void BM_SearchBuilderDataSetFirst100(benchmark::State &state, int index)
{
    for (auto _ : state) {
        // As the search window does it: compose, then open on demand.
        QString sql = g_windows[size_t(index)].search();
        DataSet ds(g_session.get(), sql);
        ds.setFetchBatchSize(100);
        ds.open();
        benchmark::DoNotOptimize(ds.rowCount());
        ds.close();
    }
}

// The two halves of the search above, apart.
void BM_SearchComposeOnly(benchmark::State &state, int index)
{
    for (auto _ : state) {
        QString sql = g_windows[size_t(index)].search();
        benchmark::DoNotOptimize(sql);
    }
}

void BM_DataSetOnlyFirst100(benchmark::State &state, int index)
{
    const QString sql = g_searches[size_t(index)].generated;
    for (auto _ : state) {
        DataSet ds(g_session.get(), sql);
        ds.setFetchBatchSize(100);
        ds.open();
        benchmark::DoNotOptimize(ds.rowCount());
        ds.close();
    }
}

void BM_SearchBareCursorFirst100(benchmark::State &state, int index)
{
    bareFirst100(state, g_searches[size_t(index)].generated.toStdString());
}

void BM_HandWrittenBareCursorFirst100(benchmark::State &state, int index)
{
    bareFirst100(state, g_searches[size_t(index)].handWritten);
}

void BM_GeneratedBareAll(benchmark::State &state, int index)
{
    bareAll(state, g_searches[size_t(index)].generated.toStdString());
}

void BM_HandWrittenBareAll(benchmark::State &state, int index)
{
    bareAll(state, g_searches[size_t(index)].handWritten);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kav::bench::connectBare(g_bare, "bench_query"))
        return 0;
    if (const char *n = std::getenv("KAV_BENCH_QUERY_N")) {
        const long wanted = std::atol(n);
        const long have = scalar("select count(*) from kav_museum.object");
        if (wanted > have) {
            std::printf("bench_query: generating %ld objects (have %ld) ...\n", wanted - have,
                        have);
            std::fflush(stdout);
            exec("select kav_museum.generate_collection(" + std::to_string(wanted - have) + ")");
            exec("analyze");
        }
    }
    std::printf("bench_query: %ld objects in the collection\n",
                scalar("select count(*) from kav_museum.object"));
    try {
        auto *session = new PgSession(LogonData{});
        g_connection = TKAVDatabaseConnection::Create(session, true);
        session->connect();
        g_model = TKAVMetaData::Create();
        g_model->SetNoticeHandler([](const QString &) {});
        g_model->BuildFromDatabaseConnection(g_connection, -1);
        g_session = std::make_unique<PgSession>(LogonData{});
        g_session->setModuleName(QStringLiteral("bench_query"));
        g_session->connect();
        KavStartQuerySystem();
        {
            Result r(PQexec(g_bare.get(),
                            "select felt_oppsett_innhold from kav_metadata.skjema__felt_oppsett "
                            "where felt_oppsett_id = 601"));
            g_windows.push_back(revisionWindow(QString::fromUtf8(PQgetvalue(r.get(), 0, 0))));
            g_windows.push_back(photoWindow());
        }
        QString barcode;
        {
            Result r(
                PQexec(g_bare.get(),
                       "select app_verdi from kav_museum.appellation where app_verdi is not null "
                       "order by appid offset 1000 limit 1"));
            barcode = QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
            g_windows.push_back(barcodeWindow(barcode));
        }
        g_searches.push_back(
            {"revision search", g_windows[0].search(),
             "select v.museumsnr, v.unr, v.gjenstandsterm, v.gjenstandstype, v.materiale_trippel, "
             "v.tilstandskode, v.mag_bygning, v.mag_rom, v.mag_reol, v.mag_hylle, v.mag_boks, "
             "v.revisjonsdato, v.avsluttet, v.revidert_av, v.objectid "
             "from kav_museum.view_morlend_magasinrevisjon v where v.museumsnr like 'MO-1%' "
             "order by v.museumsnr"});
        g_searches.push_back({"photo search", g_windows[1].search(),
                              "select o.objectid from kav_museum.object o where exists (select 1 "
                              "from kav_museum.foto f "
                              "where f.objectid = o.objectid and f.fotodato >= date '2000-01-01') "
                              "order by o.objectid"});
        g_searches.push_back({"barcode search", g_windows[2].search(),
                              "select a.appid from kav_museum.appellation a where a.app_verdi = " +
                                  KavQuoteSQLText(barcode).toStdString()});
    } catch (const std::exception &e) {
        std::printf("bench_query: %s\n", e.what());
        return 1;
    }
    for (const auto &s : g_searches)
        std::printf("%s, generated: %s\n", s.name, s.generated.toUtf8().constData());

    benchmark::RegisterBenchmark("BM_CreateBuilder5Levels", BM_CreateBuilder5Levels)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ComposeSQL10Constraints", BM_ComposeSQL10Constraints)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ComposeSQLBare", BM_ComposeSQLBare)
        ->Unit(benchmark::kMicrosecond);
    for (int i = 0; i < int(g_searches.size()); ++i) {
        const std::string suffix = "/" + std::to_string(i);
        benchmark::RegisterBenchmark(("BM_SearchBuilderDataSetFirst100" + suffix).c_str(),
                                     BM_SearchBuilderDataSetFirst100, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_SearchComposeOnly" + suffix).c_str(),
                                     BM_SearchComposeOnly, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_DataSetOnlyFirst100" + suffix).c_str(),
                                     BM_DataSetOnlyFirst100, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_SearchBareCursorFirst100" + suffix).c_str(),
                                     BM_SearchBareCursorFirst100, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_HandWrittenBareCursorFirst100" + suffix).c_str(),
                                     BM_HandWrittenBareCursorFirst100, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_GeneratedBareAll" + suffix).c_str(), BM_GeneratedBareAll,
                                     i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_HandWrittenBareAll" + suffix).c_str(),
                                     BM_HandWrittenBareAll, i)
            ->Unit(benchmark::kMillisecond);
    }

    kav::bench::initialize(&argc, argv);
    kav::bench::CpuRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto t = [&](const std::string &name) { return reporter.time(name); };
    if (t("BM_ComposeSQLBare") > 0)
        std::printf("composing 10 constraints over the 5-level tree: %.1f us (median), %s a bare "
                    "concatenation of the result\n",
                    t("BM_ComposeSQL10Constraints"),
                    reporter.ratio("BM_ComposeSQL10Constraints", "BM_ComposeSQLBare").c_str());
    for (int i = 0; i < int(g_searches.size()); ++i) {
        const std::string suffix = "/" + std::to_string(i);
        const char *name = g_searches[size_t(i)].name;
        const std::string builder = reporter.ratio("BM_SearchBuilderDataSetFirst100" + suffix,
                                                   "BM_SearchBareCursorFirst100" + suffix);
        if (!builder.empty())
            std::printf("%s, first 100 rows: builder and dataset / bare cursor on the same "
                        "statement %s (target <= 1.20); %s\n",
                        name, builder.c_str(),
                        reporter
                            .cpuRatio("BM_SearchBuilderDataSetFirst100" + suffix,
                                      "BM_SearchBareCursorFirst100" + suffix)
                            .c_str());
        const std::string parts =
            reporter.cpuRatio("BM_SearchComposeOnly" + suffix, "BM_DataSetOnlyFirst100" + suffix);
        if (!parts.empty())
            std::printf("%s, composing the statement / opening the dataset on it: %.3f ms / "
                        "%.3f ms wall; %s\n",
                        name, t("BM_SearchComposeOnly" + suffix),
                        t("BM_DataSetOnlyFirst100" + suffix), parts.c_str());
        const double genFirst = t("BM_SearchBareCursorFirst100" + suffix),
                     handFirst = t("BM_HandWrittenBareCursorFirst100" + suffix);
        const double genAll = t("BM_GeneratedBareAll" + suffix),
                     handAll = t("BM_HandWrittenBareAll" + suffix);
        if (genFirst > 0 && handFirst > 0 && genAll > 0 && handAll > 0)
            std::printf(
                "%s, generated / hand-written SQL: first rows %s; all rows %s%s\n", name,
                reporter
                    .ratio("BM_SearchBareCursorFirst100" + suffix,
                           "BM_HandWrittenBareCursorFirst100" + suffix)
                    .c_str(),
                reporter.ratio("BM_GeneratedBareAll" + suffix, "BM_HandWrittenBareAll" + suffix)
                    .c_str(),
                (genFirst > 1.1 * handFirst || genAll > 1.1 * handAll)
                    ? "  <- the generated SQL is slower"
                    : "");
    }
    g_windows.clear();
    g_session.reset();
    g_model.reset();
    g_connection.reset();
    return 0;
}
