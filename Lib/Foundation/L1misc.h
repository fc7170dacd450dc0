#pragma once

// Small dialog, form and status-bar helpers of the general library.

#include <QPointer>
#include <QRect>
#include <QString>

class QLineEdit;
class QProgressBar;
class QStatusBar;
class QWidget;

namespace kav {

// Yes/No/Cancel question: Yes true, No false; Cancel raises the silent abort.
bool L1Confirm(const QString &msg);
// An information box with OK; answers the button code of OK (1).
int L1ShowInformation(const QString &msg);
// Shows the form, restoring it to normal when it is minimized.
void L1ShowForm(QWidget *form);
// True unless b lies wholly left of, above, right of or below a; rectangles
// that only touch intersect (right and bottom are x + width and y + height).
bool L1RectsIntersect(const QRect &a, const QRect &b);
// Lets the user pick a folder starting at the edit's text; on OK writes it
// into the edit and answers true.
bool L1SelectDirectoryForEdit(QLineEdit *edit);

// Reports the progress of a long step; this base does nothing.
class TL1StatusReporter
{
public:
    virtual ~TL1StatusReporter() = default;
    virtual void SetPosition(int value) { Q_UNUSED(value); }
    virtual int GetPosition() const { return 0; }
    virtual void SetText(const QString &s) { Q_UNUSED(s); }
    virtual QString GetText() const { return QString(); }
    virtual void BeginProgress(int count) { Q_UNUSED(count); }
    virtual void EndProgress() {}
};

class TL1AbstractProgressBarStatusReporter : public TL1StatusReporter
{
public:
    virtual QString GetStatusText() const { return QString(); }
    virtual void SetStatusText(const QString &s) { Q_UNUSED(s); }
};

// Reports on a progress bar and a status bar, either of which may be absent.
// The status text is the status bar's first panel (its first label) or, when
// it has none, its message.
class TL1ProgressBarStatusReporter : public TL1AbstractProgressBarStatusReporter
{
public:
    explicit TL1ProgressBarStatusReporter(QProgressBar *progressBar = nullptr,
                                          QStatusBar *statusBar = nullptr);

    void SetPosition(int value) override;
    int GetPosition() const override;
    void SetText(const QString &s) override { m_text = s; }
    QString GetText() const override { return m_text; }
    // Bar maximum := count - 1; the status text is saved and the reporter's
    // own text shown in its place.
    void BeginProgress(int count) override;
    // The saved status text comes back; position 0.
    void EndProgress() override;
    QString GetStatusText() const override;
    // Shows the text and paints it at once.
    void SetStatusText(const QString &s) override;

    void SetProgressBar(QProgressBar *bar);
    void SetStatusBar(QStatusBar *bar);

private:
    QPointer<QProgressBar> m_progressBar;
    QPointer<QStatusBar> m_statusBar;
    QString m_savedStatusText;
    QString m_text;
};

// The program's reporter; it has no bars until someone attaches them.
TL1ProgressBarStatusReporter &L1StatusReporter();

} // namespace kav
