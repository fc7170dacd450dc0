#pragma once

// The search and result window of one meta table: on the left the search
// inspector, the result layout and the search layout; on the right the
// result grid and, below it or on a page of its own, the table's object
// viewer. TKavObjectViewerBrowser is the window's face towards the viewer
// and the rest of the system: next/previous row, showing given objects,
// rows the viewer inserted or deleted, and the rows for reports.
//
// A search runs on the window's own session through the dataset thread; the
// grid gets the dataset only when the search has ended. While the search
// runs nothing but "Stopp" is usable and nothing on the GUI thread touches
// the session.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Skjemasystem/Control/KAV_DBList.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_DragObjects.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Platform/DataSet/DataSet.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QMimeData;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kav {

class KavGrid;
class TKavProgressDialog;
class TfrmObjektRedigering;
class TKAVDataSetThread;
class TKavInspector;
class IKavQueryInspector;
class IKavFieldLayoutEditor;
class TKavFieldLayoutEditor_TreeList;
class TKavActionHandler;

// A browser that knows whether its viewer is on screen and can show it.
class IKavObjectViewerBrowser_WithViewerPage : public virtual IKAVObjectViewerBrowser
{
public:
    virtual bool IsViewerShown() = 0;
    virtual void ShowViewerPage(bool Show) = 0;
};

// A viewer that created or deleted objects tells the window's result which
// rows to add (object id and row id of each) and whether to delete the
// current one. Mode: 0 insert before the current row, 1 after it, 2 delete
// the current row (through OnDelete) first.
class IKavObjectViewerBrowser_Inserts
{
public:
    using TDeleteEvent = std::function<void(const QString &ObjectID)>;
    virtual ~IKavObjectViewerBrowser_Inserts() = default;
    virtual void BeginInserts() = 0;
    virtual void AddInsert(const QString &ObjectID, const QString &RowID) = 0;
    virtual void EndInserts(bool InQueueOrder, quint8 Mode, const TDeleteEvent &OnDelete) = 0;
};

class TKavObjectViewerBrowser : public IKAVObjectViewerBrowser_WithViewObjectMethod,
                                public IKavObjectViewerBrowser_WithViewerPage,
                                public IKavObjectViewerBrowser_Inserts,
                                public IKavTableObjectIteratorProvider
{
public:
    explicit TKavObjectViewerBrowser(TfrmObjektRedigering *Window);
    ~TKavObjectViewerBrowser() override;

    // IKAVObjectViewerBrowser
    bool NextObject(bool SkipSameObject) override;
    bool PreviousObject(bool SkipSameObject) override;
    void BrowseObjects(const QStringList &IDs) override;
    IKavDBServicesPtr GetDBServices() override;
    // IKAVObjectViewerBrowser_WithViewObjectMethod
    void ViewObject(const QString &ObjectID, const IKAVObjectViewerArgumentPtr &Argument) override;
    // IKavObjectViewerBrowser_WithViewerPage
    bool IsViewerShown() override;
    void ShowViewerPage(bool Show) override;
    // IKavObjectViewerBrowser_Inserts
    void BeginInserts() override;
    void AddInsert(const QString &ObjectID, const QString &RowID) override;
    void EndInserts(bool InQueueOrder, quint8 Mode, const TDeleteEvent &OnDelete) override;
    // IKavTableObjectIteratorProvider
    IKavTableObjectIteratorPtr GetObjectIterator(bool AllRows) override;

    // The window goes before its browser when something else still holds it.
    void DetachWindow() { m_window = nullptr; }
    int PendingInsertCount() const { return int(m_inserts.size()); }

private:
    TfrmObjektRedigering *window(const char *Caller) const;
    bool step(bool Forward, bool SkipSameObject);

    struct TTwoStringValues
    {
        QString ObjectID;
        QString RowID;
    };
    TfrmObjektRedigering *m_window;
    std::vector<TTwoStringValues> m_inserts;
};

// Result rows dragged from a search window's grid. Its key modes follow the
// keys of the drag event the target saw last (set by a target that knows
// them), else the keys held now.
class TKavTableObjectsDragObject_FromBrowser : public TKavTableObjectsDragObject
{
public:
    // SourceGrid asserted.
    TKavTableObjectsDragObject_FromBrowser(QWidget *Control, KavGrid *SourceGrid,
                                           TKavMetaData_Table *Table);
    KavGrid *SourceGrid() const;
    void SetEventModifiers(Qt::KeyboardModifiers Modifiers) { m_modifiers = Modifiers; }

protected:
    Qt::KeyboardModifiers keyboardModifiers() const override;

private:
    QPointer<QWidget> m_sourceGrid;
    std::optional<Qt::KeyboardModifiers> m_modifiers;
};

// The subquery that finds the objects of a list of kind 0 or 1, in
// parentheses, for "key in <subquery>". Kind 0 reads LISTER__LISTEDATA by
// the list's id; the SQL of a kind-1 list goes through KavCheckedListSelect
// (KAV_DBList.h). Other kinds fail an assertion.
QString KavListSubQuery(const IKavDBList &List);

class TfrmObjektRedigering : public QWidget, public IKavCloseQuery, public IKavObjectViewerOwner
{
    Q_OBJECT

public:
    // Answers whether the table has application information (the Info page).
    using THasInfoEvent = std::function<bool(const IKavDBServicesPtr &DBServices,
                                             TKavMetaData_Table *Table, int ApplicationID)>;
    // Fills the Info page when it is first shown.
    using TShowInfoEvent = std::function<void(QWidget *Page, const IKavDBServicesPtr &DBServices,
                                              TKavMetaData_Table *Table, int ApplicationID)>;

    // Both asserted. The window is not shown yet; BrowseTable shows it.
    TfrmObjektRedigering(IKavDBServicesPtr DBServices, TKavMetaData_Table *Table,
                         QWidget *Parent = nullptr);
    ~TfrmObjektRedigering() override;

    // Opens a new window for the table of Args and shows it (as a sub-window
    // of the MDI host when one is installed). A failure closes the half-made
    // window and passes the error on.
    static TfrmObjektRedigering *BrowseTable(TKAV_MetaController *MetaController,
                                             const IKavBrowseTableArgumentsPtr &Args);
    void InternalBrowseTable(TKAV_MetaController *MetaController,
                             const IKavBrowseTableArgumentsPtr &Args);
    // Opens a window for the table of the list and shows the list's objects
    // (a list window). "Fant ikke tilhørende tabell" when the model has no
    // such table. A failure closes the window and passes the error on.
    static TfrmObjektRedigering *BrowseList(TKAV_MetaController *MetaController,
                                            const IKavDBListPtr &List);
    // The list a list window shows; null in a table window.
    IKavDBListPtr List() const { return m_list; }

    TKavMetaData_Table *GetTable() const;
    // The key of the current row as text; empty at either end.
    QString GetCurrentID() const;

    // The Info page hooks (process-wide; by default no table has information).
    static void SetInfoHooks(THasInfoEvent HasInfo, TShowInfoEvent ShowInfo);
    // Told the name of each step of a search as it ends, on the GUI thread,
    // from F5 to the grid's columns (a benchmark times them). Null, the
    // default, costs one test a step.
    using TSearchStepHook = void (*)(const char *Step);
    static void SetSearchStepHook(TSearchStepHook Hook);

    // --- the parts the shell and tests reach --------------------------------
    // "Søk", "Eksportere resultat" and "Rapporter", for the main window to merge.
    QList<QMenu *> MergeMenus() const;
    QMenu *ReportMenu() const { return m_mniRapporter; }
    KavGrid *Grid() const { return m_grid; }
    TKavInspector *Inspector() const { return m_inspectorControl; }
    QTabWidget *Pages() const { return m_pageControl; }
    QTabWidget *LeftPages() const { return m_leftPages; }
    QWidget *SearchPage() const { return m_tshTableView; }
    QWidget *ViewerPage() const;
    QWidget *InfoPage() const { return m_infoPage; }
    QLabel *HeaderLabel() const { return m_header; }
    QSplitter *RightSplitter() const { return m_splitter; }
    QWidget *ViewerPanel() const { return m_pnlViewer; }
    QToolButton *StopButton() const { return m_btnTerminateQuery; }
    QToolButton *GroupModeButton() const { return m_btnGroupMode; }
    QComboBox *LayoutChooser() const { return m_cboLayout; }
    QComboBox *SortChooser() const { return m_cboSortering; }
    QComboBox *SearchLayoutChooser() const { return m_cboSearchLayout; }
    QCheckBox *ShowAllBox() const { return m_chkUseOuterJoins; }
    QTreeWidget *LayoutTree() const { return m_treelistColumns; }
    QAction *action(const QString &ObjectName) const;

    IKavDBServicesPtr DBServices() const { return m_dbServices; }
    DataSet *GetDataSet() const { return m_dataSet.get(); }
    DataSetField *KeyField() const { return m_keyField; }
    IKAVObjectViewer *Viewer() const { return m_viewer; }
    // The viewer's next/previous actions act on it from anywhere in the window.
    IKAVObjectViewer *OwnedObjectViewer() const override { return m_viewer; }
    // Called when the window that reads the rest of the result for Ctrl+End
    // has been shown (tests drive it from here).
    std::function<void(TKavProgressDialog *Progress)> OnReadRestProgressShown;
    std::shared_ptr<TKavObjectViewerBrowser> Browser() const { return m_browser; }
    IKavQueryBuilderPtr QueryBuilder() const { return m_queryBuilder; }
    IKavMetaData_FieldLayoutPtr FieldLayout() const { return m_fieldLayout; }
    IKavMetaData_FieldLayoutInfoPtr CurrentLayoutInfo() const { return m_currentLayoutInfo; }
    IKavQueryInspector *QueryInspector() const { return m_inspector.get(); }
    // True from the start of a search until its end has been handled: the
    // first rows are in the grid and the window's controls are usable again
    // (they come back once the grid has painted those rows, see searchDone).
    bool IsSearching() const;
    // True after the connection of the window's session was lost, until the
    // next search has made a new one.
    bool ConnectionLost() const { return m_connectionLost; }
    // True while a show waits for the session to come back from its loan.
    bool ShowQueued() const { return m_queuedShow.has_value(); }

    // --- the operations behind the actions ----------------------------------
    void ExecuteSearch();
    void ClearSearchValues();
    void TerminateQuery();
    // Searches for the given objects (with the inspector's values); ShowFirst
    // 1 shows the first result row in the viewer when the search ends.
    void SearchForObjects(const QStringList &IDs, int ShowFirst);
    void AdjustColumnsWidth();
    void SetGroupMode(bool On);
    quint8 Visningsmodus() const { return m_visningsmodus; }
    void SetVisningsmodus(quint8 Mode);
    void SwitchViews();
    // Shows the row in the viewer as a double click does.
    void ShowCurrentRowInViewer();
    // Makes Index the active page, asking the viewer first; false when refused.
    bool SetActivePage(int Index);
    bool SearchPageActive() const;
    // The viewer is in view: docked beside the rows, or its page in front.
    bool ViewerInView() const;

    // The height of the viewer pane in view mode 1.
    static int ViewerPanelHeight(int ViewerHeight, int RightPanelHeight);

    // What the viewer is asked before the pages change from From to To. Only
    // entering or leaving the viewer's own page (view mode 0) concerns it; the
    // Info page and every change in view mode 1 leave the viewer as it is.
    enum class TViewerPageQuestion { None, BecomesVisible, BecomesInvisible };
    static TViewerPageQuestion ViewerPageQuestion(quint8 Mode, int From, int To, int ViewerPage);

    // --- lists, the clipboard, drag and drop, operations ----------------------
    // Copies the chosen rows: the object set and the rows as text, both on
    // the clipboard at once.
    void CopySelectedRows();
    // Asks "Slett fra liste" (which the user may hide), then copies the
    // chosen rows (Cut) and removes them from the list. A row the list
    // could not remove stays.
    void CutSelectedRows();
    void DeleteSelectedRows();
    // Adds this table's objects from the clipboard to the list.
    void PasteFromClipboard();
    // Adds the ids to the list and the rows the list really added to the
    // result. False when the list refused them (it has said why).
    bool AddObjectsToList(const QStringList &IDs);
    // Saving into lists through the explorer's actions (the action must
    // answer the interface of its kind).
    void SaveSearchInList(IKavListActionSaveInSearchList *Action);
    void SaveRowsInPickList(IKavListActionSaveInPickList *Action);
    void SaveInDirectoryObject(const IKavDirectoryContentObjectPtr &Object);
    // Whether a directory save action may save now; gives the dialog's
    // filters the window's table first.
    bool UpdateDirectorySaveAction(IKavDirectoryContentObjectSaveAction *Action);

    // The grid's drag hooks (the grid calls them; tests drive them too).
    QMimeData *grid1StartDrag(const std::vector<int> &Rows);
    bool grid1DragOver(const QMimeData *Mime, int X = 0, int Y = 0);
    // True when the window took the drop: added the objects to its list,
    // searched for them, or ran the one operation offered on them. Unless the
    // objects were added or searched for, the drop is also marked failed, so
    // that a move (Shift) keeps the rows at its source.
    bool grid1DragDrop(const QMimeData *Mime);
    void grid1EndDrag(Qt::DropAction Action);
    // Dragging the search from the header or Panel3, dropping one on Panel3.
    QMimeData *StartQueryDrag(QWidget *Control);
    bool Panel3DragOver(const QMimeData *Mime);
    void Panel3DragDrop(const QMimeData *Mime);
    QWidget *Panel3() const { return m_panel3; }

    QMenu *OperationsMenu() const { return m_popmOperations; }
    QMenu *OperationsOnRowsMenu() const { return m_popmOperationsOnRows; }
    void BuildOperationsOnRowsMenu();
    void HandleOperationPopupMenuClick(QAction *Item);
    void HandleOperationOnRowsPopupMenuClick(QAction *Item);

    // The edit actions: one handler for the grid, one for the form.
    TKavActionHandler *GridActionHandler() const { return m_kavActionHandler1; }
    TKavActionHandler *FormActionHandler() const { return m_kavActionHandlerObjektRedigering; }
    bool KavActionHandler1HandlesAction(QAction *Action, QObject *Target);
    void KavActionHandler1Update(QAction *Action, QObject *Target);
    void KavActionHandler1Execute(QAction *Action, QObject *Target);

    // --- result and search layouts ------------------------------------------
    void FillLayoutChooser(bool Load);
    void LoadLayout(int LayoutID, bool SelectInChooser);
    void StoreEditorInto(const IKavMetaData_FieldLayoutInfoPtr &Info);
    void UpdateComboBoxLayoutSelection();
    int LayoutIndexInChooser(const IKavMetaData_FieldLayoutInfoPtr &Info) const;
    void FillSortChooser(TKavMetaData_Table *Table);
    void ApplySortChooser(QComboBox *Chooser, const IKavQueryBuilderPtr &Builder);
    void FillSearchLayoutChooser(bool Apply);
    void ApplySearchLayout(int SetupID);
    void SaveLayout();
    void SaveLayoutAs();
    void DeleteLayout();
    void SetLayoutAsDefault();
    void SetSearchLayoutAsDefault();
    void EditSearchLayouts();
    // The "Vise" toggle of the layout tree (the "Marker mange" message).
    void OnIncludeToggled(QTreeWidgetItem *Node, const QString &NewText);

    // The dataset's row actions. Whether the window answers an action itself
    // (the dataset then writes nothing) depends on the kind of window and on
    // whether a viewer is deleting a row through EndInserts.
    void OracleDataSet1ApplyRecord(DataSet &Sender, DataSet::ApplyEvent &Event);
    static bool AnswersRowAction(ApplyAction Action, bool ListWindow, bool DeleteHandlerSet);

    // Asks the viewer (CloseQuery); an error it raises is shown and refuses.
    bool CloseQuery() override;

protected:
    void closeEvent(QCloseEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    friend class TKavObjectViewerBrowser;

    void buildForm();
    void buildActions();
    void buildLeftSide(QWidget *Parent);
    void buildRightSide(QWidget *Parent);
    void setupPageImages();
    void createViewer();
    void dockViewerAsPage();
    // Empties the viewer (a viewer that cannot is traced, not reported).
    void clearViewer();
    void dockViewerInPanel();
    int viewerPageIndex() const;
    void setupInfoPage();
    void addReports();
    bool askViewerAboutPageChange(int From, int To);
    void pageChanged(int Index);

    void refuseSecondSearch();
    void listSearch(const QString &SubQuery, bool WithSearchValues);
    // A stored search into the builder and the inspector (rows added for
    // fields it lacks); the next search runs what the inspector then shows.
    void loadStoredQuery(const QString &XML);
    QStringList selectedIDs(const QString &NoKeyText) const;
    QString selectedRowsAsText() const;
    bool confirmRemoveFromList();
    void removeSelectedRowsFromList();
    void appendRowsOf(const QStringList &IDs);
    // The table id the window's objects are saved with in the list.
    int tableForObjectsIn(const IKavDBList &List) const;
    IKavOperationsPtr operations() const;
    void setShiftLook(bool On);
    void createActionHandlers();
    bool searchDragEvent(QObject *Watched, QEvent *Event);
    void prepareSearch();
    void startSearch(const QString &SQL, int ShowFirst);
    void searchDone(TKAVDataSetThread &Thread);
    // Gives the controls disabled for the search back (and the focus).
    void restoreControls();
    // Whether the grid's viewport will get a paint event (it shows on an
    // exposed window).
    bool gridWillPaint() const;
    void findKeyField();
    void makeColumns();
    QString keyFieldName() const;
    bool hasOneColumnKey() const;
    void renewLostSession();
    void reportConnectionLost(const QString &Detail);
    void checkSessionAfterError(const QString &Detail);
    void traceSQL(const QString &SQL);

    void gridDoubleClicked();
    void focusedRowChanged();
    void changeNodeTimerFired();
    // Row -1: the dataset's current row.
    void showRowInViewer(int Row, bool ActivateViewerPage);
    // Shows the object in the viewer; while the session is on loan for the
    // commit of the result's read transaction, the show waits (queued) for
    // the session to come back rather than blocking the GUI thread.
    void runShowObject(const QString &ID, bool ActivateViewerPage,
                       const IKAVObjectViewerArgumentPtr &Argument = nullptr);
    void runQueuedShow();
    void updateGroupActions();
    void saveGrid(bool Excel, bool SaveAll);
    // Runs Work, showing its error (the silent abort shows nothing).
    void guarded(const std::function<void()> &Work);

    // state, in the order the window keeps it
    quint8 m_visningsmodus = 0;
    IKavTableObjectIteratorPtr m_dropSource;
    IKavTableObjectIteratorPtr m_dropTarget;
    QString m_insertedRowID;
    IKavObjectViewerBrowser_Inserts::TDeleteEvent m_onDelete;
    QString m_deleteID;
    QPointer<TKAV_MetaController> m_metaController;
    int m_tableID = 0;
    IKavDBListPtr m_list;
    IKAVObjectViewer *m_viewer = nullptr;
    QPointer<QWidget> m_viewerControl;
    int m_viewerHeight = 0;
    IKavMetaData_FieldLayoutInfoPtr m_currentLayoutInfo;
    DataSetField *m_keyField = nullptr;
    std::shared_ptr<TKAVControlDisabler> m_disabler;
    // The search has ended; the controls come back after the grid's next paint.
    bool m_restoreAfterPaint = false;
    std::shared_ptr<TKavObjectViewerBrowser> m_browser;
    int m_showFirst = 0;
    IKavQueryBuilderPtr m_queryBuilder;
    std::shared_ptr<IKavQueryInspector> m_inspector;
    IKavMetaData_FieldLayoutPtr m_fieldLayout;
    std::shared_ptr<TKavFieldLayoutEditor_TreeList> m_layoutEditor;
    bool m_changingViewMode = false;
    IKavDBServicesPtr m_dbServices;
    // The services are the window's own clone (not given by whoever opened it).
    bool m_ownsServices = false;
    int m_viewerPageImageIndex = -1;
    QWidget *m_infoPage = nullptr;
    bool m_infoShown = false;

    TKavMetaData_Table *m_table = nullptr;
    std::shared_ptr<DataSet> m_dataSet;
    std::shared_ptr<TKAVDataSetThread> m_thread;
    QString m_keyFieldName;
    bool m_connectionLost = false;
    bool m_lostReported = false;
    struct TQueuedShow
    {
        QString ID;
        bool ActivateViewerPage = false;
        IKAVObjectViewerArgumentPtr Argument;
    };
    std::optional<TQueuedShow> m_queuedShow;
    bool m_fillingChooser = false;
    bool m_closeAllowed = false;

    // controls
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_mnuSearch = nullptr;
    QMenu *m_mnuExport = nullptr;
    QMenu *m_mniRapporter = nullptr;
    QLabel *m_header = nullptr;
    QToolButton *m_btnVisningsModus = nullptr;
    QToolButton *m_btnGroupMode = nullptr;
    QTabWidget *m_leftPages = nullptr;
    QToolButton *m_btnTerminateQuery = nullptr;
    TKavInspector *m_inspectorControl = nullptr;
    QTabWidget *m_pageControl = nullptr;
    QWidget *m_tshTableView = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_pnlRightSide = nullptr;
    QWidget *m_pnlViewer = nullptr;
    KavGrid *m_grid = nullptr;
    QTimer *m_changeNodeTimer = nullptr;
    QComboBox *m_cboLayout = nullptr;
    QComboBox *m_cboSortering = nullptr;
    QCheckBox *m_chkUseOuterJoins = nullptr;
    QTreeWidget *m_treelistColumns = nullptr;
    QComboBox *m_cboSearchLayout = nullptr;
    QWidget *m_panel3 = nullptr;
    QMenu *m_popmOperations = nullptr;
    QMenu *m_popmOperationsOnRows = nullptr;
    TKavActionHandler *m_kavActionHandler1 = nullptr;
    TKavActionHandler *m_kavActionHandlerObjektRedigering = nullptr;
    Qt::KeyboardModifiers m_dragModifiers;
    QPoint m_searchDragStart;
    bool m_searchDragPressed = false;
    QColor m_highlightedText;
};

} // namespace kav
