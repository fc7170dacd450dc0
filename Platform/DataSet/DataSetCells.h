#pragma once

// How the dataset takes cells out of a result and turns stored cells back
// into values. Kept in one place so the storage format has one owner.

#include "Platform/PgResult.h"
#include "Platform/PgTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

namespace kav::detail {

// The bytes of cell (row, col) as the dataset stores them: the server's text
// form, except bytea, which is stored decoded. `scratch` may hold them.
// Null cells give a null view and `null` true.
QByteArrayView resultCell(const PgResult &result, int row, int col, QByteArray &scratch,
                          bool &null);

// Whether cells of this column are stored otherwise than the result holds
// them (bytea, decoded), so that resultCell() must make their bytes.
bool storedDecoded(const ColumnInfo &column);

// The value of stored bytes of a column (never NULL: callers check that).
QVariant decodeCell(const ColumnInfo &column, QByteArrayView bytes);

// The QMetaType a field of this type holds.
QMetaType metaTypeOf(FieldType type);

// Value to the field's type; throws EKavError when it does not convert.
QVariant convertForField(const QVariant &value, FieldType type, const QString &fieldName);

// Equality of two values as a dataset compares them (NULLs equal each other).
bool sameValue(const QVariant &a, const QVariant &b);

} // namespace kav::detail
