#pragma once

// Tethered capture: photos taken and developed with an outside program land
// as TIFF files in a develop folder, each with its raw file of the same name
// in a raw folder. While a media-group frame shows an object, a listener
// watches the develop folder and, for every developed photo, makes a new
// photo-archive card with the photo as its media file and the raw file as a
// further source of it, moves the photo to the transferred folder, gives the
// object the card's media groups and refreshes the viewer.
//
// The settings ("CaptureOne.ini", section Main) and the upload settings
// ("Opplasting.Kav_Settings") are looked for in the user's config folder,
// then beside the executable; settings are saved to the user's config folder
// (the program's folder may be read-only).
//
// The pass runs on a thread of its own with a session of its own, cloned
// from the viewer's on the GUI thread once and kept for the later passes:
// the user's unsaved edits are never committed with it. Each file is one
// transaction; a failure rolls it back and puts the file back under its own
// name. Failures are reported to the frame (file and reason), never in a
// modal box, and go to the trace. A file that failed is left until it (or
// its raw file) changes, and a change that leaves nothing to do starts no
// pass, so the pass's own renames never wake it again. A user who may not
// make photo-archive cards gets no listener.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Media/KAV_PhotoUploading.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace kav {

class KavWorker;
class TDirectoryWatch;
class TKavMetaData_Table;
class TL1DebugWindow;

inline const QString kKavCaptureOneIniName = QStringLiteral("CaptureOne.ini");
inline const QString kKavUploadScriptName = QStringLiteral("Opplasting.Kav_Settings");
inline const QString kKavCaptureNotAllowed =
    QStringLiteral("Du har ikke rett til å legge inn fotokort, så bilder fra fremkallingsmappen "
                   "overføres ikke.");

// The folders the files are looked for in: the user's config folder first,
// then the executable's.
QStringList KavCaptureSettingsFolders();

class TKavCaptureOne
{
public:
    // Folders to look in, in order; the first is where settings are saved.
    explicit TKavCaptureOne(QStringList Folders = KavCaptureSettingsFolders());

    // The ini file was found (decided on the first call only).
    bool IsIniFilePresent();
    // The ini file read, or the one that saving writes.
    QString GetIniFileName();
    QString GetCaptureOneFilename();
    QString GetRawPath();
    QString GetDevelopPath();
    QString GetTransferredPath();
    // The ini file is present and develop, transferred and raw folders are set.
    bool IsActive();
    void SetCaptureOneFilename(const QString &Value) { m_program = Value; }
    void SetDevelopPath(const QString &Value) { m_develop = Value; }
    void SetRawPath(const QString &Value) { m_raw = Value; }
    void SetTransferredPath(const QString &Value) { m_transferred = Value; }

    // The settings dialog; shown through the hook the window library sets.
    void ShowSettings();
    using SettingsDialogHook = std::function<void(TKavCaptureOne &)>;
    static void SetSettingsDialogHook(SettingsDialogHook Hook);

    // Starts the program in its own folder. A program that is not set, does
    // not exist or cannot be started is said in a message; when not set, the
    // settings dialog opens. True when it started.
    bool StartCaptureOne();
    // Writes the four keys to the user's config folder (whole or not at all).
    void SaveSettings();
    void LoadSettings();

    const QStringList &Folders() const { return m_folders; }

private:
    void ensureSettingsLoaded();

    QStringList m_folders;
    QString m_iniFile;
    bool m_iniTested = false;
    bool m_iniPresent = false;
    bool m_loaded = false;
    QString m_program, m_raw, m_develop, m_transferred;
};

// The process-wide instance (made on first use).
TKavCaptureOne &GetCaptureOne();

// The upload settings text of the capture, read once from the first folder
// that has it and checked by the settings reader. Raises (and keeps nothing)
// when the file is missing or refused.
QString GetXmlUploadScript(const QStringList &Folders = KavCaptureSettingsFolders());
// Forgets the text read (tests, and after the settings were changed).
void KavResetXmlUploadScript();

// ---------------------------------------------------------------------------
// The pass.

struct TKavCapturePassSettings
{
    QString RawPath;
    QString DevelopPath;
    QString TransferredPath;
    QString ProcessString;
    const TKavMetaData_Table *FotoarkTable = nullptr;
    int MediaTableId = 0;
    QString ObjectId;
    // How long a file's size and time must stay unchanged before it is taken.
    std::chrono::milliseconds Pause{1000};
    // Called with each file when its first look was taken, before the
    // pause (tests change the file there).
    std::function<void(const QString &File)> OnLooked;
    // Failed moves to the temporary name a pass may retry, all its files
    // together; when they are spent the pass gives up.
    int RetryBudget = 20;
    // Files that failed in an earlier pass, with how they looked then
    // (KavCaptureFileLook): such a file is left alone until it changes.
    QHash<QString, QString> FailedBefore;
    // Where the pass traces its steps; null: the program's trace.
    TL1DebugWindow *Trace = nullptr;
};

struct TKavCaptureReport
{
    QString File;
    QString Reason; // empty for a file taken
    qlonglong FotoarkId = 0;
    qlonglong MediaFileId = 0;
    QString Look; // a failed file: how it (and its raw file) looked afterwards
};

struct TKavCapturePassResult
{
    QList<TKavCaptureReport> Taken;
    QList<TKavCaptureReport> Failed;
    QStringList Waiting; // still being written, or left by a stop
};

// One pass over the develop folder on Services (a session of its own, held
// by the calling thread). Files left as ".kavtmp" by an interrupted pass are
// settled first, by the outcome the pass recorded for each: moved on when the
// card it made for that file was committed, else put back to be taken again.
// A stop ends the pass between files (and a file cut off is rolled back and
// put back).
TKavCapturePassResult KavRunCapturePass(const IKavDBServicesPtr &Services,
                                        const TKavCapturePassSettings &Settings,
                                        std::stop_token Token = {});

// How a developed file, its temporary name and its raw file look now (sizes
// and times): a failed file is tried again once this differs.
QString KavCaptureFileLook(const TKavCapturePassSettings &Settings, const QString &Developed);

// Whether a pass would find anything to do: a developed photo or a leftover
// temporary file that has not failed as it looks now.
bool KavCaptureHasWork(const TKavCapturePassSettings &Settings);

// ---------------------------------------------------------------------------
// The listener.

class TKavPhotoDevelopDirectoryListener : public QObject
{
    Q_OBJECT
public:
    // Every argument must be set (asserted); ViewerObject is the QObject of
    // the viewer (the listener never calls a viewer that has gone). Raises
    // the watch's error for a develop folder that does not exist, and
    // kKavCaptureNotAllowed when the user may not make photo-archive cards.
    TKavPhotoDevelopDirectoryListener(IKavPhotoUploading_ExternalObjectViewer *ObjectViewer,
                                      QObject *ViewerObject,
                                      IKavPhotoUploadingHandlerPtr UploadingHandler,
                                      const QString &ProcessString,
                                      const TKavMetaData_Table *FotoarkTable,
                                      const TKavMetaData_Table *MediaTable,
                                      IKavDBServicesPtr DBServices, TKavCaptureOne &Settings);
    ~TKavPhotoDevelopDirectoryListener() override;

    // The pause of each file's check (tests shorten it).
    void SetPause(std::chrono::milliseconds Pause) { m_pause = Pause; }
    bool PassRunning() const;
    int PassesRun() const { return m_passes; }
    // Files that failed and wait until they change, with how they looked.
    const QHash<QString, QString> &FailedFiles() const { return m_failed; }
    TDirectoryWatch &Watch() { return *m_watch; }

    // A change in the develop folder (the watch calls it; tests may too).
    void DevelopDirectoryChanged();

signals:
    // A photo that stayed behind, or the transfers stopping (File empty).
    void problem(const QString &File, const QString &Reason);
    // A pass ended; Taken photos were transferred.
    void passFinished(int Taken, int Failed);

private:
    TKavCapturePassSettings passSettings(const QString &objectId) const;
    void startPass(const QString &objectId);
    void passDone(const QString &objectId, const TKavCapturePassResult &result);
    void refreshWhenIdle(const QString &objectId);
    void releasePassServices();

    IKavPhotoUploading_ExternalObjectViewer *m_viewer;
    QPointer<QObject> m_viewerObject;
    IKavPhotoUploadingHandlerPtr m_uploadingHandler;
    QString m_processString;
    const TKavMetaData_Table *m_fotoarkTable;
    const TKavMetaData_Table *m_mediaTable;
    IKavDBServicesPtr m_dbServices;
    QString m_raw, m_develop, m_transferred;
    std::chrono::milliseconds m_pause{1000};
    std::unique_ptr<TDirectoryWatch> m_watch;
    std::unique_ptr<KavWorker> m_worker;
    IKavDBServicesPtr m_passServices; // made for the first pass, kept for the later ones
    bool m_again = false;
    int m_passes = 0;
    QHash<QString, QString> m_failed;
};

} // namespace kav
