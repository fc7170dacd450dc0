/*
 * Runs the job's stored SQL once on the services of the argument passed to Execute; errors from
 * ExecSQL pass to the caller.
 */
#include "Lib/Services/KAV_BackgroundThread.h"

#include "Platform/KavExceptions.h"

namespace kav {

void TKavDBSimpleBackgroundThread::Execute(IKavDBBackgroundThreadArgument &argument)
{
    const IKavDBServicesPtr services = argument.GetDBServices();
    KAV_ASSERT(services, "TKavDBSimpleBackgroundThread.Execute: no database services");
    services->ExecSQL(SqlStatement(SQL, QStringLiteral("TKavDBSimpleBackgroundThread.Execute")),
                      false);
}

} // namespace kav
