/*
 * Shows the members of a saved list in a window. It provides thumbnail settings and builders, a
 * table model that owns the members, an icon view and a detail view sharing one painting delegate,
 * a browser that steps through members, and an adapter over the meta controller. The model serves
 * caption, table name and sort number, followed by extra text columns. Both views route drag
 * start, drag enter and move, and drop to the form (PrepareDrag, DragPicture, CanAcceptDrop,
 * DropOn, FinishDrag), mostly under KavGuarded so exceptions do not escape the event handlers. The
 * browser walks rows in the form's display order, which it caches until ResetOrder.
 */
#include "Lib/KAV_DBList/KAV_DBListView.h"

#include "Lib/DataSetTools/KAV_Graphics.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/KAV_DBList/KAV_DBListUi.h"
#include "Lib/KAV_DBList/KAV_DBListViewStatements.h"
#include "Lib/Services/KavThreadMessages.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCollator>
#include <QDialog>
#include <QDrag>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace kav {

namespace {

// The place name passed to KavRaiseInternalError by the delegate.
const QString kViewPlace = QStringLiteral("TKavDBListViewForm");

} // namespace

// =========================================================================
// Thumbnails

void TKavDBThumbProperties::SetMaxWidth(int Value)
{
    // A value outside MinSize..MaxSize is ignored and the previous size stays.
    if (Value >= MinSize && Value <= MaxSize)
        m_maxWidth = Value;
}

void TKavDBThumbProperties::SetMaxHeight(int Value)
{
    if (Value >= MinSize && Value <= MaxSize)
        m_maxHeight = Value;
}

// Returns true only on OK with both fields parsing as integers; a value out of range is then still
// dropped by the setters, yet true is returned.
bool TKavDBThumbProperties::Execute(QWidget *Parent)
{
    QDialog dialog(Parent);
    dialog.setWindowTitle(QStringLiteral("Miniatyrstørrelse"));
    dialog.resize(200, 150);
    auto *grid = new QGridLayout(&dialog);
    auto *widthEdit = new QLineEdit(QString::number(m_maxWidth), &dialog);
    auto *heightEdit = new QLineEdit(QString::number(m_maxHeight), &dialog);
    auto *widthLabel = new QLabel(QStringLiteral("&Bredde"), &dialog);
    auto *heightLabel = new QLabel(QStringLiteral("&Høyde"), &dialog);
    widthLabel->setBuddy(widthEdit);
    heightLabel->setBuddy(heightEdit);
    widthEdit->setObjectName(QStringLiteral("Bredde"));
    heightEdit->setObjectName(QStringLiteral("Hoyde"));
    grid->addWidget(widthLabel, 0, 0);
    grid->addWidget(widthEdit, 0, 1);
    grid->addWidget(heightLabel, 1, 0);
    grid->addWidget(heightEdit, 1, 1);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("&OK"), &dialog);
    auto *cancel = new QPushButton(QStringLiteral("&Avbryt"), &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    bool okWidth = false;
    bool okHeight = false;
    const int width = widthEdit->text().trimmed().toInt(&okWidth);
    const int height = heightEdit->text().trimmed().toInt(&okHeight);
    // If either field is not a number, neither size changes.
    if (!okWidth || !okHeight)
        return false;
    SetMaxWidth(width);
    SetMaxHeight(height);
    return true;
}

QImage KavMakeThumbnail(const QImage &Picture, const TKavDBThumbProperties &Properties)
{
    if (Picture.isNull())
        return QImage();
    // Only shrinks: s stays 1 for a picture that fits. Example: 400 x 200 in a 100 x 100 box gives
    // s = min(0.25, 0.5) = 0.25 and 100 x 50, or 96 x 46 with DrawCanvas, which leaves 2 pixels on
    // each side for the delegate's frame.
    double s = 1.0;
    const QSize box = Properties.ThumbSize();
    if (Picture.width() > box.width() || Picture.height() > box.height())
        s = std::min(double(box.width()) / Picture.width(),
                     double(box.height()) / Picture.height());
    int w = int(std::lround(Picture.width() * s));
    int h = int(std::lround(Picture.height() * s));
    if (Properties.DrawCanvas) {
        w -= 4;
        h -= 4;
    }
    // At least 1 on each side, since KavResample returns a null image for a side below 1.
    w = std::max(w, 1);
    h = std::max(h, 1);
    // Nearest-pixel scaling; the aspect ratio needs no keeping because w and h are already
    // proportional.
    if (Properties.QuickStretch)
        return Picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return KavResample(Picture, QSize(w, h), Properties.StretchFilter);
}

QImage KavThumbnailOfBytes(const QByteArray &Bytes, const TKavDBThumbProperties &Properties)
{
    // The bytes are loaded to fit the thumbnail box first; a null load gives a null thumbnail.
    return KavMakeThumbnail(KavLoadPictureToFit(Bytes, Properties.ThumbSize()), Properties);
}

QImage KavUnshownThumbnail(const QImage &Icon, const TKavDBThumbProperties &Properties)
{
    const QSize box = Properties.ThumbSize();
    // At most 32 on a side and never larger than the thumbnail box.
    const int side = std::min({32, box.width(), box.height()});
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    if (!Icon.isNull())
        painter.drawImage(QPoint((side - Icon.width()) / 2, (side - Icon.height()) / 2), Icon);
    // The marker in the lower right quarter, over the icon.
    KavPaintUnshownPicture(&painter, QRect(side / 2 - 2, side / 2 - 2, side / 2 + 2, side / 2 + 2));
    return out;
}

// =========================================================================
// The model

TKavDBListModel::TKavDBListModel(QObject *Parent) : QAbstractTableModel(Parent) {}

TKavDBListModel::~TKavDBListModel() = default;

int TKavDBListModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_members.size());
}

int TKavDBListModel::columnCount(const QModelIndex &Parent) const
{
    // Three fixed columns plus the extra count given to SetMembers.
    return Parent.isValid() ? 0 : 3 + m_extraColumns;
}

QVariant TKavDBListModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= int(m_members.size()))
        return QVariant();
    TKavDBListObject &m = *m_members[std::size_t(Index.row())];
    const int col = Index.column();
    switch (Role) {
    case Qt::ToolTipRole:
        // Only column 0 of a member with a picture error gets the extra line; every other tooltip
        // falls through to the display text.
        if (col == 0 && !m.PictureError.isEmpty())
            return m.Caption + QLatin1Char('\n') + KavUnshownPictureText(m.PictureError);
        [[fallthrough]];
    case Qt::DisplayRole:
        switch (col) {
        case 0: return m.Caption;
        case 1: return m.Table ? m.Table->DisplayName() : QStringLiteral("Ukjent");
        case 2: return QString::number(m.SortNumber);
        // value() gives an empty string for a text the member lacks.
        default: return m.Texts.value(col - 3);
        }
    case Qt::DecorationRole:
        if (col == 0) {
            const QImage small = SmallImageOf(m);
            if (!small.isNull())
                return QIcon(QPixmap::fromImage(small));
        }
        return QVariant();
    case ThumbnailRole:
        // A set ThumbnailProvider takes precedence; otherwise the table's small image serves.
        if (ThumbnailProvider)
            return ThumbnailProvider(m);
        return SmallImageOf(m);
    default: return QVariant();
    }
}

QVariant TKavDBListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Extra columns get an empty header.
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QVariant();
    switch (Section) {
    case 0: return QStringLiteral("Navn");
    case 1: return QStringLiteral("Type");
    case 2: return QStringLiteral("Sortering");
    default: return QString();
    }
}

Qt::ItemFlags TKavDBListModel::flags(const QModelIndex &Index) const
{
    // The empty area below the items takes drops; items can be dragged but are not drop targets
    // themselves.
    if (!Index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
           Qt::ItemNeverHasChildren;
}

void TKavDBListModel::sort(int Column, Qt::SortOrder Order)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Column 2 is compared by number below, so this lambda never needs to handle it.
    const auto text = [this, Column](const TKavDBListObject &m) -> QString {
        switch (Column) {
        case 0: return m.Caption;
        case 1: return m.Table ? m.Table->DisplayName() : QStringLiteral("Ukjent");
        default: return m.Texts.value(Column - 3);
        }
    };
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes and the member at each old row are recorded before sorting, because
    // row numbers change.
    const QModelIndexList before = persistentIndexList();
    std::vector<TKavDBListObject *> oldOrder;
    oldOrder.reserve(m_members.size());
    for (const auto &m : m_members)
        oldOrder.push_back(m.get());
    const auto less = [&](const std::unique_ptr<TKavDBListObject> &a,
                          const std::unique_ptr<TKavDBListObject> &b) {
        // Descending order swaps the operands rather than negating the test, so stable_sort keeps
        // equal members in their current order both ways.
        const TKavDBListObject &l = Order == Qt::AscendingOrder ? *a : *b;
        const TKavDBListObject &r = Order == Qt::AscendingOrder ? *b : *a;
        if (Column == 2)
            return l.SortNumber < r.SortNumber;
        return collator.compare(text(l), text(r)) < 0;
    };
    std::stable_sort(m_members.begin(), m_members.end(), less);
    std::unordered_map<TKavDBListObject *, int> newRow;
    newRow.reserve(m_members.size());
    for (int i = 0; i < int(m_members.size()); ++i)
        newRow.emplace(m_members[std::size_t(i)].get(), i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(index.isValid() ? this->index(newRow.at(oldOrder[std::size_t(index.row())]),
                                                   index.column())
                                     : QModelIndex());
    // Selections and the current item in the views follow their members.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TKavDBListModel::SetMembers(std::vector<std::unique_ptr<TKavDBListObject>> Members,
                                 int ExtraColumns)
{
    // A reset makes the views drop every index; the model takes ownership of Members.
    beginResetModel();
    m_members = std::move(Members);
    m_extraColumns = ExtraColumns;
    endResetModel();
}

void TKavDBListModel::Clear()
{
    SetMembers({}, 0);
}

TKavDBListObject *TKavDBListModel::Member(int Row) const
{
    return Row >= 0 && Row < int(m_members.size()) ? m_members[std::size_t(Row)].get() : nullptr;
}

void TKavDBListModel::RemoveRows(QList<int> Rows)
{
    // Rows is taken by value, so the caller's list is not reordered. Duplicates are removed, and
    // out-of-range rows are skipped. Example: [3, 1, 3] becomes [1, 3], and row 3 is removed
    // before row 1.
    std::sort(Rows.begin(), Rows.end());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    // From the last, so that the rows before keep their numbers.
    for (auto it = Rows.crbegin(); it != Rows.crend(); ++it) {
        const int row = *it;
        if (row < 0 || row >= int(m_members.size()))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_members.erase(m_members.begin() + row);
        endRemoveRows();
    }
}

void TKavDBListModel::MemberChanged(int Row)
{
    // Refreshes every column of the row.
    emit dataChanged(index(Row, 0), index(Row, columnCount() - 1));
}

void TKavDBListModel::SetSmallImages(const QList<QImage> &Images)
{
    m_smallImages = Images;
}

QImage TKavDBListModel::SmallImageOf(const TKavDBListObject &Member) const
{
    // Uses the table's image index, or 7 when the member has no table; value() gives a null image
    // for an index beyond the list set by SetSmallImages.
    const int index = Member.Table ? Member.Table->ImageIndex() : 7;
    return m_smallImages.value(index);
}

// =========================================================================
// The views

namespace {

// Paints an item's icon the window's way: thumbnails on a canvas in the
// large-icon style, the table icon otherwise; the text as the style draws it.
class TKavDBListItemDelegate : public QStyledItemDelegate
{
public:
    TKavDBListItemDelegate(TKavDBListViewForm *Form, QObject *Parent)
        : QStyledItemDelegate(Parent), m_form(Form)
    {}

    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        // Large-icon items are painted and sized here; every other style uses the default
        // delegate.
        if (!largeIcons())
            return QStyledItemDelegate::sizeHint(Option, Index);
        // Never reads the thumbnail: only painted items make one.
        const QSize thumb = m_form->ThumbProperties().ThumbSize();
        const int text = Option.fontMetrics.height() * 2 + 4;
        // At least 80 wide, the thumbnail box plus 8, with room for two text lines below.
        return QSize(std::max(thumb.width() + 8, 80), thumb.height() + 8 + text);
    }

    void paint(QPainter *Painter, const QStyleOptionViewItem &Option,
               const QModelIndex &Index) const override
    {
        if (!largeIcons() || Index.column() != 0) {
            QStyledItemDelegate::paint(Painter, Option, Index);
            return;
        }
        // A row without a member is an internal error raised at kViewPlace.
        TKavDBListObject *member = m_form->Model()->Member(Index.row());
        if (!member)
            KavRaiseInternalError(QStringLiteral("Manglar data i node"), kViewPlace);
        const TKavDBThumbProperties &props = m_form->ThumbProperties();
        const QSize box = props.ThumbSize();
        // The icon box is centred horizontally, 4 pixels below the top of the cell.
        const QRect iconRect(Option.rect.left() + (Option.rect.width() - box.width()) / 2,
                             Option.rect.top() + 4, box.width(), box.height());
        Painter->save();
        if (Option.state & QStyle::State_Selected)
            Painter->fillRect(Option.rect, Option.palette.highlight().color().lighter(160));
        QImage image;
        // ThumbnailOf gives the thumbnail, which the form may build at this point; otherwise the
        // table's small icon is drawn.
        if (props.DisplayThumbs)
            image = m_form->ThumbnailOf(*member);
        else
            image = m_form->Model()->SmallImageOf(*member);
        if (props.DrawCanvas) {
            // A grey canvas with light top and left edges and dark bottom and right edges.
            Painter->fillRect(iconRect, QColor(0xc0, 0xc0, 0xc0));
            Painter->setPen(Qt::white);
            Painter->drawLine(iconRect.topLeft(), iconRect.topRight());
            Painter->drawLine(iconRect.topLeft(), iconRect.bottomLeft());
            Painter->setPen(QColor(0x80, 0x80, 0x80));
            Painter->drawLine(iconRect.bottomLeft(), iconRect.bottomRight());
            Painter->drawLine(iconRect.topRight(), iconRect.bottomRight());
        }
        if (!image.isNull()) {
            QPoint at(iconRect.left() + (iconRect.width() - image.width()) / 2,
                      iconRect.top() + (iconRect.height() - image.height()) / 2);
            if (props.DrawCanvas) {
                // Keeps a large image's top left corner 2 pixels inside the frame.
                at.setX(std::max(at.x(), iconRect.left() + 2));
                at.setY(std::max(at.y(), iconRect.top() + 2));
            }
            Painter->drawImage(at, image);
        }
        const QRect textRect(Option.rect.left(), iconRect.bottom() + 4, Option.rect.width(),
                             Option.rect.bottom() - iconRect.bottom() - 4);
        Painter->setPen(Option.palette.text().color());
        // The caption is elided at twice the width, so it wraps to about the two lines sizeHint
        // reserves.
        Painter->drawText(
            textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
            Option.fontMetrics.elidedText(member->Caption, Qt::ElideRight, textRect.width() * 2));
        Painter->restore();
    }

private:
    bool largeIcons() const { return m_form->ViewStyle() == TKavDBListViewForm::vsIcon; }
    TKavDBListViewForm *m_form;
};

// The list cursors while members are dragged: 11 when a drop adds, 12
// when it moves (Shift).
void setListDragCursors(QDrag *Drag)
{
    Drag->setDragCursor(QPixmap::fromImage(KavDBListCursorImage(QStringLiteral("ADDCURSOR"))),
                        Qt::CopyAction);
    Drag->setDragCursor(QPixmap::fromImage(KavDBListCursorImage(QStringLiteral("MOVECURSOR"))),
                        Qt::MoveAction);
}

// A drag of the members selected in one of the list's views (icons or
// details): the form makes the data and the picture and ends the drag.
void startListDrag(TKavDBListViewForm *Form, QAbstractItemView *View)
{
    QMimeData *mime = nullptr;
    // If PrepareDrag throws or returns null, no drag starts.
    KavGuarded([&] { mime = Form->PrepareDrag(View); });
    if (!mime)
        return;
    // The drag is parented to the view and takes ownership of the mime data.
    auto *drag = new QDrag(View);
    drag->setMimeData(mime);
    QPoint hotSpot;
    const QPixmap picture = Form->DragPicture(View, &hotSpot);
    if (!picture.isNull()) {
        drag->setPixmap(picture);
        drag->setHotSpot(hotSpot);
        // The current drag object keeps the picture only when it is a view-items drag.
        if (auto *items =
                dynamic_cast<TKavDBListViewItemsDragObject *>(TKavDragControlObject::Current()))
            items->SetDragImages(picture);
    }
    setListDragCursors(drag);
    // Blocks until the drop ends, offering copy (the default) and move.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // FinishDrag runs after every drag, whatever the outcome.
    KavGuarded([Form] { Form->FinishDrag(); });
}

} // namespace

TKavDBListIconView::TKavDBListIconView(TKavDBListViewForm *Form) : QListView(Form), m_form(Form)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    // The form decides where a drop lands, so the view draws no indicator.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Uniform sizes match the delegate, whose size hint is the same for every item.
    setUniformItemSizes(true);
    setItemDelegate(new TKavDBListItemDelegate(Form, this));
}

QPoint TKavDBListIconView::ItemPosition(const QModelIndex &Index) const
{
    return rectForIndex(Index).topLeft();
}

void TKavDBListIconView::SetItemPosition(const QModelIndex &Index, QPoint Position)
{
    setPositionForIndex(Position, Index);
}

QPoint TKavDBListIconView::ViewOrigin() const
{
    // The scroll bar values serve as the origin of the visible area in content coordinates.
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TKavDBListIconView::startDrag(Qt::DropActions Actions)
{
    // The offered actions are ignored; startListDrag sets its own.
    Q_UNUSED(Actions);
    startListDrag(m_form, this);
}

void TKavDBListIconView::dragEnterEvent(QDragEnterEvent *Event)
{
    // The form decides acceptance on both enter and move, so a drop is possible only where it
    // allows one.
    Event->setAccepted(m_form->CanAcceptDrop(Event->mimeData(), this));
}

void TKavDBListIconView::dragMoveEvent(QDragMoveEvent *Event)
{
    Event->setAccepted(m_form->CanAcceptDrop(Event->mimeData(), this));
}

void TKavDBListIconView::dropEvent(QDropEvent *Event)
{
    KavGuarded([&] { m_form->DropOn(this, Event); });
}

TKavDBListDetailView::TKavDBListDetailView(TKavDBListViewForm *Form) : QTreeView(Form), m_form(Form)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A flat list: no root decoration, and every row the same height.
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TKavDBListItemDelegate(Form, this));
}

void TKavDBListDetailView::startDrag(Qt::DropActions Actions)
{
    Q_UNUSED(Actions);
    startListDrag(m_form, this);
}

void TKavDBListDetailView::dragEnterEvent(QDragEnterEvent *Event)
{
    Event->setAccepted(m_form->CanAcceptDrop(Event->mimeData(), this));
}

void TKavDBListDetailView::dragMoveEvent(QDragMoveEvent *Event)
{
    Event->setAccepted(m_form->CanAcceptDrop(Event->mimeData(), this));
}

void TKavDBListDetailView::dropEvent(QDropEvent *Event)
{
    KavGuarded([&] { m_form->DropOn(this, Event); });
}

// =========================================================================
// Browser and the meta controller of the viewer area

TKavDBListBrowser::TKavDBListBrowser(TKavDBListViewForm *Form) : m_form(Form) {}

bool TKavDBListBrowser::NextObject(bool SkipSameObject)
{
    Q_UNUSED(SkipSameObject);
    // SkipSameObject has no effect; each call moves one position.
    return step(1);
}

bool TKavDBListBrowser::PreviousObject(bool SkipSameObject)
{
    Q_UNUSED(SkipSameObject);
    return step(-1);
}

void TKavDBListBrowser::BrowseObjects(const QStringList &IDs)
{
    // Does nothing with the ids.
    Q_UNUSED(IDs);
}

std::shared_ptr<IKavDBServices> TKavDBListBrowser::GetDBServices()
{
    // Gives null without a form or meta controller.
    if (!m_form || !m_form->m_metaController)
        return nullptr;
    const IKavDBServicesPtr services = m_form->m_metaController->GetDBServices();
    // Hands out services->Clone() rather than the controller's own object.
    return services ? services->Clone() : nullptr;
}

void TKavDBListBrowser::ResetOrder()
{
    // The next step re-reads the display order; call this whenever that order changes.
    m_order.clear();
    m_haveOrder = false;
}

bool TKavDBListBrowser::step(int Delta)
{
    if (!m_form)
        return false;
    TKavDBListViewForm &form = *m_form;
    const int count = form.Model()->MemberCount();
    if (count == 0)
        return false;
    // The display order is read once and reused until ResetOrder.
    if (!m_haveOrder) {
        m_order = form.RowsInDisplayOrder();
        m_haveOrder = true;
    }
    const QModelIndex current = form.CurrentView()->currentIndex();
    const QList<int> selected = form.SelectedRows();
    int position = -1;
    if (!selected.isEmpty()) {
        // The current row counts when it is selected; otherwise the first selected row does.
        const int row = current.isValid() && selected.contains(current.row()) ? current.row()
                                                                              : selected.first();
        const auto it = std::find(m_order.begin(), m_order.end(), row);
        position = it == m_order.end() ? -1 : int(it - m_order.begin());
    }
    int next;
    if (position < 0)
        next = Delta > 0 ? 0 : int(m_order.size()) - 1;
    else
        next = position + Delta;
    // No wrapping: moving past either end gives false and shows nothing.
    if (next < 0 || next >= int(m_order.size()))
        return false;
    form.ShowMember(m_order[std::size_t(next)]);
    return true;
}

TKavDBListViewInterfacedMetaController::TKavDBListViewInterfacedMetaController(
    TKAV_MetaController *MetaController)
    : m_metaController(MetaController)
{
    // The controller is asserted here and again in controller() before each forwarded call.
    KAV_ASSERT(MetaController, "TKavDBListViewInterfacedMetaController: MetaController");
}

TKAV_MetaController &TKavDBListViewInterfacedMetaController::controller() const
{
    KAV_ASSERT(m_metaController, "TKavDBListViewInterfacedMetaController: MetaController");
    return *m_metaController;
}

bool TKavDBListViewInterfacedMetaController::GetActive() const
{
    return controller().Active();
}

void TKavDBListViewInterfacedMetaController::SetActive(bool Value)
{
    controller().SetActive(Value);
}

TKAVGUIController *TKavDBListViewInterfacedMetaController::GetGUIController() const
{
    return controller().GUIController();
}

void TKavDBListViewInterfacedMetaController::SetGUIController(TKAVGUIController *Controller)
{
    controller().SetGUIController(Controller);
}

const QList<QImage> &TKavDBListViewInterfacedMetaController::GetImages() const
{
    // Forwards to GetMetaTableImagesChecked, while the small and large lists come from their own
    // getters.
    return controller().GetMetaTableImagesChecked();
}

const QList<QImage> &TKavDBListViewInterfacedMetaController::GetSmallImages() const
{
    return controller().GetMetaTableSmallImages();
}

const QList<QImage> &TKavDBListViewInterfacedMetaController::GetLargeImages() const
{
    return controller().GetMetaTableLargeImages();
}

// Browse requests are ignored by the list view's controller.
void TKavDBListViewInterfacedMetaController::BrowseTable(const IKavBrowseTableArgumentsPtr &) {}

void TKavDBListViewInterfacedMetaController::BrowseTableByName(const QString &, const QString &) {}

void TKavDBListViewInterfacedMetaController::BrowseObject(TKavMetaData_Table *, const QString &,
                                                          const IKAVObjectViewerArgumentPtr &)
{}

void TKavDBListViewInterfacedMetaController::BrowseDBList(const IKavDBListPtr &) {}

} // namespace kav
