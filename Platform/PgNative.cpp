/*
 * Converts between libpq results and Qt values. describeColumn maps a result column's type OID and
 * type modifier to a FieldType with size, precision and scale. sameColumns checks a new result
 * against an earlier description without building names. decodeText and decodeBinary turn one
 * non-NULL cell in either wire format into a QVariant, sharing the parsing helpers above them.
 * encodeParam goes the other way for statement parameters, and traceValue renders a parameter for
 * the statement trace.
 */
#include "Platform/PgNative.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QtEndian>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kav::pg {

namespace {

// Part of a view, clamped to it (QByteArrayView::sliced asserts instead).
QByteArrayView mid(QByteArrayView v, qsizetype pos, qsizetype n = -1)
{
    // A start at or past the end gives an empty view, and a negative or overlong length is cut
    // back to the end, so mid("ab", 5, 2) is empty and mid("2024", 2) is "24".
    if (pos >= v.size())
        return QByteArrayView();
    if (n < 0 || pos + n > v.size())
        n = v.size() - pos;
    return v.sliced(pos, n);
}

// PostgreSQL's epoch for dates and timestamps.
const QDate kPgEpoch(2000, 1, 1);

QDateTime localFromUtcMicros(qint64 micros)
{
    const QDateTime utc(kPgEpoch, QTime(0, 0), Qt::UTC);
    // Integer division drops sub-millisecond digits toward zero, because QDateTime holds
    // milliseconds.
    return utc.addMSecs(micros / 1000).toLocalTime();
}

QTime timeFromMicros(qint64 micros)
{
    return QTime::fromMSecsSinceStartOfDay(int(micros / 1000));
}

// "HH:MM:SS[.ffffff]" -> QTime (milliseconds kept)
QTime parseTime(QByteArrayView s)
{
    // Text shorter than "HH:MM:SS" gives an invalid QTime; the fields are read at fixed offsets 0,
    // 3 and 6.
    if (s.size() < 8)
        return QTime();
    const int h = mid(s, 0, 2).toInt();
    const int m = mid(s, 3, 2).toInt();
    const int sec = mid(s, 6, 2).toInt();
    int ms = 0;
    // A fraction needs at least one digit after the dot. Only its first three digits count, and
    // fewer are padded, so ".5" gives 500 ms and ".123456" gives 123 ms.
    if (s.size() > 9 && s.at(8) == '.') {
        QByteArray frac = mid(s, 9, 3).toByteArray();
        while (frac.size() < 3)
            frac.append('0');
        ms = frac.toInt();
    }
    return QTime(h, m, sec, ms);
}

QDate parseDate(QByteArrayView s)
{
    // Text shorter than "YYYY-MM-DD", or a date before the common era, gives an invalid QDate.
    if (s.size() < 10 || s.endsWith(" BC"))
        return QDate();
    return QDate(mid(s, 0, 4).toInt(), mid(s, 5, 2).toInt(), mid(s, 8, 2).toInt());
}

double parseDouble(QByteArrayView s)
{
    // The server's spellings of the special values are matched exactly before ordinary parsing.
    if (s == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (s == "Infinity")
        return std::numeric_limits<double>::infinity();
    if (s == "-Infinity")
        return -std::numeric_limits<double>::infinity();
    return s.toDouble();
}

QVariant numericFromText(const ColumnInfo &c, QByteArrayView s)
{
    // The column's FieldType picks the result type, so numeric(9,0) yields int and numeric(18,0)
    // qlonglong; text that does not parse gives 0.
    if (c.type == FieldType::Integer)
        return s.toInt();
    if (c.type == FieldType::LargeInt)
        return s.toLongLong();
    return parseDouble(s);
}

// Binary numeric: ndigits, weight, sign, dscale, then base-10000 digits.
QVariant numericFromBinary(const ColumnInfo &c, const char *p, int len)
{
    // The header is four 16-bit big-endian words. A length too short for them, or for the ndigits
    // digit words after them, gives NULL.
    if (len < 8)
        return QVariant();
    const int ndigits = qFromBigEndian<qint16>(p);
    if (ndigits < 0 || len < 8 + 2 * ndigits)
        return QVariant();
    const int weight = qFromBigEndian<qint16>(p + 2);
    const quint16 sign = qFromBigEndian<quint16>(p + 4);
    // These sign words carry the special values, so even an Integer-typed column gets a double NaN
    // or infinity back.
    if (sign == 0xC000)
        return std::numeric_limits<double>::quiet_NaN();
    if (sign == 0xD000)
        return std::numeric_limits<double>::infinity();
    if (sign == 0xF000)
        return -std::numeric_limits<double>::infinity();
    // Whole base-10000 digits up to the weight are accumulated, with digits past ndigits counting
    // as zero and fraction digits ignored. Digits [1, 2345] with weight 1 give 1*10000 + 2345 =
    // 12345; weight 2 with digits [1] gives 100000000.
    if (c.type == FieldType::Integer || c.type == FieldType::LargeInt) {
        qint64 v = 0;
        for (int i = 0; i <= weight; ++i) {
            const qint64 digit = i < ndigits ? qFromBigEndian<qint16>(p + 8 + 2 * i) : 0;
            v = v * 10000 + digit;
        }
        // A sign word of 0x4000 negates the magnitude.
        if (sign == 0x4000)
            v = -v;
        if (c.type == FieldType::Integer)
            return int(v);
        return v;
    }
    // Each digit is scaled by 10000 to the power of its position: digits [1, 2345] with weight 0
    // give 1 + 2345/10000 = 1.2345.
    double v = 0;
    for (int i = 0; i < ndigits; ++i)
        v += qFromBigEndian<qint16>(p + 8 + 2 * i) * std::pow(10000.0, weight - i);
    return sign == 0x4000 ? -v : v;
}

QString uuidText(const unsigned char *p)
{
    static const char hex[] = "0123456789abcdef";
    QString s;
    s.reserve(36);
    // Each byte gives two lowercase hex digits, with dashes before bytes 4, 6, 8 and 10, giving
    // the 8-4-4-4-12 layout.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += QLatin1Char('-');
        s += QLatin1Char(hex[p[i] >> 4]);
        s += QLatin1Char(hex[p[i] & 15]);
    }
    return s;
}

} // namespace

namespace {

// All of describeColumn but the name.
ColumnInfo describeType(const PGresult *r, int col)
{
    ColumnInfo c;
    c.pgType = PQftype(r, col);
    c.tableOid = PQftable(r, col);
    c.tableColumn = PQftablecol(r, col);
    const int mod = PQfmod(r, col);
    switch (c.pgType) {
    case VarcharOid:
    case BpcharOid:
        // A varchar or char modifier is the length plus 4, so varchar(50) has 54 and size 50. No
        // modifier, or a length above kMaxStringFieldSize, makes the column a Memo.
        c.size = mod >= 4 ? mod - 4 : 0;
        if (c.size == 0 || c.size > kMaxStringFieldSize)
            c.type = FieldType::Memo;
        else
            c.type = c.pgType == BpcharOid ? FieldType::FixedChar : FieldType::String;
        break;
    case TextOid:
    case XmlOid:
    case JsonOid:
    case JsonbOid: c.type = FieldType::OraClob; break;
    case ByteaOid: c.type = FieldType::OraBlob; break;
    case Int2Oid: c.type = FieldType::SmallInt; break;
    case Int4Oid:
    case OidOid: c.type = FieldType::Integer; break;
    case Int8Oid: c.type = FieldType::LargeInt; break;
    case NumericOid:
        // A numeric modifier is ((precision << 16) | scale) + 4. numeric(10,2) gives precision 10
        // and scale 2, hence Float; numeric(9,0) gives Integer, numeric(18,0) LargeInt, and a bare
        // numeric Float.
        if (mod >= 4) {
            c.precision = ((mod - 4) >> 16) & 0xffff;
            c.scale = (mod - 4) & 0x7ff;
        }
        if (c.precision > 0 && c.scale == 0 && c.precision <= 9)
            c.type = FieldType::Integer;
        else if (c.precision > 0 && c.scale == 0 && c.precision <= 18)
            c.type = FieldType::LargeInt;
        else
            c.type = FieldType::Float;
        break;
    case Float4Oid:
    case Float8Oid: c.type = FieldType::Float; break;
    case BoolOid: c.type = FieldType::Boolean; break;
    case DateOid: c.type = FieldType::Date; break;
    case TimeOid: c.type = FieldType::Time; break;
    case TimestampOid:
    case TimestamptzOid: c.type = FieldType::DateTime; break;
    // Types not listed here are described as strings.
    default: c.type = FieldType::String; break;
    }
    return c;
}

bool sameName(const QString &name, const char *utf8)
{
    const qsizetype n = name.size();
    const QChar *q = name.constData();
    qsizetype i = 0;
    // ASCII bytes are compared with the QString's code units without decoding. The first byte of
    // 0x80 or above falls back to decoding the whole name and comparing.
    for (; i < n && utf8[i]; ++i) {
        const auto b = uchar(utf8[i]);
        if (b >= 0x80)
            return name == QString::fromUtf8(utf8);
        if (q[i].unicode() != b)
            return false;
    }
    // The names are equal only when both end together, so one that is a prefix of the other
    // differs.
    return i == n && !utf8[i];
}

} // namespace

ColumnInfo describeColumn(const PGresult *r, int col)
{
    ColumnInfo c = describeType(r, col);
    c.name = QString::fromUtf8(PQfname(r, col));
    return c;
}

bool sameColumns(const PGresult *r, const QList<ColumnInfo> &columns)
{
    const int n = PQnfields(r);
    if (n != columns.size())
        return false;
    for (int col = 0; col < n; ++col) {
        const ColumnInfo &was = columns.at(col);
        // describeType skips the name, so no QString is built unless sameName has to decode.
        const ColumnInfo now = describeType(r, col);
        if (now.pgType != was.pgType || now.type != was.type || now.size != was.size ||
            now.precision != was.precision || now.scale != was.scale ||
            now.tableOid != was.tableOid || now.tableColumn != was.tableColumn ||
            !sameName(was.name, PQfname(r, col)))
            return false;
    }
    return true;
}

bool hasBinaryDecoder(Oid t)
{
    switch (t) {
    case BoolOid:
    case ByteaOid:
    case NameOid:
    case Int8Oid:
    case Int2Oid:
    case Int4Oid:
    case TextOid:
    case OidOid:
    case JsonOid:
    case XmlOid:
    case Float4Oid:
    case Float8Oid:
    case UnknownOid:
    case BpcharOid:
    case VarcharOid:
    case DateOid:
    case TimeOid:
    case TimestampOid:
    case TimestamptzOid:
    case NumericOid:
    case UuidOid:
    case VoidOid:
    case JsonbOid: return true;
    default: return false;
    }
}

QVariant decodeText(const ColumnInfo &c, const char *data, int len)
{
    const QByteArrayView s(data, len);
    switch (c.pgType) {
    case BoolOid: return len > 0 && data[0] == 't';
    case Int2Oid:
    case Int4Oid: {
        // The server writes plain decimal digits: no locale, no allocation.
        int v = 0;
        // On text that does not parse, from_chars leaves v at 0.
        std::from_chars(data, data + len, v);
        return v;
    }
    case Int8Oid:
    case OidOid: {
        qlonglong v = 0;
        std::from_chars(data, data + len, v);
        return v;
    }
    case NumericOid: return numericFromText(c, s);
    case Float4Oid:
    case Float8Oid: return parseDouble(s);
    case DateOid: return parseDate(s);
    case TimeOid: return parseTime(s);
    case TimestampOid:
        // The time starts after "YYYY-MM-DD ", at offset 11; a shorter string gives an empty view
        // and so an invalid time.
        return QDateTime(parseDate(s), parseTime(mid(s, qMin<qsizetype>(11, s.size()))));
    case TimestamptzOid: {
        // "YYYY-MM-DD HH:MM:SS[.f]+HH[:MM[:SS]]"
        const QByteArrayView rest = mid(s, qMin<qsizetype>(11, s.size()));
        // Searching back from the end finds the offset's sign. The date's dashes lie before offset
        // 11, outside rest. A z of 0 means no offset was found, so UTC is taken.
        qsizetype z = rest.size() - 1;
        while (z > 0 && rest.at(z) != '+' && rest.at(z) != '-')
            --z;
        int offset = 0;
        if (z > 0) {
            const QByteArrayView tz = mid(rest, z + 1);
            // Hours come first, then minutes and seconds when present: "+05:30" gives 5*3600 +
            // 30*60 = 19800 seconds, and "-08" gives -28800.
            offset = mid(tz, 0, 2).toInt() * 3600;
            if (tz.size() >= 5)
                offset += mid(tz, 3, 2).toInt() * 60;
            if (tz.size() >= 8)
                offset += mid(tz, 6, 2).toInt();
            if (rest.at(z) == '-')
                offset = -offset;
        }
        const QDateTime t(parseDate(s), parseTime(rest), Qt::OffsetFromUTC, offset);
        return t.toLocalTime();
    }
    case ByteaOid:
        // The hex form "\x..." is decoded; any other form is returned as the bytes received.
        if (len >= 2 && data[0] == '\\' && data[1] == 'x')
            return QByteArray::fromHex(QByteArray::fromRawData(data + 2, len - 2));
        return QByteArray(data, len);
    case VoidOid: return QVariant();
    default: return QString::fromUtf8(data, len);
    }
}

namespace {

// Bytes a binary value of a fixed-size type needs (0: any length).
int binarySize(Oid t)
{
    switch (t) {
    case Int2Oid: return 2;
    case Int4Oid:
    case OidOid:
    case Float4Oid:
    case DateOid: return 4;
    case Int8Oid:
    case Float8Oid:
    case TimeOid:
    case TimestampOid:
    case TimestamptzOid: return 8;
    default: return 0;
    }
}

} // namespace

QVariant decodeBinary(const ColumnInfo &c, const char *p, int len)
{
    // Values may come from a caller's own store: a short one decodes to NULL
    // rather than being read past its end.
    if (len < binarySize(c.pgType))
        return QVariant();
    switch (c.pgType) {
    case BoolOid: return len > 0 && p[0] != 0;
    case Int2Oid: return int(qFromBigEndian<qint16>(p));
    case Int4Oid: return qFromBigEndian<qint32>(p);
    // An oid is unsigned 32-bit and is widened so values above 2^31 stay positive.
    case OidOid: return qlonglong(qFromBigEndian<quint32>(p));
    case Int8Oid: return qlonglong(qFromBigEndian<qint64>(p));
    case Float4Oid: {
        // memcpy reinterprets the swapped bits as an IEEE float without aliasing a pointer.
        const quint32 bits = qFromBigEndian<quint32>(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    case Float8Oid: {
        const quint64 bits = qFromBigEndian<quint64>(p);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    case NumericOid: return numericFromBinary(c, p, len);
    case DateOid: {
        const qint32 days = qFromBigEndian<qint32>(p);
        // The two extreme int32 day counts give an invalid QDate; other values count days from
        // kPgEpoch.
        if (days == std::numeric_limits<qint32>::max() ||
            days == std::numeric_limits<qint32>::min())
            return QDate();
        return kPgEpoch.addDays(days);
    }
    case TimeOid: return timeFromMicros(qFromBigEndian<qint64>(p));
    case TimestampOid: {
        const qint64 us = qFromBigEndian<qint64>(p);
        // Floor division keeps the time of day positive before the epoch: us = -1 gives days -1
        // and rem 86399999999, the last microsecond of the day before kPgEpoch.
        const qint64 days = us / 86400000000LL - (us % 86400000000LL < 0 ? 1 : 0);
        const qint64 rem = us - days * 86400000000LL;
        return QDateTime(kPgEpoch.addDays(days), timeFromMicros(rem));
    }
    case TimestamptzOid: return localFromUtcMicros(qFromBigEndian<qint64>(p));
    case ByteaOid: return QByteArray(p, len);
    case UuidOid:
        // Anything but exactly 16 bytes gives NULL.
        return len == 16 ? QVariant(uuidText(reinterpret_cast<const unsigned char *>(p)))
                         : QVariant();
    // Drops the leading byte, the jsonb binary format's version number, and decodes the rest as
    // UTF-8.
    case JsonbOid: return len > 0 ? QString::fromUtf8(p + 1, len - 1) : QString();
    case VoidOid: return QVariant();
    case BpcharOid:
    case VarcharOid:
    case TextOid:
    case NameOid:
    case JsonOid:
    case XmlOid:
    case UnknownOid: return QString::fromUtf8(p, len);
    // Types without a decoder here come back as raw bytes.
    default: return QByteArray(p, len);
    }
}

EncodedParam encodeParam(const QVariant &v)
{
    EncodedParam e;
    // An invalid or null variant keeps the default, a NULL parameter.
    if (v.isNull() || !v.isValid())
        return e;
    e.isNull = false;
    switch (v.typeId()) {
    case QMetaType::QString: {
        const QString s = v.toString();
        if (s.isEmpty()) {
            // Oracle has no empty string: '' is NULL.
            e.isNull = true;
            return e;
        }
        e.data = s.toUtf8();
        return e;
    }
    // Bytes go in binary format with the bytea type, so they need no escaping.
    case QMetaType::QByteArray:
        e.data = v.toByteArray();
        e.type = ByteaOid;
        e.format = 1;
        return e;
    case QMetaType::Bool: e.data = v.toBool() ? "t" : "f"; return e;
    case QMetaType::Int:
        // The common case without QVariant's conversion machinery.
        e.digitCount = int(std::to_chars(e.digits, e.digits + sizeof e.digits,
                                         *static_cast<const int *>(v.constData()))
                               .ptr -
                           e.digits);
        return e;
    case QMetaType::Short:
    case QMetaType::LongLong:
    case QMetaType::Long:
        e.digitCount =
            int(std::to_chars(e.digits, e.digits + sizeof e.digits, v.toLongLong()).ptr - e.digits);
        return e;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        e.digitCount = int(
            std::to_chars(e.digits, e.digits + sizeof e.digits, v.toULongLong()).ptr - e.digits);
        return e;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isnan(d))
            e.data = "NaN";
        else if (std::isinf(d))
            e.data = d > 0 ? "Infinity" : "-Infinity";
        else
            e.data = QByteArray::number(d, 'g', 17);
        return e;
    }
    case QMetaType::QDate: e.data = v.toDate().toString(Qt::ISODate).toLatin1(); return e;
    case QMetaType::QTime:
        // Milliseconds are the finest part QTime holds.
        e.data = v.toTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
        return e;
    case QMetaType::QDateTime: {
        // With its UTC offset: a timestamptz gets the right instant, and a
        // timestamp (which ignores the offset) the wall-clock time as given.
        const QDateTime t = v.toDateTime();
        e.data = t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs).toLatin1();
        return e;
    }
    default: {
        // Other types go through QVariant's string conversion, and an empty result is sent as
        // NULL.
        const QString s = v.toString();
        if (s.isEmpty()) {
            e.isNull = true;
            return e;
        }
        e.data = s.toUtf8();
        return e;
    }
    }
}

QString traceValue(const QVariant &v)
{
    // Byte arrays show only their size, other values at most 200 characters, and QString values
    // are quoted.
    if (v.isNull() || !v.isValid())
        return QStringLiteral("NULL");
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("<%1 bytes>").arg(v.toByteArray().size());
    QString s = v.toString();
    if (s.size() > 200)
        s = s.left(200) + QStringLiteral("...");
    if (v.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    return s;
}

} // namespace kav::pg
