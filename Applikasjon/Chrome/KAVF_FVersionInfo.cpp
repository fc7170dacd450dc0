/*
 * Builds the modal about box: a first page with the program name, version, a download link and the
 * splash picture, and a second page with the version lines of every loaded module, filled again on
 * each show. The module text comes from KavModuleVersionLines over KavLoadedModules. The link goes
 * through a replaceable opener kept in a function-local static; SetUrlOpener swaps it and
 * OpenHttpLink calls it, showing an error dialog when it reports failure.
 */
#include "Applikasjon/Chrome/KAVF_FVersionInfo.h"

#include "Applikasjon/Chrome/KAVF_FSplash.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavFileVersion.h"
#include "Lib/Foundation/Kav_Misc.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace kav {

namespace {

// One static shared by every dialog, so an opener set through SetUrlOpener stays in force for all
// later boxes until it is replaced again.
std::function<bool(const QUrl &)> &urlOpener()
{
    static std::function<bool(const QUrl &)> opener = [](const QUrl &url) {
        return QDesktopServices::openUrl(url);
    };
    return opener;
}

QFont boldInfoFont(int pointSize)
{
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSize(pointSize);
    return f;
}

} // namespace

QStringList KavModuleVersionLines(const QStringList &Modules)
{
    QStringList lines;
    for (const QString &module : Modules) {
        QStringList moduleLines;
        // The run-time library gives names of at most 1024 characters.
        KavGetVersionInfoStrings(module.left(1024), moduleLines);
        lines += moduleLines;
        // The separator follows every module, the last one included, so a non-empty list always
        // ends in an empty line; an empty module list gives an empty result.
        lines << QString() << QStringLiteral("--------------") << QString();
    }
    return lines;
}

TFormVersionInfo::TFormVersionInfo(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormVersionInfo"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    const QString title = QGuiApplication::applicationDisplayName();
    // An empty application display name falls back to the fixed program name.
    setWindowTitle(title.isEmpty() ? QStringLiteral("Torvhald") : title);

    m_pages = new QTabWidget(this);

    auto *application = new QWidget;
    application->setObjectName(QStringLiteral("TabApplikasjon"));
    auto *appLayout = new QVBoxLayout(application);
    m_applicationName = new QLabel(QStringLiteral("Torvhald"));
    m_applicationName->setObjectName(QStringLiteral("LblApplicationName"));
    m_applicationName->setFont(boldInfoFont(16));
    m_version = new QLabel(KavProgramVersionText());
    m_version->setObjectName(QStringLiteral("LblVersion"));
    m_version->setFont(boldInfoFont(10));
    const QString address = KavDownloadPageAddress();
    // The address is HTML-escaped and fills both the href and the visible text, since arg replaces
    // every %1, so characters such as & or < in it cannot break the rich text.
    m_httpLink = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
    m_httpLink->setObjectName(QStringLiteral("LblHttpLink"));
    m_httpLink->setTextFormat(Qt::RichText);
    m_httpLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_httpLink->setCursor(Qt::PointingHandCursor);
    // The link string that linkActivated passes is ignored; OpenHttpLink reads the address afresh.
    connect(m_httpLink, &QLabel::linkActivated, this, [this] { OpenHttpLink(); });
    auto *panel = new QFrame;
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    auto *image = new QLabel;
    image->setObjectName(QStringLiteral("Image"));
    image->setPixmap(KavSplashPicture());
    panelLayout->addWidget(image);
    appLayout->addWidget(m_applicationName);
    appLayout->addWidget(m_version);
    appLayout->addWidget(m_httpLink);
    appLayout->addWidget(panel);
    appLayout->addStretch();
    m_pages->addTab(application, QStringLiteral("Applikasjon"));

    m_versionInfo = new QPlainTextEdit;
    m_versionInfo->setObjectName(QStringLiteral("VersionInfo"));
    m_versionInfo->setReadOnly(true);
    m_versionInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_versionInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_versionInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_actionCopy = new QAction(QStringLiteral("Kopier"), this);
    m_actionCopy->setObjectName(QStringLiteral("ActionCopy"));
    connect(m_actionCopy, &QAction::triggered, this, [this] { CopyVersionInfo(); });
    m_versionInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_versionInfo, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        auto *menu = new QMenu(m_versionInfo);
        // Each right-click makes a new menu that deletes itself when closed; the copy action it
        // shows is shared and owned by the dialog.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(m_actionCopy);
        menu->popup(m_versionInfo->mapToGlobal(pos));
    });
    m_pages->addTab(m_versionInfo, QStringLiteral("Programmoduler"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
}

void TFormVersionInfo::FillVersionInfo()
{
    m_versionInfo->clear();
    m_versionInfo->setPlainText(KavModuleVersionLines(KavLoadedModules()).join(QLatin1Char('\n')));
}

void TFormVersionInfo::CopyVersionInfo()
{
    // Selecting all shows the user what is copied; the clipboard gets the whole document either
    // way.
    m_versionInfo->selectAll();
    QGuiApplication::clipboard()->setText(m_versionInfo->toPlainText());
}

void TFormVersionInfo::OpenHttpLink()
{
    const QString address = KavDownloadPageAddress();
    // The error dialog appears only when the opener returns false, and its text names the address
    // that failed.
    if (!urlOpener()(QUrl(address)))
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, KavShellOpenFailedText(address)));
}

void TFormVersionInfo::SetUrlOpener(std::function<bool(const QUrl &)> opener)
{
    // An empty function brings back the default opener instead of storing a callable that would
    // throw std::bad_function_call when the link is used.
    if (!opener)
        opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    urlOpener() = std::move(opener);
}

void TFormVersionInfo::showEvent(QShowEvent *event)
{
    // Filled before the base show event, so the module page matches the modules loaded at this
    // moment.
    FillVersionInfo();
    QDialog::showEvent(event);
    if (QWidget *owner = parentWidget()) {
        QWidget *top = owner->window();
        // Centred over the owner's top-level window rather than the owner widget itself; with no
        // parent the window system places the dialog.
        move(top->geometry().center() - rect().center());
    }
}

void KavShowAboutBox(QWidget *parent)
{
    // Lives on the stack: exec blocks until the box closes, and the dialog is destroyed on return.
    TFormVersionInfo box(parent);
    box.exec();
}

} // namespace kav
