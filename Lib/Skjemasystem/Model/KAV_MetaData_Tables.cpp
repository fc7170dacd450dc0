/*
 * Builds and serves one meta table of the model. LoadFromDataset fills the table's own settings
 * from its metadata row. The load then makes the table's fields, either one by one (AddField) or
 * in blocks reserved up front (reserveFields, then addReservedField). LoadFieldMetaData later
 * reads each field's details into those already-made fields, matched by id. Setting a default
 * layout or search setup is written and committed on a cloned session before the cached value
 * changes, and the person-universe id is read once and then kept.
 */
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

#include "Lib/DBServices/L1dbmisc.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Load.h"
#include "Platform/KavExceptions.h"

#include <memory>
#include <new>

// A meta table: its row, its fields (made in blocks by the load, their
// details read on first use), its keys to related tables, and the defaults
// the user sets for it.

namespace kav {

namespace {

using metadata_load::Cell;
using metadata_load::fieldNamed;
using metadata_load::intOf;
using metadata_load::isNullAt;
using metadata_load::sameText;
using metadata_load::textOf;
using metadata_load::toWholeNumber;
using metadata_load::valueOf;
using metadata_load::wholeNumberAt;

} // namespace

// =========================================================================
// Related-table key lists

void TKavMetaData_ForeignKeysToRelatedTables::Add(TKavMetaData_Table *RelatedTable,
                                                  const IKavMetaData_ForeignKeysPtr &ForeignKeys)
{
    KAV_ASSERT(RelatedTable, "TKavMetaData_ForeignKeysToRelatedTables.Add: no table");
    KAV_ASSERT(ForeignKeys, "TKavMetaData_ForeignKeysToRelatedTables.Add: no list");
    m_lists.insert(RelatedTable, ForeignKeys);
}

IKavMetaData_ForeignKeysPtr
TKavMetaData_ForeignKeysToRelatedTables::Find(const TKavMetaData_Table *RelatedTable) const
{
    return m_lists.value(RelatedTable);
}

// =========================================================================
// Table

// Room for a number of fields made in place, destroyed with the table: the
// load makes a table's fields together, in one allocation instead of one each.
class TKavMetaData_Table::FieldBlock
{
public:
    // Allocates raw room for Capacity fields without constructing any; add constructs them one at
    // a time, and since the storage never moves, pointers handed out stay valid for the table's
    // life.
    explicit FieldBlock(size_t Capacity)
        : m_storage(std::allocator<TKavMetaData_Field>().allocate(Capacity)), m_capacity(Capacity)
    {}
    // Destroys only the m_size fields actually constructed, last first, then frees the whole
    // capacity.
    ~FieldBlock()
    {
        for (size_t i = m_size; i-- > 0;)
            m_storage[i].~TKavMetaData_Field();
        std::allocator<TKavMetaData_Field>().deallocate(m_storage, m_capacity);
    }
    FieldBlock(const FieldBlock &) = delete;
    FieldBlock &operator=(const FieldBlock &) = delete;

    bool full() const { return m_size == m_capacity; }
    // Constructs the next field in the first free slot; the caller must check full first, as the
    // assert does.
    TKavMetaData_Field *add(TKavMetaData_Table *Table, const QString &Name)
    {
        KAV_ASSERT(!full(), "TKavMetaData_Table.FieldBlock: no room");
        TKavMetaData_Field *field = new (m_storage + m_size) TKavMetaData_Field(Table, Name);
        ++m_size;
        return field;
    }

private:
    TKavMetaData_Field *m_storage;
    size_t m_capacity;
    size_t m_size = 0;
};

// Each table starts with a foreign-key list of its own.
TKavMetaData_Table::TKavMetaData_Table(TKAVMetaData *MetaData, const QString &Name)
    : m_metaData(MetaData), m_foreignKeys(std::make_shared<TKavMetaData_ForeignKeys>()),
      m_name(Name)
{}

TKavMetaData_Table::~TKavMetaData_Table() = default;

// Tells the owning model, when there is one, after every id change, including one set by the load.
void TKavMetaData_Table::SetTableID(int ID)
{
    m_tableID = ID;
    if (m_metaData)
        m_metaData->tableIdChanged();
}

// Resolves the column positions from the dataset itself; the second overload takes them
// ready-made, so a caller reading many rows can resolve them once.
void TKavMetaData_Table::LoadFromDataset(const DbQuery &DataSet)
{
    LoadFromDataset(DataSet, Columns(DataSet));
}

void TKavMetaData_Table::LoadFromDataset(const DbQuery &DataSet, const Columns &Columns)
{
    SetTableID(intOf(DataSet, Columns.id));

    m_displayName = textOf(DataSet, Columns.displayName);
    if (m_displayName.isEmpty())
        m_displayName = m_name;

    // Only object tables (1) and reference tables (2) exist: anything else would
    // open a window of a kind nobody defined.
    int type = 0;
    // A cell that is not a number, or one outside 1–2, gets a second try through its raw value.
    // For example, the text "2" is converted and accepted, while NULL, "x" or 3 raise.
    if (wholeNumberAt(DataSet, Columns.tableType, type) != Cell::Number ||
        (type != 1 && type != 2)) {
        const QVariant tableType = valueOf(DataSet, Columns.tableType);
        if (tableType.isNull() || !toWholeNumber(tableType, type) || (type != 1 && type != 2))
            L1RaiseInternalError(
                QStringLiteral("Ukjent tabelltype (TABELL_TYPE=%1) for tabellen \"%2\"")
                    .arg(tableType.isNull() ? QStringLiteral("NULL") : tableType.toString(),
                         m_name),
                QStringLiteral("TKavMetaData_Table.LoadFromDataset"));
    }
    // Stored zero-based: type 1 becomes 0 and type 2 becomes 1.
    m_tableType = quint8(type - 1);

    // Any non-zero value counts as normalised.
    m_normalised = intOf(DataSet, Columns.normalised) != 0;

    // A NULL default leaves the current id as it was; the same holds for the search setup below.
    if (!isNullAt(DataSet, Columns.defaultFieldLayout))
        m_defaultFieldLayoutID = intOf(DataSet, Columns.defaultFieldLayout);
    if (!isNullAt(DataSet, Columns.defaultSearchSetup))
        m_defaultSearchSetupID = intOf(DataSet, Columns.defaultSearchSetup);

    m_viewerTabTitle = textOf(DataSet, Columns.viewerTabTitle);
    if (m_viewerTabTitle.isEmpty())
        m_viewerTabTitle = QStringLiteral("Objektvisning");

    m_key.SetFieldName(textOf(DataSet, Columns.primaryKey));
    m_categoryID = intOf(DataSet, Columns.category);
    m_listQuery = textOf(DataSet, Columns.listQuery);
    m_sequence = textOf(DataSet, Columns.sequence);

    m_schema = textOf(DataSet, Columns.schema);
    // Without a schema column the schema comes from the name's prefix: "S.T" gives "S", while a
    // name without a dot keeps an empty schema.
    if (m_schema.isEmpty() && m_name.contains(QLatin1Char('.')))
        m_schema = m_name.section(QLatin1Char('.'), 0, 0);

    // A missing or unreadable number sorts after every numbered table.
    int sortNumber = 0;
    // Number is used as read; NULL gives KavNoSortNumber; any other cell is parsed as trimmed
    // text, so " 12 " gives 12 and "x" gives KavNoSortNumber.
    switch (wholeNumberAt(DataSet, Columns.sortNumber, sortNumber)) {
    case Cell::Number: m_sortNumber = sortNumber; break;
    case Cell::Null: m_sortNumber = KavNoSortNumber; break;
    case Cell::Other: {
        bool ok = false;
        sortNumber = textOf(DataSet, Columns.sortNumber).trimmed().toInt(&ok);
        m_sortNumber = ok ? sortNumber : KavNoSortNumber;
        break;
    }
    }

    m_shortDescription = textOf(DataSet, Columns.shortDescription);
    m_primarySearchFieldName = textOf(DataSet, Columns.primarySearchField);
}

// The field is owned on its own; m_fields keeps pointers in the order added, wherever the field is
// stored.
TKavMetaData_Field *TKavMetaData_Table::AddField(const QString &Name)
{
    m_ownedFields.push_back(std::make_unique<TKavMetaData_Field>(this, Name));
    m_fields.push_back(m_ownedFields.back().get());
    return m_fields.back();
}

// Zero or a negative count reserves nothing. Otherwise it reserves pointer room and a new block of
// exactly Count fields, which becomes the one addReservedField fills.
void TKavMetaData_Table::reserveFields(int Count)
{
    if (Count <= 0)
        return;
    m_fields.reserve(m_fields.size() + size_t(Count));
    m_fieldBlocks.push_back(std::make_unique<FieldBlock>(size_t(Count)));
}

// Fills the last block and falls back to AddField when there is none or it is full. After
// reserveFields(3), a fourth call still succeeds, as an individually owned field.
TKavMetaData_Field *TKavMetaData_Table::addReservedField(const QString &Name)
{
    if (m_fieldBlocks.empty() || m_fieldBlocks.back()->full())
        return AddField(Name);
    m_fields.push_back(m_fieldBlocks.back()->add(this, Name));
    return m_fields.back();
}

// Index follows the order fields were added, across blocks and single fields alike.
TKavMetaData_Field *TKavMetaData_Table::GetField(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < GetFieldCount(),
               "TKavMetaData_Table.GetField: index out of range");
    return m_fields[size_t(Index)];
}

// Linear scan; the first field with that id wins, and null means none.
TKavMetaData_Field *TKavMetaData_Table::FindFieldByID(int FieldID) const
{
    for (TKavMetaData_Field *f : m_fields)
        if (f->FieldID() == FieldID)
            return f;
    return nullptr;
}

TKavMetaData_Field *TKavMetaData_Table::FindFieldByName(const QString &Name) const
{
    return fieldNamed(*this, Name);
}

// Raises an internal error naming the field and table instead of answering null.
TKavMetaData_Field *TKavMetaData_Table::MustFindFieldByName(const QString &Name) const
{
    TKavMetaData_Field *f = FindFieldByName(Name);
    if (!f)
        L1RaiseInternalError(
            QStringLiteral("Forventet å finne feltet: %1 i tabellen: %2, men gjorde det ikke")
                .arg(Name, m_name),
            QStringLiteral("TKavMetaData_Table.MustFindFieldByName"));
    return f;
}

// An empty name answers null, but a name that matches no field raises.
TKavMetaData_Field *TKavMetaData_Table::FindPrimarySearchField() const
{
    return m_primarySearchFieldName.isEmpty() ? nullptr
                                              : MustFindFieldByName(m_primarySearchFieldName);
}

// Only a key of exactly one field is looked up; no key or a composite key answers null.
TKavMetaData_Field *TKavMetaData_Table::FindPrimaryKeyField() const
{
    return m_key.GetFieldCount() == 1 ? FindFieldByName(m_key.GetFieldName(0)) : nullptr;
}

TKavMetaData_Field *TKavMetaData_Table::MustFindPrimaryKeyField(const QString &Caller) const
{
    TKavMetaData_Field *f = FindPrimaryKeyField();
    if (!f)
        L1RaiseInternalError(
            QStringLiteral("Systemet krever at det er en primærnøkkel bestående av ett felt i "
                           "tabellen: %1 men dette var ikke tilfelle")
                .arg(m_name),
            Caller);
    return f;
}

QString TKavMetaData_Table::PrimaryKeyFieldName() const
{
    return MustFindPrimaryKeyField(QStringLiteral("TKavMetaData_Table.PrimaryKeyFieldName"))
        ->Name();
}

// With Schema, the bare name and the schema must both match. Without it, the whole stored name is
// compared, so a table stored as "S.T" matches "S.T" but not "T".
bool TKavMetaData_Table::MatchesName(const QString &Name, const QString &Schema) const
{
    if (!Schema.isEmpty())
        return sameText(GetNameWithoutSchema(), Name) && sameText(m_schema, Schema);
    return sameText(m_name, Name);
}

QString TKavMetaData_Table::GetNameWithoutSchema() const
{
    // Splits at the first dot only: "A.B.C" gives "B.C".
    const qsizetype dot = m_name.indexOf(QLatin1Char('.'));
    return dot < 0 ? m_name : m_name.mid(dot + 1);
}

// Throws EKavError when the table has no schema.
QString TKavMetaData_Table::GetSchemaQualifiedName() const
{
    if (m_schema.isEmpty())
        throw EKavError(QStringLiteral("Mangler skjema-prefiks på tabellen: ") + m_name,
                        QStringLiteral("TKavMetaData_Table.GetSchemaQualifiedName"));
    return m_schema + QLatin1Char('.') + GetNameWithoutSchema();
}

// Never reaches the throw, since the qualified name is asked for only when a schema exists.
QString TKavMetaData_Table::GetSQLName() const
{
    return m_schema.isEmpty() ? m_name : GetSchemaQualifiedName();
}

// For example, "ObjectType:S.T" for a table T in schema S.
QString TKavMetaData_Table::GetObjectTypeKey() const
{
    return QStringLiteral("ObjectType:") + GetSQLName();
}

IKAVMetaData *TKavMetaData_Table::GetMetaData() const
{
    return m_metaData;
}

IKavDBServicesPtr TKavMetaData_Table::GetDBServices() const
{
    KAV_ASSERT(m_metaData, "TKavMetaData_Table.GetDBServices: the table belongs to no model");
    IKavDBServicesPtr services = m_metaData->GetDBServices();
    KAV_ASSERT(services, "TKavMetaData_Table.GetDBServices: the model has no database services");
    return services;
}

IKavMetaData_ForeignKeysPtr
TKavMetaData_Table::GetForeignKeysToRelatedTable(const TKavMetaData_Table *RelatedTable) const
{
    KAV_ASSERT(RelatedTable, "TKavMetaData_Table.GetForeignKeysToRelatedTable: no table");
    return m_foreignKeysToRelatedTables.Find(RelatedTable);
}

// Appends a name and id pair for each search setup of this table, without clearing Strings first;
// answers how many were appended.
int TKavMetaData_Table::GetSearchSetups(KavStringsWithObjects *Strings) const
{
    KAV_ASSERT(Strings, "TKavMetaData_Table.GetSearchSetups: no list");
    auto query = GetDBServices()->OpenDataSet(
        SqlStatement(
            QStringLiteral(
                "SELECT SOEKE_OPPSETT_ID, NAVN FROM SKJEMA__SOEKE_OPPSETT WHERE TYPE_ID=:TYPE_ID"),
            QStringLiteral("TKavMetaData_Table.GetSearchSetups"))
            .bind(QStringLiteral("TYPE_ID"), m_tableID));
    int count = 0;
    for (; !query->Eof(); query->Next(), ++count)
        Strings->append({textOf(*query, QStringLiteral("NAVN")),
                         intOf(*query, QStringLiteral("SOEKE_OPPSETT_ID"))});
    return count;
}

// Does nothing when Value equals the cached id. Column is spliced into the statement text, so it
// must be a column name of MA_SKJEMA__TABELL.
void TKavMetaData_Table::setDefaultID(const QString &Column, int &Cached, int Value)
{
    if (Value == Cached)
        return;
    // The change is the user's choice and must stand whatever the model's
    // session is in the middle of: it goes on a session of its own and is
    // committed there; the cache follows only once it is committed.
    IKavDBServicesPtr session = GetDBServices()->Clone();
    KAV_ASSERT(session, "TKavMetaData_Table.SetDefault: no session");
    session->ExecSQL(
        SqlStatement(
            QStringLiteral("UPDATE MA_SKJEMA__TABELL SET %1=:ID WHERE TABELL_ID=:TABELL_ID")
                .arg(Column),
            QStringLiteral("TKavMetaData_Table.SetDefault"))
            // 0 is how the model holds "none" (a NULL column)
            .bind(QStringLiteral("ID"), Value == 0 ? QVariant() : QVariant(Value))
            .bind(QStringLiteral("TABELL_ID"), m_tableID),
        true);
    // If the update or the commit throws, Cached keeps its old value.
    session->Commit();
    Cached = Value;
}

void TKavMetaData_Table::SetDefaultFieldLayoutID(int LayoutID)
{
    setDefaultID(QStringLiteral("DEFAULT_FELT_OPPSETT_ID"), m_defaultFieldLayoutID, LayoutID);
}

void TKavMetaData_Table::SetDefaultSearchSetupID(int SetupID)
{
    setDefaultID(QStringLiteral("DEFAULT_SOEKE_OPPSETT_ID"), m_defaultSearchSetupID, SetupID);
}

// -2 means not yet read. Whatever is read, including -1, is cached, so the query runs at most once
// per table.
int TKavMetaData_Table::GetPersonUniverseID()
{
    if (m_personUniverseID != -2)
        return m_personUniverseID;
    const int id = GetDBServices()->SelectInteger(
        SqlStatement(
            QStringLiteral(
                "select personunivers_id from  kav_felles.fotobase where tabell_id=:TABELL_ID"),
            QStringLiteral("TKavMetaData_Table.GetPersonUniverseID"))
            .bind(QStringLiteral("TABELL_ID"), m_tableID),
        -1);
    m_personUniverseID = id;
    return id;
}

void TKavMetaData_Table::LoadFieldMetaData()
{
    const L1TraceBlock trace(QStringLiteral("Leser felt-metadata for tabell: ") + GetSQLName());
    // Marked while the rows are read (so nothing reading them starts another
    // read), but loaded only once all of them are: a failed read is tried
    // again, and reported again, by the next access.
    m_fieldsLoading = true;
    try {
        auto query = GetDBServices()->OpenDataSet(
            SqlStatement(
                QStringLiteral(
                    "SELECT FELT_ID, TABELL_ID, NAVN, DISPLAY_NAVN, DEFAULT_BREDDE, DATA_TYPE, "
                    "DATA_LENGDE, IGNORER, ER_KONTEKST_FELT, INKLUDER_I_KOPIERING, "
                    "ER_OBLIGATORISK, "
                    "BOKSTAV_TYPE, DEFAULT_SOEKE_TYPE, MIME_TYPE, POPUP_QUERY, POPUP_TYPE, "
                    "BESKRIVELSE_KORT, SORTERINGSNR FROM SKJEMA__FELT WHERE TABELL_ID=:TABELL_ID"),
                QStringLiteral("TKavMetaData_Table.LoadFieldMetaData"))
                .bind(QStringLiteral("TABELL_ID"), m_tableID));
        ReadFieldsFromDataset(*query);
    } catch (...) {
        m_fieldsLoading = false;
        throw;
    }
    m_fieldsLoading = false;
    // Set only on success, after the flag is cleared.
    m_fieldsLoaded = true;
}

// Fills only fields that already exist, matched by FELT_ID; it never creates a field, and every
// row of DataSet is consumed.
void TKavMetaData_Table::ReadFieldsFromDataset(DbQuery &DataSet)
{
    DbQuery &query = DataSet;
    for (; !query.Eof(); query.Next()) {
        const int fieldID = intOf(query, QStringLiteral("FELT_ID"));
        TKavMetaData_Field *field = FindFieldByID(fieldID);
        if (!field) {
            // Metadata is maintained while users are logged on: a field row
            // added since this model was built is not part of it, and must not
            // make the table unusable until the client is restarted.
            DebugWindow().Warning(QStringLiteral("Felt med ID=%1 (%2) i tabell: %3 er lagt til "
                                                 "etter at metadata ble lest, og blir hoppet over")
                                      .arg(fieldID)
                                      .arg(textOf(query, QStringLiteral("NAVN")), GetSQLName()));
            continue;
        }
        field->LoadFromDataset(query);
    }
}

} // namespace kav
