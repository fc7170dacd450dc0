#pragma once

// Compact storage of fetched rows: each row is one record of raw bytes in a
// large chunk, so a million-row result costs little more than its data.
//
// Record layout: [flags: 1 byte][null bitmap: (n+7)/8 bytes]
//                [end offsets: n x u16, or n x u32 when flags & Wide][data]
// A column's bytes run from the previous column's end offset to its own.

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kav::detail {

struct CellView
{
    const char *data = nullptr;
    int size = 0;
    bool null = true;
};

class RowStore
{
public:
    explicit RowStore(int columnCount = 0) : m_columns(columnCount) {}
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    int columnCount() const { return m_columns; }
    // Forgets every record (pointers handed out become invalid).
    void reset(int columnCount);

    // Stores one record; cells[i] for column i. The record lives as long as the store.
    const char *add(const CellView *cells);

    // A stored cell.
    CellView cell(const char *record, int column) const;

    // Bytes held by the chunks (for memory accounting).
    std::size_t bytesReserved() const { return m_reserved; }

private:
    char *allocate(std::size_t size);

    struct ChunkFree
    {
        void operator()(char *p) const noexcept;
    };
    using Chunk = std::unique_ptr<char[], ChunkFree>;

    int m_columns = 0;
    std::vector<Chunk> m_chunks;
    char *m_free = nullptr;
    std::size_t m_left = 0;
    std::size_t m_reserved = 0;
};

} // namespace kav::detail
