#pragma once

// The dataset's edit buffer: what was set on the row being edited or
// inserted, by stored column, until the row is posted or the edit
// cancelled. It holds values only; the dataset's writer (DataSetWriter.h)
// writes them, and the dataset decides when.

#include <QVariant>

#include <cstddef>
#include <optional>
#include <vector>

namespace kav::detail {

class DataSetEditBuffer
{
public:
    // By stored column; a column nothing was set on has no value.
    using Changes = std::vector<std::optional<QVariant>>;

    DataSetEditBuffer() = default;
    DataSetEditBuffer(const DataSetEditBuffer &) = delete;
    DataSetEditBuffer &operator=(const DataSetEditBuffer &) = delete;

    // Starts with nothing set, for a row of `columns` stored columns.
    void start(std::size_t columns);
    // Forgets what was set (posted or cancelled).
    void clear();
    bool modified() const { return m_modified; }
    // What the new row's own code set (a sequence, the master's key) is not
    // the user's change.
    void forgetModified() { m_modified = false; }
    // Sets a stored column's value.
    void set(int column, const QVariant &value);
    bool isSet(int column) const;
    bool anyChange() const;
    const Changes &changes() const { return m_edit; }

private:
    Changes m_edit;
    bool m_modified = false;
};

} // namespace kav::detail
