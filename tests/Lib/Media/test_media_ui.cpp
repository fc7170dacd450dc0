// The viewer contract held through its frame: a closed viewer is never called.

#include "Lib/Media/KAV_PhotoUploadingViewer.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

namespace {

// A viewer that is also a QWidget, so deleting its parent deletes it; it counts refresh and save
// calls so the test can see whether a call through the reference reached it.
class ViewerFrame : public QWidget, public IKavPhotoUploading_ExternalObjectViewer
{
public:
    using QWidget::QWidget;
    void RefreshObject() override { ++refreshed; }
    bool HasCurrentObject() override { return !id.isEmpty(); }
    QString GetCurrentObjectId() override { return id; }
    void SaveObject() override { ++saved; }
    QString id = QStringLiteral("42");
    int refreshed = 0, saved = 0;
};

} // namespace

// Before the parent goes, each call through the reference reaches the frame once. After the parent
// is reset, the queries return false and an empty id, and the two void calls must not reach the
// deleted frame.
TEST(PhotoUploadingViewer, AClosedViewerIsNeverCalled)
{
    auto parent = std::make_unique<QWidget>();
    auto *frame = new ViewerFrame(parent.get());
    const KavPhotoUploadingViewerRef ref(frame);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(ref.HasCurrentObject());
    EXPECT_EQ(ref.GetCurrentObjectId(), QStringLiteral("42"));
    ref.RefreshObject();
    ref.SaveObject();
    EXPECT_EQ(frame->refreshed, 1);
    EXPECT_EQ(frame->saved, 1);

    // The frame goes with its parent; the reference follows.
    parent.reset();
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_FALSE(ref.HasCurrentObject());
    EXPECT_TRUE(ref.GetCurrentObjectId().isEmpty());
    ref.RefreshObject();
    ref.SaveObject();
}

// A QWidget that does not implement the viewer interface and a null pointer both give a reference
// that tests false.
TEST(PhotoUploadingViewer, AWidgetWithoutTheContractGivesAnEmptyReference)
{
    QWidget plain;
    EXPECT_FALSE(KavPhotoUploadingViewerRef(&plain));
    EXPECT_FALSE(KavPhotoUploadingViewerRef(nullptr));
}
