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

#include <QTimer>

namespace kav {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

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
    LoadObject();
}

void TKavCommonBasicObjectViewer::ClearObject(bool CreateNew)
{
    CloseObject(true);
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
    services->PostPendingEdits(this);
    if (!services->HasPendingChanges(this, true))
        return;
    const int button = KavButtonDialog(
        QStringLiteral("Objekt er endret"),
        QStringLiteral("Objektet er endret. Vil du lagre endringer?"),
        {QStringLiteral("&Lagre"), QStringLiteral("&Forkast"), QStringLiteral("&Avbryt")}, 2);
    if (button == 0)
        CommitChanges();
    else if (button == 1)
        RollbackChanges();
    else
        KavAbortOperation();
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
    LoadObject();
}

void TKavCommonBasicObjectViewer::BeforeCommit() {}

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
        ensureDialogPresenter();
        if (!sessionLogsOnAgain()) {
            m_connected = false;
            presentDialog(kavDialogRequest(
                TMsgDlgType::mtCustom, QStringLiteral("Er ikke koblet til databasen. Du kan ikke "
                                                      "lenger lagre endringer i databasen")));
            return m_check.Modified();
        }
        // A killed backend or a server restart: the session logs on again at
        // its next statement, once the transaction that went with the old
        // connection is ended here. What was not saved is lost; the user is
        // told, and sees the object as it is saved. A transaction that had
        // done nothing lost nothing: there is nothing to tell.
        const IKavDBServicesPtr lost = GetDBServices();
        bool workLost = false;
        try {
            // No round trip: the connection is gone.
            workLost = std::dynamic_pointer_cast<IKavOracleDOADBServices>(lost)
                           ->GetSession()
                           .hasUncommittedWork();
            lost->CancelPendingEdits(this);
        } catch (const std::exception &) {
            // Nothing of it is on the server any more; the reload says
            // whether the server is back.
        }
        try {
            lost->Rollback();
        } catch (const std::exception &) {
            // As above.
        }
        m_check.SetModified(false);
        if (!workLost)
            return false;
        presentDialog(kavDialogRequest(
            TMsgDlgType::mtWarning,
            QStringLiteral("Forbindelsen til databasen ble brutt, og endringene som ikke var "
                           "lagret, er tapt. Objektet leses inn på nytt slik det er lagret; gjør "
                           "endringene igjen.")));
        // Not from inside the check: action-update handlers call it.
        QTimer::singleShot(0, this, [this] {
            if (m_objectID.isEmpty())
                return;
            KavGuarded([this] { ReloadObject(); });
        });
    }
    return m_check.Modified();
}

bool TKavCommonBasicObjectViewer::sessionLogsOnAgain()
{
    auto direct = std::dynamic_pointer_cast<IKavOracleDOADBServices>(GetDBServices());
    return direct && direct->GetSession().connectionLost();
}

} // namespace kav
