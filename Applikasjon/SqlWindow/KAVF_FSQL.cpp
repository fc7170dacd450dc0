#include "Applikasjon/SqlWindow/KAVF_FSQL.h"

#include "Lib/DBServices/KavLogonDialog.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Services/KavThreadMessages.h"
#include "Lib/Services/KavWorker.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/Grid/KavGrid.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgError.h"
#include "Platform/PgResult.h"
#include "Platform/SqlClassify.h"
#include "Platform/SqlLexer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <atomic>

namespace kav {

namespace {

const QString kOneStatement = QStringLiteral("Du kan bare utføre én SQL-setning om gangen");
const QString kReadOnlyLost =
    QStringLiteral("Du har bare tilgang til å utføre spørringer mot databasen");

// Whether the session's user is a member of the group role `developer`
// (directly or through other roles). A database without that role has no
// developers.
bool isDeveloper(PgSession &session)
{
    SqlStatement q(
        QStringLiteral("select exists (select 1 from pg_roles r where r.rolname = 'developer' "
                       "and pg_has_role(session_user, r.oid, 'MEMBER'))"),
        QStringLiteral("TKAVFormSQL"));
    q.setTransactionUse(TransactionUse::Reads);
    const PgResult r = session.execute(q);
    return r.rowCount() == 1 && r.value(0, 0).toBool();
}

} // namespace

TKavSqlText KavReadSqlText(const QString &text)
{
    TKavSqlText out;
    QString sql = text.trimmed();
    auto tokens = sql::significant(sql::tokenize(sql));
    // Semicolons at the end end the one statement (as typed in other tools).
    while (!tokens.isEmpty() && tokens.last().isPunct(sql, QLatin1StringView(";"))) {
        sql.truncate(tokens.last().pos);
        tokens.removeLast();
    }
    out.text = sql.trimmed();
    if (tokens.isEmpty())
        return out;
    out.statements = 1;
    for (int i = 0; i < tokens.size(); ++i) {
        if (tokens[i].isPunct(sql, QLatin1StringView(";"))) {
            // Empty statements between semicolons count for nothing.
            if (i + 1 < tokens.size() && !tokens[i + 1].isPunct(sql, QLatin1StringView(";")))
                ++out.statements;
        }
    }
    if (out.statements != 1)
        return out;
    // Rows through a cursor: a plain query that writes nothing (a data-modifying
    // WITH or a locking clause cannot be declared as a held cursor).
    const sql::Token &first = tokens.first();
    const bool queryWord = first.isWord(sql, QLatin1StringView("select")) ||
                           first.isWord(sql, QLatin1StringView("values")) ||
                           first.isWord(sql, QLatin1StringView("table")) ||
                           first.isWord(sql, QLatin1StringView("with")) ||
                           first.isPunct(sql, QLatin1StringView("("));
    bool into = false;
    for (const auto &t : tokens)
        if (t.isWord(sql, QLatin1StringView("into")))
            into = true;
    out.reads = !into && sql::classify(out.text, tokens) == TransactionUse::Reads;
    out.query = queryWord && out.reads;
    return out;
}

// One run: what the worker does and what it hands back.
struct TKAVFormSQL::Run
{
    QString text;
    bool query = false;
    bool reads = false;
    // The transaction the last query began is still open: it ends first
    // unless that query has written in it meanwhile.
    bool endQueryTransaction = false;
    std::shared_ptr<PgSession> session;
    std::shared_ptr<DataSet> dataSet;
    std::atomic_bool inServer{false};
    // Results.
    bool failed = false;
    bool developer = false;
    // This query began the transaction that holds its cursor, and it is open.
    bool queryTransaction = false;
    QString error;
    qint64 rowsProcessed = 0;
    PgResult result; // of a statement: the rows it returned, if any

    void execute()
    {
        PgSession::ThreadClaim claim(*session);
        try {
            inServer = true;
            developer = isDeveloper(*session);
            if (endQueryTransaction && session->inTransaction() && !session->hasUncommittedWork())
                session->commit();
            // Each query path closes its dataset itself when it fails.
            if (query) {
                if (developer)
                    developerQuery();
                else
                    readOnlyQuery();
            } else if (developer) {
                result = session->execute(SqlStatement(text, "TKAVFormSQL"));
                rowsProcessed = result.rowsProcessed();
            } else {
                readOnlyStatement();
            }
            inServer = false;
        } catch (const std::exception &e) {
            inServer = false;
            failed = true;
            error = KavErrorText(e);
        } catch (...) {
            inServer = false;
            failed = true;
            error = QStringLiteral("Ukjend feil");
        }
    }

    // A developer's query opens its cursor inside the window's transaction,
    // never in one of the dataset's own that it would commit: a query may
    // write as its rows are read (a function it calls), and that work is the
    // user's to keep or undo. Only a transaction this query began, read to
    // its end without writing, ends at once.
    void developerQuery()
    {
        const bool begun = !session->inTransaction();
        session->beginTransaction();
        try {
            dataSet->setReadOnlyTransaction(false);
            dataSet->open();
            if (begun && dataSet->allFetched() && !session->hasUncommittedWork())
                session->commit();
        } catch (...) {
            try {
                dataSet->close();
                if (begun && session->isConnected() && !session->hasUncommittedWork())
                    session->rollback();
            } catch (...) {
            }
            throw;
        }
        queryTransaction = begun && session->inTransaction();
    }

    // A user without the developer role: the cursor is opened in a
    // transaction begun READ ONLY, which the dataset commits to hold the
    // rest of the rows. Some writes pass a read-only transaction (large
    // objects, for one); any that got the transaction an id is refused
    // before that commit.
    void readOnlyQuery()
    {
        dataSet->setReadOnlyTransaction(true);
        try {
            dataSet->open();
            if (session->hasUncommittedWork())
                throw EKavError(kReadOnlyLost, QStringLiteral("TKAVFormSQL"));
        } catch (...) {
            // The transaction is the dataset's own: nothing of it stays.
            try {
                dataSet->close();
                session->rollback();
            } catch (...) {
            }
            throw;
        }
    }

    // A user without the developer role: the statement runs in a transaction
    // begun READ ONLY that ends with it, so the server refuses any write.
    void readOnlyStatement()
    {
        session->beginReadOnlyTransaction();
        try {
            result = session->execute(SqlStatement(text, "TKAVFormSQL"));
            rowsProcessed = result.rowsProcessed();
            // The statement is the whole transaction: whatever it was, it
            // may not have left the transaction able to write, nor have
            // written what a read-only transaction lets through.
            bool stillReadOnly = true;
            if (session->inTransaction()) {
                SqlStatement q(QStringLiteral("select current_setting('transaction_read_only') = "
                                              "'on' and pg_current_xact_id_if_assigned() is null"),
                               QStringLiteral("TKAVFormSQL"));
                stillReadOnly = session->execute(q).value(0, 0).toBool();
            }
            session->rollback();
            if (!stillReadOnly)
                throw EKavError(kReadOnlyLost, QStringLiteral("TKAVFormSQL"));
        } catch (...) {
            try {
                session->rollback();
            } catch (...) {
            }
            throw;
        }
    }
};

TKAVFormSQL *TKAVFormSQL::Open(QWidget *Owner, const std::optional<LogonData> &Logon)
{
    auto *form = new TKAVFormSQL;
    if (QMdiArea *area = KavMDIHost()) {
        QMdiSubWindow *sub = area->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->show();
    } else {
        if (Owner)
            form->setParent(Owner, Qt::Window);
        form->show();
    }
    form->logOn(Logon);
    return form;
}

TKAVFormSQL::TKAVFormSQL(QWidget *parent)
    : QWidget(parent), m_session(std::make_shared<PgSession>())
{
    setObjectName(QStringLiteral("KAVFormSQL"));
    setWindowTitle(QStringLiteral("SQL"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_session->setModuleName(QStringLiteral("SQL"));

    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_actionRun = new QAction(QStringLiteral("Utfør"), this);
    m_actionRun->setObjectName(QStringLiteral("ActionRun"));
    m_actionRun->setToolTip(QStringLiteral("Utfør SQL"));
    m_actionRun->setShortcut(Qt::Key_F5);
    m_actionRun->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_actionStop = new QAction(QStringLiteral("Stopp"), this);
    m_actionStop->setObjectName(QStringLiteral("ActionStop"));
    m_actionCommit = new QAction(QStringLiteral("Lagre endringer"), this);
    m_actionCommit->setObjectName(QStringLiteral("ActionCommit"));
    m_actionRollback = new QAction(QStringLiteral("Forkast endringer"), this);
    m_actionRollback->setObjectName(QStringLiteral("ActionRollback"));
    m_actionClear = new QAction(QStringLiteral("Tøm spørring"), this);
    m_actionClear->setObjectName(QStringLiteral("ActionClear"));
    m_toolBar->addAction(m_actionRun);
    m_toolBar->addAction(m_actionStop);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actionCommit);
    m_toolBar->addAction(m_actionRollback);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actionClear);
    addAction(m_actionRun);
    connect(m_actionRun, &QAction::triggered, this, [this] { ActionRunExecute(); });
    connect(m_actionStop, &QAction::triggered, this, [this] { ActionStopExecute(); });
    connect(m_actionCommit, &QAction::triggered, this, [this] { ActionCommitExecute(); });
    connect(m_actionRollback, &QAction::triggered, this, [this] { ActionRollbackExecute(); });
    connect(m_actionClear, &QAction::triggered, this, [this] { ActionClearExecute(); });

    auto *splitter = new QSplitter(Qt::Vertical, this);
    m_memo = new QPlainTextEdit(splitter);
    m_memo->setObjectName(QStringLiteral("MemoSQL"));
    m_memo->setFrameShape(QFrame::NoFrame);
    m_grid = new KavGrid(splitter);
    m_grid->setObjectName(QStringLiteral("DBGrid"));
    splitter->addWidget(m_memo);
    splitter->addWidget(m_grid);
    splitter->setStretchFactor(1, 1);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(m_statusBar);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_statusBar->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_statusBar);
    resize(640, 480);
    UpdateActions();
}

TKAVFormSQL::~TKAVFormSQL()
{
    // The grid lets go of the rows before they go; the run (if any) is
    // stopped and awaited before the session and the dataset go.
    stopAndTakeBack();
}

void TKAVFormSQL::stopAndTakeBack()
{
    if (m_worker)
        m_worker->cancelAndWait();
    // The session first, then the run's own things go (a dataset closes its
    // cursor on the session when it goes).
    if (m_workerHasSession) {
        m_session->claimThread();
        m_workerHasSession = false;
    }
    m_worker.reset();
    m_running = false;
    m_grid->setDataSet(nullptr);
    if (m_dataSet) {
        DataSet::waitForSession(m_session.get());
        m_dataSet.reset();
    }
}

void TKAVFormSQL::logOn(const std::optional<LogonData> &logon)
{
    m_memo->clear();
    if (logon) {
        m_session->setLogon(*logon);
        try {
            m_session->connect();
        } catch (const std::exception &) {
            // The dialog shows why when it tries again.
        }
    }
    if (!m_session->isConnected())
        KavExecuteLogonDialog(*m_session, this);
    UpdateActions();
}

void TKAVFormSQL::ActionRunExecute()
{
    if (m_running)
        return;
    const TKavSqlText sql = KavReadSqlText(m_memo->toPlainText());
    showMessage(QString());
    showError(QString());
    if (sql.statements == 0)
        return;
    if (sql.statements > 1) {
        showError(kOneStatement);
        emit RunFinished();
        return;
    }
    // The session goes to the worker for the run; the grid lets go of the
    // rows of the last query first, and of its columns: a run that fails
    // leaves no headers of another result over the empty grid.
    m_grid->setDataSet(nullptr);
    m_grid->clearColumns();
    if (m_dataSet) {
        m_dataSet->close();
        m_dataSet.reset();
    }
    auto run = std::make_shared<Run>();
    run->text = sql.text;
    run->query = sql.query;
    run->reads = sql.reads;
    run->endQueryTransaction = m_queryTransaction;
    m_queryTransaction = false;
    run->session = m_session;
    if (sql.query) {
        run->dataSet = std::make_shared<DataSet>(m_session.get(), sql.text);
        run->dataSet->setReadOnly(true);
    }
    m_worker = std::make_unique<KavWorker>(QStringLiteral("KavSQLWindow"));
    m_worker->setBreaker([run, cancel = m_session->cancelHandle()] {
        if (run->inServer && cancel)
            cancel->cancel();
    });
    setRunning(true);
    m_session->releaseThread();
    m_workerHasSession = true;
    m_worker->start([run](std::stop_token) { run->execute(); }, [this, run] { runDone(run); },
                    this);
}

void TKAVFormSQL::runDone(const std::shared_ptr<Run> &run)
{
    m_session->claimThread();
    m_workerHasSession = false;
    m_developer = run->developer;
    m_queryTransaction = run->queryTransaction;
    if (run->failed) {
        showError(run->error);
        finishRun();
        return;
    }
    if (run->query) {
        m_dataSet = run->dataSet;
        m_grid->setDataSet(m_dataSet.get());
        m_grid->createDefaultColumns();
        // Rows past those read so far may still fail (a division by zero at
        // row 1,000): whenever that shows, the window says so.
        connect(m_dataSet.get(), &DataSet::fetchFailed, this,
                [this](const QString &message) { showIncomplete(message); });
        // The rest of the result is stored by the commit of the dataset's own
        // read transaction, on a worker, and that is where the rest of the
        // query runs; the run lasts until the session is back, so nothing
        // here waits for that commit, and whether the query succeeded is
        // known only then.
        try {
            m_dataSet->releaseReadTransactionOnLoan();
        } catch (const std::exception &e) {
            showError(KavErrorText(e));
        }
        if (m_dataSet->sessionOnLoan()) {
            connect(
                m_dataSet.get(), &DataSet::sessionReturned, this,
                [this] {
                    if (!m_running)
                        return;
                    showQueryOutcome();
                    finishRun();
                },
                Qt::SingleShotConnection);
            return;
        }
        showQueryOutcome();
    } else {
        showStatementRows(*run);
        showMessage(run->reads && run->result.columnCount() > 0
                        ? QStringLiteral("Spørring utført")
                        : QStringLiteral("%1 rader endret").arg(run->rowsProcessed));
    }
    finishRun();
}

// The rows a statement returned (RETURNING, SHOW, EXPLAIN, ...), shown in the
// grid from memory.
void TKAVFormSQL::showStatementRows(const Run &run)
{
    const PgResult &r = run.result;
    if (r.columnCount() == 0)
        return;
    QList<DataSet::FieldDef> fields;
    QStringList names;
    for (const ColumnInfo &c : r.columns()) {
        QString name = c.name.isEmpty() ? QStringLiteral("column") : c.name;
        for (int n = 2; names.contains(name, Qt::CaseInsensitive); ++n)
            name = c.name + QStringLiteral("_%1").arg(n);
        names.append(name);
        fields.append({name, c.type == FieldType::Unknown ? FieldType::String : c.type, c.size});
    }
    auto ds = std::make_shared<DataSet>();
    ds->createInMemory(fields);
    ds->open();
    for (int row = 0; row < r.rowCount(); ++row) {
        ds->append();
        for (int col = 0; col < r.columnCount(); ++col)
            ds->field(col)->setValue(r.value(row, col));
        ds->post();
    }
    ds->first();
    m_dataSet = ds;
    m_grid->setDataSet(m_dataSet.get());
    m_grid->createDefaultColumns();
}

void TKAVFormSQL::showQueryOutcome()
{
    if (m_dataSet && !m_dataSet->fetchError().isEmpty())
        showIncomplete(m_dataSet->fetchError());
    else if (ErrorText().isEmpty())
        showMessage(QStringLiteral("Spørring utført"));
}

void TKAVFormSQL::showIncomplete(const QString &error)
{
    showError(error);
    showMessage(QStringLiteral("Resultatet er ufullstendig: bare %1 rader kunne hentes")
                    .arg(m_dataSet ? m_dataSet->rowCount() : 0));
}

void TKAVFormSQL::finishRun()
{
    setRunning(false);
    UpdateActions();
    emit RunFinished();
}

void TKAVFormSQL::setRunning(bool on)
{
    m_running = on;
    m_memo->setReadOnly(on);
    UpdateActions();
}

void TKAVFormSQL::ActionStopExecute()
{
    if (m_worker && m_running)
        m_worker->requestStop();
}

void TKAVFormSQL::ActionCommitExecute()
{
    if (m_running)
        return;
    // A query whose rows have not all been read runs to its end in the
    // commit (its cursor is held across it): when the rest fails, so does the
    // commit, and PostgreSQL rolls the whole transaction back.
    const bool restPending = m_dataSet && m_dataSet->canFetchMore();
    bool work = false;
    try {
        work = m_session->hasUncommittedWork();
        m_session->commit();
    } catch (const std::exception &e) {
        const QString error =
            (work ? QStringLiteral("Endringene ble ikke lagret.\n") : QString()) + KavErrorText(e);
        if (restPending)
            showIncomplete(error);
        else
            showError(error);
    }
    m_queryTransaction = false;
    UpdateActions();
}

void TKAVFormSQL::ActionRollbackExecute()
{
    if (m_running)
        return;
    try {
        m_session->rollback();
    } catch (const std::exception &e) {
        showError(KavErrorText(e));
    }
    m_queryTransaction = false;
    UpdateActions();
}

void TKAVFormSQL::ActionClearExecute()
{
    m_memo->clear();
}

void TKAVFormSQL::UpdateActions()
{
    bool pending = false;
    if (!m_running && m_session->isConnected()) {
        try {
            // A developer's open transaction may hold work to come: the rest
            // of a query whose rows have not all been read.
            pending =
                (m_developer && m_session->inTransaction()) || m_session->hasUncommittedWork();
        } catch (const std::exception &) {
            // A lost connection has nothing left to commit.
        }
    }
    m_actionRun->setEnabled(!m_running);
    m_actionStop->setEnabled(m_running);
    m_actionCommit->setEnabled(pending);
    m_actionRollback->setEnabled(pending);
    m_actionClear->setEnabled(!m_running);
}

QString TKAVFormSQL::MessageText() const
{
    return m_panels[0]->text();
}

QString TKAVFormSQL::ErrorText() const
{
    return m_panels[2]->text();
}

void TKAVFormSQL::showError(const QString &text)
{
    m_panels[2]->setText(text);
}

void TKAVFormSQL::showMessage(const QString &text)
{
    m_panels[0]->setText(text);
}

void TKAVFormSQL::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    m_closing = true;
    // Stop a run and wait for it; then what was not committed is rolled back
    // before the logoff (which would commit it).
    stopAndTakeBack();
    if (m_session->isConnected()) {
        try {
            m_session->rollback();
            m_session->disconnect();
        } catch (const std::exception &) {
            // A lost connection has nothing to roll back.
        }
    }
    event->accept();
}

} // namespace kav
