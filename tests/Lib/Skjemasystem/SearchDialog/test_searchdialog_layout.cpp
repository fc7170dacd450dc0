// Where the search dialog's controls go and where the dialog opens, as
// tables of cases over sizes and screen rectangles (no window involved).

#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialogPlacement.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

using enum TKavSearchDialogButtonPosition;
using enum TKavSearchDialogPosition;
using enum TKavSearchDialogReopenPosition;

// Controls of fixed sizes: label 50x16, edit 22 high, "&Gruppér" 70x20,
// "Auto&retur" 80x20, buttons 25 high, buttons 75 wide unless a case says.
TKavSearchDialogArrangeInput arrangeInput(QSize client, TKavSearchDialogButtonPosition position,
                                          QList<bool> custom, int buttonWidth = 75)
{
    TKavSearchDialogArrangeInput in;
    in.ClientSize = client;
    in.ButtonWidth = buttonWidth;
    in.ButtonPosition = position;
    in.LabelSize = QSize(50, 16);
    in.EditHeight = 22;
    in.GroupBoxSize = QSize(70, 20);
    in.AutoReturnBoxSize = QSize(80, 20);
    in.ButtonHeight = 25;
    in.CustomButtonVisible = std::move(custom);
    return in;
}

struct ArrangeCase
{
    const char *name;
    TKavSearchDialogArrangeInput input;
    QRect edit, grid, groupBox, autoReturnBox, select, cancel;
    QList<QRect> custom;
};

// Each case feeds KavArrangeSearchDialog one input and compares every control's rectangle. The
// label is checked as (10,10,50,16) in all cases, so it has no column in the table.
TEST(SearchDialogArrangement, PutsEveryControlWhereItsEdgesSay)
{
    // Worked bottom case at 380x280. The edit starts at 10+16+2=28 and the grid at 28+22+5=55. The
    // buttons sit 10 above the bottom, at 280-10-25=245. Cancel is at 380-10-75=295 and select is
    // 2 to its left, at 295-2-75=218. The two boxes stack under the grid, so the grid ends 5 above
    // 280-10-20-20=230, at 225, and its height is 225-55=170. At 600x400 the same steps give 290
    // and 515.
    const ArrangeCase cases[] = {
        {"buttons at the bottom, designed size",
         arrangeInput({380, 280}, bpBottom, {}),
         {10, 28, 360, 22},
         {10, 55, 360, 170},
         {10, 230, 70, 20},
         {10, 250, 80, 20},
         {218, 245, 75, 25},
         {295, 245, 75, 25},
         {}},
        {"buttons at the bottom, a larger window keeps the margins",
         arrangeInput({600, 400}, bpBottom, {}),
         {10, 28, 580, 22},
         {10, 55, 580, 290},
         {10, 350, 70, 20},
         {10, 370, 80, 20},
         {438, 365, 75, 25},
         {515, 365, 75, 25},
         {}},
        {"buttons on the right",
         arrangeInput({380, 280}, bpRight, {}),
         {10, 28, 275, 22},
         {10, 55, 275, 190},
         {10, 250, 70, 20},
         {85, 250, 80, 20},
         {295, 193, 75, 25},
         {295, 220, 75, 25},
         {}},
        {"buttons on the right, wider buttons narrow the edit and grid",
         arrangeInput({380, 280}, bpRight, {}, 100),
         {10, 28, 250, 22},
         {10, 55, 250, 190},
         {10, 250, 70, 20},
         {85, 250, 80, 20},
         {270, 193, 100, 25},
         {270, 220, 100, 25},
         {}},
        {"custom buttons at the bottom: the last nearest the select button, hidden ones skipped",
         arrangeInput({380, 280}, bpBottom, {true, false, true}),
         {10, 28, 360, 22},
         {10, 55, 360, 170},
         {10, 230, 70, 20},
         {10, 250, 80, 20},
         {218, 245, 75, 25},
         {295, 245, 75, 25},
         {{59, 245, 75, 25}, {}, {136, 245, 75, 25}}},
        {"custom buttons on the right stack upwards from the select button",
         arrangeInput({380, 280}, bpRight, {true, true}),
         {10, 28, 275, 22},
         {10, 55, 275, 190},
         {10, 250, 70, 20},
         {85, 250, 80, 20},
         {295, 193, 75, 25},
         {295, 220, 75, 25},
         {{295, 134, 75, 25}, {295, 161, 75, 25}}},
    };
    // Worked right-side case. The button column stands 10 from the right edge, at 380-10-75=295.
    // The edit and grid end 10 before it, so their width is 295-10-10=275, or 250 with 100-wide
    // buttons. The grid runs down to 280-10-20-5=245, and cancel ends on that line at y 220, with
    // select 2 above at 193. The boxes share one row at y 250, the second at 10+70+5=85.
    for (const ArrangeCase &c : cases) {
        // All cases share one loop, so the case name is added to every failure message.
        SCOPED_TRACE(c.name);
        // Custom buttons keep a 7-pixel gap to the select button and 2 between each other. At the
        // bottom the last visible one goes to 218-7-75=136 and the one before to 136-2-75=59. On
        // the right they climb: 193-7-25=161, then 161-2-25=134. A hidden button gets an empty
        // QRect in its slot, so CustomButtons has one entry per input flag.
        const TKavSearchDialogArrangement a = KavArrangeSearchDialog(c.input);
        EXPECT_EQ(a.Label, QRect(10, 10, 50, 16));
        EXPECT_EQ(a.Edit, c.edit);
        EXPECT_EQ(a.Grid, c.grid);
        EXPECT_EQ(a.GroupBox, c.groupBox);
        EXPECT_EQ(a.AutoReturnBox, c.autoReturnBox);
        EXPECT_EQ(a.SelectButton, c.select);
        EXPECT_EQ(a.CancelButton, c.cancel);
        // QList comparison goes element by element, so the number of entries and the empty slots
        // of hidden buttons must match too.
        EXPECT_EQ(a.CustomButtons, c.custom);
    }
}

TEST(SearchDialogArrangement, RefusesAnUnknownButtonPosition)
{
    // 7 is not one of the enum's values; the cast reaches the branch that refuses it, and
    // messageOf gives back the message of what was thrown.
    auto in = arrangeInput({380, 280}, TKavSearchDialogButtonPosition(7), {});
    EXPECT_EQ(messageOf([&] { KavArrangeSearchDialog(in); }), "Ukjent knappeposisjon");
}

TEST(SearchDialogArrangement, TabOrderRunsFromTheEditThroughTheCustomButtonsToCancel)
{
    using T = TKavSearchDialogTabStop;
    // The argument is the number of custom buttons. With none there are no custom entries; with
    // two they come as CustomButton 0 and 1, between AutoReturnBox and SelectButton.
    EXPECT_EQ(KavSearchDialogTabOrder(0), (QList<T>{{T::Edit},
                                                    {T::Grid},
                                                    {T::GroupBox},
                                                    {T::AutoReturnBox},
                                                    {T::SelectButton},
                                                    {T::CancelButton}}));
    EXPECT_EQ(KavSearchDialogTabOrder(2), (QList<T>{{T::Edit},
                                                    {T::Grid},
                                                    {T::GroupBox},
                                                    {T::AutoReturnBox},
                                                    {T::CustomButton, 0},
                                                    {T::CustomButton, 1},
                                                    {T::SelectButton},
                                                    {T::CancelButton}}));
}

// ---------------------------------------------------------------- placement

const QRect kPrimary(0, 0, 1920, 1080);
// The second monitor starts where the primary ends, at x 1920, and is only 1024 high. Together
// they span 3200x1080, which is what the desktop-centre case centres in.
const QRect kSecond(1920, 0, 1280, 1024);

// A 380x280 window lying at (123,45) on the primary screen with both monitors known. The cases
// that expect the window to stay where it is get (123,45) back, so it must differ from every
// computed position.
TKavSearchDialogPlacementInput placeInput(TKavSearchDialogPosition position,
                                          TKavSearchDialogReopenPosition reopen, bool once)
{
    TKavSearchDialogPlacementInput in;
    in.Position = position;
    in.ReopenPosition = reopen;
    // False for a first opening. The cases with true are the ones where the reopen position
    // decides.
    in.PositionedOnce = once;
    in.WindowSize = QSize(380, 280);
    in.WindowPos = QPoint(123, 45);
    in.Screen = kPrimary;
    in.Monitors = {kPrimary, kSecond};
    return in;
}

struct PlaceCase
{
    const char *name;
    TKavSearchDialogPlacementInput input;
    QPoint expected;
    // True only in the cases whose position was centred over a CentreForm.
    bool centredOverForm = false;
};

// The input is taken by value, so f edits this case's own copy and the shared starting values stay
// unchanged.
TKavSearchDialogPlacementInput with(TKavSearchDialogPlacementInput in,
                                    const std::function<void(TKavSearchDialogPlacementInput &)> &f)
{
    f(in);
    return in;
}

TEST(SearchDialogPlacement, PlacesTheDialogByPositionAndReopenPosition)
{
    // With PositionedOnce false the reopen position passed here makes no difference in any
    // first-opening case.
    const auto first = [](TKavSearchDialogPosition p) {
        return placeInput(p, roRelativeLastPosition, false);
    };
    // Reopening defaults to owner form centre, since the relative reopen cases need a form-based
    // position.
    const auto again = [](TKavSearchDialogReopenPosition r,
                          TKavSearchDialogPosition p = dpOwnerFormCenter) {
        return placeInput(p, r, true);
    };
    // Worked first openings. Screen centre is ((1920-380)/2,(1080-280)/2)=(770,400). The form
    // (100,100,800,600) gives (100+210,100+160)=(310,260). The small form gives
    // (-50-90,-40-65)=(-140,-105), which is clamped to the screen's corner (0,0). The desktop
    // gives ((3200-380)/2,400)=(1410,400).
    const PlaceCase cases[] = {
        {"screen centre", first(dpScreenCenter), {770, 400}},
        {"screen centre on a small single screen",
         with(first(dpScreenCenter),
              [](auto &in) {
                  // ((1024-380)/2,(768-280)/2)=(322,244).
                  in.Screen = QRect(0, 0, 1024, 768);
                  in.Monitors = {QRect(0, 0, 1024, 768)};
              }),
         {322, 244}},
        {"screen centre of a screen not at the origin: its monitor centres it",
         with(first(dpScreenCenter), [](auto &in) { in.Screen = kSecond; }),
         {1920 + 450, 372}},
        {"desktop centre spans both monitors", first(dpDesktopCenter), {1410, 400}},
        {"owner form centre",
         with(first(dpOwnerFormCenter),
              [](auto &in) { in.CentreForm = QRect(100, 100, 800, 600); }),
         {310, 260},
         true},
        {"main form centre on the second monitor",
         with(first(dpMainFormCenter),
              [](auto &in) {
                  // (2000+(1000-380)/2, 100+(800-280)/2)=(2310,360).
                  in.Screen = kSecond;
                  in.CentreForm = QRect(2000, 100, 1000, 800);
              }),
         {2310, 360},
         true},
        {"a small form near the top left corner: never above or left of the screen",
         with(first(dpActiveFormCenter),
              [](auto &in) { in.CentreForm = QRect(-50, -40, 200, 150); }),
         {0, 0},
         true},
        {"no form to centre over: the screen's corner", first(dpOwnerFormCenter), {0, 0}},
        {"no form on the second screen: its corner",
         with(first(dpActiveFormCenter), [](auto &in) { in.Screen = kSecond; }),
         {1920, 0}},
        {"reopened relative to the reference form",
         with(again(roRelativeLastPosition),
              [](auto &in) {
                  // The left offset is added to x and the top offset to y:
                  // (500+30,300+20)=(530,320).
                  in.ReferenceOrigin = QPoint(500, 300);
                  in.LastTopOffset = 20;
                  in.LastLeftOffset = 30;
              }),
         {530, 320}},
        {"reopened relative, past the bottom right: pulled back onto the screen",
         with(again(roRelativeLastPosition),
              [](auto &in) {
                  // (1830,1020) would hang past the screen's edges, so it is clamped to where the
                  // window's right and bottom meet them: (1920-380,1080-280)=(1540,800).
                  in.ReferenceOrigin = QPoint(1800, 1000);
                  in.LastTopOffset = 20;
                  in.LastLeftOffset = 30;
              }),
         {1540, 800}},
        {"reopened relative, above and left of the screen: pulled back",
         with(again(roRelativeLastPosition),
              [](auto &in) {
                  // (-90,-90) is clamped to the screen's corner.
                  in.ReferenceOrigin = QPoint(-100, -100);
                  in.LastTopOffset = 10;
                  in.LastLeftOffset = 10;
              }),
         {0, 0}},
        {"reopened relative on the second monitor, clamped to it",
         with(again(roRelativeLastPosition),
              [](auto &in) {
                  // (3000,900) is clamped inside the second screen:
                  // (1920+1280-380,1024-280)=(2820,744).
                  in.Screen = kSecond;
                  in.ReferenceOrigin = QPoint(3000, 900);
                  in.LastTopOffset = 0;
                  in.LastLeftOffset = 0;
              }),
         {2820, 744}},
        {"reopened relative without a reference form: stays",
         again(roRelativeLastPosition),
         {123, 45}},
        {"reopened relative with a screen position: stays",
         with(again(roRelativeLastPosition, dpScreenCenter),
              [](auto &in) { in.ReferenceOrigin = QPoint(500, 300); }),
         {123, 45}},
        {"reopened at the last position: stays",
         with(again(roLastPosition),
              [](auto &in) {
                  // Form and reference origin are set only to show that roLastPosition ignores
                  // them.
                  in.CentreForm = QRect(100, 100, 800, 600);
                  in.ReferenceOrigin = QPoint(500, 300);
              }),
         {123, 45}},
        {"reopened at the default position: centred again",
         with(again(roDefaultPosition),
              [](auto &in) {
                  // The default reopen position runs the first-opening rule again: owner form
                  // centre gives (310,260).
                  in.CentreForm = QRect(100, 100, 800, 600);
                  in.ReferenceOrigin = QPoint(500, 300);
              }),
         {310, 260},
         true},
    };
    for (const PlaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TKavSearchDialogPlacement placed = KavPlaceSearchDialog(c.input);
        EXPECT_EQ(placed.Pos, c.expected);
        EXPECT_EQ(placed.CentredOverForm, c.centredOverForm);
    }
}

TEST(SearchDialogPlacement, AnUnknownPositionIsAnAssertion)
{
    // 9 lies outside the enum.
    auto in = placeInput(TKavSearchDialogPosition(9), roRelativeLastPosition, false);
    EXPECT_EQ(messageOf([&] { KavPlaceSearchDialog(in); }),
              "Unsupported SearchDialogPosition in SetDialogPosition");
    // With a relative reopen the position is examined, so the unknown value throws here. The last
    // save case shows that roLastPosition does not throw.
    EXPECT_EQ(messageOf([] {
                  KavSaveSearchDialogOffset(TKavSearchDialogPosition(9), roRelativeLastPosition,
                                            QPoint(), QPoint());
              }),
              "Unsupported SearchDialogPosition in SaveDialogPosition");
}

TEST(SearchDialogPlacement, SavesTheOffsetOnlyWhenItCanBeUsedAgain)
{
    struct SaveCase
    {
        const char *name;
        TKavSearchDialogPosition position;
        TKavSearchDialogReopenPosition reopen;
        std::optional<QPoint> origin;
        std::optional<QPoint> expected;
    };
    // The offset is the dialog position minus the reference origin: (530-500,320-300)=(30,20) and
    // (530-600,320-400)=(-70,-80). It is nullopt without a form, for the screen and desktop
    // positions, and for roLastPosition.
    const SaveCase cases[] = {
        {"owner form, relative", dpOwnerFormCenter, roRelativeLastPosition, QPoint(500, 300),
         QPoint(30, 20)},
        {"main form, relative, form right of the dialog", dpMainFormCenter, roRelativeLastPosition,
         QPoint(600, 400), QPoint(-70, -80)},
        {"no reference form", dpActiveFormCenter, roRelativeLastPosition, std::nullopt,
         std::nullopt},
        {"screen centre", dpScreenCenter, roRelativeLastPosition, QPoint(500, 300), std::nullopt},
        {"desktop centre", dpDesktopCenter, roRelativeLastPosition, QPoint(500, 300), std::nullopt},
        {"last position", dpOwnerFormCenter, roLastPosition, QPoint(500, 300), std::nullopt},
        {"an unknown position with the last position is not looked at", TKavSearchDialogPosition(9),
         roLastPosition, QPoint(500, 300), std::nullopt},
    };
    for (const SaveCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog stands at (530,320) in every case; only position, reopen rule and origin
        // vary.
        EXPECT_EQ(KavSaveSearchDialogOffset(c.position, c.reopen, QPoint(530, 320), c.origin),
                  c.expected);
    }
}

} // namespace
