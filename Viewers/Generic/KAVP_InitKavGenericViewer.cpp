/*
 * Registers the generic viewer's frame class with the module's package, wrapped for the host's
 * dynamic viewer loading.
 */
#include "Viewers/Generic/KAVP_InitKavGenericViewer.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/Generic/KAVV_GenericViewer.h"

namespace kav {

void KavInitGenericViewerModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(
        KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TKavGenericViewer>()));
}

} // namespace kav
