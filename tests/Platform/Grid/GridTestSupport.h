#pragma once

// Helpers shared by the grid's test programs.

#include <QLineEdit>
#include <QTreeView>

namespace kav::test {

// The line editor the view has open (a closed one is hidden before it goes).
inline QLineEdit *openEditor(QTreeView *view)
{
    for (QLineEdit *e : view->findChildren<QLineEdit *>())
        if (e->isVisible())
            return e;
    return nullptr;
}

} // namespace kav::test
