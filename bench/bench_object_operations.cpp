// The object operations of the storage-revision view, side by side with bare
// libpq:
//  - merging two sources into one, and splitting one into ten, each source
//    with 5,000 events, 200 photos and 200 literature links: the museum
//    package's merge (through TKavMuseumPackage) against a script making the
//    same row changes, one statement per table (INSERT ... SELECT, DELETE),
//    in one transaction; both rolled back, so every run starts from the same
//    data (target <= 2x);
//  - opening the merge dialog on 1,000 objects until its grid holds their
//    numbers, against the same statements (the event lookups, the numbers'
//    SELECT) over bare libpq (target <= 2x);
//  - the split's reading of its list of new numbers, 20,000 pairs against
//    160,000 (the last number blank, so the split refuses the list once it
//    has read it all and changes nothing): the time per pair must not grow
//    with the list (target <= 1.5x; a reading in the square of the length
//    is 8x).
// Each pair alternates in one loop, and the medians of the two sides are
// compared (see BenchSupport.h). The sources get their events, photos and
// literature links once, committed, in the benchmark's database (PGDATABASE);
// the user needs the editing role (the bench runs as the cluster's
// administrator).
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/Operasjoner/F_SlaaSammenGjenstander.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;
using Clock = std::chrono::steady_clock;

struct Fixture
{
    std::unique_ptr<PgSession> session;
    IKavDBServicesPtr services;
    TKavMuseumPackage package;
    Conn bare;
    std::string sources;  // "{a,b}"
    std::string first;    // a
    QStringList thousand; // 1,000 objects with numbers
    std::string thousandArray;
};

Fixture g;

Result run(const std::string &sql, std::initializer_list<std::string> params = {})
{
    std::vector<const char *> values;
    for (const std::string &p : params)
        values.push_back(p.c_str());
    Result r(PQexecParams(g.bare.get(), sql.c_str(), int(values.size()), nullptr, values.data(),
                          nullptr, nullptr, 0));
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "bench_object_operations: %s: %s", sql.c_str(),
                     PQerrorMessage(g.bare.get()));
        std::abort();
    }
    return r;
}

// The new numbers: "MO-B#1#MO-B#2#..." for N objects.
QString numbers(int n)
{
    QString text;
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral("MO-B#%1#").arg(i);
    return text;
}

void layerMerge(const std::string &Sources, int N)
{
    QVariant created;
    g.package.SLAA_SAMMEN_OBJEKTER(QString::fromStdString(Sources), numbers(N), created);
    benchmark::DoNotOptimize(created.toString().size());
    g.session->rollback();
}

// The same row changes over bare libpq: $1 the sources (an array), $2 how
// many new objects.
void bareMerge(const std::string &SourceArray, int N)
{
    const std::string n = std::to_string(N);
    run("begin");
    run("create temp table nye on commit drop as select g, nextval('kav_museum.kav_id_seq') oid, "
        "nextval('kav_museum.kav_id_seq') idh, nextval('kav_museum.kav_id_seq') app, "
        "nextval('kav_museum.kav_id_seq') kh, nextval('kav_museum.kav_id_seq') fh "
        "from generate_series(1, $1::int) g",
        {n});
    run("create temp table kilde on commit drop as select k, "
        "kav_museum_package.dwh_finnhendelse_for_objekt(k, 'KLASSIFIKASJON') kh, "
        "kav_museum_package.dwh_finnhendelse_for_objekt(k, 'FLYTTING') fh "
        "from unnest($1::bigint[]) k",
        {SourceArray});
    run("create temp table nyattr on commit drop as select n.kh, a.attributtnavn, "
        "a.attributtverdi, nextval('kav_museum.kav_id_seq') aid from nye n cross join (select "
        "distinct a.attributtnavn, a.attributtverdi from kilde s join kav_museum.relasjon r on "
        "r.fra_id = s.kh and r.typerelasjon = 'har attributt' join kav_museum.attributter a on "
        "a.attributtid = r.til_id) a");
    run("insert into kav_museum.object (objectid, objecttypeid, registrert_dato, merknad) "
        "select n.oid, o.objecttypeid, current_date, 'bench' from nye n, kav_museum.object o "
        "where o.objectid = ($1::bigint[])[1]",
        {SourceArray});
    run("insert into kav_museum.hendelser (hid, hendelsetype, hendelsetekst, avsluttet, dato) "
        "select idh, 'IDENTIFIERASSIGNMENT', 'x', '1', current_date from nye union all select "
        "kh, 'KLASSIFIKASJON', 'x', '0', current_date from nye union all select fh, 'FLYTTING', "
        "'x', '1', current_date from nye");
    run("insert into kav_museum.appelations (appid, museumsnr, unr) select app, 'MO-B', g::text "
        "from nye");
    run("insert into kav_museum.attributter (attributtid, attributtnavn, attributtverdi) select "
        "aid, attributtnavn, attributtverdi from nyattr");
    run("insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) "
        "select oid, idh, 'har hendelse' from nye union all select idh, app, 'har museumsnummer' "
        "from nye union all select oid, kh, 'har hendelse' from nye union all select oid, fh, "
        "'har hendelse' from nye union all select (select r.fra_id from kav_museum.relasjon r, "
        "kilde s where r.til_id = s.fh and r.typerelasjon = 'til_sted' limit 1), fh, 'til_sted' "
        "from nye union all select kh, aid, 'har attributt' from nyattr union all select "
        "m.fra_id, n.kh, 'har materiale' from nye n cross join (select distinct r.fra_id from "
        "kav_museum.relasjon r join kilde s on r.til_id = s.kh and r.typerelasjon = 'har "
        "materiale') m union all select n.oid, e.til_id, 'har hendelse' from nye n cross join "
        "(select distinct r.til_id from kav_museum.relasjon r where r.fra_id = any($1::bigint[]) "
        "and r.typerelasjon = 'har hendelse') e union all select k, n.oid, 'erstattet av' from "
        "unnest($1::bigint[]) k cross join nye n",
        {SourceArray});
    run("insert into kav_museum.foto (objectid, tittel, fotograf_id, fotodato, filnavn, "
        "mime_type, bredde, hoyde, bilde) select n.oid, f.tittel, f.fotograf_id, f.fotodato, "
        "f.filnavn, f.mime_type, f.bredde, f.hoyde, f.bilde from kav_museum.foto f cross join nye "
        "n where f.objectid = any($1::bigint[])",
        {SourceArray});
    run("insert into kav_museum.objekt_litteratur (objectid, bibl_id, sidehenvisning) select "
        "n.oid, l.bibl_id, l.sidehenvisning from kav_museum.objekt_litteratur l cross join nye n "
        "where l.objectid = any($1::bigint[])",
        {SourceArray});
    run("insert into kav_museum.dwh_klassifikasjon_morlend (objectid, museumsnr, unr, "
        "gjenstandsterm, gjenstandstype, materiale_trippel, mag_plassering, mag_bygning, "
        "mag_boks, mag_stedid, klass_hid, avsluttet) select n.oid, 'MO-B', n.g::text, "
        "d.gjenstandsterm, d.gjenstandstype, d.materiale_trippel, d.mag_plassering, "
        "d.mag_bygning, d.mag_boks, d.mag_stedid, n.kh, '0' from nye n, "
        "kav_museum.dwh_klassifikasjon_morlend d where d.objectid = ($1::bigint[])[1]",
        {SourceArray});
    run("delete from kav_museum.dwh_klassifikasjon_morlend where objectid = any($1::bigint[])",
        {SourceArray});
    run("rollback");
}

void layerOpen()
{
    TFrmSlaaSammenGjenstander form(g.services, g.thousand, 1);
    benchmark::DoNotOptimize(form.GmlMnr()->rowCount());
    g.session->rollback();
}

void bareOpen()
{
    std::string events = "{";
    for (const QString &id : g.thousand) {
        Result r = run("select kav_museum_package.dwh_finnhendelse_for_objekt($1, $2)",
                       {id.toStdString(), "IDENTIFIERASSIGNMENT"});
        const char *v = PQgetvalue(r.get(), 0, 0);
        if (events.size() > 1)
            events += ',';
        events += v;
    }
    events += '}';
    Result r = run("select o.objectid, a.museumsnr, a.unr from kav_museum.object o join "
                   "kav_museum.relasjon t1 on t1.fra_id = o.objectid join kav_museum.relasjon t2 "
                   "on t2.fra_id = t1.til_id and t2.typerelasjon = 'har museumsnummer' join "
                   "kav_museum.appelations a on a.appid = t2.til_id where o.objectid = "
                   "any($1::bigint[]) and t1.til_id = any($2::bigint[]) order by a.museumsnr, "
                   "a.unr",
                   {g.thousandArray, events});
    benchmark::DoNotOptimize(PQntuples(r.get()));
}

// The split refused once it has read the whole list (its last number is
// blank).
void layerParse(const QString &Numbers)
{
    QVariant created;
    try {
        g.package.SLAA_SAMMEN_OBJEKTER(QString::fromStdString(g.first) + "#", Numbers, created);
        std::fprintf(stderr, "bench_object_operations: a list with a blank number was taken\n");
        std::abort();
    } catch (const DatabaseError &) {
    }
    g.session->rollback();
}

void parsePairs(benchmark::State &state, int pairs)
{
    const QString text = numbers(pairs - 1) + QStringLiteral(" ##");
    for (auto _ : state)
        layerParse(text);
}

void BM_SplitParse20k(benchmark::State &state)
{
    parsePairs(state, 20000);
}

void BM_SplitParse160k(benchmark::State &state)
{
    parsePairs(state, 160000);
}

using kav::bench::sideBySide;

void BM_Merge(benchmark::State &state)
{
    const std::string text = g.sources.substr(1, g.sources.size() - 2);
    std::string sources;
    for (const auto &part : QString::fromStdString(text).split(','))
        sources += part.toStdString() + "#";
    sideBySide(
        state, [&] { layerMerge(sources, 1); }, [&] { bareMerge(g.sources, 1); });
}

void BM_Split(benchmark::State &state)
{
    sideBySide(
        state, [&] { layerMerge(g.first + "#", 10); }, [&] { bareMerge("{" + g.first + "}", 10); });
}

void BM_OpenDialog(benchmark::State &state)
{
    sideBySide(state, layerOpen, bareOpen);
}

BENCHMARK(BM_Merge)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_Split)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_OpenDialog)->Iterations(5)->Repetitions(5);
BENCHMARK(BM_SplitParse20k)->Iterations(3)->Repetitions(5);
BENCHMARK(BM_SplitParse160k)->Iterations(3)->Repetitions(5);

// Two sources with a revision and a place, each given 5,000 events, 200
// photos and 200 literature links (once), and 1,000 objects with numbers.
bool prepare()
{
    PGconn *b = g.bare.get();
    const long first = kav::bench::bareScalar(
        b, "select min(objectid) from kav_museum.dwh_klassifikasjon_morlend where mag_boks is not "
           "null and klass_hid is not null and museumsnr is not null");
    const long second = kav::bench::bareScalar(
        b, "select min(objectid) from kav_museum.dwh_klassifikasjon_morlend where mag_boks is not "
           "null and klass_hid is not null and museumsnr is not null and objectid > " +
               std::to_string(first));
    if (first <= 0 || second <= 0)
        return false;
    g.first = std::to_string(first);
    g.sources = "{" + g.first + "," + std::to_string(second) + "}";
    for (const long id : {first, second}) {
        const std::string oid = std::to_string(id);
        if (kav::bench::bareScalar(b, "select count(*) from kav_museum.relasjon where fra_id = " +
                                          oid + " and typerelasjon = 'har hendelse'") >= 5000)
            continue;
        run("begin");
        run("with h as (insert into kav_museum.hendelser (hendelsetype, hendelsetekst, avsluttet, "
            "dato) select 'BRUK', 'Bruk ' || g, '1', current_date from generate_series(1, 5000) g "
            "returning hid) insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) select "
            "$1::bigint, hid, 'har hendelse' from h",
            {oid});
        run("insert into kav_museum.foto (objectid, tittel, filnavn, mime_type, bilde) select "
            "$1::bigint, 'Foto ' || g, 'foto' || g || '.jpg', 'image/jpeg', "
            "decode(repeat('ab', 4000), 'hex') from generate_series(1, 200) g",
            {oid});
        run("insert into kav_museum.objekt_litteratur (objectid, bibl_id, sidehenvisning) select "
            "$1::bigint, (select min(bibl_id) from kav_museum.bibl_litt), 's. ' || g from "
            "generate_series(1, 200) g",
            {oid});
        run("commit");
    }
    Result r(PQexec(b, "select objectid from kav_museum.dwh_klassifikasjon_morlend where "
                       "museumsnr is not null order by objectid limit 1000"));
    for (int i = 0; i < PQntuples(r.get()); ++i)
        g.thousand << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
    g.thousandArray = KavIdArrayText(g.thousand).toStdString();
    return g.thousand.size() == 1000;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    if (!kav::bench::connectBare(g.bare, "bench_object_operations"))
        return 0;
    if (!prepare()) {
        std::printf("bench_object_operations: the database holds too few numbered objects\n");
        return 0;
    }
    // The demo users' path (the administrator who runs the bench has none).
    g.session =
        kav::bench::openSession(QString::fromUtf8(PQdb(g.bare.get())), "bench_object_operations",
                                QStringLiteral("kav_museum, public"));
    g.package.SetSession(g.session.get());
    g.services = TKAVDOADBServices::Create(g.session.get(), false);

    kav::bench::initialize(&argc, argv);
    kav::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto paired = [&](const char *what, const std::string &name) {
        const double r = reporter.counterMedian(name, "ratio");
        if (r > 0)
            std::printf("%s: %.2fx (target <= 2; median over %d runs of the ratio of the "
                        "medians, %.0f ns / %.0f ns)\n",
                        what, r, reporter.repetitions(name),
                        reporter.counterMedian(name, "first_ns"),
                        reporter.counterMedian(name, "second_ns"));
    };
    paired("merge of two sources into one / bare libpq", "BM_Merge");
    paired("split of one source into ten / bare libpq", "BM_Split");
    paired("merge dialog on 1,000 objects / bare libpq", "BM_OpenDialog");
    const double small = reporter.time("BM_SplitParse20k");
    const double large = reporter.time("BM_SplitParse160k");
    if (small > 0 && large > 0)
        std::printf("split's list read, per pair at 160,000 pairs / at 20,000: %.2fx (target <= "
                    "1.5; medians of %d runs, %.1f ms and %.1f ms)\n",
                    (large / 160000) / (small / 20000), reporter.repetitions("BM_SplitParse160k"),
                    small / 1e6, large / 1e6);
    return 0;
}
