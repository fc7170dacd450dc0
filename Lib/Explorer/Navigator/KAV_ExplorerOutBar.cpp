/*
 * Implements the navigator bar: a tool box whose pages each hold one group view, and each group
 * view wraps a private list widget that hands its mouse, drag and drop events back to the view.
 * The view keeps a content model that Refresh fills from the content controller's directory, and a
 * selection model whose changes it passes to the viewer base. A left press records the item and
 * the button, a move past the drag distance starts a drag through MakeDrag, and a release on the
 * same item runs the default operation; a right release shows the popup menu. The bar stores each
 * setting and passes it both to the groups already present and to each group AddGroup creates
 * later.
 */
#include "Lib/Explorer/Navigator/KAV_ExplorerOutBar.h"

#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "Lib/Explorer/Views/KAV_ExplorerMenus.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Platform/KavExceptions.h"

#include <QActionGroup>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace kav {

namespace {

// The gradient's colours unless the owner sets others: lighter and darker
// than the plain grey, which is what they meet at half way.
const QColor kGradientTop(0xA0, 0xA0, 0xA0);
const QColor kGradientBottom(0x60, 0x60, 0x60);

// The list of a group: mouse handling, drags and drops go to the group's view.
class TKavOutBarList : public QListView
{
public:
    // The owner is also the Qt parent, so the list is freed with its view. Drags are never started
    // by QListView itself; the owner starts them from viewMouseMove.
    explicit TKavOutBarList(TKavDirectoryDCOutBarVertListView *Owner)
        : QListView(Owner), m_owner(Owner)
    {
        setAcceptDrops(true);
        setDragEnabled(false);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setFrameShape(QFrame::NoFrame);
        setUniformItemSizes(true);
    }

    // The overrides below send events to the owner, so these let the owner run QListView's own
    // handling once it has made its checks.
    void baseMousePress(QMouseEvent *Event) { QListView::mousePressEvent(Event); }
    void baseMouseRelease(QMouseEvent *Event) { QListView::mouseReleaseEvent(Event); }
    void baseMouseDoubleClick(QMouseEvent *Event) { QListView::mouseDoubleClickEvent(Event); }

protected:
    void mousePressEvent(QMouseEvent *Event) override { m_owner->viewMousePress(Event); }
    void mouseReleaseEvent(QMouseEvent *Event) override { m_owner->viewMouseRelease(Event); }
    void mouseDoubleClickEvent(QMouseEvent *Event) override { m_owner->viewDoubleClick(Event); }
    // QListView's own move handling is never called, so neither its rubber band nor its built-in
    // drag start can run.
    void mouseMoveEvent(QMouseEvent *Event) override
    {
        // A held button sweeps no selection; it may start a drag.
        m_owner->viewMouseMove(Event);
        Event->accept();
    }
    // The gradient is in viewport coordinates, so a partial repaint of Event->rect() still gets
    // the shade of that height. With a viewport 201 pixels high it runs from y 0 to y 200; the
    // max(1, ...) keeps the end apart from the start when the height is 0 or 1. The items are
    // painted over it afterwards.
    void paintEvent(QPaintEvent *Event) override
    {
        if (m_owner->GradientBackground()) {
            QPainter painter(viewport());
            QLinearGradient gradient(0, 0, 0, std::max(1, viewport()->height() - 1));
            gradient.setColorAt(0, m_owner->GradientTop());
            gradient.setColorAt(1, m_owner->GradientBottom());
            painter.fillRect(Event->rect(), gradient);
        }
        QListView::paintEvent(Event);
    }
    void scrollContentsBy(int Dx, int Dy) override
    {
        QListView::scrollContentsBy(Dx, Dy);
        // The gradient stays with the list while the entries move: the
        // pixels scrolled along would carry the wrong shade.
        if (m_owner->GradientBackground())
            viewport()->update();
    }
    // The position is mapped from the viewport to the owner because ContextPopup takes a point in
    // the owner's coordinates.
    void contextMenuEvent(QContextMenuEvent *Event) override
    {
        // A mouse's menu opens on the right button's release; this one comes
        // from the keyboard.
        if (Event->reason() != QContextMenuEvent::Mouse)
            KavGuarded([&] { m_owner->ContextPopup(viewport()->mapTo(m_owner, Event->pos())); });
        Event->accept();
    }
    // Only a drag that carries a current drag object of this process is accepted; refusing the
    // others means no move or drop events follow for them.
    void dragEnterEvent(QDragEnterEvent *Event) override
    {
        Event->setAccepted(KavDragObjectOf(Event->mimeData()) != nullptr);
    }
    void dragMoveEvent(QDragMoveEvent *Event) override { m_owner->viewDragMove(Event); }
    void dropEvent(QDropEvent *Event) override { m_owner->viewDrop(Event); }
    // Only the grid's width follows the viewport; the height stays as applyViewStyle set it.
    void resizeEvent(QResizeEvent *Event) override
    {
        QListView::resizeEvent(Event);
        // One icon per row, across the whole group.
        if (viewMode() == QListView::IconMode)
            setGridSize(QSize(viewport()->width(), gridSize().height()));
    }

private:
    TKavDirectoryDCOutBarVertListView *m_owner;
};

// The static_cast holds only because the view's constructor always creates m_listView as a
// TKavOutBarList.
TKavOutBarList *outBarList(QListView *View)
{
    return static_cast<TKavOutBarList *>(View);
}

} // namespace

// ---------------------------------------------------------------------------
// The view of one group

TKavDirectoryDCOutBarVertListView::TKavDirectoryDCOutBarVertListView(QWidget *Parent)
    : TKavDirectoryContentViewer(Parent), m_gradientTop(kGradientTop),
      m_gradientBottom(kGradientBottom)
{
    m_model = new TKavDirectoryContentModel(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list must exist before the selection model is read, and setModel gives the list a new
    // selection model, so the order of these lines matters.
    m_listView = new TKavOutBarList(this);
    m_listView->setModel(m_model);
    m_selectionModel = m_listView->selectionModel();
    layout->addWidget(m_listView);

    // White text on grey.
    QPalette palette = m_listView->palette();
    // Base and Window share the grey that the gradient's two default colours meet at half way, so
    // switching the gradient off keeps the same middle tone.
    palette.setColor(QPalette::Base, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::white);
    m_listView->setPalette(palette);
    m_listView->setAutoFillBackground(true);

    // Selection changes from Qt reach the viewer base through selectionChanged, run through
    // KavGuarded like the file's other event-driven calls.
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &s, const QItemSelection &d) {
                KavGuarded([&] { selectionChanged(s, d); });
            });
    // SetViewStyle returns early when the value equals m_viewStyle's default, so the initial style
    // has to be applied directly here.
    SetMultiSelect(false);
    applyViewStyle();
}

TKavDirectoryDCOutBarVertListView::~TKavDirectoryDCOutBarVertListView() = default;

// Sets every layout property on each call, so switching between the two modes leaves nothing from
// the previous one.
void TKavDirectoryDCOutBarVertListView::applyViewStyle()
{
    const int small = style()->pixelMetric(QStyle::PM_SmallIconSize);
    const int large = style()->pixelMetric(QStyle::PM_LargeIconSize);
    m_listView->setFlow(QListView::TopToBottom);
    m_listView->setWrapping(false);
    m_listView->setMovement(QListView::Static);
    m_listView->setResizeMode(QListView::Adjust);
    if (m_viewStyle == TKavViewStyle::vsIcon) {
        m_listView->setViewMode(QListView::IconMode);
        m_listView->setIconSize(QSize(large, large));
        // Icon grid: at least twice the icon's width, and the icon plus two text lines plus 8
        // pixels high; with a large icon of 32 and a font height of 16 that gives a height of 32 +
        // 32 + 8 = 72 and a width of max(viewport width, 64).
        m_listView->setGridSize(QSize(std::max(m_listView->viewport()->width(), large * 2),
                                      large + 2 * fontMetrics().height() + 8));
    } else {
        m_listView->setViewMode(QListView::ListMode);
        m_listView->setIconSize(QSize(small, small));
        // An empty size removes the grid, so in list mode each row takes its own size.
        m_listView->setGridSize(QSize());
    }
    m_model->SetLargeIcons(m_viewStyle == TKavViewStyle::vsIcon);
    // A static list turns drops off; entries still take drops, and no drag
    // starts here.
    m_listView->setDragEnabled(false);
    m_listView->viewport()->setAcceptDrops(true);
}

void TKavDirectoryDCOutBarVertListView::SetViewStyle(TKavViewStyle Value)
{
    if (Value == m_viewStyle)
        return;
    m_viewStyle = Value;
    applyViewStyle();
}

void TKavDirectoryDCOutBarVertListView::SetHideDirectories(bool Value)
{
    if (Value == m_hideDirectories)
        return;
    m_hideDirectories = Value;
    // The model is rebuilt with or without the sub-directories; a view without a content
    // controller does nothing here.
    Refresh();
}

void TKavDirectoryDCOutBarVertListView::SetGradientBackground(bool Value)
{
    if (Value == m_gradient)
        return;
    m_gradient = Value;
    // Only a repaint is needed, since paintEvent reads the setting each time.
    m_listView->viewport()->update();
}

void TKavDirectoryDCOutBarVertListView::SetGradientColors(const QColor &Top, const QColor &Bottom)
{
    // No check for equal colours: each call repaints.
    m_gradientTop = Top;
    m_gradientBottom = Bottom;
    m_listView->viewport()->update();
}

void TKavDirectoryDCOutBarVertListView::SetMultiSelect(bool Value)
{
    m_multiSelect = Value;
    m_listView->setSelectionMode(Value ? QAbstractItemView::ExtendedSelection
                                       : QAbstractItemView::SingleSelection);
}

TKavDirectoryContentObject *TKavDirectoryDCOutBarVertListView::GetObjectAt(int X, int Y)
{
    // X and Y are in the view's coordinates and are mapped to the viewport, where indexAt works; a
    // point on no entry falls back to the shown directory, which may be null.
    const QPoint p = m_listView->viewport()->mapFrom(this, QPoint(X, Y));
    if (TKavDirectoryContentObject *e = m_model->EntryOf(m_listView->indexAt(p)))
        return e;
    return GetDirectory();
}

void TKavDirectoryDCOutBarVertListView::ExecuteOperation(TKavDirectoryOperation *Operation)
{
    bool handled = false;
    // A handler that sets handled stops both the controller and the per-entry calls.
    if (const TKavOperationEvent e = GetOnOperation())
        e(this, Operation, handled);
    if (handled)
        return;
    if (const IKavDirectoryContentControllerPtr controller = GetContentController())
        controller->ExecuteOperation(this, Operation);
    // The selection as it stands now, held by handles: an operation that
    // frees another selected entry leaves that one out.
    std::vector<IKavDirectoryContentObjectPtr> selected;
    // Handles are collected after the controller ran and before any entry runs, so changes to the
    // selection during the loop shift no index.
    for (int i = 0; i < SelectedCount(); ++i)
        selected.push_back(GetSelected(i)->Handle());
    for (const IKavDirectoryContentObjectPtr &h : selected)
        if (TKavDirectoryContentObject *o = KavContentObjectOrNull(h))
            ExecuteObjectOperation(o, Operation);
}

void TKavDirectoryDCOutBarVertListView::ObjectChanged(TKavDirectoryContentObject *Obj)
{
    modelObjectChanged(m_model, Obj);
}

void TKavDirectoryDCOutBarVertListView::ObjectRemoved(TKavDirectoryContentObject *Obj)
{
    modelObjectRemoved(m_model, Obj);
}

void TKavDirectoryDCOutBarVertListView::ObjectAdded(TKavDirectoryContentObject *Obj)
{
    // Hidden directories are filtered here as well as in Refresh, so an added sub-directory stays
    // hidden.
    if (m_hideDirectories && dynamic_cast<TKavDirectoryObject *>(Obj))
        return;
    modelObjectAdded(m_model, Obj, m_refreshing);
}

void TKavDirectoryDCOutBarVertListView::DirectoryStructureChanged(TKavDirectoryContentObject *Obj,
                                                                  TKavChange Change)
{
    // The base class handles the change first; only a rename of the shown directory itself updates
    // the caption.
    TKavDirectoryContentViewer::DirectoryStructureChanged(Obj, Change);
    if (Change == kavChangeName && Obj && Obj == GetDirectory())
        emit DirectoryNameChanged(Obj->GetName());
}

void TKavDirectoryDCOutBarVertListView::ContentControllerSet()
{
    // The selection is cleared whether or not a controller is now present; with none, the model
    // drops its controller and every item.
    selectionClear();
    if (!GetContentController()) {
        m_model->SetContentController(nullptr);
        m_model->Rebuild({});
        return;
    }
    if (TKavDirectoryObject *dir = GetDirectory())
        emit DirectoryNameChanged(dir->GetName());
}

void TKavDirectoryDCOutBarVertListView::Refresh()
{
    const IKavDirectoryContentControllerPtr controller = GetContentController();
    // The m_refreshing check stops a refresh from starting again inside a running refresh; the
    // scope guard resets both flags on any exit, including an exception.
    if (!controller || m_refreshing)
        return;
    m_refreshing = true;
    m_listView->setUpdatesEnabled(false);
    const auto done = qScopeGuard([this] {
        m_listView->setUpdatesEnabled(true);
        m_refreshing = false;
    });
    // A rebuilt list starts with nothing selected, so no selection reaches
    // an entry the list no longer shows.
    selectionClear();
    m_model->SetContentController(controller);
    // The model is emptied before EnsureSubDirectories and EnsureContents, which may load entries;
    // any ObjectAdded they cause sees m_refreshing set.
    m_model->Rebuild({});
    std::vector<TKavDirectoryContentObject *> entries;
    if (TKavDirectoryObject *dir = controller->GetDirectory()) {
        dir->EnsureSubDirectories();
        dir->EnsureContents();
        // Sub-directories come before contents in the rebuilt list.
        if (!m_hideDirectories)
            for (TKavDirectoryContentObject *sub : dir->SubDirectories())
                entries.push_back(sub);
        for (TKavDirectoryContentObject *content : dir->Contents())
            entries.push_back(content);
    }
    m_model->Rebuild(entries);
    UpdateNavigators();
}

void TKavDirectoryDCOutBarVertListView::ClearSelection()
{
    // The viewer base's selection and the list's selection model are both cleared.
    TKavDirectoryContentViewer::ClearSelection();
    m_selectionModel->clearSelection();
}

bool TKavDirectoryDCOutBarVertListView::SelectObject(TKavDirectoryContentObject *Obj)
{
    return selectModelRow(m_model, m_selectionModel, Obj);
}

void TKavDirectoryDCOutBarVertListView::selectionChanged(const QItemSelection &Selected,
                                                         const QItemSelection &Deselected)
{
    modelSelectionChanged(m_model, Selected, Deselected);
}

// ---------------------------------------------------------------------------
// Menus

void TKavDirectoryDCOutBarVertListView::BuildPopupMenu()
{
    TKavDirectoryContentViewerOperationsImp *ops = OperationsHandler();
    // The popup is cleared and refilled on each build; entry operations are added only when
    // something is selected, while the view menus are added each time.
    ops->ClearMenu();
    if (SelectedCount() > 0) {
        QList<TKavDirectoryContentObject *> selected;
        for (int i = 0; i < SelectedCount(); ++i)
            selected.append(GetSelected(i));
        TKavDirectoryOperations &list = ops->GetOperations();
        KavObjectMenuOperations(selected, list);
        ops->FillMenu(list, [ops](QAction *item) {
            KavGuarded([ops, item] { ops->OperationMenuClick(item); });
        });
    }
    addViewMenus(ops->GetPopupMenu());
}

void TKavDirectoryDCOutBarVertListView::addViewMenus(QMenu *Menu)
{
    // What the choices change: the bar's groups, or this view alone.
    QPointer<TKavDirectoryDCOutBar> bar = m_bar;
    QPointer<TKavDirectoryDCOutBarVertListView> self = this;
    const auto setStyle = [bar, self](TKavViewStyle Style) {
        if (bar)
            bar->SetViewStyle(Style);
        else if (self)
            self->SetViewStyle(Style);
    };
    const auto setExecuteOnClick = [bar, self](bool Value) {
        if (bar)
            bar->SetExecuteOnClick(Value);
        else if (self)
            self->SetExecuteOnClick(Value);
    };

    // Clearing the popup leaves its submenus; the ones of the last build go now.
    delete m_showMenu;
    delete m_activateMenu;

    Menu->addSeparator();
    QMenu *show = Menu->addMenu(QStringLiteral("Vis"));
    m_showMenu = show;
    // An action group is exclusive by default, so only one style is checked; a style other than
    // these two leaves both unchecked.
    auto *styles = new QActionGroup(show);
    const struct
    {
        const char *Caption;
        TKavViewStyle Style;
    } choices[] = {{"Store ikon", TKavViewStyle::vsIcon}, {"Små ikon", TKavViewStyle::vsSmallIcon}};
    for (const auto &c : choices) {
        QAction *a = show->addAction(QString::fromUtf8(c.Caption));
        a->setCheckable(true);
        a->setChecked(m_viewStyle == c.Style);
        styles->addAction(a);
        // The style is copied so each action's lambda keeps its own value.
        const TKavViewStyle style = c.Style;
        connect(a, &QAction::triggered, this, [setStyle, style] { setStyle(style); });
    }
    show->addSeparator();
    QAction *directories = show->addAction(QStringLiteral("Vis kataloger"));
    directories->setCheckable(true);
    directories->setChecked(!m_hideDirectories);
    // The current value is read when the action fires, not the checked state at build time.
    connect(directories, &QAction::triggered, this, [bar, self] {
        KavGuarded([&] {
            if (bar)
                bar->SetHideDirectories(!bar->HideDirectories());
            else if (self)
                self->SetHideDirectories(!self->HideDirectories());
        });
    });

    QMenu *activate = Menu->addMenu(QStringLiteral("Aktiviser"));
    m_activateMenu = activate;
    auto *clicks = new QActionGroup(activate);
    QAction *single = activate->addAction(QStringLiteral("Enkeltklikk"));
    QAction *twice = activate->addAction(QStringLiteral("Dobbeltklikk"));
    for (QAction *a : {single, twice}) {
        a->setCheckable(true);
        clicks->addAction(a);
    }
    // The view's own value, which matches the bar's whenever the bar set it.
    single->setChecked(m_executeOnClick);
    twice->setChecked(!m_executeOnClick);
    connect(single, &QAction::triggered, this, [setExecuteOnClick] { setExecuteOnClick(true); });
    connect(twice, &QAction::triggered, this, [setExecuteOnClick] { setExecuteOnClick(false); });
}

void TKavDirectoryDCOutBarVertListView::ContextPopup(const QPoint &ClientPos)
{
    BuildPopupMenu();
    TKavDirectoryContentViewerOperationsImp *ops = OperationsHandler();
    // Nothing is shown when the built menu has no actions.
    if (!ops->GetPopupMenu()->actions().isEmpty())
        ops->ShowPopup(mapToGlobal(ClientPos));
}

void TKavDirectoryDCOutBarVertListView::DefaultAction()
{
    // The whole popup is built only to find its default item.
    BuildPopupMenu();
    if (QAction *item = KavDefaultMenuItem(OperationsHandler()->GetPopupMenu()))
        item->trigger();
}

// ---------------------------------------------------------------------------
// Mouse, drags and drops

void TKavDirectoryDCOutBarVertListView::viewMousePress(QMouseEvent *Event)
{
    // The drag button and press index are reset on each press; only a left or right press on an
    // entry can later start a drag.
    const QPoint pos = Event->position().toPoint();
    const QModelIndex index = m_listView->indexAt(pos);
    m_pressIndex = QPersistentModelIndex();
    m_dragButton = Qt::NoButton;
    if (index.isValid() && m_model->EntryOf(index) &&
        (Event->button() == Qt::LeftButton || Event->button() == Qt::RightButton)) {
        m_dragButton = Event->button();
        m_pressPos = pos;
    }
    // Over empty space the list's own press handling never runs.
    if (!index.isValid() || !m_model->EntryOf(index)) {
        // A press where no item is clears the selection.
        KavGuarded([this] { ClearSelection(); });
        Event->accept();
        return;
    }
    if (Event->button() == Qt::RightButton) {
        m_listView->setFocus(Qt::MouseFocusReason);
        // A right press on an already-selected item keeps the current selection, so the menu acts
        // on a multiple selection; otherwise the item is selected alone. NoUpdate moves the
        // current index without changing the selection again.
        if (!m_selectionModel->isSelected(index)) {
            m_selectionModel->select(index, QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
            m_selectionModel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        Event->accept();
        return;
    }
    // QListView selects on a left press; m_pressIndex is set after that, and only for the left
    // button, for the click check at release.
    outBarList(m_listView)->baseMousePress(Event);
    if (Event->button() == Qt::LeftButton)
        m_pressIndex = index;
}

void TKavDirectoryDCOutBarVertListView::viewMouseMove(QMouseEvent *Event)
{
    // With a drag distance of 10, a move of (4, 5) from the press gives a manhattan length of 9
    // and starts nothing, while (6, 5) gives 11 and starts the drag. m_dragging stops a second
    // drag from moves that arrive while one runs.
    if (!m_dragEnabled || m_dragging || m_dragButton == Qt::NoButton ||
        !(Event->buttons() & m_dragButton) ||
        (Event->position().toPoint() - m_pressPos).manhattanLength() <
            QApplication::startDragDistance())
        return;
    // Clearing the button means one press starts at most one drag.
    m_dragButton = Qt::NoButton;
    // A drag is no click: its release runs nothing.
    m_pressIndex = QPersistentModelIndex();
    KavGuarded([this] { startDrag(); });
}

std::unique_ptr<QDrag> TKavDirectoryDCOutBarVertListView::MakeDrag()
{
    TKavDragControlObject *dragObject = nullptr;
    // The handler may leave dragObject null, and then the selection is dragged.
    if (OnStartDrag)
        OnStartDrag(this, dragObject);
    if (!dragObject && SelectedCount() > 0) {
        QList<TKavDirectoryContentObject *> entries;
        for (int i = 0; i < SelectedCount(); ++i)
            entries.append(GetSelected(i));
        dragObject = KavStartExplorerDrag(m_listView, entries);
    }
    if (!dragObject)
        return nullptr;
    auto drag = std::make_unique<QDrag>(m_listView);
    // QDrag takes ownership of the mime data, so the unique_ptr lets it go.
    drag->setMimeData(KavExplorerDragMimeData(dragObject).release());
    return drag;
}

void TKavDirectoryDCOutBarVertListView::startDrag()
{
    std::unique_ptr<QDrag> drag = MakeDrag();
    if (!drag)
        return;
    m_dragging = true;
    // Qt frees the drag once it has ended; the drop may have taken the group
    // away meanwhile.
    const QPointer<TKavDirectoryDCOutBarVertListView> self = this;
    // exec blocks in a nested event loop until the drag ends; Copy is the action offered by
    // default.
    const Qt::DropAction action =
        drag.release()->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    if (!self)
        return;
    // Reached only while the view still exists, so its members are valid here.
    m_dragging = false;
    if (OnEndDrag)
        OnEndDrag(this, action != Qt::IgnoreAction);
}

void TKavDirectoryDCOutBarVertListView::viewMouseRelease(QMouseEvent *Event)
{
    m_dragButton = Qt::NoButton;
    // The right button's press already set the selection; the release shows the popup at the
    // release point and skips the list's own release handling.
    if (Event->button() == Qt::RightButton) {
        Event->accept();
        // Over an item the menu holds its operations; over empty space (the
        // press cleared the selection) only the choices of the bar.
        const QPoint p = m_listView->viewport()->mapTo(this, Event->position().toPoint());
        KavGuarded([&] { ContextPopup(p); });
        return;
    }
    outBarList(m_listView)->baseMouseRelease(Event);
    // The press index is copied and cleared before DefaultAction runs, so no later release reuses
    // it; a persistent index whose row was removed since the press is invalid and runs nothing.
    const QPersistentModelIndex pressed = m_pressIndex;
    m_pressIndex = QPersistentModelIndex();
    // A click: pressed and released on the same item.
    if (Event->button() == Qt::LeftButton && m_executeOnClick && pressed.isValid() &&
        m_listView->indexAt(Event->position().toPoint()) == pressed)
        KavGuarded([this] { DefaultAction(); });
}

void TKavDirectoryDCOutBarVertListView::viewDoubleClick(QMouseEvent *Event)
{
    outBarList(m_listView)->baseMouseDoubleClick(Event);
    Event->accept();
    // Clearing the press index means the release after a double click runs nothing, so with
    // single-click execution a double click runs the default once, from its first click.
    m_pressIndex = QPersistentModelIndex();
    if (Event->button() != Qt::LeftButton || m_executeOnClick)
        return;
    // A double click on empty space runs nothing.
    if (!m_model->EntryOf(m_listView->indexAt(Event->position().toPoint())))
        return;
    KavGuarded([this] { DefaultAction(); });
}

void TKavDirectoryDCOutBarVertListView::viewDragMove(QDragMoveEvent *Event)
{
    // The drop rules shared by the viewers decide what the list accepts, then OnDragOver gets its
    // say.
    dragMoveOver(m_listView, Event, OnDragOver);
}

void TKavDirectoryDCOutBarVertListView::viewDrop(QDropEvent *Event)
{
    dropOn(m_listView, Event);
}

// ---------------------------------------------------------------------------
// The bar

TKavDirectoryDCOutBar::TKavDirectoryDCOutBar(QWidget *Parent)
    : QToolBox(Parent), m_gradientTop(kGradientTop), m_gradientBottom(kGradientBottom)
{
    // An object name lets style sheets and lookups find the bar.
    setObjectName(QStringLiteral("KavDirectoryDCOutBar"));
}

TKavDirectoryDCOutBar::~TKavDirectoryDCOutBar() = default;

QList<TKavDirectoryDCOutBarVertListView *> TKavDirectoryDCOutBar::views() const
{
    QList<TKavDirectoryDCOutBarVertListView *> result;
    // GroupView answers null for a page that is not a group view, so such pages are skipped.
    for (int i = 0; i < count(); ++i)
        if (TKavDirectoryDCOutBarVertListView *v = GroupView(i))
            result.append(v);
    return result;
}

TKavDirectoryDCOutBarVertListView *TKavDirectoryDCOutBar::AddGroup(const QString &Caption,
                                                                   int Position)
{
    // Each group starts with the bar's current settings; the events are passed on only when set.
    auto *view = new TKavDirectoryDCOutBarVertListView(this);
    view->SetBar(this);
    view->SetMultiSelect(m_multiSelect);
    view->SetViewStyle(m_viewStyle);
    view->SetHideDirectories(m_hideDirectories);
    view->SetExecuteOnClick(m_executeOnClick);
    view->SetGradientBackground(m_gradient);
    view->SetGradientColors(m_gradientTop, m_gradientBottom);
    view->SetDragEnabled(m_dragEnabled);
    if (m_onObjectOperation)
        view->SetOnObjectOperation(m_onObjectOperation);
    if (m_onOperation)
        view->SetOnOperation(m_onOperation);
    // Put at its place at once: a group is never moved between the tool
    // box's pages.
    insertItem(Position < 0 || Position > count() ? count() : Position, view, Caption);
    return view;
}

TKavDirectoryDCOutBarVertListView *
TKavDirectoryDCOutBar::AddDirectoryGroup(TKavDirectoryObject *Directory, int Position)
{
    // A null Directory fails the assertion.
    KAV_ASSERT(Directory, QStringLiteral("TKavDirectoryDCOutBar.AddDirectoryGroup: no directory"));
    TKavDirectoryDCOutBarVertListView *view = AddGroup(Directory->GetName(), Position);
    // Connected before the directory is set, so a name emitted while setting it already reaches
    // the caption; the index is looked up at each emit because inserts and removals shift it, and
    // a removed group gives -1 and is ignored.
    connect(view, &TKavDirectoryDCOutBarVertListView::DirectoryNameChanged, this,
            [this, view](const QString &Name) {
                const int index = IndexOfGroup(view);
                if (index >= 0)
                    setItemText(index, Name);
            });
    if (TKavDirectoryController *controller = Directory->GetDirectoryController())
        view->SetDirectoryController(controller);
    view->SetDirectory(Directory);
    return view;
}

TKavDirectoryDCOutBarVertListView *TKavDirectoryDCOutBar::GroupView(int Index) const
{
    return qobject_cast<TKavDirectoryDCOutBarVertListView *>(widget(Index));
}

int TKavDirectoryDCOutBar::IndexOfGroup(const TKavDirectoryDCOutBarVertListView *View) const
{
    for (int i = 0; i < count(); ++i)
        if (widget(i) == View)
            return i;
    return -1;
}

void TKavDirectoryDCOutBar::RemoveGroup(int Index)
{
    // An index with no page answers null and removes nothing.
    QWidget *page = widget(Index);
    if (!page)
        return;
    // removeItem only takes the page out of the tool box, so it is freed here.
    removeItem(Index);
    delete page;
}

void TKavDirectoryDCOutBar::ClearGroups()
{
    // Removing from the end keeps the remaining indices unchanged.
    while (count() > 0)
        RemoveGroup(count() - 1);
}

void TKavDirectoryDCOutBar::SetViewStyle(TKavViewStyle Value)
{
    // The stored value is what AddGroup gives groups added later.
    m_viewStyle = Value;
    for (TKavDirectoryDCOutBarVertListView *v : views())
        v->SetViewStyle(Value);
}

void TKavDirectoryDCOutBar::SetExecuteOnClick(bool Value)
{
    m_executeOnClick = Value;
    for (TKavDirectoryDCOutBarVertListView *v : views())
        v->SetExecuteOnClick(Value);
}

void TKavDirectoryDCOutBar::SetHideDirectories(bool Value)
{
    m_hideDirectories = Value;
    for (TKavDirectoryDCOutBarVertListView *v : views())
        v->SetHideDirectories(Value);
}

void TKavDirectoryDCOutBar::SetMultiSelect(bool Value)
{
    m_multiSelect = Value;
    for (TKavDirectoryDCOutBarVertListView *v : views())
        v->SetMultiSelect(Value);
}

void TKavDirectoryDCOutBar::SetGradientBackground(bool Value)
{
    m_gradient = Value;
    for (TKavDirectoryDCOutBarVertListView *v : views())
        v->SetGradientBackground(Value);
}

void TKavDirectoryDCOutBar::SetGradientColors(const QColor &Top, const QColor &Bottom)
{
    m_gradientTop = Top;
    m_gradientBottom = Bottom;
    for (TKavDirectoryDCOutBarVertListView *v : views())
        v->SetGradientColors(Top, Bottom);
}

void TKavDirectoryDCOutBar::SetDragEnabled(bool Value)
{
    m_dragEnabled = Value;
    for (TKavDirectoryDCOutBarVertListView *v : views())
        v->SetDragEnabled(Value);
}

void TKavDirectoryDCOutBar::SetOnObjectOperation(TKavOperationObjectEvent Value)
{
    // The bar keeps its own copy, and each view gets one of the stored value.
    m_onObjectOperation = std::move(Value);
    for (TKavDirectoryDCOutBarVertListView *v : views())
        v->SetOnObjectOperation(m_onObjectOperation);
}

void TKavDirectoryDCOutBar::SetOnOperation(TKavOperationEvent Value)
{
    m_onOperation = std::move(Value);
    for (TKavDirectoryDCOutBarVertListView *v : views())
        v->SetOnOperation(m_onOperation);
}

} // namespace kav
