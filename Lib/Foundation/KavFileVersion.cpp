/*
 * Reads a version note back out of an ELF file and turns it into numbers and text.
 * KavReadVersionInfo checks the magic and byte order, then picks the 32- or 64-bit header types.
 * readElf walks the note segments first and then the note sections. findInNotes looks for a note
 * with the right owner and type, and parseDescriptor splits it into four 16-bit parts and
 * key/value strings. The remaining functions format the version, list the strings, locate the
 * running executable and loaded modules, and keep the download page address in QSettings.
 */
#include "Lib/Foundation/KavFileVersion.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <elf.h>
#include <link.h>

#include <cstring>
#include <mutex>

namespace kav {

namespace {

// Notes larger than this are not ours (the note holds a few short strings).
constexpr quint64 kMaxNoteBytes = 64 * 1024;
// A file may list many segments and sections; more than this is no sane ELF.
constexpr quint64 kMaxHeaders = 4096;

// Looks at the first byte of the 16-bit value 1; the structures below are copied raw, so only
// files of this byte order can be read.
bool hostLittleEndian()
{
    const quint16 probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// A short read counts as failure, so callers never see a partly filled structure.
bool readAt(QFile &file, quint64 offset, void *out, quint64 size)
{
    if (!file.seek(qint64(offset)))
        return false;
    return file.read(static_cast<char *>(out), qint64(size)) == qint64(size);
}

// Parses the descriptor of our note: four 16-bit parts, then pairs of
// NUL-terminated key and value.
std::optional<KavVersionInfo> parseDescriptor(const QByteArray &desc)
{
    // The first 8 bytes are the four 16-bit parts; a shorter descriptor yields nothing.
    if (desc.size() < 8)
        return std::nullopt;
    KavVersionInfo info;
    for (int i = 0; i < 4; ++i) {
        quint16 part;
        // Host byte order is correct here because KavReadVersionInfo accepts only files of the
        // host's byte order.
        std::memcpy(&part, desc.constData() + 2 * i, 2);
        info.parts[size_t(i)] = part;
    }
    int pos = 8;
    auto nextString = [&](QString &out) {
        // Reads up to the next NUL and moves past it; with no NUL left it fails, so a truncated
        // string ends the list.
        const int end = desc.indexOf('\0', pos);
        if (end < 0)
            return false;
        out = QString::fromUtf8(desc.constData() + pos, end - pos);
        pos = end + 1;
        return true;
    };
    // An empty key or the end of the data stops the list; a key without a value is dropped, and
    // the pairs read so far are kept.
    while (pos < desc.size() && desc.at(pos) != '\0') {
        QString key;
        QString value;
        if (!nextString(key) || !nextString(value))
            break;
        info.strings.append({key, value});
    }
    return info;
}

// Walks the notes of one note area [offset, offset + size) for ours.
template<class Nhdr>
std::optional<KavVersionInfo> findInNotes(QFile &file, quint64 offset, quint64 size, quint64 align)
{
    // Bounds the area (16 × 64 KiB) before allocating it.
    if (size > 16 * kMaxNoteBytes)
        return std::nullopt;
    QByteArray area(qsizetype(size), '\0');
    if (!readAt(file, offset, area.data(), size))
        return std::nullopt;
    // Only an alignment of 8 is honoured; 0, 1, 4 or anything else pads to 4.
    const quint64 a = align == 8 ? 8 : 4;
    // Rounds up to a multiple of a: with a = 4, a name size of 4 stays 4 and 5 becomes 8.
    auto up = [a](quint64 v) { return (v + a - 1) & ~(a - 1); };
    quint64 pos = 0;
    // The NUL is part of the comparison, so a matching note has n_namesz 4 for "KAV".
    const QByteArray owner = QByteArray(KavVersionNoteOwner) + '\0';
    while (pos + sizeof(Nhdr) <= size) {
        Nhdr h;
        std::memcpy(&h, area.constData() + pos, sizeof h);
        const quint64 nameAt = pos + sizeof h;
        const quint64 descAt = nameAt + up(h.n_namesz);
        const quint64 next = descAt + up(h.n_descsz);
        // A header whose name or descriptor runs past the area ends the search of this area only;
        // readElf goes on to the next header.
        if (h.n_namesz > kMaxNoteBytes || h.n_descsz > kMaxNoteBytes || descAt > size ||
            descAt + h.n_descsz > size)
            return std::nullopt;
        if (h.n_type == KavVersionNoteType && h.n_namesz == quint64(owner.size()) &&
            std::memcmp(area.constData() + nameAt, owner.constData(), size_t(owner.size())) == 0)
            return parseDescriptor(area.mid(qsizetype(descAt), qsizetype(h.n_descsz)));
        pos = next;
    }
    return std::nullopt;
}

template<class Ehdr, class Phdr, class Shdr, class Nhdr>
std::optional<KavVersionInfo> readElf(QFile &file)
{
    Ehdr eh;
    if (!readAt(file, 0, &eh, sizeof eh))
        return std::nullopt;
    // Program headers first: the note segment of a linked file.
    if (eh.e_phoff != 0 && eh.e_phentsize == sizeof(Phdr) && eh.e_phnum < kMaxHeaders) {
        for (quint64 i = 0; i < eh.e_phnum; ++i) {
            Phdr ph;
            if (!readAt(file, eh.e_phoff + i * sizeof ph, &ph, sizeof ph))
                return std::nullopt;
            if (ph.p_type != PT_NOTE)
                continue;
            // The first matching note wins; a note segment without it falls through to the next
            // one.
            if (auto info = findInNotes<Nhdr>(file, ph.p_offset, ph.p_filesz, ph.p_align))
                return info;
        }
    }
    // Then the note sections (a file without program headers).
    if (eh.e_shoff != 0 && eh.e_shentsize == sizeof(Shdr) && eh.e_shnum < kMaxHeaders) {
        // Sections are searched even when program headers existed but held no matching note.
        for (quint64 i = 0; i < eh.e_shnum; ++i) {
            Shdr sh;
            if (!readAt(file, eh.e_shoff + i * sizeof sh, &sh, sizeof sh))
                return std::nullopt;
            if (sh.sh_type != SHT_NOTE)
                continue;
            if (auto info = findInNotes<Nhdr>(file, sh.sh_offset, sh.sh_size, sh.sh_addralign))
                return info;
        }
    }
    return std::nullopt;
}

} // namespace

qint64 KavVersionInfo::version() const
{
    // Parts 1, 2, 3, 4 give 0x0001000200030004.
    return qint64((quint64(parts[0]) << 48) | (quint64(parts[1]) << 32) |
                  (quint64(parts[2]) << 16) | quint64(parts[3]));
}

QString KavVersionInfo::value(const QString &key) const
{
    for (const auto &[k, v] : strings)
        if (k == key)
            return v;
    return {};
}

std::optional<KavVersionInfo> KavReadVersionInfo(const QString &FileName)
{
    if (FileName.isEmpty())
        return std::nullopt;
    QFile file(FileName);
    // isFile rules out directories and missing paths before the file is opened.
    if (!QFileInfo(FileName).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    unsigned char ident[EI_NIDENT];
    if (!readAt(file, 0, ident, EI_NIDENT) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    // A file of the other byte order is rejected rather than byte-swapped.
    const unsigned char hostData = hostLittleEndian() ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != hostData)
        return std::nullopt;
    if (ident[EI_CLASS] == ELFCLASS64)
        return readElf<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr, Elf64_Nhdr>(file);
    if (ident[EI_CLASS] == ELFCLASS32)
        return readElf<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr, Elf32_Nhdr>(file);
    return std::nullopt;
}

qint64 KavGetFileVersion(const QString &FileName)
{
    const auto info = KavReadVersionInfo(FileName);
    if (!info)
        return -1;
    // A version whose most significant half is negative as a signed 64-bit
    // number cannot be told from "none": read it as none.
    const qint64 v = info->version();
    // A major part of 0x8000 or more makes v negative, which becomes -1.
    return v < 0 ? -1 : v;
}

QString KavFileVersionToText(qint64 Version)
{
    if (Version < 0)
        return QStringLiteral("???");
    const quint64 v = quint64(Version);
    return QStringLiteral("%1.%2.%3.%4")
        .arg((v >> 48) & 0xffff)
        .arg((v >> 32) & 0xffff)
        .arg((v >> 16) & 0xffff)
        .arg(v & 0xffff);
}

void KavGetVersionInfoStrings(const QString &FileName, QStringList &Lines)
{
    Lines.clear();
    Lines.append(FileName);
    const auto info = KavReadVersionInfo(FileName);
    if (!info) {
        Lines.append(QStringLiteral("???"));
        return;
    }
    // Lines follow the order of KavVersionInfoKeys, not the note's order; keys outside that list
    // are skipped, and for a repeated key only the first value is used.
    for (const char *key : KavVersionInfoKeys) {
        const QString k = QString::fromLatin1(key);
        for (const auto &[name, value] : info->strings) {
            if (name == k) {
                Lines.append(k + QStringLiteral(": ") + value);
                break;
            }
        }
    }
}

QString KavExecutablePath()
{
    // A function-local static, so the link is resolved once and later calls return the same path.
    static const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return path;
}

QString KavProgramVersionText()
{
    return QStringLiteral("Versjon ") +
           KavFileVersionToText(KavGetFileVersion(KavExecutablePath()));
}

namespace {

// Callback for dl_iterate_phdr; returning 0 lets the walk go on.
int collectModule(dl_phdr_info *info, size_t, void *data)
{
    auto *out = static_cast<QStringList *>(data);
    const QString name = QString::fromLocal8Bit(info->dlpi_name ? info->dlpi_name : "");
    // Only an unnamed entry met while the list is still empty becomes the executable; later
    // unnamed entries are skipped.
    if (name.isEmpty()) {
        // The executable itself (listed first, without a name).
        if (out->isEmpty())
            out->append(KavExecutablePath());
        return 0;
    }
    // Names that are not existing regular files are left out.
    if (QFileInfo(name).isFile())
        out->append(name);
    return 0;
}

} // namespace

QStringList KavLoadedModules()
{
    QStringList modules;
    dl_iterate_phdr(collectModule, &modules);
    // Puts the executable first even when the walk did not add it.
    if (modules.isEmpty() || modules.first() != KavExecutablePath())
        modules.prepend(KavExecutablePath());
    // Keeps the first occurrence of each path, so the executable stays first.
    modules.removeDuplicates();
    return modules;
}

namespace {

// Shared by the getter and the setter below.
const QString kDownloadPageKey = QStringLiteral("Application/DownloadPage");

} // namespace

QString KavDownloadPageAddress()
{
    // Returns the stored string, or the fixed default when the key is not set.
    return QSettings()
        .value(kDownloadPageKey, QStringLiteral("https://kav.invalid/nedlasting"))
        .toString();
}

void KavSetDownloadPageAddress(const QString &Address)
{
    // Read back by KavDownloadPageAddress.
    QSettings().setValue(kDownloadPageKey, Address);
}

} // namespace kav
