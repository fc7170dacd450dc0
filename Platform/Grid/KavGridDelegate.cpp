/*
 * Paints and edits a KavGrid's cells. Plain text cells are drawn from cached shaped glyph runs,
 * and picture cells from a thumbnail cache that is filled either synchronously or by an
 * asynchronous loader. Button cells get a small push button at their right edge. Thumbnails are
 * keyed by data-set row and column, and a generation counter lets forgetPictures discard answers
 * from loads started before it. Pick-list columns are edited through a combo box; other edits may
 * pass through the column's validate hook, which can veto, change or itself store the value, and
 * anything not handled falls back to QStyledItemDelegate.
 */
#include "Platform/Grid/KavGridDelegate.h"

#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/Grid/KavGridModel.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QComboBox>
#include <QGlyphRun>
#include <QHelpEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <memory>

namespace kav {

// Draws a white square with a grey border and a red cross, centred in the cell, at most 16 pixels
// wide and 1 pixel inside each edge; a cell leaving less than 6 pixels gets nothing. Example: a
// 40x20 cell gives side min(16, 38, 18) = 16.
void KavPaintUnshownPicture(QPainter *painter, const QRect &cell)
{
    const int side = std::min({16, cell.width() - 2, cell.height() - 2});
    if (side < 6)
        return;
    const QRect mark(cell.x() + (cell.width() - side) / 2, cell.y() + (cell.height() - side) / 2,
                     side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(mark, Qt::white);
    painter->setPen(QColor(0x80, 0x80, 0x80));
    painter->drawRect(mark.adjusted(0, 0, -1, -1));
    painter->setPen(QPen(QColor(0xd0, 0, 0), 2));
    const QRect cross = mark.adjusted(3, 3, -4, -4);
    painter->drawLine(cross.topLeft(), cross.bottomRight());
    painter->drawLine(cross.topRight(), cross.bottomLeft());
    painter->restore();
}

QString KavUnshownPictureText(const QString &reason)
{
    // An empty reason gives the sentence alone; otherwise the reason follows after a colon.
    return reason.isEmpty() ? QStringLiteral("Bildet kan ikke vises.")
                            : QStringLiteral("Bildet kan ikke vises: %1").arg(reason);
}

KavGridDelegate::KavGridDelegate(KavGrid *grid) : QStyledItemDelegate(grid), m_grid(grid)
{
    // Each thumbnail costs 1, so at most 256 are kept; shaped texts cost about their bytes,
    // bounded by kShapedTextBytes.
    m_thumbnails.setMaxCost(256);
    m_shaped.setMaxCost(kShapedTextBytes);
}

void KavGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const KavGridColumn *col = m_grid->column(index.column());
    // Plain text kinds are drawn by paintPlainText when it can; when it declines, the style's full
    // drawing is used.
    if (col && paintPlainText(painter, option, index, *col))
        return;
    QStyledItemDelegate::paint(painter, option, index);
    // Pictures and buttons are drawn over the standard cell only for rows backed by a data-set
    // row; a negative row gets only the standard cell.
    if (!col || m_grid->dataSetRowOf(index) < 0)
        return;
    if (col->kind() == KavGridColumnKind::Picture)
        paintPicture(painter, option, index, col);
    else if (col->kind() == KavGridColumnKind::Button)
        paintButton(painter, option);
}

QSize KavGridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Rows are at least kPictureSize tall whenever any visible column shows pictures, so
    // thumbnails have room.
    s.setHeight(std::max(s.height(), minimumRowHeight()));
    return s;
}

int KavGridDelegate::minimumRowHeight() const
{
    for (int c = 0; c < m_grid->columnCount(); ++c)
        if (m_grid->column(c)->kind() == KavGridColumnKind::Picture && m_grid->column(c)->visible())
            return kPictureSize;
    return 0;
}

bool KavGridDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                  const QStyleOptionViewItem &option, const QModelIndex &index)
{
    KavGridColumn *col = m_grid->column(index.column());
    const int row = m_grid->dataSetRowOf(index);
    // A release inside the button area of a button cell emits buttonClicked with the data-set row
    // and consumes the event; clicks elsewhere in the cell go to the base class.
    if (col && row >= 0 && col->kind() == KavGridColumnKind::Button &&
        event->type() == QEvent::MouseButtonRelease) {
        const auto *me = static_cast<QMouseEvent *>(event);
        if (buttonRect(option.rect).contains(me->position().toPoint())) {
            emit m_grid->buttonClicked(row, col);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *KavGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    // Pick-list columns get a combo box filled from the lookup data set: item text from the result
    // field, item data from the key field.
    const DataSetField *lookup = m_grid->m_model->pickListField(index.column());
    if (!lookup)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("KavGridPickList"));
    DataSet *list = lookup->lookupDataSet();
    if (list->isActive()) {
        // The whole lookup list is fetched first, so the box offers every row and not just those
        // read so far.
        if (list->canFetchMore())
            list->fetchAll();
        const DataSetField *key = list->findField(lookup->lookupDataSetKeyFields().trimmed());
        const DataSetField *text = list->findField(lookup->lookupResultField());
        // If the key or result field is missing, the box stays empty.
        for (int row = 0; key && text && row < list->rowCount(); ++row)
            box->addItem(list->valueAt(row, text->index()).toString(),
                         list->valueAt(row, key->index()));
    }
    // An item picked is stored at once, as a pick list does.
    auto *self = const_cast<KavGridDelegate *>(this);
    // Picking an item commits and closes the editor at once, instead of waiting for the edit to
    // end otherwise.
    connect(box, &QComboBox::activated, self, [self, box] {
        emit self->commitData(box);
        emit self->closeEditor(box);
    });
    return box;
}

void KavGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const DataSetField *lookup = m_grid->m_model->pickListField(index.column());
    auto *box = qobject_cast<QComboBox *>(editor);
    if (!lookup || !box) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const DataSet *ds = lookup->dataSet();
    // The current key is read from the grid's own data set through the lookup's key field, and the
    // item whose data matches it as a string is selected; no match or a null value leaves the box
    // with no current item (-1).
    const DataSetField *key = ds->findField(lookup->lookupKeyFields().trimmed());
    const int row = m_grid->dataSetRowOf(index);
    const QVariant current = key && row >= 0 ? ds->valueAt(row, key->index()) : QVariant();
    int at = -1;
    for (int i = 0; !current.isNull() && i < box->count() && at < 0; ++i)
        if (box->itemData(i).toString() == current.toString())
            at = i;
    box->setCurrentIndex(at);
}

void KavGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    // A pick-list edit stores the chosen item's key, and nothing when no item is chosen.
    if (m_grid->m_model->pickListField(index.column())) {
        auto *box = qobject_cast<QComboBox *>(editor);
        if (box && box->currentIndex() >= 0)
            model->setData(index, box->currentData(), Qt::EditRole);
        return;
    }
    KavGridColumn *col = m_grid->column(index.column());
    // Without a validate hook, the editor's value is stored as the base class does.
    if (!col || !col->onValidate()) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // m_validating is set by Running below for the hook's whole run, so this catches a commit
    // reached again from within the hook.
    if (col->validating())
        return; // the hook that runs decides what is stored
    // The value is read through the editor's user property.
    const QByteArray property = editor->metaObject()->userProperty().name();
    KavGridValidateEvent event;
    event.dataSetRow = m_grid->dataSetRowOf(index);
    event.column = col;
    event.value = editor->property(property.constData());
    const QVariant old = index.data(Qt::EditRole);
    // Unchanged text and nullness means no hook call and no store, e.g. when an editor is left at
    // its old value.
    if (event.value.toString() == old.toString() && event.value.isNull() == old.isNull())
        return; // nothing typed
    // The hook may destroy the grid or the editor; these guarded pointers tell afterwards whether
    // they still exist.
    QPointer<KavGrid> grid(m_grid);
    QPointer<QWidget> watched(editor);
    auto *self = const_cast<KavGridDelegate *>(this);
    // The delegate's event filter is off while the hook runs, so events the hook causes on the
    // editor are not handled by it meanwhile; it is put back only if the editor survives.
    editor->removeEventFilter(self);
    struct Running
    {
        KavGridColumn *col;
        // Running clears m_validating in its destructor, so the flag is cleared also when the hook
        // throws.
        explicit Running(KavGridColumn *c) : col(c) { col->m_validating = true; }
        ~Running() { col->m_validating = false; }
    };
    try {
        Running running(col);
        // The hook is copied before the call so it stays alive even if it replaces the column's
        // hook.
        KavGridValidateHook hook = col->onValidate(); // the hook may replace itself
        hook(event);
    } catch (const EKavAbort &) {
        event.accept = false; // the user cancelled: nothing stored, nothing said
    } catch (const std::exception &e) {
        event.accept = false;
        if (grid)
            emit grid->errorOccurred(KavErrorText(e));
    }
    if (watched)
        watched->installEventFilter(self);
    // The value is stored only if the grid still exists and the hook accepted it without storing
    // it itself; the hook may have changed event.value.
    if (!grid || !event.accept || event.handled)
        return;
    model->setData(index, event.value, Qt::EditRole);
}

void KavGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    const KavGridColumn *col = m_grid->column(index.column());
    // The editor is narrowed by the button's width so it does not cover the button area.
    if (col && col->kind() == KavGridColumnKind::Button)
        editor->setGeometry(editor->geometry().adjusted(0, 0, -buttonRect(option.rect).width(), 0));
}

QRect KavGridDelegate::buttonRect(const QRect &cell)
{
    // The button is up to 18 pixels wide, flush with the cell's right edge and full height; e.g. a
    // cell spanning x 100..199 gives x 182..199.
    const int w = std::min(18, cell.width());
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

bool KavGridDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A picture that cannot be shown says why.
    const KavGridColumn *col = m_grid->column(index.column());
    if (event && event->type() == QEvent::ToolTip && col &&
        col->kind() == KavGridColumnKind::Picture && m_grid->dataSetRowOf(index) >= 0) {
        // Only a thumbnail already made and carrying an error text gives this tooltip; otherwise
        // the base class handles the event.
        if (const Thumbnail *thumb = m_thumbnails.object(keyOf(index));
            thumb && !thumb->error.isEmpty()) {
            QToolTip::showText(event->globalPos(), KavUnshownPictureText(thumb->error),
                               view->viewport(), option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void KavGridDelegate::forgetTexts()
{
    m_shaped.clear();
}

void KavGridDelegate::forgetPictures()
{
    m_thumbnails.clear();
    m_pending.clear();
    // Bumping the generation makes delivered() drop answers to loads started before, even if the
    // same cell has been asked for again since.
    ++m_generation;
}

void KavGridDelegate::forgetPictures(int row)
{
    // Pending requests and thumbnails of the given data-set row are dropped; an answer still
    // coming for it then finds no pending entry and is ignored.
    for (const quint64 key : m_pending.keys())
        if (int(key >> 20) == row)
            m_pending.remove(key);
    for (const quint64 key : m_thumbnails.keys())
        if (int(key >> 20) == row)
            m_thumbnails.remove(key);
}

quint64 KavGridDelegate::keyOf(const QModelIndex &index) const
{
    // The key holds the data-set row from bit 20 up and the column in the low 20 bits. Example:
    // row 3, column 5 gives 3·2^20 + 5 = 3145733; key >> 20 gives the row back and key & 0xFFFFF
    // gives the column.
    return (quint64(quint32(m_grid->dataSetRowOf(index))) << 20) | quint64(index.column());
}

void KavGridDelegate::paintPicture(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index, const KavGridColumn *col) const
{
    const KavGridAsyncPictureLoaderPtr &async = col->asyncPictureLoader();
    if (!col->pictureLoader() && !async)
        return;
    const quint64 key = keyOf(index);
    // Thumbnails fit in the cell less one pixel on each side; a thumbnail made for another size is
    // made again.
    const QSize box = option.rect.size() - QSize(2, 2);
    Thumbnail *thumb = m_thumbnails.object(key);
    // With an async loader, a missing or wrongly sized thumbnail is asked for; an old thumbnail of
    // another size still shows until the new one comes, and only a missing one shows the
    // placeholder.
    if ((!thumb || thumb->box != box) && async) {
        // The placeholder shows meanwhile.
        askPicture(index, option.rect, col);
        if (!thumb) {
            paintPlaceholder(painter, option.rect);
            return;
        }
    } else if (!thumb || thumb->box != box) {
        auto made = std::make_unique<Thumbnail>();
        made->box = box;
        if (!box.isEmpty()) {
            QImage image;
            try {
                // Decoded at the size shown: a picture too large to
                // decode whole still shows.
                image = col->pictureLoader()(index.siblingAtColumn(index.column()), box);
            } catch (const std::exception &e) {
                // A loader failure keeps the error text; the thumbnail is still cached, so the
                // load is not retried on each paint and helpEvent can show the reason.
                made->error = KavErrorText(e);
            }
            made->image = fitted(image, box);
        }
        thumb = made.get();
        m_thumbnails.insert(key, made.release(), 1);
    }
    const QRect r = option.rect;
    // The image is centred in the cell. An empty image with an error draws the unshown mark, and
    // an empty image without an error draws nothing.
    if (!thumb->image.isNull())
        painter->drawImage(QPoint(r.x() + (r.width() - thumb->image.width()) / 2,
                                  r.y() + (r.height() - thumb->image.height()) / 2),
                           thumb->image);
    else if (!thumb->error.isEmpty())
        KavPaintUnshownPicture(painter, r);
}

void KavGridDelegate::askPicture(const QModelIndex &index, const QRect &cell,
                                 const KavGridColumn *col) const
{
    const KavGridAsyncPictureLoaderPtr &async = col->asyncPictureLoader();
    const QSize box = cell.size() - QSize(2, 2);
    // Empty boxes are never asked for.
    if (!async || box.isEmpty())
        return;
    const quint64 key = keyOf(index);
    if (const Thumbnail *thumb = m_thumbnails.object(key); thumb && thumb->box == box)
        return;
    // Asked once per cell and size.
    if (m_pending.value(key) == box)
        return;
    m_pending.insert(key, box);
    QPointer<KavGrid> grid(m_grid);
    const quint64 generation = m_generation;
    // The callback holds only a guarded grid pointer, the key, the size and the generation, and it
    // finds the delegate again through the view, so it does nothing once the grid is gone.
    async->load(m_grid, index.data(Qt::EditRole), box,
                [grid, key, box, generation](const QImage &image, const QString &error) {
                    if (!grid)
                        return;
                    auto *d = static_cast<KavGridDelegate *>(grid->view()->itemDelegate());
                    if (d)
                        d->delivered(key, box, generation, image, error);
                });
}

QImage KavGridDelegate::fitted(const QImage &image, const QSize &box)
{
    if (image.isNull())
        return image;
    // Scaled down or up to fit the box, keeping its aspect ratio; e.g. 400x200 into 100x100 gives
    // 100x50. An image already that size is returned as is.
    const QSize fit = image.size().scaled(box, Qt::KeepAspectRatio);
    return fit == image.size() ? image
                               : image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void KavGridDelegate::paintPlaceholder(QPainter *painter, const QRect &cell)
{
    // A light grey square, 4 pixels less than the cell's smaller side capped at 24, so at most 20,
    // centred in the cell.
    const int side = std::min({cell.width(), cell.height(), 24}) - 4;
    if (side <= 0)
        return;
    const QRect r(cell.center().x() - side / 2, cell.center().y() - side / 2, side, side);
    painter->save();
    painter->setPen(QColor(200, 200, 200));
    painter->setBrush(QColor(240, 240, 240));
    painter->drawRect(r);
    painter->restore();
}

void KavGridDelegate::delivered(quint64 key, QSize box, quint64 generation, const QImage &image,
                                const QString &error)
{
    // Answers from an older generation, for a cell no longer pending, or for a size other than the
    // one now pending are dropped, so only the latest request per cell takes effect.
    if (generation != m_generation || !m_pending.contains(key) || m_pending.value(key) != box)
        return;
    m_pending.remove(key);
    auto made = std::make_unique<Thumbnail>();
    made->box = box;
    made->error = error;
    made->image = fitted(image, box);
    m_thumbnails.insert(key, made.release(), 1);
    // Only the cell it came for is painted again, where it is shown now: a
    // page of pictures coming one by one would otherwise paint every row as
    // often.
    const QModelIndex row = m_grid->indexOfDataSetRow(int(key >> 20));
    // The data-set row may no longer be shown; then nothing is repainted.
    if (row.isValid())
        m_grid->view()->viewport()->update(
            m_grid->view()->visualRect(row.siblingAtColumn(int(key & 0xFFFFF))));
}

void KavGridDelegate::paintButton(QPainter *painter, const QStyleOptionViewItem &option) const
{
    QStyleOptionButton button;
    button.rect = buttonRect(option.rect);
    button.text = QStringLiteral("…");
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
}

const KavGridDelegate::ShapedText &KavGridDelegate::shapedText(const QStyleOptionViewItem &opt,
                                                               int width,
                                                               Qt::Alignment alignment) const
{
    // A font change clears the whole shaped-text cache, since glyphs belong to one font; the key
    // therefore need not include the font.
    if (opt.font != m_shapedFont) {
        m_shaped.clear();
        m_shapedFont = opt.font;
    }
    QString key = opt.text;
    // The key is the text followed by one character for the width (clamped to 0..65535) and one
    // for the alignment, with a right-to-left flag in bit 15, so the same text at another width or
    // direction is shaped anew.
    key += QChar(char16_t(std::clamp(width, 0, 0xFFFF)));
    key += QChar(char16_t(int(alignment) | (opt.direction == Qt::RightToLeft ? 0x8000 : 0)));
    if (const ShapedText *known = m_shaped.object(key))
        return *known;
    QTextOption textOption(alignment);
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    auto made = std::make_unique<ShapedText>();
    // Laid out as the style's item drawing lays it out; false when the text
    // must fit and does not.
    const auto layOut = [&](const QString &text, bool mustFit) {
        QTextLayout layout(text, opt.font);
        layout.setTextOption(textOption);
        layout.setCacheEnabled(true); // the glyphs laid out are the glyphs kept
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        // A line wider than the width, or one that did not take the whole text, means the text
        // does not fit; it is then elided and laid out again without the check.
        if (mustFit && (line.naturalTextWidth() > width || line.textLength() != text.size()))
            return false;
        made->height = int(line.height());
        made->runs = line.glyphRuns();
        return true;
    };
    if (!layOut(opt.text, true))
        layOut(opt.fontMetrics.elidedText(opt.text, opt.textElideMode, width), false);
    // Its cost is about the bytes it holds: the key, and per glyph an index
    // and a position.
    qsizetype bytes = 2 * key.size() + qsizetype(sizeof(ShapedText));
    for (const QGlyphRun &run : made->runs)
        bytes += 96 + run.glyphIndexes().size() * qsizetype(sizeof(quint32) + sizeof(QPointF));
    const ShapedText *kept = made.get();
    // A text costing more than the cache can hold lives only in m_unkept until the next such text
    // replaces it, so the returned reference stays valid while it is drawn.
    if (bytes > m_shaped.maxCost()) {
        m_unkept = std::move(made); // too long to keep: drawn and dropped
        return *kept;
    }
    // The returned reference points into the cache; paintPlainText draws from it at once.
    m_shaped.insert(key, made.release(), bytes);
    return *kept;
}

bool KavGridDelegate::paintPlainText(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index, const KavGridColumn &col) const
{
    switch (col.kind()) {
    case KavGridColumnKind::Text:
    case KavGridColumnKind::Memo:
    case KavGridColumnKind::Date:
    case KavGridColumnKind::Blob:
    case KavGridColumnKind::Lookup: break;
    default: return false;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Check boxes, icons, wrapping, multi-line text and style sheets are left to the style's full
    // drawing, which this path does not reproduce.
    if ((opt.features & (QStyleOptionViewItem::HasCheckIndicator |
                         QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::WrapText)) ||
        opt.text.contains(QLatin1Char('\n')) || style->inherits("QStyleSheetStyle"))
        return false;
    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    if (!opt.text.isEmpty()) {
        // Text is inset on both sides by the focus frame margin plus one pixel.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        // The pen colour follows the cell state: the disabled, active or inactive colour group,
        // with highlighted text when selected.
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active)
                                               ? QPalette::Normal
                                               : QPalette::Inactive;
        painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected)
                                                     ? QPalette::HighlightedText
                                                     : QPalette::Text));
        const Qt::Alignment alignment =
            QStyle::visualAlignment(opt.direction, opt.displayAlignment);
        const ShapedText &shaped = shapedText(opt, textRect.width(), alignment);
        int y = textRect.y();
        // Vertical placement uses the shaped line's height; top alignment keeps the rectangle's
        // top.
        if (alignment & Qt::AlignVCenter)
            y += (textRect.height() - shaped.height) / 2;
        else if (alignment & Qt::AlignBottom)
            y += textRect.height() - shaped.height;
        for (const QGlyphRun &run : shaped.runs)
            painter->drawGlyphRun(QPointF(textRect.x(), y), run);
    }
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // The focus frame copies the item option's common fields and is drawn in the style's focus
        // rectangle for the item.
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group =
            (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = opt.palette.color(
            group, (opt.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
    return true;
}

} // namespace kav
