// The multi-object viewer on the offscreen platform, over a model held in
// memory and fake viewers: one viewer per table made on first need, the
// panel in front, what is cleared when another object is shown, browsing
// through the entries, viewers freed by others, and the dummy browser.

#include "Lib/MultiViewer/KAV_MultiObjectViewer.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/MultiViewer/MultiViewerFakes.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Every dialog raised through the dummy browser must carry exactly this text, so any change to the
// dummy's message has to be made here as well.
const QString kNoBrowser = QStringLiteral("Ingen \"Browser\" definert");

// Each test gets a fresh factory, a model with tables 2, 5, 7 and 4000, a meta controller over the
// factory's GUI controller, a scripted presenter, and a shown multi viewer.
class MultiViewer : public ::testing::Test
{
protected:
    // The model and controller are set before any ShowObject, which raises EKavAssertion without
    // them (see the last test); the control is shown so that isVisible on a viewer can come out
    // true.
    void SetUp() override
    {
        multi.SetMetaData(model);
        multi.SetMetaController(controller);
        multi.resize(300, 200);
        multi.show();
    }

    void show(int TableId, const char *ObjectId,
              std::shared_ptr<IKAVObjectViewerArgument> Argument = nullptr)
    {
        multi.ShowObject(TableId, QString::fromLatin1(ObjectId), std::move(Argument));
    }
    // Gives null both when the table has no entry and when its viewer is not a fake, so an
    // ASSERT_TRUE on the result covers both cases.
    TFakeObjectViewer *viewerOf(int TableId) const
    {
        const IKavMultiObjectViewerEntryPtr entry = multi.Entry(TableId);
        return entry ? dynamic_cast<TFakeObjectViewer *>(entry->GetViewer()) : nullptr;
    }
    QStringList log() const { return *factory.log; }
    // Panels of freed viewers go when the events run.
    static void runDeferredDeletes()
    {
        // Only DeferredDelete events are sent, so panels queued for deletion are freed without
        // running any other posted event.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The controller keeps a raw pointer to factory.gui, so factory is declared before it and
    // outlives it.
    FakeViewerFactory factory;
    std::shared_ptr<TKAVMetaData> model = memoryModel({{2}, {5}, {7}, {4000}});
    std::shared_ptr<TFakeMetaController> controller =
        std::make_shared<TFakeMetaController>(&factory.gui);
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    // Dialogs raised while a test runs reach presenter through this scope, which is why tests can
    // read presenter->shown.
    ScopedDialogPresenter scope{presenter};
    // Last, so that it goes first.
    TKavMultiObjectViewer multi;
};

TEST_F(MultiViewer, EachTableGetsOneViewerOnAPanelThatComesToTheFrontForItsObjects)
{
    auto argument = std::make_shared<TKAVObjectViewerArgument>();
    show(5, "17");
    show(2, "3");
    show(5, "18", argument);

    // The third show reuses table 5's viewer, so the factory was asked only twice.
    EXPECT_EQ(factory.requests, (QList<int>{5, 2}));
    EXPECT_EQ(multi.EntryCount(), 2);
    EXPECT_EQ(multi.PanelCount(), 2);
    TFakeObjectViewer *five = viewerOf(5);
    TFakeObjectViewer *two = viewerOf(2);
    ASSERT_TRUE(five && two);
    EXPECT_EQ(multi.ActiveViewer(), five);
    EXPECT_EQ(five->shownId, QStringLiteral("18"));
    EXPECT_EQ(five->shownArgument, argument);
    EXPECT_EQ(five->parentWidget(), multi.ActivePanel());
    EXPECT_TRUE(five->isVisible());
    EXPECT_FALSE(two->isVisible());
    // The log shows that the viewer in front is cleared before another table's viewer is made or
    // shown: showing 2 clears 5, and showing 5 again clears 2.
    EXPECT_EQ(log(), (QStringList{"5 show 17", "5 clear", "2 show 3", "2 clear", "5 show 18"}));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// Tables 2 and 4000 have ids far apart; making 4000's entry must neither drop nor remake the
// viewer of 2.
TEST_F(MultiViewer, ATableIdBeyondAnySeenKeepsTheEarlierViewers)
{
    show(2, "1");
    TFakeObjectViewer *two = viewerOf(2);
    show(4000, "2");
    show(2, "3");
    EXPECT_EQ(factory.requests, (QList<int>{2, 4000}));
    EXPECT_EQ(viewerOf(2), two);
    EXPECT_TRUE(viewerOf(4000));
    EXPECT_EQ(multi.ActiveViewer(), two);
}

TEST_F(MultiViewer, AnUnknownTableDoesNothingAndATableWithoutViewerIsAskedForAgain)
{
    // Table 999 is not in the model: the factory is never asked and no dialog is raised.
    show(999, "1");
    EXPECT_TRUE(factory.requests.isEmpty());
    EXPECT_TRUE(presenter->shown.isEmpty());

    factory.noViewer = {7};
    // One queued answer for each of the two dialogs expected below.
    presenter->answer(0).answer(0);
    show(7, "1");
    show(7, "2");
    // No entry is kept for a table whose factory gave no viewer, so the second show asks the
    // factory again.
    EXPECT_EQ(factory.requests, (QList<int>{7, 7}));
    ASSERT_EQ(presenter->shown.size(), 2);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Unknown viewer"));
    EXPECT_EQ(multi.Entry(7), nullptr);
    EXPECT_EQ(multi.PanelCount(), 0);
}

TEST_F(MultiViewer, AViewerWithoutAControlIsRefusedAndFreed)
{
    factory.kinds[7].noControl = true;
    // Any raised message passes; only the text messageOf gives when nothing was raised fails.
    EXPECT_NE(messageOf([&] { show(7, "1"); }), QStringLiteral("<no error>"));
    ASSERT_EQ(factory.made.size(), 1u);
    // A null QPointer shows that the viewer was deleted, not merely left without an entry.
    EXPECT_TRUE(factory.made[0].isNull());
    EXPECT_EQ(multi.Entry(7), nullptr);
    EXPECT_EQ(multi.PanelCount(), 0);
}

TEST_F(MultiViewer, OnlyTheViewerInFrontIsClearedAndOneThatCannotClearHasNothingToClear)
{
    factory.kinds[5].canClear = false;
    show(2, "a");
    show(5, "b"); // 2 is hidden: cleared
    show(2, "c"); // 5 is hidden: it cannot clear, which stops nothing
    show(5, "d");
    show(5, "e"); // the same viewer again
    // There is no "5 clear": the frame's ClearObject raises before the fake logs anything, yet "c"
    // is still shown. Showing "e" on the viewer already in front clears nothing.
    EXPECT_EQ(log(), (QStringList{"2 show a", "2 clear", "5 show b", "2 show c", "2 clear",
                                  "5 show d", "5 show e"}));
    EXPECT_EQ(multi.ActiveViewer(), viewerOf(5));
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(MultiViewer, AViewerThatWillNotLetGoOfItsObjectStopsTheSwitch)
{
    struct Case
    {
        const char *what;
        FakeViewerKind kind;
        QString message;
    };
    const Case cases[] = {
        {"save question cancelled", {.clearAborts = true}, QStringLiteral("Operasjon avbrutt.")},
        {"saving failed", {.clearFails = true}, QStringLiteral("Kan ikke lagre")},
    };
    // Each case builds its own factory and multi viewer, so the log and requests start empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeViewerFactory f;
        f.kinds[2] = c.kind;
        // m is declared after f, so it is destroyed first, while f.gui, which its controller
        // points to, still exists.
        TKavMultiObjectViewer m;
        m.SetMetaData(model);
        m.SetMetaController(std::make_shared<TFakeMetaController>(&f.gui));
        m.ShowObject(5, QStringLiteral("x"));
        m.ShowObject(2, QStringLiteral("a"));
        // Switching to 5, which has a viewer, and to 4000, which has none yet, both fail with the
        // message from clearing 2; the clear is tried before any new viewer is made.
        EXPECT_EQ(messageOf([&] { m.ShowObject(5, QStringLiteral("b")); }), c.message);
        EXPECT_EQ(messageOf([&] { m.ShowObject(4000, QStringLiteral("c")); }), c.message);

        EXPECT_EQ(f.requests, (QList<int>{5, 2})); // 4000 was never made
        // No "2 clear" appears because the fake raises before logging, and no "5 show b" appears
        // because the switch stopped.
        EXPECT_EQ(*f.log, (QStringList{"5 show x", "5 clear", "2 show a"}));
        ASSERT_TRUE(m.ActiveViewer());
        EXPECT_EQ(dynamic_cast<TFakeObjectViewer *>(m.ActiveViewer())->shownId,
                  QStringLiteral("a"));
    }
}

TEST_F(MultiViewer, WithoutABrowserTheViewersReachTheDummyThatSaysSo)
{
    EXPECT_EQ(multi.GetBrowser(), KavMultiObjectViewerDummyBrowser());
    show(5, "1");
    TFakeObjectViewer *five = viewerOf(5);
    ASSERT_TRUE(five);
    // One answer for each of the three dialogs raised by next, previous and browse.
    presenter->answer(0).answer(0).answer(0);
    EXPECT_FALSE(five->ShowNextObject());
    EXPECT_FALSE(five->ShowPreviousObject());
    five->GetBrowser()->BrowseObjects({QStringLiteral("1")});
    ASSERT_EQ(presenter->shown.size(), 3);
    for (const KavDialogRequest &r : presenter->shown)
        EXPECT_EQ(r.text, kNoBrowser);
    EXPECT_EQ(five->GetBrowserDBServices(), nullptr);
}

TEST_F(MultiViewer, ViewersBrowseThroughTheirEntryToTheBrowserSetLast)
{
    show(5, "1");
    show(2, "2");
    auto browser = std::make_shared<TFakeBrowser>();
    // The browser is set after 5 and 2 already have viewers, yet all three viewers reach it
    // through their entries.
    multi.SetBrowser(browser);
    show(4000, "3");

    for (const int id : {5, 2, 4000}) {
        SCOPED_TRACE(id);
        TFakeObjectViewer *viewer = viewerOf(id);
        ASSERT_TRUE(viewer);
        // The viewer's browser is its entry, which passes everything on.
        EXPECT_EQ(viewer->GetBrowser(),
                  std::dynamic_pointer_cast<IKAVObjectViewerBrowser>(multi.Entry(id)));
        EXPECT_EQ(multi.Entry(id)->GetBrowser(), browser);
        browser->calls.clear();
        browser->answer = true;
        // The fake prints bools as 0 and 1, so "next 0" means ShowNextObject passed SkipSameObject
        // as false.
        EXPECT_TRUE(viewer->ShowNextObject());
        browser->answer = false;
        EXPECT_FALSE(viewer->ShowPreviousObject());
        browser->answer = true;
        EXPECT_TRUE(viewer->GetBrowser()->NextObject(true));
        viewer->GetBrowser()->BrowseObjects({QStringLiteral("7"), QStringLiteral("8")});
        EXPECT_EQ(browser->calls, (QStringList{"next 0", "previous 0", "next 1", "browse 7,8"}));
    }

    // A null browser brings back the dummy, also for entries that already exist.
    multi.SetBrowser(nullptr);
    EXPECT_EQ(multi.GetBrowser(), KavMultiObjectViewerDummyBrowser());
    EXPECT_EQ(multi.Entry(5)->GetBrowser(), KavMultiObjectViewerDummyBrowser());
}

TEST_F(MultiViewer, AViewerFreedElsewhereIsDroppedAndTheNextObjectOfItsTableGetsANewOne)
{
    show(5, "1");
    show(2, "2");
    QPointer<TFakeObjectViewer> five = viewerOf(5);
    // The viewer is deleted behind the multi viewer's back; its entry goes at once, but its panel
    // stays until deferred deletes run.
    delete five.data();
    EXPECT_EQ(multi.Entry(5), nullptr);
    EXPECT_EQ(multi.EntryCount(), 1);
    EXPECT_EQ(multi.ActiveViewer(), viewerOf(2));
    runDeferredDeletes();
    EXPECT_EQ(multi.PanelCount(), 1);

    // The viewer in front freed: nothing is in front until its panel goes.
    delete viewerOf(2);
    EXPECT_EQ(multi.ActiveViewer(), nullptr);
    runDeferredDeletes();
    EXPECT_EQ(multi.PanelCount(), 0);

    show(5, "3");
    // Table 5 has no entry left, so the factory is asked for it a second time.
    EXPECT_EQ(factory.requests, (QList<int>{5, 2, 5}));
    ASSERT_TRUE(viewerOf(5));
    EXPECT_EQ(viewerOf(5)->shownId, QStringLiteral("3"));
    EXPECT_EQ(multi.ActiveViewer(), viewerOf(5));
    EXPECT_EQ(multi.PanelCount(), 1);
}

TEST_F(MultiViewer, DestroyViewersFreesEveryViewerAndPanelAndLaterObjectsGetNewOnes)
{
    show(5, "1");
    show(2, "2");
    multi.DestroyViewers();
    // Every viewer the factory made, including 2's hidden one, has been deleted.
    for (const QPointer<TFakeObjectViewer> &v : factory.made)
        EXPECT_TRUE(v.isNull());
    EXPECT_EQ(multi.EntryCount(), 0);
    EXPECT_EQ(multi.PanelCount(), 0);
    EXPECT_EQ(multi.ActiveViewer(), nullptr);

    show(5, "3");
    EXPECT_EQ(factory.requests, (QList<int>{5, 2, 5}));
    EXPECT_EQ(multi.PanelCount(), 1);

    // Freeing the control frees its viewers as well.
    auto other = std::make_unique<TKavMultiObjectViewer>();
    other->SetMetaData(model);
    other->SetMetaController(controller);
    other->ShowObject(2, QStringLiteral("4"));
    // The factory is shared with multi, so the last viewer it made is the one other has just made.
    QPointer<TFakeObjectViewer> made = factory.made.back();
    ASSERT_FALSE(made.isNull());
    other.reset();
    EXPECT_TRUE(made.isNull());
}

TEST_F(MultiViewer, CloseQueryAsksTheViewersAndAnyRefusalRefuses)
{
    struct Case
    {
        bool twoRefuses;
        bool expected;
    };
    // The first case expects no refusal and true; the second has 2 refusing and expects false.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.twoRefuses);
        FakeViewerFactory f;
        f.kinds[2].refusesClose = c.twoRefuses;
        TKavMultiObjectViewer m;
        m.SetMetaData(model);
        m.SetMetaController(std::make_shared<TFakeMetaController>(&f.gui));
        EXPECT_TRUE(m.CloseQuery()); // no viewers yet
        m.ShowObject(2, QStringLiteral("a"));
        m.ShowObject(5, QStringLiteral("b"));
        // 5 is in front and 2 is hidden, yet 2 is asked, and its refusal alone makes the result
        // false.
        EXPECT_EQ(m.CloseQuery(), c.expected);
        EXPECT_TRUE(f.log->contains(QStringLiteral("2 closequery")));
    }
}

TEST_F(MultiViewer, ShowingNeedsTheModelAndTheMetaController)
{
    TKavMultiObjectViewer bare;
    EXPECT_THROW(bare.ShowObject(5, QStringLiteral("1")), EKavAssertion);
    bare.SetMetaData(model);
    EXPECT_THROW(bare.ShowObject(5, QStringLiteral("1")), EKavAssertion);
    // An unknown table needs no controller: nothing is shown.
    EXPECT_NO_THROW(bare.ShowObject(999, QStringLiteral("1")));
    // bare never reached the factory: it has no controller, and 999 is unknown.
    EXPECT_TRUE(factory.requests.isEmpty());
}

} // namespace
