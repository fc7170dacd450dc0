// The batch import's logic against the real server as kav_bruker, with the
// demo's photo package as handler: blank lines, a failure in the middle (done
// files leave, the failed one and the rest stay, a second run resumes), a stop
// in the middle of a file, the question about existing cards, records without
// files, the person search and "Ny Person", and settings files.

#include "Lib/Foundation/KAV_Basis_Imp.h"
#include "Lib/Media/U_BildeInnleggingLogikk.h"
#include "Lib/Media/U_PackageWrapper_GeneriskFoto_Imp.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// The demo's photo package; a file whose name holds "serverfeil" makes the
// server fail while its card is made.
class Handler : public IKavPhotoUploadingHandler
{
public:
    // The table pointer is kept by the wrapper and belongs to the Fixture, so the Fixture has to
    // outlive every handler and logic made from it.
    Handler(IKavDBServicesPtr services, const TKavMetaData_Table *table)
        : m_wrapper(std::move(services), table)
    {}
    void MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &Args) override
    {
        m_wrapper.MediaFileUploaded(Args);
    }
    // A name containing "serverfeil" runs a division by zero on the import's own session before
    // the card is made, so the server raises inside that file's work; the test on a server error
    // checks that the reason mentions "division".
    void CreatePhotoRecord(const IKavDBServicesPtr &DBServices, const IKAVFilenamePtr &FileName,
                           QString &PhotoRecordId) override
    {
        if (FileName->GetFileName().contains(QLatin1String("serverfeil")))
            DBServices->ExecSQL(SqlStatement(QStringLiteral("select 1/0")));
        m_wrapper.CreatePhotoRecord(DBServices, FileName, PhotoRecordId);
    }
    void FindPhotoRecordByFileName(const IKavDBServicesPtr &DBServices,
                                   const IKAVFilenamePtr &FileName, QString &PhotoRecordId,
                                   int &Count) override
    {
        m_wrapper.FindPhotoRecordByFileName(DBServices, FileName, PhotoRecordId, Count);
    }

private:
    TFotoPakkeWrapper m_wrapper;
};

// Each Fixture gets its own temporary folder and a fresh prefix. Cards made by this test are found
// in the shared database by that prefix, and other runs' cards are left out. Members are set up in
// declaration order, so services and table exist before handler is built from them.
struct Fixture
{
    QTemporaryDir dir;
    // Id128 gives 32 hex digits without braces or dashes; the first 12 of them are enough to tell
    // runs apart.
    QString prefix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    std::shared_ptr<TKAVDOADBServices> services = servicesFor(demo::kBruker);
    std::unique_ptr<TKavMetaData_Table> table = fotoarkTable();
    std::shared_ptr<Handler> handler = std::make_shared<Handler>(services, table.get());

    // Every call makes a new logic on the same session, table and handler. An empty recordId means
    // no target card; a card id makes every photo go onto that card.
    std::unique_ptr<TBildeInnleggingLogikk> logic(const QString &recordId = QString())
    {
        return std::make_unique<TBildeInnleggingLogikk>(services, table.get(), recordId, handler);
    }
    // A picture file of the batch; its full name.
    QString file(const QString &name, const QByteArray &bytes = picture({40, 30}, "JPEG"))
    {
        // For example, "1.jpg" becomes "<dir>/<prefix>_1.jpg". By default the file holds a 40×30
        // JPEG.
        const QString path = dir.filePath(prefix + "_" + name);
        writeFile(path, bytes);
        return path;
    }
    // Cards of this test's files, seen from another session.
    int cards() const
    {
        // This counts through a separate session, so only committed cards are counted. arg fills
        // %1 with the prefix and leaves the "%%" behind it, which LIKE reads as two wildcards, the
        // same as one; the pattern thus matches any identifier that starts with the prefix.
        return TestDatabase::shared()
            .scalar(QStringLiteral("select count(*) from kav_kvimfotoadm.fotoark where "
                                   "annen_arkivident like '%1%%'")
                        .arg(prefix))
            .toInt();
    }
};

// Stops when the given file has sent its first block.
class StopInFile : public IKavImportProgress
{
public:
    // The file index is compared with the Index given to FileStarted; the test below passes 1 for
    // the second line of its batch.
    explicit StopInFile(int file) : m_file(file) {}
    void FileStarted(int Index, int, const QString &, qint64) override { m_current = Index; }
    // The stop is set only once some bytes of the chosen file have been sent, so the import sees
    // it in the middle of that file, never before the file starts. blocks counts every call across
    // all files.
    void BytesSent(qint64 Done, qint64) override
    {
        if (m_current == m_file && Done > 0)
            m_stop = true;
        ++blocks;
    }
    bool StopRequested() override { return m_stop; }
    int blocks = 0;

private:
    int m_file;
    // -1 matches no index until the first FileStarted arrives.
    int m_current = -1;
    bool m_stop = false;
};

} // namespace

TEST(BildeInnleggingLogikk, BlankLinesAreNoFiles)
{
    Fixture f;
    const QStringList lines{"", f.file("a.jpg"), "   ", f.file("b.jpg"), ""};
    // FileLines drops empty and whitespace-only lines, so five lines give two files.
    EXPECT_EQ(TBildeInnleggingLogikk::FileLines(lines).size(), 2);
    const TKavImportResult r = f.logic()->Import(lines);
    EXPECT_EQ(r.Done.size(), 2);
    EXPECT_TRUE(r.Remaining().isEmpty());
    EXPECT_EQ(r.NewRecords, 2);
    EXPECT_EQ(f.cards(), 2);

    // Without files: blank lines make no cards either.
    const int before = f.cards();
    // The blank names drop out here too, leaving one name for the count "1".
    EXPECT_EQ(f.logic()->CreateWithoutFiles({"", f.prefix + "_tom.jpg", " "}, "1"), 1);
    // cards() reads from another session, so the new card is visible only after this commit.
    f.services->Commit();
    EXPECT_EQ(f.cards(), before + 1);
}

TEST(BildeInnleggingLogikk, AFailureLeavesTheFailedFileAndTheRestAndASecondRunResumes)
{
    Fixture f;
    // The third path is named but never written, so opening it fails.
    const QStringList lines{f.file("1.jpg"), f.file("2.jpg"), f.dir.filePath(f.prefix + "_3.jpg"),
                            f.file("4.jpg"), f.file("5.jpg")};
    auto logic = f.logic();
    const TKavImportResult first = logic->Import(lines);
    EXPECT_EQ(first.Done, lines.mid(0, 2));
    EXPECT_EQ(first.FailedFile, lines.at(2));
    EXPECT_TRUE(first.FailedReason.contains(QStringLiteral("Klarte ikke åpne fila")));
    EXPECT_EQ(first.Left, lines.mid(3));
    EXPECT_EQ(first.Remaining(), lines.mid(2));
    // The summary counts done, failed and left: here 2, 1 and 2.
    EXPECT_TRUE(first.Summary().contains(QStringLiteral("Lagt inn: 2\nFeilet: 1\nGjenstår: 2")));
    EXPECT_EQ(f.cards(), 2);

    // The file appears; pressing again takes what stayed, nothing twice.
    f.file("3.jpg");
    const TKavImportResult second = logic->Import(first.Remaining());
    EXPECT_EQ(second.Done, lines.mid(2));
    EXPECT_EQ(f.cards(), 5);
}

TEST(BildeInnleggingLogikk, AServerErrorOnFileThreeOfFiveKeepsTheFirstTwo)
{
    Fixture f;
    // These counts are taken before and after the run so that any leftover rows from the failed
    // file would show.
    const MediaCounts before = mediaCounts();
    const QStringList lines{f.file("1.jpg"), f.file("2.jpg"), f.file("serverfeil.jpg"),
                            f.file("4.jpg"), f.file("5.jpg")};
    const TKavImportResult r = f.logic()->Import(lines);
    EXPECT_EQ(r.Done.size(), 2);
    EXPECT_EQ(r.FailedFile, lines.at(2));
    EXPECT_TRUE(r.FailedReason.contains(QStringLiteral("division")))
        << r.FailedReason.toStdString();
    EXPECT_EQ(f.cards(), 2);
    const MediaCounts after = mediaCounts();
    // Exactly two more media files and server files means the failed third file left no rows
    // behind.
    EXPECT_EQ(after.mediaFiles, before.mediaFiles + 2);
    EXPECT_EQ(after.serverFiles, before.serverFiles + 2);
    // The session is usable and the earlier work stays.
    EXPECT_EQ(f.services->SelectInteger(SqlStatement(QStringLiteral("select 1")), 0), 1);
}

// The batch takes the files the user named, a link among them his own choice;
// a folder or a device (a pipe or a device may be read without end) is no
// photo and is said.
TEST(BildeInnleggingLogikk, OnlyFilesAreTakenAndAnythingElseIsSaid)
{
    Fixture f;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("ute.jpg");
    writeFile(outside, picture({40, 30}, "JPEG"));
    const QString folder = f.dir.filePath(f.prefix + "_mappe.jpg");
    QDir().mkpath(folder);
    const QString fileLink = f.dir.filePath(f.prefix + "_lenke.jpg");
    const QString folderLink = f.dir.filePath(f.prefix + "_mappelenke.jpg");
    // A link to a file outside the batch folder is taken as the user's choice, while a link to a
    // folder is refused with the folder itself.
    ASSERT_TRUE(QFile::link(outside, fileLink));
    ASSERT_TRUE(QFile::link(folder, folderLink));
    QStringList odd{folder, folderLink};
#ifdef Q_OS_UNIX
    // /dev/null is a device, so it is tested only on Unix.
    odd.append(QStringLiteral("/dev/null"));
#endif
    int cards = 0;
    {
        const TKavImportResult r = f.logic()->Import({f.file("god.jpg"), fileLink});
        EXPECT_EQ(r.Done, (QStringList{f.dir.filePath(f.prefix + "_god.jpg"), fileLink}));
        EXPECT_EQ(f.cards(), cards += 2);
    }
    for (const QString &name : odd) {
        SCOPED_TRACE(name.toStdString());
        const QString n = QString::number(cards);
        // The counter in the names makes each round's "før" and "etter" files new, so each round
        // adds exactly one card, for the file before the odd entry.
        const QStringList lines{f.file("før" + n + ".jpg"), name, f.file("etter" + n + ".jpg")};
        const TKavImportResult r = f.logic()->Import(lines);
        EXPECT_EQ(r.Done, lines.mid(0, 1));
        EXPECT_EQ(r.FailedFile, name);
        EXPECT_EQ(r.FailedReason,
                  name + QStringLiteral(" er ikke en vanlig fil og lastes ikke opp."));
        EXPECT_EQ(r.Left, lines.mid(2));
        EXPECT_EQ(f.cards(), cards += 1);
    }
}

TEST(BildeInnleggingLogikk, AStopInTheMiddleOfAFileLeavesNothingOfIt)
{
    Fixture f;
    const MediaCounts before = mediaCounts();
    // Three blocks' worth: the stop comes after the first block was written.
    const QStringList lines{f.file("liten.jpg"),
                            f.file("stor.tif", noPicture(kKavUploadBlockSize * 5 / 2)),
                            f.file("etter.jpg")};
    // The large file is 2.5 upload blocks long, so it needs three blocks, and the stop arrives
    // after its first block has been written.
    StopInFile stop(1);
    const TKavImportResult r = f.logic()->Import(lines, &stop);
    EXPECT_TRUE(r.Stopped);
    EXPECT_EQ(r.Done, lines.mid(0, 1));
    // A stop is not a failure: FailedFile stays empty, and the stopped file stays at the head of
    // Remaining.
    EXPECT_TRUE(r.FailedFile.isEmpty());
    EXPECT_EQ(r.Remaining(), lines.mid(1));
    const MediaCounts after = mediaCounts();
    EXPECT_EQ(f.cards(), 1);
    EXPECT_EQ(after.mediaFiles, before.mediaFiles + 1);
    EXPECT_EQ(after.serverFiles, before.serverFiles + 1);
    // One more of each count, all from the small file, shows that the half-sent file left no media
    // file, server file or large object.
    EXPECT_EQ(after.largeObjects, before.largeObjects + 1);
}

TEST(BildeInnleggingLogikk, TheQuestionAboutExistingCardsDecidesWhereFilesGo)
{
    Fixture f;
    const QString known = f.file("kjent.jpg");
    // The card carries the same name as the file, so the handler's search by file name finds it
    // and the question is asked.
    const qlonglong card = newCard(f.prefix + "_kjent.jpg");
    const int cardsBefore = f.cards();
    // This counts original_kilde rows that point at the given card of the fotoark table, that is,
    // the photos attached to that card.
    const auto photosOn = [&](qlonglong id) {
        return TestDatabase::shared()
            .scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                   "tabell_id_beskrivelse=%1 and rad_id_beskrivelse=%2")
                        .arg(kFotoarkTableId)
                        .arg(id))
            .toInt();
    };
    // Ja: onto the existing card; Nei: a new card; Avbryt: nothing at all.
    {
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        presenter->answer(0);
        ScopedDialogPresenter scoped(presenter);
        const TKavImportResult r = f.logic()->Import({known});
        EXPECT_EQ(r.ExistingRecords, 1);
        EXPECT_TRUE(presenter->shown.first().text.contains("er tilknyttet eksisterende kort"));
        EXPECT_EQ(photosOn(card), 1);
        EXPECT_EQ(f.cards(), cardsBefore);
    }
    {
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        presenter->answer(1);
        ScopedDialogPresenter scoped(presenter);
        EXPECT_EQ(f.logic()->Import({known}).NewRecords, 1);
        EXPECT_EQ(f.cards(), cardsBefore + 1);
    }
    {
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        presenter->answer(2);
        ScopedDialogPresenter scoped(presenter);
        // Answer 2 aborts the whole import with EKavAbort, and no card is added.
        EXPECT_THROW(f.logic()->Import({known}), EKavAbort);
        EXPECT_EQ(f.cards(), cardsBefore + 1);
    }
    // A window opened for a card puts every photo there, whatever the answer.
    {
        const qlonglong target = newCard(f.prefix + "_mål.jpg");
        auto presenter = std::make_shared<ScriptedDialogPresenter>();
        presenter->answer(1);
        ScopedDialogPresenter scoped(presenter);
        // Even with the answer "Nei", both the known and the unknown file go onto the target card,
        // counted as two existing records.
        const TKavImportResult r =
            f.logic(QString::number(target))->Import({known, f.file("ukjent.jpg")});
        EXPECT_EQ(r.ExistingRecords, 2);
        EXPECT_EQ(photosOn(target), 2);
    }
}

TEST(BildeInnleggingLogikk, RecordsWithoutFilesFromTheCount)
{
    Fixture f;
    const MediaCounts before = mediaCounts();
    // With no names, the count "3" alone makes three cards, each with its own group.
    EXPECT_EQ(f.logic()->CreateWithoutFiles({}, "3"), 3);
    f.services->Commit();
    EXPECT_EQ(mediaCounts().groups, before.groups + 3);
    // A count that is not a number is refused with the text as typed.
    EXPECT_EQ(messageOf([&] { f.logic()->CreateWithoutFiles({}, "tre"); }),
              QStringLiteral("'tre' er ikke et gyldig antall."));
}

TEST(BildeInnleggingLogikk, PersonsAreSearchedAndAddedWithBoundValues)
{
    Fixture f;
    auto logic = f.logic();
    // The quote, backslash, percent and underscore would change the query if they were pasted into
    // the SQL; searching for them proves the values are bound.
    const QString name = QStringLiteral("O'Brien \\ %1 100% _x").arg(f.prefix);
    const qlonglong id = logic->AddPerson(name);
    f.services->Commit();
    // A new person belongs to the logic's person universe.
    EXPECT_EQ(
        TestDatabase::shared().scalar(
            QStringLiteral("select museums_id from kav_felles.person where person_id=%1").arg(id)),
        QString::number(logic->PersonUniverse()));
    for (const QString &text : {QStringLiteral("o'brien \\"), f.prefix, QStringLiteral("100%")}) {
        const QString sql = logic->PersonQuery(text).text();
        EXPECT_FALSE(sql.contains(text)) << "the search text is bound";
        // A fresh session as kav_bruker runs each query, so the search works for that user and not
        // only inside the logic's own session.
        auto session = connectedSession(TestDatabase::shared(), demo::kBruker);
        const auto rows = session->execute(logic->PersonQuery(text));
        bool found = false;
        for (int i = 0; i < rows.rowCount(); ++i)
            found |= rows.value(i, 0).toLongLong() == id;
        EXPECT_TRUE(found) << text.toStdString();
    }
}

TEST(BildeInnleggingLogikk, SettingsFilesRoundTripWithPersonNames)
{
    Fixture f;
    auto logic = f.logic();
    logic->Digital().Hardware = QStringLiteral("Nikon D850");
    logic->Analog().PersonId = 1;
    logic->Analog().BaseMaterial = QStringLiteral("Glass");
    const QString path = f.dir.filePath("oppsett.KAV_Settings");
    logic->SaveFormDataToFile(path);
    auto other = f.logic();
    other->LoadFormDataFromFile(path);
    EXPECT_EQ(other->Digital().Hardware, QStringLiteral("Nikon D850"));
    // IsDigitalCopy is never set here, but after the file is loaded it reads true.
    EXPECT_TRUE(other->Digital().IsDigitalCopy);
    EXPECT_EQ(other->Analog().BaseMaterial, QStringLiteral("Glass"));
    // Only PersonId was saved, yet the loaded logic has a name for that person.
    EXPECT_FALSE(other->Analog().PersonName.isEmpty());

    // A refused file changes nothing.
    writeFile(path, "<IMAGE type=\"Analog_Foto\" positiv=\"kanskje\"/>");
    EXPECT_THROW(other->LoadFormDataFromFile(path), EKavError);
    // The invalid value of positiv makes the load throw, and the earlier settings stay as they
    // were.
    EXPECT_EQ(other->Analog().BaseMaterial, QStringLiteral("Glass"));
}

namespace {

// Ends the services' backend from outside once the given file's content is
// on its way, inside the file's transaction. (Ended between two files, before
// any statement of the next, the session would log on again unseen and go on:
// nothing was lost.)
class KillBackendAt : public IKavImportProgress
{
public:
    KillBackendAt(int file, int pid) : m_file(file), m_pid(pid) {}
    void FileStarted(int Index, int, const QString &, qint64) override { m_current = Index; }
    void BytesSent(qint64, qint64) override
    {
        // The kill happens once, at the first block of the chosen file, through the shared test
        // session rather than the session that is killed.
        if (m_current == m_file && !m_killed) {
            m_killed = true;
            TestDatabase::shared().exec(
                QStringLiteral("select pg_terminate_backend(%1)").arg(m_pid));
        }
    }
    bool StopRequested() override { return false; }
    bool killed() const { return m_killed; }

private:
    int m_file;
    int m_pid;
    int m_current = -1;
    bool m_killed = false;
};

} // namespace

TEST(BildeInnleggingLogikk, ABackendKilledMidBatchKeepsWhatWasDoneAndListsTheRest)
{
    Fixture f;
    const QStringList lines{f.file("1.jpg"), f.file("2.jpg"), f.file("3.jpg")};
    // The pid is the backend of the import's own session, the one that will be ended.
    const int pid =
        f.services->SelectInteger(SqlStatement(QStringLiteral("select pg_backend_pid()")), 0);
    KillBackendAt kill(1, pid);
    const TKavImportResult r = f.logic()->Import(lines, &kill);
    EXPECT_TRUE(kill.killed());
    EXPECT_EQ(r.Done, lines.mid(0, 1));
    EXPECT_EQ(r.FailedFile, lines.at(1));
    EXPECT_FALSE(r.FailedReason.isEmpty());
    // The file that was cut off is listed first among the remaining files, ahead of the file never
    // started.
    EXPECT_EQ(r.Remaining(), lines.mid(1));
    EXPECT_EQ(f.cards(), 1);
}
