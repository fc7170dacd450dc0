#pragma once

// The generic viewer's module: one viewer class, TKavGenericViewer.

namespace kav {

class TKavViewerModule;

// Adds the module's viewer class to its package.
void KavInitGenericViewerModule(TKavViewerModule &Module);

} // namespace kav
