#pragma once

// The image viewer "Bildefremviser": shows the photos of a list of media
// files one at a time, with the pages of a multi-page picture, zoom, fit,
// a magnifier, a pan window, "Lagre kopi" as JPEG and printing straight to
// the default printer. One viewer at a time: an MDI child of the main
// window's area (a window of its own without one), deleted when closed.
//
// Both windows read their photo through a KavMediaFileLoader: off the GUI
// thread, with a bar that shows how much is read and "Avbryt" to stop it,
// and decoded at most at the size the window can show (KavShownPictureBox).

#include "Lib/DBServices/KAV_DBServices.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QPrinter;
class QToolButton;

namespace kav {

class KavImageView;
class KavLoadingBar;
class KavMediaFileLoader;
struct KavMediaFilePhoto;

// The largest a page is decoded at for Window: twice the size of its screen
// in device pixels. The whole page fits the window at less than that, and
// zooming in to twice the screen stays sharp; a larger photo is shown
// enlarged from that size beyond it. Invalid without a screen.
QSize KavShownPictureBox(const QWidget *Window);

// Where printing goes: the default printer, or null when there is none.
// Tests and tools give a printer of their own (a PDF file).
using KavPrinterFactory = std::function<std::unique_ptr<QPrinter>()>;
// Installs a factory; an empty one restores the default. Returns the previous.
KavPrinterFactory KavSetPrinterFactory(KavPrinterFactory Factory);
std::unique_ptr<QPrinter> KavDefaultPrinter();

class TfrmImageViewer : public QWidget
{
    Q_OBJECT
public:
    // Magnifier modes of the magnifier buttons.
    enum class Magnify { None, Popup, Floating };

    ~TfrmImageViewer() override;

    // The single viewer, made when there is none; shown and raised with Show.
    static TfrmImageViewer *GetImageViewer(bool Show);
    // The viewer when one is open, else null.
    static TfrmImageViewer *Current();

    // "12#13#": the ids joined by "#" (a trailing "#" is allowed). An empty
    // list raises "Mystisk intern feil i forbindelse med visning av morlendkort".
    void ShowMediaFileList(const IKavDBServicesPtr &DBServices, const QString &IdList);
    // No ids raises "Ingen bilder å vise". Shows the first.
    void ShowMediaFiles(const IKavDBServicesPtr &DBServices, const std::vector<qint64> &Ids);
    // Starts reading one media file and shows it when it is read; a failed
    // read shows its reason. Returns at once.
    void ShowMediaFile(const IKavDBServicesPtr &DBServices, qint64 Id);
    // Shows picture bytes (every page of a multi-page picture).
    void LoadImageBytes(const QByteArray &Bytes);
    // A media file is being read.
    bool IsLoading() const;
    KavMediaFileLoader *Loader() const { return m_loader; }

    // Stepping through the media files.
    void NextPhoto();
    void PrevPhoto();
    int CurrentIndex() const { return m_index; }
    const std::vector<qint64> &MediaFileIds() const { return m_ids; }

    // Pages of the picture shown (0-based).
    int PageCount() const { return m_pages.size(); }
    int Page() const { return m_page; }
    void SetPage(int Page);

    // Zoom in percent of the picture's own size.
    int ZoomLevel() const;
    void SetZoomLevel(int Percent);
    void ZoomIn();  // × 1.25, halves to even
    void ZoomOut(); // × 0.8, halves to even
    void FitToWindow();
    void FullSize();

    void SetMagnify(Magnify Mode);
    Magnify MagnifyMode() const { return m_magnify; }
    // The pan window: a small copy of the page with the part in view marked;
    // dragging the mark moves the view.
    void ShowPanWindow();
    QWidget *PanWindow() const;
    QWidget *MagnifierWindow() const;

    // "Lagre kopi": asks for a file and writes the page as JPEG (beside the
    // target first, then renamed). Errors raise EKavError.
    void SaveCopy();
    // Prints the page on the printer of the factory, with no dialog.
    // Without a printer: "Ingen printer tilgjengelig".
    void PrintImage();

    // What the window shows.
    QImage CurrentImage() const;
    QString ErrorText() const; // empty when the photo loaded
    QString PageText() const;  // "1 av 3"
    QString ZoomText() const;
    KavImageView *View() const { return m_view; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit TfrmImageViewer(QWidget *parent = nullptr);
    void photoLoaded(const KavMediaFilePhoto &Photo);
    void showPages(QList<QImage> Pages, QList<QSize> Sizes);
    void showPage();
    void showError(const QString &text);
    void updateControls();
    void runGuarded(const std::function<void()> &action);

    IKavDBServicesPtr m_services;
    std::vector<qint64> m_ids;
    int m_index = 0;
    QList<QImage> m_pages;
    QList<QSize> m_pageSizes; // each page's own size
    int m_page = 0;
    QString m_error;
    Magnify m_magnify = Magnify::None;

    KavMediaFileLoader *m_loader = nullptr;
    KavLoadingBar *m_loadingBar = nullptr;
    KavImageView *m_view = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLineEdit *m_pageText = nullptr;
    QLineEdit *m_zoomText = nullptr;
    QAction *m_acPrevPhoto = nullptr;
    QAction *m_acNextPhoto = nullptr;
    QAction *m_prevPageItem = nullptr;
    QAction *m_photoSeparator = nullptr;
    QAction *m_nextPageItem = nullptr;
    QAction *m_acPrevSide = nullptr;
    QAction *m_acNextSide = nullptr;
    QToolButton *m_btnPrevPage = nullptr;
    QToolButton *m_btnNextPage = nullptr;
    QToolButton *m_btnPrevSide = nullptr;
    QToolButton *m_btnNextSide = nullptr;
};

void ShowMediaFilesInImageViewer(const IKavDBServicesPtr &DBServices, const QString &MediaFileIds);
void ShowMediaFileInImageViewer(const IKavDBServicesPtr &DBServices, qint64 MediaFileId);

// The medium image window "Medium bilde": one photo at its own size in a
// scroll box; a photo that fails shows the picture for an unknown image and
// the reason under it. One at a time, like the viewer.
class TfrmMediumBildeViser : public QWidget
{
    Q_OBJECT
public:
    ~TfrmMediumBildeViser() override;
    static TfrmMediumBildeViser *GetMediumImageViewer();
    static TfrmMediumBildeViser *Current();

    // Starts reading the photo and shows it when it is read. Returns at once.
    void ShowMediaFile(const IKavDBServicesPtr &DBServices, qint64 MediaFileId);
    bool IsLoading() const;
    KavMediaFileLoader *Loader() const { return m_loader; }

    QImage CurrentImage() const;
    bool ShowsUnknownImage() const { return m_unknown; }
    QString ErrorText() const;
    // The picture shown for a photo that fails to load.
    static QImage UnknownImage();

private:
    explicit TfrmMediumBildeViser(QWidget *parent = nullptr);
    void photoLoaded(const KavMediaFilePhoto &Photo);

    KavMediaFileLoader *m_loader = nullptr;
    KavLoadingBar *m_loadingBar = nullptr;
    QLabel *m_image = nullptr;
    QLabel *m_error = nullptr;
    bool m_unknown = false;
};

void ShowMediumImageWindow(const IKavDBServicesPtr &DBServices, qint64 MediaFileId);

} // namespace kav
