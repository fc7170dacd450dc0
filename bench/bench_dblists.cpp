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
using kav::bench::RatioReporter;
using kav::bench::Result;
using kav::bench::StatementRecorder;
using kav::bench::TracedStatement;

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

bool exec(const std::string &sql)
{
    return kav::bench::bareExec(g_admin.get(), sql, "bench_dblists");
}

void removeDirectory()
{
    const std::string name = kDirectory;
    exec("delete from kav_museum.lister__liste where katalog_id in (select katalog_id from "
         "kav_museum.lister__katalog where namn = '" +
         name + "'); delete from kav_museum.lister__katalog where namn = '" + name + "'");
}

bool makeDirectory()
{
    removeDirectory();
    const std::string name = kDirectory;
    if (!exec("insert into kav_museum.lister__katalog (forelder_id, namn, usr, gruppe_id, modus, "
              "ekspandert) values (" +
              std::to_string(kUserRoot) + ", '" + name + "', '" + kUser + "', null, 0, 'N')"))
        return false;
    g_directoryId = int(kav::bench::bareScalar(
        g_admin.get(),
        "select katalog_id from kav_museum.lister__katalog where namn = '" + name + "'"));
    if (g_directoryId <= 0)
        return false;
    return exec("insert into kav_museum.lister__liste (katalog_id, namn, usr, gruppe_id, modus, "
                "tabell_id, kommentar) select " +
                std::to_string(g_directoryId) + ", 'Benkliste ' || lpad(g::text, 5, '0'), '" +
                kUser + "', null, 0, case when g % 2 = 0 then 102 else 111 end, 'Liste ' || g " +
                "from generate_series(1, " + std::to_string(kLists) + ") g") &&
           exec("analyze kav_museum.lister__liste; analyze kav_museum.lister__katalog");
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
        long long values = 0;
        for (const TracedStatement &s : g_recorder.statements()) {
            Result r = StatementRecorder::execute(g_bare.get(), s);
            const ExecStatusType status = PQresultStatus(r.get());
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
                state.SkipWithError(PQresultErrorMessage(r.get()));
                return;
            }
            const int rows = PQntuples(r.get()), cols = PQnfields(r.get());
            const int name = PQfnumber(r.get(), "namn");
            for (int row = 0; row < rows; ++row) {
                for (int col = 0; col < cols; ++col)
                    values += PQgetlength(r.get(), row, col);
                if (name >= 0)
                    names << QString::fromUtf8(PQgetvalue(r.get(), row, name));
            }
        }
        QList<QStandardItem *> items;
        items.reserve(names.size());
        for (const QString &n : names)
            items.append(new QStandardItem(g_icon, n));
        g_bareModel->invisibleRootItem()->appendRows(items);
        g_bareView->doItemsLayout();
        benchmark::DoNotOptimize(values);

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
    g_bare.reset(PQconnectdb((std::string("user=") + kUser).c_str()));
    if (PQstatus(g_bare.get()) != CONNECTION_OK) {
        std::printf("bench_dblists: no connection as %s (%s)\n", kUser,
                    PQerrorMessage(g_bare.get()));
        return 1;
    }
    if (!makeDirectory()) {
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
            kav::bench::initialize(&argc, argv);
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            benchmark::Shutdown();
            const std::string ratio = reporter.ratio("BM_ExplorerShow", "BM_BareShow");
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
