/*
 * Runs a package's server calls on the session behind its database services. Those services must
 * be the session-wrapping DOA kind, and both steps assert that rather than fail quietly.
 */
#include "Lib/Media/KAV_ServerPackage.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

namespace kav {

PgSession &TKavServerPackage::SessionOf(const IKavDBServicesPtr &DBServices)
{
    // Null when the services are not the DOA kind, which the assert below stops.
    auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(DBServices);
    KAV_ASSERT(doa, QStringLiteral("Serverpakken trenger databasetjenester over en sesjon"));
    return doa->GetSession();
}

PgResult TKavServerPackage::Call(const ServerCall &Call) const
{
    KAV_ASSERT(m_dbServices, QStringLiteral("Serverpakken mangler databasetjenester"));
    return SessionOf(m_dbServices).call(Call);
}

} // namespace kav
