/*
 * Registers the system-case viewer, wrapped as an object-viewer frame and made loadable, with the
 * module.
 */
#include "Viewers/MuseumSystemSak/KAVP_InitKavMuseumSystemSak.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/MuseumSystemSak/KAVV_MuseumSystemSak.h"

namespace kav {

void KavInitMuseumSystemSakModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(
        KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TKAVV_MuseumSystemSak>()));
}

} // namespace kav
