#pragma once

// The SQL window ("SQL"): the user types one SQL statement, runs it, sees the
// rows of a query in a grid or the number of rows a statement changed, and
// commits or rolls back. It works on a session of its own, logged on through
// the logon dialog, never on the program's main session.
//
// A run goes to a worker thread (a query through the dataset thread, other
// statements through a worker of their own), so the window stays responsive;
// "Stopp" cancels the running statement on the server, and work done before
// it stays uncommitted as it was. A user who is not a member of the group
// role `developer` runs each text in a transaction begun READ ONLY, which
// ends with the run: the server refuses every write, whatever the text looks
// like; what passes such a transaction (large objects) and gets it a
// transaction id is refused as well. A developer's query opens its cursor
// inside the window's transaction, so what it writes as its rows are read
// stays uncommitted like any other work. Closing the window rolls back what
// was not committed.
//
// A query shows its first rows before the rest of it has run (the rest runs
// as the rows are fetched, or in the commit that holds the cursor), so the
// rest may still fail: then the error shows in panel 2 and panel 0 says the
// result is incomplete, never "Spørring utført".

#include "Platform/PgSession.h"

#include <QWidget>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;

namespace kav {

class DataSet;
class KavGrid;
class KavWorker;

class TKAVFormSQL : public QWidget
{
    Q_OBJECT
public:
    // Opens a new SQL window: a sub-window of the MDI host when there is one,
    // else a window of its own. With `Logon` the window tries it first
    // (libpq finds the password when none is given) and shows the logon
    // dialog only when it fails; without, the dialog is shown. A cancelled
    // logon leaves the window open without a connection: every run then says
    // so in the error panel.
    static TKAVFormSQL *Open(QWidget *Owner = nullptr,
                             const std::optional<LogonData> &Logon = std::nullopt);

    ~TKAVFormSQL() override;

    // --- actions --------------------------------------------------------------
    // "Utfør" (F5): runs the text of the editor off the GUI thread.
    void ActionRunExecute();
    // "Stopp": cancels the running statement.
    void ActionStopExecute();
    // "Lagre endringer" / "Forkast endringer": commit / roll back the session.
    void ActionCommitExecute();
    void ActionRollbackExecute();
    // "Tøm spørring": empties the editor.
    void ActionClearExecute();
    // Enables commit and rollback while the session has uncommitted work (for
    // a developer, while a transaction is open), and the other actions by
    // whether a run is going on.
    void UpdateActions();

    // --- what the window shows ------------------------------------------------
    QPlainTextEdit *MemoSQL() const { return m_memo; }
    KavGrid *DBGrid() const { return m_grid; }
    QAction *ActionRun() const { return m_actionRun; }
    QAction *ActionStop() const { return m_actionStop; }
    QAction *ActionCommit() const { return m_actionCommit; }
    QAction *ActionRollback() const { return m_actionRollback; }
    QAction *ActionClear() const { return m_actionClear; }
    // Status panels: 0 messages, 2 errors.
    QString MessageText() const;
    QString ErrorText() const;
    // The rows of the last query (null before one, or after a statement).
    DataSet *Data() const { return m_dataSet.get(); }
    PgSession &Session() const { return *m_session; }
    // A run is going on (from the start until its end has been handled).
    bool IsRunning() const { return m_running; }

signals:
    // A run ended (its messages are shown); also after a failed start.
    void RunFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit TKAVFormSQL(QWidget *parent = nullptr);

    struct Run;

    void logOn(const std::optional<LogonData> &logon);
    void runDone(const std::shared_ptr<Run> &run);
    void showStatementRows(const Run &run);
    // Panel 0 after a query: "Spørring utført", or that the rows stop short
    // (with the error that stopped them in panel 2).
    void showQueryOutcome();
    void showIncomplete(const QString &error);
    void finishRun();
    void showError(const QString &text);
    void showMessage(const QString &text);
    void setRunning(bool on);
    void stopAndTakeBack();

    // Shared with the worker of a run, so a window closed meanwhile frees
    // nothing it uses.
    std::shared_ptr<PgSession> m_session;
    std::shared_ptr<DataSet> m_dataSet;
    // Declared after what it uses: its destructor stops the run and waits.
    std::unique_ptr<KavWorker> m_worker;
    QPlainTextEdit *m_memo;
    KavGrid *m_grid;
    QToolBar *m_toolBar;
    QStatusBar *m_statusBar;
    QLabel *m_panels[3];
    QAction *m_actionRun;
    QAction *m_actionStop;
    QAction *m_actionCommit;
    QAction *m_actionRollback;
    QAction *m_actionClear;
    bool m_running = false;
    bool m_closing = false;
    // The user of the session is a member of `developer` (as the last run found).
    bool m_developer = false;
    // The open transaction was begun for the last query's cursor.
    bool m_queryTransaction = false;
    bool m_workerHasSession = false;
};

// How the SQL window reads a text (pure, for the window and its tests).
struct TKavSqlText
{
    QString text;       // trimmed, without trailing semicolons
    int statements = 0; // statements in it (0 for a blank text)
    bool query = false; // rows come back through a cursor (SELECT, VALUES, TABLE, WITH ... SELECT)
    bool reads = false; // writes nothing by its text (a query, SHOW, EXPLAIN, ...)
};
TKavSqlText KavReadSqlText(const QString &text);

} // namespace kav
