// The batch import window and the capture settings dialog, offscreen, on the
// demo as kav_bruker with scripted dialogs: the count field, the caption of
// the without-files button, the XML the groups make, settings files (the
// extension added, both groups filled), and "Stopp" then resume.

#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Media/F_BildeInnlegging.h"
#include "Lib/Media/F_KavCaptureOneProperties.h"
#include "Lib/Media/KAV_CaptureOne.h"
#include "Lib/Media/U_PackageWrapper_GeneriskFoto_Imp.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// The demo's photo package; after the first upload it presses "Stopp" in
// the progress window when asked to.
class Handler : public IKavPhotoUploadingHandler
{
public:
    Handler(IKavDBServicesPtr services, const TKavMetaData_Table *table)
        : m_wrapper(std::move(services), table)
    {}
    void MediaFileUploaded(const IKavMediaFileUploadedArgsPtr &Args) override
    {
        m_wrapper.MediaFileUploaded(Args);
        if (std::exchange(pressStop, false))
            for (QWidget *w : QApplication::topLevelWidgets())
                if (QPushButton *stop = buttonWithText(w, QStringLiteral("Stopp")))
                    if (stop->isVisible())
                        stop->click();
    }
    void CreatePhotoRecord(const IKavDBServicesPtr &DBServices, const IKAVFilenamePtr &FileName,
                           QString &PhotoRecordId) override
    {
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

struct Window
{
    std::shared_ptr<TKAVDOADBServices> services = servicesFor(demo::kBruker);
    std::unique_ptr<TKavMetaData_Table> table = fotoarkTable();
    std::shared_ptr<Handler> handler = std::make_shared<Handler>(services, table.get());
    std::unique_ptr<TfrmBildeInnlegging> form;
    explicit Window(const QString &recordId = QString())
        : form(std::make_unique<TfrmBildeInnlegging>(nullptr, recordId, handler, table.get(),
                                                     services))
    {
        form->show();
    }
    QPushButton *button(const QString &text) const { return buttonWithText(form.get(), text); }
};

} // namespace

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

TEST(BildeInnleggingUi, TheWithoutFilesButtonNamesWhereTheImagesGo)
{
    Window forNew;
    EXPECT_EQ(forNew.form->btnOpprettBilderUtenFiler->text(),
              QStringLiteral("Opprett kort (uten å laste inn bilder)"));
    Window forCard(QString::number(newCard()));
    EXPECT_EQ(forCard.form->btnOpprettBilderUtenFiler->text(),
              QStringLiteral("Opprett bilder (uten bildefiler) på gjeldende kort"));
}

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
    presenter->chooseSaveFile(dir.filePath("oppsett"));
    {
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
    EXPECT_TRUE(other.form->chkErKopi->isChecked());

    // A refused file: its message, and the groups as they were.
    writeFile(saved, "<IMAGE type=\"Analog_Foto\" fargebilde=\"2\"/>");
    EXPECT_THROW(other.form->LoadFormDataFromFile(saved), EKavError);
    EXPECT_EQ(other.form->cboAnalogBasemateriale->currentText(), QStringLiteral("Glass"));
}

TEST(BildeInnleggingUi, StopLeavesTheRestInTheMemoAndPressingAgainResumes)
{
    QTemporaryDir dir;
    const QString prefix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    QStringList files;
    for (int i = 1; i <= 3; ++i) {
        files.append(dir.filePath(QStringLiteral("%1_%2.jpg").arg(prefix).arg(i)));
        writeFile(files.last(), picture({50, 40}, "JPEG"));
    }
    Window w;
    w.form->memFilenames->setPlainText(files.join("\n") + "\n\n");
    w.handler->pressStop = true;
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0).answer(0);
    ScopedDialogPresenter scoped(presenter);
    w.button(QStringLiteral("Legg inn bilder!"))->click();
    EXPECT_EQ(w.form->memFilenames->toPlainText(), files.mid(1).join("\n"));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown.first().text.contains("Lagt inn: 1\nFeilet: 0\nGjenstår: 2"));
    EXPECT_TRUE(w.form->isVisible());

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

TEST(CaptureOnePropertiesUi, OkSavesToTheUsersFolder)
{
    QTemporaryDir user, program;
    writeFile(program.filePath("CaptureOne.ini"), "[Main]\nRawPath=/gammel\n");
    TKavCaptureOne settings({user.path(), program.path()});
    TfrmCaptureOneProperties form(settings);
    EXPECT_EQ(form.txtRawPath->text(), QStringLiteral("/gammel"));
    form.txtRawPath->setText(QStringLiteral("/ny/raw"));
    form.txtDevelopPath->setText(QStringLiteral("/ny/fremkalt"));
    form.Apply();
    EXPECT_TRUE(readFile(user.filePath("CaptureOne.ini")).contains("/ny/fremkalt"));
    EXPECT_TRUE(readFile(program.filePath("CaptureOne.ini")).contains("/gammel"));
}
