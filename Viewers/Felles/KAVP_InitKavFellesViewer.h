#pragma once

// The common viewer module: one viewer class, TKavViewHTML.

namespace kav {

class TKavViewerModule;

// Adds the module's viewer class to its package.
void KavInitFellesViewerModule(TKavViewerModule &Module);

} // namespace kav
