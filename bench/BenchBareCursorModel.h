#pragma once

// The bare Qt client's model: a held cursor read 100 rows a batch, each
// batch's result kept as libpq gave it and its values shown as text. What a
// hand-written client over libpq does; the benchmarks set the grid against a
// bare QTableView over it.

#include "bench/BenchSupport.h"

#include <QAbstractTableModel>
#include <QString>

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace kav::bench {

class BareCursorModel : public QAbstractTableModel
{
public:
    // Program: the benchmark's name, for its error messages.
    BareCursorModel(PGconn *conn, const char *program) : m_conn(conn), m_program(program) {}

    bool open(const std::string &sql)
    {
        if (!exec("begin; declare bare_scroll no scroll cursor with hold for " + sql))
            return false;
        fetchBatch();
        // The server stores the rest here, as the window's commit does.
        return exec("commit");
    }
    void close() { exec("close bare_scroll"); }
    // Reads every row not read yet.
    void fetchAll()
    {
        while (!m_ended)
            fetchBatch();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() || m_batches.empty() ? 0 : PQnfields(m_batches.front().get());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        const PGresult *r = m_batches[size_t(index.row() / kBatch)].get();
        const int row = index.row() % kBatch;
        if (PQgetisnull(r, row, index.column()))
            return QVariant();
        return QString::fromUtf8(PQgetvalue(r, row, index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || m_batches.empty())
            return QAbstractTableModel::headerData(section, orientation, role);
        return QString::fromUtf8(PQfname(m_batches.front().get(), section));
    }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        return !parent.isValid() && !m_ended;
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (canFetchMore(parent))
            fetchBatch();
    }

private:
    static constexpr int kBatch = 100;

    bool exec(const std::string &sql) { return bareExec(m_conn, sql, m_program); }

    void fetchBatch()
    {
        Result r(PQexec(m_conn, "fetch forward 100 from bare_scroll"));
        const int n = PQntuples(r.get());
        m_ended = n < kBatch;
        if (n == 0)
            return;
        const bool first = m_batches.empty();
        if (first)
            beginResetModel();
        else
            beginInsertRows(QModelIndex(), m_rows, m_rows + n - 1);
        m_batches.push_back(std::move(r));
        m_rows += n;
        if (first)
            endResetModel();
        else
            endInsertRows();
    }

    PGconn *m_conn;
    const char *m_program;
    std::vector<Result> m_batches;
    int m_rows = 0;
    bool m_ended = false;
};

} // namespace kav::bench
