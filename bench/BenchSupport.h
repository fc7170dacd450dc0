#pragma once

// What every benchmark shares: the bare libpq baseline's connection and
// result holders, the check that a server is there, and a reporter that keeps
// each run's time so the program can print its ratios at the end.

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public ::benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }

    // By name, whatever the run's suffix ("/iterations:3"); 0 when it did not run.
    double time(const std::string &name) const
    {
        for (const auto &[run, t] : times)
            if (run == name || run.rfind(name + "/", 0) == 0)
                return t;
        return 0.0;
    }

    std::map<std::string, double> times;
};

} // namespace kav::bench
