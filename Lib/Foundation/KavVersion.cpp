/*
 * Gives the KAV_VERSION string fixed at build time as a QString.
 */
#include "Lib/Foundation/KavVersion.h"

namespace kav {

QString programVersion()
{
    return QStringLiteral(KAV_VERSION);
}

} // namespace kav
