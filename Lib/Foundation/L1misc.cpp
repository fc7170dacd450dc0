/*
 * Wraps small dialog and window chores, and provides a reporter that shows a long step's progress
 * on an optional progress bar and status bar. The reporter keeps its own text apart from what the
 * status bar shows. BeginProgress saves the status bar's current text and puts the reporter's text
 * in its place. EndProgress puts the saved text back and sets the bar to 0, so the two calls must
 * come in pairs. Status text goes to the bar's first direct QLabel child when there is one,
 * otherwise to its transient message. L1StatusReporter hands out one shared instance that starts
 * with no bars.
 */
#include "Lib/Foundation/L1misc.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Platform/KavExceptions.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>

namespace kav {

bool L1Confirm(const QString &msg)
{
    return KavConfirm(msg);
}

int L1ShowInformation(const QString &msg)
{
    ensureDialogPresenter();
    presentDialog(kavDialogRequest(TMsgDlgType::mtInformation, msg));
    // Always answers 1, the code of OK; nothing is read back from the dialog.
    return 1;
}

void L1ShowForm(QWidget *form)
{
    if (!form)
        return;
    form->show();
    // show() alone leaves a minimized window minimized; showNormal brings it back to its normal
    // size.
    if (form->isMinimized())
        form->showNormal();
}

bool L1RectsIntersect(const QRect &a, const QRect &b)
{
    const int aRight = a.x() + a.width();
    const int aBottom = a.y() + a.height();
    const int bRight = b.x() + b.width();
    const int bBottom = b.y() + b.height();
    // Touching edges count as intersecting: for a = (0,0,10,10), aRight is 10, and for b at x 10,
    // aRight < b.x() is 10 < 10, which is false.
    return !(bRight < a.x() || bBottom < a.y() || aRight < b.x() || aBottom < b.y());
}

bool L1SelectDirectoryForEdit(QLineEdit *edit)
{
    KAV_ASSERT(edit, "L1SelectDirectoryForEdit: Edit");
    ensureDialogPresenter();
    const auto presenter = dialogPresenter();
    const auto dir = presenter->selectDirectory(QStringLiteral("Velg mappe"), edit->text());
    // An empty answer means the user cancelled; the edit then keeps its text.
    if (!dir)
        return false;
    edit->setText(*dir);
    return true;
}

// ---------------------------------------------------------------- status reporter

namespace {

// The first panel of a status bar: the first label placed on it.
QLabel *firstPanel(QStatusBar *bar)
{
    // Only direct children count, so a label nested inside another widget on the bar is never the
    // panel.
    const auto labels = bar->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    return labels.isEmpty() ? nullptr : labels.front();
}

} // namespace

TL1ProgressBarStatusReporter::TL1ProgressBarStatusReporter(QProgressBar *progressBar,
                                                           QStatusBar *statusBar)
    : m_progressBar(progressBar), m_statusBar(statusBar)
{}

void TL1ProgressBarStatusReporter::SetProgressBar(QProgressBar *bar)
{
    m_progressBar = bar;
}

void TL1ProgressBarStatusReporter::SetStatusBar(QStatusBar *bar)
{
    m_statusBar = bar;
}

void TL1ProgressBarStatusReporter::SetPosition(int value)
{
    if (m_progressBar)
        m_progressBar->setValue(value);
}

int TL1ProgressBarStatusReporter::GetPosition() const
{
    // Answers 0 when no bar is attached or the attached bar has been destroyed, since the QPointer
    // then reads as null.
    return m_progressBar ? m_progressBar->value() : 0;
}

void TL1ProgressBarStatusReporter::BeginProgress(int count)
{
    if (m_progressBar)
        m_progressBar->setMaximum(count - 1);
    m_savedStatusText = GetStatusText();
    SetStatusText(m_text);
}

void TL1ProgressBarStatusReporter::EndProgress()
{
    SetStatusText(m_savedStatusText);
    SetPosition(0);
}

QString TL1ProgressBarStatusReporter::GetStatusText() const
{
    if (!m_statusBar)
        return QString();
    if (QLabel *panel = firstPanel(m_statusBar))
        return panel->text();
    return m_statusBar->currentMessage();
}

void TL1ProgressBarStatusReporter::SetStatusText(const QString &s)
{
    if (!m_statusBar)
        return;
    if (QLabel *panel = firstPanel(m_statusBar)) {
        panel->setText(s);
        // repaint paints at once instead of waiting for the event loop, so the text shows even
        // while a long step keeps the loop busy.
        panel->repaint();
    } else {
        m_statusBar->showMessage(s);
        m_statusBar->repaint();
    }
}

TL1ProgressBarStatusReporter &L1StatusReporter()
{
    // Built on the first call and shared by every caller until the program ends.
    static TL1ProgressBarStatusReporter reporter;
    return reporter;
}

} // namespace kav
