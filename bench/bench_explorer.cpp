// The explorer's content list on a directory of 10,000 entries held in
// memory, against a bare QStandardItemModel with the same texts and icons,
// each shown in a QListView of the same kind:
// - a refresh of the list (the whole directory into the view, and the view's
//   item layout) against filling the bare model with the same items in one
//   insertion and laying out its view (bar: 2x);
// - removing 1,000 of the entries one by one through the change route
//   (change 2 from the directory to the viewer) against removing the same
//   rows from the bare model by their known row (bar: 2x).
// Needs no server.
#include "BenchSupport.h"

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"
#include "Lib/Foundation/KavPaintThreads.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

#include <cstdio>

using namespace kav;

namespace {

constexpr int kEntries = 10000;
constexpr int kRemoved = 1000;
constexpr int kIconSize = 32;

// A directory whose contents are made once and count as read.
class TBenchDirectory : public TKavDirectoryObject
{
public:
    using TKavDirectoryObject::TKavDirectoryObject;
};

TKavImageListPtr g_images;
std::vector<QIcon> g_icons;
TKavDirectoryController *g_controller = nullptr;
TBenchDirectory *g_root = nullptr;
std::vector<TKavDirectoryContentObject *> g_entries;
TKavDirectoryContentListViewer *g_viewer = nullptr;
QStandardItemModel *g_bare = nullptr;
QListView *g_bareView = nullptr;

QString textOf(int i)
{
    return QStringLiteral("Objekt %1").arg(i, 5, 10, QLatin1Char('0'));
}

void makeImages()
{
    auto images = std::make_shared<TKavImageList>();
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::darkYellow};
    for (const QColor &c : colours) {
        QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.fillRect(4, 4, kIconSize - 8, kIconSize - 8, c);
        images->append(image);
        g_icons.push_back(QIcon(QPixmap::fromImage(image)));
    }
    g_images = images;
}

void setUpExplorer()
{
    g_controller = new TKavDirectoryController;
    auto root = std::make_unique<TBenchDirectory>(QStringLiteral("Rot"));
    root->SetLargeImages(g_images);
    root->SetSmallImages(g_images);
    for (int i = 0; i < kEntries; ++i) {
        auto *e = new TKavDirectoryContentObject(textOf(i));
        e->SetImageIndex(i % 4);
        e->SetParent(root.get());
        g_entries.push_back(e);
    }
    root->SetContentsRead(true);
    root->SetSubDirectoriesRead(true);
    g_root = root.get();
    g_controller->SetRootDirectory(std::move(root));
    g_viewer = new TKavDirectoryContentListViewer;
    g_viewer->resize(800, 600);
    g_viewer->show();
    g_viewer->SetDirectoryController(g_controller);

    g_bare = new QStandardItemModel;
    g_bareView = new QListView;
    g_bareView->setViewMode(QListView::IconMode);
    g_bareView->setIconSize(QSize(kIconSize, kIconSize));
    g_bareView->setMovement(QListView::Free);
    g_bareView->setWrapping(true);
    g_bareView->setFlow(QListView::LeftToRight);
    g_bareView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g_bareView->setModel(g_bare);
    g_bareView->resize(800, 600);
    g_bareView->show();
    g_viewer->ListView()->setIconSize(QSize(kIconSize, kIconSize));
}

void fillBare()
{
    g_bare->clear();
    QList<QStandardItem *> items;
    items.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
        items.append(new QStandardItem(g_icons[size_t(i % 4)], textOf(i)));
    g_bare->invisibleRootItem()->appendRows(items);
}

void BM_ExplorerRefresh(benchmark::State &state)
{
    for (auto _ : state) {
        g_viewer->Refresh();
        g_viewer->ListView()->doItemsLayout();
    }
}

void BM_StandardModelFill(benchmark::State &state)
{
    for (auto _ : state) {
        fillBare();
        g_bareView->doItemsLayout();
    }
}

// Every tenth entry, in order.
void BM_ExplorerRemove(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        g_viewer->Refresh();
        g_viewer->ListView()->doItemsLayout();
        state.ResumeTiming();
        for (int i = 0; i < kRemoved; ++i)
            g_root->RemoveChild(g_entries[size_t(i * 10)], false);
        state.PauseTiming();
        // Back in their places for the next run (not timed).
        for (int i = 0; i < kRemoved; ++i)
            g_entries[size_t(i * 10)]->SetParent(g_root);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(g_viewer->Model()->rowCount());
}

void BM_StandardModelRemove(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        fillBare();
        g_bareView->doItemsLayout();
        state.ResumeTiming();
        // The row of the i-th removed item once the i before it are gone.
        for (int i = 0; i < kRemoved; ++i)
            g_bare->removeRow(i * 10 - i);
    }
    benchmark::DoNotOptimize(g_bare->rowCount());
}

BENCHMARK(BM_ExplorerRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StandardModelFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExplorerRemove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StandardModelRemove)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does: see KavPaintThreads.h.
    kav::KavLimitPaintHelperThreads();
    makeImages();
    setUpExplorer();

    kav::bench::initialize(&argc, argv);
    kav::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto line = [&](const char *what, const char *system, const char *baseline, double bar) {
        const double s = reporter.time(system), b = reporter.time(baseline);
        if (s <= 0 || b <= 0)
            return;
        std::printf("%s: %s; bar %.0fx: %s\n", what, reporter.ratio(system, baseline).c_str(), bar,
                    s / b <= bar ? "met" : "MISSED");
    };
    std::printf("10,000 entries in an icon list:\n");
    line("refresh into the content view vs filling a QStandardItemModel", "BM_ExplorerRefresh",
         "BM_StandardModelFill", 2);
    line("removing 1,000 one by one through change 2 vs removeRow by known row",
         "BM_ExplorerRemove", "BM_StandardModelRemove", 2);

    delete g_viewer;
    delete g_controller;
    delete g_bareView;
    delete g_bare;
    return 0;
}
