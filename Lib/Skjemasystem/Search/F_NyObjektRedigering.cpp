/*
 * Runs the search window over one table and the adapter through which its object viewer steps
 * through, adds to and removes from the result. A search goes from F5 through prepareSearch, which
 * refuses a second search, drops work lost with the connection and renews a logged-off session.
 * The query builder's SQL then goes to startSearch, which disables the controls and hands the
 * dataset's session to a dataset thread. searchDone takes the session back, finds the key field,
 * gives the grid its dataset and columns, and restores the controls, the grid's side possibly
 * before the rest. Moves of the grid's focus arm a timer that shows the focused row in the viewer;
 * a show that finds the session on loan waits for it in m_queuedShow. m_disabler marks a search in
 * progress, and m_connectionLost and m_lostReported make a lost connection reported once until the
 * session is renewed.
 */
#include "Lib/Skjemasystem/Search/F_NyObjektRedigering.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/DataSetTools/KAV_Graphics.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Foundation/KavLostWork.h"
#include "Lib/Foundation/KavTabWidget.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1misc.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Lib/Services/KavThreadMessages.h"
#include "Lib/Skjemasystem/Control/KAV_ReportMenus.h"
#include "Lib/Skjemasystem/Grid/D_L1ExpressGridExport.h"
#include "Lib/Skjemasystem/Grid/KAV_MetaData_ExpressGrid.h"
#include "Lib/Skjemasystem/Grid/L1ExpressGrid.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_Reports.h"
#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"
#include "Lib/Skjemasystem/Search/KavSearchWindows.h"
#include "Lib/Skjemasystem/SearchValues/KavSearchValueTree.h"
#include "Platform/DataSet/DataSetModel.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgSession.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace kav {

namespace {

// Prefix for the place named in internal errors; callers append a method name such as
// ".GetCurrentID".
const QString kClassName = QStringLiteral("TfrmObjektRedigering");
// Thrown by refuseSecondSearch and runShowObject whenever a search or a fetch still holds the
// window's session.
const QString kBusy = QStringLiteral(
    "Du må vente til forrige søk har gjort seg ferdig før du kan starte et nytt søk.");
// Shown by reportConnectionLost, at most once per loss, from the event loop.
const QString kConnectionLost = QStringLiteral(
    "Forbindelsen til databasen er brutt. Radene som alt er hentet, vises fortsatt, men flere "
    "kan ikke hentes. Neste søk kobler til databasen på nytt.");
// Thrown when a row is double-clicked and the table has no viewer.
const QString kNoViewer =
    QStringLiteral("Ingen enkelt-viewer er tilgjengelig for denne type objekter");
// A frame at 60 Hz: the controls F5 disables refuse input at once, but are
// shown disabled only when the search has not brought its rows by then. A
// search that has them sooner paints its rows, and the controls never
// looked otherwise on the screen.
constexpr int kDisabledLookAfterMs = 16;

// Every message box of this file goes through the dialog presenter.
void showMessage(TMsgDlgType Type, const QString &Text)
{
    presentDialog(kavDialogRequest(Type, Text));
}

// Work in the window's session that no viewer holds: nothing of it is shown,
// so nothing is cancelled or read again.
class UnheldWork final : public IKavLostWork
{
public:
    // Keeps only a reference: it lives on prepareSearch's stack for a single KavDropLostWork call
    // and must not outlive the session.
    explicit UnheldWork(PgSession &Session) : m_session(Session) {}
    PgSession *LostWorkSession() override { return &m_session; }
    void DropLostEdits() override {}
    void ReadAgainAfterLoss() override {}
    QString ReadAgainWords() const override { return QString(); }

private:
    PgSession &m_session;
};

// An EKavAbort ends an operation without a word, as after KavAbortOperation, where the user has
// already been told or has refused; any other error shows its text in an error box.
void showError(const std::exception &Error)
{
    if (dynamic_cast<const EKavAbort *>(&Error))
        return;
    showMessage(TMsgDlgType::mtError, KavErrorText(Error));
}

// A function-local static, so the hook exists at first use; one hook serves every window and is
// set by SetInfoHooks.
TfrmObjektRedigering::THasInfoEvent &hasInfoHook()
{
    static TfrmObjektRedigering::THasInfoEvent hook;
    return hook;
}

// Set with hasInfoHook by SetInfoHooks; pageChanged calls it the first time a window's Info page
// is shown.
TfrmObjektRedigering::TShowInfoEvent &showInfoHook()
{
    static TfrmObjektRedigering::TShowInfoEvent hook;
    return hook;
}

// Null unless a test or a profiler sets it; searchStep passes it a label at each stage of a
// search, in the order the stages run.
TfrmObjektRedigering::TSearchStepHook searchStepHook = nullptr;

void searchStep(const char *Step)
{
    if (searchStepHook)
        searchStepHook(Step);
}

// Only a DatabaseError of kind ConnectionLost or NotConnected counts; any other exception,
// database or not, gives false.
bool isConnectionError(const std::exception &Error)
{
    auto *db = dynamic_cast<const DatabaseError *>(&Error);
    return db &&
           (db->kind() == DbErrorKind::ConnectionLost || db->kind() == DbErrorKind::NotConnected);
}

// The ids as a list of literals of the key's type, for an in-list.
QString idListOf(const QStringList &IDs, const TKavMetaData_Field *KeyField)
{
    // The ids keep the order they are given in; SearchForObjects passes them reversed.
    return KavSQLIdList(IDs, KeyField);
}

} // namespace

// ===========================================================================
// TKavObjectViewerBrowser

TKavObjectViewerBrowser::TKavObjectViewerBrowser(TfrmObjektRedigering *Window) : m_window(Window) {}

// Only traces: the browser holds nothing that needs freeing beyond its pending inserts.
TKavObjectViewerBrowser::~TKavObjectViewerBrowser()
{
    DebugWindow().Print(QStringLiteral("TKavObjectViewerBrowser.Destroy"));
    DebugWindow().Print(QStringLiteral("Class is: TKavObjectViewerBrowser"));
}

// Every member goes through this, so that a null window pointer fails the assertion with the
// caller's name in the text rather than being dereferenced.
TfrmObjektRedigering *TKavObjectViewerBrowser::window(const char *Caller) const
{
    KAV_ASSERT(m_window, QStringLiteral("TKavObjectViewerBrowser.%1: the window is gone")
                             .arg(QString::fromLatin1(Caller)));
    return m_window;
}

// In group mode the grid holds every row in its own sorted or grouped order, so the grid moves its
// focus and the dataset follows. Otherwise the dataset moves and the grid's focus follows. A step
// counts only when the row changed and neither end was reached. With SkipSameObject, rows
// repeating the starting key are passed over: from the first of keys 7, 7, 8 the loop stops on 8.
bool TKavObjectViewerBrowser::step(bool Forward, bool SkipSameObject)
{
    TfrmObjektRedigering *w = window(Forward ? "NextObject" : "PreviousObject");
    DataSet *ds = w->m_dataSet.get();
    // An inactive dataset or a missing key field means no search has produced rows, so there is
    // nothing to step through.
    if (!ds || !ds->isActive() || !w->m_keyField)
        throw EKavError(
            Forward
                ? QStringLiteral("Ikke mulig å bla til neste fordi søk ikke er utført.")
                : QStringLiteral("Ikke mulig å bla tilbake til forrige fordi søk ikke er utført."));
    const QString before = w->GetCurrentID();
    bool result = false;
    do {
        if (w->m_grid->loadAllRecords()) {
            result = Forward ? w->m_grid->focusNextDataRow() : w->m_grid->focusPreviousDataRow();
            // A negative dataset row means the focused grid row stands for no dataset row, and the
            // dataset stays where it is.
            if (result && w->m_grid->focusedDataSetRow() >= 0)
                ds->moveTo(w->m_grid->focusedDataSetRow());
        } else {
            // The row before the move: next() or prior() at either end leaves the row unchanged or
            // sets eof or bof, and either case counts as no step.
            const int row = ds->currentRow();
            if (Forward) {
                ds->next();
                result = !ds->eof() && ds->currentRow() != row;
            } else {
                ds->prior();
                result = !ds->bof() && ds->currentRow() != row;
            }
            if (result)
                w->m_grid->focusDataSetRow(ds->currentRow());
        }
    } while (result && SkipSameObject && w->GetCurrentID() == before);
    return result;
}

bool TKavObjectViewerBrowser::NextObject(bool SkipSameObject)
{
    return step(true, SkipSameObject);
}

bool TKavObjectViewerBrowser::PreviousObject(bool SkipSameObject)
{
    return step(false, SkipSameObject);
}

// ShowFirst 1 makes searchDone show the first row found in the viewer once the search has ended.
void TKavObjectViewerBrowser::BrowseObjects(const QStringList &IDs)
{
    L1TraceBlock trace(QStringLiteral("TKavObjectViewerBrowser.BrowseObjects"));
    window("BrowseObjects")->SearchForObjects(IDs, 1);
}

IKavDBServicesPtr TKavObjectViewerBrowser::GetDBServices()
{
    return window("GetDBServices")->m_dbServices;
}

// The page is switched here, so runShowObject is told not to switch it again.
void TKavObjectViewerBrowser::ViewObject(const QString &ObjectID,
                                         const IKAVObjectViewerArgumentPtr &Argument)
{
    TfrmObjektRedigering *w = window("ViewObject");
    if (!w->m_viewer)
        throw EKavError(QStringLiteral("Søkeskjemaet har ingen objektviser."));
    ShowViewerPage(true);
    w->runShowObject(ObjectID, false, Argument);
}

bool TKavObjectViewerBrowser::IsViewerShown()
{
    return window("IsViewerShown")->ViewerInView();
}

// In mode 0 the viewer is a tab and showing it makes that tab current; in mode 1 the viewer
// already sits under the grid, so nothing changes. Hiding forces mode 0 and the search page.
void TKavObjectViewerBrowser::ShowViewerPage(bool Show)
{
    TfrmObjektRedigering *w = window("ShowViewerPage");
    if (Show) {
        if (w->m_visningsmodus == 0 && w->m_viewer && w->viewerPageIndex() >= 0)
            w->SetActivePage(w->viewerPageIndex());
    } else {
        w->SetVisningsmodus(0);
        w->SetActivePage(0);
    }
}

// Starts a new batch; entries left by an EndInserts that threw are dropped here.
void TKavObjectViewerBrowser::BeginInserts()
{
    m_inserts.clear();
}

void TKavObjectViewerBrowser::AddInsert(const QString &ObjectID, const QString &RowID)
{
    m_inserts.push_back({ObjectID, RowID});
}

// Mode 2 first removes the current row: remove() goes through the apply handler, which passes
// m_deleteID to OnDelete. The queued objects are then added as rows carrying only their key. Mode
// 1 adds them after the current row, the other modes before it. Rows are appended when the dataset
// was empty or at its end, or the step after the current row reached the end.
void TKavObjectViewerBrowser::EndInserts(bool InQueueOrder, quint8 Mode,
                                         const TDeleteEvent &OnDelete)
{
    TfrmObjektRedigering *w = window("EndInserts");
    const QString place = QStringLiteral("TKavObjectViewerBrowser.EndInserts");
    // The key field exists only after a search has ended with one, and every new row needs it.
    if (!w->m_keyField)
        throw EKavError(QStringLiteral("Denne operasjonen kan ikke utføres nå, sannsynligvis "
                                       "fordi det ikke er blitt utført noe søk"));
    DataSet *ds = w->m_dataSet.get();
    if (Mode == 2) {
        if (!OnDelete)
            KavRaiseInternalError(QStringLiteral("Manglende Delete Event Handler"), place);
        if (ds->isEmpty())
            throw EKavError(
                QStringLiteral("Skal slette et objekt, men datasettet er allerede tomt."));
        const QString id = w->GetCurrentID();
        if (id.isEmpty())
            KavRaiseInternalError(
                QStringLiteral(
                    "Skal slette et objekt, men finner ikke noen ID for dette objektet."),
                place);
        // Both are set only for the duration of remove(), on success and on failure alike, so a
        // later delete outside EndInserts finds no handler and is refused by the apply handler.
        w->m_deleteID = id;
        w->m_onDelete = OnDelete;
        try {
            ds->remove();
        } catch (...) {
            w->m_deleteID.clear();
            w->m_onDelete = nullptr;
            throw;
        }
        w->m_deleteID.clear();
        w->m_onDelete = nullptr;
    }

    // The position before the inserts, taken after any removal, is restored if it still names a
    // row.
    const DataSet::Bookmark mark = ds->bookmark();
    const bool wasAtEnd = ds->eof() || ds->isEmpty();
    if (Mode == 1 && !ds->eof())
        ds->next();
    const bool append = wasAtEnd || ds->eof();
    // Appending always walks the queue from first to last; inserting walks it from the last when
    // InQueueOrder is false.
    const bool forward = InQueueOrder || append;
    const QString keyName = w->m_keyField->name();
    const int count = int(m_inserts.size());
    for (int n = 0; n < count; ++n) {
        const TTwoStringValues &pair = m_inserts[forward ? n : count - 1 - n];
        // The apply handler reports this as the new row's key, since the viewer has already
        // written the row.
        w->m_insertedRowID = pair.RowID;
        if (append)
            ds->append();
        else
            ds->insert();
        try {
            // Setting the key and posting runs the apply handler's Insert branch.
            ds->fieldByName(keyName)->setAsString(pair.ObjectID);
            ds->post();
        } catch (...) {
            ds->cancel();
            w->m_insertedRowID.clear();
            throw;
        }
        w->m_insertedRowID.clear();
    }
    if (ds->bookmarkValid(mark))
        ds->gotoBookmark(mark);
    // Reached only when every row was posted; on a throw the entries stay until the next
    // BeginInserts.
    m_inserts.clear();
}

// AllRows walks the dataset's rows; otherwise only the grid's selected rows are walked, identified
// by the key field's name.
IKavTableObjectIteratorPtr TKavObjectViewerBrowser::GetObjectIterator(bool AllRows)
{
    TfrmObjektRedigering *w = window("GetObjectIterator");
    if (!w->m_keyField)
        throw EKavError(QStringLiteral("Du må først utføre et søk"));
    if (AllRows)
        return std::make_shared<TKavDatasetTableObjectIterator>(w->m_dataSet.get(), w->GetTable());
    return KavExpressGrid_CreateSelectedObjectIterator(w->m_grid, w->GetTable(),
                                                       w->m_keyField->name());
}

// ===========================================================================
// TfrmObjektRedigering: making the form

TfrmObjektRedigering::TfrmObjektRedigering(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table,
                                           QWidget *Parent)
    : QWidget(Parent)
{
    // Both are needed before anything else: the dataset takes its connection from the services,
    // and the captions and schema come from the table.
    KAV_ASSERT(DBServices, "TfrmObjektRedigering.Create: DBServices");
    KAV_ASSERT(Table, "TfrmObjektRedigering.Create: Table");
    setWindowTitle(QStringLiteral("ObjektRedigering"));
    resize(735, 515);
    m_table = Table;
    m_tableID = Table->TableID();
    // Oracle services are switched to the table's schema; services of any other kind ignore the
    // schema here.
    if (!Table->Schema().isEmpty())
        if (auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(DBServices))
            oracle->SetCurrentSchema(Table->Schema());
    m_dbServices = DBServices;
    m_dataSet = std::make_shared<DataSet>();
    m_dbServices->AssignConnectionTo(m_dataSet.get());
    m_dataSet->setRequiredFromDictionary(false);
    // Rows are fetched as the grid needs them, which is why the session can still be on loan to
    // the dataset after a search has ended.
    m_dataSet->setFetchOnDemand(true);
    // Every post and remove of a row goes through OracleDataSet1ApplyRecord, which decides what
    // the window may write.
    m_dataSet->setApplyHandler([this](DataSet &Sender, DataSet::ApplyEvent &Event) {
        OracleDataSet1ApplyRecord(Sender, Event);
    });
    // A fetch that fails while scrolling may be the first sign of a lost connection.
    connect(m_dataSet.get(), &DataSet::fetchFailed, this,
            [this](const QString &Message) { checkSessionAfterError(Message); });
    // The dataset signals when a session lent for fetching is back; a show queued meanwhile runs
    // then.
    connect(m_dataSet.get(), &DataSet::sessionReturned, this, [this] { runQueuedShow(); });

    // Made before the form, since InternalBrowseTable hands it to the arguments and the viewer.
    m_browser = std::make_shared<TKavObjectViewerBrowser>(this);
    // buildForm finds the actions by object name, so they must exist first; setupPageImages needs
    // the page control buildForm makes.
    buildActions();
    buildForm();
    setupPageImages();
    createActionHandlers();
}

TfrmObjektRedigering::~TfrmObjektRedigering()
{
    DebugWindow().xBegin(QStringLiteral("TfrmObjektRedigering.Destroy"));
    // A pending row show must not fire while the window's members are being torn down.
    m_changeNodeTimer->stop();
    if (m_viewer) {
        try {
            // Errors are swallowed: a destructor must not throw, and the viewer is being freed
            // anyway.
            m_viewer->SetBrowser(nullptr);
        } catch (...) {
        }
    }
    if (m_browser)
        m_browser->DetachWindow();
    // The grid's model goes before the dataset it shows.
    m_grid->setDataSet(nullptr);
    // The viewer is owned through its control (see createViewer), so deleting the control frees
    // it; m_viewer is only cleared afterwards.
    if (m_viewerControl)
        delete m_viewerControl.data();
    m_viewer = nullptr;
    m_browser.reset();
    m_queryBuilder.reset();
    m_inspector.reset();
    m_layoutEditor.reset();
    m_fieldLayout.reset();
    m_list.reset();
    m_currentLayoutInfo.reset();
    m_disabler.reset();
    // A search still running keeps the dataset and the services alive
    // itself; a closed window has no use for its result, so it is stopped.
    if (m_thread && m_thread->IsRunning())
        m_thread->Stop();
    m_thread.reset();
    // A result still being stored (its commit on loan) is not waited for:
    // the dataset and the session go when the commit is back. A session of
    // the window's own has no other reader of that result: its commit is
    // broken off.
    KavReleaseDataSet(std::move(m_dataSet), std::move(m_dbServices), m_ownsServices);
    DebugWindow().Print(QStringLiteral("Før inherited"));
    DebugWindow().xEnd(QStringLiteral("TfrmObjektRedigering.Destroy"));
}

// A linear search of the window's actions by object name; null when none matches, which only
// updateGroupActions checks for.
QAction *TfrmObjektRedigering::action(const QString &ObjectName) const
{
    for (QAction *a : findChildren<QAction *>())
        if (a->objectName() == ObjectName)
            return a;
    return nullptr;
}

void TfrmObjektRedigering::buildActions()
{
    // Each action runs its work through guarded, so an exception from a menu entry or shortcut
    // ends up in an error box and not in the event loop.
    auto make = [this](const QString &Name, const QString &Caption, const QString &Hint,
                       std::function<void()> Work) {
        auto *a = new QAction(Caption, this);
        a->setObjectName(Name);
        if (!Hint.isEmpty()) {
            a->setToolTip(Hint);
            a->setStatusTip(Hint);
        }
        connect(a, &QAction::triggered, this, [this, Work] { guarded(Work); });
        addAction(a);
        return a;
    };
    QAction *search = make(QStringLiteral("acExecuteSearch"), QStringLiteral("Utfør søk"),
                           QString(), [this] { ExecuteSearch(); });
    search->setShortcut(Qt::Key_F5);
    // The shortcut fires only while the focus is inside this window, so several search windows in
    // one host each keep their own F5.
    search->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    make(QStringLiteral("acClearSearchValues"), QStringLiteral("Blank søk"), QString(),
         [this] { ClearSearchValues(); });
    QAction *stop = make(QStringLiteral("acTerminateQuery"), QStringLiteral("Stopp"), QString(),
                         [this] { TerminateQuery(); });
    // Enabled by startSearch and disabled again by searchDone or a failed start.
    stop->setEnabled(false);
    make(QStringLiteral("acAdjustColumnsWidth"), QStringLiteral("Tilpass kolonnebredder"),
         QString(), [this] { AdjustColumnsWidth(); });
    make(QStringLiteral("acSaveSelectedAsHTML"), QStringLiteral("Lagre markerte som HTML"),
         QString(), [this] { saveGrid(false, false); });
    make(QStringLiteral("acSaveAllAsHTML"), QStringLiteral("Lagre alle som HTML"), QString(),
         [this] { saveGrid(false, true); });
    make(QStringLiteral("acSaveSelectedAsXLS"), QStringLiteral("Lagre markerte som Excel regneark"),
         QString(), [this] { saveGrid(true, false); });
    make(QStringLiteral("acSaveAllAsXLS"), QStringLiteral("Lagre alle som Excel regneark"),
         QString(), [this] { saveGrid(true, true); });
    make(QStringLiteral("acExpandAllNodes"), QStringLiteral("Ekspander alle"), QString(),
         [this] { m_grid->expandAll(); });
    make(QStringLiteral("acCollapseAllNodes"), QStringLiteral("Kollaps alle"), QString(),
         [this] { m_grid->collapseAll(); });
    QAction *mode = make(
        QStringLiteral("acVisningsmodus"), QString(),
        QStringLiteral("Visningsmodus (tabell og objekt samtidig, eller på hver sin \"flik\")"),
        [this] {
            // The action is looked up again inside the lambda because the pointer returned by make
            // is not yet known when the lambda is written.
            QAction *a = action(QStringLiteral("acVisningsmodus"));
            SetVisningsmodus(a->isChecked() ? 1 : 0);
        });
    mode->setCheckable(true);
    mode->setText(QStringLiteral("Visningsmodus"));
    QAction *sw = make(QStringLiteral("acSwitchViews"), QStringLiteral("acSwitchViews"), QString(),
                       [this] { SwitchViews(); });
    sw->setShortcut(Qt::Key_F6);
    sw->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    make(QStringLiteral("acDeleteLayout"), QStringLiteral("Slette"), QString(),
         [this] { DeleteLayout(); });
    make(QStringLiteral("acSetAsDefault"), QStringLiteral("Bruk som default"), QString(),
         [this] { SetLayoutAsDefault(); });
    make(QStringLiteral("acSetAsDefaultSearchTreeLayout"), QStringLiteral("Bruk som default"),
         QStringLiteral("Setter valgt (i komboboks) søkeoppsett som default/standard"),
         [this] { SetSearchLayoutAsDefault(); });
    make(QStringLiteral("acRefreshSearchTreeLayoutList"), QStringLiteral("Oppfrisk"),
         QStringLiteral("Oppfrisker listen over søkeoppsett"),
         [this] { FillSearchLayoutChooser(true); });
    QAction *edit =
        make(QStringLiteral("acEditSearchTreeLayouts"), QStringLiteral("Rediger søkeoppsett"),
             QString(), [this] { EditSearchLayouts(); });
    Q_UNUSED(edit);
    make(QStringLiteral("acRefreshResultlayoutList"), QStringLiteral("Oppfrisk"),
         QStringLiteral("Oppfrisker listen over resultatoppsett"),
         [this] { FillLayoutChooser(true); });
}

// Builds the menus and the tab pages; the Søking tab holds the header, then the search pages on
// the left and the grid with the viewer panel on the right.
void TfrmObjektRedigering::buildForm()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The menus: merged into the main window's menu bar in the MDI host,
    // shown in a bar of their own otherwise.
    m_mnuSearch = KavSearchMenu(this, [this](const QString &name) { return action(name); });
    m_mnuExport = KavActionMenu(
        QStringLiteral("Eksportere resultat"), this,
        {action(QStringLiteral("acSaveSelectedAsHTML")), action(QStringLiteral("acSaveAllAsHTML")),
         action(QStringLiteral("acSaveSelectedAsXLS")), action(QStringLiteral("acSaveAllAsXLS"))});
    // The report-template entries have no function; they stay hidden.
    for (const QString &caption : {QString(), QStringLiteral("Lage rapport av markerte"),
                                   QStringLiteral("Lage rapport av søkeresultat/liste"), QString(),
                                   QStringLiteral("Opprette/redigere rapportmaler")}) {
        // Empty captions become separators; every entry is added hidden.
        QAction *entry =
            caption.isEmpty() ? m_mnuExport->addSeparator() : m_mnuExport->addAction(caption);
        entry->setVisible(false);
    }
    // Created hidden; addReports adds the table's report entries to it.
    m_mniRapporter = new QMenu(QStringLiteral("Rapporter"), this);
    m_mniRapporter->menuAction()->setVisible(false);
    m_menuBar = new QMenuBar(this);
    m_menuBar->addMenu(m_mnuSearch);
    m_menuBar->addMenu(m_mnuExport);
    m_menuBar->addMenu(m_mniRapporter);
    outer->setMenuBar(m_menuBar);

    m_pageControl = new KavTabWidget(this);
    m_pageControl->setObjectName(QStringLiteral("PageControl2"));
    outer->addWidget(m_pageControl);
    // The filter on the tab bar and the page control sends clicks and tab keys through
    // SetActivePage, so the viewer is asked before its page appears or goes.
    m_pageControl->tabBar()->installEventFilter(this);
    m_pageControl->installEventFilter(this);
    connect(m_pageControl, &QTabWidget::currentChanged, this,
            [this](int Index) { pageChanged(Index); });

    m_tshTableView = new QWidget();
    m_tshTableView->setObjectName(QStringLiteral("tshTableView"));
    m_pageControl->addTab(m_tshTableView, QStringLiteral("Søking"));
    auto *pageLayout = new QVBoxLayout(m_tshTableView);
    pageLayout->setContentsMargins(2, 2, 2, 2);

    // The header: title on the left, the buttons on the right.
    auto *panel5 = new QWidget(m_tshTableView);
    // Fixed so the header keeps one line of buttons however the window is sized.
    panel5->setFixedHeight(41);
    auto *headerLayout = new QHBoxLayout(panel5);
    headerLayout->setContentsMargins(4, 2, 4, 2);
    m_header = new QLabel(panel5);
    m_header->setObjectName(QStringLiteral("Header1"));
    m_header->setAutoFillBackground(true);
    // Blue fading to the background (a list window's header is green).
    m_header->setStyleSheet(QStringLiteral(
        "QLabel { color: white; font-weight: bold; padding-left: 6px; background: "
        "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0000ff, stop:1 #c8c8ff); }"));
    headerLayout->addWidget(m_header, 1);
    // Panel3 holds the buttons; a search is dragged from it (or from the
    // header) and dropped on it.
    m_panel3 = new QWidget(panel5);
    m_panel3->setObjectName(QStringLiteral("Panel3"));
    auto *panel3Layout = new QHBoxLayout(m_panel3);
    panel3Layout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(m_panel3);
    // Each tool button shows and triggers its action, so enabling the action enables the button.
    auto button = [this, panel3Layout](QAction *Action, const QString &Name) {
        auto *b = new QToolButton(m_panel3);
        b->setObjectName(Name);
        b->setAutoRaise(true);
        b->setDefaultAction(Action);
        panel3Layout->addWidget(b);
        return b;
    };
    m_btnVisningsModus =
        button(action(QStringLiteral("acVisningsmodus")), QStringLiteral("btnVisningsModus"));
    m_btnGroupMode = new QToolButton(m_panel3);
    m_btnGroupMode->setObjectName(QStringLiteral("btnGroupMode"));
    m_btnGroupMode->setAutoRaise(true);
    m_btnGroupMode->setCheckable(true);
    m_btnGroupMode->setText(QStringLiteral("Sortering/Gruppering"));
    m_btnGroupMode->setToolTip(
        QStringLiteral("Laster alle poster inn i minnet, og lar deg gruppere/sortere"));
    // Not an action: clicked delivers the new checked state, which SetGroupMode may overrule.
    connect(m_btnGroupMode, &QToolButton::clicked, this,
            [this](bool On) { guarded([this, On] { SetGroupMode(On); }); });
    panel3Layout->addWidget(m_btnGroupMode);
    button(action(QStringLiteral("acExpandAllNodes")), QStringLiteral("ToolbarButton971"));
    button(action(QStringLiteral("acCollapseAllNodes")), QStringLiteral("ToolbarButton972"));
    // Drag events on the panel and the header are handed to searchDragEvent by eventFilter.
    m_panel3->setAcceptDrops(true);
    m_panel3->installEventFilter(this);
    m_header->installEventFilter(this);
    pageLayout->addWidget(panel5);

    auto *body = new QSplitter(Qt::Horizontal, m_tshTableView);
    pageLayout->addWidget(body, 1);
    buildLeftSide(body);
    buildRightSide(body);
    body->setStretchFactor(0, 0);
    body->setStretchFactor(1, 1);
    // Wide enough for the tab captions and the layout buttons in two rows.
    body->setSizes({300, 700});

    // Restarted on every focus change: moving down five rows 50 ms apart shows only the last one,
    // 100 ms after the last move.
    m_changeNodeTimer = new QTimer(this);
    m_changeNodeTimer->setInterval(100);
    m_changeNodeTimer->setSingleShot(true);
    connect(m_changeNodeTimer, &QTimer::timeout, this, [this] { changeNodeTimerFired(); });
    // Group mode is off at first, so expand and collapse start disabled.
    updateGroupActions();
}

void TfrmObjektRedigering::buildLeftSide(QWidget *Parent)
{
    m_leftPages = new KavTabWidget(Parent);
    m_leftPages->setObjectName(QStringLiteral("PageControl1"));
    m_leftPages->setMinimumWidth(150);

    // "Søke": tool bar over the inspector.
    const TKavSearchPage search = KavCreateSearchPage(
        action(QStringLiteral("acExecuteSearch")), action(QStringLiteral("acClearSearchValues")),
        action(QStringLiteral("acTerminateQuery")), QStringLiteral("dxInspector1"));
    // Kept for startSearch, which passes it to the control disabler.
    m_btnTerminateQuery = search.StopButton;
    m_inspectorControl = search.Inspector;
    m_leftPages->addTab(search.Page, QStringLiteral("Søke"));

    // "Resultatoppsett"
    auto *tshKolonner = new QWidget();
    tshKolonner->setObjectName(QStringLiteral("tshKolonner"));
    auto *grid = new QGridLayout(tshKolonner);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Oppsett"), tshKolonner), 0, 0);
    m_cboLayout = new QComboBox(tshKolonner);
    m_cboLayout->setObjectName(QStringLiteral("cboLayout"));
    grid->addWidget(m_cboLayout, 0, 1, 1, 2);
    auto *refresh = new QToolButton(tshKolonner);
    refresh->setObjectName(QStringLiteral("BitBtn5"));
    refresh->setDefaultAction(action(QStringLiteral("acRefreshResultlayoutList")));
    refresh->setToolTip(QStringLiteral("Oppfrisker listen over resultatsøkeoppsett"));
    grid->addWidget(refresh, 0, 3);
    // activated fires only on the user's choice, so filling the combo box in code loads no layout.
    connect(m_cboLayout, &QComboBox::activated, this, [this](int Index) {
        guarded([this, Index] {
            const int id = m_cboLayout->itemData(Index).toInt();
            DebugWindow().Print(QStringLiteral("cboLayoutChange, layoutID=%1").arg(id));
            LoadLayout(id, false);
        });
    });
    // Two rows of two, so that a narrow panel keeps every caption whole.
    auto *buttons = new QGridLayout();
    auto *btnNew = new QPushButton(QStringLiteral("Nytt"), tshKolonner);
    btnNew->setObjectName(QStringLiteral("BitBtn1"));
    btnNew->setVisible(false);
    connect(btnNew, &QPushButton::clicked, action(QStringLiteral("acClearSearchValues")),
            &QAction::trigger);
    // The button takes its caption from the action and triggers it; it does not follow the
    // action's enabled state.
    auto pushFor = [tshKolonner, buttons](QAction *Action, const QString &Name) {
        auto *b = new QPushButton(Action->text(), tshKolonner);
        b->setObjectName(Name);
        connect(b, &QPushButton::clicked, Action, &QAction::trigger);
        return b;
    };
    QPushButton *btnDefault =
        pushFor(action(QStringLiteral("acSetAsDefault")), QStringLiteral("btnDefault"));
    auto *save = new QPushButton(QStringLiteral("Lagre"), tshKolonner);
    save->setObjectName(QStringLiteral("btnSaveLayout"));
    connect(save, &QPushButton::clicked, this, [this] { guarded([this] { SaveLayout(); }); });
    auto *saveAs = new QPushButton(QStringLiteral("Lagre som..."), tshKolonner);
    saveAs->setObjectName(QStringLiteral("btnSaveLayoutAs"));
    connect(saveAs, &QPushButton::clicked, this, [this] { guarded([this] { SaveLayoutAs(); }); });
    QPushButton *btnSlette =
        pushFor(action(QStringLiteral("acDeleteLayout")), QStringLiteral("btnSlette"));
    buttons->addWidget(save, 0, 0);
    buttons->addWidget(saveAs, 0, 1);
    buttons->addWidget(btnDefault, 1, 0);
    buttons->addWidget(btnSlette, 1, 1);
    grid->addLayout(buttons, 1, 0, 1, 4);
    m_chkUseOuterJoins = new QCheckBox(QStringLiteral("Vis alle"), tshKolonner);
    m_chkUseOuterJoins->setObjectName(QStringLiteral("chkUseOuterJoins"));
    // On by default; ExecuteSearch and SearchForObjects pass its state to the query builder as
    // outer joins for the layout's nodes.
    m_chkUseOuterJoins->setChecked(true);
    m_chkUseOuterJoins->setToolTip(
        QStringLiteral("Ta med alle relevante rader i søkeresultatet, såkalt \"ytre joins\""));
    grid->addWidget(m_chkUseOuterJoins, 2, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Sortering"), tshKolonner), 3, 0);
    m_cboSortering = new QComboBox(tshKolonner);
    m_cboSortering->setObjectName(QStringLiteral("cboSortering"));
    m_cboSortering->setToolTip(QStringLiteral("Hva man evt. ønsker søkeresultatet sortert på"));
    grid->addWidget(m_cboSortering, 3, 1, 1, 3);
    // Filled by the layout editor that InternalBrowseTable attaches to it.
    m_treelistColumns = KavCreateFieldLayoutTree(tshKolonner);
    m_treelistColumns->setObjectName(QStringLiteral("treelistColumns"));
    grid->addWidget(m_treelistColumns, 4, 0, 1, 4);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    m_leftPages->addTab(tshKolonner, QStringLiteral("Resultatoppsett"));

    // "Søkeoppsett"
    auto *tshSearchLayout = new QWidget();
    tshSearchLayout->setObjectName(QStringLiteral("tshSearchLayout"));
    auto *sl = new QGridLayout(tshSearchLayout);
    sl->setContentsMargins(2, 2, 2, 2);
    sl->addWidget(new QLabel(QStringLiteral("Oppsett"), tshSearchLayout), 0, 0);
    m_cboSearchLayout = new QComboBox(tshSearchLayout);
    m_cboSearchLayout->setObjectName(QStringLiteral("cboSearchLayout"));
    sl->addWidget(m_cboSearchLayout, 0, 1);
    connect(m_cboSearchLayout, &QComboBox::activated, this, [this](int Index) {
        guarded([this, Index] { ApplySearchLayout(m_cboSearchLayout->itemData(Index).toInt()); });
    });
    auto *refreshSearch = new QToolButton(tshSearchLayout);
    refreshSearch->setObjectName(QStringLiteral("BitBtn3"));
    refreshSearch->setDefaultAction(action(QStringLiteral("acRefreshSearchTreeLayoutList")));
    sl->addWidget(refreshSearch, 0, 2);
    auto *def = new QPushButton(QStringLiteral("Bruk som default"), tshSearchLayout);
    def->setObjectName(QStringLiteral("BitBtn2"));
    def->setToolTip(QStringLiteral("Setter valgt (i komboboks) søkeoppsett som default/standard"));
    connect(def, &QPushButton::clicked, action(QStringLiteral("acSetAsDefaultSearchTreeLayout")),
            &QAction::trigger);
    sl->addWidget(def, 1, 0, 1, 3);
    auto *edit = new QPushButton(QStringLiteral("Rediger søkeoppsett"), tshSearchLayout);
    edit->setObjectName(QStringLiteral("BitBtn4"));
    connect(edit, &QPushButton::clicked, action(QStringLiteral("acEditSearchTreeLayouts")),
            &QAction::trigger);
    sl->addWidget(edit, 2, 0, 1, 3);
    sl->setRowStretch(3, 1);
    sl->setColumnStretch(1, 1);
    m_leftPages->addTab(tshSearchLayout, QStringLiteral("Søkeoppsett"));
}

void TfrmObjektRedigering::buildRightSide(QWidget *Parent)
{
    m_pnlRightSide = new QWidget(Parent);
    m_pnlRightSide->setObjectName(QStringLiteral("pnlRightSide"));
    auto *layout = new QVBoxLayout(m_pnlRightSide);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Vertical, m_pnlRightSide);
    m_splitter->setObjectName(QStringLiteral("Splitter3"));
    layout->addWidget(m_splitter);
    m_grid = new KavGrid(m_splitter);
    m_grid->setObjectName(QStringLiteral("grid1"));
    m_grid->setMultiSelect(true);
    m_grid->setSummaryFormat(QStringLiteral(" Antall: #"));
    m_grid->setGroupPanelHint(
        QStringLiteral("Dra en eller flere kolonneoverskrifter hit for å gruppere"));
    m_pnlViewer = new QWidget(m_splitter);
    m_pnlViewer->setObjectName(QStringLiteral("pnlViewer"));
    auto *viewerLayout = new QVBoxLayout(m_pnlViewer);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    // The grid may never be collapsed away; the viewer panel may.
    m_splitter->setCollapsible(0, false);
    // Shown only while the viewing mode is 1.
    m_pnlViewer->hide();

    // Drag and drop of result rows; the keys of a drag event over the grid
    // are kept for the key modes of the drag.
    m_grid->onStartDrag = [this](const std::vector<int> &Rows) {
        QMimeData *mime = nullptr;
        guarded([this, &Rows, &mime] { mime = grid1StartDrag(Rows); });
        return mime;
    };
    m_grid->onDragOver = [this](const QMimeData *Mime, int) {
        bool accept = false;
        guarded([this, Mime, &accept] { accept = grid1DragOver(Mime); });
        return accept;
    };
    m_grid->onDrop = [this](const QMimeData *Mime, int, Qt::DropAction) {
        bool taken = false;
        guarded([this, Mime, &taken] { taken = grid1DragDrop(Mime); });
        return taken;
    };
    m_grid->onEndDrag = [this](Qt::DropAction Action) {
        guarded([this, Action] { grid1EndDrag(Action); });
    };
    // Ctrl+End reads the rest of the result under a window that can stop it.
    m_grid->onReadRest = [this] {
        bool read = false;
        guarded([this, &read] {
            read = KavExpressGrid_FetchAllRows(m_grid, QStringLiteral("Alle rader"),
                                               OnReadRestProgressShown);
        });
        return read;
    };
    // Watched for the first paint after a search and for the keyboard modifiers of a drag over the
    // grid.
    m_grid->view()->viewport()->installEventFilter(this);
    m_highlightedText = m_grid->view()->palette().color(QPalette::HighlightedText);
    m_popmOperations = new QMenu(this);
    m_popmOperations->setObjectName(QStringLiteral("popmOperations"));
    m_popmOperationsOnRows = new QMenu(this);
    m_popmOperationsOnRows->setObjectName(QStringLiteral("popmOperationsOnRows"));

    connect(m_grid, &KavGrid::rowDoubleClicked, this,
            [this](int) { guarded([this] { gridDoubleClicked(); }); });
    connect(m_grid, &KavGrid::focusedRowChanged, this, [this](int) { focusedRowChanged(); });
    connect(m_grid, &KavGrid::groupingChanged, this, [this] { updateGroupActions(); });
    // A grid error is checked for a lost connection first; once the window counts the connection
    // as lost, the grid's own message is not shown, since the lost-connection message covers it.
    connect(m_grid, &KavGrid::errorOccurred, this, [this](const QString &Message) {
        checkSessionAfterError(Message);
        if (m_connectionLost)
            return;
        // Said once the grid's own work has returned to the event loop.
        QPointer<TfrmObjektRedigering> self(this);
        // The grid's message waits for the event loop, so no modal box opens inside the grid's own
        // work.
        QTimer::singleShot(0, this, [self, Message] {
            if (self)
                showMessage(TMsgDlgType::mtError, Message);
        });
    });
}

// Without a symbol provider or a 16x16 image list the pages simply have no icons.
void TfrmObjektRedigering::setupPageImages()
{
    IKavGraphicSymbolProviderPtr provider = KavGetGraphicSymbolProvider();
    if (!provider)
        return;
    IKavImageListPtr images = provider->FindImageList(QStringLiteral("16x16"), false);
    if (!images)
        return;
    auto iconOf = [&images, &provider](const QString &Name) -> QIcon {
        IKAVGraphicSymbolPtr symbol = provider->FindSymbol(Name, false);
        if (!symbol)
            return QIcon();
        const int index = images->FindImageIndex(symbol, false);
        // Both bounds are checked, since FindImageIndex may give -1 or an index outside the list.
        if (index < 0 || index >= images->GetImageList().size())
            return QIcon();
        return QIcon(QPixmap::fromImage(images->GetImageList().at(index)));
    };
    m_pageControl->setTabIcon(0, iconOf(QStringLiteral("Metabasen#Soek")));
    IKAVGraphicSymbolPtr symbol = provider->FindSymbol(m_table->GetObjectTypeKey(), false);
    // Kept for dockViewerAsPage, which puts the icon on the viewer's tab each time that tab is
    // made; -1 when the table's object type has no symbol.
    m_viewerPageImageIndex = symbol ? images->FindImageIndex(symbol, false) : -1;
}

// ===========================================================================
// Opening

TfrmObjektRedigering *TfrmObjektRedigering::BrowseTable(TKAV_MetaController *MetaController,
                                                        const IKavBrowseTableArgumentsPtr &Args)
{
    L1TraceBlock trace(QStringLiteral("BrowseTable"));
    KAV_ASSERT(Args, "TfrmObjektRedigering.BrowseTable: Args");
    KAV_ASSERT(MetaController, "TfrmObjektRedigering.BrowseTable: MetaController");
    KAV_ASSERT(MetaController->MetaData(), "TfrmObjektRedigering.BrowseTable: MetaData");
    KAV_ASSERT(MetaController->GetDBServices(), "TfrmObjektRedigering.BrowseTable: DBServices");
    // The wait cursor lasts until BrowseTable returns or throws.
    TKavWait wait = TKavWaitManager::CreateWait();

    IKavDBServicesPtr services = Args->GetDBServices();
    // Arguments without services get a clone, so the window's session is its own.
    if (!services)
        services = MetaController->GetDBServices()->Clone();
    TKavMetaData_Table *table = Args->GetTable();
    KAV_ASSERT(table, "TfrmObjektRedigering.BrowseTable: Table");
    // Done on the services before the window's dataset gets its connection from them.
    EnableRolesForMetaTable(services, table);

    auto *window = new TfrmObjektRedigering(services, table);
    // Only a clone made here belongs to the window; KavReleaseDataSet in the destructor is told
    // so.
    window->m_ownsServices = !Args->GetDBServices();
    // Until the window is shown, a failure deletes it and passes the error on, so no half-made
    // window stays behind.
    try {
        window->InternalBrowseTable(MetaController, Args);
    } catch (...) {
        // Nothing of a half-made window stays on screen.
        delete window;
        throw;
    }
    try {
        window->BuildOperationsOnRowsMenu();
    } catch (...) {
        delete window;
        throw;
    }
    // The menu bar is passed so that the host can merge the menus or leave the window its own bar.
    KavShowSearchWindow(window, window->m_menuBar);
    return window;
}

void TfrmObjektRedigering::InternalBrowseTable(TKAV_MetaController *MetaController,
                                               const IKavBrowseTableArgumentsPtr &Args)
{
    KAV_ASSERT(MetaController, "TfrmObjektRedigering.InternalBrowseTable: MetaController");
    KAV_ASSERT(Args, "TfrmObjektRedigering.InternalBrowseTable: Args");
    // A browse window has no list, so ExecuteSearch takes the query builder's path.
    m_list.reset();
    L1TraceBlock trace(QStringLiteral("InternalBrowseTable"));

    // From here the arguments' holder can reach the window's browser, as the viewer does.
    Args->SetObjectViewerBrowser(m_browser);
    m_metaController = MetaController;
    TKavMetaData_Table *table = Args->GetTable();
    KAV_ASSERT(table, "TfrmObjektRedigering.InternalBrowseTable: Table");
    m_table = table;
    m_tableID = table->TableID();

    setWindowTitle(table->DisplayName());
    m_header->setText(table->DisplayName());
    m_leftPages->setWindowTitle(table->DisplayName());

    FillSortChooser(table);
    // Index 1 of the sort chooser is preselected after FillSortChooser has filled it.
    m_cboSortering->setCurrentIndex(1);

    IKAVMetaDataPtr model = MetaController->MetaData();
    m_queryBuilder = KavCreateQueryBuilder(model, nullptr);
    // The key of the root comes first as "rowid" (only a one-column key can).
    m_queryBuilder->SetIncludeRowID(hasOneColumnKey());
    // The inspector's pick lists read through the window's own services.
    m_inspector = std::make_shared<TKavQueryInspector>(m_dbServices);
    m_inspector->SetInspector(m_inspectorControl);
    m_fieldLayout = TKavMetaData_FieldLayout::Create(model.get());
    m_queryBuilder->SetFieldLayout(m_fieldLayout);
    m_queryBuilder->SetRootTable(table);
    m_layoutEditor = std::make_shared<TKavFieldLayoutEditor_TreeList>(m_treelistColumns, 0, 1, 2);
    m_layoutEditor->OnToggleClick = [this](QTreeWidgetItem *Node, const QString &NewText) {
        OnIncludeToggled(Node, NewText);
    };
    // The field layout is rooted at the builder's root node, so the layout editor and the builder
    // refer to the same nodes.
    m_fieldLayout->SetRootNode(m_queryBuilder->GetRootNode());
    m_layoutEditor->ShowNodeTree(m_fieldLayout->GetRootNode());
    m_layoutEditor->ShowFieldLayout(m_fieldLayout);
    const QList<QImage> &icons = MetaController->GetMetaTableSmallImages();
    // An image index outside the controller's image list leaves the window without an icon.
    if (table->ImageIndex() >= 0 && table->ImageIndex() < icons.size())
        setWindowIcon(QIcon(QPixmap::fromImage(icons.at(table->ImageIndex()))));

    // The viewer's tab goes in before the Info page is added; later re-docking puts it before Info
    // by dockViewerAsPage's rule.
    createViewer();

    FillLayoutChooser(true);
    FillSearchLayoutChooser(false);
    // A search layout is applied only when FillSearchLayoutChooser left one chosen.
    if (m_cboSearchLayout->currentIndex() >= 0)
        ApplySearchLayout(m_cboSearchLayout->currentData().toInt());

    setupInfoPage();
    addReports();
}

void TfrmObjektRedigering::createViewer()
{
    // Without a meta controller or a GUI controller the window runs without a viewer, and
    // everything viewer-related is skipped.
    TKAVGUIController *gui = m_metaController ? m_metaController->GUIController() : nullptr;
    if (!gui)
        return;
    // The window owns the viewer through its control once the control is
    // one of its pages; until then a failure must free it here.
    std::unique_ptr<IKAVObjectViewer> viewer(gui->CreateViewer(m_table, ovsDefault));
    if (!viewer)
        return;
    QWidget *control = viewer->GetControl();
    // The viewer is still held by the unique_ptr, so raising here frees it.
    if (!control) {
        KavRaiseInternalError(
            QStringLiteral("Objektvieweren for dette objektet returnerer nil på GetControl."),
            kClassName + QStringLiteral(".InternalBrowseTable"));
    }
    // The viewer gets the browser before its control becomes a page, since a page may be shown as
    // soon as it is inserted.
    viewer->SetBrowser(m_browser);
    // The control's height at creation decides the viewer panel's height in mode 1 (see
    // ViewerPanelHeight).
    m_viewerHeight = control->height();
    m_viewerControl = control;
    dockViewerAsPage();
    // Ownership passes to the control only after docking succeeded.
    m_viewer = viewer.release();
    // The search page stays the current page after the viewer's tab is inserted.
    m_pageControl->setCurrentIndex(0);
}

void TfrmObjektRedigering::dockViewerAsPage()
{
    QWidget *control = m_viewerControl;
    const QString caption =
        m_table->ViewerTabTitle().isEmpty() ? m_table->DisplayName() : m_table->ViewerTabTitle();
    // The viewer's tab goes before the Info page when there is one, so Info stays last.
    int at = m_pageControl->count();
    if (m_infoPage) {
        const int info = m_pageControl->indexOf(m_infoPage);
        if (info >= 0)
            at = info;
    }
    const bool old = m_changingViewMode;
    // While it is set, askViewerAboutPageChange lets page changes through without asking the
    // viewer; the old value is restored so that a caller that set it keeps it set.
    m_changingViewMode = true;
    m_pageControl->insertTab(at, control, caption);
    m_changingViewMode = old;
    // The tab widget shows the page when it becomes current; shown now, a page
    // that is not current would be painted through the current one.
    if (m_pageControl->currentWidget() == control)
        control->show();
    // The icon is looked up again from the provider, since the tab is made anew each time the
    // viewer returns to a tab.
    if (m_viewerPageImageIndex >= 0) {
        if (IKavGraphicSymbolProviderPtr provider = KavGetGraphicSymbolProvider())
            if (IKavImageListPtr images = provider->FindImageList(QStringLiteral("16x16"), false))
                if (m_viewerPageImageIndex < images->GetImageList().size())
                    m_pageControl->setTabIcon(
                        at, QIcon(QPixmap::fromImage(
                                images->GetImageList().at(m_viewerPageImageIndex))));
    }
}

void TfrmObjektRedigering::dockViewerInPanel()
{
    QWidget *control = m_viewerControl;
    const int index = m_pageControl->indexOf(control);
    // removeTab leaves the widget alive; adding it to the panel's layout reparents it there.
    if (index >= 0)
        m_pageControl->removeTab(index);
    m_pnlViewer->layout()->addWidget(control);
    control->show();
}

int TfrmObjektRedigering::viewerPageIndex() const
{
    // -1 when there is no viewer or the viewer sits in the panel (mode 1).
    return m_viewerControl ? m_pageControl->indexOf(m_viewerControl) : -1;
}

QWidget *TfrmObjektRedigering::ViewerPage() const
{
    return viewerPageIndex() >= 0 ? m_viewerControl.data() : nullptr;
}

// Process-wide: the hooks apply to every window opened afterwards, since setupInfoPage reads them
// when a window opens.
void TfrmObjektRedigering::SetInfoHooks(THasInfoEvent HasInfo, TShowInfoEvent ShowInfo)
{
    hasInfoHook() = std::move(HasInfo);
    showInfoHook() = std::move(ShowInfo);
}

void TfrmObjektRedigering::SetSearchStepHook(TSearchStepHook Hook)
{
    searchStepHook = Hook;
}

// The Info page is added empty, with a layout only; showInfoHook fills it the first time it is
// shown.
void TfrmObjektRedigering::setupInfoPage()
{
    const int application = m_metaController ? m_metaController->ApplicationID : 0;
    if (!hasInfoHook())
        return;
    // The Info page is an extra: when asking for it fails, the window opens
    // without it.
    bool hasInfo = false;
    try {
        hasInfo = hasInfoHook()(m_dbServices, m_table, application);
    } catch (const std::exception &e) {
        DebugWindow().Warning(QStringLiteral("Info-siden for tabellen %1 kunne ikke sjekkes: %2")
                                  .arg(m_table->Name(), KavErrorText(e)));
        hasInfo = false;
    }
    if (!hasInfo)
        return;
    m_infoPage = new QWidget();
    m_infoPage->setObjectName(QStringLiteral("InfoPage"));
    // The layout is owned by the page, so the pointer need not be kept.
    new QVBoxLayout(m_infoPage);
    const bool old = m_changingViewMode;
    m_changingViewMode = true;
    m_pageControl->addTab(m_infoPage, QStringLiteral("Info"));
    m_changingViewMode = old;
}

// Without a model, reports or reports for this object type the Rapporter menu stays empty.
void TfrmObjektRedigering::addReports()
{
    IKAVMetaDataPtr model = m_metaController ? m_metaController->MetaData() : nullptr;
    if (!model || !model->GetReports())
        return;
    IKavReportsForObjectTypePtr reports = model->GetReports()->GetReportsForObjectType(m_table);
    if (reports)
        AddReportMenuItems(reports, m_mniRapporter, m_browser);
}

TKavMetaData_Table *TfrmObjektRedigering::GetTable() const
{
    // The table is looked up in the controller's current model by m_tableID; a model without that
    // id fails the assertion.
    KAV_ASSERT(m_metaController && m_metaController->MetaData(),
               "TfrmObjektRedigering.GetTable: no model");
    TKavMetaData_Table *table = m_metaController->MetaData()->FindTableByID(m_tableID);
    KAV_ASSERT(table, "TfrmObjektRedigering.GetTable: the table is not in the model");
    return table;
}

QString TfrmObjektRedigering::GetCurrentID() const
{
    KAV_ASSERT(m_dataSet && m_dataSet->isActive(), "TfrmObjektRedigering.GetCurrentID: dataset");
    // Without a one-column key in the result no row has a single id, and asking for one is an
    // internal error.
    if (!m_keyField)
        KavRaiseInternalError(QStringLiteral("Ingen primærnøkkel satt."),
                              kClassName + QStringLiteral(".GetCurrentID"));
    // An empty dataset or no current row gives an empty string, not an error.
    if (m_dataSet->isEmpty() || m_dataSet->currentRow() < 0)
        return QString();
    return m_keyField->asString();
}

QList<QMenu *> TfrmObjektRedigering::MergeMenus() const
{
    // Menus the host may merge into its own bar, in the order they appear.
    return {m_mnuSearch, m_mnuExport, m_mniRapporter};
}

// ===========================================================================
// Pages and view modes

bool TfrmObjektRedigering::SearchPageActive() const
{
    // Tab 0 is always the search page; the viewer and the Info page come after it.
    return m_pageControl->currentIndex() == 0;
}

bool TfrmObjektRedigering::ViewerInView() const
{
    // In mode 1 the viewer is always in view; in mode 0 any page other than the search page
    // counts, the Info page included.
    return !(SearchPageActive() && m_visningsmodus == 0);
}

TfrmObjektRedigering::TViewerPageQuestion
TfrmObjektRedigering::ViewerPageQuestion(quint8 Mode, int From, int To, int ViewerPage)
{
    // In mode 1 the viewer sits in the panel and no page change hides or shows it. Example with
    // mode 0 and the viewer on tab 1: 0 to 1 is BecomesVisible, 1 to 2 is BecomesInvisible, 0 to 2
    // is None.
    if (Mode != 0 || ViewerPage < 0 || From == To)
        return TViewerPageQuestion::None;
    if (To == ViewerPage)
        return TViewerPageQuestion::BecomesVisible;
    if (From == ViewerPage)
        return TViewerPageQuestion::BecomesInvisible;
    return TViewerPageQuestion::None;
}

bool TfrmObjektRedigering::askViewerAboutPageChange(int From, int To)
{
    // Page changes the window makes itself, such as docking the viewer or switching modes, are not
    // asked about.
    if (m_changingViewMode)
        return true;
    auto *notify = dynamic_cast<IKAVObjectViewerVisibilityNotification *>(m_viewer);
    if (!notify)
        return true;
    const TViewerPageQuestion question =
        ViewerPageQuestion(m_visningsmodus, From, To, viewerPageIndex());
    if (question == TViewerPageQuestion::None)
        return true;
    bool allow = true;
    try {
        if (question == TViewerPageQuestion::BecomesVisible)
            notify->OnViewerBecomesVisible(allow);
        else
            notify->OnViewerBecomesInvisible(allow);
    } catch (const std::exception &e) {
        showError(e);
        return false;
    }
    return allow;
}

bool TfrmObjektRedigering::SetActivePage(int Index)
{
    // An index out of range or already current changes nothing and reports only whether that index
    // is current: 0 while 0 is current gives true, 5 with three pages gives false.
    if (Index < 0 || Index >= m_pageControl->count() || Index == m_pageControl->currentIndex())
        return Index == m_pageControl->currentIndex();
    if (!askViewerAboutPageChange(m_pageControl->currentIndex(), Index))
        return false;
    const bool old = m_changingViewMode;
    // The flag only silences askViewerAboutPageChange; currentChanged still reaches pageChanged.
    m_changingViewMode = true;
    m_pageControl->setCurrentIndex(Index);
    m_changingViewMode = old;
    return true;
}

bool TfrmObjektRedigering::eventFilter(QObject *Watched, QEvent *Event)
{
    // searchDone sets the flag; the grid's first paint queues restoreControls for the next pass of
    // the event loop, and the paint itself goes on unfiltered.
    if (m_restoreAfterPaint && m_grid && Watched == m_grid->view()->viewport() &&
        Event->type() == QEvent::Paint) {
        // The rows are being painted: the rest of the window comes back in
        // the next pass of the event loop, not in this paint.
        m_restoreAfterPaint = false;
        QPointer<TfrmObjektRedigering> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->restoreControls();
            },
            Qt::QueuedConnection);
    }
    if (m_grid && Watched == m_grid->view()->viewport() &&
        (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove ||
         Event->type() == QEvent::Drop))
        m_dragModifiers = static_cast<QDropEvent *>(Event)->modifiers();
    if ((Watched == m_panel3 || Watched == m_header) && searchDragEvent(Watched, Event))
        return true;
    // Page changes are asked about before they happen: a click on another
    // tab, or the keys that move between tabs, go through SetActivePage.
    QTabBar *bar = m_pageControl ? m_pageControl->tabBar() : nullptr;
    if (bar && Watched == bar && Event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(Event);
        const int index = bar->tabAt(mouse->position().toPoint());
        // The click is taken here and not passed to the tab bar, so a page change the viewer
        // refuses leaves the old tab current.
        if (mouse->button() == Qt::LeftButton && index >= 0 &&
            index != m_pageControl->currentIndex()) {
            SetActivePage(index);
            return true;
        }
    }
    if ((Watched == bar || Watched == m_pageControl) && Event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(Event);
        int step = 0;
        if (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ControlModifier))
            step = 1;
        else if (key->key() == Qt::Key_Backtab && (key->modifiers() & Qt::ControlModifier))
            step = -1;
        else if (Watched == bar && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up))
            step = -1;
        else if (Watched == bar && (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down))
            step = 1;
        if (step != 0 && m_pageControl->count() > 1) {
            const int n = m_pageControl->count();
            // Wraps around: with three pages, one step back from page 0 gives (0 - 1 + 3) % 3 = 2.
            SetActivePage((m_pageControl->currentIndex() + step + n) % n);
            return true;
        }
    }
    // Wheel events on the tab bar are swallowed, since the tab bar would change pages without the
    // viewer being asked.
    if (bar && Watched == bar && Event->type() == QEvent::Wheel)
        return true;
    return QWidget::eventFilter(Watched, Event);
}

void TfrmObjektRedigering::pageChanged(int Index)
{
    if (!m_infoPage || Index != m_pageControl->indexOf(m_infoPage) || m_infoShown)
        return;
    // Set before the hook runs, so a hook that throws is not tried again on the next visit.
    m_infoShown = true;
    if (showInfoHook())
        guarded([this] {
            showInfoHook()(m_infoPage, m_dbServices, m_table,
                           m_metaController ? m_metaController->ApplicationID : 0);
        });
}

int TfrmObjektRedigering::ViewerPanelHeight(int ViewerHeight, int RightPanelHeight)
{
    // The viewer's own height plus 32, but leaving the grid at least 50 pixels and the viewer
    // never less than 50. Viewer 300 in a panel of 400 gives 332; in a panel of 200 gives 150; in
    // a panel of 80, min(332, 30) = 30 becomes 50.
    return std::max(50, std::min(ViewerHeight + 32, RightPanelHeight - 50));
}

void TfrmObjektRedigering::SetVisningsmodus(quint8 Mode)
{
    if (Mode == m_visningsmodus)
        return;
    // Cleared by Clear's destructor on every way out, including the throw of KavAbortOperation
    // below.
    m_changingViewMode = true;
    struct Clear
    {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{m_changingViewMode};
    QAction *modeAction = action(QStringLiteral("acVisningsmodus"));

    // Going to mode 1 from the search page brings the viewer into view, so the viewer is asked
    // first; a refusal resets the action's check and aborts silently.
    if (Mode == 1 && SearchPageActive()) {
        if (auto *notify = dynamic_cast<IKAVObjectViewerVisibilityNotification *>(m_viewer)) {
            bool allow = true;
            notify->OnViewerBecomesVisible(allow);
            if (!allow) {
                modeAction->setChecked(m_visningsmodus == 1);
                KavAbortOperation();
            }
        }
    }
    m_visningsmodus = Mode;
    modeAction->setChecked(Mode == 1);
    // Without a viewer only the mode and the action's check change.
    if (!m_viewer)
        return;
    if (!m_viewerControl)
        KavRaiseInternalError(
            QStringLiteral("Objektvieweren for dette objektet returnerer nil på GetControl."),
            QStringLiteral("TfrmObjektRedigering.SetVisningsmodus"));
    if (Mode == 0) {
        m_pnlViewer->layout()->removeWidget(m_viewerControl);
        dockViewerAsPage();
        m_pnlViewer->hide();
    } else {
        // The height is worked out before the control leaves its tab, from the right side's height
        // at this moment.
        const int right = m_pnlRightSide->height();
        const int height = ViewerPanelHeight(m_viewerHeight, right);
        dockViewerInPanel();
        m_pnlViewer->show();
        m_splitter->refresh();
        // The room is the splitter's height minus its handle; the viewer gets the computed height
        // and the grid the rest, never below 0.
        const int room = m_splitter->height() - m_splitter->handleWidth();
        m_splitter->setSizes({std::max(0, room - height), height});
        // In mode 1 grid and viewer share the search page, so it becomes current.
        m_pageControl->setCurrentIndex(0);
    }
}

void TfrmObjektRedigering::SwitchViews()
{
    // F6 switches between the search page and the viewer's tab; in mode 1 ShowViewerPage changes
    // nothing, so F6 on the search page leaves it current.
    if (SearchPageActive())
        m_browser->ShowViewerPage(true);
    else
        SetActivePage(0);
}

// ===========================================================================
// Searching

bool TfrmObjektRedigering::IsSearching() const
{
    // The disabler lives from F5 until the controls are back.
    return (m_thread && m_thread->IsRunning()) || m_disabler != nullptr;
}

bool TfrmObjektRedigering::hasOneColumnKey() const
{
    // A row id and a single key field are possible only for a key of exactly one column that the
    // table can name.
    return m_table && m_table->Key().GetFieldCount() == 1 && m_table->FindPrimaryKeyField();
}

QString TfrmObjektRedigering::keyFieldName() const
{
    // Empty for a key of several columns or none, which leaves the result without a key field.
    return hasOneColumnKey() ? m_table->PrimaryKeyFieldName() : QString();
}

void TfrmObjektRedigering::refuseSecondSearch()
{
    // A search needs the session: a running search, another dataset thread on that session, or the
    // session lent to a fetch all refuse it.
    KAV_ASSERT(m_dataSet, "TfrmObjektRedigering: no dataset");
    PgSession *session = m_dataSet->session();
    KAV_ASSERT(session, "TfrmObjektRedigering: the dataset has no session");
    // Until the result's read transaction has ended, the session is still busy.
    if (IsSearching() || KavIsDataSetThreadRunning(session) || m_dataSet->sessionOnLoan())
        throw EKavError(kBusy);
}

void TfrmObjektRedigering::renewLostSession()
{
    // A session whose connection was lost logs on again at its next
    // statement, and the window keeps it: its viewer's datasets and edits
    // are on it, and services made anew would leave them there while the
    // viewer's save committed the new session.
    PgSession *session = m_dataSet->session();
    // A connected session, or one that lost its connection and will log on again at its next
    // statement, is kept; only the flags are cleared so that a new loss is reported again.
    if (session && (session->isConnected() || session->connectionLost())) {
        m_connectionLost = false;
        m_lostReported = false;
        return;
    }
    // A session logged off: the next search gets a new one, made as the
    // window's first one was.
    KAV_ASSERT(m_metaController, "TfrmObjektRedigering: no meta controller");
    // A logged-off session is replaced by a clone made as BrowseTable made the first one: schema
    // set, roles enabled.
    IKavDBServicesPtr fresh = m_metaController->GetDBServices()->Clone();
    if (!m_table->Schema().isEmpty())
        if (auto oracle = std::dynamic_pointer_cast<IKavOracleDBServices>(fresh))
            oracle->SetCurrentSchema(m_table->Schema());
    EnableRolesForMetaTable(fresh, m_table);
    // The grid lets go of the dataset and the key field is cleared before the dataset is closed
    // and given the new connection.
    m_grid->setDataSet(nullptr);
    m_keyField = nullptr;
    m_dataSet->close();
    fresh->AssignConnectionTo(m_dataSet.get());
    m_dbServices = fresh;
    // The window now owns these services, so its destructor may break off their commit.
    m_ownsServices = true;
    // The pick lists of the inspector read through the window's session.
    IKavQueryInspectorPtr inspector = std::make_shared<TKavQueryInspector>(m_dbServices);
    // The typed search values go into the builder before the old inspector lets go of the control,
    // and come back through ShowConstraintValues once the new inspector and search layout are in
    // place.
    m_inspector->StoreConstraints(m_queryBuilder);
    m_inspector->SetInspector(nullptr);
    inspector->SetInspector(m_inspectorControl);
    m_inspector = inspector;
    if (m_cboSearchLayout->currentIndex() >= 0)
        ApplySearchLayout(m_cboSearchLayout->currentData().toInt());
    m_inspector->ShowConstraintValues(m_queryBuilder);
    m_connectionLost = false;
    m_lostReported = false;
}

void TfrmObjektRedigering::prepareSearch()
{
    // Throws before anything is changed, so a refused search leaves the window as it was.
    refuseSecondSearch();
    PgSession *session = m_dataSet->session();
    // Work of the viewer's in a transaction that went with a lost connection
    // is dropped before the search, which would only meet that transaction:
    // leaving the viewer's object, as the search's result leaves it, drops
    // it and says so once (a viewer that cannot be cleared drops it at its
    // close question). Work nobody drops (no viewer holds it) is dropped
    // here, and said to be lost.
    if (session->uncommittedWorkLost()) {
        // Clearing the viewer leaves its object, which drops lost work the viewer held and says so
        // once.
        if (m_viewer)
            clearViewer();
        // A viewer that could not drop its lost work by clearing gets its close question, which
        // drops it there.
        if (m_viewer && session->uncommittedWorkLost()) {
            bool canClose = true;
            guarded([this, &canClose] { m_viewer->CloseQuery(canClose); });
        }
        // Whatever work is still lost belongs to no viewer and is dropped here with nothing to
        // cancel or read again.
        UnheldWork unheld(*session);
        KavDropLostWork(unheld, KavAfterLoss::Leave);
    }
    // A lost or logged-off session is settled before the search would meet it.
    if (m_connectionLost || !session->isConnected())
        renewLostSession();
    m_keyField = nullptr;
    // The grid leaves load-all mode, since the new result arrives row by row.
    SetGroupMode(false);
    // The layout editor's state is stored before the builder is asked for SQL.
    StoreEditorInto(m_currentLayoutInfo);
    // Kept for the search; empty without a one-column key.
    m_keyFieldName = keyFieldName();
    // Only a list's own SQL runs in a read-only transaction.
    m_dataSet->setReadOnlyTransaction(false);
}

void TfrmObjektRedigering::traceSQL(const QString &SQL)
{
    TL1DebugWindow &trace = DebugWindow();
    if (!trace.IsActive())
        return;
    // Only written when the debug window is active; the XML is the builder's query as it would be
    // saved.
    trace.Print(QStringLiteral("SQL:"));
    trace.Print(SQL);
    trace.Print(QStringLiteral("XML:"));
    try {
        trace.Print(m_queryBuilder->SaveToXML());
    } catch (const std::exception &) {
        // A program-made constraint cannot be written as a stored query.
    }
}

void TfrmObjektRedigering::ExecuteSearch()
{
    // A list window of any kind other than 2 searches its list through the list's subquery,
    // without the preparation a builder search gets.
    if (m_list && m_list->GetListKind() != 2) {
        // A list window searches its list; a stored search is an ordinary one.
        refuseSecondSearch();
        listSearch(KavListSubQuery(*m_list), true);
        return;
    }
    // Each searchStep label marks the end of one stage, for a hook that times them.
    searchStep("F5");
    TKavWait wait = TKavWaitManager::CreateWait();
    searchStep("wait cursor");
    prepareSearch();
    searchStep("prepare (busy check, layout editor stored)");
    KAV_ASSERT(m_queryBuilder, "TfrmObjektRedigering.ExecuteSearch: QueryBuilder");
    // The outer-join choice and the sort are applied to the builder before it writes the SQL.
    m_queryBuilder->SetOuterJoinLayoutNodes(m_chkUseOuterJoins->isChecked());
    m_inspector->StoreConstraints(m_queryBuilder);
    searchStep("inspector values");
    m_queryBuilder->SetState(2);
    ApplySortChooser(m_cboSortering, m_queryBuilder);
    searchStep("sort chooser");
    const QString sql = m_queryBuilder->GetSQL();
    searchStep("builder SQL");
    traceSQL(sql);
    startSearch(sql, 0);
}

void TfrmObjektRedigering::SearchForObjects(const QStringList &IDs, int ShowFirst)
{
    TKavWait wait = TKavWaitManager::CreateWait();
    prepareSearch();
    IKavQueryConstraintPtr constraint;
    // An empty list adds no constraint, leaving an ordinary search with the inspector's values.
    if (!IDs.isEmpty()) {
        TKavMetaData_Field *key =
            m_table->MustFindPrimaryKeyField(kClassName + QStringLiteral(".SearchForObjects"));
        // The last id first.
        QStringList reversed = IDs;
        std::reverse(reversed.begin(), reversed.end());
        // The in-list constraint on the root's key is added to the builder's constraints after the
        // inspector's values are stored.
        constraint = std::make_shared<TKavInSubQueryConstraint>(m_queryBuilder->GetRootNode(), key,
                                                                idListOf(reversed, key));
    }
    m_queryBuilder->SetOuterJoinLayoutNodes(m_chkUseOuterJoins->isChecked());
    ApplySortChooser(m_cboSortering, m_queryBuilder);
    m_inspector->StoreConstraints(m_queryBuilder);
    if (constraint)
        m_queryBuilder->GetConstraints()->Add(constraint);
    const QString sql = m_queryBuilder->GetSQL();
    traceSQL(sql);
    startSearch(sql, ShowFirst);
}

void TfrmObjektRedigering::startSearch(const QString &SQL, int ShowFirst)
{
    // Controls still waiting for the last result's paint come back first, so
    // that the new disabler sees them as they are meant to be.
    restoreControls();
    m_disabler = std::make_shared<TKAVControlDisabler>(this, m_btnTerminateQuery, true);
    // The look is shown only when the disabler is still alive 16 ms later; a search whose controls
    // are already back never shows it.
    QTimer::singleShot(kDisabledLookAfterMs, this,
                       [disabler = std::weak_ptr<TKAVControlDisabler>(m_disabler)] {
                           if (const auto held = disabler.lock())
                               held->ShowDisabledLook();
                       });
    searchStep("controls disabled");
    // Cleared before the try, so a start that fails leaves no show pending.
    m_showFirst = 0;
    // A show still waiting for the session belongs to the rows being replaced.
    m_queuedShow.reset();
    QAction *stop = action(QStringLiteral("acTerminateQuery"));
    stop->setEnabled(true);
    try {
        // The worker takes the session: nothing here may read the dataset
        // until the search has ended.
        m_grid->setDataSet(nullptr);
        searchStep("grid emptied");
        m_showFirst = ShowFirst;
        QPointer<TfrmObjektRedigering> self(this);
        // The callback checks the window first: a search that ends after the window is gone does
        // nothing.
        m_thread = KavStartDataSetThread(
            m_dataSet, m_dbServices, SQL,
            [self](TKAVDataSetThread &Thread) {
                if (self)
                    self->searchDone(Thread);
            },
            this);
        searchStep("dataset thread started");
    } catch (...) {
        // A failed start leaves no running search: the stop action is disabled and the controls
        // come back before the error goes on.
        stop->setEnabled(false);
        restoreControls();
        throw;
    }
}

// Maps the key's position in the layout to a dataset field, adding 1 when the row id is field 0.
// Row id with the key third in the layout (position 2) gives field 3; row id with the key absent
// gives field 0; no row id and the key absent gives no key field.
void TfrmObjektRedigering::findKeyField()
{
    m_keyField = nullptr;
    if (!hasOneColumnKey() || !m_dataSet->isActive())
        return;
    const auto fields = m_queryBuilder->GetFieldsInLayout();
    TKavMetaData_Field *key = m_table->FindPrimaryKeyField();
    const int offset = m_queryBuilder->GetIncludeRowID() ? 1 : 0;
    int position = -1;
    if (fields && fields->GetCount() > 0)
        position = fields->IndexOf(m_queryBuilder->GetRootNode().get(), key);
    else
        position = 0; // without a layout the builder selects the key alone
    if (position >= 0) {
        KAV_ASSERT(position + offset < m_dataSet->fieldCount(),
                   "TfrmObjektRedigering: the key field is beyond the dataset's fields");
        m_keyField = m_dataSet->field(position + offset);
    } else if (offset == 1) {
        // The layout does not show the key; the row id carries it all the same.
        m_keyField = m_dataSet->field(0);
    }
}

void TfrmObjektRedigering::makeColumns()
{
    // Columns follow the layout's fields shifted by the row-id offset; without a layout the grid
    // makes a column per field and drops the row id.
    const auto fields = m_queryBuilder->GetFieldsInLayout();
    const int offset = m_queryBuilder->GetIncludeRowID() ? 1 : 0;
    if (fields && fields->GetCount() > 0) {
        KavExpressGrid_CreateColumnsFromLayout(
            m_grid, fields, m_metaController->MetaData().get(),
            [](const QModelIndex &Index) { return KavGraphicClassOfTreeListValue(Index); }, offset);
    } else {
        m_grid->createDefaultColumns();
        if (offset == 1)
            if (KavGridColumn *rowid = m_grid->columnByFieldName(QStringLiteral("rowid")))
                m_grid->removeColumn(rowid);
    }
}

void TfrmObjektRedigering::searchDone(TKAVDataSetThread &Thread)
{
    // The session is back on this thread: the search is over for the window
    // (the thread object keeps itself until this callback returns).
    searchStep("first rows back");
    // The thread object stays alive until this callback returns, so Thread may still be read
    // below.
    m_thread.reset();
    const bool ok = !Thread.Failed();
    if (ok) {
        findKeyField();
        // A failed summary is only traced: the result stays usable without its count line.
        try {
            m_grid->setSummaryFieldName(m_keyField ? m_keyField->name() : QString());
        } catch (const std::exception &e) {
            DebugWindow().Warning(QStringLiteral("Problem med å sette summary: ") +
                                  KavErrorText(e));
        }
        searchStep("key field and summary");
        m_grid->setDataSet(m_dataSet.get());
        searchStep("grid given the dataset");
        makeColumns();
        searchStep("columns from the layout");
    } else {
        // A failed search still gives the grid the dataset, so rows already fetched stay shown.
        m_keyField = nullptr;
        m_grid->setDataSet(m_dataSet.get());
        PgSession *session = m_dataSet->session();
        // The failure was a lost connection: it is marked as already reported, so
        // checkSessionAfterError does not report it again.
        if (session && !session->isConnected()) {
            m_connectionLost = true;
            m_lostReported = true;
        }
    }
    // Every search that reaches here started with a disabler, cleared only by restoreControls.
    KAV_ASSERT(m_disabler, "TfrmObjektRedigering.SearchDone: ControlDisabler");
    action(QStringLiteral("acTerminateQuery"))->setEnabled(false);
    updateGroupActions();
    // A first row is shown only for a successful search asked to show one, with a viewer and at
    // least one row.
    const bool showFirst = ok && m_showFirst == 1 && m_viewer && !m_dataSet->isEmpty();
    // When the grid will paint, only the grid and the widgets that contain it come back now; the
    // rest follows the grid's first paint, through eventFilter.
    if (ok && !showFirst && gridWillPaint()) {
        // Every control enabled at once repaints the whole window in the same
        // pass as the grid's first rows, the longest the user waits without
        // an answer. The grid (with its side of the window) comes back now and
        // paints its rows; the rest comes back after that paint, in a pass of
        // its own.
        const QWidget *grid = m_grid;
        for (const QPointer<QWidget> &control : m_disabler->Controls())
            if (control && (control == grid || control->isAncestorOf(grid)))
                m_disabler->EnableControl(control);
        m_restoreAfterPaint = true;
        searchStep("the grid's side enabled");
    } else {
        // Nothing to paint first (or a row to show at once, which may take
        // the focus): everything comes back now.
        restoreControls();
    }
    // The object of the previous result is no longer the one found.
    if (ok && m_viewer)
        clearViewer();
    searchStep("viewer cleared");
    if (showFirst) {
        m_dataSet->first();
        m_grid->focusDataSetRow(m_dataSet->currentRow());
        // Traces are off during the first show and back on when Enable goes out of scope.
        DebugWindow().Disable();
        struct Enable
        {
            ~Enable() { DebugWindow().Enable(); }
        } enable;
        guarded([this] { gridDoubleClicked(); });
        // That show is the focused row's: the focus timer the move armed would
        // only show it again, and take an edit begun meanwhile for leaving it.
        m_changeNodeTimer->stop();
    } else if (m_changeNodeTimer->isActive()) {
        // The rows are here: the focused one is shown now, not a moment later
        // when the user may already be editing it.
        changeNodeTimerFired();
    }
}

bool TfrmObjektRedigering::gridWillPaint() const
{
    // Only a viewport that shows on an exposed window gets a paint event.
    const QWidget *viewport = m_grid->view()->viewport();
    const QWindow *window = viewport->window()->windowHandle();
    // A minimized, hidden or covered grid gets no paint, and searchDone must not wait for one to
    // restore the controls.
    return window && window->isExposed() && viewport->isVisible() &&
           !viewport->visibleRegion().isEmpty();
}

void TfrmObjektRedigering::restoreControls()
{
    // Cleared so a paint still to come does not restore a second time.
    m_restoreAfterPaint = false;
    if (!m_disabler)
        return;
    // Reset first: a control that gets the focus back may run code that asks
    // whether the window still searches.
    const std::shared_ptr<TKAVControlDisabler> disabler = std::move(m_disabler);
    m_disabler.reset();
    disabler->RestoreControls();
    searchStep("controls restored");
}

void TfrmObjektRedigering::TerminateQuery()
{
    // Does nothing without a running search.
    if (!m_thread || !m_thread->IsRunning())
        return;
    try {
        m_thread->Stop();
    } catch (const DatabaseError &e) {
        showMessage(TMsgDlgType::mtError, e.message());
    }
}

void TfrmObjektRedigering::ClearSearchValues()
{
    // Only the inspector's typed texts are cleared; the result stays.
    KAV_ClearInspectorSearchTexts(m_inspectorControl);
}

void TfrmObjektRedigering::checkSessionAfterError(const QString &Detail)
{
    PgSession *session = m_dataSet ? m_dataSet->session() : nullptr;
    // During a search the thread holds the session and searchDone judges its state; a connected
    // session means the error was not a lost connection.
    if (!session || session->isConnected() || IsSearching())
        return;
    m_connectionLost = true;
    reportConnectionLost(Detail);
}

void TfrmObjektRedigering::reportConnectionLost(const QString &Detail)
{
    // Once per loss: renewLostSession clears the flag when the next search settles the session.
    if (m_lostReported)
        return;
    m_lostReported = true;
    DebugWindow().Warning(QStringLiteral("Forbindelsen er brutt: ") + Detail);
    // Said once the fetch that found it has returned to the event loop.
    QPointer<TfrmObjektRedigering> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            showMessage(TMsgDlgType::mtError, kConnectionLost);
    });
}

// ===========================================================================
// Rows and the viewer

void TfrmObjektRedigering::runShowObject(const QString &ID, bool ActivateViewerPage,
                                         const IKAVObjectViewerArgumentPtr &Argument)
{
    // The viewer reads through the window's session, which a search holds.
    if (IsSearching())
        throw EKavError(kBusy);
    // The session is lent to a fetch: only the latest show is kept. A viewer in view, or a show
    // that brings it into view, asks for the session back now; otherwise the show waits for the
    // fetch.
    if (m_dataSet->sessionOnLoan()) {
        // The last wish wins; it is shown when the session is back. A viewer
        // the user sees, or asked to see, wants it now: the commit goes out
        // at once rather than after a reserve of rows for paging.
        m_queuedShow = TQueuedShow{ID, ActivateViewerPage, Argument};
        if (ActivateViewerPage || ViewerInView())
            m_dataSet->askForSessionBack();
        return;
    }
    TKavWait wait = TKavWaitManager::CreateWait();
    try {
        m_viewer->ShowObject(ID, Argument);
    } catch (const std::exception &e) {
        // A connection error also marks the window's connection as lost before the error goes on
        // to the caller.
        if (isConnectionError(e))
            checkSessionAfterError(KavErrorText(e));
        throw;
    }
    // In mode 0 the viewer's tab becomes current only when asked and the viewer is a tab; in mode
    // 1 it is already in view.
    if (ActivateViewerPage && m_visningsmodus == 0 && viewerPageIndex() >= 0)
        SetActivePage(viewerPageIndex());
}

void TfrmObjektRedigering::clearViewer()
{
    try {
        // false is passed to ClearObject as the viewer's parameter; its errors are only traced.
        m_viewer->ClearObject(false);
    } catch (const std::exception &e) {
        // A viewer that cannot clear keeps what it shows; nothing to ask the user.
        DebugWindow().Warning(QStringLiteral("Vieweren kunne ikke tømmes: ") + KavErrorText(e));
    }
}

void TfrmObjektRedigering::runQueuedShow()
{
    if (!m_queuedShow || !m_viewer)
        return;
    // The queued show is taken out before it runs, so a show that queues again is kept for the
    // next return of the session and not run twice.
    const TQueuedShow show = *std::exchange(m_queuedShow, std::nullopt);
    guarded([this, &show] { runShowObject(show.ID, show.ActivateViewerPage, show.Argument); });
}

void TfrmObjektRedigering::showRowInViewer(int Row, bool ActivateViewerPage)
{
    // The key is read from the row itself: moving the dataset would wait for
    // a session on loan, and the show waits without blocking instead.
    const int row = Row >= 0 ? Row : m_dataSet->currentRow();
    // An index outside the dataset shows nothing and raises nothing.
    if (row < 0 || row >= m_dataSet->rowCount())
        return;
    const QString id = m_dataSet->valueAt(row, m_keyField->index()).toString();
    // The dataset moves to the row only when its session is not on loan; otherwise only the key
    // read above goes to the show.
    if (!m_dataSet->sessionOnLoan() && m_dataSet->currentRow() != row)
        m_dataSet->moveTo(row);
    runShowObject(id, ActivateViewerPage);
}

void TfrmObjektRedigering::gridDoubleClicked()
{
    // Without a key field no row has an id to show.
    if (!m_keyField)
        throw EKavError(QStringLiteral("Kan ikke vise objekter av denne type som enkeltstående "
                                       "objekt (ingen primærnøkkel satt)"));
    if (!m_viewer)
        throw EKavError(kNoViewer);
    // Double-clicking brings the viewer into view.
    showRowInViewer(m_grid->focusedDataSetRow(), true);
}

void TfrmObjektRedigering::ShowCurrentRowInViewer()
{
    gridDoubleClicked();
}

void TfrmObjektRedigering::focusedRowChanged()
{
    // Only arms the timer; the show comes when the focus has rested for 100 ms.
    m_changeNodeTimer->start();
}

void TfrmObjektRedigering::changeNodeTimerFired()
{
    m_changeNodeTimer->stop();
    // No show without a key field or a viewer, or while a search holds the session.
    if (!m_keyField || !m_viewer || IsSearching())
        return;
    const int row = m_grid->focusedDataSetRow();
    if (row < 0)
        return;
    // Focus moves show the row without switching to the viewer's tab.
    guarded([this, row] { showRowInViewer(row, false); });
}

// ===========================================================================
// Group mode, columns, export

void TfrmObjektRedigering::SetGroupMode(bool On)
{
    L1ExpressGrid_SetGroupMode(m_grid, On);
    // The button shows the grid's actual load-all state after the call, not the state requested.
    m_btnGroupMode->setChecked(m_grid->loadAllRecords());
    updateGroupActions();
}

void TfrmObjektRedigering::updateGroupActions()
{
    // Expanding and collapsing need both the group panel and every row loaded.
    const bool on = m_grid->groupPanelVisible() && m_grid->loadAllRecords();
    if (QAction *a = action(QStringLiteral("acExpandAllNodes")))
        a->setEnabled(on);
    if (QAction *a = action(QStringLiteral("acCollapseAllNodes")))
        a->setEnabled(on);
}

void TfrmObjektRedigering::AdjustColumnsWidth()
{
    // Group mode loads every row, so the best fit measures all of them and not just those fetched
    // so far.
    SetGroupMode(true);
    KAV_ASSERT(m_grid->loadAllRecords(), "TfrmObjektRedigering.AdjustColumnsWidth: group mode");
    L1ExpressGrid_BestFitColumns(m_grid);
}

void TfrmObjektRedigering::saveGrid(bool Excel, bool SaveAll)
{
    // Excel or HTML, of the selected rows or of all.
    TdmExpressGridExport *exporter = dmExpressGridExport();
    if (Excel)
        exporter->SaveGridAsExcel(m_grid, SaveAll);
    else
        exporter->SaveGridAsHTML(m_grid, SaveAll);
}

// ===========================================================================
// The dataset's row actions

bool TfrmObjektRedigering::AnswersRowAction(ApplyAction Action, bool /*ListWindow*/,
                                            bool DeleteHandlerSet)
{
    // Insert and Delete are answered here; Lock is answered without locking; Check only when a
    // delete handler is set. Update and anything else are left unanswered and refused.
    switch (Action) {
    case ApplyAction::Insert:
    case ApplyAction::Delete: return true;
    // The window writes no row of its table itself (a viewer inserts, a list
    // or the delete handler removes, anything else is refused), so it never
    // locks one: a writer may hold no right on the table to lock it with.
    case ApplyAction::Lock: return true;
    case ApplyAction::Check: return DeleteHandlerSet;
    default: return false;
    }
}

void TfrmObjektRedigering::OracleDataSet1ApplyRecord(DataSet &Sender, DataSet::ApplyEvent &Event)
{
    Q_UNUSED(Sender);
    // m_insertedRowID is set by EndInserts for the row being posted.
    if (Event.action == ApplyAction::Insert) {
        // The viewer has written the row already; the dataset only reads it.
        Event.newKey = {m_insertedRowID};
    } else if (Event.action == ApplyAction::Delete) {
        // In a list window a removed row leaves the list only; a refusal by the list aborts the
        // delete, and the row stays.
        if (m_list) {
            const QString id = m_keyField ? m_keyField->asString() : QString();
            // The list has shown why it could not; the row stays.
            if (!m_list->RemoveObject(m_tableID, QStringList{id}))
                KavAbortOperation();
            DebugWindow().Print(QStringLiteral("Slett ") + id);
        } else {
            // Outside a list, deleting needs the handler EndInserts sets for Mode 2 only.
            if (!m_onDelete)
                throw EKavError(
                    QStringLiteral("Manglende Delete Event Handler\r\nDet er ikke lov å "
                                   "slette objekter \"direkte\" i søkeskjemaet."));
            KAV_ASSERT(!m_deleteID.isEmpty(), "TfrmObjektRedigering.ApplyRecord: no id to delete");
            m_onDelete(m_deleteID);
        }
    }
    // Reached only when the branches above did not throw or abort.
    Event.applied = AnswersRowAction(Event.action, m_list != nullptr, bool(m_onDelete));
}

// ===========================================================================
// Closing

bool TfrmObjektRedigering::CloseQuery()
{
    L1TraceBlock trace(QStringLiteral("Objektredigering.FormCloseQuery"));
    bool canClose = true;
    // Only the viewer may refuse; a viewer that throws refuses after the error is shown.
    if (m_viewer) {
        try {
            m_viewer->CloseQuery(canClose);
        } catch (const std::exception &e) {
            showError(e);
            canClose = false;
        }
    }
    return canClose;
}

void TfrmObjektRedigering::closeEvent(QCloseEvent *Event)
{
    // A refusal keeps the window open.
    if (!CloseQuery()) {
        Event->ignore();
        return;
    }
    DebugWindow().Print(QStringLiteral("Objektredigering.FormClose"));
    Event->accept();
}

void TfrmObjektRedigering::guarded(const std::function<void()> &Work)
{
    // Every error is shown through showError, so an EKavAbort stays silent.
    KavGuarded(Work, showError);
}

} // namespace kav
