#include "Platform/DataSet/DataSetRowStore.h"

#include "Platform/KavExceptions.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace kav::detail {

namespace {
constexpr std::size_t kChunkSize = 256 * 1024;
// The first chunk is small and each next one as large as all before, up to
// kChunkSize: most datasets hold a batch or two, and a fresh 256 KB block per
// open (taken from the top of the heap and given back when the dataset goes)
// costs system calls and page faults that the rows do not need.
constexpr std::size_t kFirstChunkSize = 16 * 1024;
// Once a store holds this much, it takes its chunks this size, aligned so
// that the system can back them with huge pages: a large result then costs
// one page fault per 2 MB instead of one per 4 KB.
constexpr std::size_t kLargeChunkSize = 2 * 1024 * 1024;
constexpr unsigned char kWide = 0x01;

char *chunkOf(std::size_t size, bool large)
{
    void *p = large ? std::aligned_alloc(kLargeChunkSize, size) : std::malloc(size);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (large)
        ::madvise(p, size, MADV_HUGEPAGE); // a hint: without it, plain pages
#endif
    return static_cast<char *>(p);
}
} // namespace

void RowStore::ChunkFree::operator()(char *p) const noexcept
{
    std::free(p);
}

void RowStore::reset(int columnCount)
{
    dropHeld();
    m_columns = columnCount;
    m_chunks.clear();
    m_free = nullptr;
    m_left = 0;
    m_reserved = 0;
}

char *RowStore::allocate(std::size_t size)
{
    if (size > m_left) {
        const bool large = m_reserved >= kLargeChunkSize;
        const std::size_t chunk =
            large ? kLargeChunkSize : std::clamp(m_reserved, kFirstChunkSize, kChunkSize);
        // A record larger than a chunk (a picture, a long text) gets a chunk of
        // its own; the current chunk stays open for the rows after it.
        if (size > kChunkSize / 4 || size > chunk) {
            m_chunks.emplace_back(chunkOf(size, false));
            m_reserved += size;
            return m_chunks.back().get();
        }
        m_chunks.emplace_back(chunkOf(chunk, large));
        m_reserved += chunk;
        m_free = m_chunks.back().get();
        m_left = chunk;
    }
    char *p = m_free;
    m_free += size;
    m_left -= size;
    return p;
}

const char *RowStore::add(const CellView *cells)
{
    const std::size_t bitmap = std::size_t(m_columns + 7) / 8;
    std::size_t data = 0;
    for (int i = 0; i < m_columns; ++i)
        if (!cells[i].null)
            data += std::size_t(cells[i].size);
    const bool wide = data > 0xFFFF;
    const std::size_t offsets = std::size_t(m_columns) * (wide ? 4 : 2);
    const std::size_t total = 1 + bitmap + offsets + data;

    char *record = allocate(total);
    record[0] = char(wide ? kWide : 0);
    auto *nulls = reinterpret_cast<unsigned char *>(record + 1);
    std::memset(nulls, 0, bitmap);
    char *offsetArea = record + 1 + bitmap;
    char *out = offsetArea + offsets;
    std::uint32_t end = 0;
    for (int i = 0; i < m_columns; ++i) {
        if (cells[i].null) {
            nulls[i / 8] |= (unsigned char)(1u << (i % 8));
        } else if (cells[i].size > 0) {
            std::memcpy(out + end, cells[i].data, std::size_t(cells[i].size));
            end += std::uint32_t(cells[i].size);
        }
        if (wide) {
            std::memcpy(offsetArea + 4 * i, &end, 4);
        } else {
            const auto e16 = std::uint16_t(end);
            std::memcpy(offsetArea + 2 * i, &e16, 2);
        }
    }
    return record;
}

int RowStore::heldRow(const char *record) const
{
    // Unsigned: a record below the marks wraps to a large offset.
    const auto offset = reinterpret_cast<std::uintptr_t>(record) -
                        reinterpret_cast<std::uintptr_t>(m_heldMarks.get());
    return offset < std::uintptr_t(m_heldRows) ? int(offset) : -1;
}

const char *RowStore::hold(PgResult result)
{
    KAV_ASSERT(result.columnCount() == m_columns, "RowStore::hold: other columns");
    dropHeld();
    m_heldRows = result.rowCount();
    if (m_heldRows == 0)
        return nullptr;
    m_held = std::move(result);
    m_heldMarks = std::make_unique_for_overwrite<char[]>(std::size_t(m_heldRows));
    return m_heldMarks.get();
}

const char *RowStore::take(const char *record)
{
    const int row = heldRow(record);
    if (row < 0)
        return record;
    QVarLengthArray<QByteArrayView, 16> views(m_columns);
    QVarLengthArray<bool, 16> nulls(m_columns);
    QVarLengthArray<CellView, 16> cells(m_columns);
    m_held.rawRow(row, views.data(), nulls.data());
    for (int c = 0; c < m_columns; ++c)
        cells[c] = CellView{views[c].data(), int(views[c].size()), nulls[c]};
    return add(cells.data());
}

void RowStore::dropHeld()
{
    m_held = PgResult();
    m_heldMarks.reset();
    m_heldRows = 0;
}

std::size_t RowStore::bytesReserved() const
{
    return m_reserved + (m_heldRows > 0 ? m_held.memorySize() + std::size_t(m_heldRows) : 0);
}

CellView RowStore::cell(const char *record, int column) const
{
    KAV_ASSERT(record != nullptr && column >= 0 && column < m_columns,
               "RowStore::cell: no such cell");
    if (const int row = heldRow(record); row >= 0) {
        if (m_held.isNull(row, column))
            return {};
        const QByteArrayView v = m_held.raw(row, column);
        return CellView{v.data(), int(v.size()), false};
    }
    const std::size_t bitmap = std::size_t(m_columns + 7) / 8;
    const auto *nulls = reinterpret_cast<const unsigned char *>(record + 1);
    if (nulls[column / 8] & (1u << (column % 8)))
        return {};
    const bool wide = (record[0] & kWide) != 0;
    const char *offsetArea = record + 1 + bitmap;
    const char *data = offsetArea + std::size_t(m_columns) * (wide ? 4 : 2);
    std::uint32_t begin = 0, end = 0;
    if (wide) {
        if (column > 0)
            std::memcpy(&begin, offsetArea + 4 * (column - 1), 4);
        std::memcpy(&end, offsetArea + 4 * column, 4);
    } else {
        std::uint16_t b = 0, e = 0;
        if (column > 0)
            std::memcpy(&b, offsetArea + 2 * (column - 1), 2);
        std::memcpy(&e, offsetArea + 2 * column, 2);
        begin = b;
        end = e;
    }
    return CellView{data + begin, int(end - begin), false};
}

} // namespace kav::detail
