#pragma once

// Field layouts: which columns a result grid shows for a search. A layout is
// a tree of table nodes rooted at the searched table plus a list of fields,
// each a field of one of those nodes with a width and a display order, and
// the sort and show-all choices of the search. Layouts are stored as XML:
//
//   <Layout>
//      <Node ID="1" TableID="100">
//         <Node ID="2" TableID="200" ForeignKeyID="300">
//         </Node>
//      </Node>
//      <Fields>
//         <Field ID="1001" Node="1" Width="120" DisplayOrder="1"/>
//      </Fields>
//   </Layout>
//
// A Node holds the Nodes of the child nodes the layout uses; ForeignKeyID
// names the key a child was reached over, so that two children of one table
// under one parent are told apart (texts without it take the first child of
// the table). Width is written when above 0, DisplayOrder when set.
//
// The reader makes no nodes: the owner gives a root whose subtree already
// holds a child for every table the text names.

#include "Lib/Foundation/KAV_Writer.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_TableNodes.h"

#include <QDomElement>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace kav {

class IKavMetaData_FieldLayout;
class IKavMetaData_FieldInLayout;
class IKavMetaData_FieldsInLayout;
class TKavManualXMLWriter;

using IKavMetaData_FieldLayoutPtr = std::shared_ptr<IKavMetaData_FieldLayout>;
using IKavMetaData_FieldInLayoutPtr = std::shared_ptr<IKavMetaData_FieldInLayout>;
using IKavMetaData_FieldsInLayoutPtr = std::shared_ptr<IKavMetaData_FieldsInLayout>;

// One column of a layout.
class IKavMetaData_FieldInLayout
{
public:
    virtual ~IKavMetaData_FieldInLayout() = default;
    virtual TKavMetaData_Field *GetField() const = 0;
    virtual void SetField(TKavMetaData_Field *Field) = 0;
    // 0: the field's default width.
    virtual int GetWidth() const = 0;
    virtual void SetWidth(int Width) = 0;
    // KavNoSortNumber: no display order (after every numbered field).
    virtual int GetDisplayOrder() const = 0;
    virtual void SetDisplayOrder(int Order) = 0;
    virtual IKavTableNodePtr GetTableNode() const = 0;
    virtual void SetTableNode(const IKavTableNodePtr &Node) = 0;
    // Copies field, node, width and display order (Source asserted).
    virtual void Assign(const IKavMetaData_FieldInLayout &Source) = 0;
    // Writes the Field element (writer, field and node asserted).
    virtual void SaveToXML(IKavManualXMLWriter &Writer) const = 0;
};

class IKavMetaData_FieldsInLayout
{
public:
    virtual ~IKavMetaData_FieldsInLayout() = default;
    virtual int GetCount() const = 0;
    virtual IKavMetaData_FieldInLayoutPtr GetItem(int Index) const = 0;
    // Appends an item without node and field; answers its index.
    virtual int AddNew(IKavMetaData_FieldInLayoutPtr *Item = nullptr) = 0;
    virtual void Clear() = 0;
    virtual IKavMetaData_FieldLayoutPtr GetLayout() const = 0;
    // One item per field of the node's table, in the table's field order.
    virtual void AddAllFieldsOfNode(const IKavTableNodePtr &Node) = 0;
    virtual bool ContainsField(const IKavTableNode *Node, int FieldID) const = 0;
    virtual void SaveToXML(IKavManualXMLWriter &Writer) const = 0;
    // Nodes and fields compare by identity; -1 / null when absent.
    virtual int IndexOf(const IKavTableNode *Node, const TKavMetaData_Field *Field) const = 0;
    virtual IKavMetaData_FieldInLayoutPtr Find(const IKavTableNode *Node, int FieldID) const = 0;
    // Display order, then field name (exact comparison).
    virtual void SortByDisplayOrder() = 0;
    // A new list for the same layout with a copy of every item.
    virtual IKavMetaData_FieldsInLayoutPtr Clone() const = 0;
};

class IKavMetaData_FieldLayout
{
public:
    virtual ~IKavMetaData_FieldLayout() = default;
    virtual IKAVMetaData *GetMetaData() const = 0;
    virtual IKavTableNodePtr GetRootNode() const = 0;
    virtual void SetRootNode(const IKavTableNodePtr &Node) = 0;
    virtual void SetName(const QString &Name) = 0;
    virtual QString GetName() const = 0;
    virtual int GetTableID() const = 0;
    virtual int GetID() const = 0;
    virtual void SetID(int ID) = 0;
    virtual IKavMetaData_FieldsInLayoutPtr GetFields() const = 0;
    virtual QString GetAsXML() = 0;
    // ".PK." sort by the primary key, ".NONE." no sorting, else a field name.
    virtual QString GetSorting() const = 0;
    virtual bool GetShowAll() const = 0;
    virtual void SetSorting(const QString &Sorting) = 0;
    virtual void SetShowAll(bool ShowAll) = 0;
    // 0 none, 1 primary key, 2 a field.
    virtual quint8 GetSortingKind() const = 0;
    // Replaces the fields by those of the text.
    virtual void LoadFromXML(const QString &XML) = 0;
};

// One stored layout as a record (the unit of exchange with the layout manager).
class IKavMetaData_FieldLayoutInfo
{
public:
    virtual ~IKavMetaData_FieldLayoutInfo() = default;
    virtual QString GetSorting() const = 0;
    virtual bool GetShowAll() const = 0;
    virtual void SetSorting(const QString &V) = 0;
    virtual void SetShowAll(bool V) = 0;
    virtual void SetName(const QString &V) = 0;
    virtual QString GetName() const = 0;
    virtual int GetTableID() const = 0;
    virtual void SetTableID(int V) = 0;
    virtual int GetID() const = 0;
    virtual void SetID(int V) = 0;
    virtual QString GetContent() const = 0;
    virtual void SetContent(const QString &V) = 0;
};
using IKavMetaData_FieldLayoutInfoPtr = std::shared_ptr<IKavMetaData_FieldLayoutInfo>;

// The stored layouts (implemented by the field-layout manager).
class IKavMetaData_FieldLayoutManager
{
public:
    virtual ~IKavMetaData_FieldLayoutManager() = default;
    virtual IKavMetaData_FieldLayoutInfoPtr LoadLayout(int LayoutID) = 0;
    virtual void SaveLayout(const IKavMetaData_FieldLayoutInfoPtr &Info) = 0;
    virtual int GetLayoutsForTable(int TableID, KavStringsWithObjects *Strings) = 0;
    virtual void DeleteLayout(int LayoutID) = 0;
};

// Node ids of a layout or query text mapped to the nodes of a tree.
class IKavInternalIDMapping
{
public:
    virtual ~IKavInternalIDMapping() = default;
    // Maps the Node element RootElement (and, nested, its Node children) onto
    // RootNode and its subtree.
    virtual void Setup(const QDomElement &RootElement, const IKavTableNodePtr &RootNode) = 0;
    // Null for an id that is not mapped; ID must not be negative.
    virtual IKavTableNodePtr FindNode(int ID) const = 0;
};
using IKavInternalIDMappingPtr = std::shared_ptr<IKavInternalIDMapping>;

// ---------------------------------------------------------------------------

class TKavMetaData_FieldInLayout : public IKavMetaData_FieldInLayout
{
public:
    TKavMetaData_FieldInLayout(IKavTableNodePtr Node = nullptr, TKavMetaData_Field *Field = nullptr)
        : m_tableNode(std::move(Node)), m_field(Field)
    {}

    TKavMetaData_Field *GetField() const override { return m_field; }
    void SetField(TKavMetaData_Field *Field) override { m_field = Field; }
    int GetWidth() const override { return m_width; }
    void SetWidth(int Width) override { m_width = Width; }
    int GetDisplayOrder() const override { return m_displayOrder; }
    void SetDisplayOrder(int Order) override { m_displayOrder = Order; }
    IKavTableNodePtr GetTableNode() const override { return m_tableNode; }
    void SetTableNode(const IKavTableNodePtr &Node) override { m_tableNode = Node; }
    void Assign(const IKavMetaData_FieldInLayout &Source) override;
    void SaveToXML(IKavManualXMLWriter &Writer) const override;

private:
    int m_width = 0;
    int m_displayOrder = KavNoSortNumber;
    IKavTableNodePtr m_tableNode;
    TKavMetaData_Field *m_field;
};

class TKavMetaData_FieldLayout;

class TKavMetaData_FieldsInLayout : public IKavMetaData_FieldsInLayout
{
public:
    // Layout: the layout the list belongs to, held weakly (the layout owns its
    // list; a copy of the list may outlive it, and then answers no layout).
    explicit TKavMetaData_FieldsInLayout(std::weak_ptr<TKavMetaData_FieldLayout> Layout = {})
        : m_layout(std::move(Layout))
    {}
    void SetLayout(std::weak_ptr<TKavMetaData_FieldLayout> Layout) { m_layout = std::move(Layout); }

    int GetCount() const override { return int(m_items.size()); }
    IKavMetaData_FieldInLayoutPtr GetItem(int Index) const override;
    int AddNew(IKavMetaData_FieldInLayoutPtr *Item = nullptr) override;
    void Clear() override { m_items.clear(); }
    IKavMetaData_FieldLayoutPtr GetLayout() const override;
    void AddAllFieldsOfNode(const IKavTableNodePtr &Node) override;
    bool ContainsField(const IKavTableNode *Node, int FieldID) const override;
    void SaveToXML(IKavManualXMLWriter &Writer) const override;
    int IndexOf(const IKavTableNode *Node, const TKavMetaData_Field *Field) const override;
    IKavMetaData_FieldInLayoutPtr Find(const IKavTableNode *Node, int FieldID) const override;
    void SortByDisplayOrder() override;
    IKavMetaData_FieldsInLayoutPtr Clone() const override;

private:
    QList<IKavMetaData_FieldInLayoutPtr> m_items;
    std::weak_ptr<TKavMetaData_FieldLayout> m_layout;
};

class TKavInternalIDMapping : public IKavInternalIDMapping
{
public:
    // MetaData asserted.
    explicit TKavInternalIDMapping(IKAVMetaData *MetaData);

    void Setup(const QDomElement &RootElement, const IKavTableNodePtr &RootNode) override;
    IKavTableNodePtr FindNode(int ID) const override;

    void Clear() { m_nodes.clear(); }
    // ID not negative and Node set (asserted).
    void PutNode(int ID, const IKavTableNodePtr &Node);
    void MapNodeElement(const QDomElement &Element, const IKavTableNodePtr &Node);
    void ConnectNodes_Recursive(const QDomElement &Element, const IKavTableNodePtr &Node);
    void TryConnectNodeInParent_Recursive(const QDomElement &Element,
                                          const IKavTableNodePtr &ParentNode);
    int GetCount() const { return int(m_nodes.size()); }

private:
    // Ids come from the text: a map, so that a large id costs nothing.
    QHash<int, IKavTableNodePtr> m_nodes;
    IKAVMetaData *m_metaData;
};

class TKavMetaData_FieldLayout : public IKavMetaData_FieldLayout,
                                 public std::enable_shared_from_this<TKavMetaData_FieldLayout>
{
public:
    // MetaData asserted.
    static std::shared_ptr<TKavMetaData_FieldLayout> Create(IKAVMetaData *MetaData);

    IKAVMetaData *GetMetaData() const override { return m_metaData; }
    IKavTableNodePtr GetRootNode() const override { return m_rootNode; }
    void SetRootNode(const IKavTableNodePtr &Node) override { m_rootNode = Node; }
    void SetName(const QString &Name) override { m_name = Name; }
    QString GetName() const override { return m_name; }
    // No operation sets it: the table of a layout is that of its root node.
    int GetTableID() const override { return m_tableID; }
    int GetID() const override { return m_id; }
    void SetID(int ID) override { m_id = ID; }
    IKavMetaData_FieldsInLayoutPtr GetFields() const override { return m_fields; }
    QString GetAsXML() override;
    QString GetSorting() const override { return m_sorting; }
    bool GetShowAll() const override { return m_showAll; }
    void SetSorting(const QString &Sorting) override { m_sorting = Sorting; }
    void SetShowAll(bool ShowAll) override { m_showAll = ShowAll; }
    quint8 GetSortingKind() const override;
    void LoadFromXML(const QString &XML) override;

    const std::shared_ptr<TKavInternalIDMapping> &IDMapping() const { return m_idMapping; }
    void SetupInternalIDMapping(const QDomElement &LayoutElement);
    void ReadLayoutFromLayoutElement(const QDomElement &LayoutElement);

protected:
    explicit TKavMetaData_FieldLayout(IKAVMetaData *MetaData);

private:
    QString m_sorting;
    bool m_showAll = false;
    int m_id = 0;
    int m_tableID = 0;
    QString m_name;
    IKAVMetaData *m_metaData;
    IKavTableNodePtr m_rootNode;
    IKavMetaData_FieldsInLayoutPtr m_fields;
    std::shared_ptr<TKavManualXMLWriter> m_xmlWriter;
    std::shared_ptr<TKavInternalIDMapping> m_idMapping;
};

class TKavMetaData_FieldLayoutInfo : public IKavMetaData_FieldLayoutInfo
{
public:
    QString GetSorting() const override { return m_sorting; }
    bool GetShowAll() const override { return m_showAll; }
    void SetSorting(const QString &V) override { m_sorting = V; }
    void SetShowAll(bool V) override { m_showAll = V; }
    void SetName(const QString &V) override { m_name = V; }
    QString GetName() const override { return m_name; }
    int GetTableID() const override { return m_tableID; }
    void SetTableID(int V) override { m_tableID = V; }
    int GetID() const override { return m_id; }
    void SetID(int V) override { m_id = V; }
    QString GetContent() const override { return m_content; }
    void SetContent(const QString &V) override { m_content = V; }

private:
    int m_id = 0;
    int m_tableID = 0;
    QString m_name;
    QString m_content;
    bool m_showAll = false;
    QString m_sorting;
};

// Writes the Node element of Node and, nested, those of its descendants that
// are in Nodes (nothing for a node that is not). The ID written is IdOf of
// the node when given, else the node's own id.
void WriteTableNodeToXML(const IKavTableNodePtr &Node, IKavManualXMLWriter &Writer,
                         const IKavTableNodes &Nodes,
                         const std::function<int(const IKavTableNode &)> &IdOf = {});

} // namespace kav
