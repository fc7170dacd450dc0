#pragma once

// The instruction file that the program hands to the updater, and the
// updater's work.
//
// The file is an ini file, written into a private folder (mkdtemp, 0700) as a
// file only its owner may read (0600):
//   [rename]
//   /path/of/target=/path/of/checked/new/file    (one line per file, in order)
//   NUL=/path/of/file/to/delete
//   [restart]
//   application=/path/of/program
//   arg1=first argument                           (one key per argument)
//   handle=<pid of the program that must end first>
// Paths and arguments are written percent-encoded (UTF-8), so '=', line
// breaks and blanks survive.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace kav {

struct TKavUpdateInstructions
{
    QList<std::pair<QString, QString>> renames; // (target or "NUL", source), in order
    QString application;
    QStringList arguments;
    qint64 handle = 0; // the PID to wait for; 0: none

    QByteArray toIniText() const;
    // Reads the text; on a fault answers false with `error` naming the line.
    static bool fromIniText(const QByteArray &text, TKavUpdateInstructions &out, QString &error);
};

// Writes the instructions into a new private folder under `tempRoot` (empty:
// the system's temporary folder) and answers the file's path; raises EKavError
// "Kan ikke opprette temporærfil" when it cannot.
QString KavWriteInstructionFile(const TKavUpdateInstructions &instructions,
                                const QString &tempRoot = QString());
// Removes the instruction file and, when empty, its folder.
void KavRemoveInstructionFile(const QString &path);

// What the updater does, given its arguments (without the program name).
// `waitSeconds` is how long it waits for the program to end before asking.
// Answers the exit code.
int KavRunUpdater(const QStringList &arguments, int waitSeconds = 20);

// Waits until the process ends, on a pidfd (it becomes readable when the
// process exits, reaped or not; kill(pid, 0) would still succeed on a
// zombie). Answers true when it has ended or does not exist.
bool KavWaitForProcessEnd(qint64 pid, int milliseconds);

} // namespace kav
