#pragma once

// What the database explorer's entries ask of the meta controller.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

#include <QImage>
#include <QList>
#include <QStringList>

namespace kav {

class TKAV_MetaController;

// The loaded model; nullptr without controller or model.
IKAVMetaDataPtr KavDBMetaDataOf(TKAV_MetaController *Controller);
// The model's database services (controller asserted).
IKavDBServicesPtr KavDBServicesOf(TKAV_MetaController *Controller);
// The shared table icons, 16 x 16 or (Large) 32 x 32, with the controller's
// overlays; empty without controller.
TKavImageList KavDBMetaTableImages(TKAV_MetaController *Controller, bool Large);
// Opens the search window of the table (arguments without services) and,
// when the window registers a browser, shows exactly these objects in it.
void KavDBBrowseTableObjects(TKAV_MetaController *Controller, TKavMetaData_Table *Table,
                             const QStringList &ObjectIDs);

} // namespace kav
