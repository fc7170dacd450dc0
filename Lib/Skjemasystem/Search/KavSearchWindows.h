#pragma once

// What the search windows (the object search and the reference-table editor)
// do alike: the menus they build from their actions, and how they are shown.

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace kav {

// A menu of Actions in order, a null entry giving a separator, owned by Parent.
QMenu *KavActionMenu(const QString &Title, QWidget *Parent, const QList<QAction *> &Actions);

// The search menu, "Søk": run the search, then fit the columns' widths. Action
// finds a window's action by its object name.
QMenu *KavSearchMenu(QWidget *Parent, const std::function<QAction *(const QString &)> &Action);

// Shows a search window, deleted when it closes: as a sub-window of the main
// window's MDI area where there is one (its own menu bar hidden, since the main
// window merges its menus), else as a window of its own.
void KavShowSearchWindow(QWidget *Window, QMenuBar *OwnMenuBar);

} // namespace kav
