/*
 * Edits the stored search-tree layouts of one table. A grid and navigator show the layout rows, a
 * source tree shows the table's full search tree, a design tree is built by dragging rows from the
 * source or within itself, and a text view shows the current row's XML. ShowEditor creates the
 * window and calls ShowLayoutsForTable, which builds the source tree before opening the dataset on
 * a cloned session. Each change of current row reloads the design from that row's XML, and
 * WriteAsXML puts the design back into the row. The two inspector subclasses hand their drag
 * events to the editor's RowOfDrag, CanDrop, DropRow and DropOnPanel. m_designUnread is set when a
 * row's XML cannot be read and blocks writing until a load succeeds or a top-level group or source
 * row is added.
 */
#include "Lib/Skjemasystem/SearchLayouts/F_SearchTreeLayoutEditor.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/DataSet/DataSetBinding.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace kav {

namespace {

// Field names of the layout table: the XML content, the key filled from a sequence, and the type
// that ties each layout to one table.
const QString kContentField = QStringLiteral("SOEKE_OPPSETT_INNHOLD");
const QString kKeyField = QStringLiteral("SOEKE_OPPSETT_ID");
const QString kTypeField = QStringLiteral("TYPE_ID");
const QString kNoNode = QStringLiteral("No node currently selected");
const QString kSubGroupOnGroupsOnly =
    QStringLiteral("En undergruppe kan bare legges til under en gruppe. Velg en gruppe i det "
                   "designede søketreet og prøv igjen.");
const QString kNoRowToWrite =
    QStringLiteral("Det finnes ikke noe søkeoppsett å skrive til. Lag et nytt søkeoppsett først.");
const QString kUnreadDesign =
    QStringLiteral("Søkeoppsettet i denne raden kunne ikke leses, og designet er tomt. Last inn "
                   "et oppsett («Hent fra XML») eller lag et nytt før det skrives til raden.");
const QString kDeleteQuestion = QStringLiteral("Slette søkeoppsettet?");
const QString kUnsavedQuestion =
    QStringLiteral("Søkeoppsettet er endret, men ikke lagret. Vil du lagre endringene?");

// Shows Text in an error dialog with a single OK button; used by Guarded and by the navigator's
// error handler.
void showError(const QString &Text)
{
    ensureDialogPresenter();
    presentDialog(
        kavDialogRequest(TMsgDlgType::mtError, Text).withButtons({kavOkCaption()}, 0, -1));
}

// The rows of Row's subtree that are expanded, Row among them.
QList<QTreeWidgetItem *> expandedRowsOf(QTreeWidgetItem *Row)
{
    // Recursive and in pre-order: Row's own state first, then each child's subtree in turn. An
    // expanded group A with an expanded child B and a collapsed child C gives [A, B].
    QList<QTreeWidgetItem *> out;
    if (Row->isExpanded())
        out.append(Row);
    for (int i = 0; i < Row->childCount(); ++i)
        out.append(expandedRowsOf(Row->child(i)));
    return out;
}

// Walks from Row up through its parents; true when Ancestor is Row itself or any row above it.
bool isAncestorOrSelf(const QTreeWidgetItem *Ancestor, const QTreeWidgetItem *Row)
{
    for (const QTreeWidgetItem *p = Row; p; p = p->parent())
        if (p == Ancestor)
            return true;
    return false;
}

// True only for a non-null Row that currently sits in Inspector's tree; a row taken out of its
// tree has no tree widget and fails.
bool inspectorHolds(const TKavInspector *Inspector, const QTreeWidgetItem *Row)
{
    return Inspector && Row && Row->treeWidget() == Inspector;
}

} // namespace

// ---------------------------------------------------------------- design inspector

TKavLayoutDesignInspector::TKavLayoutDesignInspector(TfrmSearchTreeLayoutEditor *Editor,
                                                     QWidget *Parent)
    : TKavInspector(Parent), m_editor(Editor)
{}

// Accepts any drag whose data names a live row of either inspector; where it may land is checked
// on each move.
void TKavLayoutDesignInspector::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_editor->RowOfDrag(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Rechecked on every move against the row under the cursor; itemAt gives null over empty space,
// which CanDrop treats as the top level.
void TKavLayoutDesignInspector::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeWidgetItem *row = m_editor->RowOfDrag(event->mimeData());
    if (row && m_editor->CanDrop(row, itemAt(event->position().toPoint()))) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The drop runs inside Guarded, so an exception from copying or placing becomes an error dialog.
// The event is then ignored, because dropped is still false.
void TKavLayoutDesignInspector::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *row = m_editor->RowOfDrag(event->mimeData());
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    bool dropped = false;
    TfrmSearchTreeLayoutEditor::Guarded(
        [&] { dropped = row && m_editor->DropRow(row, target) != nullptr; });
    if (dropped) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------- drop panel

TKavLayoutDropPanel::TKavLayoutDropPanel(TfrmSearchTreeLayoutEditor *Editor, QWidget *Parent)
    : QLabel(QStringLiteral("Dropp her for å legge til rad/felt på toppnivå"), Parent),
      m_editor(Editor)
{
    // The panel is a label that takes drops itself; it has no viewport to forward them to.
    setObjectName(QStringLiteral("pnlDropTopLevel"));
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    setMinimumHeight(32);
    setAcceptDrops(true);
}

void TKavLayoutDropPanel::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering uses the same test as moving, so the cursor shows the right state from the first
    // moment.
    dragMoveEvent(event);
}

void TKavLayoutDropPanel::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeWidgetItem *row = m_editor->RowOfDrag(event->mimeData());
    // Only rows dragged from the source tree are taken here; design rows dragged onto the panel
    // are refused.
    if (row && row->treeWidget() == m_editor->SourceInspector()) {
        // The source's drags offer a move only; the source keeps its row.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TKavLayoutDropPanel::dropEvent(QDropEvent *event)
{
    // DropOnPanel appends a copy of the source row at the end of the design's top level.
    QTreeWidgetItem *row = m_editor->RowOfDrag(event->mimeData());
    bool dropped = false;
    TfrmSearchTreeLayoutEditor::Guarded(
        [&] { dropped = row && m_editor->DropOnPanel(row) != nullptr; });
    if (dropped) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---------------------------------------------------------------- the window

TfrmSearchTreeLayoutEditor::TfrmSearchTreeLayoutEditor(QWidget *Parent)
    : QWidget(Parent), m_trace(&DebugWindow())
{
    setObjectName(QStringLiteral("frmSearchTreeLayoutEditor"));
    setWindowTitle(QStringLiteral("Søketrelayout"));
    // buildForm creates m_source and m_design, so it must run before the bindings below are tied
    // to them.
    buildForm();
    resize(993, 603);
    // The source binding later fills m_source with the full tree; the design binding shows and
    // stores the design layouts.
    m_sourceBinding = std::make_shared<TKavQueryInspector>(nullptr);
    m_sourceBinding->SetInspector(m_source);
    m_designBinding = std::make_shared<TKavQueryInspector>(nullptr);
    m_designBinding->SetInspector(m_design);
}

TfrmSearchTreeLayoutEditor::~TfrmSearchTreeLayoutEditor()
{
    // The views go before the dataset, the dataset before its session. What
    // was not posted is rolled back, never committed by the session's logoff.
    m_navigator->setDataSet(nullptr);
    m_grid->setDataSet(nullptr);
    // The dataset exists only once ShowLayoutsForTable has reached openLayouts. Close and rollback
    // errors are swallowed.
    if (m_dataSet) {
        try {
            m_dataSet->close();
            if (m_dbServices)
                m_dbServices->Rollback();
        } catch (...) {
            // Nothing to report from a window that is going away.
        }
        // Deleted here, within this body, rather than left to the parent's cleanup of its
        // children, which runs only after it.
        delete m_dataSet;
    }
    // The rows hold node fields of the tree; they go before it.
    m_source->clear();
    m_design->clear();
}

void TfrmSearchTreeLayoutEditor::buildForm()
{
    // From top to bottom: navigator, grid, the SQL buttons, and a splitter holding the source, the
    // middle column and the memo.
    auto *layout = new QVBoxLayout(this);

    // Top: the layouts.
    m_navigator = new DataSetNavigator(this);
    m_navigator->setObjectName(QStringLiteral("DBNavigator1"));
    m_navigator->setErrorHandler([](const QString &Text) { showError(Text); });
    // A deleted layout is gone for good (the delete is committed at once).
    m_navigator->setConfirmDelete([] {
        // An abort from the confirmation counts as a no, so the delete is not made.
        try {
            return KavConfirm(kDeleteQuestion);
        } catch (const EKavAbort &) {
            return false;
        }
    });
    layout->addWidget(m_navigator);

    m_grid = new KavGrid(this);
    m_grid->setObjectName(QStringLiteral("dxDBGrid1"));
    // Columns are added inside one begin/end update. The helper makes each column editable; the
    // key column is then made read-only again, because its value comes from the sequence.
    m_grid->beginUpdate();
    auto addColumn = [this](KavGridColumnKind Kind, const QString &Field, const QString &Caption,
                            int Width) {
        KavGridColumn *column = m_grid->addColumn(Kind);
        column->setFieldName(Field);
        column->setCaption(Caption);
        column->setWidth(Width);
        // Name and description are typed into the grid.
        column->setReadOnly(false);
        return column;
    };
    addColumn(KavGridColumnKind::Text, kKeyField, QStringLiteral("ID"), 83)->setReadOnly(true);
    addColumn(KavGridColumnKind::Text, QStringLiteral("NAVN"), QStringLiteral("Navn"), 279);
    addColumn(KavGridColumnKind::Memo, QStringLiteral("BESKRIVELSE"), QStringLiteral("Beskrivelse"),
              591);
    m_grid->endUpdate();
    m_grid->setEditable(true);
    // The grid's height is capped, so the splitter, with stretch 1, takes the remaining height.
    m_grid->setMaximumHeight(180);
    layout->addWidget(m_grid);

    auto *sqlButtons = new QHBoxLayout;
    m_btnFullSQL = new QPushButton(QStringLiteral("Fullt søketre: Vis SQL i debugwindow"), this);
    m_btnFullSQL->setObjectName(QStringLiteral("btnFullSQL"));
    m_btnDesignSQL =
        new QPushButton(QStringLiteral("Designet søketre: Vis SQL i debugwindow"), this);
    m_btnDesignSQL->setObjectName(QStringLiteral("btnDesignSQL"));
    // The trace buttons are built and connected but hidden; nothing here shows them.
    m_btnFullSQL->hide();
    m_btnDesignSQL->hide();
    sqlButtons->addWidget(m_btnFullSQL);
    sqlButtons->addWidget(m_btnDesignSQL);
    sqlButtons->addStretch(1);
    layout->addLayout(sqlButtons);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter, 1);

    // Left: the full tree.
    m_source = new TKavInspector(splitter);
    m_source->setObjectName(QStringLiteral("dxSourceInspector"));
    // Rows are dragged out of it; nothing is dropped into it.
    m_source->setAcceptDrops(false);
    // Item views take drops through their viewport, so both the widget and its viewport must
    // refuse them.
    m_source->viewport()->setAcceptDrops(false);

    // Middle: the buttons, the drop panel and the design.
    auto *middle = new QWidget(splitter);
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    auto *buttons = new QGridLayout;
    // Each button runs its Work inside Guarded, so an exception becomes an error dialog. An empty
    // Hint leaves the button without a tooltip.
    auto button = [&](const char *Name, const QString &Text, const QString &Hint, int Row,
                      int Column, std::function<void()> Work) {
        auto *b = new QPushButton(Text, middle);
        b->setObjectName(QString::fromLatin1(Name));
        if (!Hint.isEmpty())
            b->setToolTip(Hint);
        connect(b, &QPushButton::clicked, this, [Work] { Guarded(Work); });
        buttons->addWidget(b, Row, Column);
        return b;
    };
    button("btnLoadFromXML", QStringLiteral("Hent fra XML"),
           QStringLiteral("Viser søkeoppsettet i XML-teksten i designet"), 0, 0,
           [this] { LoadFromXML(); });
    button("btnWriteAsXML", QStringLiteral("Skriv som XML"),
           QStringLiteral("Skriver designet som XML inn i gjeldende rad"), 0, 1,
           [this] { WriteAsXML(); });
    button("btnNewTopLevelGroup", QStringLiteral("Ny toppnivå-gruppe"), QString(), 1, 0,
           [this] { AddTopLevelGroup(); });
    button("btnNewSubGroup", QStringLiteral("Ny undergruppe"),
           QStringLiteral("Legger til en ny undergruppe til gjeldende node"), 1, 1,
           [this] { AddSubGroup(); });
    button("btnRenameNode", QStringLiteral("Endre navn på node"),
           QStringLiteral("Endre navn på gjeldende node"), 2, 0, [this] { RenameNode(); });
    middleLayout->addLayout(buttons);
    // The panel and the design are given the editor, so their drag handlers can ask it what to do.
    m_dropPanel = new TKavLayoutDropPanel(this, middle);
    middleLayout->addWidget(m_dropPanel);
    m_design = new TKavLayoutDesignInspector(this, middle);
    m_design->setObjectName(QStringLiteral("dxDestInspector"));
    middleLayout->addWidget(m_design, 1);

    // Right: the layout XML of the current row.
    m_memo = new QPlainTextEdit(splitter);
    m_memo->setObjectName(QStringLiteral("DBMemo1"));
    // Without wrapping, the XML lines are shown as written.
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);

    connect(m_btnFullSQL, &QPushButton::clicked, this,
            [this] { Guarded([this] { TraceFullTreeSQL(); }); });
    connect(m_btnDesignSQL, &QPushButton::clicked, this,
            [this] { Guarded([this] { TraceDesignSQL(); }); });
}

void TfrmSearchTreeLayoutEditor::ShowLayoutsForTable(const std::shared_ptr<IKAVMetaData> &MetaData,
                                                     TKavMetaData_Table *Table)
{
    // Preconditions. The window can be set up only once, because a second call finds m_dataSet
    // already set.
    KAV_ASSERT(MetaData, "TfrmSearchTreeLayoutEditor.ShowLayoutsForTable: no metadata");
    KAV_ASSERT(MetaData->GetDBServices(),
               "TfrmSearchTreeLayoutEditor.ShowLayoutsForTable: no database services");
    KAV_ASSERT(Table, "TfrmSearchTreeLayoutEditor.ShowLayoutsForTable: no table");
    KAV_ASSERT(m_sourceBinding && m_designBinding,
               "TfrmSearchTreeLayoutEditor.ShowLayoutsForTable: no inspector bindings");
    KAV_ASSERT(!m_dataSet, "TfrmSearchTreeLayoutEditor.ShowLayoutsForTable: set up once");
    m_metaData = MetaData;
    m_table = Table;

    // The full tree: the table's root grown five levels over the foreign keys.
    m_queryBuilder = KavCreateQueryBuilder(m_metaData, Table);
    m_rootNode = m_queryBuilder->GetRootNode();
    KAV_ASSERT(m_rootNode, "TfrmSearchTreeLayoutEditor.ShowLayoutsForTable: no root node");
    // The source shows the default layout of the root node.
    m_sourceBinding->ShowSearchTreeLayout(KavCreateSearchTreeLayoutWithDefaultLayout(m_rootNode));

    // The dataset opens last, so the root node exists before the first onCurrentRowChanged loads a
    // design against it.
    openLayouts();
}

void TfrmSearchTreeLayoutEditor::openLayouts()
{
    // A session of its own that commits each post: a posted layout is stored
    // and unlocked at once, and nothing pending on the caller's session is
    // committed with it.
    m_dbServices = m_metaData->GetDBServices()->Clone();
    KAV_ASSERT(m_dbServices,
               "TfrmSearchTreeLayoutEditor.openLayouts: the services were not cloned");
    // tableID both filters the rows and is written into the type field of every new row, so a new
    // row shows under the same filter.
    const int tableID = m_table->TableID();
    m_dataSet = new DataSet(this);
    m_dataSet->setObjectName(QStringLiteral("dsetLayouts"));
    m_dataSet->setSql(QStringLiteral("SELECT SKJEMA__SOEKE_OPPSETT.* FROM SKJEMA__SOEKE_OPPSETT "
                                     "WHERE TYPE_ID = :type_id ORDER BY SOEKE_OPPSETT_ID"));
    m_dataSet->setVariable(QStringLiteral("type_id"), tableID);
    // On insert, the key is taken from the sequence.
    m_dataSet->setSequenceField(kKeyField, QStringLiteral("skjema__soeke_oppsett_seq"));
    m_dataSet->setCommitOnPost(true);
    // Locked (and checked) as it is posted, so that a row whose edit is
    // cancelled is not left locked on the editor's session.
    m_dataSet->setLockingMode(LockingMode::Delayed);
    m_dataSet->setOnNewRecord(
        [tableID](DataSet &Data) { Data.fieldByName(kTypeField)->setValue(tableID); });
    m_dbServices->AssignConnectionTo(m_dataSet);

    // A new row that is cancelled leaves the dataset while the grid's current
    // index moves off it; a grid that followed that move would take the
    // dataset to the next row and so post (and commit) the very row being
    // dropped. The grid hears nothing of that move; it follows the dataset's
    // current row once the row has gone. Connected before the grid, so that
    // this runs first.
    connect(m_dataSet, &DataSet::rowsAboutToBeRemoved, this, [this] {
        // Signals are blocked only while a row is being inserted; the handler below unblocks them
        // after any removal.
        if (m_dataSet->state() == DataSetState::Insert && m_grid->view()->selectionModel())
            m_grid->view()->selectionModel()->blockSignals(true);
    });
    connect(m_dataSet, &DataSet::rowsRemoved, this, [this] {
        if (m_grid->view()->selectionModel())
            m_grid->view()->selectionModel()->blockSignals(false);
    });

    // The memo shows the content field of the current row.
    new MemoBinding(m_dataSet, kContentField, m_memo);
    // After the memo's binding: the memo shows the row before the design follows it.
    connect(m_dataSet, &DataSet::currentRowChanged, this,
            [this] { Guarded([this] { onCurrentRowChanged(); }); });

    m_dataSet->open();
    KAV_ASSERT(m_dataSet->findField(kKeyField),
               "TfrmSearchTreeLayoutEditor.openLayouts: no sequence field");
    // Read-only, so a typed value cannot replace the key taken from the sequence.
    m_dataSet->fieldByName(kKeyField)->setReadOnly(true);
    // The views are attached only after the dataset is open and its key field has been checked.
    m_grid->setDataSet(m_dataSet);
    m_navigator->setDataSet(m_dataSet);
    // Loads the design for whatever row is current after opening. It runs inside Guarded, so an
    // unreadable layout shows as an error instead of failing the setup.
    Guarded([this] { onCurrentRowChanged(); });
}

TfrmSearchTreeLayoutEditor *
TfrmSearchTreeLayoutEditor::ShowEditor(const std::shared_ptr<IKAVMetaData> &MetaData,
                                       TKavMetaData_Table *Table)
{
    // If setup throws, the window is deleted and the exception passed on. Otherwise it deletes
    // itself on close, inside an MDI subwindow when there is an MDI host, and as a top-level
    // window when there is none.
    auto *window = new TfrmSearchTreeLayoutEditor;
    try {
        window->ShowLayoutsForTable(MetaData, Table);
    } catch (...) {
        delete window;
        throw;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (QMdiArea *area = KavMDIHost()) {
        QMdiSubWindow *sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->show();
    } else {
        window->setWindowFlag(Qt::Window);
        window->show();
    }
    return window;
}

bool TfrmSearchTreeLayoutEditor::Guarded(const std::function<void()> &Work)
{
    // Returns KavGuarded's result; CloseQuery passes it on as whether the close may go ahead.
    return KavGuarded(Work, [](const std::exception &e) { showError(KavErrorText(e)); });
}

// --- the design and the current row ------------------------------------------

IKavSearchTreeLayoutPtr TfrmSearchTreeLayoutEditor::newLayout() const
{
    KAV_ASSERT(m_metaData && m_rootNode, "TfrmSearchTreeLayoutEditor: not set up for a table");
    // Every layout, whether loaded or stored, is rooted at the one root node of the source tree.
    IKavSearchTreeLayoutPtr layout = KavCreateSearchTreeLayout(m_metaData);
    layout->SetRootNode(m_rootNode);
    return layout;
}

void TfrmSearchTreeLayoutEditor::onCurrentRowChanged()
{
    // Skipped while WriteAsXML sets the content field, so the design being written is not reloaded
    // from that same field.
    if (m_writing || !m_dataSet)
        return;
    QString xml;
    // With no current row, or a closed dataset, the empty text is loaded.
    if (m_dataSet->isActive() && m_dataSet->currentRow() >= 0)
        xml = m_dataSet->fieldByName(kContentField)->value().toString();
    try {
        loadDesign(xml);
    } catch (...) {
        // The design of the row left must not stay on show as this row's:
        // written back, it would replace this row's layout by another's.
        m_designBinding->ShowSearchTreeLayout(newLayout());
        // Marks the blank design as unread, so WriteAsXML refuses to store it over the row.
        m_designUnread = true;
        throw;
    }
}

void TfrmSearchTreeLayoutEditor::loadDesign(const QString &XML)
{
    // Read whole first: a text that cannot be read leaves the design as it was.
    IKavSearchTreeLayoutPtr layout = newLayout();
    layout->LoadFromXML(m_rootNode, XML);
    m_designBinding->ShowSearchTreeLayout(layout);
    // The whole design is shown expanded; a successful load clears the unread mark.
    m_design->ExpandAllRows();
    m_designUnread = false;
}

void TfrmSearchTreeLayoutEditor::LoadFromXML()
{
    // Reads the memo's text, which may hold edits that are not yet in the field.
    loadDesign(m_memo->toPlainText());
}

void TfrmSearchTreeLayoutEditor::WriteAsXML()
{
    // Refuses when the dataset is missing or closed, or when it is browsing with no current row.
    // Insert and edit states pass.
    if (!m_dataSet || !m_dataSet->isActive() ||
        (m_dataSet->state() == DataSetState::Browse && m_dataSet->currentRow() < 0))
        throw EKavError(kNoRowToWrite);
    if (m_designUnread)
        throw EKavError(kUnreadDesign);
    m_writing = true;
    try {
        IKavSearchTreeLayoutPtr layout = newLayout();
        m_designBinding->StoreSearchTreeLayout(layout);
        // A browsed row is put into edit. The value is not posted here; it is stored when the row
        // is posted, and commit-on-post then commits it.
        if (m_dataSet->state() == DataSetState::Browse)
            m_dataSet->edit();
        m_dataSet->fieldByName(kContentField)->setValue(layout->SaveToXML());
    } catch (...) {
        // m_writing is cleared on the failing path as well, so later row changes still reload the
        // design.
        m_writing = false;
        throw;
    }
    m_writing = false;
}

// --- groups ------------------------------------------------------------------

QTreeWidgetItem *TfrmSearchTreeLayoutEditor::focusedDesignRow() const
{
    // Can be null when no design row is current.
    return m_design->currentItem();
}

void TfrmSearchTreeLayoutEditor::AddTopLevelGroup()
{
    // Proposes a default name; cancelling the query leaves the design unchanged.
    QString name = QStringLiteral("name1");
    if (!KavInputQuery(QStringLiteral("gruppe-navn"), QStringLiteral("navn"), name))
        return;
    auto *row = new TKAV_dxInspectorTextRow;
    row->SetCaption(name);
    // A category row is a group.
    row->SetIsCategory(true);
    m_design->addTopLevelItem(row);
    // A design built by hand counts as read, so it can be written even after a failed load.
    m_designUnread = false;
}

void TfrmSearchTreeLayoutEditor::AddSubGroup()
{
    QTreeWidgetItem *focused = focusedDesignRow();
    if (!focused)
        throw EKavError(kNoNode);
    // Rows under a field row would never reach the stored layout.
    if (!KAV_InspectorRowIsCategory(focused))
        throw EKavError(kSubGroupOnGroupsOnly);
    QString name = QStringLiteral("name1");
    if (!KavInputQuery(QStringLiteral("gruppe-navn"), QStringLiteral("navn"), name))
        return;
    auto *row = new TKAV_dxInspectorTextRow;
    row->SetCaption(name);
    row->SetIsCategory(true);
    focused->addChild(row);
    // Expanded so that the new group can be seen at once.
    focused->setExpanded(true);
}

void TfrmSearchTreeLayoutEditor::RenameNode()
{
    QTreeWidgetItem *focused = focusedDesignRow();
    if (!focused)
        throw EKavError(kNoNode);
    // The current caption is offered as the starting value.
    QString name = focused->text(TKavInspector::CaptionColumn);
    if (!KavInputQuery(QStringLiteral("Nytt navn"), QStringLiteral("Nytt navn"), name))
        return;
    focused->setText(TKavInspector::CaptionColumn, name);
}

// --- dropping ----------------------------------------------------------------

bool TfrmSearchTreeLayoutEditor::isDesignRow(const QTreeWidgetItem *Row) const
{
    return inspectorHolds(m_design, Row);
}

bool TfrmSearchTreeLayoutEditor::isSourceRow(const QTreeWidgetItem *Row) const
{
    return inspectorHolds(m_source, Row);
}

QTreeWidgetItem *TfrmSearchTreeLayoutEditor::RowOfDrag(const QMimeData *Data) const
{
    if (!Data || !Data->hasFormat(TKavInspector::RowMimeType()))
        return nullptr;
    // The payload is two numbers joined by a colon: the inspector's address, then the row's. A
    // part that is not a number reads as 0, which matches neither inspector.
    const QList<QByteArray> parts = Data->data(TKavInspector::RowMimeType()).split(':');
    if (parts.size() != 2)
        return nullptr;
    const quintptr inspectorAddress = parts.at(0).toULongLong();
    TKavInspector *inspector = nullptr;
    // m_design is compared through its TKavInspector base; a drag from any other widget or window
    // yields null.
    if (inspectorAddress == quintptr(m_source))
        inspector = m_source;
    else if (inspectorAddress == quintptr(static_cast<TKavInspector *>(m_design)))
        inspector = m_design;
    if (!inspector)
        return nullptr;
    // Compared as an address only: a row that has gone meanwhile is not found.
    const quintptr wanted = parts.at(1).toULongLong();
    // Every row of the chosen inspector is walked to find the one with that address.
    for (QTreeWidgetItemIterator it(inspector); *it; ++it)
        if (quintptr(*it) == wanted)
            return *it;
    return nullptr;
}

bool TfrmSearchTreeLayoutEditor::CanDrop(QTreeWidgetItem *Row, QTreeWidgetItem *Target) const
{
    // A target must be a design row, or null for the top level.
    if (Target && !isDesignRow(Target))
        return false;
    if (isSourceRow(Row))
        return true;
    // Within the design: never onto the row itself or into its own subtree.
    return isDesignRow(Row) && !(Target && isAncestorOrSelf(Row, Target));
}

void TfrmSearchTreeLayoutEditor::placeRow(QTreeWidgetItem *Row, QTreeWidgetItem *Target)
{
    // Null target: appended at the top level. Group target: made a child. Field target: inserted
    // just after it among its siblings.
    if (!Target) {
        m_design->addTopLevelItem(Row);
    } else if (KAV_InspectorRowIsCategory(Target)) {
        // An open group takes it first, a closed one last.
        if (Target->isExpanded())
            Target->insertChild(0, Row);
        else
            Target->addChild(Row);
    } else if (QTreeWidgetItem *parent = Target->parent()) {
        // A target at index 2 among its siblings puts Row at index 3.
        parent->insertChild(parent->indexOfChild(Target) + 1, Row);
    } else {
        m_design->insertTopLevelItem(m_design->indexOfTopLevelItem(Target) + 1, Row);
    }
}

QTreeWidgetItem *TfrmSearchTreeLayoutEditor::copyRow(QTreeWidgetItem *Row) const
{
    auto *source = dynamic_cast<TKavInspectorRow *>(Row);
    KAV_ASSERT(source, "TfrmSearchTreeLayoutEditor.CopyRow: the dragged row is no inspector row");
    TKavInspectorRow *copy = nullptr;
    // The copy has the same pick class as the source row, or is a plain text row. LookupPick is
    // tested first.
    if (dynamic_cast<TKAV_dxInspectorTextPickRow_LookupPick *>(Row))
        copy = new TKAV_dxInspectorTextPickRow_LookupPick;
    else if (dynamic_cast<TKAV_dxInspectorTextPickRow_SimplePick *>(Row))
        copy = new TKAV_dxInspectorTextPickRow_SimplePick;
    else
        copy = new TKAV_dxInspectorTextRow;
    copy->SetCaption(source->Caption());
    copy->SetIsCategory(source->IsCategory());
    copy->SetCharCase(source->CharCase());
    copy->SetHint(source->Hint());
    const IKavInspectorSearchRow *searchRow = KAV_FindInspectorRow(Row);
    const IKavNodeFieldPtr nodeField = searchRow ? searchRow->GetNodeField() : nullptr;
    if (nodeField) {
        IKavInspectorSearchRow *target = KAV_GetInspectorRow(copy);
        KAV_ASSERT(!target->GetNodeField(),
                   "TfrmSearchTreeLayoutEditor.CopyRow: the new row has a node field already");
        // The copy gets its own node field over the same table node and field, rather than sharing
        // the source row's object.
        target->SetNodeField(
            std::make_shared<TKavNodeField>(nodeField->GetTableNode(), nodeField->GetField()));
    }
    return copy;
}

QTreeWidgetItem *TfrmSearchTreeLayoutEditor::DropRow(QTreeWidgetItem *Row, QTreeWidgetItem *Target)
{
    if (!CanDrop(Row, Target))
        return nullptr;
    // Any in-place edit in the design is posted before the tree changes.
    m_design->PostEditor();
    // A source row is copied, and the source keeps its own row.
    if (isSourceRow(Row)) {
        QTreeWidgetItem *copy = copyRow(Row);
        placeRow(copy, Target);
        m_designUnread = false;
        return copy;
    }
    // A design row moves with everything under it, opened as it was.
    const QList<QTreeWidgetItem *> expanded = expandedRowsOf(Row);
    // Taken out before placing, so placeRow's index is computed without it. With the row at index
    // 1 and the target at index 3 under the same parent, the target becomes index 2, and the row
    // goes back in at 3.
    if (QTreeWidgetItem *parent = Row->parent())
        parent->takeChild(parent->indexOfChild(Row));
    else
        m_design->takeTopLevelItem(m_design->indexOfTopLevelItem(Row));
    placeRow(Row, Target);
    // Expansion is restored from the list taken before the row left the tree.
    for (QTreeWidgetItem *item : expanded)
        item->setExpanded(true);
    return Row;
}

QTreeWidgetItem *TfrmSearchTreeLayoutEditor::DropOnPanel(QTreeWidgetItem *Row)
{
    // Only source rows can be dropped on the panel; the copy is appended at the end of the top
    // level.
    if (!isSourceRow(Row))
        return nullptr;
    QTreeWidgetItem *copy = copyRow(Row);
    m_design->addTopLevelItem(copy);
    m_designUnread = false;
    return copy;
}

// --- the SQL of the trees -------------------------------------------------------

void TfrmSearchTreeLayoutEditor::traceSQL(TKavInspector *Inspector)
{
    KAV_ASSERT(m_queryBuilder, "TfrmSearchTreeLayoutEditor: not set up for a table");
    // A temporary binding stores the constraints of Inspector's tree into the editor's single
    // query builder. The SQL is then printed only when there is a debug window.
    auto binding = std::make_shared<TKavQueryInspector>(nullptr);
    binding->SetInspector(Inspector);
    binding->StoreConstraints(m_queryBuilder);
    if (m_trace)
        m_trace->Print(m_queryBuilder->GetSQL());
}

void TfrmSearchTreeLayoutEditor::TraceFullTreeSQL()
{
    traceSQL(m_source);
}

void TfrmSearchTreeLayoutEditor::TraceDesignSQL()
{
    traceSQL(m_design);
}

// --- closing -----------------------------------------------------------------

bool TfrmSearchTreeLayoutEditor::CloseQuery()
{
    // A layout row being edited is not lost without a word.
    if (m_dataSet && m_dataSet->isActive() &&
        (m_dataSet->state() == DataSetState::Edit || m_dataSet->state() == DataSetState::Insert)) {
        // Yes posts the row and no cancels it. An abort from the dialog keeps the window open.
        bool keep = false;
        try {
            keep = KavConfirm(kUnsavedQuestion);
        } catch (const EKavAbort &) {
            return false;
        }
        // When the post fails, the error is shown and Guarded's result decides whether the window
        // closes.
        return Guarded([this, keep] {
            if (keep)
                m_dataSet->post();
            else
                m_dataSet->cancel();
        });
    }
    // Nothing is being edited, so the window may close.
    return true;
}

void TfrmSearchTreeLayoutEditor::closeEvent(QCloseEvent *event)
{
    // Closed is emitted only when the close is accepted.
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    emit Closed();
}

} // namespace kav
