// The media-group frame on an object with 1,000 groups whose stamps are
// 1,024x768 JPEGs, its group grid 20 rows high, against bare clients that
// fetch the stamps by libpq and decode each with QImageReader scaled to the
// cell:
//  - the first page: from ShowObject, and the window's paint it left
//    pending, until the visible stamps are painted, against a bare Qt
//    client that fetches those groups' titles and stamps in one statement,
//    decodes them on a pool of as many threads as the frame's decoder has
//    (as the frame does, so that both sides' GUI threads do like work) and
//    shows them in a QTableView of the grid's size and row height, painted
//    once (target <= 2x); both sides' GUI thread CPU and process CPU are
//    printed;
//  - all rows: the grid scrolled to its end until every stamp is decoded,
//    against the bare loop over all 1,000 on as many threads as the frame's
//    decoder has (target <= 1.5x);
//  - the longest block of the GUI thread meanwhile (target < 50 ms), printed.
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE: a database loaded from db/); without one the program says so
// and exits. The groups are made at the start and removed at the end.
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/KAV_ThumbnailDecoder.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QScrollBar>
#include <QSemaphore>
#include <QSplitter>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::Result;

constexpr int kGroups = 1000;
constexpr int kVisibleRows = 20;
constexpr int kTableId = 101;           // the demo's object table
constexpr qlonglong kRowId = 987654321; // a row of it that only this program uses

Conn g_bare;
std::shared_ptr<TKAVDOADBServices> g_services;
PgSession *g_session = nullptr; // the frame's session (its stamps have one of their own)
std::unique_ptr<TKavMetaData_Table> g_table;
int g_gridHeight = 0;             // the group grid's height that shows kVisibleRows rows
int g_visibleRows = kVisibleRows; // the rows it shows at that height
QSize g_cell;                     // the stamp cell's picture box, as the grid asks for it
int g_rowHeight = 0;              // the group grid's row height
QSize g_viewSize;                 // the group grid's view, with its header and scroll bar
qint64 g_longestBlock = 0;
qint64 g_longestScrollBlock = 0; // after the first page's opening

// The longest single block of the GUI thread: a 1 ms timer ticks on it, and
// the longest time between two ticks is the longest it stayed away from its
// event loop. The GUI thread's CPU time in that block is kept beside it: on
// a loaded machine most of a long block is spent waiting for a core.
class BlockProbe
{
public:
    BlockProbe()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_lastCpu = kav::bench::threadCpuNs();
        m_clock.start();
        m_ticker.start(1);
    }
    qint64 stop()
    {
        tick();
        m_ticker.stop();
        return m_longest;
    }
    qint64 longestCpu() const { return m_longestCpu; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = kav::bench::threadCpuNs();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestCpu = cpu - m_lastCpu;
        }
        m_last = now;
        m_lastCpu = cpu;
    }
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_longest = 0;
    qint64 m_lastCpu = 0, m_longestCpu = 0;
};

// The process's CPU time (ns), every thread's: the frame's GUI thread, its
// stamp session's thread and its decoders, the bare client's one thread.
long long processCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

// Whether a paint of the grid has found every stamp it asked for come back:
// the page as the user sees it once the last stamp has come. Watches the
// paints after the one that asked.
class CompletePaintWatch : public QObject
{
public:
    explicit CompletePaintWatch(KavGrid *grid) : m_grid(grid)
    {
        m_grid->view()->viewport()->installEventFilter(this);
    }
    bool complete() const { return m_complete; }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_grid->pendingPictures() == 0)
            m_complete = true;
        return false;
    }

private:
    KavGrid *m_grid;
    bool m_complete = false;
};

QByteArray stampJpeg()
{
    QImage image(1024, 768, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 255) / 1024, (y * 255) / 768, ((x ^ y) & 0xff));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// The frame on the bench row, shown, its group grid kVisibleRows rows high.
struct ShownFrame
{
    std::unique_ptr<TfraMediaGruppeEnhet_Enkel> frame;
    // The program's decoder: one pool for every frame, its threads kept from
    // one frame to the next (a pool made for each frame would start its
    // threads anew on every first page).
    KavThumbnailDecoderPtr decoder = KavThumbnailDecoder::Shared();
    int deliveredBefore = 0;

    ShownFrame()
    {
        // The stamps a frame before this one left decoding are answered (and
        // dropped, their frame gone) before this one starts.
        while (decoder->Requested() != decoder->Delivered() + decoder->Dropped())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        deliveredBefore = decoder->Delivered();
        frame = std::make_unique<TfraMediaGruppeEnhet_Enkel>();
        frame->Init(g_services, g_table.get(), true, nullptr, nullptr);
        frame->resize(900, std::max(1000, g_gridHeight + 500));
        if (g_gridHeight > 0)
            if (auto *splitter = frame->findChild<QSplitter *>())
                splitter->setSizes({g_gridHeight, 200, 200});
        frame->show();
        waitExposed();
    }
    bool waitExposed()
    {
        QElapsedTimer t;
        t.start();
        while (!frame->windowHandle() || !frame->windowHandle()->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (t.elapsed() > 10000)
                return false;
        }
        return true;
    }
    KavGrid *grid() const { return frame->GroupGrid(); }
    // The stamps delivered to this frame.
    int delivered() const { return decoder->Delivered() - deliveredBefore; }
    void show()
    {
        frame->ShowObject(QString::number(kRowId), nullptr);
        grid()->view()->viewport()->repaint();
    }
    // Until a paint of the grid has nothing asked that has not come back:
    // the stamps painted as they came, with no paint forced beyond those.
    // Called right after the paint that asked for them.
    void settle()
    {
        const CompletePaintWatch watch(grid());
        while (!watch.complete())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
    }
};

// --- the bare clients --------------------------------------------------------

// The bare client's rows: a stamp and a title each.
class StampRows : public QAbstractTableModel
{
public:
    struct Row
    {
        QImage stamp;
        QString title;
    };
    void reset(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const Row &row = m_rows[size_t(index.row())];
        if (index.column() == 0 && role == Qt::DecorationRole)
            return row.stamp;
        if (index.column() == 1 && role == Qt::DisplayRole)
            return row.title;
        return {};
    }

private:
    std::vector<Row> m_rows;
};

// A bare Qt client's window: a QTableView of the group grid's size, its rows
// as high and its stamp column as wide, shown.
struct BareClient
{
    StampRows model;
    QTableView view;
    BareClient()
    {
        view.setModel(&model);
        view.verticalHeader()->hide();
        view.verticalHeader()->setMinimumSectionSize(1);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.verticalHeader()->setDefaultSectionSize(g_rowHeight);
        view.setColumnWidth(0, g_cell.width() + 2);
        view.horizontalHeader()->setStretchLastSection(true);
        view.resize(g_viewSize);
        view.show();
        QElapsedTimer t;
        t.start();
        while ((!view.windowHandle() || !view.windowHandle()->isExposed()) && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};
std::unique_ptr<BareClient> g_bareClient;

std::vector<QByteArray> bareFetch(int limit)
{
    const std::string sql = "select mge.frimerkebilde from kav_felles.original_kilde ok "
                            "join kav_felles.mediagruppe_enhet mge using (mediagruppe_enhets_id) "
                            "where ok.tabell_id_beskrivelse = " +
                            std::to_string(kTableId) +
                            " and ok.rad_id_beskrivelse = " + std::to_string(kRowId) +
                            " order by mge.tittel limit " + std::to_string(limit);
    Result r(PQexecParams(g_bare.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    std::vector<QByteArray> out;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        out.emplace_back(PQgetvalue(r.get(), i, 0), PQgetlength(r.get(), i, 0));
    return out;
}

QImage bareDecode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setScaledSize(reader.size().scaled(g_cell, Qt::KeepAspectRatio));
    return reader.read();
}

// The bare client's decoding threads, as many as the frame's decoder has,
// kept from one page to the next as the frame's are.
QThreadPool &barePool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(KavThumbnailDecoder::DefaultThreadCount());
        pool.setExpiryTimeout(-1);
        return true;
    }();
    (void)sized;
    return pool;
}

// The first page's titles and stamps, in one statement; the stamps decoded
// on the pool.
std::vector<StampRows::Row> bareFirstPage()
{
    const std::string sql =
        "select mge.tittel, mge.frimerkebilde from kav_felles.original_kilde ok "
        "join kav_felles.mediagruppe_enhet mge using (mediagruppe_enhets_id) "
        "where ok.tabell_id_beskrivelse = " +
        std::to_string(kTableId) + " and ok.rad_id_beskrivelse = " + std::to_string(kRowId) +
        " order by mge.tittel limit " + std::to_string(g_visibleRows);
    Result r(PQexecParams(g_bare.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    std::vector<StampRows::Row> rows(size_t(PQntuples(r.get())));
    const PGresult *result = r.get();
    QSemaphore done;
    for (int i = 0; i < PQntuples(result); ++i) {
        rows[size_t(i)].title =
            QString::fromUtf8(PQgetvalue(result, i, 0), PQgetlength(result, i, 0));
        barePool().start([&rows, &done, result, i] {
            rows[size_t(i)].stamp = bareDecode(
                QByteArray::fromRawData(PQgetvalue(result, i, 1), PQgetlength(result, i, 1)));
            done.release();
        });
    }
    // Not waitForDone(), which would end the pool's threads.
    done.acquire(PQntuples(result));
    return rows;
}

// Decodes every stamp on `threads` threads; how many came out.
int bareDecodeAll(const std::vector<QByteArray> &stamps, int threads)
{
    std::atomic<size_t> next{0};
    std::atomic<int> decoded{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i = next++; i < stamps.size(); i = next++)
                if (!bareDecode(stamps[i]).isNull())
                    ++decoded;
        });
    for (std::thread &t : pool)
        t.join();
    return decoded;
}

void BM_BareFirstPage(benchmark::State &state)
{
    for (auto _ : state) {
        const long long cpu = kav::bench::threadCpuNs(), all = processCpuNs();
        std::vector<StampRows::Row> rows = bareFirstPage();
        const auto decoded = std::count_if(
            rows.begin(), rows.end(), [](const StampRows::Row &r) { return !r.stamp.isNull(); });
        g_bareClient->model.reset(std::move(rows));
        g_bareClient->view.viewport()->repaint();
        state.PauseTiming();
        state.counters["gui_cpu_ms"] = double(kav::bench::threadCpuNs() - cpu) / 1e6;
        state.counters["cpu_ms"] = double(processCpuNs() - all) / 1e6;
        g_bareClient->model.reset({});
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (decoded != g_visibleRows)
            state.SkipWithError("the bare client decoded too few stamps");
    }
}

void BM_BareAllRows(benchmark::State &state)
{
    const int threads = KavThumbnailDecoder::DefaultThreadCount();
    for (auto _ : state) {
        const std::vector<QByteArray> stamps = bareFetch(kGroups);
        if (bareDecodeAll(stamps, threads) != kGroups)
            state.SkipWithError("the bare loop decoded too few stamps");
    }
}

// --- the frame ---------------------------------------------------------------

void BM_FrameFirstPage(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ShownFrame shown;
        state.ResumeTiming();
        const long long cpu = kav::bench::threadCpuNs(), all = processCpuNs();
        const quint64 trips = g_session->roundTripCount();
        QElapsedTimer wall;
        wall.start();
        shown.frame->ShowObject(QString::number(kRowId), nullptr);
        const long long showWall = wall.nsecsElapsed();
        const quint64 showTrips = g_session->roundTripCount() - trips;
        const long long showCpu = kav::bench::threadCpuNs() - cpu;
        // The window's paint that ShowObject left pending (the whole frame
        // when it painted nothing itself).
        QCoreApplication::sendPostedEvents(shown.frame.get(), QEvent::UpdateRequest);
        const long long firstPaintCpu = kav::bench::threadCpuNs() - cpu - showCpu;
        const long long firstPaintWall = wall.nsecsElapsed();
        shown.settle();
        const long long pageCpu = kav::bench::threadCpuNs() - cpu;
        const quint64 pageTrips = g_session->roundTripCount() - trips;
        const long long processCpu = processCpuNs() - all;
        state.PauseTiming();
        // What the first page's GUI thread spent in ShowObject (the group and
        // detail reads, and the groups' paint when it paints them before the
        // details) and in the window's paint after it (the window's layout,
        // and whatever ShowObject left to paint, the stamps' placeholders
        // among it) against the whole of it; the rest is the stamps' own
        // paints. painted_ms: when the whole frame had been painted once.
        state.counters["show_ms"] = double(showWall) / 1e6;
        state.counters["show_cpu_ms"] = double(showCpu) / 1e6;
        state.counters["first_paint_cpu_ms"] = double(firstPaintCpu) / 1e6;
        state.counters["painted_ms"] = double(firstPaintWall) / 1e6;
        state.counters["gui_cpu_ms"] = double(pageCpu) / 1e6;
        state.counters["cpu_ms"] = double(processCpu) / 1e6;
        // Round trips on the frame's session (the bare client makes one).
        state.counters["show_trips"] = double(showTrips);
        state.counters["trips"] = double(pageTrips);
        const int delivered = shown.delivered();
        shown.frame.reset();
        state.ResumeTiming();
        if (delivered < g_visibleRows)
            state.SkipWithError("fewer stamps than rows shown");
    }
}

void BM_FrameAllRows(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ShownFrame shown;
        state.ResumeTiming();
        BlockProbe probe;
        QElapsedTimer opening;
        opening.start();
        shown.show();
        const qint64 openingNs = opening.nsecsElapsed();
        // The scroll's own blocks, after the first page's opening.
        BlockProbe scrollProbe;
        // A user scrolling to the end, a page at a time, until the last row
        // shows. (The scroll bar's range grows only once the rows read last
        // are laid out, after their fetch: at its maximum a moment before,
        // the last rows' stamps were never asked for, and the wait below
        // never ended.)
        QTreeView *view = shown.grid()->view();
        QScrollBar *bar = view->verticalScrollBar();
        const auto lastRowShown = [&] {
            const QAbstractItemModel *rows = view->model();
            if (rows->rowCount() < kGroups)
                return false;
            const QRect last = view->visualRect(rows->index(kGroups - 1, 0));
            return last.isValid() && view->viewport()->rect().intersects(last);
        };
        while (!lastRowShown()) {
            bar->setValue(bar->value() + bar->pageStep());
            view->viewport()->repaint();
            QCoreApplication::processEvents();
        }
        view->viewport()->repaint();
        while (shown.delivered() < kGroups)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        const qint64 longest = probe.stop();
        const qint64 scrollLongest = scrollProbe.stop();
        state.PauseTiming();
        g_longestBlock = std::max(g_longestBlock, longest);
        g_longestScrollBlock = std::max(g_longestScrollBlock, scrollLongest);
        state.counters["longest_block_ms"] = double(longest) / 1e6;
        state.counters["scroll_block_ms"] = double(scrollLongest) / 1e6;
        state.counters["scroll_block_cpu_ms"] = double(scrollProbe.longestCpu()) / 1e6;
        state.counters["opening_ms"] = double(openingNs) / 1e6;
        shown.frame.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareAllRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameAllRows)->Unit(benchmark::kMillisecond)->UseRealTime();

bool makeGroups()
{
    const QByteArray stamp = stampJpeg();
    const char *values[] = {stamp.constData()};
    const int lengths[] = {int(stamp.size())};
    const int formats[] = {1};
    const std::string sql =
        "with g as (insert into kav_felles.mediagruppe_enhet (tittel, frimerkebilde) "
        "select 'bench_media_frame ' || lpad(i::text, 4, '0'), $1::bytea "
        "from generate_series(1, " +
        std::to_string(kGroups) +
        ") i returning mediagruppe_enhets_id) "
        "insert into kav_felles.original_kilde (tabell_id_beskrivelse, rad_id_beskrivelse, "
        "mediagruppe_enhets_id) select " +
        std::to_string(kTableId) + ", " + std::to_string(kRowId) + ", mediagruppe_enhets_id from g";
    Result r(PQexecParams(g_bare.get(), sql.c_str(), 1, nullptr, values, lengths, formats, 0));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "bench_media_frame: %s", PQerrorMessage(g_bare.get()));
        return false;
    }
    return true;
}

void dropGroups()
{
    kav::bench::bareExec(g_bare.get(),
                         "delete from kav_felles.mediagruppe_enhet where tittel like "
                         "'bench\\_media\\_frame %'",
                         "bench_media_frame");
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    if (!kav::bench::connectBare(g_bare, "bench_media_frame"))
        return 0;
    dropGroups();
    if (!makeGroups())
        return 1;
    try {
        auto *session = g_session = new PgSession(LogonData{});
        session->setModuleName(QStringLiteral("bench_media_frame"));
        session->connect();
        g_services = TKAVDOADBServices::Create(session, true);
        g_table = std::make_unique<TKavMetaData_Table>(
            nullptr, QStringLiteral("DWH_KLASSIFIKASJON_MORLEND"));
        g_table->SetTableID(kTableId);

        // The grid's row height and stamp cell, from a first showing.
        ShownFrame probe;
        probe.show();
        QTreeView *view = probe.grid()->view();
        const QModelIndex first = probe.grid()->indexOfDataSetRow(0);
        const KavGridColumn *stamp = probe.grid()->columnByFieldName(QStringLiteral("frimerke_id"));
        const QRect cell = view->visualRect(first.siblingAtColumn(stamp->index()));
        g_cell = cell.size() - QSize(2, 2);
        g_rowHeight = cell.height();
        g_gridHeight =
            view->header()->height() + kVisibleRows * cell.height() +
            (probe.grid()->height() - view->viewport()->height() - view->header()->height()) + 2;
        probe.settle();

        // The rows a frame of that height shows.
        ShownFrame sized;
        sized.show();
        QTreeView *shownView = sized.grid()->view();
        g_visibleRows = 0;
        for (int row = 0; row < sized.frame->Master()->rowCount(); ++row)
            if (shownView->viewport()->rect().intersects(
                    shownView->visualRect(sized.grid()->indexOfDataSetRow(row))))
                ++g_visibleRows;
        g_viewSize = shownView->size();
        sized.settle();
    } catch (const std::exception &e) {
        std::printf("bench_media_frame: %s\n", e.what());
        dropGroups();
        return 1;
    }
    std::printf("bench_media_frame: %d groups, stamps of 1024x768, cells of %dx%d, %d decoding "
                "threads\n",
                kGroups, g_cell.width(), g_cell.height(),
                KavThumbnailDecoder::DefaultThreadCount());
    std::fflush(stdout);
    g_bareClient = std::make_unique<BareClient>();

    kav::bench::initialize(&argc, argv);
    kav::bench::RatioReporter reporter;
    ::benchmark::RunSpecifiedBenchmarks(&reporter);
    ::benchmark::Shutdown();
    const std::string first = reporter.ratio("BM_FrameFirstPage", "BM_BareFirstPage");
    const std::string all = reporter.ratio("BM_FrameAllRows", "BM_BareAllRows");
    if (!first.empty())
        std::printf("first %d stamps painted, frame / bare client (target <= 2x): %s\n",
                    g_visibleRows, first.c_str());
    if (!first.empty()) {
        std::printf("  GUI thread CPU: frame %.1f ms, bare client %.1f ms; process CPU: frame "
                    "%.1f ms, bare client %.1f ms\n",
                    reporter.counterMedian("BM_FrameFirstPage", "gui_cpu_ms"),
                    reporter.counterMedian("BM_BareFirstPage", "gui_cpu_ms"),
                    reporter.counterMedian("BM_FrameFirstPage", "cpu_ms"),
                    reporter.counterMedian("BM_BareFirstPage", "cpu_ms"));
        std::printf("  of the frame's first page: ShowObject %.1f ms (GUI thread CPU %.1f ms), "
                    "the window's paint after it GUI thread CPU %.1f ms, the whole frame "
                    "painted at %.1f ms\n",
                    reporter.counterMedian("BM_FrameFirstPage", "show_ms"),
                    reporter.counterMedian("BM_FrameFirstPage", "show_cpu_ms"),
                    reporter.counterMedian("BM_FrameFirstPage", "first_paint_cpu_ms"),
                    reporter.counterMedian("BM_FrameFirstPage", "painted_ms"));
        std::printf("  round trips on the frame's session: %.0f in ShowObject, %.0f until the "
                    "page was painted whole (the bare client: 1)\n",
                    reporter.counterMedian("BM_FrameFirstPage", "show_trips"),
                    reporter.counterMedian("BM_FrameFirstPage", "trips"));
    }
    if (!all.empty())
        std::printf("all %d stamps decoded while scrolling to the end, frame / bare loop on the "
                    "same threads (target <= 1.5x): %s\n",
                    kGroups, all.c_str());
    std::printf("longest GUI-thread block while scrolling (target < 50 ms): median %.1f ms, "
                "worst %.1f ms\n",
                reporter.counterMedian("BM_FrameAllRows", "longest_block_ms"),
                double(g_longestBlock) / 1e6);
    std::printf("  of it the first page's opening (ShowObject and the grid's paint, one block): "
                "median %.1f ms; the scroll after it: longest block median %.1f ms, worst %.1f "
                "ms\n",
                reporter.counterMedian("BM_FrameAllRows", "opening_ms"),
                reporter.counterMedian("BM_FrameAllRows", "scroll_block_ms"),
                double(g_longestScrollBlock) / 1e6);
    std::printf("  the GUI thread's CPU in the scroll's longest block: median %.1f ms (the rest "
                "of the block it waited for a core, the server or the paint's helper threads)\n",
                reporter.counterMedian("BM_FrameAllRows", "scroll_block_cpu_ms"));
    g_bareClient.reset();
    g_services.reset();
    dropGroups();
    return 0;
}
