/*
 * Turns query result cells into the bytes a dataset stores and turns stored bytes back into
 * values. It also converts values to a field's type and compares values. resultCell and decodeCell
 * agree through storedDecoded: bytea cells are kept decoded, and every other cell keeps the
 * server's text form. convertForField brings a value to the type metaTypeOf gives, parsing strings
 * through fromTypedText and throwing EKavError when it cannot. sameValue treats nulls as equal and
 * compares doubles with a relative tolerance.
 */
#include "Platform/DataSet/DataSetCells.h"

#include "Platform/KavExceptions.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace kav::detail {

namespace {
constexpr unsigned kByteaOid = 17;
} // namespace

QByteArrayView resultCell(const PgResult &result, int row, int col, QByteArray &scratch, bool &null)
{
    // Null is checked first, so the null view is never mistaken for an empty value.
    null = result.isNull(row, col);
    if (null)
        return {};
    // The dataset asks for text; bytea would stay hex (twice its size), so it
    // is kept decoded. Every other value is taken as it is, without a copy.
    if (storedDecoded(result.column(col))) {
        // The returned view points into scratch, so the caller must keep scratch alive while the
        // view is used. Views of other cells point into the result itself.
        scratch = result.bytes(row, col);
        return QByteArrayView(scratch);
    }
    return result.raw(row, col);
}

bool storedDecoded(const ColumnInfo &column)
{
    return column.pgType == kByteaOid;
}

QVariant decodeCell(const ColumnInfo &column, QByteArrayView bytes)
{
    // Bytea bytes are already decoded and are only copied; all other types go through
    // PgResult::decode.
    if (column.pgType == kByteaOid)
        return QByteArray(bytes.data(), bytes.size());
    return PgResult::decode(column, bytes, false);
}

QMetaType metaTypeOf(FieldType type)
{
    // SmallInt and Integer share int, and OraBlob and Blob share QByteArray. Any type not listed
    // is held as QString.
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer: return QMetaType::fromType<int>();
    case FieldType::LargeInt: return QMetaType::fromType<qlonglong>();
    case FieldType::Float: return QMetaType::fromType<double>();
    case FieldType::Boolean: return QMetaType::fromType<bool>();
    case FieldType::Date: return QMetaType::fromType<QDate>();
    case FieldType::Time: return QMetaType::fromType<QTime>();
    case FieldType::DateTime: return QMetaType::fromType<QDateTime>();
    case FieldType::OraBlob:
    case FieldType::Blob: return QMetaType::fromType<QByteArray>();
    default: return QMetaType::fromType<QString>();
    }
}

namespace {

// Text typed by a user: numbers with either decimal mark, dates in ISO form.
QVariant fromTypedText(const QVariant &value, FieldType type, bool &ok)
{
    const QString text = value.toString().trimmed();
    if (isNumericFieldType(type)) {
        // Either decimal mark is accepted for numbers. "3,5" gives 3.5 for Float, but for Integer
        // "3.5" does not parse, so ok turns false.
        const QString number = QString(text).replace(QLatin1Char(','), QLatin1Char('.'));
        if (type == FieldType::Float)
            return number.toDouble(&ok);
        if (type == FieldType::LargeInt)
            return number.toLongLong(&ok);
        return number.toInt(&ok);
    }
    switch (type) {
    case FieldType::Boolean: {
        // Matching ignores case. Text outside 1/0/true/false/t/f sets ok to false and returns
        // false.
        const QString t = text.toLower();
        ok = t == QLatin1String("1") || t == QLatin1String("0") || t == QLatin1String("true") ||
             t == QLatin1String("false") || t == QLatin1String("t") || t == QLatin1String("f");
        return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("t");
    }
    case FieldType::Date: {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        ok = d.isValid();
        return d;
    }
    case FieldType::Time: {
        const QTime t = QTime::fromString(text, Qt::ISODate);
        ok = t.isValid();
        return t;
    }
    case FieldType::DateTime: {
        // Tried in turn: ISO with a T, then a space-separated form, then a bare ISO date at
        // midnight.
        QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
        ok = dt.isValid();
        return dt;
    }
    case FieldType::OraBlob:
    case FieldType::Blob: return text.toUtf8();
    // Any type not handled above keeps the value unchanged, without trimming.
    default: return value;
    }
}

} // namespace

QVariant convertForField(const QVariant &value, FieldType type, const QString &fieldName)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    // Empty text is NULL, as the server stores it.
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return QVariant();
    const QMetaType target = metaTypeOf(type);
    // A value already of the target type is returned unchanged.
    if (value.metaType() == target)
        return value;
    QVariant v = value;
    bool ok = true;
    if (value.typeId() == QMetaType::QString) {
        v = fromTypedText(value, type, ok);
    } else if (type == FieldType::DateTime && value.typeId() == QMetaType::QDate) {
        v = QDateTime(value.toDate(), QTime(0, 0));
    } else if (type == FieldType::Date && value.typeId() == QMetaType::QDateTime) {
        v = value.toDateTime().date();
    } else {
        ok = v.convert(target);
    }
    if (!ok)
        throw EKavError(QStringLiteral("'%1' is not a valid value for field '%2'")
                            .arg(value.toString(), fieldName));
    return v;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an == bn;
    if (a.typeId() == QMetaType::Double || b.typeId() == QMetaType::Double) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        if (okA && okB)
            return x == y || std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
    }
    return a == b;
}

} // namespace kav::detail
