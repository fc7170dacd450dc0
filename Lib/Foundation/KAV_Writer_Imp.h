#pragma once

#include "Lib/Foundation/KAV_Writer.h"

#include <memory>

namespace kav {

inline constexpr qsizetype kavWriterChunkSize = 8192;

// One link of the writer's chain; earlier output never moves.
struct TkavByteCollectorChunk
{
    explicit TkavByteCollectorChunk(TkavByteCollectorChunk *previous) : Previous(previous) {}

    char Data[kavWriterChunkSize];
    TkavByteCollectorChunk *Previous;
    std::unique_ptr<TkavByteCollectorChunk> Next;
};

// Invariant: Size = full chunks * 8192 + used, and the current chunk is the
// first one followed "next" full-chunks times. Chunks after the current one
// may exist (kept by Reset for reuse).
class TkavWriter : public virtual IkavWriter
{
public:
    TkavWriter();
    ~TkavWriter() override;

    TkavWriter(const TkavWriter &) = delete;
    TkavWriter &operator=(const TkavWriter &) = delete;

    QString AsString() const override;
    QByteArray AsUtf8() const override;
    qsizetype Size() const override;
    void WriteBuffer(const char *Buffer, qsizetype Count) override;
    void Write(const QString &S) override;
    void SaveToFile(const QString &FileName) const override;
    qsizetype TrimTrailing(QByteArrayView Chars) override;
    void Clear() override;
    void Reset() override;

    // Chunks currently allocated, reused ones included.
    int ChunkCount() const;

protected:
    void WriteBytes(QByteArrayView Bytes) { WriteBuffer(Bytes.data(), Bytes.size()); }

private:
    void releaseChunksAfterFirst() noexcept;

    std::unique_ptr<TkavByteCollectorChunk> m_first;
    TkavByteCollectorChunk *m_current;
    qsizetype m_fullChunks = 0;
    qsizetype m_used = 0;
};

class TkavWriterWithIndentHandling : public TkavWriter, public virtual IkavWriterWithIndentHandling
{
public:
    QString GetIndentString() const override;
    void SetIndentString(const QString &S) override;
    void Indent() override;
    void Unindent() override;
    void WriteLine(const QString &S) override;
    void WriteIndented(const QString &S) override;
    void Reset() override;

    int IndentLevel() const noexcept { return m_level; }

protected:
    const QByteArray &CurrentIndentation() const noexcept { return m_indentation; }

private:
    int m_level = 0;
    QString m_unit;
    QByteArray m_unitUtf8;
    QByteArray m_indentation;
};

// The indenting writer as callers make it: indentation unit of three blanks.
class TkavWriterWithIndentHandlingImp : public TkavWriterWithIndentHandling
{
public:
    TkavWriterWithIndentHandlingImp();
};

} // namespace kav
