/*
 * Keeps the model's tables in a name-sorted list of plain pointers, owned by a separate list, and
 * finds them by binary search on the name or through an id index rebuilt only after tables are
 * added. Fields, keys and categories are found by linear scans. Create stores each new model in a
 * process-wide weak pointer that KavCurrentMetaData locks, so the current model lives only as long
 * as some caller holds it. The constructor registers a graphic symbol provider and sets up the
 * operation, tree view and report services, using a factory for each where one is given. Free
 * routines copy table metadata onto a dataset's fields and enable database roles for a table.
 */
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Load.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Model/KAV_Reports.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"

#include <algorithm>
#include <memory>

// The model: its tables, keys and categories found by id and name, the
// current model, and the routines over a table's dataset. The load is in
// KAV_MetaData_Load.cpp; tables, fields and keys have a file each
// (KAV_MetaData_Tables.cpp, KAV_MetaData_Fields.cpp, KAV_MetaData_Keys.cpp).

namespace kav {

namespace {

using metadata_load::compareNames;
using metadata_load::intOf;
using metadata_load::textOf;

// A function-local static, built on the first call. Being weak, it never keeps a model alive: once
// the last shared owner lets go, lock() yields null.
std::weak_ptr<IKAVMetaData> &currentModel()
{
    static std::weak_ptr<IKAVMetaData> model;
    return model;
}

// Enables the dataset's controls again however the block ends.
class ControlsDisabled
{
public:
    // The constructor disables and the destructor enables, so an exception inside the block still
    // re-enables the controls. Copying is deleted so one disable never gets two enables.
    explicit ControlsDisabled(DataSet *ds) : m_ds(ds) { m_ds->disableControls(); }
    ~ControlsDisabled() { m_ds->enableControls(); }
    ControlsDisabled(const ControlsDisabled &) = delete;
    ControlsDisabled &operator=(const ControlsDisabled &) = delete;

private:
    DataSet *m_ds;
};

} // namespace

// =========================================================================
// Category

bool TKavMetaData_TableCategory::ContainsTables() const
{
    // Depth-first over the subcategory tree: true as soon as this category or any descendant has a
    // table. A tree with no tables anywhere gives false.
    if (!Tables.isEmpty())
        return true;
    for (const auto *sub : SubCategories)
        if (sub->ContainsTables())
            return true;
    return false;
}

// Reads the dataset's current row, so the caller must position it on the category's row first.
void TKavMetaData_TableCategory::LoadFromDataset(const DbQuery &DataSet)
{
    CategoryID = intOf(DataSet, QStringLiteral("KATEGORI_ID"));
    Name = textOf(DataSet, QStringLiteral("NAVN"));
    ParentCategoryID = intOf(DataSet, QStringLiteral("SUPER_KATEGORI_ID"));
}

// =========================================================================
// Path expression atom

void TKAVPathExpressionAtom::SetField(TKavMetaData_Field *Field, TKavMetaData_Table *Table)
{
    // SetField sets the kind and both pointers, while SetTable sets only the kind and table and
    // leaves m_field as it was.
    KAV_ASSERT(Field, "TKAVPathExpressionAtom.SetField: no field");
    KAV_ASSERT(Table, "TKAVPathExpressionAtom.SetField: no table");
    m_kind = akField;
    m_field = Field;
    m_table = Table;
}

void TKAVPathExpressionAtom::SetTable(TKavMetaData_Table *Table)
{
    KAV_ASSERT(Table, "TKAVPathExpressionAtom.SetTable: no table");
    m_kind = akTable;
    m_table = Table;
}

TKavMetaData_Table *TKAVPathExpressionAtom::GetTable() const
{
    // Passes for a table step, or for any atom whose field pointer is set, so an atom given
    // neither stops here before its table is returned.
    KAV_ASSERT(m_kind == akTable || m_field,
               "TKAVPathExpressionAtom.GetTable: neither a table step nor a field");
    KAV_ASSERT(m_table, "TKAVPathExpressionAtom.GetTable: no table");
    return m_table;
}

// =========================================================================
// Model

std::shared_ptr<TKAVMetaData> TKAVMetaData::Create(const KavMetaDataServiceFactories &Factories)
{
    // Each Create replaces the current model, even while an earlier one is still alive; from then
    // on KavCurrentMetaData no longer returns the earlier one.
    std::shared_ptr<TKAVMetaData> model(new TKAVMetaData(Factories));
    currentModel() = model;
    DebugWindow().Print(QStringLiteral("++TKavMetadata.Create++"));
    return model;
}

TKAVMetaData::TKAVMetaData(const KavMetaDataServiceFactories &Factories)
{
    // The provider is registered process-wide before the other services are built, and the model
    // keeps its own shared reference to it.
    auto provider = std::make_shared<TKavGraphicSymbolProvider>();
    KavSetGraphicSymbolProvider(provider);
    m_graphicSymbolProvider = provider;

    m_rootCategory = std::make_unique<TKavMetaData_TableCategory>();

    m_operationSystem =
        Factories.operationSystem ? Factories.operationSystem() : KavCreateOperationSystem();
    // A factory-made tree view system is registered with KavTreeview_SetTreeViewSystem. Without a
    // factory, KavTreeview_CreateTreeViewSystem gets the model and no separate registration is
    // made here. The factory receives *this while the constructor is still running.
    if (Factories.treeViewSystem) {
        m_treeViewSystem = Factories.treeViewSystem(*this);
        KavTreeview_SetTreeViewSystem(m_treeViewSystem);
    } else {
        m_treeViewSystem = KavTreeview_CreateTreeViewSystem(this);
    }
    m_reports = Factories.reports ? Factories.reports() : KavCreateReports();
}

TKAVMetaData::~TKAVMetaData()
{
    const L1TraceBlock trace(QStringLiteral("TKavMetadata.Destroy"));
    // The plain-pointer lists are cleared before the owning lists destroy the tables and keys, so
    // neither list of pointers is ever left pointing at destroyed objects.
    m_tables.clear();
    m_ownedTables.clear();
    m_foreignKeys.clear();
    m_ownedForeignKeys.clear();
    m_categories.clear();
    m_rootCategory.reset();
    m_operationSystem.reset();
    m_treeViewSystem.reset();
}

// upper_bound returns the slot after every table whose name compares equal. For example, with
// names A, B, B, C, adding a B gives index 3, so the list stays sorted and equal names keep the
// order in which they were added.
int TKAVMetaData::tableInsertPosition(const QString &Name) const
{
    const auto it = std::upper_bound(m_tables.cbegin(), m_tables.cend(), Name,
                                     [](const QString &name, const TKavMetaData_Table *t) {
                                         return compareNames(name, t->Name()) < 0;
                                     });
    return int(it - m_tables.cbegin());
}

TKavMetaData_Table *TKAVMetaData::AddTable(const QString &Name)
{
    // The owning list keeps the object alive, while m_tables gets only its pointer at the sorted
    // position. The id index is marked stale because it does not hold the new table.
    m_ownedTables.push_back(std::make_unique<TKavMetaData_Table>(this, Name));
    TKavMetaData_Table *table = m_ownedTables.back().get();
    m_tables.insert(tableInsertPosition(Name), table);
    m_tableIndexDirty = true;
    return table;
}

TKavMetaData_Table *TKAVMetaData::FindTableByID(int TableID) const
{
    // The index is rebuilt lazily on the first lookup after an add. A missing id gives null
    // through QHash::value. Only AddTable marks the index stale.
    if (m_tableIndexDirty) {
        m_tableIndex.clear();
        m_tableIndex.reserve(m_tables.size());
        // The first table in name order wins, as a scan of the list would find it.
        for (auto *t : m_tables)
            if (!m_tableIndex.contains(t->TableID()))
                m_tableIndex.insert(t->TableID(), t);
        m_tableIndexDirty = false;
    }
    return m_tableIndex.value(TableID);
}

TKavMetaData_Table *TKAVMetaData::TableByName(const QString &Name, const QString &Schema) const
{
    TKavMetaData_Table *table = FindTableByName(Name, Schema);
    // The error message shows Schema.Name, or just Name when no schema is given.
    if (!table)
        L1RaiseInternalError(QStringLiteral("Meta-tabellen %1 ikke funnet.")
                                 .arg(Schema.isEmpty() ? Name : Schema + QLatin1Char('.') + Name),
                             QStringLiteral("TKavMetaData.TableByName"));
    return table;
}

TKavMetaData_Table *TKAVMetaData::FindTableByName(const QString &Name, const QString &Schema) const
{
    const auto notUnique = [](const QString &what) {
        L1RaiseInternalError(QStringLiteral("Tabellnavnet [%1] er ikke unikt.").arg(what),
                             QStringLiteral("TKavMetaData.FindTableByName"));
    };
    // With a schema, the search scans every table, and a second match is reported as a duplicate
    // name.
    if (!Schema.isEmpty()) {
        TKavMetaData_Table *found = nullptr;
        for (auto *t : m_tables) {
            if (!t->MatchesName(Name, Schema))
                continue;
            if (found)
                notUnique(Schema + QLatin1Char('.') + Name);
            found = t;
        }
        return found;
    }
    // Without a schema, lower_bound finds the first table whose name is not less than Name in the
    // sorting order.
    const auto it = std::lower_bound(m_tables.cbegin(), m_tables.cend(), Name,
                                     [](const TKavMetaData_Table *t, const QString &name) {
                                         return compareNames(t->Name(), name) < 0;
                                     });
    // Not found when the search runs off the end or lands on a larger name.
    if (it == m_tables.cend() || compareNames((*it)->Name(), Name) != 0)
        return nullptr;
    // Every later table in the list is checked, not only those with an equal name, and any further
    // match is reported as not unique.
    for (auto next = it + 1; next != m_tables.cend(); ++next)
        if ((*next)->MatchesName(Name, Schema))
            notUnique(Name);
    return *it;
}

// Does no uniqueness check: the first match in name order is returned.
TKavMetaData_Table *TKAVMetaData::FindFirstTableByName(const QString &Name,
                                                       const QString &Schema) const
{
    for (auto *t : m_tables)
        if (t->MatchesName(Name, Schema))
            return t;
    return nullptr;
}

TKavMetaData_Table *TKAVMetaData::GetTable(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_tables.size(), "TKAVMetaData.GetTable: index out of range");
    return m_tables.at(Index);
}

TKavMetaData_ForeignKey *TKAVMetaData::GetForeignKey(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_foreignKeys.size(),
               "TKAVMetaData.GetForeignKey: index out of range");
    return m_foreignKeys.at(Index);
}

TKavMetaData_Table *TKAVMetaData::FindTableByFieldID(int FieldID) const
{
    TKavMetaData_Field *field = FindFieldByID(FieldID);
    return field ? field->Table() : nullptr;
}

TKavMetaData_ForeignKey *TKAVMetaData::FindForeignKeyOfField(const TKavMetaData_Field *Field) const
{
    KAV_ASSERT(Field, "TKAVMetaData.FindForeignKeyOfField: no field");
    KAV_ASSERT(Field->Table(), "TKAVMetaData.FindForeignKeyOfField: the field has no table");
    const TKavMetaData_Table *table = Field->Table();
    const auto &keys = table->ForeignKeys();
    // Only the table's own keys are searched. A key is returned only if it starts at this table
    // and has exactly one field pair whose from-field is Field, so a field that belongs to a
    // multi-column key gives null.
    for (int i = 0; i < keys->GetCount(); ++i) {
        TKavMetaData_ForeignKey *key = keys->GetForeignKey(i);
        if (key->FromTable() == table && key->GetFieldPairCount() == 1 &&
            key->FieldPairs()->GetPair(0)->GetFromField() == Field)
            return key;
    }
    return nullptr;
}

TKavMetaData_TableCategory *TKAVMetaData::FindCategoryByID(int CategoryID) const
{
    for (const auto &c : m_categories)
        if (c->CategoryID == CategoryID)
            return c.get();
    return nullptr;
}

TKavMetaData_TableCategory *TKAVMetaData::CategoryByID(int CategoryID, const QString &Caller) const
{
    TKavMetaData_TableCategory *c = FindCategoryByID(CategoryID);
    if (!c)
        L1RaiseInternalError(QStringLiteral("Unable to find category with ID: %1").arg(CategoryID),
                             Caller);
    return c;
}

int TKAVMetaData::GetTableList(TKavTableList *Strings) const
{
    KAV_ASSERT(Strings, "TKAVMetaData.GetTableList: no list");
    // Appends to the list without clearing it first. The return value is the number of tables
    // added, not the list's length.
    for (auto *t : m_tables)
        Strings->append({t->Name(), t});
    return int(m_tables.size());
}

int TKAVMetaData::GetForeignKeysToTable(int TableID, QList<TKavMetaData_ForeignKey *> *List,
                                        bool OnlyInverse) const
{
    KAV_ASSERT(List, "TKAVMetaData.GetForeignKeysToTable: no list");
    int added = 0;
    for (auto *key : m_foreignKeys) {
        // Keys that have no target table are skipped. With OnlyInverse set, only keys that have
        // UseInverse are counted. The list is appended to, not cleared.
        if (key->ToTable() && key->ToTable()->TableID() == TableID &&
            (!OnlyInverse || key->UseInverse())) {
            List->append(key);
            ++added;
        }
    }
    return added;
}

TKavMetaData_ForeignKey *
TKAVMetaData::MustFindSingleForeignKeyRelatingTables(int FromTableID, int ToTableID,
                                                     const QString &Caller) const
{
    TKavMetaData_ForeignKey *found = nullptr;
    int count = 0;
    // Every matching key is counted rather than stopping at the first one. With exactly one match,
    // found is that key; zero or several matches give the error, which quotes the count.
    for (auto *key : m_foreignKeys) {
        if (key->FromTable() && key->ToTable() && key->FromTable()->TableID() == FromTableID &&
            key->ToTable()->TableID() == ToTableID) {
            found = key;
            ++count;
        }
    }
    if (count != 1)
        L1RaiseInternalError(
            QStringLiteral("Systemet forventet å finne nøyaktig én fremmednøkkel mellom tabellene "
                           "med ID %1 og %2, men istedet ble %3 nøkler funnet")
                .arg(FromTableID)
                .arg(ToTableID)
                .arg(count),
            Caller.isEmpty() ? QStringLiteral("TKAVMetaData.MustFindSingleForeignKeyRelatingTables")
                             : Caller);
    return found;
}

TKavMetaData_Field *TKAVMetaData::FindFieldByID(int FieldID) const
{
    // A linear scan through the tables in name order, returning the first field found with that
    // id.
    for (auto *t : m_tables)
        if (TKavMetaData_Field *f = t->FindFieldByID(FieldID))
            return f;
    return nullptr;
}

TKavMetaData_Field *TKAVMetaData::FieldByID(int FieldID, const QString &Caller) const
{
    TKavMetaData_Field *f = FindFieldByID(FieldID);
    if (!f)
        L1RaiseInternalError(QStringLiteral("Unable to find field with ID: %1").arg(FieldID),
                             Caller);
    return f;
}

IKavDBServicesPtr TKAVMetaData::GetDBServices() const
{
    // Only callable once the model has a database connection.
    KAV_ASSERT(m_databaseConnection,
               "TKAVMetaData.GetDBServices: the model has no database connection");
    return m_databaseConnection;
}

TKavMetaData_TableCategory *TKAVMetaData::GetCategory(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < GetCategoryCount(),
               "TKAVMetaData.GetCategory: index out of range");
    return m_categories[size_t(Index)].get();
}

IKAVMetaDataPtr KavCurrentMetaData()
{
    return currentModel().lock();
}

namespace {

IKavReportTemplateServicePtr &reportTemplateService()
{
    // Null until KavSetReportTemplateService is called. The service is shared by the whole
    // process, not held by each model.
    static IKavReportTemplateServicePtr service;
    return service;
}

} // namespace

IKavReportTemplateServicePtr KavReportTemplateService()
{
    return reportTemplateService();
}

void KavSetReportTemplateService(IKavReportTemplateServicePtr Service)
{
    reportTemplateService() = std::move(Service);
}

// =========================================================================
// Routines

void EnableRolesForMetaTable(const IKavDBServicesPtr &DBServices, const TKavMetaData_Table *Table)
{
    KAV_ASSERT(DBServices, "EnableRolesForMetaTable: no database services");
    KAV_ASSERT(Table, "EnableRolesForMetaTable: no table");
    // Runs the package procedure with the table's id bound to :TABELL_ID, then reads the roles now
    // enabled and prints them to the debug window.
    DBServices->ExecSQL(
        SqlStatement(
            QStringLiteral(
                "begin kav_metadata.kav_role_admin.enable_roles_for_meta_table(:TABELL_ID); end;"),
            QStringLiteral("EnableRolesForMetaTable"))
            .bind(QStringLiteral("TABELL_ID"), Table->TableID()),
        true);
    const QString roles = DBServices->SelectString(
        SqlStatement(
            QStringLiteral("select kav_metadata.kav_role_admin.get_enabled_roles() from dual"),
            QStringLiteral("EnableRolesForMetaTable")),
        QString());
    DebugWindow().Print(roles);
}

void ApplyRequiredFlags(DataSet *DataSet, const TKavMetaData_Table *Table)
{
    KAV_ASSERT(DataSet, "ApplyRequiredFlags: no dataset");
    KAV_ASSERT(Table, "ApplyRequiredFlags: no table");
    // Matches dataset fields to table fields by name. A dataset field with no metadata field of
    // that name keeps its current required flag. Controls are not disabled here.
    for (int i = 0; i < DataSet->fieldCount(); ++i) {
        DataSetField *f = DataSet->field(i);
        if (const TKavMetaData_Field *field = Table->FindFieldByName(f->name()))
            f->setRequired(field->GetIsMandatory());
    }
}

void ApplyDisplayLabels(DataSet *DataSet, const TKavMetaData_Table *Table)
{
    KAV_ASSERT(DataSet, "ApplyDisplayLabels: no dataset");
    KAV_ASSERT(Table, "ApplyDisplayLabels: no table");
    // The dataset's controls stay disabled while the labels change and are enabled again when the
    // function returns or throws.
    const ControlsDisabled disabled(DataSet);
    for (int i = 0; i < DataSet->fieldCount(); ++i) {
        DataSetField *f = DataSet->field(i);
        if (const TKavMetaData_Field *field = Table->FindFieldByName(f->name()))
            f->setDisplayLabel(field->GetDisplayName());
    }
}

} // namespace kav
