#pragma once

// A server package as the client calls it: routines of one schema, reached
// only through ServerCall on the session of the services it is given. The
// wrappers of the media packages derive from it; whoever holds one gives it
// the session to work on (SetDBServices) and may give it another later.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Platform/PgResult.h"

#include <QString>

namespace kav {

class PgSession;
class ServerCall;

class TKavServerPackage
{
public:
    TKavServerPackage() = default;
    explicit TKavServerPackage(IKavDBServicesPtr DBServices) : m_dbServices(std::move(DBServices))
    {}
    virtual ~TKavServerPackage() = default;
    TKavServerPackage(const TKavServerPackage &) = delete;
    TKavServerPackage &operator=(const TKavServerPackage &) = delete;

    void SetDBServices(IKavDBServicesPtr DBServices) { m_dbServices = std::move(DBServices); }
    const IKavDBServicesPtr &GetDBServices() const { return m_dbServices; }

    // Runs the call on the services' session (asserted set).
    PgResult Call(const ServerCall &Call) const;

    // The session behind database services (they must wrap one: asserted).
    static PgSession &SessionOf(const IKavDBServicesPtr &DBServices);

private:
    IKavDBServicesPtr m_dbServices;
};

} // namespace kav
