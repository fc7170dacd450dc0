// Photo upload through the database: the whole chain for a photo record, the
// stamp image, zero bytes, the handler, commits, and what failures leave
// (nothing of the upload, all of the caller's earlier work).

#include "Lib/Foundation/KAV_Basis_Imp.h"
#include "Lib/Media/KAV_PhotoUploading_Imp.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "tests/Lib/Media/MediaTestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// A handler that records what it is told and makes cards in the demo schema.
class RecordingHandler : public IKavPhotoUploadingHandler
{
public:
    // Appends the arguments before it may throw, so a test can see the handler was told even when
    // it then fails; with failOnTold set, the throw is the "handler fails" case that must undo the
    // whole upload.
    void MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &Args) override
    {
        told.append(Args);
        if (failOnTold)
            throw EKavError(QStringLiteral("Handleren feilet"));
    }
    // Makes a new fotoark card whose annen_arkivident is the uploaded file's name and hands back
    // its id through PhotoRecordId; the statement is marked as a write so the insert goes through
    // the services' transaction handling like the upload's own writes.
    void CreatePhotoRecord(const IKavDBServicesPtr &DBServices, const IKAVFilenamePtr &FileName,
                           QString &PhotoRecordId) override
    {
        SqlStatement st(QStringLiteral("insert into kav_kvimfotoadm.fotoark (annen_arkivident) "
                                       "values (:n) returning fotoark_id"));
        st.bind(QStringLiteral("n"), FileName->GetFileName());
        st.setTransactionUse(TransactionUse::Writes);
        PhotoRecordId = DBServices->SelectString(st, QString());
    }
    // Always reports zero matches, so a lookup by file name never finds an existing card.
    void FindPhotoRecordByFileName(const IKavDBServicesPtr &, const IKAVFilenamePtr &, QString &,
                                   int &Count) override
    {
        Count = 0;
    }
    // Every argument object the uploader passed to MediaFileUploaded, in order.
    QList<IKavMediaFileUploadedArgsPtr> told;
    // When true, MediaFileUploaded throws after recording its arguments.
    bool failOnTold = false;
};

// A file that fails after `good` bytes, or (with a hook) runs the hook when
// the reading passes that point.
class FailingDevice : public QIODevice
{
public:
    // Opened unbuffered so each read reaches readData with the caller's own size, and the failure
    // or hook happens exactly when the position reaches good.
    FailingDevice(QByteArray bytes, qint64 good, std::function<void()> hook = {})
        : m_bytes(std::move(bytes)), m_good(good), m_hook(std::move(hook))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Random access with a known size, so pos() is meaningful in readData and the device can
    // report its full length.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Reads starting before good are served normally; the first read starting at or past good
        // either fails or runs the hook.
        if (pos() >= m_good) {
            if (!m_hook) {
                setErrorString(QStringLiteral("Lesefeil på disken"));
                return -1;
            }
            // std::exchange empties m_hook before calling it, so the hook runs once; this read
            // still returns data, and any later read past good finds no hook and fails like the
            // hookless device.
            std::exchange(m_hook, {})();
        }
        // Copies at most what is left, e.g. 10 bytes at pos 8 with maxSize 4 gives n = 2; at the
        // end n is 0, which ends the data.
        const qint64 n = qMin(maxSize, qint64(m_bytes.size()) - pos());
        memcpy(data, m_bytes.constData() + pos(), size_t(n));
        return n;
    }
    // Writing is refused; the device is opened read-only.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_good;
    std::function<void()> m_hook;
};

class Uploader : public ::testing::Test
{
protected:
    // Each test gets services for the demo user, the fotoark table's metadata, a fresh card to
    // attach media to, and media counts taken last so they include everything SetUp made; tests
    // compare against these counts to show an upload left nothing.
    void SetUp() override
    {
        m_services = servicesFor(demo::kBruker);
        m_table = fotoarkTable();
        m_card = newCard();
        m_before = mediaCounts();
    }
    void TearDown() override
    {
        // The backend-killed test leaves a dead connection, so a rollback is tried only when the
        // connection still answers.
        if (m_services->CheckConnection())
            m_services->Rollback();
    }
    // Queried through the shared test database rather than m_services; the tests commit before
    // they fetch what the upload wrote.
    QString fetch(const QString &sql) { return TestDatabase::shared().scalar(sql); }

    std::shared_ptr<TKAVDOADBServices> m_services;
    std::unique_ptr<TKavMetaData_Table> m_table;
    // The fotoark id of the card made in SetUp, passed as the record id of each upload.
    qlonglong m_card = 0;
    MediaCounts m_before;
};

IKAVFilenamePtr fileNameOf(const QString &name)
{
    return std::make_shared<TKAVFilename>(name);
}

TEST_F(Uploader, APictureBecomesAMediaFileOfTheRecordWithAStampThatAReaderSees)
{
    const QByteArray bytes = picture(QSize(1200, 800), "JPEG");
    // QBuffer takes a non-const pointer; the buffer is opened read-only, so the bytes are not
    // changed.
    QBuffer stream(const_cast<QByteArray *>(&bytes));
    stream.open(QIODevice::ReadOnly);
    TKavPhotoUploader uploader(nullptr, m_services, m_table.get());
    const qlonglong id =
        uploader.UploadStream(stream, fileNameOf(QStringLiteral("/foto/rull 3/bilde.jpg")),
                              QString::number(m_card), QString(), true);

    // Reads back as the reader user, so the check also shows that a reader can see the uploaded
    // file, its group and its source row.
    auto reader = connectedSession(TestDatabase::shared(), demo::kLesar);
    SqlStatement st(QStringLiteral(
        "select ordsys.getcontent(f.bilde), g.frimerkebilde, g.filmnr_negativnr, "
        "k.rad_id_beskrivelse "
        "from kav_museum.felles__media_fil f join kav_museum.felles__opptak o using (opptaks_id) "
        "join kav_museum.felles__media_objekt m using (media_objekt_id) "
        "join kav_museum.felles__mediagruppe_enhet g on g.mediagruppe_enhets_id = "
        "m.mediagruppe_enhets_id "
        "and g.fremvisnings_mediafil_id = f.mediafil_id "
        "join kav_museum.felles__original_kilde k on k.mediagruppe_enhets_id = "
        "g.mediagruppe_enhets_id "
        "and k.tabell_id_beskrivelse = :t where f.mediafil_id = :id"));
    // Binding the fotoark table id keeps only the source row that links the group to a fotoark
    // card.
    st.bind(QStringLiteral("id"), id).bind(QStringLiteral("t"), kFotoarkTableId);
    const PgResult r = reader->execute(st);
    ASSERT_EQ(r.rowCount(), 1);
    // Column 0 is the large-object id of the stored content; its bytes must equal the uploaded
    // JPEG exactly.
    EXPECT_EQ(largeObjectBytes(*reader, r.value(0, 0).toLongLong()), bytes);
    // The client's file name without the folders of his machine, and a stamp
    // that fits.
    EXPECT_EQ(r.value(0, 2).toString(), QStringLiteral("bilde.jpg"));
    EXPECT_EQ(r.value(0, 3).toLongLong(), m_card);
    QByteArray stamp = r.value(0, 1).toByteArray();
    QBuffer stampBuffer(&stamp);
    QImageReader stampReader(&stampBuffer);
    EXPECT_EQ(stampReader.format(), QByteArray("jpeg"));
    // The stamp is 160 wide and keeps the aspect ratio: 800 * 160 / 1200 = 106.67, so a height of
    // 106 or 107 passes.
    EXPECT_EQ(stampReader.size().width(), 160);
    EXPECT_NEAR(stampReader.size().height(), 107, 1);
}

// A loaded image knows its size in pixels, which the copies' grid shows,
// and its group takes the file's name without its folders as film number.
TEST_F(Uploader, ALoadedImageKnowsItsWidthAndHeightAndItsFilmNumberIsTheFilesName)
{
    // A single page for the TIFF case, whose expected size is 31x17.
    QImage page(QSize(31, 17), QImage::Format_RGB32);
    page.fill(Qt::darkGreen);
    const struct
    {
        const char *format;
        QByteArray bytes;
        QString name;
        // A file that is not an image has neither width nor height, and both coalesce to empty,
        // giving "x".
        const char *size; // width x height as the grid shows them
    } cases[] = {
        {"JPEG", picture(QSize(1200, 800), "JPEG"), QStringLiteral("/foto/rull 3/bilde.jpg"),
         "1200x800"},
        {"PNG", picture(QSize(20, 10), "PNG"), QStringLiteral("C:\\Bilder\\rull 7.png"), "20x10"},
        {"TIFF", multiPageTiff({page}), QStringLiteral("skann.tif"), "31x17"},
        {"not an image", QByteArray("ikke et bilde"), QStringLiteral("/tmp/notat.txt"), "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const qlonglong id = uploadedMediaFile(c.bytes, c.name);
        // Width and height joined as "WxH", with empty text for a missing value.
        EXPECT_EQ(
            fetch(QStringLiteral("select coalesce(bredde::text, '') || 'x' || "
                                 "coalesce(hoyde::text, '') from "
                                 "kav_felles.v_opptak_media_objekt_fil where mediafil_id = %1")
                      .arg(id)),
            QString::fromLatin1(c.size));
        // The expected film number is the text after the last slash or backslash: "C:\Bilder\rull
        // 7.png" gives "rull 7.png", and "skann.tif" has no separator, so the whole name is used.
        EXPECT_EQ(
            fetch(QStringLiteral("select g.filmnr_negativnr from kav_felles.mediagruppe_enhet g "
                                 "where g.fremvisnings_mediafil_id = %1")
                      .arg(id)),
            c.name.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1));
    }
}

TEST_F(Uploader, ZeroBytesAndFilesQtCannotReadAreUploadedWithoutAStamp)
{
    // An empty stream, and a non-image of three full blocks plus 17 bytes, so the last block is
    // partial.
    for (const QByteArray &bytes : {QByteArray(), noPicture(3 * kKavUploadBlockSize + 17)}) {
        QBuffer stream;
        stream.setData(bytes);
        stream.open(QIODevice::ReadOnly);
        // No file name is given here.
        const qlonglong id = UploadStreamToNewMediaFile(
            stream, QString(), m_services, m_table.get(), QString::number(m_card), QString(), true);
        // Expects "<size>|-1": the recorded content length equals the input size, and -1 from
        // coalesce shows there is no stamp.
        EXPECT_EQ(fetch(QStringLiteral(
                            "select (bilde).contentlength || '|' || "
                            "coalesce(length(g.frimerkebilde), -1) from kav_felles.media_fil f "
                            "join kav_felles.mediagruppe_enhet g on g.fremvisnings_mediafil_id "
                            "= f.mediafil_id where f.mediafil_id = %1")
                            .arg(id)),
                  QString::number(bytes.size()) + QStringLiteral("|-1"));
        // Checks the stored large object itself, not only the recorded length; for the empty input
        // this is 0.
        EXPECT_EQ(fetch(QStringLiteral("select length(lo_get(ordsys.getcontent(bilde))) from "
                                       "kav_felles.media_fil where mediafil_id = %1")
                            .arg(id))
                      .toLongLong(),
                  bytes.size());
    }
}

TEST_F(Uploader, ANonIntegerRecordIdIsRefusedBeforeAnythingIsWritten)
{
    // Uncommitted work of the caller, made before the upload, that the refused upload must not
    // undo.
    m_services->ExecSQL(
        QStringLiteral("update kav_kvimfotoadm.fotoark set motiv = 'før' where fotoark_id = %1")
            .arg(m_card));
    QBuffer stream;
    stream.setData(picture(QSize(10, 10), "PNG"));
    stream.open(QIODevice::ReadOnly);
    TKavPhotoUploader uploader(nullptr, m_services, m_table.get());
    try {
        uploader.UploadStream(stream, nullptr, QStringLiteral("12a"), QString(), true);
        FAIL() << "a text id was taken";
    } catch (const EKavError &e) {
        // The error message quotes the refused id.
        EXPECT_TRUE(e.message().contains(QStringLiteral("'12a'"))) << e.message().toStdString();
    }
    // Nothing written, the earlier work still there.
    EXPECT_EQ(m_services->SelectString(QStringLiteral("select count(*) from kav_felles.serverfil"),
                                       QString()),
              QString::number(m_before.serverFiles));
    // After the commit, the caller's earlier update is visible from outside, so the refusal did
    // not roll it back.
    m_services->Commit();
    EXPECT_EQ(
        fetch(QStringLiteral("select motiv from kav_kvimfotoadm.fotoark where fotoark_id = %1")
                  .arg(m_card)),
        QStringLiteral("før"));
    EXPECT_EQ(mediaCounts(), m_before);
}

TEST_F(Uploader, AFailureAnywhereLeavesNothingOfTheUploadAndKeepsTheCallersWork)
{
    struct Case
    {
        const char *what;
        std::function<std::unique_ptr<QIODevice>()> stream;
        QString process;
        bool handlerFails;
    };
    // Three blocks of bytes that are not an image, shared by all cases.
    const QByteArray bytes = noPicture(3 * kKavUploadBlockSize);
    // Each call gives a fresh buffer positioned at the start, since a failed upload leaves its
    // stream partly read.
    auto buffer = [&] {
        auto b = std::make_unique<QBuffer>();
        b->setData(bytes);
        b->open(QIODevice::ReadOnly);
        return std::unique_ptr<QIODevice>(std::move(b));
    };
    // Cases in order: the device fails after its first block, a process string cut off after its
    // opening tag, and a handler that throws after being told.
    const Case cases[] = {
        {"file fails mid-upload",
         [&] { return std::unique_ptr<QIODevice>(new FailingDevice(bytes, kKavUploadBlockSize)); },
         QString(), false},
        {"error in the image load", buffer, QStringLiteral("<IMAGE"), false},
        {"the handler fails", buffer, QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Marks the card with this case's name as the caller's work, so each case checks its own
        // update survived rather than an earlier one.
        m_services->ExecSQL(QStringLiteral("update kav_kvimfotoadm.fotoark set motiv = '%1' "
                                           "where fotoark_id = %2")
                                .arg(QString::fromLatin1(c.what))
                                .arg(m_card));
        auto handler = std::make_shared<RecordingHandler>();
        handler->failOnTold = c.handlerFails;
        TKavPhotoUploader uploader(handler, m_services, m_table.get());
        auto stream = c.stream();
        EXPECT_ANY_THROW(
            uploader.UploadStream(*stream, nullptr, QString::number(m_card), c.process, true));
        // Commits whatever the failure left: the media counts must be as before, and the card must
        // keep the caller's update.
        m_services->Commit();
        EXPECT_EQ(mediaCounts(), m_before);
        EXPECT_EQ(
            fetch(QStringLiteral("select motiv from kav_kvimfotoadm.fotoark where fotoark_id = %1")
                      .arg(m_card)),
            QString::fromLatin1(c.what));
    }
}

TEST_F(Uploader, ABackendKilledMidTransferLeavesNothing)
{
    auto &db = TestDatabase::shared();
    // The server process behind m_services' session, which the hook terminates.
    const int pid = TKavServerPackage::SessionOf(m_services).backendPid();
    // Four blocks with the hook at two: the read from the start of block three kills the backend
    // from another connection, so the uploader's next database call fails mid-transfer.
    FailingDevice stream(noPicture(4 * kKavUploadBlockSize), 2 * kKavUploadBlockSize, [&] {
        db.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    });
    TKavPhotoUploader uploader(nullptr, m_services, m_table.get());
    try {
        uploader.UploadStream(stream, nullptr, QString::number(m_card), QString(), true);
        FAIL() << "the upload went on without its backend";
    } catch (const DatabaseError &e) {
        // The failure must come back as a lost connection, not as a read error from the device.
        EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost) << e.serverMessage().toStdString();
    }
    // The counts come through the shared database, since the killed session cannot answer;
    // TearDown then skips its rollback.
    EXPECT_EQ(mediaCounts(), m_before);
}

TEST_F(Uploader, TheHandlerIsToldAndNothingIsCommittedWithoutCommit)
{
    auto handler = std::make_shared<RecordingHandler>();
    TKavPhotoUploader uploader(handler, m_services, m_table.get());
    QBuffer stream;
    stream.setData(picture(QSize(10, 10), "PNG"));
    stream.open(QIODevice::ReadOnly);
    // A full process string, passed unchanged to the handler.
    const QString process = QStringLiteral("<IMAGE type=\"Digital_Foto\" hardware=\"K\"/>");
    // Upload with commit false, so the transaction is left open for the caller.
    const qlonglong id = uploader.UploadStream(stream, fileNameOf(QStringLiteral("/a/b.png")),
                                               QString::number(m_card), process, false);
    // The handler is told exactly once, with the new media file's id, the card, the caller's file
    // name with its folders, the process string and the same services object.
    ASSERT_EQ(handler->told.size(), 1);
    const auto &args = handler->told.first();
    EXPECT_EQ(args->GetMediaFileId(), id);
    EXPECT_EQ(args->GetPhotoRecordId(), QString::number(m_card));
    EXPECT_EQ(args->GetFilename()->GetName(), QStringLiteral("/a/b.png"));
    EXPECT_EQ(args->GetProcessString(), process);
    EXPECT_EQ(args->GetDBServices(), m_services);
    // Seen from outside: nothing yet.
    EXPECT_EQ(mediaCounts(), m_before);
    // Rolling back the open transaction leaves no trace either.
    m_services->Rollback();
    EXPECT_EQ(mediaCounts(), m_before);
}

TEST_F(Uploader, ANewPhotoRecordIsCommittedTogetherWithItsMediaFile)
{
    auto handler = std::make_shared<RecordingHandler>();
    TKavPhotoUploader uploader(handler, m_services, m_table.get());
    QBuffer stream;
    stream.setData(picture(QSize(10, 10), "PNG"));
    stream.open(QIODevice::ReadOnly);
    QString card;
    // The handler's CreatePhotoRecord makes the card, and its id comes back in card.
    uploader.UploadStream_ToNewPhotoRecord(stream, fileNameOf(QStringLiteral("/x/ny.png")),
                                           QString(), card);
    // No open transaction afterwards: the new card and its media file were committed together.
    EXPECT_FALSE(TKavServerPackage::SessionOf(m_services).inTransaction());
    // Exactly one source row links the new card in the fotoark table to a media group.
    EXPECT_EQ(fetch(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                   "tabell_id_beskrivelse = %1 and rad_id_beskrivelse = %2")
                        .arg(kFotoarkTableId)
                        .arg(card)),
              QStringLiteral("1"));

    // Without a handler: the internal error, nothing made.
    TKavPhotoUploader bare(nullptr, m_services, m_table.get());
    QString none;
    const MediaCounts before = mediaCounts();
    // Without a handler no card can be made, so this call must fail with the uploader's own
    // message and make nothing.
    try {
        bare.UploadStream_ToNewPhotoRecord(stream, nullptr, QString(), none);
        FAIL();
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral(
            "TKavPhotoUploader.UploadStream_ToNewPhotoRecord krever at fUploadingHandler<>nil")));
    }
    EXPECT_EQ(mediaCounts(), before);
}

TEST_F(Uploader, FilesAreReadFromDiskAndAMissingFileIsNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rull 7.png"));
    const QByteArray bytes = picture(QSize(20, 10), "PNG");
    {
        // Written in its own scope so the file is closed and complete before the upload reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const qlonglong id = UploadFileToNewMediaFile(path, m_services, m_table.get(),
                                                  QString::number(m_card), QString(), true);
    // The film number is the file name without its folder.
    EXPECT_EQ(fetch(QStringLiteral("select g.filmnr_negativnr from kav_felles.mediagruppe_enhet g "
                                   "where g.fremvisnings_mediafil_id = %1")
                        .arg(id)),
              QStringLiteral("rull 7.png"));
    const MediaCounts before = mediaCounts();
    TKavPhotoUploader uploader(nullptr, m_services, m_table.get());
    const QString missing = dir.filePath(QStringLiteral("borte.png"));
    try {
        uploader.UploadFile(fileNameOf(missing), QString::number(m_card), QString(), true);
        FAIL() << "a missing file was uploaded";
    } catch (const EKavError &e) {
        // The error starts with the full path of the missing file.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Klarte ikke åpne fila ") + missing))
            << e.message().toStdString();
    }
    EXPECT_EQ(mediaCounts(), before);
}

TEST_F(Uploader, AFurtherServerFileBecomesANewSourceOfTheMediaObject)
{
    QBuffer stream;
    stream.setData(picture(QSize(10, 10), "JPEG"));
    stream.open(QIODevice::ReadOnly);
    TKavPhotoUploader uploader(nullptr, m_services, m_table.get());
    // A first upload, committed, that makes the media object to which a second file is added.
    const qlonglong first =
        uploader.UploadStream(stream, nullptr, QString::number(m_card), QString(), true);
    const qlonglong mediaObject =
        fetch(QStringLiteral(
                  "select o.media_objekt_id from kav_felles.media_fil f join kav_felles.opptak o "
                  "using (opptaks_id) where f.mediafil_id = %1")
                  .arg(first))
            .toLongLong();
    TMediaFileUtilities &package = uploader.MediaFileUtilities();
    // A destination path on the server for the fotoark table.
    const QString raw = package.GET_DEST_PATH(1, kFotoarkTableId).toString();
    WriteStreamToServerFile(m_services, stream, raw);
    // Registers the server file as another source of the same media object, with format 2, and
    // returns the new media file's id.
    const qlonglong second =
        package.SET_FILE_AS_MEDIASRC(raw, mediaObject, 2, QStringLiteral("KAV_KVIMFOTOADM"))
            .toLongLong();
    m_services->Commit();
    // The media object now has two media files, the highest with format id 2.
    EXPECT_EQ(fetch(QStringLiteral(
                        "select count(*) || '|' || max(f.format_id) from kav_felles.media_fil f "
                        "join kav_felles.opptak o using (opptaks_id) where o.media_objekt_id = %1")
                        .arg(mediaObject)),
              QStringLiteral("2|2"));
    // The registered file holds JPEG bytes, which the database records with the fileformat JFIF.
    EXPECT_EQ(
        fetch(QStringLiteral(
                  "select (bilde).fileformat from kav_felles.media_fil where mediafil_id = %1")
                  .arg(second)),
        QStringLiteral("JFIF"));
}

} // namespace
