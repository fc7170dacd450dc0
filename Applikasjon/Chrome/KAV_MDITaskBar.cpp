/*
 * Keeps a row or column of checkable tool buttons in step with the sub-windows of a QMdiArea, one
 * button per window, laid out in pages with a scroll bar between them. The layout arithmetic is
 * free of widgets: TKavTaskBarMetrics describes size, counts and picture settings, and
 * KavTaskBarLayout, KavTaskBarFitSize and KavTaskBarPictureRect turn it into rectangles and
 * snapped sizes. The widget watches the area's viewport and each sub-window through event filters,
 * gathers changes into one queued Synchronize, and then relayout feeds currentMetrics into the
 * layout and applyLayout places buttons, scroll bar and picture. Dragging an edge that the align
 * setting allows resizes the bar, snapped by KavTaskBarFitSize.
 */
#include "Applikasjon/Chrome/KAV_MDITaskBar.h"

#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace kav {

namespace {

constexpr int kScroll = KavTaskBarScrollBarSize;
constexpr int kGlyph = 16;

// Rounds to the nearest integer, halves to the even neighbour.
int roundEven(double v)
{
    return int(std::nearbyint(v));
}

int ceilDiv(int a, int b)
{
    // Ceiling division for non-negative a, so ceilDiv(10, 4) is 3; a divisor of zero or less gives
    // 0 instead of dividing by zero.
    return b <= 0 ? 0 : (a + b - 1) / b;
}

int pictureRoom(const TKavTaskBarMetrics &m)
{
    // A picture takes its width plus a 2-pixel gap; with no picture it takes nothing.
    return m.hasPicture ? m.pictureWidth + 2 : 0;
}

// Lines, buttons per line, button width and the scroll bar, before placing.
TKavTaskBarLayout dimensions(const TKavTaskBarMetrics &m)
{
    TKavTaskBarLayout l;
    const int n = m.buttonCount;
    // Each row, or each slot in a vertical bar, is one button plus 2 pixels of spacing.
    const int row = m.buttonHeight + 2;
    if (m.kind == TKavTaskBarKind::Horizontal) {
        // A bar lower than one row still shows one line.
        l.lines = std::max(1, (m.height - 2) / row);
        l.availWidth = m.width - 2 - pictureRoom(m);
        // Worked example: height 48 and buttonHeight 20 give rows of 22 and 2 lines; width 400
        // with no picture leaves 398; 10 buttons then give 5 per line and a width of 398/5 - 2 =
        // 77.
        auto perLineAndWidth = [&](int &perLine, int &w) {
            perLine = std::max(1, ceilDiv(n, l.lines));
            w = l.availWidth / perLine - 2;
        };
        int w = 0;
        perLineAndWidth(l.perLine, w);
        // When buttons would come out narrower than the minimum, the scroll bar takes its room and
        // the count per line is worked out again on the smaller width.
        if (w < m.minButtonWidth) {
            l.scrollBarVisible = true;
            l.availWidth -= kScroll + 2;
            perLineAndWidth(l.perLine, w);
        }
        // The upper bound is never below the minimum, so clamp always gets a valid range even when
        // maxButtonWidth is set below minButtonWidth.
        l.buttonWidth =
            std::clamp(w, m.minButtonWidth, std::max(m.minButtonWidth, m.maxButtonWidth));
        // The count per line is taken again from the clamped width: in the example above with
        // minimum 60 and maximum 150, 77 stays, 398/79 gives 5, and 10 buttons need 2 lines.
        l.perLine = std::max(1, l.availWidth / (l.buttonWidth + 2));
        l.linesNeeded = ceilDiv(n, l.perLine);
        l.availHeight = m.height - 2;
    } else {
        l.lines = 1;
        // A vertical bar has one column; the picture takes room from its height, and buttons fill
        // the width less 4 pixels.
        l.availHeight = m.height - 2 - pictureRoom(m);
        l.buttonWidth = m.width - 4;
        l.perLine = std::max(1, l.availHeight / row);
        l.linesNeeded = ceilDiv(n, l.perLine);
        // The scroll bar appears only when the buttons do not all fit in the column; the count per
        // column is then worked out again on the height that is left.
        if (l.linesNeeded > 1) {
            l.scrollBarVisible = true;
            l.availHeight -= kScroll + 2;
            l.perLine = std::max(1, l.availHeight / row);
            l.linesNeeded = ceilDiv(n, l.perLine);
        }
        l.availWidth = m.width - 2;
    }
    return l;
}

} // namespace

TKavTaskBarLayout KavTaskBarLayoutFrom(const TKavTaskBarMetrics &m, int firstVisible)
{
    TKavTaskBarLayout l = dimensions(m);
    const int n = m.buttonCount;
    const int page = l.page();
    // firstVisible is clamped into the button range; with no buttons it becomes 0.
    l.firstVisible = std::clamp(firstVisible, 0, std::max(0, n - 1));
    const int before = ceilDiv(l.firstVisible, page);
    const int after = ceilDiv(n - l.firstVisible, page);
    // The scroll range counts pages before and after the first visible button, at least 1: 10
    // buttons, page 4 and first 6 give before 2, after 1, scrollMax 3 and scrollPosition 3.
    l.scrollMax = std::max(1, before + after);
    l.scrollPosition = std::clamp(before + 1, 1, l.scrollMax);
    l.scrollBarRect = l.scrollBarVisible ? KavTaskBarScrollBarRect(m) : QRect();

    // One rectangle per button; buttons outside the shown page keep a null rect, which applyLayout
    // takes as the sign to hide them.
    l.buttons.fill(QRect(), n);
    // A picture at the left or top pushes the buttons past it by its width plus 4 pixels.
    const int offset =
        m.hasPicture && m.pictureAlign == TKavPictureAlign::LeftTop ? m.pictureWidth + 4 : 0;
    int index = l.firstVisible;
    // Buttons are placed from firstVisible onward, line by line, stopping after the last line
    // shown or the last button.
    for (int line = 0; line < l.lines && index < n; ++line) {
        for (int pos = 0; pos < l.perLine && index < n; ++pos, ++index) {
            if (m.kind == TKavTaskBarKind::Horizontal)
                l.buttons[index] =
                    QRect((l.buttonWidth + 2) * pos + offset + 2, (m.buttonHeight + 2) * line + 2,
                          l.buttonWidth, m.buttonHeight);
            else
                l.buttons[index] = QRect(2, (m.buttonHeight + 2) * pos + offset + 2, l.buttonWidth,
                                         m.buttonHeight);
        }
    }
    return l;
}

TKavTaskBarLayout KavTaskBarLayout(const TKavTaskBarMetrics &m)
{
    // With the active button at index 9 and a page of 4, the first visible is 6, so 6 to 9 are
    // shown; with no active button (-1) the start is 0.
    const int page = dimensions(m).page();
    // The page shown ends at the active button.
    return KavTaskBarLayoutFrom(m, std::max(0, m.activeIndex + 1 - page));
}

int KavTaskBarScroll(int firstVisible, int page, int buttonCount, bool down)
{
    if (down) {
        // Paging down moves by a page but stops where the last page is full: 10 buttons, page 4,
        // from 4 it goes to 6 rather than 8, since 8 + 4 exceeds 10. Paging up never goes below 0.
        int next = firstVisible + page;
        if (next + page > buttonCount)
            next = buttonCount - page;
        // With fewer buttons than a page, buttonCount - page is negative, and the max turns it
        // into 0.
        return std::max(0, next);
    }
    return std::max(0, firstVisible - page);
}

QRect KavTaskBarScrollBarRect(const TKavTaskBarMetrics &m)
{
    // Only a picture at the right or bottom lies beyond the scroll bar and pushes it inward.
    const int picture =
        m.hasPicture && m.pictureAlign == TKavPictureAlign::RightBottom ? m.pictureWidth + 2 : 0;
    if (m.kind == TKavTaskBarKind::Horizontal)
        return QRect(m.width - kScroll - 2 - picture, 2, kScroll, m.height - 4);
    return QRect(2, m.height - kScroll - 2 - picture, m.width - 4, kScroll);
}

QSize KavTaskBarFitSize(const TKavTaskBarMetrics &m, QSize proposed)
{
    const int row = m.buttonHeight + 2;
    const int picture = pictureRoom(m);
    int w = proposed.width();
    int h = proposed.height();
    if (m.kind == TKavTaskBarKind::Horizontal) {
        // The height snaps to a whole number of rows plus a 2-pixel frame: a proposed 50 with rows
        // of 22 gives 48/22, rounded to 2 lines, and a height of 46.
        const int lines = std::max(1, roundEven(double(h - 2) / row));
        h = lines * row + 2;
        // The width must hold at least one minimum-width button, the scroll bar and the picture.
        w = std::max(w, m.minButtonWidth + 6 + kScroll + picture);
    } else {
        w = std::max(w, m.minButtonWidth + 4);
        // A vertical bar snaps its height to rows as well, but always keeps room for the scroll
        // bar and the picture.
        const int lines = std::max(1, roundEven(double(h - 4 - kScroll - picture) / row));
        h = lines * row + 4 + kScroll + picture;
    }
    return QSize(w, h);
}

bool KavTaskBarAcceptsSize(const TKavTaskBarMetrics &m, QSize proposed)
{
    // A size is accepted only when it is already snapped, that is when fitting it changes nothing.
    return proposed.width() >= 1 && proposed.height() >= 1 &&
           KavTaskBarFitSize(m, proposed) == proposed;
}

QString KavFitTaskButtonCaption(const QString &full, int buttonWidth, int glyphWidth,
                                const std::function<int(const QString &)> &textWidth,
                                bool *showHint)
{
    bool hint = false;
    QString caption = full;
    const int w = textWidth(full);
    // The room for text is the button width less 6 pixels of padding, and less the glyph plus 6
    // more when there is an icon.
    int room = buttonWidth - 6;
    if (glyphWidth > 0)
        room -= glyphWidth + 6;
    const QString dots = QStringLiteral("...");
    // Text of zero width needs no hint; when there is no room at all the full caption is kept but
    // the hint is set, so the tooltip carries it.
    if (w == 0) {
        hint = false;
    } else if (room <= 0) {
        hint = true;
    } else if (w > room) {
        hint = true;
        const int room2 = room - textWidth(dots);
        if (room2 > 0) {
            // A first guess from the average character width, then trimmed: 20 characters 200
            // pixels wide with 100 pixels left after the dots give round(20/2) + 1 = 11
            // characters, chopped until they fit.
            const int n = roundEven(full.size() / (double(w) / room2)) + 1;
            QString cut = full.left(n);
            while (!cut.isEmpty() && textWidth(cut) > room2)
                cut.chop(1);
            // At least one character always stays before the dots.
            if (cut.isEmpty())
                cut = full.left(1);
            caption = cut + dots;
        } else {
            caption = full.left(1) + dots;
        }
    }
    if (showHint)
        *showHint = hint;
    return caption;
}

QRect KavTaskBarPictureRect(const TKavTaskBarMetrics &m, QSize pictureSize,
                            const TKavTaskBarPictureOptions &o)
{
    // A picture of 1 pixel or less on a side, or a picture width of 2 or less, gives an empty
    // rect, and paintEvent then draws no picture.
    if (pictureSize.width() <= 1 || pictureSize.height() <= 1 || m.pictureWidth <= 2)
        return QRect();
    int left, top, right, bottom; // right and bottom exclusive
    const bool horizontal = m.kind == TKavTaskBarKind::Horizontal;
    if (m.pictureAlign == TKavPictureAlign::LeftTop) {
        left = 2;
        top = 2;
        right = horizontal ? 2 + m.pictureWidth : m.width - 3;
        bottom = horizontal ? m.height - 3 : 2 + m.pictureWidth;
    } else {
        right = m.width - 3;
        bottom = m.height - 3;
        left = horizontal ? right - (m.pictureWidth - 1) : 2;
        top = horizontal ? 2 : bottom - (m.pictureWidth - 1);
    }
    // The bevel takes 1 pixel on each side for the frame that paintEvent draws around the picture.
    if (o.bevel) {
        ++left;
        ++top;
        --right;
        --bottom;
    }
    QRect r(QPoint(left, top), QSize(right - left, bottom - top));
    if (!o.ratio || r.width() <= 0 || r.height() <= 0)
        return r;
    const int W = r.width();
    const int H = r.height();
    int pw = pictureSize.width();
    int ph = pictureSize.height();
    // The picture is scaled to the width when it is wider than the room, or when maximize asks to
    // grow a narrower one, then shrunk to the height if still too tall: room 40×30 with a picture
    // 80×40 gives 40×20 after the width step, and the height already fits.
    if (W < pw || (o.maximize && pw < W)) {
        ph = roundEven(double(ph) * W / pw);
        pw = W;
    }
    if (H < ph) {
        pw = roundEven(double(H) * pw / ph);
        ph = H;
    }
    int x = r.left();
    int y = r.top();
    // Centring splits the spare room evenly: 40×20 inside 40×30 moves down by 5.
    if (o.centered) {
        x += (W - pw) / 2;
        y += (H - ph) / 2;
    }
    return QRect(x, y, pw, ph);
}

int KavTaskBarDragEdges(TKavTaskBarAlign align, QSize size, QPoint pos)
{
    // Only the edge facing away from where the bar is docked may be dragged; a floating bar allows
    // all four edges and a client-filling one none.
    int allowed = EdgeNone;
    switch (align) {
    case TKavTaskBarAlign::Top: allowed = EdgeBottom; break;
    case TKavTaskBarAlign::Bottom: allowed = EdgeTop; break;
    case TKavTaskBarAlign::Left: allowed = EdgeRight; break;
    case TKavTaskBarAlign::Right: allowed = EdgeLeft; break;
    case TKavTaskBarAlign::None: allowed = EdgeLeft | EdgeTop | EdgeRight | EdgeBottom; break;
    case TKavTaskBarAlign::Client: allowed = EdgeNone; break;
    }
    int near = EdgeNone;
    // Each edge is a 2-pixel band just inside the widget; a point near a corner can match two
    // edges.
    if (pos.x() >= 0 && pos.x() < 2)
        near |= EdgeLeft;
    if (pos.y() >= 0 && pos.y() < 2)
        near |= EdgeTop;
    if (pos.x() < size.width() && pos.x() >= size.width() - 2)
        near |= EdgeRight;
    if (pos.y() < size.height() && pos.y() >= size.height() - 2)
        near |= EdgeBottom;
    return near & allowed;
}

// ---------------------------------------------------------------- the widget

struct TKavMDITaskBar::Entry
{
    // A QPointer, so a sub-window destroyed outside the bar reads as null instead of dangling.
    QPointer<QMdiSubWindow> window;
    QToolButton *button = nullptr;
    // Kept apart from the button text, which may be cut short with dots to fit.
    QString caption; // the window's full caption
};

TKavMDITaskBar::TKavMDITaskBar(QWidget *parent)
    : QWidget(parent), m_scrollBar(new QScrollBar(Qt::Vertical, this))
{
    setObjectName(QStringLiteral("KavMDITaskBar"));
    setMouseTracking(true);
    setAutoFillBackground(false);
    m_scrollBar->hide();
    // The range starts at 1 to match scrollPosition, which KavTaskBarLayoutFrom keeps at 1 or
    // more.
    m_scrollBar->setRange(1, 1);
    m_scrollBar->setValue(1);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    // Only arrow and page actions are turned into paging; other actions, such as dragging the
    // thumb, are ignored, since the layout moves in whole pages.
    connect(m_scrollBar, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderSingleStepAdd ||
            action == QAbstractSlider::SliderPageStepAdd)
            ScrollPage(true);
        else if (action == QAbstractSlider::SliderSingleStepSub ||
                 action == QAbstractSlider::SliderPageStepSub)
            ScrollPage(false);
    });
    // The starting size holds one minimum-width button, the scroll bar and the frame before
    // fitSize snaps it.
    resize(m_metrics.minButtonWidth + 6 + kScroll, m_metrics.buttonHeight + 4);
    fitSize();
}

TKavMDITaskBar::~TKavMDITaskBar()
{
    // Filters are removed from windows still alive, so none of them reports events to a bar that
    // is being destroyed.
    for (Entry *e : m_entries) {
        if (e->window)
            e->window->removeEventFilter(this);
        delete e;
    }
    m_entries.clear();
    if (m_viewport)
        m_viewport->removeEventFilter(this);
}

void TKavMDITaskBar::SetMdiArea(QMdiArea *area)
{
    if (m_area == area)
        return;
    // Drops every connection from the old area to this bar, subWindowActivated included.
    if (m_area)
        disconnect(m_area, nullptr, this, nullptr);
    if (m_viewport)
        m_viewport->removeEventFilter(this);
    m_area = area;
    m_viewport = area ? area->viewport() : nullptr;
    if (m_area) {
        connect(m_area, &QMdiArea::subWindowActivated, this, [this] { Synchronize(); });
        m_viewport->installEventFilter(this);
    }
    // Also runs when the area is null, which removes every button.
    Synchronize();
}

int TKavMDITaskBar::entryIndex(const QMdiSubWindow *window) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->window == window)
            return i;
    return -1;
}

QList<QToolButton *> TKavMDITaskBar::Buttons() const
{
    QList<QToolButton *> out;
    for (const Entry *e : m_entries)
        out.append(e->button);
    return out;
}

QToolButton *TKavMDITaskBar::ButtonOf(QMdiSubWindow *window) const
{
    const int i = entryIndex(window);
    return i < 0 ? nullptr : m_entries[i]->button;
}

QMdiSubWindow *TKavMDITaskBar::WindowOf(QToolButton *button) const
{
    for (const Entry *e : m_entries)
        if (e->button == button)
            return e->window;
    return nullptr;
}

QString TKavMDITaskBar::FullCaption(QToolButton *button) const
{
    for (const Entry *e : m_entries)
        if (e->button == button)
            return e->caption;
    return {};
}

void TKavMDITaskBar::scheduleSynchronize()
{
    // The flag lets many events in one pass queue a single Synchronize; it is cleared inside the
    // queued call, just before Synchronize runs.
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_syncScheduled = false;
            Synchronize();
        },
        Qt::QueuedConnection);
}

void TKavMDITaskBar::Synchronize()
{
    const QList<QMdiSubWindow *> windows =
        m_area ? m_area->subWindowList(QMdiArea::CreationOrder) : QList<QMdiSubWindow *>();
    bool changed = false;
    // New windows get buttons in creation order, appended after the existing ones.
    for (QMdiSubWindow *w : windows) {
        if (entryIndex(w) < 0) {
            addButton(w);
            changed = true;
        }
    }
    // Walks backwards so removing an entry does not shift indices still to be visited; drops
    // entries whose window is gone or no longer listed by the area.
    for (int i = m_entries.size() - 1; i >= 0; --i) {
        if (!m_entries[i]->window || !windows.contains(m_entries[i]->window.data())) {
            removeEntry(i);
            changed = true;
        }
    }
    updateActive();
    if (changed)
        relayout();
}

void TKavMDITaskBar::addButton(QMdiSubWindow *window)
{
    auto *e = new Entry;
    e->window = window;
    // The counter only grows, so button object names stay unique even after buttons are removed.
    ++m_buttonCounter;
    auto *b = new QToolButton(this);
    b->hide();
    b->setObjectName(objectName() + QStringLiteral("TaskButton%1").arg(m_buttonCounter));
    b->setCheckable(true);
    b->setAutoRaise(m_flat);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIconSize(QSize(kGlyph, kGlyph));
    b->setFocusPolicy(Qt::NoFocus);
    if (m_transparent)
        b->setStyleSheet(QStringLiteral("QToolButton { background: transparent; }"));
    // Provisional geometry until the next relayout; while buttonWidth is 0 or less, maxButtonWidth
    // is used instead.
    b->setGeometry(m_entries.size() * (m_layout.buttonWidth + 2) + 1, 1,
                   m_layout.buttonWidth > 0 ? m_layout.buttonWidth : m_metrics.maxButtonWidth,
                   m_metrics.buttonHeight);
    e->button = b;
    e->caption = window->windowTitle();
    m_entries.append(e);
    connect(b, &QToolButton::clicked, this, [this, b] { ButtonClicked(b); });
    // Queued rather than handled at once, so Synchronize runs after the destruction has finished.
    connect(window, &QObject::destroyed, this, [this] { scheduleSynchronize(); });
    window->installEventFilter(this);
    takeIcon(m_entries.size() - 1);
    fitCaption(m_entries.size() - 1);
    if (m_hideMinimized && window->isMinimized())
        window->hide();
}

void TKavMDITaskBar::removeEntry(int index)
{
    Entry *e = m_entries.takeAt(index);
    if (e->window) {
        e->window->removeEventFilter(this);
        disconnect(e->window, nullptr, this, nullptr);
    }
    delete e->button;
    delete e;
    // Keeps m_activeIndex on the same entry after removal; removing the active entry leaves none
    // active.
    if (m_activeIndex == index)
        m_activeIndex = -1;
    else if (m_activeIndex > index)
        --m_activeIndex;
}

void TKavMDITaskBar::updateActive()
{
    QMdiSubWindow *active = m_area ? m_area->activeSubWindow() : nullptr;
    const int i = active ? entryIndex(active) : -1;
    m_activeIndex = i;
    for (int k = 0; k < m_entries.size(); ++k) {
        QToolButton *b = m_entries[k]->button;
        const bool on = k == i;
        QFont f = b->font();
        // The active button is bold, and since bold text is wider its caption is fitted again
        // whenever the weight changes.
        const bool styleChanged = f.bold() != on;
        if (b->isChecked() != on)
            b->setChecked(on);
        if (styleChanged) {
            f.setBold(on);
            b->setFont(f);
            fitCaption(k);
        }
    }
}

void TKavMDITaskBar::fitCaption(int index)
{
    Entry *e = m_entries[index];
    QToolButton *b = e->button;
    const QFontMetrics fm(b->font());
    bool hint = false;
    // A button without an icon passes a glyph width of 0, so the text gets that room too.
    const QString text = KavFitTaskButtonCaption(
        e->caption, b->width(), b->icon().isNull() ? 0 : kGlyph,
        [&fm](const QString &s) { return fm.horizontalAdvance(s); }, &hint);
    b->setText(text);
    // The tooltip is set only when the caption was cut, and then shows the full caption.
    b->setToolTip(hint ? e->caption : QString());
}

void TKavMDITaskBar::takeIcon(int index)
{
    Entry *e = m_entries[index];
    QIcon icon = e->window ? e->window->windowIcon() : QIcon();
    // Fallbacks in turn: the window's own icon, the application's icon, then the style's standard
    // title-bar icon.
    if (icon.isNull())
        icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_TitleBarNormalButton);
    e->button->setIcon(icon);
}

TKavTaskBarMetrics TKavMDITaskBar::currentMetrics() const
{
    TKavTaskBarMetrics m = m_metrics;
    // Size, button count, active index and picture presence come from the live widget; m_metrics
    // supplies only the stored settings.
    m.width = width();
    m.height = height();
    m.buttonCount = int(m_entries.size());
    m.activeIndex = m_activeIndex;
    m.hasPicture = !m_picture.isNull();
    return m;
}

void TKavMDITaskBar::relayout()
{
    m_layout = KavTaskBarLayout(currentMetrics());
    applyLayout();
}

void TKavMDITaskBar::ScrollPage(bool down)
{
    const TKavTaskBarMetrics m = currentMetrics();
    // Nothing is redone when the scroll would leave the first visible button where it is, as when
    // paging up from 0.
    const int first = KavTaskBarScroll(m_layout.firstVisible, m_layout.page(), m.buttonCount, down);
    if (first == m_layout.firstVisible)
        return;
    m_layout = KavTaskBarLayoutFrom(m, first);
    applyLayout();
}

void TKavMDITaskBar::applyLayout()
{
    m_inLayout = true;
    for (int i = 0; i < m_entries.size(); ++i) {
        QToolButton *b = m_entries[i]->button;
        const QRect r = i < m_layout.buttons.size() ? m_layout.buttons[i] : QRect();
        if (r.isNull()) {
            b->hide();
            continue;
        }
        // Captions are fitted again only when the size changes, since the cut depends on the
        // width.
        const bool resized = b->size() != r.size();
        b->setGeometry(r);
        if (resized)
            fitCaption(i);
        b->show();
    }
    // The scroll bar runs across the flow of buttons: vertical in a horizontal bar, where pages
    // are lines, and horizontal in a vertical bar.
    m_scrollBar->setOrientation(m_metrics.kind == TKavTaskBarKind::Horizontal ? Qt::Vertical
                                                                              : Qt::Horizontal);
    m_scrollBar->setVisible(m_layout.scrollBarVisible);
    if (m_layout.scrollBarVisible) {
        m_scrollBar->setGeometry(m_layout.scrollBarRect);
        // Blocking keeps setRange and setValue from emitting signals while the layout sets them.
        const QSignalBlocker block(m_scrollBar);
        m_scrollBar->setRange(1, m_layout.scrollMax);
        m_scrollBar->setValue(m_layout.scrollPosition);
    }
    // The picture rect is worked out again from the current metrics, so it follows every change of
    // size or layout.
    m_pictureRect = KavTaskBarPictureRect(currentMetrics(), m_picture.size(), m_pictureOptions);
    m_inLayout = false;
    update();
}

void TKavMDITaskBar::fitSize()
{
    applyFittedSize(size());
}

void TKavMDITaskBar::applyFittedSize(QSize proposed)
{
    TKavTaskBarMetrics m = currentMetrics();
    const QSize fitted = KavTaskBarFitSize(m, proposed);
    if (m_metrics.kind == TKavTaskBarKind::Horizontal) {
        // The line count is kept for sizeHint; a horizontal bar fixes its height to whole rows and
        // leaves the width free, while a vertical bar fixes its width.
        m_lineCount = std::max(1, (fitted.height() - 2) / (m.buttonHeight + 2));
        setMinimumWidth(m.minButtonWidth + 6 + kScroll + (m.hasPicture ? m.pictureWidth + 2 : 0));
        setMaximumWidth(QWIDGETSIZE_MAX);
        setFixedHeight(fitted.height());
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setFixedWidth(std::max(fitted.width(), m.minButtonWidth + 4));
    }
    updateGeometry();
}

QSize TKavMDITaskBar::sizeHint() const
{
    const TKavTaskBarMetrics m = currentMetrics();
    if (m.kind == TKavTaskBarKind::Horizontal)
        return KavTaskBarFitSize(m, QSize(400, m_lineCount * (m.buttonHeight + 2) + 2));
    // A vertical bar hints one maximum-width button across and 200 pixels down, snapped.
    return KavTaskBarFitSize(m, QSize(m.maxButtonWidth + 4, 200));
}

QSize TKavMDITaskBar::minimumSizeHint() const
{
    const TKavTaskBarMetrics m = currentMetrics();
    // Snapping a zero size gives the smallest size that holds one line and one minimum-width
    // button.
    return KavTaskBarFitSize(m, QSize(0, 0));
}

void TKavMDITaskBar::hideMinimizedWindows()
{
    for (const Entry *e : m_entries) {
        QMdiSubWindow *w = e->window;
        if (!w || !w->isMinimized())
            continue;
        if (m_hideMinimized) {
            w->hide();
        } else {
            // Minimized windows are shown again without taking focus from the active one; the
            // attribute is cleared afterwards so later shows activate as usual.
            w->setAttribute(Qt::WA_ShowWithoutActivating);
            w->show();
            w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
    }
}

bool TKavMDITaskBar::eventFilter(QObject *watched, QEvent *event)
{
    // Events come while the area is being destroyed (its viewport and
    // sub-windows go last): nothing here may call into the area.
    if (m_viewport && watched == m_viewport) {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
            scheduleSynchronize();
        return false;
    }
    auto *window = qobject_cast<QMdiSubWindow *>(watched);
    const int i = window ? entryIndex(window) : -1;
    if (i < 0)
        return false;
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        if (m_syncCaption && m_entries[i]->caption != window->windowTitle()) {
            m_entries[i]->caption = window->windowTitle();
            fitCaption(i);
        }
        break;
    case QEvent::WindowIconChange:
        if (m_syncIcon)
            takeIcon(i);
        break;
    case QEvent::WindowStateChange:
        if (m_hideMinimized) {
            // A QPointer, because the window may be gone by the time the queued call runs.
            QPointer<QMdiSubWindow> w(window);
            // After the state change is done: hiding from inside it would
            // fight the area's own handling of the minimise.
            QMetaObject::invokeMethod(
                this,
                [this, w] {
                    if (!w)
                        return;
                    if (w->isMinimized())
                        w->hide();
                    else if (w->isHidden())
                        w->show();
                    updateActive();
                },
                Qt::QueuedConnection);
        }
        break;
    case QEvent::Close:
    case QEvent::Hide:
    // Closing, hiding or showing may change which windows the area lists, so a synchronize is
    // queued.
    case QEvent::Show: scheduleSynchronize(); break;
    default: break;
    }
    // Events are always passed on; the filter only watches.
    return false;
}

void TKavMDITaskBar::ButtonClicked(QToolButton *button)
{
    int i = -1;
    for (int k = 0; k < m_entries.size(); ++k)
        if (m_entries[k]->button == button)
            i = k;
    QMdiSubWindow *w = i < 0 ? nullptr : m_entries[i]->window.data();
    if (!w || !m_area) {
        updateActive();
        return;
    }
    // Clicking the button of the window that is already active toggles it between minimized and
    // normal.
    if (i == m_activeIndex && m_area->activeSubWindow() == w) {
        if (w->isMinimized())
            w->showNormal();
        else
            w->showMinimized();
    } else {
        // Any other button restores, shows, raises and activates its window.
        if (w->isMinimized())
            w->showNormal();
        w->show();
        w->raise();
        m_area->setActiveSubWindow(w);
        m_activeIndex = i;
    }
    updateActive();
}

void TKavMDITaskBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TKavMDITaskBar::paintEvent(QPaintEvent *)
{
    // Painting is skipped while applyLayout moves buttons; the update() at its end repaints
    // afterwards.
    if (m_inLayout)
        return;
    QPainter p(this);
    // The background is the palette's button brush, with the optional bitmap tiled over it.
    p.fillRect(rect(), palette().button());
    if (!m_bitmap.isNull())
        p.drawTiledPixmap(rect(), m_bitmap);
    if (m_metrics.pictureWidth > 0 && !m_picture.isNull() && !m_pictureRect.isEmpty()) {
        p.drawPixmap(m_pictureRect, m_picture);
        if (m_pictureOptions.bevel) {
            // The bevel is drawn in the 1-pixel margin that KavTaskBarPictureRect left: dark at
            // top and left, light at bottom and right, so the picture looks sunken.
            const QRect r = m_pictureRect.adjusted(-1, -1, 0, 0);
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(palette().color(QPalette::Light));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
    }
}

namespace {

Qt::CursorShape cursorFor(int edges)
{
    // One direction gives a horizontal or vertical arrow; a corner gives the diagonal matching
    // top-left with bottom-right, or the other pair.
    const bool h = edges & (EdgeLeft | EdgeRight);
    const bool v = edges & (EdgeTop | EdgeBottom);
    if (h && v)
        return ((edges & EdgeLeft) && (edges & EdgeTop)) ||
                       ((edges & EdgeRight) && (edges & EdgeBottom))
                   ? Qt::SizeFDiagCursor
                   : Qt::SizeBDiagCursor;
    return h ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

void TKavMDITaskBar::mousePressEvent(QMouseEvent *event)
{
    // A drag starts only when the left button alone is pressed inside an allowed edge band; the
    // start point and size are kept for the moves that follow.
    if (event->buttons() == Qt::LeftButton) {
        const int edges = KavTaskBarDragEdges(m_align, size(), event->position().toPoint());
        if (edges != EdgeNone) {
            m_dragEdges = edges;
            m_dragStart = event->globalPosition().toPoint();
            m_dragStartSize = size();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void TKavMDITaskBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragEdges != EdgeNone) {
        const QPoint d = event->globalPosition().toPoint() - m_dragStart;
        // The proposed size is the start size plus the mouse travel, with the top and left edges
        // growing as the mouse moves up or left; applyFittedSize then snaps it.
        QSize proposed = m_dragStartSize;
        if (m_dragEdges & EdgeBottom)
            proposed.rheight() += d.y();
        if (m_dragEdges & EdgeTop)
            proposed.rheight() -= d.y();
        if (m_dragEdges & EdgeRight)
            proposed.rwidth() += d.x();
        if (m_dragEdges & EdgeLeft)
            proposed.rwidth() -= d.x();
        applyFittedSize(proposed);
        event->accept();
        return;
    }
    // When no drag is under way, the resize cursor shows over allowed edges only.
    const int edges = KavTaskBarDragEdges(m_align, size(), event->position().toPoint());
    if (edges != EdgeNone)
        setCursor(cursorFor(edges));
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void TKavMDITaskBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragEdges != EdgeNone) {
        m_dragEdges = EdgeNone;
        unsetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TKavMDITaskBar::leaveEvent(QEvent *event)
{
    // During a drag the resize cursor stays even when the mouse leaves the widget.
    if (m_dragEdges == EdgeNone)
        unsetCursor();
    QWidget::leaveEvent(event);
}

// ---------------------------------------------------------------- properties

void TKavMDITaskBar::SetKind(TKavTaskBarKind kind)
{
    if (m_metrics.kind == kind)
        return;
    m_metrics.kind = kind;
    // Constraints are cleared on the axis that becomes free; fitSize then fixes the other axis.
    if (kind == TKavTaskBarKind::Horizontal) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    fitSize();
    relayout();
}

void TKavMDITaskBar::SetAlign(TKavTaskBarAlign align)
{
    // Only stored; it decides which edges the next press may drag.
    m_align = align;
}

void TKavMDITaskBar::SetMinButtonWidth(int width)
{
    // A width above the maximum is ignored, so the minimum never exceeds the maximum.
    if (width == m_metrics.minButtonWidth || width > m_metrics.maxButtonWidth)
        return;
    m_metrics.minButtonWidth = width;
    fitSize();
    relayout();
}

void TKavMDITaskBar::SetMaxButtonWidth(int width)
{
    // A maximum at or below the minimum is ignored.
    if (width == m_metrics.maxButtonWidth || width <= m_metrics.minButtonWidth)
        return;
    m_metrics.maxButtonWidth = width;
    relayout();
}

void TKavMDITaskBar::SetFlat(bool on)
{
    m_flat = on;
    for (Entry *e : m_entries)
        e->button->setAutoRaise(on);
}

void TKavMDITaskBar::SetButtonTransparent(bool on)
{
    m_transparent = on;
    for (Entry *e : m_entries)
        e->button->setStyleSheet(on ? QStringLiteral("QToolButton { background: transparent; }")
                                    : QString());
}

void TKavMDITaskBar::SetHideMinimizedMDI(bool on)
{
    m_hideMinimized = on;
    // Applied at once to windows that are already minimized.
    hideMinimizedWindows();
}

void TKavMDITaskBar::SetSynchronizeCaption(bool on)
{
    m_syncCaption = on;
    if (!on)
        return;
    // Turning it on pulls every caption from its window at once; turning it off keeps the current
    // captions.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i]->window)
            m_entries[i]->caption = m_entries[i]->window->windowTitle();
        fitCaption(i);
    }
}

void TKavMDITaskBar::SetSynchronizeIcon(bool on)
{
    m_syncIcon = on;
    if (!on)
        return;
    for (int i = 0; i < m_entries.size(); ++i)
        takeIcon(i);
}

void TKavMDITaskBar::SetBitmap(const QPixmap &bitmap)
{
    m_bitmap = bitmap;
    update();
}

void TKavMDITaskBar::SetPicture(const QPixmap &picture)
{
    m_picture = picture;
    fitSize();
    relayout();
}

void TKavMDITaskBar::SetPictureWidth(int width)
{
    m_metrics.pictureWidth = width;
    fitSize();
    relayout();
}

void TKavMDITaskBar::SetPictureAlign(TKavPictureAlign align)
{
    m_metrics.pictureAlign = align;
    relayout();
}

void TKavMDITaskBar::SetPictureOptions(const TKavTaskBarPictureOptions &options)
{
    m_pictureOptions = options;
    // The options change only the picture's rect, so no relayout is needed.
    m_pictureRect = KavTaskBarPictureRect(currentMetrics(), m_picture.size(), m_pictureOptions);
    update();
}

} // namespace kav
