#pragma once

// The widget side of drops on the database explorer's entries: reads the
// table rows that a drag object of the form system carries.

namespace kav {

// Installs the readers of table-row drag objects (TKavTableObjectsDragObject
// and its kinds) and of explorer drags for the database entries. Called once by the program (and by
// tests) before the explorer takes drops.
void KavInstallDBExplorerDropReaders();

} // namespace kav
