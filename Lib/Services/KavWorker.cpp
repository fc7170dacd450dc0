#include "Lib/Services/KavWorker.h"

#include "Platform/KavExceptions.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace kav {

namespace {

struct HeldCall
{
    QPointer<QObject> context;
    std::function<void()> call;
};

// Per thread: a call arrives on its context's thread, and that is where it is held.
thread_local int holdDepth = 0;
thread_local std::vector<HeldCall> heldCalls;

} // namespace

void KavPostTo(QObject *context, std::function<void()> call)
{
    if (!context)
        context = QCoreApplication::instance();
    KAV_ASSERT(context, "KavPostTo: no application object");
    // The context lives while the queued call runs on its thread.
    QMetaObject::invokeMethod(
        context,
        [context, call = std::move(call)]() mutable {
            if (holdDepth > 0)
                heldCalls.push_back({QPointer<QObject>(context), std::move(call)});
            else
                call();
        },
        Qt::QueuedConnection);
}

KavHoldDeliveries::KavHoldDeliveries()
{
    ++holdDepth;
}

KavHoldDeliveries::~KavHoldDeliveries()
{
    if (--holdDepth > 0)
        return;
    std::vector<HeldCall> held;
    held.swap(heldCalls);
    for (HeldCall &h : held)
        if (h.context)
            KavPostTo(h.context, std::move(h.call));
}

struct KavWorker::State
{
    QString name;
    std::stop_source stop;
    std::thread thread;
    // Lives on the owner's thread and goes only after the join, so the
    // worker may post to it; pending deliveries go with it.
    std::unique_ptr<QObject> receiver;
    QTimer *breakAgain = nullptr; // a child of the receiver
    std::mutex receiverMutex;     // a stop may come from another thread
    std::function<void()> breaker;
    std::chrono::milliseconds breakerRepeat{100};
    std::atomic_bool running{false};
    bool started = false;
};

KavWorker::KavWorker(QString name) : m_state(std::make_shared<State>())
{
    m_state->name = std::move(name);
}

KavWorker::~KavWorker()
{
    requestStop();
    State &s = *m_state;
    if (s.thread.joinable() && s.thread.get_id() == std::this_thread::get_id()) {
        // The work dropped the last reference to its own handle: it ends by itself.
        s.thread.detach();
        std::lock_guard lock(s.receiverMutex);
        s.breakAgain = nullptr;
        if (s.receiver)
            s.receiver.release()->deleteLater();
        return;
    }
    wait();
}

void KavWorker::start(Work work, std::function<void()> done, QObject *owner)
{
    State &s = *m_state;
    KAV_ASSERT(!s.started, "KavWorker.start: this worker has run already");
    KAV_ASSERT(work, "KavWorker.start: no work");
    KAV_ASSERT(QCoreApplication::instance(), "KavWorker.start: no application object");
    KAV_ASSERT(!owner || owner->thread() == QThread::currentThread(),
               "KavWorker.start: start on the owner's thread");
    s.started = true;
    {
        std::lock_guard lock(s.receiverMutex);
        s.receiver = std::make_unique<QObject>();
        if (s.breaker) {
            s.breakAgain = new QTimer(s.receiver.get());
            s.breakAgain->setInterval(s.breakerRepeat);
            QObject::connect(s.breakAgain, &QTimer::timeout, s.receiver.get(), [state = &s] {
                if (state->running)
                    state->breaker();
            });
        }
    }
    s.running = true;

    State *state = &s;
    auto deliver = [state, guard = KavResultGuard(owner), done = std::move(done)]() {
        if (state->thread.joinable())
            state->thread.join();
        state->running = false;
        if (state->breakAgain)
            state->breakAgain->stop();
        if (done && !guard.ownerGone())
            done();
    };
    // The thread shares the state, in case the work drops the last handle.
    s.thread = std::thread([state, keep = m_state, work = std::move(work),
                            token = s.stop.get_token(), deliver = std::move(deliver)]() mutable {
        const QByteArray name = state->name.toUtf8().left(15);
        if (!name.isEmpty())
            pthread_setname_np(pthread_self(), name.constData());
        try {
            work(token);
        } catch (const std::exception &e) {
            // The work reports its own errors; this is a fault in it.
            qWarning().noquote() << "KavWorker" << state->name << "ended by an error:" << e.what();
        } catch (...) {
            qWarning().noquote() << "KavWorker" << state->name << "ended by an unknown error";
        }
        // No receiver: the work dropped its own handle, and nobody waits.
        std::lock_guard lock(state->receiverMutex);
        if (state->receiver)
            KavPostTo(state->receiver.get(), std::move(deliver));
    });
}

void KavWorker::setBreaker(std::function<void()> breaker, std::chrono::milliseconds repeat)
{
    KAV_ASSERT(!m_state->started, "KavWorker.setBreaker: the work runs already");
    m_state->breaker = std::move(breaker);
    m_state->breakerRepeat = repeat;
}

void KavWorker::requestStop()
{
    State &s = *m_state;
    if (!s.stop.request_stop() || !s.running)
        return;
    if (s.breaker) {
        s.breaker();
        std::lock_guard lock(s.receiverMutex);
        if (s.breakAgain)
            QMetaObject::invokeMethod(s.breakAgain, qOverload<>(&QTimer::start));
    }
}

bool KavWorker::stopRequested() const
{
    return m_state->stop.stop_requested();
}

void KavWorker::wait()
{
    State &s = *m_state;
    if (s.thread.joinable())
        s.thread.join();
    s.running = false;
    std::unique_ptr<QObject> receiver;
    {
        std::lock_guard lock(s.receiverMutex);
        receiver = std::move(s.receiver);
        s.breakAgain = nullptr;
    }
}

bool KavWorker::isRunning() const
{
    return m_state->running;
}

bool KavWorker::hasStarted() const
{
    return m_state->started;
}

bool KavWorker::pauseFor(std::stop_token token, std::chrono::milliseconds delay)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, token, delay, [] { return false; });
    return !token.stop_requested();
}

} // namespace kav
