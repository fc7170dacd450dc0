#pragma once

// Pictures stored in the database carry no file name, so their format is
// recognised from their first bytes. A "graphic class" here is the name of the
// Qt image format that reads the content ("jpeg", "png", "bmp", ...); an empty
// name means no class.

#include <QByteArray>
#include <QIODevice>
#include <QModelIndex>
#include <QSize>

#include <functional>

class QImage;

namespace kav {

class DataSetField;

// A read-only stream over memory that belongs to somebody else (for instance
// the bytes of a grid cell's value). It never copies and never frees the
// memory; writing to it writes nothing and returns 0.
class TkavMemoryStreamReadOnly : public QIODevice
{
    Q_OBJECT
public:
    explicit TkavMemoryStreamReadOnly(QObject *parent = nullptr);

    // Points the stream at Size bytes from Pointer and opens it at position 0.
    // The memory must outlive the use of the stream.
    void SetPointer(const char *pointer, qint64 size);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    const char *m_data = nullptr;
    qint64 m_size = 0;
};

// The graphic class that recognises a stream's content, or an empty name.
// The default registry is Qt's image-format plugins (QImageReader).
using KavImageFormatRegistry = std::function<QByteArray(QIODevice *stream)>;
KavImageFormatRegistry KavDefaultImageFormatRegistry();

// True when ten bytes can be read from the position read (the start when
// FromStart, otherwise the current position) and they are the JPEG start of
// image followed by a JFIF application segment: FF D8 FF E0 00 10 'J' 'F' 'I' 'F'.
// The position is left after the bytes read; callers restore it.
bool KavIsJFIF(QIODevice *stream, bool fromStart);

// The class that reads the stream's content: what the registry recognises,
// else "jpeg" for a JFIF start, else "bmp" (so unknown content is read as a
// bitmap and fails while loading). Never empty. The position is unchanged.
QByteArray KavGraphicClassOfStream(QIODevice *stream);
QByteArray KavGraphicClassOfStream(QIODevice *stream, const KavImageFormatRegistry &registry);

// Why content cannot be shown, in the user's words: bytes that no picture
// format recognises are "not a picture" (rather than a bitmap that failed),
// recognised content that fails to decode is a damaged picture of its format.
// Format is the class it was read with. The position is unchanged.
QString KavUnreadablePictureReason(QIODevice *stream, const QByteArray &format);

// Loads bytes into Picture with the class of their content. An empty array
// gives False and leaves Picture unchanged; content the chosen class cannot
// read raises EKavError with KavUnreadablePictureReason, Picture unchanged.
bool KavLoadPictureFromBytes(const QByteArray &bytes, QImage &picture);

// Decodes bytes for a place of `box` pixels: a picture larger than the box
// is decoded at the size that fits it, keeping its proportions (the reader
// scales while it decodes, so a picture too large to hold whole can still be
// shown); a smaller one keeps its size. `format` is the graphic class, or
// empty for the class of the content. No bytes give a null image; content
// that cannot be read raises EKavError with KavUnreadablePictureReason.
QImage KavLoadPictureToFit(const QByteArray &bytes, QSize box, const QByteArray &format = {});

// The same for a binary field of a dataset (NULL or no bytes give False).
bool KavLoadPictureFromBlobField(const DataSetField &field, QImage &picture);

// The same for a large-object stream: Locator null gives False; otherwise the
// content is read from position 0.
bool KavLoadPictureFromLOB(QIODevice *locator, QImage &picture);

// The class of a grid cell's value (Role, by default the raw value a dataset
// model gives under Qt::EditRole): none unless the value is a byte string (or
// text) of at least one byte; the bytes are examined in place.
QByteArray KavGraphicClassOfTreeListValue(const QModelIndex &index, int role = Qt::EditRole);

} // namespace kav
