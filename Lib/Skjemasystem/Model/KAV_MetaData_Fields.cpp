/*
 * Field metadata is loaded per table, on first use. Every getter first calls EnsureLoaded, which
 * asks the owning table to load its field metadata unless the table reports its fields loaded or
 * is loading them now. LoadFromDataset copies one row's columns into a field, deriving the field
 * type from the data-type name and checking the coded values. A picture field also owns a separate
 * image-info record, filled from a row of its own. The setters keep the same derived values and
 * ranges as the row load.
 */
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

#include "Lib/DBServices/L1dbmisc.h"
#include "Lib/Foundation/L1basis.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Load.h"
#include "Platform/KavExceptions.h"

#include <memory>

// A table's fields (loaded with their table on first use) and the picture
// settings of a picture field.

namespace kav {

namespace {

using metadata_load::intOf;
using metadata_load::sameText;
using metadata_load::textOf;

} // namespace

// =========================================================================
// Picture info

bool TKavMetaData_ImageInfoForField::HasFormat(const QString &FormatName) const
{
    // Compares without regard to case, so "JPEG" matches "jpeg". Non-ASCII text falls back to Qt's
    // case-insensitive comparison.
    return sameText(Format, FormatName);
}

void TKavMetaData_ImageInfoForField::LoadFromDataset(const DbQuery &DataSet)
{
    Format = textOf(DataSet, QStringLiteral("FORMAT"));
    MaxWidth = intOf(DataSet, QStringLiteral("MAKS_BREDDE"));
    MaxHeight = intOf(DataSet, QStringLiteral("MAKS_HOYDE"));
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
    // The m_fieldsLoading check stops re-entry. A getter called while the table is loading returns
    // the field's current values instead of starting the table's load a second time.
    return m_table->FieldsLoaded() || m_table->m_fieldsLoading;
}

void TKavMetaData_Field::EnsureLoaded() const
{
    // The state checked belongs to the table, not the field. After one getter has loaded the
    // table, getters on its other fields skip the load too.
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
    // Goes through GetFieldType, so this also triggers the table's load.
    return L1IsStringFieldType(GetFieldType());
}

QString TKavMetaData_Field::GetMarker() const
{
    // The context check comes first. A context field of text type therefore gets "(K)", never
    // "(%)".
    if (GetIsContextField())
        return QStringLiteral("(K)");
    if (IsTextField())
        return QStringLiteral("(%)");
    return QString();
}

QString TKavMetaData_Field::GetDisplayNameWithMarker() const
{
    const QString marker = GetMarker();
    // For example, a text field named "Navn" that is not a context field gives "Navn (%)". With no
    // marker the name comes back unchanged, with no trailing space.
    return marker.isEmpty() ? GetDisplayName() : GetDisplayName() + QLatin1Char(' ') + marker;
}

TKavMetaData_ImageInfoForField *TKavMetaData_Field::CreateImageInfo()
{
    // Replaces any earlier image info. A pointer returned by an earlier call no longer points to a
    // live object.
    m_imageInfo = std::make_unique<TKavMetaData_ImageInfoForField>();
    return m_imageInfo.get();
}

void TKavMetaData_Field::SetDataType(const QString &V)
{
    m_dataType = V;
    // Keeps m_fieldType derived from the type name, in step with LoadFromDataset.
    m_fieldType = L1FieldTypeNameToFieldType(V);
}

void TKavMetaData_Field::SetCharCase(quint8 V)
{
    // The value is unsigned, so only the upper bound needs checking.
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
    // Only the exact text "1" marks the field as ignored. Null, "0" or any other text leave it
    // false.
    m_ignore = textOf(DataSet, QStringLiteral("IGNORER")) == QLatin1String("1");
    m_dataLength = intOf(DataSet, QStringLiteral("DATA_LENGDE"));
    m_fieldType = L1FieldTypeNameToFieldType(m_dataType);
    m_isContextField = L1FieldAsBoolean(&DataSet, QStringLiteral("ER_KONTEKST_FELT"), false);
    m_includeInCopying = L1FieldAsBoolean(&DataSet, QStringLiteral("INKLUDER_I_KOPIERING"), false);
    m_isMandatory = L1FieldAsBoolean(&DataSet, QStringLiteral("ER_OBLIGATORISK"), false);
    m_shortDescription = textOf(DataSet, QStringLiteral("BESKRIVELSE_KORT"));

    const int charCase = intOf(DataSet, QStringLiteral("BOKSTAV_TYPE"));
    // The check runs on the int before narrowing. A negative or too large code fails the check
    // instead of wrapping silently in the quint8 cast.
    KAV_ASSERT(charCase >= 0 && charCase <= ccLowerCase, "unknown charcase (BOKSTAV_TYPE)");
    m_charCase = quint8(charCase);

    // Stored codes map down by one: 0 and 1 both become 0, 2 becomes 1 and 3 becomes 2. This fits
    // the range 0..2 that SetDefaultSearchType accepts. Any other code leaves the previous value
    // in place.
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

} // namespace kav
