/*
 * Small browser window for http and https pages. Every load goes through ShowTextOrImage, which
 * fetches the page, and then FetchPictures, which fetches its pictures and only then replaces the
 * shown page and runs the caller's Done step. Done is where Navigate, LinkClicked and the back and
 * forward actions update TAccessionHistory, so the history changes only after a page is actually
 * shown. A generation counter drops replies of any load that a newer one has replaced, and m_busy
 * blocks links and history steps while a load runs.
 */
#include "Viewers/Morlend/Windows/tilveksten.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1basis.h"
#include "Platform/KavExceptions.h"

#include <QAction>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace kav {

namespace {

const QString kAccessionSource = QStringLiteral("tilveksten");

bool isWebAddress(const QUrl &Url)
{
    // Accepts only valid http or https URLs with a host, in any letter case of the scheme; file,
    // relative and host-less addresses are refused.
    const QString scheme = Url.scheme().toLower();
    return Url.isValid() && !Url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

int timeoutMs()
{
    // Seconds from the setting, default 30, clamped to 1..600. For example, 0 gives 1000 ms and
    // 900 gives 600000 ms.
    const int seconds =
        QSettings().value(QLatin1String(TFrm_tilveksten::kTimeoutSettingKey), 30).toInt();
    return qBound(1, seconds, 600) * 1000;
}

// The picture addresses of a page, in order, each once.
QList<QUrl> pictureAddresses(const QUrl &Page, const QString &Html)
{
    // The HTML is parsed in a scratch document only to find its image fragments; nothing of it is
    // shown.
    QTextDocument scratch;
    scratch.setHtml(Html);
    QList<QUrl> found;
    for (QTextBlock block = scratch.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QUrl url = Page.resolved(QUrl(format.toImageFormat().name()));
            if (isWebAddress(url) && !found.contains(url))
                found.append(url);
        }
    }
    return found;
}

} // namespace

// --- history ------------------------------------------------------------------

void TAccessionHistory::Start(const QString &Address)
{
    // Starts a new history holding only Address, with nothing to go forward to.
    History = {Address};
    ForwardList.clear();
}

void TAccessionHistory::Visit(const QString &Address)
{
    History.append(Address);
}

void TAccessionHistory::StepBack()
{
    // Moves the current address, the last entry of History, onto ForwardList. For example, History
    // [A, B] becomes [A] with ForwardList [B], and StepForward moves B back.
    if (CanBack())
        ForwardList.append(History.takeLast());
}

void TAccessionHistory::StepForward()
{
    if (CanForward())
        History.append(ForwardList.takeLast());
}

// --- browser ------------------------------------------------------------------

QVariant TAccessionBrowser::loadResource(int Type, const QUrl &Name)
{
    if (Type != QTextDocument::ImageResource)
        return QVariant();
    // Only images are served, and only from Resources, resolved against the document's base URL.
    // Anything not fetched beforehand comes back as a null QVariant, so the browser itself never
    // loads from the network.
    const QUrl url = document()->baseUrl().resolved(Name);
    const auto it = Resources.constFind(url);
    return it == Resources.constEnd() ? QVariant() : QVariant(it.value());
}

// --- window -------------------------------------------------------------------

TFrm_tilveksten::TFrm_tilveksten(QWidget *Owner, const IKavDBServicesPtr &DBServices)
    : QWidget(Owner, Qt::Window), m_dbServices(DBServices)
{
    KAV_ASSERT(DBServices, "tilveksten: DBServices");
    setObjectName(QStringLiteral("Frm_tilveksten"));
    setWindowTitle(QStringLiteral("Frm_tilveksten"));
    resize(760, 620);

    auto *bar = new QToolBar(this);
    m_back = bar->addAction(QStringLiteral("Back"));
    m_back->setToolTip(QStringLiteral("Tilbake"));
    m_back->setShortcut(QKeySequence::Back);
    m_forward = bar->addAction(QStringLiteral("Forward"));
    m_forward->setToolTip(QStringLiteral("Frem"));
    m_forward->setShortcut(QKeySequence::Forward);
    m_print = bar->addAction(QStringLiteral("Skriv ut"));
    m_print->setToolTip(QStringLiteral("Skriv ut siden."));
    m_print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // WindowShortcut lets the shortcuts fire anywhere in this window, not only when the toolbar
    // has focus.
    for (QAction *a : {m_back, m_forward, m_print})
        a->setShortcutContext(Qt::WindowShortcut);
    connect(m_back, &QAction::triggered, this,
            [this] { KavGuarded([this] { ac_backExecute(); }); });
    connect(m_forward, &QAction::triggered, this,
            [this] { KavGuarded([this] { ac_forwardExecute(); }); });
    connect(m_print, &QAction::triggered, this,
            [this] { KavGuarded([this] { ac_printExecute(); }); });

    m_browser = new TAccessionBrowser(this);
    m_browser->setObjectName(QStringLiteral("FrameBrowser"));
    // With link opening off, a click only emits anchorClicked, and LinkClicked decides what to
    // load.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif);
    m_browser->document()->setDefaultFont(font);
    m_browser->document()->setDefaultStyleSheet(
        QStringLiteral("pre, code, tt { font-family: \"Courier New\", monospace; }"));
    connect(m_browser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &Link) { KavGuarded([this, Link] { LinkClicked(Link); }); });

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_browser, 1);
    layout->addWidget(m_status);

    m_network = new QNetworkAccessManager(this);
    UpdateButtons();
}

TFrm_tilveksten::~TFrm_tilveksten() = default;

QString TFrm_tilveksten::StatusText() const
{
    return m_status->text();
}

void TFrm_tilveksten::UpdateButtons()
{
    m_back->setEnabled(m_history.CanBack());
    m_forward->setEnabled(m_history.CanForward());
}

void TFrm_tilveksten::Navigate(const QString &Address)
{
    // Navigate replaces the history: it is emptied at once, and started with Address only once
    // that page has been shown.
    m_history = TAccessionHistory();
    UpdateButtons();
    m_busy = false; // a new history: whatever was loading is dropped
    ShowTextOrImage(Address, [this, Address] {
        m_history.Start(Address);
        UpdateButtons();
    });
}

TFrm_tilveksten *TFrm_tilveksten::ShowFor(QWidget *Owner, const IKavDBServicesPtr &DBServices,
                                          const QString &Address)
{
    KAV_ASSERT(Owner, "tilveksten: Owner");
    // Reuses a window that is already a direct child of Owner, so repeated calls for one owner
    // share a window, and the new address replaces its history.
    auto *window = Owner->findChild<TFrm_tilveksten *>(QString(), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new TFrm_tilveksten(Owner, DBServices);
    window->Navigate(Address);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void TFrm_tilveksten::LinkClicked(const QUrl &Link)
{
    if (m_busy)
        return;
    const QString address = m_current.resolved(Link).toString(QUrl::FullyEncoded);
    ShowTextOrImage(address, [this, address] {
        m_history.Visit(address);
        UpdateButtons();
    });
}

void TFrm_tilveksten::ac_backExecute()
{
    if (m_busy || !m_history.CanBack())
        return;
    // The history is stepped only after the target page has been shown, so a failed load leaves
    // the history and the buttons as they were.
    ShowTextOrImage(m_history.BackTarget(), [this] {
        m_history.StepBack();
        UpdateButtons();
    });
}

void TFrm_tilveksten::ac_forwardExecute()
{
    if (m_busy || !m_history.CanForward())
        return;
    ShowTextOrImage(m_history.ForwardTarget(), [this] {
        m_history.StepForward();
        UpdateButtons();
    });
}

QNetworkReply *TFrm_tilveksten::Get(const QUrl &Address)
{
    QNetworkRequest request(Address);
    request.setTransferTimeout(timeoutMs());
    // Redirects are followed only to web addresses.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    // Under the user-verified redirect policy, each redirect waits for redirectAllowed; a target
    // that is not a web address aborts the reply instead.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &Target) {
        if (isWebAddress(Target))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
    return reply;
}

void TFrm_tilveksten::Fail(const QUrl &Address, const QString &Error)
{
    m_busy = false;
    m_status->setText(Error);
    emit LoadFailed(Address, Error);
}

void TFrm_tilveksten::ShowTextOrImage(const QString &Address, std::function<void()> Done)
{
    const QUrl url = QUrl(Address, QUrl::TolerantMode);
    // Bumped for every load, including one refused just below, so any reply still on its way from
    // an earlier load is ignored when it finishes.
    const int generation = ++m_generation;
    if (!isWebAddress(url)) {
        Fail(url, QStringLiteral("Bare http- og https-adresser kan åpnes her: %1").arg(Address));
        return;
    }
    m_busy = true;
    m_status->setText(QStringLiteral("Henter %1 ...").arg(url.toString()));

    // A path containing ".jpg" in any letter case, e.g. /foto/IMG_1.JPG, skips the text fetch and
    // goes straight to FetchPictures with a generated page whose only picture is the page address
    // itself.
    if (url.path().toUpper().contains(QLatin1String(".JPG"))) {
        // A picture: a page that holds only it.
        const QString html = QStringLiteral("<html><body><img src=\"") +
                             url.toString(QUrl::FullyEncoded).toHtmlEscaped() +
                             QStringLiteral("\"></body></html>");
        FetchPictures(url, html, std::move(Done));
        return;
    }

    QNetworkReply *reply = Get(url);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, generation, Done] {
        reply->deleteLater();
        // A reply of a replaced load is dropped without touching the status or the history.
        if (generation != m_generation)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            // A canceled reply is reported as a timeout; other errors use the reply's own text.
            const QString why = reply->error() == QNetworkReply::OperationCanceledError
                                    ? QStringLiteral("Tidsavbrudd")
                                    : reply->errorString();
            Fail(url, QStringLiteral("Kunne ikke hente %1: %2").arg(url.toString(), why));
            return;
        }
        FetchPictures(url, QString::fromUtf8(reply->readAll()), Done);
    });
}

void TFrm_tilveksten::FetchPictures(const QUrl &Page, const QString &Html,
                                    std::function<void()> Done)
{
    const int generation = m_generation;
    const QList<QUrl> pictures = pictureAddresses(Page, Html);
    auto fetched = std::make_shared<QHash<QUrl, QByteArray>>();
    // Counts the pictures still outstanding. Each finished reply decrements it, and the page is
    // shown with whatever pictures arrived when it reaches zero.
    auto left = std::make_shared<int>(int(pictures.size()));

    auto show = [this, Page, Html, Done, fetched, generation] {
        if (generation != m_generation)
            return;
        // Resources and the base URL are set before setHtml so that loadResource finds the
        // pictures when the layout asks for them.
        m_browser->clear();
        m_browser->Resources = *fetched;
        m_browser->document()->setBaseUrl(Page);
        for (auto it = fetched->constBegin(); it != fetched->constEnd(); ++it)
            m_browser->document()->addResource(QTextDocument::ImageResource, it.key(), it.value());
        m_browser->setHtml(Html);
        m_current = Page;
        m_busy = false;
        m_status->clear();
        Done();
        emit PageShown(Page);
    };
    if (pictures.isEmpty()) {
        show();
        return;
    }
    for (const QUrl &picture : pictures) {
        QNetworkReply *reply = Get(picture);
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, picture, fetched, left, show, generation, Page] {
                    reply->deleteLater();
                    if (generation != m_generation)
                        return;
                    // A picture that fails is left out and the page is shown without it, unless
                    // that picture was the page itself.
                    if (reply->error() == QNetworkReply::NoError)
                        fetched->insert(picture, reply->readAll());
                    else if (picture == Page)
                        // The picture itself was the page asked for.
                        return Fail(Page, QStringLiteral("Kunne ikke hente %1: %2")
                                              .arg(Page.toString(), reply->errorString()));
                    if (--*left == 0)
                        show();
                });
    }
}

void TFrm_tilveksten::PrintOn(QPrinter &Printer)
{
    // A selection range raises; "all pages" becomes the explicit range 1 to 9999 before printing.
    if (Printer.printRange() == QPrinter::Selection)
        throw EKavError(QStringLiteral("Feil valg av sider til utskrift"), kAccessionSource);
    if (Printer.printRange() == QPrinter::AllPages)
        Printer.setFromTo(1, 9999);
    m_browser->document()->print(&Printer);
}

void TFrm_tilveksten::ac_printExecute()
{
    QPrinter printer;
    // At least 1, so the dialog's page range is valid even for an empty document.
    const int pages = qMax(1, m_browser->document()->pageCount());
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setMinMax(1, pages);
    dialog.setFromTo(1, pages);
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto wait = TL1WaitCursor::CreateProcess();
    PrintOn(printer);
}

} // namespace kav
