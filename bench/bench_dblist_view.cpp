// Opening a saved list of 100,000 members of three tables in the list window
// until every member is in its model, against running the same statements
// on a bare libpq connection, side by side on one server (target: the
// window takes at most three times the bare time):
//  - the window: the demo user kav_bruker's list (made set-based at the
//    start as the administrator, removed at the end) of about a third each
//    of objects, events and attributes, read into a list window (shown
//    offscreen, in the detail style) with LoadList;
//  - the bare run: the statements the window sent during one such load
//    (taken from the access layer's trace, with the same parameters, each
//    prepared once, in a read-only transaction as the window's), every
//    value of every row read.
// A collection too small for the list is grown first
// (kav_museum.generate_collection). KAV_BENCH_SHOW_STATEMENTS=1 prints the
// statements. The server comes from the environment as for the other
// benchmarks; without one the program says so.
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/KAV_DBList/KAV_DBList.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/PgSession.h"

#include "bench/BenchLists.h"
#include "bench/BenchSupport.h"
#include "bench/BenchTrace.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace kav;

namespace {

constexpr int kMembers = 100000;
const char *const kListName = "Benkliste med 100 000 medlemmer";
const char *const kUser = "kav_bruker";

using kav::bench::Conn;
using kav::bench::Result;
using kav::bench::StatementRecorder;

Conn g_admin;
Conn g_bare;
int g_listId = 0;
TKAV_DOAMetaController *g_controller = nullptr;
PgSession *g_listSession = nullptr;
TKavDBListViewForm *g_window = nullptr;
IKavDBListPtr g_list;
StatementRecorder g_recorder;

bool exec(const std::string &sql)
{
    return kav::bench::bareExec(g_admin.get(), sql, "bench_dblist_view");
}

void removeList()
{
    const std::string name = kListName;
    exec("delete from kav_museum.lister__listedata where liste_id in (select liste_id from "
         "kav_museum.lister__liste where namn = '" +
         name + "'); delete from kav_museum.lister__liste where namn = '" + name + "'");
}

bool makeList()
{
    removeList();
    const int third = kMembers / 3 + 1;
    const std::string n = std::to_string(third);
    if (kav::bench::bareScalar(g_admin.get(), "select count(*) from kav_museum.object") < third) {
        std::printf("bench_dblist_view: growing the collection for the list ...\n");
        if (!exec("select kav_museum.generate_collection(" + n + ")"))
            return false;
    }
    const std::string name = kListName;
    if (!exec("insert into kav_museum.lister__liste (katalog_id, namn, usr, gruppe_id, modus, "
              "tabell_id) values (2, '" +
              name + "', '" + kUser + "', null, 0, 0)"))
        return false;
    g_listId = int(kav::bench::bareScalar(
        g_admin.get(),
        "select liste_id from kav_museum.lister__liste where namn = '" + name + "'"));
    if (g_listId <= 0)
        return false;
    const std::string id = std::to_string(g_listId);
    const auto members = [&](int table, const char *source, const char *key, int count) {
        return exec("insert into kav_museum.lister__listedata (liste_id, tabell_id, objekt_id, "
                    "usr, modus) select " +
                    id + ", " + std::to_string(table) + ", " + key + ", '" + kUser +
                    "', 0 from (select " + key + " from kav_museum." + source + " order by " + key +
                    " limit " + std::to_string(count) + ") s");
    };
    const int rest = kMembers - 2 * (kMembers / 3);
    return members(102, "object", "objectid", kMembers / 3) &&
           members(103, "hendelser", "hid", kMembers / 3) &&
           members(104, "attributter", "attributtid", rest) &&
           exec("analyze kav_museum.lister__listedata");
}

void load()
{
    g_window->LoadList(g_controller, g_listSession, g_list);
}

void BM_WindowLoad(benchmark::State &state)
{
    for (auto _ : state) {
        load();
        state.PauseTiming();
        if (g_window->Model()->MemberCount() < kMembers)
            state.SkipWithError("the window did not read every member");
        state.ResumeTiming();
    }
}

void BM_BareLoad(benchmark::State &state)
{
    for (auto _ : state) {
        long long rows = 0;
        // The window reads in one read-only transaction, which its trace
        // shows only by the commit that ends it.
        Result begin(PQexec(g_bare.get(), "begin read only"));
        if (!g_recorder.replay(state, g_bare.get(),
                               [&](const PGresult *r) { rows += PQntuples(r); }))
            return;
        state.PauseTiming();
        if (rows < kMembers)
            state.SkipWithError("the bare run did not read every member");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    if (!kav::bench::connectBare(g_admin, "bench_dblist_view"))
        return 0;
    if (!kav::bench::connectAs(g_bare, kUser, "bench_dblist_view"))
        return 1;
    if (!makeList()) {
        removeList();
        return 1;
    }

    int status = 0;
    LogonData logon;
    logon.user = QString::fromLatin1(kUser);
    auto mainSession = std::make_unique<PgSession>(logon);
    auto listSession = std::make_unique<PgSession>(logon);
    try {
        mainSession->connect();
        listSession->connect();
        g_listSession = listSession.get();
        TKavOraclePackage package;
        package.SetSession(mainSession.get());
        TKAVStandardGUIController gui;
        auto controller = std::make_unique<TKAV_DOAMetaController>();
        controller->ApplicationID = -1;
        controller->SetSession(mainSession.get());
        controller->SetGenericOperationsPackage(&package);
        gui.SetMetaController(controller.get());
        controller->SetGUIController(&gui);
        controller->SetActive(true);
        g_controller = controller.get();
        auto list = TKavDBList::Create(listSession.get(), controller.get());
        list->LoadFromDatabase(g_listId);
        g_list = list;

        g_window = new TKavDBListViewForm(controller.get(), listSession.get());
        g_window->resize(800, 600);
        load(); // what a session asks once is not asked in the timed runs either
        g_recorder.record([] { load(); });
        const int shown = g_window->Model()->MemberCount();
        const int sent = int(g_recorder.statements().size());
        const int distinct = g_recorder.prepare(g_bare.get(), "bench_dlv_", "bench_dblist_view");
        std::printf("opening the list (%d members of 3 tables): window %d statements (%d "
                    "distinct), bare %d statements\n",
                    shown, sent, distinct, sent);
        if (shown < kMembers) {
            std::printf("bench_dblist_view: the window showed %d members, not %d\n", shown,
                        kMembers);
            status = 1;
        }
        if (status == 0) {
            const std::string ratio =
                kav::bench::runForRatio(&argc, argv, "BM_WindowLoad", "BM_BareLoad");
            if (!ratio.empty())
                std::printf("opening a list of 100,000 members of three tables, the list window "
                            "/ bare libpq (target <= 3.00): %s\n",
                            ratio.c_str());
        }
        delete g_window;
        g_window = nullptr;
        g_list.reset();
        list.reset();
        controller.reset();
    } catch (const std::exception &e) {
        std::printf("bench_dblist_view: %s\n", e.what());
        status = 1;
    }
    listSession.reset();
    mainSession.reset();
    removeList();
    return status;
}
