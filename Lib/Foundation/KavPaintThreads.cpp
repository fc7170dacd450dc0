/*
 * Caps Qt's global thread pool at kPaintHelperThreads threads.
 */
#include "Lib/Foundation/KavPaintThreads.h"

#include <QThreadPool>

namespace kav {

void KavLimitPaintHelperThreads()
{
    QThreadPool::globalInstance()->setMaxThreadCount(kPaintHelperThreads);
}

} // namespace kav
