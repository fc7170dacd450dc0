// The services let go by their last owner from inside a wait of their own
// session. Each such wait may run the event loop (the blocked-session
// question stands in a statement's wait, a failed copy asks the user, the
// logon dialog is modal), and a queued call there may drop the last owner:
// the services and the session they own must then stay until the call that
// waited has returned, and go right after it.

#include "tests/Lib/DBServices/DbServicesTestSupport.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/PgHooks.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <poll.h>

using namespace kav;
using namespace kav::test;

namespace {

TestDatabase &sharedDb()
{
    return TestDatabase::shared();
}

// Event loops run from inside a wait, on the stack now.
int loopsInWaits = 0;

void runTheEventLoopInsideAWait()
{
    ++loopsInWaits;
    QCoreApplication::processEvents();
    --loopsInWaits;
}

// A statement's wait that runs what is queued for the event loop first, as
// the blocked-session question's wait does while the question stands.
class EventLoopWait : public StatementWaitHook
{
public:
    void waitForSocket(const PgSession &, int socket, bool forWrite) override
    {
        runTheEventLoopInsideAWait();
        pollfd p{socket, short(POLLIN | (forWrite ? POLLOUT : 0)), 0};
        ::poll(&p, 1, -1);
    }
};

class ScopedWaitHook
{
public:
    explicit ScopedWaitHook(std::shared_ptr<StatementWaitHook> hook)
        : m_previous(setStatementWaitHook(std::move(hook)))
    {}
    ~ScopedWaitHook() { setStatementWaitHook(m_previous); }

private:
    std::shared_ptr<StatementWaitHook> m_previous;
};

// Asks the user to try the logon again: the question's event loop runs, and
// the login is allowed again before the answer.
class RetryAfterEventLoop : public IKavDialogPresenter
{
public:
    explicit RetryAfterEventLoop(const TestRole &role) : m_role(role) {}
    KavDialogAnswer present(const KavDialogRequest &) override
    {
        ++asked;
        runTheEventLoopInsideAWait();
        m_role.setLogin(true);
        return KavDialogAnswer{0, false};
    }
    std::optional<QString> selectDirectory(const QString &, const QString &) override
    {
        return std::nullopt;
    }
    int asked = 0;

private:
    const TestRole &m_role;
};

// Services owned by one shared pointer only, over a session they own, and
// what became of them.
struct Owned
{
    std::shared_ptr<TKAVDOADBServices> owner;
    TKAVDOADBServices *services = nullptr;
    PgSession *session = nullptr;
    bool callReturned = false;
    bool destroyed = false;
    bool destroyedInsideAWait = false;

    explicit Owned(const LogonData &logon)
    {
        session = new PgSession(logon);
        session->addSessionListener([this](PgSession &, SessionEvent event) {
            if (event != SessionEvent::Destroyed)
                return;
            destroyed = true;
            destroyedInsideAWait = loopsInWaits > 0;
        });
        owner = TKAVDOADBServices::Create(session, true);
        services = owner.get();
    }
    // The last owner goes from the event loop, i.e. from inside the next wait.
    void letGoFromTheEventLoop()
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { owner.reset(); }, Qt::QueuedConnection);
    }
};

} // namespace

// One case per wait: the statement's wait, a commit's, the logon's, the
// question a failing copy asks, and the logon dialog. In each the services
// go right after the call has returned (what the case does after it uses
// neither), never inside it.
TEST(LetGoInsideAWait, TheServicesAndTheirSessionGoOnlyAfterTheCall)
{
    ScopedWaitHook hook(std::make_shared<EventLoopWait>());
    TestRole role(sharedDb());
    const LogonData logon{role.name(), role.password(), sharedDb().logonDatabase()};

    struct Case
    {
        const char *what;
        bool connectFirst;
        std::function<void(Owned &)> prepare;
        std::function<void(Owned &)> call;
    };
    std::unique_ptr<RetryAfterEventLoop> retries;
    const Case cases[] = {
        {"a statement",
         true,
         {},
         [](Owned &o) {
             const int value = o.services->SelectInteger(QStringLiteral("select 7"), 0);
             o.callReturned = true;
             EXPECT_EQ(value, 7);
         }},
        {"a commit", true, [](Owned &o) { o.services->Savepoint(QStringLiteral("sp")); },
         [](Owned &o) {
             o.services->Commit();
             o.callReturned = true;
         }},
        {"the logon",
         false,
         {},
         [](Owned &o) {
             o.services->SetConnected(true);
             o.callReturned = true;
         }},
        {"the question of a failing copy", true, [&](Owned &) { role.setLogin(false); },
         [&](Owned &o) {
             RetryAfterEventLoop *presenter = new RetryAfterEventLoop(role);
             ScopedDialogPresenter scoped{std::shared_ptr<IKavDialogPresenter>(presenter)};
             const auto copy = o.services->Clone();
             o.callReturned = true;
             EXPECT_EQ(presenter->asked, 1);
             EXPECT_EQ(copy->SelectInteger(QStringLiteral("select 8"), 0), 8);
         }},
        {"the logon dialog", false,
         [](Owned &) {
             setKavLogonDialogHandler([](PgSession &session, const QString &) {
                 runTheEventLoopInsideAWait(); // the dialog's own loop
                 session.connect();
                 return session.isConnected();
             });
         },
         [](Owned &o) {
             o.services->ShowLogonDialog();
             o.callReturned = true;
             setKavLogonDialogHandler({});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Owned o(logon);
        std::vector<QString> heard;
        setKavSessionMonitorHooks(
            {[&](PgSession &) { heard.push_back(QStringLiteral("register")); },
             [&](const PgSession &) { heard.push_back(QStringLiteral("unregister")); }});
        if (c.connectFirst)
            o.session->connect();
        if (c.prepare)
            c.prepare(o);
        heard.clear();
        o.letGoFromTheEventLoop();
        c.call(o);
        setKavSessionMonitorHooks({});
        EXPECT_TRUE(o.callReturned);
        EXPECT_TRUE(o.destroyed) << "gone once the call has returned";
        EXPECT_FALSE(o.destroyedInsideAWait);
        EXPECT_EQ(heard.empty() ? QString() : heard.back(), QStringLiteral("unregister"))
            << "the monitor hears of the session's end last";
    }
}

// Let go outside any wait, the services go at once, as before.
TEST(LetGoInsideAWait, ServicesLetGoOutsideAWaitGoAtOnce)
{
    Owned o(logonFor(sharedDb(), demo::kBruker));
    o.session->connect();
    o.owner.reset();
    EXPECT_TRUE(o.destroyed);
}
