#include "Lib/Media/D_KavFelles_ImageLoader.h"

#include "Lib/DataSetTools/KAV_Graphics.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Platform/KavExceptions.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace kav {

namespace {

SqlStatement byId(const QString &text, qint64 id, const char *place)
{
    SqlStatement st(text, QString::fromLatin1(place));
    st.bind(QStringLiteral("mediafil_id"), id);
    return st;
}

} // namespace

bool IsImageContentLocal(const IKavDBServicesPtr &DBServices, qint64 MediaFileId)
{
    KAV_ASSERT(DBServices, "IsImageContentLocal: DBServices");
    const QString source = DBServices->SelectString(
        byId(QStringLiteral("select (mf.bilde).source.srclocation from felles__media_fil mf "
                            "where mf.mediafil_id = :mediafil_id"),
             MediaFileId, "IsImageContentLocal"),
        QString());
    return source.trimmed().isEmpty();
}

bool LoadMediaFileToStream(const IKavDBServicesPtr &DBServices, qint64 MediaFileId,
                           QByteArray &Bytes)
{
    KAV_ASSERT(DBServices, "LoadMediaFileToStream: DBServices");
    TKavWait wait = TKavWaitManager::CreateWait();
    Bytes.clear();
    // The image's own content, or the server file behind it; both are large
    // objects, read through the image type's functions.
    const QString function = IsImageContentLocal(DBServices, MediaFileId)
                                 ? QStringLiteral("getcontent")
                                 : QStringLiteral("getbfile");
    const QVariant lob = DBServices->SelectVariant(
        byId(QStringLiteral("select ordsys.%1(mf.bilde) from felles__media_fil mf "
                            "where mf.mediafil_id = :mediafil_id")
                 .arg(function),
             MediaFileId, "LoadMediaFileToStream"),
        QVariant());
    if (lob.isNull())
        return false;
    for (qint64 pos = 0;; pos += kKavImageLoaderBlock) {
        SqlStatement st(QStringLiteral("select lo_get(:lob, :pos, :len)"),
                        QStringLiteral("LoadMediaFileToStream"));
        st.bind(QStringLiteral("lob"), lob.toLongLong())
            .bind(QStringLiteral("pos"), pos)
            .bind(QStringLiteral("len"), kKavImageLoaderBlock);
        const QByteArray block = DBServices->SelectVariant(st, QByteArray()).toByteArray();
        Bytes.append(block);
        if (block.size() < kKavImageLoaderBlock)
            break;
    }
    return !Bytes.isEmpty();
}

bool TryLoadMediaFileToStream(const IKavDBServicesPtr &DBServices, qint64 MediaFileId,
                              QByteArray &Bytes, QString *Error)
{
    QString reason;
    bool ok = false;
    try {
        ok = LoadMediaFileToStream(DBServices, MediaFileId, Bytes);
        if (!ok)
            reason = QStringLiteral("Mediafil %1 har ikke noe bilde.").arg(MediaFileId);
    } catch (const EKavError &e) {
        reason = e.message();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    if (!ok)
        Bytes.clear();
    if (Error)
        *Error = reason;
    return ok;
}

bool LoadMediaFileToImage(const IKavDBServicesPtr &DBServices, qint64 MediaFileId, QImage &Image)
{
    QByteArray bytes;
    if (!LoadMediaFileToStream(DBServices, MediaFileId, bytes))
        return false;
    // The content says what it is: a PNG or TIFF is no JPEG.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return KavLoadPictureFromLOB(&buffer, Image);
}

void CenterGraphicOnBitmap(QImage &Bitmap, const QImage &Graphic, bool Clear)
{
    KAV_ASSERT(!Bitmap.isNull(), "CenterGraphicOnBitmap: Bitmap");
    KAV_ASSERT(!Graphic.isNull(), "CenterGraphicOnBitmap: Graphic");
    QPainter painter(&Bitmap);
    if (Clear)
        painter.fillRect(Bitmap.rect(), QGuiApplication::palette().color(QPalette::Window));
    // Integer division truncates toward zero, as the offsets are defined.
    painter.drawImage((Bitmap.width() - Graphic.width()) / 2,
                      (Bitmap.height() - Graphic.height()) / 2, Graphic);
}

} // namespace kav
