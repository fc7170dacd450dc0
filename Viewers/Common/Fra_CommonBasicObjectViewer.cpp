#include "Viewers/Common/Fra_CommonBasicObjectViewer.h"

#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_BasisUi.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/KavGuarded.h"
#include "Lib/Services/KAV_DatasetThread.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QScopedValueRollback>
#include <QTimer>

namespace kav {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// How often a reload after a lost connection looks again whether the search
// that holds the viewer's session is done.
constexpr int kBusyRetryMs = 20;

// "Avbryt" and "Ignorer": the answers of the error dialogs, in that order.
KavDialogAnswer askAbortOrIgnore(const QString &Text)
{
    ensureDialogPresenter();
    return presentDialog(
        kavDialogRequest(TMsgDlgType::mtError, Text)
            .withButtons({QStringLiteral("Avbryt"), QStringLiteral("Ignorer")}, 0, 0));
}

// Releases the held argument however the block is left.
class ArgumentHold
{
public:
    ArgumentHold(std::shared_ptr<IKAVObjectViewerArgument> &Slot,
                 std::shared_ptr<IKAVObjectViewerArgument> Value)
        : m_slot(Slot)
    {
        m_slot = std::move(Value);
    }
    ~ArgumentHold() { m_slot.reset(); }
    ArgumentHold(const ArgumentHold &) = delete;
    ArgumentHold &operator=(const ArgumentHold &) = delete;

private:
    std::shared_ptr<IKAVObjectViewerArgument> &m_slot;
};

} // namespace

TKavCommonBasicObjectViewer::TKavCommonBasicObjectViewer(QWidget *Owner)
    : TKavCommonBasicObjectViewer(Owner, staticMetaObject)
{}

TKavCommonBasicObjectViewer::TKavCommonBasicObjectViewer(QWidget *Owner, const QMetaObject &Class)
    : TKavObjectViewerFrame(Owner, Class)
{}

TKavCommonBasicObjectViewer::~TKavCommonBasicObjectViewer() = default;

void TKavCommonBasicObjectViewer::InitForTable(TKAV_MetaController *MetaController, int TableID)
{
    TKavObjectViewerFrame::InitForTable(MetaController, TableID);
    m_metaController = MetaController;
    m_tableID = TableID;
    m_objectID.clear();
    m_connected = false;
    m_check.SetClock({});
}

void TKavCommonBasicObjectViewer::SetCheckInterval(int Milliseconds)
{
    m_check.SetInterval(std::chrono::milliseconds(Milliseconds));
}

void TKavCommonBasicObjectViewer::SetClock(TKavModifiedCheck::Clock Clock)
{
    m_check.SetClock(std::move(Clock));
}

void TKavCommonBasicObjectViewer::SetSessionBusyProbe(std::function<bool()> Probe)
{
    m_sessionBusyProbe = std::move(Probe);
}

void TKavCommonBasicObjectViewer::BrowserAssigned()
{
    TKavObjectViewerFrame::BrowserAssigned();
    if (const IKavDBServicesPtr services = GetDBServices()) {
        services->AssignConnectionToAll(this);
        m_connected = true;
    }
}

DataSet *TKavCommonBasicObjectViewer::CreateDataSet(const QString &Sql)
{
    auto *dataSet = new DataSet(this);
    if (!Sql.isEmpty())
        dataSet->setSql(Sql);
    if (m_connected)
        if (const IKavDBServicesPtr services = GetDBServices())
            services->AssignConnectionTo(dataSet);
    return dataSet;
}

// ---------------------------------------------------------------- showing

void TKavCommonBasicObjectViewer::ShowObject(const QString &ObjectID,
                                             std::shared_ptr<IKAVObjectViewerArgument> Argument)
{
    ArgumentHold hold(m_viewerArgument, std::move(Argument));
    CloseObject(true);
    m_objectID = ObjectID;
    m_reloadAfterLoss = false;
    LoadObject();
}

void TKavCommonBasicObjectViewer::ClearObject(bool CreateNew)
{
    CloseObject(true);
    m_reloadAfterLoss = false;
    if (CreateNew) {
        QString id;
        CreateNewObject(id);
        m_objectID = id;
    } else {
        m_objectID.clear();
    }
    LoadObject();
}

void TKavCommonBasicObjectViewer::CloseQuery(bool &CanClose)
{
    TKavObjectViewerFrame::CloseQuery(CanClose);
    try {
        CloseObject(true);
    } catch (const EKavAbort &) {
        CanClose = false;
    } catch (const std::exception &e) {
        const KavDialogAnswer answer =
            askAbortOrIgnore(QStringLiteral("Kan ikke lukke objektet. [%1]").arg(KavErrorText(e)));
        if (answer.button == 0)
            CanClose = false;
    }
}

void TKavCommonBasicObjectViewer::CloseObject(bool Ask)
{
    if (m_objectID.isEmpty())
        return;
    const QScopedValueRollback leaving(m_leaving, true);
    if (Ask)
        AskSaveChanges();
    else
        RollbackChanges();
    m_objectID.clear();
}

void TKavCommonBasicObjectViewer::AskSaveChanges()
{
    const IKavDBServicesPtr services = GetDBServices();
    if (!services)
        return;
    // Work that went with a lost connection is not asked about: nothing of
    // it can be saved.
    if (DropLostWork())
        return;
    try {
        services->PostPendingEdits(this);
        if (!services->HasPendingChanges(this, true))
            return;
    } catch (const EKavAbort &) {
        throw;
    } catch (const std::exception &) {
        // The post or the question found the connection gone.
        if (DropLostWork())
            return;
        throw;
    }
    switch (KavAskSaveChanges(QStringLiteral("Objekt er endret"),
                              QStringLiteral("Objektet er endret. Vil du lagre endringer?"))) {
    case KavSaveAnswer::Save: CommitChanges(); break;
    case KavSaveAnswer::Discard: RollbackChanges(); break;
    case KavSaveAnswer::Cancel: KavAbortOperation();
    }
}

void TKavCommonBasicObjectViewer::CreateNewObject(QString &ObjectID)
{
    ObjectID.clear();
}

void TKavCommonBasicObjectViewer::LoadObject() {}

void TKavCommonBasicObjectViewer::ReloadObject()
{
    const QString id = m_objectID;
    CloseObject(false);
    m_objectID = id;
    m_reloadAfterLoss = false;
    LoadObject();
}

void TKavCommonBasicObjectViewer::BeforeCommit() {}

void TKavCommonBasicObjectViewer::ForgetLostWork() {}

// ---------------------------------------------------------------- saving

void TKavCommonBasicObjectViewer::showSaveError(const QString &Prefix, const std::exception &Error)
{
    const QString text = Prefix + kCrLf + QStringLiteral("Feilmelding fra basen: ") + kCrLf +
                         QLatin1Char('[') + KavErrorText(Error) + QLatin1Char(']');
    if (askAbortOrIgnore(text).button == 0)
        KavAbortOperation();
}

void TKavCommonBasicObjectViewer::CommitChanges()
{
    try {
        const IKavDBServicesPtr services = GetDBServices();
        KAV_ASSERT(services, "TKavCommonBasicObjectViewer.CommitChanges: no database services");
        services->PostPendingEdits(this);
        BeforeCommit();
        if (services->HasPendingChanges(this, true))
            services->Commit();
        m_check.SetModified(false);
    } catch (const EKavAbort &) {
        throw;
    } catch (const std::exception &e) {
        if (DropLostWork()) {
            // Nothing was saved, and the user has been told. An object being
            // left is left all the same; otherwise whoever asked for the
            // save (a photo frame before it attaches a photo, a descendant
            // that reads the saved object again) goes no further.
            if (!m_leaving)
                KavAbortOperation();
            return;
        }
        showSaveError(QStringLiteral("Kan ikke lagre data. "), e);
    }
}

void TKavCommonBasicObjectViewer::RollbackChanges()
{
    try {
        const IKavDBServicesPtr services = GetDBServices();
        KAV_ASSERT(services, "TKavCommonBasicObjectViewer.RollbackChanges: no database services");
        services->CancelPendingEdits(this);
        if (services->HasPendingChanges(this, true))
            services->Rollback();
        m_check.SetModified(false);
    } catch (const EKavAbort &) {
        throw;
    } catch (const std::exception &e) {
        // What was to be discarded went with the connection: nothing to tell.
        if (DropLostWork(false))
            return;
        showSaveError(QStringLiteral("Kan ikke omgjøre endringer. "), e);
    }
}

// ---------------------------------------------------------------- modified

bool TKavCommonBasicObjectViewer::sessionBusy()
{
    if (m_sessionBusyProbe)
        return m_sessionBusyProbe();
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(GetDBServices());
    return direct && KavIsDataSetThreadRunning(&direct->GetSession());
}

bool TKavCommonBasicObjectViewer::IsModified()
{
    const IKavDBServicesPtr services = m_connected ? GetDBServices() : nullptr;
    QString error;
    const TKavModifiedCheck::Outcome outcome = m_check.Check(
        m_connected && services, [this] { return sessionBusy(); },
        [&] { return services->HasPendingChanges(this, true); }, &error);
    if (outcome == TKavModifiedCheck::Outcome::ConnectionLost) {
        if (!sessionLogsOnAgain()) {
            m_connected = false;
            ensureDialogPresenter();
            presentDialog(kavDialogRequest(
                TMsgDlgType::mtCustom, QStringLiteral("Er ikke koblet til databasen. Du kan ikke "
                                                      "lenger lagre endringer i databasen")));
            return m_check.Modified();
        }
    }
    // A killed backend, a server restart or a failover, found by the check
    // or by another step on the session (a fetch of the window's rows): the
    // session logs on again at its next statement. A transaction that had
    // done nothing lost nothing: there is nothing to tell.
    if (outcome != TKavModifiedCheck::Outcome::Cached)
        DropLostWork();
    return m_check.Modified();
}

bool TKavCommonBasicObjectViewer::DropLostWork(bool Tell)
{
    const KavAfterLoss then = !Tell       ? KavAfterLoss::Discard
                              : m_leaving ? KavAfterLoss::Leave
                                          : KavAfterLoss::ReadAgain;
    if (Tell)
        ensureDialogPresenter();
    return KavDropLostWork(*this, then);
}

PgSession *TKavCommonBasicObjectViewer::LostWorkSession()
{
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(GetDBServices());
    if (!direct || sessionBusy())
        return nullptr;
    return &direct->GetSession();
}

void TKavCommonBasicObjectViewer::DropLostEdits()
{
    m_check.SetModified(false);
    ForgetLostWork();
    GetDBServices()->CancelPendingEdits(this);
}

void TKavCommonBasicObjectViewer::ReadAgainAfterLoss()
{
    if (m_leaving || m_objectID.isEmpty())
        return;
    // Not from inside the step that found the loss: action-update handlers
    // and dataset signals get here too.
    m_reloadAfterLoss = true;
    reloadAfterLoss(m_objectID);
}

QString TKavCommonBasicObjectViewer::ReadAgainWords() const
{
    return QStringLiteral("Objektet leses inn på nytt slik det er lagret; gjør endringene igjen.");
}

void TKavCommonBasicObjectViewer::reloadAfterLoss(const QString &ID)
{
    QTimer::singleShot(sessionBusy() ? kBusyRetryMs : 0, this, [this, ID] {
        if (!m_reloadAfterLoss || m_objectID != ID)
            return;
        // A search the window started meanwhile (F5) holds the session, and
        // shows its row when it is done: the object is read after it, if
        // it is still the one to show.
        if (sessionBusy()) {
            reloadAfterLoss(ID);
            return;
        }
        m_reloadAfterLoss = false;
        KavGuarded([this] { ReloadObject(); });
    });
}

bool TKavCommonBasicObjectViewer::sessionLogsOnAgain()
{
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(GetDBServices());
    return direct && direct->GetSession().connectionLost();
}

} // namespace kav
