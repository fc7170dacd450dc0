/*
 * Checks, after a load run, that the database agrees with the run's log of operations, and answers
 * one text line per disagreement. checkAfterRun first waits for the clients' sessions to end and
 * reports any session, client lock or prepared transaction still left. It then runs the helpers
 * for lists, uploads, merges and labels; each reads the log, queries the database on the given
 * session and appends to the same breaches list. Next it groups the applied writes by the row they
 * touched and holds each row's current value against what the log allows. Last come the
 * number-search check and every row of the invariant routine.
 */
#include "LoadCheck.h"
#include "LoadModel.h"

#include "Platform/PgSession.h"

#include <QSet>

#include <set>
#include <thread>

namespace kav::load {

namespace {

// Holds the current value of each written row against the values the log allows for it. All keys
// go into one query as an id array. The query must answer the key in column 0 and a value as text
// in column 1, and a key may get several rows, so each key maps to a set.
void checkLastWrites(PgSession &admin, const QString &what, const QString &sql,
                     const std::map<qint64, std::vector<const Record *>> &writes,
                     const std::map<qint64, QSet<QString>> &before, QStringList &breaches)
{
    std::vector<qint64> keys;
    for (const auto &[key, w] : writes)
        keys.push_back(key);
    // With no writes the query is not run at all, so an empty id array never reaches the server.
    if (keys.empty())
        return;
    SqlStatement q(sql, QStringLiteral("kav_load.check"));
    q.bind(QStringLiteral("ids"), idArrayText(keys));
    const PgResult r = admin.execute(q);
    // Rows are collected per key; several rows for one key, such as several numbers on one object,
    // all land in that key's set.
    std::map<qint64, QSet<QString>> actual;
    for (int i = 0; i < r.rowCount(); ++i)
        actual[r.value(i, 0).toLongLong()].insert(r.text(i, 1));
    for (const auto &[key, w] : writes) {
        const auto b = before.find(key);
        const bool knownBefore = b != before.end();
        // The allowed values come from possibleValues over this key's records and, when known, the
        // row's value before the run; a row with no value before starts from an empty set.
        const QSet<QString> may = possibleValues(w, knownBefore ? b->second : QSet<QString>());
        // A key the query answered no row for gets an empty set here through operator[]. An empty
        // set intersects nothing, so such a key is a breach unless the skip below applies.
        const QSet<QString> &has = actual[key];
        const bool anyCommitted = std::any_of(
            w.begin(), w.end(), [](const Record *x) { return x->outcome == Outcome::Ok; });
        // With no value known before and no write that surely committed (Ok), no value must be
        // there: every write may have failed or never taken effect.
        if (!knownBefore && !anyCommitted)
            continue; // nothing known to hold it against
        // One shared value is enough. For example, has {"A"} against may {"A","B"} passes, while
        // has {"C"} fails.
        if (!has.intersects(may))
            breaches << QStringLiteral("%1 %2: holds «%3», the log allows «%4»")
                            .arg(what)
                            .arg(key)
                            .arg(QStringList(has.values()).join(QStringLiteral(", ")),
                                 QStringList(may.values()).join(QStringLiteral(", ")));
    }
}

// The members of the run's lists against the log (listBreaches).
void checkLists(PgSession &admin, const Pools &pools, const std::vector<Record> &log,
                QStringList &breaches)
{
    // The run's own lists and the shared one are read in one query. The row count per list and
    // object is passed on, so a pair stored in more than one row reaches listBreaches with a count
    // above 1.
    std::vector<qint64> lists = pools.ownLists;
    lists.push_back(pools.sharedList);
    SqlStatement q(QStringLiteral("select liste_id, objekt_id, count(*) from "
                                  "kav_museum.lister__listedata where liste_id = any(cast(:l as "
                                  "bigint[])) group by 1, 2"),
                   QStringLiteral("kav_load.check"));
    q.bind(QStringLiteral("l"), idArrayText(lists));
    const PgResult r = admin.execute(q);
    std::map<std::pair<qint64, qint64>, int> members;
    for (int i = 0; i < r.rowCount(); ++i)
        members[{r.value(i, 0).toLongLong(), r.value(i, 1).toLongLong()}] = r.value(i, 2).toInt();
    breaches << listBreaches(log, members);
}

// Every committed upload whole (the large object holds the bytes sent, by
// length and MD5), one whose commit answer was lost whole or absent, and
// nothing left of one that failed: no media file, server file or large object.
void checkUploads(PgSession &admin, const std::vector<Record> &log, QStringList &breaches)
{
    // itemId is set once new_empty_external_mediafile answers, so a record without a positive one
    // has no media file to look for and is skipped.
    for (const Record &r : log) {
        if (r.kind != Kind::Upload || r.itemId <= 0)
            continue;
        // Answers one row of five columns: the media file count, the server file count by path,
        // and the count of large objects whose oid is the path's trailing digits (a path without
        // trailing digits gives a null oid and so 0). The last two are the length and MD5 of the
        // large object stored for that path.
        SqlStatement q(
            QStringLiteral("select (select count(*) from kav_felles.media_fil where mediafil_id "
                           "= :id), (select count(*) from kav_felles.serverfil where filnavn = "
                           ":path), (select count(*) from pg_largeobject_metadata where oid = "
                           "cast(nullif(substring(:path from '[0-9]+$'), '') as oid)), (select "
                           "length(lo_get(innhold)) from kav_felles.serverfil where filnavn = "
                           ":path), (select md5(lo_get(innhold)) from kav_felles.serverfil where "
                           "filnavn = :path)"),
            QStringLiteral("kav_load.check"));
        q.bind(QStringLiteral("id"), r.itemId).bind(QStringLiteral("path"), r.value);
        const PgResult x = admin.execute(q);
        const bool media = x.value(0, 0).toInt() > 0;
        const bool file = x.value(0, 1).toInt() > 0;
        const bool object = x.value(0, 2).toInt() > 0;
        // Whole needs all three pieces, and the stored bytes must match by length and by MD5 hex
        // text what Client::upload recorded before sending.
        const bool whole = media && file && object && x.value(0, 3).toLongLong() == r.length &&
                           x.text(0, 4) == r.checksum;
        const bool absent = !media && !file && !object;
        const QString what = QStringLiteral("upload of media file %1 (%2, %3 bytes)")
                                 .arg(r.itemId)
                                 .arg(r.value)
                                 .arg(r.length);
        // An Ok upload must be whole. An InDoubt one may be whole or absent but nothing between.
        // Every other outcome (refused, lost, unexpected) must leave nothing at all.
        if (r.outcome == Outcome::Ok && !whole)
            breaches << what + QStringLiteral(": committed but not whole (media file %1, server "
                                              "file %2, large object %3, %4 bytes)")
                                   .arg(media)
                                   .arg(file)
                                   .arg(object)
                                   .arg(x.text(0, 3));
        else if (r.outcome == Outcome::InDoubt && !whole && !absent)
            breaches << what + QStringLiteral(": its commit answer was lost and it is half there");
        else if (r.outcome != Outcome::Ok && r.outcome != Outcome::InDoubt && !absent)
            breaches << what + QStringLiteral(": failed but left media file %1, server file %2, "
                                              "large object %3")
                                   .arg(media)
                                   .arg(file)
                                   .arg(object);
    }
}

// A committed merge or split ended its sources and made one current object
// per new number, holding it; one whose commit answer was lost did that or
// nothing; one that failed left none of its numbers anywhere.
void checkMerges(PgSession &admin, const std::vector<Record> &log, QStringList &breaches)
{
    for (const Record &r : log) {
        if (r.kind != Kind::Merge)
            continue;
        QStringList numbers;
        const QStringList parts = r.value.split(QLatin1Char('#'));
        // value holds museumsnr#unr# pairs; each becomes museumsnr/unr, the form the query builds
        // with coalesce. For example "M7-1-4##" gives "M7-1-4/", and "M7-1-4#1#M7-1-4#2#" gives
        // "M7-1-4/1" and "M7-1-4/2"; the bound i + 1 < size drops the empty part after the last
        // '#'.
        for (int i = 0; i + 1 < parts.size(); i += 2)
            numbers << parts[i] + QLatin1Char('/') + parts[i + 1];
        // Its numbers on the objects it made, current or ended by a later
        // merge of this run.
        SqlStatement q(
            QStringLiteral(
                "select (select count(distinct upper(a.museumsnr) || '/' || coalesce(a.unr, '')) "
                "from kav_museum.appelations a join kav_museum.relasjon rm on rm.til_id = a.appid "
                "and rm.typerelasjon = 'har museumsnummer' join kav_museum.relasjon ro on "
                "ro.til_id = rm.fra_id and ro.typerelasjon = 'har hendelse' join "
                "kav_museum.object o on o.objectid = ro.fra_id where upper(a.museumsnr) || '/' || "
                "coalesce(a.unr, '') = any(cast(:nr as text[]))), (select count(distinct fra_id) "
                "from kav_museum.relasjon where fra_id = any(cast(:src as bigint[])) and "
                "typerelasjon = 'erstattet av')"),
            QStringLiteral("kav_load.check"));
        // The numbers go as a hand-built text array literal and the sources as an id array. The
        // first subselect counts distinct numbers reached from an object through its event and the
        // 'har museumsnummer' relation. The second counts sources with an 'erstattet av' relation.
        q.bind(QStringLiteral("nr"),
               QStringLiteral("{") + numbers.join(QLatin1Char(',')) + QStringLiteral("}"))
            .bind(QStringLiteral("src"), idArrayText(r.ids));
        const PgResult x = admin.execute(q);
        const int held = x.value(0, 0).toInt();
        const int ended = x.value(0, 1).toInt();
        // Done means every number found and every source ended; a split of one source into two
        // numbers, for example, needs held 2 and ended 1.
        const bool done = held == numbers.size() && ended == int(r.ids.size());
        const QString what = QStringLiteral("merge of %1 into %2").arg(idArrayText(r.ids), r.value);
        if (r.outcome == Outcome::Ok && !done)
            breaches << what + QStringLiteral(": committed, but %1 of %2 numbers are on the "
                                              "objects it made and %3 of %4 sources ended")
                                   .arg(held)
                                   .arg(numbers.size())
                                   .arg(ended)
                                   .arg(r.ids.size());
        else if (r.outcome == Outcome::InDoubt && !done && held != 0)
            breaches << what + QStringLiteral(": its commit answer was lost and it is half done");
        else if (r.outcome != Outcome::Ok && r.outcome != Outcome::InDoubt && held != 0)
            breaches << what +
                            QStringLiteral(": failed, but its numbers are on %1 objects").arg(held);
        // Apart from the database state, an Ok merge must have answered as many new object ids as
        // it has numbers.
        if (r.outcome == Outcome::Ok && int(r.created.size()) != numbers.size())
            breaches << what + QStringLiteral(": answered %1 new objects for %2 numbers")
                                   .arg(r.created.size())
                                   .arg(numbers.size());
    }
}

// An item a label was printed for has one barcode, the one every print of
// it was given.
void checkLabels(PgSession &admin, const std::vector<Record> &log, QStringList &breaches)
{
    // Only Ok prints are gathered, per object, as a set of the barcodes they were given, so
    // repeated prints of one code count once.
    std::map<qint64, QSet<QString>> given;
    for (const Record &r : log)
        if (r.kind == Kind::Label && r.outcome == Outcome::Ok)
            given[r.objectId].insert(r.value);
    for (const auto &[id, codes] : given) {
        SqlStatement q(QStringLiteral("select a.app_verdi from kav_museum.relasjon t join "
                                      "kav_museum.relasjon r on r.fra_id = t.til_id and "
                                      "r.typerelasjon = 'har strekkodeid' join "
                                      "kav_museum.appellation a on a.appid = r.til_id where "
                                      "t.fra_id = :id"),
                       QStringLiteral("kav_load.check"));
        q.bind(QStringLiteral("id"), id);
        const PgResult x = admin.execute(q);
        QStringList has;
        for (int i = 0; i < x.rowCount(); ++i)
            has << x.text(i, 0);
        // A breach when the prints gave more than one code, the item holds other than exactly one
        // barcode, or the one it holds is not the printed one. Prints of "X" and "Y", for example,
        // fail even if the item holds "X".
        if (codes.size() != 1 || has.size() != 1 || !codes.contains(has.front()))
            breaches << QStringLiteral("item %1: printed with the codes «%2», holds «%3»")
                            .arg(id)
                            .arg(QStringList(codes.values()).join(QStringLiteral(", ")),
                                 has.join(QStringLiteral(", ")));
    }
}

} // namespace

QStringList checkAfterRun(PgSession &admin, const Pools &pools, const std::vector<Record> &log)
{
    QStringList breaches;
    // The clients have logged off; their backends end a moment later.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    const QString left = QStringLiteral(
        "select count(*) from pg_stat_activity where datname = current_database() and usename "
        "in ('kav_bruker', 'kav_lesar')");
    // Polls every 50 ms for up to 60 s; sessions still there at the deadline are reported below
    // rather than waited for further.
    while (admin.execute(left).scalar().toInt() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const PgResult sessions = admin.execute(QStringLiteral(
        "select pid, usename, state, left(query, 80) from pg_stat_activity where datname = "
        "current_database() and usename in ('kav_bruker', 'kav_lesar')"));
    for (int i = 0; i < sessions.rowCount(); ++i)
        breaches << QStringLiteral("session left: pid %1 (%2, %3): %4")
                        .arg(sessions.text(i, 0), sessions.text(i, 1), sessions.text(i, 2),
                             sessions.text(i, 3));
    // Locks of client sessions only: the server's own workers (autovacuum)
    // take theirs whenever they like.
    const PgResult locks = admin.execute(QStringLiteral(
        "select l.pid, l.locktype, l.mode, coalesce(l.relation::regclass::text, ''), "
        "a.usename, a.state from pg_locks l join pg_stat_activity a on a.pid = l.pid where "
        "a.backend_type = 'client backend' and l.pid <> pg_backend_pid() and l.locktype in "
        "('relation', 'tuple', 'transactionid')"));
    for (int i = 0; i < locks.rowCount(); ++i)
        breaches << QStringLiteral("lock left: pid %1 (%5, %6) %2 %3 %4")
                        .arg(locks.text(i, 0), locks.text(i, 1), locks.text(i, 2), locks.text(i, 3),
                             locks.text(i, 4), locks.text(i, 5));
    // Prepared transactions outlive the sessions that made them, so any left after the clients
    // have gone is reported.
    const int prepared =
        admin.execute(QStringLiteral("select count(*) from pg_prepared_xacts")).scalar().toInt();
    if (prepared > 0)
        breaches << QStringLiteral("%1 prepared transactions left").arg(prepared);

    checkLists(admin, pools, log, breaches);
    checkUploads(admin, log, breaches);
    checkMerges(admin, log, breaches);
    checkLabels(admin, log, breaches);

    // Writes that applied() accepts and that carry a value are grouped by the row they wrote:
    // objects for numbers and object moves, boxes (itemId) for box moves, attribute ids for
    // values. A move that found its item already at the target keeps an empty value and is skipped
    // here.
    std::map<qint64, std::vector<const Record *>> numbers, places, boxes, values;
    for (const Record &r : log) {
        if (!applied(r) || r.value.isEmpty())
            continue;
        switch (r.kind) {
        case Kind::Number: numbers[r.objectId].push_back(&r); break;
        case Kind::MoveObject: places[r.objectId].push_back(&r); break;
        case Kind::MovePlace: boxes[r.itemId].push_back(&r); break;
        case Kind::Attribute: values[r.itemId].push_back(&r); break;
        default: break;
        }
    }
    // An object a merge or split ended keeps its numbers as its history: the
    // last number written is held against the current objects only.
    if (!numbers.empty()) {
        std::vector<qint64> keys;
        for (const auto &[oid, w] : numbers)
            keys.push_back(oid);
        // The ended objects are found in one query and dropped from numbers, so neither the
        // last-write check nor the number search below sees them.
        SqlStatement q(QStringLiteral("select distinct fra_id from kav_museum.relasjon where "
                                      "typerelasjon = 'erstattet av' and fra_id = any(cast(:ids "
                                      "as bigint[]))"),
                       QStringLiteral("kav_load.check"));
        q.bind(QStringLiteral("ids"), idArrayText(keys));
        const PgResult ended = admin.execute(q);
        for (int i = 0; i < ended.rowCount(); ++i)
            numbers.erase(ended.value(i, 0).toLongLong());
    }
    std::map<qint64, QSet<QString>> numberBefore, placeBefore;
    // An object may hold several numbers before the run, stored one per line; each becomes an
    // allowed starting value.
    for (const auto &[oid, nrs] : pools.originalNumber) {
        const QStringList each = nrs.split(QLatin1Char('\n'));
        numberBefore[oid] = QSet<QString>(each.begin(), each.end());
    }
    // Places are compared as text, as the move records store their target with QString::number.
    // One map serves objects and boxes alike, keyed by their id.
    for (const auto &[id, place] : pools.originalPlace)
        placeBefore[id] = {QString::number(place)};
    checkLastWrites(admin, QStringLiteral("object (number)"),
                    QStringLiteral("select objectid, upper(btrim(museumsnr)) from "
                                   "kav_invarianter.gjeldende_museumsnr() where objectid = "
                                   "any(cast(:ids as bigint[]))"),
                    numbers, numberBefore, breaches);
    checkLastWrites(admin, QStringLiteral("object (place)"),
                    QStringLiteral("select u, strekkoder.naavaerende_sted(u, false) from "
                                   "unnest(cast(:ids as bigint[])) u"),
                    places, placeBefore, breaches);
    // The second argument of naavaerende_sted is true here, as Client::move passes isPlace true
    // for boxes and false for objects.
    checkLastWrites(admin, QStringLiteral("box (place)"),
                    QStringLiteral("select u, strekkoder.naavaerende_sted(u, true) from "
                                   "unnest(cast(:ids as bigint[])) u"),
                    boxes, placeBefore, breaches);
    // Attributes have no values known before the run, so only attributes with at least one Ok
    // write are checked.
    checkLastWrites(admin, QStringLiteral("attribute"),
                    QStringLiteral("select attributtid, attributtverdi from "
                                   "kav_museum.attributter where attributtid = any(cast(:ids as "
                                   "bigint[]))"),
                    values, {}, breaches);

    // Every committed number found by a number search on its object.
    for (const auto &[oid, w] : numbers) {
        // Picks the Ok write whose commit ended last; an object with only uncertain writes is left
        // to the last-write check above.
        const Record *last = nullptr;
        for (const Record *r : w)
            if (r->outcome == Outcome::Ok && (!last || r->commitEndMs > last->commitEndMs))
                last = r;
        if (!last)
            continue;
        SqlStatement q(
            QStringLiteral("select count(*) from kav_museum.view_morlend_magasinrevisjon "
                           "where museumsnr = upper(:nr) and objectid = :id"),
            QStringLiteral("kav_load.check"));
        q.bind(QStringLiteral("nr"), last->value).bind(QStringLiteral("id"), oid);
        SqlStatement holds(
            QStringLiteral("select count(*) from kav_invarianter.gjeldende_museumsnr() "
                           "where objectid = :id and upper(btrim(museumsnr)) = upper(:nr)"),
            QStringLiteral("kav_load.check"));
        holds.bind(QStringLiteral("nr"), last->value).bind(QStringLiteral("id"), oid);
        // holds runs first and && skips the search otherwise, so the search is checked only while
        // the object still holds that number; an object that no longer holds it is judged by the
        // last-write check.
        if (admin.execute(holds).scalar().toInt() > 0 && admin.execute(q).scalar().toInt() == 0)
            breaches << QStringLiteral("object %1: its number %2 is not found by a number search")
                            .arg(oid)
                            .arg(last->value);
    }

    const PgResult rules =
        admin.execute(QStringLiteral("select * from kav_invarianter.kontroller()"));
    // Every row the invariant routine answers is a breach, its columns joined with " | " whatever
    // their number.
    for (int i = 0; i < rules.rowCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < rules.columnCount(); ++c)
            cells << rules.text(i, c);
        breaches << QStringLiteral("kav_invarianter: ") + cells.join(QStringLiteral(" | "));
    }
    return breaches;
}

} // namespace kav::load
