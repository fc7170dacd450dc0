/*
 * Looks up copy-set-up types and names and loads, stores and runs copy set-ups. A set-up is a list
 * of tables, each with the fields to copy. It is read from a stored row, or from a remembered
 * unsaved copy, through an XML text. A type lists the tables and every field that may be copied.
 * The driver loads the set-up chosen by id and gives each registered dataset a row duplicator that
 * knows that table's field names. ReadFromDatasets fills those duplicators from the datasets, and
 * WriteToDatasets writes their rows back.
 */
#include "Lib/Skjemasystem/CopySetup/KAV_Kopieringsoppsett.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_Writer_Imp.h"
#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/Kav_XML.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavExceptions.h"

#include <QDomElement>
#include <QHash>
#include <QMutex>

#include <optional>

namespace kav {

// ===========================================================================
// Lookups

int Kav_FinnKopieringsoppsettType(const IKavDBServicesPtr &DBServices, const QString &TypeName,
                                  bool MustExist)
{
    KAV_ASSERT(DBServices, "Kav_FinnKopieringsoppsettType: no database services");
    // Both sides are upper-cased, so the name matches regardless of case. The -1 passed to
    // SelectInteger is the value the check below treats as "no such type".
    SqlStatement statement(QStringLiteral("SELECT type_id from kav_metadata.kopi_oppsett__type "
                                          "where upper(navn) like upper(:navn)"),
                           QStringLiteral("Kav_FinnKopieringsoppsettType"));
    statement.bind(QStringLiteral("navn"), TypeName);
    const int typeID = DBServices->SelectInteger(statement, -1);
    // With MustExist false, an unknown name answers -1 instead of raising an error.
    if (typeID == -1 && MustExist)
        KavRaiseInternalError(QStringLiteral("Ukjent kopi-oppsettstype: ") + TypeName,
                              QStringLiteral("Kav_FinnKopieringsoppsettType"));
    return typeID;
}

void Kav_FillKopieringsoppsettNames(const IKavDBServicesPtr &DBServices, int TypeID,
                                    KavStringsWithObjects *Items)
{
    KAV_ASSERT(DBServices, "Kav_FillKopieringsoppsettNames: no database services");
    KAV_ASSERT(Items, "Kav_FillKopieringsoppsettNames: no list");
    // The list is built locally and copied out at the end, so if the select throws, the caller's
    // list is left as it was.
    KavStringsWithObjects items;
    // The blank entry, with object 0, comes first. The set-ups follow by name, then by id, so
    // equal names keep a fixed order.
    items.append({kavKopieringsoppsettBlank(), 0});
    SqlStatement statement(
        QStringLiteral("select navn, kopi_oppsett_id from kopi_oppsett__oppsett "
                       "where type_id = :type_id order by navn, kopi_oppsett_id"),
        QStringLiteral("Kav_FillKopieringsoppsettNames"));
    statement.bind(QStringLiteral("type_id"), TypeID);
    DBServices->SelectIntoStrings(statement, &items, true, -1);
    *Items = items;
}

// ===========================================================================
// Fields and tables

TKavKopieringsoppsett_Felt::TKavKopieringsoppsett_Felt(TKavKopieringsoppsett_Tabell *Tabell,
                                                       TKavMetaData_Field *Field)
    : m_field(Field), m_tabell(Tabell)
{
    KAV_ASSERT(m_tabell, "TKavKopieringsoppsett_Felt.Create: no table entry");
    KAV_ASSERT(m_field, "TKavKopieringsoppsett_Felt.Create: no field");
}

void TKavKopieringsoppsett_Felt::WriteXML(IkavWriterWithIndentHandling &Writer) const
{
    // Only the field name is written; the table comes from the enclosing <tabell> line.
    Writer.WriteLine(QStringLiteral("<felt navn=") + KavEscapeXMLAttribute(m_field->Name()) +
                     QStringLiteral("/>"));
}

TKavKopieringsoppsett_Felt *TKavKopieringsoppsett_Felter::Get(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < Count(),
               "TKavKopieringsoppsett_Felter.Get: index out of range");
    return m_items[std::size_t(Index)].get();
}

TKavKopieringsoppsett_Felt *TKavKopieringsoppsett_Felter::Add(TKavKopieringsoppsett_Tabell *Tabell,
                                                              TKavMetaData_Field *Field)
{
    // Entries are owned through unique_ptr, so the pointer returned stays valid when later entries
    // are added.
    m_items.push_back(std::make_unique<TKavKopieringsoppsett_Felt>(Tabell, Field));
    return m_items.back().get();
}

TKavKopieringsoppsett_Felt *
TKavKopieringsoppsett_Felter::Find(const TKavMetaData_Field *Field) const
{
    // Matches by pointer identity, so only a field of the same metadata model is found.
    for (const auto &item : m_items)
        if (item->Field() == Field)
            return item.get();
    return nullptr;
}

TKavKopieringsoppsett_Tabell::TKavKopieringsoppsett_Tabell(TKavMetaData_Table *Table)
    : m_table(Table)
{
    KAV_ASSERT(m_table, "TKavKopieringsoppsett_Tabell.Create: no table");
    // Cached once; FindByName compares against this name without the schema.
    m_nameWithoutSchema = m_table->GetNameWithoutSchema();
}

void TKavKopieringsoppsett_Tabell::AddCopyFields()
{
    // Only fields marked for copying become candidates, in the table's own field order.
    for (int i = 0; i < m_table->GetFieldCount(); ++i) {
        TKavMetaData_Field *field = m_table->GetField(i);
        if (field->GetIncludeInCopying())
            m_felter.Add(this, field);
    }
}

void TKavKopieringsoppsett_Tabell::WriteXML(IkavWriterWithIndentHandling &Writer) const
{
    // The schema is written beside the name so that reading back can look the table up by both.
    Writer.WriteLine(QStringLiteral("<tabell navn=") + KavEscapeXMLAttribute(m_nameWithoutSchema) +
                     QStringLiteral(" skjema=") + KavEscapeXMLAttribute(m_table->Schema()) +
                     QLatin1Char('>'));
    Writer.Indent();
    for (int i = 0; i < m_felter.Count(); ++i)
        m_felter.Get(i)->WriteXML(Writer);
    Writer.Unindent();
    Writer.WriteLine(QStringLiteral("</tabell>"));
}

TKavKopieringsoppsett_Tabell *TKavKopieringsoppsett_Tabeller::Get(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < Count(),
               "TKavKopieringsoppsett_Tabeller.Get: index out of range");
    return m_items[std::size_t(Index)].get();
}

TKavKopieringsoppsett_Tabell *TKavKopieringsoppsett_Tabeller::Add(TKavMetaData_Table *Table)
{
    m_items.push_back(std::make_unique<TKavKopieringsoppsett_Tabell>(Table));
    return m_items.back().get();
}

TKavKopieringsoppsett_Tabell *TKavKopieringsoppsett_Tabeller::AddByID(int TableID)
{
    // An unknown id throws before anything is added to the list.
    KAV_ASSERT(m_metaData, "TKavKopieringsoppsett_Tabeller.AddByID: no metadata model");
    TKavMetaData_Table *table = m_metaData->FindTableByID(TableID);
    if (!table)
        throw EKavError(QStringLiteral("Klarte ikke finne tabell_id med ID= %1").arg(TableID));
    return Add(table);
}

TKavKopieringsoppsett_Tabell *TKavKopieringsoppsett_Tabeller::FindByName(const QString &Name) const
{
    // Matches without regard to case, against names without schema; the first match wins.
    for (const auto &item : m_items)
        if (item->GetNameWithoutSchema().compare(Name, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

TKavKopieringsoppsett_Tabell *
TKavKopieringsoppsett_Tabeller::FindByTable(const TKavMetaData_Table *Table) const
{
    for (const auto &item : m_items)
        if (item->Table() == Table)
            return item.get();
    return nullptr;
}

// ===========================================================================
// The set-up

TKavKopieringsoppsett::TKavKopieringsoppsett(IKAVMetaData *MetaData, IKavDBServicesPtr DBServices)
    : m_metaData(MetaData), m_tabeller(std::make_unique<TKavKopieringsoppsett_Tabeller>(MetaData)),
      m_dbServices(std::move(DBServices))
{
    KAV_ASSERT(m_metaData, "TKavKopieringsoppsett.Create: no metadata model");
    KAV_ASSERT(m_dbServices, "TKavKopieringsoppsett.Create: no database services");
}

void TKavKopieringsoppsett::Clear()
{
    m_tabeller->Clear();
}

void TKavKopieringsoppsett::Assign(const TKavKopieringsoppsett &Other)
{
    // Without this return, Clear would empty the source while it is still being copied.
    if (&Other == this)
        return;
    // The copy keeps its own metadata model and services. Its entries point at the same meta
    // tables and fields as the source.
    m_setupID = Other.m_setupID;
    m_name = Other.m_name;
    m_description = Other.m_description;
    Clear();
    for (int i = 0; i < Other.Tabeller().Count(); ++i) {
        const TKavKopieringsoppsett_Tabell *source = Other.Tabeller().Get(i);
        TKavKopieringsoppsett_Tabell *target = m_tabeller->Add(source->Table());
        for (int f = 0; f < source->Felter().Count(); ++f)
            target->Felter().Add(target, source->Felter().Get(f)->Field());
    }
}

void TKavKopieringsoppsett::LoadFromDatabase(int SetupID)
{
    SqlStatement statement(
        QStringLiteral("SELECT * FROM KOPI_OPPSETT__OPPSETT WHERE KOPI_OPPSETT_ID = :id"),
        QStringLiteral("TKavKopieringsoppsett.LoadFromDatabase"));
    statement.bind(QStringLiteral("id"), SetupID);
    const auto query = m_dbServices->OpenDataSet(statement);
    // With no row, the set-up is left untouched, because LesFraDataset is not reached.
    if (query->Eof())
        throw EKavError(
            QStringLiteral(
                "Fant ikke oppsett med kopi_oppsett_id= %1 KOPI_OPPSETT__OPPSETT meta-tabellen.")
                .arg(SetupID));
    LesFraDataset(*query);
}

void TKavKopieringsoppsett::readRow(bool Empty,
                                    const std::function<QVariant(const QString &)> &Value)
{
    // Raises before any member changes. The row must carry the four columns read below.
    if (Empty)
        KavRaiseInternalError(QStringLiteral("Ingen gjeldende post i oppsettdatasett."),
                              QStringLiteral("TKavKopieringsoppsett.LesFraDataset"));
    m_setupID = Value(QStringLiteral("KOPI_OPPSETT_ID")).toInt();
    LesFraXML(Value(QStringLiteral("KOPI_OPPSETT_INNHOLD")).toString());
    m_name = Value(QStringLiteral("NAVN")).toString();
    m_description = Value(QStringLiteral("BESKRIVELSE")).toString();
}

void TKavKopieringsoppsett::LesFraDataset(const DbQuery &DataSet)
{
    // An inactive dataset, or one at its end, counts as having no current row.
    readRow(!DataSet.Active() || DataSet.Eof(),
            [&DataSet](const QString &Name) { return DataSet.Field(Name); });
}

void TKavKopieringsoppsett::LesFraDataset(const DataSet &DataSet)
{
    // Same reading as the DbQuery overload; an inactive or empty dataset counts as having no
    // current row.
    readRow(!DataSet.isActive() || DataSet.isEmpty(),
            [&DataSet](const QString &Name) { return DataSet.fieldValue(Name); });
}

namespace {

// The meta table a <tabell> element names.
TKavMetaData_Table *tableOfElement(IKAVMetaData *MetaData, const QDomElement &Element)
{
    // Named after the reading step, so both errors below report the same place.
    const QString where = QStringLiteral("TKavKopieringsoppsett.LesOppsettFraOppsettElement");
    const QString name = KavGetAttributeDef(Element, QStringLiteral("navn"), QString());
    if (name.isEmpty())
        KavRaiseInternalError(QStringLiteral("Manglende Tabellnavn for <Tabell> element"), where);
    const QString schema = KavGetAttributeDef(Element, QStringLiteral("skjema"), QString());
    TKavMetaData_Table *table = MetaData->FindTableByName(name, schema);
    if (!table)
        KavRaiseInternalError(QStringLiteral("Fant ikke meta-tabell: ") + name +
                                  QStringLiteral(" i metabasen."),
                              where);
    return table;
}

// The name a <felt> element gives.
QString fieldNameOfElement(const QDomElement &Element)
{
    const QString fieldName = KavGetAttributeDef(Element, QStringLiteral("navn"), QString());
    if (fieldName.isEmpty())
        KavRaiseInternalError(QStringLiteral("Manglende Feltnavn for <Felt> element"),
                              QStringLiteral("TKavKopieringsoppsett.LesFelterFraTabellElement"));
    return fieldName;
}

// Tables and fields are named once each: a second <tabell> of one table (or
// <felt> of one field) would make the set-up copy differently from what the
// editor shows. Checked, with every table looked up, before the set-up is
// emptied, so a text that cannot be read leaves the set-up as it was.
void checkSetupText(IKAVMetaData *MetaData, const QDomElement &Root)
{
    QHash<const TKavMetaData_Table *, int> tableLines;
    const QDomNodeList tables = Root.elementsByTagName(QStringLiteral("tabell"));
    for (int i = 0; i < tables.size(); ++i) {
        const QDomElement tableElement = tables.at(i).toElement();
        const TKavMetaData_Table *table = tableOfElement(MetaData, tableElement);
        // Every table is looked up here too, so a missing meta table also fails before the set-up
        // is emptied.
        if (const auto seen = tableLines.constFind(table); seen != tableLines.cend())
            throw EKavXMLError(QStringLiteral("Tabellen %1 står to ganger i kopieringsoppsettet "
                                              "(linje %2 og linje %3).")
                                   .arg(table->Name())
                                   .arg(*seen)
                                   .arg(tableElement.lineNumber()),
                               tableElement.lineNumber(), tableElement.columnNumber());
        tableLines.insert(table, tableElement.lineNumber());

        // Started empty for each table, so one field name may appear under two different tables.
        QHash<QString, int> fieldLines;
        const QDomNodeList fields = tableElement.elementsByTagName(QStringLiteral("felt"));
        for (int f = 0; f < fields.size(); ++f) {
            const QDomElement fieldElement = fields.at(f).toElement();
            const QString fieldName = fieldNameOfElement(fieldElement);
            const TKavMetaData_Field *field = table->FindFieldByName(fieldName);
            // Names compare as the model looks them up: without regard to case.
            const QString key = field ? field->Name().toUpper() : fieldName.toUpper();
            if (const auto seen = fieldLines.constFind(key); seen != fieldLines.cend())
                throw EKavXMLError(QStringLiteral("Feltet %1 i tabellen %2 står to ganger i "
                                                  "kopieringsoppsettet (linje %3 og linje %4).")
                                       .arg(fieldName, table->Name())
                                       .arg(*seen)
                                       .arg(fieldElement.lineNumber()),
                                   fieldElement.lineNumber(), fieldElement.columnNumber());
            fieldLines.insert(key, fieldElement.lineNumber());
        }
    }
}

} // namespace

void TKavKopieringsoppsett::LesFraXML(const QString &XML)
{
    // Empty or whitespace-only text gives a set-up with no tables, not an error.
    if (XML.trimmed().isEmpty()) {
        Clear();
        return;
    }
    QDomDocument document;
    try {
        // The parse error is raised again with a set-up prefix, keeping its line and column.
        document = KavParseXML(XML);
    } catch (const EKavXMLError &e) {
        throw EKavXMLError(QStringLiteral("Kopieringsoppsettet har ugyldig XML: ") + e.message(),
                           e.line(), e.column());
    }
    const QDomElement root = document.documentElement();
    if (root.isNull())
        KavRaiseInternalError(QStringLiteral("XML kopi-oppsett hovedelement."),
                              QStringLiteral("TKavKopieringsoppsett.LesFraXML"));
    // Runs before Clear: any error here leaves the tables as they were.
    checkSetupText(m_metaData, root);
    Clear();
    const QDomNodeList tables = root.elementsByTagName(QStringLiteral("tabell"));
    for (int i = 0; i < tables.size(); ++i)
        readTable(tables.at(i).toElement());
}

void TKavKopieringsoppsett::readTable(const QDomElement &Element)
{
    TKavMetaData_Table *table = tableOfElement(m_metaData, Element);
    TKavKopieringsoppsett_Tabell *entry = m_tabeller->Add(table);

    const QDomNodeList fields = Element.elementsByTagName(QStringLiteral("felt"));
    for (int i = 0; i < fields.size(); ++i) {
        const QString fieldName = fieldNameOfElement(fields.at(i).toElement());
        // A known field is added. An unknown one only brings up a warning and is skipped, and the
        // loop goes on with the next field.
        if (TKavMetaData_Field *field = table->FindFieldByName(fieldName)) {
            entry->Felter().Add(entry, field);
            continue;
        }
        // A field removed from the metadata costs the set-up only that field.
        presentDialog(kavDialogRequest(TMsgDlgType::mtWarning,
                                       QStringLiteral("Fant ikke meta-felt: ") + fieldName +
                                           QStringLiteral(" i metabasen. Dette for tabellen: ") +
                                           table->Name())
                          .withButtons({kavOkCaption()}, 0, -1));
    }
}

void TKavKopieringsoppsett::WriteXML(IkavWriterWithIndentHandling &Writer) const
{
    // The root element wraps one <tabell> block per table, in the set-up's order.
    Writer.WriteLine(QStringLiteral("<oppsett>"));
    Writer.Indent();
    for (int i = 0; i < m_tabeller->Count(); ++i)
        m_tabeller->Get(i)->WriteXML(Writer);
    Writer.Unindent();
    Writer.WriteLine(QStringLiteral("</oppsett>"));
}

QString TKavKopieringsoppsett::GetXML() const
{
    TkavWriterWithIndentHandlingImp writer;
    // Each nesting level is indented by three spaces.
    writer.SetIndentString(QStringLiteral("   "));
    WriteXML(writer);
    return writer.AsString();
}

// ===========================================================================
// The type

TKavKopieringsoppsettType::TKavKopieringsoppsettType(IKAVMetaData *MetaData)
    : m_metaData(MetaData), m_tabeller(std::make_unique<TKavKopieringsoppsett_Tabeller>(MetaData))
{
    KAV_ASSERT(m_metaData, "TKavKopieringsoppsettType.Create: no metadata model");
}

void TKavKopieringsoppsettType::ResetTables()
{
    // A fresh list drops the tables of a type loaded earlier. Pointers into the old entries are
    // invalid after this.
    m_tabeller = std::make_unique<TKavKopieringsoppsett_Tabeller>(m_metaData);
}

void TKavKopieringsoppsettType::LoadFromDatabase(int TypeID)
{
    KAV_ASSERT(m_metaData, "TKavKopieringsoppsettType.LoadFromDatabase: no metadata model");
    // The type is read through the model's own services, not those of any set-up.
    const IKavDBServicesPtr services = m_metaData->GetDBServices();
    KAV_ASSERT(services, "TKavKopieringsoppsettType.LoadFromDatabase: the model has no connection");
    ResetTables();
    m_typeID = TypeID;

    SqlStatement tables(
        QStringLiteral(
            "SELECT TABELL_ID FROM KOPI_OPPSETT__TABELL_FOR_TYPE WHERE TYPE_ID = :type_id "
            "ORDER BY TABELL_ID"),
        QStringLiteral("TKavKopieringsoppsettType.LoadFromDatabase"));
    tables.bind(QStringLiteral("type_id"), TypeID);
    // Tables come in id order, each filled with its fields marked for copying. An unknown table id
    // throws from AddByID.
    for (auto query = services->OpenDataSet(tables); !query->Eof(); query->Next())
        m_tabeller->AddByID(query->Field(0).toInt())->AddCopyFields();

    SqlStatement row(QStringLiteral("SELECT * FROM KOPI_OPPSETT__TYPE WHERE TYPE_ID = :type_id"),
                     QStringLiteral("TKavKopieringsoppsettType.LoadFromDatabase"));
    row.bind(QStringLiteral("type_id"), TypeID);
    const auto query = services->OpenDataSet(row);
    if (query->Eof())
        throw EKavError(
            QStringLiteral(
                "Fant ikke oppsettType med type_id= %1 KOPI_OPPSETT__TYPE meta-tabellen.")
                .arg(TypeID));
    const QVariant defaultSetup = query->Field(QStringLiteral("DEFAULT_OPPSETT_ID"));
    // A NULL default becomes 0, the id the blank chooser item carries.
    m_defaultSetupID = defaultSetup.isNull() ? 0 : defaultSetup.toInt();
    m_name = query->Field(QStringLiteral("NAVN")).toString();
    m_description = query->Field(QStringLiteral("BESKRIVELSE")).toString();
    // Only the text "1" means the tree is shown flattened; any other value means it is not.
    m_showFlattened = query->Field(QStringLiteral("VIS_UTFLATET")).toString() == QLatin1String("1");
}

// ===========================================================================
// Set-ups in use without being saved

namespace {

// The values needed to rebuild a set-up by name alone, so no metadata model has to stay alive for
// it.
struct UnsavedSetup
{
    int setupID = 0;
    QString name;
    QString description;
    QString xml;
};

QMutex &unsavedMutex()
{
    // Function-local statics, built on first use. This one mutex guards the hash for every
    // function below.
    static QMutex mutex;
    return mutex;
}

QHash<QString, UnsavedSetup> &unsavedSetups()
{
    static QHash<QString, UnsavedSetup> setups;
    return setups;
}

// Ids are unique within one database only.
QString unsavedKey(const IKavDBServicesPtr &DBServices, int SetupID)
{
    KAV_ASSERT(DBServices, "KavKopieringsoppsett: no database services");
    // A database named "prod" and set-up 7 give the key "prod#7".
    return DBServices->GetDatabase() + QLatin1Char('#') + QString::number(SetupID);
}

} // namespace

void KavKopieringsoppsett_RememberUnsaved(const TKavKopieringsoppsett &Setup)
{
    // Kept as XML: the set-up's tables belong to a model that may go before the program does.
    UnsavedSetup unsaved{Setup.SetupID(), Setup.Name(), Setup.Description(), Setup.GetXML()};
    QMutexLocker lock(&unsavedMutex());
    // Inserting replaces any earlier entry for the same key, so the latest unsaved use wins.
    unsavedSetups().insert(unsavedKey(Setup.DBServices(), Setup.SetupID()), unsaved);
}

void KavKopieringsoppsett_ForgetUnsaved(const IKavDBServicesPtr &DBServices, int SetupID)
{
    QMutexLocker lock(&unsavedMutex());
    unsavedSetups().remove(unsavedKey(DBServices, SetupID));
}

bool KavKopieringsoppsett_HasUnsaved(const IKavDBServicesPtr &DBServices, int SetupID)
{
    QMutexLocker lock(&unsavedMutex());
    return unsavedSetups().contains(unsavedKey(DBServices, SetupID));
}

void KavKopieringsoppsett_Load(TKavKopieringsoppsett &Setup, int SetupID)
{
    // The entry is copied under the lock and read after it is released, so LesFraXML, which may
    // show a warning dialog, runs without holding the mutex.
    std::optional<UnsavedSetup> unsaved;
    {
        QMutexLocker lock(&unsavedMutex());
        const auto it = unsavedSetups().constFind(unsavedKey(Setup.DBServices(), SetupID));
        if (it != unsavedSetups().cend())
            unsaved = *it;
    }
    // With nothing remembered, the stored row is read, and it must exist.
    if (!unsaved) {
        Setup.LoadFromDatabase(SetupID);
        return;
    }
    // The XML replaces the tables first. Then the remembered id, name and description are set over
    // whatever the XML step left.
    Setup.LesFraXML(unsaved->xml);
    Setup.SetSetupID(unsaved->setupID);
    Setup.SetName(unsaved->name);
    Setup.SetDescription(unsaved->description);
}

// ===========================================================================
// The driver

TKavKopieringsoppsett_RowDuplicators_Item::TKavKopieringsoppsett_RowDuplicators_Item(
    const QString &TableName, DataSet *DataSet, bool ReadAllRows, bool EditCurrentRecord)
    : m_tableName(TableName), m_dataSet(DataSet), m_readAllRows(ReadAllRows),
      m_rowDuplicator(KavCreateRowDuplicator(EditCurrentRecord)),
      m_editCurrentRecord(EditCurrentRecord)
{
    // The duplicator made here has no field names; RefreshRowDuplicators replaces it once a set-up
    // is loaded.
    KAV_ASSERT(DataSet, "TKavKopieringsoppsett_RowDuplicators_Item.Create: no dataset");
}

void TKavKopieringsoppsett_RowDuplicators_Item::ReadFromDataset()
{
    KAV_ASSERT(m_dataSet,
               "TKavKopieringsoppsett_RowDuplicators_Item.ReadFromDataset: the dataset is gone");
    // ReadAllRows copies every row of the dataset; otherwise only the current row is copied.
    if (m_readAllRows)
        m_rowDuplicator->ReadAllRows(m_dataSet);
    else
        m_rowDuplicator->ReadRow(m_dataSet);
}

void TKavKopieringsoppsett_RowDuplicators_Item::WriteToDataset()
{
    KAV_ASSERT(m_dataSet,
               "TKavKopieringsoppsett_RowDuplicators_Item.WriteToDataset: the dataset is gone");
    const L1TraceBlock trace(
        QStringLiteral("TKavKopieringsoppsett_RowDuplicators_Item.WriteToDataset: ") +
        m_dataSet->objectName());
    // When not editing the current record, a dataset outside browse state only brings up a debug
    // warning; the write still goes ahead.
    if (!m_editCurrentRecord && m_dataSet->State() != KavDataSetState::Browse)
        DebugWindow().Warning(
            QStringLiteral("Datasettet: ") + m_dataSet->objectName() +
            QStringLiteral(" er ikke i browse mode under "
                           "TKavKopieringsoppsett_RowDuplicators_Item.WriteToDataset"));
    m_rowDuplicator->WriteTo(m_dataSet);
}

TKavKopieringsoppsett_RowDuplicators::TKavKopieringsoppsett_RowDuplicators(
    int TypeID, IKAVMetaData *MetaData, IKavDBServicesPtr DBServices)
    : m_type(std::make_unique<TKavKopieringsoppsettType>(MetaData)),
      m_setup(std::make_unique<TKavKopieringsoppsett>(MetaData, std::move(DBServices)))
{
    // The type is loaded at once, so an unknown type id throws from the constructor.
    m_type->LoadFromDatabase(TypeID);
}

int TKavKopieringsoppsett_RowDuplicators::AddItem(const QString &TableName, bool ReadAllRows,
                                                  DataSet *DataSet, bool EditCurrentRecord)
{
    m_items.push_back(std::make_unique<TKavKopieringsoppsett_RowDuplicators_Item>(
        TableName, DataSet, ReadAllRows, EditCurrentRecord));
    // The index is the position in the list; this code never removes items, so an index stays
    // valid.
    return int(m_items.size()) - 1;
}

TKavKopieringsoppsett_RowDuplicators_Item *
TKavKopieringsoppsett_RowDuplicators::Item(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < ItemCount(),
               "TKavKopieringsoppsett_RowDuplicators.Item: index out of range");
    return m_items[std::size_t(Index)].get();
}

void TKavKopieringsoppsett_RowDuplicators::ReadFromDatasets(int SetupID)
{
    // The set-up is reloaded only when the id changes. Asking again for the same id reuses the
    // set-up and duplicators already loaded.
    if (SetupID != m_currentSetupID)
        RefreshRowDuplicators(SetupID);
    KAV_ASSERT(m_currentSetupID == SetupID,
               "TKavKopieringsoppsett_RowDuplicators.ReadFromDatasets: the set-up did not load");
    // Items whose table the set-up does not name are inactive and skipped.
    for (const auto &item : m_items)
        if (item->Active())
            item->ReadFromDataset();
}

void TKavKopieringsoppsett_RowDuplicators::WriteToDatasets()
{
    // Writes whatever each active duplicator kept from the last read.
    for (const auto &item : m_items)
        if (item->Active())
            item->WriteToDataset();
}

void TKavKopieringsoppsett_RowDuplicators::RefreshRowDuplicators(int SetupID)
{
    // Zeroed first, so a load that throws leaves no matching id, and the next ReadFromDatasets
    // tries the load again.
    m_currentSetupID = 0;
    KavKopieringsoppsett_Load(*m_setup, SetupID);
    ++m_loadCount;
    for (const auto &item : m_items) {
        const TKavKopieringsoppsett_Tabell *entry =
            m_setup->Tabeller().FindByName(item->TableName());
        if (!entry) {
            DebugWindow().Warning(
                QStringLiteral("Klarte ikke finne TabellInfo for tabell med alias-/tabellnavn: ") +
                item->TableName() + QStringLiteral("\r\nmetode: ") +
                QStringLiteral("TKavKopieringsoppsett_RowDuplicators.RefreshRowDuplicators"));
            // The item stays out of reading and writing until a loaded set-up names its table.
            item->SetActive(false);
            continue;
        }
        // Each refresh makes a new duplicator, so rows read under the previous set-up are dropped
        // with the old one.
        IKavRowDuplicatorPtr duplicator = KavCreateRowDuplicator(item->EditCurrentRecord());
        QStringList names;
        for (int i = 0; i < entry->Felter().Count(); ++i)
            names << entry->Felter().Get(i)->Field()->Name();
        duplicator->AddFieldNames(names);
        item->SetRowDuplicator(std::move(duplicator));
        item->SetActive(true);
    }
    // Set only after every item is rebuilt, so a matching id means the duplicators belong to that
    // set-up.
    m_currentSetupID = SetupID;
}

} // namespace kav
