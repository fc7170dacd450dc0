// The pictures of the explorer's root strip, painted with QPainter on a
// transparent ground: simple shapes on a 16-unit grid, scaled to the size.

#include "Lib/Explorer/DB/KAV_ExplorerDB.h"

#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <map>

namespace kav {

namespace {

// Colours shared by the painters below. Each painter draws on a 16 x 16 unit grid, which paint()
// scales to the strip's pixel size.
const QColor kOutline(60, 60, 60);
const QColor kFolder(240, 200, 80);
const QColor kFolderDark(205, 160, 40);
const QColor kBlue(70, 120, 200);
const QColor kPaper(250, 250, 250);
const QColor kGreen(60, 160, 80);

// Dark tab and back first, then a lighter front. The front is either a plain rectangle or, when
// open, a slanted flap that reaches 15.5 on the right, past the back's edge at 14.5.
void folder(QPainter &p, bool open)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kFolderDark);
    p.drawRect(QRectF(1.5, 3.5, 5, 2));
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    p.setBrush(kFolder);
    if (open) {
        QPainterPath flap;
        flap.moveTo(3.5, 7.5);
        flap.lineTo(15.5, 7.5);
        flap.lineTo(13.5, 13.5);
        flap.lineTo(1.5, 13.5);
        flap.closeSubpath();
        p.drawPath(flap);
    } else {
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
    }
}

// Drum of the root picture: a blue body and bottom ellipse, then the body again without pen, then
// a lighter top ellipse drawn last so it lies over the body.
void cylinder(QPainter &p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kBlue);
    p.drawRect(QRectF(3, 4, 10, 9));
    p.drawEllipse(QRectF(3, 10.5, 10, 4));
    // Repainting the inside of the body without outline hides the upper half of the bottom
    // ellipse's outline, which ends at y 12.5. Only the lower curve stays visible.
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(3.4, 4, 9.2, 8.5));
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kBlue.lighter(140));
    p.drawEllipse(QRectF(3, 2, 10, 4));
}

void arrow(QPainter &p)
{
    // A shortcut's bent arrow in the lower left corner.
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kPaper);
    // A white tile under the arrow covers the lower left quarter, x 0.5 to 7.5 and y 8.5 to 15.5,
    // of the picture this overlay lies on.
    p.drawRect(QRectF(0.5, 8.5, 7, 7));
    p.setPen(QPen(kBlue, 1.4));
    QPainterPath path;
    path.moveTo(2.5, 14);
    path.quadTo(2.5, 10.5, 6, 10.5);
    // The curve is only stroked. With a brush, the area between the curve and its chord would be
    // filled.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    // The arrowhead's triangle sits where the curve ends, at (6, 10.5), and points right.
    p.drawPolygon(QPolygonF({QPointF(5, 8.5), QPointF(7.5, 10.5), QPointF(5, 12.5)}));
}

void hand(QPainter &p)
{
    // Shared: two small heads in the lower left corner.
    p.setPen(QPen(kOutline, 0.6));
    p.setBrush(kGreen);
    p.drawEllipse(QRectF(1, 9, 3, 3));
    p.drawEllipse(QRectF(4.5, 9, 3, 3));
    // Shoulders are chords of the upper half-circle below each head. Qt takes the angles in
    // sixteenths of a degree, hence 180 * 16.
    p.drawChord(QRectF(0, 12, 5, 5), 0, 180 * 16);
    p.drawChord(QRectF(3.5, 12, 5, 5), 0, 180 * 16);
}

void sheet(QPainter &p, bool grid)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kPaper);
    p.drawRect(QRectF(2.5, 1.5, 11, 13));
    p.setPen(QPen(kBlue, 0.8));
    // Lines at y 4.5, 7, 9.5 and 12, which makes four rows: the next step, 14.5, fails the test.
    for (double y = 4.5; y < 14; y += 2.5)
        p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
    // The vertical line across the rows makes the list picture into the table picture
    // (kavRootImageTable).
    if (grid)
        p.drawLine(QPointF(7, 3), QPointF(7, 13.5));
}

// Cabinet with two drawer fronts, each with a dark handle centred at x 8.
void drawer(QPainter &p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(180, 130, 80));
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(QColor(210, 160, 110));
    p.drawRect(QRectF(3.5, 4.5, 9, 3));
    p.drawRect(QRectF(3.5, 9, 9, 3));
    p.setBrush(kOutline);
    p.drawRect(QRectF(7, 5.5, 2, 1));
    p.drawRect(QRectF(7, 10, 2, 1));
}

// Magnifier over a closed folder: the handle is drawn first so the lens ellipse covers its upper
// end.
void magnifier(QPainter &p)
{
    folder(p, false);
    p.setPen(QPen(kOutline, 1.6));
    p.drawLine(QPointF(11, 11), QPointF(15, 15));
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(200, 230, 255));
    p.drawEllipse(QRectF(5.5, 5.5, 7, 7));
}

void key(QPainter &p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(230, 190, 40));
    p.drawEllipse(QRectF(1.5, 4.5, 7, 7));
    p.drawRect(QRectF(8, 7, 7, 2));
    p.drawRect(QRectF(12, 9, 1.5, 2.5));
    p.drawRect(QRectF(14, 9, 1, 2));
    p.setBrush(Qt::transparent);
    // Clear mode punches the ring hole through to the transparent ground rather than painting over
    // the key. It stays set, and nothing else is drawn by this painter after it.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.drawEllipse(QRectF(3.5, 6.5, 3, 3));
}

// Terminal window: a dark screen with a blue title bar, a green prompt chevron and a cursor line.
void console(QPainter &p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(kBlue);
    p.drawRect(QRectF(1.5, 2.5, 13, 2));
    p.setPen(QPen(QColor(120, 230, 120), 1));
    p.drawPolyline(QPolygonF({QPointF(3.5, 6.5), QPointF(5.5, 8.5), QPointF(3.5, 10.5)}));
    p.drawLine(QPointF(7, 11), QPointF(11, 11));
}

// Paints one picture of size x size pixels on premultiplied ARGB filled with transparency, with
// antialiasing.
QImage paint(int index, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scales the 16-unit shapes to the pixel size, e.g. 2.0 for 32 pixels, so one set of
    // coordinates serves both sizes.
    p.scale(size / 16.0, size / 16.0);
    switch (index) {
    case kavRootImageSharedOverlay: hand(p); break;
    case kavRootImageLinkOverlay: arrow(p); break;
    case kavRootImageDatabase: cylinder(p); break;
    case kavRootImageFolder: folder(p, false); break;
    case kavRootImageFolderOpen: folder(p, true); break;
    case kavRootImageDrawer: drawer(p); break;
    case kavRootImageList: sheet(p, false); break;
    case kavRootImageTable: sheet(p, true); break;
    case kavRootImageExplorer: magnifier(p); break;
    case kavRootImageKey: key(p); break;
    case kavRootImageSQL: console(p); break;
    // An index outside the enum leaves the picture fully transparent.
    default: break;
    }
    // The painter is ended before the image is returned, so it no longer draws on it.
    p.end();
    return image;
}

} // namespace

// One strip per size, painted on first request and kept in a function-local map for the rest of
// the program. The mutex lets callers on several threads ask at once. Any size is cached, not only
// 16 and 32, and every caller of a size gets the same shared strip.
TKavImageListPtr KavDBRootImages(int Size)
{
    static QMutex mutex;
    static std::map<int, TKavImageListPtr> strips;
    QMutexLocker lock(&mutex);
    // operator[] inserts an empty pointer for a size not seen yet, and the check below fills it.
    TKavImageListPtr &strip = strips[Size];
    if (!strip) {
        auto images = std::make_shared<TKavImageList>();
        for (int i = 0; i < kavRootImageCount; ++i)
            images->append(paint(i, Size));
        strip = images;
    }
    return strip;
}

} // namespace kav
