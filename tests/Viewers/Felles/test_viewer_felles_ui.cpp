// The HTML viewer as the program gets it: registered through the module list,
// chosen by the registry for persons, events and photos, given a browser over
// a result, and driven on the offscreen platform: pages with pictures, links,
// previous and next, the source window, copy, the font and printing.

#include "Applikasjon/Host/KAVF_UViewerDefinitions.h"
#include "Applikasjon/Host/KavModules.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/Search/Fra_ApplicationInfo.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/PgSession.h"
#include "Viewers/Felles/Fra_ViewHTML.h"
#include "Viewers/Felles/KAV_ObjectHTML.h"
#include "tests/Applikasjon/Host/HostTestSupport.h"
#include "tests/Lib/Skjemasystem/Control/CtrlTestSupport.h"
#include "tests/support/GuiTestHelpers.h"
#include "tests/support/ScriptedDialogPresenter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSessions.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFontComboBox>
#include <QImage>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace kav;
using namespace kav::test;

namespace {

// Table ids handed to KavCreateViewer. The link test further down shows that an address with
// tabid=112 brings up a row of kav_museum.person, and one with tabid=113 brings up a row of
// kav_museum.foto.
constexpr int kObject = 102;
constexpr int kEvent = 103;
constexpr int kPerson = 112;
constexpr int kPhoto = 113;

// A search result of ids: next and previous show the neighbour in the viewer.
class ResultBrowser : public IKAVObjectViewerBrowser
{
public:
    // The viewer is kept as a plain pointer and is never deleted here, so it must stay valid for
    // as long as next or previous can still be triggered.
    ResultBrowser(IKavDBServicesPtr services, QStringList ids, IKAVObjectViewer *viewer)
        : m_services(std::move(services)), m_ids(std::move(ids)), m_viewer(viewer)
    {}
    // The bool argument is ignored. Both directions go through move, which refuses to step outside
    // the list.
    bool NextObject(bool) override { return move(1); }
    bool PreviousObject(bool) override { return move(-1); }
    // Does nothing, because the ids are given once, in the constructor.
    void BrowseObjects(const QStringList &) override {}
    IKavDBServicesPtr GetDBServices() override { return m_services; }
    // Shows the id at the current row, which is 0 until move changes it. The id list must not be
    // empty, because at() has no element to return.
    void showCurrent() { m_viewer->ShowObject(m_ids.at(m_row), nullptr); }

private:
    // Checks the target row before touching state. With three ids and the row at 2, move(1) tests
    // 3 >= 3 and returns false, so the row and the page stay as they were.
    bool move(int step)
    {
        if (m_row + step < 0 || m_row + step >= m_ids.size())
            return false;
        // The row is updated before showCurrent, so that the viewer receives the neighbour's id
        // rather than the old one.
        m_row += step;
        showCurrent();
        return true;
    }
    IKavDBServicesPtr m_services;
    QStringList m_ids;
    IKAVObjectViewer *m_viewer;
    int m_row = 0;
};

// Builds a 300 x 200 PNG in memory. The tests use its 200-pixel height to tell whether a picture
// made it into the document layout.
QByteArray picture300x200()
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    // The buffer writes straight into bytes, so the returned array holds the whole PNG once save
    // has finished.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts the page objects in a PDF by searching for "/Type /Page" followed by a newline, a space,
// '>' or '/'. These fixed endings keep "/Type /Pages" out of the count. A file that cannot be
// opened gives -1, which never matches a real page count.
int pdfPages(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page>") +
               pdf.count("/Type /Page/"));
}

// The database and controller are built once and shared by the whole suite. The application,
// module list, services, browser and owner widget are created fresh for each test.
class HTMLViewer : public ::testing::Test
{
protected:
    // Adds a picture table and four presentation functions. Display addresses can then call them
    // by name through exec=... in their query.
    static void SetUpTestSuite()
    {
        db = new TestDatabase;
        // bilde builds a page of a paragraph, an image read through images.cgi from row 1 of
        // test_bilde, and a second paragraph. lang builds 300 paragraphs, enough for a page longer
        // than the window. ekko returns whatever page it is given, and feil raises an exception.
        // bilde, lang and ekko first call kav_objectpresentation__ashtml and then overwrite the
        // side column of pg_temp.kav_objectpresentation_side. %1 receives the PNG as hex, which
        // decode turns back into bytea.
        db->exec(
            QStringLiteral(
                "create table kav_museum.test_bilde (id integer primary key, data bytea);"
                "insert into kav_museum.test_bilde values (1, decode('%1', 'hex'));"
                "grant select on kav_museum.test_bilde to kav_les;"
                "create function kav_museum.kav_objectpresentation__bilde() returns integer "
                "language plpgsql as $$ begin "
                "  perform kav_museum.kav_objectpresentation__ashtml('X', '1', 'KAVQT'); "
                "  update pg_temp.kav_objectpresentation_side set side = '<p>Over</p><img src=\""
                "internal://database/images.cgi?sql=select%20data%20from%20kav_museum.test_bilde%20"
                "where%20id%20%3D%201&amp;mimein=image/png&amp;mimeout=image/png\"><p>Under</p>'; "
                "  return 1; end $$;"
                "create function kav_museum.kav_objectpresentation__lang() returns integer "
                "language plpgsql as $$ begin "
                "  perform kav_museum.kav_objectpresentation__ashtml('X', '1', 'KAVQT'); "
                "  update pg_temp.kav_objectpresentation_side set side = (select string_agg("
                "    '<p>Avsnitt ' || n || '</p>', '') from generate_series(1, 300) n); "
                "  return 1; end $$;"
                "create function kav_museum.kav_objectpresentation__ekko(p_side text) returns "
                "integer "
                "language plpgsql as $$ begin "
                "  perform kav_museum.kav_objectpresentation__ashtml('X', '1', 'KAVQT'); "
                "  update pg_temp.kav_objectpresentation_side set side = p_side; return 1; end $$;"
                "grant execute on function kav_museum.kav_objectpresentation__ekko(text) to "
                "kav_les;"
                "create function kav_museum.kav_objectpresentation__feil() returns integer "
                "language plpgsql as $$ begin raise exception 'Presentasjonen feilet'; end $$;"
                "grant execute on function kav_museum.kav_objectpresentation__bilde(), "
                "  kav_museum.kav_objectpresentation__lang(), "
                "  kav_museum.kav_objectpresentation__feil() to kav_les;")
                .arg(QString::fromLatin1(picture300x200().toHex())));
        // The controller logs in as kav_bruker, the same user as the browser's services below.
        f = new ControllerFixture(*db, -1, true, QStringLiteral("kav_bruker"));
    }
    static void TearDownTestSuite()
    {
        // The controller is deleted before the database it was built on.
        delete f;
        f = nullptr;
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        // Clears any stored font settings, so that every test starts from the defaults and a font
        // chosen in one test cannot leak into the next.
        QSettings().remove(TKavObjectViewHTML::DefaultRegistryKey());
        // Definitions come first, then the module list, then the registration of viewers against
        // the model. TearDown undoes these steps in reverse order.
        InitializeViewerDefinitions(app, {});
        modules = KavRegisterViewerModules(app);
        KavRegisterViewers(f->model(), *f->controller->GetDBServices());
        // A second services object on its own kav_bruker session. The result browser hands it to
        // the viewer, and the tests check that viewing leaves nothing pending on it.
        services = TKAVDOADBServices::Create(
            connectedSession(*db, QStringLiteral("kav_bruker")).release(), true);
        // Gives the viewers a 700 x 500 area, so that layout heights and scroll bars are measured
        // against a real window size. The long-page test relies on the page being taller than
        // this.
        owner->resize(700, 500);
    }
    void TearDown() override
    {
        // The owner widget is deleted before the modules are finalized. Finalize is expected not
        // to throw.
        delete owner;
        EXPECT_NO_THROW(modules->Finalize());
        FinalizeViewerDefinitions();
        QSettings().remove(TKavObjectViewHTML::DefaultRegistryKey());
    }

    // Asks the registry for the viewer of a table, under the shared controller, with owner as its
    // parent widget.
    IKAVObjectViewer *create(int table)
    {
        return KavCreateViewer(owner, f->controller.get(), table, QString(), {});
    }
    // Returns null both when no viewer is made and when its control is not a TKavViewHTML, so a
    // test only needs one ASSERT_NE. The browser is attached before the window is shown and before
    // the first id is loaded, so next and previous already know the result on the first page.
    TKavViewHTML *viewerOver(int table, const QStringList &ids)
    {
        IKAVObjectViewer *viewer = create(table);
        auto *html = viewer ? dynamic_cast<TKavViewHTML *>(viewer->GetControl()) : nullptr;
        if (!html)
            return nullptr;
        browser = std::make_shared<ResultBrowser>(services, ids, viewer);
        html->SetBrowser(browser);
        owner->show();
        browser->showCurrent();
        return html;
    }
    // The query must give pairs of (id, order). string_agg joins the ids in that order and the
    // string is split back apart. For example, rows (5, 1) and (9, 2) give "5,9" and then {"5",
    // "9"}.
    QStringList ids(const QString &sql) const
    {
        return db
            ->scalar(QStringLiteral("select string_agg(id::text, ',' order by n) from (") + sql +
                     QStringLiteral(") s(id, n)"))
            .split(QLatin1Char(','));
    }
    // The page as plain text. Tests look for titles and names in it.
    static QString shown(TKavViewHTML *viewer)
    {
        return viewer->HTMLView()->Browser()->toPlainText();
    }

    static TestDatabase *db;
    static ControllerFixture *f;
    RecordingApplication app;
    std::unique_ptr<TKavViewerModules> modules;
    IKavDBServicesPtr services;
    std::shared_ptr<ResultBrowser> browser;
    // Created per test by the member initializer and deleted in TearDown.
    QWidget *owner = new QWidget;
};
TestDatabase *HTMLViewer::db = nullptr;
ControllerFixture *HTMLViewer::f = nullptr;

} // namespace

// The viewer package must be found by its name in the loadable package list, and it must name
// TKavViewHTML as its only viewer.
TEST_F(HTMLViewer, IsTheViewerOfPersonsEventsAndPhotos)
{
    TKavLoadablePackageList &packages = KavLoadablePackageList();
    const int index = packages.IndexOfPackage(QStringLiteral("KAVFELLESVIEWER.BPL"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(packages.Package(index)->GetPackageInterface()->GetViewerNames(),
              QStringLiteral("TKavViewHTML"));
    // For each of the three tables, the registry yields the HTML viewer, bound to that table and
    // to the suite's controller.
    for (int table : {kPerson, kEvent, kPhoto}) {
        IKAVObjectViewer *viewer = create(table);
        ASSERT_NE(viewer, nullptr);
        auto *html = dynamic_cast<TKavViewHTML *>(viewer->GetControl());
        ASSERT_NE(html, nullptr) << table;
        EXPECT_EQ(html->TableID(), table);
        EXPECT_EQ(html->MetaController(), f->controller.get());
        // Without a browser there is nothing to step through.
        EXPECT_FALSE(html->ActionPrevious()->isEnabled());
        EXPECT_FALSE(html->ActionNext()->isEnabled());
        // Unlike next and previous, the font action does not depend on a browser.
        EXPECT_TRUE(html->ActionFont()->isEnabled());
        EXPECT_EQ(html->ActionNext()->statusTip(), QStringLiteral("Vis neste fra søkeresultat"));
    }
    // The object table still gets a viewer, but of another kind.
    IKAVObjectViewer *objectViewer = create(kObject);
    ASSERT_NE(objectViewer, nullptr);
    EXPECT_EQ(dynamic_cast<TKavViewHTML *>(objectViewer->GetControl()), nullptr);
}

TEST_F(HTMLViewer, ShowsAPhotoFollowsItsLinksAndStepsThroughTheResult)
{
    // Only photos with a photographer are chosen, because the test later follows the
    // photographer's link.
    const QStringList photos = ids(
        QStringLiteral("select fotoid, row_number() over (order by fotoid) from kav_museum.foto "
                       "where fotograf_id is not null order by fotoid limit 3"));
    ASSERT_EQ(photos.size(), 3);
    TKavViewHTML *viewer = viewerOver(kPhoto, photos);
    ASSERT_NE(viewer, nullptr);
    TKavObjectViewHTML *view = viewer->HTMLView();
    EXPECT_TRUE(viewer->ActionNext()->isEnabled());
    const QString title = db->scalar(
        QStringLiteral("select tittel from kav_museum.foto where fotoid = ") + photos[0]);
    EXPECT_TRUE(shown(viewer).contains(title));
    // After the first page, Fetched() holds exactly one entry.
    EXPECT_EQ(view->Browser()->HTMLDocument()->Fetched().size(), 1);
    // Viewing leaves nothing pending on the browser's session.
    EXPECT_FALSE(services->HasPendingChanges(viewer, true));

    // The same key again is not loaded again.
    const int requests = view->PageRequests();
    // PageRequests does not grow when the same key is shown again.
    viewer->ShowObject(photos[0], nullptr);
    EXPECT_EQ(view->PageRequests(), requests);
    // An empty id leaves the page.
    viewer->ShowObject(QString(), nullptr);
    EXPECT_TRUE(shown(viewer).contains(title));

    // Next moves the browser to row 1. The viewer's ObjectID follows it, and the page shows the
    // second photo's title.
    viewer->ActionNext()->trigger();
    EXPECT_EQ(viewer->ObjectID(), photos[1]);
    EXPECT_TRUE(shown(viewer).contains(db->scalar(
        QStringLiteral("select tittel from kav_museum.foto where fotoid = ") + photos[1])));
    viewer->ActionPrevious()->trigger();
    EXPECT_EQ(viewer->ObjectID(), photos[0]);

    // The photographer's link (absolute), then a relative link of his page.
    const QString photographer = db->scalar(
        QStringLiteral("select fotograf_id from kav_museum.foto where fotoid = ") + photos[0]);
    // Emitting anchorClicked stands for the user clicking an absolute internal address of table
    // 112. The page then shows the person's name.
    emit view->Browser()->anchorClicked(
        QUrl(QStringLiteral("internal://database/objectviewer.cgi?tabid=112&primarykey=") +
             photographer));
    EXPECT_TRUE(shown(viewer).contains(db->scalar(
        QStringLiteral("select navn from kav_museum.person where objectid = ") + photographer)));
    emit view->Browser()->anchorClicked(
        QUrl(QStringLiteral("objectviewer.cgi?tabid=113&primarykey=") + photos[2]));
    EXPECT_EQ(view->CurrentUrl().toString(),
              QStringLiteral("internal://database/objectviewer.cgi?tabid=113&primarykey=") +
                  photos[2]);

    // Links out of the program go to the desktop; the rest stay put.
    QStringList opened;
    // SetLinkOpener returns the opener it replaces. That opener is put back after the loop, so
    // other tests keep the normal one.
    const auto previous = TfraApplicationInfo::SetLinkOpener([&](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    const QUrl here = view->CurrentUrl();
    // Of these five links only the https and mailto ones reach the opener. The file, javascript
    // and data ones are not handed on, and none of the five changes the current page.
    for (const char *link :
         {"https://example.org/a", "mailto:samling@example.org", "file:///etc/passwd",
          "javascript:alert(1)", "data:text/html,<b>x</b>"})
        emit view->Browser()->anchorClicked(QUrl(QString::fromUtf8(link)));
    TfraApplicationInfo::SetLinkOpener(previous);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("https://example.org/a"),
                                   QStringLiteral("mailto:samling@example.org")}));
    EXPECT_EQ(view->CurrentUrl(), here);
    // Each test ends by detaching its browser before TearDown deletes the owner widget.
    viewer->SetBrowser(nullptr);
}

TEST_F(HTMLViewer, APictureHasItsFullHeightWhenFirstShown)
{
    // Any single id will do here, because the test navigates to its own page straight away.
    TKavViewHTML *viewer = viewerOver(kPerson, {QStringLiteral("-1")});
    ASSERT_NE(viewer, nullptr);
    TKavObjectViewHTML *view = viewer->HTMLView();
    // The bilde page holds a 200-pixel picture between two paragraphs. A document at least 200
    // high means the picture is already in the layout.
    ASSERT_TRUE(view->Navigate(QUrl(QStringLiteral(
        "internal://database/display.cgi?schema=kav_museum.kav_objectpresentation&exec=bilde()"))));
    // No event loop in between: the first layout already has the picture.
    EXPECT_GE(view->Browser()->document()->documentLayout()->documentSize().height(), 200);
    EXPECT_FALSE(services->HasPendingChanges(viewer, true));
    viewer->SetBrowser(nullptr);
}

// Four kinds of source are tried: a file URL, a bare path, a data: address and a qrc resource.
// Each is used both as a stylesheet link and as an image.
TEST_F(HTMLViewer, NothingIsReadFromLocalFilesOrDataAddresses)
{
    // A picture of 300 x 200 beside the test, and the same as a data: address.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lokal.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(picture300x200());
    file.close();
    const QString data =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(picture300x200().toBase64());
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    TKavViewHTML *viewer = viewerOver(kPerson, {QStringLiteral("-1")});
    ASSERT_NE(viewer, nullptr);
    TKavObjectViewHTML *view = viewer->HTMLView();
    for (const QString &source :
         {QUrl::fromLocalFile(path).toString(), path, data,
          QStringLiteral(
              "qrc:/qt-project.org/styles/commonstyle/images/standardbutton-ok-32.png")}) {
        // %1 fills both the href and the src, so one page tests both uses of the same source.
        const QString page =
            QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body>"
                           "<p>Over</p><img src=\"%1\"><p>Under</p></body></html>")
                .arg(source);
        QUrl url(QStringLiteral("internal://database/display.cgi"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("schema"),
                           QStringLiteral("kav_museum.kav_objectpresentation"));
        // The page is passed to ekko as a quoted string and percent-encoded, so that its quotes,
        // angle brackets and slashes survive the query.
        query.addQueryItem(QStringLiteral("exec"), QString::fromLatin1(QUrl::toPercentEncoding(
                                                       QStringLiteral("ekko('%1')").arg(page))));
        url.setQuery(query);
        // A bare path is an internal address relative to the page: a script
        // nobody serves, which is said.
        const int said = int(presenter->shown.size());
        // A reply is queued only for the bare path, the one case expected to show a dialog.
        if (source == path)
            presenter->answer(0);
        ASSERT_TRUE(view->Navigate(url)) << source.toStdString();
        // The dialog count grows by one for the bare path and stays the same for the other three
        // sources.
        EXPECT_EQ(int(presenter->shown.size()), said + (source == path ? 1 : 0));
        ASSERT_TRUE(shown(viewer).contains(QStringLiteral("Under")))
            << view->Browser()->toHtml().toStdString() << url.toString().toStdString();
        // With nothing fetched and a layout under 200 pixels high, neither the stylesheet nor the
        // picture was read, yet the text around them is still there.
        EXPECT_TRUE(view->Browser()->HTMLDocument()->Fetched().isEmpty());
        EXPECT_LT(view->Browser()->document()->documentLayout()->documentSize().height(), 200)
            << source.left(60).toStdString();
        // Printing lays the page out again, and reads nothing either.
        EXPECT_EQ(view->PrintedPageCount(), 1);
    }
    viewer->SetBrowser(nullptr);
}

TEST_F(HTMLViewer, AFailedRequestIsShownAndThePageStays)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    // The page of the id -1 is taken as the starting content, to compare with after the failure.
    TKavViewHTML *viewer = viewerOver(kPerson, {QStringLiteral("-1")});
    ASSERT_NE(viewer, nullptr);
    const QString before = shown(viewer);
    // Queues the reply for the error dialog that the failed request is expected to raise.
    presenter->answer(0);
    // feil raises an exception, so Navigate returns false. The single message carries the
    // exception text, and the page stays as it was.
    EXPECT_FALSE(viewer->HTMLView()->Navigate(QUrl(QStringLiteral(
        "internal://database/display.cgi?schema=kav_museum.kav_objectpresentation&exec=feil()"))));
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_TRUE(presenter->shown[0].text.contains(QStringLiteral("Presentasjonen feilet")));
    EXPECT_EQ(shown(viewer), before);
    EXPECT_FALSE(services->HasPendingChanges(viewer, true));
    viewer->SetBrowser(nullptr);
}

// Every page opens at its top, the first one too, and wherever the user had
// scrolled the one before.
TEST_F(HTMLViewer, APageOpensAtItsTop)
{
    // A single id is enough, since every page here comes from lang.
    TKavViewHTML *viewer = viewerOver(kPerson, {QStringLiteral("-1")});
    ASSERT_NE(viewer, nullptr);
    TKavObjectViewHTML *view = viewer->HTMLView();
    QScrollBar *bar = view->Browser()->verticalScrollBar();
    const QUrl longPage(QStringLiteral(
        "internal://database/display.cgi?schema=kav_museum.kav_objectpresentation&exec=lang()"));
    // Two rounds: the first page, and then the same page again after the user scrolled to the end
    // of the first.
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(view->Navigate(longPage));
        // Lets pending layout and scroll updates run before the scroll bar is read.
        QCoreApplication::processEvents();
        ASSERT_GT(bar->maximum(), 0) << "the page is longer than the window";
        EXPECT_EQ(bar->value(), 0);
        EXPECT_EQ(view->Browser()->textCursor().position(), 0);
        // The user reads down to the end.
        bar->setValue(bar->maximum());
        view->Browser()->moveCursor(QTextCursor::End);
    }
    viewer->SetBrowser(nullptr);
}

// A page of another object that cannot be had leaves no page of the object
// before on screen; showing that object again asks for it again.
TEST_F(HTMLViewer, AnObjectWhosePageFailsShowsNoOtherObjectsPage)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    // Two persons, so that showing the second one is a change of object.
    const QStringList persons = ids(QStringLiteral(
        "select objectid, row_number() over (order by objectid) from kav_museum.person "
        "order by objectid limit 2"));
    ASSERT_EQ(persons.size(), 2);
    TKavViewHTML *viewer = viewerOver(kPerson, persons);
    ASSERT_NE(viewer, nullptr);
    const QString first = db->scalar(
        QStringLiteral("select navn from kav_museum.person where objectid = ") + persons[0]);
    ASSERT_TRUE(shown(viewer).contains(first));
    // The presentation refuses the next page.
    db->exec(QStringLiteral("revoke execute on function kav_museum.kav_objectpresentation__ashtml("
                            "text, text, text) from kav_les"));
    // Queues the reply for the error dialog raised by the refused page.
    presenter->answer(0);
    viewer->ShowObject(persons[1], nullptr);
    // The right is restored straight away, so the second ShowObject below, and later tests, can
    // load pages again.
    db->exec(QStringLiteral("grant execute on function kav_museum.kav_objectpresentation__ashtml("
                            "text, text, text) to kav_les"));
    ASSERT_EQ(presenter->shown.size(), 1) << "the failure is said";
    EXPECT_FALSE(shown(viewer).contains(first)) << shown(viewer).toStdString();
    EXPECT_TRUE(shown(viewer).trimmed().isEmpty()) << shown(viewer).toStdString();
    // Unlike an object that was shown successfully, an object whose page failed is requested again
    // when it is shown a second time.
    const int requests = viewer->HTMLView()->PageRequests();
    viewer->ShowObject(persons[1], nullptr);
    EXPECT_EQ(viewer->HTMLView()->PageRequests(), requests + 1);
    EXPECT_TRUE(shown(viewer).contains(db->scalar(
        QStringLiteral("select navn from kav_museum.person where objectid = ") + persons[1])));
    EXPECT_FALSE(services->HasPendingChanges(viewer, true));
    viewer->SetBrowser(nullptr);
}

TEST_F(HTMLViewer, TheMenuTheSourceWindowAndCopy)
{
    const QStringList persons = ids(QStringLiteral(
        "select objectid, row_number() over (order by objectid) from kav_museum.person "
        "order by objectid limit 2"));
    TKavViewHTML *viewer = viewerOver(kPerson, persons);
    ASSERT_NE(viewer, nullptr);
    TKavObjectViewHTML *view = viewer->HTMLView();
    QStringList texts;
    // Separators are written as "-", so the check below covers both the order and the grouping of
    // the seven entries.
    for (QAction *action : view->PopupMenu()->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Kopier"), QStringLiteral("Velg &alt"),
                                  QStringLiteral("-"), QStringLiteral("V&elg skrifttype ..."),
                                  QStringLiteral("&Skriv ut..."), QStringLiteral("-"),
                                  QStringLiteral("&Vis kildekode")}));
    // Copy is entry 0 and select all is entry 1 of the list checked above.
    QAction *copy = view->PopupMenu()->actions().at(0);
    QAction *selectAll = view->PopupMenu()->actions().at(1);

    // The source window collects the pages from now on, until "&Tøm".
    view->PopupMenu()->actions().last()->trigger();
    EXPECT_TRUE(view->SourceWindow()->isVisible());
    // Opening the window and then moving to the next page and back gives text that starts with 23
    // stars, a newline and the page's HTML. Four occurrences of the star string are checked.
    viewer->ActionNext()->trigger();
    viewer->ActionPrevious()->trigger();
    const QString stars(23, QLatin1Char('*'));
    const QString text = view->SourceWindow()->Text();
    EXPECT_EQ(text.count(stars), 4);
    EXPECT_TRUE(text.startsWith(stars + QLatin1Char('\n') + QStringLiteral("<html>")));
    view->SourceWindow()->ClearButton()->click();
    EXPECT_TRUE(view->SourceWindow()->Text().isEmpty());
    view->SourceWindow()->close();
    EXPECT_FALSE(view->SourceWindow()->isVisible());
    // Closed, it collects nothing more.
    EXPECT_FALSE(view->ViewSource());
    viewer->ActionNext()->trigger();
    EXPECT_TRUE(view->SourceWindow()->Text().isEmpty());

    // Copy and select all work while the page has the focus; copy only with a selection.
    QApplication::setActiveWindow(owner);
    view->Browser()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Browser()->hasFocus(); }));
    // aboutToShow is emitted by hand, so the menu updates its entries without being opened.
    view->PopupMenu()->aboutToShow();
    EXPECT_TRUE(selectAll->isEnabled());
    EXPECT_FALSE(copy->isEnabled());
    QTextCursor cursor(view->Browser()->document());
    // Selects the first word. With a selection, copy becomes enabled and puts exactly that text on
    // the clipboard.
    cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    view->Browser()->setTextCursor(cursor);
    view->PopupMenu()->aboutToShow();
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), cursor.selectedText());
    selectAll->trigger();
    // characterCount includes the document's closing paragraph separator, which a selection never
    // contains, hence the minus one.
    EXPECT_EQ(view->Browser()->textCursor().selectedText().size(),
              view->Browser()->document()->characterCount() - 1);
    viewer->SetBrowser(nullptr);
}

TEST_F(HTMLViewer, AFontChosenIsKeptForTheNextViewer)
{
    TKavViewHTML *viewer = viewerOver(kPerson, {QStringLiteral("-1")});
    ASSERT_NE(viewer, nullptr);
    const int requests = viewer->HTMLView()->PageRequests();
    // The family at index 0 is read beforehand, because the dialog handler below picks index 0.
    const QString family = viewer->HTMLView()->FontDialog()->FamilyBox()->itemText(0);
    // The handler is registered before the action is triggered, because the font dialog runs
    // modally and blocks until it is closed.
    whenModalShows([&](QWidget *dialog) {
        auto *fonts = dynamic_cast<TKavHTMLFontDialog *>(dialog);
        ASSERT_NE(fonts, nullptr);
        fonts->FamilyBox()->setCurrentIndex(0);
        fonts->SizeBox()->setValue(17);
        fonts->SetChosenColor(QColor(0x12, 0x34, 0x56));
        buttonWithText(dialog, QStringLiteral("OK"))->click();
    });
    viewer->ActionFont()->trigger();
    EXPECT_EQ(viewer->HTMLView()->DefFontSize(), 17);
    EXPECT_EQ(viewer->HTMLView()->DefFontColor(), QColor(0x12, 0x34, 0x56));
    // The page is loaded again in the new font.
    EXPECT_EQ(viewer->HTMLView()->PageRequests(), requests + 1);

    // The new viewer reads the stored settings. SetUp cleared them, so these values can only come
    // from the OK above.
    IKAVObjectViewer *next = create(kEvent);
    auto *other = dynamic_cast<TKavViewHTML *>(next->GetControl());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->HTMLView()->DefFontSize(), 17);
    EXPECT_EQ(other->HTMLView()->DefFontName(), family);
    EXPECT_EQ(other->HTMLView()->DefFontColor(), QColor(0x12, 0x34, 0x56));

    // Without a settings key the font applies but is not kept.
    other->HTMLView()->SetRegistryKey(QString());
    other->HTMLView()->SetDefFontSize(9);
    whenModalShows([&](QWidget *dialog) {
        static_cast<TKavHTMLFontDialog *>(dialog)->SizeBox()->setValue(21);
        buttonWithText(dialog, QStringLiteral("&Bruk"))->click();
        buttonWithText(dialog, QStringLiteral("Avbryt"))->click();
    });
    other->ActionFont()->trigger();
    EXPECT_EQ(other->HTMLView()->DefFontSize(), 21);
    EXPECT_EQ(QSettings().value(TKavObjectViewHTML::DefaultRegistryKey() +
                                QStringLiteral("/DefFontSize")),
              17);
    viewer->SetBrowser(nullptr);
}

TEST_F(HTMLViewer, PrintsAPageRangeToPDF)
{
    auto presenter = std::make_shared<ScriptedDialogPresenter>();
    ScopedDialogPresenter scope(presenter);
    TKavViewHTML *viewer = viewerOver(kPerson, {QStringLiteral("-1")});
    ASSERT_NE(viewer, nullptr);
    TKavObjectViewHTML *view = viewer->HTMLView();
    // The lang page of 300 paragraphs must print to at least three pages, so that the range 2 to 3
    // lies inside it.
    ASSERT_TRUE(view->Navigate(QUrl(QStringLiteral(
        "internal://database/display.cgi?schema=kav_museum.kav_objectpresentation&exec=lang()"))));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("side.pdf"));
    // Printing goes to a PDF file, so the pages actually printed can be counted afterwards.
    view->Printer()->setOutputFormat(QPrinter::PdfFormat);
    view->Printer()->setOutputFileName(pdf);
    const int pages = view->PrintedPageCount();
    ASSERT_GE(pages, 3);

    whenModalShows([&](QWidget *dialog) {
        auto *print = dynamic_cast<QPrintDialog *>(dialog);
        ASSERT_NE(print, nullptr);
        // The dialog's last page equals PrintedPageCount. Choosing pages 2 to 3 writes a PDF of
        // two pages.
        EXPECT_EQ(print->maxPage(), pages);
        print->setPrintRange(QAbstractPrintDialog::PageRange);
        print->setFromTo(2, 3);
        print->done(QDialog::Accepted);
    });
    viewer->ActionPrint()->trigger();
    EXPECT_EQ(pdfPages(pdf), 2);

    // Part of a page cannot be printed.
    presenter->answer(0);
    whenModalShows([&](QWidget *dialog) {
        auto *print = dynamic_cast<QPrintDialog *>(dialog);
        ASSERT_NE(print, nullptr);
        print->setPrintRange(QAbstractPrintDialog::Selection);
        print->done(QDialog::Accepted);
    });
    viewer->ActionPrint()->trigger();
    ASSERT_EQ(presenter->shown.size(), 1);
    EXPECT_EQ(presenter->shown[0].text, QStringLiteral("Kan ikke skrive deler av dokumentet"));
    viewer->SetBrowser(nullptr);
}

TEST_F(HTMLViewer, OpensFromASearchWindowOfPersons)
{
    // Hooks viewer creation in the search window to the registry, with no owner widget. The hook
    // is reset at the end so that later tests are not affected.
    f->gui.OnCreateViewer = [](TKavMetaData_Table *Table, TObjectViewerState,
                               IKAVObjectViewer *&Viewer) {
        Viewer = KavCreateViewer(nullptr, f->controller.get(), Table->TableID(), QString(), {});
    };
    auto args = std::make_shared<TKavBrowseTableArguments>(f->table(kPerson), nullptr);
    std::unique_ptr<TfrmObjektRedigering> window(
        TfrmObjektRedigering::BrowseTable(f->controller.get(), args));
    ASSERT_NE(window, nullptr);
    window->resize(1000, 700);
    window->show();
    // The search runs asynchronously, so the test waits up to 30 seconds for it to finish before
    // choosing a row.
    window->action(QStringLiteral("acExecuteSearch"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsSearching(); }, 30000));
    window->Grid()->focusDataSetRow(0);
    // Once mode 1 is set, ShowCurrentRowInViewer makes the window's viewer and shows the focused
    // row.
    window->SetVisningsmodus(1);
    window->ShowCurrentRowInViewer();
    ASSERT_NE(window->Viewer(), nullptr);
    auto *viewer = dynamic_cast<TKavViewHTML *>(window->Viewer()->GetControl());
    ASSERT_NE(viewer, nullptr);
    ASSERT_FALSE(viewer->ObjectID().isEmpty());
    const QString name =
        db->scalar(QStringLiteral("select navn from kav_museum.person where objectid = ") +
                   viewer->ObjectID());
    EXPECT_TRUE(shown(viewer).contains(name)) << shown(viewer).toStdString();
    EXPECT_TRUE(viewer->ActionNext()->isEnabled());

    // Next and previous go through the window's rows.
    const QString first = viewer->ObjectID();
    viewer->ActionNext()->trigger();
    // Here next and previous go through the window's rows and land asynchronously, so each step is
    // awaited before its page is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->ObjectID() != first; }));
    EXPECT_TRUE(shown(viewer).contains(
        db->scalar(QStringLiteral("select navn from kav_museum.person where objectid = ") +
                   viewer->ObjectID())));
    viewer->ActionPrevious()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->ObjectID() == first; }));
    // Browsing from the window leaves nothing pending on the controller's services.
    EXPECT_FALSE(f->controller->GetDBServices()->HasPendingChanges(window.get(), true));
    f->gui.OnCreateViewer = nullptr;
}
