#include "Lib/Skjemasystem/Control/KAV_DBList.h"

#include "Platform/KavExceptions.h"
#include "Platform/SqlLexer.h"

#include <algorithm>

namespace kav {

namespace {

const QString kBadListSQL = QStringLiteral(
    "Spørringen til lista kan ikke brukes: den må være én SELECT med like mange sluttparenteser "
    "som startparenteser, uten semikolon og bindevariabler.");

int countOf(QStringView Text, QChar C)
{
    return int(std::count(Text.begin(), Text.end(), C));
}

} // namespace

QString KavCheckedListSelect(const QString &SQL)
{
    // The text is rebuilt from its tokens with every comment made one blank,
    // so that nothing after it can be hidden in a comment.
    QString text;
    int depth = 0;
    bool first = true;
    for (const sql::Token &token : sql::tokenize(SQL)) {
        if (token.type == sql::Token::Space) {
            text += QLatin1Char(' ');
            continue;
        }
        if (first && !token.isWord(SQL, QLatin1StringView("select")))
            throw EKavError(kBadListSQL);
        first = false;
        if (token.type == sql::Token::Bind || token.type == sql::Token::Param)
            throw EKavError(kBadListSQL);
        if (token.type == sql::Token::Punct) {
            const QStringView punct = token.text(SQL);
            if (punct.contains(QLatin1Char(';')))
                throw EKavError(kBadListSQL);
            for (const QChar c : punct) {
                if (c == QLatin1Char('('))
                    ++depth;
                else if (c == QLatin1Char(')') && --depth < 0)
                    throw EKavError(kBadListSQL);
            }
        }
        text += token.text(SQL);
    }
    if (first || depth != 0)
        throw EKavError(kBadListSQL);
    // Read once more as the server will: the closing parenthesis must end
    // the text as a token of its own (an unclosed literal would take it in),
    // and the parentheses must close there and nowhere before.
    const QString wrapped = QLatin1Char('(') + text + QLatin1Char(')');
    const QList<sql::Token> tokens = sql::significant(sql::tokenize(wrapped));
    int level = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const sql::Token &token = tokens.at(i);
        if (token.type != sql::Token::Punct)
            continue;
        const QStringView punct = token.text(wrapped);
        level += countOf(punct, QLatin1Char('(')) - countOf(punct, QLatin1Char(')'));
        if (level <= 0 && i != tokens.size() - 1)
            throw EKavError(kBadListSQL);
    }
    if (tokens.isEmpty() || !tokens.last().isPunct(wrapped, QLatin1StringView(")")) ||
        tokens.last().pos != wrapped.size() - 1 || level != 0)
        throw EKavError(kBadListSQL);
    return wrapped;
}

} // namespace kav
