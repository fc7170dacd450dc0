#pragma once

// What the batch photo import window does, without the window: its two
// settings objects (group 1 digital, group 2 analog), the settings files,
// the person search and "Ny Person", the upload loop and the records made
// without files. The window moves values between its controls and these
// objects and shows what the loop reports.
//
// The upload loop takes the memo's lines in order (blank lines are no
// files). Each file is one unit that commits on its own; a file that fails
// ends the batch and stays, with its reason, together with the files after
// it, so taking the remaining lines again resumes the batch. A stop is
// honoured before the next block of the current file is written: the file's
// savepoint takes back what was written of it.

#include "Lib/Media/KAV_PhotoUploading.h"
#include "Lib/Media/U_BildeInnlegging.h"

#include <QStringList>

#include <memory>

namespace kav {

class TKavMetaData_Table;
class TKavPhotoUploader;
class TMediaFileUtilities;

// What the loop tells about its progress; it asks StopRequested between
// blocks and between files.
class IKavImportProgress
{
public:
    virtual ~IKavImportProgress() = default;
    // File Index (0-based) of Count starts; Size in bytes.
    virtual void FileStarted(int Index, int Count, const QString &FileName, qint64 Size) = 0;
    virtual void BytesSent(qint64 Done, qint64 Size) = 0;
    virtual bool StopRequested() = 0;
};

struct TKavImportResult
{
    QStringList Done;   // committed, in order
    QString FailedFile; // empty when none failed
    QString FailedReason;
    QStringList Left; // not taken: after a failure or a stop (the stopped file first)
    bool Stopped = false;
    int NewRecords = 0;
    int ExistingRecords = 0;

    // The lines that stay in the memo: the failed file, then those left.
    QStringList Remaining() const;
    // "Lagt inn: n, feilet: n, gjenstår: n" and the failure's reason.
    QString Summary() const;
};

class TBildeInnleggingLogikk
{
public:
    // DBServices (with the Oracle services), Table and UploadingHandler must
    // be set (asserted); PhotoRecordId empty: each photo gets a record.
    TBildeInnleggingLogikk(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table,
                           QString PhotoRecordId, IKavPhotoUploadingHandlerPtr UploadingHandler);
    ~TBildeInnleggingLogikk();
    TBildeInnleggingLogikk(const TBildeInnleggingLogikk &) = delete;
    TBildeInnleggingLogikk &operator=(const TBildeInnleggingLogikk &) = delete;

    // Group 1 (always digital) and group 2 (always analog).
    TFotoOppsettDataObjekt &Digital() { return *m_digital; }
    TFotoOppsettDataObjekt &Analog() { return *m_analog; }
    const QString &PhotoRecordId() const { return m_photoRecordId; }
    int PersonUniverse() const { return m_personUniverse; }
    const IKavDBServicesPtr &DBServices() const { return m_dbServices; }

    // The settings as the process string (sets the digital copy flag when
    // the analog side has values).
    QString GetFormDataXML();
    // Written whole or not at all (the old file stays on failure).
    void SaveFormDataToFile(const QString &FileName);
    // A text the reader refuses changes nothing and raises its message.
    void LoadFormDataFromXML(const QString &Text);
    void LoadFormDataFromFile(const QString &FileName);

    // The memo's lines that name files (trimmed, blank lines left out).
    static QStringList FileLines(const QStringList &Lines);

    // The upload ("Legg inn bilder!"). May ask whether to load onto existing
    // records; Avbryt there is the silent abort.
    TKavImportResult Import(const QStringList &Lines, IKavImportProgress *Progress = nullptr);
    // Records and empty images without files: one per file line, or Count
    // (a text that must be an integer) when there are no lines. Nothing is
    // committed, and all are made or none: a failure part-way takes back
    // what the batch wrote (to its savepoint) and keeps the caller's earlier
    // work. Answers how many were made.
    int CreateWithoutFiles(const QStringList &Lines, const QString &Count);
    // The savepoint the batch without files runs under; released after it.
    static inline const QString kWithoutFilesSavepoint = QStringLiteral("kav_foto_uten_filer");

    // The person search of the universe; SearchText empty lists all.
    SqlStatement PersonQuery(const QString &SearchText) const;
    // A new person of the universe; its id.
    qlonglong AddPerson(const QString &Name);

    // The lists of the window's combo boxes.
    QStringList RecordingDevices(int Kind);
    QStringList FilmFormats(bool ReflexCopy);
    QStringList BaseMaterials();
    // The roles of the recording process: name and id.
    KavStringsWithObjects Roles();

private:
    QString firstFileOnExistingRecord(const QStringList &files);

    IKavDBServicesPtr m_dbServices;
    IKavOracleDBServicesPtr m_oracleServices;
    TKavMetaData_Table *m_table;
    QString m_photoRecordId;
    IKavPhotoUploadingHandlerPtr m_uploadingHandler;
    int m_personUniverse = 0;
    std::unique_ptr<TKavPhotoUploader> m_uploader;
    std::unique_ptr<TMediaFileUtilities> m_mediaFileUtilities;
    std::unique_ptr<TFotoOppsettDataObjekt> m_digital;
    std::unique_ptr<TFotoOppsettDataObjekt> m_analog;
};

} // namespace kav
