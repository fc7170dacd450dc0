#pragma once

// The general system-case viewer's module: one viewer class, TKAVV_SystemSak.

namespace kav {

class TKavViewerModule;

// Adds the module's viewer class to its package.
void KavInitSystemSakModule(TKavViewerModule &Module);

} // namespace kav
