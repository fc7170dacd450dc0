#include "Lib/Services/KavSessionMonitorUi.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Services/KavBlockedSessionQuestion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSet>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace kav {

namespace {

// Made and dropped on the GUI thread only.
std::shared_ptr<KavBlockedSessionQuestion> theQuestion;

// Stands while the question is shown from inside a statement's wait, when
// the rest of the program is in the middle of something on the waiting
// session. Windows made after it (the question's box) get every event;
// painting and window housekeeping reach the others, so they do not freeze on
// the screen; user input to the others is dropped, as a modal box does
// anyway; and their timers are held: a timer whose event was not handled
// fires again at its next interval, so that work (a timer's statement, a
// view's fetchMore) runs once the question has gone. Held timers come round
// at most every 10 ms, so one due at once does not keep the loop spinning.
// Queued calls pass: Qt cannot hold one back without losing it; one that uses
// the waiting session gets the session's own error.
class WaitLoopFilter : public QObject
{
public:
    WaitLoopFilter()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            m_before.insert(w);
    }

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (!heldType(event->type()) || belongsToQuestion(receiver))
            return false;
        if (event->type() == QEvent::Timer)
            throttle();
        return true;
    }

private:
    static bool heldType(QEvent::Type type)
    {
        switch (type) {
        case QEvent::Timer:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop: return true;
        default: return false;
        }
    }

    bool belongsToQuestion(QObject *receiver) const
    {
        if (auto *window = qobject_cast<QWindow *>(receiver)) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->windowHandle() == window)
                    return !m_before.contains(w);
            return false;
        }
        for (QObject *o = receiver; o; o = o->parent())
            if (o->isWidgetType())
                return !m_before.contains(static_cast<QWidget *>(o)->window());
        return false;
    }

    // A held timer that is due at once (interval 0) is due again at once:
    // without a pause the question's loop would spin.
    void throttle()
    {
        constexpr qint64 gapMs = 10;
        if (m_lastHeld.isValid() && m_lastHeld.elapsed() < gapMs)
            QThread::msleep(gapMs - m_lastHeld.elapsed());
        m_lastHeld.start();
    }

    QSet<QWidget *> m_before;
    QElapsedTimer m_lastHeld;
};

} // namespace

TKavDoaSessionMonitor &KavStartSessionMonitorWithQuestion(KavSessionMonitorOptions options)
{
    ensureDialogPresenter();
    theQuestion = KavBlockedSessionQuestion::install();
    theQuestion->setWaitLoopFilter([] { return std::make_unique<WaitLoopFilter>(); });
    return KavStartSessionMonitor(std::move(options), theQuestion);
}

void KavStopSessionMonitorWithQuestion()
{
    KavStopSessionMonitor();
    if (theQuestion) {
        theQuestion->uninstall();
        theQuestion.reset();
    }
}

} // namespace kav
