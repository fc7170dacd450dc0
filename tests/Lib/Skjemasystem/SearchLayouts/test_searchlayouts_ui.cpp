// The editor of stored search-tree layouts on a fresh demo database: where
// dropped rows land, groups and renaming, writing a layout and reading it
// back in the search window, a table without layouts, unreadable XML,
// closing with a row being edited, and the SQL of the two trees.

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/SearchLayouts/F_SearchTreeLayoutEditor.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace kav;
using namespace kav::test;

namespace {

// Tests that need a stored layout open this table, so the design starts with that layout's rows
// rather than empty.
constexpr int kRevision = 101; // "Magasinrevisjon", stored search layout 701
// SetUp deletes this table's layouts, so its editor starts with an empty data set and an empty
// design; the literal 111 in the SQL strings must stay equal to this constant.
constexpr int kPlaces = 111;   // "Steder", its stored search layouts removed

// Walks the top-level widgets because the search window's action opens an editor without handing
// it back; the caller then checks that exactly one was found.
QList<TfrmSearchTreeLayoutEditor *> openEditors()
{
    QList<TfrmSearchTreeLayoutEditor *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *editor = qobject_cast<TfrmSearchTreeLayoutEditor *>(w))
            out.append(editor);
    return out;
}

// The rows as text: "a, G1{b, c}, G2[d]"; an open group in braces, a closed
// one in brackets.
QString shapeOf(QTreeWidgetItem *Parent, QTreeWidget *Tree)
{
    QStringList parts;
    // A null Parent means the top level of Tree, so one function serves both the outer list and
    // every group's children.
    const int count = Parent ? Parent->childCount() : Tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *row = Parent ? Parent->child(i) : Tree->topLevelItem(i);
        QString text = row->text(TKavInspector::CaptionColumn);
        // Groups recurse, and the bracket shows expansion: an expanded G1 holding b and c gives
        // "G1{b, c}", a collapsed G2 holding d gives "G2[d]", and an empty collapsed group gives
        // "T[]".
        if (KAV_InspectorRowIsCategory(row)) {
            const bool open = row->isExpanded();
            text += (open ? QLatin1Char('{') : QLatin1Char('[')) + shapeOf(row, Tree) +
                    (open ? QLatin1Char('}') : QLatin1Char(']'));
        }
        parts << text;
    }
    return parts.join(QStringLiteral(", "));
}

// Starts the walk at the top level, which is the form every test compares against.
QString shapeOf(QTreeWidget *Tree)
{
    return shapeOf(nullptr, Tree);
}

QTreeWidgetItem *rowNamed(QTreeWidget *Tree, const QString &Caption)
{
    // The iterator also visits rows inside collapsed groups, in display order, and the first match
    // is returned, so captions within one tree must be unique for this to find the intended row;
    // null when none matches.
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        if ((*it)->text(TKavInspector::CaptionColumn) == Caption)
            return *it;
    return nullptr;
}

// The first top-level row of the source that is (not) a group.
QTreeWidgetItem *firstSourceRow(TfrmSearchTreeLayoutEditor *Editor, bool Group, int Skip = 0)
{
    // Skip is compared before it is decremented, so with Skip 1 the first matching row sees 1 == 0
    // fail and leaves Skip at 0, and the second matching row is returned.
    TKavInspector *source = Editor->SourceInspector();
    for (int i = 0; i < source->topLevelItemCount(); ++i)
        if (KAV_InspectorRowIsCategory(source->topLevelItem(i)) == Group && Skip-- == 0)
            return source->topLevelItem(i);
    return nullptr;
}

// Keeps only printed text; warnings and begin/end markers are dropped, so the SQL test sees only
// the lines printed for each click.
class RecordingSink : public L1DebugSink
{
public:
    void print(const QString &text) override { printed.append(text); }
    void warning(const QString &) override {}
    void begin(const QString &) override {}
    void end(const QString &) override {}
    QStringList printed;
};

class LayoutEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The query system is started before the presenter is installed and before any window
        // exists.
        KavStartQuerySystem();
        presenter = std::make_shared<ScriptedDialogPresenter>();
        // While the scope lives, dialogs go to the scripted presenter, whose queued answers and
        // typed texts stand in for a user.
        scope = std::make_unique<ScopedDialogPresenter>(presenter);
        // The places start without stored search layouts (the demo has one).
        db.exec(QStringLiteral("update kav_metadata.skjema__tabell set default_soeke_oppsett_id = "
                               "null where tabell_id = 111"));
        // The table's default pointer is cleared first, so it no longer names a layout when the
        // layout rows are deleted.
        db.exec(
            QStringLiteral("delete from kav_metadata.skjema__soeke_oppsett where type_id = 111"));
        // The fixture is made only after the places' layouts are gone.
        f = std::make_unique<ControllerFixture>(db, -1);
    }

    void TearDown() override
    {
        // QPointer is used because deleting one window can delete another (for example one it
        // owns); that pointer then becomes null, and deleting null does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TfrmSearchTreeLayoutEditor *>(w) ||
                qobject_cast<TfrmObjektRedigering *>(w))
                windows.append(w);
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        // The fixture goes after the windows, which were built from its controller.
        f.reset();
        // A leftover queued answer means a dialog that a test scripted for never appeared.
        EXPECT_TRUE(presenter->allAnswered());
        // The scope is released last so that dialogs raised during teardown still reach the
        // scripted presenter.
        scope.reset();
    }

    TfrmSearchTreeLayoutEditor *open(int tableID)
    {
        TfrmSearchTreeLayoutEditor *editor =
            TfrmSearchTreeLayoutEditor::ShowEditor(f->controller->MetaData(), f->table(tableID));
        // Waiting for exposure gives the trees real geometry, which the drag helper needs for
        // visualItemRect and the viewport height.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor));
        return editor;
    }

    // The design "a, G1{b, c}, G2[d], e": field rows on the node field of
    // the source's first field, G1 open, G2 closed.
    static void buildDesign(TfrmSearchTreeLayoutEditor *Editor)
    {
        // Clearing makes every case start from the same five rows, whatever the previous drop did.
        TKavInspector *design = Editor->DesignInspector();
        design->clear();
        // All field rows share the node field of the source's first field row, so the rows differ
        // only by caption.
        const IKavNodeFieldPtr nodeField =
            KAV_GetInspectorRow(firstSourceRow(Editor, false))->GetNodeField();
        auto field = [&](const QString &Name, QTreeWidgetItem *Under) {
            auto *row = new TKAV_dxInspectorTextRow;
            row->SetCaption(Name);
            row->SetNodeField(nodeField);
            // With no parent the row goes to the top level.
            Under ? Under->addChild(row) : design->addTopLevelItem(row);
        };
        auto group = [&](const QString &Name) {
            auto *row = new TKAV_dxInspectorTextRow;
            row->SetCaption(Name);
            row->SetIsCategory(true);
            design->addTopLevelItem(row);
            return row;
        };
        field(QStringLiteral("a"), nullptr);
        QTreeWidgetItem *g1 = group(QStringLiteral("G1"));
        field(QStringLiteral("b"), g1);
        field(QStringLiteral("c"), g1);
        QTreeWidgetItem *g2 = group(QStringLiteral("G2"));
        field(QStringLiteral("d"), g2);
        field(QStringLiteral("e"), nullptr);
        // Expansion is set after the children are added; the collapsed G2 hides d, which then has
        // no point under the pointer.
        g1->setExpanded(true);
        g2->setExpanded(false);
        // A fatal failure here returns only from this helper, not from the calling test.
        ASSERT_EQ(shapeOf(design), QStringLiteral("a, G1{b, c}, G2[d], e"));
    }

    // Drags Row over Target of the design (null: below the rows) and drops
    // it there when the design accepts; answers whether it did.
    static bool dragAndDrop(TfrmSearchTreeLayoutEditor *Editor, QTreeWidgetItem *Row,
                            QTreeWidgetItem *Target)
    {
        TKavInspector *design = Editor->DesignInspector();
        // The mime data comes from the row's own inspector, so the same path serves copies from
        // the source and moves within the design.
        auto *from = static_cast<TKavInspector *>(Row->treeWidget());
        std::unique_ptr<QMimeData> mime(from->CreateRowMimeData(Row));
        // The default point is 5 px from the left and 3 px above the viewport's bottom, below the
        // last row of these small designs.
        QPoint at(5, design->viewport()->height() - 3);
        if (Target)
            at = design->visualItemRect(Target).center();
        // This checks that the point really lies over Target, or over empty space when Target is
        // null, so a change in row layout fails here instead of showing up as a wrong shape.
        EXPECT_EQ(design->itemAt(at), Target);
        // Enter, move and drop are sent in the order of a real drag; if enter or move is not
        // accepted, the helper stops before the drop and answers false.
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(design->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(design->viewport(), &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(design->viewport(), &drop);
        return drop.isAccepted();
    }

    // Presses a navigator button once it is offered (not while the session
    // is lent for the commit of a read).
    static void press(TfrmSearchTreeLayoutEditor *Editor, DataSetNavigator::Button Button)
    {
        QAction *action = Editor->Navigator()->action(Button);
        ASSERT_TRUE(QTest::qWaitFor([action] { return action->isEnabled(); }, 10000));
        action->trigger();
    }

    static void click(QWidget *Window, const char *Name)
    {
        // Buttons are found by object name, and the name is printed when one is absent.
        auto *button = Window->findChild<QPushButton *>(QString::fromLatin1(Name));
        ASSERT_TRUE(button) << Name;
        button->click();
    }

    QString lastMessage() const
    {
        // Answers an empty string when no dialog was shown, so comparing with QString() checks
        // that no message appeared.
        return presenter->shown.isEmpty() ? QString() : presenter->shown.last().text;
    }

    // Members are destroyed in reverse order, so the database outlives the fixture, the scope and
    // the presenter.
    TestDatabase db;
    std::shared_ptr<ScriptedDialogPresenter> presenter;
    std::unique_ptr<ScopedDialogPresenter> scope;
    std::unique_ptr<ControllerFixture> f;
};

// --- where dropped rows land -------------------------------------------------

TEST_F(LayoutEditor, DroppedRowsLandByTheRowUnderThePointer)
{
    // Each case names the dragged row, the row it is dropped on, whether the design accepts the
    // drop, and the resulting shape.
    struct Case
    {
        const char *dragged; // a row of the design, or null for a field of the source
        const char *target;  // null: the empty area below the rows
        bool accepted;
        const char *shape; // the source field shows as "N"
    };
    // Dropped on a field row, a row lands right after it; on an expanded group it becomes the
    // first child (source on G1 gives "G1{N, b, c}"); on a collapsed group it becomes the last
    // child (source on G2 gives "G2[d, N]"); on empty space it lands at the end of the top level.
    const Case cases[] = {
        // Copies from the source.
        {nullptr, nullptr, true, "a, G1{b, c}, G2[d], e, N"},
        {nullptr, "a", true, "a, N, G1{b, c}, G2[d], e"},
        {nullptr, "b", true, "a, G1{b, N, c}, G2[d], e"},
        {nullptr, "c", true, "a, G1{b, c, N}, G2[d], e"},
        {nullptr, "G1", true, "a, G1{N, b, c}, G2[d], e"},
        {nullptr, "G2", true, "a, G1{b, c}, G2[d, N], e"},
        {nullptr, "d", true, "a, G1{b, c}, G2[d], e"}, // d is hidden: see below
        {nullptr, "e", true, "a, G1{b, c}, G2[d], e, N"},
        // Moves within the design: a row goes with everything under it.
        {"G1", "e", true, "a, G2[d], e, G1{b, c}"},
        {"G1", nullptr, true, "a, G2[d], e, G1{b, c}"},
        {"G2", "G1", true, "a, G1{G2[d], b, c}, e"},
        {"a", "G2", true, "G1{b, c}, G2[d, a], e"},
        {"b", "G2", true, "a, G1{c}, G2[d, b], e"},
        {"e", "G1", true, "a, G1{e, b, c}, G2[d]"},
        {"b", nullptr, true, "a, G1{c}, G2[d], e, b"},
        {"c", "a", true, "a, c, G1{b}, G2[d], e"},
        // Never onto itself or into its own subtree.
        {"G1", "G1", false, "a, G1{b, c}, G2[d], e"},
        {"G1", "b", false, "a, G1{b, c}, G2[d], e"},
        {"G1", "c", false, "a, G1{b, c}, G2[d], e"},
    };
    TfrmSearchTreeLayoutEditor *editor = open(kPlaces);
    QTreeWidgetItem *sourceField = firstSourceRow(editor, false);
    ASSERT_TRUE(sourceField);
    const QString sourceCaption = sourceField->text(TKavInspector::CaptionColumn);
    TKavInspector *design = editor->DesignInspector();
    for (const Case &c : cases) {
        // d sits inside the collapsed G2, so the pointer cannot be placed on it and its case is
        // skipped.
        if (c.target && QLatin1String(c.target) == QLatin1String("d"))
            continue; // a row of a closed group is not under the pointer
        SCOPED_TRACE(std::string(c.dragged ? c.dragged : "source") + " on " +
                     (c.target ? c.target : "empty area"));
        // The design is rebuilt because the previous case's drop changed it.
        buildDesign(editor);
        QTreeWidgetItem *dragged =
            c.dragged ? rowNamed(design, QString::fromLatin1(c.dragged)) : sourceField;
        QTreeWidgetItem *target =
            c.target ? rowNamed(design, QString::fromLatin1(c.target)) : nullptr;
        EXPECT_EQ(dragAndDrop(editor, dragged, target), c.accepted);
        // The copy is found by the source row's caption; renaming it to "N" lets the expected
        // shapes be written without knowing that caption.
        if (QTreeWidgetItem *copy = rowNamed(design, sourceCaption)) {
            // The copy searches on the same node and field as the source row.
            const IKavNodeFieldPtr copied = KAV_GetInspectorRow(copy)->GetNodeField();
            const IKavNodeFieldPtr original = KAV_GetInspectorRow(sourceField)->GetNodeField();
            ASSERT_TRUE(copied);
            // The copy has its own node-field object, yet it points at the same table node and
            // field as the source row.
            EXPECT_NE(copied, original);
            EXPECT_EQ(copied->GetTableNode(), original->GetTableNode());
            EXPECT_EQ(copied->GetField(), original->GetField());
            copy->setText(TKavInspector::CaptionColumn, QStringLiteral("N"));
        }
        EXPECT_EQ(shapeOf(design), QString::fromLatin1(c.shape));
    }
    // The same rules hold without the pointer, and the own subtree is refused there too.
    buildDesign(editor);
    // DropRow is called without any event; G1 dropped on its own child c is refused.
    EXPECT_FALSE(editor->DropRow(rowNamed(design, QStringLiteral("G1")),
                                 rowNamed(design, QStringLiteral("c"))));
    EXPECT_EQ(shapeOf(design), QStringLiteral("a, G1{b, c}, G2[d], e"));
}

TEST_F(LayoutEditor, SourceGroupsAndThePanelCopyOneRow)
{
    TfrmSearchTreeLayoutEditor *editor = open(kRevision);
    TKavInspector *design = editor->DesignInspector();
    // Emptied so that the row counts below start at zero.
    design->clear();
    QTreeWidgetItem *sourceGroup = firstSourceRow(editor, true);
    ASSERT_TRUE(sourceGroup);
    ASSERT_GT(sourceGroup->childCount(), 0);
    // A group of the source comes without its fields.
    ASSERT_TRUE(dragAndDrop(editor, sourceGroup, nullptr));
    ASSERT_EQ(design->topLevelItemCount(), 1);
    EXPECT_TRUE(KAV_InspectorRowIsCategory(design->topLevelItem(0)));
    EXPECT_EQ(design->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(design->topLevelItem(0)->text(0), sourceGroup->text(0));

    // The panel takes source rows to the end of the top level, nothing else.
    auto *panel = editor->findChild<QLabel *>(QStringLiteral("pnlDropTopLevel"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->text(), QStringLiteral("Dropp her for å legge til rad/felt på toppnivå"));
    // Only enter and drop are sent, and they go to the label itself rather than to a tree
    // viewport.
    auto dropOnPanel = [&](QTreeWidgetItem *Row) {
        auto *from = static_cast<TKavInspector *>(Row->treeWidget());
        std::unique_ptr<QMimeData> mime(from->CreateRowMimeData(Row));
        const QPoint at = panel->rect().center();
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &drop);
        return drop.isAccepted();
    };
    QTreeWidgetItem *field = firstSourceRow(editor, false);
    // The source count is taken first to show that copying leaves the source tree unchanged.
    const int sourceRows = editor->SourceInspector()->topLevelItemCount();
    ASSERT_TRUE(dropOnPanel(field));
    ASSERT_EQ(design->topLevelItemCount(), 2);
    EXPECT_EQ(design->topLevelItem(1)->text(0), field->text(0));
    EXPECT_TRUE(KAV_InspectorRowHasNodeField(design->topLevelItem(1)));
    EXPECT_EQ(editor->SourceInspector()->topLevelItemCount(), sourceRows);
    // A design row is refused by the panel both through events and through DropOnPanel directly,
    // and the design keeps its two rows.
    EXPECT_FALSE(dropOnPanel(design->topLevelItem(0)));
    EXPECT_FALSE(editor->DropOnPanel(design->topLevelItem(0)));
    EXPECT_EQ(design->topLevelItemCount(), 2);
}

// --- groups and names --------------------------------------------------------------

TEST_F(LayoutEditor, GroupsAreAddedUnderGroupsOnlyAndRenamed)
{
    // Each case clicks one button with one row focused, scripts the input box and the message box,
    // and compares the prompts shown, the last message and the resulting shape.
    struct Case
    {
        const char *button;
        const char *focus; // null: no focused row
        std::optional<QString> typed;
        const char *prompt; // "caption / prompt" of the input box, null: none
        const char *error;  // null: none
        const char *shape;
    };
    const char *unchanged = "a, G1{b, c}, G2[d], e";
    const char *noNode = "No node currently selected";
    const char *groupsOnly = "En undergruppe kan bare legges til under en gruppe. Velg en gruppe "
                             "i det designede søketreet og prøv igjen.";
    // New groups are added collapsed and empty, "T[]"; adding a subgroup to the collapsed G2
    // expands it to "G2{d, S[]}"; renaming keeps a group's children and its expansion.
    const Case cases[] = {
        {"btnNewTopLevelGroup", nullptr, QStringLiteral("T"), "gruppe-navn / navn", nullptr,
         "a, G1{b, c}, G2[d], e, T[]"},
        {"btnNewTopLevelGroup", "b", std::nullopt, "gruppe-navn / navn", nullptr, unchanged},
        {"btnNewSubGroup", "G2", QStringLiteral("S"), "gruppe-navn / navn", nullptr,
         "a, G1{b, c}, G2{d, S[]}, e"},
        {"btnNewSubGroup", "G1", QStringLiteral("S"), "gruppe-navn / navn", nullptr,
         "a, G1{b, c, S[]}, G2[d], e"},
        {"btnNewSubGroup", nullptr, std::nullopt, nullptr, noNode, unchanged},
        // A field row cannot hold rows: they would never be stored.
        {"btnNewSubGroup", "b", std::nullopt, nullptr, groupsOnly, unchanged},
        {"btnNewSubGroup", "e", std::nullopt, nullptr, groupsOnly, unchanged},
        {"btnRenameNode", "b", QStringLiteral("B2"), "Nytt navn / Nytt navn", nullptr,
         "a, G1{B2, c}, G2[d], e"},
        {"btnRenameNode", "G2", QStringLiteral("Ny"), "Nytt navn / Nytt navn", nullptr,
         "a, G1{b, c}, Ny[d], e"},
        {"btnRenameNode", nullptr, std::nullopt, nullptr, noNode, unchanged},
    };
    TfrmSearchTreeLayoutEditor *editor = open(kPlaces);
    TKavInspector *design = editor->DesignInspector();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " on " + (c.focus ? c.focus : "nothing"));
        buildDesign(editor);
        design->setCurrentItem(c.focus ? rowNamed(design, QString::fromLatin1(c.focus)) : nullptr);
        // Cleared each case so the comparisons see only this click's prompts and messages.
        presenter->inputPrompts.clear();
        presenter->shown.clear();
        // Answers are queued before the click because the presenter consumes them in order when
        // the dialogs are raised; each error case needs one answer (index 0) for its message box.
        if (c.prompt)
            presenter->typeText(c.typed);
        if (c.error)
            presenter->answer(0);
        click(editor, c.button);
        EXPECT_EQ(presenter->inputPrompts,
                  c.prompt ? QStringList{QString::fromUtf8(c.prompt)} : QStringList());
        EXPECT_EQ(lastMessage(), c.error ? QString::fromUtf8(c.error) : QString());
        EXPECT_EQ(shapeOf(design), QString::fromLatin1(c.shape));
        EXPECT_TRUE(presenter->allAnswered());
    }
}

// --- writing and reading back ------------------------------------------------------

TEST_F(LayoutEditor, AWrittenLayoutIsStoredAndOfferedByTheSearchWindow)
{
    // The search window is opened on the places, and its chooser's count is noted so that the one
    // added layout can be checked later.
    auto args = std::make_shared<TKavBrowseTableArguments>(f->table(kPlaces), nullptr);
    TfrmObjektRedigering *search = TfrmObjektRedigering::BrowseTable(f->controller.get(), args);
    ASSERT_TRUE(search);
    const int choices = search->SearchLayoutChooser()->count();

    // The editor is opened by the search window's action, not by open(), so openEditors is what
    // finds it.
    search->action(QStringLiteral("acEditSearchTreeLayouts"))->trigger();
    ASSERT_EQ(openEditors().size(), 1);
    TfrmSearchTreeLayoutEditor *editor = openEditors().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    EXPECT_EQ(editor->LayoutsDataSet()->rowCount(), 0);
    EXPECT_EQ(editor->DesignInspector()->topLevelItemCount(), 0);

    press(editor, DataSetNavigator::Insert);
    DataSet *ds = editor->LayoutsDataSet();
    ASSERT_EQ(ds->state(), DataSetState::Insert);
    // The name is typed into the grid; the key is not the user's to change.
    QAbstractItemModel *rows = editor->Grid()->view()->model();
    // Column 0 holds the key and refuses edits; column 1 holds the name. Index row 0 is the
    // inserted row, the only one.
    EXPECT_FALSE(rows->setData(rows->index(0, 0), 5, Qt::EditRole));
    ASSERT_TRUE(rows->setData(rows->index(0, 1), QStringLiteral("Mitt oppsett"), Qt::EditRole));
    EXPECT_EQ(ds->fieldValue(QStringLiteral("NAVN")).toString(), QStringLiteral("Mitt oppsett"));

    TKavInspector *design = editor->DesignInspector();
    // The group name is queued before the click that asks for it.
    presenter->typeText(QStringLiteral("Gruppe A"));
    click(editor, "btnNewTopLevelGroup");
    QTreeWidgetItem *first = firstSourceRow(editor, false, 0);
    QTreeWidgetItem *second = firstSourceRow(editor, false, 1);
    ASSERT_TRUE(first && second);
    // The first field goes into the new collapsed group and the second to the end, giving "Gruppe
    // A[f1], f2".
    ASSERT_TRUE(dragAndDrop(editor, first, rowNamed(design, QStringLiteral("Gruppe A"))));
    ASSERT_TRUE(dragAndDrop(editor, second, nullptr));
    const QString f1 = first->text(0);
    const QString f2 = second->text(0);
    ASSERT_EQ(shapeOf(design), QStringLiteral("Gruppe A[%1], %2").arg(f1, f2));

    // Writing puts the design into the memo as XML, as well as into the row.
    click(editor, "btnWriteAsXML");
    EXPECT_TRUE(editor->Memo()->toPlainText().contains(QStringLiteral("Gruppe A")));
    press(editor, DataSetNavigator::Post);
    ASSERT_EQ(ds->state(), DataSetState::Browse);

    // Stored and committed: another session sees the row and can lock it.
    const QString id = db.scalar(QStringLiteral(
        "select soeke_oppsett_id from kav_metadata.skjema__soeke_oppsett where type_id = 111 "
        "and navn = 'Mitt oppsett'"));
    ASSERT_FALSE(id.isEmpty());
    EXPECT_GE(id.toInt(), 1000);
    // With nowait, the lock fails at once instead of waiting if the editor's session still held
    // the row.
    db.exec(QStringLiteral("select 1 from kav_metadata.skjema__soeke_oppsett where "
                           "soeke_oppsett_id = %1 for update nowait")
                .arg(id));

    // Closing the editor fills the search window's chooser again.
    ASSERT_TRUE(editor->close());
    QComboBox *chooser = search->SearchLayoutChooser();
    ASSERT_EQ(chooser->count(), choices + 1);
    // The chooser stores each layout's id as item data, which is how the new entry is found.
    const int index = chooser->findData(id.toInt());
    ASSERT_GE(index, 0);
    EXPECT_EQ(chooser->itemText(index), QStringLiteral("Mitt oppsett"));
    // Applying the layout reorders the tree: f2 comes first and Gruppe A is shown expanded with f1
    // inside.
    search->ApplySearchLayout(id.toInt());
    // Stored layouts list a group's fields before its subgroups.
    EXPECT_EQ(shapeOf(search->Inspector()), QStringLiteral("%1, Gruppe A{%2}").arg(f2, f1));

    // A new editor shows it again as it was stored.
    TfrmSearchTreeLayoutEditor *again = open(kPlaces);
    EXPECT_EQ(again->LayoutsDataSet()->rowCount(), 1);
    EXPECT_EQ(shapeOf(again->DesignInspector()), QStringLiteral("%1, Gruppe A{%2}").arg(f2, f1));
}

TEST_F(LayoutEditor, TheDesignFollowsTheCurrentRow)
{
    // A second layout with empty content is added for the revision table, next to its stored
    // layout 701.
    db.exec(QStringLiteral("insert into kav_metadata.skjema__soeke_oppsett (soeke_oppsett_id, "
                           "type_id, navn, soeke_oppsett_innhold) values (2001, 101, 'Tomt', '')"));
    TfrmSearchTreeLayoutEditor *editor = open(kRevision);
    DataSet *ds = editor->LayoutsDataSet();
    ASSERT_EQ(ds->rowCount(), 2);
    TKavInspector *design = editor->DesignInspector();
    const QString stored = shapeOf(design);
    // The stored layout has at least one expanded group, which is what lets the comparisons below
    // notice a change.
    ASSERT_TRUE(stored.contains(QLatin1Char('{'))) << stored.toStdString();

    // A change not written into the row is gone when the row is left.
    presenter->typeText(QStringLiteral("Ekstra"));
    click(editor, "btnNewTopLevelGroup");
    ASSERT_EQ(shapeOf(design), stored + QStringLiteral(", Ekstra[]"));
    // Moving to the row with empty content gives an empty design.
    press(editor, DataSetNavigator::Next);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("NAVN")).toString(), QStringLiteral("Tomt"));
    EXPECT_EQ(design->topLevelItemCount(), 0);
    // Coming back reads the design again from the row, so the unwritten group "Ekstra" is gone.
    press(editor, DataSetNavigator::Prior);
    EXPECT_EQ(shapeOf(design), stored);

    // Writing changes the row, not the row the design came from; a cancelled
    // edit leaves the row unlocked for others.
    click(editor, "btnWriteAsXML");
    EXPECT_EQ(ds->state(), DataSetState::Edit);
    EXPECT_EQ(shapeOf(design), stored);
    press(editor, DataSetNavigator::Cancel);
    // After Cancel this lock on row 701 must succeed from the test's own connection.
    db.exec(QStringLiteral("select 1 from kav_metadata.skjema__soeke_oppsett where "
                           "soeke_oppsett_id = 701 for update nowait"));
}

TEST_F(LayoutEditor, ANewRowGetsItsKeyFromTheSequenceAndTheTable)
{
    TfrmSearchTreeLayoutEditor *editor = open(kPlaces);
    DataSet *ds = editor->LayoutsDataSet();
    EXPECT_EQ(ds->rowCount(), 0);
    // The grid shows no rows for a table without layouts.
    EXPECT_EQ(editor->Grid()->shownDataSetRows().size(), 0u);
    press(editor, DataSetNavigator::Insert);
    ASSERT_EQ(ds->state(), DataSetState::Insert);
    // Insert fills the key and the table id without any typing.
    const int id = ds->fieldValue(QStringLiteral("SOEKE_OPPSETT_ID")).toInt();
    EXPECT_GE(id, 1000);
    EXPECT_EQ(ds->fieldValue(QStringLiteral("TYPE_ID")).toInt(), kPlaces);
    press(editor, DataSetNavigator::Post);
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(db.scalar(QStringLiteral("select type_id from kav_metadata.skjema__soeke_oppsett "
                                       "where soeke_oppsett_id = %1")
                            .arg(id)),
              QString::number(kPlaces));
    EXPECT_EQ(editor->Grid()->shownDataSetRows().size(), 1u);
    // The next row gets the next number.
    press(editor, DataSetNavigator::Insert);
    EXPECT_EQ(ds->state(), DataSetState::Insert);
    EXPECT_EQ(ds->rowCount(), 2);
    EXPECT_GT(ds->fieldValue(QStringLiteral("SOEKE_OPPSETT_ID")).toInt(), id);
    // A cancelled new row is not stored, whichever row the grid shows next.
    press(editor, DataSetNavigator::Cancel);
    EXPECT_EQ(ds->state(), DataSetState::Browse);
    EXPECT_EQ(ds->rowCount(), 1);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_metadata.skjema__soeke_oppsett "
                                       "where type_id = 111")),
              QStringLiteral("1"));

    // Deleting asks first; a delete is stored at once.
    const QString count = QStringLiteral(
        "select count(*) from kav_metadata.skjema__soeke_oppsett where type_id = 111");
    // Answers 1 and 2 keep the row and 0 deletes it; 0 comes last because it removes the only row.
    // Each press shows exactly one question.
    for (int answer : {1, 2, 0}) {
        SCOPED_TRACE(answer);
        presenter->shown.clear();
        presenter->answer(answer);
        press(editor, DataSetNavigator::Delete);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(lastMessage(), QStringLiteral("Slette søkeoppsettet?"));
        EXPECT_EQ(db.scalar(count), answer == 0 ? QStringLiteral("0") : QStringLiteral("1"));
    }
    EXPECT_EQ(ds->rowCount(), 0);
}

TEST_F(LayoutEditor, UnreadableXmlLeavesTheDesignAsItWas)
{
    struct Case
    {
        const char *xml;
        const char *error; // contained in the message; null: any text
    };
    // Truncated XML, a missing root, a field naming an unknown node, an unknown element, and a
    // DOCTYPE with an entity are each rejected with an error box.
    const Case cases[] = {
        {"<SearchTreeLayout><DataModel>", nullptr},
        {"<SearchTreeLayout/>", "Manglet Rotnode element"},
        {"<SearchTreeLayout><DataModel><Node ID=\"1\" TableID=\"101\"/></DataModel>"
         "<CustomSearchLayout><Group><Field ID=\"1\" NodeID=\"9\"/></Group>"
         "</CustomSearchLayout></SearchTreeLayout>",
         "NodeID = 9 ble ikke funnet"},
        {"<SearchTreeLayout><DataModel><Node ID=\"1\" TableID=\"101\"/></DataModel>"
         "<CustomSearchLayout><Group><Script/></Group></CustomSearchLayout></SearchTreeLayout>",
         "Ukjent element-type"},
        {"<!DOCTYPE x [<!ENTITY e \"e\">]><SearchTreeLayout/>", nullptr},
    };
    TfrmSearchTreeLayoutEditor *editor = open(kRevision);
    TKavInspector *design = editor->DesignInspector();
    // The stored layout of the table is the current row's.
    const QString stored = shapeOf(design);
    ASSERT_FALSE(stored.isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        editor->Memo()->setPlainText(QString::fromUtf8(c.xml));
        presenter->shown.clear();
        // One answer is queued per case for its error box.
        presenter->answer(0);
        click(editor, "btnLoadFromXML");
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown.last().type, TMsgDlgType::mtError);
        EXPECT_FALSE(lastMessage().isEmpty());
        if (c.error) {
            EXPECT_TRUE(lastMessage().contains(QString::fromUtf8(c.error)))
                << lastMessage().toStdString();
        }
        // After each rejected load, the design still shows the stored layout.
        EXPECT_EQ(shapeOf(design), stored);
    }
    // Readable XML replaces the design; an empty text empties it.
    editor->Memo()->setPlainText(QString());
    click(editor, "btnLoadFromXML");
    EXPECT_EQ(design->topLevelItemCount(), 0);
    editor->LayoutsDataSet()->cancel();
}

TEST_F(LayoutEditor, ARowThatCannotBeReadEmptiesTheDesignAndNothingIsWrittenUntilOneIsLoadedOrMade)
{
    // The broken content is the missing-root XML, which the previous test showed is rejected.
    const QString broken = QStringLiteral("<SearchTreeLayout/>");
    db.exec(QStringLiteral("insert into kav_metadata.skjema__soeke_oppsett (soeke_oppsett_id, "
                           "type_id, navn, soeke_oppsett_innhold) values (2001, 101, 'Ødelagt', "
                           "'%1')")
                .arg(broken));
    // The stored XML of row 701 is read so that it can be loaded through the memo in the first
    // case.
    const QString storedXml = db.scalar(
        QStringLiteral("select soeke_oppsett_innhold from kav_metadata.skjema__soeke_oppsett where "
                       "soeke_oppsett_id = 701"));
    TfrmSearchTreeLayoutEditor *editor = open(kRevision);
    DataSet *ds = editor->LayoutsDataSet();
    ASSERT_EQ(ds->rowCount(), 2);
    TKavInspector *design = editor->DesignInspector();
    const QString stored = shapeOf(design);
    ASSERT_FALSE(stored.isEmpty());

    struct Case
    {
        const char *name;
        std::function<void()> start; // loads or makes a design
        QString written;             // contained in what is written
    };
    // The two cases get a design in different ways: by loading XML from the memo or by making a
    // new group.
    const Case cases[] = {
        {"a layout loaded from the memo",
         [&] {
             editor->Memo()->setPlainText(storedXml);
             click(editor, "btnLoadFromXML");
         },
         QStringLiteral("<SearchTreeLayout")},
        {"a group made",
         [&] {
             presenter->typeText(QStringLiteral("Ny gruppe"));
             click(editor, "btnNewTopLevelGroup");
         },
         QStringLiteral("Ny gruppe")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts on the stored row; moving to the broken row raises exactly one error
        // box.
        ASSERT_EQ(ds->fieldValue(QStringLiteral("NAVN")).toString(), QStringLiteral("Magasinsøk"));
        presenter->shown.clear();
        presenter->answer(0);
        press(editor, DataSetNavigator::Next);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(presenter->shown.last().type, TMsgDlgType::mtError);
        ASSERT_EQ(ds->fieldValue(QStringLiteral("NAVN")).toString(), QStringLiteral("Ødelagt"));
        // The layout of the row left is not shown as this row's.
        EXPECT_EQ(design->topLevelItemCount(), 0);

        // Writing is refused and leaves the row as it was.
        presenter->answer(0);
        click(editor, "btnWriteAsXML");
        ASSERT_EQ(presenter->shown.size(), 2);
        EXPECT_TRUE(lastMessage().contains(QStringLiteral("kunne ikke leses")))
            << lastMessage().toStdString();
        EXPECT_EQ(ds->state(), DataSetState::Browse);
        EXPECT_EQ(ds->fieldValue(QStringLiteral("SOEKE_OPPSETT_INNHOLD")).toString(), broken);

        // Once a design is loaded or made, writing succeeds with no new message and puts the row
        // into edit.
        c.start();
        click(editor, "btnWriteAsXML");
        EXPECT_EQ(presenter->shown.size(), 2);
        EXPECT_EQ(ds->state(), DataSetState::Edit);
        EXPECT_TRUE(
            ds->fieldValue(QStringLiteral("SOEKE_OPPSETT_INNHOLD")).toString().contains(c.written));
        // Cancel, then Prior, returns to the stored row with its design, ready for the next case.
        press(editor, DataSetNavigator::Cancel);
        press(editor, DataSetNavigator::Prior);
        EXPECT_EQ(shapeOf(design), stored);
    }
    // Every write was cancelled, so the broken content is still what the database holds.
    EXPECT_EQ(db.scalar(QStringLiteral("select soeke_oppsett_innhold from "
                                       "kav_metadata.skjema__soeke_oppsett where "
                                       "soeke_oppsett_id = 2001")),
              broken);
}

// --- closing -----------------------------------------------------------------------

TEST_F(LayoutEditor, ClosingWithARowBeingEditedAsksFirst)
{
    struct Case
    {
        int answer; // Ja, Nei, Avbryt
        bool closes;
        const char *stored;
    };
    // Answer 0 stores the row and closes the editor, 1 closes without storing, and 2 keeps the
    // editor open with the row still being inserted.
    const Case cases[] = {{0, true, "1"}, {1, true, "0"}, {2, false, "0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // The places' rows are deleted before each case, so the count starts at zero.
        db.exec(
            QStringLiteral("delete from kav_metadata.skjema__soeke_oppsett where type_id = 111"));
        TfrmSearchTreeLayoutEditor *editor = open(kPlaces);
        press(editor, DataSetNavigator::Insert);
        // The name is set directly on the field, which makes the inserted row count as edited.
        editor->LayoutsDataSet()
            ->fieldByName(QStringLiteral("NAVN"))
            ->setValue(QStringLiteral("x"));
        presenter->shown.clear();
        presenter->answer(c.answer);
        EXPECT_EQ(editor->close(), c.closes);
        ASSERT_EQ(presenter->shown.size(), 1);
        EXPECT_EQ(
            lastMessage(),
            QStringLiteral("Søkeoppsettet er endret, men ikke lagret. Vil du lagre endringene?"));
        EXPECT_EQ(
            db.scalar(QStringLiteral("select count(*) from kav_metadata.skjema__soeke_oppsett "
                                     "where type_id = 111")),
            QString::fromLatin1(c.stored));
        if (!c.closes) {
            EXPECT_EQ(editor->LayoutsDataSet()->state(), DataSetState::Insert);
        }
        // Each case deletes its editor, including the one that stayed open, so the next case opens
        // a fresh one.
        delete editor;
    }
    // Nothing being edited: no question.
    TfrmSearchTreeLayoutEditor *editor = open(kPlaces);
    presenter->shown.clear();
    EXPECT_TRUE(editor->close());
    EXPECT_TRUE(presenter->shown.isEmpty());
}

// --- the SQL of the trees ----------------------------------------------------------

TEST_F(LayoutEditor, TheSqlButtonsTraceTheQueryOfEitherTree)
{
    auto sink = std::make_shared<RecordingSink>();
    // The trace window writes into the recording sink, and the editor is pointed at it.
    TL1DebugWindow trace(sink);
    TfrmSearchTreeLayoutEditor *editor = open(kRevision);
    editor->SetTraceWindow(&trace);
    TKavInspector *design = editor->DesignInspector();
    QTreeWidgetItem *row = nullptr;
    // The first design row that has a node field and is not a pick row is chosen to carry the
    // search text.
    for (QTreeWidgetItemIterator it(design); *it && !row; ++it)
        if (KAV_InspectorRowHasNodeField(*it) && !dynamic_cast<TKAV_dxInspectorTextPickRow *>(*it))
            row = *it;
    ASSERT_TRUE(row);
    KAV_SetInspectorRowSearchText(row, QStringLiteral("MO-4711"));

    // The statement is the one line of each click that is a SELECT.
    auto statementOf = [&](const char *Button) {
        sink->printed.clear();
        click(editor, Button);
        QStringList statements;
        for (const QString &line : std::as_const(sink->printed))
            if (line.trimmed().startsWith(QStringLiteral("SELECT"), Qt::CaseInsensitive))
                statements << line;
        EXPECT_EQ(statements.size(), 1) << sink->printed.join(QLatin1Char('\n')).toStdString();
        return statements.value(0);
    };
    // The search text was set only on a design row, so it appears in the design tree's SQL and not
    // in the full tree's.
    EXPECT_TRUE(statementOf("btnDesignSQL").contains(QStringLiteral("MO-4711")));
    const QString full = statementOf("btnFullSQL");
    EXPECT_FALSE(full.isEmpty());
    EXPECT_FALSE(full.contains(QStringLiteral("MO-4711")));
}

} // namespace
