/*
 * Plays one user per Client on its own database session and thread. run picks an operation by
 * weight until stopped, and runOne times it, sorts how it ended and adds one Record to the shared
 * log. Each flow replays the statements and package calls of an action of the program's windows,
 * whose names its origins carry, with think-time holds between them and a commit marked so that a
 * connection lost during it is logged as in doubt. Liveness is shared by all clients: each stores
 * when it last got an answer, and the disk-full window decides whether a 53100 error counts as
 * refused. The ids, values, lengths, checksums and commit times recorded here are what LoadCheck
 * holds the database against.
 */
#include "LoadFlows.h"
#include "LoadModel.h"

#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QCryptographicHash>
#include <QStringList>

#include <thread>

namespace kav::load {

namespace {

const QString kMuseum = QStringLiteral("kav_museum_package");
const QString kLists = QStringLiteral("lister__pakke");
const QString kBarcodes = QStringLiteral("strekkoder");
// The attribute the attribute flow saves: every object's revision has one.
const QString kAttribute = QStringLiteral("lengde");
// What the object viewer sends after a value (magasinhaandtering).
const QString kWarehouseEnd = QStringLiteral("<v/>");

// The refusals of the server that a flow provokes by design, by the start
// of the package's own sentences. Every flow on objects meets objects a
// merge or split ended (the merges work among the same objects).
const QString kEnded = QStringLiteral("slått sammen eller delt");
const QStringList kOtherUserEdits{QStringLiteral("under redigering av en annen bruker"), kEnded};
const QStringList kMovedMeanwhile{QStringLiteral("flyttet av en annen bruker"),
                                  QStringLiteral("under redigering av en annen bruker"),
                                  QStringLiteral("ligger i det selv"),
                                  QStringLiteral("inn i seg selv"), kEnded};
const QStringList kValueMeanwhile{QStringLiteral("endret av en annen bruker"),
                                  QStringLiteral("fjernet av en annen bruker"),
                                  QStringLiteral("Revisjonen er avsluttet"),
                                  QStringLiteral("under redigering av en annen bruker"), kEnded};
const QStringList kNumberTaken{QStringLiteral("tilhører allerede"),
                               QStringLiteral("holder på å gi museumsnummeret"),
                               QStringLiteral("under redigering av en annen bruker"), kEnded};

// Accepts an id array answered either as a QVariantList or as array text. For example "{12, 34}"
// gives 12 and 34, "{}" gives none, and a part that is no number gives 0.
std::vector<qint64> idsOf(const QVariant &array)
{
    std::vector<qint64> out;
    QString text = array.toString();
    if (array.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : array.toList())
            out.push_back(v.toLongLong());
        return out;
    }
    text.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    for (const QString &p : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(p.trimmed().toLongLong());
    return out;
}

SqlStatement read(const QString &text, const QString &origin)
{
    SqlStatement s(text, QStringLiteral("kav_load.") + origin);
    s.setTransactionUse(TransactionUse::Reads);
    return s;
}

// Errors of these kinds mean no answer from the server was received, so runOne logs them as lost
// or in doubt rather than as refusals.
bool isConnectionKind(DbErrorKind kind)
{
    return kind == DbErrorKind::ConnectionLost || kind == DbErrorKind::ConnectionFailed ||
           kind == DbErrorKind::NotConnected;
}

} // namespace

struct Client::Session
{
    PgSession session;
};

struct Client::Op
{
    Record rec;
    Clock::time_point start;
    // Milliseconds spent in KAV_LOAD_HOLD, taken out of the logged latency.
    double heldMs = 0;
    // True while KAV_LOAD_COMMIT waits on commit; a connection error then means the commit may or
    // may not have taken effect.
    bool inCommit = false;
    QStringList expectedTexts;  // refusals (P0001) this flow provokes on purpose
    QStringList expectedStates; // SQLSTATEs this flow expects (55P03 under NOWAIT, 42501)
};

// Compares tick counts since the clock's epoch, the form runOne stores in lastAnswer; one client
// whose last answer started before t makes the whole answer false.
bool Liveness::allAnsweredSince(Clock::time_point t) const
{
    for (const auto &a : lastAnswer)
        if (a.load() < t.time_since_epoch().count())
            return false;
    return true;
}

// The disk-full window runs from fullSince to fullUntil in tick counts, and fullSince 0 means it
// never began. An operation counts when its span overlaps the window: one from 10 to 20 overlaps a
// window from 15 to 30, but not one from 21 to 30.
bool Liveness::fullDuring(Clock::time_point start, Clock::time_point end) const
{
    const std::int64_t since = fullSince.load();
    return since != 0 && start.time_since_epoch().count() <= fullUntil.load() &&
           end.time_since_epoch().count() >= since;
}

bool Liveness::fullNow() const
{
    const auto now = Clock::now();
    return fullDuring(now, now);
}

double msSince(Clock::time_point start, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - start).count();
}

// The seed mixes the run's seed with the client number, so each client draws its own sequence.
Client::Client(int number, bool reader, const Options &options, const Pools &pools, Log &log,
               Liveness &liveness, Clock::time_point runStart)
    : m_number(number), m_reader(reader), m_options(options), m_pools(pools), m_log(log),
      m_liveness(liveness), m_runStart(runStart),
      m_random(options.seed * 7919u + unsigned(number) * 104729u + 17u)
{
    // Takes every clients-th object starting at this client's number; client 1 of 4, for example,
    // gets indexes 1, 5, 9 and so on. With numbers 0 to clients-1 the clients' id sets do not
    // overlap, which listChange relies on.
    for (std::size_t i = std::size_t(number); i < pools.objects.size();
         i += std::size_t(options.clients))
        m_myIds.push_back(pools.objects[i]);
    m_session = std::make_shared<Session>();
    // Readers log on as kav_lesar and the others as kav_bruker; the other two logon fields stay
    // empty.
    m_session->session = PgSession(LogonData{
        reader ? QStringLiteral("kav_lesar") : QStringLiteral("kav_bruker"), QString(), QString()});
    m_session->session.setModuleName(QStringLiteral("kav_load %1").arg(number));
    // Made here, used only by the client's own thread (run).
    m_session->session.releaseThread();
}

Kind Client::pickKind()
{
    std::vector<std::pair<Kind, int>> choices;
    int total = 0;
    for (const auto &[kind, weight] : m_options.weights) {
        const bool readerKind =
            kind == Kind::Search || kind == Kind::NumberFind || kind == Kind::ReaderWrite;
        // Readers get only Search, NumberFind and ReaderWrite, writers everything but ReaderWrite,
        // and kinds with a weight of 0 or less are never chosen.
        if (weight <= 0 || (m_reader && !readerKind) || (!m_reader && kind == Kind::ReaderWrite))
            continue;
        choices.emplace_back(kind, weight);
        total += weight;
    }
    // With no kind left to choose, a search is made.
    if (total == 0)
        return Kind::Search;
    // r falls in [0, total) and walks down the weights in the order of m_options.weights. With
    // Search 3 then Number 1, r from 0 to 2 gives Search and r 3 gives Number.
    int r = int(m_random() % unsigned(total));
    for (const auto &[kind, weight] : choices) {
        if (r < weight)
            return kind;
        r -= weight;
    }
    return choices.back().first;
}

void Client::run(std::stop_token stop)
{
    // Held until run returns, covering every operation and the final rollback and disconnect.
    PgSession::ThreadClaim claim(m_session->session);
    while (!stop.stop_requested())
        runOne(pickKind());
    PgSession &s = m_session->session;
    try {
        // Ends any open transaction before logging off. Errors are swallowed here because the
        // after-run check reports sessions and locks still left.
        s.rollback();
        if (s.isConnected())
            s.disconnect();
    } catch (...) {
        // The run is over; what is left behind is checked afterwards.
    }
}

void Client::runOne(Kind kind)
{
    PgSession &s = m_session->session;
    Op op;
    op.start = Clock::now();
    op.rec.client = m_number;
    op.rec.kind = kind;
    op.rec.startMs = msSince(m_runStart, op.start);
    ++m_counter;
    bool unreachable = false;
    try {
        // A failed logon throws here before any flow runs. It is logged as Lost and, not being
        // ConnectionLost, sets unreachable for the pause below.
        if (!s.isConnected() && !s.connectionLost())
            s.connect();
        switch (kind) {
        case Kind::Search: search(op); break;
        case Kind::NumberFind: numberFind(op); break;
        case Kind::ListOwn: listChange(op, m_pools.ownLists[std::size_t(m_number)]); break;
        case Kind::ListShared: listChange(op, m_pools.sharedList); break;
        case Kind::LockFlag: lockFlag(op); break;
        case Kind::Attribute: attribute(op); break;
        case Kind::Number: number(op); break;
        case Kind::MoveObject: moveObject(op); break;
        case Kind::MovePlace: movePlace(op); break;
        case Kind::Upload: upload(op); break;
        case Kind::Merge: merge(op); break;
        case Kind::Label: label(op); break;
        case Kind::ReaderWrite: readerWrite(op); break;
        case Kind::Count: break;
        }
    } catch (const DatabaseError &e) {
        op.rec.sqlState = e.sqlState();
        op.rec.message = e.serverMessage();
        if (isConnectionKind(e.kind())) {
            // A connection error is in doubt when the commit was under way and lost otherwise.
            op.rec.outcome = op.inCommit ? Outcome::InDoubt : Outcome::Lost;
            // The commit may have taken effect at any moment until now.
            if (op.inCommit)
                op.rec.commitEndMs = msSince(m_runStart, Clock::now());
            // The pause below follows a failed or missing connection, or a lost one after which
            // the session is not connected.
            unreachable = e.kind() != DbErrorKind::ConnectionLost || !s.isConnected();
        } else if (op.expectedStates.contains(e.sqlState())) {
            op.rec.outcome = Outcome::Refused;
        } else if (e.sqlState() == QLatin1String("53100") &&
                   m_liveness.fullDuring(op.start, Clock::now())) {
            // Disk full, while the run has filled the tablespace's filesystem.
            op.rec.outcome = Outcome::Refused;
            ++m_liveness.writesRefusedFull;
        } else {
            op.rec.outcome = Outcome::Unexpected;
            // A raised exception (P0001) counts as a refusal only when its message contains one of
            // the flow's expected texts; any other error stays Unexpected.
            if (e.sqlState() == QLatin1String("P0001"))
                for (const QString &t : op.expectedTexts)
                    if (e.serverMessage().contains(t))
                        op.rec.outcome = Outcome::Refused;
        }
    } catch (const std::exception &e) {
        // Errors from outside the database layer are always unexpected and keep only their what()
        // text.
        op.rec.outcome = Outcome::Unexpected;
        op.rec.message = QString::fromUtf8(e.what());
    }
    // Whatever went wrong, the client starts its next piece of work afresh,
    // as the windows do after an error (a lost transaction ends here too).
    try {
        s.rollback();
    } catch (const std::exception &e) {
        // A rollback that fails turns only an Ok into Unexpected; an outcome already set is kept.
        if (op.rec.outcome == Outcome::Ok) {
            op.rec.outcome = Outcome::Unexpected;
            op.rec.message = QStringLiteral("rollback: ") + QString::fromUtf8(e.what());
        }
    }
    const auto end = Clock::now();
    // Latency is wall time minus think time; 900 ms with 600 ms held, for example, logs 300 ms.
    op.rec.latencyMs = msSince(op.start, end) - op.heldMs;
    // Counts a successful read that started at or after the disk filled and ends while it is still
    // full: the start is compared with fullSince, the end through fullNow.
    if (op.rec.outcome == Outcome::Ok && (kind == Kind::Search || kind == Kind::NumberFind) &&
        m_liveness.fullSince.load() != 0 &&
        op.start.time_since_epoch().count() >= m_liveness.fullSince.load() && m_liveness.fullNow())
        ++m_liveness.readsWhileFull;
    // Lost and InDoubt are left out because no answer came, so the client's last-answer time stays
    // where it was for allAnsweredSince.
    if (op.rec.outcome == Outcome::Ok || op.rec.outcome == Outcome::Refused ||
        op.rec.outcome == Outcome::Unexpected)
        m_liveness.lastAnswer[std::size_t(m_number)].store(op.start.time_since_epoch().count());
    m_log.add(op.rec);
    // A user whose logon failed (a server going down or starting, no free
    // slots) tries again a moment later rather than at once.
    if (unreachable)
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + int(m_random() % 100)));
}

// A user looking at what he got before acting on it (think time, not a wait
// for anything); not counted in the operation's latency.
#define KAV_LOAD_HOLD(op)                                                                          \
    do {                                                                                           \
        const int ms =                                                                             \
            m_options.maxHoldMs > 0 ? int(m_random() % unsigned(m_options.maxHoldMs)) : 0;         \
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));                                \
        (op).heldMs += ms;                                                                         \
    } while (false)

// If commit throws, inCommit stays true because the macro resets it only on success, and that is
// what lets runOne log the operation as InDoubt. commitStartMs and commitEndMs bound the moment
// the commit took effect.
#define KAV_LOAD_COMMIT(op, session)                                                               \
    do {                                                                                           \
        (op).inCommit = true;                                                                      \
        (op).rec.commitStartMs = msSince(m_runStart, Clock::now());                                \
        (session).commit();                                                                        \
        (op).rec.commitEndMs = msSince(m_runStart, Clock::now());                                  \
        (op).inCommit = false;                                                                     \
    } while (false)

void Client::search(Op &op)
{
    PgSession &s = m_session->session;
    const QString prefix = m_pools.searchPrefixes[m_random() % m_pools.searchPrefixes.size()];
    // As the search window's dataset reads on demand: a cursor with hold in
    // the reader's own transaction, the first batch, the transaction let go
    // while the cursor stays for the next batches.
    SqlStatement declare =
        read(QStringLiteral("declare kav_ds_1 no scroll cursor with hold for "
                            "select objectid, museumsnr, unr, gjenstandsterm, mag_hylle, mag_boks "
                            "from view_morlend_magasinrevisjon where museumsnr like :p "
                            "order by museumsnr, unr"),
             QStringLiteral("search"));
    declare.bind(QStringLiteral("p"), prefix + QLatin1Char('%'));
    const SqlStatement fetch =
        read(QStringLiteral("fetch forward 100 from kav_ds_1"), QStringLiteral("search"));
    // openReadCursor runs the declare and the first fetch; after that the reader's transaction is
    // let go, while the with-hold cursor keeps its rows for later fetches.
    PgResult first = s.openReadCursor(declare, fetch);
    s.endReadTransaction();
    // Exactly 100 rows means the batch was full and more may follow, so one more batch is read
    // after a look; a shorter batch was the last.
    if (first.rowCount() == 100) {
        KAV_LOAD_HOLD(op);
        s.execute(fetch);
    }
    // The cursor has a fixed name and survives the transaction, so it is closed each time;
    // otherwise the next search's declare would find the name already taken.
    s.execute(read(QStringLiteral("close kav_ds_1"), QStringLiteral("search")));
}

void Client::numberFind(Op &op)
{
    PgSession &s = m_session->session;
    const qint64 oid = m_pools.numberObjects[m_random() % m_pools.numberObjects.size()];
    // The number searched is the object's current one, read from dwh_klassifikasjon_morlend inside
    // the query, so it follows whatever number the writers have given the object.
    SqlStatement q =
        read(QStringLiteral("select objectid, museumsnr, unr from view_morlend_magasinrevisjon "
                            "where museumsnr = (select upper(museumsnr) from "
                            "dwh_klassifikasjon_morlend where objectid = :id)"),
             QStringLiteral("numberFind"));
    q.bind(QStringLiteral("id"), oid);
    s.execute(q);
    (void)op;
}

void Client::listChange(Op &op, qint64 listId)
{
    PgSession &s = m_session->session;
    // mine is what this client has put into the list and not taken out. It is kept per list across
    // operations and changed only after a commit succeeds.
    std::vector<qint64> &mine = m_mine[listId];
    op.rec.listId = listId;
    // Grows the list to about 20 and then keeps it between 20 and 60: below 20 always an add,
    // below 60 an add 6 times in 10, from 60 on always a removal.
    op.rec.add = mine.size() < 20 || (mine.size() < 60 && m_random() % 10 < 6);
    if (op.rec.add) {
        // Adds 1 to 8 of this client's own objects, drawn with replacement, so one id may appear
        // twice.
        const int n = 1 + int(m_random() % 8);
        for (int i = 0; i < n && !m_myIds.empty(); ++i)
            op.rec.ids.push_back(m_myIds[m_random() % m_myIds.size()]);
    } else {
        // Removes 1 to 5 ids drawn from mine, likewise with replacement.
        const int n = 1 + int(m_random() % 5);
        for (int i = 0; i < n && !mine.empty(); ++i)
            op.rec.ids.push_back(mine[m_random() % mine.size()]);
    }
    ServerCall call(kLists,
                    op.rec.add ? QStringLiteral("liste_sett_inn") : QStringLiteral("liste_ta_ut"),
                    QStringLiteral("TKavDBList.") + (op.rec.add ? "AddObjects" : "RemoveObject"));
    call.arg(listId).arg(m_pools.tableId).arg(idArrayText(op.rec.ids));
    if (op.rec.add)
        call.arg(QVariant());
    const PgResult r = s.call(call);
    // p_addedids lists the ids the add actually inserted; a removal reads no answer.
    const std::vector<qint64> added =
        op.rec.add ? idsOf(r.outValue(QStringLiteral("p_addedids"))) : std::vector<qint64>();
    if (op.rec.add)
        // An object a merge or split ended meanwhile is no row of the
        // revision view, so the add leaves it out (one of p_avviste): the
        // record keeps what the list holds after it, the ids added and the
        // ones that were members already (this client alone writes its ids).
        std::erase_if(op.rec.ids, [&](qint64 id) {
            return std::find(added.begin(), added.end(), id) == added.end() &&
                   std::find(mine.begin(), mine.end(), id) == mine.end();
        });
    // mine is brought up to date only after the commit returns, so a failed or in-doubt commit
    // leaves it as it was.
    KAV_LOAD_COMMIT(op, s);
    const auto erase = [&mine](qint64 id) { std::erase(mine, id); };
    if (op.rec.add) {
        for (qint64 id : added)
            if (std::find(mine.begin(), mine.end(), id) == mine.end())
                mine.push_back(id);
    } else {
        // Every id asked to be removed leaves mine, whether or not the server found it in the
        // list.
        for (qint64 id : op.rec.ids)
            erase(id);
    }
}

void Client::lockFlag(Op &op)
{
    PgSession &s = m_session->session;
    // 55P03 is what FOR UPDATE NOWAIT raises when another session holds the row, so losing that
    // race counts as a refusal.
    op.expectedStates << QStringLiteral("55P03");
    op.expectedTexts = {kEnded};
    op.rec.objectId = m_pools.hotObjects[m_random() % m_pools.hotObjects.size()];
    // The lock action's one statement: the row taken without waiting, the flag set.
    SqlStatement toggle(QStringLiteral("update kav_museum.object set \"logg#laast\" = :flag "
                                       "where objectid = :object_id and objectid in (select "
                                       "objectid from kav_museum.object where objectid = "
                                       ":object_id for update nowait)"),
                        QStringLiteral("TKavObjectLockAction.ToggleLock"));
    // The flag is set to J or N, half the time each.
    toggle.bind(QStringLiteral("flag"), m_random() % 2 ? QStringLiteral("J") : QStringLiteral("N"));
    toggle.bind(QStringLiteral("object_id"), op.rec.objectId);
    s.execute(toggle);
    // The hold comes after the update, so the row lock stays taken during the think time, and
    // other clients' NOWAIT on the same hot object is refused meanwhile.
    KAV_LOAD_HOLD(op);
    KAV_LOAD_COMMIT(op, s);
}

void Client::attribute(Op &op)
{
    PgSession &s = m_session->session;
    op.expectedTexts = kValueMeanwhile;
    op.expectedStates << QStringLiteral("55P03");
    const qint64 oid = m_pools.hotObjects[m_random() % m_pools.hotObjects.size()];
    SqlStatement q =
        read(QStringLiteral("select a.attributtid, a.attributtverdi, d.klass_hid "
                            "from dwh_klassifikasjon_morlend d "
                            "join relasjon r on r.fra_id = d.klass_hid and r.typerelasjon = "
                            "'har attributt' join attributter a on a.attributtid = r.til_id "
                            "where d.objectid = :id and a.attributtnavn = :navn"),
             QStringLiteral("attribute"));
    q.bind(QStringLiteral("id"), oid).bind(QStringLiteral("navn"), kAttribute);
    const PgResult row = s.execute(q);
    // A hot object whose revision lacks the attribute is left alone: nothing is written, and the
    // record keeps no object id or value.
    if (row.rowCount() == 0)
        return;
    KAV_LOAD_HOLD(op);
    op.rec.objectId = oid;
    op.rec.itemId = row.value(0, 0).toLongLong();
    // old, read before the hold, is passed as the last argument of updateattributtverdi.
    const QVariant old = row.value(0, 1);
    const qint64 hid = row.value(0, 2).toLongLong();
    // Unique per client and operation (run tag, client number, counter), so every value written
    // can be traced to one record.
    op.rec.value = QStringLiteral("%1 %2-%3").arg(m_pools.runTag).arg(m_number).arg(m_counter);
    s.call(ServerCall(kMuseum, QStringLiteral("updateattributtverdi"),
                      QStringLiteral("Tmagasinhaandtering.UpdateAttribute"))
               .arg(op.rec.itemId)
               .arg(op.rec.value)
               .arg(kAttribute)
               .arg(hid)
               .arg(old));
    // The warehouse copy gets the same value followed by kWarehouseEnd.
    s.call(ServerCall(kMuseum, QStringLiteral("oppdater_dwh_med_verdier"),
                      QStringLiteral("Tmagasinhaandtering.UpdateAttribute"))
               .arg(oid)
               .arg(hid)
               .arg(kAttribute)
               .arg(op.rec.value + kWarehouseEnd));
    // The viewer saves at "Lagre": its edit holds the object until then.
    KAV_LOAD_HOLD(op);
    KAV_LOAD_COMMIT(op, s);
}

void Client::number(Op &op)
{
    PgSession &s = m_session->session;
    op.expectedTexts = kNumberTaken;
    const qint64 oid = m_pools.numberObjects[m_random() % m_pools.numberObjects.size()];
    op.rec.objectId = oid;
    // Mostly a number of this client's own; now and then one of a few that
    // every client gives, so that two sessions meet over a number.
    op.rec.value =
        m_random() % 10 == 0
            ? QStringLiteral("LOAD-FELLES-%1").arg(m_random() % 6)
            : QStringLiteral("L%1-%2-%3").arg(m_pools.runTag).arg(m_number).arg(m_counter);
    const auto pkg = [](const QString &routine, const QString &origin) {
        return ServerCall(kMuseum, routine, origin);
    };
    // TRedigerMnrOperasjon.Execute: the current assignment, a new one.
    s.call(pkg(QStringLiteral("dwh_finnhendelse_for_objekt"),
               QStringLiteral("TRedigerMnrOperasjon.Execute"))
               .arg(oid)
               .arg(QStringLiteral("IDENTIFIERASSIGNMENT")));
    // The new assignment's event id, answered as result, ties together the read and the calls that
    // follow.
    const qint64 apphid = s.call(pkg(QStringLiteral("lag_identifierassigm_hendelse"),
                                     QStringLiteral("TRedigerMnrOperasjon.Execute"))
                                     .arg(oid))
                              .outValue(QStringLiteral("result"))
                              .toLongLong();
    // The dialog's numbers on the new assignment.
    SqlStatement numbers = read(
        QStringLiteral("select t3.relasjontypeid, a.museumsnr, a.unr, t1.objectid, a.appid from "
                       "object t1 join relasjon t2 on t2.fra_id = t1.objectid join relasjon t3 on "
                       "t3.fra_id = t2.til_id and t3.typerelasjon = 'har museumsnummer' join "
                       "appelations a on a.appid = t3.til_id where t1.objectid = :objectid and "
                       "t2.til_id = :apphid"),
        QStringLiteral("TFrm_redigerMnr"));
    numbers.bind(QStringLiteral("objectid"), oid).bind(QStringLiteral("apphid"), apphid);
    const PgResult rows = s.execute(numbers);
    KAV_LOAD_HOLD(op);
    // The first number edited (applyNumber, Update), in its row's savepoint.
    const QString relation = QStringLiteral("har museumsnummer");
    // The savepoint lets a refused row edit be undone without losing the assignment made above.
    // After ConnectionLost there is no transaction left to roll back to, so that error is only
    // rethrown, and runOne's rollback ends the rest.
    s.savepoint(QStringLiteral("rediger_mnr_rad"));
    try {
        // The assignment's first number relation, if there is one, is removed before the new
        // number is made and related.
        if (rows.rowCount() > 0)
            s.call(
                pkg(QStringLiteral("fjern_relasjon"), QStringLiteral("TFrm_redigerMnr.applyNumber"))
                    .arg(apphid)
                    .arg(rows.value(0, 4))
                    .arg(relation));
        const QVariant appid = s.call(pkg(QStringLiteral("lag_museumsnummer"),
                                          QStringLiteral("TFrm_redigerMnr.applyNumber"))
                                          .arg(op.rec.value)
                                          .arg(QVariant()))
                                   .outValue(QStringLiteral("result"));
        s.call(pkg(QStringLiteral("harmuseumsnr_relasjon"),
                   QStringLiteral("TFrm_redigerMnr.applyNumber"))
                   .arg(apphid)
                   .arg(appid));
    } catch (const DatabaseError &e) {
        if (e.kind() != DbErrorKind::ConnectionLost)
            s.rollbackToSavepoint(QStringLiteral("rediger_mnr_rad"));
        throw;
    }
    KAV_LOAD_HOLD(op);
    // "Lagre".
    s.savepoint(QStringLiteral("rediger_mnr_lagre"));
    s.call(pkg(QStringLiteral("finn_appid_til_hid"), QStringLiteral("TFrm_redigerMnr.Lagre"))
               .arg(apphid));
    s.call(pkg(QStringLiteral("avslutt_hendelse"), QStringLiteral("TFrm_redigerMnr.Lagre"))
               .arg(apphid));
    // The object and event ids go to oppdater_dwh_mnr as text, not as numbers.
    s.call(pkg(QStringLiteral("oppdater_dwh_mnr"), QStringLiteral("TFrm_redigerMnr.Lagre"))
               .arg(QString::number(oid))
               .arg(QString::number(apphid)));
    KAV_LOAD_COMMIT(op, s);
}

namespace {

// Where the item lies now, as the object viewer reads it before a move
// (Tmagasinhaandtering::MoveToPlace).
qint64 currentPlace(PgSession &s, qint64 item, bool isPlace)
{
    // Uses the item's last move event when there is one: the place is that event's til_sted.
    // Otherwise a place's parent by 'del av' is used, and an object never moved counts as nowhere
    // (0).
    const qint64 moveHid = s.call(ServerCall(kMuseum, QStringLiteral("dwh_finnhendelse_for_objekt"),
                                             QStringLiteral("Tmagasinhaandtering.MoveToPlace"))
                                      .arg(item)
                                      .arg(QStringLiteral("FLYTTING")))
                               .outValue(QStringLiteral("result"))
                               .toLongLong();
    SqlStatement q;
    if (moveHid > 0) {
        q = read(QStringLiteral("select s.stedid from hendelser h, relasjon r, sted s where h.hid "
                                "= :hid and h.hid = r.til_id and r.fra_id = s.stedid and "
                                "r.typerelasjon = 'til_sted'"),
                 QStringLiteral("Tmagasinhaandtering.FindPlaceOfMoveEvent"));
        q.bind(QStringLiteral("hid"), moveHid);
    } else if (isPlace) {
        q = read(QStringLiteral("select til_id from sted, relasjon where stedid = :id and fra_id "
                                "= stedid and typerelasjon = 'del av'"),
                 QStringLiteral("Tmagasinhaandtering.MoveToPlace"));
        q.bind(QStringLiteral("id"), item);
    } else {
        return 0;
    }
    const PgResult r = s.execute(q);
    // No row, or a negative id, gives 0.
    return r.rowCount() > 0 ? std::max<qint64>(0, r.value(0, 0).toLongLong()) : 0;
}

} // namespace

// A move as the object viewer makes it: the place the user saw, a look,
// the move from that place (refused when another user moved it meanwhile).
void Client::move(Op &op, qint64 item, qint64 target, bool isPlace)
{
    PgSession &s = m_session->session;
    op.expectedTexts = kMovedMeanwhile;
    const qint64 current = currentPlace(s, item, isPlace);
    KAV_LOAD_HOLD(op);
    // Already at the target: no call and no commit are made, and the record keeps an empty value,
    // which the after-run grouping skips.
    if (current == target)
        return;
    op.rec.value = QString::number(target);
    // The place seen before the hold goes as the from-place; a move by another client in between
    // is among the refusals in kMovedMeanwhile.
    s.call(ServerCall(kBarcodes, QStringLiteral("flyttobject"),
                      QStringLiteral("TStrekkoder.FLYTTOBJECT"))
               .arg(item)
               .arg(current)
               .arg(target)
               .arg(isPlace));
    KAV_LOAD_COMMIT(op, s);
}

void Client::moveObject(Op &op)
{
    op.rec.objectId = m_pools.moveObjects[m_random() % m_pools.moveObjects.size()];
    move(op, op.rec.objectId, m_pools.boxes[m_random() % m_pools.boxes.size()], false);
}

void Client::movePlace(Op &op)
{
    op.rec.itemId = m_pools.boxes[m_random() % m_pools.boxes.size()];
    // A shelf mostly, now and then another box (which may lie in this one:
    // the server refuses that move).
    qint64 target = m_pools.shelves[m_random() % m_pools.shelves.size()];
    if (m_random() % 4 == 0) {
        const qint64 box = m_pools.boxes[m_random() % m_pools.boxes.size()];
        // A box drawn as its own target leaves the target at the shelf drawn first.
        if (box != op.rec.itemId)
            target = box;
    }
    move(op, op.rec.itemId, target, true);
}

// The photo import's upload of one file onto a new card of the photo archive
// (TKavPhotoUploader through TFotoPakkeWrapper): the card, an empty media
// file, a server file written in blocks of 1 MiB, the file connected and
// loaded as the card's image, one commit. Mostly small photos, now and then
// a large one of several blocks.
void Client::upload(Op &op)
{
    PgSession &s = m_session->session;
    const qint64 kBlock = 1024 * 1024;
    // One upload in five is 2 MiB plus up to 1 MiB, so three blocks; the rest are 20 KiB plus up
    // to 100 KiB, so one block. For example, 2,500,000 bytes are written at offsets 0, 1048576 and
    // 2097152, the last block holding 402,848 bytes.
    const qint64 size = m_random() % 5 == 0 ? 2 * kBlock + qint64(m_random() % kBlock)
                                            : 20 * 1024 + qint64(m_random() % (100 * 1024));
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(m_random() & 0xff);
    // A JPEG's first bytes: the store tells the format from them.
    bytes[0] = char(0xff);
    bytes[1] = char(0xd8);
    bytes[2] = char(0xff);
    // Length and MD5 of exactly the bytes sent, which checkUploads compares with the large object.
    op.rec.length = size;
    op.rec.checksum =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    const QString name =
        QStringLiteral("load_%1_%2_%3.jpg").arg(m_pools.runTag).arg(m_number).arg(m_counter);
    const QString media = QStringLiteral("media_file_utilities");
    const QString origin = QStringLiteral("TKavPhotoUploader.UploadStream");
    // No rollback to these savepoints is made here, so any error ends the whole upload through
    // runOne's rollback.
    s.savepoint(QStringLiteral("kav_foto_nytt_kort"));
    op.rec.objectId = s.call(ServerCall(QStringLiteral("kav_kvimfotoadm"),
                                        QStringLiteral("fotoark_pakke__new_empty_fotoark"),
                                        QStringLiteral("TFotoPakkeWrapper.CreatePhotoRecord"))
                                 .arg(QVariant())
                                 .arg(name))
                          .outValue(QStringLiteral("v_fotoark_id"))
                          .toLongLong();
    s.savepoint(QStringLiteral("kav_foto_opplasting"));
    // itemId is set only once the media file exists; checkUploads skips records without a positive
    // one.
    op.rec.itemId =
        s.call(ServerCall(media, QStringLiteral("new_empty_external_mediafile"), origin))
            .outValue(QStringLiteral("result"))
            .toLongLong();
    // The server file's path is kept in value: checkUploads finds the server file by it, and the
    // large object by its trailing digits.
    op.rec.value =
        s.call(ServerCall(media, QStringLiteral("get_dest_path"), origin).arg(1).arg(531))
            .outValue(QStringLiteral("result"))
            .toString();
    // mid returns less than kBlock for the last block, so the file gets exactly size bytes.
    for (qint64 offset = 0; offset < size; offset += kBlock)
        s.call(ServerCall(media, QStringLiteral("write_to_file"),
                          QStringLiteral("WriteStreamToServerFile"))
                   .arg(bytes.mid(offset, kBlock))
                   .arg(op.rec.value)
                   .arg(offset));
    s.call(ServerCall(media, QStringLiteral("connect_media_fil_to_filename"), origin)
               .arg(op.rec.itemId)
               .arg(op.rec.value));
    s.call(ServerCall(media, QStringLiteral("loadimage"), origin)
               .arg(op.rec.itemId)
               .arg(QStringLiteral("KAV_KVIMFOTOADM"))
               .arg(op.rec.objectId)
               .arg(531)
               .arg(QStringLiteral("<IMAGE type=\"Digital_Foto\" rec_process=\"1\" "
                                   "er_digital_master=\"1\" subpath=\"orig\"/>"))
               .arg(name));
    s.call(ServerCall(QStringLiteral("kav_kvimfotoadm"),
                      QStringLiteral("fotoark_pakke__mediafil_lagt_til_kort"),
                      QStringLiteral("TFotoPakkeWrapper.MediaFileUploaded"))
               .arg(op.rec.itemId)
               .arg(op.rec.objectId)
               .arg(name));
    KAV_LOAD_COMMIT(op, s);
}

// "Slå sammen" (two objects into one) or a split (one into two), each new
// object with a number of its own; the operation's session commits it.
void Client::merge(Op &op)
{
    PgSession &s = m_session->session;
    op.expectedTexts = {QStringLiteral("slått sammen eller delt"),
                        QStringLiteral("under redigering av en annen bruker")};
    // One operation in three is a split of one source into two numbered objects; the rest are
    // merges of two.
    const bool split = m_random() % 3 == 0;
    // The shared pool (whose objects others end meanwhile) or what this
    // client's own merges made.
    const auto pick = [this] {
        // Once this client has made objects, half the draws take a source from them.
        return !m_made.empty() && m_random() % 2
                   ? m_made[m_random() % m_made.size()]
                   : m_pools.mergeObjects[m_random() % m_pools.mergeObjects.size()];
    };
    op.rec.ids.push_back(pick());
    if (!split) {
        const qint64 other = pick();
        // The same object drawn twice gives a merge with a single source.
        if (other != op.rec.ids.front())
            op.rec.ids.push_back(other);
    }
    // Sources go as ids, each followed by '#'.
    QString sources;
    for (qint64 id : op.rec.ids)
        sources += QString::number(id) + QLatin1Char('#');
    const QString nr = QStringLiteral("M%1-%2-%3").arg(m_pools.runTag).arg(m_number).arg(m_counter);
    // Numbers go as museumsnr#unr# pairs, the form checkMerges parses back: a merge gets one with
    // an empty unr, a split gets two with unr 1 and 2.
    op.rec.value =
        split ? nr + QStringLiteral("#1#") + nr + QStringLiteral("#2#") : nr + QStringLiteral("##");
    KAV_LOAD_HOLD(op);
    const QString made = s.call(ServerCall(kMuseum, QStringLiteral("slaa_sammen_objekter"),
                                           QStringLiteral("TFrmSlaaSammenGjenstander.Lagre"))
                                    .arg(sources)
                                    .arg(op.rec.value)
                                    .arg(QVariant()))
                             .outValue(QStringLiteral("o_harlaget"))
                             .toString();
    KAV_LOAD_COMMIT(op, s);
    // o_harlaget lists the new ids separated by '#'; they are read only after the commit returns.
    for (const QString &id : made.split(QLatin1Char('#'), Qt::SkipEmptyParts))
        op.rec.created.push_back(id.toLongLong());
    // m_made drops the sources, which the merge ended, and gains the new objects, so later merges
    // may pick them.
    for (qint64 id : op.rec.ids)
        std::erase(m_made, id);
    m_made.insert(m_made.end(), op.rec.created.begin(), op.rec.created.end());
}

// A label (KavPrintLabel): the item's barcode on a session of its own,
// committed, then the printer's text of it.
void Client::label(Op &op)
{
    PgSession &s = m_session->session;
    op.expectedTexts = {kEnded};
    // The item is a hot object or a box, half the time each.
    op.rec.objectId = m_random() % 2 ? m_pools.hotObjects[m_random() % m_pools.hotObjects.size()]
                                     : m_pools.boxes[m_random() % m_pools.boxes.size()];
    op.rec.value = s.call(ServerCall(kMuseum, QStringLiteral("finnlagunikidforobjekt"),
                                     QStringLiteral("KavPrintLabel"))
                              .arg(QString::number(op.rec.objectId))
                              .arg(QStringLiteral("morlend kvim"))
                              .arg(QVariant()))
                       .outValue(QStringLiteral("result"))
                       .toString();
    // The barcode is committed before the printer's text is asked for; runOne's rollback ends that
    // second call's transaction.
    KAV_LOAD_COMMIT(op, s);
    s.call(ServerCall(kMuseum, QStringLiteral("lagstrekkodelapp"), QStringLiteral("KavPrintLabel"))
               .arg(op.rec.value));
}

void Client::readerWrite(Op &op)
{
    PgSession &s = m_session->session;
    // 42501 is the insufficient-privilege state, so a reader's write refused by the server logs as
    // Refused.
    op.expectedStates << QStringLiteral("42501");
    const qint64 oid = m_pools.hotObjects[m_random() % m_pools.hotObjects.size()];
    // Tries one of three writes at random: a list add, a move, or setting the lock flag.
    switch (m_random() % 3) {
    case 0:
        s.call(ServerCall(kLists, QStringLiteral("liste_sett_inn"),
                          QStringLiteral("TKavDBList.AddObjects"))
                   .arg(m_pools.sharedList)
                   .arg(m_pools.tableId)
                   .arg(idArrayText({oid}))
                   .arg(QVariant()));
        break;
    case 1:
        s.call(ServerCall(kBarcodes, QStringLiteral("flyttobject"),
                          QStringLiteral("TStrekkoder.FLYTTOBJECT"))
                   .arg(oid)
                   .arg(0)
                   .arg(m_pools.boxes[m_random() % m_pools.boxes.size()])
                   .arg(false));
        break;
    default: {
        SqlStatement toggle(QStringLiteral("update kav_museum.object set \"logg#laast\" = 'J' "
                                           "where objectid = :id"),
                            QStringLiteral("TKavObjectLockAction.ToggleLock"));
        toggle.bind(QStringLiteral("id"), oid);
        s.execute(toggle);
    }
    }
    // Reached only when the write went through, and that is exactly the error this flow looks for.
    op.rec.outcome = Outcome::Unexpected;
    op.rec.message = QStringLiteral("a reader's write was accepted");
}

} // namespace kav::load
