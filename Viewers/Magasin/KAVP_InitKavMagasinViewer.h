#pragma once

// The storage module: one viewer class, TKAVMagasinViewer.

namespace kav {

class TKavViewerModule;

// Adds the module's viewer class to its package.
void KavInitMagasinViewerModule(TKavViewerModule &Module);

} // namespace kav
