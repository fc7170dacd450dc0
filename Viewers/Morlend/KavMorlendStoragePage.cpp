/*
 * Lays out the storage page of the object viewer (a row of buttons, a notice of an unsaved move
 * and the storage tree) and carries out the moves in that tree. Open builds the tree from the
 * metadata's root node type and registers TMyLocalTreeEvents, which passes the tree's drag events
 * back to the page. Each attaching, removing or moving step goes through the record's storage
 * services (EnsureStorage) and then calls the record's NoteWrite, so the record's save or discard
 * decides its fate. Refusals are thrown as EKavError naming the viewer and the step. The
 * tree-based actions expect Open to have run, either returning quietly or asserting when there is
 * no tree.
 */
#include "Viewers/Morlend/KavMorlendStoragePage.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/TreeList/Fra_MetaTreeview.h"
#include "Lib/Skjemasystem/TreeList/KAV_Treeview_DXTreeList.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/KavMorlendRecord.h"
#include "Viewers/Morlend/KavMuseumPackage.h"
#include "Viewers/Morlend/magasinhaandtering.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kav {

namespace {

// Node types are matched by name and without regard to case.
const QString kRootNodeType = QStringLiteral("Morlend#Sted");
const QString kObjectNodeType = QStringLiteral("Morlend#Sted#Gjenstand");
// Both sites and boxes count as places for placeOf and liesInPlace.
const QString kPlaceNodeTypes[] = {QStringLiteral("Morlend#Sted#Sted"),
                                   QStringLiteral("Morlend#Sted#Boks")};

// The refusals name the viewer, where the user met them.
[[noreturn]] void raiseError(const QString &Text, const char *Where)
{
    // For example, a refusal in FullExpand is reported from "TKAVMorlend.FullExpand".
    throw EKavError(Text, QStringLiteral("TKAVMorlend.") + QString::fromLatin1(Where));
}

// Reads a package answer as a flag: after trimming and lowering, "1", "true", "t", "y" or "j" are
// true, so " J " is true, while "0", null or an invalid value are false.
bool truthy(const QVariant &Value)
{
    if (Value.isNull() || !Value.isValid())
        return false;
    const QString text = Value.toString().trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") ||
           text == QLatin1String("t") || text == QLatin1String("y") || text == QLatin1String("j");
}

// A null node, or a node with no type, is never an object.
bool isObjectNode(const IKavTreeNodePtr &Node)
{
    return Node && Node->GetNodeType() &&
           Node->GetNodeType()->GetName().compare(kObjectNodeType, Qt::CaseInsensitive) == 0;
}

bool isPlaceNode(const IKavTreeNodePtr &Node)
{
    if (!Node || !Node->GetNodeType())
        return false;
    const QString type = Node->GetNodeType()->GetName();
    for (const QString &place : kPlaceNodeTypes)
        if (type.compare(place, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The place a node stands for: itself, or the place above an object (or an
// event of an object). Null when there is none (the root).
IKavTreeNodePtr placeOf(IKavTreeNodePtr Node)
{
    // The walk from an object under a box stops at the box; the root is not a place type, so a
    // walk that reaches it ends in null.
    while (Node && !isPlaceNode(Node))
        Node = Node->GetParent();
    return Node;
}

// Whether Node lies at or below the place with the id.
bool liesInPlace(const IKavTreeNodePtr &Node, const QString &PlaceId)
{
    // The walk starts at Node itself, so a box counts as lying in itself.
    for (IKavTreeNodePtr node = Node; node; node = node->GetParent())
        if (isPlaceNode(node) && node->GetID() == PlaceId)
            return true;
    return false;
}

} // namespace

// ===========================================================================
// The tree's events

void TMyLocalTreeEvents::OnStartDrag(const IKavTreeviewPtr &, QObject *,
                                     const IKavTreeview_StartDragEventArgsPtr &Args)
{
    // Events are passed on only while the handler still has a page.
    if (m_page)
        m_page->TreeStartDrag(Args);
}

void TMyLocalTreeEvents::OnDragDrop(const IKavTreeviewPtr &, QObject *,
                                    const IKavTreeview_DragDropEventArgsPtr &Args)
{
    if (m_page)
        m_page->TreeDragDrop(Args);
}

// ===========================================================================
// The page

TKavMorlendStoragePage::TKavMorlendStoragePage(TKavMorlendRecord *Record,
                                               const QHash<QString, QAction *> &Actions,
                                               QWidget *Parent)
    : QWidget(Parent), m_record(Record)
{
    setObjectName(QStringLiteral("tsMagasin"));
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    m_btnKnytt = new QPushButton(QStringLiteral("Knytt gjenstand til magasin."), this);
    m_btnKnytt->setObjectName(QStringLiteral("btnKnyttTilMagasin"));
    buttons->addWidget(m_btnKnytt);
    // The buttons take their actions by name from Actions; the collapse button is made but hidden.
    for (const char *name : {"acRefreshTree", "acFullEkspandering", "acFullLukking",
                             "acVisPlassering", "acOpprettBokser", "acSkrivStrekkodeSted"}) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("btn_") + QString::fromLatin1(name));
        // A name missing from Actions gives a null action, leaving the button without one.
        button->setDefaultAction(Actions.value(QString::fromLatin1(name)));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        if (qstrcmp(name, "acFullLukking") == 0)
            button->setVisible(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    // The notice stays hidden until AttachToStorage records a move.
    m_pendingMove = new QLabel(this);
    m_pendingMove->setObjectName(QStringLiteral("lblFlyttingIkkeLagret"));
    m_pendingMove->setWordWrap(true);
    m_pendingMove->hide();
    layout->addWidget(m_pendingMove);
    m_treeFrame = new TfraMetaTreeview(this);
    m_treeFrame->setObjectName(QStringLiteral("fraMagasinTre"));
    // Stretch factor 1 gives the tree all the height the buttons and notice leave.
    layout->addWidget(m_treeFrame, 1);
}

TKavMorlendStoragePage::~TKavMorlendStoragePage()
{
    // The tree's handler must not reach a page that is going.
    m_treeEvents.reset();
}

void TKavMorlendStoragePage::Open(const IKavDBServicesPtr &Services, IKAVMetaData *MetaData)
{
    // The metadata is kept because rootNodeType is asked for again on each RefreshTree.
    m_metaData = MetaData;
    {
        L1TraceBlock show(QStringLiteral("fTreeview.ShowHierarchy"));
        m_tree = m_treeFrame->CreateTreeview(Services, QStringLiteral("kav_museum"));
        m_tree->SetRootNodeType(rootNodeType());
    }
    // The handler is made after the tree exists and holds this page, so drags reach TreeStartDrag
    // and TreeDragDrop.
    m_treeEvents = std::make_shared<TMyLocalTreeEvents>(this);
    m_tree->GetEventSystem()->AddHandler(m_treeEvents);
    // Only an editing user moves things in the storage.
    m_treeFrame->dxTreeList1()->setDragEnabled(m_record->CanEdit());
}

IKavTreeNodeTypePtr TKavMorlendStoragePage::rootNodeType() const
{
    // Fails when Open has not stored the metadata yet.
    KAV_ASSERT(m_metaData, "TKavMorlendStoragePage: no metadata");
    return m_metaData->GetTreeViewSystem()->FindNodeTypeByName(kRootNodeType, true);
}

void TKavMorlendStoragePage::RefreshTree()
{
    if (!m_tree)
        return;
    // Read again from the database, and shown as the user left it.
    const TKavTreeviewShownState shown = KavTreeview_ShownState(*m_tree);
    m_tree->SetRootNodeType(rootNodeType());
    KavTreeview_RestoreShownState(*m_tree, shown);
}

void TKavMorlendStoragePage::ReloadPlace(qint64 PlaceId)
{
    if (!m_tree)
        return;
    // Looks for the place by its id as text; when no node is found, nothing is reloaded.
    const IKavTreeNodePtr node =
        m_tree->GetRootNode()->FindChildByID(QString::number(PlaceId), nullptr, 2, false);
    if (!node)
        return;
    // The shown state is taken before the reload so that other nodes keep their expansion; the
    // reloaded place is then expanded and focused.
    const TKavTreeviewShownState shown = KavTreeview_ShownState(*m_tree);
    node->ReloadChildren();
    node->SetExpanded(true);
    KavTreeview_RestoreShownState(*m_tree, shown);
    m_tree->SetFocusedNode(node);
}

void TKavMorlendStoragePage::FullExpand()
{
    // No tree and no selection are refused alike.
    const IKavTreeNodePtr node = m_tree ? m_tree->GetSelectedNode() : nullptr;
    if (!node)
        raiseError(QStringLiteral("Velg en node først for ekspandering"), "FullExpand");
    node->FullExpand();
}

void TKavMorlendStoragePage::FullCollapse()
{
    const IKavTreeNodePtr node = m_tree ? m_tree->GetSelectedNode() : nullptr;
    if (!node)
        raiseError(QStringLiteral("Velg en node først for lukking"), "FullCollapse");
    node->FullCollapse();
}

void TKavMorlendStoragePage::AttachToStorage()
{
    // The storage services are made before the selection is checked, so they exist even when the
    // step is refused.
    Tmagasinhaandtering &storage = m_record->EnsureStorage();
    const IKavTreeNodePtr selected = m_tree ? m_tree->GetSelectedNode() : nullptr;
    if (!selected)
        raiseError(QStringLiteral("Ingen stedsnode valgt"), "AttachToStorage");
    // A selected object resolves to the place holding it; the root has no place, which gives the
    // same refusal as no selection.
    const IKavTreeNodePtr place = placeOf(selected);
    if (!place)
        raiseError(QStringLiteral("Ingen stedsnode valgt"), "AttachToStorage");
    // Moves the record's shown object into the place; false marks an object, where TreeDragDrop
    // passes true for a box.
    storage.MoveToPlace(place->GetID().toLongLong(), m_record->ShownObjectId(), false);
    // Marks the move as unsaved work of the record.
    m_record->NoteWrite();
    // The caption is read before RefreshTree resets the tree's root.
    const QString caption = place->GetCaption();
    RefreshTree();
    // The move is the viewer's unsaved work: "Lagre" keeps it, "Forkast"
    // drops it, and the page says so until then.
    m_pendingMove->setText(
        QStringLiteral("Ikke lagret: gjenstanden knyttes til «%1» når du lagrer.").arg(caption));
    m_pendingMove->show();
    // The presenter is made ready before the dialog is shown through it.
    ensureDialogPresenter();
    presentDialog(kavDialogRequest(
        TMsgDlgType::mtInformation,
        QStringLiteral("Gjenstanden blir knyttet til «%1» i magasinet når du lagrer.")
            .arg(caption)));
}

void TKavMorlendStoragePage::ForgetPendingMove()
{
    // Hides and empties the notice that AttachToStorage shows.
    m_pendingMove->hide();
    m_pendingMove->clear();
}

void TKavMorlendStoragePage::ShowPlacement()
{
    Tmagasinhaandtering &storage = m_record->EnsureStorage();
    KAV_ASSERT(m_tree, "TKavMorlendStoragePage.ShowPlacement: no storage tree");
    // The object's "FLYTTING" event; a value of 0 or less means there is none, and then the place
    // is -1.
    const qint64 move =
        TKavMuseumPackage::IdOrNone(m_record->Package()->DWH_FINNHENDELSE_FOR_OBJEKT(
            m_record->ShownObjectId(), QStringLiteral("FLYTTING")));
    const qint64 place = move > 0 ? storage.FindPlaceOfMoveEvent(move) : -1;
    if (place <= 0)
        raiseError(QStringLiteral(
                       "Det synes ikke som om denne gjenstanden har noen plassering i magasinet"),
                   "ShowPlacement");
    // The path holds the ids of the places above, joined by '#'; an empty path is accepted only
    // for a top node.
    const QString path = m_record->Package()->FINNSTEDSTI(place).toString();
    if (path.trimmed().isEmpty() && !truthy(m_record->Package()->ERTOPPSTEDNODE(place)))
        raiseError(
            QStringLiteral("Fant ingen stedsti for dette stedet (forventet derfor at det var en "
                           "toppnode, men det var det ikke)"),
            "ShowPlacement");
    // For example, path "12#34#" with place 56 splits to 12, 34 and an empty part; the empty tail
    // is dropped and 56 appended, so the walk goes root, 12, 34, 56. An empty path leaves only the
    // place itself.
    QStringList ids = path.split(QLatin1Char('#'));
    if (!ids.isEmpty() && ids.last().trimmed().isEmpty())
        ids.removeLast();
    ids << QString::number(place);
    IKavTreeNodePtr node = m_tree->GetRootNode();
    KAV_ASSERT(node, "TKavMorlendStoragePage.ShowPlacement: no root node");
    for (const QString &id : ids) {
        // Each id must be found under the node reached before it, otherwise the assertion stops
        // the walk.
        node = node->FindChildByID(id.trimmed(), nullptr, 1, true);
        KAV_ASSERT(node, "TKavMorlendStoragePage.ShowPlacement: no node");
    }
    m_tree->SetFocusedNode(node);
}

void TKavMorlendStoragePage::RemoveFromStorage()
{
    Tmagasinhaandtering &storage = m_record->EnsureStorage();
    const qint64 object = m_record->ShownObjectId();
    // Works on the focused node; when that is not an object, nothing happens and nothing is said.
    const IKavTreeNodePtr node = m_tree ? m_tree->GetFocusedNode() : nullptr;
    if (!isObjectNode(node))
        return;
    // Only the object the record shows may be removed; the ids are compared as text.
    if (node->GetID() != QString::number(object))
        raiseError(
            QStringLiteral("Kan Ikke fjerne gjenstanden. Den hører ikke til denne revisjonen."),
            "RemoveFromStorage");
    const qint64 move = TKavMuseumPackage::IdOrNone(
        m_record->Package()->DWH_FINNHENDELSE_FOR_OBJEKT(object, QStringLiteral("FLYTTING")));
    // No moving event: the object lies nowhere, and nothing is removed.
    if (move <= 0)
        raiseError(QStringLiteral(
                       "Det synes ikke som om denne gjenstanden har noen plassering i magasinet"),
                   "RemoveFromStorage");
    // The object's parent is the place it is removed from.
    const IKavTreeNodePtr parent = node->GetParent();
    storage.RemoveFromPlace(move, parent->GetID().toLongLong());
    m_record->NoteWrite();
    // The node is deleted from the tree directly rather than by rereading it, and focus moves to
    // the place it left.
    node->Delete();
    m_tree->SetFocusedNode(parent);
}

void TKavMorlendStoragePage::TreeStartDrag(const IKavTreeview_StartDragEventArgsPtr &Args)
{
    KAV_ASSERT(m_tree, "TKavMorlendStoragePage.TreeStartDrag: no storage tree");
    // The focused node is the one dragged.
    const IKavTreeNodePtr node = m_tree->GetFocusedNode();
    if (!node)
        return;
    QWidget *control = m_treeFrame->dxTreeList1();
    if (isObjectNode(node)) {
        // As in removing, only the record's own object may be dragged.
        if (node->GetID() != QString::number(m_record->ShownObjectId()))
            raiseError(QStringLiteral("Kan Ikke flytte denne gjenstanden. Den hører ikke til denne "
                                      "revisjonen."),
                       "TreeStartDrag");
        // An object drag leaves PlaceId empty, and TreeDragDrop tells the two kinds of drag apart
        // by that.
        auto *drag = TKavDragControlObject::Create<TmyDragObject>(control);
        drag->ParentId = node->GetParent() ? node->GetParent()->GetID() : QString();
        Args->SetDragObject(drag);
        return;
    }
    if (!isPlaceNode(node))
        raiseError(QStringLiteral("Kan ikke flytte denne noden"), "TreeStartDrag");
    // Only places whose "Stedstype" is "BOKS" may be moved; a node without properties gets an
    // empty kind and is refused with it.
    const QString kind =
        node->GetProperties()
            ? node->GetProperties()->GetValue(QStringLiteral("Stedstype")).toString()
            : QString();
    if (kind.compare(QLatin1String("BOKS"), Qt::CaseInsensitive) != 0)
        raiseError(QStringLiteral("Kan ikke flytte stedsnoder av type: ") + kind, "TreeStartDrag");
    auto *drag = TKavDragControlObject::Create<TmyDragObject>(control);
    drag->PlaceId = node->GetID();
    drag->ParentId = node->GetParent() ? node->GetParent()->GetID() : QString();
    Args->SetDragObject(drag);
}

void TKavMorlendStoragePage::TreeDragDrop(const IKavTreeview_DragDropEventArgsPtr &Args)
{
    KAV_ASSERT(Args, " Finner ikke i_arg. ");
    auto *source = dynamic_cast<TmyDragObject *>(Args->GetSource());
    KAV_ASSERT(source, " Finner ikke i_args.source. ");
    Tmagasinhaandtering &storage = m_record->EnsureStorage();
    // The target is the node under the drop point (the focused node is often
    // the dragged one).
    QTreeWidgetItem *item = m_treeFrame->dxTreeList1()->itemAt(Args->GetX(), Args->GetY());
    // A drop onto an object resolves to the place holding it; a drop on empty space or on the root
    // does nothing.
    const IKavTreeNodePtr target = placeOf(KavTreeListNodePtrOf(item));
    if (!target)
        return;
    const QString targetId = target->GetID();
    if (!source->PlaceId.isEmpty()) {
        // Stops a box from going into itself or into a place below it: for example, box 7 dropped
        // on box 9 inside 7 meets 7 on the walk up from 9.
        if (liesInPlace(target, source->PlaceId))
            raiseError(
                QStringLiteral("Kan ikke flytte en boks inn i seg selv eller i et sted under den."),
                "TreeDragDrop");
        // true marks the id as a box rather than an object.
        storage.MoveToPlace(targetId.toLongLong(), source->PlaceId.toLongLong(), true);
    } else {
        // An object drag carries no object id, so the record's shown object is the one moved.
        storage.MoveToPlace(targetId.toLongLong(), m_record->ShownObjectId(), false);
    }
    m_record->NoteWrite();
    // The owner, when it has set OnMoved, is called after the write is noted.
    if (OnMoved)
        OnMoved();
}

} // namespace kav
