// The field-layout editor on the offscreen platform, over the demo model: a
// photo (FOTO) with its photographer (PERSON) and the photographer's actor
// type (ACTORTYPER). The tree it shows, layouts shown and stored, the
// display-order editor, and the "Vise" check spreading through the tree.

#include "Lib/Skjemasystem/Grid/KAV_MetaData_ExpressGrid.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

class FieldLayoutEditorUi : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db = std::make_unique<TestDatabase>();
        // An ignored field: the photographer's user name.
        db->exec(QStringLiteral("UPDATE kav_metadata.skjema__felt SET ignorer = '1' "
                                "WHERE tabell_id = 112 AND navn = 'USERNAME'"));
        connection = connectTo(*db);
        loaded = loadModel(connection, -1);
    }
    static void TearDownTestSuite()
    {
        loaded.reset();
        connection.reset();
        db.reset();
    }

    void SetUp() override
    {
        tree.reset(KavCreateFieldLayoutTree(nullptr));
        tree->resize(500, 700);
        editor = std::make_shared<TKavFieldLayoutEditor_TreeList>(tree.get(), 0, 1, 2);
        root = TKavTableNode::CreateRoot(model()->TableByName(QStringLiteral("FOTO")));
        photographer = root->CreateChildForForeignKey(key("FK_FOTO_FOTOGRAF"));
        actorType = photographer->CreateChildForForeignKey(key("FK_PERSON_ACTORTYPE"));
        editor->ShowNodeTree(root);
    }

    static TKAVMetaData *model() { return loaded->model.get(); }
    static TKavMetaData_ForeignKey *key(const char *name)
    {
        for (int i = 0; i < model()->GetForeignKeyCount(); ++i)
            if (model()->GetForeignKey(i)->Name() == QLatin1String(name))
                return model()->GetForeignKey(i);
        ADD_FAILURE() << "no key " << name;
        return nullptr;
    }

    // The item at a path of captions ("Fotograf/Aktørtype/Beskrivelse"); "#n"
    // after a caption takes its n-th occurrence among the siblings.
    QTreeWidgetItem *at(const QString &path) const
    {
        QTreeWidgetItem *parent = nullptr;
        for (QString step : path.split(QLatin1Char('/'))) {
            int wanted = 1;
            if (const int hash = step.indexOf(QLatin1Char('#')); hash >= 0) {
                wanted = step.mid(hash + 1).toInt();
                step.truncate(hash);
            }
            const int count = parent ? parent->childCount() : tree->topLevelItemCount();
            QTreeWidgetItem *found = nullptr;
            for (int i = 0; i < count && !found; ++i) {
                QTreeWidgetItem *item = parent ? parent->child(i) : tree->topLevelItem(i);
                if (item->text(0) == step && --wanted == 0)
                    found = item;
            }
            if (!found) {
                ADD_FAILURE() << "no item " << path.toStdString();
                return nullptr;
            }
            parent = found;
        }
        return parent;
    }
    QString include(const QString &path) const { return editor->GetIncludeText(at(path)); }

    // Every item in depth-first order: indent, caption, "Vise" text, "Sortering".
    QStringList outline() const
    {
        QStringList lines;
        std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
            lines << QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char('|') +
                         editor->GetIncludeText(item) + QLatin1Char('|') + item->text(2);
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i), 0);
        return lines;
    }

    // A layout over the editor's tree holding the fields at the paths, with
    // their display orders.
    IKavMetaData_FieldLayoutPtr layoutWith(const QList<QPair<QString, int>> &fields) const
    {
        auto layout = TKavMetaData_FieldLayout::Create(model());
        layout->SetRootNode(root);
        for (const auto &[path, order] : fields) {
            const IKavNodeFieldPtr nodeField = editor->GetMapping()->GetNodeField(at(path));
            EXPECT_TRUE(nodeField) << path.toStdString();
            if (!nodeField)
                continue;
            IKavMetaData_FieldInLayoutPtr item;
            layout->GetFields()->AddNew(&item);
            item->SetTableNode(nodeField->GetTableNode());
            item->SetField(nodeField->GetField());
            item->SetDisplayOrder(order);
        }
        return layout;
    }
    // Each field of a layout as "node caption.field name:order".
    static QStringList itemsOf(const IKavMetaData_FieldLayoutPtr &layout)
    {
        QStringList out;
        const auto fields = layout->GetFields();
        for (int i = 0; i < fields->GetCount(); ++i) {
            const auto item = fields->GetItem(i);
            out << item->GetTableNode()->GetCaption() + QLatin1Char('.') +
                       item->GetField()->Name() + QLatin1Char(':') +
                       QString::number(item->GetDisplayOrder());
        }
        return out;
    }

    // A click on the check box of the item's "Vise" cell, as the user gives it.
    void clickCheck(QTreeWidgetItem *item)
    {
        tree->show();
        tree->expandAll();
        tree->scrollToItem(item);
        QApplication::processEvents();
        const QModelIndex index = tree->indexFromItem(item, 1);
        QStyleOptionViewItem option;
        option.initFrom(tree->viewport());
        option.rect = tree->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator;
        option.checkState = item->checkState(1);
        const QRect check = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator,
                                                          &option, tree.get());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, check.center());
    }

    static inline std::unique_ptr<TestDatabase> db;
    static inline IKAVDatabaseConnectionPtr connection;
    static inline std::shared_ptr<LoadedModel> loaded;

    std::unique_ptr<QTreeWidget> tree;
    std::shared_ptr<TKavFieldLayoutEditor_TreeList> editor;
    IKavTableNodePtr root, photographer, actorType;
};

const QStringList kPhotographerFields = {"Fotograf/Person-ID", "Fotograf/Navn", "Fotograf/Født",
                                         "Fotograf/Død",       "Fotograf/Yrke", "Fotograf/Bosted",
                                         "Fotograf/Merknad"};

// The root's fields at the top, then one header per joined table with its
// fields and the headers below it. Ignored fields and fields that are the
// single from-field of a key (FOTO.OBJECTID, FOTO.FOTOGRAF_ID,
// PERSON.ACTORTYPEID) are left out.
TEST_F(FieldLayoutEditorUi, NodeTreeShowsTheFieldsUnderTheirTables)
{
    const QStringList expected = {
        "Foto-ID|0|",     "Tittel|0|",           "Fotodato|0|",        "Filnavn|0|",
        "Filtype|0|",     "Bredde (piksler)|0|", "Høyde (piksler)|0|", "Bilde|0|",
        "Fotograf|0|",    "  Person-ID|0|",      "  Navn|0|",          "  Født|0|",
        "  Død|0|",       "  Yrke|0|",           "  Bosted|0|",        "  Merknad|0|",
        "  Aktørtype|0|", "    Aktørtype|0|",    "    Aktørtype|0|",   "    Beskrivelse|0|"};
    EXPECT_EQ(outline(), expected);
    EXPECT_EQ(tree->headerItem()->text(0), "Kolonne");
    EXPECT_EQ(tree->headerItem()->text(1), "Vise");
    EXPECT_EQ(tree->headerItem()->text(2), "Sortering");

    // Field items stand for (node, field); headers for nothing.
    const auto mapping = editor->GetMapping();
    const auto title = mapping->GetNodeField(at("Tittel"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->GetTableNode(), root);
    EXPECT_EQ(title->GetField()->Name(), "TITTEL");
    const auto description = mapping->GetNodeField(at("Fotograf/Aktørtype/Beskrivelse"));
    ASSERT_TRUE(description);
    EXPECT_EQ(description->GetTableNode(), actorType);
    EXPECT_FALSE(mapping->GetNodeField(at("Fotograf")));
    EXPECT_FALSE(mapping->GetNodeField(at("Fotograf/Aktørtype")));

    // Shown again, the tree holds each item once, and the items of the first
    // showing no longer answer a node field (their node fields are released).
    QTreeWidgetItem *dummy = new QTreeWidgetItem;
    mapping->Add(dummy, title);
    editor->ShowNodeTree(root);
    EXPECT_EQ(outline(), expected);
    EXPECT_FALSE(mapping->GetNodeField(dummy));
    EXPECT_EQ(std::static_pointer_cast<TTreeNodeToNodeFieldMapping>(mapping)->GetCount(), 18);
    delete dummy;
}

// A header shows "1" when everything under it is included, "0" when nothing
// is, an empty cell (mixed) otherwise; a header below it counts as one child.
TEST_F(FieldLayoutEditorUi, HeadersShowTheStateOfTheirChildren)
{
    const QStringList actorTypeFields = {"Fotograf/Aktørtype/Aktørtype#1",
                                         "Fotograf/Aktørtype/Aktørtype#2",
                                         "Fotograf/Aktørtype/Beskrivelse"};
    struct Case
    {
        const char *name;
        QStringList included;
        const char *photographer;
        const char *actorType;
    };
    const Case cases[] = {
        {"nothing", {}, "0", "0"},
        {"everything", kPhotographerFields + actorTypeFields, "1", "1"},
        {"the photographer's fields only", kPhotographerFields, "", "0"},
        {"some of the photographer's fields", {"Fotograf/Navn", "Fotograf/Yrke"}, "", "0"},
        {"the actor type's fields only", actorTypeFields, "", "1"},
        {"one actor type field", {"Fotograf/Aktørtype/Beskrivelse"}, "", ""},
        {"root fields only", {"Tittel", "Bilde"}, "0", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QString, int>> fields;
        for (const QString &path : c.included)
            fields << qMakePair(path, KavNoSortNumber);
        editor->ShowFieldLayout(layoutWith(fields));
        EXPECT_EQ(include("Fotograf"), c.photographer);
        EXPECT_EQ(include("Fotograf/Aktørtype"), c.actorType);
        EXPECT_EQ(at("Fotograf")->checkState(1), QString(c.photographer) == "1" ? Qt::Checked
                                                 : QString(c.photographer) == "0"
                                                     ? Qt::Unchecked
                                                     : Qt::PartiallyChecked);
        for (const QString &path : c.included)
            EXPECT_EQ(include(path), "1") << path.toStdString();
    }
}

// Stored, the checked fields come in the tree's depth-first order with their
// display orders; shown again they give the same tree.
TEST_F(FieldLayoutEditorUi, StoredLayoutShowsAgainAsItWas)
{
    editor->ShowFieldLayout(layoutWith({{"Fotograf/Navn", 1},
                                        {"Bilde", 5},
                                        {"Fotograf/Aktørtype/Beskrivelse", KavNoSortNumber},
                                        {"Tittel", 2}}));
    EXPECT_EQ(at("Tittel")->text(2), "2");
    EXPECT_EQ(at("Fotograf/Aktørtype/Beskrivelse")->text(2), "");
    const QStringList shown = outline();

    auto stored = layoutWith({{"Foto-ID", 9}}); // replaced, not added to
    editor->StoreFieldLayout(stored);
    EXPECT_EQ(itemsOf(stored),
              QStringList({"Fotografier.TITTEL:2", "Fotografier.BILDE:5", "Fotograf.NAVN:1",
                           "Aktørtype.BESKRIVELSE:" + QString::number(KavNoSortNumber)}));
    EXPECT_EQ(stored->GetFields()->GetItem(2)->GetTableNode(), photographer);
    EXPECT_EQ(stored->GetFields()->GetItem(3)->GetTableNode(), actorType);
    EXPECT_EQ(stored->GetFields()->GetItem(0)->GetWidth(), 0);

    editor->ShowFieldLayout(layoutWith({}));
    editor->ShowFieldLayout(stored);
    EXPECT_EQ(outline(), shown);

    // Nothing checked: nothing stored.
    editor->ShowFieldLayout(layoutWith({}));
    editor->StoreFieldLayout(stored);
    EXPECT_EQ(stored->GetFields()->GetCount(), 0);
}

TEST_F(FieldLayoutEditorUi, StoringEdgeCases)
{
    // A checked header without fields (a joined table whose fields are all
    // left out) stores nothing.
    qDeleteAll(at("Fotograf/Aktørtype")->takeChildren());
    editor->SetIncludeText(at("Fotograf/Aktørtype"), "1");
    editor->SetIncludeText(at("Tittel"), "1");
    auto stored = layoutWith({});
    editor->StoreFieldLayout(stored);
    EXPECT_EQ(itemsOf(stored),
              QStringList({"Fotografier.TITTEL:" + QString::number(KavNoSortNumber)}));

    // A display order that is no whole number stops the storing there; the
    // items before it stay.
    editor->SetIncludeText(at("Bilde"), "1");
    editor->SetIncludeText(at("Fotograf/Navn"), "1");
    at("Bilde")->setText(2, "x7");
    EXPECT_EQ(messageOf([&] { editor->StoreFieldLayout(stored); }),
              "'x7' is not a valid integer value");
    EXPECT_EQ(itemsOf(stored),
              QStringList({"Fotografier.TITTEL:" + QString::number(KavNoSortNumber)}));
    at("Bilde")->setText(2, " 12 ");
    editor->StoreFieldLayout(stored);
    EXPECT_EQ(stored->GetFields()->GetCount(), 3);
    EXPECT_EQ(stored->GetFields()->GetItem(1)->GetDisplayOrder(), 12);

    // "Vise" holds only "1", "0" or "".
    {
        // Written past the editor (as a window's bug would), not a user's check.
        const QSignalBlocker quiet(tree.get());
        at("Tittel")->setData(1, Qt::UserRole, "ja");
    }
    EXPECT_EQ(messageOf([&] { editor->StoreFieldLayout(stored); }),
              "Intern feil: \n\nUkjent boolsk verdi i \"Include\"-kolonnen i oppsett-treeview"
              "\n\nVennligst kontakt support dersom dette er uventet.\nProblemet oppstod i: "
              "TKavFieldLayoutEditor_TreeList.GetIncludeInResult");
}

// "Sortering" takes whole numbers typed by the user; other keys are refused
// and an emptied cell means no display order. "Kolonne" and "Vise" open no
// text editor.
TEST_F(FieldLayoutEditorUi, DisplayOrderTakesWholeNumbersOnly)
{
    tree->show();
    QTreeWidgetItem *item = at("Tittel");
    struct Case
    {
        const char *typed;
        const char *cell;
    };
    const Case cases[] = {{"12", "12"}, {"12a", "12"}, {"4.5", "45"},
                          {"abc", ""},  {"-7", "-7"},  {"", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        tree->editItem(item, 2);
        auto *edit = tree->viewport()->findChild<QLineEdit *>();
        ASSERT_TRUE(edit);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // The delegate commits and closes its editor by a queued call.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(tree->viewport()->findChild<QLineEdit *>());
        EXPECT_EQ(item->text(2), c.cell);
        EXPECT_EQ(editor->GetDisplayOrder(item),
                  QString(c.cell).isEmpty() ? KavNoSortNumber : QString(c.cell).toInt());
    }
    for (const int column : {0, 1}) {
        tree->editItem(item, column);
        EXPECT_FALSE(tree->viewport()->findChild<QLineEdit *>()) << column;
    }
    // Headers have no display order to edit.
    tree->editItem(at("Fotograf"), 2);
    EXPECT_FALSE(tree->viewport()->findChild<QLineEdit *>());
}

// The user's check spreads down to every descendant; up, a parent follows
// while all its children agree, else it and its ancestors become mixed.
TEST_F(FieldLayoutEditorUi, CheckingSpreadsThroughTheTree)
{
    struct Expect
    {
        const char *path;
        const char *text;
    };
    struct Case
    {
        const char *name;
        QStringList checkedBefore;
        const char *clicked;
        QList<Expect> after;
    };
    const Case cases[] = {
        {"the last unchecked child checks its node and the grandparent",
         kPhotographerFields +
             QStringList{"Fotograf/Aktørtype/Aktørtype#1", "Fotograf/Aktørtype/Aktørtype#2"},
         "Fotograf/Aktørtype/Beskrivelse",
         {{"Fotograf/Aktørtype", "1"}, {"Fotograf", "1"}}},
        {"siblings that differ leave the grandparent mixed",
         {"Fotograf/Aktørtype/Aktørtype#1", "Fotograf/Aktørtype/Aktørtype#2"},
         "Fotograf/Aktørtype/Beskrivelse",
         {{"Fotograf/Aktørtype", "1"}, {"Fotograf", ""}, {"Fotograf/Navn", "0"}}},
        {"unchecking one child of a full node empties it and its ancestors",
         {"Fotograf"},
         "Fotograf/Aktørtype/Aktørtype#1",
         {{"Fotograf/Aktørtype/Aktørtype#1", "0"},
          {"Fotograf/Aktørtype/Beskrivelse", "1"},
          {"Fotograf/Aktørtype", ""},
          {"Fotograf", ""},
          {"Fotograf/Navn", "1"}}},
        {"a mixed header checked checks everything below it",
         {"Fotograf/Navn", "Fotograf/Aktørtype/Beskrivelse"},
         "Fotograf",
         {{"Fotograf", "1"},
          {"Fotograf/Merknad", "1"},
          {"Fotograf/Aktørtype", "1"},
          {"Fotograf/Aktørtype/Aktørtype#2", "1"}}},
        {"an unchecked header clears everything below it",
         {"Fotograf"},
         "Fotograf/Aktørtype",
         {{"Fotograf/Aktørtype", "0"},
          {"Fotograf/Aktørtype/Beskrivelse", "0"},
          {"Fotograf", ""},
          {"Fotograf/Navn", "1"}}},
        {"a field of the root stands alone",
         {},
         "Tittel",
         {{"Tittel", "1"}, {"Foto-ID", "0"}, {"Fotograf", "0"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editor->ShowFieldLayout(layoutWith({}));
        for (const QString &path : c.checkedBefore)
            editor->SetIncludeAndSpread(at(path), "1");
        QStringList told;
        editor->OnToggleClick = [&](QTreeWidgetItem *node, const QString &text) {
            told << node->text(0) + QLatin1Char('=') + text;
        };
        QTreeWidgetItem *clicked = at(c.clicked);
        const QString before = editor->GetIncludeText(clicked);
        clickCheck(clicked);
        const QString now = before == "1" ? "0" : "1";
        EXPECT_EQ(told, QStringList({clicked->text(0) + QLatin1Char('=') + now}));
        for (const Expect &e : c.after)
            EXPECT_EQ(include(e.path), e.text) << e.path;
    }
}

// The window is told of the toggle before anything spreads, and its silent
// abort leaves the tree as it was.
TEST_F(FieldLayoutEditorUi, ToggleIsToldBeforeItSpreadsAndCanBeAborted)
{
    QStringList seen;
    editor->OnToggleClick = [&](QTreeWidgetItem *node, const QString &text) {
        seen << node->text(0) + "=" + text + " navn=" + include("Fotograf/Navn");
    };
    clickCheck(at("Fotograf"));
    EXPECT_EQ(seen, QStringList({"Fotograf=1 navn=0"}));
    EXPECT_EQ(include("Fotograf/Navn"), "1");

    editor->OnToggleClick = [](QTreeWidgetItem *, const QString &) { throw EKavAbort(); };
    clickCheck(at("Fotograf"));
    EXPECT_EQ(include("Fotograf"), "1");
    EXPECT_EQ(at("Fotograf")->checkState(1), Qt::Checked);
    EXPECT_EQ(include("Fotograf/Navn"), "1");

    // An error is shown, and the tree stays as it was.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    presenter->answer(0);
    ScopedDialogPresenter scoped(presenter);
    editor->OnToggleClick = [](QTreeWidgetItem *, const QString &) {
        throw EKavError("Noe gikk galt");
    };
    clickCheck(at("Fotograf/Navn"));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.at(0).text, "Noe gikk galt");
    EXPECT_EQ(include("Fotograf/Navn"), "1");
    EXPECT_EQ(include("Fotograf"), "1");
}

TEST_F(FieldLayoutEditorUi, TreeListIsATreeWidgetOrNothing)
{
    editor->SetTreeList(nullptr);
    EXPECT_EQ(editor->GetTreeList(), nullptr);
    QLabel label;
    EXPECT_TRUE(messageOf([&] { editor->SetTreeList(&label); }).startsWith("Intern feil"));
    QTreeWidget other;
    editor->SetTreeList(&other);
    EXPECT_EQ(editor->GetTreeList(), &other);
    editor->ShowNodeTree(root);
    EXPECT_EQ(other.topLevelItemCount(), 9);
    // The first tree no longer talks to the editor.
    editor->OnToggleClick = [](QTreeWidgetItem *, const QString &) {
        ADD_FAILURE() << "told of a tree the editor left";
    };
    at("Tittel")->setCheckState(1, Qt::Checked);
}

} // namespace
