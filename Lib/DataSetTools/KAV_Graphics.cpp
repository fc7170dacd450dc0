#include "Lib/DataSetTools/KAV_Graphics.h"

#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>

namespace kav {

TkavMemoryStreamReadOnly::TkavMemoryStreamReadOnly(QObject *parent) : QIODevice(parent) {}

void TkavMemoryStreamReadOnly::SetPointer(const char *pointer, qint64 size)
{
    KAV_ASSERT(pointer != nullptr || size == 0, "TkavMemoryStreamReadOnly.SetPointer: no memory");
    KAV_ASSERT(size >= 0, "TkavMemoryStreamReadOnly.SetPointer: negative size");
    if (isOpen())
        close();
    m_data = pointer;
    m_size = size;
    // Opened for writing too, so that a write is accepted and writes nothing.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 TkavMemoryStreamReadOnly::readData(char *data, qint64 maxSize)
{
    const qint64 position = pos();
    const qint64 count = qBound<qint64>(0, m_size - position, maxSize);
    if (count > 0)
        std::memcpy(data, m_data + position, size_t(count));
    return count;
}

qint64 TkavMemoryStreamReadOnly::writeData(const char *, qint64)
{
    return 0;
}

KavImageFormatRegistry KavDefaultImageFormatRegistry()
{
    return [](QIODevice *stream) { return QImageReader::imageFormat(stream); };
}

bool KavIsJFIF(QIODevice *stream, bool fromStart)
{
    KAV_ASSERT(stream != nullptr, "KavIsJFIF: no stream");
    if (fromStart)
        stream->seek(0);
    // The ten bytes must be there from where they are read, not from where
    // the stream happened to be before.
    const qint64 start = stream->pos();
    if (stream->size() - start < 10)
        return false;
    char head[10];
    if (stream->read(head, sizeof head) != qint64(sizeof head))
        return false;
    static const unsigned char jfif[10] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    return std::memcmp(head, jfif, sizeof jfif) == 0;
}

QByteArray KavGraphicClassOfStream(QIODevice *stream)
{
    return KavGraphicClassOfStream(stream, KavDefaultImageFormatRegistry());
}

QByteArray KavGraphicClassOfStream(QIODevice *stream, const KavImageFormatRegistry &registry)
{
    KAV_ASSERT(stream != nullptr, "KavGraphicClassOfStream: no stream");
    const qint64 position = stream->pos();
    QByteArray format = registry ? registry(stream) : QByteArray();
    if (format.isEmpty()) {
        stream->seek(position);
        format = KavIsJFIF(stream, true) ? QByteArrayLiteral("jpeg") : QByteArrayLiteral("bmp");
    }
    stream->seek(position);
    return format;
}

QString KavUnreadablePictureReason(QIODevice *stream, const QByteArray &format)
{
    KAV_ASSERT(stream != nullptr, "KavUnreadablePictureReason: no stream");
    const qint64 position = stream->pos();
    stream->seek(0);
    // What Qt's readers recognise, or a JFIF start; the bitmap class that
    // KavGraphicClassOfStream falls back on is no recognition.
    bool recognised = !QImageReader::imageFormat(stream).isEmpty();
    if (!recognised) {
        stream->seek(0);
        recognised = KavIsJFIF(stream, true);
    }
    stream->seek(position);
    if (!recognised)
        return QStringLiteral("Innholdet er ikke et bilde i noe kjent format.");
    return QStringLiteral("Bildet (%1) er skadet eller ufullstendig og kan ikke leses.")
        .arg(QString::fromLatin1(format.toUpper()));
}

namespace {

// Reads Stream as Format, scaled down to fit Box where Box is given and the
// picture is larger: a picture is decoded at the size it is shown.
QImage readPicture(QIODevice *stream, const QByteArray &format, QSize box = QSize())
{
    QImageReader reader(stream, format);
    // The class was chosen by the caller; the reader must not pick another one.
    reader.setDecideFormatFromContent(false);
    reader.setAutoDetectImageFormat(false);
    const QSize full = box.isValid() && !box.isEmpty() ? reader.size() : QSize();
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw EKavError(KavUnreadablePictureReason(stream, format),
                        QStringLiteral("KavLoadPicture"));
    return image;
}

// Reads the whole of Stream with the class of its content into Picture; the
// picture changes only when reading succeeded.
void loadWithClassOfContent(QIODevice *stream, QImage &picture)
{
    picture = readPicture(stream, KavGraphicClassOfStream(stream));
}

} // namespace

bool KavLoadPictureFromBytes(const QByteArray &bytes, QImage &picture)
{
    if (bytes.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    loadWithClassOfContent(&buffer, picture);
    return true;
}

QImage KavLoadPictureToFit(const QByteArray &bytes, QSize box, const QByteArray &format)
{
    if (bytes.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readPicture(&buffer, format.isEmpty() ? KavGraphicClassOfStream(&buffer) : format, box);
}

bool KavLoadPictureFromBlobField(const DataSetField &field, QImage &picture)
{
    if (field.isNull())
        return false;
    return KavLoadPictureFromBytes(field.asBytes(), picture);
}

bool KavLoadPictureFromLOB(QIODevice *locator, QImage &picture)
{
    if (locator == nullptr)
        return false;
    if (!locator->isOpen())
        locator->open(QIODevice::ReadOnly);
    locator->seek(0);
    return KavLoadPictureFromBytes(locator->readAll(), picture);
}

QByteArray KavGraphicClassOfTreeListValue(const QModelIndex &index, int role)
{
    KAV_ASSERT(index.isValid(), "KavGraphicClassOfTreeListValue: no cell");
    const QVariant value = index.data(role);
    QByteArray bytes;
    if (value.typeId() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else if (value.typeId() == QMetaType::QString)
        bytes = value.toString().toUtf8();
    else
        return QByteArray();
    if (bytes.isEmpty())
        return QByteArray();
    TkavMemoryStreamReadOnly stream;
    stream.SetPointer(bytes.constData(), bytes.size());
    return KavGraphicClassOfStream(&stream);
}

} // namespace kav
