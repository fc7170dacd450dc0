/*
 * Keeps the running executable and its packages in step with the versions stored in the database.
 * TKavModuleVersionControl owns a list of TKavLoadableModule objects, each holding the database
 * version and the local file version of one executable or package. FindOrLoadModule loads a module
 * by its upper-cased id, NeedsUpgrade compares the two versions, and Upgrade downloads the new
 * version into a temp file beside the target and swaps it in, recording a pending rename when the
 * swap fails. Restart hands those renames and the rebuilt arguments to the kav_updater beside the
 * program, then ends the process. KavRunStartupVersionCheck joins these steps at start-up and
 * marks the control checked on every path.
 */
#include "Applikasjon/Versions/KAV_DynamicModuleVersionControl.h"

#include "Applikasjon/Versions/KavModuleBinary.h"
#include "Applikasjon/Versions/KavReplaceFile.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavFileVersion.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kav {

namespace {

// The executable's path is read while the program starts, before anything
// can have replaced the file.
const QString g_startupExecutable = KavExecutablePath();

// QSettings group holding the BplDirectory and SystemDirectory settings.
const QString kVersionControlKey = QStringLiteral("Software/KAV/Admin/VersionControl");

QString versionText(qint64 v)
{
    return QString::number(v);
}

void showError(const QString &text)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, text));
}

// The program's own arguments, without its name.
QStringList runningArguments()
{
    // With a QCoreApplication, its argument list is used; otherwise the NUL-separated
    // /proc/self/cmdline is read.
    if (QCoreApplication::instance())
        return QCoreApplication::arguments().mid(1);
    QFile f(QStringLiteral("/proc/self/cmdline"));
    QStringList out;
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = f.readAll().split('\0');
        // Entry 0 is the program name. The last split piece is the empty one after the trailing
        // NUL and is dropped; e.g. "prog\0-u\0x\0" splits to prog, -u, x, "" and yields -u, x. An
        // empty argument in the middle is kept.
        for (int i = 1; i < parts.size(); ++i)
            if (i + 1 < parts.size() || !parts.at(i).isEmpty())
                out << QString::fromLocal8Bit(parts.at(i));
    }
    return out;
}

bool isSwitch(const QString &arg, QString *name = nullptr)
{
    // A switch starts with '-' or '/' and has at least one more character, so a lone "-" is not
    // one. Its name is the rest in lower case, so "-U" and "/u" both give "u".
    if (arg.size() < 2 || (arg.at(0) != QLatin1Char('-') && arg.at(0) != QLatin1Char('/')))
        return false;
    if (name)
        *name = arg.mid(1).toLower();
    return true;
}

// A temporary file in `folder` for the new version ("kav" prefix), created
// only for us; answers the descriptor and sets `path`.
int createTempIn(const QString &folder, QString &path)
{
    // mkostemp replaces the six X's with a unique suffix and creates the file exclusively.
    // O_CLOEXEC keeps the descriptor out of processes started later, such as the updater.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.kavXXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw EKavError(QStringLiteral("Kan ikke opprette temporærfil"));
    // pattern now holds the name that mkostemp actually chose.
    path = QFile::decodeName(pattern);
    return fd;
}

} // namespace

// When extra begins with a switch, every occurrence of that switch in current is dropped, together
// with its value, and extra is appended. E.g. current {"-u","a/@x","-v"} with extra {"-u","b/@y"}
// gives {"-v","-u","b/@y"}. When extra begins with a plain argument, it is appended only if it is
// not already a contiguous run of the result.
QStringList KavRestartArguments(const QStringList &current, const QStringList &extra)
{
    QString extraSwitch;
    const bool replaces = !extra.isEmpty() && isSwitch(extra.first(), &extraSwitch);
    QStringList out;
    for (int i = 0; i < current.size(); ++i) {
        QString name;
        if (replaces && isSwitch(current.at(i), &name) && name == extraSwitch) {
            // The switch's value is the next argument unless that is a switch.
            if (i + 1 < current.size() && !isSwitch(current.at(i + 1)))
                ++i;
            continue;
        }
        out << current.at(i);
    }
    // Plain arguments already there are not added again.
    if (!replaces && !extra.isEmpty()) {
        // Checks every window of extra's length; e.g. out {"a","b","c"} with extra {"b","c"}
        // matches at index 1 and is returned unchanged.
        for (int i = 0; i + extra.size() <= out.size(); ++i)
            if (out.mid(i, extra.size()) == extra)
                return out;
    }
    out << extra;
    return out;
}

// ---------------------------------------------------------------- TKavLoadableModule

TKavLoadableModule::TKavLoadableModule(TKavModuleVersionControl &owner) : m_owner(owner) {}

// Looks the upper-cased id up in both the executable version view and the package version view.
// When no row is found, it warns and aborts the operation through KavAbortOperation instead of
// returning.
std::unique_ptr<TKavLoadableModule>
TKavLoadableModule::LoadFromDatabase(TKavModuleVersionControl &owner, const QString &name)
{
    if (!owner.Session())
        throw EKavError(QStringLiteral("Sesjonen er udefinert"));
    const QString id = name.toUpper();
    const PgResult r = owner.Session()->execute(
        SqlStatement("select app_namn namn, versjon::text versjon, bytes, 'app' type, katalog "
                     "from app__app_versjon where app_id = :id "
                     "union all "
                     "select pakke_namn namn, versjon::text versjon, bytes, 'pkg' type, katalog "
                     "from app__pakke_versjon where pakke_id = :id",
                     "TKavLoadableModule.LoadFromDatabase")
            .bind("id", id));
    if (r.rowCount() == 0) {
        DebugWindow().Warning(QStringLiteral("Modulen [%1] finnes ikke").arg(id));
        KavAbortOperation();
    }
    auto module = std::make_unique<TKavLoadableModule>(owner);
    for (int row = 0; row < r.rowCount(); ++row) { // the last row wins
        module->m_id = id;
        module->m_databaseVersion = r.text(row, 1).toLongLong();
        module->m_name = r.text(row, 0);
        module->m_size = r.text(row, 2).toLongLong();
        module->m_kind = r.text(row, 3) == QLatin1String("app") ? Executable : Package;
        // The running executable is the file it runs from; anything else lies
        // in its folder pattern.
        if (id == owner.ExecutableId())
            module->m_localPath = owner.ExecutablePath();
        else
            module->m_localPath = QDir::cleanPath(owner.ExpandFolder(r.text(row, 4)) +
                                                  QLatin1Char('/') + module->m_name);
        // A file missing locally gets version 0.
        module->m_localVersion =
            QFileInfo::exists(module->m_localPath) ? KavGetFileVersion(module->m_localPath) : 0;
    }
    return module;
}

bool TKavLoadableModule::NeedsUpgrade() const
{
    // Recurses through m_subModules, so a module counts as outdated when any submodule at any
    // depth does.
    if (!QFileInfo::exists(m_localPath) || m_localVersion < m_databaseVersion)
        return true;
    for (const TKavLoadableModule *sub : m_subModules)
        if (sub->NeedsUpgrade())
            return true;
    return false;
}

// Streams the large object of the stored version into fd, reporting progress through the owner's
// callback if one is set.
void TKavLoadableModule::download(int fd)
{
    PgSession &session = *m_owner.Session();
    // The version's row and every block of its large object are read in one
    // transaction of their own: one snapshot, and a connection lost on the
    // way fails the download (the old file stays) instead of going on in a
    // new session. Nothing is written; it is rolled back.
    struct ReadTransaction
    {
        PgSession &session;
        // own records whether this object began the transaction. A transaction the caller already
        // had open is neither begun nor rolled back here.
        bool own = !session.inTransaction();
        ReadTransaction(PgSession &s) : session(s)
        {
            if (own)
                session.beginTransaction();
        }
        ~ReadTransaction()
        {
            try {
                if (own && (session.isConnected() || session.connectionLost()))
                    session.rollback();
            } catch (...) {
                // A lost connection took the transaction with it.
            }
        }
    } read{session};
    // The row is looked up by id and version; binkode or bpl holds the large object's oid, read as
    // a number through the bigint cast.
    const PgResult r = session.execute(
        SqlStatement(m_kind == Executable
                         ? "select binkode::bigint, bytes, sha256 from app__app_versjon_alle "
                           "where app_id = :id and versjon = :versjon::bigint"
                         : "select bpl::bigint, bytes, sha256 from app__pakke_versjon_alle "
                           "where pakke_id = :id and versjon = :versjon::bigint",
                     "TKavLoadableModule.Upgrade")
            .bind("id", m_id)
            .bind("versjon", versionText(m_databaseVersion)));
    if (r.rowCount() == 0)
        throw EKavError(QStringLiteral("Modulen [%1] finnes ikke").arg(m_id));
    TKavStoredBinary stored;
    stored.object = quint32(r.value(0, 0).toLongLong());
    stored.bytes = r.value(0, 1).toLongLong();
    stored.sha256 = r.value(0, 2).toByteArray();
    // The stored byte count replaces m_size, so the progress text shows the true total.
    m_size = stored.bytes;
    const QString caption = QStringLiteral("Oppgraderer [%1]").arg(m_name);
    // E.g. 250000 of 1200000 bytes reads "250 kb av 1200 kb", from integer division by 1000.
    const auto progress = [&](qint64 written) {
        if (m_owner.Progress())
            m_owner.Progress()(caption,
                               QStringLiteral("Oppgraderer programfil (%1 kb av %2 kb er lagret)")
                                   .arg(written / 1000)
                                   .arg(m_size / 1000),
                               written, m_size);
    };
    // Hide's destructor ends the progress report with written -1 once download leaves, whether it
    // returns or throws.
    struct Hide
    {
        const TKavLoadableModule &m;
        const QString &caption;
        ~Hide()
        {
            if (m.m_owner.Progress())
                m.m_owner.Progress()(caption, QString(), -1, m.m_size);
        }
    } hide{*this, caption};
    progress(0);
    KavDownloadBinary(session, stored, fd, m_name, progress);
}

// Writes the new version to a temp file in the target's folder, then swaps it in. An ordinary
// failure shows its error and returns false; an EKavAbort is rethrown. In both cases the temp file
// is removed unless it has been handed to the updater.
bool TKavLoadableModule::Upgrade()
{
    QString tempPath;
    int fd = -1;
    bool handedOver = false;
    try {
        const QString folder = QFileInfo(m_localPath).absolutePath();
        if (!QDir().mkpath(folder))
            throw EKavError(QStringLiteral("Kan ikke opprette temporærfil"));
        fd = createTempIn(folder, tempPath);
        download(fd);
        ::close(fd);
        // Reset so that the catch blocks do not close the descriptor a second time.
        fd = -1;
        // An executable's new file must run: it takes the old one's mode on
        // replace; a new one is made executable.
        if (!QFileInfo::exists(m_localPath))
            ::chmod(QFile::encodeName(tempPath).constData(), m_kind == Executable ? 0755 : 0644);
        // Read from the new file before the swap, because after a failed swap the target still
        // holds the old file.
        m_localVersion = KavGetFileVersion(tempPath);
        QString error;
        if (!KavReplaceFile(tempPath, m_localPath, true, &error)) {
            // The updater tries again once the program has ended.
            m_owner.AddPendingRename(m_localPath, tempPath);
            handedOver = true;
            m_restart = true;
        } else {
            // Once the swap succeeds, the temp path no longer names our file, so clearing it keeps
            // the catch blocks from unlinking anything at that path.
            tempPath.clear();
        }
        // Replacing the file the program runs from needs a restart even when the swap succeeded.
        if (m_localPath == m_owner.ExecutablePath())
            m_restart = true;
        // Submodules are upgraded after their parent; the first submodule that fails stops the
        // rest and makes this call return false.
        for (TKavLoadableModule *sub : m_subModules)
            if (sub->NeedsUpgrade() && !sub->Upgrade())
                return false;
        return true;
    } catch (const EKavAbort &) {
        if (fd >= 0)
            ::close(fd);
        if (!tempPath.isEmpty() && !handedOver)
            ::unlink(QFile::encodeName(tempPath).constData());
        throw;
    } catch (const std::exception &e) {
        if (fd >= 0)
            ::close(fd);
        if (!tempPath.isEmpty() && !handedOver)
            ::unlink(QFile::encodeName(tempPath).constData());
        // After a failure the local version is reread from the target, so it reflects what is on
        // disk.
        m_localVersion = QFileInfo::exists(m_localPath) ? KavGetFileVersion(m_localPath) : 0;
        showError(KavErrorText(e));
        return false;
    }
}

// ---------------------------------------------------------------- TKavModuleVersionControl

TKavModuleVersionControl::TKavModuleVersionControl() : m_executablePath(g_startupExecutable)
{
    // The default package folder is the expanded {win} pattern; a stored BplDirectory setting
    // overrides it.
    m_bplDirectory = ExpandFolder(QStringLiteral("{win}"));
    QSettings settings;
    settings.beginGroup(kVersionControlKey);
    if (settings.contains(QStringLiteral("BplDirectory")))
        m_bplDirectory = settings.value(QStringLiteral("BplDirectory")).toString();
}

// Restart clears the list once the updater owns the files, so the sources still listed here belong
// to upgrades that were never restarted.
TKavModuleVersionControl::~TKavModuleVersionControl()
{
    // Checked files nobody took over go with the control.
    for (const auto &[target, source] : m_renames)
        ::unlink(QFile::encodeName(source).constData());
}

QString TKavModuleVersionControl::ExecutableId() const
{
    // An id is the upper-cased file name, e.g. /opt/kav/kavf gives "KAVF"; LoadFromDatabase
    // upper-cases names the same way.
    return QFileInfo(m_executablePath).fileName().toUpper();
}

// {sys} and {win} both expand to the SystemDirectory setting, which defaults to the executable's
// folder with a trailing slash; {app} expands to that folder. Only the first case-insensitive
// occurrence of each mark is replaced, e.g. "{APP}lib" under /opt/kav/kavf gives "/opt/kav/lib".
QString TKavModuleVersionControl::ExpandFolder(const QString &pattern) const
{
    QSettings settings;
    settings.beginGroup(kVersionControlKey);
    const QString appFolder = QFileInfo(m_executablePath).absolutePath() + QLatin1Char('/');
    const QString systemFolder =
        settings.value(QStringLiteral("SystemDirectory"), appFolder).toString();
    QString out = pattern;
    const std::pair<QString, QString> marks[] = {{QStringLiteral("{sys}"), systemFolder},
                                                 {QStringLiteral("{win}"), systemFolder},
                                                 {QStringLiteral("{app}"), appFolder}};
    for (const auto &[mark, folder] : marks) {
        const int at = out.indexOf(mark, 0, Qt::CaseInsensitive);
        if (at >= 0)
            out.replace(at, mark.size(), folder);
    }
    return out;
}

// Saved in the settings, so the next construction of a control reads it back.
void TKavModuleVersionControl::SetBplDirectory(const QString &folder)
{
    m_bplDirectory = folder;
    QSettings settings;
    settings.beginGroup(kVersionControlKey);
    settings.setValue(QStringLiteral("BplDirectory"), folder);
}

void TKavModuleVersionControl::AddPendingRename(const QString &target, const QString &source)
{
    m_renames.append({target, source});
}

// Linear search by id. On a miss the module is loaded and appended, so each id is loaded once per
// control; an abort from LoadFromDatabase passes through.
TKavLoadableModule &TKavModuleVersionControl::FindOrLoadModule(const QString &id)
{
    for (const auto &m : m_modules)
        if (m->Id() == id)
            return *m;
    m_modules.push_back(TKavLoadableModule::LoadFromDatabase(*this, id));
    return *m_modules.back();
}

// After MarkChecked this always answers false. Otherwise it loads the executable's module if
// needed and asks every module loaded so far.
bool TKavModuleVersionControl::IsApplicationOutdated()
{
    if (m_checked)
        return false;
    FindOrLoadModule(ExecutableId());
    for (const auto &m : m_modules)
        if (m->NeedsUpgrade())
            return true;
    return false;
}

// After MarkChecked this does nothing. Each module that needs it is upgraded in turn, and a module
// that fails has already shown its own error.
void TKavModuleVersionControl::UpgradeModules()
{
    if (m_checked)
        return;
    for (const auto &m : m_modules)
        if (m->NeedsUpgrade())
            m->Upgrade();
}

// Upgrades every loaded module whether or not it needs it, once per id; a later module with an id
// already done is skipped.
void TKavModuleVersionControl::UpgradeAll()
{
    QStringList done;
    for (const auto &m : m_modules) {
        if (done.contains(m->Id()))
            continue;
        done << m->Id();
        m->Upgrade();
    }
}

bool TKavModuleVersionControl::NeedsRestart() const
{
    for (const auto &m : m_modules)
        if (m->RestartFlag())
            return true;
    return false;
}

// Any failure, including a missing or non-executable updater, removes the instruction file and
// throws the single restart message. On success, either the exit hook receives the instruction
// file and Restart returns, or stdio is flushed and _exit(0) ends the process without running
// destructors or atexit handlers.
void TKavModuleVersionControl::Restart(bool addCurrentParameters, const QStringList &extra)
{
    const QString failed = QStringLiteral("Klarer ikke å starte programmet på nytt");
    QString instructionFile;
    try {
        TKavUpdateInstructions instructions;
        instructions.renames = m_renames;
        instructions.application = m_executablePath;
        // m_arguments, when set, stands in for the process's own arguments.
        instructions.arguments = KavRestartArguments(
            addCurrentParameters ? m_arguments.value_or(runningArguments()) : QStringList(), extra);
        instructions.handle = ::getpid();
        // The updater installed beside the program, never one from a shared folder.
        const QString updater =
            QFileInfo(m_executablePath).absolutePath() + QStringLiteral("/kav_updater");
        const QFileInfo info(updater);
        if (!info.isFile() || !info.isExecutable())
            throw EKavError(failed);
        instructionFile = KavWriteInstructionFile(instructions);
        if (!QProcess::startDetached(updater, {instructionFile}))
            throw EKavError(failed);
    } catch (const std::exception &) {
        KavRemoveInstructionFile(instructionFile);
        throw EKavError(failed);
    }
    // The updater owns the checked files now.
    m_renames.clear();
    if (m_exitHook) {
        m_exitHook(instructionFile);
        return;
    }
    std::fflush(nullptr);
    ::_exit(0);
}

// Uploads the running executable as a new version of its id. The transaction begun here stays open
// for the caller to commit. The upload and the version row run in a savepoint, so a duplicate
// version (SQLSTATE 23505, unique violation) becomes the message that this version is already
// registered.
TKavLoadableModule &TKavModuleVersionControl::RegisterApplication()
{
    if (!m_session)
        throw EKavError(QStringLiteral("Sesjonen er udefinert"));
    const QString name = QFileInfo(m_executablePath).fileName();
    const QString id = name.toUpper();
    const qint64 version = KavGetFileVersion(m_executablePath);
    // A negative file version means no version information was found.
    if (version < 0 || (version >> 32) < 0)
        throw EKavError(QStringLiteral("Finner ikke versjonsinformasjon for [%1]").arg(name));

    m_session->beginTransaction();
    m_session->execute(SqlStatement("insert into app__applikasjon (app_id, app_namn) "
                                    "values (:app_id, :app_namn) on conflict (app_id) do nothing",
                                    "TKavModuleVersionControl.RegisterApplication")
                           .bind("app_id", id)
                           .bind("app_namn", name));
    try {
        m_session->withSavepoint(QStringLiteral("kav_register_application"), [&] {
            const TKavStoredBinary stored = KavUploadBinary(*m_session, m_executablePath);
            m_session->execute(
                SqlStatement(
                    "insert into app__app_versjonar (app_id, versjon, binkode, bytes, sha256) "
                    "values (:app_id, :versjon::bigint, :binkode::bigint::oid, :bytes, :sha256)",
                    "TKavModuleVersionControl.RegisterApplication")
                    .bind("app_id", id)
                    .bind("versjon", versionText(version))
                    .bind("binkode", qlonglong(stored.object))
                    .bind("bytes", stored.bytes)
                    .bind("sha256", stored.sha256));
        });
    } catch (const DatabaseError &e) {
        if (e.sqlState() == QLatin1String("23505"))
            throw EKavError(
                QStringLiteral("Denne versjonen av %1 er allereie registrert").arg(name));
        throw;
    }

    // The module is appended with equal database and local versions, so NeedsUpgrade sees no gap
    // for the registered file.
    auto module = std::make_unique<TKavLoadableModule>(*this);
    module->m_kind = TKavLoadableModule::Executable;
    module->m_name = name;
    module->m_id = id;
    module->m_databaseVersion = module->m_localVersion = version;
    module->m_localPath = m_executablePath;
    module->m_size = QFileInfo(m_executablePath).size();
    m_modules.push_back(std::move(module));
    return *m_modules.back();
}

TKavLoadableModule &TKavModuleVersionControl::RegisterPackageFile(const QString &fileName)
{
    return registerPackage(fileName, QString(), 0);
}

// A failed read of the highest stored version is shown and treated as no stored version. The
// package row is created if missing, and a version row is written only when the file is newer;
// e.g. stored 5 and file 5 writes none. The transaction stays open for the caller to commit.
TKavLoadableModule &TKavModuleVersionControl::registerPackage(const QString &fileName,
                                                              const QString &basisId,
                                                              qint64 basisVersion)
{
    if (!m_session)
        throw EKavError(QStringLiteral("Sesjonen er udefinert"));
    const QString name = QFileInfo(fileName).fileName();
    if (fileName.trimmed().isEmpty())
        throw EKavError(QStringLiteral("Tomt filnavn for modul [%1]").arg(fileName));
    const QString id = name.toUpper();
    const qint64 fileVersion = KavGetFileVersion(fileName);

    // -1 stands for no stored version and lies below every version the check further down accepts.
    qint64 stored = -1;
    try {
        const QVariant v =
            m_session
                ->execute(SqlStatement("select max(versjon)::text from "
                                       "app__pakke_versjonar where pakke_id = :pakke_id",
                                       "TKavModuleVersionControl.RegisterPackageFile")
                              .bind("pakke_id", id))
                .scalar();
        if (!v.isNull())
            stored = v.toString().toLongLong();
    } catch (const DatabaseError &e) {
        showError(e.message());
    }
    if (fileVersion < 0 || (fileVersion >> 32) < 0)
        throw EKavError(QStringLiteral("Finner ikke versjonsinformasjon for [%1]").arg(fileName));

    m_session->beginTransaction();
    m_session->execute(SqlStatement("insert into app__pakke (pakke_namn, reg_prosedyre, katalog) "
                                    "values (:pakke_namn, :reg_prosedyre, :katalog) "
                                    "on conflict (pakke_id) do nothing",
                                    "TKavModuleVersionControl.RegisterPackageFile")
                           .bind("pakke_namn", name)
                           .bind("reg_prosedyre", QString())
                           .bind("katalog", QStringLiteral("{app}")));
    if (stored < fileVersion) {
        const TKavStoredBinary binary = KavUploadBinary(*m_session, fileName);
        m_session->execute(
            SqlStatement("insert into app__pakke_versjonar (pakke_id, versjon, bpl, bytes, sha256) "
                         "values (:pakke_id, :versjon::bigint, :bpl::bigint::oid, :bytes, :sha256)",
                         "TKavModuleVersionControl.RegisterPackageFile")
                .bind("pakke_id", id)
                .bind("versjon", versionText(fileVersion))
                .bind("bpl", qlonglong(binary.object))
                .bind("bytes", binary.bytes)
                .bind("sha256", binary.sha256));
    }
    if (!basisId.isEmpty())
        m_session->execute(
            SqlStatement(
                "insert into app__pakke_versjonar_kopling "
                "(pakke_id, versjon, basis_pakke_id, basis_versjon) "
                "values (:pakke_id, :versjon::bigint, :basis_pakke_id, :basis_versjon::bigint) "
                "on conflict do nothing",
                "TKavModuleVersionControl.RegisterPackageFile")
                .bind("pakke_id", basisId)
                .bind("versjon", versionText(basisVersion))
                .bind("basis_pakke_id", id)
                .bind("basis_versjon", versionText(fileVersion)));

    // The module is appended even when no version row was written.
    auto module = std::make_unique<TKavLoadableModule>(*this);
    module->m_kind = TKavLoadableModule::Package;
    module->m_id = id;
    module->m_name = name;
    module->m_databaseVersion = module->m_localVersion = fileVersion;
    module->m_localPath = QFileInfo(fileName).absoluteFilePath();
    module->m_size = QFileInfo(fileName).size();
    m_modules.push_back(std::move(module));
    return *m_modules.back();
}

// ---------------------------------------------------------------- start-up check

void KavRunStartupVersionCheck(TKavModuleVersionControl &control, PgSession &session)
{
    // The control keeps this session for later loads, downloads and registrations.
    control.SetSession(&session);
    try {
        if (control.IsApplicationOutdated()) {
            const QString caption = QStringLiteral("Oppgradering av programenheter");
            const QString question = QStringLiteral(
                "En eller flere programenheter må oppgraderes for at programmet skal fungere. "
                "Vil du oppgradere disse enhetene?");
            const QStringList buttons = {QStringLiteral("&Oppgrader"), QStringLiteral("&Avbryt")};
            const QString signature = suppressedMessageSignature(
                caption, TMsgDlgType::mtConfirmation, question, buttons, 0, 1);
            // A remembered answer skips the dialog; -1 means that none was remembered.
            int answer = findSuppressedMessage(kavHiddenMessagesKey(), signature, 0).value_or(-1);
            if (answer < 0) {
                const KavDialogAnswer a =
                    presentDialog(kavDialogRequest(TMsgDlgType::mtConfirmation, question)
                                      .withStyle(KavDialogStyle::SuppressibleMessage)
                                      .withCaption(caption)
                                      .withButtons(buttons, 0, 1)
                                      .withSuppressBox());
                answer = a.button;
                if (a.suppress)
                    rememberSuppressedMessage(kavHiddenMessagesKey(), signature, answer);
            }
            // Button 0 is "&Oppgrader"; any other answer ends the check without upgrading.
            if (answer == 0) {
                control.UpgradeModules();
                if (control.NeedsRestart()) {
                    const QString text = QStringLiteral(
                        "Applikasjonen startes automatisk på nytt for at oppgraderingen skal ta "
                        "effekt.");
                    const QString restartCaption = QStringLiteral("Omstart");
                    const QStringList ok = {QStringLiteral("&OK")};
                    const QString sig = suppressedMessageSignature(
                        restartCaption, TMsgDlgType::mtInformation, text, ok, 0, 0);
                    // The restart notice is shown unless it has been suppressed, but the restart
                    // follows either way.
                    if (!findSuppressedMessage(kavHiddenMessagesKey(), sig, 0)) {
                        const KavDialogAnswer a =
                            presentDialog(kavDialogRequest(TMsgDlgType::mtInformation, text)
                                              .withStyle(KavDialogStyle::SuppressibleMessage)
                                              .withCaption(restartCaption)
                                              .withButtons(ok, 0, 0)
                                              .withSuppressBox());
                        if (a.suppress)
                            rememberSuppressedMessage(kavHiddenMessagesKey(), sig, 0);
                    }
                    L1TraceBlock trace(QStringLiteral("RestartApplication"));
                    // The logon without its password: the new program finds it
                    // in libpq's password file or asks.
                    const LogonData &logon = session.logon();
                    // Because "-u" comes first, any -u and its value in the current arguments are
                    // replaced by "user/@database".
                    control.Restart(true, {QStringLiteral("-u"),
                                           logon.user + QStringLiteral("/@") + logon.database});
                    return; // only when a test's exit hook let Restart return
                }
            }
        }
        // Every path marks the control checked, so IsApplicationOutdated and UpgradeModules do
        // nothing for the rest of the run.
        control.MarkChecked();
    } catch (const EKavAbort &) {
        // An abort, such as that for a module missing from the database, ends the check without a
        // message.
        control.MarkChecked();
    } catch (const std::exception &e) {
        control.MarkChecked();
        showError(KavErrorText(e));
    }
}

TKavModuleVersionControl &KavModuleVersionControl()
{
    // Function-local static: made on first use, one per program.
    static TKavModuleVersionControl control;
    return control;
}

void KavRunStartupVersionCheck(PgSession &session)
{
    KavRunStartupVersionCheck(KavModuleVersionControl(), session);
}

} // namespace kav
