/*
 * Keeps one optional value per stored column for the row being edited. start sizes the buffer with
 * every slot empty, and set fills one slot and marks the buffer modified.
 */
#include "Platform/DataSet/DataSetEditBuffer.h"

#include <algorithm>

namespace kav::detail {

void DataSetEditBuffer::start(std::size_t columns)
{
    m_edit.assign(columns, std::nullopt);
    m_modified = false;
}

void DataSetEditBuffer::clear()
{
    m_edit.clear();
    m_modified = false;
}

void DataSetEditBuffer::set(int column, const QVariant &value)
{
    m_edit[size_t(column)] = value;
    m_modified = true;
}

bool DataSetEditBuffer::isSet(int column) const
{
    // An out-of-range column, including any column once the buffer has been cleared, reads as
    // unset.
    return size_t(column) < m_edit.size() && m_edit[size_t(column)].has_value();
}

bool DataSetEditBuffer::anyChange() const
{
    return std::any_of(m_edit.begin(), m_edit.end(), [](const auto &v) { return v.has_value(); });
}

} // namespace kav::detail
