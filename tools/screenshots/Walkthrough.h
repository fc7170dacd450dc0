#pragma once

// The registrar's walk-through of the screenshot tool: the windows where a
// registrar's typing must reach the database, used in the main window as a
// registrar uses them (keys typed into the focused editor, buttons clicked
// by their text, questions answered), with a picture at the telling moment
// and, after each step, a read from a connection of its own that the work
// was saved. Every failure is said on stderr in one line starting
// "kav_screenshots: walk-through:".

class QDir;

namespace kav {
struct TKavProgram;
}

namespace kav::shots {

// Runs the steps on the demo database and ends by closing the main window
// with an edit open (its save question answered "Avbryt", then "Lagre").
// True when every step's work was found saved.
bool RegistrarWalkThrough(TKavProgram &Program, const QDir &Folder);

} // namespace kav::shots
