/*
 * Holds a QPointer to the frame together with the frame's viewer interface, found once by
 * dynamic_cast. Every call goes through Get, which answers null as soon as the frame's destruction
 * has cleared the QPointer.
 */
#include "Lib/Media/KAV_PhotoUploadingViewer.h"

namespace kav {

KavPhotoUploadingViewerRef::KavPhotoUploadingViewerRef(QWidget *Frame)
    : m_frame(Frame), m_viewer(dynamic_cast<IKavPhotoUploading_ExternalObjectViewer *>(Frame))
{
    // A widget without the interface is dropped, so Get, the bool test and each forwarding call
    // see an empty reference.
    if (!m_viewer)
        m_frame = nullptr;
}

IKavPhotoUploading_ExternalObjectViewer *KavPhotoUploadingViewerRef::Get() const
{
    return m_frame ? m_viewer : nullptr;
}

void KavPhotoUploadingViewerRef::RefreshObject() const
{
    if (auto *viewer = Get())
        viewer->RefreshObject();
}

bool KavPhotoUploadingViewerRef::HasCurrentObject() const
{
    auto *viewer = Get();
    return viewer && viewer->HasCurrentObject();
}

QString KavPhotoUploadingViewerRef::GetCurrentObjectId() const
{
    auto *viewer = Get();
    return viewer ? viewer->GetCurrentObjectId() : QString();
}

void KavPhotoUploadingViewerRef::SaveObject() const
{
    if (auto *viewer = Get())
        viewer->SaveObject();
}

} // namespace kav
