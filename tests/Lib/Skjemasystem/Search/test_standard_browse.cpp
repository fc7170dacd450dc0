// The standard browse implementation: which window a browse request of the
// standard GUI controller opens for each kind of table, and how saved lists
// are handed on or refused.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/Search/Kav_StandardBrowseImplementation.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

constexpr int kRevisionTable = 101; // "Magasinrevisjon", an object table of the demo

// Scans every live widget for search windows, so the tests can count what a browse opened and
// TearDown can delete whatever is left before the next test.
QList<TfrmObjektRedigering *> searchWindows()
{
    QList<TfrmObjektRedigering *> windows;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *window = qobject_cast<TfrmObjektRedigering *>(w))
            windows.append(window);
    return windows;
}

// A saved list that only answers what browsing asks.
class FakeList : public IKavDBList
{
public:
    // Only the table id and the name vary between tests: table id 0 is the list that must be
    // refused, and kRevisionTable is a list that is browsed. Every other member returns a fixed
    // answer.
    FakeList(int tableId, QString name) : m_tableId(tableId), m_name(std::move(name)) {}
    QString GetComment() const override { return {}; }
    IKavTableObjectIteratorPtr GetObjectIterator() override { return nullptr; }
    QString GetObjectIDsSQLQuery() const override { return {}; }
    int GetListId() const override { return 7; }
    QString GetName() const override { return m_name; }
    QString GetQuery() const override { return {}; }
    int GetTableId() const override { return m_tableId; }
    quint8 GetListKind() const override { return 0; }
    bool GetWriteable() const override { return true; }
    void SetQuery(const QString &) override {}
    bool RemoveObject(int, const QStringList &) override { return true; }
    bool AddObjects(int, const QStringList &, QStringList *) override { return true; }

private:
    int m_tableId;
    QString m_name;
};

// A controller whose browse requests go through a plain standard GUI
// controller to the registered standard browse implementation.
class StandardBrowse : public ::testing::Test
{
protected:
    // The controller and the GUI controller are linked both ways before the standard browse
    // implementation is registered. That way, a browse request made on the controller reaches the
    // GUI controller and from there the implementation.
    void SetUp() override
    {
        KavStartQuerySystem();
        scope = std::make_unique<ScopedDialogPresenter>(presenter);
        f = std::make_unique<ControllerFixture>(db, -1);
        gui.SetMetaController(f->controller.get());
        f->controller->SetGUIController(&gui);
        KavRegisterStandardBrowseImplementation();
    }

    // The implementation and both hooks are cleared first, because the recording lambdas capture
    // this and must not outlive the fixture. Search windows are then deleted while the controller
    // fixture still exists, and the presenter scope ends last.
    void TearDown() override
    {
        KavSetStandardBrowseImplementation(nullptr);
        KavSetReferenceTableBrowser({});
        KavSetListBrowser({});
        qDeleteAll(searchWindows());
        f.reset();
        scope.reset();
    }

    void recordReferenceBrowses()
    {
        // Each reference browse appends its table, and checks that the controller handed to the
        // hook is the fixture's own.
        KavSetReferenceTableBrowser(
            [this](TKAV_MetaController *controller, const IKavBrowseTableArgumentsPtr &arguments) {
                EXPECT_EQ(controller, f->controller.get());
                referenceBrowses.append(arguments->GetTable());
            });
    }

    void recordListBrowses()
    {
        // Each list browse appends the very list object it received, so tests can compare it by
        // pointer identity.
        KavSetListBrowser([this](TKAV_MetaController *controller, const IKavDBListPtr &list) {
            EXPECT_EQ(controller, f->controller.get());
            listBrowses.append(list);
        });
    }

    TestDatabase db;
    // Shared with the scope. Its shown list records every dialog the code under test raises, and
    // answer scripts the reply to the next one.
    std::shared_ptr<ScriptedDialogPresenter> presenter =
        std::make_shared<ScriptedDialogPresenter>();
    std::unique_ptr<ScopedDialogPresenter> scope;
    std::unique_ptr<ControllerFixture> f;
    TKAVStandardGUIController gui;
    QList<TKavMetaData_Table *> referenceBrowses;
    QList<IKavDBListPtr> listBrowses;
};

// One table is reused and only its type changes, so any difference in outcome comes from the type
// alone.
TEST_F(StandardBrowse, TheTableTypeChoosesTheWindow)
{
    struct Case
    {
        quint8 tableType;
        bool referenceHookSet;
        bool searchWindowOpens;
        bool referenceHookCalled;
    };
    const Case cases[] = {
        {0, true, true, false},   // object table: the search window, never the hook
        {1, true, false, true},   // reference table: the hook, no search window
        {1, false, false, false}, // reference table before the editor exists: nothing
        {2, true, false, false},  // any other kind: nothing, no error
        {255, true, false, false},
    };
    TKavMetaData_Table *table = f->table(kRevisionTable);
    ASSERT_TRUE(table);
    // The trace names the type and the hook state, so a failure shows which case it came from.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "table type " << int(c.tableType) << ", hook "
                                        << (c.referenceHookSet ? "set" : "unset"));
        referenceBrowses.clear();
        // The hook is cleared explicitly in the unset case, because an earlier case left it set.
        if (c.referenceHookSet)
            recordReferenceBrowses();
        else
            KavSetReferenceTableBrowser({});
        table->SetTableType(c.tableType);

        // None of the cases may throw, including the unknown types 2 and 255.
        EXPECT_NO_THROW(
            f->controller->BrowseTable(std::make_shared<TKavBrowseTableArguments>(table, nullptr)));

        const QList<TfrmObjektRedigering *> windows = searchWindows();
        // Exactly one window when a search window is expected, and none otherwise, so a window
        // opened twice also fails.
        ASSERT_EQ(windows.size(), c.searchWindowOpens ? 1 : 0);
        if (c.searchWindowOpens) {
            EXPECT_EQ(windows.first()->GetTable(), table);
            EXPECT_TRUE(windows.first()->isVisible());
        }
        // Sizes first: two empty lists of pointers compare through memcmp
        // with null pointers, which the undefined-behaviour checks stop at.
        const QList<TKavMetaData_Table *> expected = c.referenceHookCalled
                                                         ? QList<TKavMetaData_Table *>{table}
                                                         : QList<TKavMetaData_Table *>{};
        EXPECT_EQ(referenceBrowses.size(), expected.size());
        if (!expected.isEmpty() && referenceBrowses.size() == expected.size()) {
            EXPECT_EQ(referenceBrowses, expected);
        }
        // No case may raise a dialog, not even a reference browse with no hook set.
        EXPECT_TRUE(presenter->shown.isEmpty());
        // Deleting this case's windows makes the next case's count start from zero.
        qDeleteAll(windows);
    }
}

TEST_F(StandardBrowse, BrowsingByNameOpensTheSearchWindowOfThatTable)
{
    TKavMetaData_Table *table = f->table(kRevisionTable);
    ASSERT_TRUE(table);
    // Browsing by the table's own name must reach the same table object as browsing by pointer.
    f->controller->BrowseTableByName(table->Name());
    const QList<TfrmObjektRedigering *> windows = searchWindows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first()->GetTable(), table);
}

TEST_F(StandardBrowse, AListOfSeveralTablesIsRefusedBeforeAnythingOpens)
{
    recordListBrowses();
    // The call must throw EKavError with this exact message. Returning normally is a failure.
    try {
        f->controller->BrowseDBList(std::make_shared<FakeList>(0, QStringLiteral("Blanda")));
        ADD_FAILURE() << "a list of several tables was browsed";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Heterogene lister er ikke støttet ennå"));
    }
    // The refusal comes before the list hook, any window or any dialog is reached.
    EXPECT_TRUE(listBrowses.isEmpty());
    EXPECT_TRUE(searchWindows().isEmpty());
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(StandardBrowse, AListOfOneTableGoesToTheListBrowser)
{
    recordListBrowses();
    // The list is kept, so the hook's argument can be checked as the same object.
    const auto list = std::make_shared<FakeList>(kRevisionTable, QStringLiteral("Revisjon 2024"));
    f->controller->BrowseDBList(list);
    ASSERT_EQ(listBrowses.size(), 1);
    EXPECT_EQ(listBrowses.first(), list);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(StandardBrowse, WithoutAListBrowserTheUserIsToldListWindowsAreNotThereYet)
{
    // The informational dialog gets a scripted reply of 0, so showing it does not wait for a user.
    presenter->answer(0);
    f->controller->BrowseDBList(
        std::make_shared<FakeList>(kRevisionTable, QStringLiteral("Revisjon 2024")));
    // With no list browser set, the list's name appears in a single informational dialog, and no
    // search window opens as a fallback.
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().type, TMsgDlgType::mtInformation);
    EXPECT_EQ(presenter->shown.first().text,
              QStringLiteral("Kunne ikke vise lista: Revisjon 2024\n\n"
                             "Listevinduer er ikke tilgjengelige ennå."));
    EXPECT_TRUE(searchWindows().isEmpty());
}

} // namespace
