/*
 * Holds the process-wide meta controller, the registered standard browse implementation and the
 * shared metadata data module. It also implements the browse arguments, the GUI controllers and
 * the meta controller. Browse requests go from TKAV_MetaController to its GUI controller, then to
 * the application's event or the registered browse implementation. SetActive loads the metadata
 * model through DoActivate; GetDBServices and GetDatabaseConnection then reach it through
 * RequireMetaData. Each window opened by BrowseTable is tracked by a weak pointer to its
 * arguments, and a new load is refused while any of them lives.
 */
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Control/KAV_MetaData_Operations_Imp.h"
#include "Lib/Skjemasystem/Control/KAV_Reports_Imp.h"
#include "Lib/Skjemasystem/Model/D_KAV_MetaData.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Platform/KavExceptions.h"

namespace kav {

namespace {

// Function-local statics are made on first call, so no initialisation order between files matters.
QPointer<TKAV_MetaController> &globalController()
{
    static QPointer<TKAV_MetaController> controller;
    return controller;
}

IKavBrowseImplementationPtr &standardBrowse()
{
    static IKavBrowseImplementationPtr implementation;
    return implementation;
}

} // namespace

TKAV_MetaController *KavGlobalMetaController()
{
    return globalController();
}

IKavBrowseImplementationPtr KavStandardBrowseImplementation()
{
    return standardBrowse();
}

void KavSetStandardBrowseImplementation(IKavBrowseImplementationPtr Implementation)
{
    standardBrowse() = std::move(Implementation);
}

// One data module for the whole process, shared by every controller that asks for icons.
TdmKavMetadata &KavMetadataDataModule()
{
    static TdmKavMetadata module;
    return module;
}

// ---------------------------------------------------------------- browse arguments

TKavBrowseTableArguments::TKavBrowseTableArguments(TKavMetaData_Table *Table,
                                                   IKavDBServicesPtr DBServices)
    : m_table(Table), m_dbServices(std::move(DBServices))
{
    KAV_ASSERT(Table, "TKavBrowseTableArguments.Create: no table");
}

// ---------------------------------------------------------------- GUI controllers

TKAVGUIController::TKAVGUIController(QObject *Parent) : QObject(Parent) {}

// The base opens no viewer; subclasses that can show one override this.
IKAVObjectViewer *TKAVGUIController::CreateViewer(TKavMetaData_Table *, TObjectViewerState)
{
    return nullptr;
}

void TKAVGUIController::CheckMetaController() const
{
    if (!m_metaController)
        KavRaiseInternalError(QStringLiteral("GUIControlleren mangler MetaController"),
                              QStringLiteral("TKAVGUIController.CheckMetaController"));
}

void TKAVStandardGUIController::BrowseTable(const IKavBrowseTableArgumentsPtr &Arguments)
{
    KAV_ASSERT(Arguments, "TKAVStandardGUIController.BrowseTable: no arguments");
    CheckMetaController();
    // The application's event takes precedence; when neither it nor an implementation is present
    // the request is dropped silently.
    if (OnBrowseTable)
        OnBrowseTable(Arguments);
    else if (const IKavBrowseImplementationPtr implementation = KavStandardBrowseImplementation())
        implementation->BrowseTable(MetaController(), Arguments);
}

void TKAVStandardGUIController::BrowseList(const IKavDBListPtr &List)
{
    if (const IKavBrowseImplementationPtr implementation = KavStandardBrowseImplementation()) {
        implementation->BrowseList(MetaController(), List);
        return;
    }
    presentDialog(kavDialogRequest(
        TMsgDlgType::mtCustom,
        QStringLiteral("Kunne ikke vise lista: ") + (List ? List->GetName() : QString()) +
            QStringLiteral("\n\n") +
            QStringLiteral("Du må inkludere KAV_StandardBrowseImplementation i prosjektet ditt!")));
}

IKAVObjectViewer *TKAVStandardGUIController::CreateViewer(TKavMetaData_Table *Table,
                                                          TObjectViewerState State)
{
    KAV_ASSERT(Table, "TKAVStandardGUIController.CreateViewer: no table");
    IKAVObjectViewer *viewer = nullptr;
    // The event reports its viewer through the reference; with no event, or an event that sets
    // nothing, the answer is null.
    if (OnCreateViewer)
        OnCreateViewer(Table, State, viewer);
    return viewer;
}

// ---------------------------------------------------------------- meta controller

TKAV_MetaController::TKAV_MetaController(QObject *Parent) : QObject(Parent)
{
    m_factories.operationSystem = &KavNewOperationSystem;
    m_factories.reports = &KavNewReports;
    m_factories.treeViewSystem = &KavTreeview_NewTreeViewSystem;
    // A later controller replaces an earlier one as the global controller.
    globalController() = this;
}

TKAV_MetaController::~TKAV_MetaController()
{
    // QPointer forgets a destroyed controller by itself; said here because
    // editors and selectors fall back on it and must never see a dead one.
    if (globalController() == this)
        globalController() = nullptr;
}

IKAVMetaData &TKAV_MetaController::RequireMetaData(const QString &Caller) const
{
    if (!m_metaData)
        throw EKavError(QStringLiteral("MetaControlleren er ikke aktiv: metadata er ikke lastet."),
                        Caller);
    return *m_metaData;
}

void TKAV_MetaController::SetActive(bool Value)
{
    // A repeated value does nothing, so a second SetActive(true) loads no fresh model.
    if (Value == m_active)
        return;
    // Only activation loads. Deactivation just clears the flag and keeps the model and its windows
    // usable.
    if (!m_active) {
        // The open windows hold tables, fields and keys of the held model; a
        // fresh model would leave them pointing at freed objects.
        if (m_metaData && OpenWindowCount() > 0)
            throw EKavError(
                QStringLiteral("Metadata kan ikke lastes på nytt mens %1 vindu(er) er åpne. "
                               "Lukk vinduene og prøv igjen.")
                    .arg(OpenWindowCount()),
                QStringLiteral("TKAV_MetaController.SetActive"));
        try {
            DoActivate();
        } catch (...) {
            // A half-loaded model must not be used as if it were the metadata.
            m_metaData.reset();
            throw;
        }
        // The icon indexes live in the tables of a model: the fresh model's
        // tables get theirs when the icons are asked for next.
        m_haveImages = false;
        m_smallImages.clear();
        m_largeImages.clear();
    }
    // Reached only when DoActivate returned normally, or when deactivating.
    m_active = Value;
}

int TKAV_MetaController::OpenWindowCount() const
{
    // Closed windows released their arguments, so their weak pointers have expired. With three
    // registered and one closed, one entry is erased and 2 is returned.
    std::erase_if(m_openedWindows, [](const auto &window) { return window.expired(); });
    return int(m_openedWindows.size());
}

IKavMetaData_FieldLayoutManagerPtr TKAV_MetaController::GetFieldLayoutManager()
{
    // Made once and kept for the controller's lifetime.
    if (!m_fieldLayoutManager)
        m_fieldLayoutManager = CreateFieldLayoutManager();
    return m_fieldLayoutManager;
}

IKavDBServicesPtr TKAV_MetaController::GetDBServices() const
{
    IKavDBServicesPtr services =
        RequireMetaData(QStringLiteral("TKAV_MetaController.GetDBServices")).GetDBServices();
    KAV_ASSERT(services, "TKAV_MetaController.GetDBServices: the model has no database services");
    return services;
}

void TKAV_MetaController::Open()
{
    SetActive(true);
}

void TKAV_MetaController::LoadMetaData(const IKAVDatabaseConnectionPtr &Connection)
{
    KAV_ASSERT(Connection, "TKAV_MetaController.LoadMetaData: no connection");
    // Dropping the old model before building means a failed build leaves no model at all. The new
    // one is held only after BuildFromDatabaseConnection returns.
    m_metaData.reset();
    std::shared_ptr<TKAVMetaData> model = TKAVMetaData::Create(m_factories);
    model->BuildFromDatabaseConnection(Connection, ApplicationID);
    m_metaData = model;
}

IKAVDatabaseConnectionPtr TKAV_MetaController::GetDatabaseConnection() const
{
    IKAVDatabaseConnectionPtr connection =
        RequireMetaData(QStringLiteral("TKAV_MetaController.GetDatabaseConnection"))
            .GetDatabaseConnection();
    KAV_ASSERT(connection,
               "TKAV_MetaController.GetDatabaseConnection: the model has no connection");
    return connection;
}

void TKAV_MetaController::ExecSQL(const SqlStatement &SQL)
{
    GetDatabaseConnection()->ExecSQL(SQL, true);
}

void TKAV_MetaController::CheckGUIController() const
{
    if (!m_guiController)
        KavRaiseInternalError(QStringLiteral("MetaControlleren mangler GUIController"),
                              QStringLiteral("TKAV_MetaController.CheckGUIController"));
}

void TKAV_MetaController::BrowseTable(const IKavBrowseTableArgumentsPtr &Arguments)
{
    KAV_ASSERT(Arguments, "TKAV_MetaController.BrowseTable: no arguments");
    CheckGUIController();
    // Each window without services of its own works on its own session.
    if (!Arguments->GetDBServices())
        Arguments->SetDBServices(GetDBServices()->Clone());
    // Pruning first keeps the list from growing with every window ever opened.
    OpenWindowCount(); // drops the windows that have closed
    // Registered before the window opens, so a window open during the GUI call already counts.
    m_openedWindows.push_back(Arguments);
    m_guiController->BrowseTable(Arguments);
}

void TKAV_MetaController::BrowseTableByName(const QString &Name, const QString &Schema)
{
    TKavMetaData_Table *table =
        RequireMetaData(QStringLiteral("TKAV_MetaController.BrowseTableByName"))
            .FindTableByName(Name, Schema);
    if (!table)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne tabell med navn: ") + Name,
                              QStringLiteral("TKAV_MetaController.BrowseTableByName"));
    // Arguments made here already carry a clone, so BrowseTable clones nothing more.
    BrowseTable(std::make_shared<TKavBrowseTableArguments>(table, GetDBServices()->Clone()));
}

IKAVObjectViewerBrowserPtr TKAV_MetaController::BrowseTableGetViewer(TKavMetaData_Table *Table)
{
    KAV_ASSERT(Table, "TKAV_MetaController.BrowseTableGetViewer: no table");
    auto arguments = std::make_shared<TKavBrowseTableArguments>(Table, GetDBServices()->Clone());
    BrowseTable(arguments);
    // Only a window that called SetObjectViewerBrowser while it was opened leaves a browser here;
    // otherwise the answer is null.
    return arguments->GetObjectViewerBrowser();
}

void TKAV_MetaController::BrowseObject(TKavMetaData_Table *Table, const QString &ObjectID,
                                       IKAVObjectViewerArgumentPtr Argument)
{
    KAV_ASSERT(Table, "TKAV_MetaController.BrowseObject: no table");
    // Callers may pass null; the viewer then gets a default argument object.
    if (!Argument)
        Argument = std::make_shared<TKAVObjectViewerArgument>();
    const IKAVObjectViewerBrowserPtr browser = BrowseTableGetViewer(Table);
    auto viewing = std::dynamic_pointer_cast<IKAVObjectViewerBrowser_WithViewObjectMethod>(browser);
    if (!viewing)
        KavRaiseInternalError(
            QStringLiteral("For å kunne vise objektet direkte må vieweren implementere "
                           "IKAVObjectViewerBrowser_WithViewObjectMethod, men det gjør den ikke."),
            QStringLiteral("TKAV_MetaController.BrowseObject"));
    viewing->ViewObject(ObjectID, Argument);
}

void TKAV_MetaController::BrowseDBList(const IKavDBListPtr &List)
{
    CheckGUIController();
    m_guiController->BrowseList(List);
}

DataSet *TKAV_MetaController::GetOpenDatasetFor(TKavMetaData_Table *, bool)
{
    L1NotImplemented(
        QString::fromLatin1(metaObject()->className()).section(QStringLiteral("::"), -1),
        QStringLiteral("GetOpenDatasetFor"));
}

void TKAV_MetaController::ExecuteMergeEntities(const IKavDBServicesPtr &, int,
                                               const QStringList &IDs, const QString &)
{
    Q_UNUSED(IDs);
    L1NotImplemented(
        QString::fromLatin1(metaObject()->className()).section(QStringLiteral("::"), -1),
        QStringLiteral("ExecuteMergeEntities"));
}

void TKAV_MetaController::EnsureImageLists()
{
    // Cleared by each successful activation, so the next icon request fills the data module again
    // for the fresh model.
    if (m_haveImages)
        return;
    TdmKavMetadata &module = KavMetadataDataModule();
    // The subclass fills the shared module before its lists are copied; the controller then keeps
    // its own copies.
    SetupMetadataDataModule(module);
    m_smallImages = module.metaTableSmallImages();
    m_largeImages = module.metaTableLargeImages();
    m_haveImages = true;
}

const QList<QImage> &TKAV_MetaController::GetMetaTableSmallImages()
{
    EnsureImageLists();
    KAV_ASSERT(!m_smallImages.isEmpty(), "TKAV_MetaController.GetMetaTableSmallImages: no images");
    return m_smallImages;
}

const QList<QImage> &TKAV_MetaController::GetMetaTableLargeImages()
{
    EnsureImageLists();
    KAV_ASSERT(!m_largeImages.isEmpty(), "TKAV_MetaController.GetMetaTableLargeImages: no images");
    return m_largeImages;
}

const QList<QImage> &TKAV_MetaController::GetMetaTableImagesChecked()
{
    // Answers the same list as GetMetaTableSmallImages, empty-list assertion included.
    return GetMetaTableSmallImages();
}

} // namespace kav
