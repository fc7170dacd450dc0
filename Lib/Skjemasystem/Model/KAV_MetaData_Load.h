#pragma once

// What the metadata model's files share to read the load's rows and to
// compare names: name comparison without regard to case, and reading texts,
// flags and integers from a result by the thousand. Defined with the load
// (KAV_MetaData_Load.cpp); the tables' and keys' files read their rows with
// them too. Internal to the model: nothing outside Lib/Skjemasystem/Model
// includes this.

#include "Lib/DBServices/DbQuery.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace kav {

// Named, not anonymous: the Columns of the tables and keys below hold columns,
// so a column has their linkage; in an anonymous namespace each translation
// unit (a unity batch is one) would define it with a type of its own.
namespace metadata_load {

// ---------------------------------------------------------------- names

// Orders names of tables and keys without regard to case, as the user's
// locale sorts them (<0, 0, >0).
int compareNames(const QString &a, const QString &b);

// Names are looked up by the thousand while a model loads: plain ASCII is
// compared directly, and texts of another length never match (case folding
// keeps the length); anything else goes through Qt's Unicode folding.
bool sameText(QStringView a, QStringView b);

// The first field of the table whose name equals Name without regard to
// case. A scan: a table has tens of fields, and the length check turns most
// away at once; a table's index by folded name would cost more to build
// than the load's look-ups cost.
TKavMetaData_Field *fieldNamed(const TKavMetaData_Table &Table, QStringView Name);

// ---------------------------------------------------------------- row reading

// A column whose values are texts as the server sends them: read as such,
// they are the same as their decoded values, without a variant between.
bool isTextColumn(const DbQuery &q, int index);

// A text column by name; NULL gives an empty text.
QString textOf(const DbQuery &q, const QString &column);

// A whole number from a value of any numeric or text form.
bool toWholeNumber(const QVariant &v, int &out);

// An integer column; NULL gives Default, anything that is not a whole number
// raises the conversion error.
int intOf(const DbQuery &q, const QString &column, int Default = 0);

// A column of a result read row by row by the thousand, looked up by name
// once. A column the result lacks is asked for by name when it is read, which
// raises the error naming it, as reading it by name on every row did.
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

QVariant valueOf(const DbQuery &q, const Column &c);

// A '1' / '0' flag: true only for the text "1" (or the number 1), as
// L1VarToBool reads it.
bool flagOf(const DbQuery &q, const Column &c);

bool isNullAt(const DbQuery &q, const Column &c);

// An int from the server's text of an integer: an optional minus and up to
// ten digits, nothing else. False for anything else (or beyond an int).
bool parseWholeNumber(QByteArrayView raw, int &out);

enum class Cell { Null, Number, Other };

// The cell of a whole-number column as a number, read straight from the
// server's digits; Other where that does not apply (another type, no current
// row, digits beyond an int), for the caller's general path to decide.
Cell wholeNumberAt(const DbQuery &q, const Column &c, int &out);

QString textOf(const DbQuery &q, const Column &c);
int intOf(const DbQuery &q, const Column &c);

} // namespace metadata_load

// The positions of the columns of a MA_SKJEMA__TABELL result.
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
    metadata_load::Column id, displayName, tableType, normalised, defaultFieldLayout,
        defaultSearchSetup, viewerTabTitle, primaryKey, category, listQuery, sequence, schema,
        sortNumber, shortDescription, primarySearchField;
};

// The positions of the columns of a SKJEMA__FREMMED_NOKKEL result.
struct TKavMetaData_ForeignKey::Columns
{
    explicit Columns(const DbQuery &q)
        : id(q, QStringLiteral("NOKKEL_ID")), name(q, QStringLiteral("NAVN")),
          displayName(q, QStringLiteral("DISPLAY_NAVN")),
          fromTable(q, QStringLiteral("FRA_TABELL_ID")),
          toTable(q, QStringLiteral("TIL_TABELL_ID")), useInverse(q, QStringLiteral("BRUK_INVERS")),
          fieldPairs(q, QStringLiteral("FELT_PAR"))
    {}
    metadata_load::Column id, name, displayName, fromTable, toTable, useInverse, fieldPairs;
};

} // namespace kav
