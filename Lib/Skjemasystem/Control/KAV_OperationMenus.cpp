/*
 * Builds context-menu actions from an operation list: each action carries the operation's run-time
 * id in its data and calls the given callback when triggered. With splitting on, an operation that
 * allows all rows gets a "chosen rows" action and an "all rows" action with the same id. The
 * read-back helpers recover that id and tell which of the two was chosen from the caption suffix.
 */
#include "Lib/Skjemasystem/Control/KAV_OperationMenus.h"

#include "Platform/KavExceptions.h"

#include <QAction>
#include <QMenu>

namespace kav {

namespace {

QAction *addOperationAction(QMenu *Menu, const IKavOperationPtr &Operation, const QString &Caption,
                            const std::function<void(QAction *)> &OnClick)
{
    // Parented to the menu, so the menu owns it and Menu->clear() deletes it on the next rebuild.
    auto *action = new QAction(Caption, Menu);
    action->setData(Operation->GetID());
    if (OnClick)
        QObject::connect(action, &QAction::triggered, action,
                         [action, OnClick] { OnClick(action); });
    Menu->addAction(action);
    return action;
}

} // namespace

void KavBuildOperationsMenu(const IKavOperationsPtr &Operations, QMenu *Menu, bool ClearFirst,
                            const std::function<void(QAction *)> &OnClick, bool SplitAllRows)
{
    KAV_ASSERT(Menu, "KavBuildOperationsMenu: no menu");
    if (ClearFirst)
        Menu->clear();
    if (!Operations)
        return;
    for (int i = 0; i < Operations->GetCount(); ++i) {
        const IKavOperationPtr op = Operations->GetOperation(i);
        if (SplitAllRows && op->GetAllRowsInResultSet()) {
            addOperationAction(Menu, op, op->GetTitle() + kavChosenRowsSuffix(), OnClick);
            addOperationAction(Menu, op, op->GetTitle() + kavAllRowsSuffix(), OnClick);
        } else {
            addOperationAction(Menu, op, op->GetTitle(), OnClick);
        }
    }
}

int KavOperationIDOf(const QAction *Action)
{
    return Action ? Action->data().toInt() : 0;
}

bool KavOperationActionIsAllRows(const QAction *Action)
{
    // Decided only by the caption's ending. An unsplit action whose title happens to end in that
    // suffix also counts.
    return Action && Action->text().endsWith(kavAllRowsSuffix());
}

} // namespace kav
