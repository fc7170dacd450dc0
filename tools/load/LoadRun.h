#pragma once

// What the load harness's parts share: the run's settings, the log of every
// operation the clients ran, and the pools of rows the flows work on.

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kav::load {

using Clock = std::chrono::steady_clock;

// The operation kinds, in the order the report lists them.
enum class Kind {
    Search,      // a search in the revision view through a held cursor
    NumberFind,  // a number search (one museum number)
    ListOwn,     // members added to or removed from the client's own list
    ListShared,  // the same on the list every client writes
    LockFlag,    // the object's lock flag set with its row taken NOWAIT
    Attribute,   // an attribute of the revision saved against the value read
    Number,      // the museum number edited through the number-edit chain
    MoveObject,  // an object moved onto a box, from the place the user saw
    MovePlace,   // a box moved onto a shelf or into another box
    Upload,      // a photo uploaded in blocks onto a new card of the photo archive
    Merge,       // objects merged into one, or one split into two, with new numbers
    Label,       // a label printed: the item's barcode, made the first time
    ReaderWrite, // a reader's write, which the server must refuse
    Count
};
const char *kindName(Kind kind);
bool kindFromName(const std::string &name, Kind &out);

// How an operation ended.
enum class Outcome {
    Ok,        // done (and committed when it wrote)
    Refused,   // the server refused it as the flow expects (lock, moved meanwhile, ...)
    Lost,      // the connection went (a fault): the work is lost, the client starts over
    InDoubt,   // the answer to its COMMIT was lost: the work is whole or absent
    Unexpected // anything else: fails the run
};
const char *outcomeName(Outcome outcome);

struct Options
{
    int clients = 8;
    int readers = -1; // -1: a tenth of the clients, at least one
    int seconds = 30;
    std::map<Kind, int> weights;
    int maxHoldMs = 400; // how long a flow that looks before saving keeps its transaction
    // Faults: kill a client's backend every killEvery seconds (0: never) or
    // `kills` times spread over the run; restart the server in each mode
    // named (fast, immediate) once; take every free connection slot once.
    int killEvery = 0;
    int kills = 0;
    QStringList restarts;
    bool exhaustSlots = false;
    // A folder on a small filesystem of its own: a tablespace there holds the
    // tables the writers fill most, and the filesystem is filled up once
    // (empty: no such fault).
    QString fillDir;
    QString restartCommand;   // run with the mode as its last argument
    QString afterLoadCommand; // run when the clients have stopped, before the check
    QString logPath;
    QString reportPath;
    unsigned seed = 0;
};

// One operation of one client, as the log keeps it.
struct Record
{
    int client = 0;
    Kind kind = Kind::Search;
    Outcome outcome = Outcome::Ok;
    double startMs = 0;   // since the run began
    double latencyMs = 0; // time spent on the server (a user's look excluded)
    double commitStartMs = 0, commitEndMs = 0;
    QString sqlState;
    QString message;
    // What the operation changed, for the model the log is checked against.
    qint64 listId = 0;
    bool add = false;
    std::vector<qint64> ids;
    qint64 objectId = 0;
    QString value;               // the number, the attribute value, the place id
    qint64 itemId = 0;           // the attribute id, the moved place, the media file
    std::vector<qint64> created; // the objects a merge or split made
    qint64 length = 0;           // an upload's bytes and their MD5
    QString checksum;
};

class Log
{
public:
    void add(Record r);
    std::vector<Record> records() const;
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
};

// The rows the flows work on, read once before the clients start.
struct Pools
{
    std::vector<qint64> objects;    // current objects (members for lists, searches)
    std::vector<qint64> hotObjects; // a few, so that edits meet each other
    std::vector<qint64> numberObjects;
    std::vector<qint64> moveObjects;
    std::vector<qint64> boxes;        // boxes that move and receive objects
    std::vector<qint64> mergeObjects; // merged and split (and so ended), nothing else
    std::vector<qint64> shelves;
    std::vector<QString> searchPrefixes;
    std::map<qint64, QString> originalNumber; // numberObjects' numbers before the run
    std::map<qint64, qint64> originalPlace;   // moveObjects' and boxes' places before
    std::vector<qint64> ownLists;             // one per client
    qint64 sharedList = 0;
    int tableId = 101; // the revision view's table in the list package
    QString runTag;    // marks this run's numbers and values
};

// When each client last came through an operation with a proper answer from
// the server, so the fault thread can tell that every client has recovered.
struct Liveness
{
    explicit Liveness(int clients) : lastAnswer(clients) {}
    std::vector<std::atomic<std::int64_t>> lastAnswer; // Clock ticks of the start of the op
    bool allAnsweredSince(Clock::time_point t) const;

    // While the tablespace's filesystem is full (Clock ticks; `fullUntil`
    // is the largest tick while it lasts): "disk full" is then what a write
    // into it must get, and reads must go on.
    std::atomic<std::int64_t> fullSince{0};
    std::atomic<std::int64_t> fullUntil{0};
    std::atomic<int> writesRefusedFull{0};
    std::atomic<int> readsWhileFull{0};
    bool fullDuring(Clock::time_point start, Clock::time_point end) const;
    bool fullNow() const;
};

double msSince(Clock::time_point start, Clock::time_point t);

} // namespace kav::load
