#pragma once

// The reference-table editor: every row of one reference table in a grid,
// searched with the search inspector, edited in place in the window's own
// session (posting writes without committing; "Lagre" commits and "Angre"
// rolls back), counted, exported, dragged to other windows and, for tables
// marked for normalisation, merged into one destination row.
//
// Browse mode (BrowseTable) opens it as a document window: a sub-window of
// the MDI host when one is installed, else a top-level window. Select mode
// (SelectObjects) runs it as a modal dialog with OK and "Avbryt" and hands
// back the keys of the rows picked.
//
// Rows are keyed by the table's primary key. A search runs on the window's
// session through the dataset thread; until it has ended nothing on the GUI
// thread touches that session.
//
// When the session's connection is lost (a killed backend, a server restart,
// a failover) while its transaction holds posted rows, those rows are gone:
// whichever step meets the loss first (a search, "Lagre", "Angre", a new row,
// a merge, the navigator, the grid, the action update, closing, OK) ends the
// lost transaction, cancels the row being edited, says once that the unsaved
// changes are lost and reads the rows again as stored; the session logs on
// again at its next statement, and nothing more is asked about that work.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavLostWork.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"
#include "Lib/Skjemasystem/Query/KAV_QuerySystem.h"
#include "Platform/DataSet/DataSet.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;

namespace kav {

class DataSetNavigator;
class IKAVObjectSelector;
class IKavQueryInspector;
class KavGrid;
class TKAVDataSetThread;
class TKavInspector;

class TfrmReferanseTabellRedigering : public QDialog, public IKavCloseQuery, private IKavLostWork
{
    Q_OBJECT

public:
    explicit TfrmReferanseTabellRedigering(QWidget *Parent = nullptr);
    ~TfrmReferanseTabellRedigering() override;

    // Opens the editor for the table of Arguments (which must carry database
    // services) and shows it. A failure closes the half-made window and passes
    // the error on.
    static TfrmReferanseTabellRedigering *BrowseTable(TKAV_MetaController *MetaController,
                                                      const IKavBrowseTableArgumentsPtr &Arguments);
    // Runs the editor modally for the selector's table on its services; true
    // when the user ended with OK, and then IDs holds the keys of the rows
    // picked (the selected ones, or the focused one in single-select mode
    // when none is selected). Any other end leaves IDs as it was.
    static bool SelectObjects(IKAVObjectSelector &Selector, QStringList &IDs);

    // Set-up for a table (controller, table and services asserted): captions,
    // the dataset over every row, columns, key sequence, the search inspector.
    void InternVisDegMed(TKAV_MetaController *MetaController, TKavMetaData_Table *Table,
                         const IKavDBServicesPtr &DBServices);

    // The table shown (from the controller's model by its id).
    virtual TKavMetaData_Table *GetTable() const;
    TKavMetaData_Table *MustGetTable() const;

    // --- the operations behind the actions -----------------------------------
    void ExecuteSearch();
    void ClearSearchValues();
    void TerminateQuery();
    bool IsSearching() const;
    void Save();     // "Lagre"
    void Rollback(); // "Angre"
    void SetAllowEdit(bool On);
    bool AllowEdit() const;
    void NewRecord(); // Ctrl+N
    void CountRows(); // "Antall i tabell"
    void UseCurrentAsDestination();
    void MergeSelectedIntoDestination();
    void SetGroupMode(bool On);
    void AdjustColumnsWidth();
    // Sets the enabled state of the actions that depend on the session
    // ("Lagre", "Angre"); done on every change the window sees and on a timer.
    void UpdateActions();

    // --- the parts the shell and tests reach --------------------------------
    // "Søk" and "Eksportere resultat", for the main window to merge.
    QList<QMenu *> MergeMenus() const;
    QAction *action(const QString &ObjectName) const;
    KavGrid *Grid() const { return m_grid; }
    DataSetNavigator *Navigator() const { return m_navigator; }
    TKavInspector *Inspector() const { return m_inspectorControl; }
    IKavQueryInspector *QueryInspector() const { return m_inspector.get(); }
    IKavQueryBuilderPtr QueryBuilder() const { return m_queryBuilder; }
    QTabWidget *LeftPages() const { return m_leftPages; }
    QWidget *NormalisationPage() const { return m_tshNormalisering; }
    QLabel *HeaderLabel() const { return m_header; }
    QToolButton *StopButton() const { return m_btnStop; }
    QToolButton *AllowEditButton() const { return m_btnAllowEdit; }
    QToolButton *GroupModeButton() const { return m_btnGroupMode; }
    QLineEdit *DestinationEdit() const { return m_edtDestination; }
    QWidget *ButtonPanel() const { return m_pnlButtons; }
    QPushButton *OKButton() const { return m_btnOK; }
    QPushButton *CancelButton() const { return m_btnCancel; }
    DataSet *GetDataSet() const { return m_dataSet.get(); }
    IKavDBServicesPtr DBServices() const { return m_dbServices; }
    QVariant Destination() const { return m_destination; }
    bool SelectMode() const { return m_selector != nullptr; }
    // The name of the key field in the dataset ("" without a one-field key).
    QString KeyFieldName() const;
    // As a document window: posts the row being edited and asks about
    // pending changes (a selection dialog asks when it is done).
    bool CloseQuery() override;

public slots:
    void done(int Result) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent *Event) override;

private:
    void buildActions();
    // Whether the user's roles may insert, update or delete rows of the
    // table (its quoted, qualified name).
    bool mayWrite(const QString &QuotedName) const;
    void buildForm();
    void populateSearchInspector();
    void setupSequence(TKavMetaData_Table *Table);
    void startSearch(const QString &SQL);
    void searchDone(TKAVDataSetThread &Thread);
    void makeColumns();
    void attachViews();
    void updateSelectionOptions();
    void gridDoubleClicked();
    void saveGrid(bool Excel, bool SaveAll);
    QStringList selectedIDs() const;
    // Posts the row being edited and asks about pending changes; false when
    // the window must stay (the user cancelled, or saving failed). Work lost
    // with the connection is dropped and not asked about; with Accepting (OK
    // in select mode) the window then stays with its rows read again, so
    // that no key of a lost row is handed back.
    bool canClose(bool Accepting = false);
    bool sessionBusy() const;
    void guarded(const std::function<void()> &Work);

    // What becomes of the window after work lost with the connection.
    enum class AfterLoss {
        ReadAgain, // the user is told, and the rows are read again as stored
        Search,    // the user is told; a search about to start reads them
        Discard,   // nothing is told (the user discards), the rows are read again
        Close,     // the user is told; the window closes
    };
    // Drops the work of the session's transaction that went with a lost
    // connection (KavDropLostWork) and does what Then says. False (and
    // nothing done) without lost work, and while a search holds the session.
    bool dropLostWork(AfterLoss Then);
    // IKavLostWork: the window's session (none while a search holds it);
    // the row being edited is cancelled; the rows are read again
    // (readAgainAfterLoss) unless a search about to start reads them.
    PgSession *LostWorkSession() override;
    void DropLostEdits() override;
    void ReadAgainAfterLoss() override;
    QString ReadAgainWords() const override;
    // The rows read again after a loss, from the event loop: as "Angre" reads
    // them, or by the window's last search when the dataset is closed. A
    // search started meanwhile reads them itself.
    void readAgainAfterLoss();

    // state, in the order the window keeps it
    QVariant m_destination;
    int m_tableID = 0;
    IKAVMetaDataPtr m_metaData;
    QPointer<TKAV_MetaController> m_metaController;
    std::shared_ptr<IKAVControlDisabler> m_disabler;
    IKavQueryBuilderPtr m_queryBuilder;
    std::shared_ptr<IKavQueryInspector> m_inspector;
    IKavDBServicesPtr m_dbServices;
    IKAVObjectSelector *m_selector = nullptr;
    IKavBrowseTableArguments::TNewRecordHandler m_newRecordHandler;

    std::shared_ptr<DataSet> m_dataSet;
    std::shared_ptr<TKAVDataSetThread> m_thread;
    QObject *m_pendingEdits = nullptr;
    bool m_closeAfterSearch = false;
    // What dropLostWork was asked to do after the loss.
    AfterLoss m_afterLoss = AfterLoss::ReadAgain;
    // A read asked for by dropLostWork and not yet done by anyone.
    bool m_readAgainAfterLoss = false;

    // controls
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_mnuSearch = nullptr;
    QMenu *m_mnuExport = nullptr;
    DataSetNavigator *m_navigator = nullptr;
    QToolButton *m_btnGroupMode = nullptr;
    QToolButton *m_btnAllowEdit = nullptr;
    QLabel *m_header = nullptr;
    QTabWidget *m_leftPages = nullptr;
    QWidget *m_tshNormalisering = nullptr;
    QToolButton *m_btnStop = nullptr;
    TKavInspector *m_inspectorControl = nullptr;
    QLineEdit *m_edtDestination = nullptr;
    KavGrid *m_grid = nullptr;
    QWidget *m_pnlButtons = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

// Makes browsing a reference table open this editor (the standard browse
// implementation's reference-table browser), and gives navigators without an
// error handler of their own the program's error box. Called at start-up.
void KavInstallReferenceTableEditor();

} // namespace kav
