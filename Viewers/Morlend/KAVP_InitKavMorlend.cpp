#include "Viewers/Morlend/KAVP_InitKavMorlend.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"

namespace kav {

void KavInitMorlendModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TKAVMorlend>()));
}

} // namespace kav
