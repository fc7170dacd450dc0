// The task bar's lifetime against its MDI area. This program compiles the
// bar's source again with the compiler's dynamic-type check, which halts it on
// a call into an object whose destructor has begun: the main window makes its
// area before the bar, so the area is destroyed while the bar still watches
// it, and events keep coming from the area's viewport and sub-windows.

#include "Applikasjon/Chrome/KAV_MDITaskBar.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace kav;

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A window laid out as the main window is: the area first, then the bar.
struct Shell
{
    QWidget *window = new QWidget;
    QMdiArea *area = new QMdiArea(window);
    TKavMDITaskBar *bar = new TKavMDITaskBar(window);

    Shell()
    {
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(bar);
        layout->addWidget(area, 1);
        bar->SetMdiArea(area);
        window->resize(600, 400);
        for (const char *title : {"Første", "Andre", "Tredje"}) {
            auto *w = new QWidget;
            w->setWindowTitle(QString::fromUtf8(title));
            area->addSubWindow(w)->show();
        }
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        // One minimised (and so hidden by the bar), one active.
        area->subWindowList().first()->showMinimized();
        settle();
        EXPECT_EQ(bar->Buttons().size(), 3);
    }
};

TEST(TaskBarLifetime, TheWindowGoesWithItsAreaBeforeItsBar)
{
    Shell s;
    QPointer<TKavMDITaskBar> bar(s.bar);
    delete s.window;
    EXPECT_TRUE(bar.isNull());
}

TEST(TaskBarLifetime, AnAreaDestroyedUnderTheBarLeavesItEmpty)
{
    Shell s;
    delete s.area;
    settle();
    EXPECT_EQ(s.bar->MdiArea(), nullptr);
    EXPECT_TRUE(s.bar->Buttons().isEmpty());
    delete s.window;
}

} // namespace
