#pragma once

// The operation system: operations on rows that the metadata offers, with the
// handlers that viewer modules bind to them by name. The model makes one and
// loads it while it loads itself.
//
// An operation is a row of SKJEMA__OPERASJON: a name (handlers are bound by
// it), a menu title, the gestures it is offered for (its kinds) and whether
// it is drastic. What it does is its handler's Execute. Windows ask which
// operations apply (GetOperationsFor, HasOperationsFor), put them in a menu
// and run the chosen one with ConfirmAndExecute.
//
// Arguments of a run: for a drop (kinds 0 and 1) the dragged rows are the
// source objects and the row under the drop point the target objects; for
// kind 2 there is no source and the chosen rows are the target objects.

#include "Lib/DBServices/L1DBBasis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_ObjectSets.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kav {

class DbQuery;
class IKAVMetaData;
class TKavMetaData_Table;

class IKavOperation;
class IKavOperations;
class IKavOperationArguments;
class IKavOperationHandler;
using IKavOperationPtr = std::shared_ptr<IKavOperation>;
using IKavOperationsPtr = std::shared_ptr<IKavOperations>;
using IKavOperationArgumentsPtr = std::shared_ptr<IKavOperationArguments>;
using IKavOperationHandlerPtr = std::shared_ptr<IKavOperationHandler>;

// The gestures an operation may be offered for.
using TKavOperationKind = quint8;
inline constexpr TKavOperationKind KavOpRowToRow = 0;   // rows dropped on a row (RAD_MOT_RAD)
inline constexpr TKavOperationKind KavOpRowToTable = 1; // rows dropped on a table (RAD_MOT_TABELL)
inline constexpr TKavOperationKind KavOpOperationOnRows = 2; // on chosen rows (OPERASJON_PAA_RAD)

class IKavOperationArguments
{
public:
    virtual ~IKavOperationArguments() = default;
    // May be empty.
    virtual IKavTableObjectIteratorPtr GetSourceObjects() const = 0;
    // May be empty.
    virtual IKavTableObjectIteratorPtr GetTargetObjects() const = 0;
    virtual TKavOperationKind GetKind() const = 0;
    virtual IKavOperationPtr GetOperation() const = 0;
    virtual void SetOperation(const IKavOperationPtr &Operation) = 0;
};

// What a module binds to an operation.
class IKavOperationHandler
{
public:
    virtual ~IKavOperationHandler() = default;
    // Does the work; an exception goes to the caller.
    virtual void Execute(const IKavOperationArgumentsPtr &Arguments) = 0;
    // Asked for drops of operations without a source table.
    virtual bool CanExecute(const IKavOperationArgumentsPtr &Arguments) = 0;
    // How many references to the handler exist.
    virtual int GetRefCount() const = 0;
};

// The base of handlers: CanExecute agrees, GetRefCount counts the shared
// pointers that hold the handler. Make handlers with std::make_shared.
class TKavOperationBase : public IKavOperationHandler,
                          public std::enable_shared_from_this<TKavOperationBase>
{
public:
    bool CanExecute(const IKavOperationArgumentsPtr &) override { return true; }
    int GetRefCount() const override { return int(weak_from_this().use_count()); }
};

class IKavOperation
{
public:
    virtual ~IKavOperation() = default;
    virtual IKavOperationHandlerPtr GetHandler() const = 0;
    virtual void SetHandler(const IKavOperationHandlerPtr &Handler) = 0;
    virtual QString GetTitle() const = 0;
    virtual void SetTitle(const QString &Title) = 0;
    virtual QString GetSchemaName() const = 0;
    virtual QString GetTableName() const = 0;
    virtual QString GetName() const = 0;
    virtual TKavMetaData_Table *GetTable() const = 0;
    virtual bool GetRowToRow() const = 0;
    virtual bool GetRowToTable() const = 0;
    virtual bool GetOperationOnRow() const = 0;
    virtual bool GetAllRowsInResultSet() const = 0;
    // Always true.
    virtual bool GetEnabled() const = 0;
    // A number given when the operation is made, unique in the process; no
    // database key (a new load gives new numbers).
    virtual int GetID() const = 0;
    // Null when the operation takes rows of any table.
    virtual TKavMetaData_Table *GetSourceTable() const = 0;
    virtual bool GetIsDrastic() const = 0;
    // Asks the normal or the drastic confirmation, then runs the handler;
    // false without a handler (no question then) or when not confirmed.
    virtual bool ConfirmAndExecute(const IKavTableObjectIteratorPtr &Source,
                                   const IKavTableObjectIteratorPtr &Target,
                                   TKavOperationKind Kind) = 0;
    // Runs the handler ("No Operation Handler" without one). When the handler
    // raises, what it wrote on the model's session is rolled back before
    // the exception goes on.
    virtual void Execute(const IKavTableObjectIteratorPtr &Source,
                         const IKavTableObjectIteratorPtr &Target, TKavOperationKind Kind) = 0;
    // For drastic operations only (asserted): the drastic confirmation.
    virtual bool ConfirmDrastic() = 0;
    // The flag of the kind; a kind outside 0..2 fails an assertion.
    virtual bool Supports(TKavOperationKind Kind) const = 0;
    // Reads one SKJEMA__OPERASJON row.
    virtual void LoadFromDataset(const DbQuery &DataSet, IKAVMetaData *MetaData) = 0;
};

class IKavOperations
{
public:
    virtual ~IKavOperations() = default;
    // Operation asserted; answers its index.
    virtual int Add(const IKavOperationPtr &Operation) = 0;
    virtual IKavOperationPtr GetOperation(int Index) const = 0;
    virtual int GetCount() const = 0;
    // The first match of all three names (without regard to case); null when none.
    virtual IKavOperationPtr FindByNames(const QString &SchemaName, const QString &TableName,
                                         const QString &OperationName) const = 0;
    // Table asserted; the first operation of the table with that name (without regard to case).
    virtual IKavOperationPtr FindByTableAndName(const TKavMetaData_Table *Table,
                                                const QString &Name) const = 0;
    virtual IKavOperationPtr FindByID(int ID) const = 0;
    // Whether any operation applies to the dragged rows (kinds 0, 1; Source
    // asserted) or to rows of the table (kind 2).
    virtual bool HasOperationsFor(const IKavTableObjectIteratorPtr &Source, TKavOperationKind Kind,
                                  const TKavMetaData_Table *Table) const = 0;
    // The operations that apply, in list order, as a new list.
    virtual IKavOperationsPtr GetOperationsFor(const IKavTableObjectIteratorPtr &Source,
                                               const IKavTableObjectIteratorPtr &Target,
                                               const TKavMetaData_Table *Table,
                                               TKavOperationKind Kind) const = 0;
};

class IKavOperationSystem
{
public:
    virtual ~IKavOperationSystem() = default;
    // Binds Handler (asserted) to the operation found by schema, table and
    // operation name (without regard to case); false, with a warning in the
    // trace, when there is none.
    virtual bool RegisterHandler(const QString &SchemaName, const QString &TableName,
                                 const QString &OperationName,
                                 const IKavOperationHandlerPtr &Handler) = 0;
    virtual IKavOperationsPtr GetOperations() const = 0;
    // Reads the operations of the application's tables (SKJEMA__OPERASJON).
    virtual void LoadFromDatabase(const IKAVDatabaseConnectionPtr &Connection,
                                  IKAVMetaData *MetaData, int ApplicationID) = 0;
};

using IKavOperationSystemPtr = std::shared_ptr<IKavOperationSystem>;

// The operation system a new model owns when nothing else is asked for: it
// loads nothing, warns in the trace when loaded and raises an internal error
// when asked for its operations (the meta controller gives its models the
// real one).
IKavOperationSystemPtr KavCreateOperationSystem();

// The classes of that empty system: a list that stays empty and a system
// that binds nothing. Fakes in tests derive from them and override what they
// watch.
class TKavEmptyOperations : public IKavOperations
{
public:
    int Add(const IKavOperationPtr &Operation) override;
    IKavOperationPtr GetOperation(int Index) const override;
    int GetCount() const override { return 0; }
    IKavOperationPtr FindByNames(const QString &, const QString &, const QString &) const override
    {
        return nullptr;
    }
    IKavOperationPtr FindByTableAndName(const TKavMetaData_Table *Table,
                                        const QString &Name) const override;
    IKavOperationPtr FindByID(int) const override { return nullptr; }
    bool HasOperationsFor(const IKavTableObjectIteratorPtr &, TKavOperationKind,
                          const TKavMetaData_Table *) const override
    {
        return false;
    }
    IKavOperationsPtr GetOperationsFor(const IKavTableObjectIteratorPtr &Source,
                                       const IKavTableObjectIteratorPtr &Target,
                                       const TKavMetaData_Table *Table,
                                       TKavOperationKind Kind) const override;
};

class TKavEmptyOperationSystem : public IKavOperationSystem
{
public:
    // Warns like the real system and answers false.
    bool RegisterHandler(const QString &SchemaName, const QString &TableName,
                         const QString &OperationName,
                         const IKavOperationHandlerPtr &Handler) override;
    IKavOperationsPtr GetOperations() const override { return m_operations; }
    void LoadFromDatabase(const IKAVDatabaseConnectionPtr &Connection, IKAVMetaData *MetaData,
                          int ApplicationID) override;

private:
    IKavOperationsPtr m_operations = std::make_shared<TKavEmptyOperations>();
};

} // namespace kav
