/*
 * Implements operations loaded from SKJEMA__OPERASJON, the list that picks which of them apply to
 * chosen rows or to a drop, and the system that loads the list and attaches handlers.
 * LoadFromDatabase makes one TKavOperation per row for an application, and LoadFromDataset
 * resolves the row's tables through the model. RegisterHandler then finds an operation by schema,
 * table and name and gives it a handler. GetOperationsFor and HasOperationsFor only offer
 * operations that have a handler, and Execute throws without one. Execute runs the handler inside
 * a savepoint on the model's session when that session is available. Each operation takes its id
 * from one process-wide atomic counter when it is constructed.
 */
#include "Lib/Skjemasystem/Control/KAV_MetaData_Operations_Imp.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/KAV_DOABasis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1String.h"
#include "Lib/Skjemasystem/Control/F_BekreftOperasjon.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/KavSavepoint.h"
#include "Platform/PgSession.h"

namespace kav {

namespace {

// A function-local static, so the counter exists before its first use wherever that happens. It
// starts at 0 and the constructor pre-increments it, so the first operation gets id 1 and id 0 is
// never handed out.
std::atomic<int> &idCounter()
{
    static std::atomic<int> counter{0};
    return counter;
}

// The savepoint name passed on every Execute that runs on a model session.
const QString kSavepoint = QStringLiteral("kav_operasjon");

// The model's session of the operation's table, when it has one.
IKavOracleDOADBServices *sessionServicesOf(TKavMetaData_Table *Table, IKavDBServicesPtr &Holder)
{
    // Returns null when there is no table, no model or no connection. Execute then calls the
    // handler with no savepoint.
    if (!Table || !Table->GetMetaData() || !Table->GetMetaData()->GetDatabaseConnection())
        return nullptr;
    // Holder keeps the services alive. The returned raw pointer is only valid while the caller's
    // Holder lives.
    Holder = Table->GetMetaData()->GetDBServices();
    // Null when the services are not of this type, which again means the handler runs unwrapped.
    return dynamic_cast<IKavOracleDOADBServices *>(Holder.get());
}

// An operation's writes on the model's session as one step of its
// transaction (KavRunInSavepointOrTransaction): pending work from before is
// kept, the handler's own undone when it fails. A handler may end the
// transaction itself (commit), so the savepoint is not released: it goes with
// the transaction. An undo on a connection that is gone is not tried; one
// that fails is traced, and the handler's error is the one reported.
struct OperationUndo
{
    // A reference, so the services object must outlive this struct; in Execute the local holder
    // keeps them alive.
    IKavOracleDOADBServices &services;

    bool inTransaction() const { return services.GetSession().inTransaction(); }
    void savepoint(const QString &name) { services.Savepoint(name); }
    void releaseSavepoint(const QString &) {}
    void rollbackToSavepoint(const QString &name)
    {
        undo([&] { services.RollbackToSavepoint(name); });
    }
    void rollback()
    {
        undo([&] { services.Rollback(); });
    }

private:
    // Only std::exception is caught here. Anything else thrown by the undo still escapes.
    template<class F>
    void undo(F &&work)
    {
        if (!services.GetSession().isConnected())
            return;
        try {
            work();
        } catch (const std::exception &e) {
            DebugWindow().Warning(QStringLiteral("TKavOperation.Execute: rollback failed: ") +
                                  KavErrorText(e));
        }
    }
};

} // namespace

// The last id handed out, which is also the number of TKavOperation objects constructed so far.
// For example, after three constructions it returns 3.
int KavOperationIDCounter()
{
    return idCounter().load();
}

// ---------------------------------------------------------------- TKavOperation

TKavOperation::TKavOperation() : m_id(++idCounter()) {}

// Schema and table name are copied from Table now, so FindByNames compares stored strings. The id
// is left as the constructor set it. A null SourceTable means no source restriction, and the
// handler's CanExecute decides instead.
void TKavOperation::Setup(TKavMetaData_Table *Table, const QString &Name, const QString &Title,
                          bool RowToRow, bool RowToTable, bool OperationOnRow,
                          bool AllRowsInResultSet, bool Drastic, TKavMetaData_Table *SourceTable)
{
    KAV_ASSERT(Table, "TKavOperation.Setup: no table");
    m_table = Table;
    m_schemaName = Table->Schema();
    m_tableName = Table->Name();
    m_name = Name;
    m_title = Title;
    m_rowToRow = RowToRow;
    m_rowToTable = RowToTable;
    m_operationOnRow = OperationOnRow;
    m_allRowsInResultSet = AllRowsInResultSet;
    m_drastic = Drastic;
    m_sourceTable = SourceTable;
}

// Flag columns go through L1StrToBool. The table is resolved by TABELL_ID, and an unknown id
// throws EKavError naming the id and the operation. Members assigned before that throw keep their
// new values.
void TKavOperation::LoadFromDataset(const DbQuery &DataSet, IKAVMetaData *MetaData)
{
    KAV_ASSERT(MetaData, "TKavOperation.LoadFromDataset: no model");
    const int tableID = DataSet.Field(QStringLiteral("TABELL_ID")).toInt();
    m_name = DataSet.Field(QStringLiteral("NAVN")).toString();
    m_title = DataSet.Field(QStringLiteral("TITTEL")).toString();
    m_rowToRow = L1StrToBool(DataSet.Field(QStringLiteral("RAD_MOT_RAD")).toString());
    m_rowToTable = L1StrToBool(DataSet.Field(QStringLiteral("RAD_MOT_TABELL")).toString());
    m_operationOnRow = L1StrToBool(DataSet.Field(QStringLiteral("OPERASJON_PAA_RAD")).toString());
    m_allRowsInResultSet =
        L1StrToBool(DataSet.Field(QStringLiteral("ALLE_RADER_I_RESULTATSETT")).toString());
    m_drastic = L1StrToBool(DataSet.Field(QStringLiteral("ER_DRASTISK")).toString());

    m_table = MetaData->FindTableByID(tableID);
    if (!m_table)
        throw EKavError(
            QStringLiteral("Klarte ikke finne tabell for tableID=") + QString::number(tableID) +
            QStringLiteral(" som burde være assosiert med tabell i forbindelse med operasjon: ") +
            m_name);
    // Names are taken from the resolved table, not from the row.
    m_schemaName = m_table->Schema();
    m_tableName = m_table->Name();

    // A null or empty KILDE_TABELL_ID means no source table. An id the model does not know also
    // yields null, so it is treated the same as no source.
    const QVariant source = DataSet.Field(QStringLiteral("KILDE_TABELL_ID"));
    m_sourceTable = source.isNull() || source.toString().isEmpty()
                        ? nullptr
                        : MetaData->FindTableByID(source.toInt());
}

// Only three kinds map to flags; the all-rows flag is not a kind. Any other kind hits the
// assertion and, if that returns, gives false.
bool TKavOperation::Supports(TKavOperationKind Kind) const
{
    switch (Kind) {
    case KavOpRowToRow: return m_rowToRow;
    case KavOpRowToTable: return m_rowToTable;
    case KavOpOperationOnRows: return m_operationOnRow;
    default: break;
    }
    KAV_ASSERT(false, "Ukjent operasjonstype (Supports)");
    return false;
}

// Throws when no handler is set. The arguments are built fresh for each run.
void TKavOperation::Execute(const IKavTableObjectIteratorPtr &Source,
                            const IKavTableObjectIteratorPtr &Target, TKavOperationKind Kind)
{
    if (!m_handler)
        throw EKavError(QStringLiteral("No Operation Handler"));
    auto arguments = std::make_shared<TKavOperationArguments>(Kind, Source, Target);
    // The arguments hold the operation only weakly. shared_from_this requires this operation to be
    // owned by a shared_ptr, as LoadFromDatabase ensures.
    arguments->SetOperation(shared_from_this());

    // A handler that fails half-way must not leave its first writes on the
    // model's session for the next commit: work that was pending before is
    // kept (savepoint), the handler's own is undone.
    IKavDBServicesPtr holder;
    // holder is declared before undo, so it is destroyed after undo and the reference inside undo
    // stays valid.
    IKavOracleDOADBServices *services = sessionServicesOf(m_table, holder);
    if (!services) {
        // Without a model session the handler's writes are not wrapped in any savepoint.
        m_handler->Execute(arguments);
        return;
    }
    OperationUndo undo{*services};
    // The lambda captures arguments by reference. That is enough because the call finishes before
    // this function returns.
    KavRunInSavepointOrTransaction(undo, kSavepoint, [&] { m_handler->Execute(arguments); });
}

// With no handler it returns false and shows no dialog. Drastic operations get the stronger
// confirmation dialog. True means the user confirmed and Execute ran; Execute's exceptions pass
// through to the caller.
bool TKavOperation::ConfirmAndExecute(const IKavTableObjectIteratorPtr &Source,
                                      const IKavTableObjectIteratorPtr &Target,
                                      TKavOperationKind Kind)
{
    if (!m_handler)
        return false;
    const IKavOperationPtr self = shared_from_this();
    const bool confirmed = m_drastic ? TfrmBekreftDrastiskOperasjon::Confirm(self)
                                     : TfrmBekreftOperasjon::Confirm(self);
    if (confirmed)
        Execute(Source, Target, Kind);
    return confirmed;
}

// Only asks the user; it runs nothing. It must only be called on drastic operations.
bool TKavOperation::ConfirmDrastic()
{
    KAV_ASSERT(m_drastic, "TKavOperation.ConfirmDrastic: the operation is not drastic");
    return TfrmBekreftDrastiskOperasjon::Confirm(shared_from_this());
}

// ---------------------------------------------------------------- TKavOperations

int TKavOperations::Add(const IKavOperationPtr &Operation)
{
    // Returns the new item's index: the first Add returns 0, the second 1. Duplicates are not
    // checked.
    KAV_ASSERT(Operation, "TKavOperations.Add: no operation");
    m_items.append(Operation);
    return int(m_items.size()) - 1;
}

IKavOperationPtr TKavOperations::GetOperation(int Index) const
{
    // Indexes follow insertion order.
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               QStringLiteral("TKavOperations.GetOperation: index %1 out of range").arg(Index));
    return m_items.at(Index);
}

// All three names are compared case-insensitively. When several match, the earliest added wins.
// RegisterHandler relies on this lookup.
IKavOperationPtr TKavOperations::FindByNames(const QString &SchemaName, const QString &TableName,
                                             const QString &OperationName) const
{
    for (const IKavOperationPtr &op : m_items)
        if (op->GetSchemaName().compare(SchemaName, Qt::CaseInsensitive) == 0 &&
            op->GetTableName().compare(TableName, Qt::CaseInsensitive) == 0 &&
            op->GetName().compare(OperationName, Qt::CaseInsensitive) == 0)
            return op;
    return nullptr;
}

// The table is compared by pointer identity, the name case-insensitively.
IKavOperationPtr TKavOperations::FindByTableAndName(const TKavMetaData_Table *Table,
                                                    const QString &Name) const
{
    KAV_ASSERT(Table, "TKavOperations.FindByTableAndName: no table");
    for (const IKavOperationPtr &op : m_items)
        if (op->GetTable() == Table && op->GetName().compare(Name, Qt::CaseInsensitive) == 0)
            return op;
    return nullptr;
}

// A linear search. Ids are set only by the constructor, so two operations in the list never share
// one.
IKavOperationPtr TKavOperations::FindByID(int ID) const
{
    for (const IKavOperationPtr &op : m_items)
        if (op->GetID() == ID)
            return op;
    return nullptr;
}

bool TKavOperations::offeredForDrop(const IKavOperationPtr &Operation,
                                    const IKavOperationArgumentsPtr &Arguments,
                                    const TKavMetaData_Table *Table,
                                    const TKavMetaData_Table *CommonTable)
{
    // The shared arguments object is pointed at each candidate in turn before the checks, so
    // CanExecute sees the operation it is asked about.
    Arguments->SetOperation(Operation);
    if (Operation->GetTable() != Table || !Operation->GetHandler() ||
        !Operation->Supports(Arguments->GetKind()))
        return false;
    // With a source table the handler is not consulted. The operation is offered only when the
    // dragged rows' common table is that table. A null common table, such as for mixed rows, never
    // matches.
    if (const TKavMetaData_Table *source = Operation->GetSourceTable())
        return source == CommonTable;
    // The handler decides; it sees the arguments as they will be run.
    return Operation->GetHandler()->CanExecute(Arguments);
}

// Two paths. For OperationOnRows only table, handler and support are checked, and Source and
// Target go unused. For the drop kinds Source is required and offeredForDrop decides for each
// operation.
IKavOperationsPtr TKavOperations::GetOperationsFor(const IKavTableObjectIteratorPtr &Source,
                                                   const IKavTableObjectIteratorPtr &Target,
                                                   const TKavMetaData_Table *Table,
                                                   TKavOperationKind Kind) const
{
    KAV_ASSERT(Table, "TKavOperations.GetOperationsFor: no table");
    auto result = std::make_shared<TKavOperations>();
    if (Kind == KavOpOperationOnRows) {
        for (const IKavOperationPtr &op : m_items)
            if (op->GetTable() == Table && op->GetHandler() && op->Supports(KavOpOperationOnRows))
                result->Add(op);
        return result;
    }
    KAV_ASSERT(Source, "TKavOperations.GetOperationsFor: no source objects");
    // One arguments object is shared by the whole loop; offeredForDrop resets its operation each
    // time.
    const auto arguments = std::make_shared<TKavOperationArguments>(Kind, Source, Target);
    const TKavMetaData_Table *common = Source->GetCommonTable();
    for (const IKavOperationPtr &op : m_items)
        if (offeredForDrop(op, arguments, Table, common))
            result->Add(op);
    return result;
}

// Applies the same rules as GetOperationsFor but stops at the first match.
bool TKavOperations::HasOperationsFor(const IKavTableObjectIteratorPtr &Source,
                                      TKavOperationKind Kind, const TKavMetaData_Table *Table) const
{
    KAV_ASSERT(Table, "TKavOperations.HasOperationsFor: no table");
    if (Kind == KavOpOperationOnRows) {
        for (const IKavOperationPtr &op : m_items)
            if (op->GetTable() == Table && op->GetHandler() && op->Supports(KavOpOperationOnRows))
                return true;
        return false;
    }
    KAV_ASSERT(Source, "TKavOperations.HasOperationsFor: no source objects");
    // Here CanExecute sees no target objects, whereas GetOperationsFor passes the real Target.
    const auto arguments = std::make_shared<TKavOperationArguments>(Kind, Source, nullptr);
    const TKavMetaData_Table *common = Source->GetCommonTable();
    for (const IKavOperationPtr &op : m_items)
        if (offeredForDrop(op, arguments, Table, common))
            return true;
    return false;
}

// ---------------------------------------------------------------- TKavOperationSystem

bool TKavOperationSystem::RegisterHandler(const QString &SchemaName, const QString &TableName,
                                          const QString &OperationName,
                                          const IKavOperationHandlerPtr &Handler)
{
    // Returns false and writes a warning when no operation matches. A handler that is already set
    // is replaced.
    KAV_ASSERT(Handler, "TKavOperationSystem.RegisterHandler: no handler");
    const IKavOperationPtr op = m_operations->FindByNames(SchemaName, TableName, OperationName);
    if (!op) {
        DebugWindow().Warning(QStringLiteral("Fant ikke Operasjon med navn: ") + OperationName +
                              QStringLiteral(" (og riktig skjema og tabellnavn)"));
        return false;
    }
    op->SetHandler(Handler);
    return true;
}

// Appends to the existing list without clearing it, in OPERASJON_ID order. A second load adds
// every row again with new ids. If one row's LoadFromDataset throws, the rows before it stay
// added.
void TKavOperationSystem::LoadFromDatabase(const IKAVDatabaseConnectionPtr &Connection,
                                           IKAVMetaData *MetaData, int ApplicationID)
{
    KAV_ASSERT(Connection, "TKavOperationSystem.LoadFromDatabase: no connection");
    KAV_ASSERT(MetaData, "TKavOperationSystem.LoadFromDatabase: no model");
    const L1TraceBlock trace(QStringLiteral("TKavOperationSystem.LoadFromDatabase"));
    IL1QueryDatasetPtr query = Connection->CreateQueryDataset();
    KAV_ASSERT(query, "TKavOperationSystem.LoadFromDatabase: no query dataset");
    query->GetDataset()->SetStatement(
        SqlStatement(
            QStringLiteral(
                "SELECT * FROM SKJEMA__OPERASJON WHERE TABELL_ID IN (SELECT TABELL_ID FROM "
                "MA_SKJEMA__TABELL_FOR_APPL WHERE APPLIKASJON_ID = :APPLIKASJON_ID) "
                "ORDER BY OPERASJON_ID"),
            QStringLiteral("TKavOperationSystem.LoadFromDatabase"))
            .bind(QStringLiteral("APPLIKASJON_ID"), ApplicationID));
    query->Open();
    DbQuery &rows = *query->GetDataset();
    // Each row becomes a new operation owned by a shared_ptr, which Execute and the confirmations
    // need.
    while (!rows.Eof()) {
        auto op = std::make_shared<TKavOperation>();
        op->LoadFromDataset(rows, MetaData);
        m_operations->Add(op);
        rows.Next();
    }
    query->Close();
}

// Each call gives a separate system with its own empty operation list.
IKavOperationSystemPtr KavNewOperationSystem()
{
    return std::make_shared<TKavOperationSystem>();
}

} // namespace kav
