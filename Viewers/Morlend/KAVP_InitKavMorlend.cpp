#include "Viewers/Morlend/KAVP_InitKavMorlend.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/Operasjoner/OverstyrSokIKolonner.h"

namespace kav {

void KavInitMorlendModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TKAVMorlend>()));
    // The revision view's search by storage place levels; only once the query
    // system has started, and only once.
    KavRegisterMagasinRevSearch();
}

} // namespace kav
