// The field-layout editor over a tree widget, and the mapping of its items to
// node fields (the grid routines of the unit are in KAV_MetaData_ExpressGrid.cpp).

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Skjemasystem/Grid/KAV_MetaData_ExpressGrid.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"

#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QObject>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <type_traits>

namespace kav {

namespace {

// Class name put in front of the method name when an internal error is raised here, e.g.
// "TKavFieldLayoutEditor_TreeList.SetTreeList".
const QString kEditorClass = QStringLiteral("TKavFieldLayoutEditor_TreeList");

// Where an item keeps its mapping number (column 0) and its include text
// (the include column).
constexpr int kMappingKeyRole = Qt::UserRole + 1;
// The two roles differ, so the include text and the mapping key do not overwrite each other when
// the include column is column 0.
constexpr int kIncludeTextRole = Qt::UserRole;

// Shared by every mapping. Keys start at 1 and are never handed out twice, so a key left on an
// item can never match a field added later under another key.
std::atomic<quint64> g_lastMappingKey{0};

// A column the user reads but does not type into (the check of the include
// column still toggles: that is the delegate's editorEvent, not an editor).
class TKavNoTextEditorDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // With no widget returned, the view opens no editor here, even though field items carry
    // Qt::ItemIsEditable.
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        return nullptr;
    }
};

// Whole numbers, or nothing at all (no display order).
class TKavEmptyOrIntValidator : public QIntValidator
{
public:
    using QIntValidator::QIntValidator;
    State validate(QString &Input, int &Pos) const override
    {
        // Blank or whitespace-only input is accepted, so the user can clear the cell. All other
        // input falls to QIntValidator's rules.
        if (Input.trimmed().isEmpty())
            return Acceptable;
        return QIntValidator::validate(Input, Pos);
    }
};

// The display order: whole numbers only, an empty cell for none. Text that
// is no whole number never reaches the cell.
class TKavIntegerItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        auto *edit = new QLineEdit(Parent);
        // The validator is parented to the line edit and is deleted with it.
        edit->setValidator(new TKavEmptyOrIntValidator(edit));
        edit->setFrame(false);
        return edit;
    }
    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override
    {
        // The editor starts from the trimmed cell text, so stray spaces never reach the line edit.
        static_cast<QLineEdit *>(Editor)->setText(Index.data(Qt::EditRole).toString().trimmed());
    }
    void setModelData(QWidget *Editor, QAbstractItemModel *Model,
                      const QModelIndex &Index) const override
    {
        const QString text = static_cast<QLineEdit *>(Editor)->text().trimmed();
        // An empty cell stores an empty string, which GetDisplayOrder reads back as
        // KavNoSortNumber.
        if (text.isEmpty()) {
            Model->setData(Index, QString(), Qt::EditRole);
            return;
        }
        bool ok = false;
        const int value = text.toInt(&ok);
        // A number is stored in canonical form, e.g. "007" becomes "7". Text that toInt rejects,
        // such as a lone "-", leaves the cell unchanged.
        if (ok)
            Model->setData(Index, QString::number(value), Qt::EditRole);
    }
};

// Reports Text in an error dialog that has one OK button.
void showError(const QString &Text)
{
    ensureDialogPresenter();
    presentDialog(
        kavDialogRequest(TMsgDlgType::mtError, Text).withButtons({kavOkCaption()}, 0, -1));
}

// Counts the editor's own writes, so that they are not taken for the user's.
class UpdateGuard
{
public:
    // A counter rather than a flag: nested guards, such as SetIncludeAndSpread calling
    // SetIncludeText, only clear it when the outermost guard ends.
    explicit UpdateGuard(int &Counter) : m_counter(Counter) { ++m_counter; }
    ~UpdateGuard() { --m_counter; }
    UpdateGuard(const UpdateGuard &) = delete;
    UpdateGuard &operator=(const UpdateGuard &) = delete;

private:
    int &m_counter;
};

// Turns the tree's painting off while it is filled, on again whatever happens.
class PaintGuard
{
public:
    // Restores the earlier state rather than forcing painting on, so a tree that was already
    // frozen stays frozen.
    explicit PaintGuard(QTreeWidget *Tree) : m_tree(Tree), m_was(Tree->updatesEnabled())
    {
        m_tree->setUpdatesEnabled(false);
    }
    ~PaintGuard() { m_tree->setUpdatesEnabled(m_was); }
    PaintGuard(const PaintGuard &) = delete;
    PaintGuard &operator=(const PaintGuard &) = delete;

private:
    QTreeWidget *m_tree;
    bool m_was;
};

} // namespace

// ===========================================================================
// TTreeNodeToNodeFieldMapping

void TTreeNodeToNodeFieldMapping::Clear()
{
    // Empties the map only. Keys already stored on items then find nothing, which is why
    // ShowNodeTree clears the tree at the same time.
    m_nodeFields.clear();
}

void TTreeNodeToNodeFieldMapping::Add(QTreeWidgetItem *TreeNode, const IKavNodeFieldPtr &NodeField)
{
    KAV_ASSERT(TreeNode, "TTreeNodeToNodeFieldMapping.Add: no tree node");
    KAV_ASSERT(NodeField, "TTreeNodeToNodeFieldMapping.Add: no node field");
    // The item holds only the number, never the field pointer, so the field stays in the map until
    // Clear.
    const quint64 key = ++g_lastMappingKey;
    m_nodeFields.insert(key, NodeField);
    TreeNode->setData(0, kMappingKeyRole, QVariant::fromValue(key));
}

IKavNodeFieldPtr TTreeNodeToNodeFieldMapping::GetNodeField(QTreeWidgetItem *TreeNode) const
{
    KAV_ASSERT(TreeNode, "TTreeNodeToNodeFieldMapping.GetNodeField: no tree node");
    const QVariant key = TreeNode->data(0, kMappingKeyRole);
    // Items never passed to Add, such as table headers, have no key and yield null. showNode and
    // storeNode rely on this to skip them.
    if (!key.isValid())
        return nullptr;
    return m_nodeFields.value(key.value<quint64>());
}

// ===========================================================================
// TKavFieldLayoutEditor_TreeList

class TKavFieldLayoutEditor_TreeList::Receiver : public QObject
{};

TKavFieldLayoutEditor_TreeList::TKavFieldLayoutEditor_TreeList(QTreeWidget *TreeList,
                                                               int NameColumn, int IncludeColumn,
                                                               int DisplayOrderColumn)
    : m_treeList(TreeList), m_nameColumn(NameColumn), m_includeColumn(IncludeColumn),
      m_displayOrderColumn(DisplayOrderColumn),
      m_mapping(std::make_shared<TTreeNodeToNodeFieldMapping>())
{
    KAV_ASSERT(TreeList, "TKavFieldLayoutEditor_TreeList.Create: no tree list");
    // The three columns must be non-negative and pairwise different, because each column gets its
    // own delegate and its own data.
    KAV_ASSERT(NameColumn >= 0 && IncludeColumn >= 0 && DisplayOrderColumn >= 0 &&
                   NameColumn != IncludeColumn && NameColumn != DisplayOrderColumn &&
                   IncludeColumn != DisplayOrderColumn,
               "TKavFieldLayoutEditor_TreeList.Create: the three columns must be given");
    attach();
}

TKavFieldLayoutEditor_TreeList::~TKavFieldLayoutEditor_TreeList() = default;

QTreeWidget *TKavFieldLayoutEditor_TreeList::GetTreeList() const
{
    return m_treeList.data();
}

// A null Control is allowed and leaves the editor without a tree. A non-null object that is not a
// QTreeWidget raises an error before anything changes.
void TKavFieldLayoutEditor_TreeList::SetTreeList(QObject *Control)
{
    QTreeWidget *tree = nullptr;
    if (Control) {
        tree = qobject_cast<QTreeWidget *>(Control);
        if (!tree)
            KavRaiseInternalError(
                QStringLiteral("Invalid class typecast: %1 er ikke en QTreeWidget")
                    .arg(QString::fromLatin1(Control->metaObject()->className())),
                kEditorClass + QStringLiteral(".SetTreeList"));
    }
    // The old tree's connection is dropped before the pointer changes, so no itemChanged from the
    // old tree reaches this editor.
    detach();
    m_treeList = tree;
    attach();
}

void TKavFieldLayoutEditor_TreeList::detach()
{
    // Destroying the receiver removes the itemChanged connection, because Qt disconnects
    // connections whose context object is destroyed.
    m_receiver.reset();
}

void TKavFieldLayoutEditor_TreeList::attach()
{
    if (!m_treeList)
        return;
    // Enough columns for the highest index, e.g. columns 0, 2 and 5 need 6.
    const int needed = std::max({m_nameColumn, m_includeColumn, m_displayOrderColumn}) + 1;
    if (m_treeList->columnCount() < needed)
        m_treeList->setColumnCount(needed);
    KavSetupFieldLayoutTreeColumns(m_treeList, m_nameColumn, m_includeColumn, m_displayOrderColumn);
    // The editor is not a QObject, so the receiver serves as the connection's context. It is owned
    // by the editor and dies with it, so the lambda never outlives the captured this.
    m_receiver = std::make_unique<Receiver>();
    QObject::connect(m_treeList, &QTreeWidget::itemChanged, m_receiver.get(),
                     [this](QTreeWidgetItem *item, int column) { itemChanged(item, column); });
}

// --- cells --------------------------------------------------------------------------------

QString TKavFieldLayoutEditor_TreeList::GetIncludeText(QTreeWidgetItem *Node) const
{
    KAV_ASSERT(Node, "TKavFieldLayoutEditor_TreeList.GetIncludeText: no node");
    // The include text lives in its own role next to the check state, so a mixed state ("") can be
    // told apart from a partial check set by Qt.
    return Node->data(m_includeColumn, kIncludeTextRole).toString();
}

void TKavFieldLayoutEditor_TreeList::SetIncludeText(QTreeWidgetItem *Node, const QString &Text)
{
    KAV_ASSERT(Node, "TKavFieldLayoutEditor_TreeList.SetIncludeText: no node");
    // The guard makes itemChanged ignore the setData and setCheckState calls below.
    UpdateGuard guard(m_updating);
    Node->setData(m_includeColumn, kIncludeTextRole, Text);
    // "1" gives Checked and "0" gives Unchecked. Any other text, normally the empty mixed text,
    // gives PartiallyChecked.
    const Qt::CheckState state = Text == QLatin1String("1")   ? Qt::Checked
                                 : Text == QLatin1String("0") ? Qt::Unchecked
                                                              : Qt::PartiallyChecked;
    Node->setCheckState(m_includeColumn, state);
}

quint8 TKavFieldLayoutEditor_TreeList::GetIncludeInResult(QTreeWidgetItem *Node) const
{
    const QString text = GetIncludeText(Node);
    // Maps "1" to isIncluded, "0" to isExcluded and "" to isMixed. Any other text raises an
    // internal error.
    if (text == QLatin1String("1"))
        return isIncluded;
    if (text == QLatin1String("0"))
        return isExcluded;
    if (text.isEmpty())
        return isMixed;
    KavRaiseInternalError(
        QStringLiteral("Ukjent boolsk verdi i \"Include\"-kolonnen i oppsett-treeview"),
        kEditorClass + QStringLiteral(".GetIncludeInResult"));
}

void TKavFieldLayoutEditor_TreeList::SetIncludeInResult(QTreeWidgetItem *Node, quint8 State)
{
    // Any state other than isIncluded or isExcluded, isMixed among them, is stored as the empty
    // text.
    switch (State) {
    case isIncluded: SetIncludeText(Node, QStringLiteral("1")); break;
    case isExcluded: SetIncludeText(Node, QStringLiteral("0")); break;
    default: SetIncludeText(Node, QString()); break;
    }
}

int TKavFieldLayoutEditor_TreeList::GetDisplayOrder(QTreeWidgetItem *Node) const
{
    KAV_ASSERT(Node, "TKavFieldLayoutEditor_TreeList.GetDisplayOrder: no node");
    const QString text = Node->text(m_displayOrderColumn).trimmed();
    // An empty cell means the item has no display order.
    if (text.isEmpty())
        return KavNoSortNumber;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Text that bypassed the delegate and is not a whole number throws EKavError.
    if (!ok)
        throw EKavError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

void TKavFieldLayoutEditor_TreeList::SetDisplayOrder(QTreeWidgetItem *Node, int Order)
{
    KAV_ASSERT(Node, "TKavFieldLayoutEditor_TreeList.SetDisplayOrder: no node");
    UpdateGuard guard(m_updating);
    // KavNoSortNumber is shown as an empty cell, which GetDisplayOrder turns back into
    // KavNoSortNumber.
    Node->setText(m_displayOrderColumn,
                  Order == KavNoSortNumber ? QString() : QString::number(Order));
}

// --- the user's check -------------------------------------------------------------------

void TKavFieldLayoutEditor_TreeList::itemChanged(QTreeWidgetItem *Item, int Column)
{
    // While m_updating is above zero the change is the editor's own write. Changes in other
    // columns carry no include state.
    if (m_updating > 0 || Column != m_includeColumn || !Item)
        return;
    const Qt::CheckState state = Item->checkState(m_includeColumn);
    // A partial check carries no include text to apply, so it is left alone.
    if (state == Qt::PartiallyChecked)
        return;
    const QString newText = state == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    const QString oldText = GetIncludeText(Item);
    // Clicking a mixed parent gives oldText "" and newText "1", so the click goes through. A check
    // that ends where the text already is does nothing.
    if (newText == oldText)
        return;
    try {
        // OnToggleClick may refuse by throwing. EKavAbort restores the old text silently; any
        // other exception restores it and shows the error.
        if (OnToggleClick)
            OnToggleClick(Item, newText);
        SetIncludeAndSpread(Item, newText);
    } catch (const EKavAbort &) {
        // Qt has already flipped the check. SetIncludeText puts both the text and the check back.
        SetIncludeText(Item, oldText);
    } catch (const std::exception &e) {
        SetIncludeText(Item, oldText);
        showError(KavErrorText(e));
    }
}

// Example: parent P has children A="1" and B="0". Checking B sets B and its subtree to "1". All of
// P's children now agree, so P becomes "1", and then P's own siblings are checked in turn.
void TKavFieldLayoutEditor_TreeList::SetIncludeAndSpread(QTreeWidgetItem *Node, const QString &Text)
{
    KAV_ASSERT(Node, "TKavFieldLayoutEditor_TreeList.SetIncludeAndSpread: no node");
    UpdateGuard guard(m_updating);
    SetIncludeText(Node, Text);
    // Down: every descendant.
    QList<QTreeWidgetItem *> pending{Node};
    while (!pending.isEmpty()) {
        // The order in which descendants are visited does not matter; each one gets the same Text.
        QTreeWidgetItem *item = pending.takeLast();
        for (int i = 0; i < item->childCount(); ++i) {
            SetIncludeText(item->child(i), Text);
            pending.append(item->child(i));
        }
    }
    // Up: while the siblings agree the parent follows; once one differs the
    // parent and every ancestor are mixed.
    for (QTreeWidgetItem *parent = Node->parent(); parent; parent = parent->parent()) {
        bool agree = true;
        // The loop stops at the first sibling whose text differs.
        for (int i = 0; i < parent->childCount() && agree; ++i)
            agree = GetIncludeText(parent->child(i)) == Text;
        if (!agree) {
            // Once a parent is mixed, none of its ancestors can agree with Text, so all of them
            // become mixed at once.
            for (QTreeWidgetItem *p = parent; p; p = p->parent())
                SetIncludeText(p, QString());
            break;
        }
        SetIncludeText(parent, Text);
    }
}

// --- the node tree --------------------------------------------------------------------

QTreeWidgetItem *TKavFieldLayoutEditor_TreeList::newItem(QTreeWidgetItem *Parent,
                                                         const QString &Caption, bool Editable)
{
    // A null Parent makes a top-level item.
    auto *item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(m_treeList.data());
    // Every item is checkable. Only field items are editable, so that their display order can be
    // typed in; headers are not.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    if (Editable)
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setText(m_nameColumn, Caption);
    // New items start excluded ("0") and without a display order.
    SetIncludeInResult(item, isExcluded);
    return item;
}

void TKavFieldLayoutEditor_TreeList::addTableNode(const IKavTableNodePtr &Node,
                                                  QTreeWidgetItem *Parent, bool WithHeader)
{
    TKavMetaData_Table *table = Node->GetTable();
    KAV_ASSERT(table, "TKavFieldLayoutEditor_TreeList.ShowNodeTree: a node without table");
    QTreeWidgetItem *header = nullptr;
    if (WithHeader)
        header = newItem(Parent, Node->GetCaption(), false);
    // The root is added without a header, so its fields become top-level items.
    QTreeWidgetItem *fieldParent = WithHeader ? header : Parent;
    IKAVMetaData *metaData = Node->GetMetaData();
    for (int i = 0; i < table->GetFieldCount(); ++i) {
        TKavMetaData_Field *field = table->GetField(i);
        // Ignored fields, and fields that the metadata finds a foreign key for, get no row.
        if (field->GetIgnore() || (metaData && metaData->FindForeignKeyOfField(field)))
            continue;
        QTreeWidgetItem *item = newItem(fieldParent, field->GetDisplayName(), true);
        m_mapping->Add(item, std::make_shared<TKavNodeField>(Node, field));
    }
    const IKavTableNodesPtr children = Node->GetChildren();
    if (!children)
        return;
    for (int i = 0; i < children->GetCount(); ++i)
        addTableNode(children->GetNode(i), WithHeader ? header : Parent, true);
}

void TKavFieldLayoutEditor_TreeList::ShowNodeTree(const IKavTableNodePtr &RootNode)
{
    KAV_ASSERT(RootNode, "TKavFieldLayoutEditor_TreeList.ShowNodeTree: no root node");
    KAV_ASSERT(m_treeList, "TKavFieldLayoutEditor_TreeList.ShowNodeTree: no tree list");
    // Clearing and refilling triggers itemChanged; the guard keeps those signals from being taken
    // for clicks.
    UpdateGuard guard(m_updating);
    PaintGuard paint(m_treeList);
    // Items and the node fields they stand for go together.
    m_treeList->clear();
    // Items and mapping are emptied together, so no key on a live item points into a cleared map.
    m_mapping->Clear();
    addTableNode(RootNode, nullptr, false);
}

// --- layouts ------------------------------------------------------------------------------

void TKavFieldLayoutEditor_TreeList::showNode(QTreeWidgetItem *Item,
                                              const IKavMetaData_FieldsInLayout &Fields)
{
    quint8 state = isExcluded;
    int order = KavNoSortNumber;
    // Headers have no field and start as excluded; if they have children, their state is set from
    // them below.
    if (const IKavNodeFieldPtr nodeField = m_mapping->GetNodeField(Item)) {
        const IKavTableNodePtr node = nodeField->GetTableNode();
        if (const auto found = Fields.Find(node.get(), nodeField->GetField()->FieldID())) {
            state = isIncluded;
            // A field found in the layout is included with the layout's display order. Every other
            // field is excluded with no order.
            order = found->GetDisplayOrder();
        }
    }
    SetIncludeInResult(Item, state);
    SetDisplayOrder(Item, order);
    // Children are shown first, so the parent's state can be taken from theirs.
    for (int i = 0; i < Item->childCount(); ++i)
        showNode(Item->child(i), Fields);
    if (Item->childCount() > 0) {
        state = GetIncludeInResult(Item->child(0));
        // The state of the first child, or isMixed if any two neighbours differ, e.g. "1","1","0"
        // gives isMixed.
        for (int i = 1; i < Item->childCount(); ++i)
            if (GetIncludeInResult(Item->child(i - 1)) != GetIncludeInResult(Item->child(i)))
                state = isMixed;
        SetIncludeInResult(Item, state);
    }
}

void TKavFieldLayoutEditor_TreeList::ShowFieldLayout(const IKavMetaData_FieldLayoutPtr &Layout)
{
    KAV_ASSERT(Layout, "TKavFieldLayoutEditor_TreeList.ShowFieldLayout: no layout");
    KAV_ASSERT(m_treeList, "TKavFieldLayoutEditor_TreeList.ShowFieldLayout: no tree list");
    const IKavMetaData_FieldsInLayoutPtr fields = Layout->GetFields();
    KAV_ASSERT(fields, "TKavFieldLayoutEditor_TreeList.ShowFieldLayout: a layout without fields");
    // The guards keep these writes from being taken for clicks and freeze painting while the whole
    // tree is updated.
    UpdateGuard guard(m_updating);
    PaintGuard paint(m_treeList);
    for (int i = 0; i < m_treeList->topLevelItemCount(); ++i)
        showNode(m_treeList->topLevelItem(i), *fields);
}

void TKavFieldLayoutEditor_TreeList::storeNode(QTreeWidgetItem *Item,
                                               IKavMetaData_FieldsInLayout &Fields)
{
    // Only included leaves are stored. Headers, even when checked, are skipped, because they have
    // no field in the mapping.
    if (Item->childCount() == 0 && GetIncludeInResult(Item) == isIncluded) {
        if (const IKavNodeFieldPtr nodeField = m_mapping->GetNodeField(Item)) {
            // A display-order text that is not a whole number throws here, before the entry is
            // added.
            const int order = GetDisplayOrder(Item);
            IKavMetaData_FieldInLayoutPtr added;
            Fields.AddNew(&added);
            added->SetTableNode(nodeField->GetTableNode());
            added->SetField(nodeField->GetField());
            added->SetDisplayOrder(order);
        }
    }
    for (int i = 0; i < Item->childCount(); ++i)
        storeNode(Item->child(i), Fields);
}

void TKavFieldLayoutEditor_TreeList::StoreFieldLayout(const IKavMetaData_FieldLayoutPtr &Layout)
{
    KAV_ASSERT(Layout, "TKavFieldLayoutEditor_TreeList.StoreFieldLayout: no layout");
    KAV_ASSERT(m_treeList, "TKavFieldLayoutEditor_TreeList.StoreFieldLayout: no tree list");
    const IKavMetaData_FieldsInLayoutPtr fields = Layout->GetFields();
    KAV_ASSERT(fields, "TKavFieldLayoutEditor_TreeList.StoreFieldLayout: a layout without fields");
    // The layout is rebuilt from the tree: any entry not on an included leaf is gone afterwards.
    fields->Clear();
    for (int i = 0; i < m_treeList->topLevelItemCount(); ++i)
        storeNode(m_treeList->topLevelItem(i), *fields);
}

// ===========================================================================
// The tree widget

void KavSetupFieldLayoutTreeColumns(QTreeWidget *TreeList, int NameColumn, int IncludeColumn,
                                    int DisplayOrderColumn)
{
    KAV_ASSERT(TreeList, "KavSetupFieldLayoutTreeColumns: no tree list");
    // A tree set up before (KavCreateFieldLayoutTree, an editor made again)
    // keeps the delegates it has.
    const auto give = [TreeList](int Column, auto *Delegate) {
        using Wanted = std::remove_pointer_t<decltype(Delegate)>;
        // A column that already has a delegate of the wanted type keeps it, and the new one is
        // deleted, so setting up the same tree twice adds no delegates.
        if (dynamic_cast<Wanted *>(TreeList->itemDelegateForColumn(Column))) {
            delete Delegate;
            return;
        }
        // The delegate is parented to the tree, which deletes it along with itself.
        TreeList->setItemDelegateForColumn(Column, Delegate);
    };
    give(NameColumn, new TKavNoTextEditorDelegate(TreeList));
    give(IncludeColumn, new TKavNoTextEditorDelegate(TreeList));
    give(DisplayOrderColumn, new TKavIntegerItemDelegate(TreeList));
    // Typing on a selected display-order cell starts editing it. The name and include columns open
    // nothing, because their delegate returns no editor.
    TreeList->setEditTriggers(QAbstractItemView::DoubleClicked |
                              QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
}

QTreeWidget *KavCreateFieldLayoutTree(QWidget *Parent)
{
    auto *tree = new QTreeWidget(Parent);
    // Column 0 holds the name, 1 the include check and 2 the display order, matching the call to
    // KavSetupFieldLayoutTreeColumns at the end.
    tree->setColumnCount(3);
    tree->setHeaderLabels(
        {QStringLiteral("Kolonne"), QStringLiteral("Vise"), QStringLiteral("Sortering")});
    tree->setRootIsDecorated(true);
    tree->setUniformRowHeights(true);
    tree->setAlternatingRowColors(false);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setColumnWidth(0, 119);
    tree->setColumnWidth(1, 28);
    tree->setColumnWidth(2, 50);
    tree->header()->setStretchLastSection(false);
    // The name column takes up any spare width; the other two keep the widths set above.
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    KavSetupFieldLayoutTreeColumns(tree, 0, 1, 2);
    return tree;
}

} // namespace kav
