#pragma once

// The keys the grid sorts and groups by in group mode. Every sort or group
// column's values are read from the dataset once into a flat vector (numbers,
// dates and booleans as doubles, texts as a case-folded key); the grid then
// sorts a vector of row numbers stably, comparing the flat values only.

#include <QString>

#include <vector>

namespace kav {

class DataSet;

// The key a text sorts and groups by: without regard to case, with the
// Norwegian letters after z in the order æ ø å (ä and ö as æ and ø).
QString kavGridTextKey(const QString &text);

// One column's values by data row.
struct KavGridSortKey
{
    bool numeric = false;
    bool descending = false;
    std::vector<double> numbers; // NULL as -infinity (first when ascending)
    std::vector<QString> texts;  // NULL as empty text

    // Reads field FieldIndex of every row of Data (NULL for -1).
    void extract(const DataSet &data, int fieldIndex, int rows);
    bool less(int a, int b) const
    {
        if (numeric)
            return descending ? numbers[size_t(b)] < numbers[size_t(a)]
                              : numbers[size_t(a)] < numbers[size_t(b)];
        return descending ? texts[size_t(b)] < texts[size_t(a)]
                          : texts[size_t(a)] < texts[size_t(b)];
    }
    bool equal(int a, int b) const
    {
        return numeric ? numbers[size_t(a)] == numbers[size_t(b)]
                       : texts[size_t(a)] == texts[size_t(b)];
    }
    std::size_t memoryUsage() const;
};

// Sorts Order (data rows) stably by Keys, the first key first.
void kavGridSortRows(std::vector<int> &order, const std::vector<KavGridSortKey> &keys);

} // namespace kav
