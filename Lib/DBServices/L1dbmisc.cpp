/*
 * Converts stored field values and Oracle type names into the program's own types, raising
 * EKavError on anything it does not recognise. A boolean held as the text "0" or "1" is read
 * either from a given value or from a named column of a query's current row; the query form
 * delegates to the value form.
 */
#include "Lib/DBServices/L1dbmisc.h"

#include "Lib/DBServices/DbQuery.h"
#include "Platform/KavExceptions.h"

#include <QHash>

namespace kav {

bool L1FieldAsBoolean(const QString &FieldName, const QVariant &Value, bool DefaultIfNull)
{
    // Both a null variant and an invalid one count as NULL and give the default.
    if (Value.isNull() || !Value.isValid())
        return DefaultIfNull;
    const QString text = Value.toString();
    // The comparison is on the text form, so an integer 1 and the string "1" both give true, while
    // "true" or " 1" raise.
    if (text == QLatin1String("0"))
        return false;
    if (text == QLatin1String("1"))
        return true;
    throw EKavError(QStringLiteral("Forventet boolsk verdi (av type streng) i feltet: ") +
                    FieldName + QStringLiteral(", men verdien var: ") + text);
}

bool L1FieldAsBoolean(const DbQuery *Query, const QString &FieldName, bool DefaultIfNull)
{
    KAV_ASSERT(Query, QStringLiteral("L1FieldAsBoolean: no field"));
    return L1FieldAsBoolean(FieldName, Query->Field(FieldName), DefaultIfNull);
}

FieldType L1FieldTypeNameToFieldType(const QString &TypeName)
{
    static const QHash<QString, FieldType> types{
        {QStringLiteral("VARCHAR2"), FieldType::String},
        {QStringLiteral("CHAR"), FieldType::String},
        {QStringLiteral("ROWID"), FieldType::String},
        {QStringLiteral("NUMBER"), FieldType::Float},
        {QStringLiteral("FLOAT"), FieldType::Float},
        {QStringLiteral("INTEGER"), FieldType::Integer},
        {QStringLiteral("DATE"), FieldType::Date},
        {QStringLiteral("BOOLEAN"), FieldType::Boolean},
        {QStringLiteral("PL/SQL BOOLEAN"), FieldType::Boolean},
        {QStringLiteral("LONG"), FieldType::Memo},
        {QStringLiteral("LONG RAW"), FieldType::Memo},
        {QStringLiteral("CLOB"), FieldType::OraClob},
        {QStringLiteral("XMLTYPE"), FieldType::OraClob},
        {QStringLiteral("BLOB"), FieldType::OraBlob},
        {QStringLiteral("BFILE"), FieldType::OraBlob},
        {QStringLiteral("ORDIMAGE"), FieldType::Blob},
        {QStringLiteral("ORDAUDIO"), FieldType::Blob},
        {QStringLiteral("ORDVIDEO"), FieldType::Blob},
    };
    // The lookup uses the upper-cased name, so "varchar2" finds VARCHAR2. Surrounding blanks are
    // not trimmed, so they make a name unknown.
    const auto it = types.constFind(TypeName.toUpper());
    if (it != types.constEnd())
        return it.value();
    throw EKavError(
        QStringLiteral(
            "The routine L1FieldTypeNameToFieldType in unit L1DBMisc doesn't implement "
            "casting of the type '%1'.\nThis routine must be extended to handle this type.")
            .arg(TypeName));
}

} // namespace kav
