/*
 * Shows HTML in a preview and prints it through one shared printer. ShowPreview loads the page
 * into the form's viewer, fetching each http(s) image into the document's resources. It then sets
 * the orientation and top margin from the arguments and runs a print preview whose paint requests
 * each print a clone of the viewer's document. The printer and the form are each made once and
 * reused, and the printer's page layout and the top margin return to their earlier values when the
 * preview closes.
 */
#include "Lib/Skjemasystem/Control/F_KAV_HTMLPrint.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Control/KAV_HTMLResources.h"
#include "Platform/KavExceptions.h"

#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace kav {

namespace {

int &imageTimeout()
{
    // Shared by every form; 15000 ms until SetImageTimeoutMs changes it.
    static int ms = 15000;
    return ms;
}

QPointer<TfrmHTMLPrint> &theForm()
{
    // The QPointer turns null when the form is deleted, so GetHTMLPrintForm then makes a new one.
    static QPointer<TfrmHTMLPrint> form;
    return form;
}

// The dpi the document is laid out at when no paint device is set: the
// page size is given in those units so that text keeps its size on paper.
qreal layoutDpi()
{
    // Rounded, so a logical dpi of 96.0 gives 96; without a screen, 96 is used.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchX());
    return 96;
}

// The http(s) images the page refers to, each once, in document order.
QList<QUrl> remoteImages(const QTextDocument &Doc)
{
    QList<QUrl> urls;
    for (const QString &name : KavDocumentImageNames(Doc)) {
        const QUrl url(name);
        // The scheme is compared lower-cased, so "HTTP" counts too; names with other schemes are
        // not fetched here.
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            urls.append(url);
    }
    return urls;
}

} // namespace

QPrinter *KavPrinter()
{
    // Made on the first call and never deleted; every preview and print shares it.
    static QPrinter *printer = new QPrinter(QPrinter::HighResolution);
    return printer;
}

IKavHTMLPrintArgsPtr KavCreateHTMLPrintArgs()
{
    // The arguments start with the printer's current orientation.
    return std::make_shared<TKavHTMLPrintArgs>(KavPrinter()->pageLayout().orientation());
}

TfrmHTMLPrint *GetHTMLPrintForm()
{
    if (!theForm())
        theForm() = new TfrmHTMLPrint();
    return theForm();
}

void KavPrintHTML(const IKavHTMLPrintArgsPtr &Args)
{
    GetHTMLPrintForm()->ShowPreview(Args);
}

int TfrmHTMLPrint::ImageTimeoutMs()
{
    return imageTimeout();
}

void TfrmHTMLPrint::SetImageTimeoutMs(int Ms)
{
    imageTimeout() = Ms;
}

TfrmHTMLPrint::TfrmHTMLPrint(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("frmHTMLPrint"));
    setWindowTitle(QStringLiteral("frmHTMLPrint"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_viewer = new QTextBrowser(this);
    m_viewer->setObjectName(QStringLiteral("HTMLViewer1"));
    // Links in the preview are not followed when clicked.
    m_viewer->setOpenLinks(false);
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    m_viewer->document()->setDefaultFont(font);
    layout->addWidget(m_viewer);
    m_http = new QNetworkAccessManager(this);
    // Opened once for reading and writing; ImageRequest empties it and reuses it for each image.
    m_imageBuffer.open(QIODevice::ReadWrite);
}

TfrmHTMLPrint::~TfrmHTMLPrint() = default;

const QByteArray &TfrmHTMLPrint::ImageRequest(const QUrl &URL)
{
    // One buffer serves every image: the viewer copies what it keeps.
    m_imageBuffer.buffer().clear();
    // After the clear, seek(0) makes the write start at the beginning of the empty buffer.
    m_imageBuffer.seek(0);

    m_imageBuffer.write(KavHttpGet(*m_http, URL, imageTimeout(), QStringLiteral("HHTP")));
    // The reference points into the shared buffer, so it holds only until the next request.
    return m_imageBuffer.buffer();
}

void TfrmHTMLPrint::LoadHTML(const QString &HTML)
{
    QTextDocument *doc = m_viewer->document();
    m_viewer->setHtml(HTML);
    const QList<QUrl> urls = remoteImages(*doc);
    for (const QUrl &url : urls) {
        const QByteArray &bytes = ImageRequest(url);
        const QImage image = QImage::fromData(bytes);
        // Bytes that QImage cannot decode are still stored, as raw resource data.
        if (image.isNull())
            doc->addResource(QTextDocument::ImageResource, url, bytes);
        else
            doc->addResource(QTextDocument::ImageResource, url, image);
    }
    // Layout ran before the images were added, so it is redone over the whole document to take
    // their sizes.
    if (!urls.isEmpty())
        doc->markContentsDirty(0, doc->characterCount());
}

void TfrmHTMLPrint::PrintTo(QPrinter *Printer)
{
    KAV_ASSERT(Printer, "TfrmHTMLPrint.PrintTo: no printer");
    // The margins are given in inches, from the form's four margin fields.
    Printer->setPageMargins(QMarginsF(m_marginLeft, m_marginTop, m_marginRight, m_marginBottom),
                            QPageLayout::Inch);
    // A clone is printed, so setting its page size leaves the viewer's own layout alone.
    std::unique_ptr<QTextDocument> doc(m_viewer->document()->clone());
    // A page size makes the document paginated: it is printed page by page
    // inside the margins, without the header and footer Qt would add.
    const qreal dpi = layoutDpi();
    const QSizeF paper = Printer->pageRect(QPrinter::Inch).size();
    // For example, a printable area 8 inches wide at 96 dpi gives a page 768 units wide.
    doc->setPageSize(QSizeF(paper.width() * dpi, paper.height() * dpi));
    doc->print(Printer);
}

void TfrmHTMLPrint::ShowPreview(const IKavHTMLPrintArgsPtr &Args)
{
    KAV_ASSERT(Args, "TfrmHTMLPrint.ShowPreview: no arguments");
    LoadHTML(Args->GetHTML());

    QPrinter *printer = KavPrinter();
    // Saved before the arguments change the shared printer, and put back by the guard however the
    // preview ends, an exception included.
    const QPageLayout savedLayout = printer->pageLayout();
    const double savedTop = m_marginTop;
    const auto restore = qScopeGuard([&] {
        printer->setPageLayout(savedLayout);
        m_marginTop = savedTop;
    });
    printer->setPageOrientation(Args->GetOrientation());
    m_marginTop = Args->GetMarginTop();
    printer->setPageMargins(QMarginsF(m_marginLeft, m_marginTop, m_marginRight, m_marginBottom),
                            QPageLayout::Inch);

    QPrintPreviewDialog preview(printer, this);
    preview.setWindowTitle(QStringLiteral("Forhåndsvisning"));
    // Each paint request of the preview, a print from it included, renders the page again through
    // PrintTo.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *target) { PrintTo(target); });
    // Points at the dialog on the stack only while exec runs; the guard clears it on return.
    m_preview = &preview;
    const auto forget = qScopeGuard([this] { m_preview = nullptr; });
    preview.exec();
}

} // namespace kav
