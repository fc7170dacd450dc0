#pragma once

// Menus of operations: one action per operation that a window offers for
// its chosen rows or for a drop.

#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"

#include <functional>

class QAction;
class QMenu;

namespace kav {

// The two captions that tell apart the actions of an operation that may also
// run on every row of the result.
inline QString kavChosenRowsSuffix()
{
    return QStringLiteral("  (Markerte rader)");
}
inline QString kavAllRowsSuffix()
{
    return QStringLiteral("  (Alle rader)");
}

// Appends an action per operation (caption the title, data the run-time id,
// triggered calls OnClick with the action), after clearing the menu when
// ClearFirst. With SplitAllRows an operation that allows all rows gets two
// actions with the same id, their captions ending in the two suffixes above.
// Menu asserted.
void KavBuildOperationsMenu(const IKavOperationsPtr &Operations, QMenu *Menu, bool ClearFirst,
                            const std::function<void(QAction *)> &OnClick, bool SplitAllRows);

// The run-time id an action of such a menu carries (0 for other actions).
int KavOperationIDOf(const QAction *Action);
// Whether the action is the "all rows" one of a split pair.
bool KavOperationActionIsAllRows(const QAction *Action);

} // namespace kav
