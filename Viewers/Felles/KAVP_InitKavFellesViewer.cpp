/*
 * Registers the HTML viewer frame, wrapped for dynamic loading, as this module's only viewer
 * class.
 */
#include "Viewers/Felles/KAVP_InitKavFellesViewer.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/Felles/Fra_ViewHTML.h"

namespace kav {

void KavInitFellesViewerModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(
        KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TKavViewHTML>()));
}

} // namespace kav
