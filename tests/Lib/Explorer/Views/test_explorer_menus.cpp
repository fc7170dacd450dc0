// The decision rules of the viewers and navigators as tables: the menu built
// from an operation list, what a drop does, the path combo's indentation, the
// order in which an operation is dispatched, the filter and the popup's
// operations for a multi-selection.
#include "Lib/Explorer/Views/KAV_ExplorerMenus.h"

#include "tests/Lib/Explorer/MemoryDirectories.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

struct Op
{
    const char *Name;
    const char *Caption;
    bool Visible = true;
    bool Enabled = true;
    bool Default = false;
};

// Op lists Visible before Enabled, but Add takes Enabled first, so the fields are passed in Add's
// order. For example {"Delete", "Slett", true, false} is visible but disabled, and the menu shows
// it as "Delete|Slett|d". A name or caption of "" stays an empty QString.
void fillOps(TKavDirectoryOperations &ops, std::initializer_list<Op> list)
{
    for (const Op &o : list)
        ops.Add(QString::fromUtf8(o.Name), QString::fromUtf8(o.Caption), o.Enabled, o.Visible,
                o.Default);
}

// One line per menu item: "name|caption|e/d|*" (separator: "name|-").
QStringList describe(const QMenu &menu)
{
    // Builds one text line per action, so a whole menu can be compared with a single list of
    // expected lines, separators included.
    QStringList lines;
    for (const QAction *a : menu.actions()) {
        if (a->isSeparator()) {
            lines << a->objectName() + QStringLiteral("|-");
            continue;
        }
        // The "|*" suffix is added only to the item KavIsDefaultMenuItem reports. For example the
        // default Open item becomes "Open|Åpne|e|*", and a plain enabled item gets no fourth part.
        lines << QStringLiteral("%1|%2|%3%4")
                     .arg(a->objectName(), a->text(), a->isEnabled() ? "e" : "d",
                          KavIsDefaultMenuItem(a) ? "|*" : "");
    }
    return lines;
}

} // namespace

// Five operations go in and four items come out. "Hidden" is dropped because it is invisible.
// "Sep", whose caption is "-", becomes a separator that keeps its name. The nameless operation is
// kept with an empty object name.
TEST(ExplorerMenuBuilder, TurnsVisibleOperationsIntoItemsInOrder)
{
    TKavDirectoryOperations ops;
    fillOps(ops, {{"Open", "Åpne", true, true, true},
                  {"Hidden", "Skjult", false},
                  {"Sep", "-"},
                  {"Delete", "Slett", true, false},
                  {"", "Uten navn"}});
    QMenu menu;
    QStringList clicked;
    // The callback receives the triggered action. It is recorded by object name, so a click can be
    // traced back to its operation.
    KavFillOperationMenu(&menu, ops, [&](QAction *a) { clicked << a->objectName(); });
    EXPECT_EQ(describe(menu),
              (QStringList{"Open|Åpne|e|*", "Sep|-", "Delete|Slett|d", "|Uten navn|e"}));
    // The default operation is also the first action, and it is drawn bold.
    EXPECT_EQ(KavDefaultMenuItem(&menu), menu.actions().first());
    EXPECT_TRUE(menu.actions().first()->font().bold());

    menu.actions().first()->trigger();
    // Index 2 is Delete (Open, Sep, Delete). A disabled action does not reach the callback, so
    // only "Open" is logged.
    menu.actions().at(2)->trigger(); // disabled: no click
    EXPECT_EQ(clicked, QStringList{"Open"});

    // The operation is found again by the item's name, exactly.
    EXPECT_EQ(KavFindMenuOperation(ops, menu.actions().first()), ops.Items(0));
    // The lookup compares object names case by case. An action named "open" does not find the
    // operation "Open", and a null action finds nothing.
    QAction other(QStringLiteral("x"));
    other.setObjectName(QStringLiteral("open"));
    EXPECT_EQ(KavFindMenuOperation(ops, &other), nullptr);
    EXPECT_EQ(KavFindMenuOperation(ops, nullptr), nullptr);
}

TEST(ExplorerMenuBuilder, MenuWithoutDefaultHasNoDefaultItem)
{
    TKavDirectoryOperations ops;
    fillOps(ops, {{"A", "A"}, {"B", "B"}});
    QMenu menu;
    KavFillOperationMenu(&menu, ops, nullptr);
    EXPECT_EQ(KavDefaultMenuItem(&menu), nullptr);
    // An invisible default is never offered.
    TKavDirectoryOperations hidden;
    // The flags are Visible false, Enabled true and Default true. Being the default does not keep
    // an invisible operation in the menu, so the menu stays empty.
    fillOps(hidden, {{"A", "A", false, true, true}});
    QMenu second;
    KavFillOperationMenu(&second, hidden, nullptr);
    EXPECT_TRUE(second.actions().isEmpty());
}

// Each row pairs the held buttons with whether the target has a default operation. Left alone, or
// left with Ctrl, runs the default. Right, or left with right, always shows the menu. Middle alone
// does nothing. With no buttons, the result is nothing when there is a default and a menu when
// there is none.
TEST(ExplorerDropRule, ButtonsAndDefaultDecide)
{
    using F = TShiftStateFlag;
    const struct
    {
        TShiftState Shift;
        bool HasDefault;
        TKavDropDecision Expected;
    } cases[] = {
        {F::ssLeft, true, TKavDropDecision::RunDefault},
        {F::ssLeft, false, TKavDropDecision::ShowMenu},
        {F::ssRight, true, TKavDropDecision::ShowMenu},
        {F::ssRight, false, TKavDropDecision::ShowMenu},
        {TShiftState(F::ssLeft) | F::ssRight, true, TKavDropDecision::ShowMenu},
        {TShiftState(F::ssLeft) | F::ssCtrl, true, TKavDropDecision::RunDefault},
        {F::ssMiddle, true, TKavDropDecision::Nothing},
        {TShiftState(), true, TKavDropDecision::Nothing},
        {TShiftState(), false, TKavDropDecision::ShowMenu},
    };
    for (const auto &c : cases) {
        TKavDirectoryOperations ops;
        // Only Move can carry the default, so HasDefault alone decides whether a default exists.
        fillOps(ops, {{"Copy", "Kopier", true, true, false},
                      {"Move", "Flytt", true, true, c.HasDefault}});
        EXPECT_EQ(KavDropDecision(c.Shift, ops), c.Expected)
            << "shift " << int(c.Shift) << " default " << c.HasDefault;
    }
    TKavDirectoryOperations none;
    // An empty operation list has no default, so even a left-button drop asks with a menu.
    EXPECT_EQ(KavDropDecision(F::ssLeft, none), TKavDropDecision::ShowMenu);
}

// Level n gets 2 × (n + 1) leading blanks. For example index 2 with "B" gives six blanks before B,
// and an empty name at index 0 leaves just the two blanks.
TEST(ExplorerPathCombo, IndentsTwoBlanksPerLevel)
{
    const struct
    {
        int Index;
        const char *Name;
        const char *Expected;
    } cases[] = {{0, "Rot", "  Rot"}, {1, "A", "    A"}, {2, "B", "      B"}, {0, "", "  "}};
    for (const auto &c : cases)
        EXPECT_EQ(KavNavigatorComboText(c.Index, QString::fromUtf8(c.Name)),
                  QString::fromUtf8(c.Expected));
}

// Each row sets which handlers exist, whether the event claims the operation, how many entries are
// selected, and whether the event empties the selection. The expected log gives the order: event,
// then controller, then the selected entries from the last index down to 0.
TEST(ExplorerDispatch, EventControllerAndSelectionInOrder)
{
    const struct
    {
        bool HasEvent;
        bool EventHandles;
        bool HasController;
        int Selected;
        bool EventClearsSelection;
        QStringList Expected;
    } cases[] = {
        {false, false, false, 0, false, {}},
        {false, false, true, 2, false, {"controller", "object 1", "object 0"}},
        {true, false, true, 3, false, {"event", "controller", "object 2", "object 1", "object 0"}},
        // A handled operation goes no further: neither the controller nor the entries.
        {true, true, true, 2, false, {"event"}},
        // The selection is read after the event: a directory change leaves nothing to do.
        {true, false, true, 2, true, {"event", "controller"}},
        {true, false, false, 1, false, {"event", "object 0"}},
    };
    for (const auto &c : cases) {
        QStringList log;
        // The count lives outside the dispatch and is captured by reference. This lets OnOperation
        // change what SelectedCount reports afterwards.
        int selected = c.Selected;
        TKavOperationDispatch d;
        if (c.HasEvent)
            d.OnOperation = [&](bool &handled) {
                log << "event";
                handled = c.EventHandles;
                if (c.EventClearsSelection)
                    selected = 0;
            };
        if (c.HasController)
            d.ControllerOperation = [&] { log << "controller"; };
        // SelectedCount is asked for after OnOperation has run. That is why the fifth row, where
        // the event empties the selection, reaches the controller but no entry.
        d.SelectedCount = [&] { return selected; };
        d.ObjectOperation = [&](int i) { log << QStringLiteral("object %1").arg(i); };
        KavDispatchOperation(d);
        // The case number is the row's offset in the table, so a failure names its row.
        EXPECT_EQ(log, c.Expected) << "case " << (&c - cases);
    }
}

TEST(ExplorerDispatch, AnEntryLeavingTheSelectionOnTheWayIsNotVisitedTwice)
{
    // The second-to-last entry's operation removes two entries from the selection.
    QStringList selection{"a", "b", "c", "d"};
    QStringList log;
    TKavOperationDispatch d;
    d.SelectedCount = [&] { return int(selection.size()); };
    // Trace: the count starts at 4, so index 3 logs "d" and index 2 logs "c". The visit to "c"
    // removes c and d, which leaves {a, b}. Index 1 then logs "b" and index 0 logs "a". No entry
    // is logged twice and no index goes past the shrunken list.
    d.ObjectOperation = [&](int i) {
        log << selection[i];
        if (selection[i] == "c") {
            selection.removeAll("c");
            selection.removeAll("d");
        }
    };
    KavDispatchOperation(d);
    EXPECT_EQ(log, (QStringList{"d", "c", "b", "a"}));
}

TEST(ExplorerFilter, SubDirectoriesFirstAndNeverFiltered)
{
    // Contents and subdirectories are added in mixed order. The expected lists still start with
    // the two subdirectories, in the order they were added.
    TMemoryDirectory root(QStringLiteral("Rot"));
    root.AddContent(QStringLiteral("liste 1"));
    root.AddSubDirectory(QStringLiteral("skjult katalog"));
    root.AddContent(QStringLiteral("skjult liste"));
    root.AddSubDirectory(QStringLiteral("B"));
    const TKavDirectoryFilterEvent hideSkjult = [](QObject *, TKavDirectoryContentObject *o,
                                                   bool &accept) {
        // The filter is entered with accept already true, so leaving it untouched accepts the
        // entry.
        EXPECT_TRUE(accept);
        accept = !o->GetName().startsWith(QStringLiteral("skjult"));
    };
    const auto names = [](const std::vector<TKavDirectoryContentObject *> &v) {
        QStringList n;
        for (auto *o : v)
            n << o->GetName();
        return n;
    };
    const struct
    {
        TKavDirectoryFilterEvent Filter;
        QStringList Expected;
    } cases[] = {
        {nullptr, {"skjult katalog", "B", "liste 1", "skjult liste"}},
        {hideSkjult, {"skjult katalog", "B", "liste 1"}},
        {[](QObject *, TKavDirectoryContentObject *, bool &a) { a = false; },
         {"skjult katalog", "B"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(names(KavDirectoryEntriesToShow(&root, c.Filter, nullptr)), c.Expected);
    // A null directory yields an empty vector rather than a failure.
    EXPECT_TRUE(KavDirectoryEntriesToShow(nullptr, nullptr, nullptr).empty());
}

TEST(ExplorerFilter, UnreadDirectoryIsReadFirst)
{
    TMemoryDirectory root(QStringLiteral("Rot"));
    root.PlanContent(QStringLiteral("p"));
    root.PlanSubDirectory(QStringLiteral("q"));
    // The planned names exist only once the directory has been read. The call reads contents and
    // subdirectories exactly once each, then returns the subdirectory first.
    const auto entries = KavDirectoryEntriesToShow(&root, nullptr, nullptr);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->GetName(), "q");
    EXPECT_EQ(entries[1]->GetName(), "p");
    EXPECT_EQ(root.ContentReads, 1);
    EXPECT_EQ(root.SubDirectoryReads, 1);
}

// The popup keeps only operations that every selected entry offers visibly. An operation stays the
// default only if it is the default on every entry. An empty selection gives an empty list.
TEST(ExplorerPopupContent, MultiSelectionOffersWhatEveryEntryOffers)
{
    TMemoryDirectory root(QStringLiteral("Rot"));
    TMemoryEntry *a = root.AddContent(QStringLiteral("a"));
    TMemoryEntry *b = root.AddContent(QStringLiteral("b"));
    TMemoryEntry *c = root.AddContent(QStringLiteral("c"));
    a->AddOperation(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true);
    a->AddOperation(KavDirectoryOperationDelete(), QStringLiteral("Slett"));
    b->AddOperation(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true);
    c->AddOperation(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), false);
    // On c, Open is visible but not the default. Delete is both invisible and not the default.
    c->AddOperation(KavDirectoryOperationDelete(), QStringLiteral("Slett"), false, false);

    const auto names = [](const TKavDirectoryOperations &ops) {
        QStringList n;
        for (int i = 0; i < ops.Count(); ++i)
            n << ops.Items(i)->Name + (ops.Items(i)->Default ? "*" : "");
        return n;
    };
    const QString open = KavDirectoryOperationOpen(), del = KavDirectoryOperationDelete();
    const struct
    {
        QList<TKavDirectoryContentObject *> Selected;
        QStringList Expected;
    } cases[] = {
        {{}, {}},
        {{a}, {open + "*", del}},
        {{a, b}, {open + "*"}},
        {{b, a}, {open + "*"}},
        // Open is not the default of c, Delete is invisible there.
        {{a, c}, {open}},
    };
    for (const auto &cs : cases) {
        // A fresh list for each row, so operations from one row cannot leak into the next.
        TKavDirectoryOperations ops;
        KavObjectMenuOperations(cs.Selected, ops);
        EXPECT_EQ(names(ops), cs.Expected);
    }
    // The entries' own lists are left as they were.
    EXPECT_EQ(a->GetOperations()->Count(), 2);
}
