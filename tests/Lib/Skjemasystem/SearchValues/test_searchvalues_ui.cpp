// The search inspector on the demo collection: rows built from default and
// stored search layouts, values stored as constraints and shown again, the
// pick lists read from the fields' pick-list queries, and the editors driven
// as the user drives them.

#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/Lib/Skjemasystem/Query/QueryTestSupport.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Two photographers of the same name: the pick list of FOTO.FOTOGRAF_ID then
// holds two entries with equal texts.
constexpr int TwinA = 9100001;
constexpr int TwinB = 9100002;

// Fixture that shares one connection and one loaded model across every case of the suite. Each
// case still makes its own TKavInspector and binds it to its own TKavQueryInspector before
// anything is shown. The helpers build a builder and its default layout, find top-level rows by
// field name, and read a statement's first column for comparing searches.
class InspectorTest : public ::testing::Test
{
protected:
    // Runs once before the suite's first case. The twin persons are inserted before the model is
    // loaded. "on conflict do nothing" makes the insert skip any row whose key already exists, so
    // a database kept from an earlier run is left as it is.
    static void SetUpTestSuite()
    {
        auto &db = TestDatabase::shared();
        db.exec(QStringLiteral("insert into kav_museum.person (objectid, navn, yrke) values "
                               "(%1, 'Ola Tvilling', 'Fotograf'), (%2, 'Ola Tvilling', 'Fotograf') "
                               "on conflict do nothing")
                    .arg(TwinA)
                    .arg(TwinB));
        s_connection = connectTo(db);
        s_model = loadModel(s_connection, -1)->model;
    }
    // Releases the model before the connection, the reverse of the order in which SetUpTestSuite
    // made them.
    static void TearDownTestSuite()
    {
        s_model.reset();
        s_connection.reset();
    }

    // A member, so it is constructed before each case body runs and destroyed after it.
    QuerySystemStarted started;

    // The demo tables these cases use are the museum's; other schemas have a STED too.
    static TKavMetaData_Table *table(const QString &name)
    {
        return s_model->TableByName(name, QStringLiteral("KAV_MUSEUM"));
    }
    static TKavMetaData_Field *field(const QString &tableName, const QString &fieldName)
    {
        // Goes through table(), so fields are also looked up only in the KAV_MUSEUM schema.
        return table(tableName)->MustFindFieldByName(fieldName);
    }
    static IKavDBServicesPtr services() { return s_model->GetDBServices(); }

    // A builder over the table, its default layout shown in the inspector.
    struct Setup
    {
        IKavQueryBuilderPtr builder;
        IKavSearchTreeLayoutPtr layout;
    };
    // Each call makes a new builder over the table, so rows shown earlier belong to another node
    // tree than the one returned here. Showing into the same inspector replaces its rows, which
    // lets one inspector serve several tables in turn.
    Setup show(TKavQueryInspector &qi, const QString &tableName)
    {
        Setup s;
        s.builder = KavCreateQueryBuilder(s_model, table(tableName));
        s.layout = KavCreateSearchTreeLayoutWithDefaultLayout(s.builder->GetRootNode());
        qi.ShowSearchTreeLayout(s.layout);
        return s;
    }
    // The top-level row of the root table's field.
    static QTreeWidgetItem *rowOf(TKavInspector &inspector, const QString &fieldName)
    {
        // Only top-level items are searched. A field row that sits inside a category, for example
        // after a drop, is not found here. Category rows have no inspector row and are skipped.
        for (int i = 0; i < inspector.topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = inspector.topLevelItem(i);
            const IKavNodeFieldPtr nf =
                KAV_FindInspectorRow(item) ? KAV_FindInspectorRow(item)->GetNodeField() : nullptr;
            if (nf && nf->GetField()->Name() == fieldName)
                return item;
        }
        // A non-fatal failure: the case goes on and the caller gets nullptr.
        ADD_FAILURE() << "no row for " << fieldName.toStdString();
        return nullptr;
    }
    static IKavInspectorSearchRow *searchRowOf(TKavInspector &inspector, const QString &fieldName)
    {
        // Uses the Get form, which, unlike KAV_FindInspectorRow, is named in the internal error
        // that the walks raise for an item of unknown class.
        return KAV_GetInspectorRow(rowOf(inspector, fieldName));
    }
    // Every value of column 0 of the statement, sorted.
    static QStringList column(const QString &sql)
    {
        // Reads through the model's database services, not the suite's connection object.
        QStringList out;
        auto query = services()->OpenDataSet(SqlStatement(sql));
        for (; !query->Eof(); query->Next())
            out << query->FieldAsString(0);
        // Sorted so that two statements returning the same ids in different orders compare equal,
        // e.g. the builder's SQL and a hand-written where clause.
        out.sort();
        return out;
    }

    // Shared by every case and defined out of class below. It is made in SetUpTestSuite and reset
    // in TearDownTestSuite.
    static IKAVDatabaseConnectionPtr s_connection;
    static std::shared_ptr<TKAVMetaData> s_model;
};

// Turns the event loop until Condition holds (at most five seconds).
bool waitFor(const std::function<bool()> &Condition)
{
    // Events are processed in slices of at most 20 ms until the condition holds or 5000 ms pass.
    // The condition is checked once more after the loop, so a change that came in the last slice
    // still counts. On timeout it returns false instead of failing, and the caller wraps it in an
    // assertion.
    QDeadlineTimer deadline(5000);
    while (!Condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return Condition();
}

// Out-of-class definitions of the fixture's static members.
IKAVDatabaseConnectionPtr InspectorTest::s_connection;
std::shared_ptr<TKAVMetaData> InspectorTest::s_model;

// ---------------------------------------------------------------- rows

TEST_F(InspectorTest, DefaultLayoutGivesFieldRowsThenCategoriesOfChildNodes)
{
    // The inspector is bound to the query inspector before show() so ShowSearchTreeLayout has a
    // control to fill.
    TKavInspector inspector;
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);
    const Setup s = show(qi, QStringLiteral("STED"));

    // The root's fields stand at the top, before the child nodes' categories.
    const auto root = s.layout->GetRootGroup();
    // Both asserts make sure the loop below meets field rows and category rows.
    ASSERT_GT(root->GetFieldCount(), 0);
    ASSERT_GT(root->GetGroupCount(), 0);
    // The top level holds exactly the root group's fields and groups, with nothing added.
    ASSERT_EQ(inspector.topLevelItemCount(), root->GetFieldCount() + root->GetGroupCount());
    for (int i = 0; i < inspector.topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = inspector.topLevelItem(i);
        // Field rows come first. With 4 fields and 3 groups, indices 0..3 are field rows and 4..6
        // are categories, and index 5 takes group 5 - 4 = 1.
        const bool category = i >= root->GetFieldCount();
        SCOPED_TRACE(item->text(0).toStdString());
        EXPECT_EQ(KAV_InspectorRowIsCategory(item), category);
        EXPECT_EQ(item->isFirstColumnSpanned(), category);
        EXPECT_EQ(item->font(0).bold(), category);
        EXPECT_EQ(KAV_InspectorRowHasNodeField(item), !category);
        if (category) {
            EXPECT_EQ(item->text(0), root->GetGroup(i - root->GetFieldCount())->GetCaption());
        }
    }

    // The row kind, caption, case and hint follow the field.
    struct Case
    {
        // charCase uses the numbering that the editor case further down shows: 0 keeps the text as
        // typed, 1 upper, 2 lower.
        const char *table, *field, *caption;
        const char *kind; // "text", "lookup", "simple"
        quint8 charCase;
        const char *hint;
    };
    // The hint is the tooltip of the value column, and it is empty for fields that have none.
    const Case cases[] = {
        {"STED", "STEDTEKST", "Sted (%)", "text", 0, ""},
        {"STED", "STEDSTYPE", "Stedstype (%)", "simple", 1, ""},
        {"STED", "OWC", "OWC (%)", "text", 1, ""},
        {"STED", "STEDID", "Sted-ID", "text", 0, ""},
        {"PERSON", "ACTORTYPEID", "Aktørtype", "lookup", 0, ""},
        {"VIEW_MORLEND_MAGASINREVISJON", "TILSTANDSKODE", "Tilstandskode (%)", "simple", 0,
         "0 ikke vurdert, 1 god, 2 middels, 3 dårlig"},
        {"VIEW_MORLEND_MAGASINREVISJON", "MUSEUMSNR", "Museumsnr (%)", "text", 1,
         "Museumsnummer, f.eks. MO-10002"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        // Each case shows its own table into the same inspector, replacing the previous rows.
        show(qi, c.table);
        QTreeWidgetItem *item = rowOf(inspector, c.field);
        ASSERT_TRUE(item);
        // The first matching cast decides, so both pick kinds are tried before the plain text row.
        const QString kind = dynamic_cast<TKAV_dxInspectorTextPickRow_LookupPick *>(item) ? "lookup"
                             : dynamic_cast<TKAV_dxInspectorTextPickRow_SimplePick *>(item)
                                 ? "simple"
                             : dynamic_cast<TKAV_dxInspectorTextRow *>(item) ? "text"
                                                                             : "other";
        EXPECT_EQ(kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(item->text(0), QString::fromUtf8(c.caption));
        // Every row kind in the table above is cast to TKavInspectorRow to read its case.
        EXPECT_EQ(static_cast<TKavInspectorRow *>(item)->CharCase(), c.charCase);
        EXPECT_EQ(item->toolTip(1), QString::fromUtf8(c.hint));
        // The row's node field points at the very field object held by the loaded model.
        EXPECT_EQ(KAV_GetInspectorRowNodeField(item)->GetField(), field(c.table, c.field));
    }
}

TEST_F(InspectorTest, StoredLayoutWithOnlySubgroupsGivesOnlyCategoriesAtTheTop)
{
    TKavInspector inspector;
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);
    auto builder = KavCreateQueryBuilder(s_model, table("PERSON"));
    auto layout = KavCreateSearchTreeLayout(s_model);
    // The field IDs are filled in from the model, so the layout matches this database. The outer
    // group's own title is not shown: its two subgroups become the top-level categories. A Field
    // Title replaces the caption and still gets the " (%)" marker; a field without one keeps its
    // display name. The empty group "Mer" still gives a nested category.
    const QString xml =
        QStringLiteral("<SearchTreeLayout><DataModel><Node ID=\"1\" TableID=\"112\"/></DataModel>"
                       "<CustomSearchLayout><Group Title=\"Ignored\">"
                       "<Group Title=\"Hvem\"><Field ID=\"%1\" NodeID=\"1\" Title=\"Fullt navn\"/>"
                       "<Field ID=\"%2\" NodeID=\"1\"/></Group>"
                       "<Group Title=\"Hva\"><Field ID=\"%3\" NodeID=\"1\"/>"
                       "<Group Title=\"Mer\"/></Group>"
                       "</Group></CustomSearchLayout></SearchTreeLayout>")
            .arg(field("PERSON", "NAVN")->FieldID())
            .arg(field("PERSON", "ACTORTYPEID")->FieldID())
            .arg(field("PERSON", "YRKE")->FieldID());
    // The stored layout is bound to the builder's root node as it is read.
    layout->LoadFromXML(builder->GetRootNode(), xml);
    qi.ShowSearchTreeLayout(layout);

    // Two rows: the two subgroups. No field row stands at the top, because the root group has only
    // a group.
    ASSERT_EQ(inspector.topLevelItemCount(), 2);
    QTreeWidgetItem *who = inspector.topLevelItem(0);
    QTreeWidgetItem *what = inspector.topLevelItem(1);
    EXPECT_TRUE(KAV_InspectorRowIsCategory(who));
    EXPECT_TRUE(KAV_InspectorRowIsCategory(what));
    EXPECT_EQ(who->text(0), "Hvem");
    ASSERT_EQ(who->childCount(), 2);
    EXPECT_EQ(who->child(0)->text(0), "Fullt navn (%)");
    EXPECT_EQ(who->child(1)->text(0), "Aktørtype");
    EXPECT_TRUE(dynamic_cast<TKAV_dxInspectorTextPickRow_LookupPick *>(who->child(1)));
    ASSERT_EQ(what->childCount(), 2);
    EXPECT_EQ(what->child(0)->text(0), "Yrke (%)");
    EXPECT_TRUE(KAV_InspectorRowIsCategory(what->child(1)));
    EXPECT_TRUE(what->child(1)->isFirstColumnSpanned());

    // Showing again replaces the rows.
    qi.ShowSearchTreeLayout(layout);
    // Still 2, not 4: the old rows are removed before the layout is built again.
    EXPECT_EQ(inspector.topLevelItemCount(), 2);
}

// ---------------------------------------------------------------- constraints

TEST_F(InspectorTest, StoredValuesSearchTheServerAndComeBackFromTheSavedQuery)
{
    TKavInspector inspector;
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);
    const Setup s = show(qi, QStringLiteral("PERSON"));
    // Values go in by node field. The lookup row takes an id as its search text and shows the
    // matching list text, here "PERSON", in column 1.
    qi.SetRowText(KAV_GetInspectorRowNodeField(rowOf(inspector, "NAVN")), "kari%");
    qi.SetRowText(KAV_GetInspectorRowNodeField(rowOf(inspector, "ACTORTYPEID")), "1000056");
    EXPECT_EQ(rowOf(inspector, "ACTORTYPEID")->text(1), "PERSON");

    // Each non-empty row becomes one constraint: here NAVN and ACTORTYPEID, so 2.
    qi.StoreConstraints(s.builder);
    EXPECT_EQ(s.builder->GetConstraints()->Count(), 2);
    const QStringList found = column(s.builder->GetSQL());
    EXPECT_EQ(found, column("select objectid from kav_museum.person where navn ilike 'kari%' "
                            "and actortypeid = 1000056"));
    // Makes sure the equality above did not just compare two empty lists.
    EXPECT_FALSE(found.isEmpty());

    // The saved query shown in a fresh inspector over its own node tree: the
    // rows with a constraint show its value, the others are emptied.
    const QString queryXML = s.builder->SaveToXML();
    auto builder2 = KavCreateQueryBuilder(s_model, table("PERSON"));
    builder2->LoadFromXML(queryXML);
    qi.ShowSearchTreeLayout(KavCreateSearchTreeLayoutWithDefaultLayout(builder2->GetRootNode()));
    // YRKE gets a value that no constraint backs, to show that ShowConstraintValues empties such
    // rows instead of leaving them.
    searchRowOf(inspector, "YRKE")->SetSearchText("Konservator");
    qi.ShowConstraintValues(builder2);
    EXPECT_EQ(searchRowOf(inspector, "NAVN")->GetSearchText(), "kari%");
    EXPECT_EQ(rowOf(inspector, "ACTORTYPEID")->text(1), "PERSON");
    EXPECT_EQ(searchRowOf(inspector, "ACTORTYPEID")->GetSearchText(), "1000056");
    EXPECT_EQ(searchRowOf(inspector, "YRKE")->GetSearchText(), "");

    // Stored again, the same search.
    qi.StoreConstraints(builder2);
    EXPECT_EQ(column(builder2->GetSQL()), found);
}

TEST_F(InspectorTest, EmptyRowsLeaveTheBuilderWithoutConstraintsFromEveryState)
{
    TKavInspector inspector;
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);
    // The builder is put in each of these two states before storing; the assert below checks that
    // the state was reached.
    for (const quint8 state : {quint8(0), quint8(2)}) {
        SCOPED_TRACE(int(state));
        const Setup s = show(qi, QStringLiteral("PERSON"));
        // The constraint is added while the state is 1. Afterwards GetSQL moves it to 2, or
        // SetState moves it to 0.
        s.builder->SetState(1);
        s.builder->GetConstraints()->Add(s.builder->GetConstraints()->CreateConstraint(
            KAV_GetInspectorRowNodeField(rowOf(inspector, "NAVN")), "x"));
        if (state == 2)
            s.builder->GetSQL();
        else
            s.builder->SetState(0);
        ASSERT_EQ(s.builder->GetState(), state);
        // With every row empty, storing removes the constraint added by hand and leaves state 1,
        // whichever state the builder started in.
        qi.StoreConstraints(s.builder);
        EXPECT_EQ(s.builder->GetConstraints()->Count(), 0);
        EXPECT_EQ(s.builder->GetState(), 1);
    }
}

TEST_F(InspectorTest, ClearingEmptiesEveryRow)
{
    TKavInspector inspector;
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);
    const Setup s = show(qi, QStringLiteral("PERSON"));
    searchRowOf(inspector, "NAVN")->SetSearchText("x");
    searchRowOf(inspector, "ACTORTYPEID")->SetSearchText("1000057");
    inspector.ExpandAllRows();
    QTreeWidgetItem *deep = nullptr;
    // Keeps the last non-category row that has a parent, so the clear is also checked on a row
    // below a category and not only at the top.
    for (QTreeWidgetItemIterator it(&inspector); *it; ++it)
        if ((*it)->parent() && !KAV_InspectorRowIsCategory(*it))
            deep = *it;
    ASSERT_TRUE(deep);
    KAV_SetInspectorRowSearchText(deep, "y");

    // KAV_ClearInspectorSearchTexts is a free routine on the control, and the loop checks every
    // item, categories included.
    KAV_ClearInspectorSearchTexts(&inspector);
    for (QTreeWidgetItemIterator it(&inspector); *it; ++it)
        EXPECT_EQ(KAV_GetInspectorRowSearchText(*it), "") << (*it)->text(0).toStdString();
    // After the clear nothing is left to store.
    qi.StoreConstraints(s.builder);
    EXPECT_EQ(s.builder->GetConstraints()->Count(), 0);
}

// ---------------------------------------------------------------- pick lists

TEST_F(InspectorTest, PickListsAreReadOnceFromTheirQueryOnFirstNeed)
{
    TKavInspector inspector;
    // The inspector is sized and shown so editors and their popups can really open.
    inspector.resize(600, 400);
    inspector.show();
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);

    // Simple pick: the first drop-down reads the list; the editor alone does not.
    {
        // The expected list is read straight from the field's pick-list query, in query order and
        // unsorted, to match the combo's order.
        const QString query = field("STED", "STEDSTYPE")->GetPopupQuery();
        QStringList expected;
        auto direct = services()->OpenDataSet(SqlStatement(query));
        for (; !direct->Eof(); direct->Next())
            expected << direct->FieldAsString(0);
        ASSERT_FALSE(expected.isEmpty());

        // The log is started after the direct read, so only statements issued by the inspector are
        // counted.
        StatementLog log;
        show(qi, QStringLiteral("STED"));
        auto *row =
            dynamic_cast<TKAV_dxInspectorTextPickRow_SimplePick *>(rowOf(inspector, "STEDSTYPE"));
        ASSERT_TRUE(row);
        ASSERT_TRUE(inspector.EditRow(row));
        auto *combo = qobject_cast<QComboBox *>(inspector.OpenEditor());
        ASSERT_TRUE(combo);
        EXPECT_TRUE(combo->isEditable());
        // Opening the editor issues no statement: the combo is empty and stays so until it is
        // dropped down.
        EXPECT_EQ(log.countContaining(query), 0);
        EXPECT_EQ(combo->count(), 0);
        // Immediate drop-down is off while the list is not yet loaded.
        EXPECT_FALSE(row->ImmediateDropDown());

        // The first drop-down reads the list: exactly one statement, and the items come in the
        // query's order.
        combo->showPopup();
        combo->hidePopup();
        EXPECT_EQ(log.countContaining(query), 1);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(row->Items(), expected);
        EXPECT_TRUE(row->ImmediateDropDown());

        // A second drop-down and a freshly opened editor reuse the list already read, so the count
        // stays at 1.
        combo->showPopup();
        combo->hidePopup();
        inspector.PostEditor();
        ASSERT_TRUE(inspector.EditRow(row));
        EXPECT_EQ(qobject_cast<QComboBox *>(inspector.OpenEditor())->count(), expected.size());
        inspector.PostEditor();
        EXPECT_EQ(log.countContaining(query), 1);
    }

    // Lookup: the editor's set-up reads the list, once.
    {
        StatementLog log;
        show(qi, QStringLiteral("PERSON"));
        auto *row =
            dynamic_cast<TKAV_dxInspectorTextPickRow_LookupPick *>(rowOf(inspector, "ACTORTYPEID"));
        ASSERT_TRUE(row);
        const QString query = field("PERSON", "ACTORTYPEID")->GetPopupQuery();
        // Showing the rows alone reads nothing for the lookup.
        EXPECT_EQ(log.countContaining(query), 0);
        // Unlike the simple pick, the lookup's editor reads its list while it is being set up, and
        // it is not editable.
        ASSERT_TRUE(inspector.EditRow(row));
        auto *combo = qobject_cast<QComboBox *>(inspector.OpenEditor());
        ASSERT_TRUE(combo);
        EXPECT_FALSE(combo->isEditable());
        EXPECT_EQ(log.countContaining(query), 1);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), "INSTITUSJON");
        EXPECT_EQ(combo->itemText(1), "PERSON");
        // Ids runs parallel to the texts: index 0 is INSTITUSJON with id 1000057, index 1 is
        // PERSON with id 1000056.
        EXPECT_EQ(row->Ids(), QStringList({"1000057", "1000056"}));
        // Choosing index 0 and posting sets the shown text from Items and the search text from Ids
        // at the same index.
        combo->setCurrentIndex(0);
        inspector.PostEditor();
        EXPECT_EQ(row->Text(), "INSTITUSJON");
        EXPECT_EQ(row->GetSearchText(), "1000057");
        ASSERT_TRUE(inspector.EditRow(row));
        // Setting a value while the editor is open does not read the list again.
        row->SetSearchText("1000056");
        EXPECT_EQ(log.countContaining(query), 1);
        inspector.CancelEditor();
        // Only listed texts, but the value can be emptied.
        for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
            // Each key is tried on a row that holds a value, so the clearing can be seen.
            row->SetSearchText("1000056");
            ASSERT_TRUE(inspector.EditRow(row));
            QTest::keyClick(inspector.OpenEditor(), key);
            inspector.PostEditor();
            EXPECT_EQ(row->Text(), "");
            EXPECT_EQ(row->GetSearchText(), "");
        }
    }
}

TEST_F(InspectorTest, WithoutServicesThePickListsStayEmpty)
{
    TKavInspector inspector;
    // No database services: the pick rows have nothing to read their lists from.
    TKavQueryInspector qi(nullptr);
    qi.SetInspector(&inspector);
    // The scripted presenter stands in for dialogs while scoped lives; shown records each dialog
    // and answer() queues the reply.
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);

    show(qi, QStringLiteral("STED"));
    auto *simple =
        dynamic_cast<TKAV_dxInspectorTextPickRow_SimplePick *>(rowOf(inspector, "STEDSTYPE"));
    ASSERT_TRUE(inspector.EditRow(simple));
    auto *combo = qobject_cast<QComboBox *>(inspector.OpenEditor());
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ(combo->count(), 0);
    // The list counts as loaded although it is empty.
    EXPECT_TRUE(simple->ItemsLoaded());
    // Free text is still a search value.
    combo->setEditText("BOKS");
    inspector.PostEditor();
    EXPECT_EQ(simple->GetSearchText(), "BOKS");

    show(qi, QStringLiteral("PERSON"));
    auto *lookup =
        dynamic_cast<TKAV_dxInspectorTextPickRow_LookupPick *>(rowOf(inspector, "ACTORTYPEID"));
    ASSERT_TRUE(inspector.EditRow(lookup));
    EXPECT_EQ(qobject_cast<QComboBox *>(inspector.OpenEditor())->count(), 0);
    inspector.PostEditor();
    EXPECT_EQ(lookup->Text(), "");
    // No value can be shown: the list does not have it.
    presenter->answer(0);
    lookup->SetSearchText("1000056");
    EXPECT_EQ(lookup->Text(), "");
    EXPECT_EQ(presenter->shown.size(), 1);
}

TEST_F(InspectorTest, AStoredIdThatLeftThePickListIsReportedAndTheRowLeftEmpty)
{
    TKavInspector inspector;
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scoped(presenter);
    const Setup s = show(qi, QStringLiteral("PERSON"));
    // An id that the ACTORTYPEID list does not hold is added as a constraint by hand, with the
    // state set to 1 first as in the empty-rows case.
    s.builder->SetState(1);
    s.builder->GetConstraints()->Add(s.builder->GetConstraints()->CreateConstraint(
        KAV_GetInspectorRowNodeField(rowOf(inspector, "ACTORTYPEID")), "999999"));

    presenter->answer(0);
    qi.ShowConstraintValues(s.builder);
    // ShowConstraintValues reports the missing id once, in a message naming the field's caption
    // and the table, and leaves that row empty.
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown.first().text,
              "Dette søket lette etter en spesiell verdi i feltet: Aktørtype i tabellen: "
              "Personer, men denne verdien finnes ikke lengre i oppslaget.");
    EXPECT_EQ(rowOf(inspector, "ACTORTYPEID")->text(1), "");
    EXPECT_EQ(searchRowOf(inspector, "ACTORTYPEID")->GetSearchText(), "");
}

// Entries of equal text keep their own ids; only a text that came from
// elsewhere falls back on the first entry with that text.
TEST_F(InspectorTest, LookupEntriesWithEqualTextsKeepTheirOwnIds)
{
    TKavInspector inspector;
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);
    show(qi, QStringLiteral("FOTO"));
    auto *row =
        dynamic_cast<TKAV_dxInspectorTextPickRow_LookupPick *>(rowOf(inspector, "FOTOGRAF_ID"));
    ASSERT_TRUE(row);
    // Loads the list without opening an editor.
    row->EnsureItemsLoaded();
    const int first = int(row->Items().indexOf("Ola Tvilling"));
    const int second = int(row->Items().lastIndexOf("Ola Tvilling"));
    ASSERT_GE(first, 0);
    // The first and last index of the text are adjacent, so exactly two entries carry it: the two
    // persons inserted in SetUpTestSuite.
    ASSERT_EQ(second, first + 1);
    const QString firstId = row->Ids().at(first);
    const QString secondId = row->Ids().at(second);
    ASSERT_NE(firstId, secondId);

    for (const int entry : {first, second}) {
        const QString id = row->Ids().at(entry);
        SCOPED_TRACE(id.toStdString());
        // Set as a stored value.
        row->SetSearchText(id);
        EXPECT_EQ(row->Text(), "Ola Tvilling");
        EXPECT_EQ(row->GetSearchText(), id);
        // Chosen in the editor.
        row->SetSearchText(QString());
        ASSERT_TRUE(inspector.EditRow(row));
        auto *combo = qobject_cast<QComboBox *>(inspector.OpenEditor());
        ASSERT_TRUE(combo);
        combo->setCurrentIndex(entry);
        inspector.PostEditor();
        EXPECT_EQ(row->GetSearchText(), id);
        // The editor opens on the entry chosen, and keeps it.
        ASSERT_TRUE(inspector.EditRow(row));
        // The editor reopens on the entry that was chosen, not on the first entry with an equal
        // text.
        EXPECT_EQ(qobject_cast<QComboBox *>(inspector.OpenEditor())->currentIndex(), entry);
        inspector.PostEditor();
        EXPECT_EQ(row->GetSearchText(), id);
    }
    // A text without a known entry: the first entry with it, in any case.
    row->SetText("ola TVILLING");
    EXPECT_EQ(row->GetSearchText(), firstId);
}

TEST_F(InspectorTest, ATextNotInTheLookupStopsStoringTheConstraints)
{
    TKavInspector inspector;
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);
    const Setup s = show(qi, QStringLiteral("PERSON"));
    searchRowOf(inspector, "NAVN")->SetSearchText("kari%");
    // SetText puts a text on the lookup row that none of its entries has.
    static_cast<TKavInspectorRow *>(rowOf(inspector, "ACTORTYPEID"))->SetText("Finnes ikke");
    searchRowOf(inspector, "YRKE")->SetSearchText("Konservator");

    // messageOf catches the error that StoreConstraints raises for the unknown text.
    EXPECT_EQ(messageOf([&] { qi.StoreConstraints(s.builder); }),
              "Kan ikke søke ved hjelp av verdien: Finnes ikke fordi denne verdien ikke finnes i "
              "oppslaget");
    // Stopped at that row: nothing after it became a constraint.
    const auto yrke = KAV_GetInspectorRowNodeField(rowOf(inspector, "YRKE"));
    // YRKE, which comes after the lookup row, got no constraint, so storing stopped at that row.
    EXPECT_FALSE(s.builder->GetConstraints()->FindEditableConstraint(yrke->GetTableNode().get(),
                                                                     yrke->GetField()));
}

// ---------------------------------------------------------------- editors

TEST_F(InspectorTest, TypingIsForcedIntoTheFieldsCharacterCase)
{
    TKavInspector inspector;
    inspector.resize(600, 400);
    inspector.show();
    // No services are needed: the simple pick row here is only typed into, and its list is never
    // dropped down.
    TKavQueryInspector qi(nullptr);
    qi.SetInspector(&inspector);
    show(qi, QStringLiteral("STED"));

    struct Case
    {
        const char *field;
        int charCase; // -1: the field's own
        const char *typed, *expected;
    };
    const Case cases[] = {
        {"OWC", -1, "ab Cd", "AB CD"},            // text row, upper case by metadata
        {"STEDSTYPE", -1, "boks", "BOKS"},        // simple pick row, upper case by metadata
        {"STEDTEKST", -1, "Aa bB", "Aa bB"},      // normal
        {"STEDTEKST", 2, "ÆØÅ Oslo", "æøå oslo"}, // lower
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        auto *row = static_cast<TKavInspectorRow *>(rowOf(inspector, c.field));
        // -1 keeps the case the row got from its field's metadata; 2 sets lower case on the row
        // before typing.
        if (c.charCase >= 0)
            row->SetCharCase(quint8(c.charCase));
        // Each case starts from an empty row, since STEDTEKST is used twice.
        row->SetText(QString());
        ASSERT_TRUE(inspector.EditRow(row));
        QWidget *editor = inspector.OpenEditor();
        QLineEdit *edit = qobject_cast<QLineEdit *>(editor);
        // Pick rows edit through a combo, so the keys go to the combo's line edit.
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            edit = combo->lineEdit();
        ASSERT_TRUE(edit);
        QTest::keyClicks(edit, QString::fromUtf8(c.typed));
        // The case is applied as each key is typed, and the posted value is the same text.
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.expected));
        inspector.PostEditor();
        EXPECT_EQ(row->Text(), QString::fromUtf8(c.expected));
    }
}

// A value still being typed is taken over before the inspector is read.
TEST_F(InspectorTest, TheOpenEditorIsCommittedBeforeValuesAreRead)
{
    TKavInspector inspector;
    inspector.resize(600, 400);
    inspector.show();
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);

    // Two ways of reading the rows: storing the constraints and reading the NAVN constraint's
    // value, or asking for the row's text directly.
    const std::function<QString(const Setup &, const IKavNodeFieldPtr &)> readers[] = {
        [&](const Setup &s, const IKavNodeFieldPtr &nf) {
            qi.StoreConstraints(s.builder);
            const auto c = s.builder->GetConstraints()->FindEditableConstraint(
                nf->GetTableNode().get(), nf->GetField());
            return c ? c->GetValue() : QString();
        },
        [&](const Setup &, const IKavNodeFieldPtr &nf) { return qi.GetRowText(nf); },
    };
    for (const auto &read : readers) {
        // Each reader starts from freshly shown rows, so the value read can only be the one typed
        // in this pass.
        const Setup s = show(qi, QStringLiteral("PERSON"));
        QTreeWidgetItem *row = rowOf(inspector, "NAVN");
        inspector.setCurrentItem(row, TKavInspector::CaptionColumn);
        // The first key opens the editor and goes into it.
        QTest::keyClick(&inspector, 'K');
        ASSERT_TRUE(inspector.OpenEditor());
        QTest::keyClicks(inspector.OpenEditor(), "ari%");
        // While the editor is open, the row's own cell still holds nothing.
        EXPECT_EQ(row->text(1), "");
        // Reading posts the open editor first, so both readers see "Kari%", the row's cell shows
        // it, and no editor is left open.
        EXPECT_EQ(read(s, KAV_GetInspectorRowNodeField(row)), "Kari%");
        EXPECT_EQ(row->text(1), "Kari%");
        EXPECT_FALSE(inspector.OpenEditor());
    }
}

// A click on a value opens its editor; once a simple pick list has been
// dropped down, a click drops it down at once.
TEST_F(InspectorTest, AClickOnAValueEditsItAndALoadedSimpleListDropsDownAtOnce)
{
    TKavInspector inspector;
    inspector.resize(600, 400);
    inspector.show();
    TKavQueryInspector qi(services());
    qi.SetInspector(&inspector);
    show(qi, QStringLiteral("STED"));
    auto *row =
        dynamic_cast<TKAV_dxInspectorTextPickRow_SimplePick *>(rowOf(inspector, "STEDSTYPE"));
    ASSERT_TRUE(row);
    // Clicks the centre of the cell in the given column of a top-level row.
    const auto click = [&](QTreeWidgetItem *item, int column) {
        QTest::mouseClick(
            inspector.viewport(), Qt::LeftButton, Qt::NoModifier,
            inspector
                .visualRect(inspector.model()->index(inspector.indexOfTopLevelItem(item), column))
                .center());
    };

    // The caption does not open the editor.
    click(row, TKavInspector::CaptionColumn);
    EXPECT_FALSE(inspector.OpenEditor());
    click(row, TKavInspector::ValueColumn);
    auto *combo = qobject_cast<QComboBox *>(inspector.OpenEditor());
    ASSERT_TRUE(combo);
    EXPECT_EQ(inspector.EditingRow(), row);
    // The first click opens the combo closed, because the list has not been read yet.
    EXPECT_FALSE(combo->view()->isVisible());
    combo->showPopup();
    // The popup can become visible only after events are processed, so it is waited for.
    ASSERT_TRUE(waitFor([&] { return combo->view()->isVisible(); }));
    combo->hidePopup();
    inspector.PostEditor();

    // Another row's editor is opened in between, so the next click on STEDSTYPE starts a new
    // editor.
    click(rowOf(inspector, "STEDTEKST"), TKavInspector::ValueColumn);
    EXPECT_TRUE(qobject_cast<QLineEdit *>(inspector.OpenEditor()));
    inspector.PostEditor();
    click(row, TKavInspector::ValueColumn);
    combo = qobject_cast<QComboBox *>(inspector.OpenEditor());
    ASSERT_TRUE(combo);
    // The list is now loaded, so the click drops it down by itself.
    EXPECT_TRUE(waitFor([&] { return combo->view()->isVisible(); }));
    combo->hidePopup();
}

// ---------------------------------------------------------------- layouts

TEST_F(InspectorTest, StoredLayoutKeepsGroupsAndOnlyChangedCaptionsAsTitles)
{
    TKavInspector inspector;
    TKavQueryInspector qi(nullptr);
    qi.SetInspector(&inspector);
    const Setup s = show(qi, QStringLiteral("PERSON"));

    struct Case
    {
        const char *field, *caption, *title;
    };
    // The title stays empty when the caption is the field's default. Otherwise the caption is
    // trimmed and a trailing " (%)" with its blanks is removed: "Fullt navn   (%)  " gives "Fullt
    // navn". A marker that is not at the end stays, as in "Navn (%) x".
    const Case cases[] = {
        {"NAVN", "Navn (%)", ""},                     // the default caption
        {"NAVN", "Fullt navn (%)", "Fullt navn"},     // changed, marker kept
        {"NAVN", "Fullt navn   (%)  ", "Fullt navn"}, // blanks before and after the marker
        {"NAVN", " Fullt navn ", "Fullt navn"},       // blanks around
        {"NAVN", "Fullt navn", "Fullt navn"},         // marker dropped
        {"NAVN", "Navn", "Navn"},                     // the display name alone is a change
        {"NAVN", "Navn (%) x", "Navn (%) x"},         // a marker inside stays
        {"OBJECTID", "Person-ID", ""},                // no marker: the display name
        {"OBJECTID", "Nummer", "Nummer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        QTreeWidgetItem *row = rowOf(inspector, c.field);
        row->setText(0, QString::fromUtf8(c.caption));
        // A new layout for each case, so only this case's caption is read.
        auto layout = KavCreateSearchTreeLayout(s_model);
        qi.StoreSearchTreeLayout(layout);
        const auto root = layout->GetRootGroup();
        IKavSearchTreeLayout_FieldPtr entry;
        for (int i = 0; i < root->GetFieldCount(); ++i)
            if (root->GetField(i)->GetNodeField() == KAV_GetInspectorRowNodeField(row))
                entry = root->GetField(i);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->GetTitle(), QString::fromUtf8(c.title));
        // Restores the default caption so the next case starts from it.
        row->setText(0, field("PERSON", c.field)->GetDisplayNameWithMarker());
    }

    // The grouping: the stored layout gives the same rows again.
    QTreeWidgetItem *category = nullptr;
    // The first category among the top-level rows is taken and renamed, so a stored group title
    // differs from its default.
    for (int i = 0; i < inspector.topLevelItemCount() && !category; ++i)
        if (KAV_InspectorRowIsCategory(inspector.topLevelItem(i)))
            category = inspector.topLevelItem(i);
    ASSERT_TRUE(category);
    category->setText(0, "Omdøpt");
    auto stored = KavCreateSearchTreeLayout(s_model);
    // The layout gets the builder's root node before storing; the XML is then read back against
    // the same node.
    stored->SetRootNode(s.builder->GetRootNode());
    qi.StoreSearchTreeLayout(stored);
    auto reread = KavCreateSearchTreeLayout(s_model);
    reread->LoadFromXML(s.builder->GetRootNode(), stored->SaveToXML());
    // Each item, in iteration order, as its child count and caption, so both order and grouping
    // are compared.
    const auto rowsOf = [&] {
        QStringList out;
        for (QTreeWidgetItemIterator it(&inspector); *it; ++it)
            out << QString(*it ? QString::number((*it)->childCount()) : QString()) + " " +
                       (*it)->text(0);
        return out;
    };
    const QStringList before = rowsOf();
    // Showing the layout read back gives the same rows with the same children as before.
    qi.ShowSearchTreeLayout(reread);
    EXPECT_EQ(rowsOf(), before);
}

// ---------------------------------------------------------------- routines

TEST_F(InspectorTest, RowsAreFoundByNodeFieldAndForeignRowsAreRefused)
{
    TKavInspector inspector;
    TKavQueryInspector qi(nullptr);
    qi.SetInspector(&inspector);
    const Setup s = show(qi, QStringLiteral("PERSON"));
    QTreeWidgetItem *navn = rowOf(inspector, "NAVN");
    const IKavNodeFieldPtr nf = KAV_GetInspectorRowNodeField(navn);

    // Both lookups find the row shown for the field on the builder's root node.
    EXPECT_EQ(qi.FindRowByNodeField(nf, false), KAV_GetInspectorRow(navn));
    EXPECT_EQ(qi.FindRowByNodeAndField(s.builder->GetRootNode(), field("PERSON", "NAVN"), false),
              KAV_GetInspectorRow(navn));
    // An equal pair that is another object is not the row's.
    const auto other =
        std::make_shared<TKavNodeField>(s.builder->GetRootNode(), field("PERSON", "NAVN"));
    EXPECT_EQ(qi.FindRowByNodeField(other, false), nullptr);
    EXPECT_TRUE(messageOf([&] {
                    // With the second argument true, a row not found is raised as an error instead
                    // of returning nullptr.
                    qi.FindRowByNodeField(other, true);
                }).contains("Klarte ikke finne inspector-rad for node"));
    EXPECT_TRUE(messageOf([&] {
                    qi.SetRowText(other, "x");
                }).contains("Klarte ikke finne inspector-rad for node"));
    // A field of another table has no row under PERSON's root node.
    EXPECT_EQ(qi.FindRowByNodeAndField(s.builder->GetRootNode(), field("STED", "STEDTEKST"), false),
              nullptr);

    // A row of another class is an internal error wherever rows are walked.
    inspector.addTopLevelItem(new QTreeWidgetItem(QStringList{"fremmed"}));
    EXPECT_EQ(KAV_FindInspectorRow(inspector.topLevelItem(inspector.topLevelItemCount() - 1)),
              nullptr);
    // Each of these walks reaches the foreign row. The search for other matches no row before it,
    // so it goes on to the end as well.
    const std::function<void()> walks[] = {
        [&] { qi.StoreConstraints(s.builder); },
        [&] { qi.ShowConstraintValues(s.builder); },
        [&] { qi.StoreSearchTreeLayout(KavCreateSearchTreeLayout(s_model)); },
        [&] { qi.FindRowByNodeField(other, false); },
        [&] { KAV_ClearInspectorSearchTexts(&inspector); },
    };
    for (const auto &walk : walks) {
        const QString message = messageOf(walk);
        EXPECT_TRUE(message.contains("Ukjent/ubehandlet radtype: QTreeWidgetItem"))
            << message.toStdString();
        EXPECT_TRUE(message.contains("KAV_GetInspectorRow")) << message.toStdString();
    }

    // Only an inspector control can be bound.
    QWidget notAnInspector;
    // A plain widget is refused with an internal error, while nullptr is allowed and leaves no
    // inspector bound.
    EXPECT_TRUE(messageOf([&] { qi.SetInspector(&notAnInspector); }).startsWith("Intern feil"));
    qi.SetInspector(nullptr);
    EXPECT_EQ(qi.GetInspector(), nullptr);
}

// ---------------------------------------------------------------- drag and drop

TEST_F(InspectorTest, ADroppedRowMovesBeforeTheRowUnderItOrIntoACategory)
{
    TKavInspector inspector;
    // Tall enough that every top-level row has a visible rectangle to drop on.
    inspector.resize(600, 900);
    inspector.show();
    TKavQueryInspector qi(nullptr);
    qi.SetInspector(&inspector);
    show(qi, QStringLiteral("PERSON"));
    // Collapsed so the category's children take no space and do not lie between the top-level
    // rows.
    inspector.collapseAll();

    QTreeWidgetItem *navn = rowOf(inspector, "NAVN");
    QTreeWidgetItem *objectid = rowOf(inspector, "OBJECTID");
    QTreeWidgetItem *category = nullptr;
    for (int i = 0; i < inspector.topLevelItemCount() && !category; ++i)
        if (KAV_InspectorRowIsCategory(inspector.topLevelItem(i)))
            category = inspector.topLevelItem(i);
    ASSERT_TRUE(category);
    const int children = category->childCount();

    // Drops on the lower or upper edge of the target: 1 px inside its top or bottom. Both a
    // drag-enter and a drop are sent, and the drop's acceptance is returned.
    const auto drop = [&](QTreeWidgetItem *row, QTreeWidgetItem *target, bool lowerPart) {
        const QRect rect = inspector.visualItemRect(target);
        const QPoint pos(rect.center().x(), lowerPart ? rect.bottom() - 1 : rect.top() + 1);
        std::unique_ptr<QMimeData> data(inspector.CreateRowMimeData(row));
        QDragEnterEvent enter(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(inspector.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(inspector.viewport(), &event);
        return event.isAccepted();
    };

    // Before a field row.
    ASSERT_TRUE(drop(navn, objectid, true));
    EXPECT_EQ(inspector.indexOfTopLevelItem(navn), 0);
    EXPECT_EQ(inspector.indexOfTopLevelItem(objectid), 1);
    // Into a category, at its end.
    ASSERT_TRUE(drop(navn, category, true));
    EXPECT_EQ(navn->parent(), category);
    EXPECT_EQ(category->indexOfChild(navn), children);
    // A category before a field row keeps spanning both columns, with its rows.
    ASSERT_TRUE(drop(category, objectid, false));
    EXPECT_EQ(inspector.indexOfTopLevelItem(category), 0);
    EXPECT_TRUE(category->isFirstColumnSpanned());
    EXPECT_EQ(category->childCount(), children + 1);
    // Not into itself or below itself.
    EXPECT_FALSE(drop(category, category, true));
    EXPECT_FALSE(inspector.MoveRow(category, navn, false));
    // A drag of another inspector's row is refused.
    TKavInspector other;
    // The foreign row belongs to the other inspector; after the refused drop it is still there.
    auto *foreign = new TKAV_dxInspectorTextRow;
    other.addTopLevelItem(foreign);
    std::unique_ptr<QMimeData> data(other.CreateRowMimeData(foreign));
    const QPoint pos = inspector.visualItemRect(objectid).center();
    QDropEvent event(pos, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inspector.viewport(), &event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_EQ(foreign->treeWidget(), &other);

    // The layout stored afterwards has the new order.
    auto layout = KavCreateSearchTreeLayout(s_model);
    qi.StoreSearchTreeLayout(layout);
    ASSERT_GT(layout->GetRootGroup()->GetGroupCount(), 0);
    const auto group = layout->GetRootGroup()->GetGroup(0);
    EXPECT_EQ(group->GetTitle(), category->text(0));
    EXPECT_EQ(group->GetField(group->GetFieldCount() - 1)->GetNodeField(),
              KAV_GetInspectorRowNodeField(navn));
}

// ---------------------------------------------------------------- painting and keys

TEST_F(InspectorTest, ValueCellsArePaintedByPickListKind)
{
    TKavInspector inspector;
    inspector.resize(600, 400);
    inspector.show();
    TKavQueryInspector qi(nullptr);
    qi.SetInspector(&inspector);
    show(qi, QStringLiteral("PERSON"));
    // No current row and no selection, so highlight colours do not change the pixels read.
    inspector.setCurrentItem(nullptr);
    inspector.clearSelection();
    const QImage image = inspector.viewport()->grab().toImage();
    const auto valueColour = [&](const char *fieldName) {
        const QRect rect = inspector.visualItemRect(rowOf(inspector, fieldName));
        // The pixel 3 px inside the row's right edge, halfway down, lies in the value cell.
        return QColor(image.pixel(rect.right() - 3, rect.center().y()));
    };
    EXPECT_EQ(valueColour("NAVN"), TKavInspector::ValueColor());
    EXPECT_EQ(valueColour("ACTORTYPEID"), TKavInspector::PickValueColor());
    EXPECT_EQ(TKavInspector::PickValueColor(), QColor(0xF0, 0xF0, 0xDC));
}

TEST_F(InspectorTest, KeysEditAndMoveBetweenRows)
{
    TKavInspector inspector;
    inspector.resize(600, 400);
    inspector.show();
    TKavQueryInspector qi(nullptr);
    qi.SetInspector(&inspector);
    show(qi, QStringLiteral("PERSON"));
    QTreeWidgetItem *first = inspector.topLevelItem(0);
    QTreeWidgetItem *second = inspector.topLevelItem(1);

    struct Case
    {
        Qt::Key key;
        bool opensEditor;
        QTreeWidgetItem *current; // after the key, from the first row
    };
    // Return and F2 open the editor and stay on the row; Tab and Down move to the next row without
    // opening one.
    const Case cases[] = {
        {Qt::Key_Return, true, first},
        {Qt::Key_F2, true, first},
        {Qt::Key_Tab, false, second},
        {Qt::Key_Down, false, second},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.key));
        // Closes any editor left by the previous case, and each case starts from the first row's
        // caption.
        inspector.CancelEditor();
        inspector.setCurrentItem(first, TKavInspector::CaptionColumn);
        QTest::keyClick(&inspector, c.key);
        EXPECT_EQ(bool(inspector.OpenEditor()), c.opensEditor);
        EXPECT_EQ(inspector.currentItem(), c.current);
    }
    // Tab in an editor takes the value over and edits the next row.
    inspector.CancelEditor();
    ASSERT_TRUE(inspector.EditRow(first));
    QTest::keyClicks(inspector.OpenEditor(), "12");
    QTest::keyClick(inspector.OpenEditor(), Qt::Key_Tab);
    EXPECT_EQ(first->text(1), "12");
    EXPECT_EQ(inspector.currentItem(), second);
    EXPECT_TRUE(inspector.OpenEditor());
}

} // namespace
