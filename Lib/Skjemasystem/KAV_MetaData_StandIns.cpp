// The services a model owns beside its tables, in the form they have until
// the operations framework, the report catalogue and the tree-view system
// are in place: each loads nothing, so a model builds and answers without
// operations, reports and node types. Each factory below is replaced by the
// real service's own.

#include "Lib/KavExceptions.h"
#include "Lib/Skjemasystem/KAV_MetaData.h"
#include "Lib/Skjemasystem/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/KAV_Reports.h"
#include "Lib/Skjemasystem/KAV_Treeview.h"

namespace kav {

namespace {

class TKavEmptyOperationSystem : public IKavOperationSystem
{
public:
    void LoadFromDatabase(const IKAVDatabaseConnectionPtr &Connection, IKAVMetaData *MetaData,
                          int ApplicationID) override
    {
        KAV_ASSERT(Connection, "TKavOperationSystem.LoadFromDatabase: no connection");
        KAV_ASSERT(MetaData, "TKavOperationSystem.LoadFromDatabase: no model");
        Q_UNUSED(ApplicationID);
    }
};

class TKavEmptyReports : public IKavReports
{
public:
    void Initialize(const IKavDBServicesPtr &DBServices) override
    {
        KAV_ASSERT(DBServices, "TKavReports.Initialize: no database services");
    }
};

class TKavEmptyTreeViewSystem : public IKavTreeViewSystem
{
public:
    void LoadNodeTypes(const IKavDBServicesPtr &DBServices) override
    {
        KAV_ASSERT(DBServices, "TKavTreeViewSystem.LoadNodeTypes: no database services");
    }
};

} // namespace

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
