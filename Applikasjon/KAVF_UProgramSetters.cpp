/*
 * Installs the shell's start-up setters first, then the module version check and the modules
 * dialog.
 */
#include "Applikasjon/KAVF_UProgramSetters.h"

#include "Applikasjon/KAVF_UApplicationUnits.h"
#include "Applikasjon/VersionDialog/KAVF_FDynamicVersionControl.h"
#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"

namespace kav {

void KavInstallProgramSetters()
{
    // Calling it again does nothing, because KavInstallStartupSetters returns once its installed
    // flag is set.
    KavInstallStartupSetters();
    KavInstallModuleVersionCheck();
    KavInstallModulesDialog();
}

} // namespace kav
