// A search as the search window runs it, against a bare libpq cursor on the
// same statement, side by side on one server with the collection grown to
// 1,000,000 objects (as scripts/devdb generate grows it; done here once when
// the collection is smaller, and kept):
//  a. F5 to first paint: on a session that has searched once, the statement
//     of a search of the whole objects table (the window's builder: the row
//     id first, a layout of the table's four fields, ordered by the key) is
//     opened by the dataset thread; its end shows the dataset in the result
//     grid with its columns; the clock stops when the grid's viewport has
//     been painted with rows in the model. Baseline: BEGIN and DECLARE ...
//     CURSOR WITH HOLD in one round trip and FETCH 100 on a connection of its
//     own, for comparison (it paints nothing): the bar is the window's against
//     a bare Qt client (line 1).
//  b. The same search again, with a 1 ms timer on the GUI thread from the
//     start of the read transaction's commit (which makes the server store
//     the other 999,900 rows) until the session is back: the longest time
//     between two ticks is the longest the GUI thread was blocked meanwhile.
//     Target: at most 3x the bare time of (a).
//  c. The demo's storage-revision search (its stored layout and order)
//     scrolled to its end in the grid: the bytes the dataset and the grid
//     hold against the row data as the server sent it (the sum of the
//     values' lengths, as bench_dataset counts it). Targets: at most 2x, and
//     at most 32 bytes a row for the grid beside its dataset.
//  d. The object search cut to its first 100,000 and 1,000,000 rows, scrolled
//     to its end in the grid as a user drags the scroll bar down (each time
//     the view reaches the end it asks for the next batch), against a bare
//     QTableView over a model reading the same statement's held cursor 100
//     rows a batch, its viewport sized to the grid's. The clocks run from the first rows shown and the session
//     back (the server has stored the result) to the last row read. Target:
//     at most 1.5x at 1,000,000 rows; both sizes are printed so the growth
//     shows (the grid's model reads batches of at least a 64th of the rows
//     shown, so that the tree view's layout of all its rows per batch costs
//     the rows, not their square; the bare client reads 100 a batch). The same
//     in group mode: from the first rows shown, load-all reads the rest, the
//     rows are grouped by the object type, every group is opened and the view
//     goes to its end. The GUI thread's CPU time is printed beside each, and
//     the steps to the end with the GUI thread's CPU time of the longest one.
// The real window is also timed for F5 and at once Page Down to row 1,000 and
// the scroll bar dragged to the end, while the rest of the result is still
// being stored: every key and drag painted within 100 ms. The windows run at
// the program's own size (about 1580x900) or KAV_BENCH_SEARCH_WINDOW (WxH),
// the bare clients' views sized to the grid's viewport; their tree view has
// rows of one height, as the grid's, and their table view rows as high as the
// grid's, so that each paints the cells the grid paints (a second table view
// keeps its style's rows, about twice as high: it paints half the rows).
// KAV_BENCH_SEARCH_N sets another size for the collection (it only grows);
// KAV_BENCH_SCROLL_REPETITIONS the repetitions of (d) (default 3),
// KAV_BENCH_SEARCH_REPETITIONS those of the other cases (default 15).
// Times are wall clock, medians of repeated runs with the runs of all cases
// shuffled together (see BenchSupport.h). The GUI runs on the offscreen
// platform.
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE: a database loaded from db/); without one the program says so.
#include "Lib/DBServices/L1DOA.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem_Imp.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetModel.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"

#include "bench/BenchBareCursorModel.h"
#include "bench/BenchSupport.h"
#include "tests/support/GuiTestHelpers.h"

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <libpq-fe.h>

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kav;

namespace {

using kav::bench::Conn;
using kav::bench::RatioReporter;
using kav::bench::Result;

constexpr long kObjects = 1000000;
// Runs of each case (KAV_BENCH_SEARCH_REPETITIONS sets another number).
int kRepetitions = 15;

Conn g_bare;
IKAVDatabaseConnectionPtr g_connection;
std::shared_ptr<TKAVMetaData> g_model;
// The window's own session, its dataset and its grid.
std::shared_ptr<PgSession> g_session;
std::shared_ptr<DataSet> g_dataSet;
KavGrid *g_grid = nullptr;
QString g_objectSearch;
QString g_revisionSearch;
bool g_failed = false;
long g_objects = 0;

bool exec(const std::string &sql)
{
    return kav::bench::bareExec(g_bare.get(), sql, "bench_search");
}

long scalar(const std::string &sql)
{
    return kav::bench::bareScalar(g_bare.get(), sql);
}

using kav::bench::threadCpuNs;

// With KAV_BENCH_PAINT_CENSUS set, every event the GUI thread handles during
// a timed F5 is counted per widget and kind with its own CPU time (events
// inside another are counted in both), and printed per case at the end:
// which widgets repaint, relayout or change state, and what it costs.
class CensusApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_on)
            return QApplication::notify(receiver, event);
        const QEvent::Type type = event->type();
        if (!(type == QEvent::Paint || type == QEvent::LayoutRequest ||
              type == QEvent::UpdateRequest || type == QEvent::Resize || type == QEvent::Move ||
              type == QEvent::EnabledChange || type == QEvent::Timer || type == QEvent::MetaCall ||
              type == QEvent::StyleChange || type == QEvent::Show || type == QEvent::Hide ||
              type == QEvent::FontChange || type == QEvent::PaletteChange ||
              type == QEvent::FocusIn || type == QEvent::FocusOut || type == QEvent::CursorChange))
            return QApplication::notify(receiver, event);
        // Named before: the receiver may be gone after.
        std::string key = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty())
            key += " " + receiver->objectName().toStdString();
        if (type == QEvent::Paint) {
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            key += " (" + std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
            if (m_timeline) {
                m_paintRegion.clear();
                for (const QRect &part : static_cast<QPaintEvent *>(event)->region())
                    m_paintRegion += " [" + std::to_string(part.x()) + "," +
                                     std::to_string(part.y()) + " " + std::to_string(part.width()) +
                                     "x" + std::to_string(part.height()) + "]";
            }
        }
        if (type == QEvent::EnabledChange && m_timeline && receiver->isWidgetType()) {
            auto *w = static_cast<QWidget *>(receiver);
            if (w->isVisible()) {
                const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
                key += " at " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " " +
                       std::to_string(w->width()) + "x" + std::to_string(w->height());
            } else {
                key += " hidden";
            }
        }
        const long long cpu = threadCpuNs();
        ++m_depth;
        const bool r = QApplication::notify(receiver, event);
        --m_depth;
        const long long spent = threadCpuNs() - cpu;
        {
            Entry &e = (*m_table)[std::to_string(int(type)) + " " + key];
            ++e.count;
            e.cpuNs += spent;
        }
        if (m_timeline)
            m_timeline->push_back(std::to_string(m_depth) + " " + std::to_string(int(type)) + " " +
                                  key + " " + std::to_string(spent / 1000) + " us" +
                                  (type == QEvent::Paint ? m_paintRegion : std::string()));
        return r;
    }
    struct Entry
    {
        long count = 0;
        long long cpuNs = 0;
    };
    using Table = std::map<std::string, Entry>;
    void record(Table *table, std::vector<std::string> *timeline = nullptr)
    {
        m_table = table;
        m_timeline = timeline;
        m_on = table != nullptr;
    }

    void note(const std::string &text)
    {
        if (m_timeline)
            m_timeline->push_back(std::to_string(m_depth) + " " + text);
    }

private:
    int m_depth = 0;
    std::string m_paintRegion;
    std::vector<std::string> *m_timeline = nullptr;
    bool m_on = false;
    Table *m_table = nullptr;
};
std::map<std::string, CensusApplication::Table> g_census;
std::map<std::string, std::vector<std::string>> g_timeline;
bool g_censusWanted = false;
struct CensusScope
{
    explicit CensusScope(const std::string &name)
    {
        if (g_censusWanted) {
            g_timeline[name].clear();
            static_cast<CensusApplication *>(qApp)->record(&g_census[name], &g_timeline[name]);
        }
    }
    ~CensusScope()
    {
        if (g_censusWanted)
            static_cast<CensusApplication *>(qApp)->record(nullptr);
    }
};

void stepHook(const char *step);
bool g_traceViewportPaint = false;

// Sees the grid's viewport painted while its model has rows (the moment the
// paint event has been handled is taken by the caller's event loop).
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QAbstractItemView *view) : m_view(view)
    {
        view->viewport()->installEventFilter(this);
    }
    ~PaintWatch() override { m_view->viewport()->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_view->model() && m_view->model()->rowCount() > 0) {
            if (!painted && g_traceViewportPaint)
                stepHook("the grid's viewport starts painting");
            painted = true;
        }
        return false;
    }

private:
    QAbstractItemView *m_view;
};

// Resizes View so that its viewport, where its rows are painted, is Size: a
// bare view then lays out and paints as many rows and columns as the grid it
// is set against. Its headers and scroll bars stay its own.
void fitViewport(QAbstractItemView *view, const QSize &size)
{
    for (int pass = 0; pass < 2; ++pass) { // a scroll bar that comes or goes moves it again
        view->resize(size + view->size() - view->viewport()->size());
        QCoreApplication::processEvents();
    }
}

// The window's F5 up to its first paint: the dataset thread opens the
// search; its end gives the grid the dataset and its columns. `onDone` runs
// at the end of the callback, just before the read transaction's commit
// starts. The previous search's dataset is closed before, untimed (see
// closePrevious).
bool search(const QString &sql, const std::function<void()> &onDone = {})
{
    PaintWatch watch(g_grid->view());
    bool ok = true, done = false;
    auto thread = KavStartDataSetThread(g_dataSet, g_session, sql, [&](TKAVDataSetThread &t) {
        ok = !t.Failed();
        g_grid->setDataSet(g_dataSet.get());
        g_grid->createDefaultColumns();
        done = true;
        if (onDone)
            onDone();
    });
    while (!watch.painted && !(done && !ok))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!ok)
        g_failed = true;
    return ok;
}

// Until the read transaction's commit is back.
void awaitSessionBack()
{
    while (KavIsDataSetThreadRunning(g_session.get()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// The window empties its grid when a search starts, and the dataset thread
// closes the last result. Closing a held cursor of a million rows makes the
// server drop what it stored (milliseconds); the bare side closes its cursor
// untimed as well, before its commit, so neither side counts it.
void closePrevious()
{
    g_grid->setDataSet(nullptr);
    g_dataSet->close();
    QCoreApplication::processEvents();
}

void BM_F5FirstPaint(benchmark::State &state, const QString *sql)
{
    for (auto _ : state) {
        const bool ok = search(*sql);
        state.PauseTiming();
        const int rows = g_dataSet->rowCount();
        awaitSessionBack();
        closePrevious();
        state.ResumeTiming();
        if (!ok || rows < 100)
            state.SkipWithError("no first rows");
    }
}

// The same search again, with a 1 ms timer ticking on the GUI thread from the
// start of the commit until the session is back: the longest time between
// two ticks is the longest block of the GUI thread meanwhile. The first paint
// falls in that time; the longest block after it is counted apart.
void BM_F5LongestBlockWhileCommitting(benchmark::State &state, const QString *sql)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 last = 0, longest = 0, afterPaint = 0, painted = -1;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        const auto tick = [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            if (painted >= 0 && last >= painted)
                afterPaint = std::max(afterPaint, now - last);
            last = now;
        };
        QObject::connect(&ticker, &QTimer::timeout, tick);
        search(*sql, [&] {
            clock.start();
            ticker.start(1);
        });
        painted = clock.nsecsElapsed();
        awaitSessionBack();
        tick();
        const qint64 committed = clock.nsecsElapsed();
        ticker.stop();
        state.SetIterationTime(double(longest) / 1e9);
        state.counters["longest_block_us"] = double(longest) / 1e3;
        state.counters["after_paint_us"] = double(afterPaint) / 1e3;
        state.counters["commit_ms"] = double(committed) / 1e6;
        closePrevious();
    }
}

// The dataset's part alone, on this thread: open (first 100 rows) and the
// event-loop pass that hands its commit to a worker.
void BM_DataSetOpenFirst100(benchmark::State &state, const QString *sql)
{
    for (auto _ : state) {
        g_dataSet->setSql(*sql);
        g_dataSet->open();
        QCoreApplication::processEvents();
        state.PauseTiming();
        const int rows = g_dataSet->rowCount();
        DataSet::waitForSession(g_session.get());
        closePrevious();
        state.ResumeTiming();
        if (rows != 100)
            state.SkipWithError("no first rows");
    }
}

// The bare cursor: BEGIN and DECLARE ... WITH HOLD in one round trip, then
// the first 100 rows.
void BM_BareFirst100(benchmark::State &state, const QString *sql)
{
    const std::string declare =
        "begin; declare bare_f5 no scroll cursor with hold for " + sql->toStdString();
    for (auto _ : state) {
        exec(declare);
        Result r(PQexec(g_bare.get(), "fetch forward 100 from bare_f5"));
        const int rows = PQntuples(r.get());
        state.PauseTiming();
        // Closed before the commit: the server need not store the rest.
        exec("close bare_f5; commit");
        state.ResumeTiming();
        if (rows != 100)
            state.SkipWithError("no first rows");
    }
}

// --- memory -------------------------------------------------------------------------------

struct Memory
{
    double rows = 0;
    double rowData = 0;
    double dataSet = 0;
    double grid = 0;
};

Memory g_memory;

void revisionScrolledToTheEnd()
{
    Memory &m = g_memory;
    m = Memory();
    // The row data as the server sends it.
    exec("begin; declare bare_rev no scroll cursor for " + g_revisionSearch.toStdString());
    for (;;) {
        Result r(PQexec(g_bare.get(), "fetch forward 10000 from bare_rev"));
        const int n = PQntuples(r.get()), cols = PQnfields(r.get());
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < cols; ++c)
                m.rowData += PQgetlength(r.get(), i, c);
        m.rows += n;
        if (n < 10000)
            break;
    }
    exec("close bare_rev; commit");

    search(g_revisionSearch);
    awaitSessionBack();
    // Scrolled to the end as a user drags the scroll bar down: each time the
    // view reaches the end, it asks for more.
    QTreeView *view = g_grid->view();
    while (g_dataSet->canFetchMore()) {
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    m.dataSet = double(g_dataSet->memoryUsage());
    m.grid = double(g_grid->memoryUsage());
    if (g_dataSet->rowCount() != int(m.rows))
        std::printf("bench_search: the grid shows %d rows of %.0f\n", g_dataSet->rowCount(),
                    m.rows);
    closePrevious();
}

// Once (not timed against anything): the memory after scrolling to the end.
void BM_RevisionScrolledToTheEnd(benchmark::State &state)
{
    for (auto _ : state)
        revisionScrolledToTheEnd();
}

// --- scrolling to the end --------------------------------------------------------------

constexpr int kScrollSizes[] = {100000, 1000000};
QString g_scrollSearch[2];

// Drags the scroll bar to its end until the model has no more rows to give.
// Answers false when the view stopped asking for rows before the end.
// Counts the steps and the GUI thread's CPU time of the longest one.
bool scrollToTheEnd(QAbstractItemView *view, benchmark::State &state)
{
    QAbstractItemModel *model = view->model();
    int idle = 0, steps = 0;
    long long longest = 0;
    while (model->canFetchMore(QModelIndex())) {
        const int before = model->rowCount();
        const long long cpu = threadCpuNs();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        longest = std::max(longest, threadCpuNs() - cpu);
        ++steps;
        idle = model->rowCount() == before ? idle + 1 : 0;
        if (idle > 1000)
            return false;
    }
    state.counters["steps"] = steps;
    state.counters["longest_step_ms"] = double(longest) / 1e6;
    return true;
}

// The grid's side of (d): from the search's first rows shown and the session
// back, Work (false: the grid did not get there), untimed Undo after it.
void gridToTheEnd(benchmark::State &state, int size, const std::function<bool()> &work,
                  const std::function<void()> &undo)
{
    const QString &sql = g_scrollSearch[size == kScrollSizes[0] ? 0 : 1];
    std::vector<double> cpuSeconds;
    for (auto _ : state) {
        state.PauseTiming();
        search(sql);
        awaitSessionBack();
        state.ResumeTiming();
        const long long cpu = threadCpuNs();
        const bool ended = work();
        cpuSeconds.push_back(double(threadCpuNs() - cpu) / 1e9);
        state.PauseTiming();
        const int rows = g_dataSet->rowCount();
        if (undo)
            undo();
        closePrevious();
        state.ResumeTiming();
        if (!ended || rows != size)
            state.SkipWithError("the grid did not reach the end");
    }
    state.counters["cpu_s"] = kav::bench::median(cpuSeconds);
}

void BM_GridScrollToTheEnd(benchmark::State &state, int size)
{
    gridToTheEnd(state, size, [&] { return scrollToTheEnd(g_grid->view(), state); }, {});
}

// Group mode on the same rows: load-all reads every row, the rows are grouped
// by the object type, every group is opened and the view goes to its last row.
void BM_GridGroupedToTheEnd(benchmark::State &state, int size)
{
    gridToTheEnd(
        state, size,
        [] {
            g_grid->setLoadAllRecords(true);
            g_grid->groupBy(g_grid->columnByFieldName(QStringLiteral("OBJECTTYPEID")));
            g_grid->expandAll();
            g_grid->view()->scrollToBottom();
            QCoreApplication::processEvents();
            return g_grid->groupedColumns().size() == 1;
        },
        [] { g_grid->setLoadAllRecords(false); });
}

void BM_BareTableScrollToTheEnd(benchmark::State &state, int size)
{
    const std::string sql = g_scrollSearch[size == kScrollSizes[0] ? 0 : 1].toStdString();
    std::vector<double> cpuSeconds;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<kav::bench::BareCursorModel>(g_bare.get(), "bench_search");
        const bool opened = model->open(sql);
        QTableView view;
        view.resize(g_grid->size());
        view.setModel(model.get());
        view.show();
        QCoreApplication::processEvents();
        fitViewport(&view, g_grid->view()->viewport()->size());
        state.ResumeTiming();
        const long long cpu = threadCpuNs();
        const bool ended = opened && scrollToTheEnd(&view, state);
        cpuSeconds.push_back(double(threadCpuNs() - cpu) / 1e9);
        state.PauseTiming();
        const int rows = model->rowCount();
        view.setModel(nullptr);
        model->close();
        model.reset();
        state.ResumeTiming();
        if (!ended || rows != size)
            state.SkipWithError("the bare client did not reach the end");
    }
    state.counters["cpu_s"] = kav::bench::median(cpuSeconds);
}

// --- the real window against a bare Qt client -------------------------------------------

// The longest single block of the GUI thread: a 1 ms timer ticks on it, and
// the longest time between two ticks (or from the start to the first) is the
// longest the thread did not get back to its event loop. The thread's own CPU
// time between two ticks is counted too: on a loaded machine the wall clock
// also counts the waits for a processor, the CPU time only the work.
class BlockProbe
{
public:
    BlockProbe()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_ticker.start(1);
    }
    qint64 stop()
    {
        tick();
        m_ticker.stop();
        return m_longest;
    }
    qint64 elapsed() const { return m_clock.nsecsElapsed(); }
    qint64 longestCpu() const { return m_longestCpu; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        m_longest = std::max(m_longest, now - m_last);
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }
    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_longest = 0, m_lastCpu = 0, m_longestCpu = 0;
};

// The bare client's connection on a thread of its own: jobs run there in
// order; results come back to the GUI thread as queued calls.
class BareWorker
{
public:
    BareWorker() : m_conn(PQconnectdb(""))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~BareWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool connected() const { return PQstatus(m_conn.get()) == CONNECTION_OK; }
    void post(std::function<void(PGconn *)> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_all();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void(PGconn *)> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job(m_conn.get());
        }
    }
    Conn m_conn;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(PGconn *)>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

// A minimal table model over one PGresult, its values shown as text.
class BareResultModel : public QAbstractTableModel
{
public:
    void setResult(std::shared_ptr<PGresult> result)
    {
        beginResetModel();
        m_result = std::move(result);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() || !m_result ? 0 : PQntuples(m_result.get());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() || !m_result ? 0 : PQnfields(m_result.get());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() ||
            PQgetisnull(m_result.get(), index.row(), index.column()))
            return QVariant();
        return QString::fromUtf8(PQgetvalue(m_result.get(), index.row(), index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !m_result)
            return QAbstractTableModel::headerData(section, orientation, role);
        return QString::fromUtf8(PQfname(m_result.get(), section));
    }

private:
    std::shared_ptr<PGresult> m_result;
};

// A competent hand-written Qt client: F5 empties its view, its worker runs
// BEGIN, DECLARE ... WITH HOLD and FETCH 100 in one round trip (closing the
// previous result's cursor in the same one), the model takes the result,
// and the worker commits (the server stores the rest) while the view paints.
// Its view is sized so that it shows what the window's grid shows (main).
struct BareQtClient
{
    BareWorker worker;
    BareResultModel model;
    std::unique_ptr<QAbstractItemView> view;
    bool hasCursor = false;

    // A tree view, or a table view with rows RowHeight high (0: as high as
    // its style's vertical header makes them).
    explicit BareQtClient(bool tree, int rowHeight = 0)
    {
        if (tree) {
            // As the grid's tree view: rows of one height, laid out without
            // asking each row for its size.
            auto treeView = std::make_unique<QTreeView>();
            treeView->setUniformRowHeights(true);
            view = std::move(treeView);
        } else {
            auto table = std::make_unique<QTableView>();
            if (rowHeight > 0) {
                table->verticalHeader()->setMinimumSectionSize(1);
                table->verticalHeader()->setDefaultSectionSize(rowHeight);
            }
            view = std::move(table);
        }
        view->setModel(&model);
        view->resize(1000, 700);
        view->show();
    }
};

struct F5Timing
{
    qint64 firstPaint = -1;     // ns from F5 to the first paint with rows
    qint64 guiCpu = 0;          // ns of the GUI thread's CPU time meanwhile
    qint64 longestBlock = 0;    // ns, from F5 until the read transaction has ended
    qint64 longestBlockCpu = 0; // ns of the GUI thread's CPU time in its longest block
    qint64 ended = 0;           // ns from F5 until then
};

// Untimed, after a client's F5 has been timed: what it still does once its
// read transaction has ended (a last pass of paint, rows fetched for its
// view) is done before the next case runs, which would otherwise count it
// as its own.
void settle()
{
    kav::test::paintsSettle();
}

F5Timing bareQtF5(BareQtClient &client, const std::string &sql)
{
    F5Timing t;
    PaintWatch watch(client.view.get());
    auto committed = std::make_shared<bool>(false);
    auto failed = std::make_shared<bool>(false);
    BlockProbe probe;
    const qint64 cpu = threadCpuNs();
    probe.start();
    client.model.setResult(nullptr);
    const std::string statement = std::string(client.hasCursor ? "close bare_qt; " : "") +
                                  "begin; declare bare_qt no scroll cursor with hold for " + sql +
                                  "; fetch forward 100 from bare_qt";
    client.hasCursor = true;
    BareResultModel *model = &client.model;
    client.worker.post([statement, model, committed, failed](PGconn *conn) {
        std::shared_ptr<PGresult> r(PQexec(conn, statement.c_str()), PQclear);
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "bench_search: %s", PQerrorMessage(conn));
            Result(PQexec(conn, "rollback"));
            QMetaObject::invokeMethod(
                model, [failed] { *failed = true; }, Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(
            model, [model, r] { model->setResult(r); }, Qt::QueuedConnection);
        Result c(PQexec(conn, "commit"));
        QMetaObject::invokeMethod(
            model, [committed] { *committed = true; }, Qt::QueuedConnection);
    });
    while (!watch.painted && !*failed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    t.firstPaint = *failed ? -1 : probe.elapsed();
    t.guiCpu = threadCpuNs() - cpu;
    while (!*committed && !*failed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    t.ended = probe.elapsed();
    t.longestBlock = probe.stop();
    t.longestBlockCpu = probe.longestCpu();
    if (*failed)
        client.hasCursor = false;
    settle();
    return t;
}

// The steps of the window's search, as its step hook tells them: the time
// from F5 to the end of each, for every run (the medians are printed).
struct StepTrace
{
    QElapsedTimer clock;
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> at; // ms since F5
};
StepTrace g_steps[2];
StepTrace *g_tracing = nullptr;

void stepHook(const char *step)
{
    if (g_censusWanted)
        static_cast<CensusApplication *>(qApp)->note(std::string("step: ") + step);
    StepTrace *t = g_tracing;
    if (!t)
        return;
    if (std::strcmp(step, "F5") == 0)
        t->clock.start();
    const std::string name = step;
    if (!t->at.count(name))
        t->order.push_back(name);
    t->at[name].push_back(double(t->clock.nsecsElapsed()) / 1e6);
}

// Until the window's read transaction has ended: its session is back.
void awaitWindowSessionBack(TfrmObjektRedigering *w)
{
    DataSet *ds = w->GetDataSet();
    while (w->IsSearching() || KavIsDataSetThreadRunning(ds->session()) || ds->sessionOnLoan())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Sees a control that F5 disables painted enabled again: the window's
// controls are back on the screen.
class EnabledPaintWatch : public QObject
{
public:
    explicit EnabledPaintWatch(QWidget *control) : m_control(control)
    {
        control->installEventFilter(this);
    }
    ~EnabledPaintWatch() override { m_control->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_control->isEnabled())
            painted = true;
        return false;
    }

private:
    QWidget *m_control;
};

// The window's F5 as the user gives it (the action), to the grid's first
// paint with rows; then until the read transaction has ended and the
// window's controls have been painted usable again.
F5Timing windowF5(TfrmObjektRedigering *w, StepTrace *trace = nullptr)
{
    F5Timing t;
    PaintWatch watch(w->Grid()->view());
    auto *groupMode = w->findChild<QWidget *>(QStringLiteral("btnGroupMode"));
    std::unique_ptr<EnabledPaintWatch> controls;
    BlockProbe probe;
    g_tracing = trace;
    g_traceViewportPaint = trace != nullptr;
    const qint64 cpu = threadCpuNs();
    probe.start();
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    // Watched from after F5 disabled it.
    if (groupMode && !groupMode->isEnabled())
        controls = std::make_unique<EnabledPaintWatch>(groupMode);
    while (!watch.painted && (w->IsSearching() || w->GetDataSet()->rowCount() > 0))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    t.guiCpu = threadCpuNs() - cpu;
    if (trace)
        stepHook("first paint with rows");
    g_tracing = nullptr;
    g_traceViewportPaint = false;
    t.firstPaint = watch.painted ? probe.elapsed() : -1;
    awaitWindowSessionBack(w);
    while (controls && !controls->painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    t.ended = probe.elapsed();
    t.longestBlock = probe.stop();
    t.longestBlockCpu = probe.longestCpu();
    settle();
    return t;
}

void setF5Counters(benchmark::State &state, const F5Timing &t)
{
    state.SetIterationTime(double(t.firstPaint) / 1e9);
    state.counters["longest_block_us"] = double(t.longestBlock) / 1e3;
    state.counters["longest_block_cpu_us"] = double(t.longestBlockCpu) / 1e3;
    state.counters["ended_ms"] = double(t.ended) / 1e6;
    state.counters["gui_cpu_us"] = double(t.guiCpu) / 1e3;
}

enum Search { kObjects_, kRevision_ };
TfrmObjektRedigering *g_windows[2] = {nullptr, nullptr};
std::string g_windowSql[2];
// The bare clients: a QTableView with rows as high as the grid's (it paints
// the cells the grid paints), one with its style's rows (about twice as high:
// it paints half the rows), and a QTreeView with rows of one height.
enum BareSide { kTable_, kTableStyleRows_, kTree_ };
constexpr int kBareSides = 3;
const char *const kBareNames[kBareSides] = {"Table", "TableStyleRows", "Tree"};
const char *const kBareLabels[kBareSides] = {"bare QTableView (rows as high as the grid's)",
                                             "bare QTableView (its style's rows)",
                                             "bare QTreeView"};
std::unique_ptr<BareQtClient> g_bareClients[kBareSides];

void BM_WindowF5(benchmark::State &state, int which)
{
    for (auto _ : state) {
        CensusScope census(std::string("window ") + (which == kObjects_ ? "objects" : "revision"));
        const F5Timing t = windowF5(g_windows[which], &g_steps[which]);
        if (t.firstPaint < 0) {
            state.SkipWithError("the window painted no rows");
            continue;
        }
        setF5Counters(state, t);
    }
}

void BM_BareQtF5(benchmark::State &state, int which, int side)
{
    BareQtClient &client = *g_bareClients[side];
    for (auto _ : state) {
        CensusScope census(std::string(kBareLabels[side]) + " " +
                           (which == kObjects_ ? "objects" : "revision"));
        const F5Timing t = bareQtF5(client, g_windowSql[which]);
        if (t.firstPaint < 0) {
            state.SkipWithError("the bare client painted no rows");
            continue;
        }
        setF5Counters(state, t);
    }
}

// The bare cursor alone on the window's SQL (the old baseline).
void BM_BareCursorFirst100(benchmark::State &state, int which)
{
    const std::string declare =
        "begin; declare bare_f5 no scroll cursor with hold for " + g_windowSql[which];
    for (auto _ : state) {
        exec(declare);
        Result r(PQexec(g_bare.get(), "fetch forward 100 from bare_f5"));
        const int rows = PQntuples(r.get());
        state.PauseTiming();
        exec("close bare_f5; commit");
        state.ResumeTiming();
        if (rows < 1)
            state.SkipWithError("no first rows");
    }
}

// A presenter that answers every message at once (the refusal of a second
// F5 while the first one's result is being stored).
class AnsweringPresenter : public IKavDialogPresenter
{
public:
    KavDialogAnswer present(const KavDialogRequest &request) override
    {
        ++shown;
        last = request.text;
        return {std::max(0, request.cancelIndex >= 0 ? request.cancelIndex : request.defaultIndex),
                false};
    }
    int shown = 0;
    QString last;
};

TKAV_DOAMetaController *g_controller = nullptr;
int g_windowTables[2] = {0, 0};

// The search window's size: the program's own (a window on a 1600x900
// screen, about 1580x900), or KAV_BENCH_SEARCH_WINDOW (WxH; 1200x800 was the
// size of earlier runs).
QSize g_windowSize(1580, 900);

TfrmObjektRedigering *openWindow(int which)
{
    auto args = std::make_shared<TKavBrowseTableArguments>(
        g_controller->MetaData()->FindTableByID(g_windowTables[which]), nullptr);
    TfrmObjektRedigering *w = TfrmObjektRedigering::BrowseTable(g_controller, args);
    w->resize(g_windowSize);
    w->show();
    QCoreApplication::processEvents();
    return w;
}

// F5, first paint, and the window's result still being stored (the session
// on loan to its commit); false when the commit was over before.
bool searchUntilStoring(TfrmObjektRedigering *w)
{
    PaintWatch watch(w->Grid()->view());
    w->action(QStringLiteral("acExecuteSearch"))->trigger();
    while (!watch.painted && (w->IsSearching() || w->GetDataSet()->rowCount() > 0))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return watch.painted && w->GetDataSet()->sessionOnLoan();
}

// Closing a window while its result is being stored: the longest block of the
// GUI thread from the close until the dataset has gone (the session is back).
void BM_WindowCloseWhileStoring(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QPointer<TfrmObjektRedigering> w = openWindow(kObjects_);
        const bool storing = searchUntilStoring(w);
        QPointer<DataSet> ds = w->GetDataSet();
        state.ResumeTiming();
        BlockProbe probe;
        probe.start();
        w->close();
        while (w || ds)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 longest = probe.stop();
        state.SetIterationTime(double(longest) / 1e9);
        state.counters["storing"] = storing ? 1 : 0;
        state.counters["gone_ms"] = double(probe.elapsed()) / 1e6;
    }
}

// F5 again while the result is being stored: refused with the busy text;
// the longest block from that F5 until the session is back.
void BM_WindowF5AgainWhileStoring(benchmark::State &state, AnsweringPresenter *presenter)
{
    TfrmObjektRedigering *w = g_windows[kObjects_];
    for (auto _ : state) {
        state.PauseTiming();
        const bool storing = searchUntilStoring(w);
        state.ResumeTiming();
        BlockProbe probe;
        probe.start();
        const int before = presenter->shown;
        w->action(QStringLiteral("acExecuteSearch"))->trigger();
        awaitWindowSessionBack(w);
        const qint64 longest = probe.stop();
        state.SetIterationTime(double(longest) / 1e9);
        state.counters["storing"] = storing ? 1 : 0;
        state.counters["refused"] = presenter->shown - before;
    }
}

// F5, and Page Down as a user pages through the first result, to row 1,000
// (at once, or after looking at the first page for a while: the event loop
// turns meanwhile, and the read-ahead has gone quiet and the commit that
// stores the rest runs when the user starts), then the scroll bar dragged to
// the end five times (each time
// the view has reached the end, it asks for the next batch), while the rest
// of the result is still being stored. Each key press or drag is timed to
// the paint that shows where it went (a press that cannot move yet, no rows
// below, is pressed again once rows have come); the case's time is the
// longest of them. Rows past the stored ones come from the FETCHes the
// commit's worker sends before the commit, one batch after another as the
// view takes them, or from the reserve it read before the commit.
constexpr int kPageToRow = 1000;
constexpr int kDrags = 5;
// How long the user looks at the first page before paging, in ms.
constexpr int kPagingWaits[] = {0, 1500, 5000};

// Runs Step (a key press or a drag) and waits for the paint that shows it
// done (Done() true); a step that cannot be done yet is tried again once the
// view has more rows. The time from the first try to that paint, in ns.
qint64 timedStep(QAbstractItemView *view, const std::function<void()> &step,
                 const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        const int rows = view->model()->rowCount();
        step();
        std::unique_ptr<PaintWatch> shown;
        while (clock.elapsed() < 60000) {
            // The paint after the step is done shows it.
            if (!shown && done())
                shown = std::make_unique<PaintWatch>(view);
            if (shown && shown->painted)
                return clock.nsecsElapsed();
            // Rows came before the step could be done: the user tries again.
            if (!shown && view->model()->rowCount() != rows)
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    return clock.nsecsElapsed();
}

void BM_WindowF5ThenPageAndDrag(benchmark::State &state, int waitMs)
{
    TfrmObjektRedigering *w = g_windows[kObjects_];
    QAbstractItemView *view = w->Grid()->view();
    QScrollBar *bar = view->verticalScrollBar();
    const auto pageDown = [view] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
    };
    const auto drag = [bar] {
        bar->setSliderDown(true);
        bar->setValue(bar->maximum());
        bar->setSliderDown(false);
    };
    for (auto _ : state) {
        state.PauseTiming();
        const bool storing = searchUntilStoring(w);
        QElapsedTimer looking;
        looking.start();
        while (looking.elapsed() < waitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The commit that stores the rest runs as the user starts paging.
        const bool committing = w->GetDataSet()->sessionOnLoan();
        state.ResumeTiming();
        const qint64 cpu = threadCpuNs();
        qint64 longestPage = 0, longestDrag = 0;
        int presses = 0;
        while (view->currentIndex().row() < kPageToRow && presses < 200) {
            const int before = view->currentIndex().row();
            longestPage = std::max(longestPage, timedStep(view, pageDown, [view, before] {
                                       return view->currentIndex().row() > before;
                                   }));
            ++presses;
        }
        const int pagedTo = view->currentIndex().row();
        for (int drags = 0; drags < kDrags; ++drags) {
            // Done once rows past the ones there were have come, the last
            // of those in the viewport: the drag's end read and shown.
            const int rows = view->model()->rowCount();
            longestDrag = std::max(longestDrag, timedStep(view, drag, [view, rows] {
                                       const QRect last =
                                           view->visualRect(view->model()->index(rows - 1, 0));
                                       return view->model()->rowCount() > rows && last.isValid() &&
                                              last.top() >= 0 &&
                                              last.bottom() <= view->viewport()->height() + 1;
                                   }));
        }
        state.SetIterationTime(double(std::max(longestPage, longestDrag)) / 1e9);
        state.counters["longest_page_ms"] = double(longestPage) / 1e6;
        state.counters["longest_drag_ms"] = double(longestDrag) / 1e6;
        state.counters["gui_cpu_us"] = double(threadCpuNs() - cpu) / 1e3;
        state.counters["presses"] = presses;
        state.counters["paged_to"] = pagedTo;
        state.counters["rows_read"] = view->model()->rowCount();
        state.counters["storing"] = storing && w->GetDataSet()->sessionOnLoan() ? 1 : 0;
        state.counters["committing"] = committing ? 1 : 0;
        state.PauseTiming();
        awaitWindowSessionBack(w);
        state.ResumeTiming();
        if (pagedTo < kPageToRow)
            state.SkipWithError("the view did not page to row 1,000");
    }
}

// The middle half of a counter's repetitions over its median.
double counterSpread(const RatioReporter &reporter, const std::string &name,
                     const std::string &counter)
{
    const auto it = reporter.counters.find(name);
    if (it == reporter.counters.end() || !it->second.count(counter))
        return 0;
    std::vector<double> v = it->second.at(counter);
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[size_t(q * double(v.size() - 1) + 0.5)]; };
    const double m = kav::bench::median(v);
    return m > 0 ? (at(0.75) - at(0.25)) / m : 0;
}

void printWindowLines(const RatioReporter &reporter)
{
    const char *names[2] = {"objects", "revision"};
    const char *what[2] = {"the objects table", "the storage revision"};
    std::printf("1. F5 to first painted rows, the real search window against a bare Qt client "
                "(%ld objects; target <= 1.50):\n",
                g_objects);
    for (int which : {kObjects_, kRevision_}) {
        const std::string n = names[which];
        const std::string window = "BM_WindowF5/" + n;
        for (int side = 0; side < kBareSides; ++side) {
            const std::string bare = std::string("BM_BareQt") + kBareNames[side] + "F5/" + n;
            const std::string ratio = reporter.ratio(window, bare);
            if (!ratio.empty())
                std::printf("   %s: window %.2f ms, %s %.2f ms: %s\n", what[which],
                            reporter.time(window), kBareLabels[side], reporter.time(bare),
                            ratio.c_str());
        }
        // The GUI thread's own CPU time to the first paint: on a loaded
        // machine the wall clock waits for a processor; this does not.
        const double windowCpu = reporter.counterMedian(window, "gui_cpu_us") / 1000;
        for (int side = 0; side < kBareSides; ++side) {
            const std::string bare = std::string("BM_BareQt") + kBareNames[side] + "F5/" + n;
            const double bareCpu = reporter.counterMedian(bare, "gui_cpu_us") / 1000;
            if (windowCpu > 0 && bareCpu > 0)
                std::printf("   %s, the GUI thread's CPU time to the first paint: window %.2f ms "
                            "(middle half %.0f%%), %s %.2f ms (middle half %.0f%%): %.2fx\n",
                            what[which], windowCpu,
                            100 * counterSpread(reporter, window, "gui_cpu_us"), kBareLabels[side],
                            bareCpu, 100 * counterSpread(reporter, bare, "gui_cpu_us"),
                            windowCpu / bareCpu);
        }
        const std::string cursor = "BM_BareCursorFirst100/" + n;
        const std::string old = reporter.ratio(window, cursor);
        if (!old.empty())
            std::printf("   %s against the bare cursor's first 100 rows (%.2f ms, paints "
                        "nothing): %s\n",
                        what[which], reporter.time(cursor), old.c_str());
    }
    std::printf("2. the GUI thread's longest single block from F5 until the read transaction has "
                "ended and the window's controls are painted usable again (1 ms timer probe; "
                "target <= 1.50x the bare client's own):\n");
    double bareBlock = 0;
    for (int which : {kObjects_, kRevision_}) {
        const std::string n = names[which];
        const std::string window = "BM_WindowF5/" + n;
        const double w = reporter.counterMedian(window, "longest_block_us") / 1000;
        for (int side = 0; side < kBareSides; ++side) {
            const std::string bare = std::string("BM_BareQt") + kBareNames[side] + "F5/" + n;
            const double b = reporter.counterMedian(bare, "longest_block_us") / 1000;
            bareBlock = std::max(bareBlock, b);
            if (w > 0 && b > 0)
                std::printf("   %s: window %.2f ms (ended after %.0f ms; middle half %.0f%%), "
                            "%s %.2f ms (ended after %.0f ms; middle half %.0f%%): %.2fx\n",
                            what[which], w, reporter.counterMedian(window, "ended_ms"),
                            100 * counterSpread(reporter, window, "longest_block_us"),
                            kBareLabels[side], b, reporter.counterMedian(bare, "ended_ms"),
                            100 * counterSpread(reporter, bare, "longest_block_us"), w / b);
        }
    }
    for (int which : {kObjects_, kRevision_}) {
        const std::string n = names[which];
        const std::string window = "BM_WindowF5/" + n;
        const double w = reporter.counterMedian(window, "longest_block_cpu_us") / 1000;
        for (int side = 0; side < kBareSides; ++side) {
            const std::string bare = std::string("BM_BareQt") + kBareNames[side] + "F5/" + n;
            const double b = reporter.counterMedian(bare, "longest_block_cpu_us") / 1000;
            if (w > 0 && b > 0)
                std::printf("   %s, the GUI thread's CPU time in its longest block: window %.2f "
                            "ms (middle half %.0f%%), %s %.2f ms (middle half %.0f%%): %.2fx\n",
                            what[which], w,
                            100 * counterSpread(reporter, window, "longest_block_cpu_us"),
                            kBareLabels[side], b,
                            100 * counterSpread(reporter, bare, "longest_block_cpu_us"), w / b);
        }
    }
    const std::string bareObjects = "BM_BareQtTreeF5/objects";
    const double bareOwn = reporter.counterMedian(bareObjects, "longest_block_us") / 1000;
    for (const auto &[name, text] :
         {std::pair<std::string, const char *>{"BM_WindowCloseWhileStoring",
                                               "closing the objects window while its result is "
                                               "stored"},
          {"BM_WindowF5AgainWhileStoring", "F5 again while the result is stored (refused)"}}) {
        const double t = reporter.time(name);
        if (t > 0 && bareOwn > 0)
            std::printf("   %s: longest block %.2f ms (middle half %.0f%%; %d of %d runs still "
                        "storing), %.2fx the bare QTreeView's own on the objects table\n",
                        text, t, 100 * reporter.spread(name),
                        int(reporter.counterMedian(name, "storing") > 0
                                ? std::count_if(reporter.counters.at(name).at("storing").begin(),
                                                reporter.counters.at(name).at("storing").end(),
                                                [](double v) { return v > 0; })
                                : 0),
                        reporter.repetitions(name), t / bareOwn);
    }
    for (const int waitMs : kPagingWaits) {
        const std::string paging = "BM_WindowF5ThenPageAndDrag/wait" + std::to_string(waitMs);
        if (reporter.time(paging) <= 0)
            continue;
        const auto runsWith = [&](const char *counter) {
            const std::vector<double> &v = reporter.counters.at(paging).at(counter);
            return int(std::count_if(v.begin(), v.end(), [](double x) { return x > 0; }));
        };
        std::printf(
            "   F5, then after %d ms Page Down to row %d and the scroll bar dragged to the "
            "end %d times, the longest from a key or a drag to its paint (target <= 100 "
            "ms): %.2f ms (middle half %.0f%%; pages %.2f ms, drags %.2f ms), GUI CPU "
            "%.2f ms, %.0f presses, %.0f rows read; the commit storing the rest running "
            "at the first key in %d of %d runs, still at the end in %d\n",
            waitMs, kPageToRow, kDrags, reporter.time(paging), 100 * reporter.spread(paging),
            reporter.counterMedian(paging, "longest_page_ms"),
            reporter.counterMedian(paging, "longest_drag_ms"),
            reporter.counterMedian(paging, "gui_cpu_us") / 1000,
            reporter.counterMedian(paging, "presses"), reporter.counterMedian(paging, "rows_read"),
            runsWith("committing"), reporter.repetitions(paging), runsWith("storing"));
    }
    std::printf("3. the window's F5 step by step (median ms since F5 at the end of each step, "
                "and the step's own share):\n");
    for (int which : {kObjects_, kRevision_}) {
        std::printf("   %s:\n", what[which]);
        StepTrace &steps = g_steps[which];
        double previous = 0;
        for (const std::string &step : steps.order) {
            const double at = kav::bench::median(steps.at[step]);
            if (step == "F5") {
                previous = 0;
                continue;
            }
            std::printf("   %7.2f ms  +%6.2f  %s\n", at, at - previous, step.c_str());
            previous = at;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CensusApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    g_censusWanted = qEnvironmentVariableIsSet("KAV_BENCH_PAINT_CENSUS");
    if (!kav::bench::connectBare(g_bare, "bench_search"))
        return 0;
    if (const char *size = std::getenv("KAV_BENCH_SEARCH_WINDOW")) {
        const QStringList wh = QString::fromUtf8(size).split(QLatin1Char('x'));
        if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0)
            g_windowSize = QSize(wh[0].toInt(), wh[1].toInt());
    }
    if (const int runs = qEnvironmentVariableIntValue("KAV_BENCH_SEARCH_REPETITIONS"); runs > 0)
        kRepetitions = runs;
    const char *wantedText = std::getenv("KAV_BENCH_SEARCH_N");
    const long wanted = wantedText ? std::atol(wantedText) : kObjects;
    const long have = scalar("select count(*) from kav_museum.object");
    if (have < wanted) {
        std::printf("bench_search: generating %ld objects (have %ld) ...\n", wanted - have, have);
        std::fflush(stdout);
        exec("select kav_museum.generate_collection(" + std::to_string(wanted - have) + ")");
        exec("analyze");
    }
    g_objects = scalar("select count(*) from kav_museum.object");
    std::printf("bench_search: %ld objects in the collection\n", g_objects);

    KavGrid grid;
    grid.resize(1000, 700);
    grid.show();
    g_grid = &grid;
    auto presenter = std::make_shared<AnsweringPresenter>();
    ScopedDialogPresenter presenterScope(presenter);
    // The controller the windows are opened from, on a session of its own.
    auto mainSession = std::make_unique<PgSession>(LogonData{});
    TKavOraclePackage package;
    TKAVStandardGUIController gui;
    auto controller = std::make_unique<TKAV_DOAMetaController>();
    try {
        auto *session = new PgSession(LogonData{});
        g_connection = TKAVDatabaseConnection::Create(session, true);
        session->connect();
        g_model = TKAVMetaData::Create();
        g_model->SetNoticeHandler([](const QString &) {});
        g_model->BuildFromDatabaseConnection(g_connection, -1);
        KavStartQuerySystem();

        // The objects table with a layout of its four fields, ordered by the key.
        auto objects =
            KavCreateQueryBuilder(g_model, g_model->TableByName(QStringLiteral("OBJECT")));
        objects->SetIncludeRowID(true);
        auto layout = TKavMetaData_FieldLayout::Create(g_model.get());
        layout->SetRootNode(objects->GetRootNode());
        QString xml = QStringLiteral("<Layout><Node ID=\"1\" TableID=\"%1\"></Node><Fields>")
                          .arg(objects->GetRootTable()->TableID());
        int order = 0;
        for (const QString &name : {QStringLiteral("OBJECTID"), QStringLiteral("OBJECTTYPEID"),
                                    QStringLiteral("REGISTRERT_DATO"), QStringLiteral("MERKNAD")})
            xml += QStringLiteral("<Field ID=\"%1\" Node=\"1\" Width=\"100\" DisplayOrder=\"%2\"/>")
                       .arg(objects->GetRootTable()->MustFindFieldByName(name)->FieldID())
                       .arg(++order);
        layout->LoadFromXML(xml + QStringLiteral("</Fields></Layout>"));
        objects->SetFieldLayout(layout);
        objects->SetState(1);
        objects->SetOrderByMode(1);
        g_objectSearch = objects->GetSQL();

        // The storage revision's stored layout and order, no search values.
        auto revision = KavCreateQueryBuilder(
            g_model, g_model->TableByName(QStringLiteral("VIEW_MORLEND_MAGASINREVISJON")));
        revision->SetIncludeRowID(true);
        auto revisionLayout = TKavMetaData_FieldLayout::Create(g_model.get());
        revisionLayout->SetRootNode(revision->GetRootNode());
        {
            Result r(PQexec(
                g_bare.get(),
                "select felt_oppsett_innhold, sortering from kav_metadata.skjema__felt_oppsett "
                "where felt_oppsett_id = 601"));
            revisionLayout->LoadFromXML(QString::fromUtf8(PQgetvalue(r.get(), 0, 0)));
            revision->SetFieldLayout(revisionLayout);
            revision->SetState(1);
            revision->SetOrderByMode(2);
            revision->SetOrderByColumn(QString::fromUtf8(PQgetvalue(r.get(), 0, 1)));
        }
        g_revisionSearch = revision->GetSQL();
        for (int i = 0; i < 2; ++i)
            g_scrollSearch[i] = g_objectSearch + QStringLiteral(" limit %1").arg(kScrollSizes[i]);

        g_session = std::make_shared<PgSession>(LogonData{});
        g_session->setModuleName(QStringLiteral("bench_search"));
        g_session->connect();
        g_dataSet = std::make_shared<DataSet>(g_session.get(), QString());
        g_dataSet->setReadOnly(true);

        // The real search windows of the objects table and of the storage
        // revision, as the shell opens them, each searched once (warm) with
        // its own layout and order; the SQL their F5 sends is the bare
        // clients' SQL.
        mainSession->connect();
        package.SetSession(mainSession.get());
        controller->ApplicationID = -1;
        controller->SetSession(mainSession.get());
        controller->SetGenericOperationsPackage(&package);
        gui.SetMetaController(controller.get());
        controller->SetGUIController(&gui);
        controller->SetActive(true);
        g_controller = controller.get();
        g_windowTables[kObjects_] =
            controller->MetaData()->TableByName(QStringLiteral("OBJECT"))->TableID();
        g_windowTables[kRevision_] =
            controller->MetaData()
                ->TableByName(QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"))
                ->TableID();
        TfrmObjektRedigering::SetSearchStepHook(stepHook);
        for (int which : {kObjects_, kRevision_}) {
            g_windows[which] = openWindow(which);
            windowF5(g_windows[which]);
            g_windowSql[which] = g_windows[which]->GetDataSet()->sql().toStdString();
        }
        QTreeView *gridView = g_windows[kRevision_]->Grid()->view();
        const int gridRowHeight = gridView->visualRect(gridView->model()->index(0, 0)).height();
        g_bareClients[kTable_] = std::make_unique<BareQtClient>(false, gridRowHeight);
        g_bareClients[kTableStyleRows_] = std::make_unique<BareQtClient>(false);
        g_bareClients[kTree_] = std::make_unique<BareQtClient>(true);
        for (const auto &client : g_bareClients)
            if (!client->worker.connected())
                throw std::runtime_error("the bare client cannot connect");
    } catch (const std::exception &e) {
        std::printf("bench_search: %s\n", e.what());
        return 1;
    }
    std::printf("object search: %s\nrevision search: %s\n", g_objectSearch.toUtf8().constData(),
                g_revisionSearch.toUtf8().constData());
    std::printf("the objects window's F5: %s\nthe revision window's F5: %s\n",
                g_windowSql[kObjects_].c_str(), g_windowSql[kRevision_].c_str());

    // Warm: the session has searched once, the bare connection too.
    for (const QString *sql : {&g_objectSearch, &g_revisionSearch}) {
        search(*sql);
        awaitSessionBack();
        closePrevious();
        exec("begin; declare bare_f5 no scroll cursor with hold for " + sql->toStdString());
        exec("close bare_f5; commit");
    }

    for (int which : {kObjects_, kRevision_})
        for (const auto &client : g_bareClients)
            bareQtF5(*client, g_windowSql[which]);
    // The bare clients paint what the objects window's grid shows, rows in
    // their views as after an F5.
    const QSize shown = g_windows[kObjects_]->Grid()->view()->viewport()->size();
    for (const auto &client : g_bareClients)
        fitViewport(client->view.get(), shown);
    std::printf("the search windows at %dx%d\n", g_windowSize.width(), g_windowSize.height());
    std::printf("viewports: the objects window's grid %dx%d, the revision window's %dx%d, "
                "the bare clients' %dx%d\n",
                shown.width(), shown.height(),
                g_windows[kRevision_]->Grid()->view()->viewport()->width(),
                g_windows[kRevision_]->Grid()->view()->viewport()->height(),
                g_bareClients[kTable_]->view->viewport()->width(),
                g_bareClients[kTable_]->view->viewport()->height());
    // What each paints of the revision: the cells painted are most of what a
    // first paint costs.
    const auto cells = [](QAbstractItemView *view) {
        const QAbstractItemModel *m = view->model();
        const QRect shownRect = view->viewport()->rect();
        int rows = 0, columns = 0;
        for (int r = 0; r < m->rowCount(); ++r)
            rows += view->visualRect(m->index(r, 0)).intersects(shownRect) ? 1 : 0;
        for (int c = 0; c < m->columnCount(); ++c)
            columns += view->visualRect(m->index(0, c)).intersects(shownRect) ? 1 : 0;
        return std::to_string(rows) + " rows of " +
               std::to_string(view->visualRect(m->index(0, 0)).height()) + " px, " +
               std::to_string(columns) + " columns";
    };
    std::printf("the revision painted: the window's grid %s",
                cells(g_windows[kRevision_]->Grid()->view()).c_str());
    for (int side = 0; side < kBareSides; ++side)
        std::printf("; %s %s", kBareLabels[side], cells(g_bareClients[side]->view.get()).c_str());
    std::printf("\n");

    const char *names[2] = {"objects", "revision"};
    for (int which : {kObjects_, kRevision_}) {
        const std::string n = names[which];
        const auto reg = [&](const std::string &name, auto function, auto... args) {
            return benchmark::RegisterBenchmark(name.c_str(), function, args...)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(kRepetitions);
        };
        reg("BM_WindowF5/" + n, BM_WindowF5, which)->UseManualTime();
        for (int side = 0; side < kBareSides; ++side)
            reg(std::string("BM_BareQt") + kBareNames[side] + "F5/" + n, BM_BareQtF5, which, side)
                ->UseManualTime();
        reg("BM_BareCursorFirst100/" + n, BM_BareCursorFirst100, which);
    }
    benchmark::RegisterBenchmark("BM_WindowCloseWhileStoring", BM_WindowCloseWhileStoring)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime();
    for (const int waitMs : kPagingWaits)
        benchmark::RegisterBenchmark(
            ("BM_WindowF5ThenPageAndDrag/wait" + std::to_string(waitMs)).c_str(),
            BM_WindowF5ThenPageAndDrag, waitMs)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(kRepetitions)
            ->UseManualTime();
    benchmark::RegisterBenchmark("BM_WindowF5AgainWhileStoring", BM_WindowF5AgainWhileStoring,
                                 presenter.get())
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime();

    const auto add = [](const char *name, auto function, const QString *sql, bool manual = false) {
        auto *b = benchmark::RegisterBenchmark(name, function, sql)
                      ->Unit(benchmark::kMillisecond)
                      ->Iterations(1)
                      ->Repetitions(kRepetitions);
        if (manual)
            b->UseManualTime();
    };
    add("BM_F5FirstPaint/objects", BM_F5FirstPaint, &g_objectSearch);
    add("BM_BareFirst100/objects", BM_BareFirst100, &g_objectSearch);
    add("BM_DataSetOpenFirst100/objects", BM_DataSetOpenFirst100, &g_objectSearch);
    add("BM_F5LongestBlockWhileCommitting/objects", BM_F5LongestBlockWhileCommitting,
        &g_objectSearch, true);
    add("BM_F5FirstPaint/revision", BM_F5FirstPaint, &g_revisionSearch);
    add("BM_BareFirst100/revision", BM_BareFirst100, &g_revisionSearch);
    benchmark::RegisterBenchmark("BM_RevisionScrolledToTheEnd", BM_RevisionScrolledToTheEnd)
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->Repetitions(1);

    const char *scrollRepetitionsText = std::getenv("KAV_BENCH_SCROLL_REPETITIONS");
    const int scrollRepetitions = scrollRepetitionsText ? std::atoi(scrollRepetitionsText) : 3;
    using Scroll = void (*)(benchmark::State &, int);
    const std::pair<const char *, Scroll> scrolls[] = {
        {"BM_GridScrollToTheEnd", BM_GridScrollToTheEnd},
        {"BM_GridGroupedToTheEnd", BM_GridGroupedToTheEnd},
        {"BM_BareTableScrollToTheEnd", BM_BareTableScrollToTheEnd}};
    for (const auto &[name, function] : scrolls)
        for (const int size : kScrollSizes)
            benchmark::RegisterBenchmark((std::string(name) + "/" + std::to_string(size)).c_str(),
                                         function, size)
                ->Unit(benchmark::kSecond)
                ->Iterations(1)
                ->Repetitions(std::max(1, scrollRepetitions));

    kav::bench::initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const Memory &m = g_memory;

    std::printf("\nbench_search (%d runs of each case, medians)\n", kRepetitions);
    printWindowLines(reporter);
    const auto firstPaint = [&](const char *what, const std::string &suffix) {
        const std::string ratio =
            reporter.ratio("BM_F5FirstPaint" + suffix, "BM_BareFirst100" + suffix);
        if (!ratio.empty())
            std::printf("a. F5 %s to first paint: %.2f ms, %s the bare cursor's first 100 rows "
                        "(%.2f ms, paints nothing; for comparison, the bar is line 1's)\n",
                        what, reporter.time("BM_F5FirstPaint" + suffix), ratio.c_str(),
                        reporter.time("BM_BareFirst100" + suffix));
    };
    const std::string objectsText =
        "on " + std::to_string(g_objects) + " objects (ordered by the key)";
    firstPaint(objectsText.c_str(), "/objects");
    const std::string dataSet =
        reporter.ratio("BM_DataSetOpenFirst100/objects", "BM_BareFirst100/objects");
    if (!dataSet.empty())
        std::printf("   of which the dataset's open alone: %.2f ms, %s the bare cursor\n",
                    reporter.time("BM_DataSetOpenFirst100/objects"), dataSet.c_str());
    firstPaint("on the storage revision (its layout and order)", "/revision");
    const double bare = reporter.time("BM_BareFirst100/objects");
    const std::string blocks = "BM_F5LongestBlockWhileCommitting/objects";
    const double block = reporter.counterMedian(blocks, "longest_block_us") / 1000;
    const double afterPaint = reporter.counterMedian(blocks, "after_paint_us") / 1000;
    if (bare > 0 && block > 0)
        std::printf("b. longest block of the GUI thread while the read transaction commits "
                    "(%.0f ms): %.2f ms, %.2fx the bare first 100 rows (target <= 3.00); "
                    "after the first paint: %.2f ms, %.2fx\n",
                    reporter.counterMedian(blocks, "commit_ms"), block, block / bare, afterPaint,
                    afterPaint / bare);
    if (m.rowData > 0 && m.rows > 0)
        std::printf("c. revision search scrolled to the end (%.0f rows): dataset %.1f MB + grid "
                    "%.1f MB for %.1f MB of row data: %.2fx (target <= 2.00); the grid adds %.1f "
                    "bytes a row (target <= 32)\n",
                    m.rows, m.dataSet / 1e6, m.grid / 1e6, m.rowData / 1e6,
                    (m.dataSet + m.grid) / m.rowData, m.grid / m.rows);
    {
        std::printf("d. the object search scrolled to its end, the grid against a bare QTableView "
                    "client (target <= 1.50 at 1,000,000 rows):\n");
        for (const char *mode : {"BM_GridScrollToTheEnd", "BM_GridGroupedToTheEnd"}) {
            std::printf("   %s:\n", std::strcmp(mode, "BM_GridScrollToTheEnd") == 0
                                        ? "scrolled as the rows come"
                                        : "group mode (all rows read, grouped, opened)");
            double grid[2] = {0, 0}, bareTable[2] = {0, 0};
            for (int i = 0; i < 2; ++i) {
                const std::string arg = "/" + std::to_string(kScrollSizes[i]);
                const std::string g = mode + arg;
                const std::string b = "BM_BareTableScrollToTheEnd" + arg;
                grid[i] = reporter.time(g);
                bareTable[i] = reporter.time(b);
                const std::string ratio = reporter.ratio(g, b);
                const double gridCpu = reporter.counterMedian(g, "cpu_s");
                const double bareCpu = reporter.counterMedian(b, "cpu_s");
                if (!ratio.empty())
                    std::printf("   %9d rows: grid %.1f s, bare %.1f s: %s; GUI thread CPU: grid "
                                "%.1f s, bare %.1f s (%.2fx)\n",
                                kScrollSizes[i], grid[i], bareTable[i], ratio.c_str(), gridCpu,
                                bareCpu, bareCpu > 0 ? gridCpu / bareCpu : 0.0);
                if (!ratio.empty() && reporter.counterMedian(g, "steps") > 0)
                    std::printf("             steps: grid %.0f, bare %.0f; the longest step's GUI "
                                "CPU: grid %.1f ms, bare %.1f ms\n",
                                reporter.counterMedian(g, "steps"),
                                reporter.counterMedian(b, "steps"),
                                reporter.counterMedian(g, "longest_step_ms"),
                                reporter.counterMedian(b, "longest_step_ms"));
            }
            if (grid[0] > 0 && bareTable[0] > 0 && grid[1] > 0 && bareTable[1] > 0)
                std::printf("   growth from %d to %d rows: grid %.1fx, bare %.1fx\n",
                            kScrollSizes[0], kScrollSizes[1], grid[1] / grid[0],
                            bareTable[1] / bareTable[0]);
        }
    }
    for (const auto &[name, table] : g_census) {
        std::printf("events during F5, %s (count and CPU per run of %d; kind: 12 paint, 76 "
                    "layout, 77 update request, 14 resize, 98 enabled change, 43 meta call):\n",
                    name.c_str(), kRepetitions);
        std::vector<std::pair<long long, std::string>> rows;
        for (const auto &[key, e] : table)
            rows.emplace_back(e.cpuNs, key);
        std::sort(rows.rbegin(), rows.rend());
        for (const auto &[cpu, key] : rows)
            std::printf("   %6.1f x %8.3f ms  %s\n", double(table.at(key).count) / kRepetitions,
                        double(cpu) / 1e6 / kRepetitions, key.c_str());
    }
    for (const auto &[name, lines] : g_timeline) {
        std::printf("the last F5's events in order, %s (depth, kind, receiver, CPU):\n",
                    name.c_str());
        for (const std::string &line : lines)
            std::printf("   %s\n", line.c_str());
    }
    if (g_failed)
        std::printf("bench_search: a search failed\n");

    for (TfrmObjektRedigering *&w : g_windows) {
        if (w)
            awaitWindowSessionBack(w);
        delete w;
        w = nullptr;
    }
    TfrmObjektRedigering::SetSearchStepHook(nullptr);
    for (auto &client : g_bareClients)
        client.reset();
    g_controller = nullptr;
    controller.reset();
    g_grid->setDataSet(nullptr);
    g_dataSet.reset();
    g_session.reset();
    g_model.reset();
    g_connection.reset();
    return 0;
}
