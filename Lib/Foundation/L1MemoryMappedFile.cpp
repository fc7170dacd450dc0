#include "Lib/Foundation/L1MemoryMappedFile.h"

#include "Lib/Foundation/L1FileEx.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kav {

namespace {

bool isReadOnly(int mode)
{
    return mode != TL1MemoryMappedFile::fmCreate && (mode & 0x3) == TL1MemoryMappedFile::fmOpenRead;
}

} // namespace

TL1MemoryMappedFile::TL1MemoryMappedFile(const QString &FileName, int Mode, qint64 Size,
                                         bool NullTerminator, bool MapNow)
    : m_fileName(FileName), m_mode(Mode), m_nullTerminator(NullTerminator), m_mapNow(MapNow)
{
    // The terminator is written into the mapped view, so the view must be writable.
    if (NullTerminator && Mode != fmOpenReadWrite)
        throw EMMFError(
            QStringLiteral("Must open in fmOpenReadWrite mode to create null terminator"));

    const QByteArray path = QFile::encodeName(FileName);
    int flags = O_CLOEXEC;
    if (Mode == fmCreate)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else
        // A shared writable mapping needs a descriptor open for reading too.
        flags |= isReadOnly(Mode) ? O_RDONLY : O_RDWR;
    m_fd = ::open(path.constData(), flags, 0666);
    if (m_fd < 0)
        throw EMMFError(QStringLiteral("Failed to open or create file ") + FileName +
                        QStringLiteral(": ") + L1SystemErrorText(errno));

    try {
        struct stat st
        {};
        if (::fstat(m_fd, &st) != 0)
            mappingFailed(errno);
        if (!S_ISREG(st.st_mode))
            throw EMMFError(QStringLiteral("Failed to create file mapping"));
        m_fileSize = st.st_size;
        m_mapSize = NullTerminator ? m_fileSize + 1 : (Size > 0 ? Size : m_fileSize);
        if (m_mapSize <= 0)
            throw EMMFError(QStringLiteral("Failed to create file mapping"));

        // A writable mapping longer than the file makes the file that long; the
        // terminator byte is not part of the file and never reaches the disk.
        const qint64 fileBytes = NullTerminator ? m_fileSize : m_mapSize;
        if (fileBytes > m_fileSize) {
            if (isReadOnly(Mode))
                throw EMMFError(QStringLiteral("Failed to create file mapping"));
            // Allocated, not just lengthened: a full disk is refused here with
            // its reason, not later by a signal when a mapped page is written.
            if (const int error = ::posix_fallocate(m_fd, m_fileSize, fileBytes - m_fileSize))
                mappingFailed(error);
        }
        if (MapNow)
            map();
    } catch (...) {
        release();
        throw;
    }
}

TL1MemoryMappedFile::~TL1MemoryMappedFile()
{
    release();
}

void TL1MemoryMappedFile::map()
{
    const int prot = isReadOnly(m_mode) ? PROT_READ : PROT_READ | PROT_WRITE;
    if (!m_nullTerminator) {
        void *p = ::mmap(nullptr, std::size_t(m_mapSize), prot, MAP_SHARED, m_fd, 0);
        if (p == MAP_FAILED)
            viewFailed(errno);
        m_memory = static_cast<char *>(p);
        m_regionSize = std::size_t(m_mapSize);
        return;
    }

    // Reserve zeroed anonymous pages for file + terminator, then lay the file
    // over their start. When the file ends on a page border the terminator sits
    // in an anonymous page; otherwise in the file's last page beyond its end,
    // which is never written back. Either way the file keeps its length.
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t region = (std::size_t(m_mapSize) + page - 1) / page * page;
    void *base =
        ::mmap(nullptr, region, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        viewFailed(errno);
    if (m_fileSize > 0) {
        void *p = ::mmap(base, std::size_t(m_fileSize), prot, MAP_SHARED | MAP_FIXED, m_fd, 0);
        if (p == MAP_FAILED) {
            const int error = errno;
            ::munmap(base, region);
            viewFailed(error);
        }
    }
    m_memory = static_cast<char *>(base);
    m_regionSize = region;
    m_memory[m_fileSize] = '\0';
}

void TL1MemoryMappedFile::mappingFailed(int error) const
{
    throw EMMFError(QStringLiteral("Failed to create file mapping for ") + m_fileName +
                    QStringLiteral(": ") + L1SystemErrorText(error));
}

void TL1MemoryMappedFile::viewFailed(int error) const
{
    throw EMMFError(QStringLiteral("Failed to map view of file ") + m_fileName +
                    QStringLiteral(": ") + L1SystemErrorText(error));
}

void TL1MemoryMappedFile::release() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_memory) {
        ::munmap(m_memory, m_regionSize);
        m_memory = nullptr;
        m_regionSize = 0;
    }
}

} // namespace kav
