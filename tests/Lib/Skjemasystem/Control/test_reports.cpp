// Reports on the demo database: the catalogue of a table, stylesheets found
// once, the prepared statement, runs on a session of their own with the
// server's stylesheet, and what a broken report shows.

#include "Lib/Skjemasystem/Control/KAV_Reports_Imp.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/Lib/Skjemasystem/MetaDataTestSupport.h"

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Walks the list by index and compares names exactly, with QString equality, so letter case
// matters here. It returns null when no report has the name, so the caller must check before use.
IKavReportPtr reportNamed(const IKavReportsForObjectTypePtr &reports, const QString &name)
{
    for (int i = 0; i < reports->GetCount(); ++i)
        if (reports->GetReport(i)->GetName() == name)
            return reports->GetReport(i);
    return nullptr;
}

// Holds the report list of table 101 for one fixture, so that several runs in a test use the same
// catalogue entry. Only a reference to the fixture is kept, so the fixture must outlive this
// helper.
struct ReportRun
{
    explicit ReportRun(ControllerFixture &f) : fixture(f)
    {
        reports = f.model().GetReports()->GetReportsForObjectType(f.table(101));
    }
    // Looks the report up by name and runs it with its first format on the controller's database
    // services. The id strings become objects of table 101 through objectsOf.
    TKavReportResult run(const QString &name, const QStringList &ids)
    {
        const IKavReportPtr report = reportNamed(reports, name);
        EXPECT_TRUE(report) << name.toStdString();
        return KavRunReport(report, report->GetFormats()->GetFormat(0),
                            fixture.controller->GetDBServices(),
                            objectsOf(fixture.table(101), ids));
    }
    ControllerFixture &fixture;
    // Fetched once, in the constructor; the catalogue test shows that asking again returns this
    // same object.
    IKavReportsForObjectTypePtr reports;
};

// The second id is narrowed by unr = '1' as well; the storage report later expects this object to
// print as MO-10002/1.
QStringList twoObjects()
{
    return {TestDatabase::shared().scalar(
                "select objectid from kav_museum.view_morlend_magasinrevisjon "
                "where museumsnr = 'MO-10001'"),
            TestDatabase::shared().scalar(
                "select objectid from kav_museum.view_morlend_magasinrevisjon "
                "where museumsnr = 'MO-10002' and unr = '1'")};
}

} // namespace

// "Loaded once" is checked by pointer identity: asking for table 101 a second time must hand back
// the same list object. Table 111 has no reports and still yields a list, with count 0, rather
// than null.
TEST(Reports, TheCatalogueOfATableWithFormatsIsLoadedOnce)
{
    ControllerFixture f(TestDatabase::shared());
    const IKavReportsPtr catalogue = f.model().GetReports();
    const IKavReportsForObjectTypePtr reports = catalogue->GetReportsForObjectType(f.table(101));
    // EXPECT_EQ on the smart pointers compares addresses, so equal contents in a new object would
    // fail this check.
    EXPECT_EQ(catalogue->GetReportsForObjectType(f.table(101)), reports);
    EXPECT_EQ(reports->GetObjectType(), f.table(101));
    ASSERT_EQ(reports->GetCount(), 3);
    const IKavReportPtr list = reportNamed(reports, QStringLiteral("GJENSTANDSLISTE"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetTitle(), QStringLiteral("Gjenstandsliste"));
    ASSERT_EQ(list->GetFormats()->GetCount(), 1);
    EXPECT_EQ(list->GetFormats()->GetFormat(0)->GetName(), QStringLiteral("XHTML"));
    EXPECT_EQ(list->GetFormats()->GetFormat(0)->GetStylesheetName(), QStringLiteral("Identitet"));
    // The stored text still holds its [%ObjektIDListe%] placeholder; how it is substituted is
    // checked separately, through KavPrepareReportSQL.
    EXPECT_EQ(list->GetImplementation(),
              QStringLiteral("select kav_rapport.gjenstandsliste([%ObjektIDListe%])"));
    EXPECT_EQ(catalogue->GetReportsForObjectType(f.table(111))->GetCount(), 0);
    // The global accessor must return the same catalogue the model holds, not a second copy.
    EXPECT_EQ(KavGetReports(), catalogue);
}

// Four name lookups reach the database only twice. "liggende" and "Borte" are fetched; "LIGGENDE"
// and "borte" are answered from the cache. So the cache keys names without regard to case and also
// remembers names it did not find.
TEST(Reports, StylesheetsAreLookedUpOncePerNameWithoutRegardToCase)
{
    ControllerFixture f(TestDatabase::shared());
    // The cast is needed because Lookups exists only on the concrete cache class, not on the
    // interface that GetStylesheets returns.
    auto *cache =
        dynamic_cast<TKavReportStylesheets *>(f.model().GetReports()->GetStylesheets().get());
    ASSERT_TRUE(cache);
    const IKavReportStylesheetPtr landscape = cache->FindStylesheet(QStringLiteral("liggende"));
    ASSERT_TRUE(landscape);
    EXPECT_EQ(landscape->GetName(), QStringLiteral("liggende"));
    EXPECT_EQ(landscape->GetDisplayName(), QStringLiteral("Liggende liste"));
    EXPECT_EQ(landscape->GetURL(), QStringLiteral("kav-stylesheet:liggende"));
    EXPECT_TRUE(landscape->GetLandscape());
    EXPECT_EQ(cache->FindStylesheet(QStringLiteral("LIGGENDE")), landscape);
    EXPECT_EQ(cache->FindStylesheet(QStringLiteral("Borte")), nullptr);
    // A repeated miss must not cost another lookup, or the count below would be 3.
    EXPECT_EQ(cache->FindStylesheet(QStringLiteral("borte")), nullptr);
    // One hit plus one miss gives 2. The Gjenstandskort lookup comes after this check, so it is
    // not counted.
    EXPECT_EQ(cache->Lookups(), 2);
    EXPECT_FALSE(cache->FindStylesheet(QStringLiteral("Gjenstandskort"))->GetLandscape());
}

// Every letter case of [%ObjektIDListe%] becomes the bind name :ObjektIDListe. [%Resultatobjekt%]
// becomes :ResultatObjekt. [%ObjektTypeID%] becomes the type id passed in, here the literal 101.
// Text without placeholders passes through unchanged.
TEST(Reports, PlaceholdersAndTheIdArray)
{
    struct Case
    {
        const char *implementation;
        const char *prepared;
    };
    const Case cases[] = {
        {"select f([%ObjektIDListe%])", "select f(:ObjektIDListe)"},
        {"select f([%objektidliste%], [%OBJEKTIDLISTE%])",
         "select f(:ObjektIDListe, :ObjektIDListe)"},
        {"begin r([%Resultatobjekt%], [%ObjektTypeID%]); end;",
         "begin r(:ResultatObjekt, 101); end;"},
        {"select 1", "select 1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KavPrepareReportSQL(QString::fromUtf8(c.implementation), 101),
                  QString::fromUtf8(c.prepared));

    // The rules traced: an empty list gives {}. Each element is wrapped in double quotes. A quote
    // or backslash inside gets a backslash before it, so a"b becomes "a\"b". Commas and braces
    // stay as they are, inside the quotes.
    EXPECT_EQ(KavTextArrayLiteral({}), QStringLiteral("{}"));
    EXPECT_EQ(KavTextArrayLiteral({QStringLiteral("1"), QStringLiteral("22")}),
              QStringLiteral("{\"1\",\"22\"}"));
    EXPECT_EQ(KavTextArrayLiteral(
                  {QStringLiteral("a\"b"), QStringLiteral("c\\d"), QStringLiteral("e,f}")}),
              QStringLiteral("{\"a\\\"b\",\"c\\\\d\",\"e,f}\"}"));

    // The server reads the array back as the same texts.
    auto session = connectedSession(TestDatabase::shared(), QStringLiteral("kav_admin"));
    // Each element would break an array literal or SQL text built by hand. NULL is included
    // because, left unquoted, it would turn into a null element.
    const QStringList hostile = {QStringLiteral("a\"b"), QStringLiteral("c\\d"),
                                 QStringLiteral("e,f}"), QStringLiteral("NULL"),
                                 QStringLiteral("'); drop table x; --")};
    // WITH ORDINALITY plus ORDER BY n keeps the server's element order, so each row can be
    // compared with the input at the same index.
    const PgResult r = session->execute(
        SqlStatement(
            QStringLiteral(
                "select x from unnest(cast(:ids as text[])) with ordinality as u(x, n) order by n"))
            .bind(QStringLiteral("ids"), KavTextArrayLiteral(hostile)));
    ASSERT_EQ(r.rowCount(), hostile.size());
    for (int i = 0; i < hostile.size(); ++i)
        EXPECT_EQ(r.value(i, 0).toString(), hostile[i]);
}

// Runs the three demo reports over the same two objects and checks marks in each HTML result.
TEST(Reports, TheDemoReportsRunOnAClonedSession)
{
    ControllerFixture f(TestDatabase::shared());
    ReportRun runs(f);
    const QStringList ids = twoObjects();

    // The log counts statements from here on; it is used below to show that the identity
    // stylesheet never reaches the transform function.
    StatementLog log;
    const TKavReportResult list = runs.run(QStringLiteral("GJENSTANDSLISTE"), ids);
    EXPECT_TRUE(list.HTML.contains(QStringLiteral("<h1>Gjenstandsliste</h1>")));
    EXPECT_TRUE(list.HTML.contains(QStringLiteral("<td>MO-10001</td>")));
    EXPECT_TRUE(list.HTML.contains(QStringLiteral("<p>2 gjenstander</p>")));
    ASSERT_TRUE(list.Stylesheet);
    EXPECT_FALSE(list.Stylesheet->GetLandscape());
    EXPECT_EQ(log.countContaining(QStringLiteral("apply_stylesheet1")),
              0); // Identitet: never transformed

    // MAGASINLISTE's stylesheet is landscape, and its own CSS must appear in the output, which
    // shows the transform ran.
    const TKavReportResult storage = runs.run(QStringLiteral("MAGASINLISTE"), ids);
    EXPECT_TRUE(storage.HTML.contains(QStringLiteral("width:100%")))
        << storage.HTML.toStdString(); // the stylesheet's
    EXPECT_TRUE(storage.HTML.contains(QStringLiteral("MO-10002/1")));
    ASSERT_TRUE(storage.Stylesheet);
    EXPECT_TRUE(storage.Stylesheet->GetLandscape());

    const TKavReportResult card = runs.run(QStringLiteral("GJENSTANDSKORT"), ids);
    // The card report writes one h2 per object: two ids give two cards, split by a page break.
    EXPECT_EQ(card.HTML.count(QStringLiteral("<h2>")), 2);
    EXPECT_TRUE(card.HTML.contains(QStringLiteral("page-break-before: always")));
    EXPECT_TRUE(card.HTML.contains(QStringLiteral("MO-10001 veske")));

    // Ids that are no numbers match nothing and break nothing.
    const TKavReportResult none = runs.run(QStringLiteral("GJENSTANDSLISTE"),
                                           {QStringLiteral("x'); --"), QStringLiteral("{\"}")});
    // Zero objects means both strings reached the report only as array elements that matched no
    // objectid.
    EXPECT_TRUE(none.HTML.contains(QStringLiteral("<p>0 gjenstander</p>")));
    // An empty id list still gives a page, carrying the card report's own notice.
    EXPECT_TRUE(runs.run(QStringLiteral("GJENSTANDSKORT"), {})
                    .HTML.contains(QStringLiteral("Ingen gjenstander valgt.")));

    // Nothing ran on the main session but the stylesheets.
    EXPECT_FALSE(f.session->inTransaction());
}

// Both "xhtml" and "XHTML" are accepted, so the format name is compared without regard to case.
// PDF is refused before the report's SQL is sent, which the log shows by having no gjenstandsliste
// statement.
TEST(Reports, AFormatOtherThanXhtmlIsRefusedBeforeAnythingRuns)
{
    ControllerFixture f(TestDatabase::shared());
    const IKavReportPtr report =
        reportNamed(f.model().GetReports()->GetReportsForObjectType(f.table(101)),
                    QStringLiteral("GJENSTANDSLISTE"));
    for (const char *name : {"xhtml", "XHTML"}) {
        // A format built by hand with the identity stylesheet, so that only the format name
        // differs between the two runs.
        auto format = std::make_shared<TKavReportFormat>(QString::fromUtf8(name),
                                                         QStringLiteral("Identitet"));
        EXPECT_NO_THROW(KavRunReport(report, format, f.controller->GetDBServices(),
                                     objectsOf(f.table(101), {})));
    }
    auto pdf = std::make_shared<TKavReportFormat>(QStringLiteral("PDF"), QString());
    StatementLog log;
    try {
        KavRunReport(report, pdf, f.controller->GetDBServices(), objectsOf(f.table(101), {}));
        // Reaching this line means KavRunReport returned instead of refusing the format.
        FAIL();
    } catch (const EKavError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Rapportsystemet er ikke ferdig")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("formatet: PDF er ennå ikke støttet")));
    }
    EXPECT_EQ(log.countContaining(QStringLiteral("gjenstandsliste")), 0);
}

// Uses a private TestDatabase, because the test adds its own stylesheets and reports to the meta
// tables. Each new report has a single fault of its own.
TEST(Reports, BrokenReportsShowTheServersMessageAndLeaveTheSessionUsable)
{
    TestDatabase db;
    // Ødelagt holds XSLT whose XPath call is never closed, and UtenInnhold has NULL content; each
    // one fails only when a report uses it.
    db.exec("insert into kav_metadata.rapport__stylesheet (navn, display_navn, url, landskap, "
            "innhold) values "
            "('Ødelagt', 'Ødelagt', 'kav-stylesheet:odelagt', '0', "
            "'<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\"><xsl:value-of "
            "select=\"foo(\"/></xsl:template></xsl:stylesheet>'), "
            "('UtenInnhold', 'Uten innhold', 'kav-stylesheet:tom', '0', NULL)");
    // STILFEIL pairs a real report with the broken stylesheet. BLOKKFEIL fails on the server.
    // UGYLDIG returns markup that is never closed. SKRIVER inserts a row and returns the number of
    // rows it inserted.
    db.exec(
        "insert into kav_metadata.rapport__rapport (rapportnavn, tittel, implementasjon) values "
        "('STILFEIL', 'Stilfeil', 'select kav_rapport.gjenstandskort([%ObjektIDListe%])'), "
        "('BLOKKFEIL', 'Blokkfeil', 'select 1/0'), "
        "('UGYLDIG', 'Ugyldig', 'select ''<html><body><p>uavsluttet</body></html>'''), "
        "('UKJENT', 'Ukjent stilark', 'select ''<html/>'''), "
        "('TOMT', 'Tomt stilark', 'select ''<html/>'''), "
        "('SKRIVER', 'Skriver', 'with i as (insert into kav_museum.kommentar_tag (navn) values "
        "(''RAPPORT'') "
        "returning 1) select ''<html><body>'' || count(*) || ''</body></html>'' from i')");
    // Links every new report to table 101, so the catalogue of that table lists them.
    db.exec("insert into kav_metadata.rapport__rapport_objekttype (rapportnavn, tabell_id) select "
            "rapportnavn, 101 "
            "from kav_metadata.rapport__rapport where rapportnavn in ('STILFEIL', 'BLOKKFEIL', "
            "'UGYLDIG', 'UKJENT', "
            "'TOMT', 'SKRIVER')");
    // Each new report gets the XHTML format and a stylesheet name; UGYLDIG gets none at all.
    db.exec("insert into kav_metadata.rapport__rapport_med_format (rapportnavn, formatnavn, "
            "stylesheetnavn) values "
            "('STILFEIL', 'XHTML', 'Ødelagt'), ('BLOKKFEIL', 'XHTML', 'Identitet'), ('UGYLDIG', "
            "'XHTML', NULL), "
            "('UKJENT', 'XHTML', 'Identitet'), ('TOMT', 'XHTML', 'UtenInnhold'), ('SKRIVER', "
            "'XHTML', 'Identitet')");
    // The fixture is made only after the meta rows exist, so the model it loads can see the new
    // reports.
    ControllerFixture f(db);
    ReportRun runs(f);
    // Pending work on the main session must survive a failing report.
    f.controller->GetDBServices()->ExecSQL(
        QStringLiteral("insert into kav_museum.kommentar_tag (navn) values ('VENTER')"));

    struct Case
    {
        const char *report;
        const char *message;
    };
    // Each case pairs a report with a part of the message its DatabaseError must carry. Server
    // text such as "division by zero" must come through unchanged.
    const Case cases[] = {
        {"STILFEIL", "failed to apply stylesheet"},
        {"BLOKKFEIL", "division by zero"},
        {"UGYLDIG", "Rapportresultatet er ikke et velformet XHTML-dokument"},
        {"TOMT", "Fant ikke stilarket med adressen kav-stylesheet:tom"},
    };
    for (const Case &c : cases) {
        try {
            runs.run(QString::fromUtf8(c.report), twoObjects());
            ADD_FAILURE() << c.report;
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
                << c.report << ": " << e.message().toStdString();
        }
        // After each failure the main connection must still answer; a failing report must not
        // leave it unusable.
        EXPECT_TRUE(f.controller->GetDBServices()->CheckConnection()) << c.report;
    }
    // The VENTER row was inserted before the loop and never committed. It is still visible here,
    // so none of the failing runs rolled back the main session's open work.
    EXPECT_EQ(
        f.controller->GetDBServices()->SelectInteger(
            QStringLiteral("select count(*) from kav_museum.kommentar_tag where navn = 'VENTER'"),
            -1),
        1);

    // A report session keeps nothing: its writes are rolled back.
    EXPECT_TRUE(
        runs.run(QStringLiteral("SKRIVER"), {}).HTML.contains(QStringLiteral("<body>1</body>")));
    // The SKRIVER run saw its own insert (body 1), yet the database holds no such row afterwards,
    // so the report's session was rolled back.
    EXPECT_EQ(db.scalar("select count(*) from kav_museum.kommentar_tag where navn = 'RAPPORT'"),
              "0");

    // A stylesheet name the database lacks.
    try {
        // Called directly with a name that has no row, it raises an EKavError with a fixed
        // message, not a DatabaseError.
        KavApplyReportStylesheet(QStringLiteral("<a/>"), QStringLiteral("Borte"));
        FAIL();
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Intern feil, fant ikke stylesheet for denne rapporten: Borte"));
    }
    // "IDENTITET" finds the row stored as Identitet. The input comes back unchanged, its non-ASCII
    // text included.
    EXPECT_EQ(KavApplyReportStylesheet(QStringLiteral("<a>rå</a>"), QStringLiteral("IDENTITET")),
              QStringLiteral("<a>rå</a>"));
}

TEST(Reports, AMissingImplementationIsAClearErrorAndIsReadAgain)
{
    TestDatabase db;
    // The change is made on a private database copy, so the shared demo database keeps its text.
    db.exec("update kav_metadata.rapport__rapport set implementasjon = NULL where rapportnavn = "
            "'GJENSTANDSLISTE'");
    ControllerFixture f(db);
    ReportRun runs(f);
    const IKavReportPtr report = reportNamed(runs.reports, QStringLiteral("GJENSTANDSLISTE"));
    try {
        // Reading the implementation, not running the report, is what raises the error naming the
        // report.
        report->GetImplementation();
        FAIL();
    } catch (const EKavError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Rapporten GJENSTANDSLISTE har ingen implementasjon i databasen."));
    }

    // A read that fails is not kept: once the server answers, the text comes.
    const IKavReportPtr storage = reportNamed(runs.reports, QStringLiteral("MAGASINLISTE"));
    // Taking select away from the kav_les role makes the read fail. After select is granted back,
    // the same report object returns the text, so the failed read left no empty value behind.
    db.exec("revoke select on kav_metadata.rapport__rapport from kav_les");
    EXPECT_THROW(storage->GetImplementation(), DatabaseError);
    db.exec("grant select on kav_metadata.rapport__rapport to kav_les");
    EXPECT_EQ(storage->GetImplementation(),
              QStringLiteral("select kav_rapport.magasinliste([%ObjektIDListe%])"));
}

TEST(Reports, ResultsGoToTheInstalledViewerWithTheStylesheetsOrientation)
{
    // With no viewer installed, showing a result is an internal error.
    KavSetReportViewer(nullptr);
    EXPECT_THROW(KavShowReportResult(TKavReportResult{QStringLiteral("<html/>"), nullptr}),
                 EKavInternalError);

    QString shown;
    // Starts at true, so the later has_value check shows that the call set it to empty.
    std::optional<bool> orientation = true;
    // Starts at 0, so 0.5 can only have come from the call.
    double margin = 0;
    KavSetReportViewer([&](const QString &html, std::optional<bool> landscape, double top) {
        shown = html;
        orientation = landscape;
        margin = top;
    });
    // A result with no stylesheet passes no orientation, and the top margin is 0.5.
    KavShowReportResult(TKavReportResult{QStringLiteral("<html/>"), nullptr});
    EXPECT_EQ(shown, QStringLiteral("<html/>"));
    EXPECT_FALSE(orientation.has_value());
    EXPECT_EQ(margin, 0.5);
    // A stylesheet built with landscape true gives true as the orientation.
    KavShowReportResult(TKavReportResult{
        QStringLiteral("<p/>"),
        std::make_shared<TKavReportStylesheet>(QStringLiteral("L"), QString(), QString(), true)});
    ASSERT_TRUE(orientation.has_value());
    EXPECT_TRUE(*orientation);
    // The viewer is global. Clearing it keeps later code from calling this lambda, whose captured
    // locals end with the test.
    KavSetReportViewer(nullptr);
}
