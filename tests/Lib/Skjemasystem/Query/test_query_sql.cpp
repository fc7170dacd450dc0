// Constraints, handlers and registries, and the builder's statement text, on a
// model built in memory. The statements are run on the server in test_query_db.

#include "tests/Lib/Skjemasystem/Query/QueryTestSupport.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAVF_UAdvancedQueryHandling.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

class QuerySql : public ::testing::Test
{
protected:
    QuerySystemStarted started;
    MemoryModel m;
    std::shared_ptr<IKavQueryBuilder> builder = KavCreateQueryBuilder(m.md, m.obj);

    IKavTableNodePtr node(int index) const { return builder->GetNodes()->GetNode(index); }
    IKavNodeFieldPtr nodeField(int index, const QString &fieldName) const
    {
        return std::make_shared<TKavNodeField>(
            node(index), node(index)->GetTable()->MustFindFieldByName(fieldName));
    }
    // The constraint the registered handlers make for the text, on the node's field.
    IKavQueryConstraintPtr typed(int index, const QString &fieldName, const QString &text) const
    {
        return builder->GetConstraints()->CreateConstraint(nodeField(index, fieldName), text);
    }
    QString sqlOf(int index, const QString &fieldName, const QString &text)
    {
        builder->SetState(2); // aliases
        return typed(index, fieldName, text)->GetSQLConstraint();
    }
    void add(int index, const QString &fieldName, const QString &text)
    {
        builder->GetConstraints()->Add(typed(index, fieldName, text));
    }
};

// --- constraint SQL --------------------------------------------------------------------

TEST_F(QuerySql, ConstraintSqlByTypedText)
{
    struct Case
    {
        int node;
        const char *field;
        const char *text;
        const char *type;
        const char *sql;
    };
    const Case cases[] = {
        // String on a mixed-case text field: upper(column), value upper-cased and quoted.
        {0, "NAVN", "hansen", "String", "upper(OBJ.NAVN) = 'HANSEN'"},
        {0, "NAVN", "han%", "String", "upper(OBJ.NAVN) LIKE 'HAN%'"},
        {0, "NAVN", "%", "String", "OBJ.NAVN LIKE '%'"},
        {0, "NAVN", "O'Brien", "String", "upper(OBJ.NAVN) = 'O''BRIEN'"},
        {0, "NAVN", "1 or 1=1", "String", "upper(OBJ.NAVN) = '1 OR 1=1'"},
        {0, "NAVN", "a\\b%", "String", "upper(OBJ.NAVN) LIKE 'A\\\\B%'"},
        {0, "KODE", "ab%", "String", "OBJ.KODE LIKE 'AB%'"},
        {1, "TXT", "ABC", "String", "EVT.TXT = 'abc'"},
        // #NULL in any case beats every other score; with a blank before it, it is text.
        {0, "NAVN", "#null", "Null", "OBJ.NAVN IS NULL"},
        {0, "VEKT", "#NuLL", "Null", "OBJ.VEKT IS NULL"},
        {0, "NAVN", " #null", "String", "upper(OBJ.NAVN) = ' #NULL'"},
        // Context fields search the text index.
        {0, "TEKST", "båt og 'seil'", "Context",
         "kav_charutil.contains(OBJ.TEKST,'båt og ''seil''')>0"},
        // Numbers: a decimal comma is a point; nothing but a number gets in.
        {0, "VEKT", "5", "Normal", "OBJ.VEKT = 5"},
        {0, "VEKT", "2,5", "Normal", "OBJ.VEKT = 2.5"},
        {0, "VEKT", " -2.5 ", "Normal", "OBJ.VEKT = -2.5"},
        // Dates are read in the client: ISO, Norwegian and the locale's formats.
        {0, "DATO", "2020-01-31", "Normal", "OBJ.DATO = DATE '2020-01-31'"},
        {0, "DATO", "31.01.2020", "Normal", "OBJ.DATO = DATE '2020-01-31'"},
        {0, "DATO", " 1.2.1885 ", "Normal", "OBJ.DATO = DATE '1885-02-01'"},
        {0, "DATO", "29.02.2024", "Normal", "OBJ.DATO = DATE '2024-02-29'"},
        {0, "DATO", "2020-1-5", "Normal", "OBJ.DATO = DATE '2020-01-05'"},
        {0, "VEKT", "5..10", "Range", "OBJ.VEKT BETWEEN 5 AND 10"},
        {0, "VEKT", "..10", "Range", "OBJ.VEKT <= 10"},
        {0, "VEKT", "5..", "Range", "OBJ.VEKT >=5"},
        {0, "VEKT", "-1..2,5", "Range", "OBJ.VEKT BETWEEN -1 AND 2.5"},
        {0, "VEKT", "..", "Range", ""},
        {0, "DATO", "1.1.2020..31.12.2020", "Range",
         "OBJ.DATO BETWEEN DATE '2020-01-01' AND DATE '2020-12-31'"},
        {0, "DATO", "..2020-12-31", "Range", "OBJ.DATO <= DATE '2020-12-31'"},
        // On a text field ".." is text.
        {0, "NAVN", "a..b", "String", "upper(OBJ.NAVN) = 'A..B'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        builder->SetState(2);
        const auto constraint = typed(c.node, c.field, c.text);
        EXPECT_EQ(constraint->GetTypeName(), c.type);
        EXPECT_EQ(constraint->GetSQLConstraint(), c.sql);
    }
}

TEST_F(QuerySql, NumbersAreCheckedNotPasted)
{
    builder->SetState(2);
    for (const char *text : {"1 or 1=1", "5; drop table x", "0x10", "1e", "", "--1"}) {
        SCOPED_TRACE(text);
        const QString message = messageOf([&] {
            TKavSimpleNormalConstraint(node(0), m.field(m.obj, "VEKT"), text).GetSQLConstraint();
        });
        EXPECT_TRUE(message.startsWith("Feltet Vekt kan bare søkes på med tall"))
            << message.toStdString();
    }
    EXPECT_TRUE(messageOf([&] {
                    sqlOf(0, "VEKT", "5..x'");
                }).startsWith("Feltet Vekt kan bare søkes på med tall"));
}

// A bad date is the user's message, as a bad number is, not a server error;
// a two-digit year is refused rather than guessed.
TEST_F(QuerySql, DatesAreCheckedInTheClient)
{
    builder->SetState(2);
    for (const char *text :
         {"31.02.2020", "2020-13-01", "31.12.20", "i går", "2020", "2020-01-31' or '1'='1",
          "1.1.2020..x", "29.02.2023", "0.1.2020", "1.1.12020", "123.1.2020", "1..2020",
          "2020-1-1-1", "1.1.2020.", "-1.1.2020", "2020-001-01", "1.1.0000"}) {
        SCOPED_TRACE(text);
        const QString message = messageOf([&] { sqlOf(0, "DATO", text); });
        EXPECT_TRUE(message.startsWith("Feltet Dato kan bare søkes på med datoer, og '"))
            << message.toStdString();
    }
    // The user's locale's own format (here the American one) is understood as well.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString american = messageOf([&] { sqlOf(0, "DATO", "1/31/2020"); });
    const QString sql = sqlOf(0, "DATO", "1/31/2020");
    QLocale::setDefault(before);
    EXPECT_EQ(american, "<no error>");
    EXPECT_EQ(sql, "OBJ.DATO = DATE '2020-01-31'");
}

// An empty value is a message to the user; a value of blanks only is a value
// and comes back from the saved query as it was typed.
TEST_F(QuerySql, EmptyAndBlankSearchValues)
{
    EXPECT_EQ(messageOf([&] { typed(0, "NAVN", ""); }),
              "Feltet Navn har ingen søkeverdi: skriv inn det du vil søke etter.");

    builder->SetState(1);
    add(0, "NAVN", "   ");
    add(1, "TXT", " \t ");
    add(0, "KODE", "a b");
    const QString xml = builder->SaveToXML();
    auto back = KavCreateQueryBuilder(m.md, m.obj);
    back->LoadFromXML(xml);
    ASSERT_EQ(back->GetConstraints()->Count(), 3);
    QStringList values;
    for (int i = 0; i < 3; ++i)
        values << std::dynamic_pointer_cast<IKavInspectorEditableQueryConstraint>(
                      back->GetConstraints()->GetConstraint(i))
                      ->GetValue();
    EXPECT_EQ(values, QStringList({"   ", " \t ", "a b"}));
    EXPECT_EQ(back->GetSQL(), builder->GetSQL());
    EXPECT_EQ(back->SaveToXML(), xml);
}

// Names PostgreSQL reserves are quoted in the case an unquoted name folds to;
// every other name, keywords it allows as names included, stands as it is.
TEST(QuerySqlNames, ReservedWordsAreQuoted)
{
    const std::pair<const char *, const char *> cases[] = {
        {"ORDER", "\"order\""}, {"user", "\"user\""}, {"Group", "\"group\""},
        {"ORDER2", "ORDER2"},   {"OBJ", "OBJ"},       {"POSITION", "POSITION"},
        {"KAV_ORD", "KAV_ORD"}, {"Navn", "Navn"},
    };
    for (const auto &[name, sql] : cases)
        EXPECT_EQ(KavSQLIdentifier(name), QString::fromUtf8(sql)) << name;
}

TEST_F(QuerySql, InSubQueryTakesOnlyIdLists)
{
    builder->SetState(2);
    TKavMetaData_Field *key = m.field(m.obj, "OBJ_ID");
    EXPECT_EQ(TKavInSubQueryConstraint(node(0), key, "(3,2,1)").GetSQLConstraint(),
              "(OBJ.OBJ_ID in (3,2,1))");
    EXPECT_EQ(TKavInSubQueryConstraint(node(0), key, " 7 , -8 ").GetSQLConstraint(),
              "(OBJ.OBJ_ID in (7 , -8))");
    EXPECT_EQ(TKavInSubQueryConstraint(node(0), key, "  ").GetSQLConstraint(), "");
    for (const char *bad :
         {"(select objectid from object)", "(1,2) or 1=1", "(1,2", "()", "(1,,2)", "1) or (1=1"}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(messageOf([&] {
                        TKavInSubQueryConstraint(node(0), key, bad);
                    }).startsWith("Ugyldig verdi for søk i liste"));
    }
    // The program's own subqueries go through their own door.
    EXPECT_EQ(TKavInSubQueryConstraint::CreateFromProgramSQL(node(0), key, "select 1")
                  ->GetSQLConstraint(),
              "(OBJ.OBJ_ID in (select 1))");
}

// The id list is read by the access layer's lexer: literals of either kind
// separated by commas in one pair of parentheses pass; everything that would
// let the text do more than list values is refused.
TEST(QueryIdList, OnlyLiteralListsPass)
{
    struct Case
    {
        const char *value;
        bool accepted;
    };
    const Case cases[] = {
        // what the window and stored queries write
        {"", true},
        {"  ", true},
        {"(1)", true},
        {"(3,2,1)", true},
        {" 7 , -8 ", true},
        {"(+5, 1.5, 2e3, .5)", true},
        {"\n(1,\n 2)\n", true},
        {"\t(1,\r\n2)\f", true},
        {"('a')", true},
        {"('O''Brien','x')", true},
        {"('a,b', '(c)', ')', '')", true},
        {"('x'')or(''1''=''1')", true},
        {"( 'x' , 1 )", true},
        // broken lists
        {"(1,2", false},
        {"1,2)", false},
        {"()", false},
        {"(1,,2)", false},
        {"(1,)", false},
        {"(,1)", false},
        {"(1 2)", false},
        {"(1.2.3)", false},
        {"(- 5)", false},
        {"(-'a')", false},
        {"('a)", false},
        {"('a'')", false},
        // attempts to make the list carry SQL
        {"1) or (1=1", false},
        {"(1) or (1=1)", false},
        {"'a'||'b'", false},
        {"('a'||'b')", false},
        {"1;drop table x", false},
        {"(1);drop table x", false},
        {"(select 1)", false},
        {"(1 /* note */)", false},
        {"(1) -- note", false},
        {"(1 --\n)", false},
        {"(E'a')", false},
        {"(e'\\'')", false},
        {"(N'a')", false},
        {"($$a$$)", false},
        {"($x$a$x$)", false},
        {"((1,2))", false},
        {"((1),(2))", false},
        {"(1::text)", false},
        {"('1'::int)", false},
        {"(:id)", false},
        {"($1)", false},
        {"(\"x\")", false},
        {"(true)", false},
        {"(null)", false},
        {"(1e5x)", false},
        {"(1,\u00a02)", false},
        {"(\u2003'x')", false},
        {"(1,\v2)", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TKavInSubQueryConstraint::IsIdList(QString::fromUtf8(c.value)), c.accepted)
            << c.value;
}

TEST_F(QuerySql, IdListsAreWrittenAsLiteralsOfTheKeysType)
{
    builder->SetState(2);
    TKavMetaData_Field *number = m.field(m.obj, "OBJ_ID");
    TKavMetaData_Field *text = m.field(m.obj, "NAVN");
    struct Case
    {
        TKavMetaData_Field *key;
        QStringList ids;
        QString list;
    };
    const Case cases[] = {
        {number, {"3", "1", " 2 "}, "(3,1,2)"},
        {number, {"-4"}, "(-4)"},
        {text, {"O'Brien", "a,b", "(c)"}, "('O''Brien','a,b','(c)')"},
        {text,
         {"x') or ('1'='1", "'); drop table x; --"},
         "('x'') or (''1''=''1','''); drop table x; --')"},
        {text, {"E'a'", "$$b$$", "/* c */"}, "('E''a''','$$b$$','/* c */')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        const QString list = KavSQLIdList(c.ids, c.key);
        EXPECT_EQ(list, c.list);
        // What the window writes, the constraint takes.
        EXPECT_EQ(TKavInSubQueryConstraint(node(0), c.key, list).GetSQLConstraint(),
                  "(OBJ." + c.key->Name() + " in " + c.list + ")");
    }
    // A number key takes numbers only; no id list is empty.
    EXPECT_TRUE(messageOf([&] {
                    KavSQLIdList({"1", "1 or 1=1"}, number);
                }).contains("kan bare søkes på med tall"));
    EXPECT_FALSE(messageOf([&] { KavSQLIdList({}, number); }).isEmpty());
}

// A list window searches within its list through a subquery the program
// makes. Saved as a stored query it could never be opened again (the reader
// takes only id lists), so saving refuses it with a message and writes
// nothing; a program-made id list saves and reads back as any other.
TEST_F(QuerySql, AProgramMadeSubqueryIsRefusedWhenSavedNotWhenReadBack)
{
    builder->SetState(1);
    TKavMetaData_Field *key = m.field(m.obj, "OBJ_ID");
    builder->GetConstraints()->Add(TKavInSubQueryConstraint::CreateFromProgramSQL(
        node(0), key, "select objekt_id from kav_liste where liste_id = 7"));
    EXPECT_TRUE(builder->GetSQL().contains("(OBJ.OBJ_ID in (select objekt_id from kav_liste"));
    const QString message = messageOf([&] { builder->SaveToXML(); });
    EXPECT_TRUE(message.startsWith("Søket er avgrenset av programmet til et utvalg"))
        << message.toStdString();

    auto ids = KavCreateQueryBuilder(m.md, m.obj);
    ids->SetState(1);
    ids->GetConstraints()->Add(TKavInSubQueryConstraint::CreateFromProgramSQL(
        ids->GetNodes()->GetNode(0), key, "(3,2,1)"));
    auto back = KavCreateQueryBuilder(m.md, m.obj);
    back->LoadFromXML(ids->SaveToXML());
    EXPECT_EQ(back->GetSQL(), "SELECT OBJ.OBJ_ID FROM S.OBJ OBJ WHERE (OBJ.OBJ_ID in (3,2,1))");
}

TEST_F(QuerySql, AdvancedStringRules)
{
    KavRegisterAdvancedStringSearch();
    struct Case
    {
        const char *text;
        const char *type;
        const char *sql;
    };
    const Case cases[] = {
        {"{hansen}", "AdvancedString",
         "substr(kav_charutil.nor_soundex(OBJ.NAVN), 1, 4) = (select "
         "substr(kav_charutil.nor_soundex('hansen'), 1, 4) "
         "from dual)"},
        {"  {hansen}  ", "AdvancedString",
         "substr(kav_charutil.nor_soundex(OBJ.NAVN), 1, 4) = (select "
         "substr(kav_charutil.nor_soundex('hansen'), 1, 4) "
         "from dual)"},
        {"[aa]", "AdvancedString",
         "substr(kav_charutil.normalize(OBJ.NAVN), 1, 200) like (select "
         "substr(kav_charutil.normalize_arg('aa'), 1, "
         "200) from dual)"},
        {"\"Ola's\"", "AdvancedString", "OBJ.NAVN like 'Ola''s'"},
        {"\"", "AdvancedString", "OBJ.NAVN like ''"},
        {"%sen", "AdvancedString",
         "substr(kav_charutil.reverse(OBJ.NAVN), 1, 200) like (select "
         "substr(kav_charutil.reverse('%sen'), 1, 200) "
         "from dual)"},
        {"{a}b}", "AdvancedString", "upper(OBJ.NAVN) = '{A}B}'"},
        {"hansen", "AdvancedString", "upper(OBJ.NAVN) = 'HANSEN'"},
        // Both ends "%": the plain String handler.
        {"%abc%", "String", "upper(OBJ.NAVN) LIKE '%ABC%'"},
        {"%", "String", "OBJ.NAVN LIKE '%'"},
    };
    builder->SetState(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto constraint = typed(0, "NAVN", c.text);
        EXPECT_EQ(constraint->GetTypeName(), c.type);
        EXPECT_EQ(constraint->GetSQLConstraint(), c.sql);
    }
    // Context fields stay with the Context handler, number fields are not touched.
    EXPECT_EQ(typed(0, "TEKST", "{x}")->GetTypeName(), "Context");
    EXPECT_EQ(typed(0, "VEKT", "{x}")->GetTypeName(), "Normal");
}

// --- registries ------------------------------------------------------------------------------

TEST(QueryRegistries, RegistrationBeforeTheStartIsAnInternalError)
{
    KavStopQuerySystem();
    try {
        KavRegisterConstraintReader(std::make_shared<TAdvancedStringConstraintReader>());
        FAIL() << "no error";
    } catch (const EKavInternalError &e) {
        EXPECT_TRUE(e.message().contains(
            "Prosjektet må ha med (use) KAv_QuerySystem_Imp på et tidligere tidspunkt"));
        EXPECT_TRUE(e.message().contains("KavRegisterConstraintReader"));
    }
    EXPECT_THROW(KavRegisterConstraintHandler(std::make_shared<TAdvancedStringConstraintHandler>()),
                 EKavInternalError);
}

TEST(QueryRegistries, ReadersAreFoundWithoutRegardToCaseAndNotRegisteredTwice)
{
    QuerySystemStarted started;
    auto *readers = KavConstraintReaders();
    EXPECT_EQ(readers->FindReader("null")->GetTypeName(), "NULL");
    EXPECT_EQ(readers->FindReader("RANGE")->GetTypeName(), "Range");
    EXPECT_EQ(readers->FindReader("AdvancedString"), nullptr);
    struct RangeAgain : TKavSimpleRangeConstraintReader
    {
        QString GetTypeName() const override { return "rANGE"; }
    };
    EXPECT_EQ(messageOf([] { KavRegisterConstraintReader(std::make_shared<RangeAgain>()); }),
              "Readerens type har samme navn som en annen readers type.");
}

TEST(QueryRegistries, TiesGoToTheFirstHandlerAndNoHandlerIsAnError)
{
    QuerySystemStarted started;
    MemoryModel m;
    auto root = TKavTableNode::CreateRoot(m.obj);
    struct Fixed : IKavQueryConstraintHandler
    {
        int score;
        explicit Fixed(int s) : score(s) {}
        int GetScore(const IKavNodeField &, const QString &) const override { return score; }
        IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &f,
                                                const QString &t) const override
        {
            return std::make_shared<TKavSimpleStringConstraint>(f.GetTableNode(), f.GetField(), t);
        }
    };
    TKavNodeField navn(root, m.field(m.obj, "NAVN"));
    TKAVQueryConstraintHandlers handlers;
    EXPECT_EQ(handlers.FindBestHandler(navn, "x"), nullptr);
    auto first = std::make_shared<Fixed>(30);
    handlers.RegisterHandler(first);
    handlers.RegisterHandler(std::make_shared<Fixed>(30));
    EXPECT_EQ(handlers.FindBestHandler(navn, "x"), first);

    // A registry whose only handler never scores above -1000.
    struct Nothing : IKavQueryConstraintHandler
    {
        int GetScore(const IKavNodeField &, const QString &) const override { return -1000; }
        IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &,
                                                const QString &) const override
        {
            return {};
        }
    };
    auto *registry = dynamic_cast<TKAVQueryConstraintHandlers *>(KavConstraintHandlers());
    ASSERT_NE(registry, nullptr);
    *registry = TKAVQueryConstraintHandlers();
    registry->RegisterHandler(std::make_shared<Nothing>());
    TKavQueryConstraints list;
    EXPECT_EQ(messageOf([&] {
                  list.CreateConstraint(
                      std::make_shared<TKavNodeField>(root, m.field(m.obj, "NAVN")), "zz");
              }),
              "Komponent for å håndtere søk av type: 'zz' mangler.");
}

// --- the statement ----------------------------------------------------------------------------

TEST_F(QuerySql, AliasesFollowThePreOrderOfTheWholeTree)
{
    builder->SetState(1);
    add(5, "NAVN", "ola"); // the second X only
    EXPECT_EQ(builder->GetSQL(),
              "SELECT OBJ.OBJ_ID FROM S.X X2, S.OBJ OBJ WHERE OBJ.LAGET_AV_ID=X2.X_ID AND "
              "upper(X2.NAVN) = 'OLA'");
    EXPECT_EQ(node(4)->GetAlias(), "X");
}

// A search made again over the same tree keeps the aliases; a node whose
// alias was changed, or a tree that grew, has them made again.
TEST_F(QuerySql, AliasesAreMadeAgainWhenTheTreeOrAnAliasChanged)
{
    builder->SetState(2);
    ASSERT_EQ(node(5)->GetAlias(), "X2");
    node(5)->SetAlias("ANNET");
    builder->SetState(0);
    builder->SetState(2);
    EXPECT_EQ(node(5)->GetAlias(), "X2");

    builder->GetNodes()->Add(TKavTableNode::CreateRoot(node(4)->GetTable()));
    builder->SetState(0);
    builder->SetState(2);
    const int last = builder->GetNodes()->GetCount() - 1;
    EXPECT_EQ(node(last)->GetAlias(), "X3");
    EXPECT_EQ(node(5)->GetAlias(), "X2");
}

TEST_F(QuerySql, ConstraintThreeLevelsDownGivesInnerJoinsInPreOrder)
{
    builder->SetOrderByMode(1);
    builder->SetState(1);
    add(3, "LIN_ID", "7");
    EXPECT_EQ(
        builder->GetSQL(),
        "SELECT OBJ.OBJ_ID FROM S.LIN LIN, S.DET DET, S.EVT EVT, S.OBJ OBJ WHERE "
        "OBJ.OBJ_ID=EVT.OBJ_ID AND "
        "EVT.EVT_ID=DET.EVT_ID AND DET.DET_ID=LIN.DET_ID AND LIN.LIN_ID = 7 ORDER BY OBJ.OBJ_ID");
}

TEST_F(QuerySql, LayoutColumnsSortedWithTheRootKeyLastAndOuterJoinsAsLeftJoin)
{
    auto layout = TKavMetaData_FieldLayout::Create(m.md.get());
    layout->SetRootNode(builder->GetRootNode());
    const auto addColumn = [&](int index, const char *field, int order) {
        IKavMetaData_FieldInLayoutPtr item;
        layout->GetFields()->AddNew(&item);
        item->SetTableNode(node(index));
        item->SetField(node(index)->GetTable()->MustFindFieldByName(field));
        item->SetDisplayOrder(order);
    };
    addColumn(4, "NAVN", 2);  // owner's name: only the layout needs X
    addColumn(0, "BILDE", 1); // an image column is plain bytea
    addColumn(2, "NOTAT", 3); // DET, under EVT
    builder->SetFieldLayout(layout);

    builder->SetState(1);
    add(1, "TXT", "x");
    // Without "Vis alle": inner joins everywhere.
    EXPECT_EQ(builder->GetSQL(), "SELECT OBJ.BILDE, X.NAVN, DET.NOTAT, OBJ.OBJ_ID FROM S.EVT EVT, "
                                 "S.OBJ OBJ, S.X X, S.DET DET "
                                 "WHERE OBJ.OBJ_ID=EVT.OBJ_ID AND EVT.EVT_ID=DET.EVT_ID AND "
                                 "OBJ.EIER_ID=X.X_ID AND EVT.TXT = 'x'");

    // With it: the nodes only the columns need are left-joined, the constrained one stays inner.
    builder->SetOuterJoinLayoutNodes(true);
    builder->SetState(1);
    add(1, "TXT", "x");
    EXPECT_EQ(
        builder->GetSQL(),
        "SELECT OBJ.BILDE, X.NAVN, DET.NOTAT, OBJ.OBJ_ID FROM (S.EVT EVT CROSS JOIN S.OBJ OBJ) "
        "LEFT JOIN S.DET DET ON EVT.EVT_ID=DET.EVT_ID LEFT JOIN S.X X ON OBJ.EIER_ID=X.X_ID "
        "WHERE OBJ.OBJ_ID=EVT.OBJ_ID AND EVT.TXT = 'x'");
    // Without constraints the root alone carries the outer joins.
    builder->SetState(1);
    EXPECT_EQ(
        builder->GetSQL(),
        "SELECT OBJ.BILDE, X.NAVN, DET.NOTAT, OBJ.OBJ_ID FROM S.OBJ OBJ LEFT JOIN S.EVT EVT ON "
        "OBJ.OBJ_ID=EVT.OBJ_ID LEFT JOIN S.DET DET ON EVT.EVT_ID=DET.EVT_ID LEFT JOIN S.X X ON "
        "OBJ.EIER_ID=X.X_ID");
    EXPECT_EQ(builder->GetFieldsInLayout()->GetCount(), 4);
    EXPECT_EQ(layout->GetFields()->GetCount(), 3); // the layout itself is left alone
}

TEST_F(QuerySql, RowIdOrderByAndTheKeyMessage)
{
    builder->SetIncludeRowID(true);
    builder->SetOrderByMode(2);
    builder->SetOrderByColumn("navn");
    builder->SetState(1);
    EXPECT_EQ(builder->GetSQL(),
              "SELECT OBJ.OBJ_ID AS rowid, OBJ.OBJ_ID FROM S.OBJ OBJ ORDER BY OBJ.NAVN");
    // Only a field of the root table: anything else leaves the statement unsorted.
    for (const char *column : {"NAVN; drop table x", "X.NAVN", "1", ""}) {
        builder->SetOrderByColumn(column);
        EXPECT_EQ(builder->GetSQL(), "SELECT OBJ.OBJ_ID AS rowid, OBJ.OBJ_ID FROM S.OBJ OBJ")
            << column;
    }
    builder->SetOrderByMode(7);
    EXPECT_EQ(builder->GetSQL(), "SELECT OBJ.OBJ_ID AS rowid, OBJ.OBJ_ID FROM S.OBJ OBJ");

    auto keyless = KavCreateQueryBuilder(m.md, m.nokey);
    keyless->SetOrderByMode(1);
    EXPECT_TRUE(
        messageOf([&] { keyless->GetSQL(); })
            .contains(
                "Systemet krever at det er en primærnøkkel bestående av ett felt i tabellen: "));
}

TEST_F(QuerySql, StatesPrepareOnceAndSetStateOneEmptiesTheConstraints)
{
    builder->SetState(1);
    add(0, "NAVN", "a");
    EXPECT_EQ(builder->GetState(), 1);
    const QString sql = builder->GetSQL();
    EXPECT_EQ(builder->GetState(), 2);
    EXPECT_EQ(builder->GetSQL(), sql);
    builder->SetState(1);
    EXPECT_EQ(builder->GetConstraints()->Count(), 0);
    // Back to 0 keeps them until the next move forward.
    add(0, "NAVN", "a");
    builder->SetState(0);
    EXPECT_EQ(builder->GetConstraints()->Count(), 1);
    builder->SetState(2);
    EXPECT_EQ(builder->GetConstraints()->Count(), 0);
}

TEST_F(QuerySql, ConstraintAddedInStateTwoBringsItsNodesIntoFrom)
{
    builder->SetState(1);
    add(0, "NAVN", "a");
    EXPECT_EQ(builder->GetSQL(), "SELECT OBJ.OBJ_ID FROM S.OBJ OBJ WHERE upper(OBJ.NAVN) = 'A'");
    add(2, "NOTAT", "b");
    EXPECT_EQ(builder->GetSQL(),
              "SELECT OBJ.OBJ_ID FROM S.OBJ OBJ, S.DET DET, S.EVT EVT WHERE OBJ.OBJ_ID=EVT.OBJ_ID "
              "AND EVT.EVT_ID=DET.EVT_ID AND upper(OBJ.NAVN) = 'A' AND upper(DET.NOTAT) = 'B'");
}

TEST_F(QuerySql, EmptyRangeLeavesNoDanglingAnd)
{
    builder->SetState(1);
    add(0, "VEKT", "..");
    EXPECT_EQ(builder->GetSQL(), "SELECT OBJ.OBJ_ID FROM S.OBJ OBJ");
    add(0, "NAVN", "a");
    EXPECT_EQ(builder->GetSQL(), "SELECT OBJ.OBJ_ID FROM S.OBJ OBJ WHERE upper(OBJ.NAVN) = 'A'");
}

TEST_F(QuerySql, AConstraintOnANodeOfAnotherTreeIsRefused)
{
    auto other = KavCreateQueryBuilder(m.md, m.obj);
    builder->SetState(1);
    builder->GetConstraints()->Add(std::make_shared<TKavSimpleStringConstraint>(
        other->GetNodes()->GetNode(1), m.field(m.evt, "TXT"), "x"));
    EXPECT_THROW(builder->GetSQL(), EKavAssertion);
}

TEST_F(QuerySql, ResetLeavesTheRootWithoutDescendants)
{
    builder->SetState(1);
    add(1, "TXT", "x");
    builder->Reset();
    EXPECT_EQ(builder->GetRootNode()->GetChildren()->GetCount(), 0);
    EXPECT_EQ(builder->GetConstraints()->Count(), 0);
    EXPECT_EQ(builder->GetNodes()->GetCount(), 0);
}

} // namespace
