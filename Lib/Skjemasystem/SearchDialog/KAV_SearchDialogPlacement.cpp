/*
 * Computes the search dialog's geometry from plain inputs. KavArrangeSearchDialog lays out the
 * controls inside the client size, and KavSearchDialogTabOrder gives the focus order.
 * KavPlaceSearchDialog picks the window's top-left corner when it opens. KavSaveSearchDialogOffset
 * returns the window's offset from the reference form, in the form that KavPlaceSearchDialog adds
 * back to ReferenceOrigin as LastLeftOffset and LastTopOffset on a later opening.
 */
#include "Lib/Skjemasystem/SearchDialog/KAV_SearchDialogPlacement.h"

#include "Platform/KavExceptions.h"

#include <algorithm>

namespace kav {

namespace {

constexpr int kLeft = 10; // the label's left edge, and the margins

// Delphi-style edges: right and bottom are exclusive.
int rightOf(const QRect &r)
{
    // QRect::right() would give x + width - 1, so anything placed at rightOf(r) touches r without
    // overlapping it.
    return r.x() + r.width();
}
int bottomOf(const QRect &r)
{
    return r.y() + r.height();
}

// Only these form-centred modes have a reference form, so only they can save or reuse an offset.
bool isFormPosition(TKavSearchDialogPosition Position)
{
    return Position == TKavSearchDialogPosition::dpMainFormCenter ||
           Position == TKavSearchDialogPosition::dpOwnerFormCenter ||
           Position == TKavSearchDialogPosition::dpActiveFormCenter;
}

bool isKnownPosition(TKavSearchDialogPosition Position)
{
    return Position == TKavSearchDialogPosition::dpScreenCenter ||
           Position == TKavSearchDialogPosition::dpDesktopCenter || isFormPosition(Position);
}

QPoint centredIn(const QRect &area, const QSize &window)
{
    // Integer division truncates. For example, a 600-wide window in a 1920-wide area at x 0 gets x
    // 660; a window wider than the area starts left of it.
    return {area.x() + (area.width() - window.width()) / 2,
            area.y() + (area.height() - window.height()) / 2};
}

} // namespace

TKavSearchDialogArrangement KavArrangeSearchDialog(const TKavSearchDialogArrangeInput &Input)
{
    using enum TKavSearchDialogButtonPosition;
    const bool right = Input.ButtonPosition == bpRight;
    // Only bpRight and bpBottom are laid out; any other value throws before any rectangle is
    // computed.
    if (!right && Input.ButtonPosition != bpBottom)
        throw EKavError(QStringLiteral("Ukjent knappeposisjon"));

    const int clientW = Input.ClientSize.width();
    const int clientH = Input.ClientSize.height();
    const int w = Input.ButtonWidth;
    TKavSearchDialogArrangement a;

    a.Label = QRect(QPoint(kLeft, kLeft), Input.LabelSize);
    // With the buttons on the right, the edit and grid give up the button width plus a 10-pixel
    // gap: a 500 client with 75-wide buttons gives 395, at the bottom 480.
    const int editWidth = right ? clientW - 2 * kLeft - w - 10 : clientW - 2 * kLeft;
    a.Edit = QRect(kLeft, bottomOf(a.Label) + 2, editWidth, Input.EditHeight);

    const QSize group = Input.GroupBoxSize;
    const QSize autoReturn = Input.AutoReturnBoxSize;
    if (right) {
        // On the right the two check boxes share one row 10 above the bottom; otherwise they are
        // stacked, the auto-return box directly under the group box.
        a.GroupBox = QRect(QPoint(kLeft, clientH - group.height() - 10), group);
        a.AutoReturnBox = QRect(QPoint(rightOf(a.GroupBox) + 5, a.GroupBox.y()), autoReturn);
    } else {
        a.GroupBox = QRect(QPoint(kLeft, clientH - 2 * group.height() - 10), group);
        a.AutoReturnBox = QRect(QPoint(kLeft, bottomOf(a.GroupBox)), autoReturn);
    }

    const int gridTop = bottomOf(a.Edit) + 5;
    // The grid fills the space from 5 below the edit to 5 above the group box; nothing clamps the
    // height when the client is too small.
    a.Grid = QRect(kLeft, gridTop, editWidth, a.GroupBox.y() - gridTop - 5);

    const int h = Input.ButtonHeight;
    const int buttonLeft = clientW - w - kLeft;
    if (right) {
        // Cancel is bottom-aligned with the grid and Select sits 2 above it; at the bottom, Cancel
        // lines up with the auto-return box's bottom and Select is 2 to its left.
        a.CancelButton = QRect(buttonLeft, bottomOf(a.Grid) - h, w, h);
        a.SelectButton = QRect(buttonLeft, a.CancelButton.y() - h - 2, w, h);
    } else {
        a.CancelButton = QRect(buttonLeft, bottomOf(a.AutoReturnBox) - h, w, h);
        a.SelectButton = QRect(buttonLeft - w - 2, a.CancelButton.y(), w, h);
    }

    // From the last custom button to the first, away from the select button:
    // the first placed ends 7 pixels from it, each further one 2 from the one
    // before.
    a.CustomButtons = QList<QRect>(Input.CustomButtonVisible.size());
    // Hidden buttons keep an empty QRect and take no space. At the bottom, with Select at x 333
    // and width 75, the first visible button gets x 251 and the next x 174.
    int edge = right ? a.SelectButton.y() - 5 : a.SelectButton.x() - 5;
    for (qsizetype i = Input.CustomButtonVisible.size() - 1; i >= 0; --i) {
        if (!Input.CustomButtonVisible[i])
            continue;
        edge -= 2;
        if (right) {
            a.CustomButtons[i] = QRect(a.CancelButton.x(), edge - h, w, h);
            edge = a.CustomButtons[i].y();
        } else {
            a.CustomButtons[i] = QRect(edge - w, a.CancelButton.y(), w, h);
            edge = a.CustomButtons[i].x();
        }
    }
    return a;
}

QList<TKavSearchDialogTabStop> KavSearchDialogTabOrder(int CustomButtonCount)
{
    using T = TKavSearchDialogTabStop;
    // Custom buttons take their index order, between the check boxes and Select.
    QList<T> order{{T::Edit}, {T::Grid}, {T::GroupBox}, {T::AutoReturnBox}};
    for (int i = 0; i < CustomButtonCount; ++i)
        order.append(T{T::CustomButton, i});
    order.append(T{T::SelectButton});
    order.append(T{T::CancelButton});
    return order;
}

TKavSearchDialogPlacement KavPlaceSearchDialog(const TKavSearchDialogPlacementInput &Input)
{
    using enum TKavSearchDialogPosition;
    using enum TKavSearchDialogReopenPosition;
    const QSize window = Input.WindowSize;
    const QRect &screen = Input.Screen;
    TKavSearchDialogPlacement result;
    result.Pos = Input.WindowPos;

    // The first opening, or roDefaultPosition, places by Position; later openings keep WindowPos
    // unless a relative reopen applies.
    if (!Input.PositionedOnce || Input.ReopenPosition == roDefaultPosition) {
        switch (Input.Position) {
        case dpScreenCenter: {
            result.Pos = centredIn(screen, window);
            // The screen-centred point picks the monitor it lies on, and the window is centred on
            // that monitor instead.
            for (const QRect &monitor : Input.Monitors)
                if (monitor.contains(result.Pos)) {
                    result.Pos = centredIn(monitor, window);
                    break;
                }
            break;
        }
        case dpDesktopCenter: {
            QRect desktop;
            for (const QRect &monitor : Input.Monitors)
                desktop = desktop.united(monitor);
            // With no monitors the union stays null, and the screen is used.
            result.Pos = centredIn(desktop.isNull() ? screen : desktop, window);
            break;
        }
        case dpMainFormCenter:
        case dpOwnerFormCenter:
        case dpActiveFormCenter:
            result.CentredOverForm = Input.CentreForm.has_value();
            if (!Input.CentreForm) {
                result.Pos = screen.topLeft();
            } else {
                const QRect &form = *Input.CentreForm;
                // Centred over the form but never left of or above the screen's origin: a 300-wide
                // form at x 0 with a 500-wide window gives -100, clamped to screen.x().
                result.Pos =
                    QPoint(std::max(form.x() + (form.width() - window.width()) / 2, screen.x()),
                           std::max(form.y() + (form.height() - window.height()) / 2, screen.y()));
            }
            break;
        default: KAV_ASSERT(false, "Unsupported SearchDialogPosition in SetDialogPosition");
        }
        return result;
    }

    if (Input.ReopenPosition == roRelativeLastPosition && isFormPosition(Input.Position) &&
        Input.ReferenceOrigin) {
        // Origin plus saved offset, then pulled back inside the screen. For example, screen height
        // 1080, window 600, origin y 700, offset 300 gives 1000, clamped to 480.
        int top = std::max(Input.ReferenceOrigin->y() + Input.LastTopOffset, screen.y());
        int left = std::max(Input.ReferenceOrigin->x() + Input.LastLeftOffset, screen.x());
        const int lowest = bottomOf(screen) - window.height();
        const int rightmost = rightOf(screen) - window.width();
        if (lowest < top)
            top = std::max(lowest, screen.y());
        if (rightmost < left)
            left = std::max(rightmost, screen.x());
        result.Pos = QPoint(left, top);
    }
    return result;
}

std::optional<QPoint> KavSaveSearchDialogOffset(TKavSearchDialogPosition Position,
                                                TKavSearchDialogReopenPosition ReopenPosition,
                                                QPoint WindowPos,
                                                std::optional<QPoint> ReferenceOrigin)
{
    if (ReopenPosition != TKavSearchDialogReopenPosition::roRelativeLastPosition)
        return std::nullopt;
    KAV_ASSERT(isKnownPosition(Position), "Unsupported SearchDialogPosition in SaveDialogPosition");
    if (!isFormPosition(Position) || !ReferenceOrigin)
        return std::nullopt;
    // A window at (400,300) over a form at (100,100) saves (300,200).
    return WindowPos - *ReferenceOrigin;
}

} // namespace kav
