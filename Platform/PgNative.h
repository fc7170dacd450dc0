#pragma once

// Private to the platform library: libpq types and helpers shared by its units.

#include "Platform/PgTypes.h"

#include <QByteArray>
#include <QVariant>

#include <libpq-fe.h>

#include <memory>

namespace kav::pg {

struct ResultDeleter
{
    void operator()(PGresult *r) const noexcept { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// Built-in type OIDs (pg_type.dat).
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    CharOid = 18,
    NameOid = 19,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    TextOid = 25,
    OidOid = 26,
    JsonOid = 114,
    XmlOid = 142,
    Float4Oid = 700,
    Float8Oid = 701,
    UnknownOid = 705,
    BpcharOid = 1042,
    VarcharOid = 1043,
    DateOid = 1082,
    TimeOid = 1083,
    TimestampOid = 1114,
    TimestamptzOid = 1184,
    NumericOid = 1700,
    UuidOid = 2950,
    VoidOid = 2278,
    JsonbOid = 3802
};

// The system's field type of a column, with its size, precision and scale.
ColumnInfo describeColumn(const PGresult *r, int col);
// Whether describeColumn would give `columns` for every column of `r`
// (without making a single name).
bool sameColumns(const PGresult *r, const QList<ColumnInfo> &columns);

// Whether values of this type decode from the binary format.
bool hasBinaryDecoder(Oid type);

// Decodes one non-NULL value.
QVariant decodeText(const ColumnInfo &c, const char *data, int len);
QVariant decodeBinary(const ColumnInfo &c, const char *data, int len);

// Parameter encoding: text (or binary for bytea) bytes and the type OID to send
// (0 = let the server infer). `isNull` for NULL and for empty text.
struct EncodedParam
{
    QByteArray data;
    Oid type = 0;
    int format = 0;
    bool isNull = true;
    // An integer's digits, kept here rather than in `data` (no allocation).
    char digits[24] = {};
    int digitCount = -1;

    const char *bytes() const { return digitCount >= 0 ? digits : data.constData(); }
    int size() const { return digitCount >= 0 ? digitCount : int(data.size()); }
};
EncodedParam encodeParam(const QVariant &value);

// A value for the trace: short, secrets never reach here.
QString traceValue(const QVariant &value);

} // namespace kav::pg
