/*
 * Links tree widget items to their node objects. SetTreeNode stores a raw pointer to the object in
 * the item's data, and ObjectOf casts it back. TKavTreeNodeItem owns its object and clears that
 * data as it is destroyed. A tree's icon list is kept as a property on the widget itself, and
 * UpdateTreeNode copies an object's image and captions into its item.
 */
#include "Viewers/Bibliografi/U_TreeNodeObjects.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Platform/KavExceptions.h"

#include <QTreeWidget>
#include <QVariant>

namespace kav {

namespace {

// The node's data that holds its object, and the image index beside it.
constexpr int kObjectRole = Qt::UserRole + 1;
// The image index is also kept in the item's data, beside the object pointer.
constexpr int kImageIndexRole = Qt::UserRole + 2;
// A dynamic property, so any QTreeWidget can carry an image list without subclassing.
constexpr char kImagesProperty[] = "kavTreeImages";

} // namespace

TKavBasicTreeNodeObject::TKavBasicTreeNodeObject(IKavBasicTreeNodeObjectViewer *Viewer)
    : m_viewer(Viewer)
{}

TKavBasicTreeNodeObject::~TKavBasicTreeNodeObject() = default;

void TKavBasicTreeNodeObject::Show()
{
    if (m_viewer) {
        m_viewer->ShowNodeObject(this);
        return;
    }
    // The presenter is made sure of before any dialog is presented.
    ensureDialogPresenter();
    presentDialog(kavDialogRequest(TMsgDlgType::mtInformation,
                                   QStringLiteral("Framvisar er ikkje implementert")));
}

void TKavBasicTreeNodeObject::Delete()
{
    if (!m_viewer)
        throw EKavError(QStringLiteral("Kan ikkje slette node"),
                        QStringLiteral("TKavBasicTreeNodeObject.Delete"));
    m_viewer->DeleteNodeObject(this);
}

void TKavBasicTreeNodeObject::UpdateTreeNode()
{
    if (!m_node)
        return;
    m_node->setData(0, kImageIndexRole, ImageIndex);
    if (QTreeWidget *tree = m_node->treeWidget()) {
        const QList<QIcon> images = TreeImages(tree);
        // An index out of range, e.g. 5 with three images, or a tree that never got SetTreeImages,
        // gives an empty icon.
        m_node->setIcon(0, ImageIndex >= 0 && ImageIndex < images.size() ? images.at(ImageIndex)
                                                                         : QIcon());
        // Columns only grow: a tree with three columns and a node with two captions keeps three.
        if (tree->columnCount() < Captions.size())
            tree->setColumnCount(int(Captions.size()));
    }
    // Texts are written even when the item is not yet in a tree.
    for (int i = 0; i < Captions.size(); ++i)
        m_node->setText(i, Captions.at(i));
}

void TKavBasicTreeNodeObject::Edit(const QVariant &, const QVariant &, bool &Done, QString &Message)
{
    Done = false;
    Message = QStringLiteral("Redigering er ikkje implementert");
}

void TKavBasicTreeNodeObject::SetTreeNode(QTreeWidgetItem *Node)
{
    m_node = Node;
    // Stored as void*; ObjectOf casts it straight back, so nothing but a TKavBasicTreeNodeObject
    // may be put in this role.
    if (Node)
        Node->setData(0, kObjectRole, QVariant::fromValue(static_cast<void *>(this)));
}

TKavBasicTreeNodeObject *TKavBasicTreeNodeObject::ObjectOf(const QTreeWidgetItem *Node)
{
    if (!Node)
        return nullptr;
    // An item without this data gives a null void*, hence null.
    return static_cast<TKavBasicTreeNodeObject *>(Node->data(0, kObjectRole).value<void *>());
}

TKavTreeNodeItem::TKavTreeNodeItem(std::unique_ptr<TKavBasicTreeNodeObject> Object)
    : m_object(std::move(Object))
{
    // A null object is allowed; the item then carries no object and ObjectOf returns null for it.
    if (m_object)
        m_object->SetTreeNode(this);
}

TKavTreeNodeItem::~TKavTreeNodeItem()
{
    // The object goes with its node; the data must not name it meanwhile.
    setData(0, kObjectRole, QVariant());
}

void SetTreeImages(QTreeWidget *Tree, const QList<QIcon> &Images)
{
    // Replaces the whole list; icons already on nodes stay as they were until UpdateTreeNode runs
    // again.
    Tree->setProperty(kImagesProperty, QVariant::fromValue(Images));
}

QList<QIcon> TreeImages(const QTreeWidget *Tree)
{
    // A tree without the property gives an empty list.
    return Tree->property(kImagesProperty).value<QList<QIcon>>();
}

} // namespace kav
