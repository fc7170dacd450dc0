// kav_load: many registrars at once against one database, with faults on
// request, and the database checked afterwards against what the clients did.
// Each client is its own session as a demo user sending the client's own
// statements with the client's transaction boundaries (LoadFlows.cpp). The
// libpq environment (PGHOST, PGPORT, PGDATABASE, PGPASSFILE, and PGUSER a
// superuser for the side session) names the database; scripts/load sets it up.
// Exit code 0: no unexpected error, every client recovered after every fault,
// every invariant held.

#include "LoadCheck.h"
#include "LoadFlows.h"
#include "LoadModel.h"

#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <libpq-fe.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

namespace kav::load {

namespace {

// Indexed by Kind's integer value, so the order here must follow the enum. The names are what
// --mix and the log use.
const char *const kKindNames[] = {"search",      "number_find", "list_own",    "list_shared",
                                  "lock_nowait", "attribute",   "number_edit", "move_object",
                                  "move_place",  "upload",      "merge_split", "label",
                                  "reader_write"};

} // namespace

// Checks the count only, not that each name sits at its kind's position.
static_assert(std::size(kKindNames) == std::size_t(Kind::Count), "a name for every kind");

const char *kindName(Kind kind)
{
    // Expects a kind below Kind::Count.
    return kKindNames[int(kind)];
}

bool kindFromName(const std::string &name, Kind &out)
{
    // Linear search over the names. On no match it returns false and leaves `out` unchanged.
    for (int i = 0; i < int(Kind::Count); ++i)
        if (name == kKindNames[i]) {
            out = Kind(i);
            return true;
        }
    return false;
}

// These texts go into the log file and the report's error lines.
const char *outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ok: return "ok";
    case Outcome::Refused: return "refused (expected)";
    case Outcome::Lost: return "lost with the connection (expected under faults)";
    case Outcome::InDoubt: return "commit answer lost (whole or absent)";
    case Outcome::Unexpected: return "UNEXPECTED";
    }
    // Reached only for a value outside the enum.
    return "?";
}

// Every client thread adds records, so all access goes through the mutex.
void Log::add(Record r)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(r));
}

std::vector<Record> Log::records() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can work on it while clients may still be
    // adding.
    return m_records;
}

std::size_t Log::size() const
{
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

namespace {

// What a registrar does most: look things up, keep lists, edit the objects
// he has open, move them. Readers only search, and try a write now and then.
std::map<Kind, int> defaultWeights()
{
    // Every kind has its weight here: one left out would never run.
    return {{Kind::Search, 25},     {Kind::NumberFind, 10}, {Kind::ListOwn, 12},
            {Kind::ListShared, 8},  {Kind::LockFlag, 8},    {Kind::Attribute, 12},
            {Kind::Number, 6},      {Kind::MoveObject, 12}, {Kind::MovePlace, 4},
            {Kind::Upload, 4},      {Kind::Merge, 2},       {Kind::Label, 4},
            {Kind::ReaderWrite, 15}};
}

// Exits with code 2, the same code main uses for an exception, unlike the 1 of a failed run.
[[noreturn]] void usage(const std::string &why)
{
    std::cerr << "kav_load: " << why << "\n"
              << "usage: kav_load [--clients N] [--readers N] [--seconds S] [--hold-ms MS]\n"
                 "                [--mix kind=weight,...] [--kill-every S] [--kills N]\n"
                 "                [--restart fast,immediate] [--exhaust-slots] [--fill-dir DIR]\n"
                 "                [--restart-command CMD] [--after-load CMD] [--log FILE]\n"
                 "                [--report FILE] [--seed N]\n"
                 "kinds:";
    for (const char *k : kKindNames)
        std::cerr << ' ' << k;
    std::cerr << "\n";
    std::exit(2);
}

// The fill fault fills the whole filesystem of the folder: never one that
// anything else uses.
void checkFillDir(const QString &dir)
{
    struct statvfs fs
    {};
    // statvfs fails when the path does not exist or cannot be reached, and that stops the program
    // through usage.
    if (::statvfs(dir.toLocal8Bit().constData(), &fs) != 0)
        usage("--fill-dir: no folder " + dir.toStdString());
    // The total size is blocks times fragment size. Anything over 1 GiB is refused: a 2 GiB
    // filesystem is reported as 2048 MiB.
    const qint64 size = qint64(fs.f_blocks) * qint64(fs.f_frsize);
    if (size > qint64(1) << 30)
        usage("--fill-dir: " + dir.toStdString() + " lies on a filesystem of " +
              std::to_string(size >> 20) +
              " MiB; the fault fills it up, so give it a small one of its own "
              "(scripts/load --fill-tablespace mounts one)");
}

Options parseOptions(int argc, char **argv)
{
    // Starts from the default weights, so kinds not named in --mix keep theirs. The seed comes
    // from the clock unless --seed is given, and the report prints it.
    Options o;
    o.weights = defaultWeights();
    o.seed = unsigned(QDateTime::currentMSecsSinceEpoch());
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument that follows and advances `i` past it, so the loop does not read it
        // again as an option.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(a + " wants a value");
            return argv[++i];
        };
        const auto number = [&]() {
            const std::string v = next();
            char *end = nullptr;
            // Base 10. Trailing characters and negative values end the program through usage.
            const long n = std::strtol(v.c_str(), &end, 10);
            if (!end || *end || n < 0)
                usage(a + ": not a whole number: " + v);
            return int(n);
        };
        // At least one client, whatever was asked.
        if (a == "--clients")
            o.clients = std::max(1, number());
        else if (a == "--readers")
            o.readers = number();
        else if (a == "--seconds")
            o.seconds = number();
        else if (a == "--hold-ms")
            o.maxHoldMs = number();
        else if (a == "--kill-every")
            o.killEvery = number();
        else if (a == "--kills")
            o.kills = number();
        else if (a == "--exhaust-slots")
            o.exhaustSlots = true;
        else if (a == "--fill-dir") {
            o.fillDir = QString::fromStdString(next());
            // Checked when parsed, so a wrong folder stops the program before anything is
            // connected.
            checkFillDir(o.fillDir);
        } else if (a == "--seed")
            o.seed = unsigned(number());
        else if (a == "--restart")
            o.restarts = QString::fromStdString(next()).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (a == "--restart-command")
            o.restartCommand = QString::fromStdString(next());
        else if (a == "--after-load")
            o.afterLoadCommand = QString::fromStdString(next());
        else if (a == "--log")
            o.logPath = QString::fromStdString(next());
        else if (a == "--report")
            o.reportPath = QString::fromStdString(next());
        else if (a == "--mix") {
            std::stringstream in(next());
            std::string part;
            // Each part is kind=weight. The weight goes through atoi, so a non-numeric weight
            // becomes 0.
            while (std::getline(in, part, ',')) {
                const auto eq = part.find('=');
                Kind k;
                if (eq == std::string::npos || !kindFromName(part.substr(0, eq), k))
                    usage("--mix: unknown kind in '" + part + "'");
                o.weights[k] = std::atoi(part.substr(eq + 1).c_str());
            }
        } else
            usage("unknown option " + a);
    }
    // By default a tenth of the clients, at least one: 8 clients give 1 reader, 30 give 3. The cap
    // below leaves at least one writer, so a single client ends with no readers.
    if (o.readers < 0)
        o.readers = std::max(1, o.clients / 10);
    o.readers = std::min(o.readers, o.clients - 1);
    for (const QString &m : o.restarts)
        if (m != QLatin1String("fast") && m != QLatin1String("immediate"))
            usage("--restart: fast or immediate, not " + m.toStdString());
    // The restart fault runs restartCommand with the mode appended, so it cannot be made without
    // one.
    if (!o.restarts.isEmpty() && o.restartCommand.isEmpty())
        usage("--restart needs --restart-command");
    return o;
}

// Takes column 0 of every row as a 64-bit id, in the query's order.
std::vector<qint64> ids(PgSession &s, const QString &sql)
{
    std::vector<qint64> out;
    const PgResult r = s.execute(sql);
    for (int i = 0; i < r.rowCount(); ++i)
        out.push_back(r.value(i, 0).toLongLong());
    return out;
}

// The rows the flows work on, and the run's own lists (made as a registrar
// makes them: his own in his root directory, the shared one in the
// storage group's directory).
Pools preparePools(PgSession &admin, const Options &o)
{
    Pools p;
    // Seconds since the epoch, reduced modulo 36^4 and written in base 36, so the tag is at most
    // four upper-case characters.
    p.runTag =
        QString::number(QDateTime::currentSecsSinceEpoch() % (36 * 36 * 36 * 36), 36).toUpper();
    // Ordered by objectid, so each pool below is a fixed slice of the same sequence.
    const QString current = QStringLiteral(
        "select objectid from kav_museum.view_morlend_magasinrevisjon order by objectid");
    // Merged and split from the other end of the collection, and from
    // among the objects the other flows work on, so that those meet objects
    // a merge ended, as users do (and are refused with the text for them).
    p.mergeObjects = ids(admin, QStringLiteral("select objectid from "
                                               "kav_museum.view_morlend_magasinrevisjon order by "
                                               "objectid desc limit 110"));
    // The first 2000 objects, which include the number and move slices taken next.
    p.objects = ids(admin, current + QStringLiteral(" limit 2000"));
    // Edited by many at once: objects whose storage revision is open, so
    // that their values may change.
    p.hotObjects = ids(admin, QStringLiteral("select d.objectid from "
                                             "kav_museum.dwh_klassifikasjon_morlend d where "
                                             "d.avsluttet is distinct from '1' order by d.objectid "
                                             "limit 30"));
    // Rows 20–79 and 60–359 of the ordered view, so the two pools share rows 60–79.
    p.numberObjects = ids(admin, current + QStringLiteral(" limit 60 offset 20"));
    p.moveObjects = ids(admin, current + QStringLiteral(" limit 300 offset 60"));
    // Every tenth move object, every sixth number object and every tenth hot object are added to
    // the merge pool. At full sizes that is 30 + 10 + 3 objects on top of the 110.
    for (std::size_t i = 0; i < p.moveObjects.size(); i += 10)
        p.mergeObjects.push_back(p.moveObjects[i]);
    for (std::size_t i = 0; i < p.numberObjects.size(); i += 6)
        p.mergeObjects.push_back(p.numberObjects[i]);
    for (std::size_t i = 0; i < p.hotObjects.size(); i += 10)
        p.mergeObjects.push_back(p.hotObjects[i]);
    p.boxes = ids(admin, QStringLiteral("select stedid from kav_museum.sted where stedstype = "
                                        "'BOKS' order by stedid limit 40"));
    p.shelves = ids(admin, QStringLiteral("select stedid from kav_museum.sted where stedstype = "
                                          "'HYLLE' order by stedid limit 20"));
    const PgResult prefixes = admin.execute(QStringLiteral(
        "select distinct left(museumsnr, 6) from kav_museum.dwh_klassifikasjon_morlend where "
        "museumsnr is not null order by 1 limit 60"));
    for (int i = 0; i < prefixes.rowCount(); ++i)
        p.searchPrefixes.push_back(prefixes.text(i, 0));
    // Below these sizes the flows would have too few rows to spread over, so the run stops before
    // any client starts.
    if (p.objects.size() < 400 || p.boxes.size() < 10 || p.shelves.size() < 5 ||
        p.searchPrefixes.empty() || p.hotObjects.size() < 5 || p.mergeObjects.size() < 100)
        throw EKavError(QStringLiteral("the database holds too small a collection for the load "
                                       "(the demo database, or more, is needed)"));
    // Each number object's current museum numbers, trimmed and upper-cased, joined by newlines
    // when it has several.
    SqlStatement numbers(QStringLiteral(
        "select objectid, string_agg(upper(btrim(museumsnr)), E'\\n') from "
        "kav_invarianter.gjeldende_museumsnr() where objectid = any(cast(:ids as bigint[])) "
        "group by objectid"));
    // The ids are bound as one array literal, which the statement casts to bigint[].
    numbers.bind(QStringLiteral("ids"), idArrayText(p.numberObjects));
    const PgResult nr = admin.execute(numbers);
    for (int i = 0; i < nr.rowCount(); ++i)
        p.originalNumber[nr.value(i, 0).toLongLong()] = nr.text(i, 1);
    // One statement for both pools: objects are asked with false and boxes with true as the second
    // argument of the place function.
    SqlStatement places(QStringLiteral(
        "select u, strekkoder.naavaerende_sted(u, false) from unnest(cast(:o as bigint[])) u "
        "union all select u, strekkoder.naavaerende_sted(u, true) from unnest(cast(:b as "
        "bigint[])) u"));
    places.bind(QStringLiteral("o"), idArrayText(p.moveObjects))
        .bind(QStringLiteral("b"), idArrayText(p.boxes));
    const PgResult pl = admin.execute(places);
    for (int i = 0; i < pl.rowCount(); ++i)
        p.originalPlace[pl.value(i, 0).toLongLong()] = pl.value(i, 1).toLongLong();

    // The lists are made in a session of the client user rather than the side session, so they are
    // owned as a registrar's lists would be.
    PgSession owner(LogonData{QStringLiteral("kav_bruker"), QString(), QString()});
    owner.setModuleName(QStringLiteral("kav_load set-up"));
    owner.connect();
    // Each list is committed as soon as it is made, and its id is read from the call's out
    // parameter p_liste_id.
    const auto newList = [&](qint64 directory) {
        ServerCall c(QStringLiteral("lister__pakke"), QStringLiteral("liste_ny"),
                     QStringLiteral("TKavDBList.CreateNew"));
        c.arg(QVariant()).arg(directory).arg(p.tableId);
        const qint64 id = owner.call(c).outValue(QStringLiteral("p_liste_id")).toLongLong();
        owner.commit();
        return id;
    };
    const qint64 root =
        owner.execute(QStringLiteral("select lister__pakke.rotkatalog()")).scalar().toLongLong();
    // The smallest directory in mode 2 that has a group. When the result is zero, the shared list
    // goes into the root directory instead.
    const qint64 group =
        owner
            .execute(QStringLiteral("select min(katalog_id) from lister__katalog where "
                                    "modus = 2 and gruppe_id is not null"))
            .scalar(root)
            .toLongLong();
    // One own list per client, in client order, so client c's list is ownLists[c].
    for (int c = 0; c < o.clients; ++c)
        p.ownLists.push_back(newList(root));
    p.sharedList = newList(group ? group : root);
    // Everyone reads the shared list, the group writes it: a reader's write
    // is refused for want of the right, not because he cannot see the list.
    owner.call(ServerCall(QStringLiteral("lister__pakke"), QStringLiteral("liste_modus"),
                          QStringLiteral("TKavDBList.ApplyProperties"))
                   .arg(p.sharedList)
                   .arg(4));
    // Commits the mode change on the shared list before the set-up session closes.
    owner.commit();
    owner.disconnect();
    return p;
}

struct ConnDeleter
{
    // Lets unique_ptr close a raw libpq connection with PQfinish, including when an exception
    // leaves the scope.
    void operator()(PGconn *c) const { PQfinish(c); }
};

// The tables that the writers fill most (events of moves, numbers and
// attributes; list members; the uploads' media files), with their indexes,
// moved into a tablespace on the small filesystem at `dir`/ts (made by
// scripts/load, owned by the server's user). Through a plain connection of
// the side session's user: neither statement runs inside a transaction.
const char *const kFillTables[] = {"kav_museum.hendelser", "kav_museum.lister__listedata",
                                   "kav_felles.media_fil"};

void prepareFill(const QString &dir)
{
    // An empty connection string makes libpq take everything from the environment, as the side
    // session does.
    std::unique_ptr<PGconn, ConnDeleter> c(PQconnectdb(""));
    const auto run = [&](const QByteArray &sql) {
        // The result is cleared when the lambda returns or throws.
        std::unique_ptr<PGresult, decltype(&PQclear)> r(PQexec(c.get(), sql.constData()), &PQclear);
        const ExecStatusType st = PQresultStatus(r.get());
        // Both DDL (command ok) and the index query (tuples ok) are accepted; any other status
        // throws with the statement and the server's message.
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            throw EKavError(QStringLiteral("--fill-dir: %1: %2")
                                .arg(QString::fromUtf8(sql),
                                     QString::fromUtf8(PQerrorMessage(c.get())).trimmed()));
        QStringList rows;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            rows << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
        return rows;
    };
    // The connection is checked here, before the first use of `run`.
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw EKavError(QStringLiteral("--fill-dir: ") +
                        QString::fromUtf8(PQerrorMessage(c.get())).trimmed());
    const QByteArray location = (dir + QStringLiteral("/ts")).toUtf8();
    // The path is quoted as an SQL literal by libpq; the quoted copy is kept and libpq's buffer
    // freed.
    char *quoted = PQescapeLiteral(c.get(), location.constData(), std::size_t(location.size()));
    const QByteArray literal(quoted);
    PQfreemem(quoted);
    run("create tablespace kav_load_fyll location " + literal);
    for (const char *table : kFillTables) {
        // The table moves first. Its indexes do not follow it, so each is moved separately below.
        run(QByteArray("alter table ") + table + " set tablespace kav_load_fyll");
        // Index names come back as regclass text, usable directly in ALTER INDEX.
        for (const QString &index :
             run(QByteArray("select indexrelid::regclass from pg_index where indrelid = '") +
                 table + "'::regclass"))
            run("alter index " + index.toUtf8() + " set tablespace kav_load_fyll");
    }
}

struct FaultRecord
{
    QString what;
    double atMs = 0;
    double tookMs = 0;
    // Stays -1 until `recovered` measures it, and the report prints that as "-".
    double recoveredAfterMs = -1; // until every client had an answer again
    QString detail;
    bool ok = true;
};

struct PlannedFault
{
    // Kill ends one client backend, Restart runs the restart command in `mode`, Slots takes every
    // free connection, and Fill fills the tablespace's filesystem.
    enum Type { Kill, Restart, Slots, Fill } type;
    QString mode;
    double atS;
};

// Periodic kills fall at killEvery, 2×killEvery, … strictly before the end. The other faults are
// spread evenly: with 30 s and three of them, they fall at 7.5, 15 and 22.5 s. With --kill-every
// 10 as well, the sorted plan is 7.5, 10, 15, 20, 22.5.
std::vector<PlannedFault> planFaults(const Options &o)
{
    std::vector<PlannedFault> plan;
    if (o.killEvery > 0)
        for (int t = o.killEvery; t < o.seconds; t += o.killEvery)
            plan.push_back({PlannedFault::Kill, QString(), double(t)});
    std::vector<PlannedFault> spread;
    for (int i = 0; i < o.kills; ++i)
        spread.push_back({PlannedFault::Kill, QString(), 0});
    for (const QString &m : o.restarts)
        spread.push_back({PlannedFault::Restart, m, 0});
    if (o.exhaustSlots)
        spread.push_back({PlannedFault::Slots, QString(), 0});
    if (!o.fillDir.isEmpty())
        spread.push_back({PlannedFault::Fill, QString(), 0});
    for (std::size_t i = 0; i < spread.size(); ++i) {
        spread[i].atS = o.seconds * double(i + 1) / double(spread.size() + 1);
        plan.push_back(spread[i]);
    }
    // A stable sort keeps the listed order among faults planned for the same second.
    std::stable_sort(plan.begin(), plan.end(),
                     [](const PlannedFault &a, const PlannedFault &b) { return a.atS < b.atS; });
    return plan;
}

// The tablespace's filesystem filled up with a file beside it, held full
// for some seconds and until a write into the tablespace has been refused
// with "disk full" and a read has been answered meanwhile (a minute at
// most), then freed.
void fillTablespace(FaultRecord &rec, const Options &o, Liveness &liveness)
{
    rec.what = QStringLiteral("tablespace filled");
    const std::string ballast = (o.fillDir + QStringLiteral("/ballast")).toStdString();
    // The counters are reset so that only refusals and reads during this fill count. fullUntil
    // holds the largest tick while the filesystem is held full, and becomes the release time after
    // the ballast is removed.
    liveness.writesRefusedFull.store(0);
    liveness.readsWhileFull.store(0);
    liveness.fullUntil.store(std::numeric_limits<std::int64_t>::max());
    liveness.fullSince.store(Clock::now().time_since_epoch().count());
    qint64 written = 0;
    int error = 0;
    {
        // The ballast file lies in fillDir beside the tablespace folder `ts`, on the same
        // filesystem.
        const int fd = ::open(ballast.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A 1 MiB block of zeros; the byte-by-byte pass writes its first byte.
        const std::string block(1 << 20, '\0');
        // Block by block until the filesystem refuses; then byte by byte, so
        // that not even a page is left.
        for (std::size_t chunk : {block.size(), std::size_t(1)})
            for (ssize_t n = 1; fd >= 0 && n > 0;) {
                n = ::write(fd, block.data(), chunk);
                if (n > 0)
                    written += n;
                else
                    error = errno;
            }
        if (fd < 0)
            error = errno;
        else
            ::close(fd);
    }
    const auto full = Clock::now();
    // Held full at least 5 s, then up to a minute in all, until at least one write has been
    // refused and at least one read answered.
    while (Clock::now() < full + std::chrono::seconds(5) ||
           (Clock::now() < full + std::chrono::minutes(1) &&
            (liveness.writesRefusedFull.load() == 0 || liveness.readsWhileFull.load() == 0)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double heldMs = msSince(full, Clock::now());
    // The ballast goes before fullUntil is set, so writes after that tick meet a filesystem with
    // room again.
    std::remove(ballast.c_str());
    liveness.fullUntil.store(Clock::now().time_since_epoch().count());
    const int refused = liveness.writesRefusedFull.load();
    const int reads = liveness.readsWhileFull.load();
    rec.detail = QStringLiteral("%1 MiB written until \"%2\"; held full %3 s: %4 writes refused "
                                "with 53100 (disk full), %5 reads answered meanwhile")
                     .arg(written / (1 << 20))
                     .arg(QString::fromLocal8Bit(std::strerror(error)))
                     .arg(heldMs / 1000, 0, 'f', 1)
                     .arg(refused)
                     .arg(reads);
    // Made only if the filesystem really ran out of space and the clients met both sides of it.
    rec.ok = error == ENOSPC && refused > 0 && reads > 0;
}

// One fault; answers what it did.
FaultRecord runFault(const PlannedFault &f, PgSession &admin, const Options &o, Liveness &liveness,
                     Clock::time_point runStart)
{
    FaultRecord rec;
    const auto start = Clock::now();
    // Both times are measured from the run's start, as the log's startMs is.
    rec.atMs = msSince(runStart, start);
    try {
        switch (f.type) {
        case PlannedFault::Kill: {
            rec.what = QStringLiteral("backend killed");
            // A client between two operations has no backend for a moment
            // (after a loss it logs on at its next statement): try until one is hit.
            for (int tries = 0; tries < 2000 && rec.detail.isEmpty(); ++tries) {
                // One random backend of the two demo users, excluding this session.
                // pg_terminate_backend's true result marks a hit.
                const PgResult r = admin.execute(QStringLiteral(
                    "select pid, pg_terminate_backend(pid), application_name from "
                    "pg_stat_activity where datname = current_database() and usename in "
                    "('kav_bruker', 'kav_lesar') and pid <> pg_backend_pid() order by random() "
                    "limit 1"));
                if (r.rowCount() == 1 && r.value(0, 1).toBool())
                    rec.detail = QStringLiteral("pid %1 (%2)").arg(r.text(0, 0), r.text(0, 2));
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            rec.ok = !rec.detail.isEmpty();
            break;
        }
        case PlannedFault::Restart: {
            rec.what = QStringLiteral("server restarted (%1)").arg(f.mode);
            // Run through the shell, with the mode as its last argument. Only exit code 0 counts
            // as made.
            const std::string cmd = (o.restartCommand + QLatin1Char(' ') + f.mode).toStdString();
            const int rc = std::system(cmd.c_str());
            rec.ok = rc == 0;
            rec.detail = QStringLiteral("%1 -> %2").arg(QString::fromStdString(cmd)).arg(rc);
            break;
        }
        case PlannedFault::Slots: {
            rec.what = QStringLiteral("connection slots exhausted");
            // Every held connection closes when `held` goes out of scope at the end of this case,
            // which gives the slots back.
            std::vector<std::unique_ptr<PGconn, ConnDeleter>> held;
            QString refusal;
            // Opens connections as the reader user until one is refused, up to 10000. Without a
            // refusal the fault counts as not made.
            for (int i = 0; i < 10000 && refusal.isEmpty(); ++i) {
                std::unique_ptr<PGconn, ConnDeleter> c(PQconnectdb("user=kav_lesar"));
                if (PQstatus(c.get()) == CONNECTION_OK)
                    held.push_back(std::move(c));
                else
                    refusal = QString::fromUtf8(PQerrorMessage(c.get())).simplified();
            }
            // Held while the clients meet full slots (killed backends log on
            // again meanwhile), then given back.
            const auto until = Clock::now() + std::chrono::seconds(3);
            while (Clock::now() < until) {
                // When no kill fault is planned, one client backend is ended every half second, so
                // clients must log on again against the full slots.
                if (o.killEvery == 0 && o.kills == 0)
                    admin.execute(QStringLiteral(
                        "select pg_terminate_backend(pid) from pg_stat_activity where datname = "
                        "current_database() and usename = 'kav_bruker' order by random() limit 1"));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            rec.detail = QStringLiteral("%1 extra sessions held; the next was refused: %2")
                             .arg(held.size())
                             .arg(refusal);
            rec.ok = !refusal.isEmpty();
            break;
        }
        case PlannedFault::Fill: fillTablespace(rec, o, liveness); break;
        }
    } catch (const std::exception &e) {
        // A fault that throws counts as not made, and the exception text is appended to whatever
        // detail it had.
        rec.ok = false;
        rec.detail += QStringLiteral(" failed: ") + QString::fromUtf8(e.what());
    }
    const auto end = Clock::now();
    rec.tookMs = msSince(start, end);
    return rec;
}

struct KindStats
{
    std::vector<double> latencies;
    std::map<Outcome, int> outcomes;
};

// Takes the vector by value, so sorting leaves the caller's copy untouched. The index is
// round(p×(n−1)): with 10 values, p 0.9 gives index 8 and p 0.99 gives index 9. An empty vector
// gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // Where /proc/loadavg cannot be read, the report shows "?".
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

int run(int argc, char **argv)
{
    const Options o = parseOptions(argc, argv);
    // The side session uses default logon data, so the libpq environment names the database and
    // user.
    PgSession admin{LogonData{}};
    admin.setModuleName(QStringLiteral("kav_load side session"));
    admin.connect();
    // The pools are read before the tablespace is made and the tables moved into it.
    Pools pools = preparePools(admin, o);
    if (!o.fillDir.isEmpty())
        prepareFill(o.fillDir);
    const QString loadBefore = loadAverage();

    Log log;
    Liveness liveness(o.clients);
    const auto runStart = Clock::now();
    // Every client's last answer starts at tick 0 for this run.
    for (auto &a : liveness.lastAnswer)
        a.store(0);
    std::vector<std::unique_ptr<Client>> clients;
    // The last `readers` clients are readers: with 8 clients and 1 reader, client 7 reads.
    for (int c = 0; c < o.clients; ++c)
        clients.push_back(std::make_unique<Client>(c, c >= o.clients - o.readers, o, pools, log,
                                                   liveness, runStart));
    std::vector<std::jthread> threads;
    // Each jthread hands its stop token to the client's run. The lambda holds a reference into
    // `clients`, which is not changed while the threads live.
    for (auto &c : clients)
        threads.emplace_back([&c](std::stop_token st) { c->run(st); });

    // Faults, each once every client has come through the one before; the
    // run ends at its time once every client has come through the last.
    std::vector<FaultRecord> faults;
    QStringList failures;
    // The longest any wait may last: 3 × seconds + 120 s, so 210 s for a 30 s run.
    const auto hardEnd = runStart + std::chrono::seconds(3 * o.seconds + 120);
    // Polls every 20 ms. Returns false once the hard end has passed, and true when the condition
    // held first.
    const auto waitFor = [&](const std::function<bool()> &condition) {
        while (!condition()) {
            if (Clock::now() > hardEnd)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    Clock::time_point lastFaultEnd = runStart;
    // Waits until every client has answered since the last fault ended, and records that time on
    // the last fault. Before the first fault it waits for every client's first answer.
    const auto recovered = [&] {
        if (!waitFor([&] { return liveness.allAnsweredSince(lastFaultEnd); }))
            return false;
        if (!faults.empty())
            faults.back().recoveredAfterMs = msSince(lastFaultEnd, Clock::now());
        return true;
    };
    for (const PlannedFault &f : planFaults(o)) {
        const auto at = runStart + std::chrono::milliseconds(qint64(f.atS * 1000));
        // Each fault waits for recovery from the one before. A client that never recovers stops
        // the plan, so the remaining faults are not made.
        if (!recovered()) {
            failures << QStringLiteral("not every client recovered from the fault at %1 s")
                            .arg(faults.empty() ? 0 : faults.back().atMs / 1000, 0, 'f', 1);
            break;
        }
        // If recovery ran past the planned time, the fault is made at once.
        waitFor([&] { return Clock::now() >= at; });
        faults.push_back(runFault(f, admin, o, liveness, runStart));
        std::cerr << "kav_load: " << faults.back().what.toStdString() << " at "
                  << int(faults.back().atMs / 1000) << " s: " << faults.back().detail.toStdString()
                  << "\n";
        if (!faults.back().ok)
            failures << QStringLiteral("fault not made: %1 (%2)")
                            .arg(faults.back().what, faults.back().detail);
        // Recovery from this fault is counted from its end, not from its start.
        lastFaultEnd = Clock::now();
    }
    const auto end = runStart + std::chrono::seconds(o.seconds);
    // Checked only while nothing has failed; after a break above, the failure is already recorded.
    if (failures.isEmpty() && !recovered())
        failures << QStringLiteral("not every client came back after the last fault");
    waitFor([&] { return Clock::now() >= end; });
    const double runMs = msSince(runStart, Clock::now());
    // request_stop asks every client to stop first. Clearing the vector then joins each thread in
    // its destructor.
    for (auto &t : threads)
        t.request_stop();
    threads.clear();
    const QString loadAfter = loadAverage();
    // Whatever ran beside the load (real clients) ends before the check, which
    // counts every session of the demo users as one left behind.
    if (!o.afterLoadCommand.isEmpty()) {
        // Any nonzero status of the command fails the run.
        const int rc = std::system(o.afterLoadCommand.toStdString().c_str());
        if (rc != 0)
            failures << QStringLiteral("--after-load ended with %1").arg(rc);
    }

    // All clients have been joined, so this copy is the complete log.
    const std::vector<Record> records = log.records();
    // The log first: the check of a large collection takes a while.
    if (!o.logPath.isEmpty()) {
        QFile f(o.logPath);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream l(&f);
            l << "client\tkind\toutcome\tstart_ms\tlatency_ms\tcommit_start_ms\tcommit_end_ms\t"
                 "sqlstate\tlist\tadd\tids\tobject\titem\tvalue\tmessage\n";
            // One tab-separated line per record. The message is simplified so that it cannot break
            // the line.
            for (const Record &r : records)
                l << r.client << '\t' << kindName(r.kind) << '\t' << outcomeName(r.outcome) << '\t'
                  << r.startMs << '\t' << r.latencyMs << '\t' << r.commitStartMs << '\t'
                  << r.commitEndMs << '\t' << r.sqlState << '\t' << r.listId << '\t' << r.add
                  << '\t' << idArrayText(r.ids) << '\t' << r.objectId << '\t' << r.itemId << '\t'
                  << r.value << '\t' << r.message.simplified() << '\n';
        }
    }
    std::cerr << "kav_load: " << records.size()
              << " operations done; checking the database against the log\n";
    QStringList breaches;
    try {
        // A check that throws is reported as a breach, so the report is still written.
        breaches = checkAfterRun(admin, pools, records);
    } catch (const std::exception &e) {
        breaches << QStringLiteral("the check failed: ") + QString::fromUtf8(e.what());
    }

    // The report.
    QString report;
    QTextStream out(&report);
    std::map<Kind, KindStats> stats;
    std::map<std::tuple<Kind, QString, Outcome>, std::pair<int, QString>> errors;
    int unexpected = 0;
    for (const Record &r : records) {
        KindStats &k = stats[r.kind];
        // Lost and in-doubt operations have no real answer time, so they stay out of the
        // percentiles.
        if (r.outcome != Outcome::Lost && r.outcome != Outcome::InDoubt)
            k.latencies.push_back(r.latencyMs);
        ++k.outcomes[r.outcome];
        if (r.outcome != Outcome::Ok) {
            // Grouped by kind, SQLSTATE ("-" when empty) and outcome. The first message of each
            // group is kept, cut to 140 characters.
            auto &e = errors[{r.kind, r.sqlState.isEmpty() ? QStringLiteral("-") : r.sqlState,
                              r.outcome}];
            if (e.first++ == 0)
                e.second = r.message.simplified().left(140);
        }
        if (r.outcome == Outcome::Unexpected)
            ++unexpected;
    }
    out << "kav_load: " << o.clients << " clients (" << o.readers << " readers), "
        << QString::number(runMs / 1000, 'f', 1) << " s, " << records.size() << " operations, seed "
        << o.seed << "\n";
    out << "load average before: " << loadBefore << "; after: " << loadAfter << "\n\n";
    // A negative field width left-aligns: the kind column is padded on the right to 12.
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12\n")
               .arg(QStringLiteral("kind"), -12)
               .arg(QStringLiteral("count"), 7)
               .arg(QStringLiteral("per s"), 7)
               .arg(QStringLiteral("p50 ms"), 8)
               .arg(QStringLiteral("p90 ms"), 8)
               .arg(QStringLiteral("p99 ms"), 8)
               .arg(QStringLiteral("max ms"), 8)
               .arg(QStringLiteral("ok"), 6)
               .arg(QStringLiteral("refused"), 7)
               .arg(QStringLiteral("lost"), 5)
               .arg(QStringLiteral("doubt"), 5)
               .arg(QStringLiteral("unexp"), 5);
    // `stats` is ordered by Kind, so rows follow the enum order and only kinds that ran appear.
    for (const auto &[kind, k] : stats) {
        int count = 0;
        for (const auto &[oc, n] : k.outcomes)
            count += n;
        // Count of one outcome, 0 when that kind never had it.
        const auto n = [&k](Outcome oc) {
            const auto it = k.outcomes.find(oc);
            return it == k.outcomes.end() ? 0 : it->second;
        };
        const double maxMs =
            k.latencies.empty() ? 0 : *std::max_element(k.latencies.begin(), k.latencies.end());
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12\n")
                   .arg(QString::fromLatin1(kindName(kind)), -12)
                   .arg(count, 7)
                   .arg(count / (runMs / 1000), 7, 'f', 1)
                   .arg(percentile(k.latencies, 0.5), 8, 'f', 1)
                   .arg(percentile(k.latencies, 0.9), 8, 'f', 1)
                   .arg(percentile(k.latencies, 0.99), 8, 'f', 1)
                   .arg(maxMs, 8, 'f', 1)
                   .arg(n(Outcome::Ok), 6)
                   .arg(n(Outcome::Refused), 7)
                   .arg(n(Outcome::Lost), 5)
                   .arg(n(Outcome::InDoubt), 5)
                   .arg(n(Outcome::Unexpected), 5);
    }
    out << "\nerrors by kind and SQLSTATE:\n";
    if (errors.empty())
        out << "  none\n";
    for (const auto &[key, e] : errors)
        out << "  " << kindName(std::get<0>(key)) << " " << std::get<1>(key) << " x" << e.first
            << " " << outcomeName(std::get<2>(key)) << ": " << e.second << "\n";
    out << "\nfaults:\n";
    if (faults.empty())
        out << "  none\n";
    for (const FaultRecord &f : faults)
        out << "  at " << QString::number(f.atMs / 1000, 'f', 1) << " s: " << f.what << " ("
            << QString::number(f.tookMs, 'f', 0) << " ms; every client answered again after "
            << (f.recoveredAfterMs < 0 ? QStringLiteral("-")
                                       : QString::number(f.recoveredAfterMs, 'f', 0) + " ms")
            << ") " << f.detail << "\n";
    out << "\ninvariants after the run:\n";
    if (breaches.isEmpty())
        out << "  all held (lists against the log, numbers, places, values, uploads, merges, "
               "labels, sessions, locks, prepared transactions, kav_invarianter.kontroller())\n";
    for (const QString &b : breaches)
        out << "  BREACH: " << b << "\n";
    for (const QString &f : failures)
        out << "FAILURE: " << f << "\n";
    // Refused, lost and in-doubt operations do not fail the run; unexpected errors, breaches and
    // failures do.
    const bool pass = unexpected == 0 && breaches.isEmpty() && failures.isEmpty();
    out << "\nresult: " << (pass ? "PASS" : "FAIL");
    if (unexpected)
        out << " (" << unexpected << " unexpected errors)";
    out << "\n";
    out.flush();
    // The report is printed even when a report file is also asked for.
    std::cout << report.toStdString();
    if (!o.reportPath.isEmpty()) {
        QFile f(o.reportPath);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(report.toUtf8());
    }
    // Exit 1 means the run failed. Exit 2 comes from bad options or an exception that reached
    // main.
    return pass ? 0 : 1;
}

} // namespace kav::load

int main(int argc, char **argv)
{
    // A core application exists for the whole run, so the Qt classes used inside it have one.
    QCoreApplication app(argc, argv);
    try {
        return kav::load::run(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "kav_load: " << e.what() << "\n";
        // The same exit code as usage, which sets both apart from a failed run's 1.
        return 2;
    }
}
