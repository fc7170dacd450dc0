// The drag object of explorer entries: handles that survive their entries,
// the mouse buttons a drop works with, and finding the drag object again from
// Qt's mime data.

#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "tests/Lib/Explorer/MemoryDirectories.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace kav;
using namespace kav::test;

namespace {
using F = TShiftStateFlag;
} // namespace

TEST(ExplorerDrag, ADropWorksWithTheButtonsOfTheDragsStart)
{
    QWidget control;
    // Each case gives the drag type, the shift state at its start (used only for explorer drags),
    // the state at the drop, and the expected result.
    struct Case
    {
        const char *what;
        bool explorerDrag;
        TShiftState atStart; // explorer drag only
        TShiftState atDrop;
        TShiftState expected;
    };
    // For an explorer drag, the mouse buttons come from the start and the keys from the drop. So
    // Middle plus Shift at the start gives only Middle. A foreign drag has no start state and gets
    // the left button added.
    const std::vector<Case> cases = {
        {"right-button drag", true, F::ssRight, {}, F::ssRight},
        {"left-button drag with Ctrl at the drop", true, F::ssLeft, F::ssCtrl,
         F::ssLeft | F::ssCtrl},
        {"keys of the start are not taken", true, F::ssMiddle | F::ssShift, {}, F::ssMiddle},
        {"foreign drag gets the left button", false, {}, F::ssShift, F::ssShift | F::ssLeft},
    };
    for (const Case &c : cases) {
        std::unique_ptr<TKavDragControlObject> source;
        if (c.explorerDrag)
            source = std::make_unique<TKavDirectoryObjectDragObject>(&control, c.atStart);
        else
            source = std::make_unique<TKavDragControlObject>(&control);
        EXPECT_EQ(KavDropShiftState(source.get(), c.atDrop), c.expected) << c.what;
    }
}

TEST(ExplorerDrag, TheDroppedEntriesAreThoseThatStillExist)
{
    QWidget control;
    TMemoryDirectory root(QStringLiteral("Rot"));
    TMemoryEntry *x = root.AddContent(QStringLiteral("x"));
    TMemoryEntry *y = root.AddContent(QStringLiteral("y"));
    TMemoryDirectory *d = root.AddSubDirectory(QStringLiteral("d"));
    TKavDirectoryObjectDragObject drag(&control, F::ssLeft);
    // The objects are added in the order y, d, x.
    drag.AddObjects({y, d, x});
    EXPECT_EQ(drag.ShiftState(), TShiftState(F::ssLeft));

    // `y` is freed while the drag still refers to it.
    delete y; // gone during the drag

    TKavDirectoryContentObjectList entries;
    entries.Add(x); // cleared first
    // Only entries that still exist are put into `entries`, in the order they were added: d, then
    // x. For an explorer drag, Source is null.
    TKavDropped dropped = KavDroppedOf(&drag, entries);
    EXPECT_EQ(dropped.Objects, &entries);
    EXPECT_EQ(dropped.Source, nullptr);
    EXPECT_EQ(entries.AsList(), (QList<TKavDirectoryContentObject *>{d, x}));
    // The filled list does not own the entries, since they still belong to `root`.
    EXPECT_FALSE(entries.OwnsObjects());

    TKavDragControlObject foreign(&control);
    // A foreign drag gives no objects and reports itself as the source. The list is still cleared.
    dropped = KavDroppedOf(&foreign, entries);
    EXPECT_EQ(dropped.Objects, nullptr);
    EXPECT_EQ(dropped.Source, &foreign);
    EXPECT_TRUE(entries.IsEmpty());
    EXPECT_EQ(KavAsExplorerDragObject(&foreign), nullptr);
    EXPECT_EQ(KavAsExplorerDragObject(&drag), &drag);
}

TEST(ExplorerDrag, MimeDataCarriesTheCurrentDragObject)
{
    QWidget control;
    TMemoryDirectory root(QStringLiteral("Rot"));
    TMemoryEntry *x = root.AddContent(QStringLiteral("x"));

    // Starting an explorer drag makes it the current drag object.
    TKavDirectoryObjectDragObject *drag = KavStartExplorerDrag(&control, {x});
    EXPECT_EQ(TKavDragControlObject::Current(), drag);
    ASSERT_EQ(drag->Objects().Count(), 1);
    EXPECT_EQ(drag->Objects().GetItem(0)->GetContentObject(), x);

    // The mime data leads back to the drag object that is current when it is read.
    std::unique_ptr<QMimeData> data = KavExplorerDragMimeData(drag);
    EXPECT_EQ(KavDragObjectOf(data.get()), drag);
    EXPECT_EQ(KavExplorerDragObjectOf(data.get()), drag);

    // A later drag replaces it: the old mime data carries nothing any more.
    TKavDragControlObject::Create<TKavDragControlObject>(&control);
    // After the later drag was created, the old mime data no longer leads to an explorer drag.
    EXPECT_EQ(KavExplorerDragObjectOf(data.get()), nullptr);
    std::unique_ptr<QMimeData> foreign = KavExplorerDragMimeData(TKavDragControlObject::Current());
    EXPECT_NE(KavDragObjectOf(foreign.get()), nullptr);
    EXPECT_EQ(KavExplorerDragObjectOf(foreign.get()), nullptr);
    QMimeData plain;
    plain.setText(QStringLiteral("tekst"));
    EXPECT_EQ(KavDragObjectOf(&plain), nullptr);
    // The current drag object is freed so that it does not outlast this test.
    TKavDragControlObject::FreeCurrent();
}
