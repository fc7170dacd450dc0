// The directory open and save dialogs shown modally and ended by driving
// their explorer, the save action with a registered action handler, and the
// actions and menu item that keep an entry.

#include "Lib/Explorer/Views/KAV_ExplorerViews.h"
#include "Lib/Explorer/Window/KAV_ExplorerDialogs.h"
#include "tests/Lib/Explorer/Window/ExplorerWindowTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Each test gets a fresh ExplorerTree and a scripted presenter for message dialogs. TearDown
// expects the presenter's shown list to be empty, so a test that lets a message reach it must
// clear shown itself, as KeptEntriesOutliveTheirEntry does.
class DirectoryDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        presenter = std::make_shared<ScriptedDialogPresenter>();
        // The presenter is shared so the fixture keeps its own pointer, which lets tests script
        // answers and read shown after it is handed to the scoped object.
        scoped = std::make_unique<ScopedDialogPresenter>(presenter);
    }
    void TearDown() override { EXPECT_TRUE(presenter->shown.isEmpty()); }

    // Declared before presenter and scoped, so the tree is built first and destroyed last, after
    // the scoped presenter has gone.
    ExplorerTree tree;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scoped;
};

// KavAddSelectOperation adds "Velg" and a separator in front only when an operation named exactly
// as KavDirectoryOperationOpen is present. Otherwise the list is left as it was.
TEST(AddSelectOperation, PutsVelgFirstOnlyBeforeAnOpenOperation)
{
    TKavDirectoryOperations withOpen;
    withOpen.Add(QStringLiteral("Skriv"), QStringLiteral("Skriv ut"));
    // Whatever flags Åpne is added with, the expectations below show that afterwards only Velg is
    // default.
    withOpen.Add(KavDirectoryOperationOpen(), QStringLiteral("Åpne"), true, true, true);
    KavAddSelectOperation(withOpen);
    // Two operations become four: Velg and a separator go in front, and the two existing ones keep
    // their order after them.
    ASSERT_EQ(withOpen.Count(), 4);
    const struct
    {
        QString name, caption;
        bool isDefault;
    } expected[] = {{KavDirectoryOperationSelect(), "Velg", true},
                    {"", "-", false},
                    {"Skriv", "Skriv ut", false},
                    {KavDirectoryOperationOpen(), "Åpne", false}};
    // The separator is checked like the others: empty name, caption "-", not default, and still
    // enabled and visible.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(withOpen[i]->Name, expected[i].name) << i;
        EXPECT_EQ(withOpen[i]->Caption, expected[i].caption) << i;
        EXPECT_EQ(withOpen[i]->Default, expected[i].isDefault) << i;
        EXPECT_TRUE(withOpen[i]->Enabled && withOpen[i]->Visible) << i;
    }

    TKavDirectoryOperations withoutOpen;
    withoutOpen.Add(KavDirectoryOperationExplore(), QStringLiteral("Utforsk"), true, true, true);
    // Names compare exactly.
    withoutOpen.Add(QStringLiteral("kavdirectoryoperationopen"), QStringLiteral("åpne"));
    KavAddSelectOperation(withoutOpen);
    // The lowercase near-miss does not count as an open operation, so nothing is inserted and the
    // count stays at 2.
    ASSERT_EQ(withoutOpen.Count(), 2);
    // With no Velg added, Utforsk keeps its default flag.
    EXPECT_TRUE(withoutOpen[0]->Default);
}

TEST_F(DirectoryDialogs, OpenDialogChoosesByDoubleClickAndKeepsItsPlace)
{
    TKavDirectoryOpenDialog dialog;
    dialog.SetDirectoryController(&tree.controller);
    TKavDirectoryExplorer *e = dialog.Explorer();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Åpne"));
    EXPECT_FALSE(dialog.MultiSelect());
    // The options are built starting from eoStatusBar. The explorer has no tree panel, which the
    // checks inside the modal step confirm.
    EXPECT_EQ(e->Options(), TKavDirectoryExplorerOptions(eoStatusBar) | eoToolBar |
                                eoSingleWindowBrowsing | eoFilterBar);

    QStringList popup, notatPopup;
    // These steps run while the dialog is shown modally. Execute returns only after the last step
    // has ended the dialog, here through Velg.
    whenModalShows([&](QWidget *shown) {
        EXPECT_EQ(shown, &dialog);
        EXPECT_TRUE(e->DialogPanel()->isVisible());
        EXPECT_FALSE(e->TreePanel()->isVisible());
        // Into Utvalg by the list, then the list Funn.
        clickEntry(e, tree.notat);
        // Notat has no operations, and so no open operation, which means no Velg is added either
        // and its popup stays empty.
        notatPopup = menuTexts(buildPopup(e));
        clickEntry(e, tree.utvalg);
        // Utvalg's default is Utforsk, which opens Utvalg in the dialog's own list instead of
        // ending the dialog. GetDirectory is Utvalg afterwards.
        e->ListViewer()->DefaultAction();
        clickEntry(e, tree.funn);
        // Funn's popup is its own Åpne and Slett with Velg and a separator added in front, so Velg
        // takes over as the default.
        popup = menuTexts(buildPopup(e));
        // The default is now Velg, which ends the dialog with OK and Funn chosen.
        e->ListViewer()->DefaultAction();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(popup, (QStringList{"Velg", "-", "Åpne", "Slett"}));
    EXPECT_TRUE(notatPopup.isEmpty());
    EXPECT_EQ(dialog.GetDirectory(), tree.utvalg);
    ASSERT_EQ(dialog.SelectedCount(), 1);
    EXPECT_EQ(dialog.GetSelected(0), tree.funn);
    // Velg was handled by the dialog, so the entry itself records no executed operation.
    EXPECT_EQ(tree.funn->Executed, QStringList{}); // "Velg" is the dialog's, not the entry's

    // The second showing is the same explorer in the same place; "Avbryt" cancels.
    TKavDirectoryObject *shownThen = nullptr;
    // The same dialog and explorer are shown again. The step reads the directory before
    // cancelling.
    whenModalShows([&](QWidget *) {
        shownThen = e->Directory();
        e->CancelButton()->click();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(shownThen, tree.utvalg);

    // "Åpne" closes with OK.
    whenModalShows([&](QWidget *) { e->OkButton()->click(); });
    // The next test shows that OK with nothing chosen keeps the dialog open, so closing here means
    // Funn is still chosen from the first showing.
    EXPECT_TRUE(dialog.Execute());
}

TEST_F(DirectoryDialogs, OpenStaysOpenUntilAnEntryIsChosen)
{
    TKavDirectoryOpenDialog dialog;
    dialog.SetDirectoryController(&tree.controller);
    TKavDirectoryExplorer *e = dialog.Explorer();

    // Each step presses "Åpne"; the dialog must still be open after all but the last.
    QList<bool> openAfter;
    QList<TKavDirectoryObject *> shown;
    whenModalShows([&](QWidget *) {
        // After each OK press this records whether the dialog is still visible and which directory
        // it is in.
        const auto aapne = [&] {
            e->OkButton()->click();
            openAfter << dialog.isVisible();
            shown << dialog.GetDirectory();
        };
        // SetDirectory works while the dialog is shown and moves the list to Utvalg with nothing
        // chosen.
        dialog.SetDirectory(tree.utvalg);
        aapne();                  // nothing chosen
        clickEntry(e, tree.mine); // a directory chosen: opened in the dialog
        aapne();                  //
        // Mine holds no entries, so the list goes back to Utvalg to reach Funn.
        dialog.SetDirectory(tree.utvalg);
        clickEntry(e, tree.funn); // an entry
        aapne();
    });
    EXPECT_TRUE(dialog.Execute());
    // Three presses: nothing chosen and a chosen directory leave the dialog open, and only the
    // entry closes it.
    EXPECT_EQ(openAfter, (QList<bool>{true, true, false}));
    EXPECT_EQ(shown, (QList<TKavDirectoryObject *>{tree.utvalg, tree.mine, tree.utvalg}));
    ASSERT_EQ(dialog.SelectedCount(), 1);
    EXPECT_EQ(dialog.GetSelected(0), tree.funn);
}

// An operation other than Velg is passed to the owner twice: first OnOperation with the operation,
// then OnObjectOperation with the entry as well. Both report the explorer, not the dialog, as
// sender.
TEST_F(DirectoryDialogs, OpenDialogPassesOtherOperationsToItsOwner)
{
    TKavDirectoryOpenDialog dialog;
    dialog.SetDirectoryController(&tree.controller);
    QStringList seen;
    dialog.OnOperation = [&](QObject *sender, TKavDirectoryOperation *op, bool &) {
        EXPECT_EQ(sender, dialog.Explorer());
        seen << "op:" + op->Name;
    };
    dialog.OnObjectOperation = [&](QObject *sender, TKavDirectoryContentObject *o,
                                   TKavDirectoryOperation *op, bool &) {
        EXPECT_EQ(sender, dialog.Explorer());
        seen << o->GetName() + ":" + op->Name;
    };
    whenModalShows([&](QWidget *) {
        dialog.SetDirectory(tree.utvalg);
        clickEntry(dialog.Explorer(), tree.gjenstander);
        // Åpne is run from the popup, not Velg, so the dialog does not end. The step cancels it
        // explicitly, and Execute returns false.
        runFromPopup(dialog.Explorer(), KavDirectoryOperationOpen());
        dialog.Explorer()->CancelButton()->click();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(seen, (QStringList{"op:" + KavDirectoryOperationOpen(),
                                 "Gjenstander:" + KavDirectoryOperationOpen()}));
}

TEST_F(DirectoryDialogs, SaveDialogNameFieldAndExistingEntry)
{
    TKavDirectorySaveDialog dialog;
    dialog.SetDirectoryController(&tree.controller);
    dialog.SetDirectory(tree.utvalg);
    TKavDirectoryExplorer *e = dialog.Explorer();
    dialog.show(); // without a modal loop: the name field is read as the user left it
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lagre i"));
    EXPECT_EQ(e->OkButton()->text(), QStringLiteral("Lagre"));
    EXPECT_FALSE(e->NameField()->isReadOnly());

    clickEntry(e, tree.funn);
    // Choosing an entry puts its name with a trailing space into the name field.
    EXPECT_EQ(dialog.GetObjectName(), QStringLiteral("Funn "));
    EXPECT_EQ(dialog.GetExistingObject(), tree.funn);

    const struct
    {
        QString typed;
        bool existing;
    } cases[] = {
        {"Funn", true}, {"  Funn  ", true}, {"funn", false}, {"Funn 2", false}, {"", false}};
    // The name field is matched against entries after trimming but with case kept: "  Funn  "
    // finds Funn, while "funn", "Funn 2" and an empty field find nothing.
    for (const auto &c : cases) {
        e->NameField()->setText(c.typed);
        EXPECT_EQ(dialog.GetExistingObject() == tree.funn, c.existing) << c.typed.toStdString();
        // Whatever is typed, the answer is only ever Funn or null, never another entry.
        EXPECT_TRUE(dialog.GetExistingObject() == tree.funn || !dialog.GetExistingObject());
    }

    clickEntry(e, tree.mine);
    // Choosing a directory empties the name field, so no existing entry is answered.
    EXPECT_EQ(dialog.GetObjectName(), QString());
    EXPECT_EQ(dialog.GetExistingObject(), nullptr);

    // A chosen entry freed meanwhile is never answered; the list may choose
    // a neighbour instead, and then the name field names that one.
    clickEntry(e, tree.gjenstander);
    EXPECT_EQ(dialog.GetExistingObject(), tree.gjenstander);
    const TKavDirectoryContentObject *freed = tree.gjenstander;
    // The entry is freed behind the dialog's back while it is still the chosen one.
    delete tree.gjenstander;
    TKavDirectoryContentObject *now = dialog.GetExistingObject();
    EXPECT_NE(now, freed);
    if (now) {
        // If the list moved the choice to a neighbour, the field holds that neighbour's name with
        // the same trailing space.
        EXPECT_EQ(now->GetName() + " ", dialog.GetObjectName());
    }

    // A caller's caption retitles the dialog; an empty one gives its own back.
    dialog.SetCaption(QStringLiteral("Lagre nye objekter i"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lagre nye objekter i"));
    EXPECT_EQ(dialog.Caption(), QStringLiteral("Lagre nye objekter i"));
    // An empty caption puts back the dialog's own title, "Lagre i".
    dialog.SetCaption(QString());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lagre i"));
}

TEST_F(DirectoryDialogs, SaveStaysOpenUntilAnEntryOrAnAcceptedNameIsGiven)
{
    TKavDirectorySaveDialog dialog;
    dialog.SetDirectoryController(&tree.controller);
    TKavDirectoryExplorer *e = dialog.Explorer();
    QStringList asked;
    bool ownerAccepts = false;
    // The owner is asked only for a nonblank typed name that matches no entry. It gets the current
    // directory and the trimmed name, and accept arrives true.
    dialog.OnCanCreateObject = [&](TKavDirectorySaveDialog *sender, TKavDirectoryObject *dir,
                                   const QString &name, bool &accept) {
        EXPECT_EQ(sender, &dialog);
        EXPECT_TRUE(accept);
        asked << dir->GetName() + "/" + name;
        accept = ownerAccepts;
    };

    // Each step presses "Lagre"; the dialog must still be open after all but the last.
    QList<bool> openAfter;
    whenModalShows([&](QWidget *) {
        const auto lagre = [&] {
            e->OkButton()->click();
            openAfter << dialog.isVisible();
        };
        dialog.SetDirectory(tree.utvalg);
        lagre();                               // nothing chosen, no name
        clickEntry(e, tree.mine);              // a directory chosen: no name
        lagre();                               //
        e->NameField()->setText("   ");        // a blank name
        lagre();                               //
        e->NameField()->setText("Ny liste");   // a name the owner refuses here
        lagre();                               //
        ownerAccepts = true;                   // and then takes
        e->NameField()->setText(" Ny liste "); //
        lagre();
    });
    EXPECT_TRUE(dialog.Execute());
    // Five presses, and only the last one ends the dialog. The blank and missing names never
    // reached the owner, because asked holds just two questions.
    EXPECT_EQ(openAfter, (QList<bool>{true, true, true, true, false}));
    // " Ny liste " reached the owner trimmed, the same as the earlier "Ny liste".
    EXPECT_EQ(asked, (QStringList{"Utvalg/Ny liste", "Utvalg/Ny liste"}));

    // An existing entry closes it without asking the owner.
    asked.clear();
    // The owner would refuse now, but choosing an existing entry closes the dialog without asking
    // it.
    ownerAccepts = false;
    whenModalShows([&](QWidget *) {
        clickEntry(e, tree.gjenstander);
        e->OkButton()->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(asked.isEmpty());
}

// The target of the save actions: a widget with a registered action handler
// that records what the action tells it.
struct SaveTarget
{
    // The handler claims and enables every action aimed at the widget. On execute it logs "save:"
    // with the chosen entry's name, or "save:new" when the save action has no content object, and
    // "in:" with the entry's name for the save-in-object action.
    SaveTarget()
    {
        handler.SetComponent(&widget);
        handler.OnHandlesAction = [](QAction *, QObject *, bool &handles) { handles = true; };
        handler.OnUpdate = [](QAction *action, QObject *) { action->setEnabled(true); };
        handler.OnExecute = [this](QAction *action, QObject *) {
            if (auto *save = dynamic_cast<IKavDirectoryContentObjectSaveAction *>(action)) {
                const IKavDirectoryContentObjectPtr chosen = save->GetContentObject();
                log << (chosen ? "save:" + chosen->GetContentObject()->GetName()
                               : QStringLiteral("save:new"));
            } else if (auto *in =
                           dynamic_cast<IKavDirectoryContentObjectSaveInObjectAction *>(action)) {
                log << "in:" + in->GetContentObject()->GetContentObject()->GetName();
            }
        };
    }
    QWidget widget;
    TKavActionHandler handler;
    QStringList log;
};

// Running the save action shows its dialog. After OK, OnNew runs for a new name, then the target's
// handler, then OnOpen. A cancel runs none of them.
TEST_F(DirectoryDialogs, SaveActionRunsItsDialogThenTheTargetsHandler)
{
    TKavDirectorySaveDialog dialog;
    dialog.SetDirectoryController(&tree.controller);
    dialog.SetDirectory(tree.utvalg);
    TKavDirectoryExplorer *e = dialog.Explorer();
    SaveTarget target;
    TKavDirectoryContentObjectSaveAction action;
    action.OnNew = [&](TKavDirectoryContentObjectAction *sender) {
        EXPECT_EQ(sender, &action);
        target.log << "new:" + dialog.GetObjectName();
    };
    action.OnOpen = [&](TKavDirectoryContentObjectAction *sender) {
        EXPECT_EQ(sender, &action);
        target.log << "open";
    };

    // Without a dialog nothing happens.
    EXPECT_EQ(action.GetDialog(), nullptr);
    EXPECT_EQ(action.GetContentObject(), nullptr);
    EXPECT_EQ(action.GetDirectoryController(), nullptr);
    action.ExecuteTarget(&target.widget);
    EXPECT_TRUE(target.log.isEmpty());

    action.SetDialog(&dialog);
    // GetDialog answers the dialog through its save-dialog interface, so the expectation casts to
    // that interface.
    EXPECT_EQ(action.GetDialog(), static_cast<IKavDirectorySaveDialog *>(&dialog));
    EXPECT_EQ(action.GetDirectoryController(), &tree.controller);
    action.SetDirectoryController(nullptr); // ignored
    // The controller comes from the dialog, which is why setting it on the action has no effect.
    EXPECT_EQ(action.GetDirectoryController(), &tree.controller);

    const struct
    {
        const char *what;
        std::function<void()> choose; // run while the dialog shows
        bool ok;
        QStringList log;
    } cases[] = {
        {"an existing list", [&] { clickEntry(e, tree.funn); }, true, {"save:Funn", "open"}},
        {"a new name",
         [&] { e->NameField()->setText("Nye funn"); },
         true,
         {"new:Nye funn", "save:new", "open"}},
        {"a name that differs in case is new",
         [&] {
             // Choosing Gjenstander fills the field, and the lowercase text then replaces it.
             // Names match case-sensitively, so the save counts as new.
             clickEntry(e, tree.gjenstander);
             e->NameField()->setText("gjenstander");
         },
         true,
         {"new:gjenstander", "save:new", "open"}},
        {"cancelled", [&] { e->NameField()->setText("Nye funn"); }, false, {}},
    };
    // Each case clears the log, shows the dialog with its own choice, and compares the log in
    // order: "new:" before "save:new" before "open".
    for (const auto &c : cases) {
        target.log.clear();
        whenModalShows([&](QWidget *) {
            c.choose();
            (c.ok ? e->OkButton() : e->CancelButton())->click();
        });
        action.ExecuteTarget(&target.widget);
        EXPECT_EQ(target.log, c.log) << c.what;
    }
}

// A content-object interface that reports itself invalid and gives no entry.
class NotAnEntry : public IKavDirectoryContentObject
{
public:
    TKavDirectoryContentObject *GetContentObject() override { return nullptr; }
    void Detach() override {}
    bool IsValid() const override { return false; }
};

TEST_F(DirectoryDialogs, KeptEntriesOutliveTheirEntry)
{
    SaveTarget target;
    TKavDirectoryContentObjectSaveInObjectAction inObject;
    // The action keeps the entry's interface, which is what lets it be asked about the entry after
    // the entry is gone.
    inObject.SetContentObject(tree.funn->AsInterface());
    EXPECT_EQ(inObject.GetContentObject(), tree.funn->AsInterface());
    inObject.ExecuteTarget(&target.widget);
    EXPECT_EQ(target.log, QStringList{"in:Funn"});

    TKavDirectoryContentObjectMenuItem item;
    EXPECT_EQ(item.ContentObject(), nullptr);
    item.SetContentObject(tree.gjenstander);
    EXPECT_EQ(item.ContentObject(), tree.gjenstander);

    delete tree.gjenstander;
    // Once the entry is deleted, the menu item's ContentObject throws, and messageOf catches the
    // exception and gives its message.
    EXPECT_EQ(messageOf([&] { item.ContentObject(); }),
              QStringLiteral("Objektet eksisterer ikke lenger"));
    delete tree.funn;
    // The kept interface outlives Funn, but asking it for the entry throws the same message.
    EXPECT_EQ(messageOf([&] { inObject.GetContentObject()->GetContentObject(); }),
              QStringLiteral("Objektet eksisterer ikke lenger"));
    // The action's trigger shows the failure instead of throwing it into the loop.
    inObject.SetTarget(&target.widget);
    // Queues the answer for the message dialog that the trigger below shows.
    presenter->answer(0);
    // UpdateState goes through the target's handler, whose OnUpdate enables the action.
    inObject.UpdateState();
    ASSERT_TRUE(inObject.isEnabled());
    // The handler's OnExecute asks the freed entry for its object. The trigger catches that
    // failure and shows it through the presenter.
    inObject.trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Objektet eksisterer ikke lenger"));
    // Cleared so that TearDown finds no message left over.
    presenter->shown.clear();
}

// A filter that the form system's windows know by its interface.
class TableFilter : public TKavDirectoryFilter, public IKavDirectoryFilterSaveInListOfTableType
{
public:
    // A named filter that also takes the table id through the form system's interface.
    TableFilter() : TKavDirectoryFilter(QStringLiteral("Lister i tabellen")) {}
    void SetTableId(int TableId) override { tableId = TableId; }
    int tableId = 0;
};

TEST_F(DirectoryDialogs, FiltersAreFoundThroughTheFormSystemsInterface)
{
    TKavDirectorySaveDialog dialog;
    // The save dialog is used through the open-dialog interface, as the form system's windows see
    // it.
    IKavDirectoryOpenDialog &seen = dialog;
    dialog.AddFilter(std::make_unique<TKavDirectoryFilter>(QStringLiteral("Alle")));
    // AddFilter returns the filter it took ownership of, so the test can inspect it later.
    auto *table = static_cast<TableFilter *>(dialog.AddFilter(std::make_unique<TableFilter>()));
    ASSERT_EQ(seen.FilterCount(), 2);
    // The plain filter at index 0 does not implement the table interface, so asking for it through
    // the interface gives null.
    EXPECT_EQ(seen.GetFilterByIndex(0), nullptr);
    auto *found =
        dynamic_cast<IKavDirectoryFilterSaveInListOfTableType *>(seen.GetFilterByIndex(1));
    ASSERT_NE(found, nullptr);
    found->SetTableId(42);
    EXPECT_EQ(table->tableId, 42);
    // With no filter set, GetFilter answers the first one added.
    EXPECT_EQ(dialog.GetFilter(), dialog.FilterFor(0));
    dialog.SetFilter(table);
    EXPECT_EQ(dialog.GetFilter(), table);
}

} // namespace
