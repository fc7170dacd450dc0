/*
 * Uploads a client stream as a media file tied to a photo record. Inside a named savepoint,
 * TKavPhotoUploader makes an empty media-file row and writes the stream block by block to a server
 * file. It then gives the row an empty image linked to that file, loads the image for the record's
 * table and row, stores a JPEG thumbnail when the stream can be read again, and finally tells the
 * handler. Commit decides whether the transaction is committed. The _ToNewPhotoRecord variants
 * first let the handler create the record and then always commit; the file variants open the file
 * and pass it to the stream ones.
 */
#include "Lib/Media/KAV_PhotoUploading_Imp.h"

#include "Lib/Foundation/KAV_Basis_Imp.h"
#include "Lib/Media/KAV_Oracle_OrdImage.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace kav {

namespace {
// When UploadStream_ToNewPhotoRecord runs, the upload savepoint is taken inside the new-record
// one.
const QString kUploadSavepoint = QStringLiteral("kav_foto_opplasting");
const QString kNewRecordSavepoint = QStringLiteral("kav_foto_nytt_kort");
} // namespace

// ---------------------------------------------------------------------------

TKavMediaFileUploadedArgs::TKavMediaFileUploadedArgs(IKavDBServicesPtr DBServices,
                                                     QString PhotoRecordId,
                                                     IKAVFilenamePtr FileName,
                                                     qlonglong MediaFileId, QString ProcessString)
    : m_dbServices(std::move(DBServices)), m_photoRecordId(std::move(PhotoRecordId)),
      m_fileName(std::move(FileName)), m_mediaFileId(MediaFileId),
      m_processString(std::move(ProcessString))
{
    KAV_ASSERT(m_dbServices,
               QStringLiteral("TKavMediaFileUploadedArgs: mangler databasetjenester"));
}

// ---------------------------------------------------------------------------

TKavPhotoUploader::TKavPhotoUploader(IKavPhotoUploadingHandlerPtr UploadingHandler,
                                     IKavOracleDBServicesPtr DBServices,
                                     const TKavMetaData_Table *Table)
    : m_uploadingHandler(std::move(UploadingHandler)), m_table(Table),
      m_dbServices(std::move(DBServices))
{
    KAV_ASSERT(m_table, QStringLiteral("TKavPhotoUploader: mangler tabell"));
    // The utilities use the uploader's services; the upload methods assert that they exist.
    m_mediaFileUtilities = std::make_unique<TMediaFileUtilities>(m_dbServices);
}

TKavPhotoUploader::~TKavPhotoUploader() = default;

qlonglong TKavPhotoUploader::UploadStream(QIODevice &Stream, const IKAVFilenamePtr &FileName,
                                          const QString &PhotoRecordId,
                                          const QString &ProcessString, bool Commit)
{
    KAV_ASSERT(m_dbServices && m_table, QStringLiteral("TKavPhotoUploader.UploadStream"));
    KAV_ASSERT(Stream.isOpen() && Stream.isReadable(),
               QStringLiteral("TKavPhotoUploader.UploadStream: strømmen er ikke åpen"));
    // The record's id is checked before anything is written.
    bool isInteger = false;
    // The id is trimmed, so " 42 " gives row 42, while "4a" or an empty id throws before any
    // statement runs.
    const qlonglong rowId = PhotoRecordId.trimmed().toLongLong(&isInteger);
    if (!isInteger)
        throw EKavError(
            QStringLiteral("Fotopostens ID er ikke et heltall: '%1'").arg(PhotoRecordId));
    // Held until the function returns, across the savepoint and the commit.
    TKavWait wait = TKavWaitManager::CreateWait();
    KAV_ASSERT(m_mediaFileUtilities, QStringLiteral("TKavPhotoUploader: mangler mediafilpakken"));

    // The lambda's return becomes mediaFileId; if KavWithSavepoint throws, the commit below is not
    // reached.
    const qlonglong mediaFileId = KavWithSavepoint(*m_dbServices, kUploadSavepoint, [&] {
        const QVariant newId = m_mediaFileUtilities->NEW_EMPTY_EXTERNAL_MEDIAFILE();
        // A non-numeric answer converts to 0, which UploadContent's assert rejects.
        qlonglong id = newId.toLongLong();
        UploadContent(Stream, FileName, id);
        LoadImage(id, m_table->Schema(), rowId, m_table->TableID(), ProcessString, FileName);
        // MakeStamp reads the stream again from the start; an empty result (sequential stream,
        // unreadable or unsaved image) stores no thumbnail.
        const QByteArray stamp = MakeStamp(Stream);
        if (!stamp.isEmpty())
            m_mediaFileUtilities->SET_FRIMERKEBILDE(id, stamp);
        // The handler is told last, still inside the savepoint, with the record id as the caller
        // gave it (untrimmed).
        if (m_uploadingHandler)
            m_uploadingHandler->MediaFileUploaded(std::make_shared<TKavMediaFileUploadedArgs>(
                m_dbServices, PhotoRecordId, FileName, id, ProcessString));
        return id;
    });
    // With Commit false the caller owns the transaction, as UploadStream_ToNewPhotoRecord does.
    if (Commit)
        m_dbServices->Commit();
    return mediaFileId;
}

qlonglong TKavPhotoUploader::UploadFile(const IKAVFilenamePtr &FileName,
                                        const QString &PhotoRecordId, const QString &ProcessString,
                                        bool Commit)
{
    KAV_ASSERT(FileName, QStringLiteral("TKavPhotoUploader.UploadFile: mangler filnavn"));
    // The QFile stays open through the upload and is closed when the unique_ptr goes out of scope.
    std::unique_ptr<QFile> file = OpenFileForReading(FileName->GetName());
    return UploadStream(*file, FileName, PhotoRecordId, ProcessString, Commit);
}

void TKavPhotoUploader::UploadContent(QIODevice &Stream, const IKAVFilenamePtr & /*FileName*/,
                                      qlonglong &MediaFileId)
{
    // MediaFileId is taken by reference but not changed here.
    KAV_ASSERT(MediaFileId != 0 && m_dbServices && m_table && m_mediaFileUtilities,
               QStringLiteral("TKavPhotoUploader.UploadContent"));
    // Format 1 always, as for raw files from the develop folder.
    const QString serverFile =
        m_mediaFileUtilities->GET_DEST_PATH(1, m_table->TableID()).toString();
    // The bytes reach the server path first; only then does the media row get an empty image and a
    // link to that path.
    WriteStreamToServerFile(m_dbServices, Stream, serverFile);
    // This temporary accessor leaves an image that is already present as it is.
    TKavOracleOrdImage(m_dbServices, QStringLiteral("BILDE"), QStringLiteral("MEDIAFIL_ID"),
                       QStringLiteral("KAV_FELLES.MEDIA_FIL"))
        .InitEmptyImage(MediaFileId);
    m_mediaFileUtilities->CONNECT_MEDIA_FIL_TO_FILENAME(MediaFileId, serverFile);
}

void TKavPhotoUploader::LoadImage(qlonglong MediaFileId, const QString &Schema, qlonglong RowId,
                                  qlonglong TableId, const QString &ProcessString,
                                  const IKAVFilenamePtr &FileName)
{
    // A null FileName (a stream without a name) is passed as an empty name.
    m_mediaFileUtilities->LOADIMAGE(MediaFileId, Schema, RowId, TableId, ProcessString,
                                    FileName ? FileName->GetName() : QString());
}

void TKavPhotoUploader::UploadStream_ToNewPhotoRecord(QIODevice &Stream,
                                                      const IKAVFilenamePtr &FileName,
                                                      const QString &ProcessString,
                                                      QString &PhotoRecordId)
{
    if (!m_uploadingHandler)
        KavRaiseInternalError(QStringLiteral(
            "TKavPhotoUploader.UploadStream_ToNewPhotoRecord krever at fUploadingHandler<>nil"));
    QString id;
    // UploadStream runs with Commit false, so the one commit below covers both the new record and
    // its upload.
    KavWithSavepoint(*m_dbServices, kNewRecordSavepoint, [&] {
        m_uploadingHandler->CreatePhotoRecord(m_dbServices, FileName, id);
        KAV_ASSERT(!id.isEmpty(), QStringLiteral("CreatePhotoRecord ga ingen ID"));
        UploadStream(Stream, FileName, id, ProcessString, false);
    });
    m_dbServices->Commit();
    // The out parameter is set only after the commit; when an exception is thrown, the caller's
    // value is unchanged.
    PhotoRecordId = id;
}

void TKavPhotoUploader::UploadFile_ToNewPhotoRecord(const IKAVFilenamePtr &FileName,
                                                    const QString &ProcessString,
                                                    QString &PhotoRecordId)
{
    KAV_ASSERT(FileName,
               QStringLiteral("TKavPhotoUploader.UploadFile_ToNewPhotoRecord: mangler filnavn"));
    std::unique_ptr<QFile> file = OpenFileForReading(FileName->GetName());
    UploadStream_ToNewPhotoRecord(*file, FileName, ProcessString, PhotoRecordId);
}

QByteArray TKavPhotoUploader::MakeStamp(QIODevice &Stream)
{
    // A sequential stream was consumed by the upload and cannot be rewound, so it gets no
    // thumbnail.
    if (Stream.isSequential() || !Stream.seek(0))
        return {};
    QImageReader reader(&Stream);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    // Large images are decoded already scaled, keeping their shape: with a limit of S, a 4000×3000
    // image decodes as S×3S/4.
    if (size.isValid() && (size.width() > kStampSize || size.height() > kStampSize))
        reader.setScaledSize(size.scaled(kStampSize, kStampSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A second check covers readers that ignored the scaled size or reported no size.
    if (image.width() > kStampSize || image.height() > kStampSize)
        image = image.scaled(kStampSize, kStampSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The image is converted to RGB32 before it is saved as JPEG at quality 80; a failed save
    // gives no thumbnail.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 80))
        return {};
    return jpeg;
}

// ---------------------------------------------------------------------------

void TKavPhotoUploadingHandler::ConnectPackage(const IKavDBServicesPtr &DBServices)
{
    KAV_ASSERT(
        DBServices,
        QStringLiteral("TKavPhotoUploadingHandler.ConnectPackage: mangler databasetjenester"));
    // The package is created on first use and then bound to these services.
    Package().SetDBServices(DBServices);
}

TKavServerPackage &TKavPhotoUploadingHandler::Package()
{
    // CreatePackage runs once; the assert catches it returning null.
    if (!m_package)
        m_package = CreatePackage();
    KAV_ASSERT(m_package, QStringLiteral("TKavPhotoUploadingHandler: mangler pakke"));
    return *m_package;
}

// ---------------------------------------------------------------------------

void WriteStreamToServerFile(const IKavDBServicesPtr &DBServices, QIODevice &Stream,
                             const QString &ServerFileName)
{
    KAV_ASSERT(DBServices, QStringLiteral("WriteStreamToServerFile: mangler databasetjenester"));
    // A seekable stream is rewound, so all of its content is sent even after an earlier read; a
    // sequential stream is sent from where it stands.
    if (!Stream.isSequential() && !Stream.seek(0))
        throw EKavError(QStringLiteral("Klarte ikke lese fila: ") + Stream.errorString());
    TMediaFileUtilities package(DBServices);
    QByteArray block;
    qint64 offset = 0;
    // With block size B and a file of 2.5B, blocks are written at offsets 0, B and 2B (the last of
    // 0.5B), and atEnd then stops the loop; an empty file writes one empty block at 0 and stops on
    // the zero read.
    for (;;) {
        block.resize(kKavUploadBlockSize);
        const qint64 n = Stream.read(block.data(), kKavUploadBlockSize);
        if (n < 0)
            throw EKavError(QStringLiteral("Klarte ikke lese fila: ") + Stream.errorString());
        block.resize(n);
        // An empty stream is still sent: one empty block.
        if (n > 0 || offset == 0)
            package.WRITE_TO_FILE(block, ServerFileName, offset);
        offset += n;
        // A sequential stream stops only on a zero read; a seekable one also stops at atEnd, which
        // saves a final empty read.
        if (n == 0 || (Stream.isSequential() ? false : Stream.atEnd()))
            break;
    }
}

void WriteFileToServerFile(const IKavDBServicesPtr &DBServices, const QString &FileName,
                           const QString &ServerFileName)
{
    std::unique_ptr<QFile> file = OpenFileForReading(FileName);
    WriteStreamToServerFile(DBServices, *file, ServerFileName);
}

qlonglong UploadStreamToNewMediaFile(QIODevice &Stream, const QString &FileName,
                                     const IKavOracleDBServicesPtr &DBServices,
                                     const TKavMetaData_Table *Table, const QString &PhotoRecordId,
                                     const QString &ProcessString, bool Commit)
{
    // There is no handler here: nobody is told of the upload.
    TKavPhotoUploader uploader(nullptr, DBServices, Table);
    // An empty name becomes a null pointer, which LoadImage sends as an empty name and the
    // uploaded-args report as null.
    const IKAVFilenamePtr name =
        FileName.isEmpty() ? nullptr : std::make_shared<TKAVFilename>(FileName);
    return uploader.UploadStream(Stream, name, PhotoRecordId, ProcessString, Commit);
}

qlonglong UploadFileToNewMediaFile(const QString &FileName,
                                   const IKavOracleDBServicesPtr &DBServices,
                                   const TKavMetaData_Table *Table, const QString &PhotoRecordId,
                                   const QString &ProcessString, bool Commit)
{
    std::unique_ptr<QFile> file = OpenFileForReading(FileName);
    return UploadStreamToNewMediaFile(*file, FileName, DBServices, Table, PhotoRecordId,
                                      ProcessString, Commit);
}

std::unique_ptr<QFile> OpenFileForReading(const QString &FileName)
{
    auto file = std::make_unique<QFile>(FileName);
    // A failed open throws with the file name and Qt's reason, before any statement runs.
    if (!file->open(QIODevice::ReadOnly))
        throw EKavError(
            QStringLiteral("Klarte ikke åpne fila %1: %2").arg(FileName, file->errorString()));
    return file;
}

} // namespace kav
