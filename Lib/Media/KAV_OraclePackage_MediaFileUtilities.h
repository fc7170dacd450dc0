#pragma once

// The client's wrapper of the server package media_file_utilities, which owns
// media files and media groups: new media files, the server files photos are
// uploaded to, the image load, and the links of media groups to rows. One
// wrapper per caller, on the caller's session (SetDBServices). Ids travel as
// 64-bit integers; a function's NULL result comes back as a null QVariant.
// Nothing here commits: the callers commit.

#include "Lib/Media/KAV_ServerPackage.h"

#include <QByteArray>
#include <QVariant>

namespace kav {

class TMediaFileUtilities : public TKavServerPackage
{
public:
    using TKavServerPackage::TKavServerPackage;

    static const QString &PackageName(); // "media_file_utilities"

    // A new image without an image file for the row, described by the
    // process string; answers the new media group.
    QVariant ADD_EMPTY_IMAGE(qlonglong TabellId, qlonglong RadId, const QString &ProcessString);
    void ADD_MEDIAGRUPPE_TIL_EOBJEKT(qlonglong TabellId, qlonglong RadId,
                                     qlonglong MediagruppeEnhetsId);
    // The media file refers to the server file; nobody writes the file after.
    void CONNECT_MEDIA_FIL_TO_FILENAME(qlonglong MediafilId, const QString &FileName);
    void FJERN_MEDIAGRUPPE_FRA_EOBJEKT(qlonglong MediagruppeEnhetsId, qlonglong TabellId,
                                       qlonglong RadId);
    // A new, empty server file for the format and table: its name.
    QVariant GET_DEST_PATH(qlonglong FormatId, qlonglong TabellId);
    void KOPIERMEDIAGRUPPELINKER(qlonglong FraTabellId, qlonglong FraObjektId,
                                 qlonglong TilTabellId, qlonglong TilObjektId);
    // Loads the connected file for the row as a new media group; answers it.
    QVariant LOADIMAGE(qlonglong MediafilId, const QString &Schema, qlonglong RadId,
                       qlonglong TabellId, const QString &ProcessString, const QString &FilFilmnr);
    QVariant NEW_EMPTY_EXTERNAL_MEDIAFILE();
    void SET_DEF_MEDIAGRUPPE_EOBJEKT(qlonglong MediagruppeEnhetsId, qlonglong TabellId,
                                     qlonglong RadId);
    QVariant SET_FILE_AS_MEDIASRC(const QString &FullPath, qlonglong MediaObjektId,
                                  qlonglong FormatId, const QString &Skjema);
    void SLETT_MEDIAGRUPPE(qlonglong MediagruppeEnhetsId, qlonglong TabellId, qlonglong RadId);

    // Routines the uploader and the media-group queries call beside the eleven.
    // One block of a server file at Offset (the server's check: only the
    // caller's new file of this transaction, not yet connected).
    void WRITE_TO_FILE(const QByteArray &Block, const QString &FileName, qint64 Offset);
    QVariant GET_MEDIAGRUPPE_TITTEL(qlonglong MediagruppeEnhetsId);
    // The stamp image of the media group loaded from the caller's new media file.
    void SET_FRIMERKEBILDE(qlonglong MediafilId, const QByteArray &Frimerkebilde);

private:
    QVariant function(const ServerCall &Call) const;
};

} // namespace kav
