#pragma once

// The metadata model: the meta tables of one application id in memory (tables,
// fields, primary keys, foreign keys, categories, picture attributes of image
// fields) and its loading from the database.
//
// The meta controller makes a model with TKAVMetaData::Create and builds it
// once with BuildFromDatabaseConnection. Everything else receives it as
// IKAVMetaData and then works with the model objects (TKavMetaData_Table,
// TKavMetaData_Field, TKavMetaData_ForeignKey, TKavMetaData_TableCategory):
// plain objects owned by the model and alive until the model goes. Nothing is
// removed from a loaded model.
//
// After the build a table holds only the ids and names of its fields; the
// rest of the field rows is read per table on the first use of any accessor
// of such a value (lazy field load).

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/DBServices/L1DBBasis.h"
#include "Platform/PgTypes.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kav {

class DataSet;
class DbQuery;

class TKAVMetaData;
class TKavMetaData_Table;
class TKavMetaData_Field;
class TKavMetaData_ForeignKey;
class TKavMetaData_TableCategory;

// Services the model owns; each is loaded while the model loads.
class IKavOperationSystem;       // KAV_MetaData_Operations.h
class IKavTreeViewSystem;        // KAV_Treeview.h
class IKavReports;               // KAV_Reports.h
class IKavGraphicSymbolProvider; // KAV_GraphicSymbols.h

// An absent sort number of a meta table (and display order of a layout field):
// after every numbered item.
inline constexpr int KavNoSortNumber = 1000000000;

// Texts with a table per item, as GetTableList fills them.
using TKavTableList = QList<QPair<QString, TKavMetaData_Table *>>;

// ---------------------------------------------------------------------------
// Field pairs and key lists (shared, counted).

class IKavMetaData_FieldPair
{
public:
    virtual ~IKavMetaData_FieldPair() = default;
    virtual TKavMetaData_Field *GetFromField() const = 0;
    virtual TKavMetaData_Field *GetToField() const = 0;
};
using IKavMetaData_FieldPairPtr = std::shared_ptr<IKavMetaData_FieldPair>;

class IKavMetaData_FieldPairs
{
public:
    virtual ~IKavMetaData_FieldPairs() = default;
    virtual int GetCount() const = 0;
    virtual IKavMetaData_FieldPairPtr GetPair(int Index) const = 0;
    // Pair asserted; answers its index.
    virtual int Add(const IKavMetaData_FieldPairPtr &Pair) = 0;
    virtual int AddNew(TKavMetaData_Field *FromField, TKavMetaData_Field *ToField,
                       IKavMetaData_FieldPairPtr *Pair = nullptr) = 0;
};
using IKavMetaData_FieldPairsPtr = std::shared_ptr<IKavMetaData_FieldPairs>;

// A list of keys that does not own them.
class IKavMetaData_ForeignKeys
{
public:
    virtual ~IKavMetaData_ForeignKeys() = default;
    virtual int GetCount() const = 0;
    virtual TKavMetaData_ForeignKey *GetForeignKey(int Index) const = 0;
    // Key asserted; answers its index.
    virtual int Add(TKavMetaData_ForeignKey *Key) = 0;
};
using IKavMetaData_ForeignKeysPtr = std::shared_ptr<IKavMetaData_ForeignKeys>;

class TKavMetaData_FieldPair : public IKavMetaData_FieldPair
{
public:
    TKavMetaData_FieldPair(TKavMetaData_Field *FromField, TKavMetaData_Field *ToField)
        : m_fromField(FromField), m_toField(ToField)
    {}
    TKavMetaData_Field *GetFromField() const override { return m_fromField; }
    TKavMetaData_Field *GetToField() const override { return m_toField; }

private:
    TKavMetaData_Field *m_fromField;
    TKavMetaData_Field *m_toField;
};

class TKavMetaData_FieldPairs : public IKavMetaData_FieldPairs
{
public:
    int GetCount() const override { return int(m_items.size()); }
    IKavMetaData_FieldPairPtr GetPair(int Index) const override;
    int Add(const IKavMetaData_FieldPairPtr &Pair) override;
    int AddNew(TKavMetaData_Field *FromField, TKavMetaData_Field *ToField,
               IKavMetaData_FieldPairPtr *Pair = nullptr) override;

private:
    QList<IKavMetaData_FieldPairPtr> m_items;
};

class TKavMetaData_ForeignKeys : public IKavMetaData_ForeignKeys
{
public:
    int GetCount() const override { return int(m_items.size()); }
    TKavMetaData_ForeignKey *GetForeignKey(int Index) const override;
    int Add(TKavMetaData_ForeignKey *Key) override;
    void Reserve(int Count) { m_items.reserve(Count); }

private:
    QList<TKavMetaData_ForeignKey *> m_items;
};

// ---------------------------------------------------------------------------
// The model's interface.

class IKAVMetaData
{
public:
    virtual ~IKAVMetaData() = default;

    virtual std::shared_ptr<IKavReports> GetReports() const = 0;
    virtual std::shared_ptr<IKavGraphicSymbolProvider> GetGraphicSymbolProvider() const = 0;
    // The application id of the build; 0 before.
    virtual int GetApplicationID() const = 0;
    // A new table of this model with that name, placed in name order.
    virtual TKavMetaData_Table *AddTable(const QString &Name) = 0;
    // Loads the model (once, on a new model).
    virtual void BuildFromDatabaseConnection(const IKAVDatabaseConnectionPtr &Connection,
                                             int ApplicationID) = 0;

    // Lookups. Find... answers null when nothing matches; the others raise an
    // internal error naming what was missing.
    virtual TKavMetaData_Table *FindTableByID(int TableID) const = 0;
    virtual TKavMetaData_Table *TableByName(const QString &Name,
                                            const QString &Schema = QString()) const = 0;
    // The one table matching; two matches raise "Tabellnavnet [...] er ikke unikt.".
    virtual TKavMetaData_Table *FindTableByName(const QString &Name,
                                                const QString &Schema = QString()) const = 0;
    // The first match in name order, without the uniqueness check.
    virtual TKavMetaData_Table *FindFirstTableByName(const QString &Name,
                                                     const QString &Schema = QString()) const = 0;
    virtual int GetTableCount() const = 0;
    // Tables and keys count in name order.
    virtual TKavMetaData_Table *GetTable(int Index) const = 0;
    virtual TKavMetaData_ForeignKey *GetForeignKey(int Index) const = 0;
    virtual int GetForeignKeyCount() const = 0;
    virtual TKavMetaData_Table *FindTableByFieldID(int FieldID) const = 0;
    // The single-column key that leaves the field's table through this field.
    virtual TKavMetaData_ForeignKey *
    FindForeignKeyOfField(const TKavMetaData_Field *Field) const = 0;
    virtual TKavMetaData_TableCategory *FindCategoryByID(int CategoryID) const = 0;
    virtual TKavMetaData_TableCategory *CategoryByID(int CategoryID,
                                                     const QString &Caller) const = 0;
    // Appends every table (NAVN, table) in name order; answers the number of tables.
    virtual int GetTableList(TKavTableList *Strings) const = 0;
    // Appends every key to the table (in key order; with OnlyInverse only keys
    // that may be followed backwards); answers how many were added.
    virtual int GetForeignKeysToTable(int TableID, QList<TKavMetaData_ForeignKey *> *List,
                                      bool OnlyInverse) const = 0;
    // The one key from the first table to the second.
    virtual TKavMetaData_ForeignKey *
    MustFindSingleForeignKeyRelatingTables(int FromTableID, int ToTableID,
                                           const QString &Caller) const = 0;
    virtual TKavMetaData_Field *FindFieldByID(int FieldID) const = 0;
    virtual TKavMetaData_Field *FieldByID(int FieldID, const QString &Caller) const = 0;
    // The connection of the build; null before.
    virtual IKAVDatabaseConnectionPtr GetDatabaseConnection() const = 0;
    // The connection as database services (a connection is asserted).
    virtual IKavDBServicesPtr GetDBServices() const = 0;
    virtual TKavMetaData_TableCategory *GetRootCategory() const = 0;
    // Categories in load order, the root not counted.
    virtual int GetCategoryCount() const = 0;
    virtual TKavMetaData_TableCategory *GetCategory(int Index) const = 0;
    virtual std::shared_ptr<IKavOperationSystem> GetOperationSystem() const = 0;
    virtual std::shared_ptr<IKavTreeViewSystem> GetTreeViewSystem() const = 0;
};

using IKAVMetaDataPtr = std::shared_ptr<IKAVMetaData>;

// ---------------------------------------------------------------------------
// Model objects.

// The primary key of a table: loading puts at most one column name in it;
// wherever the system needs the key of a row it requires exactly one.
class TKavMetaData_Key
{
public:
    QStringList FieldNames;

    int GetFieldCount() const { return int(FieldNames.size()); }
    QString GetFieldName(int Index) const { return FieldNames.value(Index); }
    // The key of one field (PRIMAER_NOKKEL_FELT of a MA_SKJEMA__TABELL row);
    // none for an empty name.
    void SetFieldName(const QString &Name);
};

// Picture attributes of an image field.
class TKavMetaData_ImageInfoForField
{
public:
    QString Format; // the name of a graphic format
    int MaxWidth = 0;
    int MaxHeight = 0;

    // Format equals FormatName without regard to case.
    bool HasFormat(const QString &FormatName) const;
    // Reads one SKJEMA__BILDE_FELT row.
    void LoadFromDataset(const DbQuery &DataSet);
};

// One field (column) of a meta table. Only FieldID, Name, Table and the
// picture info are set by the build; every other value is read with the
// table's full field rows, which its accessor loads first.
class TKavMetaData_Field
{
public:
    // Character case of editors (and of the string search).
    enum : quint8 { ccNormal = 0, ccUpperCase = 1, ccLowerCase = 2 };
    // Pick lists.
    enum : quint8 { ptNone = 0, ptLookup = 1, ptSimple = 2 };

    TKavMetaData_Field(TKavMetaData_Table *Table, const QString &Name);
    ~TKavMetaData_Field();
    TKavMetaData_Field(const TKavMetaData_Field &) = delete;
    TKavMetaData_Field &operator=(const TKavMetaData_Field &) = delete;

    // Values of the build.
    int FieldID() const { return m_fieldID; }
    void SetFieldID(int ID) { m_fieldID = ID; }
    const QString &Name() const { return m_name; }
    TKavMetaData_Table *Table() const { return m_table; }
    TKavMetaData_ImageInfoForField *ImageInfo() const { return m_imageInfo.get(); }

    // Lazily read values: each loads the table's fields first.
    QString GetDisplayName() const;
    int GetDefaultWidth() const;
    bool HasDefaultWidth() const { return GetDefaultWidth() > 0; }
    bool GetIgnore() const;
    QString GetDataType() const;
    int GetDataLength() const;
    FieldType GetFieldType() const;
    bool GetIsContextField() const;
    bool GetIncludeInCopying() const;
    bool GetIsMandatory() const;
    quint8 GetCharCase() const;
    quint8 GetDefaultSearchType() const;
    quint8 GetPopupType() const;
    QString GetPopupQuery() const;
    QString GetShortDescription() const;
    int GetSortNumber() const;

    // A string-like column (loads).
    bool IsTextField() const;
    // "(K)" for a context field, else "(%)" for a text field, else empty.
    QString GetMarker() const;
    // The display name, then a blank and the marker when there is one.
    QString GetDisplayNameWithMarker() const;

    // The table's full field rows are read (or being read).
    bool IsLoaded() const;
    void EnsureLoaded() const;
    void LoadTableFields() const;

    // Frees the current picture info and makes an empty one.
    TKavMetaData_ImageInfoForField *CreateImageInfo();
    // Reads one full SKJEMA__FELT row.
    void LoadFromDataset(const DbQuery &DataSet);

    // Setters of the lazily read values, for models built in memory (mark the
    // table's fields loaded with SetFieldsLoaded, or they are read from the database).
    void SetDisplayName(const QString &V) { m_displayName = V; }
    void SetDefaultWidth(int V) { m_defaultWidth = V; }
    void SetIgnore(bool V) { m_ignore = V; }
    void SetDataType(const QString &V);
    void SetDataLength(int V) { m_dataLength = V; }
    void SetIsContextField(bool V) { m_isContextField = V; }
    void SetIncludeInCopying(bool V) { m_includeInCopying = V; }
    void SetIsMandatory(bool V) { m_isMandatory = V; }
    void SetCharCase(quint8 V);
    void SetDefaultSearchType(quint8 V);
    void SetPopupType(quint8 V);
    void SetPopupQuery(const QString &V) { m_popupQuery = V; }
    void SetShortDescription(const QString &V) { m_shortDescription = V; }
    void SetSortNumber(int V) { m_sortNumber = V; }

private:
    int m_fieldID = 0;
    QString m_name;
    QString m_displayName;
    int m_defaultWidth = 0;
    TKavMetaData_Table *m_table;
    bool m_ignore = false;
    QString m_dataType;
    int m_dataLength = 0;
    FieldType m_fieldType = FieldType::Unknown;
    bool m_isContextField = false;
    std::unique_ptr<TKavMetaData_ImageInfoForField> m_imageInfo;
    bool m_includeInCopying = false;
    bool m_isMandatory = false;
    quint8 m_charCase = ccNormal;
    quint8 m_defaultSearchType = 0;
    quint8 m_popupType = ptNone;
    QString m_popupQuery;
    QString m_shortDescription;
    int m_sortNumber = 0;
};

// For each related table, the keys between a table and it (either direction).
class TKavMetaData_ForeignKeysToRelatedTables
{
public:
    // Both asserted.
    void Add(TKavMetaData_Table *RelatedTable, const IKavMetaData_ForeignKeysPtr &ForeignKeys);
    // Null when there are none.
    IKavMetaData_ForeignKeysPtr Find(const TKavMetaData_Table *RelatedTable) const;
    int GetCount() const { return int(m_lists.size()); }
    void Reserve(int Count) { m_lists.reserve(Count); }

private:
    QHash<const TKavMetaData_Table *, IKavMetaData_ForeignKeysPtr> m_lists;
};

// One meta table.
class TKavMetaData_Table
{
public:
    // TableType
    enum : quint8 { ttObjectTable = 0, ttReferenceTable = 1 };

    // MetaData may be null (a table outside a model).
    TKavMetaData_Table(TKAVMetaData *MetaData, const QString &Name);
    virtual ~TKavMetaData_Table();
    TKavMetaData_Table(const TKavMetaData_Table &) = delete;
    TKavMetaData_Table &operator=(const TKavMetaData_Table &) = delete;

    // Reads one MA_SKJEMA__TABELL row (Name was set when the table was made).
    virtual void LoadFromDataset(const DbQuery &DataSet);
    // The positions of the columns read, found once for a result of many rows.
    struct Columns;
    void LoadFromDataset(const DbQuery &DataSet, const Columns &Columns);

    // --- values ---------------------------------------------------------
    int TableID() const { return m_tableID; }
    void SetTableID(int ID);
    // NAVN as stored; it may carry a schema prefix.
    const QString &Name() const { return m_name; }
    const QString &DisplayName() const { return m_displayName; }
    void SetDisplayName(const QString &V) { m_displayName = V; }
    // 0 object table, 1 reference table.
    quint8 TableType() const { return m_tableType; }
    void SetTableType(quint8 V) { m_tableType = V; }
    int DefaultFieldLayoutID() const { return m_defaultFieldLayoutID; }
    int DefaultSearchSetupID() const { return m_defaultSearchSetupID; }
    bool Normalised() const { return m_normalised; }
    void SetNormalised(bool V) { m_normalised = V; }
    const QString &ViewerTabTitle() const { return m_viewerTabTitle; }
    void SetViewerTabTitle(const QString &V) { m_viewerTabTitle = V; }
    const QString &Schema() const { return m_schema; }
    void SetSchema(const QString &V) { m_schema = V; }
    int CategoryID() const { return m_categoryID; }
    void SetCategoryID(int V) { m_categoryID = V; }
    // Index of the table's icon in the table image lists (7: the generic icon).
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int V) { m_imageIndex = V; }
    const QString &ListQuery() const { return m_listQuery; }
    void SetListQuery(const QString &V) { m_listQuery = V; }
    const QString &Sequence() const { return m_sequence; }
    void SetSequence(const QString &V) { m_sequence = V; }
    int SortNumber() const { return m_sortNumber; }
    void SetSortNumber(int V) { m_sortNumber = V; }
    const QString &ShortDescription() const { return m_shortDescription; }
    void SetShortDescription(const QString &V) { m_shortDescription = V; }
    const QString &PrimarySearchFieldName() const { return m_primarySearchFieldName; }
    void SetPrimarySearchFieldName(const QString &V) { m_primarySearchFieldName = V; }
    TKavMetaData_Key &Key() { return m_key; }
    const TKavMetaData_Key &Key() const { return m_key; }
    bool FieldsLoaded() const { return m_fieldsLoaded; }
    // For models built in memory: their fields need no reading.
    void SetFieldsLoaded(bool V) { m_fieldsLoaded = V; }

    // --- fields ---------------------------------------------------------
    // A new field of this table, appended to the fields.
    TKavMetaData_Field *AddField(const QString &Name);
    TKavMetaData_Field *GetField(int Index) const;
    int GetFieldCount() const { return int(m_fields.size()); }
    TKavMetaData_Field *FindFieldByID(int FieldID) const;
    // The first field whose name equals Name without regard to case.
    TKavMetaData_Field *FindFieldByName(const QString &Name) const;
    TKavMetaData_Field *MustFindFieldByName(const QString &Name) const;
    TKavMetaData_Field *FindPrimarySearchField() const;

    // --- primary key ------------------------------------------------------
    bool HasPrimaryKey() const { return m_key.GetFieldCount() > 0; }
    // The field of a one-column key; null otherwise or when there is no such field.
    TKavMetaData_Field *FindPrimaryKeyField() const;
    TKavMetaData_Field *MustFindPrimaryKeyField(const QString &Caller) const;
    QString PrimaryKeyFieldName() const;

    // --- names ----------------------------------------------------------
    bool MatchesName(const QString &Name, const QString &Schema) const;
    QString GetNameWithoutSchema() const;
    // Schema + "." + name; raises "Mangler skjema-prefiks på tabellen: ..." without a schema.
    QString GetSchemaQualifiedName() const;
    // The name used in SQL and messages.
    QString GetSQLName() const;
    // "ObjectType:" + SQL name: the graphic symbol of the table.
    QString GetObjectTypeKey() const;

    // --- model and keys ---------------------------------------------------
    IKAVMetaData *GetMetaData() const;
    IKavDBServicesPtr GetDBServices() const;
    // Every key with this table at either end, in the model's key order (a key
    // from the table to itself is listed twice).
    const IKavMetaData_ForeignKeysPtr &ForeignKeys() const { return m_foreignKeys; }
    TKavMetaData_ForeignKeysToRelatedTables &ForeignKeysToRelatedTables()
    {
        return m_foreignKeysToRelatedTables;
    }
    // The keys between this table and RelatedTable, either direction; null when none.
    IKavMetaData_ForeignKeysPtr
    GetForeignKeysToRelatedTable(const TKavMetaData_Table *RelatedTable) const;

    // --- database ---------------------------------------------------------
    // Appends (NAVN, SOEKE_OPPSETT_ID) of the table's search set-ups; answers the row count.
    int GetSearchSetups(KavStringsWithObjects *Strings) const;
    // Stores the default layout / search set-up of the table (committed on a
    // session of its own); nothing when unchanged.
    void SetDefaultFieldLayoutID(int LayoutID);
    void SetDefaultSearchSetupID(int SetupID);
    // The person universe of the table's photos; -1 when it has none. Asked once.
    int GetPersonUniverseID();

    // --- lazy field load --------------------------------------------------
    void LoadFieldMetaData();
    void ReadFieldsFromDataset(DbQuery &DataSet);

private:
    friend class TKAVMetaData;
    friend class TKavMetaData_Field;
    void setDefaultID(const QString &Column, int &Cached, int Value);

    class FieldBlock;
    // Room for Count more fields, made by addReservedField in one block.
    void reserveFields(int Count);
    TKavMetaData_Field *addReservedField(const QString &Name);

    TKAVMetaData *m_metaData;
    std::vector<TKavMetaData_Field *> m_fields; // in order
    // The fields are owned here: those the load made together, and those
    // added one by one.
    std::vector<std::unique_ptr<FieldBlock>> m_fieldBlocks;
    std::vector<std::unique_ptr<TKavMetaData_Field>> m_ownedFields;
    TKavMetaData_ForeignKeysToRelatedTables m_foreignKeysToRelatedTables;
    IKavMetaData_ForeignKeysPtr m_foreignKeys;
    bool m_fieldsLoaded = false;
    bool m_fieldsLoading = false;
    int m_tableID = 0;
    QString m_name;
    QString m_displayName;
    quint8 m_tableType = ttObjectTable;
    int m_defaultFieldLayoutID = 0;
    int m_defaultSearchSetupID = 0;
    bool m_normalised = false;
    QString m_viewerTabTitle;
    QString m_schema;
    int m_categoryID = 0;
    int m_imageIndex = 7;
    QString m_listQuery;
    QString m_sequence;
    int m_sortNumber = KavNoSortNumber;
    int m_personUniverseID = -2;
    QString m_shortDescription;
    QString m_primarySearchFieldName;
    TKavMetaData_Key m_key;
};

// One foreign key between two meta tables.
class TKavMetaData_ForeignKey
{
public:
    explicit TKavMetaData_ForeignKey(IKAVMetaData *MetaData, const QString &Name = QString());
    virtual ~TKavMetaData_ForeignKey();
    TKavMetaData_ForeignKey(const TKavMetaData_ForeignKey &) = delete;
    TKavMetaData_ForeignKey &operator=(const TKavMetaData_ForeignKey &) = delete;

    virtual QString GetDescription() const;

    IKAVMetaData *GetMetaData() const { return m_metaData; }
    int ForeignKeyID() const { return m_foreignKeyID; }
    void SetForeignKeyID(int V) { m_foreignKeyID = V; }
    const QString &Name() const { return m_name; }
    void SetName(const QString &V) { m_name = V; }
    // The table that holds the referencing columns / the referenced table.
    TKavMetaData_Table *FromTable() const { return m_fromTable; }
    void SetFromTable(TKavMetaData_Table *V) { m_fromTable = V; }
    TKavMetaData_Table *ToTable() const { return m_toTable; }
    void SetToTable(TKavMetaData_Table *V) { m_toTable = V; }
    const IKavMetaData_FieldPairsPtr &FieldPairs() const { return m_fieldPairs; }
    const QString &DisplayName() const { return m_displayName; }
    void SetDisplayName(const QString &V) { m_displayName = V; }
    // The key may also be followed backwards, from the to-table.
    bool UseInverse() const { return m_useInverse; }
    void SetUseInverse(bool V) { m_useInverse = V; }
    bool IsForwardOnly() const { return !m_useInverse; }

    IKavMetaData_FieldPairPtr AddFieldPair(TKavMetaData_Field *FromField,
                                           TKavMetaData_Field *ToField);
    int GetFieldPairCount() const { return m_fieldPairs->GetCount(); }

    // Reads one SKJEMA__FREMMED_NOKKEL row; a key that names a missing table
    // or column, or has a broken FELT_PAR, raises.
    void LoadFromDataset(const DbQuery &DataSet);
    // The positions of the columns read, found once for a result of many rows.
    struct Columns;
    void LoadFromDataset(const DbQuery &DataSet, const Columns &Columns);

private:
    IKAVMetaData *m_metaData;
    int m_foreignKeyID = 0;
    QString m_name;
    TKavMetaData_Table *m_fromTable = nullptr;
    TKavMetaData_Table *m_toTable = nullptr;
    IKavMetaData_FieldPairsPtr m_fieldPairs;
    QString m_displayName;
    bool m_useInverse = false;
};

// A category under which tables are offered.
class TKavMetaData_TableCategory
{
public:
    int CategoryID = 0;
    QString Name;
    TKavMetaData_TableCategory *ParentCategory = nullptr;
    int ParentCategoryID = 0;
    QList<TKavMetaData_TableCategory *> SubCategories;
    QList<TKavMetaData_Table *> Tables;

    TKavMetaData_TableCategory *GetSubCategory(int Index) const
    {
        return SubCategories.value(Index);
    }
    int GetSubCategoryCount() const { return int(SubCategories.size()); }
    TKavMetaData_Table *GetTable(int Index) const { return Tables.value(Index); }
    int GetTableCount() const { return int(Tables.size()); }
    // The category or a sub-category at any depth has a table.
    bool ContainsTables() const;
    // Reads one MA_SKJEMA__TABELL_KATEGORI row.
    void LoadFromDataset(const DbQuery &DataSet);
};

// One step of a table path expression (made and owned by the query system's
// path expressions).
class TKAVPathExpressionAtom
{
public:
    enum : quint8 { akField = 0, akTable = 1 };

    explicit TKAVPathExpressionAtom(const QString &Text) : m_text(Text) {}

    const QString &Text() const { return m_text; }
    quint8 Kind() const { return m_kind; }
    TKavMetaData_Field *Field() const { return m_field; }
    TKavMetaData_ForeignKey *ForeignKey() const { return m_foreignKey; }
    void SetForeignKey(TKavMetaData_ForeignKey *Key) { m_foreignKey = Key; }

    // A field step of that field of that table (both asserted).
    void SetField(TKavMetaData_Field *Field, TKavMetaData_Table *Table);
    // A table step (asserted).
    void SetTable(TKavMetaData_Table *Table);
    TKavMetaData_Table *GetTable() const;

private:
    QString m_text;
    quint8 m_kind = akField;
    TKavMetaData_Table *m_table = nullptr;
    TKavMetaData_Field *m_field = nullptr;
    TKavMetaData_ForeignKey *m_foreignKey = nullptr;
};

// ---------------------------------------------------------------------------
// The model.

// How the model makes the services it owns; the meta controller gives the
// real ones (tests give fakes). An empty member gives a stand-in without
// that service, which says so: a warning in the trace when the model loads,
// an internal error when its operations, reports or node types are asked for.
struct KavMetaDataServiceFactories
{
    std::function<std::shared_ptr<IKavOperationSystem>()> operationSystem;
    std::function<std::shared_ptr<IKavTreeViewSystem>(TKAVMetaData &)> treeViewSystem;
    std::function<std::shared_ptr<IKavReports>()> reports;
};

// Told of each problem the load steps past (a foreign key left out, a picture
// field or image row skipped). Several of one step come as one text.
using KavMetaDataNoticeHandler = std::function<void(const QString &Notice)>;

class TKAVMetaData : public IKAVMetaData, public std::enable_shared_from_this<TKAVMetaData>
{
public:
    // A new model; it becomes the current model (KavCurrentMetaData).
    static std::shared_ptr<TKAVMetaData> Create(const KavMetaDataServiceFactories &Factories = {});
    // The reads a load for the application sends the server together, ahead
    // of handling their rows. Sent ahead sooner by one who waits for
    // something else first (PgSession::prefetch), they are the load's.
    static QList<SqlStatement> LoadReads(int ApplicationID);
    ~TKAVMetaData() override;
    TKAVMetaData(const TKAVMetaData &) = delete;
    TKAVMetaData &operator=(const TKAVMetaData &) = delete;

    // IKAVMetaData
    std::shared_ptr<IKavReports> GetReports() const override { return m_reports; }
    std::shared_ptr<IKavGraphicSymbolProvider> GetGraphicSymbolProvider() const override
    {
        return m_graphicSymbolProvider;
    }
    int GetApplicationID() const override { return m_applicationID; }
    TKavMetaData_Table *AddTable(const QString &Name) override;
    void BuildFromDatabaseConnection(const IKAVDatabaseConnectionPtr &Connection,
                                     int ApplicationID) override;
    TKavMetaData_Table *FindTableByID(int TableID) const override;
    TKavMetaData_Table *TableByName(const QString &Name,
                                    const QString &Schema = QString()) const override;
    TKavMetaData_Table *FindTableByName(const QString &Name,
                                        const QString &Schema = QString()) const override;
    TKavMetaData_Table *FindFirstTableByName(const QString &Name,
                                             const QString &Schema = QString()) const override;
    int GetTableCount() const override { return int(m_tables.size()); }
    TKavMetaData_Table *GetTable(int Index) const override;
    TKavMetaData_ForeignKey *GetForeignKey(int Index) const override;
    int GetForeignKeyCount() const override { return int(m_foreignKeys.size()); }
    TKavMetaData_Table *FindTableByFieldID(int FieldID) const override;
    TKavMetaData_ForeignKey *FindForeignKeyOfField(const TKavMetaData_Field *Field) const override;
    TKavMetaData_TableCategory *FindCategoryByID(int CategoryID) const override;
    TKavMetaData_TableCategory *CategoryByID(int CategoryID, const QString &Caller) const override;
    int GetTableList(TKavTableList *Strings) const override;
    int GetForeignKeysToTable(int TableID, QList<TKavMetaData_ForeignKey *> *List,
                              bool OnlyInverse) const override;
    TKavMetaData_ForeignKey *
    MustFindSingleForeignKeyRelatingTables(int FromTableID, int ToTableID,
                                           const QString &Caller) const override;
    TKavMetaData_Field *FindFieldByID(int FieldID) const override;
    TKavMetaData_Field *FieldByID(int FieldID, const QString &Caller) const override;
    IKAVDatabaseConnectionPtr GetDatabaseConnection() const override
    {
        return m_databaseConnection;
    }
    IKavDBServicesPtr GetDBServices() const override;
    TKavMetaData_TableCategory *GetRootCategory() const override { return m_rootCategory.get(); }
    int GetCategoryCount() const override { return int(m_categories.size()); }
    TKavMetaData_TableCategory *GetCategory(int Index) const override;
    std::shared_ptr<IKavOperationSystem> GetOperationSystem() const override
    {
        return m_operationSystem;
    }
    std::shared_ptr<IKavTreeViewSystem> GetTreeViewSystem() const override
    {
        return m_treeViewSystem;
    }

    // Where load notices go; by default each is shown in a message box.
    void SetNoticeHandler(KavMetaDataNoticeHandler Handler)
    {
        m_noticeHandler = std::move(Handler);
    }
    // Passes the problems of one load step on: up to three one by one, more
    // as one text made of Summary and the details.
    void ShowLoadNotices(const QStringList &Notices, const QString &Summary,
                         const QStringList &Details);

    // --- steps of the build -------------------------------------------------
    void ClearTablesAndCategories();
    void CreateTablesFromDataset(DbQuery &DataSet);
    void CreateMinimalFields(int ApplicationID);
    void CreateForeignKeysFromDataset(DbQuery &DataSet);
    // A key of this model, not listed yet.
    std::unique_ptr<TKavMetaData_ForeignKey> CreateForeignKey(const QString &Name);
    // Takes the key over and lists it under its name (asserted).
    TKavMetaData_ForeignKey *AddForeignKey(std::unique_ptr<TKavMetaData_ForeignKey> Key);
    void CreateTableCategoriesFromDataset(DbQuery &DataSet);
    void BuildCategoryHierarchy();
    void ConnectForeignKeysToTables();
    void AddForeignKeyToTable(TKavMetaData_Table *Table, TKavMetaData_Table *RelatedTable,
                              TKavMetaData_ForeignKey *Key);
    void ReadPictureFieldsFromDataset(DbQuery &DataSet);
    void ReadGraphicSymbols();

protected:
    explicit TKAVMetaData(const KavMetaDataServiceFactories &Factories);

private:
    friend class TKavMetaData_Table;
    void tableIdChanged() { m_tableIndexDirty = true; }
    int tableInsertPosition(const QString &Name) const;

    std::vector<std::unique_ptr<TKavMetaData_Table>> m_ownedTables;
    QList<TKavMetaData_Table *> m_tables; // name order
    std::vector<std::unique_ptr<TKavMetaData_ForeignKey>> m_ownedForeignKeys;
    QList<TKavMetaData_ForeignKey *> m_foreignKeys; // name order
    IKAVDatabaseConnectionPtr m_databaseConnection;
    std::vector<std::unique_ptr<TKavMetaData_TableCategory>> m_categories; // load order
    std::unique_ptr<TKavMetaData_TableCategory> m_rootCategory;
    std::shared_ptr<IKavOperationSystem> m_operationSystem;
    std::shared_ptr<IKavTreeViewSystem> m_treeViewSystem;
    std::shared_ptr<IKavGraphicSymbolProvider> m_graphicSymbolProvider;
    int m_applicationID = 0;
    std::shared_ptr<IKavReports> m_reports;
    KavMetaDataNoticeHandler m_noticeHandler;

    mutable QHash<int, TKavMetaData_Table *> m_tableIndex;
    mutable bool m_tableIndexDirty = true;
};

// The most recently made model that is still alive (null when none is). It
// does not keep the model alive: the meta controller owns it.
IKAVMetaDataPtr KavCurrentMetaData();

// ---------------------------------------------------------------------------
// Report templates.

class IKavTableObjectIterator; // KAV_MetaData_ObjectSets.h

// A report designer through which the templates of the saved reports (rows
// of RAPPORTER__RAPPORT) would be edited, opened and run. None comes with
// this program: the reference below stays null, and the report entries of
// the explorer then answer that reports are not available.
class IKavReportTemplateService
{
public:
    virtual ~IKavReportTemplateService() = default;
    // Opens the report's template (by ITEM_ID) in the designer.
    virtual void OpenTemplate(int ReportID) = 0;
    // Runs the report on the objects, to the screen or to a printer.
    virtual void RunTemplate(int ReportID, const std::shared_ptr<IKavTableObjectIterator> &Objects,
                             bool ToScreen) = 0;
};
using IKavReportTemplateServicePtr = std::shared_ptr<IKavReportTemplateService>;

// The process-wide report designer; null unless one was plugged in, and
// nothing in this program plugs one in. Its users test it for null.
IKavReportTemplateServicePtr KavReportTemplateService();
// Plugs a designer in (null takes it out again). Main thread only.
void KavSetReportTemplateService(IKavReportTemplateServicePtr Service);

// ---------------------------------------------------------------------------
// Routines around the model.

// Checks that the user may open the table (server side) and traces the roles
// the session holds. Both asserted.
void EnableRolesForMetaTable(const IKavDBServicesPtr &DBServices, const TKavMetaData_Table *Table);
// Marks the dataset's fields that are fields of the table required as the
// table's fields are mandatory (reads the table's fields when needed).
void ApplyRequiredFlags(DataSet *DataSet, const TKavMetaData_Table *Table);
// Gives the dataset's fields that are fields of the table their display names.
void ApplyDisplayLabels(DataSet *DataSet, const TKavMetaData_Table *Table);

} // namespace kav
