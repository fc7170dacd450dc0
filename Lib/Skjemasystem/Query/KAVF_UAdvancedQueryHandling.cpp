/*
 * Turns the search text typed for a text field into an SQL condition, choosing the form by the
 * text's first and last characters and otherwise falling back to the simple string constraint. The
 * handler offers the constraint for typed text, and the reader rebuilds the same constraint from a
 * stored query under the type name AdvancedString.
 */
#include "Lib/Skjemasystem/Query/KAVF_UAdvancedQueryHandling.h"

#include "Lib/Foundation/L1DebugWindow.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData.h"

namespace kav {

QString TAdvancedStringConstraint::GetSQLConstraint() const
{
    // The trimmed value picks the form, and inner is the text between its first and last
    // character: "{Hansen}" gives "Hansen". A value shorter than two characters gives an empty
    // inner.
    const QString v = m_value.trimmed();
    const QString inner = v.size() >= 2 ? v.mid(1, v.size() - 2) : QString();
    const QString column = Column();
    QString sql;
    // indexOf finds the first '}', so this form holds only when that first closing brace is the
    // last character: "{a}b}" does not match and falls through to the later cases.
    if (v.startsWith(QLatin1Char('{')) && v.indexOf(QLatin1Char('}')) == v.size() - 1) {
        // Both sound codes are cut to four characters, so that the code of a
        // longer name still matches the code of a shorter one.
        sql = QStringLiteral("substr(kav_charutil.nor_soundex(") + column +
              QStringLiteral("), 1, 4) = ") +
              QStringLiteral("(select substr(kav_charutil.nor_soundex(") + KavQuoteSQLText(inner) +
              QStringLiteral("), 1, 4) from dual)");
    } else if (v.startsWith(QLatin1Char('[')) && v.indexOf(QLatin1Char(']')) == v.size() - 1) {
        // normalize_arg drops backslashes, so the argument needs no LIKE escaping.
        sql = QStringLiteral("substr(kav_charutil.normalize(") + column +
              QStringLiteral("), 1, 200) like ") +
              QStringLiteral("(select substr(kav_charutil.normalize_arg(") +
              KavQuoteSQLText(inner) + QStringLiteral("), 1, 200) from dual)");
    } else if (v.size() >= 1 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) {
        // A quoted value is compared with LIKE against the column as stored, with no normalize or
        // sound call around either side.
        sql = column + QStringLiteral(" like ") + KavQuoteSQLLikePattern(inner);
    } else if (v.startsWith(QLatin1Char('%'))) {
        // Worked case: "%sen" reversed is "nes%", so the reversed column must begin with "nes",
        // which means the column itself ends in "sen". The whole value, with its leading "%", goes
        // through the pattern quoting before it is reversed.
        sql = QStringLiteral("substr(kav_charutil.reverse(") + column +
              QStringLiteral("), 1, 200) like ") +
              QStringLiteral("(select substr(kav_charutil.reverse(") + KavQuoteSQLLikePattern(v) +
              QStringLiteral("), 1, 200) from dual)");
    } else {
        // Any other value goes to the base class, including one with "%" only at the end.
        sql = TKavSimpleStringConstraint::GetSQLConstraint();
    }
    // Every condition built here, of any form, is printed to the debug window before it is
    // returned.
    DebugWindow().Print(sql);
    return sql;
}

int TAdvancedStringConstraintHandler::GetScore(const IKavNodeField &NodeField,
                                               const QString &Text) const
{
    // A field that is not a text field scores 0, so this handler does not offer itself for it.
    if (!NodeField.GetField()->IsTextField())
        return 0;
    const bool wrappedInPercent =
        Text.startsWith(QLatin1Char('%')) && Text.endsWith(QLatin1Char('%'));
    // "%abc%" scores 0 here, and any other text on a text field scores 35.
    return wrappedInPercent ? 0 : 35;
}

IKavQueryConstraintPtr
TAdvancedStringConstraintHandler::CreateConstraint(const IKavNodeField &NodeField,
                                                   const QString &Text) const
{
    return std::make_shared<TAdvancedStringConstraint>(NodeField.GetTableNode(),
                                                       NodeField.GetField(), Text);
}

IKavQueryConstraintPtr TAdvancedStringConstraintReader::CreateConstraint(
    const IKavTableNodePtr &Node, TKavMetaData_Field *Field, const QString &Value) const
{
    return std::make_shared<TAdvancedStringConstraint>(Node, Field, Value);
}

void KavRegisterAdvancedStringSearch()
{
    KavRegisterConstraintHandler(std::make_shared<TAdvancedStringConstraintHandler>());
    KavRegisterConstraintReader(std::make_shared<TAdvancedStringConstraintReader>());
}

} // namespace kav
