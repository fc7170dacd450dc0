#pragma once

// The properties dialogs of a saved-list directory and of a list entry
// (saved list or shortcut): name, owner, group, mode, and the directory's
// type or the list's table and kind. Owner, group and mode may be changed
// only by the owner. A combo left without a choice (the entry's value is not
// among its items) leaves that value as it is.

namespace kav {

class TKavDirectoryContentObject;
class TKavDBSelectionDirectoryObject;
class TKavDBSelectionObject;

// Both run modally; on "Ok" the changes are made and the session committed.
// An error rolls the session back, undoes the changes made before it (each
// setter commits its own) and passes on: "Ok" changes all or nothing.
void KavShowDBDirectoryProperties(TKavDBSelectionDirectoryObject *Directory);
void KavShowDBListProperties(TKavDBSelectionObject *List);

// Lets "Egenskaper" of the saved-list entries open these dialogs.
void KavInstallDBPropertiesDialogs();

} // namespace kav
