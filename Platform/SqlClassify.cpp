#include "Platform/SqlClassify.h"

namespace kav::sql {

namespace {

// "declare c ... cursor with hold for": the words before "for".
bool holdCursor(const QString &text, const QList<Token> &s)
{
    for (int k = 1; k + 1 < s.size(); ++k) {
        if (s[k].isWord(text, QLatin1StringView("for")))
            return false;
        if (s[k].isWord(text, QLatin1StringView("with")) &&
            s[k + 1].isWord(text, QLatin1StringView("hold")))
            return true;
    }
    return false;
}

} // namespace

// How a text takes part in a transaction when the statement does not say.
TransactionUse classify(const QString &text, const QList<Token> &s)
{
    int i = 0;
    while (i < s.size() && s[i].isPunct(text, QLatin1StringView("(")))
        ++i;
    if (i >= s.size())
        return TransactionUse::Reads;
    auto is = [&](int k, const char *w) {
        return k < s.size() && s[k].isWord(text, QLatin1StringView(w));
    };
    auto anyWord = [&](std::initializer_list<const char *> words) {
        for (int k = i; k < s.size(); ++k)
            for (const char *w : words)
                if (is(k, w))
                    return true;
        return false;
    };
    auto locks = [&] {
        for (int k = i; k + 1 < s.size(); ++k)
            if (is(k, "for") &&
                (is(k + 1, "update") || is(k + 1, "share") || is(k + 1, "no") || is(k + 1, "key")))
                return true;
        return false;
    };
    if (is(i, "select"))
        return (locks() || anyWord({"into"})) ? TransactionUse::Writes : TransactionUse::Reads;
    if (is(i, "with"))
        return (locks() || anyWord({"insert", "update", "delete", "merge", "into"}))
                   ? TransactionUse::Writes
                   : TransactionUse::Reads;
    if (is(i, "values") || is(i, "table") || is(i, "show") || is(i, "listen") ||
        is(i, "unlisten") || is(i, "notify") || is(i, "set") || is(i, "reset") ||
        is(i, "discard") || is(i, "deallocate") || is(i, "vacuum") || is(i, "analyze"))
        return TransactionUse::Reads;
    if (is(i, "explain"))
        return anyWord({"analyze", "analyse"}) ? TransactionUse::Writes : TransactionUse::Reads;
    // A cursor WITH HOLD outlives its transaction, so it may be declared
    // outside one; FETCH, MOVE and CLOSE only read the cursor. A cursor
    // without hold needs the transaction it opens (see keepsTransaction).
    if (is(i, "declare"))
        return (locks() || !holdCursor(text, s)) ? TransactionUse::Writes : TransactionUse::Reads;
    if (is(i, "fetch") || is(i, "move") || is(i, "close"))
        return TransactionUse::Reads;
    return TransactionUse::Writes;
}

// Statements whose transaction stays open though they wrote nothing: LOCK
// (the lock is the point) and a cursor without hold (it ends with the
// transaction).
bool keepsTransaction(const QString &text, const QList<Token> &s)
{
    if (s.isEmpty())
        return false;
    if (s.first().isWord(text, QLatin1StringView("lock")))
        return true;
    return s.first().isWord(text, QLatin1StringView("declare")) && !holdCursor(text, s);
}

// Number of $n placeholders a text needs (highest n).
int placeholderCount(const QString &text, const QList<Token> &tokens)
{
    int n = 0;
    for (const Token &t : tokens)
        if (t.type == Token::Param)
            n = qMax(n, t.text(text).mid(1).toInt());
    return n;
}

// A plain SET: "set [session] name {to|=} value" -> (name, value).
std::optional<QPair<QString, QString>> plainSet(const QString &text, const QList<Token> &s)
{
    if (s.isEmpty() || !s[0].isWord(text, QLatin1StringView("set")))
        return std::nullopt;
    int i = 1;
    if (i < s.size() && s[i].isWord(text, QLatin1StringView("session")))
        ++i;
    if (i + 2 >= s.size() || s[i].type != Token::Word)
        return std::nullopt;
    for (const char *w :
         {"local", "role", "transaction", "constraints", "time", "session", "characteristics"})
        if (s[i].isWord(text, QLatin1StringView(w)))
            return std::nullopt;
    QString name = s[i].text(text).toString().toLower();
    ++i;
    // custom settings: kav.nls_language
    while (i + 1 < s.size() && s[i].isPunct(text, QLatin1StringView(".")) &&
           s[i + 1].type == Token::Word) {
        name += QLatin1Char('.') + s[i + 1].text(text).toString().toLower();
        i += 2;
    }
    if (i >= s.size() ||
        !(s[i].isWord(text, QLatin1StringView("to")) || s[i].isPunct(text, QLatin1StringView("="))))
        return std::nullopt;
    ++i;
    int end = s.size();
    if (end > i && s[end - 1].isPunct(text, QLatin1StringView(";")))
        --end;
    if (end <= i)
        return std::nullopt;
    QString value;
    if (end == i + 1 && s[i].type == Token::String)
        value = stringValue(text, s[i]);
    else
        value = text.mid(s[i].pos, s[end - 1].pos + s[end - 1].len - s[i].pos);
    return QPair<QString, QString>(name, value);
}

QStringList splitSearchPath(const QString &path)
{
    QStringList out;
    const QList<Token> tokens = significant(tokenize(path));
    QString cur;
    for (const Token &t : tokens) {
        if (t.isPunct(path, QLatin1StringView(","))) {
            if (!cur.isEmpty())
                out.append(cur);
            cur.clear();
        } else {
            cur += t.text(path);
        }
    }
    if (!cur.isEmpty())
        out.append(cur);
    return out;
}

QString searchPathEntryName(const QString &entry)
{
    if (entry.startsWith(QLatin1Char('"')))
        return entry.mid(1, entry.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    return entry.toLower();
}

} // namespace kav::sql
