#include "tests/support/GuiTestHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>

namespace kav::test {

namespace {

// One poll; each schedules a copy of itself, so nothing refers back to itself
// and nothing is left over once the dialog came or the tries ran out.
struct NextModalPoll
{
    std::function<void(QWidget *)> act;
    int triesLeft = 500;

    void operator()() const
    {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            act(modal);
            return;
        }
        if (triesLeft > 0)
            QTimer::singleShot(10, NextModalPoll{act, triesLeft - 1});
    }
};

} // namespace

void whenModalShows(std::function<void(QWidget *)> act)
{
    QTimer::singleShot(10, NextModalPoll{std::move(act)});
}

QPushButton *buttonWithText(QWidget *dialog, const QString &text)
{
    for (auto *button : dialog->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

bool pickInCell(QAbstractItemView *view, const QModelIndex &cell, const QString &text)
{
    view->setFocus();
    view->setCurrentIndex(cell);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QComboBox *list = nullptr;
    for (QComboBox *box : view->viewport()->findChildren<QComboBox *>())
        if (box->isVisibleTo(view))
            list = box;
    const int item = list ? list->findText(text) : -1;
    if (item < 0)
        return false;
    list->setCurrentIndex(item);
    emit list->activated(item);
    return true;
}

PaintCount::PaintCount(QWidget *widget, std::optional<QPoint> at, std::function<bool()> counted)
    : m_widget(widget), m_at(at), m_counted(std::move(counted))
{
    widget->installEventFilter(this);
}

PaintCount::~PaintCount()
{
    if (m_widget)
        m_widget->removeEventFilter(this);
}

bool PaintCount::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        ++all;
        if (m_at && static_cast<QPaintEvent *>(event)->region().contains(*m_at))
            ++reaching;
        if (m_counted && m_counted())
            ++chosen;
    }
    return false;
}

namespace {

// Sees whether anything in the program was painted.
class AnyPaint : public QObject
{
public:
    AnyPaint() { qApp->installEventFilter(this); }
    ~AnyPaint() override { qApp->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

bool paintsSettle()
{
    // A pass may only run a timer that asks for the paint of the next one:
    // at rest when three passes in a row paint nothing.
    AnyPaint paint;
    for (int pass = 0, quiet = 0; pass < 100; ++pass) {
        paint.painted = false;
        QApplication::processEvents();
        quiet = paint.painted ? 0 : quiet + 1;
        if (quiet == 3)
            return true;
    }
    return false;
}

} // namespace kav::test
