#pragma once

// Shared pieces of the media tests: services of the demo users on the shared
// test database, the photo-archive table, counts of what uploads leave
// behind, and small pictures.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/PgSession.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

// The content of a large object as a reader sees it.
inline QByteArray largeObjectBytes(PgSession &session, qlonglong oid)
{
    SqlStatement st(QStringLiteral("select lo_get(:o)"));
    st.bind(QStringLiteral("o"), oid);
    return session.execute(st).value(0, 0).toByteArray();
}

} // namespace kav::test
