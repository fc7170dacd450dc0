/*
 * Carries out a program update in two halves. The running program turns its TKavUpdateInstructions
 * into text with toIniText and writes it with KavWriteInstructionFile into a new private folder.
 * The updater is given that file's path and checks with isPrivateFile that nobody else could have
 * written it. It then parses the file with fromIniText, waits on the old process's pidfd, replaces
 * or deletes each listed file, removes the instruction file and starts the program again. Every
 * value crosses the file percent-encoded by encode and is read back by decode, so the two must
 * keep the same scheme.
 */
#include "Applikasjon/Versions/KavUpdateInstructions.h"

#include "Applikasjon/Versions/KavReplaceFile.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kav {

namespace {

// Characters kept as they are besides letters, digits and -._~; '=', '%', blanks and line breaks
// are escaped, so the first '=' on a line always splits the key from the value. Example: "/a b=c"
// is written as "/a%20b%3Dc".
const QByteArray kSafe = QByteArrayLiteral("/._-~+,:@");

QByteArray encode(const QString &s)
{
    return s.toUtf8().toPercentEncoding(kSafe);
}

QString decode(const QByteArray &s)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(s));
}

QString updaterCaption()
{
    return QStringLiteral("KavInit");
}

// Answers the index of the chosen button in `buttons`; callers treat anything but 0 as giving up,
// so button 0 must be the one that retries.
int ask(const QString &text, TMsgDlgType type, const QStringList &buttons, int cancelIndex)
{
    return presentDialog(kavDialogRequest(type, text)
                             .withCaption(updaterCaption())
                             .withButtons(buttons, 0, cancelIndex))
        .button;
}

void tell(const QString &text, TMsgDlgType type)
{
    presentDialog(kavDialogRequest(type, text).withCaption(updaterCaption()));
}

// Index 0 retries and index 1 cancels, matching the cancelIndex of 1 that callers pass to ask.
QStringList retryCancel()
{
    return {QStringLiteral("&Prøv på nytt"), kavCancelCaption()};
}

// The instruction file must be a regular file of ours that nobody else may read
// or write, in a folder nobody else may write.
bool isPrivateFile(const QString &path, QString &why)
{
    struct stat st
    {};
    // lstat, not stat: a symbolic link does not count as a regular file here, so a link in the
    // file's place is refused.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = QStringLiteral("Finner ikke instruksjonsfila [%1]").arg(path);
        return false;
    }
    struct stat folder
    {};
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    // Mode bits 077 are group and other access, and 022 is group and other write. A file of 0600
    // in a folder of 0700 passes, while a file of 0640 or a folder of 0775 fails. Both the file
    // and the folder must be owned by the effective user.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        ::stat(dir.constData(), &folder) != 0 || folder.st_uid != ::geteuid() ||
        (folder.st_mode & 022) != 0) {
        why = QStringLiteral("Instruksjonsfila [%1] er ikkje privat").arg(path);
        return false;
    }
    return true;
}

} // namespace

// Writes the [rename] lines in list order, then [restart] with the arguments numbered from arg1,
// the form that fromIniText reads back. The NUL target is written bare so that the reader matches
// it before decoding.
QByteArray TKavUpdateInstructions::toIniText() const
{
    QByteArray out = "[rename]\n";
    for (const auto &[target, source] : renames)
        out += (target == QLatin1String("NUL") ? QByteArray("NUL") : encode(target)) + '=' +
               encode(source) + '\n';
    out += "[restart]\n";
    out += "application=" + encode(application) + '\n';
    for (int i = 0; i < arguments.size(); ++i)
        out += "arg" + QByteArray::number(i + 1) + '=' + encode(arguments.at(i)) + '\n';
    out += "handle=" + QByteArray::number(handle) + '\n';
    return out;
}

// Resets `out`, then parses line by line. Blank lines and lines starting with ';' or '#' are
// skipped, and section names are trimmed and lower-cased. Lines outside [rename] and [restart],
// and unknown keys in [restart], are ignored. Paths must be absolute, except the NUL target and an
// empty application. The first bad line stops the parse, with its 1-based number in `error`.
bool TKavUpdateInstructions::fromIniText(const QByteArray &text, TKavUpdateInstructions &out,
                                         QString &error)
{
    out = TKavUpdateInstructions();
    QByteArray section;
    QMap<int, QString> args;
    const QList<QByteArray> lines = text.split('\n');
    for (int n = 0; n < lines.size(); ++n) {
        const QByteArray line = lines.at(n).trimmed();
        const auto bad = [&](const QString &what) {
            error = QStringLiteral("Linje %1 i instruksjonsfila: %2").arg(n + 1).arg(what);
            return false;
        };
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return bad(QStringLiteral("ugyldig seksjon"));
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const int eq = line.indexOf('=');
        // eq of 0 means an empty key and -1 means no '=' at all; both are refused.
        if (eq <= 0)
            return bad(QStringLiteral("manglar nøkkel=verdi"));
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        if (section == "rename") {
            const QString target = key == "NUL" ? QStringLiteral("NUL") : decode(key);
            const QString source = decode(value);
            if ((target != QLatin1String("NUL") && !QDir::isAbsolutePath(target)) ||
                !QDir::isAbsolutePath(source))
                return bad(QStringLiteral("stien må vere absolutt"));
            out.renames.append({target, source});
        } else if (section == "restart") {
            const QByteArray k = key.toLower();
            if (k == "application") {
                out.application = decode(value);
                if (!out.application.isEmpty() && !QDir::isAbsolutePath(out.application))
                    return bad(QStringLiteral("stien må vere absolutt"));
            } else if (k == "handle") {
                bool ok = false;
                out.handle = value.toLongLong(&ok);
                if (!ok || out.handle < 0)
                    return bad(QStringLiteral("ugyldig prosess-id"));
            } else if (k.startsWith("arg")) {
                bool ok = false;
                const int i = k.mid(3).toInt(&ok);
                // A repeated number, or argN with N below 1, is refused; gaps between numbers are
                // allowed.
                if (!ok || i < 1 || args.contains(i))
                    return bad(QStringLiteral("ugyldig argument"));
                args.insert(i, decode(value));
            }
        }
    }
    // QMap yields its values in ascending key order, so arg2 and arg5 become the first and second
    // arguments whatever their order in the file.
    out.arguments = args.values();
    return true;
}

QString KavWriteInstructionFile(const TKavUpdateInstructions &instructions, const QString &tempRoot)
{
    const QString root = tempRoot.isEmpty() ? QDir::tempPath() : tempRoot;
    QByteArray pattern = QFile::encodeName(root + QStringLiteral("/kav-update-XXXXXX"));
    // mkdtemp replaces the XXXXXX and creates the folder with mode 0700, so the updater's private
    // check on the folder can pass.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw EKavError(QStringLiteral("Kan ikke opprette temporærfil"));
    const QByteArray path = pattern + "/kavinit.ini";
    // O_EXCL and O_NOFOLLOW make open fail if anything, a symbolic link included, already has this
    // name.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QByteArray text = instructions.toIniText();
    bool ok = fd >= 0;
    qsizetype done = 0;
    // write may take only part of the text or be interrupted. The loop resumes after EINTR and
    // treats a zero-byte or failing write as failure.
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    // The file is synced before it is closed. On any failure the file and its folder are removed
    // before throwing, so no partial file is left behind.
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        ::unlink(path.constData());
        ::rmdir(pattern.constData());
        throw EKavError(QStringLiteral("Kan ikke opprette temporærfil"));
    }
    return QFile::decodeName(path);
}

// rmdir succeeds only on an empty folder, so a folder still holding other entries stays. Failures
// of either call are ignored.
void KavRemoveInstructionFile(const QString &path)
{
    if (path.isEmpty())
        return;
    ::unlink(QFile::encodeName(path).constData());
    ::rmdir(QFile::encodeName(QFileInfo(path).absolutePath()).constData());
}

// Answers false when the wait times out, or when the pidfd cannot be opened for a reason other
// than the process being gone. A pid of 0 or below means there is nothing to wait for.
bool KavWaitForProcessEnd(qint64 pid, int milliseconds)
{
    if (pid <= 0)
        return true;
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0)
        return errno == ESRCH; // gone already
    pollfd p{fd, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, milliseconds);
    while (r < 0 && errno == EINTR);
    ::close(fd);
    // poll answers 1 when the pidfd turns readable, 0 on timeout and -1 on an error other than
    // EINTR; only the first counts as ended.
    return r > 0;
}

int KavRunUpdater(const QStringList &arguments, int waitSeconds)
{
    // Exit codes are 2 for a missing argument and 1 for a refused or unreadable file, a file not
    // replaced or a restart given up; otherwise 0.
    const QString path = arguments.isEmpty() ? QString() : arguments.first().trimmed();
    if (path.isEmpty()) {
        tell(QStringLiteral("Bruk: kavinit <inifilnamn>"), TMsgDlgType::mtInformation);
        return 2;
    }
    QString why;
    if (!isPrivateFile(path, why)) {
        tell(why, TMsgDlgType::mtError);
        return 1;
    }
    QFile file(path);
    TKavUpdateInstructions instructions;
    if (!file.open(QIODevice::ReadOnly) ||
        !TKavUpdateInstructions::fromIniText(file.readAll(), instructions, why)) {
        // A failed open leaves `why` empty, so a generic message is shown instead. An unreadable
        // or unparsable file is removed, but a file refused as not private is not.
        tell(why.isEmpty() ? QStringLiteral("Kan ikkje lese [%1]").arg(path) : why,
             TMsgDlgType::mtError);
        KavRemoveInstructionFile(path);
        return 1;
    }
    file.close();

    // The program must have ended before it is started again. Files are
    // replaced by rename, which is safe while it still runs.
    bool programEnded = true;
    // Each round waits up to waitSeconds. Cancel stops the waiting, but the files below are still
    // replaced; only the restart is skipped.
    while (!KavWaitForProcessEnd(instructions.handle, waitSeconds * 1000)) {
        if (ask(QStringLiteral("Kan ikkje overskrive ei fil som skal oppgradrast. Lukk alle "
                               "program og forsøk på nytt!"),
                TMsgDlgType::mtWarning, retryCancel(), 1) != 0) {
            programEnded = false;
            break;
        }
    }

    // Every line is tried; the files not replaced are reported together.
    QStringList notReplaced;
    for (const auto &[target, source] : instructions.renames) {
        if (target == QLatin1String("NUL")) {
            // A file that is already missing counts as deleted.
            if (::unlink(QFile::encodeName(source).constData()) != 0 && errno != ENOENT)
                notReplaced << QStringLiteral("%1 (kan ikkje slettast: %2)")
                                   .arg(source, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        QString error;
        // KavReplaceFile's answer is not used; a failure shows up as the error text it fills in.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            error = QStringLiteral("kan ikkje opprette katalogen");
        else
            KavReplaceFile(source, target, true, &error);
        if (!error.isEmpty())
            notReplaced << QStringLiteral("%1 (%2)").arg(target, error);
    }
    if (!notReplaced.isEmpty())
        tell(QStringLiteral("Desse filene vart ikkje erstatta; programmet køyrer vidare med dei "
                            "gamle:\n%1")
                 .arg(notReplaced.join(QLatin1Char('\n'))),
             TMsgDlgType::mtWarning);

    // The instruction file is removed before the restart on every path that reaches here.
    KavRemoveInstructionFile(path);

    int code = notReplaced.isEmpty() ? 0 : 1;
    if (programEnded && !instructions.application.isEmpty()) {
        // startDetached is retried until it succeeds or the user cancels; cancelling makes the
        // exit code 1.
        while (!QProcess::startDetached(instructions.application, instructions.arguments)) {
            if (ask(QStringLiteral("Klarte ikke å restarte applikasjonen"), TMsgDlgType::mtWarning,
                    retryCancel(), 1) != 0) {
                code = 1;
                break;
            }
        }
    }
    return code;
}

} // namespace kav
