// The services a model owns beside its tables, in the form they have until
// the operations framework, the report catalogue and the tree-view system
// are in place: each loads nothing, so a model builds and answers without
// operations, reports and node types. Each factory below is replaced by the
// real service's own.

#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Model/KAV_Reports.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/KavExceptions.h"

namespace kav {

namespace {

class TKavEmptyTreeViewSystem : public IKavTreeViewSystem
{
public:
    IKavTreeNodeTypePtr FindNodeTypeByID(int, bool) const override { return nullptr; }
    IKavTreeNodeTypePtr FindNodeTypeByName(const QString &Name, bool MustExist) const override
    {
        if (MustExist)
            throw EKavError(
                QStringLiteral(
                    "Klarte ikke finne nodeType: \"%1\". Dette er en intern feil, evt. en "
                    "metadata feil.")
                    .arg(Name));
        return nullptr;
    }
    void LoadNodeTypes(const IKavDBServicesPtr &DBServices) override
    {
        KAV_ASSERT(DBServices, "TKavTreeViewSystem.LoadNodeTypes: no database services");
    }
    void RegisterNodeTypeHandler(const QString &,
                                 const IKavTreeNodeTypeHandlerPtr &Handler) override
    {
        KAV_ASSERT(Handler, "TKavTreeViewSystem.RegisterNodeTypeHandler: no handler");
    }
    IKavTreeNodeTypePtr AddNodeType(const QString &) override
    {
        throw EKavInternalError(QStringLiteral("Treeview-systemet er ikke tilgjengelig."),
                                QStringLiteral("TKavTreeViewSystem.AddNodeType"));
    }
};

} // namespace

int TKavEmptyOperations::Add(const IKavOperationPtr &Operation)
{
    KAV_ASSERT(Operation, "TKavOperations.Add: no operation");
    KAV_ASSERT(false, "TKavOperations.Add: the empty operation list takes no operations");
    return -1;
}

IKavOperationPtr TKavEmptyOperations::GetOperation(int Index) const
{
    KAV_ASSERT(false,
               QStringLiteral("TKavOperations.GetOperation: index %1 out of range").arg(Index));
    return nullptr;
}

IKavOperationPtr TKavEmptyOperations::FindByTableAndName(const TKavMetaData_Table *Table,
                                                         const QString &) const
{
    KAV_ASSERT(Table, "TKavOperations.FindByTableAndName: no table");
    return nullptr;
}

IKavOperationsPtr TKavEmptyOperations::GetOperationsFor(const IKavTableObjectIteratorPtr &,
                                                        const IKavTableObjectIteratorPtr &,
                                                        const TKavMetaData_Table *Table,
                                                        TKavOperationKind) const
{
    KAV_ASSERT(Table, "TKavOperations.GetOperationsFor: no table");
    return std::make_shared<TKavEmptyOperations>();
}

bool TKavEmptyOperationSystem::RegisterHandler(const QString &, const QString &,
                                               const QString &OperationName,
                                               const IKavOperationHandlerPtr &Handler)
{
    KAV_ASSERT(Handler, "TKavOperationSystem.RegisterHandler: no handler");
    DebugWindow().Warning(QStringLiteral("Fant ikke Operasjon med navn: ") + OperationName +
                          QStringLiteral(" (og riktig skjema og tabellnavn)"));
    return false;
}

void TKavEmptyOperationSystem::LoadFromDatabase(const IKAVDatabaseConnectionPtr &Connection,
                                                IKAVMetaData *MetaData, int ApplicationID)
{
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
    return std::make_shared<TKavEmptyOperationSystem>();
}

IKavReportsPtr KavCreateReports()
{
    return std::make_shared<TKavEmptyReports>();
}

IKavTreeViewSystemPtr KavTreeview_CreateTreeViewSystem(TKAVMetaData *MetaData)
{
    KAV_ASSERT(MetaData, "KavTreeview_CreateTreeViewSystem: no model");
    auto system = std::make_shared<TKavEmptyTreeViewSystem>();
    KavTreeview_SetTreeViewSystem(system);
    return system;
}

} // namespace kav
