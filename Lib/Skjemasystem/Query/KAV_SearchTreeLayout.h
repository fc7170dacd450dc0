#pragma once

// Search-tree layouts: a root table node plus a tree of titled groups whose
// leaves are (node, field) pairs, built by default from the node tree or read
// from the XML stored in SKJEMA__SOEKE_OPPSETT:
//
//   <SearchTreeLayout>
//      <DataModel>
//         <Node ID="1" TableID="101">
//            <Node ID="2" TableID="102" ForeignKeyID="201">
//            </Node>
//         </Node>
//      </DataModel>
//      <CustomSearchLayout>
//         <Group>
//            <Field ID="10001" NodeID="1" Title="Navn"/>
//            <Group Title="Grunnpost">
//               <Field ID="10020" NodeID="2"/>
//            </Group>
//         </Group>
//      </CustomSearchLayout>
//   </SearchTreeLayout>
//
// The node ids of a saved text are numbered for that text alone (root 1, then
// the field nodes in group order, then their missing ancestors); the ids of
// the shared node tree, which the query builder writes, are left alone.

#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"

#include <QList>

namespace kav {

class TKavInternalIDMapping;

class TKavSearchTreeLayout_InspectorNode : public virtual IKavSearchTreeLayout_InspectorNode
{
public:
    QString GetCaption() const override;
    QString GetTitle() const override { return m_title; }
    void SetTitle(const QString &Title) override { m_title = Title; }
    virtual QString GetDefaultCaption() const { return QString(); }

protected:
    QString m_title;
};

class TKavSearchTreeLayout_Field : public TKavSearchTreeLayout_InspectorNode,
                                   public IKavSearchTreeLayout_Field
{
public:
    // The title or the default caption, then a blank and the field's marker.
    QString GetCaption() const override;
    // The field's display name; empty without node field.
    QString GetDefaultCaption() const override;
    void SaveToXML(IKavManualXMLWriter &Writer,
                   const std::function<int(const IKavTableNode &)> &IdOf) const override;
    IKavNodeFieldPtr GetNodeField() const override { return m_nodeField; }
    void SetNodeField(const IKavNodeFieldPtr &NodeField) override { m_nodeField = NodeField; }

private:
    IKavNodeFieldPtr m_nodeField;
};

class TKavSearchTreeLayout_FieldGroup : public TKavSearchTreeLayout_InspectorNode,
                                        public IKavSearchTreeLayout_FieldGroup
{
public:
    void SaveToXML(IKavManualXMLWriter &Writer,
                   const std::function<int(const IKavTableNode &)> &IdOf) const override;
    int GetFieldCount() const override { return int(m_fields.size()); }
    int GetGroupCount() const override { return int(m_groups.size()); }
    IKavSearchTreeLayout_FieldPtr GetField(int Index) const override;
    IKavSearchTreeLayout_FieldGroupPtr GetGroup(int Index) const override;
    IKavSearchTreeLayout_FieldGroupPtr AddGroup() override;
    IKavSearchTreeLayout_FieldPtr AddField() override;
    void Clear() override;

private:
    QList<IKavSearchTreeLayout_FieldPtr> m_fields;
    QList<IKavSearchTreeLayout_FieldGroupPtr> m_groups;
};

class TKavSearchTreeLayout : public IKavSearchTreeLayout
{
public:
    // MetaData asserted. The model must outlive the layout.
    explicit TKavSearchTreeLayout(IKAVMetaData *MetaData);
    // The default layout of the tree below RootNode (asserted).
    static std::shared_ptr<TKavSearchTreeLayout>
    CreateWithDefaultLayout(const IKavTableNodePtr &RootNode);
    ~TKavSearchTreeLayout() override;

    QString SaveToXML() const override;
    IKavTableNodePtr GetRootNode() const override { return m_rootNode; }
    void SetRootNode(const IKavTableNodePtr &Node) override { m_rootNode = Node; }
    IKavSearchTreeLayout_FieldGroupPtr GetRootGroup() const override { return m_rootGroup; }
    void LoadFromXML(const IKavTableNodePtr &RootNode, const QString &XML) override;
    void LoadFromDatabase(const IKavTableNodePtr &RootNode, int LayoutID) override;

    // The fields of Node's table (not ignored; a one-column key field only
    // with a pick list), then a subgroup per child node.
    static void BuildDefaultLayout(const IKavTableNodePtr &Node,
                                   IKavSearchTreeLayout_FieldGroup &Group);

private:
    void clear();
    void setupInternalIDMapping(const QDomElement &LayoutElement);
    void readGroupElement(const QDomElement &Element, IKavSearchTreeLayout_FieldGroup &Group,
                          bool IsRoot);

    IKavTableNodePtr m_rootNode;
    IKavSearchTreeLayout_FieldGroupPtr m_rootGroup;
    IKAVMetaData *m_metaData;
    std::shared_ptr<TKavInternalIDMapping> m_idMapping;
};

} // namespace kav
