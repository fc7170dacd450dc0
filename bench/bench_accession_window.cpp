// The accession lookup window from Navigate until the page shows with all
// its pictures: a loopback page with 20 pictures of 50 KB. Baseline: bare
// QNetworkAccessManager fetching the same 21 addresses, the page first and
// then the pictures all at once. Its ratio should stay at most 1.5.
//
// Needs no database; runs offscreen.

#include "BenchSupport.h"

#include "../tests/support/LoopbackHttpServer.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/Windows/tilveksten.h"

#include <QApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cstdio>

using namespace kav;

namespace {

// The page holds one img tag per picture, so the window's check expects this many resources and
// the baseline fetches this many plus the page, 21 addresses in all.
constexpr int kPictures = 20;
kav::test::LoopbackHttpServer *g_server = nullptr;
TFrm_tilveksten *g_window = nullptr;

// Every pass navigates the one shared window to the same page and runs an event loop until it
// reports the page shown or the load failed.
void BM_Window_Page20x50KB(benchmark::State &State)
{
    for (auto _ : State) {
        QEventLoop loop;
        bool shown = false;
        const auto connection = QObject::connect(g_window, &TFrm_tilveksten::PageShown, &loop, [&] {
            shown = true;
            loop.quit();
        });
        const auto failed =
            QObject::connect(g_window, &TFrm_tilveksten::LoadFailed, &loop, [&] { loop.quit(); });
        g_window->Navigate(g_server->url(QStringLiteral("/side")));
        loop.exec();
        // Both lambdas capture this pass's locals, so they are disconnected before the next pass
        // can emit either signal.
        QObject::disconnect(connection);
        QObject::disconnect(failed);
        // A pass also counts as failed when the page showed but fewer or more than kPictures
        // resources were fetched.
        if (!shown || g_window->Browser()->Resources.size() != kPictures)
            State.SkipWithError("the page or its pictures were not all fetched");
    }
}

void BM_Bare_Page20x50KB(benchmark::State &State)
{
    QNetworkAccessManager manager;
    for (auto _ : State) {
        QEventLoop loop;
        // The counter starts at one for the page. The page's handler adds 20 before calling done
        // on itself: 1 + 20 = 21, the page brings it to 20, and the last picture brings it to 0.
        int left = 1;
        qint64 bytes = 0;
        const auto done = [&](QNetworkReply *Reply) {
            bytes += Reply->readAll().size();
            Reply->deleteLater();
            if (--left == 0)
                loop.quit();
        };
        QNetworkReply *page =
            manager.get(QNetworkRequest(QUrl(g_server->url(QStringLiteral("/side")))));
        // Pictures are requested only once the page has finished, then all 20 together, as the
        // window fetches them.
        QObject::connect(page, &QNetworkReply::finished, &loop, [&, page] {
            left += kPictures;
            for (int i = 0; i < kPictures; ++i) {
                QNetworkReply *picture = manager.get(
                    QNetworkRequest(QUrl(g_server->url(QStringLiteral("/bilde%1.png").arg(i)))));
                QObject::connect(picture, &QNetworkReply::finished, &loop,
                                 [&, picture] { done(picture); });
            }
            // This must come after the pictures are counted. Called first, it would take the
            // counter from 1 to 0 and quit the loop before any picture arrived.
            done(page);
        });
        loop.exec();
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_Window_Page20x50KB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_Page20x50KB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    kav::test::LoopbackHttpServer server;
    g_server = &server;
    QByteArray html = "<html><body><p>Tilvekst</p>";
    for (int i = 0; i < kPictures; ++i) {
        // 50 KB each, distinct bytes (the window does not decode them).
        QByteArray picture(50 * 1024, char('a' + i));
        server.setBody(QStringLiteral("/bilde%1.png").arg(i), picture);
        html += "<img src=\"/bilde" + QByteArray::number(i) + ".png\">";
    }
    html += "</body></html>";
    server.setBody(QStringLiteral("/side"), html, "text/html");

    // A session from default LogonData only serves to give the window its services.
    PgSession session{LogonData{}};
    IKavDBServicesPtr services = TKAVDOADBServices::Create(&session, false);
    QWidget owner;
    g_window = new TFrm_tilveksten(&owner, services);

    kav::bench::initialize(&argc, argv);
    kav::bench::RatioReporter reporter;
    ::benchmark::RunSpecifiedBenchmarks(&reporter);
    ::benchmark::Shutdown();
    const std::string ratio = reporter.ratio("BM_Window_Page20x50KB", "BM_Bare_Page20x50KB");
    if (!ratio.empty())
        std::printf("bench_accession_window: page with 20 pictures of 50 KB: window / bare "
                    "QNetworkAccessManager = %s (at most 1.50x)\n",
                    ratio.c_str());
    // The exit status does not depend on the ratio. The 1.5 bound is printed, not enforced.
    return 0;
}
