/*
 * Shows one object's HTML page without letting Qt fetch anything itself. Navigate loads a page
 * through m_requests, and show hands its pictures to the document (SetFetched) before its HTML
 * (SetPage). The document then answers picture requests only from that map and strips every other
 * picture and background. The view saves font choices in QSettings under its registry key and
 * reloads the page after each change. Printing lays the stored HTML out again in a new document
 * sized for the printer's page.
 */
#include "Viewers/Felles/KAV_ObjectHTML.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Search/Fra_ApplicationInfo.h"
#include "Platform/KavExceptions.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QVBoxLayout>

namespace kav {

namespace {

// Frames each page's source in the source window.
const QString kStars = QString(23, QLatin1Char('*'));

// The dpi the document is laid out at on screen: the page size for printing
// is given in those units so that text keeps its size on paper.
qreal layoutDpi()
{
    // The logical dpi of the primary screen, rounded; 96 when there is no screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchX());
    return 96;
}

void showFailure(const QString &Text)
{
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, Text));
}

// These casts decide which shared actions the view claims, updates and runs.
bool isCopy(QAction *Action)
{
    return qobject_cast<TKavActionCopy *>(Action) != nullptr;
}

bool isSelectAll(QAction *Action)
{
    return qobject_cast<TKavActionSelectAll *>(Action) != nullptr;
}

} // namespace

// ------------------------------------------------------------------ document

TKavHTMLDocument::TKavHTMLDocument(QObject *Parent) : QTextDocument(Parent) {}

// Other resource types and unknown URLs get a null QVariant, so the layout draws nothing for them.
QVariant TKavHTMLDocument::loadResource(int Type, const QUrl &Name)
{
    // Asked again and again during layout: answer from memory only, and
    // never through the base, which reads local files and data: addresses.
    ++m_loadRequests;
    if (Type != QTextDocument::ImageResource)
        return QVariant();
    const auto it = m_byUrl.constFind(Name);
    if (it == m_byUrl.constEnd())
        return QVariant();
    return *it;
}

// The string-keyed map is what SetPage checks image names against and what Fetched returns; the
// QUrl-keyed copy serves loadResource. Call this before SetPage, or pictures from the previous map
// survive the filter.
void TKavHTMLDocument::SetFetched(QHash<QString, QByteArray> Images)
{
    m_fetched = std::move(Images);
    m_byUrl.clear();
    for (auto it = m_fetched.constBegin(); it != m_fetched.constEnd(); ++it)
        m_byUrl.insert(QUrl(it.key()), it.value());
}

// After setHtml, background image URLs are cleared from blocks, fragments and frames. Any image
// whose name is not a key of m_fetched gets an empty name, so only fetched pictures can ever be
// drawn.
void TKavHTMLDocument::SetPage(const QString &HTML)
{
    setHtml(HTML);
    struct Change
    {
        int Position;
        int Length;
        QTextCharFormat Format;
    };
    // Character changes are collected during the walk and applied after it, so the fragments being
    // iterated are not reformatted mid-walk.
    QList<Change> changes;
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(QTextFormat::BackgroundImageUrl)) {
            QTextBlockFormat format = block.blockFormat();
            format.clearProperty(QTextFormat::BackgroundImageUrl);
            QTextCursor(block).setBlockFormat(format);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat format = fragment.charFormat();
            bool changed = false;
            if (format.hasProperty(QTextFormat::BackgroundImageUrl)) {
                format.clearProperty(QTextFormat::BackgroundImageUrl);
                changed = true;
            }
            // Names are compared as exact strings, so an img src spelled differently from its key
            // loses its picture.
            if (format.isImageFormat() && !m_fetched.contains(format.toImageFormat().name())) {
                QTextImageFormat image = format.toImageFormat();
                image.setName(QString());
                format = image;
                changed = true;
            }
            if (changed)
                changes.append({fragment.position(), fragment.length(), format});
        }
    }
    // Each change rewrites the fragment's whole range, found again by position and length.
    QTextCursor cursor(this);
    for (const Change &change : std::as_const(changes)) {
        cursor.setPosition(change.Position);
        cursor.setPosition(change.Position + change.Length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.Format);
    }
    const auto frameBackground = [](QTextFrame *Frame) {
        QTextFrameFormat format = Frame->frameFormat();
        if (format.hasProperty(QTextFormat::BackgroundImageUrl)) {
            format.clearProperty(QTextFormat::BackgroundImageUrl);
            Frame->setFrameFormat(format);
        }
    };
    // Frames are visited depth-first with an explicit stack, starting at the root frame, so nested
    // tables are covered.
    QList<QTextFrame *> frames{rootFrame()};
    while (!frames.isEmpty()) {
        QTextFrame *frame = frames.takeLast();
        frameBackground(frame);
        frames.append(frame->childFrames());
    }
    // The pictures stand in the document's own resources, so that the
    // layout decodes each once.
    for (auto it = m_fetched.constBegin(); it != m_fetched.constEnd(); ++it)
        addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
}

// The browser owns its document as a child. With link opening off, anchorClicked reaches
// FollowLink instead of the browser navigating on its own. The custom policy makes right-clicks
// emit customContextMenuRequested for the view's popup.
TKavHTMLBrowser::TKavHTMLBrowser(QWidget *Parent)
    : QTextBrowser(Parent), m_document(new TKavHTMLDocument(this))
{
    setObjectName(QStringLiteral("HTMLBrowser"));
    setDocument(m_document);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

QVariant TKavHTMLBrowser::loadResource(int Type, const QUrl &Name)
{
    // Only the document asks, and it answers itself; never the default.
    Q_UNUSED(Type);
    Q_UNUSED(Name);
    // Always null, for every type and name.
    return QVariant();
}

// ------------------------------------------------------------------ source window

TKavObjectViewHTMLSource::TKavObjectViewHTMLSource(QWidget *Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // A tool window that stays on top; the clear button empties the accumulated source.
    setObjectName(QStringLiteral("KavObjectViewHTMLSource"));
    setWindowTitle(QStringLiteral("Kildekode"));
    resize(300, 400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(4, 4, 4, 4);
    m_clear = new QPushButton(QStringLiteral("&Tøm"), this);
    m_clear->setObjectName(QStringLiteral("btnClear"));
    top->addWidget(m_clear);
    top->addStretch();
    layout->addLayout(top);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("memoSource"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_memo, 1);
    connect(m_clear, &QPushButton::clicked, m_memo, &QPlainTextEdit::clear);
}

void TKavObjectViewHTMLSource::closeEvent(QCloseEvent *Event)
{
    // Closed lets the view reset its flag, so pages stop being appended once the window is shut.
    QWidget::closeEvent(Event);
    emit Closed();
}

void TKavObjectViewHTMLSource::AddPage(const QString &HTML)
{
    // Pages accumulate, each between two star lines, until the text is cleared.
    m_memo->appendPlainText(kStars);
    m_memo->appendPlainText(HTML);
    m_memo->appendPlainText(kStars);
}

QString TKavObjectViewHTMLSource::Text() const
{
    return m_memo->toPlainText();
}

// ------------------------------------------------------------------ font dialog

TKavHTMLFontDialog::TKavHTMLFontDialog(QWidget *Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("KavHTMLFontDialog"));
    setWindowTitle(QStringLiteral("Skrifttype"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_family = new QFontComboBox(this);
    m_family->setObjectName(QStringLiteral("cbFontFamily"));
    m_family->setEditable(false);
    form->addRow(QStringLiteral("&Skrift:"), m_family);
    m_size = new QSpinBox(this);
    m_size->setObjectName(QStringLiteral("seFontSize"));
    // The spin box clamps values to 4–72, so a font of 2 pt shows as 4 and is applied as 4.
    m_size->setRange(4, 72);
    form->addRow(QStringLiteral("S&tørrelse:"), m_size);
    m_colorButton = new QPushButton(this);
    m_colorButton->setObjectName(QStringLiteral("btnFontColor"));
    form->addRow(QStringLiteral("&Farge:"), m_colorButton);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(this);
    // OK emits Applied and then closes, Apply emits Applied and stays open, and Cancel only
    // closes, so changes already applied remain.
    buttons->addButton(kavOkCaption(), QDialogButtonBox::AcceptRole);
    QPushButton *apply = buttons->addButton(QStringLiteral("&Bruk"), QDialogButtonBox::ApplyRole);
    buttons->addButton(kavCancelCaption(), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        emit Applied();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &TKavHTMLFontDialog::Applied);
    connect(m_colorButton, &QPushButton::clicked, this, [this] {
        // Cancelling the colour dialog gives an invalid colour, which leaves the choice unchanged.
        const QColor color = QColorDialog::getColor(m_color, this, QStringLiteral("Farge"));
        if (color.isValid())
            SetChosenColor(color);
    });
}

void TKavHTMLFontDialog::SetChoice(const QFont &Font, const QColor &Color)
{
    m_family->setCurrentFont(Font);
    // A font without a point size, such as one sized in pixels, starts at 10.
    m_size->setValue(Font.pointSize() > 0 ? Font.pointSize() : 10);
    SetChosenColor(Color);
}

QFont TKavHTMLFontDialog::ChosenFont() const
{
    QFont font = m_family->currentFont();
    font.setPointSize(m_size->value());
    return font;
}

void TKavHTMLFontDialog::SetChosenColor(const QColor &Color)
{
    m_color = Color;
    // The button shows the colour's name in that colour.
    m_colorButton->setText(Color.name());
    QPalette palette = m_colorButton->palette();
    palette.setColor(QPalette::ButtonText, Color);
    m_colorButton->setPalette(palette);
}

// ------------------------------------------------------------------ the view

TKavObjectViewHTML::TKavObjectViewHTML(QWidget *Parent) : QFrame(Parent)
{
    // The view holds the browser, a hidden source window, a context menu and the font and print
    // dialogs, all as children. The printer is owned through a unique_ptr.
    setObjectName(QStringLiteral("KavObjectViewHTML"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new TKavHTMLBrowser(this);
    layout->addWidget(m_browser);
    connect(m_browser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &url) { FollowLink(url); });
    connect(m_browser, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { popup(pos); });

    m_source = new TKavObjectViewHTMLSource(this);
    m_source->hide();
    connect(m_source, &TKavObjectViewHTMLSource::Closed, this, [this] { m_viewSource = false; });

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("PopupMenu"));
    m_copyAction = new TKavActionCopy(m_menu);
    m_copyAction->setText(QStringLiteral("&Kopier"));
    // Copy and select-all target this view, which answers them through HandlesAction, UpdateAction
    // and ExecuteAction.
    m_copyAction->SetTarget(this);
    m_selectAllAction = new TKavActionSelectAll(m_menu);
    m_selectAllAction->setText(QStringLiteral("Velg &alt"));
    m_selectAllAction->SetTarget(this);
    m_fontAction = new QAction(QStringLiteral("V&elg skrifttype ..."), m_menu);
    m_printAction = new QAction(QStringLiteral("&Skriv ut..."), m_menu);
    m_sourceAction = new QAction(QStringLiteral("&Vis kildekode"), m_menu);
    m_menu->addAction(m_copyAction);
    m_menu->addAction(m_selectAllAction);
    m_menu->addSeparator();
    m_menu->addAction(m_fontAction);
    m_menu->addAction(m_printAction);
    m_menu->addSeparator();
    m_menu->addAction(m_sourceAction);
    // The two shared actions refresh their enabled state just before the menu opens.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_copyAction->UpdateState();
        m_selectAllAction->UpdateState();
    });
    connect(m_fontAction, &QAction::triggered, this, &TKavObjectViewHTML::ChooseFont);
    connect(m_printAction, &QAction::triggered, this, [this] {
        try {
            PrintDocument();
        } catch (const EKavError &e) {
            showFailure(e.message());
        }
    });
    connect(m_sourceAction, &QAction::triggered, this, [this] { SetViewSource(true); });

    m_fontDialog = new TKavHTMLFontDialog(this);
    // The font goes to the document and the colour to the palette; applyFont then saves both and
    // reloads the page.
    connect(m_fontDialog, &TKavHTMLFontDialog::Applied, this, [this] {
        QFont font = m_fontDialog->ChosenFont();
        m_browser->document()->setDefaultFont(font);
        SetDefFontColor(m_fontDialog->ChosenColor());
        applyFont();
    });

    // The print dialog offers printing to a file and a page range; selection and current page are
    // refused in PrintDocument.
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    m_printDialog = new QPrintDialog(m_printer.get(), this);
    m_printDialog->setOptions(QAbstractPrintDialog::PrintToFile |
                              QAbstractPrintDialog::PrintPageRange);

    // Built-in defaults come first; SetRegistryKey then overrides any of them that stored settings
    // hold.
    SetDefBackground(palette().color(QPalette::Base));
    SetDefFontName(QStringLiteral("Arial"));
    SetDefFontSize(10);
    applyStyleSheet();
    SetRegistryKey(DefaultRegistryKey());
}

TKavObjectViewHTML::~TKavObjectViewHTML() = default;

QColor TKavObjectViewHTML::DefBackground() const
{
    // The page background is the palette's Base colour, the text colour its Text, links Link and
    // visited links LinkVisited.
    return m_browser->palette().color(QPalette::Base);
}

void TKavObjectViewHTML::SetDefBackground(const QColor &Color)
{
    QPalette palette = m_browser->palette();
    palette.setColor(QPalette::Base, Color);
    m_browser->setPalette(palette);
}

QString TKavObjectViewHTML::DefFontName() const
{
    return m_browser->document()->defaultFont().family();
}

void TKavObjectViewHTML::SetDefFontName(const QString &Name)
{
    QFont font = m_browser->document()->defaultFont();
    font.setFamily(Name);
    m_browser->document()->setDefaultFont(font);
}

void TKavObjectViewHTML::SetDefPreFontName(const QString &Name)
{
    m_preFontName = Name;
    applyStyleSheet();
}

int TKavObjectViewHTML::DefFontSize() const
{
    return m_browser->document()->defaultFont().pointSize();
}

void TKavObjectViewHTML::SetDefFontSize(int Size)
{
    QFont font = m_browser->document()->defaultFont();
    font.setPointSize(Size);
    m_browser->document()->setDefaultFont(font);
}

QColor TKavObjectViewHTML::DefFontColor() const
{
    return m_browser->palette().color(QPalette::Text);
}

void TKavObjectViewHTML::SetDefFontColor(const QColor &Color)
{
    QPalette palette = m_browser->palette();
    palette.setColor(QPalette::Text, Color);
    m_browser->setPalette(palette);
}

QColor TKavObjectViewHTML::DefHotSpotColor() const
{
    return m_browser->palette().color(QPalette::Link);
}

void TKavObjectViewHTML::SetDefHotSpotColor(const QColor &Color)
{
    QPalette palette = m_browser->palette();
    palette.setColor(QPalette::Link, Color);
    m_browser->setPalette(palette);
}

void TKavObjectViewHTML::SetDefVisitedLinkColor(const QColor &Color)
{
    m_visitedLinkColor = Color;
    QPalette palette = m_browser->palette();
    palette.setColor(QPalette::LinkVisited, Color);
    m_browser->setPalette(palette);
}

void TKavObjectViewHTML::applyStyleSheet()
{
    // Double quotes are removed so the name cannot close the quoted family; "Courier New" yields
    // pre, code, tt { font-family: "Courier New"; }.
    m_browser->document()->setDefaultStyleSheet(
        QStringLiteral("pre, code, tt { font-family: \"%1\"; }")
            .arg(QString(m_preFontName).remove(QLatin1Char('"'))));
}

void TKavObjectViewHTML::SetRegistryKey(const QString &Key)
{
    m_registryKey = Key;
    readFontSettings();
}

void TKavObjectViewHTML::readFontSettings()
{
    // An empty key turns persistence off for both reading and writing.
    if (m_registryKey.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(m_registryKey);
    // A group that was never written is left alone (and not made).
    if (settings.childKeys().isEmpty())
        return;
    if (settings.contains(QStringLiteral("DefFontName")))
        SetDefFontName(settings.value(QStringLiteral("DefFontName")).toString());
    if (settings.contains(QStringLiteral("DefFontColor")))
        SetDefFontColor(
            QColor::fromRgb(QRgb(settings.value(QStringLiteral("DefFontColor")).toUInt())));
    if (settings.contains(QStringLiteral("DefFontSize"))) {
        const int size = settings.value(QStringLiteral("DefFontSize")).toInt();
        // A stored size of zero or below is ignored and the current size stays.
        if (size > 0)
            SetDefFontSize(size);
    }
}

// All three values are written at once under the key's group.
void TKavObjectViewHTML::writeFontSettings()
{
    if (m_registryKey.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(m_registryKey);
    settings.setValue(QStringLiteral("DefFontName"), DefFontName());
    settings.setValue(QStringLiteral("DefFontColor"), uint(DefFontColor().rgb()));
    settings.setValue(QStringLiteral("DefFontSize"), DefFontSize());
}

void TKavObjectViewHTML::applyFont()
{
    writeFontSettings();
    // The page is asked for again, as after any change of the object.
    if (!m_primaryKey.isEmpty())
        ShowCurrentObject();
}

void TKavObjectViewHTML::ChooseFont()
{
    // The dialog starts from the current default font and text colour; its effects arrive through
    // Applied, not through the return value of exec.
    m_fontDialog->SetChoice(m_browser->document()->defaultFont(), DefFontColor());
    m_fontDialog->exec();
}

void TKavObjectViewHTML::SetViewSource(bool On)
{
    m_viewSource = On;
    // Showing the window does not fill it; only pages loaded while it is on are appended.
    m_source->setVisible(On);
    if (On)
        m_source->raise();
}

void TKavObjectViewHTML::SetViewSourceOnPopup(bool On)
{
    m_viewSourceOnPopup = On;
    // This only hides or shows the menu entry; the window's own state is unchanged.
    m_sourceAction->setVisible(On);
}

void TKavObjectViewHTML::SetDBServices(IKavDBServicesPtr Services)
{
    m_requests.SetDBServices(std::move(Services));
}

void TKavObjectViewHTML::SetMetaController(TKAV_MetaController *MetaController)
{
    m_requests.SetMetaController(MetaController);
}

void TKavObjectViewHTML::SetPrimaryKey(const QString &Key)
{
    // The same key does not reload; ShowCurrentObject reloads the current one.
    if (Key == m_primaryKey)
        return;
    m_primaryKey = Key;
    ShowCurrentObject();
}

void TKavObjectViewHTML::ShowCurrentObject()
{
    if (m_primaryKey.isEmpty())
        return;
    if (!Navigate(KavObjectViewerUrl(m_tableID, m_primaryKey))) {
        // The page before belongs to another object and must not stand as
        // this one's; showing the object again asks for it again.
        clearPage();
        // Clearing the key makes the next SetPrimaryKey with the same id try again instead of
        // being skipped.
        m_primaryKey.clear();
    }
}

void TKavObjectViewHTML::clearPage()
{
    m_currentUrl = QUrl();
    m_currentHTML.clear();
    TKavHTMLDocument *doc = m_browser->HTMLDocument();
    // Pictures are emptied before the empty page so that none of the old ones stay in the
    // document.
    doc->SetFetched({});
    doc->SetPage(QString());
}

bool TKavObjectViewHTML::Navigate(const QUrl &Url)
{
    // A relative link resolves against the current page's URL; before any page, the URL is taken
    // as given.
    const QUrl url = m_currentUrl.isValid() ? m_currentUrl.resolved(Url) : Url;
    // Only the internal scheme, in any case, is loaded; anything else is traced and refused
    // without a dialog.
    if (url.scheme().compare(QLatin1String("internal"), Qt::CaseInsensitive) != 0) {
        L1Trace(L1TraceKind::Warning,
                QStringLiteral("TKavObjectViewHTML: page not requested (scheme \"%1\")")
                    .arg(url.scheme()));
        return false;
    }
    TKavWait wait = TKavWaitManager::CreateWait();
    TKavHTMLPage page;
    try {
        ++m_pageRequests;
        page = m_requests.Load(url);
    } catch (const EKavAbort &) {
        return false;
    } catch (const EKavError &e) {
        showFailure(e.message());
        return false;
    }
    show(page);
    // The page is shown first; picture failures then follow in one dialog, separated by blank
    // lines.
    if (!page.ImageFailures.isEmpty())
        showFailure(page.ImageFailures.join(QStringLiteral("\n\n")));
    return true;
}

void TKavObjectViewHTML::show(const TKavHTMLPage &Page)
{
    // URL and HTML are kept for resolving links and for building the printed copy.
    m_currentUrl = Page.Url;
    m_currentHTML = Page.HTML;
    TKavHTMLDocument *doc = m_browser->HTMLDocument();
    doc->SetFetched(Page.Images);
    doc->SetPage(Page.HTML);
    // A page opens at its top. The browser's cursor is left where the text
    // of the page before ended, and the browser scrolls to it as soon as it
    // lays out or gets the focus.
    m_browser->moveCursor(QTextCursor::Start);
    m_browser->horizontalScrollBar()->setValue(0);
    m_browser->verticalScrollBar()->setValue(0);
    // The source window receives the page only while it is switched on.
    if (m_viewSource)
        m_source->AddPage(Page.HTML);
}

void TKavObjectViewHTML::FollowLink(const QUrl &Url)
{
    const QUrl url = m_currentUrl.isValid() ? m_currentUrl.resolved(Url) : Url;
    // Internal links load in place; every other scheme goes to OpenLink.
    if (url.scheme().compare(QLatin1String("internal"), Qt::CaseInsensitive) == 0)
        Navigate(url);
    else
        TfraApplicationInfo::OpenLink(url);
}

std::unique_ptr<QTextDocument> TKavObjectViewHTML::paperDocument()
{
    // Made again from the page, not cloned: a clone would load missing
    // pictures through QTextDocument's default, which reads local files.
    auto doc = std::make_unique<TKavHTMLDocument>();
    // The copy gets the same pictures, default font and style sheet as the screen document, so the
    // printed layout matches it.
    doc->SetFetched(m_browser->HTMLDocument()->Fetched());
    doc->setDefaultFont(m_browser->document()->defaultFont());
    doc->setDefaultStyleSheet(m_browser->document()->defaultStyleSheet());
    doc->SetPage(m_currentHTML);
    const qreal dpi = layoutDpi();
    const QSizeF paper = m_printer->pageRect(QPrinter::Inch).size();
    // The page size is in layout pixels: a printable area of 8 × 10.5 inches at 96 dpi gives 768 ×
    // 1008.
    doc->setPageSize(QSizeF(paper.width() * dpi, paper.height() * dpi));
    return doc;
}

int TKavObjectViewHTML::PrintedPageCount()
{
    // A whole paper document is built just to count its pages.
    return paperDocument()->pageCount();
}

void TKavObjectViewHTML::PrintDocument()
{
    TKavWait wait = TKavWaitManager::CreateWait();
    // An empty page still counts as one, so the dialog's range is never 1–0.
    const int pages = std::max(1, PrintedPageCount());
    m_printDialog->setMinMax(1, pages);
    m_printDialog->setFromTo(1, pages);
    m_printDialog->setPrintRange(QAbstractPrintDialog::AllPages);
    if (m_printDialog->exec() != QDialog::Accepted)
        return;
    switch (m_printDialog->printRange()) {
    case QAbstractPrintDialog::Selection:
    case QAbstractPrintDialog::CurrentPage:
        // Callers catch this EKavError and show its text.
        throw EKavError(QStringLiteral("Kan ikke skrive deler av dokumentet"));
    // The dialog has already put the chosen pages on the printer.
    case QAbstractPrintDialog::PageRange: break;
    // From and to of 0 tell QPrinter to print every page.
    case QAbstractPrintDialog::AllPages: m_printer->setFromTo(0, 0); break;
    }
    paperDocument()->print(m_printer.get());
}

void TKavObjectViewHTML::popup(const QPoint &Pos)
{
    if (!m_viewPopupMenu)
        return;
    // The requested position is in viewport coordinates, so it is mapped from the viewport.
    m_menu->popup(m_browser->viewport()->mapToGlobal(Pos));
}

bool TKavObjectViewHTML::HandlesAction(QAction *Action, QObject *Target)
{
    Q_UNUSED(Target);
    // Copy and select-all are claimed for any target.
    return isCopy(Action) || isSelectAll(Action);
}

void TKavObjectViewHTML::UpdateAction(QAction *Action, QObject *Target)
{
    Q_UNUSED(Target);
    const bool focused = m_browser->hasFocus();
    // Copy needs focus and a selection; select-all needs focus only.
    if (isCopy(Action))
        Action->setEnabled(focused && m_browser->textCursor().hasSelection());
    else if (isSelectAll(Action))
        Action->setEnabled(focused);
}

void TKavObjectViewHTML::ExecuteAction(QAction *Action, QObject *Target)
{
    Q_UNUSED(Target);
    if (isCopy(Action))
        m_browser->copy();
    else if (isSelectAll(Action))
        m_browser->selectAll();
}

} // namespace kav
