/*
 * Builds the database side of the explorer tree. A root directory creates three children: a
 * data-source branch that mirrors the metadata's table categories, a saved-selection branch, and a
 * tools folder. Table entries and report entries accept dropped table rows, and for saved lists
 * the explorer's own entries, through replaceable drop readers. They offer metadata row-to-table
 * operations, browsing, or report printing for the drop. Tool entries run hooks registered on the
 * root under their operation name. Report moves and deletes are single server calls checked and
 * committed by execOneRowAndCommit. KavInstallDBExplorerReaders, called from the root's
 * constructor, registers the callbacks that the selection code uses to build, recognise and move
 * report entries.
 */
#include "Lib/Explorer/DB/KAV_ExplorerDB.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Explorer/DB/KAV_DBContentController.h"
#include "Lib/Explorer/DB/KAV_ExplorerDBMeta.h"
#include "Lib/Explorer/DB/Lists/KAV_DBSelection.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"

#include <QGuiApplication>

namespace kav {

namespace {

// The reader is held in a function-local static, so it starts empty and stays empty until
// KavSetTableObjectsDropReader replaces it.
TKavTableObjectsDropReader &dropReader()
{
    static TKavTableObjectsDropReader reader;
    return reader;
}

TKavExplorerDropReader &explorerDropReader()
{
    static TKavExplorerDropReader reader;
    return reader;
}

// Every database entry has at least the texts of the "Type" and "Eier" columns.
void ensureSubItems(TKavDirectoryContentObject *entry)
{
    // Pads to two sub-items, so later writes such as SubItems()[0] in SetTableId always hit an
    // existing index.
    while (entry->SubItems().size() < 2)
        entry->SubItems().append(QString());
}

// Gives null when the controller has no model or the model has no operation system; callers treat
// null as "no operations".
IKavOperationsPtr operationsOf(TKAV_MetaController *controller)
{
    const IKAVMetaDataPtr model = KavDBMetaDataOf(controller);
    if (!model)
        return nullptr;
    const auto system = model->GetOperationSystem();
    return system ? system->GetOperations() : nullptr;
}

// Pairs each dropped id with the drop's source table. An empty ObjectIDs gives an empty iterator.
IKavTableObjectIteratorPtr iteratorOver(const TKavTableObjectsDrop &drop)
{
    auto it = std::make_shared<TKavSimpleTableObjectIterator>();
    for (const QString &id : drop.ObjectIDs)
        it->Add(drop.SourceTable, id);
    return it;
}

// Runs one statement that must touch exactly one row on the meta controller's
// services and commits it; otherwise `refused` is raised and nothing is
// committed. A statement the server refuses undoes only itself (the session's
// transaction rule), so whatever else the session holds stays as it was.
void execOneRowAndCommit(TKAV_MetaController *controller, const SqlStatement &sql,
                         const QString &refused)
{
    KAV_ASSERT(controller, QStringLiteral("Report without meta controller"));
    const IKavDBServicesPtr services = KavDBServicesOf(controller);
    qint64 rows = 0;
    try {
        // A privilege error or SQLSTATE P0002 becomes the caller's `refused` message; any other
        // database error is rethrown unchanged.
        rows = services->ExecSQLRowsProcessed(sql);
    } catch (const DatabaseError &e) {
        // A move into a directory the user may not write in is refused; one
        // into a directory deleted meanwhile finds none.
        if (e.kind() == DbErrorKind::Privilege || e.sqlState() == QLatin1String("P0002"))
            throw EKavError(refused);
        throw;
    }
    // Zero rows covers a server function that answered false, since the statements filter on its
    // result. More than one row is refused as well.
    if (rows != 1)
        throw EKavError(refused);
    // The commit comes only after the row count is checked, so a refused change is never
    // committed.
    services->Commit();
}

} // namespace

QString KavReportsNotAvailableText()
{
    return QStringLiteral("Rapporter er ikke tilgjengelig i denne versjonen");
}

void KavSetTableObjectsDropReader(TKavTableObjectsDropReader Reader)
{
    dropReader() = std::move(Reader);
}

bool KavReadTableObjectsDrop(TKavDragControlObject *Source, TKavTableObjectsDrop &Drop)
{
    // Drop is reset first, so a false result never leaves stale ids. True also needs a source
    // table, which lets callers use Drop.SourceTable without another null check.
    Drop = TKavTableObjectsDrop();
    if (!Source || !dropReader())
        return false;
    return dropReader()(Source, Drop) && Drop.SourceTable;
}

void KavSetExplorerDropReader(TKavExplorerDropReader Reader)
{
    explorerDropReader() = std::move(Reader);
}

bool KavReadExplorerDrop(TKavDragControlObject *Source,
                         QList<TKavDirectoryContentObject *> &Entries)
{
    // Entries are cleared first, so the caller sees an empty list whenever this returns false.
    Entries.clear();
    if (!Source || !explorerDropReader())
        return false;
    return explorerDropReader()(Source, Entries);
}

// ------------------------------------------------------------------- root

TKavDBRootDirectoryObject::TKavDBRootDirectoryObject()
    : TKavDirectoryObject(QGuiApplication::applicationDisplayName())
{
    // Each root construction installs the readers again. The last install replaces the earlier
    // callbacks.
    KavInstallDBExplorerReaders();
    SetLargeImages(KavDBRootImages(32));
    SetSmallImages(KavDBRootImages(16));
    SetImageIndex(kavRootImageDatabase);
    ensureSubItems(this);
    SetContentControllerClass(KavContentControllerClass<TKavDBDirectoryContentController>());
}

void TKavDBRootDirectoryObject::SetMetaController(TKAV_DOAMetaController *Controller)
{
    m_metaController = Controller;
}

// Passing an empty hook removes the name. ToolHook then returns an empty hook through value(), and
// the tools folder treats that as "tool not offered".
void TKavDBRootDirectoryObject::SetToolHook(const QString &OperationName, TKavDBToolHook Hook)
{
    if (Hook)
        m_toolHooks.insert(OperationName, std::move(Hook));
    else
        m_toolHooks.remove(OperationName);
}

TKavDBToolHook TKavDBRootDirectoryObject::ToolHook(const QString &OperationName) const
{
    return m_toolHooks.value(OperationName);
}

TKavDBSelectionDirectoryObject *TKavDBRootDirectoryObject::GetNavigatorDirectory()
{
    // Uses the first selection-root child. The result is null if the root has none, for example
    // before ReadSubDirectories has run.
    for (int i = 0; i < GetSubDirectoryCount(); ++i)
        if (auto *selection =
                dynamic_cast<TKavDBSelectionRootDirectoryObject *>(GetSubDirectory(i)))
            return selection->GetNavigatorDirectory();
    return nullptr;
}

void TKavDBRootDirectoryObject::Delete(bool &Deleted)
{
    // The root cannot be deleted; Deleted is always false.
    Deleted = false;
}

void TKavDBRootDirectoryObject::ReadSubDirectories(bool &Done)
{
    TKAV_DOAMetaController *controller = m_metaController;
    const IKAVMetaDataPtr model = KavDBMetaDataOf(controller);
    // Everything below needs the model. Both the data-source root category and the table image
    // lists come from it.
    KAV_ASSERT(model, QStringLiteral("The explorer's root needs an active meta controller"));

    auto *sources = new TKavDBSearchSystemDirectoryObject;
    // Only this top data-source directory gets the controller directly. Subcategory directories
    // find it by walking up in GetMetaController.
    sources->SetMetaController(controller);
    sources->SetCategory(model->GetRootCategory());
    sources->SetSmallImages(
        std::make_shared<TKavImageList>(KavDBMetaTableImages(controller, false)));
    sources->SetLargeImages(
        std::make_shared<TKavImageList>(KavDBMetaTableImages(controller, true)));
    sources->SetImageIndex(4);
    sources->SetSelectedIndex(4);
    sources->SetOverlayIndex(1);
    sources->SetNameInternal(QStringLiteral("Datakilder"));
    // SetParent attaches the child to this directory. The three children are added in order: data
    // sources, selections, tools.
    sources->SetParent(this);

    auto *selection = new TKavDBSelectionRootDirectoryObject;
    selection->SetMetaController(controller);
    selection->SetSession(m_session);
    ensureSubItems(selection);
    selection->SetImageIndex(kavRootImageDrawer);
    selection->SetSelectedIndex(kavRootImageDrawer);
    selection->SetOverlayIndex(kavRootImageSharedOverlay);
    selection->SetParent(this);

    auto *tools = new TKavDBToolsDirectoryObject;
    tools->SetMetaController(controller);
    tools->SetImageIndex(kavRootImageDrawer);
    tools->SetSelectedIndex(kavRootImageDrawer);
    tools->SetParent(this);

    Done = true;
}

void TKavDBRootDirectoryObject::ReadContents(bool &Done)
{
    // The root holds only subdirectories, never content entries.
    Done = false;
}

// --------------------------------------------------------------- data sources

TKavDBSearchSystemDirectoryObject::TKavDBSearchSystemDirectoryObject()
{
    ensureSubItems(this);
    SetContentControllerClass(KavContentControllerClass<TKavDBDirectoryContentController>());
    GetOperations()->Add(KavDirectoryOperationExplore(), QStringLiteral("Åpne"), true, true, true);
}

TKAV_DOAMetaController *TKavDBSearchSystemDirectoryObject::GetMetaController() const
{
    // Walks up through parents of the same type until one holds a controller. The result is null
    // if none does, or if the chain reaches a parent of another type.
    if (m_metaController)
        return m_metaController;
    if (auto *parent = dynamic_cast<TKavDBSearchSystemDirectoryObject *>(Parent()))
        return parent->GetMetaController();
    return nullptr;
}

void TKavDBSearchSystemDirectoryObject::SetCategory(TKavMetaData_TableCategory *Category)
{
    m_category = Category;
    // A null category gives an empty name.
    SetNameInternal(Category ? Category->Name : QString());
}

void TKavDBSearchSystemDirectoryObject::Delete(bool &Deleted)
{
    Deleted = false;
}

void TKavDBSearchSystemDirectoryObject::ReadSubDirectories(bool &Done)
{
    Done = false;
    // Nothing is read when the category is missing or holds no tables. Done becomes true only if
    // at least one subcategory with tables was added.
    if (!m_category || !m_category->ContainsTables())
        return;
    TKAV_DOAMetaController *controller = GetMetaController();
    TKavImageListPtr small, large;
    if (controller) {
        // One pair of image lists is created per call and shared by every subdirectory made in
        // this loop. Without a controller they stay null.
        small = std::make_shared<TKavImageList>(KavDBMetaTableImages(controller, false));
        large = std::make_shared<TKavImageList>(KavDBMetaTableImages(controller, true));
    }
    for (int i = 0; i < m_category->GetSubCategoryCount(); ++i) {
        TKavMetaData_TableCategory *sub = m_category->GetSubCategory(i);
        if (!sub->ContainsTables())
            continue;
        auto *dir = new TKavDBSearchSystemDirectoryObject;
        dir->SetCategory(sub);
        dir->SetSmallImages(small);
        dir->SetLargeImages(large);
        dir->SetImageIndex(0);
        dir->SetSelectedIndex(1);
        dir->SetParent(this);
        Done = true;
    }
}

void TKavDBSearchSystemDirectoryObject::ReadContents(bool &Done)
{
    Done = false;
    if (!m_category)
        return;
    // Entries are created from the last table to the first. Done is true when the category has at
    // least one table.
    for (int i = m_category->GetTableCount() - 1; i >= 0; --i) {
        TKavMetaData_Table *table = m_category->GetTable(i);
        auto *entry = new TKavDBSearchSystemDirectoryContentObject;
        entry->SetParent(this);
        entry->SetTableId(table->TableID());
        entry->SetImageIndex(table->ImageIndex());
        entry->SetNameInternal(table->DisplayName());
        Done = true;
    }
}

TKavDBSearchSystemDirectoryContentObject::TKavDBSearchSystemDirectoryContentObject()
{
    ensureSubItems(this);
    GetOperations()->Add(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true, true, true);
    GetOperations()->Add(KavDirectoryOperationOpenNew(), QStringLiteral("Åpne ny"));
}

void TKavDBSearchSystemDirectoryContentObject::SetTableId(int TableId)
{
    m_tableId = TableId;
    // Setting the table also sets the first column text to "Datakilder". This relies on the
    // constructor's ensureSubItems.
    SubItems()[0] = QStringLiteral("Datakilder");
}

TKAV_DOAMetaController *TKavDBSearchSystemDirectoryContentObject::GetMetaController() const
{
    // The entry has no controller of its own; it always takes the parent data-source directory's.
    if (auto *parent = dynamic_cast<TKavDBSearchSystemDirectoryObject *>(Parent()))
        return parent->GetMetaController();
    return nullptr;
}

TKavMetaData_Table *TKavDBSearchSystemDirectoryContentObject::GetTable() const
{
    const IKAVMetaDataPtr model = KavDBMetaDataOf(GetMetaController());
    // The table is looked up by id on every call. The result is null when there is no model or no
    // table with that id.
    return model ? model->FindTableByID(m_tableId) : nullptr;
}

void TKavDBSearchSystemDirectoryContentObject::Delete(bool &Deleted)
{
    Deleted = false;
}

bool TKavDBSearchSystemDirectoryContentObject::AcceptsDrop(TKavDragControlObject *Source,
                                                           TShiftState Shift)
{
    Q_UNUSED(Shift);
    TKavTableObjectsDrop drop;
    if (!KavReadTableObjectsDrop(Source, drop))
        return false;
    // Non-empty rows of this entry's own table are accepted at once, for browsing. Other rows are
    // accepted only if the operation system has row-to-table operations for them on this table.
    if (!drop.ObjectIDs.isEmpty() && drop.SourceTable->TableID() == m_tableId)
        return true;
    const IKavOperationsPtr operations = operationsOf(GetMetaController());
    TKavMetaData_Table *table = GetTable();
    if (!operations || !table)
        return false;
    return operations->HasOperationsFor(iteratorOver(drop), KavOpRowToTable, table);
}

void TKavDBSearchSystemDirectoryContentObject::GetDropOperations(
    TKavDirectoryOperations *Operations, const TKavDropped &Dropped, TShiftState Shift)
{
    Q_UNUSED(Shift);
    TKavTableObjectsDrop drop;
    if (!KavReadTableObjectsDrop(Dropped.Source, drop))
        return;
    // Showing the rows in a search window only makes sense in the window of
    // their own table.
    if (drop.SourceTable->TableID() == m_tableId)
        Operations->Add(KavExplorerMenuBrowseTableObjects(),
                        QStringLiteral("Vis objekter i søkeskjema"));
    const IKavOperationsPtr operations = operationsOf(GetMetaController());
    TKavMetaData_Table *table = GetTable();
    if (!operations || !table)
        return;
    const IKavOperationsPtr result =
        operations->GetOperationsFor(iteratorOver(drop), nullptr, table, KavOpRowToTable);
    KAV_ASSERT(result, QStringLiteral("Assertion failure"));
    for (int i = 0; i < result->GetCount(); ++i) {
        const IKavOperationPtr op = result->GetOperation(i);
        // Each operation is added under the prefix plus its name, and its id is kept in Tag.
        // ExecuteDropOperation finds it again with FindByID.
        TKavDirectoryOperation *added =
            Operations->Add(KavExplorerMetaDataOperationPrefix() + op->GetName(), op->GetTitle());
        added->Tag = op->GetID();
    }
}

void TKavDBSearchSystemDirectoryContentObject::ExecuteDropOperation(
    QObject *Sender, TKavDirectoryOperation *Operation, const TKavDropped &Dropped)
{
    Q_UNUSED(Sender);
    TKavTableObjectsDrop drop;
    if (!Operation || !KavReadTableObjectsDrop(Dropped.Source, drop))
        return;
    TKAV_DOAMetaController *controller = GetMetaController();
    if (Operation->Name == KavExplorerMenuBrowseTableObjects()) {
        // The table check is repeated here because the drop is read again. A mismatch or a missing
        // controller returns silently.
        if (drop.SourceTable->TableID() != m_tableId || !controller)
            return;
        KavDBBrowseTableObjects(controller, drop.SourceTable, drop.ObjectIDs);
        return;
    }
    if (Operation->Name.startsWith(KavExplorerMetaDataOperationPrefix())) {
        const IKavOperationsPtr operations = operationsOf(controller);
        const IKavOperationPtr op = operations ? operations->FindByID(Operation->Tag) : nullptr;
        // An id that can no longer be found is reported as an internal error naming the id.
        if (!op)
            KavRaiseInternalError(QStringLiteral("Klarte ikke finne operasjon med intern-ID=") +
                                      QString::number(Operation->Tag),
                                  QStringLiteral("TKavDBSearchSystemDirectoryContentObject."
                                                 "HandleOperationPopupMenuClick"));
        op->ConfirmAndExecute(iteratorOver(drop), nullptr, KavOpRowToTable);
    }
}

// --------------------------------------------------------------------- tools

TKavDBToolsDirectoryObject::TKavDBToolsDirectoryObject()
    : TKavDirectoryObject(QStringLiteral("Verktøy"))
{
    ensureSubItems(this);
    SetContentControllerClass(KavContentControllerClass<TKavDBDirectoryContentController>());
    SetImageIndex(kavRootImageSQL);
    GetOperations()->Add(KavDirectoryOperationExplore(), QStringLiteral("Åpne"), true, true, true);
}

void TKavDBToolsDirectoryObject::ReadSubDirectories(bool &Done)
{
    // The tools folder has no subdirectories; Done is true so reading is treated as complete.
    Done = true;
}

void TKavDBToolsDirectoryObject::ReadContents(bool &Done)
{
    (new TKavDBToolsExplorer)->SetParent(this);
    (new TKavDBToolsPassword)->SetParent(this);
    (new TKavDBToolsSQLWindow)->SetParent(this);
    auto *root = dynamic_cast<TKavDBRootDirectoryObject *>(GetRoot());
    if (root && root->ToolHook(KavExplorerAdministerUsers()))
        (new TKavDBToolsUsers)->SetParent(this);
    Done = true;
}

TKavDBToolsObject::TKavDBToolsObject(const QString &Name, int ImageIndex,
                                     const QString &OperationName)
    : TKavDirectoryContentObject(Name), m_operationName(OperationName)
{
    ensureSubItems(this);
    SetImageIndex(ImageIndex);
    // OperationName is both the entry's default "Åpne" operation and the name ExecuteOperation
    // accepts.
    GetOperations()->Add(OperationName, QStringLiteral("Åpne"), true, true, true);
}

void TKavDBToolsObject::ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation)
{
    if (!Operation || Operation->Name != m_operationName)
        return;
    auto *root = dynamic_cast<TKavDBRootDirectoryObject *>(GetRoot());
    // The hook is looked up when the tool runs, not when the entry is made, so it follows the
    // root's current registration. With no hook, an EKavError naming the tool is thrown.
    const TKavDBToolHook hook = root ? root->ToolHook(m_operationName) : TKavDBToolHook();
    if (!hook)
        throw EKavError(QStringLiteral("Verktøyet «%1» er ikke tilgjengelig her.").arg(GetName()));
    hook(Sender, this);
}

TKavDBToolsExplorer::TKavDBToolsExplorer()
    : TKavDBToolsObject(QStringLiteral("Utforsker"), kavRootImageExplorer,
                        KavDirectoryOperationExplore())
{}

TKavDBToolsPassword::TKavDBToolsPassword()
    : TKavDBToolsObject(QStringLiteral("Endre passord"), kavRootImageKey,
                        KavExplorerSetDBPassword())
{}

TKavDBToolsSQLWindow::TKavDBToolsSQLWindow()
    : TKavDBToolsObject(QStringLiteral("SQL-vindu"), kavRootImageSQL, KavExplorerOpenSQLWindow())
{}

TKavDBToolsUsers::TKavDBToolsUsers()
    : TKavDBToolsObject(QStringLiteral("Brukere og grupper"), kavRootImageKey,
                        KavExplorerAdministerUsers())
{}

// -------------------------------------------------------------------- reports

TKavDBReportObject::TKavDBReportObject()
{
    ensureSubItems(this);
    SetImageIndex(8);
    GetOperations()->Add(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true, true, true);
    GetOperations()->Add(QString(), QStringLiteral("-"));
    GetOperations()->Add(KavDirectoryOperationProperties(), QStringLiteral("Egenskaper"));
    GetOperations()->Add(QString(), QStringLiteral("-"));
    GetOperations()->Add(KavDirectoryOperationDelete(), QStringLiteral("Slett"));
}

TKAV_MetaController *TKavDBReportObject::GetMetaController() const
{
    // The report's own controller comes first; otherwise it is taken from a parent selection
    // directory, or null.
    if (m_metaController)
        return m_metaController;
    if (auto *parent = dynamic_cast<TKavDBSelectionDirectoryObject *>(Parent()))
        return parent->GetMetaController();
    return nullptr;
}

void TKavDBReportObject::SetReportId(int Id)
{
    // The report id, and likewise the table id below, can be set only while loading; any later
    // attempt throws.
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre rapport-id"));
    m_reportId = Id;
}

void TKavDBReportObject::SetTableId(int Id)
{
    if (!m_loading)
        throw EKavError(QStringLiteral("Kan ikke endre tabelltype"));
    m_tableId = Id;
}

void TKavDBReportObject::SetName(const QString &Value)
{
    // Outside loading a new name is silently ignored. While loading it is trimmed, so " Salg "
    // becomes "Salg".
    if (m_loading)
        SetNameInternal(Value.trimmed());
}

void TKavDBReportObject::SetDirectoryId(int Id)
{
    // While loading, the id is only recorded. Afterwards a different id moves the report on the
    // server, and the same id does nothing.
    if (m_loading) {
        m_directoryId = Id;
        return;
    }
    if (Id == m_directoryId)
        return;
    // One row when the server moved it (rapport_flytt answers false for a
    // report that is not there for the user).
    SqlStatement sql(QStringLiteral("select 1 from lister__pakke.rapport_flytt(:item_id, "
                                    ":folder_id) flytta where flytta"),
                     QStringLiteral("TKavDBReportObject.SetDirectoryId"));
    sql.bind(QStringLiteral("folder_id"), Id).bind(QStringLiteral("item_id"), m_reportId);
    execOneRowAndCommit(GetMetaController(), sql, QStringLiteral("Kan ikke flytte rapport"));
    // The local id changes only after the move was committed. If the move is refused,
    // execOneRowAndCommit throws and the old id stays.
    m_directoryId = Id;
}

void TKavDBReportObject::ExecuteOperation(QObject *Sender, TKavDirectoryOperation *Operation)
{
    Q_UNUSED(Sender);
    if (!Operation)
        return;
    if (Operation->Name == KavDirectoryOperationOpen()) {
        // Opening needs the report template service; without it the "not available" text is raised
        // as an error.
        const IKavReportTemplateServicePtr service = KavReportTemplateService();
        if (!service)
            throw EKavError(KavReportsNotAvailableText());
        service->OpenTemplate(m_reportId);
        return;
    }
    if (Operation->Name == KavDirectoryOperationProperties())
        presentDialog(kavDialogRequest(TMsgDlgType::mtInformation,
                                       QStringLiteral("Funksjonen er ikke implementert")));
}

void TKavDBReportObject::Delete(bool &Deleted)
{
    SqlStatement sql(QStringLiteral("select 1 from lister__pakke.rapport_slett(:item_id) sletta "
                                    "where sletta"),
                     QStringLiteral("TKavDBReportObject.Delete"));
    sql.bind(QStringLiteral("item_id"), m_reportId);
    execOneRowAndCommit(GetMetaController(), sql, QStringLiteral("Kan ikke slette rapport"));
    // Reached only when execOneRowAndCommit did not throw, so Deleted is true only for a committed
    // delete.
    Deleted = true;
}

bool TKavDBReportObject::AcceptsDrop(TKavDragControlObject *Source, TShiftState Shift)
{
    Q_UNUSED(Shift);
    TKavTableObjectsDrop drop;
    if (KavReadTableObjectsDrop(Source, drop))
        return !drop.ObjectIDs.isEmpty() && drop.SourceTable->TableID() == m_tableId;
    QList<TKavDirectoryContentObject *> entries;
    // For explorer entries, exactly one must be dropped. It must be a selection on the report's
    // table whose shortcut type is empty or "LISTE".
    if (!KavReadExplorerDrop(Source, entries) || entries.size() != 1)
        return false;
    const auto *list = dynamic_cast<const TKavDBSelectionObject *>(entries.first());
    if (!list || list->GetTableId() != m_tableId)
        return false;
    const QString shortcut = list->GetShortcutType();
    return shortcut.isEmpty() || shortcut == QStringLiteral("LISTE");
}

void TKavDBReportObject::GetDropOperations(TKavDirectoryOperations *Operations,
                                           const TKavDropped &Dropped, TShiftState Shift)
{
    Q_UNUSED(Shift);
    TKavTableObjectsDrop drop;
    // Both print operations are offered when objects are given or the source reads as table rows.
    // The table is not checked here.
    if (!Dropped.Objects && !KavReadTableObjectsDrop(Dropped.Source, drop))
        return;
    Operations->Add(KavExplorerReportPrintPreview(), QStringLiteral("Skriv til skjerm"));
    Operations->Add(KavExplorerReportPrint(), QStringLiteral("Skriv ..."));
}

void TKavDBReportObject::ExecuteDropOperation(QObject *Sender, TKavDirectoryOperation *Operation,
                                              const TKavDropped &Dropped)
{
    Q_UNUSED(Sender);
    const IKavReportTemplateServicePtr service = KavReportTemplateService();
    // The service is checked before the operation name, so any drop operation raises the "not
    // available" error when there is no service.
    if (!service)
        throw EKavError(KavReportsNotAvailableText());
    if (!Operation)
        return;
    const bool toScreen = Operation->Name == KavExplorerReportPrintPreview();
    if (!toScreen && Operation->Name != KavExplorerReportPrint())
        return;
    IKavTableObjectIteratorPtr objects;
    TKavTableObjectsDrop drop;
    // Table rows take precedence over Dropped.Objects. A saved list is used only when exactly one
    // object is dropped and its handle is an IKavDBList. If neither gives objects, no report runs.
    if (Dropped.Source && KavReadTableObjectsDrop(Dropped.Source, drop)) {
        auto rows = std::make_shared<TKavSimpleTableObjectIterator>();
        for (const QString &id : drop.ObjectIDs)
            rows->Add(drop.SourceTable, id);
        objects = rows;
    } else if (Dropped.Objects && Dropped.Objects->Count() == 1) {
        // A saved list (or list shortcut): its members, read now.
        const TKavDirectoryContentObject *entry = Dropped.Objects->GetItem(0);
        if (const auto list =
                entry ? std::dynamic_pointer_cast<IKavDBList>(entry->Handle()) : nullptr)
            objects = list->GetObjectIterator();
    }
    if (objects)
        service->RunTemplate(m_reportId, objects, toScreen);
}

namespace {

// One report entry attached to the directory, filled while loading.
TKavDBReportObject *makeReport(TKavDirectoryObject *directory, const IKAVMetaDataPtr &model,
                               TKAV_MetaController *controller, const QVariant &reportId,
                               const QVariant &directoryId, const QVariant &name,
                               const QVariant &schema, const QVariant &tableName)
{
    auto *report = new TKavDBReportObject;
    // Loading is switched on before the setters, so the ids can be set and SetDirectoryId only
    // records the value instead of moving the report on the server. Switching it off at the end
    // fixes the ids.
    report->SetParent(directory);
    report->SetLoading(true);
    report->SetMetaController(controller);
    report->SetReportId(reportId.toInt());
    report->SetDirectoryId(directoryId.toInt());
    report->SetName(name.toString());
    TKavMetaData_Table *table =
        model ? model->FindTableByName(tableName.toString(), schema.toString()) : nullptr;
    // The table id is -1 when there is no model or no table with that schema and name.
    report->SetTableId(table ? table->TableID() : -1);
    report->SetLoading(false);
    return report;
}

} // namespace

TKavDBReportObject *KavReadDBReports(TKavDirectoryObject *Directory, int DirectoryId,
                                     PgSession *Session, TKAV_MetaController *MetaController)
{
    KAV_ASSERT(Directory && Session, QStringLiteral("Unable to get Session"));
    // Rows come in descending name order, so the first entry made, which is the one returned, has
    // the greatest name. With names "A" and "B", the report "B" is returned. No rows give null.
    SqlStatement sql(QStringLiteral("select item_id rapport_id, folder_id katalog_id, item_name "
                                    "namn, skjema_navn, tabell_navn, usr, modus, gruppe_id "
                                    "from rapporter__rapport where folder_id = :folder_id "
                                    "order by item_name desc"),
                     QStringLiteral("KavReadDBReports"));
    sql.bind(QStringLiteral("folder_id"), DirectoryId);
    // The query runs on the given session, not on the meta controller's services.
    DbQuery query(Session, sql);
    query.Execute();
    const IKAVMetaDataPtr model = KavDBMetaDataOf(MetaController);
    TKavDBReportObject *first = nullptr;
    for (; !query.Eof(); query.Next()) {
        TKavDBReportObject *report = makeReport(
            Directory, model, MetaController, query.Field(QStringLiteral("rapport_id")),
            query.Field(QStringLiteral("katalog_id")), query.Field(QStringLiteral("namn")),
            query.Field(QStringLiteral("skjema_navn")), query.Field(QStringLiteral("tabell_navn")));
        if (!first)
            first = report;
    }
    return first;
}

TKavDBReportObject *KavMakeDBReports(TKavDirectoryObject *Directory, const PgResult &Rows,
                                     TKAV_MetaController *MetaController)
{
    KAV_ASSERT(Directory, QStringLiteral("Assertion failure"));
    const IKAVMetaDataPtr model = KavDBMetaDataOf(MetaController);
    TKavDBReportObject *first = nullptr;
    // Builds the same entries from rows already fetched, which must carry the same column names as
    // KavReadDBReports selects. An empty result returns null.
    for (int row = 0; row < Rows.rowCount(); ++row) {
        TKavDBReportObject *report = makeReport(
            Directory, model, MetaController, Rows.value(row, QStringLiteral("rapport_id")),
            Rows.value(row, QStringLiteral("katalog_id")), Rows.value(row, QStringLiteral("namn")),
            Rows.value(row, QStringLiteral("skjema_navn")),
            Rows.value(row, QStringLiteral("tabell_navn")));
        if (!first)
            first = report;
    }
    return first;
}

void KavInstallDBExplorerReaders()
{
    KavSetDBSelectionContentControllerClass(
        KavContentControllerClass<TKavDBDirectoryContentController>());
    // Report rows for a directory are turned into entries. The controller is null unless the
    // directory is a selection directory.
    KavSetDBReportRowsReader([](TKavDirectoryObject *directory, const PgResult &rows) {
        auto *selection = dynamic_cast<TKavDBSelectionDirectoryObject *>(directory);
        KavMakeDBReports(directory, rows, selection ? selection->GetMetaController() : nullptr);
    });
    // The first hook recognises report entries; the second moves one through SetDirectoryId, which
    // commits on the server.
    KavSetDBReportHooks({[](const TKavDirectoryContentObject *entry) {
                             return dynamic_cast<const TKavDBReportObject *>(entry) != nullptr;
                         },
                         [](TKavDirectoryContentObject *entry, int directoryId) {
                             // The static_cast relies on the first hook having already identified
                             // the entry as a report.
                             static_cast<TKavDBReportObject *>(entry)->SetDirectoryId(directoryId);
                         }});
    KavSetDataSourceTableIdOf([](TKavDirectoryContentObject *entry) {
        auto *table = dynamic_cast<TKavDBSearchSystemDirectoryContentObject *>(entry);
        // Entries other than data-source tables give -1.
        return table ? table->GetTableId() : -1;
    });
}

} // namespace kav
