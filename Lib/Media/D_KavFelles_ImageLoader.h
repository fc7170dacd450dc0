#pragma once

// Reads the photo of a media file from the server: the image's own content,
// or the server file it refers to when it has a source. The content is a
// large object read in blocks, so a large photo never travels as one value.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kav {

// True when the image has no external source (its content is its own).
bool IsImageContentLocal(const IKavDBServicesPtr &DBServices, qint64 MediaFileId);

// The media file's content into Bytes (replacing what it held). True when
// content was read; false for a media file without content. Server errors
// pass to the caller. DBServices asserted.
bool LoadMediaFileToStream(const IKavDBServicesPtr &DBServices, qint64 MediaFileId,
                           QByteArray &Bytes);

// As above, but any failure gives false, with the reason in Error when given
// (a file without content gets a reason of its own).
bool TryLoadMediaFileToStream(const IKavDBServicesPtr &DBServices, qint64 MediaFileId,
                              QByteArray &Bytes, QString *Error = nullptr);

// The media file's photo decoded into Image, in the format its content has
// (JPEG, PNG, TIFF, ...). True when loaded; false for a media file without
// content. Content that is no picture raises EKavError with the reason.
bool LoadMediaFileToImage(const IKavDBServicesPtr &DBServices, qint64 MediaFileId, QImage &Image);

// Draws Graphic centred on Bitmap (offsets truncated toward zero), after
// filling it with the window colour when Clear.
void CenterGraphicOnBitmap(QImage &Bitmap, const QImage &Graphic, bool Clear);

// The block size the content is read in (bytes).
inline constexpr int kKavImageLoaderBlock = 256 * 1024;

} // namespace kav
