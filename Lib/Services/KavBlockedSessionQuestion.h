#pragma once

#include "Lib/Services/KAV_DoaSessionMonitor.h"
#include "Platform/PgHooks.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kav {

// Puts the session monitor's question to the user on the GUI thread, also
// while the GUI thread itself waits inside the blocked statement.
//
// The question is handed over in two ways at once, and whichever comes first
// shows it: a queued call for the GUI thread's event loop (the blocked call
// runs on a worker thread, the GUI is free), and a wake-up of the statement
// wait hook, which this object installs (the GUI thread waits on the
// statement's socket AND the wake-up, and shows the question from inside the
// wait). The question goes through the dialog presenter (presentDialog).
//
// Shown from inside a wait, the question's event loop runs while a session
// waits for the server in the middle of an exchange. The session refuses any
// use from there (a clear internal error), and the loop should run only what
// the question needs: the filter made by setWaitLoopFilter (installed on the
// application for as long as the question stands) holds back the rest.
//
// Make it on the GUI thread, after the QCoreApplication. It chains to the
// wait hook installed before it for the SQL-wait cursor, and puts that hook
// back when it goes.
class KavBlockedSessionQuestion : public IKavBlockedSessionAsker,
                                  public StatementWaitHook,
                                  public std::enable_shared_from_this<KavBlockedSessionQuestion>
{
public:
    KavBlockedSessionQuestion();
    ~KavBlockedSessionQuestion() override;

    // Installs this object as the process-wide statement wait hook.
    static std::shared_ptr<KavBlockedSessionQuestion> install();
    void uninstall();

    // IKavBlockedSessionAsker (monitor thread)
    KavBlockedAnswer ask(const QString &user, const std::function<bool()> &stillBlocked,
                         const std::atomic_bool &stop) override;
    void abort() override;

    // StatementWaitHook (the thread running a statement)
    void statementStarted(const PgSession &session) override;
    void statementFinished(const PgSession &session) override;
    void waitForSocket(const PgSession &session, int socket, bool forWrite) override;

    // Shows a pending question, if there is one (GUI thread). `insideWait`:
    // called from a statement's wait, so the wait loop filter applies.
    void serve(bool insideWait = false);

    // Makes the application event filter that stands while a question is
    // shown from inside a statement's wait (GUI thread; may be empty).
    void setWaitLoopFilter(std::function<std::unique_ptr<QObject>()> make);

private:
    struct Request
    {
        QString user;
        bool taken = false;
        bool answered = false;
        KavBlockedAnswer answer = KavBlockedAnswer::Retry;
        // The box while it is shown (GUI thread), and whether the monitor took
        // it down because the block ended meanwhile.
        QPointer<QObject> box;
        bool withdrawn = false;
    };

    class BoxWatch;

    void wake();
    bool onGuiThread() const;

    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::shared_ptr<Request> m_pending;
    bool m_aborting = false;
    int m_wakeFd = -1;
    QPointer<QObject> m_gui; // lives on the GUI thread; target of the queued calls
    std::shared_ptr<StatementWaitHook> m_previous;
    bool m_installed = false;
    std::function<std::unique_ptr<QObject>()> m_makeWaitLoopFilter;
};

} // namespace kav
