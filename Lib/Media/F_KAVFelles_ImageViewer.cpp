/*
 * Two single-instance picture windows: a full viewer (TfrmImageViewer) with zoom, magnifier modes,
 * a pan window, pages of a multi-page picture, stepping through a list of media file ids, saving a
 * JPEG copy and direct printing, and a medium window (TfrmMediumBildeViser) that shows the first
 * page or a drawn placeholder. Both hand a media file id to their own KavMediaFileLoader, show a
 * KavLoadingBar while it reads, and receive the result through its finished signal in photoLoaded,
 * which turns each outcome into pages or an error text. The instances are held in QPointer
 * globals, so once a window deletes itself on close the next Get call builds a new one. Zoom lives
 * in the KavImageView, while pages, page index, id list and error text belong to the viewer.
 */
#include "Lib/Media/F_KAVFelles_ImageViewer.h"

#include "Lib/DataSetTools/KAV_Graphics.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1String.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Media/D_KavFelles_ImageLoader.h"
#include "Lib/Media/KavImageView.h"
#include "Platform/KavExceptions.h"

#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace kav {

namespace {

// QPointer turns null when the window is deleted on close, so a null value means no window is open
// and GetImageViewer or GetMediumImageViewer builds a fresh one.
QPointer<TfrmImageViewer> g_imageViewer;
QPointer<TfrmMediumBildeViser> g_mediumViewer;

// A function-local static, created on first use; while it holds no callable, KavDefaultPrinter
// falls back to the system's default printer.
KavPrinterFactory &printerFactory()
{
    static KavPrinterFactory factory;
    return factory;
}

// Puts a new single-instance window into the main window's area, or shows
// it as a window of its own when there is none.
void placeWindow(QWidget *window)
{
    // The window deletes itself on close, which is what clears the QPointer globals above.
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (QMdiArea *area = KavMDIHost()) {
        // addSubWindow wraps the window in a QMdiSubWindow; that frame also deletes itself on
        // close, so frame and content go away together.
        QMdiSubWindow *sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        // Makes the widget a top-level window even if it has a parent.
        window->setWindowFlag(Qt::Window);
    }
}

void showWindow(QWidget *window)
{
    // Inside an MDI area the thing to show, raise and activate is the QMdiSubWindow around the
    // window, not the content widget.
    QWidget *frame = window;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget()))
        frame = sub;
    L1ShowForm(frame);
    frame->raise();
    // Raising alone does not make the subwindow the area's active one, so it is activated
    // explicitly.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame))
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
}

// Used by both windows for the Stopped outcome; %1 is the media file id.
const QString kStopped = QStringLiteral("Lesingen av mediafil %1 ble avbrutt.");

// The zoom step: to the nearest whole percent, halves to even (the rounding
// mode of nearbyint by default); outside the integer range a range error.
int zoomStep(int percent, double factor)
{
    // Examples: 100 × 1.25 gives 125, 101 × 1.25 = 126.25 gives 126, and 10 × 1.25 = 12.5 gives 12
    // because the tie goes to the even neighbour.
    const double value = std::nearbyint(percent * factor);
    // The range is checked on the double before the cast, because converting an out-of-range
    // double to int is undefined behaviour.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        throw EKavError(QStringLiteral("Zoomnivået er utenfor gyldig område."));
    return int(value);
}

} // namespace

// Returns the factory it replaces, so a caller that installs its own can put the previous one back
// afterwards.
KavPrinterFactory KavSetPrinterFactory(KavPrinterFactory Factory)
{
    KavPrinterFactory previous = std::move(printerFactory());
    printerFactory() = std::move(Factory);
    return previous;
}

std::unique_ptr<QPrinter> KavDefaultPrinter()
{
    // A set factory takes over completely: whatever it returns, null included, is the result and
    // the system default is not consulted.
    if (printerFactory())
        return printerFactory()();
    // With no default printer configured the result is null, which PrintImage reports as an error.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

// The box pictures are decoded to: twice the screen in device pixels, e.g. a 1920×1080 screen at
// ratio 1.5 gives 5760×3240. The window's own screen is used, else the primary one; with no screen
// at all the size is empty.
QSize KavShownPictureBox(const QWidget *Window)
{
    const QScreen *screen = Window ? Window->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize();
    return (QSizeF(screen->size()) * screen->devicePixelRatio() * 2.0).toSize();
}

// ---------------------------------------------------------------- loading bar

// While a window's loader reads: which media file, how much of it is read,
// and "Avbryt" to stop it. Hidden otherwise.
class KavLoadingBar : public QWidget
{
public:
    // The bar is driven by the loader's signals alone: Avbryt calls Cancel, progress fills the
    // bar, and finished hides it.
    KavLoadingBar(KavMediaFileLoader *Loader, QWidget *Parent) : QWidget(Parent)
    {
        setObjectName(QStringLiteral("pnlLesing"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 3, 6, 3);
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("lblLesing"));
        m_bar = new QProgressBar(this);
        m_bar->setObjectName(QStringLiteral("prgLesing"));
        auto *stop = new QPushButton(QStringLiteral("Avbryt"), this);
        stop->setObjectName(QStringLiteral("btnAvbryt"));
        row->addWidget(m_label);
        row->addWidget(m_bar, 1);
        row->addWidget(stop);
        connect(stop, &QPushButton::clicked, Loader, &KavMediaFileLoader::Cancel);
        connect(Loader, &KavMediaFileLoader::progress, this, [this](qint64 read, qint64 total) {
            // An unknown or zero total leaves the busy state that begin() set and avoids a
            // division by zero.
            if (total <= 0)
                return;
            // A range of 1000 gives tenths of a percent: 3 MB read of 8 MB sets 375; the product
            // is formed in qint64 before dividing.
            m_bar->setRange(0, 1000);
            m_bar->setValue(int(read * 1000 / total));
            m_bar->setFormat(KavFileSizeText(read) + QStringLiteral(" av ") +
                             KavFileSizeText(total));
        });
        // Hidden on every finished signal, whatever the outcome, so a stopped or failed read does
        // not leave the bar on screen.
        connect(Loader, &KavMediaFileLoader::finished, this, [this] { hide(); });
        hide();
    }

    // Called by each window right after it starts its loader on a media file.
    void begin(qint64 MediaFileId)
    {
        m_label->setText(QStringLiteral("Leser mediafil %1 …").arg(MediaFileId));
        // Busy until the size is known.
        m_bar->setRange(0, 0);
        m_bar->setFormat(QString());
        show();
    }

private:
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
};

// ---------------------------------------------------------------- image viewer

TfrmImageViewer::TfrmImageViewer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmImageViewer"));
    setWindowTitle(QStringLiteral("Bildefremviser"));
    resize(800, 600);

    // Zero margins and spacing so the tool bars, loading bar, error label and view sit edge to
    // edge.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("Toolbar"));
    layout->addWidget(bar);

    // Two rows, so that no button falls into an overflow menu in a window
    // of ordinary size: looking at the page above, moving and keeping below.
    auto *navBar = new QToolBar(this);
    navBar->setObjectName(QStringLiteral("NavToolbar"));
    layout->addWidget(navBar);

    // Every button runs an action of the window, so its key works wherever
    // the focus is in the window.
    auto action = [this](const QString &name, const QString &text, const QKeySequence &key,
                         std::function<void()> run) {
        auto *a = new QAction(text, this);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        // Each action runs its method through runGuarded, so methods here that throw EKavError,
        // such as SaveCopy, PrintImage or NextPhoto, are called inside KavGuarded.
        connect(a, &QAction::triggered, this, [this, run] { runGuarded(run); });
        addAction(a);
        return a;
    };
    auto buttonFor = [](QToolBar *toolbar, const QString &name, QAction *a,
                        const QString &hint = QString()) {
        // The hint lives on the action: the button takes its texts from it.
        if (!hint.isEmpty())
            a->setToolTip(hint);
        // A button with a default action takes its text, tooltip, enabled and checked state from
        // that action, so the rest of the code changes only actions.
        auto *b = new QToolButton(toolbar);
        b->setDefaultAction(a);
        b->setObjectName(name);
        toolbar->addWidget(b);
        return b;
    };

    buttonFor(bar, QStringLiteral("btnZoomIn"),
              action(QStringLiteral("acZoomIn"), QStringLiteral("+"), QKeySequence(Qt::Key_Plus),
                     [this] { ZoomIn(); }),
              QStringLiteral("Zoom inn"));
    buttonFor(bar, QStringLiteral("btnZoomOut"),
              action(QStringLiteral("acZoomOut"), QStringLiteral("−"), QKeySequence(Qt::Key_Minus),
                     [this] { ZoomOut(); }),
              QStringLiteral("Zoom ut"));
    // Read-only; filled from ZoomText both on the view's zoomChanged signal and in updateControls.
    m_zoomText = new QLineEdit(bar);
    m_zoomText->setObjectName(QStringLiteral("txtZoomLevel"));
    m_zoomText->setReadOnly(true);
    m_zoomText->setMaximumWidth(60);
    bar->addWidget(m_zoomText);
    buttonFor(bar, QStringLiteral("ToolbarButton973"),
              action(QStringLiteral("acFit"), QStringLiteral("Tilpass størrelse"),
                     QKeySequence(Qt::Key_Asterisk), [this] { FitToWindow(); }));
    buttonFor(bar, QStringLiteral("btnFullSize"),
              action(QStringLiteral("acFullSize"), QStringLiteral("Full størrelse"),
                     QKeySequence(Qt::Key_0), [this] { FullSize(); }));
    bar->addSeparator();

    auto *magnifyGroup = new QActionGroup(this);
    // The action name is "ac" followed by the button name without its first three characters, so
    // btnNoMagnify gives acNoMagnify.
    auto addMagnify = [&](const QString &name, const QString &text, Magnify mode) {
        QAction *a = action(QStringLiteral("ac") + name.mid(3), text, QKeySequence(),
                            [this, mode] { SetMagnify(mode); });
        a->setCheckable(true);
        // The three actions share one QActionGroup, exclusive by default, so exactly one mode is
        // checked and None starts checked.
        a->setChecked(mode == Magnify::None);
        magnifyGroup->addAction(a);
        buttonFor(bar, name, a);
    };
    addMagnify(QStringLiteral("btnNoMagnify"), QStringLiteral("No Magnify"), Magnify::None);
    addMagnify(QStringLiteral("btnPopupMagnify"), QStringLiteral("PopupMagnify"), Magnify::Popup);
    addMagnify(QStringLiteral("btnFloatingMagnify"), QStringLiteral("Floating Mag"),
               Magnify::Floating);
    buttonFor(bar, QStringLiteral("btnPanWindow"),
              action(QStringLiteral("acPan"), QStringLiteral("Pan"), QKeySequence(),
                     [this] { ShowPanWindow(); }));

    // The pages of a multi-page picture.
    m_acPrevSide = action(QStringLiteral("acPrevSide"), QStringLiteral("Forrige side"),
                          QKeySequence(Qt::Key_PageUp), [this] { SetPage(m_page - 1); });
    // Page stepping goes through SetPage, which ignores steps past either end.
    m_btnPrevSide = buttonFor(navBar, QStringLiteral("btnPrevSide"), m_acPrevSide);
    m_pageText = new QLineEdit(navBar);
    m_pageText->setObjectName(QStringLiteral("txtPageCount"));
    m_pageText->setReadOnly(true);
    m_pageText->setMaximumWidth(70);
    navBar->addWidget(m_pageText);
    m_acNextSide = action(QStringLiteral("acNextSide"), QStringLiteral("Neste side"),
                          QKeySequence(Qt::Key_PageDown), [this] { SetPage(m_page + 1); });
    m_btnNextSide = buttonFor(navBar, QStringLiteral("btnNextSide"), m_acNextSide);
    navBar->addSeparator();

    // Stepping through the media files.
    m_acPrevPhoto = action(QStringLiteral("acPrevPhoto"), QStringLiteral("Forrige bilde"),
                           QKeySequence(Qt::ALT | Qt::Key_Left), [this] { PrevPhoto(); });
    m_acNextPhoto = action(QStringLiteral("acNextPhoto"), QStringLiteral("Neste bilde"),
                           QKeySequence(Qt::ALT | Qt::Key_Right), [this] { NextPhoto(); });
    // These two buttons step through the media file list, not through pages.
    m_btnPrevPage = buttonFor(navBar, QStringLiteral("btnPrevPage"), m_acPrevPhoto);
    m_btnNextPage = buttonFor(navBar, QStringLiteral("btnNextPage"), m_acNextPhoto);
    // A tool bar shows, hides, enables and disables its widgets through the
    // actions that hold them.
    for (QAction *a : navBar->actions()) {
        // buttonFor returns the button rather than the QAction that addWidget makes for it, so the
        // tool bar's actions are searched for the ones holding these two buttons.
        if (navBar->widgetForAction(a) == m_btnPrevPage)
            m_prevPageItem = a;
        if (navBar->widgetForAction(a) == m_btnNextPage)
            m_nextPageItem = a;
    }
    // Kept so updateControls can hide it together with the photo buttons when there is only one
    // id.
    m_photoSeparator = navBar->addSeparator();

    buttonFor(navBar, QStringLiteral("btnSaveCopy"),
              action(QStringLiteral("acSaveCopy"), QStringLiteral("Lagre kopi"),
                     QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveCopy(); }));
    buttonFor(
        navBar, QStringLiteral("btnPrint"),
        action(QStringLiteral("acPrint"), QStringLiteral("Utskrift"),
               QKeySequence(Qt::CTRL | Qt::Key_P), [this] { PrintImage(); }),
        QStringLiteral("Skriver bildet direkte ut på skriver. Ingen print-setup dialog først."));

    // The window owns the loader; this connection is made before the loading bar's own, so
    // photoLoaded runs before the bar hides itself.
    m_loader = new KavMediaFileLoader(this);
    connect(m_loader, &KavMediaFileLoader::finished, this,
            [this](const KavMediaFilePhoto &photo) { photoLoaded(photo); });
    m_loadingBar = new KavLoadingBar(m_loader, this);
    layout->addWidget(m_loadingBar);

    // Shown above the view only while m_error is non-empty (see showPage).
    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("lblError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #a00000; padding: 8px;"));
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    m_view = new KavImageView(this);
    m_view->setObjectName(QStringLiteral("pnlViewer"));
    layout->addWidget(m_view, 1);
    // Keeps the text in step with any zoom change the view reports, not only those made by the
    // buttons.
    connect(m_view, &KavImageView::zoomChanged, this,
            [this](int) { m_zoomText->setText(ZoomText()); });

    // Sets the controls for an empty viewer: the id list is empty, so the photo step items and
    // their separator are hidden.
    updateControls();
}

// The view's tool windows are hidden here as well as in closeEvent.
TfrmImageViewer::~TfrmImageViewer()
{
    // The tool windows are top-level windows of the view: not left behind.
    if (m_view)
        m_view->hideToolWindows();
}

// Builds the window on the first call or after the previous one closed; with Show false the window
// is placed but not brought up.
TfrmImageViewer *TfrmImageViewer::GetImageViewer(bool Show)
{
    if (!g_imageViewer) {
        g_imageViewer = new TfrmImageViewer;
        placeWindow(g_imageViewer);
    }
    if (Show)
        showWindow(g_imageViewer);
    return g_imageViewer;
}

TfrmImageViewer *TfrmImageViewer::Current()
{
    return g_imageViewer;
}

// Ids are separated by '#' and trimmed, e.g. "12# 34" gives 12 and 34; one part that is not an
// integer aborts before anything is loaded.
void TfrmImageViewer::ShowMediaFileList(const IKavDBServicesPtr &DBServices, const QString &IdList)
{
    QStringList parts;
    L1Split(parts, IdList, QLatin1Char('#'));
    if (parts.isEmpty())
        throw EKavError(
            QStringLiteral("Mystisk intern feil i forbindelse med visning av morlendkort"));
    std::vector<qint64> ids;
    for (const QString &part : parts) {
        bool ok = false;
        const qint64 id = part.trimmed().toLongLong(&ok);
        if (!ok)
            throw EKavError(QStringLiteral("'%1' er ikke et gyldig heltall").arg(part));
        ids.push_back(id);
    }
    ShowMediaFiles(DBServices, ids);
}

// Replaces the whole list and starts again at its first id.
void TfrmImageViewer::ShowMediaFiles(const IKavDBServicesPtr &DBServices,
                                     const std::vector<qint64> &Ids)
{
    KAV_ASSERT(DBServices, "TfrmImageViewer.ShowMediaFiles: DBServices");
    if (Ids.empty())
        throw EKavError(QStringLiteral("Ingen bilder å vise"));
    m_services = DBServices;
    m_ids = Ids;
    m_index = 0;
    ShowMediaFile(m_services, m_ids.front());
}

// The services are stored only when none are held yet: this load uses the given ones, while
// NextPhoto and PrevPhoto use the stored ones, which only ShowMediaFiles replaces.
void TfrmImageViewer::ShowMediaFile(const IKavDBServicesPtr &DBServices, qint64 Id)
{
    KAV_ASSERT(DBServices, "TfrmImageViewer.ShowMediaFile: DBServices");
    if (!m_services)
        m_services = DBServices;
    // The picture arrives through the loader's finished signal in photoLoaded; the current pages
    // stay on screen until then.
    m_loader->Load(DBServices, Id, KavShownPictureBox(this), true);
    m_loadingBar->begin(Id);
    // The step buttons follow the list at once, not when the photo is there.
    updateControls();
}

bool TfrmImageViewer::IsLoading() const
{
    return m_loader->IsLoading();
}

// Shown replaces the pages and fits them to the window; every other outcome clears the pages and
// leaves only an error text.
void TfrmImageViewer::photoLoaded(const KavMediaFilePhoto &Photo)
{
    const qint64 id = Photo.MediaFileId;
    switch (Photo.Result) {
    case KavMediaFilePhoto::Outcome::Shown: showPages(Photo.Pages, Photo.PageSizes); return;
    case KavMediaFilePhoto::Outcome::NoContent:
        showError(QStringLiteral("Klarte ikke lese mediafil %1:\nMediafil %1 har ikke noe bilde.")
                      .arg(id));
        return;
    case KavMediaFilePhoto::Outcome::ReadFailed:
        showError(QStringLiteral("Klarte ikke lese mediafil %1:\n%2").arg(id).arg(Photo.Error));
        return;
    case KavMediaFilePhoto::Outcome::Unreadable:
        showError(
            QStringLiteral("Mediafil %1: Bildet kan ikke vises: %2").arg(id).arg(Photo.Error));
        return;
    case KavMediaFilePhoto::Outcome::Stopped: showError(kStopped.arg(id)); return;
    }
}

// Decodes bytes directly, without the loader or the id list, using the same box; a decode error is
// shown as an unreadable picture.
void TfrmImageViewer::LoadImageBytes(const QByteArray &Bytes)
{
    QList<QSize> sizes;
    QList<QImage> pages;
    try {
        pages = KavDecodePicturePages(Bytes, KavShownPictureBox(this), true, &sizes);
    } catch (const EKavError &e) {
        showError(QStringLiteral("Bildet kan ikke vises: %1").arg(e.message()));
        return;
    }
    showPages(std::move(pages), std::move(sizes));
}

// New pages always start at the first page, clear any earlier error and are fitted to the window.
void TfrmImageViewer::showPages(QList<QImage> Pages, QList<QSize> Sizes)
{
    m_pages = std::move(Pages);
    m_pageSizes = std::move(Sizes);
    m_error.clear();
    m_page = 0;
    showPage();
    FitToWindow();
}

// The pages are cleared so no earlier picture stays visible under the error text; showPage makes
// the label visible.
void TfrmImageViewer::showError(const QString &text)
{
    m_error = text;
    m_pages.clear();
    m_pageSizes.clear();
    m_page = 0;
    m_view->setImage(QImage());
    showPage();
}

void TfrmImageViewer::showPage()
{
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    // value() gives an empty QSize when there are fewer sizes than pages, rather than reading past
    // the list.
    m_view->setImage(m_pages.isEmpty() ? QImage() : m_pages.at(m_page), m_pageSizes.value(m_page));
    updateControls();
}

// Every enabled and visible state is derived from m_ids, m_index, m_pages and m_page. With three
// ids at index 0, previous is disabled, next is enabled and the photo items are shown; a one-page
// picture disables both page steps.
void TfrmImageViewer::updateControls()
{
    const bool several = m_ids.size() > 1;
    m_acPrevPhoto->setEnabled(m_index > 0);
    m_acNextPhoto->setEnabled(m_index < int(m_ids.size()) - 1);
    m_prevPageItem->setVisible(several);
    m_nextPageItem->setVisible(several);
    m_photoSeparator->setVisible(several);
    // The tool bar items are separate from the actions the buttons use, so they are enabled to
    // match those actions.
    m_prevPageItem->setEnabled(m_acPrevPhoto->isEnabled());
    m_nextPageItem->setEnabled(m_acNextPhoto->isEnabled());
    m_acPrevSide->setEnabled(m_page > 0);
    // With no pages the bound is -1, so next page is disabled.
    m_acNextSide->setEnabled(m_page < m_pages.size() - 1);
    m_pageText->setText(PageText());
    m_zoomText->setText(ZoomText());
}

void TfrmImageViewer::NextPhoto()
{
    KAV_ASSERT(m_services, "TfrmImageViewer.NextPhoto: DBServices");
    // The index is checked before it changes, so a failed step leaves m_index where it was; the
    // disabled action normally keeps this from being reached.
    if (m_index + 1 > int(m_ids.size()) - 1)
        KavRaiseInternalError(QStringLiteral("For stor fCurrentMediaFileIndex"), QString());
    ++m_index;
    ShowMediaFile(m_services, m_ids.at(m_index));
}

void TfrmImageViewer::PrevPhoto()
{
    KAV_ASSERT(m_services, "TfrmImageViewer.PrevPhoto: DBServices");
    if (m_index - 1 < 0)
        KavRaiseInternalError(QStringLiteral("Negativ fCurrentMediaFileIndex"), QString());
    --m_index;
    ShowMediaFile(m_services, m_ids.at(m_index));
}

// Out-of-range pages are ignored, e.g. PageDown on the last page does nothing.
void TfrmImageViewer::SetPage(int Page)
{
    if (Page < 0 || Page >= m_pages.size())
        return;
    m_page = Page;
    // The zoom is read before showPage and set again after it, so stepping to another page keeps
    // the percent the previous page was shown at.
    const int zoom = ZoomLevel();
    showPage();
    m_view->setZoomPercent(zoom);
}

int TfrmImageViewer::ZoomLevel() const
{
    return m_view->zoomPercent();
}

void TfrmImageViewer::SetZoomLevel(int Percent)
{
    m_view->setZoomPercent(Percent);
}

void TfrmImageViewer::ZoomIn()
{
    // Zoom in and out are not always exact inverses after rounding: 13 goes to 16 and back to 13,
    // but 101 goes to 126 and back to 101.
    SetZoomLevel(zoomStep(ZoomLevel(), 1.25));
}

void TfrmImageViewer::ZoomOut()
{
    SetZoomLevel(zoomStep(ZoomLevel(), 0.8));
}

void TfrmImageViewer::FitToWindow()
{
    m_view->fitToWindow();
}

void TfrmImageViewer::FullSize()
{
    m_view->setZoomPercent(100);
}

// Also checks the mode's button by name, so a call from code leaves the exclusive group showing
// the same mode as the view.
void TfrmImageViewer::SetMagnify(Magnify Mode)
{
    m_magnify = Mode;
    m_view->setMagnifyMode(Mode == Magnify::None    ? KavImageView::MagnifyMode::None
                           : Mode == Magnify::Popup ? KavImageView::MagnifyMode::Popup
                                                    : KavImageView::MagnifyMode::Floating);
    const char *name = Mode == Magnify::None    ? "btnNoMagnify"
                       : Mode == Magnify::Popup ? "btnPopupMagnify"
                                                : "btnFloatingMagnify";
    if (auto *button = findChild<QToolButton *>(QString::fromLatin1(name)))
        button->defaultAction()->setChecked(true);
}

void TfrmImageViewer::ShowPanWindow()
{
    m_view->showPanWindow();
}

QWidget *TfrmImageViewer::PanWindow() const
{
    return m_view->panWindow();
}

QWidget *TfrmImageViewer::MagnifierWindow() const
{
    return m_view->magnifier();
}

// Saves only the page on screen, always as JPEG; with no picture it throws instead of asking for a
// file.
void TfrmImageViewer::SaveCopy()
{
    const QImage image = CurrentImage();
    if (image.isNull())
        throw EKavError(QStringLiteral("Ingen bilder å vise"));
    const std::optional<QString> file =
        KavSelectSaveFile(QStringLiteral("Lagre kopi"), QDir::homePath(),
                          {QStringLiteral("JPEG (*.jpg)")}, QStringLiteral("jpg"));
    if (!file)
        return;
    // Written beside the target and renamed: a failed save leaves an
    // existing file as it was.
    QSaveFile out(*file);
    // Each step runs only if the one before it succeeded; without commit the QSaveFile drops its
    // temporary file and the target stays as it was.
    if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "JPEG") || !out.commit())
        throw EKavError(
            QStringLiteral("Klarte ikke lagre kopi til %1: %2").arg(*file, out.errorString()));
}

// Prints straight to the default or factory printer without a setup dialog; the printer and the
// picture are both checked before the wait starts and before printing begins.
void TfrmImageViewer::PrintImage()
{
    KAV_ASSERT(m_view, "TfrmImageViewer.PrintImage: view");
    std::unique_ptr<QPrinter> printer = KavDefaultPrinter();
    if (!printer)
        throw EKavError(QStringLiteral("Ingen printer tilgjengelig"));
    const QImage image = CurrentImage();
    if (image.isNull())
        throw EKavError(QStringLiteral("Ingen bilder å vise"));
    TKavWait wait = TKavWaitManager::CreateWait();
    QPainter painter;
    if (!painter.begin(printer.get()))
        throw EKavError(
            QStringLiteral("Klarte ikke starte utskrift på %1.").arg(printer->printerName()));
    // The page fitted to the paper, proportions kept; the document is ended
    // whatever happens while drawing.
    struct EndDocument
    {
        QPainter &p;
        ~EndDocument() { p.end(); }
    } end{painter};
    // Centred across and placed at the top: a 3000×4000 picture on a 4800×6000 viewport scales to
    // 4500×6000 and starts 150 pixels in from the left.
    const QRect paper = painter.viewport();
    const QSize size = image.size().scaled(paper.size(), Qt::KeepAspectRatio);
    painter.drawImage(
        QRect(QPoint(paper.x() + (paper.width() - size.width()) / 2, paper.y()), size), image);
}

// An empty image while an error is shown or before anything has loaded.
QImage TfrmImageViewer::CurrentImage() const
{
    return m_pages.isEmpty() ? QImage() : m_pages.at(m_page);
}

QString TfrmImageViewer::ErrorText() const
{
    return m_error;
}

QString TfrmImageViewer::PageText() const
{
    if (m_pages.isEmpty())
        return QString();
    return QStringLiteral("%1 av %2").arg(m_page + 1).arg(m_pages.size());
}

QString TfrmImageViewer::ZoomText() const
{
    return QString::number(ZoomLevel());
}

void TfrmImageViewer::runGuarded(const std::function<void()> &action)
{
    KavGuarded(action);
}

// Magnify is switched off and the tool windows hidden before the close goes on; with
// WA_DeleteOnClose the window is then deleted.
void TfrmImageViewer::closeEvent(QCloseEvent *event)
{
    m_view->setMagnifyMode(KavImageView::MagnifyMode::None);
    m_view->hideToolWindows();
    QWidget::closeEvent(event);
}

// Gets or creates the viewer, shows it, then loads the '#'-separated list.
void ShowMediaFilesInImageViewer(const IKavDBServicesPtr &DBServices, const QString &MediaFileIds)
{
    TfrmImageViewer::GetImageViewer(true)->ShowMediaFileList(DBServices, MediaFileIds);
}

void ShowMediaFileInImageViewer(const IKavDBServicesPtr &DBServices, qint64 MediaFileId)
{
    TfrmImageViewer::GetImageViewer(true)->ShowMediaFile(DBServices, MediaFileId);
}

// ---------------------------------------------------------------- medium image window

TfrmMediumBildeViser::TfrmMediumBildeViser(QWidget *parent) : QWidget(parent)
{
    // The medium window shows one picture at its decoded size in a scroll area, with no zoom or
    // stepping.
    setObjectName(QStringLiteral("frmMediumBildeViser"));
    setWindowTitle(QStringLiteral("Medium bilde"));
    resize(640, 520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *menu = new QMenuBar(this);
    QMenu *foto = menu->addMenu(QStringLiteral("Foto"));
    QAction *back = foto->addAction(QStringLiteral("Tilbake til registreringsskjemaet"));
    back->setObjectName(QStringLiteral("acTilbake"));
    back->setShortcut(QKeySequence(Qt::Key_F5));
    addAction(back);
    // F5 and the menu item only show an information message.
    connect(back, &QAction::triggered, this, [] {
        presentDialog(
            kavDialogRequest(TMsgDlgType::mtInformation,
                             QStringLiteral("Ikke støttet for ny type foto-applikasjon ennå.")));
    });
    layout->setMenuBar(menu);
    auto *scroll = new QScrollArea(this);
    scroll->setAlignment(Qt::AlignCenter);
    m_image = new QLabel(scroll);
    m_image->setObjectName(QStringLiteral("image"));
    m_image->setAlignment(Qt::AlignCenter);
    scroll->setWidget(m_image);
    // Not resizable: the label keeps the picture's size and the area scrolls it, which is why
    // photoLoaded resizes the label itself.
    scroll->setWidgetResizable(false);
    layout->addWidget(scroll, 1);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("lblError"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(6, 4, 6, 4);
    m_error->hide();
    layout->addWidget(m_error);
    m_loader = new KavMediaFileLoader(this);
    connect(m_loader, &KavMediaFileLoader::finished, this,
            [this](const KavMediaFilePhoto &photo) { photoLoaded(photo); });
    m_loadingBar = new KavLoadingBar(m_loader, this);
    layout->addWidget(m_loadingBar);
}

TfrmMediumBildeViser::~TfrmMediumBildeViser() = default;

// Unlike GetImageViewer, this always shows and raises the window.
TfrmMediumBildeViser *TfrmMediumBildeViser::GetMediumImageViewer()
{
    if (!g_mediumViewer) {
        g_mediumViewer = new TfrmMediumBildeViser;
        placeWindow(g_mediumViewer);
    }
    showWindow(g_mediumViewer);
    return g_mediumViewer;
}

TfrmMediumBildeViser *TfrmMediumBildeViser::Current()
{
    return g_mediumViewer;
}

QImage TfrmMediumBildeViser::UnknownImage()
{
    // A grey card with a question mark, drawn rather than stored.
    QImage image(160, 120, QImage::Format_RGB32);
    // Drawn rather than stored, a 160×120 grey card.
    image.fill(QColor(220, 220, 220));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(120, 120, 120), 3));
    // Inset so the 3-pixel pen stays inside the image.
    painter.drawRect(image.rect().adjusted(1, 1, -2, -2));
    QFont font = painter.font();
    font.setPixelSize(64);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("?"));
    return image;
}

void TfrmMediumBildeViser::ShowMediaFile(const IKavDBServicesPtr &DBServices, qint64 MediaFileId)
{
    // Only a positive id is accepted; the window has no id list, so each call simply replaces the
    // picture.
    KAV_ASSERT(MediaFileId > 0, "TfrmMediumBildeViser.ShowMediaFile: MediaFileId");
    m_loader->Load(DBServices, MediaFileId, KavShownPictureBox(this), false);
    m_loadingBar->begin(MediaFileId);
}

bool TfrmMediumBildeViser::IsLoading() const
{
    return m_loader->IsLoading();
}

void TfrmMediumBildeViser::photoLoaded(const KavMediaFilePhoto &Photo)
{
    const qint64 id = Photo.MediaFileId;
    QImage image;
    QString error;
    switch (Photo.Result) {
    // Only the first page is shown; a Shown result without pages gives a null image and so the
    // placeholder.
    case KavMediaFilePhoto::Outcome::Shown: image = Photo.Pages.value(0); break;
    case KavMediaFilePhoto::Outcome::NoContent:
        error = QStringLiteral("Klarte ikke vise mediafil %1:\nMediafil %1 har ikke noe bilde.")
                    .arg(id);
        break;
    case KavMediaFilePhoto::Outcome::ReadFailed:
    case KavMediaFilePhoto::Outcome::Unreadable:
        error = QStringLiteral("Klarte ikke vise mediafil %1:\n%2").arg(id).arg(Photo.Error);
        break;
    case KavMediaFilePhoto::Outcome::Stopped: error = kStopped.arg(id); break;
    }
    // The placeholder replaces any missing picture, with the error text, if any, shown below it.
    m_unknown = image.isNull();
    if (m_unknown)
        image = UnknownImage();
    m_image->setPixmap(QPixmap::fromImage(image));
    // The label must match the image, because the scroll area does not resize it.
    m_image->resize(image.size());
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

QImage TfrmMediumBildeViser::CurrentImage() const
{
    // Read back from the label, so after a failure this returns the placeholder, not an empty
    // image as the full viewer does.
    return m_image->pixmap().toImage();
}

QString TfrmMediumBildeViser::ErrorText() const
{
    return m_error->text();
}

// Gets or creates the medium window, shows it, then loads the one media file.
void ShowMediumImageWindow(const IKavDBServicesPtr &DBServices, qint64 MediaFileId)
{
    TfrmMediumBildeViser::GetMediumImageViewer()->ShowMediaFile(DBServices, MediaFileId);
}

} // namespace kav
