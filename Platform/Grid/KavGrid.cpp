#include "Platform/Grid/KavGrid.h"

#include "Platform/DataSet/DataSetModel.h"
#include "Platform/Grid/KavGridAppend.h"
#include "Platform/Grid/KavGridModel.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QCache>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDrag>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMetaProperty>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

namespace kav {

namespace {

// The drag of a column header (or a group panel chip): the grid's address and
// the column's index.
const QString kColumnMime = QStringLiteral("application/x-kav-grid-column");

QMimeData *columnMime(const KavGrid *grid, int column)
{
    auto *mime = new QMimeData;
    mime->setData(kColumnMime,
                  QByteArray::number(quintptr(grid)) + ' ' + QByteArray::number(column));
    return mime;
}

// The column a column drag carries, when it comes from Grid; else null.
KavGridColumn *columnOfMime(const KavGrid *grid, const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(kColumnMime))
        return nullptr;
    const QList<QByteArray> parts = mime->data(kColumnMime).split(' ');
    if (parts.size() != 2 || parts[0].toULongLong() != quintptr(grid))
        return nullptr;
    return grid->column(parts[1].toInt());
}

} // namespace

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
    return reason.isEmpty() ? QStringLiteral("Bildet kan ikke vises.")
                            : QStringLiteral("Bildet kan ikke vises: %1").arg(reason);
}

// --- the delegate ------------------------------------------------------------

class KavGridDelegate : public QStyledItemDelegate
{
public:
    explicit KavGridDelegate(KavGrid *grid) : QStyledItemDelegate(grid), m_grid(grid)
    {
        m_thumbnails.setMaxCost(256);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const KavGridColumn *col = m_grid->column(index.column());
        if (col && paintPlainText(painter, option, index, *col))
            return;
        QStyledItemDelegate::paint(painter, option, index);
        if (!col || m_grid->dataSetRowOf(index) < 0)
            return;
        if (col->kind() == KavGridColumnKind::Picture)
            paintPicture(painter, option, index, col);
        else if (col->kind() == KavGridColumnKind::Button)
            paintButton(painter, option);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        for (int c = 0; c < m_grid->columnCount(); ++c)
            if (m_grid->column(c)->kind() == KavGridColumnKind::Picture &&
                m_grid->column(c)->visible()) {
                s.setHeight(std::max(s.height(), 48));
                break;
            }
        return s;
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        KavGridColumn *col = m_grid->column(index.column());
        const int row = m_grid->dataSetRowOf(index);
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

    // A lookup column's cell is chosen from a pick list of the lookup's
    // texts, in the lookup dataset's order; the item carries its key.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        const DataSetField *lookup = m_grid->m_model->pickListField(index.column());
        if (!lookup)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("KavGridPickList"));
        DataSet *list = lookup->lookupDataSet();
        if (list->isActive()) {
            if (list->canFetchMore())
                list->fetchAll();
            const DataSetField *key = list->findField(lookup->lookupDataSetKeyFields().trimmed());
            const DataSetField *text = list->findField(lookup->lookupResultField());
            for (int row = 0; key && text && row < list->rowCount(); ++row)
                box->addItem(list->valueAt(row, text->index()).toString(),
                             list->valueAt(row, key->index()));
        }
        // An item picked is stored at once, as a pick list does.
        auto *self = const_cast<KavGridDelegate *>(this);
        connect(box, &QComboBox::activated, self, [self, box] {
            emit self->commitData(box);
            emit self->closeEditor(box);
        });
        return box;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const DataSetField *lookup = m_grid->m_model->pickListField(index.column());
        auto *box = qobject_cast<QComboBox *>(editor);
        if (!lookup || !box) {
            QStyledItemDelegate::setEditorData(editor, index);
            return;
        }
        const DataSet *ds = lookup->dataSet();
        const DataSetField *key = ds->findField(lookup->lookupKeyFields().trimmed());
        const int row = m_grid->dataSetRowOf(index);
        const QVariant current = key && row >= 0 ? ds->valueAt(row, key->index()) : QVariant();
        int at = -1;
        for (int i = 0; !current.isNull() && i < box->count() && at < 0; ++i)
            if (box->itemData(i).toString() == current.toString())
                at = i;
        box->setCurrentIndex(at);
    }

    // A typed value goes through its column's validate hook first. The
    // editor's focus handling is taken off it while the hook runs: a dialog
    // the hook shows would otherwise make the editor commit again and close
    // under the hook.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        if (m_grid->m_model->pickListField(index.column())) {
            auto *box = qobject_cast<QComboBox *>(editor);
            if (box && box->currentIndex() >= 0)
                model->setData(index, box->currentData(), Qt::EditRole);
            return;
        }
        KavGridColumn *col = m_grid->column(index.column());
        if (!col || !col->onValidate()) {
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
        }
        if (col->validating())
            return; // the hook that runs decides what is stored
        const QByteArray property = editor->metaObject()->userProperty().name();
        KavGridValidateEvent event;
        event.dataSetRow = m_grid->dataSetRowOf(index);
        event.column = col;
        event.value = editor->property(property.constData());
        const QVariant old = index.data(Qt::EditRole);
        if (event.value.toString() == old.toString() && event.value.isNull() == old.isNull())
            return; // nothing typed
        QPointer<KavGrid> grid(m_grid);
        QPointer<QWidget> watched(editor);
        auto *self = const_cast<KavGridDelegate *>(this);
        editor->removeEventFilter(self);
        struct Running
        {
            KavGridColumn *col;
            explicit Running(KavGridColumn *c) : col(c) { col->m_validating = true; }
            ~Running() { col->m_validating = false; }
        };
        try {
            Running running(col);
            KavGridValidateHook hook = col->onValidate(); // the hook may replace itself
            hook(event);
        } catch (const EKavAbort &) {
            event.accept = false; // the user cancelled: nothing stored, nothing said
        } catch (const EKavError &e) {
            event.accept = false;
            if (grid)
                emit grid->errorOccurred(e.message());
        } catch (const std::exception &e) {
            event.accept = false;
            if (grid)
                emit grid->errorOccurred(QString::fromUtf8(e.what()));
        }
        if (watched)
            watched->installEventFilter(self);
        if (!grid || !event.accept || event.handled)
            return;
        model->setData(index, event.value, Qt::EditRole);
    }

    // The ellipsis of a button column stays visible beside the editor.
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        const KavGridColumn *col = m_grid->column(index.column());
        if (col && col->kind() == KavGridColumnKind::Button)
            editor->setGeometry(
                editor->geometry().adjusted(0, 0, -buttonRect(option.rect).width(), 0));
    }

    static QRect buttonRect(const QRect &cell)
    {
        const int w = std::min(18, cell.width());
        return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // A picture that cannot be shown says why.
        const KavGridColumn *col = m_grid->column(index.column());
        if (event && event->type() == QEvent::ToolTip && col &&
            col->kind() == KavGridColumnKind::Picture && m_grid->dataSetRowOf(index) >= 0) {
            if (const Thumbnail *thumb = m_thumbnails.object(keyOf(index));
                thumb && !thumb->error.isEmpty()) {
                QToolTip::showText(event->globalPos(), KavUnshownPictureText(thumb->error),
                                   view->viewport(), option.rect);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    void forgetPictures()
    {
        m_thumbnails.clear();
        m_pending.clear();
        ++m_generation;
    }
    void forgetPictures(int row)
    {
        for (const quint64 key : m_pending.keys())
            if (int(key >> 20) == row)
                m_pending.remove(key);
        for (const quint64 key : m_thumbnails.keys())
            if (int(key >> 20) == row)
                m_thumbnails.remove(key);
    }
    std::size_t memoryUsage() const { return std::size_t(m_thumbnails.totalCost()) * 48 * 48 * 4; }

private:
    // A picture cell as last painted: the image at the size shown, or why
    // there is none.
    struct Thumbnail
    {
        QSize box;
        QImage image;
        QString error;
    };

    quint64 keyOf(const QModelIndex &index) const
    {
        return (quint64(quint32(m_grid->dataSetRowOf(index))) << 20) | quint64(index.column());
    }

    void paintPicture(QPainter *painter, const QStyleOptionViewItem &option,
                      const QModelIndex &index, const KavGridColumn *col) const
    {
        const KavGridAsyncPictureLoaderPtr &async = col->asyncPictureLoader();
        if (!col->pictureLoader() && !async)
            return;
        const quint64 key = keyOf(index);
        const QSize box = option.rect.size() - QSize(2, 2);
        Thumbnail *thumb = m_thumbnails.object(key);
        if ((!thumb || thumb->box != box) && async) {
            // Asked once per cell and size; the placeholder shows meanwhile.
            if (!box.isEmpty() && m_pending.value(key) != box) {
                m_pending.insert(key, box);
                QPointer<KavGrid> grid(m_grid);
                const quint64 generation = m_generation;
                async->load(
                    m_grid, index.data(Qt::EditRole), box,
                    [grid, key, box, generation](const QImage &image, const QString &error) {
                        if (!grid)
                            return;
                        auto *d = static_cast<KavGridDelegate *>(grid->view()->itemDelegate());
                        if (d)
                            d->delivered(key, box, generation, image, error);
                    });
            }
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
                    made->error = KavErrorText(e);
                }
                made->image = fitted(image, box);
            }
            thumb = made.get();
            m_thumbnails.insert(key, made.release(), 1);
        }
        const QRect r = option.rect;
        if (!thumb->image.isNull())
            painter->drawImage(QPoint(r.x() + (r.width() - thumb->image.width()) / 2,
                                      r.y() + (r.height() - thumb->image.height()) / 2),
                               thumb->image);
        else if (!thumb->error.isEmpty())
            KavPaintUnshownPicture(painter, r);
    }

    static QImage fitted(const QImage &image, const QSize &box)
    {
        if (image.isNull())
            return image;
        const QSize fit = image.size().scaled(box, Qt::KeepAspectRatio);
        return fit == image.size()
                   ? image
                   : image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    // A picture not yet decoded: a light frame where it will be.
    static void paintPlaceholder(QPainter *painter, const QRect &cell)
    {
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

public:
    // An asynchronous loader's answer: kept unless the rows were read again
    // since it was asked for, then the cell is painted anew.
    void delivered(quint64 key, QSize box, quint64 generation, const QImage &image,
                   const QString &error)
    {
        if (generation != m_generation || !m_pending.contains(key) || m_pending.value(key) != box)
            return;
        m_pending.remove(key);
        auto made = std::make_unique<Thumbnail>();
        made->box = box;
        made->error = error;
        made->image = fitted(image, box);
        m_thumbnails.insert(key, made.release(), 1);
        m_grid->view()->viewport()->update();
    }

    int pendingPictures() const { return int(m_pending.size()); }

private:
    void paintButton(QPainter *painter, const QStyleOptionViewItem &option) const
    {
        QStyleOptionButton button;
        button.rect = buttonRect(option.rect);
        button.text = QStringLiteral("…");
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
    }

    // Most cells are one line of plain text. Drawn here, they skip the
    // style's item layout (a text layout for the cell's size, another for its
    // elision), which is most of what a first paint of the grid costs: the
    // same panel, colours, margins, elision and focus frame as the style
    // draws. Anything else (a check box, a picture, a button, several lines,
    // a style sheet) goes the style's way. False when not drawn here.
    bool paintPlainText(QPainter *painter, const QStyleOptionViewItem &option,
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
        if ((opt.features &
             (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
              QStyleOptionViewItem::WrapText)) ||
            opt.text.contains(QLatin1Char('\n')) || style->inherits("QStyleSheetStyle"))
            return false;
        painter->save();
        painter->setClipRect(opt.rect);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        if (!opt.text.isEmpty()) {
            const int margin =
                style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
            const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
            const QPalette::ColorGroup group =
                !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                     : QPalette::Inactive;
            painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected)
                                                         ? QPalette::HighlightedText
                                                         : QPalette::Text));
            painter->setFont(opt.font);
            painter->drawText(
                textRect,
                int(QStyle::visualAlignment(opt.direction, opt.displayAlignment)) |
                    Qt::TextSingleLine,
                opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width()));
        }
        if (opt.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(opt);
            focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
            const QPalette::ColorGroup group =
                (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
            focus.backgroundColor =
                opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::Highlight
                                                                              : QPalette::Window);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
        painter->restore();
        return true;
    }

    KavGrid *m_grid;
    mutable QCache<quint64, Thumbnail> m_thumbnails; // rows painted only
    // Cells asked of an asynchronous loader, with the size asked for; answers
    // of an older generation (before the rows were read again) are dropped.
    mutable QHash<quint64, QSize> m_pending;
    quint64 m_generation = 0;
};

// --- the indicator column ---------------------------------------------------------

// The strip left of the rows: above them a header cell like the column
// headers, beside them the fixed cells of a data-aware grid, with a mark at
// the row the user is on (and at the row the dataset edits, should that be
// another while its session is lent). Only those rows are looked up.
class KavGridIndicator : public QWidget
{
public:
    static constexpr int kWidth = 12;

    KavGridIndicator(KavGrid *grid, QTreeView *view) : QWidget(view), m_grid(grid), m_view(view)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("KavGridIndicator"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int top = m_view->viewport()->geometry().top() - geometry().top();
        if (top > 0) {
            QStyleOptionHeader corner;
            corner.initFrom(this);
            corner.state |= QStyle::State_Raised;
            corner.orientation = Qt::Horizontal;
            corner.position = QStyleOptionHeader::Beginning;
            corner.rect = QRect(0, 0, width(), top);
            style()->drawControl(QStyle::CE_HeaderSection, &corner, &p, this);
        }
        const QRect rows(0, top, width(), height() - top);
        p.fillRect(rows, palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(rows.topRight(), rows.bottomRight());
        const int section = m_grid->m_treeSection;
        if (section < 0)
            return;
        p.setClipRect(rows);
        const QModelIndex current = m_view->currentIndex();
        paintMark(p, current.isValid() ? current.siblingAtColumn(section) : QModelIndex(), top);
        const DataSet *data = m_grid->dataSet();
        if (data &&
            (data->state() == DataSetState::Edit || data->state() == DataSetState::Insert)) {
            const QModelIndex edited = m_grid->indexOfDataSetRow(data->currentRow());
            if (edited.isValid() &&
                (edited.row() != current.row() || edited.parent() != current.parent()))
                paintMark(p, edited.siblingAtColumn(section), top);
        }
    }

private:
    void paintMark(QPainter &p, const QModelIndex &index, int top) const
    {
        if (!index.isValid())
            return;
        const KavGridRowIndicator mark = m_grid->rowIndicator(index);
        const QRect row = m_view->visualRect(index);
        if (mark == KavGridRowIndicator::None || row.isEmpty())
            return;
        const QRect cell(0, top + row.top(), width() - 1, row.height());
        if (!cell.intersects(rect()))
            return;
        const QPoint c = cell.center();
        const QColor ink = palette().color(QPalette::ButtonText);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(ink);
        switch (mark) {
        case KavGridRowIndicator::Current: {
            const QPoint arrow[] = {
                {c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
            p.setBrush(ink);
            p.drawPolygon(arrow, 3);
            break;
        }
        case KavGridRowIndicator::Editing:
            p.drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
            p.drawLine(c.x() - 2, c.y() - 5, c.x() + 2, c.y() - 5);
            p.drawLine(c.x() - 2, c.y() + 5, c.x() + 2, c.y() + 5);
            break;
        case KavGridRowIndicator::Inserting:
            p.drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
            p.drawLine(c.x() - 3, c.y() - 2, c.x() + 3, c.y() + 2);
            p.drawLine(c.x() - 3, c.y() + 2, c.x() + 3, c.y() - 2);
            break;
        case KavGridRowIndicator::None: break;
        }
        p.restore();
    }

    KavGrid *m_grid;
    QTreeView *m_view;
};

// --- the view -------------------------------------------------------------------

class KavGridView : public QTreeView
{
public:
    explicit KavGridView(KavGrid *grid) : QTreeView(grid), m_grid(grid) {}

    void keyboardSearch(const QString &search) override { m_grid->keyboardSearchColumn(search); }
    void layOutAgain() { updateGeometries(); }

    bool commitOpenEditor()
    {
        QWidget *editor = state() == EditingState ? indexWidget(currentIndex()) : nullptr;
        if (!editor)
            return false;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
        return true;
    }

protected:
    // The tree view's own pass, with room for the indicator column left of
    // the rows and the header.
    void updateGeometries() override
    {
        const int left = m_grid->indicatorWidth();
        if (!kavTreeViewGeometries(this, [&](int top) { setViewportMargins(left, top, 0, 0); }))
            return;
        QAbstractItemView::updateGeometries();
        m_grid->placeIndicator();
    }

    void scrollContentsBy(int dx, int dy) override
    {
        QTreeView::scrollContentsBy(dx, dy);
        if (dy != 0)
            m_grid->updateIndicator();
    }

    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        QTreeView::currentChanged(current, previous);
        m_grid->updateIndicator();
    }

    // A batch appended to a flat result costs the batch: its rows are added
    // to the view's rows, not all rows laid out again.
    void rowsInserted(const QModelIndex &parent, int start, int end) override
    {
        if (!kavAppendFlatTreeRows(this, parent, start, end)) {
            QTreeView::rowsInserted(parent, start, end);
            return;
        }
        QAbstractItemView::rowsInserted(parent, start, end);
        updateGeometries();
        viewport()->update();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Without a drag hook a press and move extends the selection.
        setDragEnabled(bool(m_grid->onStartDrag));
        QTreeView::mousePressEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Ctrl+Enter on a button column's cell is its ellipsis button.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & Qt::ControlModifier) && currentIndex().isValid()) {
            KavGridColumn *col = m_grid->column(currentIndex().column());
            const int row = m_grid->dataSetRowOf(currentIndex());
            if (col && row >= 0 && col->kind() == KavGridColumnKind::Button) {
                emit m_grid->buttonClicked(row, col);
                return;
            }
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            state() != EditingState && m_grid->editable() && currentIndex().isValid() &&
            (model()->flags(currentIndex()) & Qt::ItemIsEditable)) {
            edit(currentIndex());
            return;
        }
        if ((event->matches(QKeySequence::MoveToEndOfDocument) ||
             event->matches(QKeySequence::SelectEndOfDocument)) &&
            !readRest(event->modifiers())) {
            event->accept();
            return;
        }
        QTreeView::keyPressEvent(event);
    }

    // Reads the rows not fetched yet; false when the read was stopped or
    // has to wait.
    bool readRest(Qt::KeyboardModifiers modifiers)
    {
        DataSet *data = m_grid->dataSet();
        if (!data || !data->isActive() || !data->canFetchMore())
            return true;
        if (data->sessionOnLoan()) {
            // The session is lent to the commit of the last read and is not
            // waited for here: the key is pressed again once it is back.
            if (!m_endPending) {
                m_endPending = true;
                connect(
                    data, &DataSet::sessionReturned, this,
                    [this, modifiers] {
                        m_endPending = false;
                        QKeyEvent again(QEvent::KeyPress, Qt::Key_End, modifiers);
                        keyPressEvent(&again);
                    },
                    Qt::SingleShotConnection);
            }
            return false;
        }
        try {
            if (m_grid->onReadRest)
                return m_grid->onReadRest();
            data->fetchAll();
        } catch (const EKavError &e) {
            // The rows read before the failure stay; the end goes to them.
            emit m_grid->errorOccurred(e.message());
        }
        return true;
    }

    // Tab and Shift+Tab (an editor's too) walk the cells of the row in the
    // order the columns are shown, and on across the row's end to the first
    // (last) cell of the next (previous) row. A tree view would move down a
    // row in the same column, and what is typed next would land in another
    // record.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override
    {
        const QModelIndex current = currentIndex();
        if ((action != MoveNext && action != MovePrevious) || !current.isValid())
            return QTreeView::moveCursor(action, modifiers);
        QList<int> columns;
        for (int visual = 0; visual < header()->count(); ++visual) {
            const int logical = header()->logicalIndex(visual);
            if (!header()->isSectionHidden(logical))
                columns.append(logical);
        }
        if (columns.isEmpty())
            return QModelIndex();
        const bool forward = action == MoveNext;
        const int at = int(columns.indexOf(current.column()));
        if (at >= 0 && (forward ? at + 1 < columns.size() : at > 0))
            return current.siblingAtColumn(columns.at(forward ? at + 1 : at - 1));
        const QModelIndex row = QTreeView::moveCursor(forward ? MoveDown : MoveUp, modifiers);
        if (!row.isValid() || (row.row() == current.row() && row.parent() == current.parent()))
            return QModelIndex(); // no row beyond: the cursor stays
        return row.siblingAtColumn(forward ? columns.first() : columns.last());
    }

    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override
    {
        QTreeView::drawRow(painter, option, index);
        const QString caption = m_grid->groupRowText(index);
        if (caption.isEmpty())
            return;
        // A group row's caption spans every column, from its indentation on.
        int depth = 0;
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            ++depth;
        const int tree = treePosition() >= 0 ? treePosition() : 0;
        const int x = columnViewportPosition(
                          header()->logicalIndex(std::max(0, header()->visualIndex(tree)))) +
                      indentation() * (depth + 1) + 2;
        QRect r = option.rect;
        r.setLeft(std::max(r.left(), x));
        r.setRight(viewport()->width());
        const bool selected = selectionModel()->isSelected(index);
        painter->save();
        QFont f = painter->font();
        f.setBold(true);
        painter->setFont(f);
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
        painter->restore();
    }

    void startDrag(Qt::DropActions supportedActions) override
    {
        if (!m_grid->onStartDrag)
            return;
        const std::vector<int> rows = m_grid->selectedDataSetRows();
        if (rows.empty())
            return;
        QMimeData *mime = m_grid->onStartDrag(rows);
        if (!mime)
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction action = drag->exec(supportedActions | Qt::CopyAction, Qt::CopyAction);
        if (m_grid->onEndDrag)
            m_grid->onEndDrag(action);
    }

    int rowAt(const QPoint &pos) const { return m_grid->dataSetRowOf(indexAt(pos)); }

    bool offer(QDropEvent *event)
    {
        if (!m_grid->onDragOver || event->mimeData()->hasFormat(kColumnMime))
            return false;
        return m_grid->onDragOver(event->mimeData(), rowAt(event->position().toPoint()));
    }

    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (offer(event))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (offer(event))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dropEvent(QDropEvent *event) override
    {
        if (!offer(event) || !m_grid->onDrop) {
            event->ignore();
            return;
        }
        // A drop the window did not take is reported ignored, so that the
        // source of a move keeps what it offered.
        if (m_grid->onDrop(event->mimeData(), rowAt(event->position().toPoint()),
                           event->dropAction()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

private:
    KavGrid *m_grid;
    bool m_endPending = false; // Ctrl+End waits for the session to come back
};

// --- the header -------------------------------------------------------------------

class KavGridHeader : public QHeaderView
{
public:
    explicit KavGridHeader(KavGrid *grid) : QHeaderView(Qt::Horizontal), m_grid(grid)
    {
        setSectionsClickable(true);
        setSectionsMovable(false);
        setHighlightSections(false);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        m_pressPos = e->position().toPoint();
        m_pressed = e->button() == Qt::LeftButton ? logicalIndexAt(m_pressPos) : -1;
        m_dragged = false;
        if (m_pressed >= 0) {
            // Near a section's edge the press resizes, neither drags nor sorts.
            const int left = sectionViewportPosition(m_pressed);
            const int right = left + sectionSize(m_pressed);
            const int x = m_pressPos.x();
            if (x - left <= 4 || right - x <= 4)
                m_pressed = -1;
        }
        QHeaderView::mousePressEvent(e);
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (m_pressed >= 0 && !m_dragged && (e->buttons() & Qt::LeftButton) &&
            (e->position().toPoint() - m_pressPos).manhattanLength() >=
                QApplication::startDragDistance()) {
            m_dragged = true;
            const int section = m_pressed;
            m_pressed = -1;
            if (m_grid->loadAllRecords()) {
                auto *drag = new QDrag(this);
                drag->setMimeData(columnMime(m_grid, section));
                drag->exec(Qt::MoveAction);
            }
            return;
        }
        QHeaderView::mouseMoveEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const int section = m_pressed;
        m_pressed = -1;
        QHeaderView::mouseReleaseEvent(e);
        if (section >= 0 && !m_dragged && logicalIndexAt(e->position().toPoint()) == section)
            m_grid->onHeaderClicked(section, e->modifiers());
        m_dragged = false;
    }

private:
    KavGrid *m_grid;
    QPoint m_pressPos;
    int m_pressed = -1;
    bool m_dragged = false;
};

// --- the group panel ----------------------------------------------------------

class KavGridGroupPanel : public QWidget
{
public:
    explicit KavGridGroupPanel(KavGrid *grid) : QWidget(grid), m_grid(grid)
    {
        setAcceptDrops(true);
        setFixedHeight(32);
        setAutoFillBackground(false);
    }

    std::vector<QRect> chipRects() const
    {
        std::vector<QRect> rects;
        const QFontMetrics fm(font());
        int x = 4;
        for (KavGridColumn *c : m_grid->groupedColumns()) {
            const int w = fm.horizontalAdvance(captionOf(c)) + 16;
            rects.emplace_back(x, 4, w, height() - 8);
            x += w + 6;
        }
        return rects;
    }

    // Where a chip dropped at X goes among the grouped columns (Moving left out).
    int positionAt(int x, const KavGridColumn *moving) const
    {
        const std::vector<KavGridColumn *> grouped = m_grid->groupedColumns();
        const std::vector<QRect> rects = chipRects();
        int position = 0;
        for (size_t i = 0; i < grouped.size(); ++i)
            if (grouped[i] != moving && rects[i].center().x() < x)
                ++position;
        return position;
    }

    static QString captionOf(const KavGridColumn *c)
    {
        return c->caption().isEmpty() ? c->fieldName() : c->caption();
    }

    KavGridColumn *chipAt(const QPoint &pos) const
    {
        const std::vector<KavGridColumn *> grouped = m_grid->groupedColumns();
        const std::vector<QRect> rects = chipRects();
        for (size_t i = 0; i < rects.size(); ++i)
            if (rects[i].contains(pos))
                return grouped[i];
        return nullptr;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        const std::vector<KavGridColumn *> grouped = m_grid->groupedColumns();
        if (grouped.empty()) {
            p.setPen(QColor(0xC0, 0xC0, 0xC0));
            p.drawText(QRect(4, 0, width() - 4, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       m_grid->groupPanelHint());
            return;
        }
        const std::vector<QRect> rects = chipRects();
        for (size_t i = 0; i < rects.size(); ++i) {
            p.fillRect(rects[i], palette().button());
            p.setPen(palette().color(QPalette::Dark));
            p.drawRect(rects[i].adjusted(0, 0, -1, -1));
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(rects[i], Qt::AlignCenter, captionOf(grouped[i]));
        }
    }

    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (columnOfMime(m_grid, e->mimeData()) && m_grid->loadAllRecords())
            e->acceptProposedAction();
        else
            e->ignore();
    }

    void dragMoveEvent(QDragMoveEvent *e) override
    {
        if (columnOfMime(m_grid, e->mimeData()) && m_grid->loadAllRecords())
            e->acceptProposedAction();
        else
            e->ignore();
    }

    void dropEvent(QDropEvent *e) override
    {
        KavGridColumn *c = columnOfMime(m_grid, e->mimeData());
        if (!c || !m_grid->loadAllRecords()) {
            e->ignore();
            return;
        }
        m_grid->groupBy(c, positionAt(e->position().toPoint().x(), c));
        e->setDropAction(Qt::MoveAction);
        e->accept();
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        m_pressPos = e->position().toPoint();
        m_pressed = e->button() == Qt::LeftButton ? chipAt(m_pressPos) : nullptr;
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_pressed || !(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - m_pressPos).manhattanLength() <
                QApplication::startDragDistance())
            return;
        KavGridColumn *c = m_pressed;
        m_pressed = nullptr;
        auto *drag = new QDrag(this);
        drag->setMimeData(columnMime(m_grid, c->index()));
        // A chip dropped anywhere but on the panel is ungrouped.
        if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction && c->groupIndex() >= 0)
            m_grid->ungroup(c);
    }

    void contextMenuEvent(QContextMenuEvent *e) override
    {
        KavGridColumn *c = chipAt(e->pos());
        if (!c)
            return;
        QMenu menu(this);
        QAction *remove = menu.addAction(QStringLiteral("Fjern gruppering"));
        if (menu.exec(e->globalPos()) == remove)
            m_grid->ungroup(c);
    }

private:
    KavGrid *m_grid;
    QPoint m_pressPos;
    KavGridColumn *m_pressed = nullptr;
};

// --- columns --------------------------------------------------------------------

void KavGridColumn::setFieldName(const QString &name)
{
    m_fieldName = name;
    m_grid->columnsChanged();
}

void KavGridColumn::setCaption(const QString &caption)
{
    m_caption = caption;
    if (m_grid->m_model)
        emit m_grid->m_model->headerDataChanged(Qt::Horizontal, m_index, m_index);
}

int KavGridColumn::width() const
{
    return m_width;
}

void KavGridColumn::setWidth(int pixels)
{
    m_width = std::max(0, pixels);
    if (m_width > 0 && m_index >= 0 && m_index < m_grid->m_view->header()->count())
        m_grid->m_view->header()->resizeSection(
            m_index, m_width + (m_index == m_grid->m_treeSection ? m_grid->m_treeExtra : 0));
}

void KavGridColumn::setVisible(bool on)
{
    m_visible = on;
    m_grid->applyColumnsToView();
}

void KavGridColumn::setCheckValues(const QVariant &checked, const QVariant &unchecked)
{
    m_checked = checked;
    m_unchecked = unchecked;
}

int KavGridColumn::groupIndex() const
{
    const auto &g = m_grid->m_grouped;
    const auto it = std::find(g.begin(), g.end(), this);
    return it == g.end() ? -1 : int(it - g.begin());
}

int KavGridColumn::sortDirection() const
{
    for (const auto &[c, dir] : m_grid->m_sorting)
        if (c == this)
            return dir;
    return 0;
}

// --- the grid -----------------------------------------------------------------------

KavGrid::KavGrid(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_groupPanel = new KavGridGroupPanel(this);
    m_groupPanel->hide();
    auto *view = new KavGridView(this);
    m_view = view;
    layout->addWidget(m_groupPanel);
    layout->addWidget(m_view);
    m_indicator = new KavGridIndicator(this, m_view);

    m_model = new KavGridModel(this);
    auto *header = new KavGridHeader(this);
    m_view->setHeader(header);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new KavGridDelegate(this));
    m_view->setUniformRowHeights(true);
    m_view->setRootIsDecorated(false);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setDragEnabled(true);
    m_view->setAcceptDrops(true);
    m_view->viewport()->setAcceptDrops(true);
    m_view->setDropIndicatorShown(false);
    m_view->setExpandsOnDoubleClick(true);
    header->setStretchLastSection(false);

    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (KavGridColumn *c = column(section); c && size > 0)
            c->m_width = std::max(1, size - (section == m_treeSection ? m_treeExtra : 0));
    });
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) { onCurrentChanged(current); });
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &KavGrid::onSelectionChanged);
    // Rows below a group that opens or closes move.
    connect(m_view, &QTreeView::expanded, this, &KavGrid::updateIndicator);
    connect(m_view, &QTreeView::collapsed, this, &KavGrid::updateIndicator);
    view->layOutAgain();
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        const int row = dataSetRowOf(index);
        if (row >= 0)
            emit rowDoubleClicked(row);
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A rebuild puts the selection back itself.
        const bool had = !m_selectionOrder.empty() && !m_restoringSelection;
        if (!m_restoringSelection)
            m_selectionOrder.clear();
        if (auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate()))
            d->forgetPictures();
        applyColumnsToView();
        if (had)
            emit selectionChanged();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate());
                for (int r = topLeft.row(); d && r <= bottomRight.row(); ++r)
                    d->forgetPictures(dataSetRowOf(topLeft.siblingAtRow(r)));
            });
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int, int) {
                if (auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate()))
                    d->forgetPictures();
            });
}

KavGrid::~KavGrid()
{
    // The view goes before the model it shows.
    delete m_view;
    m_view = nullptr;
}

void KavGrid::setDataSet(DataSet *dataSet)
{
    DataSetModel *old = m_dataSetModel;
    if (old && old->dataSet())
        disconnect(old->dataSet(), nullptr, this, nullptr);
    DataSetModel *made = nullptr;
    if (dataSet) {
        made = new DataSetModel(dataSet, this);
        connect(made, &DataSetModel::errorOccurred, this, &KavGrid::errorOccurred);
        connect(dataSet, &DataSet::currentRowChanged, this, &KavGrid::onDataSetCurrentRow);
        connect(dataSet, &DataSet::fetchFailed, this, &KavGrid::errorOccurred);
        connect(dataSet, &DataSet::sessionReturned, this, &KavGrid::followPendingRow);
        connect(dataSet, &DataSet::stateChanged, this, &KavGrid::updateIndicator);
        connect(dataSet, &DataSet::currentRowChanged, this, &KavGrid::updateIndicator);
    }
    m_dataSetModel = made;
    if (m_loadAll && dataSet && dataSet->isActive())
        guarded([&] { dataSet->fetchAll(); });
    m_model->setSource(made);
    delete old;
}

// --- the indicator column ---------------------------------------------------------

void KavGrid::setIndicatorVisible(bool on)
{
    if (on == m_indicatorVisible)
        return;
    m_indicatorVisible = on;
    static_cast<KavGridView *>(m_view)->layOutAgain();
}

int KavGrid::indicatorWidth() const
{
    return m_indicatorVisible ? KavGridIndicator::kWidth : 0;
}

QWidget *KavGrid::indicator() const
{
    return m_indicator;
}

KavGridRowIndicator KavGrid::rowIndicator(const QModelIndex &index) const
{
    if (!index.isValid() || !m_view)
        return KavGridRowIndicator::None;
    const int row = dataSetRowOf(index);
    const DataSet *data = dataSet();
    if (row >= 0 && data && row == data->currentRow()) {
        if (data->state() == DataSetState::Edit)
            return KavGridRowIndicator::Editing;
        if (data->state() == DataSetState::Insert)
            return KavGridRowIndicator::Inserting;
    }
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid() && current.row() == index.row() && current.parent() == index.parent())
        return KavGridRowIndicator::Current;
    return KavGridRowIndicator::None;
}

void KavGrid::placeIndicator()
{
    if (!m_indicator || !m_view)
        return;
    if (!m_indicatorVisible) {
        m_indicator->hide();
        return;
    }
    const QRect rows = m_view->viewport()->geometry();
    const int header = m_view->header()->isHidden() ? 0 : m_view->header()->height();
    const QRect strip(rows.left() - KavGridIndicator::kWidth, rows.top() - header,
                      KavGridIndicator::kWidth, rows.height() + header);
    if (m_indicator->geometry() != strip)
        m_indicator->setGeometry(strip);
    if (m_indicator->isHidden())
        m_indicator->show();
    m_indicator->update();
}

void KavGrid::updateIndicator()
{
    if (m_indicator && m_indicatorVisible)
        m_indicator->update();
}

DataSet *KavGrid::dataSet() const
{
    return m_dataSetModel ? m_dataSetModel->dataSet() : nullptr;
}

DataSetModel *KavGrid::dataSetModel() const
{
    return m_dataSetModel;
}

bool KavGrid::guarded(const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const EKavError &e) {
        emit errorOccurred(e.message());
    } catch (const std::exception &e) {
        emit errorOccurred(QString::fromUtf8(e.what()));
    }
    return false;
}

// --- columns ----------------------------------------------------------------------

void KavGrid::beginUpdate()
{
    ++m_updateDepth;
}

void KavGrid::endUpdate()
{
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_changedInUpdate) {
        m_changedInUpdate = false;
        columnsChanged();
    }
}

void KavGrid::columnsChanged()
{
    if (m_updateDepth > 0) {
        m_changedInUpdate = true;
        return;
    }
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_columns[i]->m_index = int(i);
    m_model->resetColumns();
    applyColumnsToView();
}

void KavGrid::applyColumnsToView()
{
    if (!m_view || m_updateDepth > 0)
        return;
    QHeaderView *header = m_view->header();
    int tree = -1;
    for (int v = 0; v < header->count() && tree < 0; ++v) {
        const int logical = header->logicalIndex(v);
        const KavGridColumn *c = column(logical);
        if (c && c->visible() && c->groupIndex() < 0)
            tree = logical;
    }
    // A column never sized by us has the section's width as its own.
    for (int logical = 0; logical < header->count(); ++logical) {
        KavGridColumn *c = column(logical);
        if (c && c->m_width <= 0 && !header->isSectionHidden(logical))
            c->m_width = std::max(1, header->sectionSize(logical) -
                                         (logical == m_treeSection ? m_treeExtra : 0));
    }
    // Grouped, the data rows stand one indentation in per group level and one
    // for the expand marks of the top level.
    const bool grouped = m_loadAll && !m_grouped.empty();
    m_treeSection = tree;
    m_treeExtra = grouped ? m_view->indentation() * (int(m_grouped.size()) + 1) : 0;
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        const KavGridColumn *c = column(logical);
        const bool shown = c && c->visible() && c->groupIndex() < 0;
        m_view->setColumnHidden(logical, !shown);
        const int width =
            c && c->m_width > 0 ? c->m_width + (logical == tree ? m_treeExtra : 0) : 0;
        if (width > 0 && header->sectionSize(logical) != width)
            header->resizeSection(logical, width);
    }
    m_view->setTreePosition(std::max(0, tree));
    // The header shows the first sort column that is not grouped.
    const auto sorted = std::find_if(m_sorting.begin(), m_sorting.end(),
                                     [](const auto &s) { return s.first->groupIndex() < 0; });
    header->setSortIndicatorShown(m_loadAll && sorted != m_sorting.end());
    if (m_loadAll && sorted != m_sorting.end())
        header->setSortIndicator(sorted->first->index(),
                                 sorted->second > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_view->setRootIsDecorated(grouped);
    m_view->setSelectionMode(m_multiSelect ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
    if (m_groupPanel)
        m_groupPanel->update();
}

KavGridColumn *KavGrid::column(int index) const
{
    return index >= 0 && size_t(index) < m_columns.size() ? m_columns[size_t(index)].get()
                                                          : nullptr;
}

KavGridColumn *KavGrid::columnByFieldName(const QString &fieldName) const
{
    for (const auto &c : m_columns)
        if (c->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

KavGridColumn *KavGrid::addColumn(KavGridColumnKind kind)
{
    m_columns.push_back(std::unique_ptr<KavGridColumn>(new KavGridColumn(this, kind)));
    m_columns.back()->m_index = int(m_columns.size()) - 1;
    columnsChanged();
    return m_columns.back().get();
}

void KavGrid::removeColumn(KavGridColumn *c)
{
    const auto it = std::find_if(m_columns.begin(), m_columns.end(),
                                 [c](const auto &p) { return p.get() == c; });
    if (it == m_columns.end())
        return;
    const bool grouped = c->groupIndex() >= 0 || c->sortDirection() != 0;
    m_grouped.erase(std::remove(m_grouped.begin(), m_grouped.end(), c), m_grouped.end());
    m_sorting.erase(std::remove_if(m_sorting.begin(), m_sorting.end(),
                                   [c](const auto &s) { return s.first == c; }),
                    m_sorting.end());
    std::unique_ptr<KavGridColumn> keep = std::move(*it);
    m_columns.erase(it);
    columnsChanged();
    if (grouped)
        emit groupingChanged();
}

void KavGrid::clearColumns()
{
    const bool grouped = !m_grouped.empty() || !m_sorting.empty();
    m_grouped.clear();
    m_sorting.clear();
    std::vector<std::unique_ptr<KavGridColumn>> keep = std::move(m_columns);
    m_columns.clear();
    columnsChanged();
    if (grouped)
        emit groupingChanged();
}

void KavGrid::createDefaultColumns()
{
    beginUpdate();
    clearColumns();
    if (DataSet *ds = dataSet()) {
        for (int i = 0; i < ds->fieldCount(); ++i) {
            const DataSetField *f = ds->field(i);
            if (!f->visible())
                continue;
            KavGridColumn *c = addColumn(KavGridDefaultColumnKind(*f));
            c->m_fieldName = f->name();
            c->m_caption = f->displayLabel();
        }
    }
    m_changedInUpdate = true;
    endUpdate();
}

void KavGrid::bestFitColumns()
{
    const QFontMetrics headerFm(m_view->header()->font());
    const QFontMetrics fm(m_view->font());
    const std::vector<int> rows = shownDataSetRows();
    for (const auto &c : m_columns) {
        const int i = c->index();
        int w = headerFm.horizontalAdvance(m_model->headerData(i, Qt::Horizontal).toString()) + 16;
        switch (c->kind()) {
        case KavGridColumnKind::Picture: w = std::max(w, 48); break;
        case KavGridColumnKind::Check: w = std::max(w, 24); break;
        default:
            for (int row : rows)
                w = std::max(w, fm.horizontalAdvance(m_model->cellText(row, i)) + 12);
            if (c->kind() == KavGridColumnKind::Button)
                w += 18;
            break;
        }
        c->m_width = w;
        m_view->header()->resizeSection(i, w + (i == m_treeSection ? m_treeExtra : 0));
    }
}

// --- rows and selection -----------------------------------------------------------

std::vector<int> KavGrid::shownDataSetRows() const
{
    return m_model->shownRows();
}

std::vector<int> KavGrid::selectedDataSetRows() const
{
    return m_selectionOrder;
}

int KavGrid::selectedCount() const
{
    return int(m_selectionOrder.size());
}

void KavGrid::selectAll()
{
    m_view->selectAll();
}

void KavGrid::clearSelection()
{
    m_view->clearSelection();
}

void KavGrid::setMultiSelect(bool on)
{
    m_multiSelect = on;
    m_view->setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                                : QAbstractItemView::SingleSelection);
    if (!on && m_selectionOrder.size() > 1) {
        const QModelIndex current = m_view->currentIndex();
        m_view->clearSelection();
        if (current.isValid())
            m_view->selectionModel()->select(current, QItemSelectionModel::Select |
                                                          QItemSelectionModel::Rows);
    }
}

void KavGrid::onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (m_restoringSelection)
        return;
    QItemSelectionModel *sm = m_view->selectionModel();
    bool changed = false;
    if (!deselected.isEmpty()) {
        if (!sm->hasSelection()) {
            changed = !m_selectionOrder.empty();
            m_selectionOrder.clear();
        } else {
            std::unordered_set<int> gone;
            for (const QItemSelectionRange &range : deselected)
                for (int r = range.top(); r <= range.bottom(); ++r)
                    if (!sm->rowIntersectsSelection(r, range.parent())) {
                        const int row = m_model->dataRowOf(m_model->index(r, 0, range.parent()));
                        if (row >= 0)
                            gone.insert(row);
                    }
            if (!gone.empty()) {
                m_selectionOrder.erase(std::remove_if(m_selectionOrder.begin(),
                                                      m_selectionOrder.end(),
                                                      [&gone](int r) { return gone.count(r); }),
                                       m_selectionOrder.end());
                changed = true;
            }
        }
    }
    if (!selected.isEmpty()) {
        // A row already selected (other cells of it) is not added again.
        std::unordered_set<int> have;
        bool haveBuilt = false;
        for (const QItemSelectionRange &range : selected)
            for (int r = range.top(); r <= range.bottom(); ++r) {
                const int row = m_model->dataRowOf(m_model->index(r, 0, range.parent()));
                if (row < 0)
                    continue;
                if (!m_selectionOrder.empty() && !haveBuilt) {
                    have.insert(m_selectionOrder.begin(), m_selectionOrder.end());
                    haveBuilt = true;
                }
                if (haveBuilt && !have.insert(row).second)
                    continue;
                m_selectionOrder.push_back(row);
                changed = true;
            }
    }
    if (changed)
        emit selectionChanged();
}

int KavGrid::focusedDataSetRow() const
{
    return dataSetRowOf(m_view->currentIndex());
}

void KavGrid::onCurrentChanged(const QModelIndex &current)
{
    const int row = dataSetRowOf(current);
    // A focus moved otherwise than by typing starts a new search.
    if (!m_searching)
        m_searchText.clear();
    DataSet *ds = dataSet();
    m_pendingRow = -1;
    if (row >= 0 && ds && !m_syncing && ds->currentRow() != row) {
        if (ds->sessionOnLoan()) {
            // Moving the dataset now would wait on the GUI thread for the
            // commit of its read transaction: it follows once that is done.
            m_pendingRow = row;
        } else {
            m_syncing = true;
            guarded([&] { ds->moveTo(row); });
            m_syncing = false;
        }
    }
    emit focusedRowChanged(row);
}

void KavGrid::followPendingRow()
{
    const int row = m_pendingRow;
    m_pendingRow = -1;
    DataSet *ds = dataSet();
    if (row < 0 || !ds || !ds->isActive() || row != focusedDataSetRow() || ds->currentRow() == row)
        return;
    m_syncing = true;
    guarded([&] { ds->moveTo(row); });
    m_syncing = false;
}

void KavGrid::onDataSetCurrentRow(int row)
{
    if (m_syncing || row < 0 || focusedDataSetRow() == row)
        return;
    const QModelIndex index = indexOfDataSetRow(row);
    if (!index.isValid())
        return;
    m_syncing = true;
    const int col = std::max(0, m_view->currentIndex().column());
    m_view->selectionModel()->setCurrentIndex(index.siblingAtColumn(col),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    m_syncing = false;
}

bool KavGrid::focusDataSetRow(int row)
{
    QModelIndex index = indexOfDataSetRow(row);
    DataSet *ds = dataSet();
    if (!index.isValid() && !m_model->treeMode() && ds && row >= 0) {
        // A row not read yet: the dataset reads up to it and the view follows.
        bool moved = false;
        guarded([&] { moved = ds->moveTo(row); });
        if (!moved)
            return false;
        index = indexOfDataSetRow(row);
    }
    if (!index.isValid())
        return false;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_view->expand(p);
    const int col = std::max(0, m_view->currentIndex().column());
    m_view->selectionModel()->setCurrentIndex(index.siblingAtColumn(col),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    m_view->scrollTo(index);
    return focusedDataSetRow() == row;
}

bool KavGrid::focusNextDataRow()
{
    const QModelIndex current = m_view->currentIndex();
    if (!m_model->treeMode()) {
        const int row = focusedDataSetRow();
        return focusDataSetRow(row + 1);
    }
    const std::vector<int> &order = m_model->order();
    int position = 0;
    if (current.isValid()) {
        const int g = m_model->groupIdOf(current);
        position =
            g >= 0 ? m_model->groupFirstLeaf(g) : m_model->positionOfRow(dataSetRowOf(current)) + 1;
    }
    if (position < 0 || size_t(position) >= order.size())
        return false;
    return focusDataSetRow(order[size_t(position)]);
}

bool KavGrid::focusPreviousDataRow()
{
    const QModelIndex current = m_view->currentIndex();
    if (!m_model->treeMode()) {
        const int row = focusedDataSetRow();
        return row > 0 && focusDataSetRow(row - 1);
    }
    if (!current.isValid())
        return false;
    const std::vector<int> &order = m_model->order();
    const int g = m_model->groupIdOf(current);
    const int position =
        g >= 0 ? m_model->groupFirstLeaf(g) - 1 : m_model->positionOfRow(dataSetRowOf(current)) - 1;
    if (position < 0 || size_t(position) >= order.size())
        return false;
    return focusDataSetRow(order[size_t(position)]);
}

QString KavGrid::displayText(int dataSetRow, const KavGridColumn *column) const
{
    if (!column || column->grid() != this)
        return QString();
    return m_model->cellText(dataSetRow, column->index());
}

QString KavGrid::wholeText(int dataSetRow, const KavGridColumn *column) const
{
    if (!column || column->grid() != this)
        return QString();
    const KavGridColumnKind kind = column->kind();
    if (kind == KavGridColumnKind::Memo || kind == KavGridColumnKind::Blob) {
        const QVariant v = m_model->rawValue(dataSetRow, column->index());
        // Binary content has no text; it stays "(BLOB)".
        if (kind == KavGridColumnKind::Memo || (!v.isNull() && v.typeId() != QMetaType::QByteArray))
            return v.isNull() ? QString() : v.toString();
    }
    return m_model->cellText(dataSetRow, column->index());
}

int KavGrid::dataSetRowOf(const QModelIndex &index) const
{
    return m_model->dataRowOf(index);
}

QModelIndex KavGrid::indexOfDataSetRow(int row) const
{
    return m_model->indexOfRow(row, 0);
}

QString KavGrid::groupRowText(const QModelIndex &index) const
{
    return m_model->groupCaption(index);
}

bool KavGrid::keyboardSearchColumn(const QString &text)
{
    if (text.isEmpty())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_searchTime > QApplication::keyboardInputInterval())
        m_searchText.clear();
    m_searchTime = now;
    // Typing one letter again steps to the next row starting with it.
    if (!(m_searchText.size() == 1 && text.compare(m_searchText, Qt::CaseInsensitive) == 0))
        m_searchText += text;

    const QModelIndex current = m_view->currentIndex();
    int col = current.isValid() ? current.column() : -1;
    if (col < 0 || m_view->isColumnHidden(col))
        for (int c = 0; c < columnCount() && col < 0; ++c)
            if (!m_view->isColumnHidden(c))
                col = c;
    if (col < 0)
        return false;
    const std::vector<int> rows = shownDataSetRows();
    if (rows.empty())
        return false;
    const int focused = dataSetRowOf(current);
    int start = 0;
    if (focused >= 0) {
        start = m_model->positionOfRow(focused);
        if (m_searchText.size() == 1)
            ++start;
    }
    const size_t n = rows.size();
    for (size_t i = 0; i < n; ++i) {
        const int row = rows[(size_t(std::max(0, start)) + i) % n];
        if (m_model->cellText(row, col).startsWith(m_searchText, Qt::CaseInsensitive)) {
            QModelIndex index = indexOfDataSetRow(row);
            for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
                m_view->expand(p);
            m_searching = true;
            m_view->selectionModel()->setCurrentIndex(index.siblingAtColumn(col),
                                                      QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
            m_searching = false;
            m_view->scrollTo(index);
            return true;
        }
    }
    return false;
}

// --- group mode -------------------------------------------------------------------

void KavGrid::rebuild()
{
    const int focused = focusedDataSetRow();
    const std::vector<int> selection = m_selectionOrder;
    m_restoringSelection = true;
    m_model->rebuild();
    m_restoringSelection = false;
    applyColumnsToView();
    restoreView(focused, selection);
}

void KavGrid::restoreView(int focused, const std::vector<int> &selection)
{
    QItemSelectionModel *sm = m_view->selectionModel();
    const QModelIndex current = indexOfDataSetRow(focused);
    if (current.isValid()) {
        for (QModelIndex p = current.parent(); p.isValid(); p = p.parent())
            m_view->expand(p);
        const int col = std::max(0, m_view->currentIndex().column());
        sm->setCurrentIndex(current.siblingAtColumn(col), QItemSelectionModel::NoUpdate);
        m_view->scrollTo(current);
    }
    // The selected rows in display order, neighbours under one parent as one range.
    std::vector<std::pair<int, QModelIndex>> shown;
    std::vector<int> kept;
    for (int row : selection) {
        const QModelIndex index = indexOfDataSetRow(row);
        if (!index.isValid())
            continue;
        kept.push_back(row);
        shown.emplace_back(m_model->positionOfRow(row), index);
    }
    std::sort(shown.begin(), shown.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    const int last = m_model->columnCount() - 1;
    QItemSelection ranges;
    for (size_t i = 0; i < shown.size() && last >= 0;) {
        const QModelIndex first = shown[i].second;
        size_t j = i + 1;
        while (j < shown.size() && shown[j].second.internalId() == first.internalId() &&
               shown[j].second.row() == shown[j - 1].second.row() + 1)
            ++j;
        ranges.select(first, shown[j - 1].second.siblingAtColumn(last));
        i = j;
    }
    m_restoringSelection = true;
    sm->select(ranges, QItemSelectionModel::ClearAndSelect);
    m_restoringSelection = false;
    const bool changed = kept != selection;
    m_selectionOrder = std::move(kept);
    if (changed)
        emit selectionChanged();
}

void KavGrid::setLoadAllRecords(bool on)
{
    if (on == m_loadAll)
        return;
    const int focused = focusedDataSetRow();
    const std::vector<int> selection = m_selectionOrder;
    m_restoringSelection = true;
    if (on) {
        m_loadAll = true;
        m_model->setTreeMode(true);
    } else {
        while (!m_grouped.empty()) {
            KavGridColumn *c = m_grouped.back();
            m_grouped.pop_back();
            c->m_visible = true;
        }
        m_sorting.clear();
        m_loadAll = false;
        m_model->setTreeMode(false);
    }
    m_restoringSelection = false;
    applyColumnsToView();
    restoreView(focused, selection);
    emit groupingChanged();
}

bool KavGrid::groupPanelVisible() const
{
    return m_groupPanel->isVisibleTo(const_cast<KavGrid *>(this));
}

void KavGrid::setGroupPanelVisible(bool on)
{
    m_groupPanel->setVisible(on);
}

QWidget *KavGrid::groupPanel() const
{
    return m_groupPanel;
}

void KavGrid::groupBy(KavGridColumn *c, int position)
{
    if (!c || c->grid() != this || !m_loadAll)
        return;
    m_grouped.erase(std::remove(m_grouped.begin(), m_grouped.end(), c), m_grouped.end());
    if (position < 0 || size_t(position) > m_grouped.size())
        position = int(m_grouped.size());
    m_grouped.insert(m_grouped.begin() + position, c);
    rebuild();
    emit groupingChanged();
}

void KavGrid::ungroup(KavGridColumn *c)
{
    if (!c || c->groupIndex() < 0)
        return;
    m_grouped.erase(std::remove(m_grouped.begin(), m_grouped.end(), c), m_grouped.end());
    m_sorting.erase(std::remove_if(m_sorting.begin(), m_sorting.end(),
                                   [c](const auto &s) { return s.first == c; }),
                    m_sorting.end());
    c->m_visible = true;
    rebuild();
    emit groupingChanged();
}

std::vector<KavGridColumn *> KavGrid::groupedColumns() const
{
    return m_grouped;
}

void KavGrid::sortBy(KavGridColumn *c, Qt::SortOrder order, bool add)
{
    if (!c || c->grid() != this || !m_loadAll)
        return;
    const int dir = order == Qt::AscendingOrder ? 1 : -1;
    if (!add) {
        // Grouped columns keep their direction; the rest give way.
        std::erase_if(m_sorting, [](const auto &s) { return s.first->groupIndex() < 0; });
    }
    auto it = std::find_if(m_sorting.begin(), m_sorting.end(),
                           [c](const auto &s) { return s.first == c; });
    if (it != m_sorting.end())
        it->second = dir;
    else
        m_sorting.emplace_back(c, dir);
    rebuild();
    emit groupingChanged();
}

void KavGrid::clearSorting(KavGridColumn *c)
{
    if (c)
        std::erase_if(m_sorting, [c](const auto &s) { return s.first == c; });
    else
        m_sorting.clear();
    if (m_loadAll)
        rebuild();
    emit groupingChanged();
}

void KavGrid::onHeaderClicked(int section, Qt::KeyboardModifiers modifiers)
{
    KavGridColumn *c = column(section);
    // Outside load-all the query's ORDER BY holds.
    if (!c || !m_loadAll)
        return;
    const Qt::SortOrder order = c->sortDirection() > 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortBy(c, order, modifiers.testFlag(Qt::ShiftModifier));
}

void KavGrid::expandAll()
{
    m_view->expandAll();
}

void KavGrid::collapseAll()
{
    m_view->collapseAll();
}

void KavGrid::setSummaryFieldName(const QString &fieldName)
{
    m_summaryField = fieldName;
    if (m_loadAll && !m_grouped.empty())
        rebuild();
}

void KavGrid::setSummaryFormat(const QString &format)
{
    m_summaryFormat = format;
    if (m_loadAll && !m_grouped.empty())
        rebuild();
}

void KavGrid::setGroupPanelHint(const QString &text)
{
    m_groupHint = text;
    m_groupPanel->update();
}

void KavGrid::setEditable(bool on)
{
    m_editable = on;
    m_view->setEditTriggers(on ? QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::SelectedClicked
                               : QAbstractItemView::NoEditTriggers);
    m_view->viewport()->update();
}

bool KavGrid::commitOpenEditor()
{
    return static_cast<KavGridView *>(m_view)->commitOpenEditor();
}

int KavGrid::pendingPictures() const
{
    auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate());
    return d ? d->pendingPictures() : 0;
}

std::size_t KavGrid::memoryUsage() const
{
    std::size_t bytes = m_model->memoryUsage() + m_selectionOrder.capacity() * sizeof(int);
    if (auto *d = static_cast<KavGridDelegate *>(m_view->itemDelegate()))
        bytes += d->memoryUsage();
    return bytes;
}

KavGridColumnKind KavGridDefaultColumnKind(const DataSetField &field)
{
    if (field.kind() == FieldKind::Lookup)
        return KavGridColumnKind::Lookup;
    switch (field.type()) {
    case FieldType::Boolean: return KavGridColumnKind::Check;
    case FieldType::Date:
    case FieldType::DateTime: return KavGridColumnKind::Date;
    case FieldType::Memo:
    case FieldType::FmtMemo:
    case FieldType::OraClob:
    case FieldType::OraBlob:
    case FieldType::Blob: return KavGridColumnKind::Blob;
    default: return KavGridColumnKind::Text;
    }
}

} // namespace kav
