/*
 * Turns photo-upload events into calls on the photo-card package. Each public method first passes
 * the caller's database services to ConnectPackage, then reaches the package through
 * FotoKortPakke. FotoKortPakke asserts that the package made by CreatePackage is a TFotoKortPakke.
 * Card ids cross the boundary as text: a numeric server value becomes its decimal string, and a
 * null one becomes an empty string.
 */
#include "Viewers/NerbInfo/U_NerbInfo_SendTilServer.h"

#include "Platform/KavExceptions.h"

namespace kav {

namespace {
// A null file-name pointer gives an empty string, so the server receives an empty name rather than
// the call failing here.
QString fileNameOf(const IKAVFilenamePtr &FileName)
{
    return FileName ? FileName->GetFileName() : QString();
}

QString idText(const QVariant &Id)
{
    // The id is read as a 64-bit integer, so a server value of 42 comes back as "42"; a null id,
    // such as when no card was found or made, gives "".
    return Id.isNull() ? QString() : QString::number(Id.toLongLong());
}
} // namespace

std::unique_ptr<TKavServerPackage> TKavPhotoUploadingHandler_NERBInfo::CreatePackage()
{
    return std::make_unique<TFotoKortPakke>();
}

TFotoKortPakke &TKavPhotoUploadingHandler_NERBInfo::FotoKortPakke()
{
    auto *package = dynamic_cast<TFotoKortPakke *>(&Package());
    KAV_ASSERT(package, QStringLiteral("TKavPhotoUploadingHandler_NERBInfo: feil pakkeklasse"));
    return *package;
}

void TKavPhotoUploadingHandler_NERBInfo::MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &Args)
{
    KAV_ASSERT(Args, QStringLiteral("TKavPhotoUploadingHandler_NERBInfo: mangler argumenter"));
    // The card id is checked before anything reaches the server.
    bool isInteger = false;
    // Surrounding spaces are trimmed first, so " 17 " parses to 17, while "17a" or "" sets
    // isInteger to false and raises before the package is touched.
    const qlonglong card = Args->GetPhotoRecordId().trimmed().toLongLong(&isInteger);
    if (!isInteger)
        throw EKavError(
            QStringLiteral("'%1' er ikke et gyldig heltall").arg(Args->GetPhotoRecordId()));
    // ConnectPackage with this call's services comes before FotoKortPakke(), so the package call
    // runs against the caller's session.
    ConnectPackage(Args->GetDBServices());
    FotoKortPakke().MEDIAFIL_LAGT_TIL_KORT(Args->GetMediaFileId(), card,
                                           fileNameOf(Args->GetFilename()));
}

void TKavPhotoUploadingHandler_NERBInfo::CreatePhotoRecord(const IKavDBServicesPtr &DBServices,
                                                           const IKAVFilenamePtr &FileName,
                                                           QString &PhotoRecordId)
{
    KAV_ASSERT(DBServices,
               QStringLiteral("TKavPhotoUploadingHandler_NERBInfo: mangler databasetjenester"));
    ConnectPackage(DBServices);
    QVariant id;
    // The id starts as a null QVariant and is filled from the routine's out value.
    FotoKortPakke().NEW_EMPTY_KORT(id, fileNameOf(FileName));
    PhotoRecordId = idText(id);
}

void TKavPhotoUploadingHandler_NERBInfo::FindPhotoRecordByFileName(
    const IKavDBServicesPtr &DBServices, const IKAVFilenamePtr &FileName, QString &PhotoRecordId,
    int &Count)
{
    ConnectPackage(DBServices);
    QVariant count;
    PhotoRecordId = idText(FotoKortPakke().FINN_KORT_MED_FILNAVN(fileNameOf(FileName), count));
    // A null count from the server converts to 0 through toInt.
    Count = count.toInt();
}

} // namespace kav
