/*
 * Exercises the foundation UI helpers through real Qt widgets: wait-cursor tokens, the control
 * disabler that keeps one control usable during an operation, the drag object that picks cursors
 * and modes from the held keys, and actions that browse the viewer holding the focus. Widgets are
 * created on the stack or owned by a stack parent, so each test cleans up when it ends. State is
 * read back through Qt itself, such as the override cursor, isEnabled, the WA_ForceDisabled
 * attribute and the focus widget. Painting is counted with PaintCount after paintsSettle has let
 * pending paints finish.
 */
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/L1basis.h"
#include "Platform/KavExceptions.h"
#include "tests/support/GuiTestHelpers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using kav::test::PaintCount;
using kav::test::paintsSettle;

TEST(WaitCursor, TokensHoldTheHourglassUntilTheLastGoes)
{
    // Every later nullptr check assumes the test starts without an override cursor, so a leftover
    // one fails here instead.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // No override cursor maps to ArrowCursor, so the checks compare shapes without dereferencing a
    // null pointer.
    auto shape = [] {
        const QCursor *c = QGuiApplication::overrideCursor();
        return c ? c->shape() : Qt::ArrowCursor;
    };
    {
        // Both tokens add to one count, and the hourglass stays until that count is back to zero.
        // After first.release() the count is 1, so the wait cursor remains.
        TKavWait first = TKavWaitManager::CreateWait();
        TKavWait second = TKavWaitManager::CreateWait();
        EXPECT_EQ(shape(), Qt::WaitCursor);
        first.release();
        EXPECT_EQ(shape(), Qt::WaitCursor);

        // The cursor is dropped while the count stays 1. TurnOn brings the hourglass back from
        // that count, and the test expects TurnOff not to clear it while a token is still held.
        second.RestoreDefaultCursor(); // at once, the count stays
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(TKavWaitManager::Count(), 1);
        TKavWaitManager::TurnOn();
        EXPECT_EQ(shape(), Qt::WaitCursor);
        TKavWaitManager::TurnOff();
        EXPECT_EQ(shape(), Qt::WaitCursor);
    }
    // Leaving the scope ends second, the last token, so the override cursor is gone.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The general library's cursor works the same and nests with the other.
    TL1WaitCursorProcess l1 = TL1WaitCursor::CreateProcess();
    // The two kinds of wait nest. Releasing the L1 process leaves the kav token still holding the
    // hourglass.
    TKavWait kav = TKavWaitManager::CreateWait();
    l1.release();
    EXPECT_EQ(shape(), Qt::WaitCursor);
    kav.release();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ControlDisabler, OnlyThePathStaysUsableAndOnlyWhatItDisabledComesBack)
{
    QWidget form;
    auto *grid = new QLineEdit(&form);
    auto *alreadyOff = new QPushButton("Lagre", &form);
    alreadyOff->setEnabled(false);
    auto *panel = new QWidget(&form);
    auto *stop = new QPushButton("Stopp", panel);
    auto *search = new QPushButton("Søk", panel);
    // Panel lies between stop and form, so the disabler must enable it for stop to work.
    panel->setEnabled(false); // the path is enabled even when it was not

    auto disabler = TKAVControlDisabler::Create(&form, stop);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_FALSE(search->isEnabled());
    EXPECT_FALSE(grid->isEnabled());
    EXPECT_FALSE(alreadyOff->isEnabled());
    EXPECT_TRUE(form.isEnabled());
    // Of grid, alreadyOff, panel, stop and search, only grid and search were changed by the
    // disabler. AlreadyOff was off already, and panel and stop are on the path, so the size is 2.
    EXPECT_EQ(static_cast<TKAVControlDisabler &>(*disabler).Controls().size(), 2);

    // Qt removes a deleted child from its parent, and RestoreControls must then skip the missing
    // grid.
    delete grid; // a control may go away during the operation
    disabler->RestoreControls();
    // Panel is disabled again, so isEnabled would be false anyway. The widget's own attribute
    // shows the restore.
    EXPECT_FALSE(search->testAttribute(Qt::WA_ForceDisabled)); // enabled again itself
    EXPECT_FALSE(panel->isEnabled());                          // disabled as before
    EXPECT_FALSE(alreadyOff->isEnabled());
    EXPECT_TRUE(static_cast<TKAVControlDisabler &>(*disabler).Controls().isEmpty());

    // A null form or a null kept control throws EKavAssertion from the constructor.
    EXPECT_THROW(TKAVControlDisabler(nullptr, stop), EKavAssertion);
    EXPECT_THROW(TKAVControlDisabler(&form, nullptr), EKavAssertion);
}

TEST(ControlDisabler, TheFocusGoesBackToTheControlThatHadIt)
{
    QWidget form;
    auto *edit = new QLineEdit(&form);
    auto *stop = new QPushButton("Stopp", &form);
    form.show();
    form.activateWindow();
    // Focus only moves inside an active window, so the window must be active before the focus
    // checks.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);

    auto disabler = TKAVControlDisabler::Create(&form, stop);
    // Disabling the focused edit moves the focus away from it.
    EXPECT_NE(QApplication::focusWidget(), edit); // a disabled control has no focus
    disabler->RestoreControls();
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // A control that went away during the operation leaves the focus alone.
    edit->setFocus();
    // The edit is deleted while the operation runs, so the restore has no focus target. Stop stays
    // enabled as it was before.
    disabler = TKAVControlDisabler::Create(&form, stop);
    delete edit;
    disabler->RestoreControls();
    EXPECT_TRUE(stop->isEnabled());
}

// Held, the disabled look waits for ShowDisabledLook: the controls refuse
// input at once and are painted once, disabled then, or enabled again when
// the operation ends before; a control enabled on its own paints at once.
TEST(ControlDisabler, AHeldLookRefusesInputAtOnceAndPaintsWhenShownOrRestored)
{
    struct Case
    {
        const char *name;
        // Whether ShowDisabledLook is called, standing for an operation that lasts longer than a
        // frame.
        bool shown;               // the look shown before the operation ends
        bool disabledPaintedOnce; // the other control's paints while disabled
    };
    for (const Case &c :
         {Case{"ends within the frame", false, false}, Case{"outlasts the frame", true, true}}) {
        SCOPED_TRACE(c.name);
        QWidget form;
        auto *panel = new QWidget(&form);
        auto *stop = new QPushButton("Stopp", panel);
        auto *search = new QPushButton("Søk", panel);
        auto *grid = new QLineEdit(&form);
        stop->move(0, 0);
        search->move(0, 40);
        panel->resize(200, 80);
        grid->move(0, 100);
        form.resize(200, 140);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Paints from showing the form finish before any counting starts.
        ASSERT_TRUE(paintsSettle());
        int clicks = 0;
        QObject::connect(search, &QPushButton::clicked, [&] { ++clicks; });

        // Search counts its paints while disabled and grid counts its paints while enabled; "all"
        // counts every paint.
        PaintCount searchPaints(search, std::nullopt, [search] { return !search->isEnabled(); });
        PaintCount gridPaints(grid, std::nullopt, [grid] { return grid->isEnabled(); });
        // The third argument holds the look: controls are disabled at once and refuse the click,
        // but nothing repaints yet.
        TKAVControlDisabler disabler(&form, stop, true);
        EXPECT_FALSE(search->isEnabled());
        EXPECT_FALSE(grid->isEnabled());
        QTest::mouseClick(search, Qt::LeftButton);
        EXPECT_EQ(clicks, 0);
        ASSERT_TRUE(paintsSettle());
        EXPECT_EQ(searchPaints.all, 0);
        EXPECT_EQ(gridPaints.all, 0);

        // A control enabled on its own paints at once, giving one enabled paint.
        disabler.EnableControl(grid);
        ASSERT_TRUE(paintsSettle());
        EXPECT_EQ(gridPaints.chosen, 1);
        if (c.shown) {
            disabler.ShowDisabledLook();
            ASSERT_TRUE(paintsSettle());
        }
        // Only the shown case painted search as disabled, exactly once.
        EXPECT_EQ(searchPaints.chosen, c.disabledPaintedOnce ? 1 : 0);

        disabler.RestoreControls();
        ASSERT_TRUE(paintsSettle());
        EXPECT_TRUE(search->isEnabled());
        // Restoring adds one enabled paint: 2 in all when the look was shown, 1 when it was not.
        EXPECT_EQ(searchPaints.all, searchPaints.chosen + 1); // then once enabled
        // Grid's single paint is from EnableControl, and the test expects the restore not to paint
        // it again.
        EXPECT_EQ(gridPaints.all, 1);
        QTest::mouseClick(search, Qt::LeftButton);
        EXPECT_EQ(clicks, 1);
    }
}

// The path from the kept control up to the form is enabled while the
// operation runs; afterwards each control on it is as it was before.
TEST(ControlDisabler, RestoringGivesThePathOfTheKeptControlItsStateBack)
{
    QWidget form;
    auto *outer = new QWidget(&form);
    auto *inner = new QWidget(outer);
    auto *stop = new QPushButton("Stopp", inner);
    auto *other = new QPushButton("Søk", inner);
    // Enabled unless disabled itself, whatever its parents are.
    auto enabledOfItsOwn = [](QWidget *w) { return !w->testAttribute(Qt::WA_ForceDisabled); };
    struct Case
    {
        const char *name;
        bool outerOn, innerOn, stopOn;
    };
    // Each case switches off a different level of the path, or all of them.
    for (const Case &c : {Case{"all on", true, true, true}, Case{"outer off", false, true, true},
                          Case{"inner off", true, false, true}, Case{"stop off", true, true, false},
                          Case{"all off", false, false, false}}) {
        SCOPED_TRACE(c.name);
        outer->setEnabled(c.outerOn);
        inner->setEnabled(c.innerOn);
        stop->setEnabled(c.stopOn);
        // Other is reset each round, so every round checks that the disabler turns it back on.
        other->setEnabled(true);

        auto disabler = TKAVControlDisabler::Create(&form, stop);
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_FALSE(other->isEnabled());

        disabler->RestoreControls();
        // For example, in "inner off" only inner is disabled again, while outer and stop stay on.
        EXPECT_EQ(enabledOfItsOwn(outer), c.outerOn);
        EXPECT_EQ(enabledOfItsOwn(inner), c.innerOn);
        EXPECT_EQ(enabledOfItsOwn(stop), c.stopOn);
        EXPECT_TRUE(enabledOfItsOwn(other));
    }
}

namespace {

// Supplies the modifier keys through a field instead of the keyboard. It counts its own
// destructions so a test can see when the current drag object is freed.
class KeyedDrag : public TKavDragControlObject
{
public:
    KeyedDrag(QWidget *control, int *deaths = nullptr)
        : TKavDragControlObject(control), m_deaths(deaths)
    {}
    ~KeyedDrag() override
    {
        if (m_deaths)
            ++*m_deaths;
    }
    // Returned as the held modifiers by keyboardModifiers.
    Qt::KeyboardModifiers keys;

protected:
    Qt::KeyboardModifiers keyboardModifiers() const override { return keys; }

private:
    int *m_deaths;
};

} // namespace

TEST(DragObject, ANewDragFreesThePreviousOne)
{
    QWidget source;
    int deaths = 0;
    // Create builds the object from the arguments and makes it the current drag object.
    auto *first = TKavDragControlObject::Create<KeyedDrag>(&source, &deaths);
    EXPECT_EQ(TKavDragControlObject::Current(), first);
    EXPECT_EQ(first->Control(), &source);
    EXPECT_EQ(first->Mode, 0);
    EXPECT_EQ(first->ShiftCursor, crDrag);
    EXPECT_FALSE(first->UseKeyModes);
    EXPECT_FALSE(first->DropFailed);
    // Creating a second drag object destroys the first, so deaths becomes 1.
    auto *second = TKavDragControlObject::Create<KeyedDrag>(&source, &deaths);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(TKavDragControlObject::Current(), second);
    // FreeCurrent destroys the second, bringing deaths to 2.
    TKavDragControlObject::FreeCurrent();
    EXPECT_EQ(deaths, 2);
}

TEST(DragObject, CursorByKeysOverAnAcceptingTarget)
{
    QWidget source, target;
    KeyedDrag drag(&source);
    drag.UseKeyModes = true;
    drag.ShiftCursor = crKavDragPlus;
    drag.CtrlCursor = crKavDragMinus;
    drag.ShiftCtrlCursor = crKavMultiDragPlus;
    // Accepted over a target with key modes on, the mode is 1 with no key, 2 with Shift, 3 with
    // Ctrl and 4 with both, each with its own cursor.
    struct Case
    {
        bool accepted;
        bool overTarget;
        Qt::KeyboardModifiers keys;
        quint8 mode;
        TCursor cursor;
    } cases[] = {
        {true, true, Qt::ShiftModifier, 2, crKavDragPlus},
        {true, true, Qt::ControlModifier, 3, crKavDragMinus},
        {true, true, Qt::ShiftModifier | Qt::ControlModifier, 4, crKavMultiDragPlus},
        {true, true, Qt::NoModifier, 1, crDrag},
        {true, false, Qt::ShiftModifier, 0, crDrag},   // accepted without a target: no key modes
        {false, true, Qt::ShiftModifier, 0, crNoDrop}, // leaving: mode 0, no-drop
    };
    for (const auto &c : cases) {
        drag.keys = c.keys;
        if (c.overTarget)
            drag.SetDragOverTarget(&target);
        // An accepted move clears the target, so the next move must set it again.
        EXPECT_EQ(drag.GetDragCursor(c.accepted, 5, 5), c.cursor);
        EXPECT_EQ(drag.Mode, c.mode);
        if (c.accepted) {
            EXPECT_EQ(drag.DragOverTarget(), nullptr); // must accept again next move
        }
    }
    // With key modes off, Shift has no effect: mode 0 and crDrag.
    drag.UseKeyModes = false;
    drag.SetDragOverTarget(&target);
    drag.keys = Qt::ShiftModifier;
    EXPECT_EQ(drag.GetDragCursor(true, 0, 0), crDrag);
    EXPECT_EQ(drag.Mode, 0);
}

TEST(DragObject, ModeChangeEventCanRefuse)
{
    QWidget source, target;
    KeyedDrag drag(&source);
    drag.UseKeyModes = true;
    drag.ShiftCursor = crKavDragPlus;
    QList<quint8> asked;
    bool allow = false;
    // Records each mode it is asked about. The answer in accept decides whether the change is
    // taken.
    drag.OnModeChange = [&](TKavDragControlObject *sender, QObject *t, int, int, quint8 newMode,
                            bool &accept) {
        EXPECT_EQ(sender, &drag);
        asked.append(newMode);
        if (newMode != 0) {
            EXPECT_EQ(t, &target);
        }
        accept = allow;
    };
    drag.keys = Qt::ShiftModifier;
    drag.SetDragOverTarget(&target);
    // The change to 2 is refused, so the mode stays 0 and the plain cursor is shown.
    EXPECT_EQ(drag.GetDragCursor(true, 1, 1), crDrag); // refused: mode stays 0
    EXPECT_EQ(drag.Mode, 0);
    allow = true;
    // The target was cleared by the previous call and is set again.
    drag.SetDragOverTarget(&target);
    EXPECT_EQ(drag.GetDragCursor(true, 1, 1), crKavDragPlus);
    drag.SetDragOverTarget(&target);
    drag.GetDragCursor(true, 1, 1); // same mode: not asked
    allow = false;                  // leaving ignores the answer
    EXPECT_EQ(drag.GetDragCursor(false, 1, 1), crNoDrop);
    EXPECT_EQ(drag.Mode, 0);
    drag.GetDragCursor(false, 1, 1); // already 0: not asked
    // Asked for 2 (refused), 2 (accepted) and 0 on leaving. A repeated mode and an already-0 mode
    // are never asked.
    EXPECT_EQ(asked, (QList<quint8>{2, 2, 0}));
}

namespace {

// Records each call by direction and skip flag, and returns answer so a test can end the browsing.
class FakeBrowser : public IKAVObjectViewerBrowser
{
public:
    bool NextObject(bool skip) override
    {
        calls.append(skip ? "next+skip" : "next");
        return answer;
    }
    bool PreviousObject(bool skip) override
    {
        calls.append(skip ? "prev+skip" : "prev");
        return answer;
    }
    void BrowseObjects(const QStringList &) override {}
    std::shared_ptr<IKavDBServices> GetDBServices() override { return nullptr; }
    QStringList calls;
    bool answer = true;
};

// Being a widget as well as a viewer lets FindViewer reach it from a focused child. Next and
// previous go to the browser without skipping.
class FakeViewer : public QWidget, public IKAVObjectViewer
{
public:
    using QWidget::QWidget;
    void ShowObject(const QString &, std::shared_ptr<IKAVObjectViewerArgument>) override {}
    void ClearObject(bool) override {}
    void CloseQuery(bool &) override {}
    QWidget *GetControl() override { return this; }
    std::shared_ptr<IKAVObjectViewerBrowser> GetBrowser() override { return browser; }
    void SetBrowser(std::shared_ptr<IKAVObjectViewerBrowser> b) override { browser = std::move(b); }
    bool ShowNextObject() override { return browser->NextObject(false); }
    bool ShowPreviousObject() override { return browser->PreviousObject(false); }
    std::shared_ptr<IKAVObjectViewerBrowser> browser;
};

} // namespace

TEST(ViewerActions, ActOnTheViewerHoldingTheFocus)
{
    QWidget window;
    auto *viewer = new FakeViewer(&window);
    auto *field = new QLineEdit(viewer);
    auto *outside = new QLineEdit(&window);
    TKavObjectViewerActionNextObject next(&window);
    TKavObjectViewerActionPreviousObject previous(&window);
    // Alt+Down and Alt+Up step to the next and previous object.
    EXPECT_EQ(next.shortcut(), QKeySequence(Qt::ALT | Qt::Key_Down));
    EXPECT_EQ(previous.shortcut(), QKeySequence(Qt::ALT | Qt::Key_Up));

    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 2000));

    field->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(TKavObjectViewerAction::FindViewer(field), viewer);
    // FindViewer gives nullptr for an object that is not a widget.
    EXPECT_EQ(TKavObjectViewerAction::FindViewer(&next), nullptr); // not a control
    EXPECT_FALSE(next.isEnabled());                                // no browser yet

    auto browser = std::make_shared<FakeBrowser>();
    viewer->SetBrowser(browser);
    // update() recomputes the enabled state now that the viewer has a browser.
    next.update();
    previous.update();
    EXPECT_TRUE(next.isEnabled());
    next.trigger();
    previous.trigger();
    // A false answer still records the call, so the list ends with a third "next".
    browser->answer = false; // nothing more to show: a beep, nothing else
    next.trigger();
    EXPECT_EQ(browser->calls, (QStringList{"next", "prev", "next"}));

    outside->setFocus();
    QApplication::processEvents();
    // With the focus outside the viewer the action is disabled, and trigger never reaches the
    // browser.
    EXPECT_FALSE(next.isEnabled());
    next.trigger();
    EXPECT_EQ(browser->calls.size(), 3);
}
