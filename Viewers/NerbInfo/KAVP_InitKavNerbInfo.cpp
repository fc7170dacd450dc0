/*
 * Registers the photo-card viewer TframeNERBInfoFotoKort with the module as a dynamically loadable
 * object-viewer class.
 */
#include "Viewers/NerbInfo/KAVP_InitKavNerbInfo.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Viewers/NerbInfo/KAVV_NerbInfo_FotoKort.h"

namespace kav {

void KavInitNerbInfoModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(
        KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TframeNERBInfoFotoKort>()));
}

} // namespace kav
