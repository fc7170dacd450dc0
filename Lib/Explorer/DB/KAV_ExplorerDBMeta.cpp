/*
 * Bridges from the database explorer's entries to the meta controller. They give its loaded model,
 * its database services and its table icon lists, and open a table's search window on given rows.
 * A null controller gives an empty answer where one exists: nullptr for the model, an empty image
 * list for the icons. The services and the browse function assert the controller instead.
 */
#include "Lib/Explorer/DB/KAV_ExplorerDBMeta.h"

#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"
#include "Platform/KavExceptions.h"

namespace kav {

IKAVMetaDataPtr KavDBMetaDataOf(TKAV_MetaController *Controller)
{
    return Controller ? Controller->MetaData() : nullptr;
}

IKavDBServicesPtr KavDBServicesOf(TKAV_MetaController *Controller)
{
    // Unlike KavDBMetaDataOf, a null controller here is a broken precondition rather than an empty
    // answer.
    KAV_ASSERT(Controller, QStringLiteral("No meta controller"));
    return Controller->GetDBServices();
}

TKavImageList KavDBMetaTableImages(TKAV_MetaController *Controller, bool Large)
{
    if (!Controller)
        return {};
    // Small or large table icons, paired with the same overlay images for both sizes.
    return {Large ? Controller->GetMetaTableLargeImages() : Controller->GetMetaTableSmallImages(),
            Controller->GetMetaTableOverlayImages()};
}

void KavDBBrowseTableObjects(TKAV_MetaController *Controller, TKavMetaData_Table *Table,
                             const QStringList &ObjectIDs)
{
    KAV_ASSERT(Controller && Table, QStringLiteral("Assertion failure"));
    auto arguments = std::make_shared<TKavBrowseTableArguments>(Table, nullptr);
    Controller->BrowseTable(arguments);
    // The browser exists only when the opened window registered one in the arguments; otherwise
    // the window opens without the given ids shown.
    if (const IKAVObjectViewerBrowserPtr browser = arguments->GetObjectViewerBrowser())
        browser->BrowseObjects(ObjectIDs);
}

} // namespace kav
