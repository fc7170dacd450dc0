#pragma once

// The query system: a search is a tree of table nodes grown from a root table
// along the foreign keys (KAV_MetaData_TableNodes.h), a list of typed
// constraints on fields of those nodes, and an optional field layout naming
// the result columns. The query builder turns that into one SELECT statement
// and saves it as query XML; the search-tree layout says which fields the
// search inspector offers, in which groups.
//
// Start the query system once (KavStartQuerySystem) before anything registers
// constraint readers or handlers or reads a saved query.
//
// Everything here is used on the main thread only.

#include "Lib/Skjemasystem/Model/KAV_MetaData_TableNodes.h"
#include "Platform/KavExceptions.h"

#include <QDomElement>
#include <QString>

#include <functional>
#include <memory>

namespace kav {

class IKAVMetaData;
class IKavManualXMLWriter;
class IKavMetaData_FieldLayout;
class IKavMetaData_FieldsInLayout;
class IKavInternalIDMapping;
class TKavMetaData_Table;
class TKavMetaData_Field;

// ---------------------------------------------------------------------------
// One field seen through one table node. The node is held weakly: the tree
// that owns it must outlive the pair (GetTableNode answers null otherwise).

class IKavNodeField
{
public:
    virtual ~IKavNodeField() = default;
    virtual IKavTableNodePtr GetTableNode() const = 0;
    virtual TKavMetaData_Field *GetField() const = 0;
};
using IKavNodeFieldPtr = std::shared_ptr<IKavNodeField>;

// ---------------------------------------------------------------------------
// Constraints.

class IKavQueryConstraint
{
public:
    virtual ~IKavQueryConstraint() = default;
    virtual IKavTableNodesPtr GetTableNodes() const = 0;
    // The constraint's piece of the WHERE clause; empty for none.
    virtual QString GetSQLConstraint() const = 0;
    // Writes the Constraint element.
    virtual void SaveToXML(IKavManualXMLWriter &Writer) const = 0;
    // "Range", "String", ... (compared without regard to case).
    virtual QString GetTypeName() const = 0;
};
using IKavQueryConstraintPtr = std::shared_ptr<IKavQueryConstraint>;

// A constraint bound to one node field whose value the inspector shows again.
class IKavInspectorEditableQueryConstraint : public virtual IKavQueryConstraint
{
public:
    virtual IKavTableNodePtr GetTableNode() const = 0;
    virtual TKavMetaData_Field *GetField() const = 0;
    virtual QString GetValue() const = 0;
};
using IKavInspectorEditableQueryConstraintPtr =
    std::shared_ptr<IKavInspectorEditableQueryConstraint>;

class IKavQueryConstraints
{
public:
    virtual ~IKavQueryConstraints() = default;
    virtual int Count() const = 0;
    virtual IKavQueryConstraintPtr GetConstraint(int Index) const = 0;
    // The SQL of every constraint with SQL, joined by " AND ".
    virtual QString GetSQL() const = 0;
    // Asserted; answers the index.
    virtual int Add(const IKavQueryConstraintPtr &Constraint) = 0;
    // A new constraint (not added) from the best registered handler.
    virtual IKavQueryConstraintPtr CreateConstraint(const IKavNodeFieldPtr &NodeField,
                                                    const QString &Text) const = 0;
    virtual void Clear() = 0;
    virtual void SaveToXML(IKavManualXMLWriter &Writer) const = 0;
    // The first editable constraint on that very node and field; null when none.
    virtual IKavInspectorEditableQueryConstraintPtr
    FindEditableConstraint(const IKavTableNode *Node, const TKavMetaData_Field *Field) const = 0;
    // Grows with every Add and Clear: lets the builder see that its prepared
    // nodes and joins no longer cover the constraints.
    virtual quint64 ChangeCount() const = 0;
};
using IKavQueryConstraintsPtr = std::shared_ptr<IKavQueryConstraints>;

// Reads one stored Constraint element of its type.
class IKavQueryConstraintReader
{
public:
    virtual ~IKavQueryConstraintReader() = default;
    virtual QString GetTypeName() const = 0;
    virtual IKavQueryConstraintPtr
    CreateFromDOMConstraint(const QDomElement &Element,
                            const IKavInternalIDMapping &IDMapping) const = 0;
};
using IKavQueryConstraintReaderPtr = std::shared_ptr<IKavQueryConstraintReader>;

class IKavQueryConstraintReaders
{
public:
    virtual ~IKavQueryConstraintReaders() = default;
    // Refuses (assertion) a second reader of the same type name, any case.
    virtual void RegisterReader(const IKavQueryConstraintReaderPtr &Reader) = 0;
    virtual IKavQueryConstraintReaderPtr FindReader(const QString &TypeName) const = 0;
};

// Offers to make a constraint of its kind for a (node field, text) pair.
class IKavQueryConstraintHandler
{
public:
    virtual ~IKavQueryConstraintHandler() = default;
    virtual int GetScore(const IKavNodeField &NodeField, const QString &Text) const = 0;
    virtual IKavQueryConstraintPtr CreateConstraint(const IKavNodeField &NodeField,
                                                    const QString &Text) const = 0;
};
using IKavQueryConstraintHandlerPtr = std::shared_ptr<IKavQueryConstraintHandler>;

class IKavQueryConstraintHandlers
{
public:
    virtual ~IKavQueryConstraintHandlers() = default;
    // The handler with the highest score (the first registered on ties); null when none scores above -1000.
    virtual IKavQueryConstraintHandlerPtr FindBestHandler(const IKavNodeField &NodeField,
                                                          const QString &Text) const = 0;
    virtual void RegisterHandler(const IKavQueryConstraintHandlerPtr &Handler) = 0;
};

// Makes the process-wide registries with the query system's own readers
// ("Range", "Context", "String", "InSubQuery", "Normal", "NULL") and handlers
// (Context, String, Range, Normal, Null). A second call does nothing.
void KavStartQuerySystem();
// Releases the registries (the end of the process; tests).
void KavStopQuerySystem();
// The registries; null before the start.
IKavQueryConstraintReaders *KavConstraintReaders();
IKavQueryConstraintHandlers *KavConstraintHandlers();
// Registration of further readers and handlers (modules, application start-up).
// Before KavStartQuerySystem they raise an internal error.
void KavRegisterConstraintReader(const IKavQueryConstraintReaderPtr &Reader);
void KavRegisterConstraintHandler(const IKavQueryConstraintHandlerPtr &Handler);

// ---------------------------------------------------------------------------
// The query builder.
//
// States: 0 editing (root, layout, options); 1 collecting constraints (the
// constraint list emptied, a sorted copy of the layout's fields made);
// 2 prepared (aliases, nodes and joins). GetSQL and SaveToXML move to 2.
// Typical use: create with the model and root table, set layout and options,
// SetState(1), add constraints made on nodes of GetNodes(), GetSQL().

class IKavQueryBuilder
{
public:
    virtual ~IKavQueryBuilder() = default;
    virtual IKavTableNodePtr GetRootNode() const = 0;
    virtual QString SaveToXML() = 0;
    virtual IKavQueryConstraintsPtr GetConstraints() const = 0;
    // Selects the root's key as column "rowid" first (PostgreSQL has no rowid).
    virtual bool GetIncludeRowID() const = 0;
    virtual void SetIncludeRowID(bool Value) = 0;
    virtual void SetRootNode(const IKavTableNodePtr &Node) = 0;
    virtual TKavMetaData_Table *GetRootTable() const = 0;
    virtual void SetRootTable(TKavMetaData_Table *Table) = 0;
    virtual void Reset() = 0;
    virtual QString GetSQL() = 0;
    // The whole expanded tree in pre-order.
    virtual IKavTableNodesPtr GetNodes() const = 0;
    // 0 none, 1 the root's primary key, 2 the order-by column (a field of the root table).
    virtual quint8 GetOrderByMode() const = 0;
    virtual void SetOrderByMode(quint8 Mode) = 0;
    virtual QString GetOrderByColumn() const = 0;
    virtual void SetOrderByColumn(const QString &Column) = 0;
    // Nodes only the result columns need are joined with LEFT JOIN ("Vis alle").
    virtual bool GetOuterJoinLayoutNodes() const = 0;
    virtual void SetOuterJoinLayoutNodes(bool Value) = 0;
    virtual std::shared_ptr<IKavMetaData_FieldLayout> GetFieldLayout() const = 0;
    virtual void SetFieldLayout(const std::shared_ptr<IKavMetaData_FieldLayout> &Layout) = 0;
    virtual quint8 GetState() const = 0;
    virtual void SetState(quint8 State) = 0;
    // The prepared (sorted) copy of the layout's fields; null before state 1 or without a layout.
    virtual std::shared_ptr<IKavMetaData_FieldsInLayout> GetFieldsInLayout() const = 0;
    virtual void LoadFromXML(const QString &XML) = 0;
};
using IKavQueryBuilderPtr = std::shared_ptr<IKavQueryBuilder>;

// A new builder over the model (asserted) for RootTable (may be null).
IKavQueryBuilderPtr KavCreateQueryBuilder(const std::shared_ptr<IKAVMetaData> &MetaData,
                                          TKavMetaData_Table *RootTable);

// The SQL of a saved query over the table with that id: the root's key
// column, no layout, no order. An unknown id raises
// "Klarte ikke finne metatabell med id: " + id.
QString KavGetSQLFromQueryXML(const std::shared_ptr<IKAVMetaData> &MetaData, int TableID,
                              const QString &QueryXML);

// ---------------------------------------------------------------------------
// Search-tree layouts: the fields the search inspector offers, in titled groups.

class IKavSearchTreeLayout_InspectorNode
{
public:
    virtual ~IKavSearchTreeLayout_InspectorNode() = default;
    virtual QString GetCaption() const = 0;
    virtual QString GetTitle() const = 0;
    virtual void SetTitle(const QString &Title) = 0;
    // IdOf: the number each node is written with.
    virtual void SaveToXML(IKavManualXMLWriter &Writer,
                           const std::function<int(const IKavTableNode &)> &IdOf) const = 0;
};

class IKavSearchTreeLayout_Field : public virtual IKavSearchTreeLayout_InspectorNode
{
public:
    virtual IKavNodeFieldPtr GetNodeField() const = 0;
    virtual void SetNodeField(const IKavNodeFieldPtr &NodeField) = 0;
};
using IKavSearchTreeLayout_FieldPtr = std::shared_ptr<IKavSearchTreeLayout_Field>;

class IKavSearchTreeLayout_FieldGroup;
using IKavSearchTreeLayout_FieldGroupPtr = std::shared_ptr<IKavSearchTreeLayout_FieldGroup>;

class IKavSearchTreeLayout_FieldGroup : public virtual IKavSearchTreeLayout_InspectorNode
{
public:
    virtual int GetFieldCount() const = 0;
    virtual int GetGroupCount() const = 0;
    virtual IKavSearchTreeLayout_FieldPtr GetField(int Index) const = 0;
    virtual IKavSearchTreeLayout_FieldGroupPtr GetGroup(int Index) const = 0;
    virtual IKavSearchTreeLayout_FieldGroupPtr AddGroup() = 0;
    virtual IKavSearchTreeLayout_FieldPtr AddField() = 0;
    virtual void Clear() = 0;
};

class IKavSearchTreeLayout
{
public:
    virtual ~IKavSearchTreeLayout() = default;
    virtual QString SaveToXML() const = 0;
    virtual IKavTableNodePtr GetRootNode() const = 0;
    virtual void SetRootNode(const IKavTableNodePtr &Node) = 0;
    virtual IKavSearchTreeLayout_FieldGroupPtr GetRootGroup() const = 0;
    virtual void LoadFromXML(const IKavTableNodePtr &RootNode, const QString &XML) = 0;
    virtual void LoadFromDatabase(const IKavTableNodePtr &RootNode, int LayoutID) = 0;
};
using IKavSearchTreeLayoutPtr = std::shared_ptr<IKavSearchTreeLayout>;

// An empty layout over the model (asserted).
IKavSearchTreeLayoutPtr KavCreateSearchTreeLayout(const std::shared_ptr<IKAVMetaData> &MetaData);
// The default layout of the tree below RootNode (asserted): the fields of each
// node, then a group per child node titled with its caption.
IKavSearchTreeLayoutPtr
KavCreateSearchTreeLayoutWithDefaultLayout(const IKavTableNodePtr &RootNode);

// Text trimmed, and without the field's marker ("(K)", "(%)") when it ends there.
QString KavStripFieldSearchMarker(const TKavMetaData_Field *Field, const QString &Text);

// ---------------------------------------------------------------------------
// Path expressions: TABLE, then ".FIELD" (over the field's one-column key) or
// "->TABLE" (over the one key between the tables), as often as needed.

class IKAVPathExpressionCompiler
{
public:
    virtual ~IKAVPathExpressionCompiler() = default;
    virtual IKAVPathExpressionPtr Compile(const QString &Path) = 0;
};
using IKAVPathExpressionCompilerPtr = std::shared_ptr<IKAVPathExpressionCompiler>;

IKAVPathExpressionCompilerPtr KavCreatePathExpressionCompiler(IKAVMetaData *MetaData);

} // namespace kav
