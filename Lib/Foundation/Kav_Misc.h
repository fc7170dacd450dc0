#pragma once

// Moving files and handing documents to the desktop.

#include <QString>

namespace kav {

// Moves a file (or renames a folder), copying and deleting across file
// systems; an existing target is replaced only when replaceExisting is set.
// On failure raises EKavError with "Noe gikk galt under flytting av fil fra: "
// source " til: " target, two line breaks and the system's error text.
void KavMoveFile(const QString &source, const QString &target, bool replaceExisting);

// Opens the document or address with the desktop's handler; a program is started.
void KavShellOpen(const QString &fileName);
// The same, with the file's own folder as working directory.
void KavShellOpenInFolder(const QString &fileName);

} // namespace kav
