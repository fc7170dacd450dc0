#pragma once

// Content viewers: controls that show the contents of one directory (its
// sub-directories, then the contents that pass the filter) and offer the
// operations of the selected entries in a popup menu, with drag and drop
// between entries.
//
// TKavDirectoryContentModel is the item model over the shown directory (one
// row per entry, columns from the content controller; an entry's row is found
// by a hash). TKavDirectoryContentListViewer shows it in a QListView (large
// icons, small icons, list) or a QTreeView (details). Menus and drops go
// through TKavDirectoryContentViewerOperationsImp, which the navigator bar
// uses for its lists too.

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Foundation/KAV_Basis.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractItemView;
class QDragMoveEvent;
class QDropEvent;
class QListView;
class QMouseEvent;
class QStackedLayout;
class QTreeView;

namespace kav {

class TKavDirectoryContentViewerOperationsImp;
class TKavDragControlObject;

// A drag over a viewer or navigator: Accept arrives as the target decided.
using TKavDirectoryDragOverEvent =
    std::function<void(QObject *Sender, TKavDragControlObject *Source, int X, int Y, bool &Accept)>;
// A drag starting here: the handler may supply a drag object of its own.
using TKavStartDragEvent = std::function<void(QObject *Sender, TKavDragControlObject *&DragObject)>;
// A drag that started here ended (Dropped: somebody took it).
using TKavEndDragEvent = std::function<void(QObject *Sender, bool Dropped)>;

// ---------------------------------------------------------------------------
// The popup of a viewer's operations object

class TKavDirectoryContentViewerOperationsPopupMenu : public QMenu
{
    Q_OBJECT

public:
    explicit TKavDirectoryContentViewerOperationsPopupMenu(QWidget *Parent = nullptr);

    // The entry the shown menu acts on; null when it acts on the viewer (or
    // when the entry is gone).
    TKavDirectoryContentObject *Target() const;
    void SetTarget(TKavDirectoryContentObject *Value);
    bool HasTarget() const { return m_target != nullptr; }

private:
    IKavDirectoryContentObjectPtr m_target;
};

// ---------------------------------------------------------------------------
// Menus and drops of a viewer

class IKavDirectoryContentViewerOperations
{
public:
    virtual ~IKavDirectoryContentViewerOperations() = default;

    virtual TKavDirectoryContentViewerOperationsPopupMenu *GetPopupMenu() = 0;
    virtual TKavDirectoryOperationDropObjectsEvent GetOnDropObjectOperation() const = 0;
    virtual void SetOnDropObjectOperation(TKavDirectoryOperationDropObjectsEvent Value) = 0;
    virtual TKavDirectoryDragDropEvent GetOnDragDrop() const = 0;
    virtual void SetOnDragDrop(TKavDirectoryDragDropEvent Value) = 0;
    virtual TKavOperationObjectEvent GetOnObjectOperation() const = 0;
    virtual void SetOnObjectOperation(TKavOperationObjectEvent Value) = 0;
    virtual TKavDirectoryOperations &GetOperations() = 0;
    // Replaces the popup operation list with a copy of Value's operations.
    virtual void SetOperations(const TKavDirectoryOperations &Value) = 0;
    // Fills the popup with the visible operations; a click runs OnClick.
    virtual void FillMenu(const TKavDirectoryOperations &Operations,
                          const std::function<void(QAction *)> &OnClick) = 0;
    virtual void DropMenuClick(QAction *Item) = 0;
    virtual void OperationMenuClick(QAction *Item) = 0;
    virtual void ExecuteDropOperation(TKavDirectoryContentObject *Target,
                                      const TKavDropped &Dropped,
                                      TKavDirectoryOperation *Operation) = 0;
    // A drop of Source at (X, Y) of Sender (client coordinates).
    virtual void DragDrop(QWidget *Sender, TKavDragControlObject *Source, int X, int Y) = 0;
    virtual void ClearMenu() = 0;
};

class TKavDirectoryContentViewerOperationsImp : public QObject,
                                                public IKavDirectoryContentViewerOperations
{
    Q_OBJECT

public:
    // Control: the viewer served (it answers IKavDirectoryOperationTarget).
    explicit TKavDirectoryContentViewerOperationsImp(QWidget *Control);
    ~TKavDirectoryContentViewerOperationsImp() override;

    QWidget *Control() const { return m_control; }

    TKavDirectoryContentViewerOperationsPopupMenu *GetPopupMenu() override;
    TKavDirectoryOperationDropObjectsEvent GetOnDropObjectOperation() const override;
    void SetOnDropObjectOperation(TKavDirectoryOperationDropObjectsEvent Value) override;
    TKavDirectoryDragDropEvent GetOnDragDrop() const override;
    void SetOnDragDrop(TKavDirectoryDragDropEvent Value) override;
    TKavOperationObjectEvent GetOnObjectOperation() const override;
    void SetOnObjectOperation(TKavOperationObjectEvent Value) override;
    TKavDirectoryOperations &GetOperations() override;
    void SetOperations(const TKavDirectoryOperations &Value) override;
    void FillMenu(const TKavDirectoryOperations &Operations,
                  const std::function<void(QAction *)> &OnClick) override;
    void DropMenuClick(QAction *Item) override;
    void OperationMenuClick(QAction *Item) override;
    void ExecuteDropOperation(TKavDirectoryContentObject *Target, const TKavDropped &Dropped,
                              TKavDirectoryOperation *Operation) override;
    void DragDrop(QWidget *Sender, TKavDragControlObject *Source, int X, int Y) override;
    void ClearMenu() override;

    TKavDirectoryOperations &DropOperations() { return m_dropOperations; }

    // Shows the popup at a screen point without waiting for it (menus are
    // never run modally here); the popup's items stay until the next fill.
    void ShowPopup(const QPoint &ScreenPos);

private:
    // What the remembered drop carries now: the dropped entries that still
    // exist, or the foreign source while it is still the current drag.
    TKavDropped currentDropped();

    QPointer<QWidget> m_control;
    std::unique_ptr<TKavDirectoryContentViewerOperationsPopupMenu> m_popup;
    TKavDirectoryOperations m_operations;
    TKavDirectoryOperations m_dropOperations;
    std::vector<IKavDirectoryContentObjectPtr> m_droppedObjects;
    TKavDirectoryContentObjectList m_droppedList;
    TKavDragControlObject *m_droppedSource = nullptr;
    TKavDirectoryOperationDropObjectsEvent m_onDropObjectOperation;
    TKavDirectoryDragDropEvent m_onDragDrop;
    TKavOperationObjectEvent m_onObjectOperation;
};

// ---------------------------------------------------------------------------
// The item model over one directory's contents

class TKavDirectoryContentModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        EntryRole = Qt::UserRole + 1, // the entry (TKavDirectoryContentObject *) as quintptr
        OverlayIndexRole,             // the entry's OverlayIndex
        OverlayImageRole,             // the overlay image (QIcon), when there is one
        StateIndexRole,               // the entry's StateIndex
        StateImageRole                // the state image (QPixmap), when there is one
    };

    explicit TKavDirectoryContentModel(QObject *Parent = nullptr);
    ~TKavDirectoryContentModel() override;

    // The controller whose columns, images and rename rules apply; the
    // entries are set separately (Rebuild).
    void SetContentController(IKavDirectoryContentControllerPtr Controller);
    // Large icons (icon style) or small ones (the others).
    void SetLargeIcons(bool Large);
    bool LargeIcons() const { return m_largeIcons; }

    // Replaces every row with Entries (one reset).
    void Rebuild(const std::vector<TKavDirectoryContentObject *> &Entries);
    // One row at the end; nothing when the entry has a row already.
    void Append(TKavDirectoryContentObject *Entry);
    // Removes the entry's row, if there is one.
    void Remove(const TKavDirectoryContentObject *Entry);
    // Shows the entry's name and images again.
    void Changed(const TKavDirectoryContentObject *Entry);
    // The entry's row, -1 when it has none (found by hash).
    int RowOf(const TKavDirectoryContentObject *Entry) const;
    QModelIndex IndexOf(const TKavDirectoryContentObject *Entry, int Column = 0) const;
    // The entry of a row; null for a row whose entry is gone.
    TKavDirectoryContentObject *EntryAt(int Row) const;
    TKavDirectoryContentObject *EntryOf(const QModelIndex &Index) const;

    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QModelIndex index(int Row, int Column,
                      const QModelIndex &Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &Child) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    // Renames through the controller; the row then shows the entry's own
    // name (a refused or altered rename shows the name it kept). A failure
    // is shown to the user and answers false.
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;
    // Sorts by CompareWith of the entries (column, ascending).
    void sort(int Column, Qt::SortOrder Order = Qt::AscendingOrder) override;

private:
    struct Row
    {
        TKavDirectoryContentObject *Entry;
        IKavDirectoryContentObjectPtr Handle;
    };
    void reindex();
    bool alive(const Row &R) const;
    TKavImageListPtr images() const;
    QIcon iconAt(QHash<int, QIcon> &Cache, const TKavImageListPtr &List, int Index) const;

    IKavDirectoryContentControllerPtr m_controller;
    bool m_largeIcons = true;
    std::vector<Row> m_rows;
    // Row lookup without a scan: each entry's position as last indexed, and
    // the positions removed since then (sorted); the row is the position less
    // the removed positions before it. Reindexed when many were removed.
    QHash<const TKavDirectoryContentObject *, int> m_position;
    std::vector<int> m_removed;
    int m_nextPosition = 0;
    // Icons made from the image lists, by index (renewed with the lists).
    mutable QHash<int, QIcon> m_icons;
    mutable QHash<int, QIcon> m_overlays;
    mutable QHash<int, QIcon> m_states;
};

// ---------------------------------------------------------------------------
// The viewer base

class TKavDirectoryContentViewer : public QWidget, public IKavDirectoryContentViewer
{
    Q_OBJECT

public:
    explicit TKavDirectoryContentViewer(QWidget *Parent = nullptr);
    ~TKavDirectoryContentViewer() override;

    // IKavDirectoryOperationTarget
    TKavDirectoryContentObject *GetObjectAt(int X, int Y) override;
    void ExecuteObjectOperation(TKavDirectoryContentObject *Obj,
                                TKavDirectoryOperation *Operation) override;
    void ExecuteOperation(TKavDirectoryOperation *Operation) override;

    // IKavDirectoryContentViewer
    TKavOperationEvent GetOnOperation() const override;
    void SetOnOperation(TKavOperationEvent Value) override;
    TNotifyEvent GetOnDirectoryChanged() const override;
    void SetOnDirectoryChanged(TNotifyEvent Value) override;
    IKavDirectoryContentControllerPtr GetContentController() const override;
    void SetContentController(const IKavDirectoryContentControllerPtr &Controller) override;
    void SetDirectoryController(TKavDirectoryController *Value) override;
    TKavDirectoryController *GetDirectoryController() const override;
    void AddNavigator(QObject *Navigator) override;
    void RemoveNavigator(QObject *Navigator) override;
    // Raises "Objektet eksisterer ikke lenger" for an entry freed meanwhile.
    TKavDirectoryContentObject *GetSelected(int Index) const override;
    TKavDirectoryObject *GetDirectory() const override;
    void SetDirectory(TKavDirectoryObject *Directory) override;
    void ObjectChanged(TKavDirectoryContentObject *Obj) override;
    void DirectoryStructureChanged(TKavDirectoryContentObject *Obj, TKavChange Change) override;
    void ObjectRemoved(TKavDirectoryContentObject *Obj) override;
    void ObjectAdded(TKavDirectoryContentObject *Obj) override;
    void Refresh() override;
    void UpdateNavigators() override;

    virtual void ClearSelection();

    int SelectedCount() const;
    void SetObjectFilter(TKavDirectoryFilterEvent Filter);
    TKavDirectoryFilterEvent ObjectFilter() const { return m_objectFilter; }
    void SetOnObjectOperation(TKavOperationObjectEvent Value);

    TKavDirectoryContentViewerOperationsImp *OperationsHandler() const
    {
        return m_operations.get();
    }

    // The entries Refresh shows: the sub-directories, then the contents that
    // pass the filter (read first when the directory was not read).
    std::vector<TKavDirectoryContentObject *> EntriesToShow(TKavDirectoryObject *Directory);

protected:
    // Called when the content controller was stored, before it is told of
    // this viewer.
    virtual void ContentControllerSet();
    // Selection bookkeeping for the subclasses, in selection order.
    void selectionAdd(TKavDirectoryContentObject *Obj);
    void selectionRemove(const TKavDirectoryContentObject *Obj);
    void selectionClear();
    // Keep a view's Model in step with an entry of the directory: a changed
    // entry is drawn again; a removed one leaves the selection and Model; an
    // added one joins Model unless a refresh is under way (which lists it).
    void modelObjectChanged(TKavDirectoryContentModel *Model, TKavDirectoryContentObject *Obj);
    void modelObjectRemoved(TKavDirectoryContentModel *Model, TKavDirectoryContentObject *Obj);
    void modelObjectAdded(TKavDirectoryContentModel *Model, TKavDirectoryContentObject *Obj,
                          bool Refreshing);
    // A drag moving over View, a view of this viewer: accepted where the entry
    // under it takes the drop, as OnDragOver may decide otherwise.
    void dragMoveOver(QAbstractItemView *View, QDragMoveEvent *Event,
                      const TKavDirectoryDragOverEvent &OnDragOver);
    // A drop on View: the operations handler runs it where it fell.
    void dropOn(QAbstractItemView *View, QDropEvent *Event);
    // Selects the row of Obj alone in a view over Model; false when Model
    // does not show Obj.
    static bool selectModelRow(const TKavDirectoryContentModel *Model,
                               QItemSelectionModel *Selection, TKavDirectoryContentObject *Obj);
    // Carries a change of a view's item selection over Model into the
    // bookkeeping, deselected rows first; OnEach, when set, hears of every
    // entry. Rows without an entry (one freed meanwhile) are ignored.
    void modelSelectionChanged(const TKavDirectoryContentModel *Model,
                               const QItemSelection &Selected, const QItemSelection &Deselected,
                               const TKavDirectorySelectObjectEvent &OnEach = {});

private:
    std::unique_ptr<TKavDirectoryContentViewerOperationsImp> m_operations;
    std::vector<IKavDirectoryContentObjectPtr> m_selection;
    IKavDirectoryContentControllerPtr m_contentController;
    QPointer<TKavDirectoryController> m_directoryController;
    QList<QPointer<QObject>> m_navigators;
    TNotifyEvent m_onDirectoryChanged;
    TKavOperationEvent m_onOperation;
    TKavDirectoryFilterEvent m_objectFilter;
};

// ---------------------------------------------------------------------------
// The list viewer

enum class TKavViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TKavDirectoryContentListViewer : public TKavDirectoryContentViewer
{
    Q_OBJECT

public:
    explicit TKavDirectoryContentListViewer(QWidget *Parent = nullptr);
    ~TKavDirectoryContentListViewer() override;

    void ObjectChanged(TKavDirectoryContentObject *Obj) override;
    void ObjectRemoved(TKavDirectoryContentObject *Obj) override;
    void ObjectAdded(TKavDirectoryContentObject *Obj) override;
    void ClearSelection() override;
    void Refresh() override;
    void ContentControllerSet() override;
    // The entry of the item at a client point of the viewer, else the shown
    // directory.
    TKavDirectoryContentObject *GetObjectAt(int X, int Y) override;
    // Selects the entry's item (alone); false when no item shows it.
    bool SelectObject(TKavDirectoryContentObject *Obj);

    TKavViewStyle ViewStyle() const { return m_viewStyle; }
    void SetViewStyle(TKavViewStyle Value);
    bool MultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool Value);
    bool AutoArrange() const { return m_autoArrange; }
    void SetAutoArrange(bool Value);
    // Puts the icons back on their grid ("Rydd opp").
    void Arrange();

    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortAscending; }
    // A click on a column header: the same column flips the order, another
    // sorts ascending.
    void ColumnClicked(int Column);
    // Sorts by Column in the given order.
    void SortBy(int Column, bool Ascending);

    // Builds the popup of the selected entries, or the directory menu when
    // nothing is selected (run before every popup and double-click).
    void BuildPopupMenu();
    // Opens the context popup at a client point (no popup when it is empty).
    void ContextPopup(const QPoint &ClientPos);
    // The double-click: the default item of the popup is clicked.
    void DefaultAction();

    TKavDirectoryContentModel *Model() const { return m_model; }
    // The item view now shown (the list view, or the tree view in details).
    QAbstractItemView *ItemView() const;
    QListView *ListView() const;
    QTreeView *DetailView() const;

    // Events (assigned by the owner)
    TKavDirectoryDragOverEvent OnDragOver;
    TKavDirectorySelectObjectEvent OnSelectObject;
    TBuildObjectOperationListEvent OnBuildObjectOperationList;
    TKavStartDragEvent OnStartDrag;
    TKavEndDragEvent OnEndDrag;

    // The view hooks (called by the inner views).
    void viewMousePress(QAbstractItemView *View, QMouseEvent *Event);
    void viewMouseMove(QAbstractItemView *View, QMouseEvent *Event);
    void viewMouseRelease(QAbstractItemView *View, QMouseEvent *Event);
    void viewDoubleClick(QAbstractItemView *View, QMouseEvent *Event);
    void viewDragMove(QAbstractItemView *View, QDragMoveEvent *Event);
    void viewDrop(QAbstractItemView *View, QDropEvent *Event);

private:
    void applyViewStyle();
    void startDrag(QAbstractItemView *View, Qt::MouseButton Button);
    void selectionChanged(const QItemSelection &Selected, const QItemSelection &Deselected);
    void fillDirectoryMenu();

    TKavDirectoryContentModel *m_model;
    QItemSelectionModel *m_selectionModel;
    QStackedLayout *m_stack;
    QListView *m_listView;
    QTreeView *m_detailView;
    TKavViewStyle m_viewStyle = TKavViewStyle::vsIcon;
    bool m_multiSelect = true;
    bool m_autoArrange = false;
    int m_sortColumn = 0;
    bool m_sortAscending = true;
    bool m_refreshing = false;
    bool m_dragging = false;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    QPoint m_pressPos;
};

} // namespace kav
