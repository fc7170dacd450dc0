#pragma once

// Tells the saved-list entries what a drag object carries: the entries of an
// explorer drag, or the object ids of one table dragged from a window.

namespace kav {

// Installs the reader (KavSetDBDragSourceReader) once for the process; the
// program calls it at start-up, before the explorer shows the saved lists.
void KavInstallDBSelectionDragReader();

} // namespace kav
