// The requests of the HTML object view against the real server: the demo's
// pages and pictures, the internal addresses it refuses, pictures read in
// slices, HTTP pictures from a loopback server, and that viewing leaves the
// session without a transaction.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/PgError.h"
#include "Platform/PgHooks.h"
#include "Platform/PgSession.h"
#include "Viewers/Felles/KAV_ObjectHTMLRequests.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSessions.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>

using namespace kav;
using namespace kav::test;

namespace {

// Table ids passed to KavObjectViewerUrl, which carries each one unchanged as the tabid item of
// the address.
constexpr int kEvent = 103;
constexpr int kPerson = 112;
constexpr int kPhoto = 113;

// Counters fed by countCalls through the statement trace sink and reset to zero in SetUp;
// readlobCalls counts picture slice reads and presentationCalls counts every statement traced from
// the HTML object view.
std::atomic<int> readlobCalls{0};
std::atomic<int> presentationCalls{0};

// Sorts traced statements by their origin text; a readlob statement also starts with the view's
// prefix, so it raises both counters.
void countCalls(const StatementTrace &Trace)
{
    if (Trace.origin == QLatin1String("TKavObjectViewHTML.readlob"))
        ++readlobCalls;
    if (Trace.origin.startsWith(QLatin1String("TKavObjectViewHTML.")))
        ++presentationCalls;
}

// Turns a page into its visible text, with entities decoded ("&amp;" reads "&"), so tests can
// match what a reader sees rather than the markup.
QString plain(const QString &HTML)
{
    QTextDocument doc;
    doc.setHtml(HTML);
    return doc.toPlainText();
}

// One database for the suite, with a few rows and routines of the tests' own:
// pictures of given sizes, a table the users may not read, and presentation
// routines that answer an empty page, raise, or echo their arguments.
class HTMLRequests : public ::testing::Test
{
protected:
    // Runs once for the suite. In test_lob each id equals its byte count, because repeat('ab', n)
    // decoded from hex gives n bytes of 0xab: id 9999 holds 9999 bytes, id 0 an empty value, and
    // id 1 a null. test_hemmeleg has its rights revoked from the listed roles. Of the three
    // routines, tom builds a page and then blanks it, feil raises, and ekko writes its arguments
    // back with '<' escaped.
    static void SetUpTestSuite()
    {
        db = new TestDatabase;
        db->exec(QStringLiteral(
            "create table kav_museum.test_lob (id integer primary key, data bytea);"
            "insert into kav_museum.test_lob select n, decode(repeat('ab', n), 'hex') "
            "  from unnest(array[0, 9999, 10000, 20000, 25000]) n;"
            "insert into kav_museum.test_lob values (1, null);"
            "grant select on kav_museum.test_lob to kav_les;"
            "create table kav_museum.test_hemmeleg (id integer primary key, data bytea);"
            "insert into kav_museum.test_hemmeleg values (1, 'hemmeleg'::bytea);"
            "revoke all on kav_museum.test_hemmeleg from kav_les, kav_skriv, kav_bruker, "
            "  kav_lesar;"
            "create function kav_museum.kav_objectpresentation__tom() returns integer "
            "language plpgsql as $$ begin "
            "  perform kav_museum.kav_objectpresentation__ashtml('X', '1', 'KAVQT'); "
            "  update pg_temp.kav_objectpresentation_side set side = ''; return 0; end $$;"
            "create function kav_museum.kav_objectpresentation__feil() returns integer "
            "language plpgsql as $$ begin raise exception 'Presentasjonen feilet'; end $$;"
            "create function kav_museum.kav_objectpresentation__ekko(a text, b bigint, "
            "  c numeric) returns integer language plpgsql as $$ begin "
            "  perform kav_museum.kav_objectpresentation__ashtml('X', '1', 'KAVQT'); "
            "  update pg_temp.kav_objectpresentation_side set side = "
            "    '<p>' || replace(a, '<', '&lt;') || '|' || b || '|' || c || '</p>'; "
            "  return 1; end $$;"
            "grant execute on function kav_museum.kav_objectpresentation__tom(), "
            "  kav_museum.kav_objectpresentation__feil(), "
            "  kav_museum.kav_objectpresentation__ekko(text, bigint, numeric) to kav_les;"));
        // The shared controller is built after the tables and routines exist and is used by every
        // test for its metadata.
        f = new ControllerFixture(*db, -1, true, QStringLiteral("kav_bruker"));
    }
    // Frees the shared objects in the reverse order of their creation: the controller before the
    // database it was built on.
    static void TearDownTestSuite()
    {
        delete f;
        f = nullptr;
        delete db;
        db = nullptr;
    }
    // Each test gets its own kav_bruker session. The transaction checks in the tests look at this
    // session, because the requests object reads through it.
    void SetUp() override
    {
        session = connectedSession(*db, QStringLiteral("kav_bruker"));
        requests.SetDBServices(TKAVDOADBServices::Create(session.get(), false));
        requests.SetMetaController(f->controller.get());
        // The previous sink is kept so that TearDown can put it back; otherwise countCalls would
        // outlive the fixture.
        previousSink = setStatementTraceSink(&countCalls);
        readlobCalls = 0;
        presentationCalls = 0;
    }
    // The services are detached before the members are destroyed, so requests does not keep a
    // pointer to the session once that session is gone.
    void TearDown() override
    {
        setStatementTraceSink(previousSink);
        requests.SetDBServices(nullptr);
    }

    // Text must already be percent-encoded: it is appended as is after the internal scheme and the
    // database host.
    static QUrl internal(const QString &Text)
    {
        return QUrl(QStringLiteral("internal://database/") + Text);
    }
    // Builds an images.cgi address that selects the data column of test_lob by id. Since ids equal
    // sizes, imageOf(20000) asks for 20000 bytes, and imageOf(1) asks for the null value.
    static QUrl imageOf(int Id)
    {
        return internal(
            QStringLiteral("images.cgi?sql=select%20data%20from%20kav_museum.test_lob%20"
                           "where%20id%20%3D%20") +
            QString::number(Id) + QStringLiteral("&datatype=BLOB&mimein=image/png"));
    }

    static TestDatabase *db;
    static ControllerFixture *f;
    std::unique_ptr<PgSession> session;
    TKavHTMLRequests requests;
    StatementTraceSink previousSink = nullptr;
};
TestDatabase *HTMLRequests::db = nullptr;
ControllerFixture *HTMLRequests::f = nullptr;

} // namespace

// Keys full of URL-reserved characters must survive a trip through text. For example, "a&b" would
// split the query if it were not encoded, and "%41" must not come back as "A".
TEST(HTMLRequestUrl, KeysAndItemsTravelUnchanged)
{
    const QStringList keys{QStringLiteral("a&b"),   QStringLiteral("a#b"), QStringLiteral("100%"),
                           QStringLiteral("a+b"),   QStringLiteral("a b"), QStringLiteral("x=y;z"),
                           QStringLiteral("æøå/?"), QStringLiteral("%41")};
    for (const QString &key : keys) {
        const QUrl url = KavObjectViewerUrl(kPerson, key);
        // Parsing from the string form, rather than from the QUrl itself, checks the address as a
        // link in a page would carry it.
        const TKavHTMLRequestUrl parts = TKavHTMLRequestUrl::Parse(QUrl(url.toString()));
        EXPECT_EQ(parts.Scheme, QStringLiteral("internal")) << key.toStdString();
        EXPECT_EQ(parts.Host, QStringLiteral("database"));
        EXPECT_EQ(parts.ScriptName, QStringLiteral("objectviewer.cgi"));
        EXPECT_EQ(parts.Item(QStringLiteral("tabid")), QString::number(kPerson));
        EXPECT_EQ(parts.Item(QStringLiteral("primarykey")), key) << url.toString().toStdString();
    }
}

// A frameset page becomes a page of links. Each frame's src turns into an href with its "&amp;"
// kept, the title and frame names become readable text, and a page without frames is returned
// unchanged.
TEST(HTMLRequestUrl, AFramesetBecomesLinksToItsFrames)
{
    const QString page = TKavHTMLRequests::FramesetAsLinks(QStringLiteral(
        "<html><head><title>To &amp; to</title></head><frameset cols=\"50%,50%\">"
        "<frame name=\"venstre\" src=\"objectviewer.cgi?tabid=112&amp;primarykey=9\">"
        "<frame src='display.cgi?schema=a.b&amp;exec=c()'></frameset></html>"));
    QTextDocument doc;
    doc.setHtml(page);
    EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("To & to")));
    EXPECT_TRUE(doc.toPlainText().contains(QStringLiteral("venstre")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("href=\"objectviewer.cgi?tabid=112&amp;primarykey=9\"")))
        << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"display.cgi?schema=a.b&amp;exec=c()\"")));
    const QString plainPage = QStringLiteral("<html><body><p>Ingen rammer</p></body></html>");
    EXPECT_EQ(TKavHTMLRequests::FramesetAsLinks(plainPage), plainPage);
}

// Takes the first photo that has a photographer, so that the second half of the test has a person
// page to follow.
TEST_F(HTMLRequests, AnObjectPageComesFromItsSchemasPackageWithItsPicture)
{
    const QString id =
        db->scalar(QStringLiteral("select fotoid from kav_museum.foto where fotograf_id is not "
                                  "null order by fotoid limit 1"));
    const TKavHTMLPage page = requests.Load(KavObjectViewerUrl(kPhoto, id));
    EXPECT_FALSE(page.Refused);
    EXPECT_TRUE(page.ImageFailures.isEmpty()) << page.ImageFailures.join(QString()).toStdString();
    EXPECT_TRUE(plain(page.HTML).contains(
        db->scalar(QStringLiteral("select tittel from kav_museum.foto where fotoid = ") + id)));
    // Exactly one picture is embedded, and its bytes must equal the bilde column, compared as hex.
    ASSERT_EQ(page.Images.size(), 1);
    EXPECT_EQ(page.Images.begin().value().toHex(),
              db->scalar(QStringLiteral("select encode(bilde, 'hex') from kav_museum.foto where "
                                        "fotoid = ") +
                         id)
                  .toLatin1());
    // Reads only: nothing is left open on the session.
    EXPECT_FALSE(session->inTransaction());
    EXPECT_FALSE(session->hasUncommittedWork());

    // The photographer's page through display.cgi, as the page links it.
    const QString photographer =
        db->scalar(QStringLiteral("select fotograf_id from kav_museum.foto where fotoid = ") + id);
    // The display.cgi address carries exec=AsHtml('PERSON', '<id>', 'KAVQT') percent-encoded, and
    // it must give the same page as objectviewer.cgi does for the person table.
    const QString viaDisplay = requests.PageRequest(
        internal(QStringLiteral("display.cgi?schema=kav_museum.kav_objectpresentation"
                                "&exec=AsHtml%28%27PERSON%27%2C%20%27") +
                 photographer + QStringLiteral("%27%2C%20%27KAVQT%27%29")));
    EXPECT_EQ(viaDisplay, requests.PageRequest(KavObjectViewerUrl(kPerson, photographer)));
    EXPECT_TRUE(plain(viaDisplay)
                    .contains(db->scalar(
                        QStringLiteral("select navn from kav_museum.person where objectid = ") +
                        photographer)));

    const QString event = db->scalar(QStringLiteral("select min(hid) from kav_museum.hendelser"));
    EXPECT_TRUE(plain(requests.PageRequest(KavObjectViewerUrl(kEvent, event)))
                    .contains(QStringLiteral("Dato")));
}

// One key is not a number and the other looks like SQL. The demo package answers each with
// "Ugyldig nøkkel: " followed by the key, which shows the key arrived as a value and was never run
// as text.
TEST_F(HTMLRequests, AKeyReachesTheServerAsItWasGiven)
{
    // The demo package echoes a key that is no number.
    for (const QString &key : {QStringLiteral("a+b & c#d 100%"),
                               QStringLiteral("1'); drop table kav_museum.foto; --")}) {
        const QString page = requests.PageRequest(KavObjectViewerUrl(kPerson, key));
        EXPECT_TRUE(plain(page).contains(QStringLiteral("Ugyldig nøkkel: ") + key))
            << page.toStdString();
    }
    // Postgres gives a boolean back as the text "t"; foto still having rows means the second key
    // dropped nothing.
    EXPECT_EQ(db->scalar(QStringLiteral("select count(*) > 0 from kav_museum.foto")),
              QStringLiteral("t"));
}

TEST_F(HTMLRequests, RefusesAddressesOutsideTheRulesWithAnErrorPage)
{
    struct Case
    {
        const char *address;
        const char *shown;
    };
    // Each case holds an address and the text its error page must show. They cover a tabid that is
    // not a number, an unknown tabid and a missing one; packages outside
    // kav_museum.kav_objectpresentation, a bare schema and an extra dot; and calls with a trailing
    // statement, a non-literal argument, an expression, an unterminated string and trailing
    // characters.
    const Case cases[] = {
        {"objectviewer.cgi?tabid=abc&primarykey=1", "Ukjent tabell-id: [abc]"},
        {"objectviewer.cgi?tabid=99999&primarykey=1", "Ukjent tabell-id: [99999]"},
        {"objectviewer.cgi?primarykey=1", "Ukjent tabell-id: []"},
        {"display.cgi?schema=pg_catalog.kav_objectpresentation&exec=ashtml('A','1','B')",
         "Ukjent pakke: [pg_catalog.kav_objectpresentation]"},
        {"display.cgi?schema=kav_museum.lister__pakke&exec=rotkatalog()",
         "Ukjent pakke: [kav_museum.lister__pakke]"},
        {"display.cgi?schema=kav_museum&exec=kav_objectpresentation__ashtml('A','1','B')",
         "Ukjent pakke: [kav_museum]"},
        {"display.cgi?schema=kav_museum.kav_objectpresentation.x&exec=ashtml()", "Ukjent pakke"},
        {"display.cgi?schema=kav_museum.kav_objectpresentation"
         "&exec=ashtml('PERSON','1','KAVQT')%3B%20drop%20table%20kav_museum.foto",
         "Ugyldig kall"},
        {"display.cgi?schema=kav_museum.kav_objectpresentation&exec=ashtml(current_user)",
         "Ugyldig kall"},
        {"display.cgi?schema=kav_museum.kav_objectpresentation&exec=ashtml('a'||'b')",
         "Ugyldig kall"},
        {"display.cgi?schema=kav_museum.kav_objectpresentation&exec=ashtml('open", "Ugyldig kall"},
        {"display.cgi?schema=kav_museum.kav_objectpresentation&exec=pg_sleep(1)x", "Ugyldig kall"},
    };
    for (const Case &c : cases) {
        bool refused = false;
        const QString page = requests.PageRequest(internal(QString::fromUtf8(c.address)), &refused);
        EXPECT_TRUE(refused) << c.address;
        EXPECT_TRUE(plain(page).contains(QString::fromUtf8(c.shown))) << c.address << "\n"
                                                                      << plain(page).toStdString();
    }
    // A zero here means every refusal above was decided before any statement of the view was
    // traced.
    EXPECT_EQ(presentationCalls, 0); // nothing reached the server

    // Literal arguments are bound as they are written.
    const QString echo = requests.PageRequest(internal(QStringLiteral(
        "display.cgi?schema=KAV_MUSEUM.Kav_ObjectPresentation&exec=ekko(%27a%27%27b%3B%20"
        "drop%20table%20x%20%3Cp%3E%27%2C%20-42%2C%201.5)")));
    // The mixed-case schema is still accepted. The doubled quote in 'a''b' arrives as a single
    // one, -42 and 1.5 arrive as numbers, and the "<p>" shows as text because ekko escapes '<'.
    EXPECT_EQ(plain(echo), QStringLiteral("a'b; drop table x <p>|-42|1.5"));

    // Other schemes are not pages; an unknown script is an error.
    for (const char *other : {"file:///etc/passwd", "javascript:alert(1)",
                              "data:text/html,<p>x</p>", "http://127.0.0.1:1/side.html"})
        EXPECT_TRUE(requests.PageRequest(QUrl(QString::fromUtf8(other))).isNull()) << other;
    // An unknown script is not refused with a page; it throws an EKavError that names both the
    // script and the protocol.
    try {
        requests.PageRequest(internal(QStringLiteral("ond.cgi?x=1")));
        ADD_FAILURE() << "an unknown script was served";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Kan ikke håndtere skript [ond.cgi], protokoll [internal]"));
    }
}

TEST_F(HTMLRequests, AnEmptyFirstBufferIsAnEmptyPageAndARaisingPackageAnError)
{
    // Starting from true lets the test see PageRequest clear the flag for a page that is served.
    bool refused = true;
    const QString empty = requests.PageRequest(
        internal(QStringLiteral("display.cgi?schema=kav_museum.kav_objectpresentation&exec=tom()")),
        &refused);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(empty.isEmpty());
    // Empty but not null: null is what the earlier test got back for schemes that are not pages at
    // all.
    EXPECT_FALSE(empty.isNull());

    // When a package raises, the error reaches the caller as a DatabaseError. The checks after it
    // show the session is out of any transaction and still serves pages.
    EXPECT_THROW(requests.PageRequest(internal(QStringLiteral(
                     "display.cgi?schema=kav_museum.kav_objectpresentation&exec=feil()"))),
                 DatabaseError);
    // The session goes on.
    EXPECT_FALSE(session->inTransaction());
    EXPECT_TRUE(requests.PageRequest(KavObjectViewerUrl(kPerson, QStringLiteral("-1")))
                    .contains(QStringLiteral("Fant ikke objektet")));
}

TEST_F(HTMLRequests, APictureIsReadInSlicesOfTenThousandBytes)
{
    struct Case
    {
        int size;
        int calls;
    };
    // The expected counts describe slices of 10000 bytes. 25000 bytes take three reads (10000,
    // 10000, 5000), and 20000 bytes also take three (10000, 10000, then a read that finds the
    // end). 9999 bytes take one read, 10000 take two, and an empty value takes none.
    for (const Case c :
         {Case{0, 0}, Case{9999, 1}, Case{10000, 2}, Case{20000, 3}, Case{25000, 3}}) {
        readlobCalls = 0;
        const QByteArray bytes = requests.ImageRequest(imageOf(c.size));
        EXPECT_EQ(bytes.size(), c.size);
        // The expected bytes match what repeat('ab', n) decoded to in SetUpTestSuite: n bytes that
        // are each 0xab.
        EXPECT_EQ(bytes, QByteArray(c.size, char(0xab)));
        EXPECT_EQ(readlobCalls, c.calls) << c.size;
    }
    // No value is no picture.
    EXPECT_TRUE(requests.ImageRequest(imageOf(1)).isEmpty());
    // Reading a picture in slices must not leave a transaction open on the session.
    EXPECT_FALSE(session->inTransaction());
}

// The width and height must be whole numbers from 0 to 10000 (-1, 10001, "abc" and "1e3" all
// fail), mimeout may not carry a quote, and mimein needs a type/subtype form. Each of these throws
// EKavError before any statement is sent.
TEST_F(HTMLRequests, RefusesPictureAddressesOutsideTheRules)
{
    const QString base = QStringLiteral(
        "images.cgi?sql=select%20data%20from%20kav_museum.test_lob%20where%20id%20%3D%2010000");
    for (const QString &bad : {base + QStringLiteral("&w=-1"), base + QStringLiteral("&w=10001"),
                               base + QStringLiteral("&h=abc"), base + QStringLiteral("&h=1e3"),
                               base + QStringLiteral("&mimeout=image/png%22%3B%20x"),
                               base + QStringLiteral("&mimein=png")})
        EXPECT_THROW(requests.ImageRequest(internal(bad)), EKavError) << bad.toStdString();
    EXPECT_EQ(presentationCalls, 0);
    // The bounds themselves are accepted: w=10000 and h=0 still return all 10000 bytes of id
    // 10000.
    EXPECT_EQ(requests.ImageRequest(internal(base + QStringLiteral("&w=10000&h=0"))).size(), 10000);

    // The server takes only one column of one table by key.
    for (const QString &sql :
         {QStringLiteral("select data from kav_museum.test_lob where id = 1; select 1"),
          QStringLiteral("select data from kav_museum.test_lob where id = 1 or true"),
          QStringLiteral("select pg_read_file('/etc/passwd')::bytea from kav_museum.test_lob "
                         "where id = 1"),
          QStringLiteral("select data from kav_museum.ingen where id = 1"),
          QStringLiteral("select data from kav_museum.test_lob where id = '1''; --'")}) {
        // Building the query with QUrlQuery encodes each statement's own semicolons, quotes and
        // spaces. The DatabaseError therefore answers the statement itself, not a broken address.
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("sql"),
                           QString::fromLatin1(QUrl::toPercentEncoding(sql)));
        QUrl url = internal(QStringLiteral("images.cgi"));
        url.setQuery(query);
        EXPECT_THROW(requests.ImageRequest(url), DatabaseError) << sql.toStdString();
    }
    // With the caller's rights: a table he may not read gives nothing.
    try {
        // The read runs with the session user's rights, so the server refuses it with SQLSTATE
        // 42501, insufficient privilege.
        requests.ImageRequest(
            internal(QStringLiteral("images.cgi?sql=select%20data%20from%20kav_museum.test_"
                                    "hemmeleg%20where%20id%20%3D%201")));
        ADD_FAILURE() << "a table the user may not read was read";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("42501")) << e.message().toStdString();
    }
    // Nothing but the internal scheme and http(s) gives bytes.
    for (const char *other : {"file:///etc/passwd", "data:image/png;base64,iVBORw0KGgo=",
                              "javascript:alert(1)", "qrc:/x.png"})
        EXPECT_TRUE(requests.ImageRequest(QUrl(QString::fromUtf8(other))).isEmpty()) << other;
    // The failed and refused reads above must not leave a transaction open on the session.
    EXPECT_FALSE(session->inTransaction());
}

TEST_F(HTMLRequests, HttpPicturesComeByGetWithATimeOut)
{
    // The loopback server answers /bilde.png with a body and never answers /heng.png; any other
    // path, such as /mangler.png, fails.
    LoopbackHttpServer server;
    server.setBody(QStringLiteral("/bilde.png"), QByteArray("PNGDATA"));
    server.setHanging(QStringLiteral("/heng.png"));
    EXPECT_EQ(requests.ImageRequest(QUrl(server.url(QStringLiteral("/bilde.png")))),
              QByteArray("PNGDATA"));

    // The timeout is a static setting shared by all tests, so it is saved here and restored at the
    // end; 200 ms keeps the hanging case short.
    const int before = TKavHTMLRequests::HttpTimeoutMs();
    TKavHTMLRequests::SetHttpTimeoutMs(200);
    struct Case
    {
        QString path;
        QString reason;
    };
    // The missing file has an empty reason, and every string contains the empty string, so that
    // case checks only the message prefix; the hanging one must also say "Tidsavbrudd".
    for (const Case &c : {Case{QStringLiteral("/mangler.png"), QString()},
                          Case{QStringLiteral("/heng.png"), QStringLiteral("Tidsavbrudd")}}) {
        try {
            requests.ImageRequest(QUrl(server.url(c.path)));
            ADD_FAILURE() << c.path.toStdString();
        } catch (const EKavError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Problemer med å hente ressursen: ") +
                                               server.url(c.path) +
                                               QStringLiteral(" via HTTP\n\n")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.reason));
        }
    }
    // Puts back the shared timeout for the tests that run later.
    TKavHTMLRequests::SetHttpTimeoutMs(before);
}
