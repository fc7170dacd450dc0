#pragma once

// For benchmarks whose baseline replays what the system sent: the statements
// one piece of work sends are caught from the statement trace, prepared once
// each on the bare connection and run there with the same values.

#include "Platform/PgHooks.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPaintEvent>
#include <QRegularExpression>
#include <QSize>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kav::bench {

struct TracedStatement
{
    std::string sql;
    std::vector<std::string> params;
    std::string prepared; // the bare connection's name for it
};

class StatementRecorder
{
public:
    // Runs Work with the trace caught; its statements replace those caught before.
    void record(const std::function<void()> &work)
    {
        current() = this;
        m_statements.clear();
        const StatementTraceSink previous = setStatementTraceSink(&capture);
        work();
        setStatementTraceSink(previous);
        current() = nullptr;
    }

    // Prepares each distinct statement on the bare connection (names Prefix1,
    // Prefix2, ...); failures are printed. Answers how many are distinct, and
    // with KAV_BENCH_SHOW_STATEMENTS set lists them with their counts.
    int prepare(PGconn *conn, const std::string &prefix, const char *program)
    {
        std::map<std::string, std::string> names;
        std::map<std::string, int> counts;
        for (TracedStatement &s : m_statements) {
            ++counts[s.sql];
            auto [it, added] = names.emplace(s.sql, prefix + std::to_string(names.size() + 1));
            s.prepared = it->second;
            if (added) {
                Result r(PQprepare(conn, s.prepared.c_str(), s.sql.c_str(), int(s.params.size()),
                                   nullptr));
                if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
                    std::printf("%s: %s", program, PQresultErrorMessage(r.get()));
            }
        }
        if (std::getenv("KAV_BENCH_SHOW_STATEMENTS"))
            for (const auto &[sql, n] : counts)
                std::printf("  %5d x %s\n", n, sql.c_str());
        return int(names.size());
    }

    // Runs one prepared statement on the bare connection.
    static Result execute(PGconn *conn, const TracedStatement &s)
    {
        std::vector<const char *> params;
        for (const std::string &p : s.params)
            params.push_back(p.c_str());
        return Result(PQexecPrepared(conn, s.prepared.c_str(), int(params.size()), params.data(),
                                     nullptr, nullptr, 0));
    }

    // The baseline's run of the prepared statements: every value of every
    // row read, each result then handed to Each (when given). A failure
    // skips the benchmark with the server's message and answers false.
    bool replay(::benchmark::State &state, PGconn *conn,
                const std::function<void(const PGresult *)> &each = {}) const
    {
        long long values = 0;
        for (const TracedStatement &s : m_statements) {
            Result r = execute(conn, s);
            const ExecStatusType status = PQresultStatus(r.get());
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
                state.SkipWithError(PQresultErrorMessage(r.get()));
                return false;
            }
            const int rows = PQntuples(r.get()), cols = PQnfields(r.get());
            for (int row = 0; row < rows; ++row)
                for (int col = 0; col < cols; ++col)
                    values += PQgetlength(r.get(), row, col);
            if (each)
                each(r.get());
        }
        ::benchmark::DoNotOptimize(values);
        return true;
    }

    const std::vector<TracedStatement> &statements() const { return m_statements; }

private:
    static StatementRecorder *&current()
    {
        static StatementRecorder *recorder = nullptr;
        return recorder;
    }

    static void capture(const StatementTrace &trace)
    {
        if (!current())
            return;
        TracedStatement s;
        s.sql = trace.sql.toStdString();
        for (const QString &p : trace.params) {
            // The trace quotes text values as literals.
            QString value = p.section(QLatin1Char('='), 1, -1);
            if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) &&
                value.endsWith(QLatin1Char('\'')))
                value = value.mid(1, value.size() - 2)
                            .replace(QStringLiteral("''"), QStringLiteral("'"));
            s.params.push_back(value.toStdString());
        }
        current()->m_statements.push_back(std::move(s));
    }

    std::vector<TracedStatement> m_statements;
};

// The SELECTs of one step: plain reads as sent, a cursor's query without its
// declaration; the cursor's fetches, the transaction's ends and writes are
// not reads the bare side needs.
inline std::vector<TracedStatement> selectsOf(const std::vector<TracedStatement> &Sent)
{
    static const QRegularExpression declare(
        QStringLiteral("^declare\\s+\\S+\\s+no scroll cursor\\s+with(out)? hold\\s+for\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<TracedStatement> selects;
    for (TracedStatement s : Sent) {
        QString sql = QString::fromStdString(s.sql).trimmed();
        const QRegularExpressionMatch m = declare.match(sql);
        if (m.hasMatch())
            sql = sql.mid(m.capturedEnd());
        const QString head = sql.left(6).toLower();
        if (head != QLatin1String("select") && !head.startsWith(QLatin1String("with")))
            continue;
        // The dataset's question whether its read transaction wrote anything
        // is its own cost, not a read of the card.
        if (sql.contains(QLatin1String("pg_current_xact_id_if_assigned")))
            continue;
        s.sql = sql.toStdString();
        selects.push_back(std::move(s));
    }
    return selects;
}

// With KAV_BENCH_EXPLAIN set: each of a step's SELECTs run once more under
// EXPLAIN ANALYZE on the bare connection, its execution time and the plan's
// top lines printed, so that what grows with the collection shows by name.
inline void explainSelects(PGconn *conn, const std::vector<TracedStatement> &selects)
{
    if (!std::getenv("KAV_BENCH_EXPLAIN"))
        return;
    for (const TracedStatement &s : selects) {
        std::vector<const char *> params;
        for (const std::string &p : s.params)
            params.push_back(p == "NULL" ? nullptr : p.c_str());
        Result r(PQexecParams(conn, ("explain (analyze, buffers) " + s.sql).c_str(),
                              int(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
        std::string time, plan;
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            const std::string line = PQgetvalue(r.get(), row, 0);
            if (line.rfind("Execution Time", 0) == 0)
                time = line;
            else if (row < 3)
                plan += "      " + line.substr(0, 110) + "\n";
        }
        std::printf("  %s | %s\n%s", time.c_str(),
                    QString::fromStdString(s.sql).simplified().left(90).toUtf8().constData(),
                    plan.c_str());
    }
}

// With KAV_BENCH_SHOW_PAINTS set: the widgets painted during one piece of
// work (the bounding rectangle's area of each paint, summed, and how often),
// the largest first, and every widget moved or resized meanwhile, so that a
// repaint of what did not change shows by name. Each layout request is
// listed as it is handled: a request climbs from the widget whose layout
// changed to the window, so the first of a run names where it began.
class PaintRecorder : public QObject
{
public:
    // Work done Times over, each listed (nothing is done without the variable).
    static void show(const std::function<void()> &work, int times)
    {
        if (!std::getenv("KAV_BENCH_SHOW_PAINTS"))
            return;
        PaintRecorder paints;
        for (int i = 0; i < times; ++i)
            paints.record(work);
    }

    void record(const std::function<void()> &work)
    {
        if (!std::getenv("KAV_BENCH_SHOW_PAINTS")) {
            work();
            return;
        }
        m_painted.clear();
        qApp->installEventFilter(this);
        work();
        qApp->removeEventFilter(this);
        std::vector<std::pair<long long, std::string>> rows;
        for (const auto &[name, painted] : m_painted)
            rows.push_back({painted.first, name + " x" + std::to_string(painted.second)});
        std::sort(rows.begin(), rows.end(), std::greater<>());
        for (const auto &[area, name] : rows)
            std::printf("  painted %9lld px  %s\n", area, name.c_str());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        const auto widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Move: {
            const auto *move = static_cast<QMoveEvent *>(event);
            std::printf("  moved %s (%d,%d -> %d,%d)\n", nameOf(widget).c_str(), move->oldPos().x(),
                        move->oldPos().y(), move->pos().x(), move->pos().y());
            break;
        }
        case QEvent::Resize: {
            const auto *resize = static_cast<QResizeEvent *>(event);
            std::printf("  resized %s (%dx%d -> %dx%d)\n", nameOf(widget).c_str(),
                        resize->oldSize().width(), resize->oldSize().height(),
                        resize->size().width(), resize->size().height());
            break;
        }
        case QEvent::LayoutRequest:
            std::printf("  layout request %s\n", nameOf(widget).c_str());
            break;
        case QEvent::Paint: {
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            auto &painted = m_painted[nameOf(widget)];
            painted.first += static_cast<long long>(r.width()) * r.height();
            ++painted.second;
            break;
        }
        default: break;
        }
        return false;
    }

private:
    // The widget's class and name, and its parent's.
    static std::string nameOf(const QWidget *widget)
    {
        std::string name = std::string(widget->metaObject()->className()) + " " +
                           widget->objectName().toStdString();
        if (const QObject *up = widget->parent())
            name += " in " + std::string(up->metaObject()->className()) + " " +
                    up->objectName().toStdString();
        return name;
    }

    std::map<std::string, std::pair<long long, int>> m_painted;
};

// One result of a replayed step read as the viewer needs it: every value of
// every row, and a row's stamp (a "frimerkebilde" column of a one-row result:
// the thumbnail's) decoded to StampBox as the thumbnail shows it.
inline long long readReplayed(const PGresult *r, const QSize &stampBox)
{
    long long values = 0;
    const int stamp = PQfnumber(r, "frimerkebilde");
    for (int row = 0; row < PQntuples(r); ++row)
        for (int col = 0; col < PQnfields(r); ++col)
            values += PQgetlength(r, row, col);
    if (stamp >= 0 && PQntuples(r) == 1 && !PQgetisnull(r, 0, stamp)) {
        QByteArray bytes =
            QByteArray::fromRawData(PQgetvalue(r, 0, stamp), PQgetlength(r, 0, stamp));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setScaledSize(reader.size().scaled(stampBox, Qt::KeepAspectRatio));
        values += reader.read().width();
    }
    return values;
}

// The bare connection's name for a statement's text, prepared at its first
// use (the viewer's session prepares its texts too: planning a view alone
// costs milliseconds, which an unnamed statement pays at every step). Empty
// when the server refused it (printed).
inline std::string preparedName(PGconn *conn, const std::string &sql, const char *program)
{
    static std::map<std::pair<PGconn *, std::string>, std::string> names;
    const auto found = names.find({conn, sql});
    if (found != names.end())
        return found->second;
    const std::string name = "replay_" + std::to_string(names.size() + 1);
    Result r(PQprepare(conn, name.c_str(), sql.c_str(), 0, nullptr));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s: %s: %s", program, sql.c_str(), PQerrorMessage(conn));
        return {};
    }
    names.emplace(std::pair{conn, sql}, name);
    return name;
}

// A traced statement's values as libpq takes them (the trace writes a null
// value as NULL).
inline std::vector<const char *> replayParams(const TracedStatement &s)
{
    std::vector<const char *> params;
    for (const std::string &p : s.params)
        params.push_back(p == "NULL" ? nullptr : p.c_str());
    return params;
}

// Runs a step's SELECTs on the bare connection as a viewer's step needs them
// (readReplayed), each prepared once and then executed by name, one round
// trip each. A failure is printed and answers false.
inline bool replaySelects(PGconn *conn, const std::vector<TracedStatement> &selects,
                          const QSize &stampBox, const char *program)
{
    long long values = 0;
    for (const TracedStatement &s : selects) {
        const std::string name = preparedName(conn, s.sql, program);
        if (name.empty())
            return false;
        const std::vector<const char *> params = replayParams(s);
        Result r(PQexecPrepared(conn, name.c_str(), int(params.size()), params.data(), nullptr,
                                nullptr, 1));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "%s: %s: %s", program, s.sql.c_str(), PQerrorMessage(conn));
            return false;
        }
        values += readReplayed(r.get(), stampBox);
    }
    ::benchmark::DoNotOptimize(values);
    return true;
}

// The same reads sent at once in libpq's pipeline mode and their results read
// as they come: one round trip for the step, the least a client can wait.
inline bool replaySelectsPipelined(PGconn *conn, const std::vector<TracedStatement> &selects,
                                   const QSize &stampBox, const char *program)
{
    std::vector<std::string> names;
    for (const TracedStatement &s : selects) {
        names.push_back(preparedName(conn, s.sql, program));
        if (names.back().empty())
            return false;
    }
    if (!PQenterPipelineMode(conn)) {
        std::fprintf(stderr, "%s: no pipeline mode: %s", program, PQerrorMessage(conn));
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < selects.size() && ok; ++i) {
        const std::vector<const char *> params = replayParams(selects[i]);
        ok = PQsendQueryPrepared(conn, names[i].c_str(), int(params.size()), params.data(), nullptr,
                                 nullptr, 1) == 1;
    }
    ok = ok && PQpipelineSync(conn) == 1;
    long long values = 0;
    // Each statement's result and its terminating null, then the sync's.
    for (size_t i = 0; i < selects.size() && ok; ++i) {
        while (PGresult *raw = PQgetResult(conn)) {
            Result r(raw);
            if (PQresultStatus(raw) != PGRES_TUPLES_OK) {
                std::fprintf(stderr, "%s: %s: %s", program, selects[i].sql.c_str(),
                             PQresultErrorMessage(raw));
                ok = false;
            } else {
                values += readReplayed(raw, stampBox);
            }
        }
    }
    // Whatever is left up to the sync (all of it after a failure; a null
    // ends each statement's results).
    while (PQstatus(conn) == CONNECTION_OK) {
        PGresult *raw = PQgetResult(conn);
        if (!raw)
            continue;
        const bool sync = PQresultStatus(raw) == PGRES_PIPELINE_SYNC;
        PQclear(raw);
        if (sync)
            break;
    }
    if (!PQexitPipelineMode(conn)) {
        std::fprintf(stderr, "%s: %s", program, PQerrorMessage(conn));
        ok = false;
    }
    ::benchmark::DoNotOptimize(values);
    return ok;
}

} // namespace kav::bench
