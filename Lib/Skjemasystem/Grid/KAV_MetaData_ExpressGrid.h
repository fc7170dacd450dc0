#pragma once

// Binds the metadata model to the result grid and to the tree widget that
// edits a field layout:
//
// - the columns of a result grid from the fields of a field layout, the kind
//   of each column chosen from its meta field (memo for long text, picture
//   for picture fields);
// - captions and widths of the columns of a grid over a whole meta table;
// - the key values of the selected grid rows, as text or as an object iterator;
// - the field-layout editor: a three-column tree ("Kolonne", "Vise",
//   "Sortering") holding the fields of a search tree, one header per joined
//   table, where the user checks the fields of the result and gives their
//   display order. TTreeNodeToNodeFieldMapping ties each field's tree item to
//   the node field (table node plus meta field) it stands for.

#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"

#include <QByteArray>
#include <QHash>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kav {

class KavGrid;
class KavGridColumn;
class IKAVMetaData;
class TKavMetaData_Field;
class TKavMetaData_Table;

// --- grid routines -------------------------------------------------------------------

// Graphic-class handler: the Qt image format name for a picture cell (for
// instance KavGraphicClassOfTreeListValue); an empty name shows no picture.
using KavGraphicClassHandler = std::function<QByteArray(const QModelIndex &rawIndex)>;

// A new column of Grid of the kind Field needs: a picture column when the field
// has picture-field information (whatever its type), else a memo column for
// long text (memo and CLOB types), else a text column. A picture column whose
// format is not "BMP" (without regard to case) is a custom graphic, and with
// a handler given its pictures are decoded in the format the handler names;
// a BMP column decodes its cells as bitmaps. Caption, field name and width
// are left to the caller. Grid and Field asserted.
KavGridColumn *KavExpressGrid_CreateColumnForField(KavGrid *Grid, TKavMetaData_Field *Field,
                                                   const KavGraphicClassHandler &OnGetGraphicClass);

// Replaces the columns of Grid by one column per layout item: caption the
// field's display name, width its default width when that is not 0. Layout
// item i binds to dataset field i + FieldOffset (the search window passes 1
// when the builder projects the root key AS rowid first); the rowid field
// never gets a column. Grid, Fields, MetaData, the grid's dataset and enough
// dataset fields asserted. The grid's update is ended also when a step fails.
void KavExpressGrid_CreateColumnsFromLayout(KavGrid *Grid,
                                            const IKavMetaData_FieldsInLayoutPtr &Fields,
                                            IKAVMetaData *MetaData,
                                            const KavGraphicClassHandler &OnGetGraphicClass,
                                            int FieldOffset = 0);

// Captions and widths of the columns of a grid over a whole meta table: the
// grid gets its default columns when it has none, then each column showing a
// field of the table (by name, without regard to case) takes the field's
// display name and, when above 0, its default width. A meta field the
// dataset lacks gets no column.
void KavExpressGrid_SetupReferenceTableColumns(KavGrid *Grid, TKavMetaData_Table *Table);

// Appends the text of FieldName of every selected row, in selection order
// (nothing when no row is selected). The dataset's cursor stays where it is.
// A grid without dataset model or dataset raises an internal error naming
// the grid; a field name the dataset lacks raises the dataset's error.
void KavExpressGrid_AddIDsOfSelectedRecords(KavGrid *Grid, const QString &FieldName,
                                            QStringList &IDs);

// A new iterator over (Table, text of FieldName) of every selected row, in
// selection order; empty when no row is selected. Grid, Table, the dataset
// and the field asserted.
IKavTableObjectIteratorPtr KavExpressGrid_CreateSelectedObjectIterator(KavGrid *Grid,
                                                                       TKavMetaData_Table *Table,
                                                                       const QString &FieldName);

// --- the field-layout editor ----------------------------------------------------------

// Ties the field items of an editor's tree to their node fields. The mapping
// holds every node field added until it is cleared; an item answers its node
// field only while the mapping holds it (header items have none).
class ITreeNodeToNodeFieldMapping
{
public:
    virtual ~ITreeNodeToNodeFieldMapping() = default;
    // Releases every node field; items added before answer none from now on.
    virtual void Clear() = 0;
    // TreeNode and NodeField asserted.
    virtual void Add(QTreeWidgetItem *TreeNode, const IKavNodeFieldPtr &NodeField) = 0;
    // Null for an item that was not added (or was added before a Clear).
    virtual IKavNodeFieldPtr GetNodeField(QTreeWidgetItem *TreeNode) const = 0;
};
using ITreeNodeToNodeFieldMappingPtr = std::shared_ptr<ITreeNodeToNodeFieldMapping>;

class TTreeNodeToNodeFieldMapping : public ITreeNodeToNodeFieldMapping
{
public:
    void Clear() override;
    void Add(QTreeWidgetItem *TreeNode, const IKavNodeFieldPtr &NodeField) override;
    IKavNodeFieldPtr GetNodeField(QTreeWidgetItem *TreeNode) const override;
    int GetCount() const { return int(m_nodeFields.size()); }

private:
    // The item carries a number (never reused in the process), so an item
    // made after a Clear, even at the address of an old one, finds nothing.
    QHash<quint64, IKavNodeFieldPtr> m_nodeFields;
};

class IKavFieldLayoutEditor
{
public:
    virtual ~IKavFieldLayoutEditor() = default;
    virtual QTreeWidget *GetTreeList() const = 0;
    // Null, or a QTreeWidget; another class raises an internal error.
    virtual void SetTreeList(QObject *Control) = 0;
    // Fills the tree with the root node's fields at the top level, then one
    // header per joined table holding its fields and the headers joined to
    // it. Ignored fields and fields that are the single from-field of a
    // foreign key are left out. The tree is emptied first.
    virtual void ShowNodeTree(const IKavTableNodePtr &RootNode) = 0;
    // Sets "Vise" and "Sortering" of every item from the layout.
    virtual void ShowFieldLayout(const IKavMetaData_FieldLayoutPtr &Layout) = 0;
    // Replaces the layout's fields by the checked field items, in the tree's
    // depth-first order, each with its display order.
    virtual void StoreFieldLayout(const IKavMetaData_FieldLayoutPtr &Layout) = 0;
};
using IKavFieldLayoutEditorPtr = std::shared_ptr<IKavFieldLayoutEditor>;

class TKavFieldLayoutEditor_TreeList : public IKavFieldLayoutEditor
{
public:
    // Include states of an item.
    enum : quint8 { isMixed = 0, isIncluded = 1, isExcluded = 2 };

    // The three column indexes of the tree widget: name ("Kolonne"), include
    // ("Vise", a check column storing "1"/"0"/"" mixed, the last shown partly
    // checked) and display order ("Sortering", integers only, empty when not
    // set). TreeList and the columns asserted. The editor gives the columns
    // their item delegates.
    TKavFieldLayoutEditor_TreeList(QTreeWidget *TreeList, int NameColumn, int IncludeColumn,
                                   int DisplayOrderColumn);
    ~TKavFieldLayoutEditor_TreeList() override;
    TKavFieldLayoutEditor_TreeList(const TKavFieldLayoutEditor_TreeList &) = delete;
    TKavFieldLayoutEditor_TreeList &operator=(const TKavFieldLayoutEditor_TreeList &) = delete;

    QTreeWidget *GetTreeList() const override;
    void SetTreeList(QObject *Control) override;
    void ShowNodeTree(const IKavTableNodePtr &RootNode) override;
    void ShowFieldLayout(const IKavMetaData_FieldLayoutPtr &Layout) override;
    void StoreFieldLayout(const IKavMetaData_FieldLayoutPtr &Layout) override;

    // Called when the user toggles "Vise" on an item, with the new text "1"
    // or "0", before the value spreads to descendants and ancestors (the
    // window shows its "Marker mange" message here). A silent abort from it
    // leaves the item as it was.
    std::function<void(QTreeWidgetItem *Node, const QString &NewText)> OnToggleClick;

    // Node and every descendant get Text; going up, while every sibling has
    // Text the parent gets it too; as soon as a sibling differs, the parent
    // and all its ancestors become mixed ("").
    void SetIncludeAndSpread(QTreeWidgetItem *Node, const QString &Text);

    // The cells of an item.
    QString GetIncludeText(QTreeWidgetItem *Node) const;
    void SetIncludeText(QTreeWidgetItem *Node, const QString &Text);
    // "1" 1, "0" 2, "" 0; any other text raises an internal error.
    quint8 GetIncludeInResult(QTreeWidgetItem *Node) const;
    void SetIncludeInResult(QTreeWidgetItem *Node, quint8 State);
    // KavNoSortNumber for an empty cell; a cell that is no integer raises.
    int GetDisplayOrder(QTreeWidgetItem *Node) const;
    void SetDisplayOrder(QTreeWidgetItem *Node, int Order);

    const ITreeNodeToNodeFieldMappingPtr &GetMapping() const { return m_mapping; }
    int NameColumn() const { return m_nameColumn; }
    int IncludeColumn() const { return m_includeColumn; }
    int DisplayOrderColumn() const { return m_displayOrderColumn; }

private:
    class Receiver;
    void attach();
    void detach();
    void itemChanged(QTreeWidgetItem *Item, int Column);
    void addTableNode(const IKavTableNodePtr &Node, QTreeWidgetItem *Parent, bool WithHeader);
    QTreeWidgetItem *newItem(QTreeWidgetItem *Parent, const QString &Caption, bool Editable);
    void showNode(QTreeWidgetItem *Item, const IKavMetaData_FieldsInLayout &Fields);
    void storeNode(QTreeWidgetItem *Item, IKavMetaData_FieldsInLayout &Fields);

    QPointer<QTreeWidget> m_treeList;
    int m_nameColumn;
    int m_includeColumn;
    int m_displayOrderColumn;
    ITreeNodeToNodeFieldMappingPtr m_mapping;
    std::unique_ptr<Receiver> m_receiver;
    // Writes of the editor itself (not the user's) while above 0.
    int m_updating = 0;
};

// Gives the columns of a field-layout tree their delegates: name and include
// columns without a text editor, the display-order column an editor that
// takes only whole numbers (empty for none).
void KavSetupFieldLayoutTreeColumns(QTreeWidget *TreeList, int NameColumn, int IncludeColumn,
                                    int DisplayOrderColumn);

// The standard tree widget of the field-layout editor, for the window to
// place: columns 0 "Kolonne", 1 "Vise", 2 "Sortering".
QTreeWidget *KavCreateFieldLayoutTree(QWidget *Parent);

} // namespace kav
