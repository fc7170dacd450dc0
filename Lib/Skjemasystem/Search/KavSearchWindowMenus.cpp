/*
 * Builds the search windows' menus from actions they already own, so that the menus share the
 * windows' shortcuts and enabled state.
 */
#include "Lib/Skjemasystem/Search/KavSearchWindowMenus.h"

#include <QAction>
#include <QMenu>

namespace kav {

QMenu *KavActionMenu(const QString &Title, QWidget *Parent, const QList<QAction *> &Actions)
{
    auto *menu = new QMenu(Title, Parent);
    // A null entry, such as the one between the two search actions, becomes a separator.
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

} // namespace kav
