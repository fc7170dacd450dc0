/*
 * Turns search constraints on table-node fields into SQL predicates and stored query XML, and
 * reads them back. A typed search text goes through TKavQueryConstraints::CreateConstraint, which
 * asks every registered handler for a score and lets the highest scorer build the constraint; a
 * stored <Constraint> goes through the reader registered for its Type name. Each constraint
 * renders its predicate from the node's alias and the field name, and formats values with the
 * literal helpers here (quoted text, checked numbers, DATE literals). The list joins the non-empty
 * predicates with AND and counts every Add and Clear.
 */
#include "Lib/Skjemasystem/Query/KAV_QueryConstraints.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/KAV_Writer.h"
#include "Lib/Foundation/KAV_XDom.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_FieldLayout.h"
#include "Lib/Skjemasystem/Query/KAV_QueryTableNodes.h"
#include "Platform/SqlLexer.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

namespace kav {

namespace {

// ASCII letters without regard to case, as type names are compared.
bool sameTypeName(const QString &a, const QString &b)
{
    // Unequal lengths can never match, so the loop below only compares characters pairwise.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a.at(i), y = b.at(i);
        // Only characters below 128 are lowered, so non-ASCII letters must match exactly: "Range"
        // equals "RANGE", but "Å" does not equal "å".
        if (x.unicode() < 128)
            x = QChar(QLatin1Char(char(std::tolower(x.unicode()))));
        if (y.unicode() < 128)
            y = QChar(QLatin1Char(char(std::tolower(y.unicode()))));
        if (x != y)
            return false;
    }
    return true;
}

// '...' with every quote inside doubled, closed by its last character.
bool isPlainStringLiteral(QStringView Text)
{
    // A literal needs at least the two enclosing quotes; "''" is the empty string and passes.
    if (Text.size() < 2 || Text.front() != QLatin1Char('\'') || Text.back() != QLatin1Char('\''))
        return false;
    const QStringView inside = Text.mid(1, Text.size() - 2);
    for (qsizetype i = 0; i < inside.size(); ++i) {
        if (inside.at(i) != QLatin1Char('\''))
            continue;
        // A quote inside must be followed by a second quote: "'it''s'" passes, "'a'b'" fails
        // because the lone middle quote is not doubled.
        if (i + 1 >= inside.size() || inside.at(i + 1) != QLatin1Char('\''))
            return false;
        // Skips the doubling quote so it is not read as the start of another pair.
        ++i;
    }
    return true;
}

// A value shown in a message, cut short when long.
QString shown(const QString &Value)
{
    // Keeps messages readable: a longer value becomes its first 77 characters plus "...", 80
    // characters in all.
    return Value.size() > 80 ? Value.left(77) + QStringLiteral("...") : Value;
}

} // namespace

// ---------------------------------------------------------------------------
// SQL pieces

QString KavQuoteSQLText(const QString &Text)
{
    // Doubles each single quote and wraps the result, so "O'Brien" becomes 'O''Brien'.
    QString quoted = Text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString KavQuoteSQLLikePattern(const QString &Pattern)
{
    QString escaped = Pattern;
    // Backslashes are doubled before quoting; % and _ are left as they are, so they still act as
    // LIKE wildcards.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return KavQuoteSQLText(escaped);
}

bool KavIsNumericField(const TKavMetaData_Field *Field)
{
    return isNumericFieldType(Field->GetFieldType());
}

QString KavSQLNumber(const QString &Value, const TKavMetaData_Field *Field)
{
    // Unsigned or signed decimal with an optional exponent of one to four digits; "1e5" and ".5"
    // pass, "1e" and "0x10" do not.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d{1,4})?$"));
    QString v = Value.trimmed();
    // A decimal comma is accepted and turned into a point, so "1,5" is sent as 1.5; the normalized
    // text, not the typed one, is returned.
    v.replace(QLatin1Char(','), QLatin1Char('.'));
    if (!number.match(v).hasMatch())
        throw EKavError(
            QStringLiteral("Feltet %1 kan bare søkes på med tall, og '%2' er ikke et tall.")
                .arg(Field->GetDisplayName().isEmpty() ? Field->Name() : Field->GetDisplayName(),
                     shown(Value)));
    return v;
}

QString KavSQLLiteral(const QString &Value, const TKavMetaData_Field *Field)
{
    // Date fields are checked first, then numeric ones; any other field type gets a quoted text
    // literal.
    if (KavIsDateField(Field))
        return KavSQLDate(Value, Field);
    return KavIsNumericField(Field) ? KavSQLNumber(Value, Field) : KavQuoteSQLText(Value);
}

bool KavIsDateField(const TKavMetaData_Field *Field)
{
    const FieldType type = Field->GetFieldType();
    // Both Date and DateTime count as dates, so a DateTime column is compared against a DATE
    // literal built from a date only.
    return type == FieldType::Date || type == FieldType::DateTime;
}

namespace {

// The date of a text of one to two digits, one to two digits and four digits
// (or four, then one to two and one to two) between the separator; an
// invalid date when the text is not of that form or no day of the calendar.
QDate numericDate(QStringView text, QChar separator, bool yearFirst)
{
    int parts[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int part = 0;
    for (const QChar c : text) {
        if (c == separator) {
            // A third separator means more than three parts, which no accepted form has.
            if (++part > 2)
                return {};
        } else if (c >= u'0' && c <= u'9') {
            parts[part] = parts[part] * 10 + (c.unicode() - u'0');
            // More than four digits in a part rejects the text at once, which also keeps the
            // part's value from growing large.
            if (++digits[part] > 4)
                return {};
        } else {
            return {};
        }
    }
    // The year part sits first in year-first text and last otherwise; it must have exactly four
    // digits and the other two parts one or two.
    const int year = yearFirst ? 0 : 2;
    if (part != 2 || digits[year] != 4)
        return {};
    for (int i = 0; i < 3; ++i)
        if (i != year && (digits[i] < 1 || digits[i] > 2))
            return {};
    // Example: "31.12.2024" day-first gives parts 31, 12, 2024 and QDate(2024, 12, 31);
    // "31.2.2024" passes the shape checks but QDate makes it invalid.
    return yearFirst ? QDate(parts[0], parts[1], parts[2]) : QDate(parts[2], parts[1], parts[0]);
}

} // namespace

QString KavSQLDate(const QString &Value, const TKavMetaData_Field *Field)
{
    const QString text = Value.trimmed();
    // The two forms every user may write ("d.M.yyyy", "yyyy-M-d") are read
    // directly: the locale's parser costs a search more than the rest of its
    // statement. Anything else, a day that is not in the calendar too, goes
    // the locale's way below.
    for (const bool yearFirst : {false, true}) {
        // Day-first text uses '.', year-first text uses '-': "5.3.2024" and "2024-3-5" both yield
        // DATE '2024-03-05'.
        const QDate date =
            numericDate(text, yearFirst ? QLatin1Char('-') : QLatin1Char('.'), yearFirst);
        if (date.isValid())
            return QStringLiteral("DATE '%1'").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
    }
    const QLocale locale;
    // The locale's own formats with the year in full: a two-digit year would
    // leave the century to guess.
    const auto fullYear = [](QString format) {
        // A locale format like "dd.MM.yy" becomes "dd.MM.yyyy"; a format already holding "yyyy" is
        // kept as it is.
        if (!format.contains(QLatin1String("yyyy")))
            format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        return format;
    };
    // The two fixed forms are tried again here with the locale's parser, ahead of the locale's
    // short and long formats, stopping at the first that parses.
    const QString formats[] = {QStringLiteral("d.M.yyyy"), QStringLiteral("yyyy-M-d"),
                               fullYear(locale.dateFormat(QLocale::ShortFormat)),
                               fullYear(locale.dateFormat(QLocale::LongFormat))};
    // A run of exactly four digits bounded by non-digits or the ends; text without such a year is
    // rejected without trying any format, so "31.12.24" fails.
    static const QRegularExpression fourDigitYear(QStringLiteral("(^|\\D)\\d{4}(\\D|$)"));
    QDate date;
    if (fourDigitYear.match(text).hasMatch())
        for (const QString &format : formats)
            if ((date = locale.toDate(text, format)).isValid())
                break;
    // Reached for text no format reads and for valid-looking text naming a day the calendar lacks.
    if (!date.isValid())
        throw EKavError(
            QStringLiteral("Feltet %1 kan bare søkes på med datoer, og '%2' er ikke en dato "
                           "(skriv for eksempel 31.12.2024).")
                .arg(Field->GetDisplayName().isEmpty() ? Field->Name() : Field->GetDisplayName(),
                     shown(Value)));
    // Always ISO yyyy-MM-dd inside the DATE keyword, whatever form the user typed.
    return QStringLiteral("DATE '%1'").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

int KavIntegerAttribute(const QDomElement &Element, const QString &Name, int Default)
{
    // A missing attribute yields the default; a present but empty or non-integer attribute throws,
    // so callers can tell the two apart.
    if (!Element.hasAttribute(Name))
        return Default;
    const QString text = Element.attribute(Name);
    bool ok = false;
    // Surrounding blanks are tolerated: " 7 " reads as 7.
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw EKavError(
            QStringLiteral("'%1' er ikke en gyldig heltallsverdi (attributtet %2 i <%3>).")
                .arg(shown(text), Name, Element.tagName()));
    return value;
}

// ---------------------------------------------------------------------------
// The list

IKavQueryConstraintPtr TKavQueryConstraints::GetConstraint(int Index) const
{
    // Valid indices run from 0 to the count minus one.
    KAV_ASSERT(Index >= 0 && Index < m_items.size(),
               "TKavQueryConstraints.GetConstraint: index out of range");
    return m_items.at(Index);
}

QString TKavQueryConstraints::GetSQL() const
{
    QStringList parts;
    for (const auto &constraint : m_items) {
        const QString sql = constraint->GetSQLConstraint();
        // Constraints that render nothing (a range with both bounds empty, an empty id list) are
        // left out, so no stray AND appears; an empty list gives an empty string.
        if (!sql.isEmpty())
            parts << sql;
    }
    return parts.join(QStringLiteral(" AND "));
}

int TKavQueryConstraints::Add(const IKavQueryConstraintPtr &Constraint)
{
    KAV_ASSERT(Constraint, "TKavQueryConstraints.Add: no constraint");
    // Appends at the end, so the returned index is the new last position and earlier indices stay
    // valid.
    m_items.append(Constraint);
    // Every change to the list bumps the counter, so a holder that remembers it can tell additions
    // and clears apart from an unchanged list.
    ++m_changeCount;
    return int(m_items.size()) - 1;
}

IKavQueryConstraintPtr TKavQueryConstraints::CreateConstraint(const IKavNodeFieldPtr &NodeField,
                                                              const QString &Text) const
{
    KAV_ASSERT(NodeField, "TKavQueryConstraints.CreateConstraint: no node field");
    KAV_ASSERT(NodeField->GetTableNode(), "TKavQueryConstraints.CreateConstraint: no node");
    KAV_ASSERT(NodeField->GetField(), "TKavQueryConstraints.CreateConstraint: no field");
    // Empty text is refused before any handler is asked, with a message naming the field.
    if (Text.isEmpty()) {
        const TKavMetaData_Field *field = NodeField->GetField();
        throw EKavError(
            QStringLiteral("Feltet %1 har ingen søkeverdi: skriv inn det du vil søke etter.")
                .arg(field->GetDisplayName().isEmpty() ? field->Name() : field->GetDisplayName()));
    }
    const auto *handlers = KavConstraintHandlers();
    KAV_ASSERT(handlers, "TKavQueryConstraints.CreateConstraint: the query system has not started");
    // The handler with the highest score for this field and text builds the constraint; see
    // FindBestHandler for ties.
    const auto handler = handlers->FindBestHandler(*NodeField, Text);
    // Only an empty handler registry leaves no handler, since every registered handler is a
    // candidate whatever its score.
    if (!handler)
        throw EKavError(
            QStringLiteral("Komponent for å håndtere søk av type: '%1' mangler.").arg(Text));
    return handler->CreateConstraint(*NodeField, Text);
}

void TKavQueryConstraints::Clear()
{
    m_items.clear();
    // Clearing counts as a change even when the list was already empty.
    ++m_changeCount;
}

void TKavQueryConstraints::SaveToXML(IKavManualXMLWriter &Writer) const
{
    // Constraints are written in list order, each as its own <Constraint> element inside
    // <Constraints>.
    Writer.StartTag(QStringLiteral("Constraints"), true, true);
    for (const auto &constraint : m_items)
        constraint->SaveToXML(Writer);
    Writer.EndTag(QStringLiteral("Constraints"), true, true);
}

IKavInspectorEditableQueryConstraintPtr
TKavQueryConstraints::FindEditableConstraint(const IKavTableNode *Node,
                                             const TKavMetaData_Field *Field) const
{
    for (const auto &constraint : m_items) {
        // Constraints that are not editable are skipped; the first editable one on the same node
        // object and the same field object is returned.
        auto editable = std::dynamic_pointer_cast<IKavInspectorEditableQueryConstraint>(constraint);
        // Node and field are matched by identity, not by ID or name, so a copy of the node does
        // not match.
        if (editable && editable->GetTableNode().get() == Node && editable->GetField() == Field)
            return editable;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Constraint types

TKavSimpleQueryConstraint::TKavSimpleQueryConstraint(const IKavTableNodePtr &Node,
                                                     TKavMetaData_Field *Field,
                                                     const QString &Value)
    : m_nodes(std::make_shared<TKavTableNodes>()), m_field(Field), m_value(Value), m_node(Node)
{
    KAV_ASSERT(Node, "TKavSimpleQueryConstraint.Create: no node");
    KAV_ASSERT(Field, "TKavSimpleQueryConstraint.Create: no field");
    // The node list holds exactly the one node this constraint reads from.
    m_nodes->Add(Node);
}

QString TKavSimpleQueryConstraint::Column() const
{
    // Alias, a dot and the column name, for example "T1.NAME"; the node's alias must be set before
    // any SQL is built.
    return m_node->GetAlias() + QLatin1Char('.') + m_field->Name();
}

void TKavSimpleQueryConstraint::WriteFieldRefToXML(IKavManualXMLWriter &Writer) const
{
    // NodeID and FieldID are what the reader later maps back to a node and a field on its table.
    Writer.EmptyTagWithAttributes(QStringLiteral("FieldRef"),
                                  {QStringLiteral("NodeID"), QString::number(m_node->GetID()),
                                   QStringLiteral("FieldID"), QString::number(m_field->FieldID())},
                                  true, true);
}

void TKavSimpleQueryConstraint::SaveToXML(IKavManualXMLWriter &Writer) const
{
    Writer.StartTagWithAttributes(QStringLiteral("Constraint"),
                                  {QStringLiteral("Type"), GetTypeName()}, true, true);
    // Element writes the text exactly (escaped), so the value reads back as
    // typed; a value of blanks only goes in CDATA, since readers drop text
    // that is only white space.
    const QString value = GetValue();
    // A value of blanks only, such as "  ", takes the CDATA path; an empty value and any other
    // text go through Element.
    if (!value.isEmpty() && value.trimmed().isEmpty()) {
        Writer.StartTag(QStringLiteral("Value"), true, false);
        Writer.CData(value);
        Writer.EndTag(QStringLiteral("Value"), false, true);
    } else {
        Writer.Element(QStringLiteral("Value"), value, true);
    }
    WriteFieldRefToXML(Writer);
    Writer.EndTag(QStringLiteral("Constraint"), true, true);
}

// Predicate of the form kav_charutil.contains(T1.TEXT,'word')>0, with the value quoted as text.
QString TKavContextConstraint::GetSQLConstraint() const
{
    return QStringLiteral("kav_charutil.contains(") + Column() + QLatin1Char(',') +
           KavQuoteSQLText(m_value) + QStringLiteral(")>0");
}

QString TKavSimpleStringConstraint::GetSQLConstraint() const
{
    const QString column = Column();
    QString left;
    QString right;
    switch (m_field->GetCharCase()) {
    case TKavMetaData_Field::ccNormal:
        // ccNormal compares upper-cased on both sides; a lone "%" matches everything anyway, so
        // the column is left bare then.
        left = m_value == QLatin1String("%") ? column
                                             : QStringLiteral("upper(") + column + QLatin1Char(')');
        right = m_value.toUpper();
        break;
    case TKavMetaData_Field::ccUpperCase:
        // Upper- and lower-case fields hold their values in one case already, so only the search
        // value is converted.
        left = column;
        right = m_value.toUpper();
        break;
    case TKavMetaData_Field::ccLowerCase:
        left = column;
        right = m_value.toLower();
        break;
    default:
        // Any other case value leaves both sides empty after the assertion.
        KAV_ASSERT(false, "TKavSimpleStringConstraint.GetSQLConstraint: unknown character case");
    }
    // A % anywhere makes it a LIKE: "ab%" on a ccNormal field gives upper(T1.NAME) LIKE 'AB%';
    // without % it is an equality with the quoted value.
    if (m_value.contains(QLatin1Char('%')))
        return left + QStringLiteral(" LIKE ") + KavQuoteSQLLikePattern(right);
    return left + QStringLiteral(" = ") + KavQuoteSQLText(right);
}

QString TKavNullConstraint::GetSQLConstraint() const
{
    // The stored value, typically "#NULL", is not used in the predicate.
    return Column() + QStringLiteral(" IS NULL");
}

QString TKavSimpleNormalConstraint::GetSQLConstraint() const
{
    // The value is formatted by field type, so a non-number on a numeric field or a non-date on a
    // date field throws here, when the SQL is built.
    return Column() + QStringLiteral(" = ") + KavSQLLiteral(m_value, m_field);
}

TKavSimpleRangeConstraint::TKavSimpleRangeConstraint(const IKavTableNodePtr &Node,
                                                     TKavMetaData_Field *Field, const QString &Text)
    : TKavInspectorEditableSimpleQueryConstraint(Node, Field, QString())
{
    // Splits at the first "..": "10..20" gives 10 and 20, "..5" gives an empty low bound and 5,
    // "3.." an empty high bound.
    const qsizetype at = Text.indexOf(QStringLiteral(".."));
    KAV_ASSERT(at >= 0, "TKavSimpleRangeConstraint.Create: the text has no \"..\"");
    m_value = Text.left(at).trimmed();
    m_high = Text.mid(at + 2).trimmed();
}

std::shared_ptr<TKavSimpleRangeConstraint>
TKavSimpleRangeConstraint::CreateFromBounds(const IKavTableNodePtr &Node, TKavMetaData_Field *Field,
                                            const QString &Low, const QString &High)
{
    // The bounds are trimmed and joined with ".." so the constructor's split recovers them.
    return std::make_shared<TKavSimpleRangeConstraint>(
        Node, Field, Low.trimmed() + QStringLiteral("..") + High.trimmed());
}

QString TKavSimpleRangeConstraint::GetValue() const
{
    // Recombines the bounds into the typed form, which is what SaveToXML stores and the reader
    // splits again.
    return m_value + QStringLiteral("..") + m_high;
}

QString TKavSimpleRangeConstraint::GetSQLConstraint() const
{
    const QString &low = m_value;
    const QString &high = m_high;
    // No bounds at all yields no predicate, so the list's SQL skips this constraint.
    if (low.isEmpty() && high.isEmpty())
        return QString();
    const QString column = Column();
    const auto literal = [this](const QString &bound) { return KavSQLLiteral(bound, m_field); };
    // One missing bound makes the range open-ended; both bounds present give an inclusive BETWEEN.
    if (low.isEmpty())
        return column + QStringLiteral(" <= ") + literal(high);
    if (high.isEmpty())
        return column + QStringLiteral(" >=") + literal(low);
    return column + QStringLiteral(" BETWEEN ") + literal(low) + QStringLiteral(" AND ") +
           literal(high);
}

bool TKavInSubQueryConstraint::IsIdList(const QString &Value)
{
    // Read by the access layer's own lexer, so that what is taken for one
    // literal here is one literal to the server as well.
    static const QRegularExpression number(
        QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    // Non-blank tokens are gathered so the grammar check below sees only literals and punctuation.
    QList<sql::Token> items;
    for (const sql::Token &token : sql::tokenize(Value)) {
        if (token.type != sql::Token::Space) {
            items.append(token);
            continue;
        }
        // The lexer counts comments as blanks; a list has none. Nor has it
        // other blanks than the server's own (others it reads as parts of a name).
        for (const QChar c : token.text(Value))
            if (!QStringLiteral(" \t\n\r\f").contains(c))
                return false;
    }
    // Empty or all-blank text counts as a list; GetSQLConstraint then renders nothing for it.
    if (items.isEmpty())
        return true;
    qsizetype i = 0;
    qsizetype end = items.size();
    // Parentheses are optional but must come as a pair around the whole list; "(1,2" and "1,2)"
    // fail.
    if (items.first().isPunct(Value, QLatin1StringView("("))) {
        if (end < 2 || !items.last().isPunct(Value, QLatin1StringView(")")))
            return false;
        i = 1;
        --end;
    }
    const auto text = [&](const sql::Token &t) { return t.text(Value).toString(); };
    for (;;) {
        if (i >= end)
            return false; // "()", or a comma at the end
        const sql::Token &item = items.at(i);
        // A sign is accepted only directly before a number: "-3" passes, "- 3" fails because the
        // number does not start one position after the sign.
        if (item.isPunct(Value, QLatin1StringView("-")) ||
            item.isPunct(Value, QLatin1StringView("+"))) {
            // A sign written against its number.
            if (i + 1 >= end || items.at(i + 1).type != sql::Token::Number ||
                items.at(i + 1).pos != item.pos + 1)
                return false;
            ++i;
        }
        const sql::Token &literal = items.at(i);
        if (literal.type == sql::Token::Number) {
            // The number must also fit the plain decimal form, so tokens the lexer reads as
            // numbers in other shapes are refused.
            if (!number.match(text(literal)).hasMatch())
                return false;
        } else if (literal.type == sql::Token::String) {
            // Plain '...' only: no E'', N'' or unterminated text.
            if (!isPlainStringLiteral(literal.text(Value)))
                return false;
        } else {
            return false;
        }
        // Reaching the end right after a literal completes the list: "(1, 2,'a''b')" passes,
        // "1,2," fails on the next turn of the loop.
        if (++i == end)
            return true;
        // Literals must be separated by commas; "1 2" fails here.
        if (!items.at(i).isPunct(Value, QLatin1StringView(",")))
            return false;
        ++i;
    }
}

QString KavSQLIdList(const QStringList &IDs, const TKavMetaData_Field *KeyField)
{
    KAV_ASSERT(KeyField, "KavSQLIdList: no key field");
    KAV_ASSERT(!IDs.isEmpty(), "KavSQLIdList: no ids");
    QStringList literals;
    literals.reserve(IDs.size());
    for (const QString &id : IDs)
        literals << KavSQLLiteral(id, KeyField);
    return QLatin1Char('(') + literals.join(QLatin1Char(',')) + QLatin1Char(')');
}

TKavInSubQueryConstraint::TKavInSubQueryConstraint(const IKavTableNodePtr &Node,
                                                   TKavMetaData_Field *Field, const QString &Value)
    : TKavSimpleQueryConstraint(Node, Field, Value)
{
    // Values that are not id lists are refused when the constraint is built, including those read
    // from stored XML.
    if (!IsIdList(Value))
        throw EKavError(
            QStringLiteral(
                "Ugyldig verdi for søk i liste: bare en liste av id-er som (1,2,3) er tillatt, "
                "ikke '%1'.")
                .arg(shown(Value.trimmed())));
}

// This constructor skips the id-list check, so the value may be any subquery text; it is reached
// only through CreateFromProgramSQL.
TKavInSubQueryConstraint::TKavInSubQueryConstraint(const IKavTableNodePtr &Node,
                                                   TKavMetaData_Field *Field, const QString &Value,
                                                   Trusted)
    : TKavSimpleQueryConstraint(Node, Field, Value)
{}

std::shared_ptr<TKavInSubQueryConstraint>
TKavInSubQueryConstraint::CreateFromProgramSQL(const IKavTableNodePtr &Node,
                                               TKavMetaData_Field *Field, const QString &SubQuery)
{
    // Built with new and wrapped, passing the tag that selects the unchecked constructor.
    return std::shared_ptr<TKavInSubQueryConstraint>(
        new TKavInSubQueryConstraint(Node, Field, SubQuery, Trusted{}));
}

void TKavInSubQueryConstraint::SaveToXML(IKavManualXMLWriter &Writer) const
{
    // The reader takes only id lists; a program-made subquery written here
    // would make a stored query that can never be opened again.
    if (!IsIdList(m_value))
        throw EKavError(QStringLiteral(
            "Søket er avgrenset av programmet til et utvalg (for eksempel innholdet i en "
            "liste) som ikke kan lagres som en spørring. Lagre radene i en liste i stedet, "
            "eller gjør søket uten utvalget og lagre det."));
    TKavSimpleQueryConstraint::SaveToXML(Writer);
}

QString TKavInSubQueryConstraint::GetSQLConstraint() const
{
    QString value = m_value.trimmed();
    // An empty value renders no predicate, so the list leaves it out.
    if (value.isEmpty())
        return QString();
    // A bare list "1,2" is wrapped, giving "(T1.ID in (1,2))"; text already starting with "(" is
    // used as it is.
    if (!value.startsWith(QLatin1Char('(')))
        value = QLatin1Char('(') + value + QLatin1Char(')');
    return QLatin1Char('(') + Column() + QStringLiteral(" in ") + value + QLatin1Char(')');
}

// ---------------------------------------------------------------------------
// Readers

IKavQueryConstraintPtr TKavSimpleQueryConstraintReader::CreateFromDOMConstraint(
    const QDomElement &Element, const IKavInternalIDMapping &IDMapping) const
{
    KAV_ASSERT(!Element.isNull(),
               "TKavSimpleQueryConstraintReader.CreateFromDOMConstraint: no element");
    const QString place = QStringLiteral("TKavSimpleQueryConstraintReader.CreateFromDOMConstraint");
    const QString type = Element.attribute(QStringLiteral("Type"));
    // Type names are compared ignoring ASCII case, so "range" in the XML finds the "Range" reader.
    if (!sameTypeName(type, GetTypeName()))
        KavRaiseInternalError(
            QStringLiteral("Uoverenstemmelse med typename. Var: %1, skulle ha vært: %2")
                .arg(shown(type), GetTypeName()),
            place);
    // elementsByTagName searches all descendants, so exactly one <Value> anywhere under the
    // constraint is required.
    const QDomNodeList values = Element.elementsByTagName(QStringLiteral("Value"));
    if (values.size() != 1)
        KavRaiseInternalError(QStringLiteral("Ikke entyding <Value> element i <Constraint>"),
                              place);
    // The text content is taken whole, so a value stored in CDATA reads back with its blanks.
    const QString value = KavGetTextContent(values.at(0));
    const QDomNodeList refs = Element.elementsByTagName(QStringLiteral("FieldRef"));
    if (refs.size() != 1)
        KavRaiseInternalError(QStringLiteral("Ikke entyding <FieldRef> element i <Constraint>"),
                              place);
    const QDomElement ref = refs.at(0).toElement();
    // -1 marks a missing attribute; a present attribute that is not an integer throws inside
    // KavIntegerAttribute.
    const int nodeID = KavIntegerAttribute(ref, QStringLiteral("NodeID"), -1);
    const int fieldID = KavIntegerAttribute(ref, QStringLiteral("FieldID"), -1);
    if (nodeID == -1)
        KavRaiseInternalError(QStringLiteral("Manglende NodeID i <FieldRef> element"), place);
    if (fieldID == -1)
        KavRaiseInternalError(QStringLiteral("Manglende FieldID i <FieldRef> element"), place);
    // Only non-negative IDs are looked up in the mapping from stored node IDs to the current
    // tree's nodes.
    const IKavTableNodePtr node = nodeID >= 0 ? IDMapping.FindNode(nodeID) : nullptr;
    if (!node)
        throw EKavError(
            QStringLiteral("Klarte ikke avbilde nodeID=%1 til gjeldende node").arg(nodeID));
    // The field ID is looked up on the mapped node's own table, so the field must belong to that
    // table.
    TKavMetaData_Field *field = node->GetTable()->FindFieldByID(fieldID);
    if (!field)
        KavRaiseInternalError(QStringLiteral("Klarte ikke finne felt med ID=%1 i tabellnoden: %2")
                                  .arg(fieldID)
                                  .arg(node->GetTable()->Name()));
    // The subclass builds the concrete constraint from the node, field and stored value text.
    auto constraint = CreateConstraint(node, field, value);
    KAV_ASSERT(constraint,
               "TKavSimpleQueryConstraintReader.CreateFromDOMConstraint: no constraint made");
    return constraint;
}

IKavQueryConstraintPtr TKavSimpleContextConstraintReader::CreateConstraint(
    const IKavTableNodePtr &Node, TKavMetaData_Field *Field, const QString &Value) const
{
    KAV_ASSERT(Node && Field,
               "TKavSimpleContextConstraintReader.CreateConstraint: no node or field");
    return std::make_shared<TKavContextConstraint>(Node, Field, Value);
}

IKavQueryConstraintPtr TKavSimpleStringConstraintReader::CreateConstraint(
    const IKavTableNodePtr &Node, TKavMetaData_Field *Field, const QString &Value) const
{
    return std::make_shared<TKavSimpleStringConstraint>(Node, Field, Value);
}

IKavQueryConstraintPtr TKavNullConstraintReader::CreateConstraint(const IKavTableNodePtr &Node,
                                                                  TKavMetaData_Field *Field,
                                                                  const QString &Value) const
{
    return std::make_shared<TKavNullConstraint>(Node, Field, Value);
}

IKavQueryConstraintPtr TKavSimpleNormalConstraintReader::CreateConstraint(
    const IKavTableNodePtr &Node, TKavMetaData_Field *Field, const QString &Value) const
{
    return std::make_shared<TKavSimpleNormalConstraint>(Node, Field, Value);
}

IKavQueryConstraintPtr TKavSimpleRangeConstraintReader::CreateConstraint(
    const IKavTableNodePtr &Node, TKavMetaData_Field *Field, const QString &Value) const
{
    KAV_ASSERT(Node && Field, "TKavSimpleRangeConstraintReader.CreateConstraint: no node or field");
    // A stored range without ".." is reported before the constructor, whose own assertion needs
    // the separator.
    if (!Value.contains(QStringLiteral("..")))
        KavRaiseInternalError(
            QStringLiteral("Verdien til et Range-søk mangler \"..\": %1").arg(shown(Value)),
            QStringLiteral("TKavSimpleRangeConstraintReader.CreateConstraint"));
    return std::make_shared<TKavSimpleRangeConstraint>(Node, Field, Value);
}

IKavQueryConstraintPtr TKavInSubQueryConstraintReader::CreateConstraint(
    const IKavTableNodePtr &Node, TKavMetaData_Field *Field, const QString &Value) const
{
    // Uses the checking constructor, so only id lists can be read back from XML.
    return std::make_shared<TKavInSubQueryConstraint>(Node, Field, Value);
}

// ---------------------------------------------------------------------------
// Handlers

int TKavQueryConstraintHandler_ContextConstraint::GetScore(const IKavNodeField &NodeField,
                                                           const QString &) const
{
    // 40 outranks the text-field handler's 30, so a context field that is also a text field gets a
    // context constraint.
    return NodeField.GetField()->GetIsContextField() ? 40 : 0;
}

IKavQueryConstraintPtr
TKavQueryConstraintHandler_ContextConstraint::CreateConstraint(const IKavNodeField &NodeField,
                                                               const QString &Text) const
{
    return std::make_shared<TKavContextConstraint>(NodeField.GetTableNode(), NodeField.GetField(),
                                                   Text);
}

int TKavQueryConstraintHandler_SimpleStringConstraint::GetScore(const IKavNodeField &NodeField,
                                                                const QString &) const
{
    // Text fields get the string constraint, with its case handling and % matching.
    return NodeField.GetField()->IsTextField() ? 30 : 0;
}

IKavQueryConstraintPtr
TKavQueryConstraintHandler_SimpleStringConstraint::CreateConstraint(const IKavNodeField &NodeField,
                                                                    const QString &Text) const
{
    return std::make_shared<TKavSimpleStringConstraint>(NodeField.GetTableNode(),
                                                        NodeField.GetField(), Text);
}

int TKavQueryConstraintHandler_SimpleRangeConstraint::GetScore(const IKavNodeField &NodeField,
                                                               const QString &Text) const
{
    // Only non-text fields with ".." score here; on a text field ".." is searched as plain text.
    return !NodeField.GetField()->IsTextField() && Text.contains(QStringLiteral("..")) ? 30 : 0;
}

IKavQueryConstraintPtr
TKavQueryConstraintHandler_SimpleRangeConstraint::CreateConstraint(const IKavNodeField &NodeField,
                                                                   const QString &Text) const
{
    return std::make_shared<TKavSimpleRangeConstraint>(NodeField.GetTableNode(),
                                                       NodeField.GetField(), Text);
}

int TKavQueryConstraintHandler_SimpleNormalConstraint::GetScore(const IKavNodeField &,
                                                                const QString &) const
{
    // The fallback for every field and text: its 10 beats no other positive score.
    return 10;
}

IKavQueryConstraintPtr
TKavQueryConstraintHandler_SimpleNormalConstraint::CreateConstraint(const IKavNodeField &NodeField,
                                                                    const QString &Text) const
{
    return std::make_shared<TKavSimpleNormalConstraint>(NodeField.GetTableNode(),
                                                        NodeField.GetField(), Text);
}

int TKavQueryConstraintHandler_NullConstraint::GetScore(const IKavNodeField &,
                                                        const QString &Text) const
{
    // "#NULL" in any ASCII case scores 45, above all other handlers, so it always wins over
    // string, context and range searches.
    return sameTypeName(Text, QStringLiteral("#NULL")) ? 45 : 0;
}

IKavQueryConstraintPtr
TKavQueryConstraintHandler_NullConstraint::CreateConstraint(const IKavNodeField &NodeField,
                                                            const QString &Text) const
{
    return std::make_shared<TKavNullConstraint>(NodeField.GetTableNode(), NodeField.GetField(),
                                                Text);
}

// ---------------------------------------------------------------------------
// Registries

void TKAVQueryConstraintReaders::RegisterReader(const IKavQueryConstraintReaderPtr &Reader)
{
    KAV_ASSERT(Reader, "TKAVQueryConstraintReaders.RegisterReader: no reader");
    // Two readers whose type names differ only in ASCII case count as duplicates.
    KAV_ASSERT(!FindReader(Reader->GetTypeName()),
               "Readerens type har samme navn som en annen readers type.");
    m_items.append(Reader);
}

IKavQueryConstraintReaderPtr TKAVQueryConstraintReaders::FindReader(const QString &TypeName) const
{
    // The first reader whose name matches ignoring ASCII case is returned; none gives null.
    for (const auto &reader : m_items)
        if (sameTypeName(reader->GetTypeName(), TypeName))
            return reader;
    return nullptr;
}

IKavQueryConstraintHandlerPtr
TKAVQueryConstraintHandlers::FindBestHandler(const IKavNodeField &NodeField,
                                             const QString &Text) const
{
    IKavQueryConstraintHandlerPtr best;
    // Starting far below zero lets even a handler with a negative score be chosen, so a non-empty
    // registry always yields a handler.
    int bestScore = -1000;
    for (const auto &handler : m_items) {
        const int score = handler->GetScore(NodeField, Text);
        // A strict comparison means that on equal scores the earlier registered handler wins.
        if (score > bestScore) {
            bestScore = score;
            best = handler;
        }
    }
    return best;
}

void TKAVQueryConstraintHandlers::RegisterHandler(const IKavQueryConstraintHandlerPtr &Handler)
{
    KAV_ASSERT(Handler, "TKAVQueryConstraintHandlers.RegisterHandler: no handler");
    // Handlers are kept in registration order, which decides ties in FindBestHandler; duplicates
    // are not checked.
    m_items.append(Handler);
}

} // namespace kav
