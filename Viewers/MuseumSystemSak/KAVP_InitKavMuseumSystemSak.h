#pragma once

// The museum system-case viewer's module: one viewer class,
// TKAVV_MuseumSystemSak.

namespace kav {

class TKavViewerModule;

// Adds the module's viewer class to its package.
void KavInitMuseumSystemSakModule(TKavViewerModule &Module);

} // namespace kav
