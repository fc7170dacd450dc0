// The photo-card viewer stepping with "Neste" through 250 cards of the photo
// archive (every fifth without a photograph), side by side with bare libpq:
//  - the viewer: "Neste" until the card, its classification and the
//    classification's persons, genres, themes and places hold their rows, the
//    photographs page its groups, the thumbnail is painted and the event loop
//    has ended the read transaction;
//  - bare: the same SELECTs the viewer sent for that card (caught once from
//    the statement trace; a cursor's query as its own statement), each
//    prepared once and executed by name as the viewer's session does, every
//    value of every row read, and the card's stamp decoded by QImageReader
//    to the thumbnail's size; and beside it the same reads sent at once in
//    libpq's pipeline mode, for reference.
// Target <= 1.3x by wall clock. And against a hand-written Qt form that shows
// the same reads (bench/BenchFairForm.h; target <= 1.5x by wall clock, <= 2x
// by this thread's CPU). This thread's CPU on each side is printed
// beside the wall clock. The statements per step are
// printed (KAV_BENCH_SHOW_STATEMENTS lists one step's); each pair
// alternates in one loop and the medians are compared, with the spread of
// the repetitions. The 250 cards (each with a classification, a person,
// a genre, a theme and a place; 200 with a photograph with a stamp) are made once in
// the benchmark's database and kept (on the million-object collection, give
// it a copy). KAV_BENCH_EXPLAIN and KAV_BENCH_SHOW_PAINTS are as in
// bench_morlend.
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/Fra_MiniBilde.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"

#include "bench/BenchBrowsers.h"
#include "bench/BenchFairForm.h"
#include "bench/BenchSupport.h"
#include "bench/BenchTrace.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

#include <libpq-fe.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;

const char *const kProgram = "bench_photocard";
constexpr int kCards = 250;
constexpr int kWithPhotos = 200; // the others have none
constexpr int kTable = 630;      // FOTO_KORT of the photo archive

Conn g_bare;
PgSession *g_session = nullptr;
TframeNERBInfoFotoKort *g_viewer = nullptr;
std::vector<std::string> g_cards;
std::vector<bool> g_cardHasPhotos;
int g_viewerAt = 0; // the card "Neste" shows next, on each side
int g_bareAt = 0;
// Per card: the SELECTs the viewer sent for it.
std::vector<std::vector<kav::bench::TracedStatement>> g_selects;
QSize g_stampBox;
bool g_failed = false;

// "Neste" through the cards, round and round.
class Browser : public kav::bench::ServicesBrowser
{
public:
    using ServicesBrowser::ServicesBrowser;
    bool NextObject(bool) override
    {
        g_viewer->ShowObject(QString::fromStdString(g_cards[size_t(g_viewerAt)]), nullptr);
        g_viewerAt = (g_viewerAt + 1) % kCards;
        return true;
    }
};

void viewerStep()
{
    const bool photos = g_cardHasPhotos[size_t(g_viewerAt)];
    g_viewer->GotoNextAction()->trigger();
    // The thumbnail is painted once its stamp is decoded off the GUI thread.
    while (g_viewer->Thumbnail()->PictureLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (g_viewer->Record()->Kort()->rowCount() != 1 ||
        g_viewer->Record()->Klassifikasjon()->rowCount() != 1 ||
        g_viewer->Record()->Personer()->rowCount() < 1 ||
        g_viewer->Record()->Sjangre()->rowCount() < 1 ||
        g_viewer->Record()->Temaer()->rowCount() < 1 ||
        g_viewer->Record()->Steder()->rowCount() < 1 ||
        g_viewer->Thumbnail()->Picture().isNull() == photos || !g_viewer->MediaFrame()->Master() ||
        (g_viewer->MediaFrame()->Master()->rowCount() > 0) != photos)
        g_failed = true;
    QCoreApplication::processEvents();
    DataSet::waitForSession(g_session);
}

void bareStep()
{
    if (!kav::bench::replaySelects(g_bare.get(), g_selects[size_t(g_bareAt)], g_stampBox, kProgram))
        g_failed = true;
    g_bareAt = (g_bareAt + 1) % kCards;
}

void barePipelinedStep()
{
    if (!kav::bench::replaySelectsPipelined(g_bare.get(), g_selects[size_t(g_bareAt)], g_stampBox,
                                            kProgram))
        g_failed = true;
    g_bareAt = (g_bareAt + 1) % kCards;
}

kav::bench::FairForm *g_form = nullptr;

void formStep()
{
    if (!g_form->step(g_selects[size_t(g_bareAt)]))
        g_failed = true;
    g_bareAt = (g_bareAt + 1) % kCards;
}

void nesteSideBySide(benchmark::State &state, const std::function<void()> &bare)
{
    // Both sides step to the same card.
    g_bareAt = g_viewerAt;
    kav::bench::sideBySide(state, viewerStep, bare);
    if (g_failed)
        state.SkipWithError("a step did not show the card");
}

void BM_NesteViewerVsBare(benchmark::State &state)
{
    nesteSideBySide(state, bareStep);
}

void BM_NesteViewerVsPipelined(benchmark::State &state)
{
    nesteSideBySide(state, barePipelinedStep);
}

void BM_NesteViewerVsForm(benchmark::State &state)
{
    if (!g_form) {
        state.SkipWithError("no form");
        return;
    }
    nesteSideBySide(state, formStep);
}

BENCHMARK(BM_NesteViewerVsBare);
BENCHMARK(BM_NesteViewerVsPipelined);
BENCHMARK(BM_NesteViewerVsForm);

bool exec(const std::string &sql)
{
    return kav::bench::bareExec(g_bare.get(), sql, kProgram);
}

// The benchmark's cards, made once: the demo has only a few.
bool makeCards()
{
    const long bare = kav::bench::bareScalar(
        g_bare.get(),
        "select count(*) from kav_hvelfotoadm.foto_kort where tittel like 'Benkkort uten bilde %'");
    for (long n = bare; n < kCards - kWithPhotos; ++n)
        if (!exec("with k as (insert into kav_hvelfotoadm.foto_kort (tittel, tilvekstnr, samling) "
                  "values ('Benkkort uten bilde " +
                  std::to_string(n) + "', 'BU-" + std::to_string(n) +
                  "', 'Benk') returning foto_kort_id) insert into "
                  "kav_hvelfotoadm.foto_klassifikasjon (foto_kort_id, motivbeskrivelse, "
                  "datering_fra) select foto_kort_id, 'Motiv uten bilde', '1920' from k"))
            return false;
    const long made = kav::bench::bareScalar(
        g_bare.get(),
        "select count(*) from kav_hvelfotoadm.foto_kort where tittel like 'Benkkort %' and tittel "
        "not like 'Benkkort uten bilde %'");
    for (long n = made; n < kWithPhotos; ++n) {
        const QByteArray stamp = kav::bench::stampPicture(int(n), kav::bench::StampMark::Rectangle);
        const std::string sql =
            "with g as (insert into kav_felles.mediagruppe_enhet (tittel, filmnr_negativnr, "
            "frimerkebilde, opprettet_av) values ('Benkkort ' || $1, 'BENKKORT-' || $1, $2, "
            "'kav_admin') returning mediagruppe_enhets_id), "
            "k as (insert into kav_hvelfotoadm.foto_kort (tittel, tilvekstnr, samling, "
            "mediagruppe_enhets_id) select 'Benkkort ' || $1, 'B-' || $1, 'Benk', "
            "mediagruppe_enhets_id from g returning foto_kort_id), "
            "o as (insert into kav_felles.original_kilde (tabell_id_beskrivelse, "
            "rad_id_beskrivelse, mediagruppe_enhets_id, er_default, kildetype) select 630, "
            "k.foto_kort_id, g.mediagruppe_enhets_id, 1, 'Foto' from k, g) "
            "insert into kav_hvelfotoadm.foto_klassifikasjon (foto_kort_id, motivbeskrivelse, "
            "datering_fra) select foto_kort_id, 'Motiv ' || $1, '1920' from k";
        const std::string number = std::to_string(n);
        const char *values[] = {number.c_str(), stamp.constData()};
        const int lengths[] = {0, int(stamp.size())};
        const int formats[] = {0, 1};
        Result r(PQexecParams(g_bare.get(), sql.c_str(), 2, nullptr, values, lengths, formats, 0));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "%s: %s", kProgram, PQerrorMessage(g_bare.get()));
            return false;
        }
    }
    // Each card's latest classification, with a person, a genre, a theme and
    // a place.
    return exec("update kav_hvelfotoadm.foto_kort k set siste_klassifikasjon = "
                "f.klassifikasjons_id from kav_hvelfotoadm.foto_klassifikasjon f where "
                "f.foto_kort_id = k.foto_kort_id and k.siste_klassifikasjon is null and "
                "k.tittel like 'Benkkort %'") &&
           exec("insert into kav_hvelfotoadm.klassifikasjon_person_rolle (klassifikasjons_id, "
                "person_id, personrolle_id) select k.siste_klassifikasjon, 1 + k.foto_kort_id % 4, "
                "1 from kav_hvelfotoadm.foto_kort k where k.tittel like 'Benkkort %' "
                "on conflict do nothing") &&
           exec("insert into kav_hvelfotoadm.klassifikasjon_sjanger (klassifikasjons_id, "
                "sjanger_id) select k.siste_klassifikasjon, 1 + k.foto_kort_id % 4 from "
                "kav_hvelfotoadm.foto_kort k where k.tittel like 'Benkkort %' "
                "on conflict do nothing") &&
           exec("insert into kav_hvelfotoadm.klassifikasjon_tema (klassifikasjons_id, tema_id) "
                "select k.siste_klassifikasjon, 1 + k.foto_kort_id % 6 from "
                "kav_hvelfotoadm.foto_kort k where k.tittel like 'Benkkort %' "
                "on conflict do nothing") &&
           exec("insert into kav_hvelfotoadm.klassifikasjon_sted (klassifikasjons_id, sted_id) "
                "select k.siste_klassifikasjon, 1 + k.foto_kort_id % 4 from "
                "kav_hvelfotoadm.foto_kort k where k.tittel like 'Benkkort %' "
                "on conflict do nothing") &&
           exec("analyze kav_hvelfotoadm.foto_kort; analyze kav_hvelfotoadm.foto_klassifikasjon; "
                "analyze kav_felles.original_kilde; analyze kav_felles.mediagruppe_enhet");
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
    // The viewer's session has the archive's schema before the database's own
    // path; so has the bare one.
    const char *path = "kav_hvelfotoadm, kav_museum, kav_metadata, public, oracle";
    kav::bench::bareExec(g_bare.get(), std::string("set search_path to ") + path, kProgram);
    int status = 0;
    try {
        if (!makeCards())
            return 1;
        {
            // Four cards with a photograph, then one without, and so on.
            Result r(PQexec(g_bare.get(),
                            "select foto_kort_id, tittel not like 'Benkkort uten bilde %' from "
                            "kav_hvelfotoadm.foto_kort where tittel like 'Benkkort %' order by "
                            "row_number() over (partition by tittel like 'Benkkort uten bilde %' "
                            "order by foto_kort_id) * case when tittel like 'Benkkort uten "
                            "bilde %' then 4 else 1 end, 2 desc, 1 limit 250"));
            for (int i = 0; i < PQntuples(r.get()); ++i) {
                g_cards.emplace_back(PQgetvalue(r.get(), i, 0));
                g_cardHasPhotos.push_back(PQgetvalue(r.get(), i, 1)[0] == 't');
            }
        }
        if (int(g_cards.size()) != kCards) {
            std::printf("%s: found %zu cards, not %d\n", kProgram, g_cards.size(), kCards);
            return 1;
        }

        const auto session = kav::bench::openSession(database, kProgram, QString::fromLatin1(path));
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
        {
            std::unique_ptr<TframeNERBInfoFotoKort> viewer(
                TKavObjectViewerFrame::CreateForTable<TframeNERBInfoFotoKort>(nullptr, &controller,
                                                                              kTable));
            g_viewer = viewer.get();
            viewer->SetBrowser(
                std::make_shared<Browser>(TKAVDOADBServices::Create(session.get(), false)));
            viewer->resize(1200, 900);
            viewer->show();
            // Once round: every list read and every card met once.
            for (int i = 0; i < kCards; ++i)
                viewerStep();
            if (g_failed) {
                std::printf("%s: a card was not shown in full\n", kProgram);
                return 1;
            }
            g_stampBox = viewer->Thumbnail()->Picture().size().expandedTo(QSize(64, 48));
            // Once more with the trace caught: each card's SELECTs for the
            // bare side.
            kav::bench::StatementRecorder recorder;
            size_t sent = 0, selects = 0;
            for (int i = 0; i < kCards; ++i) {
                recorder.record(viewerStep);
                g_selects.push_back(kav::bench::selectsOf(recorder.statements()));
                if (i == 0)
                    kav::bench::explainSelects(g_bare.get(), g_selects.back());
                sent += recorder.statements().size();
                selects += g_selects.back().size();
            }
            g_viewerAt = g_bareAt = 0;
            std::printf("%d cards; statements per \"Neste\": the viewer %.1f, the bare side %.1f "
                        "(its SELECTs)\n",
                        kCards, double(sent) / kCards, double(selects) / kCards);
            if (std::getenv("KAV_BENCH_SHOW_STATEMENTS"))
                for (const kav::bench::TracedStatement &s : recorder.statements())
                    std::printf("  %s\n", s.sql.substr(0, 100).c_str());

            kav::bench::PaintRecorder::show(viewerStep, 2);
            // The fair baseline: a hand-written form at the viewer's size.
            kav::bench::FairForm form(g_bare.get(), g_stampBox, kProgram);
            if (form.learn(g_selects, viewer->size()))
                g_form = &form;
            kav::bench::initialize(&argc, argv);
            kav::bench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            const std::string name = "BM_NesteViewerVsBare";
            const double r = reporter.counterMedian(name, "ratio");
            if (r > 0) {
                // The spread: the middle half of the repetitions' ratios over
                // their median.
                std::vector<double> ratios = reporter.counters[name]["ratio"];
                std::sort(ratios.begin(), ratios.end());
                const auto at = [&](double q) {
                    return ratios[size_t(q * double(ratios.size() - 1) + 0.5)];
                };
                std::printf("\"Neste\" through %d cards, photo-card viewer / bare libpq, "
                            "prepared: %.2fx "
                            "(target <= 1.3; median over %d runs of the ratio of the medians, "
                            "%.0f ns / %.0f ns; middle half of the ratios %.2f-%.2f)\n",
                            kCards, r, reporter.repetitions(name),
                            reporter.counterMedian(name, "first_ns"),
                            reporter.counterMedian(name, "second_ns"), at(0.25), at(0.75));
                kav::bench::printSideBySideCpu(reporter, name, "viewer", "bare");
            }
            kav::bench::printSideBySide(reporter, "BM_NesteViewerVsPipelined",
                                        "\"Neste\", photo-card viewer / bare libpq, prepared and "
                                        "pipelined (for reference)",
                                        "1.3 against the line above", "viewer", "pipelined");
            kav::bench::printSideBySide(reporter, "BM_NesteViewerVsForm",
                                        "\"Neste\", photo-card viewer / a hand-written Qt form "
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
