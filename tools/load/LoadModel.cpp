/*
 * Replays a run's log as a model of what the database may hold, and compares what was read back
 * against it. Operations whose commit answer was lost count as applied but uncertain, so the model
 * keeps every state they leave possible rather than one. A row's possible values come from the
 * commit windows of its writes. Each list member carries a set of possible presence states,
 * updated in log order. The members read back must fall inside those sets, and an in-doubt
 * operation that was last on all its ids must show all or none of its effect.
 */
#include "LoadModel.h"

#include <set>

namespace kav::load {

// Formats the ids as a brace-delimited list with no spaces: {3, 7} gives "{3,7}", and an empty
// vector gives "{}".
QString idArrayText(const std::vector<qint64> &ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

bool applied(const Record &r)
{
    // Refused, Lost and Unexpected operations are treated as having changed nothing.
    return r.outcome == Outcome::Ok || r.outcome == Outcome::InDoubt;
}

QSet<QString> possibleValues(const std::vector<const Record *> &writes, const QSet<QString> &before)
{
    // Picks the committed write that finished last; on equal commitEndMs the earlier one in the
    // vector wins, because the comparison is strict.
    const Record *last = nullptr;
    for (const Record *w : writes)
        if (w->outcome == Outcome::Ok && (!last || w->commitEndMs > last->commitEndMs))
            last = w;
    QSet<QString> out;
    if (!last)
        out = before;
    else
        out.insert(last->value);
    // A write stays possible if its commit ended no earlier than the last write's commit began. If
    // the last write committed 100–120 ms, a write committed 90–105 ms is kept and one committed
    // 50–80 ms is dropped. With no committed write, every write passed in is added to `before`.
    for (const Record *w : writes)
        if (w != last && (!last || w->commitEndMs >= last->commitStartMs))
            out.insert(w->value);
    return out;
}

QStringList listBreaches(const std::vector<Record> &log, const ListMembers &members)
{
    QStringList breaches;
    // `members` counts the rows read back per (list, member). More than one row is a breach in
    // itself.
    for (const auto &[key, n] : members)
        if (n > 1)
            breaches << QStringLiteral("list %1: member %2 is there %3 times")
                            .arg(key.first)
                            .arg(key.second)
                            .arg(n);
    // Possible states (present or not) per member, in the log's order (one
    // client writes a given id of a list, so its order is the log's).
    std::map<std::pair<qint64, qint64>, std::set<bool>> states;
    // Index in `log` of the last applied operation on each (list, member), used below to decide
    // which in-doubt operations can be judged.
    std::map<std::pair<qint64, qint64>, std::size_t> lastOp;
    std::map<std::size_t, std::map<qint64, std::set<bool>>>
        before; // in-doubt op: states without it
    for (std::size_t i = 0; i < log.size(); ++i) {
        const Record &rec = log[i];
        if ((rec.kind != Kind::ListOwn && rec.kind != Kind::ListShared) || !applied(rec))
            continue;
        for (qint64 id : rec.ids) {
            // A member seen for the first time starts as {absent}, because lists are empty at the
            // start of the run.
            auto &s = states.try_emplace({rec.listId, id}, std::set<bool>{false}).first->second;
            if (rec.outcome == Outcome::InDoubt) {
                // Keeps the states this in-doubt operation found, so the later check can tell
                // whether a member's presence needed the operation. The operation itself only
                // widens the set.
                before[i][id] = s;
                s.insert(rec.add);
            } else {
                // A committed operation settles the member to exactly what it did.
                s = {rec.add};
            }
            lastOp[{rec.listId, id}] = i;
        }
    }
    // A member read back that no applied operation touched has no entry in `states`.
    for (const auto &[key, count] : members)
        if (!states.count(key))
            breaches << QStringLiteral("list %1: member %2 that no operation added")
                            .arg(key.first)
                            .arg(key.second);
    for (const auto &[key, s] : states) {
        const bool present = members.count(key) > 0;
        // The observed presence must be one the log leaves possible: states {absent} with the
        // member present is a breach.
        if (!s.count(present))
            breaches << QStringLiteral("list %1: member %2 is %3, the log says it is %4")
                            .arg(key.first)
                            .arg(key.second)
                            .arg(present ? QStringLiteral("there") : QStringLiteral("missing"),
                                 present ? QStringLiteral("out") : QStringLiteral("in"));
    }
    // Whole or absent: an in-doubt operation that was the last on each of
    // its ids either took effect on all of them or on none.
    for (const auto &[i, prior] : before) {
        const Record &rec = log[i];
        // Only an operation that was last on every one of its ids can be judged, since a later
        // operation would overwrite its effect on that id.
        bool last = true;
        for (qint64 id : rec.ids)
            last = last && lastOp[{rec.listId, id}] == i;
        if (!last)
            continue;
        bool someNeedIt = false, someMissIt = false;
        for (qint64 id : rec.ids) {
            const bool present = members.count({rec.listId, id}) > 0;
            // For an add in doubt on ids 1 and 2, both previously {absent}: if 1 is present (it
            // needed the operation) and 2 is absent (it missed it), the operation took effect on
            // only part of its ids. `prior.at(id)` exists, because every id of the operation was
            // recorded when it was replayed.
            if (present != rec.add)
                someMissIt = true;
            else if (!prior.at(id).count(present))
                someNeedIt = true;
        }
        if (someNeedIt && someMissIt)
            breaches << QStringLiteral("list %1: an operation whose commit answer was lost "
                                       "took effect on only some of its ids (%2)")
                            .arg(rec.listId)
                            .arg(idArrayText(rec.ids));
    }
    return breaches;
}

} // namespace kav::load
