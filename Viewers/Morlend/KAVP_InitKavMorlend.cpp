#include "Viewers/Morlend/KAVP_InitKavMorlend.h"

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Lib/Skjemasystem/Viewer/Fra_ObjectViewer.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"
#include "Viewers/Morlend/KAVV_FrameKAVMorlend.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Operasjoner/OverstyrSokIKolonner.h"
#include "Viewers/Morlend/Windows/tilveksten.h"

namespace kav {

void KavInitMorlendModule(TKavViewerModule &Module)
{
    Module.RegisterViewerClass(KavDynamicLoadViewerClass(KavObjectViewerFrameClass<TKAVMorlend>()));
    // The revision view's search by storage place levels; only once the query
    // system has started, and only once.
    KavRegisterMagasinRevSearch();
    // The museum-number dialog shows old numbers in an accession window of
    // its own.
    KavMorlendAccessionOpener() = [](QWidget *Owner, const IKavDBServicesPtr &Services,
                                     const QString &Number) {
        TFrm_tilveksten::ShowFor(
            Owner, Services,
            AccessionAddress(AccessionServerAddress(), Number, AccessionCase::Keep)
                .toString(QUrl::FullyEncoded));
    };
}

} // namespace kav
