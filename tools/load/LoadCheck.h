#pragma once

#include "LoadRun.h"

namespace kav {
class PgSession;
}

namespace kav::load {

// The rules the database must keep after a run, checked against the log and
// the database on the superuser's session: the list members the log says
// were committed (a commit whose answer was lost counts whole or not at all),
// the numbers, places and values last committed, no session or lock left,
// and the collection's own invariant routine. Answers one line per breach.
QStringList checkAfterRun(PgSession &admin, const Pools &pools, const std::vector<Record> &log);

} // namespace kav::load
