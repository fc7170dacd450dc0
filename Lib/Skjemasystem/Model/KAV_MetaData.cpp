#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

#include "Lib/DBServices/DbQuery.h"
#include "Lib/DBServices/L1dbmisc.h"
#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KavDialogPresenter.h"
#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols.h"
#include "Lib/Skjemasystem/Model/KAV_GraphicSymbols_Imp.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Lib/Skjemasystem/Model/KAV_Reports.h"
#include "Lib/Skjemasystem/Model/KAV_Treeview.h"
#include "Platform/DataSet/DataSet.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Platform/PgSession.h"

#include <QCollator>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kav {

namespace {

// Names of tables and keys sort without regard to case, as the user's locale sorts.
const QCollator &nameCollator()
{
    static const QCollator collator = [] {
        QCollator c{QLocale()};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// Without a language of its own (the C locale) the collator compares the
// texts' code units folded to lower case: plain ASCII is compared so here.
bool collatorIsPlain()
{
    static const bool plain = nameCollator().locale().language() == QLocale::C;
    return plain;
}

int compareNames(const QString &a, const QString &b)
{
    if (collatorIsPlain()) {
        const qsizetype n = std::min(a.size(), b.size());
        const QChar *p = a.constData(), *q = b.constData();
        qsizetype i = 0;
        for (; i < n; ++i) {
            char16_t x = p[i].unicode(), y = q[i].unicode();
            if (x >= 0x80 || y >= 0x80)
                return nameCollator().compare(a, b);
            if (x >= u'A' && x <= u'Z')
                x |= 0x20;
            if (y >= u'A' && y <= u'Z')
                y |= 0x20;
            if (x != y)
                return int(x) - int(y);
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    return nameCollator().compare(a, b);
}

// Without a language (compareNames' plain path), names of plain ASCII order
// as their letters folded to lower case, shorter first among equal starts:
// each name is folded once instead of at every comparison. False, with Items
// untouched, when a name holds anything else.
template<typename T>
bool sortByFoldedAscii(QList<T *> &Items)
{
    std::vector<std::string> folded; // ASCII only: a byte a letter
    folded.reserve(size_t(Items.size()));
    for (const T *item : std::as_const(Items)) {
        const QString &name = item->Name();
        std::string key(size_t(name.size()), '\0');
        for (qsizetype i = 0; i < name.size(); ++i) {
            char16_t c = name.at(i).unicode();
            if (c >= 0x80)
                return false;
            if (c >= u'A' && c <= u'Z')
                c |= 0x20;
            key[size_t(i)] = char(c);
        }
        folded.push_back(std::move(key));
    }
    std::vector<qsizetype> order(folded.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&folded](qsizetype a, qsizetype b) {
        return folded[size_t(a)] < folded[size_t(b)];
    });
    QList<T *> sorted;
    sorted.reserve(Items.size());
    for (const qsizetype i : order)
        sorted.append(Items.at(i));
    Items = std::move(sorted);
    return true;
}

// Puts Items in name order as inserting them one by one after their equals
// would (the order they came in decides among equal names). A loaded model
// sorts thousands of names: a language's collator then makes each name's
// collation key once instead of collating both names of every comparison.
template<typename T>
void sortByName(QList<T *> &Items)
{
    if (collatorIsPlain()) {
        if (sortByFoldedAscii(Items))
            return;
        std::stable_sort(Items.begin(), Items.end(), [](const T *a, const T *b) {
            return compareNames(a->Name(), b->Name()) < 0;
        });
        return;
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(Items.size()));
    for (const T *item : std::as_const(Items))
        keys.push_back(nameCollator().sortKey(item->Name()));
    std::vector<qsizetype> order(size_t(Items.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
    });
    QList<T *> sorted;
    sorted.reserve(Items.size());
    for (const qsizetype i : order)
        sorted.append(Items.at(i));
    Items = std::move(sorted);
}

// Names are looked up by the thousand while a model loads: plain ASCII is
// compared directly, and texts of another length never match (case folding
// keeps the length); anything else goes through Qt's Unicode folding.
bool sameText(QStringView a, QStringView b)
{
    const qsizetype n = a.size();
    if (b.size() != n)
        return false;
    const QChar *p = a.constData(), *q = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = p[i].unicode(), y = q[i].unicode();
        if (x == y)
            continue;
        if (x >= 0x80 || y >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        const char16_t lx = x | 0x20;
        if (lx != (y | 0x20) || lx < u'a' || lx > u'z')
            return false;
    }
    return true;
}

// The first field of the table whose name equals Name without regard to
// case. A scan: a table has tens of fields, and the length check turns most
// away at once; a table's index by folded name would cost more to build
// than the load's look-ups cost.
TKavMetaData_Field *fieldNamed(const TKavMetaData_Table &Table, QStringView Name)
{
    const int n = Table.GetFieldCount();
    for (int i = 0; i < n; ++i) {
        TKavMetaData_Field *f = Table.GetField(i);
        if (sameText(f->Name(), Name))
            return f;
    }
    return nullptr;
}

// ---------------------------------------------------------------- row reading

// A column whose values are texts as the server sends them: read as such,
// they are the same as their decoded values, without a variant between.
bool isTextColumn(const DbQuery &q, int index)
{
    switch (q.FieldTypeOf(index)) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo:
    case FieldType::OraClob: return true;
    default: return false;
    }
}

QString textAt(const DbQuery &q, int index, bool text)
{
    if (text)
        return q.FieldAsString(index);
    const QVariant v = q.Field(index);
    return v.isNull() ? QString() : v.toString();
}

QString textOf(const DbQuery &q, const QString &column)
{
    const int index = q.FieldIndex(column);
    if (index < 0) {
        // Asked by name, so that the error names the missing column.
        const QVariant v = q.Field(column);
        return v.isNull() ? QString() : v.toString();
    }
    return textAt(q, index, isTextColumn(q, index));
}

// A whole number from a value of any numeric or text form.
bool toWholeNumber(const QVariant &v, int &out)
{
    bool ok = false;
    switch (v.typeId()) {
    case QMetaType::Int: out = v.toInt(); return true;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::UInt: {
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return false;
        out = int(n);
        return true;
    }
    default: break;
    }
    const QString text = v.toString().trimmed();
    out = text.toInt(&ok);
    if (ok)
        return true;
    const double d = text.toDouble(&ok);
    if (!ok || std::floor(d) != d || d < std::numeric_limits<int>::min() ||
        d > std::numeric_limits<int>::max())
        return false;
    out = int(d);
    return true;
}

// An integer column; NULL gives Default, anything that is not a whole number
// raises the conversion error.
int intOf(const DbQuery &q, const QString &column, int Default = 0)
{
    const QVariant v = q.Field(column);
    if (v.isNull())
        return Default;
    int n = 0;
    if (!toWholeNumber(v, n))
        throw EKavError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()),
                        column);
    return n;
}

} // namespace

// A column of a result read row by row by the thousand, looked up by name
// once. A column the result lacks is asked for by name when it is read, which
// raises the error naming it, as reading it by name on every row did. The
// Columns of the tables and keys, declared in the header, hold columns, so a
// column has their linkage: in the anonymous namespace, each translation unit
// that defined Columns (a unity batch is one) would define it with a type of
// its own.
namespace metadata_load {
struct Column
{
    Column(const DbQuery &q, const QString &n)
        : name(n), index(q.FieldIndex(n)), text(index >= 0 && isTextColumn(q, index)),
          wholeNumber(index >= 0 && !q.Result().isBinary() && isWholeNumberColumn(q, index))
    {}
    QString name;
    int index;
    bool text;
    // Integers in the server's text form: read from it, without a variant between.
    bool wholeNumber;

private:
    static bool isWholeNumberColumn(const DbQuery &q, int index)
    {
        switch (q.FieldTypeOf(index)) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt: return true;
        default: return false;
        }
    }
};
} // namespace metadata_load

namespace {

using metadata_load::Column;

QVariant valueOf(const DbQuery &q, const Column &c)
{
    return c.index < 0 ? q.Field(c.name) : q.Field(c.index);
}

// A '1' / '0' flag: true only for the text "1" (or the number 1), as
// L1VarToBool reads it.
bool flagOf(const DbQuery &q, const Column &c)
{
    if (c.index >= 0 && c.text && !q.Result().isBinary() && !q.Eof())
        return q.Result().raw(q.RowIndex(), c.index) == QByteArrayView("1");
    return L1VarToBool(valueOf(q, c));
}

bool isNullAt(const DbQuery &q, const Column &c)
{
    return c.index < 0 ? q.Field(c.name).isNull() : q.FieldIsNull(c.index);
}

// An int from the server's text of an integer: an optional minus and up to
// ten digits, nothing else. False for anything else (or beyond an int).
// Tens of thousands of ids are read so per load; std::from_chars costs
// several times this loop.
bool parseWholeNumber(QByteArrayView raw, int &out)
{
    const char *p = raw.data();
    const char *end = p + raw.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    if (p == end || end - p > 10)
        return false;
    qint64 n = 0;
    for (; p != end; ++p) {
        const unsigned digit = unsigned(*p) - unsigned('0');
        if (digit > 9)
            return false;
        n = n * 10 + digit;
    }
    if (negative)
        n = -n;
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return false;
    out = int(n);
    return true;
}

enum class Cell { Null, Number, Other };

// The cell of a whole-number column as a number, read straight from the
// server's digits; Other where that does not apply (another type, no current
// row, digits beyond an int), for the caller's general path to decide.
Cell wholeNumberAt(const DbQuery &q, const Column &c, int &out)
{
    if (!c.wholeNumber || q.Eof())
        return Cell::Other;
    const PgResult &result = q.Result();
    const int row = q.RowIndex();
    if (result.isNull(row, c.index))
        return Cell::Null;
    return parseWholeNumber(result.raw(row, c.index), out) ? Cell::Number : Cell::Other;
}

QString textOf(const DbQuery &q, const Column &c)
{
    if (c.index < 0)
        return textOf(q, c.name);
    // A text column on a current row: straight from the result, its column
    // and row known good.
    if (c.text && !q.Eof())
        return q.Result().text(q.RowIndex(), c.index);
    return textAt(q, c.index, c.text);
}

int intOf(const DbQuery &q, const Column &c)
{
    int n = 0;
    switch (wholeNumberAt(q, c, n)) {
    case Cell::Number: return n;
    case Cell::Null: return 0;
    case Cell::Other: break;
    }
    const QVariant v = valueOf(q, c);
    if (v.isNull())
        return 0;
    if (!toWholeNumber(v, n))
        throw EKavError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()),
                        c.name);
    return n;
}

const QString kOrigin = QStringLiteral("TKAVMetaData.BuildFromDatabaseConnection");

// The reads of the load, each in one place: the load sends them ahead
// together and then asks for each where it handles its rows.
SqlStatement loadStatement(const QString &Text, int ApplicationID, const QString &Origin = kOrigin)
{
    return SqlStatement(Text, Origin).bind(QStringLiteral("APPLIKASJON_ID"), ApplicationID);
}

SqlStatement tablesStatement(int ApplicationID)
{
    return loadStatement(
        QStringLiteral(
            "SELECT TABELL_ID, NAVN, DISPLAY_NAVN, TABELL_TYPE, PRIMAER_NOKKEL_FELT, "
            "NORMALISERING, "
            "DEFAULT_FELT_OPPSETT_ID, KATEGORI_ID, LISTE_QUERY, SKJEMA, SEKVENS, "
            "DEFAULT_SOEKE_OPPSETT_ID,  SORTERINGSNR, OBJEKTVISER_FLAPP_TITTEL, BESKRIVELSE_KORT, "
            "PRIMAER_SOEKE_FELT FROM MA_SKJEMA__TABELL WHERE TABELL_ID IN (SELECT TABELL_ID FROM "
            "MA_SKJEMA__TABELL_FOR_APPL WHERE APPLIKASJON_ID = :APPLIKASJON_ID) ORDER BY "
            "TABELL_ID"),
        ApplicationID);
}

// Ids and names only.
SqlStatement minimalFieldsStatement(int ApplicationID)
{
    return loadStatement(
        QStringLiteral(
            "SELECT f.FELT_ID, f.TABELL_ID, f.NAVN  FROM SKJEMA__FELT f WHERE f.tabell_id IN "
            "(SELECT tabell_id FROM MA_SKJEMA__TABELL_FOR_APPL a WHERE "
            "a.applikasjon_id=:APPLIKASJON_ID) ORDER BY f.tabell_id, f.SORTERINGSNR, "
            "f.DISPLAY_NAVN"),
        ApplicationID, QStringLiteral("TKAVMetaData.CreateMinimalFields"));
}

SqlStatement foreignKeysStatement(int ApplicationID)
{
    const QString appTables = QStringLiteral(
        "(select TABELL_ID from MA_SKJEMA__TABELL_FOR_APPL where APPLIKASJON_ID=:APPLIKASJON_ID)");
    return loadStatement(
        QStringLiteral("SELECT * FROM SKJEMA__FREMMED_NOKKEL WHERE ((IGNORER<>'1' or IGNORER is "
                       "null) and FRA_TABELL_ID in ") +
            appTables + QStringLiteral("  AND TIL_TABELL_ID IN ") + appTables + QLatin1Char(')'),
        ApplicationID);
}

SqlStatement categoriesStatement(int ApplicationID)
{
    return loadStatement(QStringLiteral("SELECT * FROM MA_SKJEMA__TABELL_KATEGORI"), ApplicationID);
}

SqlStatement pictureFieldsStatement(int ApplicationID)
{
    return loadStatement(
        QStringLiteral("SELECT SKJEMA__BILDE_FELT.* FROM SKJEMA__BILDE_FELT,SKJEMA__FELT,"
                       "MA_SKJEMA__TABELL_FOR_APPL WHERE "
                       "MA_SKJEMA__TABELL_FOR_APPL.APPLIKASJON_ID=:APPLIKASJON_ID"
                       " AND MA_SKJEMA__TABELL_FOR_APPL.TABELL_ID=SKJEMA__FELT.TABELL_ID AND "
                       "SKJEMA__FELT.FELT_ID = SKJEMA__BILDE_FELT.FELT_ID"),
        ApplicationID);
}

std::weak_ptr<IKAVMetaData> &currentModel()
{
    static std::weak_ptr<IKAVMetaData> model;
    return model;
}

// Enables the dataset's controls again however the block ends.
class ControlsDisabled
{
public:
    explicit ControlsDisabled(DataSet *ds) : m_ds(ds) { m_ds->disableControls(); }
    ~ControlsDisabled() { m_ds->enableControls(); }
    ControlsDisabled(const ControlsDisabled &) = delete;
    ControlsDisabled &operator=(const ControlsDisabled &) = delete;

private:
    DataSet *m_ds;
};

} // namespace

// =========================================================================
// Field pairs and key lists

IKavMetaData_FieldPairPtr TKavMetaData_FieldPairs::GetPair(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               "TKavMetaData_FieldPairs.GetPair: index out of range");
    return m_items.at(Index);
}

int TKavMetaData_FieldPairs::Add(const IKavMetaData_FieldPairPtr &Pair)
{
    KAV_ASSERT(Pair, "TKavMetaData_FieldPairs.Add: no pair");
    m_items.append(Pair);
    return int(m_items.size()) - 1;
}

int TKavMetaData_FieldPairs::AddNew(TKavMetaData_Field *FromField, TKavMetaData_Field *ToField,
                                    IKavMetaData_FieldPairPtr *Pair)
{
    auto pair = std::make_shared<TKavMetaData_FieldPair>(FromField, ToField);
    if (Pair)
        *Pair = pair;
    return Add(pair);
}

TKavMetaData_ForeignKey *TKavMetaData_ForeignKeys::GetForeignKey(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               "TKavMetaData_ForeignKeys.GetForeignKey: index out of range");
    return m_items.at(Index);
}

int TKavMetaData_ForeignKeys::Add(TKavMetaData_ForeignKey *Key)
{
    KAV_ASSERT(Key, "TKavMetaData_ForeignKeys.Add: no key");
    m_items.append(Key);
    return int(m_items.size()) - 1;
}

// =========================================================================
// Key, picture info, category

void TKavMetaData_Key::SetFieldName(const QString &Name)
{
    FieldNames.clear();
    if (!Name.isEmpty())
        FieldNames.append(Name);
}

bool TKavMetaData_ImageInfoForField::HasFormat(const QString &FormatName) const
{
    return sameText(Format, FormatName);
}

void TKavMetaData_ImageInfoForField::LoadFromDataset(const DbQuery &DataSet)
{
    Format = textOf(DataSet, QStringLiteral("FORMAT"));
    MaxWidth = intOf(DataSet, QStringLiteral("MAKS_BREDDE"));
    MaxHeight = intOf(DataSet, QStringLiteral("MAKS_HOYDE"));
}

bool TKavMetaData_TableCategory::ContainsTables() const
{
    if (!Tables.isEmpty())
        return true;
    for (const auto *sub : SubCategories)
        if (sub->ContainsTables())
            return true;
    return false;
}

void TKavMetaData_TableCategory::LoadFromDataset(const DbQuery &DataSet)
{
    CategoryID = intOf(DataSet, QStringLiteral("KATEGORI_ID"));
    Name = textOf(DataSet, QStringLiteral("NAVN"));
    ParentCategoryID = intOf(DataSet, QStringLiteral("SUPER_KATEGORI_ID"));
}

// =========================================================================
// Field

TKavMetaData_Field::TKavMetaData_Field(TKavMetaData_Table *Table, const QString &Name)
    : m_name(Name), m_table(Table)
{}

TKavMetaData_Field::~TKavMetaData_Field() = default;

bool TKavMetaData_Field::IsLoaded() const
{
    KAV_ASSERT(m_table, "TKavMetaData_Field.IsLoaded: the field has no table");
    return m_table->FieldsLoaded() || m_table->m_fieldsLoading;
}

void TKavMetaData_Field::EnsureLoaded() const
{
    if (!IsLoaded())
        LoadTableFields();
}

void TKavMetaData_Field::LoadTableFields() const
{
    KAV_ASSERT(m_table, "TKavMetaData_Field.LoadTableFields: the field has no table");
    m_table->LoadFieldMetaData();
}

QString TKavMetaData_Field::GetDisplayName() const
{
    EnsureLoaded();
    return m_displayName;
}
int TKavMetaData_Field::GetDefaultWidth() const
{
    EnsureLoaded();
    return m_defaultWidth;
}
bool TKavMetaData_Field::GetIgnore() const
{
    EnsureLoaded();
    return m_ignore;
}
QString TKavMetaData_Field::GetDataType() const
{
    EnsureLoaded();
    return m_dataType;
}
int TKavMetaData_Field::GetDataLength() const
{
    EnsureLoaded();
    return m_dataLength;
}
FieldType TKavMetaData_Field::GetFieldType() const
{
    EnsureLoaded();
    return m_fieldType;
}
bool TKavMetaData_Field::GetIsContextField() const
{
    EnsureLoaded();
    return m_isContextField;
}
bool TKavMetaData_Field::GetIncludeInCopying() const
{
    EnsureLoaded();
    return m_includeInCopying;
}
bool TKavMetaData_Field::GetIsMandatory() const
{
    EnsureLoaded();
    return m_isMandatory;
}
quint8 TKavMetaData_Field::GetCharCase() const
{
    EnsureLoaded();
    return m_charCase;
}
quint8 TKavMetaData_Field::GetDefaultSearchType() const
{
    EnsureLoaded();
    return m_defaultSearchType;
}
quint8 TKavMetaData_Field::GetPopupType() const
{
    EnsureLoaded();
    return m_popupType;
}
QString TKavMetaData_Field::GetPopupQuery() const
{
    EnsureLoaded();
    return m_popupQuery;
}
QString TKavMetaData_Field::GetShortDescription() const
{
    EnsureLoaded();
    return m_shortDescription;
}
int TKavMetaData_Field::GetSortNumber() const
{
    EnsureLoaded();
    return m_sortNumber;
}

bool TKavMetaData_Field::IsTextField() const
{
    return L1IsStringFieldType(GetFieldType());
}

QString TKavMetaData_Field::GetMarker() const
{
    if (GetIsContextField())
        return QStringLiteral("(K)");
    if (IsTextField())
        return QStringLiteral("(%)");
    return QString();
}

QString TKavMetaData_Field::GetDisplayNameWithMarker() const
{
    const QString marker = GetMarker();
    return marker.isEmpty() ? GetDisplayName() : GetDisplayName() + QLatin1Char(' ') + marker;
}

TKavMetaData_ImageInfoForField *TKavMetaData_Field::CreateImageInfo()
{
    m_imageInfo = std::make_unique<TKavMetaData_ImageInfoForField>();
    return m_imageInfo.get();
}

void TKavMetaData_Field::SetDataType(const QString &V)
{
    m_dataType = V;
    m_fieldType = L1FieldTypeNameToFieldType(V);
}

void TKavMetaData_Field::SetCharCase(quint8 V)
{
    KAV_ASSERT(V <= ccLowerCase, "unknown charcase (BOKSTAV_TYPE)");
    m_charCase = V;
}

void TKavMetaData_Field::SetDefaultSearchType(quint8 V)
{
    KAV_ASSERT(V <= 2, "unknown default search type. (DEFAULT_SOEKE_TYPE)");
    m_defaultSearchType = V;
}

void TKavMetaData_Field::SetPopupType(quint8 V)
{
    KAV_ASSERT(V <= ptSimple, "unknown popup type (POPUP_TYPE)");
    m_popupType = V;
}

void TKavMetaData_Field::LoadFromDataset(const DbQuery &DataSet)
{
    m_defaultWidth = intOf(DataSet, QStringLiteral("DEFAULT_BREDDE"));
    m_displayName = textOf(DataSet, QStringLiteral("DISPLAY_NAVN"));
    m_fieldID = intOf(DataSet, QStringLiteral("FELT_ID"));
    m_dataType = textOf(DataSet, QStringLiteral("DATA_TYPE"));
    m_ignore = textOf(DataSet, QStringLiteral("IGNORER")) == QLatin1String("1");
    m_dataLength = intOf(DataSet, QStringLiteral("DATA_LENGDE"));
    m_fieldType = L1FieldTypeNameToFieldType(m_dataType);
    m_isContextField = L1FieldAsBoolean(&DataSet, QStringLiteral("ER_KONTEKST_FELT"), false);
    m_includeInCopying = L1FieldAsBoolean(&DataSet, QStringLiteral("INKLUDER_I_KOPIERING"), false);
    m_isMandatory = L1FieldAsBoolean(&DataSet, QStringLiteral("ER_OBLIGATORISK"), false);
    m_shortDescription = textOf(DataSet, QStringLiteral("BESKRIVELSE_KORT"));

    const int charCase = intOf(DataSet, QStringLiteral("BOKSTAV_TYPE"));
    KAV_ASSERT(charCase >= 0 && charCase <= ccLowerCase, "unknown charcase (BOKSTAV_TYPE)");
    m_charCase = quint8(charCase);

    switch (intOf(DataSet, QStringLiteral("DEFAULT_SOEKE_TYPE"))) {
    case 0:
    case 1: m_defaultSearchType = 0; break;
    case 2: m_defaultSearchType = 1; break;
    case 3: m_defaultSearchType = 2; break;
    default: KAV_ASSERT(false, "unknown default search type. (DEFAULT_SOEKE_TYPE)");
    }

    m_popupQuery = textOf(DataSet, QStringLiteral("POPUP_QUERY"));
    const int popupType = intOf(DataSet, QStringLiteral("POPUP_TYPE"));
    KAV_ASSERT(popupType >= 0 && popupType <= ptSimple, "unknown popup type (POPUP_TYPE)");
    m_popupType = quint8(popupType);

    m_sortNumber = intOf(DataSet, QStringLiteral("SORTERINGSNR"));
}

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
    explicit FieldBlock(size_t Capacity)
        : m_storage(std::allocator<TKavMetaData_Field>().allocate(Capacity)), m_capacity(Capacity)
    {}
    ~FieldBlock()
    {
        for (size_t i = m_size; i-- > 0;)
            m_storage[i].~TKavMetaData_Field();
        std::allocator<TKavMetaData_Field>().deallocate(m_storage, m_capacity);
    }
    FieldBlock(const FieldBlock &) = delete;
    FieldBlock &operator=(const FieldBlock &) = delete;

    bool full() const { return m_size == m_capacity; }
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

TKavMetaData_Table::TKavMetaData_Table(TKAVMetaData *MetaData, const QString &Name)
    : m_metaData(MetaData), m_foreignKeys(std::make_shared<TKavMetaData_ForeignKeys>()),
      m_name(Name)
{}

TKavMetaData_Table::~TKavMetaData_Table() = default;

void TKavMetaData_Table::SetTableID(int ID)
{
    m_tableID = ID;
    if (m_metaData)
        m_metaData->tableIdChanged();
}

struct TKavMetaData_Table::Columns
{
    explicit Columns(const DbQuery &q)
        : id(q, QStringLiteral("TABELL_ID")), displayName(q, QStringLiteral("DISPLAY_NAVN")),
          tableType(q, QStringLiteral("TABELL_TYPE")),
          normalised(q, QStringLiteral("NORMALISERING")),
          defaultFieldLayout(q, QStringLiteral("DEFAULT_FELT_OPPSETT_ID")),
          defaultSearchSetup(q, QStringLiteral("DEFAULT_SOEKE_OPPSETT_ID")),
          viewerTabTitle(q, QStringLiteral("OBJEKTVISER_FLAPP_TITTEL")),
          primaryKey(q, QStringLiteral("PRIMAER_NOKKEL_FELT")),
          category(q, QStringLiteral("KATEGORI_ID")), listQuery(q, QStringLiteral("LISTE_QUERY")),
          sequence(q, QStringLiteral("SEKVENS")), schema(q, QStringLiteral("SKJEMA")),
          sortNumber(q, QStringLiteral("SORTERINGSNR")),
          shortDescription(q, QStringLiteral("BESKRIVELSE_KORT")),
          primarySearchField(q, QStringLiteral("PRIMAER_SOEKE_FELT"))
    {}
    Column id, displayName, tableType, normalised, defaultFieldLayout, defaultSearchSetup,
        viewerTabTitle, primaryKey, category, listQuery, sequence, schema, sortNumber,
        shortDescription, primarySearchField;
};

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
    m_tableType = quint8(type - 1);

    m_normalised = intOf(DataSet, Columns.normalised) != 0;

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
    if (m_schema.isEmpty() && m_name.contains(QLatin1Char('.')))
        m_schema = m_name.section(QLatin1Char('.'), 0, 0);

    // A missing or unreadable number sorts after every numbered table.
    int sortNumber = 0;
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

TKavMetaData_Field *TKavMetaData_Table::AddField(const QString &Name)
{
    m_ownedFields.push_back(std::make_unique<TKavMetaData_Field>(this, Name));
    m_fields.push_back(m_ownedFields.back().get());
    return m_fields.back();
}

void TKavMetaData_Table::reserveFields(int Count)
{
    if (Count <= 0)
        return;
    m_fields.reserve(m_fields.size() + size_t(Count));
    m_fieldBlocks.push_back(std::make_unique<FieldBlock>(size_t(Count)));
}

TKavMetaData_Field *TKavMetaData_Table::addReservedField(const QString &Name)
{
    if (m_fieldBlocks.empty() || m_fieldBlocks.back()->full())
        return AddField(Name);
    m_fields.push_back(m_fieldBlocks.back()->add(this, Name));
    return m_fields.back();
}

TKavMetaData_Field *TKavMetaData_Table::GetField(int Index) const
{
    KAV_ASSERT(Index >= 0 && Index < GetFieldCount(),
               "TKavMetaData_Table.GetField: index out of range");
    return m_fields[size_t(Index)];
}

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

TKavMetaData_Field *TKavMetaData_Table::FindPrimarySearchField() const
{
    return m_primarySearchFieldName.isEmpty() ? nullptr
                                              : MustFindFieldByName(m_primarySearchFieldName);
}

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

bool TKavMetaData_Table::MatchesName(const QString &Name, const QString &Schema) const
{
    if (!Schema.isEmpty())
        return sameText(GetNameWithoutSchema(), Name) && sameText(m_schema, Schema);
    return sameText(m_name, Name);
}

QString TKavMetaData_Table::GetNameWithoutSchema() const
{
    const qsizetype dot = m_name.indexOf(QLatin1Char('.'));
    return dot < 0 ? m_name : m_name.mid(dot + 1);
}

QString TKavMetaData_Table::GetSchemaQualifiedName() const
{
    if (m_schema.isEmpty())
        throw EKavError(QStringLiteral("Mangler skjema-prefiks på tabellen: ") + m_name,
                        QStringLiteral("TKavMetaData_Table.GetSchemaQualifiedName"));
    return m_schema + QLatin1Char('.') + GetNameWithoutSchema();
}

QString TKavMetaData_Table::GetSQLName() const
{
    return m_schema.isEmpty() ? m_name : GetSchemaQualifiedName();
}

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
    m_fieldsLoaded = true;
}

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

// =========================================================================
// Foreign key

TKavMetaData_ForeignKey::TKavMetaData_ForeignKey(IKAVMetaData *MetaData, const QString &Name)
    : m_metaData(MetaData), m_name(Name), m_fieldPairs(std::make_shared<TKavMetaData_FieldPairs>())
{}

TKavMetaData_ForeignKey::~TKavMetaData_ForeignKey() = default;

QString TKavMetaData_ForeignKey::GetDescription() const
{
    return QStringLiteral(
               "ID: %1 Navn: %2 DisplayNavn: %3, FraTabell: %4 TilTabell: %5 BrukInvers: %6")
        .arg(QString::number(m_foreignKeyID), m_name, m_displayName,
             m_fromTable ? m_fromTable->Name() : QString(),
             m_toTable ? m_toTable->Name() : QString(),
             m_useInverse ? QStringLiteral("Ja") : QStringLiteral("Nei"));
}

IKavMetaData_FieldPairPtr TKavMetaData_ForeignKey::AddFieldPair(TKavMetaData_Field *FromField,
                                                                TKavMetaData_Field *ToField)
{
    IKavMetaData_FieldPairPtr pair;
    m_fieldPairs->AddNew(FromField, ToField, &pair);
    return pair;
}

struct TKavMetaData_ForeignKey::Columns
{
    explicit Columns(const DbQuery &q)
        : id(q, QStringLiteral("NOKKEL_ID")), name(q, QStringLiteral("NAVN")),
          displayName(q, QStringLiteral("DISPLAY_NAVN")),
          fromTable(q, QStringLiteral("FRA_TABELL_ID")),
          toTable(q, QStringLiteral("TIL_TABELL_ID")), useInverse(q, QStringLiteral("BRUK_INVERS")),
          fieldPairs(q, QStringLiteral("FELT_PAR"))
    {}
    Column id, name, displayName, fromTable, toTable, useInverse, fieldPairs;
};

void TKavMetaData_ForeignKey::LoadFromDataset(const DbQuery &DataSet)
{
    LoadFromDataset(DataSet, Columns(DataSet));
}

void TKavMetaData_ForeignKey::LoadFromDataset(const DbQuery &DataSet, const Columns &Columns)
{
    KAV_ASSERT(m_metaData, "TKavMetaData_ForeignKey.LoadFromDataset: the key belongs to no model");
    m_foreignKeyID = intOf(DataSet, Columns.id);
    m_name = textOf(DataSet, Columns.name);
    m_displayName = textOf(DataSet, Columns.displayName);

    const int fromTableID = intOf(DataSet, Columns.fromTable);
    const int toTableID = intOf(DataSet, Columns.toTable);
    m_useInverse = flagOf(DataSet, Columns.useInverse);
    const QString fieldPairs = textOf(DataSet, Columns.fieldPairs);

    m_fromTable = m_metaData->FindTableByID(fromTableID);
    m_toTable = m_metaData->FindTableByID(toTableID);
    if (!m_fromTable)
        throw EKavError(
            QStringLiteral(
                "Klarte ikke finne fra-tabell med ID: %1 under innlesing av fremmednøkkel: %2")
                .arg(fromTableID)
                .arg(m_name));
    if (!m_toTable)
        throw EKavError(
            QStringLiteral(
                "Klarte ikke finne til-tabell med ID: %1 under innlesing av fremmednøkkel: %2")
                .arg(toTableID)
                .arg(m_name));

    if (m_displayName.isEmpty())
        m_displayName = m_toTable->DisplayName();

    // Split as L1Split splits (every part before a '#', empty or not; the
    // last one only when it holds more than blanks), without copying a part.
    QVarLengthArray<QStringView, 8> parts;
    {
        const QStringView all(fieldPairs);
        qsizetype from = 0;
        for (qsizetype at = all.indexOf(QLatin1Char('#')); at >= 0;
             at = all.indexOf(QLatin1Char('#'), from)) {
            parts.append(all.sliced(from, at - from));
            from = at + 1;
        }
        if (!all.sliced(from).trimmed().isEmpty())
            parts.append(all.sliced(from));
    }
    // A key without field pairs cannot be joined over: every node tree that
    // reached it would fail, so it is refused like any other broken key.
    if (parts.isEmpty())
        throw EKavError(QStringLiteral("FELT_PAR er tom under innlesing av fremmednøkkel: %1 "
                                       "med ID:%2")
                            .arg(m_name)
                            .arg(m_foreignKeyID));
    if (parts.size() % 2 != 0)
        throw EKavError(
            QStringLiteral("FELT_PAR har et ulikt antall feltnavn: \"%1\" under innlesing av "
                           "fremmednøkkel: %2 med ID:%3")
                .arg(fieldPairs, m_name)
                .arg(m_foreignKeyID));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        TKavMetaData_Field *from = fieldNamed(*m_fromTable, parts[i]);
        TKavMetaData_Field *to = fieldNamed(*m_toTable, parts[i + 1]);
        if (!from)
            throw EKavError(
                QStringLiteral(
                    "Fant ikke FromField: %1 i tabell: %2 under innlesing av fremmednøkkel: "
                    "%3 med ID:%4")
                    .arg(parts[i].toString(), m_fromTable->GetSQLName(), m_name)
                    .arg(m_foreignKeyID));
        if (!to)
            throw EKavError(
                QStringLiteral(
                    "Fant ikke ToField: %1 i tabell: %2 under innlesing av fremmednøkkel: "
                    "%3 med ID:%4")
                    .arg(parts[i + 1].toString(), m_toTable->GetSQLName(), m_name)
                    .arg(m_foreignKeyID));
        AddFieldPair(from, to);
    }
}

// =========================================================================
// Path expression atom

void TKAVPathExpressionAtom::SetField(TKavMetaData_Field *Field, TKavMetaData_Table *Table)
{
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
    KAV_ASSERT(m_kind == akTable || m_field,
               "TKAVPathExpressionAtom.GetTable: neither a table step nor a field");
    KAV_ASSERT(m_table, "TKAVPathExpressionAtom.GetTable: no table");
    return m_table;
}

// =========================================================================
// Model

std::shared_ptr<TKAVMetaData> TKAVMetaData::Create(const KavMetaDataServiceFactories &Factories)
{
    std::shared_ptr<TKAVMetaData> model(new TKAVMetaData(Factories));
    currentModel() = model;
    DebugWindow().Print(QStringLiteral("++TKavMetadata.Create++"));
    return model;
}

TKAVMetaData::TKAVMetaData(const KavMetaDataServiceFactories &Factories)
{
    auto provider = std::make_shared<TKavGraphicSymbolProvider>();
    KavSetGraphicSymbolProvider(provider);
    m_graphicSymbolProvider = provider;

    m_rootCategory = std::make_unique<TKavMetaData_TableCategory>();

    m_operationSystem =
        Factories.operationSystem ? Factories.operationSystem() : KavCreateOperationSystem();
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
    m_tables.clear();
    m_ownedTables.clear();
    m_foreignKeys.clear();
    m_ownedForeignKeys.clear();
    m_categories.clear();
    m_rootCategory.reset();
    m_operationSystem.reset();
    m_treeViewSystem.reset();
}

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
    m_ownedTables.push_back(std::make_unique<TKavMetaData_Table>(this, Name));
    TKavMetaData_Table *table = m_ownedTables.back().get();
    m_tables.insert(tableInsertPosition(Name), table);
    m_tableIndexDirty = true;
    return table;
}

TKavMetaData_Table *TKAVMetaData::FindTableByID(int TableID) const
{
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
    const auto it = std::lower_bound(m_tables.cbegin(), m_tables.cend(), Name,
                                     [](const TKavMetaData_Table *t, const QString &name) {
                                         return compareNames(t->Name(), name) < 0;
                                     });
    if (it == m_tables.cend() || compareNames((*it)->Name(), Name) != 0)
        return nullptr;
    for (auto next = it + 1; next != m_tables.cend(); ++next)
        if ((*next)->MatchesName(Name, Schema))
            notUnique(Name);
    return *it;
}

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

void TKAVMetaData::ShowLoadNotices(const QStringList &Notices, const QString &Summary,
                                   const QStringList &Details)
{
    if (Notices.isEmpty())
        return;
    QStringList texts;
    if (Notices.size() <= 3) {
        texts = Notices;
    } else {
        // A broken metadata import can leave hundreds; one box says it all.
        constexpr int shown = 20;
        QString text = Summary;
        for (int i = 0; i < Details.size() && i < shown; ++i)
            text += QStringLiteral("\r\n\r\n") + Details.at(i);
        if (Details.size() > shown)
            text += QStringLiteral("\r\n\r\n… og %1 til.").arg(Details.size() - shown);
        texts.append(text);
    }
    for (const QString &text : texts) {
        DebugWindow().Warning(text);
        if (m_noticeHandler) {
            m_noticeHandler(text);
        } else {
            presentDialog(kavDialogRequest(TMsgDlgType::mtWarning, text));
        }
    }
}

// ---------------------------------------------------------------- the build

void TKAVMetaData::BuildFromDatabaseConnection(const IKAVDatabaseConnectionPtr &Connection,
                                               int ApplicationID)
{
    KAV_ASSERT(Connection, "TKAVMetaData.BuildFromDatabaseConnection: no connection");
    DebugWindow().xBegin(QStringLiteral("TKAVMetaData.BuildFromDatabaseConnection"));
    m_applicationID = ApplicationID;
    m_databaseConnection = Connection;

    ClearTablesAndCategories();

    // The load's reads go to the server together, in one round trip; each
    // part below then finds its rows there instead of waiting once per read.
    // The kept results go when the load ends, however it ends.
    PgSession *session = Connection->GetSessionComponent();
    if (session) {
        QList<SqlStatement> reads = {
            tablesStatement(ApplicationID), minimalFieldsStatement(ApplicationID),
            foreignKeysStatement(ApplicationID), categoriesStatement(ApplicationID),
            pictureFieldsStatement(ApplicationID)};
        if (const auto *symbols = dynamic_cast<const IKavGraphicSymbolProvider_Internal *>(
                m_graphicSymbolProvider.get()))
            reads += symbols->LoadStatements(ApplicationID);
        session->prefetch(reads);
    }
    const auto dropReadsAhead = qScopeGuard([session] {
        if (session)
            session->dropPrefetched();
    });

    IL1QueryDatasetPtr query = Connection->CreateQueryDataset();
    KAV_ASSERT(query, "TKAVMetaData.BuildFromDatabaseConnection: no query dataset");
    const auto open = [&](const SqlStatement &statement) {
        query->Close();
        query->GetDataset()->SetStatement(statement);
        query->Open();
        return query->GetDataset();
    };

    {
        const L1TraceBlock trace(QStringLiteral("CreateTablesFromDataset"));
        CreateTablesFromDataset(*open(tablesStatement(ApplicationID)));
    }
    {
        const L1TraceBlock trace(QStringLiteral("CreateMinimalFields"));
        CreateMinimalFields(ApplicationID);
    }
    {
        const L1TraceBlock trace(QStringLiteral("CreateForeignKeysFromDataset"));
        CreateForeignKeysFromDataset(*open(foreignKeysStatement(ApplicationID)));
    }

    CreateTableCategoriesFromDataset(*open(categoriesStatement(ApplicationID)));
    BuildCategoryHierarchy();

    ConnectForeignKeysToTables();

    KAV_ASSERT(m_operationSystem, "TKAVMetaData.BuildFromDatabaseConnection: no operation system");
    m_operationSystem->LoadFromDatabase(Connection, this, ApplicationID);

    ReadPictureFieldsFromDataset(*open(pictureFieldsStatement(ApplicationID)));
    query->Close();

    ReadGraphicSymbols();

    KAV_ASSERT(m_treeViewSystem, "TKAVMetaData.BuildFromDatabaseConnection: no tree-view system");
    m_treeViewSystem->LoadNodeTypes(GetDBServices());

    KAV_ASSERT(m_reports, "TKAVMetaData.BuildFromDatabaseConnection: no report catalogue");
    m_reports->Initialize(GetDBServices());

    DebugWindow().xEnd(QStringLiteral("TKAVMetaData.BuildFromDatabaseConnection"));
}

void TKAVMetaData::ClearTablesAndCategories()
{
    // Keys point into the tables: they go with them, so that a model built
    // again never holds a key to a table that is gone.
    m_foreignKeys.clear();
    m_ownedForeignKeys.clear();
    m_tables.clear();
    m_ownedTables.clear();
    m_tableIndexDirty = true;
    m_categories.clear();
    m_rootCategory->SubCategories.clear();
    m_rootCategory->Tables.clear();
}

void TKAVMetaData::CreateTablesFromDataset(DbQuery &DataSet)
{
    // Listed in name order once all are read, as adding them one by one
    // would list them, however the read ends.
    const qsizetype listed = m_tables.size();
    const auto sorted = qScopeGuard([this, listed] {
        if (m_tables.size() > listed)
            sortByName(m_tables);
        m_tableIndexDirty = true;
    });
    const Column name(DataSet, QStringLiteral("NAVN"));
    const TKavMetaData_Table::Columns columns(DataSet);
    m_ownedTables.reserve(m_ownedTables.size() + size_t(std::max(0, DataSet.RowCount())));
    m_tables.reserve(m_tables.size() + std::max(0, DataSet.RowCount()));
    for (; !DataSet.Eof(); DataSet.Next()) {
        m_ownedTables.push_back(std::make_unique<TKavMetaData_Table>(this, textOf(DataSet, name)));
        TKavMetaData_Table *table = m_ownedTables.back().get();
        m_tables.append(table);
        table->LoadFromDataset(DataSet, columns);
    }
}

void TKAVMetaData::CreateMinimalFields(int ApplicationID)
{
    auto query = GetDBServices()->OpenDataSet(minimalFieldsStatement(ApplicationID));
    // The largest application has tens of thousands of fields: the ids are
    // read straight from the result's text where it has one.
    const PgResult &result = query->Result();
    const bool text = !result.isBinary();
    const auto idAt = [&](int row, int col) {
        if (!text)
            return result.value(row, col).toInt();
        // The server writes plain digits: no locale to consult.
        int id = 0;
        parseWholeNumber(result.raw(row, col), id);
        return id;
    };
    // Tables share most of their field names (ID, NAVN, ...): each name is
    // made once and shared, which saves the model as many texts as it has
    // fields. Tables made alike list them alike: a name at the place it had
    // in the table before is taken from there without a look-up.
    QHash<QByteArray, QString> names;
    std::vector<std::pair<QByteArrayView, QString>> before, current;
    const auto nameAt = [&](int row, size_t place) {
        if (!text || result.isNull(row, 2))
            return result.text(row, 2);
        const QByteArrayView raw = result.raw(row, 2);
        if (place < before.size() && before[place].first == raw) {
            current.push_back(before[place]);
            return current.back().second;
        }
        const QByteArray key = QByteArray::fromRawData(raw.data(), raw.size());
        auto it = names.constFind(key);
        if (it == names.constEnd())
            it = names.insert(QByteArray(raw.data(), raw.size()), result.text(row, 2));
        current.emplace_back(raw, *it);
        return *it;
    };
    const int rows = query->Active() ? result.rowCount() : 0;
    for (int row = 0; row < rows;) {
        const int tableID = idAt(row, 1);
        TKavMetaData_Table *table = FindTableByID(tableID);
        if (!table)
            L1RaiseInternalError(
                QStringLiteral("Skulle ha funnet meta-tabell med ID: %1").arg(tableID));
        // The rows are in table order: the table's rows are those whose id
        // the server wrote as it wrote this one.
        int end = row + 1;
        if (text) {
            const QByteArrayView digits = result.raw(row, 1);
            while (end < rows && result.raw(end, 1) == digits)
                ++end;
        } else {
            while (end < rows && idAt(end, 1) == tableID)
                ++end;
        }
        table->reserveFields(end - row);
        current.clear();
        for (size_t place = 0; row < end; ++row, ++place)
            table->addReservedField(nameAt(row, place))->SetFieldID(idAt(row, 0));
        before.swap(current);
    }
}

std::unique_ptr<TKavMetaData_ForeignKey> TKAVMetaData::CreateForeignKey(const QString &Name)
{
    return std::make_unique<TKavMetaData_ForeignKey>(this, Name);
}

TKavMetaData_ForeignKey *TKAVMetaData::AddForeignKey(std::unique_ptr<TKavMetaData_ForeignKey> Key)
{
    KAV_ASSERT(Key, "TKAVMetaData.AddForeignKey: no key");
    TKavMetaData_ForeignKey *key = Key.get();
    m_ownedForeignKeys.push_back(std::move(Key));
    const auto it = std::upper_bound(m_foreignKeys.cbegin(), m_foreignKeys.cend(), key->Name(),
                                     [](const QString &name, const TKavMetaData_ForeignKey *k) {
                                         return compareNames(name, k->Name()) < 0;
                                     });
    m_foreignKeys.insert(int(it - m_foreignKeys.cbegin()), key);
    return key;
}

void TKAVMetaData::CreateForeignKeysFromDataset(DbQuery &DataSet)
{
    QStringList notices;
    QStringList details;
    const TKavMetaData_ForeignKey::Columns columns(DataSet);
    // Listed in name order once all are read, as adding them one by one
    // would list them.
    const qsizetype listed = m_foreignKeys.size();
    const auto sortNew = [this, listed] {
        if (m_foreignKeys.size() > listed)
            sortByName(m_foreignKeys);
    };
    auto sorted = qScopeGuard(sortNew);
    m_ownedForeignKeys.reserve(m_ownedForeignKeys.size() + size_t(std::max(0, DataSet.RowCount())));
    m_foreignKeys.reserve(m_foreignKeys.size() + std::max(0, DataSet.RowCount()));
    for (; !DataSet.Eof(); DataSet.Next()) {
        std::unique_ptr<TKavMetaData_ForeignKey> key =
            CreateForeignKey(textOf(DataSet, columns.name));
        try {
            key->LoadFromDataset(DataSet, columns);
        } catch (const std::exception &e) {
            // One bad key must not keep the application from starting: it is
            // left out and the user is told.
            const QString message = KavErrorText(e);
            notices.append(
                QStringLiteral(
                    "Fremmednøkkel fra metadatabasen ignorert pga. problem under innlesing:"
                    "\r\n\r\n") +
                message);
            details.append(message);
            continue;
        }
        m_foreignKeys.append(key.get());
        m_ownedForeignKeys.push_back(std::move(key));
    }
    sorted.dismiss();
    sortNew();
    ShowLoadNotices(
        notices,
        QStringLiteral(
            "%1 fremmednøkler fra metadatabasen ble ignorert pga. problem under innlesing:")
            .arg(notices.size()),
        details);
}

void TKAVMetaData::CreateTableCategoriesFromDataset(DbQuery &DataSet)
{
    KAV_ASSERT(m_categories.empty(),
               "TKAVMetaData.CreateTableCategoriesFromDataset: categories are loaded already");
    for (; !DataSet.Eof(); DataSet.Next()) {
        auto category = std::make_unique<TKavMetaData_TableCategory>();
        category->LoadFromDataset(DataSet);
        m_categories.push_back(std::move(category));
    }
    for (const auto &category : m_categories)
        if (category->ParentCategoryID != 0)
            category->ParentCategory =
                CategoryByID(category->ParentCategoryID,
                             QStringLiteral("TKAVMetaData.CreateTableCategoriesFromDataset"));
}

void TKAVMetaData::BuildCategoryHierarchy()
{
    KAV_ASSERT(m_rootCategory, "TKAVMetaData.BuildCategoryHierarchy: no root category");
    KAV_ASSERT(m_rootCategory->SubCategories.isEmpty(),
               "TKAVMetaData.BuildCategoryHierarchy: built already");

    // A category that lies under itself would make every walk of the tree
    // endless; it is a fault in the metadata and is said as such.
    for (const auto &category : m_categories) {
        QSet<const TKavMetaData_TableCategory *> seen;
        const TKavMetaData_TableCategory *c = category.get();
        while (c->ParentCategoryID > 0) {
            seen.insert(c);
            c = CategoryByID(c->ParentCategoryID,
                             QStringLiteral("TKAVMetaData.BuildCategoryHierarchy"));
            if (seen.contains(c))
                L1RaiseInternalError(
                    QStringLiteral("Kategorien \"%1\" (id=%2) ligger under seg selv: "
                                   "SUPER_KATEGORI_ID danner en løkke.")
                        .arg(c->Name)
                        .arg(c->CategoryID),
                    QStringLiteral("TKAVMetaData.BuildCategoryHierarchy"));
        }
    }

    for (const auto &category : m_categories) {
        TKavMetaData_TableCategory *parent = m_rootCategory.get();
        if (category->ParentCategoryID > 0) {
            parent = CategoryByID(category->ParentCategoryID,
                                  QStringLiteral("TKAVMetaData.BuildCategoryHierarchy"));
            category->ParentCategory = parent;
        }
        parent->SubCategories.append(category.get());
    }

    for (auto *table : m_tables) {
        if (table->CategoryID() == 0)
            continue;
        TKavMetaData_TableCategory *category = FindCategoryByID(table->CategoryID());
        if (!category)
            L1RaiseInternalError(QStringLiteral("Udefinert kategory (id=%1) for tabellen \"%2\"")
                                     .arg(table->CategoryID())
                                     .arg(table->Name()));
        category->Tables.append(table);
    }

    // Numbered tables first, then by upper-cased display name. Each name is
    // upper-cased once, not at every comparison: the locale's case mapping
    // costs more than the comparison itself.
    const QLocale locale;
    struct Entry
    {
        TKavMetaData_Table *table;
        QString upper;
    };
    std::vector<Entry> entries;
    for (const auto &category : m_categories) {
        entries.clear();
        entries.reserve(size_t(category->Tables.size()));
        for (TKavMetaData_Table *table : std::as_const(category->Tables))
            entries.push_back({table, locale.toUpper(table->DisplayName())});
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            if (a.table->SortNumber() != b.table->SortNumber())
                return a.table->SortNumber() < b.table->SortNumber();
            return a.upper < b.upper;
        });
        for (size_t i = 0; i < entries.size(); ++i)
            category->Tables[qsizetype(i)] = entries[i].table;
    }
}

void TKAVMetaData::ConnectForeignKeysToTables()
{
    // Each table's list is made as long as it will be at once, instead of
    // growing a step at a time (thousands of keys on a large application).
    QHash<TKavMetaData_Table *, int> counts;
    counts.reserve(m_tables.size());
    for (const auto *key : std::as_const(m_foreignKeys)) {
        if (key->FromTable())
            ++counts[key->FromTable()];
        if (key->ToTable())
            ++counts[key->ToTable()];
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        TKavMetaData_Table *table = it.key();
        if (auto *keys = dynamic_cast<TKavMetaData_ForeignKeys *>(table->ForeignKeys().get()))
            keys->Reserve(keys->GetCount() + it.value());
        // At most one related table a key.
        table->ForeignKeysToRelatedTables().Reserve(table->ForeignKeysToRelatedTables().GetCount() +
                                                    it.value());
    }

    for (auto *key : m_foreignKeys) {
        KAV_ASSERT(key->FromTable(),
                   "TKAVMetaData.ConnectForeignKeysToTables: a key without from-table");
        KAV_ASSERT(key->ToTable(),
                   "TKAVMetaData.ConnectForeignKeysToTables: a key without to-table");
        AddForeignKeyToTable(key->FromTable(), key->ToTable(), key);
        AddForeignKeyToTable(key->ToTable(), key->FromTable(), key);
    }
}

void TKAVMetaData::AddForeignKeyToTable(TKavMetaData_Table *Table, TKavMetaData_Table *RelatedTable,
                                        TKavMetaData_ForeignKey *Key)
{
    KAV_ASSERT(Table, "TKAVMetaData.AddForeignKeyToTable: no table");
    KAV_ASSERT(RelatedTable, "TKAVMetaData.AddForeignKeyToTable: no related table");
    KAV_ASSERT(Key, "TKAVMetaData.AddForeignKeyToTable: no key");
    KAV_ASSERT((Key->FromTable() == Table && Key->ToTable() == RelatedTable) ||
                   (Key->FromTable() == RelatedTable && Key->ToTable() == Table),
               "TKAVMetaData.AddForeignKeyToTable: the tables are not the ends of the key");
    IKavMetaData_ForeignKeysPtr keys = Table->ForeignKeysToRelatedTables().Find(RelatedTable);
    if (!keys) {
        keys = std::make_shared<TKavMetaData_ForeignKeys>();
        Table->ForeignKeysToRelatedTables().Add(RelatedTable, keys);
    }
    keys->Add(Key);
    Table->ForeignKeys()->Add(Key);
}

void TKAVMetaData::ReadPictureFieldsFromDataset(DbQuery &DataSet)
{
    QStringList notices;
    QStringList ids;
    for (; !DataSet.Eof(); DataSet.Next()) {
        const int fieldID = intOf(DataSet, QStringLiteral("FELT_ID"));
        TKavMetaData_Field *field = FindFieldByID(fieldID);
        if (!field) {
            notices.append(
                QStringLiteral("Feil oppstått under lesing av BildeFelt info fra metadatabasen. "
                               "Fant ikke felt med ID=%1")
                    .arg(fieldID));
            ids.append(QString::number(fieldID));
            continue;
        }
        field->CreateImageInfo()->LoadFromDataset(DataSet);
    }
    ShowLoadNotices(
        notices,
        QStringLiteral("Feil oppstått under lesing av BildeFelt info fra metadatabasen. "
                       "Fant ikke felt med ID=%1")
            .arg(ids.join(QStringLiteral(", "))),
        {});
}

void TKAVMetaData::ReadGraphicSymbols()
{
    const L1TraceBlock trace(QStringLiteral("TKAVMetaData.ReadGraphicSymbols"));
    KAV_ASSERT(m_graphicSymbolProvider,
               "TKAVMetaData.ReadGraphicSymbols: no graphic-symbol provider");
    auto *loader =
        dynamic_cast<IKavGraphicSymbolProvider_Internal *>(m_graphicSymbolProvider.get());
    KAV_ASSERT(loader, "TKAVMetaData.ReadGraphicSymbols: the provider cannot load");
    loader->LoadFromDatabase(GetDBServices(), this);
}

IKAVMetaDataPtr KavCurrentMetaData()
{
    return currentModel().lock();
}

namespace {

IKavReportTemplateServicePtr &reportTemplateService()
{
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
    const ControlsDisabled disabled(DataSet);
    for (int i = 0; i < DataSet->fieldCount(); ++i) {
        DataSetField *f = DataSet->field(i);
        if (const TKavMetaData_Field *field = Table->FindFieldByName(f->name()))
            f->setDisplayLabel(field->GetDisplayName());
    }
}

} // namespace kav
