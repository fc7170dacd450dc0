#pragma once

// Pictures for the tests of picture decoding (header only).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

namespace kav::test {

// A valid colour JPEG that Qt's reader refuses to decode whole: decoded it
// would pass the reader's allocation limit. The limit is lowered while this
// object lives, so the picture stays quick to make.
class OversizedJpeg
{
public:
    static constexpr int kLimitMb = 16;

    OversizedJpeg() : m_oldLimit(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(kLimitMb);
        // 4 bytes a pixel decoded (RGB32): 3200 x 2400 needs about 30 MB.
        size = QSize(3200, 2400);
        EXPECT_GT(qint64(size.width()) * size.height() * 4,
                  qint64(QImageReader::allocationLimit()) * 1024 * 1024);
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), QColor(230, 180, 20));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "JPEG", 60));
    }
    ~OversizedJpeg() { QImageReader::setAllocationLimit(m_oldLimit); }
    OversizedJpeg(const OversizedJpeg &) = delete;
    OversizedJpeg &operator=(const OversizedJpeg &) = delete;

    QByteArray bytes;
    QSize size;

private:
    int m_oldLimit;
};

// The start of a JPEG followed by bytes that are no picture.
inline QByteArray corruptJpeg()
{
    return QByteArray::fromHex("FFD8FFE000104A46494600") + QByteArray(600, '\x5a');
}

} // namespace kav::test
