#pragma once

// Conversions of field values and of Oracle type names.

#include "Platform/PgTypes.h"

#include <QString>
#include <QVariant>

namespace kav {

class DbQuery;

// A field that holds a boolean as the text "0" or "1": NULL gives
// DefaultIfNull; any other text raises "Forventet boolsk verdi (av type
// streng) i feltet: <name>, men verdien var: <text>".
bool L1FieldAsBoolean(const QString &FieldName, const QVariant &Value, bool DefaultIfNull);
// The same for a column of the query's current row (query asserted).
bool L1FieldAsBoolean(const DbQuery *Query, const QString &FieldName, bool DefaultIfNull);

// The field type of an Oracle type name (any letter case): VARCHAR2, CHAR,
// ROWID string; NUMBER, FLOAT float; INTEGER integer; DATE date; BOOLEAN and
// PL/SQL BOOLEAN boolean; LONG, LONG RAW memo; CLOB, XMLTYPE the CLOB type;
// BLOB, BFILE the BLOB type; ORDIMAGE, ORDAUDIO, ORDVIDEO blob. Any other
// name raises an error naming it.
FieldType L1FieldTypeNameToFieldType(const QString &TypeName);

} // namespace kav
