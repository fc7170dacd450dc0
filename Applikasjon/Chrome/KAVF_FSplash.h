#pragma once

// The splash screen shown while the program starts: the program's name and
// version over a picture drawn in code, without a frame, centred on the
// screen. Start-up shows it once the logon and the metadata are done and
// closes it when the main window is ready.

#include <QIcon>
#include <QPixmap>
#include <QWidget>

class QLabel;

namespace kav {

class TSplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit TSplashScreen(QWidget *parent = nullptr);

    // "Versjon " and the running executable's version ("Versjon ???"
    // without a version note).
    QString VersionText() const;
    QLabel *LblApplicationName() const { return m_applicationName; }
    QLabel *LblVersion() const { return m_version; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_applicationName;
    QLabel *m_version;
    QPixmap m_card;
};

// Makes the program's splash screen without showing it (the start does it
// while it waits for the server), unless it was made already.
void KavReadySplash();
// The program's splash screen: shown (made on first use) and painted at once.
void KavShowSplash();
// Paints the splash again when it is shown (start-up calls it between steps).
void KavRepaintSplash();
// Hides and frees the splash; nothing when none is shown.
void KavHideSplash();
// The splash shown, or nullptr.
TSplashScreen *KavSplash();

// The picture of the splash screen and the about box (470 × 194), drawn in code.
QPixmap KavSplashPicture();
// Paints the splash's picture and the program's icon, once, on whatever
// thread calls it first (start-up calls it on a thread beside the logon);
// whoever needs them later takes them, waiting while they are painted.
void KavPaintStartPictures();

// The program's icon, drawn in code in the splash's colours: a peat-brown
// rounded square with the hills and a light "T"; one picture per common size
// (16 to 256), taken when a window first shows a size.
QIcon KavApplicationIcon();
// One size of it (Size × Size).
QPixmap KavApplicationIconPicture(int Size);

} // namespace kav
