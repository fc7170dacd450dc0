#include "Lib/Services/KavBlockedSessionQuestion.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QVariant>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kav {

namespace {

// Waiting to send also waits for input: the server may be blocked sending to
// us (notices, notifications) and read no more until we read; the session
// consumes input whenever the wait returns (libpq's advice for PQflush).
short socketEvents(bool forWrite)
{
    return short(POLLIN | (forWrite ? POLLOUT : 0));
}

void pollSocket(int socket, bool forWrite)
{
    pollfd fd{socket, socketEvents(forWrite), 0};
    ::poll(&fd, 1, -1); // EINTR and errors: the session checks the socket and calls again
}

} // namespace

KavBlockedSessionQuestion::KavBlockedSessionQuestion()
{
    KAV_ASSERT(QCoreApplication::instance(), "KavBlockedSessionQuestion: no application object");
    KAV_ASSERT(onGuiThread(), "KavBlockedSessionQuestion: must be made on the GUI thread");
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    KAV_ASSERT(m_wakeFd >= 0, "KavBlockedSessionQuestion: eventfd failed");
    m_gui = new QObject(QCoreApplication::instance());
}

KavBlockedSessionQuestion::~KavBlockedSessionQuestion()
{
    uninstall();
    abort();
    delete m_gui.data();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

std::shared_ptr<KavBlockedSessionQuestion> KavBlockedSessionQuestion::install()
{
    auto question = std::make_shared<KavBlockedSessionQuestion>();
    question->m_previous = setStatementWaitHook(question);
    question->m_installed = true;
    return question;
}

void KavBlockedSessionQuestion::uninstall()
{
    if (!m_installed)
        return;
    m_installed = false;
    // Put the previous hook back only when nobody has replaced this one since.
    auto current = statementWaitHook();
    if (current.get() == this)
        setStatementWaitHook(m_previous);
}

bool KavBlockedSessionQuestion::onGuiThread() const
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void KavBlockedSessionQuestion::wake()
{
    const quint64 one = 1;
    // A full counter (impossible in practice) still leaves the fd readable.
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

KavBlockedAnswer KavBlockedSessionQuestion::ask(const QString &user,
                                                const std::function<bool()> &stillBlocked,
                                                const std::atomic_bool &stop)
{
    auto request = std::make_shared<Request>();
    request->user = user;
    {
        std::lock_guard lock(m_mutex);
        m_aborting = false;
        m_pending = request;
    }
    if (m_gui)
        QMetaObject::invokeMethod(
            m_gui, [this] { serve(); }, Qt::QueuedConnection);
    wake();

    // Re-check now and then while nobody has taken the question: when the
    // lock went meanwhile, the question is withdrawn before anyone sees it.
    const auto slice = std::chrono::milliseconds(500);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_answered.wait_for(lock, slice, [&] { return request->answered || stop || m_aborting; });
        if (request->answered)
            return request->answer;
        if (stop || m_aborting) {
            if (m_pending == request)
                m_pending.reset();
            return KavBlockedAnswer::Retry;
        }
        if (request->taken && (request->withdrawn || !request->box))
            continue;
        lock.unlock();
        const bool blocked = stillBlocked ? stillBlocked() : true;
        lock.lock();
        if (blocked || request->answered)
            continue;
        if (!request->taken) {
            if (m_pending == request)
                m_pending.reset();
            return KavBlockedAnswer::Retry;
        }
        // Shown, and the block is over: the box goes by itself, as a retry.
        // (The box is alive here: it lets go of its pointer, under the lock,
        // when it hides.)
        if (QObject *box = request->box.data()) {
            request->withdrawn = true;
            // The dialog's own slot, queued to it: its events pass while the
            // question stands inside a statement's wait.
            QMetaObject::invokeMethod(box, "done", Qt::QueuedConnection, Q_ARG(int, -1));
        }
    }
}

void KavBlockedSessionQuestion::abort()
{
    {
        std::lock_guard lock(m_mutex);
        m_aborting = true;
    }
    m_answered.notify_all();
}

void KavBlockedSessionQuestion::setWaitLoopFilter(std::function<std::unique_ptr<QObject>()> make)
{
    m_makeWaitLoopFilter = std::move(make);
}

// Knows the question's box while it is shown: the dialog with the question's
// caption, from its show to its hide (GUI thread).
class KavBlockedSessionQuestion::BoxWatch : public QObject
{
public:
    BoxWatch(KavBlockedSessionQuestion *Question, std::shared_ptr<Request> Shown, QString Caption)
        : m_question(Question), m_request(std::move(Shown)), m_caption(std::move(Caption))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~BoxWatch() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        std::lock_guard lock(m_question->m_mutex);
        m_request->box = nullptr;
    }
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() != QEvent::Show && Event->type() != QEvent::Hide)
            return false;
        if (!Watched->inherits("QDialog") ||
            Watched->property("windowTitle").toString() != m_caption)
            return false;
        std::lock_guard lock(m_question->m_mutex);
        m_request->box = Event->type() == QEvent::Show ? Watched : nullptr;
        return false;
    }

private:
    KavBlockedSessionQuestion *m_question;
    std::shared_ptr<Request> m_request;
    QString m_caption;
};

void KavBlockedSessionQuestion::serve(bool insideWait)
{
    std::shared_ptr<Request> request;
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending || m_pending->taken)
            return;
        request = m_pending;
        request->taken = true;
        m_pending.reset();
    }
    const KavDialogRequest dialog =
        kavDialogRequest(TMsgDlgType::mtWarning, KavBlockedText(request->user))
            .withCaption(KavBlockedCaption(request->user))
            .withButtons({QStringLiteral("&Prøv igjen"), kavCancelCaption()}, 0, 1);
    KavBlockedAnswer answer = KavBlockedAnswer::Retry;
    try {
        // Removed from the application when destroyed, also on an error.
        std::unique_ptr<QObject> filter;
        if (insideWait && m_makeWaitLoopFilter)
            filter = m_makeWaitLoopFilter();
        if (filter)
            QCoreApplication::instance()->installEventFilter(filter.get());
        BoxWatch watch(this, request, dialog.caption);
        answer =
            presentDialog(dialog).button == 1 ? KavBlockedAnswer::Cancel : KavBlockedAnswer::Retry;
    } catch (...) {
        // We may be inside a statement's wait, which must not throw: a
        // question that could not be asked is a Retry (nothing is broken).
    }
    {
        std::lock_guard lock(m_mutex);
        // Taken down because the block ended: nothing is to be broken.
        if (request->withdrawn)
            answer = KavBlockedAnswer::Retry;
        request->answer = answer;
        request->answered = true;
    }
    m_answered.notify_all();
}

void KavBlockedSessionQuestion::statementStarted(const PgSession &session)
{
    if (m_previous)
        m_previous->statementStarted(session);
}

void KavBlockedSessionQuestion::statementFinished(const PgSession &session)
{
    if (m_previous)
        m_previous->statementFinished(session);
}

void KavBlockedSessionQuestion::waitForSocket(const PgSession &session, int socket, bool forWrite)
{
    if (!onGuiThread()) {
        if (m_previous)
            m_previous->waitForSocket(session, socket, forWrite);
        else
            pollSocket(socket, forWrite);
        return;
    }
    pollfd fds[2] = {{socket, socketEvents(forWrite), 0}, {m_wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0)
        return;
    if (fds[1].revents & POLLIN) {
        quint64 count = 0;
        [[maybe_unused]] ssize_t n = ::read(m_wakeFd, &count, sizeof count);
        serve(true);
    }
}

} // namespace kav
