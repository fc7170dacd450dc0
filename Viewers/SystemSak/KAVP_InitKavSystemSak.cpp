/*
 * Registers the system-case viewer with a module by wrapping TKAVV_SystemSak as an object-viewer
 * frame class inside a dynamically loadable viewer class.
 */
#include "Viewers/SystemSak/KAVP_InitKavSystemSak.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/SystemSak/KAVV_SystemSak.h"

namespace kav {

void KavInitSystemSakModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(
        KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TKAVV_SystemSak>()));
}

} // namespace kav
