/*
 * Tests the foundation helpers: drag detection from posted mouse events and its trace, loading a
 * bitmap written as hex text and its errors, the program's drag cursors, the progress and status
 * reporter, and two window helpers. The drag test swaps in a trace sink that collects Print texts
 * and restores the previous sink when done.
 */
#include "Lib/Foundation/KAV_Cursors.h"
#include "Lib/Foundation/KAV_Utilities.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Foundation/L1misc.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Filled by capturePrint while it is the trace sink; only Print traces are kept and every other
// kind is dropped.
QStringList printed;
void capturePrint(L1TraceKind kind, const QString &text)
{
    if (kind == L1TraceKind::Print)
        printed.append(text);
}

// Events are posted, not sent, so they wait in the queue before DragDetectPlus is called. A move
// carries the left button held, as in a drag; a release carries none.
void postMouse(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButton button = Qt::NoButton)
{
    const Qt::MouseButtons held =
        type == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons();
    QCoreApplication::postEvent(w, new QMouseEvent(type, QPointF(local),
                                                   QPointF(w->mapToGlobal(local)), button, held,
                                                   Qt::NoModifier));
}

} // namespace

TEST(DragDetect, DecidedByTheFirstMoveOutsideOrARelease)
{
    QWidget window;
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint start(100, 100);
    // The move to (d, -d) still counts as inside and (d + 1, 0) as outside, so the distance is
    // taken on each axis, not summed: with d = 10, (110, 90) is inside and (111, 100) is not.
    const int d = QApplication::startDragDistance();

    printed.clear();
    // L1SetTraceSink returns the sink it replaces, which is put back once the two traces are
    // checked.
    const L1TraceSink previous = L1SetTraceSink(&capturePrint);
    postMouse(&window, QEvent::MouseMove, start + QPoint(d, -d)); // still inside
    postMouse(&window, QEvent::MouseMove, start + QPoint(d + 1, 0));
    EXPECT_TRUE(DragDetectPlus(&window, start));
    EXPECT_EQ(printed, (QStringList{"DragDetectPlus start", "DragDetectPlus end"}));
    L1SetTraceSink(previous);

    postMouse(&window, QEvent::MouseMove, start + QPoint(1, 1));
    // The release inside the distance decides "no drag"; the move queued after it must not change
    // that answer.
    postMouse(&window, QEvent::MouseButtonRelease, start + QPoint(1, 1), Qt::LeftButton);
    postMouse(&window, QEvent::MouseMove, start + QPoint(50, 50)); // comes after the decision
    EXPECT_FALSE(DragDetectPlus(&window, start));
    // The window must not be left holding the mouse once the decision is made.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // Clears the move still queued so it cannot reach a later test.
    QApplication::processEvents();

    // With no widget there is nothing to drag, and the answer is false.
    EXPECT_FALSE(DragDetectPlus(nullptr, start));
}

TEST(HexBitmap, LoadsABitmapFileWrittenAsHex)
{
    QImage original(3, 2, QImage::Format_RGB32);
    original.fill(Qt::red);
    original.setPixel(1, 1, qRgb(0, 0, 255));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(original.save(&buffer, "BMP"));
    // The BMP bytes of a 3×2 image with one blue pixel, written as hex text of two digits per
    // byte.
    const QString hex = QString::fromLatin1(bmp.toHex());

    // Lowercase and uppercase digits load alike, and a single digit left over at the end is
    // dropped.
    for (const QString &text : {hex, hex.toUpper(), hex + "F"}) { // a last odd digit is ignored
        QImage loaded;
        LoadBitmapFromHexText(text, &loaded);
        ASSERT_EQ(loaded.size(), QSize(3, 2));
        EXPECT_EQ(loaded.pixel(1, 1), qRgb(0, 0, 255));
        EXPECT_EQ(loaded.pixel(0, 0), qRgb(255, 0, 0));
    }

    QImage image;
    try {
        // Characters 4 and 5 are the third byte; the error quotes that pair with a "$" in front.
        LoadBitmapFromHexText(hex.left(4) + "zz" + hex.mid(6), &image);
        FAIL() << "no exception";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), "'$zz' is not a valid integer value");
    }
    // Valid hex that is too short to be a bitmap raises EKavError; a null image is an assertion,
    // not a data error.
    EXPECT_THROW(LoadBitmapFromHexText("00112233", &image), EKavError);
    EXPECT_THROW(LoadBitmapFromHexText(hex, nullptr), EKavAssertion);
}

TEST(Cursors, DragCursorsAreTheProgramsOwnImages)
{
    const char *names[] = {"KAVDRAGPLUS", "KAVDRAGMINUS", "KAVMULTIDRAGPLUS", "KAVMULTIDRAGMINUS"};
    QList<QImage> images;
    for (int i = 0; i < 4; ++i) {
        const QImage image = KavCursorResourceImage(names[i]);
        EXPECT_EQ(image.size(), QSize(32, 32));
        // Pixel (31, 0) is the top right corner, which must be fully transparent.
        EXPECT_EQ(qAlpha(image.pixel(31, 0)), 0); // transparent round the drawing
        for (const QImage &other : images)
            EXPECT_NE(image, other) << names[i];
        images.append(image);
    }
    EXPECT_THROW(KavCursorResourceImage("KAVDRAG"), EKavError);

    KavRegisterDragCursors();
    // The cursor ids are taken as consecutive and in the order of names, so id - crKavDragPlus
    // picks the image loaded for that id.
    for (TCursor id = crKavDragPlus; id <= crKavMultiDragMinus; ++id) {
        const QCursor cursor = KavScreenCursor(id);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(cursor.hotSpot(), QPoint(0, 0));
        EXPECT_EQ(cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  images[id - crKavDragPlus]);
    }
    EXPECT_EQ(KavScreenCursor(crNoDrop).shape(), Qt::ForbiddenCursor);
    EXPECT_EQ(KavScreenCursor(crHourGlass).shape(), Qt::WaitCursor);
    EXPECT_EQ(KavScreenCursor(crDefault).shape(), Qt::ArrowCursor);
}

TEST(StatusReporter, ShowsItsTextWhileTheProgressRuns)
{
    for (bool withPanel : {false, true}) {
        QStatusBar statusBar;
        QProgressBar bar;
        QLabel *panel = nullptr;
        if (withPanel) {
            panel = new QLabel("Klar");
            statusBar.addWidget(panel);
        } else {
            statusBar.showMessage("Klar");
        }
        TL1ProgressBarStatusReporter reporter(&bar, &statusBar);
        reporter.SetText("Laster bilder");
        reporter.BeginProgress(10);
        // BeginProgress(10) means ten steps, positions 0 to 9, hence a maximum of 9.
        EXPECT_EQ(bar.maximum(), 9);
        EXPECT_EQ(reporter.GetStatusText(), "Laster bilder");
        reporter.SetPosition(4);
        EXPECT_EQ(reporter.GetPosition(), 4);
        reporter.EndProgress();
        // EndProgress brings back the text shown before progress began, whether it was in the
        // panel label or the status bar's message, and sets the position back to 0.
        EXPECT_EQ(reporter.GetStatusText(), "Klar");
        EXPECT_EQ(withPanel ? panel->text() : statusBar.currentMessage(), "Klar");
        EXPECT_EQ(reporter.GetPosition(), 0);
    }

    // The program's own reporter has no bars: it keeps its text and nothing else.
    TL1ProgressBarStatusReporter &global = L1StatusReporter();
    global.SetText("x");
    global.BeginProgress(5);
    global.SetPosition(3);
    EXPECT_EQ(global.GetPosition(), 0);
    EXPECT_EQ(global.GetStatusText(), "");
    EXPECT_EQ(global.GetText(), "x");
    global.EndProgress();

    // The base reporter keeps no text at all: GetText returns an empty string after SetText.
    TL1StatusReporter base;
    base.SetText("y");
    EXPECT_EQ(base.GetText(), "");
}

TEST(Misc, RectsIntersectAndShowForm)
{
    const QRect a(0, 0, 10, 10);
    struct Case
    {
        QRect b;
        bool intersects;
    } cases[] = {
        {QRect(5, 5, 10, 10), true},    {QRect(10, 0, 10, 10), true}, // sharing an edge
        {QRect(11, 0, 10, 10), false},  {QRect(0, 11, 5, 5), false},
        {QRect(-20, -20, 5, 5), false}, {QRect(2, 2, 2, 2), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(L1RectsIntersect(a, c.b), c.intersects) << c.b.x() << "," << c.b.y();

    QWidget form;
    form.showMinimized();
    // A minimized form must come back visible and no longer minimized.
    L1ShowForm(&form);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}
