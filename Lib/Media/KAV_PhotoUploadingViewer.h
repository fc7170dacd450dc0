#pragma once

// A viewer that owns media frames, held without ownership: the frame is owned
// by its Qt parent, and this reference follows it through a QPointer, so a
// closed viewer is never called. Made from any widget; a widget that does not
// offer the viewer contract gives an empty reference.

#include "Lib/Media/KAV_PhotoUploading.h"

#include <QPointer>
#include <QWidget>

namespace kav {

class KavPhotoUploadingViewerRef
{
public:
    KavPhotoUploadingViewerRef() = default;
    explicit KavPhotoUploadingViewerRef(QWidget *Frame);

    // The viewer while its frame lives, else null.
    IKavPhotoUploading_ExternalObjectViewer *Get() const;
    explicit operator bool() const { return Get() != nullptr; }

    // The contract's operations; on a closed viewer they do nothing and
    // answer "no object".
    void RefreshObject() const;
    bool HasCurrentObject() const;
    QString GetCurrentObjectId() const;
    void SaveObject() const;

private:
    QPointer<QWidget> m_frame;
    IKavPhotoUploading_ExternalObjectViewer *m_viewer = nullptr;
};

} // namespace kav
