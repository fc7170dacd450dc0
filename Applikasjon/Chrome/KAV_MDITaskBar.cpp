#include "Applikasjon/Chrome/KAV_MDITaskBar.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QToolButton>

namespace kav {

struct TKavMDITaskBar::Entry
{
    QPointer<QMdiSubWindow> window;
    QToolButton *button = nullptr;
};

TKavTaskBarLayout KavTaskBarLayout(const TKavTaskBarMetrics &)
{
    return {};
}
TKavTaskBarLayout KavTaskBarLayoutFrom(const TKavTaskBarMetrics &, int)
{
    return {};
}
int KavTaskBarScroll(int firstVisible, int, int, bool)
{
    return firstVisible;
}
QRect KavTaskBarScrollBarRect(const TKavTaskBarMetrics &)
{
    return {};
}
QSize KavTaskBarFitSize(const TKavTaskBarMetrics &, QSize proposed)
{
    return proposed;
}
bool KavTaskBarAcceptsSize(const TKavTaskBarMetrics &, QSize)
{
    return true;
}
QString KavFitTaskButtonCaption(const QString &full, int, int,
                                const std::function<int(const QString &)> &, bool *)
{
    return full;
}
QRect KavTaskBarPictureRect(const TKavTaskBarMetrics &, QSize, const TKavTaskBarPictureOptions &)
{
    return {};
}
int KavTaskBarDragEdges(TKavTaskBarAlign, QSize, QPoint)
{
    return EdgeNone;
}

TKavMDITaskBar::TKavMDITaskBar(QWidget *parent)
    : QWidget(parent), m_scrollBar(new QScrollBar(Qt::Vertical, this))
{}
TKavMDITaskBar::~TKavMDITaskBar()
{
    qDeleteAll(m_entries);
}
void TKavMDITaskBar::SetMdiArea(QMdiArea *area)
{
    m_area = area;
}
void TKavMDITaskBar::SetKind(TKavTaskBarKind kind)
{
    m_metrics.kind = kind;
}
void TKavMDITaskBar::SetAlign(TKavTaskBarAlign align)
{
    m_align = align;
}
void TKavMDITaskBar::SetMinButtonWidth(int width)
{
    m_metrics.minButtonWidth = width;
}
void TKavMDITaskBar::SetMaxButtonWidth(int width)
{
    m_metrics.maxButtonWidth = width;
}
void TKavMDITaskBar::SetFlat(bool on)
{
    m_flat = on;
}
void TKavMDITaskBar::SetButtonTransparent(bool on)
{
    m_transparent = on;
}
void TKavMDITaskBar::SetHideMinimizedMDI(bool on)
{
    m_hideMinimized = on;
}
void TKavMDITaskBar::SetSynchronizeCaption(bool on)
{
    m_syncCaption = on;
}
void TKavMDITaskBar::SetSynchronizeIcon(bool on)
{
    m_syncIcon = on;
}
void TKavMDITaskBar::SetBitmap(const QPixmap &bitmap)
{
    m_bitmap = bitmap;
}
void TKavMDITaskBar::SetPicture(const QPixmap &picture)
{
    m_picture = picture;
}
void TKavMDITaskBar::SetPictureWidth(int width)
{
    m_metrics.pictureWidth = width;
}
void TKavMDITaskBar::SetPictureAlign(TKavPictureAlign align)
{
    m_metrics.pictureAlign = align;
}
void TKavMDITaskBar::SetPictureOptions(const TKavTaskBarPictureOptions &options)
{
    m_pictureOptions = options;
}
QList<QToolButton *> TKavMDITaskBar::Buttons() const
{
    return {};
}
QToolButton *TKavMDITaskBar::ButtonOf(QMdiSubWindow *) const
{
    return nullptr;
}
QMdiSubWindow *TKavMDITaskBar::WindowOf(QToolButton *) const
{
    return nullptr;
}
void TKavMDITaskBar::Synchronize() {}
void TKavMDITaskBar::ScrollPage(bool) {}
void TKavMDITaskBar::ButtonClicked(QToolButton *) {}
QSize TKavMDITaskBar::sizeHint() const
{
    return {200, 26};
}
QSize TKavMDITaskBar::minimumSizeHint() const
{
    return {44, 26};
}
bool TKavMDITaskBar::eventFilter(QObject *watched, QEvent *event)
{
    return QWidget::eventFilter(watched, event);
}
void TKavMDITaskBar::resizeEvent(QResizeEvent *) {}
void TKavMDITaskBar::paintEvent(QPaintEvent *) {}
void TKavMDITaskBar::mousePressEvent(QMouseEvent *) {}
void TKavMDITaskBar::mouseMoveEvent(QMouseEvent *) {}
void TKavMDITaskBar::mouseReleaseEvent(QMouseEvent *) {}
void TKavMDITaskBar::leaveEvent(QEvent *) {}

} // namespace kav
