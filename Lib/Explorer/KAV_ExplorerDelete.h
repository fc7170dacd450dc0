#pragma once

// Deleting entries of the explorer as the user's "Slett" command does it: one
// question for the whole command, naming the entries, and only then the
// deletes. Database entries are deleted on the server for good, so the
// explorer window, the tree navigator and the main window all go through here;
// TKavDirectoryController::DeleteObject itself never asks.

#include "Lib/Explorer/KAV_Explorer.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kav {

// How many names the question lists before it counts the rest.
inline constexpr int kavDeleteQuestionNamesShown = 5;

// The question for entries of these names:
//   one:            "Slett 'A'?"
//   a few:          "Slett 'A', 'B' og 'C'?"
//   more than five: "Slett 'A', 'B', 'C', 'D', 'E' og 7 andre?"
QString KavDeleteQuestionText(const QStringList &names);

// Asks once whether the entries shall be deleted (buttons "Slett" and
// "Avbryt"); true for "Slett". No entries: false without a question.
bool KavConfirmDeleteObjects(const QList<TKavDirectoryContentObject *> &objects);

// Asks once, then deletes every entry that still exists through the
// controller, in the given order (an entry freed by an earlier delete, such as
// one inside a deleted directory, is skipped). Answers how many were deleted;
// 0 when the user chose "Avbryt". Errors of a delete propagate (the entries
// deleted before it stay deleted).
int KavDeleteObjectsAsked(TKavDirectoryController *controller,
                          const QList<TKavDirectoryContentObject *> &objects);

} // namespace kav
