// Adding and removing members of a saved list through the list object,
// against bare libpq statements on the same table, side by side on one
// server (targets: at most 1.5 times the bare time each):
//  - adding 100,000 ids to an empty list and to one that holds every other
//    of them: TKavDBList::AddObjects (one call of lister__pakke.liste_sett_inn
//    with the ids as one array, committed, the added ids read back) against
//    "insert ... select from unnest($1::bigint[]) where the id is a row of
//    the table on conflict do nothing returning objekt_id" and a commit;
//  - removing 10,000 of 20,000 members: TKavDBList::RemoveObject (one call of
//    liste_ta_ut with an int[], committed) against "delete ... where
//    objekt_id = any($1)" and a commit.
// The list, and the objects its members are (members must be rows of their
// table), are made at the start as the administrator for the demo user
// kav_bruker and removed at the end; the list object works as kav_bruker,
// the bare statements run as the environment's role, which the list
// package's routines run as. Members are set up between the timed parts.
// Both sides are timed whole and the same way (see BenchSupport.h); beside
// the wall clock each prints its client thread's CPU, its server process's
// CPU and its round trips per piece of work, medians over the repetitions. The
// server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE: a database loaded from db/ with the demo roles' passwords in
// the password file); without one the program says so.
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

constexpr int kAdd = 100000;
constexpr int kHeld = 20000;
constexpr int kRemove = 10000;
constexpr int kTable = 102;
constexpr int kFirstId = 50000000;
const char *const kListName = "Benkliste for medlemmer";
const char *const kUser = "kav_bruker";
constexpr int kUserRoot = 2;

using kav::bench::Conn;
using kav::bench::RatioReporter;
using kav::bench::Result;

Conn g_admin;                   // the environment's role: sets up rows, runs the bare side
long g_bareTrips = 0;           // statements sent on g_admin
PgSession *g_session = nullptr; // the list object's
int g_listId = 0;
std::shared_ptr<TKavDBList> g_list;
QStringList g_addIds;    // 100,000 ids as the list object gets them
QStringList g_removeIds; // every other of the 20,000 held
std::vector<int> g_addNumbers;
std::vector<int> g_removeNumbers;

bool exec(const std::string &sql)
{
    ++g_bareTrips;
    return kav::bench::bareExec(g_admin.get(), sql, "bench_dblist");
}

std::string listId()
{
    return std::to_string(g_listId);
}

// The list empty, or holding every other id of the ones added, or holding
// the 20,000 of the removal.
bool clearMembers()
{
    return exec("delete from kav_museum.lister__listedata where liste_id = " + listId());
}
bool holdHalf()
{
    return clearMembers() &&
           exec("insert into kav_museum.lister__listedata (liste_id, tabell_id, objekt_id, usr, "
                "modus) select " +
                listId() + ", " + std::to_string(kTable) + ", g, 'kav_bruker', 0 from " +
                "generate_series(" + std::to_string(kFirstId) + ", " +
                std::to_string(kFirstId + kAdd - 1) + ", 2) g");
}
bool holdForRemoval()
{
    return clearMembers() &&
           exec("insert into kav_museum.lister__listedata (liste_id, tabell_id, objekt_id, usr, "
                "modus) select " +
                listId() + ", " + std::to_string(kTable) + ", g, 'kav_bruker', 0 from " +
                "generate_series(" + std::to_string(kFirstId) + ", " +
                std::to_string(kFirstId + kHeld - 1) + ") g");
}
long members()
{
    return kav::bench::bareScalar(
        g_admin.get(),
        "select count(*) from kav_museum.lister__listedata where liste_id = " + listId());
}

std::string idRange()
{
    return std::to_string(kFirstId) + " and " + std::to_string(kFirstId + kAdd - 1);
}

void removeList()
{
    const std::string name = kListName;
    exec("delete from kav_museum.lister__listedata where liste_id in (select liste_id from "
         "kav_museum.lister__liste where namn = '" +
         name + "'); delete from kav_museum.lister__liste where namn = '" + name + "'");
    exec("delete from kav_museum.object where objectid between " + idRange());
}

bool makeList()
{
    removeList();
    if (!exec("insert into kav_museum.object (objectid, objecttypeid) select g, (select "
              "min(objecttypeid) from kav_museum.objecttyper) from generate_series(" +
              std::to_string(kFirstId) + ", " + std::to_string(kFirstId + kAdd - 1) + ") g"))
        return false;
    g_listId = int(kav::bench::bareScalar(
        g_admin.get(), "insert into kav_museum.lister__liste (katalog_id, namn, usr, gruppe_id, "
                       "modus, tabell_id) values (" +
                           std::to_string(kUserRoot) + ", '" + kListName + "', '" + kUser +
                           "', null, 0, " + std::to_string(kTable) + ") returning liste_id"));
    return g_listId > 0;
}

std::string arrayText(const std::vector<int> &ids)
{
    std::string text;
    text.reserve(ids.size() * 9 + 2);
    text += '{';
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            text += ',';
        text += std::to_string(ids[i]);
    }
    text += '}';
    return text;
}

// The bare add: the insert with the ids as one array, only those that are
// rows of the table, every returned id read, then the commit.
bool bareAdd(long &added)
{
    if (!exec("begin"))
        return false;
    const std::string array = arrayText(g_addNumbers);
    const std::string id = listId();
    const std::string table = std::to_string(kTable);
    const char *values[] = {id.c_str(), table.c_str(), array.c_str()};
    ++g_bareTrips;
    Result r(PQexecParams(g_admin.get(),
                          "insert into kav_museum.lister__listedata (liste_id, tabell_id, "
                          "objekt_id, usr, modus) select $1::int, $2::int, u, session_user, 0 "
                          "from unnest($3::bigint[]) u where exists (select 1 from "
                          "kav_museum.object o where o.objectid = u) on conflict do nothing "
                          "returning objekt_id",
                          3, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "bench_dblist: %s", PQerrorMessage(g_admin.get()));
        exec("rollback");
        return false;
    }
    long sum = 0;
    for (int row = 0; row < PQntuples(r.get()); ++row)
        sum += std::atol(PQgetvalue(r.get(), row, 0)) != 0;
    added = sum;
    return exec("commit");
}

bool bareRemove()
{
    if (!exec("begin"))
        return false;
    const std::string array = arrayText(g_removeNumbers);
    const std::string id = listId();
    const std::string table = std::to_string(kTable);
    const char *values[] = {id.c_str(), table.c_str(), array.c_str()};
    ++g_bareTrips;
    Result r(PQexecParams(g_admin.get(),
                          "delete from kav_museum.lister__listedata where liste_id = $1::int and "
                          "tabell_id = $2::int and objekt_id = any($3::bigint[])",
                          3, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "bench_dblist: %s", PQerrorMessage(g_admin.get()));
        exec("rollback");
        return false;
    }
    return exec("commit");
}

// The connection a side works on: its server process and the round trips
// it has made so far.
struct Side
{
    int (*pid)();
    long (*trips)();
};
const Side kListSide{[] { return g_session->backendPid(); },
                     [] { return long(g_session->roundTripCount()); }};
const Side kBareSide{[] { return PQbackendPID(g_admin.get()); }, [] { return g_bareTrips; }};

template<class Setup, class Work>
void timed(benchmark::State &state, const Side &side, Setup setup, Work work, long expectedMembers)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!setup()) {
            state.SkipWithError("setting up the members failed");
            return;
        }
        const long long cpu = kav::bench::threadCpuNs();
        const long long server = kav::bench::backendCpuNs(side.pid());
        const long trips = side.trips();
        state.ResumeTiming();
        if (!work()) {
            state.SkipWithError("the timed work failed");
            return;
        }
        state.PauseTiming();
        state.counters["cpu_us"] = double(kav::bench::threadCpuNs() - cpu) / 1e3;
        state.counters["server_cpu_us"] =
            double(kav::bench::backendCpuNs(side.pid()) - server) / 1e3;
        state.counters["round_trips"] = double(side.trips() - trips);
        if (members() != expectedMembers)
            state.SkipWithError("the list does not hold what it should");
        state.ResumeTiming();
    }
}

void BM_ListAddToEmpty(benchmark::State &state)
{
    timed(
        state, kListSide, clearMembers,
        [] {
            QStringList added;
            return g_list->AddObjects(kTable, g_addIds, &added) && added.size() == kAdd;
        },
        kAdd);
}

void BM_BareAddToEmpty(benchmark::State &state)
{
    timed(
        state, kBareSide, clearMembers,
        [] {
            long added = 0;
            return bareAdd(added) && added == kAdd;
        },
        kAdd);
}

void BM_ListAddToHalf(benchmark::State &state)
{
    timed(
        state, kListSide, holdHalf,
        [] {
            QStringList added;
            return g_list->AddObjects(kTable, g_addIds, &added) && added.size() == kAdd / 2;
        },
        kAdd);
}

void BM_BareAddToHalf(benchmark::State &state)
{
    timed(
        state, kBareSide, holdHalf,
        [] {
            long added = 0;
            return bareAdd(added) && added == kAdd / 2;
        },
        kAdd);
}

void BM_ListRemove(benchmark::State &state)
{
    timed(
        state, kListSide, holdForRemoval, [] { return g_list->RemoveObject(kTable, g_removeIds); },
        kHeld - kRemove);
}

void BM_BareRemove(benchmark::State &state)
{
    timed(state, kBareSide, holdForRemoval, bareRemove, kHeld - kRemove);
}

BENCHMARK(BM_BareAddToEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAddToEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareAddToHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListAddToHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareRemove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListRemove)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!kav::bench::connectBare(g_admin, "bench_dblist"))
        return 0;
    if (!makeList()) {
        removeList();
        return 1;
    }
    for (int i = 0; i < kAdd; ++i) {
        g_addNumbers.push_back(kFirstId + i);
        g_addIds.append(QString::number(kFirstId + i));
    }
    for (int i = 0; i < kHeld; i += 2) {
        g_removeNumbers.push_back(kFirstId + i);
        g_removeIds.append(QString::number(kFirstId + i));
    }

    int status = 0;
    try {
        LogonData logon;
        logon.user = QString::fromLatin1(kUser);
        PgSession session(logon);
        session.setModuleName(QStringLiteral("bench_dblist"));
        session.connect();
        g_session = &session;
        TKAV_DOAMetaController controller; // not activated: adding needs no model
        g_list = TKavDBList::Create(&session, &controller);
        g_list->LoadFromDatabase(g_listId);
        if (!g_list->GetWriteable())
            throw std::runtime_error("kav_bruker may not change the benchmark's list");

        kav::bench::initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        const struct
        {
            const char *what;
            const char *list;
            const char *bare;
        } ratios[] = {
            {"adding 100,000 ids to an empty list", "BM_ListAddToEmpty", "BM_BareAddToEmpty"},
            {"adding 100,000 ids to a list holding half of them", "BM_ListAddToHalf",
             "BM_BareAddToHalf"},
            {"removing 10,000 of 20,000 members", "BM_ListRemove", "BM_BareRemove"},
        };
        for (const auto &r : ratios) {
            const std::string ratio = reporter.ratio(r.list, r.bare);
            if (ratio.empty())
                continue;
            std::printf("%s, the list object / bare libpq (target <= 1.50): %s\n", r.what,
                        ratio.c_str());
            const auto median = [&](const char *name, const char *counter) {
                return reporter.counterMedian(name, counter);
            };
            std::printf("  client thread CPU %.0f / %.0f us; server process CPU %.1f / %.1f ms; "
                        "round trips %.0f / %.0f\n",
                        median(r.list, "cpu_us"), median(r.bare, "cpu_us"),
                        median(r.list, "server_cpu_us") / 1e3,
                        median(r.bare, "server_cpu_us") / 1e3, median(r.list, "round_trips"),
                        median(r.bare, "round_trips"));
        }
        g_list.reset();
        g_session = nullptr;
    } catch (const std::exception &e) {
        std::printf("bench_dblist: %s\n", e.what());
        status = 1;
    }
    g_list.reset();
    removeList();
    return status;
}
