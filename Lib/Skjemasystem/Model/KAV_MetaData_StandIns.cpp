// The services a model owns beside its tables when it is made without the
// meta controller's factories (KavMetaDataServiceFactories): the model builds
// and answers about its tables, but it has no operations, reports or node
// types, and says so instead of answering as if there were none: each load
// leaves a warning in the trace, and asking for operations, the reports of a
// table or a node type is an internal error naming what is missing. (A model
// in a program is always made by the meta controller, which gives the real
// services.)

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Model/KAV_Reports.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/KavExceptions.h"

namespace kav {

namespace {

// What the model lacks, as the trace and the error say it.
QString missing(const QString &What)
{
    // One text serves both the trace warnings and the internal errors, so each names the missing
    // service the same way; What is the plural noun put in at %1.
    return QStringLiteral("Metadatamodellen er laget uten meta-kontrollerens tjenester og har "
                          "ingen %1.")
        .arg(What);
}

// Marked noreturn, so the overrides below that answer a pointer can end with this call and need no
// return statement.
[[noreturn]] void raiseMissing(const QString &What, const QString &Place)
{
    KavRaiseInternalError(missing(What), Place);
}

// Lookups and AddNodeType raise, while loading and registering handlers only warn, so start-up
// goes on and the first real use of a node type stops.
class TKavUnsuppliedTreeViewSystem : public IKavTreeViewSystem
{
public:
    IKavTreeNodeTypePtr FindNodeTypeByID(int, bool) const override
    {
        raiseMissing(QStringLiteral("nodetyper"),
                     QStringLiteral("TKavTreeViewSystem.FindNodeTypeByID"));
    }
    IKavTreeNodeTypePtr FindNodeTypeByName(const QString &, bool) const override
    {
        raiseMissing(QStringLiteral("nodetyper"),
                     QStringLiteral("TKavTreeViewSystem.FindNodeTypeByName"));
    }
    void LoadNodeTypes(const IKavDBServicesPtr &DBServices) override
    {
        KAV_ASSERT(DBServices, "TKavTreeViewSystem.LoadNodeTypes: no database services");
        DebugWindow().Warning(missing(QStringLiteral("nodetyper")));
    }
    void RegisterNodeTypeHandler(const QString &Name,
                                 const IKavTreeNodeTypeHandlerPtr &Handler) override
    {
        // The handler is checked as a real registration would check it but is not kept; the
        // warning names the node type whose handler is dropped.
        KAV_ASSERT(Handler, "TKavTreeViewSystem.RegisterNodeTypeHandler: no handler");
        DebugWindow().Warning(
            missing(QStringLiteral("nodetyper")) +
            QStringLiteral(" Handler for nodetypen %1 blir ikke brukt.").arg(Name));
    }
    IKavTreeNodeTypePtr AddNodeType(const QString &) override
    {
        raiseMissing(QStringLiteral("nodetyper"), QStringLiteral("TKavTreeViewSystem.AddNodeType"));
    }
};

// Inherits RegisterHandler from the empty system, so each handler a module binds is refused with
// the not-found warning.
class TKavUnsuppliedOperationSystem : public TKavEmptyOperationSystem
{
public:
    IKavOperationsPtr GetOperations() const override
    {
        // Raises instead of answering the inherited empty list.
        raiseMissing(QStringLiteral("operasjoner"),
                     QStringLiteral("TKavOperationSystem.GetOperations"));
    }
    void LoadFromDatabase(const IKAVDatabaseConnectionPtr &Connection, IKAVMetaData *MetaData,
                          int ApplicationID) override
    {
        // The base runs first, so a missing connection or model fails its assertion before the
        // warning.
        TKavEmptyOperationSystem::LoadFromDatabase(Connection, MetaData, ApplicationID);
        DebugWindow().Warning(missing(QStringLiteral("operasjoner")));
    }
};

class TKavUnsuppliedReports : public TKavEmptyReports
{
public:
    // Initialize keeps the session through the base and warns; asking for a table's reports raises
    // instead of answering the base's empty list.
    void Initialize(const IKavDBServicesPtr &DBServices) override
    {
        TKavEmptyReports::Initialize(DBServices);
        DebugWindow().Warning(missing(QStringLiteral("rapporter")));
    }
    IKavReportsForObjectTypePtr GetReportsForObjectType(TKavMetaData_Table *) override
    {
        raiseMissing(QStringLiteral("rapporter"),
                     QStringLiteral("TKavReports.GetReportsForObjectType"));
    }
};

} // namespace

int TKavEmptyOperations::Add(const IKavOperationPtr &Operation)
{
    // A null Operation is reported as such first; any other then fails the second assertion, and
    // if the call goes on, nothing is kept and -1 is answered.
    KAV_ASSERT(Operation, "TKavOperations.Add: no operation");
    KAV_ASSERT(false, "TKavOperations.Add: the empty operation list takes no operations");
    return -1;
}

IKavOperationPtr TKavEmptyOperations::GetOperation(int Index) const
{
    // The count is 0, so no index is in range and every call fails this assertion.
    KAV_ASSERT(false,
               QStringLiteral("TKavOperations.GetOperation: index %1 out of range").arg(Index));
    return nullptr;
}

IKavOperationPtr TKavEmptyOperations::FindByTableAndName(const TKavMetaData_Table *Table,
                                                         const QString &) const
{
    // Keeps the real list's precondition on Table, then finds nothing.
    KAV_ASSERT(Table, "TKavOperations.FindByTableAndName: no table");
    return nullptr;
}

IKavOperationsPtr TKavEmptyOperations::GetOperationsFor(const IKavTableObjectIteratorPtr &,
                                                        const IKavTableObjectIteratorPtr &,
                                                        const TKavMetaData_Table *Table,
                                                        TKavOperationKind) const
{
    KAV_ASSERT(Table, "TKavOperations.GetOperationsFor: no table");
    // A fresh empty list, not this one, as the contract asks for a new list; a menu built from it
    // has no entries.
    return std::make_shared<TKavEmptyOperations>();
}

bool TKavEmptyOperationSystem::RegisterHandler(const QString &, const QString &,
                                               const QString &OperationName,
                                               const IKavOperationHandlerPtr &Handler)
{
    KAV_ASSERT(Handler, "TKavOperationSystem.RegisterHandler: no handler");
    // Only the operation name goes into the warning; every call answers false.
    DebugWindow().Warning(QStringLiteral("Fant ikke Operasjon med navn: ") + OperationName +
                          QStringLiteral(" (og riktig skjema og tabellnavn)"));
    return false;
}

void TKavEmptyOperationSystem::LoadFromDatabase(const IKAVDatabaseConnectionPtr &Connection,
                                                IKAVMetaData *MetaData, int ApplicationID)
{
    // Only the arguments are checked; nothing is read and ApplicationID is ignored.
    KAV_ASSERT(Connection, "TKavOperationSystem.LoadFromDatabase: no connection");
    KAV_ASSERT(MetaData, "TKavOperationSystem.LoadFromDatabase: no model");
    Q_UNUSED(ApplicationID);
}

IKavReportPtr TKavEmptyReportsForObjectType::GetReport(int Index) const
{
    KAV_ASSERT(
        false,
        QStringLiteral("TKavReportsForObjectType.GetReport: index %1 out of range").arg(Index));
    return nullptr;
}

void TKavEmptyReports::Initialize(const IKavDBServicesPtr &DBServices)
{
    KAV_ASSERT(DBServices, "TKavReports.Initialize: no database services");
    // Kept for GetSession, whose assertion fails when it is called before Initialize.
    m_dbServices = DBServices;
}

IKavReportsForObjectTypePtr TKavEmptyReports::GetReportsForObjectType(TKavMetaData_Table *Table)
{
    KAV_ASSERT(Table, "TKavReports.GetReportsForObjectType: no table");
    return std::make_shared<TKavEmptyReportsForObjectType>(Table);
}

IKavDBServicesPtr TKavEmptyReports::GetSession() const
{
    KAV_ASSERT(m_dbServices, "TKavReports.GetSession: not initialised");
    return m_dbServices;
}

IKavOperationSystemPtr KavCreateOperationSystem()
{
    // The unsupplied system, not the plain empty one, so GetOperations raises.
    return std::make_shared<TKavUnsuppliedOperationSystem>();
}

IKavReportsPtr KavCreateReports()
{
    return std::make_shared<TKavUnsuppliedReports>();
}

IKavTreeViewSystemPtr KavTreeview_CreateTreeViewSystem(TKAVMetaData *MetaData)
{
    KAV_ASSERT(MetaData, "KavTreeview_CreateTreeViewSystem: no model");
    // MetaData is only checked. The system is handed to KavTreeview_SetTreeViewSystem before it is
    // answered.
    auto system = std::make_shared<TKavUnsuppliedTreeViewSystem>();
    KavTreeview_SetTreeViewSystem(system);
    return system;
}

} // namespace kav
