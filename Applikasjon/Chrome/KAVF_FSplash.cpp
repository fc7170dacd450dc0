#include "Applikasjon/Chrome/KAVF_FSplash.h"

#include "Lib/Foundation/KavFileVersion.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

namespace kav {

namespace {

constexpr int kWidth = 470;
constexpr int kHeight = 194;

QPointer<TSplashScreen> &splash()
{
    static QPointer<TSplashScreen> s;
    return s;
}

QFont boldFont(int pointSize)
{
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSize(pointSize);
    return f;
}

} // namespace

QPixmap KavSplashPicture()
{
    QPixmap pixmap(kWidth, kHeight);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A rounded card: a dark peat-brown band fading into a lighter earth tone,
    // with layered hills along the bottom edge.
    QPainterPath card;
    card.addRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), 10, 10);
    QLinearGradient sky(0, 0, 0, kHeight);
    sky.setColorAt(0.0, QColor(0x3b, 0x2f, 0x26));
    sky.setColorAt(1.0, QColor(0x8a, 0x6f, 0x4e));
    p.fillPath(card, sky);
    p.setClipPath(card);
    const QColor hills[] = {QColor(0x5d, 0x6b, 0x3a), QColor(0x45, 0x52, 0x2b),
                            QColor(0x2f, 0x3a, 0x1e)};
    for (int i = 0; i < 3; ++i) {
        QPainterPath hill;
        const int base = kHeight - 50 + i * 16;
        hill.moveTo(0, base);
        hill.cubicTo(kWidth * 0.25, base - 30 + i * 6, kWidth * 0.55, base + 20, kWidth,
                     base - 18 + i * 4);
        hill.lineTo(kWidth, kHeight);
        hill.lineTo(0, kHeight);
        hill.closeSubpath();
        p.fillPath(hill, hills[i]);
    }
    p.setClipping(false);
    p.setPen(QPen(QColor(0xd9, 0xc9, 0xa3), 1));
    p.drawPath(card);
    return pixmap;
}

QPixmap KavApplicationIconPicture(int Size)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = Size;
    QPainterPath card;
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
    p.setPen(QPen(QColor(0xd9, 0xc9, 0xa3), Size >= 32 ? 1.5 : 1.0));
    p.drawPath(card);
    return pixmap;
}

QIcon KavApplicationIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(KavApplicationIconPicture(size));
    return icon;
}

TSplashScreen::TSplashScreen(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashScreen"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::WaitCursor);

    m_applicationName = new QLabel(QStringLiteral("Torvhald"), this);
    m_applicationName->setObjectName(QStringLiteral("LblApplicationName"));
    m_applicationName->setFont(boldFont(22));
    m_applicationName->setStyleSheet(QStringLiteral("color: #f3ead2; background: transparent;"));
    m_applicationName->move(28, 30);
    m_applicationName->adjustSize();

    m_version = new QLabel(VersionText(), this);
    m_version->setObjectName(QStringLiteral("LblVersion"));
    m_version->setFont(boldFont(10));
    m_version->setStyleSheet(QStringLiteral("color: #e6d8b4; background: transparent;"));
    m_version->move(30, 30 + m_applicationName->height() + 6);
    m_version->adjustSize();

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString TSplashScreen::VersionText() const
{
    return KavProgramVersionText();
}

void TSplashScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, KavSplashPicture());
}

void KavShowSplash()
{
    if (!splash())
        splash() = new TSplashScreen;
    splash()->show();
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
    splash() = nullptr;
    s->hide();
    delete s;
}

TSplashScreen *KavSplash()
{
    return splash();
}

} // namespace kav
