#pragma once

// Version control of the program's own files. Each registered version of the
// executable or of a package file is stored in the database (see
// KavModuleBinary.h); at start-up the running executable's version is compared
// with the newest one the database offers, and an older or missing file is
// replaced by the newer one, the old one kept beside it as ".bak". When the
// running program has been replaced it restarts through the updater
// (kav_updater, installed beside the program), which waits for it to end,
// renames what could not be renamed at once and starts it again.
//
// Nothing is loaded into the process at run time: a package file is
// registered and downloaded as data.

#include "Applikasjon/Versions/KavUpdateInstructions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kav {

class PgSession;
class TKavModuleVersionControl;

class TKavLoadableModule
{
public:
    enum Kind { Package = 0, Executable = 2 };

    explicit TKavLoadableModule(TKavModuleVersionControl &owner);

    // The module the database offers under the upper-cased `name` (an
    // executable or a package). Not listed: a trace line and the silent abort.
    static std::unique_ptr<TKavLoadableModule> LoadFromDatabase(TKavModuleVersionControl &owner,
                                                                const QString &name);

    // The local file is missing or older than the database's version (or a
    // sub-module needs an upgrade).
    bool NeedsUpgrade() const;
    // Downloads the database's version, checks it and puts it in place of the
    // local file, keeping the old one as ".bak". An error is shown (the old
    // file stays, no temporary file is left) and answers false.
    bool Upgrade();

    QString Name() const { return m_name; }
    QString Id() const { return m_id; }
    int Kind() const { return m_kind; }
    QString LocalPath() const { return m_localPath; }
    qint64 DatabaseVersion() const { return m_databaseVersion; }
    qint64 LocalVersion() const { return m_localVersion; }
    qint64 Size() const { return m_size; }
    bool RestartFlag() const { return m_restart; }
    QList<TKavLoadableModule *> &SubModules() { return m_subModules; }

private:
    friend class TKavModuleVersionControl;
    void download(int fd);

    TKavModuleVersionControl &m_owner;
    QString m_name;
    QString m_id;
    int m_kind = Package;
    QString m_localPath;
    qint64 m_databaseVersion = 0;
    qint64 m_localVersion = 0;
    qint64 m_size = 0;
    bool m_restart = false;
    QList<TKavLoadableModule *> m_subModules;
};

// Progress of a download: caption, message, bytes so far and in all; once the
// download has ended, well or not, a last call with position -1 (hide). The
// program shows it in its progress dialog (KavVersionProgressDialog); without
// one nothing is shown.
using TKavVersionProgress = std::function<void(const QString &caption, const QString &message,
                                               qint64 position, qint64 maximum)>;

class TKavModuleVersionControl
{
public:
    TKavModuleVersionControl();
    ~TKavModuleVersionControl();
    TKavModuleVersionControl(const TKavModuleVersionControl &) = delete;
    TKavModuleVersionControl &operator=(const TKavModuleVersionControl &) = delete;

    PgSession *Session() const { return m_session; }
    void SetSession(PgSession *session) { m_session = session; }

    // False when checked; else whether the running executable (found or loaded
    // by its upper-cased file name) or any module in the list needs an upgrade.
    bool IsApplicationOutdated();
    // Upgrades every module that needs it (nothing once checked).
    void UpgradeModules();
    // Upgrades every module in the list once per id, needed or not.
    void UpgradeAll();
    bool NeedsRestart() const;
    void MarkChecked() { m_checked = true; }
    bool Checked() const { return m_checked; }

    // Hands over to the updater and ends the program. The new program gets the
    // current arguments (when addCurrentParameters) followed by `extra`; when
    // `extra` begins with a switch ("-u"), every earlier occurrence of that
    // switch and its value is dropped first (plain arguments already there are
    // not added again). Raises "Klarer ikke å starte
    // programmet på nytt" when the updater cannot be started.
    void Restart(bool addCurrentParameters, const QStringList &extra);

    // Registers the running executable's version (upload of the file) and
    // answers its module. "Sesjonen er udefinert" without a session; "Denne
    // versjonen av %s er allereie registrert" when that version is stored.
    TKavLoadableModule &RegisterApplication();
    // Registers a package file (uploaded when newer than the stored one).
    TKavLoadableModule &RegisterPackageFile(const QString &fileName);

    QString BplDirectory() const { return m_bplDirectory; }
    void SetBplDirectory(const QString &folder);

    // The module with exactly this id, else one loaded from the database.
    TKavLoadableModule &FindOrLoadModule(const QString &id);
    const std::vector<std::unique_ptr<TKavLoadableModule>> &Modules() const { return m_modules; }

    // "{sys}", "{win}" (the configured system folder) and "{app}" (the
    // program's folder), each first occurrence, without regard to case.
    QString ExpandFolder(const QString &pattern) const;

    // The executable this control stands for (KavExecutablePath(); tests
    // point it at a copy) and its module id.
    QString ExecutablePath() const { return m_executablePath; }
    void SetExecutablePath(const QString &path) { m_executablePath = path; }
    QString ExecutableId() const;

    // The lines of [rename] collected so far: (target, checked new file).
    const QList<std::pair<QString, QString>> &PendingRenames() const { return m_renames; }
    void AddPendingRename(const QString &target, const QString &source);

    void SetProgress(TKavVersionProgress progress) { m_progress = std::move(progress); }
    const TKavVersionProgress &Progress() const { return m_progress; }

    // How Restart ends the program once the updater runs (default: flush and
    // _exit(0)); gets the instruction file's path. Tests replace it.
    void SetExitHook(std::function<void(const QString &instructionFile)> hook)
    {
        m_exitHook = std::move(hook);
    }
    // The program's arguments as Restart passes them on (default: the running
    // program's, without its name).
    void SetCurrentArguments(const QStringList &arguments) { m_arguments = arguments; }

private:
    TKavLoadableModule &registerPackage(const QString &fileName, const QString &basisId,
                                        qint64 basisVersion);

    PgSession *m_session = nullptr;
    std::vector<std::unique_ptr<TKavLoadableModule>> m_modules;
    bool m_checked = false;
    QString m_bplDirectory;
    QString m_executablePath;
    QList<std::pair<QString, QString>> m_renames;
    TKavVersionProgress m_progress;
    std::function<void(const QString &)> m_exitHook;
    std::optional<QStringList> m_arguments;
};

// The new program's arguments: `current`, without every occurrence of the
// switch `extra` begins with (and its value) when it begins with one, then
// `extra` unless it is plain and already there. Each argument stays one.
QStringList KavRestartArguments(const QStringList &current, const QStringList &extra);

// The start-up check: asks "En eller flere programenheter må oppgraderes ..."
// when the executable is outdated, upgrades, and restarts through the updater
// with the logon "-u user/@database" (never the password: the new program
// logs on through libpq's password file or the logon dialog). An executable
// the database does not list ends the check silently; other errors are shown
// and start-up goes on. Marks the control checked.
void KavRunStartupVersionCheck(TKavModuleVersionControl &control, PgSession &session);

// The program's one version control (the maintenance dialog works on it too)
// and the start-up check on it.
TKavModuleVersionControl &KavModuleVersionControl();
void KavRunStartupVersionCheck(PgSession &session);

// Installs the start-up check in the main data module
// (KavSetStartupVersionCheck): the check runs on its main session. Defined in
// kav_versions_ui, beside the data module.
void KavInstallModuleVersionCheck();

} // namespace kav
