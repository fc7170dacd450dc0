// The main object viewer opening an object with 1,000 events (moves and
// uses, made through the museum and barcode packages) and 200 photos, side by
// side with bare libpq:
//  - the viewer: ShowObject until every dataset holds its first rows, the
//    photo frame its first batch of groups, the thumbnail is painted and the
//    event loop has ended the read transaction;
//  - bare: the reads the viewer sent for the open (caught once from the
//    statement trace: each SELECT, and a cursor's query as far as its first
//    FETCH read), each prepared once and then executed by name as the
//    viewer's session does, with every row read and the thumbnail's stamp
//    decoded.
// Target <= 4x (a small dataset open alone costs 2.4-3.0 times a bare
// SELECT). Each side's statement count is printed. Each pair alternates in
// one loop and the medians are compared. The events and photos are made once
// and kept.
// Then "Neste": the viewer showing one object after another, the ten that
// have the most photos each followed by one without any (as most objects
// are), round and round, against the SELECTs it sent for each (caught once
// from the statement trace; a cursor's query as its own statement), prepared
// once and executed by name, every value read and the thumbnail's stamp
// decoded (the bar: <= 1.3x by wall clock, <= 2.5x by this thread's CPU); and
// beside it the same reads sent at once in libpq's pipeline mode, for
// reference; and against a hand-written Qt form that shows the same reads
// (bench/BenchFairForm.h: the bar there <= 1.5x by wall clock, <= 2x by this
// thread's CPU). The statements per step and this thread's CPU on each side
// are printed. The program makes its object's events and photos in the
// database it is given: on the million-object collection, give it a copy.
// KAV_BENCH_SHOW_STATEMENTS lists each step's statements, KAV_BENCH_EXPLAIN
// runs the first step's SELECTs under EXPLAIN ANALYZE, KAV_BENCH_SHOW_PAINTS
// lists what two steps paint, move and resize (bench/BenchTrace.h).
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/Fra_MiniBilde.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"

#include "bench/BenchBrowsers.h"
#include "bench/BenchFairForm.h"
#include "bench/BenchSupport.h"
#include "bench/BenchTrace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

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

const char *const kProgram = "bench_morlend";

Conn g_bare;
PgSession *g_session = nullptr;
TKAVMorlend *g_viewer = nullptr;
QString g_object;
std::vector<kav::bench::TracedStatement> g_openReads;
bool g_failed = false;

QSize g_stampBox; // the thumbnail's size, which both sides decode its stamp to

void viewerOpen()
{
    g_viewer->ShowObject(g_object, nullptr);
    if (g_viewer->Record()->Object()->rowCount() != 1)
        g_failed = true;
    // The thumbnail is painted once its stamp is decoded off the GUI thread.
    while (g_viewer->Thumbnail()->PictureLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (g_viewer->Thumbnail()->Picture().isNull() || !g_viewer->MediaFrame()->Master() ||
        g_viewer->MediaFrame()->Master()->rowCount() == 0)
        g_failed = true;
    QCoreApplication::processEvents();
    DataSet::waitForSession(g_session);
}

void bareOpen()
{
    if (!kav::bench::replaySelects(g_bare.get(), g_openReads, g_stampBox, kProgram))
        g_failed = true;
}

void BM_OpenViewerVsBare(benchmark::State &state)
{
    kav::bench::sideBySide(state, viewerOpen, bareOpen);
    if (g_failed)
        state.SkipWithError("an open did not show the object");
}

BENCHMARK(BM_OpenViewerVsBare);

// "Neste" through the objects, round and round, on each side.
std::vector<QString> g_nextObjects;
std::vector<bool> g_nextHasPhotos;
std::vector<std::vector<kav::bench::TracedStatement>> g_nextSelects;
size_t g_viewerAt = 0, g_bareAt = 0;

void viewerNext()
{
    g_viewer->ShowObject(g_nextObjects[g_viewerAt], nullptr);
    const bool photos = g_nextHasPhotos[g_viewerAt];
    g_viewerAt = (g_viewerAt + 1) % g_nextObjects.size();
    while (g_viewer->Thumbnail()->PictureLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!g_viewer->MediaFrame()->Master() ||
        (g_viewer->MediaFrame()->Master()->rowCount() > 0) != photos)
        g_failed = true;
    QCoreApplication::processEvents();
    DataSet::waitForSession(g_session);
}

void bareNext()
{
    if (!kav::bench::replaySelects(g_bare.get(), g_nextSelects[g_bareAt], g_stampBox, kProgram))
        g_failed = true;
    g_bareAt = (g_bareAt + 1) % g_nextSelects.size();
}

void barePipelinedNext()
{
    if (!kav::bench::replaySelectsPipelined(g_bare.get(), g_nextSelects[g_bareAt], g_stampBox,
                                            kProgram))
        g_failed = true;
    g_bareAt = (g_bareAt + 1) % g_nextSelects.size();
}

kav::bench::FairForm *g_form = nullptr;

void formNext()
{
    if (!g_form->step(g_nextSelects[g_bareAt]))
        g_failed = true;
    g_bareAt = (g_bareAt + 1) % g_nextSelects.size();
}

void nesteSideBySide(benchmark::State &state, const std::function<void()> &bare)
{
    if (g_nextSelects.empty()) {
        state.SkipWithError("no objects to step through");
        return;
    }
    // Both sides step to the same object.
    g_bareAt = g_viewerAt;
    kav::bench::sideBySide(state, viewerNext, bare);
    if (g_failed)
        state.SkipWithError("a step did not show the object");
}

void BM_NesteViewerVsBare(benchmark::State &state)
{
    nesteSideBySide(state, bareNext);
}

void BM_NesteViewerVsPipelined(benchmark::State &state)
{
    nesteSideBySide(state, barePipelinedNext);
}

void BM_NesteViewerVsForm(benchmark::State &state)
{
    if (!g_form) {
        state.SkipWithError("no form");
        return;
    }
    nesteSideBySide(state, formNext);
}

BENCHMARK(BM_NesteViewerVsBare);
BENCHMARK(BM_NesteViewerVsPipelined);
BENCHMARK(BM_NesteViewerVsForm);

// The reads of a step as the viewer sent them: its SELECTs, a cursor's
// query as far as the cursor's first FETCH read it.
std::vector<kav::bench::TracedStatement> readsOf(std::vector<kav::bench::TracedStatement> sent)
{
    static const QRegularExpression declare(
        QStringLiteral(
            "^declare\\s+\"?(\\w+)\"?\\s+no scroll cursor\\s+with(out)? hold\\s+for\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    for (size_t i = 0; i < sent.size(); ++i) {
        const QString sql = QString::fromStdString(sent[i].sql).trimmed();
        const QRegularExpressionMatch m = declare.match(sql);
        if (!m.hasMatch())
            continue;
        const QRegularExpression fetch(
            QStringLiteral("^fetch forward (\\d+) from \"?%1\"?$").arg(m.captured(1)),
            QRegularExpression::CaseInsensitiveOption);
        for (size_t j = i + 1; j < sent.size(); ++j) {
            const QRegularExpressionMatch f =
                fetch.match(QString::fromStdString(sent[j].sql).trimmed());
            if (f.hasMatch()) {
                sent[i].sql = "select * from (" + sql.mid(m.capturedEnd()).toStdString() +
                              ") q limit " + f.captured(1).toStdString();
                break;
            }
        }
    }
    return kav::bench::selectsOf(sent);
}

bool exec(const std::string &sql)
{
    return kav::bench::bareExec(g_bare.get(), sql, kProgram);
}

// The object's 1,000 events and 200 photos, made once: moves between two
// boxes through the barcode package, uses through the museum package, and
// photo groups with stamps linked to the object (the first its default).
bool growObject(const std::string &id)
{
    const long events = kav::bench::bareScalar(
        g_bare.get(), "select count(*) from kav_museum.relasjon r join kav_museum.hendelser h on "
                      "h.hid = r.til_id where r.fra_id = " +
                          id);
    if (events < 1000) {
        const long moves = (1000 - events) / 2;
        if (!exec(
                "do $$ declare b bigint[]; fra bigint; begin "
                "select array_agg(stedid order by stedid) into b from (select stedid from "
                "kav_museum.sted where stedstype = 'BOKS' order by stedid limit 2) x; "
                "for i in 1.." +
                std::to_string(moves) + " loop fra := strekkoder.naavaerende_sted(" + id +
                ", false); call strekkoder.flyttobject(" + id +
                ", fra, case when fra = b[1] then b[2] else b[1] end, false); end loop; end $$") ||
            !exec("select kav_museum_package.ny_hendelse(" + id +
                  ", 'BRUK', 'Brukt ' || g, '1') from generate_series(1, 1000 - " +
                  std::to_string(events + moves) + ") g"))
            return false;
    }
    const long photos = kav::bench::bareScalar(
        g_bare.get(), "select count(*) from kav_felles.original_kilde where "
                      "tabell_id_beskrivelse = 101 and rad_id_beskrivelse = " +
                          id);
    for (long n = photos; n < 200; ++n) {
        const QByteArray stamp = kav::bench::stampPicture(int(n), kav::bench::StampMark::Ellipse);
        const std::string sql =
            "with g as (insert into kav_felles.mediagruppe_enhet (tittel, filmnr_negativnr, "
            "frimerkebilde, opprettet_av) values ('Benkbilde ' || $2, 'BENK-' || $2, $3, "
            "'kav_admin') returning mediagruppe_enhets_id) "
            "insert into kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, "
            "mediagruppe_enhets_id, er_default, kildetype) select 101, $1::bigint, "
            "mediagruppe_enhets_id, 0, 'Foto' from g";
        const std::string number = std::to_string(n);
        const char *values[] = {id.c_str(), number.c_str(), stamp.constData()};
        const int lengths[] = {0, 0, int(stamp.size())};
        const int formats[] = {0, 0, 1};
        Result r(PQexecParams(g_bare.get(), sql.c_str(), 3, nullptr, values, lengths, formats, 0));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "%s: %s", kProgram, PQerrorMessage(g_bare.get()));
            return false;
        }
    }
    // The thumbnail shows one of them: a stamp of the size uploads make.
    return exec("update kav_museum.dwh_klassifikasjon_morlend set mediagruppe_enhets_id = (select "
                "min(g.mediagruppe_enhets_id) from kav_felles.mediagruppe_enhet g where "
                "g.filmnr_negativnr like 'BENK-%') where objectid = " +
                id) &&
           exec("analyze kav_museum.relasjon; analyze kav_museum.hendelser; analyze "
                "kav_felles.original_kilde; analyze kav_felles.mediagruppe_enhet");
}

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
    kav::bench::bareExec(g_bare.get(), "set search_path to kav_museum, kav_metadata, public",
                         kProgram);
    int status = 0;
    try {
        // The collection's and the metadata's schemas, as the database sets them.
        const auto session = kav::bench::openSession(
            database, kProgram, QStringLiteral("kav_museum, kav_metadata, public, oracle"));
        g_session = session.get();
        TKavOraclePackage package;
        package.SetSession(session.get());
        TKAVStandardGUIController gui;
        TKAV_DOAMetaController controller;
        controller.ApplicationID = -1;
        controller.SetSession(session.get());
        controller.SetGenericOperationsPackage(&package);
        gui.SetMetaController(&controller);
        controller.SetGUIController(&gui);
        controller.SetActive(true);

        g_object = QString::fromStdString(std::to_string(kav::bench::bareScalar(
            g_bare.get(), "select rad_id_beskrivelse from kav_felles.original_kilde where "
                          "tabell_id_beskrivelse = 101 group by 1 order by count(*) desc, 1 "
                          "limit 1")));
        if (!growObject(g_object.toStdString()))
            return 1;
        {
            std::unique_ptr<TKAVMorlend> viewer(
                TKavObjectViewerFrame::CreateForTable<TKAVMorlend>(nullptr, &controller, 101));
            g_viewer = viewer.get();
            viewer->SetBrowser(std::make_shared<kav::bench::ServicesBrowser>(
                TKAVDOADBServices::Create(session.get(), false)));
            viewer->resize(1200, 900);
            viewer->show();
            viewerOpen();
            kav::bench::StatementRecorder recorder;
            recorder.record(viewerOpen);
            // The bare side: the reads the viewer sent.
            g_openReads = readsOf(recorder.statements());
            kav::bench::explainSelects(g_bare.get(), g_openReads);
            g_stampBox = viewer->Thumbnail()->Picture().size().expandedTo(QSize(64, 48));
            const std::string id = g_object.toStdString();
            std::printf("object %s (%ld events, %ld photos); statements per open: the viewer "
                        "%zu (its reads %zu), the bare side %zu\n",
                        id.c_str(),
                        kav::bench::bareScalar(g_bare.get(),
                                               "select count(*) from kav_museum.relasjon r join "
                                               "kav_museum.hendelser h on h.hid = r.til_id where "
                                               "r.fra_id = " +
                                                   id),
                        kav::bench::bareScalar(g_bare.get(),
                                               "select count(*) from kav_felles.original_kilde "
                                               "where tabell_id_beskrivelse = 101 and "
                                               "rad_id_beskrivelse = " +
                                                   id),
                        recorder.statements().size(), g_openReads.size(), g_openReads.size());
            // "Neste": once round, then once more with the trace caught.
            Result withPhotos(PQexec(g_bare.get(), "select rad_id_beskrivelse from "
                                                   "kav_felles.original_kilde where "
                                                   "tabell_id_beskrivelse = 101 group by 1 order "
                                                   "by count(*) desc, 1 limit 10"));
            Result withoutPhotos(
                PQexec(g_bare.get(), "select t.objectid from kav_museum.dwh_klassifikasjon_morlend "
                                     "t where not exists (select 1 from kav_felles.original_kilde "
                                     "o where o.tabell_id_beskrivelse = 101 and "
                                     "o.rad_id_beskrivelse = t.objectid) order by 1 limit 10"));
            for (int i = 0; i < PQntuples(withPhotos.get()); ++i) {
                g_nextObjects.push_back(QString::fromUtf8(PQgetvalue(withPhotos.get(), i, 0)));
                g_nextHasPhotos.push_back(true);
                if (i < PQntuples(withoutPhotos.get())) {
                    g_nextObjects.push_back(
                        QString::fromUtf8(PQgetvalue(withoutPhotos.get(), i, 0)));
                    g_nextHasPhotos.push_back(false);
                }
            }
            for (size_t i = 0; i < g_nextObjects.size(); ++i)
                viewerNext();
            size_t sent = 0, selects = 0;
            for (size_t i = 0; i < g_nextObjects.size(); ++i) {
                recorder.record(viewerNext);
                g_nextSelects.push_back(kav::bench::selectsOf(recorder.statements()));
                if (i == 0)
                    kav::bench::explainSelects(g_bare.get(), g_nextSelects.back());
                if (std::getenv("KAV_BENCH_SHOW_STATEMENTS")) {
                    std::printf("\"Neste\" to %s:\n", qPrintable(g_nextObjects[i]));
                    for (const kav::bench::TracedStatement &s : recorder.statements())
                        std::printf("  %s\n", s.sql.substr(0, 100).c_str());
                }
                sent += recorder.statements().size();
                selects += g_nextSelects.back().size();
            }
            g_viewerAt = g_bareAt = 0;
            if (!g_nextObjects.empty())
                std::printf("%zu objects; statements per \"Neste\": the viewer %.1f, the bare "
                            "side %.1f (its SELECTs)\n",
                            g_nextObjects.size(), double(sent) / double(g_nextObjects.size()),
                            double(selects) / double(g_nextObjects.size()));
            kav::bench::PaintRecorder::show(viewerNext, 2);
            // The fair baseline: a hand-written form at the viewer's size.
            kav::bench::FairForm form(g_bare.get(), g_stampBox, kProgram);
            if (form.learn(g_nextSelects, viewer->size()))
                g_form = &form;
            kav::bench::initialize(&argc, argv);
            kav::bench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            kav::bench::printSideBySide(reporter, "BM_OpenViewerVsBare",
                                        "opening an object, main object viewer / bare libpq", "4",
                                        "viewer", "bare");
            kav::bench::printSideBySide(reporter, "BM_NesteViewerVsBare",
                                        "\"Neste\", main object viewer / bare libpq, prepared",
                                        "1.3; this thread's CPU <= 2.5x", "viewer", "bare");
            kav::bench::printSideBySide(reporter, "BM_NesteViewerVsPipelined",
                                        "\"Neste\", main object viewer / bare libpq, prepared "
                                        "and pipelined (for reference)",
                                        "1.3 against the line above", "viewer", "pipelined");
            kav::bench::printSideBySide(reporter, "BM_NesteViewerVsForm",
                                        "\"Neste\", main object viewer / a hand-written Qt form "
                                        "showing the same reads prepared",
                                        "1.5; this thread's CPU <= 2x", "viewer", "form");
            g_form = nullptr;
            viewer->SetBrowser(nullptr);
            g_viewer = nullptr;
        }
    } catch (const std::exception &e) {
        std::printf("%s: %s\n", kProgram, e.what());
        status = 1;
    }
    return status;
}
