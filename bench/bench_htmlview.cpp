// The HTML object view's request, from the address to the document's
// resources: the page through the presentation package (display.cgi), then
// its pictures through kav_lobconvert in slices of 10,000 bytes, added to a
// document as bytes (Qt decodes them at layout, outside both timings).
// Two pages: one with a 5 MB picture and one with twenty of 50 KB.
//
// Baseline: bare libpq making the same server calls (the page routine,
// firstbuffer and nextbuffer until an empty piece, retrievelob and readlob
// until a short slice) with the same arguments, bytes into a QByteArray. Its
// ratio should stay at most 1.5. The ratio to one bare SELECT of all the
// page's bytes is printed too: what reading in slices costs.
//
// Needs a server with the demo database in the environment (scripts/bench);
// makes its table and page routine first and removes them at the end.

#include "BenchSupport.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/PgSession.h"
#include "Viewers/Felles/KAV_ObjectHTMLRequests.h"

#include <QCoreApplication>
#include <QTextDocument>

#include <cstdio>
#include <string>

using namespace kav;

namespace {

kav::bench::Conn g_bare;
PgSession *g_session = nullptr;
IKavDBServicesPtr g_services;
std::unique_ptr<TKAV_DOAMetaController> g_controller;
TKavOraclePackage *g_package = nullptr;
std::unique_ptr<TKavHTMLRequests> g_requests;

// Page 1: the 5 MB picture; page 2: the twenty of 50 KB.
QUrl pageUrl(int Page)
{
    // The page number goes into benchside(%1), the routine kSetup creates: page 1 gets one image
    // (row 0), page 2 gets twenty (rows 1 to 20).
    return QUrl(QStringLiteral("internal://database/display.cgi?schema=kav_museum."
                               "kav_objectpresentation&exec=benchside(%1)")
                    .arg(Page));
}

// This text is what the bare side passes as p_sql to retrievelob. It matches the select that the
// page routine puts, URL-encoded, into each image's src.
std::string pictureSql(int Id)
{
    return "select data from kav_museum.bench_htmlview_bilde where id = " + std::to_string(Id);
}

// Each iteration goes through TKavHTMLRequests, which returns the page's HTML and its images keyed
// by source. Each image is added to the document under its key, so the timing covers fetching the
// page and every picture.
void systemSide(benchmark::State &State, int Page)
{
    for (auto _ : State) {
        const TKavHTMLPage page = g_requests->Load(pageUrl(Page));
        QTextDocument doc;
        doc.setHtml(page.HTML);
        for (auto it = page.Images.constBegin(); it != page.Images.constEnd(); ++it)
            doc.addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
        // A page with fewer images than it should have, or with any failure, is marked as an error
        // so that a partial fetch cannot pass for a fast one.
        if (page.Images.size() != (Page == 1 ? 1 : 20) || !page.ImageFailures.isEmpty())
            State.SkipWithError("the page's pictures were not all fetched");
        benchmark::DoNotOptimize(doc.characterCount());
    }
}

// Args is taken by value, so the c_str pointers stay valid until PQexecParams returns. Parameters
// are sent as text. BinaryResult 1 asks for raw bytes instead of bytea's text escaping.
kav::bench::Result bareParams(const char *Sql, std::vector<std::string> Args, int BinaryResult)
{
    std::vector<const char *> values;
    for (const std::string &a : Args)
        values.push_back(a.c_str());
    return kav::bench::Result(PQexecParams(g_bare.get(), Sql, int(values.size()), nullptr,
                                           values.data(), nullptr, nullptr, BinaryResult));
}

// Issues, in the same order and with the same arguments, the server calls the view makes. Only the
// libpq and Qt work on the client side differs.
void bareSide(benchmark::State &State, int Page)
{
    for (auto _ : State) {
        PGconn *c = g_bare.get();
        // The temporary vector lives until the end of the full expression, so its data() stays
        // valid for the call.
        kav::bench::Result build(PQexecParams(
            c, "select kav_museum.kav_objectpresentation__benchside($1::bigint)", 1, nullptr,
            std::vector<const char *>{Page == 1 ? "1" : "2"}.data(), nullptr, nullptr, 0));
        std::string page;
        kav::bench::Result piece(
            PQexec(c, "select kav_museum.kav_objectpresentation__firstbuffer()"));
        // The loop stops when nextbuffer returns no row or an empty piece. The result is text, so
        // PQgetvalue is NUL-terminated and += copies the whole piece.
        while (PQntuples(piece.get()) == 1 && PQgetlength(piece.get(), 0, 0) > 0) {
            page += PQgetvalue(piece.get(), 0, 0);
            piece.reset(PQexec(c, "select kav_museum.kav_objectpresentation__nextbuffer()"));
        }
        QTextDocument doc;
        doc.setHtml(QString::fromStdString(page));
        // Page 1 reads ids 0 to 0 and page 2 reads ids 1 to 20, the same ranges as generate_series
        // in benchside.
        const int first = Page == 1 ? 0 : 1;
        const int last = Page == 1 ? 0 : 20;
        for (int id = first; id <= last; ++id) {
            kav::bench::Result size = bareParams(
                "select p_buffersize from kav_lobconvert.retrievelob(p_sql => $1, p_datatype => "
                "$2, p_mimein => $3, p_mimeout => $4, p_w => $5::integer, p_h => $6::integer)",
                {pictureSql(id), "BLOB", "image/png", "image/png", "0", "0"}, 0);
            QByteArray bytes;
            // p_buffersize from retrievelob sizes the buffer up front, so appending the slices
            // does not reallocate it.
            bytes.reserve(std::atoi(PQgetvalue(size.get(), 0, 0)));
            // A slice shorter than 10,000 bytes is the last one. For 5,242,880 bytes that is 524
            // full slices plus one of 2,880, so 525 calls; for 51,200 bytes it is 6 calls. A size
            // that is an exact multiple ends on a zero-length slice.
            for (;;) {
                kav::bench::Result chunk =
                    bareParams("select p_buffer, p_size from kav_lobconvert.readlob()", {}, 1);
                const int got = PQgetlength(chunk.get(), 0, 0);
                bytes.append(PQgetvalue(chunk.get(), 0, 0), got);
                if (got < 10000)
                    break;
            }
            doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("bilde%1").arg(id)),
                            bytes);
        }
        benchmark::DoNotOptimize(doc.characterCount());
    }
}

// One query returns all of the page's picture bytes in binary. Copying each row into a QByteArray
// counts the same client-side copy the other two sides make.
void bareSelect(benchmark::State &State, int Page)
{
    const std::string sql = Page == 1
                                ? "select data from kav_museum.bench_htmlview_bilde where id = 0"
                                : "select data from kav_museum.bench_htmlview_bilde where id "
                                  "between 1 and 20 order by id";
    for (auto _ : State) {
        kav::bench::Result r(
            PQexecParams(g_bare.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
        qint64 total = 0;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            total += QByteArray(PQgetvalue(r.get(), i, 0), PQgetlength(r.get(), i, 0)).size();
        benchmark::DoNotOptimize(total);
    }
}

// Each pair of page and approach gets its own function so that the reporter can look results up by
// these names.
void BM_View_Picture5MB(benchmark::State &s)
{
    systemSide(s, 1);
}
void BM_Bare_Picture5MB(benchmark::State &s)
{
    bareSide(s, 1);
}
void BM_Select_Picture5MB(benchmark::State &s)
{
    bareSelect(s, 1);
}
void BM_View_Pictures20x50KB(benchmark::State &s)
{
    systemSide(s, 2);
}
void BM_Bare_Pictures20x50KB(benchmark::State &s)
{
    bareSide(s, 2);
}
void BM_Select_Pictures20x50KB(benchmark::State &s)
{
    bareSelect(s, 2);
}

// UseRealTime measures wall-clock time, which includes the time spent waiting on the server, not
// only this thread's CPU.
BENCHMARK(BM_View_Picture5MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_Picture5MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Select_Picture5MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_View_Pictures20x50KB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_Pictures20x50KB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Select_Pictures20x50KB)->Unit(benchmark::kMillisecond)->UseRealTime();

// md5 gives 16 bytes per row, so 5*1024*1024/16 = 327,680 digests make exactly 5,242,880 bytes,
// and 3,200 digests make 51,200. The seed n*100000+i keeps the pictures apart. benchside first
// calls ashtml, then overwrites pg_temp.kav_objectpresentation_side.side with its own page.
const char *kSetup =
    "create table kav_museum.bench_htmlview_bilde (id integer primary key, data bytea);"
    // Bytes that do not compress, as a photo's do not.
    "insert into kav_museum.bench_htmlview_bilde "
    "  select 0, (select string_agg(decode(md5(i::text), 'hex'), '') "
    "             from generate_series(1, 5 * 1024 * 1024 / 16) i);"
    "insert into kav_museum.bench_htmlview_bilde "
    "  select n, (select string_agg(decode(md5((n * 100000 + i)::text), 'hex'), '') "
    "             from generate_series(1, 50 * 1024 / 16) i) from generate_series(1, 20) n;"
    "create function kav_museum.kav_objectpresentation__benchside(p_side bigint) "
    "returns integer language plpgsql as $$ begin "
    "  perform kav_museum.kav_objectpresentation__ashtml('X', '1', 'KAVQT'); "
    "  update pg_temp.kav_objectpresentation_side set side = '<html><body><h2>Side</h2>' || "
    "    (select string_agg('<p><img src=\"internal://database/images.cgi?sql=select%20data%20"
    "from%20kav_museum.bench_htmlview_bilde%20where%20id%20%3D%20' || n || "
    "'&amp;datatype=BLOB&amp;mimein=image/png&amp;mimeout=image/png\"></p>', '' order by n) "
    "     from generate_series(case when p_side = 1 then 0 else 1 end, "
    "                          case when p_side = 1 then 0 else 20 end) n) || '</body></html>'; "
    "  return 1; end $$;";

// Both drops use if exists, so teardown can run before setup and again at the end.
const char *kTeardown =
    "drop function if exists kav_museum.kav_objectpresentation__benchside(bigint);"
    "drop table if exists kav_museum.bench_htmlview_bilde;";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Without a server the program returns 0, so a missing database is not counted as a failure.
    if (!kav::bench::connectBare(g_bare, "bench_htmlview"))
        return 0;
    // Clears any table or function left behind by an earlier run, so the create statements in
    // kSetup do not collide with them.
    kav::bench::bareExec(g_bare.get(), kTeardown, "bench_htmlview");
    if (!kav::bench::bareExec(g_bare.get(), kSetup, "bench_htmlview"))
        return 1;
    int rc = 0;
    try {
        // The session is connected before the services are created. The controller gets its
        // session and package before SetActive(true). The requests object is given both the
        // services and the controller.
        g_session = new PgSession(LogonData{});
        g_session->connect();
        g_services = TKAVDOADBServices::Create(g_session, true);
        g_controller = std::make_unique<TKAV_DOAMetaController>();
        g_package = new TKavOraclePackage;
        g_controller->ApplicationID = -1;
        g_controller->SetSession(g_session);
        g_controller->SetGenericOperationsPackage(g_package);
        g_package->SetSession(g_session);
        g_controller->SetActive(true);
        g_requests = std::make_unique<TKavHTMLRequests>();
        g_requests->SetDBServices(g_services);
        g_requests->SetMetaController(g_controller.get());

        // Benchmark flags are parsed only after the globals exist, since every benchmark uses
        // them.
        kav::bench::initialize(&argc, argv);
        kav::bench::RatioReporter reporter;
        ::benchmark::RunSpecifiedBenchmarks(&reporter);
        ::benchmark::Shutdown();
        struct Pair
        {
            const char *what;
            const char *view;
            const char *bare;
            const char *select;
        };
        for (const Pair &p : {Pair{"a 5 MB picture", "BM_View_Picture5MB", "BM_Bare_Picture5MB",
                                   "BM_Select_Picture5MB"},
                              Pair{"20 pictures of 50 KB", "BM_View_Pictures20x50KB",
                                   "BM_Bare_Pictures20x50KB", "BM_Select_Pictures20x50KB"}}) {
            // A line is printed only when the reporter returns a non-empty ratio.
            const std::string ratio = reporter.ratio(p.view, p.bare);
            const std::string toSelect = reporter.ratio(p.view, p.select);
            if (!ratio.empty())
                std::printf("bench_htmlview: page with %s: view / bare libpq calls = %s "
                            "(at most 1.50x)\n",
                            p.what, ratio.c_str());
            if (!toSelect.empty())
                std::printf("bench_htmlview: page with %s: view / one bare SELECT of the bytes = "
                            "%s\n",
                            p.what, toSelect.c_str());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_htmlview: %s\n", e.what());
        rc = 1;
    }
    // The requests object holds the controller's raw pointer, and the controller was given the
    // package, so they are released in this order.
    g_requests.reset();
    g_controller.reset();
    delete g_package;
    g_services.reset();
    // Uses the bare connection, so the table and function are removed even when the system side
    // failed.
    kav::bench::bareExec(g_bare.get(), kTeardown, "bench_htmlview");
    return rc;
}
