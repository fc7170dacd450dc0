#pragma once

// The statements the process sends while a TracedStatements lives, from any
// session, through the statement trace hook (one at a time).

#include "Platform/PgHooks.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

namespace kav::test {

class TracedStatements
{
public:
    TracedStatements()
    {
        QMutexLocker lock(&mutex());
        kept().clear();
        m_previous = setStatementTraceSink(&keep);
    }
    ~TracedStatements() { setStatementTraceSink(m_previous); }
    TracedStatements(const TracedStatements &) = delete;
    TracedStatements &operator=(const TracedStatements &) = delete;

    QList<StatementTrace> statements() const
    {
        QMutexLocker lock(&mutex());
        return kept();
    }
    int count() const { return int(statements().size()); }
    // How many began with Start (case ignored): "commit", "fetch ", ...
    int startingWith(const QString &start) const
    {
        int n = 0;
        for (const StatementTrace &t : statements())
            if (t.sql.trimmed().startsWith(start, Qt::CaseInsensitive))
                ++n;
        return n;
    }
    // The statements that read nothing themselves: a cursor's FETCH and
    // CLOSE, COMMIT, and the question whether anything was written.
    int bookkeeping() const
    {
        int n = 0;
        for (const char *start :
             {"fetch ", "close ", "commit", "select pg_current_xact_id_if_assigned"})
            n += startingWith(QString::fromLatin1(start));
        return n;
    }
    // Every statement on a line of its own, its origin first: for a failure's message.
    QString listing() const
    {
        QString text;
        for (const StatementTrace &t : statements())
            text += QStringLiteral("[%1] %2\n").arg(t.origin, t.sql.simplified().left(120));
        return text;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static QList<StatementTrace> &kept()
    {
        static QList<StatementTrace> list;
        return list;
    }
    static void keep(const StatementTrace &trace)
    {
        QMutexLocker lock(&mutex());
        kept().append(trace);
    }

    StatementTraceSink m_previous = nullptr;
};

} // namespace kav::test
