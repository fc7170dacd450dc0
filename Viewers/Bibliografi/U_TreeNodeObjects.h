#pragma once

// Tree-node objects: the object behind one node of a tree widget in a viewer
// that shows a record as a tree of parts. An object carries the texts of its
// node's columns and its image, keeps the link to its node, and knows the
// editor frame that shows and deletes it.
//
// The node owns its object: a TKavTreeNodeItem frees the object it was made
// with when the tree deletes the node, so objects never outlive their tree.

#include <QIcon>
#include <QList>
#include <QStringList>
#include <QTreeWidgetItem>

#include <memory>

class QFrame;
class QTreeWidget;

namespace kav {

class TKavBasicTreeNodeObject;

// The editor frame of a kind of node. Frames are owned by their viewer; the
// objects only point at them.
class IKavBasicTreeNodeObjectViewer
{
public:
    virtual ~IKavBasicTreeNodeObjectViewer() = default;
    // Loads the node's data into the frame and brings the frame to the front.
    virtual void ShowNodeObject(TKavBasicTreeNodeObject *Node) = 0;
    // Deletes the node's data in the database.
    virtual void DeleteNodeObject(TKavBasicTreeNodeObject *Node) = 0;
    // The implementing frame itself.
    virtual QFrame *GetFrame() = 0;
};

class TKavBasicTreeNodeObject
{
public:
    explicit TKavBasicTreeNodeObject(IKavBasicTreeNodeObjectViewer *Viewer);
    // Leaves the node alone.
    virtual ~TKavBasicTreeNodeObject();
    TKavBasicTreeNodeObject(const TKavBasicTreeNodeObject &) = delete;
    TKavBasicTreeNodeObject &operator=(const TKavBasicTreeNodeObject &) = delete;

    IKavBasicTreeNodeObjectViewer *Viewer() const { return m_viewer; }
    // The texts of the node's columns, column 0 first.
    QStringList Captions;
    // Image and selected image of the node (an index into the tree's image
    // list, see SetTreeImages).
    int ImageIndex = 0;
    QTreeWidgetItem *Node() const { return m_node; }

    // The viewer's ShowNodeObject; without a viewer an information box says
    // "Framvisar er ikkje implementert".
    virtual void Show();
    // The viewer's DeleteNodeObject; without a viewer raises "Kan ikkje
    // slette node".
    virtual void Delete();
    // Writes the object into its node: image, as many columns as captions
    // (the tree gains columns when it has fewer), each caption into its
    // column. Nothing happens while no node is attached.
    virtual void UpdateTreeNode();
    // Editing in place: not offered here (Done false, "Redigering er ikkje
    // implementert").
    virtual void Edit(const QVariant &Argument1, const QVariant &Argument2, bool &Done,
                      QString &Message);

    // Keeps the node and, when it is not null, stores the object as the
    // node's data.
    void SetTreeNode(QTreeWidgetItem *Node);

    // The object stored in a node; null for a node without one.
    static TKavBasicTreeNodeObject *ObjectOf(const QTreeWidgetItem *Node);

private:
    IKavBasicTreeNodeObjectViewer *m_viewer = nullptr;
    QTreeWidgetItem *m_node = nullptr;
};

// A tree node that owns its object.
class TKavTreeNodeItem : public QTreeWidgetItem
{
public:
    // Takes the object and attaches it to the new node.
    explicit TKavTreeNodeItem(std::unique_ptr<TKavBasicTreeNodeObject> Object);
    ~TKavTreeNodeItem() override;
    TKavBasicTreeNodeObject *NodeObject() const { return m_object.get(); }

private:
    std::unique_ptr<TKavBasicTreeNodeObject> m_object;
};

// The pictures the image indexes of a tree's nodes name.
void SetTreeImages(QTreeWidget *Tree, const QList<QIcon> &Images);
QList<QIcon> TreeImages(const QTreeWidget *Tree);

} // namespace kav
