#pragma once

// File versions. The build writes a version note into every executable made
// with kav_add_version_note() (cmake/KavVersionNote.cmake): an ELF note of
// owner "KAV" holding the four 16-bit parts of the version (major, minor,
// release, build) and the nine version strings below. These functions read it
// back from the file; a file without the note (or no ELF file at all) has
// version -1 and shows "???".

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace kav {

// The note as the build writes it: owner name, type and section name.
inline constexpr const char *KavVersionNoteOwner = "KAV";
inline constexpr unsigned KavVersionNoteType = 0x4b560001;
inline constexpr const char *KavVersionNoteSection = ".note.kav.version";

// The keys of the version strings, in the order they are listed.
inline constexpr std::array<const char *, 9> KavVersionInfoKeys = {
    "ProductName", "LegalCopyright",  "ProductVersion", "FileVersion",     "Comments",
    "CompanyName", "FileDescription", "InternalName",   "OriginalFileName"};

// What a file's version note holds.
struct KavVersionInfo
{
    std::array<quint16, 4> parts{}; // major, minor, release, build
    // (key, value) for each key present, in the order of the note.
    QList<std::pair<QString, QString>> strings;

    // (major << 48) | (minor << 32) | (release << 16) | build.
    qint64 version() const;
    QString value(const QString &key) const; // empty when absent
};

// Reads the version note of an ELF file. Nothing when the file is missing,
// unreadable, not ELF of this machine's byte order, or carries no note.
std::optional<KavVersionInfo> KavReadVersionInfo(const QString &FileName);

// The file's version as one 64-bit number: (most significant 32 bits,
// unsigned) × 2^32 + (least significant 32 bits, unsigned); -1 when the file
// does not exist or has no version note.
qint64 KavGetFileVersion(const QString &FileName);

// "major.minor.release.build", the four 16-bit parts most significant first.
// A negative version (none) gives "???".
QString KavFileVersionToText(qint64 Version);

// Clears `Lines`, adds the file name, then one line "Key: value" for each of
// the nine keys the note holds, in the order of KavVersionInfoKeys; a file
// without a note gives the single line "???" after the name.
void KavGetVersionInfoStrings(const QString &FileName, QStringList &Lines);

// The running executable (read from /proc/self/exe once, the first time
// asked, and kept: after the file is replaced the link reads "... (deleted)").
QString KavExecutablePath();

// "Versjon " and the text form of the running executable's version.
QString KavProgramVersionText();

// The files of the modules loaded in the process, in the order the dynamic
// linker lists them (dl_iterate_phdr): the executable first, then the shared
// libraries; modules without a file (the kernel's vDSO) are left out.
QStringList KavLoadedModules();

// The address of the web page the about box links to for downloads: the
// setting "Application/DownloadPage" (QSettings), else a default.
QString KavDownloadPageAddress();
void KavSetDownloadPageAddress(const QString &Address);

} // namespace kav
