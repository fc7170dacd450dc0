// The bare start bench_startup holds the program's start against: a Qt
// program that logs on with libpq (the libpq environment, the user given as
// its one argument, the password from the password file) and opens a main
// window with a menu bar, a tool bar, a status bar and a table of a hundred
// rows, and nothing else. Its event loop is watched as the program's is
// (KAV_STALL_WATCH, whose file is first written at the watch's first tick),
// so that both say the same way when their window is up and the event loop
// turns. A failed logon is said on stderr, and the exit code is 1.
#include "Lib/Foundation/KavStallWatch.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

#include <libpq-fe.h>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kav_bare_logon USER\n");
        return 2;
    }
    const char *keys[] = {"user", "application_name", nullptr};
    const char *values[] = {argv[1], "kav_bare_logon", nullptr};
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdbParams(keys, values, 1), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        std::fprintf(stderr, "kav_bare_logon: %s", PQerrorMessage(conn.get()));
        return 1;
    }

    QMainWindow window;
    for (const char *menu : {"&Fil", "&Rediger", "&Vis", "&Verktøy", "&Hjelp"}) {
        QMenu *m = window.menuBar()->addMenu(QString::fromUtf8(menu));
        for (int i = 1; i <= 5; ++i)
            m->addAction(QStringLiteral("Valg %1").arg(i));
    }
    QToolBar *tools = window.addToolBar(QStringLiteral("Verktøy"));
    for (int i = 1; i <= 8; ++i)
        tools->addAction(QStringLiteral("Knapp %1").arg(i));
    window.statusBar()->addWidget(new QLabel(QString::fromUtf8(PQuser(conn.get()))));
    QStandardItemModel model(100, 5);
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            model.setItem(row, column,
                          new QStandardItem(QStringLiteral("%1.%2").arg(row).arg(column)));
    auto *table = new QTableView;
    table->setModel(&model);
    window.setCentralWidget(table);
    window.resize(1200, 800);
    window.show();
    const std::unique_ptr<kav::KavStallWatch> watch = kav::KavStallWatch::fromEnvironment();
    return QApplication::exec();
}
