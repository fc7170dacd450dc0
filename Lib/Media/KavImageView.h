#pragma once

// The picture area of the image viewer: one page on a QGraphicsView with a
// zoom in percent, fit to the window, a magnifier (shown while the mouse
// button is held, or floating beside the view following the mouse) and a
// pan window that shows the whole page with the part in view marked.

#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPointer>

class QGraphicsPixmapItem;

namespace kav {

class KavPanWindow;

class KavImageView : public QGraphicsView
{
    Q_OBJECT
public:
    enum class MagnifyMode { None, Popup, Floating };

    explicit KavImageView(QWidget *parent = nullptr);
    ~KavImageView() override;

    // PageSize is the page's own size when the image was decoded smaller
    // (invalid: the image's size). Zoom, fit and the pan window count in the
    // page's own pixels, so 100 % is the photo's own size either way.
    void setImage(const QImage &image, QSize pageSize = QSize());
    QImage image() const { return m_image; }
    QSize pageSize() const { return m_pageSize; }

    int zoomPercent() const { return m_zoom; }
    // Clamped to the limits below.
    void setZoomPercent(int percent);
    // The largest zoom at which the whole page fits the view.
    void fitToWindow();

    static constexpr int kMinZoom = 5;
    static constexpr int kMaxZoom = 3200;

    void setMagnifyMode(MagnifyMode mode);
    MagnifyMode magnifyMode() const { return m_magnifyMode; }
    // The magnifier window (null until a magnifier mode was chosen).
    QLabel *magnifier() const { return m_magnifier; }
    // How much the magnifier enlarges what the view shows.
    static constexpr int kMagnifyFactor = 3;
    // Shows the magnifier for the point of the view as the mouse would.
    void magnifyAt(QPoint viewPos);

    // Shows the pan window (made on first use), placed clear of the magnifier.
    void showPanWindow();
    KavPanWindow *panWindow() const { return m_pan; }
    void hideToolWindows();

    // The part of the page in view, in page pixels.
    QRectF visiblePageRect() const;
    // Scrolls so that the page point is in the middle of the view.
    void centreOnPage(QPointF pagePoint);

signals:
    void zoomChanged(int percent);
    void viewMoved();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyZoom();
    void ensureMagnifier();

    QImage m_image;
    QSize m_pageSize;
    QGraphicsPixmapItem *m_item = nullptr;
    int m_zoom = 100;
    MagnifyMode m_magnifyMode = MagnifyMode::None;
    QPointer<QLabel> m_magnifier;
    QPointer<KavPanWindow> m_pan;
};

// The pan window: the page scaled into it and a frame around the part in
// view; a click or drag centres the view on that point.
class KavPanWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KavPanWindow(KavImageView *view, QWidget *parent = nullptr);
    // Where the page's view frame is drawn, in this window's pixels.
    QRectF viewFrame() const;
    // The page point under a point of this window.
    QPointF pagePointAt(QPointF pos) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRectF pageArea() const;
    KavImageView *m_view;
};

} // namespace kav
