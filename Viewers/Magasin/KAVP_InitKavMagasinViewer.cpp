/*
 * Registers the storage viewer's frame class with the module's package, wrapped for the host's
 * dynamic viewer loading.
 */
#include "Viewers/Magasin/KAVP_InitKavMagasinViewer.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/Magasin/KAVV_MagasinViewer.h"

namespace kav {

void KavInitMagasinViewerModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(
        KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TKAVMagasinViewer>()));
}

} // namespace kav
