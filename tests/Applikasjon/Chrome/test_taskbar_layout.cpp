// The task bar's pure rules as tables of cases: where the buttons go, how a
// page scrolls, how the bar's size snaps to whole lines (halves to even), how
// a caption is shortened, where the picture goes and which edges a press may
// drag.

#include "Applikasjon/Chrome/KAV_MDITaskBar.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kav;

namespace {

using Kind = TKavTaskBarKind;

// Sets only kind, size, button count and active index; every other field keeps its default, and
// picture fields are set per case afterwards. An active index of -1 means no button is active.
TKavTaskBarMetrics metrics(Kind kind, int width, int height, int buttons, int active = -1)
{
    TKavTaskBarMetrics m;
    m.kind = kind;
    m.width = width;
    m.height = height;
    m.buttonCount = buttons;
    m.activeIndex = active;
    return m;
}

TEST(TaskBarLayout, PlacesThePageEndingAtTheActiveButton)
{
    struct Case
    {
        const char *name;
        TKavTaskBarMetrics m;
        int lines, perLine, buttonWidth;
        bool scrollBar;
        int firstVisible, scrollMax, scrollPosition;
        // placed pairs a button index with its expected top-left corner; hidden lists buttons
        // expected to get a null rect because they lie off the page.
        QList<std::pair<int, QPoint>> placed; // button index -> top left
        QList<int> hidden;
    };
    TKavTaskBarMetrics leftPicture = metrics(Kind::Horizontal, 400, 26, 2);
    leftPicture.hasPicture = true;
    leftPicture.pictureAlign = TKavPictureAlign::LeftTop;
    // In these cases buttons start 2 pixels in and step by buttonWidth + 2 along a line, giving 2,
    // 134, 266 for width 130, and lines are 24 apart. With 20 buttons, 15 per line and button 19
    // active, the page starts at 19 - 15 + 1 = 5, and button 19 sits at 2 + 14 * 24 = 338. A bar
    // 10 high still gets one line, and a left picture moves the first button from 2 to 28.
    const Case cases[] = {
        {"three buttons share one line",
         metrics(Kind::Horizontal, 400, 26, 3, 2),
         1,
         3,
         130,
         false,
         0,
         1,
         1,
         {{0, {2, 2}}, {1, {134, 2}}, {2, {266, 2}}},
         {}},
        {"one button is no wider than the largest width",
         metrics(Kind::Horizontal, 400, 26, 1, 0),
         1,
         2,
         150,
         false,
         0,
         1,
         1,
         {{0, {2, 2}}},
         {}},
        {"too many: the scroll bar shows, the page ends at the active button",
         metrics(Kind::Horizontal, 400, 26, 20, 19),
         1,
         15,
         22,
         true,
         5,
         2,
         2,
         {{5, {2, 2}}, {19, {338, 2}}},
         {0, 4}},
        {"a bar lower than one row still shows one line",
         metrics(Kind::Horizontal, 200, 10, 2, 1),
         1,
         2,
         97,
         false,
         0,
         1,
         1,
         {{0, {2, 2}}, {1, {101, 2}}},
         {}},
        {"two lines",
         metrics(Kind::Horizontal, 300, 50, 5, 0),
         2,
         3,
         97,
         false,
         0,
         1,
         1,
         {{0, {2, 2}}, {2, {200, 2}}, {3, {2, 26}}, {4, {101, 26}}},
         {}},
        {"a picture at the left moves the buttons right",
         leftPicture,
         1,
         2,
         150,
         false,
         0,
         1,
         1,
         {{0, {28, 2}}, {1, {180, 2}}},
         {}},
        {"no buttons", metrics(Kind::Horizontal, 400, 26, 0), 1, 2, 150, false, 0, 1, 1, {}, {}},
        {"vertical, all shown",
         metrics(Kind::Vertical, 120, 100, 3, 2),
         1,
         4,
         116,
         false,
         0,
         1,
         1,
         {{0, {2, 2}}, {1, {2, 26}}, {2, {2, 50}}},
         {}},
        {"vertical, scrolled to the active button",
         metrics(Kind::Vertical, 120, 100, 6, 5),
         1,
         3,
         116,
         true,
         3,
         2,
         2,
         {{3, {2, 2}}, {5, {2, 50}}},
         {0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TKavTaskBarLayout l = KavTaskBarLayout(c.m);
        EXPECT_EQ(l.lines, c.lines);
        EXPECT_EQ(l.perLine, c.perLine);
        EXPECT_EQ(l.buttonWidth, c.buttonWidth);
        EXPECT_EQ(l.scrollBarVisible, c.scrollBar);
        EXPECT_EQ(l.firstVisible, c.firstVisible);
        EXPECT_EQ(l.scrollMax, c.scrollMax);
        EXPECT_EQ(l.scrollPosition, c.scrollPosition);
        // Every button gets an entry whether shown or not, so the list is as long as buttonCount.
        ASSERT_EQ(l.buttons.size(), c.m.buttonCount);
        for (const auto &[index, topLeft] : c.placed) {
            EXPECT_EQ(l.buttons[index].topLeft(), topLeft) << "button " << index;
            // Every shown button is 22 pixels high, in both kinds of bar.
            EXPECT_EQ(l.buttons[index].size(), QSize(c.buttonWidth, 22)) << "button " << index;
        }
        // Only the first and last hidden index of each case are checked.
        for (int index : c.hidden)
            EXPECT_TRUE(l.buttons[index].isNull()) << "button " << index;
    }
}

TEST(TaskBarLayout, ScrollBarSitsAtTheFarEndBesideThePicture)
{
    struct Case
    {
        const char *name;
        TKavTaskBarMetrics m;
        QRect rect;
    };
    // hasPicture is set without pictureAlign, so the default alignment applies; in these cases it
    // takes the right end or the bottom.
    TKavTaskBarMetrics horizontalPicture = metrics(Kind::Horizontal, 400, 26, 0);
    horizontalPicture.hasPicture = true;
    TKavTaskBarMetrics verticalPicture = metrics(Kind::Vertical, 120, 100, 0);
    verticalPicture.hasPicture = true;
    // The bar is 16 pixels across and ends 2 pixels from the far edge (382 + 16 = 398 of 400). A
    // picture moves it 24 further in: to 358 horizontally, and from 82 to 58 vertically.
    const Case cases[] = {
        {"horizontal", metrics(Kind::Horizontal, 400, 26, 0), QRect(382, 2, 16, 22)},
        {"horizontal, picture at the right", horizontalPicture, QRect(358, 2, 16, 22)},
        {"vertical", metrics(Kind::Vertical, 120, 100, 0), QRect(2, 82, 116, 16)},
        {"vertical, picture at the bottom", verticalPicture, QRect(2, 58, 116, 16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KavTaskBarScrollBarRect(c.m), c.rect);
    }
}

TEST(TaskBarLayout, ScrollingMovesByPagesWithinTheButtons)
{
    struct Case
    {
        int first, page, count;
        bool down;
        int result;
    };
    // Going down moves one page but no further than count - page, so the last page stays full:
    // from 6 in pages of 3 of 10 it gives 7, not 9, and it gives 0 when there are fewer buttons
    // than a page. Going up moves back one page and stops at 0, so 7 gives 4 and 2 gives 0.
    const Case cases[] = {
        {0, 15, 20, true, 5}, {5, 15, 20, false, 0}, {0, 3, 10, true, 3},  {3, 3, 10, true, 6},
        {6, 3, 10, true, 7},  {0, 3, 2, true, 0},    {2, 3, 10, false, 0}, {7, 3, 10, false, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << (c.down ? " down" : " up"));
        EXPECT_EQ(KavTaskBarScroll(c.first, c.page, c.count, c.down), c.result);
    }
}

TEST(TaskBarLayout, SizeSnapsToWholeLinesWithHalvesToEven)
{
    struct Case
    {
        const char *name;
        TKavTaskBarMetrics m;
        QSize proposed, fitted;
    };
    TKavTaskBarMetrics horizontalPicture = metrics(Kind::Horizontal, 0, 0, 0);
    horizontalPicture.hasPicture = true;
    TKavTaskBarMetrics verticalPicture = metrics(Kind::Vertical, 0, 0, 0);
    verticalPicture.hasPicture = true;
    // The proposed size comes from each case, so the metrics' own width and height stay 0.
    const auto H = metrics(Kind::Horizontal, 0, 0, 0);
    const auto V = metrics(Kind::Vertical, 0, 0, 0);
    // Horizontal heights snap to 2 + 24 per line. 38 is (38 - 2) / 24 = 1.5 lines and becomes 2,
    // giving 50; 62 is 2.5 lines and also becomes 2, because halves go to the even count. 10
    // rounds to 0 lines but one line is kept. Widths grow to 44 to hold a button and the scroll
    // bar, and to 24 more with a picture. Vertical heights here fit 20 + 24 per line, so 56 and 80
    // both become 68 and 100 becomes 92.
    const Case cases[] = {
        {"one line stays", H, {300, 26}, {300, 26}},
        {"one and a half lines: two", H, {300, 38}, {300, 50}},
        {"two and a half lines: two", H, {300, 62}, {300, 50}},
        {"less than half a line: one", H, {300, 10}, {300, 26}},
        {"room for a button and the scroll bar", H, {10, 26}, {44, 26}},
        {"and for the picture", horizontalPicture, {10, 26}, {68, 26}},
        {"vertical: three lines", V, {100, 100}, {100, 92}},
        {"vertical: one and a half: two", V, {10, 56}, {26, 68}},
        {"vertical: two and a half: two", V, {10, 80}, {26, 68}},
        {"vertical with a picture", verticalPicture, {100, 100}, {100, 92}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KavTaskBarFitSize(c.m, c.proposed), c.fitted);
        // A fitted size is always accepted, and a proposed size is accepted exactly when fitting
        // leaves it unchanged.
        EXPECT_TRUE(KavTaskBarAcceptsSize(c.m, c.fitted));
        EXPECT_EQ(KavTaskBarAcceptsSize(c.m, c.proposed), c.proposed == c.fitted);
    }
}

TEST(TaskBarLayout, CaptionIsShortenedToFitTheButton)
{
    // Every character 7 pixels wide.
    const auto width7 = [](const QString &s) { return int(s.size()) * 7; };
    struct Case
    {
        const char *full;
        int buttonWidth, glyphWidth;
        const char *caption;
        bool hint;
    };
    // With 7 pixels per character, "Objekter" measures 56 and fits in 150. Shortened captions keep
    // their leading characters and end in "...", and "A..." is the shortest result, even in 27
    // pixels. "Søk" in 20 pixels with a 16-pixel glyph comes back whole but sets the hint, and
    // every case that cannot show the full text sets it.
    const Case cases[] = {
        {"Objekter", 150, 16, "Objekter", false},
        {"Søk i gjenstandsregisteret", 100, 16, "Søk i g...", true},
        {"Søk i gjenstandsregisteret", 200, 0, "Søk i gjenstandsregisteret", false},
        {"Søk", 20, 16, "Søk", true},
        {"ABCDEFGHIJ", 27, 0, "A...", true},
        {"ABCDEFGHIJ", 40, 0, "A...", true},
        {"ABCDEFGHIJ", 60, 0, "ABCD...", true},
        {"", 100, 16, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.full << " in " << c.buttonWidth);
        // The flag starts at the opposite of the expected value, so the check proves the function
        // writes it both to true and to false.
        bool hint = !c.hint;
        EXPECT_EQ(KavFitTaskButtonCaption(QString::fromUtf8(c.full), c.buttonWidth, c.glyphWidth,
                                          width7, &hint),
                  QString::fromUtf8(c.caption));
        EXPECT_EQ(hint, c.hint);
    }
}

TEST(TaskBarLayout, PictureKeepsItsRatioInsideItsArea)
{
    struct Case
    {
        const char *name;
        TKavPictureAlign align;
        QSize picture;
        TKavTaskBarPictureOptions options;
        int pictureWidth;
        QRect rect;
    };
    // Each variant changes one field from the defaults: turning bevel on, ratio off or maximize
    // off.
    const TKavTaskBarPictureOptions standard;
    TKavTaskBarPictureOptions bevel;
    bevel.bevel = true;
    TKavTaskBarPictureOptions stretched;
    stretched.ratio = false;
    TKavTaskBarPictureOptions natural;
    natural.maximize = false;
    // A 44x22 picture in a 22-wide area keeps its 2:1 ratio at 22x11, at y 7 in the 26-high bar.
    // The bevel takes one pixel off each side, giving 20x10 at x 3. A 10x10 picture that is not
    // enlarged is centred at (2 + (22 - 10) / 2, 7) = (8, 7). A 1x1 picture or an area 2 wide
    // gives an empty rect.
    const Case cases[] = {
        {"wide picture at the left",
         TKavPictureAlign::LeftTop,
         {44, 22},
         standard,
         22,
         QRect(2, 7, 22, 11)},
        {"stretched", TKavPictureAlign::LeftTop, {44, 22}, stretched, 22, QRect(2, 2, 22, 21)},
        {"bevelled", TKavPictureAlign::LeftTop, {44, 22}, bevel, 22, QRect(3, 7, 20, 10)},
        {"at the right, half a pixel to even",
         TKavPictureAlign::RightBottom,
         {44, 22},
         standard,
         22,
         QRect(376, 7, 21, 10)},
        {"small picture enlarged",
         TKavPictureAlign::LeftTop,
         {10, 10},
         standard,
         22,
         QRect(2, 2, 21, 21)},
        {"small picture centred as it is",
         TKavPictureAlign::LeftTop,
         {10, 10},
         natural,
         22,
         QRect(8, 7, 10, 10)},
        {"a one-pixel picture is none", TKavPictureAlign::LeftTop, {1, 1}, standard, 22, QRect()},
        {"no room for one", TKavPictureAlign::LeftTop, {44, 22}, standard, 2, QRect()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses a 400x26 horizontal bar with the picture on; only the alignment and the
        // area width vary.
        TKavTaskBarMetrics m = metrics(Kind::Horizontal, 400, 26, 0);
        m.hasPicture = true;
        m.pictureAlign = c.align;
        m.pictureWidth = c.pictureWidth;
        EXPECT_EQ(KavTaskBarPictureRect(m, c.picture, c.options), c.rect);
    }
}

TEST(TaskBarLayout, OnlyTheEdgeFacingAwayFromTheAlignmentDrags)
{
    using A = TKavTaskBarAlign;
    struct Case
    {
        A align;
        QPoint pos;
        int edges;
    };
    const QSize size(300, 26);
    // On a 300x26 bar, a top-aligned bar drags by its bottom edge at rows 24 and 25 only, not at
    // 23. A bottom-aligned bar drags by its top at row 0, a left-aligned one by its right at x
    // 299, and a right-aligned one by its left at x 0. An unaligned bar gives both edges at a
    // corner, and a Client-aligned bar never drags.
    const Case cases[] = {
        {A::Top, {100, 25}, EdgeBottom},       {A::Top, {100, 24}, EdgeBottom},
        {A::Top, {100, 23}, EdgeNone},         {A::Top, {100, 0}, EdgeNone},
        {A::Bottom, {100, 0}, EdgeTop},        {A::Bottom, {100, 25}, EdgeNone},
        {A::Left, {299, 10}, EdgeRight},       {A::Right, {0, 10}, EdgeLeft},
        {A::None, {0, 0}, EdgeLeft | EdgeTop}, {A::None, {299, 25}, EdgeRight | EdgeBottom},
        {A::Client, {0, 0}, EdgeNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.align) << " at " << c.pos.x() << "," << c.pos.y());
        EXPECT_EQ(KavTaskBarDragEdges(c.align, size, c.pos), c.edges);
    }
}

} // namespace
