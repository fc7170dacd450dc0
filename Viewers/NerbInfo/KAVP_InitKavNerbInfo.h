#pragma once

// The photo-card module (entry KAVNERBINFO.BPL): its package holds the
// photo-card viewer's class.

namespace kav {

class TKavViewerModule;

void KavInitNerbInfoModule(TKavViewerModule &Module);

} // namespace kav
