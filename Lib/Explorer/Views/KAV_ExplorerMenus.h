#pragma once

// Menus of explorer operations, and the small decision rules that the content
// viewers and the navigators share (what a drop does, how the path combo
// indents, in which order an operation is dispatched).

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Foundation/KAV_Basis.h"

#include <QString>

#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace kav {

// The property that marks the default item of a menu built from operations.
inline const char *KavDefaultMenuItemProperty()
{
    return "kavDefaultOperation";
}

// Appends one item per visible operation of Operations to Menu, in order: the
// caption "-" gives a separator; the item's objectName is the operation's
// name; enabled as the operation; the default operation's item is marked (bold
// text and the property above). A click runs OnClick with the item.
void KavFillOperationMenu(QMenu *Menu, const TKavDirectoryOperations &Operations,
                          const std::function<void(QAction *)> &OnClick);

// The operation of Operations named like Item (its objectName), or null.
TKavDirectoryOperation *KavFindMenuOperation(const TKavDirectoryOperations &Operations,
                                             const QAction *Item);

// The first top-level item of Menu that is marked as the default, or null.
QAction *KavDefaultMenuItem(const QMenu *Menu);

// Whether Item is the marked default of its menu.
bool KavIsDefaultMenuItem(const QAction *Item);

// What a drop with Shift (the mouse buttons of the drag merged in) does when
// the target offers Offered.
enum class TKavDropDecision {
    ShowMenu,   // the menu of the offered operations (nothing when none is visible)
    RunDefault, // the default operation, without a menu
    Nothing     // no mouse button to go by
};
TKavDropDecision KavDropDecision(TShiftState Shift, const TKavDirectoryOperations &Offered);

// The text of item Index of the path combo (0 is the root): 2 * (Index + 1)
// blanks before the name.
QString KavNavigatorComboText(int Index, const QString &Name);

// The order in which a viewer runs an operation on its directory:
// OnOperation (may set Handled), then, unless handled, the content
// controller, then, unless handled, every selected entry from the last
// selected to the first (read after the events, so a handler that moved the
// viewer leaves nothing to do).
struct TKavOperationDispatch
{
    std::function<void(bool &Handled)> OnOperation; // unset: not assigned
    std::function<void()> ControllerOperation;      // unset: no content controller
    std::function<int()> SelectedCount;             // read after the two above
    std::function<void(int Index)> ObjectOperation; // the selected entry at Index
};
void KavDispatchOperation(const TKavOperationDispatch &Dispatch);

// Whether Controller lets the user rename Obj in place (the item's editable
// flag); a controller that raises while asked answers no.
bool KavMayRenameInPlace(const IKavDirectoryContentControllerPtr &Controller,
                         TKavDirectoryContentObject *Obj);

// Renames Obj through Controller, the one that renames; a failure is shown to
// the user (KavGuarded). Whether the rename went through. Obj may be gone
// afterwards: the caller holds its handle to look.
bool KavRenameInPlace(const IKavDirectoryContentControllerPtr &Controller,
                      TKavDirectoryContentObject *Obj, const QString &Name);

// The entries a content list shows for Directory: its sub-directories (never
// filtered), then the contents that Filter accepts (Sender is the viewer;
// Accept arrives true). The directory's lists are read first when unread.
std::vector<TKavDirectoryContentObject *>
KavDirectoryEntriesToShow(TKavDirectoryObject *Directory, const TKavDirectoryFilterEvent &Filter,
                          QObject *Sender);

// The operations the popup offers for Selected (selection order): copies of
// the first entry's operations, kept only where every further entry offers
// them too. Appended to Operations.
void KavObjectMenuOperations(const QList<TKavDirectoryContentObject *> &Selected,
                             TKavDirectoryOperations &Operations);

} // namespace kav
