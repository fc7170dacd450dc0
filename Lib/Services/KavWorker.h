#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace kav {

// The result guard of a window: remembers the window that asked for the work
// (the owner) and answers whether it has gone since. A guard without an owner
// never drops anything. Read it on the owner's thread.
class KavResultGuard
{
public:
    KavResultGuard() = default;
    explicit KavResultGuard(QObject *owner) : m_owner(owner), m_hasOwner(owner != nullptr) {}

    bool ownerGone() const { return m_hasOwner && !m_owner; }
    QObject *owner() const { return m_owner; }

private:
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
};

// Runs `call` on the thread of `context` (the application object's, the GUI
// thread, when `context` is null) by a queued call. Nothing runs when the
// context is gone by then. Every result and message the services' workers
// hand to the GUI thread goes this way, so it can be held (below).
void KavPostTo(QObject *context, std::function<void()> call);

// While one lives on a thread, the calls of KavPostTo that arrive there wait;
// when the last one goes they are queued again, in their order. A loop that
// looks at its own input in the middle of its work (the progress dialog)
// holds them, so a worker's result never runs inside that loop.
class KavHoldDeliveries
{
public:
    KavHoldDeliveries();
    ~KavHoldDeliveries();
    KavHoldDeliveries(const KavHoldDeliveries &) = delete;
    KavHoldDeliveries &operator=(const KavHoldDeliveries &) = delete;
};

// The handle of one piece of work on a thread of its own, the one idiom of
// the services' workers:
// - the work gets a stop token; `requestStop` sets it (from any thread) and
//   runs the stop callbacks the work registered (std::stop_callback, e.g. a
//   session's cancel handle), so a wait in the server or in `pauseFor` ends;
// - `done` runs afterwards on the thread that started the work (the owner's
//   thread, in practice the GUI thread), after the worker thread has been
//   joined; it is dropped when the owner or this handle has gone by then;
// - the handle's destructor stops the work and waits for it, so whoever owns
//   the handle may go at any time and frees nothing the work still uses.
// A handle runs its work once; start it on the owner's thread (or the GUI
// thread) and destroy it there.
class KavWorker
{
public:
    using Work = std::function<void(std::stop_token)>;

    explicit KavWorker(QString name = QString());
    ~KavWorker();
    KavWorker(const KavWorker &) = delete;
    KavWorker &operator=(const KavWorker &) = delete;

    // `breaker` breaks a wait the work may be in on a server (a session's
    // cancel; it is to do nothing when the work is not in such a wait). It
    // runs when a stop is requested and again every `repeat` on the owner's
    // thread until the work ends, so a stop that comes just before the work
    // sends its statement is not lost. Call before start; it must be safe on
    // any thread.
    void setBreaker(std::function<void()> breaker,
                    std::chrono::milliseconds repeat = std::chrono::milliseconds(100));
    void start(Work work, std::function<void()> done = {}, QObject *owner = nullptr);
    // Asks the work to stop; safe from any thread, before, during and after the run.
    void requestStop();
    bool stopRequested() const;
    // Waits for the work to end (on the owner's thread; `done` is then dropped).
    void wait();
    void cancelAndWait()
    {
        requestStop();
        wait();
    }
    // Started and not yet ended (the end is seen on the owner's thread: `done`
    // has run, or `wait` has returned).
    bool isRunning() const;
    bool hasStarted() const;

    // For the work: sleeps `delay` unless stopped meanwhile; false when stopped.
    static bool pauseFor(std::stop_token token, std::chrono::milliseconds delay);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace kav
