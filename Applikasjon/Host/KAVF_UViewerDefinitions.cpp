/*
 * Keeps a process-wide registry of which viewers, in which loadable packages, can show each table,
 * and creates viewers from it. Initialization creates empty connection and package lists and reads
 * the "p" switch as a package filter. Registration reads the viewer rows from the database, walks
 * the metadata category tree and adds one connection per row for each table that has no usable
 * connection yet. Lookup picks the available connection with the smallest priority for a table,
 * optionally by viewer name, and asks its package for the viewer. The factory wraps this and
 * registers again on demand when the list is empty.
 */
#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Control/KAV_InterfacedMetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QCoreApplication>

#include <algorithm>

namespace kav {

namespace {

// The registry's process-wide state.
struct ViewerDefinitions
{
    // Set by InitializeViewerDefinitions; KavViewerDefinitionsApplication asserts it is set.
    IKAVApplication *application = nullptr;
    // Value of the "p" switch; blank means rows of every package are kept.
    QString packageFilter;
    // Null until initialized and after finalization; KavViewerDefinitionsInitialized tests exactly
    // this pointer.
    std::unique_ptr<TKavTableViewerConnectionList> connections;
    std::unique_ptr<TKavLoadablePackageList> packages;
};

ViewerDefinitions &state()
{
    // Function-local static, so the state is built on the first call from anywhere and shared by
    // every caller.
    static ViewerDefinitions definitions;
    return definitions;
}

QString messageOf(const std::exception &e)
{
    return KavErrorText(e);
}

void showError(const std::exception &e)
{
    // An EKavAbort ends the operation silently; any other exception shows its text in an error
    // dialog.
    if (dynamic_cast<const EKavAbort *>(&e))
        return;
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, messageOf(e)));
}

} // namespace

// ---------------------------------------------------------------- connections

TKavTableViewerConnection::TKavTableViewerConnection(int TableId, const QString &ViewerId,
                                                     const QString &PackageId, int Priority,
                                                     const QString &PackageFilter)
    : m_tableId(TableId), m_priority(-1)
{
    // The package test ignores case: with filter "abc", package "ABC" keeps the row, while package
    // "XYZ" leaves the viewer and package ids empty and the priority at -1.
    if (PackageFilter.isEmpty() || PackageId.toUpper() == PackageFilter.toUpper()) {
        m_viewerId = ViewerId;
        m_packageId = PackageId;
        m_priority = Priority;
    }
}

bool TKavTableViewerConnection::IsAvailable() const
{
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(m_packageId);
    if (index < 0) {
        // A connection the "p" switch blanked names nothing to look for.
        if (!m_packageId.isEmpty())
            DebugWindow().Print(QStringLiteral("Kan ikkje finne pakken [%1] for viewer [%2]")
                                    .arg(m_packageId, m_viewerId));
        return false;
    }
    TKavLoadablePackage *entry = packages.Package(index);
    KAV_ASSERT(entry, "TKavTableViewerConnection.IsAvailable: pakken mangler");
    // A package without an interface counts the same as a package lacking the viewer: a trace line
    // and false.
    const IKAVDynamicLoadPackagePtr package = entry->GetPackageInterface();
    if (package && package->HasViewer(m_viewerId))
        return true;
    DebugWindow().Print(
        QStringLiteral("Kan ikkje finne viewer [%1] i pakken [%2]").arg(m_viewerId, m_packageId));
    return false;
}

IKAVObjectViewer *TKavTableViewerConnection::CreateViewer(QWidget *Owner,
                                                          TKAV_MetaController *MetaController,
                                                          int TableId) const
{
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(m_packageId);
    // Unlike IsAvailable, a missing package here returns null without a trace line.
    if (index < 0)
        return nullptr;
    TKavLoadablePackage *entry = packages.Package(index);
    KAV_ASSERT(entry, "TKavTableViewerConnection.CreateViewer: pakken mangler");
    TKavLoadablePackageViewerData data;
    data.SetMetaController(MetaController);
    data.SetTableId(TableId);
    data.SetOwner(Owner);
    const IKAVDynamicLoadPackagePtr package = entry->GetPackageInterface();
    return package ? package->CreateViewer(m_viewerId, data) : nullptr;
}

int TKavTableViewerConnectionList::Add(std::unique_ptr<TKavTableViewerConnection> Connection)
{
    KAV_ASSERT(Connection, "TKavTableViewerConnectionList.Add: forbindelsen mangler");
    m_items.push_back(std::move(Connection));
    // Returns the index of the connection just added.
    return int(m_items.size() - 1);
}

int TKavTableViewerConnectionList::find(
    int TableId, const std::function<bool(const TKavTableViewerConnection &)> &Wanted) const
{
    // Of the connections for the table that pass Wanted and are available, the smallest Priority
    // wins and ties keep the earlier one; with available priorities 5 and 2 the index of the 2 is
    // returned, and -1 when none qualifies.
    int best = -1;
    for (int i = 0; i < Count(); ++i) {
        const TKavTableViewerConnection &connection = *m_items[size_t(i)];
        // IsAvailable runs last, so only candidates for the table are checked, though each check
        // may print a trace line.
        if (connection.TableId() != TableId || !Wanted(connection) || !connection.IsAvailable())
            continue;
        if (best < 0 || connection.Priority() < m_items[size_t(best)]->Priority())
            best = i;
    }
    return best;
}

int TKavTableViewerConnectionList::FindBest(int TableId) const
{
    return find(TableId, [](const TKavTableViewerConnection &) { return true; });
}

int TKavTableViewerConnectionList::FindByViewerName(int TableId, const QString &ViewerName) const
{
    // Viewer names compare without regard to case.
    const QString wanted = ViewerName.toUpper();
    return find(TableId, [&wanted](const TKavTableViewerConnection &Connection) {
        return Connection.ViewerId().toUpper() == wanted;
    });
}

TKavTableViewerConnection *
TKavTableViewerConnectionList::FindConnection(int TableId, const QString &ViewerName) const
{
    // An empty viewer name means any viewer, the best by priority.
    const int index =
        ViewerName.isEmpty() ? FindBest(TableId) : FindByViewerName(TableId, ViewerName);
    return index < 0 ? nullptr : m_items[size_t(index)].get();
}

// ---------------------------------------------------------------- packages

int TKavLoadablePackageList::Add(std::unique_ptr<TKavLoadablePackage> Package)
{
    KAV_ASSERT(Package, "TKavLoadablePackageList.Add: pakken mangler");
    m_items.push_back(std::move(Package));
    return int(m_items.size() - 1);
}

int TKavLoadablePackageList::IndexOfPackage(const QString &PackageName) const
{
    // Package names compare exactly, with case, against each package's file name; the first match
    // wins.
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)]->FileName() == PackageName)
            return i;
    return -1;
}

void TKavLoadablePackageList::Clear()
{
    // Destroys the packages one by one, last added first.
    while (!m_items.empty())
        m_items.pop_back();
}

// ---------------------------------------------------------------- the registry

void InitializeViewerDefinitions(IKAVApplication &Application)
{
    // Drops the program name, keeping only the real arguments.
    InitializeViewerDefinitions(Application, QCoreApplication::arguments().mid(1));
}

void InitializeViewerDefinitions(IKAVApplication &Application, const QStringList &Arguments)
{
    DebugWindow().Print(QStringLiteral("Kjører InitializeViewerDefinitions"));
    // Finalizing first makes a repeated call start over with empty lists and a freshly read
    // filter.
    FinalizeViewerDefinitions();
    // The counterpart of the finalization's trace block: the registry made anew.
    DebugWindow().Print(QStringLiteral("Initaliserer KAVF_UViewerDefinitions"));
    ViewerDefinitions &s = state();
    s.application = &Application;
    QString filter;
    // Reads the "p" switch, written with "-" or "/", into the filter; filter stays as it was when
    // the switch is absent.
    KavGetCmdLineSwitchValue(Arguments, QStringLiteral("p"), QStringLiteral("-/"), true, filter);
    s.packageFilter = filter;
    s.connections = std::make_unique<TKavTableViewerConnectionList>();
    s.packages = std::make_unique<TKavLoadablePackageList>();
}

void FinalizeViewerDefinitions()
{
    ViewerDefinitions &s = state();
    // Nothing was set up, or it is already finalized: return without opening a trace block.
    if (!s.connections && !s.packages && !s.application)
        return;
    L1TraceBlock block(QStringLiteral("finalization KAVF_UViewerDefinitions"));
    // Clearing first destroys the packages last to first before the list object itself goes.
    if (s.packages)
        s.packages->Clear();
    s.packages.reset();
    s.connections.reset();
    s.application = nullptr;
    s.packageFilter.clear();
}

bool KavViewerDefinitionsInitialized()
{
    // Initialized means the connection list exists, whatever else is set.
    return state().connections != nullptr;
}

IKAVApplication &KavViewerDefinitionsApplication()
{
    KAV_ASSERT(state().application,
               "InitializeViewerDefinitions er ikke kjørt: vertsgrensesnittet mangler");
    return *state().application;
}

QString KavViewerPackageFilter()
{
    return state().packageFilter;
}

TKavTableViewerConnectionList &KavTableViewerConnectionList()
{
    KAV_ASSERT(state().connections, "KavTableViewerConnectionList is nil!");
    return *state().connections;
}

TKavLoadablePackageList &KavLoadablePackageList()
{
    KAV_ASSERT(state().packages, "KavLoadablePackageList is nil!");
    return *state().packages;
}

QString KavViewerRegistrySQL()
{
    // Rows come sorted by table id, which ReadCategoryViewers relies on for its binary search;
    // within a table higher priorities come first, then by viewer id.
    return QStringLiteral("select tabell_id, viewer_id, pakke_id, prioritet from "
                          "app__tabell_viewer order by tabell_id, prioritet desc, viewer_id");
}

void KavUnRegisterViewers()
{
    L1TraceBlock block(QStringLiteral("TKavViewerRegistry.UnRegisterViewers"));
    if (!state().connections) {
        DebugWindow().Print(
            QStringLiteral("Hopper ut av UnRegisterViewers, KavTableViewerConnectionList=nil"));
        return;
    }
    state().connections->Clear();
}

void KavRegisterViewers(IKAVMetaData &MetaData, IKavDBServices &DBServices)
{
    // Registering always starts from an empty connection list; the next call asserts the registry
    // is initialized.
    KavUnRegisterViewers();
    TKavTableViewerConnectionList &connections = KavTableViewerConnectionList();
    TKavViewerRegistryRows rows;
    {
        SqlStatement statement(KavViewerRegistrySQL());
        statement.setOrigin(QStringLiteral("KavRegisterViewers"));
        const std::unique_ptr<DbQuery> query = DBServices.OpenDataSet(statement);
        const int tableId = query->FieldIndex(QStringLiteral("TABELL_ID"));
        const int viewerId = query->FieldIndex(QStringLiteral("VIEWER_ID"));
        const int packageId = query->FieldIndex(QStringLiteral("PAKKE_ID"));
        const int priority = query->FieldIndex(QStringLiteral("PRIORITET"));
        for (; !query->Eof(); query->Next())
            rows.append({query->Field(tableId).toInt(), query->FieldAsString(viewerId),
                         query->FieldAsString(packageId), query->Field(priority).toInt()});
    }
    TKavMetaData_TableCategory *root = MetaData.GetRootCategory();
    KAV_ASSERT(root, "KavRegisterViewers: modellen har ingen rotkategori");
    // Anything escaping the walk empties the connection list, so no half-filled registry stays
    // behind, and is thrown on.
    try {
        ReadCategoryViewers(*root, rows);
    } catch (...) {
        connections.Clear();
        throw;
    }
}

void ReadCategoryViewers(TKavMetaData_TableCategory &Category, const TKavViewerRegistryRows &Rows)
{
    TKavTableViewerConnectionList &connections = KavTableViewerConnectionList();
    const QString filter = KavViewerPackageFilter();
    // Subcategories and their tables are walked last to first, each subcategory's tables before
    // its own subcategories.
    for (int c = Category.GetSubCategoryCount() - 1; c >= 0; --c) {
        TKavMetaData_TableCategory *sub = Category.GetSubCategory(c);
        if (!sub || !sub->ContainsTables())
            continue;
        for (int t = sub->GetTableCount() - 1; t >= 0; --t) {
            const TKavMetaData_Table *table = sub->GetTable(t);
            if (!table)
                continue;
            const int tableId = table->TableID();
            try {
                // A table that already has an available connection, for instance one met earlier
                // in the walk, gets no second set of rows.
                if (connections.FindBest(tableId) >= 0)
                    continue;
                // The rows are in table order: the table's rows are one run.
                auto first = std::lower_bound(
                    Rows.cbegin(), Rows.cend(), tableId,
                    [](const TKavViewerRegistryRow &Row, int Id) { return Row.TableId < Id; });
                // Adds the whole run of rows for this table; a table without rows gets nothing.
                for (auto row = first; row != Rows.cend() && row->TableId == tableId; ++row)
                    connections.Add(std::make_unique<TKavTableViewerConnection>(
                        row->TableId, row->ViewerId, row->PackageId, row->Priority, filter));
            } catch (const std::exception &e) {
                // A failure for one table is shown and the walk goes on with the next table.
                showError(e);
            }
        }
        ReadCategoryViewers(*sub, Rows);
    }
}

IKAVObjectViewer *KavCreateViewer(QWidget *Owner, TKAV_MetaController *MetaController, int TableId,
                                  const QString &ViewerName, const std::function<void()> &Reread)
{
    TKavTableViewerConnectionList &connections = KavTableViewerConnectionList();
    // An empty list is read again only when a Reread is given; a failing reread shows its error
    // and yields no viewer.
    if (connections.Count() == 0 && Reread) {
        try {
            Reread();
        } catch (const std::exception &e) {
            showError(e);
            return nullptr;
        }
    }
    const TKavTableViewerConnection *connection = connections.FindConnection(TableId, ViewerName);
    if (!connection)
        return nullptr;
    // Null when no connection fits or its package cannot create the viewer.
    return connection->CreateViewer(Owner, MetaController, TableId);
}

// ---------------------------------------------------------------- the factory

TKavViewerFactory::TKavViewerFactory(std::function<TKAV_MetaController *()> MetaController,
                                     std::function<std::shared_ptr<IKavDBServices>()> DBServices)
    : m_metaController(std::move(MetaController)), m_dbServices(std::move(DBServices))
{}

IKAVObjectViewer *
TKavViewerFactory::CreateViewer(QWidget *Owner,
                                const std::shared_ptr<IKAVMetaControllerEx> &MetaController,
                                int TableId, const QString &ViewerName)
{
    KAV_ASSERT(MetaController && MetaController->GetMetaController(),
               "IKAVViewerFactory.CreateViewer: metakontrolleren mangler");
    // The reread hook registers through this factory, so an empty list is filled on the first
    // request.
    return KavCreateViewer(Owner, MetaController->GetMetaController(), TableId, ViewerName,
                           [this] { RegisterViewers(); });
}

std::shared_ptr<void> TKavViewerFactory::GetViewerService(int ServiceId)
{
    // Every service id yields null.
    Q_UNUSED(ServiceId);
    return nullptr;
}

void TKavViewerFactory::RegisterViewers()
{
    // An empty callback counts as missing; the controller must be active and carry metadata, and
    // services must exist, before registering.
    TKAV_MetaController *controller = m_metaController ? m_metaController() : nullptr;
    KAV_ASSERT(controller && controller->Active() && controller->MetaData(),
               "RegisterViewers: TheMetaController er ikke aktiv");
    const std::shared_ptr<IKavDBServices> services = m_dbServices ? m_dbServices() : nullptr;
    KAV_ASSERT(services, "RegisterViewers: databasetjenestene mangler");
    KavRegisterViewers(*controller->MetaData(), *services);
}

void TKavViewerFactory::UnRegisterViewers()
{
    KavUnRegisterViewers();
}

} // namespace kav
