#pragma once

// Compact storage of fetched rows: each row is one record of raw bytes in a
// large chunk, so a million-row result costs little more than its data.
//
// Record layout: [flags: 1 byte][null bitmap: (n+7)/8 bytes]
//                [end offsets: n x u16, or n x u32 when flags & Wide][data]
// A column's bytes run from the previous column's end offset to its own.
//
// The rows of one result may also be held as libpq holds them and read in
// place (hold()), until the store takes them in (take()): a first batch that
// nobody reads past then costs no copy.

#include "Platform/PgResult.h"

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

    // A stored cell, or a held one.
    CellView cell(const char *record, int column) const;

    // Holds the rows of `result` in place (it must have columnCount() columns,
    // and none whose cells are stored otherwise than the result holds them);
    // the record of its row i is the one answered plus i. Replaces rows held
    // before: take() them first.
    const char *hold(PgResult result);
    bool holding() const { return m_heldRows > 0; }
    // A held record copied into the chunks (the record to keep from now on);
    // any other record as it is.
    const char *take(const char *record);
    // Forgets the held rows (their records become invalid).
    void dropHeld();

    // Bytes held by the chunks and the held rows (for memory accounting).
    std::size_t bytesReserved() const;

private:
    char *allocate(std::size_t size);
    // The row of the held result a record stands for, or -1 for a stored one.
    int heldRow(const char *record) const;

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

    // The held rows: a record of theirs points into m_heldMarks (one byte
    // per row, never read), so that it tells its row without growing the
    // records every row keeps.
    PgResult m_held;
    std::unique_ptr<char[]> m_heldMarks;
    int m_heldRows = 0;
};

} // namespace kav::detail
