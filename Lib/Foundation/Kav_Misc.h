#pragma once

// Moving files and handing documents to the desktop.

#include <QString>

namespace kav {

// Moves a file (or renames a folder), copying and deleting across file
// systems; an existing target is replaced only when replaceExisting is set.
// On failure raises EKavError with "Noe gikk galt under flytting av fil fra: "
// source " til: " target, two line breaks and the system's error text.
void KavMoveFile(const QString &source, const QString &target, bool replaceExisting);

// Opens the document or address with the desktop's handler; a program is
// started. False when nothing was opened: a local file that does not exist, a
// program that cannot be started, no handler for the address. The caller
// shows it (KavShellOpenFailedText).
[[nodiscard]] bool KavShellOpen(const QString &fileName);
// The same, with the file's own folder as working directory.
[[nodiscard]] bool KavShellOpenInFolder(const QString &fileName);
// What the user is told when KavShellOpen... answered false.
QString KavShellOpenFailedText(const QString &fileName);

} // namespace kav
