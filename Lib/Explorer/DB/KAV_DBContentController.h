#pragma once

// The content controller of the database explorer's directories and the
// filters of the explorer's type combo and of the directory open and save
// dialogs.
//
// Every database directory shows three columns: "Navn", "Type" (SubItems[0])
// and "Eier" (SubItems[1]). Only saved-list directories and list entries the
// user may change are renamed in place. A writable saved-list directory
// offers "Ny katalog" and one "Ny liste" entry per object table of the
// metadata model.

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Skjemasystem/Control/KAV_DBList.h"

#include <QString>

namespace kav {

class TKavDirectorySaveDialog;

inline QString KavExplorerMenuCreateDirectory()
{
    return QStringLiteral("KavExplorerMenuCreateDirectory");
}
// The name of a menu separator.
inline QString KavExplorerMenuSplitter()
{
    return QStringLiteral("Splitter");
}
// "KavExplorerMenuCreateNewList_<table id>"
QString KavExplorerMenuCreateNewListOf(int TableId);

class TKavDBDirectoryContentController : public TKavDirectoryContentController
{
public:
    // The columns "Navn", "Type", "Eier".
    TKavDBDirectoryContentController();

    // On a writable saved-list directory, built once: "Ny katalog", the
    // disabled "Ny snarvei", a splitter and one "Ny liste" per object table
    // (its table id in Tag). Any other directory gets the list unchanged.
    TKavDirectoryOperations *GetOperations() override;
    // Saved-list directories and list entries: their write right; nothing else.
    void CanEditObject(TKavDirectoryContentObject *Obj, bool &AllowEdit) override;
    // The base's handling, then on a writable saved-list directory the new
    // directory or the new empty list of the operation's table.
    void ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation) override;
};

// Whether the directory may take a new entry: a writable saved-list directory.
bool KavDBDirectoryTakesNewEntry(TKavDirectoryObject *Directory);
// The same in the form of the save dialog's OnCanCreateObject event, for its
// owner to install.
void KavDBCanCreateObject(TKavDirectorySaveDialog *Sender, TKavDirectoryObject *Directory,
                          const QString &Name, bool &Accept);

// ------------------------------------------------------------------- filters

// "All objekter": every entry.
class TKavDirectoryFilterDisplayAllObjects : public TKavDirectoryFilter
{
public:
    TKavDirectoryFilterDisplayAllObjects();
};

// "Kjente objekter": tables the metadata model knows (data sources, lists
// and shortcuts to lists and search forms) and directory shortcuts.
class TKavDirectoryFilterDisplayKnownObjects : public TKavDirectoryFilter
{
public:
    TKavDirectoryFilterDisplayKnownObjects();
};

// "Kjente listetyper": saved lists and list shortcuts of known tables, and
// directory shortcuts.
class TKavDirectoryFilterDisplayKnownLists : public TKavDirectoryFilter
{
public:
    TKavDirectoryFilterDisplayKnownLists();
};

// "Kjente søkeskjema": data sources and search-form shortcuts of known
// tables, and directory shortcuts.
class TKavDirectoryFilterDisplayAllSearchObjects : public TKavDirectoryFilter
{
public:
    TKavDirectoryFilterDisplayAllSearchObjects();
};

// "Plukkliste" / "Søkeliste": lists (and list shortcuts) of one table and one
// list kind, and directory shortcuts. Table id 0 stands for lists that mix
// tables: a list read with no table has table id 0 as well, so both kinds of
// mixed list are shown. The form system's windows see it through
// IKavDirectoryFilterSaveInListOfTableType and tell it their table before a
// save dialog runs.
class TKavDirectoryFilterSaveInListOfTableType : public TKavDirectoryFilter,
                                                 public IKavDirectoryFilterSaveInListOfTableType
{
public:
    TKavDirectoryFilterSaveInListOfTableType();
    // The test reads this filter's fields: no copies.
    TKavDirectoryFilterSaveInListOfTableType(const TKavDirectoryFilterSaveInListOfTableType &) =
        delete;
    TKavDirectoryFilterSaveInListOfTableType &
    operator=(const TKavDirectoryFilterSaveInListOfTableType &) = delete;

    int TableId() const { return m_tableId; }
    void SetTableId(int TableId) override { m_tableId = TableId; }
    quint8 ListKind() const { return m_listKind; }
    // 0 gives the caption "Plukkliste", 2 "Søkeliste"; other kinds keep it.
    void SetListKind(quint8 Kind);

private:
    int m_tableId = 0;
    quint8 m_listKind = 0;
};

} // namespace kav
