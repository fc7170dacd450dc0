/*
 * Checks a progress dialog whose position setters look at queued input while a long loop keeps the
 * main thread away from the event loop. Helpers post key and mouse events as the window system
 * would. The Dialog fixture shows a dialog whose cancel callback counts its calls. The cases cover
 * which keys and clicks cancel, hiding the button, caption-driven layout and anchoring, an
 * exception from the callback, property forwarding, and building the dialog off the GUI thread. A
 * last case checks that other windows' paints and posted work wait until the loop ends.
 */
#include "Lib/Services/KAV_ProgressDialog.h"
#include "Lib/Services/KavWorker.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace kav;

namespace {

// Queues input as the window system would while the loop keeps the main
// thread busy; the dialog finds it on the next property access.
void queueKey(QWidget *target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Both halves of the keystroke are posted, as a real key produces both.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, mods));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, mods));
}

void queueMouse(QWidget *target, QEvent::Type type, QPoint pos)
{
    // The global position is mapped from the widget-local point. The held-buttons state is
    // LeftButton only on a press, since no button is down after a release.
    QCoreApplication::postEvent(
        target, new QMouseEvent(type, pos, target->mapToGlobal(pos), Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier));
}

// The callback checks that it is handed this very dialog. A maximum of 10 leaves room for the
// positions 1 to 3 and the steps the tests use. The window is waited on until exposed, so queued
// input reaches a shown window.
struct Dialog
{
    TKavProgressDialog dialog;
    int cancels = 0;
    Dialog()
    {
        dialog.SetOnCancel([this](TKavProgressDialog *sender) {
            EXPECT_EQ(sender, &dialog);
            ++cancels;
        });
        dialog.SetMax(10);
        dialog.SetVisible(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.window()));
    }
};

} // namespace

TEST(ProgressDialog, KeysQueuedDuringTheLoopCancel)
{
    // Escape, Enter and the button's mnemonic each count once; another key does not.
    struct Case
    {
        int key;
        int cancels;
    };
    // Key_C cancels because the default caption "&Cancel" makes C the button's mnemonic. Key_X
    // matches nothing and must leave the count at zero.
    for (const Case c : {Case{Qt::Key_Escape, 1}, Case{Qt::Key_Return, 1}, Case{Qt::Key_C, 1},
                         Case{Qt::Key_X, 0}}) {
        Dialog d;
        queueKey(d.dialog.window(), c.key);
        // Three updates each give the dialog a look at the queue, yet the count must stay one, so
        // a queued key counts once however many updates follow.
        for (int i = 1; i <= 3; ++i)
            d.dialog.SetPosition(i); // the loop's work
        EXPECT_EQ(d.cancels, c.cancels) << c.key;
        EXPECT_TRUE(d.dialog.window()->isVisible()) << "Escape must not close the window";
        // A value of 3 shows that cancelling does not stop the loop's position updates.
        EXPECT_EQ(d.dialog.progressBar()->value(), 3);
    }
}

TEST(ProgressDialog, PressOnButtonAndReleaseOutsideIsNoClick)
{
    Dialog d;
    QPushButton *button = d.dialog.cancelButton();
    queueMouse(button, QEvent::MouseButtonPress, QPoint(5, 5));
    // The release lands 20 px past the button's right edge, so the pair is no click. The second
    // pair releases inside at (6,6) and counts.
    queueMouse(button, QEvent::MouseButtonRelease, QPoint(button->width() + 20, 5));
    d.dialog.StepBy(1);
    EXPECT_EQ(d.cancels, 0);

    queueMouse(button, QEvent::MouseButtonPress, QPoint(5, 5));
    queueMouse(button, QEvent::MouseButtonRelease, QPoint(6, 6));
    d.dialog.StepBy(1);
    EXPECT_EQ(d.cancels, 1);
    // Position 2 shows that both StepBy calls took effect, the cancel notwithstanding.
    EXPECT_EQ(d.dialog.Position(), 2);
}

TEST(ProgressDialog, WithoutCancelTheButtonIsHiddenAndNothingIsExamined)
{
    Dialog d;
    QProgressBar *bar = d.dialog.progressBar();
    const int withButton = d.dialog.window()->height();
    // bottom() is inclusive, hence the + 1. The window ends 20 px below the button; with the
    // button hidden, the same 20 px sits below the progress bar.
    EXPECT_EQ(withButton, d.dialog.cancelButton()->geometry().bottom() + 1 + 20);

    d.dialog.SetCancelEnabled(false);
    EXPECT_FALSE(d.dialog.cancelButton()->isVisible());
    EXPECT_EQ(d.dialog.window()->height(), bar->y() + bar->height() + 20);
    EXPECT_LT(d.dialog.window()->height(), withButton);

    queueKey(d.dialog.window(), Qt::Key_Escape);
    d.dialog.SetPosition(5);
    EXPECT_EQ(d.cancels, 0);
    // Cancel is off, so even when the Escape is delivered here through the normal event loop, no
    // cancel follows.
    QCoreApplication::processEvents(); // the key stayed queued until now, and is ignored
    EXPECT_EQ(d.cancels, 0);
}

TEST(ProgressDialog, LongCancelCaptionWidensTheCentredButton)
{
    Dialog d;
    QPushButton *button = d.dialog.cancelButton();
    EXPECT_EQ(d.dialog.CancelCaption(), QStringLiteral("&Cancel"));
    EXPECT_EQ(button->width(), 75);

    const QString caption = QStringLiteral("&Avbryt kopieringa av alle programeiningane no");
    d.dialog.SetCancelCaption(caption);
    const int textWidth =
        button->fontMetrics().horizontalAdvance(QString(caption).remove(QLatin1Char('&')));
    // The width is the caption's text advance without the '&', plus 10 px. The next check demands
    // exact centring: x = (window width − button width) / 2, with integer division.
    EXPECT_EQ(button->width(), textWidth + 10);
    EXPECT_GT(button->width(), 75);
    EXPECT_LE(std::abs(button->x() - (d.dialog.window()->width() - button->width()) / 2), 0);

    d.dialog.SetWidth(500); // the anchored parts follow the window
    // The bar keeps 20 px of the window's width for its margins: 500 − 20 = 480. The button is
    // centred again on the new width.
    EXPECT_EQ(d.dialog.progressBar()->width(), 480);
    EXPECT_EQ(button->x(), (500 - button->width()) / 2);
}

TEST(ProgressDialog, AnAbortRaisedByOnCancelLeavesTheLoopNotTheEventLoop)
{
    TKavProgressDialog dialog;
    dialog.SetOnCancel([](TKavProgressDialog *) { throw EKavAbort(); });
    dialog.SetVisible(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.window()));
    queueKey(dialog.window(), Qt::Key_Escape);
    int steps = 0;
    // steps stays 0 because the first StepBy throws before ++steps runs, so the abort leaves
    // StepBy for its caller rather than being swallowed by an event loop.
    EXPECT_THROW(for (; steps < 100; ++steps) dialog.StepBy(1), EKavAbort);
    EXPECT_EQ(steps, 0);
    dialog.SetVisible(false);
    EXPECT_FALSE(dialog.window()->isVisible());
    // Once the dialog is hidden, a step raises no further cancel.
    EXPECT_NO_THROW(dialog.StepBy(1));
}

TEST(ProgressDialog, PropertiesReachTheParts)
{
    TKavProgressDialog dialog;
    dialog.SetCaption(QStringLiteral("Kopierer"));
    dialog.SetMessage(QStringLiteral("Programeining 2 av 5"));
    dialog.SetMin(0);
    dialog.SetMax(5);
    // Past the maximum of 5, the position is held at 5, as the later check shows.
    dialog.SetPosition(9); // beyond the end: kept at the end
    dialog.SetDelayVisability(300);
    EXPECT_EQ(dialog.window()->windowTitle(), QStringLiteral("Kopierer"));
    EXPECT_EQ(dialog.messageLabel()->text(), QStringLiteral("Programeining 2 av 5"));
    EXPECT_EQ(dialog.Position(), 5);
    EXPECT_EQ(dialog.DelayVisability(), 300);
    // Defaults as checked: a width of 400, hidden until SetVisible, cancel enabled, and a window
    // that stays on top.
    EXPECT_EQ(dialog.Width(), 400);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_TRUE(dialog.CancelEnabled());
    EXPECT_TRUE(dialog.window()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(ProgressDialog, AnErrorWhileBuildingTheWindowReachesTheCaller)
{
    std::optional<QString> error;
    // Built on a thread other than the GUI thread. The constructor throws EKavError, which is
    // caught on that thread so that only the message crosses back through the optional.
    std::thread elsewhere([&] {
        try {
            TKavProgressDialog dialog;
        } catch (const EKavError &e) {
            error = e.message();
        }
    });
    elsewhere.join();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(QStringLiteral("GUI thread")));
}

// The loop looks only at what its cancel needs: other windows' painting and
// the workers' results wait until the loop is over, and are not lost.
TEST(ProgressDialog, OnlyItsOwnInputAndPaintRunInsideTheLoop)
{
    // Counts paint events of a second window, so the test can tell whether its painting ran inside
    // the dialog's loop.
    struct Counting : QWidget
    {
        int paints = 0;
        void paintEvent(QPaintEvent *) override { ++paints; }
    } other;
    other.resize(100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Drains the paints from showing the window, so paintsBefore is a settled count.
    QCoreApplication::processEvents();
    Dialog d;
    const int paintsBefore = other.paints;
    bool resultRan = false;
    KavPostTo(nullptr, [&] { resultRan = true; }); // as a worker hands back its result
    other.update();
    queueKey(d.dialog.window(), Qt::Key_Escape);
    for (int i = 1; i <= 3; ++i)
        d.dialog.StepBy(1);
    EXPECT_EQ(d.cancels, 1);
    // The work posted by KavPostTo and the requested repaint have both stayed queued through all
    // three steps, while the Escape was handled.
    EXPECT_FALSE(resultRan);
    EXPECT_EQ(other.paints, paintsBefore);

    d.dialog.SetVisible(false); // the loop is over: back in the event loop
    QCoreApplication::processEvents();
    EXPECT_TRUE(resultRan);
    EXPECT_GT(other.paints, paintsBefore);
}
