/*
 * Shows one reference table in a window that works either as a document window for browsing and
 * editing (BrowseTable) or as a modal picker that returns the keys of the chosen rows
 * (SelectObjects). A single DataSet is shared by the grid, the navigator, the search thread and a
 * pending-edits adapter. A search builds SQL from the inspector's constraints, runs it on a worker
 * that takes the session, and reattaches the views in searchDone. Posts stay in the services'
 * transaction until Save commits or Rollback drops them. Steps that find the connection lost go
 * through dropLostWork, which records why in m_afterLoss and may read the rows again later from
 * the event loop. A normalisation tab merges the selected rows into one destination row.
 */
#include "Lib/Skjemasystem/RefTable/F_ReferanseTabellRedigering.h"

#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Skjemasystem/Grid/D_L1ExpressGridExport.h"
#include "Lib/Skjemasystem/Grid/KAV_MetaData_ExpressGrid.h"
#include "Lib/Skjemasystem/Grid/L1ExpressGrid.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAV_SearchTreeLayout.h"
#include "Lib/Skjemasystem/RefTable/KAV_ObjectSelector.h"
#include "Lib/Skjemasystem/Search/KavSearchWindows.h"
#include "Lib/Skjemasystem/Search/Kav_StandardBrowseImplementation.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "Lib/Skjemasystem/Tree/KAV_TreeviewDragObjects.h"
#include "Platform/DataSet/DataSetModel.h"
#include "Platform/DataSet/DataSetNavigator.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/SqlStatement.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kav {

namespace {

const QString kClassName = QStringLiteral("TfrmReferanseTabellRedigering");

// An abort is quiet: the step was stopped on purpose, so no error dialog is shown.
void showError(const std::exception &Error)
{
    if (dynamic_cast<const EKavAbort *>(&Error))
        return;
    KavShowError(Error);
}

bool isConnectionError(const std::exception &Error)
{
    // Only these two kinds of DatabaseError count; any other exception type gives false.
    auto *db = dynamic_cast<const DatabaseError *>(&Error);
    return db &&
           (db->kind() == DbErrorKind::ConnectionLost || db->kind() == DbErrorKind::NotConnected);
}

bool isEditing(const DataSet &Data)
{
    // An inactive dataset never counts as editing, whatever its state says.
    return Data.isActive() &&
           (Data.state() == DataSetState::Edit || Data.state() == DataSetState::Insert);
}

// The parts of a name as SQL writes it ("schema.name", parts possibly in
// double quotes), split at the dots outside quotes.
QStringList nameParts(const QString &Written)
{
    // Example: `s."a.b".t` gives `s`, `"a.b"` and `t`; the quotes stay in the parts. An empty text
    // gives one empty part.
    QStringList parts;
    QString current;
    bool inQuotes = false;
    for (const QChar c : Written) {
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        if (c == QLatin1Char('.') && !inQuotes) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

// A name from the metadata as SQL must write it: each part folded as the
// server folds an unquoted name, then quoted, so that nothing in a stored name
// can change what a statement does (a part that is no name is refused).
QString quotedQualifiedName(const QString &Written)
{
    // Each part is trimmed before it is folded and quoted, and the parts are joined with dots
    // again, so a two-part name becomes two quoted identifiers.
    QStringList quoted;
    for (const QString &part : nameParts(Written.trimmed()))
        quoted << quoteIdentifier(normaliseIdentifier(part.trimmed()));
    return quoted.join(QLatin1Char('.'));
}

// The dataset's IKavPendingEdits, as a child of the window, so that the
// pending-edit walks of the services (which look among the window's
// children) see the dataset the window shares with its searches.
class TKavPendingEditsOfDataSet : public QObject, public IKavPendingEdits
{
public:
    // Every member forwards to the shared dataset. The shared_ptr keeps the dataset alive as long
    // as this object, which the destructor deletes before dropping its own reference.
    TKavPendingEditsOfDataSet(QObject *Parent, std::shared_ptr<DataSet> Data)
        : QObject(Parent), m_data(std::move(Data))
    {}
    PgSession *GetSession() const override { return m_data->GetSession(); }
    void SetSession(PgSession *Session) override { m_data->SetSession(Session); }
    KavDataSetState State() const override { return m_data->State(); }
    bool Modified() const override { return m_data->Modified(); }
    bool CachedUpdates() const override { return m_data->CachedUpdates(); }
    bool UpdatesPending() const override { return m_data->UpdatesPending(); }
    QList<IKavPendingEdits *> DetailDataSets() const override { return m_data->DetailDataSets(); }
    void Cancel() override { m_data->Cancel(); }
    void Post() override { m_data->Post(); }
    void ApplyUpdates() override { m_data->ApplyUpdates(); }

private:
    std::shared_ptr<DataSet> m_data;
};

// Each element becomes one line of the instructions memo, and the empty strings become blank
// lines.
const QStringList kInstructions = {QStringLiteral("1. Velg hvilken rad det skal slås "),
                                   QStringLiteral("sammen til (destinasjonen), ved å "),
                                   QStringLiteral("markere raden."),
                                   QString(),
                                   QStringLiteral("2. Trykk  'Bruk markert som "),
                                   QStringLiteral("destinasjon'."),
                                   QString(),
                                   QStringLiteral("3. Marker radene du vil overføre til "),
                                   QStringLiteral("destinasjonen."),
                                   QString(),
                                   QStringLiteral("4. Trykk 'Slå sammen markerte til "),
                                   QStringLiteral("destinasjon'.")};

} // namespace

// ===========================================================================
// Making the form

TfrmReferanseTabellRedigering::TfrmReferanseTabellRedigering(QWidget *Parent) : QDialog(Parent)
{
    setWindowFlags(Qt::Window);
    setWindowTitle(QStringLiteral("Referansetabell"));
    resize(824, 528);
    // The dataset starts read-only; SetAllowEdit lifts that. Since posts do not commit, posted
    // rows stay in the transaction until Save commits or Rollback drops them.
    m_dataSet = std::make_shared<DataSet>();
    m_dataSet->setReadOnly(true);
    m_dataSet->setFetchOnDemand(true);
    m_dataSet->setRefreshAfterPost(true);
    m_dataSet->setCommitOnPost(false);
    // Required comes from the metadata (ApplyRequiredFlags).
    m_dataSet->setRequiredFromDictionary(false);
    // The handler is read when the row is made, so one set after construction (BrowseTable sets
    // it) still applies.
    m_dataSet->setOnNewRecord([this](DataSet &Data) {
        if (m_newRecordHandler)
            m_newRecordHandler(Data);
    });
    m_pendingEdits = new TKavPendingEditsOfDataSet(this, m_dataSet);
    // Actions first: buildForm looks them up by name. The signals and UpdateActions come after
    // both, as UpdateActions uses the actions and m_btnAllowEdit.
    buildActions();
    buildForm();

    const auto update = [this] { UpdateActions(); };
    connect(m_dataSet.get(), &DataSet::stateChanged, this, update);
    connect(m_dataSet.get(), &DataSet::rowChanged, this, update);
    connect(m_dataSet.get(), &DataSet::rowsInserted, this, update);
    connect(m_dataSet.get(), &DataSet::rowsRemoved, this, update);
    connect(m_dataSet.get(), &DataSet::sessionReturned, this, update);
    // The actions are looked at again while the window is idle, as the
    // session's transaction may change from elsewhere (a viewer, a merge).
    auto *timer = new QTimer(this);
    // Every 500 ms the actions are checked again, so Save and Rollback follow a transaction that
    // changed outside this window.
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, this, update);
    timer->start();
    UpdateActions();
}

// The pending-edits adapter is deleted while the dataset it forwards to is still held, and the
// services go last.
TfrmReferanseTabellRedigering::~TfrmReferanseTabellRedigering()
{
    // The grid's model and the navigator go before the dataset they show.
    m_grid->setDataSet(nullptr);
    m_navigator->setDataSet(nullptr);
    m_disabler.reset();
    // A search still running keeps the dataset and the services alive itself.
    if (m_thread && m_thread->IsRunning())
        m_thread->Stop();
    m_thread.reset();
    m_inspector.reset();
    m_queryBuilder.reset();
    delete m_pendingEdits;
    m_pendingEdits = nullptr;
    m_dataSet.reset();
    m_dbServices.reset();
}

QAction *TfrmReferanseTabellRedigering::action(const QString &ObjectName) const
{
    // A linear search of all QAction children by object name; callers use the result directly, so
    // a name must match one made in buildActions.
    for (QAction *a : findChildren<QAction *>())
        if (a->objectName() == ObjectName)
            return a;
    return nullptr;
}

void TfrmReferanseTabellRedigering::buildActions()
{
    // Each action runs through guarded, so its errors become dialogs or lost-work handling and the
    // actions are updated afterwards. Adding the action to the window makes its shortcut work
    // while focus is anywhere inside the window.
    auto make = [this](const QString &Name, const QString &Caption, std::function<void()> Work) {
        auto *a = new QAction(Caption, this);
        a->setObjectName(Name);
        connect(a, &QAction::triggered, this, [this, Work] { guarded(Work); });
        addAction(a);
        return a;
    };
    QAction *search = make(QStringLiteral("acExecuteSearch"), QStringLiteral("Utfør søk"),
                           [this] { ExecuteSearch(); });
    search->setShortcut(Qt::Key_F5);
    search->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    make(QStringLiteral("acClearSearchValues"), QStringLiteral("Blank søk"),
         [this] { ClearSearchValues(); });
    QAction *stop = make(QStringLiteral("acTerminateQuery"), QStringLiteral("Stopp"),
                         [this] { TerminateQuery(); });
    // Stop is enabled only while a search runs (startSearch and searchDone).
    stop->setEnabled(false);
    make(QStringLiteral("acAdjustColumnsWidth"), QStringLiteral("Tilpass kolonnebredder"),
         [this] { AdjustColumnsWidth(); });
    make(QStringLiteral("acSaveAllAsHTML"), QStringLiteral("Lagre alle som HTML"),
         [this] { saveGrid(false, true); });
    make(QStringLiteral("acSaveSelectedAsHTML"), QStringLiteral("Lagre markerte som HTML"),
         [this] { saveGrid(false, false); });
    make(QStringLiteral("acSaveAllAsXLS"), QStringLiteral("Lagre alle som Excel regneark"),
         [this] { saveGrid(true, true); });
    make(QStringLiteral("acSaveSelectedAsXLS"), QStringLiteral("Lagre markerte som Excel regneark"),
         [this] { saveGrid(true, false); });
    QAction *save = make(QStringLiteral("acSave"), QStringLiteral("Lagre"), [this] { Save(); });
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    make(QStringLiteral("acRollback"), QStringLiteral("Angre"), [this] { Rollback(); });
    QAction *newRow =
        make(QStringLiteral("acNewRecord"), QStringLiteral("Ny rad"), [this] { NewRecord(); });
    newRow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    newRow->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    make(QStringLiteral("acCount"), QStringLiteral("Antall i tabell"), [this] { CountRows(); });
}

void TfrmReferanseTabellRedigering::buildForm()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The menus: merged into the main window's menu bar in the MDI host,
    // shown in a bar of their own otherwise.
    m_mnuSearch = KavSearchMenu(this, [this](const QString &name) { return action(name); });
    m_mnuExport = KavActionMenu(QStringLiteral("Eksportere resultat"), this,
                                {action(QStringLiteral("acSaveAllAsHTML")),
                                 action(QStringLiteral("acSaveSelectedAsHTML")), nullptr,
                                 action(QStringLiteral("acSaveAllAsXLS")),
                                 action(QStringLiteral("acSaveSelectedAsXLS"))});
    m_menuBar = new QMenuBar(this);
    m_menuBar->addMenu(m_mnuSearch);
    m_menuBar->addMenu(m_mnuExport);
    outer->setMenuBar(m_menuBar);

    // The top panel: the navigator, "Lagre", "Angre", group mode, editing, count.
    auto *top = new QToolBar(this);
    top->setObjectName(QStringLiteral("pnlTop"));
    m_navigator = new DataSetNavigator(top);
    m_navigator->setObjectName(QStringLiteral("navigator"));
    m_navigator->setConfirmDelete([] { return L1Confirm(QStringLiteral("Slette raden?")); });
    m_navigator->setErrorHandler([this](const QString &Message) {
        // A post, delete or refresh that met a connection lost under posted
        // rows says so once, in the window's words.
        PgSession *session = m_dataSet->session();
        // The message is shown only when dropLostWork did not take over; when it did, it has
        // already told the user the rows will be read again.
        if (!(session && session->connectionLost() && dropLostWork(AfterLoss::ReadAgain)))
            presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
        UpdateActions();
    });
    top->addWidget(m_navigator);
    top->addSeparator();
    top->addAction(action(QStringLiteral("acSave")));
    top->addAction(action(QStringLiteral("acRollback")));
    top->addSeparator();
    m_btnGroupMode = new QToolButton(top);
    m_btnGroupMode->setObjectName(QStringLiteral("btnGroupMode"));
    m_btnGroupMode->setCheckable(true);
    m_btnGroupMode->setText(QStringLiteral("Sortering/gruppering"));
    // clicked is used rather than toggled, so SetGroupMode's setChecked does not run this again;
    // only a click by the user changes load-all and the group panel.
    connect(m_btnGroupMode, &QToolButton::clicked, this, [this](bool On) {
        guarded([this, On] {
            // Only load-all and the group panel follow the button; grouping
            // made earlier stays.
            m_grid->setLoadAllRecords(On);
            m_grid->setGroupPanelVisible(On);
            DebugWindow().Print(QStringLiteral("Grid1.KeyField: ") + KeyFieldName());
        });
    });
    top->addWidget(m_btnGroupMode);
    m_btnAllowEdit = new QToolButton(top);
    m_btnAllowEdit->setObjectName(QStringLiteral("btnAllowEdit"));
    m_btnAllowEdit->setCheckable(true);
    m_btnAllowEdit->setText(QStringLiteral("Tillat redigering"));
    // toggled also fires when SetAllowEdit calls setChecked, which is how SetAllowEdit comes back
    // with the button already matching.
    connect(m_btnAllowEdit, &QToolButton::toggled, this,
            [this](bool On) { guarded([this, On] { SetAllowEdit(On); }); });
    top->addWidget(m_btnAllowEdit);
    top->addAction(action(QStringLiteral("acCount")));
    outer->addWidget(top);

    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("Header1"));
    m_header->setStyleSheet(QStringLiteral(
        "QLabel { color: white; font-weight: bold; padding: 4px 6px; background: "
        "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0000ff, stop:1 #c8c8ff); }"));
    outer->addWidget(m_header);

    auto *body = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(body, 1);

    // Left: "Søke" and "Normalisering".
    m_leftPages = new QTabWidget(body);
    m_leftPages->setObjectName(QStringLiteral("pnlLeftHeader"));
    m_leftPages->setMinimumWidth(150);
    const TKavSearchPage search = KavCreateSearchPage(
        action(QStringLiteral("acExecuteSearch")), action(QStringLiteral("acClearSearchValues")),
        action(QStringLiteral("acTerminateQuery")), QStringLiteral("searchInspector"));
    m_btnStop = search.StopButton;
    m_inspectorControl = search.Inspector;
    m_leftPages->addTab(search.Page, QStringLiteral("Søke"));

    m_tshNormalisering = new QWidget();
    m_tshNormalisering->setObjectName(QStringLiteral("tshNormalisering"));
    auto *norm = new QVBoxLayout(m_tshNormalisering);
    auto *btnDestination =
        new QPushButton(QStringLiteral("Bruk markert som destinasjon"), m_tshNormalisering);
    btnDestination->setObjectName(QStringLiteral("btnDestinasjon"));
    connect(btnDestination, &QPushButton::clicked, this,
            [this] { guarded([this] { UseCurrentAsDestination(); }); });
    norm->addWidget(btnDestination);
    norm->addWidget(new QLabel(QStringLiteral("Destinasjon"), m_tshNormalisering));
    m_edtDestination = new QLineEdit(m_tshNormalisering);
    m_edtDestination->setObjectName(QStringLiteral("edtDestinasjon"));
    m_edtDestination->setReadOnly(true);
    norm->addWidget(m_edtDestination);
    auto *btnMerge =
        new QPushButton(QStringLiteral("Slå sammen markerte til destinasjon"), m_tshNormalisering);
    btnMerge->setObjectName(QStringLiteral("btnSlaaSammen"));
    connect(btnMerge, &QPushButton::clicked, this,
            [this] { guarded([this] { MergeSelectedIntoDestination(); }); });
    norm->addWidget(btnMerge);
    auto *memo = new QPlainTextEdit(m_tshNormalisering);
    memo->setObjectName(QStringLiteral("memoInstruksjoner"));
    memo->setReadOnly(true);
    memo->setPlainText(kInstructions.join(QLatin1Char('\n')));
    norm->addWidget(memo, 1);
    m_leftPages->addTab(m_tshNormalisering, QStringLiteral("Normalisering"));
    // Tab 1 is the normalisation page; InternVisDegMed shows it only for tables marked normalised.
    m_leftPages->setTabVisible(1, false);

    // Right: the grid.
    m_grid = new KavGrid(body);
    m_grid->setObjectName(QStringLiteral("grid1"));
    m_grid->setMultiSelect(true);
    m_grid->setGroupPanelHint(
        QStringLiteral("Dra en eller flere kolonneoverskrifter hit for å gruppere"));
    // The grid starts read-only; SetAllowEdit turns editing on together with the dataset.
    m_grid->setEditable(false);
    connect(m_grid, &KavGrid::rowDoubleClicked, this,
            [this](int) { guarded([this] { gridDoubleClicked(); }); });
    connect(m_grid, &KavGrid::errorOccurred, this, [this](const QString &Message) {
        // Said once the grid's own work has returned to the event loop.
        QPointer<TfrmReferanseTabellRedigering> self(this);
        // The QPointer keeps the deferred call from touching a window deleted before the event
        // loop runs it.
        QTimer::singleShot(0, this, [self, Message] {
            if (!self)
                return;
            PgSession *session = self->m_dataSet->session();
            if (!(session && session->connectionLost() && self->dropLostWork(AfterLoss::ReadAgain)))
                presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
            self->UpdateActions();
        });
    });
    // Return in a cell's editor writes the cell and posts the row, as the
    // navigator's post does (the transaction still waits for "Lagre"). The
    // view asks this once the cell is written; Tab, Escape and leaving the
    // cell do not. A refusal is said as the grid's other errors are, with
    // the row left in edit and what was typed kept.
    connect(m_grid->view()->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget *, QAbstractItemDelegate::EndEditHint Hint) {
                // Only Return (SubmitModelCache) posts the row. A failed post goes through
                // errorOccurred, so it takes the same deferred path as the grid's other errors.
                if (Hint != QAbstractItemDelegate::SubmitModelCache || !isEditing(*m_dataSet))
                    return;
                try {
                    m_dataSet->post();
                } catch (const std::exception &e) {
                    emit m_grid->errorOccurred(KavErrorText(e));
                }
            });
    // No drag starts when the table has no one-field key or the grid has no dataset, as during a
    // search. A table missing from the metadata makes MustGetTable throw.
    m_grid->onStartDrag = [this](const std::vector<int> &) -> QMimeData * {
        TKavMetaData_Table *table = MustGetTable();
        const QString key = KeyFieldName();
        if (key.isEmpty() || !m_grid->dataSet())
            return nullptr;
        auto *drag = TKavDragControlObject::Create<TKavTableObjectsDragObject>(m_grid, table);
        L1ExpressGrid_AddIDsOfSelectedRecords(m_grid, key, *drag->GetObjectIDs());
        return new TKavDragObjectMimeData(drag);
    };
    body->addWidget(m_leftPages);
    body->addWidget(m_grid);
    body->setStretchFactor(0, 0);
    body->setStretchFactor(1, 1);
    body->setSizes({250, 570});

    // Bottom: OK and "Avbryt", in select mode only.
    m_pnlButtons = new QWidget(this);
    m_pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto *buttons = new QHBoxLayout(m_pnlButtons);
    buttons->addStretch(1);
    m_btnOK = new QPushButton(QStringLiteral("OK"), m_pnlButtons);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_btnOK);
    m_btnCancel = new QPushButton(QStringLiteral("Avbryt"), m_pnlButtons);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_btnCancel);
    outer->addWidget(m_pnlButtons);
    // Hidden in browse mode; SelectObjects shows it.
    m_pnlButtons->hide();
}

// ===========================================================================
// Opening

TfrmReferanseTabellRedigering *
TfrmReferanseTabellRedigering::BrowseTable(TKAV_MetaController *MetaController,
                                           const IKavBrowseTableArgumentsPtr &Arguments)
{
    L1TraceBlock trace(QStringLiteral("TfrmReferanseTabellRedigering.BrowseTable"));
    // The wait object lasts until the function returns, covering the whole setup.
    const TKavWait wait = TKavWaitManager::CreateWait();
    KAV_ASSERT(MetaController, "TfrmReferanseTabellRedigering.BrowseTable: MetaController");
    KAV_ASSERT(Arguments, "TfrmReferanseTabellRedigering.BrowseTable: Arguments");
    IKavDBServicesPtr services = Arguments->GetDBServices();
    KAV_ASSERT(services, "TfrmReferanseTabellRedigering.BrowseTable: DBServices");
    TKavMetaData_Table *table = Arguments->GetTable();
    KAV_ASSERT(table, "TfrmReferanseTabellRedigering.BrowseTable: Table");
    // Roles are enabled before the connection is assigned; InternVisDegMed enables them again for
    // the same table.
    EnableRolesForMetaTable(services, table);

    auto *window = new TfrmReferanseTabellRedigering();
    try {
        // The connection must be assigned before InternVisDegMed, which asserts that the dataset
        // has a session.
        services->AssignConnectionTo(window->m_dataSet.get());
        DebugWindow().Print(QStringLiteral("Roller: ") + services->GetRoles());
        window->m_newRecordHandler = Arguments->GetNewRecordHandler();
        window->InternVisDegMed(MetaController, table, services);
    } catch (...) {
        // Nothing of a half-made window stays on screen.
        delete window;
        throw;
    }
    KavShowSearchWindow(window, window->m_menuBar);
    return window;
}

bool TfrmReferanseTabellRedigering::SelectObjects(IKAVObjectSelector &Selector, QStringList &IDs)
{
    IKavDBServicesPtr services = Selector.GetDBServices();
    KAV_ASSERT(services, "TfrmReferanseTabellRedigering.SelectObjects: DBServices");
    TKavMetaData_Table *table = Selector.GetTable();
    KAV_ASSERT(table, "TfrmReferanseTabellRedigering.SelectObjects: Table");
    TKAV_MetaController *controller = KavGlobalMetaController();
    KAV_ASSERT(controller, "TfrmReferanseTabellRedigering.SelectObjects: MetaController");

    // The window is owned here, so it is deleted both after exec and when the setup throws.
    std::unique_ptr<TfrmReferanseTabellRedigering> window;
    {
        // The wait ends with this block, before exec, so it does not cover the time the user
        // spends choosing.
        const TKavWait wait = TKavWaitManager::CreateWait();
        EnableRolesForMetaTable(services, table);
        window = std::make_unique<TfrmReferanseTabellRedigering>();
        window->m_selector = &Selector;
        window->m_pnlButtons->show();
        // A read-only selector never offers editing. updateSelectionOptions runs before the table
        // is opened, so the grid's selection mode is set first.
        window->m_btnAllowEdit->setEnabled(!Selector.GetReadOnly());
        window->updateSelectionOptions();
        services->AssignConnectionTo(window->m_dataSet.get());
        window->InternVisDegMed(controller, table, services);
    }
    window->setWindowModality(Qt::ApplicationModal);
    // Cancelling leaves IDs untouched. Accepting passes through done(), which may keep the window
    // open.
    if (window->exec() != QDialog::Accepted)
        return false;
    IDs = window->selectedIDs();
    return true;
}

void TfrmReferanseTabellRedigering::InternVisDegMed(TKAV_MetaController *MetaController,
                                                    TKavMetaData_Table *Table,
                                                    const IKavDBServicesPtr &DBServices)
{
    KAV_ASSERT(Table, "TfrmReferanseTabellRedigering.InternVisDegMed: Table");
    KAV_ASSERT(MetaController, "TfrmReferanseTabellRedigering.InternVisDegMed: MetaController");
    KAV_ASSERT(DBServices, "TfrmReferanseTabellRedigering.InternVisDegMed: DBServices");
    m_dbServices = DBServices;
    m_metaController = MetaController;
    setWindowTitle(Table->DisplayName());
    m_header->setText(Table->DisplayName());
    m_leftPages->setWindowTitle(Table->DisplayName());
    m_metaData = MetaController->MetaData();
    KAV_ASSERT(m_metaData, "TfrmReferanseTabellRedigering.InternVisDegMed: MetaData");
    EnableRolesForMetaTable(DBServices, Table);
    const QList<QImage> &icons = MetaController->GetMetaTableImagesChecked();
    // The icon is set only when the table's image index is inside the loaded image list.
    if (Table->ImageIndex() >= 0 && Table->ImageIndex() < icons.size())
        setWindowIcon(QIcon(QPixmap::fromImage(icons.at(Table->ImageIndex()))));
    m_tableID = Table->TableID();

    KAV_ASSERT(m_dataSet->session(), "TfrmReferanseTabellRedigering.InternVisDegMed: Session");
    m_leftPages->setTabVisible(m_leftPages->indexOf(m_tshNormalisering), Table->Normalised());

    // Every row; the names are the metadata's, folded and quoted.
    const QString name = quotedQualifiedName(Table->GetSQLName());
    // The views are detached before the dataset closes, so they do not read it while it reopens.
    m_grid->setDataSet(nullptr);
    m_navigator->setDataSet(nullptr);
    m_dataSet->close();
    m_dataSet->setSql(QStringLiteral("SELECT ") + name + QStringLiteral(".* FROM ") + name);
    m_dataSet->open();
    // Applied after open, since the dataset's fields exist only once it is open.
    ApplyRequiredFlags(m_dataSet.get(), Table);
    ApplyDisplayLabels(m_dataSet.get(), Table);
    attachViews();
    makeColumns();
    // Editing is offered only where the user's roles may write the table:
    // the server's rights decide, so a table whose rows only the routines
    // write is not opened for an edit that would end in a refusal.
    if (!mayWrite(name)) {
        SetAllowEdit(false);
        m_btnAllowEdit->setEnabled(false);
        m_btnAllowEdit->setToolTip(
            QStringLiteral("Du har ikke rettigheter til å endre denne tabellen."));
    }

    // Only a warning: the window still opens, but KeyFieldName is then empty, so dragging,
    // selection and merging find no key.
    if (Table->Key().GetFieldCount() != 1 || !Table->FindPrimaryKeyField())
        DebugWindow().Warning(QStringLiteral("Tabellen ") + Table->Name() +
                              QStringLiteral(" har ingen 1-felts primærnøkkel. "
                                             "(TfrmReferanseTabellRedigering.InternVisDegMed)"));
    setupSequence(Table);

    m_queryBuilder = KavCreateQueryBuilder(m_metaData, nullptr);
    // The search SQL gets a leading rowid column, which makeColumns hides again.
    m_queryBuilder->SetIncludeRowID(true);
    m_inspector = std::make_shared<TKavQueryInspector>(MetaController->GetDBServices());
    m_inspector->SetInspector(m_inspectorControl);
    populateSearchInspector();
    // Focus is given from the event loop, and the QPointer skips it if the inspector is gone by
    // then.
    QPointer<TKavInspector> inspector = m_inspectorControl;
    QTimer::singleShot(0, this, [inspector] {
        if (inspector)
            inspector->setFocus();
    });
    // When the table names a primary search field that exists and has a row in the inspector, that
    // row takes focus instead.
    if (!Table->PrimarySearchFieldName().isEmpty()) {
        TKavMetaData_Field *field = Table->FindFieldByName(Table->PrimarySearchFieldName());
        if (field)
            if (IKavInspectorSearchRow *row =
                    m_inspector->FindRowByNodeAndField(m_queryBuilder->GetRootNode(), field, false))
                row->Focus();
    }
    UpdateActions();
}

bool TfrmReferanseTabellRedigering::mayWrite(const QString &QuotedName) const
{
    // Gives true when the roles may insert, delete or update at least one column. A role with only
    // SELECT gives 0, so false. The quoted name is bound, not spliced into the statement.
    return m_dbServices->SelectInteger(
               SqlStatement(QStringLiteral("select (has_table_privilege(:t, 'INSERT') or "
                                           "has_table_privilege(:t, 'DELETE') or "
                                           "has_any_column_privilege(:t, 'UPDATE'))::int"))
                   .bind(QStringLiteral("t"), QuotedName),
               0) == 1;
}

void TfrmReferanseTabellRedigering::setupSequence(TKavMetaData_Table *Table)
{
    // With no sequence set, any sequence field set before is cleared.
    QString sequence = Table->Sequence().trimmed();
    if (sequence.isEmpty()) {
        m_dataSet->setSequenceField(QString(), QString());
        return;
    }
    if (Table->Key().GetFieldCount() != 1 || !Table->FindPrimaryKeyField()) {
        // Only a one-field key can come from a sequence.
        m_dataSet->setSequenceField(QString(), QString());
        DebugWindow().Warning(QStringLiteral("Tabellen ") + Table->Name() +
                              QStringLiteral(" får ingen nøkkel fra sekvensen ") + sequence);
        return;
    }
    // An unqualified sequence takes the table's schema. Example: sequence `seq_a` with schema
    // `ref` becomes `ref.seq_a`, which is then quoted.
    if (!sequence.contains(QLatin1Char('.'))) {
        if (Table->Schema().isEmpty())
            KavRaiseInternalError(QStringLiteral("Tabellen: ") + Table->Name() +
                                      QStringLiteral(" mangler skjemanavn i metadatabasen"),
                                  kClassName + QStringLiteral(".InternVisDegMed"));
        sequence = Table->Schema() + QLatin1Char('.') + sequence;
    }
    const QString key = Table->PrimaryKeyFieldName();
    // The key field must exist in the open dataset, so this must run after the table is opened.
    KAV_ASSERT(!key.isEmpty() && m_dataSet->findField(key),
               "TfrmReferanseTabellRedigering.InternVisDegMed: the sequence field");
    // The dataset binds the name (nextval of a regclass); folded and quoted
    // here as the access layer does for sequence names.
    m_dataSet->setSequenceField(m_dataSet->findField(key)->name(), quotedQualifiedName(sequence));
}

void TfrmReferanseTabellRedigering::populateSearchInspector()
{
    KAV_ASSERT(m_inspectorControl,
               "TfrmReferanseTabellRedigering.PopulateSearchInspector: control");
    // m_tableID must already be set by InternVisDegMed.
    KAV_ASSERT(m_tableID != 0, "TfrmReferanseTabellRedigering.PopulateSearchInspector: table id");
    TKavMetaData_Table *table = m_metaData->FindTableByID(m_tableID);
    if (!table)
        KavRaiseInternalError(QStringLiteral("Fant ikke tabell med id: %1").arg(m_tableID),
                              kClassName + QStringLiteral(".PopulateSearchInspector"));
    m_queryBuilder->SetRootTable(table);
    // The layout comes from the builder's root node, so SetRootTable must come first.
    IKavSearchTreeLayoutPtr layout =
        TKavSearchTreeLayout::CreateWithDefaultLayout(m_queryBuilder->GetRootNode());
    m_inspector->ShowSearchTreeLayout(layout);
}

TKavMetaData_Table *TfrmReferanseTabellRedigering::GetTable() const
{
    // Null when there is no metadata yet or the id is not found; MustGetTable turns that into an
    // error.
    return m_metaData ? m_metaData->FindTableByID(m_tableID) : nullptr;
}

TKavMetaData_Table *TfrmReferanseTabellRedigering::MustGetTable() const
{
    TKavMetaData_Table *table = GetTable();
    if (!table)
        KavRaiseInternalError(QStringLiteral("Fant ikke tabell med id: %1").arg(m_tableID),
                              kClassName + QStringLiteral(".MustGetTable"));
    return table;
}

// Empty unless the table has a one-field primary key. While the dataset is open and idle, its own
// spelling of the field name is preferred; otherwise the metadata's name is used.
QString TfrmReferanseTabellRedigering::KeyFieldName() const
{
    TKavMetaData_Table *table = GetTable();
    if (!table || table->Key().GetFieldCount() != 1 || !table->FindPrimaryKeyField())
        return QString();
    if (DataSetField *field = m_dataSet->isActive() && !sessionBusy()
                                  ? m_dataSet->findField(table->PrimaryKeyFieldName())
                                  : nullptr)
        return field->name();
    return table->PrimaryKeyFieldName();
}

QList<QMenu *> TfrmReferanseTabellRedigering::MergeMenus() const
{
    return {m_mnuSearch, m_mnuExport};
}

void TfrmReferanseTabellRedigering::attachViews()
{
    m_grid->setDataSet(m_dataSet.get());
    m_navigator->setDataSet(m_dataSet.get());
}

void TfrmReferanseTabellRedigering::makeColumns()
{
    // Nothing happens while the dataset is closed, for example after a failed search.
    if (!m_dataSet->isActive())
        return;
    m_grid->beginUpdate();
    m_grid->clearColumns();
    m_grid->createDefaultColumns();
    // The key the search builder puts first as "rowid" has no column.
    if (m_dataSet->fieldCount() > 0 && m_dataSet->field(0)->name() == QLatin1String("rowid"))
        if (KavGridColumn *rowid = m_grid->columnByFieldName(QStringLiteral("rowid")))
            m_grid->removeColumn(rowid);
    // All columns are made writable one by one; whether the user can edit depends on the grid's
    // setEditable, which SetAllowEdit sets.
    for (int i = 0; i < m_grid->columnCount(); ++i)
        m_grid->column(i)->setReadOnly(false);
    m_grid->endUpdate();
    if (TKavMetaData_Table *table = GetTable())
        KavExpressGrid_SetupReferenceTableColumns(m_grid, table);
}

// ===========================================================================
// Searching

bool TfrmReferanseTabellRedigering::IsSearching() const
{
    return m_thread && m_thread->IsRunning();
}

bool TfrmReferanseTabellRedigering::sessionBusy() const
{
    // The session also counts as busy while the dataset has lent it out, not only while a search
    // runs.
    return IsSearching() || (m_dataSet && m_dataSet->sessionOnLoan());
}

void TfrmReferanseTabellRedigering::ExecuteSearch()
{
    KAV_ASSERT(m_queryBuilder, "TfrmReferanseTabellRedigering.ExecuteSearch: QueryBuilder");
    // Rows posted in a transaction that went with a lost connection are
    // dropped first: the search then reads the rows as stored, on the
    // session logged on again.
    dropLostWork(AfterLoss::Search);
    // Group mode is switched off before the grid gets a new result.
    SetGroupMode(false);
    auto layout = TKavMetaData_FieldLayout::Create(m_metaData.get());
    layout->SetRootNode(m_queryBuilder->GetRootNode());
    const auto fields = layout->GetFields();
    fields->AddAllFieldsOfNode(m_queryBuilder->GetRootNode());
    // The builder orders the fields by display order, and by name where that
    // is equal: numbered, they keep the table's order the window opened with.
    for (int i = 0; i < fields->GetCount(); ++i)
        fields->GetItem(i)->SetDisplayOrder(i);
    m_queryBuilder->SetState(0);
    m_queryBuilder->SetFieldLayout(layout);
    // Constraints are stored into the builder after the field layout is set, and only then is the
    // SQL read.
    m_inspector->StoreConstraints(m_queryBuilder);
    const QString sql = m_queryBuilder->GetSQL();
    DebugWindow().Print(QStringLiteral("SQL: ") + sql);
    startSearch(sql);
}

// Runs SQL on a worker thread that takes the dataset and its session. searchDone puts the window
// back when the worker ends.
void TfrmReferanseTabellRedigering::startSearch(const QString &SQL)
{
    // A row being edited is posted first: the search reopens the dataset.
    if (m_dataSet->isActive() && !sessionBusy()) {
        try {
            // If posting fails for a reason other than a lost connection, the error propagates and
            // no search starts.
            m_dataSet->checkBrowseMode();
        } catch (const std::exception &e) {
            if (!(isConnectionError(e) && dropLostWork(AfterLoss::Search)))
                throw;
        }
    }
    // The search reads the rows anew.
    m_readAgainAfterLoss = false;
    // The disabler holds the window's controls off during the search, except the stop button.
    m_disabler = TKAVControlDisabler::Create(this, m_btnStop);
    QAction *stop = action(QStringLiteral("acTerminateQuery"));
    stop->setEnabled(true);
    UpdateActions();
    try {
        // The worker takes the session: nothing here reads the dataset until
        // the search has ended.
        m_grid->setDataSet(nullptr);
        m_navigator->setDataSet(nullptr);
        QPointer<TfrmReferanseTabellRedigering> self(this);
        // The callback holds only a QPointer, so a window deleted during the search is not called
        // back.
        m_thread = KavStartDataSetThread(
            m_dataSet, m_dbServices, SQL,
            [self](TKAVDataSetThread &Thread) {
                if (self)
                    self->searchDone(Thread);
            },
            this);
    } catch (...) {
        // A search that cannot start leaves the window as it was.
        m_thread.reset();
        stop->setEnabled(false);
        if (m_disabler) {
            m_disabler->RestoreControls();
            m_disabler.reset();
        }
        if (m_dataSet->isActive())
            attachViews();
        UpdateActions();
        throw;
    }
}

void TfrmReferanseTabellRedigering::searchDone(TKAVDataSetThread &Thread)
{
    Q_UNUSED(Thread);
    // The thread is reset first, so sessionBusy is false before the views are reattached and the
    // actions updated.
    m_thread.reset();
    if (m_disabler) {
        m_disabler->RestoreControls();
        m_disabler.reset();
    }
    action(QStringLiteral("acTerminateQuery"))->setEnabled(false);
    attachViews();
    // A dataset reopened by the search has new fields, so the flags, labels and columns are
    // applied again.
    if (m_dataSet->isActive()) {
        TKavMetaData_Table *table = MustGetTable();
        ApplyRequiredFlags(m_dataSet.get(), table);
        ApplyDisplayLabels(m_dataSet.get(), table);
        makeColumns();
    }
    UpdateActions();
    // Set by canClose when a close came during the search; the close is retried from the event
    // loop.
    if (m_closeAfterSearch) {
        m_closeAfterSearch = false;
        QPointer<TfrmReferanseTabellRedigering> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->close();
        });
    }
}

void TfrmReferanseTabellRedigering::TerminateQuery()
{
    if (!IsSearching())
        return;
    try {
        // Only database errors are shown here; any other error reaches the caller, usually
        // guarded.
        m_thread->Stop();
    } catch (const DatabaseError &e) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, e.message()));
    }
}

void TfrmReferanseTabellRedigering::ClearSearchValues()
{
    KAV_ClearInspectorSearchTexts(m_inspectorControl);
}

// ===========================================================================
// Editing, saving and closing

void TfrmReferanseTabellRedigering::UpdateActions()
{
    // While a search or the commit of its read transaction holds the session,
    // the session is not asked (the access layer would refuse it).
    bool pending = false;
    if (m_dbServices && !sessionBusy()) {
        try {
            // Any error counts as no pending changes. Only connection errors also schedule a drop
            // of the lost work.
            pending = m_dbServices->HasPendingChanges(this, true);
        } catch (const std::exception &e) {
            pending = false;
            // The question found the connection gone: lost work is dropped
            // from the event loop, not from inside whatever asked for the
            // update (a dataset's signal among them).
            if (isConnectionError(e)) {
                QPointer<TfrmReferanseTabellRedigering> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self)
                        self->dropLostWork(AfterLoss::ReadAgain);
                });
            }
        }
    }
    // Save and Rollback are enabled only when the services report pending changes.
    action(QStringLiteral("acSave"))->setEnabled(pending);
    action(QStringLiteral("acRollback"))->setEnabled(pending);
    const bool idle = !sessionBusy();
    // New rows need an idle session, an open dataset and a table that may be edited (the edit
    // button enabled).
    action(QStringLiteral("acNewRecord"))
        ->setEnabled(idle && m_dataSet->isActive() && m_btnAllowEdit->isEnabled());
    action(QStringLiteral("acCount"))->setEnabled(m_tableID != 0);
}

void TfrmReferanseTabellRedigering::Save()
{
    KAV_ASSERT(m_dbServices, "TfrmReferanseTabellRedigering.Save: DBServices");
    // While busy, Save does nothing; no message is shown.
    if (sessionBusy())
        return;
    // Nothing of work lost with the connection can be saved, and a commit
    // must not look as if it had.
    if (dropLostWork(AfterLoss::ReadAgain))
        return;
    try {
        if (m_dataSet->isActive())
            m_dataSet->checkBrowseMode();
        // The row being edited is posted first, so the commit includes it.
        m_dbServices->Commit();
    } catch (const std::exception &e) {
        if (!(isConnectionError(e) && dropLostWork(AfterLoss::ReadAgain)))
            throw;
    }
    UpdateActions();
}

void TfrmReferanseTabellRedigering::Rollback()
{
    KAV_ASSERT(m_dbServices, "TfrmReferanseTabellRedigering.Rollback: DBServices");
    if (sessionBusy())
        return;
    // What was to be discarded went with the connection: nothing to tell.
    if (dropLostWork(AfterLoss::Discard))
        return;
    // Any unposted row is cancelled before the rollback, and the refresh then shows the rows as
    // stored.
    if (m_dataSet->isActive() &&
        (m_dataSet->state() == DataSetState::Edit || m_dataSet->state() == DataSetState::Insert))
        m_dataSet->cancel();
    m_dbServices->Rollback();
    if (m_dataSet->isActive())
        m_dataSet->refresh();
    UpdateActions();
}

bool TfrmReferanseTabellRedigering::AllowEdit() const
{
    return m_btnAllowEdit->isChecked();
}

void TfrmReferanseTabellRedigering::SetAllowEdit(bool On)
{
    if (m_btnAllowEdit->isChecked() != On) {
        m_btnAllowEdit->setChecked(On); // comes back here through toggled
        return;
    }
    // Reached only when the button already shows On, either directly or through the toggled
    // signal.
    m_dataSet->setReadOnly(!On);
    m_grid->setEditable(On);
    m_navigator->updateButtons();
    if (SelectMode())
        updateSelectionOptions();
    UpdateActions();
}

void TfrmReferanseTabellRedigering::updateSelectionOptions()
{
    if (!m_selector)
        return;
    // Without a selector (browse mode) the grid keeps the multi-select set in buildForm.
    const bool multi = m_selector->GetMultiSelect();
    m_grid->setMultiSelect(multi);
    // Picking one row selects it whole; while editing, the cell is what is
    // selected, so that the cell clicked is the one edited.
    if (!multi)
        m_grid->view()->setSelectionBehavior(AllowEdit() ? QAbstractItemView::SelectItems
                                                         : QAbstractItemView::SelectRows);
}

void TfrmReferanseTabellRedigering::NewRecord()
{
    // All three guards return quietly; the action is normally disabled in these cases anyway.
    if (sessionBusy() || !m_dataSet->isActive())
        return;
    if (!m_btnAllowEdit->isEnabled())
        return;
    if (dropLostWork(AfterLoss::ReadAgain))
        return;
    // Editing is turned on first, as the dataset refuses an insert while it is read-only.
    SetAllowEdit(true);
    m_grid->view()->setFocus();
    // The sequence fills the key; the browse arguments' handler completes the row.
    m_dataSet->insert();
    m_grid->focusDataSetRow(m_dataSet->currentRow());
    UpdateActions();
}

// Returns whether the window may close. Accepting means a selection is being confirmed: if lost
// work was dropped, the window then stays open (returns false) so the user picks again from rows
// read anew, while a plain close goes ahead (returns true).
bool TfrmReferanseTabellRedigering::canClose(bool Accepting)
{
    if (IsSearching()) {
        // The session is the search's until it ends: the close waits for it.
        m_closeAfterSearch = true;
        TerminateQuery();
        return false;
    }
    if (!m_dbServices)
        return true;
    // Work that went with a lost connection is not asked about: nothing of it
    // can be saved. A selection stays open, its rows read again, since a key
    // picked among the lost rows may not exist.
    const AfterLoss lost = Accepting ? AfterLoss::ReadAgain : AfterLoss::Close;
    if (dropLostWork(lost))
        return !Accepting;
    // A row being edited is posted before the question, so it counts as pending.
    if (m_dataSet->isActive()) {
        try {
            m_dataSet->checkBrowseMode();
        } catch (const std::exception &e) {
            if (isConnectionError(e) && dropLostWork(lost))
                return !Accepting;
            showError(e);
            return false;
        }
    }
    // Asked whatever the dataset's state: after a failed search the session may
    // still hold posted rows or a merge.
    bool pending = false;
    try {
        pending = m_dbServices->HasPendingChanges(this, true);
    } catch (const std::exception &e) {
        if (isConnectionError(e) && dropLostWork(lost))
            return !Accepting;
        showError(e);
        return false;
    }
    // With nothing pending, the window closes without asking.
    if (!pending)
        return true;
    try {
        // An error from Save or Rollback keeps the window open.
        if (KavConfirm(QStringLiteral("Lagre endringer?")))
            Save();
        else
            Rollback();
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
    return true;
}

bool TfrmReferanseTabellRedigering::CloseQuery()
{
    // In select mode done() does the asking, so this check always lets it through.
    return SelectMode() || canClose();
}

void TfrmReferanseTabellRedigering::closeEvent(QCloseEvent *Event)
{
    if (SelectMode()) {
        // The dialog's close rejects it, and done() asks.
        QDialog::closeEvent(Event);
        return;
    }
    if (!canClose()) {
        Event->ignore();
        return;
    }
    Event->accept();
}

void TfrmReferanseTabellRedigering::done(int Result)
{
    // Only an accept in select mode is checked as accepting; a reject is checked as a plain close.
    if (!canClose(SelectMode() && Result == QDialog::Accepted))
        return;
    QDialog::done(Result);
}

void TfrmReferanseTabellRedigering::reject()
{
    // Escape in browse mode closes the document window as its close box does.
    if (!SelectMode()) {
        close();
        return;
    }
    QDialog::reject();
}

void TfrmReferanseTabellRedigering::gridDoubleClicked()
{
    if (SelectMode())
        accept();
}

QStringList TfrmReferanseTabellRedigering::selectedIDs() const
{
    QStringList ids;
    const QString key = KeyFieldName();
    // Empty when there is no one-field key or the grid is detached during a search.
    if (!key.isEmpty() && m_grid->dataSet())
        L1ExpressGrid_AddIDsOfSelectedRecords(m_grid, key, ids);
    return ids;
}

// ===========================================================================
// Count, group mode, export

void TfrmReferanseTabellRedigering::CountRows()
{
    TKavMetaData_Table *table = MustGetTable();
    const QString name = quotedQualifiedName(table->GetSQLName());
    // The count uses the meta controller's services, not the window's transaction, and the result
    // is shown as text (empty when no row came back).
    IKavDBServicesPtr services = m_metaController ? m_metaController->GetDBServices() : nullptr;
    KAV_ASSERT(services, "TfrmReferanseTabellRedigering.CountRows: DBServices");
    const QString count =
        services->SelectString(SqlStatement(QStringLiteral("SELECT COUNT(*) FROM ") + name,
                                            kClassName + QStringLiteral(".CountRows")),
                               QString());
    L1ShowInformation(QStringLiteral("Antall rader i tabellen: ") + count);
}

void TfrmReferanseTabellRedigering::SetGroupMode(bool On)
{
    // setChecked does not emit clicked, so the load-all and group-panel settings made by the
    // button stay as they are.
    if (m_btnGroupMode->isChecked() != On)
        m_btnGroupMode->setChecked(On);
    L1ExpressGrid_SetGroupMode(m_grid, On);
}

void TfrmReferanseTabellRedigering::AdjustColumnsWidth()
{
    // Group mode is switched on before the columns are fitted.
    SetGroupMode(true);
    L1ExpressGrid_BestFitColumns(m_grid);
}

void TfrmReferanseTabellRedigering::saveGrid(bool Excel, bool SaveAll)
{
    // The export goes through the shared export module, with SaveAll choosing every row or only
    // the selected ones.
    TdmExpressGridExport *exporter = dmExpressGridExport();
    if (Excel)
        exporter->SaveGridAsExcel(m_grid, SaveAll);
    else
        exporter->SaveGridAsHTML(m_grid, SaveAll);
}

// ===========================================================================
// Merging

void TfrmReferanseTabellRedigering::UseCurrentAsDestination()
{
    const QString place = QStringLiteral("btnDestinasjonClick");
    KAV_ASSERT(m_dataSet->isActive() && !sessionBusy(),
               "TfrmReferanseTabellRedigering.UseCurrentAsDestination: dataset");
    // Example: a row with values 7, "Oslo" and an empty value shows "7 | Oslo"; empty values are
    // left out.
    QStringList values;
    if (m_dataSet->currentRow() >= 0)
        for (int i = 0; i < m_dataSet->fieldCount(); ++i) {
            const QString text = m_dataSet->field(i)->asString();
            if (!text.isEmpty())
                values << text;
        }
    m_edtDestination->setText(values.join(QStringLiteral(" | ")));
    // Cleared before the checks, so a failing check leaves no destination set.
    m_destination = QVariant();
    TKavMetaData_Table *table = GetTable();
    if (!table)
        throw EKavError(QStringLiteral(
            "Fant ikke igjen referansetabellen. Denne feilen bør kun hende svært sjelden. Hvis "
            "den hender ofte,  ta kontakt med support!"));
    if (!table->HasPrimaryKey())
        KavRaiseInternalError(QStringLiteral("Referansetabellen må ha en primærnøkkel (med "
                                             "nøyaktig ett felt) (i Skjema__tabell)"),
                              place);
    if (table->Key().GetFieldCount() != 1)
        KavRaiseInternalError(QStringLiteral("Referansetabellen må ha en primærnøkkel med "
                                             "nøyaktig ett felt (i Skjema__tabell)"),
                              place);
    if (m_dataSet->currentRow() < 0)
        return;
    // The key value is set only when there is a current row; with none, the field shows an empty
    // text.
    m_destination = m_dataSet->fieldByName(KeyFieldName())->value();
}

void TfrmReferanseTabellRedigering::MergeSelectedIntoDestination()
{
    // The destination check and the confirmation come before the key checks, and the busy and
    // lost-work checks after them return without a message.
    if (m_destination.isNull())
        throw EKavError(QStringLiteral("Du må først velge destinasjon!"));
    if (!KavConfirm(QStringLiteral("Er du sikker på at du ønsker å slå sammen disse?") +
                    QStringLiteral("\n\n(Dette er en temmelig drastisk operasjon!)")))
        return;
    TKavMetaData_Table *table = MustGetTable();
    if (!table->HasPrimaryKey())
        throw EKavError(QStringLiteral(
            "Tabellen har ingen primærnøkkel. Dette er trolig en intern feil. Kontakt support"));
    if (table->Key().GetFieldCount() != 1)
        throw EKavError(QStringLiteral("Tabellens primærnøkkel må ha nøyaktig ett felt for at "
                                       "denne operasjonen skal virke. Men den har: %1 felter. "
                                       "Dette er trolig en intern feil. Kontakt support")
                            .arg(table->Key().GetFieldCount()));
    KAV_ASSERT(m_metaController, "TfrmReferanseTabellRedigering.Merge: MetaController");
    if (sessionBusy())
        return;
    if (dropLostWork(AfterLoss::ReadAgain))
        return;
    // A row being edited is posted first, so the merge sees it.
    m_dataSet->checkBrowseMode();
    const QStringList ids = selectedIDs();
    // The selected keys come from the grid, and the destination is passed as text.
    m_metaController->ExecuteMergeEntities(m_dbServices, m_tableID, ids,
                                           DataSetField::valueText(m_destination));
    m_dataSet->refresh();
    UpdateActions();
}

void TfrmReferanseTabellRedigering::guarded(const std::function<void()> &Work)
{
    // The handler receives the error; a connection error that led to dropped lost work is already
    // reported by dropLostWork, so nothing more is shown.
    KavGuarded(Work, [this](const std::exception &Error) {
        // Any step of the window that met a connection lost under posted rows.
        if (isConnectionError(Error) && dropLostWork(AfterLoss::ReadAgain))
            return;
        showError(Error);
    });
    // Runs after KavGuarded returns, so the actions are brought up to date after every guarded
    // step.
    UpdateActions();
}

// ===========================================================================
// Work lost with the connection

bool TfrmReferanseTabellRedigering::dropLostWork(AfterLoss Then)
{
    if (!m_dbServices)
        return false;
    // Stored before the drop, so ReadAgainAfterLoss can tell whether a search asked. A search maps
    // to ReadAgain like the others, apart from Close and Discard.
    m_afterLoss = Then;
    const KavAfterLoss then = Then == AfterLoss::Close     ? KavAfterLoss::Leave
                              : Then == AfterLoss::Discard ? KavAfterLoss::Discard
                                                           : KavAfterLoss::ReadAgain;
    // Gives false with no services or when KavDropLostWork returns false; the actions are updated
    // only when work was dropped.
    if (!KavDropLostWork(*this, then))
        return false;
    UpdateActions();
    return true;
}

PgSession *TfrmReferanseTabellRedigering::LostWorkSession()
{
    // Null while a search or a loan holds the session.
    if (!m_dataSet || sessionBusy())
        return nullptr;
    return m_dataSet->session();
}

void TfrmReferanseTabellRedigering::DropLostEdits()
{
    // The row being edited cannot reach the server in that transaction, and
    // the rows posted in it are gone.
    m_readAgainAfterLoss = false;
    if (isEditing(*m_dataSet))
        m_dataSet->cancel();
}

void TfrmReferanseTabellRedigering::ReadAgainAfterLoss()
{
    // A search about to start reads the rows itself.
    m_readAgainAfterLoss = m_afterLoss != AfterLoss::Search;
    if (!m_readAgainAfterLoss)
        return;
    // Not from inside the step that found the loss: the navigator, the grid
    // and the action update get here too.
    QPointer<TfrmReferanseTabellRedigering> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->readAgainAfterLoss();
    });
}

QString TfrmReferanseTabellRedigering::ReadAgainWords() const
{
    return QStringLiteral("Radene leses inn på nytt slik de er lagret; gjør endringene igjen.");
}

void TfrmReferanseTabellRedigering::readAgainAfterLoss()
{
    // The flag is cleared before the read, so a second queued call does nothing.
    if (!m_readAgainAfterLoss)
        return;
    m_readAgainAfterLoss = false;
    // A search started meanwhile reads the rows itself.
    if (sessionBusy())
        return;
    // An open dataset is refreshed. A closed dataset that has SQL gets startSearch with an empty
    // statement.
    guarded([this] {
        if (m_dataSet->isActive())
            m_dataSet->refresh();
        else if (!m_dataSet->sql().isEmpty())
            startSearch(QString());
    });
}

// ===========================================================================

void KavInstallReferenceTableEditor()
{
    // Every reference table browse from the rest of the program opens this window through
    // BrowseTable.
    KavSetReferenceTableBrowser(
        [](TKAV_MetaController *MetaController, const IKavBrowseTableArgumentsPtr &Arguments) {
            TfrmReferanseTabellRedigering::BrowseTable(MetaController, Arguments);
        });
    // Navigators without their own handler show errors as a dialog; this window sets its own
    // handler in buildForm.
    DataSetNavigator::setDefaultErrorHandler([](const QString &Message) {
        presentDialog(kavDialogRequest(TMsgDlgType::mtError, Message));
    });
}

} // namespace kav
