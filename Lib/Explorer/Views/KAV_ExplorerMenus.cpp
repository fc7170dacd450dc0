/*
 * Builds Qt menus from directory operation lists and maps a clicked item back to its operation
 * through the item's objectName. The default operation's item carries a dynamic property, which
 * KavIsDefaultMenuItem and KavDefaultMenuItem read back. The other functions are small shared
 * rules: the drop decision, the path-combo indent, the order in which an operation is dispatched,
 * renaming in place through the content controller, the entries a directory lists, and the
 * operations common to a whole selection.
 */
#include "Lib/Explorer/Views/KAV_ExplorerMenus.h"

#include "Lib/Foundation/KavGuarded.h"
#include "Platform/KavExceptions.h"

#include <QAction>
#include <QMenu>

namespace kav {

void KavFillOperationMenu(QMenu *Menu, const TKavDirectoryOperations &Operations,
                          const std::function<void(QAction *)> &OnClick)
{
    KAV_ASSERT(Menu, QStringLiteral("KavFillOperationMenu: no menu"));
    // Invisible operations produce no item, so a menu position need not equal an operation index;
    // this is why items are found again by name rather than by position.
    for (int i = 0; i < Operations.Count(); ++i) {
        const TKavDirectoryOperation *op = Operations.Items(i);
        if (!op->Visible)
            continue;
        // A separator is a QAction too, so it also gets the name, the enabled state and the click
        // connection below.
        QAction *item = op->Caption == QStringLiteral("-") ? Menu->addSeparator()
                                                           : Menu->addAction(op->Caption);
        item->setObjectName(op->Name);
        item->setEnabled(op->Enabled);
        if (op->Default) {
            item->setProperty(KavDefaultMenuItemProperty(), true);
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
        // The connection's context is Menu, so it ends when the menu is destroyed; OnClick is
        // captured by copy and outlives this call.
        if (OnClick)
            QObject::connect(item, &QAction::triggered, Menu, [OnClick, item] { OnClick(item); });
    }
}

TKavDirectoryOperation *KavFindMenuOperation(const TKavDirectoryOperations &Operations,
                                             const QAction *Item)
{
    if (!Item)
        return nullptr;
    // Uses the name stored by KavFillOperationMenu; an item whose name is no longer in Operations
    // yields null.
    const int i = Operations.IndexOfName(Item->objectName());
    return i < 0 ? nullptr : Operations.Items(i);
}

bool KavIsDefaultMenuItem(const QAction *Item)
{
    return Item && Item->property(KavDefaultMenuItemProperty()).toBool();
}

QAction *KavDefaultMenuItem(const QMenu *Menu)
{
    if (!Menu)
        return nullptr;
    const QList<QAction *> items = Menu->actions();
    for (QAction *item : items)
        if (KavIsDefaultMenuItem(item))
            return item;
    return nullptr;
}

TKavDropDecision KavDropDecision(TShiftState Shift, const TKavDirectoryOperations &Offered)
{
    // A right-button drag, or an offer without a default, always shows the menu. A left-button
    // drag with a default runs it directly, and neither button gives Nothing.
    if (Shift.testFlag(TShiftStateFlag::ssRight) || Offered.DefaultIndex() < 0)
        return TKavDropDecision::ShowMenu;
    if (Shift.testFlag(TShiftStateFlag::ssLeft))
        return TKavDropDecision::RunDefault;
    return TKavDropDecision::Nothing;
}

QString KavNavigatorComboText(int Index, const QString &Name)
{
    // For example, Index 0 gives 2 blanks before the name and Index 2 gives 6, so each level of
    // the path is indented two blanks deeper.
    return QString(2 * (Index + 1), QLatin1Char(' ')) + Name;
}

void KavDispatchOperation(const TKavOperationDispatch &Dispatch)
{
    bool handled = false;
    if (Dispatch.OnOperation)
        Dispatch.OnOperation(handled);
    if (handled)
        return;
    if (Dispatch.ControllerOperation)
        Dispatch.ControllerOperation();
    if (!Dispatch.SelectedCount || !Dispatch.ObjectOperation)
        return;
    // Read after the events; an entry may leave the selection on the way.
    for (int i = Dispatch.SelectedCount() - 1; i >= 0; --i) {
        // The count is re-read on every step because ObjectOperation may shrink the selection. For
        // example, with 5 selected, i=4 runs and the count drops to 2; then i=3 is at least 2, so
        // i becomes 2, the loop's --i makes it 1, and entry 1 runs next.
        const int count = Dispatch.SelectedCount();
        if (i >= count) {
            i = count;
            continue;
        }
        Dispatch.ObjectOperation(i);
    }
}

bool KavMayRenameInPlace(const IKavDirectoryContentControllerPtr &Controller,
                         TKavDirectoryContentObject *Obj)
{
    if (!Controller)
        return false;
    // Starts as true, so a controller that leaves the flag untouched allows the rename; any
    // std::exception turns the answer into no.
    bool allow = true;
    try {
        Controller->CanEditObject(Obj, allow);
    } catch (const std::exception &) {
        allow = false;
    }
    return allow;
}

bool KavRenameInPlace(const IKavDirectoryContentControllerPtr &Controller,
                      TKavDirectoryContentObject *Obj, const QString &Name)
{
    bool done = false;
    KavGuarded([&] {
        Controller->RenameObject(Obj, Name);
        // Only set once RenameObject has returned; if it throws, KavGuarded takes the exception
        // and the result stays false.
        done = true;
    });
    return done;
}

std::vector<TKavDirectoryContentObject *>
KavDirectoryEntriesToShow(TKavDirectoryObject *Directory, const TKavDirectoryFilterEvent &Filter,
                          QObject *Sender)
{
    std::vector<TKavDirectoryContentObject *> entries;
    if (!Directory)
        return entries;
    // Both lists are loaded before their counts are read for reserve and for the loops.
    Directory->EnsureSubDirectories();
    Directory->EnsureContents();
    entries.reserve(size_t(Directory->SubDirectories().Count() + Directory->Contents().Count()));
    for (TKavDirectoryContentObject *d : Directory->SubDirectories())
        entries.push_back(d);
    // The filter only sees contents; sub-directories were added above unconditionally, so they
    // always come first.
    for (TKavDirectoryContentObject *c : Directory->Contents()) {
        bool accept = true;
        if (Filter)
            Filter(Sender, c, accept);
        if (accept)
            entries.push_back(c);
    }
    return entries;
}

void KavObjectMenuOperations(const QList<TKavDirectoryContentObject *> &Selected,
                             TKavDirectoryOperations &Operations)
{
    if (Selected.isEmpty())
        return;
    TKavDirectoryOperations list;
    // The first entry's list is the starting set, and each further entry's list narrows it. An
    // operation survives only if every selected entry offers it.
    list.Assign(*Selected.first()->GetOperations());
    for (int i = 1; i < Selected.size(); ++i)
        list.Intersect(*Selected[i]->GetOperations());
    list.AssignTo(Operations);
}

} // namespace kav
