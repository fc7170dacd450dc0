#pragma once

// A saved list of objects (a row of the list tables). The explorer's lists
// implement it; the meta controller hands lists on to the window that shows
// them.
//
// Beside it, what the windows use of the explorer's list actions and
// directory dialogs: small interfaces that the explorer's actions (QActions)
// and dialogs implement, so that a window recognises an action by casting it
// to one of them. The explorer owns how lists are chosen, added to and
// removed from; a window relies only on what is declared here.

#include "Lib/Foundation/KAV_DirectoryHandle.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kav {

// Every implementer (the saved list object of Lib/KAV_DBList and the
// explorer's list entries) behaves alike:
// - SetQuery writes through the list package and commits; a refusal is
//   passed on and leaves the list as it was.
// - AddObjects and RemoveObject run in one call each and commit; a database
//   error is shown once through the dialog seam and not passed on, nothing of
//   the failed call stays pending on the session (a savepoint undoes it), and
//   they answer false so that the caller can keep its rows.
class IKavDBList
{
public:
    virtual ~IKavDBList() = default;
    // The list's comment (column kommentar).
    virtual QString GetComment() const = 0;
    // LISTE_ID.
    virtual int GetListId() const = 0;
    // The list's name (column namn).
    virtual QString GetName() const = 0;
    // The SQL of a kind-1 list or the saved query XML of a kind-2 list.
    virtual QString GetQuery() const = 0;
    // TABELL_ID of the listed objects; 0 for a list not bound to one table.
    virtual int GetTableId() const = 0;
    // 0 ids kept in LISTER__LISTEDATA, 1 SQL query, 2 saved query XML.
    virtual quint8 GetListKind() const = 0;
    virtual bool GetWriteable() const = 0;
    // A new iterator over the members, standing on the first one. The
    // members are read at once: those of a kind-1 list in a read-only
    // transaction that ends with the reading (refused while the session has
    // a transaction open). A plain list answers each member's table, a query
    // list its own table.
    virtual IKavTableObjectIteratorPtr GetObjectIterator() = 0;
    // The SQL that selects the members' object ids: kind 0 from
    // LISTER__LISTEDATA by the list's id (every table of the list), kind 1 the
    // list's own SQL as KavCheckedListSelect takes it, kind 2 the saved query
    // made into SQL.
    virtual QString GetObjectIDsSQLQuery() const = 0;
    virtual void SetQuery(const QString &Query) = 0;
    // Removes the objects from the list. False when it failed: the list has
    // then shown the error once (it is not passed on) and keeps what it had.
    virtual bool RemoveObject(int TableID, const QStringList &IDs) = 0;
    // Adds the objects and appends to Added the ids it really added (an id
    // the list holds already is not added again). False when it failed: the
    // error has been shown once (not passed on) and Added gets nothing.
    virtual bool AddObjects(int TableID, const QStringList &IDs, QStringList *Added) = 0;
};

using IKavDBListPtr = std::shared_ptr<IKavDBList>;

// The SQL of a kind-1 list, taken only when it is one SELECT whose
// parentheses balance (read by the access layer's lexer, its comments made
// blanks), without binds or semicolons, so that it cannot leave the
// parentheses it is put in; answered in parentheses. Anything else raises
// EKavError. Whoever last wrote a list's SQL is not whoever runs it.
QString KavCheckedListSelect(const QString &SQL);

// --- the list actions ----------------------------------------------------------

// An action that works on the list chosen in its list dialog.
class IKavListAction
{
public:
    virtual ~IKavListAction() = default;
    // The list chosen in the action's dialog; null when none was chosen.
    virtual IKavDBListPtr GetSelectedList() = 0;
};

// Saves into a list; the table id is handed on to the action's save dialog,
// which offers the lists of that table.
class IKavListActionSaveInList : public IKavListAction
{
public:
    virtual void SetTableId(int TableId) = 0;
    virtual int GetTableId() const = 0;
};

// Saves a window's search (query XML) into a search list (the window's
// SetQuery on the chosen list).
class IKavListActionSaveInSearchList : public IKavListActionSaveInList
{};

// Adds a window's chosen rows to a pick list (AddObjects on the chosen list).
class IKavListActionSaveInPickList : public IKavListActionSaveInList
{};

// --- the directory dialogs -------------------------------------------------------

// An entry of a directory is held through its handle,
// IKavDirectoryContentObject (Lib/Foundation/KAV_DirectoryHandle.h): the
// handle of a saved list also answers IKavDBList.

// A filter of a directory dialog's explorer.
class IKavDirectoryFilter
{
public:
    virtual ~IKavDirectoryFilter() = default;
};

// The filter that offers only the lists of one table to save into.
class IKavDirectoryFilterSaveInListOfTableType : public virtual IKavDirectoryFilter
{
public:
    virtual void SetTableId(int TableId) = 0;
};

class IKavDirectoryOpenDialog
{
public:
    virtual ~IKavDirectoryOpenDialog() = default;
    virtual int FilterCount() const = 0;
    // Index from 0 to FilterCount() - 1.
    virtual IKavDirectoryFilter *GetFilterByIndex(int Index) const = 0;
    // Shows the dialog's content again (after its filters changed).
    virtual void Refresh() = 0;
};

class IKavDirectorySaveDialog : public virtual IKavDirectoryOpenDialog
{};

// Saves into the entry chosen in its save dialog.
class IKavDirectoryContentObjectSaveAction
{
public:
    virtual ~IKavDirectoryContentObjectSaveAction() = default;
    // Null when the action has no dialog.
    virtual IKavDirectorySaveDialog *GetDialog() const = 0;
    // The existing entry chosen in the dialog; null without dialog or choice.
    virtual IKavDirectoryContentObjectPtr GetContentObject() const = 0;
};

// Saves into the one entry stored in the action.
class IKavDirectoryContentObjectSaveInObjectAction
{
public:
    virtual ~IKavDirectoryContentObjectSaveInObjectAction() = default;
    virtual IKavDirectoryContentObjectPtr GetContentObject() const = 0;
};

} // namespace kav
