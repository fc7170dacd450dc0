/*
 * Builds the search windows' menus from their own actions and shows such a window either inside
 * the main window's MDI area or as a top-level window.
 */
#include "Lib/Skjemasystem/Search/KavSearchWindows.h"

#include "Lib/Foundation/KAV_BasisUi.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

namespace kav {

QMenu *KavActionMenu(const QString &Title, QWidget *Parent, const QList<QAction *> &Actions)
{
    auto *menu = new QMenu(Title, Parent);
    for (QAction *a : Actions) {
        if (a)
            menu->addAction(a);
        else
            menu->addSeparator();
    }
    return menu;
}

QMenu *KavSearchMenu(QWidget *Parent, const std::function<QAction *(const QString &)> &Action)
{
    return KavActionMenu(QStringLiteral("Søk"), Parent,
                         {Action(QStringLiteral("acExecuteSearch")), nullptr,
                          Action(QStringLiteral("acAdjustColumnsWidth"))});
}

void KavShowSearchWindow(QWidget *Window, QMenuBar *OwnMenuBar)
{
    // The window is deleted when it closes; the caller must not keep using it afterwards.
    Window->setAttribute(Qt::WA_DeleteOnClose);
    if (QMdiArea *area = KavMDIHost()) {
        // Inside MDI the window's own menu bar is hidden, so OwnMenuBar must not be null on this
        // path.
        OwnMenuBar->hide();
        QMdiSubWindow *sub = area->addSubWindow(Window);
        // The sub-window is deleted on close as well, so closing leaves neither the frame nor the
        // window behind.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->setWindowIcon(Window->windowIcon());
        sub->show();
    } else {
        Window->setWindowFlag(Qt::Window);
        Window->show();
    }
}

} // namespace kav
