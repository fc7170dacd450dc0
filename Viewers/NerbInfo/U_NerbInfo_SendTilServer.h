#pragma once

// The upload handler of the photo-card schemas: new cards for new photos,
// cards found by a photo's file name, and finished uploads reported to the
// card, all through the card package of the session the caller passes.

#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Viewers/NerbInfo/U_Package_FotoKortPakke.h"

namespace kav {

class TKavPhotoUploadingHandler_NERBInfo : public TKavPhotoUploadingHandler,
                                           public IKavPhotoUploadingHandler
{
public:
    void MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &Args) override;
    void CreatePhotoRecord(const IKavDBServicesPtr &DBServices, const IKAVFilenamePtr &FileName,
                           QString &PhotoRecordId) override;
    void FindPhotoRecordByFileName(const IKavDBServicesPtr &DBServices,
                                   const IKAVFilenamePtr &FileName, QString &PhotoRecordId,
                                   int &Count) override;

protected:
    std::unique_ptr<TKavServerPackage> CreatePackage() override;

private:
    TFotoKortPakke &FotoKortPakke();
};

} // namespace kav
