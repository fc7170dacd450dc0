// The main object viewer's storage tree on a building of 10,000 places, side
// by side with bare libpq (target: the tree takes at most twice the bare
// time):
//  - "Full ekspandering" of the building: every level read, each place asked
//    whether it has children, every row put into the tree control;
//  - "Vis plassering" of an object in a box at the bottom of the building:
//    the place's path from the server, then each level opened down to it.
// The bare run replays the statements the tree sent for the same work (taken
// from the access layer's trace, each text prepared once, every value of
// every row read) and puts the same captions into a bare QTreeWidget.
// The places are made once through the barcode package (strekkoder.lagsteder:
// a building, 10 rooms, 10 storerooms in each, 10 racks in each, 9 shelves on
// each rack and a box on one shelf) and kept for the next run; the object is
// moved into the box through the package. The server comes from the
// environment (PGHOST, PGPORT, PGUSER, PGPASSFILE, PGDATABASE: a database
// loaded from db/); without one the program says so.
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"

#include "bench/BenchBrowsers.h"
#include "bench/BenchSupport.h"
#include "bench/BenchTrace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace kav;

namespace {

const char *const kProgram = "bench_storagetree";
const char *const kBuilding = "Benkbygning med 10 000 steder";

using kav::bench::Conn;
using kav::bench::Result;
using kav::bench::StatementRecorder;

Conn g_bare;
TKAVMorlend *g_viewer = nullptr;
QString g_buildingId;
int g_places = 0;
StatementRecorder g_expandStatements;
StatementRecorder g_placementStatements;

bool exec(const std::string &sql)
{
    return kav::bench::bareExec(g_bare.get(), sql, kProgram);
}

long scalar(const std::string &sql)
{
    return kav::bench::bareScalar(g_bare.get(), sql);
}

// The places under the building, made through the package once.
bool makeBuilding()
{
    long building = scalar(std::string("select stedid from kav_museum.sted where stedtekst = '") +
                           kBuilding + "'");
    if (building <= 0) {
        std::printf("%s: making the building's places (once)...\n", kProgram);
        if (!exec("call strekkoder.lagsteder(1, 'BYGNING', null)"))
            return false;
        building = scalar("select max(stedid) from kav_museum.sted where stedstype = 'BYGNING'");
        if (!exec("update kav_museum.sted set stedtekst = '" + std::string(kBuilding) +
                  "' where stedid = " + std::to_string(building)))
            return false;
        // lagsteder is a procedure: it is called once per parent.
        const auto under = [&](const std::string &parentType, const char *type, int count) {
            Result r(
                PQexec(g_bare.get(),
                       ("select s.stedid from kav_museum.sted s where s.stedstype = '" +
                        parentType + "' and exists (select 1 from kav_museum_package.sti_opp(" +
                        "s.stedid) u where u.stedid = " + std::to_string(building) + ")")
                           .c_str()));
            for (int i = 0; i < PQntuples(r.get()); ++i)
                if (!exec("call strekkoder.lagsteder(" + std::to_string(count) + ", '" + type +
                          "', " + PQgetvalue(r.get(), i, 0) + ")"))
                    return false;
            return true;
        };
        if (!under("BYGNING", "ROM", 10) || !under("ROM", "MAGASIN", 10) ||
            !under("MAGASIN", "REOL", 10) || !under("REOL", "HYLLE", 9))
            return false;
        const long shelf =
            scalar("select max(s.stedid) from kav_museum.sted s where s.stedstype = 'HYLLE' and "
                   "exists (select 1 from kav_museum_package.sti_opp(s.stedid) u where u.stedid "
                   "= " +
                   std::to_string(building) + ")");
        if (!exec("call strekkoder.lagsteder(1, 'BOKS', " + std::to_string(shelf) + ")") ||
            !exec("analyze kav_museum.sted; analyze kav_museum.relasjon"))
            return false;
    }
    g_buildingId = QString::number(building);
    g_places = int(scalar("select count(*) from kav_museum.sted s where exists (select 1 from "
                          "kav_museum_package.sti_opp(s.stedid) u where u.opp > 0 and u.stedid = " +
                          std::to_string(building) + ")"));
    return true;
}

// The object shown, moved into the building's box through the package.
long placeObject()
{
    const std::string building = g_buildingId.toStdString();
    const long box =
        scalar("select max(s.stedid) from kav_museum.sted s where s.stedstype = 'BOKS' and "
               "exists (select 1 from kav_museum_package.sti_opp(s.stedid) u where u.stedid = " +
               building + ")");
    const long object = scalar("select min(objectid) from kav_museum.dwh_klassifikasjon_morlend");
    const long from =
        scalar("select strekkoder.naavaerende_sted(" + std::to_string(object) + ", false)");
    if (from != box && !exec("call strekkoder.flyttobject(" + std::to_string(object) + ", " +
                             std::to_string(from) + ", " + std::to_string(box) + ", false)"))
        return -1;
    return object;
}

// A fresh tree (untimed): the building's node, closed and never read.
IKavTreeNodePtr freshBuilding()
{
    g_viewer->RefreshTree();
    return g_viewer->StorageTree()->GetRootNode()->FindChildByID(g_buildingId, nullptr, 1, false);
}

int nodesUnder(const IKavTreeNodePtr &node)
{
    int n = node->GetChildCount();
    for (int i = 0; i < node->GetChildCount(); ++i)
        n += nodesUnder(node->GetChild(i));
    return n;
}

void BM_TreeFullExpand(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const IKavTreeNodePtr building = freshBuilding();
        if (!building) {
            state.SkipWithError("the building is not in the tree");
            return;
        }
        g_viewer->StorageTree()->SetFocusedNode(building);
        state.ResumeTiming();
        g_viewer->FullExpand();
        state.PauseTiming();
        if (nodesUnder(building) < g_places)
            state.SkipWithError("the building did not open on all its places");
        state.ResumeTiming();
    }
}

void BM_TreeShowPlacement(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_viewer->RefreshTree();
        state.ResumeTiming();
        g_viewer->ShowPlacement();
        state.PauseTiming();
        const IKavTreeNodePtr focused = g_viewer->StorageTree()->GetFocusedNode();
        if (!focused || focused->GetNodeType()->GetName() == QLatin1String("Morlend#Sted"))
            state.SkipWithError("the box was not focused");
        state.ResumeTiming();
    }
}

// The bare run of the recorded statements, every caption into a QTreeWidget
// under the row of the level it came from.
void bareReplay(benchmark::State &state, const StatementRecorder &recorder)
{
    QTreeWidget tree;
    for (auto _ : state) {
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
        QTreeWidgetItem *level = new QTreeWidgetItem(&tree, {QString::fromUtf8(kBuilding)});
        if (!recorder.replay(state, g_bare.get(), [&](const PGresult *r) {
                const int caption = PQfnumber(r, "node_caption");
                if (caption < 0 || PQntuples(r) == 0)
                    return;
                QList<QTreeWidgetItem *> items;
                items.reserve(PQntuples(r));
                for (int row = 0; row < PQntuples(r); ++row)
                    items << new QTreeWidgetItem(
                        QStringList{QString::fromUtf8(PQgetvalue(r, row, caption))});
                level->addChildren(items);
                level->setExpanded(true);
                level = items.first();
            }))
            return;
    }
}

void BM_BareFullExpand(benchmark::State &state)
{
    bareReplay(state, g_expandStatements);
}

void BM_BareShowPlacement(benchmark::State &state)
{
    bareReplay(state, g_placementStatements);
}

BENCHMARK(BM_TreeFullExpand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareFullExpand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeShowPlacement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareShowPlacement)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    if (!exec("set search_path to kav_museum, kav_metadata, public") || !makeBuilding())
        return 1;
    const long object = placeObject();
    if (object <= 0)
        return 1;
    int status = 0;
    try {
        const QString database = QString::fromUtf8(PQdb(g_bare.get()));
        const auto session = kav::bench::openSession(
            database, kProgram, QStringLiteral("kav_museum, kav_metadata, public, oracle"));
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
            std::unique_ptr<TKAVMorlend> viewer(
                TKavObjectViewerFrame::CreateForTable<TKAVMorlend>(nullptr, &controller, 101));
            g_viewer = viewer.get();
            viewer->SetBrowser(std::make_shared<kav::bench::ServicesBrowser>(
                TKAVDOADBServices::Create(session.get(), false)));
            viewer->resize(1200, 900);
            viewer->show();
            viewer->ShowObject(QString::number(object), nullptr);
            QCoreApplication::processEvents();
            DataSet::waitForSession(session.get());
            viewer->Pages()->setCurrentIndex(2);

            // One run of each first (what a session asks once is not asked
            // in the timed runs either), then one that gives the statements.
            freshBuilding()->FullExpand();
            IKavTreeNodePtr building = freshBuilding();
            g_viewer->StorageTree()->SetFocusedNode(building);
            g_expandStatements.record([&] { g_viewer->FullExpand(); });
            const int expanded = nodesUnder(building);
            g_viewer->RefreshTree();
            g_viewer->ShowPlacement();
            g_viewer->RefreshTree();
            g_placementStatements.record([&] { g_viewer->ShowPlacement(); });
            const int distinctExpand =
                g_expandStatements.prepare(g_bare.get(), "bench_st_x", kProgram);
            const int distinctPlacement =
                g_placementStatements.prepare(g_bare.get(), "bench_st_p", kProgram);
            std::printf("building %s: %d places, %d in the expanded tree; full expansion: %d "
                        "statements (%d distinct); placement of object %ld: %d statements (%d "
                        "distinct)\n",
                        qPrintable(g_buildingId), g_places, expanded,
                        int(g_expandStatements.statements().size()), distinctExpand, object,
                        int(g_placementStatements.statements().size()), distinctPlacement);
            if (expanded < g_places) {
                std::printf("%s: the expanded tree does not hold every place\n", kProgram);
                status = 1;
            }
            if (status == 0) {
                kav::bench::initialize(&argc, argv);
                kav::bench::RatioReporter reporter;
                benchmark::RunSpecifiedBenchmarks(&reporter);
                benchmark::Shutdown();
                const std::string expand = reporter.ratio("BM_TreeFullExpand", "BM_BareFullExpand");
                const std::string placement =
                    reporter.ratio("BM_TreeShowPlacement", "BM_BareShowPlacement");
                if (!expand.empty())
                    std::printf("\"Full ekspandering\" of a building of 10,000 places, the tree / "
                                "bare libpq and a QTreeWidget (target <= 2.00): %s\n",
                                expand.c_str());
                if (!placement.empty())
                    std::printf("\"Vis plassering\" of a box at the bottom, the tree / bare libpq "
                                "and a QTreeWidget (target <= 2.00): %s\n",
                                placement.c_str());
            }
            viewer->SetBrowser(nullptr);
            g_viewer = nullptr;
        }
    } catch (const std::exception &e) {
        std::printf("%s: %s\n", kProgram, e.what());
        status = 1;
    }
    return status;
}
