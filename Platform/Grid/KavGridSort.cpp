#include "Platform/Grid/KavGridSort.h"

#include "Platform/DataSet/DataSet.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <limits>

namespace kav {

QString kavGridTextKey(const QString &text)
{
    QString key = text.toCaseFolded();
    char16_t *p = reinterpret_cast<char16_t *>(key.data());
    char16_t *const end = p + key.size();
    for (; p != end; ++p) {
        if (*p < 0xE4)
            continue;
        switch (*p) {
        case 0xE6: // æ
        case 0xE4: // ä
            *p = 0xE001;
            break;
        case 0xF8: // ø
        case 0xF6: // ö
            *p = 0xE002;
            break;
        case 0xE5: // å
            *p = 0xE003;
            break;
        default: break;
        }
    }
    return key;
}

namespace {

bool numericType(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
    case FieldType::Boolean:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return true;
    default: return false;
    }
}

double numberOf(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QDate: return double(v.toDate().toJulianDay());
    case QMetaType::QDateTime: return double(v.toDateTime().toMSecsSinceEpoch());
    case QMetaType::QTime: return double(v.toTime().msecsSinceStartOfDay());
    case QMetaType::Bool: return v.toBool() ? 1.0 : 0.0;
    default: return v.toDouble();
    }
}

} // namespace

void KavGridSortKey::extract(const DataSet &data, int fieldIndex, int rows)
{
    const DataSetField *field = fieldIndex >= 0 ? data.field(fieldIndex) : nullptr;
    numeric = field && numericType(field->type());
    numbers.clear();
    texts.clear();
    if (numeric) {
        numbers.resize(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            const QVariant v = data.valueAt(r, fieldIndex);
            numbers[size_t(r)] =
                v.isNull() ? -std::numeric_limits<double>::infinity() : numberOf(v);
        }
    } else {
        texts.resize(size_t(rows));
        if (!field)
            return;
        for (int r = 0; r < rows; ++r) {
            const QVariant v = data.valueAt(r, fieldIndex);
            if (!v.isNull())
                texts[size_t(r)] = kavGridTextKey(v.toString());
        }
    }
}

std::size_t KavGridSortKey::memoryUsage() const
{
    std::size_t bytes = numbers.capacity() * sizeof(double) + texts.capacity() * sizeof(QString);
    for (const QString &t : texts)
        bytes += size_t(t.capacity()) * 2;
    return bytes;
}

void kavGridSortRows(std::vector<int> &order, const std::vector<KavGridSortKey> &keys)
{
    if (keys.empty())
        return;
    if (keys.size() == 1) {
        // One key: a comparison without the loop over keys.
        const KavGridSortKey &k = keys.front();
        if (k.numeric) {
            const double *n = k.numbers.data();
            if (k.descending)
                std::stable_sort(order.begin(), order.end(),
                                 [n](int a, int b) { return n[b] < n[a]; });
            else
                std::stable_sort(order.begin(), order.end(),
                                 [n](int a, int b) { return n[a] < n[b]; });
        } else {
            const QString *t = k.texts.data();
            if (k.descending)
                std::stable_sort(order.begin(), order.end(),
                                 [t](int a, int b) { return t[b] < t[a]; });
            else
                std::stable_sort(order.begin(), order.end(),
                                 [t](int a, int b) { return t[a] < t[b]; });
        }
        return;
    }
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        for (const KavGridSortKey &k : keys) {
            if (k.less(a, b))
                return true;
            if (k.less(b, a))
                return false;
        }
        return false;
    });
}

} // namespace kav
