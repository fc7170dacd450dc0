/*
 * Puts a new file in place of another by renaming it over the target, optionally keeping the old
 * file as a hard link named ".bak". The source must be a regular file. It is synced to disk, given
 * the target's permission bits and renamed, and then the folder is synced. Each failure answers
 * false, with a text in *error when one is given.
 */
#include "Applikasjon/Versions/KavReplaceFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kav {

namespace {

// Always answers false, so callers can return it directly.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool syncFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool KavSyncFolder(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool KavReplaceFile(const QString &source, const QString &target, bool keepBackup, QString *error)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    struct stat sourceStat
    {};
    // lstat treats a symbolic link as source as missing.
    if (::lstat(src.constData(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode))
        return fail(error, QStringLiteral("Finner ikke fila [%1]").arg(source));

    struct stat targetStat
    {};
    const bool targetExists = ::stat(dst.constData(), &targetStat) == 0;
    if (targetExists && keepBackup) {
        const QByteArray bak = dst + ".bak";
        if (::unlink(bak.constData()) != 0 && errno != ENOENT)
            return fail(error, QStringLiteral("Kan ikkje slette den gamle kopien [%1]: %2")
                                   .arg(QFile::decodeName(bak), errnoText(errno)));
        // A hard link makes ".bak" the same file as the old target. The later rename replaces only
        // the name, so the old contents survive under ".bak".
        if (::link(dst.constData(), bak.constData()) != 0)
            return fail(error, QStringLiteral("Kan ikkje ta vare på [%1] som [%2]: %3")
                                   .arg(target, QFile::decodeName(bak), errnoText(errno)));
    }
    if (!syncFile(src))
        return fail(
            error,
            QStringLiteral("Kan ikkje skrive [%1] til disken: %2").arg(source, errnoText(errno)));
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    if (targetExists && ::chmod(src.constData(), targetStat.st_mode & 07777) != 0)
        return fail(error, QStringLiteral("Kan ikkje gi [%1] rettane til [%2]: %3")
                               .arg(source, target, errnoText(errno)));
    // rename swaps the name in one step, so readers see either the old or the new file. It works
    // only within one file system.
    if (::rename(src.constData(), dst.constData()) != 0)
        return fail(error,
                    QStringLiteral("Kan ikkje erstatte [%1]: %2").arg(target, errnoText(errno)));
    // The folder sync's result is ignored, so the call answers true even if it fails.
    KavSyncFolder(QFileInfo(target).absolutePath());
    return true;
}

} // namespace kav
