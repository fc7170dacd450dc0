// Saved-list directories of 100, 1,000, 10,000 and 30,000 lists read and shown
// in the explorer's content view, against a bare run of the same reads, side
// by side on one server (target: the explorer takes at most four times the
// bare time, with a constant number of statements, none per list; and the
// ratio does not grow with the directory: at 30,000 lists no more than at
// 1,000):
//  - the explorer: a directory of the demo user kav_bruker holding N lists
//    (made set-based at the start as the administrator, removed at the end),
//    its contents marked unread and the directory shown in a content list
//    view with the database content controller; the directory reads its
//    sub-directories and lists (discarding those read before), the view makes
//    its rows and lays them out;
//  - the bare run: the statements the explorer sent during one such showing
//    (taken from the access layer's trace, with the same parameters, each
//    text prepared once as the layer keeps them prepared) on a bare libpq
//    connection of the same user, every value of every row read, then the
//    names with one icon into a bare QStandardItemModel in one insertion and
//    the layout of a QListView of the same kind.
// KAV_BENCH_SHOW_STATEMENTS=1 prints the distinct statements and how often
// each ran. Both sides are timed whole and the same way (see BenchSupport.h).
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE: a database loaded from db/ with the demo roles' passwords in the
// password file); without one the program says so.
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Explorer/DB/KAV_DBContentController.h"
#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"
#include "Lib/Foundation/KavPaintThreads.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"

#include "bench/BenchLists.h"
#include "bench/BenchSupport.h"
#include "bench/BenchTrace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

constexpr int kSizes[] = {100, 1000, 10000, 30000};
constexpr int kIconSize = 32;
const char *const kUser = "kav_bruker";
constexpr int kUserRoot = 2; // kav_bruker's own root directory

using kav::bench::Conn;
using kav::bench::StatementRecorder;

Conn g_admin; // the environment's role: makes and removes the rows
Conn g_bare;  // kav_bruker: the bare run

// One directory of generated lists.
struct Directory
{
    int lists = 0;
    int id = 0;
    TKavDBSelectionDirectoryObject *object = nullptr;
    StatementRecorder recorder;
};
Directory g_directories[std::size(kSizes)];

TKavDirectoryController *g_controller = nullptr;
TKavDirectoryContentListViewer *g_viewer = nullptr;
QStandardItemModel *g_bareModel = nullptr;
QListView *g_bareView = nullptr;
QIcon g_icon;

std::string directoryName(int lists)
{
    return "Benkkatalog med " + std::to_string(lists) + " lister";
}

void removeDirectories()
{
    for (const int lists : kSizes)
        kav::bench::removeListDirectory(g_admin.get(), directoryName(lists), "bench_dblists");
}

// The directory unread and not shown; the view on the root.
void forget(Directory &d)
{
    g_viewer->SetDirectory(g_controller->GetRootDirectory());
    d.object->SetContentsRead(false);
    d.object->SetSubDirectoriesRead(false);
}

void show(Directory &d)
{
    g_viewer->SetDirectory(d.object);
    g_viewer->ListView()->doItemsLayout();
}

void BM_ExplorerShow(benchmark::State &state, Directory *d)
{
    for (auto _ : state) {
        state.PauseTiming();
        forget(*d);
        state.ResumeTiming();
        show(*d);
        state.PauseTiming();
        if (g_viewer->Model()->rowCount() < d->lists)
            state.SkipWithError("the directory did not show its lists");
        state.ResumeTiming();
    }
}

void BM_BareShow(benchmark::State &state, Directory *d)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_bareModel->clear();
        g_bareView->doItemsLayout();
        state.ResumeTiming();

        QStringList names;
        if (!d->recorder.replay(state, g_bare.get(), [&](const PGresult *r) {
                const int name = PQfnumber(r, "namn");
                if (name >= 0)
                    for (int row = 0; row < PQntuples(r); ++row)
                        names << QString::fromUtf8(PQgetvalue(r, row, name));
            }))
            return;
        QList<QStandardItem *> items;
        items.reserve(names.size());
        for (const QString &n : names)
            items.append(new QStandardItem(g_icon, n));
        g_bareModel->invisibleRootItem()->appendRows(items);
        g_bareView->doItemsLayout();

        state.PauseTiming();
        if (g_bareModel->rowCount() < d->lists)
            state.SkipWithError("the bare run did not read the lists");
        state.ResumeTiming();
    }
}

void makeViews()
{
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(4, 4, kIconSize - 8, kIconSize - 8, Qt::blue);
    p.end();
    g_icon = QIcon(QPixmap::fromImage(image));

    g_viewer = new TKavDirectoryContentListViewer;
    g_viewer->resize(800, 600);
    g_viewer->show();
    g_viewer->SetDirectoryController(g_controller);
    g_viewer->ListView()->setIconSize(QSize(kIconSize, kIconSize));

    g_bareModel = new QStandardItemModel;
    g_bareView = new QListView;
    g_bareView->setViewMode(QListView::IconMode);
    g_bareView->setIconSize(QSize(kIconSize, kIconSize));
    g_bareView->setMovement(QListView::Free);
    g_bareView->setWrapping(true);
    g_bareView->setFlow(QListView::LeftToRight);
    g_bareView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g_bareView->setModel(g_bareModel);
    g_bareView->resize(800, 600);
    g_bareView->show();
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    if (!kav::bench::connectBare(g_admin, "bench_dblists"))
        return 0;
    if (!kav::bench::connectAs(g_bare, kUser, "bench_dblists"))
        return 1;
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        Directory &d = g_directories[i];
        d.lists = kSizes[i];
        d.id = kav::bench::makeListDirectory(g_admin.get(), directoryName(d.lists), kUser,
                                             kUserRoot, d.lists, "bench_dblists");
        if (d.id <= 0) {
            removeDirectories();
            return 1;
        }
    }

    int status = 0;
    IKavDBServicesPtr main, lists;
    try {
        KavInstallDBExplorerReaders();
        LogonData logon;
        logon.user = QString::fromLatin1(kUser);
        auto *session = new PgSession(logon);
        session->setModuleName(QStringLiteral("bench_dblists"));
        main = TKAVDOADBServices::Create(session, true);
        session->connect();
        lists = main->Clone();
        auto root = std::make_unique<TKavDBSelectionRootDirectoryObject>();
        root->SetSession(lists);
        for (Directory &d : g_directories) {
            d.object = root->FindDirectory(d.id);
            if (!d.object)
                throw std::runtime_error("a benchmark directory is not in the tree");
        }
        g_controller = new TKavDirectoryController;
        g_controller->SetRootDirectory(std::move(root));
        makeViews();

        for (Directory &d : g_directories) {
            // One showing first (what a session asks once is not asked in the
            // timed runs either), then one that gives the statements.
            forget(d);
            show(d);
            forget(d);
            d.recorder.record([&] { show(d); });
            const int shown = g_viewer->Model()->rowCount();
            if (shown < d.lists) {
                std::printf("bench_dblists: the directory showed %d rows, not %d\n", shown,
                            d.lists);
                status = 1;
            }
            const int sent = int(d.recorder.statements().size());
            const std::string prefix = "bench_dl_" + std::to_string(d.lists) + "_";
            const int distinct = d.recorder.prepare(g_bare.get(), prefix, "bench_dblists");
            std::printf("showing the directory of %d lists (%d rows): explorer %d statements (%d "
                        "distinct), bare %d statements\n",
                        d.lists, shown, sent, distinct, sent);
            if (d.lists >= 1000 && sent >= d.lists / 10) {
                std::printf("bench_dblists: the showing sends statements per list\n");
                status = 1;
            }
            const std::string suffix = "/" + std::to_string(d.lists);
            benchmark::RegisterBenchmark(("BM_BareShow" + suffix).c_str(), BM_BareShow, &d)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("BM_ExplorerShow" + suffix).c_str(), BM_ExplorerShow, &d)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }

        if (status == 0) {
            kav::bench::initialize(&argc, argv);
            kav::bench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            std::printf("\nshowing a directory of N lists, the explorer / bare libpq and a "
                        "QStandardItemModel (target <= 4.00, and at 30,000 no more than at "
                        "1,000):\n");
            for (const Directory &d : g_directories) {
                const std::string suffix = "/" + std::to_string(d.lists);
                const std::string ratio =
                    reporter.ratio("BM_ExplorerShow" + suffix, "BM_BareShow" + suffix);
                if (!ratio.empty())
                    std::printf("  %6d lists: explorer %.1f ms, bare %.1f ms: %s\n", d.lists,
                                reporter.time("BM_ExplorerShow" + suffix),
                                reporter.time("BM_BareShow" + suffix), ratio.c_str());
            }
        }
    } catch (const std::exception &e) {
        std::printf("bench_dblists: %s\n", e.what());
        status = 1;
    }
    delete g_viewer;
    delete g_bareView;
    delete g_bareModel;
    delete g_controller;
    lists.reset();
    main.reset();
    removeDirectories();
    return status;
}
