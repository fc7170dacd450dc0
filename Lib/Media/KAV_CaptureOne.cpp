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

struct Marked
{
    QString file;
    bool held;
    explicit Marked(QString f) : file(std::move(f)), held(mark(file)) {}
    ~Marked()
    {
        if (held)
            unmark(file);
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

bool cardExists(IKavDBServices &services, const QString &developed)
{
    SqlStatement st(
        QStringLiteral("select count(*) from kav_kvimfotoadm.fotoark where filnavn = :filnavn"));
    st.bind(QStringLiteral("filnavn"), developed);
    return services.SelectInteger(st, 0) > 0;
}

// Files an interrupted pass left under the temporary name: moved on when
// their card was committed, else put back to be taken again.
void settleLeftovers(IKavDBServices &services, const TKavCapturePassSettings &s,
                     TKavCapturePassResult &result)
{
    const QDir develop(s.DevelopPath);
    for (const QString &name : develop.entryList(QDir::Files, QDir::Name)) {
        if (!name.endsWith(kTmpSuffix, Qt::CaseInsensitive))
            continue;
        const QString original = name.left(name.size() - kTmpSuffix.size());
        const QString developed = joinPath(s.DevelopPath, original);
        Marked m(developed);
        if (!m.held)
            continue;
        const QString tmp = joinPath(s.DevelopPath, name);
        try {
            if (cardExists(services, developed))
                KavMoveFile(tmp, joinPath(s.TransferredPath, original), true);
            else if (!QFileInfo::exists(developed))
                KavMoveFile(tmp, developed, false);
        } catch (const EKavError &e) {
            result.Failed.append({developed, e.message()});
        }
    }
}

void rollbackQuietly(IKavDBServices &services)
{
    try {
        services.Rollback();
    } catch (...) {
    }
}

} // namespace

TKavCapturePassResult KavRunCapturePass(const IKavDBServicesPtr &Services,
                                        const TKavCapturePassSettings &Settings,
                                        std::stop_token Token)
{
    KAV_ASSERT(Services && Settings.FotoarkTable,
               QStringLiteral("KavRunCapturePass: mangler tjenester eller fotoarktabell"));
    auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(Services);
    KAV_ASSERT(oracle, QStringLiteral("KavRunCapturePass: mangler Oracle-tjenester"));
    TKavCapturePassResult result;
    settleLeftovers(*Services, Settings, result);

    QStringList files;
    for (const QString &name : QDir(Settings.DevelopPath).entryList(QDir::Files, QDir::Name))
        if (name.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive))
            files.append(name);

    TMediaFileUtilities media(Services);
    TKavPhotoUploader uploader(nullptr, oracle, Settings.FotoarkTable);
    // The listing is taken from its end.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        const QString name = files.at(i);
        const QString developed = joinPath(Settings.DevelopPath, name);
        if (Token.stop_requested()) {
            result.Waiting.append(developed);
            continue;
        }
        const QString raw = joinPath(Settings.RawPath, name);
        if (!QFileInfo(raw).isFile()) {
            result.Failed.append({developed, QStringLiteral("Fant ikke tilhørende raw-fil: ") +
                                                 raw + QStringLiteral(" for filen: ") + developed});
            continue;
        }
        Marked m(developed);
        if (!m.held)
            continue;
        // A file still being written changes during the pause; it is left
        // for the pass its next change brings.
        const FileState before = stateOf(developed);
        if (!before.exists)
            continue;
        if (Settings.OnLooked)
            Settings.OnLooked(developed);
        if (!KavWorker::pauseFor(Token, Settings.Pause)) {
            result.Waiting.append(developed);
            continue;
        }
        const FileState after = stateOf(developed);
        if (!after.exists)
            continue;
        if (!(after == before)) {
            result.Waiting.append(developed);
            continue;
        }
        const QString tmp = developed + kTmpSuffix;
        try {
            KavMoveFile(developed, tmp, true);
        } catch (const EKavError &e) {
            result.Failed.append({developed, e.message()});
            continue;
        }
        TKavCaptureReport report{developed, QString(), 0, 0};
        try {
            SqlStatement insert(QStringLiteral("INSERT INTO kav_kvimfotoadm.FOTOARK (filnavn) "
                                               "VALUES (:filnavn) RETURNING fotoark_id"));
            insert.bind(QStringLiteral("filnavn"), developed);
            insert.setTransactionUse(TransactionUse::Writes);
            const QString id = Services->SelectString(insert, QString());
            report.FotoarkId = id.toLongLong();
            KAV_ASSERT(report.FotoarkId >= 1, QStringLiteral("Ugyldig fotoark-ID"));
            std::unique_ptr<QFile> file = OpenFileForReading(tmp);
            report.MediaFileId =
                uploader.UploadStream(*file, std::make_shared<TKAVFilename>(developed), id,
                                      Settings.ProcessString, false);
            file.reset();
            const QString serverRaw =
                media.GET_DEST_PATH(1, Settings.FotoarkTable->TableID()).toString();
            WriteFileToServerFile(Services, raw, serverRaw);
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
            } catch (const EKavError &back) {
                reason += QStringLiteral("\n") + back.message();
            }
            if (Token.stop_requested())
                result.Waiting.append(developed);
            else
                result.Failed.append({developed, reason});
            continue;
        }
        // Committed: a failed move leaves the temporary name, which the next
        // pass moves on.
        try {
            KavMoveFile(tmp, joinPath(Settings.TransferredPath, name), true);
        } catch (const EKavError &e) {
            result.Failed.append(
                {developed, QStringLiteral("Lagt inn, men ikke flyttet: ") + e.message()});
            continue;
        }
        result.Taken.append(report);
    }
    return result;
}

// ---------------------------------------------------------------------------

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
    if (m_passServices) {
        if (auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(m_passServices))
            doa->GetSession().claimThread();
        m_passServices.reset();
    }
}

bool TKavPhotoDevelopDirectoryListener::PassRunning() const
{
    return m_worker && m_worker->isRunning();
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
        startPass(id);
    } catch (const EKavAbort &) {
    } catch (const EKavError &e) {
        emit problem(QString(), QStringLiteral("Problem under automatisk opplasting av bilde: ") +
                                    e.message());
    }
}

void TKavPhotoDevelopDirectoryListener::startPass(const QString &objectId)
{
    // The clone is made here, on the GUI thread (it may ask for a logon);
    // the worker claims its session.
    m_worker.reset();
    if (m_passServices) {
        if (auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(m_passServices))
            doa->GetSession().claimThread();
        m_passServices.reset();
    }
    m_passServices = m_dbServices->Clone();
    auto doa = std::dynamic_pointer_cast<IKavOracleDOADBServices>(m_passServices);
    KAV_ASSERT(doa, QStringLiteral("TKavPhotoDevelopDirectoryListener: mangler sesjon"));
    PgSession *session = &doa->GetSession();
    session->releaseThread();

    TKavCapturePassSettings s;
    s.RawPath = m_raw;
    s.DevelopPath = m_develop;
    s.TransferredPath = m_transferred;
    s.ProcessString = m_processString;
    s.FotoarkTable = m_fotoarkTable;
    s.MediaTableId = m_mediaTable->TableID();
    s.ObjectId = objectId;
    s.Pause = m_pause;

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
                result->Failed.append({QString(), e.message()});
            }
        },
        [this, objectId, result] { passDone(objectId, *result); }, this);
}

void TKavPhotoDevelopDirectoryListener::passDone(const QString &objectId,
                                                 const TKavCapturePassResult &result)
{
    for (const TKavCaptureReport &r : result.Failed)
        emit problem(r.File, r.Reason);
    if (!result.Taken.isEmpty())
        refreshWhenIdle(objectId);
    emit passFinished(int(result.Taken.size()), int(result.Failed.size()));
    if (m_again || !result.Waiting.isEmpty()) {
        m_again = false;
        // Files still being written bring their own change; a change that
        // came during the pass is looked at now.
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
