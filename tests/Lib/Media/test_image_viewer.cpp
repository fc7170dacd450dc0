// The image viewer and the medium image window on photos of the demo
// database, driven offscreen through their buttons, keys and mouse.

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Media/D_KavFelles_ImageLoader.h"
#include "Lib/Media/F_KAVFelles_ImageViewer.h"
#include "Lib/Media/KavImageView.h"
#include "tests/Lib/Media/MediaTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QAction>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>

using namespace kav;
using namespace kav::test;

namespace {

// The photo a window reads is there (or its failure said).
template<class Window>
bool loaded(Window *w)
{
    return QTest::qWaitFor([w] { return !w->IsLoading(); }, 30000);
}

QToolButton *button(QWidget *window, const char *name)
{
    auto *b = window->findChild<QToolButton *>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

// Closes the viewers a test left open and waits until they are gone.
class ImageViewer : public ::testing::Test
{
protected:
    void SetUp() override { services = servicesFor(demo::kLesar); }
    void TearDown() override
    {
        for (QWidget *w : {static_cast<QWidget *>(TfrmImageViewer::Current()),
                           static_cast<QWidget *>(TfrmMediumBildeViser::Current())})
            if (w) {
                if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
                    sub->close();
                else
                    w->close();
            }
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return !TfrmImageViewer::Current() && !TfrmMediumBildeViser::Current(); }));
        KavSetPrinterFactory({});
    }

    TfrmImageViewer *viewerOn(const QString &ids)
    {
        ShowMediaFilesInImageViewer(services, ids);
        TfrmImageViewer *v = TfrmImageViewer::Current();
        EXPECT_NE(v, nullptr);
        EXPECT_TRUE(loaded(v));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v));
        // The keys of the window's shortcuts reach an active window only.
        v->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(v));
        return v;
    }

    std::shared_ptr<TKAVDOADBServices> services;
};

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// "12#13#": the first file first, the step buttons walk to the second and
// back, each enabled only where there is a photo to go to; the pages of a
// multi-page TIFF are paged through.
TEST_F(ImageViewer, StepsThroughTheFilesOfAListAndThePagesOfATiff)
{
    const qlonglong png = uploadedMediaFile(picture(QSize(60, 40), "PNG"));
    const qlonglong tiff = uploadedMediaFile(
        multiPageTiff({page(QSize(80, 50), Qt::red), page(QSize(30, 90), Qt::green),
                       page(QSize(20, 20), Qt::blue)}));
    TfrmImageViewer *v = viewerOn(QStringLiteral("%1#%2#").arg(png).arg(tiff));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("Bildefremviser"));
    EXPECT_EQ(v->CurrentImage().size(), QSize(60, 40));
    EXPECT_EQ(v->PageText(), QStringLiteral("1 av 1"));
    QToolButton *prev = button(v, "btnPrevPage"), *next = button(v, "btnNextPage");
    EXPECT_TRUE(prev->isVisible() && next->isVisible());
    // The separator after the step buttons comes and goes with them.
    auto *bar = qobject_cast<QToolBar *>(next->parentWidget());
    ASSERT_NE(bar, nullptr);
    QAction *separator = nullptr;
    for (qsizetype i = 0; i + 1 < bar->actions().size(); ++i)
        if (bar->widgetForAction(bar->actions().at(i)) == next)
            separator = bar->actions().at(i + 1);
    ASSERT_TRUE(separator && separator->isSeparator());
    EXPECT_TRUE(separator->isVisible());
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());

    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(v->CurrentIndex(), 1);
    ASSERT_TRUE(loaded(v));
    EXPECT_EQ(v->CurrentImage().size(), QSize(80, 50));
    EXPECT_EQ(v->CurrentImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_TRUE(prev->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(v->findChild<QLineEdit *>("txtPageCount")->text(), QStringLiteral("1 av 3"));

    QToolButton *nextSide = button(v, "btnNextSide"), *prevSide = button(v, "btnPrevSide");
    EXPECT_FALSE(prevSide->isEnabled());
    QTest::mouseClick(nextSide, Qt::LeftButton);
    EXPECT_EQ(v->PageText(), QStringLiteral("2 av 3"));
    EXPECT_EQ(v->CurrentImage().size(), QSize(30, 90));
    EXPECT_EQ(v->CurrentImage().pixelColor(5, 5), QColor(Qt::green));
    QTest::keyClick(v, Qt::Key_PageDown);
    EXPECT_EQ(v->PageText(), QStringLiteral("3 av 3"));
    EXPECT_FALSE(nextSide->isEnabled());
    QTest::keyClick(v, Qt::Key_PageUp);
    EXPECT_EQ(v->Page(), 1);

    // Back with the keyboard.
    QTest::keyClick(v, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(v->CurrentIndex(), 0);
    ASSERT_TRUE(loaded(v));
    EXPECT_EQ(v->CurrentImage().size(), QSize(60, 40));

    // The same single viewer takes a list of one: the step buttons go.
    EXPECT_EQ(TfrmImageViewer::GetImageViewer(true), v);
    ShowMediaFilesInImageViewer(services, QString::number(png));
    // The tool bar hides them when it lays itself out again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prev->isVisible() && !next->isVisible(); }));
    EXPECT_FALSE(separator->isVisible());
}

TEST_F(ImageViewer, EmptyListsAreRefused)
{
    TfrmImageViewer *v = TfrmImageViewer::GetImageViewer(false);
    try {
        v->ShowMediaFileList(services, QString());
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Mystisk intern feil i forbindelse med visning av morlendkort"));
    }
    try {
        v->ShowMediaFiles(services, {});
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ingen bilder å vise"));
    }
}

// A media file whose bytes are no picture, or that has none, says so in the
// window instead of showing an empty viewer; the next good photo clears it.
TEST_F(ImageViewer, AFailedReadShowsItsReasonInTheWindow)
{
    const qlonglong bad = uploadedMediaFile(noPicture(3000));
    const qlonglong good = uploadedMediaFile(picture(QSize(30, 20), "JPEG"));
    TfrmImageViewer *v = viewerOn(QStringLiteral("%1#987654321#%2").arg(bad).arg(good));
    auto *label = v->findChild<QLabel *>("lblError");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Mediafil %1: Bildet kan ikke vises: Innholdet er ikke "
                                            "et bilde i noe kjent format.")
                                 .arg(bad));
    EXPECT_TRUE(v->CurrentImage().isNull());
    EXPECT_EQ(v->PageText(), QString());

    QTest::mouseClick(button(v, "btnNextPage"), Qt::LeftButton);
    ASSERT_TRUE(loaded(v));
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), QStringLiteral("Klarte ikke lese mediafil 987654321:\n"
                                            "Mediafil 987654321 har ikke noe bilde."));

    QTest::mouseClick(button(v, "btnNextPage"), Qt::LeftButton);
    ASSERT_TRUE(loaded(v));
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(v->ErrorText(), QString());
    EXPECT_EQ(v->CurrentImage().size(), QSize(30, 20));
}

// Zoom steps of a quarter in and a fifth out, to the nearest percent with
// halves to even; fit shows the whole page, full size is 100.
TEST_F(ImageViewer, ZoomFitAndFullSize)
{
    TfrmImageViewer *v =
        viewerOn(QString::number(uploadedMediaFile(picture(QSize(1600, 1200), "JPEG"))));
    auto *zoomText = v->findChild<QLineEdit *>("txtZoomLevel");
    QTest::mouseClick(button(v, "btnFullSize"), Qt::LeftButton);
    EXPECT_EQ(v->ZoomLevel(), 100);
    QTest::mouseClick(button(v, "btnZoomIn"), Qt::LeftButton);
    EXPECT_EQ(zoomText->text(), QStringLiteral("125"));
    QTest::mouseClick(button(v, "btnZoomOut"), Qt::LeftButton);
    EXPECT_EQ(zoomText->text(), QStringLiteral("100"));

    struct Step
    {
        int from;
        bool in;
        int to;
    };
    const Step steps[] = {
        {10, true, 12}, // 12.5: the even neighbour
        {14, true, 18}, // 17.5
        {30, false, 24},
        {75, false, 60},
        {6, false, KavImageView::kMinZoom}, // 4.8 rounds to 5, the least
        {KavImageView::kMaxZoom, true, KavImageView::kMaxZoom},
    };
    for (const Step &s : steps) {
        v->SetZoomLevel(s.from);
        QTest::mouseClick(button(v, s.in ? "btnZoomIn" : "btnZoomOut"), Qt::LeftButton);
        EXPECT_EQ(v->ZoomLevel(), s.to) << s.from << (s.in ? " in" : " out");
    }

    QTest::mouseClick(button(v, "ToolbarButton973"), Qt::LeftButton);
    const QSize room = v->View()->viewport()->size();
    const int fit = v->ZoomLevel();
    EXPECT_LE(1600 * fit / 100, room.width());
    EXPECT_LE(1200 * fit / 100, room.height());
    EXPECT_TRUE(1600 * (fit + 1) / 100 > room.width() || 1200 * (fit + 1) / 100 > room.height());
    EXPECT_TRUE(v->View()->visiblePageRect().contains(QRectF(0, 0, 1600, 1200)));
}

// The magnifier shows while the button is held (popup) or always (floating);
// the pan window shows the whole page, clear of the magnifier, and a click
// in it moves the view there.
TEST_F(ImageViewer, MagnifierAndPanWindow)
{
    QImage left = page(QSize(800, 600), Qt::white);
    for (int y = 0; y < 600; ++y)
        for (int x = 600; x < 800; ++x)
            left.setPixelColor(x, y, Qt::black);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        left.save(&b, "PNG");
    }
    TfrmImageViewer *v = viewerOn(QString::number(uploadedMediaFile(png)));
    KavImageView *view = v->View();
    QTest::mouseClick(button(v, "btnFullSize"), Qt::LeftButton);
    v->SetZoomLevel(300);

    QTest::mouseClick(button(v, "btnPopupMagnify"), Qt::LeftButton);
    EXPECT_EQ(v->MagnifyMode(), TfrmImageViewer::Magnify::Popup);
    const QPoint centre = view->viewport()->rect().center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_NE(v->MagnifierWindow(), nullptr);
    EXPECT_TRUE(v->MagnifierWindow()->isVisible());
    EXPECT_FALSE(static_cast<QLabel *>(v->MagnifierWindow())->pixmap().isNull());
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(v->MagnifierWindow()->isVisible());

    QTest::mouseClick(button(v, "btnFloatingMagnify"), Qt::LeftButton);
    EXPECT_TRUE(v->MagnifierWindow()->isVisible());
    QTest::mouseClick(button(v, "btnPanWindow"), Qt::LeftButton);
    QWidget *pan = v->PanWindow();
    ASSERT_NE(pan, nullptr);
    EXPECT_TRUE(pan->isVisible());
    EXPECT_FALSE(pan->frameGeometry().intersects(v->MagnifierWindow()->frameGeometry()));

    // A click on the black right edge in the pan window brings it into view.
    auto *panWindow = static_cast<KavPanWindow *>(pan);
    const QRectF before = view->visiblePageRect();
    EXPECT_LT(before.right(), 600);
    QPoint target;
    for (int x = pan->width() - 1; x > 0; --x)
        if (panWindow->pagePointAt(QPointF(x, pan->height() / 2)).x() < 780) {
            target = QPoint(x, pan->height() / 2);
            break;
        }
    QTest::mouseClick(pan, Qt::LeftButton, {}, target);
    const QRectF after = view->visiblePageRect();
    EXPECT_GT(after.right(), 700);
    EXPECT_TRUE(panWindow->viewFrame().contains(QPointF(target)));

    QTest::mouseClick(button(v, "btnNoMagnify"), Qt::LeftButton);
    EXPECT_FALSE(v->MagnifierWindow()->isVisible());
}

// "Lagre kopi" asks for a JPEG file and writes the page shown there.
TEST_F(ImageViewer, SaveCopyWritesTheShownPageAsJpeg)
{
    QTemporaryDir dir;
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    TfrmImageViewer *v = viewerOn(QString::number(uploadedMediaFile(
        multiPageTiff({page(QSize(40, 30), Qt::red), page(QSize(70, 50), Qt::blue)}))));
    QTest::mouseClick(button(v, "btnNextSide"), Qt::LeftButton);

    const QString target = dir.filePath(QStringLiteral("kopi.jpg"));
    presenter->chooseSaveFile(target);
    QTest::mouseClick(button(v, "btnSaveCopy"), Qt::LeftButton);
    EXPECT_EQ(presenter->saveFileFilters, QStringList{QStringLiteral("JPEG (*.jpg)")});
    QImageReader reader(target);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage saved = reader.read();
    EXPECT_EQ(saved.size(), QSize(70, 50));
    EXPECT_LT(qAbs(saved.pixelColor(35, 25).blue() - 255), 8);

    // Cancelled: nothing written, nothing said.
    presenter->chooseSaveFile(std::nullopt);
    QTest::mouseClick(button(v, "btnSaveCopy"), Qt::LeftButton);
    // A folder that is not there: the reason is shown.
    presenter->chooseSaveFile(dir.filePath(QStringLiteral("finst/ikke/kopi.jpg"))).answer(0);
    QTest::mouseClick(button(v, "btnSaveCopy"), Qt::LeftButton);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown[0].text.startsWith(QStringLiteral("Klarte ikke lagre kopi til ")));
    EXPECT_TRUE(presenter->allAnswered());
}

// Printing goes straight to the printer with no dialog; without a printer
// the user is told so.
TEST_F(ImageViewer, PrintsToThePrinterOrSaysThereIsNone)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("utskrift.pdf"));
    KavSetPrinterFactory([pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    });
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    TfrmImageViewer *v =
        viewerOn(QString::number(uploadedMediaFile(picture(QSize(120, 80), "PNG"))));
    QToolButton *print = button(v, "btnPrint");
    EXPECT_EQ(print->text(), QStringLiteral("Utskrift"));
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_TRUE(presenter->shown.isEmpty());

    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
        << info.toStdString();
    const QString images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    EXPECT_TRUE(images.contains(
        QRegularExpression(QStringLiteral("\\n\\s*1\\s+0\\s+image\\s+120\\s+80\\s"))))
        << images.toStdString();
    // A picture and nothing else: no stray text on the page.
    EXPECT_EQ(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).trimmed(),
              QStringLiteral(""));

    KavSetPrinterFactory([] { return std::unique_ptr<QPrinter>(); });
    presenter->answer(0);
    QTest::mouseClick(print, Qt::LeftButton);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Ingen printer tilgjengelig"));
}

// One viewer at a time, an MDI child of the main window's area while there
// is one; closing it lets the next request make a new one.
TEST_F(ImageViewer, OneViewerAtATimeInTheMdiArea)
{
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    KavSetMDIHost(&area);
    const qlonglong id = uploadedMediaFile(picture(QSize(20, 20), "PNG"));
    ShowMediaFileInImageViewer(services, id);
    QPointer<TfrmImageViewer> first = TfrmImageViewer::Current();
    ASSERT_TRUE(first);
    auto *sub = qobject_cast<QMdiSubWindow *>(first->parentWidget());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->mdiArea(), &area);
    EXPECT_EQ(area.activeSubWindow(), sub);
    ShowMediaFileInImageViewer(services, id);
    EXPECT_EQ(TfrmImageViewer::Current(), first.data());
    EXPECT_EQ(area.subWindowList().size(), 1);

    ShowMediumImageWindow(services, id);
    EXPECT_EQ(area.subWindowList().size(), 2);

    sub->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }));
    EXPECT_EQ(TfrmImageViewer::Current(), nullptr);
    ShowMediaFileInImageViewer(services, id);
    EXPECT_NE(TfrmImageViewer::Current(), nullptr);
    KavSetMDIHost(nullptr);
}

// The medium image window shows the photo at its size; one that fails shows
// the picture for an unknown image and the reason. F5 answers that going
// back is not supported.
TEST_F(ImageViewer, MediumWindowShowsThePhotoOrTheUnknownImage)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    ShowMediumImageWindow(services, uploadedMediaFile(picture(QSize(90, 70), "TIFF")));
    TfrmMediumBildeViser *m = TfrmMediumBildeViser::Current();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(loaded(m));
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Medium bilde"));
    EXPECT_EQ(m->CurrentImage().size(), QSize(90, 70));
    EXPECT_FALSE(m->ShowsUnknownImage());

    const qlonglong bad = uploadedMediaFile(noPicture(100));
    ShowMediumImageWindow(services, bad);
    EXPECT_EQ(TfrmMediumBildeViser::Current(), m);
    ASSERT_TRUE(loaded(m));
    EXPECT_TRUE(m->ShowsUnknownImage());
    EXPECT_EQ(m->CurrentImage(),
              TfrmMediumBildeViser::UnknownImage().convertToFormat(m->CurrentImage().format()));
    EXPECT_EQ(m->ErrorText(), QStringLiteral("Klarte ikke vise mediafil %1:\nInnholdet er ikke et "
                                             "bilde i noe kjent format.")
                                  .arg(bad));
    EXPECT_TRUE(m->findChild<QLabel *>("lblError")->isVisible());

    ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
    m->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m));
    presenter->answer(0);
    QTest::keyClick(m, Qt::Key_F5);
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text,
              QStringLiteral("Ikke støttet for ny type foto-applikasjon ennå."));
}

namespace {

// Holds a read on its thread until it is stopped.
void holdUntilStopped(std::stop_token token)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait(lock, token, [] { return false; });
}

} // namespace

// A photo is read off the GUI thread: the window keeps turning while it
// loads, shows how much is read and leaves the window's session free;
// "Avbryt" stops the read, the next photo is read on the same session, and
// a window closed while it reads goes at once.
TEST_F(ImageViewer, APhotoLoadsWhileTheWindowWorksAndAvbrytStopsIt)
{
    const QByteArray bmp = picture(QSize(800, 500), "BMP");
    ASSERT_GT(bmp.size(), 3 * kKavImageLoaderBlock);
    const qlonglong id = uploadedMediaFile(bmp);
    TfrmImageViewer *v = TfrmImageViewer::GetImageViewer(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    std::atomic<int> blocks{0};
    // Held after two blocks are read.
    v->Loader()->SetBeforeBlock([&](std::stop_token token) {
        if (++blocks == 3)
            holdUntilStopped(token);
    });
    int ticksWhileLoading = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (v->IsLoading())
            ++ticksWhileLoading;
    });
    timer.start(5);

    v->ShowMediaFile(services, id);
    auto *bar = v->findChild<QProgressBar *>("prgLesing");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bar->text().startsWith("512 kB") && ticksWhileLoading >= 3; }, 30000));
    EXPECT_TRUE(v->IsLoading());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->value(), int(2LL * kKavImageLoaderBlock * 1000 / bmp.size()));
    EXPECT_EQ(bar->text(), QStringLiteral("512 kB av ") + KavFileSizeText(bmp.size()));
    EXPECT_EQ(v->findChild<QLabel *>("lblLesing")->text(),
              QStringLiteral("Leser mediafil %1 …").arg(id));
    EXPECT_EQ(services->SelectInteger(SqlStatement(QStringLiteral("select 1")), 0), 1);

    QTest::mouseClick(v->findChild<QPushButton *>("btnAvbryt"), Qt::LeftButton);
    ASSERT_TRUE(loaded(v));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(v->ErrorText(), QStringLiteral("Lesingen av mediafil %1 ble avbrutt.").arg(id));
    EXPECT_TRUE(v->CurrentImage().isNull());

    v->Loader()->SetBeforeBlock({});
    v->ShowMediaFile(services, id);
    ASSERT_TRUE(loaded(v));
    EXPECT_EQ(v->ErrorText(), QString());
    EXPECT_EQ(v->CurrentImage().size(), QSize(800, 500));

    blocks = 0;
    v->Loader()->SetBeforeBlock([&](std::stop_token token) {
        if (++blocks == 2)
            holdUntilStopped(token);
    });
    v->ShowMediaFile(services, id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blocks == 2; }, 30000));
    QPointer<TfrmImageViewer> gone = v;
    v->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 30000));
}

// Content larger than the media store allows is refused before it is read,
// in either window, with the sizes said.
TEST_F(ImageViewer, ContentAboveTheSizeLimitIsRefused)
{
    const qlonglong id = uploadedMediaFile(noPicture(1536));
    const ScopedSizeLimit limit(1000);
    const QString said = QStringLiteral("Bildet er for stort til å vises: 1,5 kB. En mediafil "
                                        "kan være på høyst 1000 byte.");
    TfrmImageViewer *v = viewerOn(QString::number(id));
    EXPECT_EQ(v->ErrorText(), QStringLiteral("Klarte ikke lese mediafil %1:\n").arg(id) + said);
    EXPECT_TRUE(v->CurrentImage().isNull());

    ShowMediumImageWindow(services, id);
    TfrmMediumBildeViser *m = TfrmMediumBildeViser::Current();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(loaded(m));
    EXPECT_TRUE(m->ShowsUnknownImage());
    EXPECT_EQ(m->ErrorText(), QStringLiteral("Klarte ikke vise mediafil %1:\n").arg(id) + said);
}

// A page larger than the window can show is decoded at the size that fits
// twice its screen, not at its own; zoom and fit still count in the photo's
// own pixels.
TEST_F(ImageViewer, ALargePageIsDecodedAtTheSizeShown)
{
    const QSize box = KavShownPictureBox(TfrmImageViewer::GetImageViewer(false));
    ASSERT_TRUE(box.isValid());
    const QSize own(box.width() * 2, box.height());
    TfrmImageViewer *v = viewerOn(QString::number(uploadedMediaFile(picture(own, "PNG"))));
    EXPECT_EQ(v->CurrentImage().size(), QSize(box.width(), box.height() / 2));
    EXPECT_EQ(v->View()->pageSize(), own);

    QTest::mouseClick(button(v, "btnFullSize"), Qt::LeftButton);
    EXPECT_EQ(v->ZoomLevel(), 100);
    const QSize room = v->View()->viewport()->size();
    EXPECT_NEAR(v->View()->visiblePageRect().width(), room.width(), 2);

    QTest::mouseClick(button(v, "ToolbarButton973"), Qt::LeftButton);
    const int fit = v->ZoomLevel();
    EXPECT_LE(own.width() * fit / 100, room.width());
    EXPECT_GT(own.width() * (fit + 1) / 100, room.width());
    EXPECT_TRUE(v->View()->visiblePageRect().contains(QRectF(QPointF(0, 0), QSizeF(own))));
}
