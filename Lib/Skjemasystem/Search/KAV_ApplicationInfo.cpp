/*
 * Reads the information page for an object type, application and platform from the server package
 * kav_application_info. Both public functions go through callInfo, which needs services that carry
 * a database session. They run a named routine with the three ids and read its "result" out value:
 * a nonzero integer from has_info, the HTML text from get_info.
 */
#include "Lib/Skjemasystem/Search/KAV_ApplicationInfo.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgResult.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

namespace kav {

namespace {

const QString kPackage = QStringLiteral("kav_application_info");

QVariant callInfo(const IKavDBServicesPtr &DBServices, const QString &Routine, int ObjectType,
                  int ApplicationID, int PlatformID)
{
    KAV_ASSERT(DBServices, "KavApplicationInfo: no services");
    // Only services that expose a session can make the call; with any other kind of services the
    // assertion below fails.
    auto *services = dynamic_cast<IKavOracleDOADBServices *>(DBServices.get());
    KAV_ASSERT(services, "KavApplicationInfo: the services have no session");
    ServerCall call(kPackage, Routine, QStringLiteral("KAV_APPLICATION_INFO.") + Routine);
    call.arg(QStringLiteral("i_object_type"), ObjectType)
        .arg(QStringLiteral("i_application_id"), ApplicationID)
        .arg(QStringLiteral("i_platform_id"), PlatformID);
    // The call runs synchronously on the services' own session, and "result" is the routine's out
    // parameter.
    return services->GetSession().call(call).outValue(QStringLiteral("result"));
}

} // namespace

bool KavHasApplicationInfo(const IKavDBServicesPtr &DBServices, int ObjectType, int ApplicationID,
                           int PlatformID)
{
    // Any nonzero result counts as having a page; a null or non-numeric result converts to 0,
    // which means no page.
    return callInfo(DBServices, QStringLiteral("has_info"), ObjectType, ApplicationID, PlatformID)
               .toInt() != 0;
}

QString KavGetApplicationInfo(const IKavDBServicesPtr &DBServices, int ObjectType,
                              int ApplicationID, int PlatformID)
{
    return callInfo(DBServices, QStringLiteral("get_info"), ObjectType, ApplicationID, PlatformID)
        .toString();
}

} // namespace kav
