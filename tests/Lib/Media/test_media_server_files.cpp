// Server files and links under use: two first photos of one row at once, and
// what a writer may put into a file (no holes, no more than the size limit).

#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Media/KAV_ServerPackage.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/TestHelpers.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace kav;
using namespace kav::test;

namespace {

// The large object of a server file, as the session sees the register.
qlonglong largeObjectOf(PgSession &session, const QString &file)
{
    SqlStatement st(QStringLiteral("select innhold from kav_felles.serverfil where filnavn = :f"));
    st.bind(QStringLiteral("f"), file);
    return session.execute(st).value(0, 0).toLongLong();
}

// Commits `other` from a thread of its own as soon as the session `pid` waits
// on a lock, while this thread runs `blocked` on its session; answers whether
// the commit came after such a wait.
bool commitWhenBlocked(PgSession &other, int pid, const std::function<void()> &blocked)
{
    other.releaseThread();
    bool sawWait = false;
    std::thread committer([&] {
        PgSession::ThreadClaim claim(other);
        QElapsedTimer clock;
        clock.start();
        while (!(sawWait = TestDatabase::shared().scalar(
                               QStringLiteral("select wait_event_type from pg_stat_activity "
                                              "where pid = %1")
                                   .arg(pid)) == QLatin1String("Lock")) &&
               clock.elapsed() < 60000)
            QThread::msleep(10);
        other.commit();
    });
    try {
        blocked();
    } catch (...) {
        committer.join();
        other.claimThread();
        throw;
    }
    committer.join();
    other.claimThread();
    return sawWait;
}

// The links of a row: how many, how many defaults, and the default's group.
QString linksOf(int table, qlonglong row)
{
    return TestDatabase::shared().scalar(
        QStringLiteral("select count(*) || '/' || sum(er_default) || '/' || "
                       "coalesce(max(mediagruppe_enhets_id) filter (where er_default = 1), 0) "
                       "from kav_felles.original_kilde where tabell_id_beskrivelse = %1 and "
                       "rad_id_beskrivelse = %2")
            .arg(table)
            .arg(row));
}

// A server file of the writer's transaction with the bytes, connected to a new
// media file; the media file.
qlonglong writtenMediaFile(TMediaFileUtilities &package, const QByteArray &bytes)
{
    const qlonglong mediaFile = package.NEW_EMPTY_EXTERNAL_MEDIAFILE().toLongLong();
    const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    package.WRITE_TO_FILE(bytes, file, 0);
    package.CONNECT_MEDIA_FIL_TO_FILENAME(mediaFile, file);
    return mediaFile;
}

} // namespace

// Two writers load the first photo of one row, or link a first group to it,
// at once: the second waits for the first and both links are made, one the
// default. (Each first looked for a default, found none, and the second then
// failed on the unique default.)
TEST(MediaLinks, TwoFirstPhotosOfOneRowAtOnceAreBothLinkedAndOneIsTheDefault)
{
    const qlonglong object =
        TestDatabase::shared()
            .scalar(QStringLiteral("select min(d.objectid) from "
                                   "kav_museum.dwh_klassifikasjon_morlend d where not exists "
                                   "(select 1 from kav_felles.original_kilde k where "
                                   "k.tabell_id_beskrivelse = 101 and k.rad_id_beskrivelse = "
                                   "d.objectid)"))
            .toLongLong();
    ASSERT_GT(object, 0);
    const qlonglong groupA = TestDatabase::shared()
                                 .scalar(QStringLiteral("select min(mediagruppe_enhets_id) from "
                                                        "kav_felles.mediagruppe_enhet"))
                                 .toLongLong();
    const qlonglong groupB = TestDatabase::shared()
                                 .scalar(QStringLiteral("select max(mediagruppe_enhets_id) from "
                                                        "kav_felles.mediagruppe_enhet"))
                                 .toLongLong();
    ASSERT_NE(groupA, groupB);

    struct Case
    {
        const char *name;
        int table;
        qlonglong row;
        // The writer's link of a first photo to the row; its group.
        std::function<qlonglong(TMediaFileUtilities &, qlonglong row, bool second)> link;
    };
    const Case cases[] = {
        {"upload", kFotoarkTableId, newCard(),
         [](TMediaFileUtilities &package, qlonglong row, bool second) {
             const qlonglong mediaFile = writtenMediaFile(package, picture(QSize(4, 4), "PNG"));
             return package
                 .LOADIMAGE(mediaFile, QStringLiteral("KAV_KVIMFOTOADM"), row, kFotoarkTableId,
                            QString(), second ? QStringLiteral("b.png") : QStringLiteral("a.png"))
                 .toLongLong();
         }},
        {"link", 101, object,
         [&](TMediaFileUtilities &package, qlonglong row, bool second) {
             const qlonglong group = second ? groupB : groupA;
             package.ADD_MEDIAGRUPPE_TIL_EOBJEKT(101, row, group);
             return group;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto first = servicesFor(demo::kBruker);
        auto second = servicesFor(demo::kBruker);
        TMediaFileUtilities firstPackage(first), secondPackage(second);
        const qlonglong firstGroup = c.link(firstPackage, c.row, false);
        PgSession &secondSession = TKavServerPackage::SessionOf(second);
        qlonglong secondGroup = 0;
        QString error;
        const bool waited =
            commitWhenBlocked(TKavServerPackage::SessionOf(first), secondSession.backendPid(), [&] {
                error = messageOf([&] { secondGroup = c.link(secondPackage, c.row, true); });
            });
        EXPECT_TRUE(waited) << "the second link did not wait for the first";
        EXPECT_EQ(error, QStringLiteral("<no error>"));
        second->Commit();
        EXPECT_EQ(linksOf(c.table, c.row), QStringLiteral("2/1/%1").arg(firstGroup));
        EXPECT_NE(secondGroup, 0);
    }
}

// A block starts within what was written or right after it (a block far out
// would make a file of any size from a byte), and no file grows beyond the
// size limit of the media store, which every reader may read.
TEST(ServerFiles, AFileIsWrittenWithoutHolesAndWithinTheSizeLimit)
{
    auto &db = TestDatabase::shared();
    auto reader = connectedSession(db, demo::kLesar);
    EXPECT_EQ(reader->execute(QStringLiteral("select media_file_utilities.maks_filstorrelse()"))
                  .value(0, 0)
                  .toLongLong(),
              500LL * 1024 * 1024);

    auto services = servicesFor(demo::kBruker);
    TMediaFileUtilities package(services);
    PgSession &session = TKavServerPackage::SessionOf(services);
    const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    // What the writer is told, as the user would be.
    auto writeAt = [&](const QByteArray &block, const QVariant &offset) {
        return messageOf([&] {
            SqlStatement st(
                QStringLiteral("select media_file_utilities.write_to_file(:b, :f, :o)"));
            st.bind(QStringLiteral("b"), block);
            st.bind(QStringLiteral("f"), file);
            st.bind(QStringLiteral("o"), offset);
            session.execute(st);
        });
    };
    const QString hole = QStringLiteral("Serverfila %1 skrives fra starten og uten hull: kan ikke "
                                        "skrive ved posisjon %2 når fila har %3 byte.");
    struct Case
    {
        QByteArray block;
        QVariant offset; // null: at the end
        QString error;   // empty: written
    };
    const Case cases[] = {
        {"abc", 0, {}},
        {"de", 3, {}},
        {"f", QVariant(QMetaType(QMetaType::LongLong)), {}},
        {"X", 1, {}},
        {"g", 7, hole.arg(file).arg(7).arg(6)},
        {"h", 400000000, hole.arg(file).arg(400000000).arg(6)},
        {"i", -1, hole.arg(file).arg(-1).arg(6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset.toString().toStdString());
        EXPECT_EQ(writeAt(c.block, c.offset),
                  c.error.isEmpty() ? QStringLiteral("<no error>") : c.error);
    }
    EXPECT_EQ(largeObjectBytes(session, largeObjectOf(session, file)), QByteArray("aXcdef"));
    services->Rollback();

    // A small limit for the test; a limit of whole megabytes is said so.
    struct Limit
    {
        qlonglong bytes;
        QString said;
    };
    const Limit limits[] = {
        {10, QStringLiteral("10 byte")},
        {1536, QStringLiteral("1,5 kB")},
        {3LL * 1024 * 1024, QStringLiteral("3 MB")},
    };
    for (const Limit &l : limits) {
        SCOPED_TRACE(l.said.toStdString());
        db.exec(QStringLiteral("update kav_felles.media_innstilling set maks_filstorrelse = %1")
                    .arg(l.bytes));
        const QString name = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
        const QByteArray most(l.bytes - 4, 'a');
        package.WRITE_TO_FILE(most, name, 0);
        package.WRITE_TO_FILE(QByteArray("bbbb"), name, l.bytes - 4); // up to the limit
        package.WRITE_TO_FILE(QByteArray("cc"), name, 1);             // within it
        EXPECT_EQ(
            messageOf([&] { package.WRITE_TO_FILE(QByteArray("d"), name, l.bytes); }),
            QStringLiteral("Fila er for stor. En mediafil kan være på høyst %1.").arg(l.said));
        services->Rollback();
    }
    db.exec(QStringLiteral("update kav_felles.media_innstilling set maks_filstorrelse = default"));
}
