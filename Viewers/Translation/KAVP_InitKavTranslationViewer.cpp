/*
 * Registers the translation viewer: TKAVTranslationViewer is wrapped as an object-viewer frame
 * class, made dynamically loadable and added to Module.
 */
#include "Viewers/Translation/KAVP_InitKavTranslationViewer.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/Translation/KAVV_FrameKAVTranslationViewer.h"

namespace kav {

void KavInitTranslationViewerModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(
        KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TKAVTranslationViewer>()));
}

} // namespace kav
