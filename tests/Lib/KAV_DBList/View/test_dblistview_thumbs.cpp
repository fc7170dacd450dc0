// Thumbnails: the resampler's filters, the thumbnail made of a picture and
// the size dialog.

#include "Lib/KAV_DBList/KAV_DBListResample.h"
#include "Lib/KAV_DBList/KAV_DBListView.h"
#include "Platform/KavExceptions.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/TestPictures.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Every resampling filter. The resampler tests run each one through the same checks.
constexpr TKavResamplingFilter kFilters[] = {
    TKavResamplingFilter::Box,     TKavResamplingFilter::Triangle, TKavResamplingFilter::Hermite,
    TKavResamplingFilter::Bell,    TKavResamplingFilter::Spline,   TKavResamplingFilter::Lanczos3,
    TKavResamplingFilter::Mitchell};

// Left half black, right half white.
QImage halves(int w, int h)
{
    // The right half is white by the fill, and columns below w / 2 are then painted black. With an
    // odd width, the middle column stays white.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

// Each filter must keep a flat colour within 1 per channel, fully opaque. This holds when
// shrinking, when enlarging, at 1 x 1, and when only the height shrinks (37 x 23 to 37 x 3).
TEST(DBListViewResample, EveryFilterKeepsAFlatColourAndTheSidesOfAnEdge)
{
    QImage flat(37, 23, QImage::Format_RGB32);
    flat.fill(qRgb(200, 100, 50));
    for (TKavResamplingFilter filter : kFilters) {
        SCOPED_TRACE(int(filter));
        for (const QSize size : {QSize(10, 7), QSize(80, 50), QSize(1, 1), QSize(37, 3)}) {
            const QImage out = KavResample(flat, size, filter);
            ASSERT_EQ(out.size(), size);
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    const QRgb p = out.pixel(x, y);
                    ASSERT_LE(std::abs(qRed(p) - 200), 1);
                    ASSERT_LE(std::abs(qGreen(p) - 100), 1);
                    ASSERT_LE(std::abs(qBlue(p) - 50), 1);
                    // The source is RGB32 and so opaque, and the output alpha must stay 255.
                    ASSERT_EQ(qAlpha(p), 255);
                }
        }
        // Shrunk to a quarter, the outer columns stay black and white.
        const QImage edge = KavResample(halves(64, 8), QSize(16, 2), filter);
        EXPECT_LE(qGray(edge.pixel(0, 0)), 2);
        EXPECT_GE(qGray(edge.pixel(15, 1)), 253);
        // Column 5 lies over source columns 20-23, on the black side, and column 10 over 40-43, on
        // the white side, so the edge keeps its order.
        EXPECT_LT(qGray(edge.pixel(5, 0)), qGray(edge.pixel(10, 0)));
    }
}

TEST(DBListViewResample, TheBoxFilterAveragesBlocksAndEmptyInputGivesNothing)
{
    QImage image(4, 2, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(0, 0, 0), qRgb(100, 100, 100), qRgb(40, 40, 40), qRgb(60, 60, 60)};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, colours[(x / 2) * 2 + (x % 2)]);
    const QImage out = KavResample(image, QSize(2, 1), TKavResamplingFilter::Box);
    // Halving the width averages pairs: (0 + 100) / 2 = 50 and (40 + 60) / 2 = 50. The two equal
    // rows average to the same values.
    EXPECT_EQ(qRed(out.pixel(0, 0)), 50);
    EXPECT_EQ(qRed(out.pixel(1, 0)), 50);
    // A null image, or a target size with a zero side, gives a null image.
    EXPECT_TRUE(KavResample(QImage(), QSize(5, 5), TKavResamplingFilter::Box).isNull());
    EXPECT_TRUE(KavResample(image, QSize(0, 5), TKavResamplingFilter::Box).isNull());
    EXPECT_DOUBLE_EQ(KavResamplingFilterWeight(TKavResamplingFilter::Lanczos3, 0.0), 1.0);
    // Mitchell's weight is zero beyond a distance of 2, so 2.5 gives 0.
    EXPECT_DOUBLE_EQ(KavResamplingFilterWeight(TKavResamplingFilter::Mitchell, 2.5), 0.0);
}

TEST(DBListViewThumbnail, PicturesShrinkToTheBoxKeepingProportionsNeverGrow)
{
    TKavDBThumbProperties props; // 64 x 64, canvas, quick
    const struct
    {
        QSize picture;
        bool canvas;
        bool quick;
        QSize expected;
    } cases[] = {
        {QSize(200, 100), true, true, QSize(60, 28)},
        {QSize(200, 100), false, true, QSize(64, 32)},
        {QSize(100, 400), false, false, QSize(16, 64)},
        {QSize(20, 10), false, true, QSize(20, 10)},
        {QSize(20, 10), true, false, QSize(16, 6)},
    };
    for (const auto &c : cases) {
        props.DrawCanvas = c.canvas;
        props.QuickStretch = c.quick;
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::red);
        EXPECT_EQ(KavMakeThumbnail(picture, props).size(), c.expected);
    }
}

// A value outside the accepted range (20 or 1025 here) becomes 64, while OK still answers true.
// Text that is no number answers false and leaves both sizes at 64, as does Cancel.
TEST(DBListViewThumbnail, TheSizeDialogTakesSizesInRangeOnly)
{
    const struct
    {
        const char *width;
        const char *height;
        bool ok;
        bool answer;
        int expectWidth;
        int expectHeight;
    } cases[] = {
        {"1024", "1024", true, true, 1024, 1024}, {"20", "1024", true, true, 64, 1024},
        {"20", "20", true, true, 64, 64},         {"32", "1025", true, true, 32, 64},
        {"abc", "100", true, false, 64, 64},      {"100", "100", false, false, 64, 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.width) + "x" + c.height);
        TKavDBThumbProperties props;
        // The handler has to be set before Execute, which opens the dialog modally. It runs once
        // the dialog shows, fills both fields and presses a button.
        test::whenModalShows([&c](QWidget *dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Miniatyrstørrelse"));
            dialog->findChild<QLineEdit *>(QStringLiteral("Bredde"))
                ->setText(QString::fromUtf8(c.width));
            dialog->findChild<QLineEdit *>(QStringLiteral("Hoyde"))
                ->setText(QString::fromUtf8(c.height));
            test::buttonWithText(dialog, c.ok ? QStringLiteral("&OK") : QStringLiteral("&Avbryt"))
                ->click();
        });
        EXPECT_EQ(props.Execute(), c.answer);
        EXPECT_EQ(props.MaxWidth(), c.expectWidth);
        EXPECT_EQ(props.MaxHeight(), c.expectHeight);
    }
}

// A stored picture is decoded at the thumbnail's size, so one too large for
// the reader to decode whole still gets its thumbnail; bytes that are no
// picture raise, and the member then shows its icon with a marker.
TEST(DBListViewThumbnail, LargePicturesGetAThumbnailAndBadOnesAMarker)
{
    const test::OversizedJpeg large;
    // The helper's bytes are checked to be a picture the plain reader cannot decode whole.
    ASSERT_TRUE(QImage::fromData(large.bytes).isNull()) << "the reader refuses it whole";
    TKavDBThumbProperties props; // 64 x 64
    const struct
    {
        bool canvas;
        QSize expected;
    } cases[] = {{false, QSize(64, 48)}, {true, QSize(60, 44)}};
    for (const auto &c : cases) {
        props.DrawCanvas = c.canvas;
        EXPECT_EQ(KavThumbnailOfBytes(large.bytes, props).size(), c.expected);
    }
    // Empty bytes give a null image, while bytes that are no picture throw EKavError.
    EXPECT_TRUE(KavThumbnailOfBytes(QByteArray(), props).isNull());
    EXPECT_THROW(KavThumbnailOfBytes(test::corruptJpeg(), props), EKavError);

    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    // The marked thumbnail must keep more than 4 clearly blue pixels from the icon and gain more
    // than 4 clearly red ones from the marker.
    const QImage marked = KavUnshownThumbnail(icon, props);
    ASSERT_FALSE(marked.isNull());
    int red = 0, blue = 0;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x) {
            const QColor p = marked.pixelColor(x, y);
            red += p.red() > 150 && p.green() < 60 && p.blue() < 60;
            blue += p.blue() > 200 && p.red() < 60;
        }
    EXPECT_GT(red, 4) << "the marker";
    EXPECT_GT(blue, 4) << "the icon";
}

TEST(DBListViewThumbnail, AMemberWhosePictureCannotBeShownSaysWhyInItsToolTip)
{
    TKavDBListModel model;
    std::vector<std::unique_ptr<TKavDBListObject>> members;
    members.push_back(std::make_unique<TKavDBListObject>());
    members.back()->Caption = QStringLiteral("Stol");
    members.push_back(std::make_unique<TKavDBListObject>());
    members.back()->Caption = QStringLiteral("Bord");
    members.back()->PictureError = QStringLiteral("Not a JPEG file");
    // The model takes the vector by move.
    model.SetMembers(std::move(members), 0);
    EXPECT_EQ(model.index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Stol"));
    // An error is added to the caption after a line break, following "Bildet kan ikke vises: ".
    // The display text stays the caption alone.
    EXPECT_EQ(model.index(1, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Bord\nBildet kan ikke vises: Not a JPEG file"));
    EXPECT_EQ(model.index(1, 0).data(Qt::DisplayRole).toString(), QStringLiteral("Bord"));
}

} // namespace
