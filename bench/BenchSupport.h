#pragma once

// What every benchmark shares: the bare libpq baseline's connection and
// result holders, the check that a server is there, the run settings, and a
// reporter that keeps every repetition's time so the program can print its
// ratios at the end.
//
// How it measures: wall-clock time (what a user waits for), each benchmark
// repeated (15 times unless --benchmark_repetitions says otherwise) with the
// repetitions of all benchmarks shuffled together, so the system's side and
// its baseline share whatever else the machine is doing; a ratio is the
// median of one side over the median of the other. Never the best run: on a
// shared machine the best run of one side is luck.

#include "Platform/PgSession.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<QPainter>)
#include <QBuffer>
#include <QImage>
#include <QPainter>
#endif

namespace kav::bench {

struct ConnDeleter
{
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct ResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Connects the bare baseline from the libpq environment. Without a server the
// program says so and should end successfully: benchmarks are not tests.
inline bool connectBare(Conn &conn, const char *program)
{
    conn.reset(PQconnectdb(""));
    if (PQstatus(conn.get()) == CONNECTION_OK)
        return true;
    std::printf("%s: no PostgreSQL server (%s); set PGHOST, PGPORT, PGUSER, PGDATABASE. Skipped.\n",
                program, PQerrorMessage(conn.get()));
    return false;
}

// Runs one statement on the bare connection; a failure is printed (with the
// program's name) and answers false.
inline bool bareExec(PGconn *conn, const std::string &sql, const char *program)
{
    Result r(PQexec(conn, sql.c_str()));
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s: %s: %s", program, sql.c_str(), PQerrorMessage(conn));
        return false;
    }
    return true;
}

// The first column of the first row as a number, -1 without rows.
inline long bareScalar(PGconn *conn, const std::string &sql)
{
    Result r(PQexec(conn, sql.c_str()));
    return PQntuples(r.get()) > 0 ? std::atol(PQgetvalue(r.get(), 0, 0)) : -1;
}

// This thread's CPU time (ns): the client's own work, whatever the server and
// the rest of the machine do meanwhile.
inline long long threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

// The peak resident memory (kB) of `work`, above what was resident before:
// the kernel's high-water mark is reset first, so only `work`'s own peak counts.
inline long peakGrowthKb(const std::function<void()> &work, const char *program)
{
    const auto field = [](const char *name) {
        std::ifstream status("/proc/self/status");
        const std::string key(name);
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, key.size(), key) == 0)
                return std::atol(line.c_str() + key.size()); // leading blanks skipped
        return 0L;
    };
    ::malloc_trim(0);
    const int reset = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (reset >= 0) {
        if (::write(reset, "5", 1) != 1) // resets the peak
            std::printf("%s: the peak memory cannot be reset here\n", program);
        ::close(reset);
    }
    const long before = field("VmRSS:");
    work();
    return field("VmHWM:") - before;
}

// The CPU time (ns) the server process Pid (PQbackendPID, PgSession::backendPid)
// has used so far, from the kernel's scheduler figures; -1 when they cannot be
// read, as for a server on another machine. The benchmarks run their server
// on the same machine: the server's own work per piece, apart from the wait.
inline long long backendCpuNs(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    if (!(in >> ns))
        return -1;
    return ns;
}

// benchmark::Initialize with this project's defaults in front of the
// program's own arguments (a later flag wins, so the command line can still
// change them): repetitions, shuffled together, each at least 0.2 s.
inline void initialize(int *argc, char **argv)
{
    static std::vector<std::string> storage;
    static std::vector<char *> args;
    storage = {argv[0], "--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true",
               "--benchmark_min_time=0.2"};
    for (int i = 1; i < *argc; ++i)
        storage.emplace_back(argv[i]);
    args.clear();
    for (std::string &s : storage)
        args.push_back(s.data());
    args.push_back(nullptr);
    int n = int(storage.size());
    ::benchmark::Initialize(&n, args.data());
    *argc = n;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `first` and `second` alternately (which goes first swaps each
// iteration, so neither always meets a warm or cold cache) and keeps their
// medians and their ratio as the counters first_ns, second_ns and ratio, and
// the medians of this thread's CPU time in each as first_cpu_ns and
// second_cpu_ns (the client's own work, whatever the machine's load).
inline void sideBySide(::benchmark::State &state, const std::function<void()> &first,
                       const std::function<void()> &second)
{
    std::vector<double> a, b, cpuA, cpuB;
    int i = 0;
    const auto timed = [](const std::function<void()> &f, std::vector<double> &into,
                          std::vector<double> &cpuInto) {
        const long long cpu = threadCpuNs();
        const auto t = std::chrono::steady_clock::now();
        f();
        into.push_back(
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t).count());
        cpuInto.push_back(double(threadCpuNs() - cpu));
    };
    for (auto _ : state) {
        if (++i % 2) {
            timed(first, a, cpuA);
            timed(second, b, cpuB);
        } else {
            timed(second, b, cpuB);
            timed(first, a, cpuA);
        }
    }
    const double ma = median(a), mb = median(b);
    state.counters["first_ns"] = ma;
    state.counters["second_ns"] = mb;
    state.counters["ratio"] = mb > 0 ? ma / mb : 0;
    state.counters["first_cpu_ns"] = median(cpuA);
    state.counters["second_cpu_ns"] = median(cpuB);
}

// Keeps the wall-clock time per iteration of every repetition of every
// benchmark; the ratios are taken between their medians.
class RatioReporter : public ::benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
                times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
                for (const auto &[counter, value] : r.counters)
                    counters[r.run_name.function_name][counter].push_back(value);
            }
    }

    // The median time per iteration of the benchmark (its registered name, in
    // its own time unit); 0 when it did not run.
    double time(const std::string &name) const
    {
        const std::vector<double> *t = runs(name);
        return t ? kav::bench::median(*t) : 0.0;
    }

    // How far the middle half of the repetitions lies apart, relative to the
    // median (the interquartile range over the median); 0 when it did not run.
    double spread(const std::string &name) const
    {
        const std::vector<double> *t = runs(name);
        if (!t || t->empty())
            return 0.0;
        std::vector<double> s = *t;
        std::sort(s.begin(), s.end());
        const auto at = [&](double q) { return s[size_t(q * double(s.size() - 1) + 0.5)]; };
        const double m = kav::bench::median(s);
        return m > 0 ? (at(0.75) - at(0.25)) / m : 0.0;
    }

    int repetitions(const std::string &name) const
    {
        const std::vector<double> *t = runs(name);
        return t ? int(t->size()) : 0;
    }

    // "1.23x (medians of 9 runs each; middle half 4% / 6%)": the ratio of
    // `system` to `baseline`, or an empty text when either is missing.
    std::string ratio(const std::string &system, const std::string &baseline) const
    {
        const double s = time(system), b = time(baseline);
        if (s <= 0 || b <= 0)
            return {};
        const int n = repetitions(system), m = repetitions(baseline);
        char text[160];
        if (n == m)
            std::snprintf(text, sizeof text,
                          "%.2fx (medians of %d runs each; middle half %.0f%% / %.0f%%)", s / b, n,
                          100 * spread(system), 100 * spread(baseline));
        else
            std::snprintf(text, sizeof text,
                          "%.2fx (medians of %d and %d runs; middle half %.0f%% / %.0f%%)", s / b,
                          n, m, 100 * spread(system), 100 * spread(baseline));
        return text;
    }

    // The median over the repetitions of a counter the benchmark set.
    double counterMedian(const std::string &name, const std::string &counter) const
    {
        const auto it = counters.find(name);
        if (it == counters.end())
            return 0.0;
        const auto c = it->second.find(counter);
        return c == it->second.end() ? 0.0 : kav::bench::median(c->second);
    }

    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters;

private:
    const std::vector<double> *runs(const std::string &name) const
    {
        const auto it = times.find(name);
        return it == times.end() || it->second.empty() ? nullptr : &it->second;
    }
};

// Keeps each run's CPU time of this process too: on a loaded machine the wall
// clock of both sides moves with the load, their own CPU much less.
class CpuRatioReporter : public RatioReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        RatioReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
                cpu[r.run_name.function_name].push_back(r.GetAdjustedCPUTime());
    }
    // The median CPU time of this process per iteration; 0 when it did not run.
    double cpuMedian(const std::string &name) const
    {
        const auto it = cpu.find(name);
        return it == cpu.end() ? 0.0 : kav::bench::median(it->second);
    }
    // "CPU of this process 1.20 ms / 0.80 ms (1.50x)", or an empty text when
    // either is missing; unit names the benchmarks' time unit.
    std::string cpuRatio(const std::string &system, const std::string &baseline,
                         const char *unit = "ms") const
    {
        const double s = cpuMedian(system), b = cpuMedian(baseline);
        if (s <= 0 || b <= 0)
            return {};
        char text[120];
        std::snprintf(text, sizeof text, "CPU of this process %.3f %s / %.3f %s (%.2fx)", s, unit,
                      b, unit, s / b);
        return text;
    }
    std::map<std::string, std::vector<double>> cpu;
};

// Prints the medians of this thread's CPU time on each side of a sideBySide
// benchmark, and their ratio: "  this thread's CPU: viewer 1.20 ms, bare ...".
inline void printSideBySideCpu(const RatioReporter &reporter, const std::string &name,
                               const char *first, const char *second)
{
    const double a = reporter.counterMedian(name, "first_cpu_ns");
    const double b = reporter.counterMedian(name, "second_cpu_ns");
    if (a > 0 && b > 0)
        std::printf("  this thread's CPU: %s %.2f ms, %s %.2f ms (%.2fx)\n", first, a / 1e6, second,
                    b / 1e6, a / b);
}

// Prints a sideBySide benchmark's result, "What: 1.23x (target <= T; median
// over N runs of the ratio of the medians, A ns / B ns)", and then this
// thread's CPU on each side; nothing when it did not run.
inline void printSideBySide(const RatioReporter &reporter, const std::string &name,
                            const char *what, const char *target, const char *first,
                            const char *second)
{
    const double r = reporter.counterMedian(name, "ratio");
    if (r <= 0)
        return;
    std::printf("%s: %.2fx (target <= %s; median over %d runs of the ratio of the medians, "
                "%.0f ns / %.0f ns)\n",
                what, r, target, reporter.repetitions(name),
                reporter.counterMedian(name, "first_ns"),
                reporter.counterMedian(name, "second_ns"));
    printSideBySideCpu(reporter, name, first, second);
}

// Runs the registered benchmarks with this project's defaults and answers
// the ratio of System to Baseline (empty when either did not run).
inline std::string runForRatio(int *argc, char **argv, const std::string &system,
                               const std::string &baseline)
{
    initialize(argc, argv);
    RatioReporter reporter;
    ::benchmark::RunSpecifiedBenchmarks(&reporter);
    ::benchmark::Shutdown();
    return reporter.ratio(system, baseline);
}

// A session of the system's layer to Database, logged on as the libpq
// environment says (PGHOST, PGPORT, PGUSER; the password from its password
// file), named Program on the server, and with SearchPath, when given, as its
// schema path (committed), as a window's session has it.
inline std::unique_ptr<PgSession> openSession(const QString &database, const char *program,
                                              const QString &searchPath = QString())
{
    LogonData logon;
    const QString host = qEnvironmentVariable("PGHOST");
    const QString port = qEnvironmentVariable("PGPORT");
    logon.database =
        host + (port.isEmpty() ? QString() : QLatin1Char(':') + port) + QLatin1Char('/') + database;
    logon.user = qEnvironmentVariable("PGUSER");
    auto session = std::make_unique<PgSession>(logon);
    session->setModuleName(QString::fromLatin1(program));
    session->connect();
    if (!searchPath.isEmpty()) {
        session->execute(
            QStringLiteral("select set_config('search_path', '%1', false)").arg(searchPath));
        session->commit();
    }
    return session;
}

#if __has_include(<QPainter>)
// What a stamp shows, so that two programs' stamps differ.
enum class StampMark { Ellipse, Rectangle };

// A stamp as an upload makes it: a JPEG of at most 160 pixels, its colour
// from n (programs built with Qt's GUI module).
inline QByteArray stampPicture(int n, StampMark mark)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 90, 200));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    if (mark == StampMark::Ellipse)
        painter.drawEllipse(QRect(30, 20, 100, 80));
    else
        painter.drawRect(QRect(20, 15, 120, 90));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}
#endif

} // namespace kav::bench
