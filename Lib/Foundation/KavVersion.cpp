#include "Lib/KavVersion.h"

namespace kav {

QString programVersion()
{
    return QStringLiteral(KAV_VERSION);
}

} // namespace kav
