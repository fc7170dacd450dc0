#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kav {

// A progress window for long loops that run on the main thread: a message, a
// bar and a cancel button, stay-on-top, driven entirely by the loop's code.
// Because the loop does not return to the event loop, every property read or
// write (except CancelEnabled) and StepBy first lets the window take the
// user's pending clicks and keys; a click on the cancel button, Escape or
// Enter, or the button's mnemonic key calls OnCancel. While shown with its
// cancel button the window is application-modal, so only it takes input.
// Nothing else runs inside the loop: input to other windows, their painting,
// timers, sockets and the results the services' workers hand back
// (KavPostTo) wait until the loop returns to the event loop. (Queued calls
// that Qt itself posts are not held: the window system's input cannot be
// fetched without sending them.)
//
// When OnCancel throws (typically the silent abort), the exception leaves
// the property access that noticed the click, never the event loop.
class TKavProgressDialog : public QObject
{
    Q_OBJECT
public:
    using CancelEvent = std::function<void(TKavProgressDialog *sender)>;

    explicit TKavProgressDialog(QObject *owner = nullptr);
    ~TKavProgressDialog() override;

    int Position();
    void SetPosition(int value);
    int Min();
    void SetMin(int value);
    int Max();
    void SetMax(int value);
    bool Smooth();
    void SetSmooth(bool value);
    int Step();
    void SetStep(int value);
    QString Caption();
    void SetCaption(const QString &value);
    QString Message();
    void SetMessage(const QString &value);
    int Width();
    void SetWidth(int value);
    bool Visible();
    void SetVisible(bool value);
    int DelayVisability() const { return m_delayVisability; }
    void SetDelayVisability(int value) { m_delayVisability = value; }
    bool CancelEnabled() const;
    void SetCancelEnabled(bool value);
    QString CancelCaption();
    void SetCancelCaption(const QString &value);
    const CancelEvent &OnCancel() const { return m_onCancel; }
    void SetOnCancel(CancelEvent handler) { m_onCancel = std::move(handler); }

    // Advances the bar by Delta.
    void StepBy(int delta);

    // The parts, for the owner's tests and for placing the window.
    QDialog *window() const { return m_window; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QPushButton *cancelButton() const { return m_cancelButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkCancel();
    void cancelClicked();
    void layoutParts();

    QDialog *m_window = nullptr; // owned; a top-level window has no parent
    QLabel *m_messageLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_cancelButton = nullptr;
    CancelEvent m_onCancel;
    std::exception_ptr m_pendingError;
    int m_delayVisability = 0;
    int m_step = 10;
    bool m_smooth = false;
    bool m_checking = false;
};

} // namespace kav
