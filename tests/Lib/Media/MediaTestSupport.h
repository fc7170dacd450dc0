#pragma once

// Shared pieces of the media tests: services of the demo users on the shared
// test database, the photo-archive table, counts of what uploads leave
// behind, and small pictures.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

namespace kav::test {

inline constexpr int kFotoarkTableId = 531;

// Services over a new session of `user` (they own the session).
inline std::shared_ptr<TKAVDOADBServices> servicesFor(const QString &user,
                                                      TestDatabase &db = TestDatabase::shared())
{
    return TKAVDOADBServices::Create(connectedSession(db, user).release(), true);
}

// The photo-archive table of the demo (KAV_KVIMFOTOADM.FOTOARK).
inline std::unique_ptr<TKavMetaData_Table> fotoarkTable()
{
    auto table = std::make_unique<TKavMetaData_Table>(nullptr, QStringLiteral("FOTOARK"));
    table->SetTableID(kFotoarkTableId);
    table->SetSchema(QStringLiteral("KAV_KVIMFOTOADM"));
    return table;
}

// What an upload leaves in the database, seen by the administrator.
struct MediaCounts
{
    int largeObjects = 0, serverFiles = 0, mediaFiles = 0, groups = 0, cards = 0;
    bool operator==(const MediaCounts &) const = default;
};

inline MediaCounts mediaCounts(const TestDatabase &db = TestDatabase::shared())
{
    MediaCounts c;
    c.largeObjects =
        db.scalar(QStringLiteral("select count(*) from pg_largeobject_metadata")).toInt();
    c.serverFiles = db.scalar(QStringLiteral("select count(*) from kav_felles.serverfil")).toInt();
    c.mediaFiles = db.scalar(QStringLiteral("select count(*) from kav_felles.media_fil")).toInt();
    c.groups =
        db.scalar(QStringLiteral("select count(*) from kav_felles.mediagruppe_enhet")).toInt();
    c.cards = db.scalar(QStringLiteral("select count(*) from kav_kvimfotoadm.fotoark")).toInt();
    return c;
}

inline void PrintTo(const MediaCounts &c, std::ostream *os)
{
    *os << "{lo " << c.largeObjects << ", serverfil " << c.serverFiles << ", media_fil "
        << c.mediaFiles << ", grupper " << c.groups << ", kort " << c.cards << "}";
}

// A committed, empty photo-archive card; its id.
inline qlonglong newCard(const QString &name = QStringLiteral("kort.jpg"),
                         const TestDatabase &db = TestDatabase::shared())
{
    return db
        .scalar(QStringLiteral("insert into kav_kvimfotoadm.fotoark (annen_arkivident, filnavn) "
                               "values ('%1', '%1') returning fotoark_id")
                    .arg(name))
        .toLongLong();
}

// A picture of the size, in the format ("JPEG", "PNG", "TIFF").
inline QByteArray picture(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A TIFF of several pages, one page a picture: uncompressed 8-bit RGB, one
// strip a page, little-endian. Qt writes only single pages, so the file is
// laid out here: header, then per page its pixels and its directory.
inline QByteArray multiPageTiff(const QList<QImage> &pages)
{
    QByteArray out;
    auto put16 = [&](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) {
        put16(quint16(v & 0xffff));
        put16(quint16(v >> 16));
    };
    auto patch32 = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = char((v >> (8 * i)) & 0xff);
    };
    out.append("II");
    put16(42);
    qsizetype nextLink = out.size();
    put32(0);
    for (const QImage &page : pages) {
        const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
        const quint32 pixels = quint32(out.size());
        for (int y = 0; y < rgb.height(); ++y)
            out.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
        const quint32 bits = quint32(out.size());
        put16(8), put16(8), put16(8);
        if (out.size() % 2)
            out.append('\0');
        patch32(nextLink, quint32(out.size()));
        struct Entry
        {
            quint16 tag, type;
            quint32 count, value;
        };
        const quint32 w = quint32(rgb.width()), h = quint32(rgb.height());
        const Entry entries[] = {
            {256, 4, 1, w},         {257, 4, 1, h},      {258, 3, 3, bits}, {259, 3, 1, 1},
            {262, 3, 1, 2},         {273, 4, 1, pixels}, {277, 3, 1, 3},    {278, 4, 1, h},
            {279, 4, 1, w * h * 3}, {284, 3, 1, 1},
        };
        put16(quint16(std::size(entries)));
        for (const Entry &e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            put32(e.value); // a SHORT sits in the low half, little-endian
        }
        nextLink = out.size();
        put32(0);
    }
    return out;
}

// A page of the size in one colour.
inline QImage page(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Bytes that are no picture, of the length.
inline QByteArray noPicture(qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char((i * 7 + i / 1021) & 0xff);
    if (length > 0)
        bytes[0] = 'x';
    return bytes;
}

// The media store's size limit set for a while (as the database's owner),
// and put back to its default after.
struct ScopedSizeLimit
{
    explicit ScopedSizeLimit(qint64 bytes) { set(QString::number(bytes)); }
    ~ScopedSizeLimit() { set(QStringLiteral("default")); }
    ScopedSizeLimit(const ScopedSizeLimit &) = delete;
    ScopedSizeLimit &operator=(const ScopedSizeLimit &) = delete;
    static void set(const QString &value)
    {
        TestDatabase::shared().exec(
            QStringLiteral("update kav_felles.media_innstilling set maks_filstorrelse = ") + value);
    }
};

// A committed upload of `bytes` by the demo writer, as the photo of a new
// card; the media file's id. `name` is the file name the upload had.
inline qlonglong uploadedMediaFile(const QByteArray &bytes,
                                   const QString &name = QStringLiteral("/bilder/a.jpg"))
{
    auto services = servicesFor(demo::kBruker);
    TMediaFileUtilities package(services);
    const qlonglong card = newCard();
    const qlonglong mediaFile = package.NEW_EMPTY_EXTERNAL_MEDIAFILE().toLongLong();
    const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    package.WRITE_TO_FILE(bytes, file, 0);
    package.CONNECT_MEDIA_FIL_TO_FILENAME(mediaFile, file);
    package.LOADIMAGE(mediaFile, QStringLiteral("KAV_KVIMFOTOADM"), card, kFotoarkTableId,
                      QString(), name);
    services->Commit();
    return mediaFile;
}

// The content of a large object as a reader sees it.
inline QByteArray largeObjectBytes(PgSession &session, qlonglong oid)
{
    SqlStatement st(QStringLiteral("select lo_get(:o)"));
    st.bind(QStringLiteral("o"), oid);
    return session.execute(st).value(0, 0).toByteArray();
}

} // namespace kav::test
