// The HTML print preview: pages printed to PDF, orientation and top margin
// applied for the preview and put back, images fetched over HTTP.

#include "Lib/Skjemasystem/Control/F_KAV_HTMLPrint.h"
#include "Platform/KavExceptions.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QBuffer>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kav;

namespace {

// Encodes a solid red w×h image as PNG bytes in memory, so the loopback server serves a real image
// whose decoded size can be compared, e.g. 40×30 after loading.
QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs an external tool and returns its standard output decoded as UTF-8. A run that takes over 30
// seconds is recorded as a non-fatal failure naming the program, and whatever output exists is
// still returned.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the number after "Pages:" in pdfinfo's output. Returns -1 when no such line appears, so
// checks like pdfPages(file) >= 2 fail rather than pass by accident.
int pdfPages(const QString &file)
{
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    for (const QString &line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// "Page size: 595.276 x 841.89 pts (A4)" -> true when wider than high.
bool pdfLandscape(const QString &file)
{
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    for (const QString &line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Page size:"))) {
            // After the label, simplified text splits into width, "x", height, "pts", and so on,
            // so parts 0 and 2 are compared: for 595.276 x 841.89 the result is false. value()
            // yields an empty string for a missing part, which converts to 0.
            const QStringList parts = line.mid(10).simplified().split(QLatin1Char(' '));
            return parts.value(0).toDouble() > parts.value(2).toDouble();
        }
    ADD_FAILURE() << "no page size";
    return false;
}

int pdfImageCount(const QString &file)
{
    const QStringList lines = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // pdfimages -list prints two header lines and then one line per image. With empty lines
    // skipped, the line count minus two is the image count; output with no header at all gives a
    // negative number.
    return int(lines.size()) - 2; // two header lines
}

// Builds a heading, a table of rows numbered from 0, and a closing marker. The printed PDF can
// then be searched for text from the top, the last row and the very end. The Ø row checks that
// non-ASCII text survives printing.
QString longPage(int rows)
{
    QString html = QStringLiteral(
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><h1>Gjenstandsliste</h1><table>");
    for (int i = 0; i < rows; ++i)
        html += QStringLiteral("<tr><td>Rad %1</td><td>Øks av jern</td></tr>").arg(i);
    return html + QStringLiteral("</table><p>SLUTTMERKE</p></body></html>");
}

class HtmlPrintTest : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary directory. The shared printer from KavPrinter() is reset to
    // portrait with PDF output into that directory, so later orientation checks start from a known
    // state.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        printer = KavPrinter();
        printer->setPageOrientation(QPageLayout::Portrait);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath(QStringLiteral("preview.pdf")));
    }

    // Prints the form's current contents to a separate high-resolution PDF printer with the given
    // orientation, leaving the shared printer untouched. Returns the path of the written file.
    QString printToPdf(const QString &name, QPageLayout::Orientation orientation)
    {
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(dir.filePath(name));
        pdf.setPageOrientation(orientation);
        GetHTMLPrintForm()->PrintTo(&pdf);
        return dir.filePath(name);
    }

    QTemporaryDir dir;
    QPrinter *printer = nullptr;
};

// Arguments copy the shared printer's orientation when they are created, not later. Landscape at
// creation gives landscape args, and portrait set afterwards shows only in newly created args.
TEST_F(HtmlPrintTest, ArgumentsStartWithThePrinterOrientationAndDefaults)
{
    printer->setPageOrientation(QPageLayout::Landscape);
    const IKavHTMLPrintArgsPtr args = KavCreateHTMLPrintArgs();
    EXPECT_EQ(args->GetOrientation(), QPageLayout::Landscape);
    EXPECT_EQ(args->GetFromPage(), 1);
    EXPECT_EQ(args->GetToPage(), 9999);
    EXPECT_EQ(args->GetMarginTop(), 0.0);
    EXPECT_TRUE(args->GetHTML().isEmpty());
    printer->setPageOrientation(QPageLayout::Portrait);
    EXPECT_EQ(KavCreateHTMLPrintArgs()->GetOrientation(), QPageLayout::Portrait);
}

TEST_F(HtmlPrintTest, LongPagePrintsOnSeveralPagesWithAllItsText)
{
    GetHTMLPrintForm()->LoadHTML(longPage(150));
    const QString file = printToPdf(QStringLiteral("long.pdf"), QPageLayout::Portrait);
    // 150 table rows cannot fit on a single portrait page.
    EXPECT_GE(pdfPages(file), 2);
    EXPECT_FALSE(pdfLandscape(file));
    const QString text = run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Gjenstandsliste")));
    // "Rad 149" is the last row, since longPage numbers rows from 0; finding it shows nothing was
    // cut off at a page break.
    EXPECT_TRUE(text.contains(QStringLiteral("Rad 149")));
    EXPECT_TRUE(text.contains(QStringLiteral("Øks av jern")));
    EXPECT_TRUE(text.contains(QStringLiteral("SLUTTMERKE")));

    // Landscape paper holds fewer lines per page: more pages.
    const QString wide = printToPdf(QStringLiteral("wide.pdf"), QPageLayout::Landscape);
    EXPECT_TRUE(pdfLandscape(wide));
    EXPECT_GT(pdfPages(wide), pdfPages(file));
}

TEST_F(HtmlPrintTest, PreviewUsesTheAskedOrientationAndMarginAndPutsThemBack)
{
    TfrmHTMLPrint *form = GetHTMLPrintForm();
    const double marginBefore = form->MarginTop();
    const IKavHTMLPrintArgsPtr args = KavCreateHTMLPrintArgs();
    args->SetHTML(longPage(5));
    args->SetOrientation(QPageLayout::Landscape);
    args->SetMarginTop(0.5);

    // ShowPreview runs the dialog modally, so the checks are queued on a zero timer and run inside
    // the dialog's event loop once it is up. reject() ends the dialog so ShowPreview returns; seen
    // proves the checks actually ran.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QPrintPreviewDialog *preview = form->Preview();
        // A failed ASSERT here returns only from the lambda; seen then stays false and the
        // EXPECT_TRUE(seen) after ShowPreview reports it.
        ASSERT_NE(preview, nullptr);
        auto *widget = preview->findChild<QPrintPreviewWidget *>();
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->orientation(), QPageLayout::Landscape);
        EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
        // The margin is read back from the printer's page layout in inches, so the 0.5 set in args
        // must have reached the printer while the preview is open.
        EXPECT_NEAR(printer->pageLayout().margins(QPageLayout::Inch).top(), 0.5, 0.01);
        EXPECT_NEAR(form->MarginTop(), 0.5, 0.001);
        EXPECT_GE(widget->pageCount(), 1);
        seen = true;
        preview->reject();
    });
    form->ShowPreview(args);
    EXPECT_TRUE(seen);
    // Once the dialog is closed, the printer's orientation and the form's top margin are back to
    // their earlier values, and the form holds no preview.
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
    EXPECT_EQ(form->MarginTop(), marginBefore);
    EXPECT_EQ(form->Preview(), nullptr);
}

TEST_F(HtmlPrintTest, ImagesAreFetchedOverHttpAndPrinted)
{
    test::LoopbackHttpServer server;
    server.setBody(QStringLiteral("/bilde.png"), pngBytes(40, 30));
    const QString html =
        QStringLiteral("<html><body><p>Foto</p><img src=\"%1\"/><img src=\"%1\"/></body></html>")
            .arg(server.url(QStringLiteral("/bilde.png")));
    TfrmHTMLPrint *form = GetHTMLPrintForm();
    form->LoadHTML(html);
    // Both img tags use the same URL, so a single request shows the image is fetched once and
    // reused.
    EXPECT_EQ(server.requests, 1); // the same image once
    EXPECT_FALSE(server.lastUserAgent.isEmpty());
    // The fetched image is registered as a document resource under its URL, which lets the text
    // browser render it without a second fetch.
    const QVariant image = form->Viewer()->document()->resource(
        QTextDocument::ImageResource, QUrl(server.url(QStringLiteral("/bilde.png"))));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.value<QImage>().size(), QSize(40, 30));
    const QString file = printToPdf(QStringLiteral("foto.pdf"), QPageLayout::Portrait);
    EXPECT_GE(pdfImageCount(file), 1);

    // A second page on the same form reuses its buffer.
    QBuffer *buffer = form->ImageBuffer();
    server.setBody(QStringLiteral("/annet.png"), pngBytes(10, 10));
    form->LoadHTML(
        QStringLiteral("<img src=\"%1\"/>").arg(server.url(QStringLiteral("/annet.png"))));
    EXPECT_EQ(form, GetHTMLPrintForm());
    EXPECT_EQ(buffer, form->ImageBuffer());
    // The reused buffer now holds the newer 10×10 image, not the earlier 40×30 one.
    EXPECT_EQ(QImage::fromData(buffer->buffer()).size(), QSize(10, 10));
}

TEST_F(HtmlPrintTest, FailedOrHangingImageFetchNamesTheUrlAndLeavesThePrinterAlone)
{
    test::LoopbackHttpServer server;
    // The server never answers on the hanging path. The timeout is lowered to 300 ms so that case
    // fails quickly; the old value is restored at the end.
    server.setHanging(QStringLiteral("/treg.png"));
    const int timeoutBefore = TfrmHTMLPrint::ImageTimeoutMs();
    TfrmHTMLPrint::SetImageTimeoutMs(300);

    struct Case
    {
        QString path;
        QString reason;
    };
    // /borte.png is never served. Its empty reason is contained in any message, so for it only the
    // prefix is checked. /treg.png must report the timeout text.
    const Case cases[] = {{QStringLiteral("/borte.png"), QString()},
                          {QStringLiteral("/treg.png"), QStringLiteral("Tidsavbrudd")}};
    for (const Case &c : cases) {
        const IKavHTMLPrintArgsPtr args = KavCreateHTMLPrintArgs();
        args->SetOrientation(QPageLayout::Landscape);
        args->SetHTML(QStringLiteral("<img src=\"%1\"/>").arg(server.url(c.path)));
        try {
            // Both cases must throw EKavError; reaching the next line means no error was raised.
            KavPrintHTML(args);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const EKavError &e) {
            // The message has a fixed prefix, then the full URL, a fixed suffix, a blank line, and
            // then the reason.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Problemer med å hente ressursen: ") +
                                               server.url(c.path) +
                                               QStringLiteral(" via HHTP\n\n")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.reason)) << e.message().toStdString();
        }
        // Although the args asked for landscape, a failed fetch leaves the shared printer in
        // portrait with no preview open.
        EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
        EXPECT_EQ(GetHTMLPrintForm()->Preview(), nullptr);
    }
    TfrmHTMLPrint::SetImageTimeoutMs(timeoutBefore);
}

} // namespace
