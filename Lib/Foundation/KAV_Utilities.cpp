/*
 * Tells a drag from a click after a mouse press, and loads a bitmap from hex text. DragDetectPlus
 * grabs the mouse, installs an application-wide event filter and runs a nested event loop. The
 * loop ends when the pointer leaves a small square around the press point, which counts as a drag,
 * or when a release, ungrab, deactivation or quit ends it as no drag. LoadBitmapFromHexText turns
 * pairs of hex digits into bytes and decodes them as a BMP image into the caller's image.
 */
#include "Lib/Foundation/KAV_Utilities.h"

#include "Lib/Foundation/L1basis.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace kav {

namespace {

// Watches every event while the mouse is held and decides the drag.
class DragDetector : public QObject
{
public:
    DragDetector(QWidget *window, const QRect &rect, QEventLoop &loop)
        : m_window(window), m_rect(rect), m_loop(loop)
    {}

    bool dragged = false;

protected:
    // Installed on the application, the filter sees events for every object. Moves and releases
    // count only when addressed to the window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            if (!isOurs(watched))
                return false;
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_rect.contains(mouse->globalPosition().toPoint()))
                decide(true);
            // Swallowing small moves keeps the window from reacting to jitter before the decision.
            return true; // moves inside the rectangle are taken, not delivered
        }
        case QEvent::MouseButtonRelease: {
            const auto button = static_cast<QMouseEvent *>(event)->button();
            // Only left and right releases end the wait; other buttons are ignored.
            if (isOurs(watched) && (button == Qt::LeftButton || button == Qt::RightButton))
                decide(false); // the release itself is delivered
            return false;
        }
        // These events end the wait as no drag, so the nested loop cannot hang once the grab or
        // focus is lost.
        case QEvent::UngrabMouse:
        case QEvent::WindowDeactivate:
        case QEvent::Quit:
            if (watched == m_window || watched == QCoreApplication::instance())
                decide(false);
            return false;
        default: return false;
        }
    }

private:
    bool isOurs(QObject *watched) const { return watched == m_window; }
    // Exiting makes loop.exec() return; the result is read from dragged afterwards.
    void decide(bool drag)
    {
        dragged = drag;
        m_loop.exit();
    }

    QWidget *m_window;
    QRect m_rect;
    QEventLoop &m_loop;
};

} // namespace

bool DragDetectPlus(QWidget *window, QPoint point)
{
    if (!window)
        return false;
    // With a distance of 4 and a press at global (100, 100), the square spans 96 to 104. A move to
    // x = 105 is therefore a drag.
    const QPoint global = window->mapToGlobal(point);
    const int distance = QApplication::startDragDistance();
    const QRect rect(global.x() - distance, global.y() - distance, 2 * distance + 1,
                     2 * distance + 1);

    QPointer<QWidget> guard(window);
    QEventLoop loop;
    DragDetector detector(window, rect, loop);
    // If the window is destroyed, the loop also quits, and guard turns null so the result is
    // false.
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The grab only happens when no other widget holds it, so moves outside the window still reach
    // it. Cleanup releases it only if the window still has it.
    const bool grab = window->isVisible() && !QWidget::mouseGrabber();
    if (grab)
        window->grabMouse();
    L1Trace(L1TraceKind::Print, QStringLiteral("DragDetectPlus start"));
    qApp->installEventFilter(&detector);
    // Runs on every exit from the function, including an exception thrown through the loop.
    struct Cleanup
    {
        QPointer<QWidget> &window;
        DragDetector &detector;
        bool grab;
        ~Cleanup()
        {
            qApp->removeEventFilter(&detector);
            if (grab && window && QWidget::mouseGrabber() == window)
                window->releaseMouse();
            L1Trace(L1TraceKind::Print, QStringLiteral("DragDetectPlus end"));
        }
    } cleanup{guard, detector, grab};
    loop.exec();
    return guard && detector.dragged;
}

void LoadBitmapFromHexText(const QString &hexText, QImage *bitmap)
{
    KAV_ASSERT(bitmap, "LoadBitmapFromHexText: Bitmap");
    L1Trace(L1TraceKind::Print, hexText);
    // For odd-length text the last character is ignored. Empty text yields no bytes, and the load
    // below then fails.
    const qsizetype count = hexText.size() / 2;
    QByteArray bytes;
    bytes.reserve(count);
    const auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < count; ++i) {
        const int high = digit(hexText[2 * i]);
        const int low = digit(hexText[2 * i + 1]);
        if (high < 0 || low < 0)
            throw EKavError(
                QStringLiteral("'$%1' is not a valid integer value").arg(hexText.mid(2 * i, 2)));
        // For example, "1F" gives 1 * 16 + 15 = 31.
        bytes.append(char(high * 16 + low));
    }
    QImage image;
    // The caller's image is assigned only after a successful load, so it keeps its old content on
    // any error.
    if (!image.loadFromData(bytes, "BMP"))
        throw EKavError(QStringLiteral("Bitmap image is not valid"));
    *bitmap = image;
}

} // namespace kav
