// A saved-list directory of 10,000 lists read and shown in the explorer's
// content view, against a bare run of the same reads, side by side on one
// server (target: the explorer takes at most four times the bare time, with a
// constant number of statements, none per list):
//  - the explorer: a directory of the demo user kav_bruker holding 10,000
//    lists (made set-based at the start as the administrator, removed at the
//    end), its contents marked unread and the directory shown in a content
//    list view with the database content controller; the directory reads its
//    sub-directories and lists, the view makes its rows and lays them out;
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
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kav;

namespace {

constexpr int kLists = 10000;
constexpr int kIconSize = 32;
const char *const kDirectory = "Benkkatalog med 10 000 lister";
const char *const kUser = "kav_bruker";
constexpr int kUserRoot = 2; // kav_bruker's own root directory

using kav::bench::Conn;
using kav::bench::StatementRecorder;

Conn g_admin; // the environment's role: makes and removes the rows
Conn g_bare;  // kav_bruker: the bare run
int g_directoryId = 0;

TKavDirectoryController *g_controller = nullptr;
TKavDBSelectionDirectoryObject *g_directory = nullptr;
TKavDirectoryContentListViewer *g_viewer = nullptr;
QStandardItemModel *g_bareModel = nullptr;
QListView *g_bareView = nullptr;
QIcon g_icon;

StatementRecorder g_recorder;

void removeDirectory()
{
    kav::bench::removeListDirectory(g_admin.get(), kDirectory, "bench_dblists");
}

// The directory unread and not shown; the view on the root.
void forget()
{
    g_viewer->SetDirectory(g_controller->GetRootDirectory());
    g_directory->SetContentsRead(false);
    g_directory->SetSubDirectoriesRead(false);
}

void show()
{
    g_viewer->SetDirectory(g_directory);
    g_viewer->ListView()->doItemsLayout();
}

void BM_ExplorerShow(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        forget();
        state.ResumeTiming();
        show();
        state.PauseTiming();
        if (g_viewer->Model()->rowCount() < kLists)
            state.SkipWithError("the directory did not show its lists");
        state.ResumeTiming();
    }
}

void BM_BareShow(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_bareModel->clear();
        g_bareView->doItemsLayout();
        state.ResumeTiming();

        QStringList names;
        if (!g_recorder.replay(state, g_bare.get(), [&](const PGresult *r) {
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
        if (g_bareModel->rowCount() < kLists)
            state.SkipWithError("the bare run did not read the lists");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareShow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExplorerShow)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    if (!kav::bench::connectBare(g_admin, "bench_dblists"))
        return 0;
    if (!kav::bench::connectAs(g_bare, kUser, "bench_dblists"))
        return 1;
    g_directoryId = kav::bench::makeListDirectory(g_admin.get(), kDirectory, kUser, kUserRoot,
                                                  kLists, "bench_dblists");
    if (g_directoryId <= 0) {
        removeDirectory();
        return 1;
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
        g_directory = root->FindDirectory(g_directoryId);
        g_controller = new TKavDirectoryController;
        g_controller->SetRootDirectory(std::move(root));
        if (!g_directory)
            throw std::runtime_error("the benchmark's directory is not in the tree");
        makeViews();

        // One showing first (what a session asks once is not asked in the
        // timed runs either), then one that gives the statements.
        forget();
        show();
        forget();
        g_recorder.record([] { show(); });
        const int shown = g_viewer->Model()->rowCount();
        if (shown < kLists) {
            std::printf("bench_dblists: the directory showed %d rows, not %d\n", shown, kLists);
            status = 1;
        }
        const int sent = int(g_recorder.statements().size());
        const int distinct = g_recorder.prepare(g_bare.get(), "bench_dl_", "bench_dblists");
        std::printf("showing the directory (%d rows): explorer %d statements (%d distinct), bare "
                    "%d statements\n",
                    shown, sent, distinct, sent);
        if (sent >= kLists / 10) {
            std::printf("bench_dblists: the showing sends statements per list\n");
            status = 1;
        }

        if (status == 0) {
            const std::string ratio =
                kav::bench::runForRatio(&argc, argv, "BM_ExplorerShow", "BM_BareShow");
            if (!ratio.empty())
                std::printf("showing a directory of 10,000 lists, the explorer / bare libpq and "
                            "a QStandardItemModel (target <= 4.00): %s\n",
                            ratio.c_str());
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
    removeDirectory();
    return status;
}
