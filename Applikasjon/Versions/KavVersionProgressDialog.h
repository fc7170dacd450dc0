#pragma once

#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"

namespace kav {

// Shows a download's progress in the program's progress dialog (no cancel
// button): caption "Oppgraderer [name]", the kilobytes written, hidden when
// the download has ended.
TKavVersionProgress KavVersionProgressDialog();

} // namespace kav
