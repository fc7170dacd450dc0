#include "tests/support/GuiTestHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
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

} // namespace kav::test
