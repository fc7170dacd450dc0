// The batch import window and the capture settings dialog, offscreen, on the
// demo as kav_bruker with scripted dialogs: the count field, the caption of
// the without-files button, the XML the groups make, settings files (the
// extension added, both groups filled), and "Stopp" then resume; and the
// media-group frame's "Nytt Foto" and capture set-up bound to them.

#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Media/DirWatch.h"
#include "Lib/Media/F_BildeInnlegging.h"
#include "Lib/Media/F_KavCaptureOneProperties.h"
#include "Lib/Media/Fra_MediaGruppeEnhet_Enkel.h"
#include "Lib/Media/KAV_CaptureOne.h"
#include "Lib/Media/U_BildeInnleggingLogikk.h"
#include "Lib/Media/U_PackageWrapper_GeneriskFoto_Imp.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// The demo's photo package; after the first upload it presses "Stopp" in
// the progress window when asked to, and a file whose name holds
// "serverfeil" makes the server fail while its card is made.
class Handler : public IKavPhotoUploadingHandler
{
public:
    // Forwards every call to the demo package wrapper; the test hooks sit around MediaFileUploaded
    // and CreatePhotoRecord.
    Handler(IKavDBServicesPtr services, const TKavMetaData_Table *table)
        : m_wrapper(std::move(services), table)
    {}
    void MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &Args) override
    {
        m_wrapper.MediaFileUploaded(Args);
        // std::exchange clears the flag, so only the first upload after it is set presses Stopp.
        // It clicks every visible "Stopp" button in any top-level window, which reaches the
        // progress window without a handle to it.
        if (std::exchange(pressStop, false))
            for (QWidget *w : QApplication::topLevelWidgets())
                if (QPushButton *stop = buttonWithText(w, QStringLiteral("Stopp")))
                    if (stop->isVisible())
                        stop->click();
    }
    void CreatePhotoRecord(const IKavDBServicesPtr &DBServices, const IKAVFilenamePtr &FileName,
                           QString &PhotoRecordId) override
    {
        // For a name containing "serverfeil", a division by zero runs on the caller's session
        // before the card is made, so a server error comes out of card creation.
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
    bool pressStop = false;

private:
    TFotoPakkeWrapper m_wrapper;
};

// Members are initialised in declaration order, so services and table exist before the handler and
// the form are built from them. The form is shown so visibility checks on its widgets mean
// something.
struct Window
{
    std::shared_ptr<TKAVDOADBServices> services = servicesFor(demo::kBruker);
    std::unique_ptr<TKavMetaData_Table> table = fotoarkTable();
    std::shared_ptr<Handler> handler = std::make_shared<Handler>(services, table.get());
    std::unique_ptr<TfrmBildeInnlegging> form;
    // With an empty recordId the form makes new cards; a card id makes it work on that card, as
    // the caption test checks.
    explicit Window(const QString &recordId = QString())
        : form(std::make_unique<TfrmBildeInnlegging>(nullptr, recordId, handler, table.get(),
                                                     services))
    {
        form->show();
    }
    QPushButton *button(const QString &text) const { return buttonWithText(form.get(), text); }
};

} // namespace

// The count field is visible only while the memo holds no non-blank line: whitespace and empty
// lines count as empty, and "Velg ingen" clears the memo.
TEST(BildeInnleggingUi, TheCountFieldShowsOnlyWithoutFiles)
{
    Window w;
    EXPECT_TRUE(w.form->txtAntall->isVisible());
    w.form->memFilenames->setPlainText(QStringLiteral("/tmp/a.jpg"));
    EXPECT_FALSE(w.form->txtAntall->isVisible());
    w.form->memFilenames->setPlainText(QStringLiteral("\n  \n"));
    EXPECT_TRUE(w.form->txtAntall->isVisible());
    w.button(QStringLiteral("Velg ingen"))->click();
    EXPECT_TRUE(w.form->memFilenames->toPlainText().isEmpty());
}

TEST(BildeInnleggingUi, PickedFilesAndSettingsComeThroughTheDialogSeam)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath("hentet.KAV_Settings");
    writeFile(settings, "<IMAGE type=\"Analog_Foto\" basemateriale=\"Nitrat\">"
                        "<IMAGE type=\"Digital_Kopi\" hardware=\"Epson\"/></IMAGE>");
    Window w;
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    // The open-files answer is scripted before the open-file answer, matching the order the two
    // buttons are clicked below; allAnswered checks that both were used.
    presenter->chooseOpenFiles({"/foto/a.jpg", "/foto/b.tif"}).chooseOpenFile(settings);
    ScopedDialogPresenter scoped(presenter);
    w.button(QStringLiteral("Legg til bilder..."))->click();
    EXPECT_EQ(w.form->memFilenames->toPlainText(), QStringLiteral("/foto/a.jpg\n/foto/b.tif"));
    EXPECT_FALSE(w.form->txtAntall->isVisible());
    // The settings file's Analog_Foto root fills the analog group and its nested Digital_Kopi
    // element fills the digital device.
    w.button(QStringLiteral("Hent oppsett fra fil"))->click();
    EXPECT_EQ(w.form->cboAnalogBasemateriale->currentText(), QStringLiteral("Nitrat"));
    EXPECT_EQ(w.form->cboDigitalOpptaksEnhet->currentText(), QStringLiteral("Epson"));
    EXPECT_TRUE(presenter->allAnswered());
}

TEST(BildeInnleggingUi, TheWithoutFilesButtonNamesWhereTheImagesGo)
{
    Window forNew;
    EXPECT_EQ(forNew.form->btnOpprettBilderUtenFiler->text(),
              QStringLiteral("Opprett kort (uten å laste inn bilder)"));
    // Given a card id, the caption says the images go onto the current card.
    Window forCard(QString::number(newCard()));
    EXPECT_EQ(forCard.form->btnOpprettBilderUtenFiler->text(),
              QStringLiteral("Opprett bilder (uten bildefiler) på gjeldende kort"));
}

// Each case fills fields on a fresh window and checks the XML. Nothing or digital input gives a
// Digital_Foto root, "is copy" gives Digital_Kopi, analog input gives an Analog_Foto root, and
// analog plus digital input nests a Digital_Kopi image under it.
TEST(BildeInnleggingUi, TheGroupsMakeTheXML)
{
    const struct
    {
        const char *name;
        std::function<void(TfrmBildeInnlegging &)> enter;
        QString rootType;
        QString nestedType; // empty: none
    } cases[] = {
        {"nothing", [](TfrmBildeInnlegging &) {}, "Digital_Foto", ""},
        {"digital", [](TfrmBildeInnlegging &f) { f.txtSamling->setText("Samling A"); },
         "Digital_Foto", ""},
        {"digital copy", [](TfrmBildeInnlegging &f) { f.chkErKopi->setChecked(true); },
         "Digital_Kopi", ""},
        {"analog only", [](TfrmBildeInnlegging &f) { f.cboAnalogFargeBilde->setCurrentIndex(2); },
         "Analog_Foto", ""},
        {"both",
         [](TfrmBildeInnlegging &f) {
             f.txtProgramvare->setText("Capture");
             f.chkAnalogRefleksKopi->setCheckState(Qt::Checked);
         },
         "Analog_Foto", "Digital_Kopi"},
    };
    for (const auto &c : cases) {
        Window w;
        c.enter(*w.form);
        const QDomElement root = KavParseXML(w.form->GetFormDataXML()).documentElement();
        EXPECT_EQ(root.attribute("type"), c.rootType) << c.name;
        const QDomElement nested = KavFindChildElement(root, "IMAGE");
        // A missing nested IMAGE element compares as an empty string, matching the cases that
        // expect none.
        EXPECT_EQ(nested.isNull() ? QString() : nested.attribute("type"), c.nestedType) << c.name;
    }
}

TEST(BildeInnleggingUi, SettingsFilesGetTheirExtensionAndFillBothGroups)
{
    QTemporaryDir dir;
    Window w;
    w.form->cboAnalogBasemateriale->setEditText(QStringLiteral("Glass"));
    w.form->cboAnalogPositiv->setCurrentIndex(1);
    w.form->cboDigitalOpptaksEnhet->setEditText(QStringLiteral("Nikon D850"));
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    // The save dialog is answered with a name that has no extension. The form must add
    // ".KAV_Settings", and the filter it offered must include that pattern.
    presenter->chooseSaveFile(dir.filePath("oppsett"));
    {
        // The scope ends right after the click, so the scripted presenter serves only this save.
        ScopedDialogPresenter scoped(presenter);
        w.button(QStringLiteral("Lagre oppsett til fil"))->click();
    }
    const QString saved = dir.filePath("oppsett.KAV_Settings");
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_TRUE(presenter->saveFileFilters.first().contains("*.KAV_Settings"));

    Window other;
    other.form->LoadFormDataFromFile(saved);
    EXPECT_EQ(other.form->cboAnalogBasemateriale->currentText(), QStringLiteral("Glass"));
    EXPECT_EQ(other.form->cboAnalogPositiv->currentIndex(), 1);
    EXPECT_EQ(other.form->cboDigitalOpptaksEnhet->currentText(), QStringLiteral("Nikon D850"));
    // The saved file held both groups, so loading it checks the copy box on the other window.
    EXPECT_TRUE(other.form->chkErKopi->isChecked());

    // A refused file: its message, and the groups as they were.
    writeFile(saved, "<IMAGE type=\"Analog_Foto\" fargebilde=\"2\"/>");
    // The loader refuses fargebilde="2". The throw must leave the analog group as it was, still
    // "Glass".
    EXPECT_THROW(other.form->LoadFormDataFromFile(saved), EKavError);
    EXPECT_EQ(other.form->cboAnalogBasemateriale->currentText(), QStringLiteral("Glass"));
}

TEST(BildeInnleggingUi, StopLeavesTheRestInTheMemoAndPressingAgainResumes)
{
    QTemporaryDir dir;
    // A random 12-character prefix keeps this test's cards apart from others on the shared
    // database, so the final count of 3 sees only them.
    const QString prefix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    QStringList files;
    for (int i = 1; i <= 3; ++i) {
        files.append(dir.filePath(QStringLiteral("%1_%2.jpg").arg(prefix).arg(i)));
        writeFile(files.last(), picture({50, 40}, "JPEG"));
    }
    Window w;
    // Trailing blank lines are added, and after Stopp the memo holds only the two remaining names,
    // so blank lines are dropped.
    w.form->memFilenames->setPlainText(files.join("\n") + "\n\n");
    // Stopp is pressed after the first upload, so the summary reads one added, none failed, two
    // left, and the window stays open for another press.
    w.handler->pressStop = true;
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    // One answer for each summary message; each press of "Legg inn bilder!" shows one.
    presenter->answer(0).answer(0);
    ScopedDialogPresenter scoped(presenter);
    w.button(QStringLiteral("Legg inn bilder!"))->click();
    EXPECT_EQ(w.form->memFilenames->toPlainText(), files.mid(1).join("\n"));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.contains("Lagt inn: 1\nFeilet: 0\nGjenstår: 2"));
    EXPECT_TRUE(w.form->isVisible());

    // The second press imports the two remaining files, empties the memo and accepts the dialog; 1
    // + 2 = 3 cards carry the prefix.
    w.button(QStringLiteral("Legg inn bilder!"))->click();
    EXPECT_TRUE(w.form->memFilenames->toPlainText().isEmpty());
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_TRUE(presenter->shown.last().text.startsWith("Antall nye kort opprettet: 2"));
    EXPECT_EQ(w.form->result(), QDialog::Accepted);
    EXPECT_EQ(TestDatabase::shared()
                  .scalar(QStringLiteral("select count(*) from kav_kvimfotoadm.fotoark where "
                                         "annen_arkivident like '%1%%'")
                              .arg(prefix))
                  .toInt(),
              3);
}

// A missing file fails. Its name stays in the memo for another try, the error label names it, and
// the summary counts one failure.
TEST(BildeInnleggingUi, AFailedFileIsShownWithItsReason)
{
    QTemporaryDir dir;
    Window w;
    const QString missing = dir.filePath("borte.jpg");
    w.form->memFilenames->setPlainText(missing);
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    w.button(QStringLiteral("Legg inn bilder!"))->click();
    EXPECT_EQ(w.form->memFilenames->toPlainText(), missing);
    EXPECT_TRUE(w.form->lblFeil->isVisible());
    EXPECT_TRUE(w.form->lblFeil->text().contains(missing));
    EXPECT_TRUE(presenter->shown.first().text.contains("Feilet: 1"));
}

// "Opprett kort (uten å laste inn bilder)" makes its cards all or nothing:
// a failure part-way leaves none of them and keeps the work the caller had
// pending in the session; pressed again without the failing name, it makes
// each card once, and a batch that succeeds leaves no savepoint behind.
TEST(BildeInnleggingUi, RecordsWithoutFilesAreMadeAllOrNothing)
{
    const QString prefix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const auto committed = [&](const QString &name) {
        return TestDatabase::shared()
            .scalar(QStringLiteral("select count(*) from kav_kvimfotoadm.fotoark where "
                                   "annen_arkivident = '%1_%2'")
                        .arg(prefix, name))
            .toInt();
    };
    Window w;
    // An uncommitted row on the window's session stands for the caller's pending work. It must
    // survive the failed batch and be committed at the end.
    w.services->ExecSQL(
        SqlStatement(QStringLiteral("insert into kav_kvimfotoadm.fotoark (annen_arkivident) "
                                    "values (:navn)"))
            .bind(QStringLiteral("navn"), prefix + QStringLiteral("_tidligere")));
    const QStringList names{"a.jpg", "b.jpg", "serverfeil.jpg"};
    QStringList lines;
    for (const QString &name : names)
        lines << QStringLiteral("/foto/%1_%2").arg(prefix, name);
    w.form->memFilenames->setPlainText(lines.join(QLatin1Char('\n')));
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    // The third name makes CreatePhotoRecord fail. The batch is undone and one message shows the
    // server's division error; the window stays open and is not accepted.
    w.button(QStringLiteral("Opprett kort (uten å laste inn bilder)"))->click();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("division")))
        << presenter->shown[0].text.toStdString();
    EXPECT_TRUE(w.form->isVisible());
    EXPECT_EQ(w.form->result(), 0);

    // Pressed again without the failing name, and saved by the caller.
    lines.removeLast();
    w.form->memFilenames->setPlainText(lines.join(QLatin1Char('\n')));
    w.button(QStringLiteral("Opprett kort (uten å laste inn bilder)"))->click();
    // A batch that succeeds shows no message, so the count stays at 1, and the form is accepted.
    EXPECT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(w.form->result(), QDialog::Accepted);
    // Rolling back to the batch's savepoint must fail, which shows the successful batch left no
    // savepoint on the session.
    EXPECT_THROW(w.services->RollbackToSavepoint(TBildeInnleggingLogikk::kWithoutFilesSavepoint),
                 DatabaseError);
    // Only after this commit can the shared test connection see the rows. The pending row and the
    // two cards then appear once each, and the failing name never appears.
    w.services->Commit();
    for (const char *name : {"tidligere", "a.jpg", "b.jpg"})
        EXPECT_EQ(committed(QString::fromLatin1(name)), 1) << name;
    EXPECT_EQ(committed(QStringLiteral("serverfeil.jpg")), 0);
}

// The ini in the program folder supplies the starting values; Apply writes to the user folder,
// which comes first in the list, and leaves the program folder's file as it was.
TEST(CaptureOnePropertiesUi, OkSavesToTheUsersFolder)
{
    QTemporaryDir user, program;
    writeFile(program.filePath("CaptureOne.ini"), "[Main]\nRawPath=/gammel\n");
    TKavCaptureOne settings({user.path(), program.path()});
    TfrmCaptureOneProperties form(settings);
    EXPECT_EQ(form.txtRawPath->text(), QStringLiteral("/gammel"));
    // Program and folders are chosen through the dialog seam.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    // The file answer goes to the program button and the directory answer to the raw-path button.
    // directoryStarts records that the folder dialog opened at the current raw path "/gammel".
    presenter->chooseOpenFile(QStringLiteral("/opt/capture/bin/capture"))
        .chooseDirectory(QStringLiteral("/ny/raw"));
    {
        ScopedDialogPresenter scoped(presenter);
        form.findChild<QToolButton *>("txtCaptureOneFilenameKnapp")->click();
        form.findChild<QToolButton *>("txtRawPathKnapp")->click();
    }
    EXPECT_EQ(form.txtCaptureOneFilename->text(), QStringLiteral("/opt/capture/bin/capture"));
    EXPECT_EQ(presenter->directoryStarts, QStringList{"/gammel"});
    form.txtDevelopPath->setText(QStringLiteral("/ny/fremkalt"));
    form.Apply();
    EXPECT_TRUE(readFile(user.filePath("CaptureOne.ini")).contains("/ny/fremkalt"));
    EXPECT_TRUE(readFile(program.filePath("CaptureOne.ini")).contains("/gammel"));
}

namespace {

// Counts saves and refreshes; each test sets the card id it shows.
class CardViewer : public QWidget, public IKavPhotoUploading_ExternalObjectViewer
{
public:
    void RefreshObject() override { ++refreshes; }
    bool HasCurrentObject() override { return !currentId.isEmpty(); }
    QString GetCurrentObjectId() override { return currentId; }
    void SaveObject() override { ++saves; }
    QString currentId;
    int refreshes = 0;
    int saves = 0;
};

const QString kUploadSettings = QStringLiteral(
    "<IMAGE type=\"Digital_Foto\" rec_process=\"1\" er_digital_master=\"1\" subpath=\"orig\" "
    "hardware=\"Phase One\"/>");

// The three folders and a config folder with the ini file and the upload
// settings.
struct CaptureFolders
{
    QTemporaryDir root;
    QString config = root.filePath("config"), raw = root.filePath("raw"),
            develop = root.filePath("develop"), transferred = root.filePath("overfort");
    // Creates the four folders and an ini that points raw, develop and transferred at them, with
    // /bin/true as the program; an empty uploadSettings writes no settings file.
    explicit CaptureFolders(const QByteArray &uploadSettings)
    {
        for (const QString &d : {config, raw, develop, transferred})
            QDir().mkpath(d);
        writeFile(config + "/CaptureOne.ini",
                  QStringLiteral("[Main]\nCaptureOneFilename=/bin/true\nRawPath=%1\n"
                                 "DevelopPath=%2\nTransferredPath=%3\n")
                      .arg(raw, develop, transferred)
                      .toUtf8());
        if (!uploadSettings.isEmpty())
            writeFile(config + "/Opplasting.Kav_Settings", uploadSettings);
    }
};

} // namespace

// Without a handler the "Nytt Foto" action is disabled. With one, triggering it opens the import
// window modally on the viewer's card; the viewer is then saved and refreshed once, and the card
// has one linked source row.
TEST(MediaFrameImport, NyttFotoImportsOntoTheViewersObject)
{
    Window w; // services, table and handler
    CardViewer viewer;
    viewer.currentId = QString::number(newCard());
    QTemporaryDir dir;
    const QString file = dir.filePath(QUuid::createUuid().toString(QUuid::Id128) + ".jpg");
    writeFile(file, picture({40, 30}, "JPEG"));
    {
        // Scoped so this frame is destroyed before the frame with a handler is built.
        TfraMediaGruppeEnhet_Enkel withoutHandler;
        withoutHandler.Init(w.services, w.table.get(), true, nullptr, &viewer);
        EXPECT_FALSE(withoutHandler.Action("acNyttFoto")->isEnabled());
    }
    TfraMediaGruppeEnhet_Enkel frame;
    frame.Init(w.services, w.table.get(), true, w.handler, &viewer);
    ASSERT_TRUE(frame.Action("acNyttFoto")->isEnabled());
    bool shown = false;
    // Runs once the import window is modal: it checks the caption for the current card, fills in
    // the file and starts the import, so the checks after the trigger see a finished import.
    whenModalShows([&](QWidget *dialog) {
        auto *form = qobject_cast<TfrmBildeInnlegging *>(dialog);
        ASSERT_TRUE(form);
        shown = true;
        EXPECT_EQ(form->btnOpprettBilderUtenFiler->text(),
                  QStringLiteral("Opprett bilder (uten bildefiler) på gjeldende kort"));
        form->memFilenames->setPlainText(file);
        buttonWithText(form, QStringLiteral("Legg inn bilder!"))->click();
    });
    frame.Action("acNyttFoto")->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(viewer.saves, 1);
    EXPECT_EQ(viewer.refreshes, 1);
    EXPECT_EQ(TestDatabase::shared().scalar(
                  QStringLiteral("select count(*) from kav_felles.original_kilde where "
                                 "tabell_id_beskrivelse=%1 and rad_id_beskrivelse=%2")
                      .arg(kFotoarkTableId)
                      .arg(viewer.currentId)),
              QStringLiteral("1"));
}

TEST(MediaFrameCapture, TheFrameListsWhatStayedBehindAndTakesTheRest)
{
    // Called at the start and at the end, so each capture test reads its own upload settings file.
    KavResetXmlUploadScript();
    CaptureFolders folders(kUploadSettings.toUtf8());
    TKavCaptureOne settings({folders.config});
    Window w;
    CardViewer viewer;
    viewer.currentId = QString::number(newCard());
    TfraMediaGruppeEnhet_Enkel frame;
    frame.SetCaptureSettings(&settings);
    frame.Init(w.services, w.table.get(), true, w.handler, &viewer);
    EXPECT_TRUE(frame.Action("acStartCameraApplication")->isVisible());
    EXPECT_TRUE(frame.Action("acKameraInnstillinger")->isVisible());
    // A listener exists only after SetCaptureTarget supplies a table and a handler.
    EXPECT_EQ(frame.CaptureListener(), nullptr); // no target yet
    frame.SetCaptureTarget(w.table.get(), w.handler);
    ASSERT_NE(frame.CaptureListener(), nullptr);
    frame.CaptureListener()->SetPause(std::chrono::milliseconds(50));

    // A developed file with no raw file of the same name stays behind. The status label shows it
    // and names the missing raw file.
    writeFile(folders.develop + "/uten-raw.tif", picture({40, 30}, "TIFF"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame.CaptureStatus()->isHidden(); }, 30000));
    EXPECT_TRUE(
        frame.CaptureStatus()->text().contains("uten-raw.tif: Fant ikke tilhørende raw-fil"))
        << frame.CaptureStatus()->text().toStdString();

    // With a matching raw file, god.tif is taken: it appears in the transferred folder and the
    // viewer is refreshed.
    writeFile(folders.raw + "/god.tif", picture({40, 30}, "TIFF"));
    writeFile(folders.develop + "/god.tif", picture({40, 30}, "TIFF"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(folders.transferred + "/god.tif") && viewer.refreshes > 0; },
        30000));
    KavResetXmlUploadScript();
}

TEST(MediaFrameCapture, UploadSettingsThatCannotBeReadAreShownAndNothingListens)
{
    KavResetXmlUploadScript();
    // The loader refuses this settings file, so the status names the problem and the offending
    // attribute, and no listener is made.
    CaptureFolders folders("<IMAGE type=\"Analog_Foto\" fargebilde=\"2\"/>");
    TKavCaptureOne settings({folders.config});
    Window w;
    CardViewer viewer;
    viewer.currentId = QString::number(newCard());
    TfraMediaGruppeEnhet_Enkel frame;
    frame.SetCaptureSettings(&settings);
    frame.Init(w.services, w.table.get(), true, w.handler, &viewer);
    frame.SetCaptureTarget(w.table.get(), w.handler);
    EXPECT_EQ(frame.CaptureListener(), nullptr);
    EXPECT_TRUE(frame.CaptureStatus()->text().startsWith(
        "Problemer med å få tak i xml-opplastingsskript: "));
    EXPECT_TRUE(frame.CaptureStatus()->text().contains("fargebilde: '2'"));
    KavResetXmlUploadScript();
}

TEST(MediaFrameCapture, WithoutTheIniFileTheCaptureButtonsAreHidden)
{
    // With no CaptureOne.ini in the folder, the camera actions are hidden and SetCaptureTarget
    // makes no listener.
    QTemporaryDir empty;
    TKavCaptureOne settings({empty.path()});
    Window w;
    CardViewer viewer;
    TfraMediaGruppeEnhet_Enkel frame;
    frame.SetCaptureSettings(&settings);
    frame.Init(w.services, w.table.get(), true, w.handler, &viewer);
    frame.SetCaptureTarget(w.table.get(), w.handler);
    EXPECT_FALSE(frame.Action("acStartCameraApplication")->isVisible());
    EXPECT_FALSE(frame.Action("acKameraInnstillinger")->isVisible());
    EXPECT_EQ(frame.CaptureListener(), nullptr);
}
