// The tab widget lays out and repaints itself only when something in it
// moves: a control on a page that changes (an action enabled, a caption that
// grows) is repainted alone, a tab bar that grows still moves the pages.
#include "Lib/Foundation/KavTabWidget.h"

#include "tests/support/GuiTestHelpers.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::PaintCount;
using kav::test::paintsSettle;

TEST(TabWidget, AChangeOnAPageRepaintsTheControlAndNotTheWholeTabWidget)
{
    KavTabWidget tabs;
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    QAction stop(QStringLiteral("Stopp"));
    auto *button = new QToolButton(page);
    button->setDefaultAction(&stop);
    layout->addWidget(button);
    layout->addWidget(new QLabel(QStringLiteral("Søk"), page), 1);
    tabs.addTab(page, QStringLiteral("Søke"));
    tabs.addTab(new QWidget, QStringLiteral("Resultatoppsett"));
    tabs.resize(400, 300);
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    ASSERT_TRUE(paintsSettle());

    struct Case
    {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"disabled", [&] { stop.setEnabled(false); }},
        {"enabled again", [&] { stop.setEnabled(true); }},
        {"a longer caption", [&] { stop.setText(QStringLiteral("Stopp søket nå")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = button->width();
        // Only a repaint of the whole tab widget reaches its frame's edge.
        PaintCount frame(&tabs, QPoint(tabs.width() - 2, tabs.height() / 2));
        PaintCount control(button);
        c.change();
        ASSERT_TRUE(paintsSettle());
        EXPECT_GT(control.all, 0);
        EXPECT_EQ(frame.reaching, 0);
        EXPECT_EQ(button->width() > before, std::string(c.name) == "a longer caption");
    }

    // A tab bar that grows moves the pages down.
    const int pageTop = page->mapTo(&tabs, QPoint(0, 0)).y();
    QFont large = tabs.tabBar()->font();
    large.setPointSizeF(large.pointSizeF() * 2);
    tabs.tabBar()->setFont(large);
    ASSERT_TRUE(paintsSettle());
    EXPECT_GT(page->mapTo(&tabs, QPoint(0, 0)).y(), pageTop);
    EXPECT_LE(tabs.tabBar()->geometry().bottom(), page->mapTo(&tabs, QPoint(0, 0)).y());
}
