#pragma once

// "Slå sammen eller del gjenstander": the merge dialog on the operation's own
// session; after OK the handler commits (so the list and the search window,
// other sessions, see the new objects), then saves the new objects into a
// saved list of the user's choice and opens it. A failure of the list steps
// leaves the new objects committed and is reported.

#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"

#include <functional>

namespace kav {

class TKavDirectoryContentObject;
class TKavDBSelectionDirectoryObject;
class TKavMetaData_Table;
class IKavDBList;
using IKavDBListPtr = std::shared_ptr<IKavDBList>;

// Where the user put the new objects.
struct TKavCreatedObjectsListChoice
{
    enum Kind { Cancelled, Existing, New };
    Kind Choice = Cancelled;
    // Existing: the selected entry whose name is the one typed.
    TKavDirectoryContentObject *Entry = nullptr;
    // New: the directory shown, and the typed name.
    TKavDBSelectionDirectoryObject *Directory = nullptr;
    QString Name;
};

// The list that the choice names, with the objects in it: an existing one
// gets them added; a new one is made with them in the directory (one
// committed step) and named. Null when cancelled. "Internt problem, fant
// ikke IKavDBList" when the entry gives no list.
IKavDBListPtr KavSaveCreatedObjectsInList(const TKavCreatedObjectsListChoice &Choice, int TableId,
                                          const QStringList &IDs);

class TKavDirectorySaveDialog;
// What the save dialog, closed with OK, says: the selected entry when its
// name is the one typed, else a new list of the typed name in the directory
// shown (also when another entry is selected).
TKavCreatedObjectsListChoice KavListChoiceFromSaveDialog(const TKavDirectorySaveDialog &Dialog);

// The save dialog of the main window, for a pick list of the table, started
// in the user's navigator directory ("Kan ikke finne bruker sin rotkatalog"
// without a root).
TKavCreatedObjectsListChoice KavChooseListForCreatedObjects(int TableId);

class TSlaaSammenOperasjon : public TKavMorlendOperasjonBase
{
public:
    // Table: the objects' table (of the new objects and of the list); null
    // takes the selected rows' table.
    TSlaaSammenOperasjon(const IKavDBServicesPtr &Services, TKavMetaData_Table *Table);
    void Execute(const IKavOperationArgumentsPtr &Arguments) override;

    // Seams: the list choice and the window that shows the list (defaults:
    // the save dialog, and the search window of the list's table).
    std::function<TKavCreatedObjectsListChoice(int TableId)> ChooseList;
    std::function<void(const IKavDBListPtr &)> BrowseList;
    // Ids of the last run's new objects.
    QStringList LastCreated;

private:
    TKavMetaData_Table *m_table;
};

// For the viewer's Init: a new handler on the viewer's services and table.
IKavOperationHandlerPtr KavCreateSlaaSammenOperasjon(const IKavDBServicesPtr &Services,
                                                     TKavMetaData_Table *Table);

} // namespace kav
