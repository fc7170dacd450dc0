#pragma once

// Navigators: small controls bound to one content viewer that move it between
// directories and follow it when it moves. The up button, the path combo and
// the directory tree (lazily filled, with node menus, renaming and drag and
// drop). Each registers with its viewer, which tells it when it shows another
// directory (UpdateFromViewer) and when the tree changed (DirectoryChanged).

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"
#include "Lib/Foundation/KAV_Basis.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QMouseEvent;
class QTimer;
class QToolButton;
class QTreeView;

namespace kav {

class TKavDragControlObject;

class TKavDirectoryNavigator : public QWidget
{
    Q_OBJECT

public:
    explicit TKavDirectoryNavigator(QWidget *Parent = nullptr);
    ~TKavDirectoryNavigator() override;

    // The viewer followed; it must answer IKavDirectoryContentViewer (else
    // "Fremviser støtter ikke det riktige grensesnittet").
    QObject *ContentViewer() const { return m_contentViewer; }
    void SetContentViewer(QObject *Value);

    // Shows the parent of the viewer's directory (the root when it has none).
    virtual void GoUp();
    // Shows the first sub-directory of the viewer's directory.
    virtual void GoDown();
    // The tree changed (change codes of the directory model).
    virtual void DirectoryChanged(TKavDirectoryContentObject *Directory, TKavChange Change);
    // The viewer shows another directory.
    virtual void UpdateFromViewer();

    TKavDirectoryController *GetDirectoryController() const;

    // The viewer is being destroyed: forget it without reaching it.
    void ViewerGone(QObject *Viewer);

protected:
    // The viewer's interface; raises when the viewer does not answer it.
    IKavDirectoryContentViewer *viewer() const;
    // The same, asserted to be there.
    IKavDirectoryContentViewer *requireViewer() const;

private:
    QPointer<QObject> m_contentViewer;
};

// The up arrow drawn by the navigator (15 by 13, transparent background).
QPixmap KavNavigatorUpArrow();

class TKavDirectoryNavigatorUpBtn : public TKavDirectoryNavigator
{
    Q_OBJECT

public:
    explicit TKavDirectoryNavigatorUpBtn(QWidget *Parent = nullptr);
    QToolButton *Button() const { return m_button; }

private:
    QToolButton *m_button;
};

class TKavDirectoryNavigatorComboBox : public TKavDirectoryNavigator
{
    Q_OBJECT

public:
    explicit TKavDirectoryNavigatorComboBox(QWidget *Parent = nullptr);

    void DirectoryChanged(TKavDirectoryContentObject *Directory, TKavChange Change) override;
    void UpdateFromViewer() override;

    QComboBox *ComboBox() const { return m_combo; }
    // The entry of an item; null when it is gone.
    TKavDirectoryContentObject *EntryAt(int Index) const;

private:
    void chosen(int Index);
    int indexOf(const TKavDirectoryContentObject *Entry) const;

    QComboBox *m_combo;
    std::vector<IKavDirectoryContentObjectPtr> m_entries;
    bool m_filling = false;
};

// The lazily filled model of the tree navigator: one node per directory, a
// node's children created when it is first expanded or when following the
// viewer needs one.
class TKavDirectoryTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit TKavDirectoryTreeModel(QObject *Parent = nullptr);
    ~TKavDirectoryTreeModel() override;

    // Decides renames: asked for the content controller to use.
    std::function<IKavDirectoryContentControllerPtr()> ContentController;

    // The node that shows Directory, wherever it is; invalid when none.
    QModelIndex NodeIndex(const TKavDirectoryContentObject *Directory) const;
    // The node of a root directory (added at the top level when Create).
    QModelIndex RootIndex(TKavDirectoryObject *Root, bool Create);
    // The child node of Parent that shows Directory; invalid when none.
    QModelIndex ChildIndex(const QModelIndex &Parent,
                           const TKavDirectoryContentObject *Directory) const;
    // Adds a node for every sub-directory that has none yet.
    void AddChildNodes(const QModelIndex &Parent);
    // A child node for Directory under Parent (marked as having children).
    void AddChildNode(const QModelIndex &Parent, TKavDirectoryObject *Directory);
    // Removes the node with its descendants.
    void RemoveNode(const QModelIndex &Index);
    // Shows the directory's name again.
    void NameChanged(const QModelIndex &Index);
    // The directory of a node; null for an invalid index or a gone entry.
    TKavDirectoryObject *DirectoryOf(const QModelIndex &Index) const;
    // Whether the node is marked as possibly having children.
    bool HasChildrenMark(const QModelIndex &Index) const;

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QModelIndex index(int Row, int Column,
                      const QModelIndex &Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &Child) const override;
    bool hasChildren(const QModelIndex &Parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &Parent) const override;
    void fetchMore(const QModelIndex &Parent) override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    // Renames through the content controller only; the node then shows the
    // entry's own name. A refusal is shown to the user.
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;

    enum Role { SelectedImageRole = Qt::UserRole + 1 };

private:
    struct Node;
    Node *nodeOf(const QModelIndex &Index) const;
    QModelIndex indexOfNode(const Node *N) const;
    void forget(Node *N);

    std::vector<std::unique_ptr<Node>> m_roots;
    // Every node by the directory it shows: a change finds its node at once.
    QHash<const TKavDirectoryContentObject *, Node *> m_nodes;
};

class TKavDirectoryNavigatorTreeView : public TKavDirectoryNavigator,
                                       public IKavDirectoryOperationTarget
{
    Q_OBJECT

public:
    explicit TKavDirectoryNavigatorTreeView(QWidget *Parent = nullptr);
    ~TKavDirectoryNavigatorTreeView() override;

    void DirectoryChanged(TKavDirectoryContentObject *Directory, TKavChange Change) override;
    void UpdateFromViewer() override;

    // IKavDirectoryOperationTarget
    TKavDirectoryContentObject *GetObjectAt(int X, int Y) override;
    void ExecuteObjectOperation(TKavDirectoryContentObject *Obj,
                                TKavDirectoryOperation *Operation) override;
    void ExecuteOperation(TKavDirectoryOperation *Operation) override;

    void ExecuteDropOperation(TKavDirectoryContentObject *Target, const TKavDropped &Dropped,
                              TKavDirectoryOperation *Operation);

    // Opens the node menu at a client point of the tree's viewport.
    void ContextPopup(const QPoint &ViewportPos);
    // A drop of Source at a point of the tree's viewport.
    void DragDrop(TKavDragControlObject *Source, const QPoint &ViewportPos);

    QTreeView *TreeView() const { return m_tree; }
    TKavDirectoryTreeModel *Model() const { return m_model; }
    // The node a drag hovers that accepts its drop (drawn highlighted);
    // invalid when there is none.
    QModelIndex DropTargetNode() const { return m_dropNode; }
    QMenu *PopupMenu() const { return m_popup; }
    QTimer *ChangeTimer() const { return m_changeTimer; }
    TKavDirectoryOperations &MenuOperations() { return m_menuOperations; }
    TKavDirectoryOperations &DropOperations() { return m_dropOperations; }

    // Events (assigned by the owner)
    TKavOperationObjectEvent OnObjectOperation;
    TKavDirectoryDragOverEvent OnDragOver;
    TKavDirectoryDragDropEvent OnDragDrop;
    TKavDirectoryOperationDropObjectsEvent OnDropObjectOperation;
    TKavStartDragEvent OnStartDrag;
    TKavEndDragEvent OnEndDrag;

    // The tree's hooks (called by the inner tree view).
    void treeMousePress(QMouseEvent *Event);
    void treeMouseMove(QMouseEvent *Event);
    void treeMouseRelease(QMouseEvent *Event);
    void treeDragMove(QDragMoveEvent *Event);
    void treeDragLeave();
    void treeDrop(QDropEvent *Event);

private:
    void exploreCurrent();
    void menuClick(QAction *Item);
    void dropMenuClick(QAction *Item);
    void startDrag();
    void setDropNode(const QModelIndex &Node);
    QModelIndex nodeOfDirectory(TKavDirectoryObject *Directory, bool Load);
    IKavDirectoryContentControllerPtr contentController() const;

    QTreeView *m_tree;
    TKavDirectoryTreeModel *m_model;
    QMenu *m_popup;
    QTimer *m_changeTimer;
    TKavDirectoryOperations m_menuOperations;
    TKavDirectoryOperations m_dropOperations;
    std::vector<IKavDirectoryContentObjectPtr> m_droppedObjects;
    TKavDirectoryContentObjectList m_droppedList;
    IKavDirectoryContentObjectPtr m_rightClickEntry;
    QPersistentModelIndex m_pressedNode;
    QPersistentModelIndex m_dropNode;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    QPoint m_pressPos;
    bool m_dragging = false;
    bool m_following = false;
};

} // namespace kav
