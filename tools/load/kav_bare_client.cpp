// A bare Qt client: a window with a table of a hundred rows and nothing
// else, its event loop watched as the real program's is (KAV_STALL_WATCH;
// the start-up ends two seconds after the window is shown, as there). What
// its watch reports is what the machine and the display cost any event loop
// over the same time; scripts/clients holds the real clients against it.
#include "Lib/Foundation/KavStallWatch.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardItemModel model(100, 5);
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            model.setItem(row, column,
                          new QStandardItem(QStringLiteral("%1.%2").arg(row).arg(column)));
    QTableView view;
    view.setModel(&model);
    view.resize(800, 600);
    view.show();
    const std::unique_ptr<kav::KavStallWatch> watch = kav::KavStallWatch::fromEnvironment();
    if (watch)
        QTimer::singleShot(2000, watch.get(), [w = watch.get()] { w->Settled(); });
    return QApplication::exec();
}
