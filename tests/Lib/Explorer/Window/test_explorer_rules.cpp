// The decisions of the explorer window and its dialogs, case by case.

#include "Lib/Explorer/Window/KAV_ExplorerWindowRules.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Builds an option set by OR-ing each listed flag into an empty set. An empty list gives no
// options, and a repeated flag changes nothing.
TKavDirectoryExplorerOptions opts(std::initializer_list<TKavDirectoryExplorerOption> list)
{
    TKavDirectoryExplorerOptions o;
    for (auto option : list)
        o |= option;
    return o;
}

// Makes a selected entry whose second field marks it as a directory. The name is kept exactly as
// given, so blanks can be tested.
TKavSelectedEntry dir(const QString &name)
{
    return {name, true};
}
// The non-directory counterpart of dir. The cases below call such entries lists.
TKavSelectedEntry list(const QString &name)
{
    return {name, false};
}

} // namespace

TEST(ExplorerRules, OptionsDecideThePartsAndTheChecks)
{
    // The default set is exactly these four flags, so the first case below shows the parts the
    // default turns on.
    EXPECT_EQ(KavDefaultExplorerOptions(),
              opts({eoStatusBar, eoToolBar, eoTreeView, eoSingleWindowBrowsing}));

    struct Case
    {
        TKavDirectoryExplorerOptions options;
        TKavExplorerParts parts; // tree, status, tool, menu, dialog, status checked, tool checked
    };
    // The cases trace how flags map to parts. The tree follows eoTreeView alone. The dialog part
    // follows eoFilterBar: {menu, filter bar} gives menu and dialog but no bars. Both checked
    // flags track their bars. The empty set turns everything off.
    const Case cases[] = {
        {KavDefaultExplorerOptions(), {true, true, true, false, false, true, true}},
        {{}, {false, false, false, false, false, false, false}},
        {opts({eoMenu, eoFilterBar}), {false, false, false, true, true, false, false}},
        {opts({eoStatusBar, eoToolBar, eoSingleWindowBrowsing, eoFilterBar}),
         {false, true, true, false, true, true, true}},
        // Browsing and the caption show no part of their own.
        {opts({eoSingleWindowBrowsing, eoPathInCaption}),
         {false, false, false, false, false, false, false}},
    };
    // toInt in the failure message tells which option set failed.
    for (const Case &c : cases)
        EXPECT_EQ(KavExplorerParts(c.options), c.parts) << c.options.toInt();
}

TEST(ExplorerRules, ToggledViewItemsChangeOnlyTheirOption)
{
    // Starting with eoMenu added shows that a toggle clears only the toggled flag. Unrelated flags
    // such as eoMenu and eoToolBar survive.
    const auto start = KavDefaultExplorerOptions() | eoMenu;
    const auto noStatus = KavToggleExplorerOption(start, eoStatusBar);
    EXPECT_EQ(noStatus, start & ~TKavDirectoryExplorerOptions(eoStatusBar));
    EXPECT_FALSE(KavExplorerParts(noStatus).StatusBarChecked);
    EXPECT_TRUE(KavExplorerParts(noStatus).ToolBarChecked);
    // Toggling the same flag twice restores the start, so the toggle is its own inverse.
    EXPECT_EQ(KavToggleExplorerOption(noStatus, eoStatusBar), start);
    EXPECT_EQ(KavToggleExplorerOption(start, eoToolBar),
              start & ~TKavDirectoryExplorerOptions(eoToolBar));
}

TEST(ExplorerRules, CaptionShowsThePathOnlyWithTheOption)
{
    struct Case
    {
        QString caption;
        TKavDirectoryExplorerOptions options;
        QString path;
        QString expected;
    };
    const auto withPath = KavDefaultExplorerOptions() | eoPathInCaption;
    // The cases show the joining rule. With eoPathInCaption, a caption and a path join as "caption
    // - path", and an empty caption leaves the path alone. Without the flag the caption comes back
    // unchanged, even when empty.
    const Case cases[] = {
        {"Utforsker", withPath, "Rot/Utvalg", "Utforsker - Rot/Utvalg"},
        {"", withPath, "Rot/Utvalg", "Rot/Utvalg"},
        {"Utforsker", KavDefaultExplorerOptions(), "Rot/Utvalg", "Utforsker"},
        {"", KavDefaultExplorerOptions(), "Rot/Utvalg", ""},
        {"Lagre i", withPath, "Rot", "Lagre i - Rot"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavExplorerWindowCaption(c.caption, c.options, c.path), c.expected)
            << c.path.toStdString();
}

TEST(ExplorerRules, NameFieldListsTheSelectedNonDirectoriesInOrder)
{
    struct Case
    {
        QList<TKavSelectedEntry> selection;
        QString expected;
    };
    // Each non-directory name is written followed by one blank, in selection order, and
    // directories are skipped: {B, dir, A} gives "B A ". An empty or all-directory selection gives
    // the empty string.
    const Case cases[] = {
        {{}, ""},
        {{dir("Utvalg")}, ""},
        {{list("Funn 2020")}, "Funn 2020 "},
        {{list("B"), dir("Utvalg"), list("A")}, "B A "},
        {{dir("X"), dir("Y")}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavSelectedNamesText(c.selection), c.expected);
}

TEST(ExplorerRules, TypedNameMeansTheEntryOnlyWhenEqualOnceTrimmed)
{
    struct Case
    {
        QString selected, typed;
        bool means;
    };
    // Both sides are trimmed, then compared exactly with case counted. An empty typed name never
    // matches a non-empty selected name.
    const Case cases[] = {
        {"Funn", "Funn ", true},   // the name field's own trailing blank
        {" Funn", "Funn", true},   //
        {"Funn", "funn", false},   // letter case counts
        {"Funn", "Funn 2", false}, //
        {"Funn", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavNameMeansEntry(c.selected, c.typed), c.means)
            << c.selected.toStdString() << "/" << c.typed.toStdString();
}

TEST(ExplorerRules, ExploringShowsTheLastSelectedHereAndOpensTheRest)
{
    // Three directories; C is selected last, at index 2.
    const QList<TKavSelectedEntry> three = {dir("A"), dir("B"), dir("C")};
    struct Case
    {
        const char *what;
        QString operation;
        TKavDirectoryExplorerOptions options;
        QList<TKavSelectedEntry> selection;
        TKavExplorerOperationPlan plan;
    };
    // Plan fields are Handled, ShowHere (an index, or -1 for none), NewWindows and Deletes (index
    // lists). With single-window browsing the last selected directory is shown here and the others
    // open in reverse, {1, 0}. Without it every directory opens, {2, 1, 0}. Delete fills Deletes
    // in reverse but stays unhandled. Only the exact Explore name is acted on.
    const Case cases[] = {
        {"single window: the last selected is shown here",
         "KavDirectoryOperationExplore",
         KavDefaultExplorerOptions(),
         three,
         {true, 2, {1, 0}, {}}},
        {"without single window every directory opens a window",
         "KavDirectoryOperationExplore",
         opts({eoTreeView}),
         three,
         {true, -1, {2, 1, 0}, {}}},
        {"lists are not explored",
         "KavDirectoryOperationExplore",
         KavDefaultExplorerOptions(),
         {dir("A"), list("L")},
         {true, 0, {}, {}}},
        {"only lists: nothing handled",
         "KavDirectoryOperationExplore",
         KavDefaultExplorerOptions(),
         {list("L")},
         {false, -1, {}, {}}},
        {"deleting leaves the operation unhandled",
         "KavDirectoryOperationDelete",
         KavDefaultExplorerOptions(),
         {list("L"), dir("A")},
         {false, -1, {}, {1, 0}}},
        {"other operations are the owner's",
         "KavDirectoryOperationOpen",
         KavDefaultExplorerOptions(),
         three,
         {false, -1, {}, {}}},
        {"names compare exactly",
         "kavdirectoryoperationexplore",
         KavDefaultExplorerOptions(),
         three,
         {false, -1, {}, {}}},
        {"nothing selected",
         "KavDirectoryOperationExplore",
         KavDefaultExplorerOptions(),
         {},
         {false, -1, {}, {}}},
    };
    // Each field is compared separately, so a failure names both the field and the case.
    for (const Case &c : cases) {
        const auto plan = KavPlanExplorerOperation(c.operation, c.options, c.selection);
        EXPECT_EQ(plan.Handled, c.plan.Handled) << c.what;
        EXPECT_EQ(plan.ShowHere, c.plan.ShowHere) << c.what;
        EXPECT_EQ(plan.NewWindows, c.plan.NewWindows) << c.what;
        EXPECT_EQ(plan.Deletes, c.plan.Deletes) << c.what;
    }
}

TEST(ExplorerRules, SaveDialogClosesOnlyOnAChoiceOrAnAcceptedNewName)
{
    // The state holds whether an existing entry is chosen, the typed name, and whether a directory
    // is shown, in that order.
    struct Case
    {
        const char *what;
        TKavSaveDialogState state;
        bool ownerAccepts;
        bool wantsNew;
        bool mayClose;
    };
    // A new entry is wanted only when nothing is chosen, the name is non-blank once trimmed, and a
    // directory is shown. Closing needs either a choice, whatever the owner says, or a wanted new
    // name the owner accepts.
    const Case cases[] = {
        {"an existing entry is chosen", {true, "Funn", true}, false, false, true},
        {"nothing chosen, no name", {false, "", true}, true, false, false},
        {"a blank name", {false, "   ", true}, true, false, false},
        {"a new name the owner takes", {false, "Ny liste", true}, true, true, true},
        {"a new name the owner refuses", {false, "Ny liste", true}, false, true, false},
        {"a new name with no directory shown", {false, "Ny liste", false}, true, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KavSaveDialogWantsNewEntry(c.state), c.wantsNew) << c.what;
        EXPECT_EQ(KavSaveDialogMayClose(c.state, c.ownerAccepts), c.mayClose) << c.what;
    }
}
