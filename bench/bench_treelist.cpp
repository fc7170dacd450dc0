// Opening a row of the metadata-driven tree against a bare run of the same
// work, side by side on one server (target: the tree takes at most twice the
// bare time):
//  - the tree: a storage place of 10,000 boxes (made at the start, removed at
//    the end) in the demo storage tree, shown in the tree frame, opened in
//    the control; the frame reads the children through the child queries,
//    asks each box whether it has children and puts the rows into the control;
//  - the bare run: the statements the tree sent during one such opening
//    (taken from the access layer's trace, with the same parameters, each
//    text prepared once as the layer keeps them prepared), every value of
//    every row read, then one insertChildren of the same captions into a bare
//    QTreeWidget under an open row.
// KAV_BENCH_SHOW_STATEMENTS=1 prints the distinct statements and how often
// each ran. Both sides are timed whole and the same way (see BenchSupport.h).
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE: a database loaded from db/); without one the program says so.
#include "Lib/DBServices/L1DOA.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"

#include "bench/BenchSupport.h"
#include "bench/BenchTrace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

constexpr int kBoxes = 10000;
const char *const kPlace = "Benkmagasin med 10 000 esker";

using kav::bench::Conn;
using kav::bench::StatementRecorder;

Conn g_bare;
IKAVDatabaseConnectionPtr g_connection;
std::shared_ptr<TKAVMetaData> g_model;
TfraMetaTreeview *g_frame = nullptr;
IKavTreeviewPtr g_treeview;
QString g_placeID;

StatementRecorder g_recorder;

bool exec(const std::string &sql)
{
    return kav::bench::bareExec(g_bare.get(), sql, "bench_treelist");
}

// A fresh tree over the demo storage tree; answers the row of the place,
// closed and never read.
QTreeWidgetItem *freshTree()
{
    g_treeview->SetRootNodeType(
        g_model->GetTreeViewSystem()->FindNodeTypeByName(QStringLiteral("Morlend#Sted"), true));
    const IKavTreeNodePtr root = g_treeview->GetRootNode();
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (root->GetChild(i)->GetID() == g_placeID)
            return KavTreeListItemOf(root->GetChild(i).get());
    return nullptr;
}

void BM_TreeOpen(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTreeWidgetItem *row = freshTree();
        if (!row) {
            state.SkipWithError("the place is not in the tree");
            return;
        }
        state.ResumeTiming();
        row->setExpanded(true);
        state.PauseTiming();
        if (row->childCount() != kBoxes)
            state.SkipWithError("the place did not open on its boxes");
        state.ResumeTiming();
    }
}

void BM_BareOpen(benchmark::State &state)
{
    QTreeWidget tree;
    for (auto _ : state) {
        state.PauseTiming();
        tree.clear();
        auto *parent = new QTreeWidgetItem(&tree, {QString::fromUtf8(kPlace)});
        parent->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        parent->setExpanded(true);
        state.ResumeTiming();

        QStringList captions;
        if (!g_recorder.replay(state, g_bare.get(), [&](const PGresult *r) {
                const int caption = PQfnumber(r, "node_caption");
                if (caption >= 0)
                    for (int row = 0; row < PQntuples(r); ++row)
                        captions << QString::fromUtf8(PQgetvalue(r, row, caption));
            }))
            return;
        QList<QTreeWidgetItem *> items;
        items.reserve(captions.size());
        for (const QString &caption : captions)
            items << new QTreeWidgetItem(QStringList{caption});
        parent->addChildren(items);

        state.PauseTiming();
        if (parent->childCount() != kBoxes)
            state.SkipWithError("the bare run did not read the boxes");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TreeOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

bool makePlace()
{
    const std::string place = kPlace;
    if (!exec("delete from kav_museum.relasjon where til_id in (select stedid from "
              "kav_museum.sted where stedtekst = '" +
              place + "'); delete from kav_museum.sted where stedtekst = '" + place +
              "' or stedtekst like 'Benkeske %'"))
        return false;
    if (!exec("with p as (insert into kav_museum.sted (stedtekst, stedstype) values ('" + place +
              "', 'BYGNING') returning stedid), "
              "b as (insert into kav_museum.sted (stedtekst, stedstype) select 'Benkeske ' || "
              "lpad(g::text, 5, '0'), 'BOKS' from generate_series(1, " +
              std::to_string(kBoxes) +
              ") g returning stedid) "
              "insert into kav_museum.relasjon (fra_id, til_id, typerelasjon) "
              "select b.stedid, p.stedid, 'del av' from b, p") ||
        !exec("analyze kav_museum.sted; analyze kav_museum.relasjon"))
        return false;
    g_placeID = QString::number(kav::bench::bareScalar(
        g_bare.get(), "select stedid from kav_museum.sted where stedtekst = '" + place + "'"));
    return true;
}

void removePlace()
{
    const std::string place = kPlace;
    exec("delete from kav_museum.relasjon where til_id in (select stedid from kav_museum.sted "
         "where stedtekst = '" +
         place + "'); delete from kav_museum.sted where stedtekst = '" + place +
         "' or stedtekst like 'Benkeske %'");
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    if (!kav::bench::connectBare(g_bare, "bench_treelist"))
        return 0;
    if (!makePlace())
        return 1;

    int status = 0;
    try {
        auto *session = new PgSession(LogonData{});
        session->setModuleName(QStringLiteral("bench_treelist"));
        g_connection = TKAVDatabaseConnection::Create(session, true);
        session->connect();
        KavMetaDataServiceFactories factories;
        factories.treeViewSystem = &KavTreeview_NewTreeViewSystem;
        g_model = TKAVMetaData::Create(factories);
        g_model->SetNoticeHandler([](const QString &) {});
        g_model->BuildFromDatabaseConnection(g_connection, -1);
        g_frame = new TfraMetaTreeview;
        g_treeview = g_frame->CreateTreeview(g_connection, QStringLiteral("kav_museum"));

        // One opening first (what a session asks once is not asked in the
        // timed runs either), then one that gives the statements.
        freshTree()->setExpanded(true);
        QTreeWidgetItem *row = freshTree();
        g_recorder.record([&] { row->setExpanded(true); });
        if (row->childCount() != kBoxes) {
            std::printf("bench_treelist: the place opened on %d rows, not %d\n", row->childCount(),
                        kBoxes);
            status = 1;
        }
        const int distinct = g_recorder.prepare(g_bare.get(), "bench_tl_", "bench_treelist");
        std::printf("opening the place: %d statements, %d distinct\n",
                    int(g_recorder.statements().size()), distinct);

        if (status == 0) {
            const std::string ratio =
                kav::bench::runForRatio(&argc, argv, "BM_TreeOpen", "BM_BareOpen");
            if (!ratio.empty())
                std::printf("opening a place of 10,000 boxes, the tree / bare libpq and one "
                            "insertChildren (target <= 2.00): %s\n",
                            ratio.c_str());
        }
    } catch (const std::exception &e) {
        std::printf("bench_treelist: %s\n", e.what());
        status = 1;
    }
    g_treeview.reset();
    delete g_frame;
    g_model.reset();
    g_connection.reset();
    removePlace();
    return status;
}
