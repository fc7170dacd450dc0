/*
 * Declares the concrete operation types. Arguments bundle a kind, source and target iterators, and
 * a weak link back to their operation. An operation holds its metadata flags, tables, handler and
 * run-time id. TKavOperations is an ordered list with lookups and the filters for drops and chosen
 * rows. TKavOperationSystem owns one such list.
 */
#pragma once

// The operation framework: operations read from SKJEMA__OPERASJON, the list
// that finds the operations applying to a drop or to chosen rows, and the
// system a model owns. The meta controller gives its models this system
// (KavNewOperationSystem); menus of operations are in KAV_OperationMenus.h.

#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"

#include <QList>

#include <atomic>

namespace kav {

// Built for each Execute and for each lookup in GetOperationsFor and HasOperationsFor. Either
// iterator may be null; HasOperationsFor passes a null target.
class TKavOperationArguments : public IKavOperationArguments
{
public:
    TKavOperationArguments(TKavOperationKind Kind, IKavTableObjectIteratorPtr Source,
                           IKavTableObjectIteratorPtr Target)
        : m_source(std::move(Source)), m_target(std::move(Target)), m_kind(Kind)
    {}

    IKavTableObjectIteratorPtr GetSourceObjects() const override { return m_source; }
    IKavTableObjectIteratorPtr GetTargetObjects() const override { return m_target; }
    TKavOperationKind GetKind() const override { return m_kind; }
    // Null once the operation is gone.
    IKavOperationPtr GetOperation() const override { return m_operation.lock(); }
    void SetOperation(const IKavOperationPtr &Operation) override { m_operation = Operation; }

private:
    IKavTableObjectIteratorPtr m_source;
    IKavTableObjectIteratorPtr m_target;
    TKavOperationKind m_kind;
    // The operation owns its arguments' lifetime, not the other way round.
    std::weak_ptr<IKavOperation> m_operation;
};

// Must be owned by a shared_ptr before Execute, ConfirmAndExecute or ConfirmDrastic, because all
// three call shared_from_this.
class TKavOperation : public IKavOperation, public std::enable_shared_from_this<TKavOperation>
{
public:
    // Takes the next run-time id.
    TKavOperation();

    IKavOperationHandlerPtr GetHandler() const override { return m_handler; }
    void SetHandler(const IKavOperationHandlerPtr &Handler) override { m_handler = Handler; }
    QString GetTitle() const override { return m_title; }
    void SetTitle(const QString &Title) override { m_title = Title; }
    QString GetSchemaName() const override { return m_schemaName; }
    QString GetTableName() const override { return m_tableName; }
    QString GetName() const override { return m_name; }
    TKavMetaData_Table *GetTable() const override { return m_table; }
    bool GetRowToRow() const override { return m_rowToRow; }
    bool GetRowToTable() const override { return m_rowToTable; }
    bool GetOperationOnRow() const override { return m_operationOnRow; }
    bool GetAllRowsInResultSet() const override { return m_allRowsInResultSet; }
    // Always true; nothing in this class disables an operation.
    bool GetEnabled() const override { return true; }
    int GetID() const override { return m_id; }
    TKavMetaData_Table *GetSourceTable() const override { return m_sourceTable; }
    bool GetIsDrastic() const override { return m_drastic; }
    bool ConfirmAndExecute(const IKavTableObjectIteratorPtr &Source,
                           const IKavTableObjectIteratorPtr &Target,
                           TKavOperationKind Kind) override;
    void Execute(const IKavTableObjectIteratorPtr &Source, const IKavTableObjectIteratorPtr &Target,
                 TKavOperationKind Kind) override;
    bool ConfirmDrastic() override;
    bool Supports(TKavOperationKind Kind) const override;
    void LoadFromDataset(const DbQuery &DataSet, IKAVMetaData *MetaData) override;

    // For operations made in code (tests, modules without metadata rows).
    void Setup(TKavMetaData_Table *Table, const QString &Name, const QString &Title, bool RowToRow,
               bool RowToTable, bool OperationOnRow, bool AllRowsInResultSet, bool Drastic,
               TKavMetaData_Table *SourceTable);

private:
    // Not owned. It points into the model's tables, which must outlive the operation.
    TKavMetaData_Table *m_table = nullptr;
    // Null until RegisterHandler or SetHandler. Without a handler the operation is never offered
    // and Execute throws.
    IKavOperationHandlerPtr m_handler;
    QString m_title;
    QString m_schemaName;
    QString m_tableName;
    QString m_name;
    bool m_rowToRow = false;
    bool m_rowToTable = false;
    bool m_operationOnRow = false;
    bool m_allRowsInResultSet = false;
    // Not owned. When set, drops are matched on the rows' common table instead of through the
    // handler.
    TKavMetaData_Table *m_sourceTable = nullptr;
    bool m_drastic = false;
    // Set only by the constructor from the process-wide counter.
    int m_id;
};

// Lookups are linear over the items in insertion order.
class TKavOperations : public IKavOperations
{
public:
    int Add(const IKavOperationPtr &Operation) override;
    IKavOperationPtr GetOperation(int Index) const override;
    int GetCount() const override { return int(m_items.size()); }
    IKavOperationPtr FindByNames(const QString &SchemaName, const QString &TableName,
                                 const QString &OperationName) const override;
    IKavOperationPtr FindByTableAndName(const TKavMetaData_Table *Table,
                                        const QString &Name) const override;
    IKavOperationPtr FindByID(int ID) const override;
    bool HasOperationsFor(const IKavTableObjectIteratorPtr &Source, TKavOperationKind Kind,
                          const TKavMetaData_Table *Table) const override;
    IKavOperationsPtr GetOperationsFor(const IKavTableObjectIteratorPtr &Source,
                                       const IKavTableObjectIteratorPtr &Target,
                                       const TKavMetaData_Table *Table,
                                       TKavOperationKind Kind) const override;

private:
    // Whether Operation is offered for the drop described by Arguments.
    static bool offeredForDrop(const IKavOperationPtr &Operation,
                               const IKavOperationArgumentsPtr &Arguments,
                               const TKavMetaData_Table *Table,
                               const TKavMetaData_Table *CommonTable);

    // The order of Add, which is also the order menus show.
    QList<IKavOperationPtr> m_items;
};

// Ties handler registration to the loaded list.
class TKavOperationSystem : public IKavOperationSystem
{
public:
    bool RegisterHandler(const QString &SchemaName, const QString &TableName,
                         const QString &OperationName,
                         const IKavOperationHandlerPtr &Handler) override;
    IKavOperationsPtr GetOperations() const override { return m_operations; }
    void LoadFromDatabase(const IKAVDatabaseConnectionPtr &Connection, IKAVMetaData *MetaData,
                          int ApplicationID) override;

private:
    // Created with the system, so GetOperations never returns null here.
    IKavOperationsPtr m_operations = std::make_shared<TKavOperations>();
};

// The real operation system, for KavMetaDataServiceFactories::operationSystem.
IKavOperationSystemPtr KavNewOperationSystem();

// The run-time ids handed out so far in this process.
int KavOperationIDCounter();

} // namespace kav
