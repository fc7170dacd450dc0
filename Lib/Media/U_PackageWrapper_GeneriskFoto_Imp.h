#pragma once

// The photo package of any collection schema with photo-archive cards. The
// schema names its package once (get_photo_package_name()); routine R of
// package P in schema S is the server routine S.P__R, reached only through
// ServerCall. A name the schema answers in capitals is the folded name (as an
// unquoted name would be); one with small letters is used exactly as given.
//
// The upload-handler operations run on the services their caller gives (the
// card is made on the same session as its media file); the card operations
// run on the services given to the constructor.

#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Lib/Media/U_PackageWrapper_GeneriskFoto.h"

namespace kav {

class TKavMetaData_Table;

class TFotoPakkeWrapper : public TKavPhotoUploadingHandler,
                          public IKavPhotoUploadingHandler,
                          public IKavGeneriskFotoPakke
{
public:
    // Both must be set (asserted); the table must outlive the wrapper. Raises
    // "Metoden GET_PHOTO_PACKAGE_NAME må implementeres i skjemaet: " + schema
    // when the schema answers no name, or one that is no identifier.
    TFotoPakkeWrapper(IKavDBServicesPtr DBServices, const TKavMetaData_Table *FotoarkTable);
    ~TFotoPakkeWrapper() override;

    const QString &PackageName() const { return m_packageName; }
    // The server routine (not quoted) of the package's routine R.
    QString RoutineName(const QString &Routine) const;

    // IKavPhotoUploadingHandler
    void MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &Args) override;
    void CreatePhotoRecord(const IKavDBServicesPtr &DBServices, const IKAVFilenamePtr &FileName,
                           QString &PhotoRecordId) override;
    void FindPhotoRecordByFileName(const IKavDBServicesPtr &DBServices,
                                   const IKAVFilenamePtr &FileName, QString &PhotoRecordId,
                                   int &Count) override;

    // IKavGeneriskFotoPakke
    void Commit() override;
    void LinkMediaGroup(qlonglong RowId, qlonglong MediaGruppeEnhetsId) override;
    void MergeArchiveCards(qlonglong FromCard, qlonglong ToCard) override;
    void DeleteArchiveCard(qlonglong FotoarkId) override;
    void GetArchiveCardHtml(qlonglong FotoarkId, QString &Html) override;

protected:
    std::unique_ptr<TKavServerPackage> CreatePackage() override;

private:
    ServerCall callOf(const QString &Routine) const;

    IKavDBServicesPtr m_dbServices;
    const TKavMetaData_Table *m_table;
    QString m_schema; // as the table names it
    QString m_packageName;
    std::unique_ptr<TKavServerPackage> m_cardPackage; // on the constructor's services
    std::unique_ptr<TMediaFileUtilities> m_mediaFileUtilities;
};

} // namespace kav
