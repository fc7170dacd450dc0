/*
 * Shows one page in a graphics scene whose single pixmap item is scaled to the page's own size, so
 * the view's zoom and scene coordinates count in page pixels. Zoom changes, scrolls and resizes
 * each ask the pan window to repaint. The pan window maps between its own pixels and page pixels
 * through that same page size. The magnifier is a top-level label that grabs a small square of the
 * viewport and enlarges it by kMagnifyFactor. Neither tool window has a parent, so the view
 * deletes both itself.
 */
#include "Lib/Media/KavImageView.h"

#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace kav {

KavImageView::KavImageView(QWidget *parent) : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    // One item for the view's whole life; setImage only swaps its pixmap and transform.
    m_item = scene()->addPixmap(QPixmap());
    m_item->setTransformationMode(Qt::SmoothTransformation);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorViewCenter);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setAlignment(Qt::AlignCenter);
    setMouseTracking(true);
}

KavImageView::~KavImageView()
{
    // The tool windows are top-level: they go with the view.
    delete m_magnifier;
    delete m_pan;
}

void KavImageView::setImage(const QImage &image, QSize pageSize)
{
    m_image = image;
    // Example: a 4000×3000 photo decoded at 1000×750 with pageSize 4000×3000 gives the item a
    // scale of 4 on both axes. An invalid pageSize gives scale 1, and a null image leaves the page
    // size invalid.
    m_pageSize = image.isNull() ? QSize() : pageSize.isValid() ? pageSize : image.size();
    m_item->setPixmap(QPixmap::fromImage(image));
    // A page decoded smaller is drawn at its own size.
    m_item->setTransform(image.isNull()
                             ? QTransform()
                             : QTransform::fromScale(double(m_pageSize.width()) / image.width(),
                                                     double(m_pageSize.height()) / image.height()));
    // The scene rect follows the scaled item, so the scroll ranges are in page pixels.
    scene()->setSceneRect(m_item->sceneBoundingRect());
    if (m_pan)
        m_pan->update();
}

void KavImageView::setZoomPercent(int percent)
{
    m_zoom = std::clamp(percent, kMinZoom, kMaxZoom);
    applyZoom();
}

void KavImageView::applyZoom()
{
    // Built fresh each time rather than composed, so the view's scale is always exactly the zoom
    // over 100.
    setTransform(QTransform::fromScale(m_zoom / 100.0, m_zoom / 100.0));
    emit zoomChanged(m_zoom);
    emit viewMoved();
    if (m_pan)
        m_pan->update();
}

void KavImageView::fitToWindow()
{
    if (m_image.isNull())
        return;
    const QSize room = viewport()->size();
    // Example: a 1000×600 viewport and a 4000×3000 page give min(0.25, 0.2) = 0.2, so 20 %. A fit
    // below 5 % is raised to kMinZoom by setZoomPercent.
    const double scale = std::min(double(room.width()) / m_pageSize.width(),
                                  double(room.height()) / m_pageSize.height());
    // Down to whole percents so that the fitted page never needs scroll bars.
    setZoomPercent(int(std::floor(scale * 100.0)));
}

void KavImageView::ensureMagnifier()
{
    if (m_magnifier)
        return;
    // No parent, so it is a tool window of its own; the QPointer clears itself if the label is
    // deleted elsewhere.
    m_magnifier = new QLabel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_magnifier->setObjectName(QStringLiteral("Forstørrelsesglass"));
    m_magnifier->setWindowTitle(QStringLiteral("Forstørrelse"));
    m_magnifier->setFixedSize(180, 180);
    m_magnifier->setFrameStyle(QFrame::Box);
}

void KavImageView::setMagnifyMode(MagnifyMode mode)
{
    m_magnifyMode = mode;
    // None hides the magnifier but keeps it for a later mode.
    if (mode == MagnifyMode::None) {
        if (m_magnifier)
            m_magnifier->hide();
        setDragMode(QGraphicsView::ScrollHandDrag);
        return;
    }
    ensureMagnifier();
    // A held button magnifies instead of dragging the page.
    setDragMode(mode == MagnifyMode::Popup ? QGraphicsView::NoDrag : QGraphicsView::ScrollHandDrag);
    // Floating gets a frame, sits just right of the view and shows the view's centre until the
    // mouse moves.
    if (mode == MagnifyMode::Floating) {
        m_magnifier->setWindowFlag(Qt::FramelessWindowHint, false);
        m_magnifier->move(mapToGlobal(QPoint(width() + 4, 0)));
        magnifyAt(viewport()->rect().center());
        m_magnifier->show();
    } else {
        // Popup is frameless and stays hidden until the left button is pressed.
        m_magnifier->setWindowFlag(Qt::FramelessWindowHint, true);
        m_magnifier->hide();
    }
}

void KavImageView::magnifyAt(QPoint viewPos)
{
    if (m_magnifyMode == MagnifyMode::None || m_image.isNull())
        return;
    ensureMagnifier();
    const QSize box = m_magnifier->size();
    // Example: a 180×180 box and factor 3 grab a 60×60 square centred on the point, stretched back
    // to 180×180.
    const QSize grab(std::max(1, box.width() / kMagnifyFactor),
                     std::max(1, box.height() / kMagnifyFactor));
    const QRect source(viewPos - QPoint(grab.width() / 2, grab.height() / 2), grab);
    // Grabs what the viewport shows, so the magnifier enlarges the current zoom, not the image's
    // own pixels.
    const QPixmap part = viewport()->grab(source);
    m_magnifier->setPixmap(part.scaled(box, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    if (m_magnifyMode == MagnifyMode::Popup) {
        m_magnifier->move(viewport()->mapToGlobal(viewPos) -
                          QPoint(box.width() / 2, box.height() / 2));
        m_magnifier->show();
    }
}

void KavImageView::mousePressEvent(QMouseEvent *event)
{
    // Accepted and not passed on, so the base view gets no press in Popup mode.
    if (m_magnifyMode == MagnifyMode::Popup && event->button() == Qt::LeftButton) {
        magnifyAt(event->position().toPoint());
        event->accept();
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void KavImageView::mouseMoveEvent(QMouseEvent *event)
{
    // Floating follows every move because mouse tracking is on; Popup follows only while the left
    // button is held. The base handler runs either way.
    if (m_magnifyMode == MagnifyMode::Floating ||
        (m_magnifyMode == MagnifyMode::Popup && (event->buttons() & Qt::LeftButton)))
        magnifyAt(event->position().toPoint());
    QGraphicsView::mouseMoveEvent(event);
}

void KavImageView::mouseReleaseEvent(QMouseEvent *event)
{
    // Only Popup hides on release; Floating stays shown.
    if (m_magnifyMode == MagnifyMode::Popup && event->button() == Qt::LeftButton && m_magnifier)
        m_magnifier->hide();
    QGraphicsView::mouseReleaseEvent(event);
}

void KavImageView::scrollContentsBy(int dx, int dy)
{
    // Scrolling by the bars, by a hand drag or through centreOnPage comes through here, so
    // viewMoved and the pan frame follow it.
    QGraphicsView::scrollContentsBy(dx, dy);
    emit viewMoved();
    if (m_pan)
        m_pan->update();
}

void KavImageView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    if (m_pan)
        m_pan->update();
}

QRectF KavImageView::visiblePageRect() const
{
    // Scene coordinates are page pixels because the item sits at the origin with the page-size
    // transform. Clipping to the item leaves out the margins around a page smaller than the view.
    const QRectF inView = mapToScene(viewport()->rect()).boundingRect();
    return inView.intersected(m_item->sceneBoundingRect());
}

void KavImageView::centreOnPage(QPointF pagePoint)
{
    centerOn(pagePoint);
}

void KavImageView::showPanWindow()
{
    if (!m_pan) {
        // The view is passed as its KavImageView but not as a QWidget parent, so it is a top-level
        // tool window.
        m_pan = new KavPanWindow(this);
        m_pan->resize(200, 160);
        m_pan->move(mapToGlobal(QPoint(width() - 210, 10)));
    }
    // Never on top of the magnifier: then beside it, to its right.
    if (m_magnifier && m_magnifier->isVisible()) {
        const QRect mag = m_magnifier->frameGeometry();
        // Moved only sideways, keeping its height on the screen.
        if (mag.intersects(m_pan->frameGeometry()))
            m_pan->move(mag.right() + 2, m_pan->y());
    }
    m_pan->show();
    m_pan->raise();
}

void KavImageView::hideToolWindows()
{
    if (m_magnifier)
        m_magnifier->hide();
    if (m_pan)
        m_pan->hide();
}

// ---------------------------------------------------------------- pan window

KavPanWindow::KavPanWindow(KavImageView *view, QWidget *parent)
    : QWidget(parent, Qt::Tool), m_view(view)
{
    setObjectName(QStringLiteral("Panoreringsvindu"));
    setWindowTitle(QStringLiteral("Pan"));
    setMinimumSize(80, 60);
}

QRectF KavPanWindow::pageArea() const
{
    if (m_view->image().isNull())
        return QRectF();
    // Example: a 4000×3000 page in a 200×160 window scales to 200×150, centred with 5 px above and
    // below.
    const QSizeF size =
        QSizeF(m_view->pageSize()).scaled(QSizeF(rect().size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QRectF KavPanWindow::viewFrame() const
{
    const QRectF area = pageArea();
    if (area.isEmpty())
        return QRectF();
    // Window pixels per page pixel; KeepAspectRatio makes this the same on both axes.
    const double scale = area.width() / m_view->pageSize().width();
    const QRectF visible = m_view->visiblePageRect();
    // Example: with scale 0.05, a visible part at (1000, 600) sized 2000×1500 is framed at the
    // area's top left plus (50, 30), sized 100×75.
    return QRectF(area.topLeft() + visible.topLeft() * scale, visible.size() * scale);
}

QPointF KavPanWindow::pagePointAt(QPointF pos) const
{
    const QRectF area = pageArea();
    if (area.isEmpty())
        return QPointF();
    const double scale = area.width() / m_view->pageSize().width();
    // The inverse of viewFrame's mapping; points outside the page area are not clamped here.
    return (pos - area.topLeft()) / scale;
}

void KavPanWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Filled first, so the margins around the scaled page show dark.
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    const QRectF area = pageArea();
    if (area.isEmpty())
        return;
    // The image is drawn into the page's area whatever size it was decoded at.
    painter.drawImage(area, m_view->image());
    painter.setPen(QPen(Qt::red, 2));
    painter.drawRect(viewFrame());
}

void KavPanWindow::mousePressEvent(QMouseEvent *event)
{
    // A press of any button centres the view on that point.
    m_view->centreOnPage(pagePointAt(event->position()));
}

void KavPanWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging counts only with the left button held; a move without it does nothing.
    if (event->buttons() & Qt::LeftButton)
        m_view->centreOnPage(pagePointAt(event->position()));
}

} // namespace kav
