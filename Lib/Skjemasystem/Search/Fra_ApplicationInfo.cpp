/*
 * Shows a table's information page, read as HTML from the server, in a read-only browser frame,
 * and decides where clicked links go. Setup stores the services, table, application and platform,
 * and ShowInfo then loads the page; ShowInfo asserts that Setup ran first. The browser never
 * navigates by itself: every anchor click goes through hotSpotClick to the static OpenLink, which
 * checks the scheme and passes allowed links to one process-wide link opener.
 * KavInstallApplicationInfoPage registers the two hooks that let the search window ask whether a
 * page exists and build the frame.
 */
#include "Lib/Skjemasystem/Search/Fra_ApplicationInfo.h"

#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/Kav_Misc.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"
#include "Lib/Skjemasystem/Search/KAV_ApplicationInfo.h"
#include "Platform/KavExceptions.h"

#include <QDesktopServices>
#include <QLayout>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kav {

namespace {

constexpr int kPlatformID = 1;

TfraApplicationInfo::TLinkOpener &linkOpener()
{
    // A function-local static, empty until SetLinkOpener fills it; while it is empty, OpenLink
    // falls back to QDesktopServices.
    static TfraApplicationInfo::TLinkOpener opener;
    return opener;
}

} // namespace

TfraApplicationInfo::TfraApplicationInfo(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("fraApplicationInfo"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_htmlViewer = new QTextBrowser(this);
    m_htmlViewer->setObjectName(QStringLiteral("HTMLViewer"));
    // With both switched off, a click only emits anchorClicked, and the page shown stays in place.
    m_htmlViewer->setOpenLinks(false);
    m_htmlViewer->setOpenExternalLinks(false);
    QPalette palette = m_htmlViewer->palette();
    palette.setColor(QPalette::Base, Qt::white);
    m_htmlViewer->setPalette(palette);
    layout->addWidget(m_htmlViewer);
    // Every click, whatever its scheme, goes through OpenLink's filter.
    connect(m_htmlViewer, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &url) { hotSpotClick(url); });
}

void TfraApplicationInfo::Setup(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table,
                                int ApplicationID, int PlatformID)
{
    KAV_ASSERT(DBServices, "TfraApplicationInfo.Setup: no services");
    KAV_ASSERT(Table, "TfraApplicationInfo.Setup: no table");
    m_dbServices = std::move(DBServices);
    m_table = Table;
    m_applicationID = ApplicationID;
    m_platformID = PlatformID;
}

void TfraApplicationInfo::ShowInfo()
{
    KAV_ASSERT(m_dbServices && m_table, "TfraApplicationInfo.ShowInfo: not set up");
    m_htmlViewer->setHtml(
        KavGetApplicationInfo(m_dbServices, m_table->TableID(), m_applicationID, m_platformID));
}

bool TfraApplicationInfo::MayOpenLink(const QUrl &Url)
{
    const QString scheme = Url.scheme().toLower();
    // The scheme is lowered first, so "HTTPS:" passes as well; an invalid URL or any other scheme,
    // such as file or javascript, is refused.
    return Url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto"));
}

TfraApplicationInfo::TLinkOpener TfraApplicationInfo::SetLinkOpener(TLinkOpener Opener)
{
    // The previous opener is moved out before the new one is stored, so the caller can hand it
    // back later to restore it.
    TLinkOpener old = std::move(linkOpener());
    linkOpener() = std::move(Opener);
    return old;
}

bool TfraApplicationInfo::OpenLink(const QUrl &Url)
{
    if (!MayOpenLink(Url)) {
        L1Trace(L1TraceKind::Warning,
                QStringLiteral("TfraApplicationInfo: link not opened (scheme \"%1\")")
                    .arg(Url.scheme()));
        return false;
    }
    // If the opener or the desktop reports failure, an error dialog is shown; a refused scheme is
    // only traced and shows no dialog.
    const bool opened = linkOpener() ? linkOpener()(Url) : QDesktopServices::openUrl(Url);
    if (!opened)
        presentDialog(
            kavDialogRequest(TMsgDlgType::mtError, KavShellOpenFailedText(Url.toString())));
    return opened;
}

void TfraApplicationInfo::hotSpotClick(const QUrl &Url)
{
    OpenLink(Url);
}

void KavInstallApplicationInfoPage()
{
    TfrmObjektRedigering::SetInfoHooks(
        [](const IKavDBServicesPtr &services, TKavMetaData_Table *table, int application) {
            // Without services or a table there is no Info page, and no server call is made.
            return services && table &&
                   KavHasApplicationInfo(services, table->TableID(), application, kPlatformID);
        },
        [](QWidget *page, const IKavDBServicesPtr &services, TKavMetaData_Table *table,
           int application) {
            auto *frame = new TfraApplicationInfo(page);
            // Expects the page to already have a layout; Setup must come before ShowInfo.
            page->layout()->addWidget(frame);
            frame->Setup(services, table, application, kPlatformID);
            frame->ShowInfo();
        });
}

} // namespace kav
