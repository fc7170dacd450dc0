/*
 * Tests the lower basis layer. Both wait-cursor counters run through one typed suite. Further
 * tests cover the internal-error and not-implemented exceptions, precondition checks that show a
 * box on the GUI thread and then throw, the variant helpers, and helpers that delete objects held
 * in lists. Warnings are captured by swapping a sink into the trace hook for the life of a
 * TraceCapture. Thread tests compare a worker std::thread with the main thread, where posted
 * releases take effect only once events are processed.
 */
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1basis.h"
#include "Platform/KavExceptions.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

using namespace kav;

namespace {

// Only warnings are kept; other trace kinds are dropped.
QStringList traced;
void captureTrace(L1TraceKind kind, const QString &text)
{
    if (kind == L1TraceKind::Warning)
        traced.append(text);
}

// Clears traced, installs captureTrace, and restores the previous sink on destruction so later
// tests trace as before.
struct TraceCapture
{
    TraceCapture()
    {
        traced.clear();
        previous = L1SetTraceSink(&captureTrace);
    }
    ~TraceCapture() { L1SetTraceSink(previous); }
    L1TraceSink previous;
};

} // namespace

// Both wait cursors share one behaviour: tokens and explicit turn-ons nest on
// one count, and a turn-off too many is reported once and clamped at zero.
template<class T>
class WaitCursorTest : public ::testing::Test
{};

// L1Wait and KavWait give both wait managers one interface, so each typed test runs unchanged on
// both. unbalanced() is the exact warning each one emits.
struct L1Wait
{
    using Token = TL1WaitCursorProcess;
    static Token create() { return TL1WaitCursor::CreateProcess(); }
    static int count() { return TL1WaitCursor::Count(); }
    static void on() { TL1WaitCursor::TurnOn(); }
    static void off() { TL1WaitCursor::TurnOff(); }
    static QString unbalanced()
    {
        return L1PreconditionText("TL1WaitCursor.TurnOff", "unbalanced On Off\n(Too many offs)");
    }
};
struct KavWait
{
    using Token = TKavWait;
    static Token create() { return TKavWaitManager::CreateWait(); }
    static int count() { return TKavWaitManager::Count(); }
    static void on() { TKavWaitManager::TurnOn(); }
    static void off() { TKavWaitManager::TurnOff(); }
    static QString unbalanced()
    {
        return "TKavWaitManager.TurnOff, unbalanced On Off\n(Too many offs)";
    }
};
using WaitCursors = ::testing::Types<L1Wait, KavWait>;
TYPED_TEST_SUITE(WaitCursorTest, WaitCursors);

TYPED_TEST(WaitCursorTest, EveryLiveReferenceCountsOnce)
{
    // ASSERT, because every later count assumes no token or turn-on remains from an earlier test.
    ASSERT_EQ(TypeParam::count(), 0);
    {
        auto first = TypeParam::create();
        auto second = TypeParam::create();
        EXPECT_EQ(TypeParam::count(), 2);
        {
            auto copy = first; // one more reference
            EXPECT_EQ(TypeParam::count(), 3);
            // A move hands over the reference without adding one, so the count stays 3 and the
            // moved-from token is inactive.
            auto moved = std::move(copy); // the same reference, moved
            EXPECT_EQ(TypeParam::count(), 3);
            // The moved-from token is what is checked.
            EXPECT_FALSE(copy.isActive()); // NOLINT(bugprone-use-after-move)
        }
        EXPECT_EQ(TypeParam::count(), 2);
        TypeParam::on();
        EXPECT_EQ(TypeParam::count(), 3);
        // TurnOff undoes TurnOn (3 to 2), and releasing first drops it to 1; the repeated release
        // changes nothing.
        TypeParam::off();
        first.release();
        first.release(); // a second release does nothing
        EXPECT_EQ(TypeParam::count(), 1);
    }
    // second releases on leaving scope, bringing the count back to 0.
    EXPECT_EQ(TypeParam::count(), 0);
}

TYPED_TEST(WaitCursorTest, UnbalancedTurnOffIsReportedOnceAndClampedAtZero)
{
    TraceCapture capture;
    // A turn-off at 0 warns once and leaves the count at 0 rather than -1.
    TypeParam::off();
    EXPECT_EQ(TypeParam::count(), 0);
    ASSERT_EQ(traced.size(), 1);
    EXPECT_EQ(traced.front(), TypeParam::unbalanced());

    // The count still works afterwards.
    TypeParam::on();
    EXPECT_EQ(TypeParam::count(), 1);
    TypeParam::off();
    EXPECT_EQ(TypeParam::count(), 0);
    // No new warning: a balanced on and off reports nothing.
    EXPECT_EQ(traced.size(), 1);
}

TYPED_TEST(WaitCursorTest, OffTheGuiThreadNothingCountsAndLateReleasesComeHome)
{
    typename TypeParam::Token onMain = TypeParam::create();
    ASSERT_EQ(TypeParam::count(), 1);
    bool workerActive = true;
    std::thread worker([&] {
        // On the worker, tokens are inactive and turn-offs are ignored, so neither counts nor
        // warns.
        auto token = TypeParam::create(); // off the GUI thread: inert
        workerActive = token.isActive();
        TypeParam::off(); // ignored there, not unbalanced
        // The release is posted, so the main thread still counts 1 until it processes events.
        onMain.release(); // posted to the GUI thread
    });
    worker.join();
    EXPECT_FALSE(workerActive);
    EXPECT_EQ(TypeParam::count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(TypeParam::count(), 0);
}

TEST(InternalError, TextAndPlace)
{
    const QString head =
        "Intern feil: \n\nMangler tabell\n\nVennligst kontakt support dersom dette er uventet.";
    // An empty place adds nothing. A place appends "\nProblemet oppstod i: " and the place.
    struct Case
    {
        QString where;
        QString text;
    } cases[] = {
        {QString(), head},
        {"TKavX.Load", head + "\nProblemet oppstod i: TKavX.Load"},
    };
    for (const auto &c : cases) {
        // Both raise functions must produce the same text and place.
        for (auto raise : {&L1RaiseInternalError, &KavRaiseInternalError}) {
            try {
                raise("Mangler tabell", c.where);
                ADD_FAILURE() << "no exception";
            } catch (const EKavInternalError &e) {
                EXPECT_EQ(e.message(), c.text);
                EXPECT_EQ(e.place(), c.where);
            }
        }
    }
}

TEST(NotImplemented, NamesClassAndMethod)
{
    try {
        L1NotImplemented("TKavNode", "GetChildren");
        FAIL() << "no exception";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  "The following class is not completely implemented: TKavNode\n\n"
                  "The following method must be overriden to make the class function as expected:\n"
                  "GetChildren\n\nThis is a bug!\n\nContact support!");
    }
}

TEST(Precondition, ShownOnTheGuiThreadThenRaisedWithTheCallersLine)
{
    auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
    // One answer for the single OK box the failing check shows.
    presenter->answer(0);
    ScopedDialogPresenter scope(presenter);

    EXPECT_NO_THROW(L1CheckPrecondition(true, "TKavX.Run", "x > 0"));
    EXPECT_TRUE(presenter->shown.isEmpty());

    // __LINE__ + 2 must land on the L1CheckPrecondition call, so keep the two lines that distance
    // apart.
    const int line = __LINE__ + 2;
    try {
        L1CheckPrecondition(false, "TKavX.Run", "x > 0");
        FAIL() << "no exception";
    } catch (const EKavAssertion &e) {
        const QString text =
            "Precondition violated in: TKavX.Run\n\nThe following condition was not satisfied:\n"
            "x > 0\n\nThis is most likely a bug!\n\n"
            "Contact support if this event is utterly surprising!";
        EXPECT_EQ(e.message(), text);
        // The exception records the file and line of the failing check in this test.
        EXPECT_EQ(e.line(), line);
        EXPECT_TRUE(QString(e.file()).endsWith("test_l1basis.cpp"));
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown[0].text, text);
        EXPECT_EQ(presenter->shown[0].type, TMsgDlgType::mtError);
        EXPECT_EQ(presenter->shown[0].buttons, QStringList{"OK"});
    }
}

TEST(Precondition, OffTheGuiThreadOnlyRaises)
{
    auto presenter = std::make_shared<test::ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    bool raised = false;
    // On a worker thread the check only throws; raised is read after join.
    std::thread worker([&] {
        try {
            L1CheckPrecondition(false, "Worker.Run", "ready");
        } catch (const EKavAssertion &) {
            raised = true;
        }
    });
    worker.join();
    EXPECT_TRUE(raised);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST(Variants, HasValueAndToBool)
{
    // Invalid, null-pointer and typed-null variants have no value. ToBool is true for numeric 1,
    // the string "1" and true; 2, " 1" and "true" give false.
    struct Case
    {
        QVariant v;
        bool hasValue;
        bool asBool;
    } cases[] = {
        {QVariant(), false, false},
        {QVariant::fromValue(nullptr), false, false},
        {QVariant(QMetaType::fromType<int>()), false, false}, // a typed Null
        {1, true, true},
        {1.0, true, true},
        {2, true, false},
        {"1", true, true},
        {" 1", true, false},
        {"true", true, false},
        {true, true, true},
        {0, true, false},
        {"", true, false},
    };
    for (const auto &c : cases) {
        // Failures are labelled with the variant's string form.
        SCOPED_TRACE(c.v.toString().toStdString());
        EXPECT_EQ(L1VarHasValue(c.v), c.hasValue);
        EXPECT_EQ(L1VarToBool(c.v), c.asBool);
    }
    EXPECT_EQ(L1Iif(true, "a", "b"), "a");
    EXPECT_EQ(L1Iif(false, "a", "b"), "b");
}

namespace {
// Counts its own destruction through the referenced counter, so the test can see how many objects
// were deleted.
struct Counted
{
    explicit Counted(int &deaths) : deaths(deaths) {}
    ~Counted() { ++deaths; }
    int &deaths;
};
} // namespace

TEST(Lists, ObjectsAreFreedAndListsClearedOrFreed)
{
    int deaths = 0;
    using List = QList<QPair<QString, Counted *>>;
    List kept{{"a", new Counted(deaths)}, {"b", nullptr}, {"c", new Counted(deaths)}};
    // Each non-null object is deleted, the null entry is skipped (2 deaths), and the list is
    // emptied but kept.
    L1ClearStringsObjects(&kept);
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(kept.isEmpty());

    auto *owned = new List{{"a", new Counted(deaths)}};
    // Deletes the object and then the list itself, bringing deaths to 3.
    KavFreeStringListWithObjects(owned);
    EXPECT_EQ(deaths, 3);

    auto *pointers = new QList<Counted *>{new Counted(deaths), new Counted(deaths)};
    // The same for a list of bare pointers: two more deaths, 5 in all.
    L1FreeListAndObjects(pointers);
    EXPECT_EQ(deaths, 5);

    // Both helpers accept a null list.
    L1FreeStringsAndObjects<List>(nullptr); // absent lists are ignored
    KavFreeObjectsAndClear<List>(nullptr);
}
