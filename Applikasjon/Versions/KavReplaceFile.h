#pragma once

#include <QString>

namespace kav {

// Puts `source` in the place of `target` so that the target never goes
// missing: with keepBackup the old target is first kept as target + ".bak" (a
// hard link, replacing an older backup); then the source (which must lie in
// the target's folder) is synced, given the old target's mode and renamed
// over the target in one rename(2), and the folder is synced. False when the
// source does not exist or a step fails; `error` then says why, and the
// target is as it was.
bool KavReplaceFile(const QString &source, const QString &target, bool keepBackup,
                    QString *error = nullptr);

// Syncs a folder's entries to disk (after a rename in it). False on failure.
bool KavSyncFolder(const QString &folder);

} // namespace kav
