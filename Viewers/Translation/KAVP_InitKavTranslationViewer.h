#pragma once

// The translation viewer's module: one viewer class, TKAVTranslationViewer.

namespace kav {

class TKavViewerModule;

// Adds the module's viewer class to its package.
void KavInitTranslationViewerModule(TKavViewerModule &Module);

} // namespace kav
