// The accession lookup window against a loopback web server: a page is shown
// with its pictures, links and Back/Forward move through the history (only
// what loaded enters it), errors and time-outs are shown and change nothing,
// a ".JPG" link shows the picture in a page of its own with the address
// escaped, and only web addresses are followed.

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Viewers/Morlend/Windows/tilveksten.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QPrinter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace kav;
using namespace kav::test;

namespace {

// Builds an 8 by 6 picture filled with one colour and returns it encoded as PNG. Two calls with
// the same colour give the same bytes, so a test can compare what the window fetched with a fresh
// call, and the colours tell the two served pictures apart.
QByteArray png(QColor colour)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each test gets a new window, owned by a plain widget, and a loopback server set up with the
// pages below.
class AccessionWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_session = std::make_unique<PgSession>(LogonData{});
        m_services = TKAVDOADBServices::Create(m_session.get(), false);
        m_owner = std::make_unique<QWidget>();
        // The window is a child of m_owner and is not owned by the fixture. Members are destroyed
        // in reverse order, so m_owner takes the window down before the services, the session and
        // the server it used.
        m_window = new TFrm_tilveksten(m_owner.get(), m_services);
        // The page /a links to /b, which loads, and to /mangler, which has no body set. It also
        // links to a .JPG picture, to the hanging /treg and to a file: address, so each test
        // starts from the same page.
        m_server.setBody(QStringLiteral("/a"),
                         "<html><body><p>Side A</p><img src=\"/bilde.png\">"
                         "<a href=\"/b\">til B</a> <a href=\"/mangler\">borte</a> "
                         "<a href=\"/foto/X1.JPG\">foto</a> <a href=\"/treg\">treg</a> "
                         "<a href=\"file:///etc/passwd\">fil</a></body></html>",
                         "text/html");
        m_server.setBody(QStringLiteral("/b"),
                         "<html><body><p>Side B</p><a href=\"/c\">til C</a></body></html>",
                         "text/html");
        m_server.setBody(QStringLiteral("/c"), "<html><body><p>Side C</p></body></html>",
                         "text/html");
        m_server.setBody(QStringLiteral("/bilde.png"), png(Qt::red));
        // The bytes are PNG, though the type says JPEG. The tests match them by their bytes, and
        // the window takes the .JPG ending of the address as the sign of a picture.
        m_server.setBody(QStringLiteral("/foto/X1.JPG"), png(Qt::blue), "image/jpeg");
        // /treg never answers, so only the window's time-out ends a load of it.
        m_server.setHanging(QStringLiteral("/treg"));
    }

    QString text() const { return m_window->Browser()->toPlainText(); }
    // Loads through `step` and waits until the page shows or the load fails.
    bool load(const std::function<void()> &step)
    {
        // The spies are made before `step` runs, so a signal sent during the call is still
        // counted. The result is true only for PageShown; a failure, or 20 seconds with neither
        // signal, gives false.
        QSignalSpy shown(m_window, &TFrm_tilveksten::PageShown);
        QSignalSpy failed(m_window, &TFrm_tilveksten::LoadFailed);
        step();
        return QTest::qWaitFor([&] { return shown.count() + failed.count() > 0; }, 20000) &&
               shown.count() > 0;
    }
    // The server's address for a path. History keeps these full addresses, while LinkClicked gets
    // bare paths such as "/b", so the window resolves a link against the page it shows.
    QString url(const char *path) const { return m_server.url(QString::fromLatin1(path)); }

    LoopbackHttpServer m_server;
    std::unique_ptr<PgSession> m_session;
    IKavDBServicesPtr m_services;
    std::unique_ptr<QWidget> m_owner;
    TFrm_tilveksten *m_window = nullptr;
};

TEST_F(AccessionWindow, ShowsThePageWithItsPicturesAndMovesThroughTheHistory)
{
    ASSERT_TRUE(load([&] { m_window->Navigate(url("/a")); }));
    EXPECT_TRUE(text().contains(QStringLiteral("Side A")));
    // Only the loaded page is in the history, so with one entry both Back and Forward are off.
    EXPECT_EQ(m_window->History().History, QStringList{url("/a")});
    EXPECT_FALSE(m_window->BackAction()->isEnabled());
    EXPECT_FALSE(m_window->ForwardAction()->isEnabled());
    // The picture was fetched before the page showed, and the view answers it.
    const QVariant picture = m_window->Browser()->loadResource(QTextDocument::ImageResource,
                                                               QUrl(QStringLiteral("/bilde.png")));
    EXPECT_EQ(picture.toByteArray(), png(Qt::red));
    EXPECT_FALSE(m_window->Browser()
                     ->loadResource(QTextDocument::ImageResource, QUrl(url("/annet.png")))
                     .isValid())
        << "nothing that was not fetched";

    ASSERT_TRUE(load([&] { m_window->LinkClicked(QUrl(QStringLiteral("/b"))); }));
    EXPECT_TRUE(text().contains(QStringLiteral("Side B")));
    ASSERT_TRUE(load([&] { m_window->LinkClicked(QUrl(QStringLiteral("/c"))); }));
    EXPECT_EQ(m_window->History().History, (QStringList{url("/a"), url("/b"), url("/c")}));

    ASSERT_TRUE(load([&] { m_window->BackAction()->trigger(); }));
    EXPECT_TRUE(text().contains(QStringLiteral("Side B")));
    ASSERT_TRUE(load([&] { m_window->BackAction()->trigger(); }));
    EXPECT_TRUE(text().contains(QStringLiteral("Side A")));
    EXPECT_FALSE(m_window->BackAction()->isEnabled());
    // Going back from c adds c to the forward list, and going back from b then adds b, giving [c,
    // b]. Forward takes the last entry, b.
    EXPECT_EQ(m_window->History().ForwardList, (QStringList{url("/c"), url("/b")}));
    // Called directly, because the action is disabled; with one entry in History it loads nothing.
    m_window->ac_backExecute(); // on the first page: nothing
    EXPECT_EQ(m_window->History().History, QStringList{url("/a")});

    ASSERT_TRUE(load([&] { m_window->ForwardAction()->trigger(); }));
    EXPECT_TRUE(text().contains(QStringLiteral("Side B")));
    // A link after Back keeps the forward list.
    ASSERT_TRUE(load([&] { m_window->LinkClicked(QUrl(QStringLiteral("/c"))); }));
    EXPECT_EQ(m_window->History().History, (QStringList{url("/a"), url("/b"), url("/c")}));
    // Forward took b off the list, and the link to /c left the remaining c in place.
    EXPECT_EQ(m_window->History().ForwardList, QStringList{url("/c")});

    // Navigate starts a new history.
    ASSERT_TRUE(load([&] { m_window->Navigate(url("/b")); }));
    EXPECT_EQ(m_window->History().History, QStringList{url("/b")});
    EXPECT_TRUE(m_window->History().ForwardList.isEmpty());
}

TEST_F(AccessionWindow, ErrorsAndTimeOutsAreShownAndLeaveThePageAndHistory)
{
    ASSERT_TRUE(load([&] { m_window->Navigate(url("/a")); }));
    // The failure is reported in the status text, while the shown page and the history stay on /a.
    EXPECT_FALSE(load([&] { m_window->LinkClicked(QUrl(QStringLiteral("/mangler"))); }));
    EXPECT_TRUE(m_window->StatusText().contains(url("/mangler")))
        << m_window->StatusText().toStdString();
    EXPECT_TRUE(text().contains(QStringLiteral("Side A")));
    EXPECT_EQ(m_window->History().History, QStringList{url("/a")});

    // With the time-out setting at 1, the hanging /treg fails within load's 20-second wait. The
    // setting is removed right after, so the later steps use the default.
    QSettings().setValue(QLatin1String(TFrm_tilveksten::kTimeoutSettingKey), 1);
    EXPECT_FALSE(load([&] { m_window->LinkClicked(QUrl(QStringLiteral("/treg"))); }));
    QSettings().remove(QLatin1String(TFrm_tilveksten::kTimeoutSettingKey));
    EXPECT_TRUE(m_window->StatusText().contains(QStringLiteral("Tidsavbrudd")))
        << m_window->StatusText().toStdString();
    EXPECT_EQ(m_window->History().History, QStringList{url("/a")});

    // Other schemes are refused, file: among them.
    EXPECT_FALSE(load([&] { m_window->LinkClicked(QUrl(QStringLiteral("file:///etc/passwd"))); }));
    EXPECT_TRUE(m_window->StatusText().startsWith(QStringLiteral("Bare http- og https-adresser")));
    EXPECT_FALSE(text().contains(QStringLiteral("root:")));
    EXPECT_EQ(m_window->History().History, QStringList{url("/a")});
}

// A click while a page loads is ignored and does not enter the history.
TEST_F(AccessionWindow, ClicksWhileBusyAreIgnored)
{
    ASSERT_TRUE(load([&] { m_window->Navigate(url("/a")); }));
    QSignalSpy failed(m_window, &TFrm_tilveksten::LoadFailed);
    QSettings().setValue(QLatin1String(TFrm_tilveksten::kTimeoutSettingKey), 1);
    // The hanging load keeps the window busy until the time-out, which is set to 1 above.
    m_window->LinkClicked(QUrl(QStringLiteral("/treg")));
    ASSERT_TRUE(m_window->IsBusy());
    // Sent while busy, this click is dropped: after the failure neither B's text nor /b appears.
    m_window->LinkClicked(QUrl(QStringLiteral("/b")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() > 0; }, 20000));
    QSettings().remove(QLatin1String(TFrm_tilveksten::kTimeoutSettingKey));
    EXPECT_EQ(m_window->History().History, QStringList{url("/a")});
    EXPECT_TRUE(text().contains(QStringLiteral("Side A")));
}

TEST_F(AccessionWindow, AJpgLinkShowsThePictureInAPageOfItsOwn)
{
    ASSERT_TRUE(load([&] { m_window->Navigate(url("/a")); }));
    // The picture link builds a page around the picture and enters the history like any other
    // page.
    ASSERT_TRUE(load([&] { m_window->LinkClicked(QUrl(QStringLiteral("/foto/X1.JPG"))); }));
    EXPECT_EQ(m_window->Browser()
                  ->loadResource(QTextDocument::ImageResource, QUrl(url("/foto/X1.JPG")))
                  .toByteArray(),
              png(Qt::blue));
    EXPECT_TRUE(m_window->Browser()->toHtml().contains(QStringLiteral("X1.JPG")));
    EXPECT_EQ(m_window->History().History.last(), url("/foto/X1.JPG"));

    // An address with quotes and markup stays one attribute of one picture.
    const QString tricky = QStringLiteral("/foto/a\"><b>x</b>.jpg");
    // The server is given the percent-encoded form of the path, because the request carries the
    // quote and the angle brackets encoded.
    m_server.setBody(QStringLiteral("/foto/a%22%3E%3Cb%3Ex%3C/b%3E.jpg"), png(Qt::green));
    ASSERT_TRUE(load([&] { m_window->LinkClicked(QUrl(tricky)); }));
    // Had the address broken out of its attribute, the <b>x</b> would show as the text "x".
    EXPECT_FALSE(text().contains(QStringLiteral("x"))) << text().toStdString();
}

TEST_F(AccessionWindow, PrintsThePageAndRefusesASelection)
{
    ASSERT_TRUE(load([&] { m_window->Navigate(url("/a")); }));
    QTemporaryDir dir;
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("side.pdf")));
    // A printed selection is refused with an EKavError and its message. Printing all pages goes
    // through, and the printer is left with pages 1 to 9999 and a PDF file that is not empty.
    printer.setPrintRange(QPrinter::Selection);
    try {
        m_window->PrintOn(printer);
        ADD_FAILURE() << "no error";
    } catch (const EKavError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Feil valg av sider til utskrift"));
    }
    printer.setPrintRange(QPrinter::AllPages);
    m_window->PrintOn(printer);
    EXPECT_EQ(printer.fromPage(), 1);
    EXPECT_EQ(printer.toPage(), 9999);
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("side.pdf"))).size(), 0);
}

// The window goes with the dialog that opened it.
TEST_F(AccessionWindow, BelongsToItsOwner)
{
    // The QPointer turns null when the window is deleted. isWindow shows that it stands as a
    // window of its own, even though it has a parent.
    QPointer<TFrm_tilveksten> window = m_window;
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Frm_tilveksten"));
    // Destroying the owner deletes its child window with it.
    m_owner.reset();
    EXPECT_TRUE(window.isNull());
}

} // namespace
