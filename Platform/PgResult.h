#pragma once

#include "Platform/PgTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstddef>
#include <memory>

namespace kav {

namespace detail {
struct PgResultData;
}

// The whole result of one statement: rows, column descriptions, rows processed
// and, for server calls, the OUT values by bind name. It owns the libpq result
// (freed with the last copy; copies share it) and decodes values on demand, so
// reading a column never copies the whole result. Usable from any thread once
// made; nothing in it refers back to the session.
class PgResult
{
public:
    PgResult();
    ~PgResult();
    PgResult(const PgResult &);
    PgResult &operator=(const PgResult &);
    PgResult(PgResult &&) noexcept;
    PgResult &operator=(PgResult &&) noexcept;

    int rowCount() const;
    int columnCount() const;
    // Rows inserted, updated, deleted, selected, ... as the server reports them
    // (0 for statements that report no count).
    qint64 rowsProcessed() const;

    const ColumnInfo &column(int col) const;
    const QList<ColumnInfo> &columns() const;
    // The column with this name, compared without regard to case; -1 when none.
    int columnIndex(const QString &name) const;

    bool isNull(int row, int col) const;
    // The decoded value (see PgTypes.h); a null QVariant for NULL.
    QVariant value(int row, int col) const;
    QVariant value(int row, const QString &column) const;
    // The value as text (numbers and dates in the server's text form; bytea as
    // raw bytes read as UTF-8). Empty for NULL.
    QString text(int row, int col) const;
    // The raw bytes of a value; for bytea the decoded bytes. Empty for NULL.
    QByteArray bytes(int row, int col) const;

    // A value as libpq holds it, in the result's format (isBinary()): no copy,
    // valid while this result or a copy of it lives. Empty for NULL (isNull()
    // tells NULL from an empty value). For reading many cells into a store of
    // one's own and decoding them later with decode().
    QByteArrayView raw(int row, int col) const;
    // raw() and isNull() of every cell of `row` at once (`cells` and `nulls`
    // hold columnCount() each): what a store that copies many rows asks for.
    void rawRow(int row, QByteArrayView *cells, bool *nulls) const;
    // Bytes the libpq result takes (for memory accounting).
    std::size_t memorySize() const;
    // Whether the values came in the binary format (the session asks for it
    // for results with bytea columns); the same for every column.
    bool isBinary() const;
    // What value() gives for a non-NULL cell whose raw() bytes are `raw`.
    static QVariant decode(const ColumnInfo &column, QByteArrayView raw, bool binary);

    // First column of the first row, or `fallback` when there is no row or it is NULL.
    QVariant scalar(const QVariant &fallback = QVariant()) const;

    // OUT values of a server call (anonymous block or ServerCall), by bind or
    // parameter name in lower case; the function result of "begin :x := f(...)"
    // is under the bind's name, that of a ServerCall under "result".
    const QVariantMap &outValues() const;
    QVariant outValue(const QString &name) const;

    // For the session: wraps a libpq result (takes ownership). `columnsBefore`,
    // when given, holds the columns of an earlier result of the same statement:
    // shared when this result's are the same, replaced by them otherwise.
    static PgResult fromNative(void *pgresult, bool binary,
                               QList<ColumnInfo> *columnsBefore = nullptr);
    void setOutValues(QVariantMap values);

private:
    std::shared_ptr<detail::PgResultData> d;
};

} // namespace kav
