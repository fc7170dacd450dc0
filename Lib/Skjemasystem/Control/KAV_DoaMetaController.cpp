/*
 * Implements the meta controller that works over one database session, together with the server
 * package that merges reference rows and the store of users' field layouts. Activation first loads
 * the metadata through a connection on the controller's session, then points the process-wide
 * merge wrapper at the generic operations package and fills in that package's defaults. A merge
 * lends the package the caller's connection for a single MERGE_ENTITIES call and gives its own
 * session back afterwards. The layout manager reads layouts through the controller's database
 * connection, tests and numbers them on the controller's session, and writes or deletes them on a
 * cloned service that commits by itself.
 */
#include "Lib/Skjemasystem/Control/KAV_DoaMetaController.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/DBServices/L1DOA.h"
#include "Lib/DBServices/L1dbmisc.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/D_KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"
#include "Platform/ServerCall.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace kav {

namespace {

// Used as the package name whenever none was set, both at activation and at merge time.
const QString kGenericPackage = QStringLiteral("KAV_METADATA.METODER");

} // namespace

// ---------------------------------------------------------------- package

TKavOraclePackage::TKavOraclePackage(QObject *Parent) : QObject(Parent) {}

QString TKavOraclePackage::ServerSchema() const
{
    // Keeps the part after the last dot, so "KAV_METADATA.METODER" gives "METODER"; a name with no
    // dot is answered whole.
    return PackageName.section(QLatin1Char('.'), -1);
}

void TKavOraclePackage::CallProcedure(const QString &Routine, const QVariantList &Arguments)
{
    KAV_ASSERT(m_session, "TKavOraclePackage.CallProcedure: no session");
    KAV_ASSERT(!PackageName.isEmpty(), "TKavOraclePackage.CallProcedure: no package name");
    // The call carries the schema, the bare routine name and the fully qualified name; the
    // arguments are appended afterwards in the order given, which is what positional calling
    // relies on.
    ServerCall call(ServerSchema(), Routine, PackageName + QLatin1Char('.') + Routine);
    for (const QVariant &value : Arguments)
        call.arg(value);
    m_session->call(call);
}

TPackage_PAKKA &KavPackagePakka()
{
    // A function-local static, so it is built on the first call and the same wrapper is shared by
    // every caller afterwards.
    static TPackage_PAKKA pakka;
    return pakka;
}

void TPackage_PAKKA::MERGE_ENTITIES(const QString &Schema, int TableID, const QString &IDs,
                                    const QString &TargetID)
{
    KAV_ASSERT(
        m_package,
        "The OraclePackage property was not set, please assign a DOA OraclePacakge component to "
        "this property.");
    // The arguments follow the declared order: schema, table id, the joined ids, then the target
    // id.
    m_package->CallProcedure(QStringLiteral("MERGE_ENTITIES"), {Schema, TableID, IDs, TargetID});
}

// ---------------------------------------------------------------- controller

IKavMetaData_FieldLayoutManagerPtr TKAV_DOAMetaController::CreateFieldLayoutManager()
{
    // The manager keeps a pointer back to this controller and reaches its session, connection and
    // services through it.
    return std::make_shared<TKavMetaData_OracleFieldLayoutManager>(this);
}

void TKAV_DOAMetaController::SetupMetadataDataModule(TdmKavMetadata &DataModule)
{
    KAV_ASSERT(m_session, "TKAV_DOAMetaController.SetupMetadataDataModule: no session");
    IKAVMetaData &model =
        RequireMetaData(QStringLiteral("TKAV_DOAMetaController.SetupMetadataDataModule"));
    DataModule.LoadTableIcons(GetDBServices(), &model);
}

void TKAV_DOAMetaController::DoActivate()
{
    KAV_ASSERT(m_session, "TKAV_DOAMetaController.DoActivate: no session");
    // Metadata is loaded before the package setup, so a missing package raises only after the
    // model is already loaded.
    LoadMetaData(TKAVDatabaseConnection::Create(m_session, false));
    InternalPackageSetup();
}

void TKAV_DOAMetaController::InternalPackageSetup()
{
    // Activation fails with an internal error when no generic operations package has been
    // assigned.
    if (!m_package)
        KavRaiseInternalError(QStringLiteral("Mangler GenericOperationsPackage."),
                              QStringLiteral("TKAV_DOAMetaController.InternalPackageSetup"));
    // The wrapper holds the same object, so the package name defaulted just below is also seen
    // through the wrapper.
    KavPackagePakka().SetPackage(m_package);
    if (m_package->PackageName.isEmpty())
        m_package->PackageName = kGenericPackage;
    m_package->PositionalParameters = true;
}

void TKAV_DOAMetaController::InitializeSession(PgSession *Session)
{
    KAV_ASSERT(Session, "TKAV_DOAMetaController.InitializeSession: no session");
    // The statements run in list order, each as its own statement on the session passed in rather
    // than on the controller's own session.
    for (const QString &statement : std::as_const(SessionInitializationStatements))
        L1ExecSQL(
            Session,
            SqlStatement(statement, QStringLiteral("TKAV_DOAMetaController.InitializeSession")));
}

DataSet *TKAV_DOAMetaController::GetOpenDatasetFor(TKavMetaData_Table *Table,
                                                   bool OwnedByApplication)
{
    KAV_ASSERT(Table, "TKAV_DOAMetaController.GetOpenDatasetFor: no table");
    // The name as SQL uses it: with the schema when the table has one.
    const QString name = Table->GetSQLName();
    // With the application as parent the dataset lives until the application object is destroyed;
    // with no parent the caller has to delete it.
    auto *dataSet = new DataSet(OwnedByApplication ? QCoreApplication::instance() : nullptr);
    dataSet->setFetchOnDemand(true);
    // For a table whose SQL name is "kav.person" this gives "SELECT kav.person.* FROM kav.person".
    // The dataset is left unopened and has no session until AssignSessionTo gives it one.
    dataSet->setSql(QStringLiteral("SELECT ") + name + QStringLiteral(".* FROM ") + name);
    return dataSet;
}

void TKAV_DOAMetaController::AssignSessionTo(QObject *Object)
{
    // qobject_cast answers null for any object that is not a DataSet, and the assert below then
    // fires.
    auto *dataSet = qobject_cast<DataSet *>(Object);
    KAV_ASSERT(dataSet, "TKAV_DOAMetaController.AssignSessionTo: not a dataset");
    dataSet->setSession(m_session);
}

void TKAV_DOAMetaController::ExecuteMergeEntities(const IKavDBServicesPtr &DBServices, int TableID,
                                                  const QStringList &IDs, const QString &TargetID)
{
    KAV_ASSERT(DBServices, "TKAV_DOAMetaController.ExecuteMergeEntities: no database services");
    TPackage_PAKKA &pakka = KavPackagePakka();
    TKavMetaData_Table *table =
        RequireMetaData(QStringLiteral("TKAV_DOAMetaController.ExecuteMergeEntities"))
            .FindTableByID(TableID);
    KAV_ASSERT(table,
               QStringLiteral("TKAV_DOAMetaController.ExecuteMergeEntities: no table with id %1")
                   .arg(TableID));
    // The schema is required because it is passed on as the routine's first argument.
    if (table->Schema().isEmpty())
        KavRaiseInternalError(QStringLiteral("Table.Schemaname egenskapen må være satt før kall."),
                              QStringLiteral("TKAV_DOAMetaController.ExecuteMergeEntities"));

    // The wrapper can hold nothing when InternalPackageSetup has not run yet, or when the QPointer
    // was cleared because the package it pointed to was destroyed.
    if (!pakka.Package())
        pakka.SetPackage(m_package);
    TKavOraclePackage *package = pakka.Package();
    KAV_ASSERT(
        package,
        "The OraclePackage property was not set, please assign a DOA OraclePacakge component to "
        "this property.");
    // Always the owner's package: an unqualified name would depend on the
    // session's search path.
    if (package->PackageName.isEmpty())
        package->PackageName = kGenericPackage;

    // The merge runs on the caller's session; the package goes back to its
    // own afterwards, also when the merge fails.
    PgSession *previous = package->GetSession();
    // The previous session is captured before the caller's connection is assigned. The guard then
    // restores it on a normal return and on an exception alike.
    const auto restore = qScopeGuard([package, previous] { package->SetSession(previous); });
    DBServices->AssignConnectionTo(package);

    // Every id gets a trailing separator, so {"12","15"} becomes "12#15#"; an empty list gives an
    // empty string.
    QString joined;
    for (const QString &id : IDs)
        joined += id + QLatin1Char('#');

    // The wait object lasts until the function returns, so it covers the whole server call.
    const TKavWait wait = TKavWaitManager::CreateWait();
    pakka.MERGE_ENTITIES(table->Schema(), TableID, joined, TargetID);
}

// ---------------------------------------------------------------- layout manager

TKavMetaData_OracleFieldLayoutManager::TKavMetaData_OracleFieldLayoutManager(
    TKAV_DOAMetaController *Controller)
    : m_controller(Controller)
{
    KAV_ASSERT(Controller, "TKavMetaData_OracleFieldLayoutManager.Create: no controller");
}

bool TKavMetaData_OracleFieldLayoutManager::LayoutExists(int LayoutID) const
{
    KAV_ASSERT(m_controller, "TKavMetaData_OracleFieldLayoutManager.LayoutExists: no controller");
    // The count comes back as text and is compared as text.
    const QString count = L1SelectString(
        m_controller->Session(),
        SqlStatement(
            QStringLiteral("select Count(*) from SKJEMA__FELT_OPPSETT WHERE FELT_OPPSETT_ID=:id"),
            QStringLiteral("TKavMetaData_OracleFieldLayoutManager.LayoutExists"))
            .bind(QStringLiteral("id"), LayoutID));
    // Any answer other than "0" counts as existing.
    return count != QLatin1String("0");
}

IKavMetaData_FieldLayoutInfoPtr TKavMetaData_OracleFieldLayoutManager::LoadLayout(int LayoutID)
{
    KAV_ASSERT(m_controller, "TKavMetaData_OracleFieldLayoutManager.LoadLayout: no controller");
    const TKavWait wait = TKavWaitManager::CreateWait();
    IL1QueryDatasetPtr query = m_controller->GetDatabaseConnection()->CreateQueryDataset();
    query->GetDataset()->SetStatement(
        SqlStatement(QStringLiteral("SELECT * FROM SKJEMA__FELT_OPPSETT WHERE FELT_OPPSETT_ID=:id"),
                     QStringLiteral("TKavMetaData_OracleFieldLayoutManager.LoadLayout"))
            .bind(QStringLiteral("id"), LayoutID));
    query->Open();
    // The guard is made only after Open succeeds, so the query is closed on every later exit,
    // including the not-found error below.
    const auto close = qScopeGuard([&query] { query->Close(); });
    const DbQuery *row = query->GetDataset();
    // Eof straight after opening means the query returned no row for the id.
    if (row->Eof())
        throw EKavError(
            QStringLiteral(
                "Ble bedt om å laste layout med ID=%1, men ingen slik layout finnes i databasen.")
                .arg(LayoutID),
            QStringLiteral("TKavMetaData_OracleFieldLayoutManager.LoadLayout"));
    auto info = std::make_shared<TKavMetaData_FieldLayoutInfo>();
    info->SetID(LayoutID);
    info->SetTableID(row->Field(QStringLiteral("TABELL_ID")).toInt());
    info->SetName(row->Field(QStringLiteral("NAVN")).toString());
    info->SetContent(row->Field(QStringLiteral("FELT_OPPSETT_INNHOLD")).toString());
    info->SetShowAll(L1FieldAsBoolean(row, QStringLiteral("VIS_ALLE"), true));
    const QString sorting = row->Field(QStringLiteral("SORTERING")).toString();
    // An empty SORTERING is replaced by ".PK.".
    info->SetSorting(sorting.isEmpty() ? QStringLiteral(".PK.") : sorting);
    return info;
}

int TKavMetaData_OracleFieldLayoutManager::GetLayoutsForTable(int TableID,
                                                              KavStringsWithObjects *Strings)
{
    KAV_ASSERT(TableID != 0,
               "TKavMetaData_OracleFieldLayoutManager.GetLayoutsForTable: no table id");
    KAV_ASSERT(Strings, "TKavMetaData_OracleFieldLayoutManager.GetLayoutsForTable: no list");
    KAV_ASSERT(m_controller,
               "TKavMetaData_OracleFieldLayoutManager.GetLayoutsForTable: no controller");
    const TKavWait wait = TKavWaitManager::CreateWait();
    IL1QueryDatasetPtr query = m_controller->GetDatabaseConnection()->CreateQueryDataset();
    query->GetDataset()->SetStatement(
        SqlStatement(
            QStringLiteral(
                "SELECT FELT_OPPSETT_ID, NAVN FROM SKJEMA__FELT_OPPSETT WHERE TABELL_ID=:tabell_id "
                "ORDER BY NAVN, FELT_OPPSETT_ID"),
            QStringLiteral("TKavMetaData_OracleFieldLayoutManager.GetLayoutsForTable"))
            .bind(QStringLiteral("tabell_id"), TableID));
    query->Open();
    const auto close = qScopeGuard([&query] { query->Close(); });
    int added = 0;
    // Rows arrive ordered by name and then by id, and each is appended as a (name, id) pair. The
    // return value counts only the rows appended by this call, not entries the list already held.
    for (DbQuery *rows = query->GetDataset(); !rows->Eof(); rows->Next()) {
        Strings->append({rows->Field(QStringLiteral("NAVN")).toString(),
                         rows->Field(QStringLiteral("FELT_OPPSETT_ID")).toInt()});
        ++added;
    }
    return added;
}

void TKavMetaData_OracleFieldLayoutManager::SaveLayout(const IKavMetaData_FieldLayoutInfoPtr &Info)
{
    KAV_ASSERT(Info, "TKavMetaData_OracleFieldLayoutManager.SaveLayout: no layout");
    KAV_ASSERT(m_controller, "TKavMetaData_OracleFieldLayoutManager.SaveLayout: no controller");
    KAV_ASSERT(m_controller->MetaData(),
               "TKavMetaData_OracleFieldLayoutManager.SaveLayout: no model");
    // Written on a session of its own, so that saving a layout never commits
    // work pending on the main session.
    const IKavDBServicesPtr clone = m_controller->GetDBServices()->Clone();
    const QString origin = QStringLiteral("TKavMetaData_OracleFieldLayoutManager.SaveLayout");
    SqlStatement statement;
    // An id of 0 marks a new layout. A nonzero id with no row in the table is inserted under that
    // same id rather than updated.
    if (Info->GetID() != 0 && LayoutExists(Info->GetID())) {
        statement = SqlStatement(
            QStringLiteral("UPDATE SKJEMA__FELT_OPPSETT SET NAVN=:navn, TABELL_ID=:tabell_id, "
                           "VIS_ALLE=:vis_alle, SORTERING=:sortering, "
                           "FELT_OPPSETT_INNHOLD=:innhold WHERE felt_oppsett_ID=:id"),
            origin);
    } else {
        // The new id is taken from the sequence on the controller's session, not on the clone, and
        // is written back into Info so the caller sees it.
        if (Info->GetID() == 0)
            Info->SetID(int(L1GetNextSequenceValue(m_controller->Session(),
                                                   QStringLiteral("SKJEMA__FELT_OPPSETT_SEQ"))));
        // Show-all and sorting are stored at once, not left to the column defaults.
        statement = SqlStatement(
            QStringLiteral("INSERT INTO SKJEMA__FELT_OPPSETT (FELT_OPPSETT_ID, NAVN, TABELL_ID, "
                           "FELT_OPPSETT_INNHOLD, VIS_ALLE, SORTERING) "
                           "VALUES(:id, :navn, :tabell_id, :innhold, :vis_alle, :sortering)"),
            origin);
    }
    // Both statements use the same bind names, so a single set of binds serves either the update
    // or the insert.
    statement.bind(QStringLiteral("id"), Info->GetID())
        .bind(QStringLiteral("navn"), Info->GetName())
        .bind(QStringLiteral("tabell_id"), Info->GetTableID())
        .bind(QStringLiteral("vis_alle"), KavBoolToStr(Info->GetShowAll()))
        .bind(QStringLiteral("sortering"), Info->GetSorting())
        .bind(QStringLiteral("innhold"), Info->GetContent());
    clone->ExecSQL(statement, true);
    // Only the clone commits, which leaves the controller's session untouched.
    clone->Commit();
}

void TKavMetaData_OracleFieldLayoutManager::DeleteLayout(int LayoutID)
{
    KAV_ASSERT(m_controller, "TKavMetaData_OracleFieldLayoutManager.DeleteLayout: no controller");
    KAV_ASSERT(m_controller->GetDBServices(),
               "TKavMetaData_OracleFieldLayoutManager.DeleteLayout: no services");
    // Existence is tested on the controller's session before the clone is made; when the id is
    // missing an error is raised and nothing is deleted.
    if (!LayoutExists(LayoutID))
        throw EKavError(KavFormat(
            QStringLiteral("Ble bedt om å slette layout med ID=%d, men ingen slik layout finnes i "
                           "databasen. Derfor ingenting slettet."),
            {LayoutID}));
    const TKavWait wait = TKavWaitManager::CreateWait();
    const IKavDBServicesPtr clone = m_controller->GetDBServices()->Clone();
    // Through the server's delete routine: users hold no right to delete
    // from the layouts every user shares.
    clone->ExecSQL(
        SqlStatement(
            QStringLiteral("select kav_sletting.slett('kav_metadata.skjema__felt_oppsett', "
                           "'felt_oppsett_id', :id)"),
            QStringLiteral("TKavMetaData_OracleFieldLayoutManager.DeleteLayout"))
            .bind(QStringLiteral("id"), LayoutID)
            .setTransactionUse(TransactionUse::Writes),
        true);
    // The delete is committed on the clone alone.
    clone->Commit();
}

} // namespace kav
