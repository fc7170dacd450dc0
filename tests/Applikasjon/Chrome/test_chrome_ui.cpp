// The splash screen, the about box and the task bar on the offscreen
// platform. The task bar is driven over a real MDI area: windows opened,
// activated, minimised, renamed and closed, buttons clicked, the bar's edge
// dragged.

#include "Applikasjon/Chrome/KAVF_FSplash.h"
#include "Applikasjon/Chrome/KAVF_FVersionInfo.h"
#include "Applikasjon/Chrome/KAV_MDITaskBar.h"
#include "Lib/Foundation/KavFileVersion.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Tests for the splash screen, the about box and the MDI task bar, run with gtest on Qt widgets.
// The splash is driven only through free functions that show it, return it, repaint it and hide
// it. The about box is checked in two steps: first the module lines built from two sample version
// notes, then the form that shows them, its copy action and its link opener, which is swapped for
// a lambda so the test can see what it receives. Each TaskBarTest builds a fresh main window with
// the bar above an MDI area. Every action is followed by settle(), because the bar catches up with
// the area through queued events.
const QString kNoteSample = QStringLiteral(KAV_NOTE_SAMPLE);
const QString kPlainSample = QStringLiteral(KAV_PLAIN_SAMPLE);

TEST(Splash, ShowsNameAndVersionUntilHidden)
{
    // KavShowSplash creates the splash that KavSplash returns; after KavHideSplash that accessor
    // gives null again.
    KavShowSplash();
    TSplashScreen *splash = KavSplash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), QSize(470, 194));
    EXPECT_EQ(splash->LblApplicationName()->text(), QStringLiteral("Torvhald"));
    EXPECT_EQ(splash->LblVersion()->text(), QStringLiteral("Versjon 3.0.12.7"));
    KavRepaintSplash();
    KavHideSplash();
    EXPECT_EQ(KavSplash(), nullptr);
    KavHideSplash(); // a second time does nothing
}

TEST(AboutBox, ListsEveryModuleWithItsVersionStrings)
{
    const QStringList lines = KavModuleVersionLines({kNoteSample, kPlainSample});
    ASSERT_GE(lines.size(), 2 + 3 + 2 + 3);
    EXPECT_EQ(lines.first(), kNoteSample);
    EXPECT_TRUE(lines.contains(QStringLiteral("FileVersion: 1.2.3.0")));
    const QStringList tail = lines.mid(lines.size() - 5);
    EXPECT_EQ(tail, QStringList({kPlainSample, QStringLiteral("???"), QString(),
                                 QStringLiteral("--------------"), QString()}));

    QMainWindow main;
    main.resize(800, 600);
    main.show();
    TFormVersionInfo box(&main);
    EXPECT_EQ(box.LblApplicationName()->text(), QStringLiteral("Torvhald"));
    EXPECT_EQ(box.LblVersion()->text(), QStringLiteral("Versjon 3.0.12.7"));
    ASSERT_EQ(box.Pages()->count(), 2);
    EXPECT_EQ(box.Pages()->tabText(0), QStringLiteral("Applikasjon"));
    EXPECT_EQ(box.Pages()->tabText(1), QStringLiteral("Programmoduler"));
    EXPECT_TRUE(box.VersionInfo()->isReadOnly());
    box.show();
    const QString text = box.VersionInfo()->toPlainText();
    EXPECT_TRUE(text.startsWith(KavExecutablePath() + QLatin1Char('\n'))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("FileVersion: 3.0.12.7")));
    EXPECT_TRUE(text.contains(QStringLiteral("libQt6Core")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n???\n")));

    // The copy action must put exactly the shown text on the clipboard, with nothing added or
    // trimmed.
    box.ActionCopy()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), text);

    QUrl opened;
    // The opener is set on the class, not on this box, so it is reset to empty at the end of the
    // test to keep the lambda from reaching other tests.
    TFormVersionInfo::SetUrlOpener([&](const QUrl &url) {
        opened = url;
        return true;
    });
    KavSetDownloadPageAddress(QStringLiteral("https://example.org/kav/nedlasting"));
    box.OpenHttpLink();
    EXPECT_EQ(opened, QUrl(QStringLiteral("https://example.org/kav/nedlasting")));
    {
        // Nothing took the address: the user is told, not left waiting.
        auto presenter = std::make_shared<kav::test::ScriptedDialogPresenter>();
        // The presenter records every dialog shown through it; scoped puts it in place for this
        // block.
        presenter->answer(0);
        ScopedDialogPresenter scoped(presenter);
        // An opener that returns false must lead to exactly one error dialog naming the address.
        TFormVersionInfo::SetUrlOpener([](const QUrl &) { return false; });
        box.OpenHttpLink();
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
        EXPECT_EQ(presenter->shown[0].text,
                  QStringLiteral("Kunne ikke åpne «https://example.org/kav/nedlasting». Finnes "
                                 "den, og har maskinen et program som kan åpne den?"));
    }
    TFormVersionInfo::SetUrlOpener({});
    box.close();
}

// A main window with an MDI area and the task bar along its top.
class TaskBarTest : public ::testing::Test
{
protected:
    // The area gets stretch 1, so it takes all the height the bar leaves. SetMdiArea comes before
    // show, and the exposure wait makes sizes and visibility real on the offscreen platform.
    void SetUp() override
    {
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        m_bar = new TKavMDITaskBar;
        m_bar->SetAlign(TKavTaskBarAlign::Top);
        m_bar->SetFlat(true);
        m_area = new QMdiArea;
        layout->addWidget(m_bar);
        layout->addWidget(m_area, 1);
        m_main.setCentralWidget(central);
        m_main.resize(800, 600);
        m_bar->SetMdiArea(m_area);
        m_main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_main));
    }

    // WA_DeleteOnClose makes a close destroy the sub-window, so the bar must drop its button. The
    // settle before returning makes sure the button exists when the caller looks.
    QMdiSubWindow *open(const QString &title)
    {
        auto *w = new QWidget;
        w->setWindowTitle(title);
        QMdiSubWindow *sub = m_area->addSubWindow(w);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->show();
        settle();
        return sub;
    }

    // Lets queued synchronisations (and what they queue in turn) run.
    static void settle()
    {
        // Three rounds cover a chain of up to three queued steps, such as a sync that posts a
        // relayout, which posts a repaint.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // QList::value gives null for an index out of range instead of failing, so a missing button
    // shows up as a null pointer.
    QToolButton *button(int i) const { return m_bar->Buttons().value(i); }

    QMainWindow m_main;
    TKavMDITaskBar *m_bar = nullptr;
    QMdiArea *m_area = nullptr;
};

TEST_F(TaskBarTest, FollowsWindowsOpenedActivatedAndClosed)
{
    // The only window is active, so its button is checked and bold.
    QMdiSubWindow *first = open(QStringLiteral("Første"));
    ASSERT_EQ(m_bar->Buttons().size(), 1);
    EXPECT_TRUE(button(0)->isChecked());
    EXPECT_TRUE(button(0)->font().bold());
    EXPECT_EQ(button(0)->text(), QStringLiteral("Første"));

    QMdiSubWindow *second = open(QStringLiteral("Andre"));
    ASSERT_EQ(m_bar->Buttons().size(), 2);
    // The newest window becomes active, which moves the check and the bold font from button 0 to
    // button 1.
    EXPECT_EQ(m_bar->ActiveIndex(), 1);
    EXPECT_TRUE(button(1)->isChecked());
    EXPECT_TRUE(button(1)->font().bold());
    EXPECT_FALSE(button(0)->isChecked());
    EXPECT_FALSE(button(0)->font().bold());
    EXPECT_EQ(m_bar->WindowOf(button(1)), second);

    // Activated another way: the bar follows.
    m_area->setActiveSubWindow(first);
    settle();
    EXPECT_EQ(m_bar->ActiveIndex(), 0);
    EXPECT_TRUE(button(0)->font().bold());

    // Renamed: the caption follows.
    second->widget()->setWindowTitle(QStringLiteral("Andre, omdøypt"));
    settle();
    EXPECT_EQ(m_bar->FullCaption(button(1)), QStringLiteral("Andre, omdøypt"));
    EXPECT_EQ(button(1)->text(), QStringLiteral("Andre, omdøypt"));

    // Closed: its button goes, the others close up.
    const QRect firstPlace = button(0)->geometry();
    // Closing deletes the window. The remaining button must move up to the place the closed one
    // held.
    first->close();
    settle();
    ASSERT_EQ(m_bar->Buttons().size(), 1);
    EXPECT_EQ(m_bar->WindowOf(button(0)), second);
    EXPECT_EQ(button(0)->geometry().topLeft(), firstPlace.topLeft());
    EXPECT_EQ(m_bar->ActiveIndex(), 0);
}

TEST_F(TaskBarTest, ClickingButtonsActivatesMinimisesAndRestores)
{
    QMdiSubWindow *first = open(QStringLiteral("Første"));
    QMdiSubWindow *second = open(QStringLiteral("Andre"));
    ASSERT_EQ(m_area->activeSubWindow(), second);

    QTest::mouseClick(button(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(m_area->activeSubWindow(), first);
    EXPECT_TRUE(button(0)->isChecked());
    EXPECT_FALSE(button(1)->isChecked());

    // The active window's button minimises it, hidden: only its button stands for it.
    QTest::mouseClick(button(0), Qt::LeftButton);
    settle();
    EXPECT_TRUE(first->isMinimized());
    // Hiding can come a little after the click's events have run, so it is polled with qWaitFor.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->isHidden(); }));
    EXPECT_EQ(m_bar->Buttons().size(), 2);

    // Clicked again: back, shown and active.
    QTest::mouseClick(button(0), Qt::LeftButton);
    settle();
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(m_area->activeSubWindow(), first);
    EXPECT_TRUE(button(0)->isChecked());

    // Without hiding, a minimised window stays in the area.
    m_bar->SetHideMinimizedMDI(false);
    QTest::mouseClick(button(0), Qt::LeftButton);
    settle();
    EXPECT_TRUE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());
}

TEST_F(TaskBarTest, LongCaptionIsShortenedWithTheWholeOneAsHint)
{
    const QString longTitle =
        QStringLiteral("Søk i gjenstandsregisteret etter alle gjenstander frå same funnstad");
    open(longTitle);
    QToolButton *b = button(0);
    ASSERT_NE(b, nullptr);
    // The shortened text is a prefix of the title plus "...". The whole title goes to the tooltip,
    // and the button stays within 150 pixels.
    EXPECT_TRUE(b->text().endsWith(QStringLiteral("...")));
    EXPECT_TRUE(longTitle.startsWith(b->text().chopped(3)));
    EXPECT_EQ(b->toolTip(), longTitle);
    EXPECT_LE(b->width(), 150);

    open(QStringLiteral("Kort"));
    EXPECT_EQ(button(1)->text(), QStringLiteral("Kort"));
    // A caption that fits has no tooltip at all.
    EXPECT_EQ(button(1)->toolTip(), QString());
}

TEST_F(TaskBarTest, MoreWindowsThanFitScrollToTheActiveOne)
{
    // The narrow window leaves room for fewer than 14 buttons. page is how many buttons one view
    // shows, and the last window opened is active, so the view ends at button 13. With page 5,
    // FirstVisible is 9 and buttons 9 to 13 are shown.
    m_main.resize(300, 400);
    settle();
    QList<QMdiSubWindow *> windows;
    for (int i = 0; i < 14; ++i)
        windows.append(open(QStringLiteral("Vindu %1").arg(i + 1)));
    ASSERT_EQ(m_bar->Buttons().size(), 14);
    EXPECT_TRUE(m_bar->ScrollBar()->isVisible());
    const int page = m_bar->CurrentLayout().page();
    ASSERT_LT(page, 14);
    EXPECT_EQ(m_bar->FirstVisible(), 14 - page);
    EXPECT_TRUE(button(13)->isVisible());
    EXPECT_FALSE(button(0)->isVisible());

    // Scrolling one page back with page 5 gives 14 - 10 = 4. When 2 * page exceeds 14, the result
    // is held at 0.
    m_bar->ScrollPage(false);
    EXPECT_EQ(m_bar->FirstVisible(), std::max(0, 14 - 2 * page));
    EXPECT_FALSE(button(13)->isVisible());

    // Activating the first window brings its page back.
    m_area->setActiveSubWindow(windows.first());
    settle();
    // The one-pixel resize forces a new layout, and the visibility check comes after it.
    m_main.resize(301, 400);
    settle();
    EXPECT_TRUE(button(0)->isVisible());
}

TEST_F(TaskBarTest, DraggingTheBottomEdgeAddsAndRemovesWholeRows)
{
    open(QStringLiteral("Første"));
    // One row is 26 pixels high and two rows are 50, so each extra row adds 24. A drag of 30 is
    // one and a quarter of those 24, and a drag of 6 is a quarter.
    ASSERT_EQ(m_bar->height(), 26);
    const auto drag = [&](int dy) {
        // The press lands on the bar's bottom pixel row, the edge it is resized from. The events
        // go straight to the bar, so no real pointer is needed.
        const QPoint local(50, m_bar->height() - 1);
        const QPoint global = m_bar->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(m_bar, &press);
        QMouseEvent move(QEvent::MouseMove, local + QPoint(0, dy), global + QPoint(0, dy),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_bar, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(0, dy),
                            global + QPoint(0, dy), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_bar, &release);
        settle();
    };
    drag(30); // one and a quarter rows: one more
    EXPECT_EQ(m_bar->height(), 50);
    EXPECT_EQ(m_bar->LineCount(), 2);
    drag(6); // a quarter row: nothing
    EXPECT_EQ(m_bar->height(), 50);
    drag(-40); // back to one, never none
    EXPECT_EQ(m_bar->height(), 26);
    // Even a drag far past the top leaves one row of 26 pixels.
    drag(-100);
    EXPECT_EQ(m_bar->height(), 26);
}

TEST_F(TaskBarTest, WatchingNeverSwallowsTheWindowsEvents)
{
    QMdiSubWindow *sub = open(QStringLiteral("Første"));
    // A close the window refuses stays refused, and the window keeps its button.
    class Refusing : public QObject
    {
    public:
        // Ignoring the close and returning true keeps it from the widget, so QMdiSubWindow::close
        // returns false. The bar must not treat the refused close as a closed window.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Close) {
                e->ignore();
                ++closes;
                return true;
            }
            return false;
        }
        int closes = 0;
    } refusing;
    sub->widget()->installEventFilter(&refusing);
    EXPECT_FALSE(sub->close());
    settle();
    EXPECT_EQ(refusing.closes, 1);
    EXPECT_EQ(m_bar->Buttons().size(), 1);
    // Title and icon changes still reach the window itself.
    sub->setWindowTitle(QStringLiteral("Nytt namn"));
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("Nytt namn"));
    settle();
    EXPECT_EQ(button(0)->text(), QStringLiteral("Nytt namn"));
    sub->widget()->removeEventFilter(&refusing);
}

} // namespace
