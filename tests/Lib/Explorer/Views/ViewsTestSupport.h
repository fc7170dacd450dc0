#pragma once

// What the view tests share: a controller whose directories have two columns,
// drag objects and drops sent to a view, waiting on a condition and what a
// window shows.

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Explorer/KAV_ExplorerDragObjects.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

namespace kav::test {

// A content controller with the columns "Navn" and "Type".
class TTwoColumnController : public TKavDirectoryContentController
{
public:
    TTwoColumnController()
    {
        GetColumns()->Add(QStringLiteral("Navn"), 120);
        GetColumns()->Add(QStringLiteral("Type"), 80);
    }
};

// An explorer drag of `entries` begun with `buttons`, current in the process.
inline TKavDirectoryObjectDragObject *
explorerDrag(QWidget *source, const QList<TKavDirectoryContentObject *> &entries,
             TShiftState buttons)
{
    auto *d = TKavDragControlObject::Create<TKavDirectoryObjectDragObject>(source, buttons);
    d->AddObjects(entries);
    return d;
}

// Sends a drag move at `pos` of `target` (a viewport); answers whether it was accepted.
inline bool dragMoveTo(QWidget *target, const QPoint &pos, TKavDragControlObject *drag)
{
    std::unique_ptr<QMimeData> mime = KavExplorerDragMimeData(drag);
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::NoButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    return move.isAccepted();
}

// Sends a drop at `pos` of `target` (a viewport), after the drag moved there.
inline void dropOn(QWidget *target, const QPoint &pos, TKavDragControlObject *drag)
{
    dragMoveTo(target, pos, drag);
    std::unique_ptr<QMimeData> mime = KavExplorerDragMimeData(drag);
    QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::NoButton,
                    Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Runs the event loop until `done` holds (at most five seconds).
inline bool waitUntil(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

// What the window shows of a widget: its backing store as painted, pixels
// scrolled along included (a grab of the widget would paint it afresh).
inline QImage shownOnScreen(QWidget *widget)
{
    QWidget *window = widget->window();
    const QImage shown = window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
    return shown.copy(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()));
}

} // namespace kav::test
