#pragma once

// The log of a run replayed as a model of what the database may hold after
// it: pure functions of the log and of what was read back, so that the rules
// are tested on their own.

#include "LoadRun.h"

#include <QSet>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

namespace kav::load {

// Ids as a PostgreSQL array literal ("{1,2,3}"), as the client binds them.
QString idArrayText(const std::vector<qint64> &ids);

// Whether the operation may have taken effect: committed, or its commit
// answer lost.
bool applied(const Record &r);

// What a row may hold after the run, from the writes the log has of it: the
// value of the last committed write, or of a write whose commit may have
// come after it (its commit overlapped or followed); with no committed
// write, the value before the run or that of a write whose answer was lost.
QSet<QString> possibleValues(const std::vector<const Record *> &writes,
                             const QSet<QString> &before);

// The run's lists (list id, member id -> its rows) against the log, lists
// empty at the start: a member there once, only if an operation put it
// there, present or absent as the operations leave possible in the log's
// order (one client writes a given id of a list, so its order is the log's),
// and an operation whose commit answer was lost, when it was the last on
// each of its ids, whole or absent over them. One line per breach.
using ListMembers = std::map<std::pair<qint64, qint64>, int>;
QStringList listBreaches(const std::vector<Record> &log, const ListMembers &members);

} // namespace kav::load
