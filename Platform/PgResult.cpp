/*
 * Wraps one libpq result in shared PgResultData, so copies of a PgResult share a single result and
 * its decoded column list. fromNative reads the row, column and processed counts once, and
 * describes the columns only when an earlier result's columns differ. Cell accessors check bounds
 * with KAV_ASSERT, then read straight from libpq and decode through pg::decodeBinary or
 * pg::decodeText, following the result's single format flag. A default PgResult has no data:
 * counts are 0, list getters return static empty lists, and cell accessors assert.
 */
#include "Platform/PgResult.h"
#include "Platform/PgNative.h"

#include "Platform/KavExceptions.h"

#include <cstdlib>

namespace kav {

namespace detail {

// Shared by every copy of a PgResult; rows and cols cache PQntuples and PQnfields so the getters
// skip libpq.
struct PgResultData
{
    pg::ResultPtr result;
    bool binary = false;
    int rows = 0;
    int cols = 0;
    qint64 processed = 0;
    QList<ColumnInfo> columns;
    QVariantMap outValues;
};

} // namespace detail

namespace {

// A static empty list lets columns() return a reference even when there is no data.
const QList<ColumnInfo> &noColumns()
{
    static const QList<ColumnInfo> none;
    return none;
}

const QVariantMap &noOutValues()
{
    static const QVariantMap none;
    return none;
}

} // namespace

PgResult::PgResult() = default;
PgResult::~PgResult() = default;
PgResult::PgResult(const PgResult &) = default;
PgResult &PgResult::operator=(const PgResult &) = default;
PgResult::PgResult(PgResult &&) noexcept = default;
PgResult &PgResult::operator=(PgResult &&) noexcept = default;

PgResult PgResult::fromNative(void *native, bool binary, QList<ColumnInfo> *columnsBefore)
{
    PgResult r;
    r.d = std::make_shared<detail::PgResultData>();
    auto *res = static_cast<PGresult *>(native);
    // A null native result still gets data, with zero rows and columns but with the binary flag
    // kept.
    r.d->result.reset(res);
    r.d->binary = binary;
    if (!res)
        return r;
    r.d->rows = PQntuples(res);
    r.d->cols = PQnfields(res);
    const char *tuples = PQcmdTuples(res);
    // PQcmdTuples gives the count from the command tag, so "UPDATE 3" yields 3; an empty tag falls
    // back to the row count.
    r.d->processed = (tuples && *tuples) ? std::strtoll(tuples, nullptr, 10) : r.d->rows;
    // When the columns match, assigning the caller's QList shares its storage; otherwise the
    // caller's list is replaced, so the statement's next result can match it.
    if (columnsBefore && pg::sameColumns(res, *columnsBefore)) {
        r.d->columns = *columnsBefore;
        return r;
    }
    r.d->columns.reserve(r.d->cols);
    for (int c = 0; c < r.d->cols; ++c)
        r.d->columns.append(pg::describeColumn(res, c));
    if (columnsBefore)
        *columnsBefore = r.d->columns;
    return r;
}

void PgResult::setOutValues(QVariantMap values)
{
    // Creating the data here lets OUT values ride on a result that has no rows.
    if (!d)
        d = std::make_shared<detail::PgResultData>();
    d->outValues = std::move(values);
}

int PgResult::rowCount() const
{
    return d ? d->rows : 0;
}
int PgResult::columnCount() const
{
    return d ? d->cols : 0;
}
qint64 PgResult::rowsProcessed() const
{
    return d ? d->processed : 0;
}

const ColumnInfo &PgResult::column(int col) const
{
    KAV_ASSERT(d && col >= 0 && col < d->cols,
               QStringLiteral("PgResult::column: no column %1").arg(col));
    return d->columns.at(col);
}

const QList<ColumnInfo> &PgResult::columns() const
{
    return d ? d->columns : noColumns();
}

int PgResult::columnIndex(const QString &name) const
{
    if (!d)
        return -1;
    // Readers ask by name for every row: the length decides most columns
    // (case folding keeps it), plain ASCII the rest without Unicode tables.
    const qsizetype n = name.size();
    const QChar *want = name.constData();
    for (int c = 0; c < d->cols; ++c) {
        const QString &have = d->columns.at(c).name;
        if (have.size() != n)
            continue;
        const QChar *h = have.constData();
        qsizetype i = 0;
        // ASCII characters match when equal, or when they differ only in bit 0x20 and are letters:
        // 'a' (0x61) and 'A' (0x41) fold to 0x61, but '`' (0x60) and '@' (0x40) also fold equal
        // and fail the letter check.
        for (; i < n; ++i) {
            const char16_t a = h[i].unicode(), b = want[i].unicode();
            if (a >= 0x80 || b >= 0x80)
                break;
            if (a != b && (a | 0x20) != (b | 0x20))
                break;
            if (a != b && !((a | 0x20) >= u'a' && (a | 0x20) <= u'z'))
                break;
        }
        if (i == n)
            return c;
        // The loop stopped at a non-ASCII character, so the whole name is compared with Qt's
        // Unicode case folding; a plain ASCII mismatch skips this costlier compare.
        if (h[i].unicode() >= 0x80 || want[i].unicode() >= 0x80) {
            if (have.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        }
    }
    return -1;
}

bool PgResult::isNull(int row, int col) const
{
    KAV_ASSERT(d && row >= 0 && row < d->rows && col >= 0 && col < d->cols,
               QStringLiteral("PgResult: no cell (%1, %2)").arg(row).arg(col));
    return PQgetisnull(d->result.get(), row, col);
}

QVariant PgResult::value(int row, int col) const
{
    if (isNull(row, col))
        return QVariant();
    const PGresult *r = d->result.get();
    return decode(d->columns.at(col),
                  QByteArrayView(PQgetvalue(r, row, col), PQgetlength(r, row, col)), d->binary);
}

QByteArrayView PgResult::raw(int row, int col) const
{
    KAV_ASSERT(d && row >= 0 && row < d->rows && col >= 0 && col < d->cols,
               QStringLiteral("PgResult: no cell (%1, %2)").arg(row).arg(col));
    // libpq gives "" with length 0 for NULL.
    const PGresult *r = d->result.get();
    return QByteArrayView(PQgetvalue(r, row, col), PQgetlength(r, row, col));
}

void PgResult::rawRow(int row, QByteArrayView *cells, bool *nulls) const
{
    KAV_ASSERT(d && row >= 0 && row < d->rows, QStringLiteral("PgResult: no row %1").arg(row));
    const PGresult *r = d->result.get();
    for (int c = 0; c < d->cols; ++c) {
        const int length = PQgetlength(r, row, c);
        // Only an empty value may be NULL (libpq gives "" for it).
        nulls[c] = length == 0 && PQgetisnull(r, row, c);
        cells[c] = QByteArrayView(PQgetvalue(r, row, c), length);
    }
}

std::size_t PgResult::memorySize() const
{
    return d && d->result ? PQresultMemorySize(d->result.get()) : 0;
}

bool PgResult::isBinary() const
{
    return d && d->binary;
}

QVariant PgResult::decode(const ColumnInfo &column, QByteArrayView raw, bool binary)
{
    const int len = int(raw.size());
    return binary ? pg::decodeBinary(column, raw.data(), len)
                  : pg::decodeText(column, raw.data(), len);
}

QVariant PgResult::value(int row, const QString &column) const
{
    const int col = columnIndex(column);
    KAV_ASSERT(col >= 0, QStringLiteral("PgResult: no column %1").arg(column));
    return value(row, col);
}

QString PgResult::text(int row, int col) const
{
    if (isNull(row, col))
        return QString();
    const ColumnInfo &c = d->columns.at(col);
    // Text-format values, and text-like types in binary format, are already UTF-8 bytes, so they
    // are read without decoding; other binary values are decoded, then converted to text.
    if (!d->binary || c.pgType == pg::TextOid || c.pgType == pg::VarcharOid ||
        c.pgType == pg::BpcharOid)
        return QString::fromUtf8(PQgetvalue(d->result.get(), row, col),
                                 PQgetlength(d->result.get(), row, col));
    return value(row, col).toString();
}

QByteArray PgResult::bytes(int row, int col) const
{
    if (isNull(row, col))
        return QByteArray();
    const ColumnInfo &c = d->columns.at(col);
    const char *data = PQgetvalue(d->result.get(), row, col);
    const int len = PQgetlength(d->result.get(), row, col);
    // In text format bytea arrives escaped and must be decoded to its bytes; in binary format the
    // bytes are already raw.
    if (c.pgType == pg::ByteaOid && !d->binary)
        return pg::decodeText(c, data, len).toByteArray();
    return QByteArray(data, len);
}

QVariant PgResult::scalar(const QVariant &fallback) const
{
    // No data, no row, no column or a NULL first cell all give the fallback.
    if (!d || d->rows == 0 || d->cols == 0 || isNull(0, 0))
        return fallback;
    return value(0, 0);
}

const QVariantMap &PgResult::outValues() const
{
    return d ? d->outValues : noOutValues();
}

QVariant PgResult::outValue(const QString &name) const
{
    // The asked name is lowered, so "Result" finds an entry stored under "result".
    return d ? d->outValues.value(name.toLower()) : QVariant();
}

} // namespace kav
