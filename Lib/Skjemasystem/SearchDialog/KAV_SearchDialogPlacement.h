#pragma once

// Where the search dialog's controls go and where the dialog itself opens,
// as functions of sizes and screen rectangles only, so that they can be
// worked out (and checked) without a window system. The dialog applies what
// they answer to its widgets.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace kav {

enum class TKavSearchDialogButtonPosition { bpRight, bpBottom };
enum class TKavSearchDialogPosition {
    dpScreenCenter,
    dpDesktopCenter,
    dpMainFormCenter,
    dpOwnerFormCenter,
    dpActiveFormCenter
};
enum class TKavSearchDialogReopenPosition {
    roDefaultPosition,
    roLastPosition,
    roRelativeLastPosition
};

// ---------------------------------------------------------------- arrangement

// The sizes the controls ask for (label and check boxes auto-sized).
struct TKavSearchDialogArrangeInput
{
    QSize ClientSize;
    int ButtonWidth = 75;
    TKavSearchDialogButtonPosition ButtonPosition = TKavSearchDialogButtonPosition::bpBottom;
    QSize LabelSize;
    int EditHeight = 0;
    QSize GroupBoxSize;
    QSize AutoReturnBoxSize;
    int ButtonHeight = 0;
    // One entry per custom button, in collection order: whether it shows.
    QList<bool> CustomButtonVisible;
};

struct TKavSearchDialogArrangement
{
    QRect Label, Edit, Grid, GroupBox, AutoReturnBox, SelectButton, CancelButton;
    // One entry per custom button, in collection order; a null rectangle for
    // a button that does not show.
    QList<QRect> CustomButtons;
};

// Lays the controls out in the client area (L = 10 from the left, W =
// ButtonWidth). Every rectangle is measured from the client area's edges,
// so arranging again at a new client size is what anchoring them would do.
// A button position other than the two raises "Ukjent knappeposisjon".
TKavSearchDialogArrangement KavArrangeSearchDialog(const TKavSearchDialogArrangeInput &Input);

// The controls in tab order: edit, grid, group box, auto-return box, the
// custom buttons in collection order, select button, cancel button.
struct TKavSearchDialogTabStop
{
    enum Kind { Edit, Grid, GroupBox, AutoReturnBox, CustomButton, SelectButton, CancelButton };
    Kind Control = Edit;
    int CustomIndex = -1; // CustomButton only
    bool operator==(const TKavSearchDialogTabStop &) const = default;
};
QList<TKavSearchDialogTabStop> KavSearchDialogTabOrder(int CustomButtonCount);

// ---------------------------------------------------------------- placement

// What placing the dialog when it is shown depends on. All rectangles are in
// global (virtual desktop) coordinates; screens are their available
// geometries.
struct TKavSearchDialogPlacementInput
{
    TKavSearchDialogPosition Position = TKavSearchDialogPosition::dpOwnerFormCenter;
    TKavSearchDialogReopenPosition ReopenPosition =
        TKavSearchDialogReopenPosition::roRelativeLastPosition;
    bool PositionedOnce = false;
    QSize WindowSize;
    QPoint WindowPos; // where the dialog stands now
    // The screen the dialog is placed on (its own, or its reference form's).
    QRect Screen;
    // Every monitor, in the system's order.
    QList<QRect> Monitors;
    // The form to centre over (frame rectangle on the desktop), when there
    // is one for the Position; for a later showing the reference form's
    // origin and the offsets saved when the dialog was last hidden.
    std::optional<QRect> CentreForm;
    std::optional<QPoint> ReferenceOrigin;
    int LastTopOffset = -1;
    int LastLeftOffset = -1;
};

struct TKavSearchDialogPlacement
{
    QPoint Pos;
    // The form was centred over: it becomes the reference form.
    bool CentredOverForm = false;
};

// Where the dialog goes. The first showing, and every one with
// roDefaultPosition, goes by Position: centred on the screen (then on the
// first monitor holding that point), on the whole desktop, or over the form
// (top left at the screen's corner when there is none), never above or left
// of the screen. Later showings with roRelativeLastPosition and a form
// position keep the saved offset from the reference form, pulled back onto
// the screen; with roLastPosition (or nothing to relate to) the dialog stays.
// An unknown Position is an assertion.
TKavSearchDialogPlacement KavPlaceSearchDialog(const TKavSearchDialogPlacementInput &Input);

// The offset saved when the dialog is hidden (x: left, y: top, from the
// reference form's origin), or nothing to
// save: only roRelativeLastPosition with a form position and a known
// reference form saves. An unknown Position is an assertion.
std::optional<QPoint> KavSaveSearchDialogOffset(TKavSearchDialogPosition Position,
                                                TKavSearchDialogReopenPosition ReopenPosition,
                                                QPoint WindowPos,
                                                std::optional<QPoint> ReferenceOrigin);

} // namespace kav
