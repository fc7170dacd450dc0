#pragma once

#include <QString>

namespace kav {

// The field types the system works with (its forms, grids and metadata know
// these). A result column's PostgreSQL type maps to one of them:
//
//   varchar(n), bpchar(n) with n <= 4000, name, uuid, other types -> String (bpchar: FixedChar)
//   varchar without length or n > 4000                             -> Memo
//   text, xml, json, jsonb                                         -> OraClob
//   bytea                                                          -> OraBlob
//   int2 -> SmallInt, int4/oid -> Integer, int8 -> LargeInt
//   numeric(p,0): p <= 9 -> Integer, p <= 18 -> LargeInt
//   other numeric (with a scale, or without precision), float4/8 -> Float
//   bool -> Boolean, date -> Date, time -> Time, timestamp(tz) -> DateTime
//
// Values travel as QVariant: QString, int, qlonglong, double, bool, QDate,
// QTime, QDateTime (timestamp: local time; timestamptz: converted to local
// time), QByteArray (bytea), and a null QVariant for NULL.
enum class FieldType {
    Unknown,
    String,
    FixedChar,
    WideString,
    SmallInt,
    Integer,
    LargeInt,
    Float,
    Boolean,
    Date,
    Time,
    DateTime,
    Memo,
    FmtMemo,
    OraClob, // text: read whole as a string
    OraBlob, // bytea: read whole as bytes
    Blob     // image-like binary columns kept beside their metadata
};

// Names for traces and messages ("String", "OraClob", ...).
QString fieldTypeName(FieldType type);

// True for the types a grid edits as text: string, small integer, memo,
// formatted memo, fixed char, wide string and the CLOB type.
bool isStringFieldType(FieldType type);

// True for the number types (small, whole, large and floating): the types
// searched as numbers, shown right-aligned and typed with either decimal mark.
bool isNumericFieldType(FieldType type);

// One column of a result.
struct ColumnInfo
{
    QString name; // as the server reports it (lower case unless quoted)
    FieldType type = FieldType::Unknown;
    unsigned int pgType = 0; // the PostgreSQL type OID
    int size = 0;            // characters for varchar/bpchar, 0 when unbounded
    int precision = 0;       // numeric precision, 0 when not given
    int scale = 0;           // numeric scale
    // Where the column comes from: the table's OID and the column's number in
    // it (pg_attribute.attnum), when the column is a plain column of a table
    // or view; 0 for computed columns. Aliases and duplicate output names do
    // not change them.
    unsigned int tableOid = 0;
    int tableColumn = 0;
};

// The threshold between String and Memo for varchar columns (Oracle's VARCHAR2 limit).
inline constexpr int kMaxStringFieldSize = 4000;

} // namespace kav
