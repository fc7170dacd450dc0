#include "Viewers/NerbInfo/KAVP_InitKavNerbInfo.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"

namespace kav {

void KavInitNerbInfoModule(TKavViewerModule &Module)
{
    // The viewer frame of the cards is not linked in yet: the package has no
    // class, so its registry rows are never chosen and the cards open in the
    // generic viewer, which the registry also names for them.
    (void)Module;
}

} // namespace kav
