#pragma once

// Copy set-ups: which fields of which tables are copied when a user copies a
// record of an editing screen and pastes it into a new one. A copy set-up
// type (KOPI_OPPSETT__TYPE) names the tables that take part; each set-up of
// the type (a KOPI_OPPSETT__OPPSETT row) lists the chosen tables and fields as
// XML:
//
//   <oppsett>
//      <tabell navn="FOTO" skjema="KAV_MUSEUM">
//         <felt navn="FOTOGRAF_ID"/>
//      </tabell>
//   </oppsett>
//
// The driver at the end copies the rows of registered datasets through one
// row duplicator per table, as a set-up says. The chooser combo box and the
// editor are in F_Kopieringsoppsett.h.
//
// The classes refer to the tables and fields of a metadata model, which must
// outlive them.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/DataSetTools/KAV_RowDuplicator.h"
#include "Lib/Foundation/KAV_Writer.h"
#include "Platform/DataSet/DataSet.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QDomElement;

namespace kav {

class DbQuery;
class IKAVMetaData;
class TKavMetaData_Field;
class TKavMetaData_Table;
class TKavKopieringsoppsett_Tabell;

// The type id of the copy set-up type of that name (compared without regard
// to case, as a LIKE pattern); -1 when none, or with MustExist the internal
// error "Ukjent kopi-oppsettstype: ...".
int Kav_FinnKopieringsoppsettType(const IKavDBServicesPtr &DBServices, const QString &TypeName,
                                  bool MustExist);

// Items := "..blank.." (object 0), then the name and id of every set-up of the
// type (-1 for a set-up without id), in name order.
void Kav_FillKopieringsoppsettNames(const IKavDBServicesPtr &DBServices, int TypeID,
                                    KavStringsWithObjects *Items);

inline QString kavKopieringsoppsettBlank()
{
    return QStringLiteral("..blank..");
}

// One chosen field.
class TKavKopieringsoppsett_Felt
{
public:
    // Both asserted.
    TKavKopieringsoppsett_Felt(TKavKopieringsoppsett_Tabell *Tabell, TKavMetaData_Field *Field);
    virtual ~TKavKopieringsoppsett_Felt() = default;

    TKavMetaData_Field *Field() const { return m_field; }
    TKavKopieringsoppsett_Tabell *Tabell() const { return m_tabell; }
    virtual void WriteXML(IkavWriterWithIndentHandling &Writer) const;

private:
    TKavMetaData_Field *m_field;
    TKavKopieringsoppsett_Tabell *m_tabell;
};

class TKavKopieringsoppsett_Felter
{
public:
    int Count() const { return int(m_items.size()); }
    TKavKopieringsoppsett_Felt *Get(int Index) const;
    // Appends an entry (both asserted).
    TKavKopieringsoppsett_Felt *Add(TKavKopieringsoppsett_Tabell *Tabell,
                                    TKavMetaData_Field *Field);
    // The entry of exactly that field; null when absent.
    TKavKopieringsoppsett_Felt *Find(const TKavMetaData_Field *Field) const;
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TKavKopieringsoppsett_Felt>> m_items;
};

// One table with its chosen (or, in a type, candidate) fields.
class TKavKopieringsoppsett_Tabell
{
public:
    // Table asserted.
    explicit TKavKopieringsoppsett_Tabell(TKavMetaData_Table *Table);
    virtual ~TKavKopieringsoppsett_Tabell() = default;

    TKavMetaData_Table *Table() const { return m_table; }
    const QString &GetNameWithoutSchema() const { return m_nameWithoutSchema; }
    TKavKopieringsoppsett_Felter &Felter() { return m_felter; }
    const TKavKopieringsoppsett_Felter &Felter() const { return m_felter; }
    // Adds, in the table's field order, every field to be included in copying.
    void AddCopyFields();
    virtual void WriteXML(IkavWriterWithIndentHandling &Writer) const;

private:
    TKavMetaData_Table *m_table;
    QString m_nameWithoutSchema;
    TKavKopieringsoppsett_Felter m_felter;
};

class TKavKopieringsoppsett_Tabeller
{
public:
    // MetaData (not owned) may be null when no entry is added by id.
    explicit TKavKopieringsoppsett_Tabeller(IKAVMetaData *MetaData) : m_metaData(MetaData) {}

    int Count() const { return int(m_items.size()); }
    TKavKopieringsoppsett_Tabell *Get(int Index) const;
    // Appends an entry for the table (asserted).
    TKavKopieringsoppsett_Tabell *Add(TKavMetaData_Table *Table);
    // The model's table of that id; an unknown id raises "Klarte ikke finne tabell_id med ID= ...".
    TKavKopieringsoppsett_Tabell *AddByID(int TableID);
    // The first entry whose name without schema equals Name without regard to case.
    TKavKopieringsoppsett_Tabell *FindByName(const QString &Name) const;
    // The first entry of exactly that table.
    TKavKopieringsoppsett_Tabell *FindByTable(const TKavMetaData_Table *Table) const;
    void Clear() { m_items.clear(); }

private:
    IKAVMetaData *m_metaData;
    std::vector<std::unique_ptr<TKavKopieringsoppsett_Tabell>> m_items;
};

// One set-up: its row and the tables and fields it chooses.
class TKavKopieringsoppsett
{
public:
    // Both asserted; the model is not owned.
    TKavKopieringsoppsett(IKAVMetaData *MetaData, IKavDBServicesPtr DBServices);

    IKAVMetaData *MetaData() const { return m_metaData; }
    const IKavDBServicesPtr &DBServices() const { return m_dbServices; }
    TKavKopieringsoppsett_Tabeller &Tabeller() { return *m_tabeller; }
    const TKavKopieringsoppsett_Tabeller &Tabeller() const { return *m_tabeller; }
    int SetupID() const { return m_setupID; }
    void SetSetupID(int ID) { m_setupID = ID; }
    const QString &Name() const { return m_name; }
    void SetName(const QString &Name) { m_name = Name; }
    const QString &Description() const { return m_description; }
    void SetDescription(const QString &Text) { m_description = Text; }

    // Empties the table list.
    void Clear();
    // Id, name, description and the tables and fields of Other (of the same model).
    void Assign(const TKavKopieringsoppsett &Other);

    // Reads the row of that id (bound); none raises "Fant ikke oppsett med kopi_oppsett_id= ...".
    void LoadFromDatabase(int SetupID);
    // Reads the current row (KOPI_OPPSETT_ID, the XML, NAVN, BESKRIVELSE); an
    // empty dataset raises "Ingen gjeldende post i oppsettdatasett.".
    void LesFraDataset(const DbQuery &DataSet);
    void LesFraDataset(const DataSet &DataSet);
    // Blank XML empties the set-up. Malformed XML and elements naming no table
    // raise; a field the model does not know is reported and left out.
    void LesFraXML(const QString &XML);
    void WriteXML(IkavWriterWithIndentHandling &Writer) const;
    // The XML as stored (three blanks per level, CR LF after every line).
    QString GetXML() const;

private:
    void readRow(bool Empty, const std::function<QVariant(const QString &)> &Value);
    void readTable(const QDomElement &Element);

    IKAVMetaData *m_metaData;
    std::unique_ptr<TKavKopieringsoppsett_Tabeller> m_tabeller;
    IKavDBServicesPtr m_dbServices;
    int m_setupID = 0;
    QString m_name;
    QString m_description;
};

// A copy set-up type: every table of the type with every field to be
// included in copying (the candidates).
class TKavKopieringsoppsettType
{
public:
    // The model (asserted, not owned) gives the tables and the connection.
    explicit TKavKopieringsoppsettType(IKAVMetaData *MetaData);

    TKavKopieringsoppsett_Tabeller &Tabeller() { return *m_tabeller; }
    const TKavKopieringsoppsett_Tabeller &Tabeller() const { return *m_tabeller; }
    int TypeID() const { return m_typeID; }
    // 0 when DEFAULT_OPPSETT_ID is null.
    int DefaultSetupID() const { return m_defaultSetupID; }
    const QString &Name() const { return m_name; }
    const QString &Description() const { return m_description; }
    bool ShowFlattened() const { return m_showFlattened; }

    void ResetTables();
    // Reads the type's tables and row through the model's connection.
    void LoadFromDatabase(int TypeID);

private:
    IKAVMetaData *m_metaData;
    std::unique_ptr<TKavKopieringsoppsett_Tabeller> m_tabeller;
    int m_typeID = 0;
    int m_defaultSetupID = 0;
    QString m_name;
    QString m_description;
    bool m_showFlattened = false;
};

// Set-ups the editor handed over without saving ("Bruk oppsett"): for as long
// as the program runs, the chooser uses such a set-up instead of the stored row
// of the same id and database, until the set-up is saved.
void KavKopieringsoppsett_RememberUnsaved(const TKavKopieringsoppsett &Setup);
void KavKopieringsoppsett_ForgetUnsaved(const IKavDBServicesPtr &DBServices, int SetupID);
bool KavKopieringsoppsett_HasUnsaved(const IKavDBServicesPtr &DBServices, int SetupID);
// Loads the set-up of that id into Setup: the unsaved one when there is one,
// else the stored row.
void KavKopieringsoppsett_Load(TKavKopieringsoppsett &Setup, int SetupID);

// ---------------------------------------------------------------------------
// Copying rows as a set-up says

// One registered dataset.
class TKavKopieringsoppsett_RowDuplicators_Item
{
public:
    // DataSet asserted.
    TKavKopieringsoppsett_RowDuplicators_Item(const QString &TableName, DataSet *DataSet,
                                              bool ReadAllRows, bool EditCurrentRecord);

    const QString &TableName() const { return m_tableName; }
    DataSet *GetDataSet() const { return m_dataSet; }
    bool ReadAllRows() const { return m_readAllRows; }
    bool EditCurrentRecord() const { return m_editCurrentRecord; }
    const IKavRowDuplicatorPtr &RowDuplicator() const { return m_rowDuplicator; }
    void SetRowDuplicator(IKavRowDuplicatorPtr Duplicator)
    {
        m_rowDuplicator = std::move(Duplicator);
    }
    bool Active() const { return m_active; }
    void SetActive(bool Value) { m_active = Value; }

    void ReadFromDataset();
    void WriteToDataset();

private:
    QString m_tableName;
    QPointer<DataSet> m_dataSet;
    bool m_readAllRows;
    IKavRowDuplicatorPtr m_rowDuplicator;
    bool m_active = false;
    bool m_editCurrentRecord;
};

class TKavKopieringsoppsett_RowDuplicators
{
public:
    // Loads the type; the model is not owned.
    TKavKopieringsoppsett_RowDuplicators(int TypeID, IKAVMetaData *MetaData,
                                         IKavDBServicesPtr DBServices);

    // Answers the item's index.
    int AddItem(const QString &TableName, bool ReadAllRows, DataSet *DataSet,
                bool EditCurrentRecord);
    // Copies from every active item, first loading the set-up when it is not the current one.
    void ReadFromDatasets(int SetupID);
    // Writes the rows of the last copy into every active item's dataset.
    void WriteToDatasets();
    // Loads the set-up and gives every item a new duplicator with its fields.
    void RefreshRowDuplicators(int SetupID);
    // The next copy loads the set-up again.
    void ForgetSetup() { m_currentSetupID = 0; }

    int CurrentSetupID() const { return m_currentSetupID; }
    int ItemCount() const { return int(m_items.size()); }
    TKavKopieringsoppsett_RowDuplicators_Item *Item(int Index) const;
    const TKavKopieringsoppsettType &Type() const { return *m_type; }
    const TKavKopieringsoppsett &Setup() const { return *m_setup; }
    // How many times a set-up was loaded (each RefreshRowDuplicators).
    int LoadCount() const { return m_loadCount; }

private:
    int m_currentSetupID = 0;
    std::vector<std::unique_ptr<TKavKopieringsoppsett_RowDuplicators_Item>> m_items;
    std::unique_ptr<TKavKopieringsoppsettType> m_type;
    std::unique_ptr<TKavKopieringsoppsett> m_setup;
    int m_loadCount = 0;
};

} // namespace kav
