#pragma once

#include "Lib/DBServices/KAV_DBServices.h"

#include <QString>

namespace kav {

// The information page (HTML) the server holds for an object type (a meta
// table's id) in an application on a platform. Each call runs on the session
// of the services given.
bool KavHasApplicationInfo(const IKavDBServicesPtr &DBServices, int ObjectType, int ApplicationID,
                           int PlatformID);
// The page; empty when there is none.
QString KavGetApplicationInfo(const IKavDBServicesPtr &DBServices, int ObjectType,
                              int ApplicationID, int PlatformID);

} // namespace kav
