// Picture loading from database columns: the JFIF test, the class of a
// stream's content with and without the format registry, loading from bytes,
// dataset fields, large-object streams and grid cells.
#include "Lib/DataSetTools/KAV_Graphics.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "tests/support/TestPictures.h"

#include <QBuffer>
#include <QImage>
#include <QStandardItemModel>

#include <gtest/gtest.h>

using namespace kav;

namespace {

const QByteArray kJfif = QByteArray::fromHex("FFD8FFE000104A464946"); // FF D8 FF E0 00 10 "JFIF"

QByteArray encoded(const char *format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

const KavImageFormatRegistry kRecognisesNothing = [](QIODevice *) { return QByteArray(); };

TEST(Graphics, JfifNeedsTenReadableBytesFromWhereItReads)
{
    struct Case
    {
        QByteArray bytes;
        qint64 position;
        bool fromStart;
        bool jfif;
    } cases[] = {
        {kJfif, 0, false, true},
        {kJfif + "rest", 0, true, true},
        {kJfif.left(8), 0, false, false},
        {kJfif.left(9), 0, true, false},
        {QByteArray::fromHex("FFD8FFE100104A464946"), 0, true, false}, // Exif, not JFIF
        {"abc" + kJfif, 3, false, true},
        {"abc" + kJfif, 3, true, false},
        // Read from the start although positioned near the end: ten bytes are there.
        {kJfif + "xy", 12, true, true},
        // Nine bytes after the position: not enough, whatever the stream's size.
        {"abcd" + kJfif.left(9), 4, false, false},
    };
    for (const Case &c : cases) {
        QBuffer b;
        b.setData(c.bytes);
        b.open(QIODevice::ReadOnly);
        b.seek(c.position);
        EXPECT_EQ(KavIsJFIF(&b, c.fromStart), c.jfif)
            << c.bytes.toHex().constData() << " at " << c.position;
    }
}

TEST(Graphics, ClassOfContentFallsBackToJpegThenBitmap)
{
    struct Case
    {
        QByteArray bytes;
        const KavImageFormatRegistry *registry;
        QByteArray format;
    } cases[] = {
        {encoded("PNG"), nullptr, "png"},
        {encoded("JPG"), nullptr, "jpeg"},
        {kJfif + QByteArray(20, '\0'), &kRecognisesNothing, "jpeg"},
        {QByteArray::fromHex("FFD8FFE1001045786966") + QByteArray(20, '\0'), &kRecognisesNothing,
         "bmp"},
        {QByteArray("not a picture at all"), &kRecognisesNothing, "bmp"},
    };
    for (const Case &c : cases) {
        QBuffer b;
        b.setData(c.bytes);
        b.open(QIODevice::ReadOnly);
        // Qt's registry looks from the current position; the fallbacks from the start.
        const qint64 at = c.registry ? 2 : 0;
        b.seek(at);
        const QByteArray format =
            c.registry ? KavGraphicClassOfStream(&b, *c.registry) : KavGraphicClassOfStream(&b);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(b.pos(), at);
    }
}

TEST(Graphics, LoadsFromBytesFieldsAndStreams)
{
    QImage picture(1, 1, QImage::Format_RGB32);
    EXPECT_TRUE(KavLoadPictureFromBytes(encoded("JPG"), picture));
    EXPECT_EQ(picture.size(), QSize(8, 6));

    QImage unchanged(3, 3, QImage::Format_RGB32);
    EXPECT_FALSE(KavLoadPictureFromBytes(QByteArray(), unchanged));
    EXPECT_EQ(unchanged.size(), QSize(3, 3));
    // Content no class can read raises the reader's error and changes nothing.
    EXPECT_THROW(
        KavLoadPictureFromBytes(QByteArray::fromHex("FFD8FFE1") + QByteArray(40, 'x'), unchanged),
        EKavError);
    EXPECT_THROW(KavLoadPictureFromBytes(QByteArray("garbage, not a bitmap"), unchanged),
                 EKavError);
    EXPECT_EQ(unchanged.size(), QSize(3, 3));

    DataSet ds;
    ds.createInMemory({{QStringLiteral("content"), FieldType::OraBlob}});
    ds.open();
    ds.append();
    ds.post();
    QImage fromField;
    EXPECT_FALSE(
        KavLoadPictureFromBlobField(*ds.fieldByName(QStringLiteral("content")), fromField));
    ds.edit();
    ds.fieldByName(QStringLiteral("content"))->setValue(encoded("PNG"));
    ds.post();
    EXPECT_TRUE(KavLoadPictureFromBlobField(*ds.fieldByName(QStringLiteral("content")), fromField));
    EXPECT_EQ(fromField.size(), QSize(8, 6));

    QImage fromLob;
    EXPECT_FALSE(KavLoadPictureFromLOB(nullptr, fromLob));
    QBuffer lob;
    lob.setData(encoded("JPG"));
    lob.open(QIODevice::ReadOnly);
    lob.seek(lob.size());
    EXPECT_TRUE(KavLoadPictureFromLOB(&lob, fromLob));
    EXPECT_EQ(fromLob.size(), QSize(8, 6));
}

TEST(Graphics, ClassOfAGridCell)
{
    QStandardItemModel model(1, 4);
    model.setData(model.index(0, 0), 42, Qt::EditRole);
    model.setData(model.index(0, 1), QByteArray(), Qt::EditRole);
    model.setData(model.index(0, 2), encoded("PNG"), Qt::EditRole);
    model.setData(model.index(0, 3), QStringLiteral("text"), Qt::EditRole);
    EXPECT_TRUE(KavGraphicClassOfTreeListValue(model.index(0, 0)).isEmpty());
    EXPECT_TRUE(KavGraphicClassOfTreeListValue(model.index(0, 1)).isEmpty());
    EXPECT_EQ(KavGraphicClassOfTreeListValue(model.index(0, 2)), QByteArray("png"));
    EXPECT_EQ(KavGraphicClassOfTreeListValue(model.index(0, 3)), QByteArray("bmp"));
}

TEST(Graphics, ReadOnlyMemoryStreamReadsInPlaceAndWritesNothing)
{
    const QByteArray bytes("0123456789");
    TkavMemoryStreamReadOnly stream;
    stream.SetPointer(bytes.constData(), bytes.size());
    EXPECT_EQ(stream.size(), 10);
    EXPECT_EQ(stream.read(4), QByteArray("0123"));
    EXPECT_EQ(stream.write("xx", 2), 0);
    EXPECT_EQ(stream.readAll(), QByteArray("456789"));
    EXPECT_EQ(bytes, QByteArray("0123456789"));
}

// A picture is decoded at the size it is shown: one too large for the reader
// to decode whole still gives an image that fits, with its proportions.
TEST(GraphicsToFit, LargePictureIsDecodedAtTheSizeShown)
{
    const test::OversizedJpeg large;
    ASSERT_TRUE(QImage::fromData(large.bytes).isNull()) << "the reader refuses it whole";
    const struct
    {
        QSize box;
        QSize expected;
    } cases[] = {
        {QSize(48, 48), QSize(48, 36)},
        {QSize(200, 100), QSize(133, 100)},
        {QSize(1, 1), QSize(1, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box.width());
        for (const QByteArray &format : {QByteArray(), QByteArray("jpeg")}) {
            const QImage image = KavLoadPictureToFit(large.bytes, c.box, format);
            EXPECT_EQ(image.size(), c.expected);
        }
    }
    // The colours survive: the left half yellow, the right half blue.
    const QImage image = KavLoadPictureToFit(large.bytes, QSize(64, 64));
    EXPECT_GT(qRed(image.pixel(4, 24)), 180);
    EXPECT_GT(qBlue(image.pixel(60, 24)), 160);
}

TEST(GraphicsToFit, SmallPictureKeepsItsSizeAndBadBytesRaiseWithTheReason)
{
    EXPECT_EQ(KavLoadPictureToFit(encoded("PNG"), QSize(48, 48)).size(), QSize(8, 6));
    EXPECT_EQ(KavLoadPictureToFit(encoded("PNG"), QSize(4, 4)).size(), QSize(4, 3));
    EXPECT_TRUE(KavLoadPictureToFit(QByteArray(), QSize(48, 48)).isNull());
    // The reason is the user's: bytes of no known format are no picture (not
    // a bitmap the reader failed on), a recognised one is damaged.
    const QString noPicture = QStringLiteral("Innholdet er ikke et bilde i noe kjent format.");
    const struct
    {
        const char *what;
        QByteArray bytes;
        QByteArray format;
        QString reason;
    } bad[] = {
        {"corrupt jpeg", test::corruptJpeg(), QByteArray(),
         QStringLiteral("Bildet (JPEG) er skadet eller ufullstendig og kan ikke leses.")},
        {"png read as bmp", encoded("PNG"), QByteArray("bmp"),
         QStringLiteral("Bildet (BMP) er skadet eller ufullstendig og kan ikke leses.")},
        {"no picture", QByteArray("ingen bilde her"), QByteArray(), noPicture},
        {"random bytes", QByteArray(3000, '\x5a'), QByteArray(), noPicture},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.what);
        try {
            KavLoadPictureToFit(b.bytes, QSize(48, 48), b.format);
            ADD_FAILURE() << "no error";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(), b.reason);
        }
        QImage unchanged;
        try {
            KavLoadPictureFromBytes(b.bytes, unchanged);
            if (b.format.isEmpty())
                ADD_FAILURE() << "no error";
        } catch (const EKavError &e) {
            EXPECT_EQ(e.message(), b.reason);
        }
    }
}

} // namespace
