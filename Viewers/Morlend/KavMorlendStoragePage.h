#pragma once

// The main object viewer's "Magasin" page: the storage tree ("Morlend#Sted")
// with the places and the objects placed in them, over the record's storage
// services (Tmagasinhaandtering). The object shown is attached to a place,
// taken off it, or dragged (with a box) onto another place; the target of a
// drop is the node under the drop point, never the dragged place itself or a
// place below it.
//
// The page holds no actions: its buttons show the frame's, and the frame
// runs the page's work through them.

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Lib/Skjemasystem/Tree/KAV_Treeview_Imp.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPushButton;

namespace kav {

class IKAVMetaData;
class TfraMetaTreeview;
class TKavMorlendRecord;
class TKavMorlendStoragePage;

// What a drag in the storage tree carries: the place the item comes from
// and, for a dragged box, the box's id (empty when the object is dragged).
class TmyDragObject : public TKavDragControlObject
{
public:
    explicit TmyDragObject(QWidget *Control) : TKavDragControlObject(Control) {}
    QString ParentId;
    QString PlaceId;
};

// The storage tree's events: which drags may start and where a drop goes.
class TMyLocalTreeEvents : public TKavTreeviewEventHandlerBase
{
public:
    explicit TMyLocalTreeEvents(TKavMorlendStoragePage *Page) : m_page(Page) {}
    void OnStartDrag(const IKavTreeviewPtr &Treeview, QObject *Sender,
                     const IKavTreeview_StartDragEventArgsPtr &Args) override;
    void OnDragDrop(const IKavTreeviewPtr &Treeview, QObject *Sender,
                    const IKavTreeview_DragDropEventArgsPtr &Args) override;

private:
    QPointer<TKavMorlendStoragePage> m_page;
};

class TKavMorlendStoragePage : public QWidget
{
    Q_OBJECT

public:
    // Actions: the frame's actions by name; the page's buttons show
    // "acRefreshTree", "acFullEkspandering", "acFullLukking" (hidden),
    // "acVisPlassering", "acOpprettBokser" and "acSkrivStrekkodeSted".
    TKavMorlendStoragePage(TKavMorlendRecord *Record, const QHash<QString, QAction *> &Actions,
                           QWidget *Parent = nullptr);
    ~TKavMorlendStoragePage() override;

    // Makes the tree over the session and shows its root; only an editing
    // user may drag.
    void Open(const IKavDBServicesPtr &Services, IKAVMetaData *MetaData);

    // Null until Open.
    IKavTreeviewPtr Tree() const { return m_tree; }
    TfraMetaTreeview *TreeFrame() const { return m_treeFrame; }
    // "Knytt gjenstand til magasin.": the frame connects it to AttachToStorage.
    QPushButton *AttachButton() const { return m_btnKnytt; }

    // Places the object shown on the selected place (an object node: its
    // place), as unsaved work of the viewer, which the page names until it is
    // saved or dropped (ForgetPendingMove).
    void AttachToStorage();
    void ForgetPendingMove();
    // The line naming the unsaved move (hidden when there is none).
    QLabel *PendingMoveLabel() const { return m_pendingMove; }
    // Reads the tree again from the database, shown as the user left it.
    void RefreshTree();
    void FullExpand();
    void FullCollapse();
    // Focuses the object's place in the tree.
    void ShowPlacement();
    // Takes the object off the place of the focused object node.
    void RemoveFromStorage();
    // Reads the children of the place with the id (below the top place) again
    // and focuses it: after new boxes have been made there.
    void ReloadPlace(qint64 PlaceId);

    // The tree's drag and drop (TMyLocalTreeEvents).
    void TreeStartDrag(const IKavTreeview_StartDragEventArgsPtr &Args);
    void TreeDragDrop(const IKavTreeview_DragDropEventArgsPtr &Args);
    // Called after a drop has moved something: the frame posts and loads the
    // object again.
    std::function<void()> OnMoved;

private:
    IKavTreeNodeTypePtr rootNodeType() const;

    TKavMorlendRecord *m_record = nullptr;
    IKAVMetaData *m_metaData = nullptr;
    QPushButton *m_btnKnytt = nullptr;
    QLabel *m_pendingMove = nullptr;
    TfraMetaTreeview *m_treeFrame = nullptr;
    IKavTreeviewPtr m_tree;
    std::shared_ptr<TMyLocalTreeEvents> m_treeEvents;
};

} // namespace kav
