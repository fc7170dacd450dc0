#include "Lib/Foundation/KAV_Writer_Imp.h"

#include "Lib/Foundation/L1FileEx.h"
#include "Platform/KavExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

namespace {

// The new content of a file, written to a temporary file beside it that
// replaces it by rename once everything is on disk: a failed save leaves the
// old file as it was, and every failure says which file and what the system
// said (QSaveFile in this Qt reports a short write as "Unknown error" and
// commits a buffered write the disk refused, cut short).
class ReplacingFile
{
public:
    explicit ReplacingFile(const QString &fileName) : m_fileName(fileName)
    {
        const QFileInfo info(fileName);
        // A link stays a link: the file it points to gets the new content.
        m_target =
            QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath());
        struct stat existing
        {};
        const bool exists = ::stat(m_target.constData(), &existing) == 0;
        for (int attempt = 0; m_fd < 0; ++attempt) {
            m_temporary = m_target + ".kavsave-" +
                          QByteArray::number(QRandomGenerator::global()->generate(), 36);
            // 0666 less the umask, as a new file would get.
            m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0 && (errno != EEXIST || attempt == 100))
                fail("Failed to open or create file ", errno);
        }
        if (exists && ::fchmod(m_fd, existing.st_mode & 07777) != 0)
            fail("Failed to open or create file ", errno);
    }
    ~ReplacingFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temporary.isEmpty())
            ::unlink(m_temporary.constData());
    }
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    void write(const char *data, qsizetype size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, std::size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            // A full disk shows as a short write first; the next one says why.
            if (n <= 0)
                fail("Failed to write file ", n < 0 ? errno : EIO);
            data += n;
            size -= n;
        }
    }

    // Some file systems report a full disk only when the data is flushed.
    void commit()
    {
        if (::fsync(m_fd) != 0)
            fail("Failed to write file ", errno);
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            fail("Failed to write file ", errno);
        if (::rename(m_temporary.constData(), m_target.constData()) != 0)
            fail("Failed to write file ", errno);
        m_temporary.clear();
    }

private:
    [[noreturn]] void fail(const char *what, int error) const
    {
        throw EKavError(QLatin1String(what) + m_fileName + QStringLiteral(": ") +
                        L1SystemErrorText(error));
    }

    QString m_fileName;
    QByteArray m_target;
    QByteArray m_temporary;
    int m_fd = -1;
};

} // namespace

void TkavWriter::SaveToFile(const QString &FileName) const
{
    if (Size() == 0)
        return;

    const QString dir = QFileInfo(FileName).absolutePath();
    if (!QDir().mkpath(dir))
        throw EKavError(QStringLiteral("Unable to create directory ") + dir);

    ReplacingFile file(FileName);
    const TkavByteCollectorChunk *chunk = m_first.get();
    for (qsizetype i = 0; i <= m_fullChunks; ++i, chunk = chunk->Next.get()) {
        const qsizetype n = i < m_fullChunks ? kavWriterChunkSize : m_used;
        file.write(chunk->Data, n);
    }
    file.commit();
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
