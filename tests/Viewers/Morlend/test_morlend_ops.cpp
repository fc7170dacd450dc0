// The object operations' core on the demo collection: the revision search
// (scores, the statement it writes, every one of its fields finding a demo
// object, a saved search read back, its registration), the texts the
// operations send, the end-of-revision handler on a session of its own, and
// the server routines of the number edit and the merge with their refusals
// and their locks against another session's unsaved work.

#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Skjemasystem/Control/KAV_MetaData_Operations_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem_Imp.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Viewers/Morlend/Operasjoner/AvsluttMagasinRevisjonOperasjon.h"
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"
#include "Viewers/Morlend/Operasjoner/OverstyrSokIKolonner.h"
#include "tests/Viewers/Morlend/MorlendOpsTestSupport.h"
#include "tests/support/TestSessions.h"

#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Gives each test a freshly started query system with the MagasinRev search registered, and stops
// it again when the test ends. Because the destructor stops the system, a test that creates this
// struct leaves no registries for the next test.
struct QueryStarted
{
    QueryStarted()
    {
        // Stops first, so any query system still running from earlier code is dropped. The start
        // below then makes new registries, and the registration succeeds; registering a second
        // time on the same registries returns false.
        KavStopQuerySystem();
        KavStartQuerySystem();
        KavRegisterMagasinRevSearch();
    }
    // Stopping here means the MagasinRev reader registered for one test is not seen by the next
    // one.
    ~QueryStarted() { KavStopQuerySystem(); }
};

// ---------------------------------------------------------------------------
// Texts, without a server.

TEST(MorlendOpsTexts, MergeTextsAndTheAnswer)
{
    // Three sources with one number each and one new number typed.
    EXPECT_EQ(KavMergeSourcesText({"11", "12", "13"}), QStringLiteral("11#12#13#"));
    // Each case pairs the (number, sub-number) rows of the merge dialog with the text
    // KavMergeNumbersText should send. Every kept row becomes "number#sub#".
    struct Case
    {
        QList<QPair<QString, QString>> rows;
        QString text;
    };
    // Number and sub-number are trimmed, so " MO-1 "/" 2 " gives "MO-1#2#". An empty sub-number
    // still gets its field, so "MO-2" with "" gives "MO-2##". A row whose number is blank or only
    // spaces is dropped, and no rows give "".
    const Case cases[] = {
        {{{"MO-1", "2"}}, "MO-1#2#"},
        {{{" MO-1 ", " 2 "}, {"MO-2", ""}}, "MO-1#2#MO-2##"},
        // A blank number is left out whatever its sub-number.
        {{{"", "1"}, {"   ", "2"}, {"MO-3", "x"}}, "MO-3#x#"},
        {{}, ""},
    };
    // The expected text is streamed so that a failing case names itself.
    for (const Case &c : cases)
        EXPECT_EQ(KavMergeNumbersText(c.rows), c.text) << c.text.toStdString();

    // What the dialog refuses and what it shows before "Lagre" goes on: a
    // row filled in part (a sub-number, no number) is named by its place.
    struct Shown
    {
        // The dialog's rows as (number, sub-number) pairs.
        QList<QPair<QString, QString>> rows;
        // Where the row with a sub-number but no number sits, counted from 1, or 0 when there is
        // none. In the third case, row 2 is wholly blank and is not counted, so the row with "  "
        // and " 3 " gives 3.
        int withoutNumber;
        // What the dialog lists: "number/sub" when the trimmed sub-number is not blank, the number
        // alone when it is, and nothing for rows with a blank number.
        QStringList shown;
    };
    // In the second case, the first row has "MO-10010" only as its sub-number, so that row is
    // reported (1) and only "2/1" is shown. In the first case, " MO-2 " with a sub-number of " "
    // is shown as "MO-2".
    const Shown shownCases[] = {
        {{{"MO-1", "2"}, {" MO-2 ", " "}}, 0, {"MO-1/2", "MO-2"}},
        {{{"", "MO-10010"}, {"2", "1"}}, 1, {"2/1"}},
        {{{"MO-1", ""}, {"", ""}, {"  ", " 3 "}}, 3, {"MO-1"}},
        {{{"", ""}}, 0, {}},
    };
    for (const Shown &c : shownCases) {
        EXPECT_EQ(KavMergeRowWithoutNumber(c.rows), c.withoutNumber);
        EXPECT_EQ(KavMergeNumbersShown(c.rows), c.shown);
    }

    // KavSplitCreatedIDs splits the server's answer on '#' and drops empty pieces. A trailing '#'
    // is therefore optional, and both "" and "#" give an empty list.
    const std::pair<QString, QStringList> answers[] = {
        {"1#2#", {"1", "2"}}, {"1#2", {"1", "2"}}, {"", {}}, {"#", {}}, {"7#", {"7"}},
    };
    // Structured bindings take the answer text and the ids expected from it.
    for (const auto &[text, ids] : answers)
        EXPECT_EQ(KavSplitCreatedIDs(text), ids) << text.toStdString();

    // Each id is trimmed and written into a PostgreSQL array literal, so " 22 " becomes 22.
    EXPECT_EQ(KavIdArrayText({"1", " 22 "}), QStringLiteral("{1,22}"));
    // No ids give the empty array literal, not an empty string.
    EXPECT_EQ(KavIdArrayText({}), QStringLiteral("{}"));
    // Text that is not a number raises EKavError instead of being written into the literal. The
    // merge tests bind this literal straight into SQL.
    EXPECT_THROW(KavIdArrayText({"1);drop"}), EKavError);
}

// ---------------------------------------------------------------------------
// The revision search on the real metadata.

class MagasinRevSearch : public ::testing::Test
{
protected:
    // Runs once for the whole suite: one connection, one loaded model and one reader session,
    // shared by every test. Loading the metadata per test would repeat the same work each time.
    static void SetUpTestSuite()
    {
        // The connection the model is loaded through, kept for as long as the model is.
        s_connection = connectTo(TestDatabase::shared());
        s_model = loadModel(s_connection, -1)->model;
        // Released from its unique_ptr into a raw static pointer. TearDownTestSuite deletes it.
        s_reader = connectedSession(TestDatabase::shared(), demo::kLesar).release();
    }
    // Frees in reverse order of creation: the reader session, then the model, then the connection
    // it came from.
    static void TearDownTestSuite()
    {
        delete s_reader;
        // Reset to null so that no later suite finds a deleted session.
        s_reader = nullptr;
        s_model.reset();
        s_connection.reset();
    }

    // A member, so it is built before each test body and destroyed after it. Every test of this
    // suite therefore runs against a freshly registered MagasinRev search.
    QueryStarted started;

    // The revision view is looked up by name in the shared model.
    // ScoresTheSixteenFieldsOfTheViewOnly asserts that it exists before anything uses it.
    static TKavMetaData_Table *view() { return s_model->TableByName(KavMagasinRevView); }
    // A new builder rooted at the revision view, so that constraints from one case never carry
    // into another.
    static IKavQueryBuilderPtr builder()
    {
        auto b = KavCreateQueryBuilder(s_model, view());
        b->SetState(1);
        return b;
    }
    // Binds a field of the view to the builder's root node. This is the form both the score
    // handler and CreateConstraint take.
    static TKavNodeField nodeField(const IKavQueryBuilderPtr &b, const QString &field)
    {
        return TKavNodeField(b->GetRootNode(), view()->MustFindFieldByName(field));
    }
    // Builds the constraint directly rather than through the scores. This lets
    // WritesFourQuotedPatterns test the SQL of a single field and value, and reach a field the
    // handler would never pick.
    static QString constraintSQL(const QString &field, const QString &value)
    {
        auto b = builder();
        return TMagasinRevConstraint(b->GetRootNode(), view()->MustFindFieldByName(field), value)
            .GetSQLConstraint();
    }

    // Suite-wide state, set in SetUpTestSuite and cleared in TearDownTestSuite.
    static IKAVDatabaseConnectionPtr s_connection;
    static std::shared_ptr<TKAVMetaData> s_model;
    static PgSession *s_reader;
};

// Out-of-class definitions of the static members. They stay empty until the suite starts.
IKAVDatabaseConnectionPtr MagasinRevSearch::s_connection;
std::shared_ptr<TKAVMetaData> MagasinRevSearch::s_model;
PgSession *MagasinRevSearch::s_reader = nullptr;

TEST_F(MagasinRevSearch, ScoresTheSixteenFieldsOfTheViewOnly)
{
    // Every call below goes through view(), so a missing view stops the test here instead of
    // failing further on.
    ASSERT_TRUE(view());
    auto b = builder();
    // The handler scores a field and text pair; CreateConstraint picks the constraint type from
    // such scores.
    TMagasinRevConstraintHandler handler;
    // Field name, the text searched for, and the score the handler should give.
    struct Case
    {
        QString field;
        QString text;
        int score;
    };
    // Each of the sixteen listed fields scores 60 for any text, even "" or "%". Only "#NULL",
    // matched without regard to case, scores 0, which leaves the null search to the standard
    // constraint. Fields outside the list, such as MAG_ROM, or fields that hold no text, such as
    // HID and REVISJONSDATO, also score 0.
    const Case cases[] = {
        {"MUSEUMSNR", "MO-1", 60},
        {"UNR", "1", 60},
        {"GJENSTANDSTERM", "kniv", 60},
        {"MATERIALE_TRIPPEL", "tre", 60},
        {"GJENSTANDSTYPE", "x", 60},
        {"TILSTANDSKODE", "x", 60},
        {"TILSTANDSBESKRIVELSE", "x", 60},
        {"BEHANDLING", "x", 60},
        {"OCMKODE", "x", 60},
        {"MAG_BYGNING", "x", 60},
        {"MAG_BOKS", "x", 60},
        {"MAG_OMRAADE", "x", 60},
        {"MAG_MAGASIN", "x", 60},
        {"MAG_SEKSJON", "x", 60},
        {"MAG_REOL", "x", 60},
        {"MAG_HYLLE", "x", 60},
        // The text does not matter, except the null search.
        {"MAG_HYLLE", "", 60},
        {"MAG_HYLLE", "%", 60},
        {"MAG_HYLLE", "#NULL", 0},
        {"MUSEUMSNR", "#null", 0},
        // Fields outside the list, and fields that hold no text.
        {"MAG_ROM", "x", 0},
        {"REVIDERT_AV", "x", 0},
        {"HID", "1", 0},
        {"REVISJONSDATO", "1.1.2020", 0},
    };
    // Each case is scored on the same builder, since scoring adds no constraint.
    for (const Case &c : cases) {
        // Names the field and text in any failure inside the loop.
        SCOPED_TRACE((c.field + " " + c.text).toStdString());
        EXPECT_EQ(handler.GetScore(nodeField(b, c.field), c.text), c.score);
    }
    // Another table's field of the same name.
    auto other = KavCreateQueryBuilder(s_model, s_model->TableByName("APPELATIONS"));
    // Another builder over a different table, in the same state as the ones built by builder().
    other->SetState(1);
    // A MUSEUMSNR field that belongs to APPELATIONS instead of the view. It scores 0, so the
    // handler checks the table and not just the field's name.
    TKavNodeField elsewhere(other->GetRootNode(),
                            other->GetRootNode()->GetTable()->MustFindFieldByName("MUSEUMSNR"));
    EXPECT_EQ(handler.GetScore(elsewhere, "MO-1"), 0);

    // The null search keeps the standard null constraint on the view's column.
    auto n = b->GetConstraints()->CreateConstraint(
        std::make_shared<TKavNodeField>(nodeField(b, "MAG_HYLLE")), "#NULL");
    // "#NULL" on a field the handler scores at 60 still gives the standard Null constraint,
    // because the handler scores it 0.
    EXPECT_EQ(n->GetTypeName(), QStringLiteral("Null"));
    // Ordinary text on the same field goes to the MagasinRev constraint.
    auto m = b->GetConstraints()->CreateConstraint(
        std::make_shared<TKavNodeField>(nodeField(b, "MAG_HYLLE")), "Hylle 1");
    EXPECT_EQ(m->GetTypeName(), QStringLiteral("MagasinRev"));
}

TEST_F(MagasinRevSearch, WritesFourQuotedPatterns)
{
    // The root node's alias qualifies OBJECTID in the SQL fragment.
    const QString alias = builder()->GetRootNode()->GetAlias();
    // The fragment filters object ids through a subquery on the warehouse table. The head ends in
    // a space and the lambda adds " where", so two spaces appear before where.
    const QString head = alias + ".OBJECTID in (select objectid from dwh_klassifikasjon_morlend ";
    // Builds the expected fragment: four LIKE tests, each lowercasing both sides, joined by or.
    // They match the whole value, a first level, a last level and a middle level of a
    // '/'-separated column.
    auto expected = [&](const QString &column, const QStringList &p) {
        return head + " where lower(" + column + ") like lower(" + p[0] + ") or lower(" + column +
               ") like lower(" + p[1] + ") or lower(" + column + ") like lower(" + p[2] +
               ") or lower(" + column + ") like lower(" + p[3] + "))";
    };
    // Field searched, text typed, warehouse column the field maps to, and the four quoted patterns
    // expected.
    struct Case
    {
        QString field;
        QString value;
        QString column;
        QStringList patterns;
    };
    // For "Abc" on MAG_BOKS, the column is mag_plassering and the level carries ",BOKS": 'Abc',
    // 'Abc,BOKS/%', '%/Abc,BOKS' and '%/Abc,BOKS/%'. The text is trimmed ("  x  " gives x), and a
    // quote is doubled (O''Hara). A backslash is doubled twice over, once for LIKE and once here
    // in C++. GJENSTANDSTERM and MAG_HYLLE levels get no type suffix. A value of only spaces
    // leaves empty patterns such as '' and '/%'.
    const Case cases[] = {
        {"MAG_BOKS",
         "Abc",
         "mag_plassering",
         {"'Abc'", "'Abc,BOKS/%'", "'%/Abc,BOKS'", "'%/Abc,BOKS/%'"}},
        {"MAG_BYGNING",
         "  x  ",
         "mag_plassering",
         {"'x'", "'x,BYGNING/%'", "'%/x,BYGNING'", "'%/x,BYGNING/%'"}},
        {"GJENSTANDSTERM",
         "O'Hara",
         "gjenstandsterm",
         {"'O''Hara'", "'O''Hara/%'", "'%/O''Hara'", "'%/O''Hara/%'"}},
        // A backslash is literal (doubled for LIKE); % and _ stay wildcards.
        {"MAG_HYLLE",
         "a\\b_%",
         "mag_plassering",
         {"'a\\\\b_%'", "'a\\\\b_%/%'", "'%/a\\\\b_%'", "'%/a\\\\b_%/%'"}},
        {"MUSEUMSNR", " ", "museumsnr", {"''", "'/%'", "'%/'", "'%//%'"}},
    };
    // Each case builds its own constraint through constraintSQL.
    for (const Case &c : cases) {
        SCOPED_TRACE((c.field + " " + c.value).toStdString());
        EXPECT_EQ(constraintSQL(c.field, c.value), expected(c.column, c.patterns));
    }
    // Another field is an impossible case.
    auto b = builder();
    // MAG_ROM is not one of the sixteen fields. Building the constraint directly is the only way
    // to reach it, and asking for its SQL throws EKavInternalError.
    TMagasinRevConstraint wrong(b->GetRootNode(), view()->MustFindFieldByName("MAG_ROM"), "x");
    EXPECT_THROW(wrong.GetSQLConstraint(), EKavInternalError);
}

// Each of the sixteen fields finds the demo object its value was taken from
// (a level of the storage path by its text alone, as the user sees it).
TEST_F(MagasinRevSearch, EveryFieldFindsADemoObject)
{
    // Takes the first object, by id, that has a value in every text column searched. split_part
    // keeps only the first '/'-separated level of a column holding several levels, so each value
    // is one thing a user would type.
    const PgResult sample = s_reader->execute(SqlStatement(
        "select objectid, museumsnr, unr, split_part(gjenstandsterm, '/', 1), "
        "split_part(materiale_trippel, '/', 1), split_part(gjenstandstype, '/', 1), "
        "tilstandskode, split_part(tilstandsbeskrivelse, '/', 1), split_part(behandling, '/', 1), "
        "split_part(ocmkode, '/', 1), mag_bygning, mag_boks, mag_omraade, mag_magasin, "
        "mag_seksjon, mag_reol, mag_hylle from kav_museum.dwh_klassifikasjon_morlend where "
        "unr is not null and gjenstandsterm is not null and materiale_trippel is not null and "
        "gjenstandstype is not null and tilstandskode is not null and tilstandsbeskrivelse is not "
        "null and behandling is not null and ocmkode is not null and mag_boks is not null "
        "order by objectid limit 1"));
    // Without such an object, the loop below would have nothing to search for.
    ASSERT_EQ(sample.rowCount(), 1);
    // Column 0 is the object id. The 16 search values follow it in the same order as fields[].
    const QString object = sample.text(0, 0);
    // Names in the order of the selected columns 1 to 16, so fields[i] goes with column i + 1.
    const char *fields[] = {"MUSEUMSNR",
                            "UNR",
                            "GJENSTANDSTERM",
                            "MATERIALE_TRIPPEL",
                            "GJENSTANDSTYPE",
                            "TILSTANDSKODE",
                            "TILSTANDSBESKRIVELSE",
                            "BEHANDLING",
                            "OCMKODE",
                            "MAG_BYGNING",
                            "MAG_BOKS",
                            "MAG_OMRAADE",
                            "MAG_MAGASIN",
                            "MAG_SEKSJON",
                            "MAG_REOL",
                            "MAG_HYLLE"};
    // The loop runs once per field name, 16 in all, and reads each value one column after its
    // index to skip the object id.
    for (int i = 0; i < 16; ++i) {
        const QString value = sample.text(0, i + 1);
        SCOPED_TRACE((QString(fields[i]) + " = " + value).toStdString());
        // A fresh builder per field, so each search holds one constraint only.
        auto b = builder();
        // CreateConstraint chooses the type from the scores, so this goes through the MagasinRev
        // search as a user's search would.
        b->GetConstraints()->Add(b->GetConstraints()->CreateConstraint(
            std::make_shared<TKavNodeField>(nodeField(b, fields[i])), value));
        // The full SELECT statement of the builder, the same as would be run for the window.
        const QString sql = b->GetSQL();
        // Runs on the shared reader session.
        const PgResult rows = s_reader->execute(sql, QStringLiteral("test_morlend_ops"));
        // The first column of each result row is collected and compared with the object id.
        QStringList ids;
        for (int r = 0; r < rows.rowCount(); ++r)
            ids << rows.text(r, 0);
        // The search may find other objects as well; it must only include the sampled one.
        EXPECT_TRUE(ids.contains(object)) << sql.toStdString();
    }
}

// A MagasinRev search written to XML and loaded into a new builder gives the same SQL and still
// finds rows.
TEST_F(MagasinRevSearch, SavedSearchReadsBack)
{
    auto b = builder();
    b->GetConstraints()->Add(b->GetConstraints()->CreateConstraint(
        std::make_shared<TKavNodeField>(nodeField(b, "MAG_HYLLE")), "Hylle 1"));
    const QString sql = b->GetSQL();
    // The saved form of the search.
    const QString xml = b->SaveToXML();
    // The constraint's type name is written into the XML.
    EXPECT_TRUE(xml.contains("MagasinRev")) << xml.toStdString();
    auto read = KavCreateQueryBuilder(s_model, view());
    // Loading resolves the constraint through the readers registered by QueryStarted for this
    // test.
    read->LoadFromXML(xml);
    ASSERT_EQ(read->GetConstraints()->Count(), 1);
    EXPECT_EQ(read->GetConstraints()->GetConstraint(0)->GetTypeName(),
              QStringLiteral("MagasinRev"));
    // Equal SQL shows that the field and the value were both read back.
    EXPECT_EQ(read->GetSQL(), sql);
    // The demo data holds objects on "Hylle 1", so an empty result would mean a broken search.
    EXPECT_GT(s_reader->execute(sql, QStringLiteral("test_morlend_ops")).rowCount(), 0);
}

// Runs outside the suite above because it controls the query system itself instead of using
// QueryStarted.
TEST(MagasinRevRegistration, OnceAndOnlyWithAQuerySystem)
{
    KavStopQuerySystem();
    // With the query system stopped there are no registries to add to, and the call returns false
    // without throwing.
    EXPECT_FALSE(KavRegisterMagasinRevSearch()) << "no registries: nothing, and no error";
    KavStartQuerySystem();
    // The first registration on fresh registries succeeds.
    EXPECT_TRUE(KavRegisterMagasinRevSearch());
    // A second call on the same registries returns false and adds nothing.
    EXPECT_FALSE(KavRegisterMagasinRevSearch()) << "a second reader would fail an assertion";
    // The reader is found by the lower-case name "magasinrev".
    ASSERT_TRUE(KavConstraintReaders()->FindReader(QStringLiteral("magasinrev")));
    // Stops the system so that no registration outlives this test.
    KavStopQuerySystem();
}

// ---------------------------------------------------------------------------
// The handlers and routines on the server.

class MorlendOps : public MorlendOpsTest
{
protected:
    // A new object id list of the demo objects with an open revision.
    QStringList openRevisions(int n)
    {
        // Demo objects whose revision is still open (avsluttet '0') and that have a classification
        // event. They are ordered by id, so repeated calls return the same objects while nothing
        // is changed. The list may be shorter than n, which is why callers assert its size.
        QStringList ids;
        const PgResult r = session->execute(
            SqlStatement("select objectid from kav_museum.dwh_klassifikasjon_morlend where "
                         "avsluttet = '0' and klass_hid is not null order by objectid limit :n")
                .bind("n", n));
        // Only the id column is kept, as text, the form the row arguments and dwh() take.
        for (int i = 0; i < r.rowCount(); ++i)
            ids << r.text(i, 0);
        // Ends the read's transaction, so the test's own work starts on a clean session.
        session->rollback();
        return ids;
    }
    // Wraps object ids as the arguments of an operation on selected rows, in the order given,
    // duplicates included.
    static IKavOperationArgumentsPtr rows(const QStringList &ids)
    {
        auto it = std::make_shared<TKavSimpleTableObjectIterator>();
        // Static, so the table pointer held by the iterator stays valid after rows() returns. It
        // carries only the view's name and no metadata.
        static TKavMetaData_Table placeholder(nullptr,
                                              QStringLiteral("VIEW_MORLEND_MAGASINREVISJON"));
        // Every id is added with the same placeholder table.
        for (const QString &id : ids)
            it->Add(&placeholder, id);
        // Row arguments with no further context, as handlers get them from a search window.
        return std::make_shared<TKavOperationArguments>(KavOpOperationOnRows, nullptr, it);
    }
};

// Storage paths name the type only of buildings and boxes, in the view the
// demo's warehouse rows come from and in the package's refresh alike.
TEST_F(MorlendOps, StoragePathsCarryOnlyBuildingAndBoxTypes)
{
    // The first open revision, or an empty id when the demo has none.
    const QString id = openRevisions(1).value(0);
    // The object's storage path as the warehouse holds it.
    const QString path = dwh("mag_plassering", id);
    const QStringList levels = path.split('/');
    // At least a building, one level between, and a box.
    ASSERT_GE(levels.size(), 3) << path.toStdString();
    // Only the top level carries a type, ",BYGNING".
    EXPECT_TRUE(levels.first().endsWith(",BYGNING")) << path.toStdString();
    // The box is the last level and carries ",BOKS".
    EXPECT_TRUE(levels.last().endsWith(",BOKS")) << path.toStdString();
    // Levels between the first and the last name no type, so they contain no comma.
    for (int i = 1; i + 1 < levels.size(); ++i)
        EXPECT_FALSE(levels[i].contains(',')) << path.toStdString();
    package.OPPDATER_DWH(id, QVariant(), "x");
    // After the package's refresh, the stored path is unchanged, so the refresh writes the same
    // format.
    EXPECT_EQ(
        one(*session, SqlStatement("select mag_plassering from "
                                   "kav_museum.dwh_klassifikasjon_morlend where objectid = :o")
                          .bind("o", id.toLongLong()))
            .toString(),
        path);
    // The path view gives the same text for the object's place, joined through mag_stedid.
    EXPECT_EQ(one(*session, SqlStatement("select v.mag_plassering from kav_museum.v_magasin_sti v "
                                         "join kav_museum.dwh_klassifikasjon_morlend d on "
                                         "d.mag_stedid = v.stedid where d.objectid = :o")
                                .bind("o", id.toLongLong()))
                  .toString(),
              path);
}

// A result that holds objects without a revision and revisions closed
// earlier ends the open ones; the others are left as they were, with no error.
TEST_F(MorlendOps, EndingRevisionsSkipsObjectsWithoutAndClosedOnesAndCommits)
{
    // Two objects whose revisions the run should end.
    const QStringList open = openRevisions(2);
    // Further on, the test indexes open[0] and open[1].
    ASSERT_EQ(open.size(), 2);
    // An object without any revision in between (made by the server's
    // administrator: a writer makes objects only through the operations).
    const QString bare = db->scalar(
        QStringLiteral("insert into kav_museum.object (objecttypeid) select "
                       "min(objecttypeid) from kav_museum.objecttyper returning objectid"));
    // A revision already closed before the run, with a classification event, so it has an end date
    // to compare.
    const QString closed = db->scalar(QStringLiteral(
        "select min(objectid) from kav_museum.dwh_klassifikasjon_morlend where avsluttet = '1' "
        "and klass_hid is not null"));
    // An empty id would mean that the demo data holds no closed revision to test against.
    ASSERT_FALSE(closed.isEmpty());
    // Reads the end date of the object's classification event through its 'har tidsrom' time span.
    // It then rolls back, so that later reads on the session see later commits.
    const auto end = [&](const QString &id) {
        // Null while the revision is open.
        const QVariant date =
            one(*session,
                SqlStatement("select t.sluttdato from kav_museum.dwh_klassifikasjon_morlend d join "
                             "kav_museum.relasjon r on r.fra_id = d.klass_hid and r.typerelasjon = "
                             "'har tidsrom' join kav_museum.time_span t on t.timespanid = r.til_id "
                             "where d.objectid = :o")
                    .bind("o", id.toLongLong()));
        session->rollback();
        return date;
    };
    // Taken before the run, so the closed revision can be shown to keep it.
    const QVariant closedEnd = end(closed);

    // Bound to the fixture's services; the run itself works on a clone of them.
    auto handler = KavCreateAvsluttMagasinRevisjonOperasjon(services);
    // Creating the handler makes no session of its own; one appears only while a run is going on.
    EXPECT_EQ(std::static_pointer_cast<TKavMorlendOperasjonBase>(handler)->OwnServices(), nullptr)
        << "no session of its own before the first run";
    // The list mixes a closed revision (twice), the object with no revision, and a duplicate of an
    // open one. The run must end both open revisions, skip the rest and throw nothing.
    handler->Execute(rows({closed, open[0], bare, open[1], open[0], closed}));
    for (const QString &id : open) {
        // dwh() reads through the fixture's session, so a '1' here shows the run's own session
        // committed.
        EXPECT_EQ(dwh("avsluttet", id), QStringLiteral("1")) << id.toStdString();
        EXPECT_FALSE(end(id).isNull()) << "the end date is set";
    }
    // The closed one is still closed.
    EXPECT_EQ(dwh("avsluttet", closed), QStringLiteral("1"));
    EXPECT_EQ(end(closed), closedEnd) << "a closed revision keeps its end date";
}

// Services that count their clones; with `cancel`, the logon question for
// a new session is cancelled.
class CountedClones : public TKAVDOADBServices
{
public:
    // Passes Registration::Defer to the base and keeps whether Clone should be cancelled.
    CountedClones(PgSession *Session, bool cancel)
        : TKAVDOADBServices(Session, false, Registration::Defer), m_cancel(cancel)
    {}
    // Counts every call, including one that is then cancelled, and otherwise clones as the base
    // class does.
    std::shared_ptr<IKavDBServices> Clone() override
    {
        // Counted before the throw, so a cancelled logon still shows as one call.
        ++clones;
        // Stands in for a user who cancels the logon question.
        if (m_cancel)
            throw EKavAbort();
        return TKAVDOADBServices::Clone();
    }
    // Public, so that tests can read how many sessions a handler asked for.
    int clones = 0;

private:
    bool m_cancel;
};

// Each run logs on a session of its own and lets it go when it ends, so an
// idle window holds none for its operations; a cancelled logon passes its
// abort on unchanged (no "Fikk ikke redigert objektene.").
TEST_F(MorlendOps, EachRunHasASessionOfItsOwnThatGoesWhenItEndsAndACancelledLogonStaysAnAbort)
{
    // Services whose Clone always throws EKavAbort.
    auto cancelling = std::make_shared<CountedClones>(session.get(), true);
    auto handler = KavCreateAvsluttMagasinRevisjonOperasjon(cancelling);
    // Binding the handler to services calls Clone no times.
    EXPECT_EQ(cancelling->clones, 0) << "binding makes no session";
    try {
        // The run needs its own session and fails when the logon is cancelled.
        handler->Execute(rows(openRevisions(1)));
        ADD_FAILURE() << "ran without a session";
    } catch (const EKavAbort &e) {
        // The message equals a fresh EKavAbort's, so the abort was passed on without being wrapped
        // in an error text.
        EXPECT_EQ(e.message(), EKavAbort().message());
    }
    // Exactly one attempt: the run does not ask again after a cancel.
    EXPECT_EQ(cancelling->clones, 1);

    // The user's backends, once those that are ending (a session let go
    // here, or by an earlier test) have gone: the count asked until it is
    // one, or for 20 seconds.
    const auto backends = [&] {
        // The last count read is returned even when time runs out, so a failed assertion shows the
        // real count.
        QString count;
        // Polls every 20 ms for up to 20 seconds, because a backend that was let go may take a
        // moment to leave pg_stat_activity.
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(20)) {
            count = db->scalar(QStringLiteral("select count(*) from pg_stat_activity where "
                                              "datname = current_database() and usename = '%1'")
                                   .arg(demo::kBruker));
            // One backend is the fixture's own session; any more would be a session still held.
            if (count == QLatin1String("1"))
                break;
        }
        return count;
    };
    // Checks the baseline before the runs: no session left over from an earlier test or from the
    // cancelled run.
    ASSERT_EQ(backends(), QStringLiteral("1"));
    auto counted = std::make_shared<CountedClones>(session.get(), false);
    auto own = KavCreateAvsluttMagasinRevisjonOperasjon(counted);
    // The cast reaches OwnServices, which the operation interface does not offer.
    auto *base = dynamic_cast<TKavMorlendOperasjonBase *>(own.get());
    // Ended in the first run and checked after the loop.
    const QString id = openRevisions(1).value(0);
    // Two runs, the second with no rows, show that each run logs on anew, even when it has nothing
    // to do.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        own->Execute(rows(run == 1 ? QStringList{id} : QStringList{}));
        // One clone per run, so no session is kept from one run to the next.
        EXPECT_EQ(counted->clones, run);
        // The run's own services are dropped when it ends.
        EXPECT_EQ(base->OwnServices(), nullptr);
        // Back to the fixture's single backend: the run's session was disconnected, not merely
        // left idle.
        EXPECT_EQ(backends(), QStringLiteral("1")) << "the run's session is still there";
    }
    // Read through the fixture's session, so the first run's change was committed.
    EXPECT_EQ(dwh("avsluttet", id), QStringLiteral("1")) << "the run committed";
}

// The window's services are held only weakly: once the window has let go of
// them they are gone, and a handler with no window left says so.
TEST_F(MorlendOps, AHandlerKeepsNoWindowsSessionAlive)
{
    // A clone stands in for the window's services, so that only this test holds them.
    IKavDBServicesPtr window = services->Clone();
    // Watches whether anything else keeps the services alive.
    const std::weak_ptr<IKavDBServices> watched = window;
    // The handler is bound while the window still exists.
    auto handler = KavCreateAvsluttMagasinRevisjonOperasjon(window);
    window.reset();
    // Expired right after the reset, so the handler holds the services only weakly.
    EXPECT_TRUE(watched.expired());
    try {
        // With the window's services gone, the run has nothing to clone.
        handler->Execute(rows(openRevisions(1)));
        ADD_FAILURE() << "ran without a window";
    } catch (const EKavError &e) {
        // The error names the search window ("Søkevinduet") instead of failing in some other way.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Søkevinduet")))
            << e.message().toStdString();
    }
}

// A failure midway commits nothing, and another session's unsaved edits on
// one of the objects refuse the whole run at once, naming it; those edits stay.
TEST_F(MorlendOps, EndingRevisionsIsAllOrNothingAgainstUnsavedEdits)
{
    // Three objects; the middle one gets unsaved edits from another session.
    const QStringList open = openRevisions(3);
    ASSERT_EQ(open.size(), 3);
    // The second object has unsaved edits in a viewer's session.
    auto viewer = connectedSession(*db, demo::kBruker);
    // The viewer's own package, so its edit stays on the viewer's uncommitted session.
    TKavMuseumPackage viewerPackage;
    viewerPackage.SetSession(viewer.get());
    // Adds a treatment to the classification event of open[1] without committing it.
    const qint64 term = viewerPackage
                            .LAG_ATTRIBUTT_I_HENDELSE(dwh("klass_hid", open[1]).toLongLong(),
                                                      "behandling", "Prøvebehandling")
                            .toLongLong();
    // A positive attribute id shows the edit was made.
    ASSERT_GT(term, 0);

    auto handler = KavCreateAvsluttMagasinRevisjonOperasjon(services);
    // Stays empty if nothing is thrown, which makes the checks below fail.
    QString message;
    try {
        handler->Execute(rows(open));
    } catch (const EKavError &e) {
        message = e.message();
    }
    // The handler's own prefix comes before the server's reason.
    EXPECT_TRUE(message.startsWith("Fikk ikke redigert objektene. ")) << message.toStdString();
    // The reason says the object is being edited.
    EXPECT_TRUE(message.contains("under redigering")) << message.toStdString();
    // Even open[0], listed before the locked object, was not ended: the run commits nothing when
    // any object is refused.
    for (const QString &id : open)
        EXPECT_EQ(dwh("avsluttet", id), QStringLiteral("0")) << "nothing committed";
    // The viewer's edit is still there, and it can save it.
    viewer->commit();
    // The viewer's commit went through with its value intact, so the refused run left the edit
    // alone.
    EXPECT_EQ(one(*session, SqlStatement("select attributtverdi from kav_museum.attributter "
                                         "where attributtid = :a")
                                .bind("a", term))
                  .toString(),
              QStringLiteral("Prøvebehandling"));
    // Ends the read so that the next run's result is seen fresh.
    session->rollback();
    // Run again, it ends all three.
    handler->Execute(rows(open));
    // With the edits saved, the same handler runs again and ends all three.
    for (const QString &id : open)
        EXPECT_EQ(dwh("avsluttet", id), QStringLiteral("1"));
}

TEST_F(MorlendOps, EndRevisionAcceptsOnlyAClassificationEvent)
{
    // The first open revision.
    const QString id = openRevisions(1).value(0);
    // The object's identifier-assignment event, which is not a classification event.
    const qint64 ident = TKavMuseumPackage::IdOrNone(
        package.DWH_FINNHENDELSE_FOR_OBJEKT(id, "IDENTIFIERASSIGNMENT"));
    // The object has such an event to test with.
    ASSERT_GT(ident, 0);
    // An identifier event, 0 and the object's own id are all refused as events to end.
    for (const QVariant &hid : {QVariant(ident), QVariant(qint64(0)), QVariant(id.toLongLong())}) {
        SCOPED_TRACE(hid.toString().toStdString());
        // Each call fails on the server with a DatabaseError.
        EXPECT_THROW(package.AVSLUTTHENDELSEORNOT(hid, true), DatabaseError);
        // A failed statement leaves a PostgreSQL transaction unusable until it is rolled back, so
        // each case is rolled back before the next.
        session->rollback();
    }
    // A reader may not end anything.
    auto reader = connectedSession(*db, demo::kLesar);
    // The reader calls the same routine through its own session.
    TKavMuseumPackage readerPackage;
    readerPackage.SetSession(reader.get());
    // A real classification event, so only the reader's rights can cause the refusal.
    const qint64 klass = dwh("klass_hid", id).toLongLong();
    try {
        // The event is valid; only the reader's lack of rights stands in the way.
        readerPackage.AVSLUTTHENDELSEORNOT(klass, true);
        ADD_FAILURE() << "a reader ended a revision";
    } catch (const DatabaseError &e) {
        // 42501 is PostgreSQL's SQLSTATE for insufficient privilege, so the refusal comes from the
        // reader's rights and not from the event.
        EXPECT_EQ(e.sqlState(), QStringLiteral("42501"));
    }
}

// The number edit's routines in the order the dialog calls them: a changed
// sub-number unlinks the old number and links a new one; two sub-numbers
// swapped in one run save.
TEST_F(MorlendOps, NumberEditRoutines)
{
    // The first open revision.
    const QString id = openRevisions(1).value(0);
    // The object's current museum number, used for both new numbers below.
    const QString nr = dwh("museumsnr", id);
    // A new identifier-assignment event for the object.
    const qint64 hid = package.LAG_IDENTIFIERASSIGM_HENDELSE(id).toLongLong();
    ASSERT_GT(hid, 0);
    // The new event holds the current numbers.
    const QVariant first =
        one(*session, SqlStatement("select r.til_id from kav_museum.relasjon r where r.fra_id = "
                                   ":h and r.typerelasjon = 'har museumsnummer'")
                          .bind("h", hid));
    // The new event is linked to at least one current museum number.
    ASSERT_FALSE(first.isNull());
    // A number of only spaces is refused by the server.
    EXPECT_THROW(package.LAG_MUSEUMSNUMMER("   ", "1"), DatabaseError);
    // This rollback also removes the event made above.
    session->rollback();
    // (the rollback took the event: start again)
    const qint64 hid2 = package.LAG_IDENTIFIERASSIGM_HENDELSE(id).toLongLong();
    // The number the new event holds now, which the edit replaces.
    const qint64 old = one(*session, SqlStatement("select r.til_id from kav_museum.relasjon r "
                                                  "where r.fra_id = :h and r.typerelasjon = "
                                                  "'har museumsnummer'")
                                         .bind("h", hid2))
                           .toLongLong();
    package.FJERN_RELASJON(hid2, old, "har museumsnummer");
    // The same number with sub-number "B", made before "A", so that the two sub-numbers are linked
    // in swapped order.
    const qint64 a = package.LAG_MUSEUMSNUMMER(nr, "B").toLongLong();
    // The second new number, with sub-number "A".
    const qint64 b = package.LAG_MUSEUMSNUMMER(nr, "A").toLongLong();
    package.HARMUSEUMSNR_RELASJON(hid2, a);
    package.HARMUSEUMSNR_RELASJON(hid2, b);
    package.HARMUSEUMSNR_RELASJON(hid2, b); // once only
    package.FINN_APPID_TIL_HID(hid2);
    package.AVSLUTT_HENDELSE(hid2);
    package.OPPDATER_DWH_MNR(id, QString::number(hid2));
    // The whole sequence is committed at once, as the dialog's save does.
    session->commit();
    // Both new numbers share the old number, so the warehouse still shows it.
    EXPECT_EQ(dwh("museumsnr", id), nr);
    // Two links, not three: linking b a second time added none.
    EXPECT_EQ(one(*session, SqlStatement("select count(*) from kav_museum.relasjon where fra_id = "
                                         ":h and typerelasjon = 'har museumsnummer'")
                                .bind("h", hid2))
                  .toInt(),
              2);
    // AVSLUTT_HENDELSE marked the event as ended.
    EXPECT_EQ(
        one(*session, SqlStatement("select avsluttet from kav_museum.hendelser where hid = :h")
                          .bind("h", hid2))
            .toString(),
        QStringLiteral("1"));
    // Ends the read.
    session->rollback();

    // Refusals: an event without numbers, the same number twice, texts that
    // are no ids, an event of another object.
    const qint64 hid3 = package.LAG_IDENTIFIERASSIGM_HENDELSE(id).toLongLong();
    // Every museum-number link of the new event, removed below so that the event holds none.
    const PgResult links = session->execute(SqlStatement("select til_id from kav_museum.relasjon "
                                                         "where fra_id = :h and typerelasjon = "
                                                         "'har museumsnummer'")
                                                .bind("h", hid3));
    // Each link is removed by its til_id.
    for (int i = 0; i < links.rowCount(); ++i)
        package.FJERN_RELASJON(hid3, links.value(i, 0), "har museumsnummer");
    // An event with no museum numbers is refused when its appellation is looked up.
    EXPECT_THROW(package.FINN_APPID_TIL_HID(hid3), DatabaseError);
    session->rollback();
    // "1;2" is not an event id and is refused before it can be used.
    EXPECT_THROW(package.OPPDATER_DWH_MNR(id, "1;2"), DatabaseError);
    session->rollback();
    // openRevisions(2) is ordered by id, so value(0) is the object above and value(1) another one.
    // The event hid2 belongs to the first object, and using it on the second is refused.
    EXPECT_THROW(package.OPPDATER_DWH_MNR(openRevisions(2).value(1), QString::number(hid2)),
                 DatabaseError);
    // Each refusal above is followed by a rollback, so the session can be used again.
    session->rollback();
}

TEST_F(MorlendOps, NewIdentifierRefusedOnAnObjectWithUnsavedEdits)
{
    // The first open revision.
    const QString id = openRevisions(1).value(0);
    // A second session of the same demo user, acting as a viewer.
    auto viewer = connectedSession(*db, demo::kBruker);
    TKavMuseumPackage viewerPackage;
    viewerPackage.SetSession(viewer.get());
    // An uncommitted warehouse refresh by the viewer holds the object as being edited.
    viewerPackage.OPPDATER_DWH(id, QVariant(), "x");
    QString message;
    try {
        package.LAG_IDENTIFIERASSIGM_HENDELSE(id);
    } catch (const DatabaseError &e) {
        // The server's own text, without the client's prefix.
        message = e.serverMessage();
    }
    EXPECT_TRUE(message.contains("under redigering")) << message.toStdString();
    // The object is named by its museum number.
    EXPECT_TRUE(message.contains(dwh("museumsnr", id))) << "names the object";
    // Drops the viewer's edit so that nothing stays held after the test.
    viewer->rollback();
}

// ---------------------------------------------------------------------------
// Merge and split.

TEST_F(MorlendOps, MergeRefusesBadTextsBeforeChangingAnything)
{
    // Two open revisions, whose ids are used as sources.
    const QStringList ids = openRevisions(2);
    // A classification event id, which is not an object. It tests a source that names no object.
    const QString hid = dwh("klass_hid", ids[0]);
    struct Case
    {
        QString sources;
        QString numbers;
        QString message;
    };
    // Sources must end with '#', and an empty list names no objects. The numbers text must hold at
    // least one pair, end with '#' and give each number a sub-number field. A blank number is
    // refused. A 51-character number and a 21-character sub-number are both refused with "lengre
    // enn 50". An event id or 99 as a source is answered with "ingen gjenstand".
    const QList<Case> cases = {
        {"", "MO-9#1#", "Ingen gjenstander"},
        {ids[0], "MO-9#1#", "Ugyldig liste"},
        {ids[0] + "#x#", "MO-9#1#", "Ugyldig liste"},
        {ids[0] + "#", "", "Ingen nye museumsnumre"},
        {ids[0] + "#", "#", "Ingen nye museumsnumre"},
        {ids[0] + "#", "MO-9#1", "slutte med"},
        {ids[0] + "#", "MO-9#", "undernummer"},
        {ids[0] + "#", "  #1#", "blankt"},
        {ids[0] + "#", QString(51, 'x') + "##", "lengre enn 50"},
        {ids[0] + "#", "MO-9#" + QString(21, '1') + "#", "lengre enn 50"},
        {ids[0] + "#" + hid + "#", "MO-9#1#", "ingen gjenstand"},
        {"99#", "MO-9#1#", "ingen gjenstand"},
    };
    // The object count before any case, compared after all of them.
    const QVariant before = one(*session, "select count(*) from kav_museum.object");
    // Each case is tried on its own and rolled back.
    for (const Case &c : cases) {
        SCOPED_TRACE((c.sources + " | " + c.numbers).toStdString());
        QString message;
        try {
            // The out-argument for new ids; no case should fill it.
            QVariant created;
            package.SLAA_SAMMEN_OBJEKTER(c.sources, c.numbers, created);
        } catch (const DatabaseError &e) {
            // The server's own text, without the client's prefix.
            message = e.serverMessage();
        }
        // If nothing was thrown, the message stays empty and this fails.
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
        // Clears the failed transaction before the next case.
        session->rollback();
    }
    // An unchanged count shows that no refused call made an object.
    EXPECT_EQ(one(*session, "select count(*) from kav_museum.object"), before);
}

TEST_F(MorlendOps, MergeAndSplitCarryTheSourcesOver)
{
    // The two sources of the merge.
    const QStringList ids = openRevisions(2);
    // Photos and literature of the sources.
    const auto count = [&](const QString &table, const QString &ids) {
        // Counts one table's rows for any of the ids, which are bound as an array literal from
        // KavIdArrayText.
        return one(*session, SqlStatement("select count(*) from kav_museum." + table +
                                          " where objectid = any(cast(:ids as bigint[]))")
                                 .bind("ids", ids))
            .toInt();
    };
    // "{id1,id2}", the form the count's :ids parameter takes.
    const QString both = KavIdArrayText(ids);
    // Photos of both sources together, which the merged object should hold.
    const int photos = count("foto", both);
    // Literature of both sources together.
    const int literature = count("objekt_litteratur", both);
    // The second source's storage path, read before the merge.
    const QString place = dwh("mag_plassering", ids[1]);
    // Named by the refusal later, after this object has been merged.
    const QString firstNumber = dwh("museumsnr", ids[0]);

    // Merge the two into one.
    QVariant created;
    package.SLAA_SAMMEN_OBJEKTER(KavMergeSourcesText(ids), "MO-900#1#", created);
    // One pair of numbers gives one new object.
    const QStringList merged = KavSplitCreatedIDs(created.toString());
    ASSERT_EQ(merged.size(), 1);
    // Committed, so the sources are ended for the checks and the refusals below.
    session->commit();
    // The pair "MO-900#1#" became the object's number and sub-number.
    EXPECT_EQ(dwh("museumsnr", merged[0]), QStringLiteral("MO-900"));
    EXPECT_EQ(dwh("unr", merged[0]), QStringLiteral("1"));
    // Every photo of the sources now belongs to the merged object.
    EXPECT_EQ(count("foto", KavIdArrayText(merged)), photos);
    EXPECT_EQ(count("objekt_litteratur", KavIdArrayText(merged)), literature);
    // The merged object has a warehouse row with a term and a place.
    EXPECT_FALSE(dwh("gjenstandsterm", merged[0]).isEmpty());
    EXPECT_FALSE(dwh("mag_plassering", merged[0]).isEmpty());
    Q_UNUSED(place);
    // dwh() gives empty text when the object has no warehouse row, as the merged sources no longer
    // do.
    for (const QString &id : ids)
        EXPECT_TRUE(dwh("objectid", id).isEmpty()) << "the source left the warehouse";

    // An ended source is refused; the new object splits into three.
    QString message;
    // Merging a source that the committed merge ended again must be refused.
    try {
        package.SLAA_SAMMEN_OBJEKTER(ids[0] + "#", "MO-901##", created);
    } catch (const DatabaseError &e) {
        message = e.serverMessage();
    }
    // The refusal says the object is already merged.
    EXPECT_TRUE(message.contains("allerede")) << message.toStdString();
    EXPECT_TRUE(message.contains(firstNumber))
        << "named by its museum number: " << message.toStdString();
    // The message names the object by its museum number and does not show its id.
    EXPECT_FALSE(message.contains(ids[0])) << message.toStdString();
    session->rollback();
    package.SLAA_SAMMEN_OBJEKTER(merged[0] + "#", "MO-901#a#MO-901#b#MO-902##", created);
    // "MO-901#a#MO-901#b#MO-902##" holds three pairs: (MO-901, a), (MO-901, b) and (MO-902,
    // blank). Each pair becomes one new object, in that order.
    const QStringList split = KavSplitCreatedIDs(created.toString());
    ASSERT_EQ(split.size(), 3);
    // Committed, so the new objects' warehouse rows can be read.
    session->commit();
    // The second object got the second pair's sub-number.
    EXPECT_EQ(dwh("unr", split[1]), QStringLiteral("b"));
    // A blank sub-number is read back as empty text.
    EXPECT_EQ(dwh("unr", split[2]), QString());
    // Every part of the split gets all the photos the merged object had.
    for (const QString &id : split)
        EXPECT_EQ(count("foto", KavIdArrayText({id})), photos);
}

// A split into many parts: each new object, in the order answered, holds the
// number and sub-number of its pair in the list (blank sub-numbers too).
TEST_F(MorlendOps, ASplitIntoManyPartsGivesEachPartItsPair)
{
    // Enough parts that a reordering or a lost pair would show.
    constexpr int parts = 500;
    // The only source of the split.
    const QStringList ids = openRevisions(1);
    // Built as "number#sub#" pairs, the form SLAA_SAMMEN_OBJEKTER takes.
    QString numbers;
    // Part i gets number MO-920-i and sub-number i*37 mod 500, except when i is a multiple of 7,
    // where the sub-number is blank. For example, i=1 gives "MO-920-1#37#", i=7 gives
    // "MO-920-7##", and i=20 gives "MO-920-20#240#".
    for (int i = 1; i <= parts; ++i)
        numbers += QStringLiteral("MO-920-%1#%2#")
                       .arg(i)
                       .arg(i % 7 ? QString::number(i * 37 % parts) : QString());
    QVariant created;
    package.SLAA_SAMMEN_OBJEKTER(ids[0] + "#", numbers, created);
    // The new ids in the order the server answered.
    const QStringList split = KavSplitCreatedIDs(created.toString());
    // One object per pair.
    ASSERT_EQ(split.size(), parts);
    // Rebuilds the numbers text from the warehouse in answer order, using unnest with ordinality,
    // and turns a null sub-number into ''. Equality shows that every part holds its own pair, in
    // order.
    EXPECT_EQ(one(*session, SqlStatement("select string_agg(d.museumsnr || '#' || "
                                         "coalesce(d.unr, '') || '#', '' order by u.i) from "
                                         "unnest(cast(:ids as bigint[])) with ordinality u(id, i) "
                                         "join kav_museum.dwh_klassifikasjon_morlend d on "
                                         "d.objectid = u.id")
                                .bind("ids", KavIdArrayText(split)))
                  .toString(),
              numbers);
    // Leaves the 500 objects uncommitted.
    session->rollback();
}

// Two users merge overlapping sources at once: the second is refused at once,
// naming the object, and one set of new objects exists.
TEST_F(MorlendOps, OverlappingMergesOneWinsTheOtherIsRefusedAtOnce)
{
    // Three objects: ids[1] is shared by the two merges.
    const QStringList ids = openRevisions(3);
    // A different user's session acting as the second merger.
    auto other = connectedSession(*db, demo::kAdmin);
    TKavMuseumPackage otherPackage;
    otherPackage.SetSession(other.get());
    // The shared source's number, which the refusal should name.
    const QString name = dwh("museumsnr", ids[1]);
    QVariant created;
    package.SLAA_SAMMEN_OBJEKTER(ids[0] + "#" + ids[1] + "#", "MO-910##", created);
    // Stays empty if the second merge goes through, which makes the checks below fail.
    QString message;
    try {
        QVariant otherCreated;
        // The fixture's session holds ids[1] in an uncommitted merge, so this merge is refused
        // without waiting.
        otherPackage.SLAA_SAMMEN_OBJEKTER(ids[1] + "#" + ids[2] + "#", "MO-911##", otherCreated);
    } catch (const DatabaseError &e) {
        message = e.serverMessage();
    }
    // The shared source is reported as being edited.
    EXPECT_TRUE(message.contains("under redigering")) << message.toStdString();
    // The object is named by its museum number.
    EXPECT_TRUE(message.contains(name)) << message.toStdString();
    // Drops the refused merge, which leaves ids[2] untouched.
    other->rollback();
    session->commit();
    // Only the first merge's new number exists.
    EXPECT_EQ(one(*session, "select count(*) from kav_museum.appelations where museumsnr in "
                            "('MO-910', 'MO-911')")
                  .toInt(),
              1);
    // Ends the read.
    session->rollback();

    // A source with a viewer's unsaved edits: refused, and the edits stay.
    auto viewer = connectedSession(*db, demo::kBruker);
    // The viewer edits through its own package and session.
    TKavMuseumPackage viewerPackage;
    viewerPackage.SetSession(viewer.get());
    // An uncommitted treatment on ids[2]'s classification event. This object was left free when
    // the second merge was refused.
    const qint64 added = viewerPackage
                             .LAG_ATTRIBUTT_I_HENDELSE(dwh("klass_hid", ids[2]).toLongLong(),
                                                       "behandling", "Under arbeid")
                             .toLongLong();
    // A positive attribute id shows the edit was made.
    ASSERT_GT(added, 0);
    // Cleared, so that the earlier refusal's text cannot pass the check below.
    message.clear();
    try {
        QVariant refused;
        package.SLAA_SAMMEN_OBJEKTER(ids[2] + "#", "MO-912##", refused);
    } catch (const DatabaseError &e) {
        // The server's own text, without the client's prefix.
        message = e.serverMessage();
    }
    // The source is refused because it is being edited.
    EXPECT_TRUE(message.contains("under redigering")) << message.toStdString();
    // Clears the refused transaction.
    session->rollback();
    // The viewer's commit goes through, so the refused merge left its edit alone.
    viewer->commit();
    // ids[2] still has a warehouse row, so it was not ended.
    EXPECT_FALSE(dwh("objectid", ids[2]).isEmpty()) << "not ended";
}

} // namespace
