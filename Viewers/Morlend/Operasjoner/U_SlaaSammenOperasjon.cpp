/*
 * Runs the merge or split of the selected objects and puts the objects it creates into a saved
 * list. Execute keeps the merge dialog in the operation's own session and commits after OK.
 * Outside that session it then notifies windows of the ended sources and asks for a list through
 * ChooseList or the directory save dialog. KavListChoiceFromSaveDialog only reads the dialog's
 * answer, and KavSaveCreatedObjectsInList only acts on such a choice, so the list is found or made
 * with the new ids and then opened.
 */
#include "Viewers/Morlend/Operasjoner/U_SlaaSammenOperasjon.h"

#include "Applikasjon/Host/KAV_Application.h"
#include "Lib/Explorer/DB/KAV_DBContentController.h"
#include "Lib/Explorer/DB/KAV_ExplorerDB.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Explorer/Window/KAV_ExplorerDialogs.h"
#include "Lib/Skjemasystem/Control/KAV_DBList.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/Operasjoner/F_SlaaSammenGjenstander.h"

#include <QApplication>

namespace kav {

// A cancelled choice returns null and touches nothing. A New choice without a directory throws
// before anything is created; otherwise the trimmed name is set after CreateList and the list's
// own session is committed.
IKavDBListPtr KavSaveCreatedObjectsInList(const TKavCreatedObjectsListChoice &Choice, int TableId,
                                          const QStringList &IDs)
{
    TKavDirectoryContentObject *entry = nullptr;
    switch (Choice.Choice) {
    case TKavCreatedObjectsListChoice::Cancelled: return nullptr;
    case TKavCreatedObjectsListChoice::Existing: entry = Choice.Entry; break;
    case TKavCreatedObjectsListChoice::New: {
        if (!Choice.Directory)
            throw EKavError(QStringLiteral("Velg en katalog for utvalg å lagre listen i"));
        // The list with its members in one committed step, then its name.
        TKavDBSelectionObject *made = Choice.Directory->CreateList(TableId, &IDs);
        KAV_ASSERT(made, "KavSaveCreatedObjectsInList: the new list");
        made->SetName(Choice.Name.trimmed());
        made->RequireSession()->Commit();
        const auto list = std::dynamic_pointer_cast<IKavDBList>(made->Handle());
        if (!list)
            throw EKavError(QStringLiteral("Internt problem, fant ikke IKavDBList"));
        return list;
    }
    }
    // An Existing choice whose entry is null, or whose handle is no IKavDBList, throws; otherwise
    // the ids are added to that list.
    const auto list = entry ? std::dynamic_pointer_cast<IKavDBList>(entry->Handle()) : nullptr;
    if (!list)
        throw EKavError(QStringLiteral("Internt problem, fant ikke IKavDBList"));
    list->AddObjects(TableId, IDs, nullptr);
    return list;
}

TKavCreatedObjectsListChoice KavChooseListForCreatedObjects(int TableId)
{
    TKavDirectoryController *controller =
        GetKavApplication().GetDirectoryController()->GetDirectoryController();
    // The root must be the database root directory. The navigator directory may be null, and then
    // SetDirectory is not called.
    auto *root = dynamic_cast<TKavDBRootDirectoryObject *>(controller->GetRootDirectory());
    KAV_ASSERT(root, "KavChooseListForCreatedObjects: the database root");
    TKavDBSelectionDirectoryObject *start = root->GetNavigatorDirectory();

    TKavDirectorySaveDialog dialog(QApplication::activeWindow());
    dialog.SetCaption(QStringLiteral("Lagre nyopprettede objekter til liste"));
    dialog.SetDirectoryController(controller);
    dialog.SetMultiSelect(false);
    dialog.OnCanCreateObject = &KavDBCanCreateObject;
    // The filter, set to this table with list kind 0, is added to the dialog and made its active
    // filter.
    auto filter = std::make_unique<TKavDirectoryFilterSaveInListOfTableType>();
    filter->SetListKind(0);
    filter->SetTableId(TableId);
    dialog.SetFilter(dialog.AddFilter(std::move(filter)));
    if (start)
        dialog.SetDirectory(start);

    // A dialog closed without OK gives a default-constructed choice, which is Cancelled.
    if (!dialog.Execute())
        return TKavCreatedObjectsListChoice();
    return KavListChoiceFromSaveDialog(dialog);
}

TKavCreatedObjectsListChoice KavListChoiceFromSaveDialog(const TKavDirectorySaveDialog &Dialog)
{
    TKavCreatedObjectsListChoice choice;
    // An existing object wins. Otherwise the choice is New with the dialog's directory, which is
    // null when that directory is no selection directory, and KavSaveCreatedObjectsInList then
    // throws.
    if (TKavDirectoryContentObject *existing = Dialog.GetExistingObject()) {
        choice.Choice = TKavCreatedObjectsListChoice::Existing;
        choice.Entry = existing;
        return choice;
    }
    // A new name, whether or not another entry was selected.
    choice.Choice = TKavCreatedObjectsListChoice::New;
    choice.Directory = dynamic_cast<TKavDBSelectionDirectoryObject *>(Dialog.GetDirectory());
    choice.Name = Dialog.GetObjectName();
    return choice;
}

TSlaaSammenOperasjon::TSlaaSammenOperasjon(const IKavDBServicesPtr &Services,
                                           TKavMetaData_Table *Table)
    : TKavMorlendOperasjonBase(Services), m_table(Table)
{}

void TSlaaSammenOperasjon::Execute(const IKavOperationArgumentsPtr &Arguments)
{
    const QStringList ids = TargetIDs(Arguments);
    if (ids.isEmpty())
        return;
    // The table given at construction wins; without one, the common table of the target objects is
    // used, and a missing table is asserted.
    TKavMetaData_Table *table = m_table;
    if (!table && Arguments && Arguments->GetTargetObjects())
        table = Arguments->GetTargetObjects()->GetCommonTable();
    KAV_ASSERT(table, "TSlaaSammenOperasjon: ingen tabell");

    QString created;
    {
        // The own session goes before the list steps, which need none of it.
        const RunSession run = EnsureSession();
        // A false answer from the dialog rolls back and returns. A throw rolls back too, and a
        // failing rollback is swallowed so that the original exception is the one rethrown.
        try {
            if (!TFrmSlaaSammenGjenstander::Execute(m_own, ids, created, 1,
                                                    QApplication::activeWindow())) {
                m_own->Rollback();
                return;
            }
            // The server made the objects; they are kept before the list
            // steps, so that the list's session and the search window see them.
            m_own->Commit();
        } catch (...) {
            try {
                m_own->Rollback();
            } catch (...) {
            }
            throw;
        }
    }

    // The sources are ended now: windows that show one of them say so.
    KavNotifyObjectsEnded(ids);
    // From here the new objects are committed, and a throw in the list steps does not undo them.
    // The created text is split into ids, kept in LastCreated even when no list is then chosen.
    LastCreated = KavSplitCreatedIDs(created);
    const int tableId = table->TableID();
    const TKavCreatedObjectsListChoice choice =
        ChooseList ? ChooseList(tableId) : KavChooseListForCreatedObjects(tableId);
    const IKavDBListPtr list = KavSaveCreatedObjectsInList(choice, tableId, LastCreated);
    if (!list)
        return;
    // A set BrowseList replaces the default search window.
    if (BrowseList)
        BrowseList(list);
    else
        TfrmObjektRedigering::BrowseList(KavGlobalMetaController(), list);
}

IKavOperationHandlerPtr KavCreateSlaaSammenOperasjon(const IKavDBServicesPtr &Services,
                                                     TKavMetaData_Table *Table)
{
    return std::make_shared<TSlaaSammenOperasjon>(Services, Table);
}

} // namespace kav
