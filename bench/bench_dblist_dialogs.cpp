// The list open dialog showing a directory of 10,000 lists, against a bare
// run of the same reads, side by side on one server (target: the dialog takes
// at most four times the bare time, with a constant number of statements,
// none per list):
//  - the dialog: a directory of the demo user kav_bruker holding 10,000 lists
//    (made set-based at the start as the administrator, removed at the end),
//    chosen in the open dialog (SetDirId): the walk up the path, the
//    sub-directories and the lists, a list object per row shown in its row,
//    and the view's layout;
//  - the bare run: the statements the dialog sent during one such showing
//    (taken from the access layer's trace, with the same parameters, each
//    text prepared once as the layer keeps them prepared) on a bare libpq
//    connection of the same user, every value of every row read, then the
//    names into a bare QStandardItemModel in one insertion, the type and
//    comment cells of each row, and the layout of a QTreeView.
// KAV_BENCH_SHOW_STATEMENTS=1 prints the distinct statements and how often
// each ran. Both sides are timed whole and the same way (see BenchSupport.h).
// The server comes from the environment (PGHOST, PGPORT, PGUSER, PGPASSFILE,
// PGDATABASE: a database loaded from db/ with the demo roles' passwords in the
// password file); without one the program says so.
#include "Lib/Foundation/KavPaintThreads.h"
#include "Lib/KAV_DBList/KAV_DBListDialogs.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"

#include "bench/BenchLists.h"
#include "bench/BenchSupport.h"
#include "bench/BenchTrace.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace kav;

namespace {

constexpr int kLists = 10000;
const char *const kDirectory = "Benkkatalog for listedialogen";
const char *const kUser = "kav_bruker";
constexpr int kUserRoot = 2; // kav_bruker's own root directory

using kav::bench::Conn;
using kav::bench::StatementRecorder;

Conn g_admin; // the environment's role: makes and removes the rows
Conn g_bare;  // kav_bruker: the bare run
int g_directoryId = 0;

TKavDBListOpenDialog *g_dialog = nullptr;
QStandardItemModel *g_bareModel = nullptr;
QTreeView *g_bareView = nullptr;
QIcon g_icon;

StatementRecorder g_recorder;

void removeDirectory()
{
    kav::bench::removeListDirectory(g_admin.get(), kDirectory, "bench_dblist_dialogs");
}

// The dialog at "Lister", which holds no lists.
void forget()
{
    g_dialog->SetDirId(0);
}

void show()
{
    g_dialog->SetDirId(g_directoryId);
    g_dialog->Content()->doItemsLayout();
}

void BM_DialogShow(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        forget();
        state.ResumeTiming();
        show();
        state.PauseTiming();
        if (g_dialog->ContentModel()->rowCount() < kLists)
            state.SkipWithError("the dialog did not show the lists");
        state.ResumeTiming();
    }
}

void BM_BareShow(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_bareModel->removeRows(0, g_bareModel->rowCount());
        g_bareView->doItemsLayout();
        state.ResumeTiming();

        QList<QStandardItem *> names;
        QStringList types, comments;
        if (!g_recorder.replay(state, g_bare.get(), [&](const PGresult *r) {
                const int name = PQfnumber(r, "namn");
                const int table = PQfnumber(r, "tabell_id");
                const int comment = PQfnumber(r, "kommentar");
                if (name < 0 || table < 0 || comment < 0)
                    return;
                for (int row = 0; row < PQntuples(r); ++row) {
                    names.append(
                        new QStandardItem(g_icon, QString::fromUtf8(PQgetvalue(r, row, name))));
                    types.append(QString::fromUtf8(PQgetvalue(r, row, table)));
                    comments.append(QString::fromUtf8(PQgetvalue(r, row, comment)));
                }
            }))
            return;
        // The names in one insertion, then the other two cells of each row.
        QStandardItem *root = g_bareModel->invisibleRootItem();
        root->appendRows(names);
        for (int row = 0; row < names.size(); ++row) {
            root->setChild(row, 1, new QStandardItem(types[row]));
            root->setChild(row, 2, new QStandardItem(comments[row]));
        }
        g_bareView->doItemsLayout();

        state.PauseTiming();
        if (g_bareModel->rowCount() < kLists)
            state.SkipWithError("the bare run did not read the lists");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareShow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DialogShow)->Unit(benchmark::kMillisecond)->UseRealTime();

void makeBareView()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(2, 2, 12, 12, Qt::blue);
    p.end();
    g_icon = QIcon(QPixmap::fromImage(image));

    g_bareModel = new QStandardItemModel(0, 3);
    g_bareView = new QTreeView;
    g_bareView->setRootIsDecorated(false);
    g_bareView->setUniformRowHeights(true);
    g_bareView->setModel(g_bareModel);
    g_bareView->resize(520, 360);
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
    if (!kav::bench::connectBare(g_admin, "bench_dblist_dialogs"))
        return 0;
    if (!kav::bench::connectAs(g_bare, kUser, "bench_dblist_dialogs"))
        return 1;
    g_directoryId = kav::bench::makeListDirectory(g_admin.get(), kDirectory, kUser, kUserRoot,
                                                  kLists, "bench_dblist_dialogs");
    if (g_directoryId <= 0) {
        removeDirectory();
        return 1;
    }

    int status = 0;
    std::unique_ptr<PgSession> session;
    std::unique_ptr<TKAV_DOAMetaController> controller;
    TKavOraclePackage package;
    try {
        LogonData logon;
        logon.user = QString::fromLatin1(kUser);
        session = std::make_unique<PgSession>(logon);
        session->setModuleName(QStringLiteral("bench_dblist_dialogs"));
        session->connect();
        controller = std::make_unique<TKAV_DOAMetaController>();
        controller->ApplicationID = -1;
        controller->SetSession(session.get());
        package.SetSession(session.get());
        controller->SetGenericOperationsPackage(&package);
        controller->SetActive(true);

        g_dialog = new TKavDBListOpenDialog;
        g_dialog->SetSession(session.get());
        g_dialog->SetMetaController(controller.get());
        g_dialog->DetailStyleButton()->click();
        g_dialog->show();
        makeBareView();

        // One showing first (what a session asks once is not asked in the
        // timed runs either), then one that gives the statements.
        forget();
        show();
        forget();
        g_recorder.record([] { show(); });
        const int shown = g_dialog->ContentModel()->rowCount();
        if (shown < kLists) {
            std::printf("bench_dblist_dialogs: the dialog showed %d rows, not %d\n", shown, kLists);
            status = 1;
        }
        const int sent = int(g_recorder.statements().size());
        const int distinct = g_recorder.prepare(g_bare.get(), "bench_ld_", "bench_dblist_dialogs");
        std::printf("showing the directory (%d rows): dialog %d statements (%d distinct), bare "
                    "%d statements\n",
                    shown, sent, distinct, sent);
        if (sent >= kLists / 10) {
            std::printf("bench_dblist_dialogs: the showing sends statements per list\n");
            status = 1;
        }

        if (status == 0) {
            const std::string ratio =
                kav::bench::runForRatio(&argc, argv, "BM_DialogShow", "BM_BareShow");
            if (!ratio.empty())
                std::printf("the list open dialog showing a directory of 10,000 lists / bare "
                            "libpq and a QStandardItemModel (target <= 4.00): %s\n",
                            ratio.c_str());
        }
    } catch (const std::exception &e) {
        std::printf("bench_dblist_dialogs: %s\n", e.what());
        status = 1;
    }
    delete g_dialog;
    delete g_bareView;
    delete g_bareModel;
    controller.reset();
    session.reset();
    removeDirectory();
    return status;
}
