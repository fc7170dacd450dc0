// Start-up: from the start of main() to the main window shown with the event
// loop idle, as the demo user on the demo database, against a bare libpq
// replay of the statements that start-up sends (both logons included), run
// side by side in the same program. The first start makes the user's
// directories and is not timed; every timed start is a second start. Besides
// the ratio it prints the shares of the start: the list session, the viewer
// registry, the settings, the navigator and the widgets (the main window's
// making, showing and first paint without its statements), the first paint
// (from the window shown to the event loop idle) by wall clock and by the GUI
// thread's CPU, and the statements a start sends, with those that ask the
// server for one entry's right to change it.
//
// Then the whole start as a user meets it, process and all: the program
// (`kav -u USER/@DATABASE`) against a bare Qt program that logs on with libpq
// and opens a main window (bench/kav_bare_logon.cpp), each started as a
// process of its own, taking turns, from the start until its window is shown
// and its event loop turns (both watched by KAV_STALL_WATCH, whose file is
// first written at the watch's first tick); the ratio of the medians, each
// side's process CPU and the machine's load beside it. KAV_BENCH_PROCESS_RUNS
// pairs (default 10).
//
// KAV_BENCH_NAVIGATOR_ENTRIES=N puts N lists into the user's navigator after
// the first start (half his own, half another's he may only read; those of an
// earlier run are taken out first), so that the start shows how the
// navigator's first paint grows with its entries. The rows stay in the
// database: a binary run after it on the same database starts with them too.
//
// Needs the server of scripts/bench (PGHOST, PGPORT, PGDATABASE, the demo
// user's password in PGPASSFILE).

#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/KAVF_FMain.h"
#include "Applikasjon/KAVF_UApplicationUnits.h"
#include "Platform/PgHooks.h"
#include "bench/BenchSupport.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using kav::bench::Conn;
using kav::bench::Result;

constexpr const char *kUser = "kav_bruker";

// The statements of one start that the GUI thread sent.
struct Recorded
{
    std::string sql;
    std::vector<std::string> params;
};

class StartTrace
{
public:
    static StartTrace &instance()
    {
        static StartTrace trace;
        return trace;
    }
    void begin(bool keep)
    {
        QMutexLocker lock(&m_mutex);
        m_keep = keep;
        m_statements.clear();
        m_count = 0;
        m_gui = QThread::currentThread();
        m_previous = kav::setStatementTraceSink(&capture);
    }
    void end() { kav::setStatementTraceSink(m_previous); }
    std::vector<Recorded> statements() const
    {
        QMutexLocker lock(&m_mutex);
        return m_statements;
    }
    // The statements of the last start, kept or not.
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_count;
    }

private:
    static void capture(const kav::StatementTrace &trace)
    {
        StartTrace &t = instance();
        QMutexLocker lock(&t.m_mutex);
        // The session monitor's own scans run on its thread: not start-up's.
        if (QThread::currentThread() != t.m_gui)
            return;
        if (trace.error)
            return;
        ++t.m_count;
        if (!t.m_keep)
            return;
        Recorded r;
        r.sql = trace.sql.toStdString();
        for (const QString &p : trace.params) {
            QString value = p.section(QLatin1Char('='), 1, -1);
            if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) &&
                value.endsWith(QLatin1Char('\'')))
                value = value.mid(1, value.size() - 2)
                            .replace(QStringLiteral("''"), QStringLiteral("'"));
            r.params.push_back(value.toStdString());
        }
        t.m_statements.push_back(std::move(r));
    }

    mutable QMutex m_mutex;
    bool m_keep = false;
    int m_count = 0;
    std::vector<Recorded> m_statements;
    QThread *m_gui = nullptr;
    kav::StatementTraceSink m_previous = nullptr;
};

QStringList g_arguments;
std::vector<Recorded> g_replay;

// The parts of one start, in milliseconds.
struct Shares
{
    double total = 0;
    double listSession = 0;
    double registry = 0;
    double settings = 0;
    double navigator = 0;
    double widgets = 0;
    // From the window shown to the event loop idle: its first paint.
    double firstPaint = 0;
    double firstPaintCpu = 0;
    double cpu = 0; // the GUI thread's, of the whole start
    int statements = 0;
};

// Whether a statement asks the package for one entry's right to change it.
bool asksOneEntrysRight(const std::string &sql)
{
    return sql.find("liste_skrivbar") != std::string::npos ||
           sql.find("katalog_skrivbar") != std::string::npos;
}

double stepOf(const QList<QPair<QString, double>> &Steps, const QString &Name)
{
    for (const auto &s : Steps)
        if (s.first == Name)
            return s.second;
    return 0;
}

// One start as main() makes it, up to the event loop's first wait after the
// main window was shown; then the ordinary end (not part of the time).
bool startOnce(Shares &shares, bool keepStatements)
{
    QElapsedTimer clock;
    clock.start();
    const long long cpu = kav::bench::threadCpuNs();
    StartTrace::instance().begin(keepStatements);
    kav::TKavProgram program = kav::KavStartProgram(g_arguments);
    if (!program.MainWindow) {
        StartTrace::instance().end();
        kav::KavEndProgram(program);
        return false;
    }
    const qint64 shown = clock.nsecsElapsed();
    const long long shownCpu = kav::bench::threadCpuNs();
    program.MainWindow->show();
    QEventLoop loop;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &loop, &QEventLoop::quit);
    loop.exec();
    shares.total = double(clock.nsecsElapsed()) / 1e6;
    shares.firstPaint = double(clock.nsecsElapsed() - shown) / 1e6;
    shares.firstPaintCpu = double(kav::bench::threadCpuNs() - shownCpu) / 1e6;
    shares.cpu = double(kav::bench::threadCpuNs() - cpu) / 1e6;
    StartTrace::instance().end();
    shares.statements = StartTrace::instance().count();

    const auto &dm = program.DataModule->StepTimes();
    const auto &fm = program.MainWindow->StepTimes();
    shares.listSession = stepOf(dm, QStringLiteral("Listesesjon"));
    shares.registry = stepOf(dm, QStringLiteral("Fremviserregister"));
    shares.settings = stepOf(fm, QStringLiteral("Innstillinger"));
    shares.navigator = stepOf(fm, QStringLiteral("Navigator"));
    // What the data module's steps and the main window's reading leave over:
    // making, showing and painting the widgets (and the splash).
    double dataModule = 0;
    for (const auto &s : dm)
        dataModule += s.second;
    shares.widgets = shares.total - dataModule - shares.settings -
                     stepOf(fm, QStringLiteral("Startmeny")) - shares.navigator;
    program.MainWindow->close();
    kav::KavEndProgram(program);
    return true;
}

void BM_Startup(benchmark::State &state)
{
    Shares shares;
    for (auto _ : state) {
        if (!startOnce(shares, false)) {
            state.SkipWithError("the program did not start");
            return;
        }
        state.SetIterationTime(shares.total / 1000);
    }
    state.counters["list_session_ms"] = shares.listSession;
    state.counters["registry_ms"] = shares.registry;
    state.counters["settings_ms"] = shares.settings;
    state.counters["navigator_ms"] = shares.navigator;
    state.counters["widgets_ms"] = shares.widgets;
    state.counters["first_paint_ms"] = shares.firstPaint;
    state.counters["first_paint_cpu_ms"] = shares.firstPaintCpu;
    state.counters["gui_cpu_ms"] = shares.cpu;
    state.counters["statements"] = shares.statements;
}

// Both logons and every statement start-up sent, with the same values.
void BM_BareReplay(benchmark::State &state)
{
    const std::string conninfo = std::string("user=") + kUser;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        Conn main(PQconnectdb(conninfo.c_str()));
        Conn list(PQconnectdb(conninfo.c_str()));
        if (PQstatus(main.get()) != CONNECTION_OK || PQstatus(list.get()) != CONNECTION_OK) {
            state.SkipWithError("no bare connection");
            return;
        }
        // The server's notices (a COMMIT with nothing open) are not the point.
        PQsetNoticeProcessor(
            main.get(), [](void *, const char *) {}, nullptr);
        for (const Recorded &s : g_replay) {
            std::vector<const char *> params;
            for (const std::string &p : s.params)
                params.push_back(p.c_str());
            Result r(PQexecParams(main.get(), s.sql.c_str(), int(params.size()), nullptr,
                                  params.data(), nullptr, nullptr, 0));
            benchmark::DoNotOptimize(r.get());
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

// One start of a program as its own process: the time from its start until
// its stall watch's file is there (its window shown and its event loop
// turning), and the process's CPU by then (user and system, from /proc);
// then it is ended. False when it ended before or took more than a minute.
bool startProcess(const QString &program, const QStringList &arguments, const QString &folder,
                  double &ms, double &cpuMs)
{
    const QString stall = folder + QStringLiteral("/stall");
    QFile::remove(stall);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KAV_STALL_WATCH"), stall);
    // Settings of its own, made by the first start.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/home"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    bool up = false;
    while (!up && clock.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        up = QFile::exists(stall);
    }
    ms = double(clock.nsecsElapsed()) / 1e6;
    cpuMs = 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
    if (up && stat.open(QIODevice::ReadOnly)) {
        // utime and stime: the 14th and 15th fields, after the name's ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            cpuMs = double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 /
                    double(sysconf(_SC_CLK_TCK));
    }
    process.kill();
    process.waitForFinished(60000);
    return up;
}

// The program's start and the bare logon's, taking turns; the medians.
struct ProcessStarts
{
    std::vector<double> program, bare, programCpu, bareCpu, load;
};

bool processStarts(int pairs, ProcessStarts &starts)
{
    QTemporaryDir programFolder, bareFolder;
    const QStringList programArguments = g_arguments;
    const QStringList bareArguments = {QString::fromLatin1(kUser)};
    double ms = 0, cpu = 0;
    // The first start of each makes its settings; not timed.
    if (!startProcess(QStringLiteral(KAV_PROGRAM), programArguments, programFolder.path(), ms,
                      cpu) ||
        !startProcess(QStringLiteral(KAV_BARE_LOGON), bareArguments, bareFolder.path(), ms, cpu))
        return false;
    for (int i = 0; i < pairs; ++i) {
        double load = 0;
        getloadavg(&load, 1);
        starts.load.push_back(load);
        for (int side : i % 2 ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
            const bool up = side == 0 ? startProcess(QStringLiteral(KAV_PROGRAM), programArguments,
                                                     programFolder.path(), ms, cpu)
                                      : startProcess(QStringLiteral(KAV_BARE_LOGON), bareArguments,
                                                     bareFolder.path(), ms, cpu);
            if (!up)
                return false;
            (side == 0 ? starts.program : starts.bare).push_back(ms);
            (side == 0 ? starts.programCpu : starts.bareCpu).push_back(cpu);
        }
    }
    return true;
}

// Puts Entries lists into the user's navigator (made by the first start),
// after taking out those an earlier run put there; answers false when it
// could not.
bool fillNavigator(PGconn *admin, int Entries)
{
    const std::string navigator = "(select min(katalog_id) from kav_museum.lister__katalog "
                                  "where katalogtype = 'NAVIGATOR' and usr = '" +
                                  std::string(kUser) + "')";
    return kav::bench::bareExec(admin,
                                "delete from kav_museum.lister__liste where namn like 'Benk %' "
                                "and katalog_id = " +
                                    navigator,
                                "bench_startup") &&
           kav::bench::bareExec(
               admin,
               "insert into kav_museum.lister__liste (katalog_id, namn, usr, gruppe_id, modus, "
               "tabell_id) select " +
                   navigator + ", 'Benk ' || i, case when i % 2 = 0 then '" + kUser +
                   "' else 'kav_admin' end, 1, 3, 111 from generate_series(1, " +
                   std::to_string(Entries) + ") i",
               "bench_startup");
}

BENCHMARK(BM_BareReplay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Startup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    kav::TKavApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KAV"));
    QApplication::setApplicationName(QStringLiteral("bench_startup"));
    Conn admin;
    if (!kav::bench::connectBare(admin, "bench_startup"))
        return 0;
    const QString database = qEnvironmentVariable("PGHOST") + QLatin1Char(':') +
                             qEnvironmentVariable("PGPORT") + QLatin1Char('/') +
                             qEnvironmentVariable("PGDATABASE");
    g_arguments = {QStringLiteral("-u"),
                   QString::fromLatin1(kUser) + QStringLiteral("/@") + database};

    kav::KavInstallStartupSetters();
    int status = 0;
    Shares first;
    Shares second;
    // The first start makes the user's directories; the second gives the
    // statements of a start as every later one is.
    const int entries = qEnvironmentVariableIntValue("KAV_BENCH_NAVIGATOR_ENTRIES");
    bool started = startOnce(first, false);
    if (started && entries > 0 && !fillNavigator(admin.get(), entries)) {
        kav::KavRemoveStartupSetters();
        return 1;
    }
    started = started && startOnce(second, true);
    if (!started) {
        std::printf("bench_startup: the program did not start as %s on %s\n", kUser,
                    database.toUtf8().constData());
        status = 1;
    } else {
        g_replay = StartTrace::instance().statements();
        if (std::getenv("KAV_BENCH_SHOW_STATEMENTS"))
            for (const Recorded &r : g_replay)
                std::printf("  %s\n", r.sql.c_str());
        int perEntry = 0;
        for (const Recorded &r : g_replay)
            perEntry += asksOneEntrysRight(r.sql);
        std::printf("a second start sends %zu statements on the GUI thread, %d of them asking one "
                    "entry's right (%d lists added to the navigator)\n",
                    g_replay.size(), perEntry, entries);
        kav::bench::initialize(&argc, argv);
        kav::bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        const std::string ratio = reporter.ratio("BM_Startup", "BM_BareReplay");
        if (!ratio.empty())
            std::printf("start-up to the idle main window / a bare libpq replay of its "
                        "statements with both logons (target <= 3.00): %s\n",
                        ratio.c_str());
        const double total = reporter.time("BM_Startup");
        if (total > 0) {
            auto share = [&](const char *name, const char *counter) {
                const double ms = reporter.counterMedian("BM_Startup", counter);
                std::printf("  %-14s %7.1f ms  %5.1f%%\n", name, ms, 100 * ms / total);
            };
            std::printf("shares of a start (medians, %.1f ms in all):\n", total);
            share("widgets", "widgets_ms");
            share("list session", "list_session_ms");
            share("registry", "registry_ms");
            share("settings", "settings_ms");
            share("navigator", "navigator_ms");
            std::printf("first paint (shown to idle) %.1f ms, GUI thread CPU %.1f ms; the whole "
                        "start's GUI thread CPU %.1f ms; %.0f statements a start\n",
                        reporter.counterMedian("BM_Startup", "first_paint_ms"),
                        reporter.counterMedian("BM_Startup", "first_paint_cpu_ms"),
                        reporter.counterMedian("BM_Startup", "gui_cpu_ms"),
                        reporter.counterMedian("BM_Startup", "statements"));
        }
    }
    if (status == 0) {
        const int pairs = qEnvironmentVariableIsSet("KAV_BENCH_PROCESS_RUNS")
                              ? qEnvironmentVariableIntValue("KAV_BENCH_PROCESS_RUNS")
                              : 10;
        ProcessStarts starts;
        if (pairs > 0 && !processStarts(pairs, starts)) {
            std::printf("bench_startup: a process start did not bring its window up\n");
            status = 1;
        } else if (pairs > 0) {
            using kav::bench::median;
            const double program = median(starts.program), bare = median(starts.bare);
            std::vector<double> ratios;
            for (size_t i = 0; i < starts.program.size(); ++i)
                ratios.push_back(starts.program[i] / starts.bare[i]);
            std::sort(ratios.begin(), ratios.end());
            std::printf("the whole start as a process, to the window shown and its event loop "
                        "turning, the program / a bare Qt + libpq logon opening a window (target "
                        "<= 1.50): %.2fx (%.0f ms / %.0f ms, medians of %d pairs taking turns; "
                        "pairs' ratios %.2f-%.2fx); process CPU %.0f / %.0f ms; load %.1f-%.1f\n",
                        program / bare, program, bare, pairs, ratios.front(), ratios.back(),
                        median(starts.programCpu), median(starts.bareCpu),
                        *std::min_element(starts.load.begin(), starts.load.end()),
                        *std::max_element(starts.load.begin(), starts.load.end()));
        }
    }
    kav::KavRemoveStartupSetters();
    return status;
}
