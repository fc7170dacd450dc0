// The statements that read a list's members per table: what is written
// where, the member aliases, line breaks of stored list queries, the names
// written into them and the list queries refused.

#include "Lib/KAV_DBList/KAV_DBListViewStatements.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kav;

namespace {

// The nine member columns a plain list reads, each taken from lister__listedata under a "liste#"
// alias. These are the same nine that KavDBListMemberColumns counts at the end of this file.
const QString kMembers0 =
    QStringLiteral(", lister__listedata.liste_id \"liste#liste_id\", lister__listedata.objekt_id "
                   "\"liste#objekt_id\", lister__listedata.tabell_id \"liste#tabell_id\", "
                   "lister__listedata.usr \"liste#usr\", lister__listedata.gruppe_id "
                   "\"liste#gruppe_id\", lister__listedata.modus \"liste#modus\", "
                   "lister__listedata.sortering \"liste#sortering\", lister__listedata.xpos "
                   "\"liste#xpos\", lister__listedata.ypos \"liste#ypos\"");

// The same nine aliases for a query list, which reads from lister__liste. The object id is the
// table's key column "fotoid". Sort number and both positions are the constant -1, since no
// list-data row exists to supply them.
const QString kMembers1 =
    QStringLiteral(", lister__liste.liste_id \"liste#liste_id\", \"fotoid\" \"liste#objekt_id\", "
                   "lister__liste.tabell_id \"liste#tabell_id\", lister__liste.usr \"liste#usr\", "
                   "lister__liste.gruppe_id \"liste#gruppe_id\", lister__liste.modus "
                   "\"liste#modus\", -1 \"liste#sortering\", -1 \"liste#xpos\", -1 \"liste#ypos\"");

// A photo table held in memory: key FOTOID, a title and a picture field.
std::unique_ptr<TKavMetaData_Table> photoTable(const QString &ListQuery = QString())
{
    // Table id 113 and schema KAV_MUSEUM are what the expected statements check: 113 appears in
    // the tabell_id condition and in the refusal text "113 (FOTO)", and the schema appears as
    // "kav_museum" in the quoted names.
    auto table = std::make_unique<TKavMetaData_Table>(nullptr, QStringLiteral("FOTO"));
    table->SetTableID(113);
    table->SetSchema(QStringLiteral("KAV_MUSEUM"));
    // The key FOTOID is the column that the plain statement equates with
    // lister__listedata.objekt_id, and the one kMembers1 names as the object id.
    table->Key().FieldNames = QStringList{QStringLiteral("FOTOID")};
    table->AddField(QStringLiteral("FOTOID"));
    table->AddField(QStringLiteral("TITTEL"));
    // BILDE carries image info, and the first case below shows that the plain statement leaves
    // such a field out of its column list.
    table->AddField(QStringLiteral("BILDE"))->CreateImageInfo();
    table->SetFieldsLoaded(true);
    // An empty list query, the default, makes the statement list the table's own fields. A given
    // one is rewritten around its ":liste_objekt" bind.
    table->SetListQuery(ListQuery);
    return table;
}

// For kind 0, lister__listedata is put first in FROM, the bind "= :LISTE_OBJEKT" becomes "=
// lister__listedata.objekt_id" plus the table and list conditions, and the member columns go
// before FROM. For kinds 1 and 2, "= :liste_objekt" becomes "in" followed by the sub-query, and
// lister__liste is joined instead.
TEST(DBListViewStatements, EachListKindJoinsItsListRowsWhereTheMemberBindStood)
{
    // Without a list query, each field is written as a schema-qualified, quoted, lower-cased name,
    // e.g. FOTOID becomes "kav_museum"."foto"."fotoid".
    const QString plainBase = QStringLiteral(
        "SELECT \"kav_museum\".\"foto\".\"fotoid\", \"kav_museum\".\"foto\".\"tittel\"");
    const QString plainFrom =
        QStringLiteral(" FROM lister__listedata, \"kav_museum\".\"foto\" WHERE "
                       "\"kav_museum\".\"foto\".\"fotoid\" = lister__listedata.objekt_id and "
                       "lister__listedata.tabell_id = 113 and lister__listedata.liste_id = 7");
    struct Case
    {
        const char *name;
        QString listQuery;
        // 0 gives the plain, list-data form. 1 and 2 both give the query-list form and produce the
        // same shape here.
        quint8 kind;
        // Only the query kinds use it. "select 5" without parentheses still comes out as "in
        // (select 5)", so missing parentheses are added.
        QString subQuery;
        QString expected;
    };
    // The bind is matched without regard to case: ":LISTE_OBJEKT" and ":liste_objekt" both work,
    // and the query's own text, such as the alias t, is kept as written.
    const Case cases[] = {
        {"plain list over the table's fields (picture left out)", QString(), 0, QString(),
         plainBase + kMembers0 + plainFrom},
        {"plain list over a list query",
         QStringLiteral("select t.TITTEL from FOTO t where t.FOTOID = :LISTE_OBJEKT"), 0, QString(),
         QStringLiteral("select t.TITTEL") + kMembers0 +
             QStringLiteral(" from lister__listedata, FOTO t where t.FOTOID = "
                            "lister__listedata.objekt_id and lister__listedata.tabell_id = 113 and "
                            "lister__listedata.liste_id = 7")},
        {"query list: the sub-query in place of the bind",
         QStringLiteral("SELECT TITTEL FROM FOTO WHERE FOTOID = :liste_objekt"), 1,
         QStringLiteral("(select 5)"),
         QStringLiteral("SELECT TITTEL") + kMembers1 +
             QStringLiteral(" FROM lister__liste, FOTO WHERE FOTOID in (select 5) and "
                            "lister__liste.liste_id = 7")},
        {"query list with the bind written without blanks",
         QStringLiteral("SELECT TITTEL FROM FOTO WHERE FOTOID=:liste_objekt"), 2,
         QStringLiteral("select 5"),
         QStringLiteral("SELECT TITTEL") + kMembers1 +
             QStringLiteral(" FROM lister__liste, FOTO WHERE FOTOID in (select 5) and "
                            "lister__liste.liste_id = 7")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = photoTable(c.listQuery);
        // The list id 7 passed here is the one that ends up as "liste_id = 7" in every expected
        // statement.
        EXPECT_EQ(KavDBListTableStatement(*table, 7, c.kind, c.subQuery), c.expected);
    }
}

// A CR LF pair, a lone LF and a lone CR each become one blank. So "a\r\n\r\nb\n" gives two blanks
// between a and b plus one at the end, and "\n\r" gives two blanks, because LF followed by CR is
// not a pair.
TEST(DBListViewStatements, EveryKindOfLineBreakInAListQueryIsOneBlank)
{
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("a\r\nb"), QStringLiteral("a b")},
        {QStringLiteral("a\nb"), QStringLiteral("a b")},
        {QStringLiteral("a\rb"), QStringLiteral("a b")},
        {QStringLiteral("a\n\nb"), QStringLiteral("a  b")},
        {QStringLiteral("a\r\n\r\nb\n"), QStringLiteral("a  b ")},
        {QStringLiteral("\n\r"), QStringLiteral("  ")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KavNormaliseLineBreaks(c.text), c.expected) << c.text.toStdString();
    // A list query stored with line feeds only keeps its words apart.
    const auto table =
        photoTable(QStringLiteral("SELECT TITTEL\nFROM FOTO\nWHERE FOTOID = :liste_objekt"));
    // Kind 0 called without a sub-query argument.
    const QString sql = KavDBListTableStatement(*table, 1, 0);
    // The blanks that replaced the line feeds let the member columns go straight after "SELECT
    // TITTEL", and let FROM and WHERE be found as words.
    EXPECT_TRUE(sql.startsWith(QStringLiteral("SELECT TITTEL, lister__listedata.liste_id")))
        << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral(" FROM lister__listedata, FOTO WHERE FOTOID = ")))
        << sql.toStdString();
}

// A list query must have a FROM, and a ":liste_objekt" bind that comes after FROM. A query list
// also needs the exact "= :liste_objekt" form, so "in (:liste_objekt)" is refused.
TEST(DBListViewStatements, ListQueriesThatCannotTakeTheMembersAreRefusedNamingTheTable)
{
    const struct
    {
        const char *name;
        QString listQuery;
        quint8 kind;
    } cases[] = {
        {"no FROM", QStringLiteral("SELECT 1 WHERE x = :liste_objekt"), 0},
        {"no member bind", QStringLiteral("SELECT TITTEL FROM FOTO"), 0},
        {"the bind only before FROM", QStringLiteral("SELECT :liste_objekt FROM FOTO"), 0},
        {"query list without '= :liste_objekt'",
         QStringLiteral("SELECT TITTEL FROM FOTO WHERE FOTOID in (:liste_objekt)"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = photoTable(c.listQuery);
        // If the call does not throw, ADD_FAILURE records that. If it throws EKavError, the
        // message must name the table as id and name.
        try {
            KavDBListTableStatement(*table, 1, c.kind, QStringLiteral("(select 1)"));
            ADD_FAILURE() << "not refused";
        } catch (const EKavError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("113 (FOTO)")))
                << e.message().toStdString();
        }
    }
    // A query list needs its sub-query.
    const auto table = photoTable();
    // A query list with an empty sub-query is refused even when the table has no list query.
    EXPECT_THROW(KavDBListTableStatement(*table, 1, 1, QString()), EKavError);
}

// Unquoted names are lower-cased and each dotted part is quoted. A name already in double quotes
// keeps its case. A semicolon, a blank, an inner quote or an empty name throws.
TEST(DBListViewStatements, MetadataNamesAreReadAsSQLWritesThemAndQuoted)
{
    EXPECT_EQ(KavDBListSQLName(QStringLiteral("KAV_MUSEUM.FOTO")),
              QStringLiteral("\"kav_museum\".\"foto\""));
    // Quoting lets a reserved word such as USER stand as a plain name.
    EXPECT_EQ(KavDBListSQLName(QStringLiteral("USER")), QStringLiteral("\"user\""));
    EXPECT_EQ(KavDBListSQLName(QStringLiteral("\"MixedCase\"")), QStringLiteral("\"MixedCase\""));
    for (const char *bad : {"FOTO; drop table x", "a b", "x\"y", ""})
        EXPECT_ANY_THROW(KavDBListSQLName(QString::fromUtf8(bad))) << bad;
}

// With "T0.*", the key column, quoted and lower-cased, takes the place of the star. The line feed
// becomes a blank and the whole query is wrapped in parentheses. A query that already names a
// column is only wrapped.
TEST(DBListViewStatements, StoredQueriesNameTheKeyInsteadOfEveryColumn)
{
    EXPECT_EQ(KavDBListStoredQuerySubQuery(QStringLiteral("SELECT T0.* FROM FOTO T0\nWHERE 1=1"),
                                           QStringLiteral("FOTOID")),
              QStringLiteral("(SELECT T0.\"fotoid\" FROM FOTO T0 WHERE 1=1)"));
    EXPECT_EQ(KavDBListStoredQuerySubQuery(QStringLiteral("SELECT T0.FOTOID FROM FOTO T0"),
                                           QStringLiteral("FOTOID")),
              QStringLiteral("(SELECT T0.FOTOID FROM FOTO T0)"));
}

TEST(DBListViewStatements, MemberColumnsAreFoundWithoutRegardToCase)
{
    const QStringList columns{QStringLiteral("tittel"), QStringLiteral("LISTE#OBJEKT_ID"),
                              QStringLiteral("liste#Xpos")};
    // The result is the index of the first column equal to the name when case is ignored, or -1 if
    // none matches, as for "liste#ypos".
    EXPECT_EQ(KavFindColumnCaseBlind(columns, QStringLiteral("liste#objekt_id")), 1);
    EXPECT_EQ(KavFindColumnCaseBlind(columns, QStringLiteral("LISTE#XPOS")), 2);
    EXPECT_EQ(KavFindColumnCaseBlind(columns, QStringLiteral("liste#ypos")), -1);
    EXPECT_EQ(KavDBListMemberColumns().size(), 9);
}

} // namespace
