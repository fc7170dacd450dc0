#pragma once

// What the dataset's own sources share and nobody else uses: the row as the
// dataset keeps it, what it knows of its updating table, and a few helpers.

#include "Platform/DataSet/DataSet.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace kav {

namespace detail {

// What a row holds beyond its bytes as read: values of a row that is new or
// was written without being read again, and cached changes waiting for
// applyUpdates().
struct RowExtra
{
    std::vector<QVariant> base;                  // all columns; overrides the bytes
    std::vector<std::optional<QVariant>> cached; // changed columns only
    UpdateStatus status = UpdateStatus::Unmodified;
};

struct DataSetRow
{
    const char *raw = nullptr; // in the row store; null for rows not read
    std::unique_ptr<RowExtra> extra;
    quint64 id = 0; // the bookmark

    RowExtra &ensureExtra()
    {
        if (!extra)
            extra = std::make_unique<RowExtra>();
        return *extra;
    }
    bool hasBase() const { return extra && !extra->base.empty(); }
    bool hasCached() const { return extra && !extra->cached.empty(); }
    UpdateStatus status() const { return extra ? extra->status : UpdateStatus::Unmodified; }
};

struct DataSetTableInfo
{
    unsigned oid = 0;
    QString qualified;   // quoted, for statements
    QString displayName; // schema.table, for messages
    struct Column
    {
        QString name;
        bool notNull = false;
        bool hasDefault = false;
    };
    QHash<int, Column> columns; // by attribute number
    QStringList keyColumns;     // in key order
    std::vector<int> keyFields; // data field per key column, -1 when not in the result

    bool keyInResult() const
    {
        return !keyColumns.isEmpty() &&
               std::none_of(keyFields.begin(), keyFields.end(), [](int f) { return f < 0; });
    }
};

// "a;b; c" -> {"a", "b", "c"}
QStringList splitFieldList(const QString &fields);

// Cursor names are reused per session (the lowest number no open dataset of
// that session holds), so the statements that fetch are the same texts again
// and again and the session can keep them prepared.
int acquireCursorNumber(const PgSession *session);
void releaseCursorNumber(const PgSession *session, int number);

} // namespace detail

using detail::DataSetRow;
using detail::RowExtra;
using Changes = std::vector<std::optional<QVariant>>;

} // namespace kav
