#pragma once

// Photo upload through the database. The uploader makes a new media file,
// writes the photo's bytes in blocks into a new server file (a large object
// written by the media-file package, in the upload's transaction), connects
// the file, loads the image for the photo record and stores a stamp-size JPEG
// of it. Everything of one upload is one unit: a failure rolls back to a
// savepoint taken first, so nothing of it is left and nothing of the caller's
// earlier work is lost.

#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Media/KAV_PhotoUploading.h"

#include <QFile>
#include <QIODevice>

#include <memory>

namespace kav {

class TKavMetaData_Table;

// The size of the blocks a file travels in.
inline constexpr qint64 kKavUploadBlockSize = 1024 * 1024;

class TKavMediaFileUploadedArgs : public IKavMediaFileUploadedArgs
{
public:
    // DBServices must be set (asserted).
    TKavMediaFileUploadedArgs(IKavDBServicesPtr DBServices, QString PhotoRecordId,
                              IKAVFilenamePtr FileName, qlonglong MediaFileId,
                              QString ProcessString);

    IKavDBServicesPtr GetDBServices() const override { return m_dbServices; }
    QString GetPhotoRecordId() const override { return m_photoRecordId; }
    IKAVFilenamePtr GetFilename() const override { return m_fileName; }
    qlonglong GetMediaFileId() const override { return m_mediaFileId; }
    QString GetProcessString() const override { return m_processString; }

private:
    IKavDBServicesPtr m_dbServices;
    QString m_photoRecordId;
    IKAVFilenamePtr m_fileName;
    qlonglong m_mediaFileId;
    QString m_processString;
};

class TKavPhotoUploader
{
public:
    // Table (the photo records' table: its id and schema) must be set
    // (asserted) and outlive the uploader; the handler may be null.
    TKavPhotoUploader(IKavPhotoUploadingHandlerPtr UploadingHandler,
                      IKavOracleDBServicesPtr DBServices, const TKavMetaData_Table *Table);
    virtual ~TKavPhotoUploader();
    TKavPhotoUploader(const TKavPhotoUploader &) = delete;
    TKavPhotoUploader &operator=(const TKavPhotoUploader &) = delete;

    // Uploads the stream as a new media file of the photo record; answers the
    // media file's id. The photo-record id must be an integer (checked before
    // anything is written). With Commit the services commit at the end;
    // otherwise the caller owns the transaction. A failure leaves nothing of
    // this upload and raises.
    virtual qlonglong UploadStream(QIODevice &Stream, const IKAVFilenamePtr &FileName,
                                   const QString &PhotoRecordId, const QString &ProcessString,
                                   bool Commit);
    // FileName must be set (asserted); the file is opened for reading.
    virtual qlonglong UploadFile(const IKAVFilenamePtr &FileName, const QString &PhotoRecordId,
                                 const QString &ProcessString, bool Commit);
    // Writes the content of an existing, empty media file.
    virtual void UploadContent(QIODevice &Stream, const IKAVFilenamePtr &FileName,
                               qlonglong &MediaFileId);

    // Creates the photo record through the handler and uploads into it; the
    // record, the media file and the load are committed together.
    void UploadStream_ToNewPhotoRecord(QIODevice &Stream, const IKAVFilenamePtr &FileName,
                                       const QString &ProcessString, QString &PhotoRecordId);
    void UploadFile_ToNewPhotoRecord(const IKAVFilenamePtr &FileName, const QString &ProcessString,
                                     QString &PhotoRecordId);

    // One call of the server's image load.
    void LoadImage(qlonglong MediaFileId, const QString &Schema, qlonglong RowId, qlonglong TableId,
                   const QString &ProcessString, const IKAVFilenamePtr &FileName);

    // The stamp image of a picture: a JPEG that fits in kStampSize, read
    // scaled (never decoded whole); empty when Qt cannot read the stream as
    // a picture.
    static constexpr int kStampSize = 160;
    static QByteArray MakeStamp(QIODevice &Stream);

    TMediaFileUtilities &MediaFileUtilities() { return *m_mediaFileUtilities; }

private:
    IKavPhotoUploadingHandlerPtr m_uploadingHandler;
    std::unique_ptr<TMediaFileUtilities> m_mediaFileUtilities;
    const TKavMetaData_Table *m_table;
    IKavOracleDBServicesPtr m_dbServices;
};

// The base of upload handlers that call a server package: the subclass makes
// its package wrapper (CreatePackage) and, at the start of each handler
// operation, gives it the caller's session (ConnectPackage), so one handler
// serves any session that calls it.
class TKavPhotoUploadingHandler
{
public:
    TKavPhotoUploadingHandler() = default;
    virtual ~TKavPhotoUploadingHandler() = default;
    TKavPhotoUploadingHandler(const TKavPhotoUploadingHandler &) = delete;
    TKavPhotoUploadingHandler &operator=(const TKavPhotoUploadingHandler &) = delete;

protected:
    virtual std::unique_ptr<TKavServerPackage> CreatePackage() = 0;
    // Services must be set (asserted); the package is made on first use.
    void ConnectPackage(const IKavDBServicesPtr &DBServices);
    TKavServerPackage &Package();

private:
    std::unique_ptr<TKavServerPackage> m_package;
};

// Writes the whole stream (from its start) into the server file, in blocks.
void WriteStreamToServerFile(const IKavDBServicesPtr &DBServices, QIODevice &Stream,
                             const QString &ServerFileName);
void WriteFileToServerFile(const IKavDBServicesPtr &DBServices, const QString &FileName,
                           const QString &ServerFileName);
// An uploader without a handler; FileName empty uploads without a name.
qlonglong UploadStreamToNewMediaFile(QIODevice &Stream, const QString &FileName,
                                     const IKavOracleDBServicesPtr &DBServices,
                                     const TKavMetaData_Table *Table, const QString &PhotoRecordId,
                                     const QString &ProcessString, bool Commit);
qlonglong UploadFileToNewMediaFile(const QString &FileName,
                                   const IKavOracleDBServicesPtr &DBServices,
                                   const TKavMetaData_Table *Table, const QString &PhotoRecordId,
                                   const QString &ProcessString, bool Commit);
// The file opened for reading; raises EKavError with the reason when it cannot be.
std::unique_ptr<QFile> OpenFileForReading(const QString &FileName);

} // namespace kav
