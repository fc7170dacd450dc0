#pragma once

// The keys the grid sorts and groups by in group mode. Every sort or group
// column's values are read from the dataset once into flat storage: numbers,
// dates and booleans as order-preserving 64-bit keys, texts as case-folded
// UTF-16 in one buffer. The grid then sorts its rows stably, one key at a
// time from the last to the first: numbers by a radix sort, texts by
// std::stable_sort comparing the folded texts as QString's operator< does.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace kav {

class DataSet;

// The key a text sorts and groups by: without regard to case, with the
// Norwegian letters after z in the order æ ø å (ä and ö as æ and ø).
QString kavGridTextKey(const QString &text);
// The same, appended to Out.
void kavGridAppendTextKey(QStringView text, std::vector<char16_t> &out);

// One column's values by data row.
class KavGridSortKey
{
public:
    bool numeric() const { return m_numeric; }
    bool descending = false;

    // Reads field FieldIndex (-1: none, every row NULL) of the first Rows rows.
    void extract(const DataSet &data, int fieldIndex, int rows);
    // Texts: the folded text (NULL as empty); numbers: the ordered key (NULL first).
    QStringView text(int row) const
    {
        const Span &s = m_spans[size_t(row)];
        return QStringView(m_text.data() + s.offset, qsizetype(s.length));
    }
    std::uint64_t number(int row) const { return m_numbers[size_t(row)]; }
    bool equal(int a, int b) const
    {
        return m_numeric ? m_numbers[size_t(a)] == m_numbers[size_t(b)] : text(a) == text(b);
    }
    // Sorts Order (data rows) stably by this key.
    void sort(std::vector<int> &order) const;
    std::size_t memoryUsage() const;

    // The order-preserving key of a double (-infinity for NULL sorts first).
    static std::uint64_t numberKey(double value);

private:
    struct Span
    {
        std::uint32_t offset;
        std::uint32_t length;
    };
    bool sortByRanks(std::vector<int> &order) const;

    bool m_numeric = false;
    std::vector<std::uint64_t> m_numbers;
    std::vector<char16_t> m_text;
    std::vector<Span> m_spans;
};

// Sorts Order (data rows) stably by Keys, the first key first.
void kavGridSortRows(std::vector<int> &order, const std::vector<KavGridSortKey> &keys);

} // namespace kav
