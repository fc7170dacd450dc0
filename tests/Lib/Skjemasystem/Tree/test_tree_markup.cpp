// The markup of the child queries and their placeholders: sections that
// belong to the refresh query, and node ids that reach the server as bound
// values (or quoted where the placeholder sits inside quotes).

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"
#include "Platform/KavExceptions.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace kav {
namespace {

// Tests the two text forms of tree queries and how their placeholders become statements.
// KavTreeview_RemoveMarkedSections drops each [%%...%%] section to give the children query.
// KavTreeview_RemoveMarkers keeps the section text without its markers to give the refresh query.
// Unbalanced or nested markers throw, naming the query and the relation passed in.
// KavTreeview_PrepareQuery turns [%ParentID%], and [%ID%] when an id is given, into named binds,
// but inlines the value with doubled quotes inside a literal or quoted name and leaves it alone
// inside a comment; the last test runs such a statement on the server.
struct MarkupCase
{
    const char *name;
    QString query;
    QString children;
    QString refresh;
};

class TreeMarkup : public ::testing::TestWithParam<MarkupCase>
{};

TEST_P(TreeMarkup, SectionsGoToTheRefreshQueryOnly)
{
    const MarkupCase &c = GetParam();
    // The children form removes each section with its contents, and the refresh form removes only
    // the markers. In OneSection the spaces around the section are kept, which is why the children
    // form has two spaces where the section was.
    EXPECT_EQ(KavTreeview_RemoveMarkedSections(c.query), c.children);
    EXPECT_EQ(KavTreeview_RemoveMarkers(c.query), c.refresh);
}

// Each case is named by its name field, so a failure reads as Cases/TreeMarkup.OneSection and the
// like.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreeMarkup,
    ::testing::Values(
        MarkupCase{"NoMarkup", QStringLiteral("select 1 node_id from t"),
                   QStringLiteral("select 1 node_id from t"),
                   QStringLiteral("select 1 node_id from t")},
        MarkupCase{
            "OneSection",
            QStringLiteral(
                "select a from t where p = [%ParentID%] [%% and a = [%ID%] %%] order by a"),
            QStringLiteral("select a from t where p = [%ParentID%]  order by a"),
            QStringLiteral("select a from t where p = [%ParentID%]  and a = [%ID%]  order by a")},
        MarkupCase{"TwoSections", QStringLiteral("a[%%b%%]c[%%d%%]e"), QStringLiteral("ace"),
                   QStringLiteral("abcde")},
        MarkupCase{"SectionAtTheEnd", QStringLiteral("x [%%y%%]"), QStringLiteral("x "),
                   QStringLiteral("x y")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TreeMarkupErrors, UnbalancedMarkupIsRefusedWhateverItsShape)
{
    const QStringList unbalanced = {
        QStringLiteral("select a from t [%% and a = [%ID%]"), // opener without closer
        QStringLiteral("select a from t %%] order by a"),     // a lone closer
        QStringLiteral("select a %%] from t [%% x %%]"),      // closer before the opener
        QStringLiteral("select a [%% b [%% c %%] d %%]"),     // sections do not nest
    };
    // The trace shows which query was accepted or gave the wrong message.
    for (const QString &query : unbalanced) {
        SCOPED_TRACE(query.toStdString());
        try {
            // The second argument names the relation and must appear in the message.
            KavTreeview_RemoveMarkedSections(query, QStringLiteral("Trerelasjon 9: A -> B"));
            ADD_FAILURE() << "accepted";
        } catch (const EKavInternalError &e) {
            EXPECT_TRUE(e.message().contains(
                QStringLiteral("Ubalansert [%%...%%] markering i treeview-query: ")));
            EXPECT_TRUE(e.message().contains(query));
            EXPECT_TRUE(e.message().contains(QStringLiteral("Trerelasjon 9: A -> B")));
        }
    }
}

struct PlaceholderCase
{
    const char *name;
    QString query;
    QString parentID;
    // nullopt stands for a children query, where [%ID%] is left in place.
    std::optional<QString> id;
    QString text;           // the statement's text
    QStringList boundNames; // in the order checked below
};

class TreePlaceholders : public ::testing::TestWithParam<PlaceholderCase>
{};

TEST_P(TreePlaceholders, IdsAreBoundOrQuotedForTheirPlace)
{
    const PlaceholderCase &c = GetParam();
    const SqlStatement statement = KavTreeview_PrepareQuery(c.query, c.parentID, c.id);
    EXPECT_EQ(statement.text(), c.text);
    QStringList names;
    // Each bind name is listed once even when its placeholder repeats, as ParentInLowerCaseTwice
    // expects.
    for (const auto &bind : statement.binds())
        names << bind.name;
    EXPECT_EQ(names, c.boundNames);
    // Values are checked only for binds that exist, so cases that inline the value skip this.
    if (statement.isBound(kavTreeParentIDBind())) {
        EXPECT_EQ(statement.boundValue(kavTreeParentIDBind()).toString(), c.parentID);
    }
    if (statement.isBound(kavTreeIDBind())) {
        EXPECT_EQ(statement.boundValue(kavTreeIDBind()).toString(), *c.id);
    }
}

// Placeholders match in any letter case. InsideALiteral doubles the quote in a'b to a''b, so the
// value stays one literal, and E'...' strings get the backslash doubled as well. FollowedByAName
// puts a space after the bind so x does not run into the bind name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreePlaceholders,
    ::testing::Values(
        PlaceholderCase{"Parent",
                        QStringLiteral("select 1 from t where p = [%ParentID%]"),
                        QStringLiteral("17"),
                        std::nullopt,
                        QStringLiteral("select 1 from t where p = :kav_tre_forelder_id"),
                        {QStringLiteral("kav_tre_forelder_id")}},
        PlaceholderCase{"ParentInLowerCaseTwice",
                        QStringLiteral("p = [%parentid%] or q = [%PARENTID%]"),
                        QStringLiteral("1"),
                        std::nullopt,
                        QStringLiteral("p = :kav_tre_forelder_id or q = :kav_tre_forelder_id"),
                        {QStringLiteral("kav_tre_forelder_id")}},
        PlaceholderCase{"OwnIdLeftAloneInChildQueries",
                        QStringLiteral("a = [%ID%] and p = [%ParentID%]"),
                        QStringLiteral("1"),
                        std::nullopt,
                        QStringLiteral("a = [%ID%] and p = :kav_tre_forelder_id"),
                        {QStringLiteral("kav_tre_forelder_id")}},
        PlaceholderCase{"BothInRefresh",
                        QStringLiteral("a = [%ID%] and p = [%ParentID%]"),
                        QStringLiteral("1"),
                        QStringLiteral("2"),
                        QStringLiteral("a = :kav_tre_id and p = :kav_tre_forelder_id"),
                        {QStringLiteral("kav_tre_forelder_id"), QStringLiteral("kav_tre_id")}},
        PlaceholderCase{"InsideALiteral",
                        QStringLiteral("n = 'x[%ParentID%]'"),
                        QStringLiteral("a'b; drop table t; --"),
                        std::nullopt,
                        QStringLiteral("n = 'xa''b; drop table t; --'"),
                        {}},
        PlaceholderCase{"InsideAnEscapeLiteral",
                        QStringLiteral("n = E'[%ParentID%]'"),
                        QStringLiteral("a\\'b"),
                        std::nullopt,
                        QStringLiteral("n = E'a\\\\''b'"),
                        {}},
        PlaceholderCase{"InsideAQuotedName",
                        QStringLiteral("select 1 \"[%ParentID%]\""),
                        QStringLiteral("a\"b"),
                        std::nullopt,
                        QStringLiteral("select 1 \"a\"\"b\""),
                        {}},
        PlaceholderCase{"InsideAComment",
                        QStringLiteral("select 1 -- [%ParentID%]\nfrom t"),
                        QStringLiteral("9"),
                        std::nullopt,
                        QStringLiteral("select 1 -- [%ParentID%]\nfrom t"),
                        {}},
        PlaceholderCase{"FollowedByAName",
                        QStringLiteral("select [%ParentID%]x"),
                        QStringLiteral("9"),
                        std::nullopt,
                        QStringLiteral("select :kav_tre_forelder_id x"),
                        {QStringLiteral("kav_tre_forelder_id")}},
        PlaceholderCase{"None",
                        QStringLiteral("select 1"),
                        QStringLiteral("9"),
                        std::nullopt,
                        QStringLiteral("select 1"),
                        {}}),
    [](const auto &info) { return std::string(info.param.name); });

// What the server makes of the ids: exactly the text of the id, whatever it holds.
TEST(TreePlaceholdersOnServer, AnIdNeverChangesTheStatement)
{
    auto &db = test::TestDatabase::shared();
    const auto connection = test::connectTo(db);
    const QString hostile = QStringLiteral("1'); drop table kav_metadata.tre__nodetype; --");
    // The same parent id is used both bound and inside a literal, with an own id that holds a
    // quote.
    const auto statement = KavTreeview_PrepareQuery(
        QStringLiteral("select [%ParentID%]::text bound, 'x[%ParentID%]' quoted, [%ID%]::text own"),
        hostile, QStringLiteral("o'k"));
    // SelectRow gives the row as a list of column values.
    const QVariant row = connection->SelectRow(statement);
    ASSERT_TRUE(row.isValid());
    const QVariantList values = row.toList();
    EXPECT_EQ(values.value(0).toString(), hostile);
    EXPECT_EQ(values.value(1).toString(), QStringLiteral("x") + hostile);
    EXPECT_EQ(values.value(2).toString(), QStringLiteral("o'k"));
    // The node type table still has rows, so the text in the id ran as no statement.
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from kav_metadata.tre__nodetype")).toInt() >
                  0,
              true);
}

} // namespace
} // namespace kav
