#pragma once

// File listing and the system's file errors, of the general library.

#include <QString>
#include <QStringList>

namespace kav {

// Adds to `list` (which is not cleared) the entries of `directory` matching
// `mask` (wildcards, any case; "*.*" matches every name), directories and
// hidden entries included, "." and ".." skipped, in name order. Without
// withExtension a name is cut before its first "."; with fullPath the
// directory and a delimiter go in front. Returns the number added; a missing
// directory adds nothing.
int L1ListFiles(const QString &directory, const QString &mask, bool fullPath, bool withExtension,
                QStringList &list);

// The system's own words for an errno value ("No space left on device"), for
// messages that say which file failed and why.
QString L1SystemErrorText(int error);

} // namespace kav
