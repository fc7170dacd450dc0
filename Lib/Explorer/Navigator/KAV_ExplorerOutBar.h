#pragma once

// The navigator bar: the bar of groups at the left of the main window. Each
// group shows one explorer directory (a saved-list directory, the last-used
// directory, the tools) as a vertical list of large or small icons. A click on
// an entry runs its default operation, the right mouse button offers all its
// operations.
//
// TKavDirectoryDCOutBar is the bar (a tool box with one page per group); it
// keeps the settings that apply to every group: the icon style, whether a
// single click or a double click runs the default, whether sub-directories
// are listed, single or multiple selection, the gradient behind the entries
// and whether entries can be dragged out.
// TKavDirectoryDCOutBarVertListView is the view of one group: a content
// viewer of the explorer (it implements the viewer contract and hands menus
// and drops to its operations object, as the content list does).

#include "Lib/Explorer/KAV_Explorer.h"
#include "Lib/Explorer/Views/KAV_ExplorerViews.h"

#include <QColor>
#include <QListView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QToolBox>

class QDrag;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;

namespace kav {

class TKavDirectoryDCOutBar;

class TKavDirectoryDCOutBarVertListView : public TKavDirectoryContentViewer
{
    Q_OBJECT

public:
    explicit TKavDirectoryDCOutBarVertListView(QWidget *Parent = nullptr);
    ~TKavDirectoryDCOutBarVertListView() override;

    // --- the viewer contract
    // The entry of the item at a client point of the view, else the shown
    // directory.
    TKavDirectoryContentObject *GetObjectAt(int X, int Y) override;
    // OnOperation; unless it handled the operation, the content controller,
    // then every selected entry from the first selected to the last (an
    // entry freed meanwhile is skipped).
    void ExecuteOperation(TKavDirectoryOperation *Operation) override;
    void ObjectChanged(TKavDirectoryContentObject *Obj) override;
    // Drops the entry's item and the entry from the selection.
    void ObjectRemoved(TKavDirectoryContentObject *Obj) override;
    // Appends an item, unless the list is being rebuilt or Obj is a
    // directory while directories are hidden.
    void ObjectAdded(TKavDirectoryContentObject *Obj) override;
    // Tells the group's caption when the shown directory was renamed.
    void DirectoryStructureChanged(TKavDirectoryContentObject *Obj, TKavChange Change) override;
    // Rebuilds the list: the sub-directories (unless hidden), then the
    // contents; the selection starts empty.
    void Refresh() override;
    void ClearSelection() override;

    // --- settings (the bar gives every group its own)
    // vsIcon: large icons; every other style: small icons in a list.
    TKavViewStyle ViewStyle() const { return m_viewStyle; }
    void SetViewStyle(TKavViewStyle Value);
    // Refreshes when the value changes.
    bool HideDirectories() const { return m_hideDirectories; }
    void SetHideDirectories(bool Value);
    // True: a single click runs an entry's default operation; false: a
    // double click does.
    bool ExecuteOnClick() const { return m_executeOnClick; }
    void SetExecuteOnClick(bool Value) { m_executeOnClick = Value; }
    bool MultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool Value);
    // The background behind the entries: a gradient from GradientTop at the
    // top of the list to GradientBottom at its bottom (fixed to the list, not
    // scrolled with the entries), or the plain grey when off.
    bool GradientBackground() const { return m_gradient; }
    void SetGradientBackground(bool Value);
    QColor GradientTop() const { return m_gradientTop; }
    QColor GradientBottom() const { return m_gradientBottom; }
    void SetGradientColors(const QColor &Top, const QColor &Bottom);
    // Whether a press on an entry and a move start a drag of the selected
    // entries (the left or the right button, as in the explorer's tree).
    bool DragEnabled() const { return m_dragEnabled; }
    void SetDragEnabled(bool Value) { m_dragEnabled = Value; }
    // The bar whose settings the menu changes (null: this view's own).
    TKavDirectoryDCOutBar *Bar() const { return m_bar; }
    void SetBar(TKavDirectoryDCOutBar *Value) { m_bar = Value; }

    // --- menus and clicks
    // Fills the popup: the operations every selected entry offers visibly
    // (the default kept only where all agree), then "Vis" and "Aktiviser".
    void BuildPopupMenu();
    // Builds the popup and shows it at a client point, without waiting.
    void ContextPopup(const QPoint &ClientPos);
    // Builds the popup and clicks its default item; nothing without one.
    void DefaultAction();
    // Selects the entry's item (alone); false when no item shows it.
    bool SelectObject(TKavDirectoryContentObject *Obj);

    TKavDirectoryContentModel *Model() const { return m_model; }
    QListView *ListView() const { return m_listView; }
    bool Refreshing() const { return m_refreshing; }

    // The drag a press and move starts, built but not yet run: the explorer's
    // drag object of the selected entries (unless OnStartDrag gives another),
    // made current in the process and carried by the mime data. Null when
    // there is nothing to drag.
    std::unique_ptr<QDrag> MakeDrag();

    // A drag over the view (after the target entry decided).
    TKavDirectoryDragOverEvent OnDragOver;
    // A drag starts (the handler may give its own drag object) and has ended
    // (whether something took the drop).
    TKavStartDragEvent OnStartDrag;
    TKavEndDragEvent OnEndDrag;

    // The list's hooks.
    void viewMousePress(QMouseEvent *Event);
    void viewMouseMove(QMouseEvent *Event);
    void viewMouseRelease(QMouseEvent *Event);
    void viewDoubleClick(QMouseEvent *Event);
    void viewDragMove(QDragMoveEvent *Event);
    void viewDrop(QDropEvent *Event);

signals:
    // The shown directory's display name, when another directory is shown
    // or the shown one is renamed.
    void DirectoryNameChanged(const QString &Name);

protected:
    void ContentControllerSet() override;

private:
    void applyViewStyle();
    void selectionChanged(const QItemSelection &Selected, const QItemSelection &Deselected);
    void addViewMenus(QMenu *Menu);
    void startDrag();

    TKavDirectoryContentModel *m_model;
    QListView *m_listView;
    QItemSelectionModel *m_selectionModel;
    QPointer<TKavDirectoryDCOutBar> m_bar;
    TKavViewStyle m_viewStyle = TKavViewStyle::vsIcon;
    bool m_hideDirectories = false;
    bool m_executeOnClick = true;
    bool m_multiSelect = false;
    bool m_refreshing = false;
    bool m_gradient = true;
    QColor m_gradientTop;
    QColor m_gradientBottom;
    bool m_dragEnabled = true;
    bool m_dragging = false;
    QPersistentModelIndex m_pressIndex;
    // The button and point of a press on an entry that may start a drag.
    Qt::MouseButton m_dragButton = Qt::NoButton;
    QPoint m_pressPos;
    QPointer<QMenu> m_showMenu;
    QPointer<QMenu> m_activateMenu;
};

class TKavDirectoryDCOutBar : public QToolBox
{
    Q_OBJECT

public:
    explicit TKavDirectoryDCOutBar(QWidget *Parent = nullptr);
    ~TKavDirectoryDCOutBar() override;

    // A new group at Position (-1 or beyond the last: at the end) with the
    // bar's settings; answers its view, which shows nothing until it is given
    // a directory.
    TKavDirectoryDCOutBarVertListView *AddGroup(const QString &Caption, int Position = -1);
    // A new group showing Directory (registered with the tree's directory
    // controller); its caption follows the directory's name.
    TKavDirectoryDCOutBarVertListView *AddDirectoryGroup(TKavDirectoryObject *Directory,
                                                         int Position = -1);
    int GroupCount() const { return count(); }
    TKavDirectoryDCOutBarVertListView *GroupView(int Index) const;
    int IndexOfGroup(const TKavDirectoryDCOutBarVertListView *View) const;
    // Removes and frees the group.
    void RemoveGroup(int Index);
    void ClearGroups();

    // Stored and given to the view of every group.
    TKavViewStyle ViewStyle() const { return m_viewStyle; }
    void SetViewStyle(TKavViewStyle Value);
    bool ExecuteOnClick() const { return m_executeOnClick; }
    void SetExecuteOnClick(bool Value);
    bool HideDirectories() const { return m_hideDirectories; }
    void SetHideDirectories(bool Value);
    // Single (the default) or multiple selection in every group.
    bool MultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool Value);
    // The gradient behind every group's entries (on by default) and its colours.
    bool GradientBackground() const { return m_gradient; }
    void SetGradientBackground(bool Value);
    QColor GradientTop() const { return m_gradientTop; }
    QColor GradientBottom() const { return m_gradientBottom; }
    void SetGradientColors(const QColor &Top, const QColor &Bottom);
    // Whether entries of every group can be dragged out (on by default).
    bool DragEnabled() const { return m_dragEnabled; }
    void SetDragEnabled(bool Value);
    // The events every group's view gets (the owner of the bar carries out
    // the operations chosen on its entries).
    void SetOnObjectOperation(TKavOperationObjectEvent Value);
    void SetOnOperation(TKavOperationEvent Value);

private:
    QList<TKavDirectoryDCOutBarVertListView *> views() const;

    TKavViewStyle m_viewStyle = TKavViewStyle::vsIcon;
    bool m_executeOnClick = true;
    bool m_hideDirectories = false;
    bool m_multiSelect = false;
    bool m_gradient = true;
    QColor m_gradientTop;
    QColor m_gradientBottom;
    bool m_dragEnabled = true;
    TKavOperationObjectEvent m_onObjectOperation;
    TKavOperationEvent m_onOperation;
};

} // namespace kav
