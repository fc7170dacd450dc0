/*
 * Builds and runs a window for one database background job. Create makes the job's argument and
 * listener logon from the caller. The constructor lays out the description, stop button, progress
 * bar and status label, places the window, then starts a pipe listener and the worker thread. Pipe
 * messages are lists of (kind, value) pairs that HandleMessage turns into status text, progress
 * and log lines. When the worker finishes, jobFinished sets the final title, drops the thread and
 * disables stopping, after which CloseQuery lets the window close. KavInstallBackgroundJobWindows
 * points the services' start hooks at Create.
 */
#include "Lib/Services/KAV_DOABackgroundThreadWindow.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Utilities.h"
#include "Lib/Services/KAV_BackgroundThread.h"
#include "Lib/Services/KavPipeListener.h"
#include "Lib/Services/KavThreadMessages.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDebug>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QToolButton>

#include <cmath>

namespace kav {

namespace {

// The stop glyph: a 14 by 14 pixel, 16-colour bitmap file as hexadecimal text.
const char *const kStopGlyph =
    "424DE60000000000000076000000280000000E0000000E0000000100040000000000700000000000000000000000"
    "100000000000000000000000000080000080000000808000800000008000800080800000C0C0C000808080000000"
    "FF0000FF000000FFFF00FF000000FF00FF00FFFF0000FFFFFF007777777777777700777777777777770077777777"
    "7777770077711111111777007771999999177700777199999917770077719999991777007771999999177700777"
    "1999999177700777199999917770077711111111777007777777777777700777777777777770077777777777777"
    "00";

// Prefers the active window when it is a QMainWindow. Otherwise it takes the first visible main
// window among the top-level widgets, or null when there is none.
QMainWindow *mainForm()
{
    if (auto *main = qobject_cast<QMainWindow *>(QApplication::activeWindow()))
        return main;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<QMainWindow *>(w); main && main->isVisible())
            return main;
    return nullptr;
}

// Looks for the MDI area first as the central widget, then anywhere among the main window's
// descendants; a null main window gives null.
QMdiArea *mdiAreaOf(QMainWindow *main)
{
    if (!main)
        return nullptr;
    if (auto *area = qobject_cast<QMdiArea *>(main->centralWidget()))
        return area;
    return main->findChild<QMdiArea *>();
}

// State texts that setState puts before the caption in the window title.
const QString kStarting = QStringLiteral("Starter");
const QString kActive = QStringLiteral("Aktiv");
const QString kDone = QStringLiteral("Ferdig");
const QString kStopped = QStringLiteral("Avbrutt");
const QString kFailed = QStringLiteral("Feilet");

} // namespace

// The argument is built from the caller before any widget exists. The listener gets a copy of the
// caller's username, password and database. The window has no parent and is deleted when it is
// closed, so the pointer returned here does not stay valid.
TKavDOADBBackgroundThreadWindow *
TKavDOADBBackgroundThreadWindow::Create(std::shared_ptr<IKavDBBackgroundThread> job,
                                        IKavDBServices &caller)
{
    KAV_ASSERT(job, "TKavDOADBBackgroundThreadWindow.Create: Job is nil");
    auto argument = std::make_shared<TKavDOADBBackgroundThreadArgument>(caller);
    const LogonData listenerLogon{caller.GetUsername(), caller.GetPassword(), caller.GetDatabase()};
    return new TKavDOADBBackgroundThreadWindow(std::move(job), std::move(argument), listenerLogon);
}

TKavDOADBBackgroundThreadWindow::TKavDOADBBackgroundThreadWindow(
    std::shared_ptr<IKavDBBackgroundThread> job,
    std::shared_ptr<TKavDOADBBackgroundThreadArgument> argument, const LogonData &listenerLogon)
    : QWidget(nullptr), m_job(std::move(job)), m_argument(std::move(argument))
{
    m_caption = m_job->GetCaption();
    // The worker is a child of this window and shares the job and argument with it. m_thread is a
    // QPointer, so it reads null once the worker has been deleted.
    auto *thread = new TKavDBInternalBackgroundThread(m_job, m_argument, this);
    m_thread = thread;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QString description = m_job->GetDescription();
    // Without a description, a stretch keeps the bottom bar at the bottom. addLogLine removes that
    // stretch when the log appears.
    if (!description.isEmpty()) {
        m_descriptionLabel = new QLabel(description, this);
        m_descriptionLabel->setAlignment(Qt::AlignCenter);
        m_descriptionLabel->setWordWrap(true);
        QFont bold = m_descriptionLabel->font();
        bold.setBold(true);
        m_descriptionLabel->setFont(bold);
        layout->addWidget(m_descriptionLabel, 1);
    } else {
        layout->addStretch(1);
    }

    m_bottomBar = new QWidget(this);
    // The bar is as high as the 19-pixel stop button it holds.
    m_bottomBar->setFixedHeight(19);
    auto *bar = new QHBoxLayout(m_bottomBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_stopButton = new QToolButton(m_bottomBar);
    m_stopButton->setAutoRaise(true);
    m_stopButton->setFixedSize(19, 19);
    QImage glyph;
    LoadBitmapFromHexText(QString::fromLatin1(kStopGlyph), &glyph);
    m_stopButton->setIcon(QPixmap::fromImage(glyph));
    m_stopButton->setIconSize(QSize(14, 14));
    m_stopButton->setToolTip(QStringLiteral("Avbryt"));
    m_stopButton->setStatusTip(QStringLiteral("Avbryt den aktive operasjonen"));
    connect(m_stopButton, &QToolButton::clicked, this,
            &TKavDOADBBackgroundThreadWindow::StopClicked);
    bar->addWidget(m_stopButton);

    auto *progressPanel = new QWidget(m_bottomBar);
    progressPanel->setFixedWidth(150);
    auto *progressLayout = new QHBoxLayout(progressPanel);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    m_progressBar = new QProgressBar(progressPanel);
    m_progressBar->setOrientation(Qt::Horizontal);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    progressLayout->addWidget(m_progressBar);
    bar->addWidget(progressPanel);

    auto *statusPanel = new QFrame(m_bottomBar);
    statusPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *statusLayout = new QHBoxLayout(statusPanel);
    statusLayout->setContentsMargins(2, 0, 2, 0);
    m_statusLabel = new QLabel(statusPanel);
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_statusLabel->setWordWrap(false);
    // The Ignored horizontal policy lets a long status text be clipped instead of widening the
    // window.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLayout->addWidget(m_statusLabel);
    bar->addWidget(statusPanel, 1);
    layout->addWidget(m_bottomBar);

    // The title shows the starting state until the worker has been started, then the active state.
    setState(kStarting);

    // In an MDI area, delete-on-close goes on the sub-window, which frees this window as its
    // child. Otherwise this widget becomes a top-level window centred on the main window, or on
    // the primary screen's available area.
    QMdiArea *area = mdiAreaOf(mainForm());
    if (area) {
        QMdiSubWindow *sub = area->addSubWindow(this);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(420, 150);
        m_subWindow = sub;
        sub->showNormal();
    } else {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowFlag(Qt::Window);
        resize(420, 150);
        QRect around;
        if (QMainWindow *main = mainForm())
            around = main->frameGeometry();
        else if (QScreen *screen = QGuiApplication::primaryScreen())
            around = screen->availableGeometry();
        if (around.isValid())
            move(around.center() - QPoint(width() / 2, height() / 2));
        showNormal();
    }

    m_pipeListener = new KavPipeListener(listenerLogon, m_argument->GetPipeName(), this);
    connect(m_pipeListener, &KavPipeListener::received, this,
            [this](const QVariantList &items) { HandleMessage(QVariant(items)); });
    connect(m_pipeListener, &KavPipeListener::errorOccurred, this, [this](const QString &message) {
        // Progress is a courtesy: say once that it is missing, and let the job run.
        static const QString prefix = QStringLiteral("Framdrifta kan ikkje visast: ");
        qWarning().noquote() << prefix + message;
        // The prefix is looked for in the log, so a listener error is logged only once per window.
        // Later errors go only to the warning output.
        if (!m_logMemo || !m_logMemo->toPlainText().contains(prefix))
            addLogLine(prefix + message);
    });
    m_pipeListener->start();

    connect(thread, &TKavDBInternalBackgroundThread::failed, this, [this](const QString &message) {
        // jobFinished reads this flag, so the title shows the failed state only if failed arrives
        // before finished.
        m_failed = true;
        KavShowThreadMessage(message, TMsgDlgType::mtError);
    });
    connect(thread, &TKavDBInternalBackgroundThread::finished, this,
            &TKavDOADBBackgroundThreadWindow::jobFinished);
    thread->start();
    setState(kActive);
}

TKavDOADBBackgroundThreadWindow::~TKavDOADBBackgroundThreadWindow()
{
    // The listener and the worker are children; stop them before the
    // argument (and with it the job's session) goes.
    delete m_pipeListener;
    // After jobFinished has run, m_thread is null and this delete does nothing. Before that, it
    // removes a worker that is still alive.
    delete m_thread.data();
}

QWidget *TKavDOADBBackgroundThreadWindow::frame() const
{
    // The const_cast is needed because frame() is const but hands out a widget that callers may
    // activate.
    return m_subWindow ? m_subWindow.data() : const_cast<TKavDOADBBackgroundThreadWindow *>(this);
}

void TKavDOADBBackgroundThreadWindow::setState(const QString &state)
{
    setWindowTitle(state + QStringLiteral(" - ") + m_caption);
}

void TKavDOADBBackgroundThreadWindow::jobFinished()
{
    // A stop that came too late to undo anything is no stop.
    const bool stopped = m_thread && m_thread->Stopped() && !m_thread->Committed();
    m_stoppedByUser = stopped;
    if (stopped)
        setState(kStopped);
    else
        setState(m_failed ? kFailed : kDone);
    if (m_thread)
        m_thread->deleteLater();
    m_thread = nullptr;
    m_stopButton->setEnabled(false);
    emit jobEnded();
}

void TKavDOADBBackgroundThreadWindow::addLogLine(const QString &line)
{
    // Only for the first line: the description is pinned to 40 pixels at the top and loses its
    // stretch, so the memo gets the free space. Without a description, the leading stretch at
    // index 0 goes instead. The memo then sits below the label (index 1) or at the top (index 0).
    if (!m_logMemo) {
        auto *layout = static_cast<QVBoxLayout *>(this->layout());
        if (m_descriptionLabel) {
            m_descriptionLabel->setFixedHeight(40);
            layout->setStretchFactor(m_descriptionLabel, 0);
            m_descriptionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        } else if (QLayoutItem *stretch = layout->itemAt(0); stretch && stretch->spacerItem()) {
            layout->removeItem(stretch);
            delete stretch;
        }
        m_logMemo = new QPlainTextEdit(this);
        m_logMemo->setReadOnly(true);
        m_logMemo->setMinimumSize(150, 150);
        m_logMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_logMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_logMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        layout->insertWidget(m_descriptionLabel ? 1 : 0, m_logMemo, 1);
        m_logMemo->show();
    }
    m_logMemo->appendPlainText(line);
}

void TKavDOADBBackgroundThreadWindow::HandleMessage(const QVariant &message)
{
    if (message.typeId() != QMetaType::QVariantList)
        return;
    const QVariantList items = message.toList();
    // Reads whole pairs only. Example: with 5 items, k runs 0 and 1 and handles items 0–1 and 2–3.
    // Item 4 is left over and reported below.
    for (int k = 0; 2 * k + 1 < items.size(); ++k) {
        bool kindOk = false;
        const double kindValue = items[2 * k].toDouble(&kindOk);
        const QVariant &value = items[2 * k + 1];
        if (!kindOk)
            continue;
        // Truncation works toward zero, so a kind of 1.9 acts as 1 and -0.5 acts as 0.
        switch (int(std::trunc(kindValue))) {
        case 0: m_statusLabel->setText(value.toString()); break;
        case 1: {
            bool ok = false;
            const double percent = value.toDouble(&ok);
            if (!ok) {
                qWarning().noquote()
                    << "Background job: percentage that is no number:" << value.toString();
                break;
            }
            // Example: 42.7 sets the bar to 42 and the title to "42.7% - caption" in locale
            // format. The title is left alone once the thread is gone, so a late percentage cannot
            // hide the final state.
            m_progressBar->setValue(int(std::trunc(percent)));
            if (m_thread)
                setWindowTitle(QLocale().toString(percent) + QStringLiteral("% - ") + m_caption);
            m_progressBar->repaint();
            break;
        }
        case 2: addLogLine(value.toString()); break;
        default: break; // kinds this window does not know are passed over
        }
    }
    // An odd count means the last item had no partner.
    if (items.size() % 2 != 0) {
        // The whole pairs have taken effect; say once that this message was
        // broken, and go on listening.
        const QString note =
            QStringLiteral("Ufullstendig melding frå jobben (%1 element)").arg(items.size());
        qWarning().noquote() << "Background job:" << note;
        addLogLine(note);
    }
}

void TKavDOADBBackgroundThreadWindow::StopClicked()
{
    // Any answer but the first button leaves the job running.
    if (presentDialog(
            kavDialogRequest(TMsgDlgType::mtWarning,
                             QStringLiteral("Dette vil stoppe databaseoperasjonen"))
                .withStyle(KavDialogStyle::SuppressibleMessage)
                .withCaption(QStringLiteral("Avslutt operasjon"))
                .withButtons({QStringLiteral("&Stopp"), QStringLiteral("&Fortsett")}, 0, 1))
            .button != 0)
        return;
    // The job may have ended while the question was open.
    if (m_thread)
        m_thread->Stop();
}

// Refuses only while a worker is held. It brings the window's frame to the front first, so the
// message appears next to the window it concerns.
bool TKavDOADBBackgroundThreadWindow::CloseQuery()
{
    if (!m_thread)
        return true;
    frame()->activateWindow();
    setFocus();
    KavShowThreadMessage(
        QStringLiteral("Du har en aktiv prosess. Avbryt denne før du kan lukke vinduet"));
    return false;
}

void TKavDOADBBackgroundThreadWindow::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window, and its sub-window in an MDI area, open.
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
}

void KavInstallBackgroundJobWindows()
{
    KavBackgroundJobHooks hooks;
    // Both hooks ignore the returned pointer; the window frees itself when closed.
    hooks.startJob = [](IKavDBServices &caller, std::shared_ptr<IKavDBBackgroundThread> job) {
        TKavDOADBBackgroundThreadWindow::Create(std::move(job), caller);
    };
    hooks.startSql = [](IKavDBServices &caller, const QString &sql, const QString &description,
                        const QString &caption) {
        // Plain SQL is wrapped in a simple job that carries the given caption and description.
        TKavDOADBBackgroundThreadWindow::Create(
            std::make_shared<TKavDBSimpleBackgroundThread>(sql, caption, description), caller);
    };
    setKavBackgroundJobHooks(std::move(hooks));
}

} // namespace kav
