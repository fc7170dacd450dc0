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
// was written without being read again.
struct RowExtra
{
    std::vector<QVariant> base; // all columns; overrides the bytes
    bool inserted = false;      // new, not written yet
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
    bool inserted() const { return extra && extra->inserted; }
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
    // The session's role may delete from the table itself; else its rows
    // are deleted through the server's delete routine (deleteThroughRoutine).
    bool mayDelete = true;
    std::vector<int> keyFields; // data field per key column, -1 when not in the result

    bool keyInResult() const
    {
        return !keyColumns.isEmpty() &&
               std::none_of(keyFields.begin(), keyFields.end(), [](int f) { return f < 0; });
    }
};

// A key index over some data fields of the rows read: the first row (in row
// order) for each combination of their values, as DataSet::lookup finds
// rows. Values are keyed by kind (whole numbers of any width alike, text,
// truth values, dates, times, date-times, bytes); NULL matches only NULL.
// Floating numbers compare with a tolerance and are not indexed.
struct LookupIndex
{
    std::vector<int> fieldIndexes;
    std::vector<int> columns; // the stored column of each field
    int rows = 0;             // rows indexed: those read when it was made
    bool usable = true;       // false: the values are of kinds it cannot key
    std::vector<char> kinds;  // per field, the kind of its non-NULL values (0: none seen)
    QHash<QByteArray, int> firstRow;

    // find(): the row, or one of these.
    static constexpr int kNotAmongRows = -1; // none of the rows indexed matches
    static constexpr int kCannotTell = -2;   // a value of a kind the index cannot compare
    int find(const QVariantList &values) const;
};

// Appends V's key to Key and answers its kind: 'n' for NULL, 0 for a value
// that has no key (a floating number, an invalid date, another type).
char appendLookupKey(const QVariant &v, QByteArray &key);

// "a;b; c" -> {"a", "b", "c"}
QStringList splitFieldList(const QString &fields);

} // namespace detail

using detail::DataSetRow;
using detail::RowExtra;
using Changes = std::vector<std::optional<QVariant>>;

} // namespace kav
