#pragma once

// The bibliography module ("KAVBibliografi.bpl"): one viewer class,
// TBibliographyViewer.

namespace kav {

class TKavViewerModule;

// Adds the module's viewer class to its package.
void KavInitBibliografiModule(TKavViewerModule &Module);

} // namespace kav
