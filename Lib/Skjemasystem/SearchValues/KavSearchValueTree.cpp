/*
 * Builds the inspector tree used to type search values, together with its rows, editing delegate
 * and the binding that moves values between the tree and a query.
 * `TKavQueryInspector::ShowSearchTreeLayout` turns the groups of a search-tree layout into
 * category rows and field rows of the right kind. Editing goes from the delegate to the row under
 * it, which makes, fills and reads its own editor. `StoreConstraints` and `StoreSearchTreeLayout`
 * read the rows back into a query builder or a layout. The category flag lives in an item data
 * role, so any tree item can carry it. A drag carries the addresses of its inspector and row, and
 * a drop is resolved only inside the inspector the drag came from.
 */
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavExceptions.h"

#include <QAction>
#include <QComboBox>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace kav {

namespace {

// Marks category rows of any row class.
constexpr int CategoryRole = Qt::UserRole + 1;

// Gives the row's dynamic class name through the Itanium ABI demangler, or the mangled name when
// demangling fails, without the namespace prefix. For example, `kav::TKAV_dxInspectorTextRow`
// becomes `TKAV_dxInspectorTextRow`. It serves only the error text for a row of an unhandled
// class.
QString classNameOf(const QTreeWidgetItem &Row)
{
    const char *mangled = typeid(Row).name();
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && plain ? plain : mangled);
    std::free(plain);
    if (name.startsWith(QLatin1String("kav::")))
        name = name.mid(5);
    return name;
}

// Any case value other than upper or lower, `ccNormal` included, leaves the text as it is.
QString withCase(const QString &Text, quint8 CharCase)
{
    switch (CharCase) {
    case TKavMetaData_Field::ccUpperCase: return Text.toUpper();
    case TKavMetaData_Field::ccLowerCase: return Text.toLower();
    default: return Text;
    }
}

// Keeps the text of Edit in the row's character case while it is typed.
void forceCase(QLineEdit *Edit, quint8 CharCase)
{
    if (!Edit || CharCase == TKavMetaData_Field::ccNormal)
        return;
    // `textEdited` fires only for typing, not for `setText`, so the `setText` below does not call
    // this handler again. The cursor is put back where it was, clamped to the cased text's length.
    QObject::connect(Edit, &QLineEdit::textEdited, Edit, [Edit, CharCase](const QString &Text) {
        const QString cased = withCase(Text, CharCase);
        if (cased == Text)
            return;
        const int pos = Edit->cursorPosition();
        Edit->setText(cased);
        Edit->setCursorPosition(qMin(pos, int(cased.size())));
    });
}

// The first entry equal to Text without regard to case; -1 when none.
int firstMatch(const QStringList &List, const QString &Text)
{
    // The first entry wins when several differ only in case.
    for (int i = 0; i < List.size(); ++i)
        if (List.at(i).compare(Text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Brackets a batch of row changes with `BeginUpdate` and `EndUpdate`, so painting is suspended for
// the whole scope even when it is left by an exception. The `QPointer` skips `EndUpdate` when the
// inspector has been destroyed in between.
class InspectorUpdate
{
public:
    explicit InspectorUpdate(TKavInspector *Inspector) : m_inspector(Inspector)
    {
        if (m_inspector)
            m_inspector->BeginUpdate();
    }
    ~InspectorUpdate()
    {
        if (m_inspector)
            m_inspector->EndUpdate();
    }
    InspectorUpdate(const InspectorUpdate &) = delete;
    InspectorUpdate &operator=(const InspectorUpdate &) = delete;

private:
    QPointer<TKavInspector> m_inspector;
};

// The drop-down of pick rows: the row hears of the button before the list drops.
class TKavPickComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // Called on every `showPopup`, before the list opens, so the row can fill the list first.
    std::function<void()> BeforePopup;

    void showPopup() override
    {
        if (BeforePopup)
            BeforePopup();
        QComboBox::showPopup();
    }

protected:
    // A list that takes only its own texts can still be emptied.
    void keyPressEvent(QKeyEvent *event) override
    {
        // On a non-editable (lookup) list, Delete or Backspace set the index to -1.
        // `ChooseEntry(-1)` later stores that as an empty value.
        if (!isEditable() &&
            (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
            setCurrentIndex(-1);
            event->accept();
            return;
        }
        QComboBox::keyPressEvent(event);
    }
};

} // namespace

// ---------------------------------------------------------------- rows

TKavInspectorRow::TKavInspectorRow() : QTreeWidgetItem(QTreeWidgetItem::UserType)
{
    // Field rows can be edited and dragged but accept no drops; only category rows take rows
    // dropped into them.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
}

bool TKavInspectorRow::IsCategory() const
{
    return KAV_InspectorRowIsCategory(this);
}

void TKavInspectorRow::SetIsCategory(bool Value)
{
    // The flag sits in `CategoryRole` of column 0, which is the same data
    // `KAV_InspectorRowIsCategory` reads for any tree item. Category rows are bold, lose the
    // editable flag and gain drop-enabled.
    setData(0, CategoryRole, Value);
    QFont f = font(0);
    f.setBold(Value);
    setFont(0, f);
    if (Value)
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled |
                 Qt::ItemIsDropEnabled);
    else
        setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable |
                 Qt::ItemIsDragEnabled);
    // Column spanning belongs to the view, so it is set here only when the row is already in a
    // tree. Rows inserted later get it from the inspector's `rowsInserted` handler.
    if (treeWidget())
        setFirstColumnSpanned(Value);
}

void TKavInspectorRow::SetHint(const QString &Hint)
{
    setToolTip(0, Hint);
    setToolTip(1, Hint);
}

TKavInspector *TKavInspectorRow::Inspector() const
{
    return qobject_cast<TKavInspector *>(treeWidget());
}

QWidget *TKavInspectorRow::CreateEditor(QWidget *Parent)
{
    // Category rows get no editor; other rows get a frameless line edit held to the row's
    // character case.
    if (IsCategory())
        return nullptr;
    auto *edit = new QLineEdit(Parent);
    edit->setFrame(false);
    forceCase(edit, m_charCase);
    return edit;
}

void TKavInspectorRow::SetEditorData(QWidget *Editor)
{
    if (auto *edit = qobject_cast<QLineEdit *>(Editor))
        edit->setText(Text());
}

void TKavInspectorRow::StoreEditorData(QWidget *Editor)
{
    // The text is cased once more as it is stored, so the row keeps its case whatever the editor
    // holds.
    if (auto *edit = qobject_cast<QLineEdit *>(Editor))
        SetText(withCase(edit->text(), m_charCase));
}

void TKAV_dxInspectorTextRow::Focus()
{
    if (TKavInspector *inspector = Inspector())
        inspector->setCurrentItem(this, TKavInspector::ValueColumn);
}

void TKAV_dxInspectorTextPickRow::Focus()
{
    if (TKavInspector *inspector = Inspector())
        inspector->setCurrentItem(this, TKavInspector::ValueColumn);
}

void TKAV_dxInspectorTextPickRow::EnsureItemsLoaded()
{
    // The list is loaded once, at the first need: when a simple pick's list first drops, when a
    // lookup's editor opens, or when a lookup gets a search value.
    if (!m_itemsLoaded)
        LoadItems();
}

void TKAV_dxInspectorTextPickRow::LoadItems()
{
    KAV_ASSERT(!m_itemsLoaded, "TKAV_dxInspectorTextPickRow.LoadItems: the list is loaded");
    // The flag is set before the query runs, so a query that throws is not retried and the list
    // stays empty. The list also stays empty without services, without a node field, or for a
    // field with no pick-list.
    m_itemsLoaded = true;
    if (!m_dbServices || !m_nodeField)
        return;
    TKavMetaData_Field *field = m_nodeField->GetField();
    if (!field || field->GetPopupType() == TKavMetaData_Field::ptNone)
        return;
    // A wait indicator is shown while the pick-list query runs. The inspector's painting is then
    // suspended while the records are added.
    const TKavWait wait = TKavWaitManager::CreateWait();
    const std::unique_ptr<DbQuery> dataSet = m_dbServices->OpenDataSet(SqlStatement(
        field->GetPopupQuery(), QStringLiteral("TKAV_dxInspectorTextPickRow.LoadItems")));
    const InspectorUpdate update(Inspector());
    FillItems(*dataSet);
}

void TKAV_dxInspectorTextPickRow::fillCombo(QComboBox *Combo) const
{
    // Signals are blocked while the combo is refilled, so clearing and adding do not report index
    // changes. Each item's data is its index in `m_items`.
    const QSignalBlocker block(Combo);
    Combo->clear();
    for (int i = 0; i < m_items.size(); ++i)
        Combo->addItem(m_items.at(i), i);
}

// ---- simple pick

void TKAV_dxInspectorTextPickRow_SimplePick::FillItems(DbQuery &DataSet)
{
    // The query must have a `TEKST` column; each record adds one entry, in the order the query
    // gives.
    const int text = DataSet.FieldIndex(QStringLiteral("TEKST"));
    KAV_ASSERT(text >= 0, "TKAV_dxInspectorTextPickRow_SimplePick.FillItems: no column TEKST");
    for (; !DataSet.Eof(); DataSet.Next())
        m_items.append(DataSet.FieldAsString(text));
}

QWidget *TKAV_dxInspectorTextPickRow_SimplePick::CreateEditor(QWidget *Parent)
{
    // The combo is editable with `NoInsert`, so free text can be typed and kept while the list
    // itself never grows.
    auto *combo = new TKavPickComboBox(Parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setFrame(false);
    forceCase(combo->lineEdit(), CharCase());
    // The row is asked only while the editor is still its editor.
    QPointer<TKavInspector> inspector = Inspector();
    // The `QPointer` and the `EditingRow` check make the hook act only while this row is still the
    // one being edited in a living inspector.
    combo->BeforePopup = [this, combo, inspector] {
        if (inspector && inspector->EditingRow() == this)
            EditButtonClick(combo);
    };
    return combo;
}

void TKAV_dxInspectorTextPickRow_SimplePick::SetEditorData(QWidget *Editor)
{
    auto *combo = qobject_cast<QComboBox *>(Editor);
    if (!combo)
        return;
    // The index is set to -1 before the edit text, so the row's own text shows even when it
    // matches no entry of the list.
    fillCombo(combo);
    combo->setCurrentIndex(-1);
    combo->setEditText(Text());
    TKavInspector *inspector = Inspector();
    // The list pops open at once only when the edit was started by a mouse press, and only after
    // the first load. The zero-time timer opens it after the editor has been shown.
    if (ImmediateDropDown() && inspector && inspector->OpenedByMouse())
        QTimer::singleShot(0, combo, [combo] { combo->showPopup(); });
}

void TKAV_dxInspectorTextPickRow_SimplePick::StoreEditorData(QWidget *Editor)
{
    if (auto *combo = qobject_cast<QComboBox *>(Editor))
        SetText(withCase(combo->currentText(), CharCase()));
}

void TKAV_dxInspectorTextPickRow_SimplePick::EditButtonClick(QComboBox *Combo)
{
    // Only the first drop loads. A failed load is reported by `KavGuarded` and leaves an empty
    // list.
    if (ItemsLoaded())
        return;
    KavGuarded([&] { EnsureItemsLoaded(); });
    // What was typed before the list was loaded is put back after the refill.
    const QString typed = Combo->currentText();
    fillCombo(Combo);
    Combo->setCurrentIndex(-1);
    Combo->setEditText(typed);
    // From now on a mouse-started edit of this row opens its list at once.
    SetImmediateDropDown(true);
}

// ---- lookup pick

void TKAV_dxInspectorTextPickRow_LookupPick::FillItems(DbQuery &DataSet)
{
    // `m_items` and `m_ids` are filled in step, so one index names both the shown text and the id
    // searched for. The chosen entry is reset because its index refers to the old list.
    m_items.clear();
    m_ids.clear();
    m_entry = -1;
    const int text = DataSet.FieldIndex(QStringLiteral("TEKST"));
    const int id = DataSet.FieldIndex(QStringLiteral("ID"));
    KAV_ASSERT(text >= 0, "TKAV_dxInspectorTextPickRow_LookupPick.FillItems: no column TEKST");
    KAV_ASSERT(id >= 0, "TKAV_dxInspectorTextPickRow_LookupPick.FillItems: no column ID");
    for (; !DataSet.Eof(); DataSet.Next()) {
        m_items.append(DataSet.FieldAsString(text));
        m_ids.append(DataSet.FieldAsString(id));
    }
}

QWidget *TKAV_dxInspectorTextPickRow_LookupPick::CreateEditor(QWidget *Parent)
{
    auto *combo = new TKavPickComboBox(Parent);
    // Not editable: only an entry of the list, or none, can be chosen.
    combo->setEditable(false);
    combo->setFrame(false);
    return combo;
}

void TKAV_dxInspectorTextPickRow_LookupPick::SetEditorData(QWidget *Editor)
{
    auto *combo = qobject_cast<QComboBox *>(Editor);
    if (!combo)
        return;
    // The list is loaded before the editor is filled. A failed load is reported and gives an empty
    // list.
    KavGuarded([&] { EnsureItemsLoaded(); });
    fillCombo(combo);
    int current = -1;
    // The remembered entry is kept while its text still matches; otherwise the first
    // case-insensitive match is used. For example, with items `["Oslo","oslo"]`, entry 1 and text
    // `oslo`, index 1 is selected. With text `OSLO` and no entry, index 0 is selected.
    if (!Text().isEmpty()) {
        if (m_entry >= 0 && m_entry < m_items.size() && m_items.at(m_entry) == Text())
            current = m_entry;
        else
            current = firstMatch(m_items, Text());
    }
    combo->setCurrentIndex(current);
}

void TKAV_dxInspectorTextPickRow_LookupPick::StoreEditorData(QWidget *Editor)
{
    if (auto *combo = qobject_cast<QComboBox *>(Editor))
        ChooseEntry(combo->currentIndex());
}

void TKAV_dxInspectorTextPickRow_LookupPick::ChooseEntry(int Index)
{
    // An index outside the list, -1 from a cleared combo included, empties the row.
    if (Index < 0 || Index >= m_items.size()) {
        m_entry = -1;
        SetText(QString());
        return;
    }
    m_entry = Index;
    SetText(m_items.at(Index));
}

QString TKAV_dxInspectorTextPickRow_LookupPick::GetSearchText()
{
    // Gives the id, not the shown text. For example, with items `["A","B","A"]`, ids
    // `["1","2","3"]` and entry 2 chosen, the result is `3`. The text `A` set without an entry
    // gives `1`. An empty text gives an empty string, and a text found in no entry raises.
    const QString text = Text();
    if (text.isEmpty())
        return QString();
    // The entry chosen or set keeps its own id, also where an earlier entry
    // has the same text; a text from elsewhere takes the first entry with it.
    const int index = m_entry >= 0 && m_entry < m_items.size() && m_items.at(m_entry) == text
                          ? m_entry
                          : firstMatch(m_items, text);
    if (index < 0 || index >= m_ids.size())
        throw EKavError(QStringLiteral("Kan ikke søke ved hjelp av verdien: ") + text +
                        QStringLiteral(" fordi denne verdien ikke finnes i oppslaget"));
    return m_ids.at(index);
}

void TKAV_dxInspectorTextPickRow_LookupPick::SetSearchText(const QString &Value)
{
    // `Value` is an id, not a shown text. An empty id clears the row without loading the list.
    if (Value.isEmpty()) {
        ChooseEntry(-1);
        return;
    }
    // This load is not guarded, so a failing pick-list query raises to the caller.
    EnsureItemsLoaded();
    // The id is matched without regard to case, and the first equal id wins.
    const int index = firstMatch(m_ids, Value);
    const IKavNodeFieldPtr nodeField = GetNodeField();
    TKavMetaData_Field *field = nodeField ? nodeField->GetField() : nullptr;
    const QString fieldName = field ? field->GetDisplayName() : QString();
    // An id that is no longer in the lookup clears the row and tells the user which field and
    // table the search wanted. It does not raise.
    if (index < 0) {
        ChooseEntry(-1);
        const IKavTableNodePtr node = nodeField ? nodeField->GetTableNode() : nullptr;
        const QString tableName = node ? node->GetTable()->DisplayName() : QString();
        L1ShowInformation(QStringLiteral("Dette søket lette etter en spesiell verdi i feltet: ") +
                          fieldName + QStringLiteral(" i tabellen: ") + tableName +
                          QStringLiteral(", men denne verdien finnes ikke lengre i oppslaget."));
        return;
    }
    // Each id needs a shown text at the same index.
    if (index >= m_items.size())
        KavRaiseInternalError(
            QStringLiteral("Forventet å finne verdi i combobox (for feltet: ") + fieldName +
                QStringLiteral(")"),
            QStringLiteral("TKAV_dxInspectorTextPickRow_LookupPick.SetSearchText"));
    ChooseEntry(index);
}

// ---------------------------------------------------------------- delegate

TKavInspectorDelegate::TKavInspectorDelegate(TKavInspector *Inspector)
    : QStyledItemDelegate(Inspector), m_inspector(Inspector)
{}

QWidget *TKavInspectorDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    Q_UNUSED(option);
    TKavInspectorRow *row = m_inspector->RowFromIndex(index);
    // Only the value column of a field row gets an editor. The editor and its index are
    // remembered, so the inspector can tell which editor is open and which row it belongs to.
    if (!row || index.column() != TKavInspector::ValueColumn || row->IsCategory())
        return nullptr;
    QWidget *editor = row->CreateEditor(parent);
    m_editor = editor;
    m_editorIndex = index;
    return editor;
}

void TKavInspectorDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (TKavInspectorRow *row = m_inspector->RowFromIndex(index))
        row->SetEditorData(editor);
}

void TKavInspectorDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                         const QModelIndex &index) const
{
    Q_UNUSED(model);
    if (TKavInspectorRow *row = m_inspector->RowFromIndex(index))
        row->StoreEditorData(editor);
}

void TKavInspectorDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // The open editor is forgotten only when it is the one recorded by `createEditor`.
    if (m_editor == editor) {
        m_editor = nullptr;
        m_editorIndex = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void TKavInspectorDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    // Value cells of field rows get a background before the default painting goes over it: the
    // pick colour for fields with a pick-list, grey for the others.
    if (index.column() == TKavInspector::ValueColumn) {
        TKavInspectorRow *row = m_inspector->RowFromIndex(index);
        if (row && !row->IsCategory()) {
            const IKavInspectorSearchRow *searchRow = KAV_FindInspectorRow(row);
            const IKavNodeFieldPtr nodeField = searchRow ? searchRow->GetNodeField() : nullptr;
            const bool pick = nodeField && nodeField->GetField() &&
                              nodeField->GetField()->GetPopupType() != TKavMetaData_Field::ptNone;
            painter->fillRect(option.rect,
                              pick ? TKavInspector::PickValueColor() : TKavInspector::ValueColor());
        }
    }
    QStyledItemDelegate::paint(painter, option, index);
}

// ---------------------------------------------------------------- control

QColor TKavInspector::ValueColor()
{
    return QColor(0xDD, 0xDD, 0xDD);
}

void TKavInspector::resizeEvent(QResizeEvent *event)
{
    QTreeWidget::resizeEvent(event);
    const int width = viewport()->width();
    // The caption column takes 55% of the viewport width, kept between min(80, width/2) and 220.
    // For example, 300 px gives 165, 1000 px gives 220, and 100 px gives 55.
    setColumnWidth(CaptionColumn, qBound(qMin(80, width / 2), width * 55 / 100, 220));
}

QColor TKavInspector::PickValueColor()
{
    return QColor(0xF0, 0xF0, 0xDC);
}

QString TKavInspector::RowMimeType()
{
    return QStringLiteral("application/x-kav-inspector-row");
}

TKavInspector::TKavInspector(QWidget *Parent)
    : QTreeWidget(Parent), m_delegate(new TKavInspectorDelegate(this))
{
    // The tree has two columns: the caption column and the value column.
    setColumnCount(2);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(CaptionColumn, QHeaderView::Interactive);
    setColumnWidth(CaptionColumn, 180);
    setItemDelegate(m_delegate);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Rows are both dragged from and dropped on the inspector. The drop handlers below accept only
    // rows of this same inspector and move them.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Category rows span both columns wherever they are inserted.
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &Parent, int First, int Last) {
                for (int r = First; r <= Last; ++r)
                    applyCategorySpans(itemFromIndex(model()->index(r, 0, Parent)));
            });
}

void TKavInspector::applyCategorySpans(QTreeWidgetItem *Row)
{
    if (!Row)
        return;
    if (KAV_InspectorRowIsCategory(Row))
        Row->setFirstColumnSpanned(true);
    for (int i = 0; i < Row->childCount(); ++i)
        applyCategorySpans(Row->child(i));
}

void TKavInspector::CancelEditor()
{
    // Closes the editor without committing, so what was typed is dropped.
    if (QWidget *editor = m_delegate->OpenEditor())
        closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TKavInspector::PostEditor()
{
    // Commits the editor's text to its row before closing it. The drop, drag, store and read paths
    // call this first so a value being typed is not lost.
    QWidget *editor = m_delegate->OpenEditor();
    if (!editor)
        return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TKavInspector::ExpandAllRows()
{
    expandAll();
}

QWidget *TKavInspector::OpenEditor() const
{
    return m_delegate->OpenEditor();
}

TKavInspectorRow *TKavInspector::EditingRow() const
{
    // Null when no editor is open.
    return m_delegate->OpenEditor() ? RowFromIndex(m_delegate->EditorIndex()) : nullptr;
}

bool TKavInspector::EditRow(QTreeWidgetItem *Row)
{
    // `AllEditTriggers` opens the editor whatever the view's triggers allow. Categories and null
    // give false.
    if (!Row || KAV_InspectorRowIsCategory(Row))
        return false;
    setCurrentItem(Row, ValueColumn);
    return QAbstractItemView::edit(indexFromItem(Row, ValueColumn), AllEditTriggers, nullptr);
}

TKavInspectorRow *TKavInspector::RowFromIndex(const QModelIndex &Index) const
{
    return dynamic_cast<TKavInspectorRow *>(itemFromIndex(Index));
}

void TKavInspector::BeginUpdate()
{
    // Calls nest: painting is turned off at the first call and on again only when the count is
    // back to zero. Surplus `EndUpdate` calls are ignored.
    if (m_updateCount++ == 0)
        setUpdatesEnabled(false);
}

void TKavInspector::EndUpdate()
{
    if (m_updateCount > 0 && --m_updateCount == 0)
        setUpdatesEnabled(true);
}

bool TKavInspector::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Every editor of a row is the one of its value.
    if (index.isValid() && index.column() != ValueColumn) {
        QTreeWidgetItem *row = itemFromIndex(index);
        if (!row || KAV_InspectorRowIsCategory(row))
            return false;
        return QTreeWidget::edit(index.siblingAtColumn(ValueColumn), trigger, event);
    }
    return QTreeWidget::edit(index, trigger, event);
}

void TKavInspector::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab and Backtab inside an editor close it with its value kept and open the editor of the
    // next or previous visible row. Qt's own move to the next cell is not used here.
    if (hint == QAbstractItemDelegate::EditNextItem ||
        hint == QAbstractItemDelegate::EditPreviousItem) {
        QTreeWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
        moveToRow(hint == QAbstractItemDelegate::EditNextItem ? 1 : -1, true);
        return;
    }
    QTreeWidget::closeEditor(editor, hint);
}

void TKavInspector::moveToRow(int Step, bool OpenEditor)
{
    QTreeWidgetItem *row = currentItem();
    // `itemBelow` and `itemAbove` go over visible rows only. With no current row the first
    // top-level row is taken, and at either end nothing happens. `EditRow` refuses categories, so
    // landing on one opens no editor.
    QTreeWidgetItem *next = row ? (Step > 0 ? itemBelow(row) : itemAbove(row))
                                : (topLevelItemCount() > 0 ? topLevelItem(0) : nullptr);
    if (!next)
        return;
    setCurrentItem(next, ValueColumn);
    if (OpenEditor)
        EditRow(next);
}

void TKavInspector::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter opens the current row's editor only when none is open; with an editor open, the
        // key goes to the base class.
        if (!OpenEditor() && currentItem()) {
            EditRow(currentItem());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Tab:
        // Tab and Backtab without an editor only move the current row.
        moveToRow(1, false);
        event->accept();
        return;
    case Qt::Key_Backtab:
        moveToRow(-1, false);
        event->accept();
        return;
    default: break;
    }
    QTreeWidget::keyPressEvent(event);
}

void TKavInspector::mousePressEvent(QMouseEvent *event)
{
    // The flag is set only during this handler, which is when the click-started editor is filled.
    // This lets a simple pick tell a mouse edit from a keyboard edit.
    m_openedByMouse = true;
    QTreeWidget::mousePressEvent(event);
    // A click on a value edits it at once.
    const QModelIndex index = indexAt(event->position().toPoint());
    // A left click on a value cell opens its editor at once, unless an editor is already open.
    if (event->button() == Qt::LeftButton && index.column() == ValueColumn && !OpenEditor())
        EditRow(itemFromIndex(index));
    m_openedByMouse = false;
}

QStringList TKavInspector::mimeTypes() const
{
    return {RowMimeType()};
}

QMimeData *TKavInspector::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    return items.isEmpty() ? nullptr : CreateRowMimeData(items.first());
}

QMimeData *TKavInspector::CreateRowMimeData(QTreeWidgetItem *Row) const
{
    auto *data = new QMimeData;
    // The payload is `<inspector address>:<row address>` in decimal, which `rowOfMimeData` parses
    // back.
    data->setData(RowMimeType(),
                  QByteArray::number(quintptr(this)) + ':' + QByteArray::number(quintptr(Row)));
    return data;
}

bool TKavInspector::containsRow(const QTreeWidgetItem *Row) const
{
    for (QTreeWidgetItemIterator it(const_cast<TKavInspector *>(this)); *it; ++it)
        if (*it == Row)
            return true;
    return false;
}

QTreeWidgetItem *TKavInspector::rowOfMimeData(const QMimeData *Data) const
{
    if (!Data || !Data->hasFormat(RowMimeType()))
        return nullptr;
    const QList<QByteArray> parts = Data->data(RowMimeType()).split(':');
    // Drags from any other inspector, or of another format, give null.
    if (parts.size() != 2 || parts.at(0).toULongLong() != quintptr(this))
        return nullptr;
    // Compared as an address only: a row dropped after it was deleted is not found.
    const quintptr wanted = parts.at(1).toULongLong();
    // The row is looked up by address among the rows still in the tree.
    for (QTreeWidgetItemIterator it(const_cast<TKavInspector *>(this)); *it; ++it)
        if (quintptr(*it) == wanted)
            return *it;
    return nullptr;
}

void TKavInspector::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    QTreeWidgetItem *row = currentItem();
    if (!row)
        return;
    // The value being typed is committed before the row leaves its place.
    PostEditor();
    auto *drag = new QDrag(this);
    drag->setMimeData(CreateRowMimeData(row));
    // The drop moves the row itself; nothing is removed here afterwards.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void TKavInspector::dragEnterEvent(QDragEnterEvent *event)
{
    if (rowOfMimeData(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TKavInspector::dragMoveEvent(QDragMoveEvent *event)
{
    if (rowOfMimeData(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TKavInspector::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *row = rowOfMimeData(event->mimeData());
    if (!row) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem *target = itemAt(pos);
    bool into = false;
    // On a category row, the lower three quarters of its rectangle drop into it and the top
    // quarter drops before it. For example, with top 100 and height 20, y ≥ 105 drops into the
    // row. Field rows always take the drop before them.
    if (target && KAV_InspectorRowIsCategory(target)) {
        // The top quarter of a category row drops before it.
        const QRect rect = visualItemRect(target);
        into = pos.y() >= rect.top() + rect.height() / 4;
    }
    if (MoveRow(row, target, into)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool TKavInspector::MoveRow(QTreeWidgetItem *Row, QTreeWidgetItem *Target, bool Into)
{
    // A move is refused onto the row itself, for rows not in this tree, and onto any row inside
    // the moved row's own subtree. Such a move would detach the subtree from the tree.
    if (!Row || Row == Target || !containsRow(Row) || (Target && !containsRow(Target)))
        return false;
    for (QTreeWidgetItem *p = Target; p; p = p->parent())
        if (p == Row)
            return false;
    // Only a category can take a row into it; for any other target the row goes before it.
    if (Into && (!Target || !KAV_InspectorRowIsCategory(Target)))
        Into = false;
    PostEditor();

    // The iterator started at `Row` runs on past its subtree, so it stops at the first row whose
    // ancestors do not include `Row`. The expansion recorded here is restored after the row is
    // reinserted.
    QList<QTreeWidgetItem *> expanded;
    for (QTreeWidgetItemIterator it(Row); *it; ++it) {
        QTreeWidgetItem *p = *it;
        while (p && p != Row)
            p = p->parent();
        if (!p)
            break;
        if ((*it)->isExpanded())
            expanded.append(*it);
    }

    if (QTreeWidgetItem *parent = Row->parent())
        parent->takeChild(parent->indexOfChild(Row));
    else
        takeTopLevelItem(indexOfTopLevelItem(Row));

    // With no target the row goes to the end of the top level. Into a category, it becomes the
    // category's last child and the category is expanded. Otherwise it goes just before the target
    // at the target's level.
    if (!Target) {
        addTopLevelItem(Row);
    } else if (Into) {
        Target->addChild(Row);
        Target->setExpanded(true);
    } else if (QTreeWidgetItem *parent = Target->parent()) {
        parent->insertChild(parent->indexOfChild(Target), Row);
    } else {
        insertTopLevelItem(indexOfTopLevelItem(Target), Row);
    }
    for (QTreeWidgetItem *item : std::as_const(expanded))
        item->setExpanded(true);
    setCurrentItem(Row);
    return true;
}

// ---------------------------------------------------------------- routines

IKavInspectorSearchRow *KAV_FindInspectorRow(QTreeWidgetItem *Row)
{
    // Null for rows that do not implement the search-row interface. `KAV_GetInspectorRow` raises
    // instead.
    return dynamic_cast<IKavInspectorSearchRow *>(Row);
}

IKavInspectorSearchRow *KAV_GetInspectorRow(QTreeWidgetItem *Row)
{
    KAV_ASSERT(Row, "KAV_GetInspectorRow: no row");
    IKavInspectorSearchRow *searchRow = KAV_FindInspectorRow(Row);
    if (!searchRow)
        KavRaiseInternalError(QStringLiteral("Ukjent/ubehandlet radtype: ") + classNameOf(*Row),
                              QStringLiteral("KAV_GetInspectorRow"));
    return searchRow;
}

void KAV_SetInspectorRowNodeField(QTreeWidgetItem *Row, const IKavNodeFieldPtr &NodeField)
{
    KAV_ASSERT(Row, "KAV_SetInspectorRowNodeField: no row");
    KAV_ASSERT(NodeField, "KAV_SetInspectorRowNodeField: no node field");
    KAV_GetInspectorRow(Row)->SetNodeField(NodeField);
}

IKavNodeFieldPtr KAV_GetInspectorRowNodeField(QTreeWidgetItem *Row)
{
    return KAV_GetInspectorRow(Row)->GetNodeField();
}

bool KAV_InspectorRowHasNodeField(QTreeWidgetItem *Row)
{
    IKavInspectorSearchRow *searchRow = KAV_FindInspectorRow(Row);
    return searchRow && searchRow->GetNodeField();
}

bool KAV_InspectorRowIsCategory(const QTreeWidgetItem *Row)
{
    // Reads the flag of any tree item, not only inspector rows; null is not a category.
    return Row && Row->data(0, CategoryRole).toBool();
}

QString KAV_GetInspectorRowSearchText(QTreeWidgetItem *Row)
{
    return KAV_GetInspectorRow(Row)->GetSearchText();
}

void KAV_SetInspectorRowSearchText(QTreeWidgetItem *Row, const QString &Text)
{
    KAV_GetInspectorRow(Row)->SetSearchText(Text);
}

void KAV_ClearInspectorNodeSearchTexts(QTreeWidgetItem *Row)
{
    KAV_ASSERT(Row, "KAV_ClearInspectorNodeSearchTexts: no row");
    // The row and everything below it are cleared, depth first.
    KAV_SetInspectorRowSearchText(Row, QString());
    for (int i = 0; i < Row->childCount(); ++i)
        KAV_ClearInspectorNodeSearchTexts(Row->child(i));
}

void KAV_ClearInspectorSearchTexts(TKavInspector *Inspector)
{
    KAV_ASSERT(Inspector, "KAV_ClearInspectorSearchTexts: no inspector");
    // A value being typed goes with the others.
    Inspector->CancelEditor();
    const InspectorUpdate update(Inspector);
    for (int i = 0; i < Inspector->topLevelItemCount(); ++i)
        KAV_ClearInspectorNodeSearchTexts(Inspector->topLevelItem(i));
}

// ---------------------------------------------------------------- query inspector

TKavQueryInspector::TKavQueryInspector(IKavDBServicesPtr DBServices)
    : m_dbServices(std::move(DBServices))
{}

void TKavQueryInspector::SetInspector(QObject *Control)
{
    // Null unbinds the inspector; a control that is not a `TKavInspector` raises.
    if (!Control) {
        m_inspector = nullptr;
        return;
    }
    auto *inspector = qobject_cast<TKavInspector *>(Control);
    if (!inspector)
        KavRaiseInternalError(QStringLiteral("Ugyldig typekonvertering: ") +
                                  QString::fromUtf8(Control->metaObject()->className()) +
                                  QStringLiteral(" er ikke en TKavInspector"),
                              QStringLiteral("TKavQueryInspector.SetInspector"));
    m_inspector = inspector;
}

void TKavQueryInspector::ShowSearchTreeLayout(const IKavSearchTreeLayoutPtr &Layout)
{
    KAV_ASSERT(m_inspector, "TKavQueryInspector.ShowSearchTreeLayout: no inspector");
    KAV_ASSERT(Layout, "TKavQueryInspector.ShowSearchTreeLayout: no layout");
    const IKavSearchTreeLayout_FieldGroupPtr root = Layout->GetRootGroup();
    KAV_ASSERT(root, "TKavQueryInspector.ShowSearchTreeLayout: no root group");
    // The rows go, and an open editor with them, unposted.
    m_inspector->CancelEditor();
    const InspectorUpdate update(m_inspector);
    m_inspector->clear();
    addGroup(nullptr, root, false);
}

void TKavQueryInspector::addGroup(QTreeWidgetItem *Parent,
                                  const IKavSearchTreeLayout_FieldGroupPtr &Group,
                                  bool WithCategoryRow)
{
    // Rows with no parent go to the top level of the inspector.
    auto attach = [this](QTreeWidgetItem *Under, QTreeWidgetItem *Row) {
        if (Under)
            Under->addChild(Row);
        else
            m_inspector->addTopLevelItem(Row);
    };
    QTreeWidgetItem *under = Parent;
    if (WithCategoryRow) {
        auto *category = new TKAV_dxInspectorTextRow;
        category->SetCaption(Group->GetCaption());
        category->SetIsCategory(true);
        attach(Parent, category);
        under = category;
    }
    // A group's fields come first, then its subgroups, each as a category row with its own rows
    // below.
    for (int i = 0; i < Group->GetFieldCount(); ++i) {
        const IKavSearchTreeLayout_FieldPtr entry = Group->GetField(i);
        KAV_ASSERT(entry, "TKavQueryInspector.AddGroup: no field entry");
        const IKavNodeFieldPtr nodeField = entry->GetNodeField();
        KAV_ASSERT(nodeField, "TKavQueryInspector.AddGroup: no node field");
        TKavMetaData_Field *field = nodeField->GetField();
        KAV_ASSERT(field, "TKavQueryInspector.AddGroup: no field");
        TKavInspectorRow *row = nullptr;
        IKavInspectorSearchRow *searchRow = nullptr;
        // The row's kind follows the field's pick-list type. Both pick kinds get the services, so
        // they can load their list when first needed.
        switch (field->GetPopupType()) {
        case TKavMetaData_Field::ptNone: {
            auto *r = new TKAV_dxInspectorTextRow;
            row = r;
            searchRow = r;
            break;
        }
        case TKavMetaData_Field::ptLookup: {
            auto *r = new TKAV_dxInspectorTextPickRow_LookupPick;
            r->SetDBServices(m_dbServices);
            row = r;
            searchRow = r;
            break;
        }
        case TKavMetaData_Field::ptSimple: {
            auto *r = new TKAV_dxInspectorTextPickRow_SimplePick;
            r->SetDBServices(m_dbServices);
            row = r;
            searchRow = r;
            break;
        }
        default: KAV_ASSERT(false, "TKavQueryInspector.AddGroup: unknown pick-list kind");
        }
        // Each row is attached before its caption, case, hint and node field are set.
        attach(under, row);
        row->SetCaption(entry->GetCaption());
        row->SetCharCase(field->GetCharCase());
        row->SetHint(field->GetShortDescription());
        searchRow->SetNodeField(nodeField);
    }
    for (int i = 0; i < Group->GetGroupCount(); ++i)
        addGroup(under, Group->GetGroup(i), true);
}

void TKavQueryInspector::ShowConstraintValues(const IKavQueryBuilderPtr &Builder)
{
    KAV_ASSERT(m_inspector, "TKavQueryInspector.ShowConstraintValues: no inspector");
    KAV_ASSERT(Builder, "TKavQueryInspector.ShowConstraintValues: no builder");
    const IKavQueryConstraintsPtr constraints = Builder->GetConstraints();
    KAV_ASSERT(constraints, "TKavQueryInspector.ShowConstraintValues: no constraints");
    m_inspector->CancelEditor();
    const InspectorUpdate update(m_inspector);
    // Every row with a node field shows its editable constraint's value, or is emptied when there
    // is none; rows without a node field are skipped. Lookup rows take the value as an id.
    for (QTreeWidgetItemIterator it(m_inspector); *it; ++it) {
        IKavInspectorSearchRow *row = KAV_GetInspectorRow(*it);
        const IKavNodeFieldPtr nodeField = row->GetNodeField();
        if (!nodeField)
            continue;
        TKavMetaData_Field *field = nodeField->GetField();
        const IKavTableNodePtr node = nodeField->GetTableNode();
        KAV_ASSERT(field, "TKavQueryInspector.ShowConstraintValues: no field");
        KAV_ASSERT(node, "TKavQueryInspector.ShowConstraintValues: no table node");
        const IKavInspectorEditableQueryConstraintPtr constraint =
            constraints->FindEditableConstraint(node.get(), field);
        row->SetSearchText(constraint ? constraint->GetValue() : QString());
    }
}

void TKavQueryInspector::StoreConstraints(const IKavQueryBuilderPtr &Builder)
{
    KAV_ASSERT(Builder, "TKavQueryInspector.StoreConstraints: no builder");
    KAV_ASSERT(m_inspector, "TKavQueryInspector.StoreConstraints: no inspector");
    // The open editor is committed first, so the value being typed becomes a constraint too.
    m_inspector->PostEditor();
    Builder->SetState(1);
    const IKavQueryConstraintsPtr constraints = Builder->GetConstraints();
    for (QTreeWidgetItemIterator it(m_inspector); *it; ++it) {
        // One constraint is added per row with a non-empty search text. For lookup rows the text
        // is the chosen entry's id, and a text with no entry raises.
        IKavInspectorSearchRow *row = KAV_GetInspectorRow(*it);
        const QString text = row->GetSearchText();
        if (text.isEmpty())
            continue;
        const IKavNodeFieldPtr nodeField = row->GetNodeField();
        KAV_ASSERT(nodeField, "TKavQueryInspector.StoreConstraints: a value without node field");
        const IKavQueryConstraintPtr constraint = constraints->CreateConstraint(nodeField, text);
        KAV_ASSERT(constraint, "TKavQueryInspector.StoreConstraints: no constraint");
        constraints->Add(constraint);
    }
}

void TKavQueryInspector::StoreSearchTreeLayout(const IKavSearchTreeLayoutPtr &Layout)
{
    KAV_ASSERT(Layout, "TKavQueryInspector.StoreSearchTreeLayout: no layout");
    KAV_ASSERT(m_inspector, "TKavQueryInspector.StoreSearchTreeLayout: no inspector");
    // The root group is emptied and rebuilt from the tree, so rows removed or moved in the
    // inspector are reflected.
    m_inspector->PostEditor();
    const IKavSearchTreeLayout_FieldGroupPtr root = Layout->GetRootGroup();
    KAV_ASSERT(root, "TKavQueryInspector.StoreSearchTreeLayout: no root group");
    root->Clear();
    storeRows(nullptr, *root);
}

void TKavQueryInspector::storeRows(QTreeWidgetItem *Parent, IKavSearchTreeLayout_FieldGroup &Group)
{
    // Walks the rows of one level: categories become subgroups titled by their caption, and field
    // rows become field entries.
    const int count = Parent ? Parent->childCount() : m_inspector->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *item = Parent ? Parent->child(i) : m_inspector->topLevelItem(i);
        if (KAV_InspectorRowIsCategory(item)) {
            const IKavSearchTreeLayout_FieldGroupPtr group = Group.AddGroup();
            group->SetTitle(item->text(TKavInspector::CaptionColumn));
            storeRows(item, *group);
            continue;
        }
        const IKavNodeFieldPtr nodeField = KAV_GetInspectorRow(item)->GetNodeField();
        KAV_ASSERT(nodeField, "TKavQueryInspector.StoreSearchTreeLayout: no node field");
        TKavMetaData_Field *field = nodeField->GetField();
        KAV_ASSERT(field, "TKavQueryInspector.StoreSearchTreeLayout: no field");
        const IKavSearchTreeLayout_FieldPtr entry = Group.AddField();
        entry->SetNodeField(nodeField);
        const QString caption = item->text(TKavInspector::CaptionColumn);
        // An entry's title stays empty while its caption equals the field's display name with its
        // marker. Otherwise the caption is stored, with the field's search marker stripped.
        entry->SetTitle(caption == field->GetDisplayNameWithMarker()
                            ? QString()
                            : KavStripFieldSearchMarker(field, caption));
    }
}

IKavInspectorSearchRow *TKavQueryInspector::FindRowByNodeField(const IKavNodeFieldPtr &NodeField,
                                                               bool RaiseIfMissing)
{
    KAV_ASSERT(m_inspector, "TKavQueryInspector.FindRowByNodeField: no inspector");
    for (QTreeWidgetItemIterator it(m_inspector); *it; ++it) {
        IKavInspectorSearchRow *row = KAV_GetInspectorRow(*it);
        // Node fields are compared by pointer, and the first row that matches is returned.
        if (row->GetNodeField() == NodeField)
            return row;
    }
    if (RaiseIfMissing)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne inspector-rad for node"));
    return nullptr;
}

IKavInspectorSearchRow *TKavQueryInspector::FindRowByNodeAndField(const IKavTableNodePtr &Node,
                                                                  TKavMetaData_Field *Field,
                                                                  bool RaiseIfMissing)
{
    KAV_ASSERT(m_inspector, "TKavQueryInspector.FindRowByNodeAndField: no inspector");
    KAV_ASSERT(Node, "TKavQueryInspector.FindRowByNodeAndField: no node");
    KAV_ASSERT(Field, "TKavQueryInspector.FindRowByNodeAndField: no field");
    for (QTreeWidgetItemIterator it(m_inspector); *it; ++it) {
        IKavInspectorSearchRow *row = KAV_GetInspectorRow(*it);
        const IKavNodeFieldPtr nodeField = row->GetNodeField();
        // Matches the table node by pointer and the field by address; rows without a node field
        // are passed over.
        if (nodeField && nodeField->GetTableNode() == Node && nodeField->GetField() == Field)
            return row;
    }
    if (RaiseIfMissing)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne inspector-rad for node"));
    return nullptr;
}

void TKavQueryInspector::SetRowText(const IKavNodeFieldPtr &NodeField, const QString &Text)
{
    FindRowByNodeField(NodeField, true)->SetSearchText(Text);
}

QString TKavQueryInspector::GetRowText(const IKavNodeFieldPtr &NodeField)
{
    KAV_ASSERT(m_inspector, "TKavQueryInspector.GetRowText: no inspector");
    // The open editor is committed first, so the value being typed is the one read.
    m_inspector->PostEditor();
    return FindRowByNodeField(NodeField, true)->GetSearchText();
}

TKavSearchPage KavCreateSearchPage(QAction *Search, QAction *Clear, QAction *Stop,
                                   const QString &InspectorName)
{
    // The page holds a toolbar of Search, Clear, a separator and Stop above an inspector. The
    // inspector takes all the remaining height.
    TKavSearchPage page;
    page.Page = new QWidget();
    page.Page->setObjectName(QStringLiteral("tshSearch"));
    auto *layout = new QVBoxLayout(page.Page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(page.Page);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(Search);
    bar->addAction(Clear);
    bar->addSeparator();
    bar->addAction(Stop);
    page.StopButton = qobject_cast<QToolButton *>(bar->widgetForAction(Stop));
    page.StopButton->setObjectName(QStringLiteral("btnTerminateQuery"));
    layout->addWidget(bar);
    page.Inspector = new TKavInspector(page.Page);
    page.Inspector->setObjectName(InspectorName);
    layout->addWidget(page.Inspector, 1);
    return page;
}

} // namespace kav
