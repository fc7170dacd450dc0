// The image loader on the server: the photo of a media file read in blocks
// from its content or from the server file behind it, decoded in the format
// the content has.

#include "Lib/Media/D_KavFelles_ImageLoader.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

struct FormatCase
{
    const char *name;
    QByteArray bytes;
    QSize size;
};

} // namespace

// Every format a photo may be stored in decodes as what it is, not as JPEG.
TEST(ImageLoader, DecodesTheFormatTheContentHas)
{
    const FormatCase cases[] = {
        {"JPEG", picture(QSize(64, 48), "JPEG"), QSize(64, 48)},
        {"PNG", picture(QSize(50, 30), "PNG"), QSize(50, 30)},
        {"TIFF", picture(QSize(33, 21), "TIFF"), QSize(33, 21)},
        {"TIFF of three pages",
         multiPageTiff({page(QSize(40, 20), Qt::red), page(QSize(20, 40), Qt::green),
                        page(QSize(10, 10), Qt::blue)}),
         QSize(40, 20)},
    };
    auto reader = servicesFor(demo::kLesar);
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        const qlonglong id = uploadedMediaFile(c.bytes);
        QImage image;
        ASSERT_TRUE(LoadMediaFileToImage(reader, id, image));
        EXPECT_EQ(image.size(), c.size);
    }
}

// A photo larger than a block arrives whole and in order.
TEST(ImageLoader, ReadsAPhotoOfSeveralBlocksWhole)
{
    const QByteArray bytes = noPicture(2 * kKavImageLoaderBlock + 1234);
    const qlonglong id = uploadedMediaFile(bytes);
    QByteArray read("stale");
    ASSERT_TRUE(LoadMediaFileToStream(servicesFor(demo::kLesar), id, read));
    EXPECT_EQ(read.size(), bytes.size());
    EXPECT_TRUE(read == bytes);
}

// An image with a source is read from the server file behind it; one
// without, from its own content.
TEST(ImageLoader, ASourceIsReadFromItsServerFileOtherwiseTheContent)
{
    auto &db = TestDatabase::shared();
    const QByteArray png = picture(QSize(20, 10), "PNG");
    const QByteArray tiff = picture(QSize(7, 9), "TIFF");
    const qlonglong id = uploadedMediaFile(png);
    const qlonglong other = uploadedMediaFile(tiff);
    // The image's own content becomes the other photo's; its source stays.
    db.exec(QStringLiteral("update kav_felles.media_fil set bilde.source.localdata = "
                           "(select (bilde).source.localdata from kav_felles.media_fil "
                           "where mediafil_id = %1) where mediafil_id = %2")
                .arg(other)
                .arg(id));
    auto reader = servicesFor(demo::kLesar);
    EXPECT_FALSE(IsImageContentLocal(reader, id));
    QByteArray read;
    ASSERT_TRUE(LoadMediaFileToStream(reader, id, read));
    EXPECT_TRUE(read == png);

    db.exec(QStringLiteral("update kav_felles.media_fil set bilde.source.srclocation = null "
                           "where mediafil_id = %1")
                .arg(id));
    EXPECT_TRUE(IsImageContentLocal(reader, id));
    ASSERT_TRUE(LoadMediaFileToStream(reader, id, read));
    EXPECT_TRUE(read == tiff);
}

// Bytes that are no picture raise with a reason; a media file without
// content, or none at all, loads nothing, and the trying form says why.
TEST(ImageLoader, NoPictureRaisesAndNoContentLoadsNothing)
{
    auto reader = servicesFor(demo::kLesar);
    const qlonglong bad = uploadedMediaFile(noPicture(5000));
    QImage image;
    EXPECT_THROW(LoadMediaFileToImage(reader, bad, image), EKavError);
    EXPECT_TRUE(image.isNull());

    const qlonglong missing = 987654321;
    EXPECT_FALSE(LoadMediaFileToImage(reader, missing, image));
    QByteArray bytes("stale");
    QString error;
    EXPECT_FALSE(TryLoadMediaFileToStream(reader, missing, bytes, &error));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(error, QStringLiteral("Mediafil 987654321 har ikke noe bilde."));
}

// Content beyond the media store's limit is refused unread, its size and the
// limit said as the store says them; content up to the limit is read.
TEST(ImageLoader, ContentAboveTheSizeLimitIsRefused)
{
    const struct
    {
        qint64 limit;
        qint64 size;
        const char *said; // empty: read
    } cases[] = {
        {1000, 1536, "1,5 kB. En mediafil kan være på høyst 1000 byte."},
        {1024, 1536, "1,5 kB. En mediafil kan være på høyst 1 kB."},
        {1024 * 1024, 1536 * 1024, "1,5 MB. En mediafil kan være på høyst 1 MB."},
        {1536, 1536, ""},
    };
    auto reader = servicesFor(demo::kLesar);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray bytes = noPicture(c.size);
        const qlonglong id = uploadedMediaFile(bytes);
        const ScopedSizeLimit limit(c.limit);
        QByteArray read("stale");
        QString error;
        const bool ok = TryLoadMediaFileToStream(reader, id, read, &error);
        if (QByteArray(c.said).isEmpty()) {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_TRUE(read == bytes);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(read.isEmpty());
            EXPECT_EQ(error, QStringLiteral("Bildet er for stort til å vises: ") +
                                 QString::fromUtf8(c.said));
        }
    }
}

TEST(ImageLoader, CentresTheGraphicTruncatingTheOffsets)
{
    QImage bitmap(11, 9, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    CenterGraphicOnBitmap(bitmap, page(QSize(4, 4), Qt::black), false);
    // (11 - 4) / 2 = 3 and (9 - 4) / 2 = 2.
    EXPECT_EQ(bitmap.pixelColor(3, 2), QColor(Qt::black));
    EXPECT_EQ(bitmap.pixelColor(6, 5), QColor(Qt::black));
    EXPECT_EQ(bitmap.pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(bitmap.pixelColor(7, 5), QColor(Qt::white));
    // Bigger than the bitmap: negative offsets, toward zero.
    QImage small(3, 3, QImage::Format_RGB32);
    small.fill(Qt::white);
    QImage wide(6, 1, QImage::Format_RGB32);
    wide.fill(Qt::black);
    wide.setPixelColor(1, 0, Qt::red);
    CenterGraphicOnBitmap(small, wide, false); // x = (3 - 6) / 2 = -1
    EXPECT_EQ(small.pixelColor(0, 1), QColor(Qt::red));
}
