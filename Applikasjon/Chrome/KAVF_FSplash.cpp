/*
 * Paints, once, a splash card and a set of application icons into QImages shared by every caller,
 * and hands them out as pixmaps, as a QIcon whose engine picks a size on demand, and as the splash
 * widget's background. startPictures keeps the pictures behind std::call_once, so
 * KavPaintStartPictures can paint them early on another thread while later callers wait until they
 * are done. One splash widget lives behind a static QPointer: KavReadySplash makes it,
 * KavShowSplash shows and paints it at once, KavRepaintSplash repaints it between steps, and
 * KavHideSplash clears the pointer and deletes it.
 */
#include "Applikasjon/Chrome/KAVF_FSplash.h"

#include "Lib/Foundation/KavFileVersion.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace kav {

namespace {

constexpr int kWidth = 470;
constexpr int kHeight = 194;

// A function-local static made on first use; QPointer turns null by itself if the widget is
// deleted elsewhere, which the null checks in KavReadySplash, KavRepaintSplash and KavHideSplash
// rely on.
QPointer<TSplashScreen> &splash()
{
    static QPointer<TSplashScreen> s;
    return s;
}

// The labels draw no background of their own: the card shows through.
void setTextColour(QLabel *Label, const QColor &Colour)
{
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, Colour);
    Label->setPalette(palette);
}

QFont boldFont(int pointSize)
{
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSize(pointSize);
    return f;
}

} // namespace

namespace {

// The card: a dark peat-brown band fading into a lighter earth tone, with
// layered hills along the bottom edge.
QImage paintSplashCard()
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset keeps the 1-pixel border stroked at the end inside the image instead of
    // half cut off at its edges.
    card.addRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), 10, 10);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0.0, QColor(0x3b, 0x2f, 0x26));
    sky.setColorAt(1.0, QColor(0x8a, 0x6f, 0x4e));
    p.fillPath(card, sky);
    // Clipping to the rounded card keeps the hills out of the transparent corners.
    p.setClipPath(card);
    const QColor hills[] = {QColor(0x5d, 0x6b, 0x3a), QColor(0x45, 0x52, 0x2b),
                            QColor(0x2f, 0x3a, 0x1e)};
    for (int i = 0; i < 3; ++i) {
        QPainterPath hill;
        // Each hill starts 16 pixels lower than the one before, so with kHeight 194 the bases are
        // 144, 160 and 176, and each darker hill is painted over the lighter one behind it.
        const int base = kHeight - 50 + i * 16;
        hill.moveTo(0, base);
        hill.cubicTo(kWidth * 0.25, base - 30 + i * 6, kWidth * 0.55, base + 20, kWidth,
                     base - 18 + i * 4);
        hill.lineTo(kWidth, kHeight);
        hill.lineTo(0, kHeight);
        hill.closeSubpath();
        p.fillPath(hill, hills[i]);
    }
    // Clipping is turned off so the border stroke along the card path is not cut in half.
    p.setClipping(false);
    p.setPen(QPen(QColor(0xd9, 0xc9, 0xa3), 1));
    p.drawPath(card);
    return image;
}

QImage paintApplicationIcon(int Size)
{
    QImage image(Size, Size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = Size;
    QPainterPath card;
    // The corner radius grows with the size (about 2.9 pixels at 16, about 46 at 256), so every
    // icon size keeps the same shape.
    card.addRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);
    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0.0, QColor(0x3b, 0x2f, 0x26));
    sky.setColorAt(1.0, QColor(0x8a, 0x6f, 0x4e));
    p.fillPath(card, sky);
    p.setClipPath(card);
    const QColor hills[] = {QColor(0x5d, 0x6b, 0x3a), QColor(0x2f, 0x3a, 0x1e)};
    for (int i = 0; i < 2; ++i) {
        QPainterPath hill;
        const qreal base = s * (0.72 + 0.12 * i);
        hill.moveTo(0, base);
        hill.cubicTo(s * 0.3, base - s * 0.16, s * 0.6, base + s * 0.1, s, base - s * 0.08);
        hill.lineTo(s, s);
        hill.lineTo(0, s);
        hill.closeSubpath();
        p.fillPath(hill, hills[i]);
    }
    // The initial: a bar and a stem, in the name's colour.
    const QColor light(0xf3, 0xea, 0xd2);
    p.fillRect(QRectF(s * 0.22, s * 0.16, s * 0.56, s * 0.13), light);
    p.fillRect(QRectF(s * 0.435, s * 0.16, s * 0.13, s * 0.56), light);
    p.setClipping(false);
    // The border is 1.5 pixels wide from 32 pixels up and 1 pixel below that.
    p.setPen(QPen(QColor(0xd9, 0xc9, 0xa3), Size >= 32 ? 1.5 : 1.0));
    p.drawPath(card);
    return image;
}

// Must stay in ascending order: the icon engine takes the first picture that covers a requested
// size, and actualSize takes the last entry as the largest.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

struct TStartPictures
{
    QImage card;
    QList<QImage> icon; // one per size of kIconSizes
};

// Painted once, by whoever asks first; whoever asks while they are painted
// waits for them. Pictures of QImage are painted on any thread.
const TStartPictures &startPictures()
{
    static std::once_flag once;
    static TStartPictures pictures;
    // call_once makes other callers wait until the lambda returns, so no one sees a half-filled
    // set; icon ends with one image per kIconSizes entry, in the same order.
    std::call_once(once, [] {
        pictures.card = paintSplashCard();
        for (const int size : kIconSizes)
            pictures.icon.append(paintApplicationIcon(size));
    });
    return pictures;
}

// The program's icon, its pictures taken when a size is first asked for:
// setting it as the window icon paints nothing, and by the time a window
// shows it they were painted beside the logon.
class TApplicationIconEngine final : public QIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        Q_UNUSED(state);
        if (size.isEmpty())
            return {};
        // The smallest picture that covers the size, made smaller if need be.
        const QList<QImage> &images = startPictures().icon;
        // The largest picture is the fallback when none covers the request, and it is then scaled
        // to it: a 40×40 request takes the 48 picture and shrinks it, a 300×300 request takes the
        // 256 picture and enlarges it.
        QImage picture = images.constLast();
        for (const QImage &image : images)
            if (image.width() >= size.width() && image.height() >= size.height()) {
                picture = image;
                break;
            }
        if (picture.size() != size)
            picture = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap out = QPixmap::fromImage(picture);
        // Any mode but Normal takes the style's generated version of the normal pixmap; if the
        // style gives back a null pixmap, the normal one is kept.
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QApplication::palette();
            const QPixmap generated =
                QApplication::style()->generatedIconPixmap(mode, out, &option);
            if (!generated.isNull())
                out = generated;
        }
        return out;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // Always square, no larger than the smaller requested side nor the largest painted size:
        // 300×100 gives 100×100, 400×400 gives 256×256.
        const int side =
            std::min({size.width(), size.height(), kIconSizes[std::size(kIconSizes) - 1]});
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int size : kIconSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }

    QString key() const override { return QStringLiteral("KavApplicationIcon"); }
    // The engine holds no state, the pictures being shared through startPictures, so a clone is
    // simply a new engine.
    QIconEngine *clone() const override { return new TApplicationIconEngine; }
    bool isNull() override { return false; }
};

} // namespace

void KavPaintStartPictures()
{
    startPictures();
}

QPixmap KavSplashPicture()
{
    return QPixmap::fromImage(startPictures().card);
}

QPixmap KavApplicationIconPicture(int Size)
{
    // Only widths listed in kIconSizes come from the shared set; any other size, say 20, is
    // painted anew on every call and not kept.
    for (const QImage &image : startPictures().icon)
        if (image.width() == Size)
            return QPixmap::fromImage(image);
    return QPixmap::fromImage(paintApplicationIcon(Size));
}

QIcon KavApplicationIcon()
{
    return QIcon(new TApplicationIconEngine);
}

TSplashScreen::TSplashScreen(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashScreen"));
    // With a translucent background the card's transparent corners show what lies behind, so the
    // frameless window looks rounded.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::WaitCursor);

    m_applicationName = new QLabel(QStringLiteral("Torvhald"), this);
    m_applicationName->setObjectName(QStringLiteral("LblApplicationName"));
    m_applicationName->setFont(boldFont(22));
    setTextColour(m_applicationName, QColor(0xf3, 0xea, 0xd2));
    m_applicationName->move(28, 30);
    // Sized after its font is set, so its height is right for placing the version label under it.
    m_applicationName->adjustSize();

    m_version = new QLabel(VersionText(), this);
    m_version->setObjectName(QStringLiteral("LblVersion"));
    m_version->setFont(boldFont(10));
    setTextColour(m_version, QColor(0xe6, 0xd8, 0xb4));
    // The version goes 6 pixels below the bottom of the name label, which is why the name label is
    // sized first.
    m_version->move(30, 30 + m_applicationName->height() + 6);
    m_version->adjustSize();

    // Centred in the primary screen's available geometry, which leaves out areas the desktop
    // reserves; without a primary screen the widget keeps its position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString TSplashScreen::VersionText() const
{
    return KavProgramVersionText();
}

void TSplashScreen::paintEvent(QPaintEvent *)
{
    // The card is fetched on the first paint, not in the constructor; if KavPaintStartPictures is
    // still painting on another thread, this waits for it.
    if (m_card.isNull())
        m_card = KavSplashPicture();
    QPainter p(this);
    p.drawPixmap(0, 0, m_card);
}

void KavReadySplash()
{
    // An existing splash is kept, so calling this again before KavHideSplash makes no second
    // widget.
    if (!splash())
        splash() = new TSplashScreen;
}

void KavShowSplash()
{
    KavReadySplash();
    splash()->show();
    // repaint paints at once rather than scheduling an update, so the splash shows even while
    // start-up keeps the event loop busy.
    splash()->repaint();
}

void KavRepaintSplash()
{
    if (splash() && splash()->isVisible())
        splash()->repaint();
}

void KavHideSplash()
{
    if (!splash())
        return;
    TSplashScreen *s = splash();
    // The pointer is cleared before the delete, so KavSplash already returns nullptr while the
    // widget is being hidden and destroyed.
    splash() = nullptr;
    s->hide();
    delete s;
}

TSplashScreen *KavSplash()
{
    return splash();
}

} // namespace kav
