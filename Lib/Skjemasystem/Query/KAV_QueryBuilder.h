#pragma once

// The query builder: a node tree grown five levels from the root table, the
// constraints on its nodes and an optional field layout, composed into one
// SELECT statement (and saved as / loaded from query XML).

#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"

namespace kav {

class TKavInternalIDMapping;

class TKavQueryBuilder : public IKavQueryBuilder
{
public:
    // MetaData asserted; RootTable may be null.
    TKavQueryBuilder(const std::shared_ptr<IKAVMetaData> &MetaData, TKavMetaData_Table *RootTable);
    ~TKavQueryBuilder() override;

    IKavTableNodePtr GetRootNode() const override { return m_rootNode; }
    QString SaveToXML() override;
    IKavQueryConstraintsPtr GetConstraints() const override { return m_constraints; }
    bool GetIncludeRowID() const override { return m_includeRowID; }
    void SetIncludeRowID(bool Value) override { m_includeRowID = Value; }
    void SetRootNode(const IKavTableNodePtr &Node) override;
    TKavMetaData_Table *GetRootTable() const override;
    void SetRootTable(TKavMetaData_Table *Table) override;
    void Reset() override;
    QString GetSQL() override;
    IKavTableNodesPtr GetNodes() const override { return m_allNodes; }
    quint8 GetOrderByMode() const override { return m_orderByMode; }
    void SetOrderByMode(quint8 Mode) override { m_orderByMode = Mode; }
    QString GetOrderByColumn() const override { return m_orderByColumn; }
    void SetOrderByColumn(const QString &Column) override { m_orderByColumn = Column; }
    bool GetOuterJoinLayoutNodes() const override { return m_outerJoinLayoutNodes; }
    void SetOuterJoinLayoutNodes(bool Value) override { m_outerJoinLayoutNodes = Value; }
    std::shared_ptr<IKavMetaData_FieldLayout> GetFieldLayout() const override
    {
        return m_fieldLayout;
    }
    void SetFieldLayout(const std::shared_ptr<IKavMetaData_FieldLayout> &Layout) override
    {
        m_fieldLayout = Layout;
    }
    quint8 GetState() const override { return m_state; }
    void SetState(quint8 State) override;
    std::shared_ptr<IKavMetaData_FieldsInLayout> GetFieldsInLayout() const override
    {
        return m_preparedFields;
    }
    void LoadFromXML(const QString &XML) override;

    // The nodes the statement uses (constraint nodes and their ancestors;
    // nodes only the result columns need), after preparation.
    IKavTableNodesPtr GetRequiredNodes() const { return m_requiredNodes; }
    IKavTableNodesPtr GetOptionalNodes() const { return m_optionalNodes; }
    IKAVTableJoinsPtr GetJoins() const { return m_joins; }

protected:
    virtual void PrepareSQL();
    virtual void EnterState(quint8 State);

private:
    void prepareFieldLayout();
    void assignAliases();
    // Steps that follow the constraints: nodes, required/optional nodes, joins.
    void collectNodesAndJoins();
    void collectConstraintNodes();
    void collectLayoutNodes();
    void collectRequiredNodes();
    void buildJoins(const IKavTableNodePtr &Node);
    // A constraint added since the preparation needs its nodes in FROM.
    void refreshIfConstraintsChanged();
    QString projectionClause() const;
    QString fromClause() const;
    QString whereClause() const;
    QString orderByClause() const;
    IKavQueryConstraintPtr createConstraintFromDomElement(const QDomElement &Element) const;
    // False when the text has neither a Node nor a Constraint (a query without constraints).
    bool setupInternalIDMapping(const QDomElement &QueryElement);

    const bool m_addRootKeyToLayout = true;
    IKavTableNodePtr m_rootNode;
    IKavQueryConstraintsPtr m_constraints;
    std::shared_ptr<IKavMetaData_FieldLayout> m_fieldLayout;
    IKavTableNodesPtr m_allNodes;
    // The nodes and the aliases the last assignment gave them, in order.
    std::vector<std::pair<std::weak_ptr<IKavTableNode>, QString>> m_aliased;
    IKavTableNodesPtr m_constraintNodes;
    IKavTableNodesPtr m_layoutNodes;
    IKavTableNodesPtr m_requiredNodes;
    IKavTableNodesPtr m_optionalNodes;
    bool m_outerJoinLayoutNodes = false;
    IKAVTableJoinsPtr m_joins;
    quint8 m_state = 0;
    std::shared_ptr<IKavMetaData_FieldsInLayout> m_preparedFields;
    std::shared_ptr<TKavInternalIDMapping> m_idMapping;
    quint8 m_orderByMode = 0;
    QString m_orderByColumn;
    bool m_includeRowID = false;
    std::shared_ptr<IKAVMetaData> m_metaData;
    quint64 m_preparedConstraintChange = 0;
};

} // namespace kav
