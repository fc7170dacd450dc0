/*
 * Implements the object selector declared beside it. The constructor settles the services, cloning
 * the global meta controller's when none are given. Execute hands the selector and its own ID list
 * to the editor's modal select mode. The factory sets the table so that Execute's assertion holds.
 */
#include "Lib/Skjemasystem/RefTable/KAV_ObjectSelector.h"

#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"
#include "Platform/KavExceptions.h"

namespace kav {

TKAVObjectSelector::TKAVObjectSelector(IKavDBServicesPtr DBServices)
    : m_metaController(KavGlobalMetaController())
{
    // Null services make the selector depend on a global meta controller being installed; the
    // clone gives it a session of its own.
    if (!DBServices) {
        KAV_ASSERT(m_metaController, "TKAVObjectSelector.Create: no meta controller");
        DBServices = m_metaController->GetDBServices()->Clone();
    }
    m_dbServices = std::move(DBServices);
}

QStringList TKAVObjectSelector::ExtractSelectedIDs()
{
    // std::exchange returns the list and leaves the member empty, so the next Execute starts with
    // no IDs.
    return std::exchange(m_selectedIDs, QStringList());
}

bool TKAVObjectSelector::Execute()
{
    KAV_ASSERT(m_table, "TKAVObjectSelector.Execute: no table");
    return TfrmReferanseTabellRedigering::SelectObjects(*this, m_selectedIDs);
}

IKAVObjectSelectorPtr CreateKavObjectSelector(TKavMetaData_Table *Table,
                                              const IKavDBServicesPtr &DBServices)
{
    KAV_ASSERT(Table, "CreateKavObjectSelector: no table");
    auto selector = std::make_shared<TKAVObjectSelector>(DBServices);
    selector->SetTable(Table);
    return selector;
}

} // namespace kav
