/*
 * Lets the user pick, edit and apply copy set-ups for one set-up type. The combo-box class lists
 * the type's set-ups by name and hands copying and pasting to a row-duplicator driver; its
 * EditSetups opens the editor dialog modally, then refills and reselects the list. The tree-list
 * class shows the type's tables and fields with a tick column and converts ticks to and from a
 * set-up object. The editor dialog runs on a cloned session: the grid's current row is parsed into
 * m_setup and shown as ticks, and saving writes the ticks back as XML and commits. The flags
 * m_updatingTree and m_movingGrid keep the signal handlers from reacting to the code's own
 * changes.
 */
#include "Lib/Skjemasystem/CopySetup/F_Kopieringsoppsett.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetModel.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kav {

namespace {

// The same question is asked when the dialog closes with changes and when the user moves to
// another row with unsaved ticks.
const QString kSaveQuestion = QStringLiteral("Lagre endringer foretatt på oppsettet?");

void showError(const QString &Text)
{
    ensureDialogPresenter();
    presentDialog(
        kavDialogRequest(TMsgDlgType::mtError, Text).withButtons({kavOkCaption()}, 0, -1));
}

// True only for a DatabaseError whose kind is ConnectionLost or NotConnected; any other exception,
// including other database errors, gives false, so guarded shows its text.
bool isConnectionError(const std::exception &Error)
{
    auto *db = dynamic_cast<const DatabaseError *>(&Error);
    return db &&
           (db->kind() == DbErrorKind::ConnectionLost || db->kind() == DbErrorKind::NotConnected);
}

} // namespace

// ===========================================================================
// The chooser

TKavKopieringsoppsett_Combobox::TKavKopieringsoppsett_Combobox(
    const QString &TypeName, QComboBox *ComboBox, IKavDBServicesPtr DBServices,
    std::shared_ptr<IKAVMetaData> MetaData)
    : m_dbServices(std::move(DBServices)),
      m_metaData(MetaData ? std::move(MetaData) : KavCurrentMetaData()), m_comboBox(ComboBox)
{
    KAV_ASSERT(m_dbServices, "TKavKopieringsoppsett_Combobox.Create: no database services");
    KAV_ASSERT(m_comboBox, "TKavKopieringsoppsett_Combobox.Create: no combo box");
    KAV_ASSERT(m_metaData, "TKavKopieringsoppsett_Combobox.Create: no metadata model");
    // The type id is looked up once; the driver and every later refill of the names use it.
    m_typeID = Kav_FinnKopieringsoppsettType(m_dbServices, TypeName, true);
    // The driver receives a plain pointer to the metadata model, while m_metaData holds the shared
    // ownership.
    m_driver = std::make_unique<TKavKopieringsoppsett_RowDuplicators>(m_typeID, m_metaData.get(),
                                                                      m_dbServices);
    // The list is filled in the constructor, so the combo box shows the set-ups as soon as the
    // object exists.
    fillComboBox();
}

IKavKopieringsoppsett_ComboboxPtr
TKavKopieringsoppsett_Combobox::Create(const QString &TypeName, QComboBox *ComboBox,
                                       IKavDBServicesPtr DBServices,
                                       std::shared_ptr<IKAVMetaData> MetaData)
{
    return std::make_shared<TKavKopieringsoppsett_Combobox>(
        TypeName, ComboBox, std::move(DBServices), std::move(MetaData));
}

void TKavKopieringsoppsett_Combobox::fillComboBox()
{
    KavStringsWithObjects items;
    Kav_FillKopieringsoppsettNames(m_dbServices, m_typeID, &items);
    // Blocks the combo box's signals while it is cleared and refilled, so listeners do not see
    // every intermediate index; they are unblocked when the blocker leaves scope.
    const QSignalBlocker blocker(m_comboBox);
    m_comboBox->clear();
    for (int i = 0; i < items.size(); ++i) {
        // The first item is "..blank..", which carries no set-up.
        m_comboBox->addItem(items[i].first, i == 0 ? QVariant() : QVariant(items[i].second));
    }
}

// Gives 0 with no combo box, with no current item, and for the blank first item, whose invalid
// QVariant converts to 0; otherwise the stored id.
int TKavKopieringsoppsett_Combobox::SelectedSetupID() const
{
    if (!m_comboBox || m_comboBox->currentIndex() < 0)
        return 0;
    return m_comboBox->currentData().toInt();
}

bool TKavKopieringsoppsett_Combobox::HasSelectedSetup() const
{
    return SelectedSetupID() > 0;
}

// Remembers the current item's data, opens the editor on that set-up, then refills the list and
// tries to select the same item again.
void TKavKopieringsoppsett_Combobox::EditSetups()
{
    KAV_ASSERT(m_comboBox, "TKavKopieringsoppsett_Combobox.EditSetups: the combo box is gone");
    const int index = m_comboBox->currentIndex();
    const QVariant previous = index >= 0 ? m_comboBox->itemData(index) : QVariant();
    // Only a positive id is passed on; the editor locates a row only when SetupID is above 0.
    Kav_ShowKopieringsoppsettEditor(m_typeID, m_metaData.get(), m_dbServices,
                                    previous.toInt() > 0 ? previous.toInt() : 0,
                                    m_comboBox->window());
    // The editor may have added, renamed or deleted set-ups, so the names are read again.
    fillComboBox();
    // No selection or the blank item gives the blank item again; data -1 gives no selection;
    // otherwise findData looks the id up, and a deleted set-up yields -1, leaving nothing
    // selected.
    if (index < 0 || !previous.isValid())
        m_comboBox->setCurrentIndex(0);
    else if (previous.toInt() == -1)
        m_comboBox->setCurrentIndex(-1);
    else
        m_comboBox->setCurrentIndex(m_comboBox->findData(previous));
    // The set-up's stored fields may have changed.
    m_driver->ForgetSetup();
}

int TKavKopieringsoppsett_Combobox::AddDataset(const QString &TableName, bool ReadAllRows,
                                               DataSet *DataSet, bool EditCurrentRecord)
{
    KAV_ASSERT(DataSet, "TKavKopieringsoppsett_Combobox.AddDataset: no dataset");
    return m_driver->AddItem(TableName, ReadAllRows, DataSet, EditCurrentRecord);
}

// Without a chosen set-up nothing is read; otherwise the driver reads that set-up's fields from
// the registered datasets.
void TKavKopieringsoppsett_Combobox::CopyFromDatasets()
{
    const int setupID = SelectedSetupID();
    if (setupID <= 0)
        return;
    m_driver->ReadFromDatasets(setupID);
}

// Writes whatever the driver holds, with no check of the current selection.
void TKavKopieringsoppsett_Combobox::PasteToDatasets()
{
    m_driver->WriteToDatasets();
}

// ===========================================================================
// The tree

namespace {

// Custom roles on column 0 hold each node's kind and its table and field pointers.
enum NodeRole { KindRole = Qt::UserRole + 1, TableRole, FieldRole };
enum NodeKind { TableNode = 1, FieldNode = 2 };

// Reads the pointer back from the integer stored by newNode; a null node, or a node without that
// role (value 0), gives nullptr.
template<class T>
T *pointerAt(const QTreeWidgetItem *Node, int Role)
{
    return Node ? reinterpret_cast<T *>(Node->data(0, Role).value<quintptr>()) : nullptr;
}

// The tree stores the metadata pointers as plain integers and does not own them. The tick lives in
// column 1 and starts unticked.
QTreeWidgetItem *newNode(const QString &Caption, NodeKind Kind, TKavMetaData_Table *Table,
                         TKavMetaData_Field *Field)
{
    auto *node = new QTreeWidgetItem(QStringList{Caption});
    node->setData(0, KindRole, int(Kind));
    node->setData(0, TableRole, QVariant::fromValue(reinterpret_cast<quintptr>(Table)));
    node->setData(0, FieldRole, QVariant::fromValue(reinterpret_cast<quintptr>(Field)));
    node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
    node->setCheckState(1, Qt::Unchecked);
    return node;
}

} // namespace

TKavKopieringsoppsett_TreeList::TKavKopieringsoppsett_TreeList(QTreeWidget *TreeList)
    : m_treeList(TreeList)
{
    KAV_ASSERT(m_treeList, "TKavKopieringsoppsett_TreeList.Create: no tree list");
}

bool TKavKopieringsoppsett_TreeList::IsTableNode(const QTreeWidgetItem *Node)
{
    return Node && Node->data(0, KindRole).toInt() == TableNode;
}

TKavMetaData_Table *TKavKopieringsoppsett_TreeList::TableOf(const QTreeWidgetItem *Node)
{
    return pointerAt<TKavMetaData_Table>(Node, TableRole);
}

TKavMetaData_Field *TKavKopieringsoppsett_TreeList::FieldOf(const QTreeWidgetItem *Node)
{
    return pointerAt<TKavMetaData_Field>(Node, FieldRole);
}

// Rebuilds the tree from the type. Flattened, every field is a top-level node and there are no
// table nodes; otherwise each table is a top-level node with its fields as children. Updates are
// off while building so the widget does not repaint per item.
void TKavKopieringsoppsett_TreeList::ShowType(const TKavKopieringsoppsettType &Type)
{
    m_treeList->setUpdatesEnabled(false);
    m_treeList->clear();
    m_flattened = Type.ShowFlattened();
    const QBrush tableBackground = m_treeList->palette().brush(QPalette::Button);
    for (int t = 0; t < Type.Tabeller().Count(); ++t) {
        const TKavKopieringsoppsett_Tabell *entry = Type.Tabeller().Get(t);
        QTreeWidgetItem *tableNode = nullptr;
        if (!m_flattened) {
            tableNode = newNode(entry->Table()->DisplayName(), TableNode, entry->Table(), nullptr);
            // Table rows stand out from the fields under them.
            tableNode->setBackground(0, tableBackground);
            tableNode->setBackground(1, tableBackground);
            m_treeList->addTopLevelItem(tableNode);
        }
        for (int f = 0; f < entry->Felter().Count(); ++f) {
            TKavMetaData_Field *field = entry->Felter().Get(f)->Field();
            QTreeWidgetItem *node =
                newNode(field->GetDisplayName(), FieldNode, entry->Table(), field);
            if (tableNode)
                tableNode->addChild(node);
            else
                m_treeList->addTopLevelItem(node);
        }
    }
    m_treeList->setUpdatesEnabled(true);
}

// Collects the field nodes in display order for both layouts: the children of table nodes, and
// top-level nodes that are not table nodes.
QList<QTreeWidgetItem *> TKavKopieringsoppsett_TreeList::fieldNodes() const
{
    QList<QTreeWidgetItem *> nodes;
    for (int i = 0; i < m_treeList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = m_treeList->topLevelItem(i);
        if (IsTableNode(top)) {
            for (int c = 0; c < top->childCount(); ++c)
                nodes << top->child(c);
        } else {
            nodes << top;
        }
    }
    return nodes;
}

// Linear search over the field nodes; the first match wins, and a field the type does not show
// gives nullptr.
QTreeWidgetItem *
TKavKopieringsoppsett_TreeList::FindFieldNode(const TKavMetaData_Field *Field) const
{
    for (QTreeWidgetItem *node : fieldNodes())
        if (FieldOf(node) == Field)
            return node;
    return nullptr;
}

// The tick column only ever holds ticked or unticked; a partial state is asserted against.
bool TKavKopieringsoppsett_TreeList::IsChecked(const QTreeWidgetItem *Node) const
{
    KAV_ASSERT(Node, "TKavKopieringsoppsett_TreeList.IsChecked: no node");
    const Qt::CheckState state = Node->checkState(1);
    KAV_ASSERT(state != Qt::PartiallyChecked,
               "TKavKopieringsoppsett_TreeList.IsChecked: neither ticked nor unticked");
    return state == Qt::Checked;
}

void TKavKopieringsoppsett_TreeList::SetChecked(QTreeWidgetItem *Node, bool Ticked)
{
    KAV_ASSERT(Node, "TKavKopieringsoppsett_TreeList.SetChecked: no node");
    Node->setCheckState(1, Ticked ? Qt::Checked : Qt::Unchecked);
}

// Ticks each field node whose table and field are both in the set-up and unticks all others;
// set-up fields that have no node in the tree are simply not shown.
void TKavKopieringsoppsett_TreeList::ShowSetup(const TKavKopieringsoppsett &Setup)
{
    m_treeList->setUpdatesEnabled(false);
    for (QTreeWidgetItem *node : fieldNodes()) {
        const TKavKopieringsoppsett_Tabell *entry = Setup.Tabeller().FindByTable(TableOf(node));
        SetChecked(node, entry && entry->Felter().Find(FieldOf(node)));
    }
    m_treeList->setUpdatesEnabled(true);
}

// Gathers the ticks into a temporary list first and only then replaces the set-up, keeping only
// tables with at least one ticked field. Example: table A with x ticked and y unticked, and table
// B with nothing ticked, give a set-up holding A with x only. Table nodes' own ticks are not read,
// only their children's.
void TKavKopieringsoppsett_TreeList::StoreIntoSetup(TKavKopieringsoppsett &Setup) const
{
    TKavKopieringsoppsett_Tabeller ticked(nullptr);
    for (int i = 0; i < m_treeList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = m_treeList->topLevelItem(i);
        if (IsTableNode(top)) {
            TKavKopieringsoppsett_Tabell *entry = ticked.Add(TableOf(top));
            for (int c = 0; c < top->childCount(); ++c)
                if (IsChecked(top->child(c)))
                    entry->Felter().Add(entry, FieldOf(top->child(c)));
        } else {
            // In the flattened layout a table's fields are separate top-level nodes, so an
            // existing entry for the table is looked up and reused instead of adding the table
            // twice.
            TKavKopieringsoppsett_Tabell *entry = ticked.FindByTable(TableOf(top));
            if (!entry)
                entry = ticked.Add(TableOf(top));
            if (IsChecked(top))
                entry->Felter().Add(entry, FieldOf(top));
        }
    }
    // The set-up is cleared only after every tick has been read, so an assertion while reading
    // leaves it unchanged.
    Setup.Clear();
    for (int i = 0; i < ticked.Count(); ++i) {
        const TKavKopieringsoppsett_Tabell *source = ticked.Get(i);
        if (source->Felter().Count() == 0)
            continue;
        TKavKopieringsoppsett_Tabell *target = Setup.Tabeller().Add(source->Table());
        for (int f = 0; f < source->Felter().Count(); ++f)
            target->Felter().Add(target, source->Felter().Get(f)->Field());
    }
}

// ===========================================================================
// The editor

TfrmKopiOppsett::TfrmKopiOppsett(QWidget *Owner, int TypeID, IKAVMetaData *MetaData,
                                 const IKavDBServicesPtr &DBServices, int SetupID)
    : QDialog(Owner), m_typeID(TypeID), m_metaData(MetaData)
{
    KAV_ASSERT(m_metaData, "TfrmKopiOppsett.Create: no metadata model");
    KAV_ASSERT(DBServices, "TfrmKopiOppsett.Create: no database services");
    // The type first: a type that does not load stops the window before it has anything to undo.
    m_type = std::make_unique<TKavKopieringsoppsettType>(m_metaData);
    m_type->LoadFromDatabase(m_typeID);
    // A session of its own: saving commits the set-up and nothing of the caller's.
    m_dbServices = DBServices->Clone();
    KAV_ASSERT(m_dbServices, "TfrmKopiOppsett.Create: the services could not be cloned");
    // The set-up object works on the cloned session, not on the caller's.
    m_setup = std::make_unique<TKavKopieringsoppsett>(m_metaData, m_dbServices);
    setObjectName(QStringLiteral("frmKopiOppsett"));
    setWindowTitle(QStringLiteral("Kopieringsoppsett"));
    buildForm();
    // Comes after buildForm, once the dialog's dataset exists.
    m_dbServices->AssignConnectionToAll(this);
    // Fills the tree and opens the dataset, positioned on SetupID when it is positive.
    setUpOnce(SetupID);
}

TfrmKopiOppsett::~TfrmKopiOppsett()
{
    // The dataset and its view go before the session they run on. Work not
    // saved is rolled back here, never committed by the session's logoff.
    if (m_grid)
        m_grid->setModel(nullptr);
    // The model reads from the dataset, so it is deleted before the dataset, after the grid has
    // let go of it.
    delete m_model;
    try {
        m_dataSet->close();
        m_dbServices->Rollback();
    } catch (...) {
        // Nothing to report from a window that is going away; the session goes with it.
    }
    // The dataset is a child of the dialog, but it is deleted here explicitly so it goes before
    // the QObject child clean-up.
    delete m_dataSet;
}

// Creates the dataset of the type's set-up rows, the grid with its navigator buttons, the memo,
// the tick tree and the action buttons, and wires their signals.
void TfrmKopiOppsett::buildForm()
{
    m_dataSet = new DataSet(this);
    m_dataSet->setObjectName(QStringLiteral("dsetKopiOppsett"));
    // The :type_id variable is set in setUpOnce before the dataset is opened.
    m_dataSet->setSql(
        QStringLiteral("select t1.* from kopi_oppsett__oppsett t1 where type_id = :type_id "
                       "order by t1.kopi_oppsett_id"));
    m_dataSet->setSequenceField(QStringLiteral("KOPI_OPPSETT_ID"),
                                QStringLiteral("kav_metadata.kopi_oppsett__oppsett_seq"));
    // Each new row gets the dialog's type id, so it matches the query's filter.
    m_dataSet->setOnNewRecord(
        [this](DataSet &ds) { ds.fieldByName(QStringLiteral("TYPE_ID"))->setValue(m_typeID); });

    auto *layout = new QVBoxLayout(this);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter, 1);

    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTableView(left);
    m_grid->setObjectName(QStringLiteral("dxDBGrid1"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_model = new DataSetModel(m_dataSet, this);
    m_grid->setModel(m_model);
    leftLayout->addWidget(m_grid, 2);

    auto *navigator = new QWidget(left);
    navigator->setObjectName(QStringLiteral("DBNavigator1"));
    auto *navLayout = new QHBoxLayout(navigator);
    navLayout->setContentsMargins(0, 0, 0, 0);
    // Every navigator action runs through guarded, so its errors end up in an error dialog instead
    // of escaping the slot.
    auto navButton = [&](const char *name, const QString &text, const QString &tip,
                         std::function<void()> action) {
        auto *button = new QToolButton(navigator);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        button->setToolTip(tip);
        connect(button, &QToolButton::clicked, this, [this, action] { guarded(action); });
        navLayout->addWidget(button);
    };
    navButton("btnNy", QStringLiteral("Ny"), QStringLiteral("Nytt oppsett"),
              [this] { m_dataSet->append(); });
    navButton("btnSlett", QStringLiteral("Slett"), QStringLiteral("Slett oppsettet"), [this] {
        if (!m_dataSet->isEmpty() && KavConfirm(QStringLiteral("Slette oppsettet?")))
            m_dataSet->remove();
    });
    navButton("btnLagreRad", QStringLiteral("Lagre rad"),
              QStringLiteral("Lagre navn og beskrivelse"), [this] { m_dataSet->post(); });
    navButton("btnAvbrytRad", QStringLiteral("Angre"), QStringLiteral("Angre endringer i raden"),
              [this] { m_dataSet->cancel(); });
    navLayout->addStretch(1);
    leftLayout->addWidget(navigator);

    m_memo = new QPlainTextEdit(left);
    m_memo->setObjectName(QStringLiteral("DBMemo1"));
    // The memo shows and edits the raw KOPI_OPPSETT_INNHOLD text of the current row.
    new MemoBinding(m_dataSet, QStringLiteral("KOPI_OPPSETT_INNHOLD"), m_memo);
    leftLayout->addWidget(m_memo, 1);

    m_tree = new QTreeWidget(splitter);
    m_tree->setObjectName(QStringLiteral("dxTreeList"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels(QStringList{QStringLiteral("Felt"), QStringLiteral("Inkludér")});
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setStretchLastSection(false);
    m_treeBinding = std::make_unique<TKavKopieringsoppsett_TreeList>(m_tree);

    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("Lagre oppsett"), this);
    save->setObjectName(QStringLiteral("btnLagreOppsett"));
    auto *show = new QPushButton(QStringLiteral("Vis oppsett i tre"), this);
    show->setObjectName(QStringLiteral("btnLesOppsettTilTre"));
    auto *use = new QPushButton(QStringLiteral("Bruk oppsett"), this);
    use->setObjectName(QStringLiteral("BitBtn1"));
    use->setToolTip(QStringLiteral(
        "Lagrer ikke gjeldende oppsett til databasen, men husker innstillingene/endringene "
        "inntil applikasjonen lukkes"));
    buttons->addWidget(save);
    buttons->addWidget(show);
    buttons->addStretch(1);
    buttons->addWidget(use);
    layout->addLayout(buttons);
    resize(760, 480);

    connect(save, &QPushButton::clicked, this, [this] { guarded([this] { SaveSetup(); }); });
    connect(show, &QPushButton::clicked, this, [this] { guarded([this] { ShowCurrentSetup(); }); });
    connect(use, &QPushButton::clicked, this, [this] { guarded([this] { UseSetup(); }); });
    // itemChanged fires for programmatic tick changes too; onItemChanged ignores them while
    // m_updatingTree is set.
    connect(m_tree, &QTreeWidget::itemChanged, this, &TfrmKopiOppsett::onItemChanged);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfrmKopiOppsett::onGridRowChanged);
    // When the dataset moves, the grid follows with m_movingGrid set so onGridRowChanged does not
    // treat it as a user move; the tree is then read again from the new row, which also clears
    // m_modified.
    connect(m_dataSet, &DataSet::currentRowChanged, this, [this](int Row) {
        if (Row >= 0 && Row < m_model->rowCount()) {
            m_movingGrid = true;
            m_grid->selectionModel()->setCurrentIndex(m_model->index(Row, 0),
                                                      QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
            m_movingGrid = false;
        }
        guarded([this] { ShowCurrentSetup(); });
    });
}

// Runs its body only once. The type's nodes are built before the dataset opens, so any
// ShowCurrentSetup triggered by the dataset finds field nodes to tick.
void TfrmKopiOppsett::setUpOnce(int SetupID)
{
    if (m_setUpDone)
        return;
    m_setUpDone = true;
    m_updatingTree = true;
    m_treeBinding->ShowType(*m_type);
    m_tree->expandAll();
    m_updatingTree = false;
    m_dataSet->setVariable(QStringLiteral("type_id"), m_typeID);
    m_dataSet->open();
    const QStringList shown{QStringLiteral("KOPI_OPPSETT_ID"), QStringLiteral("NAVN"),
                            QStringLiteral("BESKRIVELSE")};
    const QStringList labels{QStringLiteral("ID"), QStringLiteral("Navn"),
                             QStringLiteral("Beskrivelse")};
    // Only the id, name and description columns stay visible, matched without regard to case and
    // given Norwegian labels.
    for (int i = 0; i < m_dataSet->fieldCount(); ++i) {
        DataSetField *field = m_dataSet->field(i);
        const int at = shown.indexOf(field->name().toUpper());
        field->setVisible(at >= 0);
        if (at >= 0)
            field->setDisplayLabel(labels[at]);
    }
    m_dataSet->fieldByName(QStringLiteral("KOPI_OPPSETT_ID"))->setReadOnly(true);
    if (SetupID > 0)
        m_dataSet->locate(QStringLiteral("KOPI_OPPSETT_ID"), QVariantList{SetupID});
    // Puts the grid's selection on the dataset's current row without triggering a row change.
    if (m_dataSet->currentRow() >= 0) {
        m_movingGrid = true;
        m_grid->selectionModel()->setCurrentIndex(m_model->index(m_dataSet->currentRow(), 0),
                                                  QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
        m_movingGrid = false;
    }
    // The tree is filled explicitly at the end, whatever the dataset's signals did before.
    guarded([this] { ShowCurrentSetup(); });
}

// Discards tick edits by marking the tree unmodified and redrawing it from the current row. A
// closed or empty dataset shows an empty set-up; a row whose content cannot be read shows an empty
// set-up and the error is rethrown. m_updatingTree is reset on every path.
void TfrmKopiOppsett::ShowCurrentSetup()
{
    m_modified = false;
    m_updatingTree = true;
    try {
        if (!m_dataSet->isActive() || m_dataSet->isEmpty()) {
            m_setup->Clear();
        } else {
            try {
                m_setup->LesFraDataset(*m_dataSet);
            } catch (...) {
                // The tree shows an empty set-up rather than the previous one.
                m_setup->Clear();
                m_treeBinding->ShowSetup(*m_setup);
                throw;
            }
        }
        m_treeBinding->ShowSetup(*m_setup);
    } catch (...) {
        m_updatingTree = false;
        throw;
    }
    m_updatingTree = false;
}

void TfrmKopiOppsett::SaveSetup()
{
    // Nothing of work lost with the connection can be saved, and a commit
    // must not look as if it had.
    if (dropLostWork())
        KavAbortOperation();
    // The error text says there is no set-up to save and asks the user to make a new one first.
    if (!m_dataSet->isActive() || m_dataSet->isEmpty())
        throw EKavError(
            QStringLiteral("Det finnes ikke noe oppsett å lagre. Lag et nytt oppsett først."));
    m_treeBinding->StoreIntoSetup(*m_setup);
    // post needs edit or insert state; a row in Browse is put into edit, a row already in insert
    // or edit stays as it is.
    if (m_dataSet->state() == DataSetState::Browse)
        m_dataSet->edit();
    m_dataSet->fieldByName(QStringLiteral("KOPI_OPPSETT_INNHOLD"))->setValue(m_setup->GetXML());
    const int setupID = m_dataSet->fieldValue(QStringLiteral("KOPI_OPPSETT_ID")).toInt();
    m_dataSet->post();
    // Commits only the cloned session of this dialog.
    m_dbServices->Commit();
    m_modified = false;
    // What was in use without being saved is now the stored set-up.
    KavKopieringsoppsett_ForgetUnsaved(m_dbServices, setupID);
}

// Applies the ticked fields for the rest of the application run without writing anything: the
// set-up gets the row's id, name and description, is remembered as unsaved, and the dialog is
// closed through reject.
void TfrmKopiOppsett::UseSetup()
{
    if (!m_dataSet->isActive() || m_dataSet->isEmpty())
        throw EKavError(
            QStringLiteral("Det finnes ikke noe oppsett å bruke. Lag et nytt oppsett først."));
    m_treeBinding->StoreIntoSetup(*m_setup);
    m_setup->SetSetupID(m_dataSet->fieldValue(QStringLiteral("KOPI_OPPSETT_ID")).toInt());
    m_setup->SetName(m_dataSet->fieldValue(QStringLiteral("NAVN")).toString());
    m_setup->SetDescription(m_dataSet->fieldValue(QStringLiteral("BESKRIVELSE")).toString());
    KavKopieringsoppsett_RememberUnsaved(*m_setup);
    m_modified = false;
    // reject goes through done, which can still ask about unposted row edits, since only
    // m_modified has been cleared here.
    reject();
}

// True for unsaved ticks or for pending edits that the session reports for this dialog.
bool TfrmKopiOppsett::hasChanges() const
{
    return m_modified || m_dbServices->HasPendingChanges(const_cast<TfrmKopiOppsett *>(this), true);
}

// Every close goes through here. Lost work is dropped without a question; otherwise, with changes,
// the user chooses: cancel keeps the window, yes saves and stays open if saving fails, no cancels
// pending edits and rolls back, staying open if that fails.
void TfrmKopiOppsett::done(int Result)
{
    // Work that went with a lost connection is not asked about: nothing of
    // it can be saved.
    if (dropLostWork(true)) {
        m_modified = false;
        QDialog::done(Result);
        return;
    }
    if (hasChanges()) {
        bool save = false;
        try {
            save = KavConfirm(kSaveQuestion);
        } catch (const EKavAbort &) {
            return; // Cancel keeps the window open.
        }
        if (save) {
            if (!guarded([this] { SaveSetup(); }))
                return;
        } else if (!guarded([this] {
                       m_dbServices->CancelPendingEdits(this);
                       m_dbServices->Rollback();
                       m_modified = false;
                   })) {
            return;
        }
    }
    QDialog::done(Result);
}

// Reacts only to user ticks in column 1. A field tick marks the set-up modified. A table tick asks
// whether to tick or untick all its fields; yes applies it to the children, no changes only the
// table's own tick, which StoreIntoSetup does not read, and cancel puts the tick back.
void TfrmKopiOppsett::onItemChanged(QTreeWidgetItem *Item, int Column)
{
    if (m_updatingTree || Column != 1 || !Item)
        return;
    if (!TKavKopieringsoppsett_TreeList::IsTableNode(Item)) {
        m_modified = true;
        return;
    }
    const bool ticked = m_treeBinding->IsChecked(Item);
    // Set before the question so the SetChecked calls below do not re-enter this handler.
    m_updatingTree = true;
    try {
        const bool all = KavConfirm(
            ticked ? QStringLiteral("Ønsker du å markere alle felter for denne tabellen?")
                   : QStringLiteral("Ønsker du å fjerne markeringen på alle felter for denne "
                                    "tabellen?"));
        if (all) {
            m_modified = true;
            for (int c = 0; c < Item->childCount(); ++c)
                m_treeBinding->SetChecked(Item->child(c), ticked);
        }
    } catch (const EKavAbort &) {
        // Cancel: the tick goes back as it was.
        m_treeBinding->SetChecked(Item, !ticked);
    }
    m_updatingTree = false;
}

// Runs when the user moves the grid. With unsaved ticks the user is asked first; cancel or a
// failed save puts the grid back. Answering no moves on, and the ticks are then replaced by the
// new row's. A failing move also puts the grid back.
void TfrmKopiOppsett::onGridRowChanged(const QModelIndex &Current, const QModelIndex &)
{
    if (m_movingGrid || !Current.isValid() || Current.row() == m_dataSet->currentRow())
        return;
    const int row = Current.row();
    // Restores the grid's selection to the dataset's row with m_movingGrid set, so this handler
    // does not run again for it.
    auto stayOnCurrentRow = [this] {
        if (m_dataSet->currentRow() < 0)
            return;
        m_movingGrid = true;
        m_grid->selectionModel()->setCurrentIndex(m_model->index(m_dataSet->currentRow(), 0),
                                                  QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
        m_movingGrid = false;
    };
    // Ticks not saved would be lost with the row they belong to.
    if (m_modified) {
        bool save = false;
        try {
            save = KavConfirm(kSaveQuestion);
        } catch (const EKavAbort &) {
            stayOnCurrentRow();
            return;
        }
        if (save && !guarded([this] { SaveSetup(); })) {
            stayOnCurrentRow();
            return;
        }
    }
    if (!guarded([this, row] { m_dataSet->moveTo(row); }))
        stayOnCurrentRow();
}

// Runs Action through KavGuarded. A connection error is not shown when dropLostWork handles the
// lost work; any other error, or a connection error it does not handle, is shown in an error
// dialog.
bool TfrmKopiOppsett::guarded(const std::function<void()> &Action)
{
    return KavGuarded(Action, [this](const std::exception &e) {
        if (isConnectionError(e) && dropLostWork())
            return;
        showError(KavErrorText(e));
    });
}

bool TfrmKopiOppsett::dropLostWork(bool Closing)
{
    // When closing, the handling leaves the data as it is; otherwise it reads the set-ups again.
    return KavDropLostWork(*this, Closing ? KavAfterLoss::Leave : KavAfterLoss::ReadAgain);
}

PgSession *TfrmKopiOppsett::LostWorkSession()
{
    // Before buildForm has created the dataset there is no session to report.
    if (!m_dataSet)
        return nullptr;
    ensureDialogPresenter();
    return m_dataSet->session();
}

void TfrmKopiOppsett::DropLostEdits()
{
    m_dbServices->CancelPendingEdits(this);
}

// Reads the stored rows again and redraws the tree, discarding the ticks.
void TfrmKopiOppsett::ReadAgainAfterLoss()
{
    // The session logs on again for the read.
    m_dataSet->refresh();
    ShowCurrentSetup();
}

QString TfrmKopiOppsett::ReadAgainWords() const
{
    return QStringLiteral("Oppsettene leses inn på nytt slik de er lagret; gjør endringene igjen.");
}

// Runs the editor modally; the dialog is destroyed on return, and its destructor rolls back
// anything not saved.
void Kav_ShowKopieringsoppsettEditor(int TypeID, IKAVMetaData *MetaData,
                                     const IKavDBServicesPtr &DBServices, int SetupID,
                                     QWidget *Parent)
{
    TfrmKopiOppsett form(Parent, TypeID, MetaData, DBServices, SetupID);
    form.exec();
}

} // namespace kav
