// The media store on the server: who may make, write and unlink server
// files, what a rollback leaves, and the media-group links, through the
// media-file package wrapper on sessions of the demo users.

#include "Lib/Media/KAV_OraclePackage_MediaFileUtilities.h"
#include "Platform/PgError.h"
#include "tests/Lib/Media/MediaTestSupport.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// One committed upload of `bytes` by `user` for a new card; its media file
// and group.
struct Uploaded
{
    qlonglong mediaFile = 0, group = 0, card = 0, largeObject = 0;
};

// Runs the whole upload in one transaction in the order the package needs: a new empty media file,
// a server file from GET_DEST_PATH, its bytes written from offset 0, the file connected to the
// media file, and only then LOADIMAGE, which returns the group. A throw in any step leaves the
// function before Commit, so nothing of it is committed.
Uploaded uploadCommitted(const QString &user, const QByteArray &bytes)
{
    auto services = servicesFor(user);
    TMediaFileUtilities package(services);
    Uploaded u;
    u.card = newCard();
    u.mediaFile = package.NEW_EMPTY_EXTERNAL_MEDIAFILE().toLongLong();
    const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    package.WRITE_TO_FILE(bytes, file, 0);
    package.CONNECT_MEDIA_FIL_TO_FILENAME(u.mediaFile, file);
    u.group = package
                  .LOADIMAGE(u.mediaFile, QStringLiteral("KAV_KVIMFOTOADM"), u.card,
                             kFotoarkTableId, QString(), QStringLiteral("/bilder/a.jpg"))
                  .toLongLong();
    services->Commit();
    // The large object is read through the shared test database after Commit, so it sees the
    // committed row; getcontent of the media file's image column gives the oid.
    u.largeObject =
        TestDatabase::shared()
            .scalar(QStringLiteral("select ordsys.getcontent(bilde) from kav_felles.media_fil "
                                   "where mediafil_id = %1")
                        .arg(u.mediaFile))
            .toLongLong();
    return u;
}

// Turns the outcome of work into the SQLSTATE of the DatabaseError it throws, or "no error" when
// it returns. Any other exception is not caught here and fails the test instead of being compared.
QString sqlStateOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const DatabaseError &e) {
        return e.sqlState();
    }
    return QStringLiteral("no error");
}

} // namespace

// Follows one photo from upload to delete: a writer's commit adds exactly one large object, a
// reader reads the same bytes but may neither delete nor overwrite, and the administrator's delete
// brings all four counts back to their starting values.
TEST(MediaStore, WhatAWriterUploadedAReaderReadsAndAnAdministratorDeletesWithItsFile)
{
    const MediaCounts before = mediaCounts();
    const QByteArray bytes = picture(QSize(40, 30), "PNG");
    const Uploaded u = uploadCommitted(demo::kBruker, bytes);
    EXPECT_EQ(mediaCounts().largeObjects, before.largeObjects + 1);

    auto reader = connectedSession(TestDatabase::shared(), demo::kLesar);
    EXPECT_EQ(largeObjectBytes(*reader, u.largeObject), bytes);
    // The reader may neither delete the photograph nor write its file.
    TMediaFileUtilities readerPackage(servicesFor(demo::kLesar));
    // 42501 is the standard PostgreSQL state for insufficient privilege, so the refusal comes from
    // the server's rights and not from the wrapper.
    EXPECT_EQ(
        sqlStateOf([&] { readerPackage.SLETT_MEDIAGRUPPE(u.group, kFotoarkTableId, u.card); }),
        QStringLiteral("42501"));
    EXPECT_EQ(sqlStateOf([&] {
                  // lo_put writes one zero byte at offset 0 of the photo's large object directly,
                  // past the package, so this checks the large object's own rights.
                  SqlStatement st(QStringLiteral("select lo_put(:o, 0, '\\x00'::bytea)"));
                  st.bind(QStringLiteral("o"), u.largeObject);
                  reader->execute(st);
              }),
              QStringLiteral("42501"));
    reader->rollback();

    auto admin = servicesFor(demo::kAdmin);
    // Deleting the group by table and card is expected to take its media file, server file and
    // large object with it, as the four counts below check one by one.
    TMediaFileUtilities(admin).SLETT_MEDIAGRUPPE(u.group, kFotoarkTableId, u.card);
    admin->Commit();
    const MediaCounts after = mediaCounts();
    EXPECT_EQ(after.largeObjects, before.largeObjects);
    EXPECT_EQ(after.serverFiles, before.serverFiles);
    EXPECT_EQ(after.mediaFiles, before.mediaFiles);
    EXPECT_EQ(after.groups, before.groups);
}

// A server file may be written only in the transaction and session that made it, and only until it
// is connected to a media file; readers may not start an upload at all.
TEST(MediaStore, AServerFileIsWrittenOnlyByItsUploadBeforeItIsConnected)
{
    auto bruker = servicesFor(demo::kBruker);
    TMediaFileUtilities package(bruker);
    const qlonglong mediaFile = package.NEW_EMPTY_EXTERNAL_MEDIAFILE().toLongLong();
    const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    package.WRITE_TO_FILE(QByteArray("abc"), file, 0);

    // Another writer cannot reach it (he does not even find it).
    auto admin = servicesFor(demo::kAdmin);
    TMediaFileUtilities other(admin);
    other.GET_DEST_PATH(1, kFotoarkTableId); // his own transaction is open
    // P0002 is PL/pgSQL's no-data-found state: the other writer's file is not found for him,
    // unlike the 42501 refusals below for files the writer does see.
    EXPECT_EQ(sqlStateOf([&] { other.WRITE_TO_FILE(QByteArray("x"), file, 0); }),
              QStringLiteral("P0002"));
    admin->Rollback();

    package.CONNECT_MEDIA_FIL_TO_FILENAME(mediaFile, file);
    // Once connected, even the uploader's own append at offset 3, right after "abc", is refused.
    EXPECT_EQ(sqlStateOf([&] { package.WRITE_TO_FILE(QByteArray("d"), file, 3); }),
              QStringLiteral("42501"));
    // Rolling back undoes the media file, the server file and their connection together.
    bruker->Rollback();

    // A file made in an earlier transaction is not written in a later one.
    const QString kept = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    // Commit ends the transaction that made kept, so the write below runs in a later one and is
    // refused.
    bruker->Commit();
    EXPECT_EQ(sqlStateOf([&] { package.WRITE_TO_FILE(QByteArray("late"), kept, 0); }),
              QStringLiteral("42501"));
    bruker->Rollback();
    // kept was committed untaken, so it and its large object are removed directly to leave the
    // database as it was.
    TestDatabase::shared().exec(
        QStringLiteral("select lo_unlink(innhold) from kav_felles.serverfil where filnavn = '%1'; "
                       "delete from kav_felles.serverfil where filnavn = '%1'")
            .arg(kept));

    // A reader uploads nothing.
    TMediaFileUtilities readerPackage(servicesFor(demo::kLesar));
    // Both ways into an upload are refused to a reader before anything is made.
    EXPECT_EQ(sqlStateOf([&] { readerPackage.GET_DEST_PATH(1, kFotoarkTableId); }),
              QStringLiteral("42501"));
    EXPECT_EQ(sqlStateOf([&] { readerPackage.NEW_EMPTY_EXTERNAL_MEDIAFILE(); }),
              QStringLiteral("42501"));
}

// A 3 MB write, a connection and a rollback: equal counts afterwards show that the large object's
// content is undone as well as the rows.
TEST(MediaStore, ARollbackLeavesNoFileAndNoRow)
{
    const MediaCounts before = mediaCounts();
    auto bruker = servicesFor(demo::kBruker);
    TMediaFileUtilities package(bruker);
    const qlonglong mediaFile = package.NEW_EMPTY_EXTERNAL_MEDIAFILE().toLongLong();
    const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    package.WRITE_TO_FILE(noPicture(3 * 1024 * 1024), file, 0);
    package.CONNECT_MEDIA_FIL_TO_FILENAME(mediaFile, file);
    bruker->Rollback();
    EXPECT_EQ(mediaCounts(), before);
}

// setval makes 2^53 the sequence's last value, so the next id is 2^53 + 1, the first integer a
// double cannot hold: through a double it would come back as 2^53.
TEST(MediaStore, IdsTravelAsExactSixtyFourBitIntegers)
{
    // Beyond 2^53 a floating-point bind would change the id.
    TestDatabase::shared().exec(
        QStringLiteral("select setval('kav_felles.mediafil_seq', 9007199254740992)"));
    auto bruker = servicesFor(demo::kBruker);
    TMediaFileUtilities package(bruker);
    const QVariant id = package.NEW_EMPTY_EXTERNAL_MEDIAFILE();
    EXPECT_EQ(id.toLongLong(), 9007199254740993LL);
    const QString file = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    package.WRITE_TO_FILE(QByteArray("x"), file, 0);
    package.CONNECT_MEDIA_FIL_TO_FILENAME(id.toLongLong(), file);
    SqlStatement st(
        QStringLiteral("select filnavn from kav_felles.media_fil where mediafil_id = :id"));
    // Bound as a 64-bit integer, so the lookup finds exactly the row connected above, whose file
    // name must come back.
    st.bind(QStringLiteral("id"), id.toLongLong());
    EXPECT_EQ(bruker->SelectString(st, QString()), file);
    bruker->Rollback();
}

// Links one uploaded group to an object twice, makes it the default, copies the links to a second
// card, reads the title, then removes the link and tries a row that does not exist.
TEST(MediaStore, LinksOfMediaGroupsToRows)
{
    const Uploaded u = uploadCommitted(demo::kBruker, picture(QSize(8, 8), "JPEG"));
    const qlonglong object = TestDatabase::shared()
                                 .scalar(QStringLiteral("select max(objectid) from "
                                                        "kav_museum.dwh_klassifikasjon_morlend"))
                                 .toLongLong();
    auto bruker = servicesFor(demo::kBruker);
    TMediaFileUtilities package(bruker);
    package.ADD_MEDIAGRUPPE_TIL_EOBJEKT(101, object, u.group);
    package.ADD_MEDIAGRUPPE_TIL_EOBJEKT(101, object, u.group); // once only
    package.SET_DEF_MEDIAGRUPPE_EOBJEKT(u.group, 101, object);
    const qlonglong card2 = newCard(QStringLiteral("kopi.jpg"));
    package.KOPIERMEDIAGRUPPELINKER(101, object, kFotoarkTableId, card2);
    bruker->Commit();
    auto &db = TestDatabase::shared();
    // "1/1": the second ADD made no second link, and the single link is the default.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) || '/' || sum(er_default) from "
                                       "kav_felles.v_mediagruppe_eksterntobjekt where "
                                       "tabell_id_beskrivelse = 101 and rad_id_beskrivelse = %1")
                            .arg(object)),
              QStringLiteral("1/1"));
    // After the commit the object's own row holds the default's group in its group column.
    EXPECT_EQ(db.scalar(QStringLiteral("select mediagruppe_enhets_id from "
                                       "kav_museum.dwh_klassifikasjon_morlend where objectid = %1")
                            .arg(object))
                  .toLongLong(),
              u.group);
    // KOPIERMEDIAGRUPPELINKER copied the object's one link to the new card.
    EXPECT_EQ(
        db.scalar(QStringLiteral("select count(*) from kav_museum.felles__original_kilde where "
                                 "tabell_id_beskrivelse = %1 and rad_id_beskrivelse = %2")
                      .arg(kFotoarkTableId)
                      .arg(card2)),
        QStringLiteral("1"));
    // The title is the last part of the path given to LOADIMAGE: "/bilder/a.jpg" gives "a.jpg".
    EXPECT_EQ(package.GET_MEDIAGRUPPE_TITTEL(u.group).toString(), QStringLiteral("a.jpg"));

    package.FJERN_MEDIAGRUPPE_FRA_EOBJEKT(u.group, 101, object);
    bruker->Commit();
    // Removing the only link leaves the object with none.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                       "tabell_id_beskrivelse = 101 and rad_id_beskrivelse = %1")
                            .arg(object)),
              QStringLiteral("0"));
    // A row that is not there is not linked.
    EXPECT_EQ(sqlStateOf([&] { package.ADD_MEDIAGRUPPE_TIL_EOBJEKT(101, -5, u.group); }),
              QStringLiteral("P0002"));
    bruker->Rollback();
}

TEST(MediaStore, TheProcessStringBecomesTheRecordingOfAnEmptyImage)
{
    const qlonglong card = newCard();
    auto bruker = servicesFor(demo::kBruker);
    TMediaFileUtilities package(bruker);
    const QString process = QStringLiteral(
        "<IMAGE type=\"Analog_Foto\" rec_process=\"1\" person_id=\"1\" rolle_id=\"1\" "
        "filmopplysninger=\"Ilford FP4\" format=\"6x6\" fargebilde=\"0\" positiv=\"0\">\n"
        "  <IMAGE type=\"Digital_Kopi\" rec_process=\"2\" er_digital_master=\"1\" subpath=\"orig\" "
        "hardware=\"Skanner X\" software=\"Skann 2\"/>\n</IMAGE>");
    // The process string is XML: the outer IMAGE element describes the analog photo, the inner one
    // the digital copy made of it.
    const qlonglong group = package.ADD_EMPTY_IMAGE(kFotoarkTableId, card, process).toLongLong();
    SqlStatement st(QStringLiteral(
        "select o.opptaksenhet || '|' || o.programvare || '|' || a.format || '|' || a.er_farge || "
        "'|' "
        "|| v.personer from kav_felles.v_opptak_media_objekt_fil v join kav_felles.opptak o using "
        "(opptaks_id) join kav_felles.analog_foto a on a.analog_foto_id = v.media_objekt_id "
        "where v.mediagruppe_enhets_id = :g"));
    st.bind(QStringLiteral("g"), group);
    // Traced from the XML: recording unit and software come from the inner element, format "6x6"
    // and colour "0" from the outer element's format and fargebilde, and the last field is the
    // view's persons column.
    EXPECT_EQ(bruker->SelectString(st, QString()),
              QStringLiteral("Skanner X|Skann 2|6x6|0|Kari Fotograf"));
    bruker->Rollback();

    // Truncated XML is refused by the server with a message in the given wording; the transaction
    // is rolled back after the failure.
    try {
        package.ADD_EMPTY_IMAGE(kFotoarkTableId, card, QStringLiteral("<IMAGE type="));
        FAIL() << "bad XML was taken";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(
            e.serverMessage().startsWith(QStringLiteral("Prosessteksten er ikke gyldig XML")))
            << e.serverMessage().toStdString();
    }
    bruker->Rollback();
}

TEST(MediaStore, TheMediaGroupTablesAreInTheMetadataAndTheDemoHasPhotographs)
{
    auto &db = TestDatabase::shared();
    EXPECT_EQ(db.scalar(QStringLiteral("select tabell_id from kav_metadata.skjema__tabell "
                                       "where navn = 'FELLES__MEDIAGRUPPE_ENHET'")),
              QStringLiteral("530"));
    EXPECT_EQ(db.scalar(QStringLiteral("select personunivers_id from kav_felles.fotobase "
                                       "where tabell_id = 101")),
              QStringLiteral("1"));
    // Each demo photograph linked under the storage-revision table is its
    // object's header picture, and has a stamp image.
    EXPECT_EQ(
        db.scalar(QStringLiteral(
            "select count(*) from kav_felles.original_kilde k join "
            "kav_museum.dwh_klassifikasjon_morlend d on d.objectid = k.rad_id_beskrivelse "
            "and d.mediagruppe_enhets_id = k.mediagruppe_enhets_id join "
            "kav_museum.felles__mediagruppe_enhet g on g.mediagruppe_enhets_id = "
            "k.mediagruppe_enhets_id where k.tabell_id_beskrivelse = 101 and k.er_default = 1 "
            "and length(g.frimerkebilde) > 0")),
        QStringLiteral("5"));
    // The metadata check function is expected to return no rows on the demo database.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_metadata.metadata_problems()")),
              QStringLiteral("0"));
}

TEST(MediaStore, UsersExecuteOnlyTheRoutinesTheClientCalls)
{
    // The two checks the invoker routines run (a row, a group), the link they
    // make and the properties the image type reads (its length and format,
    // its size in pixels) are the only helpers a user reaches.
    auto reader = connectedSession(TestDatabase::shared(), demo::kLesar);
    // Lists, sorted and without duplicate overloads, every function in the two schemas the reader
    // may execute; any change of grants or any new granted function changes this string, which
    // must then be updated with them.
    const PgResult r = reader->execute(QStringLiteral(
        "select string_agg(p.nspname || '.' || p.proname, ',' order by p.nspname, p.proname) from "
        "(select distinct n.nspname, f.proname from pg_proc f join pg_namespace n on n.oid = "
        "f.pronamespace where n.nspname in ('media_file_utilities', 'ordsys') and "
        "has_function_privilege(f.oid, 'execute')) p"));
    EXPECT_EQ(
        r.value(0, 0).toString(),
        QStringLiteral(
            "media_file_utilities.add_empty_image,media_file_utilities.add_mediagruppe_til_eobjekt,"
            "media_file_utilities.bilde_maal,"
            "media_file_utilities.connect_media_fil_to_filename,media_file_utilities.debug_message,"
            "media_file_utilities.fjern_mediagruppe_fra_eobjekt,media_file_utilities.get_dest_path,"
            "media_file_utilities.get_mediagruppe_tittel,media_file_utilities.innhold_egenskaper,"
            "media_file_utilities.kopiermediagruppelinker,media_file_utilities.krev_gruppe,"
            "media_file_utilities.krev_rad,media_file_utilities.lenk_gruppe,"
            "media_file_utilities.loadimage,media_file_utilities.maks_filstorrelse,"
            "media_file_utilities.new_empty_external_mediafile,"
            "media_file_utilities.set_def_mediagruppe_eobjekt,"
            "media_file_utilities.set_file_as_mediasrc,media_file_utilities.set_frimerkebilde,"
            "media_file_utilities.slett_mediagruppe,media_file_utilities.write_to_file,"
            "ordsys.getbfile,ordsys.getcontent,ordsys.init,ordsys.process,ordsys.processcopy,"
            "ordsys.setcontent,ordsys.setproperties"));
}
