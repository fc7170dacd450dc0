/*
 * Moves files with rename(2) and falls back to a copy beside the target when source and target lie
 * on different file systems. Also opens documents or programs through the desktop. Every move
 * failure ends in one EKavError that carries both paths and a reason from the system or from
 * QFile.
 */
#include "Lib/Foundation/Kav_Misc.h"

#include "Lib/Foundation/L1FileEx.h"
#include "Platform/KavExceptions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kav {

namespace {

[[noreturn]] void raiseMoveError(const QString &source, const QString &target,
                                 const QString &reason)
{
    throw EKavError(QStringLiteral("Noe gikk galt under flytting av fil fra: ") + source +
                    QStringLiteral(" til: ") + target + QStringLiteral("\n\n") + reason);
}

[[noreturn]] void raiseMoveError(const QString &source, const QString &target, int error)
{
    raiseMoveError(source, target, L1SystemErrorText(error));
}

// rename(2) that refuses to replace an existing target when asked; returns errno or 0.
int renameFile(const QByteArray &from, const QByteArray &to, bool replace)
{
    if (replace)
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only EINVAL or ENOSYS, meaning the flag itself is unsupported, fall through to the link
    // path.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing target.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

void KavMoveFile(const QString &source, const QString &target, bool replaceExisting)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    int error = renameFile(from, to, replaceExisting);
    // Only EXDEV (different file systems) leads to the copy path; 0 returns, and any other error
    // raises.
    if (error != EXDEV) {
        if (error != 0)
            raiseMoveError(source, target, error);
        return;
    }

    // Across file systems: copy beside the target, put the copy in place, then
    // delete the source, so a failure never leaves a half-written target.
    if (!QFileInfo(source).isFile())
        raiseMoveError(source, target, EXDEV);
    // Example: target /b/x.txt in process 4242 gives /b/x.txt.kavmove-4242, on the target's file
    // system, so the rename below stays within it.
    const QString partial = target + QStringLiteral(".kavmove-%1").arg(::getpid());
    // A leftover copy is removed first because QFile::copy does not overwrite.
    QFile::remove(partial);
    QFile sourceFile(source);
    if (!sourceFile.copy(partial)) {
        QFile::remove(partial);
        raiseMoveError(source, target, sourceFile.errorString());
    }
    // The same replace rule applies here, so an existing target is kept when replaceExisting is
    // false.
    error = renameFile(QFile::encodeName(partial), to, replaceExisting);
    if (error != 0) {
        QFile::remove(partial);
        raiseMoveError(source, target, error);
    }
    if (::unlink(from.constData()) != 0)
        raiseMoveError(source, target, errno);
}

namespace {

bool openWithDesktop(const QString &fileName, const QString &workingDirectory)
{
    const QFileInfo info(fileName);
    // Executables are started directly rather than handed to a handler.
    if (info.isFile() && info.isExecutable())
        return QProcess::startDetached(info.absoluteFilePath(), {}, workingDirectory);
    const QUrl url = QUrl::fromUserInput(fileName, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid() || (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())))
        return false;
    if (workingDirectory.isEmpty())
        return QDesktopServices::openUrl(url);
    // openUrl takes no working directory, so xdg-open is started with one instead.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()}, workingDirectory);
}

} // namespace

bool KavShellOpen(const QString &fileName)
{
    return openWithDesktop(fileName, QString());
}

bool KavShellOpenInFolder(const QString &fileName)
{
    return openWithDesktop(fileName, QFileInfo(fileName).absolutePath());
}

QString KavShellOpenFailedText(const QString &fileName)
{
    return QStringLiteral("Kunne ikke åpne «%1». Finnes den, og har maskinen et program som "
                          "kan åpne den?")
        .arg(fileName);
}

} // namespace kav
