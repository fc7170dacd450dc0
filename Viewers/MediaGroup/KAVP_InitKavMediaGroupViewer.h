#pragma once

// The media-group module: its package holds the media-group frame's class,
// for the viewers that embed it. The module is not registered with the host
// as a viewer module of its own; the start-up of the media subsystem calls
// this function for it.

namespace kav {

class TKavViewerModule;

// Adds the media-group frame's class to the module's package.
void KavInitMediaGroupViewerModule(TKavViewerModule &Module);

} // namespace kav
