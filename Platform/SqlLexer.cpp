/*
 * Splits SQL text into tokens that together cover every character in order, each holding its type,
 * start and length in the original string rather than a copy of the text. tokenize picks each
 * token's kind from the current character and one or two characters of lookahead. Unterminated
 * strings, quoted names, comments and dollar strings run to the end of the text instead of
 * failing. significant drops whitespace and comments for callers that match keywords, and
 * stringValue and identifierValue read a token's value back from the same text it was cut from.
 */
#include "Platform/SqlLexer.h"

namespace kav::sql {

namespace {

// Digits and $ cannot start a Word, so "$1" and "2x" take other branches.
bool isIdentStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isIdentChar(QChar c)
{
    // Oracle names may hold $ and #.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') ||
           c == QLatin1Char('#');
}

} // namespace

QList<Token> tokenize(const QString &sql)
{
    QList<Token> out;
    const int n = sql.size();
    int i = 0;
    // Past the end this gives a null QChar, which is no space, digit, letter or punctuation, so
    // lookahead tests simply fail without bounds checks.
    auto at = [&](int k) { return k < n ? sql.at(k) : QChar(); };
    while (i < n) {
        const int start = i;
        const QChar c = sql.at(i);
        Token::Type type = Token::Punct;
        if (c.isSpace()) {
            while (i < n && sql.at(i).isSpace())
                ++i;
            type = Token::Space;
        } else if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            type = Token::Space;
        } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            // PostgreSQL nests block comments.
            int depth = 0;
            while (i < n) {
                if (sql.at(i) == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (sql.at(i) == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            type = Token::Space;
        } else if (c == QLatin1Char('\'') || ((c == QLatin1Char('E') || c == QLatin1Char('e') ||
                                               c == QLatin1Char('N') || c == QLatin1Char('n')) &&
                                              at(i + 1) == QLatin1Char('\''))) {
            // Only E'...' treats backslash as an escape, so E'a\'b' is one string; plain and
            // N'...' strings escape a quote only by doubling it.
            const bool backslash = (c == QLatin1Char('E') || c == QLatin1Char('e'));
            i += (c == QLatin1Char('\'')) ? 1 : 2;
            while (i < n) {
                const QChar d = sql.at(i);
                if (backslash && d == QLatin1Char('\\')) {
                    i += 2;
                } else if (d == QLatin1Char('\'')) {
                    if (at(i + 1) == QLatin1Char('\'')) {
                        i += 2;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    ++i;
                }
            }
            // A backslash as the last character moves i past n; the clamp keeps the token inside
            // the text.
            i = qMin(i, n);
            type = Token::String;
        } else if (c == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (sql.at(i) == QLatin1Char('"')) {
                    if (at(i + 1) == QLatin1Char('"')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            type = Token::QuotedIdent;
        } else if (c == QLatin1Char('$') && at(i + 1).isDigit()) {
            ++i;
            while (i < n && sql.at(i).isDigit())
                ++i;
            type = Token::Param;
        } else if (c == QLatin1Char('$')) {
            // $tag$ ... $tag$ (tag may be empty)
            int j = i + 1;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
                ++j;
            // A tag needs a closing $, e.g. "$$" or "$body$"; a lone "$" stays a one-character
            // Punct.
            if (j < n && sql.at(j) == QLatin1Char('$')) {
                const QString tag = sql.mid(i, j - i + 1);
                const int end = sql.indexOf(tag, j + 1);
                // Without a closing tag the dollar string takes the rest of the text.
                i = end < 0 ? n : end + tag.size();
                type = Token::DollarString;
            } else {
                ++i;
            }
        } else if (isIdentStart(c)) {
            while (i < n && isIdentChar(sql.at(i)))
                ++i;
            type = Token::Word;
        } else if (c.isDigit() || (c == QLatin1Char('.') && at(i + 1).isDigit())) {
            // Digits and dots are taken greedily, so "1.2.3" is one Number.
            while (i < n && (sql.at(i).isDigit() || sql.at(i) == QLatin1Char('.')))
                ++i;
            // The exponent is taken only when a digit follows, so in "1e" the "e" starts a Word.
            if (i < n && (sql.at(i) == QLatin1Char('e') || sql.at(i) == QLatin1Char('E')) &&
                (at(i + 1).isDigit() ||
                 ((at(i + 1) == QLatin1Char('+') || at(i + 1) == QLatin1Char('-')) &&
                  at(i + 2).isDigit()))) {
                i += 2;
                while (i < n && sql.at(i).isDigit())
                    ++i;
            }
            type = Token::Number;
        } else if (c == QLatin1Char(':')) {
            // "::" and ":=" are one Punct, so "x::int" yields no Bind for "int".
            if (at(i + 1) == QLatin1Char(':') || at(i + 1) == QLatin1Char('=')) {
                i += 2;
            } else if (isIdentStart(at(i + 1))) {
                ++i;
                while (i < n && isIdentChar(sql.at(i)))
                    ++i;
                type = Token::Bind;
            } else {
                ++i;
            }
        } else if ((c == QLatin1Char('=') && at(i + 1) == QLatin1Char('>')) ||
                   (c == QLatin1Char('|') && at(i + 1) == QLatin1Char('|'))) {
            i += 2;
        } else {
            ++i;
        }
        // type is still Punct for anything no branch named, such as a lone ":" or "$".
        out.append(Token{type, start, i - start});
    }
    return out;
}

QList<Token> significant(const QList<Token> &tokens)
{
    QList<Token> out;
    out.reserve(tokens.size());
    for (const Token &t : tokens)
        if (t.type != Token::Space)
            out.append(t);
    return out;
}

QString stringValue(const QString &sql, const Token &t)
{
    // Drops the E or N prefix, then the outer quotes; only doubled quotes are undone, backslash
    // escapes stay as written.
    QStringView v = t.text(sql);
    if (!v.startsWith(QLatin1Char('\'')))
        v = v.mid(1); // E'...' / N'...'
    if (v.size() >= 2)
        v = v.mid(1, v.size() - 2);
    QString s = v.toString();
    s.replace(QLatin1String("''"), QLatin1String("'"));
    return s;
}

QString identifierValue(const QString &sql, const Token &t)
{
    if (t.type == Token::QuotedIdent) {
        // A QuotedIdent keeps its case ("MyTab" gives MyTab); any other token is folded, so MyTab
        // gives mytab.
        QString s = t.text(sql).mid(1, t.len - 2).toString();
        s.replace(QLatin1String("\"\""), QLatin1String("\""));
        return s;
    }
    return t.text(sql).toString().toLower();
}

} // namespace kav::sql
