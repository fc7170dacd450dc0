#pragma once

// The contracts through which the media code meets the viewers: the
// photo-record side of an upload (IKavPhotoUploadingHandler), what a viewer
// that owns media frames offers them (IKavPhotoUploading_ExternalObjectViewer)
// and what a handler is told after an upload (IKavMediaFileUploadedArgs).
//
// Handlers and arguments are held by std::shared_ptr. A viewer is a Qt-owned
// frame: hold it without ownership (KavPhotoUploadingViewerRef in the _ui
// library keeps a QPointer to the frame), never delete it through this
// interface.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"

#include <QString>

#include <memory>

namespace kav {

using IKAVFilenamePtr = std::shared_ptr<IKAVFilename>;

class IKavMediaFileUploadedArgs
{
public:
    virtual ~IKavMediaFileUploadedArgs() = default;
    // The services the upload ran on.
    virtual IKavDBServicesPtr GetDBServices() const = 0;
    virtual QString GetPhotoRecordId() const = 0;
    // The client file; null when the upload came from a stream without a name.
    virtual IKAVFilenamePtr GetFilename() const = 0;
    virtual qlonglong GetMediaFileId() const = 0;
    virtual QString GetProcessString() const = 0;
};

using IKavMediaFileUploadedArgsPtr = std::shared_ptr<IKavMediaFileUploadedArgs>;

class IKavPhotoUploadingHandler
{
public:
    virtual ~IKavPhotoUploadingHandler() = default;
    // Told after a media file was uploaded and loaded for a photo record.
    virtual void MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &Args) = 0;
    // A new, empty photo record for the file, on the given services; its id
    // (never empty).
    virtual void CreatePhotoRecord(const IKavDBServicesPtr &DBServices,
                                   const IKAVFilenamePtr &FileName, QString &PhotoRecordId) = 0;
    // The photo record whose file name matches, and how many match.
    virtual void FindPhotoRecordByFileName(const IKavDBServicesPtr &DBServices,
                                           const IKAVFilenamePtr &FileName, QString &PhotoRecordId,
                                           int &Count) = 0;
};

using IKavPhotoUploadingHandlerPtr = std::shared_ptr<IKavPhotoUploadingHandler>;

class IKavPhotoUploading_ExternalObjectViewer
{
public:
    // Reloads the object shown (after photos were linked or imported).
    virtual void RefreshObject() = 0;
    virtual bool HasCurrentObject() = 0;
    // Empty when no object is shown.
    virtual QString GetCurrentObjectId() = 0;
    // Saves the viewer's pending edits before photos are attached.
    virtual void SaveObject() = 0;

protected:
    // Frames are owned by their Qt parents, never through this interface.
    ~IKavPhotoUploading_ExternalObjectViewer() = default;
};

} // namespace kav
