#pragma once

// The stamp-size picture of one media group on a panel of an object viewer.
// A double click opens the group's default media file; media groups dropped
// on it (from the media-group frame's grid or any drag of media-group ids)
// are linked to the viewer's current object.
//
// The picture is decoded away from the GUI thread (KavThumbnailDecoder); a
// placeholder shows until it is ready, and a picture of a group no longer
// shown is dropped. The viewer is held as a KavPhotoUploadingViewerRef, so a
// closed viewer is never called.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Media/KAV_PhotoUploadingViewer.h"
#include "Lib/Media/KAV_ThumbnailDecoder.h"

#include <QFrame>
#include <QImage>

#include <functional>
#include <memory>

class QLabel;

namespace kav {

class DataSet;
class TKavMetaData_Table;

class TfraMiniBilde : public QFrame
{
    Q_OBJECT

public:
    explicit TfraMiniBilde(QWidget *Owner = nullptr);
    ~TfraMiniBilde() override;

    // Made on Panel (owned by it, filling it), then Init; all required.
    static TfraMiniBilde *CreateMiniBilde(QWidget *Panel, IKavDBServicesPtr DBServices,
                                          TKavMetaData_Table *Table, QWidget *ObjectViewer);

    // Services and table required; the viewer may be null.
    void Init(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table, QWidget *ObjectViewer);

    // An id of 0 or below shows the unknown picture and asks the server nothing.
    void ShowMediaGroup(qlonglong MediaGruppeEnhetsId);
    void ShowMediaGroupOfField(DataSet *Data, const QString &FieldName);
    // The group's default media file in the medium image window; "Ingen
    // mediafil tilgjengelig." when it has none.
    void ShowMediumImage();
    void ShowUnknownImage();
    IKavPhotoUploading_ExternalObjectViewer *GetObjectViewer() const { return m_viewer.Get(); }

    qlonglong MediaGroupId() const { return m_groupId; }
    qlonglong DefaultMediaFileId() const { return m_defaultMediaFileId; }
    QString Title() const { return m_title; }
    // The picture shown: null while it decodes or when the group has none.
    QImage Picture() const { return m_picture; }
    bool ShowsUnknownImage() const { return m_unknown; }
    bool PictureLoading() const { return m_loading; }

    // Whether a drag of these media-group ids may be dropped here now.
    bool CanDrop(const QMimeData *Data) const;
    // Links the groups to the viewer's current object, after the question and
    // after the viewer has saved its own edits; each link commits on its own,
    // and a failing one undoes only itself (the earlier links stay) and its
    // error passes on. Answers false when the question was refused.
    bool LinkMediaGroups(const QStringList &MediaGroupIds);

    // Opens a media file; unset, the medium image window opens it.
    std::function<void(const IKavDBServicesPtr &, qlonglong MediafilId)> OnShowMediaFile;
    // The decoder pictures go to (the shared one unless given).
    void SetDecoder(KavThumbnailDecoderPtr Decoder) { m_decoder = std::move(Decoder); }

signals:
    void pictureShown();

protected:
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;

private:
    void LoadThumbnail(const QByteArray &Bytes);
    QStringList DroppedIds(const QMimeData *Data) const;
    TMediaFileUtilities &MediaFileUtilities();

    IKavDBServicesPtr m_dbServices;
    TKavMetaData_Table *m_table = nullptr;
    KavPhotoUploadingViewerRef m_viewer;
    std::unique_ptr<TMediaFileUtilities> m_mediaFileUtilities;
    KavThumbnailDecoderPtr m_decoder;
    QLabel *m_image = nullptr;
    qlonglong m_groupId = 0;
    qlonglong m_defaultMediaFileId = 0;
    QString m_title;
    QImage m_picture;
    bool m_unknown = true;
    bool m_loading = false;
    quint64 m_request = 0; // answers of an earlier request are dropped
};

} // namespace kav
