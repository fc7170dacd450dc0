/*
 * Builds one disabled QAction per row of the text table, parents it to the viewer and adds it to a
 * tool bar, then ties each action's trigger to run(). run() refreshes the enabled states, drops
 * the call if its action is now disabled, runs the operation under KavGuarded with an error
 * dialog, and refreshes again. UpdateActions derives every enabled state from four things: whether
 * a search holds the session, whether a browser is attached, the pending-changes answer of the
 * viewer's services, and the main dataset's state. It is called on a 500 ms timer, on the main
 * dataset's signals and around each action. Actions are found by Kind through their position in
 * the text table.
 */
#include "Viewers/Common/KavDatabaseActions.h"

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"

#include <QAction>
#include <QTimer>
#include <QToolBar>

namespace kav {

namespace {

// Used as KavGuarded's error handler in run(), so any error from an action's work ends as an error
// dialog with its text.
void showActionError(const std::exception &Error)
{
    ensureDialogPresenter();
    presentDialog(kavDialogRequest(TMsgDlgType::mtError, KavErrorText(Error)));
}

// The short text of a hint ("short|long"), and its long text (the whole
// hint when there is no "|").
QString shortHint(const QString &Hint)
{
    // For "Ny|Opprett nytt objekt" this gives "Ny". With no "|", section 0 is the whole hint.
    return Hint.section(QLatin1Char('|'), 0, 0);
}
QString longHint(const QString &Hint)
{
    // For "Ny|Opprett nytt objekt", bar is 2 and mid(3) gives "Opprett nytt objekt".
    const int bar = Hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? Hint : Hint.mid(bar + 1);
}

} // namespace

// The function-local static is built once, on the first call. Its row order fixes the tool-bar
// order and the index of each action in m_actions.
const QList<TKavDatabaseActions::Texts> &TKavDatabaseActions::TextTable()
{
    // The program keeps its texts in code; these are the actions' own.
    static const QList<Texts> table = {
        {Kind::New, "ActionNew", QStringLiteral("Ny"), QStringLiteral("Ny|Opprett nytt objekt")},
        {Kind::Commit, "ActionCommit", QStringLiteral("Lagre"),
         QStringLiteral("Lagre|Lagre gjeldene objekt")},
        {Kind::Rollback, "ActionRollback", QStringLiteral("Angre"),
         QStringLiteral("Angre|Angre alle endringer på gjeldene objekt")},
        {Kind::Delete, "ActionDelete", QStringLiteral("Slett"),
         QStringLiteral("Slett|Slett objekt")},
        {Kind::Previous, "ActionPrevious", QStringLiteral("Forrige"),
         QStringLiteral("Forrige|Vis forrige fra søkeresultat")},
        {Kind::Next, "ActionNext", QStringLiteral("Neste"),
         QStringLiteral("Neste|Vis neste fra søkeresultat")},
    };
    return table;
}

QString TKavDatabaseActions::Category()
{
    return QStringLiteral("Database");
}

TKavDatabaseActions::TKavDatabaseActions(TKavCommonBasicObjectViewer *Viewer)
    : QObject(Viewer), m_viewer(Viewer)
{
    // The viewer is needed as the parent of the tool bar and the actions, and by every operation.
    KAV_ASSERT(Viewer, "TKavDatabaseActions: no viewer");
    setObjectName(QStringLiteral("DatabaseActions"));
    m_toolBar = new QToolBar(Viewer);
    m_toolBar->setObjectName(QStringLiteral("DatabaseToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Actions are appended in table order, so m_actions[i] belongs to row i. Action() depends on
    // this. Each action stays disabled until the first UpdateActions.
    for (const Texts &texts : TextTable()) {
        auto *action = new QAction(Viewer);
        action->setObjectName(QString::fromLatin1(texts.objectName));
        action->setEnabled(false);
        m_actions.append(action);
        m_toolBar->addAction(action);
    }
    // Every trigger goes through run() with a member pointer, so a click on an action whose state
    // went stale is dropped before its work runs.
    const auto connectTo = [this](Kind Which, void (TKavDatabaseActions::*Work)()) {
        connect(Action(Which), &QAction::triggered, this,
                [this, Which, Work] { run(Which, Work); });
    };
    connectTo(Kind::New, &TKavDatabaseActions::New);
    connectTo(Kind::Commit, &TKavDatabaseActions::Commit);
    connectTo(Kind::Rollback, &TKavDatabaseActions::Rollback);
    connectTo(Kind::Delete, &TKavDatabaseActions::Delete);
    connectTo(Kind::Previous, &TKavDatabaseActions::Previous);
    connectTo(Kind::Next, &TKavDatabaseActions::Next);
    // This must come after the loop, since ApplyTexts looks up each action by Kind.
    ApplyTexts();

    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &TKavDatabaseActions::UpdateActions);
    m_timer->start();
}

TKavDatabaseActions::~TKavDatabaseActions() = default;

void TKavDatabaseActions::ApplyTexts()
{
    for (const Texts &texts : TextTable()) {
        QAction *action = Action(texts.kind);
        action->setText(texts.caption);
        action->setToolTip(shortHint(texts.hint));
        action->setStatusTip(longHint(texts.hint));
        action->setProperty("category", Category());
    }
}

QAction *TKavDatabaseActions::Action(Kind Which) const
{
    // This is a linear search over six rows. Every Kind has a row, so the callers here dereference
    // the result without a check.
    for (int i = 0; i < TextTable().size(); ++i)
        if (TextTable()[i].kind == Which)
            return m_actions[i];
    return nullptr;
}

QList<QAction *> TKavDatabaseActions::Actions() const
{
    return m_actions;
}

int TKavDatabaseActions::UpdateInterval() const
{
    return m_timer->interval();
}

void TKavDatabaseActions::SetUpdateInterval(int Milliseconds)
{
    m_timer->setInterval(Milliseconds);
}

DataSet *TKavDatabaseActions::MainDataSet() const
{
    return m_dataSet.data();
}

void TKavDatabaseActions::SetDeleteHandler(std::function<void()> Handler)
{
    m_deleteHandler = std::move(Handler);
}

void TKavDatabaseActions::SetMainDataSet(DataSet *Data)
{
    // The old dataset's connections are cut first so that a replaced dataset no longer drives
    // updates. m_dataSet is a QPointer and reads as null once its dataset is destroyed.
    for (const QMetaObject::Connection &c : m_dataSetConnections)
        disconnect(c);
    m_dataSetConnections.clear();
    m_dataSet = Data;
    if (Data) {
        const auto update = [this] { UpdateActions(); };
        m_dataSetConnections << connect(Data, &DataSet::stateChanged, this, update)
                             << connect(Data, &DataSet::rowChanged, this, update)
                             << connect(Data, &DataSet::currentRowChanged, this, update)
                             << connect(Data, &DataSet::rowsInserted, this, update)
                             << connect(Data, &DataSet::rowsRemoved, this, update)
                             << connect(Data, &DataSet::dataReset, this, update)
                             << connect(Data, &DataSet::sessionReturned, this, update);
    }
    // This refreshes at once, so a null dataset disables "Slett" straight away.
    UpdateActions();
}

bool TKavDatabaseActions::sessionBusy() const
{
    return m_viewer && m_viewer->SessionBusy();
}

void TKavDatabaseActions::UpdateActions()
{
    if (!m_viewer)
        return;
    const bool busy = sessionBusy();
    // While busy, "Forrige" and "Neste" are off even with a browser attached.
    const bool browsing = !busy && m_viewer->GetBrowser() != nullptr;
    // Asked only while the session is free: the access layer refuses a
    // statement on a session lent to a search.
    bool pending = false;
    // known means the pending question was answered. When the viewer is not connected, has no
    // services, or the question throws, known stays false and "Ny", "Lagre" and "Angre" are all
    // disabled together.
    bool known = false;
    if (!busy && m_viewer->Connected()) {
        if (const IKavDBServicesPtr services = m_viewer->GetDBServices()) {
            try {
                pending = services->HasPendingChanges(m_viewer, true);
                known = true;
            } catch (const std::exception &) {
                known = false;
            }
        }
    }
    // This uses the same conditions that Delete() checks again before it acts.
    const bool canDelete = !busy && m_dataSet && m_dataSet->isActive() && !m_dataSet->isEmpty() &&
                           !m_dataSet->readOnly();
    Action(Kind::Previous)->setEnabled(browsing);
    Action(Kind::Next)->setEnabled(browsing);
    Action(Kind::New)->setEnabled(known && !pending);
    Action(Kind::Commit)->setEnabled(known && pending);
    Action(Kind::Rollback)->setEnabled(known && pending);
    Action(Kind::Delete)->setEnabled(canDelete);
}

void TKavDatabaseActions::run(Kind Which, void (TKavDatabaseActions::*Work)())
{
    // The timer may not have run since the state changed, so the state is refreshed before the
    // enabled check decides.
    UpdateActions();
    if (!Action(Which)->isEnabled())
        return;
    KavGuarded([&] { (this->*Work)(); }, showActionError);
    // The work may have committed, discarded or cleared the object, so the states are recomputed
    // at once instead of at the next tick.
    UpdateActions();
}

void TKavDatabaseActions::New()
{
    // Each operation is public and repeats the busy check, because it can be called without going
    // through run().
    if (m_viewer && !sessionBusy())
        m_viewer->ClearObject(true);
}

void TKavDatabaseActions::Commit()
{
    if (m_viewer && !sessionBusy())
        m_viewer->CommitChanges();
}

void TKavDatabaseActions::Rollback()
{
    if (!m_viewer || sessionBusy())
        return;
    // Shows the object again as stored. Without an object there is nothing
    // to reload, but the session's work is still discarded.
    if (m_viewer->ObjectID().isEmpty()) {
        m_viewer->RollbackChanges();
        m_viewer->LoadObject();
    } else {
        // ReloadObject discards without a question and loads the same id again.
        m_viewer->ReloadObject();
    }
}

void TKavDatabaseActions::Delete()
{
    if (!m_viewer || sessionBusy() || !m_dataSet || !m_dataSet->isActive() ||
        m_dataSet->isEmpty() || m_dataSet->readOnly())
        return;
    // Index 0 is "&Slett", which is also the default. Index 1, "&Avbryt", is the cancel answer.
    // Any answer other than 0 leaves the row alone.
    const int answer = KavSuppressibleMessageDlg(
        QStringLiteral("Slett objekt"), TMsgDlgType::mtConfirmation,
        QStringLiteral("Vil du slette objektet?"), {},
        {QStringLiteral("&Slett"), QStringLiteral("&Avbryt")}, 0, 1, kavHiddenMessagesKey());
    if (answer != 0)
        return;
    // Either way the delete waits for "Lagre" like any edit.
    if (m_deleteHandler)
        m_deleteHandler();
    else
        m_dataSet->remove();
}

void TKavDatabaseActions::Previous()
{
    // "Forrige" and "Neste" need a browser; without one they do nothing even when called directly.
    if (m_viewer && !sessionBusy() && m_viewer->GetBrowser())
        m_viewer->ShowPreviousObject();
}

void TKavDatabaseActions::Next()
{
    if (m_viewer && !sessionBusy() && m_viewer->GetBrowser())
        m_viewer->ShowNextObject();
}

} // namespace kav
