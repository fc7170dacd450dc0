#include "Lib/Services/KAV_ProgressDialog.h"

#include "Lib/Services/KavWorker.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <vector>

namespace kav {

namespace {

QWidget *mainFormWidget()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    return nullptr;
}

void centreOnMainForm(QWidget *window)
{
    QRect area;
    if (QWidget *main = mainFormWidget())
        area = main->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

// The letter after the first single "&" of a caption, as a key code (0 when none).
int hotKeyOf(const QString &caption)
{
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != QLatin1Char('&'))
            continue;
        if (caption.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption.at(i + 1).toUpper().unicode();
    }
    return 0;
}

// While the loop looks at its cancel, only the progress window's own events
// pass: input to other windows and their painting wait (copied, and queued
// again afterwards in their order), and their timers tick later. The
// window system's events must still be fetched, and that is done by the
// event dispatcher, which also sends everything posted: hence this filter.
class CancelCheckGate : public QObject
{
public:
    explicit CancelCheckGate(QWidget *window) : m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~CancelCheckGate() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        for (Deferred &d : m_deferred)
            if (d.receiver)
                QCoreApplication::postEvent(d.receiver, d.event.release());
    }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (ownEvent(receiver))
            return false;
        if (event->type() == QEvent::Timer)
            return true; // a timer ticks again; nothing is lost
        // Input and paint requests are the kinds that can be copied exactly
        // (input events copy themselves; a paint request is a plain QEvent).
        const bool paintRequest =
            event->type() == QEvent::UpdateRequest && typeid(*event) == typeid(QEvent);
        if (event->isInputEvent() || paintRequest) {
            m_deferred.push_back(
                {QPointer<QObject>(receiver), std::unique_ptr<QEvent>(event->clone())});
            return true;
        }
        return false;
    }

private:
    struct Deferred
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    bool ownEvent(QObject *receiver) const
    {
        if (receiver->isWidgetType()) {
            auto *w = static_cast<QWidget *>(receiver);
            return w == m_window || m_window->isAncestorOf(w);
        }
        if (receiver->isWindowType())
            return receiver == m_window->windowHandle();
        return false;
    }

    QWidget *m_window;
    std::vector<Deferred> m_deferred;
};

} // namespace

TKavProgressDialog::TKavProgressDialog(QObject *owner) : QObject(owner)
{
    // The window belongs to this object (deleted in the destructor), so a
    // failure while building it leaves nothing behind and reaches the caller.
    KAV_ASSERT(qobject_cast<QApplication *>(QCoreApplication::instance()) &&
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               "TKavProgressDialog: windows are built on the GUI thread only");
    auto window = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    window->setWindowModality(Qt::ApplicationModal);
    window->resize(400, window->height());

    m_messageLabel = new QLabel(window.get());
    m_messageLabel->setWordWrap(false);
    m_progressBar = new QProgressBar(window.get());
    m_progressBar->setOrientation(Qt::Horizontal);
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_cancelButton = new QPushButton(QStringLiteral("&Cancel"), window.get());
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &TKavProgressDialog::cancelClicked);

    window->installEventFilter(this);
    m_cancelButton->installEventFilter(this);
    m_window = window.release();
    layoutParts();
    centreOnMainForm(m_window);
}

TKavProgressDialog::~TKavProgressDialog()
{
    delete m_window;
}

void TKavProgressDialog::layoutParts()
{
    const int clientWidth = m_window->width();
    const int labelHeight = std::max(13, m_messageLabel->fontMetrics().height());
    m_messageLabel->setGeometry(10, 10, clientWidth - 20, labelHeight);
    const int barTop = m_messageLabel->y() + m_messageLabel->height() + 10;
    m_progressBar->setGeometry(10, barTop, clientWidth - 20, m_progressBar->sizeHint().height());
    const int barBottom = m_progressBar->y() + m_progressBar->height();

    const int textWidth = m_cancelButton->fontMetrics().horizontalAdvance(
        QString(m_cancelButton->text()).remove(QLatin1Char('&')));
    const int buttonWidth = std::max(75, textWidth + 10);
    const int buttonHeight = std::max(25, m_cancelButton->sizeHint().height());
    m_cancelButton->setGeometry((clientWidth - buttonWidth) / 2, barBottom + 20, buttonWidth,
                                buttonHeight);

    const int clientHeight = m_cancelButton->isVisibleTo(m_window)
                                 ? m_cancelButton->y() + m_cancelButton->height() + 20
                                 : barBottom + 20;
    if (m_window->height() != clientHeight)
        m_window->setFixedHeight(clientHeight);
}

bool TKavProgressDialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
        if (watched == m_window)
            layoutParts();
        break;
    case QEvent::Close:
        // The loop decides when the window goes; the user cancels with the button.
        if (watched == m_window && event->spontaneous()) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        if (!m_cancelButton->isVisible() || !m_cancelButton->isEnabled())
            break;
        const auto *key = static_cast<QKeyEvent *>(event);
        const int hotKey = hotKeyOf(m_cancelButton->text());
        const bool plain = !(key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter || (plain && hotKey != 0 && key->key() == hotKey)) {
            if (!key->isAutoRepeat())
                cancelClicked();
            return true;
        }
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

void TKavProgressDialog::cancelClicked()
{
    if (!m_onCancel)
        return;
    // Never let an exception cross the event loop: keep it for the loop's
    // code, which gets it from the property access that is under way.
    try {
        m_onCancel(this);
    } catch (...) {
        if (!m_pendingError)
            m_pendingError = std::current_exception();
    }
}

void TKavProgressDialog::checkCancel()
{
    if (!m_checking && m_window && m_window->isVisible() && m_cancelButton->isVisible()) {
        m_checking = true;
        {
            // Only what the cancel needs: the window's own input and paint.
            // The workers' results wait for the event loop, and so do timers
            // and sockets.
            KavHoldDeliveries holdResults;
            CancelCheckGate gate(m_window);
            QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers |
                                            QEventLoop::X11ExcludeTimers);
        }
        m_checking = false;
    }
    if (m_pendingError) {
        std::exception_ptr error = m_pendingError;
        m_pendingError = nullptr;
        std::rethrow_exception(error);
    }
}

int TKavProgressDialog::Position()
{
    checkCancel();
    return m_progressBar->value();
}
void TKavProgressDialog::SetPosition(int value)
{
    checkCancel();
    // The bar keeps a position outside its range at the nearest end.
    m_progressBar->setValue(std::clamp(value, m_progressBar->minimum(), m_progressBar->maximum()));
}
int TKavProgressDialog::Min()
{
    checkCancel();
    return m_progressBar->minimum();
}
void TKavProgressDialog::SetMin(int value)
{
    checkCancel();
    m_progressBar->setMinimum(value);
}
int TKavProgressDialog::Max()
{
    checkCancel();
    return m_progressBar->maximum();
}
void TKavProgressDialog::SetMax(int value)
{
    checkCancel();
    m_progressBar->setMaximum(value);
}
bool TKavProgressDialog::Smooth()
{
    checkCancel();
    return m_smooth;
}
void TKavProgressDialog::SetSmooth(bool value)
{
    checkCancel();
    m_smooth = value;
}
int TKavProgressDialog::Step()
{
    checkCancel();
    return m_step;
}
void TKavProgressDialog::SetStep(int value)
{
    checkCancel();
    m_step = value;
}
QString TKavProgressDialog::Caption()
{
    checkCancel();
    return m_window->windowTitle();
}
void TKavProgressDialog::SetCaption(const QString &value)
{
    checkCancel();
    m_window->setWindowTitle(value);
}
QString TKavProgressDialog::Message()
{
    checkCancel();
    return m_messageLabel->text();
}

void TKavProgressDialog::SetMessage(const QString &value)
{
    checkCancel();
    m_messageLabel->setText(value);
    m_messageLabel->repaint();
}

int TKavProgressDialog::Width()
{
    checkCancel();
    return m_window->width();
}
void TKavProgressDialog::SetWidth(int value)
{
    checkCancel();
    m_window->resize(value, m_window->height());
}
bool TKavProgressDialog::Visible()
{
    checkCancel();
    return m_window->isVisible();
}

void TKavProgressDialog::SetVisible(bool value)
{
    checkCancel();
    m_window->setVisible(value);
    m_messageLabel->setVisible(value);
    if (value)
        m_window->repaint();
    if (!value && QWidget::mouseGrabber() && m_window->isAncestorOf(QWidget::mouseGrabber()))
        QWidget::mouseGrabber()->releaseMouse();
}

bool TKavProgressDialog::CancelEnabled() const
{
    return m_cancelButton->isVisibleTo(m_window) && m_cancelButton->isEnabled();
}

void TKavProgressDialog::SetCancelEnabled(bool value)
{
    m_cancelButton->setVisible(value);
    m_cancelButton->setEnabled(value);
    layoutParts();
}

QString TKavProgressDialog::CancelCaption()
{
    checkCancel();
    return m_cancelButton->text();
}

void TKavProgressDialog::SetCancelCaption(const QString &value)
{
    checkCancel();
    m_cancelButton->setText(value);
    layoutParts();
}

void TKavProgressDialog::StepBy(int delta)
{
    checkCancel();
    m_progressBar->setValue(std::clamp(m_progressBar->value() + delta, m_progressBar->minimum(),
                                       m_progressBar->maximum()));
}

} // namespace kav
