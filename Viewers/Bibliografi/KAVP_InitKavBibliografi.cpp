/*
 * Registers the bibliography viewer class with the module, wrapped as a dynamically loadable
 * object-viewer frame class.
 */
#include "Viewers/Bibliografi/KAVP_InitKavBibliografi.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/Bibliografi/Fra_Bibliografi.h"

namespace kav {

void KavInitBibliografiModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(
        KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TBibliographyViewer>()));
}

} // namespace kav
