// The tethered capture: its settings files, the upload settings text, the
// pass as a table against the real server (as kav_bruker), what an
// interrupted pass left, and the listener with the fake develop program.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Media/DirWatch.h"
#include "Lib/Media/KAV_CaptureOne.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHelpers.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kav;
using namespace kav::test;

namespace {

const QString kProcess = QStringLiteral("<IMAGE type=\"Digital_Foto\" rec_process=\"1\" "
                                        "er_digital_master=\"1\" subpath=\"orig\" "
                                        "hardware=\"Phase One\"/>");

struct Folders
{
    QTemporaryDir root;
    QString raw = root.filePath("raw"), develop = root.filePath("develop"),
            transferred = root.filePath("overfort");
    Folders()
    {
        for (const QString &d : {raw, develop, transferred})
            QDir().mkpath(d);
    }
    QString in(const QString &folder, const QString &name) const
    {
        return folder + QLatin1Char('/') + name;
    }
    // A developed photo and, with `withRaw`, its raw twin.
    QString photo(const QString &name, bool withRaw = true) const
    {
        if (withRaw)
            writeFile(in(raw, name), picture({60, 40}, "TIFF") + "raw");
        writeFile(in(develop, name), picture({60, 40}, "TIFF"));
        return in(develop, name);
    }
};

struct Pass
{
    Folders folders;
    std::shared_ptr<TKAVDOADBServices> services = servicesFor(demo::kBruker);
    std::unique_ptr<TKavMetaData_Table> table = fotoarkTable();
    qlonglong object = newCard(QStringLiteral("motiv.jpg"));

    TKavCapturePassSettings settings() const
    {
        TKavCapturePassSettings s;
        s.RawPath = folders.raw;
        s.DevelopPath = folders.develop;
        s.TransferredPath = folders.transferred;
        s.ProcessString = kProcess;
        s.FotoarkTable = table.get();
        s.MediaTableId = kFotoarkTableId;
        s.ObjectId = QString::number(object);
        s.Pause = std::chrono::milliseconds(1);
        return s;
    }
    int cardsFor(const QString &developed) const
    {
        return TestDatabase::shared()
            .scalar(QStringLiteral("select count(*) from kav_kvimfotoadm.fotoark where filnavn = "
                                   "'%1'")
                        .arg(developed))
            .toInt();
    }
    int linksOfObject() const
    {
        return TestDatabase::shared()
            .scalar(QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                   "tabell_id_beskrivelse=%1 and rad_id_beskrivelse=%2")
                        .arg(kFotoarkTableId)
                        .arg(object))
            .toInt();
    }
};

QStringList names(const QList<TKavCaptureReport> &reports)
{
    QStringList list;
    for (const auto &r : reports)
        list.append(QFileInfo(r.File).fileName());
    return list;
}

// A viewer as the frame offers it; its QObject is the guard.
class FakeViewer : public QObject, public IKavPhotoUploading_ExternalObjectViewer
{
public:
    explicit FakeViewer(QString id, int *refreshes) : m_id(std::move(id)), m_refreshes(refreshes) {}
    void RefreshObject() override { ++*m_refreshes; }
    bool HasCurrentObject() override { return !m_id.isEmpty(); }
    QString GetCurrentObjectId() override { return m_id; }
    void SaveObject() override {}
    void setId(QString id) { m_id = std::move(id); }

private:
    QString m_id;
    int *m_refreshes;
};

class NoHandler : public IKavPhotoUploadingHandler
{
public:
    void MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &) override
    {
        ADD_FAILURE() << "the capture never calls the handler";
    }
    void CreatePhotoRecord(const IKavDBServicesPtr &, const IKAVFilenamePtr &, QString &) override
    {
        ADD_FAILURE() << "the capture never calls the handler";
    }
    void FindPhotoRecordByFileName(const IKavDBServicesPtr &, const IKAVFilenamePtr &, QString &,
                                   int &) override
    {
        ADD_FAILURE() << "the capture never calls the handler";
    }
};

QString iniText(const QString &program, const Folders &f)
{
    return QStringLiteral("[Main]\nCaptureOneFilename=%1\nRawPath=%2\nDevelopPath=%3\n"
                          "TransferredPath=%4\n")
        .arg(program, f.raw, f.develop, f.transferred);
}

} // namespace

TEST(CapturePass, TakesEachPhotoInOneTransactionWithItsRawFileAndLinks)
{
    Pass p;
    const QString a = p.folders.photo("A.tif");
    const QString upper = p.folders.photo("B.TIF");
    const MediaCounts before = mediaCounts();
    const int linksBefore = p.linksOfObject();
    const TKavCapturePassResult r = KavRunCapturePass(p.services, p.settings());
    EXPECT_EQ(names(r.Taken), (QStringList{"B.TIF", "A.tif"}));
    EXPECT_TRUE(r.Failed.isEmpty());
    for (const QString &file : {a, upper}) {
        EXPECT_EQ(p.cardsFor(file), 1);
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_TRUE(
            QFileInfo::exists(p.folders.in(p.folders.transferred, QFileInfo(file).fileName())));
        EXPECT_FALSE(QFileInfo::exists(file + ".kavtmp"));
    }
    // Photo and raw source: two media files per photo, both of one transaction.
    const MediaCounts after = mediaCounts();
    EXPECT_EQ(after.mediaFiles, before.mediaFiles + 4);
    EXPECT_EQ(after.serverFiles, before.serverFiles + 4);
    const TKavCaptureReport &taken = r.Taken.first();
    EXPECT_EQ(
        TestDatabase::shared().scalar(
            QStringLiteral("select count(distinct f.opprettet_xid) || ' ' || count(*) from "
                           "kav_felles.media_fil f join kav_felles.opptak o using (opptaks_id) "
                           "where o.media_objekt_id = (select o2.media_objekt_id from "
                           "kav_felles.media_fil f2 join kav_felles.opptak o2 using (opptaks_id) "
                           "where f2.mediafil_id = %1)")
                .arg(taken.MediaFileId)),
        QStringLiteral("1 2"));
    // The raw file's bytes are the source's.
    EXPECT_EQ(TestDatabase::shared().scalar(
                  QStringLiteral("select count(*) from kav_felles.media_fil where format_id = 1 "
                                 "and opprettet_xid = (select opprettet_xid from "
                                 "kav_felles.media_fil where mediafil_id = %1)")
                      .arg(taken.MediaFileId)),
              QStringLiteral("2"));
    // The object got the new cards' groups; the card is named by the
    // developed file, never by the temporary name.
    EXPECT_EQ(p.linksOfObject(), linksBefore + 2);
    EXPECT_EQ(TestDatabase::shared().scalar(
                  QStringLiteral("select count(*) from kav_felles.mediagruppe_enhet g join "
                                 "kav_felles.original_kilde k using (mediagruppe_enhets_id) "
                                 "where k.tabell_id_beskrivelse=%1 and k.rad_id_beskrivelse=%2 "
                                 "and g.tittel like '%%kavtmp%%'")
                      .arg(kFotoarkTableId)
                      .arg(taken.FotoarkId)),
              QStringLiteral("0"));
}

TEST(CapturePass, FilesThatCannotBeTakenAreReportedOrLeftAndTheOthersTaken)
{
    const struct
    {
        const char *name;
        bool withRaw;
        std::function<void(const QString &)> duringPause;
        bool reported; // in Failed
        bool waiting;  // in Waiting
        bool stays;    // still in the develop folder afterwards
    } cases[] = {
        {"no raw twin", false, {}, true, false, true},
        {"vanishes in the pause", true, [](const QString &f) { QFile::remove(f); }, false, false,
         false},
        {"still being written", true,
         [](const QString &f) {
             QFile file(f);
             if (file.open(QIODevice::Append))
                 file.write("mer");
         },
         false, true, true},
    };
    for (const auto &c : cases) {
        Pass p;
        const QString odd = p.folders.photo("Z.tif", c.withRaw);
        const QString good = p.folders.photo("A.tif");
        TKavCapturePassSettings s = p.settings();
        s.OnLooked = [&](const QString &f) {
            if (f == odd && c.duringPause)
                c.duringPause(f);
        };
        const TKavCapturePassResult r = KavRunCapturePass(p.services, s);
        EXPECT_EQ(names(r.Taken), QStringList{"A.tif"}) << c.name;
        EXPECT_EQ(names(r.Failed).contains("Z.tif"), c.reported) << c.name;
        EXPECT_EQ(r.Waiting.contains(odd), c.waiting) << c.name;
        EXPECT_EQ(QFileInfo::exists(odd), c.stays) << c.name;
        EXPECT_EQ(p.cardsFor(odd), 0) << c.name;
        if (c.reported) {
            EXPECT_TRUE(r.Failed.first().Reason.startsWith("Fant ikke tilhørende raw-fil: "));
        }
    }
}

// Only a regular file of the develop folder (and of the raw folder) is taken:
// a link under a photo's name is said and left, wherever it points, so
// nothing outside the folders reaches the server and no photo goes twice.
TEST(CapturePass, LinksAndFoldersUnderAPhotosNameAreSaidAndLeft)
{
    Pass p;
    const Folders &f = p.folders;
    const QString outside = f.root.filePath("utenfor.tif");
    writeFile(outside, picture({60, 40}, "TIFF"));
    QDir().mkpath(f.root.filePath("mappe"));
    const QString good = f.photo("A.tif");
    const QString rawLinked = f.photo("R.tif", false);
    ASSERT_TRUE(QFile::link(outside, f.in(f.raw, "R.tif")));
    const struct
    {
        const char *name;
        QString target; // the link's target; empty: the photo made above
        QString reason; // what the report starts with
    } cases[] = {
        {"U.tif", outside, "Hopper over " + f.in(f.develop, "U.tif") + ": den er en lenke"},
        {"I.tif", good, "Hopper over " + f.in(f.develop, "I.tif") + ": den er en lenke"},
        {"M.tif", f.root.filePath("mappe"),
         "Hopper over " + f.in(f.develop, "M.tif") + ": den er en lenke"},
        {"R.tif", {}, "Hopper over " + f.in(f.raw, "R.tif") + ": den er en lenke"},
    };
    // Each link has its raw twin: only the link stands in the way.
    for (const auto &c : cases)
        if (!c.target.isEmpty()) {
            ASSERT_TRUE(QFile::link(c.target, f.in(f.develop, c.name))) << c.name;
            writeFile(f.in(f.raw, c.name), "raw");
        }
    const MediaCounts before = mediaCounts();

    const TKavCapturePassResult r = KavRunCapturePass(p.services, p.settings());
    EXPECT_EQ(names(r.Taken), QStringList{"A.tif"});
    EXPECT_EQ(mediaCounts().mediaFiles, before.mediaFiles + 2); // A and its raw file
    for (const auto &c : cases) {
        const QString developed = f.in(f.develop, c.name);
        const auto failed = std::find_if(r.Failed.begin(), r.Failed.end(),
                                         [&](const auto &x) { return x.File == developed; });
        ASSERT_NE(failed, r.Failed.end()) << c.name;
        EXPECT_TRUE(failed->Reason.startsWith(c.reason)) << failed->Reason.toStdString();
        EXPECT_EQ(p.cardsFor(developed), 0) << c.name;
        EXPECT_TRUE(QFileInfo(developed).isSymLink() || developed == rawLinked) << c.name;
    }
    EXPECT_EQ(r.Failed.size(), std::size(cases));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(rawLinked));
}

TEST(CapturePass, AFailureRollsTheFileBackAndPutsItBack)
{
    Pass p;
    const QString a = p.folders.photo("A.tif");
    const MediaCounts before = mediaCounts();
    TKavCapturePassSettings s = p.settings();
    s.ObjectId = QStringLiteral("999999999"); // no such row: the links fail
    const TKavCapturePassResult r = KavRunCapturePass(p.services, s);
    ASSERT_EQ(r.Failed.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(a + ".kavtmp"));
    EXPECT_EQ(p.cardsFor(a), 0);
    EXPECT_EQ(mediaCounts(), before);
    // The session is usable afterwards.
    EXPECT_EQ(p.services->SelectInteger(SqlStatement("select 1"), 0), 1);
}

// What an interrupted pass left under the temporary name is settled first,
// by what the pass recorded for that very file: a file whose card was
// committed is moved on; one whose card was not is put back and taken, even
// when a card of the same name exists (an earlier development of the photo).
TEST(CapturePass, WhatAnInterruptedPassLeftIsSettledByItsOwnOutcome)
{
    Pass p;
    // C's card is committed, but the move on fails (a folder is in the way).
    const QString c = p.folders.photo("C.tif");
    const QString blocker = p.folders.in(p.folders.transferred, "C.tif");
    QDir().mkpath(blocker + "/i-veien");
    TKavCapturePassResult r = KavRunCapturePass(p.services, p.settings());
    ASSERT_EQ(r.Failed.size(), 1);
    EXPECT_TRUE(r.Failed.first().Reason.startsWith("Lagt inn, men ikke flyttet: "));
    EXPECT_TRUE(QFileInfo::exists(c + ".kavtmp"));
    EXPECT_EQ(p.cardsFor(c), 1);
    QDir(blocker).removeRecursively();

    // D was developed once and transferred; developed again, its pass was cut
    // off before the commit.
    const QString d = p.folders.photo("D.tif");
    TestDatabase::shared().exec(
        QStringLiteral("insert into kav_kvimfotoadm.fotoark (filnavn) values ('%1')").arg(d));
    QFile::rename(d, d + ".kavtmp");

    r = KavRunCapturePass(p.services, p.settings());
    EXPECT_TRUE(r.Failed.isEmpty()) << r.Failed.value(0).Reason.toStdString();
    EXPECT_TRUE(QFileInfo(p.folders.in(p.folders.transferred, "C.tif")).isFile());
    EXPECT_EQ(p.cardsFor(c), 1);
    EXPECT_EQ(names(r.Taken), QStringList{"D.tif"});
    EXPECT_EQ(p.cardsFor(d), 2);
    EXPECT_TRUE(QFileInfo::exists(p.folders.in(p.folders.transferred, "D.tif")));
    EXPECT_TRUE(QDir(p.folders.develop).entryList(QDir::Files).isEmpty());
}

namespace {

class RecordingSink : public L1DebugSink
{
public:
    void print(const QString &text) override { lines.append(text); }
    void warning(const QString &text) override { lines.append("warning: " + text); }
    void begin(const QString &text) override { lines.append("begin: " + text); }
    void end(const QString &text) override { lines.append("end: " + text); }
    QStringList lines;
};

} // namespace

// A move to the temporary name that fails is tried again after another
// pause; the tries of all the pass's files share one budget, and when it is
// spent the pass gives up and leaves the files after it for the next change.
// Each step goes to the trace.
TEST(CapturePass, FailedMovesAreTriedAgainUntilThePassGivesUp)
{
    Pass p;
    const QString y = p.folders.photo("Y.tif");
    const QString z = p.folders.photo("Z.tif");
    const QString x = p.folders.photo("X.tif");
    // A folder under the temporary name keeps a file from being moved there.
    for (const QString &f : {y, z})
        QDir().mkpath(f + ".kavtmp/i-veien");
    auto sink = std::make_shared<RecordingSink>();
    TL1DebugWindow trace(sink);
    TKavCapturePassSettings s = p.settings();
    s.Trace = &trace;
    QMap<QString, int> looks;
    s.OnLooked = [&](const QString &f) {
        // Z's way clears after its fifth failed try.
        if (++looks[f] == 6 && f == z)
            QDir(z + ".kavtmp").removeRecursively();
    };
    const TKavCapturePassResult r = KavRunCapturePass(p.services, s);
    EXPECT_EQ(names(r.Taken), QStringList{"Z.tif"});
    ASSERT_EQ(names(r.Failed), QStringList{"Y.tif"});
    EXPECT_TRUE(r.Failed.first().Reason.startsWith("Ga opp å forsøke å kopiere fremkalt fil.\n"))
        << r.Failed.first().Reason.toStdString();
    EXPECT_EQ(looks.value(z), 6);
    EXPECT_EQ(looks.value(y), 15); // 5 + 15 failed tries: the budget of 20
    EXPECT_EQ(looks.value(x), 0);  // after the pass gave up
    EXPECT_TRUE(QFileInfo(y).isFile());
    EXPECT_TRUE(QFileInfo(x).isFile());
    EXPECT_EQ(p.cardsFor(y), 0);
    EXPECT_EQ(sink->lines.count("Forsøker igjen!!!"), 19);
    EXPECT_EQ(sink->lines
                  .filter(QRegularExpression("^warning: Problem under automatisk "
                                             "opplasting av bilde: "))
                  .size(),
              21); // every failed move, and the giving up
    // Z's way through the pass, in order.
    const QStringList steps = {
        "ErUnderRenaming: " + z + ": Nei",
        "MarkerSomUnderRenaming: " + z,
        "begin: Sleep",
        "end: Sleep",
        "begin: Flytter fra: " + z + " " + z + ".kavtmp",
        "end: Flytter fra: " + z + " " + z + ".kavtmp",
        "SetFileAsMediaSrc; ServerRawFilename: ",
        "Ferdig overført",
        "MarkerSomFerdigRenamet: " + z,
    };
    qsizetype at = sink->lines.lastIndexOf("MarkerSomUnderRenaming: " + z) - 1;
    ASSERT_GE(at, 0);
    for (const QString &step : steps) {
        while (at < sink->lines.size() && !sink->lines.at(at).startsWith(step))
            ++at;
        ASSERT_LT(at, sink->lines.size()) << step.toStdString();
    }
    EXPECT_TRUE(
        sink->lines.filter("SetFileAsMediaSrc; ")
            .first()
            .endsWith(" c_FormatID_RawPhotoFile: 1 fFotoKortTable.SchemaName: KAV_KVIMFOTOADM"));
}

TEST(CaptureSettings, IniAndUploadSettingsAreFoundInTheUsersFolderFirst)
{
    QTemporaryDir user, program;
    Folders f;
    writeFile(program.filePath("CaptureOne.ini"), iniText("/bin/true", f).toUtf8());
    TKavCaptureOne settings({user.path(), program.path()});
    EXPECT_TRUE(settings.IsIniFilePresent());
    EXPECT_EQ(settings.GetDevelopPath(), f.develop);
    EXPECT_TRUE(settings.IsActive());

    // Saving goes to the user's folder, the program's file stays as it was.
    settings.SetRawPath(QStringLiteral("/ny/raw"));
    settings.SaveSettings();
    EXPECT_TRUE(QFileInfo::exists(user.filePath("CaptureOne.ini")));
    EXPECT_EQ(readFile(program.filePath("CaptureOne.ini")), iniText("/bin/true", f).toUtf8());
    TKavCaptureOne again({user.path(), program.path()});
    EXPECT_EQ(again.GetRawPath(), QStringLiteral("/ny/raw"));
    EXPECT_EQ(again.GetIniFileName(), user.filePath("CaptureOne.ini"));

    // Without an ini file, or with an empty folder, the capture is off.
    QTemporaryDir none;
    TKavCaptureOne off({none.path()});
    EXPECT_FALSE(off.IsActive());
    writeFile(none.filePath("CaptureOne.ini"), "[Main]\nRawPath=/r\nDevelopPath=/d\n");
    TKavCaptureOne half({none.path()});
    EXPECT_TRUE(half.IsIniFilePresent());
    EXPECT_FALSE(half.IsActive());
}

TEST(CaptureSettings, TheUploadSettingsTextMustReadWhole)
{
    QTemporaryDir user, program;
    KavResetXmlUploadScript();
    EXPECT_TRUE(messageOf([&] {
                    GetXmlUploadScript({user.path(), program.path()});
                }).startsWith("Først må det opprettes en fil med navn: "));
    writeFile(program.filePath("Opplasting.Kav_Settings"),
              "<IMAGE type=\"Analog_Foto\" fargebilde=\"2\"/>");
    EXPECT_TRUE(messageOf([&] {
                    GetXmlUploadScript({user.path(), program.path()});
                }).contains("fargebilde: '2'"));
    writeFile(user.filePath("Opplasting.Kav_Settings"), kProcess.toUtf8());
    EXPECT_TRUE(GetXmlUploadScript({user.path(), program.path()}).contains("Phase One"));
    KavResetXmlUploadScript();
}

TEST(CaptureSettings, AProgramThatCannotStartIsSaid)
{
    QTemporaryDir dir;
    Folders f;
    const QString notAProgram = dir.filePath("ikke-et-program.exe");
    writeFile(notAProgram, "tekst");
    QFile::setPermissions(notAProgram, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeFile(dir.filePath("CaptureOne.ini"), iniText(notAProgram, f).toUtf8());
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    TKavCaptureOne settings({dir.path()});
    EXPECT_FALSE(settings.StartCaptureOne());
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.contains(notAProgram));
}

TEST(CaptureListener, TheFakeDeveloperPhotoArrivesOnceAndTheViewerIsRefreshed)
{
    Pass p;
    QTemporaryDir config;
    const QString program = QStringLiteral(KAV_FAKE_DEVELOPER);
    writeFile(config.filePath("CaptureOne.ini"), iniText(program, p.folders).toUtf8());
    TKavCaptureOne settings({config.path()});
    ASSERT_TRUE(settings.IsActive());
    int refreshes = 0;
    FakeViewer viewer(QString::number(p.object), &refreshes);
    TKavPhotoDevelopDirectoryListener listener(&viewer, &viewer, std::make_shared<NoHandler>(),
                                               kProcess, p.table.get(), p.table.get(), p.services,
                                               settings);
    listener.SetPause(std::chrono::milliseconds(1500));
    QStringList problems;
    QObject::connect(
        &listener, &TKavPhotoDevelopDirectoryListener::problem,
        [&](const QString &file, const QString &reason) { problems.append(file + ": " + reason); });

    const QString log = config.filePath("developer.log");
    qputenv("KAV_FAKE_DEVELOPER_RAW", p.folders.raw.toLocal8Bit());
    qputenv("KAV_FAKE_DEVELOPER_DEVELOP", p.folders.develop.toLocal8Bit());
    qputenv("KAV_FAKE_DEVELOPER_LOG", log.toLocal8Bit());
    qputenv("KAV_FAKE_DEVELOPER_FILES", "X,Y");
    qputenv("KAV_FAKE_DEVELOPER_PAUSE_MS", "40");
    ASSERT_TRUE(settings.StartCaptureOne());
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(log).contains("done"); }, 30000));
    const QString x = p.folders.in(p.folders.develop, "X.tif");
    const QString y = p.folders.in(p.folders.develop, "Y.tif");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFileInfo::exists(p.folders.in(p.folders.transferred, "X.tif")) &&
                   QFileInfo::exists(p.folders.in(p.folders.transferred, "Y.tif")) &&
                   !listener.PassRunning() && refreshes > 0;
        },
        60000));
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    EXPECT_EQ(p.cardsFor(x), 1);
    EXPECT_EQ(p.cardsFor(y), 1);
    // The whole developed file went in, not a piece of it.
    EXPECT_EQ(TestDatabase::shared().scalar(
                  QStringLiteral("select (f.bilde).contentlength from kav_felles.media_fil f "
                                 "join kav_felles.mediagruppe_enhet g on "
                                 "g.fremvisnings_mediafil_id = f.mediafil_id join "
                                 "kav_felles.original_kilde k on k.mediagruppe_enhets_id = "
                                 "g.mediagruppe_enhets_id join kav_kvimfotoadm.fotoark a on "
                                 "a.fotoark_id = k.rad_id_beskrivelse where "
                                 "k.tabell_id_beskrivelse = %2 and a.filnavn = '%1'")
                      .arg(x)
                      .arg(kFotoarkTableId)),
              QString::number(QFileInfo(p.folders.in(p.folders.transferred, "X.tif")).size()));
    for (const char *v :
         {"KAV_FAKE_DEVELOPER_RAW", "KAV_FAKE_DEVELOPER_DEVELOP", "KAV_FAKE_DEVELOPER_LOG",
          "KAV_FAKE_DEVELOPER_FILES", "KAV_FAKE_DEVELOPER_PAUSE_MS"})
        qunsetenv(v);
}

namespace {

// A listener over a pass's folders, with the settings a config folder of its
// own holds, for a viewer that shows the pass's object.
struct Listening
{
    Pass p;
    QTemporaryDir config;
    int refreshes = 0;
    std::unique_ptr<FakeViewer> viewer =
        std::make_unique<FakeViewer>(QString::number(p.object), &refreshes);

    // On the pass's session unless Services are given.
    std::unique_ptr<TKavPhotoDevelopDirectoryListener> listen(IKavDBServicesPtr services = {})
    {
        writeFile(config.filePath("CaptureOne.ini"), iniText("/bin/true", p.folders).toUtf8());
        TKavCaptureOne settings({config.path()});
        return std::make_unique<TKavPhotoDevelopDirectoryListener>(
            viewer.get(), viewer.get(), std::make_shared<NoHandler>(), kProcess, p.table.get(),
            p.table.get(), services ? services : p.services, settings);
    }
};

} // namespace

TEST(CaptureListener, WithoutACurrentObjectAChangeDoesNothing)
{
    Listening l;
    l.viewer->setId(QString());
    auto listener = l.listen();
    const QString a = l.p.folders.photo("A.tif");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->Watch().Stats().posted > 0; }, 20000));
    listener->DevelopDirectoryChanged();
    EXPECT_EQ(listener->PassesRun(), 0);
    EXPECT_TRUE(QFileInfo::exists(a));
}

TEST(CaptureListener, AViewerThatWentDuringThePassIsNeverCalled)
{
    Listening l;
    auto listener = l.listen();
    listener->SetPause(std::chrono::milliseconds(300));
    int finished = 0;
    QObject::connect(listener.get(), &TKavPhotoDevelopDirectoryListener::passFinished,
                     [&](int, int) { ++finished; });
    l.p.folders.photo("A.tif");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->PassRunning(); }, 20000));
    l.viewer.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished > 0 && !listener->PassRunning(); }, 30000));
    EXPECT_EQ(l.refreshes, 0);
    EXPECT_TRUE(QFileInfo::exists(l.p.folders.in(l.p.folders.transferred, "A.tif")));
}

TEST(CaptureListener, ARemovedDevelopFolderStopsTransfersAndSaysSo)
{
    Listening l;
    auto listener = l.listen();
    QStringList problems;
    QObject::connect(listener.get(), &TKavPhotoDevelopDirectoryListener::problem,
                     [&](const QString &, const QString &reason) { problems.append(reason); });
    ASSERT_TRUE(QDir(l.p.folders.develop).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !problems.isEmpty(); }, 20000));
    EXPECT_TRUE(problems.first().contains("overføringer er stoppet"))
        << problems.first().toStdString();
}

TEST(CaptureListener, ThePassNeverCommitsTheViewersUnsavedEdits)
{
    Listening l;
    Pass &p = l.p;
    // An edit the user has not saved, in the viewer's open transaction.
    const QString unsaved = QStringLiteral("ulagret-%1").arg(p.object);
    p.services->ExecSQL(SqlStatement(QStringLiteral("update kav_kvimfotoadm.fotoark set motiv = "
                                                    ":m where fotoark_id = :id"))
                            .bind("m", unsaved)
                            .bind("id", p.object));
    auto listener = l.listen();
    listener->SetPause(std::chrono::milliseconds(50));
    const QString a = p.folders.photo("A.tif");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p.cardsFor(a) == 1 && !listener->PassRunning() && l.refreshes > 0; }, 30000));
    EXPECT_EQ(TestDatabase::shared().scalar(
                  QStringLiteral("select count(*) from kav_kvimfotoadm.fotoark where motiv = '%1'")
                      .arg(unsaved)),
              QStringLiteral("0"));
    // The edit is still the viewer's to save or drop.
    EXPECT_EQ(p.services->SelectString(
                  SqlStatement(QStringLiteral("select motiv from kav_kvimfotoadm.fotoark where "
                                              "fotoark_id = :id"))
                      .bind("id", p.object),
                  QString()),
              unsaved);
    p.services->Rollback();
}

// A user who may not make photo-archive cards gets no capture: every pass
// would fail on its first card.
TEST(CaptureListener, AUserWhoMayNotMakeCardsGetsNoListener)
{
    Listening l;
    EXPECT_EQ(messageOf([&] { l.listen(servicesFor(demo::kLesar)); }), kKavCaptureNotAllowed);
}

// A photo that fails is tried once and then left until it changes: the
// pass's own renames start no new pass, other photos' passes leave it alone,
// and its failure is listed once. The passes share one session.
TEST(CaptureListener, AFailedPhotoWaitsUntilItChanges)
{
    Listening l;
    Pass &p = l.p;
    // No such object at first: the photo's links fail.
    l.viewer->setId(QStringLiteral("999999999"));
    auto listener = l.listen();
    listener->SetPause(std::chrono::milliseconds(50));
    QStringList problems;
    QObject::connect(
        listener.get(), &TKavPhotoDevelopDirectoryListener::problem,
        [&](const QString &file, const QString &) { problems.append(QFileInfo(file).fileName()); });
    auto sessions = [] {
        return TestDatabase::shared().scalar(
            "select string_agg(pid::text, ',' order by pid) from pg_stat_activity "
            "where usename = 'kav_bruker' and datname = current_database()");
    };

    const QString a = p.folders.photo("A.tif");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !problems.isEmpty() && !listener->PassRunning(); }, 30000));
    const QString sessionsAfterFirst = sessions();
    // Now the object is there. Another photo brings a pass that takes it and
    // leaves A alone; A's own renames and the new photo's are seen by then.
    l.viewer->setId(QString::number(p.object));
    const QString b = p.folders.photo("B.tif");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return p.cardsFor(b) == 1 && !QFileInfo::exists(b + ".kavtmp") &&
                   !listener->PassRunning();
        },
        30000));
    EXPECT_EQ(problems, QStringList{"A.tif"});
    EXPECT_TRUE(QFileInfo(a).isFile());
    EXPECT_EQ(p.cardsFor(a), 0);
    EXPECT_TRUE(listener->FailedFiles().contains(a));
    EXPECT_EQ(sessions(), sessionsAfterFirst);

    // A change of A's own brings it back, and it is taken.
    {
        QFile file(a);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("endret");
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p.cardsFor(a) == 1 && !QFileInfo::exists(a) && !listener->PassRunning(); },
        30000));
    EXPECT_EQ(problems, QStringList{"A.tif"});
    EXPECT_FALSE(listener->FailedFiles().contains(a));
    EXPECT_EQ(sessions(), sessionsAfterFirst);
}
