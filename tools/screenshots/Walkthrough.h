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
struct LogonData;
struct TKavProgram;
} // namespace kav

namespace kav::shots {

// Runs the steps on the demo database and ends by closing the main window
// with an edit open (its save question answered "Avbryt", then "Lagre").
// True when every step's work was found saved.
bool RegistrarWalkThrough(TKavProgram &Program, const QDir &Folder);

// Then, as the museum's administrator would, makes a user with the editing
// role alone ("Kan redigere gjenstander i magasinet") on the registrar's
// database, starts the program as him and looks at what the object viewer
// offers him; the database administrator (the libpq environment's user)
// drops him at the end. True when the viewer offered what his roles allow.
bool EditingRoleWalkThrough(const LogonData &Registrar, const QDir &Folder);

} // namespace kav::shots
