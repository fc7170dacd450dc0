#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace kav::sql {

// A small SQL tokenizer: enough to find binds, keywords and names outside
// literals, quoted identifiers and comments, for both Oracle and PostgreSQL
// texts. It never fails: anything it does not know is a Punct token.
struct Token
{
    enum Type {
        Space,        // whitespace and comments
        Word,         // unquoted identifier or keyword
        QuotedIdent,  // "..."
        String,       // '...', E'...', N'...'
        DollarString, // $tag$...$tag$
        Number,
        Bind,  // :name (text holds the colon)
        Param, // $1
        Punct  // anything else; "::", ":=", "=>", "||" as one token
    };
    Type type;
    int pos;
    int len;

    QStringView text(const QString &sql) const { return QStringView(sql).mid(pos, len); }
    bool isWord(const QString &sql, QLatin1StringView w) const
    {
        return type == Word && text(sql).compare(w, Qt::CaseInsensitive) == 0;
    }
    bool isPunct(const QString &sql, QLatin1StringView p) const
    {
        return type == Punct && text(sql) == p;
    }
};

QList<Token> tokenize(const QString &sql);

// The tokens without Space.
QList<Token> significant(const QList<Token> &tokens);

// The value of a String token without quotes ('it''s' -> it's).
QString stringValue(const QString &sql, const Token &t);
// The name of a Word (lower case) or QuotedIdent (as written, without quotes).
QString identifierValue(const QString &sql, const Token &t);

} // namespace kav::sql
