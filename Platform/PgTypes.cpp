/*
 * Maps FieldType values to display names and sorts them into the text-edited and numeric groups
 * tested by the two predicates; each function is a stateless switch.
 */
#include "Platform/PgTypes.h"

namespace kav {

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Unknown: return QStringLiteral("Unknown");
    case FieldType::String: return QStringLiteral("String");
    case FieldType::FixedChar: return QStringLiteral("FixedChar");
    case FieldType::WideString: return QStringLiteral("WideString");
    case FieldType::SmallInt: return QStringLiteral("SmallInt");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::LargeInt: return QStringLiteral("LargeInt");
    case FieldType::Float: return QStringLiteral("Float");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::Time: return QStringLiteral("Time");
    case FieldType::DateTime: return QStringLiteral("DateTime");
    case FieldType::Memo: return QStringLiteral("Memo");
    case FieldType::FmtMemo: return QStringLiteral("FmtMemo");
    case FieldType::OraClob: return QStringLiteral("OraClob");
    case FieldType::OraBlob: return QStringLiteral("OraBlob");
    case FieldType::Blob: return QStringLiteral("Blob");
    }
    // Reached only for a value outside the enumerators, such as an integer cast to FieldType,
    // because every enumerator returns inside the switch.
    return QStringLiteral("Unknown");
}

bool isStringFieldType(FieldType type)
{
    switch (type) {
    case FieldType::String:
    // SmallInt is listed here as well as in isNumericFieldType, so it answers true to both
    // predicates.
    case FieldType::SmallInt:
    case FieldType::Memo:
    case FieldType::FmtMemo:
    case FieldType::FixedChar:
    case FieldType::WideString:
    case FieldType::OraClob: return true;
    // Integer, LargeInt, Float, Boolean, the date and time types, the binary types and Unknown all
    // fall here.
    default: return false;
    }
}

bool isNumericFieldType(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float: return true;
    default: return false;
    }
}

} // namespace kav
