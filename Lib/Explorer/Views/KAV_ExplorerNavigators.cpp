/*
 * Navigators that register with a content viewer through AddNavigator and RemoveNavigator; the
 * viewer then calls UpdateFromViewer and DirectoryChanged on them, and they move the viewer with
 * SetDirectory or SetContentController. There are three: an up button, a combo listing the path
 * from the root, and a tree. The tree's model owns a Node per loaded directory and indexes them by
 * directory in m_nodes. Each Node checks the directory's handle before use, and children load
 * lazily through canFetchMore and fetchMore. The tree view sends its mouse and drag events to the
 * navigator, which explores a newly current node after a delay and runs context and drop menus
 * through one shared popup.
 */
#include "Lib/Explorer/Views/KAV_ExplorerNavigators.h"

#include "Lib/Explorer/KAV_ExplorerDelete.h"
#include "Lib/Explorer/KAV_ExplorerDragObjects.h"
#include "Lib/Explorer/Views/KAV_ExplorerMenus.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Platform/KavExceptions.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>

namespace kav {

namespace {

void fill(QWidget *Owner, QWidget *Child)
{
    // The layout is parented to Owner and has no margins or spacing, so Child fills the whole
    // navigator.
    auto *layout = new QHBoxLayout(Owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Child);
}

// The path from the root down to Entry (Entry last).
QList<TKavDirectoryContentObject *> pathTo(TKavDirectoryContentObject *Entry)
{
    QList<TKavDirectoryContentObject *> path;
    // Each step prepends, so the root ends up first; with root R, child A and grandchild B, the
    // result is [R, A, B]. A null Entry gives an empty list.
    for (TKavDirectoryContentObject *e = Entry; e; e = e->Parent())
        path.prepend(e);
    return path;
}

} // namespace

// ---------------------------------------------------------------------------
// The navigator base

TKavDirectoryNavigator::TKavDirectoryNavigator(QWidget *Parent) : QWidget(Parent)
{
    resize(50, 50);
}

TKavDirectoryNavigator::~TKavDirectoryNavigator()
{
    // Unregisters only when the viewer can still be found, since a viewer that went away has
    // already cleared m_contentViewer through ViewerGone.
    if (IKavDirectoryContentViewer *v = KavFindContentViewer(m_contentViewer))
        v->RemoveNavigator(this);
}

void TKavDirectoryNavigator::SetContentViewer(QObject *Value)
{
    if (Value == m_contentViewer)
        return;
    // The old viewer is released and the field cleared before the new viewer is required. If
    // KavRequireContentViewer or AddNavigator throws, the navigator is left without a viewer
    // rather than pointing at the old one.
    if (IKavDirectoryContentViewer *old = KavFindContentViewer(m_contentViewer))
        old->RemoveNavigator(this);
    m_contentViewer = nullptr;
    if (Value) {
        KavRequireContentViewer(Value)->AddNavigator(this);
        m_contentViewer = Value;
    }
}

void TKavDirectoryNavigator::ViewerGone(QObject *Viewer)
{
    // Compares before clearing, so a notice from a viewer that was already replaced does not drop
    // the current one.
    if (m_contentViewer == Viewer)
        m_contentViewer = nullptr;
}

IKavDirectoryContentViewer *TKavDirectoryNavigator::viewer() const
{
    return KavRequireContentViewer(m_contentViewer);
}

IKavDirectoryContentViewer *TKavDirectoryNavigator::requireViewer() const
{
    // Gives a clear message for an unassigned viewer before viewer() requires one.
    KAV_ASSERT(m_contentViewer, QStringLiteral("No ContentViewer assigned"));
    return viewer();
}

TKavDirectoryController *TKavDirectoryNavigator::GetDirectoryController() const
{
    IKavDirectoryContentViewer *v = KavFindContentViewer(m_contentViewer);
    return v ? v->GetDirectoryController() : nullptr;
}

void TKavDirectoryNavigator::GoUp()
{
    IKavDirectoryContentViewer *v = viewer();
    const IKavDirectoryContentControllerPtr c = v->GetContentController();
    if (!c)
        return;
    // The target is the parent of the shown directory. With no shown directory, or at a root that
    // has no parent, the directory controller's root is used, so GoUp at a root sets that root
    // again.
    TKavDirectoryObject *dir = c->GetDirectory();
    TKavDirectoryObject *target = dir ? dir->Parent() : nullptr;
    if (!target && v->GetDirectoryController())
        target = v->GetDirectoryController()->GetRootDirectory();
    if (target)
        v->SetContentController(target->GetContentController());
}

void TKavDirectoryNavigator::GoDown()
{
    IKavDirectoryContentViewer *v = viewer();
    KAV_ASSERT(v->GetDirectoryController(), QStringLiteral("No DirectoryController assigned"));
    const IKavDirectoryContentControllerPtr c = v->GetContentController();
    if (!c)
        return;
    TKavDirectoryObject *target = nullptr;
    // With a shown directory, the target is its first sub-directory, and having none is an error
    // for the user. Without one, the target is the root.
    if (TKavDirectoryObject *dir = c->GetDirectory()) {
        if (dir->GetSubDirectoryCount() == 0)
            throw EKavError(
                QStringLiteral("Det eksisterer ingen underkataloger for gjeldende katalog"));
        target = dir->GetSubDirectory(0);
    } else {
        target = v->GetDirectoryController()->GetRootDirectory();
    }
    if (target)
        v->SetContentController(target->GetContentController());
}

// The base navigator reacts to neither notice; the combo and the tree override both.
void TKavDirectoryNavigator::DirectoryChanged(TKavDirectoryContentObject *, TKavChange) {}

void TKavDirectoryNavigator::UpdateFromViewer() {}

// ---------------------------------------------------------------------------
// The up button

QPixmap KavNavigatorUpArrow()
{
    // The pixmap size equals the icon size set on the up button, so the arrow is drawn without
    // scaling. The pen is off and antialiasing is off, so the shapes are filled with hard pixel
    // edges.
    QPixmap pixmap(15, 13);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    // A folder-up arrow: a head of three rows over a shaft bending right.
    QPainterPath head;
    head.moveTo(4.5, 0);
    head.lineTo(9, 5);
    head.lineTo(0, 5);
    head.closeSubpath();
    p.drawPath(head);
    p.drawRect(3, 5, 3, 6);
    p.drawRect(3, 10, 11, 3);
    return pixmap;
}

TKavDirectoryNavigatorUpBtn::TKavDirectoryNavigatorUpBtn(QWidget *Parent)
    : TKavDirectoryNavigator(Parent), m_button(new QToolButton(this))
{
    resize(21, 21);
    m_button->setIcon(QIcon(KavNavigatorUpArrow()));
    m_button->setIconSize(QSize(15, 13));
    m_button->setAutoRaise(true);
    m_button->setToolTip(QStringLiteral("Opp ett nivå"));
    fill(this, m_button);
    // KavGuarded handles an exception from GoUp, so it does not leave the slot.
    connect(m_button, &QToolButton::clicked, this, [this] { KavGuarded([this] { GoUp(); }); });
}

// ---------------------------------------------------------------------------
// The path combo

TKavDirectoryNavigatorComboBox::TKavDirectoryNavigatorComboBox(QWidget *Parent)
    : TKavDirectoryNavigator(Parent), m_combo(new QComboBox(this))
{
    resize(145, 21);
    m_combo->setEditable(false);
    fill(this, m_combo);
    // QComboBox::activated fires only on a user choice, not on setCurrentIndex, so the rebuild in
    // UpdateFromViewer does not trigger a navigation; m_filling guards chosen as well.
    connect(m_combo, &QComboBox::activated, this,
            [this](int index) { KavGuarded([&] { chosen(index); }); });
}

TKavDirectoryContentObject *TKavDirectoryNavigatorComboBox::EntryAt(int Index) const
{
    // Out-of-range indexes give null, and so does an entry whose handle no longer resolves, which
    // is how a freed directory shows here.
    if (Index < 0 || Index >= int(m_entries.size()))
        return nullptr;
    return KavContentObjectOrNull(m_entries[size_t(Index)]);
}

int TKavDirectoryNavigatorComboBox::indexOf(const TKavDirectoryContentObject *Entry) const
{
    for (int i = 0; i < int(m_entries.size()); ++i)
        if (KavContentObjectOrNull(m_entries[size_t(i)]) == Entry)
            return i;
    return -1;
}

void TKavDirectoryNavigatorComboBox::chosen(int Index)
{
    // Ignored while the items are being rebuilt, and for index -1 when there is no selection.
    if (m_filling || Index < 0)
        return;
    IKavDirectoryContentViewer *v = KavFindContentViewer(ContentViewer());
    if (!v)
        return;
    TKavDirectoryContentObject *e = EntryAt(Index);
    // The item is still listed but its entry was freed, so the user gets an error instead of a
    // silent no-op.
    if (!e)
        throw EKavError(KavObjectNoLongerExistsText());
    // Only directories can be shown by the viewer; choosing any other kind of entry does nothing.
    if (auto *dir = dynamic_cast<TKavDirectoryObject *>(e))
        v->SetDirectory(dir);
}

void TKavDirectoryNavigatorComboBox::UpdateFromViewer()
{
    IKavDirectoryContentViewer *v = requireViewer();
    m_filling = true;
    m_combo->clear();
    m_entries.clear();
    // The items are rebuilt from scratch as the root-to-current path, and m_entries holds one
    // handle per item at the same index. With R, A and B, the texts are R, A and B with 2, 4 and 6
    // leading blanks, and item 2 becomes current.
    const QList<TKavDirectoryContentObject *> path = pathTo(v->GetDirectory());
    for (int i = 0; i < path.size(); ++i) {
        m_entries.push_back(path[i]->Handle());
        m_combo->addItem(KavNavigatorComboText(i, path[i]->GetName()));
    }
    m_combo->setCurrentIndex(m_combo->count() - 1);
    m_filling = false;
}

void TKavDirectoryNavigatorComboBox::DirectoryChanged(TKavDirectoryContentObject *Directory,
                                                      TKavChange Change)
{
    // Only entries on the listed path matter; changes elsewhere in the tree are ignored.
    const int i = indexOf(Directory);
    if (i < 0)
        return;
    if (Change == kavChangeName) {
        // The indent depends on the position, so a renamed item keeps its depth.
        m_combo->setItemText(i, KavNavigatorComboText(i, Directory->GetName()));
    } else if (Change == kavChangeRemoved) {
        IKavDirectoryContentViewer *v = KavFindContentViewer(ContentViewer());
        // When a listed directory is removed, the viewer moves to the entry one level above it.
        // Removing the root (i = 0) moves nothing.
        if (v && i > 0)
            if (auto *above = dynamic_cast<TKavDirectoryObject *>(EntryAt(i - 1)))
                v->SetDirectory(above);
    }
}

// ---------------------------------------------------------------------------
// The tree model

struct TKavDirectoryTreeModel::Node
{
    TKavDirectoryObject *Directory = nullptr;
    // Directory is only used after Handle->IsValid() confirms the entry still exists. Row is the
    // node's position among its siblings, which index() and indexOfNode rely on, so RemoveNode
    // renumbers it.
    IKavDirectoryContentObjectPtr Handle;
    Node *Parent = nullptr;
    int Row = 0;
    // True until a fetch finds no children; hasChildren uses it to show an expander before
    // loading.
    bool Mark = true; // may have children (an empty directory loses it)
    std::vector<std::unique_ptr<Node>> Children;
};

TKavDirectoryTreeModel::TKavDirectoryTreeModel(QObject *Parent) : QAbstractItemModel(Parent) {}

TKavDirectoryTreeModel::~TKavDirectoryTreeModel() = default;

TKavDirectoryTreeModel::Node *TKavDirectoryTreeModel::nodeOf(const QModelIndex &Index) const
{
    // An index from another model or an invalid index gives no node, so callers can pass any index
    // safely.
    if (!Index.isValid() || Index.model() != this)
        return nullptr;
    return static_cast<Node *>(Index.internalPointer());
}

QModelIndex TKavDirectoryTreeModel::indexOfNode(const Node *N) const
{
    // A null node maps to the invalid index, which is how a root reports its parent.
    return N ? createIndex(N->Row, 0, const_cast<Node *>(N)) : QModelIndex();
}

QModelIndex TKavDirectoryTreeModel::NodeIndex(const TKavDirectoryContentObject *Directory) const
{
    // m_nodes holds one node per directory, and the latest inserted node wins; a directory without
    // a node gives an invalid index.
    return indexOfNode(m_nodes.value(Directory, nullptr));
}

QModelIndex TKavDirectoryTreeModel::RootIndex(TKavDirectoryObject *Root, bool Create)
{
    // Only a live root is reused. A root whose entry was freed is skipped, so asking again with
    // Create appends a fresh node.
    for (const auto &n : m_roots)
        if (n->Directory == Root && n->Handle->IsValid())
            return indexOfNode(n.get());
    if (!Create || !Root)
        return {};
    const int row = int(m_roots.size());
    beginInsertRows(QModelIndex(), row, row);
    auto n = std::make_unique<Node>();
    n->Directory = Root;
    n->Handle = Root->Handle();
    n->Row = row;
    m_nodes.insert(Root, n.get());
    m_roots.push_back(std::move(n));
    endInsertRows();
    // index() finds the new node at the row it was just inserted at, among the top-level rows.
    return index(row, 0);
}

QModelIndex TKavDirectoryTreeModel::ChildIndex(const QModelIndex &Parent,
                                               const TKavDirectoryContentObject *Directory) const
{
    const Node *p = nodeOf(Parent);
    if (!p)
        return {};
    for (const auto &c : p->Children)
        if (c->Directory == Directory && c->Handle->IsValid())
            return indexOfNode(c.get());
    return {};
}

void TKavDirectoryTreeModel::AddChildNode(const QModelIndex &Parent, TKavDirectoryObject *Directory)
{
    Node *p = nodeOf(Parent);
    const Node *known = m_nodes.value(Directory, nullptr);
    // Adding is skipped when the directory already has a live node under this same parent. A stale
    // node, or one under another parent, does not block a new one.
    if (!p || !Directory || (known && known->Parent == p && known->Handle->IsValid()))
        return;
    const int row = int(p->Children.size());
    beginInsertRows(Parent, row, row);
    auto n = std::make_unique<Node>();
    n->Directory = Directory;
    n->Handle = Directory->Handle();
    n->Parent = p;
    n->Row = row;
    m_nodes.insert(Directory, n.get());
    p->Children.push_back(std::move(n));
    endInsertRows();
    // A parent whose fetch found nothing had lost its expander; the new child restores the mark
    // and redraws the parent.
    if (!p->Mark) {
        p->Mark = true;
        emit dataChanged(Parent, Parent);
    }
}

void TKavDirectoryTreeModel::AddChildNodes(const QModelIndex &Parent)
{
    Node *p = nodeOf(Parent);
    KAV_ASSERT(p, QStringLiteral("Node has no data"));
    // A freed parent entry yields a null directory and fails the assertion instead of being
    // dereferenced.
    TKavDirectoryObject *dir = KavContentObjectOrNull(p->Handle) ? p->Directory : nullptr;
    KAV_ASSERT(dir, QStringLiteral("Node has no data"));
    const int count = dir->GetSubDirectoryCount();
    std::vector<TKavDirectoryObject *> missing;
    // All missing sub-directories are collected first so that a single beginInsertRows covers one
    // contiguous block. With 1 existing child and 2 missing, rows 1 to 2 are inserted.
    for (int i = 0; i < count; ++i) {
        TKavDirectoryObject *sub = dir->GetSubDirectory(i);
        const Node *known = m_nodes.value(sub, nullptr);
        if (sub && !(known && known->Parent == p && known->Handle->IsValid()))
            missing.push_back(sub);
    }
    if (missing.empty())
        return;
    const int first = int(p->Children.size());
    beginInsertRows(Parent, first, first + int(missing.size()) - 1);
    for (TKavDirectoryObject *sub : missing) {
        auto n = std::make_unique<Node>();
        n->Directory = sub;
        n->Handle = sub->Handle();
        n->Parent = p;
        n->Row = int(p->Children.size());
        m_nodes.insert(sub, n.get());
        p->Children.push_back(std::move(n));
    }
    endInsertRows();
}

void TKavDirectoryTreeModel::forget(Node *N)
{
    for (const auto &c : N->Children)
        forget(c.get());
    // Removes only map entries that still point at this node, so a newer node registered for the
    // same directory stays reachable.
    if (m_nodes.value(N->Directory) == N)
        m_nodes.remove(N->Directory);
}

void TKavDirectoryTreeModel::RemoveNode(const QModelIndex &Index)
{
    Node *n = nodeOf(Index);
    if (!n)
        return;
    // A root node has no parent, so its siblings are the top-level list.
    auto &siblings = n->Parent ? n->Parent->Children : m_roots;
    const int row = n->Row;
    beginRemoveRows(Index.parent(), row, row);
    // The map entries go before the erase, because erasing the unique_ptr destroys the node and
    // its whole subtree.
    forget(n);
    siblings.erase(siblings.begin() + row);
    // Later siblings move up one row, and their Row must follow, or index() and parent() would
    // hand out wrong rows.
    for (int i = row; i < int(siblings.size()); ++i)
        siblings[size_t(i)]->Row = i;
    endRemoveRows();
}

void TKavDirectoryTreeModel::NameChanged(const QModelIndex &Index)
{
    if (Index.isValid())
        emit dataChanged(Index, Index, {Qt::DisplayRole, Qt::EditRole});
}

TKavDirectoryObject *TKavDirectoryTreeModel::DirectoryOf(const QModelIndex &Index) const
{
    Node *n = nodeOf(Index);
    // A node whose entry was freed reports no directory, so data, flags and setData all treat it
    // as empty.
    return n && n->Handle->IsValid() ? n->Directory : nullptr;
}

bool TKavDirectoryTreeModel::HasChildrenMark(const QModelIndex &Index) const
{
    Node *n = nodeOf(Index);
    return n && n->Mark;
}

int TKavDirectoryTreeModel::rowCount(const QModelIndex &Parent) const
{
    if (!Parent.isValid())
        return int(m_roots.size());
    // Only column 0 has children; the model has a single column.
    if (Parent.column() != 0)
        return 0;
    Node *n = nodeOf(Parent);
    return n ? int(n->Children.size()) : 0;
}

int TKavDirectoryTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QModelIndex TKavDirectoryTreeModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    if (Column != 0 || Row < 0)
        return {};
    if (!Parent.isValid())
        return Row < int(m_roots.size()) ? createIndex(Row, 0, m_roots[size_t(Row)].get())
                                         : QModelIndex();
    Node *p = nodeOf(Parent);
    if (!p || Parent.column() != 0 || Row >= int(p->Children.size()))
        return {};
    return createIndex(Row, 0, p->Children[size_t(Row)].get());
}

QModelIndex TKavDirectoryTreeModel::parent(const QModelIndex &Child) const
{
    Node *n = nodeOf(Child);
    return n ? indexOfNode(n->Parent) : QModelIndex();
}

bool TKavDirectoryTreeModel::hasChildren(const QModelIndex &Parent) const
{
    if (!Parent.isValid())
        return !m_roots.empty();
    Node *n = nodeOf(Parent);
    // An unloaded node keeps Mark, so it shows an expander even before any child is known.
    return n && Parent.column() == 0 && (!n->Children.empty() || n->Mark);
}

bool TKavDirectoryTreeModel::canFetchMore(const QModelIndex &Parent) const
{
    Node *n = nodeOf(Parent);
    // Fetching is offered only once per node: while it has no children, still has its mark, and
    // its entry exists.
    return n && n->Mark && n->Children.empty() && n->Handle->IsValid();
}

void TKavDirectoryTreeModel::fetchMore(const QModelIndex &Parent)
{
    Node *n = nodeOf(Parent);
    if (!n || !n->Handle->IsValid())
        return;
    // Errors while loading are handled by KavGuarded, and the code below still runs. A node that
    // ends up without children then loses its mark, and its expander disappears.
    KavGuarded([&] { AddChildNodes(Parent); });
    if (n->Children.empty() && n->Mark) {
        n->Mark = false;
        emit dataChanged(Parent, Parent);
    }
}

QVariant TKavDirectoryTreeModel::data(const QModelIndex &Index, int Role) const
{
    TKavDirectoryObject *dir = DirectoryOf(Index);
    if (!dir)
        return {};
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return dir->GetName();
    case Qt::DecorationRole:
    case SelectedImageRole: {
        // The small images of the parent (of the entry itself for a root).
        const TKavImageListPtr list =
            dir->Parent() ? dir->Parent()->GetSmallImages() : dir->GetSmallImages();
        const int i = Role == SelectedImageRole ? dir->SelectedIndex() : dir->ImageIndex();
        if (!list || i < 0 || i >= list->size())
            return {};
        return QIcon(QPixmap::fromImage(list->at(i)));
    }
    default: return {};
    }
}

Qt::ItemFlags TKavDirectoryTreeModel::flags(const QModelIndex &Index) const
{
    TKavDirectoryObject *dir = DirectoryOf(Index);
    if (!dir)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The controller is asked on each call, so editability follows the current content controller;
    // a missing callback or controller means not editable.
    if (KavMayRenameInPlace(ContentController ? ContentController() : nullptr, dir))
        f |= Qt::ItemIsEditable;
    return f;
}

bool TKavDirectoryTreeModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    if (Role != Qt::EditRole)
        return false;
    TKavDirectoryObject *dir = DirectoryOf(Index);
    const IKavDirectoryContentControllerPtr c = ContentController ? ContentController() : nullptr;
    if (!dir || !c)
        return false;
    // The handle is taken before the rename, because renaming may free the entry. The refresh
    // below runs only while the entry still exists.
    const IKavDirectoryContentObjectPtr handle = dir->Handle();
    // Only the controller renames; the node shows the name the entry kept.
    const bool done = KavRenameInPlace(c, dir, Value.toString());
    if (handle->IsValid())
        NameChanged(NodeIndex(dir));
    return done;
}

// ---------------------------------------------------------------------------
// The tree navigator

namespace {

// The selected node shows the directory's selected image when it has one.
// The node a drag hovers that takes the drop is drawn as a selected node is.
class TKavTreeNodeDelegate : public QStyledItemDelegate
{
public:
    explicit TKavTreeNodeDelegate(QObject *Parent, const TKavDirectoryNavigatorTreeView *Navigator)
        : QStyledItemDelegate(Parent), m_navigator(Navigator)
    {}

protected:
    void initStyleOption(QStyleOptionViewItem *Option, const QModelIndex &Index) const override
    {
        QStyledItemDelegate::initStyleOption(Option, Index);
        // Swaps in the selected image only when the entry has one; otherwise the normal icon
        // stays.
        if (Option->state & QStyle::State_Selected) {
            const QIcon selected =
                Index.data(TKavDirectoryTreeModel::SelectedImageRole).value<QIcon>();
            if (!selected.isNull())
                Option->icon = selected;
        }
        // The node under a drag that would accept the drop is painted as selected, even though the
        // selection does not change.
        if (Index.isValid() && Index == m_navigator->DropTargetNode())
            Option->state |= QStyle::State_Selected;
    }

private:
    const TKavDirectoryNavigatorTreeView *m_navigator;
};

class TKavNavigatorTree : public QTreeView
{
public:
    explicit TKavNavigatorTree(TKavDirectoryNavigatorTreeView *Navigator)
        : QTreeView(Navigator), m_navigator(Navigator)
    {
        setHeaderHidden(true);
        setAcceptDrops(true);
        setDragEnabled(false);
        // Editing starts by the edit key or by clicking an already selected node; setData then
        // renames through the controller.
        setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
        setIconSize(QSize(16, 16));
        setItemDelegate(new TKavTreeNodeDelegate(this, Navigator));
    }

    // These expose QTreeView's own mouse handling, so the navigator can fall back to it after
    // doing its own press, move and release work.
    void baseMousePress(QMouseEvent *Event) { QTreeView::mousePressEvent(Event); }
    void baseMouseMove(QMouseEvent *Event) { QTreeView::mouseMoveEvent(Event); }
    void baseMouseRelease(QMouseEvent *Event) { QTreeView::mouseReleaseEvent(Event); }

protected:
    void mousePressEvent(QMouseEvent *Event) override { m_navigator->treeMousePress(Event); }
    void mouseMoveEvent(QMouseEvent *Event) override { m_navigator->treeMouseMove(Event); }
    void mouseReleaseEvent(QMouseEvent *Event) override { m_navigator->treeMouseRelease(Event); }
    void contextMenuEvent(QContextMenuEvent *Event) override
    {
        // A mouse-reason context menu is ignored here because the right-button release already
        // opens the popup. A keyboard request opens the popup at the centre of the current node.
        if (Event->reason() != QContextMenuEvent::Mouse)
            KavGuarded([&] { m_navigator->ContextPopup(visualRect(currentIndex()).center()); });
        Event->accept();
    }
    void dragEnterEvent(QDragEnterEvent *Event) override
    {
        // Only data that KavDragObjectOf recognises as an explorer drag is let in; anything else
        // is refused at entry.
        Event->setAccepted(KavDragObjectOf(Event->mimeData()) != nullptr);
    }
    void dragMoveEvent(QDragMoveEvent *Event) override { m_navigator->treeDragMove(Event); }
    void dragLeaveEvent(QDragLeaveEvent *Event) override
    {
        m_navigator->treeDragLeave();
        Event->accept();
    }
    void dropEvent(QDropEvent *Event) override { m_navigator->treeDrop(Event); }

private:
    TKavDirectoryNavigatorTreeView *m_navigator;
};

} // namespace

TKavDirectoryNavigatorTreeView::TKavDirectoryNavigatorTreeView(QWidget *Parent)
    : TKavDirectoryNavigator(Parent)
{
    resize(97, 121);
    m_tree = new TKavNavigatorTree(this);
    m_model = new TKavDirectoryTreeModel(this);
    // The callback reads the viewer's content controller at each call, so the model never holds a
    // stale one.
    m_model->ContentController = [this] { return contentController(); };
    m_tree->setModel(m_model);
    fill(this, m_tree);
    // One popup serves both the node context menu and the drop menu; each use clears it first.
    m_popup = new QMenu(m_tree);
    m_popup->setObjectName(QStringLiteral("KavDirectoryNavigatorTreeViewPopupMenu"));
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    // A single-shot timer restarts on each change of the current node, so only the node that stays
    // current for 500 ms is explored.
    m_changeTimer->setInterval(500);
    connect(m_changeTimer, &QTimer::timeout, this,
            [this] { KavGuarded([this] { exploreCurrent(); }); });
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // While the tree follows the viewer (m_following), moving the current node must
                // not explore it back.
                if (!m_following && current.isValid())
                    m_changeTimer->start();
            });
    // An empty directory loses its expand mark and stays closed.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        // An expansion that loads no rows collapses again, so a directory found empty does not
        // stay open.
        if (m_model->rowCount(index) == 0)
            m_tree->collapse(index);
    });
}

TKavDirectoryNavigatorTreeView::~TKavDirectoryNavigatorTreeView()
{
    // The timer is stopped so that a pending delayed explore cannot run while the navigator is
    // being destroyed.
    m_changeTimer->stop();
}

IKavDirectoryContentControllerPtr TKavDirectoryNavigatorTreeView::contentController() const
{
    IKavDirectoryContentViewer *v = KavFindContentViewer(ContentViewer());
    return v ? v->GetContentController() : nullptr;
}

QModelIndex TKavDirectoryNavigatorTreeView::nodeOfDirectory(TKavDirectoryObject *Directory,
                                                            bool Load)
{
    const QList<TKavDirectoryContentObject *> path = pathTo(Directory);
    if (path.isEmpty())
        return {};
    // Follows the path level by level. With Load, the root is created and missing levels are
    // loaded, and a child still missing after loading is an error. Without Load, the first
    // unloaded level gives an invalid index.
    QModelIndex node = m_model->RootIndex(dynamic_cast<TKavDirectoryObject *>(path[0]), Load);
    for (int i = 1; i < path.size() && node.isValid(); ++i) {
        QModelIndex child = m_model->ChildIndex(node, path[i]);
        if (!child.isValid() && Load) {
            m_model->AddChildNodes(node);
            child = m_model->ChildIndex(node, path[i]);
            KAV_ASSERT(child.isValid(), QStringLiteral("Node does not exist in controller"));
        }
        node = child;
    }
    return node;
}

void TKavDirectoryNavigatorTreeView::UpdateFromViewer()
{
    IKavDirectoryContentViewer *v = requireViewer();
    TKavDirectoryObject *dir = v->GetDirectory();
    if (!dir)
        return;
    const QModelIndex node = nodeOfDirectory(dir, true);
    if (!node.isValid())
        return;
    // Following the viewer explores nothing.
    m_following = true;
    for (QModelIndex p = node.parent(); p.isValid(); p = p.parent())
        m_tree->expand(p);
    m_tree->setCurrentIndex(node);
    m_tree->scrollTo(node);
    m_following = false;
}

void TKavDirectoryNavigatorTreeView::DirectoryChanged(TKavDirectoryContentObject *Directory,
                                                      TKavChange Change)
{
    // Asserts that a viewer is assigned even for a change that would be ignored.
    requireViewer();
    if (!Directory)
        return;
    switch (Change) {
    case kavChangeName: m_model->NameChanged(m_model->NodeIndex(Directory)); break;
    case kavChangeAdded: {
        auto *dir = dynamic_cast<TKavDirectoryObject *>(Directory);
        // An added directory gets a node only when its parent is already in the tree; otherwise it
        // appears when that parent is fetched.
        const QModelIndex parent = dir ? m_model->NodeIndex(dir->Parent()) : QModelIndex();
        if (parent.isValid())
            m_model->AddChildNode(parent, dir);
        break;
    }
    case kavChangeRemoved:
        // Found by the entry itself: a freed directory has no parent any more.
        m_model->RemoveNode(m_model->NodeIndex(Directory));
        break;
    default: break;
    }
}

TKavDirectoryContentObject *TKavDirectoryNavigatorTreeView::GetObjectAt(int X, int Y)
{
    // X and Y are in navigator coordinates and are mapped onto the tree's viewport before the hit
    // test.
    const QPoint p = m_tree->viewport()->mapFrom(this, QPoint(X, Y));
    return m_model->DirectoryOf(m_tree->indexAt(p));
}

void TKavDirectoryNavigatorTreeView::ExecuteObjectOperation(TKavDirectoryContentObject *Obj,
                                                            TKavDirectoryOperation *Operation)
{
    if (!Obj || !Operation)
        return;
    // OnObjectOperation may free Obj, so a handle is kept and the pointer is read back through it
    // below.
    const IKavDirectoryContentObjectPtr handle = Obj->Handle();
    bool handled = false;
    if (OnObjectOperation)
        OnObjectOperation(this, Obj, Operation, handled);
    IKavDirectoryContentViewer *v = ContentViewer() ? viewer() : nullptr;
    if (handled)
        return;
    Obj = handle->GetContentObject(); // the event may have freed it
    // Explore sets the viewer's directory for directory entries. Delete asks first and deletes
    // through the directory controller. Every other operation is run by the entry itself.
    if (Operation->Name == KavDirectoryOperationExplore()) {
        if (v)
            if (auto *dir = dynamic_cast<TKavDirectoryObject *>(Obj))
                v->SetDirectory(dir);
    } else if (Operation->Name == KavDirectoryOperationDelete()) {
        if (v && v->GetDirectoryController())
            KavDeleteObjectsAsked(v->GetDirectoryController(), {Obj});
    } else {
        Obj->ExecuteOperation(this, Operation);
    }
}

// The tree runs operations on single entries only; a directory-wide operation does nothing here.
void TKavDirectoryNavigatorTreeView::ExecuteOperation(TKavDirectoryOperation *) {}

void TKavDirectoryNavigatorTreeView::ExecuteDropOperation(TKavDirectoryContentObject *Target,
                                                          const TKavDropped &Dropped,
                                                          TKavDirectoryOperation *Operation)
{
    if (!Target)
        return;
    bool handled = false;
    // The owner's handler goes first; only when it leaves handled false does the target run the
    // drop operation itself.
    if (OnDropObjectOperation)
        OnDropObjectOperation(this, Target, Dropped, Operation, handled);
    if (!handled)
        Target->ExecuteDropOperation(this, Operation, Dropped);
}

void TKavDirectoryNavigatorTreeView::exploreCurrent()
{
    TKavDirectoryObject *dir = m_model->DirectoryOf(m_tree->currentIndex());
    if (!dir)
        return;
    // The directory's own explore operation is preferred. Without one, a temporary operation with
    // the explore name and an empty caption is enough for ExecuteObjectOperation, which goes by
    // name.
    if (TKavDirectoryOperation *op =
            dir->GetOperations()->FindByName(KavDirectoryOperationExplore())) {
        ExecuteObjectOperation(dir, op);
        return;
    }
    TKavDirectoryOperation explore(KavDirectoryOperationExplore(), QString());
    ExecuteObjectOperation(dir, &explore);
}

void TKavDirectoryNavigatorTreeView::ContextPopup(const QPoint &ViewportPos)
{
    const QModelIndex node = m_tree->indexAt(ViewportPos);
    TKavDirectoryObject *dir = m_model->DirectoryOf(node);
    // The clicked entry is kept as a handle, so a later menu click can see whether it still
    // exists. Clicking empty space clears it and shows nothing.
    m_rightClickEntry = dir ? dir->Handle() : nullptr;
    if (!node.isValid())
        return;
    // The operations are copied into a member because menu clicks arrive later and find their
    // operation there by name.
    m_menuOperations.Clear();
    if (dir)
        m_menuOperations.Assign(*dir->GetOperations());
    m_popup->clear();
    KavFillOperationMenu(m_popup, m_menuOperations,
                         [this](QAction *item) { KavGuarded([this, item] { menuClick(item); }); });
    // A menu whose operations were all invisible is not shown.
    if (!m_popup->actions().isEmpty())
        m_popup->popup(m_tree->viewport()->mapToGlobal(ViewportPos));
}

void TKavDirectoryNavigatorTreeView::menuClick(QAction *Item)
{
    KAV_ASSERT(Item, QStringLiteral("Assertion failure"));
    TKavDirectoryOperation *op = KavFindMenuOperation(m_menuOperations, Item);
    if (!op || !m_rightClickEntry)
        return;
    // Runs whether or not the owner listens: the defaults explore, delete
    // (after the question) or hand the operation to the entry.
    ExecuteObjectOperation(m_rightClickEntry->GetContentObject(), op);
}

void TKavDirectoryNavigatorTreeView::dropMenuClick(QAction *Item)
{
    KAV_ASSERT(Item, QStringLiteral("Assertion failure"));
    TKavDirectoryOperation *op = KavFindMenuOperation(m_dropOperations, Item);
    if (!op || !m_rightClickEntry)
        return;
    TKavDirectoryContentObject *target = m_rightClickEntry->GetContentObject();
    // The dropped list is rebuilt from the stored handles, leaving out entries freed between the
    // drop and the click. m_rightClickEntry is the drop target, set when the drop menu was shown.
    m_droppedList.Clear();
    for (const IKavDirectoryContentObjectPtr &h : m_droppedObjects)
        if (TKavDirectoryContentObject *o = KavContentObjectOrNull(h))
            m_droppedList.Add(o);
    TKavDropped dropped;
    dropped.Objects = &m_droppedList;
    ExecuteDropOperation(target, dropped, op);
}

void TKavDirectoryNavigatorTreeView::treeMousePress(QMouseEvent *Event)
{
    auto *tree = static_cast<TKavNavigatorTree *>(m_tree);
    const QPoint pos = Event->position().toPoint();
    if (Event->button() == Qt::LeftButton || Event->button() == Qt::RightButton) {
        // The node and button are recorded for a later drag. A press on empty space records no
        // button, so no drag can start from it.
        m_pressedNode = m_tree->indexAt(pos);
        m_pressButton = m_pressedNode.isValid() ? Event->button() : Qt::NoButton;
        m_pressPos = pos;
    }
    // A right press only takes focus; it is kept from QTreeView, so it neither selects nor changes
    // the current node.
    if (Event->button() == Qt::RightButton) {
        m_tree->setFocus(Qt::MouseFocusReason);
        Event->accept();
        return;
    }
    tree->baseMousePress(Event);
}

void TKavDirectoryNavigatorTreeView::treeMouseMove(QMouseEvent *Event)
{
    // A drag starts once the recorded button is still held and the pointer has moved the
    // platform's drag distance. Clearing m_pressButton allows only one drag per press.
    if (m_pressButton != Qt::NoButton && !m_dragging && (Event->buttons() & m_pressButton) &&
        (Event->position().toPoint() - m_pressPos).manhattanLength() >=
            QApplication::startDragDistance()) {
        m_pressButton = Qt::NoButton;
        KavGuarded([this] { startDrag(); });
        return;
    }
    // Moves with the right button held are kept from QTreeView so they do not change the
    // selection.
    if (!(Event->buttons() & Qt::RightButton))
        static_cast<TKavNavigatorTree *>(m_tree)->baseMouseMove(Event);
}

void TKavDirectoryNavigatorTreeView::treeMouseRelease(QMouseEvent *Event)
{
    m_pressButton = Qt::NoButton;
    if (Event->button() == Qt::RightButton) {
        Event->accept();
        // A right release opens the context popup at the release point, unless it ends a drag.
        if (!m_dragging) {
            const QPoint p = Event->position().toPoint();
            KavGuarded([&] { ContextPopup(p); });
        }
        return;
    }
    static_cast<TKavNavigatorTree *>(m_tree)->baseMouseRelease(Event);
}

void TKavDirectoryNavigatorTreeView::startDrag()
{
    TKavDragControlObject *dragObject = nullptr;
    if (OnStartDrag)
        OnStartDrag(this, dragObject);
    // The owner may supply its own drag object; otherwise an explorer drag of the pressed
    // directory is built, and a press on a freed node starts nothing.
    if (!dragObject) {
        TKavDirectoryObject *dir = m_model->DirectoryOf(m_pressedNode);
        if (!dir)
            return;
        dragObject = KavStartExplorerDrag(m_tree, {dir});
    }
    m_dragging = true;
    auto *drag = new QDrag(m_tree);
    drag->setMimeData(KavExplorerDragMimeData(dragObject).release());
    const Qt::DropAction action =
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    m_dragging = false;
    if (OnEndDrag)
        OnEndDrag(this, action != Qt::IgnoreAction);
}

void TKavDirectoryNavigatorTreeView::treeDragMove(QDragMoveEvent *Event)
{
    bool accept = false;
    KavGuarded([&] {
        TKavDragControlObject *source = KavDragObjectOf(Event->mimeData());
        // The position is mapped into navigator coordinates, which GetObjectAt and OnDragOver both
        // expect.
        const QPoint p = m_tree->viewport()->mapTo(this, Event->position().toPoint());
        // Only explorer drags are offered to the nodes.
        if (KavAsExplorerDragObject(source))
            if (TKavDirectoryContentObject *target = GetObjectAt(p.x(), p.y()))
                accept = target->AcceptsDrop(source, KavGetAsyncShiftState());
        // The owner sees every drag, explorer or not, and may overrule the node's answer.
        if (OnDragOver)
            OnDragOver(this, source, p.x(), p.y(), accept);
    });
    // The node that takes the drop shows it; empty space or a refusal shows none.
    setDropNode(accept ? m_tree->indexAt(Event->position().toPoint()) : QModelIndex());
    if (accept)
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TKavDirectoryNavigatorTreeView::treeDragLeave()
{
    setDropNode(QModelIndex());
}

void TKavDirectoryNavigatorTreeView::setDropNode(const QModelIndex &Node)
{
    // Only the rows whose highlight changes are repainted, the old one and the new one.
    if (Node == m_dropNode)
        return;
    // Only the rows concerned are drawn again.
    if (m_dropNode.isValid())
        m_tree->viewport()->update(m_tree->visualRect(m_dropNode));
    m_dropNode = Node;
    if (m_dropNode.isValid())
        m_tree->viewport()->update(m_tree->visualRect(m_dropNode));
}

void TKavDirectoryNavigatorTreeView::treeDrop(QDropEvent *Event)
{
    // The drop ends the hover before its menu or operation runs.
    setDropNode(QModelIndex());
    TKavDragControlObject *source = KavDragObjectOf(Event->mimeData());
    if (!source) {
        Event->ignore();
        return;
    }
    // Accepted before the work runs; DragDrop's own failures are handled by KavGuarded, not by
    // refusing the drop.
    Event->acceptProposedAction();
    const QPoint p = Event->position().toPoint();
    KavGuarded([&] { DragDrop(source, p); });
}

void TKavDirectoryNavigatorTreeView::DragDrop(TKavDragControlObject *Source,
                                              const QPoint &ViewportPos)
{
    // The keys are read at the moment of the drop and later adjusted for the source by
    // KavDropShiftState.
    TShiftState shift = KavGetAsyncShiftState();
    bool handled = false;
    const QPoint client = m_tree->viewport()->mapTo(this, ViewportPos);
    if (OnDragDrop)
        OnDragDrop(this, Source, client.x(), client.y(), handled);
    TKavDirectoryObjectDragObject *drag = KavAsExplorerDragObject(Source);
    // The owner can take over any drop; a drop that is not an explorer drag goes no further.
    if (handled || !drag)
        return;
    // The handles are stored so that a later drop-menu click can rebuild the list of objects that
    // still exist.
    m_droppedObjects.clear();
    for (const IKavDirectoryContentObjectPtr &h : drag->Objects().AsList())
        m_droppedObjects.push_back(h);
    m_droppedList.Clear();
    for (const IKavDirectoryContentObjectPtr &h : m_droppedObjects)
        if (TKavDirectoryContentObject *o = KavContentObjectOrNull(h))
            m_droppedList.Add(o);
    TKavDropped dropped;
    dropped.Objects = &m_droppedList;
    TKavDirectoryContentObject *target = GetObjectAt(client.x(), client.y());
    m_dropOperations.Clear();
    shift = KavDropShiftState(Source, shift);
    if (target)
        target->GetDropOperations(&m_dropOperations, dropped, shift);
    switch (KavDropDecision(shift, m_dropOperations)) {
    case TKavDropDecision::ShowMenu:
        m_popup->clear();
        KavFillOperationMenu(m_popup, m_dropOperations, [this](QAction *item) {
            KavGuarded([this, item] { dropMenuClick(item); });
        });
        if (!m_popup->actions().isEmpty()) {
            // The target is remembered only when a menu is actually shown, because dropMenuClick
            // sends its operation there.
            m_rightClickEntry = target ? target->Handle() : nullptr;
            m_popup->popup(m_tree->viewport()->mapToGlobal(ViewportPos));
        }
        break;
    case TKavDropDecision::RunDefault:
        // KavDropDecision gives RunDefault only when DefaultIndex is not negative, so the item
        // read here is the offered default.
        ExecuteDropOperation(target, dropped,
                             m_dropOperations.Items(m_dropOperations.DefaultIndex()));
        break;
    case TKavDropDecision::Nothing: DebugWindow().Print(QStringLiteral("Ingen musknapp")); break;
    }
}

} // namespace kav
