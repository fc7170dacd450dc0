#pragma once

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Services/KAV_DOABackgroundThread.h"
#include "Platform/PgSession.h"

#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;

namespace kav {

class KavPipeListener;

// The window of a background job: the job's caption and state in the window
// title, its description, a status text, a percentage and log lines that the
// server sends on the job's pipe while the job runs, and a stop button. An
// MDI child when the main window has an MDI area, otherwise a window of its
// own. It frees itself (with the job's session) when closed, which it
// refuses while the job runs.
class TKavDOADBBackgroundThreadWindow : public QWidget, public IKavCloseQuery
{
    Q_OBJECT
public:
    // Makes the job's session first (errors pass to the caller and no window
    // is shown), then builds and shows the window and starts the job.
    static TKavDOADBBackgroundThreadWindow *Create(std::shared_ptr<IKavDBBackgroundThread> job,
                                                   IKavDBServices &caller);
    ~TKavDOADBBackgroundThreadWindow() override;

    // The widget that is shown: this window, or the MDI sub-window around it.
    QWidget *frame() const;

    // Handles one pipe message: (kind, value) pairs.
    void HandleMessage(const QVariant &message);
    // The stop button's action: asks, and stops the job on "&Stopp".
    void StopClicked();
    // No while the job runs (and says so).
    bool CloseQuery() override;

    // The parts, for tests.
    QLabel *DescriptionLabel() const { return m_descriptionLabel; }
    QLabel *StatusLabel() const { return m_statusLabel; }
    QProgressBar *ProgressBar() const { return m_progressBar; }
    QPlainTextEdit *LogMemo() const { return m_logMemo; }
    QToolButton *StopButton() const { return m_stopButton; }
    TKavDBInternalBackgroundThread *Thread() const { return m_thread; }
    KavPipeListener *PipeListener() const { return m_pipeListener; }
    std::shared_ptr<TKavDOADBBackgroundThreadArgument> Argument() const { return m_argument; }

signals:
    // The job has ended (stopped, failed or done); the window stays open.
    void jobEnded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TKavDOADBBackgroundThreadWindow(std::shared_ptr<IKavDBBackgroundThread> job,
                                    std::shared_ptr<TKavDOADBBackgroundThreadArgument> argument,
                                    const LogonData &listenerLogon);
    void setState(const QString &state);
    void jobFinished();
    void addLogLine(const QString &line);

    std::shared_ptr<IKavDBBackgroundThread> m_job;
    std::shared_ptr<TKavDOADBBackgroundThreadArgument> m_argument;
    QPointer<TKavDBInternalBackgroundThread> m_thread;
    KavPipeListener *m_pipeListener = nullptr;
    QString m_caption;
    QLabel *m_descriptionLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPlainTextEdit *m_logMemo = nullptr;
    QToolButton *m_stopButton = nullptr;
    QWidget *m_bottomBar = nullptr;
    QPointer<QWidget> m_subWindow;
    bool m_stoppedByUser = false;
    bool m_failed = false;
};

// Makes StartBackgroundJob / StartBackgroundSQL of the database services
// open job windows (called once by the application at start-up).
void KavInstallBackgroundJobWindows();

} // namespace kav
