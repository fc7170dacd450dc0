#pragma once

// The search inspector: a two-column property tree (caption | value) whose
// rows follow a search-tree layout, one row per searchable field, grouped
// under category rows. TKavQueryInspector binds such a control to a layout and
// to the constraints of a query builder: it builds the rows, shows the values
// of the builder's editable constraints, stores the typed values back as
// constraints and stores the rows (grouping and captions) back into a layout.
//
// A field row is one of three classes, chosen by the field's pick-list kind
// (POPUP_TYPE): 0 a free text row, 1 a lookup row (texts and ids from the
// columns TEKST and ID of the field's POPUP_QUERY; the search value is the id),
// 2 a simple pick row (texts from the column TEKST; free text allowed).
//
// Main thread only.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"

#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTreeWidget>

class QAction;
class QComboBox;
class QToolButton;
class QMimeData;

namespace kav {

class DbQuery;

// What the query inspector needs of a field row.
class IKavInspectorSearchRow
{
public:
    virtual ~IKavInspectorSearchRow() = default;
    // The node field the row searches on; null for a category row.
    virtual IKavNodeFieldPtr GetNodeField() const = 0;
    virtual void SetNodeField(const IKavNodeFieldPtr &NodeField) = 0;
    // The row's search value (may raise when the shown text has no value).
    virtual QString GetSearchText() = 0;
    // Shows a search value in the row.
    virtual void SetSearchText(const QString &Text) = 0;
    // Makes the row the focused row of its inspector.
    virtual void Focus() = 0;
};

class TKavInspector;

// The common part of every inspector row: caption in column 0, the value text
// in column 1, the character case the editor forces, category flag and hint.
class TKavInspectorRow : public QTreeWidgetItem
{
public:
    TKavInspectorRow();

    QString Caption() const { return text(0); }
    void SetCaption(const QString &Caption) { setText(0, Caption); }
    QString Text() const { return text(1); }
    void SetText(const QString &Text) { setText(1, Text); }

    // TKavMetaData_Field::ccNormal, ccUpperCase or ccLowerCase.
    quint8 CharCase() const { return m_charCase; }
    void SetCharCase(quint8 CharCase) { m_charCase = CharCase; }
    // A category row spans both columns, is bold and has no value.
    bool IsCategory() const;
    void SetIsCategory(bool Value);
    QString Hint() const { return toolTip(0); }
    void SetHint(const QString &Hint);

    TKavInspector *Inspector() const;

    // The editor of the value column; null for none (category rows).
    virtual QWidget *CreateEditor(QWidget *Parent);
    virtual void SetEditorData(QWidget *Editor);
    virtual void StoreEditorData(QWidget *Editor);

private:
    quint8 m_charCase = 0;
};

// Text as typed: the search text is the row's Text. Also the class of category rows.
class TKAV_dxInspectorTextRow : public TKavInspectorRow, public IKavInspectorSearchRow
{
public:
    IKavNodeFieldPtr GetNodeField() const override { return m_nodeField; }
    void SetNodeField(const IKavNodeFieldPtr &NodeField) override { m_nodeField = NodeField; }
    QString GetSearchText() override { return Text(); }
    void SetSearchText(const QString &Text) override { SetText(Text); }
    void Focus() override;

private:
    IKavNodeFieldPtr m_nodeField;
};

// A row with a pick list read from the field's POPUP_QUERY, at most once, on first need.
class TKAV_dxInspectorTextPickRow : public TKavInspectorRow, public IKavInspectorSearchRow
{
public:
    IKavNodeFieldPtr GetNodeField() const override { return m_nodeField; }
    void SetNodeField(const IKavNodeFieldPtr &NodeField) override { m_nodeField = NodeField; }
    QString GetSearchText() override { return Text(); }
    void SetSearchText(const QString &Text) override { SetText(Text); }
    void Focus() override;

    IKavDBServicesPtr DBServices() const { return m_dbServices; }
    void SetDBServices(const IKavDBServicesPtr &Services) { m_dbServices = Services; }
    bool ItemsLoaded() const { return m_itemsLoaded; }
    const QStringList &Items() const { return m_items; }
    // Drops the list down as soon as the editor opens.
    bool ImmediateDropDown() const { return m_immediateDropDown; }
    void SetImmediateDropDown(bool Value) { m_immediateDropDown = Value; }

    void EnsureItemsLoaded();
    // Runs the pick-list query (asserted to run once). Without services, node
    // field or pick-list kind the list stays empty for good.
    virtual void LoadItems();

protected:
    virtual void FillItems(DbQuery &DataSet) = 0;
    void fillCombo(QComboBox *Combo) const;

    QStringList m_items;

private:
    IKavNodeFieldPtr m_nodeField;
    IKavDBServicesPtr m_dbServices;
    bool m_itemsLoaded = false;
    bool m_immediateDropDown = false;
};

// Texts from the column TEKST; any text may be typed. The first drop-down
// loads the list; from then on the list drops down as the editor opens.
class TKAV_dxInspectorTextPickRow_SimplePick : public TKAV_dxInspectorTextPickRow
{
public:
    QWidget *CreateEditor(QWidget *Parent) override;
    void SetEditorData(QWidget *Editor) override;
    void StoreEditorData(QWidget *Editor) override;
    // The drop-down button was pressed.
    void EditButtonClick(QComboBox *Combo);

protected:
    void FillItems(DbQuery &DataSet) override;
};

// Texts and ids from the columns TEKST and ID; only listed texts can be
// chosen, and the search value is the id. The list loads when the editor is
// first set up or a value is first shown.
class TKAV_dxInspectorTextPickRow_LookupPick : public TKAV_dxInspectorTextPickRow
{
public:
    QWidget *CreateEditor(QWidget *Parent) override;
    void SetEditorData(QWidget *Editor) override;
    void StoreEditorData(QWidget *Editor) override;
    QString GetSearchText() override;
    void SetSearchText(const QString &Value) override;

    const QStringList &Ids() const { return m_ids; }
    // Shows entry Index of the list (-1 clears the row).
    void ChooseEntry(int Index);

protected:
    void FillItems(DbQuery &DataSet) override;

private:
    QStringList m_ids;
    // The entry the Text was chosen or set from: entries with equal texts
    // keep their own id. -1 when the Text came from elsewhere.
    int m_entry = -1;
};

// Paints the value cells and opens the rows' editors.
class TKavInspectorDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TKavInspectorDelegate(TKavInspector *Inspector);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // The open editor; null when none.
    QWidget *OpenEditor() const { return m_editor; }
    QModelIndex EditorIndex() const { return m_editorIndex; }

private:
    TKavInspector *m_inspector;
    mutable QPointer<QWidget> m_editor;
    mutable QPersistentModelIndex m_editorIndex;
};

// The inspector control.
class TKavInspector : public QTreeWidget
{
    Q_OBJECT

public:
    enum : int { CaptionColumn = 0, ValueColumn = 1 };
    // The colours of value cells: plain, and rows whose field has a pick list.
    static QColor ValueColor();
    static QColor PickValueColor();
    // The drag format of rows moved inside one inspector.
    static QString RowMimeType();

    explicit TKavInspector(QWidget *Parent = nullptr);

    // Commits the open editor into its row.
    void PostEditor();
    // Closes the open editor without taking its value over.
    void CancelEditor();
    void ExpandAllRows();
    // The open editor (null when none) and the row it edits.
    QWidget *OpenEditor() const;
    TKavInspectorRow *EditingRow() const;
    // Opens the editor of Row's value.
    bool EditRow(QTreeWidgetItem *Row);
    TKavInspectorRow *RowFromIndex(const QModelIndex &Index) const;
    // True while a mouse press is handled (an editor opened by it drops its list at once).
    bool OpenedByMouse() const { return m_openedByMouse; }

    // The drag data of Row (the row must belong to this inspector).
    QMimeData *CreateRowMimeData(QTreeWidgetItem *Row) const;
    // Moves Row (with its children) before Target, or into Target when that
    // is a category row and Into is set; a null Target appends at the top.
    // False when the move is impossible (Row is Target or one of its ancestors).
    bool MoveRow(QTreeWidgetItem *Row, QTreeWidgetItem *Target, bool Into);

    // Counted: the inspector repaints when the last update ends.
    void BeginUpdate();
    void EndUpdate();

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // The captions take at most about half of the width, so that a narrow
    // inspector still shows what is typed.
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyCategorySpans(QTreeWidgetItem *Row);
    QTreeWidgetItem *rowOfMimeData(const QMimeData *Data) const;
    bool containsRow(const QTreeWidgetItem *Row) const;
    void moveToRow(int Step, bool OpenEditor);

    TKavInspectorDelegate *m_delegate;
    int m_updateCount = 0;
    bool m_openedByMouse = false;
};

// Binds an inspector control to search-tree layouts and query builders.
class IKavQueryInspector
{
public:
    virtual ~IKavQueryInspector() = default;
    virtual TKavInspector *GetInspector() const = 0;
    // Null, or a TKavInspector (anything else is an internal error).
    virtual void SetInspector(QObject *Control) = 0;
    // Every field row shows the value of the builder's editable constraint on
    // its node field, or nothing.
    virtual void ShowConstraintValues(const IKavQueryBuilderPtr &Builder) = 0;
    // Every non-empty row becomes a constraint of the builder (state 1).
    virtual void StoreConstraints(const IKavQueryBuilderPtr &Builder) = 0;
    // Rebuilds the layout's root group from the rows.
    virtual void StoreSearchTreeLayout(const IKavSearchTreeLayoutPtr &Layout) = 0;
    // Replaces every row by the rows of the layout.
    virtual void ShowSearchTreeLayout(const IKavSearchTreeLayoutPtr &Layout) = 0;
    virtual IKavInspectorSearchRow *FindRowByNodeField(const IKavNodeFieldPtr &NodeField,
                                                       bool RaiseIfMissing) = 0;
    virtual IKavInspectorSearchRow *FindRowByNodeAndField(const IKavTableNodePtr &Node,
                                                          TKavMetaData_Field *Field,
                                                          bool RaiseIfMissing) = 0;
    virtual void SetRowText(const IKavNodeFieldPtr &NodeField, const QString &Text) = 0;
    virtual QString GetRowText(const IKavNodeFieldPtr &NodeField) = 0;
};
using IKavQueryInspectorPtr = std::shared_ptr<IKavQueryInspector>;

class TKavQueryInspector : public IKavQueryInspector
{
public:
    // DBServices may be null: the pick rows then stay empty.
    explicit TKavQueryInspector(IKavDBServicesPtr DBServices);

    TKavInspector *GetInspector() const override { return m_inspector; }
    void SetInspector(QObject *Control) override;
    void ShowConstraintValues(const IKavQueryBuilderPtr &Builder) override;
    void StoreConstraints(const IKavQueryBuilderPtr &Builder) override;
    void StoreSearchTreeLayout(const IKavSearchTreeLayoutPtr &Layout) override;
    void ShowSearchTreeLayout(const IKavSearchTreeLayoutPtr &Layout) override;
    IKavInspectorSearchRow *FindRowByNodeField(const IKavNodeFieldPtr &NodeField,
                                               bool RaiseIfMissing) override;
    IKavInspectorSearchRow *FindRowByNodeAndField(const IKavTableNodePtr &Node,
                                                  TKavMetaData_Field *Field,
                                                  bool RaiseIfMissing) override;
    void SetRowText(const IKavNodeFieldPtr &NodeField, const QString &Text) override;
    QString GetRowText(const IKavNodeFieldPtr &NodeField) override;

private:
    void addGroup(QTreeWidgetItem *Parent, const IKavSearchTreeLayout_FieldGroupPtr &Group,
                  bool WithCategoryRow);
    void storeRows(QTreeWidgetItem *Parent, IKavSearchTreeLayout_FieldGroup &Group);

    QPointer<TKavInspector> m_inspector;
    IKavDBServicesPtr m_dbServices;
};

// The row's search-row interface; null when it has none.
IKavInspectorSearchRow *KAV_FindInspectorRow(QTreeWidgetItem *Row);
// The same; a row without it raises "Ukjent/ubehandlet radtype: " + its class.
IKavInspectorSearchRow *KAV_GetInspectorRow(QTreeWidgetItem *Row);
void KAV_SetInspectorRowNodeField(QTreeWidgetItem *Row, const IKavNodeFieldPtr &NodeField);
IKavNodeFieldPtr KAV_GetInspectorRowNodeField(QTreeWidgetItem *Row);
bool KAV_InspectorRowHasNodeField(QTreeWidgetItem *Row);
// True for category rows of any class.
bool KAV_InspectorRowIsCategory(const QTreeWidgetItem *Row);
QString KAV_GetInspectorRowSearchText(QTreeWidgetItem *Row);
void KAV_SetInspectorRowSearchText(QTreeWidgetItem *Row, const QString &Text);
// Clears the value of Row and of all rows below it.
void KAV_ClearInspectorNodeSearchTexts(QTreeWidgetItem *Row);
// Clears every value of the inspector ("Blank søk").
void KAV_ClearInspectorSearchTexts(TKavInspector *Inspector);

// The "Søke" page of a window that searches: a text-only tool bar with the
// search, clear and stop actions (the stop button named btnTerminateQuery)
// over a search value tree named InspectorName. The page has no parent yet.
struct TKavSearchPage
{
    QWidget *Page = nullptr;
    QToolButton *StopButton = nullptr;
    TKavInspector *Inspector = nullptr;
};
TKavSearchPage KavCreateSearchPage(QAction *Search, QAction *Clear, QAction *Stop,
                                   const QString &InspectorName);

} // namespace kav
