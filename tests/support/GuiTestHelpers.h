#pragma once

// Helpers of the offscreen GUI tests (library kav_test_support_ui).

#include <QString>

#include <functional>

class QAbstractItemView;
class QModelIndex;
class QPushButton;
class QWidget;

namespace kav::test {

// Runs `act` on the next modal dialog once it is shown (it polls the event
// loop, so call it before the code that opens the dialog; it gives up after
// about five seconds).
void whenModalShows(std::function<void(QWidget *)> act);

// The push button of `dialog` whose text is `text`, or null.
QPushButton *buttonWithText(QWidget *dialog, const QString &text);

// Picks `text` from the pick list of a cell as the user does: the cell
// focused, Return opens its list, the item chosen. False when the cell opens
// no list or its list lacks the text.
bool pickInCell(QAbstractItemView *view, const QModelIndex &cell, const QString &text);

} // namespace kav::test
