// Stacked panels on the offscreen platform: which panel is in front, shown
// and enabled as panels join, leave, step and move between controls.

#include "Lib/MultiViewer/KAV_StackedPanelControl.h"

#include <QPointer>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kav;

namespace {

// A shown control with panels named "A", "B", ... made in that order.
struct Stack
{
    // Each panel made with the control as parent joins it and comes to the front, so a stack of 3
    // has C in front. The control is shown so that isVisible can be true.
    explicit Stack(int Panels)
    {
        control.resize(200, 100);
        control.show();
        for (int i = 0; i < Panels; ++i) {
            auto *panel = new TKavStackedPanel(&control);
            // The names follow from adding i to 'A': 0 gives A, 1 gives B, 2 gives C.
            panel->setObjectName(QString(QChar(u'A' + i)));
        }
    }
    TKavStackedPanel *panel(const char *Name) const
    {
        return control.findChild<TKavStackedPanel *>(QString::fromLatin1(Name));
    }
    // Panel names from back to front.
    QString order() const
    {
        QString names;
        for (TKavStackedPanel *p : control.Panels())
            names += p->objectName();
        return names;
    }
    QString active() const
    {
        // "-" stands for no active panel, as in the empty stack and after the last panel is freed.
        return control.ActivePanel() ? control.ActivePanel()->objectName() : QStringLiteral("-");
    }
    // Only the active panel is shown and enabled.
    void expectOnlyActiveUsable() const
    {
        for (TKavStackedPanel *p : control.Panels()) {
            SCOPED_TRACE(p->objectName().toStdString());
            const bool front = p == control.ActivePanel();
            EXPECT_EQ(p->isVisible(), front);
            EXPECT_EQ(p->isEnabled(), front);
            EXPECT_EQ(p->Active(), front);
        }
        if (control.ActivePanel()) {
            // The control's current widget must match its active panel.
            EXPECT_EQ(control.currentWidget(), control.ActivePanel());
        }
    }

    TKavStackedPanelControl control;
};

} // namespace

// Stack(0) starts empty, so each panel added by hand must come to the front over the earlier ones.
TEST(StackedPanels, EveryNewPanelComesToTheFrontAndOnlyTheFrontOneIsUsable)
{
    Stack s(0);
    EXPECT_EQ(s.active(), QStringLiteral("-"));
    const char *names[] = {"A", "B", "C"};
    QString expected;
    for (const char *name : names) {
        auto *panel = new TKavStackedPanel(&s.control);
        panel->setObjectName(QString::fromLatin1(name));
        expected += QString::fromLatin1(name);
        EXPECT_EQ(s.active(), QString::fromLatin1(name));
        EXPECT_EQ(s.order(), expected);
        EXPECT_EQ(panel->StackedPanelControl(), &s.control);
        s.expectOnlyActiveUsable();
    }
}

TEST(StackedPanels, ChoosingAPanelBringsItToTheFront)
{
    Stack s(3);
    struct Case
    {
        const char *what;
        std::function<void(Stack &)> act;
        const char *order;
        const char *active;
    };
    // A stack of 3 starts as ABC with C in front. "next" moves the front panel to the back (CAB, B
    // in front), and three steps bring the order back to ABC.
    const Case cases[] = {
        {"set A active", [](Stack &t) { t.control.SetActivePanel(t.panel("A")); }, "BCA", "A"},
        {"A.Active := true", [](Stack &t) { t.panel("A")->SetActive(true); }, "BCA", "A"},
        {"null: the front one", [](Stack &t) { t.control.SetActivePanel(nullptr); }, "ABC", "C"},
        // Deactivating the front panel brings the back one forward.
        {"C.Active := false", [](Stack &t) { t.panel("C")->SetActive(false); }, "BCA", "A"},
        // Deactivating a panel that is not in front changes nothing.
        {"B.Active := false", [](Stack &t) { t.panel("B")->SetActive(false); }, "ABC", "C"},
        {"next", [](Stack &t) { t.control.NextPanel(); }, "CAB", "B"},
        {"next twice", [](Stack &t) { t.control.NextPanel(), t.control.NextPanel(); }, "BCA", "A"},
        {"next thrice: round",
         [](Stack &t) {
             for (int i = 0; i < 3; ++i)
                 t.control.NextPanel();
         },
         "ABC", "C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh stack of three, so the cases do not affect one another.
        Stack t(3);
        c.act(t);
        EXPECT_EQ(t.order(), QString::fromLatin1(c.order));
        EXPECT_EQ(t.active(), QString::fromLatin1(c.active));
        t.expectOnlyActiveUsable();
    }
}

TEST(StackedPanels, APanelOfAnotherControlIsNotMadeActive)
{
    Stack s(2);
    Stack other(1);
    // A panel owned by another control is ignored: s keeps B in front, and the other control keeps
    // A.
    s.control.SetActivePanel(other.panel("A"));
    EXPECT_EQ(s.active(), QStringLiteral("B"));
    EXPECT_EQ(other.active(), QStringLiteral("A"));
    s.expectOnlyActiveUsable();
}

TEST(StackedPanels, NextWithOnePanelKeepsIt)
{
    Stack s(1);
    s.control.NextPanel();
    EXPECT_EQ(s.active(), QStringLiteral("A"));
    s.expectOnlyActiveUsable();
}

TEST(StackedPanels, AFreedPanelLeavesAndTheNextFrontPanelTakesOver)
{
    struct Case
    {
        int panels;
        const char *freed;
        const char *order;
        const char *active;
    };
    const Case cases[] = {
        {3, "C", "AB", "B"}, // the active one: the next in front
        {3, "A", "BC", "C"}, // one at the back: the active one stays
        {3, "B", "AC", "C"},
        {1, "A", "", "-"}, // the last one: no active panel
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.freed);
        Stack s(c.panels);
        // Freeing C, the front panel, leaves AB with B in front; freeing a panel behind it leaves
        // the front panel as it was.
        delete s.panel(c.freed);
        EXPECT_EQ(s.order(), QString::fromLatin1(c.order));
        EXPECT_EQ(s.active(), QString::fromLatin1(c.active));
        // The control's widget count must drop together with its own panel count.
        EXPECT_EQ(s.control.count(), s.control.PanelCount());
        s.expectOnlyActiveUsable();
    }
}

TEST(StackedPanels, APanelMovedToAnotherControlIsActiveThereAndTheOldOneShowsItsBackPanel)
{
    Stack from(3);
    Stack to(2);
    TKavStackedPanel *moved = from.panel("C");
    moved->SetStackedPanelControl(&to.control);

    EXPECT_EQ(moved->StackedPanelControl(), &to.control);
    EXPECT_EQ(moved->parentWidget(), &to.control);
    EXPECT_TRUE(moved->Active());
    EXPECT_EQ(to.order(), QStringLiteral("ABC"));
    // When C, the front panel, is taken off, the back panel comes forward (BA with A in front),
    // whereas freeing C in the freed-panel test leaves AB with B in front.
    EXPECT_EQ(from.order(), QStringLiteral("BA"));
    EXPECT_EQ(from.active(), QStringLiteral("A"));
    from.expectOnlyActiveUsable();
    to.expectOnlyActiveUsable();

    // Taken off every control it belongs to none.
    moved->SetStackedPanelControl(nullptr);
    EXPECT_EQ(moved->StackedPanelControl(), nullptr);
    EXPECT_FALSE(moved->Active());
    // Taking C off "to" likewise brings A from the back to the front, which gives BA.
    EXPECT_EQ(to.order(), QStringLiteral("BA"));
    EXPECT_EQ(to.active(), QStringLiteral("A"));
    delete moved;
    to.expectOnlyActiveUsable();
}

TEST(StackedPanels, AControlFreedBeforeItsPanelsTakesThemAlong)
{
    auto control = std::make_unique<TKavStackedPanelControl>();
    QPointer<TKavStackedPanel> a = new TKavStackedPanel(control.get());
    QPointer<TKavStackedPanel> b = new TKavStackedPanel(control.get());
    // The panels are children of the control, so freeing it frees both, and the QPointers become
    // null.
    control.reset();
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
}
