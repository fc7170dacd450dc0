#pragma once

// The HTML object view: any object of any table as the HTML page its
// collection schema composes (TKavHTMLRequests, KAV_ObjectHTMLRequests.h),
// with links to further objects and pictures from the database.
//
// Navigation is ours: the browser follows no link itself. An internal link
// (a relative one resolved against the page) is a page request; http, https
// and mailto go to the desktop through the information page's link rule;
// anything else (file:, javascript:, data:, ...) is ignored and traced. A
// request fetches the page and its pictures first, then shows the document;
// while it is shown the document answers pictures only from what was
// fetched, never from a local file. Every page opens at its top. A failed
// request is shown as an error message; a link's page that fails leaves the
// page shown, an object's page that fails leaves none.
//
// Beside the page: a pop-up menu (copy, select all, font, print, source), a
// font kept per user in QSettings under RegistryKey, printing a page range,
// and a window that collects the HTML of every page while ViewSource is on.

#include "Lib/Skjemasystem/Actions/Kav_Actions.h"
#include "Viewers/Felles/KAV_ObjectHTMLRequests.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <memory>

class QFontComboBox;
class QMenu;
class QPlainTextEdit;
class QPrintDialog;
class QPrinter;
class QPushButton;
class QSpinBox;

namespace kav {

class TKAV_MetaController;

// The document of the view's browser: it answers resources only from the
// pictures fetched for the page shown.
class TKavHTMLDocument : public QTextDocument
{
    Q_OBJECT

public:
    explicit TKavHTMLDocument(QObject *Parent = nullptr);
    // The pictures of the next page, under the names the page gives them.
    void SetFetched(QHash<QString, QByteArray> Images);
    const QHash<QString, QByteArray> &Fetched() const { return m_fetched; }
    // Sets the page's HTML, then takes out every picture name that was not
    // fetched (and every background picture): Qt's picture handler loads a
    // name that no resource answers straight from the file system.
    void SetPage(const QString &HTML);
    // How often the layout asked for a resource (for tests).
    int LoadRequests() const { return m_loadRequests; }

protected:
    QVariant loadResource(int Type, const QUrl &Name) override;

private:
    QHash<QString, QByteArray> m_fetched;
    // The same, by the URL the layout asks with.
    QHash<QUrl, QByteArray> m_byUrl;
    int m_loadRequests = 0;
};

// The browser: a QTextBrowser that follows no link and loads nothing itself.
class TKavHTMLBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit TKavHTMLBrowser(QWidget *Parent = nullptr);
    TKavHTMLDocument *HTMLDocument() const { return m_document; }
    QVariant loadResource(int Type, const QUrl &Name) override;

private:
    TKavHTMLDocument *m_document;
};

// The window with the HTML received: a tool window that stays on top; its
// button "&Tøm" empties it and closing it only hides it.
class TKavObjectViewHTMLSource : public QWidget
{
    Q_OBJECT

public:
    explicit TKavObjectViewHTMLSource(QWidget *Parent = nullptr);
    // Appends the page between two rows of 23 asterisks.
    void AddPage(const QString &HTML);
    QString Text() const;
    QPlainTextEdit *Memo() const { return m_memo; }
    QPushButton *ClearButton() const { return m_clear; }

signals:
    // The user closed the window (it is hidden, not destroyed).
    void Closed();

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    QPlainTextEdit *m_memo;
    QPushButton *m_clear;
};

// The font choice: family, size and colour, with OK, "Bruk" (apply and stay)
// and "Avbryt".
class TKavHTMLFontDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TKavHTMLFontDialog(QWidget *Parent = nullptr);
    void SetChoice(const QFont &Font, const QColor &Color);
    QFont ChosenFont() const;
    QColor ChosenColor() const { return m_color; }
    void SetChosenColor(const QColor &Color);
    QFontComboBox *FamilyBox() const { return m_family; }
    QSpinBox *SizeBox() const { return m_size; }
    QPushButton *ColorButton() const { return m_colorButton; }

signals:
    // OK or "Bruk".
    void Applied();

private:
    QFontComboBox *m_family;
    QSpinBox *m_size;
    QPushButton *m_colorButton;
    QColor m_color;
};

class TKavObjectViewHTML : public QFrame, public IKavActionHandler
{
    Q_OBJECT

public:
    explicit TKavObjectViewHTML(QWidget *Parent = nullptr);
    ~TKavObjectViewHTML() override;

    // --- the defaults of the page ------------------------------------------
    QColor DefBackground() const;
    void SetDefBackground(const QColor &Color);
    QString DefFontName() const;
    void SetDefFontName(const QString &Name);
    QString DefPreFontName() const { return m_preFontName; }
    void SetDefPreFontName(const QString &Name);
    int DefFontSize() const;
    void SetDefFontSize(int Size);
    QColor DefFontColor() const;
    void SetDefFontColor(const QColor &Color);
    QColor DefHotSpotColor() const;
    void SetDefHotSpotColor(const QColor &Color);
    // Kept and handed on; the browser draws neither.
    QColor DefVisitedLinkColor() const { return m_visitedLinkColor; }
    void SetDefVisitedLinkColor(const QColor &Color);
    QColor DefOverLinkColor() const { return m_overLinkColor; }
    void SetDefOverLinkColor(const QColor &Color) { m_overLinkColor = Color; }

    // The settings group of the font ("Software/KAV/Viewers/KavViewHTML" by
    // default); empty: the font is neither read nor stored. Setting it reads
    // the font stored there, when there is one.
    QString RegistryKey() const { return m_registryKey; }
    void SetRegistryKey(const QString &Key);
    static QString DefaultRegistryKey()
    {
        return QStringLiteral("Software/KAV/Viewers/KavViewHTML");
    }

    // Whether the source window is shown (and collects pages); closing the
    // window turns it off.
    bool ViewSource() const { return m_viewSource; }
    void SetViewSource(bool On);
    bool ViewPopupMenu() const { return m_viewPopupMenu; }
    void SetViewPopupMenu(bool On) { m_viewPopupMenu = On; }
    bool ViewSourceOnPopup() const { return m_viewSourceOnPopup; }
    void SetViewSourceOnPopup(bool On);

    // --- the object -----------------------------------------------------------
    void SetDBServices(IKavDBServicesPtr Services);
    IKavDBServicesPtr DBServices() const { return m_requests.DBServices(); }
    void SetMetaController(TKAV_MetaController *MetaController);
    void SetTableID(int TableID) { m_tableID = TableID; }
    int TableID() const { return m_tableID; }
    // Shows the object when Key differs from the key shown; the same key
    // again does nothing.
    void SetPrimaryKey(const QString &Key);
    QString PrimaryKey() const { return m_primaryKey; }
    // Loads the page of the current key (nothing when it is empty). When it
    // fails the view is left empty and the key forgotten, so that the same
    // key given again is asked for again.
    void ShowCurrentObject();

    // Shows the page at Url (absolute, or relative to the page shown): an
    // internal address is requested, any other is refused. Answers whether
    // a page was shown; a failure is shown through the dialog presenter.
    bool Navigate(const QUrl &Url);
    // A link of the page: internal ones are followed, http, https and mailto
    // leave the program, the rest is traced and ignored.
    void FollowLink(const QUrl &Url);
    QUrl CurrentUrl() const { return m_currentUrl; }
    // The pages requested so far (for tests).
    int PageRequests() const { return m_pageRequests; }

    void ChooseFont();
    void PrintDocument();
    // The pages the document takes on the printer's paper.
    int PrintedPageCount();

    TKavHTMLBrowser *Browser() const { return m_browser; }
    TKavObjectViewHTMLSource *SourceWindow() const { return m_source; }
    QMenu *PopupMenu() const { return m_menu; }
    TKavHTMLFontDialog *FontDialog() const { return m_fontDialog; }
    QPrintDialog *PrintDialog() const { return m_printDialog; }
    QPrinter *Printer() const { return m_printer.get(); }
    TKavHTMLRequests &Requests() { return m_requests; }

    // --- IKavActionHandler: copy and select all ---------------------------
    bool HandlesAction(QAction *Action, QObject *Target) override;
    void UpdateAction(QAction *Action, QObject *Target) override;
    void ExecuteAction(QAction *Action, QObject *Target) override;

private:
    void show(const TKavHTMLPage &Page);
    void clearPage();
    void applyFont();
    void readFontSettings();
    void writeFontSettings();
    void applyStyleSheet();
    void popup(const QPoint &Pos);
    std::unique_ptr<QTextDocument> paperDocument();

    TKavHTMLRequests m_requests;
    TKavHTMLBrowser *m_browser;
    TKavObjectViewHTMLSource *m_source;
    QMenu *m_menu;
    TKavActionCopy *m_copyAction;
    TKavActionSelectAll *m_selectAllAction;
    QAction *m_fontAction;
    QAction *m_printAction;
    QAction *m_sourceAction;
    TKavHTMLFontDialog *m_fontDialog;
    QPrintDialog *m_printDialog = nullptr;
    std::unique_ptr<QPrinter> m_printer;

    QString m_preFontName = QStringLiteral("Courier New");
    QColor m_visitedLinkColor = QColor(Qt::darkMagenta);
    QColor m_overLinkColor = QColor(Qt::blue);
    QString m_registryKey;
    bool m_viewSource = false;
    bool m_viewPopupMenu = true;
    bool m_viewSourceOnPopup = true;

    int m_tableID = 0;
    QString m_primaryKey;
    QUrl m_currentUrl;
    QString m_currentHTML;
    int m_pageRequests = 0;
};

} // namespace kav
