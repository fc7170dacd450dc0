#pragma once

// The accession lookup window: a small browser over the accession
// catalogue's pages with its own history and printing. A page is fetched
// with its pictures before it is shown, and the view answers pictures only
// from what was fetched; only http and https addresses are followed.

#include "Lib/DBServices/KAV_DBServices.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPrinter;

namespace kav {

// The addresses visited (the current page last) and those left by Back (the
// next one last). A step is applied only once its page has loaded.
class TAccessionHistory
{
public:
    void Start(const QString &Address);
    void Visit(const QString &Address);
    bool CanBack() const { return History.size() > 1; }
    bool CanForward() const { return !ForwardList.isEmpty(); }
    // The address Back or Forward would show (empty: none).
    QString BackTarget() const { return CanBack() ? History.at(History.size() - 2) : QString(); }
    QString ForwardTarget() const { return CanForward() ? ForwardList.last() : QString(); }
    // Carries the step out (after its page loaded).
    void StepBack();
    void StepForward();

    QStringList History;
    QStringList ForwardList;
};

// The browser of the window: it shows only what the window fetched.
class TAccessionBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int Type, const QUrl &Name) override;

    // The fetched pictures by absolute address.
    QHash<QUrl, QByteArray> Resources;
};

class TFrm_tilveksten : public QWidget
{
    Q_OBJECT

public:
    // The settings key (QSettings) of the time-out of one fetch, in seconds.
    static constexpr char kTimeoutSettingKey[] = "Morlend/TilvekstTidsavbrudd";

    // A window of Owner (it goes with it), shown as a window of its own.
    TFrm_tilveksten(QWidget *Owner, const IKavDBServicesPtr &DBServices);
    ~TFrm_tilveksten() override;

    // Starts a new history at Address and loads it.
    void Navigate(const QString &Address);

    // The actions of the tool bar.
    void ac_backExecute();
    void ac_forwardExecute();
    void ac_printExecute();
    // A link of the page was clicked.
    void LinkClicked(const QUrl &Link);

    // Prints the page on Printer; a printer set to print the selection is
    // refused ("Feil valg av sider til utskrift").
    void PrintOn(QPrinter &Printer);

    const TAccessionHistory &History() const { return m_history; }
    TAccessionBrowser *Browser() const { return m_browser; }
    QAction *BackAction() const { return m_back; }
    QAction *ForwardAction() const { return m_forward; }
    QAction *PrintAction() const { return m_print; }
    // The line under the page: what is loading, or what went wrong.
    QString StatusText() const;
    bool IsBusy() const { return m_busy; }
    // The address of the page shown.
    QUrl CurrentAddress() const { return m_current; }

signals:
    // A page was shown (after its pictures), or a load failed.
    void PageShown(const QUrl &Address);
    void LoadFailed(const QUrl &Address, const QString &Error);

private:
    // Loads Address; on success shows it and runs Done.
    void ShowTextOrImage(const QString &Address, std::function<void()> Done);
    void FetchPictures(const QUrl &Page, const QString &Html, std::function<void()> Done);
    void Fail(const QUrl &Address, const QString &Error);
    void UpdateButtons();
    QNetworkReply *Get(const QUrl &Address);

    IKavDBServicesPtr m_dbServices;
    TAccessionHistory m_history;
    TAccessionBrowser *m_browser = nullptr;
    QLabel *m_status = nullptr;
    QAction *m_back = nullptr;
    QAction *m_forward = nullptr;
    QAction *m_print = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    bool m_busy = false;
    QUrl m_current;
    // Bumped by each load, so the answers of an abandoned one are dropped.
    int m_generation = 0;
};

} // namespace kav
