#pragma once

// The photo-card module (entry KAVNERBINFO.BPL): its package holds the
// photo-card viewer's class once that viewer is linked in.

namespace kav {

class TKavViewerModule;

void KavInitNerbInfoModule(TKavViewerModule &Module);

} // namespace kav
