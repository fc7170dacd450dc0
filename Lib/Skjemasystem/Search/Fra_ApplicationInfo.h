#pragma once

#include "Lib/DBServices/KAV_DBServices.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QTextBrowser;

namespace kav {

class TKavMetaData_Table;

// Shows a table's information page. The page comes from the database, so the
// browser follows no link itself: http, https and mailto links go to the
// link opener (the desktop by default), every other link is ignored and
// traced, and the page stays.
class TfraApplicationInfo : public QWidget
{
    Q_OBJECT

public:
    // Answers whether the link was opened.
    using TLinkOpener = std::function<bool(const QUrl &Url)>;

    explicit TfraApplicationInfo(QWidget *Parent = nullptr);

    // Services and table are asserted; the table is not owned.
    void Setup(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table, int ApplicationID,
               int PlatformID);
    // Loads the page into the browser.
    void ShowInfo();

    QTextBrowser *HTMLViewer() const { return m_htmlViewer; }

    // Whether a link of this kind may leave the program.
    static bool MayOpenLink(const QUrl &Url);
    // Process-wide; null restores the desktop. Answers the previous one.
    static TLinkOpener SetLinkOpener(TLinkOpener Opener);
    // Hands a link that may leave the program to the link opener; any other
    // is traced and ignored. A link the opener could not open is shown as an
    // error (KavShellOpenFailedText). Answers whether it was opened. Every
    // HTML page that comes from the database follows this one rule.
    static bool OpenLink(const QUrl &Url);

private:
    void hotSpotClick(const QUrl &Url);

    QTextBrowser *m_htmlViewer = nullptr;
    IKavDBServicesPtr m_dbServices;
    TKavMetaData_Table *m_table = nullptr;
    int m_applicationID = 0;
    int m_platformID = 0;
};

// Lets every search window show the Info page of a table that has one
// (platform 1), filled with an information frame when first shown.
void KavInstallApplicationInfoPage();

} // namespace kav
