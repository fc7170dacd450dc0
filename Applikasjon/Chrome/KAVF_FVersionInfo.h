#pragma once

// The about box: the program's name and version, a link to the download page,
// and on a second page the version strings of every module loaded in the
// process. Opened modally from the main window's help menu ("&Om...").

#include <QDialog>

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QUrl;

namespace kav {

// The lines of the "Programmoduler" page for these module files: each
// module's version lines (KavGetVersionInfoStrings), then an empty line,
// "--------------" and another empty line.
QStringList KavModuleVersionLines(const QStringList &Modules);

class TFormVersionInfo : public QDialog
{
    Q_OBJECT
public:
    explicit TFormVersionInfo(QWidget *parent = nullptr);

    // Fills the module page from the modules loaded now (done on every show).
    void FillVersionInfo();
    // Copies the whole text of the module page to the clipboard ("Kopier").
    void CopyVersionInfo();
    // Opens the link label's address (in the default browser, or through
    // the opener set for tests); says so when nothing opened it.
    void OpenHttpLink();
    // Replaces how addresses are opened (default QDesktopServices::openUrl).
    static void SetUrlOpener(std::function<bool(const QUrl &)> opener);

    QTabWidget *Pages() const { return m_pages; }
    QLabel *LblApplicationName() const { return m_applicationName; }
    QLabel *LblVersion() const { return m_version; }
    QLabel *LblHttpLink() const { return m_httpLink; }
    QPlainTextEdit *VersionInfo() const { return m_versionInfo; }
    QAction *ActionCopy() const { return m_actionCopy; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTabWidget *m_pages;
    QLabel *m_applicationName;
    QLabel *m_version;
    QLabel *m_httpLink;
    QPlainTextEdit *m_versionInfo;
    QAction *m_actionCopy;
};

// Shows the about box modally over `parent`.
void KavShowAboutBox(QWidget *parent);

} // namespace kav
