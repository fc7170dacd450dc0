// The load run's model of what the database may hold after it: a breach it
// misses lets a lost or doubled write pass, a breach it invents fails a run
// the server came through.

#include "tools/load/LoadModel.h"

#include <gtest/gtest.h>

using namespace kav::load;

namespace {

// Every list operation and every expected member is keyed by this one list id, so the cases differ
// only in member ids.
constexpr qint64 kList = 7;

Record listOp(bool add, std::vector<qint64> ids, Outcome outcome)
{
    Record r;
    r.kind = Kind::ListShared;
    r.listId = kList;
    r.add = add;
    r.ids = std::move(ids);
    r.outcome = outcome;
    return r;
}

// The commit start and end times, in milliseconds, are what decide which writes may have committed
// last.
Record write(QString value, Outcome outcome, double commitStart, double commitEnd)
{
    Record r;
    r.kind = Kind::Number;
    r.value = std::move(value);
    r.outcome = outcome;
    r.commitStartMs = commitStart;
    r.commitEndMs = commitEnd;
    return r;
}

// Maps each id to the number of rows found for it, so a count of 2 stands for a doubled member and
// a missing id for a lost one.
ListMembers members(std::initializer_list<std::pair<qint64, int>> ids)
{
    ListMembers m;
    for (const auto &[id, n] : ids)
        m[{kList, id}] = n;
    return m;
}

} // namespace

TEST(LoadModel, ListMembersAgainstTheLog)
{
    struct Case
    {
        const char *what;
        std::vector<Record> log;
        ListMembers found;
        int breaches;
    };
    // An in-doubt operation is accepted when done whole or not at all, but half done it is one
    // breach. In the case with a remove of ids 1 and 2 in doubt and nothing found, id 2 was never
    // added, so its absence proves nothing and the count stays 0.
    const Case cases[] = {
        {"added and committed, there",
         {listOp(true, {1, 2}, Outcome::Ok)},
         members({{1, 1}, {2, 1}}),
         0},
        {"added and committed, one lost",
         {listOp(true, {1, 2}, Outcome::Ok)},
         members({{1, 1}}),
         1},
        {"there twice", {listOp(true, {1}, Outcome::Ok)}, members({{1, 2}}), 1},
        {"nobody added it", {}, members({{3, 1}}), 1},
        {"added, then removed: gone",
         {listOp(true, {1}, Outcome::Ok), listOp(false, {1}, Outcome::Ok)},
         members({}),
         0},
        {"added, then removed: still there",
         {listOp(true, {1}, Outcome::Ok), listOp(false, {1}, Outcome::Ok)},
         members({{1, 1}}),
         1},
        {"a failed add leaves nothing", {listOp(true, {1}, Outcome::Lost)}, members({{1, 1}}), 1},
        {"an add in doubt, done",
         {listOp(true, {1, 2}, Outcome::InDoubt)},
         members({{1, 1}, {2, 1}}),
         0},
        {"an add in doubt, not done", {listOp(true, {1, 2}, Outcome::InDoubt)}, members({}), 0},
        {"an add in doubt, half done",
         {listOp(true, {1, 2}, Outcome::InDoubt)},
         members({{1, 1}}),
         1},
        {"a remove in doubt, half done, the other id there before it anyway",
         {listOp(true, {1}, Outcome::Ok), listOp(false, {1, 2}, Outcome::InDoubt)},
         members({}),
         0},
        {"a remove in doubt, half done",
         {listOp(true, {1, 2}, Outcome::Ok), listOp(false, {1, 2}, Outcome::InDoubt)},
         members({{2, 1}}),
         1},
    };
    // SCOPED_TRACE names the failing case, and the breaches that were found are printed with the
    // mismatch.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList b = listBreaches(c.log, c.found);
        EXPECT_EQ(b.size(), c.breaches) << b.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(LoadModel, TheValueOfTheLastCommittedWrite)
{
    // The value held before the run stays possible only while no write surely committed, as in the
    // first and last cases.
    const QSet<QString> before{QStringLiteral("MO-1")};
    struct Case
    {
        const char *what;
        std::vector<Record> writes;
        QSet<QString> may;
    };
    // Worked cases: A commits over 1 to 5 and B over 4 to 6, so either may end last. An in-doubt B
    // over 2 to 9 outlasts A's commit, which ends at 6, so B may be last. An in-doubt B that ends
    // at 2 precedes A's start at 5, so only A remains.
    const Case cases[] = {
        {"nothing committed", {write("A", Outcome::Lost, 1, 0)}, before},
        {"the last committed",
         {write("A", Outcome::Ok, 1, 2), write("B", Outcome::Ok, 5, 6)},
         {"B"}},
        {"commits that overlapped",
         {write("A", Outcome::Ok, 1, 5), write("B", Outcome::Ok, 4, 6)},
         {"A", "B"}},
        {"in doubt until after the last commit",
         {write("A", Outcome::Ok, 5, 6), write("B", Outcome::InDoubt, 2, 9)},
         {"A", "B"}},
        {"in doubt, over before the last commit",
         {write("B", Outcome::InDoubt, 1, 2), write("A", Outcome::Ok, 5, 6)},
         {"A"}},
        {"only in doubt", {write("B", Outcome::InDoubt, 1, 2)}, {"MO-1", "B"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only writes that applied() accepts reach possibleValues, which then takes them by
        // pointer into c.writes.
        std::vector<const Record *> writes;
        for (const Record &r : c.writes)
            if (applied(r))
                writes.push_back(&r);
        EXPECT_EQ(possibleValues(writes, before), c.may);
    }
}
