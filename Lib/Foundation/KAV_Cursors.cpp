/*
 * Maps cursor ids to screen cursors through one shared registry hash, with a switch to the
 * toolkit's standard shapes as the fallback. The four drag cursors are painted in code into 32 x
 * 32 images, selected by resource name, and turned into cursors whose hot spot is the arrow's tip.
 * A lookup of a drag id that is not yet registered registers all four first, so start-up
 * registration is not required before use.
 */
#include "Lib/Foundation/KAV_Cursors.h"

#include "Platform/KavExceptions.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kav {

// The outline runs from the tip at (0, 0) down the left edge to (0, 15), in to (4, 11), along the
// tail to (7, 17) and (9, 16), back to (6, 10), out to the wing at (11, 10), and closes back to
// the tip.
void KavDrawPointerArrow(QPainter &p)
{
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 15);
    arrow.lineTo(4, 11);
    arrow.lineTo(7, 17);
    arrow.lineTo(9, 16);
    arrow.lineTo(6, 10);
    arrow.lineTo(11, 10);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

namespace {

// A function-local static, so the hash is built on first use and shared by registration and
// lookup.
QHash<TCursor, QCursor> &registeredCursors()
{
    static QHash<TCursor, QCursor> cursors;
    return cursors;
}

// The arrow of the pointer with a page (or a stack of pages) beside its tail
// and a plus or minus sign: drawn here so the images are the program's own.
QImage drawDragCursor(bool multiple, bool plus)
{
    // The transparent fill leaves every undrawn pixel clear, and with antialiasing off the 1-pixel
    // lines stay sharp at cursor size.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    KavDrawPointerArrow(p);

    // Each page is an outlined rectangle with three text rules, at rows y+3, y+5 and y+7.
    const auto page = [&p](int x, int y) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(x, y, 9, 11);
        p.drawLine(x + 2, y + 3, x + 7, y + 3);
        p.drawLine(x + 2, y + 5, x + 7, y + 5);
        p.drawLine(x + 2, y + 7, x + 7, y + 7);
    };
    // The stack is drawn back to front, 2 pixels apart diagonally, so the front page at (10, 16)
    // sits where the single page does.
    if (multiple) {
        page(14, 12);
        page(12, 14);
        page(10, 16);
    } else {
        page(10, 16);
    }

    // The sign box fills the bottom-right corner. The bar at row 26 makes a minus, and the
    // vertical bar at column 26 crosses it to make a plus.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(21, 21, 10, 10);
    p.drawLine(23, 26, 29, 26);
    if (plus)
        p.drawLine(26, 23, 26, 29);
    p.end();
    return image;
}

// Unlisted ids fall to the arrow, including crDefault, crArrow and any unregistered positive id;
// crNoDrop and crNo share the forbidden shape.
Qt::CursorShape standardShape(TCursor id)
{
    switch (id) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crNoDrop: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crMultiDrag: return Qt::DragCopyCursor;
    case crSQLWait: return Qt::BusyCursor;
    case crNo: return Qt::ForbiddenCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

// Names are compared exactly and case-sensitively; any other name raises.
QImage KavCursorResourceImage(const QString &name)
{
    if (name == QLatin1String("KAVDRAGPLUS"))
        return drawDragCursor(false, true);
    if (name == QLatin1String("KAVDRAGMINUS"))
        return drawDragCursor(false, false);
    if (name == QLatin1String("KAVMULTIDRAGPLUS"))
        return drawDragCursor(true, true);
    if (name == QLatin1String("KAVMULTIDRAGMINUS"))
        return drawDragCursor(true, false);
    throw EKavError(QStringLiteral("Fant ikke markørressursen %1").arg(name));
}

QCursor KavLoadCursorResource(const QString &name)
{
    // Hot spot (0, 0) is the arrow's tip drawn by KavDrawPointerArrow.
    return QCursor(QPixmap::fromImage(KavCursorResourceImage(name)), 0, 0);
}

void KavRegisterCursor(TCursor id, const QCursor &cursor)
{
    registeredCursors().insert(id, cursor);
}

void KavRegisterDragCursors()
{
    // Each call paints fresh images and replaces the earlier entries, so a second call leaves
    // equivalent cursors.
    KavRegisterCursor(crKavDragPlus, KavLoadCursorResource(QStringLiteral("KAVDRAGPLUS")));
    KavRegisterCursor(crKavDragMinus, KavLoadCursorResource(QStringLiteral("KAVDRAGMINUS")));
    KavRegisterCursor(crKavMultiDragPlus,
                      KavLoadCursorResource(QStringLiteral("KAVMULTIDRAGPLUS")));
    KavRegisterCursor(crKavMultiDragMinus,
                      KavLoadCursorResource(QStringLiteral("KAVMULTIDRAGMINUS")));
}

QCursor KavScreenCursor(TCursor id)
{
    const auto &cursors = registeredCursors();
    // The registry is consulted first, so a cursor registered under a standard negative id
    // overrides its standard shape.
    if (const auto it = cursors.constFind(id); it != cursors.constEnd())
        return *it;
    if (id >= crKavDragPlus && id <= crKavMultiDragMinus) {
        // Asked for before start-up registered them: register them now.
        KavRegisterDragCursors();
        return registeredCursors().value(id);
    }
    // For example, crIBeam (-4) gives the I-beam, and an unregistered id 150 gives the arrow.
    return QCursor(standardShape(id));
}

} // namespace kav
