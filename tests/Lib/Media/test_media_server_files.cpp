// Server files and links under use: two first photos of one row at once, the
// files a transaction leaves untaken or an image's new content replaces, and
// what a writer may put into a file (no holes, no more than the size limit,
// no more a day than the day's limit).

#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Lib/Media/KAV_Oracle_OrdImage.h"
#include "Lib/Media/KAV_ServerPackage.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/TestHelpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace kav;
using namespace kav::test;

namespace {

// Whether a large object is there, and whether the server-file register
// names it.
bool largeObjectExists(qlonglong oid)
{
    return TestDatabase::shared().scalar(
               QStringLiteral("select count(*) from pg_largeobject_metadata where oid = %1")
                   .arg(oid)) == QLatin1String("1");
}

bool serverFileRegistered(const QString &file)
{
    return TestDatabase::shared().scalar(
               QStringLiteral("select count(*) from kav_felles.serverfil where filnavn = '%1'")
                   .arg(file)) == QLatin1String("1");
}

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

// An object of the collection that no photo is linked to yet.
qlonglong objectWithoutPhotos()
{
    return TestDatabase::shared()
        .scalar(
            QStringLiteral("select min(d.objectid) from kav_museum.dwh_klassifikasjon_morlend d "
                           "where not exists (select 1 from kav_felles.original_kilde k where "
                           "k.tabell_id_beskrivelse = 101 and k.rad_id_beskrivelse = "
                           "d.objectid)"))
        .toLongLong();
}

// The demo's first or last photo (media group).
qlonglong firstOrLastGroup(bool last)
{
    return TestDatabase::shared()
        .scalar(QStringLiteral("select %1(mediagruppe_enhets_id) from kav_felles.mediagruppe_enhet")
                    .arg(last ? QStringLiteral("max") : QStringLiteral("min")))
        .toLongLong();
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

// An upload begun in the writer's transaction: a new media file and a server
// file with the bytes, not yet connected.
struct Begun
{
    qlonglong mediaFile = 0;
    QString file;
};

Begun begunUpload(TMediaFileUtilities &package, const QByteArray &bytes)
{
    Begun b;
    b.mediaFile = package.NEW_EMPTY_EXTERNAL_MEDIAFILE().toLongLong();
    b.file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    package.WRITE_TO_FILE(bytes, b.file, 0);
    return b;
}

// Such an upload with its file connected; the media file.
qlonglong writtenMediaFile(TMediaFileUtilities &package, const QByteArray &bytes)
{
    const Begun b = begunUpload(package, bytes);
    package.CONNECT_MEDIA_FIL_TO_FILENAME(b.mediaFile, b.file);
    return b.mediaFile;
}

// A server file made and written by the writer and committed untaken; its name.
QString committedUntakenFile(const QByteArray &bytes)
{
    auto services = servicesFor(demo::kBruker);
    TMediaFileUtilities package(services);
    const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    package.WRITE_TO_FILE(bytes, file, 0);
    services->Commit();
    return file;
}

// A transaction that makes a server file, committed: the package tidies up
// then (and the file it leaves goes at the next).
void tidyUp()
{
    committedUntakenFile(QByteArray());
}

} // namespace

// Two writers load the first photo of one row, or link a first group to it,
// at once: the second waits for the first and both links are made, one the
// default. (Each first looked for a default, found none, and the second then
// failed on the unique default.)
TEST(MediaLinks, TwoFirstPhotosOfOneRowAtOnceAreBothLinkedAndOneIsTheDefault)
{
    const qlonglong object = objectWithoutPhotos();
    ASSERT_GT(object, 0);
    const qlonglong groupA = firstOrLastGroup(false);
    const qlonglong groupB = firstOrLastGroup(true);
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

// Two writers make different photos the default of one row at once: the
// second waits for the first and its choice stands, one default. (The second
// cleared the default its snapshot saw, which the first had cleared already,
// and then met the first's new default on the unique default.)
TEST(MediaLinks, TwoDefaultsOfOneRowSetAtOnceLeaveTheLaterOne)
{
    const qlonglong object = objectWithoutPhotos();
    ASSERT_GT(object, 0);
    const qlonglong groupA = firstOrLastGroup(false);
    const qlonglong groupB = firstOrLastGroup(true);
    ASSERT_NE(groupA, groupB);
    {
        auto setUp = servicesFor(demo::kBruker);
        TMediaFileUtilities package(setUp);
        package.ADD_MEDIAGRUPPE_TIL_EOBJEKT(101, object, groupA);
        package.ADD_MEDIAGRUPPE_TIL_EOBJEKT(101, object, groupB);
        setUp->Commit();
    }
    ASSERT_EQ(linksOf(101, object), QStringLiteral("2/1/%1").arg(groupA));

    auto first = servicesFor(demo::kBruker);
    auto second = servicesFor(demo::kBruker);
    TMediaFileUtilities firstPackage(first), secondPackage(second);
    firstPackage.SET_DEF_MEDIAGRUPPE_EOBJEKT(groupB, 101, object);
    QString error;
    const bool waited = commitWhenBlocked(
        TKavServerPackage::SessionOf(first), TKavServerPackage::SessionOf(second).backendPid(),
        [&] {
            error =
                messageOf([&] { secondPackage.SET_DEF_MEDIAGRUPPE_EOBJEKT(groupA, 101, object); });
        });
    EXPECT_TRUE(waited) << "the second writer did not wait for the first";
    EXPECT_EQ(error, QStringLiteral("<no error>"));
    second->Commit();
    EXPECT_EQ(linksOf(101, object), QStringLiteral("2/1/%1").arg(groupA));
}

// A file its transaction leaves untaken (made and written, never connected)
// can never be taken later: the next file made after that transaction ends
// removes it. A file another session is still writing stays; what a tidying
// that has not ended yet removes, a second one passes over without waiting.
TEST(ServerFiles, AFileLeftUntakenGoesOnceItsTransactionIsOver)
{
    // An upload in progress in one session; a file left by another after it
    // began.
    auto writer = servicesFor(demo::kBruker);
    TMediaFileUtilities writing(writer);
    const Begun upload = begunUpload(writing, QByteArray("halv"));
    const QString left = committedUntakenFile(QByteArray("forlatt"));
    auto reader = connectedSession(TestDatabase::shared(), demo::kLesar);
    const qlonglong leftObject = largeObjectOf(*reader, left);
    ASSERT_TRUE(largeObjectExists(leftObject));

    // A tidying that has not ended holds what it removes; a second one at the
    // same time does not wait for it.
    auto tidier = servicesFor(demo::kBruker);
    TMediaFileUtilities tidying(tidier);
    tidying.GET_DEST_PATH(1, kFotoarkTableId);
    {
        auto other = servicesFor(demo::kAdmin);
        TKavServerPackage::SessionOf(other).execute(QStringLiteral("set lock_timeout = '30s'"));
        TMediaFileUtilities(other).GET_DEST_PATH(1, kFotoarkTableId);
        other->Rollback();
    }
    tidier->Commit();
    EXPECT_FALSE(serverFileRegistered(left));
    EXPECT_FALSE(largeObjectExists(leftObject));

    // The upload goes on and ends as any other.
    writing.WRITE_TO_FILE(QByteArray("vegs"), upload.file, 4);
    writing.CONNECT_MEDIA_FIL_TO_FILENAME(upload.mediaFile, upload.file);
    writing.LOADIMAGE(upload.mediaFile, QStringLiteral("KAV_KVIMFOTOADM"), newCard(),
                      kFotoarkTableId, QString(), QStringLiteral("halvvegs.bin"));
    writer->Commit();
    tidyUp();
    EXPECT_EQ(largeObjectBytes(*reader, largeObjectOf(*reader, upload.file)),
              QByteArray("halvvegs"));
}

// An image's content replaced through the image column (ordsys.setcontent)
// leaves its old file to nobody: it goes once no image refers to it. A value
// that is not what a row holds, handed to setcontent, costs that row nothing,
// and the new file of a value nobody stored goes too.
TEST(ServerFiles, ContentAnImageNoLongerRefersToGoes)
{
    auto &db = TestDatabase::shared();
    db.exec(QStringLiteral(
        "create table kav_museum.bildebytte (id text primary key, bilde ordsys.ordimage); "
        "grant select on kav_museum.bildebytte to kav_les; "
        "grant select, insert, update on kav_museum.bildebytte to kav_skriv; "
        "insert into kav_museum.bildebytte (id) values ('A'), ('B')"));
    QTemporaryDir dir;
    auto fileWith = [&](const QByteArray &bytes) {
        const QString path = dir.filePath(QStringLiteral("inn.bin"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    };
    auto contentOf = [&](const char *id) {
        return db
            .scalar(QStringLiteral("select ordsys.getcontent(bilde) from kav_museum.bildebytte "
                                   "where id = '%1'")
                        .arg(QLatin1String(id)))
            .toLongLong();
    };
    auto services = servicesFor(demo::kBruker);
    TKavOracleOrdImage image(services, QStringLiteral("BILDE"), QStringLiteral("ID"),
                             QStringLiteral("KAV_MUSEUM.BILDEBYTTE"));
    image.LoadFromFile(QStringLiteral("A"), fileWith("første"));
    image.LoadFromFile(QStringLiteral("B"), fileWith("bildet til B"));
    services->Commit();
    const qlonglong replaced = contentOf("A");
    image.LoadFromFile(QStringLiteral("A"), fileWith("andre"));
    services->Commit();
    const qlonglong current = contentOf("A");
    ASSERT_NE(current, replaced);

    // B's content in a value that is no row's; the new file is stored nowhere.
    TMediaFileUtilities package(services);
    const QString stray = package.GET_DEST_PATH(0, 0).toString();
    package.WRITE_TO_FILE(QByteArray("x"), stray, 0);
    SqlStatement forged(QStringLiteral("select ordsys.setcontent(bilde, :f) from "
                                       "kav_museum.bildebytte where id = 'B'"));
    forged.bind(QStringLiteral("f"), stray);
    services->SelectRow(forged);
    services->Commit();

    tidyUp();
    EXPECT_FALSE(largeObjectExists(replaced));
    EXPECT_FALSE(serverFileRegistered(stray));
    auto reader = connectedSession(db, demo::kLesar);
    EXPECT_EQ(largeObjectBytes(*reader, current), QByteArray("andre"));
    EXPECT_EQ(largeObjectBytes(*reader, contentOf("B")), QByteArray("bildet til B"));
    reader.reset();
    db.exec(QStringLiteral("drop table kav_museum.bildebytte"));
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

// What a writer uploads a day is bounded (kav_brukar_admin.grenser,
// media_per_dag): a block beyond the day's limit is refused with the reason,
// an upload undone counts for nothing, each writer has his own count, and
// yesterday's is forgotten.
TEST(ServerFiles, AWritersUploadsOfADayStayWithinTheDaysLimit)
{
    auto &db = TestDatabase::shared();
    db.exec(QStringLiteral("update kav_brukar_admin.grenser set skrivar = '10kB' "
                           "where innstilling = 'media_per_dag'; "
                           "delete from kav_felles.serverfil_per_dag"));
    auto bruker = servicesFor(demo::kBruker);
    auto admin = servicesFor(demo::kAdmin);
    const QString refused =
        QStringLiteral("Du kan laste opp høyst 10 kB til mediefilene per dag, og har nådd grensen "
                       "for i dag. Fila er ikke lagret. Spør databaseansvarlig om du trenger mer.");
    struct Case
    {
        const char *what;
        std::shared_ptr<TKAVDOADBServices> *by;
        int kilobytes;
        bool commit;
        QString error; // empty: written
    };
    const Case cases[] = {
        {"a first upload, kept", &bruker, 6, true, {}},
        {"more than the rest of the day", &bruker, 5, false, refused},
        {"the rest of the day, then undone", &bruker, 4, false, {}},
        {"what was undone counts for nothing", &bruker, 4, false, {}},
        {"another writer has his own day", &admin, 10, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMediaFileUtilities package(*c.by);
        const QString error = messageOf([&] {
            const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
            package.WRITE_TO_FILE(QByteArray(c.kilobytes * 1024 - 1, 'a'), file, 0);
            package.WRITE_TO_FILE(QByteArray("b"), file, c.kilobytes * 1024 - 1);
        });
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error);
        if (c.commit)
            (*c.by)->Commit();
        else
            (*c.by)->Rollback();
    }
    // Yesterday's uploads do not count today, and go at the next upload.
    db.exec(QStringLiteral("update kav_felles.serverfil_per_dag set dag = dag - 1"));
    TMediaFileUtilities package(bruker);
    const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    EXPECT_EQ(messageOf([&] { package.WRITE_TO_FILE(QByteArray(10 * 1024, 'a'), file, 0); }),
              QStringLiteral("<no error>"));
    bruker->Commit();
    EXPECT_EQ(db.scalar(QStringLiteral("select string_agg(usr || ' ' || byte, ',') from "
                                       "kav_felles.serverfil_per_dag")),
              QStringLiteral("kav_bruker 10240"));
    db.exec(QStringLiteral("update kav_brukar_admin.grenser set skrivar = '20GB' "
                           "where innstilling = 'media_per_dag'; "
                           "delete from kav_felles.serverfil_per_dag"));
}

// A server file is made only for a format and a table that exist: a photo or
// its raw file (1) or an image column's own content (0 or none), of a table
// the metadata knows (or none). Any other is refused before anything is made.
TEST(ServerFiles, AFileIsMadeOnlyForAFormatAndATableThatExist)
{
    auto services = servicesFor(demo::kBruker);
    PgSession &session = TKavServerPackage::SessionOf(services);
    const MediaCounts before = mediaCounts();
    struct Case
    {
        const char *format; // SQL text
        const char *table;
        QString error; // empty: made, with these ids
    };
    const QString format = QStringLiteral("Ukjent filformat: %1");
    const QString table = QStringLiteral("Ukjent tabell: %1");
    const Case cases[] = {
        {"1", "531", {}},
        {"1", "101", {}},
        {"0", "0", {}},
        {"null", "null", {}},
        {"-5", "531", format.arg(-5)},
        {"-7", "531", format.arg(-7)},
        {"2", "531", format.arg(2)},
        {"1.5", "531", format.arg(QStringLiteral("1.5"))},
        {"1", "-5", table.arg(-5)},
        {"1", "-7", table.arg(-7)},
        {"1", "999999", table.arg(999999)},
        {"1", "531.5", table.arg(QStringLiteral("531.5"))},
        {"-5", "-7", format.arg(-5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + c.table);
        QString made;
        const QString error = messageOf([&] {
            made = session
                       .execute(QStringLiteral("select media_file_utilities.get_dest_path(%1, %2)")
                                    .arg(QLatin1String(c.format), QLatin1String(c.table)))
                       .value(0, 0)
                       .toString();
        });
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error);
        if (c.error.isEmpty()) {
            SqlStatement st(QStringLiteral(
                "select coalesce(format_id, 0) || '/' || coalesce(tabell_id, 0) || '/' || "
                "(select count(*) from pg_largeobject_metadata o where o.oid = innhold) "
                "from kav_felles.serverfil where filnavn = :f"));
            st.bind(QStringLiteral("f"), made);
            EXPECT_EQ(session.execute(st).value(0, 0).toString(),
                      QStringLiteral("%1/%2/1").arg(QString(c.format).replace("null", "0"),
                                                    QString(c.table).replace("null", "0")));
        }
        services->Rollback();
    }
    EXPECT_EQ(mediaCounts(), before);
}
