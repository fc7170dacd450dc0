#pragma once

// The main object viewer's module: one viewer class, TKAVMorlend.

namespace kav {

class TKavViewerModule;

// Adds the module's viewer class to its package.
void KavInitMorlendModule(TKavViewerModule &Module);

} // namespace kav
