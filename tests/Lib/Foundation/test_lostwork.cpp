// Work lost with the connection, as every window drops it: a window of the
// test's own over a real session whose backend an administrator ends.

#include "Lib/Foundation/KavLostWork.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

namespace kav::test {
namespace {

const QString kWords = QStringLiteral("Vinduet leses inn på nytt; gjør endringene igjen.");

// A window that counts what the driver asks of it. Its read asks the driver
// again, as a window's reload that leaves its shown object does.
class CountingWindow final : public IKavLostWork
{
public:
    explicit CountingWindow(PgSession *Session) : m_session(Session) {}

    PgSession *LostWorkSession() override { return m_session; }
    void DropLostEdits() override { ++drops; }
    void ReadAgainAfterLoss() override
    {
        ++reads;
        askedAgain = KavDropLostWork(*this, KavAfterLoss::ReadAgain);
        if (readFails)
            throw EKavError(QStringLiteral("Lesingen feilet."));
    }
    QString ReadAgainWords() const override { return kWords; }

    int drops = 0;
    int reads = 0;
    bool askedAgain = false;
    bool readFails = false;

private:
    PgSession *m_session;
};

enum class State { Connected, IdleLost, WorkInTransaction, WorkLost };

struct Case
{
    const char *name;
    State state;
    KavAfterLoss then;
    bool readFails;
    bool dropped;
    QStringList boxes; // the texts the user is shown, in order
    int reads;
};

const QString kLost = QStringLiteral(
    "Forbindelsen til databasen ble brutt, og endringene som ikke var lagret, er tapt.");

class LostWork : public ::testing::TestWithParam<Case>
{
protected:
    static TestDatabase &db() { return TestDatabase::shared(); }

    // A session in the given state.
    static void prepare(PgSession &Session, State Given)
    {
        Session.connect();
        if (Given == State::WorkInTransaction || Given == State::WorkLost) {
            SqlStatement st(QStringLiteral("select pg_current_xact_id()"));
            st.setTransactionUse(TransactionUse::Writes);
            Session.execute(st);
        }
        if (Given == State::IdleLost || Given == State::WorkLost)
            db().exec(
                QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(Session.backendPid()));
    }
};

TEST_P(LostWork, IsDroppedOnceAndSaidOnce)
{
    const Case &c = GetParam();
    PgSession session(LogonData{TestDatabase::adminUser(), QString(), db().logonDatabase()});
    session.setModuleName(QStringLiteral("test_lostwork"));
    prepare(session, c.state);
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    for (int i = 0; i < c.boxes.size(); ++i)
        presenter->answer(0);
    const ScopedDialogPresenter installed(presenter);
    CountingWindow window(&session);
    window.readFails = c.readFails;

    EXPECT_EQ(KavDropLostWork(window, c.then), c.dropped);
    EXPECT_EQ(window.drops, c.dropped ? 1 : 0);
    EXPECT_EQ(window.reads, c.reads);
    EXPECT_FALSE(window.askedAgain) << "the read found the work lost again";
    QStringList shown;
    for (const KavDialogRequest &box : std::as_const(presenter->shown))
        shown << box.text;
    EXPECT_EQ(shown, c.boxes);

    // Once dropped, nothing is lost any more: asked again, nothing is said,
    // and the session works on a new connection.
    if (c.dropped) {
        EXPECT_FALSE(session.inTransaction());
        EXPECT_FALSE(KavDropLostWork(window, c.then));
        EXPECT_EQ(presenter->shown.size(), c.boxes.size());
        EXPECT_EQ(session.execute(QStringLiteral("select 1")).scalar().toInt(), 1);
    }
    // Work that was not lost is still there.
    if (c.state == State::WorkInTransaction) {
        EXPECT_TRUE(session.hasUncommittedWork());
        session.rollback();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostWork,
    ::testing::Values(
        Case{"NothingHeld", State::Connected, KavAfterLoss::ReadAgain, false, false, {}, 0},
        Case{"WorkNotLost", State::WorkInTransaction, KavAfterLoss::ReadAgain, false, false, {}, 0},
        Case{"IdleSessionLostNothing",
             State::IdleLost,
             KavAfterLoss::ReadAgain,
             false,
             false,
             {},
             0},
        Case{"LostAndReadAgain",
             State::WorkLost,
             KavAfterLoss::ReadAgain,
             false,
             true,
             {kLost + QLatin1Char(' ') + kWords},
             1},
        Case{"LostAndLeft", State::WorkLost, KavAfterLoss::Leave, false, true, {kLost}, 0},
        Case{"LostAndDiscarded", State::WorkLost, KavAfterLoss::Discard, false, true, {}, 1},
        Case{"LostAndTheReadFails",
             State::WorkLost,
             KavAfterLoss::ReadAgain,
             true,
             true,
             {kLost + QLatin1Char(' ') + kWords, QStringLiteral("Lesingen feilet.")},
             1}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A window without a session (none yet, or a search holds it) is not asked.
TEST(LostWorkWithoutSession, DropsNothing)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    const ScopedDialogPresenter installed(presenter);
    CountingWindow window(nullptr);
    EXPECT_FALSE(KavDropLostWork(window, KavAfterLoss::ReadAgain));
    EXPECT_EQ(window.drops + window.reads, 0);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

} // namespace
} // namespace kav::test
