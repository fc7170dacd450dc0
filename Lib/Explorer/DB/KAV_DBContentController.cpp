/*
 * Sets up the database explorer's directory columns and menu operations, decides which entries may
 * be renamed in place, runs the create-directory and create-list operations, and defines the entry
 * filters. For a writable saved-list directory, GetOperations adds one create-list operation per
 * table of type 0 and stores that table's id in its Tag. ExecuteOperation later matches the name
 * prefix and passes that Tag to CreateList. Most filters start from Accept false and use the
 * helpers here to check that a list's table id is found in its own controller's metadata model.
 */
#include "Lib/Explorer/DB/KAV_DBContentController.h"

#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/KAV_ExplorerDBMeta.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"

namespace kav {

namespace {

// A saved-list directory the user may change, else nullptr.
TKavDBSelectionDirectoryObject *writableSelection(TKavDirectoryObject *directory)
{
    // Only a saved-list directory passes the cast, so another directory kind and a read-only
    // saved-list directory both give nullptr, and callers treat them alike.
    auto *selection = dynamic_cast<TKavDBSelectionDirectoryObject *>(directory);
    return selection && selection->IsWriteable() ? selection : nullptr;
}

bool knownTable(TKAV_MetaController *controller, int tableId)
{
    // A missing controller or a table id of 0 or below never counts as known, so a mixed-table
    // list with id 0 fails without a metadata lookup.
    if (!controller || tableId <= 0)
        return false;
    const IKAVMetaDataPtr meta = KavDBMetaDataOf(controller);
    return meta && meta->FindTableByID(tableId);
}

bool knownList(TKavDBSelectionObject *entry)
{
    return knownTable(entry->GetMetaController(), entry->GetTableId());
}

bool knownDataSource(TKavDirectoryContentObject *entry)
{
    // An entry counts as a data source only when it is a search-system content object that holds a
    // table; the cast gives null for every other kind.
    auto *table = dynamic_cast<TKavDBSearchSystemDirectoryContentObject *>(entry);
    return table && table->GetTable();
}

bool isListType(const QString &type)
{
    // An empty shortcut type marks a plain saved list, not a shortcut, so plain lists and list
    // shortcuts pass the same test.
    return type.isEmpty() || type == KavShortcutTypeList();
}

} // namespace

QString KavExplorerMenuCreateNewListOf(int TableId)
{
    // Example: table id 12 gives the create-new-list name followed by "_12". ExecuteOperation
    // checks only the prefix and reads the id from Tag.
    return KavExplorerMenuCreateNewList() + QLatin1Char('_') + QString::number(TableId);
}

// ------------------------------------------------------------------ controller

TKavDBDirectoryContentController::TKavDBDirectoryContentController()
{
    // Pads the base columns to three so that indices 0 to 2 below exist; any columns beyond three
    // are kept.
    TKavDirectoryContentColumns *columns = TKavDirectoryContentController::GetColumns();
    while (columns->Count() < 3)
        columns->Add(QString());
    columns->Items(0)->Caption = QStringLiteral("Navn");
    columns->Items(1)->Caption = QStringLiteral("Type");
    columns->Items(2)->Caption = QStringLiteral("Eier");
}

TKavDirectoryOperations *TKavDBDirectoryContentController::GetOperations()
{
    // The base list is reused across calls, so once it holds any entry it is returned as is and
    // the menu is built only on the first call that finds it empty.
    TKavDirectoryOperations *operations = TKavDirectoryContentController::GetOperations();
    if (operations->Count() > 0)
        return operations;
    TKavDBSelectionDirectoryObject *selection = writableSelection(GetDirectory());
    if (!selection)
        return operations;
    operations->Add(KavExplorerMenuCreateDirectory(), QStringLiteral("Ny katalog"));
    operations->Add(KavDirectoryOperationShortcut(), QStringLiteral("Ny snarvei"), false);
    operations->Add(KavExplorerMenuSplitter(), QStringLiteral("-"));
    const IKAVMetaDataPtr meta = KavDBMetaDataOf(selection->GetMetaController());
    if (!meta)
        return operations;
    for (int i = 0; i < meta->GetTableCount(); ++i) {
        TKavMetaData_Table *table = meta->GetTable(i);
        // Only tables of type 0 get a create-list entry; null tables and other types are skipped.
        if (!table || table->TableType() != 0)
            continue;
        const QString name = KavExplorerMenuCreateNewListOf(table->TableID());
        // Skips an id already present, so two tables with the same id yield one entry.
        if (operations->FindByName(name))
            continue;
        operations->Add(name, table->DisplayName())->Tag = table->TableID();
    }
    return operations;
}

void TKavDBDirectoryContentController::CanEditObject(TKavDirectoryContentObject *Obj,
                                                     bool &AllowEdit)
{
    // The list cast is tried first; anything that is neither a list entry nor a saved-list
    // directory may not be edited.
    if (auto *list = dynamic_cast<TKavDBSelectionObject *>(Obj))
        AllowEdit = list->IsWriteable();
    else if (auto *directory = dynamic_cast<TKavDBSelectionDirectoryObject *>(Obj))
        AllowEdit = directory->IsWriteable();
    else
        AllowEdit = false;
}

void TKavDBDirectoryContentController::ExecuteOperation(QObject *Sender,
                                                        TKavDirectoryOperation *Operation)
{
    // The base handles its own operations first; the steps below act only on this controller's
    // names, and only when the current directory is a writable saved-list directory.
    TKavDirectoryContentController::ExecuteOperation(Sender, Operation);
    if (!Operation)
        return;
    TKavDBSelectionDirectoryObject *selection = writableSelection(GetDirectory());
    if (!selection)
        return;
    // Any name that starts with the create-list prefix counts, and the table id comes from Tag,
    // not from the name's suffix.
    if (Operation->Name == KavExplorerMenuCreateDirectory())
        selection->CreateDirectory();
    else if (Operation->Name.startsWith(KavExplorerMenuCreateNewList()))
        selection->CreateList(Operation->Tag, nullptr);
}

bool KavDBDirectoryTakesNewEntry(TKavDirectoryObject *Directory)
{
    return writableSelection(Directory) != nullptr;
}

void KavDBCanCreateObject(TKavDirectorySaveDialog *, TKavDirectoryObject *Directory,
                          const QString &, bool &Accept)
{
    // The dialog and the proposed name play no part; only the target directory decides.
    Accept = KavDBDirectoryTakesNewEntry(Directory);
}

// --------------------------------------------------------------------- filters

TKavDirectoryFilterDisplayAllObjects::TKavDirectoryFilterDisplayAllObjects()
    : TKavDirectoryFilter(QStringLiteral("All objekter"))
{
    OnFilter = [](QObject *, TKavDirectoryContentObject *, bool &Accept) { Accept = true; };
}

TKavDirectoryFilterDisplayKnownObjects::TKavDirectoryFilterDisplayKnownObjects()
    : TKavDirectoryFilter(QStringLiteral("Kjente objekter"))
{
    OnFilter = [](QObject *, TKavDirectoryContentObject *AnObject, bool &Accept) {
        Accept = false;
        // Data sources pass whatever table they hold; list entries are judged by their shortcut
        // type.
        if (knownDataSource(AnObject)) {
            Accept = true;
        } else if (auto *list = dynamic_cast<TKavDBSelectionObject *>(AnObject)) {
            const QString &type = list->GetShortcutType();
            // Directory shortcuts always pass. Plain lists, list shortcuts and search-form
            // shortcuts pass only when their table is known, and every other shortcut type is
            // rejected.
            if (type == KavShortcutTypeDirectory())
                Accept = true;
            else if (isListType(type) || type == KavShortcutTypeSearchForm())
                Accept = knownList(list);
        }
    };
}

TKavDirectoryFilterDisplayKnownLists::TKavDirectoryFilterDisplayKnownLists()
    : TKavDirectoryFilter(QStringLiteral("Kjente listetyper"))
{
    OnFilter = [](QObject *, TKavDirectoryContentObject *AnObject, bool &Accept) {
        Accept = false;
        if (auto *list = dynamic_cast<TKavDBSelectionObject *>(AnObject)) {
            const QString &type = list->GetShortcutType();
            // Plain lists and list shortcuts need a known table; of the other types only directory
            // shortcuts pass, so search-form shortcuts are hidden here.
            Accept = isListType(type) ? knownList(list) : type == KavShortcutTypeDirectory();
        }
    };
}

TKavDirectoryFilterDisplayAllSearchObjects::TKavDirectoryFilterDisplayAllSearchObjects()
    : TKavDirectoryFilter(QStringLiteral("Kjente søkeskjema"))
{
    OnFilter = [](QObject *, TKavDirectoryContentObject *AnObject, bool &Accept) {
        Accept = false;
        if (knownDataSource(AnObject)) {
            Accept = true;
        } else if (auto *list = dynamic_cast<TKavDBSelectionObject *>(AnObject)) {
            const QString &type = list->GetShortcutType();
            // Unlike the known-objects filter, this one rejects plain lists and list shortcuts.
            Accept = type == KavShortcutTypeDirectory() ||
                     (type == KavShortcutTypeSearchForm() && knownList(list));
        }
    };
}

TKavDirectoryFilterSaveInListOfTableType::TKavDirectoryFilterSaveInListOfTableType()
    : TKavDirectoryFilter(QStringLiteral("Plukkliste"))
{
    // Captures this, so each call reads the current m_tableId and m_listKind and sees later
    // SetTableId and SetListKind; the filter has to outlive its OnFilter.
    OnFilter = [this](QObject *, TKavDirectoryContentObject *AnObject, bool &Accept) {
        Accept = false;
        if (auto *list = dynamic_cast<TKavDBSelectionObject *>(AnObject)) {
            const QString &type = list->GetShortcutType();
            // Example: with table id 0 and kind 2, only lists with table id 0 and kind 2 pass. The
            // table does not need to be known to the metadata model here.
            if (isListType(type))
                Accept = list->GetTableId() == m_tableId && list->GetListKind() == m_listKind;
            else
                Accept = type == KavShortcutTypeDirectory();
        }
    };
}

void TKavDirectoryFilterSaveInListOfTableType::SetListKind(quint8 Kind)
{
    m_listKind = Kind;
    if (Kind == 0)
        Caption = QStringLiteral("Plukkliste");
    else if (Kind == 2)
        Caption = QStringLiteral("Søkeliste");
}

} // namespace kav
