/*
 * Saves a widget's current picture to a file and opens a table's search window through the main
 * window's start menu. openFromStartMenu builds on openStartMenuEntry: the entry's action is
 * triggered, and the MDI area's newly active sub-window is taken as the window it opened. That
 * window is then maximized and searched, and its first row is shown in the viewer. Failures are
 * raised as EKavError naming What.
 */
#include "ShotSupport.h"

#include "Applikasjon/KAVF_FMain.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTextStream>

namespace kav::shots {

bool save(QWidget *window, const QDir &folder, const QString &name)
{
    // Pending paint and layout events are handled first, so grab() takes the window as it looks
    // now, not before its last change.
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!window->grab().save(path)) {
        QTextStream(stderr) << "kav_screenshots: could not write " << path << '\n';
        return false;
    }
    QTextStream(stdout) << "wrote " << path << '\n';
    return true;
}

TfrmObjektRedigering *openStartMenuEntry(TFormMain &Main, TKavMetaData_Table *Table,
                                         const QString &What)
{
    // Entries are found by object name, "StartTable" followed by the table id, for example
    // "StartTable630"; a null Table gives no entry and so the same error as a missing one.
    QAction *entry = Table ? Main.StartMenu()->findChild<QAction *>(
                                 QStringLiteral("StartTable%1").arg(Table->TableID()))
                           : nullptr;
    if (!entry)
        throw EKavError(QStringLiteral("the start menu has no entry of %1").arg(What));
    entry->trigger();
    QMdiSubWindow *sub = Main.MdiArea()->activeSubWindow();
    auto *search = sub ? qobject_cast<TfrmObjektRedigering *>(sub->widget()) : nullptr;
    if (!search)
        throw EKavError(QStringLiteral("the search window of %1 did not open").arg(What));
    return search;
}

TfrmObjektRedigering *openFromStartMenu(TFormMain &Main, TKavMetaData_Table *Table,
                                        const QString &What)
{
    TfrmObjektRedigering *search = openStartMenuEntry(Main, Table, What);
    Main.MdiArea()->activeSubWindow()->showMaximized();
    search->action(QStringLiteral("acExecuteSearch"))->trigger();
    if (!QTest::qWaitFor([&] { return !search->IsSearching(); }, 60000))
        throw EKavError(QStringLiteral("the search of %1 did not end").arg(What));
    search->Grid()->focusDataSetRow(0);
    search->SetVisningsmodus(1);
    search->ShowCurrentRowInViewer();
    QTest::qWait(300);
    return search;
}

} // namespace kav::shots
