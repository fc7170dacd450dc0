#include "Applikasjon/KAVF_DMain.h"
#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"

namespace kav {

void KavInstallModuleVersionCheck()
{
    KavSetStartupVersionCheck(
        [](TKAVFdmMain &dataModule) { KavRunStartupVersionCheck(dataModule.MainSession()); });
}

} // namespace kav
