/*
 * Registers the media-group frame's class with the module's package, wrapped for dynamic loading,
 * so the viewers that embed it can create it.
 */
#include "Viewers/MediaGroup/KAVP_InitKavMediaGroupViewer.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"

namespace kav {

void KavInitMediaGroupViewerModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(
        KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TfraMediaGruppeEnhet_Enkel>()));
}

} // namespace kav
