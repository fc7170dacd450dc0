#pragma once

// The menus the search windows (the object search and the reference-table
// editor) build alike from their actions.

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace kav {

// A menu of Actions in order, a null entry giving a separator, owned by Parent.
QMenu *KavActionMenu(const QString &Title, QWidget *Parent, const QList<QAction *> &Actions);

// The search menu, "Søk": run the search, then fit the columns' widths. Action
// finds a window's action by its object name.
QMenu *KavSearchMenu(QWidget *Parent, const std::function<QAction *(const QString &)> &Action);

} // namespace kav
