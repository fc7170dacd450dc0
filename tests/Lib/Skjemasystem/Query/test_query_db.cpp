// The builder's statements on the demo collection: each search is run on the
// server as the reading user and its rows are compared with those of a
// hand-written statement.

#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"
#include "tests/Lib/Skjemasystem/Query/QueryTestSupport.h"

#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAVF_UAdvancedQueryHandling.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kav;
using namespace kav::test;

namespace {

// Every test shares one model, one owner connection and one reader session, built once per suite.
// The helpers build a builder, attach typed constraints and run statements as the reader. They
// return cells as text, so a builder's result can be compared with that of a hand-written
// statement.
class QueryDb : public ::testing::Test
{
protected:
    // The extra persons get fixed objectids 9000001 to 9000007, so hand-written statements can
    // find them by name. Only after that are the connection opened, the model loaded and the
    // reader session logged on.
    static void SetUpTestSuite()
    {
        auto &db = TestDatabase::shared();
        // Names that try the quoting and the name searches.
        db.exec("insert into kav_museum.person (objectid, navn, yrke) values "
                "(9000001, 'Sean O''Brien', 'Fotograf'), (9000002, 'Hansen', null), "
                "(9000003, 'Hanssen', null), (9000004, 'Åsen', null), (9000005, 'Aa-sen', null), "
                "(9000006, '1 or 1=1', null), (9000007, 'Back\\slash', null)");
        // loadModel is given this connection, so it must be opened first; the model it returns
        // serves every builder in the suite.
        s_connection = connectTo(db);
        s_model = loadModel(s_connection, -1)->model;
        // The reader logs on as kav_lesar to the same database. Every statement runs under that
        // user, which is why the tests that create schemas grant USAGE and SELECT to PUBLIC.
        LogonData logon;
        logon.user = QStringLiteral("kav_lesar");
        logon.database = db.logonDatabase();
        s_reader = new PgSession(logon);
        s_reader->connect();
    }
    // The reader is deleted and nulled, and both shared pointers are released, so nothing from
    // this suite outlives it.
    static void TearDownTestSuite()
    {
        delete s_reader;
        s_reader = nullptr;
        s_model.reset();
        s_connection.reset();
    }

    // Held for the whole of each test: whatever its constructor sets up stays in force until the
    // test body ends.
    QuerySystemStarted started;

    static TKavMetaData_Table *table(const QString &name) { return s_model->TableByName(name); }
    // The builder is rooted at the named table and put in state 1 before any constraint is added;
    // the tests add constraints and call GetSQL only in that state.
    static IKavQueryBuilderPtr builderFor(const QString &tableName)
    {
        auto builder = KavCreateQueryBuilder(s_model, table(tableName));
        builder->SetState(1);
        return builder;
    }
    // The first node of the tree with that table (after `skip` earlier ones).
    static IKavTableNodePtr nodeOf(const IKavQueryBuilderPtr &builder, const QString &tableName,
                                   int skip = 0)
    {
        // Nodes are scanned in the builder's list order, and only nodes of the wanted table are
        // counted. With skip = 1, the first match compares 1 == 0, fails and leaves skip at 0; the
        // second match then returns. If nothing matches, a non-fatal failure is recorded and
        // nullptr is returned.
        const auto nodes = builder->GetNodes();
        for (int i = 0; i < nodes->GetCount(); ++i)
            if (nodes->GetNode(i)->GetTable() == table(tableName) && skip-- == 0)
                return nodes->GetNode(i);
        ADD_FAILURE() << "no node of " << tableName.toStdString();
        return nullptr;
    }
    static void constrain(const IKavQueryBuilderPtr &builder, const IKavTableNodePtr &node,
                          const QString &field, const QString &text)
    {
        // The text goes in exactly as a user would type it. CreateConstraint picks the constraint
        // kind from it, for example "AdvancedString" once that search is registered, so callers
        // never choose the kind themselves.
        builder->GetConstraints()->Add(builder->GetConstraints()->CreateConstraint(
            std::make_shared<TKavNodeField>(node, node->GetTable()->MustFindFieldByName(field)),
            text));
    }
    // Every row as text, in the order the server gave them.
    static QList<QStringList> rows(const QString &sql)
    {
        // Each cell becomes text, and SQL NULL becomes "<null>", so a null and a text cell never
        // compare equal in the lists.
        const PgResult result = s_reader->execute(sql, QStringLiteral("test_query_db"));
        QList<QStringList> out;
        for (int r = 0; r < result.rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < result.columnCount(); ++c)
                row << (result.isNull(r, c) ? QStringLiteral("<null>") : result.text(r, c));
            out << row;
        }
        return out;
    }
    static QList<QStringList> sortedRows(const QString &sql)
    {
        // Rows are sorted as string lists, so two statements whose row order is not fixed can
        // still be compared.
        auto out = rows(sql);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Only the first column is kept, and it is sorted as text, so "1004468" comes before
    // "1004492". Both sides of each comparison are sorted the same way, so row order plays no
    // part.
    static QStringList column(const QString &sql)
    {
        QStringList out;
        for (const auto &row : rows(sql))
            out << row.value(0);
        out.sort();
        return out;
    }

    // Static members are shared by all tests. s_reader is a raw pointer owned by the fixture and
    // freed only in TearDownTestSuite.
    static IKAVDatabaseConnectionPtr s_connection;
    static std::shared_ptr<TKAVMetaData> s_model;
    static PgSession *s_reader;
};

IKAVDatabaseConnectionPtr QueryDb::s_connection;
std::shared_ptr<TKAVMetaData> QueryDb::s_model;
PgSession *QueryDb::s_reader = nullptr;

// The hand-written side of a name search selects the objectids whose navn is among the names, each
// quoted with KavQuoteSQLText. Callers pass at least one name and take first(); when a case
// expects nothing they compare with an empty list instead.
QStringList personIds(const QStringList &names)
{
    QStringList quoted;
    for (const QString &n : names)
        quoted << KavQuoteSQLText(n);
    return QStringList{"select objectid from kav_museum.person where navn in (" + quoted.join(',') +
                       ")"};
}

// Each typed text must find exactly the named persons. A lower-case "sean o'brien" finds "Sean
// O'Brien", a % still works next to a quote or a backslash, SQL-like text matches only itself, and
// "#NULL" on NAVN finds no row.
TEST_F(QueryDb, TypedTextIsSearchedAsTyped)
{
    struct Case
    {
        const char *text;
        QStringList names;
    };
    const Case cases[] = {
        {"sean o'brien", {"Sean O'Brien"}}, {"1 or 1=1", {"1 or 1=1"}},
        {"%o'b%", {"Sean O'Brien"}},        {"back\\slash", {"Back\\slash"}},
        {"back\\%", {"Back\\slash"}},       {"#NULL", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto builder = builderFor("PERSON");
        constrain(builder, builder->GetRootNode(), "NAVN", c.text);
        const QString sql = builder->GetSQL();
        QStringList expected;
        if (!c.names.isEmpty())
            expected = column(personIds(c.names).first());
        EXPECT_EQ(column(sql), expected) << sql.toStdString();
    }
    // A number field takes numbers only.
    auto builder = builderFor("PERSON");
    // Both the constraint and the statement are built inside the lambda, so the refusal is caught
    // whether it comes when the constraint is made or when the SQL is built.
    EXPECT_TRUE(messageOf([&] {
                    constrain(builder, builder->GetRootNode(), "FODT_AAR", "1 or 1=1");
                    builder->GetSQL();
                }).contains("kan bare søkes på med tall"));
}

TEST_F(QueryDb, NumbersDatesRangesAndIdLists)
{
    // Each call builds a fresh OBJECT builder, so the constraint of one call never carries over
    // into the next.
    const auto run = [&](const QString &field, const QString &text) {
        auto builder = builderFor("OBJECT");
        constrain(builder, builder->GetRootNode(), field, text);
        return column(builder->GetSQL());
    };
    // "a..b" must give the same rows as an inclusive between, and "..b" the same as <= b.
    EXPECT_EQ(
        run("OBJECTID", "1004468..1004500"),
        column(
            "select objectid from kav_museum.object where objectid between 1004468 and 1004500"));
    EXPECT_EQ(run("OBJECTID", "..1004470"),
              column("select objectid from kav_museum.object where objectid <= 1004470"));
    EXPECT_EQ(run("OBJECTTYPEID", "1000001"),
              column("select objectid from kav_museum.object where objecttypeid = 1000001"));
    // A list with 0 added gives the same rows as 1000001 alone.
    EXPECT_EQ(run("OBJECTTYPEID", "1000001,0"),
              column("select objectid from kav_museum.object where objecttypeid = 1000001"));
    EXPECT_EQ(
        run("REGISTRERT_DATO", "1885-01-19"),
        column("select objectid from kav_museum.object where registrert_dato = date '1885-01-19'"));
    // The day.month.year form and the ISO form must find the same objects.
    EXPECT_EQ(run("REGISTRERT_DATO", "19.01.1885"), run("REGISTRERT_DATO", "1885-01-19"));
    EXPECT_EQ(
        run("REGISTRERT_DATO", "2000-01-01.."),
        column(
            "select objectid from kav_museum.object where registrert_dato >= date '2000-01-01'"));

    auto builder = builderFor("OBJECT");
    // The id list is raw SQL text with ids out of order; only the two matching ids come back, and
    // 42 adds no row.
    builder->GetConstraints()->Add(std::make_shared<TKavInSubQueryConstraint>(
        builder->GetRootNode(), table("OBJECT")->MustFindFieldByName("OBJECTID"),
        "(1004492,1004468,42)"));
    EXPECT_EQ(column(builder->GetSQL()), QStringList({"1004468", "1004492"}));
}

// Tables named by words PostgreSQL reserves (here ORDER in schema KAV_ORD and
// USER in a schema named GROUP) give statements that run: the names and the
// aliases made from them are quoted where they stand.
TEST_F(QueryDb, ReservedWordsAsTableSchemaAndAliasNamesAreQuoted)
{
    // IF NOT EXISTS and TRUNCATE let the suite run again on the same database with the same rows.
    // The grants let kav_lesar read both tables.
    TestDatabase::shared().exec(R"(
CREATE SCHEMA IF NOT EXISTS kav_ord;
CREATE SCHEMA IF NOT EXISTS "group";
CREATE TABLE IF NOT EXISTS "group"."user" (user_id integer PRIMARY KEY, navn text);
CREATE TABLE IF NOT EXISTS kav_ord."order" (order_id integer PRIMARY KEY, user_id integer);
TRUNCATE kav_ord."order", "group"."user";
INSERT INTO "group"."user" VALUES (1, 'Hansen'), (2, 'Berg');
INSERT INTO kav_ord."order" VALUES (10, 1), (11, 2), (12, 1);
GRANT USAGE ON SCHEMA kav_ord, "group" TO PUBLIC;
GRANT SELECT ON kav_ord."order", "group"."user" TO PUBLIC;
)");
    // The model is built in memory: ORDER in schema KAV_ORD, USER in schema GROUP, and one key
    // from ORDER.USER_ID to USER.USER_ID. ConnectForeignKeysToTables runs after the key is added,
    // so the builder's tree can follow it.
    auto md = TKAVMetaData::Create();
    TKavMetaData_Table *order = MemoryModel::addTable(*md, "ORDER", 1, "ORDER_ID");
    order->SetSchema("KAV_ORD");
    TKavMetaData_Table *user = MemoryModel::addTable(*md, "USER", 2, "USER_ID");
    user->SetSchema("GROUP");
    MemoryModel::addField(order, "ORDER_ID", 11, "NUMBER");
    MemoryModel::addField(order, "USER_ID", 12, "NUMBER");
    MemoryModel::addField(user, "USER_ID", 21, "NUMBER");
    MemoryModel::addField(user, "NAVN", 22);
    MemoryModel::addKey(*md, "K_ORDER_USER", 101, order->MustFindFieldByName("USER_ID"),
                        user->MustFindFieldByName("USER_ID"), false);
    md->ConnectForeignKeysToTables();

    auto builder = KavCreateQueryBuilder(md, order);
    builder->SetState(1);
    // Node 1 is the USER node: the only key gives the root ORDER a single child.
    constrain(builder, builder->GetNodes()->GetNode(1), "NAVN", "hansen");
    builder->SetOrderByMode(1);
    const QString sql = builder->GetSQL();
    // Only the reserved names are quoted, and they are lower-cased when quoted; KAV_ORD and the
    // unreserved column names stay as they are. The typed "hansen" becomes an upper() equality.
    // Order mode 1 orders by the key.
    EXPECT_EQ(sql,
              QStringLiteral("SELECT \"order\".ORDER_ID FROM \"group\".\"user\" \"user\", "
                             "KAV_ORD.\"order\" \"order\" WHERE \"order\".USER_ID=\"user\".USER_ID "
                             "AND upper(\"user\".NAVN) = 'HANSEN' ORDER BY \"order\".ORDER_ID"));
    // Hansen is user 1, whose orders are 10 and 12.
    EXPECT_EQ(column(sql), QStringList({"10", "12"}));

    // The user's table joined as "Vis alle" for a result column.
    auto shown = KavCreateQueryBuilder(md, order);
    // The result column is NAVN of the USER node. With outer joins for layout nodes, every order
    // must come back, 3 rows here.
    auto layout = TKavMetaData_FieldLayout::Create(md.get());
    layout->SetRootNode(shown->GetRootNode());
    IKavMetaData_FieldInLayoutPtr item;
    layout->GetFields()->AddNew(&item);
    item->SetTableNode(shown->GetNodes()->GetNode(1));
    item->SetField(user->MustFindFieldByName("NAVN"));
    shown->SetFieldLayout(layout);
    shown->SetOuterJoinLayoutNodes(true);
    shown->SetOrderByMode(1);
    EXPECT_EQ(rows(shown->GetSQL()).size(), 3) << shown->GetSQL().toStdString();
}

// Rows chosen by a text key: the ids carry quotes, commas and parentheses,
// and some look like SQL; the list finds exactly those rows, in whatever
// order they were picked.
TEST_F(QueryDb, TextKeyIdListFindsExactlyThoseRows)
{
    TestDatabase::shared().exec(R"(
CREATE SCHEMA IF NOT EXISTS kav_idlist;
CREATE TABLE IF NOT EXISTS kav_idlist.kode (kode text PRIMARY KEY, navn text);
TRUNCATE kav_idlist.kode;
INSERT INTO kav_idlist.kode VALUES ('A', 'a'), ('O''Brien', 'b'), ('x,y', 'c'), ('(z)', 'd'),
  ('1) or (1=1', 'e'), (''' || ''', 'f'), ('B', 'g');
GRANT USAGE ON SCHEMA kav_idlist TO PUBLIC;
GRANT SELECT ON kav_idlist.kode TO PUBLIC;
)");
    auto md = TKAVMetaData::Create();
    TKavMetaData_Table *kode = MemoryModel::addTable(*md, "KODE", 1, "KODE");
    kode->SetSchema("KAV_IDLIST");
    TKavMetaData_Field *key = MemoryModel::addField(kode, "KODE", 11);
    MemoryModel::addField(kode, "NAVN", 12);

    struct Case
    {
        QStringList ids;
        QStringList found;
    };
    const Case cases[] = {
        {{"x,y", "O'Brien", "(z)"}, {"(z)", "O'Brien", "x,y"}},
        {{"1) or (1=1"}, {"1) or (1=1"}},
        {{"' || '"}, {"' || '"}},
        {{"a", "C"}, {}}, // exact, case and all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ids.join('|').toStdString());
        auto builder = KavCreateQueryBuilder(md, kode);
        builder->SetState(1);
        builder->GetConstraints()->Add(std::make_shared<TKavInSubQueryConstraint>(
            builder->GetRootNode(), key, KavSQLIdList(c.ids, key)));
        EXPECT_EQ(column(builder->GetSQL()), c.found) << builder->GetSQL().toStdString();
    }
}

// The words quoted are exactly those the server cannot take as a table or an
// alias name (its reserved keywords and those reserved for types and
// functions), as this server lists them: a newer server's word shows here.
TEST_F(QueryDb, TheWordsQuotedAreTheServersReservedKeywords)
{
    const QStringList reserved =
        column(QStringLiteral("select word from pg_get_keywords() where catcode in ('R', 'T')"));
    // Requiring more than 50 words stops an empty keyword list from letting the loop pass with no
    // checks.
    ASSERT_GT(reserved.size(), 50);
    // Each reserved or type/function word, given in upper case, must come back lower-cased inside
    // double quotes. Unreserved and column-name words, as the server lists them, must come back
    // unchanged.
    for (const QString &word : reserved)
        EXPECT_EQ(KavSQLIdentifier(word.toUpper()), QLatin1Char('"') + word + QLatin1Char('"'))
            << word.toStdString();
    for (const QString &word :
         column(QStringLiteral("select word from pg_get_keywords() where catcode in ('U', 'C')")))
        EXPECT_EQ(KavSQLIdentifier(word), word) << word.toStdString();
}

TEST_F(QueryDb, SameTableSiblingsJoinOverTheirOwnKeys)
{
    // An event is reached from a relation over "Fra hendelse" or over "Til hendelse".
    auto builder = builderFor("HENDELSER");
    // The two RELASJON siblings are found in list order. The ASSERTs fix which one joins over
    // which key, so the constraints below land on the right sibling.
    const auto viaFrom = nodeOf(builder, "RELASJON", 0);
    const auto viaTo = nodeOf(builder, "RELASJON", 1);
    ASSERT_EQ(viaFrom->GetJoin()->GetForeignKey()->Name(), "FK_RELASJON_FRA_HENDELSE");
    ASSERT_EQ(viaTo->GetJoin()->GetForeignKey()->Name(), "FK_RELASJON_TIL_HENDELSE");
    constrain(builder, viaTo, "TYPERELASJON", "har hendelse");
    constrain(builder, builder->GetRootNode(), "HENDELSETYPE", "FLYTTING");
    const QString sql = builder->GetSQL();
    // The constraint on the second sibling must pull its own alias, RELASJON2, into the join over
    // TIL_ID.
    EXPECT_TRUE(sql.contains("HENDELSER.HID=RELASJON2.TIL_ID")) << sql.toStdString();
    EXPECT_EQ(
        sortedRows(sql),
        sortedRows("select h.hid from kav_museum.hendelser h join kav_museum.relasjon r on "
                   "r.til_id = h.hid where r.typerelasjon = 'har hendelse' and h.hendelsetype = "
                   "'FLYTTING'"));

    // Saved and read back, the constraint stays on the second sibling.
    const QString xml = builder->SaveToXML();
    // The statement rebuilt from the saved XML must be the key column followed by exactly the same
    // FROM and WHERE text. That shows the constraint is still on the TIL sibling after the XML is
    // read back.
    const QString fromXml = KavGetSQLFromQueryXML(s_model, table("HENDELSER")->TableID(), xml);
    EXPECT_EQ(fromXml, "SELECT HENDELSER.HID " + sql.mid(sql.indexOf("FROM")));
    EXPECT_EQ(sortedRows(fromXml), sortedRows(sql));
}

TEST_F(QueryDb, ShowAllKeepsRowsWithoutRelatedRows)
{
    // Objects with their type and, where there is one, their revision row.
    auto builder = builderFor("OBJECT");
    // Two result columns are taken from two other nodes: OBJECTTYPE from the OBJECTTYPER node and
    // MUSEUMSNR from the root's own revision-view child.
    auto layout = TKavMetaData_FieldLayout::Create(s_model.get());
    layout->SetRootNode(builder->GetRootNode());
    const auto addColumn = [&](const IKavTableNodePtr &node, const char *field, int order) {
        IKavMetaData_FieldInLayoutPtr item;
        layout->GetFields()->AddNew(&item);
        item->SetTableNode(node);
        item->SetField(node->GetTable()->MustFindFieldByName(field));
        item->SetDisplayOrder(order);
    };
    addColumn(nodeOf(builder, "OBJECTTYPER"), "OBJECTTYPE", 1);
    // The object's own revision row: the root's child (photos and literature
    // lead to revision rows too, further down).
    addColumn(
        builder->GetRootNode()->GetChildren()->FindByTable(table("VIEW_MORLEND_MAGASINREVISJON")),
        "MUSEUMSNR", 2);
    builder->SetFieldLayout(layout);
    builder->SetOuterJoinLayoutNodes(true);
    // Going back to state 0 and then to 1 is what makes the builder use the layout; the constraint
    // is added only after that.
    builder->SetState(0); // a new layout takes effect on the way forward
    builder->SetState(1);
    constrain(builder, builder->GetRootNode(), "OBJECTID", "..1004600");
    const QString sql = builder->GetSQL();
    EXPECT_TRUE(sql.contains("LEFT JOIN")) << sql.toStdString();
    const QString handWritten =
        "select t.objecttype, v.museumsnr, o.objectid from kav_museum.object o "
        "left join kav_museum.objecttyper t on t.objecttypeid = o.objecttypeid "
        "left join kav_museum.view_morlend_magasinrevisjon v on v.objectid = o.objectid "
        "where o.objectid <= 1004600";
    EXPECT_EQ(sortedRows(sql), sortedRows(handWritten));
    // The row count must equal the number of objects in the range, so the outer joins neither drop
    // nor repeat objects.
    EXPECT_EQ(rows(sql).size(),
              rows("select 1 from kav_museum.object where objectid <= 1004600").size());

    // Without "Vis alle" objects without a type row drop out, exactly as an inner join.
    builder->SetOuterJoinLayoutNodes(false);
    // Before the new statement is built, the builder is set to state 1 again and the range
    // constraint is added again.
    builder->SetState(1);
    constrain(builder, builder->GetRootNode(), "OBJECTID", "..1004600");
    QString inner = handWritten;
    inner.replace("left join", "join");
    EXPECT_EQ(sortedRows(builder->GetSQL()), sortedRows(inner));
}

TEST_F(QueryDb, RowIdAndOrderRunOnTheServer)
{
    // The settings are made before state 1. IncludeRowID adds a second objectid column. Order mode
    // 2 orders by the named column and mode 1 orders by the key. The rows are compared unsorted
    // because their order is what is being tested.
    auto builder = builderFor("PERSON");
    builder->SetIncludeRowID(true);
    builder->SetOrderByMode(2);
    builder->SetOrderByColumn("navn");
    builder->SetState(1);
    constrain(builder, builder->GetRootNode(), "NAVN", "%sen");
    const auto result = rows(builder->GetSQL());
    EXPECT_EQ(result, rows("select objectid, objectid from kav_museum.person where upper(navn) "
                           "like '%SEN' order by navn"));
    // Changing the order mode after the constraint still changes the next GetSQL; no change of
    // state is needed.
    builder->SetOrderByMode(1);
    EXPECT_EQ(rows(builder->GetSQL()), rows("select objectid, objectid from kav_museum.person "
                                            "where upper(navn) like '%SEN' order by objectid"));
}

TEST_F(QueryDb, AdvancedStringSearchOnTheServer)
{
    KavRegisterAdvancedStringSearch();
    struct Case
    {
        const char *text;
        QStringList names;
    };
    // Unlike plain searches, a quoted text and a text starting with % match only in the case
    // typed. Braces search by sound and brackets match Åsen and Aa-sen alike.
    const Case cases[] = {
        {"{hanssen}",
         {"Hansen", "Hanssen", "Hans Andersen"}}, // both sound codes cut to four characters
        {"[åsen]", {"Åsen", "Aa-sen"}},
        {"[%aa sen]", {"Åsen", "Aa-sen"}},
        {"\"Sean O'Brien\"", {"Sean O'Brien"}},
        {"\"sean o'brien\"", {}},
        {"%ssen", {"Hanssen"}},
        {"%O'Brien", {"Sean O'Brien"}},
        {"%o'brien", {}}, // the end of the text, in the case typed
        {"%\\slash", {"Back\\slash"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto builder = builderFor("PERSON");
        constrain(builder, builder->GetRootNode(), "NAVN", c.text);
        EXPECT_EQ(builder->GetConstraints()->GetConstraint(0)->GetTypeName(), "AdvancedString");
        const QString sql = builder->GetSQL();
        QStringList expected;
        if (!c.names.isEmpty())
            expected = column(personIds(c.names).first());
        EXPECT_EQ(column(sql), expected) << sql.toStdString();
    }
}

TEST_F(QueryDb, ContextSearchUsesTheServersTextSearch)
{
    TKavMetaData_Field *text = table("HENDELSER")->MustFindFieldByName("HENDELSETEKST");
    auto builder = builderFor("HENDELSER");
    // In state 2 the constraint's SQL is built on its own: a contains call compared with > 0.
    builder->SetState(2);
    const QString sql =
        TKavContextConstraint(builder->GetRootNode(), text, "strek%").GetSQLConstraint();
    EXPECT_EQ(sql, "kav_charutil.contains(HENDELSER.HENDELSETEKST,'strek%')>0");
    builder->SetState(1);
    builder->GetConstraints()->Add(
        std::make_shared<TKavContextConstraint>(builder->GetRootNode(), text, "strek%"));
    // Back in state 1, the same constraint must give the same rows as a case-insensitive ilike
    // prefix match.
    EXPECT_EQ(column(builder->GetSQL()),
              column("select hid from kav_museum.hendelser where hendelsetekst ilike 'strek%'"));
}

TEST_F(QueryDb, StoredLayoutsDriveTheStatement)
{
    // The stored grid layout of the revision view and its stored search-tree layout.
    auto builder = builderFor("VIEW_MORLEND_MAGASINREVISJON");
    auto layout = TKavMetaData_FieldLayout::Create(s_model.get());
    layout->SetRootNode(builder->GetRootNode());
    // The grid layout is read from the stored layout row with id 601 and then drives both the
    // columns and the order.
    layout->LoadFromXML(TestDatabase::shared().scalar(
        "select felt_oppsett_innhold from kav_metadata.skjema__felt_oppsett where felt_oppsett_id "
        "= 601"));
    builder->SetFieldLayout(layout);
    builder->SetOrderByMode(2);
    builder->SetOrderByColumn("MUSEUMSNR");
    builder->SetState(0);
    builder->SetState(1);
    constrain(builder, builder->GetRootNode(), "MAG_BYGNING", "%");
    const QString sql = builder->GetSQL();
    const auto result = rows(sql);
    // A "%" search on MAG_BYGNING leaves out only the rows where it is null, so the count is 3000
    // less those rows.
    EXPECT_EQ(result.size(),
              3000 -
                  rows("select 1 from kav_museum.view_morlend_magasinrevisjon where mag_bygning is "
                       "null")
                      .size());
    ASSERT_FALSE(result.isEmpty());
    EXPECT_EQ(result.first().size(), 15); // 14 columns and the key

    auto search = KavCreateSearchTreeLayout(s_model);
    search->LoadFromDatabase(builder->GetRootNode(), 701);
    QStringList groups;
    for (int i = 0; i < search->GetRootGroup()->GetGroupCount(); ++i)
        groups << search->GetRootGroup()->GetGroup(i)->GetCaption();
    EXPECT_EQ(groups, QStringList({"Revisjon", "Plassering"}));
    // What names the object stands open at the top.
    EXPECT_EQ(search->GetRootGroup()->GetField(0)->GetCaption(), "Museumsnr (%)");
    // An id with no stored search layout must raise this exact message.
    EXPECT_EQ(messageOf([&] { search->LoadFromDatabase(builder->GetRootNode(), 999999); }),
              "Fant ikke søkeoppsett med ID=999999");

    // The default layout of a whole tree and its text run through a save and a load.
    auto objectBuilder = builderFor("OBJECT");
    // A default layout is saved, loaded onto a new OBJECT tree and saved again, and the second
    // text must equal the first.
    auto byDefault = KavCreateSearchTreeLayoutWithDefaultLayout(objectBuilder->GetRootNode());
    const QString xml = byDefault->SaveToXML();
    auto reread = KavCreateSearchTreeLayout(s_model);
    reread->LoadFromXML(builderFor("OBJECT")->GetRootNode(), xml);
    EXPECT_EQ(reread->SaveToXML(), xml);
}

TEST_F(QueryDb, EveryNodeOfDeepTreesCanBeSearched)
{
    // One constraint on the key of every node of every table's tree: each statement must run.
    for (int t = 0; t < s_model->GetTableCount(); ++t) {
        TKavMetaData_Table *root = s_model->GetTable(t);
        // Tables without a primary key field are skipped.
        if (!root->FindPrimaryKeyField())
            continue;
        auto builder = KavCreateQueryBuilder(s_model, root);
        const auto nodes = builder->GetNodes();
        for (int i = 0; i < nodes->GetCount(); ++i) {
            // State 1 is set again before each constraint is added, and each statement is built
            // after its constraint.
            builder->SetState(1);
            const auto node = nodes->GetNode(i);
            TKavMetaData_Field *field = node->GetTable()->GetField(0);
            builder->GetConstraints()->Add(
                std::make_shared<TKavNullConstraint>(node, field, "#NULL"));
            const QString sql = builder->GetSQL();
            SCOPED_TRACE(sql.toStdString());
            // "fetch first 1 rows only" keeps each run cheap; the check is only that the statement
            // runs without throwing.
            EXPECT_NO_THROW(rows(sql + " fetch first 1 rows only"));
        }
    }
}

} // namespace
