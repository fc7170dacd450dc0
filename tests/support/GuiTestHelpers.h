#pragma once

// Helpers of the offscreen GUI tests (library kav_test_support_ui).

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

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

// Counts the paint events a widget receives from its making on: all of them,
// those whose region reaches the point `at` (in the widget), and those for
// which `counted` (asked at the paint) answers true.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget, std::optional<QPoint> at = std::nullopt,
                        std::function<bool()> counted = {});
    ~PaintCount() override;

    int all = 0;
    int reaching = 0; // whose region reaches `at`
    int chosen = 0;   // for which `counted` answered true

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_widget;
    std::optional<QPoint> m_at;
    std::function<bool()> m_counted;
};

// Runs the event loop until its passes paint nothing in the whole program:
// what the last changes left to paint (and to lay out first) has been
// painted. False when it does not come to rest within 100 passes.
bool paintsSettle();

} // namespace kav::test
