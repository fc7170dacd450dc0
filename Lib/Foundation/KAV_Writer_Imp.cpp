#include "Lib/Foundation/KAV_Writer_Imp.h"

#include "Platform/KavExceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace kav {

TkavWriter::TkavWriter()
    : m_first(std::make_unique<TkavByteCollectorChunk>(nullptr)), m_current(m_first.get())
{}

TkavWriter::~TkavWriter()
{
    releaseChunksAfterFirst();
}

// Frees the chain one link at a time; letting the unique_ptrs cascade would
// recurse once per chunk.
void TkavWriter::releaseChunksAfterFirst() noexcept
{
    std::unique_ptr<TkavByteCollectorChunk> chunk = std::move(m_first->Next);
    while (chunk)
        chunk = std::move(chunk->Next);
}

qsizetype TkavWriter::Size() const
{
    return m_fullChunks * kavWriterChunkSize + m_used;
}

void TkavWriter::WriteBuffer(const char *Buffer, qsizetype Count)
{
    if (Count <= 0)
        return;
    if (m_used + Count <= kavWriterChunkSize) {
        std::memcpy(m_current->Data + m_used, Buffer, std::size_t(Count));
        m_used += Count;
        return;
    }
    qsizetype n = kavWriterChunkSize - m_used;
    std::memcpy(m_current->Data + m_used, Buffer, std::size_t(n));
    Buffer += n;
    Count -= n;
    while (Count > 0) {
        ++m_fullChunks;
        if (!m_current->Next)
            m_current->Next = std::make_unique<TkavByteCollectorChunk>(m_current);
        m_current = m_current->Next.get();
        n = std::min(Count, kavWriterChunkSize);
        std::memcpy(m_current->Data, Buffer, std::size_t(n));
        Buffer += n;
        Count -= n;
        m_used = n;
    }
}

void TkavWriter::Write(const QString &S)
{
    if (!S.isEmpty())
        WriteBytes(S.toUtf8());
}

QByteArray TkavWriter::AsUtf8() const
{
    QByteArray result(Size(), Qt::Uninitialized);
    char *out = result.data();
    const TkavByteCollectorChunk *chunk = m_first.get();
    for (qsizetype i = 0; i < m_fullChunks; ++i, chunk = chunk->Next.get()) {
        std::memcpy(out, chunk->Data, std::size_t(kavWriterChunkSize));
        out += kavWriterChunkSize;
    }
    std::memcpy(out, chunk->Data, std::size_t(m_used));
    return result;
}

QString TkavWriter::AsString() const
{
    return QString::fromUtf8(AsUtf8());
}

qsizetype TkavWriter::TrimTrailing(QByteArrayView Chars)
{
    if (Chars.isEmpty())
        return 0;
    TkavByteCollectorChunk *chunk = m_current;
    qsizetype full = m_fullChunks;
    qsizetype pos = m_used;
    qsizetype removed = 0;
    bool steppedBack = false;
    for (;;) {
        while (pos > 0 && Chars.contains(chunk->Data[pos - 1])) {
            --pos;
            ++removed;
        }
        if (pos > 0 || !chunk->Previous)
            break;
        chunk = chunk->Previous;
        --full;
        pos = kavWriterChunkSize;
        steppedBack = true;
    }
    // A kept byte that ends its chunk: the position is the start of the next one.
    if (steppedBack && pos == kavWriterChunkSize) {
        chunk = chunk->Next.get();
        ++full;
        pos = 0;
    }
    m_current = chunk;
    m_fullChunks = full;
    m_used = pos;
    return removed;
}

void TkavWriter::Clear()
{
    releaseChunksAfterFirst();
    Reset();
}

void TkavWriter::Reset()
{
    m_current = m_first.get();
    m_fullChunks = 0;
    m_used = 0;
}

int TkavWriter::ChunkCount() const
{
    int n = 0;
    for (const TkavByteCollectorChunk *c = m_first.get(); c; c = c->Next.get())
        ++n;
    return n;
}

void TkavWriter::SaveToFile(const QString &FileName) const
{
    if (Size() == 0)
        return;

    const QString dir = QFileInfo(FileName).absolutePath();
    if (!QDir().mkpath(dir))
        throw EKavError(QStringLiteral("Unable to create directory ") + dir);

    // The new content goes to a temporary file beside the target, which is
    // synced and renamed over it: a failed save leaves the old file intact.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EKavError(QStringLiteral("Failed to open or create file ") + FileName +
                        QStringLiteral(": ") + file.errorString());
    const TkavByteCollectorChunk *chunk = m_first.get();
    for (qsizetype i = 0; i <= m_fullChunks; ++i, chunk = chunk->Next.get()) {
        const qsizetype n = i < m_fullChunks ? kavWriterChunkSize : m_used;
        if (n > 0 && file.write(chunk->Data, n) != n) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw EKavError(QStringLiteral("Failed to write file ") + FileName +
                            QStringLiteral(": ") + reason);
        }
    }
    if (!file.commit())
        throw EKavError(QStringLiteral("Failed to write file ") + FileName + QStringLiteral(": ") +
                        file.errorString());
}

// ---------------------------------------------------------------------------

QString TkavWriterWithIndentHandling::GetIndentString() const
{
    return m_unit;
}

void TkavWriterWithIndentHandling::SetIndentString(const QString &S)
{
    m_unit = S;
    m_unitUtf8 = S.toUtf8();
    m_indentation = m_unitUtf8.repeated(m_level);
}

void TkavWriterWithIndentHandling::Indent()
{
    ++m_level;
    m_indentation += m_unitUtf8;
}

void TkavWriterWithIndentHandling::Unindent()
{
    --m_level;
    if (m_level < 0) {
        m_level = 0;
        m_indentation.clear();
    } else {
        m_indentation.chop(m_unitUtf8.size());
    }
}

void TkavWriterWithIndentHandling::WriteLine(const QString &S)
{
    WriteBytes(m_indentation);
    Write(S);
    WriteBytes("\r\n");
}

void TkavWriterWithIndentHandling::WriteIndented(const QString &S)
{
    WriteBytes(m_indentation);
    Write(S);
}

void TkavWriterWithIndentHandling::Reset()
{
    TkavWriter::Reset();
    m_level = 0;
    m_indentation.clear();
}

TkavWriterWithIndentHandlingImp::TkavWriterWithIndentHandlingImp()
{
    SetIndentString(QStringLiteral("   "));
}

} // namespace kav
