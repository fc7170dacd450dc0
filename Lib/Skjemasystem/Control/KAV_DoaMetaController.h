#pragma once

// The meta controller over a database session, the server package through
// which reference rows are merged, and the manager of the field layouts users
// store in SKJEMA__FELT_OPPSETT.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Skjemasystem/Control/KAV_MetaController.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace kav {

// A server package on a session: its routines are called by name with
// positional arguments. "OWNER.PACKAGE" names the package PACKAGE of that
// owner; on this server the package is the schema PACKAGE.
class TKavOraclePackage : public QObject, public IKavSessionComponent
{
    Q_OBJECT

public:
    explicit TKavOraclePackage(QObject *Parent = nullptr);

    QString PackageName;
    // Arguments go by position (the only mode the callers use).
    bool PositionalParameters = false;

    PgSession *GetSession() const override { return m_session; }
    void SetSession(PgSession *Session) override { m_session = Session; }

    // Calls the procedure (session and package name asserted).
    virtual void CallProcedure(const QString &Routine, const QVariantList &Arguments);
    // The schema that holds the package's routines.
    QString ServerSchema() const;

private:
    PgSession *m_session = nullptr;
};

// The process-wide wrapper of the generic operations package.
class TPackage_PAKKA
{
public:
    TKavOraclePackage *Package() const { return m_package; }
    void SetPackage(TKavOraclePackage *Package) { m_package = Package; }

    // MERGE_ENTITIES(schema, table id, ids joined as a#b#c#, target id).
    void MERGE_ENTITIES(const QString &Schema, int TableID, const QString &IDs,
                        const QString &TargetID);

private:
    QPointer<TKavOraclePackage> m_package;
};

TPackage_PAKKA &KavPackagePakka();

class TKAV_DOAMetaController : public TKAV_MetaController
{
    Q_OBJECT

public:
    using TKAV_MetaController::TKAV_MetaController;

    // Not owned.
    TKavOraclePackage *GenericOperationsPackage() const { return m_package; }
    void SetGenericOperationsPackage(TKavOraclePackage *Package) { m_package = Package; }
    PgSession *Session() const { return m_session; }
    void SetSession(PgSession *Session) { m_session = Session; }

    IKavMetaData_FieldLayoutManagerPtr CreateFieldLayoutManager() override;
    void SetupMetadataDataModule(TdmKavMetadata &DataModule) override;
    void DoActivate() override;
    // Runs SessionInitializationStatements on the session, one by one.
    void InitializeSession(PgSession *Session) override;
    // A dataset (not opened, without session) of every row of the table;
    // owned by the application object when asked, else by the caller.
    DataSet *GetOpenDatasetFor(TKavMetaData_Table *Table, bool OwnedByApplication) override;
    void ExecuteMergeEntities(const IKavDBServicesPtr &DBServices, int TableID,
                              const QStringList &IDs, const QString &TargetID) override;
    void AssignSessionTo(QObject *DataSet) override;

    // Points the merge wrapper at GenericOperationsPackage.
    void InternalPackageSetup();

private:
    QPointer<TKavOraclePackage> m_package;
    PgSession *m_session = nullptr;
};

// Stored layouts: read through the model's connection, tested and numbered
// on the controller's session, written on a clone that commits.
class TKavMetaData_OracleFieldLayoutManager : public IKavMetaData_FieldLayoutManager
{
public:
    // Controller asserted.
    explicit TKavMetaData_OracleFieldLayoutManager(TKAV_DOAMetaController *Controller);

    // Raises when no layout has the id.
    IKavMetaData_FieldLayoutInfoPtr LoadLayout(int LayoutID) override;
    void SaveLayout(const IKavMetaData_FieldLayoutInfoPtr &Info) override;
    int GetLayoutsForTable(int TableID, KavStringsWithObjects *Strings) override;
    void DeleteLayout(int LayoutID) override;

    bool LayoutExists(int LayoutID) const;

private:
    QPointer<TKAV_DOAMetaController> m_controller;
};

} // namespace kav
