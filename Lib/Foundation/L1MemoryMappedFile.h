#pragma once

#include "Platform/KavExceptions.h"

#include <QString>

#include <cstddef>

namespace kav {

// Every failure of TL1MemoryMappedFile.
class EMMFError : public EKavError
{
public:
    using EKavError::EKavError;
};

// A file mapped into memory (POSIX mmap). The mode values are the classic
// file-open modes: the low two bits give the access, the sharing bits are
// accepted and ignored (POSIX has no mandatory sharing locks), and fmCreate
// creates the file anew.
class TL1MemoryMappedFile
{
public:
    static constexpr int fmOpenRead = 0x0000;
    static constexpr int fmOpenWrite = 0x0001;
    static constexpr int fmOpenReadWrite = 0x0002;
    static constexpr int fmShareExclusive = 0x0010;
    static constexpr int fmShareDenyWrite = 0x0020;
    static constexpr int fmShareDenyNone = 0x0040;
    static constexpr int fmCreate = 0xFFFF;

    // Opens or creates FileName and prepares a mapping of Size bytes (0: the
    // whole file); with NullTerminator the whole file plus one zero byte is
    // mapped, and the file on disk keeps its length. With MapNow the view is
    // mapped at once. Throws EMMFError; nothing stays open when it does.
    TL1MemoryMappedFile(const QString &FileName, int Mode, qint64 Size, bool NullTerminator,
                        bool MapNow);
    ~TL1MemoryMappedFile();

    TL1MemoryMappedFile(const TL1MemoryMappedFile &) = delete;
    TL1MemoryMappedFile &operator=(const TL1MemoryMappedFile &) = delete;

    // The mapped view; null until mapped.
    char *Memory() const noexcept { return m_memory; }
    const QString &FileName() const noexcept { return m_fileName; }
    qint64 MapSize() const noexcept { return m_mapSize; }
    qint64 FileSize() const noexcept { return m_fileSize; }
    int Mode() const noexcept { return m_mode; }
    bool NullTerminator() const noexcept { return m_nullTerminator; }
    bool MapNow() const noexcept { return m_mapNow; }

private:
    void map();
    void release() noexcept;
    // Throw with the file's name and the system's reason.
    [[noreturn]] void mappingFailed(int error) const;
    [[noreturn]] void viewFailed(int error) const;

    QString m_fileName;
    qint64 m_mapSize = 0;
    qint64 m_fileSize = 0;
    int m_mode = 0;
    int m_fd = -1;
    char *m_memory = nullptr;
    std::size_t m_regionSize = 0; // bytes handed to munmap
    bool m_nullTerminator = false;
    bool m_mapNow = false;
};

} // namespace kav
