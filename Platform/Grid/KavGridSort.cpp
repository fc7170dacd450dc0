/*
 * Builds sort keys for grid rows and sorts a vector of data-row numbers by them.
 * KavGridSortKey::extract reads one dataset field once, either as order-preserving 64-bit integers
 * for numeric, boolean and date/time fields or as case-folded UTF-16 text packed into one buffer
 * with a span per row. sort then orders rows by that key, with a radix sort for numbers, a
 * rank-counting pass for text with few distinct values, and a stable comparison sort otherwise.
 * kavGridSortRows applies several keys from last to first, which works only because every path is
 * stable.
 */
#include "Platform/Grid/KavGridSort.h"

#include "Platform/DataSet/DataSet.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace kav {

namespace {

char16_t foldChar(char16_t c)
{
    // ASCII takes a fast path that lowers only A–Z.
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF) // half of a pair: as it is
        return c;
    // The folded letters below share code points in the private-use range, so each pair compares
    // equal and both sort after letters below 0xE000. Foldings outside the BMP keep the original
    // unit, so one unit always yields one unit.
    const char32_t f = QChar::toCaseFolded(char32_t(c));
    switch (f) {
    case 0xE6: // æ
    case 0xE4: // ä
        return 0xE001;
    case 0xF8: // ø
    case 0xF6: // ö
        return 0xE002;
    case 0xE5: // å
        return 0xE003;
    default: return f <= 0xFFFF ? char16_t(f) : c;
    }
}

// Booleans, dates and times count as numbers here, so they take the radix path through numberOf.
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
    // Int, LongLong and Double are read straight from the variant's storage; dates become Julian
    // days, date-times epoch milliseconds and times milliseconds since midnight.
    switch (v.typeId()) {
    case QMetaType::Int: return double(*static_cast<const int *>(v.constData()));
    case QMetaType::LongLong: return double(*static_cast<const qlonglong *>(v.constData()));
    case QMetaType::Double: return *static_cast<const double *>(v.constData());
    case QMetaType::QDate: return double(v.toDate().toJulianDay());
    case QMetaType::QDateTime: return double(v.toDateTime().toMSecsSinceEpoch());
    case QMetaType::QTime: return double(v.toTime().msecsSinceStartOfDay());
    case QMetaType::Bool: return v.toBool() ? 1.0 : 0.0;
    default: return v.toDouble();
    }
}

} // namespace

void kavGridAppendTextKey(QStringView text, std::vector<char16_t> &out)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    for (const char16_t *end = p + text.size(); p != end; ++p)
        out.push_back(foldChar(*p));
}

// Each unit folds to exactly one unit, so the key has the same length as the text and positions
// line up.
QString kavGridTextKey(const QString &text)
{
    QString key(text.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(key.data());
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = foldChar(p[i]);
    return key;
}

std::uint64_t KavGridSortKey::numberKey(double value)
{
    // Without this, -0 and +0 would get different keys and not sort as equal.
    if (value == 0)
        value = 0; // -0 as 0
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    // Positive values get the sign bit set and negative ones have every bit inverted, so unsigned
    // order matches numeric order; for example 1.0 (0x3FF0…) becomes 0xBFF0… while -1.0 (0xBFF0…)
    // becomes 0x400F…, which is smaller.
    return bits & (std::uint64_t(1) << 63) ? ~bits : bits | (std::uint64_t(1) << 63);
}

void KavGridSortKey::extract(const DataSet &data, int fieldIndex, int rows)
{
    const DataSetField *field = fieldIndex >= 0 ? data.field(fieldIndex) : nullptr;
    m_numeric = field && numericType(field->type());
    m_numbers.clear();
    m_text.clear();
    m_spans.clear();
    if (m_numeric) {
        m_numbers.resize(size_t(rows));
        // Null numbers take the key of negative infinity, so they come first when ascending.
        const std::uint64_t nullKey = numberKey(-std::numeric_limits<double>::infinity());
        for (int r = 0; r < rows; ++r) {
            const QVariant v = data.valueAt(r, fieldIndex);
            m_numbers[size_t(r)] = v.isNull() ? nullKey : numberKey(numberOf(v));
        }
        return;
    }
    // Rows that are null, or every row when there is no field, keep the empty span {0, 0} and
    // therefore sort with empty strings.
    m_spans.resize(size_t(rows), Span{0, 0});
    if (!field)
        return;
    m_text.reserve(size_t(rows) * 12);
    for (int r = 0; r < rows; ++r) {
        const QVariant v = data.valueAt(r, fieldIndex);
        if (v.isNull())
            continue;
        const std::size_t start = m_text.size();
        if (v.typeId() == QMetaType::QString)
            kavGridAppendTextKey(*static_cast<const QString *>(v.constData()), m_text);
        else
            kavGridAppendTextKey(v.toString(), m_text);
        m_spans[size_t(r)] = Span{std::uint32_t(start), std::uint32_t(m_text.size() - start)};
    }
}

bool KavGridSortKey::sortByRanks(std::vector<int> &order) const
{
    // A column of few distinct texts (what one groups by): the distinct texts
    // are sorted, and the rows placed by their text's rank in one counting
    // pass. Given up as soon as the texts turn out to be many.
    const std::size_t n = order.size();
    // With 1000 rows, at most 1000 / 8 + 16 = 141 distinct texts are allowed before the rank pass
    // gives up.
    const std::size_t limit = n / 8 + 16;
    // The hash keys are views into m_text, so they stay valid only while the key object lives
    // unchanged.
    QHash<QStringView, int> ids;
    std::vector<QStringView> distinct;
    std::vector<int> idOf(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QStringView t = text(order[i]);
        auto it = ids.constFind(t);
        if (it == ids.cend()) {
            if (distinct.size() == limit)
                return false;
            it = ids.insert(t, int(distinct.size()));
            distinct.push_back(t);
        }
        idOf[i] = it.value();
    }
    std::vector<int> byText(distinct.size());
    for (std::size_t i = 0; i < byText.size(); ++i)
        byText[i] = int(i);
    std::sort(byText.begin(), byText.end(), [&](int a, int b) {
        const int c = QtPrivate::compareStrings(distinct[size_t(a)], distinct[size_t(b)]);
        return descending ? c > 0 : c < 0;
    });
    // Where each text's rows start, in the sorted order of the texts.
    std::vector<std::uint32_t> start(distinct.size() + 1, 0);
    for (int id : idOf)
        ++start[size_t(id) + 1];
    std::vector<std::uint32_t> next(distinct.size());
    std::uint32_t at = 0;
    // This turns the counts into start offsets in rank order. For texts "b" (id 0, two rows) and
    // "a" (id 1, one row) ascending, byText is [1, 0], so next[1] = 0 and next[0] = 1.
    for (int id : byText) {
        next[size_t(id)] = at;
        at += start[size_t(id) + 1];
    }
    std::vector<int> sorted(n);
    // Rows are placed in their input order within each text, which keeps the pass stable.
    for (std::size_t i = 0; i < n; ++i)
        sorted[next[size_t(idOf[i])]++] = order[i];
    order.swap(sorted);
    return true;
}

void KavGridSortKey::sort(std::vector<int> &order) const
{
    const std::size_t n = order.size();
    if (n < 2)
        return;
    if (!m_numeric) {
        if (sortByRanks(order))
            return;
        // (offset, length, row) together, so a comparison touches no other memory
        // than the two texts.
        struct Item
        {
            std::uint32_t offset;
            std::uint32_t length;
            int row;
        };
        std::vector<Item> items(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Span &s = m_spans[size_t(order[i])];
            items[i] = Item{s.offset, s.length, order[i]};
        }
        const char16_t *base = m_text.data();
        auto view = [base](const Item &item) {
            return QStringView(base + item.offset, qsizetype(item.length));
        };
        // For descending order the arguments are swapped rather than the result negated, so equal
        // texts keep their order and stability holds.
        if (descending)
            std::stable_sort(items.begin(), items.end(), [&view](const Item &a, const Item &b) {
                return QtPrivate::compareStrings(view(b), view(a)) < 0;
            });
        else
            std::stable_sort(items.begin(), items.end(), [&view](const Item &a, const Item &b) {
                return QtPrivate::compareStrings(view(a), view(b)) < 0;
            });
        for (std::size_t i = 0; i < n; ++i)
            order[i] = items[i].row;
        return;
    }
    // A least-significant-digit radix sort of (key, row), a byte at a time;
    // stable, and a byte all keys share costs one counting pass.
    struct Item
    {
        std::uint64_t key;
        int row;
    };
    std::vector<Item> items(n), other(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = m_numbers[size_t(order[i])];
        // Inverting every key reverses the order while the radix sort stays stable.
        items[i] = Item{descending ? ~k : k, order[i]};
    }
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const Item &item : items)
        for (int b = 0; b < 8; ++b)
            ++counts[size_t(b)][(item.key >> (8 * b)) & 0xFF];
    for (int b = 0; b < 8; ++b) {
        std::array<std::uint32_t, 256> &count = counts[size_t(b)];
        // If the first item's byte count equals n, every key shares that byte and the scatter is
        // skipped.
        if (count[(items[0].key >> (8 * b)) & 0xFF] == n)
            continue;
        std::uint32_t sum = 0;
        // An exclusive prefix sum turns each count into the first output slot for that byte value.
        for (std::uint32_t &c : count) {
            const std::uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (const Item &item : items)
            other[count[(item.key >> (8 * b)) & 0xFF]++] = item;
        // After each pass the sorted data is in items, so the final read below uses items
        // whichever passes were skipped.
        items.swap(other);
    }
    for (std::size_t i = 0; i < n; ++i)
        order[i] = items[i].row;
}

std::size_t KavGridSortKey::memoryUsage() const
{
    // Capacity is counted rather than size, since reserved space is held too.
    return m_numbers.capacity() * sizeof(std::uint64_t) + m_text.capacity() * sizeof(char16_t) +
           m_spans.capacity() * sizeof(Span);
}

// Each key must have been extracted over enough rows to cover every row number in order.
void kavGridSortRows(std::vector<int> &order, const std::vector<KavGridSortKey> &keys)
{
    // Stable sorts from the last key to the first leave the rows in the
    // order of all keys.
    for (auto k = keys.rbegin(); k != keys.rend(); ++k)
        k->sort(order);
}

} // namespace kav
