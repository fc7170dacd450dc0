#pragma once

// The task bar of the main window: one button per sub-window of an MDI area.
// The button of the active sub-window is pressed and bold; a click brings its
// window to the front, or minimises it when it is the active one; minimised
// windows may be hidden, so that only their buttons stand for them. Captions
// and icons of the buttons follow the windows'.
//
// The bar keeps in step by itself: it listens to the area's
// subWindowActivated, to children coming and going on the area's viewport,
// and watches each sub-window through an event filter that only looks (title,
// icon, state, close) and never consumes an event.
//
// How the buttons are laid out, how a caption is shortened and how the bar's
// size snaps to whole lines are pure functions below; the widget applies them.

#include <QMdiArea>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class QMdiSubWindow;
class QScrollBar;
class QToolButton;

namespace kav {

enum class TKavTaskBarKind {
    Horizontal, // buttons in rows, scroll bar at the right
    Vertical    // buttons stacked, scroll bar at the bottom
};

enum class TKavPictureAlign { LeftTop, RightBottom };

// The side the bar is docked to; a drag may resize the edge facing away.
enum class TKavTaskBarAlign { None, Top, Bottom, Left, Right, Client };

// Edges of a resize drag (may be or-ed at corners).
enum TKavTaskBarEdge { EdgeNone = 0, EdgeLeft = 1, EdgeTop = 2, EdgeRight = 4, EdgeBottom = 8 };

// Everything the layout depends on.
struct TKavTaskBarMetrics
{
    TKavTaskBarKind kind = TKavTaskBarKind::Horizontal;
    int width = 0;
    int height = 0;
    int buttonCount = 0;
    int activeIndex = -1;
    int minButtonWidth = 22;
    int maxButtonWidth = 150;
    int buttonHeight = 22;
    bool hasPicture = false; // a picture is set (reserves PictureWidth + 2)
    int pictureWidth = 22;
    TKavPictureAlign pictureAlign = TKavPictureAlign::RightBottom;
};

inline constexpr int KavTaskBarScrollBarSize = 16;

// Where the buttons go.
struct TKavTaskBarLayout
{
    int lines = 1;       // lines shown
    int perLine = 1;     // buttons per line
    int linesNeeded = 0; // lines for all buttons
    int buttonWidth = 0;
    int availWidth = 0;
    int availHeight = 0;
    bool scrollBarVisible = false;
    int firstVisible = 0;
    int scrollMax = 1; // scroll range 1 .. scrollMax, in pages
    int scrollPosition = 1;
    QRect scrollBarRect;
    // One rectangle per button; an empty (null) one for a button not shown.
    QVector<QRect> buttons;

    int page() const { return lines * perLine; }
};

// Lays the buttons out for the bar's size. The page shown ends at the active
// button (FirstVisible = active + 1 - page, at least 0). The horizontal kind
// takes at least one line even when the bar is lower than one row.
TKavTaskBarLayout KavTaskBarLayout(const TKavTaskBarMetrics &metrics);

// Lays out again from a given first visible button (scrolling).
TKavTaskBarLayout KavTaskBarLayoutFrom(const TKavTaskBarMetrics &metrics, int firstVisible);

// The first visible button after a scroll one page down (`down`) or up.
int KavTaskBarScroll(int firstVisible, int page, int buttonCount, bool down);

// Where the scroll bar goes for the bar's size.
QRect KavTaskBarScrollBarRect(const TKavTaskBarMetrics &metrics);

// The size the bar snaps to: whole lines of buttons (halves round to even),
// at least one line, and wide (horizontal) or high (vertical) enough for one
// button, the scroll bar and the picture.
QSize KavTaskBarFitSize(const TKavTaskBarMetrics &metrics, QSize proposed);

// Whether a proposed size is taken as it stands: it is its own fitted size.
bool KavTaskBarAcceptsSize(const TKavTaskBarMetrics &metrics, QSize proposed);

// The caption shown on a button `buttonWidth` wide for the full caption:
// the full text when it fits, else its first characters and "...".
// `glyphWidth` is 0 without a glyph. `textWidth` measures a text in the
// button's font. `showHint` (may be null) says whether the full caption
// should show as a hint.
QString KavFitTaskButtonCaption(const QString &full, int buttonWidth, int glyphWidth,
                                const std::function<int(const QString &)> &textWidth,
                                bool *showHint = nullptr);

// The picture's options.
struct TKavTaskBarPictureOptions
{
    bool bevel = false;
    bool centered = true;
    bool ratio = true;
    bool maximize = true;
};

// Where the picture is drawn; empty unless a picture wider and higher than
// one pixel is set and the picture width is above 2.
QRect KavTaskBarPictureRect(const TKavTaskBarMetrics &metrics, QSize pictureSize,
                            const TKavTaskBarPictureOptions &options);

// The edges a press at `pos` (within 2 pixels of an edge of a bar of `size`)
// starts to drag, given the bar's alignment: only edges facing away from it.
int KavTaskBarDragEdges(TKavTaskBarAlign align, QSize size, QPoint pos);

class TKavMDITaskBar : public QWidget
{
    Q_OBJECT
public:
    explicit TKavMDITaskBar(QWidget *parent = nullptr);
    ~TKavMDITaskBar() override;

    // The MDI area whose sub-windows the bar shows (held weakly).
    void SetMdiArea(QMdiArea *area);
    QMdiArea *MdiArea() const { return m_area; }

    // --- properties ---------------------------------------------------------
    TKavTaskBarKind Kind() const { return m_metrics.kind; }
    void SetKind(TKavTaskBarKind kind);
    TKavTaskBarAlign Align() const { return m_align; }
    void SetAlign(TKavTaskBarAlign align);
    int MinButtonWidth() const { return m_metrics.minButtonWidth; }
    void SetMinButtonWidth(int width);
    int MaxButtonWidth() const { return m_metrics.maxButtonWidth; }
    void SetMaxButtonWidth(int width);
    bool Flat() const { return m_flat; }
    void SetFlat(bool on);
    bool ButtonTransparent() const { return m_transparent; }
    void SetButtonTransparent(bool on);
    bool HideMinimizedMDI() const { return m_hideMinimized; }
    void SetHideMinimizedMDI(bool on);
    bool SynchronizeCaption() const { return m_syncCaption; }
    void SetSynchronizeCaption(bool on);
    bool SynchronizeIcon() const { return m_syncIcon; }
    void SetSynchronizeIcon(bool on);
    QPixmap Bitmap() const { return m_bitmap; }
    void SetBitmap(const QPixmap &bitmap);
    QPixmap Picture() const { return m_picture; }
    void SetPicture(const QPixmap &picture);
    int PictureWidth() const { return m_metrics.pictureWidth; }
    void SetPictureWidth(int width);
    TKavPictureAlign PictureAlign() const { return m_metrics.pictureAlign; }
    void SetPictureAlign(TKavPictureAlign align);
    TKavTaskBarPictureOptions PictureOptions() const { return m_pictureOptions; }
    void SetPictureOptions(const TKavTaskBarPictureOptions &options);

    // --- state ----------------------------------------------------------------
    // The buttons, in the order they were added.
    QList<QToolButton *> Buttons() const;
    QToolButton *ButtonOf(QMdiSubWindow *window) const;
    QMdiSubWindow *WindowOf(QToolButton *button) const;
    int ActiveIndex() const { return m_activeIndex; }
    int FirstVisible() const { return m_layout.firstVisible; }
    const TKavTaskBarLayout &CurrentLayout() const { return m_layout; }
    QScrollBar *ScrollBar() const { return m_scrollBar; }
    // The full caption of a button (its window's title; the button may show
    // it shortened).
    QString FullCaption(QToolButton *button) const;
    // Lines of buttons the bar is high (horizontal kind).
    int LineCount() const { return m_lineCount; }

    // Compares the buttons with the area's sub-windows and lays out again
    // when they differ (the bar does this itself as windows come and go).
    void Synchronize();
    // Scrolls one page down or up.
    void ScrollPage(bool down);
    // What a click on the button does: brings its window to the front, or
    // minimises (restores) the active one.
    void ButtonClicked(QToolButton *button);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Entry;

    void scheduleSynchronize();
    void addButton(QMdiSubWindow *window);
    void removeEntry(int index);
    void updateActive();
    void fitCaption(int index);
    void takeIcon(int index);
    void relayout();
    void applyLayout();
    void fitSize();
    void applyFittedSize(QSize proposed);
    int entryIndex(const QMdiSubWindow *window) const;
    void hideMinimizedWindows();
    TKavTaskBarMetrics currentMetrics() const;

    QPointer<QMdiArea> m_area;
    // The area's viewport as it was when the area was set: compared in the
    // event filter without calling into an area that may be half destroyed.
    QPointer<QWidget> m_viewport;
    QList<Entry *> m_entries;
    QScrollBar *m_scrollBar;
    TKavTaskBarMetrics m_metrics;
    TKavTaskBarLayout m_layout;
    TKavTaskBarPictureOptions m_pictureOptions;
    TKavTaskBarAlign m_align = TKavTaskBarAlign::Bottom;
    QPixmap m_bitmap;
    QPixmap m_picture;
    QRect m_pictureRect;
    int m_buttonCounter = 0;
    int m_lineCount = 1;
    int m_activeIndex = -1;
    bool m_flat = false;
    bool m_transparent = false;
    bool m_hideMinimized = true;
    bool m_syncCaption = true;
    bool m_syncIcon = true;
    bool m_inLayout = false;
    bool m_syncScheduled = false;
    // A resize drag.
    int m_dragEdges = EdgeNone;
    QPoint m_dragStart;
    QSize m_dragStartSize;
};

} // namespace kav
