#pragma once

// Print preview of an XHTML page (reports end here). The page is loaded into
// a hidden text browser; its http(s) images are fetched first, then the print
// preview opens over the process-wide printer with the orientation and top
// margin the caller asked for. Both are put back when the preview closes.

#include <QBuffer>
#include <QPageLayout>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class QNetworkAccessManager;
class QPrinter;
class QTextBrowser;
class QTextDocument;

namespace kav {

class IKavHTMLPrintArgs
{
public:
    virtual ~IKavHTMLPrintArgs() = default;
    // Top print margin in inches.
    virtual double GetMarginTop() const = 0;
    virtual void SetMarginTop(double Value) = 0;
    virtual QString GetHTML() const = 0;
    virtual void SetHTML(const QString &Value) = 0;
    // The page range is carried for callers; the preview does not read it.
    virtual int GetFromPage() const = 0;
    virtual void SetFromPage(int Value) = 0;
    virtual int GetToPage() const = 0;
    virtual void SetToPage(int Value) = 0;
    virtual QPageLayout::Orientation GetOrientation() const = 0;
    virtual void SetOrientation(QPageLayout::Orientation Value) = 0;
};
using IKavHTMLPrintArgsPtr = std::shared_ptr<IKavHTMLPrintArgs>;

class TKavHTMLPrintArgs : public IKavHTMLPrintArgs
{
public:
    explicit TKavHTMLPrintArgs(QPageLayout::Orientation Orientation) : m_orientation(Orientation) {}

    double GetMarginTop() const override { return m_marginTop; }
    void SetMarginTop(double Value) override { m_marginTop = Value; }
    QString GetHTML() const override { return m_html; }
    void SetHTML(const QString &Value) override { m_html = Value; }
    int GetFromPage() const override { return m_fromPage; }
    void SetFromPage(int Value) override { m_fromPage = Value; }
    int GetToPage() const override { return m_toPage; }
    void SetToPage(int Value) override { m_toPage = Value; }
    QPageLayout::Orientation GetOrientation() const override { return m_orientation; }
    void SetOrientation(QPageLayout::Orientation Value) override { m_orientation = Value; }

private:
    int m_fromPage = 1;
    int m_toPage = 9999;
    QString m_html;
    QPageLayout::Orientation m_orientation;
    double m_marginTop = 0;
};

// The process-wide printer that previews print to (made on first use; the
// application may point it elsewhere, tests print it to PDF).
QPrinter *KavPrinter();

// New arguments: pages 1 to 9999, no text, the printer's current orientation,
// top margin 0.
IKavHTMLPrintArgsPtr KavCreateHTMLPrintArgs();

// Shows the preview of the arguments on the process-wide form.
void KavPrintHTML(const IKavHTMLPrintArgsPtr &Args);

// The hidden form that holds the page while it is previewed and printed.
class TfrmHTMLPrint : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmHTMLPrint(QWidget *Parent = nullptr);
    ~TfrmHTMLPrint() override;

    // Loads the page, applies orientation and top margin to the printer, and
    // shows the print preview modally; both are put back afterwards, also
    // when loading the page fails.
    void ShowPreview(const IKavHTMLPrintArgsPtr &Args);

    // Loads the page into the viewer and fetches its images (a failing fetch
    // raises EKavError naming the URL).
    void LoadHTML(const QString &HTML);
    // Prints the loaded page on Printer with the viewer's margins.
    void PrintTo(QPrinter *Printer);

    // The bytes of one image, fetched by HTTP GET into the form's buffer.
    const QByteArray &ImageRequest(const QUrl &URL);

    QTextBrowser *Viewer() const { return m_viewer; }
    QBuffer *ImageBuffer() { return &m_imageBuffer; }
    // The preview while it is shown (null otherwise).
    QPrintPreviewDialog *Preview() const { return m_preview; }

    // Print margins in inches (1 on every side until a preview sets the top).
    double MarginTop() const { return m_marginTop; }

    // How long one image may take; an image not fetched by then fails like
    // any other fetch.
    static int ImageTimeoutMs();
    static void SetImageTimeoutMs(int Ms);

private:
    QTextBrowser *m_viewer;
    QNetworkAccessManager *m_http = nullptr;
    QBuffer m_imageBuffer;
    QPointer<QPrintPreviewDialog> m_preview;
    double m_marginLeft = 1;
    double m_marginTop = 1;
    double m_marginRight = 1;
    double m_marginBottom = 1;
};

// The process-wide form, made on first use.
TfrmHTMLPrint *GetHTMLPrintForm();

} // namespace kav
