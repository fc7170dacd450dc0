#include "Lib/Media/KAV_CaptureOne.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_Basis_Imp.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/Kav_Misc.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Media/DirWatch.h"
#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Lib/Media/U_BildeInnlegging.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Services/KavWorker.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <mutex>
#include <optional>

namespace kav {

namespace {

const QString kMain = QStringLiteral("Main");
const QString kTmpSuffix = QStringLiteral(".kavtmp");

QString joinPath(const QString &folder, const QString &name)
{
    QString f = QDir::fromNativeSeparators(folder);
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f + name;
}

void message(TMsgDlgType type, const QString &text)
{
    presentDialog(kavDialogRequest(type, text));
}

TKavCaptureOne::SettingsDialogHook &settingsHook()
{
    static TKavCaptureOne::SettingsDialogHook hook;
    return hook;
}

// The files a pass is working on, process-wide: a file is never taken twice,
// whichever listener sees it.
QMutex g_marksMutex;
QSet<QString> g_marks;

bool mark(const QString &file)
{
    QMutexLocker lock(&g_marksMutex);
    if (g_marks.contains(file))
        return false;
    g_marks.insert(file);
    return true;
}

void unmark(const QString &file)
{
    QMutexLocker lock(&g_marksMutex);
    g_marks.remove(file);
}

// Marks a file as being worked on while it lives, when no pass had it
// marked; the trace says so.
struct Marked
{
    QString file;
    TL1DebugWindow &trace;
    bool held;
    Marked(QString f, TL1DebugWindow &t) : file(std::move(f)), trace(t), held(mark(file))
    {
        trace.Print(QStringLiteral("ErUnderRenaming: ") + file + QStringLiteral(": ") +
                    (held ? QStringLiteral("Nei") : QStringLiteral("Ja")));
        if (held)
            trace.Print(QStringLiteral("MarkerSomUnderRenaming: ") + file);
    }
    ~Marked()
    {
        if (held) {
            unmark(file);
            trace.Print(QStringLiteral("MarkerSomFerdigRenamet: ") + file);
        }
    }
};

std::mutex g_scriptMutex;
std::optional<QString> g_script;

} // namespace

QStringList KavCaptureSettingsFolders()
{
    QStringList folders;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!config.isEmpty())
        folders.append(config);
    folders.append(QCoreApplication::applicationDirPath());
    return folders;
}

// ---------------------------------------------------------------------------

TKavCaptureOne::TKavCaptureOne(QStringList Folders) : m_folders(std::move(Folders)) {}

bool TKavCaptureOne::IsIniFilePresent()
{
    if (!m_iniTested) {
        m_iniTested = true;
        for (const QString &folder : m_folders) {
            const QString file = joinPath(folder, kKavCaptureOneIniName);
            if (QFileInfo(file).isFile()) {
                m_iniFile = file;
                m_iniPresent = true;
                break;
            }
        }
    }
    return m_iniPresent;
}

QString TKavCaptureOne::GetIniFileName()
{
    if (IsIniFilePresent())
        return m_iniFile;
    return m_folders.isEmpty() ? kKavCaptureOneIniName
                               : joinPath(m_folders.first(), kKavCaptureOneIniName);
}

void TKavCaptureOne::ensureSettingsLoaded()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (!IsIniFilePresent())
        return;
    try {
        LoadSettings();
    } catch (const EKavError &e) {
        message(TMsgDlgType::mtError, QStringLiteral("Problem under lasting av inifil: ") +
                                          m_iniFile + QStringLiteral("\n\n") + e.message());
        m_iniPresent = false;
    }
}

QString TKavCaptureOne::GetCaptureOneFilename()
{
    ensureSettingsLoaded();
    return m_program;
}

QString TKavCaptureOne::GetRawPath()
{
    ensureSettingsLoaded();
    return m_raw;
}

QString TKavCaptureOne::GetDevelopPath()
{
    ensureSettingsLoaded();
    return m_develop;
}

QString TKavCaptureOne::GetTransferredPath()
{
    ensureSettingsLoaded();
    return m_transferred;
}

bool TKavCaptureOne::IsActive()
{
    return IsIniFilePresent() && !GetDevelopPath().isEmpty() && !GetTransferredPath().isEmpty() &&
           !GetRawPath().isEmpty() && IsIniFilePresent();
}

void TKavCaptureOne::ShowSettings()
{
    ensureSettingsLoaded();
    if (settingsHook())
        settingsHook()(*this);
}

void TKavCaptureOne::SetSettingsDialogHook(SettingsDialogHook Hook)
{
    settingsHook() = std::move(Hook);
}

bool TKavCaptureOne::StartCaptureOne()
{
    const QString program = GetCaptureOneFilename();
    if (program.isEmpty() || !QFileInfo(program).isFile()) {
        message(TMsgDlgType::mtInformation,
                QStringLiteral(
                    "Du må først fortelle systemet hvor Capture One applikasjonen befinner seg."));
        ShowSettings();
        return false;
    }
    if (!KavShellOpenInFolder(program)) {
        message(TMsgDlgType::mtError, KavShellOpenFailedText(program));
        return false;
    }
    return true;
}

void TKavCaptureOne::SaveSettings()
{
    const QString target = m_folders.isEmpty() ? kKavCaptureOneIniName
                                               : joinPath(m_folders.first(), kKavCaptureOneIniName);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QSettings writes the format it reads; the bytes then go through a
    // save file, so a failed save never leaves half a file.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw EKavError(QStringLiteral("Klarte ikke lagre innstillingene: ") +
                        scratch.errorString());
    const QString scratchFile = scratch.filePath(kKavCaptureOneIniName);
    {
        QSettings ini(scratchFile, QSettings::IniFormat);
        ini.beginGroup(kMain);
        ini.setValue(QStringLiteral("CaptureOneFilename"), m_program);
        ini.setValue(QStringLiteral("RawPath"), m_raw);
        ini.setValue(QStringLiteral("DevelopPath"), m_develop);
        ini.setValue(QStringLiteral("TransferredPath"), m_transferred);
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw EKavError(QStringLiteral("Klarte ikke lagre innstillingene i ") + target);
    }
    QFile written(scratchFile);
    if (!written.open(QIODevice::ReadOnly))
        throw EKavError(QStringLiteral("Klarte ikke lagre innstillingene i ") + target);
    const QByteArray bytes = written.readAll();
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EKavError(QStringLiteral("Klarte ikke lagre innstillingene i %1: %2")
                            .arg(target, file.errorString()));
    m_loaded = true;
}

void TKavCaptureOne::LoadSettings()
{
    const QString file = GetIniFileName();
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly))
        throw EKavError(probe.errorString());
    probe.close();
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw EKavError(QStringLiteral("Fila er ikke en gyldig ini-fil."));
    ini.beginGroup(kMain);
    m_program = ini.value(QStringLiteral("CaptureOneFilename")).toString();
    m_raw = ini.value(QStringLiteral("RawPath")).toString();
    m_develop = ini.value(QStringLiteral("DevelopPath")).toString();
    m_transferred = ini.value(QStringLiteral("TransferredPath")).toString();
    ini.endGroup();
    m_loaded = true;
}

TKavCaptureOne &GetCaptureOne()
{
    static TKavCaptureOne instance;
    return instance;
}

QString GetXmlUploadScript(const QStringList &Folders)
{
    std::lock_guard lock(g_scriptMutex);
    if (g_script)
        return *g_script;
    QString found;
    for (const QString &folder : Folders) {
        const QString file = joinPath(folder, kKavUploadScriptName);
        if (QFileInfo(file).isFile()) {
            found = file;
            break;
        }
    }
    if (found.isEmpty())
        throw EKavError(
            QStringLiteral("Først må det opprettes en fil med navn: ") +
            joinPath(Folders.isEmpty() ? QString() : Folders.first(), kKavUploadScriptName) +
            QStringLiteral(" som definerer oppsett for bildeopplasting."));
    // The text is the process string of every load: it must read whole.
    const KavFotoOppsettDocument doc = KavReadFotoOppsettFile(found);
    g_script = doc.document.toString();
    return *g_script;
}

void KavResetXmlUploadScript()
{
    std::lock_guard lock(g_scriptMutex);
    g_script.reset();
}

// ---------------------------------------------------------------------------

namespace {

// Beside a file under its temporary name: the card the pass made for it,
// written before that card's commit. Only a committed card of that id
// moves the file on; a card of the same name may be an earlier development
// of the photo.
const QString kOutcomeSuffix = QStringLiteral(".kavkort");

struct FileState
{
    bool exists = false;
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const FileState &) const = default;
};

FileState stateOf(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return {};
    return {true, info.size(), info.lastModified()};
}

QString lookOf(const QString &file)
{
    const FileState s = stateOf(file);
    if (!s.exists)
        return QStringLiteral("-");
    return QStringLiteral("%1@%2").arg(s.size).arg(s.modified.toMSecsSinceEpoch());
}

TL1DebugWindow &traceOf(const TKavCapturePassSettings &s)
{
    return s.Trace ? *s.Trace : DebugWindow();
}

// A failure of the automatic upload goes to the trace as a warning and as a line.
void logAutoUploadProblem(TL1DebugWindow &trace, const QString &message)
{
    const QString text = QStringLiteral("Problem under automatisk opplasting av bilde: ") + message;
    trace.Warning(text);
    trace.Print(text);
}

void writeOutcome(const QString &developed, qlonglong card)
{
    const QString file = developed + kOutcomeSuffix;
    QSaveFile out(file);
    const QByteArray text = QByteArray::number(card);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw EKavError(QStringLiteral("Klarte ikke skrive %1: %2").arg(file, out.errorString()));
}

// The card recorded for the file, or 0 when none was (or the record is unreadable).
qlonglong recordedOutcome(const QString &developed)
{
    QFile in(developed + kOutcomeSuffix);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qlonglong card = in.read(32).trimmed().toLongLong(&ok);
    return ok ? card : 0;
}

void removeOutcome(const QString &developed)
{
    QFile::remove(developed + kOutcomeSuffix);
}

bool cardCommitted(IKavDBServices &services, qlonglong card)
{
    SqlStatement st(QStringLiteral(
        "select count(*) from kav_kvimfotoadm.fotoark where fotoark_id = :fotoark_id"));
    st.bind(QStringLiteral("fotoark_id"), card);
    return services.SelectInteger(st, 0) > 0;
}

// Files an interrupted pass left under the temporary name: moved on when the
// card recorded for them was committed, else put back to be taken again.
void settleLeftovers(IKavDBServices &services, const TKavCapturePassSettings &s,
                     TKavCapturePassResult &result)
{
    TL1DebugWindow &trace = traceOf(s);
    const QStringList names = QDir(s.DevelopPath).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!name.endsWith(kTmpSuffix, Qt::CaseInsensitive))
            continue;
        const QString original = name.left(name.size() - kTmpSuffix.size());
        const QString developed = joinPath(s.DevelopPath, original);
        Marked m(developed, trace);
        if (!m.held)
            continue;
        const QString tmp = joinPath(s.DevelopPath, name);
        try {
            const qlonglong card = recordedOutcome(developed);
            if (card > 0 && cardCommitted(services, card)) {
                KavMoveFile(tmp, joinPath(s.TransferredPath, original), true);
                removeOutcome(developed);
            } else if (!QFileInfo::exists(developed)) {
                KavMoveFile(tmp, developed, false);
                removeOutcome(developed);
            }
            // Else the photo was developed again meanwhile: the new file
            // takes the temporary name when it is taken.
        } catch (const EKavError &e) {
            logAutoUploadProblem(trace, developed + QStringLiteral(": ") + e.message());
            result.Failed.append({developed, e.message(), 0, 0, KavCaptureFileLook(s, developed)});
        }
    }
    // A record whose file has gone on settles nothing.
    for (const QString &name : names) {
        if (!name.endsWith(kOutcomeSuffix, Qt::CaseInsensitive))
            continue;
        const QString developed =
            joinPath(s.DevelopPath, name.left(name.size() - kOutcomeSuffix.size()));
        Marked m(developed, trace);
        if (m.held && !QFileInfo::exists(developed + kTmpSuffix))
            removeOutcome(developed);
    }
}

void rollbackQuietly(IKavDBServices &services)
{
    try {
        services.Rollback();
    } catch (...) {
        // The failure that brought us here is the one reported.
    }
}

// The file a name of the develop folder stands for: a developed photo or
// one under its temporary name; empty for anything else.
QString developedFileOf(const QString &folder, const QString &name)
{
    if (name.endsWith(kTmpSuffix, Qt::CaseInsensitive))
        return joinPath(folder, name.left(name.size() - kTmpSuffix.size()));
    if (name.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive))
        return joinPath(folder, name);
    return QString();
}

// The names of the develop folder a pass looks at: every entry, so that a
// link to a folder or a pipe under a photo's name is said, not passed over.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Why the pass does not take PATH from FOLDER: empty for a regular file, not
// a link, whose real path lies in the folder. What a link points to may be any
// file the user can read, and a link to a photo of the folder would take that
// photo twice; a folder, a device or a pipe is no photo.
QString notTakenBecause(const QString &folder, const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("Hopper over %1: den er en lenke (til %2), ikke en fil i mappa.")
            .arg(path, info.symLinkTarget());
    if (!info.isFile())
        return QStringLiteral("Hopper over %1: den er ikke en vanlig fil.").arg(path);
    const QString dir = QDir(folder).canonicalPath();
    if (dir.isEmpty() || QFileInfo(info.canonicalFilePath()).path() != dir)
        return QStringLiteral("Hopper over %1: den ligger ikke i mappa %2.").arg(path, folder);
    return QString();
}

bool failedAsItLooks(const TKavCapturePassSettings &s, const QString &developed)
{
    const auto known = s.FailedBefore.constFind(developed);
    return known != s.FailedBefore.constEnd() && *known == KavCaptureFileLook(s, developed);
}

} // namespace

QString KavCaptureFileLook(const TKavCapturePassSettings &Settings, const QString &Developed)
{
    const QString raw = joinPath(Settings.RawPath, QFileInfo(Developed).fileName());
    return lookOf(Developed) + QLatin1Char('|') + lookOf(Developed + kTmpSuffix) +
           QLatin1Char('|') + lookOf(raw);
}

bool KavCaptureHasWork(const TKavCapturePassSettings &Settings)
{
    for (const QString &name : entriesOf(Settings.DevelopPath)) {
        const QString developed = developedFileOf(Settings.DevelopPath, name);
        if (!developed.isEmpty() && !failedAsItLooks(Settings, developed))
            return true;
    }
    return false;
}

TKavCapturePassResult KavRunCapturePass(const IKavDBServicesPtr &Services,
                                        const TKavCapturePassSettings &Settings,
                                        std::stop_token Token)
{
    KAV_ASSERT(Services && Settings.FotoarkTable,
               QStringLiteral("KavRunCapturePass: mangler tjenester eller fotoarktabell"));
    auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(Services);
    KAV_ASSERT(oracle, QStringLiteral("KavRunCapturePass: mangler Oracle-tjenester"));
    TL1DebugWindow &trace = traceOf(Settings);
    TKavCapturePassResult result;
    auto fail = [&](const QString &developed, const QString &reason) {
        logAutoUploadProblem(trace, developed + QStringLiteral(": ") + reason);
        result.Failed.append({developed, reason, 0, 0, KavCaptureFileLook(Settings, developed)});
    };
    settleLeftovers(*Services, Settings, result);

    QStringList files;
    for (const QString &name : entriesOf(Settings.DevelopPath))
        if (name.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive))
            files.append(name);

    TMediaFileUtilities media(Services);
    TKavPhotoUploader uploader(nullptr, oracle, Settings.FotoarkTable);
    // Failed moves to the temporary name, of all the pass's files together.
    int budget = Settings.RetryBudget;
    // The listing is taken from its end.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        const QString name = files.at(i);
        const QString developed = joinPath(Settings.DevelopPath, name);
        if (Token.stop_requested()) {
            result.Waiting.append(developed);
            continue;
        }
        // A file that failed waits until it (or its raw file) changes.
        if (failedAsItLooks(Settings, developed))
            continue;
        if (const QString why = notTakenBecause(Settings.DevelopPath, developed); !why.isEmpty()) {
            fail(developed, why);
            continue;
        }
        const QString raw = joinPath(Settings.RawPath, name);
        if (const QFileInfo rawInfo(raw); !rawInfo.exists() && !rawInfo.isSymLink()) {
            fail(developed, QStringLiteral("Fant ikke tilhørende raw-fil: ") + raw +
                                QStringLiteral(" for filen: ") + developed);
            continue;
        }
        if (const QString why = notTakenBecause(Settings.RawPath, raw); !why.isEmpty()) {
            fail(developed, why);
            continue;
        }
        Marked m(developed, trace);
        if (!m.held)
            continue;
        const QString tmp = developed + kTmpSuffix;
        // A file still being written changes during the pause; it is left
        // for the pass its next change brings. A move to the temporary name
        // that fails is tried again after another pause while the budget lasts.
        enum class Step { Moved, Gone, Waiting, GaveUp } step = Step::Gone;
        QString moveError;
        for (;;) {
            const FileState before = stateOf(developed);
            if (!before.exists)
                break;
            if (Settings.OnLooked)
                Settings.OnLooked(developed);
            bool paused = false;
            {
                const L1TraceBlock sleep(QStringLiteral("Sleep"), trace);
                paused = KavWorker::pauseFor(Token, Settings.Pause);
            }
            if (!paused) {
                step = Step::Waiting;
                break;
            }
            const FileState after = stateOf(developed);
            if (!after.exists)
                break;
            if (!(after == before)) {
                step = Step::Waiting;
                break;
            }
            moveError.clear();
            {
                const L1TraceBlock moving(
                    QStringLiteral("Flytter fra: ") + developed + QLatin1Char(' ') + tmp, trace);
                try {
                    KavMoveFile(developed, tmp, true);
                } catch (const EKavError &e) {
                    moveError = e.message();
                }
            }
            if (moveError.isEmpty()) {
                step = Step::Moved;
                break;
            }
            logAutoUploadProblem(trace, moveError);
            if (--budget <= 0) {
                step = Step::GaveUp;
                break;
            }
            trace.Print(QStringLiteral("Forsøker igjen!!!"));
        }
        if (step == Step::Waiting)
            result.Waiting.append(developed);
        if (step == Step::GaveUp) {
            // The pass ends here; the files after this one wait for the next change.
            fail(developed,
                 QStringLiteral("Ga opp å forsøke å kopiere fremkalt fil.\n") + moveError);
            break;
        }
        if (step != Step::Moved)
            continue;
        TKavCaptureReport report{developed, QString(), 0, 0, QString()};
        try {
            SqlStatement insert(QStringLiteral("INSERT INTO kav_kvimfotoadm.FOTOARK (filnavn) "
                                               "VALUES (:filnavn) RETURNING fotoark_id"));
            insert.bind(QStringLiteral("filnavn"), developed);
            insert.setTransactionUse(TransactionUse::Writes);
            const QString id = Services->SelectString(insert, QString());
            report.FotoarkId = id.toLongLong();
            KAV_ASSERT(report.FotoarkId >= 1, QStringLiteral("Ugyldig fotoark-ID"));
            // Recorded before the commit: a pass cut off after it moves the
            // file on, one cut off before puts it back.
            writeOutcome(developed, report.FotoarkId);
            // The files read are those looked at, unless the folders changed
            // meanwhile.
            if (const QString why = notTakenBecause(Settings.DevelopPath, tmp); !why.isEmpty())
                throw EKavError(why);
            std::unique_ptr<QFile> file = OpenFileForReading(tmp);
            report.MediaFileId =
                uploader.UploadStream(*file, std::make_shared<TKAVFilename>(developed), id,
                                      Settings.ProcessString, false);
            file.reset();
            const QString serverRaw =
                media.GET_DEST_PATH(1, Settings.FotoarkTable->TableID()).toString();
            if (const QString why = notTakenBecause(Settings.RawPath, raw); !why.isEmpty())
                throw EKavError(why);
            WriteFileToServerFile(Services, raw, serverRaw);
            trace.Print(QStringLiteral("SetFileAsMediaSrc; ServerRawFilename: ") + serverRaw +
                        QStringLiteral(" c_FormatID_RawPhotoFile: 1 fFotoKortTable.SchemaName: ") +
                        Settings.FotoarkTable->Schema());
            // The raw file is a further source of the new media file's object.
            SqlStatement object(QStringLiteral(
                "select o.media_objekt_id from kav_felles.media_fil f join kav_felles.opptak o "
                "on o.opptaks_id = f.opptaks_id where f.mediafil_id = :id"));
            object.bind(QStringLiteral("id"), report.MediaFileId);
            const QString objectId = Services->SelectString(object, QString());
            media.SET_FILE_AS_MEDIASRC(serverRaw, objectId.toLongLong(), 1,
                                       Settings.FotoarkTable->Schema());
            media.KOPIERMEDIAGRUPPELINKER(Settings.FotoarkTable->TableID(), report.FotoarkId,
                                          Settings.MediaTableId, Settings.ObjectId.toLongLong());
            Services->Commit();
        } catch (const EKavError &e) {
            rollbackQuietly(*Services);
            QString reason = e.message();
            try {
                KavMoveFile(tmp, developed, false);
                removeOutcome(developed);
            } catch (const EKavError &back) {
                reason += QStringLiteral("\n") + back.message();
            }
            if (Token.stop_requested())
                result.Waiting.append(developed);
            else
                fail(developed, reason);
            continue;
        }
        // Committed: a failed move leaves the temporary name and the record,
        // by which the next pass moves it on.
        try {
            KavMoveFile(tmp, joinPath(Settings.TransferredPath, name), true);
        } catch (const EKavError &e) {
            fail(developed, QStringLiteral("Lagt inn, men ikke flyttet: ") + e.message());
            continue;
        }
        removeOutcome(developed);
        trace.Print(QStringLiteral("Ferdig overført"));
        result.Taken.append(report);
    }
    return result;
}

// ---------------------------------------------------------------------------

namespace {

// Whether the user may make the photo-archive cards a pass makes.
bool mayMakeCards(IKavDBServices &services)
{
    return services.SelectInteger(
               SqlStatement(QStringLiteral(
                   "select has_table_privilege('kav_kvimfotoadm.fotoark', 'INSERT')::int")),
               0) == 1;
}

} // namespace

TKavPhotoDevelopDirectoryListener::TKavPhotoDevelopDirectoryListener(
    IKavPhotoUploading_ExternalObjectViewer *ObjectViewer, QObject *ViewerObject,
    IKavPhotoUploadingHandlerPtr UploadingHandler, const QString &ProcessString,
    const TKavMetaData_Table *FotoarkTable, const TKavMetaData_Table *MediaTable,
    IKavDBServicesPtr DBServices, TKavCaptureOne &Settings)
    : m_viewer(ObjectViewer), m_viewerObject(ViewerObject),
      m_uploadingHandler(std::move(UploadingHandler)), m_processString(ProcessString),
      m_fotoarkTable(FotoarkTable), m_mediaTable(MediaTable), m_dbServices(std::move(DBServices))
{
    KAV_ASSERT(m_dbServices && m_mediaTable && m_fotoarkTable && m_viewer && m_viewerObject &&
                   m_uploadingHandler,
               QStringLiteral("TKavPhotoDevelopDirectoryListener.Create"));
    // Every pass would fail on its first card: no watch, no pass, no logon.
    if (!mayMakeCards(*m_dbServices))
        throw EKavError(kKavCaptureNotAllowed);
    m_raw = Settings.GetRawPath();
    m_develop = Settings.GetDevelopPath();
    m_transferred = Settings.GetTransferredPath();
    m_watch = std::make_unique<TDirectoryWatch>();
    m_watch->SetWatchSubDirs(true);
    m_watch->SetDirectory(m_develop);
    connect(m_watch.get(), &TDirectoryWatch::changed, this,
            &TKavPhotoDevelopDirectoryListener::DevelopDirectoryChanged);
    connect(m_watch.get(), &TDirectoryWatch::directoryGone, this, [this](const QString &dir) {
        emit problem(
            QString(),
            QStringLiteral("Fremkallingsmappen %1 er borte; overføringer er stoppet.").arg(dir));
    });
    connect(m_watch.get(), &TDirectoryWatch::watchError, this,
            [this](const QString &text) { emit problem(QString(), text); });
    m_watch->SetActive(true);
}

TKavPhotoDevelopDirectoryListener::~TKavPhotoDevelopDirectoryListener()
{
    // The watch first (no new pass), then the pass: stopped and waited for.
    m_watch.reset();
    m_worker.reset();
    releasePassServices();
}

void TKavPhotoDevelopDirectoryListener::releasePassServices()
{
    if (!m_passServices)
        return;
    // Home again before it goes (no pass holds it now).
    if (auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(m_passServices))
        doa->GetSession().claimThread();
    m_passServices.reset();
}

bool TKavPhotoDevelopDirectoryListener::PassRunning() const
{
    return m_worker && m_worker->isRunning();
}

TKavCapturePassSettings
TKavPhotoDevelopDirectoryListener::passSettings(const QString &objectId) const
{
    TKavCapturePassSettings s;
    s.RawPath = m_raw;
    s.DevelopPath = m_develop;
    s.TransferredPath = m_transferred;
    s.ProcessString = m_processString;
    s.FotoarkTable = m_fotoarkTable;
    s.MediaTableId = m_mediaTable->TableID();
    s.ObjectId = objectId;
    s.Pause = m_pause;
    s.FailedBefore = m_failed;
    return s;
}

void TKavPhotoDevelopDirectoryListener::DevelopDirectoryChanged()
{
    if (!m_viewerObject)
        return;
    try {
        // The object is the one shown when the change arrives.
        const QString id = m_viewer->GetCurrentObjectId();
        if (id.isEmpty())
            return;
        if (PassRunning()) {
            m_again = true;
            return;
        }
        // A change that leaves nothing to do (the pass's own renames, a file
        // that failed and has not changed since) starts no pass.
        if (!KavCaptureHasWork(passSettings(id)))
            return;
        startPass(id);
    } catch (const EKavAbort &) {
    } catch (const EKavError &e) {
        emit problem(QString(), QStringLiteral("Problem under automatisk opplasting av bilde: ") +
                                    e.message());
    }
}

void TKavPhotoDevelopDirectoryListener::startPass(const QString &objectId)
{
    m_worker.reset();
    // The pass session is made for the first pass and kept for the later
    // ones; a new one only when it lost its connection. The clone is made
    // here, on the GUI thread (it may ask for a logon); the worker claims it.
    if (m_passServices) {
        auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(m_passServices);
        if (!doa || !doa->GetSession().isConnected())
            releasePassServices();
    }
    if (!m_passServices) {
        m_passServices = m_dbServices->Clone();
        auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(m_passServices);
        KAV_ASSERT(doa, QStringLiteral("TKavPhotoDevelopDirectoryListener: mangler sesjon"));
        doa->GetSession().releaseThread();
    }
    PgSession *session =
        &std::dynamic_pointer_cast<IKavOracleDOADBServices>(m_passServices)->GetSession();

    const TKavCapturePassSettings s = passSettings(objectId);
    auto result = std::make_shared<TKavCapturePassResult>();
    auto services = m_passServices;
    m_worker = std::make_unique<KavWorker>(QStringLiteral("fremkalte bilder"));
    auto cancel = session->cancelHandle();
    m_worker->setBreaker([cancel] {
        if (cancel)
            cancel->cancel();
    });
    ++m_passes;
    m_worker->start(
        [services, session, s, result](std::stop_token token) {
            PgSession::ThreadClaim claim(*session);
            try {
                *result = KavRunCapturePass(services, s, token);
            } catch (const EKavError &e) {
                logAutoUploadProblem(traceOf(s), e.message());
                TKavCaptureReport failed;
                failed.Reason = e.message();
                result->Failed.append(failed);
            }
        },
        [this, objectId, result] { passDone(objectId, *result); }, this);
}

void TKavPhotoDevelopDirectoryListener::passDone(const QString &objectId,
                                                 const TKavCapturePassResult &result)
{
    for (const TKavCaptureReport &r : result.Taken)
        m_failed.remove(r.File);
    for (const TKavCaptureReport &r : result.Failed) {
        if (r.File.isEmpty()) {
            emit problem(r.File, r.Reason);
            continue;
        }
        // The same failure of a file that has not changed is listed once.
        const auto known = m_failed.constFind(r.File);
        const bool again = known != m_failed.constEnd() && *known == r.Look;
        m_failed.insert(r.File, r.Look);
        if (!again)
            emit problem(r.File, r.Reason);
    }
    // A file that has gone (taken by hand, deleted) is forgotten.
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        if (!QFileInfo::exists(it.key()) && !QFileInfo::exists(it.key() + kTmpSuffix))
            it = m_failed.erase(it);
        else
            ++it;
    }
    if (!result.Taken.isEmpty())
        refreshWhenIdle(objectId);
    emit passFinished(int(result.Taken.size()), int(result.Failed.size()));
    if (m_again || !result.Waiting.isEmpty()) {
        m_again = false;
        // Files still being written bring their own change; a change that
        // came during the pass is looked at now (and starts a pass only when
        // it left something to do).
        QTimer::singleShot(0, this, [this] { DevelopDirectoryChanged(); });
    }
}

void TKavPhotoDevelopDirectoryListener::refreshWhenIdle(const QString &objectId)
{
    if (!m_viewerObject || m_viewer->GetCurrentObjectId() != objectId)
        return;
    auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(m_dbServices);
    if (doa && KavIsDataSetThreadRunning(&doa->GetSession())) {
        QTimer::singleShot(50, this, [this, objectId] { refreshWhenIdle(objectId); });
        return;
    }
    m_viewer->RefreshObject();
}

} // namespace kav
